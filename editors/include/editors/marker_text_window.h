#pragma once
// The marker text window: the text of one marker in an editable rich text field, or the song's
// marker list; it can follow the song position. One text field in the program is active at a
// time; its text is saved into its song's text block a quarter second after the last change, at
// once after a cut, paste or clear, and whenever the field stops being active. GUI thread.
#include <cstdint>
#include <string>

#include "platform/gui/window.h"

namespace mizar::app {
struct WindowRecord;
}
namespace mizar::song {
struct SongArena;
}

namespace mizar::editors {

constexpr int32_t kMarkerTextWidth = 420, kMarkerTextHeight = 300;
constexpr int32_t kMarkerTextMaxBytes = 10240;
constexpr uint32_t kTextSaveDelayMs = 250;

// Plain text to CR LF lines: CR LF and LF CR pairs and lone CR or LF become one CR LF; other
// control characters go.
std::string ConvertLineEnds(const std::string& text);

struct ActiveTextFieldState {
    gui::HWND field = nullptr;
    app::WindowRecord* record = nullptr;
    song::SongArena* song = nullptr;
    int32_t block = -1;
    uint8_t colour = 0;
};
ActiveTextFieldState& ActiveTextField();

struct TextSaveSchedule {
    uint32_t at = 0;      // when the active text is saved, 0 none
    bool toolbar = false; // the format at the caret is to be read again
    int saves = 0;        // texts written (a count the tests and the status read)
    uint32_t (*now_ms)() = nullptr;
};
TextSaveSchedule& TextSaves();

struct MarkerTextView {
    int32_t block = -1;
    bool follow = false, list = false, read_only = false;
    uint8_t colour = 0;
    std::string initial; // the text a field starts with when its block has none
};
MarkerTextView& MarkerTextWindowView();

// Opens the text view of text block `block` (the marker's text). Null without a song or block.
app::WindowRecord* OpenMarkerTextWindow(int32_t block);
// The marker's window, its block made first when it has none.
app::WindowRecord* OpenMarkerTextOfMarker(uint32_t marker_event);
int32_t MarkerTextWindowBlock(); // -1 when closed
gui::HWND MarkerTextWindowField();

bool LoadTextBlockIntoField(gui::HWND field, int32_t block, uint8_t* colour);
// The active field's text into its block (only in its own song, at most 10,240 bytes).
bool SaveFieldIntoTextBlock();
// The commands of the active field: 0 cut, 1 idle, 2 caret to the mouse, 3 key typed, 4 copy,
// 5 paste, 6 clear, 7 select all, 11 size, 12 style, 13 font, 14 colour, 15 background, 16 changed.
int TextFieldCommand(int command);
void SizeMenuCommand(int size);
void StyleMenuCommand(int style);
void EditMenuCommand(int command);
// Below 1 the text view, otherwise the marker list.
void ToggleMarkerListView(int value);
// Flag 0: typing changes nothing.
void TextFieldReadOnly(int flag);
void DeactivateTextField();
// The song position moved: with follow on, the marker there is shown.
void MarkerTextFollow(int32_t position);

// The info line of the window's strip: "3 Marker", "1/3 selected" when some are selected, or the
// display name of the only marker.
std::string MarkerInfoLineText();

// The window's hooks, and what the marker commands call (the "Marker #" dialog, the marker text
// and list, locating, undo steps and the views' refresh), with the marker key commands.
void InstallMarkerTextWindow();

} // namespace mizar::editors
