// Zoom steps, history and presets of the editor windows.
#include "viewengine/zoom.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace mizar::view {

namespace {

// Each step shows about half again or twice the range of the one before it.
constexpr int32_t kDivisors[kHorizontalZoomSteps] = {1,   2,   3,   4,   6,   8,    12,   16,   24,   32,   48,
                                                     64,  96,  128, 192, 256, 384,  512,  768,  1024, 1536, 2048};
// Must stay in rising order: ZoomToRect stops at the first height above the one it wants.
constexpr uint8_t kHeights[kVerticalZoomSteps] = {4,  5,  6,  7,  8,  9,  10, 11,  12,  13,  14,  15,  16,
                                                  17, 18, 19, 20, 21, 23, 25, 27,  29,  31,  33,  36,  39,
                                                  42, 45, 48, 52, 56, 60, 64, 69,  74,  79,  85,  91,  98,
                                                  106, 115, 125, 136, 148, 161, 175, 190, 206, 222, 238, 255};

// Entries below used are stored views and place is the one being shown. When place equals used,
// the current view is not stored yet.
struct HistoryRecord {
    const void* identity = nullptr;
    uint16_t type = 0;
    int32_t width = 0, height = 0;
    uint32_t stamp = 0; // the use counter at the last use; 0 unused
    int used = 0, place = 0;
    std::array<ZoomView, kZoomHistoryViews> views{};
};
struct Preset {
    bool set = false;
    int8_t h_step = 0, v_step = 0;
};
struct ZoomState {
    std::array<HistoryRecord, kZoomHistoryRecords> records{};
    uint32_t uses = 0;
    // Presets by type id (the low byte of the type).
    std::array<std::array<Preset, kZoomPresets>, 256> presets{};
};
ZoomState& Zoom() {
    static ZoomState state;
    return state;
}

int max_h_step(uint16_t type) {
    return type == 8225 ? 3 : kHorizontalZoomSteps - 1;
}
int min_v_step(uint16_t type) {
    return type == 28738 ? 5 : 0;
}

// Own record, else one of the type and size, else one of the type, else the least recently used.
HistoryRecord& record_of(const ZoomWindow& w) {
    ZoomState& z = Zoom();
    HistoryRecord* found = nullptr;
    for (auto& r : z.records)
        if (r.stamp && r.identity == w.identity && r.type == w.type) found = &r;
    // The first pass wants the same type and size, the second the type alone.
    for (int pass = 0; !found && pass < 2; ++pass)
        for (auto& r : z.records)
            if (r.stamp && r.type == w.type && (pass == 1 || (r.width == w.width && r.height == w.height))) {
                // The record is taken over, not copied: its views stay and the identity set below
                // becomes this window's.
                found = &r;
                break;
            }
    if (!found) {
        // Unused records have stamp 0 and so go first.
        found = &*std::min_element(z.records.begin(), z.records.end(),
                                   [](const HistoryRecord& a, const HistoryRecord& b) { return a.stamp < b.stamp; });
        *found = HistoryRecord{};
    }
    found->identity = w.identity;
    found->type = w.type;
    found->width = w.width;
    found->height = w.height;
    // Raised before use, so the first stamp is 1 and 0 can go on meaning unused.
    found->stamp = ++z.uses;
    return *found;
}

void store(HistoryRecord& r, const ZoomView& v) {
    // A full history drops its oldest view and moves the rest down, which frees the last slot.
    if (r.place >= kZoomHistoryViews) {
        std::move(r.views.begin() + 1, r.views.end(), r.views.begin());
        r.place = kZoomHistoryViews - 1;
    }
    r.views[size_t(r.place)] = v;
}

} // namespace

int32_t HorizontalZoomDivisor(int step) {
    // Step 4 gives 6 * 256 = 1536; steps outside the table take its nearest end.
    return kDivisors[std::clamp(step, 0, kHorizontalZoomSteps - 1)] * 256;
}
int VerticalZoomHeight(int step) {
    return kHeights[std::clamp(step, 0, kVerticalZoomSteps - 1)];
}
int MaxVerticalZoomStep(uint16_t type) {
    switch (type) {
    case 28744: return 67; // the score keeps its own heights beyond the table
    case 28738: return 12;
    case 8321: case 8331: return 9;
    case 8225: return 3;
    case 4111: case 4114: case 4115: return 2;
    default: return 50;
    }
}

bool SetHorizontalZoom(ZoomWindow& w, bool relative, int value, int32_t anchor_x) {
    const int old = w.view.h_step;
    const int step = std::clamp(relative ? old + value : value, 0, max_h_step(w.type));
    if (step == old) return false;
    // The position under the anchor stays under it.
    const int64_t position = int64_t(w.view.scroll_x + anchor_x) * HorizontalZoomDivisor(old);
    w.view.h_step = int8_t(step);
    // With scroll 100 and anchor 50, going from divisor 2 to 1 doubles 150 to 300 and scrolls to
    // 250. Near the start the limit of 0 wins over the anchor.
    w.view.scroll_x = std::max<int32_t>(0, int32_t(position / HorizontalZoomDivisor(step)) - anchor_x);
    return true;
}

bool SetVerticalZoom(ZoomWindow& w, bool relative, int value) {
    const int old = w.view.v_step;
    const int step = std::clamp(relative ? old + value : value, min_v_step(w.type), MaxVerticalZoomStep(w.type));
    if (step == old) return false;
    const int64_t row_pixels = int64_t(w.view.scroll_y) * VerticalZoomHeight(step);
    w.view.v_step = int8_t(step);
    // Keeps the top row: scroll 120 at height 12 becomes 160 at height 16, row 10 in both.
    w.view.scroll_y = std::max<int32_t>(0, int32_t(row_pixels / VerticalZoomHeight(old)));
    return true;
}

bool ZoomByWheel(ZoomWindow& w, int32_t delta) {
    if (delta == 0) return false;
    // Zooming in is a smaller horizontal step.
    return SetHorizontalZoom(w, true, delta > 0 ? -1 : 1, w.width / 2);
}

// Call it before the view changes. Setting used to place drops the views that forward could have
// reached.
void PushZoomView(const ZoomWindow& w) {
    HistoryRecord& r = record_of(w);
    store(r, w.view);
    ++r.place;
    r.used = r.place;
}

bool StepZoomHistory(ZoomWindow& w, bool forward) {
    HistoryRecord& r = record_of(w);
    if (forward) {
        // Forward needs a stored view after the one shown.
        if (r.place + 1 >= r.used) return false;
        w.view = r.views[size_t(++r.place)];
        return true;
    }
    if (r.place == 0) return false;
    // After one push, place and used are both 1: going back stores the current view in slot 1,
    // makes used 2 and shows slot 0. A full history has no slot for it.
    if (r.place == r.used && r.place < kZoomHistoryViews) {
        // Keep the view being left, so that forward comes back to it.
        r.views[size_t(r.place)] = w.view;
        r.used = r.place + 1;
    }
    w.view = r.views[size_t(--r.place)];
    return true;
}

// Numbers below kZoomPresets recall, the next kZoomPresets store. Types with the same low byte
// share their presets.
bool ZoomPreset(ZoomWindow& w, int n) {
    auto& presets = Zoom().presets[w.type & 0xff];
    if (n >= kZoomPresets && n < 2 * kZoomPresets) {
        presets[size_t(n - kZoomPresets)] = {true, w.view.h_step, w.view.v_step};
        return true;
    }
    if (n < 0 || n >= kZoomPresets || !presets[size_t(n)].set) return false;
    const Preset& p = presets[size_t(n)];
    bool changed = false;
    // The setters clamp again to the limits of this type, and only the directions flagged for the
    // window change.
    if (w.flags & kZoomFlagVertical) changed |= SetVerticalZoom(w, false, p.v_step);
    if (w.flags & kZoomFlagHorizontal) changed |= SetHorizontalZoom(w, false, p.h_step, 0);
    return changed;
}

// Clears the presets along with the history, as both live in the one state.
void ResetZoomHistory() {
    Zoom() = ZoomState{};
}

void ZoomToRect(ZoomWindow& w, int32_t x, int32_t y, int32_t width, int32_t height) {
    // A drag to the left or up is turned round first, as the size tests need positive sizes: x 100
    // with width -30 becomes 70 and 30.
    if (width < 0) x += width, width = -width;
    if (height < 0) y += height, height = -height;
    // Too small in both directions counts as a click and goes back one view.
    if (width < kZoomClickPixels && height < kZoomClickPixels) {
        StepZoomHistory(w, false);
        return;
    }
    PushZoomView(w);
    if (width >= kZoomClickPixels && w.width > 0) {
        // Start and range are taken at the old step, before h_step is overwritten.
        const int64_t from = int64_t(w.view.scroll_x + x) * HorizontalZoomDivisor(w.view.h_step);
        const int64_t range = int64_t(width) * HorizontalZoomDivisor(w.view.h_step);
        int step = max_h_step(w.type);
        // Takes the closest zoom at which the range still fits: 200 pixels at divisor 6 are 1200
        // at divisor 1 and 600 at divisor 2, so a window 800 wide gets step 1.
        for (int s = 0; s <= max_h_step(w.type); ++s)
            if (range / HorizontalZoomDivisor(s) < w.width) {
                step = s;
                break;
            }
        w.view.h_step = int8_t(step);
        w.view.scroll_x = int32_t(from / HorizontalZoomDivisor(step));
    }
    if (height >= kZoomClickPixels && w.height > 0) {
        // Rows of the selected height fill the window at the new step.
        const int old_height = VerticalZoomHeight(w.view.v_step);
        // Must be read at the old height, since scroll_y is rebuilt from this row at the new one.
        const int32_t first_row = (w.view.scroll_y + y) / old_height;
        const int rows = std::max(1, height / old_height);
        // A selection 48 high at row height 12 is 4 rows; a window of 300 then wants 75, and the
        // step below the first larger height, 79, gives 74.
        const int wanted = w.height / rows + (w.type == 28739 ? 2 : 0);
        int first_above = MaxVerticalZoomStep(w.type);
        for (int s = 0; s < kVerticalZoomSteps; ++s)
            if (VerticalZoomHeight(s) > wanted) {
                first_above = s;
                break;
            }
        w.view.v_step = int8_t(std::clamp(first_above - 1, min_v_step(w.type), MaxVerticalZoomStep(w.type)));
        w.view.scroll_y = first_row * VerticalZoomHeight(w.view.v_step);
    }
}

} // namespace mizar::view
