// The shell's drawing services against the toolkit doing the same directly: one stand-in score
// page printed to a PDF file against QPdfWriter drawing that page; MeasureText and
// DrawTextWithFont per call against QFontMetrics and QPainter::drawText; and a Preferences page
// switch up to its first paint against the 30 ms update cycle.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/platform/text_fonts.h"
#include "app/printing.h"
#include "app/startup.h"
#include "app/window_record.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/print.h"
#include "platform/gui/window.h"
#include "score/score_print.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/editor_windows.h"
#include "viewengine/preferences_window.h"
#include "viewengine/spec_window.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace mizar;

namespace {

constexpr double kUpdateCycleUs = 30000.0;
// Both print paths use this resolution, so neither gains from a coarser page.
constexpr int32_t kDpi = app::kPrintResolution;

// The process id in the name keeps the files of simultaneous runs apart.
std::string TempPath(const char* name) {
    const char* t = std::getenv("TMPDIR");
    return std::string(t ? t : "/tmp") + "/mizar-bench-" + std::to_string(getpid()) + "-" + name;
}

// Each benchmark calls this first, so any of them can be run alone; the flag makes later calls
// return at once.
void SetUpShell() {
    static bool done = false;
    if (done) return;
    done = true;
    static int argc = 1;
    static char name[] = "bench_shell_print";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static std::string home = TempPath("home");
    // Set before the shell starts, and without replacing a value that the caller has given.
    setenv("MIZAR_HOME", home.c_str(), 0);
    gui::GuiStartup(argc, argv);
    app::ResetShellState();
    app::AlertTestReset();
    view::InstallPortDrawingServices();
    view::ResetEditorWindows();
    view::InstallEditorWindows();
    app::InstallSongDocuments();
    // The window classes have to exist before the main window is created from them.
    app::RegisterWindowClasses();
    app::CreateMainWindow();
    gui::ShowWindow(app::Shell().frameWindow, gui::SW_SHOW);
    app::DocumentRecord* d = nullptr;
    app::NewDocumentFromAutoload(false, &d);
    app::InitFonts();
    app::CreateTextFonts();
}

// Our path: the page drawn through the drawing layer into a back buffer, then into the PDF.
double PrintOurs(const std::string& path) {
    const uint64_t t0 = platform::MicrosecondsNow();
    gui::PrintRequest request;
    request.file = path;
    gui::PrintOutput out;
    out.Start(request, gui::PageSetup{}, kDpi, "bench");
    // The page size is read only after Start has been given the page setup and resolution.
    const int32_t w = out.page_width(), h = out.page_height();
    // The call for page -1 comes before page 0 and before this function sets a drawing device.
    score::PrintScore(-1, w, h);
    gui::DrawSurface surface(w, h);
    view::SurfaceDevice device(surface);
    app::SetGdiDevice(&device);
    score::PrintScore(0, w, h);
    // The device is a local object, so the drawing layer must let go of its address before this
    // function returns.
    app::SetGdiDevice(nullptr);
    out.DrawPage(surface);
    out.Finish();
    return double(platform::MicrosecondsNow() - t0);
}

// The toolkit drawing the same page (its text and seven bars of the digit 1's two segments and
// the frame of the page) straight into QPdfWriter.
double PrintQt(const std::string& path) {
    const uint64_t t0 = platform::MicrosecondsNow();
    QPdfWriter pdf(QString::fromStdString(path));
    pdf.setResolution(kDpi);
    // An A4 page with 10 mm margins leaves 190 by 277 mm; the width and height read below are that
    // area in dots.
    pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(210, 297), QPageSize::Millimeter), QPageLayout::Portrait,
                                  QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
    QPainter p(&pdf);
    const int w = p.device()->width(), h = p.device()->height();
    p.fillRect(0, 0, w, h, Qt::white);
    p.drawText(w / 20, h / 40 + 12, "Page 1");
    // The sizes derive from the page height: with h at 1000, dh is 200, dw is 100 and t is 12. The
    // two bars share the right edge of the centred digit cell and meet halfway down.
    const int dh = h / 5, dw = dh / 2, t = dw / 8, x = (w - dw) / 2, y = (h - dh) / 2;
    p.fillRect(x + dw - t, y, t, dh / 2, Qt::black);
    p.fillRect(x + dw - t, y + dh / 2, t, dh / 2, Qt::black);
    // Ending the painter here completes the PDF inside the timed span, as Finish does on the other
    // path.
    p.end();
    return double(platform::MicrosecondsNow() - t0);
}

// The library's own time covers both paths together, so the comparison lies in the counters. A
// ratio above 1 means that our path took less time.
void BM_OnePageToPdfVersusQPdfWriter(benchmark::State& state) {
    SetUpShell();
    const std::string ours = TempPath("ours.pdf"), qt = TempPath("qt.pdf");
    double ours_us = 0, qt_us = 0;
    for (auto _ : state) {
        ours_us += PrintOurs(ours);
        qt_us += PrintQt(qt);
    }
    std::remove(ours.c_str());
    std::remove(qt.c_str());
    const double n = double(state.iterations());
    state.counters["ours_us"] = ours_us / n;
    state.counters["qt_us"] = qt_us / n;
    state.counters["ratio_vs_qt"] = qt_us / ours_us;
}
BENCHMARK(BM_OnePageToPdfVersusQPdfWriter)->Unit(benchmark::kMillisecond)->Iterations(20);

constexpr const char* kText = "Allegro ma non troppo";
// One call is too short for a microsecond clock, so each reading spans a thousand.
constexpr int kCalls = 1000;

void BM_MeasureTextVersusQFontMetrics(benchmark::State& state) {
    SetUpShell();
    const app::FontDescriptor d{1, 2, 14, 0};
    const QFont font("Arial", 14);
    double ours_us = 0, qt_us = 0;
    // Summing the results gives the compiler a value it must compute, so neither measuring loop
    // can be dropped.
    int64_t sink = 0;
    for (auto _ : state) {
        uint64_t t0 = platform::MicrosecondsNow();
        for (int i = 0; i < kCalls; ++i) {
            const app::GdiRect r = app::MeasureText(kText, &d);
            sink += r.left + r.top;
        }
        ours_us += double(platform::MicrosecondsNow() - t0);
        t0 = platform::MicrosecondsNow();
        for (int i = 0; i < kCalls; ++i) {
            // Built anew in each pass, so the toolkit's figure includes making the metrics from
            // the font.
            const QFontMetrics m(font);
            sink += -m.horizontalAdvance(kText) - m.ascent();
        }
        qt_us += double(platform::MicrosecondsNow() - t0);
    }
    benchmark::DoNotOptimize(sink);
    const double calls = double(state.iterations()) * kCalls;
    // With 1,000 calls an iteration, microseconds per iteration equal nanoseconds per call: 2,000
    // us reads as 2,000 ns.
    state.counters["ours_ns_per_call"] = ours_us * 1000 / calls;
    state.counters["qt_ns_per_call"] = qt_us * 1000 / calls;
    state.counters["ratio_vs_qt"] = qt_us / ours_us;
}
BENCHMARK(BM_MeasureTextVersusQFontMetrics)->Unit(benchmark::kMillisecond);

void BM_DrawTextWithFontVersusQPainter(benchmark::State& state) {
    SetUpShell();
    const app::FontDescriptor d{1, 0, 14, 0};
    gui::DrawSurface surface(400, 100);
    view::SurfaceDevice device(surface);
    QImage image(400, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QFont font("Arial", 14);
    double ours_us = 0, qt_us = 0;
    for (auto _ : state) {
        // Set and cleared outside the timed span. Clearing it in each iteration also leaves no
        // pointer to the local device once the benchmark returns.
        app::SetGdiDevice(&device);
        uint64_t t0 = platform::MicrosecondsNow();
        for (int i = 0; i < kCalls; ++i)
            app::DrawTextWithFont(10, 50, kText, d);
        ours_us += double(platform::MicrosecondsNow() - t0);
        app::SetGdiDevice(nullptr);
        t0 = platform::MicrosecondsNow();
        for (int i = 0; i < kCalls; ++i) {
            // One painter per call, as each of our calls draws through the buffer's own.
            QPainter p(&image);
            p.setFont(font);
            p.drawText(10, 50, kText);
        }
        qt_us += double(platform::MicrosecondsNow() - t0);
    }
    const double calls = double(state.iterations()) * kCalls;
    state.counters["ours_ns_per_call"] = ours_us * 1000 / calls;
    state.counters["qt_ns_per_call"] = qt_us * 1000 / calls;
    state.counters["ratio_vs_qt"] = qt_us / ours_us;
}
BENCHMARK(BM_DrawTextWithFontVersusQPainter)->Unit(benchmark::kMillisecond);

void BM_PreferencesPageSwitchToFirstPaint(benchmark::State& state) {
    SetUpShell();
    // Opens the window and handles its events before timing, so the first iteration measures a
    // page switch and not the opening.
    view::OpenPreferencesAtPage(view::kPrefsGlobalPage);
    gui::ProcessPendingEvents();
    int page = view::kPrefsGlobalPage;
    double us = 0;
    for (auto _ : state) {
        // Alternating between two pages makes each iteration a real change of page.
        page = page == view::kPrefsGlobalPage ? view::kPrefsDisplayPage : view::kPrefsGlobalPage;
        const uint64_t t0 = platform::MicrosecondsNow();
        view::OpenPreferencesAtPage(page);
        // Asks for the paint at once instead of waiting for the event loop, which puts it inside
        // the timed span.
        if (app::WindowRecord* r = view::SpecWindow().record) gui::UpdateWindow(r->window);
        us += double(platform::MicrosecondsNow() - t0);
    }
    // Turns the sum into a mean before both counters use it; 3,000 us per switch gives a fraction
    // of 0.1.
    us /= double(state.iterations());
    state.counters["us_per_switch"] = us;
    state.counters["update_cycle_fraction"] = us / kUpdateCycleUs;
}
BENCHMARK(BM_PreferencesPageSwitchToFirstPaint)->Unit(benchmark::kMicrosecond);

} // namespace
