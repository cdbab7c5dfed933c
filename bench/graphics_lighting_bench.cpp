// Relief rendering and the image cache: one light layer rendered cold (heights, shading, shadow,
// softening) at 64 x 64 and 256 x 256; a 73-frame knob strip rendered cold against one served from
// the cache; the cache's save and load; and the filtered rescaling beside QImage::scaled with
// smooth transformation on the same picture (Mpixel/s of output, and the ratio of the two).
#include "graphics/image_cache.h"
#include "graphics/image_rescale.h"
#include "graphics/lighting.h"
#include "versus_qt.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace mizar::graphics;

namespace {

ReliefShape Cap() {
    ReliefShape cap("cap");
    // Only the first element names std::pair; the others take its type. Parameters are set by
    // index, and those not listed keep what the constructor gave them.
    for (auto [i, v] : {std::pair{0, 0.0f}, {1, 0.3f}, {2, 0.28f}, {4, 0.16f}, {19, 0.4f}, {21, 0.2f}})
        ShapeParamSet(cap, i, v);
    ShapeSetColor(cap, ColorRgb(70, 90, 130));
    return cap;
}

ReliefShape Pointer() {
    ReliefShape pointer("pointer");
    for (auto [i, v] : {std::pair{0, 0.0f}, {1, 0.12f}, {2, 0.035f}, {4, 0.03f}, {7, 0.27f}})
        ShapeParamSet(pointer, i, v);
    ShapeSetColor(pointer, ColorRgb(240, 200, 40));
    return pointer;
}

LightingParams Light() {
    LightingParams light;
    // The defaults go in first, because the calls below change only some of the settings and would
    // be overwritten if it came later.
    LightingInitDefault(light);
    LightingSetAzimuth(light, 137.0f);
    LightingSetIntensity(light, 86.0f);
    light.lightScale = 1.76f;
    return light;
}

// Describes the strip once, as the serialised request that RenderStrip reads: a 64 x 64 style with
// the cap and the pointer, lit alike. Building it is kept apart from rendering, so the cold and
// cached benchmarks time only the request.
std::vector<uint8_t> StripRecord() {
    LightingStyle style{64.0f, 64.0f};
    LightingForEachLayer(style, Cap());
    LightingForEachLayer(style, Pointer());
    for (int layer = 0; layer < 2; ++layer) {
        // The calls that follow act on whichever layer is current, so it must be chosen first.
        // Layer 0 gets -135 and layer 1 gets 135.
        style.currentLayer = uint32_t(layer);
        LightingCurrentLayerGet3(style, 1);
        LightingCurrentLayerCall(style, 10, layer == 0 ? -135.0f : 135.0f);
        LightingCurrentLayerGet2(style, Light());
    }
    GrowingStream out;
    out.Open();
    StyleWrite(out, style);
    return out.Bytes();
}

// A new stream is opened over the record on each call, so the request is read from its start every
// time and the same bytes can be rendered repeatedly. The record is only borrowed and must outlive
// the call.
void RenderStrip(const std::vector<uint8_t>& record, int32_t frames) {
    MemoryStream request(record.data(), uint32_t(record.size()), ByteOrder::Little);
    request.Open();
    std::vector<CacheKey> keys;
    ImageCacheRenderStrip(request, frames, keys, nullptr);
    benchmark::DoNotOptimize(keys.data());
}

void BM_LayerRenderCold(benchmark::State& state) {
    const uint32_t side = uint32_t(state.range(0));
    LightLayer layer(side, side);
    layer.LayerAddShape(Cap());
    layer.LayerAddShape(Pointer());
    LayerSetLighting(layer, Light());
    for (auto _ : state) {
        // Writing a parameter back with the value it already has leaves the shape, and so the
        // picture, unchanged, but keeps the layer from reusing its heights. Without this, only the
        // first iteration would be a cold render.
        for (ReliefShape& shape : layer.shapes)
            ShapeParamSet(shape, 1, shape.values[1]); // the heights are evaluated again
        LayerRender(layer);
        benchmark::DoNotOptimize(layer.resultImage.get());
    }
}
BENCHMARK(BM_LayerRenderCold)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_Strip73Cold(benchmark::State& state) {
    const std::vector<uint8_t> record = StripRecord();
    for (auto _ : state) {
        // Emptying the cache in the loop makes every iteration render all 73 frames; its cost is
        // included in the time. The clear after the loop leaves nothing behind for the benchmarks
        // that follow, since they share the one cache.
        ImageCacheClear();
        RenderStrip(record, 73);
    }
    ImageCacheClear();
}
BENCHMARK(BM_Strip73Cold)->Unit(benchmark::kMillisecond);

void BM_Strip73CacheHit(benchmark::State& state) {
    const std::vector<uint8_t> record = StripRecord();
    ImageCacheClear();
    // Fills the cache before timing starts. The loop then repeats the same record and frame count,
    // so its requests are answered from the cache.
    RenderStrip(record, 73);
    for (auto _ : state)
        RenderStrip(record, 73);
    ImageCacheClear();
}
BENCHMARK(BM_Strip73CacheHit)->Unit(benchmark::kMillisecond);

// Points the image cache at files in a temporary folder for as long as the object lives, and
// removes the folder with its contents afterwards. The process id in the name keeps benchmarks
// running at the same time apart. It must exist before ImageCacheSave or ImageCacheLoad is called.
struct CacheFolder {
    CacheFolder() {
        folder = std::filesystem::temp_directory_path() / ("mizar_bench_cache_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        ImageCacheSetFiles((folder / "Cache.idx").c_str(), (folder / "Cache.db").c_str());
    }
    ~CacheFolder() { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

void BM_CacheSave73(benchmark::State& state) {
    CacheFolder files;
    ImageCacheClear();
    RenderStrip(StripRecord(), 73);
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageCacheSave());
    // The size has to be read while `files` is alive, since its destructor deletes the folder.
    // Only Cache.db is counted, not the index.
    state.counters["bytes"] = double(std::filesystem::file_size(files.folder / "Cache.db"));
    ImageCacheClear();
}
BENCHMARK(BM_CacheSave73)->Unit(benchmark::kMillisecond);

void BM_CacheLoad73(benchmark::State& state) {
    CacheFolder files;
    ImageCacheClear();
    RenderStrip(StripRecord(), 73);
    // Saved once, outside the loop, so that there is something to load; only the loading is timed.
    ImageCacheSave();
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageCacheLoad());
    state.counters["entries"] = double(ImageCache().entries.size());
    ImageCacheClear();
}
BENCHMARK(BM_CacheLoad73)->Unit(benchmark::kMillisecond);

// A rendered 256 x 256 relief reduced to 0.7 of its size (and enlarged 1.5 times) by both.
void BM_RescaleVersusQt(benchmark::State& state) {
    const float scale = float(state.range(0)) / 100.0f;
    LightLayer layer(256, 256);
    layer.LayerAddShape(Cap());
    LayerSetLighting(layer, Light());
    LayerRender(layer);
    const GImage& source = *layer.resultImage;
    // Rounded up, so a fraction of a pixel still gets a full one: a side of 256 at 0.7 is 179.2
    // and becomes 180, and at 1.5 it is exactly 384. Qt is given the same w and h.
    const int32_t w = int32_t(std::ceil(float(source.width) * scale));
    const int32_t h = int32_t(std::ceil(float(source.height) * scale));
    RefPtr<GImage> output = GImageCreateSized(w, h, ImageFormat::Bgra32);
    // Borrows the engine's pixels without copying them; `layer` owns them and outlives this image.
    const QImage qsource(source.pixels, source.width, source.height, source.rowBytes, QImage::Format_ARGB32);
    using Clock = std::chrono::steady_clock;
    double engine = 0, qt = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        // The two sides are timed separately within each iteration, one straight after the other,
        // so drifts in processor speed touch both. The benchmark's own time column covers the two
        // together; the counters below hold the separate figures.
        const auto t0 = Clock::now();
        RescaleImage(source, *output, uint32_t(state.range(1)));
        const auto t1 = Clock::now();
        QImage scaled = qsource.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(scaled.constBits());
        engine += std::chrono::duration<double>(t1 - t0).count();
        qt += std::chrono::duration<double>(t2 - t1).count();
        ++rounds;
    }
    const double pixels = double(w) * double(h) * double(rounds);
    state.counters["engine_Mpx_s"] = pixels / engine / 1e6;
    state.counters["qt_Mpx_s"] = pixels / qt / 1e6;
    // Time over time for the same number of pixels, so above 1 the engine is faster: 2 s for Qt
    // against 1 s for the engine gives 2.
    state.counters["ratio_vs_qt"] = qt / engine;
}
BENCHMARK(BM_RescaleVersusQt)
    ->Args({70, RescaleFilterType::Triangle})
    ->Args({70, RescaleFilterType::Mitchell})
    ->Args({70, RescaleFilterType::Lanczos3})
    ->Args({150, RescaleFilterType::Mitchell})
    ->Unit(benchmark::kMillisecond);

// Every filter on the same 256 x 256 relief, enlarged and reduced by 2 and by 3.7, alternating
// rounds with QImage::scaled (smooth) at the same output size.
void BM_RescaleFilterVersusQt(benchmark::State& state) {
    // Rendered on the first call only and then shared by every argument pair and by the two
    // variants below that call this function. The returned reference keeps the image alive after
    // its layer is destroyed.
    static const RefPtr<GImage> kSource = [] {
        LightLayer layer(256, 256);
        layer.LayerAddShape(Cap());
        LayerSetLighting(layer, Light());
        LayerRender(layer);
        return layer.resultImage;
    }();
    const GImage& source = *kSource;
    const int32_t side = int32_t(state.range(1));
    RefPtr<GImage> output = GImageCreateSized(side, side, ImageFormat::Bgra32);
    const QImage qsource(source.pixels, source.width, source.height, source.rowBytes, QImage::Format_ARGB32);
    const uint32_t type = uint32_t(state.range(0));
    mizar::bench::Alternate(
        state, [&] { RescaleImage(source, *output, type); },
        [&] {
            QImage scaled = qsource.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            benchmark::DoNotOptimize(scaled.constBits());
        },
        4);
}
// Output sides: 512 and 128 (x2, /2), 948 and 69 (x3.7, /3.7).
BENCHMARK(BM_RescaleFilterVersusQt)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {512, 128, 948, 69}})
    ->Unit(benchmark::kMicrosecond);

// The same sizes with the passes held to 256-bit registers, as on processors without AVX-512
// (the same bytes, the speed of those machines' path).
void BM_RescaleFilterVersusQt256(benchmark::State& state) {
    // The limit outlasts this call, so the previous value is put back afterwards; otherwise every
    // later rescale in the process would stay at 256 bits.
    const int32_t before = RescaleSetVectorLimit(256);
    BM_RescaleFilterVersusQt(state);
    RescaleSetVectorLimit(before);
}
BENCHMARK(BM_RescaleFilterVersusQt256)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {512, 128, 948, 69}})
    ->Unit(benchmark::kMicrosecond);

// The same without the dot-product instructions, as on AVX2 processors that lack them.
void BM_RescaleFilterVersusQt256Madd(benchmark::State& state) {
    // Builds on the 256-bit variant, so both restrictions hold during the run. Each function
    // restores its own setting, the vector limit first and then the dot products.
    const bool dots = RescaleSetDotProducts(false);
    BM_RescaleFilterVersusQt256(state);
    RescaleSetDotProducts(dots);
}
BENCHMARK(BM_RescaleFilterVersusQt256Madd)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {512, 128, 948, 69}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies main(), which runs the benchmarks registered throughout the program, so a program can
// contain this line only once.
BENCHMARK_MAIN();
