// Page margins, line-start choices, the current-object frame and the grid snap.
#include "score/layout/line_starts.h"

#include <algorithm>

namespace mizar::score {

namespace {

int16_t i16(const ScoreSettings& s, size_t at) {
    return int16_t(SettingsU16(s, at));
}

// True on even pages when margins alternate; the left and right fields then change places.
bool swapped(const ScoreSettings& s, int32_t page) {
    return (s[ss::kLayoutFlags] & pagelayout::kAlternatingMargins) && page % 2 == 0;
}

// A page format slot's margin fields (+2 left/inner, +4 right/outer).
constexpr size_t kSlotLeft = 2, kSlotRight = 4;

// A slot number out of range is moved to the nearest existing slot, so the setters never write
// outside the slot table.
size_t slot_at(int slot) {
    return ss::kFormatSlots +
           ss::kFormatSlotSize * size_t(std::clamp(slot, 0, int(ss::kFormatSlotCount) - 1));
}

} // namespace

int32_t LeftPageMargin(const ScoreSettings& s, int32_t page) {
    return i16(s, swapped(s, page) ? ss::kRightMargin : ss::kLeftMargin);
}

int32_t RightPageMargin(const ScoreSettings& s, int32_t page) {
    return i16(s, swapped(s, page) ? ss::kLeftMargin : ss::kRightMargin);
}

int32_t LeftPageMargin(int32_t page) {
    return LeftPageMargin(WorkingScoreSettings(), page);
}

int32_t RightPageMargin(int32_t page) {
    return RightPageMargin(WorkingScoreSettings(), page);
}

// Uses the same page swap as the getters, but writes to the chosen format slot. Values are limited
// to 16 signed bits: 40000 is stored as 32767.
void SetLeftPageMargin(ScoreSettings& s, int32_t value, int32_t page, int slot) {
    SetSettingsU16(s, slot_at(slot) + (swapped(s, page) ? kSlotRight : kSlotLeft),
                   uint16_t(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX)));
}

void SetRightPageMargin(ScoreSettings& s, int32_t value, int32_t page, int slot) {
    SetSettingsU16(s, slot_at(slot) + (swapped(s, page) ? kSlotLeft : kSlotRight),
                   uint16_t(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX)));
}

// The level is 1 for a later system on a page, 2 for the first system of page 2 or later, and 3
// for the first system of page 1. A sign is set when its setting is below the level: 0 shows it on
// every system, 1 at each page's top, 2 only at the very start, 3 nowhere.
uint8_t SystemStartFlags(const ScoreSettings& s, int32_t page, int32_t index) {
    const int level = index > 0 ? 1 : page >= 2 ? 2 : 3;
    uint8_t flags = linestart::kAlways;
    if (int8_t(s[ss::kClefsAt]) < level) flags |= linestart::kClef;
    if (int8_t(s[ss::kKeySigsAt]) < level) flags |= linestart::kKey;
    if (int8_t(s[ss::kTimeSigsAt]) < level) flags |= linestart::kTime;
    return flags;
}

// The first line of staff 0 takes bits 0-1 and other lines bits 2-3, so low bits 0110 give 2 and
// then 1. A negative result means the name stands above.
int LineNameKind(const ScoreSettings& s, int32_t staff, int32_t line) {
    const uint8_t f = s[ss::kNameFlags];
    if (f & pagelayout::kNamesOff) return 0;
    const int kind = (staff == 0 && line == 1) ? (f & 3) : ((f >> 2) & 3);
    return (f & pagelayout::kNamesAbove) ? -kind : kind;
}

// Snaps to a nearby object if flag bit 0 asks for it and the neighbours are close enough,
// otherwise to the grid counted from the bar's start, but not past the next bar.
int32_t SnapToGrid(const ScoreDisplayList* list, int32_t position, int32_t grid, int flags, int32_t bar_start,
                   int32_t bar_length) {
    grid = std::max<int32_t>(grid, 1);
    if (bar_length > 0) grid = std::min(grid, bar_length);
    const int64_t next_bar = bar_length > 0 ? int64_t(bar_start) + bar_length : INT64_MAX;
    if ((flags & 1) && list) {
        // The time-position objects just before and after the position.
        int32_t before = INT32_MIN, after = INT32_MAX;
        // Relies on positions rising through the list, as the walk ends at the first later object.
        for (size_t r = 0; r < list->end && RecordSize(*list, r); r = NextRecord(*list, r)) {
            if (!(RecordFlags(*list, r) & dobj::kOwnPosition)) continue;
            const int32_t p = RecordPosition(*list, r);
            if (p <= position)
                before = p;
            else {
                after = p;
                break;
            }
        }
        // With grid 100 and objects at 1000 and 1150, the gap of 150 is below 200: 1080 goes to
        // 1150, while 1075 is a tie and goes to 1000.
        if (before != INT32_MIN && after != INT32_MAX && int64_t(after) - before < 2 * int64_t(grid))
            return position - before <= after - position ? before : after;
    }
    const int64_t from = position - int64_t(bar_start);
    // Negative offsets are rounded by their size, because integer division cuts towards zero;
    // halves move away from the bar start.
    const int64_t steps = from >= 0 ? (from + grid / 2) / grid : -((-from + grid / 2) / grid);
    const int64_t snapped = int64_t(bar_start) + steps * grid;
    // With the bar at 1000, length 1000 and grid 600, position 1900 rounds to 2200 and is held at
    // 2000.
    return int32_t(std::clamp<int64_t>(std::min(snapped, next_bar), INT32_MIN, INT32_MAX));
}

CurrentObjectFrame& CurrentObject() {
    static CurrentObjectFrame f;
    return f;
}

void SetCurrentObjectFrame(int32_t x, int32_t y, int32_t width, int32_t height) {
    CurrentObjectFrame& f = CurrentObject();
    // Must run before the new rectangle is stored, since the old one has to be inverted back at
    // its old place.
    HideCurrentObjectFrame();
    f.x = x, f.y = y, f.width = width, f.height = height;
    f.known = true;
    f.shown = false;
}

// Drawing and erasing are the same inversion, so `shown` keeps a second call from wiping the frame
// out.
void ShowCurrentObjectFrame() {
    CurrentObjectFrame& f = CurrentObject();
    if (!f.known || f.shown) return;
    if (f.invert) f.invert(f.x, f.y, f.width, f.height);
    ++f.inversions;
    f.shown = true;
}

void HideCurrentObjectFrame() {
    CurrentObjectFrame& f = CurrentObject();
    if (!f.known || !f.shown) return;
    if (f.invert) f.invert(f.x, f.y, f.width, f.height);
    ++f.inversions;
    f.shown = false;
}

void ClearCurrentObjectFrame() {
    // Has to precede clearing `known`, because hiding does nothing for an unknown frame.
    HideCurrentObjectFrame();
    CurrentObject().known = false;
}

PendingClick& PendingClickTarget() {
    static PendingClick p;
    return p;
}

void SetPendingClickTarget(const void* target) {
    PendingClickTarget().target = target;
}

void ClearPendingClickTarget() {
    PendingClickTarget() = PendingClick{};
}

} // namespace mizar::score
