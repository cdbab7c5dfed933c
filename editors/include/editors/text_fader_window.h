#pragma once
// The window of a text Fader (a Fader of the text style): its name, its value and range, and the
// grid of its value names; a click in the grid gives the fader that value and sends it, a double
// click renames the value. Current song, GUI thread.
#include <cstdint>
#include <string>

namespace mizar::app {
struct WindowRecord;
}

namespace mizar::editors {

constexpr int32_t kTextFaderWindowWidth = 500, kTextFaderWindowHeight = 285;

// Null for an object that is not a Fader of the text style.
app::WindowRecord* OpenTextFaderWindow(int32_t object);
int32_t TextFaderWindowObject();
// The names shown (ValueMax - ValueMin + 1), and what cell `index` shows: the value's name, or
// the value formatted when it has none.
int TextFaderNameCount(int32_t object);
std::string TextFaderCellText(int32_t object, int index);
// A click on cell `index`: the fader takes that value and sends it when it differs. A double
// click opens the name for editing.
void TextFaderCellClicked(int32_t object, int index, bool double_click);
// The name typed for cell `index` (at most 24 characters) stored in the fader.
void TextFaderRename(int32_t object, int index, const std::string& name);
// Keys 28 to 31 step the value by -16, +16, -1 and +1; 0 when taken, else 0xFFFE.
int32_t TextFaderKey(int32_t object, int key_code);

} // namespace mizar::editors
