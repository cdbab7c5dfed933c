/*
 * Runs the windows that show a single insert's plug-in: a header above either the plug-in's own
 * editor or rows of controls drawn by the host. A window names its insert by family, channel and
 * slot; a timer looks that name up and rebuilds the window when the running insert is no longer
 * the one attached. Changing the target therefore means detaching, changing the name and calling
 * the idle step. Values that are dragged, typed or chosen are written to the insert's parameters
 * and then sent through one setter. A menu runs its own message loop, so window and insert must be
 * checked again after it.
 */
#include "audio/mixer/windows/plugin_window.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "audio/engine/driver_slots.h"
#include "audio/engine/insert_slots.h"
#include "audio/engine/insert_traffic.h"
#include "audio/engine/plugin_interface.h"
#include "audio/mixer/choice_menu.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/insert_slots.h"
#include "audio/mixer/plugin_header.h"
#include "audio/mixer/strip_surface.h"
#include "audio/mixer/vst/settings_files.h"
#include "audio/mixer/wait_cursor.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/menu.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/text_fields.h"
#include "widgets/core/panel_window.h"

namespace mizar::audio::config {

namespace {

constexpr const char* kWindowClass = "MizarPluginWindow";
constexpr const char* kViewClass = "MizarPluginView";
constexpr uintptr_t kIdleTimer = 1;
constexpr int16_t kAttachCountdown = 20;
constexpr int kRecorderFamily = 3;
constexpr uint32_t kVendorVst = 3;
constexpr int32_t kBoxDragPixels = 200;
constexpr int32_t kMenuBase = 2; // menu commands are the value + 2 (values from -1)

// Header items, left to right (the sizes are the header's; the places are ours).
constexpr gui::Rect kLinkBox{3, 9, 24, 30};
constexpr gui::Rect kBypassBox{27, 10, 71, 31};
constexpr gui::Rect kSettingsBox{74, 11, 91, 29};
// With the level-strip toggle beside the link toggle, the items after it move right by this.
constexpr int32_t kLevelToggleShift = 23;
constexpr gui::Rect kLevelBox{27, 9, 48, 30};
constexpr int32_t kSelectorLeft = 94, kSelectorWidth = 84, kSelectorHeight = 18;
constexpr int32_t kUpperRow = 3, kLowerRow = 22, kMiddleRow = 12;
constexpr int32_t kProgramWidth = 69, kColumnGap = 3;
// The view an editor opens in before it has told its size.
constexpr int32_t kProvisionalWidth = 320, kProvisionalHeight = 200;

constexpr uint32_t kBack = gui::Rgb(0xC4, 0xC4, 0xC8), kDark = gui::Rgb(0x50, 0x50, 0x58),
                   kLight = gui::Rgb(0xF0, 0xF0, 0xF4), kField = gui::Rgb(0xE8, 0xE8, 0xEC),
                   kText = gui::Rgb(0x10, 0x10, 0x18), kOn = gui::Rgb(0xF0, 0xA0, 0x30),
                   kViewBack = gui::Rgb(0xB4, 0xB8, 0xC0), kTrack = gui::Rgb(0x70, 0x74, 0x80),
                   kKnob = gui::Rgb(0x30, 0x40, 0x60);

// Owns the windows in the order they were opened, which is also the order FindWindowBy searches.
// WM_DESTROY takes a window out, so a loop over this list must not destroy windows and go on.
std::vector<PluginWindow*>& Windows() {
    static std::vector<PluginWindow*> windows;
    return windows;
}

int16_t I16(const uint8_t* p) {
    return int16_t(platform::le16(p));
}

// `channel` counts from 0 here; the callers that count from 1 are converted in
// PluginWindowsInstall. The pointer goes into the configuration block and is fetched anew after a
// menu.
uint8_t* ChannelOf(const PluginWindow& w) {
    uint8_t* block = AudioConfigBlockOfFamily(w.family);
    return block ? AudioConfigRecordAtSlot(block, w.channel) : nullptr;
}

// One 16-bit count per kind of record; a negative count reads as no slots.
int SlotCount(const uint8_t* ch) {
    return std::max<int>(0, I16(ch + chn::kSlotsPerKind + 2 * uint32_t(kTypeInsert)));
}

// The running insert the window names: only for the current song, a channel with that slot.
InsertRecord* FindSlotState(const PluginWindow& w) {
    // Slot -1 marks a window that was released. A window of another song finds nothing here and so
    // shows no insert until its song is current again.
    if (w.slot < 0 || w.song != song::CurrentSong()) return nullptr;
    const uint8_t* ch = ChannelOf(w);
    if (!ch || !IsChannelType(I16(ch + rec::kType)) || w.slot >= SlotCount(ch)) return nullptr;
    return ChannelSlotInsert(ch, w.slot);
}

// A single program leaves nothing to choose, so the two program boxes need at least two.
bool HasProgramMenu(const InsertRecord* r) {
    return r && r->instance && (r->flags & kPluginProgramsMask) > 1;
}
// The program sits in bits 8 to 15 of the flags, where SelectProgram writes it.
int32_t CurrentProgram(const InsertRecord* r) {
    return int32_t((r->flags >> 8) & 0xff);
}
int32_t MinimumWidth(const InsertRecord* r) {
    return PluginHeaderMinWidth(r && r->side_chain_cap != 0, r ? int32_t(r->flags & kPluginProgramsMask) : 0);
}
// The insert must not be null. A negative `view` selects the host's Controls view even for a
// plug-in that has an editor.
bool OwnView(const InsertRecord* r) {
    return (r->flags & kPluginOwnEditor) && r->view >= 0;
}
// The parameters an own editor leaves out (flag 0x40) can be shown as a strip of rows under it;
// the header then offers the toggle (not on the recorder family's windows).
bool LevelToggleShown(const PluginWindow& w, const InsertRecord* r) {
    return r && r->instance && r->flag40_count > 0 && OwnView(r) && w.family != kRecorderFamily;
}
// The window's flag alone is not enough: it stays set when the window moves to an insert without
// such parameters and then has no effect.
bool LevelStripWanted(const PluginWindow& w, const InsertRecord* r) {
    return LevelToggleShown(w, r) && (w.flags & kPluginWindowLevelStrip);
}
// Drawing and hit testing both take their shift from here, with the same insert, so that the
// header items are hit where they are seen.
int32_t HeaderShift(const PluginWindow& w, const InsertRecord* r) {
    return LevelToggleShown(w, r) ? kLevelToggleShift : 0;
}

gui::Rect Moved(gui::Rect r, int32_t dx) {
    return {r.left + dx, r.top, r.right + dx, r.bottom};
}
gui::Rect BypassBox(int32_t dx) {
    return Moved(kBypassBox, dx);
}
gui::Rect SettingsBox(int32_t dx) {
    return Moved(kSettingsBox, dx);
}
gui::Rect ChannelBox(int32_t dx) {
    return {kSelectorLeft + dx, kUpperRow, kSelectorLeft + dx + kSelectorWidth, kUpperRow + kSelectorHeight};
}
gui::Rect SlotBox(int32_t dx) {
    return {kSelectorLeft + dx, kLowerRow, kSelectorLeft + dx + kSelectorWidth, kLowerRow + kSelectorHeight};
}
int32_t ProgramLeft(int32_t dx) {
    return kSelectorLeft + dx + kSelectorWidth + kColumnGap;
}
gui::Rect ProgramBox(bool with_number, int32_t dx) {
    const int32_t top = with_number ? kUpperRow : kMiddleRow;
    return {ProgramLeft(dx), top, ProgramLeft(dx) + kProgramWidth, top + kSelectorHeight};
}
gui::Rect ProgramNumberBox(int32_t dx) {
    return {ProgramLeft(dx), kLowerRow, ProgramLeft(dx) + kProgramWidth, kLowerRow + kSelectorHeight};
}
// Takes the program column's place when there is none: the left edge is 181 without programs and
// 253 with them, before the shift.
gui::Rect SideChainBox(const InsertRecord* r, int32_t dx) {
    const int32_t left = HasProgramMenu(r) ? ProgramLeft(dx) + kProgramWidth + kColumnGap : ProgramLeft(dx);
    return {left, kLowerRow, left + kSelectorWidth, kLowerRow + kSelectorHeight};
}
// Right and bottom edges are outside, so boxes that touch never both claim a point.
bool Inside(const gui::Rect& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The window's client area takes the size (the frame is the window layer's).
void ResizeTo(PluginWindow& w, int32_t width, int32_t height) {
    // The window's own size counts too: one sized elsewhere (by hand, by the layer) takes the new
    // plug-in's size even when the size last asked for was the same.
    const gui::Rect client = gui::GetClientRect(w.window);
    if (w.width == width && w.height == height && client.right - client.left == width &&
        client.bottom - client.top == height)
        return;
    // The size is noted before the move, so that painting set off by the move already works with
    // the new one.
    w.width = width, w.height = height;
    const gui::Rect now = gui::GetWindowRect(w.window);
    gui::MoveWindow(w.window, now.left, now.top, width, height, true);
    gui::InvalidateRect(w.window, nullptr, true);
}

void Redraw(PluginWindow& w) {
    if (w.window) gui::InvalidateRect(w.window, nullptr, false);
}

// The song's name as the other windows of the song show it: its root folder's, without the
// leading blank that sorts folders first.
std::string SongName() {
    song::SongArena* s = song::CurrentSong();
    if (!s) return {};
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    // Without a usable root folder the name is empty and the title consists of the plug-in's part
    // alone.
    if (root <= 0 || song::SequenceSlotState(root) >= 2) return {};
    const song::Addr header = song::SequencePointerOrNull(root);
    const char* name = header ? song::SequenceNameOf(header) : nullptr;
    if (name && *name == ' ') ++name;
    return name ? name : "";
}

void SetTitle(PluginWindow& w, const InsertRecord* r) {
    // The last settings file loaded or saved from the window's menu names the setting.
    const bool known = r && r->instance && w.settings.plugin == r->instance;
    // Carries just vendor and identifier, for a title without a setting name.
    PluginSlotState bare;
    if (r) PluginSlotAttach(bare, nullptr, r->vendor, r->unique_id, 0);
    // The length is bounded because a name that fills the array has no terminator.
    const std::string name =
        r ? std::string(r->short_name, strnlen(r->short_name, sizeof r->short_name)) : "";
    gui::SetWindowText(w.window, SongName() + hosting::PluginWindowTitle(known ? &w.settings
                                                                         : r   ? &bare
                                                                               : nullptr,
                                                                         name, true));
}

// ---- drawing ----

gui::TextStyle Style(int32_t height = 11) {
    gui::TextStyle s;
    s.pixel_height = height;
    s.colour = kText;
    return s;
}

void Raised(gui::HDC dc, const gui::Rect& r, uint32_t fill) {
    gui::FillRect(dc, r, fill);
    gui::DrawLine(dc, {r.left, r.top}, {r.right - 1, r.top}, kLight);
    gui::DrawLine(dc, {r.left, r.top}, {r.left, r.bottom - 1}, kLight);
    gui::DrawLine(dc, {r.left, r.bottom - 1}, {r.right - 1, r.bottom - 1}, kDark);
    gui::DrawLine(dc, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, kDark);
}

// Characters are dropped from the end until the text leaves 4 pixels free, but one always stays.
// The shortened copy is what gets centred.
void CentredText(gui::HDC dc, const gui::Rect& r, const std::string& text, int32_t height = 11) {
    const gui::TextStyle s = Style(height);
    std::string shown = text;
    int32_t w = gui::MeasureText(shown, s);
    while (shown.size() > 1 && w > r.right - r.left - 4) {
        shown.pop_back();
        w = gui::MeasureText(shown, s);
    }
    gui::DrawText(dc, r.left + (r.right - r.left - w) / 2, r.top + (r.bottom - r.top - height) / 2 - 1, shown,
                  s);
}

void Selector(gui::HDC dc, const gui::Rect& r, const std::string& text) {
    gui::FillRect(dc, r, kField);
    gui::FrameRect(dc, r, kDark);
    gui::Rect inner = r;
    // Keeps the text clear of the mark at the right edge.
    inner.right -= 10;
    CentredText(dc, inner, text);
    // The menu mark.
    const int32_t x = r.right - 9, y = r.top + r.bottom;
    for (int i = 0; i < 3; ++i)
        gui::DrawLine(dc, {x + i, y / 2 - 1 + i}, {x + 6 - i, y / 2 - 1 + i}, kDark);
}

// `r` may be null: link, settings, channel and slot are drawn all the same, while the program and
// side chain boxes need an insert.
void DrawHeader(gui::HDC dc, PluginWindow& w, InsertRecord* r) {
    gui::FillRect(dc, {0, 0, std::max(w.width, 1), kPluginHeaderHeight}, kBack);
    gui::DrawLine(dc, {0, kPluginHeaderHeight - 2}, {w.width, kPluginHeaderHeight - 2}, kDark);
    gui::DrawLine(dc, {0, kPluginHeaderHeight - 1}, {w.width, kPluginHeaderHeight - 1}, kDark);
    const bool linked = w.flags & kPluginWindowLinked;
    Raised(dc, kLinkBox, linked ? kOn : kField);
    gui::FrameRect(dc, {8, 16, 15, 23}, kDark);
    gui::FrameRect(dc, {12, 16, 19, 23}, kDark);
    const int32_t dx = HeaderShift(w, r);
    if (dx) {
        // The level-strip toggle: three rows of bars.
        Raised(dc, kLevelBox, (w.flags & kPluginWindowLevelStrip) ? kOn : kField);
        for (int i = 0; i < 3; ++i)
            gui::FillRect(dc, {kLevelBox.left + 5, 14 + 4 * i, kLevelBox.left + 9 + 3 * i, 16 + 4 * i},
                          kDark);
    }
    // The recorder family has no bypass button. Its place stays empty, as the boxes after it do
    // not move.
    if (w.family != kRecorderFamily) {
        const bool bypassed = r && r->on_off != 0;
        Raised(dc, BypassBox(dx), bypassed ? kOn : kField);
        CentredText(dc, BypassBox(dx), "Bypass");
    }
    const gui::Rect settings = SettingsBox(dx);
    Raised(dc, settings, kField);
    for (int i = 0; i < 4; ++i)
        gui::DrawLine(dc, {settings.left + 5 + i, 17 + i}, {settings.left + 12 - i, 17 + i}, kDark);
    const uint8_t* ch = ChannelOf(w);
    Selector(dc, ChannelBox(dx), PluginWindowChannelName(ch));
    std::string slot_text;
    // The name comes from the configuration record, not from the running insert, so a configured
    // plug-in is named even when it does not run.
    if (ch && w.slot >= 0) {
        uint8_t* block = AudioConfigBlockOfFamily(w.family);
        const uint8_t* s = AudioConfigFind(block, const_cast<uint8_t*>(ch), kTypeInsert, w.slot);
        if (s && I16(s + ins::kPlugin) >= 0) slot_text = PluginDescriptorShortName(s);
    }
    // Slots count from 0 and are shown from 1: slot 2 without a plug-in reads "Insert 3".
    if (slot_text.empty() && w.slot >= 0) slot_text = "Insert " + std::to_string(w.slot + 1);
    Selector(dc, SlotBox(dx), slot_text);
    if (HasProgramMenu(r)) {
        Selector(dc, ProgramBox(true, dx), InsertProgramName(r, -1));
        Selector(dc, ProgramNumberBox(dx), PluginProgramNumberText(CurrentProgram(r)));
    }
    if (r && r->side_chain_cap != 0) {
        const gui::Rect box = SideChainBox(r, dx);
        gui::DrawText(dc, box.left + 2, kUpperRow + 3, "Side Chain:", Style());
        std::string source = "None";
        // Kind and index both 0 mean no source. Otherwise the kind is an offset from the track
        // type, and a source that is not found still reads "None".
        if (r->side_kind != 0 || r->side_index != 0) {
            uint8_t* block = AudioConfigBlockOfFamily(w.family);
            const uint8_t* src =
                block ? AudioConfigFind(block, nullptr, kTypeTrack + r->side_kind, r->side_index) : nullptr;
            if (src) source = PluginWindowChannelName(src);
        }
        Selector(dc, box, source);
    }
}

// ValueBoxAt tests the same bounds, and the typing field is created in them, so the three must
// change together.
gui::Rect ValueBoxRect(const ControlsRow& row) {
    return {row.x + kControlsValueLeft, row.y - 1, row.x + kControlsValueLeft + row.value_width,
            row.y + kControlsRowHeight - 2};
}

// A panel frame: a sunken line inside a raised one, so neighbouring frames read as panels.
void PanelFrame(gui::HDC dc, const ControlsFrame& f, int style) {
    const gui::Rect outer{f.left + 2, f.top + 2, f.right - 2, f.bottom - 2};
    // A panel too small for its margins is left out; the same holds for the inner line below,
    // which needs 3 more pixels on each side.
    if (outer.right <= outer.left || outer.bottom <= outer.top) return;
    if (style == 0) {
        gui::FrameRect(dc, outer, kDark);
        return;
    }
    gui::DrawLine(dc, {outer.left, outer.top}, {outer.right - 1, outer.top}, kLight);
    gui::DrawLine(dc, {outer.left, outer.top}, {outer.left, outer.bottom - 1}, kLight);
    gui::DrawLine(dc, {outer.left, outer.bottom - 1}, {outer.right - 1, outer.bottom - 1}, kDark);
    gui::DrawLine(dc, {outer.right - 1, outer.top}, {outer.right - 1, outer.bottom - 1}, kDark);
    const gui::Rect inner{outer.left + 3, outer.top + 3, outer.right - 3, outer.bottom - 3};
    if (inner.right <= inner.left || inner.bottom <= inner.top) return;
    gui::DrawLine(dc, {inner.left, inner.top}, {inner.right - 1, inner.top}, kDark);
    gui::DrawLine(dc, {inner.left, inner.top}, {inner.left, inner.bottom - 1}, kDark);
    gui::DrawLine(dc, {inner.left, inner.bottom - 1}, {inner.right - 1, inner.bottom - 1}, kLight);
    gui::DrawLine(dc, {inner.right - 1, inner.top}, {inner.right - 1, inner.bottom - 1}, kLight);
}

// The value text in its box: a plain frame (style -1) or a raised field 8 pixels wider on each
// side, the first one 6 pixels taller so the column of fields has a cap.
void ValueBox(gui::HDC dc, const gui::Rect& field, const std::string& text, int style) {
    if (style < 0) {
        const gui::Rect box{field.left, field.top + 1, field.right, field.bottom - 1};
        gui::FillRect(dc, box, kField);
        gui::FrameRect(dc, box, kDark);
        CentredText(dc, box, text);
        return;
    }
    Raised(dc, {field.left - 8, field.top - (style == 0 ? 6 : 0), field.right + 8, field.bottom + 1}, kBack);
    gui::FillRect(dc, field, kField);
    gui::DrawLine(dc, {field.left, field.top}, {field.right - 1, field.top}, kDark);
    gui::DrawLine(dc, {field.left, field.top}, {field.left, field.bottom - 1}, kDark);
    CentredText(dc, field, text);
}

void LevelBarFill(gui::HDC dc, const gui::Rect& bar) {
    gui::FillRect(dc, bar, kViewBack);
}

// A slider's bar at `position` (0 .. its width): the old audio objects' hand-drawn bar (a frame,
// the track and a knob kept inside) or the standard fader.
void LevelBarDraw(gui::HDC dc, const gui::Rect& bar, int32_t position, bool old_style) {
    LevelBarFill(dc, bar);
    const int32_t width = bar.right - bar.left, mid = (bar.top + bar.bottom) / 2;
    if (old_style) {
        gui::FrameRect(dc, bar, kDark);
        const LevelBarKnob k = LevelBarKnobAt(width, position);
        if (!k.details) return;
        gui::FillRect(dc, {bar.left + 2, mid - 1, bar.right - 2, mid + 1}, kTrack);
        Raised(dc, {bar.left + k.left, bar.top + 2, bar.left + k.left + k.width, bar.bottom - 2}, kField);
        return;
    }
    gui::FillRect(dc, {bar.left, mid - 2, bar.right, mid + 2}, kTrack);
    // The knob is 7 pixels wide around this point, so at position 0 it reaches 3 pixels past the
    // bar's left end.
    const int32_t at = bar.left + std::clamp(position, 0, width);
    gui::FillRect(dc, {at - 3, bar.top + 2, at + 4, bar.bottom - 2}, kKnob);
}

// The band a row draws in (its raised field's cap and the knob included).
gui::Rect RowBand(const ControlsRow& row) {
    // The 7 pixels above the row are the field's top at -1 plus the 6 extra pixels of the first
    // one's cap. With a smaller band, remains of the old drawing would stay after RedrawRow.
    return {row.x - 4, row.y - 7, row.x + kControlsColumnWidth - 2, row.y + kControlsRowHeight};
}

// Rectangles that share only an edge do not meet.
bool Meets(const gui::Rect& a, const gui::Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Only a row's band is drawn again when one value changed (the other rows stay as they are).
void RedrawRow(PluginWindow& w, const ControlsRow& row) {
    const gui::Rect band = RowBand(row);
    if (w.window) gui::InvalidateRect(w.window, &band, false);
}

void DrawRows(gui::HDC dc, PluginWindow& w, InsertRecord* r, const std::vector<ControlsRow>& rows,
              const gui::Rect& area);

void DrawControls(gui::HDC dc, PluginWindow& w, InsertRecord* r, const gui::Rect& area) {
    r->shown = 1;
    const gui::Rect view{0, kPluginHeaderHeight, w.width, w.height};
    // Only the part inside `area` is filled, so redrawing one row does not wipe its neighbours.
    gui::FillRect(dc,
                  {std::max(view.left, area.left), std::max(view.top, area.top),
                   std::min(view.right, area.right), std::min(view.bottom, area.bottom)},
                  kViewBack);
    const int style = ControlsViewFrameStyle(r->unique_id, r->vendor);
    // The frames follow the view's own width, which is less than the window's when the header's
    // minimum width has widened the window.
    for (const ControlsFrame& f : ControlsViewFrames(0, kPluginHeaderHeight, w.view_width,
                                                     std::min(r->param_count, kControlsMaxRows), style))
        PanelFrame(dc, f, style);
    DrawRows(dc, w, r, w.layout.rows, area);
}

// The level strip: two dark lines over its top, a panel frame per column of rows down to the
// window's bottom (the last one to its right edge), and its rows as the Controls view draws them.
void DrawStrip(gui::HDC dc, PluginWindow& w, InsertRecord* r, const gui::Rect& area) {
    const gui::Rect strip{0, w.strip_top, w.width, w.height};
    if (!Meets(strip, area)) return;
    gui::FillRect(dc,
                  {std::max(strip.left, area.left), std::max(strip.top, area.top),
                   std::min(strip.right, area.right), std::min(strip.bottom, area.bottom)},
                  kViewBack);
    gui::DrawLine(dc, {0, w.strip_top}, {w.width, w.strip_top}, kDark);
    gui::DrawLine(dc, {0, w.strip_top + 1}, {w.width, w.strip_top + 1}, kDark);
    const int style = ControlsViewFrameStyle(r->unique_id, r->vendor);
    // Counted from the row that lies farthest right: a row whose x is one column width or a little
    // more gives a quotient of 1, hence two columns.
    int32_t columns = 0;
    for (const ControlsRow& row : w.strip.rows)
        columns = std::max<int32_t>(columns, row.x / kControlsColumnWidth + 1);
    for (int32_t i = 0; i < columns; ++i) {
        const int32_t left = i * kControlsColumnWidth;
        const int32_t right = i + 1 == columns ? w.width : left + kControlsFrameWidth;
        PanelFrame(dc, {left, w.strip_top + 2, right, w.height}, style);
    }
    DrawRows(dc, w, r, w.strip.rows, area);
}

void DrawRows(gui::HDC dc, PluginWindow& w, InsertRecord* r, const std::vector<ControlsRow>& rows,
              const gui::Rect& area) {
    const gui::TextStyle s = Style();
    const bool old_style = LevelBarOldStyle();
    const int count = std::min(r->param_count, kControlsMaxRows);
    for (const ControlsRow& row : rows) {
        if (!Meets(RowBand(row), area)) continue;
        if (row.heading) {
            const int32_t tw = row.name.empty() ? 0 : gui::MeasureText(row.name, s);
            // Lines and text share 238 pixels, with a gap of 5 on each side of the text. A text 38
            // wide gives lines of 100: one from 5 to 105, the text at 110, the other from 153 to
            // 253.
            const int32_t line = (238 - tw) / 2, mid = row.y + 6;
            if (tw == 0) {
                gui::DrawLine(dc, {row.x + 5, mid}, {row.x + 253, mid}, kDark);
                continue;
            }
            gui::DrawLine(dc, {row.x + 5, mid}, {row.x + 5 + line, mid}, kDark);
            gui::DrawText(dc, row.x + 10 + line, row.y, row.name, s);
            gui::DrawLine(dc, {row.x + 15 + line + tw, mid}, {row.x + 253, mid}, kDark);
            continue;
        }
        gui::DrawText(dc, row.x, row.y, row.name, s);
        const bool wide = row.value_width != kControlsValueWidth;
        ValueBox(dc, ValueBoxRect(row), PluginWindowValueText(w, row),
                 ControlsValueBoxStyle(row.index, count, wide));
        if (r->instance) {
            // The plug-in is given a limit of 100, and the terminator is set by hand in case it
            // uses all of it.
            char unit[104] = {};
            r->instance->ParameterUnit(int16_t(row.index), 100, unit);
            unit[100] = 0;
            gui::DrawText(dc, row.x + kControlsUnitLeft, row.y, unit, s);
        }
        if (!row.slider) continue;
        // Rows number the parameters from 1 while the list starts at 0: row index 1 reads
        // `params[0]`. An index past the end draws the slider at zero.
        const uint32_t value =
            size_t(row.index) <= r->params.size() ? r->params[size_t(row.index - 1)].value : 0;
        const int32_t sx = row.x + kControlsSliderLeft;
        LevelBarDraw(dc, {sx, row.y - 2, sx + kControlsSliderWidth, row.y + kControlsRowHeight - 1},
                     ControlsSliderPosition(value, row.steps, kControlsSliderWidth), old_style);
    }
}

// Without an insert only the header is drawn. An area that starts below the header, such as one
// row's band, leaves the header out.
void DrawWith(PluginWindow& w, gui::HDC dc, InsertRecord* r, const gui::Rect* area = nullptr) {
    const gui::Rect all{0, 0, std::max(w.width, 1), std::max(w.height, 1)};
    const gui::Rect& a = area ? *area : all;
    if (a.top < kPluginHeaderHeight) DrawHeader(dc, w, r);
    if (r && w.controls) DrawControls(dc, w, r, a);
    if (r && w.own_editor && !w.strip.rows.empty()) DrawStrip(dc, w, r, a);
}

void Paint(PluginWindow& w) {
    gui::PaintInfo info;
    gui::HDC dc = gui::BeginPaint(w.window, &info);
    if (!dc) return;
    // The slot is looked up afresh; `attached` may point to an insert that has gone since the last
    // idle call, and comparing the two pointers does not read it.
    InsertRecord* r = FindSlotState(w);
    // Drawing never attaches: another insert than the attached one draws as none.
    DrawWith(w, dc, r == w.attached ? r : nullptr, &info.paint);
    gui::DeleteDC(dc);
    gui::EndPaint(w.window, &info);
}

// ---- editor ----

// The editor's size as the plug-in answers it, bounded before anything is sized by it.
void EditorSize(InsertRecord* r, int32_t* width, int32_t* height) {
    // Left, top, right, bottom. The differences are taken in 64 bits so that extreme answers
    // cannot overflow, and a reversed rectangle such as 120 to 100 becomes 0, which the callers
    // read as size not known.
    int32_t rect[4] = {};
    r->instance->EditorRect(rect);
    *width = int32_t(std::clamp<int64_t>(int64_t(rect[2]) - rect[0], 0, kPluginEditorMaxSide));
    *height = int32_t(std::clamp<int64_t>(int64_t(rect[3]) - rect[1], 0, kPluginEditorMaxSide));
}

// ---- an own editor's mouse ----

constexpr uintptr_t kTrackTimer = 2;
constexpr uint32_t kTrackMs = 10;
constexpr int32_t kCanDoEditorTracks = 526;
constexpr int32_t kMouseDown = 1, kMouseUp = 2;

// Null when the slot now holds another insert than the attached one. The attached pointer is
// compared, not followed, so it may be stale.
InsertRecord* CurrentInsert(const PluginWindow& w) {
    return w.attached == FindSlotState(w) ? w.attached : nullptr;
}

// A mouse message to a VST editor (kind, no handle, the tick count, the place); its answer. The
// built-in panels take the mouse from their own window and hear nothing twice.
int32_t EditorMouse(InsertRecord* r, int32_t kind, int32_t x, int32_t y) {
    // Answer 0 means that the press goes on, so the built-in panels are followed until the button
    // is released.
    if (r->vendor != kVendorVst) return 0;
    int32_t message[5] = {kind, 0, int32_t(platform::TickCount()), x, y};
    return r->instance->EditorMessage(message);
}

void TrackTick(gui::HWND window, uint32_t, uintptr_t, uint32_t) {
    // The window is found again from its handle, and a timer message that finds no window does
    // nothing.
    if (PluginWindow* w = PluginWindowOf(window)) PluginWindowEditorTrack(*w);
}

void StopTracking(PluginWindow& w) {
    // Calling it twice does no harm, which lets every path that ends a press or closes the editor
    // call it.
    if (!w.tracking) return;
    w.tracking = false;
    if (w.window) gui::KillTimer(w.window, kTrackTimer);
}

// What a press in the editor changed is the song's, and the touches it held end with it.
void EndOfPress(PluginWindow& w, InsertRecord* r) {
    // Tracking stops first, so no further timer step can send the editor a move for a press that
    // has ended.
    StopTracking(w);
    if (InsertTrafficHooksOf().mark_song_changed) InsertTrafficHooksOf().mark_song_changed();
    InsertTouchRelease(r, -1, r == InsertTouched());
}

// The view an own editor opens in hears of the presses its editor takes.
gui::LRESULT ViewProc(gui::HWND view, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    // Windows sends this message to the parent when a child window is pressed: the event is in the
    // low word of `wparam`, the place in `lparam`, relative to this view. The casts to 16 signed
    // bits keep negative coordinates negative.
    if (message == gui::WM_PARENTNOTIFY && (wparam & 0xffff) == gui::WM_LBUTTONDOWN) {
        PluginWindow* w = PluginWindowOf(gui::GetParent(view));
        // The press counts only while the window still names this view as its editor's.
        if (w && w->view == view) {
            PluginWindowEditorPress(*w, int16_t(lparam & 0xffff), int16_t((lparam >> 16) & 0xffff));
            return 0;
        }
    }
    return gui::DefWindowProc(view, message, wparam, lparam);
}

// May be called with nothing open. It leaves `attached` alone, which PluginWindowDetach clears
// afterwards because the plug-in's editor is closed through it.
void CloseEditor(PluginWindow& w) {
    StopTracking(w);
    if (w.own_editor && w.attached && w.attached->instance) {
        // The plug-in closes its editor while the view that contains it still exists; the view is
        // destroyed further down. Only answers below -1 are reported as errors.
        if (const int32_t e = w.attached->instance->CloseEditor(); e < -1)
            AudioDriverReportError(w.family, e);
    }
    w.own_editor = false;
    w.controls = false;
    w.layout = {};
    w.strip = {};
    w.strip_top = 0;
    if (w.view) {
        // Undoes the watch that OpenOwnEditor began, while the handle is still valid.
        gui::WatchPointerPresses(w.view, false);
        gui::DestroyWindow(w.view);
        w.view = nullptr;
    }
}

// The window must have no view yet, which PluginSlotAttachEditor ensures by closing first. On
// failure the view is taken away again and the window's flags are unchanged, so the caller can
// fall back to the Controls view.
bool OpenOwnEditor(PluginWindow& w, InsertRecord* r, const PluginEditorPlace& place) {
    if (!gui::IsWindowClassRegistered(kViewClass))
        gui::RegisterWindowClass({kViewClass, 0, &ViewProc, 0, nullptr});
    w.view = gui::CreateWindowEx(0, kViewClass, "", gui::WS_CHILD | gui::WS_VISIBLE, place.left, place.top,
                                 place.right - place.left, place.bottom - place.top, w.window, 0, nullptr);
    if (!w.view) return false;
    // A VST editor attaches to the native window; our own panels to the window itself.
    void* parent = r->vendor == kVendorVst ? reinterpret_cast<void*>(gui::NativeWindowId(w.view))
                                           : static_cast<void*>(w.view);
    // Opening a plug-in's editor can be slow: the wait cursor shows meanwhile.
    WaitCursorScope wait;
    r->shown = 1;
    const int32_t e = r->instance->OpenEditor(parent, CurrentProgram(r));
    if (e != 0) {
        AudioDriverReportError(w.family, e);
        gui::DestroyWindow(w.view);
        w.view = nullptr;
        return false;
    }
    // Set only after the plug-in has opened, because CloseEditor uses it to decide whether the
    // plug-in has an editor to close.
    w.own_editor = true;
    gui::WatchPointerPresses(w.view, true);
    // The built-in library's panels show the plug-in's present values from the start.
    if (r->vendor == kVendorBuiltin) InsertEditorIdle(r, false);
    return true;
}

void EditorIdle(PluginWindow& w, InsertRecord* r) {
    if (!r->instance) return;
    // Both kinds of editor are told where the pointer is, relative to their view: a VST editor as
    // five integers with kind 0, a built-in panel as a move event.
    if (w.own_editor && w.view) {
        if (r->vendor == kVendorVst) {
            gui::Point at = gui::GetCursorPos();
            gui::ScreenToClient(w.view, &at);
            int32_t idle[5] = {0, 0, int32_t(platform::TickCount()), at.x, at.y};
            r->instance->EditorMessage(idle);
        } else {
            gui::Point at = gui::GetCursorPos();
            gui::ScreenToClient(w.view, &at);
            widgets::PanelInputEvent e;
            e.kind = widgets::PanelEventMove;
            e.time = platform::TickCount();
            e.x = at.x, e.y = at.y;
            r->instance->EditorMessage(&e);
        }
    }
    // With the level strip shown, the plug-in's values are read back into its rows.
    InsertEditorIdle(r, !w.strip.rows.empty());
}

// ---- menus ----

void AddNodes(gui::HMENU menu, const ChoiceMenuNode& node) {
    for (const ChoiceMenuNode& c : node.children) {
        if (c.separator) {
            gui::AppendMenu(menu, gui::MF_SEPARATOR, 0, "");
        } else if (c.folder) {
            gui::HMENU sub = gui::CreatePopupMenu();
            AddNodes(sub, c);
            gui::AppendMenu(menu, gui::MF_POPUP, reinterpret_cast<uintptr_t>(sub), c.text);
        } else {
            const uint32_t flags = (c.disabled ? gui::MF_GRAYED : 0) | (c.checked ? gui::MF_CHECKED : 0);
            // Value -1 becomes command 1 and value 0 command 2, which leaves 0 free for a menu
            // closed without a choice.
            gui::AppendMenu(menu, gui::MF_STRING | flags, uintptr_t(c.value + kMenuBase), c.text);
        }
    }
}

// Whether a window is still one of ours: a modal menu's loop may have closed it.
bool Alive(const PluginWindow* w, gui::HWND handle) {
    // `w` is compared with the live entries and never followed, so it may point to a deleted
    // window. The handle is compared too, in case a new window has taken the same address.
    for (const PluginWindow* o : Windows())
        if (o == w && o->window == handle) return true;
    return false;
}

// The chosen value, or below -1 when nothing was chosen or the window went while the menu was open.
int32_t Popup(PluginWindow& w, const ChoiceMenuNode& root, const gui::Rect& under) {
    // The answer for no choice is -3, below every value a menu can hold, since values start at -1.
    // Callers must test it before they touch the window again.
    if (root.children.empty()) return -kMenuBase - 1;
    gui::HMENU menu = gui::CreatePopupMenu();
    if (!menu) return -kMenuBase - 1;
    AddNodes(menu, root);
    gui::Point at{under.left, under.bottom};
    // Copied beforehand, because `w` may no longer exist when the menu returns.
    const gui::HWND handle = w.window;
    gui::ClientToScreen(handle, &at);
    const uint32_t chosen = gui::TrackPopupMenuReturnCommand(menu, at.x, at.y, handle);
    // Frees the submenus as well, and comes before the check so that the menu is freed on either
    // path.
    gui::DestroyMenu(menu);
    if (!Alive(&w, handle)) return -kMenuBase - 1;
    return chosen == 0 ? -kMenuBase - 1 : int32_t(chosen) - kMenuBase;
}

// A released window closes later, when it is still one of ours and still released then.
void CloseReleased(intptr_t handle) {
    // Returns right after destroying: WM_DESTROY removes the entry from this list, which makes the
    // loop's iterators invalid.
    for (PluginWindow* o : Windows())
        if (reinterpret_cast<intptr_t>(o->window) == handle && o->slot < 0) {
            gui::DestroyWindow(o->window);
            return;
        }
}

// Other windows showing this slot let go of it and close.
void ReleaseSameSlot(PluginWindow& w) {
    // The handles are gathered first, because CloseReleased may be called directly and would
    // change the list during the loop.
    std::vector<intptr_t> released;
    for (PluginWindow* o : Windows()) {
        if (o == &w || o->family != w.family || o->channel != w.channel || o->slot != w.slot) continue;
        PluginWindowDetach(*o);
        // Keeps the idle step from attaching the window again, and is the mark CloseReleased looks
        // for.
        o->slot = -1;
        released.push_back(reinterpret_cast<intptr_t>(o->window));
    }
    for (intptr_t handle : released)
        if (InsertMenus().post_deferred)
            InsertMenus().post_deferred(CloseReleased, handle);
        else
            CloseReleased(handle);
}

ChoiceMenuNode ProgramMenu(InsertRecord* r) {
    ChoiceMenuNode root;
    root.folder = true;
    // Entries carry program numbers from 0. A program without a name shows its number instead, so
    // that no row is blank.
    const int32_t count = int32_t(r->flags & kPluginProgramsMask);
    for (int32_t i = 0; i < count; ++i) {
        ChoiceMenuNode row;
        row.value = i;
        row.text = InsertProgramName(r, i);
        if (row.text.empty()) row.text = PluginProgramNumberText(i);
        row.checked = i == CurrentProgram(r);
        root.children.push_back(row);
    }
    return root;
}

void SelectProgram(PluginWindow& w, InsertRecord* r, int32_t program) {
    if (!r->instance) return;
    r->instance->SetProgram(program);
    // Replaces only bits 8 to 15: flags 0x0312 with program 5 become 0x0512, and the low byte is
    // kept.
    r->flags = (r->flags & ~0xff00u) | (uint32_t(program & 0xff) << 8);
    // The new program brings other values, so the insert's own list is read back from the plug-in.
    InsertReadAllParameters(r);
    // The next idle call opens the editor again on the new program.
    PluginWindowDetach(w);
}

// The rows the mouse can reach: the Controls view's and the level strip's.
template <typename F> const ControlsRow* FindRow(const PluginWindow& w, F&& accept) {
    // The result points into one of the window's vectors. CloseEditor empties both, so it must not
    // be kept across a detach or an open menu.
    for (const std::vector<ControlsRow>* rows : {&w.layout.rows, &w.strip.rows})
        for (const ControlsRow& row : *rows)
            if (accept(row)) return &row;
    return nullptr;
}
const ControlsRow* RowOf(const PluginWindow& w, int index) {
    return FindRow(w, [&](const ControlsRow& row) { return row.index == index; });
}

const ControlsRow* SliderAt(const PluginWindow& w, int32_t x, int32_t y) {
    return FindRow(w, [&](const ControlsRow& row) {
        // Presses up to 4 pixels beyond either end count, so the knob can be grabbed whole at both
        // ends of the bar.
        const int32_t sx = row.x + kControlsSliderLeft;
        return row.slider && x >= sx - 4 && x <= sx + kControlsSliderWidth + 4 && y >= row.y - 2 &&
               y < row.y + kControlsRowHeight - 2;
    });
}

const ControlsRow* ValueBoxAt(const PluginWindow& w, int32_t x, int32_t y) {
    return FindRow(w, [&](const ControlsRow& row) {
        const int32_t left = row.x + kControlsValueLeft;
        // Headings have no value. Rows with and without a slider are both found, and the caller
        // tells them apart.
        return !row.heading && x >= left && x < left + row.value_width && y >= row.y - 1 &&
               y < row.y + kControlsRowHeight - 2;
    });
}

// A field without slider offers its values in a menu (a long range is left to the slider).
constexpr uint32_t kMenuValuesMax = 256;
ChoiceMenuNode ValueMenu(const PluginWindow& w, const ControlsRow& row) {
    ChoiceMenuNode root;
    root.folder = true;
    InsertRecord* r = w.attached;
    // An empty menu is the answer for anything that cannot be listed, and Popup turns it into no
    // choice.
    if (!r || !r->instance || row.steps > kMenuValuesMax || size_t(row.index) > r->params.size()) return root;
    // `steps` is the highest value, not the count: with 3 steps the menu lists 0, 1, 2 and 3, and
    // at the limit of 256 it has 257 rows.
    for (uint32_t v = 0; v <= row.steps; ++v) {
        // Larger than the limit of 33 that is passed, with room for the terminator set at that
        // place.
        char text[40] = {};
        r->instance->ParameterText(int16_t(row.index), int32_t(v), 33, text);
        text[33] = 0;
        ChoiceMenuNode item;
        item.value = int32_t(v);
        item.text = *text ? text : std::to_string(v);
        item.checked = v == r->params[size_t(row.index - 1)].value;
        root.children.push_back(item);
    }
    return root;
}

// `mode` tells the setter which part of a touch this is: 1 at the press, 0 for moves, 2 at the
// release.
void SetFromSlider(PluginWindow& w, const ControlsRow& row, int32_t x, int mode) {
    InsertRecord* r = w.attached;
    if (!r || size_t(row.index) > r->params.size()) return;
    const uint32_t v =
        ControlsSliderValue(x - (row.x + kControlsSliderLeft), row.steps, kControlsSliderWidth);
    InsertParam& p = r->params[size_t(row.index - 1)];
    // A move that yields the same value sends nothing. A press goes through regardless, since it
    // begins the touch.
    if (mode == 0 && v == p.value) return;
    p.value = v;
    InsertParameterSetFromView(r, row.index, mode);
    RedrawRow(w, row);
}

// ---- typed values ----

struct TypingHooks {
    void (*enter)(gui::HWND) = nullptr;
    void (*focus_lost)(gui::HWND) = nullptr;
    // True while our hooks are installed and the two fields above hold the former ones.
    bool held = false;
};
TypingHooks& Typing() {
    static TypingHooks h;
    return h;
}

PluginWindow* WindowTypingIn(gui::HWND field) {
    // Windows without an open field have a null `entry`, so a null `field` must be ruled out or it
    // would match the first of them.
    for (PluginWindow* w : Windows())
        if (field && w->entry == field) return w;
    return nullptr;
}

// The text fields' hooks are shared: while a value is typed ours stand in front of the others.
void TypedEnter(gui::HWND field) {
    if (PluginWindow* w = WindowTypingIn(field))
        PluginWindowEndTyping(*w, true);
    else if (Typing().enter)
        Typing().enter(field);
}
void TypedFocusLost(gui::HWND field) {
    if (PluginWindow* w = WindowTypingIn(field))
        PluginWindowEndTyping(*w, true);
    else if (Typing().focus_lost)
        Typing().focus_lost(field);
}

struct TextOfParameter {
    PluginInterface* plugin;
    int16_t index;
};
// Formats with the same limit of 7 characters as PluginWindowValueText, so typed input is worked
// out against the text the box shows.
std::string ParameterTextOf(int32_t value, void* context) {
    const auto* c = static_cast<const TextOfParameter*>(context);
    char text[16] = {};
    c->plugin->ParameterText(c->index, value, 7, text);
    text[7] = 0;
    return text;
}

// A value box dragged from `drag_y`: a step per pixel up to 200 steps, else the whole range in
// 200 pixels; up raises the value.
void SetFromBoxDrag(PluginWindow& w, const ControlsRow& row, int32_t y) {
    InsertRecord* r = w.attached;
    if (!r || size_t(row.index) > r->params.size()) return;
    // With 1000 steps a pixel is worth 5, so 10 pixels up add 50. With 127 steps the division
    // gives 0, which is raised to 1.
    const int64_t per_pixel = std::max<int64_t>(1, int64_t(row.steps) / kBoxDragPixels);
    // Reckoned from the value and height at the press, not from the last move: steps cannot add up
    // rounding, and dragging back to the start restores the old value. The 64-bit arithmetic holds
    // the product before it is clamped.
    const int64_t v = std::clamp<int64_t>(int64_t(w.drag_value) + (int64_t(w.drag_y) - y) * per_pixel, 0,
                                          int64_t(row.steps));
    InsertParam& p = r->params[size_t(row.index - 1)];
    if (uint32_t(v) == p.value) return;
    p.value = uint32_t(v);
    InsertParameterSetFromView(r, row.index, 0);
    RedrawRow(w, row);
}

// The settings menu over the insert's plug-in: its commands and its settings folder's files. A
// slot without plug-in object offers nothing.
void OpenSettingsMenu(PluginWindow& w, InsertRecord* r, const gui::Rect& button) {
    if (!r || !r->instance) return;
    PluginSlotState& st = w.settings;
    // The mirror takes the plug-in's present values; the last file and setting name stay.
    const bool same = st.plugin == r->instance;
    const std::string file = same ? st.settingsFile : std::string(),
                      setting = same ? st.settingName : r->texts[1];
    st = PluginSlotState{};
    PluginSlotAttach(st, r->instance, r->vendor, r->unique_id, r->param_count + 1);
    st.settingsFile = file;
    st.settingName = setting;
    gui::Point at{button.left, button.bottom};
    gui::ClientToScreen(w.window, &at);
    const std::string name(r->short_name, strnlen(r->short_name, sizeof r->short_name));
    const gui::HWND handle = w.window;
    // The first menu may decline by returning false; the general settings menu then opens at the
    // same place.
    if (!hosting::PluginSettingsMenu(st, name, at.x, at.y, handle))
        hosting::SettingsMenuOpen(st, at.x, at.y, handle);
    // The window or the insert may have gone while the menu was open.
    if (!Alive(&w, handle) || w.attached != r || FindSlotState(w) != r) return;
    r->texts[1] = st.settingName;
    SetTitle(w, r);
    // A settings file holds no bypass: the slot's stays.
    InsertSendOnOff(r);
    // A loaded file has changed the plug-in behind the list of values, so the rows would otherwise
    // show the old ones.
    InsertReadAllParameters(r);
    r->state |= kInsertHostChanged;
    if (InsertTrafficHooksOf().mark_song_changed) InsertTrafficHooksOf().mark_song_changed();
    Redraw(w);
}

// ---- the window procedure ----

void IdleTick(gui::HWND window, uint32_t, uintptr_t, uint32_t) {
    if (PluginWindow* w = PluginWindowOf(window)) PluginWindowContent(*w, kPluginWindowIdle);
}

gui::LRESULT WindowProc(gui::HWND window, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    // Null for messages that arrive while the window is being created, before NewWindow stores the
    // pointer, and again after WM_DESTROY has cleared it.
    PluginWindow* w = PluginWindowOf(window);
    // The signed casts matter during a captured drag, when the pointer can be left of or above the
    // window.
    const int32_t x = int16_t(lparam & 0xffff), y = int16_t((lparam >> 16) & 0xffff);
    switch (message) {
    case gui::WM_PAINT:
        if (w) {
            Paint(*w);
            return 0;
        }
        break;
    case gui::WM_LBUTTONDBLCLK:
        // A double click that opens no typing field counts as one more press, so fast clicks on
        // buttons are not lost.
        if (w && PluginWindowTypeValue(*w, x, y)) return 0;
        [[fallthrough]];
    case gui::WM_LBUTTONDOWN:
        if (w) PluginWindowPress(*w, x, y, (wparam & gui::MK_CONTROL) != 0);
        return 0;
    case gui::WM_MOUSEMOVE:
        if (w && w->drag_index >= 0) PluginWindowDrag(*w, x, y);
        return 0;
    case gui::WM_LBUTTONUP:
        if (w) PluginWindowRelease(*w, x, y);
        return 0;
    case gui::WM_DESTROY:
        if (w) {
            // The timer ends first so that no idle step attaches again. The editor closes while
            // the window exists, then the window leaves the list, its stored pointer is cleared
            // and the object is deleted. After DestroyWindow no caller may use its PluginWindow
            // pointer.
            gui::KillTimer(window, kIdleTimer);
            PluginWindowDetach(*w);
            auto& all = Windows();
            all.erase(std::remove(all.begin(), all.end(), w), all.end());
            gui::SetWindowLongPtr(window, 0, 0);
            delete w;
        }
        return 0;
    default:
        break;
    }
    return gui::DefWindowProc(window, message, wparam, lparam);
}

PluginWindow* NewWindow(int family, int channel, int slot) {
    if (!gui::IsWindowClassRegistered(kWindowClass)) {
        gui::WindowClass c;
        c.name = kWindowClass;
        c.style = gui::CS_DBLCLKS;
        c.proc = &WindowProc;
        // Room for the PluginWindow pointer, kept at offset 0 and read by PluginWindowOf.
        c.extra_bytes = 8;
        gui::RegisterWindowClass(c);
    }
    auto* w = new PluginWindow;
    w->family = family, w->channel = channel, w->slot = slot;
    w->song = song::CurrentSong();
    w->width = kPluginWindowBareWidth, w->height = kPluginWindowBareHeight;
    w->window =
        gui::CreateWindowEx(0, kWindowClass, "Plug-In", gui::WS_POPUP | gui::WS_CAPTION | gui::WS_SYSMENU,
                            gui::CW_USEDEFAULT, gui::CW_USEDEFAULT, w->width, w->height, nullptr, 0, nullptr);
    if (!w->window) {
        delete w;
        return nullptr;
    }
    // Stored before the window is shown, as the procedure needs it to paint.
    gui::SetWindowLongPtr(w->window, 0, reinterpret_cast<intptr_t>(w));
    Windows().push_back(w);
    SetTitle(*w, nullptr);
    gui::ShowWindow(w->window, gui::SW_SHOW);
    gui::SetTimer(w->window, kIdleTimer, kPluginWindowIdleMs, &IdleTick);
    // The first idle call attaches at once, so the window opens at its size.
    PluginWindowContent(*w, kPluginWindowIdle);
    return w;
}

// `context` points to three integers in the order family, channel, slot, with the channel counted
// from 0.
bool SameSlot(const PluginWindow& w, const void* context) {
    const auto* want = static_cast<const int*>(context);
    return w.song == song::CurrentSong() && w.family == want[0] && w.channel == want[1] && w.slot == want[2];
}
bool LinkedOfCurrentSong(const PluginWindow& w, const void*) {
    return w.song == song::CurrentSong() && (w.flags & kPluginWindowLinked);
}
bool Holds(const PluginWindow& w, const void* insert) {
    return w.attached == insert;
}

} // namespace

// Draws with the attached insert without looking the slot up, unlike Paint, so the caller must
// know that it is still there. A null `area` draws everything.
void PluginWindowDraw(PluginWindow& w, gui::HDC dc, const gui::Rect* area) {
    DrawWith(w, dc, w.attached, area);
}

const std::vector<PluginWindow*>& PluginWindows() {
    return Windows();
}

PluginWindow* PluginWindowOf(gui::HWND window) {
    return window ? reinterpret_cast<PluginWindow*>(gui::GetWindowLongPtr(window, 0)) : nullptr;
}

PluginWindow* FindWindowBy(bool (*matcher)(const PluginWindow&, const void*), const void* context) {
    for (PluginWindow* w : Windows())
        if (matcher(*w, context)) return w;
    return nullptr;
}

// Mode 0 brings a window that already shows the slot to the front, any other mode closes it. Mode
// 1 opens no new window but may still point a linked one at the slot. The result is null when a
// window was closed or none was opened.
PluginWindow* OpenPluginWindow(int family, int channel, int slot, int mode) {
    const int want[3] = {family, channel, slot};
    if (PluginWindow* same = FindWindowBy(SameSlot, want)) {
        if (mode == 0) {
            gui::SetForegroundWindow(same->window);
            return same;
        }
        gui::DestroyWindow(same->window);
        return nullptr;
    }
    // A linked window follows the request instead of a new one opening. It detaches under its old
    // name first, then takes the new one, and the idle call attaches at once.
    if (PluginWindow* linked = FindWindowBy(LinkedOfCurrentSong, nullptr)) {
        PluginWindowDetach(*linked);
        linked->family = family, linked->channel = channel, linked->slot = slot;
        linked->retargeted = true;
        PluginWindowContent(*linked, kPluginWindowIdle);
        gui::SetForegroundWindow(linked->window);
        return linked;
    }
    if (mode == 1) return nullptr;
    return NewWindow(family, channel, slot);
}

bool PluginSlotAttachEditor(PluginWindow& w, InsertRecord* r) {
    // An editor of the insert in another window closes first.
    if (PluginWindow* other = FindWindowBy(Holds, r); other && other != &w) PluginWindowDetach(*other);
    CloseEditor(w);
    w.inset_left = w.inset_right = 0;
    // Without a plug-in object, or when the channel's slot has no driver, the window shrinks to
    // the bare header and the result is false.
    if (!r || !r->instance || (r->channel && r->channel->slot && r->channel->slot->driver == nullptr)) {
        ResizeTo(w, kPluginWindowBareWidth, kPluginWindowBareHeight);
        return false;
    }
    const int32_t minimum = MinimumWidth(r);
    if (OwnView(r)) {
        int32_t width = 0, height = 0;
        EditorSize(r, &width, &height);
        // A size of 0 means that the plug-in cannot tell yet; the view then opens at 320 by 200
        // and is measured again below.
        const bool known = width > 0 && height > 0;
        PluginEditorPlace place = PluginEditorPlaceUnderHeader(
            known ? width : kProvisionalWidth, known ? height : kProvisionalHeight, minimum, 0);
        if (OpenOwnEditor(w, r, place)) {
            // Many editors know their size only once they are open.
            int32_t opened_width = 0, opened_height = 0;
            EditorSize(r, &opened_width, &opened_height);
            // An editor that has no size even when open is closed again, and the Controls view
            // takes over.
            if (opened_width > 0 && opened_height > 0) {
                place = PluginEditorPlaceUnderHeader(opened_width, opened_height, minimum, 0);
                gui::MoveWindow(w.view, place.left, place.top, place.right - place.left,
                                place.bottom - place.top, true);
            }
            if (opened_width > 0 && opened_height > 0) {
                w.inset_left = place.inset;
                w.inset_right = place.inset ? place.right : 0;
                int32_t height = place.window_height;
                if (LevelStripWanted(w, r)) {
                    // The strip begins where the window would have ended: with a height of 260 and
                    // a strip of 80, its top is 260 and the window grows to 340.
                    w.strip_top = height;
                    height += LevelStripHeight(place.window_width, r->flag40_count);
                    w.strip = ControlsViewBuild(0, w.strip_top, r, place.window_width, true, true);
                }
                ResizeTo(w, place.window_width, height);
                return true;
            }
            CloseEditor(w);
        }
    }
    // The host's Controls view: for plug-ins without an editor, and where the editor did not open.
    int32_t rect[4] = {};
    PluginViewRect(r, rect);
    // Reached when the plug-in's own editor did not open. The place is measured again with `view`
    // at -1, for which OwnView is false, and then restored so that a later attach tries the editor
    // again.
    if (OwnView(r)) {
        const int16_t view = r->view;
        r->view = -1;
        PluginViewRect(r, rect);
        r->view = view;
    }
    w.controls = true;
    r->shown = 1;
    const int32_t width = std::max(minimum, rect[2]);
    w.layout = ControlsViewBuild(0, kPluginHeaderHeight, r, width, false, true);
    // Holds the view's own size before the header's minimum width was applied; the panel frames
    // are laid out by it.
    w.view_width = rect[2], w.view_height = rect[3];
    ResizeTo(w, width, kPluginHeaderHeight + rect[3]);
    return true;
}

void PluginSlotDetachEditor(InsertRecord* insert, PluginWindow* window) {
    // Without a window given, the one holding the insert is looked for. A window that holds
    // another insert is left alone.
    if (!window) window = FindWindowBy(Holds, insert);
    if (!window || window->attached != insert) return;
    CloseEditor(*window);
}

void PluginWindowDetach(PluginWindow& w) {
    // The field goes without its text being taken, since the insert may be on its way out.
    PluginWindowEndTyping(w, false);
    if (w.attached) PluginSlotDetachEditor(w.attached, &w);
    // Covers a window with nothing attached. After the call above it finds everything closed and
    // changes nothing.
    CloseEditor(w);
    // Cleared only now, because closing the editor needs it. The next idle step then sees a
    // difference and attaches afresh, which is why detach followed by idle rebuilds the window.
    w.attached = nullptr;
    w.settings = PluginSlotState{};
    // Ends a running drag, whose row has gone with the layout.
    w.drag_index = -1;
    w.drag_box = false;
}

void PluginWindowDetachCurrent() {
    // The windows stay open, and the list is not changed by detaching. Their next idle step
    // attaches again if the slot still has an insert.
    for (PluginWindow* w : Windows())
        if (w->song == song::CurrentSong()) PluginWindowDetach(*w);
}

void PluginWindowDetachRecord(InsertRecord* insert, bool keep_current) {
    PluginWindow* w = insert ? FindWindowBy(Holds, insert) : nullptr;
    if (!w) return;
    // With `keep_current` set, windows of the current song keep their insert and only those of
    // other songs let go.
    if (keep_current && w->song == song::CurrentSong()) return;
    PluginWindowDetach(*w);
    Redraw(*w);
}

void PluginWindowContent(PluginWindow& w, uint32_t message) {
    if (message != kPluginWindowIdle) {
        Redraw(w);
        return;
    }
    InsertRecord* r = FindSlotState(w);
    // Attaches when the slot's insert has changed, and also when the insert is the same but
    // neither view is open, for instance after its editor was closed for another window.
    if (r != w.attached || (r && !w.own_editor && !w.controls)) {
        w.idle_countdown = kAttachCountdown;
        PluginWindowDetach(w);
        // Set after the detach, which clears it, and before the attach, so that the drawing and
        // resizing set off there already belong to the new insert.
        w.attached = r;
        PluginSlotAttachEditor(w, r);
        w.retargeted = false;
        SetTitle(w, r);
        Redraw(w);
        return;
    }
    // After an attach the countdown starts at 20, so 20 calls pass before the editor's first idle.
    // From then on it is set to 1, which lets every second call through.
    if (--w.idle_countdown >= 0) return;
    w.idle_countdown = 1;
    if (r) {
        EditorIdle(w, r);
        return;
    }
    // A linked window moved from one empty slot to another has nothing attached before or after,
    // so the branch above does not run. `retargeted` makes sure the size and title are renewed
    // even then.
    if (w.width != kPluginWindowBareWidth || w.height != kPluginWindowBareHeight || w.retargeted) {
        w.retargeted = false;
        ResizeTo(w, kPluginWindowBareWidth, kPluginWindowBareHeight);
        SetTitle(w, nullptr);
    }
}

void PluginWindowPress(PluginWindow& w, int32_t x, int32_t y, bool ctrl) {
    (void)ctrl;
    // A click beside an open field takes what was typed into it.
    if (w.entry) PluginWindowEndTyping(w, true);
    // An insert replaced since the last idle call counts as none; the items that need one then do
    // nothing until the window has attached again.
    InsertRecord* r = w.attached == FindSlotState(w) ? w.attached : nullptr;
    uint8_t* ch = ChannelOf(w);
    if (y >= kPluginHeaderHeight) {
        // Below the header the window itself takes presses only for rows it draws.
        if (!r || (!w.controls && w.strip.rows.empty())) return;
        // Tested in this order: the slider, then the box of a row with a slider, which is dragged,
        // then the box of a row without one, which opens a menu.
        if (const ControlsRow* row = SliderAt(w, x, y)) {
            w.drag_index = row->index;
            // The capture keeps moves and the release coming when the pointer leaves the window.
            // PluginWindowRelease gives it back.
            gui::SetCapture(w.window);
            SetFromSlider(w, *row, x, 1);
        } else if (const ControlsRow* box = ValueBoxAt(w, x, y);
                   box && box->slider && size_t(box->index) <= r->params.size()) {
            // A value box is dragged up and down; the touch begins with the press.
            w.drag_index = box->index;
            w.drag_box = true;
            // The starting point from which SetFromBoxDrag reckons each move.
            w.drag_y = y;
            w.drag_value = r->params[size_t(box->index - 1)].value;
            gui::SetCapture(w.window);
            InsertParameterSetFromView(r, box->index, 1);
        } else if (const ControlsRow* field = ValueBoxAt(w, x, y); field && !field->slider) {
            // A copy, because idle steps during the menu can rebuild the rows and leave `field`
            // pointing at freed memory.
            const ControlsRow chosen_row = *field;
            const gui::Rect box{chosen_row.x + kControlsValueLeft, chosen_row.y - 1,
                                chosen_row.x + kControlsValueLeft + chosen_row.value_width,
                                chosen_row.y + kControlsRowHeight - 2};
            // A negative answer also stands for a window that has gone, so it is tested before `w`
            // is read.
            const int32_t chosen = Popup(w, ValueMenu(w, chosen_row), box);
            // The insert may have gone while the menu was open.
            if (chosen < 0 || w.attached != r || size_t(chosen_row.index) > r->params.size()) return;
            r->params[size_t(chosen_row.index - 1)].value = uint32_t(chosen);
            // A menu choice is a complete touch in itself: begun with 1 and ended with 2.
            InsertParameterSetFromView(r, chosen_row.index, 1);
            InsertParameterSetFromView(r, chosen_row.index, 2);
            Redraw(w);
        }
        return;
    }
    const int32_t dx = HeaderShift(w, r);
    if (Inside(kLinkBox, x, y)) {
        w.flags ^= kPluginWindowLinked;
        Redraw(w);
        return;
    }
    if (dx && Inside(kLevelBox, x, y)) {
        // The window is rebuilt with or without the strip.
        w.flags ^= kPluginWindowLevelStrip;
        // Detaching empties the view, and the idle call right after builds it again at the new
        // height.
        PluginWindowDetach(w);
        PluginWindowContent(w, kPluginWindowIdle);
        return;
    }
    if (Inside(BypassBox(dx), x, y) && w.family != kRecorderFamily) {
        // Works on the configuration record, so bypass can be switched even when no insert is
        // running.
        if (ch && w.slot >= 0) InsertWindowToggleBypass(ch, w.slot);
        Redraw(w);
        return;
    }
    if (Inside(SettingsBox(dx), x, y)) {
        OpenSettingsMenu(w, r, SettingsBox(dx));
        return;
    }
    if (Inside(ChannelBox(dx), x, y)) {
        const int32_t chosen =
            Popup(w, PluginWindowChannelMenu(AudioConfigBlockOfFamily(w.family), w.channel), ChannelBox(dx));
        // The block may have moved while the menu was open: it is found again.
        uint8_t* block = chosen >= 0 ? AudioConfigBlockOfFamily(w.family) : nullptr;
        uint8_t* next = block ? AudioConfigRecordAtSlot(block, chosen) : nullptr;
        if (!next) return;
        // Detached under the old name, so the editor closes, and its errors are reported, before
        // the window means another slot.
        PluginWindowDetach(w);
        w.channel = chosen;
        // The new channel may have other slots, so the slot to show there is chosen from the
        // present one.
        w.slot = PluginWindowChannelSlot(next, w.slot);
        // Compares by the window's new name and so has to follow both assignments. It keeps two
        // windows from showing one insert.
        ReleaseSameSlot(w);
        PluginWindowContent(w, kPluginWindowIdle);
        return;
    }
    if (Inside(SlotBox(dx), x, y)) {
        const int32_t chosen = Popup(w, PluginWindowSlotMenu(ch, w.slot), SlotBox(dx));
        // Choosing the slot already shown does nothing, so its editor is not closed and reopened.
        if (chosen < 0 || chosen == w.slot) return;
        PluginWindowDetach(w);
        w.slot = chosen;
        ReleaseSameSlot(w);
        PluginWindowContent(w, kPluginWindowIdle);
        return;
    }
    if (HasProgramMenu(r) && (Inside(ProgramBox(true, dx), x, y) || Inside(ProgramNumberBox(dx), x, y))) {
        // Both boxes open the same menu under the upper one.
        const int32_t chosen = Popup(w, ProgramMenu(r), ProgramBox(true, dx));
        if (chosen >= 0 && w.attached == r && FindSlotState(w) == r) {
            SelectProgram(w, r, chosen);
            PluginWindowContent(w, kPluginWindowIdle);
        }
        return;
    }
    if (r && r->side_chain_cap != 0 && Inside(SideChainBox(r, dx), x, y)) {
        const int32_t chosen = Popup(w, SideChainMenu(ch, w.slot), SideChainBox(r, dx));
        // Here -1 is a value of the menu and goes on to the setter; only lower answers mean no
        // choice.
        if (chosen < -1) return;
        // The channel record is fetched again, since `ch` was taken before the menu opened.
        if (uint8_t* now = ChannelOf(w)) SideChainChosenValue(now, w.slot, chosen);
        Redraw(w);
    }
}

void PluginWindowDrag(PluginWindow& w, int32_t x, int32_t y) {
    // The row is looked up by its number at each move because the rows can be rebuilt during a
    // drag. If it has gone, the move is ignored.
    if (const ControlsRow* row = w.drag_index >= 0 ? RowOf(w, w.drag_index) : nullptr) {
        if (w.drag_box)
            SetFromBoxDrag(w, *row, y);
        else
            SetFromSlider(w, *row, x, 0);
    }
}

void PluginWindowRelease(PluginWindow& w, int32_t x, int32_t y) {
    if (w.drag_index < 0) return;
    if (const ControlsRow* row = RowOf(w, w.drag_index)) {
        // The last position is applied before the touch is ended with 2, so the release itself
        // carries no value that was missed.
        if (w.drag_box)
            SetFromBoxDrag(w, *row, y);
        else
            SetFromSlider(w, *row, x, 0);
        if (w.attached) InsertParameterSetFromView(w.attached, row->index, 2);
    }
    // Cleared even when the row has gone, or later moves would go on as a drag.
    w.drag_index = -1;
    w.drag_box = false;
    gui::ReleaseCapture();
}

void PluginWindowEditorPress(PluginWindow& w, int32_t x, int32_t y) {
    InsertRecord* r = CurrentInsert(w);
    // An insert whose channel has no driver is not sent the press, in line with the attach, which
    // opens no editor for it.
    const bool driver = r && r->channel && r->channel->slot && r->channel->slot->driver;
    if (!r || !r->instance || !w.own_editor || !OwnView(r) || !driver) return;
    // Ends an earlier press whose release was not seen, so that one timer runs at most.
    StopTracking(w);
    const int32_t answer = EditorMouse(r, kMouseDown, x, y);
    // The first timer step compares with this place and does not repeat the press where it is.
    w.track_x = x, w.track_y = y;
    // Followed while held: a VST editor that asks for it, and the built-in panels, whose touches
    // last until the release.
    const bool follows = r->vendor != kVendorVst || r->instance->CanDo(kCanDoEditorTracks) != 0;
    // The editor has to answer 0 and want to be followed; otherwise the press is over and its
    // touches are released at once.
    if (answer == 0 && follows && w.window) {
        w.tracking = true;
        gui::SetTimer(w.window, kTrackTimer, kTrackMs, &TrackTick);
        return;
    }
    EndOfPress(w, r);
}

void PluginWindowEditorTrack(PluginWindow& w) {
    if (!w.tracking) return;
    InsertRecord* r = CurrentInsert(w);
    // The insert or its editor has gone, so there is nothing left whose touches could be released;
    // only the timer stops.
    if (!r || !r->instance || !w.own_editor || !w.view) {
        StopTracking(w);
        return;
    }
    gui::Point at = gui::GetCursorPos();
    gui::ScreenToClient(w.view, &at);
    // The top bit says that the button is down now. The timer asks for this itself, because the
    // release goes to the plug-in's window and not to ours.
    if (gui::GetAsyncKeyState(gui::VK_LBUTTON) & 0x8000) {
        if (at.x == w.track_x && at.y == w.track_y) return;
        w.track_x = at.x, w.track_y = at.y;
        // A nonzero answer: the editor is done with the press.
        if (EditorMouse(r, kMouseDown, at.x, at.y) == 0) return;
    } else {
        // Whatever the editor answers, the press ends below.
        EditorMouse(r, kMouseUp, at.x, at.y);
    }
    EndOfPress(w, r);
}

bool PluginWindowTypeValue(PluginWindow& w, int32_t x, int32_t y) {
    InsertRecord* r = w.attached == FindSlotState(w) ? w.attached : nullptr;
    // Returning false lets the window procedure handle the double click as an ordinary press.
    if (!r || !r->instance || (!w.controls && w.strip.rows.empty()) || y < kPluginHeaderHeight) return false;
    const ControlsRow* row = ValueBoxAt(w, x, y);
    // Only values with a slider are typed; a row without one has its menu.
    if (!row || !row->slider || size_t(row->index) > r->params.size()) return false;
    // Another field open in this window is closed first and its text taken, as `entry` holds only
    // one.
    PluginWindowEndTyping(w, true);
    const gui::Rect box = ValueBoxRect(*row);
    w.entry = app::TextFieldCreate(w.window, box, -1, 1);
    if (!w.entry) return false;
    w.entry_index = row->index;
    app::TextFieldState& hooks = app::TextFields();
    // The former hooks are saved only once. Saving again while ours are installed would store ours
    // as the former ones, and TypedEnter would call itself without end.
    if (!Typing().held) {
        Typing().enter = hooks.on_enter, Typing().focus_lost = hooks.on_focus_lost;
        Typing().held = true;
        hooks.on_enter = TypedEnter, hooks.on_focus_lost = TypedFocusLost;
    }
    // The hooks are in place before the field gets the focus, so the first loss of focus already
    // reaches this window.
    app::TextFieldSetText(w.entry, PluginWindowValueText(w, *row));
    app::TextFieldSelectAll(w.entry);
    app::TextFieldFocus(w.entry);
    return true;
}

void PluginWindowEndTyping(PluginWindow& w, bool commit) {
    // Cleared before anything else: destroying the field or moving the focus can report a lost
    // focus, which calls this method again, and that call must find no field.
    const gui::HWND field = std::exchange(w.entry, nullptr);
    const int index = std::exchange(w.entry_index, -1);
    if (!field) return;
    // Read before the field is destroyed, and even without `commit`, where it is simply not used.
    const std::string typed = app::TextFieldGetText(field);
    app::TextFieldDestroy(field);
    if (gui::IsWindow(w.window)) gui::SetFocus(w.window);
    bool typing_elsewhere = false;
    // This window's own `entry` is already null, so only fields in other windows count. The former
    // hooks come back when the last one closes.
    for (const PluginWindow* other : Windows())
        typing_elsewhere |= other->entry != nullptr;
    if (!typing_elsewhere && Typing().held) {
        app::TextFieldState& hooks = app::TextFields();
        hooks.on_enter = Typing().enter, hooks.on_focus_lost = Typing().focus_lost;
        Typing() = TypingHooks{};
    }
    // The insert may have gone while the field was open.
    InsertRecord* r = w.attached == FindSlotState(w) ? w.attached : nullptr;
    // From here on the field is gone whatever happens; the value is set only with `commit`, a
    // running plug-in and a valid parameter number.
    if (!commit || !r || !r->instance || index < 1 || size_t(index) > r->params.size()) return;
    const ControlsRow* row = RowOf(w, index);
    // Text without a digit, such as "off", leaves the value as it was.
    if (!row || typed.find_first_of("0123456789") == std::string::npos) return;
    TextOfParameter context{r->instance, int16_t(index)};
    // The conversion works with signed numbers, so a longer range is cut at the largest of them.
    const int32_t steps = int32_t(std::min<uint32_t>(row->steps, INT32_MAX));
    const uint32_t v = uint32_t(ValueFromTypedText(typed, 0, steps, ParameterTextOf, &context));
    InsertParam& p = r->params[size_t(index - 1)];
    // An unchanged value sends nothing; a changed one is sent as a whole touch.
    if (v != p.value) {
        p.value = v;
        InsertParameterSetFromView(r, index, 1);
        InsertParameterSetFromView(r, index, 2);
    }
    Redraw(w);
}

// Empty when there is no plug-in or the number is past the list. The limit of 7 characters is also
// used when typed text is converted.
std::string PluginWindowValueText(const PluginWindow& w, const ControlsRow& row) {
    InsertRecord* r = w.attached;
    if (!r || !r->instance || size_t(row.index) > r->params.size()) return {};
    char text[16] = {};
    r->instance->ParameterText(int16_t(row.index), int32_t(r->params[size_t(row.index - 1)].value), 7, text);
    text[7] = 0;
    return text;
}

// Connects the insert menus, the strip services and the parameter traffic to these windows;
// InsertFieldClick opens none until the first of these hooks is set.
void PluginWindowsInstall() {
    // Callers count channels from 1, the windows from 0: channel 3 becomes record slot 2.
    InsertMenus().open_plugin_window = [](int family, int channel, int slot, int mode) {
        OpenPluginWindow(family, channel - 1, slot, mode);
    };
    InsertServicesOf().window_detach = [](InsertRecord* r) { PluginWindowDetachRecord(r, false); };
    // Strip numbers 400 + slot (a control surface) open and close an audio object's insert windows.
    AudioStripServicesOf().plugin_window = [](int32_t object, int slot, bool show) {
        song::SongArena* s = song::CurrentSong();
        const song::Addr a = s ? environment::EnvObjectOfSong(s, object) : 0;
        // The bytes read below reach up to 147, so the record is checked beyond them first.
        if (!a || !s->contains(a + 150)) return;
        const uint8_t* o = s->ptr(a);
        // Built in the order SameSlot expects. The object's channel counts from 1 and is lowered
        // by one.
        const int want[3] = {o[147], platform::le16s(o + 142) - 1, slot};
        // Mode 0 is needed here, because any other mode would close a window that is already open.
        // Hiding a window that is not open does nothing.
        if (show)
            OpenPluginWindow(want[0], want[1], slot, 0);
        else if (PluginWindow* w = FindWindowBy(SameSlot, want))
            gui::DestroyWindow(w->window);
    };
    InsertTrafficHooksOf().refresh_field = [](InsertRecord* r, int index) {
        PluginWindow* w = FindWindowBy(Holds, r);
        if (!w) return;
        // Under an own editor a strip row's band is enough.
        const ControlsRow* row = w->own_editor ? RowOf(*w, index) : nullptr;
        if (row)
            RedrawRow(*w, *row);
        else
            Redraw(*w);
    };
}

void PluginWindowsCloseAll() {
    // Takes the last window each time instead of iterating, since WM_DESTROY removes it from the
    // list and deletes it.
    while (!Windows().empty()) {
        PluginWindow* w = Windows().back();
        gui::HWND h = w->window;
        gui::DestroyWindow(h);
        // A window the layer could not destroy leaves the list all the same.
        if (!Windows().empty() && Windows().back() == w) {
            Windows().pop_back();
            PluginWindowDetach(*w);
            delete w;
        }
    }
}

} // namespace mizar::audio::config
