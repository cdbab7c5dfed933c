#pragma once
// Window handles, messages and their numeric codes as the program's tables use them, and the
// window-procedure signature. A message is a code with two words; what the words carry is given
// beside each code that this layer produces.
#include <cstdint>

namespace mizar::gui {

struct WindowObject;
using HWND = WindowObject*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WindowProc = LRESULT (*)(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
using TimerProc = void (*)(HWND window, uint32_t message, uintptr_t timer_id, uint32_t time);

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// What WM_WINDOWPOSCHANGED carries: the window's new place (parent's client coordinates) and size.
struct WINDOWPOS {
    HWND hwnd = nullptr;
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t flags = 0; // SWP_NOSIZE: the size stayed; SWP_NOMOVE: the place stayed
};

struct Msg {
    HWND window = nullptr;
    uint32_t message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    uint32_t time = 0; // tick count when the message was queued
    Point point;       // screen position of the mouse when the message was queued
    // Key messages: Shift (1), Ctrl (2) and Alt (4) held when the key was pressed, with bit 31
    // set; 0 for other messages.
    uint32_t modifiers = 0;
};

// Window messages.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001; // lparam: const CreateInfo*
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;     // lparam: client width | height << 16
constexpr uint32_t WM_ACTIVATE = 0x0006; // wparam: 0 inactive, 1 active
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUERYENDSESSION = 0x0011;
constexpr uint32_t WM_QUIT = 0x0012; // wparam: the exit code
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_SETTINGCHANGE = 0x001A;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C; // wparam: 1 the application became active, 0 it lost it
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_GETMINMAXINFO = 0x0024;
constexpr uint32_t WM_WINDOWPOSCHANGING = 0x0046;
constexpr uint32_t WM_WINDOWPOSCHANGED = 0x0047; // lparam: WINDOWPOS*; sent after a resize
// wparam: the hit code; lparam: the screen point (x low, y high 16 bits). With HTCAPTION the
// default procedure moves the window with the pointer until the button is released.
constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
constexpr uint32_t HTCAPTION = 2;
constexpr uint32_t SWP_NOSIZE = 0x0001;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t WM_COPYDATA = 0x004A;
constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
constexpr uint32_t WM_NCHITTEST = 0x0084;
constexpr uint32_t WM_KEYDOWN = 0x0100; // wparam: virtual key
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102; // wparam: the character (UTF-32)
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_TIMER = 0x0113; // wparam: timer id, lparam: the TimerProc or 0
constexpr uint32_t WM_INITMENUPOPUP = 0x0117;
constexpr uint32_t WM_MENUSELECT = 0x011F;
constexpr uint32_t WM_MOUSEMOVE = 0x0200; // wparam: MK_ bits, lparam: client x | y << 16
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;   // wparam: MK_ bits | signed delta << 16
constexpr uint32_t WM_PARENTNOTIFY = 0x0210; // wparam: the button message, lparam: client x | y << 16
constexpr uint32_t WM_MDICREATE = 0x0220;    // lparam: const MdiCreateInfo*; answers the child
constexpr uint32_t WM_MDIDESTROY = 0x0221;
constexpr uint32_t WM_MDIACTIVATE = 0x0222;
constexpr uint32_t WM_MDINEXT = 0x0224; // wparam: the child to move from (null: the active one)
constexpr uint32_t WM_MDITILE = 0x0226; // wparam: MDITILE_ bits
constexpr uint32_t WM_MDICASCADE = 0x0227;
constexpr uint32_t WM_MDIGETACTIVE = 0x0229;
constexpr uint32_t WM_MDIREFRESHMENU = 0x0234;
constexpr uint32_t WM_ENTERSIZEMOVE = 0x0231;
constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;
constexpr uint32_t WM_DROPFILES = 0x0233;
constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
constexpr uint32_t WM_USER = 0x0400;

constexpr uint32_t MDITILE_VERTICAL = 0x0000;
constexpr uint32_t MDITILE_HORIZONTAL = 0x0001;

// Status bar messages.
constexpr uint32_t SB_SETTEXT = WM_USER + 1;  // wparam: part (255 the simple part), lparam: const char*
constexpr uint32_t SB_GETTEXT = WM_USER + 2;  // wparam: part, lparam: char* of 256 bytes
constexpr uint32_t SB_SETPARTS = WM_USER + 4; // wparam: count, lparam: const int32_t* right edges
constexpr uint32_t SB_SIMPLE = WM_USER + 9;   // wparam: 1 simple mode on

// Mouse key bits of mouse messages.
constexpr uint32_t MK_LBUTTON = 0x0001;
constexpr uint32_t MK_RBUTTON = 0x0002;
constexpr uint32_t MK_SHIFT = 0x0004;
constexpr uint32_t MK_CONTROL = 0x0008;
constexpr uint32_t MK_MBUTTON = 0x0010;

// Virtual keys the program names.
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12; // Alt
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_F1 = 0x70;

// Key messages' data: bit 24 marks an extended key (the navigation block, keypad Enter and '/').
constexpr uint32_t kKeyDataExtended = 1u << 24;

inline LPARAM MakeLParam(int32_t low, int32_t high) {
    return LPARAM(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}
inline int32_t LowWord(uintptr_t v) {
    return int16_t(uint16_t(v & 0xFFFF));
}
inline int32_t HighWord(uintptr_t v) {
    return int16_t(uint16_t((v >> 16) & 0xFFFF));
}

} // namespace mizar::gui
