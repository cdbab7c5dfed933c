// Filled vector paths through the engine's rasterizer beside QPainter's antialiased fillPath of the
// same shapes on a QImage: circles, knob pies and glyph outlines (paths/s). Each pair checks that
// both covered about the same area before timing. Type 1 loading and glyph rendering beside
// FreeType on the same .pfb file (FT_New_Face, FT_Load_Glyph with rendering).
#include "graphics/outline_font.h"
#include "graphics/ports.h"
#include "graphics/vector_path.h"
#include "versus_qt.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

using namespace mizar::graphics;

namespace {

// The 4 x 4 grid that Place lays out must fit inside this square, both in the engine's image and
// in the QImage.
constexpr int kSide = 256;
constexpr int kShapes = 16;
const char* const kPfb = "/usr/share/fonts/X11/Type1/NimbusSansNarrow-Regular.pfb";
const char* const kText = "Mizar Obsidian";

// Shapes lie four to a row, 60 pixels apart, so with the 22 that Shapes passes as radius (44
// across) no two overlap. For example i = 5 gives (84.3, 84.6). The fractions keep the shapes off
// whole pixels, so their edges need partly covered pixels.
FloatPoint Place(int i) {
    return {24.0f + float(i % 4) * 60.0f + 0.3f, 24.0f + float(i / 4) * 60.0f + 0.6f};
}

// Shapes as engine paths; QPainter gets the same records.
std::vector<std::unique_ptr<VectorPath>> Shapes(bool pies) {
    std::vector<std::unique_ptr<VectorPath>> out;
    for (int i = 0; i < kShapes; ++i) {
        auto p = std::make_unique<VectorPath>();
        // The pies differ by one argument, which falls from 200 at i = 0 to -25 at i = 15, so the
        // set holds narrow and wide sectors alike.
        if (pies)
            PathSetSector(*p, Place(i), 22, 225, float(200 - 15 * i), 40, 0);
        else
            PathSetOval(*p, Place(i), 22);
        p->SetPaintColor(ColorRgb(200, 120, 40));
        // The Qt side only calls fillPath, which paints no outline, so the stroke is set to zero
        // here to keep the covered areas comparable.
        p->SetStrokeWidth(0);
        out.push_back(std::move(p));
    }
    return out;
}

// Walks the engine path record by record and replays each one on a QPainterPath. The shift dx is
// added before the scaling, so it is in the path's own units, and it moves x only; a caller that
// needs a vertical shift applies it to the result.
QPainterPath ToQt(const VectorPath& p, float scale = 1, float dx = 0) {
    QPainterPath q;
    // QPainterPath starts with the odd-even rule, which would leave holes where parts of a path
    // with the same direction overlap.
    q.setFillRule(Qt::WindingFill);
    auto f = [&](uint32_t w) { return double(p.OperandAt(w)); };
    // w is the index of an x operand and its y follows at w + 1. A record's code sits at w, so its
    // first point starts at w + 1 and a cubic's three points at w + 1, w + 3 and w + 5.
    auto pt = [&](uint32_t w) { return QPointF((f(w) + dx) * scale, f(w + 1) * scale); };
    // Records differ in length, so the step comes from PathRecordNext; subtracting the start of
    // the records turns its pointer back into an index. Codes that the switch does not handle are
    // thereby stepped over whole.
    for (uint32_t w = 0; w < p.count; w = uint32_t(PathRecordNext(p.records + w) - p.records)) {
        switch (p.CodeAt(w)) {
        case kPathMove:
            q.moveTo(pt(w + 1));
            break;
        case kPathLine:
            q.lineTo(pt(w + 1));
            break;
        case kPathCubic:
            q.cubicTo(pt(w + 1), pt(w + 3), pt(w + 5));
            break;
        case kPathClose:
            q.closeSubpath();
            break;
        default:
            break;
        }
    }
    return q;
}

// Adds up one byte of every four-byte pixel. On a black ground painted with red 200, a fully
// covered pixel adds 200 and a half covered one about 100, so the callers divide by 200 to get an
// area in pixels, here 1.5. Rows are found by stride, which may be larger than width * 4.
double Covered(const uchar* bits, int width, int height, int stride, int channel) {
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            sum += bits[y * stride + x * 4 + channel];
    return sum;
}

// The sum covers the whole image and not just these shapes, so the image must be black in the red
// channel beforehand.
double EngineDraw(const std::vector<std::unique_ptr<VectorPath>>& shapes, GImage& im, DrawPort* port) {
    for (auto& s : shapes)
        s->Draw(port);
    return Covered(im.pixels, im.width, im.height, im.rowBytes, 2); // red channel
}

double QtDraw(const std::vector<QPainterPath>& paths, QImage& im) {
    QPainter painter(&im);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QPainterPath& p : paths)
        painter.fillPath(p, QColor(200, 120, 40));
    // The painter is ended before the pixels are read, and this also frees the image for the
    // painter that the caller opens on it next.
    painter.end();
    return Covered(im.constBits(), im.width(), im.height(), int(im.bytesPerLine()), 2);
}

void EngineShapes(benchmark::State& state, bool pies) {
    auto shapes = Shapes(pies);
    RefPtr<GImage> im = GImageCreateSized(kSide, kSide, ImageFormat::Bgra32);
    GImageFill(*im, ColorRgba(0, 0, 0, 255), ChannelMask::All);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    // The area is measured on the first draw, while the ground is still black; the timed loop then
    // paints over the same pixels again and again.
    const double area = EngineDraw(shapes, *im, port.get()) / 200.0;
    state.counters["covered px"] = area;
    for (auto _ : state) {
        for (auto& s : shapes)
            s->Draw(port.get());
        // Makes the compiler treat the pixels as read, so that it cannot drop or postpone the
        // writes of a draw.
        benchmark::ClobberMemory();
    }
    // The counter takes the work of one iteration: the library multiplies the 16 paths by the
    // iteration count and divides by the elapsed time.
    state.counters["paths/s"] = benchmark::Counter(kShapes, benchmark::Counter::kIsIterationInvariantRate);
}

void QtShapes(benchmark::State& state, bool pies) {
    auto shapes = Shapes(pies);
    std::vector<QPainterPath> paths;
    for (auto& s : shapes)
        paths.push_back(ToQt(*s));
    // With an opaque black ground the premultiplied colour bytes equal the plain ones, so Covered
    // reads the same scale here as from the engine's image.
    QImage im(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    im.fill(QColor(0, 0, 0));
    // This has to come before the loop: blending the same antialiased edge twice darkens or
    // brightens it further, so a half covered pixel would go from 100 to about 150 and the area
    // would grow with each pass.
    state.counters["covered px"] = QtDraw(paths, im) / 200.0;
    // One painter serves all iterations, which keeps the cost of opening and ending it out of the
    // time.
    QPainter painter(&im);
    painter.setRenderHint(QPainter::Antialiasing);
    for (auto _ : state) {
        for (const QPainterPath& p : paths)
            painter.fillPath(p, QColor(200, 120, 40));
        benchmark::ClobberMemory();
    }
    state.counters["paths/s"] = benchmark::Counter(kShapes, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EngineCircles(benchmark::State& s) {
    EngineShapes(s, false);
}
void BM_QPainterCircles(benchmark::State& s) {
    QtShapes(s, false);
}
void BM_EngineKnobPies(benchmark::State& s) {
    EngineShapes(s, true);
}
void BM_QPainterKnobPies(benchmark::State& s) {
    QtShapes(s, true);
}
BENCHMARK(BM_EngineCircles);
BENCHMARK(BM_QPainterCircles);
BENCHMARK(BM_EngineKnobPies);
BENCHMARK(BM_QPainterKnobPies);

// Circles (0) and knob pies (1), ours and QPainter's alternating in rounds; a path keeps its
// edges between draws. Knob pies given a new angle before every draw (2), as a dragged knob's
// value pie is: each side builds its paths anew, ours walks and flattens them again.
void BM_PathFillVersusQt(benchmark::State& state) {
    // Argument 2 passes both tests, so moving always implies pies.
    const bool pies = state.range(0) >= 1, moving = state.range(0) == 2;
    auto shapes = Shapes(pies);
    RefPtr<GImage> im = GImageCreateSized(kSide, kSide, ImageFormat::Bgra32);
    GImageFill(*im, ColorRgba(0, 0, 0, 255), ChannelMask::All);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    std::vector<QPainterPath> paths;
    for (auto& s : shapes)
        paths.push_back(ToQt(*s));
    QImage qim(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    qim.fill(QColor(0, 0, 0));
    QPainter painter(&qim);
    painter.setRenderHint(QPainter::Antialiasing);
    int turn = 0;
    // Reads turn by reference, so each new turn shifts all the sectors by a degree, and every
    // seventh brings them back. At turn 1 the pie i = 2 gets 200 - 30 - 1 = 169.
    auto angle = [&](int i) { return float(200 - 15 * i) - float(turn % 7); };
    mizar::bench::Alternate(
        state,
        [&] {
            // Only the engine's side advances turn; the Qt side takes the value it finds and
            // rebuilds its paths even if that has not changed since its last call.
            ++turn;
            for (int i = 0; i < kShapes; ++i) {
                if (moving) PathSetSector(*shapes[size_t(i)], Place(i), 22, 225, angle(i), 40, 0);
                shapes[size_t(i)]->Draw(port.get());
            }
        },
        [&] {
            for (int i = 0; i < kShapes; ++i) {
                if (moving) {
                    // When moving, the Qt side's time includes building the engine records and
                    // converting them, besides the fill itself.
                    VectorPath p;
                    PathSetSector(p, Place(i), 22, 225, angle(i), 40, 0);
                    paths[size_t(i)] = ToQt(p);
                }
                painter.fillPath(paths[size_t(i)], QColor(200, 120, 40));
            }
        });
    state.SetLabel(moving ? "knob pies, new angle each draw" : pies ? "knob pies" : "circles");
}
BENCHMARK(BM_PathFillVersusQt)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

GOutlineFont* SharedFont() {
    // The lambda runs once, on the first call. A failed load is remembered as null too and is not
    // tried again, so callers must test the result and skip. The font is shared, so a benchmark
    // that changed its size or colour would change the others' results.
    static GOutlineFont* font = [] {
        auto* f = new GOutlineFont;
        if (!f->LoadFromFile(kPfb)) return static_cast<GOutlineFont*>(nullptr);
        f->SetTextSize(24);
        f->SetStrokeWidth(0);
        f->SetTextColor(ColorRgb(200, 120, 40));
        return f;
    }();
    return font;
}

// Counts the space as well, giving 14 for this text; both glyph benchmarks use it, so their rates
// share one base.
int GlyphCount() {
    return int(std::strlen(kText));
}

void BM_EngineGlyphOutlines(benchmark::State& state) {
    GOutlineFont* f = SharedFont();
    if (!f) return state.SkipWithError("no URW font");
    RefPtr<GImage> im = GImageCreateSized(kSide, 40, ImageFormat::Bgra32);
    GImageFill(*im, ColorRgba(0, 0, 0, 255), ChannelMask::All);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    f->DrawText(port.get(), {4, 4}, kText);
    state.counters["covered px"] = Covered(im->pixels, im->width, im->height, im->rowBytes, 2) / 200.0;
    for (auto _ : state) {
        f->DrawText(port.get(), {4, 4}, kText);
        benchmark::ClobberMemory();
    }
    state.counters["paths/s"] =
        benchmark::Counter(GlyphCount(), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_QPainterGlyphOutlines(benchmark::State& state) {
    GOutlineFont* f = SharedFont();
    if (!f) return state.SkipWithError("no URW font");
    std::vector<QPainterPath> paths;
    // The pen runs in unscaled glyph units. Dividing 4 by the scale and taking off the left bound
    // of M, the first letter of kText, puts that letter's left edge at pixel 4 once ToQt has
    // scaled it: (4 / scale - left + left) * scale = 4. Another first letter in kText needs the
    // same letter here.
    float pen = 4 / f->scale - f->Glyph('M').localBounds.left;
    for (const char* c = kText; *c; ++c) {
        // The cast keeps a character above 127 from turning into a negative glyph index.
        paths.push_back(ToQt(f->Glyph(uint8_t(*c)), f->scale, pen));
        // Applied after the scaling, so this 4 is in pixels and matches the y that the engine's
        // DrawText is given.
        paths.back().translate(0, 4);
        pen += f->Advance(uint8_t(*c));
    }
    QImage im(kSide, 40, QImage::Format_ARGB32_Premultiplied);
    im.fill(QColor(0, 0, 0));
    state.counters["covered px"] = QtDraw(paths, im) / 200.0;
    QPainter painter(&im);
    painter.setRenderHint(QPainter::Antialiasing);
    for (auto _ : state) {
        for (const QPainterPath& p : paths)
            painter.fillPath(p, QColor(200, 120, 40));
        benchmark::ClobberMemory();
    }
    state.counters["paths/s"] =
        benchmark::Counter(GlyphCount(), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EngineGlyphOutlines);
BENCHMARK(BM_QPainterGlyphOutlines);

void BM_EngineType1Load(benchmark::State& state) {
    // Without this test a missing font would have the loop time failed opens and report them as
    // loads.
    if (!std::filesystem::exists(kPfb)) return state.SkipWithError("no URW font");
    for (auto _ : state) {
        // A new font object for each pass, so nothing loaded earlier can shorten the load; its
        // construction and destruction are timed as well.
        GOutlineFont f;
        benchmark::DoNotOptimize(f.LoadFromFile(kPfb));
    }
}
void BM_FreeTypeType1Load(benchmark::State& state) {
    if (!std::filesystem::exists(kPfb)) return state.SkipWithError("no URW font");
    FT_Library lib;
    // The library is set up once outside the loop, so only opening and closing the face is timed.
    FT_Init_FreeType(&lib);
    for (auto _ : state) {
        FT_Face face;
        // FT_New_Face returns 0 on success; after a failure there is no face to release.
        if (FT_New_Face(lib, kPfb, 0, &face) == 0) FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
}
BENCHMARK(BM_EngineType1Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeType1Load)->Unit(benchmark::kMillisecond);

// Both loads alternating in rounds.
void BM_Type1LoadVersusFreeType(benchmark::State& state) {
    if (!std::filesystem::exists(kPfb)) return state.SkipWithError("no URW font");
    FT_Library lib;
    FT_Init_FreeType(&lib);
    mizar::bench::Alternate(
        state,
        [&] {
            GOutlineFont f;
            benchmark::DoNotOptimize(f.LoadFromFile(kPfb));
        },
        [&] {
            // The face lives for one call only, like the engine's font above, so both sides pay
            // for their cleanup.
            FT_Face face;
            if (FT_New_Face(lib, kPfb, 0, &face) == 0) FT_Done_Face(face);
        },
        4, "freetype");
    FT_Done_FreeType(lib);
}
BENCHMARK(BM_Type1LoadVersusFreeType)->Unit(benchmark::kMillisecond);

// Our load runs every charstring once; FreeType renders each glyph on request. The pair times a
// load and the text's glyphs rendered once, at 24 pixels.
void BM_EngineLoadAndRender(benchmark::State& state) {
    if (!std::filesystem::exists(kPfb)) return state.SkipWithError("no URW font");
    RefPtr<GImage> im = GImageCreateSized(kSide, 40, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    for (auto _ : state) {
        // The font must be new in each pass, since glyph data kept from the pass before would take
        // the load or the rendering out of the time.
        GOutlineFont f;
        f.LoadFromFile(kPfb);
        f.SetTextSize(24);
        f.SetStrokeWidth(0);
        f.DrawText(port.get(), {4, 4}, kText);
    }
}
void BM_FreeTypeLoadAndRender(benchmark::State& state) {
    if (!std::filesystem::exists(kPfb)) return state.SkipWithError("no URW font");
    FT_Library lib;
    FT_Init_FreeType(&lib);
    for (auto _ : state) {
        FT_Face face;
        if (FT_New_Face(lib, kPfb, 0, &face) != 0) continue;
        // A width of 0 tells FreeType to use the height for both, giving 24 pixels each way.
        FT_Set_Pixel_Sizes(face, 0, 24);
        // FT_LOAD_RENDER rasterizes each glyph into the face's single glyph slot, where the next
        // one replaces it. Nothing is composed into an image, whereas the engine's DrawText also
        // paints the glyphs through a port.
        for (const char* c = kText; *c; ++c)
            FT_Load_Glyph(face, FT_Get_Char_Index(face, FT_ULong(uint8_t(*c))), FT_LOAD_RENDER);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
}
BENCHMARK(BM_EngineLoadAndRender)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeLoadAndRender)->Unit(benchmark::kMillisecond);

} // namespace
