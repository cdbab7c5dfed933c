// Text blocks and markers: stored lengths and limits, the refusals that leave a block as it was,
// display names with "##", lookup, the commands and the load clean-up of shared blocks.
#include <cstring>

#include "song/file/song_file.h"
#include "song/markers.h"
#include "song_fixture.h"

namespace songtest {
namespace {

// Marker services and program state are global and outlive a song, so they are reset here around
// each test. The helpers read stored blocks and markers straight from the song, so that results
// are checked in the data and not just by return values.
class MarkersTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        Markers() = MarkerServices{};
        MarkerProgramState() = MarkerState{};
    }
    // The services go first, so that no handler installed by a test is still in place while the
    // song is torn down.
    void TearDown() override {
        Markers() = MarkerServices{};
        SongTest::TearDown();
    }
    // The space between the text's start and the formatting's start: the characters, their end
    // byte and any padding.
    int32_t StoredLength(int32_t n) {
        Addr b = TextBlockByIndex(n);
        return ReadI16(song, b + tb::kFormatStart) - ReadI16(song, b + tb::kTextStart);
    }
    // Marker numbers run from 0 without gaps, and address 0 ends the loop, so the names come out
    // in song order.
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (int k = 0; Addr m = MarkerByNumber(k); ++k)
            out.push_back(MarkerDisplayName(m));
        return out;
    }
    // The first line of the latest alert; an empty string if there was no alert or it had no
    // lines.
    static std::string LastAlert() {
        const auto& log = mizar::app::AlertTestLog();
        return log.empty() || log.back().lines.empty() ? std::string() : log.back().lines[0];
    }
    void SetSongPosition(int32_t p) { SetHeaderU32(song, hdr::kSongPosition, uint32_t(p)); }
};

// One block is rewritten with each length in turn, so growing it in place is covered as well.
TEST_F(MarkersTest, StoredLengthsArePaddedAndCut) {
    struct Case {
        int32_t length, stored, kept;
    };
    // Stored is the text plus its end byte, rounded up to even: 5 gives 6, while 6 gives 7 and so
    // 8. 31,000 characters are cut to 29,999, which with the end byte makes 30,000.
    const Case cases[] = {{0, 2, 0}, {5, 6, 5}, {6, 8, 6}, {31000, 30000, 29999}};
    int32_t n = CreateTextBlock("");
    // Events refer to a block by its negated number, and 0 has no negative form to mark it as a
    // reference.
    ASSERT_GT(n, 0);
    for (const Case& c : cases) {
        std::string text(size_t(c.length), 'a');
        ASSERT_EQ(WriteEventTextBlock(n, text.c_str(), -1, nullptr), 1) << c.length;
        EXPECT_EQ(StoredLength(n), c.stored) << c.length;
        EXPECT_EQ(TextBlockText(n).size(), size_t(c.kept)) << c.length;
    }
    Sound();
}

// A refused write answers 0 and must not have changed anything first; the old text is read back
// after each refusal that concerns an existing block.
TEST_F(MarkersTest, RefusedWritesLeaveTheBlockAsItWas) {
    int32_t n = CreateTextBlock("keep me");
    TextFormat big{21, std::vector<uint8_t>(3000, 7)};
    // 29,999 characters fit; with 3,000 bytes of formatting the object would pass 32,000 bytes.
    std::string text(29999, 'b');
    // The text needs 30,000 bytes with its end byte, and 3,000 more for the formatting make
    // 33,000.
    EXPECT_EQ(WriteEventTextBlock(n, text.c_str(), -1, &big), 0);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(LastAlert(), "Text too long!");
    EXPECT_EQ(TextBlockText(n), "keep me");

    // A block whose formatting part is damaged (size below the format start).
    Addr b = TextBlockByIndex(n);
    // Kept so that the head can be repaired below, which shows that the refused write left the
    // text itself untouched.
    const uint16_t size = uint16_t(ReadI16(song, b + tb::kSize));
    // Two bytes below the format start, so the formatting part would have a negative size.
    WriteU16(song, b + tb::kSize, uint16_t(ReadI16(song, b + tb::kFormatStart) - 2));
    TextFormat small{22, {1, 2, 3}};
    EXPECT_EQ(WriteEventTextBlock(n, "other", -1, &small), 0);
    EXPECT_EQ(LastAlert(), "Illegal Text Formatsize");
    EXPECT_EQ(TextBlockText(n), ""); // a damaged head is not read
    WriteU16(song, b + tb::kSize, size);
    EXPECT_EQ(TextBlockText(n), "keep me");
    // A number without a block and a null text are both refused with 0.
    EXPECT_EQ(WriteEventTextBlock(n + 4000, "x", -1, nullptr), 0);
    EXPECT_EQ(WriteEventTextBlock(n, nullptr, -1, nullptr), 0);
}

// Formatting bytes lie directly behind the text, so a longer text must move them and a shorter one
// must pull them back.
TEST_F(MarkersTest, FormattingFollowsTheText) {
    int32_t n = CreateTextBlock("abc");
    TextFormat f{21, {9, 8, 7}};
    ASSERT_EQ(WriteEventTextBlock(n, "longer text", -1, &f), 1);
    // The address is looked up after the write, because resizing the block can move it.
    Addr b = TextBlockByIndex(n);
    uint16_t fs = uint16_t(ReadI16(song, b + tb::kFormatStart));
    // Formatting is padded to an even size as well: three bytes take 4, and the single byte
    // further down takes 2.
    EXPECT_EQ(ReadI16(song, b + tb::kSize), fs + 4);
    EXPECT_EQ(song->ptr(b + fs)[0], 9);
    EXPECT_EQ(song->ptr(b + fs)[2], 7);
    EXPECT_EQ(ReadI16(song, b + tb::kFormatType), 21);
    EXPECT_EQ(TextBlockText(n), "longer text");
    // Less formatting: the part shrinks inside the block, and the block behind keeps its text.
    int32_t neighbour = CreateTextBlock("neighbour");
    TextFormat less{22, {5}};
    ASSERT_EQ(WriteEventTextBlock(n, "x", -1, &less), 1);
    b = TextBlockByIndex(n);
    fs = uint16_t(ReadI16(song, b + tb::kFormatStart));
    EXPECT_EQ(ReadI16(song, b + tb::kSize), fs + 2);
    EXPECT_EQ(song->ptr(b + fs)[0], 5);
    EXPECT_EQ(TextBlockText(n), "x");
    EXPECT_EQ(TextBlockText(neighbour), "neighbour");
    Sound();
}

// The markers are created out of order, and the numbers follow their position in the song: Intro
// is 1, Verse 2, the last one 3.
TEST_F(MarkersTest, DisplayNamesNumberTheMarkers) {
    int undo_type = 0;
    static int* seen;
    // The handler has no capture, so it reaches the local through this static pointer; TearDown
    // removes the handler.
    seen = &undo_type;
    Markers().make_undo = [](int type, int32_t, int32_t) {
        *seen = type;
        return 0;
    };
    ASSERT_NE(CreateMarker(0x970000, 0x3C000, "  Verse #", true, 0), 0u);
    EXPECT_EQ(undo_type, 13);
    ASSERT_NE(CreateMarker(0x960000, 0x3C000, "Intro", false, 0), 0u);
    ASSERT_NE(CreateMarker(0x980000, 0x3C000, "Marker ##\rsecond line", false, 0), 0u);
    // A single # takes the bare number and ## a field of two, hence the two blanks before the 3.
    // Leading blanks are dropped, and the name ends at the first carriage return.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Intro", "Verse 2", "Marker  3"}));
    // Two digits fill the ## field exactly.
    EXPECT_EQ(MarkerDisplayNameOf("Take ##", 12), "Take 12");
    EXPECT_EQ(MarkerDisplayNameOf("", 1), "");
    // Names longer than 60 characters are cut.
    EXPECT_EQ(MarkerDisplayNameOf(std::string(80, 'n'), 1).size(), 60u);
    Sound();
}

// Marker A covers 0x960000 up to 0xA50000, and B starts at 0xA60000, which leaves a gap between
// them.
TEST_F(MarkersTest, FindMarkerAtModes) {
    CreateMarker(0x960000, 0x3C000 * 4, "A", false, 0); // one bar
    CreateMarker(0xA60000, 0x3C000, "B", false, 0);
    struct Case {
        int32_t position;
        int mode;
        const char* name; // null: none
    };
    // Mode -1 finds A even from a position before it. Mode -2 wants the position inside the
    // marker's length, start included and end excluded. Mode -3 accepts just the first 0x3C000
    // from the start, although A is four times as long.
    const Case cases[] = {
        {0x100000, -1, "A"},
        {0x960000, -2, "A"},
        {0x960000 + 0xF0000 - 256, -2, "A"},
        {0x960000 + 0xF0000, -2, nullptr},
        {0x960000 + 0x3BF00, -3, "A"},
        {0x960000 + 0x3C000, -3, nullptr},
        {0xA60000 + 0x100, -2, "B"},
        {0x900000, -2, nullptr},
    };
    for (const Case& c : cases) {
        Addr m = FindMarkerAt(c.position, c.mode);
        if (!c.name)
            EXPECT_EQ(m, 0u) << std::hex << c.position << " " << c.mode;
        else
            EXPECT_EQ(m ? MarkerText(m) : "(none)", c.name) << std::hex << c.position << " " << c.mode;
    }
}

// Commands act at the song position, so each step sets it first.
TEST_F(MarkersTest, CommandsCreateOnceDeleteAndLocate) {
    SetSongPosition(0x960000);
    EXPECT_EQ(MarkerCommand(0), 1);
    // Creating again at the same position succeeds but adds no marker.
    EXPECT_EQ(MarkerCommand(0), 1);
    SetSongPosition(0x960000 + 0x10000);
    EXPECT_EQ(MarkerCommand(0), 1); // within a quarter note of the first
    EXPECT_EQ(MarkerCount(), 1);
    EXPECT_TRUE(UnitSelected(MarkerByNumber(0)));
    // 0x90000 after the first marker, well past the 0x3C000 within which no second one is made.
    SetSongPosition(0x9F0000);
    // Command 9 creates a marker too.
    MarkerCommand(9);
    EXPECT_EQ(MarkerCount(), 2);

    // Static, so that the handler can store the position without a capture.
    static int32_t located;
    Markers().locate = [](int32_t p, int) { located = p; };
    SetSongPosition(0x970000);
    // Goes to the next marker after the song position.
    MarkerCommand(5);
    EXPECT_EQ(located, 0x9F0000);
    SetSongPosition(0x9F0000 + 0x100);
    MarkerCommand(6); // just past the second: the one before it
    EXPECT_EQ(located, 0x960000);
    SetSongPosition(0x960000 + 0x100);
    MarkerCommand(6); // before the first: the song start
    EXPECT_EQ(located, 0x960000);

    SetSongPosition(0x9F0000);
    // Deletes a marker, taking the count from 2 back to 1.
    MarkerCommand(2);
    EXPECT_EQ(MarkerCount(), 1);
    EXPECT_EQ(MarkerCommand(0x100), 1);
    Sound();
}

// Two markers that name the same text block can't both own it. The rebuild keeps the earlier
// marker with the block and deletes the later one, then frees the blocks nobody names.
TEST_F(MarkersTest, SharedBlockAfterLoadDeletesTheSecondMarker) {
    Addr a = CreateMarker(0x960000, 0x3C000, "first", false, 0);
    int32_t na = MarkerTextBlockNumber(a);
    Addr b = CreateMarker(0x970000, 0x3C000, "second", false, 0);
    int32_t nb = MarkerTextBlockNumber(b);
    // The third unit of a marker holds its negated block number. Pointing the second marker at the
    // first one's block also leaves its own block, `nb`, without a user.
    WriteU32(song, b + 12, uint32_t(-na));
    int32_t orphan = CreateTextBlock("nobody");
    RebuildTextBlockUse();
    EXPECT_EQ(MarkerCount(), 1);
    EXPECT_EQ(MarkerText(MarkerByNumber(0)), "first");
    EXPECT_EQ(TextBlockByIndex(nb), 0u);
    EXPECT_EQ(TextBlockByIndex(orphan), 0u);
    EXPECT_NE(TextBlockByIndex(na), 0u);
    Sound();
}

TEST_F(MarkersTest, CleanUpKeepsExactlyTheBlocksTextEventsUse) {
    // Blocks 1 and 3 belong to text meta events far into a long list, block 4 to a meta event
    // that carries no text; the rest have no user at all.
    std::vector<int32_t> blocks;
    for (const char* t : {"zero", "one", "two", "three", "four", "five", "six"})
        blocks.push_back(CreateTextBlock(t));
    // The events are collected as raw units and inserted in one go, which gives full control over
    // the list's layout.
    std::vector<uint8_t> units;
    auto add = [&](std::initializer_list<Unit> event) {
        std::vector<uint8_t> b = Model(event);
        units.insert(units.end(), b.begin(), b.end());
    };
    int32_t at = 0x960000;
    auto notes = [&](int count) {
        // Each note takes two units and moves on by 0x100. The meta events don't advance `at`, so
        // each shares its position with the note that follows, and the list stays sorted.
        for (int i = 0; i < count; ++i, at += 0x100)
            add({{Word(at, 0x90), 100, 60}, {0x80000000u | 0x3c00, 0, 0}});
    };
    notes(37);
    // The block reference is in the second unit here.
    add({{Word(at, 0x71), 0, 60}, {uint32_t(-blocks[1]), 0, 0}});
    notes(20);
    // Looks like a reference to block 4, but number 59 is not a text event, so it must not keep
    // the block alive.
    add({{Word(at, 0x7f), 0, 59}, {uint32_t(-blocks[4]), 0, 0}});
    // Here a length comes first and the reference is in the third unit, so the clean-up has to
    // look past the first continuation.
    add({{Word(at, 0x73), 0, 61}, {0x80000000u | 0x100, 0, 0}, {uint32_t(-blocks[3]), 0, 0}});
    notes(9);
    {
        // The change lock covers the insertion and the copy, and is released at the end of this
        // scope, before the rebuild runs.
        SongChange lock;
        int32_t n = CreateNamedSequence("Texts");
        // Inserts at the head of the new sequence. The count is in units of 6 bytes: 66 notes and
        // the three meta events make 139 units, 834 bytes.
        SongInsertUnits(0, EventsOfObject(kTableSequences, n), int32_t(units.size() / 6));
        // The address is asked for again, since the insertion can move the events.
        std::memcpy(song->ptr(EventsOfObject(kTableSequences, n)), units.data(), units.size());
    }
    RebuildTextBlockUse();
    for (size_t k = 0; k < blocks.size(); ++k) {
        bool kept = k == 1 || k == 3;
        EXPECT_EQ(TextBlockByIndex(blocks[k]) != 0, kept) << k;
    }
    EXPECT_EQ(TextBlockText(blocks[1]), "one");
    EXPECT_EQ(TextBlockText(blocks[3]), "three");
    Sound();
}

// Writes the song to a file image in memory and opens it again. The long text covers a block far
// larger than a usual marker name.
TEST_F(MarkersTest, TextsSurviveSaveAndReopen) {
    CreateMarker(0x960000, 0x3C000, "Chorus", false, 0);
    CreateMarker(0x9F0000, 0x3C000, std::string(1000, 'z').c_str(), false, 0);
    std::string image = mizar::song::file::SongFileImage(song);
    ASSERT_FALSE(image.empty());
    SongArena* reopened = mizar::song::file::OpenSongImage(reinterpret_cast<const uint8_t*>(image.data()),
                                                           uint32_t(image.size()));
    ASSERT_NE(reopened, nullptr);
    // The marker functions take no song argument and work on the current song, so the checks below
    // mean something only if the reopened song has become the current one.
    ASSERT_EQ(CurrentSong(), reopened);
    ASSERT_EQ(MarkerCount(), 2);
    EXPECT_EQ(MarkerText(MarkerByNumber(0)), "Chorus");
    EXPECT_EQ(MarkerText(MarkerByNumber(1)), std::string(1000, 'z'));
    EXPECT_EQ(WordPosition(UnitWord(MarkerByNumber(1))), 0x9F0000);
}

} // namespace
} // namespace songtest
