// The score settings record: the defaults a new song gets, the upgrade of older versions step by
// step, short and damaged records, the text fields, the round trip through a song file, and the
// score's preference check.
#include <cstring>
#include <string>

#include "score/settings/score_settings.h"
#include "song/file/song_file.h"
#include "song_fixture.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar::score;
using namespace mizar::song;

// Checks the settings record as it moves between two places: the bytes stored in the current song
// and the working copy that the load, upgrade and store functions act on. Most tests plant a
// record of a chosen size or version in the song, call LoadScoreSettings, then compare the working
// copy and the stored bytes with what is expected. The upgrade and text tests skip the song and
// edit the working copy directly. Since that working copy outlives a single call, the fixture
// resets it before each test. The last test needs no song and runs the preference check on a plain
// byte block.
class ScoreSettingsTest : public songtest::SongTest {
protected:
    void SetUp() override {
        songtest::SongTest::SetUp();
        ResetScoreSettingsState();
    }
    // Copies the stored record out of the current song at its actual size, so the result stays
    // usable after a later load or store replaces the object. It follows CurrentSong(), not the
    // fixture's song, which the reopen test relies on.
    std::vector<uint8_t> Record() {
        SongArena* s = CurrentSong();
        Addr r = SongTableLookupInSong(s, kTableScoreObjects, kScoreSettingsObject);
        int32_t size = ObjectSizeInSong(s, kTableScoreObjects, kScoreSettingsObject);
        return std::vector<uint8_t>(s->ptr(r), s->ptr(r) + size);
    }
    // Reads a settings byte as signed, so a stored 0xFE comes back as -2.
    static int I8(const ScoreSettings& s, size_t o) { return int8_t(s[o]); }
    static std::string Text(const ScoreSettings& s, size_t o, size_t n) {
        return std::string(SettingsText(s, o, n));
    }
};

TEST_F(ScoreSettingsTest, NewSongGetsEveryDefault) {
    ASSERT_GE(ObjectSlotState(song, kTableScoreObjects, kScoreSettingsObject), 2) << "no record yet";
    ASSERT_EQ(LoadScoreSettings(), 1);
    const ScoreSettings& w = WorkingScoreSettings();
    EXPECT_EQ(w[ss::kVersion], 16);
    // The word flag picks the read: true compares a 16-bit value at the offset, false a single
    // byte. Values such as 403 do not fit in a byte, so a wrong flag makes the comparison fail.
    struct Field {
        size_t offset;
        int value;
        bool word;
    };
    const Field fields[] = {
        {ss::kNameFlags, 6, false},
        {ss::kBarVertPosition, 32, false},
        {ss::kBarStep, 1, false},
        {ss::kProportionalSpacing, 16, false},
        {ss::kConstantSpacing, 16, false},
        {ss::kLeftMargin, 201, true},
        {ss::kRightMargin, 201, true},
        {ss::kTopMargin, 201, true},
        {ss::kBottomMargin, 201, true},
        {ss::kHeaderSpace, 403, true},
        {ss::kPageVertDistance, 403, true},
        {ss::kPageHorDistance, 403, true},
        {ss::kMinSlant, 2, false},
        {ss::kMaxSlant, 4, false},
        {ss::kSlantFactor, 4, false},
        {ss::kNameVertPosition, 32, false},
        {ss::kPedalPosition, 144, true},
        {ss::kTimeSigsAt, 2, false},
        {ss::kSlashSpacing, 16, false},
        {ss::kEndlines, 12, false},
        {ss::kSlurThickness, 2, false},
        {ss::kChordAlignment, 3, true},
        {ss::kBarStartSpacing, 12, false},
        {ss::kBarEndSpacing, 16, false},
        {ss::kDotNoteDistance, 5, false},
        {ss::kDotDotDistance, 3, false},
        {ss::kStemLength, 7, false},
        {ss::kVertTiePosition, 6, false},
        {ss::kHorTiePosition, 5, false},
        {1704, 2, false},
        {1717, 2, false},
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.word ? SettingsU16(w, f.offset) : w[f.offset], f.value) << "offset " << f.offset;
    EXPECT_EQ(I8(w, ss::kSmallerClefs), -2);
    // Every page format slot holds the working format.
    for (size_t k = 0; k < ss::kFormatSlotCount; ++k) {
        // Within a slot, the words at offsets 2 and 12 must repeat the 201 and 403 expected of the
        // margins and distances above.
        const uint8_t* slot = w.data() + ss::kFormatSlots + k * ss::kFormatSlotSize;
        EXPECT_EQ(mizar::platform::le16(slot + 2), 201) << k;
        EXPECT_EQ(mizar::platform::le16(slot + 12), 403) << k;
    }
    auto preset = [&](int i) { return ss::kTablaturePresets + size_t(i) * tab::kSize; };
    EXPECT_EQ(Text(w, preset(0), tab::kNameSize), "Guitar");
    // The tuning holds one note number per string, lowest first. The steps 5, 5, 5, 4, 5 are those
    // of a normally tuned guitar.
    EXPECT_EQ(std::vector<int>(w.begin() + long(preset(0) + tab::kTuning),
                               w.begin() + long(preset(0) + tab::kTuning + 6)),
              (std::vector<int>{52, 57, 62, 67, 71, 76}));
    EXPECT_EQ(w[preset(0) + tab::kStrings], 6);
    EXPECT_EQ(Text(w, preset(9), tab::kNameSize), "Bass 5/B");
    EXPECT_EQ(std::vector<int>(w.begin() + long(preset(9) + tab::kTuning),
                               w.begin() + long(preset(9) + tab::kTuning + 5)),
              (std::vector<int>{35, 40, 45, 50, 55}));
    EXPECT_EQ(w[preset(9) + tab::kStrings], 5);
    // 40 is the second string of the five-string tuning above, so preset 7 begins where preset 9
    // has its second string.
    EXPECT_EQ(w[preset(7) + tab::kTuning], 40) << "four-string basses start a string higher";
    const char* octaves[] = {"Loco", "8va", "15va", "8va bassa", "15va bassa"};
    for (size_t k = 0; k < 5; ++k)
        EXPECT_EQ(Text(w, ss::kOctaveTexts + 16 * k, 16), octaves[k]);
    EXPECT_EQ(Text(w, ss::kColorNames, 16), "Color 0");
    EXPECT_EQ(Text(w, ss::kColorNames + 15 * 16, 16), "Color 15");
    // Bit 0 tells the upgrade that the colours are already filled. The upgrade test below sets it
    // by hand to keep its own palette.
    EXPECT_EQ(w[ss::kNoteColorOptions] & 1, 1);
    // Palette entries lie 6 bytes apart, so offset 6 is the first word of entry 1.
    EXPECT_EQ(SettingsU16(w, ss::kUserPalette + 6 + 0), 0xFFFF) << "palette colour 1 is red";
    // The song holds exactly the working copy.
    std::vector<uint8_t> stored = Record();
    // The size must be asserted first: std::equal walks the whole stored vector and would run past
    // the end of the working copy if the record were longer.
    ASSERT_EQ(stored.size(), kScoreSettingsSize);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), w.begin()));
    Sound();
}

// Each round fills the working copy with 0x55, a value no checked default has, so a field that
// holds its default proves that its step ran, and any other value that it was skipped.
TEST_F(ScoreSettingsTest, UpgradeRunsOnlyTheStepsAVersionLacks) {
    struct Case {
        int version;
        int result;
        bool early_steps, late_steps, last_step;
    };
    // Version 12 gets the chord alignment, bar spacing and octave texts, version 15 the octave
    // texts alone, and version 0 everything. Versions 16 and 17 are left as they are. So is -128,
    // stored as 0x80: a byte with its top bit set is not taken for a very old version.
    const Case cases[] = {{12, 1, false, true, true},     {15, 1, false, false, true},
                          {16, 0, false, false, false},   {17, 0, false, false, false},
                          {-128, 0, false, false, false}, {0, 1, true, true, true}};
    for (const Case& c : cases) {
        ScoreSettings& w = WorkingScoreSettings();
        w.fill(0x55);
        SetSettingsU16(w, ss::kChordAlignment, 0);
        w[ss::kVersion] = uint8_t(c.version);
        EXPECT_EQ(UpgradeScoreSettings(), c.result) << c.version;
        // Steps 1 to 9 touch the name flags, spacing, slants and pedal; 10 to 13 the chord
        // alignment, format slots, bar spacing and octave texts.
        EXPECT_EQ(w[ss::kNameFlags] == 6, c.early_steps) << c.version;
        EXPECT_EQ(SettingsU16(w, ss::kPedalPosition) == 144, c.early_steps) << c.version;
        EXPECT_EQ(w[ss::kProportionalSpacing] == 16, c.early_steps) << c.version;
        EXPECT_EQ(SettingsU16(w, ss::kChordAlignment) == 3, c.late_steps) << c.version;
        EXPECT_EQ(w[ss::kBarStartSpacing] == 12, c.late_steps) << c.version;
        EXPECT_EQ(Text(w, ss::kOctaveTexts, 16) == "Loco", c.last_step) << c.version;
        // The version is compared as a signed byte so that -128 matches itself. It becomes 16 only
        // when the upgrade reports 1.
        EXPECT_EQ(int8_t(w[ss::kVersion]), c.result ? 16 : int8_t(c.version)) << c.version;
    }
    // A record whose colours were filled keeps its palette; its empty names still get theirs.
    ScoreSettings& w = WorkingScoreSettings();
    // Version 15 still lacks the last step, so the upgrade does run here. The palette word 0x1234
    // and the name "Mine" must survive it, while name 0, left empty by the fill, becomes "Color
    // 0".
    w.fill(0);
    w[ss::kVersion] = 15;
    w[ss::kNoteColorOptions] = 1;
    SetSettingsU16(w, ss::kUserPalette, 0x1234);
    SetSettingsText(w, ss::kColorNames + 16, 16, "Mine");
    EXPECT_EQ(UpgradeScoreSettings(), 1);
    EXPECT_EQ(SettingsU16(w, ss::kUserPalette), 0x1234);
    EXPECT_EQ(Text(w, ss::kColorNames, 16), "Color 0");
    EXPECT_EQ(Text(w, ss::kColorNames + 16, 16), "Mine");
}

TEST_F(ScoreSettingsTest, TextFieldsStayInsideTheirFields) {
    ScoreSettings& w = WorkingScoreSettings();
    w.fill(0);
    // A name that fills its field without a terminator is read to the field's end only.
    std::memset(w.data() + ss::kColorNames, 'A', 16);
    // The neighbouring name is filled with another letter, so a read that went past the first
    // field's 16 bytes would show up as a trailing B.
    std::memset(w.data() + ss::kColorNames + 16, 'B', 16);
    EXPECT_EQ(Text(w, ss::kColorNames, 16), std::string(16, 'A'));
    // A 16-byte field takes 15 characters and a terminator, so the text is cut after "lon" and
    // byte 15 is 0.
    SetSettingsText(w, ss::kOctaveTexts, 16, "a text much longer than sixteen");
    EXPECT_EQ(Text(w, ss::kOctaveTexts, 16), "a text much lon");
    EXPECT_EQ(w[ss::kOctaveTexts + 15], 0);
    EXPECT_EQ(w[ss::kOctaveTexts + 16], 0) << "the next field is untouched";
    // The upgrade leaves a full name alone (it is not empty) and writes terminated names.
    w[ss::kVersion] = 15;
    UpgradeScoreSettings();
    EXPECT_EQ(Text(w, ss::kColorNames, 16), std::string(16, 'A'));
    EXPECT_EQ(Text(w, ss::kColorNames + 32, 16), "Color 2");
}

// Loading takes the 40 bytes that exist, leaves the rest of the working copy zero, and writes the
// record back at full size. Version 16 keeps the upgrade from filling the gap with defaults, which
// would hide the zeros.
TEST_F(ScoreSettingsTest, ShortRecordIsReadAsFarAsItGoesAndStoredWhole) {
    Addr r = SongObjectGetOrCreate(kTableScoreObjects, kScoreSettingsObject, 40);
    ASSERT_NE(r, 0u);
    SongArena* s = CurrentSong();
    s->ptr(r)[ss::kVersion] = 16;
    s->ptr(r)[ss::kNameFlags] = 9;
    // Makes sure the object really has 40 bytes. With a longer one, the test would no longer
    // exercise a short record.
    ASSERT_EQ(ObjectSizeInSong(s, kTableScoreObjects, kScoreSettingsObject), 40);
    ASSERT_EQ(LoadScoreSettings(), 1);
    const ScoreSettings& w = WorkingScoreSettings();
    EXPECT_EQ(w[ss::kNameFlags], 9);
    EXPECT_EQ(w[ss::kVersion], 16) << "a version-16 record is not upgraded";
    EXPECT_EQ(w[ss::kPedalPosition], 0) << "what the record lacks reads as zero";
    EXPECT_EQ(Record().size(), kScoreSettingsSize);
    Sound();
}

TEST_F(ScoreSettingsTest, ARecordOfTheOlderLayoutIsConverted) {
    Addr r = SongObjectGetOrCreate(kTableScoreObjects, kScoreSettingsObject, int32_t(kOldScoreSettingsSize));
    ASSERT_NE(r, 0u);
    SongArena* s = CurrentSong();
    // The record opens with its own size, low byte first: 72 + 7 * 256 = 1,864. After the
    // conversion the same two bytes read 164 and 9, which is 2,468.
    s->ptr(r)[0] = 72, s->ptr(r)[1] = 7; // 1,864
    s->ptr(r)[ss::kVersion] = 16;
    s->ptr(r)[302] = 0x5A; // the old tail's first byte
    ASSERT_EQ(LoadScoreSettings(), 1);
    const ScoreSettings& w = WorkingScoreSettings();
    EXPECT_EQ(w[0], 164);
    EXPECT_EQ(w[1], 9);
    // The tail moves 600 bytes up, from 302 to 902.
    EXPECT_EQ(w[902], 0x5A);
    EXPECT_EQ(Record().size(), kScoreSettingsSize);
    Sound();
}

TEST_F(ScoreSettingsTest, RecordsOfEverySizeUpgradeAndLeaveTheSongSound) {
    // A version-12 record with a few stray bytes, as a damaged song holds it: 184 bytes is a
    // sequence's size, and a record longer than ours keeps its own length.
    for (int32_t size : {184, 1864, 2470, 3000}) {
        SCOPED_TRACE(size);
        // Each size needs a fresh song, so the fixture is torn down and set up by hand. The calls
        // stay paired, because the framework's own TearDown then ends the last round.
        TearDown();
        SetUp();
        Addr r = SongObjectGetOrCreate(kTableScoreObjects, kScoreSettingsObject, size);
        ASSERT_NE(r, 0u);
        SongArena* s = CurrentSong();
        ASSERT_EQ(ObjectSizeInSong(s, kTableScoreObjects, kScoreSettingsObject), size);
        // Offset 16 is the version and offset 25 the constant spacing. From version 12 the early
        // steps are skipped, so the 203 must still be there after the upgrade, although it is not
        // the default 16.
        for (const auto& [offset, value] :
             {std::pair{5, 47}, std::pair{16, 12}, std::pair{25, 203}, std::pair{91, 30}, std::pair{127, 30}})
            s->ptr(r)[offset] = uint8_t(value);
        ASSERT_EQ(LoadScoreSettings(), 1);
        EXPECT_EQ(WorkingScoreSettings()[ss::kVersion], 16);
        EXPECT_EQ(WorkingScoreSettings()[ss::kConstantSpacing], 203);
        // A shorter record grows to the full size, while 2470 and 3000 stay as long as they were.
        EXPECT_EQ(Record().size(), size_t(std::max<int32_t>(size, kScoreSettingsSize)));
        Sound();
    }
}

TEST_F(ScoreSettingsTest, SaveAndReopenKeepTheRecordByteForByte) {
    ASSERT_EQ(LoadScoreSettings(), 1);
    ScoreSettings& w = WorkingScoreSettings();
    // Neighbouring bytes differ by 7, so a byte that was shifted, dropped or swapped on the way
    // through the file shows up in the comparison.
    for (size_t k = 1700; k < 1760; ++k)
        w[k] = uint8_t(k * 7);
    SetSettingsText(w, ss::kPrefix, ss::kPrefixSize, "Page ");
    ASSERT_EQ(StoreScoreSettings(), 1);
    const std::vector<uint8_t> before = Record();
    mizar::test::TempDir dir;
    const std::string path = dir.file("Score.MZG");
    ASSERT_EQ(mizar::song::file::SongFileWrite(song, path), 0);
    int32_t error = -1;
    SongArena* loaded = mizar::song::file::OpenSongFile(path, &error);
    ASSERT_NE(loaded, nullptr);
    // Loading and Record() both work on the current song, so the reopened one has to be made
    // current first. Otherwise the test would compare the original song with itself.
    SetCurrentSong(loaded);
    ASSERT_EQ(LoadScoreSettings(), 1);
    EXPECT_EQ(Record(), before);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), WorkingScoreSettings().begin()));
    // The fixture's song is made current again before the loaded arena is freed, so the current
    // song never points at freed memory.
    SetCurrentSong(song);
    FreeSongArena(loaded);
}

TEST(ScorePreferences, CheckKeepsValuesInRange) {
    struct Case {
        uint16_t dpi, expected;
    };
    // Both ends of the range 72 to 600 are allowed. 71, 601 and 0 fall outside and become 300
    // instead of being moved to the nearest limit.
    for (const Case c :
         {Case{71, 300}, Case{601, 300}, Case{72, 72}, Case{600, 600}, Case{0, 300}, Case{150, 150}}) {
        std::vector<uint8_t> block(scorepref::kEnd, 0);
        mizar::platform::put_le16(block.data() + scorepref::kExportResolution, c.dpi);
        CheckScorePreferencesOf(block.data());
        EXPECT_EQ(mizar::platform::le16(block.data() + scorepref::kExportResolution), c.expected) << c.dpi;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data() + scorepref::kExportCreator), 4), "txtt");
        EXPECT_EQ(block[scorepref::kAutoSplit], '<');
    }
    // Values already set must pass through unchanged, including the top bit of the auto split byte
    // beside its 48. In the zeroed blocks above, the same two fields received "txtt" and '<'.
    std::vector<uint8_t> block(scorepref::kEnd, 0);
    std::memcpy(block.data() + scorepref::kExportCreator, "ABCD", 4);
    block[scorepref::kAutoSplit] = 0x80 | 48;
    CheckScorePreferencesOf(block.data());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data() + scorepref::kExportCreator), 4), "ABCD");
    EXPECT_EQ(block[scorepref::kAutoSplit], 0x80 | 48);
}

} // namespace
