#pragma once
// Window classes, windows and their procedures, the message queue and window timers, with the
// semantics of the original platform: a window procedure answers messages; PostMessage queues
// one for GetMessage, SendMessage calls the procedure at once; GetMessage blocks until a posted
// message, the quit request or a due timer is there, running the toolkit's own events (paint,
// input) meanwhile. Input arrives as posted messages, paint as a sent WM_PAINT.
// GUI thread only, except PostMessage and PostThreadQuit, which any thread may call.
#include "platform/gui/messages.h"

#include <string>
#include <vector>

namespace mizar::gui {

// Window styles.
constexpr uint32_t WS_OVERLAPPED = 0x00000000;
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_THICKFRAME = 0x00040000;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr uint32_t WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;
constexpr uint32_t CS_DBLCLKS = 0x0008;
constexpr int32_t CW_USEDEFAULT = int32_t(0x80000000);

// The two window classes that the layer provides itself.
constexpr const char* kMdiClientClass = "MDICLIENT";
constexpr const char* kStatusBarClass = "msctls_statusbar32";

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;

// Indexes of GetWindowLongPtr beside the extra words (0, 4, 8, ... in 4-byte steps; each holds
// a full pointer).
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;

struct CursorObject;
using HCURSOR = CursorObject*;

struct WindowClass {
    std::string name;
    uint32_t style = 0;
    WindowProc proc = nullptr;
    int extra_bytes = 0;
    HCURSOR cursor = nullptr; // shown over the window unless the program sets another
};

// What WM_CREATE carries in its lparam.
struct CreateInfo {
    void* create_param = nullptr;
    HWND parent = nullptr;
    uint32_t style = 0;
    uint32_t ex_style = 0;
    Rect rect;
    const char* title = "";
};

// What WM_MDICREATE carries (sent to the MDI client); WM_CREATE of the child gets `param`.
struct MdiCreateInfo {
    const char* class_name = "";
    const char* title = "";
    Rect rect; // CW_USEDEFAULT in left/top: the area places it
    uint32_t style = 0;
    void* param = nullptr;
};

// False when a class of that name exists (compared without case) or the procedure is missing.
bool RegisterWindowClass(const WindowClass& window_class);
bool IsWindowClassRegistered(const std::string& name);

// Creates a window: a top-level window with a caption becomes a frame window (a main window that
// can hold an MDI client and a status bar), a WS_POPUP window a plain floating window; WS_CHILD
// windows live in their parent. Sends WM_CREATE (an answer of -1 destroys the window again and
// yields null) and then WM_SIZE. Hidden until WS_VISIBLE or ShowWindow.
HWND CreateWindowEx(uint32_t ex_style, const std::string& class_name, const std::string& title,
                    uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height, HWND parent,
                    intptr_t child_id, void* create_param);
// Sends WM_DESTROY to the window and then to its children, and frees them. The toolkit's widgets
// go once no event of theirs is being handled.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);

LRESULT SendMessage(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
// Queues a message; a null window makes a thread message that GetMessage hands back as it is.
bool PostMessage(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);
// The key messages (WM_KEYDOWN to WM_SYSKEYUP, characters among them) queued for `from` are
// queued for `to` instead, in their order and with the modifiers of their press.
void RedirectKeyMessages(HWND from, HWND to);
// While a window's keys are held, GetMessage and PeekMessage pass over its key messages, which
// stay queued in their order; released, they come as the next of its messages. A window that is
// destroyed loses whatever is queued for it.
void HoldKeyMessages(HWND window, bool hold);

// Answers 0 for WM_QUIT, 1 for any other message. Only messages of `filter` (null: every window
// and the thread messages) with codes in [min, max] are taken (0, 0: every code).
int GetMessage(Msg* out, HWND filter = nullptr, uint32_t min = 0, uint32_t max = 0);
// As GetMessage without waiting; false when nothing is there. `remove` false leaves it queued.
bool PeekMessage(Msg* out, HWND filter = nullptr, uint32_t min = 0, uint32_t max = 0, bool remove = true);
// Characters are queued with their key messages already, so this only answers whether `msg` was
// a key message.
bool TranslateMessage(const Msg* msg);
// Calls the window procedure (a WM_TIMER with a TimerProc calls that instead).
LRESULT DispatchMessage(const Msg* msg);
// Runs the loop of a modal box until `done` answers true. WM_QUIT ends it early and is queued
// again for the outer loop. Every message is dispatched, as the original platform's modal loops do.
void RunModalLoop(bool (*done)(void*), void* context);
// Runs the toolkit's pending events (paint, input into the queue) without dispatching the queue.
void ProcessPendingEvents();

LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
LRESULT DefFrameProc(HWND window, HWND mdi_client, uint32_t message, WPARAM wparam, LPARAM lparam);
LRESULT DefMdiChildProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
LRESULT CallWindowProc(WindowProc proc, HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);

intptr_t GetWindowLongPtr(HWND window, int index);
intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value); // answers the previous value
HWND GetParent(HWND window);
// Whether the window sits inside its parent (an MDI child, a control) rather than being a top-level
// window its parent only owns: MoveWindow takes parent coordinates for the first, screen ones for
// the second.
bool IsChildWindow(HWND window);
// The window's native (X11) window id, made native on first use; 0 for no window or where the
// platform has none (the offscreen platform). Plug-in editors attach to it.
uintptr_t NativeWindowId(HWND window);
// While watched, a left-button press with the pointer over the window reaches its procedure as
// WM_PARENTNOTIFY (WM_LBUTTONDOWN, the client position), whichever window takes the press: one of
// ours or one another program or library embedded in it (a plug-in's editor), which the window
// layer never sees. Asks the X server's input extension; answers false where there is none (the
// offscreen platform). While a window is watched, GetAsyncKeyState answers the mouse buttons as
// the X server holds them, so a drag in such a window is seen to end.
bool WatchPointerPresses(HWND window, bool on);

bool ShowWindow(HWND window, int command);
bool IsWindowVisible(HWND window);
bool SetWindowText(HWND window, const std::string& text);
std::string GetWindowText(HWND window);
bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
// A size grip of width x height in the bottom-right corner of the window's client area: a left
// press there sizes the window (the content gets no button message). 0 x 0 takes it away; a
// maximised or minimised window, or one that may not be sized, ignores it.
void SetSizeGrip(HWND window, int32_t width, int32_t height);
Rect GetWindowRect(HWND window); // screen coordinates
Rect GetClientRect(HWND window);
// Marks (part of) the client area for WM_PAINT; null rect: all of it.
bool InvalidateRect(HWND window, const Rect* rect, bool erase);
// Paints what is marked at once, without waiting for the loop.
bool UpdateWindow(HWND window);
bool SetForegroundWindow(HWND window);
HWND GetActiveWindow();

// Client and screen coordinates of a window; false for no window.
// The innermost of the program's windows at a screen point, null over other programs' windows.
HWND WindowFromPoint(Point screen);
// The name the window's class was registered under ("" for none).
std::string GetClassName(HWND window);
bool ClientToScreen(HWND window, Point* point);
bool ScreenToClient(HWND window, Point* point);
// Maps points from one window's client coordinates to another's (null: the screen); answers
// the horizontal offset in the low word and the vertical one in the high word.
int32_t MapWindowPoints(HWND from, HWND to, Point* points, uint32_t count);
// Keyboard focus; answers the window that had it.
HWND SetFocus(HWND window);
HWND GetFocus();
// The tick count of the last message GetMessage or PeekMessage handed out.
uint32_t GetMessageTime();

// Mouse capture: while set, mouse input goes to that window wherever the pointer is. The toolkit
// also captures implicitly from a button press to its release. SetCapture answers the previous one.
// The capture holder hears WM_CAPTURECHANGED when another window takes it, when it releases it,
// and when a popup menu opens, the holder (or its ancestor) is hidden or its top-level window
// is deactivated.
HWND SetCapture(HWND window);
HWND GetCapture();
bool ReleaseCapture();

// Files dropped on a window that accepts them arrive as a posted WM_DROPFILES whose wparam is an
// HDROP; the receiver reads the paths and frees it with DragFinish.
struct DropObject;
using HDROP = DropObject*;
void DragAcceptFiles(HWND window, bool accept);
bool AcceptsDroppedFiles(HWND window);
uint32_t DragQueryFileCount(HDROP drop);
std::string DragQueryFile(HDROP drop, uint32_t index); // empty beyond the count
void DragFinish(HDROP drop);
// Test support: what a drop of these files on the window does (nothing when it does not accept).
bool DropFilesForTest(HWND window, const std::vector<std::string>& paths);

// The MDI client's active child, or null.
HWND MdiGetActive(HWND mdi_client);

// Window timers: every `period_ms` the queue yields a WM_TIMER for (window, id) once it holds
// nothing else; several elapses in between give one message. Setting an existing id again
// restarts it. Answers the id (a new one when window is null), 0 on failure.
uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t period_ms, TimerProc proc);
bool KillTimer(HWND window, uintptr_t id);
bool TimerExists(HWND window, uintptr_t id);

// An image of the window as it shows now (DeleteBitmap frees it); null for no window.
struct BitmapObject;
BitmapObject* GrabWindowToBitmap(HWND window);
// Writes an image of the window as it shows now (the frame with its children) to a PNG file.
bool GrabWindowToPng(HWND window, const std::string& path);
// Writes the whole screen (with open menus) to a PNG file; false where the platform has no
// screen contents (the offscreen platform).
bool GrabScreenToPng(const std::string& path);

} // namespace mizar::gui
