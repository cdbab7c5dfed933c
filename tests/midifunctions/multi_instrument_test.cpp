// Subchannel objects of a Multi Instr.: the General MIDI set-up, the current subchannel, the
// program word it shares with the Multi Instr., and duplicates removed with their tracks kept.
#include "midifunctions/multi_instrument.h"

#include <gtest/gtest.h>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "environment/env_subchannels.h"
#include "midifunctions/program_names.h"
#include "midifunctions/sequencer_helpers.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mf = mizar::midifunctions;
namespace env = mizar::environment;
namespace eo = mizar::environment::envobj;
namespace song = mizar::song;
using mizar::platform::le16;
using mizar::platform::put_le16;

namespace {

// Checks how a Multi Instr. works with its subchannel objects, which are separate environment
// objects tied to it by channel. The fixture resets the song model, installs the services, makes a
// song and puts one Multi Instr. in it. The tests create subchannels, move the current selection,
// pass program words both ways, remove duplicates and read the names shown on folder tracks. Two
// bit masks in the Multi Instr. record, channels used and selection, tie the objects together,
// with one bit for each channel.
class MultiInstrumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        song::ResetSongModel();
        env::InstallEnvironmentSongServices();
        mf::InstallProgramNames();
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
        const song::Addr slot = env::EnvCreateObject(env::kEnvTypeMultiInstrument, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        // Objects are named by their slot's offset from the table start, so the number stays good
        // when the record itself moves.
        multi = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    }
    void TearDown() override {
        // This hook lives in the shared environment services, not in the song, and would otherwise
        // last into later tests.
        env::EnvObjects().init_multi_instrument = nullptr;
        song::ResetSongModel();
        mizar::app::AlertTestEnd();
    }
    // Finds the record through its slot on each call. A pointer from here should not be kept
    // across calls that create, grow or delete objects.
    uint8_t* Obj(int32_t n) { return s->ptr(env::EnvObjectOfSong(s, n)); }
    song::SongArena* s = nullptr;
    int32_t multi = -1;
};

TEST_F(MultiInstrumentTest, TheGeneralMidiSetUpMakesSixteenHiddenChannelsWithTheirSounds) {
    const int32_t first = mf::CreateSubchannelObjects(multi, 0xFFFF, 1);
    ASSERT_GE(first, 0);
    EXPECT_EQ(le16(Obj(multi) + env::kMultiChannelsUsed), 0xFFFF);
    struct Case {
        int k, icon, program, colour;
    } cases[] = {{0, 3, 0, 1},     {1, 78, 33, 3}, {4, 108, 48, 9},
                 {5, 262, 50, 13}, {9, 13, 0, 21}, {15, 263, 97, 33}};
    for (const Case& c : cases) {
        // The channel number shares one argument with the scan flags, which are put in with OR.
        const int32_t n = env::MultiInstrChannelTracks(multi, c.k | env::kScanOnlyFirst | env::kScanEvery);
        ASSERT_GE(n, 0) << c.k;
        const uint8_t* p = Obj(n);
        EXPECT_TRUE(env::IsSubchannelObject(p, multi));
        EXPECT_EQ(p[eo::kChannel], c.k);
        EXPECT_EQ(le16(p + eo::kIcon), c.icon) << c.k;
        EXPECT_EQ(le16(p + mf::names::kProgramWord), c.program) << c.k;
        // Bit 7 of the colour byte is masked off, so the table holds the low seven bits alone.
        EXPECT_EQ(p[eo::kColor] & 0x7F, c.colour) << c.k;
    }
}

TEST_F(MultiInstrumentTest, SelectingASubchannelMakesItsObjectOnceAndSharesTheProgram) {
    EXPECT_EQ(mf::CurrentSubchannelObject(multi), -1);
    const int32_t third = mf::SelectSubchannel(multi, 3);
    ASSERT_GE(third, 0);
    EXPECT_EQ(Obj(third)[eo::kChannel], 3);
    // The selection is a bit mask and not a number: subchannel 3 is stored as 8.
    EXPECT_EQ(le16(Obj(multi) + env::kMultiSelection), 1u << 3);
    EXPECT_EQ(mf::SelectSubchannel(multi, 3), third) << "made once";
    EXPECT_EQ(mf::CurrentSubchannelObject(multi), third);
    EXPECT_GE(mf::SelectSubchannel(multi, 99), 0);
    EXPECT_EQ(le16(Obj(multi) + env::kMultiSelection), 1u << 15) << "limited to 16";
    mf::SelectSubchannel(multi, 3);

    // The program and bank go to the subchannel; its own bits 7 and 15 stay.
    put_le16(Obj(third) + mf::names::kProgramWord, 0x8080);
    put_le16(Obj(multi) + mf::names::kProgramWord, 0x0205);
    EXPECT_EQ(mf::HandProgramBitsToSubchannel(multi), third);
    // Each half hands over seven bits: 0x8080 keeps its two flags and takes 0x0205, which gives
    // 0x8285.
    EXPECT_EQ(le16(Obj(third) + mf::names::kProgramWord), 0x8285);
    // 0x8285 and 0x0205 count as equal, because bits 7 and 15 are left out of the comparison.
    EXPECT_FALSE(mf::SyncProgramFromSubchannel(multi)) << "already equal";
    put_le16(Obj(third) + mf::names::kProgramWord, 0x0007);
    EXPECT_TRUE(mf::SyncProgramFromSubchannel(multi));
    EXPECT_EQ(le16(Obj(multi) + mf::names::kProgramWord) & 0x7F7F, 0x0007);
    put_le16(Obj(multi) + env::kMultiSelection, 0);
    // With an empty mask the word has no subchannel to go to, and the function answers with the
    // Multi Instr. itself.
    EXPECT_EQ(mf::HandProgramBitsToSubchannel(multi), multi) << "no current subchannel";
}

TEST_F(MultiInstrumentTest, ASecondObjectOfAChannelGoesAndItsTracksTakeTheFirst) {
    const int32_t first = mf::CreateSubchannelObject(multi, 4);
    const int32_t second = mf::CreateSubchannelObject(multi, 4);
    const int32_t other = mf::CreateSubchannelObject(multi, 5);
    ASSERT_GE(first, 0);
    // The duplicate has to come after the one that is kept, since the test expects the lower
    // number to survive.
    ASSERT_GT(second, first);
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    song::Addr r = song::FolderTrackRecordOf(root, 1);
    ASSERT_NE(r, 0u);
    // Points a track at the duplicate. If the removal did not redirect it to the first object, the
    // track would be left naming a deleted one.
    put_le16(s->ptr(r + song::trk::kObject), uint16_t(second));
    EXPECT_TRUE(mf::RemoveDuplicateSubchannels(multi));
    EXPECT_EQ(env::EnvObjectOfSong(s, second), 0u) << "deleted";
    // The track record is looked up again, as deleting an object can move what lies behind it.
    EXPECT_EQ(le16(s->ptr(song::FolderTrackRecordOf(root, 1) + song::trk::kObject)), first);
    EXPECT_NE(env::EnvObjectOfSong(s, other), 0u);
    EXPECT_EQ(le16(Obj(multi) + env::kMultiChannelsUsed), (1u << 4) | (1u << 5));
    // A second run finds one object for each channel and reports no change.
    EXPECT_FALSE(mf::RemoveDuplicateSubchannels(multi));
    // Another type's object is no Multi Instr.
    EXPECT_EQ(mf::SelectSubchannel(first, 1), -1);
}

} // namespace

// A track shows its own name first; a subchannel object (named "@ ...") shows its program's name
// on the Multi Instr.; another object its own name.
TEST_F(MultiInstrumentTest, AFolderTrackShowsItsNameTheSubchannelsProgramOrTheObjectsName) {
    ASSERT_GE(mf::CreateSubchannelObjects(multi, 0xFFFF, 1), 0);
    const int32_t bass = env::MultiInstrChannelTracks(multi, 1 | env::kScanOnlyFirst | env::kScanEvery);
    ASSERT_GE(bass, 0);
    const int32_t root = mf::RootFolderOffset();
    ASSERT_GT(root, 0);
    const int t = song::AddFolderTrack(root, 1, bass);
    ASSERT_GT(t, 0);
    // Channel 1 got program 33 from the General MIDI set-up, and the track shows that program's
    // name without the leading blank of the name table.
    EXPECT_EQ(mf::FolderTrackDisplayName(t, root), "Fingered Bs.");

    const int u = song::AddFolderTrack(root, t + 1, multi);
    char field[32];
    // The form that writes into a field puts one blank in front; the rest is the same text that
    // the other form returns.
    mf::FolderTrackDisplayName(u, root, field);
    EXPECT_EQ(field[0], ' ');
    EXPECT_EQ(std::string(field + 1), mf::FolderTrackDisplayName(u, root));
    EXPECT_FALSE(std::string(field + 1).starts_with('@'));

    EXPECT_EQ(mf::FolderTrackDisplayName(99, root), "") << "no such track";
    EXPECT_EQ(mf::FolderTrackDisplayName(t, -1), "");
}
