// Hand scrolling: the content follows the mouse while the hand tool is held down, with a drawn
// hand at the mouse and a cursor that shows the direction.
#include "viewengine/hand_scroll.h"

#include "app/platform/gdi.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/cursor.h"
#include "platform/gui/messages.h"
#include "app/window_record.h"
#include "viewengine/messages.h"
#include "viewengine/editor_windows.h"
#include "viewengine/scroll_areas.h"

#include <algorithm>
#include <cstdlib>

namespace mizar::view {

namespace {

// A flat hand of 28 x 28 pixels: four fingers above a palm, the thumb at the left.
constexpr uint32_t kHandRows[kHandImageSize] = {
    0x00000000, 0x00630000, 0x00F7B000, 0x00F7F800, 0x00F7F800, 0x00F7F800, 0x00F7F800,
    0x00F7F800, 0x00F7F800, 0x0CFFF800, 0x1EFFF800, 0x1FFFF800, 0x0FFFF800, 0x07FFF800,
    0x03FFF800, 0x01FFF800, 0x01FFF000, 0x00FFF000, 0x00FFE000, 0x007FE000, 0x003FC000,
    0x003FC000, 0x003FC000, 0x003FC000, 0x00000000, 0x00000000, 0x00000000, 0x00000000,
};

// Static because hand_bits returns a pointer into it; the contents are the same after every call.
uint8_t g_hand_bits[kHandImageSize * 4];

// Splits each row into four bytes with the highest first, so the leftmost pixels come first
// whatever the machine's byte order: 0x00F7B000 becomes 00 F7 B0 00.
const uint8_t* hand_bits() {
    for (int row = 0; row < kHandImageSize; ++row)
        for (int b = 0; b < 4; ++b)
            g_hand_bits[row * 4 + b] = uint8_t(kHandRows[row] >> (24 - 8 * b));
    return g_hand_bits;
}

// The shape set last, which saves setting it again on every mouse move; 0 means that no hand
// cursor is shown.
int shown_cursor = 0;

// Opposite directions share one system cursor, as those arrows have two heads.
int system_cursor_of(int shape) {
    switch (shape) {
    case kHandCursorHorizontal:
    case kHandCursorRight:
    case kHandCursorLeft:
        return gui::IDC_SIZEWE;
    case kHandCursorVertical:
    case kHandCursorUp:
    case kHandCursorDown:
        return gui::IDC_SIZENS;
    case kHandCursorUpRight:
    case kHandCursorDownLeft:
        return gui::IDC_SIZENESW;
    case kHandCursorDownRight:
    case kHandCursorUpLeft:
        return gui::IDC_SIZENWSE;
    default:
        return gui::IDC_SIZEALL;
    }
}

} // namespace

// Drawn by inverting the destination, so a second call at the same place removes the hand again.
// Callers must therefore pair their calls and leave the pixels beneath unchanged in between.
void SpecDrawHandImage(int32_t x, int32_t y) {
    if (!Port().drawing && !PortLayer().window_current) return;
    app::DrawMonoBits(x, y, kHandImageSize, kHandImageSize, 4, hand_bits(), app::kRopInvertDest);
}

int HandScrollCursor(int32_t dx, int32_t dy, bool can_h, bool can_v) {
    // Without movement the cursor shows which directions can scroll; if both or neither can, it is
    // the one for both.
    if (dx == 0 && dy == 0) {
        if (can_h && !can_v) return kHandCursorHorizontal;
        if (can_v && !can_h) return kHandCursorVertical;
        return kHandCursorBoth;
    }
    // Eight directions by the angle: a move counts as diagonal when neither part is under half
    // of the other.
    const int32_t ax = std::abs(dx), ay = std::abs(dy);
    // A move of (10, 4) is horizontal only, since twice 4 does not exceed 10, while (10, 6) passes
    // both tests and is diagonal. y grows downwards, so a negative dy means up.
    const bool horizontal = ax * 2 > ay, vertical = ay * 2 > ax;
    if (horizontal && vertical) {
        if (dy < 0) return dx > 0 ? kHandCursorUpRight : kHandCursorUpLeft;
        return dx > 0 ? kHandCursorDownRight : kHandCursorDownLeft;
    }
    if (horizontal) return dx > 0 ? kHandCursorRight : kHandCursorLeft;
    return dy < 0 ? kHandCursorUp : kHandCursorDown;
}

void ShowHandScrollCursor(int shape) {
    if (shape == shown_cursor) return;
    shown_cursor = shape;
    gui::SetCursor(gui::LoadSystemCursor(system_cursor_of(shape)));
}

int ShownHandScrollCursor() {
    return shown_cursor;
}

// Scrolls the content by one mouse movement and returns how far it really went. The distance is
// read from the positions before and after the scroll calls, so a content that stops at its end
// reports the shorter move, and the cursor follows that and not the mouse.
HandScrollMove HandScrollStep(uint8_t* c, int32_t dx, int32_t dy, const HandScrollOptions& options) {
    HandScrollMove m;
    if (!c) return m;
    if (!options.inverted) dx = -dx, dy = -dy;
    // A plain drag moves at half the mouse speed; the right button moves the thumb's way instead.
    if (!options.right_button || options.right_full_speed) {
        dx /= 2;
        dy /= 2;
    }
    if (options.right_button) {
        // Scaled so that the mouse moves the content as if it dragged the thumb.
        const int32_t hw = ContentI16(c, content::kWidth) - ContentI16(c, content::kHThumb);
        const int32_t vh = ContentI16(c, content::kHeight) - ContentI16(c, content::kVThumb);
        const int64_t hr = int32_t(ContentU32(c, content::kHRange)), vr = int32_t(ContentU32(c, content::kVRange));
        // With a width of 200 and a thumb of 40 the thumb has 160 pixels to travel; over a range
        // of 800 a movement of 8 becomes 40. The product is taken in 64 bits, and the test for a
        // positive travel keeps the division from meeting zero.
        if (hw > 0 && hr > hw) dx = int32_t(int64_t(dx) * hr / hw);
        if (vh > 0 && vr > vh) dy = int32_t(int64_t(dy) * vr / vh);
    }
    const int32_t hpos = int32_t(ContentU32(c, content::kHPosition)), vpos = int32_t(ContentU32(c, content::kVPosition));
    if (dx && SpecScrollHorzTo(1, dx, c)) m.dx = int32_t(ContentU32(c, content::kHPosition)) - hpos;
    if (dy && SpecScrollVertTo(1, dy, c)) m.dy = int32_t(ContentU32(c, content::kVPosition)) - vpos;
    m.cursor = HandScrollCursor(m.dx, m.dy, ContentU32(c, content::kHRange) > 0, ContentU32(c, content::kVRange) > 0);
    return m;
}

// Runs the whole drag and returns when the source's poll gives false. Whether the right button
// leads is settled by the first poll and holds for the drag, even though later polls report it
// again. Without a current content the root's area content is scrolled.
void SpecHandScroll(bool inverted, const HandScrollSource& source) {
    uint8_t* c = CurrentContent();
    if (!c && Port().root) c = Port().root->area_content;
    if (!c || !source.poll) return;
    HandScrollOptions options;
    options.inverted = inverted;
    int32_t x = 0, y = 0;
    bool right = false;
    if (!source.poll(&x, &y, &right)) return;
    options.right_button = right;
    options.right_full_speed = source.right_full_speed;
    int32_t hand_x = x - 14, hand_y = y - 14;
    SpecDrawHandImage(hand_x, hand_y);
    ShowHandScrollCursor(HandScrollCursor(0, 0, ContentU32(c, content::kHRange) > 0,
                                          ContentU32(c, content::kVRange) > 0));
    int32_t nx = x, ny = y;
    while (source.poll(&nx, &ny, &right)) {
        // A resting mouse still runs the idle call, so updates go on while the button is held.
        if (nx == x && ny == y) {
            if (source.idle) source.idle();
            continue;
        }
        // The old hand must go before the content moves: inverting it afterwards would hit shifted
        // pixels and leave marks of it behind.
        SpecDrawHandImage(hand_x, hand_y);
        const HandScrollMove m = HandScrollStep(c, nx - x, ny - y, options);
        ShowHandScrollCursor(m.cursor);
        x = nx, y = ny;
        hand_x = x - 14, hand_y = y - 14;
        SpecDrawHandImage(hand_x, hand_y);
        if (source.idle) source.idle();
    }
    SpecDrawHandImage(hand_x, hand_y);
    // Forgetting the shape makes the next drag set its cursor even if it begins with the same one,
    // since the arrow set here bypasses ShowHandScrollCursor.
    shown_cursor = 0;
    gui::SetCursor(gui::LoadSystemCursor(gui::IDC_ARROW));
}

namespace {
// The mouse over the current content's window, in its client coordinates.
bool poll_mouse(int32_t* x, int32_t* y, bool* right) {
    EditorWindow* w = EditorWindowOfContent(CurrentContent());
    if (!w || !w->record || !w->record->window) return false;
    gui::ProcessPendingEvents();
    const bool left_down = gui::GetAsyncKeyState(gui::VK_LBUTTON) & 0x8000;
    const bool right_down = gui::GetAsyncKeyState(gui::VK_RBUTTON) & 0x8000;
    const bool middle_down = gui::GetAsyncKeyState(gui::VK_MBUTTON) & 0x8000;
    // Releasing the last of the three buttons ends the drag, because the scroll loop stops at the
    // first false.
    if (!left_down && !right_down && !middle_down) return false;
    gui::Point p = gui::GetCursorPos();
    gui::ScreenToClient(w->record->window, &p);
    *x = p.x, *y = p.y;
    if (right) *right = right_down;
    return true;
}
bool poll_mouse_xy(int32_t* x, int32_t* y) {
    return poll_mouse(x, y, nullptr);
}
uint32_t tick_ms() {
    return platform::TickCount();
}
} // namespace

HandScrollSource MouseHandScrollSource() {
    HandScrollSource s;
    s.poll = poll_mouse;
    s.idle = RunUpdateCycle;
    return s;
}

// Uses the same mouse reading without the right button, plus a millisecond clock.
TrackScrollSource MouseTrackScrollSource() {
    TrackScrollSource s;
    s.poll = poll_mouse_xy;
    s.clock_ms = tick_ms;
    s.idle = RunUpdateCycle;
    return s;
}

} // namespace mizar::view
