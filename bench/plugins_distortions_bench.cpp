// The distortion and large reverb front-ends with their kernels on 10 s of 44.1 kHz stereo noise in
// ns per sample (both channels counted), beside sox's overdrive (the distortions) and reverb (the
// large reverbs) on the same noise in the same run (CPU time of the child, net of sox's own cost of
// reading the file); and one surface update with its render at the largest render size (150 pixels)
// against the 5 ms a drag allows.
#include "graphics/lighting.h"
#include "plugins/effects/distortions.h"
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/large_reverbs.h"
#include "plugins/effects/surface_graph.h"

#include <benchmark/benchmark.h>

#include "frontend_noise.h"

#include <algorithm>
#include <chrono>

using namespace mizar::plugins;
using namespace mizar::plugins::effects;
using host::FrontEndHost;

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = kRate * 10;

const benchsupport::FrontEndNoise& Peer() {
    static const benchsupport::FrontEndNoise peer("distortionbench", 23, kFrames);
    return peer;
}

struct Registered {
    Registered() { RegisterEffectFrontEnds(); }
};
const Registered registered;

void RunFrontEnd(benchmark::State& state, int32_t id, const std::vector<std::string>& sox) {
    Peer().RunBesideSox(state, id, kRate, sox);
}

const std::vector<std::string> kOverdrive{"overdrive", "20", "20"};
const std::vector<std::string> kReverb{"reverb", "50", "50", "100", "100", "10"};

void BM_Overdrive(benchmark::State& s) {
    RunFrontEnd(s, kOverdriveId, kOverdrive);
}
void BM_Distortion(benchmark::State& s) {
    RunFrontEnd(s, kDistortionId, kOverdrive);
}
void BM_Bitcrusher(benchmark::State& s) {
    RunFrontEnd(s, kBitcrusherId, kOverdrive);
}
void BM_PhaseDistortion(benchmark::State& s) {
    RunFrontEnd(s, kPhaseDistortionId, kOverdrive);
}
void BM_ClipDistortion(benchmark::State& s) {
    RunFrontEnd(s, kClipDistortionId, kOverdrive);
}
void BM_OpalVerb(benchmark::State& s) {
    RunFrontEnd(s, kLargeReverbId, kReverb);
}
void BM_ObsidianVerb(benchmark::State& s) {
    RunFrontEnd(s, kLargeReverbPlusId, kReverb);
}
BENCHMARK(BM_Overdrive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Distortion)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Bitcrusher)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PhaseDistortion)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ClipDistortion)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpalVerb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ObsidianVerb)->Unit(benchmark::kMillisecond)->Iterations(3);

// The ObsidianVerb's surface (150 pixels) moved as a drag moves it: five properties, then layer 0
// rendered again.
void BM_SurfaceUpdateAndRender(benchmark::State& state) {
    namespace g = mizar::graphics;
    const float size = float(state.range(0));
    g::LightingStyle style(size, size);
    g::LightingForEachLayer(style, g::ReliefShape("Plane 0"));
    g::LightingCurrentLayerGet3(style, 0);
    const SurfaceProperty plane[] = {{kSymmetry, 3.0f},   {kHeight, 0.97f},       {kInnerSize0, 0.19f},
                                     {kInnerSize1, 1.0f}, {kBorderSize0, -0.58f}, {kCenter1, 0.5f},
                                     {kRotation, -36.0f}, {kProfilePar1, -1.0f},  {kVertSheer, 0.5f},
                                     {kHorSheer, -0.72f}};
    for (const auto& p : plane)
        g::LightingCurrentLayerCall(style, p.index, p.value);
    g::LightingParams light;
    g::LightingInitDefault(light);
    g::LightingSetAzimuth(light, 137.0f);
    g::LightingSetIntensity(light, 256.0f);
    light.lightScale = 1.5f;
    g::LightingCurrentLayerGet2(style, light);
    g::LightingCurrentLayerSet(style, g::ColorRgba(242, 120, 158, 255));
    int32_t step = 0;
    for (auto _ : state) {
        const float t = float(step) / 119.0f;
        step = (step + 7) % 120;
        g::LightingCurrentLayerCall(style, kSymmetry, 3.0f + float(step % 5));
        g::LightingCurrentLayerCall(style, kNoiseHorCurve, 0.72f * t);
        g::LightingCurrentLayerCall(style, kInnerSize0, 0.4f - 0.12f * t);
        g::LightingCurrentLayerCall(style, kNoiseNegClip, 1.0f - t);
        g::LightingCurrentLayerCall(style, kRotation, 300.0f * t - 55.0f);
        g::LightingSelectLayer(style, 0, true);
        benchmark::DoNotOptimize(style.layers[0].resultImage.get());
    }
    state.counters["budget_ms"] = 5.0;
}
BENCHMARK(BM_SurfaceUpdateAndRender)->Arg(63)->Arg(150)->Unit(benchmark::kMillisecond);

} // namespace
