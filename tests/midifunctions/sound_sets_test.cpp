// Sound-set name tables: bank labels, the table each selects, variation marks and sub-bank letters.
#include "midifunctions/sound_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "environment/env_objects.h"
#include "midifunctions/song_text_services.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mf = mizar::midifunctions;
namespace env = mizar::environment;
namespace song = mizar::song;

namespace {

// The std::string makes the checks compare characters, blanks included, and not addresses.
std::string Slot(const mf::SoundNameTable& t, int p) {
    return mf::TableName(t, p);
}

class SoundSetTest : public ::testing::Test {
protected:
    // SoundSetBankName leaves a selected table and a program offset behind, which later calls
    // read, so the sound sets are reset before each test as well as the song model.
    void SetUp() override {
        song::ResetSongModel();
        env::InstallEnvironmentSongServices();
        mf::ResetSoundSets();
        s = song::CreateNewSong(512 * 1024);
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override { song::ResetSongModel(); }
    // Makes an environment object and returns its number, which is its slot's distance from the
    // start of the environment table. `channel` counts from 0: 9 is MIDI channel 10.
    int32_t Make(int type, int channel) {
        song::Addr slot = env::EnvCreateObject(type, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
        s->ptr(env::EnvObjectOfSong(s, n))[env::envobj::kChannel] = uint8_t(channel);
        return n;
    }
    song::SongArena* s = nullptr;
};

} // namespace

// An unnamed slot holds its index counted from 0, right-aligned in fourteen characters, as slot 2
// of the drum kits shows. The User table writes its numbers from 1, so slot 127 reads 128.
TEST(SoundTables, HoldFourteenCharacterNamesOrTheirNumbers) {
    EXPECT_EQ(Slot(mf::GMNames(), 0), " Grand Piano  ");
    EXPECT_EQ(Slot(mf::GMNames(), 4), " E. Piano1    ");
    EXPECT_EQ(Slot(mf::GMNames(), 24), " Nylonstr. Gt.");
    EXPECT_EQ(Slot(mf::GMNames(), 127), " Gun Shot     ");
    EXPECT_EQ(Slot(mf::GSDrumKitNames(), 1), " Std.Drum2   1");
    EXPECT_EQ(Slot(mf::GSDrumKitNames(), 2), "             2");
    EXPECT_EQ(Slot(mf::GSDrumKitNames(), 127), " CM-64/32L    ");
    // The device tables: named slots, the rest their number; the CS2x names have no leading blank.
    EXPECT_EQ(Slot(mf::SoundSetTable(mf::SoundTable::JV1080Sfx), 2), "             2");
    EXPECT_EQ(Slot(mf::SoundSetTable(mf::SoundTable::JV1080Sfx), 3)[0], ' ');
    EXPECT_NE(Slot(mf::SoundSetTable(mf::SoundTable::JV2080Sfx), 5), "             5");
    EXPECT_EQ(Slot(mf::SoundSetTable(mf::SoundTable::JV2080Kits), 22), "            22");
    EXPECT_EQ(Slot(mf::SoundSetTable(mf::SoundTable::User), 127), " User 128     ");
    EXPECT_NE(Slot(mf::SoundSetTable(mf::SoundTable::CS2xBank2), 0)[0], ' ');
    // The event list's names are this table's.
    EXPECT_EQ(mf::GmProgramName(4), " E. Piano1    ");
}

// A pair of set and bank maps to a kind and a number. Both come back as -1 where the map has no
// entry, as for bank 62 of set 12 or any bank tried in set 0.
TEST(SoundTables, MapsFollowTheDeviceBanks) {
    struct Case {
        int set, bank, kind, number;
    };
    for (Case c : {Case{12, 0, 0, 0}, Case{12, 43, 0, 101}, Case{12, 44, 64, 0}, Case{12, 45, 126, 0},
                   Case{12, 46, 127, 0}, Case{12, 47, 63, 0}, Case{12, 59, 63, 12}, Case{12, 61, 63, 65},
                   Case{12, 62, -1, -1}, Case{14, 13, 0, 25}, Case{14, 45, 0, 101}, Case{14, 48, 127, 0},
                   Case{14, 71, 63, 66}, Case{14, 73, 63, 67}, Case{0, 3, -1, -1}}) {
        EXPECT_EQ(mf::SoundSetBankKind(c.set, c.bank), c.kind) << c.set << "/" << c.bank;
        EXPECT_EQ(mf::SoundSetBankNumber(c.set, c.bank), c.number) << c.set << "/" << c.bank;
    }
    EXPECT_EQ(mf::SubBankCount(0, 0), 1);
    // The first argument is the expansion number from the bank label, not a row: 20 is the P20 of
    // set 14 and 2 is the P02 of set 12. A count of 0 means that the program has no patch in any
    // sub-bank.
    EXPECT_EQ(mf::SubBankCount(20, 125), 4);
    EXPECT_EQ(mf::SubBankCount(20, 126), 0); // row 5 stores no count there
    EXPECT_EQ(mf::SubBankCount(12, 0), 0);
}

TEST_F(SoundSetTest, LabelsAndTablesOfTheSets) {
    // The two instruments differ only in their channel, so a different table for the same set and
    // bank comes from channel 10 alone. Bank 0 shows both outcomes: the kits in set 0, the GM
    // names in set 12. Bank 2 of set 15 keeps its own table even for the drum instrument.
    const int32_t drums = Make(env::kEnvTypeInstrument, 9);
    const int32_t piano = Make(env::kEnvTypeInstrument, 0);
    struct Case {
        int set, bank;
        int32_t object;
        const char* label;
        // What ProgramNumberOffset must report after the call: 1 for sets 12 and 14, 0 for the
        // other sets tried here.
        int offset;
        const mf::SoundNameTable* table; // null: a marked scratch table
    };
    const mf::SoundNameTable* gm = &mf::GMNames();
    const mf::SoundNameTable* kits = &mf::GSDrumKitNames();
    for (Case c : {
             Case{12, 45, piano, "Kit  ", 1, kits},
             Case{12, 45, drums, "Kit  ", 1, kits},
             Case{12, 46, 0, "Drm ", 1, kits},
             Case{12, 0, drums, "  0 ", 1, gm}, // the JV sets ignore channel 10
             Case{12, 44, 0, "Sfx ", 1, &mf::SoundSetTable(mf::SoundTable::JV1080Sfx)},
             Case{12, 59, 0, "P12 ", 1, &mf::SoundSetTable(mf::SoundTable::JV1080Kits)},
             Case{12, 60, 0, "PRS ", 1, &mf::SoundSetTable(mf::SoundTable::Expansion1)},
             Case{12, 61, 0, "USR ", 1, &mf::SoundSetTable(mf::SoundTable::Expansion2)},
             Case{12, 62, 0, "(A) ", 1, gm},
             Case{12, 64, 0, "(C) ", 1, gm},
             Case{14, 70, 0, "PP1 ", 1, &mf::SoundSetTable(mf::SoundTable::JV2080PR1)},
             Case{14, 71, 0, "PP2 ", 1, &mf::SoundSetTable(mf::SoundTable::JV2080PR2)},
             Case{14, 72, 0, "UP1 ", 1, &mf::SoundSetTable(mf::SoundTable::User)},
             Case{14, 73, 0, "UP2 ", 1, &mf::SoundSetTable(mf::SoundTable::User)},
             Case{14, 74, 0, "(A) ", 1, gm},
             Case{15, 7, 0, "  7 ", 0, gm},
             Case{15, 2, 0, "  2 ", 0, &mf::SoundSetTable(mf::SoundTable::CS2xBank2)},
             Case{15, 2, drums, "  2 ", 0, &mf::SoundSetTable(mf::SoundTable::CS2xBank2)},
             Case{0, 5, piano, "  5 ", 0, gm},
             Case{0, -1, piano, "  % ", 0, gm},
             Case{12, -1, 0, "  % ", 0, gm},
             // Channel 10 of an Instrument shows drum kits for every bank outside the JV sets.
             Case{0, 0, drums, "  0 ", 0, kits},
             Case{0, 17, drums, " 17 ", 0, kits},
             Case{0, -1, drums, "  % ", 0, kits},
             Case{3, 127, drums, "127 ", 0, kits},
         }) {
        // This call has to come first: it selects the table and the offset that the next two
        // checks read. Bank -1 gives the label with the percent sign.
        EXPECT_STREQ(mf::SoundSetBankName(c.set, c.bank, 0, c.object), c.label) << c.set << "/" << c.bank;
        EXPECT_EQ(mf::ProgramNumberOffset(), c.offset) << c.set << "/" << c.bank;
        if (c.table) {
            // Comparing the data pointers checks that the table itself was selected. A copy with
            // the same names would fail.
            EXPECT_EQ(mf::CurrentSoundTable(), c.table->data()) << c.set << "/" << c.bank;
        }
    }
}

TEST_F(SoundSetTest, ExpansionBanksLetterTheSubBanksThatHoldAPatch) {
    EXPECT_STREQ(mf::SoundSetBankName(12, 47, 0, 0), "P00 ");
    const auto& e1 = mf::SoundSetTable(mf::SoundTable::Expansion1);
    for (int p = 0; p < 128; ++p) {
        const std::string name = mf::CurrentSoundName(p);
        // The letter replaces the last of the fourteen characters, so only the first 13 can match
        // the fixed table.
        ASSERT_EQ(name.substr(0, 13), Slot(e1, p).substr(0, 13)) << p;
        EXPECT_EQ(name[13], 'A') << p; // every program of row 1 counts 1 or more
    }
    // Expansion 2 is sub-bank C of row 1: programs that count fewer than 3 read dashes.
    EXPECT_STREQ(mf::SoundSetBankName(12, 49, 0, 0), "P02 ");
    for (int p = 0; p < 128; ++p) {
        // Sub-bank C is the third, so a program needs a count of at least 3; with 2 it has A and B
        // only.
        const bool has = mf::SubBankCount(2, p) > 2;
        EXPECT_EQ(mf::CurrentSoundName(p), has ? Slot(e1, p).substr(0, 13) + "C" : " ------------ ") << p;
    }
    // JV-2080 expansion 20 is sub-bank D of row 5 on table PR2; 126 and 127 store no count.
    EXPECT_STREQ(mf::SoundSetBankName(14, 69, 0, 0), "P20 ");
    // Program 125 counts 4 sub-banks in expansion 20, just enough for D, while 126 counts 0 and
    // reads dashes.
    EXPECT_EQ(mf::CurrentSoundName(125).back(), 'D');
    EXPECT_EQ(mf::CurrentSoundName(126), " ------------ ");
    // The fixed table itself is never marked.
    EXPECT_EQ(Slot(e1, 0).back(), ' ');
}

TEST_F(SoundSetTest, VariationBanksMarkTheirProgramsWithTheNumber) {
    EXPECT_STREQ(mf::SoundSetBankName(12, 1, 0, 0), "  1 ");
    // The programs that have a variation 1. Its mark overwrites the last two characters: " Grand
    // Piano  " becomes " Grand Piano/1".
    const std::vector<int> marked = {0, 1, 2, 3, 4, 5, 6, 7, 11, 12};
    for (int p = 0; p < 128; ++p) {
        const bool mark = std::find(marked.begin(), marked.end(), p) != marked.end();
        const std::string gm = Slot(mf::GMNames(), p);
        EXPECT_EQ(mf::CurrentSoundName(p), mark ? gm.substr(0, 12) + "/1" : gm) << p;
    }
    // Two and three digits take the last 3 and 4 characters.
    EXPECT_STREQ(mf::SoundSetBankName(12, 24, 0, 0), " 40 ");
    // The label and the mark carry the mapped number and not the bank index: bank 24 shows 40.
    EXPECT_EQ(mf::CurrentSoundName(0), " Grand Pian/40");
    EXPECT_STREQ(mf::SoundSetBankName(14, 45, 0, 0), "101 ");
    EXPECT_EQ(mf::CurrentSoundName(112), " Tinkle Be/101");
    // Program 0 was marked /40 a moment ago. Reading plain now shows that it has no variation 101
    // and that the scratch table was refilled for the new bank.
    EXPECT_EQ(mf::CurrentSoundName(0), " Grand Piano  ");
    // Bank 39 of the JV-2080 marks program 55 only; the same bank of the JV-1080 marks none.
    EXPECT_STREQ(mf::SoundSetBankName(14, 39, 0, 0), " 73 ");
    EXPECT_EQ(mf::CurrentSoundName(55), " OrchestraH/73");
    // The loop below covers every program, so the /73 left at program 55 by the previous bank must
    // be gone too.
    EXPECT_STREQ(mf::SoundSetBankName(12, 23, 0, 0), " 39 ");
    for (int p = 0; p < 128; ++p)
        EXPECT_EQ(mf::CurrentSoundName(p), Slot(mf::GMNames(), p)) << p;
}
