// Presses over windows embedded from elsewhere: the X server tells every client that asks of each
// button press as a raw input event, whichever window takes it, without taking the press from the
// window it goes to. Compiled alone: Xlib's macros (None, Bool, Status...) stay out of the rest.
#include "pointer_watch.h"

#include <QGuiApplication>

#include <algorithm>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"

#if MIZAR_HAVE_XINPUT
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#endif

namespace mizar::gui {

namespace {

struct PointerWatch {
    std::vector<HWND> windows;
#if MIZAR_HAVE_XINPUT
    Display* display = nullptr;
    int opcode = 0;
    bool tried = false;
#endif
};

PointerWatch& Watch() {
    static PointerWatch w;
    return w;
}

#if MIZAR_HAVE_XINPUT

// The watched windows the pointer is over hear of the press.
void PointerPressed() {
    const Point at = GetCursorPos();
    const std::vector<HWND> windows = Watch().windows; // a procedure may stop a watch
    for (HWND h : windows) {
        if (!IsWindow(h) || !IsWindowVisible(h)) continue;
        const Rect r = GetWindowRect(h);
        if (at.x < r.left || at.x >= r.right || at.y < r.top || at.y >= r.bottom) continue;
        Point client = at;
        ScreenToClient(h, &client);
        SendMessage(h, WM_PARENTNOTIFY, WM_LBUTTONDOWN, MakeLParam(client.x, client.y));
    }
}

void RawEventsReadable(void*) {
    PointerWatch& w = Watch();
    while (w.display && XPending(w.display) > 0) {
        XEvent e;
        XNextEvent(w.display, &e);
        XGenericEventCookie& cookie = e.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != w.opcode || !XGetEventData(w.display, &cookie))
            continue;
        const bool left =
            cookie.evtype == XI_RawButtonPress && static_cast<XIRawEvent*>(cookie.data)->detail == 1;
        XFreeEventData(w.display, &cookie);
        if (left) PointerPressed();
    }
}

// A connection of its own, so the raw events never meet the toolkit's event handling.
bool OpenWatch(PointerWatch& w) {
    if (w.display) return true;
    if (w.tried) return false;
    w.tried = true;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    int event = 0, error = 0, major = 2, minor = 2;
    // Raw events reach every client that asks only from version 2.1 on.
    if (!XQueryExtension(d, "XInputExtension", &w.opcode, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        XCloseDisplay(d);
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    XFlush(d);
    w.display = d;
    gui::WatchReadable(ConnectionNumber(d), &RawEventsReadable, nullptr);
    return true;
}

void CloseWatch(PointerWatch& w) {
    if (!w.display) return;
    gui::WatchReadable(ConnectionNumber(w.display), nullptr, nullptr);
    XCloseDisplay(w.display);
    w.display = nullptr;
    w.tried = false;
}

#endif

} // namespace

bool WatchPointerPresses(HWND window, bool on) {
    PointerWatch& w = Watch();
    auto& list = w.windows;
    list.erase(std::remove(list.begin(), list.end(), window), list.end());
    if (!window || !on) {
#if MIZAR_HAVE_XINPUT
        if (list.empty()) CloseWatch(w);
#endif
        return true;
    }
    list.push_back(window);
#if MIZAR_HAVE_XINPUT
    if (OpenWatch(w)) return true;
#endif
    list.pop_back();
    return false;
}

namespace detail {

int32_t ServerPointerButtons() {
#if MIZAR_HAVE_XINPUT
    PointerWatch& w = Watch();
    if (!w.display) return -1;
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(w.display, DefaultRootWindow(w.display), &root, &child, &rx, &ry, &x, &y, &mask))
        return -1;
    return ((mask & Button1Mask) ? 1 : 0) | ((mask & Button3Mask) ? 2 : 0) | ((mask & Button2Mask) ? 4 : 0);
#else
    return -1;
#endif
}

} // namespace detail

} // namespace mizar::gui
