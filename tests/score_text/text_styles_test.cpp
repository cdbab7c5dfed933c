// Text styles: the twelve defaults, a song's own styles kept, font matching against a fixture font
// list, font references kept while a text uses them, and the rename refusals.
#include "score/text/text_styles.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "score/text/text_events.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"
#include "song_fixture.h"

namespace {

using namespace songtest;
using namespace mizar;
using namespace mizar::score;

// Every test starts on a fresh song with the same five fonts and empty hooks. Exact font indexes,
// such as 4 for Times New Roman, hold only for this list.
class TextStylesTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        // The fonts are given out of order on purpose. Sorted by name they become Courier 0,
        // Helvetica 1, Times 2, Times Bold 3, Times New Roman 4.
        SetInstalledFonts({{"Times Bold"}, {"Times New Roman"}, {"Times"}, {"Courier"}, {"Helvetica"}});
        // The hooks outlive a test, so a lambda set by an earlier one would still be called here
        // without this reset.
        TextStyleCallbacks() = TextStyleHooks{};
    }
    void TearDown() override {
        SetInstalledFonts({});
        SongTest::TearDown();
    }
    // Reads the font name as a zero-terminated string inside the style record. For a free style
    // number this gives the first style's font, because the lookup falls back to that style.
    std::string Font(int32_t n) {
        const uint8_t* r = TextStyleByNumber(n);
        return r ? std::string(reinterpret_cast<const char*>(r + tstyle::kFont)) : "";
    }
};

TEST_F(TextStylesTest, FontListMatchingAndTheOneEntryListWithoutFonts) {
    EXPECT_EQ(BestFontMatch("Times"), "Times");
    EXPECT_EQ(BestFontMatch("Helv"), "Helvetica");
    EXPECT_EQ(BestFontMatch("Palatino"), "");
    EXPECT_EQ(InstalledFontList().front().name, "Courier") << "sorted by name";
    // The index counts from 0 in the sorted list. The whole name must match here: "Times New"
    // gives -1, although BestFontMatch accepts a beginning such as "Helv".
    EXPECT_EQ(FindFont("Times New Roman"), 4);
    EXPECT_EQ(FindFont("Times New"), -1);
    EXPECT_EQ(FontNameByIndex(99), "error");
    EXPECT_EQ(FontNameByIndex(-1), "error");
    SetInstalledFonts({});
    ASSERT_EQ(InstalledFontList().size(), 1u);
    EXPECT_EQ(InstalledFontList()[0].name, kNoFontsEntry);
    BuildScoreTextFontMenu({"Serif", "Sans"});
    // The names given to the menu become the searched list and are sorted too: Sans gets 0 and
    // Serif 1, though Serif was given first.
    EXPECT_EQ(FindFont("Serif"), 1);
}

TEST_F(TextStylesTest, AnEmptyTableGetsTheTwelveDefaultsAndASongKeepsItsOwn) {
    // The song already has its own style 24.
    ASSERT_EQ(MakeTextStyle(24, "My Chords", "C", "Courier", 16, tstyle::kBold, 0), 24);
    // The defaults take the numbers 0, 4, 8 and so on up to 44, and a number already in use is
    // left as it is.
    CreateDefaultTextStyles();
    const char* names[] = {"Plain Text",  "Page Numbers",   "Bar Numbers",   "Instrument Names",
                           "Tuplets",     "Repeat Endings", "My Chords",     "Chord Ext.",
                           "Mult. Rests", "Tablature",      "Tempo Symbols", "Octave Symbols"};
    // Style numbers go up in steps of 4, so k = 6 is number 24 and must show the song's "My
    // Chords".
    for (int k = 0; k < kDefaultTextStyles; ++k)
        EXPECT_EQ(TextStyleName(k * 4), names[k]) << k;
    EXPECT_EQ(Font(0), "Times") << "the best match for Times";
    EXPECT_EQ(Font(24), "Courier");
    // Number 16 is k = 4, the Tuplets style. Its fields are little-endian 16-bit values, and
    // points and font index are read as signed because an index can be -1.
    const uint8_t* tuplets = TextStyleByNumber(16);
    EXPECT_EQ(tuplets[tstyle::kFace], tstyle::kItalic);
    EXPECT_EQ(int16_t(platform::le16(tuplets + tstyle::kPoints)), 10);
    EXPECT_TRUE(platform::le16(tuplets + tstyle::kFlags) & tstyle::kSystem);
    EXPECT_EQ(int16_t(platform::le16(tuplets + tstyle::kFontIndex)), FindFont("Times"));
    // A free slot reads as the first style.
    EXPECT_EQ(TextStyleByNumber(400), TextStyleByNumber(0));
    EXPECT_EQ(ResolveTextStyleFonts(), 0);
    Sound();
}

TEST_F(TextStylesTest, MissingFontsKeepTheirNamesAndRenamingSystemStylesIsRefused) {
    CreateDefaultTextStyles();
    const int32_t mine = MakeTextStyle(-1, "Mine", "abc", "Chicago", 12, 0, 0);
    // The last default is 11 * 4 = 44, so a style made with -1 must get a higher number.
    ASSERT_GT(mine, 44);
    EXPECT_EQ(ResolveTextStyleFonts(), 1) << "only Chicago missing";
    EXPECT_EQ(Font(mine), "Chicago");
    const int32_t other = MakeTextStyle(-1, "Other", "abc", "Palatino", 12, 0, 0);
    // Chicago alone gave 1, and Chicago with Palatino gives 3, so the result is not to be read as
    // a plain count of missing fonts.
    EXPECT_EQ(ResolveTextStyleFonts(), 3);
    // A missing font leaves the index at -1 while the record keeps the name, so the name is what
    // still tells which font was wanted.
    EXPECT_EQ(int16_t(platform::le16(TextStyleByNumber(other) + tstyle::kFontIndex)), -1);
    // The answer is queued before the call that raises the alert. Style 4 is Page Numbers, one of
    // the system styles.
    app::AlertTestAnswers({1});
    EXPECT_EQ(RenameTextStyle(4, "Pages"), 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines,
              (std::vector<std::string>{"System Text Styles cannot", "be renamed."}));
    EXPECT_EQ(RenameTextStyle(mine, "Yours"), 1);
    EXPECT_EQ(TextStyleName(mine), "Yours");
}

TEST_F(TextStylesTest, UnusedFontReferencesGoAndOneUsedByALyricStays) {
    CreateDefaultTextStyles();
    // The function takes an index into the font list, not a name, and returns a style number.
    // Asking again for the same font must give the same number and no second reference.
    const int32_t used = FindOrCreateFontReference(FindFont("Courier"), false);
    const int32_t unused = FindOrCreateFontReference(FindFont("Helvetica"), false);
    ASSERT_GT(used, 0);
    ASSERT_NE(used, unused);
    EXPECT_EQ(FindOrCreateFontReference(FindFont("Courier"), false), used) << "found again";
    // One lyric in some sequence uses the Courier reference as its font.
    const int32_t n = song::CreateNamedSequence(" Song");
    // The lyric's head is four units of 6 bytes, 24 in all. The first holds position and status,
    // and the loop below sets bit 7 in byte 3 of the other three, at bytes 9, 15 and 21.
    uint8_t head[24] = {};
    platform::put_le32(head, uint32_t(song::ev::kBar1) | kSymbolStatus);
    head[texthead::kKind] = textkind::kLyric;
    for (int u = 1; u < 4; ++u)
        head[u * 6 + 3] |= 0x80;
    // The reference number is or-ed into the field, so that bits already set there stay.
    platform::put_le16(head + texthead::kFontStyle,
                       uint16_t(platform::le16(head + texthead::kFontStyle) | used));
    ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, song::ev::kBar1, head, 4, 2), 0u);
    // A static can be used by the lambda without a capture. It keeps its value if the test is run
    // again in the same process, hence the separate reset.
    static int posts = 0;
    posts = 0;
    TextStyleCallbacks().post = [](int code, int32_t) { posts += code == kMsgTextStylesChanged; };
    // One reference goes and one message is posted. The second call below finds nothing to delete,
    // returns 0 and posts nothing, so the count stays at 1.
    EXPECT_EQ(DeleteUnusedFontReferences(true), 1);
    EXPECT_EQ(posts, 1);
    EXPECT_NE(TextStylePtr(used), nullptr);
    // TextStylePtr gives null for a free number, where TextStyleByNumber would give the first
    // style. Only the former can show that a style is gone.
    EXPECT_EQ(TextStylePtr(unused), nullptr);
    EXPECT_EQ(DeleteUnusedFontReferences(true), 0);
    EXPECT_EQ(posts, 1);
    Sound();
}

TEST_F(TextStylesTest, ThePopupListsSystemStylesThenOthersThenReferencesEachByName) {
    CreateDefaultTextStyles();
    const int32_t zeta = MakeTextStyle(-1, "zeta", "1", "Times", 12, 0, 0);
    const int32_t alpha = MakeTextStyle(-1, "Alpha", "1", "Times", 12, 0, 0);
    const int32_t reference = FindOrCreateFontReference(FindFont("Courier"), false);
    ASSERT_GT(zeta, 0);
    ASSERT_GT(alpha, 0);
    ASSERT_GT(reference, 0);
    const std::vector<int32_t> order = TextStylePopupOrder();
    // At least 15 entries: the twelve defaults and the three made here.
    ASSERT_GE(order.size(), size_t(kDefaultTextStyles) + 3);
    EXPECT_EQ(order.back(), reference);
    // The others after the system styles, by name without case.
    const auto at = [&](int32_t n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
    EXPECT_EQ(at(zeta), at(alpha) + 1);
    size_t system = 0;
    for (int32_t n : order) {
        const uint8_t* r = TextStyleByNumber(n);
        if (mizar::platform::le16(r + tstyle::kFlags) & tstyle::kSystem) ++system;
    }
    // Alpha's index is the number of entries ahead of it, so it must equal the count of system
    // styles.
    EXPECT_EQ(system, size_t(at(alpha))) << "every system style comes first";
    // Neighbours are compared from the second system style on, in lower-case copies. The cast to
    // uint8_t matters because tolower is undefined for negative char values.
    for (size_t k = 1; k < system; ++k) {
        std::string a = TextStyleName(order[k - 1]), b = TextStyleName(order[k]);
        for (char& c : a)
            c = char(std::tolower(uint8_t(c)));
        for (char& c : b)
            c = char(std::tolower(uint8_t(c)));
        EXPECT_LE(a, b) << k;
    }
}

TEST_F(TextStylesTest, AChosenFontGoesIntoTheStyleOrEveryStyleOfTheSameFont) {
    CreateDefaultTextStyles();
    static std::vector<int> posted;
    posted.clear();
    TextStyleCallbacks().post = [](int code, int32_t) { posted.push_back(code); };
    const int32_t a = MakeTextStyle(-1, "A", "1", "Courier", 12, 0, 0);
    const int32_t b = MakeTextStyle(-1, "B", "1", "Courier", 12, 0, 0);
    const int32_t c = MakeTextStyle(-1, "C", "1", "Times", 12, 0, 0);
    const int helvetica = FindFont("Helvetica");
    ASSERT_GE(helvetica, 0);
    // The result is the number of styles changed. The name and the font index in the record must
    // both follow, and the call posts one message.
    EXPECT_EQ(SetTextStyleFont(a, helvetica, false), 1);
    EXPECT_EQ(Font(a), "Helvetica");
    EXPECT_EQ(mizar::platform::le16(TextStyleByNumber(a) + tstyle::kFontIndex), helvetica);
    EXPECT_EQ(Font(b), "Courier");
    EXPECT_EQ(posted, std::vector<int>{kMsgTextStylesChanged});
    // With Ctrl: every style of B's font.
    EXPECT_EQ(SetTextStyleFont(b, FindFont("Times New Roman"), true), 1) << "only B still had Courier";
    // The styles are counted before the call that changes them. Names are compared whole, so B,
    // now in Times New Roman, is not counted.
    int times = 0;
    for (int32_t n : TextStylePopupOrder())
        times += Font(n) == "Times";
    ASSERT_GT(times, 1) << "the defaults use Times too";
    EXPECT_EQ(SetTextStyleFont(c, helvetica, true), times);
    for (int32_t n : TextStylePopupOrder())
        EXPECT_NE(Font(n), "Times") << n;
    EXPECT_EQ(Font(c), "Helvetica");
    EXPECT_EQ(SetTextStyleFont(a, 999, false), 0) << "no such font";
    // The number 4444 is free and must be refused. Going through the fallback to the first style
    // would change that style instead.
    EXPECT_EQ(SetTextStyleFont(4444, helvetica, false), 0) << "no such style";
    TextStyleCallbacks() = TextStyleHooks{};
}

TEST_F(TextStylesTest, AFontReferenceResolvesToFamilySizeAndFace) {
    CreateDefaultTextStyles();
    const int32_t style = MakeTextStyle(-1, "Lyrics", "1", "Courier", 14, tstyle::kItalic | tstyle::kBold, 0);
    const int32_t reference = FindOrCreateFontReference(FindFont("Helvetica"), false);
    TextFontRef ref;
    ref.style = style;
    ResolvedTextFont f = ResolveTextFont(ref);
    EXPECT_EQ(f.family, "Courier");
    EXPECT_EQ(f.points, 14);
    EXPECT_EQ(f.face, tstyle::kItalic | tstyle::kBold);
    // The second style gives only the family. Size and face still come from the first style, with
    // the changes below applied to it.
    ref.font_style = reference;
    // 14 - 20 would be -6, which is raised to 1.
    ref.size_change = -20;
    // Bits in the mask are taken from face_bits and the others from the style. Italic is in the
    // mask but not in the bits, so it goes; underline is in both, so it comes; bold is outside the
    // mask and stays.
    ref.face_mask = tstyle::kItalic | tstyle::kUnderline;
    ref.face_bits = tstyle::kUnderline;
    f = ResolveTextFont(ref);
    EXPECT_EQ(f.family, "Helvetica") << "the second style's font";
    EXPECT_EQ(f.points, 1) << "at least 1";
    EXPECT_EQ(f.face, tstyle::kBold | tstyle::kUnderline);
}

} // namespace
