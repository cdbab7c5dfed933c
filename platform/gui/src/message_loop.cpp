/*
 * Feeds one message stream from posted messages, a quit request and timers, which callers pull
 * with GetMessage or PeekMessage and pass to DispatchMessage. Posting can come from another
 * thread: it stores the message under the queue's mutex, then wakes the toolkit's event loop so
 * that a waiting GetMessage looks again. A timer puts nothing in the queue; it raises a flag on
 * its record, and the WM_TIMER message is made when it is read. The timer list is used without the
 * lock.
 */
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "window_object.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace mizar::gui {
namespace detail {
namespace {

// The timeout handler keeps a plain pointer to its record, so records live behind unique_ptr and
// stay put when the list grows. Erasing a record destroys its QTimer too, which ends the handler's
// calls.
struct TimerRecord {
    HWND window = nullptr;
    uintptr_t id = 0;
    TimerProc proc = nullptr;
    std::unique_ptr<QTimer> timer;
    bool pending = false;
};

struct QueueState {
    std::mutex mutex; // PostMessage may come from any thread
    std::deque<Msg> posted;
    std::atomic<bool> quit{false};
    int quit_code = 0;
    std::vector<std::unique_ptr<TimerRecord>> timers;
    uintptr_t next_thread_timer = 0x7000;
    std::vector<HWND> held_keys; // windows whose key messages wait in the queue
};

QueueState& queue() {
    static QueueState s;
    return s;
}

// A null filter takes messages for any window, and min and max both 0 mean no range. Otherwise
// both ends of the range are included.
bool matches(const Msg& m, HWND filter, uint32_t min, uint32_t max) {
    if (filter && m.window != filter) return false;
    if ((min || max) && (m.message < min || m.message > max)) return false;
    return true;
}

Msg stamped(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    Msg m;
    m.window = window;
    m.message = message;
    m.wparam = wparam;
    m.lparam = lparam;
    m.time = platform::TickCount();
    m.point = GuiRunning() ? GetCursorPos() : Point{};
    return m;
}

bool is_key_message(uint32_t message) {
    return message >= WM_KEYDOWN && message <= WM_SYSKEYUP;
}

// Takes the oldest message that fits and is not held. A held key message is stepped over, not
// waited for: with a held key for A followed by another message for A, the second comes out first.
bool take_posted(Msg* out, HWND filter, uint32_t min, uint32_t max, bool remove) {
    QueueState& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    const auto held = [&q](const Msg& m) {
        return is_key_message(m.message) &&
               std::find(q.held_keys.begin(), q.held_keys.end(), m.window) != q.held_keys.end();
    };
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!matches(*it, filter, min, max) || held(*it)) continue;
        *out = *it;
        if (remove) q.posted.erase(it);
        return true;
    }
    return false;
}

// A quit request belongs to no window, so a call with a window filter does not see it. The message
// range is not applied to it.
bool take_quit(Msg* out, HWND filter, bool remove) {
    QueueState& q = queue();
    if (filter || !q.quit.load()) return false;
    *out = stamped(nullptr, WM_QUIT, WPARAM(q.quit_code), 0);
    if (remove) q.quit = false;
    return true;
}

// However often a timer has fired since the last read, its flag yields a single WM_TIMER. Among
// several raised flags the earliest record in the list goes first.
bool take_timer(Msg* out, HWND filter, uint32_t min, uint32_t max, bool remove) {
    if ((min || max) && (WM_TIMER < min || WM_TIMER > max)) return false;
    for (auto& t : queue().timers) {
        if (!t->pending || (filter && t->window != filter)) continue;
        *out = stamped(t->window, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc));
        if (remove) t->pending = false;
        return true;
    }
    return false;
}

// Posted messages first, then the quit request, then timers: the original platform's order.
bool take_any(Msg* out, HWND filter, uint32_t min, uint32_t max, bool remove) {
    return take_posted(out, filter, min, max, remove) || take_quit(out, filter, remove) ||
           take_timer(out, filter, min, max, remove);
}

TimerRecord* find_timer(HWND window, uintptr_t id) {
    for (auto& t : queue().timers)
        if (t->window == window && t->id == id) return t.get();
    return nullptr;
}

} // namespace

void PostWithModifiers(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam, uint32_t modifiers) {
    QueueState& q = queue();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        Msg m;
        m.window = window;
        m.message = message;
        m.wparam = wparam;
        m.lparam = lparam;
        m.time = platform::TickCount();
        m.modifiers = modifiers;
        q.posted.push_back(m);
    }
    // Wakes after the lock has ended, so the woken thread can enter the queue at once.
    WakeLoop();
}

void QueueInput(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    PostMessage(window, message, wparam, lparam);
}

void QueueKeyInput(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam, uint32_t modifiers) {
    // Bit 31 marks real key input, so that input with no modifiers (0x80000000) still differs from
    // a plain post (0). Modifiers 5 become 0x80000005, and KeyMessageModifiers gives back 5.
    PostWithModifiers(window, message, wparam, lparam, 0x80000000u | (modifiers & 7));
}

void WakeLoop() {
    // Asks for the dispatcher of the application's thread, not the caller's, since the caller may
    // be on another one.
    if (QCoreApplication* app = QCoreApplication::instance())
        if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(app->thread())) d->wakeUp();
}

void KillTimersOf(HWND window) {
    auto& timers = queue().timers;
    std::erase_if(timers, [window](const std::unique_ptr<TimerRecord>& t) { return t->window == window; });
}

void ForgetPostedOf(HWND window) {
    QueueState& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    std::erase_if(q.posted, [window](const Msg& m) { return m.window == window; });
    // Drops the hold as well, or a later window given the same handle would start with its keys
    // held.
    std::erase(q.held_keys, window);
}

void ResetMessageQueue() {
    QueueState& q = queue();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.posted.clear();
        q.held_keys.clear();
    }
    // next_thread_timer is not rewound, so an id from before the reset is not handed out again
    // soon.
    q.quit = false;
    q.timers.clear();
}

} // namespace detail

using namespace detail;

bool PostMessage(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    detail::PostWithModifiers(window, message, wparam, lparam, 0);
    return true;
}

void RedirectKeyMessages(HWND from, HWND to) {
    QueueState& q = queue();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        for (Msg& m : q.posted)
            if (m.window == from && is_key_message(m.message)) m.window = to;
    }
    WakeLoop();
}

void HoldKeyMessages(HWND window, bool hold) {
    QueueState& q = queue();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        // Erasing first keeps a window in the list at most once, so one release ends the hold
        // however often it was set.
        std::erase(q.held_keys, window);
        if (hold && window) q.held_keys.push_back(window);
    }
    WakeLoop();
}

void PostQuitMessage(int exit_code) {
    QueueState& q = queue();
    // The code is stored before the flag: a reader that sees the flag set also sees this code.
    q.quit_code = exit_code;
    q.quit = true;
    WakeLoop();
}

namespace {
uint32_t& last_message_time() {
    static uint32_t t = 0;
    return t;
}
} // namespace

uint32_t GetMessageTime() {
    return last_message_time();
}

int GetMessage(Msg* out, HWND filter, uint32_t min, uint32_t max) {
    for (;;) {
        ReapDestroyedWidgets();
        if (take_any(out, filter, min, max, true)) {
            last_message_time() = out->time;
            // Posted messages are queued without a cursor position, so it is filled in here, on
            // the way out.
            if (out->point.x == 0 && out->point.y == 0 && GuiRunning()) out->point = GetCursorPos();
            return out->message == WM_QUIT ? 0 : 1;
        }
        if (!GuiRunning()) {
            // Nothing can arrive without the toolkit: answer as if the program were told to quit.
            *out = Msg{};
            out->message = WM_QUIT;
            return 0;
        }
        // Sleeps until the toolkit has an event or WakeLoop is called, then the loop reads all
        // sources again.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
}

bool PeekMessage(Msg* out, HWND filter, uint32_t min, uint32_t max, bool remove) {
    ReapDestroyedWidgets();
    if (GuiRunning()) QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!take_any(out, filter, min, max, remove)) return false;
    if (remove) last_message_time() = out->time;
    return true;
}

// Only tells whether the message is a key press; it changes nothing and posts no character
// message.
bool TranslateMessage(const Msg* msg) {
    return msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN);
}

namespace {
// The modifiers of the key message being dispatched (bit 31 set), 0 outside one.
uint32_t& dispatched_key_modifiers() {
    static uint32_t bits = 0;
    return bits;
}
} // namespace

bool KeyMessageModifiers(uint32_t* bits) {
    const uint32_t m = dispatched_key_modifiers();
    if (!(m & 0x80000000u)) return false;
    if (bits) *bits = m & 7;
    return true;
}

LRESULT DispatchMessage(const Msg* msg) {
    if (!msg) return 0;
    // What the loop dispatches in one pass is one batch: its turns come from the loop.
    const MessageScope scope(false);
    if (msg->message == WM_TIMER && msg->lparam) {
        // A timer with a procedure goes straight to it, and the window gets no message.
        reinterpret_cast<TimerProc>(msg->lparam)(msg->window, WM_TIMER, msg->wparam, msg->time);
        return 0;
    }
    if (!(msg->modifiers & 0x80000000u))
        return SendMessage(msg->window, msg->message, msg->wparam, msg->lparam);
    // A key message: its own modifiers hold while it is handled, also for what it sends on.
    const uint32_t outer = std::exchange(dispatched_key_modifiers(), msg->modifiers);
    const LRESULT answer = SendMessage(msg->window, msg->message, msg->wparam, msg->lparam);
    // Handling a key can dispatch another one in a nested loop, so the outer value is put back
    // rather than cleared.
    dispatched_key_modifiers() = outer;
    return answer;
}

void RunModalLoop(bool (*done)(void*), void* context) {
    while (!done(context)) {
        Msg m;
        if (!GetMessage(&m)) {
            // The quit request was used up by GetMessage here; posting it again lets the loop
            // outside this one end too.
            PostQuitMessage(int(m.wparam));
            return;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

void ProcessPendingEvents() {
    if (GuiRunning()) QCoreApplication::processEvents(QEventLoop::AllEvents);
    ReapDestroyedWidgets();
}

uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t period_ms, TimerProc proc) {
    if (!GuiRunning()) return 0;
    if (window && !Checked(window)) return 0;
    QueueState& q = queue();
    // Without a window the caller's id is ignored and a new one made, the first being 0x7001; only
    // the returned id can kill that timer.
    if (!window) id = ++q.next_thread_timer;
    TimerRecord* t = find_timer(window, id);
    if (!t) {
        auto rec = std::make_unique<TimerRecord>();
        rec->window = window;
        rec->id = id;
        rec->timer = std::make_unique<QTimer>();
        TimerRecord* raw = rec.get();
        QObject::connect(rec->timer.get(), &QTimer::timeout, [raw] { raw->pending = true; });
        q.timers.push_back(std::move(rec));
        t = raw;
    }
    t->proc = proc;
    // Setting an existing timer again reuses its record: the new procedure and period apply, and a
    // timeout not yet read is dropped.
    t->pending = false;
    t->timer->start(int(std::max<uint32_t>(period_ms, 1)));
    return id;
}

bool KillTimer(HWND window, uintptr_t id) {
    auto& timers = queue().timers;
    size_t before = timers.size();
    std::erase_if(timers,
                  [&](const std::unique_ptr<TimerRecord>& t) { return t->window == window && t->id == id; });
    return timers.size() != before;
}

bool TimerExists(HWND window, uintptr_t id) {
    return find_timer(window, id) != nullptr;
}

} // namespace mizar::gui
