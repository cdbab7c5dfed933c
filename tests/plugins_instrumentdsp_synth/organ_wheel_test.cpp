// The tonewheel organ's wheels, leakage loops, expression filter and key clicks: the wheel's tone
// from its spectrum, loading and contact bookkeeping, ramps, the loops' regions, the expression's
// gains and the clicks' gains and lengths; the SSE2 forms against the scalar ones.
#include "plugins/instrumentdsp/organ/organ_loops.h"
#include "plugins/instrumentdsp/organ/tonewheel.h"
#include "synth_render.h"
#include "testsupport/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

// A wheel on its own buffers, with a state the test owns.
struct WheelRig {
    // The wheel works on the addresses of the engine, drawbars and buffers in this struct, so a
    // rig must stay where it was built. The tests create rigs in place and pass pointers to them.
    explicit WheelRig(int32_t index = 60, int32_t frames = 64) : e(MakeEngine(44100.0f, frames, 16, 512)) {
        for (auto& b : buses)
            b.assign(512, 0.0f);
        signal.assign(512, 0.0f);
        jitter.assign(128, 0.0f);
        wheel = std::make_unique<Tonewheel>(&e, index, &drawbars);
        // The low port numbers are the buses; 8 takes the leakage signal, 15 the jitter and 16 the
        // wheel's own signal.
        for (int i = 0; i < kOrganBuses; ++i)
            wheel->SetOutput(i, buses[size_t(i)].data());
        wheel->SetOutput(16, signal.data());
        wheel->SetOutput(15, jitter.data());
        wheel->Prepare();
        // No leakage buffer is connected in the rig, so that path stays off unless a test connects
        // one and clears this flag.
        drawbars.leakageOff = 1;
    }
    // The oscillator alone, `blocks` pieces.
    std::vector<float> Tone(int32_t blocks, bool vector = false) {
        // Needs no key and no active wheel, since the oscillator is called directly. 1024 blocks
        // of 64 give 65536 samples, about 1.5 s, for the spectra.
        std::vector<float> y;
        for (int32_t b = 0; b < blocks; ++b) {
            vector ? wheel->RunOscillatorVector() : wheel->RunOscillator();
            y.insert(y.end(), signal.begin(), signal.begin() + e.pieceFrames);
        }
        return y;
    }
    // One piece of oscillator and Process, when the wheel sounds.
    void Step(bool vector) {
        // A resting wheel must not be processed; keepRunning lets a wheel run on without being
        // active.
        if (!wheel->active && !wheel->keepRunning) return;
        vector ? wheel->RunOscillatorVector() : wheel->RunOscillator();
        vector ? wheel->ProcessVector() : wheel->Process();
    }
    // Oscillator and Process, collecting the upper bus.
    std::vector<float> Upper(int32_t blocks, bool vector = false) {
        std::vector<float> y;
        for (int32_t b = 0; b < blocks; ++b) {
            // Cleared for each block, so a wheel that has stopped adds 64 zeros rather than the
            // last block again. Results keep the same length whenever the wheel stops, which the
            // comparison of two rigs relies on.
            std::fill(buses[0].begin(), buses[0].end(), 0.0f);
            if (wheel->active || wheel->keepRunning) {
                vector ? wheel->RunOscillatorVector() : wheel->RunOscillator();
                vector ? wheel->ProcessVector() : wheel->Process();
            }
            y.insert(y.end(), buses[0].begin(), buses[0].begin() + e.pieceFrames);
        }
        return y;
    }
    DspAlgorithm e;
    // Shared with the wheel: levels written here after construction are used at its next contact
    // or recompute.
    DrawbarState drawbars;
    std::vector<float> buses[kOrganBuses], signal, jitter;
    std::unique_ptr<Tonewheel> wheel;
};

// Energy within 8 Hz of a harmonic relative to the fundamental. h * f0 has to stay below half the
// sample rate.
double HarmonicDb(const std::vector<double>& p, double f0, int h) {
    const double rate = 44100.0;
    return 10.0 * std::log10(BandEnergy(p, rate, h * f0 - 8.0, h * f0 + 8.0) /
                             BandEnergy(p, rate, f0 - 8.0, f0 + 8.0));
}

} // namespace

TEST(OrganWheel, ShapeGivesASineOrAFlattenedWaveAtTheSetFrequency) {
    WheelRig rig;
    rig.wheel->SetFrequency(441.0f);
    const std::vector<float> sine = rig.Tone(1024);
    float peak = 0.0f;
    for (float v : sine)
        peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 1.0f, 1e-3f);
    const std::vector<double> p = PowerSpectrum(sine);
    // Harmonic 20 lies at 8820 Hz, so the bands checked are all below the 22050 Hz limit.
    for (int h = 2; h <= 20; ++h)
        EXPECT_LT(HarmonicDb(p, 441.0, h), -70.0) << h;

    WheelRig flat;
    flat.wheel->SetFrequency(441.0f);
    flat.wheel->SetShape(-0.5f);
    // -13 dB is an amplitude of about 0.22 of the fundamental, so a negative shape adds a strong
    // third harmonic.
    EXPECT_NEAR(HarmonicDb(PowerSpectrum(flat.Tone(1024)), 441.0, 3), -13.0, 1.5);

    WheelRig tuned;
    tuned.wheel->SetFrequency(879.71f);
    // Half a cent is about 0.25 Hz at this pitch, hence a refined peak instead of the nearest
    // spectrum line.
    EXPECT_NEAR(Cents(RefinedPeakFrequency(tuned.Tone(1024), 44100.0, 500.0, 1500.0), 879.71), 0.0, 0.5);
}

// With loading constant C and n keys on the wheel, a contact is scaled by (C + 1) / (C + n). One
// key gives 1; two keys at 4.6 give 5.6 / 6.6, about 0.85; three keys at 5 give 6 / 8 = 0.75.
TEST(OrganWheel, LoadingWeighsContactsByTheKeysOnTheWheel) {
    WheelRig rig(60);
    rig.wheel->SetFrequency(500.0f);
    rig.wheel->SetFilterRatio(1.2f);
    EXPECT_NEAR(rig.wheel->loadingConstant, 4.6f, 1e-5f);
    rig.drawbars.upperSlotLevels[3] = 1.0f;
    rig.wheel->Contact(kUpperManual, 3, 1.0f, 1.0f);
    EXPECT_NEAR(rig.wheel->busTargets[kUpperBus], 1.0f, 1e-6f);
    // A key of another manual loads the same wheel and so weakens the upper contact as well, once
    // the upper target is recomputed with the new count.
    rig.wheel->Contact(kLowerManual, 3, 1.0f, 1.0f);
    rig.wheel->RecomputeUpperBus();
    EXPECT_NEAR(rig.wheel->busTargets[kUpperBus], 5.6f / 6.6f, 1e-5f);

    WheelRig five(10); // the lower wheels keep the loading constant 5
    five.wheel->SetFilterRatio(1.2f);
    EXPECT_EQ(five.wheel->loadingConstant, 5.0f);
    for (int k = 0; k < 3; ++k)
        five.wheel->Contact(kPedalManual, k, 1.0f, 0.5f);
    EXPECT_NEAR(five.wheel->LoadingFactor(), 0.75f, 1e-6f);
    // Releases of keys the wheel does not hold never take the count below 0.
    for (int k = 0; k < 5; ++k)
        five.wheel->Contact(kPedalManual, k, 0.0f, 0.5f);
    EXPECT_EQ(five.wheel->keyCount, 0.0f);
    // Proves the floor was applied during the releases: had five releases taken three keys to -2,
    // this press would give -1.
    five.wheel->Contact(kPedalManual, 0, 1.0f, 0.5f);
    EXPECT_EQ(five.wheel->keyCount, 1.0f);
}

TEST(OrganWheel, DeferredUpperContactsWaitForTheNextRecompute) {
    WheelRig rig;
    rig.drawbars.upperSlotLevels[4] = 0.8f;
    rig.drawbars.deferUpper = 1;
    rig.wheel->Contact(kUpperManual, 4, 1.0f, 1.0f);
    // With deferral on, the contact is noted but the target stays at 0 until a dirty bus is
    // recomputed during processing.
    EXPECT_EQ(rig.wheel->busTargets[kUpperBus], 0.0f);
    rig.wheel->MarkBusDirty(kUpperManual);
    // There is no generator here to wake the wheel, so the test does it; Upper would otherwise
    // skip it.
    rig.wheel->active = 1;
    rig.Upper(1);
    EXPECT_NEAR(rig.wheel->busTargets[kUpperBus], 0.8f, 1e-6f);
}

TEST(OrganWheel, RampsRiseOverTheAttackAndFallByTheReleaseFactor) {
    WheelRig rig;
    rig.wheel->SetFrequency(300.0f);
    rig.drawbars.upperSlotLevels[2] = 1.0f;
    // Both attack times are equal, so the ramp's length does not depend on which one the wheel
    // uses.
    rig.wheel->SetAttackTimeSoft(10.0f);
    rig.wheel->SetAttackTimeHard(10.0f);
    rig.wheel->SetReleaseFactor(0, 0.99f);
    rig.wheel->Contact(kUpperManual, 2, 1.0f, 1.0f);
    rig.wheel->active = 1;
    rig.Upper(2);
    // 10 ms is 441 samples: after two pieces of 64 the gain is 128/441 of the way.
    EXPECT_NEAR(rig.wheel->busEnvelopes[kUpperBus], 128.0f / 441.0f, 0.01f);
    // 640 samples in all, past the 441 of the attack, so the ramp has ended.
    rig.Upper(8);
    // The ramp's length is truncated to whole samples: it may end one step (1/441) short.
    EXPECT_NEAR(rig.wheel->busEnvelopes[kUpperBus], 1.0f, 1.0f / 441.0f);
    rig.wheel->Contact(kUpperManual, 2, 0.0f, 1.0f);
    int32_t blocks = 0;
    // 1600 samples are about 25 blocks of 64; the cap of 100 only guards against a wheel that
    // never stops.
    while (rig.wheel->active && blocks < 100) {
        rig.Upper(1);
        ++blocks;
    }
    EXPECT_FALSE(rig.wheel->active);
    EXPECT_LT(blocks, 30); // 0.99 a sample falls below 1e-7 within about 1600 samples
    // Exactly zero: the envelope is set to its target at the end of the release and does not keep
    // a tiny remainder.
    EXPECT_EQ(rig.wheel->busEnvelopes[kUpperBus], 0.0f);

    // A release factor of 1.0 never reaches the target: the wheel keeps sounding.
    rig.wheel->SetReleaseFactor(0, 1.0f);
    rig.wheel->Contact(kUpperManual, 2, 1.0f, 1.0f);
    rig.wheel->active = 1;
    // 1280 samples complete the attack, so the following comparison is not disturbed by a ramp
    // still rising.
    rig.Upper(20);
    rig.wheel->Contact(kUpperManual, 2, 0.0f, 1.0f);
    const float held = rig.wheel->busEnvelopes[kUpperBus];
    rig.Upper(200);
    EXPECT_TRUE(rig.wheel->active);
    EXPECT_EQ(rig.wheel->busEnvelopes[kUpperBus], held);
}

TEST(OrganWheel, WheelWithNothingToPlayDeactivatesInItsFirstBlock) {
    WheelRig rig;
    // Activated without any contact, as a wheel with no target and no envelope left to fall.
    rig.wheel->active = 1;
    rig.Upper(1);
    EXPECT_FALSE(rig.wheel->active);
}

TEST(OrganWheel, UnusedPortsConnectNothing) {
    WheelRig rig;
    std::vector<float> other(512, 0.0f);
    for (int port : {4, 5, 6, 7, 14, 18}) {
        // SetOutput hands back the buffer it was given even for a port it ignores, so the return
        // value does not show whether anything was connected.
        EXPECT_EQ(rig.wheel->SetOutput(port, other.data()), other.data());
        for (int i = 0; i < kOrganBuses; ++i)
            EXPECT_EQ(rig.wheel->busOutputs[i], rig.buses[size_t(i)].data()) << port;
        EXPECT_EQ(rig.wheel->signal, rig.signal.data()) << port;
        EXPECT_EQ(rig.wheel->jitterInput, rig.jitter.data()) << port;
        // Port 8 was never connected in this rig, so the leakage source still has to be the shared
        // zero buffer.
        EXPECT_EQ(rig.wheel->leakSource, DspZeroBuffer()) << port;
    }
}

TEST(OrganWheel, VectorFormsGiveTheScalarSignal) {
    // 12 kHz takes more than half a cycle a sample: the vector oscillator falls back to the scalar one.
    for (float f : {41.2f, 440.0f, 3520.0f, 6000.0f, 12000.0f}) {
        // Two rigs with equal settings, one run by the scalar forms and one by the vector forms,
        // so neither sees the other's phase or envelope.
        WheelRig a, b;
        for (WheelRig* r : {&a, &b}) {
            r->wheel->SetFrequency(f);
            r->wheel->SetShape(-0.3f);
            r->wheel->SetJitter(0.002f);
            // The jitter buffer holds one value per wheel and 60 is the rig's default index, so
            // this is the entry the wheel reads.
            r->jitter[60] = 0.5f;
            r->drawbars.upperSlotLevels[1] = 0.7f;
            r->wheel->SetAttackTimeSoft(5.0f);
            r->wheel->SetReleaseFactor(0, 0.999f);
            r->wheel->Contact(kUpperManual, 1, 1.0f, 0.3f);
            r->wheel->active = 1;
        }
        // 19200 samples held, then as many released. At 0.999 a sample the release takes about
        // 16100, so the comparison also covers the wheel falling to rest.
        std::vector<float> x = a.Upper(300, false), y = b.Upper(300, true);
        a.wheel->Contact(kUpperManual, 1, 0.0f, 0.3f);
        b.wheel->Contact(kUpperManual, 1, 0.0f, 0.3f);
        const std::vector<float> x2 = a.Upper(300, false), y2 = b.Upper(300, true);
        x.insert(x.end(), x2.begin(), x2.end());
        y.insert(y.end(), y2.begin(), y2.end());
        double worst = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max(worst, double(std::fabs(x[i] - y[i])));
        // The two forms round differently, so a small difference is allowed instead of exact
        // equality.
        EXPECT_LT(worst, 2e-4) << f;
        EXPECT_GT(Rms(x), 1e-3) << f;
    }
}

TEST(OrganLeakage, LoopsStayInTheirRegions) {
    DspAlgorithm e = MakeEngine(44100.0f, 64);
    const float* table = LeakageSampleTable();
    for (int r = 0; r < kLeakageLoops; ++r) {
        float peak = 0.0f;
        // A region runs from start up to but not including end, and each is scaled so that its
        // largest sample is 1.
        for (int32_t i = kLeakageRegions[r].start; i < kLeakageRegions[r].end; ++i)
            peak = std::max(peak, std::fabs(table[i]));
        EXPECT_FLOAT_EQ(peak, 1.0f) << r;
    }
    LeakageLoop loop(&e);
    std::vector<float> out(64);
    loop.SetInput(0, table);
    loop.SetOutput(0, out.data());
    // Setting a region also moves the position to its start, so a loop never begins outside the
    // region it was given.
    loop.SetRegion(kLeakageRegions[2].start, kLeakageRegions[2].end);
    EXPECT_EQ(loop.position, kLeakageRegions[2].start);
    loop.SetRate(2.0f);
    // 128000 samples at double rate. A step of 2 can jump over the end of the region, so wrapping
    // must catch positions beyond it and not only the exact end.
    for (int b = 0; b < 2000; ++b) {
        loop.Process();
        ASSERT_GE(loop.position, kLeakageRegions[2].start);
        ASSERT_LT(loop.position, kLeakageRegions[2].end);
    }
    loop.Reset();
    EXPECT_EQ(loop.position, kLeakageRegions[2].start);
    // At rate 0 the loop stands on the first sample of its region and repeats it through the
    // block, which makes the expected output exact.
    loop.SetRate(0.0f);
    loop.Process();
    for (float v : out)
        EXPECT_EQ(v, table[kLeakageRegions[2].start]);
    // Inactive, the loop must not move even though its rate is 1.
    loop.active = 0;
    loop.SetRate(1.0f);
    loop.Process();
    EXPECT_EQ(loop.position, kLeakageRegions[2].start);
}

TEST(OrganExpression, FactorsFollowTheExpressionAndGlideWithoutAStep) {
    DspAlgorithm e = MakeEngine(44100.0f, 64, 16, 512);
    ExpressionFilter x(&e);
    std::vector<float> bus(512), out(512);
    x.SetInput(0, bus.data());
    x.SetOutput(0, out.data());
    x.Prepare();
    // As the expression goes from 0.2 through 0.5 to 1, A rises from 0.013 through 0.325 to 1,
    // while B falls from its limit of 1 through 0.772 to 0.022.
    x.SetExpression(0.5f);
    EXPECT_NEAR(x.targetA, 0.325f, 1e-5f);
    EXPECT_NEAR(x.targetB, 0.772f, 1e-5f);
    x.SetExpression(0.2f);
    EXPECT_EQ(x.targetB, 1.0f);
    EXPECT_NEAR(x.targetA, 0.01336f, 1e-5f);

    // A steady sine through a jump from 0.5 to 1: the output's sample-to-sample change never
    // exceeds what the louder steady tone has of its own.
    x.SetExpression(0.5f);
    std::vector<float> y;
    // The argument is the absolute sample index, so blocks at successive positions continue the
    // sine without a step of their own.
    auto block = [&](int32_t at) {
        for (int32_t i = 0; i < 64; ++i)
            bus[size_t(i)] = float(0.5 * std::sin(2.0 * M_PI * 800.0 * (at + i) / 44100.0));
        x.Process();
        y.insert(y.end(), out.begin(), out.begin() + 64);
    };
    int32_t at = 0;
    // 25600 samples, about 0.58 s, for the gains to settle at 0.5 before the jump.
    for (; at < 64 * 400; at += 64)
        block(at);
    const size_t jump = y.size();
    x.SetExpression(1.0f);
    int32_t blocks = 0;
    for (; blocks < 2000; ++blocks, at += 64) {
        // The gains are settled once a whole block leaves both unchanged.
        const float a = x.gainA, b = x.gainB;
        block(at);
        if (x.gainA == a && x.gainB == b) break;
    }
    // 1280 more samples at the final gains supply the settled tone that the jump is measured
    // against.
    for (int k = 0; k < 20; ++k, at += 64)
        block(at);
    auto max_step = [&](size_t from, size_t to) {
        double m = 0.0;
        for (size_t i = from + 1; i < to; ++i)
            m = std::max(m, double(std::fabs(y[i] - y[i - 1])));
        return m;
    };
    // The window opens one block before the jump, so the boundary between the two blocks is
    // included.
    EXPECT_LE(max_step(jump - 64, jump + 2048), max_step(y.size() - 1024, y.size()) * 1.01);
    // Confirms that the loop ended because the gains settled and not at its cap.
    EXPECT_LT(blocks, 2000);
    EXPECT_NEAR(x.gainA, 1.0f, 1e-5f);
    EXPECT_NEAR(x.gainB, 0.022f, 1e-5f);
}

TEST(OrganClick, GainsAndLengthsFollowVelocity) {
    DspAlgorithm e = MakeEngine(44100.0f, 64);
    KeyClickEnvelope c(&e);
    c.Prepare();
    c.SetVelocitySensitivity(0.5f);
    c.TriggerClick(1, 0.5f);
    EXPECT_NEAR(c.gain, 0.1405f, 1e-4f);
    c.TriggerClick(1, 0.9f);
    const float high = c.gain;
    c.TriggerClick(1, 0.7f);
    // Velocities 0.7 and 0.9 give the same gain, so the velocity curve has reached its top by 0.7.
    EXPECT_EQ(c.gain, high);
    c.SetVelocitySensitivity(0.0f);
    c.TriggerClick(1, 0.1f);
    // With sensitivity 0 velocity no longer counts, and even 0.1 gets the fixed gain.
    EXPECT_EQ(c.gain, 0.25f);
    c.SetLengths(100.0f, 300.0f);
    c.TriggerClick(1, 0.25f);
    // Velocity 0.25 lies a quarter of the way from 100 to 300 samples, hence 150.
    EXPECT_EQ(c.length, 150);
}

TEST(OrganClick, ClicksEndByThemselves) {
    DspAlgorithm e = MakeEngine(44100.0f, 64);
    std::vector<float> noise(64, 0.5f), bus(64, 0.0f);
    KeyClickEnvelope c(&e);
    // Input 0 and output 0 are the same bus, so the click is added in place to what the bus holds.
    c.SetInput(0, bus.data());
    c.SetInput(1, noise.data());
    c.SetOutput(0, bus.data());
    c.Prepare();
    // A release click at level 0 has nothing to play and must end in its first block, not run its
    // length in silence.
    c.SetReleaseLevel(0.0f);
    c.TriggerClick(0, 0.8f);
    c.Process();
    EXPECT_FALSE(c.active);

    c.SetAttackLevel(1.0f);
    c.SetLengths(200.0f, 200.0f);
    c.TriggerClick(1, 1.0f);
    int32_t blocks = 0;
    double sum = 0.0;
    while (c.active && blocks < 100) {
        // Without clearing, each block would be added onto the previous one and the sum would
        // count old samples again.
        std::fill(bus.begin(), bus.end(), 0.0f);
        c.Process();
        for (float v : bus)
            sum += v;
        ++blocks;
    }
    EXPECT_FALSE(c.active);
    // The noise is a constant 0.5, so the samples cannot cancel and the sum shows that the click
    // was heard.
    EXPECT_GT(sum, 1.0);
    // 200 samples are just over 3 blocks; the rest of the 10 leaves room for the attack and the
    // fade.
    EXPECT_LT(blocks, 10);
    // Length 0: over as soon as the attack has risen.
    c.SetLengths(0.0f, 0.0f);
    c.TriggerClick(1, 1.0f);
    for (int b = 0; b < 10 && c.active; ++b)
        c.Process();
    EXPECT_FALSE(c.active);
}

TEST(OrganWheel, RenderingNeverAllocates) {
    WheelRig rig;
    rig.wheel->SetFrequency(220.0f);
    rig.drawbars.upperSlotLevels[0] = 1.0f;
    // Leakage is turned on and given a source on port 8, so the counted blocks include that path.
    rig.drawbars.leakageOff = 0;
    DspAlgorithm e = MakeEngine(44100.0f, 64);
    LeakageLoop loop(&e);
    std::vector<float> leak(64);
    loop.SetInput(0, LeakageSampleTable());
    loop.SetOutput(0, leak.data());
    rig.wheel->SetOutput(8, leak.data());
    mizar::test::StartCountingAllocations();
    rig.wheel->Contact(kUpperManual, 0, 1.0f, 1.0f);
    rig.wheel->active = 1;
    for (int b = 0; b < 50; ++b) {
        // The loop runs before the wheel, which reads the leak buffer filled for the same block.
        loop.Process();
        // Odd blocks use the vector forms and even blocks the scalar ones, so both are counted in
        // one pass.
        rig.Step(b & 1);
    }
    rig.wheel->Contact(kUpperManual, 0, 0.0f, 1.0f);
    for (int b = 0; b < 20; ++b)
        rig.Step(false);
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
}
