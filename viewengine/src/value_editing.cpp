#include "viewengine/value_editing.h"

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/cursor.h"
#include "viewengine/draw/port.h"
#include "viewengine/forms.h"
#include "viewengine/hand_scroll.h"
#include "viewengine/hit_test.h"
#include "viewengine/messages.h"
#include "viewengine/mouse_tracking.h"
#include "viewengine/typed_entry.h"
#include "viewengine/value_popups.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string>

namespace mizar::view {

namespace {

constexpr int32_t kHoldMs = 250;
constexpr int32_t kArrow = 16;

// The value entry behind the modifiers of an object, and whether a bit mask leads it.
struct ValueParts {
    SpecEntry* value = nullptr;
    SpecEntry* mask = nullptr;
    SpecEntry* accessor = nullptr;
    SpecEntry* handler = nullptr;
};

ValueParts parts_of(SpecEntry* e) {
    ValueParts p;
    for (int step = 0; e && step < 8; ++step, ++e) {
        switch (e->leaf_kind()) {
        case kSpecBitSwitch:
            p.mask = e;
            p.value = e;
            return p;
        case kSpecAdapter:
            if (!p.accessor) p.accessor = e;
            continue;
        case kSpecHandlerObject:
            p.handler = e;
            p.value = e;
            return p;
        default:
            p.value = e;
            return p;
        }
    }
    return p;
}

int32_t minimum_of(const ValueParts& v, uint8_t* data) {
    if (v.handler && v.handler->handler) return v.handler->handler(kValueMinimum, 0, 0, v.handler, data);
    return v.value ? v.value->minimum : 0;
}
int32_t maximum_of(const ValueParts& v, uint8_t* data) {
    if (v.handler && v.handler->handler) return v.handler->handler(kValueMaximum, 0, 0, v.handler, data);
    return v.value ? v.value->maximum : 0;
}

int32_t edit_hook(int phase) {
    EditHook hook = ValueEditing().edit_hook;
    return hook ? hook(phase) : 0;
}

bool alt_down() {
    return app::MainLoop().modifierState & app::kModAlt;
}

uint8_t default_mouse(int32_t* x, int32_t* y) {
    uint8_t buttons = app::PollMouseState();
    *x = app::Mouse().lastMousePoint.x;
    *y = app::Mouse().lastMousePoint.y;
    return buttons;
}

uint8_t read_mouse(int32_t* x, int32_t* y) {
    MouseSource source = ValueEditing().mouse;
    return source ? source(x, y) : default_mouse(x, y);
}

bool hold_applies() {
    ValueEditState& s = ValueEditing();
    if (!s.redraw_hold) return false;
    return !s.hold_content || s.hold_entry != Port().tracked;
}

void set_last_from_current() {
    ValueEditState& s = ValueEditing();
    if (s.last_value == kLastValueUnset && Port().tracked)
        s.last_value = uint32_t(SpecGetValue(Port().tracked, Port().value_data));
}

} // namespace

ValueEditState& ValueEditing() {
    static ValueEditState s;
    return s;
}

void ResetValueEditing() {
    ValueEditing() = ValueEditState{};
}

int32_t SpecNextValue(int mode, SpecEntry* entry, int32_t current, int32_t amount) {
    ValueParts v = parts_of(entry);
    if (v.mask) {
        if (mode == 0) return amount;
        return amount == 0 ? current : (current == 0 ? 1 : 0);
    }
    uint8_t* data = Port().value_data;
    const int32_t minimum = minimum_of(v, data), maximum = maximum_of(v, data);
    int32_t step = 1;
    if (v.handler && v.handler->handler && mode != 0)
        step = v.handler->handler(kValueStep, minimum, maximum, v.handler, data);
    const int64_t candidate = mode == 0 ? int64_t(amount) : int64_t(current) + int64_t(step) * amount;
    const bool wraps = int64_t(maximum) - minimum < 2;
    if (candidate > maximum) return wraps ? minimum : maximum;
    if (candidate < minimum) return wraps ? maximum : minimum;
    return int32_t(candidate);
}

int32_t SpecGetValueClamped(SpecEntry* entry, const uint8_t* data) {
    ValueEditState& s = ValueEditing();
    const int32_t value = SpecGetValue(entry, data);
    ValueParts v = parts_of(entry);
    if (v.mask) return value;
    const int32_t minimum = minimum_of(v, const_cast<uint8_t*>(data)),
                  maximum = maximum_of(v, const_cast<uint8_t*>(data));
    s.range_span = maximum - minimum;
    return std::clamp(value, minimum, std::max(minimum, maximum));
}

int SpecValueRangeCheck(int32_t value) {
    ValueEditState& s = ValueEditing();
    ValueParts v = parts_of(Port().tracked);
    s.range_minimum = minimum_of(v, Port().value_data);
    s.range_maximum = maximum_of(v, Port().value_data);
    if (value > s.range_maximum) return 2;
    if (value < s.range_minimum) return 1;
    return 0;
}

int32_t SpecConfirmPress(int32_t new_value, int32_t old_value) {
    ValueEditState& s = ValueEditing();
    SpecEntry* e = Port().tracked;
    if (s.event_reason != 1 || !e) return new_value;
    const bool button = e->leaf_kind() == kSpecButton;
    const bool held_switch = e->leaf_kind() == kSpecBitSwitch && (e->switch_style & 0x40);
    if (!button && !held_switch) return new_value;
    int32_t x = 0, y = 0;
    bool inside = true;
    while (read_mouse(&x, &y) & 1) {
        inside = MouseInTrackedObject(x, y);
        RunUpdateCycle();
    }
    inside = MouseInTrackedObject(x, y);
    return inside ? new_value : old_value;
}

void SpecNotifyValueChange(int32_t new_value, int32_t old_value, int32_t token) {
    ValueEditState& s = ValueEditing();
    SpecEntry* e = Port().tracked;
    if (!e) return;
    ++s.changes;
    if (e->kind & 0x2000) SpecSetValue(e, Port().value_data, new_value);
    ValueParts v = parts_of(e);
    if (v.handler && v.handler->handler) {
        v.handler->handler(kValueChanged, new_value, old_value, v.handler, Port().value_data);
        return;
    }
    if (s.change_routine) s.change_routine(new_value, old_value, token);
}

bool MouseInTrackedObject(int32_t x, int32_t y) {
    const PortState& p = Port();
    return x >= p.object_x && x < p.object_x + p.cell_width && y >= p.object_y &&
           y < p.object_y + p.cell_height;
}

void SpecRedrawTrackedObject() {
    PortState& p = Port();
    if (!p.tracked || !PortLayer().window_current) return;
    const PortState saved = p;
    p.drawing = 1;
    app::EraseBox(p.object_x, p.object_y, p.cell_width, p.cell_height);
    SpecDrawObject(p.tracked, p.object_x, p.object_y, p.value_data);
    Port() = saved;
}

void SpecShowSwitchState(bool notify, uint8_t style, int32_t new_value, int32_t old_value, int32_t token) {
    if (!(style & 0x40)) SpecRedrawTrackedObject();
    if (notify) SpecNotifyValueChange(new_value, old_value, token);
}

int32_t SpecSetTrackedValueDirect(int mode, int32_t amount) {
    return SpecSetTrackedValue(mode | 0x100, amount);
}

int32_t SpecSetTrackedValue(int mode, int32_t amount) {
    ValueEditState& s = ValueEditing();
    PortState& p = Port();
    SpecEntry* e = p.tracked;
    if (!e) return 0;
    s.last_value = kLastValueUnset;
    ValueParts v = parts_of(e);
    const bool direct = mode & 0x100;
    mode &= 0xFF;
    if (v.handler && v.handler->handler && !direct) {
        s.last_step = 1;
        const int32_t r = v.handler->handler(kValueChangeBy, mode, amount, v.handler, p.value_data);
        set_last_from_current();
        return r;
    }
    if (!direct) s.last_step = 1;
    if (edit_hook(3) != 0) return 0;
    const int32_t old_value = SpecGetValue(e, p.value_data);
    int32_t new_value = SpecNextValue(mode, e, old_value, amount);
    if (mode == 2) new_value = SpecConfirmPress(new_value, old_value);
    s.last_value = uint32_t(new_value);
    if (new_value == old_value && s.force == 0) return 0;
    if (s.force == 255) s.force = 0;
    if (s.focus_shown) SpecDrawFocusFrame();
    const int32_t token = 0;
    SpecSetValue(e, p.value_data, new_value);
    if (v.mask && (v.mask->switch_style & 0x3F)) {
        // Style bit 7 sends the notice from the switch drawing, after the switch shows its state.
        const bool notify_in_switch = v.mask->switch_style & 0x80;
        SpecShowSwitchState(notify_in_switch, v.mask->switch_style, new_value, old_value, token);
        if (!notify_in_switch) SpecNotifyValueChange(new_value, old_value, token);
    } else {
        SpecNotifyValueChange(new_value, old_value, token);
    }
    if (hold_applies()) {
        if (s.redraw_hold < 0) s.redraw_hold = 0;
    } else {
        SpecRedrawTrackedObject();
    }
    edit_hook(4);
    return 1;
}

int32_t SpecTrackObjectAt(int mode, int32_t amount, SpecEntry* entry, uint8_t* data, int32_t x, int32_t y,
                          int32_t width, int32_t height, ChangeRoutine change) {
    PortState& p = Port();
    p.tracked = entry;
    p.value_data = data;
    p.object_x = int16_t(x), p.object_y = int16_t(y);
    p.cell_width = int16_t(width), p.cell_height = int16_t(height);
    if (change) ValueEditing().change_routine = change;
    return SpecSetTrackedValue(mode, amount);
}

int32_t MulDivClamp(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return a >= 0 ? INT32_MAX : INT32_MIN;
    const float r = float(a) * float(b) / float(c);
    if (r >= 2147483648.0f) return INT32_MAX;
    if (r < -2147483648.0f) return INT32_MIN;
    return int32_t(std::trunc(r));
}

int32_t FaderDragDelta(int32_t distance, int32_t span, int32_t length, bool one_per_pixel) {
    return one_per_pixel ? distance : MulDivClamp(distance, span, std::max(length, 1));
}

// --- Mouse ------------------------------------------------------------------------------------

bool SpecClickStartsScrub(SpecEntry* entry) {
    ValueEditState& s = ValueEditing();
    ValueParts v = parts_of(entry);
    if (v.mask) return false;
    uint8_t* data = Port().value_data;
    const int32_t span = maximum_of(v, data) - minimum_of(v, data);
    if (v.handler && v.handler->handler)
        return v.handler->handler(kValueScrub, span, 0, v.handler, data) != 0;
    s.range_span = span;
    if (alt_down()) return v.value && v.value->is_value();
    if (s.drag_values) return false;
    return v.value && v.value->is_value() && span >= 2;
}

int32_t SpecScrollThumbY() {
    const PortState& p = Port();
    SpecEntry* e = p.tracked;
    const int32_t range = std::max(e ? e->maximum - e->minimum : 0, 0);
    const int32_t thumb = e ? e->bar_length : 0;
    if (range < 8) return p.object_y + kArrow;
    const int32_t position = SpecGetValue(e, p.value_data) - e->minimum;
    return p.object_y + kArrow + int32_t(int64_t(p.cell_height - thumb - 2 * kArrow) * position / range);
}

int32_t SpecScrollThumbX() {
    const PortState& p = Port();
    SpecEntry* e = p.tracked;
    const int32_t range = std::max(e ? e->maximum - e->minimum : 0, 0);
    const int32_t thumb = e ? e->bar_length : 0;
    if (range == 0) return INT32_MAX / 2;
    const int32_t position = SpecGetValue(e, p.value_data) - e->minimum;
    return p.object_x + kArrow + int32_t(int64_t(p.cell_width - thumb - 2 * kArrow) * position / range);
}

void SpecScrollBarStep(int part) {
    const PortState& p = Port();
    // Without an area the bar's own cell is its page.
    int32_t vertical = p.cell_height, horizontal = std::max<int32_t>(p.cell_width, 16);
    int32_t amount = 0;
    switch (part) {
    case 0:
        amount = -vertical;
        break;
    case 1:
        amount = vertical;
        break;
    case 2:
        amount = -horizontal;
        break;
    case 3:
        amount = horizontal;
        break;
    case 4:
        amount = -8;
        break;
    case 5:
        amount = 8;
        break;
    default:
        return;
    }
    ValueEditState& s = ValueEditing();
    s.scroll_highlight = uint16_t(2 + (part & 1));
    SpecRedrawTrackedObject();
    SpecSetTrackedValue(1, amount);
    s.scroll_highlight = 0;
    SpecRedrawTrackedObject();
}

void SpecTrackMouseOnValue() {
    ValueEditState& s = ValueEditing();
    PortState& p = Port();
    SpecEntry* e = p.tracked;
    if (!e) return;
    ValueParts v = parts_of(e);
    SpecEntry* value = v.value ? v.value : e;
    uint16_t style = value->track_flags;
    int32_t length = value->track_length, x_offset = value->track_x, y_offset = value->track_y;
    int32_t bar = value->bar_length;
    if (v.handler && v.handler->handler) {
        length = bar = p.cell_height;
        x_offset = y_offset = 0;
        style = v.handler->handler(147, 0, 0, v.handler, p.value_data) ? 0x140 : 0x40;
    }
    const int32_t minimum = minimum_of(v, p.value_data), maximum = maximum_of(v, p.value_data);
    const int32_t span = maximum - minimum;
    if ((style & 0x1C0) == 0 && !(style & 0x20)) {
        int32_t current = SpecGetValue(e, p.value_data);
        int32_t next = current == minimum ? maximum : minimum;
        next = SpecConfirmPress(next, current);
        SpecSetTrackedValue(0, next);
        SpecRedrawTrackedObject();
        return;
    }
    if (span == 0) return;
    if (value->leaf_kind() == kSpecVSlider || value->leaf_kind() == kSpecHSlider)
        length = std::max(length - 32, 32);
    else
        length = std::max(length, 1);
    const bool vertical = style & 0x40, horizontal = style & 0x80;
    s.tracking_flags = 3;
    int32_t mx = 0, my = 0;
    uint8_t buttons = read_mouse(&mx, &my);
    bool restart = true;
    while (restart && (buttons & 1 || buttons & 2)) {
        restart = false;
        int32_t current = SpecGetValueClamped(e, p.value_data);
        int32_t ref_x = mx, ref_y = my;
        if ((style & 0x20) && !alt_down() && buttons == 1) {
            current = minimum;
            ref_x = p.object_x + x_offset;
            ref_y = (style & 0x100) ? p.object_y + y_offset : p.object_y + y_offset + bar;
        }
        int32_t last_x = INT32_MIN, last_y = INT32_MIN;
        bool first = true;
        while (buttons & 3) {
            if (!first && mx == last_x && my == last_y) {
                RunUpdateCycle();
                buttons = read_mouse(&mx, &my);
                continue;
            }
            first = false;
            last_x = mx, last_y = my;
            int32_t d = (vertical ? ref_y - my : 0) + (horizontal ? mx - ref_x : 0);
            int32_t delta = FaderDragDelta(d, span, length, alt_down());
            if (!alt_down() && s.fine_mode && span > length) {
                // The held cursor's fine offsets add a quarter-resolution step on top of the coarse one.
                const int32_t l4 = std::min(4 * length, span);
                delta = MulDivClamp(d - s.fine_x * horizontal + s.fine_y * vertical, span, length) +
                        MulDivClamp(horizontal ? s.fine_x : 0, span, l4) -
                        MulDivClamp(vertical ? s.fine_y : 0, span, l4);
            }
            if (style & 0x100) delta = -delta;
            const int64_t wanted = int64_t(current) + delta;
            const int32_t next = int32_t(std::clamp<int64_t>(wanted, INT32_MIN, INT32_MAX));
            SpecSetTrackedValue(0, next);
            RunUpdateCycle();
            // A routine that adjusted the value starts the drag again from here.
            if (s.last_value != kLastValueUnset && int32_t(s.last_value) != SpecGetValue(e, p.value_data)) {
                restart = true;
                break;
            }
            buttons = read_mouse(&mx, &my);
        }
    }
    s.tracking_flags = 0;
    SpecRedrawTrackedObject();
}

namespace {

// The scrub's passes, `by` moving the value; `always` runs them without the preference (a step
// click dragged on), from the reference height `from` with the pointer already at `now` when they
// are given.
void scrub_passes(const std::function<void(int32_t)>& by, bool always, const int32_t* from = nullptr,
                  const int32_t* now = nullptr) {
    ValueEditState& s = ValueEditing();
    SpecEntry* e = Port().tracked;
    // The pointer stays put while the value changes: hidden and parked at the click.
    const gui::Point park = gui::GetCursorPos();
    gui::ShowCursor(false);
    s.tracking_flags = 1;
    int32_t x = 0, y = now ? *now : 0;
    uint8_t buttons = now ? 1 : read_mouse(&x, &y);
    const int32_t divisor = (app::MainLoop().modifierState & app::kModCtrl) ? 8 : 2;
    const int32_t start = from ? *from : y;
    int32_t reference = start - (start % divisor + divisor) % divisor;
    for (int pass = 0; (buttons & 1) && (always || s.scrub); ++pass) {
        const int32_t step = (reference - y) / divisor;
        if (step != 0) {
            by(step);
            reference -= step * divisor;
        }
        if (e && e->is_value() && s.click_count == 2 && alt_down())
            SpecSetTrackedValue(0, -SpecValueDisplayOffset(e));
        if (pass % 2 == 1) RunUpdateCycle();
        gui::SetCursorPos(park.x, gui::GetCursorPos().y);
        buttons = read_mouse(&x, &y);
    }
    s.tracking_flags = 0;
    gui::ShowCursor(true);
}

void by_tracked(int32_t step) {
    SpecSetTrackedValue(2, step);
}

constexpr int32_t kDragStart = 2; // pixels up or down that turn a held step click into a scrub

} // namespace

bool StepClickDragsOn(const std::function<void()>& back, const std::function<void(int32_t)>& by) {
    ValueEditState& s = ValueEditing();
    int32_t x = 0, y = 0;
    uint8_t buttons = read_mouse(&x, &y);
    // The mouse's own first reading is the reference: callers place the click in their own
    // coordinates.
    const int32_t press = y;
    const uint32_t since = MouseTimes().click_time;
    while (buttons & 1) {
        if (std::abs(y - press) >= kDragStart) {
            back();
            scrub_passes(by, true, &press, &y);
            return true;
        }
        if (s.repeat_follows && platform::TicksElapsed(since, platform::TickCount(), uint32_t(kHoldMs)))
            return false;
        RunUpdateCycle();
        platform::SleepMilliseconds(1);
        buttons = read_mouse(&x, &y);
    }
    return false;
}

void SpecScrubValue() {
    SpecEntry* e = Port().tracked;
    if (e && e->is_value()) scrub_passes(by_tracked, false);
}

int32_t ClickStepFactor() {
    ValueEditState& s = ValueEditing();
    const uint32_t keys = app::Mouse().lastMouseKeys;
    const bool left = keys & 1, right = keys & 2;
    if (left && right) return 10 * s.click_direction;
    return right ? -1 : 1;
}

void RunUpdatesFor(int32_t ms) {
    if (ms < 1) {
        RunUpdateCycle();
        return;
    }
    int32_t x = 0, y = 0;
    const uint8_t buttons = read_mouse(&x, &y);
    const uint32_t click = MouseTimes().click_time;
    while (!platform::TicksElapsed(click, platform::TickCount(), uint32_t(ms))) {
        RunUpdateCycle();
        if (read_mouse(&x, &y) != buttons) break;
        platform::SleepMilliseconds(1);
    }
}

int16_t SpecValueByteLength(const SpecEntry* e) {
    if (!e) return 0;
    const int p = e->bit_position, c = e->bit_count_minus_one;
    if (p == 0) return 1;
    const int k = (p >> 5) & 7;
    if (k) {
        // Seven-bit data: k bits short of eight per byte.
        const int packed = std::min(std::max(p - 1 - (c >> 5), 0), k);
        return int16_t(((c & 31) + (p & 15) + 7 - k - packed) / (8 - k));
    }
    const int n = (p + c + 7) / 8;
    return int16_t(n == 3 ? 4 : n);
}

namespace {
struct BoundsWalk {
    int32_t left = 34425, top = 0, right = 0, bottom = 0;
};
BoundsWalk& bounds_walk() {
    static BoundsWalk b;
    return b;
}
void bounds_leaf(SpecEntry* e, int32_t x, int32_t y, uint8_t*) {
    BoundsWalk& b = bounds_walk();
    int32_t w = Port().cell_width, h = Port().cell_height;
    const uint8_t kind = e->leaf_kind();
    if ((kind == kSpecMenuTitle || kind == kSpecMenuItem) && e->op2.tag() != SpecOperand::Tag::Number) {
        const char* title = e->op2.text();
        std::string text = title ? title : "";
        text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
        w = std::max<int32_t>(w, app::TextWidth(text.substr(0, 126)) + 12);
    }
    if (b.left == 34425) {
        b = BoundsWalk{x, y, x + w, y + h};
        return;
    }
    b.left = std::min(b.left, x), b.top = std::min(b.top, y);
    b.right = std::max(b.right, x + w), b.bottom = std::max(b.bottom, y + h);
}
} // namespace

void SpecObjectBounds(int32_t* x, int32_t* y, int32_t* width, int32_t* height, SpecEntry* spec) {
    const PortState saved = Port();
    bounds_walk() = BoundsWalk{};
    if (spec && spec->is_group() && !spec->is_value() && spec->width)
        bounds_walk() = BoundsWalk{spec->x, spec->y, spec->x + spec->width, spec->y + spec->height};
    Port().drawing = 0;
    Walk().no_culling++;
    SpecWalk(0, spec, SpecInterpretGroup, bounds_leaf, Walk().root_data);
    Walk().no_culling--;
    Port() = saved;
    const BoundsWalk& b = bounds_walk();
    if (b.left == 34425) {
        *x = *y = *width = *height = 0;
        return;
    }
    *x = b.left, *y = b.top, *width = b.right - b.left, *height = b.bottom - b.top;
}

int16_t SnapToObjectGrid(int16_t coordinate) {
    const int32_t g = ValueEditing().object_grid;
    if (g < 2) return coordinate;
    return int16_t(((g / 2 + coordinate) / g) * g + 1);
}

void SetObjectGrid(int32_t value) {
    ValueEditing().object_grid = value == 1 ? 6 : value < 2 ? 1 : value;
}

int32_t SpecClickValue() {
    ValueEditState& s = ValueEditing();
    PortState& p = Port();
    if (s.click_count > 2) s.click_count = 2;
    SpecCancelFocusBlink();
    if (s.disabled) return 0;
    SpecEntry* e = p.tracked;
    if (!e) return 0;
    ++s.click_nesting;
    s.event_reason = 1;
    ValueParts v = parts_of(e);
    const uint8_t kind = e->leaf_kind();
    auto finish = [&](bool handler_done) {
        if (handler_done && v.handler && v.handler->handler)
            v.handler->handler(145, 0, 0, v.handler, p.value_data);
        edit_hook(2);
        --s.click_nesting;
        return 0;
    };
    if (edit_hook(1) != 0) return finish(false);
    if (v.handler && v.handler->handler) {
        if (v.handler->handler(144, 0, 0, v.handler, p.value_data) && !hold_applies()) {
            if (v.handler->handler(143, 0, 0, v.handler, p.value_data)) return finish(true);
        } else if (v.handler->handler(kValueClick, 0, 0, v.handler, p.value_data)) {
            return finish(true);
        }
    }
    const bool left = app::Mouse().lastMouseKeys & 0x1, right = app::Mouse().lastMouseKeys & 0x2;
    if (!e->is_group() && kind >= 8 && kind <= 15) {
        // Menu-like and action items: a menu item is chosen, a button acts once it is released on
        // itself, the others act at once.
        if (kind == kSpecMenuItem) {
            if (e->item_param & kItemDisabled) return finish(false);
            s.chosen_item = e;
            edit_hook(2);
            --s.click_nesting;
            return 1;
        }
        SpecRoutine routine = e->op1.tag() == SpecOperand::Tag::Routine ? e->op1.routine() : nullptr;
        if (kind == kSpecButton) {
            if (SpecConfirmPress(1, 0) == 1 && routine) routine(e, p.object_x, p.object_y, p.value_data);
            SpecRedrawTrackedObject();
        } else if (kind != kSpecMenuTitle && routine) {
            routine(e, p.object_x, p.object_y, p.value_data);
        }
        return finish(true);
    }
    if (kind == kSpecPopup && (e->popup_flags & kPopupColumns)) {
        HitTestColumnRow(e, Hits().mouse_x);
        return finish(false);
    }
    // A double click types the value instead of stepping it.
    if (s.click_count == 2 && !alt_down() && SpecTypeValueKey()) return finish(true);
    if (kind == kSpecVSlider || kind == kSpecHSlider) {
        const int32_t mouse = kind == kSpecVSlider ? Hits().mouse_y : Hits().mouse_x;
        const int32_t start = kind == kSpecVSlider ? p.object_y : p.object_x;
        const int32_t size = kind == kSpecVSlider ? p.cell_height : p.cell_width;
        const int32_t thumb = kind == kSpecVSlider ? SpecScrollThumbY() : SpecScrollThumbX();
        const int base = kind == kSpecVSlider ? 0 : 2;
        int part = -1;
        if (mouse < start + kArrow)
            part = 4;
        else if (mouse >= start + size - kArrow)
            part = 5;
        else if (mouse < thumb)
            part = base;
        else if (mouse >= thumb + e->bar_length)
            part = base + 1;
        if (part >= 0) {
            SpecScrollBarStep(part);
            return finish(false);
        }
        SpecTrackMouseOnValue();
        return finish(true);
    }
    if (HasValuePopup(e) && left && !right && !alt_down()) {
        if (!(v.handler && v.handler->handler && v.handler->handler(142, 0, 0, v.handler, p.value_data)))
            SpecOpenValuePopup();
        return finish(true);
    }
    if (SpecClickStartsScrub(e) && s.scrub) {
        SpecScrubValue();
        return finish(true);
    }
    if (s.drag_values) {
        SpecTrackMouseOnValue();
        return finish(true);
    }
    int32_t amount;
    if (left && right)
        amount = 10 * s.click_direction;
    else if (right)
        amount = -1, s.click_direction = -1;
    else
        amount = 1, s.click_direction = 1;
    const int32_t before = SpecGetValueClamped(e, p.value_data);
    SpecSetTrackedValue(2, amount);
    SpecGetValueClamped(e, p.value_data);
    if (left && !right && SpecClickStartsScrub(e))
        StepClickDragsOn([before] { SpecSetTrackedValue(0, before); }, by_tracked);
    return finish(true);
}

int32_t SpecRunValueClick(SpecEntry* list, int32_t x, int32_t y, uint8_t* data, int32_t (*click)()) {
    static bool running = false;
    if (running || !list) return 0;
    running = true;
    // A scratch root places the editor's objects at (x, y) in the current cell, over their record.
    SpecEntry scratch;
    scratch.kind = uint16_t(kSpecSingle | kSpecAbsolutePos);
    scratch.op1 = SpecOperand::Of(list);
    scratch.x = int16_t(x), scratch.y = int16_t(y);
    scratch.width = Port().cell_width, scratch.height = Port().cell_height;
    const PortState saved = Port();
    uint8_t* const saved_data = Walk().root_data;
    Port().root = &scratch;
    Walk().root_data = data;
    int32_t result = 0;
    if (SpecHitTestAtMouse()) {
        (click ? click : SpecClickValue)();
        result = 1;
    }
    Walk().root_data = saved_data;
    Port() = saved;
    PortApplyClip();
    running = false;
    return result;
}

int32_t SpecHandleMouseDown() {
    ValueEditState& s = ValueEditing();
    MouseTimes().click_time = platform::TickCount();
    Hits().mouse_x = app::Mouse().lastMousePoint.x;
    Hits().mouse_y = app::Mouse().lastMousePoint.y;
    s.click_count = app::Mouse().clickKind > 0 ? app::Mouse().clickKind : 1;
    // A click anywhere closes an open entry field first, and what was typed is taken.
    SpecEndTextEntry();
    // The middle button is the hand: it moves the content and touches no object. Shift stays
    // free for the selection clicks of lists and rulers.
    if (app::MainLoop().mouseButtons & app::kMouseMiddle) {
        SpecHandScroll(false, s.hand_source ? *s.hand_source : MouseHandScrollSource());
        return 1;
    }
    if (!SpecHitTestAtMouse()) return 0;
    s.last_tracked = Port().tracked;
    s.repeat_follows = true;
    SpecClickValue();
    // Held: the click repeats from 250 ms on while the object stays under the mouse; moved up or
    // down, the held click scrubs on from there.
    int32_t x = 0, y = 0;
    uint32_t next = MouseTimes().click_time + kHoldMs;
    const int32_t press = Hits().mouse_y;
    while (ValueEditing().range_span >= 4 && (read_mouse(&x, &y) & 3) && MouseInTrackedObject(x, y)) {
        if ((app::Mouse().lastMouseKeys & 3) == 1 && std::abs(y - press) >= kDragStart && Port().tracked &&
            SpecClickStartsScrub(Port().tracked)) {
            scrub_passes(by_tracked, true, &press, &y);
            break;
        }
        RunUpdateCycle();
        if (int32_t(platform::TickCount() - next) >= 0) {
            SpecClickValue();
            next = platform::TickCount() + 50;
        }
        platform::SleepMilliseconds(1);
    }
    s.repeat_follows = false;
    return 1;
}

// --- Focus frame and drag bounds ---

void SpecDrawFocusFrame() {
    ValueEditState& s = ValueEditing();
    if (!s.focus_shown) {
        const PortState& p = Port();
        s.focus_x = p.object_x, s.focus_y = p.object_y, s.focus_width = p.cell_width,
        s.focus_height = p.cell_height;
        s.focus_stored_style = s.focus_style;
    }
    if (s.focus_stored_style)
        app::InvertBox(s.focus_x, s.focus_y, s.focus_width, s.focus_height);
    else
        app::FrameBoxXor(s.focus_x - 1, s.focus_y - 1, s.focus_width + 2, s.focus_height + 2);
    s.focus_shown = !s.focus_shown;
}

void SpecFocusFrame(int mode) {
    ValueEditState& s = ValueEditing();
    SpecEntry* e = Port().tracked;
    if (!e || !e->is_value()) return;
    if (mode == 2) {
        s.focus_shown = false;
        return;
    }
    if (mode == 0 && s.focus_preference && !s.focus_shown) SpecDrawFocusFrame();
}

void SpecCancelFocusBlink() {
    ValueEditState& s = ValueEditing();
    if (s.focus_shown) SpecDrawFocusFrame();
    MessageQueue().blink_time = platform::TickCount();
}

void MouseSetDragBounds(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mouse_x,
                        int32_t mouse_y) {
    ValueEditState& s = ValueEditing();
    s.drag_x = std::max(x, 0), s.drag_y = std::max(y, 0);
    s.drag_width = width, s.drag_height = height;
    s.drag_mouse_x = mouse_x, s.drag_mouse_y = mouse_y;
}

int32_t DragOvershoot(int32_t position, int32_t start, int32_t size) {
    if (position < start) return start - position > size ? 0 : position - start;
    if (position >= start + size) return position - (start + size) > size ? 0 : position - (start + size) + 1;
    return 0;
}

void MouseDragAutoScroll(int32_t* mouse_x, int32_t* mouse_y, int32_t* dx, int32_t* dy) {
    ValueEditState& s = ValueEditing();
    *dx = s.drag_width ? DragOvershoot(*mouse_x, s.drag_x, s.drag_width) : 0;
    *dy = s.drag_height ? DragOvershoot(*mouse_y, s.drag_y, s.drag_height) : 0;
    *mouse_x -= *dx, *mouse_y -= *dy;
    s.drag_mouse_x -= *dx, s.drag_mouse_y -= *dy;
}

// --- Keys -------------------------------------------------------------------------------------

int32_t SpecTypedDigits(int32_t digit) {
    ValueEditState& s = ValueEditing();
    int32_t& timer = MessageQueue().typed_digits;
    if (digit == kTypedDigitsReset) {
        timer = kTypedDigitsResetMs;
        s.typed_negative = true;
        s.typed_value = 0;
        return 0;
    }
    if (timer <= 0) {
        s.typed_value = digit;
        s.typed_negative = false;
    } else {
        s.typed_value =
            int32_t(std::clamp<int64_t>(int64_t(s.typed_value) * 10 + digit, INT32_MIN, INT32_MAX));
    }
    timer = kTypedDigitsMs;
    return s.typed_negative ? -s.typed_value : s.typed_value;
}

bool SpecButtonStepValue(int32_t key) {
    ValueEditState& s = ValueEditing();
    const int32_t step = (app::MainLoop().modifierState & 0x1C) ? 10 : 1;
    PortState& p = Port();
    if (!p.tracked && s.last_tracked) p.tracked = s.last_tracked;
    if (!p.tracked || !p.tracked->is_value()) return false;
    SpecSetTrackedValue(1, key == '-' ? -step : step);
    return true;
}

int32_t SpecHandleKey(int32_t key) {
    ValueEditState& s = ValueEditing();
    s.event_reason = 2;
    SpecCancelFocusBlink();
    if (s.key_hook) {
        const int32_t answer = s.key_hook(nullptr, 0);
        if (answer == -1 || answer == 0) return answer;
    }
    if (s.text_entry) return -2;
    if (key == '+' || key == '-') {
        if (app::MainLoop().modifierState & app::kModRightButton) return -2;
        return SpecButtonStepValue(key) ? 0 : -2;
    }
    SpecEntry* e = Port().tracked;
    if (key >= '0' && key <= '9' && e && e->is_value()) {
        const int32_t value = SpecTypedDigits(key - '0') - SpecValueDisplayOffset(e);
        SpecSetTrackedValue(0, value);
        if (SpecValueRangeCheck(value) == 2) MessageQueue().typed_digits = 0;
        return 0;
    }
    return -2;
}

// --- Timing -----------------------------------------------------------------------------------

bool WaitMouseHold() {
    int32_t x = 0, y = 0;
    const uint32_t click = MouseTimes().click_time;
    while (read_mouse(&x, &y) & 1) {
        if (platform::TicksElapsed(click, platform::TickCount(), kHoldMs)) return true;
        platform::SleepMilliseconds(1);
    }
    return false;
}

uint8_t ReadTrackedMouse(int32_t* x, int32_t* y) {
    return read_mouse(x, y);
}

bool TickIntervalPending(uint32_t interval, uint32_t* deadline) {
    const uint32_t now = platform::TickCount();
    if (int32_t(now - *deadline) < 0) return true;
    *deadline = now + interval;
    return false;
}

} // namespace mizar::view
