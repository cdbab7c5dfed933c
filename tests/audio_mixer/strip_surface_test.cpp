// Strip parameters as a control surface uses them: the EQ type that removes and recreates its
// band, choices that wait for their confirm, and the numbers that do not exist.
#include "audio/mixer/strip_surface.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio::config {
namespace {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

// Drives one song object's strip parameters by number, reading with AudioStripParamInfo and
// writing with AudioStripParamSet, and checks the config records those calls create, change or
// remove. The fixture builds a song whose config block holds one track with one send and one EQ
// band, then points an environment object at that track. The strip services, the pending choice
// and the driver slots are shared beyond a single test, so SetUp resets them each time. A set
// returns 1 when it changed something or left a choice waiting, and 0 when it did nothing.
constexpr int kFamily = 1;

class StripTest : public ::testing::Test {
protected:
    // The order matters: assigning a blank AudioStripServices would wipe choice_range, so the
    // reset comes first, and the records can only go in once the song and its family block exist.
    void SetUp() override {
        song::ResetSongModel();
        song::file::ResetFileState();
        song::file::FileServices() = song::file::SongFileServices{};
        environment::InstallEnvironmentSongServices();
        app::AlertTestReset();
        ResetAudioConfig();
        AudioConfigInstall();
        AudioDriverSlotsReset();
        AudioStripServicesOf() = AudioStripServices{};
        AudioStripPendingChoice() = AudioStripPending{};
        // The same call serves every kind of choice, so the limits depend on c: 6 is out of range
        // for an EQ type, while 7 is accepted as a send destination.
        AudioStripServicesOf().choice_range = [](AudioStripChoice c, const uint8_t*, const uint8_t*, int,
                                                 int32_t* lo, int32_t* hi) {
            *lo = 0;
            *hi = c == kChoiceEqType ? 5 : 10;
            return true;
        };
        s = song::CreateNewSong(512 * 1024);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(AudioConfigBlockGetOrCreate(kFamily), nullptr);
        Put(kTypeTrack, 0);
        Put(kTypeSend, 0, Track());
        Put(kTypeEq, 0, Track());
        // Read, extended and written back in little-endian order, so flags already in the record
        // survive and only bits 25 and 29 are added.
        put_le32(Track() + chn::kFlags, le32(Track() + chn::kFlags) | 1u << 25 | 1u << 29);
        // Byte 17 is the type that parameter 272 reads back; the 99 in byte 23 marks this band, so
        // a recreated one can be told from it.
        Band()[17] = 3;
        Band()[23] = 99;
        // The config counts slots from 0, but the object stores the number from 1.
        const int number = AudioConfigSlotOf(Block(), Track()) + 1;
        song::Addr slot = environment::EnvCreateObject(17, -1, -1, 0);
        // The object is named by its slot's offset from the start of the environment table, not by
        // an absolute arena address.
        object = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
        uint8_t* o = s->ptr(song::ReadU32(s, slot));
        o[147] = kFamily;
        put_le16(o + 142, uint16_t(number));
    }
    void TearDown() override { song::ResetSongModel(); }
    static uint8_t* Block() { return AudioConfigBlockOfFamily(kFamily); }
    // These lookups run afresh on each call, so no test keeps a record pointer across a set that
    // may add or remove records; nullptr means the record does not exist.
    static uint8_t* Track() { return AudioConfigFind(Block(), nullptr, kTypeTrack, 0); }
    static uint8_t* Band() { return AudioConfigFind(Block(), Track(), kTypeEq, 0); }
    static uint8_t* Send(int i) { return AudioConfigFind(Block(), Track(), kTypeSend, i); }
    // Without an owner the record hangs directly under the block. A failed ASSERT leaves only this
    // helper, not the SetUp that called it.
    static void Put(int type, int index, uint8_t* owner = nullptr) {
        std::vector<uint8_t> r(size_t(AudioConfigRecordSizeOfType(type)), 0);
        AudioConfigRecordInit(Block(), r.data(), type, index);
        ASSERT_NE(AudioConfigPutRecord(Block(), owner ? owner : Block(), r.data()), nullptr);
    }
    int32_t Value(int n) {
        AudioStripInfo info;
        EXPECT_TRUE(AudioStripParamInfo(kStripValue | kStripName | kStripText, object, &info, n));
        return info.value;
    }
    song::SongArena* s = nullptr;
    int32_t object = 0;
};

TEST_F(StripTest, AnEqTypeAtItsMinimumRemovesTheBandAndSetAgainRecreatesItWithDefaults) {
    AudioStripInfo info;
    ASSERT_TRUE(AudioStripParamInfo(kStripName | kStripValue, object, &info, 272));
    EXPECT_EQ(info.name, "EQ1 Type");
    EXPECT_EQ(info.value, 3);
    EXPECT_EQ(AudioStripParamSet(object, 0, 272), 1);
    EXPECT_EQ(Band(), nullptr);
    EXPECT_EQ(Value(272), 0);
    // Removing a band that is already gone reports 0, so a caller can tell a change from a repeat.
    EXPECT_EQ(AudioStripParamSet(object, 0, 272), 0); // nothing left to remove
    EXPECT_EQ(AudioStripParamSet(object, 6, 272), 0); // out of range
    EXPECT_EQ(AudioStripParamSet(object, 2, 272), 1);
    ASSERT_NE(Band(), nullptr);
    EXPECT_EQ(Band()[17], 2);
    uint8_t defaults[64] = {};
    AudioConfigRecordInit(Block(), defaults, kTypeEq, 0);
    // Compared with a freshly initialised record, which shows that the old 99 did not come back
    // with the band.
    EXPECT_EQ(Band()[23], defaults[23]);
}

TEST_F(StripTest, ASendDestinationWaitsForItsConfirmAndAnotherSetDropsIt) {
    // Static so that the lambda can reach it without a capture; it outlives the test body, hence
    // the clear.
    static std::vector<int> dropped;
    dropped.clear();
    AudioStripServicesOf().pending_dropped = [](int n) { dropped.push_back(n); };
    EXPECT_EQ(AudioStripParamSet(object, 4, 305), 1);
    EXPECT_EQ(Send(1), nullptr);
    EXPECT_EQ(Value(305), 4); // the choice shows while it waits
    EXPECT_EQ(AudioStripParamSet(object, 1, 353), 1);
    ASSERT_NE(Send(1), nullptr);
    EXPECT_EQ(Send(1)[20], 4);
    EXPECT_FALSE(AudioStripPendingChoice().set);
    // The confirm used up the choice, so a second one finds nothing to apply and must not touch
    // the send.
    EXPECT_EQ(AudioStripParamSet(object, 1, 353), 0); // nothing pending any more

    EXPECT_EQ(AudioStripParamSet(object, 7, 304), 1);
    EXPECT_EQ(AudioStripParamSet(object, 1, 288), 1); // mutes send 1, drops the choice
    // Only 304 is listed: the earlier choice on 305 ended in its confirm, which does not count as
    // a drop.
    EXPECT_EQ(dropped, (std::vector<int>{304}));
    // Send 0 keeps destination 0, so the dropped 7 never reached the record, while the mute did.
    EXPECT_EQ(Send(0)[20], 0);
    EXPECT_EQ(Send(0)[19], 1);
    AudioStripInfo info;
    AudioStripParamInfo(kStripText, object, &info, 288);
    EXPECT_EQ(info.text, "muted");
    // A destination confirmed at the minimum removes the send.
    AudioStripParamSet(object, 0, 305);
    AudioStripParamSet(object, 1, 353);
    EXPECT_EQ(Send(1), nullptr);
}

TEST_F(StripTest, NumbersOutsideTheTableAnswerNothingAndRefuseSets) {
    AudioStripInfo info;
    for (int n : {129, 132, 200, 255, 264, 267, 268, 481}) {
        EXPECT_FALSE(AudioStripParamInfo(kStripValue | kStripName, object, &info, n)) << n;
        EXPECT_EQ(AudioStripParamSet(object, 0, n), 0) << n;
    }
    // Read-only and confirm-less numbers.
    EXPECT_EQ(AudioStripParamSet(object, 1, 130), 0);
    EXPECT_EQ(AudioStripParamSet(object, 1, 269), 0);
    // Without the choice lists the choices are not available.
    AudioStripServicesOf().choice_range = nullptr;
    // The query itself still succeeds; the missing list shows only in available and in the
    // placeholder text.
    ASSERT_TRUE(AudioStripParamInfo(kStripText, object, &info, 304));
    EXPECT_FALSE(info.available);
    EXPECT_EQ(info.text, "--");
    EXPECT_EQ(AudioStripParamSet(object, 1, 304), 0);
}

// "Record Ready" shows the track channel's armed state, not whether an object uses the channel.
TEST_F(StripTest, RecordReadyFollowsTheArmedState) {
    AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamily);
    AudioChannelStateListAlloc(slot, kListTrack, 1, kRecordSizeTrack, kTypeTrack);
    AudioChannelState* state = AudioDriverChannelState(slot, kTypeTrack, 0);
    ASSERT_NE(state, nullptr);
    // Use and recording are separate fields of the channel state, and raising them one at a time
    // shows which one parameter 260 follows.
    state->use = 1;
    EXPECT_EQ(Value(260), 0) << "used, not armed";
    state->recording = 1;
    EXPECT_EQ(Value(260), 1);
    AudioDriverSlotsReset();
}

} // namespace
} // namespace mizar::audio::config
