/*
 * Carries out view menu commands on the current content and helps set up and draw specification
 * entries. The toggles' parameter doubles as a question: with the checked or enabled bit set they
 * only report menu state, otherwise they edit the content record, ask for a redraw and return 1,
 * or 0 when nothing could be done. Hooks, the last panel request and the drag frame live in one
 * shared state that outlasts a call; the inverted frame depends on it, since it must be undone
 * exactly where it was drawn.
 */
#include "viewengine/view_commands.h"

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace mizar::view {

namespace {

constexpr uint16_t kMenuEnabled = 0x100, kMenuChecked = 0x200;
constexpr int16_t kTrackColumnChecked = 12;
constexpr uint8_t kOptionWideColumn = 0x20;
constexpr uint8_t kWideColumnWidth = 42;
constexpr size_t kEnvironmentTopInset = 90; // the custom top inset of list mode
constexpr size_t kPositionOffsets[3] = {38, 640, 644};

std::array<uint8_t, kTrackColumnTypes>& column_widths() {
    static std::array<uint8_t, kTrackColumnTypes> widths{};
    return widths;
}

// An installed hook replaces the built-in path, so the redraw counter is then left alone. Without
// a hook, content that has no editor window is not redrawn.
void redraw(uint8_t* content, uint16_t mode) {
    if (ViewCommands().redraw) {
        ViewCommands().redraw(content, mode);
        return;
    }
    if (EditorWindow* w = EditorWindowOfContent(content)) {
        ++EditorWindows().redraws;
        SpecRedrawObjectMode(mode, &w->root);
    }
}

// Inverting the same rectangle twice restores the pixels, so the stored geometry must not change
// between showing the frame and removing it.
void invert_frame() {
    const ViewCommandState& s = ViewCommands();
    app::FrameBoxXor(s.frame_x, s.frame_y, s.frame_width, s.frame_height);
}

} // namespace

ViewCommandState& ViewCommands() {
    static ViewCommandState s;
    return s;
}

void ResetViewCommands() {
    ViewCommands() = ViewCommandState{};
}

void SetTrackColumnWidth(int type_id, uint8_t width) {
    if (type_id >= 0 && type_id < kTrackColumnTypes) column_widths()[size_t(type_id)] = width;
}

uint8_t TrackColumnWidth(int type_id) {
    return type_id >= 0 && type_id < kTrackColumnTypes ? column_widths()[size_t(type_id)] : 0;
}

// The checked bit is tested before the enabled bit, so a parameter holding both gets the check
// state. A left margin of 12 or more counts as checked.
int32_t ToggleTrackColumn(int32_t parameter) {
    uint8_t* c = CurrentContent();
    if (parameter & kMenuChecked) return c && ContentI16(c, content::kLeftMargin) >= kTrackColumnChecked;
    if (parameter & kMenuEnabled) return c != nullptr;
    if (!c) return 0;
    const uint16_t type = ContentType(c);
    int32_t width = 0;
    if (type == kTrackMixerType)
        width = parameter & 0x7F;
    else if (type == kWideColumnType && (c[content::kOptions] & kOptionWideColumn))
        width = kWideColumnWidth;
    else
        width = TrackColumnWidth(type & 0x3F);
    if (width < 1) return 0;
    const int16_t margin = ContentI16(c, content::kLeftMargin);
    // Any nonzero margin closes the column: with a width of 42 the margin goes from 0 to 42, then
    // back to 0.
    SetContentU16(c, content::kLeftMargin, uint16_t(margin != 0 ? 0 : width));
    if (type == kEnvironmentType) SetContentU16(c, kEnvironmentTopInset, 0xFFFF);
    redraw(c, kDrawModeTrackColumn);
    return 1;
}

int32_t ToggleViewFlag(int32_t parameter) {
    uint8_t* c = CurrentContent();
    // The item shows as checked while the bit is clear, so the menu state is the inverse of the
    // stored flag.
    if (parameter & kMenuChecked) return c && !(c[kContentViewFlags] & kViewFlagBit);
    if (parameter & kMenuEnabled) return c != nullptr;
    if (!c) return 0;
    c[kContentViewFlags] ^= kViewFlagBit;
    redraw(c, kDrawModeViewFlag);
    return 1;
}

int32_t OpenPositionPanel(int32_t mode) {
    if (mode & (kMenuChecked | kMenuEnabled)) return mode & kMenuEnabled ? 1 : 0;
    // Only the low byte picks the mode, and values above 2 count as 2, so 5 gives offset 644.
    // Modes 1 and 2 share a title and differ in the offset.
    const int m = std::clamp(int(mode & 0xFF), 0, 2);
    ViewCommandState& s = ViewCommands();
    PositionPanelRequest r;
    r.mode = m;
    r.title = m == 0 ? "Goto Position..." : "Set Locator";
    r.header_offset = kPositionOffsets[m];
    s.last_panel = r;
    ++s.panels_opened;
    if (s.open_panel) s.open_panel(r);
    if (m == 0 && s.refresh_markers) s.refresh_markers();
    return 1;
}

void SpecUpdateDragFrame() {
    ViewCommandState& s = ViewCommands();
    PortState& p = Port();
    s.drag_button = (app::Mouse().lastMouseKeys & 0x2) ? 1 : 0;
    if (p.tracked) {
        if (p.tracked != s.frame_object || !s.frame_shown) {
            // Remove the old frame while its rectangle is still stored. The new one reaches two
            // pixels past the object on either side: a cell 20 wide at x 100 gives x 98 and width
            // 24.
            if (s.frame_shown) invert_frame();
            s.frame_x = p.object_x - 2, s.frame_y = p.object_y;
            s.frame_width = p.cell_width + 4, s.frame_height = p.cell_height;
            s.frame_object = p.tracked;
            invert_frame();
        }
        // The tracked object is used up here, so a later call without a new one takes the frame
        // down.
        p.tracked = nullptr;
        s.frame_shown = true;
        return;
    }
    if (s.frame_shown) invert_frame();
    s.frame_shown = false;
    s.frame_object = nullptr;
    if (s.drag_button == 0 && !s.keep_after_drag) s.redraw_request = true;
}

void SpecSetObjectHilite(SpecEntry* entry, bool on) {
    if (!entry) return;
    if (on)
        entry->item_param |= kItemChecked;
    else
        entry->item_param &= uint16_t(~kItemChecked);
}

// A true argument clears the disabled bit; it means enabled, in spite of the function's name.
void SpecSetObjectDisabled(SpecEntry* entry, bool enabled) {
    if (!entry) return;
    if (enabled)
        entry->item_param &= uint16_t(~kItemDisabled);
    else
        entry->item_param |= kItemDisabled;
}

const uint8_t* DefaultEditorContent() {
    static const auto record = [] {
        std::array<uint8_t, kContentSize> r{};
        r[content::kKind] = content::kRootKind;
        SetContentU16(r.data(), content::kLayer, uint16_t(content::kLayerNotChosen));
        return r;
    }();
    return record.data();
}

void InitEditorContentDefault(uint8_t* content, SpecEntry* list) {
    if (!content) return;
    std::memcpy(content, DefaultEditorContent(), kContentSize);
    // Must follow the copy, which would otherwise overwrite the list reference.
    SetContentU32(content, content::kObjectList, ContentRef(list));
}

void SpecMakeProcEntry(SpecEntry* entry, uint8_t* data, SpecRoutine procedure, int32_t value) {
    if (!entry) return;
    *entry = SpecEntry{};
    entry->kind = kSpecContentProc;
    entry->op2 = SpecOperand::Of(procedure);
    entry->area_content = data;
    entry->minimum = value;
}

// Draws the enumerated values one below the other by storing each in the data and drawing the
// entry. The value found at the start is put back at the end, also when the clip's bottom edge
// stops the loop early.
int32_t SpecDrawValueList(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data) {
    if (!entry || !data) return 0;
    const int32_t before = SpecGetValue(entry, data);
    const ValueEnumerator next = SpecCurrentEnumerator();
    const uint32_t limit = SpecEnumeratedCount() ? SpecEnumeratedCount() : 0x10000u;
    const int32_t pitch = app::Gdi().line_height + ((entry->kind & 0x0800) ? 1 : 0);
    int32_t lines = 0;
    for (int32_t v = next(kEnumSentinel, entry); v != kEnumSentinel && uint32_t(lines) < limit; v = next(v, entry)) {
        if (y >= Port().clip_bottom || pitch <= 0) break;
        SpecSetValue(entry, data, v);
        SpecDrawObject(entry, x, y, data);
        y += pitch;
        ++lines;
    }
    SpecSetValue(entry, data, before);
    return lines;
}

} // namespace mizar::view
