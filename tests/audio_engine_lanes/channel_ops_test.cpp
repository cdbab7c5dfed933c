// The ASIO family's channel operations over the graph: pairs, sources, properties, instrument
// channels and their event queues, surround panners.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/engine/asio_driver.h"

namespace mizar::audio {
namespace {

constexpr int32_t kBlock = 1024;

// An instrument: renders a constant and notes the events it was handed, with their offsets.
class Tone final : public PluginInterface {
public:
    // The input is never read, so 0.25 at an output proves that the instrument ran.
    void Process(float* const*, float* const* out, int32_t, int32_t frames, void*,
                 int32_t) noexcept override {
        for (int c = 0; c < 2; ++c)
            if (out[c] != nullptr)
                for (int32_t i = 0; i < frames; ++i)
                    out[c][i] = 0.25f;
    }
    // The events are copied in order of arrival; the event test depends on that order to tell the
    // two queues apart.
    void QueueEvents(const void* events, int32_t count, int32_t) override {
        const auto* e = static_cast<const PluginMidiEvent*>(events);
        for (int32_t i = 0; i < count; ++i)
            received.push_back(e[i]);
    }
    std::vector<PluginMidiEvent> received;
};

// Passes its main pair and writes a constant into its first extra output (channel 2).
class Splitter final : public PluginInterface {
public:
    // Input and output may be the same buffer, in which case the copy is skipped. The third output
    // may be null and is then not written.
    void Process(float* const* in, float* const* out, int32_t, int32_t frames, void*,
                 int32_t) noexcept override {
        for (int c = 0; c < 2; ++c)
            if (in[c] != nullptr && out[c] != nullptr && in[c] != out[c]) std::copy_n(in[c], frames, out[c]);
        if (out[2] != nullptr) std::fill_n(out[2], frames, 0.3f);
    }
};

class ChannelOps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(d.mix.Prepare(kBlock, 44100, 10, 2, 4));
        ASSERT_TRUE(d.mix.PrepareInputs(2, kFormatFloat, 0));
    }
    // The position moves on by a block, so successive calls play a track without a break: the
    // second call starts at frame 1024.
    void Block() {
        EngineBufferSet s;
        s.frames = kBlock;
        s.position = position;
        s.input_count = 2;
        s.inputs = ins;
        s.output_count = 2;
        s.outputs = outs;
        d.mix.Process(s);
        position += kBlock;
    }
    // Looks in the current route set only, so the answer follows the latest published routing; -1
    // means that no lane mixes the channel.
    int LaneOf(const MixChannel* c) {
        const RouteSet& s = d.mix.Set(d.mix.CurrentSet());
        for (int k = 0; k < kMixLanes; ++k)
            for (const MixChannel* x : s.lanes[k])
                if (x == c) return k;
        return -1;
    }
    AsioDriver d;
    int64_t position = 0;
    // The two inputs differ in size and sign, so a sample at an output tells which one reached it.
    std::vector<float> in0 = std::vector<float>(kBlock, 0.125f), in1 = std::vector<float>(kBlock, -0.5f);
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    // Members are initialised in the order they are declared, so the pointer arrays must stay
    // below the vectors whose data they take.
    void* ins[2] = {in0.data(), in1.data()};
    void* outs[2] = {left.data(), right.data()};
};

TEST_F(ChannelOps, InstrumentPropertiesNameInstrumentsThenReWireChannels) {
    // Instruments take indexes 0 to 3 and ReWire channels follow at 4 and 5; 6 is past the end.
    d.instruments = 4;
    d.rewire = 2;
    struct Case {
        int16_t index, property;
        int32_t want;
    } cases[] = {{0, 769, 1},           {3, 769, 1},  {4, 769, 0},   {2, 770, 2 | 0x20000},
                 {5, 770, 1 | 0x10000}, {6, 770, -1}, {-1, 769, -1}, {4, 771, 0}};
    // Property 770 packs a number within the kind and a mark for the kind: index 2 gives 2 with
    // 0x20000, while index 5 gives 5 - 4 = 1 with 0x10000.
    for (const Case& c : cases)
        EXPECT_EQ(d.ChannelProperty(kKindInstrument, c.index, c.property), c.want)
            << c.index << "/" << c.property;
    EXPECT_EQ(d.ChannelProperty(kKindOutput, 1, 772), 0);
    EXPECT_EQ(d.SetChannelProperty(kKindOutput, 1, 772, 1), 0);
    EXPECT_EQ(d.ChannelProperty(kKindOutput, 1, 772), 1);
    EXPECT_EQ(d.SetChannelProperty(kKindOutput, 1, 771, 1), -1); // only the ignore-master flag
    EXPECT_EQ(d.ChannelProperty(kKindOutput, 9, 772), -1);       // no such output
    EXPECT_EQ(d.ChannelProperty(kKindBus, 0, 999), 0);
}

TEST_F(ChannelOps, EventsReachOnlyAnActiveInstrumentWhichRendersThroughTheLanes) {
    // A MIDI note-on for note 60, due 100 frames into the first block.
    InstrumentChannelEvent on;
    on.position = 100;
    on.status = 0x90;
    on.data1 = 60;
    on.data2 = 100;
    EXPECT_EQ(d.QueueChannelEvent(kKindInstrument, 0, &on), 0); // no such channel yet
    MixChannel* c = d.mix.MakeChannel(kKindInstrument, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(d.mix.RoutingRebuild());
    // Without an instrument plug-in the channel is inactive in the route set: nothing is queued.
    EXPECT_EQ(d.QueueChannelEvent(kKindInstrument, 0, &on), 0);
    EXPECT_EQ(InstrumentQueueCount(c->queues[0]), 0);
    Tone tone;
    tone.SetChannelCounts(2, 2);
    // With a plug-in in its chain the channel becomes active at the next rebuild, and only then
    // does the same call return 1.
    ASSERT_TRUE(d.mix.ChainInsert(c, &tone, 0));
    ASSERT_TRUE(d.mix.RoutingRebuild());
    EXPECT_EQ(LaneOf(c), 0);
    EXPECT_EQ(d.QueueChannelEvent(kKindInstrument, 0, &on), 1);
    InstrumentChannelEvent now = on;
    // An immediate event goes to the second queue and a timed one to the first. The different note
    // number shows which of them arrives first.
    now.position = kImmediateEvent;
    now.data1 = 64;
    EXPECT_EQ(d.QueueChannelEvent(kKindInstrument, 0, &now), 1);
    EXPECT_EQ(InstrumentQueueCount(c->queues[0]), 1);
    EXPECT_EQ(InstrumentQueueCount(c->queues[1]), 1);
    Block();
    ASSERT_EQ(tone.received.size(), 2u);
    EXPECT_EQ(tone.received[0].data1, 64); // the immediate queue first, at offset 0
    EXPECT_EQ(tone.received[0].position, 0);
    EXPECT_EQ(tone.received[1].data1, 60);
    EXPECT_EQ(tone.received[1].position, 100);
    EXPECT_EQ(left[0], 0.25f);
    EXPECT_EQ(right[kBlock - 1], 0.25f);
    // The live instrument is mixed by the block itself.
    EXPECT_EQ(d.SelectInstrument(kKindBus, 0, 1), -50);
    // Selecting moves the channel to the last lane and deselecting returns it to lane 0; the test
    // does not rebuild the routing itself for either.
    EXPECT_EQ(d.SelectInstrument(kKindInstrument, 0, 1), 0);
    EXPECT_EQ(d.mix.SelectedInstrument(), c);
    EXPECT_EQ(LaneOf(c), 3);
    EXPECT_EQ(d.SelectInstrument(kKindInstrument, 0, 0), 0);
    EXPECT_EQ(LaneOf(c), 0);
}

TEST_F(ChannelOps, SplitStereoPairsTakeTheNextInputAsTheSecondSide) {
    MixChannel* in = d.mix.Input(0);
    d.mix.SetRoute(in, 0, 1);
    EXPECT_EQ(d.SetChannelPair(kKindInput, 0, 1), -1); // only with split-stereo channels
    // Called for its effect, not its answer: 49 switches split-stereo channels on, and 48 below
    // switches them off again.
    d.Query(49);
    ASSERT_EQ(d.SetChannelPair(kKindInput, 0, 1), 0);
    EXPECT_EQ(in->mode, kModePaired);
    Block();
    // Input 0 plays on the left and input 1 on the right, although only input 0 was given a route.
    EXPECT_EQ(left[10], 0.125f);
    EXPECT_EQ(right[10], -0.5f);
    // In split-stereo mode tracks share no other track's signal.
    std::vector<float> src(kBlock);
    d.mix.AddTrack(0, src.data(), nullptr, kBlock, 44100);
    d.mix.AddTrack(1, src.data(), nullptr, kBlock, 44100);
    // The call still answers 0 in split-stereo mode, so success alone does not mean that a source
    // was set; the pointer has to be checked.
    EXPECT_EQ(d.SetChannelSource(kKindTrack, 0, 1), 0);
    EXPECT_EQ(d.mix.Track(0)->source_channel, nullptr);
    d.Query(48);
    EXPECT_EQ(d.SetChannelSource(kKindTrack, 0, 1), 0);
    EXPECT_EQ(d.mix.Track(0)->source_channel, d.mix.Track(1));
    EXPECT_EQ(d.SetChannelSource(kKindTrack, 0, 7), -1);
}

TEST_F(ChannelOps, ASurroundPannerSpreadsTheChannelOverTheMainOutputs) {
    std::vector<float> src(4 * kBlock, 0.4f);
    MixChannel* t = d.mix.AddTrack(0, src.data(), nullptr, int64_t(src.size()), 44100);
    // Without a route of its own, the track can reach the outputs only through the panner.
    d.mix.SetRoute(t, -1);
    // Main outputs 0 and 1 are crossed on purpose, so gain[0] must be heard on the right; -1 marks
    // a main output without a device output.
    const int32_t mains[kSurroundOutputs] = {1, 0, -1, -1, -1, -1, -1, -1, -1};
    d.mix.SetMainOutputs(mains);
    // The panner's number is the mode given to SetChannelMode below, so these gains apply once the
    // track enters mode 3.
    SurroundPanner* p = d.mix.Panner(3);
    ASSERT_NE(p, nullptr);
    p->gain[0] = 0.5f; // main output 0 is output 1
    p->gain[1] = 0.0f;
    EXPECT_EQ(d.SetChannelMode(kKindTrack, 9, 3), -50);
    EXPECT_EQ(d.SetChannelMode(kKindTrack, 0, 3), 0);
    EXPECT_EQ(t->panner.load(), p);
    EXPECT_TRUE(d.mix.Output(1)->route[d.mix.CurrentSet()].active);
    Block();
    // 0.4 times the gain of 0.5 gives 0.2 on output 1, and the zero gain leaves output 0 silent.
    EXPECT_FLOAT_EQ(right[5], 0.2f);
    EXPECT_EQ(left[5], 0.0f);
    EXPECT_EQ(d.SetChannelMode(kKindTrack, 0, 0), 0);
    EXPECT_EQ(t->panner.load(), nullptr);
}

TEST_F(ChannelOps, SpeakerGainsArePublishedAsNewSetsAndTheReadSetIsNeverWritten) {
    std::vector<float> src(8 * kBlock, 0.4f);
    MixChannel* t = d.mix.AddTrack(0, src.data(), nullptr, int64_t(src.size()), 44100);
    d.mix.SetRoute(t, -1);
    const int32_t mains[kSurroundOutputs] = {0, 1, -1, -1, -1, -1, -1, -1, -1};
    d.mix.SetMainOutputs(mains);
    // The seven entries not listed are zero.
    const float first[kSurroundOutputs] = {0.25f, 0.75f};
    // Gains of a channel not yet in surround mode wait for it.
    ASSERT_EQ(d.SetChannelSpeakerGains(kKindTrack, 0, first), 0);
    EXPECT_EQ(t->panner.load(), nullptr);
    EXPECT_EQ(d.SetChannelSpeakerGains(kKindTrack, 9, first), -50);
    ASSERT_EQ(d.SetChannelMode(kKindTrack, 0, 1), 0);
    // This address stays readable after it is replaced, because an old set is retired and not
    // freed at once. It must not be used after the hold further down, which empties the retired
    // list.
    const SurroundPanner* read = t->panner.load();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read, t->speaker_set.get());
    Block();
    // The track's 0.4 times 0.25 and 0.75 gives 0.1 and 0.3.
    EXPECT_FLOAT_EQ(left[5], 0.1f);
    EXPECT_FLOAT_EQ(right[5], 0.3f);
    // A new set replaces the pointer; the one the engine read keeps its values until a halt.
    const float second[kSurroundOutputs] = {1.0f, 0.0f};
    ASSERT_EQ(d.SetChannelSpeakerGains(kKindTrack, 0, second), 0);
    EXPECT_NE(t->panner.load(), read);
    EXPECT_EQ(read->gain[0], 0.25f);
    EXPECT_EQ(read->gain[1], 0.75f);
    EXPECT_EQ(d.mix.RetiredSpeakerSets(), 1u);
    // Lanes mix ahead: the new gains are heard once the premixed blocks have played.
    for (int i = 0; i < 32 && left[5] != 0.4f; ++i)
        Block();
    EXPECT_FLOAT_EQ(left[5], 0.4f);
    EXPECT_EQ(right[5], 0.0f);
    { MixGraph::Hold hold(d.mix); }
    EXPECT_EQ(d.mix.RetiredSpeakerSets(), 0u);
    // Leaving surround mode and coming back keeps the channel's own gains.
    ASSERT_EQ(d.SetChannelMode(kKindTrack, 0, 0), 0);
    EXPECT_EQ(t->panner.load(), nullptr);
    ASSERT_EQ(d.SetChannelMode(kKindTrack, 0, 1), 0);
    // The gain is 1.0 from the second set, so entering the mode again neither restores the first
    // set nor loads other gains.
    EXPECT_EQ(t->panner.load()->gain[0], 1.0f);
}

TEST_F(ChannelOps, AnAuxChannelTakesAPluginsExtraOutputWhichOtherwiseFoldsIntoTheMainPair) {
    std::vector<float> src(16 * kBlock, 0.2f);
    MixChannel* t = d.mix.AddTrack(0, src.data(), nullptr, int64_t(src.size()), 44100);
    d.mix.SetRoute(t, 0, 0);
    Splitter p;
    p.SetChannelCounts(2, 3);
    // The test owns the buffer for the plug-in's third output and frees it itself at the end.
    SampleBuffer* extra = SampleBufferAlloc(kBlock, 1);
    ASSERT_NE(extra, nullptr);
    p.extra_buffers = extra;
    ASSERT_TRUE(d.mix.ChainInsert(t, &p, 0));
    ChannelLink link;
    // Channels count from 0, so 2 is the first output after the main pair.
    link.index = 2;
    link.block = &p;
    ASSERT_EQ(d.LinkChannel(kKindAux, 0, &link), 0);
    MixChannel* aux = d.mix.Aux(0);
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(aux->link_plugin, &p);
    d.mix.SetRoute(aux, 1, 1);
    ASSERT_TRUE(d.mix.RoutingRebuild());
    EXPECT_EQ(p.output_mask, 0x7u); // channel 2 is taken
    // The aux channel reads what the plug-in writes while the track is mixed, so it must come
    // later in the graph order.
    EXPECT_GT(aux->graph_level, t->graph_level);
    Block();
    EXPECT_FLOAT_EQ(left[9], 0.2f);
    EXPECT_FLOAT_EQ(right[9], 0.3f);
    // Unlinked, the extra output sounds in the main pair at -3 dB, once the block has played
    // what the lanes mixed ahead.
    ChannelLink none;
    ASSERT_EQ(d.LinkChannel(kKindAux, 0, &none), 0);
    // Bit 2 is dropped with the link, leaving the main pair. The extra output then adds 0.3 *
    // 0.7079458 to the track's 0.2, about 0.412 on the left.
    EXPECT_EQ(p.output_mask, 0x3u);
    for (int b = 0; b < 6; ++b)
        Block();
    EXPECT_FLOAT_EQ(left[9], 0.2f + 0.3f * 0.7079458f);
    EXPECT_EQ(right[9], 0.0f);
    // The plug-in leaves the chain first, then gives up its buffer pointer, and only then is the
    // buffer freed, so nothing still in the graph refers to it.
    ASSERT_TRUE(d.mix.ChainRemove(t, &p));
    p.extra_buffers = nullptr;
    SampleBufferFree(extra);
}

TEST_F(ChannelOps, OutputsTakeTheMastersLevelUnlessTheyIgnoreIt) {
    std::vector<float> src(16 * kBlock, 0.5f);
    MixChannel* t = d.mix.AddTrack(0, src.data(), nullptr, int64_t(src.size()), 44100);
    d.mix.SetRoute(t, 0, 1);
    ASSERT_TRUE(d.mix.RoutingRebuild());
    // Level 45 is a gain of 0.25, so output 0 falls from 0.5 to 0.125 while output 1, which
    // ignores the master, stays at 0.5.
    EXPECT_EQ(d.SetChannelLevel(kKindMaster, 0, 45, 45), 0); // 0.25
    EXPECT_EQ(d.SetChannelProperty(kKindOutput, 1, 772, 1), 0);
    Block();
    EXPECT_FLOAT_EQ(left[3], 0.125f);
    EXPECT_FLOAT_EQ(right[3], 0.5f);
    // No device is open in this test, so the streaming mark is set by hand for the meter update
    // and taken back afterwards.
    d.streaming.store(1);
    d.UpdateMeters(0);
    // Meter levels are integers with 2 to the 31st as full scale, hence the division.
    EXPECT_NEAR(d.MeterLevel(kKindOutput, 0, 0) / 2147483648.0, 0.125, 1e-6);
    EXPECT_NEAR(d.MeterLevel(kKindOutput, 1, 0) / 2147483648.0, 0.5, 1e-6);
    d.streaming.store(0);
}

} // namespace
} // namespace mizar::audio
