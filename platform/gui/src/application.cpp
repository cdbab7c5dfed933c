/*
 * Owns the toolkit's application object and answers questions about the machine around it:
 * screens, keys, pointer, readable descriptors, termination signals and beeps. GuiStartup creates
 * the application and an event filter that records key state and input time, and GuiShutdown takes
 * both down again. What they share sits in one AppState, whose app pointer decides whether the
 * toolkit may be asked; the queries fall back to fixed values without it. Termination signals
 * travel through a pipe into the event loop, so that the callback runs as ordinary code and not in
 * the handler.
 */
#include "platform/gui/application.h"

#include "platform/core/clock.h"
#include "platform/gui/window.h"
#include "pointer_watch.h"
#include "widgets.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>

#include <array>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace mizar::gui {
namespace detail {
void DestroyAllWindows();
void ResetMessageQueue();
void ReleaseCursors();

namespace {

// Watches every key event for the asynchronous key state and the time of the last input.
class InputWatcher : public QObject {
public:
    // Only observes: the base filter returns false, so the event goes on to its target.
    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            int vk = VirtualKeyOf(key->key(), uint32_t(key->modifiers()));
            // Repeats are skipped because a held key may arrive as release and press pairs, which
            // would make it flicker up. The range test guards the array, as some keys have no
            // virtual code.
            if (vk > 0 && vk < 256 && !key->isAutoRepeat())
                keys[size_t(vk)] = event->type() == QEvent::KeyPress;
            last_input = platform::TickCount();
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            last_input = platform::TickCount();
            break;
        default:
            break;
        }
        return QObject::eventFilter(object, event);
    }
    std::array<bool, 256> keys{};
    std::array<int8_t, 256> forced{}; // test overrides: 1 down, -1 up, 0 none
    // Stays 0 until the first key or mouse event is seen.
    uint32_t last_input = 0;
};

// The toolkit keeps references to argc and argv, so both live here for as long as the application
// does.
struct AppState {
    int argc = 0;
    // Points into the strings of args, which must not be changed while the application exists.
    std::vector<char*> argv;
    std::vector<std::string> args;
    QApplication* app = nullptr;
    InputWatcher* watcher = nullptr;
    std::map<int, std::unique_ptr<QSocketNotifier>> watches;
};

AppState& app_state() {
    static AppState s;
    return s;
}

QScreen* screen() {
    return QGuiApplication::primaryScreen();
}

void tell_top_levels(bool active) {
    // The application's activation goes to each top-level window, as the system broadcasts it.
    for (HWND w : TopLevelWindows())
        PostMessage(w, WM_ACTIVATEAPP, active ? 1 : 0, 0);
}

} // namespace
} // namespace detail

using namespace detail;

// Returns true when already started by this function, and false when an application object exists
// that was made elsewhere.
bool GuiStartup(int argc, char** argv) {
    AppState& s = app_state();
    if (s.app) return true;
    s.args.clear();
    for (int i = 0; i < argc; ++i)
        s.args.emplace_back(argv[i]);
    // The toolkit expects at least a program name in argv[0].
    if (s.args.empty()) s.args.emplace_back("mizar-obsidian");
    s.argv.clear();
    // Pointers are taken only after args is complete, since a growing vector would move its
    // strings and leave them dangling.
    for (auto& a : s.args)
        s.argv.push_back(a.data());
    // The closing null is not counted in argc, as with the arguments of main.
    s.argv.push_back(nullptr);
    s.argc = int(s.args.size());
    if (QApplication::instance()) return false; // someone else owns the toolkit
    // The toolkit's own event dispatcher, not GLib's: a pass of the loop with nothing to do costs
    // about half, as it takes no context locks per source. Our dialogs are the toolkit's own, so
    // nothing needs GLib's loop. Children started later do not inherit the choice.
    const bool glib_chosen = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (!glib_chosen) qputenv("QT_NO_GLIB", "1");
    s.app = new QApplication(s.argc, s.argv.data());
    if (!glib_chosen) qunsetenv("QT_NO_GLIB");
    // Closing the last window must not end the toolkit's loop by itself.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName("Mizar Obsidian");
    s.watcher = new InputWatcher;
    // A filter on the application object sees events before the widgets they are meant for.
    s.app->installEventFilter(s.watcher);
    QObject::connect(s.app, &QGuiApplication::applicationStateChanged, s.app,
                     [](Qt::ApplicationState state) { tell_top_levels(state == Qt::ApplicationActive); });
    return true;
}

bool GuiRunning() {
    return app_state().app != nullptr;
}

// The order matters: windows, cursors and notifiers go while the application still exists, and the
// filter is removed before it is deleted. Clearing the pointers lets GuiStartup run again.
void GuiShutdown() {
    AppState& s = app_state();
    if (!s.app) return;
    DestroyAllWindows();
    ReleaseCursors();
    s.watches.clear();
    ResetMessageQueue();
    s.app->removeEventFilter(s.watcher);
    delete s.watcher;
    s.watcher = nullptr;
    delete s.app;
    s.app = nullptr;
}

static Rect to_rect(const QRect& r) {
    // The toolkit's right() is left + width - 1, while Rect holds the edge just past the end: a
    // screen at 0 of width 1920 gives right 1920, not 1919.
    return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

Rect GetWorkArea() {
    QScreen* sc = GuiRunning() ? screen() : nullptr;
    if (!sc) return Rect{0, 0, 1024, 768};
    QRect r = sc->availableGeometry();
    // An empty available area falls back to the whole screen, so callers get a usable size.
    return r.isEmpty() ? to_rect(sc->geometry()) : to_rect(r);
}

Rect GetScreenRect() {
    QScreen* sc = GuiRunning() ? screen() : nullptr;
    return sc ? to_rect(sc->geometry()) : Rect{0, 0, 1024, 768};
}

Rect GetVirtualScreenRect() {
    QScreen* sc = GuiRunning() ? screen() : nullptr;
    return sc ? to_rect(sc->virtualGeometry()) : Rect{0, 0, 1024, 768};
}

int32_t ScrollBarWidth() {
    return GuiRunning() ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
}
int32_t ScrollBarHeight() {
    return ScrollBarWidth();
}

int32_t ColourDepth() {
    QScreen* sc = GuiRunning() ? screen() : nullptr;
    return sc ? sc->depth() : 24;
}

// Sets only the top bit, for down now. A test override comes first, even before the check for a
// running toolkit; modifiers and mouse buttons are then asked for live, and other keys come from
// the watcher's record.
int16_t GetAsyncKeyState(int vk) {
    AppState& s = app_state();
    if (vk <= 0 || vk >= 256) return 0;
    constexpr int16_t kDown = int16_t(0x8000);
    if (s.watcher && s.watcher->forced[size_t(vk)]) return s.watcher->forced[size_t(vk)] > 0 ? kDown : 0;
    if (!s.app) return 0;
    // Asks the window system for the present state; the modifiers of the last event could be
    // stale.
    Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    switch (vk) {
    case VK_SHIFT:
        return (mods & Qt::ShiftModifier) ? kDown : 0;
    case VK_CONTROL:
        return (mods & Qt::ControlModifier) ? kDown : 0;
    case VK_MENU:
        return (mods & Qt::AltModifier) ? kDown : 0;
    case VK_LBUTTON:
    case VK_RBUTTON:
    case VK_MBUTTON: {
        // While embedded windows are watched the server's state counts: their presses never
        // reach the toolkit.
        const int bit = vk == VK_LBUTTON ? 1 : vk == VK_RBUTTON ? 2 : 4;
        // A negative answer means the server's state is not available, and the toolkit's own view
        // is used instead.
        if (const int32_t server = detail::ServerPointerButtons(); server >= 0)
            return (server & bit) ? kDown : 0;
        const Qt::MouseButton button = vk == VK_LBUTTON   ? Qt::LeftButton
                                       : vk == VK_RBUTTON ? Qt::RightButton
                                                          : Qt::MiddleButton;
        return (QGuiApplication::mouseButtons() & button) ? kDown : 0;
    }
    default:
        // Known only from key events this application received, so a key pressed in another
        // program does not show.
        return s.watcher && s.watcher->keys[size_t(vk)] ? kDown : 0;
    }
}

// Bit 0 is Shift, bit 1 Control and bit 2 Alt: Shift with Alt gives 1 | 4 = 5.
uint32_t GetAsyncModifierKeys() {
    AppState& s = app_state();
    const int keys[3] = {VK_SHIFT, VK_CONTROL, VK_MENU};
    const Qt::KeyboardModifier held[3] = {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier};
    Qt::KeyboardModifiers mods;
    bool queried = false;
    uint32_t bits = 0;
    for (int i = 0; i < 3; ++i) {
        bool down;
        if (s.watcher && s.watcher->forced[size_t(keys[i])]) {
            down = s.watcher->forced[size_t(keys[i])] > 0;
        } else if (!s.app) {
            down = false;
        } else {
            // One query serves all three keys, and none is made when each key has an override.
            if (!queried) mods = QGuiApplication::queryKeyboardModifiers();
            queried = true;
            down = (mods & held[i]) != 0;
        }
        if (down) bits |= 1u << i;
    }
    return bits;
}

// One watch per descriptor: a new call replaces the old one, and a null callback just ends it.
// Without a running toolkit nothing is watched.
void WatchReadable(int fd, void (*callback)(void* context), void* context) {
    AppState& s = app_state();
    s.watches.erase(fd);
    if (!s.app || fd < 0 || !callback) return;
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [callback, context] {
        EventScope scope;
        callback(context);
    });
    s.watches[fd] = std::move(notifier);
}

namespace {

// -1 means not created yet; once made, the pipe is kept and reused by later calls.
int g_termination_pipe[2] = {-1, -1};
void (*g_termination_callback)() = nullptr;

// Runs in signal context, where little is allowed: it restores the defaults and writes one byte,
// leaving the real work to termination_readable.
void on_signal(int) {
    // Only the default from now on: a second request ends the process.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    char c = 1;
    if (g_termination_pipe[1] >= 0) (void)!write(g_termination_pipe[1], &c, 1);
}

void termination_readable(void*) {
    char buf[16];
    // Empties the pipe so that the notifier does not fire again for the same bytes. The read end
    // is non-blocking, so the loop ends when nothing is left.
    while (read(g_termination_pipe[0], buf, sizeof buf) > 0) {
    }
    if (g_termination_callback) g_termination_callback();
}

} // namespace

// Needs GuiStartup first, as the pipe is watched by the toolkit's loop. A null callback gives both
// signals their default action back.
void OnTerminationRequest(void (*callback)()) {
    g_termination_callback = callback;
    if (!callback) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        return;
    }
    if (g_termination_pipe[0] < 0 && pipe2(g_termination_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // The reader is in place before the handlers are, so a signal arriving at once finds its byte
    // watched.
    WatchReadable(g_termination_pipe[0], termination_readable, nullptr);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
}

void SetKeyStateForTest(int vk, bool down) {
    AppState& s = app_state();
    // False forces the key up and does not lift the override; overrides last until the watcher is
    // deleted at shutdown.
    if (s.watcher && vk > 0 && vk < 256) s.watcher->forced[size_t(vk)] = down ? 1 : -1;
}

Point GetCursorPos() {
    if (!GuiRunning()) return {};
    QPoint p = QCursor::pos();
    return Point{p.x(), p.y()};
}

uint32_t LastInputTime() {
    AppState& s = app_state();
    return s.watcher ? s.watcher->last_input : 0;
}

} // namespace mizar::gui

namespace mizar::gui {
namespace {
uint32_t& beeps() {
    static uint32_t n = 0;
    return n;
}
} // namespace

void MessageBeep(uint32_t) {
    // Counted before the toolkit is asked, so the count also rises when no sound can be made.
    ++beeps();
    if (GuiRunning()) QApplication::beep();
}

uint32_t MessageBeepCount() {
    return beeps();
}

} // namespace mizar::gui
