#pragma once
// Window records: every window of the program but the frame is a record of handler slots, flags
// and size limits that the window procedures call. Windows become what they are by filling the
// slots; none subclasses a window. GUI thread only.
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

#include <cstdint>

namespace mizar::app {

struct DocumentRecord;

// A handler takes three arguments and answers a result; an empty slot counts as the result 1.
using WindowHandler = int32_t (*)(intptr_t a, intptr_t b, intptr_t c);

enum HandlerSlot : int {
    kCloseQuery = 0, // answer 0 refuses the close
    kDestroy,
    kActivate,
    kDeactivate,
    kGeometry, // (mode): 0 creation, 1 size set by the program, 2 sized by the user
    kClick,
    kKey, // non-zero: the window did not use the key
    kPaint,
    kIdle,
    kMenuUpdate,
    kDocumentRenamed,
    kScrollWheel,
    kZoomWheel,
    kHandlerSlotCount
};

// Creation flags.
constexpr uint32_t kFrameKindMask = 0x0000000F; // 3: border without caption
constexpr uint32_t kFlagFixedSize = 1u << 18;
constexpr uint32_t kFlagFloating = 1u << 20; // class "Dialog", not an MDI child
constexpr uint32_t kFlagOwnCursor = 1u << 21;
constexpr uint32_t kFlagNoDocument = 1u << 22;
constexpr uint32_t kFlagLimitWidth = 1u << 23;
constexpr uint32_t kFlagLimitHeight = 1u << 24;
constexpr uint32_t kFlagDialogAsChild = 1u << 25;

struct WindowRecord {
    gui::HWND window = nullptr;
    DocumentRecord* document = nullptr;
    WindowHandler handlers[kHandlerSlotCount] = {};
    void* content = nullptr;
    intptr_t owner[2] = {};
    uint32_t flags = 0;
    uint16_t type = 0;
    uint16_t handlerNesting = 0;
    int32_t maxHeight = 0;
    int32_t maxWidth = 0;
    int32_t painted = 0;
    uint32_t menuSpec = 0;
    int32_t depth = 0;
    // The window's own menu list (a MenuItem list numbered from 6000), null for none.
    void* menus = nullptr;
};

// The window class names the program registers.
constexpr const char* kFrameClass = "MdiFrame";
constexpr const char* kChildClass = "MdiChild";
constexpr const char* kDialogClass = "Dialog";

// Calls handler `slot` with (a, b, c); slot -1 calls routine `a` (int32_t(intptr_t, intptr_t))
// with (b, c) and answers its result cut to 16 bits and sign-extended. Null record or empty
// slot: 1, touching nothing. Around the call the record is current, its document current (unless
// kFlagNoDocument) and a drawing context of its window is the current one.
int32_t CallWindowHandler(WindowRecord* record, int slot, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0);
// A handler that made another document current keeps it so after returning.
void KeepDocumentAfterHandler();

// The record of a window of the program's own classes, else null.
WindowRecord* WindowRecordOfHwnd(gui::HWND window);
WindowRecord* CurrentWindowRecord();
// The drawing context handlers draw into (the paint's inside WM_PAINT), and its window.
gui::HDC CurrentDC();
// A handler that runs a nested loop in which its window must paint (a drag showing outlines)
// gives its context back for that time and takes a fresh one afterwards: a window's surface
// takes one context at a time. Answers whether a context was lent.
bool LendHandlerDC();
void ReclaimHandlerDC();

// A zero-filled record, before its window exists.
WindowRecord* NewWindowRecord(uint32_t flags, uint16_t type);
// Creates the window of a record: a floating "Dialog" window for kFlagFloating, else an MDI child.
// `rect` is the client area in screen (floating) or MDI (child) coordinates. Null on failure (the
// record is freed then).
gui::HWND CreateWindowRecord(WindowRecord* record, const gui::Rect& rect, const char* title);
// WM_CLOSE: the close query, then deactivate, then the window goes. False when refused.
bool RequestCloseWindowRecord(WindowRecord* record);
void PaintWindowRecord(WindowRecord* record);
void ActivateWindowRecord(WindowRecord* record, bool active);

// The active records (MDI child and floating window); cleared at start-up.
WindowRecord* ActiveWindowRecord();
// The record's menus were set or changed: while it is the active window the bar shows them anew.
void WindowMenusChanged(WindowRecord* record);
WindowRecord* ActiveFloatingRecord();
void ClearActiveWindowRecords();
// Deferred close of a record's window and of the current record's window.
void CloseWindowRecordNow(intptr_t record, intptr_t, intptr_t);
void PostCloseWindow(WindowRecord* record);
void PostCloseCurrentWindow();

// Window procedures of the program's classes.
gui::LRESULT DialogWindowProc(gui::HWND window, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam);
gui::LRESULT ChildWindowProc(gui::HWND window, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam);

// Calls the documentRenamed slot of every window of the document and retitles them.
void BroadcastDocumentRenamed(DocumentRecord* document);
// Closes every window of the document (null: the windows without a document) without asking.
void CloseWindowsOfDocument(DocumentRecord* document);
// The first window of a document, or null.
WindowRecord* FirstWindowOfDocument(DocumentRecord* document);
// The windows of a document, in creation order.
int WindowCountOfDocument(DocumentRecord* document);

// Live records (tests, shutdown), in creation order.
int WindowRecordCount();
WindowRecord* WindowRecordAt(int index);
void ResetWindowRecords();

} // namespace mizar::app
