// The helper plug-ins: gainer factors and ramps, the sample delay, the spreader's texts and
// signal, and the I/O helper's choices, texts and routing through engine objects.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "audio/mixer/plugins/helpers.h"
#include "testsupport/alloc_counter.h"

namespace mizar::audio::hosting {
namespace {

// Runs the helper plug-ins on small buffers in memory and compares their output with values worked
// out in the test, with no audio device involved. A test sets channel counts first, opens the
// plug-in where it needs delay memory, sets parameters by index, then calls Process with the
// block's start position. Gainer, delay and I/O helper get the same arrays as input and output,
// while the spreader gets separate ones so its source stays intact for comparison. The I/O helper
// also needs a driver, whose input and output objects Objects builds around plain vectors.
std::string Text(PluginInterface& p, int16_t index, int32_t value) {
    char buffer[32] = "?";
    p.ParameterText(index, value, sizeof buffer, buffer);
    return buffer;
}

// Climbs from -100 to 99 times the scale and repeats every 200 frames, so neighbouring samples
// differ and a block shifted by one frame shows.
std::vector<float> Ramp(int32_t n, float scale = 0.001f) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v[size_t(i)] = scale * float(i % 200 - 100);
    return v;
}

TEST(Gainer, UnityPassesAndFullGainIsTenToThe1_2) {
    for (int32_t gain : {96, 120, 0}) {
        Gainer g;
        g.SetChannelCounts(2, 2);
        g.SetParameter(1, gain);
        const std::vector<float> src = Ramp(256);
        std::vector<float> l = src, r = src;
        float* in[4] = {l.data(), r.data(), nullptr, nullptr};
        g.Process(in, in, 0, 256, nullptr, 3);
        // Each step is 1 dB with unity at 96: 120 gives 10^(24 * 0.05) = 10^1.2, about 15.8, and 0
        // still gives 10^-4.8 rather than silence.
        const double factor = std::pow(10.0, (gain - 96) * 0.05);
        for (size_t i = 0; i < src.size(); i += 17) {
            EXPECT_FLOAT_EQ(l[i], float(src[i] * factor)) << gain;
            EXPECT_FLOAT_EQ(r[i], float(src[i] * factor)) << gain;
        }
    }
}

TEST(Gainer, PhaseBalanceOptionsAndRampedChanges) {
    Gainer g;
    g.SetChannelCounts(2, 2);
    EXPECT_EQ(g.parameterCount, 5);
    g.SetParameter(2, Gainer::kInvertLeft);
    // Balance is centred at 100, so 150 is 50 to the right: the left side drops to 0.5, which the
    // inversion turns into -0.5, and the right stays at 1.
    g.SetParameter(3, 150);
    std::vector<float> l(64, 1.0f), r(64, 1.0f);
    float* io[4] = {l.data(), r.data(), nullptr, nullptr};
    g.Process(io, io, 0, 64, nullptr, 3);
    EXPECT_FLOAT_EQ(l[0], -0.5f);
    EXPECT_FLOAT_EQ(r[0], 1.0f);
    // A change on the next, following block ramps across it; a jump in position applies at once.
    g.SetParameter(3, 100);
    // Process worked in place, so the buffers hold the last result and need refilling.
    std::fill(l.begin(), l.end(), 1.0f);
    std::fill(r.begin(), r.end(), 1.0f);
    g.Process(io, io, 64, 64, nullptr, 3);
    // Position 64 follows on from the first block's 0 + 64, so the left factor moves from -0.5 to
    // -1. The first sample has already left the old value and the last one must land exactly on
    // the new.
    EXPECT_GT(l[0], -1.0f);
    EXPECT_LT(l[0], -0.5f);
    EXPECT_FLOAT_EQ(l[63], -1.0f);
    g.SetParameter(2, Gainer::kNorm);
    g.SetParameter(4, Gainer::kOptionMono);
    l.assign(64, 1.0f);
    r.assign(64, 0.0f);
    // The following position would be 128; 5000 breaks the sequence, so the mono mix of 1 and 0
    // must be 0.5 from the first sample, without a ramp.
    g.Process(io, io, 5000, 64, nullptr, 3);
    EXPECT_FLOAT_EQ(l[0], 0.5f);
    EXPECT_FLOAT_EQ(r[0], 0.5f);
    // Values are limited to the step count.
    g.SetParameter(1, 500);
    EXPECT_EQ(g.GetParameter(1), 120);
    // The texts count from the neutral step: 100 - 96 is +4, and for balance 90 - 100 is -10.
    EXPECT_EQ(Text(g, 1, 100), "+4");
    EXPECT_EQ(Text(g, 3, 90), "-10");
    EXPECT_EQ(Text(g, 4, 1), "SwapLR");
    char name[16];
    g.ParameterName(3, sizeof name, name);
    EXPECT_STREQ(name, "Balance");
    EXPECT_EQ(g.ParameterFlags(2), 1);
    EXPECT_EQ(g.ParameterFlags(3), 0);
}

TEST(SampleDelay, DelaysByExactlyTheSetSamples) {
    for (int32_t d : {4000, 0, 1}) {
        SampleDelay s;
        s.SetChannelCounts(1, 1);
        ASSERT_EQ(s.OpenPlugin(512, 44100, 512), 0);
        s.SetParameter(1, d);
        const std::vector<float> src = Ramp(6000);
        std::vector<float> out(src.size());
        // Twelve blocks of 500 stay within the opened maximum of 512. A delay of 4000 spans eight
        // of them, and each block's vector is gone after its turn, so the plug-in must carry the
        // samples over itself.
        for (size_t at = 0; at < src.size(); at += 500) {
            std::vector<float> block(src.begin() + long(at), src.begin() + long(at + 500));
            float* io[4] = {block.data(), nullptr, nullptr, nullptr};
            s.Process(io, io, int32_t(at), 500, nullptr, 3);
            std::copy(block.begin(), block.end(), out.begin() + long(at));
        }
        for (size_t i = 0; i < src.size(); ++i)
            ASSERT_EQ(out[i], i >= size_t(d) ? src[i - size_t(d)] : 0.0f) << d << " at " << i;
    }
}

TEST(SampleDelay, LinkAndNames) {
    SampleDelay s;
    s.SetChannelCounts(2, 2);
    EXPECT_EQ(s.parameterCount, 4);
    // The link has to be on before the value is set: it is what carries the 77 from parameter 2 to
    // parameter 1.
    s.SetParameter(3, 1);
    s.SetParameter(2, 77);
    EXPECT_EQ(s.GetParameter(1), 77);
    EXPECT_EQ(Text(s, 3, 1), "ON");
    EXPECT_EQ(Text(s, 3, 0), "Off");
    char name[32];
    // The size includes the terminating null: "SampleDly" just fits in 10, while the full name
    // needs 13.
    s.PluginName(10, name);
    EXPECT_STREQ(name, "SampleDly");
    s.PluginName(32, name);
    EXPECT_STREQ(name, "Sample Delay");
    ASSERT_EQ(s.OpenPlugin(512, 44100, 512), 0);
    EXPECT_EQ(s.Flush(), 0);
    SampleDelay closed;
    EXPECT_EQ(closed.Flush(), kErrNoMemory); // no ring before Open
}

TEST(Spreader, SpeedTextsAndLimits) {
    Spreader s;
    // The speed scale is uneven: the first 100 steps run from 0.250 to 1.000, the other 80 from
    // there to 25.000.
    EXPECT_EQ(Text(s, 2, 180), "25.000");
    EXPECT_EQ(Text(s, 2, 0), "0.250");
    EXPECT_EQ(Text(s, 2, 100), "1.000");
    s.SetParameter(3, 999);
    EXPECT_EQ(s.GetParameter(3), 250);
    EXPECT_EQ(s.AcceptsChannels(1, 2), 1);
    EXPECT_EQ(s.AcceptsChannels(1, 1), 0);
}

TEST(Spreader, DelaysTheSignalAndSwingsTheSidesApart) {
    Spreader s;
    s.SetChannelCounts(1, 2);
    ASSERT_EQ(s.OpenPlugin(512, 44100, 512), 0);
    s.SetParameter(1, 0); // no swing: each side is a plain delay
    s.SetParameter(3, 40);
    std::vector<float> src(4096);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = float(std::sin(double(i) * 0.05));
    std::vector<float> l(src.size()), r(src.size());
    for (int32_t at = 0; at < 4096; at += 512) {
        float* in[4] = {src.data() + at, nullptr, nullptr, nullptr};
        float* out[2] = {l.data() + at, r.data() + at};
        s.Process(in, out, at, 512, nullptr, 3);
    }
    // The right side trails the left by the channel delay.
    auto lag = [&](const std::vector<float>& v) {
        // Finds the smallest delay at which the output matches the source over 2000 frames. One
        // frame off already sums to about 64, and a whole sine period, about 126 frames, still
        // misses by about 21, so the limit of 1 tells them apart. Starting at frame 1000 keeps the
        // index positive and clear of the silent start.
        for (int32_t d = 0; d < 400; ++d) {
            double err = 0;
            for (size_t i = 1000; i < 3000; ++i)
                err += std::fabs(double(v[i]) - double(src[i - size_t(d)]));
            if (err < 1.0) return d;
        }
        return -1;
    };
    const int32_t dl = lag(l), dr = lag(r);
    ASSERT_GE(dl, 0);
    // Both sides may share a basic delay, so only their difference is compared with the 40 samples
    // set.
    EXPECT_EQ(dr - dl, 40);

    // With intensity the sides no longer match each other.
    s.SetParameter(1, 100);
    // Without the fixed offset between the sides, a difference can come only from the swing.
    s.SetParameter(3, 0);
    mizar::test::StartCountingAllocations();
    for (int32_t at = 0; at < 4096; at += 512) {
        float* in[4] = {src.data() + at, nullptr, nullptr, nullptr};
        float* out[2] = {l.data() + at, r.data() + at};
        s.Process(in, out, 4096 + at, 512, nullptr, 3);
    }
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
    double diff = 0, level = 0;
    // The first 2000 frames give the delays time to move to the new settings. The level check
    // keeps silence on the left from passing as a difference.
    for (size_t i = 2000; i < 4096; ++i) {
        diff += std::fabs(double(l[i]) - double(r[i]));
        level += std::fabs(double(l[i]));
        ASSERT_TRUE(std::isfinite(l[i]));
    }
    EXPECT_GT(diff, 1.0);
    EXPECT_GT(level, 500.0);
}

TEST(IoHelper, ChoicesTextsAndSteps) {
    IoHelper io;
    io.SetChannelCounts(2, 2);
    EXPECT_EQ(Text(io, 2, 2), "3-4");
    EXPECT_EQ(Text(io, 2, 0), "---");
    EXPECT_EQ(Text(io, 3, 0), "---");
    // Unity is step 24 here, so 30 reads as +6.
    EXPECT_EQ(Text(io, 1, 30), "+6");
    EXPECT_EQ(io.ParameterSteps(2), 0); // no engine yet
    IoHelper mono;
    mono.SetChannelCounts(1, 1);
    EXPECT_EQ(Text(mono, 2, 3), "3");
    EXPECT_EQ(io.ParameterFlags(2), 17);
    EXPECT_EQ(io.ParameterFlags(3), 24);
    EXPECT_STREQ(io.Category(), "Helper");
}

// Engine objects with one buffer per processing slot.
struct Objects {
    explicit Objects(NativeAudioDriver& d) {
        for (int kind : {1, 4})
            for (int16_t n = 0; n < 4; ++n) {
                auto* o = new EngineChannel();
                o->kind = int16_t(kind);
                o->id = n;
                buffers.push_back(std::make_unique<SampleBuffer>());
                storage.push_back(std::vector<float>(256, kind == 1 ? 0.25f * float(n + 1) : 0.0f));
                // Later growth of the outer vector moves the inner ones but keeps their heap
                // arrays, so this pointer stays valid.
                buffers.back()->data = storage.back().data();
                buffers.back()->frames = 256;
                o->cursors[3] = buffers.back().get();
                o->next = d.lists[kind];
                d.lists[kind] = o;
            }
    }
    std::vector<std::unique_ptr<SampleBuffer>> buffers;
    std::vector<std::vector<float>> storage;
};

TEST(IoHelper, SendsToTheChosenOutputsAndReturnsTheChosenInputs) {
    auto driver = std::make_unique<NativeAudioDriver>();
    driver->outputs = 4;
    driver->inputs = 4;
    Objects objects(*driver);
    IoHelper io;
    io.SetChannelCounts(2, 2);
    io.engineContext = driver.get();
    EXPECT_EQ(io.ParameterSteps(2), 2); // four outputs in pairs
    io.SetParameter(2, 2);              // outputs 3-4
    io.SetParameter(4, 1);              // inputs 1-2
    io.SetParameter(5, 30);             // +6 dB back in
    // The ids count from zero: choice 2 is the second pair, ids 2 and 3, shown to the user as 3-4.
    EXPECT_EQ(io.outputIds[0], 2);
    EXPECT_EQ(io.outputIds[1], 3);
    std::vector<float> l(64, 0.5f), r(64, -0.5f);
    float* buf[4] = {l.data(), r.data(), nullptr, nullptr};
    PlugBlockRecord block;
    // The 64 frames land at 10 to 73 of the output buffers, so frames 9 and 74 must stay zero.
    block.offset = 10;
    mizar::test::StartCountingAllocations();
    io.Process(buf, buf, 0, 64, &block, 3);
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
    const float* out3 = driver->DriverFindEngineObject(4, 2)->cursors[3]->data;
    const float* out4 = driver->DriverFindEngineObject(4, 3)->cursors[3]->data;
    EXPECT_EQ(out3[9], 0.0f);
    EXPECT_FLOAT_EQ(out3[10], 0.5f);
    EXPECT_FLOAT_EQ(out4[73], -0.5f);
    EXPECT_EQ(out4[74], 0.0f);
    const float g = float(std::pow(10.0, 6 * 0.05));
    // Input and output share buffers, so the outputs must get the old 0.5 before the returned
    // inputs replace it. Inputs 1 and 2 hold 0.25 and 0.5, and none of the old signal remains.
    EXPECT_FLOAT_EQ(l[0], 0.25f * g);
    EXPECT_FLOAT_EQ(r[0], 0.5f * g);
    for (int kind : {1, 4})
        while (EngineChannel* o = driver->lists[kind]) {
            // The head is unlinked first, since its next pointer cannot be read after the delete.
            driver->lists[kind] = o->next;
            o->buffers = nullptr;
            delete o;
        }
}

TEST(HelperPlugins, RegistryIndexes) {
    const uint32_t ids[] = {FourCc("GAIN"), FourCc("DLY1"), FourCc("MOD1"), FourCc("_IO_")};
    for (int32_t n = 0; n < 4; ++n) {
        std::unique_ptr<PluginInterface> p(HelperPlugin(n));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(uint32_t(p->CanDo(kCanDoId)), ids[n]);
        EXPECT_EQ(uint32_t(p->CanDo(kCanDoCreator)), kCreatorHelper);
    }
    EXPECT_EQ(HelperPlugin(4), nullptr);
}

} // namespace
} // namespace mizar::audio::hosting
