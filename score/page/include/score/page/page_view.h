#pragma once
// The score window's page view: its page buffer laid out from the window's staves, the sheet
// grid of the print view, the conversions between window pixels and page units, the lookups of
// pages, systems, slots and zones under a point, and the drawing of sheets, margins, page
// numbers, line starts and the staves of every visible system. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "score/layout/page_buffer.h"
#include "score/layout/page_layout.h"

namespace mizar::app {
struct WindowRecord;
}

namespace mizar::score {

constexpr uint16_t kPrintViewFlag = 0x2000, kPageViewFlag = 0x800, kPageViewStale = 0x1000;
constexpr int32_t kPageViewInset = 10; // pixels every page-view x is drawn further right

// The song position line of the page view as last drawn (window pixels), drawn by inverting so
// that drawing it again takes it away.
struct PageSongPositionLine {
    int32_t x = 0, top = 0, height = 0;
    bool shown = false;
    int32_t position = -1;      // the song position it stands for; -1 before the first
    int draws = 0, scrolls = 0; // for tests
};

struct PageViewState {
    uint8_t* content = nullptr;
    PageSongPositionLine line;
    PageBuffer buffer;
    PageRect rect;
    PageLayoutResult last;
    int built_for = -1; // the window staves' build the buffer was laid out from
    int layouts = 0;
    bool valid = false;
};

// The print view's sheet grid, kept while a print view is shown.
struct SheetGrid {
    int32_t columns = 0;
    int32_t cell_width = 0, cell_height = 0; // pixels
    int32_t origin_x = 0, origin_y = 0;
};

// What the print job shares with the score: the print page number (-1 prepare, then pages from
// 1; set to 0 after the last page) and the print state (0 screen, 1 printing, 2 export).
struct PagePrintGlobals {
    int16_t print_page = 0;
    int16_t print_state = 0;
    int32_t resolution = 150; // dots per inch the shell's job draws its pages at
    int32_t last_print_pages = 0;
};

struct PageViewGlobals {
    std::vector<PageViewState> views;
    SheetGrid grid;
    PagePrintGlobals print;
    PageRect printer_rect; // the printable rectangle of the last print job (page units)
    bool have_printer_rect = false;
    int misses = 0; // draws that found no system at the area's top left
    // What the last screen pass drew, for tests.
    int sheets_drawn = 0, margin_lines = 0, page_numbers = 0, systems_drawn = 0, names_drawn = 0, braces = 0;
    int rulers_drawn = 0;
    // Where the sheets' instrument names were drawn: the baseline's point and the alignment (0 from
    // x, 2 ending at x).
    struct NamePlace {
        int32_t x = 0, y = 0;
        int alignment = 0;
    };
    std::vector<NamePlace> name_places;
    std::vector<std::string> numbers_drawn;
    int32_t pending_locate = -1; // a "Goto Page..." position the next update locates at
};
PageViewGlobals& PageViews();
void ResetPageViews();
PageViewState* PageViewOf(const uint8_t* content);

// Installs the painter of the page view in the score window and the score's printing routine.
void InstallScorePages();

bool IsPrintView(const uint8_t* content);
// Sets or clears the window's page view (0x800) or print view (0x2000) flag.
void SetScoreViewFlags(uint8_t* content, uint16_t set, uint16_t clear);

// Lays the window's pages out until the sheet-stack point (page units), the position or page
// is covered (LayoutPages' limits); 1, or 0 when it could not.
int LayoutScorePages(uint8_t* content, const PageLayoutLimits& limits);
// Lays out again when the buffer stops (forward link 0) before the point, position or page.
int EnsurePagesLaidOut(uint8_t* content, int32_t x, int32_t y, int32_t position, int32_t page);

// Sheet grid.
int32_t SetPrintViewColumns(uint8_t* content, int32_t n);
int32_t PageCellLeft(int32_t n);
int32_t PageCellTop(int32_t n);
int PageGridExtent(int32_t n, int32_t* width, int32_t* height);
int32_t GridToStackPoint(int32_t* x, int32_t* y);
int32_t StackToGridPoint(int32_t* x, int32_t* y);
// The stack y (page units) of a print-view point; 0x7FFFFFFF when it lies above y.
int32_t StackedYOfPoint(int32_t x, int32_t y);

// A window point in page units of the buffer's frame (the sheet stack in the print view).
bool WindowToPagePoint(const uint8_t* content, int32_t x, int32_t y, int32_t* px, int32_t* py);
int32_t FirstPositionOfPage(uint8_t* content, int32_t n);
// The song position line: moved to the position (with Catch on, the pages laid out to it and the
// window scrolled when the line's system is not in view: the line's x and its system's top, or the
// sheet's top for the first system of page 1, to the area's left and top). Nothing while the
// layout is not valid or no system holds the position.
void UpdatePageSongPositionLine(uint8_t* content, int32_t position);
// Where the line of a position stands (window pixels); false when no system holds it. `doc_top`
// answers the window y of the first sheet's top and `first` whether it is page 1's first system.
bool PageSongPositionGeometry(uint8_t* content, int32_t position, int32_t* x, int32_t* top, int32_t* height,
                              bool* first, int32_t* doc_top);
// Draws (or, drawn again, takes away) the line in the window; `previous` erases that one first.
void PageSongPositionXor(uint8_t* content, const PageSongPositionLine* previous);
// After a paint of the page view: the line drawn again over the fresh sheets.
void DrawPageSongPositionAfterPaint(uint8_t* content);
// Takes the line away when it shows.
void HidePageSongPositionLine(uint8_t* content);
// Tracks the mouse while the button is held and moves the song position (and the line) with it,
// snapped to the display's division; with the divide tool (1) the window's sequence (or, for a
// folder, each shown sequence it launches) is split at the final position in one undo step
// "Divide". Catch returns to what it was. Answers the final position.
constexpr uint8_t kDivideTool = 1;
constexpr const char* kUndoDivide = "Divide";
int32_t DragSongPositionLine(uint8_t* content, uint8_t tool);
// Splits at a song position as the divide drag's release does; the sequences split.
int DivideAtSongPosition(uint8_t* content, int32_t position);
// A press at (x, y) on the line (within 3 pixels beside it and inside its span) starts the drag;
// true when it did.
constexpr int32_t kLineGrabReach = 3;
bool PageSongPositionLineClick(uint8_t* content, int32_t x, int32_t y, uint8_t tool);

// Whether the window follows the song position (its Catch).
bool ScoreWindowCatches(const uint8_t* content);

// "Goto Page...": the page number kept between uses (1 to 9,999), and the dialog's OK action: the
// window's pages laid out up to that page, the song located at the page's first position (a page
// beyond the score takes the first position of the last page). While the song plays Catch goes
// off and the position waits for the next update. Answers the position, -1 when the window shows
// no page view.
int32_t& GotoPageNumber();
int32_t GotoPageAction(uint8_t* content, int32_t page, bool playing = false);
// The "Goto Page..." window for the current score window in the page view: one number field
// "Page:" (1 to 9,999); OK runs GotoPageAction. Nothing for other windows. Answers the position
// located, -1 when cancelled or not in the page view.
int32_t GotoPageDialog(uint8_t* content);
int PageExists(uint8_t* content, int32_t n);
// The number of the page under a window point (0 none) and its sheet rectangle in pixels.
int32_t PageRectAtPoint(const uint8_t* content, int32_t x, int32_t y, int32_t rect[4]);

// The zone of a window point: page, code (0xFFFF outside), coordinates from the anchors.
struct PageZone {
    int32_t page = 0;
    uint16_t code = 0xFFFF;
    int32_t x = 0, y = 0;
};
PageZone PagePointZone(const uint8_t* content, int32_t x, int32_t y);
// The zone of a point given in page units relative to its sheet's top left corner.
PageZone PageZoneOf(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height);
// The window's staff (index into its staves) whose lines, or up to four staff spaces above or
// below them, hold a window point of the page view; the nearest when several do. -1 for none.
int PageStaffAtPoint(const uint8_t* content, int32_t x, int32_t y);
// That staff with its top line's window y in the system under the point and the point's position
// (map time) through the system's x map; staff -1 for none.
struct PageStaffPoint {
    int staff = -1;
    int32_t top = 0, position = 0;
};
PageStaffPoint PageStaffPointAt(const uint8_t* content, int32_t x, int32_t y);
// The position under a window point through its system's x map (plain x map elsewhere).
int32_t PageXToClock(const uint8_t* content, int32_t x, int32_t y);

// Drawing.
bool ShowMarginLines(int32_t factor);
// Draws the page view (page -1: what the window shows) or one page alone at the device's origin;
// 1 when something was drawn.
int DrawScorePages(uint8_t* content, int32_t page);
// What the window shows of the pages without the sheets' shadows and the lines between systems:
// the score alone, for an area copied as a bitmap.
int DrawScorePagesWithoutSheets(uint8_t* content);
// The drag image's walk over the visible systems: only the display records, in the drawing mode
// and at the drag offsets the caller set (ScoreDrawing()); 1 when a page was walked.
int DrawScorePageFeedback(uint8_t* content);
// A ruler's marks from `from` to `from + length` pixels off the sheet's edge, a unit an inch or a
// centimetre at `pixels_per_inch`: where each tick stands (pixels from the ruler's start), its
// kind (0 a unit's long tick, 1 a unit's middle, 2 a short one) and, on numbered ticks, the
// units counted from the edge (-1 none). Units narrower than 24,001/1024 pixels are numbered
// every fifth; up to 40,000/1024 pixels they are halved, wider ones cut in eighths (inch) or
// tenths (cm).
struct RulerMark {
    int32_t at = 0;
    int kind = 0;
    int number = -1;
};
std::vector<RulerMark> RulerMarks(int32_t from, int32_t length, int32_t pixels_per_inch, bool inch);
// A ruler drawn at (x, y), `length` along and `breadth` across, its ticks rising from the bottom
// (from the right when vertical), each number 2 pixels beside its tick.
void DrawRuler(int32_t x, int32_t y, int32_t length, int32_t breadth, bool vertical, int32_t pixels_per_inch,
               bool inch, int32_t from = 0);
// The page view's rulers: the top row (a ruler per sheet across, one of 9,999 pixels outside the
// print view, and the unit mark in its corner) and the left column (a line at the top of every
// system in view and, while the row is shown, the system's vertical ruler counted from its
// sheet's top). Answers the rulers drawn.
int DrawScoreRulers(uint8_t* content);

// The page number text of a page (empty when none is shown there).
std::string PageNumberText(const ScoreSettings& s, int32_t page);
// The name shown for a staff's instrument: the program's name through a multi instrument, else
// the object's name.
std::string InstrumentNameOfEnvObject(int32_t object);

// The score's printing routine: page -1 prepares (page view, every page laid out) and answers the
// page count, then page n (from 0) draws into the drawing device and answers whether it exists.
int32_t PrintScorePages(int32_t page, int32_t width, int32_t height);
// The page view's score in an area of its window, in window pixels, as printed output (the
// copied area's drawing); false when the window is no score window in the page view.
bool DrawScoreArea(app::WindowRecord* window, int32_t x, int32_t y, int32_t width, int32_t height);

} // namespace mizar::score
