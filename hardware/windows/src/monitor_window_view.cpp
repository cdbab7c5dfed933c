// The MIDI monitor on screen: the rows of the log's lines under the column header, only those in
// the visible area drawn, and the window's menus over the monitor's commands.
#include "hardware/windows/monitor_window_view.h"

#include <algorithm>
#include <cstdio>

#include "app/menu_items.h"
#include "app/platform/gdi.h"
#include "hardware/surface/monitor.h"

namespace mizar::hardware::surface {

namespace {
// The unit for all column positions; the floor of 5 keeps the columns apart when the measured
// width is very small.
int32_t char_width() {
    return std::max<int32_t>(app::TextWidth("0"), 5);
}
// The columns in character widths: the offset margin, the header text, then the bytes.
constexpr int32_t kMarginChars = 5, kHeaderChars = 30, kCharColumnChars = 48;

// The low byte picks the command, and the enable bit is passed on to it as ask. Any number other
// than 0 and 1 ends up at Clear.
int16_t monitor_edit_item(int16_t a) {
    const int32_t which = a & 0xFF;
    const int32_t ask = a & app::kMenuAsksEnabled;
    switch (which) {
    case 0:
        return int16_t(CutMonitorLog(ask));
    case 1:
        return int16_t(CopyMonitorLog(ask));
    default:
        return int16_t(ClearMonitorLog(ask));
    }
}
int16_t monitor_option_item(int16_t a) {
    return int16_t(ToggleMonitorOption(a & 0x3FF));
}
int16_t monitor_type_item(int16_t a) {
    return int16_t(ToggleMonitorMessageType(a & 0x3FF));
}
} // namespace
} // namespace mizar::hardware::surface

#include "app/menu_list_macros.h"
namespace mizar::hardware::surface {
namespace {
// The Edit commands ask just whether they are enabled; the View items also ask whether they carry
// a check mark.
constexpr int kAsk = app::kMenuAsksEnabled, kAskBoth = app::kMenuAsksEnabled | app::kMenuAsksChecked;
app::MenuItem g_monitor_edit[] = {
    ITEM(" Cut|^X|Cuts the selection and moves it on the Clipboard", monitor_edit_item, kAsk | 0),
    ITEM(" Copy|^C|Copies the selection to the Clipboard", monitor_edit_item, kAsk | 1),
    ITEM(" Clear|BS|Deletes the selection", monitor_edit_item, kAsk | 2), END};
// The message types count 0 to 7 in the order of the MIDI status bytes 0x80 to 0xF0, so Control
// Change (0xB0) is 3. Reordering the items must leave each number with its label.
app::MenuItem g_monitor_view[] = {
    ITEM(" MIDI In", monitor_option_item, kAskBoth | kMonitorHideInput),
    ITEM(" MIDI Out", monitor_option_item, kAskBoth | kMonitorHideOutput),
    SEP,
    ITEM(" Time Stamps", monitor_option_item, kAskBoth | kMonitorHideTime),
    ITEM(" ... of status bytes only", monitor_option_item, kAskBoth | kMonitorAllBytes),
    SEP,
    ITEM(" Note Off", monitor_type_item, kAskBoth | 0),
    ITEM(" Note On", monitor_type_item, kAskBoth | 1),
    ITEM(" Poly Pressure", monitor_type_item, kAskBoth | 2),
    ITEM(" Control Change", monitor_type_item, kAskBoth | 3),
    ITEM(" Program Change", monitor_type_item, kAskBoth | 4),
    ITEM(" Channel Pressure", monitor_type_item, kAskBoth | 5),
    ITEM(" Pitch Bend", monitor_type_item, kAskBoth | 6),
    ITEM(" System Messages", monitor_type_item, kAskBoth | 7),
    END};
app::MenuItem g_monitor_bar[] = {SUB(" &Edit ||Commands for the Clipboard", g_monitor_edit),
                                 SUB(" &View ||Viewing options for the window", g_monitor_view), END};
} // namespace

// Scrolling and drawing both take the height from here, so they agree on where a row lies. A line
// height of 16 gives 17; small fonts still get 14.
int32_t MonitorRowHeight() {
    return std::max<int32_t>(14, app::Gdi().line_height + 1);
}

// Counts the rows alone, without the column header: 100 lines of 14 with 400 visible scroll to
// 1000. A log that fits gives 0.
int32_t MonitorScrollToEnd(int32_t visible) {
    return std::max<int32_t>(MonitorLineCount() * MonitorRowHeight() - std::max<int32_t>(visible, 1), 0);
}

// Returns the height of all rows and writes the header's height to *header, which must not be
// null.
int32_t DrawMonitorWindow(SurfaceWindow& w, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t* header) {
    const int32_t cw = char_width(), rh = MonitorRowHeight();
    // With x at 0 and characters 7 wide, the margin starts at 4, the header text at 39, the bytes
    // at 249 and the characters at 585.
    const int32_t margin_x = x + 4, header_x = margin_x + kMarginChars * cw;
    const int32_t hex_x = header_x + kHeaderChars * cw, chars_x = hex_x + kCharColumnChars * cw;
    // Erases past the end of the character column even when the window is narrower, because the
    // text below is drawn at full width regardless.
    app::EraseBox(x, y, std::max(width + 8, chars_x + 17 * cw - x), std::max(height, int32_t(64)));
    // The column header: the 16 digits above the hexadecimal columns, three widths apart.
    for (int c = 0; c < kMonitorLineBytes; ++c) {
        const char digit[2] = {"0123456789ABCDEF"[c], 0};
        app::DrawString(hex_x + 3 * c * cw, y + 2, digit);
    }
    const int32_t top = y + rh + 4;
    app::DrawHLine(x, top - 2, std::max(width, chars_x + 16 * cw - x));
    *header = top - y;
    const int32_t count = MonitorLineCount();
    // Covers the lines that are not drawn too, and is at least 64 even for an empty log.
    const int32_t total = std::max<int32_t>(count * rh, 64);
    const int32_t visible = std::max<int32_t>(height - (top - y), rh);
    const int32_t first = std::max<int32_t>(w.scroll / rh, 0);
    // The extra row fills a partly visible last place: 100 pixels with rows of 14 hold 7 full
    // rows, so up to 8 are drawn.
    const int32_t last = std::min<int32_t>(count, first + visible / rh + 1);
    for (int32_t k = first; k < last; ++k) {
        const MonitorLine& l = MonitorLineAt(k);
        const int32_t ly = top + (k - first) * rh;
        // A negative offset marks a line without one, and its margin stays empty.
        if (l.offset >= 0) {
            char off[8];
            // Just the low 16 bits are shown, so 0x12345 reads 2345 and the text stays four digits
            // wide.
            std::snprintf(off, sizeof off, "%04X", unsigned(l.offset & 0xFFFF));
            app::DrawString(margin_x, ly, off);
        }
        if (!l.header.empty()) app::DrawString(header_x, ly, l.header);
        // Byte by byte, so that the columns stay under the header's digits.
        for (size_t i = 0; i * 3 + 1 < l.hex.size(); ++i)
            app::DrawString(hex_x + int32_t(3 * i) * cw, ly, std::string_view(l.hex).substr(3 * i, 2));
        app::DrawString(chars_x, ly, l.chars);
    }
    return total;
}

app::MenuItem* MonitorWindowMenus() {
    return g_monitor_bar;
}

} // namespace mizar::hardware::surface
