// Note names in the five systems and chord symbols as typed and stored.
#include "score/text/chord_symbols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "score/layout/spelling.h"
#include "score/settings/score_settings.h"

namespace {

using namespace mizar::score;

// Shared by the parse and spelling calls below, so their results differ only through the note name
// system and the input.
constexpr int kCMajor = 7;

class ChordSymbolsTest : public ::testing::Test {
protected:
    // The note name system is global and can change while a name is read, so it is reset before
    // each test.
    void SetUp() override {
        ResetScoreSettingsState();
        ResetSpelling();
    }
    ChordSymbol Parse(int system, const char* typed) {
        SetNoteNameSystem(system);
        return ParseChordSymbol(0, kCMajor, typed);
    }
    // The pitch class and spelling of a stored note byte.
    static std::pair<int, int> Note(uint8_t b) { return {b & 0x0F, (b >> 4) & 7}; }
};

TEST_F(ChordSymbolsTest, TypedSymbolsAsStored) {
    struct Case {
        int system;
        const char* typed;
        uint8_t root, bass;
        const char* text;
    };
    // A stored note byte has bit 7 set, the spelling in bits 4 to 6 and the pitch class in the low
    // four. G natural is 0x80 | 0x20 | 7 = 0xA7, and a bass of 0 means none. In the text, '|' ends
    // the upper row, whose spaces pad it past the lower one. "C/Gmaj7" keeps its slash as text
    // because more than a note name follows it.
    const Case cases[] = {
        {0, "G7/B", 0xA7, 0xAB, "7"},
        {0, "Ebmaj9", 0x93, 0, "    9|maj"},
        {0, "F#m7/C#", 0x80 | 0x30 | 6, 0x80 | 0x30 | 1, "  7|m"},
        {0, "Cm", 0xA0, 0, "|m"},
        {0, "Csus4", 0xA0, 0, "sus 4"},
        {0, "C/Gmaj7", 0xA0, 0, "     /7|Gmaj"},
        {1, "Bbmaj7", 0x80 | 0x10 | 10, 0, "    7|maj"},
        {1, "B", 0x80 | 0x10 | 10, 0, ""},
        {4, "As", 0x80 | 0x10 | 8, 0, ""},
        {4, "Fisis", 0x80 | 0x40 | 7, 0, ""},
    };
    for (const Case& c : cases) {
        const ChordSymbol s = Parse(c.system, c.typed);
        EXPECT_EQ(s.root, c.root) << c.typed;
        EXPECT_EQ(s.bass, c.bass) << c.typed;
        EXPECT_EQ(s.text, c.text) << c.typed;
    }
    EXPECT_TRUE(Parse(0, "C_G").bass_under);
    EXPECT_FALSE(Parse(0, "C/G").bass_under);
    // Zero can stand for failure because a real root has bit 7 set; even C is 0xA0.
    EXPECT_EQ(Parse(0, "X7").root, 0) << "no note name";
}

TEST_F(ChordSymbolsTest, NoteNamesInEachSystem) {
    struct Case {
        int system, pitch_class, spelling;
        const char* name;
    };
    // In system 1 plain B is already pitch class 10, so "Bb" there is 9, a double flat. System 2
    // writes "Bb" for 10.
    const Case cases[] = {
        {4, 10, acc::kFlat, "B"},       {4, 11, acc::kNatural, "H"}, {4, 3, acc::kFlat, "Es"},
        {4, 8, acc::kFlat, "As"},       {4, 6, acc::kSharp, "Fis"},  {4, 9, acc::kDoubleFlat, "Bes"},
        {1, 9, acc::kDoubleFlat, "Bb"}, {2, 10, acc::kFlat, "Bb"},   {2, 11, acc::kNatural, "H"},
        {0, 1, acc::kSharp, "C#"},      {3, 4, acc::kNatural, "Mi"}, {4, 1, acc::kFlat, "Des"},
    };
    for (const Case& c : cases) {
        SetNoteNameSystem(c.system);
        EXPECT_EQ(SpellNote(0, kCMajor, c.pitch_class, c.spelling, true), c.name)
            << c.system << " " << c.pitch_class;
    }
    // Typing H in the English system switches to German names.
    SetNoteNameSystem(0);
    // Reading the letter has a side effect on the global system, so this call must come before the
    // check for system 1.
    EXPECT_EQ(NoteLetterIndex("h"), 6);
    EXPECT_EQ(NoteNameSystem(), 1);
    SetNoteNameSystem(3);
    EXPECT_EQ(NoteLetterIndex("s"), 4);
    const char* end = nullptr;
    EXPECT_EQ(AccidentalOf("ob", &end), acc::kFlat) << "one vowel skipped";
}

TEST_F(ChordSymbolsTest, TheStoredFormStaysInItsBuffer) {
    SetNoteNameSystem(0);
    char small[8];
    std::strcpy(small, "Cmmmm7");
    // The buffer is both input and output. The padding of the upper row alone fills its seven
    // usable characters, so the 7 and the lower row are lost, yet the call still returns 1.
    ASSERT_EQ(ParseChordSymbolInto(0, small, sizeof small, 0, kCMajor), 1);
    EXPECT_EQ(std::string(small), std::string(8 - 1, ' ')) << "cut to the buffer, terminated";
    EXPECT_EQ(FindBassSeparator("C/Gmaj7"), std::string::npos);
    EXPECT_EQ(FindBassSeparator("G7/Bb"), 2u);
    // The whole remainder after the slash must be a note name; the q rules this one out.
    EXPECT_EQ(FindBassSeparator("G7/Bq"), std::string::npos);
}

} // namespace
