// A channel panned to surround: its angle and diversity reach the driver state and the running
// engine as whole sets of speaker gains, heard through the outputs of a "Wave File" device.
#include "audio/engine/channel_callbacks.h"
#include "audio/engine/lane_mixing.h"
#include "audio/mixer/strip_params.h"
#include "audio/mixer/surround.h"
#include "insert_fixture.h"

namespace mizar::audio::inserttest {
namespace {

class StripSurround : public InsertFixture {
protected:
    void SetUp() override {
        InsertFixture::SetUp();
        OpenDriver("surround.wav");
        ASSERT_EQ(driver->SetInputRoute(0, -1, -1), 0);
        NewSong();
    }
    static void Set(int controller, int value) {
        AudioFaderEventApply(AudioDriverSlotByFamily(kFamily), Block(), Input(), controller, value);
    }
};

TEST_F(StripSurround, AngleAndDiversityChangesRecomputeTheGainsHeardAtTheOutputs) {
    MixChannel* c = driver->mix.Input(0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(driver->SetChannelMode(kKindInput, 0, 1), 0);
    Input()[config::srd::kFormat] = 0; // Stereo
    Set(26, 127);
    Set(25, 5);
    const float* g = InputState()->speaker_gains;
    EXPECT_NEAR(g[0], 0.4067, 1e-4);
    EXPECT_NEAR(g[1], 0.9135, 1e-4);
    ASSERT_NE(c->panner.load(), nullptr);
    EXPECT_EQ(c->panner.load()->gain[1], g[1]);
    // The Input's level at 0 dB.
    InputState()->update = AudioInputLevelUpdate;
    Input()[chn::kVolume] = 90;
    AudioConfigPushFamily(kFamily, true);
    // Outputs ignore the surround values.
    uint8_t* output = AudioConfigFind(Block(), nullptr, config::kTypeOutput, 0);
    ASSERT_NE(output, nullptr);
    output[config::srd::kAngle] = 3;
    EXPECT_EQ(config::AudioFaderApplyToRecord(Block(), output, 25, 40, 0), 0u);
    EXPECT_EQ(output[config::srd::kAngle], 3);
    const double left = g[0], right = g[1];

    AsioDriver& d = *driver;
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    ASSERT_EQ(d.Resume(1), 0);
    const int64_t until = d.blocks_run.load() + 30;
    ASSERT_TRUE(WaitFor([&] { return d.blocks_run.load() >= until; }));
    CloseDriver();
    platform::WaveData w;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(dir.file("surround.wav"), &w, &error)) << error;
    ASSERT_EQ(w.samples.size(), 2u);
    EXPECT_GE(MatchedBlocks(w.samples[0], GainFromRaw(90) * left), 20);
    EXPECT_GE(MatchedBlocks(w.samples[1], GainFromRaw(90) * right), 20);
}

} // namespace
} // namespace mizar::audio::inserttest
