/*
 * Shows the settings of one control surface group as a list of labelled value boxes and lets the
 * user edit them. A fixed table describes the rows, and one handler serves all their boxes: it
 * learns group and setting from where its data pointer lies in the settings store. Drawing runs
 * from DrawSurfaceGroupPanel through the item list to that handler, which also answers the view
 * engine's questions about range, step and new value. Two file-level pointers record where the
 * boxes land; they are set just for the length of one DrawSurfaceGroupPanel call.
 */
#include "hardware/windows/group_settings_panel.h"

#include "app/platform/gdi.h"
#include "editors/cell_drawing.h"
#include "hardware/surface/assignments.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/spec.h"
#include "viewengine/value_editing.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace mizar::hardware::surface {

using view::SpecEntry;

namespace {

// How a row shows its value: a name of a list, the number one higher, or the number itself.
enum class Shown { Names, PlusOne, Number };

// The setting is an index into a group's stored int32 values, not the row's place in the list: the
// two part after row 15, where row 16 holds setting 17.
struct PanelRow {
    int setting;
    const char* label;
    Shown shown;
    // Highest stored value the panel sets, inclusive, with 0 as the lowest. For a PlusOne row the
    // user sees one more: a maximum of 7 reads as 8.
    int32_t maximum;
    // Unused places stay null, which text_of relies on to count the names. There may be more names
    // than the maximum reaches: a stored 4 in Surround Parameter still shows X.
    std::array<const char*, 6> names{};
};

// Settings 16 (filter), 21 (the current bank, which stands for another), 22-28 (the banks per
// filter) and 29 are kept out: the user edits what they stand for.
const std::array<PanelRow, kGroupPanelRows> kRows = {{
    {0, "Flip Mode", Shown::Names, 3, {"Off", "Duplicate", "Swap", "Mute"}},
    {1, "Clock Display", Shown::Names, 1, {"Beats", "SMPTE"}},
    {2, "Track View Fader Bank", Shown::Number, 9999},
    {3, "Track View Mode", Shown::Names, 2, {"Track", "Global", "Extended Track"}},
    {4, "EQ Band", Shown::PlusOne, 3},
    {5, "EQ Parameter", Shown::Names, 4, {"Type", "Frequency", "Gain", "Q", "Bypass"}},
    {6, "Send Slot", Shown::PlusOne, 7},
    {7, "Send Parameter", Shown::Names, 3, {"Destination", "Level", "Position", "Mute"}},
    {8, "Display Mode", Shown::Names, 1, {"Name", "Value"}},
    {9, "Instrument Parameter Page", Shown::Number, 9999},
    {10, "Insert Slot", Shown::PlusOne, 7},
    {11, "Plug-In Parameter Page", Shown::Number, 9999},
    {12, "EQ Parameter Page", Shown::Number, 15},
    {13, "Send Parameter Page", Shown::Number, 31},
    {14, "Surround Parameter", Shown::Names, 3, {"Angle", "Diversity", "LFE", "Mode", "X", "Y"}},
    {15, "Track Parameter", Shown::Names, 5, {"Volume", "Pan", "Mode", "Input", "Output", "Automation"}},
    {17, "Global View Fader Bank", Shown::Number, 9999},
    {18, "Track Name Format", Shown::Names, 1, {"Name", "No:Name"}},
    {19, "Parameter Page Shift Mode", Shown::Names, 1, {"by page", "by one"}},
    {20, "Relative Change Mode", Shown::Names, 2, {"Coarse", "Full", "Fine"}},
    {30, "Inst Param Bank (Split Lower)", Shown::Number, 9999},
    {31, "Insert Slot (Split Lower)", Shown::PlusOne, 7},
    {32, "Plug-In Parameter Bank (Split Lower)", Shown::Number, 9999},
    {33, "Split: no. of upper parameters", Shown::Number, 9999},
    {34, "Track", Shown::Number, 9999},
    {35, "Split Lower Track", Shown::Number, 9999},
    {36, "Track Lock", Shown::Names, 1, {"Off", "On"}},
}};

constexpr int32_t kValueChars = 11;

// Returns null for a setting that has no row, such as 16; field_handler then ignores the event.
const PanelRow* row_of_setting(int setting) {
    for (const PanelRow& r : kRows)
        if (r.setting == setting) return &r;
    return nullptr;
}

// Values stored by surface controls may lie outside the panel's range: a name list shows a dash
// for them instead of reading past its names.
std::string text_of(const PanelRow& r, int32_t v) {
    switch (r.shown) {
    case Shown::Names: {
        // Counting works as the number of usable indexes because the names fill the array from the
        // front without gaps. Clock Display has two, so 0 and 1 give names and 2 gives the dash.
        const size_t count =
            size_t(std::count_if(r.names.begin(), r.names.end(), [](const char* n) { return n; }));
        return v >= 0 && size_t(v) < count ? r.names[size_t(v)] : "-";
    }
    case Shown::PlusOne:
        // Widened first, so that the largest int32 value can be raised by one without overflow.
        return std::to_string(int64_t(v) + 1);
    case Shown::Number:
        break;
    }
    return std::to_string(v);
}

// The meaning of a and b depends on the event: the box's corner when drawing, the new value in a
// when setting. Data that is outside the settings store, or belongs to a setting without a row,
// gets 0 for each event.
int32_t field_handler(int32_t event, int32_t a, int32_t b, SpecEntry*, uint8_t* data) {
    const int group = GroupPanelGroupOf(data), setting = GroupPanelSettingOf(data);
    const PanelRow* r = row_of_setting(setting);
    if (group < 0 || !r) return 0;
    switch (event) {
    case view::kValueDraw: {
        const view::PortState& p = view::Port();
        if (!p.drawing) return 0;
        app::EraseBox(a, b, p.cell_width, p.cell_height);
        view::PortDrawSunkenFrame(a, b, p.cell_width, p.cell_height);
        // The sunken frame leaves its light edge colour as the pen: values take the labels' colour.
        app::PushTextColor();
        app::SetForeColorRGB(view::PortLayer().look.label_fore);
        // The height is kept at 1 or more, and the text is centred in the cell: a line of 12 in a
        // cell of 16 starts 2 below b. It ends 4 short of the right edge, clear of the frame.
        const int32_t line = std::max<int32_t>(app::Gdi().line_height, 1);
        app::DrawStringRight(a + p.cell_width - 4, b + (p.cell_height - line) / 2,
                             text_of(*r, StoredSurfaceDeviceSetting(group, setting)));
        app::PopTextColor();
        return 0;
    }
    case view::kValueGet:
        return StoredSurfaceDeviceSetting(group, setting);
    case view::kValueSet:
        // Limits what is edited here, so 12 sent to Flip Mode is stored as 3. Values stored by
        // other routes do not pass this clamp, hence the dash in text_of.
        StoreSurfaceDeviceSetting(group, setting, std::clamp<int32_t>(a, 0, r->maximum));
        return 0;
    case view::kValueMinimum:
        return 0;
    case view::kValueMaximum:
        return r->maximum;
    case view::kValueStep:
        return 1;
    case view::kValueChangeBy:
        return view::SpecSetTrackedValueDirect(a, b);
    case view::kValueChanged:
        // Storing and announcing are separate events: kValueSet writes the number, while this one
        // hands a and b on without writing anything itself.
        SurfaceSettingChanged(group, setting, a, b, true);
        return 0;
    default:
        return 0;
    }
}

struct Panel {
    std::array<SpecEntry, kGroupPanelRows> fields{};
    std::array<editors::CellItem, kGroupPanelRows> items{};
    SpecEntry title;
};

// GroupPanelGroupOf gives -1 for data outside the store; the title then falls back to the first
// group.
void paint_title(SpecEntry*, int32_t x, int32_t y, uint8_t* data) {
    DrawSurfaceGroupTitle(x, y, std::max(0, GroupPanelGroupOf(data)));
}

// Built on the first call and shared by all groups. Nothing in it names a group: that comes from
// the record pointer given at each drawing.
Panel& panel() {
    static Panel p = [] {
        Panel n;
        for (int i = 0; i < kGroupPanelRows; ++i) {
            SpecEntry& f = n.fields[size_t(i)];
            f.kind = view::kSpecHandlerObject | view::kSpecMouseSensitive;
            f.handler = field_handler;
            // The offset is in bytes from the start of the group's row, four for each setting:
            // setting 17 lies at 68. GroupPanelSettingOf reverses this, so both must change
            // together if the stored type does.
            n.items[size_t(i)] = {&f, uint16_t(kRows[size_t(i)].setting * 4), kRows[size_t(i)].label,
                                  int16_t(-kValueChars), 0};
        }
        n.title.kind = view::kSpecPainted;
        n.title.op2 = view::SpecOperand::Of(static_cast<view::SpecRoutine>(paint_title));
        return n;
    }();
    return p;
}

} // namespace

// Groups count from 0 but are shown from 1, and a number out of range is pulled to the nearest
// group: both -1 and 0 read "Control Surface Group 1".
std::string SurfaceGroupTitle(int group) {
    char text[48];
    std::snprintf(text, sizeof text, "Control Surface Group %d",
                  std::clamp(group, 0, kSurfaceGroups - 1) + 1);
    return text;
}

void DrawSurfaceGroupTitle(int32_t x, int32_t y, int group) {
    if (!view::Port().drawing) return;
    app::PushTextColor();
    app::SetForeColorRGB(view::PortLayer().look.label_fore);
    const int32_t line = std::max<int32_t>(app::Gdi().line_height, 1);
    app::DrawString(x + 1, y + (view::Port().cell_height - line) / 2, SurfaceGroupTitle(group));
    app::PopTextColor();
}

namespace {
// While a panel is drawn for a window, its value boxes are noted on their way to the drawing.
std::vector<GroupPanelPlace>* g_group_places = nullptr;
// The routine note_group_value passes each box on to; null stands for the engine's own
// SpecDrawObject.
editors::CellValueRoutine g_group_draw = nullptr;
// Rows are recognised by the address of their entry, and the box size is the port's cell size at
// that moment. Any other entry is passed on without being noted.
void note_group_value(SpecEntry* spec, int32_t x, int32_t y, uint8_t* data) {
    if (g_group_places)
        for (int row = 0; row < kGroupPanelRows; ++row)
            if (spec == &panel().fields[size_t(row)])
                g_group_places->push_back({row, x, y, view::Port().cell_width, view::Port().cell_height});
    (g_group_draw ? g_group_draw : view::SpecDrawObject)(spec, x, y, data);
}
} // namespace

// Steps a row's value through the engine's tracking, so the change arrives at field_handler like
// other edits. The result tells whether the stored value differs afterwards; a row out of range
// gives false.
bool StepGroupPanelRow(Handle device, int row, int32_t step) {
    if (row < 0 || row >= kGroupPanelRows) return false;
    const int setting = kRows[size_t(row)].setting;
    // Must point into the settings store itself, not at a copy, since field_handler works out
    // group and setting from this address.
    auto* cell =
        reinterpret_cast<uint8_t*>(const_cast<int32_t*>(GroupSettingsRow(DeviceGroup(device)) + setting));
    // Serves both to pick the direction of a two-valued row and to detect a change: Track Lock at
    // 1 gets step -1 even if the caller asked for 1.
    const int32_t before = StoredSurfaceDeviceSetting(DeviceGroup(device), setting);
    // A two-valued row flips whichever half is clicked.
    if (kRows[size_t(row)].maximum == 1) step = before ? -1 : 1;
    view::SpecTrackObjectAt(1, step, &panel().fields[size_t(row)], cell, 0, 0, 80, 16, nullptr);
    return StoredSurfaceDeviceSetting(DeviceGroup(device), setting) != before;
}

// Returns what the item list reports as the position below it. When places is given, the boxes are
// appended to it; entries already there stay.
int32_t DrawSurfaceGroupPanel(int32_t x, int32_t y, Handle device, std::vector<GroupPanelPlace>* places) {
    Panel& p = panel();
    editors::ItemListArgs args;
    args.items = p.items.data();
    args.count = kGroupPanelRows;
    args.x = x, args.y = y;
    args.record = reinterpret_cast<uint8_t*>(const_cast<int32_t*>(GroupSettingsRow(DeviceGroup(device))));
    args.highlight = editors::kNoHighlight;
    args.title = &p.title;
    args.title_height = 18;
    // Inside a window's walk the rows go to the walk's leaf callback, so the same pass that draws
    // them also finds the one under the mouse.
    editors::CellGlobals& cells = editors::Cells();
    // A routine already installed takes precedence over the walk's leaf callback, and it is put
    // back after the list is drawn.
    const editors::CellValueRoutine kept = cells.value_routine;
    if (!kept && view::Walk().leaf) cells.value_routine = view::Walk().leaf;
    if (places) {
        g_group_places = places;
        // Taken after the leaf has been chosen and before note_group_value is installed; in the
        // other order note_group_value would call itself without end.
        g_group_draw = cells.value_routine;
        cells.value_routine = note_group_value;
    }
    const int32_t below = editors::DrawItemList(args);
    cells.value_routine = kept;
    g_group_places = nullptr;
    g_group_draw = nullptr;
    return below;
}

int GroupPanelSetting(int row) {
    return row >= 0 && row < kGroupPanelRows ? kRows[size_t(row)].setting : -1;
}
const char* GroupPanelLabel(int row) {
    return row >= 0 && row < kGroupPanelRows ? kRows[size_t(row)].label : "";
}
std::string GroupPanelValueText(int group, int row) {
    if (row < 0 || row >= kGroupPanelRows) return "";
    const PanelRow& r = kRows[size_t(row)];
    return text_of(r, StoredSurfaceDeviceSetting(group, r.setting));
}
SpecEntry* GroupPanelField(int row) {
    return row >= 0 && row < kGroupPanelRows ? &panel().fields[size_t(row)] : nullptr;
}

// Relies on the groups lying one after another in memory, each with kGroupSettings int32 values.
// The range check comes before the division, so a foreign pointer gives -1 rather than a false
// group.
int GroupPanelGroupOf(const uint8_t* data) {
    const auto* first = reinterpret_cast<const uint8_t*>(GroupSettingsRow(0));
    const auto* end = first + sizeof(int32_t) * kGroupSettings * kSurfaceGroups;
    if (!data || data < first || data >= end) return -1;
    return int((data - first) / (sizeof(int32_t) * kGroupSettings));
}
// Whole groups drop out through the remainder, and a pointer inside a value counts for that value:
// byte 70 of the first group gives 70 / 4 = 17.
int GroupPanelSettingOf(const uint8_t* data) {
    if (GroupPanelGroupOf(data) < 0) return -1;
    const auto* first = reinterpret_cast<const uint8_t*>(GroupSettingsRow(0));
    return int((data - first) / sizeof(int32_t) % kGroupSettings);
}

} // namespace mizar::hardware::surface
