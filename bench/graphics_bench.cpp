// Pixel throughput of the transfer modes on 1024-pixel spans and of plain and scaled blits of a
// 512 x 512 image, each beside Qt's raster engine doing the same composition; the VersusQt pairs
// alternate the two in one run and report the ratio.
#include "graphics/blit.h"
#include "graphics/pixel_transfer.h"
#include "versus_qt.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace mizar::graphics;
using M = TransferMode;

namespace {

// Pixels in one row of the span benchmarks; QtRow and SpanRows size their buffers from it, and the
// Mpixel/s counters use it as the work of one iteration.
constexpr int kSpan = 1024;
constexpr int kImage = 512;
constexpr int kScaledTarget = 700;

// Indexed directly by mode number, so the order must follow the values of TransferMode: "Over"
// stands at 2, "HardLight" at 17. A missing entry at the end would be a null pointer when the
// label is set, and one too many does not compile.
const char* const kModeNames[M::Count] = {"White",        "Copy",
                                          "Over",         "Behind",
                                          "SourceIn",     "DestinationIn",
                                          "Blend",        "DestinationOut",
                                          "Multiply",     "Screen",
                                          "SoftLight",    "Add",
                                          "Subtract",     "Difference",
                                          "Darken",       "Lighten",
                                          "AddSubtract",  "HardLight",
                                          "(18)",         "(19)",
                                          "Hue",          "Saturation",
                                          "Luminosity",   "HueSaturation",
                                          "Tint",         "Not",
                                          "Or",           "Xor",
                                          "XorFixed",     "SquareMultiply",
                                          "SquareScreen", "Callback",
                                          "Dither",       "Dissolve"};

// Sources with every kind of alpha (opaque, transparent, partial), so no branch is favoured.
std::vector<Color> SourceRow() {
    std::vector<Color> row(kSpan);
    // Alpha cycles through three cases: i = 0 gives 255, i = 1 gives 0, i = 5 gives 5. The casts
    // wrap modulo 256, so i = 260 gives a partial alpha of 4.
    for (int i = 0; i < kSpan; ++i)
        row[i] = ColorRgba(uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 29),
                           uint8_t(i % 3 == 0   ? 255
                                   : i % 3 == 1 ? 0
                                                : i));
    return row;
}
std::vector<Color> DestinationRow() {
    std::vector<Color> row(kSpan);
    // Alpha stays within 128 to 255 (i = 127 gives 255, i = 128 falls back to 128), so the
    // destination is never fully transparent.
    for (int i = 0; i < kSpan; ++i)
        row[i] = ColorRgba(uint8_t(255 - i), uint8_t(i * 3), 90, uint8_t(128 + i % 128));
    return row;
}

// The counter is multiplied by the iteration count and divided by the elapsed time. A 1024-pixel
// span adds 0.001024 per iteration, so one microsecond per iteration shows as 1024 Mpixel/s.
void SetMpixelRate(benchmark::State& state, double pixelsPerIteration) {
    state.counters["Mpixel/s"] =
        benchmark::Counter(pixelsPerIteration / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// `param` must point to a uint64_t that outlives the transfer; BM_EngineSpan passes its local
// `calls`. The body does next to nothing, so the timing shows the engine's cost of calling out
// rather than the callback's own work.
void CountingCallback(void* param, const TransferMessage*) {
    ++*static_cast<uint64_t*>(param);
}

// One run per mode number, with the argument serving both as the transfer mode and as the index of
// its label.
void BM_EngineSpan(benchmark::State& state) {
    const uint32_t mode = uint32_t(state.range(0));
    const std::vector<Color> src = SourceRow(), dst = DestinationRow();
    std::vector<Color> out = dst;
    const Color tint = ColorRgba(20, 40, 60, 0);
    uint64_t calls = 0;
    PixelTransfer t;
    PixelTransferInit(t, mode, ChannelMask::All, 200);
    // The extra inputs that single modes need are filled in after PixelTransferInit, so that it
    // cannot overwrite them, and before PixelTransferPrepareRect, so that it sees the finished
    // settings. `tint` and `calls` are held by pointer and have to live until the loop ends.
    t.noise = mode == M::Dither ? 4 : 0;
    if (mode == M::Tint) t.param = const_cast<Color*>(&tint);
    if (mode == M::Callback) t.callback = &CountingCallback, t.param = &calls;
    PixelTransferPrepareRect(t, IntRect{0, 0, kSpan, 1});
    for (auto _ : state) {
        // The span is composed in place, `out` being both destination and result, so the original
        // row is put back first; otherwise each iteration would compose over the result of the
        // last. The copy is part of the measured time, as it is in BM_QtSpan.
        std::memcpy(out.data(), dst.data(), sizeof(Color) * kSpan);
        PixelTransferSpan(t, out.data(), out.data(), src.data(), kSpan, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kModeNames[mode]);
    SetMpixelRate(state, kSpan);
}
// DenseRange includes both ends, hence Count - 1: every number gets a run, 18 and 19 too.
BENCHMARK(BM_EngineSpan)->DenseRange(0, M::Count - 1);

// Ties an engine mode to the Qt mode it is measured against. `mode` also picks the engine's half
// of the label and `name` gives Qt's half.
struct QtCounterpart {
    uint32_t mode;
    QPainter::CompositionMode qt;
    const char* name;
};
// The benchmarks take a row number of this table as their argument, not a mode number: argument 0
// is Copy, which is mode 1. Both registrations take their range from the table's size, so a new
// row is measured without further changes.
const QtCounterpart kQtModes[] = {
    {M::Copy, QPainter::CompositionMode_Source, "Source"},
    {M::Over, QPainter::CompositionMode_SourceOver, "SourceOver"},
    {M::Behind, QPainter::CompositionMode_DestinationOver, "DestinationOver"},
    {M::SourceIn, QPainter::CompositionMode_SourceIn, "SourceIn"},
    {M::DestinationIn, QPainter::CompositionMode_DestinationIn, "DestinationIn"},
    {M::DestinationOut, QPainter::CompositionMode_DestinationOut, "DestinationOut"},
    {M::Multiply, QPainter::CompositionMode_Multiply, "Multiply"},
    {M::Screen, QPainter::CompositionMode_Screen, "Screen"},
    {M::SoftLight, QPainter::CompositionMode_SoftLight, "SoftLight"},
    {M::Add, QPainter::CompositionMode_Plus, "Plus"},
    {M::Difference, QPainter::CompositionMode_Difference, "Difference"},
    {M::Darken, QPainter::CompositionMode_Darken, "Darken"},
    {M::Lighten, QPainter::CompositionMode_Lighten, "Lighten"},
    {M::HardLight, QPainter::CompositionMode_HardLight, "HardLight"},
    {M::Not, QPainter::RasterOp_NotSource, "NotSource"},
    {M::Or, QPainter::RasterOp_SourceOrDestination, "SourceOrDestination"},
    {M::Xor, QPainter::RasterOp_SourceXorDestination, "SourceXorDestination"},
};

// The row is copied in as straight-alpha ARGB32 and then converted, so Qt composes in its
// premultiplied format and the conversion stays outside the timed loops. The memcpy relies on
// Color having the same four-byte layout as an ARGB32 pixel.
QImage QtRow(const std::vector<Color>& row) {
    QImage image(kSpan, 1, QImage::Format_ARGB32);
    std::memcpy(image.bits(), row.data(), sizeof(Color) * kSpan);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The same 1024-pixel row composed by QPainter with the nearest composition mode, opacity 200/255.
void BM_QtSpan(benchmark::State& state) {
    const QtCounterpart& c = kQtModes[state.range(0)];
    const QImage src = QtRow(SourceRow()), dst = QtRow(DestinationRow());
    QImage out = dst.copy();
    // The painter stays open on `out` for the whole run, so its setup is not timed; the loop
    // rewrites the pixels beneath it.
    QPainter painter(&out);
    painter.setCompositionMode(c.qt);
    painter.setOpacity(200.0 / 255.0);
    for (auto _ : state) {
        std::memcpy(out.bits(), dst.constBits(), size_t(kSpan) * 4);
        painter.drawImage(0, 0, src);
        benchmark::DoNotOptimize(out.bits());
    }
    state.SetLabel(std::string(kModeNames[c.mode]) + " ~ Qt " + c.name);
    SetMpixelRate(state, kSpan);
}
BENCHMARK(BM_QtSpan)->DenseRange(0, int(std::size(kQtModes)) - 1);

// Alpha runs from alphaBase to alphaBase + 63: base 160 gives 160 to 223 and base 192 gives 192 to
// 255. A base above 192 would wrap round to nearly transparent pixels.
RefPtr<GImage> TestImage(int size, uint8_t alphaBase) {
    RefPtr<GImage> im = GImageCreateSized(size, size, ImageFormat::Bgra32);
    for (int y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<Color*>(im->Row(y));
        for (int x = 0; x < size; ++x)
            row[x] = ColorRgba(uint8_t(x), uint8_t(y), uint8_t(x ^ y), uint8_t(alphaBase + (x + y) % 64));
    }
    return im;
}

// The inner QImage only borrows the engine's pixels, using its rowBytes as the stride. Converting
// to another format allocates new storage, so the result stays valid after `im` is gone; callers
// depend on this when they pass a temporary TestImage.
QImage QtCopy(const GImage& im) {
    return QImage(im.pixels, im.width, im.height, im.rowBytes, QImage::Format_ARGB32)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void BM_EngineBlitPlain(benchmark::State& state) {
    RefPtr<GImage> src = TestImage(kImage, 160), dst = TestImage(kImage, 192);
    for (auto _ : state) {
        GImageDrawImage(*src, dst);
        benchmark::DoNotOptimize(dst->pixels);
    }
    SetMpixelRate(state, double(kImage) * kImage);
}
BENCHMARK(BM_EngineBlitPlain);

void BM_QtBlitPlain(benchmark::State& state) {
    const QImage src = QtCopy(*TestImage(kImage, 160));
    QImage dst = QtCopy(*TestImage(kImage, 192));
    QPainter painter(&dst);
    for (auto _ : state) {
        painter.drawImage(0, 0, src);
        benchmark::DoNotOptimize(dst.bits());
    }
    SetMpixelRate(state, double(kImage) * kImage);
}
BENCHMARK(BM_QtBlitPlain);

using mizar::bench::Alternate;

void BM_BlitPlainVersusQt(benchmark::State& state) {
    // Both Qt images are converted from the engine's own before anything is drawn, so the two
    // sides start from the same picture.
    RefPtr<GImage> src = TestImage(kImage, 160), dst = TestImage(kImage, 192);
    const QImage qsrc = QtCopy(*src);
    QImage qdst = QtCopy(*dst);
    QPainter painter(&qdst);
    Alternate(
        state,
        [&] {
            GImageDrawImage(*src, dst);
            benchmark::DoNotOptimize(dst->pixels);
        },
        [&] {
            painter.drawImage(0, 0, qsrc);
            benchmark::DoNotOptimize(qdst.bits());
        });
}
BENCHMARK(BM_BlitPlainVersusQt);

// Source, destination and output rows in one block, 64-byte aligned and 1088 bytes apart modulo
// 4 KB: rows a multiple of 4 KB apart, or just past one, as consecutive 4 KB allocations are, make
// the row copy and the loads that follow stores stall on false address matches, by how the heap
// placed them rather than by the composition.
struct SpanRows {
    // 1296 pixels are 5184 bytes, which is 4096 + 1088. Counted from `base`, the rows therefore
    // start at 0, 1088 and 2176 modulo 4 KB.
    static constexpr size_t kStride = kSpan + 272; // pixels
    // The 16 spare pixels are 64 bytes, enough for `base` to move up to the next 64-byte boundary
    // without pushing the last row past the end.
    std::vector<Color> storage = std::vector<Color>(3 * kStride + 16);
    // Rounds up to a multiple of 64: an address ending in 0x10 becomes one ending in 0x40, 12
    // pixels further on. The members must stay in this order, as each initialiser uses those above
    // it. A copied SpanRows would still point into the storage of the one it was copied from.
    Color* base =
        reinterpret_cast<Color*>((reinterpret_cast<uintptr_t>(storage.data()) + 63) & ~uintptr_t(63));
    Color* src = base;
    Color* dst = base + kStride;
    Color* out = base + 2 * kStride;
};

// Each kQtModes pair alternating in rounds, set up as BM_EngineSpan and BM_QtSpan are: every draw
// first copies the destination row back. Both sides draw between rows placed alike, so the copy
// and any memory stalls cost them the same.
void BM_SpanVersusQt(benchmark::State& state) {
    const QtCounterpart& c = kQtModes[state.range(0)];
    SpanRows ours, theirs;
    const std::vector<Color> src = SourceRow(), dst = DestinationRow();
    std::copy(src.begin(), src.end(), ours.src);
    std::copy(dst.begin(), dst.end(), ours.dst);
    // Qt's rows go through QtRow to be premultiplied, while the engine's rows above keep straight
    // alpha; each side gets its own working format. The temporary image lives until the memcpy has
    // finished.
    std::memcpy(theirs.src, QtRow(src).constBits(), sizeof(Color) * kSpan);
    std::memcpy(theirs.dst, QtRow(dst).constBits(), sizeof(Color) * kSpan);
    // Makes a QImage over the row without copying it, so the painter writes straight into
    // `theirs.out`. `theirs` is declared before the images and the painter and is therefore
    // destroyed after them.
    auto wrap = [](Color* row) {
        return QImage(reinterpret_cast<uchar*>(row), kSpan, 1, kSpan * 4,
                      QImage::Format_ARGB32_Premultiplied);
    };
    const QImage qsrc = wrap(theirs.src);
    QImage qout = wrap(theirs.out);
    PixelTransfer t;
    // kQtModes holds none of Dither, Tint and Callback, so the noise, param and callback fields
    // that BM_EngineSpan sets are not needed. A row for one of those would need them here as well.
    PixelTransferInit(t, c.mode, ChannelMask::All, 200);
    PixelTransferPrepareRect(t, IntRect{0, 0, kSpan, 1});
    QPainter painter(&qout);
    painter.setCompositionMode(c.qt);
    painter.setOpacity(200.0 / 255.0);
    Alternate(
        state,
        [&] {
            std::memcpy(ours.out, ours.dst, sizeof(Color) * kSpan);
            PixelTransferSpan(t, ours.out, ours.out, ours.src, kSpan, 0);
            benchmark::DoNotOptimize(ours.out);
        },
        [&] {
            std::memcpy(theirs.out, theirs.dst, sizeof(Color) * kSpan);
            painter.drawImage(0, 0, qsrc);
            benchmark::DoNotOptimize(theirs.out);
        });
    state.SetLabel(std::string(kModeNames[c.mode]) + " ~ Qt " + c.name);
}
BENCHMARK(BM_SpanVersusQt)->DenseRange(0, int(std::size(kQtModes)) - 1);

// Nearest-pixel scaling of the 512 x 512 source onto a 700 x 700 target; rates count target pixels.
void BM_EngineBlitScaled(benchmark::State& state) {
    RefPtr<GImage> src = TestImage(kImage, 160), dst = TestImage(kScaledTarget, 192);
    for (auto _ : state) {
        GImageDrawScaled(*src, dst, IntRect{0, 0, kScaledTarget, kScaledTarget});
        benchmark::DoNotOptimize(dst->pixels);
    }
    // 700 x 700 is 490,000 pixels per iteration, against 262,144 in the source.
    SetMpixelRate(state, double(kScaledTarget) * kScaledTarget);
}
BENCHMARK(BM_EngineBlitScaled);

void BM_QtBlitScaled(benchmark::State& state) {
    const QImage src = QtCopy(*TestImage(kImage, 160));
    QImage dst = QtCopy(*TestImage(kScaledTarget, 192));
    QPainter painter(&dst);
    // With smooth transformation off, Qt picks the nearest pixel too, so both sides do the same
    // kind of scaling.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (auto _ : state) {
        painter.drawImage(QRect(0, 0, kScaledTarget, kScaledTarget), src);
        benchmark::DoNotOptimize(dst.bits());
    }
    SetMpixelRate(state, double(kScaledTarget) * kScaledTarget);
}
BENCHMARK(BM_QtBlitScaled);

void BM_BlitScaledVersusQt(benchmark::State& state) {
    RefPtr<GImage> src = TestImage(kImage, 160), dst = TestImage(kScaledTarget, 192);
    const QImage qsrc = QtCopy(*src);
    QImage qdst = QtCopy(*dst);
    QPainter painter(&qdst);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const IntRect target{0, 0, kScaledTarget, kScaledTarget};
    Alternate(
        state,
        [&] {
            GImageDrawScaled(*src, dst, target);
            benchmark::DoNotOptimize(dst->pixels);
        },
        [&] {
            painter.drawImage(QRect(0, 0, kScaledTarget, kScaledTarget), qsrc);
            benchmark::DoNotOptimize(qdst.bits());
        });
}
BENCHMARK(BM_BlitScaledVersusQt);

} // namespace
