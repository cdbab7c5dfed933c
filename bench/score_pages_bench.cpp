// The score's page view: the lazy layout of a 200-page score (the first sheets only, as opening the
// page view does) beside the whole layout, one page drawn at the printer's resolution beside Qt's
// raster engine drawing the same glyph images and lines, and one page printed to a PDF file through
// the print job beside QPainter drawing the same content into a QPdfWriter.
#include <benchmark/benchmark.h>

#include "score_bench_song.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/printing.h"
#include "app/startup.h"
#include "editors/editor_contents.h"
#include "environment/env_objects.h"
#include "midifunctions/smf_import.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "platform/gui/print.h"
#include "score/draw/display_drawing.h"
#include "score/draw/score_view.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/score_fonts.h"
#include "score/page/page_view.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/window/staff_table.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

// Qt's headers last: their keyword macros would reach ours.
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

using namespace mizar;
using namespace mizar::score;

namespace {

constexpr int kBars = 2150; // near the longest song positions allow (0x7F000000)
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// A black head as Qt's image, for the raster and PDF comparisons.
QImage head_image() {
    GlyphRecord head;
    FindGlyph(ScoreFontVariant(ScoreMetrics().variant), glyph::kHeadBlack, &head);
    QImage im(std::max(head.width, 1), std::max(head.rows, 1), QImage::Format_ARGB32_Premultiplied);
    im.fill(Qt::transparent);
    for (int y = 0; y < head.rows; ++y)
        for (int x = 0; x < head.width; ++x)
            if (head.bits[y * head.words_per_row * 2 + x / 8] & (0x80 >> (x % 8)))
                im.setPixel(x, y, 0xFF000000u);
    return im;
}

void paint_same(QPainter& painter, const QImage& im, int glyphs, int lines, int width, int height) {
    for (int i = 0; i < glyphs; ++i)
        painter.drawImage((i * 37) % std::max(width - 20, 1), 40 + (i * 53) % std::max(height - 80, 1), im);
    for (int i = 0; i < lines; ++i) {
        const int x = (i * 29) % width, y = (i * 31) % height;
        painter.drawLine(x, y, x + (i % 3 ? 0 : 200), y + (i % 3 ? 30 : 0));
    }
}

void BM_PageViewVersusQt(benchmark::State& state) {
    uint8_t* c = benchsupport::OpenLongScore("bench_score_pages", kBars);
    if (!c) {
        state.SkipWithError("no score window");
        return;
    }
    // The whole score once: the pages it holds.
    PageLayoutLimits all;
    all.pages = 400;
    const auto w0 = Clock::now();
    LayoutScorePages(c, all);
    const double whole = std::chrono::duration<double>(Clock::now() - w0).count();
    const int32_t pages = PageViewOf(c)->last.pages;
    PageViews().print.resolution = 150;
    const int32_t width = 1240, height = 1754; // A4 at 150 dots per inch
    gui::DrawSurface surface(width, height);
    view::SurfaceDevice device(surface);
    app::SetGdiDevice(&device);
    const QImage im = head_image();
    QImage target(width, height, QImage::Format_RGB32);
    const std::string pdf = (std::filesystem::temp_directory_path() / "bench_score_page.pdf").string();
    const std::string qt_pdf = (std::filesystem::temp_directory_path() / "bench_score_page_qt.pdf").string();
    std::vector<double> lazy_t, draw_t, qt_t, print_t, qt_pdf_t;
    for (auto _ : state) {
        PageLayoutLimits first;
        first.pages = 2;
        const auto t0 = Clock::now();
        LayoutScorePages(c, first);
        const auto t1 = Clock::now();
        // One page at the printer's resolution.
        ResetScoreDrawing();
        surface.Fill(gui::Rect{0, 0, width, height}, 0xFFFFFF);
        ++PageViews().print.print_state;
        DrawScorePages(c, 1);
        --PageViews().print.print_state;
        const auto t2 = Clock::now();
        const ScoreDrawState& d = ScoreDrawing();
        const int glyphs = d.heads + d.accidentals + d.flags + d.rests + d.dots + d.signs;
        const int lines = d.stems + d.ledgers + d.beams + d.bars + d.tie_arcs * 24 + 5 * 2 * 12;
        {
            target.fill(Qt::white);
            QPainter painter(&target);
            paint_same(painter, im, glyphs, lines, width, height);
        }
        const auto t3 = Clock::now();
        state.PauseTiming();
        app::SetGdiDevice(nullptr);
        state.ResumeTiming();
        gui::PrintRequest request;
        request.file = pdf;
        request.from_page = request.to_page = 1;
        const auto t4 = Clock::now();
        app::PrintJob(request, gui::PageSetup{});
        const auto t5 = Clock::now();
        {
            QPdfWriter writer(QString::fromStdString(qt_pdf));
            writer.setResolution(150);
            QPainter painter(&writer);
            painter.drawImage(0, 0, target); // the page's picture, as the print job hands its pages over
            paint_same(painter, im, glyphs, lines, width, height);
        }
        const auto t6 = Clock::now();
        app::SetGdiDevice(&device);
        lazy_t.push_back(std::chrono::duration<double>(t1 - t0).count());
        draw_t.push_back(std::chrono::duration<double>(t2 - t1).count());
        qt_t.push_back(std::chrono::duration<double>(t3 - t2).count());
        print_t.push_back(std::chrono::duration<double>(t5 - t4).count());
        qt_pdf_t.push_back(std::chrono::duration<double>(t6 - t5).count());
        benchmark::DoNotOptimize(target.bits());
    }
    state.counters["pages"] = pages;
    state.counters["staves"] = double(ScoreViewOf(c)->staves.size());
    state.counters["bars"] =
        double(PageViewOf(c)->last.score_end - PageViewOf(c)->last.score_start) / (3840 * 256);
    state.counters["whole_layout_ms"] = whole * 1e3;
    state.counters["lazy_layout_ms"] = median(lazy_t) * 1e3;
    state.counters["draw_page_ms"] = median(draw_t) * 1e3;
    state.counters["qt_raster_ms"] = median(qt_t) * 1e3;
    state.counters["print_pdf_ms"] = median(print_t) * 1e3;
    state.counters["qt_pdf_ms"] = median(qt_pdf_t) * 1e3;
    app::SetGdiDevice(nullptr);
    std::filesystem::remove(pdf);
    std::filesystem::remove(qt_pdf);
}
BENCHMARK(BM_PageViewVersusQt)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
