// The parameter stream a channel state receives from its configuration record.
#include "audio/mixer/config_push.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "app/platform/alert.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/solo.h"
#include "audio/mixer/strip_params.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar::audio::config;
using mizar::platform::put_le16;
using mizar::platform::put_le32;

namespace {

constexpr int kFamily = 1;
using Call = std::tuple<intptr_t, int, int32_t, int32_t>;
std::vector<Call> calls;
// Nesting depth during the latest delivery. It has to be sampled inside the callback, because the
// depth is back at 0 once the push returns.
int nesting_seen = 0;
void Record(intptr_t state, int parameter, int32_t value, int32_t shifted) {
    nesting_seen = AudioParamNesting();
    calls.emplace_back(state, parameter, value, shifted);
}

// Works on one stereo Track channel with two sends and a single EQ band. Push runs the stream into
// recording sinks, and the tests compare the recorded calls in order, so both the values and their
// sequence are fixed here.
class PushTest : public ::testing::Test {
protected:
    void SetUp() override {
        mizar::song::ResetSongModel();
        mizar::song::file::ResetFileState();
        mizar::song::file::FileServices() = mizar::song::file::SongFileServices{};
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestReset();
        ResetAudioConfig();
        AudioConfigInstall();
        ASSERT_NE(mizar::song::CreateNewSong(512 * 1024), nullptr);
        ASSERT_NE(AudioConfigBlockGetOrCreate(kFamily), nullptr);
        Put(kTypeTrack | kStereo, 0);
        Put(kTypeSend, 0, Ch());
        Put(kTypeSend, 1, Ch());
        Put(kTypeEq, 0, Ch());
        calls.clear();
    }
    void TearDown() override { mizar::song::ResetSongModel(); }
    static uint8_t* Block() { return AudioConfigBlockOfFamily(kFamily); }
    // Searches again on each call, so no pointer is kept while SetUp adds further records. The
    // type must include kStereo, as it was put.
    static uint8_t* Ch() { return AudioConfigFind(Block(), nullptr, kTypeTrack | kStereo, 0); }
    static void Put(int type, int index, uint8_t* owner = nullptr) {
        std::vector<uint8_t> r(size_t(AudioConfigRecordSizeOfType(type)), 0);
        AudioConfigRecordInit(Block(), r.data(), type, index);
        ASSERT_NE(AudioConfigPutRecord(Block(), owner ? owner : Block(), r.data()), nullptr);
    }
    // The first number of a recorded call tells the sink: 1 is the channel, 20 and 21 the sends,
    // 30 and 31 the EQ bands. An override_volume of -1 leaves the record's volume in force. The
    // result is a copy, so the next Push can't alter it.
    static std::vector<Call> Push(int side, bool sends, int override_volume = -1) {
        calls.clear();
        AudioParamSink main{Record, 1}, send_sinks[2] = {{Record, 20}, {Record, 21}}, eq[2] = {{Record, 30}, {Record, 31}};
        AudioPushTargets t{send_sinks, 2, eq, 2};
        AudioChannelPushValues(main, Block(), Ch(), kTypeTrack | kStereo, side, sends, override_volume, t);
        return calls;
    }
};

TEST_F(PushTest, AStereoPairSplitsByPan) {
    Ch()[chn::kVolume] = 90;
    Ch()[chn::kPan] = 32;
    // Pan 32 leans left: the left side keeps the full 90 and the right gets 90 * 32 / 64 = 45.
    // Parameter 10 is 0 for the left side and 127 for the right, whatever the pan. The last number
    // repeats the value in the top byte.
    EXPECT_EQ(Push(kPushLeft, false), (std::vector<Call>{{1, 10, 0, 0}, {1, 7, 90, 90 << 24}}));
    EXPECT_EQ(Push(kPushRight, false), (std::vector<Call>{{1, 10, 127, 127 << 24}, {1, 7, 45, 45 << 24}}));
    Ch()[chn::kPan] = 96;
    // Pan 96 mirrors this with 127 - 96 = 31 as the factor: 90 * 31 / 64 = 43 after integer
    // division.
    EXPECT_EQ(std::get<2>(Push(kPushLeft, false)[1]), 90 * 31 / 64);
    EXPECT_EQ(std::get<2>(Push(kPushRight, false)[1]), 90);
    EXPECT_EQ(nesting_seen, 1);
    EXPECT_EQ(AudioParamNesting(), 0);
}

TEST_F(PushTest, MuteSendOnlyAndTheFullStream) {
    uint8_t* c = Ch();
    c[chn::kVolume] = 100;
    c[chn::kPan] = 64;
    c[chn::kSecondary] = 7;
    c[chn::kMute] = kMuteUser;
    uint8_t* s1 = AudioConfigSubItem(c, kTypeSend, 1);
    s1[17] = 80;
    AudioConfigSubItem(c, kTypeSend, 0)[17] = 50;
    AudioConfigSubItem(c, kTypeSend, 0)[19] = 1; // muted send
    uint8_t* band = AudioConfigSubItem(c, kTypeEq, 0);
    band[19] = 10;
    band[21] = 20;
    band[23] = 30;
    // The order is the channel's pan, volume and secondary value, then the sends, then four
    // parameters per band. Muting sends volume 0 for the channel and for send 0, though 100 and 50
    // are stored.
    std::vector<Call> expected = {{1, 10, 64, 64 << 24}, {1, 7, 0, 0},        {1, 24, 7, 7 << 24},
                                  {20, 7, 0, 0},         {21, 7, 80, 80 << 24}, {30, 0, 10, 10 << 24},
                                  {30, 1, 20, 20 << 24}, {30, 2, 30, 30 << 24}, {30, 3, 0, 0},
                                  // the missing band: its defaults, bypassed
                                  {31, 0, 108, 108 << 24}, {31, 1, 84, 84 << 24}, {31, 2, 64, 64 << 24},
                                  {31, 3, 1, 1 << 24}};
    EXPECT_EQ(Push(kPushMono, true), expected);
    EXPECT_EQ(Ch()[chn::kVolume], 100); // the stored volume stays
    Ch()[chn::kMute] = 0;
    Ch()[chn::kSolo] = kSoloSendOnly;
    // Send-only solo adds 128 to the plain value, 100 + 128 = 228, but not to the shifted one,
    // where 228 << 24 would no longer fit a signed 32-bit number.
    EXPECT_EQ(Push(kPushMono, false)[1], (Call{1, 7, 228, 100 << 24}));
    // The override replaces the stored 100 before the 128 is added: 12 + 128 = 140.
    EXPECT_EQ(Push(kPushMono, false, 12)[1], (Call{1, 7, 140, 12 << 24}));
}

TEST_F(PushTest, WithoutARecordOutputsPlayAt0dBAndOthersFallSilent) {
    calls.clear();
    AudioParamSink main{Record, 1};
    AudioChannelPushValues(main, Block(), nullptr, kTypeOutput, kPushRight, false, -1, {});
    EXPECT_EQ(calls, (std::vector<Call>{{1, 10, 127, 127 << 24}, {1, 7, 90, 90 << 24}}));
    calls.clear();
    // With the trailing 3, parameter 10 is 127 although the side is kPushLeft; the Track push
    // below, without that argument, sends 0 for the same side.
    AudioChannelPushValues(main, Block(), nullptr, kTypeBus | kStereo, kPushLeft, false, -1, {}, 3);
    EXPECT_EQ(std::get<2>(calls[0]), 127);
    calls.clear();
    AudioChannelPushValues(main, Block(), nullptr, kTypeTrack, kPushLeft, true, -1, {});
    EXPECT_EQ(calls, (std::vector<Call>{{1, 10, 0, 0}, {1, 7, 0, 0}, {1, 24, 0, 0}}));
    calls.clear();
    // An empty sink is allowed and simply receives nothing.
    AudioChannelPushValues(AudioParamSink{}, Block(), nullptr, kTypeTrack, kPushLeft, true, -1, {});
    EXPECT_TRUE(calls.empty());
}

TEST_F(PushTest, FaderControllersChangeTheRecord) {
    uint8_t* c = Ch();
    c[chn::kVolume] = 100;
    c[chn::kSolo] = 0;
    c[chn::kMute] = kMuteUser;
    // Controller 3 toggles solo. The result is a mask of what changed: 0x4000 is the bit that
    // controller 9 returns for mute further down, and it is set here too because the mute was
    // cleared.
    EXPECT_EQ(AudioFaderApplyToRecord(Block(), c, 3, 64), 0x6000u);
    EXPECT_EQ(c[chn::kSolo], kSoloUser);
    EXPECT_EQ(c[chn::kMute], 0); // soloing un-mutes
    AudioFaderApplyToRecord(Block(), c, 3, 64);
    EXPECT_EQ(c[chn::kSolo], 0);
    // Mute off on an unmuted channel sends the stored volume again.
    EXPECT_EQ(AudioFaderApplyToRecord(Block(), c, 9, 0), 0x4000u);
    EXPECT_EQ(std::get<2>(Push(kPushMono, false)[1]), 100);
    // Any non-zero value of controller 9 mutes; 5 is enough. Only the pushed volume drops to 0, so
    // unmuting can bring back the stored 100.
    AudioFaderApplyToRecord(Block(), c, 9, 5);
    EXPECT_EQ(std::get<2>(Push(kPushMono, false)[1]), 0);
    EXPECT_EQ(c[chn::kVolume], 100);
    // The fine value carries the same volume in its top byte, 0x4d = 77, with the finer part below
    // it.
    EXPECT_EQ(AudioFaderApplyToRecord(Block(), c, 7, 77, 0x4d123456), 1u);
    EXPECT_EQ(mizar::platform::le32(c + chn::kFineVolume), 0x4d123456u);
    // Controller 29 addresses the send with index 1, hence the bit 0x10000 << 1 next to the common
    // 0x8000.
    EXPECT_EQ(AudioFaderApplyToRecord(Block(), c, 29, 33), 0x8000u | (0x10000u << 1));
    EXPECT_EQ(AudioConfigSubItem(c, kTypeSend, 1)[17], 33);
    EXPECT_EQ(AudioFaderApplyToRecord(Block(), c, 18, 70), 0x4000000u | 0x10000000u);
    EXPECT_EQ(AudioConfigSubItem(c, kTypeEq, 0)[23], 70);
    EXPECT_EQ(AudioFaderApplyToRecord(Block(), c, 20, 70), 0u); // no second band
    EXPECT_EQ(AudioFaderApplyToRecord(Block(), c, 8, 20), 2u);  // balance on a stereo channel
}

TEST_F(PushTest, AutomationNamesAreFourteenCharacters) {
    Put(kTypeInsert, 0, Ch());
    uint8_t* c = Ch();
    put_le32(c + chn::kFlags, (1u << 25) | (1u << 27));
    uint8_t* slot = AudioConfigSubItem(c, kTypeInsert, 0);
    put_le16(slot + ins::kPlugin, 3);
    put_le16(slot + ins::kParamCount, 20);
    // Controllers 64 to 79 belong to this slot, and the number in the name counts from 1: 73 - 64
    // + 1 = 10 gives "Delay#10". Controller 80 stays blank although the plug-in has 20 parameters,
    // because it lies past the last controller.
    slot[ins::kFirstController] = 64;
    slot[ins::kLastController] = 79;
    std::strcpy(reinterpret_cast<char*>(slot + ins::kName), "Delay");
    struct Case {
        int controller;
        const char* name;
    } cases[] = {{9, " Mute         "}, {3, " Solo         "}, {16, " EQ1 Frequency"}, {17, " EQ1 Q        "},
                 {20, "              "}, {29, " Send 2       "}, {56, " Insert#1 Byp."}, {64, "Delay#1       "},
                 {73, "Delay#10      "}, {80, "              "}, {10, "              "}};
    for (const Case& k : cases) EXPECT_EQ(AudioStripAutomationName(Block(), Ch(), k.controller), k.name) << k.controller;
    // The known numbers have gaps: 130 is known but 132 is not, 256 is but 255 is not, and 480 is
    // but 481 is not.
    for (int n : {132, 200, 255, 264, 267, 268, 481}) EXPECT_FALSE(AudioStripParamNumberKnown(n)) << n;
    for (int n : {130, 256, 305, 353, 480}) EXPECT_TRUE(AudioStripParamNumberKnown(n)) << n;
    EXPECT_EQ(AudioStripGroupSize(13), 32);
    // A group number such as 99 yields this very large size, not 0 or an error.
    EXPECT_EQ(AudioStripGroupSize(99), 0x7fff0000);
    int32_t a, b;
    Value7ToRatio(64, &a, &b);
    EXPECT_EQ(a, 64 << 24);
    EXPECT_EQ(b, 1 << 24);
}

} // namespace

namespace {

TEST_F(PushTest, AlternateLevelAndVolumeCommands) {
    uint8_t* c = Ch();
    c[chn::kVolume] = 100;
    EXPECT_FALSE(AudioAlternateLevelToggle(Block(), c, false)); // not used: nothing
    // Switching exchanges the two levels: the 100 moves to the alternate field and the alternate's
    // 90 becomes the volume. The return value tells whether anything changed, so asking for the
    // state already in use gives false.
    EXPECT_TRUE(AudioAlternateLevelToggle(Block(), c, true));
    EXPECT_EQ(c[chn::kVolume], 90);
    EXPECT_EQ(c[chn::kAltVolume], 100);
    EXPECT_FALSE(AudioAlternateLevelToggle(Block(), c, true)); // still used
    EXPECT_TRUE(AudioAlternateLevelToggle(Block(), c, false));
    EXPECT_EQ(c[chn::kVolume], 100);
    EXPECT_TRUE(AudioAlternateLevelToggle(Block(), c, true)); // the alternate kept its level
    EXPECT_EQ(c[chn::kVolume], 90);

    c[chn::kVolume] = 70;
    c[chn::kStoredVolume] = 110;
    // A volume of -2 exchanges the current and the stored volume, 70 and 110. An argument of -1
    // matches any family, index or type, as the next command shows.
    EXPECT_EQ(AudioVolumeCommand(kFamily, -1, kTypeTrack, -2), 1); // the mono form matches stereo
    EXPECT_EQ(c[chn::kVolume], 110);
    EXPECT_EQ(c[chn::kStoredVolume], 70);
    EXPECT_EQ(AudioVolumeCommand(-1, -1, -1, 90), 1);
    EXPECT_EQ(c[chn::kVolume], 90);
    // No channel has index 5 and there is no bus, so both commands return 0.
    EXPECT_EQ(AudioVolumeCommand(kFamily, 5, -1, 20), 0);
    EXPECT_EQ(AudioVolumeCommand(kFamily, -1, kTypeBus, 20), 0);
}

} // namespace
