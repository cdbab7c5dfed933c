// FillRect through the offscreen port and the device-context port, and
// bitmap-font text through the offscreen port, each beside QPainter on a QImage doing the same.
// Compare the Mpixel/s and glyph/s counters of each engine benchmark with its Qt neighbour.
#include "graphics/bitmap_font.h"
#include "graphics/builtin_items.h"
#include "graphics/ports.h"
#include "graphics/stream.h"
#include "platform/gui/application.h"
#include "platform/gui/gdi.h"
#include "versus_qt.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstring>

using namespace mizar::graphics;
namespace gui = mizar::gui;

namespace {

constexpr int kSide = 256;
constexpr const char kText[] = "Cutoff 1250 Hz  Resonance 42%  Drive";
// sizeof counts the closing zero, hence the 1 taken off, which leaves 36 characters with spaces.
// This works only while kText is an array; for a pointer sizeof would give the pointer's size.
constexpr int kGlyphs = sizeof kText - 1;

// Takes the pixels of one iteration, which the library multiplies by the iteration count: a 256 x
// 256 fill passes 65536 and counts as 0.065536 Mpixel.
void SetMpixelRate(benchmark::State& state, double pixels) {
    state.counters["Mpixel/s"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// FillRect covers its right column and bottom row too: kSide - 1 gives kSide x kSide pixels.
void FillBySpans(DrawPort& port, Color colour) {
    port.SetPaintColor(colour);
    port.FillRect(FloatRect{0, 0, float(kSide - 1), float(kSide - 1)});
}

void BM_OffscreenPortFill(benchmark::State& state) {
    RefPtr<GImage> im = GImageCreateSized(kSide, kSide, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    port->SetPaintTransferMode(state.range(0) ? TransferMode::Over : TransferMode::Copy);
    for (auto _ : state) {
        // The alpha of 160 makes Over mix the colour with what is already there, while Copy can
        // simply store it.
        FillBySpans(*port, ColorRgba(200, 40, 90, 160));
        benchmark::ClobberMemory();
    }
    SetMpixelRate(state, double(kSide) * kSide);
}
BENCHMARK(BM_OffscreenPortFill)->Arg(0)->Arg(1);

// The device-context port as it drew before its row paths: one SetPixel per pixel.
class PixelByPixelGdiPort : public GdiPort {
public:
    using GdiPort::GdiPort;
    // The qualified call goes straight to the base class version, so a span does not take the way
    // that GdiPort has for it.
    void PlotPaintSpan(int32_t x0, int32_t x1, int32_t y, const Color* c) override {
        DrawPort::PlotPaintSpan(x0, x1, y, c);
    }
};

// Arg 0: Copy, 1: Over; arg 2 set: the clip has a hole in every row; arg 4 set: pixel by pixel.
void BM_GdiPortFill(benchmark::State& state) {
    gui::BitmapInfo info;
    info.header.biWidth = kSide;
    // A negative height makes the bitmap top-down, with row 0 as the top row.
    info.header.biHeight = -kSide;
    info.header.biBitCount = 32;
    void* bits = nullptr;
    gui::HBITMAP section = gui::CreateDIBSection(nullptr, &info, gui::DIB_RGB_COLORS, &bits);
    gui::HDC dc = gui::CreateCompatibleDC(nullptr);
    // The bitmap selected before is kept, because it has to go back into the context before the
    // section can be deleted.
    gui::HBITMAP previous = gui::SelectBitmap(dc, section);
    {
        // The port and the clip region live in this inner block so that they are gone before the
        // device context they draw on is deleted.
        const int64_t arg = state.range(0);
        RefPtr<DrawPort> port = (arg & 4)
                                    ? RefPtr<DrawPort>(new PixelByPixelGdiPort(dc))
                                    : GfxPortOpenClipped(dc, FloatRect{0, 0, float(kSide), float(kSide)});
        GdiRegion clip(IntRect{0, 0, kSide, kSide});
        // Takes columns 85 to 92 out of the clip over the full height, so every row is cut into
        // two pieces and no span can be written in one go.
        if (arg & 2) clip.Subtract(GdiRegion(IntRect{kSide / 3, 0, kSide / 3 + 8, kSide}));
        port->SetClipRegion(clip);
        port->SetPaintTransferMode((arg & 1) ? TransferMode::Over : TransferMode::Copy);
        for (auto _ : state) {
            FillBySpans(*port, ColorRgba(200, 40, 90, 160));
            benchmark::ClobberMemory();
        }
    }
    // The order matters: the section is first deselected, then the context is deleted, then the
    // section, as a bitmap still selected into a context cannot be deleted.
    gui::SelectBitmap(dc, previous);
    gui::DeleteDC(dc);
    gui::DeleteBitmap(section);
    SetMpixelRate(state, double(kSide) * kSide);
}
// The bits combine: 3 is Over with the hole, 4 and 5 are Copy and Over pixel by pixel under a
// whole clip.
BENCHMARK(BM_GdiPortFill)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5);

void BM_QtFill(benchmark::State& state) {
    QImage im(kSide, kSide, QImage::Format_ARGB32);
    im.fill(Qt::white);
    QPainter p(&im);
    // Source stores the colour with its alpha unblended, like Copy, and SourceOver blends it like
    // Over, so equal arguments compare equal work.
    p.setCompositionMode(state.range(0) ? QPainter::CompositionMode_SourceOver
                                        : QPainter::CompositionMode_Source);
    for (auto _ : state) {
        // QRect takes a width and a height, so kSide here covers the same pixels as the engine's
        // edge of kSide - 1.
        p.fillRect(QRect(0, 0, kSide, kSide), QColor(200, 40, 90, 160));
        benchmark::ClobberMemory();
    }
    SetMpixelRate(state, double(kSide) * kSide);
}
BENCHMARK(BM_QtFill)->Arg(0)->Arg(1);

// The built-in Arial at 12 pixels in dark grey, as both text benchmarks draw it.
RefPtr<GBitmapFont> BenchTextFont() {
    ResourceItem* item = BuiltinResourceItem("arial");
    RefPtr<GBitmapFont> font(new GBitmapFont);
    MemoryStream s(item->Data(), item->Size(), ByteOrder::Little);
    font->LoadFromStream(s);
    font->SetTextSize(12);
    font->SetTextColor(ColorRgb(20, 20, 20));
    return font;
}

void BM_BitmapFontText(benchmark::State& state) {
    RefPtr<GBitmapFont> font = BenchTextFont();
    RefPtr<GImage> im = GImageCreateSized(kSide, 32, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    for (auto _ : state) {
        font->DrawText(port.get(), FloatPoint{2, 8}, kText);
        benchmark::ClobberMemory();
    }
    state.counters["glyph/s"] = benchmark::Counter(kGlyphs, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BitmapFontText);

void BM_QtText(benchmark::State& state) {
    // Qt needs its application object before fonts can be used. Each text benchmark with a Qt side
    // calls this itself, as a filter may run it alone.
    gui::GuiStartup(0, nullptr);
    QImage im(kSide, 32, QImage::Format_ARGB32);
    im.fill(Qt::white);
    QPainter p(&im);
    QFont f("Liberation Sans");
    // A pixel size does not depend on the screen's resolution, as a point size would, so it stays
    // equal to the engine's 12.
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(QColor(20, 20, 20));
    // Converted once ahead of the loop, so that the time holds drawing and no string conversion.
    const QString text = QString::fromLatin1(kText);
    for (auto _ : state) {
        // QPainter takes y as the text's baseline, hence 20 where the engine's call passes 8.
        p.drawText(QPoint(2, 20), text);
        benchmark::ClobberMemory();
    }
    state.counters["glyph/s"] = benchmark::Counter(kGlyphs, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_QtText);

// The same string both ways, alternating in rounds.
void BM_BitmapFontTextVersusQt(benchmark::State& state) {
    gui::GuiStartup(0, nullptr);
    RefPtr<GBitmapFont> font = BenchTextFont();
    RefPtr<GImage> im = GImageCreateSized(kSide, 32, ImageFormat::Bgra32);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    QImage qim(kSide, 32, QImage::Format_ARGB32);
    qim.fill(Qt::white);
    QPainter p(&qim);
    QFont f("Liberation Sans");
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(QColor(20, 20, 20));
    const QString text = QString::fromLatin1(kText);
    mizar::bench::Alternate(
        state, [&] { font->DrawText(port.get(), FloatPoint{2, 8}, kText); },
        [&] { p.drawText(QPoint(2, 20), text); });
}
BENCHMARK(BM_BitmapFontTextVersusQt)->Unit(benchmark::kMicrosecond);

} // namespace
