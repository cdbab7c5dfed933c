// Symbols, lines, octave lines, tuplet brackets, multiple bar rests and bar repeats: laid out from
// the sequence's events and drawn through the walk, and the pure rules behind them.
#include "score/draw/score_symbols.h"

#include <algorithm>
#include <memory>

#include "app/platform/gdi.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/linear_view.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signatures.h"
#include "score/layout/spelling.h"
#include "score/layout/staff_layout.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"
#include "song_fixture.h"
#include "viewengine/draw/surface_device.h"

namespace {

using namespace songtest;
using namespace mizar;
using namespace mizar::score;

// A third of a quarter is 81920, exactly 320 ticks, so the triplet positions below still leave the
// status byte clear.
constexpr int32_t kQ = 960 * 256, kBar = 4 * kQ;

// Tests insert events with Note and Meta, call Draw, and then read two results: the records in
// list, and the counts, texts and glyphs that the drawing state collected. No pixels are compared.
class ScoreSymbolsTest : public SongTest {
protected:
    static void SetUpTestSuite() {
        // The last argument 0 keeps a platform that the environment has already chosen. The
        // arguments are static because Qt refers to them for as long as the application lives,
        // well past the end of this function.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "score_draw_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(gui::GuiStartup(argc, argv));
    }
    void SetUp() override {
        SongTest::SetUp();
        ResetSignatureGlobals();
        ResetSignatureList();
        ResetScoreSettingsState();
        // The texts are set up with the working settings, so this comes after the reset of those
        // settings.
        InitOctaveSymbolTexts(WorkingScoreSettings());
        BuildScoreLayoutTables();
        ResetSpelling();
        ResetScoreGlyphState();
        ResetScoreDrawing();
        InitScoreFontTables(ScoreFontBlockTable());
        // Draw places its staff with the same factor of 150.
        SetScoreZoomFactor(150);
        SetScoreFontSize(9);
        InstallScoreSymbolDrawing();
        surface = std::make_unique<gui::DrawSurface>(1600, 200, 0xFFFFFF);
        device = std::make_unique<view::SurfaceDevice>(*surface);
        app::ResetGdi();
        // The drawing layer gets a plain pointer, while the fixture keeps ownership of the device.
        app::SetGdiDevice(device.get());
        const int32_t start = int32_t(HeaderU32(song, hdr::kSongStart));
        Addr e = CreateLaunch(4, start, -1, 1, false);
        ASSERT_NE(e, 0u);
        seq = ReadI16(song, e + 12);
    }
    // The device is detached before the fixture's members are destroyed, or the drawing layer
    // would keep a pointer to a freed object. The hooks are emptied as well, since they are shared
    // by the whole process.
    void TearDown() override {
        ScoreDrawPasses() = ScoreDrawHooks{};
        app::SetGdiDevice(nullptr);
        SongTest::TearDown();
    }
    // The position counts from bar 1. A tuplet is six further bytes, copied in as a third unit, so
    // the event grows from two units to three. The result is 0 if the insertion failed.
    Addr Note(int32_t at, int32_t length, int pitch = 72, const uint8_t* tuplet = nullptr) {
        uint8_t units[18] = {};
        platform::put_le32(units, uint32_t(kBar1Position + at) | 0x90);
        units[4] = 100, units[5] = uint8_t(pitch);
        platform::put_le32(units + 6, uint32_t(-length) | 0x80);
        if (tuplet) std::copy(tuplet, tuplet + 6, units + 12);
        return InsertEventSorted(kTableSequences, seq, kBar1Position + at, units, tuplet ? 3 : 2, 2);
    }
    // A score meta event (or, with status 0xB0, a controller) of `units` units; a length makes
    // its second unit.
    Addr Meta(int32_t at, uint8_t kind, uint8_t value, int32_t length = 0, int units = 1,
              uint8_t status = 0x70) {
        std::vector<uint8_t> u(size_t(units) * 6, 0);
        platform::put_le32(u.data(), uint32_t(kBar1Position + at) | status);
        // The value comes before the kind in the event, the reverse of the parameter order.
        u[4] = value, u[5] = kind;
        // The length is raised to at least one tick, so a length left at 0 is stored as -256,
        // giving 0xFFFFFF80. An event of one unit has no room for it and ignores the argument.
        if (units >= 2) platform::put_le32(u.data() + 6, uint32_t(-std::max(length, 256)) | 0x80);
        for (int k = 2; k < units; ++k)
            u[size_t(k) * 6 + 3] = 0x80;
        return InsertEventSorted(kTableSequences, seq, kBar1Position + at, u.data(), units, 2);
    }
    // Takes the events all the way to the drawing: LayoutStaffRange fills list, MergeStaffLists
    // fills map from it, and DrawDisplayList walks the list using the map. Both stay in the
    // fixture for closer checks afterwards. Events after the given number of bars are outside the
    // range. The returned reference is the live state, so a later reset or direct drawing call
    // changes what it shows.
    const ScoreDrawState& Draw(int bars = 1) {
        StaffLayoutInput in;
        in.sequence = seq;
        in.stave[stv::kModes] = 0x08;
        in.first = kBar1Position;
        in.last = kBar1Position + bars * kBar;
        in.unit = ScoreMetrics().unit;
        in.interpretation = 11 | 0x1000;
        LayoutStaffRange(list, in, kNoPosition, 0);
        std::vector<MergeStaff> staves(1);
        staves[0].list = &list;
        MergeStaffLists(staves, map, 1 << 30, 16, 16);
        StaffPlacement at;
        at.top = 80;
        at.factor = 150;
        at.sequence = seq;
        at.clef = 2;
        // Cleared just before drawing, so that the counts belong to this one pass.
        ResetScoreDrawing();
        DrawStaffLines(at, 0, 1600);
        DrawDisplayList(list, map, at);
        return ScoreDrawing();
    }
    // Compares whole texts: a drawn "3:2" does not count as "3".
    bool Drew(const std::string& text) const {
        const auto& t = ScoreDrawing().texts;
        return std::find(t.begin(), t.end(), text) != t.end();
    }
    // Goes from record to record by NextRecord and stops at the list's end, not at the size of its
    // byte buffer, which may be larger.
    size_t CountType(uint8_t type) const {
        size_t n = 0;
        for (size_t r = 0; r < list.end; r = NextRecord(list, r))
            n += RecordType(list, r) == type;
        return n;
    }
    int32_t seq = 0;
    ScoreDisplayList list;
    ScoreXMap map;
    // Declared before the device that draws on it. Members are destroyed in reverse order, so the
    // device goes first.
    std::unique_ptr<gui::DrawSurface> surface;
    std::unique_ptr<view::SurfaceDevice> device;
};

TEST_F(ScoreSymbolsTest, TupletNumbersAndTheirVisibility) {
    using namespace tupletflag;
    // The width counts characters, so "10:12" is 5 and "(3)" is 3. Where neither bracket nor plain
    // number would be visible, the number still shows on screen but not in print. A hidden number
    // next to a visible bracket shows in neither.
    struct Case {
        int n, d, flags;
        const char* text;
        int width;
        bool screen, print;
    } cases[] = {
        {3, 2, 0, "3", 1, true, true},
        {10, 12, kShowDenominator, "10:12", 5, true, true},
        {3, 2, kShowDenominator, "3:2", 3, true, true},
        {1, 1, 0, "1", 1, true, false},               // no bracket: the number on screen only
        {1, 1, kHideNumbers, "(1)", 3, true, false},  // in parentheses
        {3, 2, kHideNumbers, "(3)", 3, false, false}, // the bracket shows, the number not
        {3, 2, kHideNumbers | kHideBracket, "(3)", 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TupletText(c.n, c.d, c.flags), c.text);
        EXPECT_EQ(TupletTextWidth(c.n, c.d, c.flags), c.width);
        EXPECT_EQ(TupletNumberShown(c.n, c.flags, false), c.screen);
        EXPECT_EQ(TupletNumberShown(c.n, c.flags, true), c.print);
    }
}

TEST_F(ScoreSymbolsTest, TheDialogProposesDenominatorsByNumerator) {
    // From a numerator of 5 on, the proposal is a power of two that serves up to one and a half
    // times itself: 4 up to 6, 8 up to 12, 16 up to 24, 32 up to 48. The loops and single values
    // below test both sides of these steps.
    const int expected[] = {1, 3, 2, 3, 4, 4, 8, 8, 8, 8, 8, 8};
    for (int n = 1; n <= 12; ++n)
        EXPECT_EQ(ProposeTupletDenominator(n), expected[n - 1]) << n;
    for (int n = 13; n <= 24; ++n)
        EXPECT_EQ(ProposeTupletDenominator(n), 16) << n;
    EXPECT_EQ(ProposeTupletDenominator(25), 32);
    EXPECT_EQ(ProposeTupletDenominator(48), 32);
    EXPECT_EQ(ProposeTupletDenominator(49), 64);
    EXPECT_EQ(ProposeTupletDenominator(64), 64);
}

TEST_F(ScoreSymbolsTest, AStoredTripletOfEighthsDrawsItsBracketAndNumber) {
    // 3 in the time of 2 eighths: value /8 (3), denominator 2, numerator 3.
    const uint8_t tuplet[6] = {3, 1, 2, 0x84, 0, 0};
    // Only the first note carries the tuplet unit. The other two are plain notes filling the rest
    // of the quarter, yet all three come under one bracket.
    ASSERT_NE(Note(0, kQ / 3, 72, tuplet), 0u);
    ASSERT_NE(Note(kQ / 3, kQ / 3), 0u);
    ASSERT_NE(Note(2 * kQ / 3, kQ / 3), 0u);
    const ScoreDrawState& s = Draw();
    EXPECT_EQ(s.tuplets, 1);
    EXPECT_EQ(s.brackets, 1);
    EXPECT_TRUE(Drew("3"));
    // The group answers clicks as a tuplet.
    EXPECT_TRUE(
        std::any_of(s.hits.begin(), s.hits.end(), [](const ScoreHit& h) { return h.type == dobj::kTuplet; }));
}

TEST_F(ScoreSymbolsTest, ANumeratorOfOneDrawsNoBracketAndTenTwelveItsText) {
    ResetScoreDrawing();
    DrawTupletBracket(100, 300, 40, 40, 8, 1, 1, 0, false);
    EXPECT_EQ(ScoreDrawing().brackets, 0);
    EXPECT_TRUE(Drew("1"));
    ScoreDrawing().output = 1; // printing
    // The "1" from the screen pass is still recorded and has to go, or the check for an empty list
    // would fail.
    ScoreDrawing().texts.clear();
    DrawTupletBracket(100, 300, 40, 40, 8, 1, 1, 0, false);
    EXPECT_TRUE(ScoreDrawing().texts.empty());
    ScoreDrawing().output = 0;
    DrawTupletBracket(100, 300, 40, 40, 8, 10, 12, tupletflag::kShowDenominator, false);
    // The count was 0 through both earlier calls, so this bracket is the first one drawn since the
    // reset.
    EXPECT_EQ(ScoreDrawing().brackets, 1);
    EXPECT_TRUE(Drew("10:12"));
}

TEST_F(ScoreSymbolsTest, OldRestSymbolsByCount) {
    // Each digit stands for one symbol, 3 for four bars, 2 for two and 1 for one, with the largest
    // taken first. Only 1 to 9 bars can be written so; 0 and 10 give an empty string, and drawing
    // 10 then draws no symbols.
    EXPECT_EQ(ChurchRestSymbols(9), "331"); // two four-bar rests and a one-bar rest
    EXPECT_EQ(ChurchRestSymbols(7), "321"); // four, two, one
    EXPECT_EQ(ChurchRestSymbols(3), "21");
    EXPECT_EQ(ChurchRestSymbols(1), "1");
    EXPECT_EQ(ChurchRestSymbols(0), "");
    EXPECT_EQ(ChurchRestSymbols(10), "");
    StaffPlacement at;
    EXPECT_EQ(DrawChurchRests(10, 100, 50, at), 0);
}

TEST_F(ScoreSymbolsTest, MultipleBarRestsCoverTheirEmptyBars) {
    // note_bar counts from 0, so it is also the number of empty bars before the note. A rest never
    // covers more than those: a value of 12 with the note in bar 10 shows 9. Kind 'E' uses the
    // numbered bar even below ten, where 'M' uses the old symbols.
    struct Case {
        uint8_t kind, value;
        int note_bar, bars_shown, rests_drawn;
        bool glyph;
    } cases[] = {
        {'M', 9, 9, 9, 3, false},   // 4 + 4 + 1
        {'M', 7, 9, 7, 3, false},   // 4 + 2 + 1, then two bars of whole rests
        {'M', 0, 9, 9, 3, false},   // "Auto Length" runs to the note in bar 10
        {'M', 12, 9, 9, 3, false},  // stops at the note
        {'M', 10, 11, 10, 0, true}, // ten and more: the bar with the number
        {'E', 9, 9, 9, 0, true},    // the bar with the number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.value));
        TearDown();
        SetUp();
        ASSERT_NE(Meta(0, c.kind, c.value), 0u);
        ASSERT_NE(Note(c.note_bar * kBar, kQ), 0u);
        // One bar more than the empty ones, so that the bar with the note is laid out too.
        const ScoreDrawState& s = Draw(c.note_bar + 1);
        ASSERT_EQ(CountType(dobj::kMultiRest), 1u) << DumpDisplayList(list);
        // This search has no check for the end of the list. It relies on the assertion above,
        // which has established that exactly one such record exists.
        size_t r = 0;
        while (RecordType(list, r) != dobj::kMultiRest)
            r = NextRecord(list, r);
        EXPECT_EQ(int16_t(platform::le16(list.bytes.data() + r + dobj::kBarRestBars)), c.bars_shown);
        EXPECT_EQ(s.bar_rests, 1);
        const bool glyph = std::count(s.glyphs.begin(), s.glyphs.end(), symglyph::kMultiRest) > 0;
        EXPECT_EQ(glyph, c.glyph);
        if (c.glyph) {
            EXPECT_TRUE(Drew(std::to_string(c.bars_shown)));
        }
        // The covered bars draw no rests of their own; the note's bar its chord and two rests,
        // each further empty bar its whole rest.
        EXPECT_EQ(s.rests, c.rests_drawn + 2 + (c.note_bar - c.bars_shown));
        EXPECT_EQ(s.heads, 1);
    }
}

TEST_F(ScoreSymbolsTest, PedalMarksAndFreeSymbolsDrawTheirGlyphs) {
    // With status 0xB0 the kind is a controller number. 64 is the MIDI sustain pedal, pressed at
    // 127 and released at 0.
    ASSERT_NE(Meta(0, 64, 127, 0, 1, 0xB0), 0u);
    ASSERT_NE(Meta(kQ, 64, 0, 0, 1, 0xB0), 0u);
    ASSERT_NE(Meta(2 * kQ, 'N', 2), 0u);
    const ScoreDrawState& s = Draw();
    // The whole list is compared, so the order in time and the absence of further glyphs are
    // tested as well.
    EXPECT_EQ(s.glyphs, (std::vector<uint16_t>{symglyph::kPedalDown, symglyph::kPedalUp, 1026}));
    EXPECT_EQ(s.symbols, 3);
}

TEST_F(ScoreSymbolsTest, AnOctaveLineOfSevenDrawsTheTextOfFour) {
    ASSERT_NE(Meta(0, 'Q', 7, kBar / 2, 2), 0u);
    Draw();
    EXPECT_TRUE(Drew(OctaveText(4)));
    // Guards the check before it, which would prove little if the expected text were empty.
    EXPECT_FALSE(OctaveText(4).empty());
    EXPECT_EQ(CountType(dobj::kOctaveBegin), 1u);
    EXPECT_EQ(CountType(dobj::kOctaveEnd), 1u);
    // The closing record has reset the shift at the end of the walk.
    EXPECT_EQ(ScoreDrawing().octave_shift, 0);
    size_t r = 0;
    while (RecordType(list, r) != dobj::kOctaveBegin)
        r = NextRecord(list, r);
    StaffPlacement at;
    at.factor = 150;
    // Drawing the opening record alone, without its closing one, makes the shift visible while it
    // is in force. The stored 7 acts as 4 here too, not just in the text.
    DrawOctaveRecord(list, r, map, at);
    EXPECT_EQ(ScoreDrawing().octave_shift, 4);
}

TEST_F(ScoreSymbolsTest, AHairpinCutAtTheLineEdgesOpensInProportion) {
    LineSymbolSpan span;
    span.type = linetype::kCrescendo;
    span.x0 = 0, span.x1 = 200, span.y0 = span.y1 = 50, span.height = 40;
    // The edges lie far outside the span, so nothing is cut and the hairpin opens from 0 to its
    // full height of 40.
    LineSymbolDrawn whole = DrawLineSymbol(span, -1000, 1000);
    EXPECT_EQ(whole.start_opening, 0);
    EXPECT_EQ(whole.end_opening, 40);
    LineSymbolDrawn cut = DrawLineSymbol(span, 50, 100);
    EXPECT_EQ(cut.x0, 50);
    EXPECT_EQ(cut.x1, 100);
    EXPECT_EQ(cut.start_opening, 10); // a quarter of the way in
    EXPECT_EQ(cut.end_opening, 20);   // half the opening at the cut end
    span.type = linetype::kDecrescendo;
    cut = DrawLineSymbol(span, 50, 1000);
    // The opening shrinks from the left: at 50 of 200, three quarters of the 40 remain. The right
    // edge is beyond the span, so the end closes fully.
    EXPECT_EQ(cut.start_opening, 30);
    EXPECT_EQ(cut.end_opening, 0);
}

TEST_F(ScoreSymbolsTest, SlursAndLinesLayOutWithTheirExtentAndHandles) {
    ASSERT_NE(Note(0, kQ), 0u);
    ASSERT_NE(Note(kQ, kQ), 0u);
    ASSERT_NE(Meta(0, 0x40, 0, kQ, 5), 0u);
    const Addr hairpin = Meta(2 * kQ, 'A', 0, kQ, 4);
    ASSERT_NE(hairpin, 0u);
    const ScoreDrawState& s = Draw();
    // The slur and the hairpin share one record type, so the count covers both.
    EXPECT_EQ(CountType(dobj::kExtentSymbol), 2u);
    EXPECT_EQ(s.lines, 2);
    EXPECT_EQ(s.handles, 0); // handles show only in their own mode
    // Geometry fields keep their value through the bias.
    const Addr h = FindEventAtOrAfter(FirstEventOfSequence(seq), kBar1Position + 2 * kQ);
    ASSERT_TRUE(SetMetaField(h, linefield::kHeight, 24));
    EXPECT_EQ(MetaField(h, linefield::kHeight), 24);
    // Writing the height has left the neighbouring field alone.
    EXPECT_EQ(MetaField(h, linefield::kStartY), 0);
    EXPECT_FALSE(SetMetaField(h, 9, 1)); // beyond its units
}

// The cursor in g carries over from call to call, so the queries form one sequence and their order
// matters. 400 is both the end of the second range and the line end, and counts as inside.
TEST_F(ScoreSymbolsTest, BarLineGroupRanges) {
    BarLineRanges g;
    g.ranges = {{100, 200}, {300, 400}};
    g.line_end = 400;
    EXPECT_FALSE(InBarLineGroupRange(g, 50));
    EXPECT_TRUE(InBarLineGroupRange(g, 100)); // at its start, before the line end
    EXPECT_TRUE(InBarLineGroupRange(g, 150));
    EXPECT_FALSE(InBarLineGroupRange(g, 250));
    EXPECT_TRUE(InBarLineGroupRange(g, 400));
    EXPECT_FALSE(InBarLineGroupRange(g, 500)); // past the list: the cursor is cleared
    EXPECT_EQ(g.cursor, 0u);
}

} // namespace
