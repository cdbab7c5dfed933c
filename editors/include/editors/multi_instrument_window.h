#pragma once
// The Multi Instr. window: the device's names, its bank, the 16 subchannel buttons and the grid
// of the bank's program names; a click in the grid chooses the program of the current
// subchannel and sends it. Also the Multi Instr. object's click in the environment. Current
// song, GUI thread.
#include <cstdint>

namespace mizar::app {
struct WindowRecord;
}

namespace mizar::editors {

constexpr int32_t kMultiWindowWidth = 500, kMultiWindowHeight = 302;

// Opens the window at (x - 20, y - 20) for the Multi Instr. numbered `object` (its title the
// object's name, "Patch Name Editor" without one). Its record, or null.
app::WindowRecord* OpenMultiInstrumentWindow(int32_t x, int32_t y, int32_t object);
// The object the window shows, -1 when it is closed.
int32_t MultiInstrumentWindowObject();

// The program of the current subchannel becomes the Multi Instr.'s and is sent through the
// subchannel object (through the Multi Instr. itself without one).
void HandProgramToSubchannel(int32_t object);
// A click on the grid's name cell `index` of the current bank: that program is chosen.
void MultiInstrumentProgramClicked(int32_t object, int index);
// A click on subchannel button k: it becomes the current subchannel, its object made when missing.
void MultiInstrumentButtonClicked(int32_t object, int k);
// Keys 28 to 31 step the program by -16, +16, -1 and +1 at the window's next update (0 when
// taken); other keys answer 0xFFFE.
int32_t NameWindowKey(int key_code);
// Applies the pending arrow-key step to the object; true when the program moved.
bool MultiInstrumentApplyPendingStep(int32_t object);
// The Multi Instr.'s open function in the environment: (dx, dy) is the click from the object's
// top left. A double click opens the window; a click in the button area chooses a subchannel;
// elsewhere it clears the choice. True when the button was let go within 250 ms.
bool MultiInstrumentClicked(int32_t object, int32_t dx, int32_t dy, bool double_click);
// The object's 16 subchannel buttons in the environment, the object's corner at (x, y), where its
// click handler finds them.
void SubchannelButtonsDraw(int32_t object, int32_t x, int32_t y);

// The bank message type menu's names in menu order: " * Custom Bank Messages *" (type 255, the
// stored messages), then the translations of types 0 to 15.
extern const char* const kBankMessageTypeNames[17];
// The menu item of a type byte, and the type of a menu item.
int BankMessageMenuItem(uint8_t type);
uint8_t BankMessageTypeOfItem(int item);
// A click on the bank message type menu: the chosen type goes into the object. False when nothing
// was chosen or the device is a SoundFont device (which has no such menu).
bool MultiInstrumentBankMessageClicked(int32_t object);

// Test support: what the window's cells show, and their places.
struct MultiWindowCell {
    int32_t x, y, width;
};
MultiWindowCell MultiInstrumentNameCell(int index);
MultiWindowCell MultiInstrumentButtonCell(int k);
void InstallMultiInstrumentWindow();

} // namespace mizar::editors
