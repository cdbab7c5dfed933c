// Score text events: the 7-bit packing with its escapes, reading and writing texts into events
// (growing, shrinking, deleting, the cap), special texts, chord parts, tempo marks and pages.
#include "score/text/text_events.h"

#include <string>
#include <vector>

#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"
#include "song_fixture.h"

namespace {

using namespace songtest;
using namespace mizar;
using namespace mizar::score;

// Message codes in the order they were posted; back() is the latest.
std::vector<int> g_posts;

class TextEventsTest : public SongTest {
protected:
    // The base set-up runs first because the sequence is created in the song it prepares. The
    // hooks are then replaced by ones with known results: 7 units of width per character and a log
    // of posted codes.
    void SetUp() override {
        SongTest::SetUp();
        g_posts.clear();
        TextEvents() = TextEventHooks{};
        TextEvents().post = [](int code, uint8_t*, int32_t, song::Addr) { g_posts.push_back(code); };
        TextEvents().measure = [](const std::string& t, const TextFontRef&) { return int32_t(t.size() * 7); };
        n = song::CreateNamedSequence(" Voice");
        ASSERT_GT(n, 0);
    }
    // A text event of `kind` with its head alone, at bar 1.
    song::Addr Head(uint8_t kind, uint8_t special = 0) {
        const int units = TextHeadUnits(kind);
        std::vector<uint8_t> head(size_t(units) * 6, 0);
        // The first four bytes hold the position and the symbol status together.
        platform::put_le32(head.data(), uint32_t(song::ev::kBar1) | kSymbolStatus);
        head[texthead::kKind] = kind;
        // Byte 3 of each later unit carries bit 7, which marks it as part of the same event.
        for (int u = 1; u < units; ++u)
            head[size_t(u) * 6 + 3] |= 0x80; // continuation units
        // Only heads longer than two units have room for the style and the special type.
        if (units > 2) {
            // The high byte of the style is byte 9, which is also byte 3 of the second unit. The
            // value is ORed in because a plain store would wipe the continuation bit set above.
            platform::put_le16(head.data() + texthead::kStyle,
                               uint16_t(platform::le16(head.data() + texthead::kStyle) | 16));
            head[texthead::kSpecial] = special;
        }
        return song::InsertEventSorted(song::kTableSequences, n, song::ev::kBar1, head.data(), units, 2);
    }
    // A negative result is an error code, so it fails the test here; an event without text gives
    // an empty string and 0.
    std::string Read(song::Addr e) {
        std::string t;
        EXPECT_GE(ReadTextEvent(e, &t, nullptr), 0);
        return t;
    }
    // Looks the event up through the sequence again, since a write may resize it and an address
    // taken earlier need not hold.
    song::Addr First() { return song::FirstEventOfSequence(n); }
    int32_t n = 0;
};

TEST(TextPacking, UnitsAndEscapesAsStored) {
    struct Case {
        std::string text;
        std::vector<uint8_t> units;
    };
    // A unit holds up to six coded bytes: the first four run backwards from byte 3 to byte 0, then
    // come byte 5 and byte 4. A unit that is not full has 0x80 plus its count in byte 4, so
    // "Hello" ends in 0x85. Bytes outside the plain range take two places: 0xA9 becomes 1, 0x69
    // and 0xE9 becomes 2, 0x69, so only the prefix tells them apart.
    const Case cases[] = {
        {"Ab", {0, 0, 'b', 0x80 | 'A', 0x82, 0}},
        {"Hello", {'l', 'l', 'e', 0x80 | 'H', 0x85, 'o'}},
        {"abcdef", {'d', 'c', 'b', 0x80 | 'a', 'f', 'e'}},
        {"abcdefg", {'d', 'c', 'b', 0x80 | 'a', 'f', 'e', 0, 0, 0, 0x80 | 'g', 0x81, 0}},
        {"\x01", {0, 0, 1, 0x81, 0x82, 0}},
        {"\xA9", {0, 0, 0x69, 0x81, 0x82, 0}},
        {"\xC4", {0, 0, 0x44, 0x82, 0x82, 0}},
        {"\xE9", {0, 0, 0x69, 0x82, 0x82, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> units = PackText7(c.text);
        EXPECT_EQ(units, c.units) << c.text;
        EXPECT_EQ(UnpackText7(units.data(), units.size() / 6), c.text);
    }
    // Every byte from 1 to 255 comes back as it went in.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(char(b));
    // With an escape for each character, 60 characters need 120 coded bytes, or 20 units.
    for (size_t at = 0; at < all.size(); at += 60) {
        const std::string part = all.substr(at, 60);
        const std::vector<uint8_t> units = PackText7(part);
        EXPECT_EQ(UnpackText7(units.data(), units.size() / 6), part) << at;
    }
    // The reader also takes a negative count in byte 4.
    const uint8_t negative[6] = {0, 'c', 'b', 0x80 | 'a', uint8_t(-3), 0};
    EXPECT_EQ(UnpackText7(negative, 1), "abc");
    // The escape form as bytes; an escape that does not fit waits.
    uint8_t out[4] = {};
    // Starts at a value neither call should leave, which shows that the encoder sets it.
    uint8_t pending = 9;
    // After "ab" one byte is left but the escape needs two, so neither half is written and 2 is
    // returned. With room for four the whole escape goes in and nothing is pending.
    EXPECT_EQ(EncodeText7("ab\xE9", out, 3, &pending), 2u);
    EXPECT_EQ(pending, 2);
    EXPECT_EQ(EncodeText7("ab\xE9", out, 4, &pending), 4u);
    EXPECT_EQ(out[2], 2);
    EXPECT_EQ(out[3], 0x69);
    EXPECT_EQ(pending, 0);
}

TEST_F(TextEventsTest, WritingGrowsAndShrinksTheEventAndReadsBackWhatWasStored) {
    song::Addr e = Head(textkind::kLyric);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(Read(e), "");
    e = WriteTextEvent(nullptr, song::kTableSequences, n, e, "Hal-le-lu-jah", false, true);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(Read(First()), "Hal-le-lu-jah");
    // Four head units, then 13 characters in units of 6, 6 and 1.
    EXPECT_EQ(song::EventUnitCount(First()), 4 + 3);
    EXPECT_EQ(platform::le16(song->ptr(First() + texthead::kWidth)), 13 * 7) << "width measured";
    EXPECT_EQ(g_posts.back(), kMsgLengthChanged);
    e = WriteTextEvent(nullptr, song::kTableSequences, n, First(), "Amen", false, true);
    EXPECT_EQ(Read(First()), "Amen");
    // Four characters fit one unit, so the two spare units are given back.
    EXPECT_EQ(song::EventUnitCount(First()), 5);
    // Only a letter changes, so the event keeps its size and a redraw is posted instead of a
    // length change.
    e = WriteTextEvent(nullptr, song::kTableSequences, n, First(), "Amem", false, true);
    EXPECT_EQ(g_posts.back(), kMsgRedrawStaff) << "same length";
    Sound();
    // A long text is cut where the reader stops, never in an escape, and read back whole.
    const std::string typed(300, '\xE9');
    e = WriteTextEvent(nullptr, song::kTableSequences, n, First(), typed, false, false);
    ASSERT_NE(e, 0u);
    const std::string stored = Read(First());
    EXPECT_EQ(stored, std::string(size_t(kMaxStoredChars / 2), '\xE9'));
    EXPECT_LE(song::EventUnitCount(First()), 4 + kMaxTextUnits);
    const std::string plain(300, 'x');
    WriteTextEvent(nullptr, song::kTableSequences, n, First(), plain, false, false);
    EXPECT_EQ(Read(First()), std::string(size_t(kMaxStoredChars), 'x'));
    Sound();
    // An empty text deletes the lyric.
    g_posts.clear();
    // Here 0 means deleted, but a refused write returns 0 too, so the result alone does not tell
    // them apart.
    EXPECT_EQ(WriteTextEvent(nullptr, song::kTableSequences, n, First(), "", false, true), 0u);
    EXPECT_TRUE(song::EventListEndsAt(First()));
    EXPECT_EQ(g_posts, std::vector<int>{kMsgEventDeleted});
    Sound();
}

TEST_F(TextEventsTest, CreatingCopiesTheHeadAndChordPartsMerge) {
    song::Addr model = Head(textkind::kText);
    ASSERT_NE(model, 0u);
    // A value set only in the head, to show that the new event takes its head from the model.
    platform::put_le16(song->ptr(model + texthead::kXOffset), 12);
    // With the create flag set, the event passed in serves as a model. The new event lands in
    // front of it and the model keeps its empty text.
    const song::Addr made = WriteTextEvent(nullptr, song::kTableSequences, n, model, "new", true, false);
    ASSERT_NE(made, 0u);
    EXPECT_EQ(Read(made), "new");
    EXPECT_EQ(platform::le16(song->ptr(made + texthead::kXOffset)), 12);
    EXPECT_EQ(Read(song::NextEvent(made)), "") << "the model stays";
    EXPECT_EQ(MergeChordPart("    9|maj", 1, "min"), "    9|min");
    // Parts are numbered from 0. Setting part 2 of a one-part text leaves an empty part 1 between
    // the bars.
    EXPECT_EQ(MergeChordPart("7", 2, "b9"), "7||b9");
    // An underscore separates parts as '|' does and is kept as typed, so part 1 is "b".
    EXPECT_EQ(MergeChordPart("a_b|c", 1, "x"), "a_x|c");
    Sound();
}

TEST_F(TextEventsTest, SpecialTextsAndBadEvents) {
    // A fixed date makes the result repeatable; the reader reorders it to day, month and two-digit
    // year.
    TextEvents().date_text = [] { return std::string("Fri Dec 18 03:26:06 2026"); };
    struct Case {
        uint8_t type;
        std::string text;
    };
    // Type 1 gives the sequence's name without its leading space, and an unlisted type gives a
    // fixed text instead of an error.
    const Case cases[] = {{1, "Voice"}, {2, "Inst. Name"}, {4, "18. Dec. 26"}, {9, "unknown special"}};
    for (const Case& c : cases) {
        const song::Addr e = Head(textkind::kText, c.type);
        ASSERT_NE(e, 0u);
        std::string t;
        EXPECT_EQ(ReadTextEvent(e, &t, nullptr), int(c.text.size()));
        EXPECT_EQ(t, c.text) << int(c.type);
        // Empties the sequence so that the next case starts alone.
        song::DeleteEventsInRange(song::kTableSequences, n, 0, song::ev::kMaxPosition, 0);
    }
    // A head cut short, a note and a kind without text.
    std::vector<uint8_t> cut(6, 0);
    platform::put_le32(cut.data(), uint32_t(song::ev::kBar1) | kSymbolStatus);
    cut[texthead::kKind] = textkind::kLyric;
    const song::Addr e = song::InsertEventSorted(song::kTableSequences, n, song::ev::kBar1, cut.data(), 1, 0);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(ReadTextEvent(e, nullptr, nullptr), kTextNotAnEvent);
    EXPECT_EQ(WriteTextEvent(nullptr, song::kTableSequences, n, e, "x", false, false), 0u);
    EXPECT_EQ(ReadTextEvent(0, nullptr, nullptr), kTextNotAnEvent);
}

TEST(TextLayout, PagesAndTempoMarks) {
    // Value 3 shows on pages 1 and 3 but not on 2, while 2 and 4 both show on page 2.
    EXPECT_TRUE(TextShownOnPage(3, 1));
    EXPECT_FALSE(TextShownOnPage(3, 2));
    EXPECT_TRUE(TextShownOnPage(3, 3));
    EXPECT_FALSE(TextShownOnPage(1, 2));
    EXPECT_TRUE(TextShownOnPage(2, 2));
    EXPECT_TRUE(TextShownOnPage(4, 2));
    // The number is scaled by the mark's note value: 90 doubles to 180 for mark 2, and 120 becomes
    // 120 * 2 / 3 = 80 for mark 1.
    EXPECT_EQ(TempoMarkText(2, 90), "=180");
    EXPECT_EQ(TempoMarkText(0, 120), "=120");
    EXPECT_EQ(TempoMarkText(1, 120), "=80");
    EXPECT_EQ(TempoMarkText(6, 120), "") << "a swing mark has no number";
}

} // namespace
