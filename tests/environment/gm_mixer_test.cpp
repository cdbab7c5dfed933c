/*
 * Exercises the GM Mixer in two parts: the records it keeps in a song, and the MIDI messages and
 * labels it works out from plain numbers. The record tests need the fixture's song, because one
 * record lies inside an environment object and the other is an entry of the score object table.
 * The message tests need no song and compare whole byte vectors, so a change to an address, value
 * or checksum shows up. Entering a mode joins both sides, as it writes defaults into the record it
 * is given and returns the SysEx to send.
 */
#include <gtest/gtest.h>

#include <vector>

#include "environment/env_objects.h"
#include "environment/gm_mixer.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar;
using namespace mizar::environment;
using Bytes = std::vector<uint8_t>;

namespace {

class GmMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        song::ResetSongModel();
        InstallEnvironmentSongServices();
        s = song::CreateNewSong(512 * 1024);
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override { song::ResetSongModel(); }
    song::SongArena* s = nullptr;
};

} // namespace

TEST_F(GmMixerTest, ANewObjectStartsInGsWithItsRowsAndVolumes) {
    const song::Addr slot = EnvCreateObject(kEnvTypeGmMixer, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    const uint8_t* o = s->ptr(EnvObjectOfSong(s, n));
    EXPECT_EQ(platform::le16(o), gm::kObjectBytes);
    EXPECT_EQ(platform::le16(o + envobj::kIcon), gm::kIcon);
    // The byte is stored unsigned, so -3 lies there as 0xFD and needs the signed cast to compare.
    EXPECT_EQ(int8_t(o[gm::kHeader145]), -3);
    const uint8_t* r = GmMixerObjectRecord(n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[gm::kMode], gm::kGs);
    // Rows 1 to 4 from byte 125 down: pan, reverb, chorus, brightness.
    EXPECT_EQ((Bytes{r[125], r[124], r[123], r[122]}), (Bytes{10, 91, 93, 74}));
    // Row values lie sixteen bytes to a row, one for each channel. Offset 0 is pan, centred at 64,
    // offset 16 is reverb at 0, and offset 48 is the fourth row, brightness, at 64.
    for (uint32_t c = 0; c < 16; ++c) {
        EXPECT_EQ(r[gm::kVolume + c], 100);
        EXPECT_EQ(r[gm::kRowValues + c], 64);
        EXPECT_EQ(r[gm::kRowValues + 16 + c], 0);
        EXPECT_EQ(r[gm::kRowValues + 48 + c], 64);
    }
    EXPECT_EQ(GmMixerObjectRecord(n + 4), nullptr);
}

TEST_F(GmMixerTest, TheSongsRecordIsMadeOnceAndAShortOneIsRebuiltKeepingItsBytes) {
    uint8_t* r = GmMixerSongRecord();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[gm::kSongFlag127], 32);
    // Written through the returned pointer, so a second call that made a new record would lose the
    // 55.
    r[gm::kVolume + 3] = 55;
    EXPECT_EQ(GmMixerSongRecord()[gm::kVolume + 3], 55) << "found again, not made anew";
    // A record stored at 40 bytes (from an older or damaged file).
    song::seqdelete(song::kTableScoreObjects, gm::kSongRecordEntry);
    const song::Addr a = song::SongObjectGetOrCreate(song::kTableScoreObjects, gm::kSongRecordEntry, 40);
    ASSERT_NE(a, 0u);
    uint8_t* old = s->ptr(a);
    platform::put_le16(old, 40);
    // A value unlike the default volume of 100 seen in a new object, so finding it later shows
    // that the old bytes were carried over and not filled in.
    old[gm::kVolume] = 12;
    // The rebuild may move the record, so the pointer is fetched again and `old` is not used past
    // this call.
    r = GmMixerSongRecord();
    ASSERT_NE(r, nullptr);
    EXPECT_GE(song::ObjectByteSize(
                  s, song::SongTableLookupInSong(s, song::kTableScoreObjects, gm::kSongRecordEntry)),
              int32_t(gm::kSongRecordBytes));
    EXPECT_EQ(r[gm::kVolume], 12) << "what it had is kept";
    EXPECT_EQ(r[gm::RowNumberByte(0)], 10) << "what it lacked has its default";
    EXPECT_EQ(r[gm::kSongFlag127], 32);
}

TEST(GmMixerMessages, ExtendedParameters) {
    // Numbers without a parameter give null, so a caller has to check before dereferencing. The
    // cases below use numbers that have one.
    EXPECT_EQ(ExtendedParameterOf(120), nullptr);
    EXPECT_EQ(ExtendedParameterOf(135), nullptr);
    ASSERT_NE(ExtendedParameterOf(122), nullptr);
    EXPECT_STREQ(ExtendedParameterOf(122)->name, " Bender Sens. ");
    struct Case {
        int number, channel, knob;
        std::vector<Bytes> want;
    };
    // Controllers 100 and 101 select a registered parameter, 98 and 99 a non-registered one; then
    // 38 carries the low seven bits of the value and 6 the high seven. The status byte is 0xB0
    // plus the channel counted from 0. Knob 64 comes out as low 0 and high 64, which is 64 * 128 =
    // 8192. The cases from 130 up are one SysEx each, with the channel as sixth byte and a single
    // value byte before F7.
    const Case cases[] = {
        {122, 0, 127, {{0xB0, 100, 0}, {0xB0, 101, 0}, {0xB0, 38, 127}, {0xB0, 6, 127}}},
        {125, 2, 64, {{0xB2, 98, 9}, {0xB2, 99, 1}, {0xB2, 38, 0}, {0xB2, 6, 64}}},
        {130, 5, 127, {{0xF0, 0x43, 0x10, 0x4C, 0x08, 5, 0x72, 0x7F, 0xF7}}},
        {131, 0, 0, {{0xF0, 0x43, 0x10, 0x4C, 0x08, 0, 0x73, 0, 0xF7}}},
        {133, 1, 127, {{0xF0, 0x43, 0x10, 0x4C, 0x08, 1, 0x76, 0x7F, 0xF7}}},
        {134, 1, 127, {{0xF0, 0x43, 0x10, 0x4C, 0x08, 1, 0x77, 0x7F, 0xF7}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            ExtendedParameterMessages(*ExtendedParameterOf(c.number), c.channel, ExtendedValueOfKnob(c.knob)),
            c.want)
            << c.number;
    // A record without a positive range sends nothing; values are scaled truncating.
    EXPECT_TRUE(ExtendedParameterMessages({"x", 1, 1, 10, 10}, 0, 16383).empty());
    EXPECT_TRUE(ExtendedParameterMessages({"x", 1, 1, 10, 5}, 0, 16383).empty());
    const auto scaled = ExtendedParameterMessages({"x", 1, 1, 0, 200}, 0, 8192);
    ASSERT_EQ(scaled.size(), 4u);
    // The third message is controller 38, the low seven bits. As 100 is below 128, the whole value
    // fits there.
    EXPECT_EQ(scaled[2][2], 100) << "200 * 8192 / 16383 = 100.006, truncated";
    EXPECT_EQ(ExtendedValueOfKnob(-5), 0);
}

TEST(GmMixerMessages, GlobalFieldsAsGsAndXgSysEx) {
    struct Case {
        int mode;
        uint32_t field;
        int value;
        Bytes want;
    };
    // In the GS messages the byte before F7 is a checksum that brings the bytes after 0x12 to a
    // multiple of 128. For reverb type 4 they add up to 0x40 + 0x01 + 0x30 + 0x00 + 0x04 = 117,
    // and 128 - 117 = 11, or 0x0B. The XG messages carry no checksum, and their types go out as a
    // pair of bytes that differs from the index: chorus type 4 becomes 65, 8.
    const Case cases[] = {
        {gm::kGs,
         gm::kReverbType,
         4,
         {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x00, 0x04, 0x0B, 0xF7}},
        {gm::kGs, gm::kReverbTime, 64, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x34, 0x40, 0x4B, 0xF7}},
        {gm::kGs, gm::kChorusType, 2, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x38, 0x02, 0x05, 0xF7}},
        {gm::kXg, gm::kReverbType, 2, {0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, 0x01, 0x01, 0xF7}},
        {gm::kXg, gm::kReverbTime, 18, {0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x02, 18, 0xF7}},
        {gm::kXg, gm::kChorusType, 4, {0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x20, 65, 8, 0xF7}},
        {gm::kXg, gm::kVariation, 42, {0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x40, 78, 0, 0xF7}},
        {gm::kXg, gm::kReverbType, 12, {}},
        {gm::kGm, gm::kReverbType, 3, {}},
        {gm::kGs, gm::kVariation, 3, {}},
    };
    // An empty vector means there is nothing to send, as for index 12 of the XG reverb, the reverb
    // type in GM mode, or a variation in GS mode.
    for (const Case& c : cases)
        EXPECT_EQ(GmMixerGlobalSysEx(c.mode, c.field, c.value), c.want)
            << c.mode << " " << c.field << " " << c.value;

    // The same record passes through three modes, so each step must overwrite what the one before
    // left: the reverb time goes from 64 in GS to 18 in XG.
    uint8_t r[gm::kRecordBytes] = {};
    EXPECT_EQ(GmMixerEnterMode(r, sizeof r, gm::kGs),
              (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}));
    EXPECT_EQ((Bytes{r[gm::kReverbType], r[gm::kReverbTime], r[gm::kChorusType]}), (Bytes{4, 64, 1}));
    EXPECT_EQ(GmMixerEnterMode(r, sizeof r, gm::kXg),
              (Bytes{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}));
    EXPECT_EQ((Bytes{r[gm::kReverbType], r[gm::kReverbTime], r[gm::kChorusType], r[gm::kXgByte161]}),
              (Bytes{1, 18, 1, 47}));
    // GM has no message of its own here, yet the mode byte is still updated.
    EXPECT_TRUE(GmMixerEnterMode(r, sizeof r, gm::kGm).empty());
    EXPECT_EQ(r[gm::kMode], gm::kGm);
}

TEST(GmMixerMessages, TypeNamesAndEqLabels) {
    EXPECT_STREQ(GmMixerTypeName(gm::kXg, gm::kReverbType, 2), " Hall 2  ");
    EXPECT_STREQ(GmMixerTypeName(gm::kGs, gm::kChorusType, 7), " Delay 2 ");
    EXPECT_STREQ(GmMixerTypeName(gm::kXg, gm::kVariation, 0), " no Variat.");
    EXPECT_STREQ(GmMixerTypeName(gm::kXg, gm::kVariation, 42), " Auto Wah  ");
    // An index without a name gives an empty string and not null, so the result can be shown
    // without a check.
    EXPECT_STREQ(GmMixerTypeName(gm::kGs, gm::kReverbType, 8), "");
    // The 43 entries are indexed 0 to 42, which makes the Auto Wah checked above the last one.
    EXPECT_EQ(GmMixerTypeCount(gm::kXg, gm::kVariation), 43);
    EXPECT_STREQ(GmMixerModeName(gm::kXg), " XG");
    // Values outside the labelled span take the label at its nearer end: 0 reads like 4, and 127
    // reads like 58.
    EXPECT_EQ(GmMixerEqFrequencyLabel(0), " 32 Hz");
    EXPECT_EQ(GmMixerEqFrequencyLabel(4), " 32 Hz");
    EXPECT_EQ(GmMixerEqFrequencyLabel(4 + 30), " 1.0 k");
    EXPECT_EQ(GmMixerEqFrequencyLabel(58), "16.0 k");
    EXPECT_EQ(GmMixerEqFrequencyLabel(127), "16.0 k");
}
