// Drawing display lists: what chords of laid-out notes draw (heads, stems, flags, beams, ties,
// ledger lines, accidentals, dots), the tie's arcs by thickness, the beam line's slant limits and
// the cap on ledger lines.
#include "score/draw/display_drawing.h"
#include "score/draw/score_symbols.h"

#include <memory>

#include "app/platform/gdi.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/attributes.h"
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

constexpr int32_t kQ = 960 * 256, kBar = 4 * kQ;
constexpr int32_t kTop = 60;

struct Note {
    int32_t at, length;
    int pitch = 72;
};

class DisplayDrawingTest : public SongTest {
protected:
    static void SetUpTestSuite() {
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
        BuildScoreLayoutTables();
        ResetSpelling();
        ResetScoreGlyphState();
        ResetScoreDrawing();
        InitScoreFontTables(ScoreFontBlockTable());
        SetScoreZoomFactor(150);
        SetScoreFontSize(9); // 12-pixel staff spaces
        surface = std::make_unique<gui::DrawSurface>(900, 200, 0xFFFFFF);
        device = std::make_unique<view::SurfaceDevice>(*surface);
        app::ResetGdi();
        app::SetGdiDevice(device.get());
        const int32_t start = int32_t(HeaderU32(song, hdr::kSongStart));
        Addr e = CreateLaunch(4, start, -1, 1, false);
        ASSERT_NE(e, 0u);
        seq = ReadI16(song, e + 12);
    }
    void TearDown() override {
        app::SetGdiDevice(nullptr);
        SongTest::TearDown();
    }
    void Add(const Note& n) {
        uint8_t units[12] = {};
        platform::put_le32(units, uint32_t(kBar1Position + n.at) | 0x90);
        units[4] = 100, units[5] = uint8_t(n.pitch);
        platform::put_le32(units + 6, uint32_t(-n.length) | 0x80);
        ASSERT_NE(InsertEventSorted(kTableSequences, seq, kBar1Position + n.at, units, 2, 0), 0u);
    }
    // Lays the notes out (one bar, beams on), merges the list alone and draws it.
    const ScoreDrawState& Draw(const std::vector<Note>& notes, int output = 0) {
        for (const Note& n : notes)
            Add(n);
        StaffLayoutInput in;
        in.sequence = seq;
        in.stave[stv::kModes] = 0x08;
        in.first = kBar1Position;
        in.last = kBar1Position + kBar;
        in.unit = ScoreMetrics().unit;
        in.interpretation = 11 | 0x1000; // "16,24", one dot
        LayoutStaffRange(list, in, kNoPosition, 0);
        std::vector<MergeStaff> staves(1);
        staves[0].list = &list;
        MergeStaffLists(staves, map, 1 << 30, 16, 16);
        StaffPlacement at;
        at.top = kTop;
        at.factor = 150;
        at.sequence = seq;
        ResetScoreDrawing();
        ScoreDrawing().output = output;
        DrawStaffLines(at, 0, 900);
        DrawDisplayList(list, map, at);
        return ScoreDrawing();
    }
    int DarkPixels(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        int n = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                n += (surface->Pixel(x, y) & 0xFF) < 128;
        return n;
    }
    // Pixels of the selection's blue (pixels are 0x00BBGGRR).
    int BluePixels(const ScoreHit& h) const {
        int n = 0;
        for (int32_t y = h.top; y < h.bottom; ++y)
            for (int32_t x = h.left; x < h.right; ++x) {
                const uint32_t p = surface->Pixel(x, y);
                n += ((p >> 16) & 0xFF) > 150 && (p & 0xFF) < 100;
            }
        return n;
    }
    int32_t seq = 0;
    ScoreDisplayList list;
    ScoreXMap map;
    std::unique_ptr<gui::DrawSurface> surface;
    std::unique_ptr<view::SurfaceDevice> device;
};

TEST_F(DisplayDrawingTest, ChordsDrawWhatTheirValuesAndNotesAsk) {
    struct Case {
        const char* what;
        std::vector<Note> notes;
        int heads, stems, flags, beams, ties, ledgers, accidentals, dots;
    } cases[] = {
        {"a whole note has no stem", {{0, kBar}}, 1, 0, 0, 0, 0, 0, 0, 0},
        {"a lone eighth has a stem and a flag", {{0, kQ / 2}}, 1, 1, 1, 0, 0, 0, 0, 0},
        // Level one across both spans, level two between the sixteenths.
        {"an eighth and two sixteenths share beams",
         {{0, kQ / 2}, {kQ / 2, kQ / 4}, {3 * kQ / 4, kQ / 4}},
         3,
         3,
         0,
         3,
         0,
         0,
         0,
         0},
        {"middle C takes a ledger line", {{0, kBar, 60}}, 1, 0, 0, 0, 0, 1, 0, 0},
        {"F sharp shows its accidental", {{0, kBar, 66}}, 1, 0, 0, 0, 0, 0, 1, 0},
        {"a dotted quarter", {{0, 3 * kQ / 2}}, 1, 1, 0, 0, 0, 0, 0, 1},
        // Two tied eighths in two beats: flags, no beam.
        {"a quarter from half a beat in", {{kQ / 2, kQ}}, 2, 2, 2, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        const ScoreDrawState& s = Draw(c.notes);
        EXPECT_EQ(s.heads, c.heads) << c.what;
        EXPECT_EQ(s.stems, c.stems) << c.what;
        EXPECT_EQ(s.flags, c.flags) << c.what;
        EXPECT_EQ(s.beams, c.beams) << c.what;
        EXPECT_EQ(s.ties, c.ties) << c.what;
        EXPECT_EQ(s.ledgers, c.ledgers) << c.what;
        EXPECT_EQ(s.accidentals, c.accidentals) << c.what;
        EXPECT_EQ(s.dots, c.dots) << c.what;
        EXPECT_GE(s.signs, 3) << c.what; // clef, key and time at the start
        TearDown();
    }
}

// On the screen the head of a selected note shows in blue, the others in black; a print shows
// every head black.
TEST_F(DisplayDrawingTest, ASelectedNoteShowsInBlueOnTheScreenOnly) {
    for (const int output : {0, 1}) {
        SetUp();
        Add({0, kQ, 72});
        Add({kQ, kQ, 74});
        song::DeselectAllEvents(song::FirstEventOfSequence(seq)); // an inserted event comes selected
        song::ToggleEventSelection(song::FirstEventOfSequence(seq));
        const ScoreDrawState& s = Draw({}, output);
        std::vector<ScoreHit> heads;
        for (const ScoreHit& h : s.hits)
            if (h.type == dobj::kChord) heads.push_back(h);
        ASSERT_EQ(heads.size(), 2u);
        EXPECT_EQ(BluePixels(heads[0]) > 10, output == 0) << "the selected C5, output " << output;
        EXPECT_EQ(BluePixels(heads[1]), 0) << "D5, output " << output;
        EXPECT_GT(DarkPixels(heads[1].left, heads[1].top, heads[1].right, heads[1].bottom), 10);
        TearDown();
    }
}

// A dot stands right of its head, where an undotted head leaves the staff empty.
TEST_F(DisplayDrawingTest, ADotStandsRightOfItsHead) {
    for (const bool dotted : {true, false}) {
        SetUp();
        const ScoreDrawState& s = Draw({{0, dotted ? 3 * kQ : 2 * kQ, 72}}); // C5, its stem down
        ASSERT_FALSE(s.hits.empty());
        const ScoreHit h = s.hits.front();
        const int32_t space = ScoreMetrics().staff_space;
        // Between the space's two lines, beside the head.
        EXPECT_EQ(DarkPixels(h.right + 2, h.top + 2, h.right + space, h.bottom - 1) > 0, dotted)
            << (dotted ? "the dotted half's dot" : "an undotted half");
        TearDown();
    }
}

TEST_F(DisplayDrawingTest, TheRestOfABarDrawsItsRests) {
    const ScoreDrawState& s = Draw({{0, kQ}});
    EXPECT_EQ(s.rests, 2); // a quarter and a half rest
    EXPECT_EQ(s.bars, 0);  // one bar: its line is the end's
}

TEST_F(DisplayDrawingTest, ATripletShowsItsNumberAboveItsBeam) {
    const ScoreDrawState& s = Draw({{0, kQ / 3}, {kQ / 3, kQ / 3}, {2 * kQ / 3, kQ / 3}});
    EXPECT_EQ(s.tuplets, 1);
    EXPECT_EQ(s.heads, 3);
    EXPECT_EQ(s.beams, 2);
    EXPECT_EQ(s.flags, 0);
    // The number stands above the staff.
    EXPECT_GT(DarkPixels(0, kTop - 40, 900, kTop - 4), 0);
}

TEST_F(DisplayDrawingTest, NoteSymbolsDrawByTheirClass) {
    Add({0, kQ, 67}); // G on the second line: stem up
    const Addr e = FirstEventOfSequence(seq);
    // Symbol 3 sits opposite the stem inside the staff, symbol 0 above the staff.
    ASSERT_EQ(ApplyScoreParameter(e, 3, sp::kSymbol), 0);
    ASSERT_EQ(ApplyScoreParameter(e, 0, sp::kSymbol), 0);
    surface->Fill(gui::Rect{0, 0, 900, 200}, 0xFFFFFF);
    const ScoreDrawState& s = Draw({});
    EXPECT_EQ(s.symbols, 2);
    EXPECT_EQ(s.heads, 1);
    // A symbol whose unit went away is not drawn from the stale entry.
    song->ptr(e + 12)[3] = 0x87;
    song->ptr(e + 18)[3] = 0x87;
    ResetScoreDrawing();
    DrawDisplayList(list, map, StaffPlacement{kTop, 5, 2, 0, 0, 150, 10, -(1 << 20), 1 << 20, seq, 0, 0});
    EXPECT_EQ(ScoreDrawing().symbols, 0);
}

TEST_F(DisplayDrawingTest, TieArcsByThicknessAndSide) {
    struct Case {
        int32_t thickness;
        int arcs;
    } cases[] = {{600, 1}, {601, 2}, {900, 2}, {901, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(DrawTie(100, 200, 100, 1, c.thickness), c.arcs) << c.thickness;
    // Below the heads the arc bows down, above them up.
    surface->Fill(gui::Rect{0, 0, 900, 200}, 0xFFFFFF);
    DrawTie(300, 400, 100, 1, 600);
    EXPECT_GT(DarkPixels(340, 102, 360, 140), 0);
    EXPECT_EQ(DarkPixels(340, 60, 360, 99), 0);
    surface->Fill(gui::Rect{0, 0, 900, 200}, 0xFFFFFF);
    DrawTie(300, 400, 100, -1, 600);
    EXPECT_GT(DarkPixels(340, 60, 360, 99), 0);
    EXPECT_EQ(DarkPixels(340, 102, 360, 140), 0);
}

TEST_F(DisplayDrawingTest, BeamLineSlantLimits) {
    BeamInput in;
    in.xs = {0, 20, 40};
    in.up = true;
    in.half_space = 6;
    in.min_slant = 2, in.max_slant = 4, in.slant_factor = 8;
    // Middle one higher, ends close: the slant is under the minimum, so the beam is flat and
    // every stem keeps at least its length.
    in.natural_ends = {100, 90, 104};
    std::vector<int32_t> y = BeamLine(in);
    EXPECT_EQ(y[0], y[1]);
    EXPECT_EQ(y[1], y[2]);
    for (size_t i = 0; i < y.size(); ++i)
        EXPECT_LE(y[i], in.natural_ends[i]);
    // Ends far apart: slanted, but by no more than half "Max. Slant:" per chord.
    in.natural_ends = {100, 80, 20};
    y = BeamLine(in);
    EXPECT_GT(y[0], y[2]);
    EXPECT_LE(y[0] - y[2], in.max_slant * 3 * in.half_space / 2);
    for (size_t i = 0; i < y.size(); ++i)
        EXPECT_LE(y[i], in.natural_ends[i]);
    // Stems down keep their length the other way; with the middle-line rule the beam reaches it.
    in.up = false;
    in.natural_ends = {40, 44, 42};
    in.to_middle = true;
    in.middle_y = 60;
    y = BeamLine(in);
    for (size_t i = 0; i < y.size(); ++i) {
        EXPECT_GE(y[i], in.natural_ends[i]);
        EXPECT_GE(y[i], 60);
    }
}

TEST_F(DisplayDrawingTest, LedgerLinesStopAtFifty) {
    StaffPlacement at;
    at.top = 2000;
    EXPECT_EQ(DrawLedgerLines(10, 12, at, -300, 0), 50);
    EXPECT_EQ(DrawLedgerLines(10, 12, at, -12, 4), 4); // two below, two above
    EXPECT_EQ(DrawLedgerLines(10, 12, at, -8, 0), 0);
}

} // namespace

namespace {

// An octave line that starts far left of the window is still drawn over the notes it covers when
// the window shows only its middle; one that ended before the window is not.
TEST_F(DisplayDrawingTest, AnOctaveLineStartedLeftOfTheWindowStillShows) {
    InstallScoreSymbolDrawing();
    auto octave = [&](int32_t at, int32_t length) {
        uint8_t units[12] = {};
        platform::put_le32(units, uint32_t(kBar1Position + at) | 0x70);
        units[4] = 1, units[5] = kOctaveLineKind;
        platform::put_le32(units + 6, (uint32_t(-length) & ~0xFFu) | 0x80000080u);
        ASSERT_NE(InsertEventSorted(kTableSequences, seq, kBar1Position + at, units, 2, 2), 0u);
    };
    octave(0, kBar); // bar 1 only
    octave(2 * kBar, 14 * kBar);
    for (int k = 0; k < 20 * 4; ++k)
        Add({k * kQ, kQ, 72});
    StaffLayoutInput in;
    in.sequence = seq;
    in.stave[stv::kModes] = 0x08;
    in.first = kBar1Position;
    in.last = kBar1Position + 20 * kBar;
    in.unit = ScoreMetrics().unit;
    in.interpretation = 11 | 0x1000;
    LayoutStaffRange(list, in, kNoPosition, 0);
    std::vector<MergeStaff> staves(1);
    staves[0].list = &list;
    MergeStaffLists(staves, map, 1 << 30, 16, 16);
    StaffPlacement at;
    at.top = kTop;
    at.factor = 150;
    at.sequence = seq;
    at.clip_left = 0, at.clip_right = 900;
    // Scrolled to bar 10: both lines started far to the left.
    at.scroll = MapPositionToPixel(map, at, kBar1Position + 9 * kBar);
    ASSERT_GT(at.scroll - MapPositionToPixel(map, at, kBar1Position + 2 * kBar),
              40 * ScoreMetrics().staff_space)
        << "well beyond what the walk looks back";
    ResetScoreDrawing();
    DrawDisplayList(list, map, at);
    EXPECT_EQ(ScoreDrawing().lines, 1) << "the open line, not the one of bar 1";
    const int32_t y = kTop - 2 * ScoreMetrics().staff_space;
    EXPECT_GT(DarkPixels(100, y - 1, 800, y + 1), 500) << "its line across the window";
}

} // namespace
