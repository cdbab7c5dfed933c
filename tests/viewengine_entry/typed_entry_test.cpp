// Typing values into fields of a panel in an editor window: absolute and relative texts, names,
// the field's place and length, its edit commands and the message sent when it closes.
#include "viewengine/hit_test.h"
#include "viewengine/typed_entry.h"
#include "viewengine/typed_numbers.h"
#include "viewengine/value_editing.h"
#include "windows_fixture.h"

#include <cstring>
#include <vector>

using namespace mizar;
using namespace mizar::view;

namespace {

// bit_count_minus_one of 7 makes the value eight bits wide, so each field occupies exactly one
// byte of the panel's record.
SpecEntry Field(int32_t minimum, int32_t maximum, uint16_t format = 0) {
    SpecEntry e;
    e.kind = kSpecNumber;
    e.minimum = minimum;
    e.maximum = maximum;
    e.format = format;
    e.bit_count_minus_one = 7;
    return e;
}

// Places a field at a rectangle and ties it to data: op1 leads to the field, op2 is the offset of
// its byte in the record.
SpecEntry Cell(int16_t x, int16_t y, int16_t w, int16_t h, SpecEntry* child, int32_t offset) {
    SpecEntry e;
    e.kind = kSpecSingle;
    e.op1 = SpecOperand::Of(child);
    e.op2 = offset;
    e.x = x, e.y = y, e.width = w, e.height = h;
    return e;
}

// A signed field, an unsigned one, a direction name field, a one-value field; the record's bytes
// are signed where the field is.
struct Panel {
    SpecEntry signed_field = Field(-64, 63), plain = Field(0, 127), names = Field(0, 3, 449), fixed = Field(5, 5);
    SpecEntry cells[4];
    SpecEntry list;
    uint8_t record[4] = {};
    // The list points to cells and the cells point to the fields of this same object, so a Panel
    // must stay where it was built: a copy would still lead to the members of the first one.
    Panel() {
        // Only this field has its flags cleared; the others keep the defaults of SpecEntry.
        signed_field.flags = 0;
        cells[0] = Cell(10, 10, 40, 14, &signed_field, 0);
        cells[1] = Cell(60, 10, 40, 14, &plain, 1);
        cells[2] = Cell(110, 10, 40, 14, &names, 2);
        cells[3] = Cell(160, 10, 40, 14, &fixed, 3);
        list.kind = kSpecList;
        list.op1 = SpecOperand::Of(cells);
        list.count = 4;
    }
};

struct Posted {
    uint16_t code;
    int32_t subject, a, b;
};
std::vector<Posted>& PostedMessages() {
    static std::vector<Posted> p;
    return p;
}

// Puts a Panel into a real editor window so that focus, typing and closing run through the same
// calls as for a user. Values land in panel.record, and messages the entry field would send are
// collected in PostedMessages.
class TypedEntryTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        OpenFrameAndSong();
        ResetValueEditing();
        ResetEntryField();
        PostedMessages().clear();
        EntryField().post = [](uint16_t code, int32_t subject, int32_t a, int32_t b) {
            PostedMessages().push_back({code, subject, a, b});
        };
        window = OpenWindowOfType(31, -1);
        ASSERT_NE(window, nullptr);
        // The window's root now leads to the test's list, and root_data makes the cells' offsets
        // count from panel.record.
        EditorWindowOfRecord(window)->root.op1 = SpecOperand::Of(&panel.list);
        Walk().root_data = panel.record;
        RunUpdateCycle();
        RunUpdateCycle();
    }
    void TearDown() override {
        // An entry left open is closed first, while the record it may write to and the post hook
        // still exist. root_data is cleared because the panel dies with the fixture.
        SpecEndTextEntry();
        ResetEntryField();
        Walk().root_data = nullptr;
        ResetValueEditing();
        WindowsTest::TearDown();
    }
    // Focuses the field, opens typed entry, types the text and closes the field.
    bool Type(SpecEntry* field, const char* text) {
        // A refused focus or a field that takes no typing ends here with false. True at the end
        // means only that an entry was open to close: "zzz" and "!12" also return true and leave
        // the value alone.
        if (!SpecFocusObject(field, nullptr)) return false;
        if (!SpecTypeValueKey()) return false;
        SpecEntrySetText(text);
        return SpecEndTextEntry();
    }
    Panel panel;
    app::WindowRecord* window = nullptr;
};

// A leading minus is ambiguous, and the field's minimum settles it: with -64 to 63, "-3" is the
// value -3, while with 0 to 127 it lowers 10 to 7. Results are clipped to the range after that, so
// "-100" becomes -64 in the signed field.
TEST_F(TypedEntryTest, SignsAreAbsoluteOrRelativeByTheFieldsMinimum) {
    struct Case {
        int field;
        int8_t start;
        const char* text;
        int8_t expected;
    };
    const Case cases[] = {
        {0, 10, "-3", -3},   // a range below zero: "-3" is a value
        {1, 10, "-3", 7},    // a range from zero: "-3" lowers by three
        {1, 10, "+5", 15},   // "+" always steps
        {0, 10, "+5", 15},   //
        {1, 10, "42", 42},   // absolute
        {1, 10, "$1F", 31},  // hexadecimal
        {1, 10, "C3", 60},   // a note
        {1, 10, "200", 127}, // clipped to the maximum
        {0, 10, "-100", -64},
    };
    SpecEntry* fields[] = {&panel.signed_field, &panel.plain};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.field << " text " << c.text);
        panel.record[c.field] = uint8_t(c.start);
        ASSERT_TRUE(Type(fields[c.field], c.text));
        // The record holds raw bytes, so -3 is stored as 253 and has to be read back as signed
        // before it is compared.
        EXPECT_EQ(int8_t(panel.record[c.field]), c.expected);
    }
}

TEST_F(TypedEntryTest, TheFieldOpensWithTheValueAndNamesAreMatched) {
    panel.record[1] = 42;
    ASSERT_TRUE(SpecFocusObject(&panel.plain, nullptr));
    ASSERT_TRUE(SpecTypeValueKey());
    EXPECT_TRUE(EntryField().open);
    EXPECT_EQ(EntryField().text, "42");
    EXPECT_EQ(EntryField().select_end - EntryField().select_start, 2) << "all of it selected";
    SpecEndTextEntry();

    panel.record[2] = 0;
    ASSERT_TRUE(SpecFocusObject(&panel.names, nullptr));
    ASSERT_TRUE(SpecTypeValueKey());
    EXPECT_EQ(EntryField().text, "Auto");
    // The start of a name is enough and case does not matter; the value stored is the name's
    // index, 2.
    SpecEntrySetText("dow");
    SpecEndTextEntry();
    EXPECT_EQ(panel.record[2], 2) << "Down";
    ASSERT_TRUE(Type(&panel.names, "zzz"));
    EXPECT_EQ(panel.record[2], 2) << "no name matches: unchanged";

    // A field of one value takes no typing; "!" commits nothing.
    ASSERT_TRUE(SpecFocusObject(&panel.fixed, nullptr));
    EXPECT_FALSE(SpecTypeValueKey());
    EXPECT_FALSE(EntryField().open);
    panel.record[1] = 9;
    ASSERT_TRUE(Type(&panel.plain, "!12"));
    EXPECT_EQ(panel.record[1], 9);
}

TEST_F(TypedEntryTest, ACancelledEntrySetsNothing) {
    panel.record[1] = 9;
    ASSERT_TRUE(SpecFocusObject(&panel.plain, nullptr));
    ASSERT_TRUE(SpecTypeValueKey());
    SpecEntrySetText("50");
    // The flag is read when the entry closes, so it has to be set before the end call. Left set,
    // it would make the next entry lose its text too.
    TypedEntry().cancel = true;
    SpecEndTextEntry();
    EXPECT_EQ(panel.record[1], 9);
    EXPECT_FALSE(TypedEntry().cancel) << "the flag is spent";
}

TEST_F(TypedEntryTest, TheFieldKeepsClearOfTheRightEdgeAndCutsLongTexts) {
    Port().clip_right = 300;
    char buffer[16] = "abc";
    // The rectangle is x, y, width, height: it would end at 250 + 60 = 310, past the clip edge of
    // 300, so the field is shifted left to end at 278.
    const int32_t at_edge[4] = {250, 10, 60, 14};
    SpecBeginTextEntry(buffer, 5, at_edge);
    EXPECT_EQ(EntryField().x + EntryField().width, 300 - 22);
    // The entry was opened for five characters, so "abcde" is stored although the buffer has room
    // for more.
    SpecEntrySetText("abcdefgh");
    ASSERT_TRUE(SpecEndTextEntry());
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_FALSE(SpecEndTextEntry()) << "nothing open";

    // Inside an area the field stays left of its scroll bar and right of its left edge.
    EntryField().area_left = 0, EntryField().area_top = 0, EntryField().area_right = 200,
    EntryField().area_bottom = 100;
    // Four characters opened at x 190 would pass the area's right edge at 200, so the field moves
    // left until it ends at 181.
    SpecOpenValueEntry(buffer, 4, 190, 0, 0);
    EXPECT_EQ(EntryField().x + 4 * EntryField().char_width, 200 - 19);
    EXPECT_EQ(EntryField().y, 3);
    SpecEndTextEntry();

    // An empty text opens as one blank; trailing blanks go.
    char blank[8] = "";
    SpecBeginTextEntry(blank, 7, at_edge);
    EXPECT_EQ(EntryField().text, " ");
    SpecEndTextEntry();
}

TEST_F(TypedEntryTest, ClosingRunsTheEndOnceThenPostsTheChange) {
    // The end routine is a lambda without captures, so what it records has to be static, and the
    // count is set back in case the test runs again in the same process.
    static int ends = 0;
    static bool posted_before_end = false;
    ends = 0;
    char buffer[8] = "x";
    SpecBeginTextEntry(buffer, 7, nullptr);
    EntryField().end_routine = [] {
        ++ends;
        posted_before_end = !PostedMessages().empty();
        // Closing again from inside the end routine returns true without running the routine a
        // second time; otherwise it would call itself without end.
        EXPECT_TRUE(SpecEndTextEntry()) << "an end already running";
    };
    EntryField().change_code = 77, EntryField().change_subject = 3, EntryField().change_a = 1;
    SpecEndTextEntry();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(posted_before_end);
    ASSERT_EQ(PostedMessages().size(), 1u);
    EXPECT_EQ(PostedMessages()[0].code, 77);
    EXPECT_EQ(PostedMessages()[0].subject, 3);
    // A subject of -4 stands for no change to report, so a later close does not post the same
    // message again.
    EXPECT_EQ(EntryField().change_subject, -4) << "forgotten after posting";
}

TEST_F(TypedEntryTest, EditCommandsWorkOnTheSelection) {
    char buffer[32] = "one two three";
    // Words count from 0, so 2 selects "three", the last word, and the selection reaches the end
    // of the text.
    EntryField().word = 2;
    SpecBeginTextEntry(buffer, 31, nullptr);
    EXPECT_EQ(EntryField().text.substr(size_t(EntryField().select_start),
                                       size_t(EntryField().select_end - EntryField().select_start)),
              "three");
    EXPECT_TRUE(EntryField().at_end);
    // With 0x100 the command only answers whether it could run and leaves the text alone, which is
    // why the real cut after it still finds "three" selected.
    EXPECT_EQ(SpecEntryCut(0x100), 1);
    EXPECT_EQ(SpecEntryCut(0), 1);
    EXPECT_EQ(EntryField().text, "one two ");
    EXPECT_EQ(SpecEntryClear(0x100), 0) << "nothing selected";
    SpecEntrySelectAll(0);
    // The pasted text replaces the selection, here the whole "one two ", with the word cut before.
    SpecEntryPaste(0);
    EXPECT_EQ(EntryField().text, "three");
    SpecEndTextEntry();
    EXPECT_STREQ(buffer, "three");
}

} // namespace
