// The score's text menus: alignment, size and face applied to the selected texts and lyrics, the
// common value behind the check marks, the undo step that cancels, the widths measured again.
#include "score/text/text_menus.h"

#include <string>
#include <vector>

#include "platform/core/byteorder.h"
#include "score/text/text_events.h"
#include "score/text/text_styles.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"
#include "song_fixture.h"

namespace {

using namespace songtest;
using namespace mizar;
using namespace mizar::score;

// Must stay below 256, because Text() writes only the low byte of the style number.
constexpr int32_t kStyle = 48; // 12 points, italic
// Sequence numbers of the redraw messages, in posting order.
std::vector<int32_t> g_posts;
// What the undo hook returns: 1 cancels the change, 0 and -1 let it go ahead.
int g_undo_answer = 0;
std::vector<std::string> g_undo_texts;

class TextMenusTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        g_posts.clear();
        g_undo_texts.clear();
        g_undo_answer = 0;
        SetInstalledFonts({{"Times"}});
        TextStyleCallbacks() = TextStyleHooks{};
        CreateDefaultTextStyles();
        // The style must get exactly the requested number, since the heads built by Text() refer
        // to it.
        ASSERT_EQ(MakeTextStyle(kStyle, "Menu Test", "x", "Times", 12, tstyle::kItalic, 0), kStyle);
        TextEvents() = TextEventHooks{};
        TextEvents().post = [](int code, uint8_t*, int32_t n, song::Addr) {
            // Other messages are dropped, so the tests can compare the list of redrawn sequences
            // exactly.
            if (code == kMsgRedrawStaff) g_posts.push_back(n);
        };
        // The width grows with the size so that measuring again shows.
        TextEvents().measure = [](const std::string& t, const TextFontRef& f) {
            // For "Andante" this gives 7 * 12 = 84 at the style's size and 7 * 18 = 126 with a
            // size change of 6.
            return int32_t(t.size()) * (12 + f.size_change);
        };
        TextMenus().make_undo = [](const char* text) {
            g_undo_texts.emplace_back(text);
            return g_undo_answer;
        };
        a = song::CreateNamedSequence(" Voice");
        b = song::CreateNamedSequence(" Piano");
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
    }
    // Hooks and fonts are global, so they are put back to empty before the song itself is torn
    // down.
    void TearDown() override {
        TextMenus() = TextMenuHooks{};
        TextEvents() = TextEventHooks{};
        SetInstalledFonts({});
        SongTest::TearDown();
    }
    // A text of `kind` in sequence `n` at bar 1, selected or not.
    song::Addr Text(int32_t n, uint8_t kind, const std::string& text, bool selected) {
        std::vector<uint8_t> head(4 * 6, 0);
        platform::put_le32(head.data(), uint32_t(song::ev::kBar1) | kSymbolStatus);
        head[texthead::kKind] = kind;
        for (int u = 1; u < 4; ++u)
            head[size_t(u) * 6 + 3] |= 0x80;
        // Only byte 8 is written; a 16-bit store would also clear byte 9.
        head[texthead::kStyle] = uint8_t(kStyle); // byte 9 keeps its continuation bit
        song::Addr e = song::InsertEventSorted(song::kTableSequences, n, song::ev::kBar1, head.data(), 4, 2);
        EXPECT_NE(e, 0u);
        e = WriteTextEvent(nullptr, song::kTableSequences, n, e, text, false, false);
        EXPECT_NE(e, 0u) << "written";
        if (!e) return 0;
        uint8_t& k = song->ptr(e)[texthead::kKind];
        // Selection shares the kind byte: the low seven bits keep the kind and the top one is
        // replaced. This comes after the write, on the address it returned.
        k = uint8_t((k & 0x7F) | (selected ? song::ev::kSelected : 0));
        return e;
    }
    // The n-th event of a sequence.
    song::Addr At(int32_t n, int index) {
        // The index counts from 0 and must lie within the sequence, as the walk does not look for
        // the end. Events at the same position stand in the order they were added, so in b "la"
        // comes before "lo".
        song::Addr e = song::FirstEventOfSequence(n);
        while (index-- > 0)
            e = song::NextEvent(e);
        return e;
    }
    uint16_t Width(song::Addr e) { return platform::le16(song->ptr(e + texthead::kWidth)); }
    int32_t a = 0, b = 0;
};

TEST_F(TextMenusTest, TheSelectionsCommonValueAndTheCheckMarks) {
    const std::vector<int32_t> both{a, b};
    // An empty selection is a count of 0, which the size menu turns into -1, no mark.
    EXPECT_EQ(SelectedTextAttributes(both).count, 0);
    EXPECT_EQ(CheckedSizeItem(SelectedTextAttributes(both)), -1) << "nothing selected, no mark";
    Text(a, textkind::kText, "Andante", true);
    Text(b, textkind::kLyric, "la", true);
    Text(b, textkind::kLyric, "unselected", false);
    TextAttributes t = SelectedTextAttributes(both);
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(CheckedAlignmentItem(t), 0);
    EXPECT_EQ(CheckedSizeItem(t), 2) << "12 points";
    // Face items are 0 for plain, 1 for bold and 2 for italic.
    EXPECT_TRUE(FaceItemChecked(t, 2)) << "the style's italic";
    EXPECT_FALSE(FaceItemChecked(t, 0));
    EXPECT_FALSE(FaceItemChecked(t, 1));

    // One of them differs: no mark in that menu.
    song->ptr(At(a, 0))[texthead::kAnchors] |= 2;
    // The event stores a signed difference from its style's size, so -1 on a 12 point style gives
    // 11 points.
    platform::put_le16(song->ptr(At(a, 0) + texthead::kSizeChange), uint16_t(int16_t(-1)));
    t = SelectedTextAttributes(both);
    EXPECT_EQ(CheckedAlignmentItem(t), -1);
    EXPECT_EQ(CheckedSizeItem(t), -1);
    // Size and alignment now differ, but both texts are still italic; each menu is judged by
    // itself.
    EXPECT_TRUE(FaceItemChecked(t, 2));
    // A size outside the list checks " Other...".
    t = SelectedTextAttributes({a});
    EXPECT_EQ(t.size, 11);
    EXPECT_EQ(CheckedSizeItem(t), textmenu::kSizes);
    EXPECT_EQ(CheckedAlignmentItem(t), 2);
    EXPECT_STREQ(textmenu::kSizeItems[CheckedSizeItem(t)], " &Other...");
}

TEST_F(TextMenusTest, AlignmentSizeAndFaceGoIntoTheSelectedEvents) {
    const std::vector<int32_t> both{a, b};
    Text(a, textkind::kText, "Andante", true);
    Text(b, textkind::kLyric, "la", true);
    Text(b, textkind::kLyric, "lo", false);
    const uint16_t width_before = Width(At(a, 0));

    EXPECT_EQ(ApplyTextAlignment(both, 4), 2);
    // The mask keeps the alignment in the low three bits and bit 7, so storing 4 has to leave
    // 0x84.
    EXPECT_EQ(song->ptr(At(a, 0))[texthead::kAnchors] & 0x87, 0x84) << "the continuation bit stays";
    EXPECT_EQ(song->ptr(At(b, 1))[texthead::kAnchors] & 7, 0) << "not selected";
    // One redraw for each sequence with a changed text, in the order of the list.
    EXPECT_EQ(g_posts, (std::vector<int32_t>{a, b}));
    // The result counts events that really changed. The undo step is still made first, which is
    // why "Text Alignment" stands twice in the list at the end.
    EXPECT_EQ(ApplyTextAlignment(both, 4), 0) << "nothing changes";

    g_posts.clear();
    EXPECT_EQ(ApplyTextSize(both, 18), 2);
    // 18 points over a 12 point style is stored as 6.
    EXPECT_EQ(int16_t(platform::le16(song->ptr(At(a, 0) + texthead::kSizeChange))), 6);
    EXPECT_EQ(TextSizeOf(At(b, 0)), 18);
    EXPECT_GT(Width(At(a, 0)), width_before) << "measured again";
    EXPECT_EQ(CheckedSizeItem(SelectedTextAttributes(both)), 4);

    // Bold is set on all; italic, which all have from the style, is cleared; plain clears all.
    EXPECT_EQ(ApplyTextFace(both, 1), 2);
    EXPECT_EQ(TextFaceOf(At(a, 0)), tstyle::kItalic | tstyle::kBold);
    EXPECT_EQ(ApplyTextFace(both, 2), 2);
    EXPECT_EQ(TextFaceOf(At(b, 0)), tstyle::kBold);
    EXPECT_EQ(TextFaceOf(At(b, 1)), tstyle::kItalic) << "not selected";
    EXPECT_EQ(ApplyTextFace(both, 0), 2);
    // Plain also removes the italic that comes from the style, without changing the style: the
    // unselected lyric above still shows it.
    EXPECT_EQ(TextFaceOf(At(a, 0)), 0);
    EXPECT_TRUE(FaceItemChecked(SelectedTextAttributes(both), 0));
    EXPECT_EQ(g_undo_texts, (std::vector<std::string>{"Text Alignment", "Text Alignment", "Text Size",
                                                      "Text Face", "Text Face", "Text Face"}));
}

TEST_F(TextMenusTest, ACancelledUndoStepChangesNothing) {
    Text(a, textkind::kText, "Andante", true);
    g_undo_answer = 1;
    // The undo step is asked for before any event is touched, so a cancel leaves size, face and
    // screen as they were and returns 0.
    EXPECT_EQ(ApplyTextSize({a}, 24), 0);
    EXPECT_EQ(TextSizeOf(At(a, 0)), 12);
    EXPECT_EQ(ApplyTextFace({a}, 1), 0);
    EXPECT_EQ(TextFaceOf(At(a, 0)), tstyle::kItalic);
    EXPECT_TRUE(g_posts.empty());
    g_undo_answer = -1; // no snapshot: the change goes ahead
    EXPECT_EQ(ApplyTextSize({a}, 24), 1);
    // The undo answer is still -1 here, so these zeros come from the range checks and not from a
    // cancel.
    EXPECT_EQ(ApplyTextSize({a}, 99999), 0) << "out of range";
    EXPECT_EQ(ApplyTextAlignment({a}, 6), 0);
    EXPECT_EQ(ApplyTextFace({a}, 7), 0);
}

} // namespace
