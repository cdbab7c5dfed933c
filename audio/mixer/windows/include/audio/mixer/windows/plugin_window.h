#pragma once
// The plug-in window of an insert slot: a floating window with the 42-pixel header (link toggle,
// Bypass, settings button, channel and slot selectors, program selectors, side-chain source) over
// the plug-in's own editor or, for a plug-in without one, the host's Controls view. A window names
// its slot by family, channel (its place in the family's configuration block) and slot number and
// finds the running insert again on every idle call, so a removed insert or a stopped driver
// never leaves it holding a freed one. GUI thread.
#include <cstdint>
#include <vector>

#include "audio/engine/plugin_slot.h"
#include "audio/mixer/controls_view.h"
#include "platform/gui/messages.h"
#include "platform/gui/paint.h"

namespace mizar::audio {
struct InsertRecord;
}

namespace mizar::audio::config {

constexpr uint8_t kPluginWindowLinked = 2, kPluginWindowLevelStrip = 128;
constexpr uint32_t kPluginWindowIdle = 256;
constexpr uint32_t kPluginWindowIdleMs = 30;
// Editor rectangles outside this are the plug-in's mistake: bounded before the window is sized.
constexpr int32_t kPluginEditorMaxSide = 4096;

struct PluginWindow {
    gui::HWND window = nullptr;
    const void* song = nullptr; // the song it was opened for; compared, never read
    int family = 0, channel = 0, slot = -1;
    InsertRecord* attached = nullptr;
    uint8_t flags = 0;
    int32_t inset_left = 0, inset_right = 0;
    int16_t idle_countdown = 0;
    bool retargeted = false;
    gui::HWND view = nullptr; // the child window an own editor opens in
    bool own_editor = false;  // the editor in `view` is open
    bool controls = false;    // the Controls view is shown
    int32_t width = 0, height = 0;
    ControlsLayout layout;
    // The level strip under an own editor: the rows of the parameters the editor leaves out,
    // from `strip_top` to the window's bottom; no rows while it is not shown.
    ControlsLayout strip;
    int32_t strip_top = 0;
    int32_t view_width = 0, view_height = 0; // the Controls view's measured size
    int drag_index = -1;
    uint32_t drag_value = 0; // a dragged value box: its value at the press
    bool drag_box = false;   // the drag moves a value box, not a slider
    int32_t drag_y = 0;
    gui::HWND entry = nullptr; // the field a value is typed into, over its value box
    int entry_index = -1;      // the parameter typed into
    PluginSlotState settings;  // the settings menu's view of the attached insert
    bool tracking = false;     // a press in the own editor is held
    int32_t track_x = 0, track_y = 0;
};

// Opens the window of a slot (channel = place in the family's block): mode 0 opens it or brings
// the one showing the slot to front, mode 1 only retargets a linked window or closes the one
// showing the slot, other modes close that one or open a new one. Answers the window, null when
// none is open afterwards.
PluginWindow* OpenPluginWindow(int family, int channel, int slot, int mode);
// The content procedure: the idle call attaches the slot's insert and sizes the window; every
// other message draws.
void PluginWindowContent(PluginWindow& window, uint32_t message);
PluginWindow* PluginWindowOf(gui::HWND window);
// Draws the header and the Controls view of the insert the window holds into a context of the
// window's size: all of it, or what meets `area` (a changed row's band).
void PluginWindowDraw(PluginWindow& window, gui::HDC dc, const gui::Rect* area = nullptr);
const std::vector<PluginWindow*>& PluginWindows();
// The first window the matcher accepts, null for none.
PluginWindow* FindWindowBy(bool (*matcher)(const PluginWindow&, const void*), const void* context);

// Opens the insert's editor (or the Controls view) under the header and sizes the window.
bool PluginSlotAttachEditor(PluginWindow& window, InsertRecord* insert);
// Closes the editor of `window` (null: of whichever window holds the insert).
void PluginSlotDetachEditor(InsertRecord* insert, PluginWindow* window);
void PluginWindowDetach(PluginWindow& window);
void PluginWindowDetachCurrent();
// The insert is about to go: the window holding it lets go (unless asked to keep a window of the
// current song).
void PluginWindowDetachRecord(InsertRecord* insert, bool keep_current);

// Header and view input at client coordinates (the window procedure's clicks; tests call them).
void PluginWindowPress(PluginWindow& window, int32_t x, int32_t y, bool ctrl);
void PluginWindowDrag(PluginWindow& window, int32_t x, int32_t y);
void PluginWindowRelease(PluginWindow& window, int32_t x, int32_t y);
// The host's side of a press in an own editor (the editor takes the press itself; the view's
// watch tells the window of it): a VST editor hears it as a mouse message with the tick count
// and the place, then of every move while the button is held and of the release. When the press
// ends, the song counts as changed and the insert's touches are released (reported as ends when
// it is the touched insert). The tracking timer calls the second while the button is held.
void PluginWindowEditorPress(PluginWindow& window, int32_t x, int32_t y);
void PluginWindowEditorTrack(PluginWindow& window);
// A double click on the value box of a row with a slider opens a field over it for typing the
// value; false when the place holds no such box (the click is then a press).
bool PluginWindowTypeValue(PluginWindow& window, int32_t x, int32_t y);
// Closes the typing field: with `commit` the typed number becomes the value shown nearest it.
void PluginWindowEndTyping(PluginWindow& window, bool commit);
// The value box text of a Controls view row (7 characters at most) and its unit.
std::string PluginWindowValueText(const PluginWindow& window, const ControlsRow& row);

// Installs the window as the insert fields' opener and as the inserts' detach hook.
void PluginWindowsInstall();
void PluginWindowsCloseAll();

} // namespace mizar::audio::config
