/*
 * Shows the audio objects of one environment layer as channel strips in an editor window and turns
 * presses there into changes of the song. The content procedure draws in mode 0; at message
 * delivery it invalidates the window when a message concerns the strips, then refreshes the
 * meters. Drawing also installs the click handler, which makes the window's content current and
 * hands the point to the hit test. Drawing, meters and hit test walk the same object numbers and
 * share one layer rule and one width limit, so a change to either must reach all of them or
 * presses land on something else than what is shown.
 */
#include "audio/mixer/windows/environment_strips.h"

#include <algorithm>
#include <unordered_map>

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/engine/audio_idle.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/insert_slots.h"
#include "audio/mixer/solo.h"
#include "audio/mixer/strip_meters.h"
#include "audio/mixer/windows/channel_strip.h"
#include "audio/mixer/windows/config_window.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/model_state.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

namespace mizar::audio::config {

namespace {

namespace env = environment::envobj;
namespace content = view::content;

constexpr int kEnvironmentTemplate = 16;
// The icon width is also the limit that tells the two shapes apart: an object whose stored width
// is 25 or less is drawn, measured and clicked as an icon, a wider one as a strip.
constexpr int kIconWidth = 25, kIconHeight = 17;
constexpr uint32_t kBack = 0xE8E4E0, kIconBack = 0xD8D8F0;
// Messages after which the strips show other values: configuration changes, the mixer's solo,
// environment changes, track and channel changes.
constexpr uint16_t kRedrawCodes[] = {558, kMsgMixerChanged, 520, 523, 524, 72, 73};
// Waiting for a second press on a filled insert field before its menu opens: 1/60 s ticks.
constexpr uint32_t kDoubleClickTicks = 15;
constexpr uint32_t kMeterRefreshMs = 30;

int16_t I16(const uint8_t* p) {
    return int16_t(platform::le16(p));
}

// Gives null unless the slot state is 0, the record and the end of its 32-byte name lie inside the
// song's arena, and the type is audio. The result points into the arena, so callers fetch it again
// by number rather than keep it.
const uint8_t* AudioObject(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    if (!s || environment::EnvObjectSlotState(n) != 0) return nullptr;
    const song::Addr a = song::EnvObjectByNumber(n);
    if (!a || !s->contains(a) || !s->contains(a + env::kName + 32)) return nullptr;
    const uint8_t* o = s->ptr(a);
    return o[env::kType] == environment::kEnvTypeAudio ? o : nullptr;
}

gui::HWND WindowOf(const uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    return w && w->record ? w->record->window : nullptr;
}

// No erase is asked for, because Draw fills the whole background itself.
void Invalidate(const uint8_t* c) {
    if (gui::HWND h = WindowOf(c)) gui::InvalidateRect(h, nullptr, false);
}

int32_t HScroll(const uint8_t* c) {
    return int32_t(view::ContentU32(c, content::kHPosition));
}
int32_t VScroll(const uint8_t* c) {
    return int32_t(view::ContentU32(c, content::kVPosition));
}

// The pending single click of a filled insert field while a second press may still come.
struct PendingInsert {
    // `second` is set by a nested call of StripClickInWindow while the outer call, which set
    // `waiting`, is still counting ticks.
    bool waiting = false, second = false;
    int32_t object = -1;
    int slot = -1;
};
// One pending press serves the whole program: the second press comes in through a fresh call and
// has to find what the first one left.
PendingInsert& Pending() {
    static PendingInsert p;
    return p;
}

// Lives on the stack of StripClickInWindow, so the callbacks below may use it only while
// StripClick runs. The strip's corner is in window coordinates.
struct Tracking {
    uint8_t* content;
    int32_t strip_top;
    int32_t strip_left = 0;
};

// Gives the pointer's height relative to the strip's top, one tick per call. When the button is up
// it returns false and leaves `y` as it was.
bool TrackStep(void* context, int32_t* y) {
    auto* t = static_cast<Tracking*>(context);
    app::DelayTicks(1);
    if (!(app::PollMouseState() & app::kMouseLeft)) return false;
    *y = app::Mouse().lastMousePoint.y - t->strip_top;
    return true;
}

bool TrackPointer(void* context, StripPointer* p) {
    auto* t = static_cast<Tracking*>(context);
    app::DelayTicks(1);
    if (!(app::PollMouseState() & app::kMouseLeft)) return false;
    p->x = app::Mouse().lastMousePoint.x - t->strip_left;
    p->y = app::Mouse().lastMousePoint.y - t->strip_top;
    // A negative result has its top bit set, which means the key is down at this moment.
    p->ctrl = gui::GetAsyncKeyState(gui::VK_CONTROL) < 0;
    p->alt = gui::GetAsyncKeyState(gui::VK_MENU) < 0;
    return true;
}

// Paints at once instead of leaving the invalidated window to a later paint message, so the strip
// follows the drag.
void TrackRedraw(void* context) {
    auto* t = static_cast<Tracking*>(context);
    Invalidate(t->content);
    if (gui::HWND h = WindowOf(t->content)) gui::UpdateWindow(h);
}

// Runs with every draw and stores the same handler again. The lambda captures nothing and finds
// its window through the current record when the click comes.
void AttachClick(uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (!w || !w->record) return;
    w->record->handlers[app::kClick] = [](intptr_t kind, intptr_t, intptr_t) -> int32_t {
        view::EditorWindow* ew = view::EditorWindowOfRecord(app::CurrentWindowRecord());
        if (!ew) return 0;
        view::SetCurrentContent(ew->content());
        const gui::Point at = app::Mouse().lastMousePoint;
        EnvironmentStripsClick(ew->content(), at.x, at.y, int(kind));
        return 0;
    };
}

void DrawIcon(int32_t x, int32_t y, const uint8_t* object) {
    app::SetForeColorRef(0x02000000u | kIconBack);
    app::FillBox(x, y, kIconWidth, kIconHeight);
    app::SetForeColorRef(0x02000000u);
    app::FrameBox(x, y, kIconWidth, kIconHeight);
    app::DrawStringTransparent(x + 2, y + 3, environment::EnvObjectDisplayName(object));
}

void Draw(uint8_t* c) {
    AttachClick(c);
    const int32_t width = view::ContentU16(c, content::kWidth),
                  height = view::ContentU16(c, content::kHeight);
    app::SetForeColorRef(0x02000000u | kBack);
    app::FillBox(0, 0, width, height);
    const int layer = EnvironmentStripsLayer(c);
    // Object places are in content coordinates, so scrolling is subtracted: an object at 300 in a
    // window scrolled by 100 is drawn at 200. EnvironmentStripAt adds the same amounts to go back.
    const int32_t dx = -HScroll(c), dy = -VScroll(c);
    // Object numbers advance by 4. Only state 3 ends the walk; other nonzero states are gaps that
    // AudioObject skips.
    for (int32_t n = 0; environment::EnvObjectSlotState(n) != 3; n += 4) {
        const uint8_t* o = AudioObject(n);
        if (!o || I16(o + env::kLayer) != layer) continue;
        const int32_t x = I16(o + env::kX) + dx, y = I16(o + env::kY) + dy;
        if (I16(o + env::kWidth) <= kIconWidth)
            DrawIcon(x, y, o);
        else
            StripDraw(x, y, o, n);
    }
}

// The meters of the window's strips, once per update cycle while the engine plays and until they
// have fallen after a stop; a changed meter redraws the window.
void RefreshMeters(uint8_t* c) {
    // The time of the last refresh is kept per content, so several windows do not use up each
    // other's interval.
    static std::unordered_map<const uint8_t*, uint32_t> last;
    const uint32_t now = platform::TickCount();
    uint32_t& at = last[c];
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32, which is past the 30 ms limit.
    if (now - at < kMeterRefreshMs) return;
    at = now;
    const bool playing =
        audio::AudioIdleHooksOf().engine_playing && audio::AudioIdleHooksOf().engine_playing();
    const int layer = EnvironmentStripsLayer(c);
    bool changed = false;
    for (int32_t n = 0; environment::EnvObjectSlotState(n) != 3; n += 4) {
        const uint8_t* o = AudioObject(n);
        if (!o || I16(o + env::kLayer) != layer || I16(o + env::kWidth) <= kIconWidth) continue;
        if (!playing && mixer::StripMeterOf(n).Quiet()) continue;
        // `|=` still calls the refresh after an earlier strip has changed; a short-circuiting `||`
        // would leave the later meters standing.
        changed |= StripIdleRefresh(n, playing);
    }
    if (changed) Invalidate(c);
}

// The held and final bits are masked off first, so a code such as 558 matches in each form it is
// posted in.
bool ConcernsStrips(uint16_t code) {
    const uint16_t plain = uint16_t(code & ~(view::kMsgHeld | view::kMsgFinal));
    return std::find(std::begin(kRedrawCodes), std::end(kRedrawCodes), plain) != std::end(kRedrawCodes);
}

} // namespace

// With no layer chosen, the layer of the first audio object is used, or 0 when there is none. The
// answer is not stored, so it can change as objects come and go.
int EnvironmentStripsLayer(const uint8_t* c) {
    const int layer = view::ContentI16(c, content::kLayer);
    if (layer != content::kLayerNotChosen) return layer;
    for (int32_t n = 0; environment::EnvObjectSlotState(n) != 3; n += 4)
        if (const uint8_t* o = AudioObject(n)) return I16(o + env::kLayer);
    return 0;
}

int32_t EnvironmentStripAt(const uint8_t* c, int32_t x, int32_t y) {
    const int layer = EnvironmentStripsLayer(c);
    x += HScroll(c), y += VScroll(c);
    int32_t found = -1;
    // The last one drawn lies on top.
    for (int32_t n = 0; environment::EnvObjectSlotState(n) != 3; n += 4) {
        const uint8_t* o = AudioObject(n);
        if (!o || I16(o + env::kLayer) != layer) continue;
        const int32_t left = I16(o + env::kX), top = I16(o + env::kY);
        // A width below the icon's counts as the icon's: a stored width of 0 is hit over 25 by 17
        // pixels, just as DrawIcon paints it.
        const int32_t w = std::max<int32_t>(I16(o + env::kWidth), kIconWidth);
        const int32_t h = w <= kIconWidth ? kIconHeight : StripComputeLayout(o).height;
        if (x >= left && x < left + w && y >= top && y < top + h) found = n;
    }
    return found;
}

void EnvironmentStripsClick(uint8_t* c, int32_t x, int32_t y, int click_kind) {
    const int32_t n = EnvironmentStripAt(c, x, y);
    const uint8_t* o = n >= 0 ? AudioObject(n) : nullptr;
    if (!o) return;
    if (I16(o + env::kWidth) <= kIconWidth) {
        // A double click on an icon opens it to its strip again.
        if (click_kind >= 2 && StripCollapseToggle(n)) {
            app::MarkCurrentSongChanged();
            Invalidate(c);
        }
        return;
    }
    StripClickInWindow(c, n, I16(o + env::kX) - HScroll(c), I16(o + env::kY) - VScroll(c), x, y, click_kind);
}

// `left` and `top` are the strip's corner in window coordinates. `width` goes into both the layout
// and the click input, so that the hit test here and the handling in StripClick work on the same
// layout.
void StripClickInWindow(uint8_t* c, int32_t n, int32_t left, int32_t top, int32_t x, int32_t y,
                        int click_kind, int width) {
    const uint8_t* o = n >= 0 ? AudioObject(n) : nullptr;
    if (!o) return;
    const StripLayout layout = StripComputeLayout(o, width);
    const StripBox hit = StripHitTest(layout, x - left, y - top);
    const bool double_click = click_kind >= 2;
    PendingInsert& pending = Pending();
    // This is reached while an outer call waits below. A press on the same field is noted, any
    // other is dropped, and neither may start an action of its own.
    if (pending.waiting) {
        // The second press of a double click on the field whose menu waits.
        if (hit.part == StripPart::kInsert && n == pending.object && hit.index == pending.slot)
            pending.second = true;
        return;
    }
    StripClickInput in;
    in.x = x - left, in.y = y - top;
    in.width = width;
    in.double_click = double_click;
    in.ctrl = gui::GetAsyncKeyState(gui::VK_CONTROL) < 0;
    in.alt = gui::GetAsyncKeyState(gui::VK_MENU) < 0;
    gui::HWND window = WindowOf(c);
    // The lower left corner of the part that was hit, turned into screen coordinates as the place
    // for a menu.
    gui::Point corner{left + hit.x, top + hit.y + hit.height};
    if (window) gui::ClientToScreen(window, &corner);
    in.screen_x = corner.x, in.screen_y = corner.y;
    in.owner = window;
    Tracking tracking{c, top, left};
    in.track = TrackStep;
    in.track_pointer = TrackPointer;
    in.track_context = &tracking;
    in.redraw = TrackRedraw;
    if (hit.part == StripPart::kInsert && !double_click && !in.ctrl) {
        const uint8_t* channel = AudioConfigRecordOfObject(o);
        if (channel && !InsertFieldDescribe(channel, hit.index).empty) {
            // A filled field opens its menu only when no second press follows.
            pending = PendingInsert{true, false, n, hit.index};
            // At most 15 ticks, a quarter of a second, and less when the second press comes. The
            // first press then goes on as a double or a single click.
            for (uint32_t t = 0; t < kDoubleClickTicks && !pending.second; ++t)
                app::DelayTicks(1);
            in.double_click = pending.second;
            pending = PendingInsert{};
        }
    }
    // The object goes on by number; the pointer fetched before the wait is not used again.
    const StripClickResult r = StripClick(n, in);
    if (r != StripClickResult::kNothing) app::MarkCurrentSongChanged();
    if (r == StripClickResult::kButtonToggled || r == StripClickResult::kInsert) {
        // 558 is among the redraw codes, so other windows with strips pick the change up at their
        // next delivery.
        view::PostMsg(558);
        // The configuration window shows the same values.
        AudioConfigWindowRefresh();
    }
    Invalidate(c);
}

int32_t EnvironmentStripsContent(uint8_t* c, int32_t, int32_t, int32_t, int32_t mode) {
    if (!c) return 0;
    if (mode == view::kProcDelivery) {
        // The list ends at code 0. Messages of another song are passed over, and the first one
        // that matters is enough, since one invalidation covers the whole window.
        for (const view::InternalMessage* m = view::DeliveredMessages(); m->code; ++m) {
            if (m->song != song::CurrentSong() || !ConcernsStrips(m->code)) continue;
            Invalidate(c);
            break;
        }
        RefreshMeters(c);
        return 0;
    }
    if (mode == 0 && song::CurrentSong()) Draw(c);
    return 0;
}

// The size given to new objects follows the same width and height rule as EnvironmentStripAt;
// changing one without the other would place objects over strips.
void InstallEnvironmentStrips() {
    view::SetTemplateProcedure(kEnvironmentTemplate, EnvironmentStripsContent);
    // New objects of the environment find their places beside the strips as drawn.
    environment::EnvObjects().audio_shown_size = [](const uint8_t* o, int32_t* w, int32_t* h) {
        *w = std::max<int32_t>(I16(o + env::kWidth), kIconWidth);
        *h = *w <= kIconWidth ? kIconHeight : StripComputeLayout(o).height;
    };
}

} // namespace mizar::audio::config
