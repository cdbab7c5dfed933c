// Solo recompute: which channels stay on a soloed channel's path and which solo mutes.
#include "audio/mixer/solo.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/platform/alert.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/strip_choices.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar::audio::config;
using mizar::platform::le32;
using mizar::platform::put_le16;
using mizar::platform::put_le32;

namespace {

constexpr int kFamily = 1;
constexpr uint32_t kRouting = (1u << 1) | (1u << 5) | (1u << 13) | (1u << 25);

// Three mono Tracks, an Aux, a stereo Output (destination 0), a stereo Bus (destination 1, input
// number 0 of the Aux) and the Master. Track 0 plays to the Output, Track 1 into the Bus, Track 2
// to the Output with a send to the Bus; the Aux returns the Bus to the Output.
class SoloTest : public ::testing::Test {
protected:
    void SetUp() override {
        mizar::song::ResetSongModel();
        mizar::song::file::ResetFileState();
        mizar::song::file::FileServices() = mizar::song::file::SongFileServices{};
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestReset();
        ResetAudioConfig();
        AudioConfigInstall();
        AudioSolo() = AudioSoloState{};
        AudioSolo().mixer_changed = [] { ++changes; };
        changes = 0;
        ASSERT_NE(mizar::song::CreateNewSong(512 * 1024), nullptr);
        ASSERT_NE(AudioConfigBlockGetOrCreate(kFamily), nullptr);
        put_le32(Block() + hdr::kFlags, le32(Block() + hdr::kFlags) | kRouting);
        Block()[hdr::kSlotsPerKind] = 2;
        for (int i = 0; i < 3; ++i) Put(kTypeTrack, i);
        Put(kTypeAux, 0);
        Put(kTypeOutput | kStereo, 0);
        Put(kTypeBus | kStereo, 0);
        Put(kTypeMaster, 0);
        Put(kTypeSend, 0, Ch(kTypeTrack, 2));
        for (int t : {int(kTypeTrack), int(kTypeAux), kTypeOutput | kStereo, kTypeBus | kStereo, int(kTypeMaster)})
            for (int i = 0; i < 3; ++i)
                if (uint8_t* c = Ch(t, i)) {
                    c[chn::kUse] = 1;
                    put_le32(c + chn::kFlags, kRouting);
                    put_le16(c + chn::kOutput, 0);
                }
        put_le16(Ch(kTypeTrack, 1) + chn::kOutput, 1);
        put_le16(Ch(kTypeAux, 0) + chn::kInput, 0);
        // Send destinations are numbered over the family's capacities: two mono Outputs and Buses,
        // then (with the stereo-sends capability) a stereo Output and Bus.
        for (auto [type, n] : {std::pair{int(kTypeOutput), 2}, std::pair{int(kTypeBus), 2},
                               std::pair{kTypeOutput | kStereo, 1}, std::pair{kTypeBus | kStereo, 1}})
            put_le16(Block() + hdr::kCapacities + 2 * (type - kTypeTrack), uint16_t(n));
        // A mono channel reaches stereo Buses by its sends with the stereo-sends capability.
        put_le32(Ch(kTypeTrack, 2) + chn::kFlags, kRouting | (1u << 30));
        SendTo(Ch(kTypeTrack, 2), 0, kTypeBus | kStereo, 0);
    }
    // Sets a send's destination number to the one its menu gives (type, index).
    static void SendTo(uint8_t* channel, int slot, int type, int index) {
        for (int v = 0; v < 256; ++v) {
            const AudioChoiceTarget t = SendDestinationRecord(Block(), channel, v);
            if (t.type == type && t.index == index) {
                put_le16(AudioConfigSubItem(channel, kTypeSend, slot) + 20, uint16_t(v));
                return;
            }
        }
        FAIL() << "no send destination reaches " << type << "/" << index;
    }
    void TearDown() override { mizar::song::ResetSongModel(); }
    static uint8_t* Block() { return AudioConfigBlockOfFamily(kFamily); }
    static uint8_t* Ch(int type, int index) { return AudioConfigFind(Block(), nullptr, type, index); }
    static void Put(int type, int index, uint8_t* owner = nullptr) {
        std::vector<uint8_t> r(size_t(AudioConfigRecordSizeOfType(type)), 0);
        AudioConfigRecordInit(Block(), r.data(), type, index);
        ASSERT_NE(AudioConfigPutRecord(Block(), owner ? owner : Block(), r.data()), nullptr);
    }
    static void Solo(int type, int index) {
        Ch(type, index)[chn::kSolo] |= kSoloUser;
        AudioSoloRecompute(Block(), nullptr, false);
    }
    static bool Muted(int type, int index) { return Ch(type, index)[chn::kMute] & kMuteBySolo; }
    static inline int changes = 0;
};

TEST_F(SoloTest, OneTrackKeepsItsOutputPathAndTheMaster) {
    Ch(kTypeTrack, 1)[chn::kSolo] = kSoloSafe; // the click channel routed into the bus
    Ch(kTypeTrack, 1)[chn::kUse] = 0;          // not in use: its bits go
    Solo(kTypeTrack, 0);
    EXPECT_FALSE(Muted(kTypeTrack, 0));
    EXPECT_FALSE(Muted(kTypeOutput | kStereo, 0));
    EXPECT_FALSE(Muted(kTypeMaster, 0));
    EXPECT_TRUE(Muted(kTypeTrack, 2));
    EXPECT_TRUE(Muted(kTypeAux, 0));
    EXPECT_TRUE(Muted(kTypeBus | kStereo, 0));
    EXPECT_EQ(Block()[hdr::kSoloed], 1);
    EXPECT_EQ(AudioSolo().active, 1u << kFamily);
    EXPECT_EQ(changes, 1);
}

TEST_F(SoloTest, ASoloSafeChannelStaysAudibleWithItsPath) {
    Ch(kTypeTrack, 1)[chn::kSolo] = kSoloSafe;
    Solo(kTypeTrack, 0);
    EXPECT_FALSE(Muted(kTypeTrack, 1));
    EXPECT_FALSE(Muted(kTypeBus | kStereo, 0));
    EXPECT_TRUE(Muted(kTypeTrack, 2));
}

TEST_F(SoloTest, ABusKeepsItsReturnsAndWhatFeedsIt) {
    for (bool send_marking : {false, true}) {
        SCOPED_TRACE(send_marking);
        uint32_t f = le32(Block() + hdr::kFlags);
        put_le32(Block() + hdr::kFlags, send_marking ? f | (1u << 10) : f & ~(1u << 10));
        Solo(kTypeBus | kStereo, 0);
        EXPECT_FALSE(Muted(kTypeAux, 0));
        EXPECT_FALSE(Muted(kTypeTrack, 1));
        EXPECT_FALSE(Muted(kTypeOutput | kStereo, 0));
        EXPECT_TRUE(Muted(kTypeTrack, 0));
        // The track that only sends to the bus stays audible, marked send-only.
        EXPECT_EQ(Muted(kTypeTrack, 2), !send_marking);
        EXPECT_EQ(bool(Ch(kTypeTrack, 2)[chn::kSolo] & kSoloSendOnly), send_marking);
    }
}

// A mono Track's send to a mono Bus, numbered as the send menu numbers it (mono Outputs first):
// soloing the Track keeps that Bus audible, on the path, while the other Tracks are muted.
TEST_F(SoloTest, ASoloedTracksSendKeepsTheBusItReaches) {
    Put(kTypeBus, 0);
    uint8_t* bus = Ch(kTypeBus, 0);
    ASSERT_NE(bus, nullptr);
    bus[chn::kUse] = 1;
    put_le32(bus + chn::kFlags, kRouting);
    put_le16(bus + chn::kOutput, 0);
    Put(kTypeSend, 0, Ch(kTypeTrack, 0));
    SendTo(Ch(kTypeTrack, 0), 0, kTypeBus, 0);
    if (HasFatalFailure()) return;
    Solo(kTypeTrack, 0);
    EXPECT_FALSE(Muted(kTypeBus, 0)) << "the send's bus";
    EXPECT_TRUE(Ch(kTypeBus, 0)[chn::kSolo] & kSoloPath);
    EXPECT_TRUE(Muted(kTypeTrack, 2));
}

TEST_F(SoloTest, UnsoloingTheLastClearsEverySoloMute) {
    Solo(kTypeTrack, 0);
    Ch(kTypeTrack, 2)[chn::kMute] |= kMuteUser;
    Ch(kTypeTrack, 0)[chn::kSolo] &= ~kSoloUser;
    AudioSoloRecompute(Block(), nullptr, false);
    for (int t : {int(kTypeTrack), int(kTypeAux), kTypeOutput | kStereo, kTypeBus | kStereo, int(kTypeMaster)})
        for (int i = 0; i < 3; ++i)
            if (uint8_t* c = Ch(t, i)) {
                EXPECT_FALSE(c[chn::kMute] & kMuteBySolo);
                EXPECT_EQ(c[chn::kSolo], 0);
            }
    EXPECT_EQ(Ch(kTypeTrack, 2)[chn::kMute], kMuteUser);
    EXPECT_EQ(AudioSolo().active, 0u);
    EXPECT_EQ(Block()[hdr::kSoloed], 0);
}

TEST_F(SoloTest, ResetWithAChannelDropsTheOtherSolos) {
    Ch(kTypeTrack, 2)[chn::kSolo] = kSoloUser | kSoloSafe;
    Ch(kTypeTrack, 0)[chn::kSolo] = kSoloUser;
    AudioSoloRecompute(Block(), Ch(kTypeTrack, 0), true);
    EXPECT_EQ(Ch(kTypeTrack, 2)[chn::kSolo] & (kSoloUser | kSoloSafe), kSoloSafe);
    EXPECT_EQ(Block()[hdr::kSoloed], 1);
}

TEST_F(SoloTest, ARoutingLoopEnds) {
    put_le16(Ch(kTypeAux, 0) + chn::kOutput, 1); // the return feeds its own bus
    Solo(kTypeBus | kStereo, 0);
    EXPECT_FALSE(Muted(kTypeAux, 0));
    EXPECT_TRUE(Muted(kTypeTrack, 0));
    EXPECT_LT(AudioSolo().deepest, kSoloDepthLimit);
}

} // namespace

namespace {

// An audio object of the family on a channel number, with its geometry word.
uint8_t* AudioObject(int number, int geometry) {
    mizar::song::SongArena* song = mizar::song::CurrentSong();
    mizar::song::Addr slot = mizar::environment::EnvCreateObject(17, -1, -1, 0);
    uint8_t* o = song->ptr(mizar::song::ReadU32(song, slot));
    o[147] = kFamily;
    put_le16(o + 142, uint16_t(number));
    put_le16(o + 86, uint16_t(geometry));
    return o;
}

TEST_F(SoloTest, TheUseRecountCountsObjectsAndKeepsSoloOnWideObjects) {
    for (int t : {int(kTypeTrack), int(kTypeAux), kTypeOutput | kStereo, kTypeBus | kStereo, int(kTypeMaster)})
        for (int i = 0; i < 3; ++i)
            if (uint8_t* c = Ch(t, i)) c[chn::kUse] = 0;
    int track0 = AudioConfigSlotOf(Block(), Ch(kTypeTrack, 0)) + 1;
    int track1 = AudioConfigSlotOf(Block(), Ch(kTypeTrack, 1)) + 1;
    AudioObject(track0, 40);
    AudioObject(track0, 40);
    AudioObject(track1, 20);
    Ch(kTypeTrack, 0)[chn::kSolo] = kSoloUser;
    Ch(kTypeTrack, 1)[chn::kSolo] = kSoloUser;
    // Tracks 0 and 1 came into use.
    EXPECT_EQ(AudioConfigRecountUse(Block()), 2);
    EXPECT_EQ(Ch(kTypeTrack, 0)[chn::kUse], 2);
    EXPECT_EQ(Ch(kTypeTrack, 1)[chn::kUse], 1);
    EXPECT_EQ(Ch(kTypeTrack, 1)[chn::kSolo] & kSoloUser, 0); // only a small object showed it
    EXPECT_EQ(Block()[hdr::kSoloed], 1);
    EXPECT_TRUE(Muted(kTypeTrack, 1));
    EXPECT_EQ(AudioConfigRecountUse(Block()), 0);
}

} // namespace
