// The editors' bar ruler: the SMPTE ruler's tables and zoom index, how a ruler's height is
// divided, the redraw range of a locator change, the song-start clamp and shift, and a picture of
// the matrix's ruler with cycle, autodrop, a marker and the grey area past the sequence's end.
#include "arrange_fixture.h"

#include <filesystem>

#include "editors/arrange_clicks.h"
#include "editors/editor_ruler.h"
#include "editors/matrix_window.h"
#include "midiengine/transport.h"
#include "platform/gui/draw_surface.h"
#include "platform/gui/paint.h"
#include "score/layout/xmap.h"
#include "song/events.h"
#include "song/markers.h"
#include "song/sequence.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/surface_device.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// Positions count 1/256 of a tick, so a whole-tick position has a zero low byte, and the event
// words below store the status there. A bar is 3840 ticks, or 983040 units, so an int32_t holds
// about 2184 bars.
constexpr int32_t kTick = 256, kBar = 3840 * kTick;

TEST(RulerTables, SmpteZoomIndexLabelsAndSubTicks) {
    EXPECT_EQ(SmpteZoomIndex(10, 120 * 10000, false), 11);
    EXPECT_EQ(SmpteLabelSeconds(11), 2);
    EXPECT_EQ(SmpteZoomIndex(10, 10 * 10000, false), 15);
    EXPECT_EQ(SmpteZoomIndex(4, 200 * 10000, true), 10);
    // The tables end where they end.
    EXPECT_EQ(SmpteLabelSeconds(-4), 1);
    // An index outside the table takes the nearest end entry: -4 reads the first label, 99 the
    // last. The rate lookups below are probed past their ends in the same way.
    EXPECT_EQ(SmpteLabelSeconds(99), 60);
    EXPECT_EQ(SmpteBitsPerSecond(1), 2000);
    EXPECT_EQ(SmpteBitsPerSecond(200), 2400);
    EXPECT_EQ(SmpteFramesPerSecond(-1), 24);
    EXPECT_EQ(SmpteFramesPerSecond(9), 30);
    // At rate 1 a second is 2000 bits, so 80 bits is 1/25 second and 500 bits is 1/4 second.
    EXPECT_EQ(SmpteSubTickBits(3, 1), 80) << "a frame below index 7";
    EXPECT_EQ(SmpteSubTickBits(8, 1), 500) << "a quarter second";
    EXPECT_EQ(SmpteSubTickBits(19, 0), 2 * 1920);
    EXPECT_EQ(SmpteSubTickBits(25, 0), 4 * 1920);
    EXPECT_EQ(SmpteSubTickBits(14, 2), 2400);
}

TEST(RulerTables, HeightsAndRedrawRanges) {
    // Here the usable area is five pixels less than the height. The SMPTE ruler takes all 36 of
    // them, which leaves no room for bars; at 50 and 70 it takes just a part.
    const RulerLayout only = RulerLayoutOf(41, true);
    EXPECT_EQ(only.area, 36);
    EXPECT_EQ(only.smpte_height, 36);
    EXPECT_FALSE(only.bars) << "a 36-pixel area shows only the SMPTE ruler";
    EXPECT_EQ(RulerLayoutOf(50, true).smpte_height, 12);
    EXPECT_EQ(RulerLayoutOf(70, true).smpte_height, 20);
    // Without SMPTE the marker line comes after one top row and two strips of 7: 1 + 7 + 7 = 15.
    // The picture test below derives its probe rows from the same stacking.
    const RulerLayout plain = RulerLayoutOf(30, false);
    EXPECT_EQ(plain.strip, 7);
    EXPECT_EQ(plain.marker_line, 15);
    EXPECT_EQ(plain.smpte_height, 0);
    struct Case {
        int32_t a, b, c, d, from, to;
    };
    // An end that both ranges share needs no redraw: 10-50 becoming 10-30 leaves 30-50, and
    // becoming 40-50 leaves 10-40. When both ends differ, the result spans everything from the
    // lowest to the highest.
    for (const Case& k :
         {Case{10, 50, 10, 30, 30, 50}, Case{10, 50, 40, 50, 10, 40}, Case{10, 50, 20, 90, 10, 90}}) {
        // The result is not returned but left in shared state, which RulerRedrawRange reads, so
        // each call must be checked before the next one replaces it.
        RulerUnionRange(k.a, k.b, k.c, k.d);
        EXPECT_EQ(RulerRedrawRange().from, k.from);
        EXPECT_EQ(RulerRedrawRange().to, k.to);
    }
}

// Gives each test a fresh, plain sequence to open in the matrix; its number stays in seq.
class RulerTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        InstallMatrixWindow();
        seq = song::CreateNamedSequence(" Ruled");
        ASSERT_GT(seq, 0);
        // With the folder bit cleared, the new sequence counts as a sequence of events and not as
        // a folder.
        song->ptr(song::SequenceByNumber(seq))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
    }
    int32_t seq = 0;
};

TEST_F(RulerTest, TheSongStartStopsAt36QuarterNotesAndShiftsOnlyWhenAllFit) {
    // The lower limit is 36 quarter notes of 960 ticks, 34560 ticks before bar 1, so -50000 is cut
    // to it and -960 passes. The input is 64-bit, so 1 << 40 can be cut to the upper limit instead
    // of wrapping.
    EXPECT_EQ(ClampSongStartOffset(-50000LL * kTick), -34560 * kTick);
    EXPECT_EQ(ClampSongStartOffset(-960 * kTick), -960 * kTick);
    EXPECT_EQ(ClampSongStartOffset(int64_t(1) << 40), song::ev::kMaxPosition - song::ev::kBar1);
    EnsureTracks(1);
    // The -1 in place of a sequence number makes a new sequence for the launch; its number is then
    // read from bytes 12 and 13 of the launch.
    const song::Addr l = song::CreateLaunch(folder, song::ev::kBar1 + kBar, -1, 1, false);
    ASSERT_NE(l, 0u);
    const int32_t n = int16_t(platform::le16(song->ptr(l + 12)));
    uint8_t u[6] = {0xB0, 0, 0, 0, 64, 7};
    // Position and status share one little-endian word, with the status in the low byte. This
    // overwrites the first four bytes of u; the value 64 and controller number 7 after them stay.
    platform::put_le32(u, uint32_t(song::ev::kBar1) | 0xB0);
    ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, song::ev::kBar1, u, 1, 0), 0u);
    // Looks the launch up again by its sequence number at each call, so the check does not depend
    // on the address l staying valid after a shift.
    const auto launch_at = [&] {
        return song::WordPosition(
            song::UnitWord(song::FindSequenceLaunch(song::FirstEventOfSequence(folder), n)));
    };
    // The return value counts the events that do not fit. The launch would land at -1 bar and the
    // controller inside its sequence at -2 bars, so both are counted and the whole shift is
    // dropped; 0 means that everything moved.
    EXPECT_EQ(ShiftSongEvents(-2 * kBar - song::ev::kBar1), 2) << "the launch and its event would leave";
    EXPECT_EQ(launch_at(), song::ev::kBar1 + kBar) << "nothing moved";
    EXPECT_EQ(ShiftSongEvents(960 * kTick), 0);
    EXPECT_EQ(launch_at(), song::ev::kBar1 + kBar + 960 * kTick);
}

TEST_F(RulerTest, TheMatrixRulerShowsLocatorsMarkersAndTheSequenceEnd) {
    song::SetSequenceLength(seq, 2 * kBar, kTick);
    app::WindowRecord* r = view::OpenWindowOfType(kMatrixWindowType, seq);
    ASSERT_NE(r, nullptr);
    uint8_t* m = static_cast<uint8_t*>(r->content);
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 900, 700, true);
    gui::MoveWindow(r->window, 0, 0, 760, 360, true);
    // A reversed cycle (left after right) and autodrop both on, a marker in bar 2.
    song::SetHeaderU32(song, 258, uint32_t(song::ev::kBar1 + kBar + 1920 * kTick));
    song::SetHeaderU32(song, 262, uint32_t(song::ev::kBar1 + kBar));
    // Header fields 266 and 270 hold the autodrop ends, as 258 and 262 hold the cycle's. This
    // range runs from 960 to 2880 ticks in bar 1, clear of the cycle in bar 2, so each can be
    // probed apart from the other.
    song::SetHeaderU32(song, 266, uint32_t(song::ev::kBar1 + 960 * kTick));
    song::SetHeaderU32(song, 270, uint32_t(song::ev::kBar1 + 2880 * kTick));
    // Byte 242 switches the cycle on and byte 243 the autodrop.
    song->data()[242] = 1;
    song->data()[243] = 1;
    ASSERT_NE(song::CreateMarker(song::ev::kBar1 + kBar, kBar / 2, "Verse", false, 0), 0u);
    // The header was written directly, so the window is invalidated by hand and painted before the
    // picture is taken.
    gui::InvalidateRect(r->window, nullptr, false);
    gui::UpdateWindow(r->window);
    Pump();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    // The PNG is there to be looked at; the checks below read the bitmap grabbed after it.
    ASSERT_TRUE(gui::GrabWindowToPng(r->window, out + "editor_ruler.png"));
    gui::BitmapObject* img = gui::GrabWindowToBitmap(r->window);
    ASSERT_NE(img, nullptr);
    gui::Point origin{0, 0};
    gui::ClientToScreen(r->window, &origin);
    const gui::Rect frame = gui::GetWindowRect(r->window);
    auto pixel = [&](int32_t px, int32_t py) {
        // The bitmap covers the whole window with its frame, so client coordinates are moved by
        // the client area's offset. With the window at (100, 100) and the client origin at (108,
        // 130), client pixel (5, 2) is read at (13, 32).
        return gui::BitmapPixel(img, px + origin.x - frame.left, py + origin.y - frame.top);
    };
    const RulerLayout l = RulerLayoutOf(kMatrixRulerHeight, false);
    // Middle rows of the two strips, which start below one top row. With strips of 7 pixels that
    // is row 4 for the cycle and row 11 for the autodrop.
    const int32_t cycle_y = 1 + (l.strip - 1) / 2, drop_y = 1 + l.strip + l.strip / 2;
    // The reversed cycle: a 3-pixel strip at its right end, nothing inverted beyond it.
    const int32_t right = score::EditorClockToX(m, song::ev::kBar1 + kBar);
    // One pixel past the right locator lies in the 3-pixel strip, eight pixels past it is beyond;
    // both are on the same row.
    EXPECT_NE(pixel(right + 1, cycle_y), pixel(right + 8, cycle_y));
    // The autodrop range inverted in the strip below.
    const int32_t drop = score::EditorClockToX(m, song::ev::kBar1 + 1920 * kTick);
    // The probe is the middle of the autodrop range, at 1920 ticks. The cycle starts a bar later,
    // so the upper strip is not inverted at this x and serves as the reference.
    EXPECT_NE(pixel(drop, drop_y), pixel(drop, cycle_y));
    // Past the sequence's end (after its 22-pixel box) the ruler is greyed.
    const int32_t end = score::EditorClockToX(m, song::ev::kBar1 + 2 * kBar);
    const int32_t body = score::EditorClockToX(m, song::ev::kBar1 + kBar / 4);
    bool greyed = false;
    // Compares two neighbouring columns with the ruler inside the sequence; one difference is
    // enough, so a column that happens to match does not fail the test.
    for (int32_t dx = 0; dx < 2 && !greyed; ++dx)
        greyed = pixel(end + 30 + dx, kMatrixRulerHeight - 6) != pixel(body + dx, kMatrixRulerHeight - 6);
    EXPECT_TRUE(greyed);
    // The grabbed bitmap belongs to the test. The checks since the grab are EXPECTs, so a failed
    // one still reaches this line.
    gui::DeleteBitmap(img);
}

// Drives a ruler gesture by hand on an open matrix whose sequence is two bars long. One gesture
// object serves every press of a test, and the cycle and autodrop start switched off.
class RulerGestureTest : public RulerTest {
protected:
    void SetUp() override {
        RulerTest::SetUp();
        song::SetSequenceLength(seq, 2 * kBar, kTick);
        app::WindowRecord* r = view::OpenWindowOfType(kMatrixWindowType, seq);
        ASSERT_NE(r, nullptr);
        m = static_cast<uint8_t*>(r->content);
        gui::MoveWindow(r->window, 0, 0, 900, 360, true);
        Pump();
        pass.content = m;
        pass.sequence = seq;
        song->data()[242] = song->data()[243] = 0;
    }
    // Bars count from 0 here, so X(1) is the start of the second bar. At gives the same place as a
    // song position.
    int32_t X(int bar) { return score::EditorClockToX(m, song::ev::kBar1 + bar * kBar); }
    int32_t At(int bar) { return song::ev::kBar1 + bar * kBar; }
    // Left and right as stored, not sorted: a reversed cycle comes back with the larger position
    // first.
    std::pair<int32_t, int32_t> Cycle() {
        return {int32_t(song::HeaderU32(song, 258)), int32_t(song::HeaderU32(song, 262))};
    }
    uint8_t* m = nullptr;
    RulerPass pass;
    RulerGesture g;
    const int32_t strip_y = 2, h = kMatrixRulerHeight;
};

TEST_F(RulerGestureTest, TheCycleIsDrawnMovedReversedAndSwitchedOff) {
    song::SetSequenceLength(seq, 10 * kBar, kTick); // its end box out of the way
    // A switched-off cycle comes on and a new range is drawn from the click.
    ASSERT_TRUE(g.Press(m, pass, X(1), strip_y, 0, h, 0));
    EXPECT_EQ(g.kind(), RulerGesture::Kind::Cycle);
    // The press alone switches the cycle on, before any movement.
    EXPECT_EQ(song->data()[242], 1);
    g.Move(X(3), strip_y);
    // The header follows the drag, so the range can be read before the release.
    EXPECT_EQ(Cycle(), std::make_pair(At(1), At(3)));
    EXPECT_EQ(g.tag_operation(), "Cycle");
    g.Release(X(3), strip_y, true);
    EXPECT_EQ(song->data()[242], 1);
    // Inside the range the whole range moves.
    g.Press(m, pass, X(2), strip_y, 0, h, 0);
    // The cycle runs from 1 to 3 and is taken at 2. Moving the mouse one bar shifts both ends by
    // one, giving 2 to 4.
    EXPECT_EQ(g.grab(), RulerGesture::Grab::Whole);
    g.Move(X(3), strip_y);
    g.Release(X(3), strip_y, true);
    EXPECT_EQ(Cycle(), std::make_pair(At(2), At(4)));
    // With Shift the nearer end: the left one past the right gives a reversed cycle.
    g.Press(m, pass, X(2), strip_y, 0, h, kModShiftKey);
    EXPECT_EQ(g.grab(), RulerGesture::Grab::LeftEnd);
    g.Move(X(5), strip_y);
    // The ends are not swapped when the left one passes the right: 5 stays left and 4 right, and
    // the tag then says that the range is skipped.
    EXPECT_EQ(Cycle(), std::make_pair(At(5), At(4)));
    EXPECT_EQ(g.tag_operation(), "   at");
    EXPECT_NE(g.tag_value().find("  Skip"), std::string::npos) << g.tag_value();
    g.Release(X(5), strip_y, true);
    // A short click on the range switches it off.
    g.Press(m, pass, X(4), strip_y, 0, h, 0);
    // The last argument tells a drag (true) from a short click (false); the short click on the
    // range is what switches the cycle off.
    g.Release(X(4), strip_y, false);
    EXPECT_EQ(song->data()[242], 0);
    // Released below the ruler, a new range becomes a marker.
    const song::Addr markers = song::MarkerListEvents();
    int before = 0;
    // Guards against a zero list address before a marker exists. The count after the drag asks for
    // the list anew instead of reusing this address.
    for (song::Addr e = markers ? song::FirstEventAt(markers) : 0; e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        ++before;
    g.Press(m, pass, X(6), strip_y, 0, h, 0);
    // The cycle is off again, so this press starts a new range; the mouse ends 40 pixels below the
    // ruler.
    g.Move(X(7), h + 40);
    g.Release(X(7), h + 40, true);
    int after = 0;
    for (song::Addr e = song::FirstEventAt(song::MarkerListEvents()); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        ++after;
    EXPECT_EQ(after, before + 1);
}

// A cycle drawn in the ruler is the transport's own: its settings take the range, so the next
// recalculation of the locators (each Play makes one) keeps it and the cycle plays.
TEST_F(RulerGestureTest, ADrawnCycleBecomesTheTransportsCycle) {
    song::SetSequenceLength(seq, 10 * kBar, kTick);
    ASSERT_TRUE(g.Press(m, pass, X(2), strip_y, 0, h, 0));
    g.Move(X(4), strip_y);
    g.Release(X(4), strip_y, true);
    // Recomputes the header's locators from the transport's settings. A range written to the
    // header alone would be lost here.
    midi::RecalcLocatorsAndPunch();
    EXPECT_EQ(Cycle(), std::make_pair(At(2), At(4)));
    EXPECT_EQ(midi::CycleToggle(0x200), 1) << "the cycle switch is on";
    // A short click switches it off for the transport too.
    g.Press(m, pass, X(3), strip_y, 0, h, 0);
    g.Release(X(3), strip_y, false);
    EXPECT_EQ(midi::CycleToggle(0x200), 0);
    EXPECT_EQ(song->data()[242], 0);
}

TEST_F(RulerGestureTest, TheEndBoxSetsTheLengthWithOneUndoStepAndTheBarGridSetsThePosition) {
    ASSERT_TRUE(g.Press(m, pass, X(2) + 5, h - 8, 0, h, 0));
    EXPECT_EQ(g.kind(), RulerGesture::Kind::LimitEnd);
    // Press and move both lie 5 pixels right of a bar line, so the grab offset cancels out and the
    // delta is exactly one bar.
    g.Move(X(3) + 5, h - 8);
    EXPECT_EQ(SequenceLimitDrag().end_delta, kBar);
    EXPECT_EQ(g.tag_operation(), "Start");
    EXPECT_TRUE(g.Release(X(3) + 5, h - 8, true));
    EXPECT_EQ(song::GetSequenceLength(seq), 3 * kBar);
    // The drag's delta is shared state, and the release puts it back to 0 once the length is set;
    // a leftover would still look like a drag in progress.
    EXPECT_EQ(SequenceLimitDrag().end_delta, 0);
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(song::GetSequenceLength(seq), 2 * kBar);
    // Below the strips a click sets the song position.
    g.Press(m, pass, X(1), h - 4, 0, h, 0);
    EXPECT_EQ(g.kind(), RulerGesture::Kind::SongPosition);
    g.Release(X(1), h - 4, false);
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongPosition)), At(1));
}

TEST_F(RulerTest, ASongStartPastTheFirstEventIsRefused) {
    EnsureTracks(1);
    const song::Addr l = song::CreateLaunch(folder, song::ev::kBar1, -1, 1, false);
    ASSERT_NE(l, 0u);
    song::SetHeaderU32(song, song::hdr::kSongStart, uint32_t(song::ev::kBar1));
    const auto launch_at = [&] {
        return song::WordPosition(song::UnitWord(song::FindFirstLaunch(song::FirstEventOfSequence(folder))));
    };
    // The launch stands right at the song start, so a start one bar later would leave it before
    // the start. The move is refused as a whole: neither the start nor the launch changes.
    EXPECT_FALSE(MoveSongStart(kBar, false));
    EXPECT_EQ(song::HeaderU32(song, song::hdr::kSongStart), uint32_t(song::ev::kBar1))
        << "the old start kept";
    EXPECT_EQ(launch_at(), song::ev::kBar1);
    EXPECT_TRUE(MoveSongStart(-kBar, false));
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongStart)), song::ev::kBar1 - kBar);
    // The start went a bar earlier and the launch's position a bar later, so the launch keeps its
    // distance of one bar from bar 1.
    EXPECT_EQ(launch_at(), song::ev::kBar1 + kBar);
    EXPECT_TRUE(MoveSongStart(-50000 * kTick, true));
    // The limit applies to the resulting offset from bar 1, not to the step: -3840 - 50000 ticks
    // is cut to -34560.
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongStart)), song::ev::kBar1 - 34560 * kTick);
    EXPECT_EQ(launch_at(), song::ev::kBar1 + kBar) << "kept with the second button";
}

TEST_F(RulerTest, AChangeRedrawsOnlyItsRangeOfTheRuler) {
    app::WindowRecord* r = view::OpenWindowOfType(kMatrixWindowType, seq);
    ASSERT_NE(r, nullptr);
    uint8_t* m = static_cast<uint8_t*>(r->content);
    song::SetHeaderU32(song, 258, uint32_t(song::ev::kBar1 + kBar));
    song::SetHeaderU32(song, 262, uint32_t(song::ev::kBar1 + 2 * kBar));
    song::SetHeaderU32(song, 266, uint32_t(song::ev::kBar1 + 3 * kBar));
    song::SetHeaderU32(song, 270, uint32_t(song::ev::kBar1 + 4 * kBar));
    song->data()[242] = 1;
    song->data()[243] = 0;
    // Flags for a pending switch; byte 625 is the autodrop's, set further down. Both start
    // cleared, so that message 1040 finds nothing to redraw.
    song->data()[624] = song->data()[625] = 0;
    struct Case {
        int code;
        int32_t p1, p2;
        bool drawn;
        int32_t from, to; // bars from bar 1
    };
    // With both ranges asked for, the redraw runs from the cycle's start at 1 to the autodrop's
    // end at 4. It includes the gap between them, even though the autodrop is off.
    const Case cases[] = {
        {kCycleChangeMessage, 0, 0, true, 1, 2}, // the cycle alone
        {kCycleChangeMessage, 1, 1, true, 1, 4}, // both ranges asked for
        {1040, 0, 0, false, 0, 0},               // no switch pending: nothing
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RulerChangeRange(c.code, c.p1, c.p2), c.drawn) << c.code;
        // When nothing is drawn the stored range has no meaning for this case, so it is not
        // checked.
        if (!c.drawn) continue;
        EXPECT_EQ(RulerRedrawRange().from, song::ev::kBar1 + c.from * kBar) << c.code;
        EXPECT_EQ(RulerRedrawRange().to, song::ev::kBar1 + c.to * kBar) << c.code;
    }
    // A pending autodrop switch: the old autodrop range joined with the new one.
    song->data()[625] = 1;
    // Here the parameters are the new range's ends, 5 and 6. The header still holds the old range,
    // 3 to 4, so the union is 3 to 6.
    ASSERT_TRUE(RulerChangeRange(kDropChangeMessage, song::ev::kBar1 + 5 * kBar, song::ev::kBar1 + 6 * kBar));
    EXPECT_EQ(RulerRedrawRange().from, song::ev::kBar1 + 3 * kBar);
    EXPECT_EQ(RulerRedrawRange().to, song::ev::kBar1 + 6 * kBar);
    song->data()[625] = 0;
    // Drawn into an image: the cycle change leaves the pixels outside its range as they were.
    gui::DrawSurface surface(900, 40);
    view::SurfaceDevice device(surface);
    app::GdiDevice* previous = app::Gdi().device;
    app::SetGdiDevice(&device);
    // No window paint sets up the drawing port here, so its current flag, panel and clip are set
    // by hand to cover the whole image.
    view::PortLayer().window_current = true;
    view::PortSetPanelRect(view::RectRecord{0, 0, 900, 40});
    view::PortResetClip();
    // Pure green marks untouched pixels. It is the same number whether red or blue is the low
    // byte.
    app::SetForeColorRef(0x00FF00);
    app::FillBox(0, 0, 900, 40);
    RulerPass pass;
    pass.content = m;
    pass.offset = 0;
    ASSERT_TRUE(DrawRuler(pass, 0, 0, 900, kMatrixRulerHeight, kCycleChangeMessage, 0, 0));
    const int32_t left = score::EditorClockToX(m, song::ev::kBar1 + kBar);
    const int32_t right = score::EditorClockToX(m, song::ev::kBar1 + 2 * kBar);
    // Keeps the probe to the right of the range inside the 900-pixel image.
    ASSERT_LT(right + 10, 900);
    EXPECT_EQ(surface.Pixel(left - 10, 5), 0x00FF00u) << "left of the range";
    EXPECT_EQ(surface.Pixel(right + 10, 5), 0x00FF00u) << "right of the range";
    EXPECT_NE(surface.Pixel((left + right) / 2, 5), 0x00FF00u) << "inside it";
    // Code 0 draws it whole.
    ASSERT_TRUE(DrawRuler(pass, 0, 0, 900, kMatrixRulerHeight, 0, 0, 0));
    // The same pixel stayed green before, so that was the range's doing and not a ruler that fails
    // to reach this far.
    EXPECT_NE(surface.Pixel(right + 10, 5), 0x00FF00u);
    // The global device still points at the local one, so the previous device is put back before
    // the locals are destroyed.
    app::SetGdiDevice(previous);
}

} // namespace
