// The help tag as a frameless tool window of the platform's static control, and the cursor zones.
#include "editors/help_tag.h"

#include "app/cursors.h"
#include "app/mouse_input.h"
#include "app/window_record.h"
#include "editors/arrange_window.h"
#include "editors/track_list.h"
#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/cursor.h"
#include "viewengine/editor_content.h"
#include "viewengine/position_fields.h"

#include <cstdlib>

namespace mizar::editors {
namespace {

// The offsets keep the tag to the right of and below the point passed to the drawing call.
constexpr int32_t kOffsetX = 16, kOffsetY = 20, kWidth = 230, kHeight = 34;
constexpr uint16_t kHyperType = 28739, kTempoHyperType = 28761, kMatrixType = 28738, kArrangeType = 28745;
constexpr int32_t kTrackFontHeight = 13;

// Holds the static control's own window procedure, to which `help_tag_proc` hands every message
// but the show message. One slot is enough because there is a single tag window.
gui::WindowProc& static_proc() {
    static gui::WindowProc p = nullptr;
    return p;
}

// The static control learns 1033: show without taking the focus, or hide.
gui::LRESULT help_tag_proc(gui::HWND w, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    if (message == kHelpTagShowMessage) {
        gui::ShowWindow(w, wparam ? gui::SW_SHOW : gui::SW_HIDE);
        return 1;
    }
    return gui::CallWindowProc(static_proc(), w, message, wparam, lparam);
}

gui::HWND tag_window() {
    HelpTagState& h = HelpTag();
    // A handle can outlive its window, so a destroyed tag is noticed here and created again.
    if (h.window && gui::IsWindow(h.window)) return h.window;
    h.window = gui::CreateWindowEx(gui::WS_EX_TOOLWINDOW, gui::kStaticClass, "", gui::WS_POPUP, 0, 0, kWidth,
                                   kHeight, nullptr, 0, nullptr);
    if (!h.window) return nullptr;
    // The old procedure has to be stored before the new one goes in, because the new one forwards
    // to it from its first message on.
    static_proc() = reinterpret_cast<gui::WindowProc>(gui::GetWindowLongPtr(h.window, gui::GWLP_WNDPROC));
    gui::SetWindowLongPtr(h.window, gui::GWLP_WNDPROC, reinterpret_cast<intptr_t>(&help_tag_proc));
    const gui::Rect r = gui::GetClientRect(h.window);
    h.width = r.width();
    h.height = r.height();
    return h.window;
}

struct ZoneState {
    // -1 means the mouse is over no zone; the 0 that `CursorZoneAt` returns for the same case is
    // never stored.
    int zone = -1;
    const uint8_t* content = nullptr;
};
ZoneState& zones() {
    static ZoneState z;
    return z;
}

std::string trimmed(std::string s) {
    // Fixed blanks must become plain spaces first, since the searches below look for nothing else.
    // Text of blanks alone comes back empty.
    s = view::FixedBlanksToSpaces(std::move(s));
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Read from the key state, never from the queue: the idle pass must not take the clicks and keys
// that the windows are still to get.
bool buttons_down() {
    // The high bit of the result says the key is down now, which makes the value negative.
    return gui::GetAsyncKeyState(gui::VK_LBUTTON) < 0 || gui::GetAsyncKeyState(gui::VK_RBUTTON) < 0;
}

void apply_zone_cursor(int zone) {
    switch (zone) {
    case kZoneTrackHand:
        app::SetOpenHandCursor();
        break;
    case kZoneZoomHandle:
        app::SetPointingHandCursor();
        break;
    case kZoneCorner:
        app::SetCursorById(gui::IDC_SIZENWSE);
        break;
    // Also reached with -1, so leaving a zone brings the arrow back.
    default:
        app::SetArrowCursor();
        break;
    }
}

} // namespace

HelpTagState& HelpTag() {
    static HelpTagState s;
    return s;
}

void BeginHelpTagDrawing(int format) {
    HelpTagState& h = HelpTag();
    h.format = format;
    // The empty text tells the next `DrawHelpTagText` that the window is still hidden and has to
    // be shown.
    h.text.clear();
    h.shown = true;
    h.text_x = 0;
    h.text_y = 3;
}

void DrawHelpTagText(const std::string& operation, const std::string& value, int32_t x, int32_t y) {
    HelpTagState& h = HelpTag();
    // Text is drawn only between begin and end; a late call can't bring the tag back.
    if (!h.shown) return;
    const std::string text = value.empty() ? operation : operation + "\n" + value;
    gui::HWND w = tag_window();
    if (!w) {
        h.text = text;
        return;
    }
    if (text != h.text) gui::SetWindowText(w, text);
    gui::MoveWindow(w, x + kOffsetX, y + kOffsetY, kWidth, kHeight, true);
    // Text and place are set before this, so the tag appears finished. It is shown only on the
    // first draw after a begin; later draws just move it and change its text when that differs.
    if (h.text.empty()) gui::SendMessage(w, kHelpTagShowMessage, 1, 0);
    h.text = text;
}

void EndHelpTagDrawing() {
    HelpTagState& h = HelpTag();
    // The window stays for the next drag; it only hides.
    if (h.window && gui::IsWindow(h.window)) gui::SendMessage(h.window, kHelpTagShowMessage, 0, 0);
    h.shown = false;
}

std::string ObjectTagText(int32_t start, int32_t length) {
    // The sign is written apart from the number, so only the magnitude is divided and formatted: a
    // length of -512 gives "-" and then the text for 2.
    const int32_t magnitude = length < 0 ? -length : length;
    return "Start " + trimmed(view::FormatPositionText(start)) + "    Length " + (length < 0 ? "-" : "") +
           trimmed(view::FormatLengthBeats(magnitude / 256));
}

int CursorZoneAt(uint8_t* c, int32_t x, int32_t y) {
    if (!c) return 0;
    const uint16_t type = view::ContentType(c);
    if (type != kMatrixType && type != kHyperType && type != kTempoHyperType && type != kArrangeType)
        return 0;
    const int32_t width = view::ContentU16(c, view::content::kWidth);
    if (type == kArrangeType) {
        const int32_t top = RowsTop(c);
        if ((c[arr::kViewA] & kViewTrackNumbers) && x > 1 && x <= 32 && y >= top &&
            x < 3 * kTrackFontHeight) {
            int32_t row_top = 0, row_height = 0;
            const int track = TrackRowAtY(c, y, &row_top, &row_height);
            if (track > 0) {
                // The zoom handle is tested before the hand, since it lies inside the same strip
                // of the row.
                if (TrackColumnAt(c, ArrangeFolder(c), track, x, y - row_top, row_height) ==
                    TrackColumn::ZoomHandle)
                    return kZoneZoomHandle;
                // Rows lower than 21 pixels give the hand over their full height; taller ones
                // leave out the bottom 12. A row at 100 with height 40 shows the hand down to 127,
                // and from 128 on there is no zone.
                if (row_height < 21 || y < row_top + row_height - 12) return kZoneTrackHand;
                return 0;
            }
        }
        // A square of 6 by 6 pixels at the right edge, just above the rows: with width 400 and top
        // 50 it covers x 394 to 399 and y 44 to 49.
        if (x >= width - 6 && x < width && y >= top - 6 && y < top) return kZoneCorner;
        return 0;
    }
    const int32_t top = view::ContentU16(c, view::content::kRulerHeight);
    if (x >= width - 6 && x < width && y >= top - 6 && y < top) return kZoneCorner;
    return 0;
}

int UpdateHelpTagAtMouse(uint8_t* c) {
    ZoneState& z = zones();
    const int before = z.zone;
    // Starting from no zone means that every failed test below, a pressed button or a captured
    // mouse included, counts as leaving the zone.
    z.zone = -1;
    app::WindowRecord* r = app::CurrentWindowRecord();
    if (c && r && r->window && r->content == c && !buttons_down() && app::Mouse().captureDepth == 0) {
        gui::Point p = gui::GetCursorPos();
        // Only over the client area: the frame and title keep the platform's cursors.
        if (gui::WindowFromPoint(p) == r->window && gui::ScreenToClient(r->window, &p)) {
            const gui::Rect client = gui::GetClientRect(r->window);
            if (p.x >= 0 && p.y >= 0 && p.x < client.width() && p.y < client.height()) {
                const int zone = CursorZoneAt(c, p.x, p.y);
                if (zone) z.zone = zone;
            }
        }
    }
    // The cursor is set only when the zone changes. While the mouse stays outside the zones
    // nothing is set, which leaves cursors chosen elsewhere alone.
    if (z.zone != before && (z.zone > 0 || before > 0)) apply_zone_cursor(z.zone);
    z.content = c;
    return z.zone > 0 ? 1 : 0;
}

int CurrentCursorZone() {
    return zones().zone;
}

} // namespace mizar::editors
