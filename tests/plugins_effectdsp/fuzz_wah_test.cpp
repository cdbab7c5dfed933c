// The fuzz-wah through its own interface: the copy while off, mode selection, the preset sweep
// ends, the held range, auto-gain compensation and mono outputs.
#include "kernel_harness.h"
#include "plugins/effectdsp/fuzz_wah.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

std::unique_ptr<FuzzWahKernel> Make(int32_t channels = 1) {
    auto k = std::make_unique<FuzzWahKernel>(512);
    k->FuzzWahKernelPrepare(kRate, channels);
    k->unit->FuzzWahSetLevel(0);
    return k;
}

float Last(FuzzWahUnit& u, int32_t signal) {
    return u.Signal(signal)[0];
}

TEST(FuzzWah, OffCopiesTheInput) {
    auto k = Make();
    const Signal in = Noise(3000, 2);
    EXPECT_TRUE(SameSamples(RunMono(*k, in, Blocks{{1000}}), in));
    FuzzWahKernel none(512);
    ChannelBufferRecord r[5], o[2];
    Signal x(8, 1.0f);
    r[0].samples = x.data();
    r[0].frames = 8;
    EXPECT_EQ(none.ProcessorProcess(r, o), 0);
}

TEST(FuzzWah, ModeSelectionIgnoresTheStoredAndUnknownModes) {
    auto k = Make();
    FuzzWahUnit& u = *k->unit;
    u.FuzzWahSelectMode(3);
    RunMono(*k, Noise(2000, 4));
    const float band = u.filterA[0]->bandState;
    ASSERT_NE(band, 0.0f);
    u.FuzzWahSelectMode(3);
    EXPECT_EQ(u.filterA[0]->bandState, band);
    for (int32_t m : {6, -2}) {
        u.FuzzWahSelectMode(m);
        EXPECT_EQ(u.mode, 3);
    }
}

TEST(FuzzWah, ResonantLowPassSweepsBetweenItsPresetPoints) {
    struct Case {
        float pedal, start, span, position, resonance;
    } cases[] = {{0, 0, 1, 0.3f, 0.95f}, {1, 0, 1, 0.9f, 0.9f}, {0, 1.5f, 0, 1.0f, 0.89f}, {1, 1.5f, 0, 1.0f, 0.89f},
                 {0.5f, 3.0f, 0, 1.0f, 0.89f}, {0.5f, -2.0f, 0, 0.1f, 0.98f}};
    for (const Case& c : cases) {
        auto k = Make();
        FuzzWahUnit& u = *k->unit;
        k->FuzzWahKernelSetPedal(c.pedal);
        u.FuzzWahSetRangeStart(c.start);
        u.FuzzWahSetRangeSpan(c.span);
        u.FuzzWahSelectMode(3);
        RunMono(*k, Noise(22050, 1));
        EXPECT_NEAR(Last(u, 1), c.position, 1e-3f) << c.pedal << " " << c.start;
        EXPECT_NEAR(Last(u, 2), c.resonance, 1e-3f) << c.pedal << " " << c.start;
        EXPECT_NEAR(Last(u, 0), 1.0f, 1e-6f);
    }
}

TEST(FuzzWah, AutoGainMakesUpForTheFiltersLoss) {
    // A 2 kHz tone far above a low-pass near 160 Hz loses most of its level.
    const Signal in = Sine(44100, 2000, kRate, 0.5f);
    float rms[2];
    for (int32_t on = 0; on < 2; ++on) {
        auto k = Make();
        k->unit->FuzzWahSetAutoGain(on ? 0.4f : 0.0f);
        k->unit->FuzzWahSelectMode(3);
        rms[on] = Rms(RunMono(*k, in), 30000);
    }
    const float loss = Rms(in, 30000) / rms[0];
    ASSERT_GT(loss, 2.0f);
    EXPECT_NEAR(rms[1] / rms[0], std::pow(loss, 0.4f), 0.05f * std::pow(loss, 0.4f));
}

TEST(FuzzWah, MonoNeverTouchesOutputOne) {
    auto k = Make(1);
    k->unit->FuzzWahSelectMode(1);
    Signal x = Noise(1000, 3), y(1000, 0.0f), z(1000, 7.0f);
    ChannelBufferRecord r[5], o[2];
    r[0].samples = x.data();
    r[0].frames = 1000; // 512 + 488
    o[0].samples = y.data();
    o[1].samples = z.data();
    o[0].frames = o[1].frames = 1000;
    EXPECT_EQ(k->ProcessorProcess(r, o), 1000);
    EXPECT_GT(Rms(y), 0.0f);
    for (float v : z)
        ASSERT_EQ(v, 7.0f);
}

} // namespace
