// The tone section of the electric piano and the organ: flat when every stage is disabled, band
// and shelf gains measured on sines and compared with sox's equalizer, bass and treble, form
// switches acting at the next block, and the section equal to its ten kernels chained by hand.
#include "plugins/instrumentdsp/common/tone_section.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

using namespace mizar::plugins;

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 64;

// A peak of 0.25 leaves room for the largest boost used here: 12 dB brings it to about 1.0.
std::vector<float> Sine(double hz, int32_t frames) {
    std::vector<float> x(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        x[size_t(i)] = float(0.25 * std::sin(2.0 * M_PI * hz * i / kRate));
    return x;
}

std::vector<float> Noise(int32_t frames) {
    std::vector<float> x(static_cast<size_t>(frames));
    // The fixed seed makes each call return the same sequence, so two renders can be compared
    // sample by sample. The unsigned product wraps by definition, and the scaling brings the
    // result to about ±0.25.
    uint32_t seed = 12345;
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = float(int32_t(seed)) * 4.656613e-10f * 0.25f;
    }
    return x;
}

// Runs a mono signal through a processor in blocks, in place on a copy.
template <class P> std::vector<float> Pass(P& p, std::vector<float> x) {
    // The last block may be short: 100 samples run as 64 and 36. The processor keeps its state
    // between blocks and also between calls, so a caller reusing one clears it first.
    for (size_t at = 0; at < x.size(); at += kBlock) {
        ChannelBufferRecord in, out;
        in.samples = out.samples = x.data() + at;
        in.frames = out.frames = int32_t(std::min<size_t>(kBlock, x.size() - at));
        KernelProcessBlockAt(p, &in, &out, int32_t(at));
    }
    return x;
}

double Rms(const std::vector<float>& x, size_t from) {
    double s = 0.0;
    // from must lie below the size, or the mean divides by zero.
    for (size_t i = from; i < x.size(); ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / double(x.size() - from));
}

double GainDb(const std::vector<float>& in, const std::vector<float>& out) {
    // Only the second half is measured, on both signals, so the filter's start-up transient does
    // not colour the gain. The input must not be silent there.
    const size_t settle = in.size() / 2;
    return 20.0 * std::log10(Rms(out, settle) / Rms(in, settle));
}

ToneParameters Flat() {
    ToneParameters p;
    const float f[5] = {100.0f, 400.0f, 1400.0f, 3000.0f, 8000.0f};
    for (int i = 0; i < 5; ++i) {
        p.frequency[i] = f[i];
        // The gains are far from zero although the stages are meant to be off, so a stage acting
        // without its enable shows up as a 9 dB error.
        p.gain[i] = 9.0f;
    }
    p.highPassOrder = p.lowPassOrder = 2.0f;
    p.sampleRate = kRate;
    return p;
}

struct Section {
    explicit Section(const ToneParameters& p) {
        // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(tone.Configure(1, 1), 0);
        tone.SetToneParameters(p);
        tone.Clear();
    }
    ToneSection tone;
};

// sox's response to the same sine: the raw float file through `effect`.
double SoxGainDb(const std::vector<float>& in, const std::vector<std::string>& effect) {
    mizar::test::TempDir dir;
    const std::string a = dir.file("in.raw"), b = dir.file("out.raw");
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before sox opens it.
    std::ofstream(a, std::ios::binary)
        .write(reinterpret_cast<const char*>(in.data()), std::streamsize(in.size() * 4));
    // Raw files carry no header, so rate, channels and sample format are spelled out for the
    // input, and the output format is fixed to what is read back below.
    std::vector<std::string> args{
        "sox", "-t", "raw", "-r", "44100",          "-c", "1",  "-e", "floating-point", "-b", "32",
        a,     "-t", "raw", "-e", "floating-point", "-b", "32", b};
    args.insert(args.end(), effect.begin(), effect.end());
    // NAN fails every EXPECT_NEAR, so a sox that cannot run fails the test instead of passing
    // unnoticed.
    if (mizar::test::RunChild(args).status != 0) return NAN;
    std::vector<float> out(in.size());
    std::ifstream(b, std::ios::binary)
        .read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size() * 4));
    return GainDb(in, out);
}

} // namespace

TEST(ToneSection, AllStagesDisabledPassFlatAndOnlyTheVolumeActs) {
    const std::vector<float> x = Noise(8192);
    for (float form : {0.0f, 1.0f}) {
        ToneParameters p = Flat();
        for (float& f : p.form)
            f = form;
        p.volume = -6.0f;
        Section s(p);
        const std::vector<float> y = Pass(s.tone, x);
        const float g = float(std::pow(10.0, -6.0 / 20.0));
        double worst = 0.0;
        // Checked from the very first sample, so the volume has to start at its setting of -6 dB,
        // a factor of 0.501, rather than glide to it.
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max(worst, double(std::fabs(y[i] - x[i] * g)));
        EXPECT_LT(worst, 1e-5) << "form " << form;
    }
}

TEST(ToneSection, StageGainsMatchTheirSettingAndSox) {
    // The shelves are probed a factor of five beyond their corner, 40 Hz against 200 and 15000 Hz
    // against 3000, where the gain is near but not at its plateau; hence their looser 0.5 dB.
    struct Case {
        const char* what;
        int stage;  // gain and enable index
        float form; // for stages with two kernels
        float hz, width, gain, probe;
        double near; // how close to the set gain the probe lies (the shelves' probes are not at DC)
        std::vector<std::string> sox;
    } cases[] = {
        {"band 2", 2, 0.0f, 1400.0f, 1.0f, 6.0f, 1400.0f, 0.1, {"equalizer", "1400", "1q", "6"}},
        {"band 2 cut", 2, 0.0f, 1400.0f, 2.0f, -9.0f, 1400.0f, 0.1, {"equalizer", "1400", "2q", "-9"}},
        {"wide band 1", 1, 1.0f, 200.0f, 0.5f, 6.0f, 40.0f, 0.5, {"bass", "6", "200", "0.5s"}},
        {"wide band 3", 3, 1.0f, 3000.0f, 0.5f, 6.0f, 15000.0f, 0.5, {"treble", "6", "3000", "0.5s"}},
    };
    for (const Case& c : cases) {
        ToneParameters p = Flat();
        p.enable[c.stage] = 1.0f;
        p.gain[c.stage] = c.gain;
        p.frequency[c.stage] = c.hz;
        // Only the three inner bands have a width, so stages 1 to 3 use indices 0 to 2.
        p.width[c.stage - 1] = c.width;
        // The middle band has no second form, so form indices 0 to 3 stand for stages 0, 1, 3 and
        // 4.
        if (c.stage != 2) p.form[c.stage == 1 ? 1 : 2] = c.form; // band 1 is stage 2, band 3 stage 3
        Section s(p);
        const std::vector<float> x = Sine(c.probe, 32768);
        const double ours = GainDb(x, Pass(s.tone, x));
        EXPECT_NEAR(ours, c.gain, c.near) << c.what;
        const double theirs = SoxGainDb(x, c.sox);
        EXPECT_NEAR(ours, theirs, 0.1) << c.what;
    }
}

TEST(ToneSection, PassFiltersStandInTheirStagesOnlyWhileEnabled) {
    ToneParameters p = Flat();
    // Selects the pass filters while their stages are still disabled: the 100 Hz tone, well below
    // the 500 Hz corner, must come through unchanged.
    p.form[0] = p.form[3] = 1.0f;
    p.highPassOrder = p.lowPassOrder = 4.0f;
    p.frequency[0] = 500.0f;
    p.frequency[4] = 2000.0f;
    const std::vector<float> low = Sine(100.0, 16384), high = Sine(8000.0, 16384);
    {
        Section s(p);
        EXPECT_NEAR(GainDb(low, Pass(s.tone, low)), 0.0, 0.01);
    }
    p.enable[0] = p.enable[4] = 1.0f;
    Section s(p);
    EXPECT_LT(GainDb(low, Pass(s.tone, low)), -20.0);
    // Drops what the low tone left in the filters before the high one is measured.
    s.tone.Clear();
    EXPECT_LT(GainDb(high, Pass(s.tone, high)), -20.0);
}

TEST(ToneSection, FormSwitchActsAtTheNextBlockWithoutNewValues) {
    ToneParameters p = Flat();
    p.enable[1] = 1.0f;
    p.gain[1] = 12.0f;
    p.frequency[1] = 300.0f;
    p.width[0] = 4.0f; // a narrow peak at 300 Hz against a shelf below it
    Section s(p);
    const std::vector<float> x = Sine(60.0, 16384);
    const double narrow = GainDb(x, Pass(s.tone, x));
    // Used by section t further down; s was given its values before this change and gets the
    // switch from the next line alone.
    p.form[1] = 1.0f;
    // This can work only if SetToneParameters has already given the band's values to both of its
    // kernels, not just to the selected one.
    s.tone.alternative[1] = 1; // what SetToneParameters stores, without resending the values
    s.tone.Clear();
    const double wide = GainDb(x, Pass(s.tone, x));
    // At 60 Hz the narrow peak at 300 Hz hardly reaches, while the shelf lifts everything below
    // its corner by most of its 12 dB.
    EXPECT_LT(narrow, 1.0);
    EXPECT_GT(wide, 6.0);
    // The same through the full set.
    Section t(p);
    EXPECT_NEAR(GainDb(x, Pass(t.tone, x)), wide, 0.01);
}

TEST(ToneSection, EqualsItsTenKernelsChainedByHand) {
    ToneParameters p = Flat();
    for (float& e : p.enable)
        e = 1.0f;
    p.gain[0] = 4.0f;
    p.gain[1] = -3.0f;
    p.gain[2] = 5.0f;
    p.gain[3] = 2.0f;
    p.gain[4] = -6.0f;
    p.width[0] = 1.5f;
    p.width[1] = 0.7f;
    p.width[2] = 2.0f;
    p.volume = -2.0f;
    // The masks cover all first forms, all second forms and the two alternating mixes: 5 is binary
    // 0101, so forms 0 and 2 are switched and 1 and 3 are not.
    for (int mask : {0, 15, 5, 10}) {
        for (int i = 0; i < 4; ++i)
            p.form[i] = float((mask >> i) & 1);
        Section s(p);
        // The same values straight into fresh kernels.
        ShelvingEqKernel ls;
        HighPassKernel hp;
        EqKernel b1, b2, b3;
        LowShelf2Kernel b1w;
        HighShelf2Kernel b3w;
        EqSectionKernel hs;
        LowPassKernel lp;
        VolumeKernel vol;
        ls.Configure(1, 1);
        hp.Configure(1, 1);
        b1.Configure(1, 1);
        b2.Configure(1, 1);
        b3.Configure(1, 1);
        b1w.Configure(1, 1);
        b3w.Configure(1, 1);
        hs.Configure(1, 1);
        lp.Configure(1, 1);
        vol.VolumeKernelConfigure(1, 1);
        ls.SetParams(p.frequency[0], p.gain[0], 1, kRate);
        hp.SetParams(p.frequency[0], p.highPassOrder, 10.0f, kRate);
        b1.SetBand(p.frequency[1], p.gain[1], p.width[0], kRate, 1);
        b1w.SetParams(p.frequency[1], p.gain[1], p.width[0], 500, kRate);
        b2.SetBand(p.frequency[2], p.gain[2], p.width[1], kRate, 1);
        b3.SetBand(p.frequency[3], p.gain[3], p.width[2], kRate, 1);
        b3w.SetParams(p.frequency[3], p.gain[3], p.width[2], 500, kRate);
        hs.SetParams(p.frequency[4], p.gain[4], 1, kRate);
        lp.SetParams(p.frequency[4], p.lowPassOrder, 10.0f, kRate);
        vol.VolumeKernelSetParams(p.volume, 0);
        // Reset comes after the parameters, in the same order as Section's SetToneParameters and
        // Clear.
        vol.VolumeKernelReset();
        const std::vector<float> x = Noise(4096);
        // The section's order is the middle band first, then the low stage, band 1, band 3, the
        // high stage and the volume. Six of the ten kernels run for a mask. Equality below is
        // exact, so swapping two of them would already differ in rounding.
        std::vector<float> y = Pass(b2, x);
        y = (mask & 1) ? Pass(hp, y) : Pass(ls, y);
        y = (mask & 2) ? Pass(b1w, y) : Pass(b1, y);
        y = (mask & 4) ? Pass(b3w, y) : Pass(b3, y);
        y = (mask & 8) ? Pass(lp, y) : Pass(hs, y);
        y = Pass(vol, y);
        const std::vector<float> z = Pass(s.tone, x);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(z[i], y[i]) << "forms " << mask << " at " << i;
    }
}

TEST(ToneSection, ConfigureAnswersTheSumOfTheKernelsAnswers) {
    ToneSection t;
    EXPECT_EQ(t.Configure(2, 2), 0);
    // Ten times the code means every kernel is asked even after the first refuses; stopping early
    // would answer a smaller sum.
    EXPECT_EQ(t.Configure(3, 3), 10 * kKernelInputsRefused);
    ToneSection u;
    EXPECT_EQ(u.Configure(2, 1), 10 * kKernelOutputsRefused);
}
