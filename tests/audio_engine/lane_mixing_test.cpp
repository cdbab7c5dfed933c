/*
 * Checks the mixing arithmetic from single gain values up to a whole graph block. Gain slots hold
 * a target level, the level last played and a queue of position-stamped events; mixing a block
 * ramps between levels and moves applied events to a consumed list. Plug-in chains split their
 * block at queued parameter events in the same manner. The graph tests then check how route
 * numbers pick outputs or buses and how driver samples reach the output. Events are linked by
 * pointer, so the stack nodes must outlive the lists that hold them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/engine/lane_mixing.h"

namespace mizar::audio {
namespace {

TEST(GainLaw, FaderValuesAndRawValues) {
    EXPECT_EQ(GainFromRaw(kUnityFader), 1.0);
    EXPECT_EQ(GainFromRaw(0), 0.0);
    // The expected values fit the square of the fader over 90: (127/90)² is about 1.991, and
    // (45/90)² is exactly 0.25.
    EXPECT_NEAR(GainFromRaw(127), 1.9911, 1e-3); // about +6 dB
    // A large raw value carries the fader figure in its top byte, so 90 there gives the same unity
    // gain as a fader at unity.
    EXPECT_EQ(GainFromRaw(int32_t(90u << 24)), 1.0);
    EXPECT_NEAR(GainFromRaw(45), 0.25, 1e-12);
}

TEST(GainLaw, RampLengthRoundsDownToFourSamples) {
    // 10 ms at 44100 Hz is 441 samples, cut to 440; at 48000 Hz the 480 samples are already a
    // multiple of four.
    EXPECT_EQ(GainRampLength(10, 44100), 440);
    EXPECT_EQ(GainRampLength(10, 48000), 480);
    EXPECT_EQ(GainRampLength(0, 44100), 0);
}

TEST(GainMixAdd, UnityCopiesAndZeroSilences) {
    std::vector<float> src(64), dst(64, 0.0f);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = float(i) * 0.01f - 0.3f;
    NodeList consumed;
    GainSlot unity;
    // A slot that has not played yet starts straight at its target. Although a ramp of 440 is
    // passed, the copy has to match bit for bit from the first sample.
    GainSlotSet(unity, kUnityFader, kUnityFader);
    PeakPair peak;
    GainMixAdd(dst.data(), nullptr, src.data(), nullptr, 64, 0, unity, 440, consumed, &peak);
    EXPECT_EQ(0, std::memcmp(dst.data(), src.data(), 64 * sizeof(float)));
    // The source runs from -0.3 to 63 * 0.01 - 0.3 = 0.33, so the peak comes from the last sample.
    EXPECT_FLOAT_EQ(peak.left, 0.33f);
    GainSlot silent;
    GainSlotSet(silent, 0, 0);
    std::vector<float> quiet(64, 0.0f);
    GainMixAdd(quiet.data(), nullptr, src.data(), nullptr, 64, 0, silent, 440, consumed, nullptr);
    for (float v : quiet)
        EXPECT_EQ(v, 0.0f);
}

TEST(GainMixAdd, LevelChangeRampsOver440SamplesAt44100) {
    const int32_t ramp = GainRampLength(10, 44100);
    std::vector<float> ones(1024, 1.0f), dst(1024, 0.0f);
    NodeList consumed;
    GainSlot slot;
    GainSlotSet(slot, kUnityFader, kUnityFader);
    // Without a last level there is nothing to ramp from, and the quarter gain would apply at
    // once.
    slot.last[0] = slot.last[1] = 1.0; // the previous block played at unity
    GainSlotSet(slot, 45, 45);         // a quarter
    GainMixAdd(dst.data(), nullptr, ones.data(), nullptr, 1024, 0, slot, ramp, consumed, nullptr);
    EXPECT_GT(dst[0], 0.99f);
    EXPECT_GT(dst[438], 0.25f);
    // The first step is taken at sample 0, so the 440th sample, index 439, already holds the
    // target exactly.
    EXPECT_FLOAT_EQ(dst[439], 0.25f);
    EXPECT_FLOAT_EQ(dst[1023], 0.25f);
    for (int i = 1; i < 440; ++i)
        EXPECT_LT(dst[size_t(i)], dst[size_t(i - 1)]);
}

TEST(GainMixAdd, EventsApplyAtTheirPositionButNotInTheLast20Samples) {
    std::vector<float> ones(256, 1.0f), dst(256, 0.0f);
    NodeList consumed;
    GainSlot slot;
    GainSlotSet(slot, kUnityFader, kUnityFader);
    // A gain event carries the left and right fader values in its pair; here both sides go to
    // silence at sample 64.
    AutomationNode at64{nullptr, 64, {0, 0}};
    // Position 246 lies inside the last 20 samples of a block that ends at 256, so the event stays
    // queued for the next call.
    AutomationNode late{nullptr, 256 - 10, {45, 45}};
    GainSlotQueue(slot, &at64);
    GainSlotQueue(slot, &late);
    GainMixAdd(dst.data(), nullptr, ones.data(), nullptr, 256, 0, slot, 0, consumed, nullptr);
    EXPECT_EQ(dst[63], 1.0f);
    EXPECT_EQ(dst[64], 0.0f);
    EXPECT_EQ(dst[255], 0.0f); // the late event waits
    EXPECT_EQ(consumed.head, &at64);
    EXPECT_EQ(slot.head, &late);
    std::vector<float> next(256, 0.0f);
    // This block starts at 256, past the event's position of 246. An overdue event is applied at
    // the first sample, not dropped, and with a ramp length of 0 the level jumps.
    GainMixAdd(next.data(), nullptr, ones.data(), nullptr, 256, 256, slot, 0, consumed, nullptr);
    EXPECT_FLOAT_EQ(next[0], 0.25f); // applied at the start of the next call
    EXPECT_EQ(slot.head, nullptr);
}

// Records every Process piece and every delivered parameter.
class RecordingPlugin final : public PluginInterface {
public:
    void Process(float* const* in, float* const* out, int32_t position, int32_t frames, void*,
                 int32_t) noexcept override {
        pieces.push_back({position, frames});
        for (int32_t i = 0; i < frames; ++i)
            out[0][i] = in[0][i] * factor;
    }
    int32_t SetParameter(int16_t index, int32_t value) override {
        params.push_back({index, value});
        // The parameter's value becomes the gain, so the output shows exactly from which sample a
        // delivered parameter took effect.
        factor = float(value);
        return 0;
    }
    struct Piece {
        int32_t position, frames;
    };
    std::vector<Piece> pieces;
    std::vector<std::pair<int, int>> params;
    float factor = 1.0f;
};

TEST(PluginChain, ParameterEventSplitsTheBlock) {
    RecordingPlugin p;
    // Positions are absolute: in a block that starts at 1000 this event falls at offset 100. The
    // pair is parameter index 3 and value 2.
    AutomationNode event{nullptr, 1000 + 100, {3, 2}};
    PluginQueueParameter(&p, &event);
    std::vector<float> l(1024, 1.0f), r(1024, 1.0f);
    NodeList consumed;
    p.SetChannelCounts(2, 2);
    PluginChainRun(&p, l.data(), r.data(), 1000, 1024, nullptr, 3, false, consumed);
    ASSERT_EQ(p.pieces.size(), 2u);
    EXPECT_EQ(p.pieces[0].position, 1000);
    // The pieces cover the block without gap or overlap: 100 + 924 = 1024 frames, the second
    // starting at the event's position.
    EXPECT_EQ(p.pieces[0].frames, 100);
    EXPECT_EQ(p.pieces[1].position, 1100);
    EXPECT_EQ(p.pieces[1].frames, 924);
    EXPECT_EQ(l[99], 1.0f);
    EXPECT_EQ(l[100], 2.0f);
    ASSERT_EQ(p.params.size(), 1u);
    EXPECT_EQ(consumed.head, &event);
}

// Parameters must still reach a plug-in that isn't processing, or it would resume with stale
// values. The audio passes through unchanged.
TEST(PluginChain, BypassedOrOverloadedOnlyTakesItsEvents) {
    RecordingPlugin p;
    p.bypassed = true;
    AutomationNode event{nullptr, 10, {1, 5}};
    PluginQueueParameter(&p, &event);
    std::vector<float> l(64, 1.0f);
    NodeList consumed;
    PluginChainRun(&p, l.data(), nullptr, 0, 64, nullptr, 3, false, consumed);
    EXPECT_TRUE(p.pieces.empty());
    EXPECT_EQ(p.params.size(), 1u);
    EXPECT_EQ(l[0], 1.0f);
    p.bypassed = false;
    // The plug-in is no longer bypassed, so the overload argument alone keeps Process from being
    // called here.
    PluginChainRun(&p, l.data(), nullptr, 64, 64, nullptr, 3, true, consumed);
    EXPECT_TRUE(p.pieces.empty());
}

class DefaultsOnly final : public PluginInterface {
public:
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
};

TEST(PluginInterface, DefaultAnswers) {
    DefaultsOnly p;
    // The buffer starts with other text, so the dash must have been written by the call even
    // though it reports failure with -1.
    char text[16] = "x";
    EXPECT_EQ(p.ParameterName(1, 16, text), -1);
    EXPECT_STREQ(text, "-");
    EXPECT_EQ(p.ParameterText(1, 0, 16, text), -1);
    EXPECT_STREQ(text, "-");
    EXPECT_EQ(p.ParameterUnit(3, 16, text), 0);
    EXPECT_STREQ(text, "U3");
    EXPECT_EQ(p.CanDo(kCanDoLatency), 0);
    EXPECT_EQ(p.AcceptsChannels(2, 2), 0);
    uint8_t id[15] = {};
    EXPECT_EQ(p.ClassId(id, 15), 0);
    EXPECT_EQ(p.ScheduleParameter(1, 0, -1), -1);
    EXPECT_EQ(p.Spare25(), 1);
    EXPECT_EQ(p.SetChannelCounts(2, 4), 2);
    EXPECT_EQ(p.output_count, 4);
    EXPECT_EQ(p.InputGain(), 0.0f);
    EXPECT_EQ(p.SideInputChannels(), nullptr);
}

} // namespace
} // namespace mizar::audio

#include "audio/engine/mix_graph.h"

namespace mizar::audio {
namespace {

// Pan 64 leaves both sides at full volume, and moving away lowers just the opposite side. Pan 96
// gives left 100 * (127 - 96) / 64 = 48; pan 32 at volume 90 gives right 90 * 32 / 64 = 45.
TEST(TrackLevels, VolumeAndPanGiveTheLevelPair) {
    struct Case {
        int32_t volume, pan, left, right;
    } cases[] = {
        {100, 127, 0, 100}, {100, 0, 100, 0}, {100, 64, 100, 100}, {100, 96, 48, 100}, {90, 32, 90, 45}};
    for (const Case& c : cases) {
        int32_t l = -1, r = -1;
        VolumePanPair(c.volume, c.pan, &l, &r);
        EXPECT_EQ(l, c.left) << c.pan;
        EXPECT_EQ(r, c.right) << c.pan;
    }
}

TEST(TrackLevels, RoutesAndSendsNameOutputsThenBuses) {
    MixGraph g;
    ASSERT_TRUE(g.Prepare(256, 44100, 10, 2, 8));
    std::vector<float> src(256, 0.0f);
    MixChannel* t = g.AddTrack(0, src.data(), nullptr, 256, 44100);
    g.SetRoute(t, 1);
    EXPECT_EQ(t->destination[0], g.Output(1));
    EXPECT_EQ(t->destination[1], g.Output(1));
    // Numbers past the two outputs continue into the buses, so 3 is bus 1 and 2 is bus 0. The
    // sides are routed independently; with one number given, both go to the same place.
    g.SetRoute(t, 3, 2);
    EXPECT_EQ(t->destination[0], g.Bus(1));
    EXPECT_EQ(t->destination[1], g.Bus(0));
    // Destination 3 with 2 outputs: bus 1 when outputs are addressable, else bus 3.
    ASSERT_TRUE(g.SetSendRoute(t, 0, 3, true));
    EXPECT_EQ(t->send_destination[0], g.Bus(1));
    ASSERT_TRUE(g.SetSendRoute(t, 0, 3, false));
    EXPECT_EQ(t->send_destination[0], g.Bus(3));
    // A negative last level marks a send as not yet played, so after a new route it has no old
    // level to ramp from.
    EXPECT_EQ(t->sends[0].last[0], -1.0);
    // Send index 16 is out of range and is refused through the return value.
    EXPECT_FALSE(g.SetSendRoute(t, 16, 0, true));
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

TEST(TrackLevels, InputsAreConvertedAndSoundOnlyWhenRouted) {
    MixGraph g;
    ASSERT_TRUE(g.Prepare(64, 44100, 10, 2, 2));
    ASSERT_TRUE(g.PrepareInputs(1, 2, 0)); // 16-bit little-endian driver samples
    std::vector<int16_t> in(64);
    for (int i = 0; i < 64; ++i)
        in[size_t(i)] = int16_t(i * 256 - 8192);
    // Filling the outputs with 7 makes the later zero prove that Process overwrote the buffers
    // even with nothing routed to them.
    std::vector<float> l(64, 7.0f), r(64, 7.0f);
    void* ins[1] = {in.data()};
    void* outs[2] = {l.data(), r.data()};
    EngineBufferSet set;
    set.frames = 64;
    set.input_count = 1;
    set.inputs = ins;
    set.output_count = 2;
    set.outputs = outs;
    g.Input(0)->destination[0] = g.Input(0)->destination[1] = nullptr;
    // The destinations were changed directly, so the routing has to be rebuilt before Process;
    // after SetRoute below, no separate rebuild is needed.
    ASSERT_TRUE(g.RoutingRebuild());
    g.Process(set);
    // Input sample 10 is 10 * 256 - 8192 = -5632, so a zero here can't come from a silent input.
    EXPECT_EQ(l[10], 0.0f);
    g.SetRoute(g.Input(0), 0, 1);
    g.Process(set);
    for (int i = 0; i < 64; ++i) {
        // Dividing by 32768 maps the samples to -0.25 and up without rounding, which allows an
        // exact comparison. It holds from sample 0, so the newly routed input doesn't fade in.
        ASSERT_EQ(l[size_t(i)], float(in[size_t(i)]) / 32768.0f);
        ASSERT_EQ(r[size_t(i)], l[size_t(i)]);
    }
}

} // namespace
} // namespace mizar::audio
