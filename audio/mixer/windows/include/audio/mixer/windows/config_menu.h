#pragma once
// The audio configuration window's menus: undo and clipboard over the whole configuration, the
// removal of one kind of sub-item from every channel of the shown family, the label resets, the
// family and view choices, and the Audio menu item that opens the window. Handlers take the
// item's parameter; bit 0x100 asks the enabled state, bit 0x200 the check mark. GUI thread.
#include <cstdint>

namespace mizar::audio::mixer {

constexpr int kAudioConfigWindowType = 12;
constexpr int kAudioConfigLabelsPage = 2;
constexpr int kAskEnabled = 0x100, kAskChecked = 0x200;
// Remove parameters: the sub-item kind, 0x10 to single out Instrument channels' instruments.
constexpr int kRemoveSends = 0, kRemovePlugins = 1, kRemoveEqs = 2, kRemoveRecordPath = 3, kRemoveClear = 5,
              kRemoveInstruments = 0x11;

// The window's record.
struct AudioConfigWindowState {
    int family = 0;       // the family whose configuration it edits
    int page = 0;         // kAudioConfigLabelsPage: the I/O labels page
    int family_shown = 0; // 0..12
    int view = 0;         // 0 all components, 1 used components, 2 I/O labels
    uint32_t layout = 0;  // cached layout, cleared when family or view change
    bool family_remembered = false;
};
AudioConfigWindowState& AudioConfigWindow();

// What the handlers ask of the windows; null entries do nothing.
struct AudioConfigMenuHooks {
    void (*post_message)(int32_t value) = nullptr; // message 558 to the windows, subject -1, flags 8192
    void (*redraw)() = nullptr;
    int (*open_window)(int type) = nullptr;
    int (*driver_family)() = nullptr; // the current preview/driver family
};
AudioConfigMenuHooks& AudioConfigMenuHooksOf();
// Message 558 through the view engine's queue, and a window of type 12 through its table.
void AudioConfigMenuInstall();
// The song's audio configuration was put back whole (undo, redo, paste): the drivers take it
// and the windows show it.
void AudioConfigRestored();

int AudioConfigUndo(int parameter);
int AudioConfigCut(int parameter);
int AudioConfigCopy(int parameter);
int AudioConfigPaste(int parameter);
// Removes the matching sub-items of every channel of the shown family; answers how many.
int AudioConfigRemove(int parameter);
int AudioConfigResetLabels(int parameter);
int AudioConfigShowFamily(int parameter);
int AudioConfigSetView(int parameter);
int AudioConfigWindowOpen(int parameter);

// The window's menus as tables, for the menu system.
struct AudioConfigMenuItem {
    const char* text;
    int (*handler)(int parameter); // null: a general undo command, or a separator
    int parameter;
};
// Edit, Family and View; each ends with a null text. Separators have the text "-".
const AudioConfigMenuItem* AudioConfigMenu(int which);

} // namespace mizar::audio::mixer
