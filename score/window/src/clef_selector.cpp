/*
 * Shows a strip of ten clefs in a small popup window and returns the one picked with the mouse, or
 * writes a picked clef into the song. RunClefSelector first tracks a button that is still held; if
 * it comes up before the pointer has reached the clefs, a modal wait under mouse capture takes
 * over. Both phases share the state in ClefSelector(), and the window procedure answers the mouse
 * only while its waiting flag is set. Painting borrows the global drawing device and score scale
 * and puts them back. ApplyClefChoice is a separate step that takes the clef number afterwards.
 */
#include "score/window/clef_selector.h"

#include <algorithm>

#include "app/cursors.h"
#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signs.h"
#include "score/settings/score_styles.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/services.h"
#include "viewengine/draw/surface_device.h"

namespace mizar::score {

namespace {
constexpr int32_t kStaffTop = 25, kClefs = 10;
// The staff's line gap: the current staff space, as far as five lines fit the window.
int32_t line_gap() {
    // Clamped so that the staff, four gaps high, stays between 16 and 48 pixels at any font size.
    return std::clamp<int32_t>(ScoreMetrics().staff_space, 4, 12);
}
} // namespace

int ClefAtPointer(int32_t x, int32_t left) {
    // Positions beyond either end give the nearest clef, so the answer is 0 to 9 even for a
    // pointer outside; callers that need a miss test inside_selector first.
    return std::clamp((x - left) / kClefSelectorStep, 0, kClefs - 1);
}

void DrawClefSelector(int32_t x, int32_t y, int current) {
    app::EraseBox(x, y, kClefSelectorWidth, kClefSelectorHeight);
    const int32_t gap = line_gap();
    // The staff in the middle of the window, its lines in the glyphs' colour.
    const int32_t top = y + std::min<int32_t>(kStaffTop, (kClefSelectorHeight - 4 * gap) / 2);
    for (int i = 0; i < 5; ++i)
        app::FillBox(x + 2, top + i * gap, kClefSelectorWidth - 4, 1);
    for (int c = 0; c < kClefs; ++c)
        DrawClefGlyph(x + 4 + c * kClefSelectorStep, top, gap, c);
    if (current >= 0 && current < kClefs)
        app::InvertBox(x + 2 + current * kClefSelectorStep, y + 2, kClefSelectorStep - 2,
                       kClefSelectorHeight - 4);
}

// Writes the clef into a score style's stave when a style is given, otherwise into the song's
// event. Returns 1 when something was written and 0 when the target doesn't exist.
int ApplyClefChoice(const ClefTarget& t, int clef) {
    clef = std::clamp(clef, 0, kClefs - 1);
    if (t.style >= 0) {
        uint8_t* p = ScoreStylePtr(t.style);
        // The stave number becomes a byte offset below, so it must lie within the staves this
        // style really has.
        if (!p || t.stave < 0 || t.stave >= StaveRecordsOf(p)) return 0;
        {
            song::SongChange lock;
            p[sty::kHeader + size_t(t.stave) * stv::kSize + stv::kClef] = uint8_t(clef);
        }
        return 1;
    }
    song::SongArena* s = song::CurrentSong();
    if (!s || !t.event || !s->contains(t.event + 5)) return 0;
    {
        song::SongChange lock;
        uint8_t* e = s->ptr(t.event);
        // The top bit of the byte belongs to something else and is kept: 0x83 with clef 5 becomes
        // 0x85.
        e[4] = uint8_t((e[4] & 0x80) | clef);
    }
    if (auto post = song::SongModel().services.post_message) post(kClefChanged, 0, 0);
    return 1;
}

void ClefSelectorOrigin(int32_t click_x, int32_t click_y, int32_t* x, int32_t* y) {
    *x = click_x - 12;
    *y = click_y + 12;
}

ClefSelectorState& ClefSelector() {
    static ClefSelectorState s;
    return s;
}

namespace {

constexpr const char* kClefSelectorClass = "ScoreClefSelector";
constexpr int kSelectorFontSize = 10;

// What the modal wait of a selector learns from its window.
struct SelectorWait {
    // A release counts only after a press in the selector itself, so the button-up left over from
    // opening it chooses nothing.
    bool pressed = false, done = false;
    int chosen = -1;
};
SelectorWait g_clef_wait;

bool inside_selector(int32_t x, int32_t y) {
    return x >= 0 && x < kClefSelectorWidth && y >= 0 && y < kClefSelectorHeight;
}

void set_hover(int clef) {
    ClefSelectorState& s = ClefSelector();
    // Moves within one clef stop here, without a repaint or a call to the observer.
    if (clef == s.hover) return;
    s.hover = clef;
    if (s.window) gui::InvalidateRect(static_cast<gui::HWND>(s.window), nullptr, false);
    if (s.observer) s.observer(s);
}

void paint_selector(gui::HWND window) {
    // Everything is drawn off screen and copied in one go, so the window never shows a half-drawn
    // strip.
    gui::DrawSurface surface(kClefSelectorWidth, kClefSelectorHeight, 0xFFFFFF);
    view::SurfaceDevice device(surface);
    app::GdiDevice* previous = app::Gdi().device;
    app::SetGdiDevice(&device);
    // At the part box's size, whatever the zoom of the window it opened from, which gets its own
    // scale back.
    const int32_t factor = ScoreZoom().factor;
    const int size = ScoreMetrics().size_index;
    SetScoreZoomFactor(72);
    SetScoreFontSize(kSelectorFontSize);
    app::SetForeColorRef(0);
    DrawClefSelector(0, 0, ClefSelector().hover);
    app::FrameBox(1, 1, kClefSelectorWidth - 2, kClefSelectorHeight - 2);
    SetScoreZoomFactor(factor);
    if (size >= 0) SetScoreFontSize(size);
    app::SetGdiDevice(previous);
    gui::PaintInfo info;
    if (gui::HDC dc = gui::BeginPaint(window, &info)) {
        surface.CopyTo(dc, 0, 0, gui::Rect{0, 0, kClefSelectorWidth, kClefSelectorHeight});
        gui::DeleteDC(dc);
        gui::EndPaint(window, &info);
    }
}

gui::LRESULT selector_proc(gui::HWND w, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    // While the window holds the capture, presses beside it arrive here too, with coordinates
    // outside its box.
    const int32_t x = gui::LowWord(uintptr_t(lparam)), y = gui::HighWord(uintptr_t(lparam));
    switch (message) {
    case gui::WM_PAINT:
        paint_selector(w);
        return 0;
    case gui::WM_MOUSEMOVE:
        // Before the wait begins the highlight is moved by selector_step, so mouse messages are
        // ignored until then.
        if (ClefSelector().waiting && inside_selector(x, y)) set_hover(ClefAtPointer(x, 0));
        return 0;
    case gui::WM_LBUTTONDOWN:
        if (!ClefSelector().waiting) return 0;
        // A press beside the selector closes it; on it, the clef is chosen as the button comes up.
        if (!inside_selector(x, y)) {
            g_clef_wait.done = true;
        } else {
            g_clef_wait.pressed = true;
            set_hover(ClefAtPointer(x, 0));
        }
        return 0;
    case gui::WM_LBUTTONUP:
        if (ClefSelector().waiting && g_clef_wait.pressed) {
            // Letting go beside the clefs after a press on them ends the wait with nothing chosen.
            g_clef_wait.chosen = inside_selector(x, y) ? ClefAtPointer(x, 0) : -1;
            g_clef_wait.done = true;
        }
        return 0;
    case gui::WM_RBUTTONDOWN:
        g_clef_wait.done = true;
        return 0;
    case gui::WM_KEYDOWN:
        if (wparam == gui::WPARAM(gui::VK_ESCAPE)) g_clef_wait.done = true;
        return 0;
    case gui::WM_CAPTURECHANGED:
        // Another window took the mouse (a menu, a window shown over it): the choice is off.
        if (ClefSelector().waiting && gui::GetCapture() != w) g_clef_wait.done = true;
        return 0;
    default:
        return gui::DefWindowProc(w, message, wparam, lparam);
    }
}

struct SelectorTrack {
    app::WindowRecord* record = nullptr;
    bool entered = false;
};

bool selector_step(gui::Point p, void* context) {
    auto* t = static_cast<SelectorTrack*>(context);
    ClefSelectorState& s = ClefSelector();
    gui::Point screen = p;
    // The tracked point is in the opening window's coordinates, the selector's origin in screen
    // coordinates; they must be brought together before they are compared.
    if (t->record && t->record->window) gui::ClientToScreen(t->record->window, &screen);
    if (inside_selector(screen.x - s.left, screen.y - s.top)) {
        // Stays set once the pointer has been over the clefs: the release then decides, even if it
        // falls beside them.
        t->entered = true;
        set_hover(ClefAtPointer(screen.x, s.left));
    }
    return true;
}

bool wait_done(void*) {
    const ClefSelectorState& s = ClefSelector();
    // Also ends when the window has been destroyed from elsewhere; otherwise the modal loop would
    // wait for a click that can't come.
    return g_clef_wait.done || !s.window || !gui::IsWindow(static_cast<gui::HWND>(s.window)) ||
           app::IsEscapeKeyDown() < 0;
}

} // namespace

// Runs the whole choice and returns the clef, or -1 when nothing was chosen, a selector is already
// open or the window can't be made.
int RunClefSelector(void* track_record, int32_t screen_x, int32_t screen_y, int current) {
    ClefSelectorState& s = ClefSelector();
    if (s.window) return -1; // one at a time
    if (!gui::IsWindowClassRegistered(kClefSelectorClass)) {
        gui::WindowClass c;
        c.name = kClefSelectorClass;
        c.proc = selector_proc;
        gui::RegisterWindowClass(c);
    }
    ClefSelectorOrigin(screen_x, screen_y, &s.left, &s.top);
    // Kept on the screen.
    const gui::Rect area = gui::GetWorkArea();
    // The inner max keeps the upper bound from falling below the lower one on a work area smaller
    // than the selector, which std::clamp doesn't allow.
    s.left = std::clamp<int32_t>(s.left, area.left, std::max(area.left, area.right - kClefSelectorWidth));
    s.top = std::clamp<int32_t>(s.top, area.top, std::max(area.top, area.bottom - kClefSelectorHeight));
    s.hover = current >= 0 && current < kClefs ? current : -1;
    s.waiting = false;
    g_clef_wait = SelectorWait{};
    gui::HWND w =
        gui::CreateWindowEx(gui::WS_EX_TOOLWINDOW, kClefSelectorClass, "", gui::WS_POPUP | gui::WS_VISIBLE,
                            s.left, s.top, kClefSelectorWidth, kClefSelectorHeight, nullptr, 0, nullptr);
    if (!w) return -1;
    s.window = w;
    ++s.opened;
    gui::UpdateWindow(w);
    if (s.observer) s.observer(s);
    int chosen = -1;
    bool wait = true;
    auto* record = static_cast<app::WindowRecord*>(track_record);
    if (record && record->window && app::StillDown()) {
        SelectorTrack t;
        t.record = record;
        gui::Point released = app::TrackMouseWhileDown(record, selector_step, &t);
        gui::ClientToScreen(record->window, &released);
        if (inside_selector(released.x - s.left, released.y - s.top)) {
            chosen = ClefAtPointer(released.x, s.left);
            wait = false;
        } else if (t.entered) {
            wait = false; // taken over the clefs and let go beside them: nothing chosen
        }
    }
    if (wait) {
        // The button came up at once: the selector stays until a click on it or beside it.
        s.waiting = true;
        if (s.observer) s.observer(s);
        gui::SetCapture(w);
        gui::RunModalLoop(wait_done, nullptr);
        // Released only if still held here, since another window may have taken the capture to end
        // the wait.
        if (gui::IsWindow(w) && gui::GetCapture() == w) gui::ReleaseCapture();
        chosen = g_clef_wait.chosen;
    }
    s.waiting = false;
    if (gui::IsWindow(w)) gui::DestroyWindow(w);
    // Cleared last of the state, as a window left here would make the next call return -1.
    s.window = nullptr;
    app::DiscardMouseEvents();
    return chosen;
}

} // namespace mizar::score
