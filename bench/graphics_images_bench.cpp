// Decoding a 512 x 512 panel image from PNG bytes (beside Qt's PNG reader), the gamma step, and
// the blur on a panel-like image (large flat areas) and on noise.
#include "graphics/image_filter.h"
#include "graphics/image_registry.h"
#include "graphics/png_codec.h"
#include "graphics/stream.h"
#include "platform/core/random.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <vector>

using namespace mizar::graphics;

namespace {

// Side of the square test images; the item counts of the benchmarks multiply it by itself, 262,144
// pixels per iteration.
constexpr int kSide = 512;

// Flat panels with a few edges and a soft gradient: what panel art mostly is.
RefPtr<GImage> PanelImage() {
    RefPtr<GImage> im = GImageCreateSized(kSide, kSide, ImageFormat::Bgra32);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            uint8_t* p = GImagePixelAddress(*im, x, y);
            // Squares of 64 pixels, darkened where column plus row is a multiple of 3: x = 0, y =
            // 0 is an inset, x = 64, y = 0 is not. Outside the insets the first channel climbs by
            // one every 8 rows, from 90 to 153, which stays within a byte.
            const bool inset = (x / 64 + y / 64) % 3 == 0;
            p[0] = inset ? 40 : uint8_t(90 + y / 8);
            p[1] = inset ? 40 : 90;
            p[2] = inset ? 44 : 96;
            p[3] = 255;
        }
    return im;
}

RefPtr<GImage> NoiseImage() {
    RefPtr<GImage> im = GImageCreateSized(kSide, kSide, ImageFormat::Bgra32);
    // The fixed seed gives the same noise on every run, so timings can be compared. All bytes are
    // filled, alpha included, each with the low 8 bits of a draw.
    mizar::platform::Random15 random(7);
    for (uint32_t i = 0; i < im->pixelBytes; ++i)
        im->pixels[i] = uint8_t(random.next());
    return im;
}

std::vector<uint8_t> EncodePng(GImage& im) {
    // The stream writes into this fixed buffer, so it has to be large enough beforehand: twice the
    // raw pixels plus 4096 bytes leaves room for data that does not compress. The write position
    // then gives the true length, and the buffer is cut to it.
    std::vector<uint8_t> buffer(size_t(im.pixelBytes) * 2 + 4096);
    MemoryStream s(buffer.data(), uint32_t(buffer.size()), ByteOrder::Native);
    s.Open();
    PngCodec codec(&s);
    codec.AccessorWriteImage(&im);
    buffer.resize(s.GetPosition());
    return buffer;
}

void BM_PngDecode(benchmark::State& state) {
    RefPtr<GImage> source = PanelImage();
    const std::vector<uint8_t> png = EncodePng(*source);
    for (auto _ : state) {
        // A new stream and codec for each iteration, so every decode starts at the first byte;
        // setting them up is part of the measured time.
        MemoryStream s(png.data(), uint32_t(png.size()), ByteOrder::Native);
        PngCodec codec(&s);
        RefPtr<GImage> im(GImageDecodePng(codec, false));
        benchmark::DoNotOptimize(im.get());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_PngDecode);

void BM_PngDecodeQt(benchmark::State& state) {
    RefPtr<GImage> source = PanelImage();
    const std::vector<uint8_t> png = EncodePng(*source);
    for (auto _ : state) {
        // Reads the very bytes the engine's encoder produced. The conversion to ARGB32 is timed
        // too, so that Qt also ends with four-byte pixels with alpha.
        QImage im =
            QImage::fromData(png.data(), int(png.size()), "PNG").convertToFormat(QImage::Format_ARGB32);
        benchmark::DoNotOptimize(im.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_PngDecodeQt);

void BM_GammaStep(benchmark::State& state) {
    // The table has to be built before GfxGammaTable is used below; building it is not timed.
    GfxBuildGammaTable();
    RefPtr<GImage> im = NoiseImage();
    for (auto _ : state) {
        GImageApplyGamma(*im, GfxGammaTable());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_GammaStep);

void BM_Blur(benchmark::State& state, bool panel) {
    const RefPtr<GImage> source = panel ? PanelImage() : NoiseImage();
    const float radius = float(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // GImageBlur works in place, so each iteration needs a fresh copy or it would blur an
        // already blurred image. The copy is made with the timer stopped.
        RefPtr<GImage> im = GImageDuplicate(source.get());
        state.ResumeTiming();
        GImageBlur(*im, radius, ChannelMask::All);
        benchmark::DoNotOptimize(im->pixels);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK_CAPTURE(BM_Blur, panel, true)->Arg(2)->Arg(8)->Arg(24);
BENCHMARK_CAPTURE(BM_Blur, noise, false)->Arg(2)->Arg(8);

} // namespace
