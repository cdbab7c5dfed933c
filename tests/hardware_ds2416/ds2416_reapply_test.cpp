// A patch change reaches the song's audio configuration of the card's family: the playback
// channels' track records follow their sources and the channel names are made anew.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "environment/env_objects.h"
#include "hardware/ds2416/ds2416_routing.h"
#include "hardware/ds2416/ds2416_settings.h"
#include "platform/core/byteorder.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace {

using namespace mizar::hardware::ds2416;
namespace cfg = mizar::audio::config;
using mizar::platform::le32;

// Song model, file services and audio configuration are process-wide, so SetUp resets them before
// it makes the song and its block, and the helpers look the block up again on each call instead of
// keeping a pointer.
class Ds2416ReapplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        mizar::song::ResetSongModel();
        mizar::song::file::ResetFileState();
        mizar::song::file::FileServices() = mizar::song::file::SongFileServices{};
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        cfg::ResetAudioConfig();
        cfg::AudioConfigInstall();
        ASSERT_NE(mizar::song::CreateNewSong(512 * 1024), nullptr);
        ASSERT_NE(cfg::AudioConfigBlockGetOrCreate(kDs2416SettingsFamily), nullptr);
        // Four records of type 64 stand for channels 0 to 3 and two of type 72 for the pairs 0-1
        // and 2-3, so channel 2 belongs to record 72/1.
        for (int i = 0; i < 4; ++i) Put(64, i);
        for (int i = 0; i < 2; ++i) Put(72, i);
        Ds2416ResetPatches();
    }
    void TearDown() override {
        mizar::song::ResetSongModel();
        mizar::app::AlertTestEnd();
    }
    static uint8_t* Block() { return cfg::AudioConfigBlockOfFamily(kDs2416SettingsFamily); }
    static void Put(int type, int index) {
        // The buffer starts as zeros, so bytes that AudioConfigRecordInit leaves alone go into the
        // block as 0.
        std::vector<uint8_t> r(size_t(cfg::AudioConfigRecordSizeOfType(type)), 0);
        cfg::AudioConfigRecordInit(Block(), r.data(), type, index);
        // A failed ASSERT here leaves only Put; SetUp goes on with its next record.
        ASSERT_NE(cfg::AudioConfigPutRecord(Block(), Block(), r.data()), nullptr);
    }
    static uint8_t* Record(int type, int index) { return cfg::AudioConfigFind(Block(), nullptr, type, index); }
    // Whether the record plays back, in both of its flag words.
    static int Playback(int type, int index) {
        // The record is read without a null check, so type and index must be among those SetUp put
        // in the block.
        const uint8_t* r = Record(type, index);
        // Each flag word adds 1 when its bit of value 2 is set: 2 means both words play back, 0
        // means neither, and 1 would mean that they disagree.
        return int(le32(r + cfg::chn::kFlags) & 2) / 2 + int(le32(r + cfg::chn::kFlags + 4) & 2) / 2;
    }
};

TEST_F(Ds2416ReapplyTest, TrackRecordsFollowTheirChannelsSource) {
    Ds2416ApplyPatchChange(-1); // all channels at "Playback"
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Playback(64, i), 2) << i;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Playback(72, i), 2) << i;

    Ds2416SetInputPatch(2, 1); // "IO-B2 3": channel 2 and the stereo track it belongs to record
    EXPECT_EQ(Playback(64, 2), 0);
    EXPECT_EQ(Playback(72, 1), 0);
    EXPECT_EQ(Playback(64, 3), 2) << "its neighbour keeps playing back";
    EXPECT_EQ(Playback(72, 0), 2);
    // SetUp made the indexes 0 to 3, so 4 is the first one past the end.
    EXPECT_FALSE(Ds2416UpdateTrackRecord(64, 4, 0)) << "no such record";

    // An output patch or a channel without a track leaves the tracks as they are.
    Ds2416SetOutputPatch(5, 6);
    // Channel 20 has no record among the four, so the state left by the edit of channel 2 must
    // still stand.
    Ds2416SetInputPatch(20, 2);
    EXPECT_EQ(Playback(64, 2), 0);
    EXPECT_EQ(Playback(64, 3), 2);
}

TEST_F(Ds2416ReapplyTest, ChangedNamesAreMadeAnew) {
    uint8_t* r = Record(64, 1);
    // The name is copied before the record is overwritten; a pointer into the record would show
    // the stale text.
    const std::string made(reinterpret_cast<const char*>(r + cfg::chn::kName));
    // Seven bytes are the six characters and the closing zero, so nothing of the old name shows
    // behind them.
    std::memcpy(r + cfg::chn::kName, " Stale", 7);
    Ds2416RefreshChannelNames(kDs2416SettingsFamily, 64, false);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Record(64, 1) + cfg::chn::kName)), made);
    EXPECT_EQ(made, " Track 2");
}

TEST(Ds2416RecordBus, ARecordingSourceTakesTheChannelsBus) {
    struct Case {
        int channel, bus;
    };
    for (const Case c : {Case{3, 3}, Case{9, 5}, Case{14, 2}}) {
        mizar::audio::AudioChannelState state;
        state.index = uint16_t(c.channel);
        // The bit of value 2 starts set, so that source 1 has something to clear; source 0 must
        // then set it again.
        state.flags = 2;
        Ds2416SetRecordBus(&state, 1);
        EXPECT_EQ(state.flags & 2, 0u) << c.channel;
        EXPECT_EQ(Ds2416RecordBus(c.channel), c.bus) << c.channel;
        // Cleared between the two calls, so the bit checked below can come only from the return to
        // source 0.
        mizar::audio::AudioDrivers().config_changed = 0;
        Ds2416SetRecordBus(&state, 0);
        EXPECT_EQ(state.flags & 2, 2u);
        EXPECT_EQ(mizar::audio::AudioDrivers().config_changed & 1, 1u);
    }
    mizar::audio::AudioDrivers().config_changed = 0;
}

} // namespace
