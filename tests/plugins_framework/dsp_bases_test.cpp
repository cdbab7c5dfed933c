#include "plugins/framework/dsp_algorithm.h"
#include "plugins/framework/dsp_object.h"
#include "plugins/framework/instrument_voice.h"
#include "test_plugins.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <new>
#include <vector>

using namespace mizar::plugins;

TEST(DspAlgorithm, ControlPeriodGivesThePowerOfTwoBelow) {
    struct Case {
        float rate, seconds;
        int32_t block;
    };
    const Case cases[] = {
        {44100, 0.0004f, 16}, {48000, 0.0004f, 16}, {96000, 0.0004f, 32}, {88200, 0.0004f, 32},
        {22050, 0.0004f, 8},  {44100, 0.0f, 1},     {1, 17.0f, 16},       {1, 16.0f, 16},
        {1, 1e12f, 1 << 30},  {1, -5.0f, 1},
    };
    for (const Case& c : cases) {
        DspAlgorithm a(512);
        DspAlgorithmSetSampleRate(a, c.rate);
        a.sampleRateChanged = false;
        DspAlgorithmSetControlPeriod(a, c.seconds);
        EXPECT_EQ(a.controlBlock, c.block) << c.rate << " " << c.seconds;
        EXPECT_FLOAT_EQ(a.controlBlockInv, 1.0f / float(c.block));
        EXPECT_TRUE(a.controlPeriodChanged);
        EXPECT_FALSE(a.controlBlockChanged);
        EXPECT_FALSE(a.sampleRateChanged);
    }
    DspAlgorithm a(512);
    EXPECT_EQ(a.controlBlock, 16);
    EXPECT_EQ(a.sampleRateInv, 1.0f / 44100.0f);
    DspAlgorithmSetControlBlock(a, 8);
    EXPECT_TRUE(a.controlBlockChanged);
    EXPECT_FALSE(a.controlPeriodChanged);
    EXPECT_EQ(a.controlBlockInv, 0.125f);
}

namespace {

// Records every buffer-level call of the generic forms.
struct RecordingKernel : AudioProcessor {
    struct Call {
        const float* in;
        const float* side;
        int32_t side_stride;
        int32_t frames;
        int32_t channel;
    };
    void ProcessChannelWithSideChain(const float* in, int32_t, float*, int32_t, const float* side, int32_t ss,
                                     int32_t frames, int32_t, int32_t channel) noexcept override {
        calls.push_back({in, side, ss, frames, channel});
    }
    void ProcessStereoBuffersWithSideChain(const float* l, int32_t, const float*, int32_t, float*, int32_t,
                                           float*, int32_t, const float* ls, int32_t, const float* rs,
                                           int32_t, int32_t frames, int32_t) noexcept override {
        calls.push_back({l, ls, 0, frames, 0});
        calls.push_back({l, rs, 0, frames, 1});
    }
    std::vector<Call> calls;
};

} // namespace

TEST(AudioProcessor, SideChainChoice) {
    float a[4], b[4], sa[4], sb[4], o[8];
    struct Case {
        float* side0;
        float* side1;
        const float* expect0;
        const float* expect1;
    };
    const Case cases[] = {
        {nullptr, nullptr, a, b}, // no side chain: each channel against its own input
        {sa, nullptr, sa, sa},    // one side-chain channel serves both
        {sa, sb, sa, sb},         // each its own
        {nullptr, sb, a, b},      // the first empty: own inputs
    };
    for (const Case& c : cases) {
        ChannelBufferRecord in[4] = {
            {a, 0, 1, 4, 5, 0}, {b, 0, 1, 4, 5, 0}, {c.side0, 0, 1, 4, 5, 0}, {c.side1, 0, 1, 4, 5, 0}};
        ChannelBufferRecord out[2] = {{o, 0, 1, 4, 5, 0}, {o + 4, 0, 1, 4, 5, 0}};
        RecordingKernel k;
        k.inputChannels = 2;
        k.ProcessChannelsWithSideChain(in, out);
        k.ProcessStereoWithSideChain(in, out);
        ASSERT_EQ(k.calls.size(), 4u);
        for (int form = 0; form < 2; ++form) {
            EXPECT_EQ(k.calls[size_t(form * 2)].side, c.expect0);
            EXPECT_EQ(k.calls[size_t(form * 2 + 1)].side, c.expect1);
        }
        EXPECT_EQ(k.calls[1].channel, 1);
    }
}

TEST(AudioProcessor, PassThroughAndChannelLoop) {
    AudioProcessor k;
    EXPECT_EQ(k.ProcessorGetTempo(), 120.0f);
    EXPECT_FALSE(k.ProcessorIsEnabled());
    std::vector<float> in = {1, 2, 3, 4, 5, 6, 7, 8}, out(4, 0.0f);
    k.ProcessChannel(in.data(), 2, out.data(), 1, 4, 0, 0);
    EXPECT_EQ(out, (std::vector<float>{1, 3, 5, 7}));
    std::vector<float> same = in;
    k.ProcessChannel(same.data(), 1, same.data(), 1, 8, 0, 0);
    EXPECT_EQ(same, in);
    k.ProcessChannel(in.data(), 1, out.data(), 1, 0, 0, 0); // no frames, no copy
    EXPECT_EQ(out[0], 1.0f);

    ChannelBufferRecord rin[2] = {{in.data(), 0, 1, 4, 5, 0}, {in.data() + 4, 0, 1, 4, 5, 0}};
    std::vector<float> o(8, 0.0f);
    ChannelBufferRecord rout[2] = {{o.data(), 0, 1, 4, 5, 0}, {o.data() + 4, 0, 1, 4, 5, 0}};
    k.inputChannels = 0;
    k.ProcessChannels(rin, rout);
    EXPECT_EQ(o, std::vector<float>(8, 0.0f));
    k.inputChannels = 2;
    k.ProcessChannels(rin, rout);
    EXPECT_EQ(o, in);
    EXPECT_EQ(KernelProcessBlockAt(k, rin, rout, 777), 0);
    EXPECT_EQ(k.blockPosition, 777);
}

namespace {

struct Gain : DspObject {
    using DspObject::DspObject;
    const float* SetInput(int32_t index, const float* b) override {
        return DspObjectSetInputFirst(in, index, b);
    }
    float* SetOutput(int32_t index, float* b) override { return DspObjectSetOutputFirst(out, index, b); }
    void ProcessLanes(int32_t stride, int32_t lane, DspObject* const* lanes) noexcept override {
        if (lanes) return DspObject::ProcessLanes(stride, lane, lanes);
        if (!active) return;
        for (int32_t f = 0; f < engine->pieceFrames; ++f)
            out[f * stride + lane] = 2.0f * in[f * stride + lane] + 1.0f;
    }
    void Process() noexcept override { ProcessLanes(1, 0, nullptr); }
    const float* in = DspZeroBuffer();
    float* out = DspScratchBuffer();
};

} // namespace

TEST(DspObject, SharedBuffersLimitsAndSwitching) {
    DspAlgorithm ok(8192), too_big(8193);
    const int32_t before = DspObjectInstanceCount();
    EXPECT_THROW(Gain g(&too_big), std::bad_alloc);
    EXPECT_EQ(DspObjectInstanceCount(), before);
    {
        Gain a(&ok), b(&ok);
        EXPECT_EQ(DspObjectInstanceCount(), before + 2);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(DspZeroBuffer()) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(DspScratchBuffer()) % 16, 0u);
        // Unconnected: reads zeros, writes the scratch buffer, leaves the owner's buffers alone.
        ok.pieceFrames = 8;
        a.SetInput(0, nullptr);
        a.Process();
        EXPECT_EQ(DspScratchBuffer()[7], 1.0f);
        std::vector<float> in(8, 3.0f), out(8, 0.0f);
        b.SetInput(0, in.data());
        b.SetOutput(0, out.data());
        b.SetInput(5, nullptr); // an index it does not have is ignored
        b.Process();
        EXPECT_EQ(out[7], 7.0f);
        DspObjectSetActive(b, 2);
        EXPECT_EQ(b.active, 0);
        out.assign(8, 0.0f);
        b.Process();
        EXPECT_EQ(out[0], 0.0f);
        DspObjectSetActive(b, 1);
        EXPECT_EQ(b.active, -1);
    }
    EXPECT_EQ(DspObjectInstanceCount(), before);
    for (int i = 0; i < kDspSharedFloats; ++i)
        ASSERT_EQ(DspZeroBuffer()[i], 0.0f);
}

TEST(DspObject, LanesRunOnTheirOwnObjects) {
    DspAlgorithm e(64);
    e.pieceFrames = 3;
    std::vector<float> in(12), out(12, 0.0f);
    for (int i = 0; i < 12; ++i)
        in[size_t(i)] = float(i);
    Gain lanes[4] = {Gain(&e), Gain(&e), Gain(&e), Gain(&e)};
    DspObject* ptrs[4];
    for (int j = 0; j < 4; ++j) {
        lanes[j].SetInput(0, in.data());
        lanes[j].SetOutput(0, out.data());
        ptrs[j] = &lanes[j];
    }
    lanes[0].ProcessLanes(4, 4, ptrs);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(out[size_t(i)], 2.0f * float(i) + 1.0f);
}

namespace {

struct Voices : InstrumentVoice {
    using InstrumentVoice::InstrumentVoice;
    void ResetVoices() noexcept override {}
    void PrepareVoices() override {}
    void StartVoice(int32_t, float, float, int32_t) noexcept override {}
    void ReleaseVoice(int32_t, float) noexcept override {}
    void RenderVoices(int32_t, float* const*) noexcept override {}
    void SetModulation(float v) noexcept override { log.push_back({1, v}); }
    void SetVolume(float v) noexcept override { log.push_back({7, v}); }
    void SetPan(float v) noexcept override { log.push_back({10, v}); }
    void SetChannelPressure(float v) noexcept override { log.push_back({128, v}); }
    void SetExpression(float v) noexcept override { log.push_back({11, v}); }
    std::vector<std::pair<int, float>> log;
};

} // namespace

TEST(InstrumentVoice, ControllersStoreAndDispatch) {
    Voices v(nullptr);
    v.ControlChange(7, 200);
    EXPECT_EQ(v.controllerRaw[7], 16383);
    EXPECT_EQ(v.ControllerValue(7), 1.0f);
    v.ControlChange(1, 64);
    EXPECT_EQ(v.controllerRaw[1], 8256);
    EXPECT_EQ(v.LastController(), 1);
    v.ControlChange(33, 127);
    EXPECT_EQ(v.controllerRaw[1], 8319);
    EXPECT_FLOAT_EQ(v.ControllerValue(1), 8319.0f / 16383.0f);
    EXPECT_EQ(v.LastController(), 1);
    v.ControlChange(10, 0);
    v.ControlChange(10, 127);
    v.ControlChange(128, 127);
    v.ControlChange(129, 64);
    EXPECT_FLOAT_EQ(v.ControllerValue(129), 64.0f / 127.0f);
    v.ControlChange(43, 127);
    const std::vector<std::pair<int, float>> expect = {
        {7, 1.0f},   {1, 8256.0f / 16383.0f}, {1, 8319.0f / 16383.0f}, {10, -1.0f}, {10, 1.0f},
        {128, 1.0f}, {11, 127.0f / 16383.0f}};
    ASSERT_EQ(v.log.size(), expect.size());
    for (size_t i = 0; i < expect.size(); ++i) {
        EXPECT_EQ(v.log[i].first, expect[i].first);
        EXPECT_FLOAT_EQ(v.log[i].second, expect[i].second);
    }
    float out = 0.0f;
    v.ControlChange(1, 5);
    EXPECT_TRUE(v.TakeChangedController(1, out));
    EXPECT_FALSE(v.TakeChangedController(33, out));
    EXPECT_FALSE(v.TakeChangedController(7, out));
    EXPECT_FALSE(v.TakeChangedController(-1, out));
    v.ControlChange(500, 3); // outside the tables: ignored
    v.ControlChange(-2, 3);
    EXPECT_EQ(v.ControllerValue(500), 0.0f);
}

TEST(InstrumentVoice, LaneHelpers) {
    Voices v(nullptr);
    std::vector<float> b(12);
    for (int i = 0; i < 12; ++i)
        b[size_t(i)] = float(i + 1);
    EXPECT_EQ(v.SumLanes(b.data(), 4, 4, 3), b.data() + 3);
    EXPECT_EQ(b[0], 10.0f);
    EXPECT_EQ(b[1], 26.0f);
    EXPECT_EQ(b[2], 42.0f);
    std::vector<float> s = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    v.SpreadToLanes(s.data(), 4, 4, 3);
    EXPECT_EQ(s, (std::vector<float>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
    test::TestEngine e;
    Voices pv(&e);
    e.controlBlock = 4;
    std::vector<float> src(20), dst(6, -1.0f);
    for (int i = 0; i < 20; ++i)
        src[size_t(i)] = float(i);
    pv.PickControlFrames(src.data(), dst.data(), 2, 9); // frames 0, 4, 8 of two floats each
    EXPECT_EQ(dst, (std::vector<float>{0, 1, 8, 9, 16, 17}));
}
