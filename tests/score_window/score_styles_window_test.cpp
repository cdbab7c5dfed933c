// The score styles window: its columns and cells for normal and mapped styles, appending, the
// insert items, group drags, the stave clipboard, list-mode edits of styles in use, the styles'
// clipboard copy, and its pictures under a virtual X server.
#include "score/window/score_styles_window.h"

#include <filesystem>
#include <unistd.h>

#include "app/platform/gdi.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/paint.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "song/arena.h"
#include "song/sequence.h"
#include "viewengine/clipboard.h"
#include "viewengine/editor_content.h"
#include "windows_fixture.h"

using namespace mizar;
using namespace mizar::score;

namespace {

// Handles at most 50 messages, so a window that keeps posting new ones cannot hang the test, and
// then lets the toolkit process its own pending events.
void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

class StylesWindowTest : public WindowsTest {
protected:
    // The order matters: the styles are kept in a table of the song, so the song has to be open
    // before the default styles are created in it.
    void SetUp() override {
        WindowsTest::SetUp();
        environment::InstallEnvironmentSongServices();
        ResetScoreStyleState();
        ResetScoreStylesWindow();
        InstallScoreStylesWindow();
        OpenFrameAndSong();
        CreateDefaultScoreStyles();
        InitDrumGroupNames();
        StoreScoreSettings();
    }
    // Opens the window on a style, or on the list with kStylesListMode, and returns its content
    // bytes, or null if no window came up. Handling one message may post others, hence the several
    // rounds.
    uint8_t* Open(int32_t style) {
        auto* r = static_cast<app::WindowRecord*>(OpenScoreStylesWindow(style));
        EXPECT_NE(r, nullptr);
        if (!r) return nullptr;
        for (int i = 0; i < 5; ++i)
            Pump();
        return view::EditorWindowOfRecord(r)->content();
    }
    // Finds a style by its exact name, leading space included, and gives its number or -1. Style
    // numbers are byte offsets into the table and so go up in steps of four; unused entries are
    // skipped.
    int32_t Named(const std::string& name) {
        for (int32_t n = 0; n < int32_t(song::TableByteSize(song::kTableScoreStyles)); n += 4)
            if (const uint8_t* p = ScoreStylePtr(n); p && StyleName(p) == name) return n;
        return -1;
    }
    std::vector<std::string> Headers(bool mapped) {
        std::vector<std::string> h;
        // Columns with an empty header are left out, so the lists compared below are shorter than
        // the full set of columns.
        for (const StyleColumnInfo& c : StaveColumns(mapped))
            if (*c.header) h.push_back(c.header);
        return h;
    }
    // A style begins with its own size as a 16-bit little-endian number. The bytes are copied so
    // that they can be compared after edits have changed or removed the style.
    std::vector<uint8_t> Bytes(int32_t style) {
        const uint8_t* p = GetScoreStyle(style);
        return std::vector<uint8_t>(p, p + int16_t(platform::le16(p)));
    }
    // Gives one string per logged alert, its lines joined with a bar.
    std::vector<std::string> Alerts() {
        std::vector<std::string> out;
        for (const auto& a : app::AlertTestLog()) {
            std::string t;
            for (const auto& l : a.lines)
                t += (t.empty() ? "" : "|") + l;
            out.push_back(t);
        }
        return out;
    }
    // A style of four plain staves.
    int32_t FourStaves() {
        // The style starts with one stave, and each insert returns 40, the bytes a stave takes.
        // After a header of 52 bytes the four staves make 52 + 4 * 40 = 212 bytes.
        const int32_t n = NewScoreStyle("four", 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(InsertScoreStave(n, -1, kRowStave), 40);
        return n;
    }
};

TEST_F(StylesWindowTest, ColumnsOfNormalAndMappedStyles) {
    EXPECT_EQ(Headers(false), (std::vector<std::string>{"Space", "Size", "Clef", "Trp", "Key", "Rest", "Stem",
                                                        "Tie", "Tupl", "Beam", "Color", "Chan", "Split"}));
    EXPECT_EQ(Headers(true), (std::vector<std::string>{"Space", "Size", "Clef", "Voice", "Rest", "Stem",
                                                       "Tie", "Tupl", "Beam", "Color", "Pos", "Drum Group"}));
    const int32_t piano = Named(" Piano"), drums = Named("Drums");
    struct Case {
        int32_t style;
        int row;
        StyleColumn column;
        const char* text;
    };
    const Case cases[] = {
        {piano, 0, StyleColumn::Number, "1"},       {piano, 1, StyleColumn::Number, "2"},
        {piano, 0, StyleColumn::Clef, "Treble"},    {piano, 1, StyleColumn::Clef, "Bass"},
        {piano, 0, StyleColumn::Channel, "-1"},     {piano, 1, StyleColumn::Split, "C3"},
        {piano, 0, StyleColumn::Beam, "slant"},     {piano, 0, StyleColumn::Rest, "show"},
        {drums, 0, StyleColumn::Clef, "Drum.5"},    {drums, 0, StyleColumn::DrumGroup, "HiHat"},
        {drums, 4, StyleColumn::DrumGroup, "Kick"}, {drums, 4, StyleColumn::Position, "4"},
        {drums, 1, StyleColumn::Position, "1"},     {drums, 0, StyleColumn::Voice, "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StaveCellText(c.style, c.row, c.column), c.text) << c.row << " " << int(c.column);
    // A voice row shows no layout columns; a split shows only where a channel repeats.
    EXPECT_FALSE(StaveCellShown(drums, 1, StyleColumn::Clef));
    // The second piano stave has the same channel as the first, so it needs a split; the first has
    // no earlier stave to share with.
    EXPECT_TRUE(StaveCellShown(piano, 1, StyleColumn::Split));
    EXPECT_FALSE(StaveCellShown(piano, 0, StyleColumn::Split));
    // A drum group outside the table reads nothing beyond it.
    for (int v : {-1, 64, 127})
        EXPECT_EQ(DrumGroupCellText(v), "----") << v;
    EXPECT_EQ(SymbolCellGlyph(0), 514);
    // The glyphs are not consecutive: item 14 is 17 above item 0, so the number cannot be had by
    // adding the index. An index past the last item gives -1.
    EXPECT_EQ(SymbolCellGlyph(14), 531);
    EXPECT_EQ(SymbolCellGlyph(15), -1);
    // A value goes in through the cell, clamped, and reaches the normalized style.
    EXPECT_TRUE(SetStaveCellValue(piano, 0, StyleColumn::Transpose, 200));
    // The requested 200 is cut to the upper limit of 96.
    EXPECT_EQ(StaveCellValue(piano, 0, StyleColumn::Transpose), 96);
    EXPECT_TRUE(SetStaveCellValue(piano, 0, StyleColumn::Tie, 2));
    // Byte 19 of the first stave, which follows the 52-byte header; tie value 2 is stored there as
    // these two bits.
    EXPECT_EQ(GetScoreStyle(piano)[52 + 19], 0x08 | 0x20);
}

TEST_F(StylesWindowTest, AppendInsertAndTheDrumGroupItem) {
    // A style without staves, so the append below has to supply the first one by itself.
    uint8_t* c = Open(NewScoreStyle("empty", 0));
    ASSERT_NE(c, nullptr);
    const int32_t style = StylesWindowSubject(c);
    int stave_end = 0, assign = 0;
    StaveColumnBoundaries(&stave_end, &assign);
    AppendStaveByColumn(c, 0);
    const uint8_t* p = GetScoreStyle(style);
    ASSERT_EQ(StaveCount(p), 1);
    // Byte 0 is left out of the comparison; it carries the brace and bracket bits, among others.
    EXPECT_EQ(std::memcmp(p + 52 + 1, DefaultStave() + 1, 11), 0) << "the default stave";
    EXPECT_EQ(StylesNewMenu(c, 6, true), 0) << "Insert Drum Group: only in mapped styles";
    SetStylesWindowSubject(c, Named("Drums"));
    // With true as the third argument the menu only answers whether the item is available. Just
    // the next call inserts a stave, and the count of 6 includes that single insert.
    EXPECT_EQ(StylesNewMenu(c, 6, true), 1);
    EXPECT_EQ(StylesNewMenu(c, 6), 1);
    EXPECT_EQ(StaveCount(GetScoreStyle(Named("Drums"))), 6);
    // The selection bytes are clamped to what the style has.
    SetStylesWindowSubject(c, style);
    // Both values lie beyond the single stave, so both are clamped to 1. The end is exclusive, so
    // the range from 1 to 1 is empty, and the cut below succeeds without removing anything.
    c[kStylesSelStart] = 5, c[kStylesSelEnd] = 9;
    int a, b;
    StylesWindowSelection(c, &a, &b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(StylesEditMenu(c, 0), 1) << "a cut of nothing";
    EXPECT_EQ(StaveCount(GetScoreStyle(style)), 1);
}

TEST_F(StylesWindowTest, BraceDragFromTheFirstToTheThirdStave) {
    const int32_t n = NewScoreStyle("three", 1);
    ASSERT_EQ(InsertScoreStave(n, -1, kRowStave), 40);
    ASSERT_EQ(InsertScoreStave(n, -1, kRowStave), 40);
    // In byte 0 the bit 0x20 marks the staves joined to the one above, so the first stave of the
    // group does not have it. The same bit in byte 1 marks the last stave of the group.
    GroupColumnDrag(n, 0, 2, stv::kBrace);
    const uint8_t* p = GetScoreStyle(n);
    // Captures p by reference, so the lambda follows when p is fetched again after the next drag.
    auto stave = [&](int k) { return p + 52 + 40 * k; };
    EXPECT_EQ(stave(0)[0] & 0x20, 0);
    EXPECT_EQ(stave(1)[0] & 0x20, 0x20);
    EXPECT_EQ(stave(2)[0] & 0x20, 0x20);
    EXPECT_EQ(stave(2)[1] & 0x20, 0x20);
    EXPECT_EQ(stave(1)[1] & 0x20, 0);
    // Back up to the second stave: the group shrinks from its nearer end.
    GroupColumnDrag(n, 2, 1, stv::kBrace);
    p = GetScoreStyle(n);
    // Stave 2 drops out of the brace, and the end mark moves up to stave 1.
    EXPECT_EQ(stave(2)[0] & 0x20, 0);
    EXPECT_EQ(stave(1)[1] & 0x20, 0x20);
    // A plain click toggles the bit on a stave row.
    GroupColumnToggle(n, 2, stv::kBracket);
    // Offset 52 + 80 is byte 0 of the third stave; the bracket has a bit of its own, 0x40, apart
    // from the brace's 0x20.
    EXPECT_EQ(GetScoreStyle(n)[52 + 80] & 0x40, 0x40);
}

TEST_F(StylesWindowTest, CutTwoRowsOfFourAndPasteThemBack) {
    const int32_t n = FourStaves();
    const std::vector<uint8_t> before = Bytes(n);
    uint8_t* c = Open(n);
    ASSERT_NE(c, nullptr);
    StaveRowClick(c, 0, 0);
    // The end is exclusive, so this selects rows 0 and 1.
    c[kStylesSelEnd] = 2;
    ASSERT_EQ(StylesEditMenu(c, 0), 1);
    // Two staves of 40 bytes are gone: 212 - 80 = 132. The clipboard holds the same 80 bytes,
    // without a style header.
    EXPECT_EQ(int16_t(platform::le16(GetScoreStyle(n))), 132);
    EXPECT_EQ(StaveCount(GetScoreStyle(n)), 2);
    EXPECT_EQ(StaveClipboard().size(), 80u);
    // After this click the paste goes in at the top, which restores the old order byte for byte
    // and leaves the two pasted rows selected.
    StaveRowClick(c, 0, -1);
    ASSERT_EQ(StylesEditMenu(c, 2), 1);
    EXPECT_EQ(Bytes(n), before);
    int a, b;
    StylesWindowSelection(c, &a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 2);
}

TEST_F(StylesWindowTest, StylesInUseAreNotCut) {
    uint8_t* c = Open(kStylesListMode);
    ASSERT_NE(c, nullptr);
    const int32_t used = Named(" Bass"), free_style = Named("Viola");
    const int32_t s = song::CreateNamedSequence("s");
    // Clears the folder bit, so that the new sequence counts as an ordinary one before it is given
    // the style.
    song::CurrentSong()->ptr(song::SequenceByNumber(s))[song::seq::kFolderByte] &=
        uint8_t(~song::seq::kFolderBit);
    ASSERT_EQ(StyleToSeq(used, s), 1);
    ScoreStylePtr(used)[sty::kFlags] |= sty::kSelected;
    ScoreStylePtr(free_style)[sty::kFlags] |= sty::kSelected;
    // Empties the log, so that it holds only what the following cut reports.
    app::AlertTestReset();
    // One style in use is enough to refuse the whole cut; the unused one selected with it stays as
    // well.
    EXPECT_EQ(StylesEditMenu(c, 0), 0);
    EXPECT_EQ(Alerts(),
              (std::vector<std::string>{"Some of the selected Styles are still in use.|Can't delete them."}));
    EXPECT_TRUE(IsScoreStyleValid(used));
    EXPECT_TRUE(IsScoreStyleValid(free_style));
    // Unused selected styles go to the clipboard and come back under their numbers.
    ScoreStylePtr(used)[sty::kFlags] &= uint8_t(~sty::kSelected);
    // Copied before the cut, since the style's entry is no longer valid afterwards.
    const std::vector<uint8_t> viola = Bytes(free_style);
    EXPECT_EQ(StylesEditMenu(c, 0), 1);
    EXPECT_FALSE(IsScoreStyleValid(free_style));
    EXPECT_EQ(StylesEditMenu(c, 2), 1);
    ASSERT_TRUE(IsScoreStyleValid(free_style));
    std::vector<uint8_t> back = Bytes(free_style);
    EXPECT_EQ(back, viola);
    // A list click selects one style; Shift adds another.
    StylesListClick(c, 0, false, false);
    StylesListClick(c, 1, true, false);
    // Used here for its result, the number of selected styles; those not selected are skipped, so
    // only the two clicked ones count.
    EXPECT_EQ(ScoreStyleBatchOp(batch::kSelect | batch::kSkipUnselected), 2);
}

TEST_F(StylesWindowTest, NewMenuShowsTheNewStyle) {
    uint8_t* c = Open(Named(" Piano"));
    ASSERT_NE(c, nullptr);
    // Item 3 makes a mapped style and item 0 further down duplicates the one being shown. Either
    // way the window moves on to the new style, so its subject is the way to learn the number.
    ASSERT_EQ(StylesNewMenu(c, 3), 1);
    const int32_t made = StylesWindowSubject(c);
    EXPECT_EQ(StyleName(GetScoreStyle(made)), "*Mapped Style");
    EXPECT_EQ(GetScoreStyle(made)[sty::kKind], sty::kMapped);
    ASSERT_EQ(StylesNewMenu(c, 0), 1);
    // The star stays in front and "copied" goes in behind it; the style field below puts a "#"
    // before the starred name.
    EXPECT_EQ(StyleName(GetScoreStyle(StylesWindowSubject(c))), "*copiedMapped Style");
    EXPECT_EQ(StyleFieldText(made), "#*Mapped Style");
    EXPECT_EQ(ChooseStyleForField(0, kDuplicateStyleEntry), 0) << "no copy of the automatic style";
}

std::string ShotDir() {
    return test::TestBinaryDir() + "/test-output";
}

// The styles' popup is as wide as the longest name also when it opens from a click, with no
// drawing under way to measure in: no name is cut.
TEST_F(StylesWindowTest, TheStylePopupIsAsWideAsTheLongestNameWithoutADrawing) {
    app::GdiDevice* device = app::Gdi().device;
    // Taking the device away puts the measuring in the same state as a click outside painting. The
    // old device is put back before the check.
    app::SetGdiDevice(nullptr);
    const int width = StyleMenuWidth();
    app::SetGdiDevice(device);
    // Allows 8 pixels for each of the 15 characters, so the popup must be at least 120 pixels
    // wide.
    EXPECT_GE(width, int(std::string("Organ 1+2/3+4/5").size()) * 8);
}

TEST(StylesWindowScreenshot, ListAndStavesUnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(ShotDir());
    const char* names[] = {"styles-list", "styles-piano", "styles-drums"};
    for (const char* n : names)
        std::filesystem::remove(ShotDir() + "/" + n + ".png");
    // Starts this same program again under a virtual X server, limited to the test below. A
    // skipped test also exits with 0, so the result alone proves little and the pictures are
    // checked too.
    EXPECT_EQ(test::RunSelfUnderXvfb("StylesWindowTest.PicturesUnderXvfb"), 0);
    for (const char* n : names)
        EXPECT_TRUE(std::filesystem::exists(ShotDir() + "/" + n + ".png")) << n;
}

TEST_F(StylesWindowTest, PicturesUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    struct Shot {
        const char* name;
        int32_t style;
    } shots[] = {{"styles-list", kStylesListMode},
                 {"styles-piano", Named(" Piano")},
                 {"styles-drums", Named("Drums")}};
    for (const Shot& s : shots) {
        uint8_t* c = Open(s.style);
        ASSERT_NE(c, nullptr);
        auto* r = view::EditorWindowOfContent(c)->record;
        gui::MoveWindow(r->window, 0, 0, 900, 360, true);
        gui::InvalidateRect(r->window, nullptr, false);
        // Gives the X server at least 20 * 20 ms = 0.4 seconds to resize and paint the window,
        // handling its messages in between, before the picture is taken.
        for (int i = 0; i < 20; ++i) {
            Pump();
            usleep(20000);
        }
        EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/" + s.name + ".png")) << s.name;
        // Something was drawn: dark text pixels on the light window.
        gui::BitmapObject* grab = gui::GrabWindowToBitmap(r->window);
        ASSERT_NE(grab, nullptr);
        int dark = 0;
        // Looks only at the lowest byte of each pixel, which is enough to tell dark text from a
        // light background.
        for (int32_t y = 0; y < gui::BitmapHeight(grab); ++y)
            for (int32_t x = 0; x < gui::BitmapWidth(grab); ++x)
                dark += (gui::BitmapPixel(grab, x, y) & 0xFF) < 80;
        gui::DeleteBitmap(grab);
        EXPECT_GT(dark, 200) << s.name;
    }
}

} // namespace
