// Printing the score: the print job's prepare call lays every page out in the page view, each
// page call draws one page at the printer's resolution.
#include "score/page/page_view.h"

#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/platform/gdi_device.h"
#include "app/window_record.h"
#include "score/draw/display_drawing.h"
#include "score/draw/score_view.h"
#include "score/layout/score_fonts.h"
#include "score/window/staff_table.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"

namespace mizar::score {

namespace {

constexpr const char* kAlertNothingToPrint = "[1][no printable content][Cancel]";

uint8_t* front_score_window() {
    view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
    uint8_t* c = w ? w->content() : nullptr;
    return c && view::ContentType(c) == kScoreWindowTypeWord ? c : nullptr;
}

// The print state is raised while the score lays out or draws for the job, and the drawing
// knows it prints (no selection colours); the window's zoom and scale come back however the
// call ends.
class PrintScope {
public:
    explicit PrintScope(uint8_t* content) : content_(content), output_(ScoreDrawing().output) {
        ++PageViews().print.print_state;
        ScoreDrawing().output = 1;
    }
    ~PrintScope() {
        --PageViews().print.print_state;
        ScoreDrawing().output = output_;
        if (const ScoreView* v = ScoreViewOf(content_)) ApplyScoreViewZoom(*v);
    }
    PrintScope(const PrintScope&) = delete;
    PrintScope& operator=(const PrintScope&) = delete;

private:
    uint8_t* content_;
    int output_;
};

} // namespace

int32_t PrintScorePages(int32_t page, int32_t width, int32_t height) {
    PagePrintGlobals& g = PageViews().print;
    g.print_page = int16_t(page < 0 ? -1 : page + 1);
    uint8_t* c = front_score_window();
    if (!c || PrepareScoreLayout(c) < 0) {
        app::ShowAlert(1, kAlertNothingToPrint);
        g.print_page = 0;
        g.print_state = 0;
        return 0;
    }
    ActivateScoreWindow(c, true);
    const int32_t res = std::max(g.resolution, 1);
    if (page < 0) {
        // The printer's page in page units: the layout keeps it for the screen too.
        PageRect r;
        r.right = int32_t(int64_t(std::max(width, 1)) * 1024 / res);
        r.bottom = int32_t(int64_t(std::max(height, 1)) * 1024 / res);
        r.resolution = res;
        PageViews().printer_rect = r;
        PageViews().have_printer_rect = true;
        SetPrintViewColumns(c, 0);
        SetScoreViewFlags(c, kPageViewFlag, kPageViewStale);
        PrintScope scope(c);
        PageLayoutLimits all;
        all.pages = 9999;
        if (!LayoutScorePages(c, all)) return 0;
        g.last_print_pages = PageViewOf(c)->last.pages;
        return g.last_print_pages;
    }
    const int32_t n = page + 1;
    if (!PageExists(c, n)) {
        g.print_page = 0;
        return 0;
    }
    int drawn = 0;
    {
        // The printable rectangle is the page's clip, whatever the screen's port held.
        PrintScope scope(c);
        const app::GdiRect screen_clip = app::Gdi().clip;
        app::Gdi().clip = app::GdiRect{0, 0, width, height};
        if (app::Gdi().device) app::Gdi().device->SetClip(&app::Gdi().clip);
        drawn = DrawScorePages(c, n);
        app::Gdi().clip = screen_clip;
    }
    if (!PageExists(c, n + 1)) g.print_page = 0;
    return drawn;
}

bool DrawScoreArea(app::WindowRecord* window, int32_t x, int32_t y, int32_t width, int32_t height) {
    view::EditorWindow* w = view::EditorWindowOfRecord(window);
    uint8_t* c = w ? w->content() : nullptr;
    if (!c || view::ContentType(c) != kScoreWindowTypeWord || !IsPageView(c)) return false;
    if (PrepareScoreLayout(c) < 0) return false;
    ScoreView* sv = ScoreViewOf(c);
    if (!sv) return false;
    // Only the staves' body: the left column and the rulers are not the score.
    const view::AreaRect body = ScoreBodyRect(c);
    const int32_t left = std::max(x, body.x), top = std::max(y, body.y);
    const int32_t right = std::min(x + width, body.x + body.w),
                  bottom = std::min(y + height, body.y + body.h);
    ApplyScoreViewZoom(*sv);
    int32_t ux = 0, uy = 0;
    WindowToPagePoint(c, body.x + body.w, body.y + body.h, &ux, &uy);
    EnsurePagesLaidOut(c, ux, uy, 0x7F000000, 400);
    if (right <= left || bottom <= top) return true;
    // Drawn as output (no selection colours); what the window's tools hit stays the last paint's.
    ScoreDrawState& d = ScoreDrawing();
    const auto hits = d.hits;
    const auto own_clefs = d.own_clefs;
    const int output = d.output;
    d.output = 1;
    view::PortResetClip();
    view::PortClipToRect(left, top, right - left, bottom - top);
    app::SetForeColorRef(0xFFFFFF);
    app::FillBox(left, top, right - left, bottom - top);
    app::SetForeColorRef(0);
    DrawScorePagesWithoutSheets(c);
    view::PortResetClip();
    d.output = output;
    d.hits = hits;
    d.own_clefs = own_clefs;
    return true;
}

} // namespace mizar::score
