// The track channel objects of the ASIO family's graph and the driver's channel operations
// that reach them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/engine/asio_driver.h"
#include "audio/engine/mix_track_channel.h"

namespace mizar::audio {
namespace {

// Exercises track channels through the driver and checks the effect on the mix graph. Each test
// creates its channels by number, changes them through the track object or the driver, and reads
// the result from the graph's channel of the same number. Before the first block, level changes
// show at once; after it they wait, so tests call Block to make them take effect. Route numbers
// follow one scheme: with two outputs, 0 and 1 are outputs and higher numbers are buses.
constexpr int32_t kFrames = 1024;

// Halves the signal, and leaves an output untouched where the matching input is null.
class HalfPlugin final : public PluginInterface {
public:
    void Process(float* const* in, float* const* out, int32_t, int32_t frames, void*, int32_t) noexcept override {
        for (int c = 0; c < 2; ++c)
            if (in[c] != nullptr)
                for (int32_t i = 0; i < frames; ++i)
                    out[c][i] = in[c][i] * 0.5f;
    }
};

class TrackChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(driver.mix.Prepare(kFrames, 44100, 10, 2, 4));
        ASSERT_TRUE(driver.mix.PrepareInputs(2, kFormatFloat, 0));
    }
    void TearDown() override {
        // Tests that delete a channel themselves must null its entry here, or it would be deleted
        // twice. Failed creations are recorded as null as well.
        for (TrackChannel* t : made)
            if (t != nullptr) driver.DeleteTrackChannel(t);
    }
    TrackChannel* Create(int16_t n) {
        TrackChannel* t = driver.CreateTrackChannel(n);
        made.push_back(t);
        return t;
    }
    // Runs one block synchronously. Positions count frames, so consecutive blocks are kFrames
    // apart.
    void Block(int64_t position) {
        EngineBufferSet s;
        s.frames = kFrames;
        s.position = position;
        s.output_count = 2;
        s.outputs = ptrs;
        driver.mix.Process(s);
    }
    AsioDriver driver;
    std::vector<TrackChannel*> made;
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    // Members are initialised in declaration order, so this must stay below the two vectors whose
    // storage it points to.
    void* ptrs[2] = {left.data(), right.data()};
};

TEST_F(TrackChannelTest, CreationLinksTheInputRoutesToTheFirstOutputsAndRefusesBadNumbers) {
    TrackChannel* t5 = Create(5);
    TrackChannel* t3 = Create(3);
    ASSERT_NE(t5, nullptr);
    ASSERT_NE(t3, nullptr);
    MixChannel* c = driver.mix.Track(3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->linked, driver.mix.Input(1)); // input 3 modulo 2
    EXPECT_EQ(c->destination[0], driver.mix.Output(0));
    EXPECT_EQ(c->destination[1], driver.mix.Output(1));
    EXPECT_EQ(driver.CreateTrackChannel(3), nullptr);  // the track has its channel already
    EXPECT_EQ(driver.CreateTrackChannel(8), nullptr);  // beyond the track count
    EXPECT_EQ(driver.CreateTrackChannel(-1), nullptr);
    EXPECT_EQ(t3->MeterLevel(0), 0); // not streaming

    EXPECT_EQ(driver.DeleteTrackChannel(t3), 0);
    // Entry 1 is track 3, because entries follow the order of creation and track 5 came first.
    made[1] = nullptr;
    EXPECT_EQ(driver.mix.Track(3), nullptr);
    EXPECT_NE(driver.mix.Track(5), nullptr);
    // A channel this driver did not create is refused.
    TrackChannel foreign;
    EXPECT_EQ(driver.DeleteTrackChannel(&foreign), -1);
}

TEST_F(TrackChannelTest, ArmingNeedsALinkedInputAndRelinkingKeepsTheArm) {
    TrackChannel* t = Create(0);
    ASSERT_NE(t, nullptr);
    MixChannel* c = driver.mix.Track(0);
    EXPECT_EQ(t->RecordArm(1), 0);
    EXPECT_EQ(driver.mix.Input(0)->recording_track, c);
    EXPECT_EQ(t->LinkInput(1), 0); // disarmed on the old input, armed on the new one
    EXPECT_EQ(driver.mix.Input(0)->recording_track, nullptr);
    EXPECT_EQ(driver.mix.Input(1)->recording_track, c);
    EXPECT_TRUE(c->armed);
    // Unlinking reports the error code but still takes effect: the input loses its recording
    // track. Arming then fails for want of an input, while disarming still succeeds.
    EXPECT_EQ(t->LinkInput(-1), kErrInvalidInput);
    EXPECT_EQ(driver.mix.Input(1)->recording_track, nullptr);
    EXPECT_EQ(t->RecordArm(1), kErrInvalidInput);
    EXPECT_EQ(t->RecordArm(0), 0);
    EXPECT_FALSE(c->armed);
}

TEST_F(TrackChannelTest, VolumeAndPanGiveTheLevelPairAndReachARunningBlockAtItsStart) {
    TrackChannel* t = Create(0);
    ASSERT_NE(t, nullptr);
    MixChannel* c = driver.mix.Track(0);
    struct Case {
        int16_t volume, pan;
        // Pan 64 leaves both sides at the volume, and moving away from it lowers just the opposite
        // side. Volume 64 at pan 96 gives 31 left and 64 right; at pan 32 it gives 64 left and 32
        // right.
        int32_t left, right;
    } cases[] = {{100, 127, 0, 100}, {100, 0, 100, 0}, {100, 64, 100, 100}, {64, 96, 31, 64}, {64, 32, 64, 32}};
    for (const Case& k : cases) {
        t->SetLevel(k.volume, 0);
        t->SetPan(k.pan);
        EXPECT_DOUBLE_EQ(c->level.gain[0], GainFromRaw(k.left)) << k.volume << "/" << k.pan;
        EXPECT_DOUBLE_EQ(c->level.gain[1], GainFromRaw(k.right)) << k.volume << "/" << k.pan;
    }
    Block(0); // blocks run: changes now wait for the next block
    t->SetLevel(90, 0);
    t->SetPan(64);
    // Still the right level of the last case above, although the new volume and pan are already
    // set.
    EXPECT_DOUBLE_EQ(c->level.gain[1], GainFromRaw(32));
    Block(kFrames);
    // Raw level 90 is a gain of 1.0.
    EXPECT_DOUBLE_EQ(c->level.gain[0], 1.0);
    EXPECT_DOUBLE_EQ(c->level.gain[1], 1.0);
}

TEST_F(TrackChannelTest, SendsAbilitiesAndPluginsGoThroughTheDriver) {
    TrackChannel* t = Create(0);
    ASSERT_NE(t, nullptr);
    MixChannel* c = driver.mix.Track(0);
    // The driver answers value selector 12: numbers below the output count are outputs.
    ASSERT_NE(driver.Query(12), 0);
    // Number 3 is past the two outputs, so it means bus 3 - 2 = 1, while number 1 below is output
    // 1 itself.
    EXPECT_EQ(t->SetSendRoute(2, 3, 3), 0);
    EXPECT_EQ(c->send_destination[2], driver.mix.Bus(1));
    EXPECT_EQ(t->SetSendRoute(4, 1, 1), 0);
    EXPECT_EQ(c->send_destination[4], driver.mix.Output(1));
    EXPECT_EQ(t->SetSendLevel(2, 45), 0);
    // Half of the raw level 90 gives a quarter of the gain: (45 / 90)^2 = 0.25.
    EXPECT_DOUBLE_EQ(c->sends[2].gain[0], 0.25);
    for (int16_t code : {257, 259, 260, 261, 262, 263})
        EXPECT_EQ(t->Ability(code), 1) << code;
    EXPECT_EQ(t->Ability(258), driver.Query(258));
    EXPECT_EQ(t->Ability(264), 0);
    // The track channel takes its mode also without split-stereo channels (a stereo track's
    // halves are paired); the driver's SetChannelPair does not (the host's partner numbers come
    // that way); an unknown mode is refused.
    EXPECT_EQ(t->SetPairValue(1), 0);
    EXPECT_EQ(c->mode, kModePaired);
    EXPECT_EQ(t->SetPairValue(4), -1);
    EXPECT_EQ(driver.SetChannelPair(kKindTrack, 0, 3), -1);
    EXPECT_EQ(c->mode, kModePaired);
    // With this set, the one-sided modes are accepted: 3 keeps the second side and 2 the first.
    driver.paired_mode = 1;
    EXPECT_EQ(t->SetPairValue(3), 0);
    EXPECT_EQ(c->mode, kModeSecondOnly);
    EXPECT_EQ(t->SetPairValue(2), 0);
    EXPECT_EQ(c->mode, kModeFirstOnly);
    EXPECT_EQ(t->SetPairValue(0), 0);
    driver.paired_mode = 0;

    HalfPlugin a, b;
    EXPECT_EQ(t->InsertPlugin(&a, 0), 0);
    EXPECT_EQ(t->InsertPlugin(&b, 0), 0); // in front of a
    EXPECT_EQ(c->chain, &b);
    EXPECT_EQ(b.chain_next, &a);
    EXPECT_EQ(t->RemovePlugin(&b), 0);
    EXPECT_EQ(c->chain, &a);
    EXPECT_EQ(t->RemovePlugin(&b), -1);
    // The chain links the plug-in objects themselves, and these are locals, so each has to be out
    // of the chain before the test returns.
    EXPECT_EQ(t->RemovePlugin(&a), 0);
    EXPECT_EQ(c->chain, nullptr);
    // An input takes only a plug-in with as many outputs as inputs.
    HalfPlugin wide;
    // One input against two outputs is refused on an input channel, but a bus accepts the same
    // plug-in.
    wide.output_count = 2;
    EXPECT_EQ(driver.AttachToChannel(&wide, kKindInput, 0, 0), -1);
    EXPECT_EQ(driver.AttachToChannel(&wide, kKindBus, 0, 0), 0);
    EXPECT_EQ(driver.DetachFromBus(&wide, 0), 0);
    EXPECT_EQ(driver.DetachFromBus(&wide, 0), -1);
}

TEST_F(TrackChannelTest, ASendRoutedUnderRunningBlocksIsClearedByTheNextBlock) {
    TrackChannel* t = Create(0);
    ASSERT_NE(t, nullptr);
    MixChannel* c = driver.mix.Track(0);
    t->SetSendRoute(1, 2, 2);
    t->SetSendLevel(1, 90);
    EXPECT_DOUBLE_EQ(c->sends[1].gain[0], 1.0);
    Block(0);
    // The destination changes at once, but the old gain of 1.0 remains until the next block sets
    // it to 0, so the new bus does not inherit the old send level.
    t->SetSendRoute(1, 3, 3); // the gains stay with the block until it clears them
    EXPECT_DOUBLE_EQ(c->sends[1].gain[0], 1.0);
    EXPECT_EQ(c->send_destination[1], driver.mix.Bus(1));
    Block(kFrames);
    EXPECT_DOUBLE_EQ(c->sends[1].gain[0], 0.0);
    EXPECT_DOUBLE_EQ(c->sends[1].gain[1], 0.0);
}

TEST_F(TrackChannelTest, DriverLevelAndRouteOperationsReachTheGraph) {
    EXPECT_EQ(driver.SetBusLevel(1, 45, 90), 0);
    EXPECT_DOUBLE_EQ(driver.mix.Bus(1)->level.gain[0], 0.25);
    EXPECT_EQ(driver.SetOutputLevel(1, 45), 0);
    EXPECT_DOUBLE_EQ(driver.mix.Output(1)->level.gain[0], 0.25);
    EXPECT_EQ(driver.SetBusRoute(1, 2, -1), 0); // number 2 with two outputs: bus 0
    EXPECT_EQ(driver.mix.Bus(1)->destination[0], driver.mix.Bus(0));
    EXPECT_EQ(driver.SetBusRoute(1, 0, 1), 0);
    EXPECT_EQ(driver.mix.Bus(1)->destination[1], driver.mix.Output(1));
    // The call reports success for a track that does not exist, so a return of 0 does not prove
    // that a level was set.
    EXPECT_EQ(driver.SetChannelLevel(kKindTrack, 7, 90, 90), 0); // no such track: nothing
    EXPECT_EQ(driver.SetChannelActive(kKindInput, 0, 0), 0);
    EXPECT_FALSE(driver.mix.Input(0)->active);
}

} // namespace
} // namespace mizar::audio
