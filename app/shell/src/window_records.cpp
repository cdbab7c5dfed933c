/*
 * Owns the window records. NewWindowRecord makes and lists one, CreateWindowRecord gives it a
 * window, and the window's WM_DESTROY frees it. Both window procedures lead into record_proc,
 * which turns messages into handler slots and runs them through CallWindowHandler; there the
 * current record, colour depth, document and DC are set for the call and put back after it. A
 * handler may close its own window and so free its record, which is_live can tell from the pointer
 * alone. All functions here share one RecordState.
 */
#include "app/window_record.h"

#include "app/shell_hooks.h"

#include "app/documents.h"
#include "app/mouse_input.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/main_loop_state.h"
#include "app/shell_globals.h"
#include "platform/gui/application.h"

#include <algorithm>
#include <vector>

namespace mizar::app {
namespace {

struct RecordState {
    std::vector<WindowRecord*> live;
    // The record whose handler is running, null outside handlers.
    WindowRecord* current = nullptr;
    // Holds the active MDI child, or a floating record flagged kFlagDialogAsChild; other floating
    // records go to active_floating.
    WindowRecord* active = nullptr;
    WindowRecord* active_floating = nullptr;
    // The running handler's DC and the window it belongs to. A null dc beside a set dc_window
    // means that LendHandlerDC has given it up for a while.
    gui::HDC dc = nullptr;
    gui::HWND dc_window = nullptr;
    // The handler depth whose call is to leave the current document alone when it ends; -1 when
    // none is marked.
    int keep_document_depth = -1;
};

RecordState& records() {
    static RecordState s;
    return s;
}

// Looks for the pointer without reading through it, so a freed record may be passed.
bool is_live(WindowRecord* r) {
    auto& live = records().live;
    return r && std::find(live.begin(), live.end(), r) != live.end();
}

void free_record(WindowRecord* r) {
    RecordState& s = records();
    // The hook runs while the record is still whole and listed. The shared pointers are cleared
    // before the delete so that none is left pointing at freed memory.
    if (auto gone = InstalledShellHooks().menu_window_gone) gone(r);
    s.live.erase(std::remove(s.live.begin(), s.live.end(), r), s.live.end());
    if (s.current == r) s.current = nullptr;
    if (s.active == r) s.active = nullptr;
    if (s.active_floating == r) s.active_floating = nullptr;
    delete r;
}

// The window part of a record's destruction: the destroy handler, then the record goes.
void destroy_record(WindowRecord* r) {
    if (!is_live(r)) return;
    // The handler runs with the window still set, so it gets a DC and can read from the window;
    // only then is the field cleared.
    CallWindowHandler(r, kDestroy);
    r->window = nullptr;
    free_record(r);
}

// kind is 1 for a single click and 2 for a double click.
int32_t button_message_click(WindowRecord* r, int kind) {
    // The click works with the tool of the button that went down.
    if (auto select = InstalledShellHooks().select_tool_for_button) select(r->window);
    // Pending painting is done first, so the click handler works on a window that shows the
    // present state.
    gui::UpdateWindow(r->window);
    return CallWindowHandler(r, kClick, kind);
}

// Handlers shared by floating windows and MDI children; `fallback` answers what they leave.
gui::LRESULT record_proc(gui::HWND window, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam,
                         gui::LRESULT (*fallback)(gui::HWND, uint32_t, gui::WPARAM, gui::LPARAM)) {
    BusyScope busy;
    // Stays null until WM_CREATE has stored the record in the window, and again once the record is
    // freed, so each case has to allow for null.
    WindowRecord* r = WindowRecordOfHwnd(window);
    if (r) NoteMouseMessage(window, message, wparam, lparam);
    switch (message) {
    case gui::WM_CREATE: {
        auto* info = reinterpret_cast<const gui::CreateInfo*>(lparam);
        auto* created = info ? static_cast<WindowRecord*>(info->create_param) : nullptr;
        // Answering -1 makes the creation fail when create_param names no listed record.
        if (!is_live(created)) return -1;
        // WindowRecordOfHwnd reads the record back from this place; until both this and
        // created->window are set, it finds nothing.
        gui::SetWindowLongPtr(window, 0, reinterpret_cast<intptr_t>(created));
        created->window = window;
        created->depth = Shell().colourDepth;
        return 0;
    }
    case gui::WM_DESTROY:
        if (r) destroy_record(r);
        return fallback(window, message, wparam, lparam);
    case gui::WM_PAINT:
        if (r) PaintWindowRecord(r);
        return 0;
    case gui::WM_ERASEBKGND:
        // Nonzero tells the system that the background is dealt with, which leaves all drawing to
        // WM_PAINT.
        return 1;
    case gui::WM_CLOSE:
        // RequestCloseWindowRecord destroys the window itself, so the default close is left to
        // windows without a record.
        if (r && !RequestCloseWindowRecord(r)) return 0;
        if (!r) return fallback(window, message, wparam, lparam);
        return 0;
    case gui::WM_ACTIVATE:
        // Wparam is 0 when the window loses activation; that is passed over, so a floating record
        // stays the active floating one.
        if (r && wparam) ActivateWindowRecord(r, true);
        return 0;
    case gui::WM_MDIACTIVATE:
        // Here lparam is the window being activated, so the same message activates one child and
        // deactivates the other.
        if (r) ActivateWindowRecord(r, reinterpret_cast<gui::HWND>(lparam) == window);
        return 0;
    case gui::WM_LBUTTONDOWN:
    case gui::WM_RBUTTONDOWN:
    case gui::WM_MBUTTONDOWN:
        if (r) button_message_click(r, 1);
        return 0;
    case gui::WM_LBUTTONDBLCLK:
    case gui::WM_RBUTTONDBLCLK:
    case gui::WM_MBUTTONDBLCLK:
        if (r) button_message_click(r, 2);
        return 0;
    case gui::WM_MOUSEWHEEL: {
        // The wheel scrolls the content (across with Shift, three lines a notch); with Ctrl it
        // zooms by whole notches.
        if (!r) return fallback(window, message, wparam, lparam);
        // The high word is signed: 0xFF88 becomes -120, one notch back.
        const int delta = int16_t(gui::HighWord(uintptr_t(wparam)));
        const unsigned keys = gui::LowWord(uintptr_t(wparam));
        if (keys & gui::MK_CONTROL) {
            int32_t& sum = Shell().wheelZoomAccumulator;
            sum += delta;
            // Turns smaller than a notch add up in the shared sum. With 50 kept, a delta of 200
            // makes 250, which gives 2 steps and leaves 10 for the next turn.
            if (sum > -120 && sum < 120) return 0;
            const int32_t steps = sum / 120;
            sum -= steps * 120;
            CallWindowHandler(r, kZoomWheel, steps, 3, 0);
        } else {
            CallWindowHandler(r, kScrollWheel, delta, 3, (keys & gui::MK_SHIFT) ? 1 : 2);
        }
        return 0;
    }
    case gui::WM_KEYDOWN:
    case gui::WM_SYSKEYDOWN: {
        // A modifier pressed alone leaves the last key as it was: dispatching it would run that
        // key's command again (a Delete, say) with nothing pressed but Ctrl.
        if (auto form = InstalledShellHooks().form_key_event; form && !form(wparam, lparam)) return 0;
        // A handler answers 0 when it has used the key. Without a record, or without a key
        // handler, the key counts as unused and goes on to global_key, which can use it by
        // clearing the flag.
        int32_t unused = r ? CallWindowHandler(r, kKey, intptr_t(wparam)) : 1;
        if (unused && MainLoop().hooks.global_key) {
            int32_t flag = 1;
            MainLoop().hooks.global_key(int32_t(wparam), &flag);
            unused = flag;
        }
        // An unused Alt combination goes to the system's default handling, which is what keeps
        // keys such as Alt+F4 working.
        if (unused && message == gui::WM_SYSKEYDOWN) return fallback(window, message, wparam, lparam);
        return 0;
    }
    case gui::WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const gui::WINDOWPOS*>(lparam);
        // A mere move carries SWP_NOSIZE and does not reach the handler. The 2 marks a change of
        // size, as against the 0 that CreateWindowRecord sends.
        if (r && pos && !(pos->flags & gui::SWP_NOSIZE)) CallWindowHandler(r, kGeometry, 2);
        return fallback(window, message, 0, lparam);
    }
    case gui::WM_ENTERSIZEMOVE:
        MainLoop().sizingFlag = true;
        return 0;
    case gui::WM_EXITSIZEMOVE:
        MainLoop().sizingFlag = false;
        return 0;
    case gui::WM_USER:
        // Runs the routine whose address lparam carries, with this window's handler state in
        // force.
        if (r && lparam) return CallWindowHandler(r, -1, lparam);
        return 0;
    default:
        return fallback(window, message, wparam, lparam);
    }
}

} // namespace

// Calls may nest: each one keeps what it found in local variables and puts it back at the end. A
// negative slot runs the routine whose address is in a, with b and c as its arguments. A null
// record, a slot past the end and an empty slot all answer 1, so a window without a close query
// may close and a key without a handler counts as unused.
int32_t CallWindowHandler(WindowRecord* record, int slot, intptr_t a, intptr_t b, intptr_t c) {
    if (!record) return 1;
    if (slot >= kHandlerSlotCount) return 1;
    if (slot >= 0 && !record->handlers[slot]) return 1;
    RecordState& s = records();
    MainLoopState& loop = MainLoop();
    ShellGlobals& shell = Shell();

    WindowRecord* saved_record = s.current;
    int16_t saved_depth = shell.colourDepth;
    DocumentRecord* saved_document = CurrentDocument();
    ++loop.handlerDepth;
    s.current = record;
    shell.colourDepth = int16_t(record->depth);
    bool with_document = !(record->flags & kFlagNoDocument);
    if (with_document && record->document) SetCurrentDocument(record->document);

    bool got_dc = false;
    gui::HDC saved_dc = s.dc;
    gui::HWND saved_dc_window = s.dc_window;
    // A nested call for the same window shares the DC already there. One for another window gets
    // its own, and the outer DC comes back afterwards.
    if (record->window && (!s.dc || s.dc_window != record->window)) {
        s.dc = gui::GetDC(record->window);
        s.dc_window = record->window;
        got_dc = true;
    }
    ++record->handlerNesting;
    if (loop.hooks.pre_draw && record->window) {
        gui::Rect client = gui::GetClientRect(record->window);
        loop.hooks.pre_draw(client.left, client.top, client.right, client.bottom);
    }

    int32_t result;
    if (slot < 0) {
        auto routine = reinterpret_cast<int32_t (*)(intptr_t, intptr_t)>(a);
        // Only the low 16 bits of the answer count, with their sign: 0x10000 becomes 0 and 0xFFFF
        // becomes -1.
        result = routine ? int32_t(int16_t(routine(b, c))) : 1;
    } else {
        result = record->handlers[slot](a, b, c);
    }

    // The handler may have freed the record, so its nesting count is touched only if it is still
    // listed.
    bool alive = is_live(record);
    if (alive) --record->handlerNesting;
    if (got_dc) {
        gui::ReleaseDC(s.dc_window, s.dc);
        s.dc = saved_dc;
        s.dc_window = saved_dc_window;
    }
    // Compared before handlerDepth goes down, so a mark matches the call it was made in. Marked at
    // depth 2, the call at depth 2 clears the mark and leaves the document; the outer call at
    // depth 1 still restores its own.
    if (s.keep_document_depth == loop.handlerDepth) {
        s.keep_document_depth = -1;
    } else if (with_document) {
        // If no document was current before the call, the first one in the list becomes current.
        SetCurrentDocument(saved_document ? saved_document : FirstDocument());
    }
    // The outer record may have been closed by this handler; null then takes its place.
    s.current = is_live(saved_record) ? saved_record : nullptr;
    shell.colourDepth = saved_depth;
    --loop.handlerDepth;
    return result;
}

void KeepDocumentAfterHandler() {
    records().keep_document_depth = MainLoop().handlerDepth;
}

WindowRecord* WindowRecordOfHwnd(gui::HWND window) {
    if (!gui::IsWindow(window)) return nullptr;
    auto proc = reinterpret_cast<gui::WindowProc>(gui::GetWindowLongPtr(window, gui::GWLP_WNDPROC));
    // Only windows of these two procedures keep a record at place 0; in another window the same
    // place may hold something else.
    if (proc != DialogWindowProc && proc != ChildWindowProc) return nullptr;
    auto* r = reinterpret_cast<WindowRecord*>(gui::GetWindowLongPtr(window, 0));
    // The pointer counts only while the record is listed and names this same window.
    return is_live(r) && r->window == window ? r : nullptr;
}

WindowRecord* CurrentWindowRecord() {
    return records().current;
}
gui::HDC CurrentDC() {
    return records().dc;
}

// Gives the DC back but leaves dc_window set, which tells ReclaimHandlerDC where to get the next
// one. False means that there was nothing to lend, so nothing needs reclaiming.
bool LendHandlerDC() {
    RecordState& s = records();
    if (!s.dc || !s.dc_window) return false;
    gui::ReleaseDC(s.dc_window, s.dc);
    s.dc = nullptr;
    return true;
}

void ReclaimHandlerDC() {
    RecordState& s = records();
    if (!s.dc && s.dc_window && gui::IsWindow(s.dc_window)) s.dc = gui::GetDC(s.dc_window);
}

WindowRecord* NewWindowRecord(uint32_t flags, uint16_t type) {
    auto* r = new WindowRecord;
    r->flags = flags;
    r->type = type;
    if (!(flags & kFlagNoDocument)) r->document = CurrentDocument();
    // Listed before it has a window, because WM_CREATE accepts only a listed record.
    records().live.push_back(r);
    MainLoop().windowsExist = true;
    return r;
}

// Takes the record over when it fails: after a null answer the record is freed and the caller must
// not use it again.
gui::HWND CreateWindowRecord(WindowRecord* record, const gui::Rect& rect, const char* title) {
    if (!is_live(record)) return nullptr;
    bool floating = record->flags & kFlagFloating;
    // Frame kind 3 gets a plain border, with neither caption nor system menu.
    bool caption = (record->flags & kFrameKindMask) != 3;
    uint32_t style = caption ? (gui::WS_CAPTION | gui::WS_SYSMENU) : gui::WS_BORDER;
    if (!(record->flags & kFlagFixedSize)) style |= gui::WS_THICKFRAME | (floating ? 0 : gui::WS_MAXIMIZEBOX);
    // WM_CREATE runs inside either of the calls below and ties record and window together, so
    // record->window is already set when the call returns.
    gui::HWND window = nullptr;
    if (floating) {
        window = gui::CreateWindowEx(gui::WS_EX_TOOLWINDOW, kDialogClass, title ? title : "",
                                     gui::WS_POPUP | style, rect.left, rect.top, rect.width(), rect.height(),
                                     Shell().frameWindow, 0, record);
    } else {
        gui::MdiCreateInfo info;
        info.class_name = kChildClass;
        info.title = title ? title : "";
        info.rect = rect;
        info.style = style;
        info.param = record;
        window = reinterpret_cast<gui::HWND>(
            gui::SendMessage(Shell().mdiClient, gui::WM_MDICREATE, 0, reinterpret_cast<gui::LPARAM>(&info)));
    }
    if (!window) {
        // A failed creation may have freed the record through WM_DESTROY already.
        if (is_live(record)) free_record(record);
        return nullptr;
    }
    if (MainLoop().hooks.window_created) MainLoop().hooks.window_created(record);
    CallWindowHandler(record, kGeometry, 0);
    return window;
}

// True means that the window has been closed, false that the query handler answered 0 or that the
// record is not listed.
bool RequestCloseWindowRecord(WindowRecord* record) {
    if (!is_live(record)) return false;
    if (CallWindowHandler(record, kCloseQuery) == 0) return false;
    // The query handler may have closed the window itself, which counts as success.
    if (!is_live(record)) return true;
    CallWindowHandler(record, kDeactivate);
    // Destroying the window sends WM_DESTROY, and that frees the record; it must not be used after
    // this.
    if (is_live(record) && record->window) gui::DestroyWindow(record->window);
    return true;
}

void PaintWindowRecord(WindowRecord* record) {
    RecordState& s = records();
    gui::PaintInfo info;
    gui::HDC dc = gui::BeginPaint(record->window, &info);
    gui::HDC saved_dc = s.dc;
    gui::HWND saved_window = s.dc_window;
    // With dc and dc_window set beforehand, CallWindowHandler gets no DC of its own, and the
    // handler draws into the one from BeginPaint, which is limited to the area that needs
    // painting.
    s.dc = dc;
    s.dc_window = record->window;
    // CallWindowHandler loads the shell's depth from the record, so the record has to take the
    // present depth first.
    record->depth = Shell().colourDepth;
    CallWindowHandler(record, kPaint, info.paint.left, info.paint.top);
    if (is_live(record)) record->painted = 1;
    gui::DeleteDC(dc);
    gui::EndPaint(record->window, &info);
    s.dc = saved_dc;
    s.dc_window = saved_window;
}

void ActivateWindowRecord(WindowRecord* record, bool active) {
    RecordState& s = records();
    if (!is_live(record)) return;
    // Clears active but leaves active_floating, which changes when another floating record is
    // activated, when its record is freed or when both are cleared.
    if (!active) {
        CallWindowHandler(record, kDeactivate);
        if (s.active == record) s.active = nullptr;
        return;
    }
    if (record->flags & kFlagFloating && !(record->flags & kFlagDialogAsChild)) {
        s.active_floating = record;
    } else {
        // A record flagged kFlagDialogAsChild becomes active without switching the menu bar.
        s.active = record;
        if (!(record->flags & kFlagDialogAsChild))
            if (auto f = InstalledShellHooks().switch_menu_bar) f(record);
    }
    // Set here and not in the handler, since CallWindowHandler would put the former document back
    // when the handler ends.
    if (!(record->flags & (kFlagNoDocument | kFlagOwnCursor)) && record->document)
        SetCurrentDocument(record->document);
    CallWindowHandler(record, kActivate);
}

void WindowMenusChanged(WindowRecord* record) {
    if (!is_live(record) || records().active != record) return;
    if (auto f = InstalledShellHooks().switch_menu_bar) f(record);
}

WindowRecord* ActiveWindowRecord() {
    return records().active;
}
WindowRecord* ActiveFloatingRecord() {
    return records().active_floating;
}

void ClearActiveWindowRecords() {
    records().active = nullptr;
    records().active_floating = nullptr;
}

void CloseWindowRecordNow(intptr_t record, intptr_t, intptr_t) {
    auto* r = reinterpret_cast<WindowRecord*>(record);
    // The record may have gone between posting and running. WM_CLOSE takes the usual way, so the
    // close query can still refuse.
    if (is_live(r) && r->window) gui::SendMessage(r->window, gui::WM_CLOSE, 0, 0);
}

// A handler can ask for its own window to be closed this way: the record stays whole until the
// deferred call runs.
void PostCloseWindow(WindowRecord* record) {
    PostDeferredCall(CloseWindowRecordNow, reinterpret_cast<intptr_t>(record));
}
void PostCloseCurrentWindow() {
    PostCloseWindow(CurrentWindowRecord());
}

gui::LRESULT DialogWindowProc(gui::HWND window, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    return record_proc(window, message, wparam, lparam, gui::DefWindowProc);
}

gui::LRESULT ChildWindowProc(gui::HWND window, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    return record_proc(window, message, wparam, lparam, gui::DefMdiChildProc);
}

void BroadcastDocumentRenamed(DocumentRecord* document) {
    // Handlers may open or close windows, so the loop runs over a copy of the list and passes over
    // records freed meanwhile.
    for (WindowRecord* r : std::vector<WindowRecord*>(records().live)) {
        if (!is_live(r) || r->document != document) continue;
        if (r->window && document) gui::SetWindowText(r->window, document->name);
        CallWindowHandler(r, kDocumentRenamed);
    }
}

// Asks no close query, so a handler cannot refuse.
void CloseWindowsOfDocument(DocumentRecord* document) {
    for (WindowRecord* r : std::vector<WindowRecord*>(records().live)) {
        if (!is_live(r) || r->document != document) continue;
        CallWindowHandler(r, kDeactivate);
        if (is_live(r) && r->window) gui::DestroyWindow(r->window);
        // Reached by records without a window; for the others WM_DESTROY has freed the record by
        // now.
        if (is_live(r)) free_record(r);
    }
}

WindowRecord* FirstWindowOfDocument(DocumentRecord* document) {
    for (WindowRecord* r : records().live)
        if (r->document == document && r->window) return r;
    return nullptr;
}

// Also counts records without a window, which FirstWindowOfDocument passes over.
int WindowCountOfDocument(DocumentRecord* document) {
    int n = 0;
    for (WindowRecord* r : records().live)
        if (r->document == document) ++n;
    return n;
}

int WindowRecordCount() {
    return int(records().live.size());
}

WindowRecord* WindowRecordAt(int index) {
    auto& live = records().live;
    return index >= 0 && size_t(index) < live.size() ? live[size_t(index)] : nullptr;
}

void ResetWindowRecords() {
    RecordState& s = records();
    for (WindowRecord* r : std::vector<WindowRecord*>(s.live)) {
        if (r->window) gui::DestroyWindow(r->window);
        if (is_live(r)) free_record(r);
    }
    // Drops the DC fields and the document mark as well, back to the starting values.
    s = RecordState{};
}

} // namespace mizar::app
