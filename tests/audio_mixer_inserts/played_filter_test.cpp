// A filter's cut-off automation played into an audio object reaches the running "Low Pass Filter"
// on its channel: the plug-in takes the played step on the audio idle pass and the channel's output
// loses its highs, or keeps them, as the step says.
#include <cmath>

#include "audio/engine/insert_traffic.h"
#include "audio/engine/plugin_interface.h"
#include "audio/mixer/config_inserts.h"
#include "audio/mixer/midi_strip.h"
#include "audio/mixer/played_levels.h"
#include "insert_fixture.h"

namespace mizar::audio::inserttest {
namespace {

constexpr int kFrequency = 1;        // the filter's first parameter behind its on/off
constexpr uint32_t kOpenStep = 119;  // 20 kHz
constexpr uint32_t kClosedStep = 20; // about 64 Hz: 20 Hz x 1000^(step / 119)
constexpr int kBlocks = 30;

class PlayedFilter : public InsertFixture {
protected:
    // The played step of the cut-off handed over and set, as the audio idle pass sets it.
    void Play(uint32_t step) {
        // Plug-in event of insert 0, its parameter (0-based), the 7-bit step.
        const uint8_t event[12] = {0x51, 0,    0, 0, uint8_t(step), kFrequency - 1, 0xff, 0xff,
                                   0xff, 0x7f, 0, 0};
        EXPECT_EQ(StripControllerInput(object, event, Input()), kStripInsertChanged);
        EXPECT_EQ(AudioStripPlayedApply(), 1);
    }
    void RunBlocks(int blocks) {
        const int64_t until = driver->blocks_run.load() + blocks;
        EXPECT_TRUE(WaitFor([&] { return driver->blocks_run.load() >= until; }));
    }
    // The power of the signal's highs per sample: its first difference's.
    static double Highs(const std::vector<float>& v, size_t from, size_t to) {
        double difference = 0;
        for (size_t i = from + 1; i < to && i < v.size(); ++i)
            difference += double(v[i] - v[i - 1]) * (v[i] - v[i - 1]);
        return to > from + 1 ? difference / double(to - from - 1) : 0;
    }
    uint8_t* object = nullptr;
};

// The filter runs open while noise plays; the played step closes it, then opens it again.
TEST_F(PlayedFilter, APlayedCutoffIsSetOnTheRunningFilterAndHeard) {
    OpenDriver("filtered.wav");
    NewSong();
    const int lowpass = MonoNumber("LoPass");
    ASSERT_GE(lowpass, 0);
    ASSERT_NE(InsertSetPlugin(Input(), lowpass, 0, nullptr, true), nullptr);
    InsertRecord* insert = ChannelInsert(InputState(), 0, false);
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(insert->params[kFrequency - 1].steps, 127u);
    const int32_t n = AudioObjectOn(Input());
    object = song->ptr(song::ReadU32(song, song::TableStart(song, song::kTableEnvironment) + uint32_t(n)));
    AudioStripPlayedReset();

    Play(kOpenStep);
    EXPECT_EQ(driver->Start(), 0);
    driver->Prepare();
    EXPECT_EQ(driver->Resume(1), 0);
    RunBlocks(kBlocks);
    const int64_t closed_at = driver->blocks_run.load();
    Play(kClosedStep);
    EXPECT_EQ(insert->instance->GetParameter(kFrequency), int32_t(kClosedStep));
    RunBlocks(kBlocks);
    const int64_t open_at = driver->blocks_run.load();
    Play(kOpenStep);
    RunBlocks(kBlocks);
    CloseDriver();
    platform::WaveData w;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(dir.file("filtered.wav"), &w, &error)) << error;
    ASSERT_FALSE(w.samples.empty());
    const std::vector<float>& v = w.samples[0];
    // Measured a few blocks away from each change, whichever block took it.
    const size_t margin = 4 * kBlock, closed = size_t(closed_at) * kBlock, open = size_t(open_at) * kBlock;
    ASSERT_GT(v.size(), open + margin + 8 * kBlock);
    const double before = Highs(v, margin, closed), during = Highs(v, closed + margin, open),
                 after = Highs(v, open + margin, open + margin + 8 * kBlock);
    EXPECT_GT(before, 1e-4) << "noise keeps its highs through the open filter";
    EXPECT_LT(during, before / 2) << "closed, the highs fall";
    EXPECT_GT(after, before / 2) << "open again";
}

} // namespace
} // namespace mizar::audio::inserttest
