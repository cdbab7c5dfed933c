// Pitch spelling: keys and their pitch classes, the minor and no-doubles flags, enharmonic
// options, key transposition, clefs, tablature strings and frets, the layout tables.
#include <gtest/gtest.h>

#include "score/layout/spelling.h"
#include "score/settings/score_settings.h"

namespace {

using namespace mizar::score;

struct Note {
    int step; // 0 C .. 6 B
    int accidental;
};

Note NoteOf(int spelled) {
    const int d = SpelledDiatonic(spelled);
    return {((d % 7) + 7) % 7, SpelledAccidental(spelled)};
}

class SpellingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSpelling();
        ResetScoreSettingsState();
        InitTablaturePresets(WorkingScoreSettings());
    }
};

TEST_F(SpellingTest, KeysSpellTheirPitchClasses) {
    constexpr int C = 0, D = 1, E = 2, F = 3, G = 4, A = 5, B = 6;
    struct Case {
        int key, pitch, step, accidental;
    };
    const Case cases[] = {
        {8, 66, F, acc::kSharp},        {8, 65, F, acc::kNatural},        {4, 68, A, acc::kFlat},
        {8 | 0x10, 63, D, acc::kSharp}, {7, 61, C, acc::kSharp},          {6, 70, B, acc::kFlat},
        {6, 71, B, acc::kNatural},      {7 | 0x10, 68, G, acc::kSharp},   {7, 68, A, acc::kFlat},
        {14, 60, B, acc::kSharp},       {0, 59, C, acc::kFlat},           {0, 60, C, acc::kNatural},
        {0, 57, B, acc::kDoubleFlat},   {0 | 0x20, 57, A, acc::kNatural}, {7, 64, E, acc::kNatural},
    };
    for (const Case& c : cases) {
        const Note n = NoteOf(SpellPitch(c.key, 0, c.pitch, 0));
        EXPECT_EQ(n.step, c.step) << "key " << c.key << " pitch " << c.pitch;
        EXPECT_EQ(n.accidental, c.accidental) << "key " << c.key << " pitch " << c.pitch;
    }
    // The octave: middle C is step 35.
    EXPECT_EQ(SpelledDiatonic(SpellPitch(7, 0, 60, 0)), 35);
    EXPECT_EQ(SpelledDiatonic(SpellPitch(0, 0, 59, 0)), 35) << "C flat belongs to the C above B";
    // A key byte beyond seven sharps is read as seven sharps.
    EXPECT_EQ(SpellPitch(15, 0, 60, 0), SpellPitch(14, 0, 60, 0));
}

TEST_F(SpellingTest, EnharmonicOptionsMoveToNeighbouringSteps) {
    // F sharp in G major: option 2 one step up (G flat), option 4 one step down (E double sharp).
    EXPECT_EQ(SpellPitch(8, 0, 66, 2), 39 * 256 + acc::kFlat);
    EXPECT_EQ(SpellPitch(8, 0, 66, 4), 37 * 256 + acc::kDoubleSharp);
    // Two steps away would need a triple accidental: the last valid one stays.
    EXPECT_EQ(SpellPitch(8, 0, 66, 1), 39 * 256 + acc::kFlat);
    EXPECT_EQ(SpellPitch(8, 0, 66, 3), SpellPitch(8, 0, 66, 0));
    // The key's own spelling against a given one.
    EXPECT_EQ(DiatonicAccidental(8, 0, 38, acc::kSharp), 6 * 256 + 0);
    EXPECT_EQ(DiatonicAccidental(8, 0, 39, acc::kFlat), 6 * 256 + 2);
}

TEST_F(SpellingTest, KeyTranspositionAndItsOptions) {
    ScoreSettings& s = WorkingScoreSettings();
    s[ss::kSignatureFlags] = 0;
    EXPECT_EQ(TransposeKey(7, 7), 8);
    EXPECT_EQ(TransposeKey(7, 2), 9);
    EXPECT_EQ(TransposeKey(7 | 0x10, 2), 9 | 0x10) << "the upper bits stay";
    EXPECT_EQ(TransposeKey(13, 1), 8) << "F sharp major up a semitone: G major";
    EXPECT_EQ(TransposeKey(12, 2), 14) << "B major up a whole tone: seven sharps";
    EXPECT_EQ(TransposeKey(0, 12), 0);
    s[ss::kSignatureFlags] = 0x08;
    EXPECT_EQ(TransposeKey(12, 2), 2) << "minimized: five flats";
    EXPECT_EQ(TransposeKey(0, 12), 12) << "seven flats become five sharps";
    s[ss::kSignatureFlags] = 0x01;
    EXPECT_EQ(TransposeKey(7, 5), 7) << "automatic key transposition off";
}

TEST_F(SpellingTest, ClefsAndTheirReference) {
    SetCurrentClef(2, 0);
    EXPECT_EQ(Spelling().clef.reference_step, 45);
    EXPECT_EQ(Spelling().clef.reference_pitch, 77);
    SetCurrentClef(2, 3);
    EXPECT_EQ(Spelling().clef.reference_step, 45 - 7);
    EXPECT_EQ(Spelling().clef.reference_pitch, 77 - 12);
    SetCurrentClef(99, 9);
    EXPECT_EQ(Spelling().clef.clef, 28) << "capped at the tablature clef";
    EXPECT_EQ(Spelling().clef.tablature_preset, int(tab::kCount) - 1);
    EXPECT_EQ(Spelling().clef.shift, 0);
}

TEST_F(SpellingTest, TablatureStringsAndFrets) {
    auto string_of = [](int32_t r) { return r >> 9; };
    auto fret_of = [](int32_t r) { return r & 0x1FF; };
    SetCurrentClef(kTablatureClef + 0, 0); // "Guitar": 52 57 62 67 71 76
    mizar::score::ScoreSettings& s = WorkingScoreSettings();
    uint8_t* guitar = s.data() + ss::kTablaturePresets;
    guitar[tab::kTuning] = 40, guitar[tab::kTuning + 1] = 45, guitar[tab::kTuning + 2] = 50;
    guitar[tab::kTuning + 3] = 55, guitar[tab::kTuning + 4] = 59, guitar[tab::kTuning + 5] = 64;
    EXPECT_EQ(string_of(TablatureFret(52, 0)), -3);
    EXPECT_EQ(fret_of(TablatureFret(52, 0)), 2);
    EXPECT_EQ(TablatureFret(39, 0), kNotPlayable);
    SetCurrentClef(kTablatureClef + 7, 0); // "Bass 4": 40 45 50 55
    struct Case {
        int pitch, channel, string, fret;
    };
    for (Case c : {Case{47, 0, -2, 2}, Case{47, 3, -3, 7}, Case{55, 0, 0, 0}, Case{80, 0, 0, 25}}) {
        const int32_t r = TablatureFret(c.pitch, c.channel);
        EXPECT_EQ(string_of(r), c.string) << c.pitch << "/" << c.channel;
        EXPECT_EQ(fret_of(r), c.fret) << c.pitch << "/" << c.channel;
    }
    // A string chosen by the channel: mode 1 takes the channel's string, lower ones when too high.
    uint8_t* bass = s.data() + ss::kTablaturePresets + 7 * tab::kSize;
    bass[tab::kAssign] = 1;
    EXPECT_EQ(string_of(TablatureFret(52, 3)), -1) << "the highest string is too high for 52";
    EXPECT_EQ(TablatureFret(39, 3), kNotPlayable);
    // Preset numbers beyond the table use the last preset, never bytes behind it.
    SetCurrentClef(kTablatureClef + 15, 0);
    EXPECT_EQ(TablatureFret(60, 0), 0) << "Bass 6/B: 60 is the open top string";
    EXPECT_EQ(TablatureFret(34, 0), kNotPlayable);
}

TEST_F(SpellingTest, DivisorsAndLayoutTables) {
    EXPECT_EQ(GreatestCommonDivisor(96, 128), 32);
    EXPECT_EQ(GreatestCommonDivisor(0, 128), 0);
    EXPECT_EQ(GreatestCommonDivisor(7, 0), 0);
    BuildScoreLayoutTables();
    const LayoutTables& t = Spelling().tables;
    EXPECT_EQ(t.div7[127], 18);
    EXPECT_EQ(t.mod12[127], 7);
    EXPECT_EQ(t.alignment[0], 128);
    EXPECT_EQ(t.alignment[96], 32);
    EXPECT_EQ(t.alignment[128], 128);
    // Letters and pitch classes in a key.
    EXPECT_EQ(PitchFromLetter(7, 7, 3, acc::kSharp), 6 * 256 + acc::kSharp);
    EXPECT_EQ(SpellingForPitch(7, 8, 6, -1), 3 * 256 + acc::kSharp);
    EXPECT_EQ(SpellingForPitch(7, 8, 6, acc::kFlat), 4 * 256 + acc::kFlat);
    EXPECT_EQ(SpellPitchInKey(7, 6, 6, 70, -1), SpellPitch(6, 0, 70, 0));
}

} // namespace
