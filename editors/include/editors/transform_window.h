#pragma once
// The transform window: the set menu and mode, the condition and operation of each event field
// with their values, the source selectors, the three run buttons with the status line, and the
// curve of the second data byte's operation with the map editor's buttons. GUI thread only.
#include <cstdint>
#include <string>

namespace mizar::editors {

// With bit 0x100 answers whether a song is there; otherwise opens the window on the current set.
int OpenTransformWindow(int parameter);
// The set the window shows: 0 to -13 the protected presets, 1 and above user sets. A number
// past the user sets creates the next one ("** Create User Set! **").
void TransformWindowSelectSet(int32_t n);
int32_t TransformWindowSet();
// A field edit: byte `at` of the set record (a code) or, with `word`, the 32-bit value there.
// On a protected set it shows the protected-set alert and changes nothing; false then.
bool TransformWindowEdit(uint32_t at, int32_t value, bool word);
// The buttons: flags of RunTransform (Select only, Operate only, Select and Operate) on the
// arrange's folder; an operate is one undo step "Transform". Answers the status line.
std::string TransformWindowRun(uint32_t flags);
// The map buttons ("Init", "Reverse", "Invert", "Smooth") on the shown set's map.
enum class TransformMapButton { Init, Reverse, Invert, Smooth };
bool TransformWindowMap(TransformMapButton button, int modifiers);
// The mouse on the curve (window coordinates; `pressed` for the button's press, else a move while
// it is held): with the operation Use Map it draws the map under the pointer, a line from the
// last point of the drag. On a protected set the press shows the protected-set alert. True when
// the map changed.
bool TransformWindowDragMap(int x, int y, bool pressed);
void SetHideUnusedParameters(bool hide);

// Where the open window's frame stands on the screen; false when it is not open.
bool TransformWindowTopLeft(int* x, int* y);
bool SaveTransformWindowPicture(const std::string& path);
void CloseTransformWindow();

} // namespace mizar::editors
