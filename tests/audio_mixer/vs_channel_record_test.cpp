// The recorder family's channel records set by controller numbers from the recorder.
#include "audio/mixer/vs_channel_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/platform/alert.h"
#include "audio/mixer/config/config_block.h"
#include "environment/env_objects.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar::audio::config;
using mizar::audio::ChannelRecordSetByController;

namespace {

constexpr int kVsFamily = 3;

class VsChannelRecordTest : public ::testing::Test {
protected:
    // The services are cleared before the installs, which would otherwise lose anything they
    // register there. The song has to exist before the family's block is asked for, and the block
    // before a record is put into it.
    void SetUp() override {
        mizar::song::ResetSongModel();
        mizar::song::file::ResetFileState();
        mizar::song::file::FileServices() = mizar::song::file::SongFileServices{};
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestReset();
        ResetAudioConfig();
        AudioConfigInstall();
        ASSERT_NE(mizar::song::CreateNewSong(512 * 1024), nullptr);
        ASSERT_NE(AudioConfigBlockGetOrCreate(kVsFamily), nullptr);
        Put(kTypeTrack, 2);
        Put(kTypeTrack, 3);
        Put(kTypeTrack | kStereo, 1);
        // Track 3 must already be in the block, because it is looked up here as the owner of the
        // send and of the EQ record.
        Put(kTypeSend, 1, Ch(kTypeTrack, 3));
        Put(kTypeEq, 0, Ch(kTypeTrack, 3));
    }
    void TearDown() override { mizar::song::ResetSongModel(); }
    // Looks the block up anew on each call, so no test holds a pointer to it across a put.
    static uint8_t* Block() { return AudioConfigBlockOfFamily(kVsFamily); }
    static uint8_t* Ch(int type, int index) { return AudioConfigFind(Block(), nullptr, type, index); }
    // Stores a blank record under the owner, or at the top of the block when none is given. A
    // failed assertion leaves only this helper; SetUp goes on.
    static void Put(int type, int index, uint8_t* owner = nullptr) {
        std::vector<uint8_t> r(size_t(AudioConfigRecordSizeOfType(type)), 0);
        AudioConfigRecordInit(Block(), r.data(), type, index);
        ASSERT_NE(AudioConfigPutRecord(Block(), owner ? owner : Block(), r.data()), nullptr);
    }
};

// The answer is a set of bits for the field written: 1 for volume, 2 for pan, bit 17 for the send.
// 0 means nothing was written.
TEST_F(VsChannelRecordTest, ControllersSetTheFieldsAndEvenTracksReachTheirStereoChannel) {
    EXPECT_EQ(ChannelRecordSetByController(0, 3, 7, 99), 1u);
    EXPECT_EQ(Ch(kTypeTrack, 3)[chn::kVolume], 99);
    EXPECT_EQ(ChannelRecordSetByController(0, 3, 10, 20), 2u);
    EXPECT_EQ(Ch(kTypeTrack, 3)[chn::kPan], 20);
    EXPECT_NE(ChannelRecordSetByController(0, 3, 29, 90) & 0x20000u, 0u); // send 1
    EXPECT_NE(ChannelRecordSetByController(0, 3, 16, 40), 0u);            // an EQ band's field

    // Track 2 is the left half of stereo channel 1: its level goes there too, its pan stays centred.
    EXPECT_EQ(ChannelRecordSetByController(0, 2, 7, 70), 1u);
    EXPECT_EQ(Ch(kTypeTrack, 2)[chn::kVolume], 70);
    EXPECT_EQ(Ch(kTypeTrack | kStereo, 1)[chn::kVolume], 70);
    ChannelRecordSetByController(0, 2, 10, 5);
    EXPECT_EQ(Ch(kTypeTrack, 2)[chn::kPan], 5);
    EXPECT_EQ(Ch(kTypeTrack | kStereo, 1)[chn::kPan], 64);

    // Nothing for channels, kinds or values the family does not have.
    EXPECT_EQ(ChannelRecordSetByController(0, 9, 7, 10), 0u);
    EXPECT_EQ(ChannelRecordSetByController(16, 0, 7, 10), 0u);
    // Controller values end at 127. The refused 128 must not be stored, so the next line still
    // finds the 99 from the start.
    EXPECT_EQ(ChannelRecordSetByController(0, 3, 7, 128), 0u);
    EXPECT_EQ(Ch(kTypeTrack, 3)[chn::kVolume], 99);
}

} // namespace
