// The page view of a real score window over a song imported from a file csvmidi made: sheets,
// systems and page numbers drawn, the geometry between pixels and pages, and printing through the
// shell's print job to a PDF that pdftoppm renders.
#include "score/page/page_view.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "app/printing.h"
#include "app/window_record.h"
#include "child_process.h"
#include "editors/song_position_scrub.h"
#include "environment/env_objects.h"
#include "midiengine/engine_clock.h"
#include "midiengine/transport.h"
#include "midifunctions/smf_import.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/paint.h"
#include "platform/gui/print.h"
#include "score/draw/display_drawing.h"
#include "score/draw/score_caches.h"
#include "score/draw/score_panel.h"
#include "score/draw/score_tools.h"
#include "score/draw/score_view.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/line_starts.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signs.h"
#include "score/page/page_formats.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/window/score_formats.h"
#include "score/window/staff_table.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/song_position.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_tools.h"
#include "viewengine/messages.h"
#include "viewengine/scroll_areas.h"
#include "viewengine/undo.h"
#include "windows_fixture.h"

using namespace mizar;
using namespace mizar::score;
namespace pb = pagebuf;

// POSIX leaves the declaration of environ to the program. XdotoolPumping hands it to posix_spawnp
// so that xdotool inherits this process's environment, including the DISPLAY variable it needs to
// find the X server.
extern char** environ;

namespace {

// Only builds the path. The printing tests create the directory themselves before they write a
// PDF, and TwoSheetsUnderXvfb creates it before it starts the child process whose tests save
// pictures there.
std::string ShotDir() {
    return test::TestBinaryDir() + "/test-output";
}

// Dispatches queued messages until the queue is empty, but at most 50 a call: a window that keeps
// posting to itself would otherwise hold a test here for good. Callers that expect a chain of
// messages call it several times.
void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

// Looks in /usr/bin alone, not along PATH, so a tool installed elsewhere counts as absent and the
// test that asks for it is skipped instead of failing.
bool Have(const char* tool) {
    return access((std::string("/usr/bin/") + tool).c_str(), X_OK) == 0;
}

// Runs xdotool with the arguments while the window's messages keep running (its drag loops run
// inside them).
void XdotoolPumping(std::vector<std::string> args) {
    // The vector is a by-value copy, so the program name can go in front as argv[0] without
    // touching the caller's arguments.
    args.insert(args.begin(), "xdotool");
    // The pointers lead into the strings of args, so args must not change between here and the
    // spawn. posix_spawnp takes non-const char pointers and finds the end by the null pointer
    // added last.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // A failed start returns without a word. The pointer then never moves, and the expectations of
    // the calling test are what shows it.
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return;
    int status = 0;
    // The wait polls with WNOHANG because a blocking waitpid would stop the message loop, and the
    // window has to answer the pointer while xdotool is still moving it. 3000 rounds of 5 ms bound
    // the wait at a little over 15 seconds.
    for (int guard = 0; waitpid(pid, &status, WNOHANG) == 0 && guard < 3000; ++guard) {
        Pump();
        usleep(5000);
    }
    // Events sent just before xdotool ended can still be on their way when waitpid reports the
    // exit, so the queue is worked off some more before the caller looks at the result.
    for (int i = 0; i < 20; ++i)
        Pump();
}

// A piano part of `bars` bars: a scale of quarters over a held bass note in every bar.
std::string PianoCsv(int bars) {
    std::ostringstream o;
    // The text is csvmidi's input: a format 1 file with 2 tracks and 480 ticks a quarter. Tempo is
    // in microseconds a quarter, so 500000 is 120 beats a minute, and the time signature gives its
    // denominator as a power of two: 4, 2 is 4/4.
    o << "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
      << "1, 0, Time_signature, 4, 2, 24, 8\n1, 0, End_track\n2, 0, Start_track\n2, 0, Title_t, \"Piano\"\n";
    std::vector<std::pair<int, std::string>> events;
    for (int b = 0; b < bars; ++b) {
        // A 4/4 bar is 4 x 480 = 1920 ticks of the file.
        const int t = b * 1920;
        for (int k = 0; k < 4; ++k) {
            // The pitches climb by semitones and start one higher in each bar, modulo 8: bar 0 has
            // 72 73 74 75, bar 7 has 79 72 73 74. They stay within 72 to 79, which other tests
            // rely on when they look for a note of another pitch.
            const int pitch = 72 + (b + k) % 8;
            events.push_back({t + k * 480, "Note_on_c, 0, " + std::to_string(pitch) + ", 90"});
            // Each quarter ends 10 ticks before the next one starts, so the upper notes never
            // overlap.
            events.push_back({t + k * 480 + 470, "Note_off_c, 0, " + std::to_string(pitch) + ", 0"});
        }
        // The bass note has the same pitch in every bar, so it has to end before the next bar's
        // one starts: 1900 leaves 20 ticks between them.
        events.push_back({t, "Note_on_c, 0, 48, 80"});
        events.push_back({t + 1900, "Note_off_c, 0, 48, 0"});
    }
    // The events of a bar are pushed out of order (the bass note's start at t comes after the last
    // quarter's end at t + 1910), while a track's lines have to run forward in time. The stable
    // sort keeps events of one tick in the order they were pushed.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [t, e] : events)
        o << "2, " << t << ", " << e << "\n";
    // The track ends on the bar line after the last bar, 10 ticks behind the last note's end, so
    // the song's length comes out as whole bars.
    o << "2, " << bars * 1920 << ", End_track\n0, 0, End_of_file\n";
    return o.str();
}

// Gives the tests a song and a score window to work on. Import turns the generated text into a
// MIDI file and reads it into the current song, Open then creates a window of a fixed size and
// paints it, and PageView switches it from the linear view to the sheets. Import comes first in
// the tests, because the window shows what the song holds when it opens.
class PageViewTest : public WindowsTest {
protected:
    // The score keeps global state that outlives a test, so it is reset before the font tables and
    // windows are installed. The frame and the song open once those are in place, and the default
    // styles and the settings follow the song.
    void SetUp() override {
        WindowsTest::SetUp();
        environment::InstallEnvironmentSongServices();
        ResetScoreStyleState();
        ResetScoreWindows();
        ResetScoreViews();
        ResetPageViews();
        ResetScoreGlyphState();
        InitScoreFontTables(ScoreFontBlockTable());
        InstallScoreWindow();
        InstallScorePages();
        OpenFrameAndSong();
        CreateDefaultScoreStyles();
        StoreScoreSettings();
    }
    // Takes the layers down from the top: the page views first, then the score views, then the
    // windows, and the base fixture's own state last.
    void TearDown() override {
        ResetPageViews();
        ResetScoreViews();
        ResetScoreWindows();
        WindowsTest::TearDown();
    }
    // Answers false when csvmidi fails or when the reader returns a negative number, so the tests
    // assert on it before they open a window.
    bool Import(int bars) {
        const std::string csv = home_.path() + "/piano.csv", mid = home_.path() + "/piano.mid";
        // The stream is a temporary that is destroyed at the end of the statement. That flushes
        // and closes the file before csvmidi opens it in the next line.
        std::ofstream(csv) << PianoCsv(bars);
        if (test::RunChild({"csvmidi", csv, mid}).status != 0) return false;
        std::ifstream in(mid, std::ios::binary);
        // The extra parentheses around the first iterator keep the line from being read as a
        // function declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return midifunctions::SmfReadFile(bytes.data(), bytes.size()) >= 0;
    }
    // Returns the content block that nearly all of the score's functions take as their first
    // argument, or null when no window opened.
    uint8_t* Open(int w = 900, int h = 700) {
        app::WindowRecord* r = view::OpenWindowOfType(0x7048, 4);
        // ASSERT_NE works only in functions that return void, so the check is an expectation
        // followed by a return of null. The tests assert on the pointer themselves.
        EXPECT_NE(r, nullptr);
        if (!r) return nullptr;
        // A fixed place and size make the pixel positions and the number of systems in view the
        // same from run to run. The tests that look for objects near an edge pass a size of their
        // own.
        gui::MoveWindow(r->window, 0, 0, w, h, true);
        Repaint(view::EditorWindowOfRecord(r)->content());
        return view::EditorWindowOfRecord(r)->content();
    }
    // Marks the whole window invalid (a null rectangle) and pumps five rounds, so that messages
    // which the paint itself causes are handled before the caller reads hits, counters or the page
    // buffer.
    void Repaint(uint8_t* c) {
        gui::InvalidateRect(view::EditorWindowOfContent(c)->record->window, nullptr, false);
        for (int i = 0; i < 5; ++i)
            Pump();
    }
    // The second argument of SetScoreViewFlags holds the bits to set, the third the bits to clear.
    // Nothing is cleared here, so a call with print_view false leaves a print view that is already
    // on as it is.
    void PageView(uint8_t* c, bool print_view) {
        SetScoreViewFlags(c, uint16_t(kPageViewFlag | (print_view ? kPrintViewFlag : 0)), 0);
        Repaint(c);
    }
};

TEST_F(PageViewTest, ATwoPageSongShowsSheetsSystemsBracesAndPageNumbers) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    // Sixty bars fill exactly two pages with the default settings, which the page count below and
    // several other tests count on.
    ASSERT_TRUE(Import(60));
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    PageView(c, false);
    PageViewState* pv = PageViewOf(c);
    ASSERT_NE(pv, nullptr);
    ASSERT_TRUE(pv->valid);
    // Limits left at their defaults lay out the score to its end. Without this call the page count
    // would depend on how far the paint had to go.
    PageLayoutLimits all;
    ASSERT_EQ(LayoutScorePages(c, all), 1);
    EXPECT_TRUE(pv->last.complete);
    EXPECT_EQ(pv->last.pages, 2);
    // The counters in PageViews() come from painting, so the window is painted once more after the
    // complete layout and before they are read.
    Repaint(c);
    const PageViewGlobals& g = PageViews();
    EXPECT_GE(g.sheets_drawn, 1);
    EXPECT_GT(g.systems_drawn, 2);
    EXPECT_GT(g.braces, 0) << "the piano's two staves take a brace";
    EXPECT_GT(g.margin_lines, 3);
    ASSERT_FALSE(g.numbers_drawn.empty());
    EXPECT_EQ(g.numbers_drawn.front(), "1");
    // Every system of the buffer holds the staves' two slots, the first one the clef and key.
    int systems = 0;
    // The buffer chains its pages and, within a page, its systems; a negative offset ends either
    // chain. The offsets are signed for that reason and are cast to size_t only after the test for
    // it.
    for (int64_t p = FirstPageRecord(pv->buffer); p >= 0; p = NextPage(pv->buffer, size_t(p)))
        for (int64_t s = FirstSystemOfPage(pv->buffer, size_t(p)); s >= 0;
             s = NextSystemOnPage(pv->buffer, size_t(s))) {
            SystemView sys;
            ASSERT_TRUE(ReadSystem(pv->buffer, size_t(s), &sys));
            // The scale lies at 72 and above and the bass note at 48, so the part is shown on two
            // staves, and each system keeps one slot for each of them.
            EXPECT_EQ(sys.slot_count, 2u);
            ++systems;
        }
    EXPECT_GT(systems, 4);
}

TEST_F(PageViewTest, GotoPageLocatesThePagesFirstPositionAndStopsAtTheLastPage) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(60));
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    // The action refuses with -1 before anything is laid out or located.
    EXPECT_EQ(GotoPageAction(c, 1), -1) << "the linear view has no pages";
    PageView(c, false);
    PageLayoutLimits all;
    // The complete layout has to come first: pages are looked up in the buffer, and page 2 must be
    // in it to be found.
    ASSERT_EQ(LayoutScorePages(c, all), 1);
    ASSERT_EQ(PageViewOf(c)->last.pages, 2);
    const int32_t first = GotoPageAction(c, 1);
    EXPECT_EQ(first, FirstPositionOfPage(c, 1));
    EXPECT_EQ(song::LoadSongPosition(song::CurrentSong()), first);
    const int32_t second = GotoPageAction(c, 2);
    EXPECT_GT(second, first);
    // Beyond the score and beyond the field's range: the last page, nothing past the buffer.
    EXPECT_EQ(GotoPageAction(c, 7), second);
    EXPECT_EQ(GotoPageAction(c, 100000), second);
    // The number is kept as the field would show it, limited to 9999, although the locate itself
    // stopped at page 2.
    EXPECT_EQ(GotoPageNumber(), 9999);
    // A number below 1 counts as page 1. It also puts the song position back to the first page,
    // which the last expectation of this test depends on.
    EXPECT_EQ(GotoPageAction(c, -3), first);
    // While the song plays the window's Catch goes off and the position waits for the update.
    c[view::content::kLinks] |= 0x01;
    // The third argument says that the song plays. The position of page 2 is returned as before,
    // but it is only noted in pending_locate.
    EXPECT_EQ(GotoPageAction(c, 2, true), second);
    EXPECT_EQ(c[view::content::kLinks] & 0x01, 0);
    EXPECT_EQ(PageViews().pending_locate, second);
    // Still the position set by the call with -3: while playing, the song position is left to the
    // later update.
    EXPECT_EQ(song::LoadSongPosition(song::CurrentSong()), first);
}

TEST_F(PageViewTest, ADoubleClickOnAPageStaffShowsItsSequenceAndTheStaffUnderAPointIsFound) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(60));
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    PageView(c, false);
    PageViewState* pv = PageViewOf(c);
    ASSERT_TRUE(pv && pv->valid);
    const ScoreView* v = ScoreViewOf(c);
    ASSERT_GE(v->staves.size(), 2u);
    const PageBuffer& b = pv->buffer;
    const int64_t page = FirstPageRecord(b);
    ASSERT_GE(page, 0);
    const int64_t system = FirstSystemOfPage(b, size_t(page));
    SystemView sys;
    ASSERT_TRUE(system >= 0 && ReadSystem(b, size_t(system), &sys));
    ASSERT_EQ(sys.slot_count, 2u);
    // The y of a slot is stored relative to its page, so the page's own top is added to get a
    // position that can be compared with the results of WindowToPagePoint.
    const int32_t page_top = PageI32(b, size_t(page) + pagebuf::kPageTop);
    const int32_t x = ScoreBodyRect(c).x + 200;
    // The window row whose page y is nearest a slot line's y plus an offset (page units).
    auto row_at = [&](size_t slot, int32_t below) {
        // The record offset is the first slot's plus one slot size for each further slot; `below`
        // then moves the target down (or, negative, up) from the staff's top line.
        const int32_t want =
            page_top + PageI32(b, sys.first_slot + slot * pagebuf::kSlotSize + pagebuf::kSlotY) + below;
        int32_t best = -1, distance = INT32_MAX;
        const view::AreaRect body = ScoreBodyRect(c);
        // The row is found by trying every row of the body with the view's own conversion, not by
        // inverting it with a second formula that might round differently. Of two rows equally
        // near, the upper one stays, because only a smaller distance replaces it. -1 comes back if
        // no row of the body lies on a page at this x.
        for (int32_t y = body.y; y < body.y + body.h; ++y) {
            int32_t ux = 0, uy = 0;
            if (WindowToPagePoint(c, x, y, &ux, &uy) && std::abs(uy - want) < distance)
                best = y, distance = std::abs(uy - want);
        }
        return best;
    };
    // Converts the staff space from pixels to page units. The view factor is in 1024ths of a pixel
    // for each page unit, so the division goes the other way: 8 pixels at a factor of 512 are 16
    // units. The product is taken in 64 bits.
    const int32_t space_u = int32_t(int64_t(ScoreMetrics().staff_space) * 1024 / ScoreViewFactor(*v));
    int32_t count = 0;
    const ScoreStaffRecord* table = StaffRecords(*ScoreWindowDataOf(c), &count);
    ASSERT_NE(table, nullptr);
    // PageStaffAtPoint answers with an index into the view's staves, while the buffer knows slot
    // numbers. The staff's record in the window's table links the two; a negative index passes
    // through as -1.
    auto slot_of = [&](int staff) {
        return staff < 0 ? -1 : int(table[v->staves[size_t(staff)].record].slot);
    };
    // The expected slot numbers are read from the system's own records, so the cases below hold
    // whatever numbers the window gave its staves.
    const int16_t slot0 = PageI16(b, sys.first_slot + pagebuf::kSlotNumber);
    const int16_t slot1 = PageI16(b, sys.first_slot + pagebuf::kSlotSize + pagebuf::kSlotNumber);
    const struct {
        size_t slot;
        int32_t below; // page units below the slot's top line
        int slot_number;
    } cases[] = {
        {0, 2 * space_u, slot0},  // the middle line
        {0, -3 * space_u, slot0}, // above the top line, inside the reach
        {1, 4 * space_u, slot1},  // the lower staff's bottom line
        {1, 7 * space_u, slot1},  // three spaces below it
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << k.slot << " + " << k.below);
        EXPECT_EQ(slot_of(PageStaffAtPoint(c, x, row_at(k.slot, k.below))), k.slot_number);
    }
    // Ten spaces above the top line is beyond the reach that still accepted three spaces, so no
    // staff claims the point.
    EXPECT_EQ(PageStaffAtPoint(c, x, row_at(0, -10 * space_u)), -1)
        << "the page's margin above its first system";
    SetScoreViewFlags(c, 0, kPageViewFlag);
    EXPECT_EQ(PageStaffAtPoint(c, x, row_at(0, 2 * space_u)), -1) << "the linear view has no page staves";
    SetScoreViewFlags(c, kPageViewFlag, 0);
    // A double click on the staff's line away from its objects shows the staff's sequence.
    const int32_t y = row_at(0, 2 * space_u);
    int32_t free_x = -1;
    const view::AreaRect body = ScoreBodyRect(c);
    // Walks right along the middle line until a column has no object under it but still belongs to
    // a staff. A double click on a note would act on the note, so the staff's own reaction needs
    // such a gap. The search ends 20 pixels before the body's right edge.
    for (int32_t tx = x; tx < body.x + body.w - 20 && free_x < 0; ++tx)
        if (!ScoreHitAt(c, tx, y) && PageStaffAtPoint(c, tx, y) >= 0) free_x = tx;
    ASSERT_GE(free_x, 0);
    const int staff = PageStaffAtPoint(c, free_x, y);
    const int32_t seq = v->staves[size_t(staff)].input.sequence;
    const int32_t root = view::ContentSubject(c);
    // If the window already showed this sequence, the check after the click would pass without the
    // click doing anything.
    ASSERT_NE(seq, root);
    // Empties the queue so that the message found below can only come from this click.
    view::ResetMessageQueue();
    EXPECT_TRUE(ScoreClickDispatch(c, free_x, y, 2, scoretool::kPointer));
    EXPECT_EQ(view::ContentSubject(c), seq);
    EXPECT_NE(view::FindPendingMsg(518, c, seq, 0, seq, 0, 0), nullptr);
}

// A part box item let go on a page-view staff lands on that system's staff at the line under the
// pointer, on the sequence's channel, where the system's map puts the pointer.
TEST_F(PageViewTest, APartBoxNoteLetGoOnAPageStaffIsInsertedThere) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(30));
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    PageView(c, false);
    PageViewState* pv = PageViewOf(c);
    ASSERT_TRUE(pv && pv->valid);
    const ScoreView* v = ScoreViewOf(c);
    const PageBuffer& b = pv->buffer;
    // The second system of the first page: not where the linear view would put its staves.
    const int64_t page = FirstPageRecord(b);
    ASSERT_GE(page, 0);
    const int64_t first = FirstSystemOfPage(b, size_t(page));
    ASSERT_GE(first, 0);
    const int64_t second = NextSystemOnPage(b, size_t(first));
    // A system offset of -1 fails the assertion below before ReadSystem is reached, since the left
    // side of && is tested first.
    SystemView sys;
    ASSERT_TRUE(second >= 0 && ReadSystem(b, size_t(second), &sys));
    const int32_t page_top = PageI32(b, size_t(page) + pagebuf::kPageTop);
    const view::AreaRect body = ScoreBodyRect(c);
    const int32_t x = body.x + 300;
    const int32_t space_u = int32_t(int64_t(ScoreMetrics().staff_space) * 1024 / ScoreViewFactor(*v));
    // Same search as in the test above, but `sys` is the second system here, so a drop that used
    // the linear view's staff places would miss.
    auto row_at = [&](size_t slot, int32_t below) {
        const int32_t want =
            page_top + PageI32(b, sys.first_slot + slot * pagebuf::kSlotSize + pagebuf::kSlotY) + below;
        int32_t best = -1, distance = INT32_MAX;
        for (int32_t y = body.y; y < body.y + body.h; ++y) {
            int32_t ux = 0, uy = 0;
            if (WindowToPagePoint(c, x, y, &ux, &uy) && std::abs(uy - want) < distance)
                best = y, distance = std::abs(uy - want);
        }
        return best;
    };
    // Half a space is one step of the scale. From B4 (71) on the treble's middle line, two spaces
    // up are four steps, C D E F, which gives F5 (77), and half a space down gives A4 (69). In the
    // bass clef the middle line is D3 (50), and two spaces down give G2 (43).
    const struct {
        size_t slot;
        int32_t below; // page units below the slot's top line
        int pitch;
    } cases[] = {
        {0, 2 * space_u, 71},     // the treble's middle line: B4
        {0, 0, 77},               // its top line: F5
        {0, 5 * space_u / 2, 69}, // the space under the middle line: A4
        {1, 2 * space_u, 50},     // the bass's middle line: D3
        {1, 4 * space_u, 43},     // its bottom line: G2
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << k.slot << " + " << k.below);
        const PaletteDrop d = PalettePlaceAt(c, x, row_at(k.slot, k.below));
        ASSERT_TRUE(d.valid);
        EXPECT_EQ(d.pitch, k.pitch);
        EXPECT_EQ(d.channel, 0) << "the piano's notes are on the first channel";
        // A system covers the positions from its own first one up to, but not including, the next
        // system's. The drop is tested against that half-open range.
        const int32_t sys_first = PageI32(b, sys.at + pagebuf::kSystemFirst);
        const int32_t sys_next = PageI32(b, sys.at + pagebuf::kSystemNext);
        EXPECT_GE(d.position + d.offset, sys_first) << "within the system under the pointer";
        EXPECT_LT(d.position + d.offset, sys_next);
    }
    // Let go there, the quarter note is in the sequence at that place.
    const int32_t y = row_at(0, 2 * space_u);
    const PaletteDrop d = PalettePlaceAt(c, x, y);
    // The point is the one PalettePlaceAt was just asked about, so `d` tells where the inserted
    // note has to be.
    ASSERT_EQ(PaletteInsertItem(c, 0, 2, x, y), 1);
    bool found = false;
    // The imported notes have the pitches 48 and 72 to 79, so a note of pitch 71 can only be the
    // inserted one. It also has to stand at the position reported for the drop and be selected.
    for (song::Addr n = song::FirstEventOfSequence(d.sequence); n && !song::EventListEndsAt(n);
         n = song::NextEvent(n))
        found = found || ((song::UnitStatus(n) & 0xF0) == 0x90 && song::UnitData1(n) == 71 &&
                          song::WordPosition(song::UnitWord(n)) == d.position && song::UnitSelected(n));
    EXPECT_TRUE(found);
}

// A bass clef put on the upper staff in the first line: the next line starts in it, and what is let
// go on that line's middle line is D3, not B4.
TEST_F(PageViewTest, AClefChangeHoldsIntoTheNextLine) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(30));
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    PageView(c, false);
    PageViewState* pv = PageViewOf(c);
    ASSERT_TRUE(pv && pv->valid);
    const view::AreaRect body = ScoreBodyRect(c);
    const int32_t x = body.x + 300;
    // Reads the page buffer anew at each call, because the clef inserted between the calls makes
    // the pages be laid out again and the systems may move. System 0 is the first of the page; -1
    // comes back when the page has fewer systems.
    auto middle_of = [&](int system) {
        const PageBuffer& b = pv->buffer;
        const int64_t page = FirstPageRecord(b);
        int64_t s = page >= 0 ? FirstSystemOfPage(b, size_t(page)) : -1;
        for (int k = 0; k < system && s >= 0; ++k)
            s = NextSystemOnPage(b, size_t(s));
        SystemView sys;
        if (s < 0 || !ReadSystem(b, size_t(s), &sys)) return -1;
        const int32_t space_u =
            int32_t(int64_t(ScoreMetrics().staff_space) * 1024 / ScoreViewFactor(*ScoreViewOf(c)));
        const int32_t want = PageI32(b, size_t(page) + pagebuf::kPageTop) +
                             PageI32(b, sys.first_slot + pagebuf::kSlotY) + 2 * space_u;
        int32_t best = -1, distance = INT32_MAX;
        for (int32_t y = body.y; y < body.y + body.h; ++y) {
            int32_t ux = 0, uy = 0;
            if (WindowToPagePoint(c, x, y, &ux, &uy) && std::abs(uy - want) < distance)
                best = y, distance = std::abs(uy - want);
        }
        return best;
    };
    // Taken before the change, this shows that the later 50 comes from the clef and not from the
    // place of the row.
    ASSERT_EQ(PalettePlaceAt(c, x, middle_of(1)).pitch, 71) << "the treble's middle line";
    constexpr int kBassClef = 1;
    // The clef goes to the first system, while the check below reads the second one. Only a clef
    // that is carried over the line break changes the pitch there.
    ASSERT_EQ(PaletteInsertItem(c, 4, kBassClef, x, middle_of(0)), 1);
    Repaint(c);
    ASSERT_TRUE(pv->valid);
    // The same line of the staff: B4 in the treble clef, D3 in the bass clef.
    EXPECT_EQ(PalettePlaceAt(c, x, middle_of(1)).pitch, 50) << "the next line reads in the bass clef";
    gui::GrabWindowToPng(view::EditorWindowOfContent(c)->record->window,
                         ShotDir() + "/page-view-clef-change.png");
}

// An octave line over several lines of the page view goes on over each of them.
TEST_F(PageViewTest, AnOctaveLineGoesOnOverTheNextLines) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(30));
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    PageView(c, false);
    PageViewState* pv = PageViewOf(c);
    ASSERT_TRUE(pv && pv->valid);
    const view::AreaRect body = ScoreBodyRect(c);
    InitScorePalettes();
    Repaint(c);
    // The counters are cleared after a first paint and then filled by a single one, so
    // lines_before is the number of lines of one paint. The same two steps are repeated after the
    // change, which makes the two numbers comparable.
    ResetScoreDrawing();
    Repaint(c);
    const int lines_before = ScoreDrawing().lines;
    // Let go over the first staff, then made twelve bars long.
    constexpr int kOctaveUp = 6;
    const ScoreHit* first_note = nullptr;
    for (const ScoreHit& h : ScoreViewOf(c)->hits)
        if (h.type == dobj::kChord && !first_note) first_note = &h;
    ASSERT_NE(first_note, nullptr);
    // Twenty pixels above the first chord found puts the drop over the staff and off the note
    // itself.
    ASSERT_EQ(PaletteInsertItem(c, 4, kOctaveUp, first_note->left, first_note->top - 20), 1);
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    song::Addr line = 0;
    // Looks for the event that the palette put into the sequence, by its status group and its kind
    // byte. With several of them the last would be kept.
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if ((song::UnitStatus(e) & 0xF0) == 0x70 && song::UnitData1(e) == kOctaveLineKind) line = e;
    ASSERT_NE(line, 0u);
    // The length is in song units, 256 to a tick and 960 ticks to a quarter: 12 bars x 4 quarters
    // x 960 x 256 = 11,796,480. Twelve bars are more than the first line holds.
    ASSERT_EQ(song::SetEventLength(line, 12 * 4 * 960 * 256), 1);
    // The length was written directly into the event, so the cached drawing of the sequence has to
    // be dropped by hand. Otherwise the next paint could still show the short line.
    InvalidateScoreCaches(seq, INT32_MIN);
    Repaint(c);
    ResetScoreDrawing();
    Repaint(c);
    // Both counts come from one paint of the same window, so the difference is what the octave
    // line added: at least one piece on each of two systems.
    EXPECT_GE(ScoreDrawing().lines - lines_before, 2) << "on its own line and the next";
    EXPECT_GT(body.h, 0);
    gui::GrabWindowToPng(view::EditorWindowOfContent(c)->record->window,
                         ShotDir() + "/page-view-octave-line.png");
}

TEST_F(PageViewTest, TheToolsFindThePageViewsNotesAndTheDragImageWalksItsSystems) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(8));
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ScoreView* v = ScoreViewOf(c);
    ASSERT_NE(v, nullptr);
    // Drops what the linear view's paint recorded, so that the hits examined below come from the
    // page view.
    v->hits.clear();
    PageView(c, false);
    // The paint leaves what it drew for the pointer: heads on the sheet, inside the body.
    const view::AreaRect body = ScoreBodyRect(c);
    const ScoreHit* head = nullptr;
    // A chord record with a single note makes the hit's rectangle belong to one event. The 150
    // pixels keep the choice clear of the signs at the start of the line.
    for (const ScoreHit& h : v->hits)
        if (h.type == dobj::kChord && h.list->bytes[h.record + dobj::kNoteCount] == 1 &&
            h.left > body.x + 150) {
            head = &h;
            break;
        }
    ASSERT_NE(head, nullptr) << v->hits.size() << " hits";
    EXPECT_GE(head->top, body.y);
    // Compares addresses: the lookup returns the very element of v->hits, so `head` stays usable
    // only as long as that vector is not cleared or refilled.
    EXPECT_EQ(ScoreHitAt(c, (head->left + head->right) / 2, (head->top + head->bottom) / 2), head);
    // The drag image draws the selected notes. Everything is deselected first so that the one head
    // selected below is the whole image and the head counts are exact.
    for (int32_t q : ScoreWindowSequences(c))
        song::DeselectAllEvents(song::FirstEventOfSequence(q));
    const song::Addr e = ScoreHitEvent(*head);
    ASSERT_NE(e, 0u);
    // Sets the selection bit directly in the event's bytes, without the selection functions and
    // what they might repaint.
    song::CurrentSong()->ptr(e)[5] |= song::ev::kSelected;
    // The image: the selected head alone, at the old offsets (erasing) and at the new ones.
    ObjectDragFeedbackState& st = ObjectDragFeedbackOf(c);
    ObjectDragFeedback(c, 0, 0, 0, 0, 0, 0);
    // Counted in heads drawn: the first move erases the old image and draws the new one (2), the
    // same offsets again draw nothing (0), operation 1 erases the image (1) and leaves it off, and
    // operation 6 draws it again without anything to erase (1).
    const struct {
        int op;
        int32_t dx, dy;
        int heads;
        bool shown;
    } steps[] = {{3, 12, -8, 2, true}, {3, 12, -8, 0, true}, {1, 0, 0, 1, false}, {6, 5, 5, 1, true}};
    for (const auto& k : steps) {
        SCOPED_TRACE(testing::Message() << "operation " << k.op);
        // The counter runs on from paint to paint, so each step is measured as a difference.
        const int heads = ScoreDrawing().heads;
        ObjectDragFeedback(c, k.op, k.dx, k.dy, 0, 0, 0);
        EXPECT_EQ(ScoreDrawing().heads - heads, k.heads);
        EXPECT_EQ(st.shown, k.shown);
    }
    // Erasing switches the drawing mode, and a later paint would inherit it. Hiding has to leave
    // the mode at plain drawing.
    HideObjectDragFeedback(c, 1);
    EXPECT_EQ(ScoreDrawing().mode, ScoreDrawMode::Draw);
    // An edit drops the staff's display list: the next paint lays the pages out again and the
    // notes are there (and under the pointer) as before.
    const size_t hits = v->hits.size();
    // The sequence is taken from `head` before the next line clears the vector it points into;
    // after that `head` must not be used any more.
    InvalidateWindowCaches(c, head->sequence, INT32_MIN);
    v->hits.clear();
    Repaint(c);
    EXPECT_EQ(v->hits.size(), hits);
    // A click on the head selects it; the pages stay drawn.
}

TEST(RulerMarks, UnitsNumberedEveryFifthHalvedOrCutByTheirWidth) {
    // The expected numbers follow from 1024 steps to a pixel. An inch is ppi x 1024 steps, and a
    // centimetre is ppi x 51200 / 127, since 1024 / 2.54 is 51200 / 127. Dropping the fraction
    // gives the pixel: 36,283 / 1024 is 35 for 90 pixels an inch.
    struct Case {
        int32_t ppi;
        bool inch;
        int parts;       // marks per unit
        int numbered;    // every how many units a number stands
        int32_t unit_px; // where unit 1 stands
    };
    const Case cases[] = {
        {48, false, 1, 5, 18},   // 48 x 51200 / 127 = 19,351 steps: below 24,001, numbers every fifth
        {23, true, 1, 5, 23},    // 23,552 steps
        {24, true, 2, 1, 24},    // 24,576: halves
        {90, false, 2, 1, 35},   // 36,283: halves
        {100, false, 10, 1, 39}, // 40,314: tenths of a centimetre
        {72, true, 8, 1, 72},    // eighths of an inch
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.ppi << (k.inch ? " inch" : " cm"));
        // From the edge over 2000 pixels, which is room for more than five units in each case, so
        // the index 5 x parts below exists.
        const std::vector<RulerMark> m = RulerMarks(0, 2000, k.ppi, k.inch);
        ASSERT_GT(m.size(), size_t(3 * k.parts));
        EXPECT_EQ(m[0].at, 0);
        EXPECT_EQ(m[0].number, 0);
        // The marks come in order with `parts` of them to a unit, so index `parts` is unit 1 and
        // index 5 x parts is unit 5.
        EXPECT_EQ(m[size_t(k.parts)].at, k.unit_px);
        EXPECT_EQ(m[size_t(k.parts)].kind, 0);
        // -1 marks a unit that carries no number. With numbers at every fifth unit, unit 1 is such
        // a one and unit 5 is not.
        EXPECT_EQ(m[size_t(k.parts)].number, k.numbered == 1 ? 1 : -1);
        EXPECT_EQ(m[size_t(5 * k.parts)].number, 5);
        if (k.parts > 1) {
            EXPECT_EQ(m[1].number, -1);
        }
        if (k.parts == 2) {
            EXPECT_EQ(m[1].kind, 2) << "a half: a short tick";
        }
        if (k.parts > 2) {
            // The middle tick is the fifth of ten parts or the fourth of eight. Kind 0 is a whole
            // unit, 1 the middle and 2 the short ticks.
            EXPECT_EQ(m[size_t(k.parts / 2)].kind, 1) << "the middle tick";
            EXPECT_EQ(m[1].kind, 2);
        }
    }
    // A ruler that starts below the edge counts on from the edge, its marks from its own start.
    const std::vector<RulerMark> part = RulerMarks(100, 100, 72, true);
    ASSERT_FALSE(part.empty());
    // An eighth of an inch is 9 pixels at 72 an inch. The first multiple of 9 from 100 on is 108,
    // the twelfth eighth, which stands 8 pixels into this ruler.
    EXPECT_EQ(part[0].at, 8); // 108 pixels from the edge: an inch and a half
    EXPECT_EQ(part[0].kind, 1);
    const auto two = std::find_if(part.begin(), part.end(), [](const RulerMark& r) { return r.number == 2; });
    ASSERT_NE(two, part.end());
    // Two inches are 144 pixels from the edge, which is 44 from the ruler's start at 100.
    EXPECT_EQ(two->at, 44);
    // No resolution or no length gives no marks at all.
    EXPECT_TRUE(RulerMarks(0, 100, 0, true).empty());
    EXPECT_TRUE(RulerMarks(0, 0, 72, true).empty());
}

TEST_F(PageViewTest, PageRulersShowTheTopRowWithItsUnitMarkAndTheSystemsRulers) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(30));
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(ToggleScoreTopRow(c)) << "the linear view has no top row";
    PageView(c, false);
    // The body without the row is the yardstick for the heights below, both when the row is shown
    // and after it has been hidden.
    const view::AreaRect before = ScoreBodyRect(c);
    EXPECT_TRUE(ScoreTopRowRect(c).empty());
    ASSERT_TRUE(ToggleScoreTopRow(c));
    Repaint(c);
    const view::AreaRect row = ScoreTopRowRect(c), body = ScoreBodyRect(c);
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(row.h, 24);
    EXPECT_EQ(body.y, before.y + 24) << "the sheets start below the row";
    EXPECT_GE(view::SpecAreaListColumnWidth(c), 24) << "the corner's column is as wide as the row is high";
    EXPECT_EQ(ScorePanelRect(c).y, row.y) << "the tool column reaches up beside the row";
    EXPECT_GT(PageViews().rulers_drawn, 1) << "the row's ruler and the systems' ones";
    // The unit mark's corner switches the unit, and its text follows the column's width.
    uint8_t& prefs = app::Preferences().bytes[scorepref::kFlags];
    // `prefs` is a reference into the preferences, so the clicks below change the same byte. The
    // old value is put back once the unit checks are done.
    const uint8_t kept = prefs;
    // Starts from centimetres, so that the first click has to give inches and the second
    // centimetres again.
    prefs = uint8_t(kept & ~scorepref::kInchUnits);
    const view::AreaRect corner = ScoreRulerCornerRect(c);
    ASSERT_FALSE(corner.empty());
    EXPECT_TRUE(ScorePanelClick(c, corner.x + corner.w / 2, corner.y + corner.h / 2, 1));
    EXPECT_TRUE(RulerUnitInch());
    EXPECT_TRUE(ScorePanelClick(c, corner.x + corner.w / 2, corner.y + corner.h / 2, 1));
    EXPECT_FALSE(RulerUnitInch());
    // The text depends on the room: at 21 pixels the full word still fits, at 20 it is shortened.
    const struct {
        bool inch;
        int32_t width;
        const char* text;
    } units[] = {{true, 30, "inch"}, {true, 21, "inch"}, {true, 20, "in."}, {false, 16, "cm"}};
    for (const auto& u : units)
        EXPECT_EQ(RulerUnitText(u.inch, u.width), u.text) << u.width;
    prefs = kept;
    // The pointer's shapes over the dividers: the row's, the left column's, and their crossing.
    const int32_t column_x = body.x - 1, row_y = body.y - 1;
    // A divider is caught a few pixels to both sides of its line: -4 and +3 still take it, -6 and
    // +5 do not. The points 300 pixels to the right and 200 pixels down keep away from the other
    // divider; where both are in reach, the crossing's shape wins.
    const struct {
        int32_t x, y;
        int shape;
    } cursors[] = {{column_x + 300, row_y, kRowDividerCursor},
                   {column_x + 300, row_y - 4, kRowDividerCursor},
                   {column_x + 300, row_y + 3, kRowDividerCursor},
                   {column_x + 300, row_y + 5, 0},
                   {column_x + 300, row_y - 6, 0},
                   {column_x, row_y + 200, kColumnDividerCursor},
                   {column_x + 2, row_y + 200, kColumnDividerCursor},
                   {column_x, row_y, kCrossingCursor},
                   {column_x + 1, row_y + 2, kCrossingCursor}};
    for (const auto& k : cursors)
        EXPECT_EQ(ScorePanelCursorAt(c, k.x, k.y), k.shape) << k.x - column_x << "," << k.y - row_y;
    // Hidden, the row gives its room back and the corner's column goes with it; shown again it
    // comes back at its height.
    ASSERT_TRUE(ToggleScoreTopRow(c));
    Repaint(c);
    EXPECT_TRUE(ScoreTopRowRect(c).empty());
    EXPECT_EQ(ScoreBodyRect(c).y, before.y);
    // The column was opened only for the corner beside the row, so it closes completely with it.
    EXPECT_EQ(view::SpecAreaListColumnWidth(c), 0);
    ASSERT_TRUE(ToggleScoreTopRow(c));
    Repaint(c);
    EXPECT_EQ(ScoreTopRowRect(c).h, 24);
    // The linear view keeps no row.
    SetScoreViewFlags(c, 0, kPageViewFlag);
    Repaint(c);
    // The row was still switched on when the view changed; its height has to be 0 in the linear
    // view all the same.
    EXPECT_EQ(view::SpecAreaRulerHeight(c), 0);
    EXPECT_EQ(ScoreBodyRect(c).y, before.y);
}

// Two instruments, the piano on two staves: the left column names each system's instruments once,
// and a click on a name selects the sequences that show it.
TEST_F(PageViewTest, TheLeftColumnNamesEachSystemsInstrumentsAndAClickSelectsTheirSequences) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    // Track 2 the piano (a scale over a held bass note in each bar), track 3 the cello.
    constexpr int kBars = 24;
    std::vector<std::pair<int, std::string>> piano, cello;
    for (int t = 0; t < kBars * 1920; t += 480) {
        // Both parts run through eight semitones, one a quarter, and begin again every two bars.
        // The cello plays three octaves below the piano's upper part and on the second channel.
        const int step = t / 480 % 8;
        piano.push_back({t, "Note_on_c, 0, " + std::to_string(72 + step) + ", 90"});
        piano.push_back({t + 470, "Note_off_c, 0, " + std::to_string(72 + step) + ", 0"});
        cello.push_back({t, "Note_on_c, 1, " + std::to_string(36 + step) + ", 90"});
        cello.push_back({t + 470, "Note_off_c, 1, " + std::to_string(36 + step) + ", 0"});
        // The bass note that brings the piano its second staff is added at bar starts only, every
        // 1920 ticks.
        if (t % 1920 == 0) {
            piano.push_back({t, "Note_on_c, 0, 48, 80"});
            piano.push_back({t + 1900, "Note_off_c, 0, 48, 0"});
        }
    }
    std::ostringstream o;
    o << "0, 0, Header, 1, 3, 480\n1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, End_track\n";
    // Writes one track, sorted by time as csvmidi needs it. The names come before the notes, at
    // tick 0.
    auto track = [&](int n, const char* title, const char* instrument, auto& events) {
        std::stable_sort(events.begin(), events.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        o << n << ", 0, Start_track\n"
          << n << ", 0, Title_t, \"" << title << "\"\n"
          << n << ", 0, Instrument_name_t, \"" << instrument << "\"\n";
        for (const auto& [t, e] : events)
            o << n << ", " << t << ", " << e << "\n";
        o << n << ", " << kBars * 1920 << ", End_track\n";
    };
    // The track's title and its instrument name differ on purpose: the column is expected to show
    // "Grand", so the name has to come from the instrument.
    track(2, "Piano", "Grand", piano);
    track(3, "Cello", "Cello", cello);
    o << "0, 0, End_of_file\n";
    const std::string csv = o.str();
    const std::string csv_path = home_.path() + "/two.csv", mid = home_.path() + "/two.mid";
    std::ofstream(csv_path) << csv;
    ASSERT_EQ(test::RunChild({"csvmidi", csv_path, mid}).status, 0);
    std::ifstream in(mid, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(midifunctions::SmfReadFile(bytes.data(), bytes.size()), 0);
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    PageView(c, false);
    ScorePanelGeometry g = ScorePanelGeometryOf(c);
    // Opens the left column to 120 pixels. The rest of the geometry stays as it was read.
    g.left_column = 120;
    SetScorePanelGeometry(c, g);
    Repaint(c);
    ScoreView* v = ScoreViewOf(c);
    ASSERT_TRUE(v && v->staves.size() >= 3) << "the piano's two staves and the cello's";
    std::vector<std::string> names;
    for (const ScoreNameBox& b : v->name_boxes)
        names.push_back(b.name);
    gui::GrabWindowToPng(view::EditorWindowOfContent(c)->record->window, ShotDir() + "/page-view-names.png");
    ASSERT_GE(names.size(), 3u) << "the first system and the next one's beginning";
    // The names alternate, Grand then Cello, system after system. A name for each of the piano's
    // staves would break the pattern at index 1.
    for (size_t k = 0; k < names.size(); ++k)
        EXPECT_EQ(names[k], k % 2 ? "Cello" : "Grand") << k << ": once for both of the piano's staves";
    EXPECT_GT(v->name_boxes[1].top, v->name_boxes[0].bottom) << "each at its own staff";
    const view::AreaRect body = ScoreBodyRect(c);
    EXPECT_LE(v->name_boxes[0].right, body.x) << "in the column, left of the sheets";
    // A click on "Cello" selects its sequence alone; Shift on "Grand" adds the piano's.
    int32_t piano_seq = -1, cello_seq = -1;
    int32_t count = 0;
    const ScoreStaffRecord* table = StaffRecords(*ScoreWindowDataOf(c), &count);
    // Sorts the staves by instrument; the second name box is the cello's. The conditional picks
    // which of the two variables is assigned, and the piano's two staves both write the same one.
    for (const ScoreViewStaff& s : v->staves)
        (table[s.record].instrument == v->name_boxes[1].instrument ? cello_seq : piano_seq) =
            s.input.sequence;
    // The selection of a sequence is that of the event that launches it in its parent, so this is
    // where the click's effect is read.
    auto selected = [](int32_t n) { return song::UnitSelected(song::FindLaunchOfSequenceInParent(n)); };
    // Aims at the middle of the name's box. `keep` stands for the modifier that adds to the
    // selection instead of replacing it.
    auto click = [&](const ScoreNameBox& b, bool keep) {
        return StaffNameColumnClick(c, (b.left + b.right) / 2, (b.top + b.bottom) / 2, keep);
    };
    // Copied by value, because painting fills the view's name boxes anew and a reference could go
    // stale between the clicks.
    const ScoreNameBox grand = v->name_boxes[0], cello_box = v->name_boxes[1];
    // The result counts what the click changed. What was selected after the import is not fixed
    // here, so only a lower bound is asked for; from the next click on the numbers are exact.
    EXPECT_GE(click(cello_box, false), 1);
    EXPECT_TRUE(selected(cello_seq));
    EXPECT_FALSE(selected(piano_seq));
    // Only the piano is added, so one change.
    EXPECT_EQ(click(grand, true), 1);
    EXPECT_TRUE(selected(cello_seq) && selected(piano_seq)) << "the modifier keeps the rest";
    EXPECT_EQ(ScoreSelectedSequences(c).size(), 2u) << "the parameter box shows both";
    // The piano is selected already, so letting go of the cello is the only change.
    EXPECT_EQ(click(grand, false), 1);
    EXPECT_FALSE(selected(cello_seq));
    EXPECT_EQ(StaffNameColumnClick(c, grand.left + 2, grand.bottom + 40, false), -1) << "no name there";
    // The press goes through the window's column as the user makes it.
    EXPECT_TRUE(ScorePanelClick(c, (cello_box.left + cello_box.right) / 2,
                                (cello_box.top + cello_box.bottom) / 2, 1));
    EXPECT_TRUE(selected(cello_seq));
    // The linear view's column names its staves too, and takes the same clicks.
    SetScoreViewFlags(c, 0, kPageViewFlag);
    Repaint(c);
    ASSERT_FALSE(v->name_boxes.empty());
    // Before this click the cello alone is selected. Choosing the piano and dropping the cello are
    // two changes.
    EXPECT_EQ(click(v->name_boxes.front(), false), 2) << "the piano chosen, the cello let go";
}

// Names beside a staff end before its line's start; above it they stand "Vert. Position:"
// sixteenths of a space over its top line, a space in from the start.
TEST_F(PageViewTest, InstrumentNamesAboveTheStaffKeepTheirVerticalPosition) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(30));
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    // Replaces the lookup of names so that each staff has one, whatever the import made of the
    // file. It is a global hook and is set back at the end of the test.
    ScoreViews().staff_name = [](int32_t) { return std::string("Piano"); };
    PageView(c, false);
    ScoreSettings& st = WorkingScoreSettings();
    const uint8_t kept = st[ss::kNameFlags], kept_v = st[ss::kNameVertPosition];
    // Sets both bytes, stores the settings and repaints, then returns a copy of the places the
    // paint used. The copy is what lets three runs be compared with each other. The vertical
    // position is a signed byte kept in an unsigned array.
    auto places = [&](uint8_t flags, int8_t vertical) {
        st[ss::kNameFlags] = flags, st[ss::kNameVertPosition] = uint8_t(vertical);
        StoreScoreSettings();
        Repaint(c);
        return PageViews().name_places;
    };
    const auto beside = places(uint8_t(kept & ~0x20), 32);
    ASSERT_FALSE(beside.empty());
    for (const auto& p : beside)
        EXPECT_EQ(p.alignment, 2) << "right-aligned before the staff";
    // 32 sixteenths are 2 spaces and 64 are 4, so the two runs have to differ by exactly two
    // spaces.
    const auto two = places(uint8_t(kept | 0x20), 32), four = places(uint8_t(kept | 0x20), 64);
    ASSERT_FALSE(two.empty());
    ASSERT_EQ(two.size(), four.size());
    const int32_t space = ScoreMetrics().staff_space;
    for (size_t k = 0; k < two.size(); ++k) {
        EXPECT_EQ(two[k].alignment, 0);
        // The two layouts may draw a different number of names, so the index is held at the last
        // entry of `beside`.
        EXPECT_GT(two[k].x, beside[std::min(k, beside.size() - 1)].x) << "from inside the line";
        // y grows downwards, so the name that stands higher has the smaller y.
        EXPECT_EQ(two[k].y - four[k].y, 2 * space) << "two spaces higher for 64 sixteenths than for 32";
    }
    // The settings are put back and stored again, so that the song does not keep the changed name
    // layout.
    st[ss::kNameFlags] = kept, st[ss::kNameVertPosition] = kept_v;
    StoreScoreSettings();
    ScoreViews().staff_name = InstrumentNameOfEnvObject;
}

TEST_F(PageViewTest, PrintViewGeometryZonesAndPageLookups) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(60));
    // Wide enough for sheets side by side.
    uint8_t* c = Open(1400, 700);
    ASSERT_NE(c, nullptr);
    PageView(c, true);
    ASSERT_TRUE(IsPrintView(c));
    SetPrintViewColumns(c, 2);
    const SheetGrid g = PageViews().grid;
    ASSERT_EQ(g.columns, 2);
    // The left half of the second row is sheet 3, at the stack y of sheet 3 in one column.
    int32_t x = g.cell_width / 4, y = g.cell_height + 37;
    // The result counts sheets from 0: row 1 times 2 columns plus column 0 is 2, the third sheet.
    // Stacked in one column, two sheets lie above it, and the 37 pixels into the sheet stay.
    EXPECT_EQ(GridToStackPoint(&x, &y), 2);
    EXPECT_EQ(y, 2 * g.cell_height + 37);
    EXPECT_EQ(x, g.cell_width / 4);
    // The way back has to return to the point started from.
    int32_t bx = x, by = y;
    StackToGridPoint(&bx, &by);
    EXPECT_EQ(bx, g.cell_width / 4);
    EXPECT_EQ(by, g.cell_height + 37);
    int32_t w = 0, h = 0;
    // Three sheets in two columns need two rows, the second one half empty.
    ASSERT_EQ(PageGridExtent(3, &w, &h), 1);
    EXPECT_EQ(w, 2 * g.cell_width);
    EXPECT_EQ(h, 2 * g.cell_height);

    // Zones on page 2: the top margin line, one unit below it.
    const ScoreSettings& s = WorkingScoreSettings();
    // The settings hold the margin as an unsigned word. The cast gives back its sign.
    const int32_t top = int16_t(SettingsU16(s, ss::kTopMargin));
    const int32_t L = LeftPageMargin(s, 2);
    // The margin line itself still belongs to the margin. One unit further down the zone changes,
    // and its y is counted from the line, which gives 1.
    PageZone z = PageZoneOf(2, L + 3000, top, 8000, 12000);
    EXPECT_EQ(z.code, 0x1010 | 4);
    z = PageZoneOf(2, L + 3000, top + 1, 8000, 12000);
    EXPECT_EQ(z.code & 0xF0, 0x20);
    EXPECT_EQ(z.code & 7, 3);
    EXPECT_EQ(z.y, 1);
    // The same point on page 1 falls into another zone, because the first page has header space
    // under its top margin.
    EXPECT_EQ(PageZoneOf(1, L + 3000, top + 1, 8000, 12000).code, 0x2020 | 4) << "page 1's header space";
    EXPECT_EQ(PageZoneOf(2, -5, -5, 8000, 12000).code, 0x9010 | 0x906);

    // Lookups by page number and the page under a window point.
    PageLayoutLimits all;
    ASSERT_EQ(LayoutScorePages(c, all), 1);
    const int32_t pages = PageViewOf(c)->last.pages;
    ASSERT_GE(pages, 2);
    EXPECT_TRUE(PageExists(c, pages));
    EXPECT_FALSE(PageExists(c, pages + 1));
    // A number past the end finds the last page instead of nothing, which is also why
    // GotoPageAction stops there.
    EXPECT_EQ(FindPageByNumber(PageViewOf(c)->buffer, pages + 3),
              FindPageByNumber(PageViewOf(c)->buffer, pages));
    const view::AreaRect body = ScoreBodyRect(c);
    int32_t rect[4] = {};
    // One and a half cells to the right of the inset is the middle of the second column. The
    // rectangle filled in belongs to the sheet that was found.
    const int32_t n =
        PageRectAtPoint(c, body.x + kPageViewInset + g.cell_width + g.cell_width / 2, body.y + 40, rect);
    EXPECT_EQ(n, 2) << "the second sheet of the first row";
    EXPECT_GT(rect[2], rect[0]);
}

// 60 and 61 are the two sides of the limit, in the same 1024ths as the view factor.
TEST_F(PageViewTest, MarginLinesVanishBelowFactor61) {
    EXPECT_FALSE(ShowMarginLines(60));
    EXPECT_TRUE(ShowMarginLines(61));
}

TEST_F(PageViewTest, PageNumberTexts) {
    // All settings start at zero, so each row depends only on the three fields it sets.
    ScoreSettings s{};
    struct Row {
        int16_t offset;
        uint8_t flags;
        const char* prefix;
        int32_t page;
        const char* text;
    };
    // The offset is added to the page, and a result of 0 shows nothing: page 1 with -1 is empty,
    // page 2 shows 1. Flag 0x10 leaves out page 1 only. With 0x20 the prefix is used: a # in it is
    // replaced by the number, without one the number follows after a space, and a backslash is
    // dropped while the character behind it stays.
    const Row rows[] = {
        {0, 0, "", 1, "1"},
        {-1, 0, "", 1, ""},
        {-1, 0, "", 2, "1"},
        {0, 0x10, "", 1, ""},
        {0, 0x10, "", 2, "2"},
        {0, 0x08, "", 3, ""},
        {0, 0x20, "Page #", 3, "Page 3 "},
        {0, 0x20, "p.", 4, "p. 4"},
        {0, 0x20, "a\\xb", 2, "axb 2"},
    };
    for (const Row& r : rows) {
        SetSettingsU16(s, ss::kPageOffset, uint16_t(r.offset));
        s[ss::kPageFlags] = r.flags;
        SetSettingsText(s, ss::kPrefix, ss::kPrefixSize, r.prefix);
        EXPECT_EQ(PageNumberText(s, r.page), r.text) << r.prefix << " page " << r.page;
    }
}

TEST_F(PageViewTest, PrintingWithoutAScoreWindowPrintsNothing) {
    // Leaves no prepared answer from another test for a print dialog.
    gui::PrintTestAnswers({});
    EXPECT_EQ(PrintScorePages(-1, 1000, 1400), 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines.at(0), "no printable content");
    // The job has to end with its state and page back at 0, or a later job would find one that
    // seems to be under way.
    EXPECT_EQ(PageViews().print.print_state, 0);
    EXPECT_EQ(PageViews().print.print_page, 0);
}

// Reads the pages of a PDF through pdftoppm as grey images.
struct Gray {
    // The pixels are one byte each, row after row without padding, 0 for black up to 255 for
    // white.
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    // Counts the pixels darker than the middle grey in a rectangle whose right and bottom edges
    // are not included. The rectangle is clipped to the picture, so callers may pass rough
    // fractions of the page.
    int Dark(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x)
                n += pixels[size_t(y) * size_t(width) + size_t(x)] < 128;
        return n;
    }
};

// Renders a single page at 50 dots an inch and reads the PGM file written for it. False covers a
// failed pdftoppm, a file that was not found (the magic stays empty) and a picture cut short.
bool RenderPage(const std::string& pdf, int page, const std::string& stem, Gray& out) {
    if (test::RunChild({"pdftoppm", "-r", "50", "-gray", "-f", std::to_string(page), "-l",
                        std::to_string(page), pdf, stem})
            .status != 0)
        return false;
    // pdftoppm numbers its files with as many digits as the page count needs.
    std::ifstream in;
    // Page 1 may be called 1, 01 or 001, depending on the length of the document. A failed open
    // leaves the stream's error state set, so it is cleared before the next name is tried.
    for (const std::string& n :
         {std::to_string(page), "0" + std::to_string(page), "00" + std::to_string(page)}) {
        in.open(stem + "-" + n + ".pgm", std::ios::binary);
        if (in) break;
        in.clear();
    }
    std::string magic;
    int maxval = 0;
    in >> magic >> out.width >> out.height >> maxval;
    // One white-space character separates the header from the pixels. It has to be skipped alone,
    // since a pixel may have the value of a blank.
    in.get();
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    in.read(reinterpret_cast<char*>(out.pixels.data()), std::streamsize(out.pixels.size()));
    return magic == "P5" && bool(in);
}

// Counts the page objects in the raw bytes of the file. The text "/Type /Page" also begins the
// "/Type /Pages" of the page tree, so those are left out by comparing one character more.
int PdfPageCount(const std::string& pdf) {
    std::ifstream in(pdf, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int n = 0;
    for (size_t at = all.find("/Type /Page"); at != std::string::npos; at = all.find("/Type /Page", at + 1))
        if (all.compare(at, 12, "/Type /Pages") != 0) ++n;
    return n;
}

TEST_F(PageViewTest, PrintingToPdfGivesEveryPageAndARangeOfOne) {
    if (!Have("csvmidi") || !Have("pdftoppm")) GTEST_SKIP() << "csvmidi and pdftoppm are needed";
    ASSERT_TRUE(Import(60));
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ASSERT_FALSE(IsPageView(c)) << "the window starts in the linear view";
    std::filesystem::create_directories(ShotDir());
    const std::string pdf = ShotDir() + "/score-print.pdf";
    // A PDF left by an earlier run would let the checks pass even if this job wrote nothing.
    std::filesystem::remove(pdf);
    gui::PrintRequest request;
    request.file = pdf;
    ASSERT_EQ(app::PrintJob(request, gui::PageSetup{}), 0);
    EXPECT_TRUE(IsPageView(c)) << "the window stays in the page view";
    // The job notes how many pages it printed. This number is compared with the pages counted in
    // the file itself.
    const int32_t pages = PageViews().print.last_print_pages;
    ASSERT_GE(pages, 2);
    ASSERT_EQ(PdfPageCount(pdf), pages);
    for (int page = 1; page <= pages; ++page) {
        Gray g;
        ASSERT_TRUE(RenderPage(pdf, page, ShotDir() + "/score-print", g));
        // Portrait paper: the default page setup is not turned.
        EXPECT_LT(g.width, g.height);
        // Systems across the body (the last page may hold a short rest); page 1's number stands
        // alone above its header space, at the right of the odd page.
        if (page < pages) {
            // The band from a sixth to half of the page's height lies inside the body, where a
            // full page has several systems.
            EXPECT_GT(g.Dark(0, g.height / 6, g.width, g.height / 2), 1000) << "page " << page;
        }
        if (page == 1) {
            // The number is looked for in the right quarter of the top tenth. The top left corner
            // has to stay white, which shows that page 1 is treated as an odd page.
            EXPECT_GT(g.Dark(3 * g.width / 4, 0, g.width, g.height / 10), 0);
            EXPECT_EQ(g.Dark(0, 0, g.width / 4, g.height / 20), 0);
        }
    }
    // Pages 2 to 2: one page, the second.
    const std::string one = ShotDir() + "/score-print-2.pdf";
    std::filesystem::remove(one);
    request.file = one;
    // The range includes both ends, so 2 to 2 is one page.
    request.from_page = request.to_page = 2;
    ASSERT_EQ(app::PrintJob(request, gui::PageSetup{}), 0);
    ASSERT_EQ(PdfPageCount(one), 1);
    Gray a, b;
    ASSERT_TRUE(RenderPage(pdf, 2, ShotDir() + "/score-print-all", a));
    ASSERT_TRUE(RenderPage(one, 1, ShotDir() + "/score-print-one", b));
    // Exact equality of the pixels: a job that starts at page 2 must come to the same line breaks,
    // page number and positions as one that passed through page 1.
    EXPECT_EQ(a.pixels, b.pixels) << "the page printed alone is the whole job's page 2";
}

// A time signature that changes inside the first line: the screen's page view and the printed
// page both draw the new signature's digits, not the first one's, also after Page Setup or the
// print dialog made the song's print settings (which moves what the song holds behind them).
TEST_F(PageViewTest, ATimeSignatureChangeInsideALinePrintsItsOwnDigits) {
    if (!Have("csvmidi") || !Have("pdftoppm")) GTEST_SKIP() << "csvmidi and pdftoppm are needed";
    std::ostringstream o;
    // The change stands at tick 3840, two 4/4 bars into the song, which is early enough to fall
    // inside the first line.
    o << "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
      << "1, 0, Time_signature, 4, 2, 24, 8\n1, 0, Key_signature, 0, \"major\"\n1, 3840, Time_signature, 3, "
         "2, 24, 8\n1, 3840, Key_signature, 1, \"major\"\n1, 3840, End_track\n"
      << "2, 0, Start_track\n";
    int t = 0;
    // Eight quarters fill the two bars of 4/4 and six more the two bars of 3/4.
    for (int k = 0; k < 8 + 6; ++k, t += 480)
        o << "2, " << t << ", Note_on_c, 0, " << 72 + k % 5 << ", 90\n2, " << t + 470 << ", Note_off_c, 0, "
          << 72 + k % 5 << ", 0\n";
    o << "2, " << t << ", End_track\n0, 0, End_of_file\n";
    const std::string csv = home_.path() + "/three.csv", mid = home_.path() + "/three.mid";
    std::ofstream(csv) << o.str();
    ASSERT_EQ(test::RunChild({"csvmidi", csv, mid}).status, 0);
    std::ifstream in(mid, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(midifunctions::SmfReadFile(bytes.data(), bytes.size()), 0);
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    // Counts the digit 3 among the recorded signs. The first signature is 4/4, so a 3 can only
    // belong to the second one.
    auto threes = [](const std::vector<SignGlyph>& g) {
        return std::count_if(g.begin(), g.end(),
                             [](const SignGlyph& s) { return s.code == glyph::kDigit0 + 3; });
    };
    std::vector<SignGlyph> shown;
    // The recorder is a global pointer to a local vector. It is taken away again right after the
    // paint, both to limit the record to that paint and because the vector dies with the test.
    SetSignGlyphRecorder(&shown);
    PageView(c, false);
    SetSignGlyphRecorder(nullptr);
    EXPECT_GE(threes(shown), 1) << "the page view shows the 3/4";
    gui::PrintTestAnswers({"Portrait"});
    ASSERT_TRUE(app::PageSetupDialog());
    shown.clear();
    SetSignGlyphRecorder(&shown);
    // Page Setup has stored print settings in the song by now. The repaint has to find the
    // signature in its new place.
    Repaint(c);
    SetSignGlyphRecorder(nullptr);
    EXPECT_GE(threes(shown), 1) << "after Page Setup the page view still shows the 3/4";
    std::filesystem::create_directories(ShotDir());
    const std::string pdf = ShotDir() + "/score-print-three.pdf";
    std::filesystem::remove(pdf);
    // Through the dialog as File > Print goes.
    gui::PrintTestAnswers({pdf});
    // A vector of its own, so that the signs of the screen's paint cannot stand in for the printed
    // ones.
    std::vector<SignGlyph> printed;
    SetSignGlyphRecorder(&printed);
    ASSERT_EQ(app::PrintDialogRun(nullptr), 0);
    SetSignGlyphRecorder(nullptr);
    gui::PrintTestAnswers({});
    EXPECT_EQ(PdfPageCount(pdf), 1);
    EXPECT_GE(threes(printed), 1) << "the printed page shows the 3/4";
}

// The bytes of a sequence's score format, empty without one.
std::vector<uint8_t> FormatBytes(int32_t sequence) {
    // GetScoreFormat gives 0 for a sequence without a format and does not make one, so asking does
    // not disturb the tests that check for its absence.
    const song::Addr a = GetScoreFormat(sequence);
    if (!a) return {};
    const int32_t n = song::ObjectSizeInSong(song::CurrentSong(), song::kTableScoreFormats, sequence);
    const uint8_t* p = song::CurrentSong()->ptr(a);
    // The bytes are copied out, so the result can still be compared after later edits or an undo
    // have changed the song's memory.
    return std::vector<uint8_t>(p, p + std::max(n, 0));
}

TEST_F(PageViewTest, LayoutEventsAreMadeOnlyWhenNeededAndUndoRestoresTheFormat) {
    // 0x960000 is the position where the first bar starts, and 7680 ticks of 256 units are two 4/4
    // bars of 3840, so kAt is the start of bar 3.
    constexpr int32_t kSeq = 8, kAt = 0x960000 + 7680 * 256, kSet = 0;
    namespace sf = scoreformat;
    EXPECT_EQ(SetScoreLayoutValue(kSeq, kSet, kAt, sf::kBarsField, 0), 0) << "0 where none: nothing";
    EXPECT_EQ(GetScoreFormat(kSeq), 0u) << "no format made for it";
    // The added 0x20 is less than the 256 units of a tick. The line is found again at kAt because
    // positions are compared by whole ticks.
    ASSERT_EQ(SetScoreLayoutValue(kSeq, kSet, kAt + 0x20, sf::kBarsField, 4), 1);
    EXPECT_EQ(GetScoreLayoutBars(kSeq, kSet, kAt), 4) << "found by its tick";
    EXPECT_EQ(GetScoreLayoutBars(kSeq, 1, kAt), 0) << "another set's line";
    // A relative right shift from 0 by -3 keeps bit 15 and reads back through bit 14.
    ASSERT_EQ(SetScoreLayoutValue(kSeq, kSet, kAt, sf::kRightField | sf::kAdd, -3), 1);
    const song::Addr e = FindScoreLayoutEvent(kSeq, kSet, kAt);
    ASSERT_NE(e, 0u);
    // The word is stored low byte first. -3 in 16 bits is 0xFFFD.
    const uint16_t stored = uint16_t(song::CurrentSong()->ptr(e)[8] | song::CurrentSong()->ptr(e)[9] << 8);
    EXPECT_EQ(stored, 0xFFFD);
    ScoreLayoutEvent le;
    ASSERT_TRUE(ReadScoreLayoutEvent(e, &le));
    EXPECT_EQ(le.right_shift, -3);
    EXPECT_EQ(le.bars, 4);
    // One undo step a change, restoring the format's bytes.
    const std::vector<uint8_t> before = FormatBytes(kSeq);
    // With kWithUndo the bytes of the format from before the change are kept, and undoing has to
    // bring back exactly those, not just the one field.
    ASSERT_EQ(SetScoreLayoutValue(kSeq, kSet, kAt, sf::kLeftField | sf::kWithUndo, 120), 1);
    EXPECT_EQ(view::Undo().pending_text, kUndoScoreLayout);
    view::UndoTrimForMemory();
    EXPECT_NE(FormatBytes(kSeq), before);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(FormatBytes(kSeq), before);
    EXPECT_EQ(DeleteScoreLayoutEvents(kSeq, kSet, kAt), 1);
    EXPECT_EQ(FindScoreLayoutEvent(kSeq, kSet, kAt), 0u);
}

// A pointer that moves from the click by `dy` and releases there.
struct Drag {
    // The window row the pointer reports from its first call on.
    int32_t y;
    // Counts the calls made by the drag loop.
    int steps = 0;
};
// Stands in for the mouse in MoveBarsDrag. Each call reports the same row; the first two return
// true for a button still held, the third returns false for the release.
bool drag_pointer(void* user, int32_t* y) {
    auto* d = static_cast<Drag*>(user);
    *y = d->y;
    return ++d->steps < 3;
}

TEST_F(PageViewTest, MoveBarsDragWritesTheLinesLayoutEvents) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(60));
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    PageView(c, false);
    PageViewState* pv = PageViewOf(c);
    ASSERT_NE(pv, nullptr);
    const view::AreaRect body = ScoreBodyRect(c);
    const int32_t f = ScoreViewFactor(*ScoreViewOf(c));
    const int32_t sequence = view::ContentSubject(c);
    // A window point inside the first system, right of its third bar line's left edge.
    const int64_t page = FirstPageRecord(pv->buffer);
    const int64_t sys = FirstSystemOfPage(pv->buffer, size_t(page));
    ASSERT_GE(sys, 0);
    SystemView v;
    ASSERT_TRUE(ReadSystem(pv->buffer, size_t(sys), &v));
    // Counting up to the lowest possible position gives no bars before it, and `total` tells
    // whether the line has enough bars for the click chosen below.
    const LineBars all = CountBarsOfLine(pv->buffer, size_t(sys), INT32_MIN, sequence,
                                         ScoreWindowDataOf(c)->xmap.folder_offset);
    EXPECT_EQ(all.before, 0) << "nothing lies left of the line's start";
    ASSERT_GE(all.total, 3) << "four bars or more on the first line";
    int32_t third = 0, seen = 0;
    // Walks the system's map, leaving out its first entry and its last two, and takes the third
    // entry whose clock is a whole number of bars from the song's start. Four units to the right
    // of it, the click is clearly inside the following bar.
    for (size_t k = 1; k + 2 < v.map.size() && !third; ++k)
        if ((v.map[k].clock - 0x960000) % kFourFourBar == 0 && ++seen == 3) third = v.map[k].x + 4;
    const int32_t sy = PageI32(pv->buffer, size_t(page) + pb::kPageTop) +
                       PageI32(pv->buffer, size_t(sys) + pb::kSystemTop) + 50;
    // From page units to window pixels: times the factor, divided by 1024, plus the body's corner.
    // Only x has the inset before the sheet added.
    const int32_t wx = body.x + kPageViewInset + int32_t((int64_t(third) * f) >> 10);
    const int32_t wy = body.y + int32_t((int64_t(sy) * f) >> 10);
    // Upwards on the first line: there is no line before it.
    const std::string pending = view::Undo().pending_text;
    // Forty pixels up would move bars to the line before, which does not exist for the first
    // system. Nothing may be written then, neither a format nor an undo step.
    Drag up{wy - 40};
    EXPECT_EQ(MoveBarsDrag(c, wx, wy, false, drag_pointer, &up).zone, 0);
    EXPECT_EQ(GetScoreFormat(sequence), 0u);
    EXPECT_EQ(view::Undo().pending_text, pending) << "no undo step";
    // Downwards: the line keeps the bars left of the click, two of them after its first.
    Drag down{wy + 20};
    // The click lies behind the third bar line, so three bars stay on the line, and the bar count
    // in its layout event has to be 3.
    const MoveBarsResult r = MoveBarsDrag(c, wx, wy, false, drag_pointer, &down);
    EXPECT_EQ(r.zone, 2);
    EXPECT_EQ(GetScoreLayoutBars(sequence, 0, 0x960000), 3);
    Repaint(c);
    PageLayoutLimits lim;
    // The event alone does not show the effect. The pages are laid out again, and the first
    // system's offset is looked up anew because the buffer was rebuilt.
    ASSERT_EQ(LayoutScorePages(c, lim), 1);
    const int64_t first = FirstSystemOfPage(pv->buffer, size_t(FirstPageRecord(pv->buffer)));
    // The system's next position minus the song's start is the length of the first line.
    EXPECT_EQ(PageI32(pv->buffer, size_t(first) + pb::kSystemNext) - 0x960000, 3 * kFourFourBar)
        << "the first line holds three bars";
}

// Starts this same test program again inside a virtual X server, limited to the tests that need a
// real screen. Those skip themselves unless MIZAR_SCREEN_CHECK is set.
TEST(PageViewScreenshot, TwoSheetsUnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    std::filesystem::create_directories(ShotDir());
    // Skipped tests also end with status 0, so the status alone does not prove that a picture was
    // taken. Removing the old file first makes its existence a proof.
    std::filesystem::remove(ShotDir() + "/score-pages.png");
    EXPECT_EQ(test::RunSelfUnderXvfb("PageViewTest.PictureUnderXvfb:PageViewTest.*ByARealPointer"), 0);
    EXPECT_TRUE(std::filesystem::exists(ShotDir() + "/score-pages.png"));
}

TEST_F(PageViewTest, TheSongPositionLineFollowsThePositionAndTurnsThePageWithCatch) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(60));
    uint8_t* c = Open(900, 500);
    ASSERT_NE(c, nullptr);
    PageView(c, false);
    PageLayoutLimits all;
    ASSERT_EQ(LayoutScorePages(c, all), 1);
    ASSERT_EQ(PageViewOf(c)->last.pages, 2);
    // A reference, so the checks below see the line as each update leaves it.
    const PageSongPositionLine& line = PageViewOf(c)->line;
    // Without Catch the line moves and the window stays.
    c[view::content::kLinks] &= uint8_t(~0x01);
    const int32_t start = FirstPositionOfPage(c, 1);
    // 960 x 256 units are one quarter.
    UpdatePageSongPositionLine(c, start + 960 * 256);
    EXPECT_TRUE(line.shown);
    const int32_t x1 = line.x, top1 = line.top;
    UpdatePageSongPositionLine(c, start + 2 * 960 * 256);
    EXPECT_GT(line.x, x1) << "a beat later, further right on the same system";
    EXPECT_EQ(line.top, top1);
    EXPECT_TRUE(line.shown);
    const int32_t page2 = FirstPositionOfPage(c, 2);
    // A position on page 2 while the window shows page 1: without Catch the scroll offset has to
    // stay 0.
    UpdatePageSongPositionLine(c, page2);
    EXPECT_EQ(view::ContentU32(c, view::content::kVPosition), 0u) << "no Catch, no scroll";
    // With Catch the transport's move to page 2 turns the page: its first system comes to the top.
    c[view::content::kLinks] |= 0x01;
    song::LocateSongPosition(page2, false);
    // The move reaches the window through the message queue, so several update cycles are run to
    // deliver it and what follows from it.
    view::PostMsg(1046);
    for (int i = 0; i < 4; ++i)
        view::RunUpdateCycle();
    Repaint(c);
    EXPECT_GT(view::ContentU32(c, view::content::kVPosition), 0u);
    EXPECT_GE(line.scrolls, 1);
    EXPECT_TRUE(line.shown) << "drawn again over the new sheets";
    const view::AreaRect body = ScoreBodyRect(c);
    // The system's top is allowed up to 20 pixels below the body's edge.
    EXPECT_GE(line.top, body.y);
    EXPECT_LT(line.top, body.y + 20);
    // Back to the first system of page 1: the sheet's top comes to the top, not the system.
    UpdatePageSongPositionLine(c, start);
    // For the first system the scroll goes to the sheet's beginning, offset 0, so that the top
    // margin and the page number come into view too.
    EXPECT_EQ(view::ContentU32(c, view::content::kVPosition), 0u);
    Repaint(c);
    EXPECT_GT(line.top, body.y) << "the system stands below the sheet's top margin";
    // A position drawn twice leaves no line behind: hidden, it is off.
    HidePageSongPositionLine(c);
    EXPECT_FALSE(line.shown);
}

TEST_F(PageViewTest, TheGotoPageWindowLocatesThePageTyped) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(60));
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(GotoPageDialog(c), -1) << "the linear view has no pages";
    PageView(c, false);
    PageLayoutLimits all;
    ASSERT_EQ(LayoutScorePages(c, all), 1);
    // Static, because the hook is a lambda without captures, which can read a static variable but
    // not a local one. Each dialog below gets its number through it.
    static uint32_t typed = 2;
    // The dialog is modal and would wait for a user. The hook runs as it opens, fills in the field
    // and presses OK, so the call below returns by itself.
    gui::SetDialogOpenHookForTest(
        [](gui::HWND d, void*) {
            gui::SetDlgItemInt(d, 301, typed, false);
            gui::SendMessage(gui::GetDlgItem(d, gui::IDOK), gui::BM_CLICK, 0, 0);
        },
        nullptr);
    EXPECT_EQ(GotoPageDialog(c), FirstPositionOfPage(c, 2));
    EXPECT_EQ(song::LoadSongPosition(song::CurrentSong()), FirstPositionOfPage(c, 2));
    typed = 40;
    EXPECT_EQ(GotoPageDialog(c), FirstPositionOfPage(c, 2)) << "beyond the score: its last page";
    // The field remembers what was typed, although the locate stopped at page 2.
    EXPECT_EQ(GotoPageNumber(), 40);
    typed = 1;
    EXPECT_EQ(GotoPageDialog(c), FirstPositionOfPage(c, 1));
    gui::SetDialogOpenHookForTest(
        [](gui::HWND d, void*) { gui::SendMessage(gui::GetDlgItem(d, gui::IDCANCEL), gui::BM_CLICK, 0, 0); },
        nullptr);
    EXPECT_EQ(GotoPageDialog(c), -1);
    // The hook is global and would otherwise answer the dialogs of later tests.
    gui::SetDialogOpenHookForTest(nullptr, nullptr);
}

TEST_F(PageViewTest, ScrubMovesRunTheEngineForwardAndRelocateBackwardWithinTheSong) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(8));
    song::SongArena* s = song::CurrentSong();
    namespace th = midi::transporthdr;
    // Starts from a fresh state, so the counters read below belong to this test's moves.
    editors::ScrubMove() = editors::ScrubMoveState{};
    const int32_t bar2 = midi::kBar1 + 4 * midi::kUnitsPerQuarter;
    midi::SetSongPosition(bar2, 0);
    ASSERT_EQ(midi::SongWord(s, midi::songhdr::kSongPosition), bar2);
    // Forward: the engine may run up to it, the song is not relocated.
    editors::ScrubSongPosition(bar2 + midi::kUnitsPerQuarter);
    // A move forward only raises the limit up to which the engine may run. The song position
    // itself stays at bar 2.
    EXPECT_EQ(midi::Clock().position_limit.load(), bar2 + midi::kUnitsPerQuarter);
    EXPECT_EQ(midi::SongWord(s, midi::songhdr::kSongPosition), bar2);
    EXPECT_FALSE(editors::ScrubMove().pending);
    EXPECT_EQ(editors::ScrubMove().relocations, 0);
    // Backward: relocated, pending until the song stands there.
    editors::ScrubSongPosition(bar2 - midi::kUnitsPerQuarter);
    // The engine cannot run backwards, so an earlier target is reached by relocating the song.
    EXPECT_EQ(midi::SongWord(s, midi::songhdr::kSongPosition), bar2 - midi::kUnitsPerQuarter);
    EXPECT_TRUE(editors::ScrubMove().pending);
    // Compares the song's position with the move's target. They agree already, so the move is
    // finished.
    editors::ContinueScrub();
    EXPECT_FALSE(editors::ScrubMove().pending) << "the song stands at the move's position";
    // Kept within bar 1 and the song's end.
    editors::ScrubSongPosition(0);
    // Position 0 lies before the first bar and is raised to it.
    EXPECT_EQ(midi::Clock().position_limit.load(), midi::kBar1);
    const int32_t end = midi::SongWord(s, th::kSongEnd);
    // The upper limit can only be tested when the song's end lies behind its first bar.
    if (end > midi::kBar1) {
        editors::ScrubSongPosition(end + 100 * midi::kUnitsPerQuarter);
        EXPECT_EQ(midi::Clock().position_limit.load(), end);
    }
    // The clock is shared by the whole process, so the limit is lifted again for whatever runs
    // next.
    midi::Clock().position_limit.store(midi::kPositionMax);
}

TEST_F(PageViewTest, ALineDraggedWhilePausedScrubsAndEverythingComesBackAfterwards) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(60));
    uint8_t* c = Open(900, 500);
    ASSERT_NE(c, nullptr);
    PageView(c, false);
    song::SongArena* s = song::CurrentSong();
    namespace th = midi::transporthdr;
    const int32_t start = FirstPositionOfPage(c, 1);
    UpdatePageSongPositionLine(c, start + 4 * 960 * 256);
    // A copy: the click moves the line, and the second click further down has to use the same
    // point as the first.
    const PageSongPositionLine line = PageViewOf(c)->line;
    ASSERT_TRUE(line.shown);
    // Paused: running, but not playing; the cycle is on.
    midi::SetSongByte(s, th::kPlaying, 0);
    // Playing off, with the other two bytes on, is the paused state that the click has to
    // recognise. The cycle is switched on to see that it is on again after the drag.
    midi::SetSongByte(s, th::kWasPlaying, 1);
    midi::SetSongByte(s, th::kPaused, 1);
    midi::SetSongByte(s, th::kCycleOn, 1);
    const int32_t tempo = midi::Clock().tempo.load();
    editors::ScrubMove() = editors::ScrubMoveState{};
    // The recorded mouse point is set to the press itself, so the drag does not start from where
    // an earlier test left the pointer.
    app::Mouse().lastMousePoint = {line.x + 1, line.top + 2};
    EXPECT_TRUE(PageSongPositionLineClick(c, line.x + 1, line.top + 2, 0));
    EXPECT_GT(editors::ScrubMove().moves, 0) << "the line's moves went through the scrub";
    EXPECT_EQ(midi::SongByte(s, th::kPlaying), 0) << "still paused";
    EXPECT_EQ(midi::SongByte(s, th::kCycleOn), 1) << "the cycle is back";
    // During a scrub the limit holds the engine at the pointer. Left in place, it would stop the
    // song at that point when it next plays.
    EXPECT_EQ(midi::Clock().position_limit.load(), midi::kPositionMax);
    EXPECT_EQ(midi::Clock().tempo.load(), tempo) << "the song's tempo again";
    midi::SetSongByte(s, th::kWasPlaying, 0);
    midi::SetSongByte(s, th::kPaused, 0);
    midi::SetSongByte(s, th::kCycleOn, 0);
    // Stopped: the line moves the song position, no scrub move.
    editors::ScrubMove() = editors::ScrubMoveState{};
    EXPECT_TRUE(PageSongPositionLineClick(c, line.x + 1, line.top + 2, 0));
    // The same click in the stopped state leaves the scrub's counter at 0.
    EXPECT_EQ(editors::ScrubMove().moves, 0);
}

TEST_F(PageViewTest, ALinesLocalMarginMovesByItsDragAndIsResetAfterAsking) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(60));
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    PageView(c, false);
    PageViewState* pv = PageViewOf(c);
    ASSERT_NE(pv, nullptr);
    const view::AreaRect body = ScoreBodyRect(c);
    const int32_t f = ScoreViewFactor(*ScoreViewOf(c));
    const int32_t sequence = view::ContentSubject(c);
    const int64_t page = FirstPageRecord(pv->buffer);
    const int64_t sys = FirstSystemOfPage(pv->buffer, size_t(page));
    ASSERT_GE(sys, 0);
    const int32_t left = PageI32(pv->buffer, size_t(sys) + pb::kSystemLeft);
    const int32_t sy = PageI32(pv->buffer, size_t(page) + pb::kPageTop) +
                       PageI32(pv->buffer, size_t(sys) + pb::kSystemTop) + 50;
    // Two pixels to the right of the line's left end, and 50 page units below the system's top.
    const int32_t wx = body.x + kPageViewInset + int32_t((int64_t(left) * f) >> 10) + 2;
    const int32_t wy = body.y + int32_t((int64_t(sy) * f) >> 10);
    PageLineAt line;
    ASSERT_TRUE(PageLineAtPoint(c, wx, wy, &line));
    EXPECT_EQ(line.left, left);
    EXPECT_GT(line.right, line.left);
    // No margin yet: nothing to ask, nothing written; a drag of no pixels writes nothing.
    app::AlertTestAnswers({2});
    // An answer is ready, but the empty log shows that the question was never asked, because there
    // is no margin to reset.
    EXPECT_EQ(ResetLocalMargin(c, kLeftLineMargin, wx, wy), 0);
    EXPECT_TRUE(app::AlertTestLog().empty());
    EXPECT_EQ(MoveLocalMargin(c, kLeftLineMargin, wx, wy, 0), 0);
    EXPECT_EQ(GetScoreFormat(sequence), 0u) << "a margin drag of 0 pixels writes no layout event";
    // A drag of 20 pixels: the margin moves by as many page units, one undo step.
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    EXPECT_EQ(MoveLocalMargin(c, kLeftLineMargin, wx, wy, 20), 1);
    ScoreLayoutEvent ev;
    ASSERT_TRUE(ReadScoreLayoutEvent(FindScoreLayoutEvent(sequence, line.set, line.first), &ev));
    // Twenty pixels are 20 x 1024 / f page units, 40 of them at a factor of 512. The tolerance of
    // 2 covers the rounding between pixels and units.
    EXPECT_NEAR(ev.left_shift, (20 << 10) / f, 2);
    EXPECT_EQ(ev.right_shift, 0);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    // Asked, cancelled: kept; asked, OK: back to 0 in one more step.
    app::AlertTestReset();
    // Answer 1 is Cancel and 2 is OK. After a cancel the margin has to be unchanged.
    app::AlertTestAnswers({1});
    EXPECT_EQ(ResetLocalMargin(c, kLeftLineMargin, wx, wy), 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    ASSERT_TRUE(ReadScoreLayoutEvent(FindScoreLayoutEvent(sequence, line.set, line.first), &ev));
    EXPECT_NE(ev.left_shift, 0);
    app::AlertTestAnswers({2});
    EXPECT_EQ(ResetLocalMargin(c, kLeftLineMargin, wx, wy), 1);
    ASSERT_TRUE(ReadScoreLayoutEvent(FindScoreLayoutEvent(sequence, line.set, line.first), &ev));
    EXPECT_EQ(ev.left_shift, 0);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 2);
    // The layout tool's double click beside the line's left end asks the same.
    EXPECT_EQ(MoveLocalMargin(c, kLeftLineMargin, wx, wy, -10), 1);
    app::AlertTestReset();
    app::AlertTestAnswers({2});
    // The last argument is the number of clicks.
    EXPECT_TRUE(PageLayoutToolClick(c, wx, wy, 2));
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    ASSERT_TRUE(ReadScoreLayoutEvent(FindScoreLayoutEvent(sequence, line.set, line.first), &ev));
    EXPECT_EQ(ev.left_shift, 0);
    app::AlertTestEnd();
}

// These two are shared by the test and the drag's observer, which captures nothing. The flag keeps
// the picture to one for each drag.
std::string g_drag_shot;
bool g_drag_taken = false;

TEST_F(PageViewTest, ANoteDraggedInThePageViewByARealPointer) {
    // The pointer is moved on the real display, so outside the virtual server the test would take
    // over the user's mouse.
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(Import(8));
    uint8_t* c = Open(620, 440);
    ASSERT_NE(c, nullptr);
    PageView(c, false);
    ASSERT_TRUE(ToggleScoreTopRow(c)); // with the rulers shown
    Repaint(c);
    ScoreView* v = ScoreViewOf(c);
    const view::AreaRect body = ScoreBodyRect(c);
    ScoreHit head;
    bool found = false;
    // Takes the first single note at least 200 pixels in and 20 below the top, which leaves room
    // for the upward drag.
    for (const ScoreHit& h : v->hits)
        if (h.type == dobj::kChord && h.list->bytes[h.record + dobj::kNoteCount] == 1 &&
            h.left > body.x + 200 && h.top > body.y + 20) {
            // The hit is copied, since the drag's repaints rebuild the vector it comes from.
            head = h, found = true;
            break;
        }
    ASSERT_TRUE(found);
    const size_t hits = v->hits.size();
    const song::Addr e = ScoreHitEvent(head);
    const int pitch = song::UnitData1(e);
    auto* r = view::EditorWindowOfContent(c)->record;
    gui::Point at{(head.left + head.right) / 2, (head.top + head.bottom) / 2};
    // xdotool moves the pointer in screen coordinates.
    gui::ClientToScreen(r->window, &at);
    // At least 2, so that the half step of the drag is at least one pixel.
    const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
    // The picture is taken while the note is held a step higher.
    g_drag_shot = ShotDir() + "/score-pages-note-dragged.png";
    g_drag_taken = false;
    // Called during the drag. It waits until the pitch has changed, then pumps a few rounds so
    // that the dragged image is on the screen before the picture is taken.
    ScoreDrag().observer = [](const ScoreDragState& d) {
        if (g_drag_taken || d.delta.pitch == 0) return;
        for (int i = 0; i < 5; ++i)
            Pump();
        g_drag_taken = gui::GrabScreenToPng(g_drag_shot);
    };
    // Press, half a space up, a full space up, release. The pauses give the drag loop time to see
    // each position as a movement of its own.
    XdotoolPumping({"mousemove",
                    std::to_string(at.x),
                    std::to_string(at.y),
                    "sleep",
                    "0.3",
                    "mousedown",
                    "1",
                    "sleep",
                    "0.4",
                    "mousemove",
                    std::to_string(at.x),
                    std::to_string(at.y - space / 2),
                    "sleep",
                    "0.3",
                    "mousemove",
                    std::to_string(at.x),
                    std::to_string(at.y - space),
                    "sleep",
                    "0.5",
                    "mouseup",
                    "1",
                    "sleep",
                    "0.4"});
    ScoreDrag().observer = nullptr;
    EXPECT_TRUE(g_drag_taken);
    Repaint(c);
    // `head` still leads to the same event, whose pitch must have risen.
    EXPECT_GT(song::UnitData1(ScoreHitEvent(head)), pitch) << "a step up";
    EXPECT_EQ(v->hits.size(), hits) << "every note still drawn";
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/score-pages-note-dropped.png"));
}

TEST_F(PageViewTest, TheTopRowAndItsCrossingDraggedByARealPointer) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(Import(30));
    uint8_t* c = Open(620, 440);
    ASSERT_NE(c, nullptr);
    PageView(c, false);
    ASSERT_TRUE(ToggleScoreTopRow(c));
    Repaint(c);
    auto* r = view::EditorWindowOfContent(c)->record;
    // Presses at a window point, moves halfway, then the whole way, and releases. The repaint at
    // the end lets the new sizes be read at once.
    auto press_drag = [&](int32_t x, int32_t y, int32_t dx, int32_t dy) {
        gui::Point at{x, y};
        gui::ClientToScreen(r->window, &at);
        XdotoolPumping({"mousemove",
                        std::to_string(at.x),
                        std::to_string(at.y),
                        "sleep",
                        "0.3",
                        "mousedown",
                        "1",
                        "sleep",
                        "0.3",
                        "mousemove",
                        std::to_string(at.x + dx / 2),
                        std::to_string(at.y + dy / 2),
                        "sleep",
                        "0.3",
                        "mousemove",
                        std::to_string(at.x + dx),
                        std::to_string(at.y + dy),
                        "sleep",
                        "0.4",
                        "mouseup",
                        "1",
                        "sleep",
                        "0.4"});
        Repaint(c);
    };
    // Down by 30: 54 pixels high, the left column 30 wider with it.
    view::AreaRect body = ScoreBodyRect(c);
    const int32_t column = view::SpecAreaListColumnWidth(c);
    // 200 pixels to the right of the column's edge only the row's divider is in reach, not the
    // crossing.
    press_drag(body.x + 200, body.y - 1, 0, 30);
    // 24 pixels at first and 30 more from the drag.
    EXPECT_EQ(ScoreTopRowRect(c).h, 54);
    EXPECT_EQ(view::SpecAreaListColumnWidth(c), column + 30);
    EXPECT_EQ(ScoreBodyRect(c).y, body.y + 30);
    // Far down it stops at 80.
    body = ScoreBodyRect(c);
    press_drag(body.x + 200, body.y - 1, 0, 60);
    // 54 + 60 would be 114; the row's height is limited to 80.
    EXPECT_EQ(ScoreTopRowRect(c).h, 80);
    // The crossing moves both: the row up by 40, the column right by 20 beyond what the row gave up.
    body = ScoreBodyRect(c);
    const int32_t wide = view::SpecAreaListColumnWidth(c);
    press_drag(body.x - 1, body.y - 1, 20, -40);
    // 80 less the 40 pixels dragged upwards.
    EXPECT_EQ(ScoreTopRowRect(c).h, 40);
    EXPECT_GE(view::SpecAreaListColumnWidth(c), 40);
    EXPECT_NE(view::SpecAreaListColumnWidth(c), wide);
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/score-pages-row-dragged.png"));
    // Dragged above its top the row is hidden; Page Rulers brings it back at its last height.
    body = ScoreBodyRect(c);
    // Sixty pixels up are more than the row's 40, so the pointer ends above the row's top.
    press_drag(body.x + 200, body.y - 1, 0, -60);
    EXPECT_TRUE(ScoreTopRowRect(c).empty());
    ASSERT_TRUE(ToggleScoreTopRow(c));
    Repaint(c);
    // The height from before the last drag: hiding the row by dragging does not store a smaller
    // one.
    EXPECT_EQ(ScoreTopRowRect(c).h, 40);
}

TEST_F(PageViewTest, ALinesLeftMarginDraggedWithTheLayoutToolByARealPointer) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(Import(60));
    uint8_t* c = Open(620, 440);
    ASSERT_NE(c, nullptr);
    PageView(c, false);
    PageViewState* pv = PageViewOf(c);
    const int32_t f = ScoreViewFactor(*ScoreViewOf(c));
    const int32_t sequence = view::ContentSubject(c);
    const int64_t page = FirstPageRecord(pv->buffer);
    const int64_t sys = FirstSystemOfPage(pv->buffer, size_t(page));
    ASSERT_GE(sys, 0);
    int32_t rect[4] = {0, 0, 0, 0};
    const view::AreaRect body = ScoreBodyRect(c);
    ASSERT_GT(PageRectAtPoint(c, body.x + 40, body.y + 40, rect), 0);
    // Between the first line's two staves, just right of its left end.
    const int32_t top = PageI32(pv->buffer, size_t(sys) + pb::kSystemTop),
                  bottom = PageI32(pv->buffer, size_t(sys) + pb::kSystemBottom);
    // The sheet's rectangle gives the origin on the screen, so only the system's left end has to
    // be scaled. Three pixels further in is still close enough to take hold of the margin.
    const int32_t wx =
        rect[0] + int32_t((int64_t(PageI32(pv->buffer, size_t(sys) + pb::kSystemLeft)) * f) >> 10) + 3;
    // Halfway between the system's top and bottom, which on a piano system is the gap between the
    // staves, where no note is in the way.
    const int32_t wy = rect[1] + int32_t((int64_t(top + bottom) / 2 * f) >> 10);
    PageLineAt line;
    ASSERT_TRUE(PageLineAtPoint(c, wx, wy, &line));
    c[view::kContentTool] = 26; // the layout tool
    auto* r = view::EditorWindowOfContent(c)->record;
    gui::Point at{wx, wy};
    gui::ClientToScreen(r->window, &at);
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    // The pointer moves 10 and then 24 pixels from the press. The margin has to follow the total,
    // not the sum of both moves.
    XdotoolPumping({"mousemove",
                    std::to_string(at.x),
                    std::to_string(at.y),
                    "sleep",
                    "0.3",
                    "mousedown",
                    "1",
                    "sleep",
                    "0.4",
                    "mousemove",
                    std::to_string(at.x + 10),
                    std::to_string(at.y),
                    "sleep",
                    "0.3",
                    "mousemove",
                    std::to_string(at.x + 24),
                    std::to_string(at.y),
                    "sleep",
                    "0.4",
                    "mouseup",
                    "1",
                    "sleep",
                    "0.4"});
    ScoreLayoutEvent ev;
    ASSERT_TRUE(ReadScoreLayoutEvent(FindScoreLayoutEvent(sequence, line.set, line.first), &ev))
        << "a layout event for the line";
    // 24 pixels in page units, with a tolerance of 3 for the rounding of a real drag.
    EXPECT_NEAR(ev.left_shift, (24 << 10) / f, 3);
    view::UndoTrimForMemory();
    // Several pointer moves, but one undo step.
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    Repaint(c);
    for (int i = 0; i < 5; ++i)
        Pump();
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/score-pages-left-margin.png"));
}

TEST_F(PageViewTest, TheLineIsTakenWithinThreePixelsAndTheDivideToolSplitsOnceInOneUndoStep) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(60));
    uint8_t* c = Open(900, 500);
    ASSERT_NE(c, nullptr);
    PageView(c, false);
    const int32_t start = FirstPositionOfPage(c, 1);
    UpdatePageSongPositionLine(c, start + 4 * 960 * 256);
    const PageSongPositionLine line = PageViewOf(c)->line;
    ASSERT_TRUE(line.shown);
    // 3 pixels beside the line are still taken, as the click further down shows, and 4 are not, on
    // either side.
    EXPECT_FALSE(PageSongPositionLineClick(c, line.x + 4, line.top + 2, 0)) << "4 pixels beside: no drag";
    EXPECT_FALSE(PageSongPositionLineClick(c, line.x - 4, line.top + 2, 0));
    // The line covers only its system's height, so a press below it is left to others.
    EXPECT_FALSE(PageSongPositionLineClick(c, line.x, line.top + line.height + 2, 0)) << "below its span";
    EXPECT_TRUE(PageSongPositionLineClick(c, line.x + 3, line.top + 2, 0));
    // The divide tool's release splits the shown sequence once, as one undo step "Divide".
    const int32_t folder = view::ContentSubject(c);
    // Counts the launch events in the shown folder. Dividing a sequence makes one into two, so the
    // count shows whether it was split exactly once.
    auto launches = [&] {
        int n = 0;
        for (song::Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            n += (song::UnitStatus(e) == song::ev::kStatusLaunch);
        return n;
    };
    const int before = launches();
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    // Eight bars of four quarters after the song's first position, well inside the 60 bars.
    EXPECT_EQ(DivideAtSongPosition(c, start + 8 * 4 * 960 * 256), 1);
    EXPECT_EQ(view::Undo().pending_text, std::string(kUndoDivide));
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    EXPECT_EQ(launches(), before + 1);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(launches(), before);
    // A position outside every sequence splits nothing.
    view::UndoTrimForMemory();
    // A position far behind the song's end.
    EXPECT_EQ(DivideAtSongPosition(c, 0x7E000000), 0);
}

TEST_F(PageViewTest, PictureUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    ASSERT_TRUE(Import(60));
    uint8_t* c = Open(1180, 780);
    ASSERT_NE(c, nullptr);
    // Small enough for two sheets side by side, large enough for the margin lines.
    ScoreViewOf(c)->zoom_index = ZoomIndexForFactor(64);
    // The zoom index was written directly into the view, so its display is rebuilt before the
    // pages are laid out. A factor of 64 is just above the 61 that ShowMarginLines needs.
    RebuildScoreDisplay(c);
    PageView(c, true);
    auto* r = view::EditorWindowOfContent(c)->record;
    // A real X server answers with a delay. Twenty rounds of 20 ms give its events time to arrive
    // and be painted.
    for (int i = 0; i < 20; ++i) {
        Pump();
        usleep(20000);
    }
    EXPECT_GE(PageViews().sheets_drawn, 2);
    EXPECT_GT(PageViews().margin_lines, 8);
    EXPECT_EQ(PageViews().numbers_drawn, (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/score-pages.png"));
    // The song position line on the first sheet.
    SetScoreViewFlags(c, 0, kPrintViewFlag);
    // Only the print view's flag was cleared, so the window is now in the ordinary page view,
    // where the song position line is drawn.
    Repaint(c);
    UpdatePageSongPositionLine(c, FirstPositionOfPage(c, 1) + 6 * 960 * 256);
    for (int i = 0; i < 5; ++i)
        Pump();
    EXPECT_TRUE(PageViewOf(c)->line.shown);
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/score-pages-song-position.png"));
    // The rulers above the sheets and beside the systems, in centimetres, then in the print view.
    uint8_t& prefs = app::Preferences().bytes[scorepref::kFlags];
    const uint8_t kept = prefs;
    prefs = uint8_t(kept & ~scorepref::kInchUnits);
    ASSERT_TRUE(ToggleScoreTopRow(c));
    Repaint(c);
    EXPECT_GT(PageViews().rulers_drawn, 1);
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/score-pages-rulers.png"));
    ToggleRulerUnit();
    // The page rulers stay on while the view changes, so the next picture shows them over both
    // columns, now in inches.
    SetScoreViewFlags(c, kPrintViewFlag, 0);
    Repaint(c);
    EXPECT_GE(PageViews().rulers_drawn, 2) << "a ruler per sheet across";
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/score-print-view-rulers.png"));
    // Puts back the user's unit, which the toggle above has changed in the same byte.
    prefs = kept;
}

} // namespace

namespace {

// A treble part whose every bar line is crossed by a held note (a bar long from the middle of each
// bar, tied over), with the key going from C to G and back every bar, and a bass note in each bar.
std::string TiedOverBarsCsv(int bars) {
    std::ostringstream o;
    o << "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
      << "1, 0, Time_signature, 4, 2, 24, 8\n";
    // The key alternates between no sharp and one sharp from bar to bar, so wherever a line
    // breaks, the next one begins with a change of key.
    for (int b = 0; b < bars; ++b)
        o << "1, " << b * 1920 << ", Key_signature, " << b % 2 << ", \"major\"\n";
    o << "1, " << bars * 1920 << ", End_track\n2, 0, Start_track\n2, 0, Title_t, \"Piano\"\n";
    std::vector<std::pair<int, std::string>> events;
    for (int b = 0; b < bars; ++b) {
        const int t = b * 1920;
        events.push_back({t, "Note_on_c, 0, 48, 80"});
        events.push_back({t + 1900, "Note_off_c, 0, 48, 0"});
        // The last bar gets no such note: it would sound past the end of the track and leave a tie
        // without a second half.
        if (b + 1 < bars) {
            events.push_back({t + 960, "Note_on_c, 0, 76, 90"});
            // Each held note ends at the tick where the next one starts. Bar 0's ends at 2880 and
            // bar 1's begins there, both at pitch 76.
            events.push_back({t + 960 + 1920, "Note_off_c, 0, 76, 0"});
        }
    }
    // Here the stability of the sort matters. At a shared tick the end of the earlier note was
    // pushed first and has to stay first, or it would cut off the note that starts there.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [t, e] : events)
        o << "2, " << t << ", " << e << "\n";
    o << "2, " << bars * 1920 << ", End_track\n0, 0, End_of_file\n";
    return o.str();
}

} // namespace

// A tie over a line's end is drawn in two halves, one ending at the line's end and one starting
// again behind the next line's signs (its key change there included), over page ends too; the
// printed pages draw the same ties as the page view.
TEST_F(PageViewTest, ATieOverALineBreakIsDrawnAsTwoHalves) {
    if (!Have("csvmidi") || !Have("pdftoppm")) GTEST_SKIP() << "csvmidi and pdftoppm are needed";
    constexpr int kBars = 60;
    const std::string csv = home_.path() + "/tied.csv", mid = home_.path() + "/tied.mid";
    std::ofstream(csv) << TiedOverBarsCsv(kBars);
    ASSERT_EQ(test::RunChild({"csvmidi", csv, mid}).status, 0);
    std::ifstream in(mid, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(midifunctions::SmfReadFile(bytes.data(), bytes.size()), 0);
    uint8_t* c = Open(1180, 780);
    ASSERT_NE(c, nullptr);
    std::filesystem::create_directories(ShotDir());
    const std::string pdf = ShotDir() + "/score-print-ties.pdf";
    std::filesystem::remove(pdf);
    gui::PrintRequest request;
    request.file = pdf;
    // Clears the list of ties, so that it holds only what is drawn from the print job on.
    ResetScoreDrawing();
    ASSERT_EQ(app::PrintJob(request, gui::PageSetup{}), 0);
    const int32_t pages = PageViews().print.last_print_pages;
    ASSERT_GE(pages, 2) << "a page break to cross";
    // The job's own drawing: the window's repaints meanwhile cut what lies beyond its edge.
    std::vector<ScoreDrawState::TieSpan> printed;
    // Output 1 marks ties drawn by the job. Those of the window's own repaints are left out.
    for (const ScoreDrawState::TieSpan& t : ScoreDrawing().tie_spans)
        if (t.output == 1) printed.push_back(t);
    ASSERT_FALSE(printed.empty());
    // The ties of each drawn line in drawing order (a row of one y). Every row ends in a half at
    // the line's end but the score's last line; every row starts with a short half behind the
    // signs but the score's first line.
    const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
    std::vector<std::vector<ScoreDrawState::TieSpan>> rows;
    for (const ScoreDrawState::TieSpan& t : printed) {
        // The tied notes all have the same pitch, so the ties of one line share one y, and a new y
        // means a new line.
        if (rows.empty() || rows.back().back().y != t.y) rows.emplace_back();
        rows.back().push_back(t);
        // A tie drawn as one piece from the end of one line to the start of another would span
        // nearly the whole width.
        EXPECT_LT(t.x1 - t.x0, 20 * space) << "no tie reaches from one line into another";
    }
    int ends = 0, starts = 0, first_lines = 0;
    for (const auto& row : rows) {
        if (row.back().half == 1) ++ends;
        // The first line has no half at its start, since the first held note begins in the middle
        // of its own bar. Such rows are recognised by standing at the y of the very first tie and
        // are counted apart.
        if (row.front().y == printed.front().y)
            ++first_lines; // the first system of page 1
        else if (row.front().half == 2 && row.front().x1 - row.front().x0 <= 3 * space)
            ++starts;
        // Only the ends of a line hold halves.
        for (size_t k = 1; k + 1 < row.size(); ++k)
            EXPECT_EQ(row[k].half, 0);
    }
    ASSERT_GE(rows.size(), 4u);
    // The last line ends with the score, so no tie leaves it.
    EXPECT_EQ(ends, int(rows.size()) - 1) << "each line but the last closes its tie";
    EXPECT_EQ(starts, int(rows.size()) - first_lines) << "each line but the first opens one";
    Gray g;
    ASSERT_TRUE(RenderPage(pdf, 1, ShotDir() + "/score-print-ties", g));
    // The page view on screen draws the same halves on the systems it shows.
    ScoreViewOf(c)->zoom_index = ZoomIndexForFactor(64);
    // The screen uses another zoom than the window opened with, so the display is rebuilt before
    // the switch and the counters are cleared after it.
    RebuildScoreDisplay(c);
    PageView(c, false);
    ResetScoreDrawing();
    Repaint(c);
    EXPECT_GT(ScoreDrawing().ties, 0);
    gui::GrabWindowToPng(view::EditorWindowOfContent(c)->record->window, ShotDir() + "/page-view-ties.png");
}

namespace {
// The clipboard's one-bit picture: whether (x, y) is black.
struct ClipPicture {
    // Filled by read() from the clipboard; until then the picture is empty and ink() is false
    // everywhere.
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bits;
    bool read() { return gui::ClipboardMonoBitmap(width, height, bits); }
    // Points outside the picture count as white, so callers need not check their coordinates.
    bool ink(int32_t x, int32_t y) const {
        // Each row is padded to whole bytes, 15 for a width of 120 and 13 for 100. The leftmost
        // pixel is the highest bit: x = 10 is byte 1, mask 0x20.
        const size_t row = size_t((width + 7) / 8);
        return x >= 0 && y >= 0 && x < width && y < height &&
               (bits[size_t(y) * row + size_t(x / 8)] & (0x80 >> (x % 8)));
    }
    int count() const {
        int n = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                n += ink(x, y);
        return n;
    }
};

// A lone note head of the first staff inside the body.
bool FindHead(uint8_t* c, ScoreHit* out) {
    // Returns the first match, or false with `out` untouched. The distances from the body's edges
    // leave room for the area that the callers copy around the head.
    const view::AreaRect body = ScoreBodyRect(c);
    for (const ScoreHit& h : ScoreViewOf(c)->hits)
        if (h.type == dobj::kChord && h.list->bytes[h.record + dobj::kNoteCount] == 1 &&
            h.left > body.x + 120 && h.top > body.y + 40 && h.bottom < body.y + body.h - 40 &&
            h.right < body.x + body.w - 60) {
            *out = h;
            return true;
        }
    return false;
}
} // namespace

TEST_F(PageViewTest, AnAreaCopiedAsABitmapHoldsThePageViewsScoreAndTheExportToolWantsThePageView) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import(8));
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    auto* r = view::EditorWindowOfContent(c)->record;
    // In the linear view the tool refuses with its alert and copies nothing.
    app::AlertTestReset();
    app::AlertTestAnswers({1});
    const view::AreaRect linear = ScoreBodyRect(c);
    EXPECT_TRUE(ScoreClickDispatch(c, linear.x + 40, linear.y + 20, 1, scoretool::kGraphicExport));
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines.at(0), "Graphic Export is only available in Page Edit.");
    // The copying itself is not bound to the page view: 0, the same result as for the copy further
    // down, also comes back here. Only the tool refuses.
    EXPECT_EQ(app::CopyAreaAsBitmap(r, linear.x, linear.y, 100, 100, false), 0);

    PageView(c, false);
    ScoreHit head;
    ASSERT_TRUE(FindHead(c, &head));
    // The head is selected: the copy is drawn as printed, and the tools' hits stay the window's.
    song::ToggleEventSelection(ScoreHitEvent(head));
    Repaint(c);
    // The repaint made the hits anew, so the head is looked up again before its place is used.
    ASSERT_TRUE(FindHead(c, &head));
    const size_t hits = ScoreViewOf(c)->hits.size();
    const int32_t cx = (head.left + head.right) / 2, cy = (head.top + head.bottom) / 2;
    // An area of 120 x 80 with the head in its middle, so the head's centre is at 60, 40 in the
    // picture.
    const int32_t x0 = cx - 60, y0 = cy - 40;
    ASSERT_EQ(app::CopyAreaAsBitmap(r, x0, y0, 120, 80, false), 0);
    ClipPicture pic;
    ASSERT_TRUE(pic.read());
    EXPECT_EQ(pic.width, 120);
    EXPECT_EQ(pic.height, 80);
    EXPECT_TRUE(pic.ink(cx - x0, cy - y0)) << "the note head";
    // The staff's five lines run across the area's middle column.
    int lines = 0;
    // Counts the rows where column 5 turns from white to black while column 115 is black as well.
    // Only something that runs across the picture does that, and a line several pixels thick still
    // counts once. The loop starts at 1 because it looks at the row above.
    for (int32_t y = 1; y < pic.height; ++y)
        lines += pic.ink(5, y) && !pic.ink(5, y - 1) && pic.ink(115, y);
    EXPECT_GE(lines, 5);
    // The copy is drawn by the same code as the window. If it recorded its hits, the pointer would
    // find objects at the picture's coordinates.
    EXPECT_EQ(ScoreViewOf(c)->hits.size(), hits);
}

TEST_F(PageViewTest, TheGraphicExportToolsBandByARealPointerIsCopiedOrWithShiftSaved) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    if (!Have("xdotool") || !Have("csvmidi")) GTEST_SKIP() << "xdotool or csvmidi is not installed";
    ASSERT_TRUE(Import(8));
    uint8_t* c = Open(620, 440);
    ASSERT_NE(c, nullptr);
    PageView(c, false);
    ScoreViews().export_band = app::CopyAreaAsBitmap; // as the program's start installs it
    // The tool is chosen by writing it into the content, as a click in the tool column would leave
    // it.
    c[view::kContentTool] = scoretool::kGraphicExport;
    ScoreHit head;
    ASSERT_TRUE(FindHead(c, &head));
    auto* r = view::EditorWindowOfContent(c)->record;
    const uint8_t blank[8] = {};
    // A small white picture replaces what the clipboard held, so a band that copies nothing is
    // seen by its size.
    ASSERT_TRUE(gui::SetClipboardMonoBitmap(8, 8, 1, blank));
    // The band starts 30 pixels to the left of the head and 30 above it, which fixes where the
    // head has to be in the copy.
    gui::Point from{head.left - 30, head.top - 30};
    gui::ClientToScreen(r->window, &from);
    // Draws a band of 100 x 70 pixels in two moves. With a key given, the key goes down before the
    // press and up after the release, so it is held for the whole drag.
    auto band = [&](const char* key) {
        std::vector<std::string> a = {"mousemove", std::to_string(from.x), std::to_string(from.y), "sleep",
                                      "0.3"};
        if (key) a.insert(a.end(), {"keydown", key, "sleep", "0.2"});
        a.insert(a.end(),
                 {"mousedown", "1", "sleep", "0.3", "mousemove", std::to_string(from.x + 50),
                  std::to_string(from.y + 40), "sleep", "0.3", "mousemove", std::to_string(from.x + 100),
                  std::to_string(from.y + 70), "sleep", "0.4", "mouseup", "1", "sleep", "0.3"});
        if (key) a.insert(a.end(), {"keyup", key, "sleep", "0.2"});
        XdotoolPumping(a);
    };
    band(nullptr);
    ClipPicture pic;
    ASSERT_TRUE(pic.read());
    EXPECT_EQ(pic.width, 100);
    EXPECT_EQ(pic.height, 70);
    // The band began 30 pixels before the head's corner, so its centre is at 30 plus half its
    // size.
    EXPECT_TRUE(pic.ink(30 + (head.right - head.left) / 2, 30 + (head.bottom - head.top) / 2))
        << "the note head";
    // With Shift the band goes into a bitmap file.
    static std::string file;
    // Static, so that the hook below can return it without a capture.
    file = home_.path() + "/band.bmp";
    app::Printing().ask_bitmap_file = [] { return file; };
    band("shift");
    app::Printing().ask_bitmap_file = nullptr;
    const test::ChildResult bmp = test::RunChild({"bmptopnm", file});
    ASSERT_EQ(bmp.status, 0);
    // P4 is the header of a one-bit picture, followed by width and height, so these nine
    // characters check the depth and the size at once.
    EXPECT_EQ(bmp.out.substr(0, 9), "P4\n100 70");
    ScoreViews().export_band = nullptr;
}

// D major in 3/4, then 12/8 from bar 3: the time signature's digits stand a gap behind the key's
// last sharp, and the two-digit 12 keeps clear of the bar's first note, in both views (in the page
// view the 12/8 starts the second line).
TEST_F(PageViewTest, TimeSignaturesStandClearOfTheKeyAndOfTheNotesBehindThem) {
    if (!Have("csvmidi")) GTEST_SKIP() << "csvmidi is not installed";
    std::ostringstream o;
    // The second signature is 12, 3, which is 12/8. It stands at tick 2880, after two 3/4 bars of
    // 1440.
    o << "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
      << "1, 0, Time_signature, 3, 2, 24, 8\n1, 0, Key_signature, 2, \"major\"\n"
      << "1, 2880, Time_signature, 12, 3, 24, 8\n1, 2880, End_track\n2, 0, Start_track\n";
    int t = 0;
    // `k` has already been counted up when the step is chosen, so the first six notes are 480
    // apart and fill the two 3/4 bars. The twelve after them are 240 apart and fill one bar of
    // 12/8.
    for (int k = 0; k < 6 + 12; ++k, t += k <= 6 ? 480 : 240)
        o << "2, " << t << ", Note_on_c, 0, " << 74 + k % 3 << ", 90\n2, " << t + 200 << ", Note_off_c, 0, "
          << 74 + k % 3 << ", 0\n";
    o << "2, " << t + 480 << ", End_track\n0, 0, End_of_file\n";
    const std::string csv = home_.path() + "/keytime.csv", mid = home_.path() + "/keytime.mid";
    std::ofstream(csv) << o.str();
    ASSERT_EQ(test::RunChild({"csvmidi", csv, mid}).status, 0);
    std::ifstream in(mid, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(midifunctions::SmfReadFile(bytes.data(), bytes.size()), 0);
    uint8_t* c = Open(1100, 500);
    ASSERT_NE(c, nullptr);
    for (const bool page : {false, true}) {
        SCOPED_TRACE(page ? "page view" : "linear view");
        std::vector<SignGlyph> g;
        // Only the signs of this round's paint are recorded: the vector is new for each view, and
        // the recorder is removed right after the paint.
        SetSignGlyphRecorder(&g);
        if (page)
            PageView(c, false);
        else
            Repaint(c);
        SetSignGlyphRecorder(nullptr);
        // The distances below are in staff spaces, so they hold for both views whatever their
        // scale. The lower bound of 2 keeps the fractions from vanishing.
        const int32_t s = std::max<int32_t>(ScoreMetrics().staff_space, 2);
        auto digit = [](const SignGlyph& x) {
            return x.code >= glyph::kDigit0 && x.code <= glyph::kDigit0 + 9;
        };
        // The first staff start: its sharps, then the 3 over the 4.
        int32_t last_sharp = INT32_MIN;
        size_t k = 0;
        // The signs come in drawing order, the key before the time signature. The loop stops at
        // the first digit and has the key's rightmost sharp by then.
        for (; k < g.size() && !digit(g[k]); ++k)
            if (g[k].code == kGlyphSharp) last_sharp = std::max(last_sharp, g[k].x);
        ASSERT_LT(k, g.size());
        ASSERT_NE(last_sharp, INT32_MIN);
        // The sharp's width is given in eighths of a space. A quarter of a space has to stay free
        // behind it: at 8 pixels a space, 2 pixels.
        EXPECT_GE(g[k].x, last_sharp + kSharpWidth * s / 8 + s / 4) << "a gap after the key's last sharp";
        // The 12 of the change and the first note behind it.
        const auto one = std::find_if(g.begin() + long(k), g.end(),
                                      [](const SignGlyph& x) { return x.code == glyph::kDigit0 + 1; });
        // The first signature is 3/4, so the first 1 found after it starts the 12.
        ASSERT_NE(one, g.end());
        // Each digit is taken as one and a half spaces wide, so at 8 pixels a space the two of
        // them need 24.
        const int32_t digits_right = one->x + 2 * (3 * s / 2);
        int32_t note_left = INT32_MAX;
        // The nearest chord to the right of the 1, on the same staff line of the page: in the page
        // view other systems have notes at any x, and the limit of 8 spaces in height leaves them
        // out.
        for (const ScoreHit& h : ScoreViewOf(c)->hits)
            if (h.type == dobj::kChord && h.left > one->x && std::abs(h.top - one->y) < 8 * s)
                note_left = std::min(note_left, h.left);
        ASSERT_NE(note_left, INT32_MAX);
        EXPECT_GE(note_left, digits_right) << "the 12 stays in front of the bar's first note";
    }
}
