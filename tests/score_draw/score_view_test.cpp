// The score window's linear view over a song imported from a file csvmidi made: a piano part and
// a drum part become staves, laid out on demand, merged into one map and drawn; its picture
// under a virtual X server.
#include "score/draw/score_panel.h"
#include "score/draw/score_view.h"
#include "testsupport/checkout_paths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

#include "app/menu_items.h"
#include "app/window_record.h"
#include "child_process.h"
#include "environment/env_objects.h"
#include "midifunctions/smf_import.h"
#include "platform/core/byteorder.h"
#include "platform/gui/paint.h"
#include "score/draw/display_drawing.h"
#include "score/draw/score_tools.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/score_fonts.h"
#include "score/layout/staff_layout.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/text/text_events.h"
#include "score/text/text_menus.h"
#include "score/text/text_styles.h"
#include "score/window/score_parameter_box.h"
#include "score/window/staff_table.h"
#include "score/window/text_entry.h"
#include "song/arena.h"
#include "song/events.h"
#include "viewengine/content_zoom.h"
#include "viewengine/editor_content.h"
#include "viewengine/scroll_areas.h"
#include "viewengine/text_fields.h"
#include "windows_fixture.h"

using namespace mizar;
using namespace mizar::score;

namespace {

// The screenshot tests in the parent process create this directory; the picture tests that run as
// its children only write into it.
std::string ShotDir() {
    return test::TestBinaryDir() + "/test-output";
}

// Dispatches at most 50 messages, so a window that keeps posting to itself can't hang the test. A
// dispatched message may post others, which is why callers run this several times in a row before
// they look at a window.
void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

// Asked at the start of each test that converts a CSV file, so a machine without the converter
// skips those tests rather than failing them.
bool HaveCsvmidi() {
    return access("/usr/bin/csvmidi", X_OK) == 0;
}

class ScoreViewTest : public WindowsTest {
protected:
    // The score modules keep their state in globals that outlive a test, so everything is reset
    // before the window type is installed and a song opened. The default styles and settings come
    // last, once the frame and song exist. ScoreValuesTest also calls this by hand, paired with
    // TearDown, to get a fresh song inside one test.
    void SetUp() override {
        WindowsTest::SetUp();
        environment::InstallEnvironmentSongServices();
        ResetScoreStyleState();
        ResetScoreWindows();
        ResetScoreViews();
        ResetScoreGlyphState();
        ResetScoreDrawing();
        InitScoreFontTables(ScoreFontBlockTable());
        InstallScoreWindow();
        OpenFrameAndSong();
        CreateDefaultScoreStyles();
        StoreScoreSettings();
    }
    // The score's own views and windows go first, while the frame and song that the base class
    // takes down still exist.
    void TearDown() override {
        ResetScoreViews();
        ResetScoreWindows();
        WindowsTest::TearDown();
    }
    // The fixture file through csvmidi, read into the current song.
    bool Import() {
        const std::string dir = home_.path();
        const std::string mid = dir + "/piano_drums.mid";
        const test::ChildResult r =
            test::RunChild({"csvmidi", test::Cat({SCORE_DRAW_TEST_DIR, "/piano_drums.csv"}), mid});
        // A converter that failed leaves no usable file, so the reader is not run at all; the
        // caller's ASSERT_TRUE reports it.
        if (r.status != 0) return false;
        std::ifstream in(mid, std::ios::binary);
        // The extra parentheses around the first iterator matter: without them this line would
        // declare a function and read nothing.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return midifunctions::SmfReadFile(bytes.data(), bytes.size()) >= 0;
    }
    // Returns the window's content block, the handle that the view, zoom and text calls in these
    // tests take. It returns null after a failed EXPECT, because the fatal ASSERT macros can't be
    // used in a function with a return value; each caller asserts on the pointer itself.
    uint8_t* Open(int32_t subject = 4) {
        app::WindowRecord* r = view::OpenWindowOfType(0x7048, subject);
        EXPECT_NE(r, nullptr);
        if (!r) return nullptr;
        // A fixed size gives each test the same room to lay out in. The pixel distances used
        // further down, such as 30 above a staff or 40 beside a syllable, rely on it.
        gui::MoveWindow(r->window, 0, 0, 900, 420, true);
        gui::InvalidateRect(r->window, nullptr, false);
        for (int i = 0; i < 5; ++i)
            Pump();
        return view::EditorWindowOfRecord(r)->content();
    }
};

TEST_F(ScoreViewTest, APianoAndADrumPartShowOnStaves) {
    if (!HaveCsvmidi()) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ScoreView* v = ScoreViewOf(c);
    ASSERT_NE(v, nullptr);
    EXPECT_GT(v->paints, 0);
    // The piano's style gives a treble and a bass staff, the drums one more.
    ASSERT_EQ(v->staves.size(), 3u);
    EXPECT_EQ(v->staves[0].input.clef, 2);
    EXPECT_LT(v->staves[0].top, v->staves[1].top);
    EXPECT_LT(v->staves[1].top, v->staves[2].top);
    // What the last paint drew.
    const ScoreDrawState& d = ScoreDrawing();
    // These are lower bounds, not exact counts, so a small change in how the fixture is engraved
    // doesn't break the test while a whole kind of sign going missing does.
    EXPECT_GT(d.heads, 20);
    EXPECT_GT(d.stems, 10);
    EXPECT_GT(d.beams, 3);
    EXPECT_GE(d.ties, 2);
    EXPECT_GE(d.accidentals, 2);
    EXPECT_GE(d.rests, 4);
    EXPECT_GE(d.signs, 9); // clef, key and time on each staff
    EXPECT_GE(d.bars, 3);
    // Set SCORE_DUMP in the environment to print the first staff's records when an expectation
    // here fails; it changes nothing in the test itself.
    if (std::getenv("SCORE_DUMP")) std::printf("%s", DumpDisplayList(v->staves[0].list).c_str());
    // One point per position, rising; the piano's beamed first beat is three points.
    const ScoreWindowData* w = ScoreWindowDataOf(c);
    ASSERT_NE(w, nullptr);
    ASSERT_GT(w->xmap.points.size(), 10u);
    // Both columns must rise strictly. Two points with the same x or the same clock would make the
    // conversion between pixels and positions ambiguous. The loop starts at 1 because each point
    // is compared with the one before it.
    for (size_t i = 1; i < w->xmap.points.size(); ++i) {
        EXPECT_GT(w->xmap.points[i].clock, w->xmap.points[i - 1].clock);
        EXPECT_GT(w->xmap.points[i].x, w->xmap.points[i - 1].x);
    }
}

// Nothing is imported here, so the window opens on a song without parts. The map must still exist
// with a start and an end point, since positions are converted through it even when there is
// nothing to lay out.
TEST_F(ScoreViewTest, AWindowWithoutStavesHasTheTwoPointMap) {
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ScoreView* v = ScoreViewOf(c);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->staves.empty());
    const ScoreWindowData* w = ScoreWindowDataOf(c);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->xmap.points.size(), 2u);
    EXPECT_EQ(v->extent, kWholeExtent);
}

TEST_F(ScoreViewTest, TabInALyricFindsTheNextFreshNoteOnTheStavesOfItsSequence) {
    if (!HaveCsvmidi()) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ScoreView* v = ScoreViewOf(c);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->staves.size(), 3u);
    EXPECT_EQ(TextEntry().next_place, &ScoreNextTextPlace) << "installed with the window";
    // A hand-filled entry stands in for an open text field: the search gets the window, the
    // sequence and a height, and no field has to be opened. The height of 300 is an arbitrary
    // value that is recognised again in the results.
    TextEntryState entry;
    entry.window_record = c;
    entry.number = v->staves[0].input.sequence;
    entry.y = 300;
    struct Place {
        int32_t position, x, y;
    };
    // Repeats the search from position 0, feeding each found position back in as the next start,
    // much as pressing Tab again and again would. The entry is captured by reference, so changing
    // its number later makes the same lambda walk another sequence.
    auto walk = [&](uint8_t kind, bool shift) {
        entry.kind = kind;
        std::vector<Place> out;
        int32_t from = 0;
        Place p{};
        // The cap of 500 ends the walk if the search ever returned the same position twice;
        // without it such an error would show up as a hang instead of a failed expectation.
        while (out.size() < 500 && ScoreNextTextPlace(entry, from, shift, &p.position, &p.x, &p.y)) {
            out.push_back(p);
            from = p.position;
        }
        return out;
    };
    const std::vector<Place> lyrics = walk(textkind::kLyric, false);
    ASSERT_GT(lyrics.size(), 4u);
    for (size_t i = 1; i < lyrics.size(); ++i) {
        EXPECT_GT(lyrics[i].position, lyrics[i - 1].position);
        // x is compared only between places at the same height. A change of y means that the walk
        // moved to another staff, while the positions must rise across that change too.
        if (lyrics[i].y == lyrics[i - 1].y) {
            EXPECT_GT(lyrics[i].x, lyrics[i - 1].x) << i;
        }
    }
    EXPECT_EQ(lyrics.front().y, 300) << "the first staff of the sequence keeps the entry's distance";
    // The chords of the first staff whose notes are all tied on from before get no syllable.
    const ScoreDisplayList& l = v->staves[0].list;
    std::vector<int32_t> tied;
    for (size_t r = 0; r < l.end; r = NextRecord(l, r)) {
        if (RecordType(l, r) != dobj::kChord) continue;
        const uint8_t* rec = l.bytes.data() + r;
        // Starting from the count keeps a chord record without notes from passing as tied; from
        // there a single note without the tie flag is enough to clear it.
        bool all = rec[dobj::kNoteCount] > 0;
        for (size_t k = 0; k < rec[dobj::kNoteCount]; ++k)
            all &= (rec[dobj::kNotes + k * dobj::kNoteSize + dobj::kNoteTie] & dobj::kTiedFrom) != 0;
        // Positions in the display list include the staff's offset, whereas the search reports
        // positions in the sequence. The offset is taken off so that the two can be compared.
        if (all) tied.push_back(RecordPosition(l, r) - v->staves[0].input.offset);
    }
    EXPECT_FALSE(tied.empty()) << "the fixture ties a note over";
    for (const Place& p : lyrics)
        EXPECT_EQ(std::count(tied.begin(), tied.end(), p.position), 0) << p.position;
    // The tied chords were gathered from the first staff only, so this equality also needs the
    // sequence's other staff to add no further place of that sort. Keep that in mind when changing
    // the fixture.
    const std::vector<Place> any = walk(textkind::kLyric, true);
    EXPECT_EQ(any.size(), lyrics.size() + tied.size()) << "Shift takes tied notes too";
    const std::vector<Place> chords = walk(textkind::kChordText, false);
    EXPECT_GE(chords.size(), any.size()) << "chords take rests as well";
    // With Shift a chord may stop on every beat: each step goes at most one beat on.
    const std::vector<Place> beats = walk(textkind::kChordText, true);
    EXPECT_GT(beats.size(), chords.size());
    // A beat is 960 * 256 = 245760 position units, which makes one tick of a file with 480 ticks a
    // beat 512 units. The loop ends at the first change of height, because a step from one staff
    // to the next is not bound to a beat.
    for (size_t i = 1; i < beats.size() && beats[i].y == beats[0].y; ++i)
        EXPECT_LE(beats[i].position - beats[i - 1].position, 960 * 256) << i;
    // The drums are the third staff in the window but the first of their own sequence, so their
    // places must again be at 300 and not lower by the staves above them.
    entry.number = v->staves[2].input.sequence;
    const std::vector<Place> drums = walk(textkind::kLyric, false);
    ASSERT_FALSE(drums.empty());
    EXPECT_EQ(drums.front().y, 300) << "the drums' own staff";
}

TEST_F(ScoreViewTest, TheViewEnginesZoomStepsTheScoreZoom) {
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ScoreView* v = ScoreViewOf(c);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->zoom_index, kDefaultScoreZoomIndex);
    view::ZoomWindow z;
    ASSERT_TRUE(view::ZoomWindowOfContent(c, &z));
    EXPECT_EQ(z.view.v_step, kDefaultScoreZoomIndex);
    // The steps form one running sequence, each starting from the zoom that the one before left,
    // so they can't be reordered or dropped singly. A vertical button moves the index by one (50
    // to 51); a horizontal button (51 to 55) and a wheel notch (50 to 46) move it by four.
    struct Step {
        int kind; // 0 wheel, 1 horizontal buttons, 2 vertical buttons
        bool in;
        int want;
    } const steps[] = {{0, true, 50},  {2, true, 51},  {1, true, 55},
                       {1, false, 51}, {2, false, 50}, {0, false, 46}};
    for (const Step& k : steps) {
        // One wheel notch is 120, positive to zoom in. For the buttons the second argument picks
        // the axis, 0 for horizontal and 1 for vertical.
        if (k.kind == 0)
            view::ZoomContentByWheel(c, k.in ? 120 : -120);
        else
            view::ZoomButton(c, k.kind == 1 ? 0 : 1, k.in);
        EXPECT_EQ(v->zoom_index, k.want) << k.kind << k.in;
    }
    // Forty presses are meant to overshoot, so the test sees the index stop at the limit rather
    // than land on it by chance.
    for (int i = 0; i < 40; ++i)
        view::ZoomButton(c, 1, true);
    EXPECT_EQ(v->zoom_index, view::MaxVerticalZoomStep(0x7048))
        << "the vertical buttons stop at the score's limit";
    // The wheel has an end of its own. It goes on from where the vertical buttons stopped and must
    // come to rest on the last entry of the score's zoom table.
    for (int i = 0; i < 40; ++i)
        view::ZoomContentByWheel(c, 120);
    EXPECT_EQ(v->zoom_index, kLastScoreZoom);
}

TEST_F(ScoreViewTest, AnEditLaysTheStaffOutAgain) {
    if (!HaveCsvmidi()) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    const std::string before = DumpDisplayList(ScoreViewOf(c)->staves[0].list);
    // The first note one step up: the sequence's events changed.
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    // An address of 0 means that there is no event, so a sequence that came in empty fails here
    // rather than inside the loop.
    const song::Addr e = song::FirstEventOfSequence(seq);
    ASSERT_NE(e, 0u);
    song::SongArena* s = song::CurrentSong();
    for (song::Addr n = e; n && !song::EventListEndsAt(n); n = song::NextEvent(n))
        if ((song::UnitStatus(n) & 0xF0) == 0x90) {
            // Byte 5 of a note event holds its pitch; two semitones up changes the head's place on
            // the staff. The write goes straight into the song's memory, so nothing has told the
            // window about it yet.
            s->ptr(n)[5] = uint8_t(s->ptr(n)[5] + 2);
            break;
        }
    // This message carries the changed sequence to the windows. Without it the view would have no
    // reason to lay the staff out again, and the dump below would equal the one taken before the
    // edit.
    view::PostMsgToWindow(564, nullptr, seq);
    // The cycles just after a window opened are skipped.
    for (int i = 0; i < 4; ++i)
        view::RunUpdateCycle();
    for (int i = 0; i < 5; ++i)
        Pump();
    // The view is looked up again and its list dumped afresh, so the comparison sees what the
    // update left there. The string taken before the edit is a copy and isn't touched by the new
    // layout.
    const std::string after = DumpDisplayList(ScoreViewOf(c)->staves[0].list);
    EXPECT_NE(after, before);
    // The list equals a layout from scratch of the edited sequence.
    ScoreViewStaff& staff = ScoreViewOf(c)->staves[0];
    ScoreDisplayList fresh;
    // Laying out the same input into an empty list gives the reference. Records left over from
    // before the edit, or a part that the update failed to redo, would make the two dumps differ
    // even though the list did change.
    LayoutStaffRange(fresh, staff.input, kNoPosition, 0);
    EXPECT_EQ(DumpDisplayList(fresh), after);
}

// D major in 4/4, two bars of quarter D's: the signs at the staff's start stand as close in
// front of its first note as a bar line stands in front of a bar's first note (the signs' room
// counted once), and a click between the bar line and that note inserts into its bar.
constexpr const char* kSignsCsv =
    "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n1, 0, Key_signature, 2, \"major\"\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Melody\"\n"
    "2, 0, Note_on_c, 0, 74, 90\n2, 460, Note_off_c, 0, 74, 0\n2, 480, Note_on_c, 0, 74, 90\n"
    "2, 940, Note_off_c, 0, 74, 0\n2, 960, Note_on_c, 0, 74, 90\n2, 1420, Note_off_c, 0, 74, 0\n"
    "2, 1440, Note_on_c, 0, 74, 90\n2, 1900, Note_off_c, 0, 74, 0\n2, 1920, Note_on_c, 0, 74, 90\n"
    "2, 2380, Note_off_c, 0, 74, 0\n2, 2400, Note_on_c, 0, 74, 90\n2, 2860, Note_off_c, 0, 74, 0\n"
    "2, 3840, End_track\n0, 0, End_of_file\n";

TEST_F(ScoreViewTest, TheFirstNoteStandsBehindTheSignsAsABarsFirstNoteBehindItsBarLine) {
    if (!HaveCsvmidi()) GTEST_SKIP() << "csvmidi is not installed";
    const std::string csv = home_.path() + "/signs.csv", mid = home_.path() + "/signs.mid";
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before the converter starts. A named stream would still hold text in its buffer at that
    // point.
    std::ofstream(csv) << kSignsCsv;
    ASSERT_EQ(test::RunChild({"csvmidi", csv, mid}).status, 0);
    {
        std::ifstream in(mid, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(midifunctions::SmfReadFile(bytes.data(), bytes.size()), 0);
    }
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    // Clearing the registered hits and then painting once more leaves only the boxes of the final
    // layout; those from the paints during opening could lie elsewhere.
    ResetScoreDrawing();
    auto* r = view::EditorWindowOfContent(c)->record;
    gui::InvalidateRect(r->window, nullptr, false);
    for (int i = 0; i < 5; ++i)
        Pump();
    const ScoreView* v = ScoreViewOf(c);
    ASSERT_NE(v, nullptr);
    ASSERT_FALSE(v->staves.empty());
    // The first head of bar 1 and of bar 2 on the staff, as the drawing registered them.
    const ScoreHit* first = nullptr;
    const ScoreHit* second = nullptr;
    // Four beats of 960 * 256 units make 983040, which is the file's tick 1920 at 512 units a
    // tick: the fifth note of the melody.
    const int32_t bar2 = song::ev::kBar1 + 4 * 960 * 256;
    for (const ScoreHit& h : ScoreDrawing().hits) {
        if (h.type != dobj::kChord || h.list != &v->staves[0].list) continue;
        // The first head is found by the lowest position and not by the order of the hits. Both
        // pointers lead into the drawing state's own list, so nothing may refill that list until
        // their last use at the end of the test.
        if (!first || h.position < first->position) first = &h;
        if (h.position - v->staves[0].input.offset == bar2) second = &h;
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The grab covers the whole window, frame included, and belongs to the test, which deletes it
    // once the gaps are measured.
    gui::BitmapObject* img = gui::GrabWindowToBitmap(r->window);
    ASSERT_NE(img, nullptr);
    gui::Point origin{0, 0};
    gui::ClientToScreen(r->window, &origin);
    const gui::Rect frame = gui::GetWindowRect(r->window);
    // Hits are in client coordinates, the picture starts at the window's outer corner. With the
    // window at (0, 0) and its client area starting at (4, 60) on the screen, the client pixel
    // (100, 50) is found at (104, 110) in the picture.
    const int32_t ox = origin.x - frame.left, oy = origin.y - frame.top;
    const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
    // Four staff spaces on either side of the head take in the clef, key and time signs and the
    // bar line. The band is taken from the first head and used for both, which works because all
    // notes of the fixture have the same pitch.
    const int32_t y0 = first->top - 4 * space, y1 = first->bottom + 4 * space;
    const int32_t width = gui::BitmapWidth(img);
    auto ink = [&](int32_t x, int32_t y) { return (gui::BitmapPixel(img, x + ox, y + oy) & 0xFF) < 128; };
    // The staff lines run through every column: their rows are left out.
    std::vector<int32_t> rows;
    // A row with ink in at least half of its columns is taken for a staff line and dropped. Left
    // in, it would put ink into every column, and each gap would come out as 0.
    for (int32_t y = y0; y <= y1; ++y) {
        int n = 0;
        for (int32_t x = 0; x + ox < width; ++x)
            n += ink(x, y);
        if (n < (width - ox) / 2) rows.push_back(y);
    }
    // The blank columns in front of a head, up to the next ink on its left.
    auto gap_before = [&](const ScoreHit& h) {
        // With a head starting at 100 and the nearest ink on its left in column 92, the scan stops
        // at 92 and the gap is 99 - 92 = 7, the blank columns 93 to 99. Ink touching the head
        // gives 0, which the expectations below reject.
        int32_t x = h.left - 1;
        for (; x > 0; --x)
            if (std::any_of(rows.begin(), rows.end(), [&](int32_t y) { return ink(x, y); })) break;
        return h.left - 1 - x;
    };
    const int32_t after_signs = gap_before(*first), after_bar = gap_before(*second);
    gui::DeleteBitmap(img);
    EXPECT_GT(after_bar, 0);
    EXPECT_GT(after_signs, 0);
    // Just behind bar 2's line, and just behind the signs: in front of those bars' first notes.
    const int32_t y = (second->top + second->bottom) / 2;
    // The head's left edge less the gap is the first blank column behind the bar line, 100 - 7 =
    // 93 in the example above. That is the tightest place for a click that must still count as
    // belonging to the new bar.
    EXPECT_EQ(PalettePlaceAt(c, second->left - after_bar, y).position, bar2);
    EXPECT_EQ(PalettePlaceAt(c, first->left - after_signs, y).position, song::ev::kBar1);
    EXPECT_LE(after_signs, after_bar + space)
        << "the signs' room counted once: " << after_signs << " against " << after_bar;
}

// Scrolled down to the last staff and then made tall enough for every staff: the view comes back
// to the top, else the staves above stay out of sight with nothing left to scroll.
TEST_F(ScoreViewTest, AWindowMadeTallerBringsItsScrollPositionBackInsideTheStaves) {
    if (!HaveCsvmidi()) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ScoreView* v = ScoreViewOf(c);
    ASSERT_EQ(v->staves.size(), 3u);
    const uint32_t height = view::ContentU32(c, view::area::kExtentHeight);
    ASSERT_GT(height, 0u);
    // Leaves the scroll position 40 short of the full height, so nearly all the staves lie above
    // the visible part.
    view::SetContentU32(c, view::content::kVPosition, height - 40);
    app::WindowRecord* r = view::EditorWindowOfContent(c)->record;
    // The 300 on top of the staves' height makes room for the window's frame and the parts around
    // the score body. The assertion on the body's height below checks that this is enough;
    // otherwise the test would not reach the case it is about.
    gui::MoveWindow(r->window, 0, 0, 900, int(height) + 300, true);
    gui::InvalidateRect(r->window, nullptr, false);
    for (int i = 0; i < 5; ++i)
        Pump();
    ASSERT_GE(ScoreBodyRect(c).h, int32_t(height));
    EXPECT_EQ(view::ContentU32(c, view::content::kVPosition), 0u);
    // A window still shorter than its staves keeps its position up to the last staff.
    view::SetContentU32(c, view::content::kVPosition, 50);
    // At 200 high the window can't show all the staves, so 50 is still a valid position. Pulling
    // the view to the top on every resize would pass the first half of this test and fail here.
    gui::MoveWindow(r->window, 0, 0, 900, 200, true);
    gui::InvalidateRect(r->window, nullptr, false);
    for (int i = 0; i < 5; ++i)
        Pump();
    EXPECT_EQ(view::ContentU32(c, view::content::kVPosition), 50u);
}

// The note values and rests of the first bar of a file mido writes (480 ticks a beat), read by
// the program's MIDI file reader, under the interpretation word the parameter box edits.
class ScoreValuesTest : public ScoreViewTest {
protected:
    struct Played {
        int at, length; // MIDI ticks
    };
    // The imported sequence, or 0.
    int32_t ReadFile(const std::vector<Played>& notes) {
        // The notes travel as one argument, for instance "0:240 480:240 ". The script splits it at
        // blanks, so the trailing one does no harm.
        std::string list;
        for (const Played& n : notes)
            list += std::to_string(n.at) + ":" + std::to_string(n.length) + " ";
        const std::string mid = home_.path() + "/values.mid";
        // Each note becomes an on and an off event, sorted by time and then by the 0 or 1 behind
        // it. At the same tick the off therefore comes first, so a note ends before the next one
        // starts. Pitches cycle through 60 to 64, which gives neighbouring notes different
        // pitches.
        const char* script = R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('track_name', name='Values'))
events = []
for k, n in enumerate(sys.argv[2].split()):
    at, length = map(int, n.split(':'))
    events += [(at, 1, 60 + k % 5), (at + length, 0, 60 + k % 5)]
now = 0
for at, on, pitch in sorted(events):
    t.append(mido.Message('note_on' if on else 'note_off', note=pitch, velocity=90 if on else 0,
                          time=at - now))
    now = at
f.save(sys.argv[1])
)";
        // With -c the interpreter takes the script out of the argument list, so the script sees
        // the output path as argument 1 and the notes as argument 2.
        if (test::RunChild({smftest::SystemPython(), "-c", script, mid, list}).status != 0) return 0;
        std::ifstream in(mid, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (midifunctions::SmfReadFile(bytes.data(), bytes.size()) < 0) return 0;
        song::SongArena* s = song::CurrentSong();
        const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
        // The root folder's events are searched for the first one that launches a sequence, and
        // the 16-bit number at its byte 12 is that sequence. If there is none the result is 0,
        // which the caller rejects.
        for (song::Addr e = song::FirstEventOfSequence(root); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if (song::UnitStatus(e) == song::ev::kStatusLaunch) return song::ReadI16(s, e + 12);
        return 0;
    }
    // "c56" a chord of an eighth ("~" tied from before, "=12" its beam byte when it has beams),
    // "r56" an eighth rest, up to the first bar line.
    static std::string FirstBar(const ScoreDisplayList& l) {
        std::string out;
        for (size_t at = 0; at < l.end && RecordSize(l, at); at = NextRecord(l, at)) {
            const uint8_t t = RecordType(l, at);
            if (t == dobj::kBar) break;
            if (t != dobj::kChord && t != dobj::kRest) continue;
            if (!out.empty()) out += ' ';
            if (t == dobj::kRest) {
                out += "r" + std::to_string(l.bytes[at + dobj::kRestValue]);
                continue;
            }
            out += "c" + std::to_string(l.bytes[at + dobj::kValue]);
            // Looking at the first note's tie flag is enough here: the notes written by ReadFile's
            // callers never overlap, so a chord has a single note.
            if (l.bytes[at + dobj::kNotes + dobj::kNoteTie] & dobj::kTiedFrom) out += "~";
            char beams[8];
            // The longest text is "=FF", three characters and the terminator, so the buffer has
            // room to spare. A chord without beams adds nothing to the string.
            std::snprintf(beams, sizeof beams, "=%02X", l.bytes[at + dobj::kBeams]);
            if (l.bytes[at + dobj::kBeams]) out += beams;
        }
        return out;
    }
};

TEST_F(ScoreValuesTest, NoteLengthsFollowTheEventsUnlessInterpretationIsOn) {
    if (test::RunChild({smftest::SystemPython(), "-c", "import mido"}).status != 0)
        GTEST_SKIP() << "python3-mido is missing";
    // Times are in ticks at 480 a beat, so 240 is an eighth and 120 a sixteenth. The eighths start
    // on each beat and leave the second half silent, the short sixteenths do the same on each
    // eighth, and the dotted pairs (720 + 240) and the plain run leave no gap.
    std::vector<Played> eighths, dotted, sixteenths, short_sixteenths;
    for (int k = 0; k < 4; ++k)
        eighths.push_back({480 * k, 240});
    for (int k = 0; k < 2; ++k) {
        dotted.push_back({960 * k, 720});
        dotted.push_back({960 * k + 720, 240});
    }
    for (int k = 0; k < 16; ++k)
        sixteenths.push_back({120 * k, 120});
    for (int k = 0; k < 8; ++k)
        short_sixteenths.push_back({240 * k, 120});
    // The two hex digits of the beam byte are the beams to the left and to the right of the stem.
    // In a beat of four sixteenths the first note has two to the right only (02), the inner ones
    // two on both sides (22) and the last two to the left (20).
    const std::string run16 = "c48=02 c48=22 c48=22 c48=20";
    // In the expected strings 48 is a sixteenth, 56 an eighth, 64 a quarter and 65 a dotted
    // quarter. Interpretation writes a note up to the next one: eighths a beat apart become
    // quarters. With no dots allowed, 720 ticks are split into a quarter and a tied eighth (480 +
    // 240), and that eighth is beamed to the one following.
    struct Case {
        const char* what;
        const std::vector<Played>& notes;
        bool interpretation;
        int dots;
        std::string values;
    } cases[] = {
        {"eighths with eighth rests", eighths, false, 0, "c56 r56 c56 r56 c56 r56 c56 r56"},
        {"eighths with eighth rests, interpreted", eighths, true, 0, "c64 c64 c64 c64"},
        {"dotted quarters and eighths, one dot", dotted, false, 1, "c65 c56 c65 c56"},
        {"dotted quarters and eighths, no dots", dotted, false, 0, "c64 c56~=01 c56=10 c64 c56~=01 c56=10"},
        {"a sixteenth run", sixteenths, false, 0, run16 + " " + run16 + " " + run16 + " " + run16},
        {"a sixteenth run, interpreted", sixteenths, true, 1,
         run16 + " " + run16 + " " + run16 + " " + run16},
        {"sixteenths with sixteenth rests", short_sixteenths, false, 0,
         "c48 r48 c48 r48 c48 r48 c48 r48 c48 r48 c48 r48 c48 r48 c48 r48"},
        {"sixteenths with sixteenth rests, interpreted", short_sixteenths, true, 0,
         "c56=01 c56=11 c56=11 c56=10 c56=01 c56=11 c56=11 c56=10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each file into a song of its own.
        TearDown();
        // The TearDown above undoes the framework's SetUp or that of the previous case, and the
        // framework's own TearDown undoes the last one, so the pairs stay balanced.
        SetUp();
        const int32_t seq = ReadFile(c.notes);
        ASSERT_GT(seq, 0);
        // As imported: the default grid with every switch off, as the box shows it.
        EXPECT_EQ(SequenceParameterValue(seq, seqparam::kInterpretation), 0);
        // Both parameters are set before the window opens, so its first layout already uses them
        // and no update has to be waited for.
        ApplySequenceParameter(seq, seqparam::kInterpretation, c.interpretation);
        ApplySequenceParameter(seq, seqparam::kMaxDots, c.dots);
        uint8_t* w = Open();
        ASSERT_NE(w, nullptr);
        // Opening gives the sequence the grid of the song's division, a sixteenth.
        EXPECT_EQ(DisplayQuantizeName(SequenceParameterValue(seq, seqparam::kQuantize)), "16,24");
        ScoreView* v = ScoreViewOf(w);
        ASSERT_NE(v, nullptr);
        ASSERT_FALSE(v->staves.empty());
        EXPECT_EQ(v->staves[0].input.sequence, seq);
        EXPECT_EQ(FirstBar(v->staves[0].list), c.values);
    }
}

// A melody with a lyric on each of its first three notes and a text, as csvmidi writes them.
constexpr const char* kSungCsv =
    "0, 0, Header, 1, 2, 480\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Voice\"\n"
    "2, 0, Text_t, \"Allegro\"\n"
    "2, 0, Lyric_t, \"Glo-\"\n2, 0, Note_on_c, 0, 67, 90\n2, 480, Note_off_c, 0, 67, 0\n"
    "2, 480, Lyric_t, \"ri-\"\n2, 480, Note_on_c, 0, 69, 90\n"
    "2, 960, Note_off_c, 0, 69, 0\n"
    "2, 960, Lyric_t, \"a\"\n2, 960, Note_on_c, 0, 71, 90\n2, 1440, Note_off_c, 0, 71, 0\n"
    "2, 1440, Note_on_c, 0, 72, 90\n2, 1920, Note_off_c, 0, 72, 0\n"
    "2, 1920, End_track\n0, 0, End_of_file\n";

class ScoreTextsTest : public ScoreViewTest {
protected:
    bool ImportSung() {
        const std::string csv = home_.path() + "/sung.csv", mid = home_.path() + "/sung.mid";
        std::ofstream(csv) << kSungCsv;
        if (test::RunChild({"csvmidi", csv, mid}).status != 0) return false;
        std::ifstream in(mid, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return midifunctions::SmfReadFile(bytes.data(), bytes.size()) >= 0;
    }
    // Needed after each change whose boxes are to be read, since the hits stay as they were until
    // the staves are laid out and painted again. Invalidating alone is not enough: the update
    // cycles have to take up the changed events before the paint messages are handled.
    void Repaint(uint8_t* c) {
        gui::InvalidateRect(view::EditorWindowOfContent(c)->record->window, nullptr, false);
        for (int i = 0; i < 4; ++i)
            view::RunUpdateCycle();
        for (int i = 0; i < 5; ++i)
            Pump();
    }
    // The texts of the sequence in order, as their events hold them.
    std::vector<std::string> Texts(int32_t n) {
        std::vector<std::string> out;
        for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            std::string t;
            // A negative result marks an event that is not a text, so notes in the same sequence
            // are passed over.
            if (ReadTextEvent(e, &t, nullptr) >= 0) out.push_back(t);
        }
        return out;
    }
    // Returns copies, so a test can go on using the boxes after a repaint has rebuilt the view's
    // own list.
    std::vector<ScoreTextHit> Hits(uint8_t* c, uint8_t kind) {
        std::vector<ScoreTextHit> out;
        for (const ScoreTextHit& h : ScoreViewOf(c)->texts)
            if (h.kind == kind) out.push_back(h);
        return out;
    }
};

TEST_F(ScoreTextsTest, ImportedLyricsAndTextsAreDrawnWhereTheirHeadsPutThem) {
    if (!HaveCsvmidi()) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(ImportSung());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ScoreView* v = ScoreViewOf(c);
    ASSERT_EQ(v->staves.size(), 1u);
    const std::vector<ScoreTextHit> lyrics = Hits(c, textkind::kLyric), texts = Hits(c, textkind::kText);
    ASSERT_EQ(lyrics.size(), 3u);
    ASSERT_EQ(texts.size(), 1u);
    const ScoreWindowData* w = ScoreWindowDataOf(c);
    const view::AreaRect body = ScoreBodyRect(c);
    StaffPlacement at;
    at.top = body.y; // only the lines' distance counts below
    at.lines = 5;
    // The distance from the top line to the bottom line depends only on the number of lines, so
    // any top would do for measuring it.
    const int32_t staff_height = StaffBottomLine(at) - at.top;
    // Each syllable centred under its note, below the staff; the text above it.
    size_t chord = 0;
    const ScoreDisplayList& l = v->staves[0].list;
    std::vector<int32_t> note_x;
    for (size_t r = 0; r < l.end; r = NextRecord(l, r))
        if (RecordType(l, r) == dobj::kChord) {
            StaffPlacement p;
            // The expected x values are worked out here from the window's position map, one for
            // each chord, and not taken from the drawn boxes. That way the test notices when text
            // and notes are placed by different rules.
            p.left = body.x + 16, p.factor = ZoomFactorAt(v->zoom_index), p.shift = 10;
            note_x.push_back(MapPositionToPixel(w->xmap, p, RecordPosition(l, r)));
        }
    ASSERT_GE(note_x.size(), 3u);
    // The counter runs along with the lyrics, which works because the fixture puts a syllable on
    // each of the first three notes in order. A note without a syllable among them would shift all
    // the following comparisons.
    for (const ScoreTextHit& h : lyrics) {
        EXPECT_NEAR((h.left + h.right) / 2, note_x[chord], 3) << chord;
        EXPECT_GT(h.top, texts[0].bottom + staff_height) << "lyrics go below the staff";
        EXPECT_EQ(h.y, lyrics[0].y) << "one verse, one line";
        ++chord;
    }
    EXPECT_GT(texts[0].right - texts[0].left, lyrics[0].right - lyrics[0].left) << "\"Allegro\" is wider";
    EXPECT_EQ(ScoreTextAt(v->texts, (lyrics[1].left + lyrics[1].right) / 2, lyrics[1].y - 2)->event,
              lyrics[1].event);
    // The same height but 40 pixels past the second syllable has to be empty, which needs the
    // third one to be further away than that. A miss is reported as null.
    EXPECT_EQ(ScoreTextAt(v->texts, lyrics[1].right + 40, lyrics[1].y - 2), nullptr);
}

TEST_F(ScoreTextsTest, AClickOnATextOpensTheFieldAndADoubleClickBelowTheStaffPutsALyric) {
    if (!HaveCsvmidi()) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(ImportSung());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    EXPECT_EQ(Texts(seq), (std::vector<std::string>{"Allegro", "Glo-", "ri-", "a"}));
    std::vector<ScoreTextHit> lyrics = Hits(c, textkind::kLyric);
    ASSERT_EQ(lyrics.size(), 3u);
    const ScoreTextHit second = lyrics[1];
    ASSERT_TRUE(ScoreTextClick(c, (second.left + second.right) / 2, second.y - 2, 1));
    ASSERT_TRUE(TextFieldIsOpen());
    EXPECT_EQ(app::TextFieldGetText(ScoreTextField().field), "ri-");
    // Setting the text changes only the field; ending the field writes it into the event, which is
    // why the stored texts are read after that call.
    app::TextFieldSetText(ScoreTextField().field, "ria");
    EndTextField();
    EXPECT_EQ(Texts(seq), (std::vector<std::string>{"Allegro", "Glo-", "ria", "a"}));
    Repaint(c);

    // A click on another syllable while typing stores the typed one first, even when that
    // grows its event, and opens the clicked one.
    lyrics = Hits(c, textkind::kLyric);
    ASSERT_TRUE(ScoreTextClick(c, (lyrics[0].left + lyrics[0].right) / 2, lyrics[0].y - 2, 1));
    app::TextFieldSetText(ScoreTextField().field, "Gloooooooooooria-");
    // No EndTextField comes before this click, so the click itself has to store the open field.
    // The first syllable stands earlier in the sequence than the clicked one and has become much
    // longer, so the clicked event may have moved; finding "a" in the field shows that the right
    // event was opened.
    ASSERT_TRUE(ScoreTextClick(c, (lyrics[2].left + lyrics[2].right) / 2, lyrics[2].y - 2, 1));
    ASSERT_TRUE(TextFieldIsOpen());
    EXPECT_EQ(app::TextFieldGetText(ScoreTextField().field), "a");
    EndTextField();
    EXPECT_EQ(Texts(seq), (std::vector<std::string>{"Allegro", "Gloooooooooooria-", "ria", "a"}));
    ASSERT_TRUE(ScoreTextClick(c, (lyrics[0].left + lyrics[0].right) / 2, lyrics[0].y - 2, 1));
    app::TextFieldSetText(ScoreTextField().field, "Glo-");
    EndTextField();
    Repaint(c);

    // Between the texts a single click is the editor's; a double-click under the fourth note
    // makes a lyric there, and Tab finds no note after it.
    lyrics = Hits(c, textkind::kLyric);
    ASSERT_EQ(lyrics.size(), 3u);
    // The notes are quarters of equal spacing, so the centre of the fourth is guessed from the two
    // before it: centres at 200 and 260 would put it at 320. It carries no syllable yet and so has
    // no box to ask.
    const int32_t step = (lyrics[2].left + lyrics[2].right) / 2 - (lyrics[1].left + lyrics[1].right) / 2;
    const int32_t fourth = (lyrics[2].left + lyrics[2].right) / 2 + step;
    // False tells the caller that the click was not used for a text, so the editor can treat it as
    // its own.
    EXPECT_FALSE(ScoreTextClick(c, fourth, lyrics[2].y, 1));
    ASSERT_TRUE(ScoreTextClick(c, fourth + 2, lyrics[2].y, 2));
    ASSERT_TRUE(TextFieldIsOpen());
    EXPECT_EQ(TextEntry().undo_text, std::string(kUndoInsertLyric));
    app::TextFieldSetText(ScoreTextField().field, "men");
    EndTextField();
    EXPECT_EQ(Texts(seq), (std::vector<std::string>{"Allegro", "Glo-", "ria", "a", "men"}));
    Repaint(c);
    lyrics = Hits(c, textkind::kLyric);
    ASSERT_EQ(lyrics.size(), 4u);
    EXPECT_NEAR((lyrics[3].left + lyrics[3].right) / 2, fourth, 4);
    EXPECT_EQ(lyrics[3].y, lyrics[0].y) << "the new lyric stands on the imported ones' line";

    // A new lyric left empty leaves nothing behind.
    ASSERT_TRUE(ScoreTextClick(c, fourth - step / 2, lyrics[2].y + 30, 2));
    ASSERT_TRUE(TextFieldIsOpen());
    // The field is ended without typing. The insertion has to take its event back, or the sequence
    // would hold six texts.
    EndTextField();
    EXPECT_EQ(Texts(seq).size(), 5u);
}

// With the text tool one click places what the pointer places with two: below the staff a
// lyric under the nearest note, above it a text.
TEST_F(ScoreTextsTest, TheTextToolPlacesALyricOrATextWithOneClick) {
    if (!HaveCsvmidi()) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(ImportSung());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    std::vector<ScoreTextHit> lyrics = Hits(c, textkind::kLyric);
    ASSERT_EQ(lyrics.size(), 3u);
    const int32_t step = (lyrics[2].left + lyrics[2].right) / 2 - (lyrics[1].left + lyrics[1].right) / 2;
    const int32_t fourth = (lyrics[2].left + lyrics[2].right) / 2 + step;
    // The current tool is a byte in the window's content, so it is set directly here and put back
    // to the pointer at the end.
    c[view::kContentTool] = scoretool::kText;
    ASSERT_TRUE(ScoreTextClick(c, fourth + 2, lyrics[2].y, 1));
    ASSERT_TRUE(TextFieldIsOpen());
    EXPECT_EQ(TextEntry().undo_text, std::string(kUndoInsertLyric));
    app::TextFieldSetText(ScoreTextField().field, "men");
    EndTextField();
    EXPECT_EQ(Texts(seq), (std::vector<std::string>{"Allegro", "Glo-", "ri-", "a", "men"}));
    Repaint(c);
    const StaffPlacement at = ScoreStaffPlacement(c, ScoreViewOf(c)->staves[0]);
    // A point 30 above the top line is on the text side of the staff. The undo text shows which
    // kind was inserted: a plain text here, a lyric for the click below the staff.
    ASSERT_TRUE(ScoreTextClick(c, fourth, at.top - 30, 1));
    ASSERT_TRUE(TextFieldIsOpen());
    EXPECT_EQ(TextEntry().undo_text, std::string(kUndoTextInput));
    app::TextFieldSetText(ScoreTextField().field, "dolce");
    EndTextField();
    EXPECT_EQ(Texts(seq).size(), 6u);
    c[view::kContentTool] = scoretool::kPointer;
}

TEST_F(ScoreTextsTest, ADoubleClickBelowTheFirstVerseStartsTheSecond) {
    if (!HaveCsvmidi()) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(ImportSung());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    std::vector<ScoreTextHit> lyrics = Hits(c, textkind::kLyric);
    ASSERT_EQ(lyrics.size(), 3u);
    // The height of a lyric's box serves as the distance between verses; the click one line and a
    // pixel below the first verse has to fall into the second.
    const int32_t line = lyrics[0].bottom - lyrics[0].top;
    ASSERT_GT(line, 4);
    // Tab carries the verse on to the next note.
    ASSERT_TRUE(ScoreTextClick(c, (lyrics[0].left + lyrics[0].right) / 2, lyrics[0].y + line + 1, 2));
    app::TextFieldSetText(ScoreTextField().field, "Lau-");
    // Stores "Lau-" and opens the field at the next note, keeping the verse. The argument is the
    // Shift state, so tied notes would be skipped.
    EnterNextText(false);
    ASSERT_TRUE(TextFieldIsOpen());
    app::TextFieldSetText(ScoreTextField().field, "da-");
    EndTextField();
    Repaint(c);
    std::vector<std::pair<int32_t, std::string>> verses;
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        std::string t;
        const uint8_t* b = song::CurrentSong()->ptr(e);
        // The upper half of byte 0 is the status and the lower seven bits of byte 5 the kind of
        // text. The top bit of byte 5 marks a selected event and has to be masked off, or selected
        // lyrics would be missed.
        if ((b[0] & 0xF0) == kSymbolStatus && (b[5] & 0x7F) == textkind::kLyric &&
            ReadTextEvent(e, &t, nullptr) >= 0)
            verses.emplace_back(b[texthead::kLine], t);
    }
    // Events follow each other by position, with the first verse ahead of the second on the same
    // note. The box indexes below, 1 and 3 for the second verse, rest on this order.
    EXPECT_EQ(verses, (std::vector<std::pair<int32_t, std::string>>{
                          {0, "Glo-"}, {1, "Lau-"}, {0, "ri-"}, {1, "da-"}, {0, "a"}}));
    lyrics = Hits(c, textkind::kLyric);
    ASSERT_EQ(lyrics.size(), 5u);
    EXPECT_EQ(lyrics[1].y, lyrics[0].y + line) << "one line further down";
    EXPECT_EQ(lyrics[3].y, lyrics[1].y);
}

TEST_F(ScoreTextsTest, TheTextMenuChangesTheOpenFieldElseTheSelectedTexts) {
    if (!HaveCsvmidi()) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(ImportSung());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    app::WindowRecord* r = view::EditorWindowOfContent(c)->record;
    app::ActivateWindowRecord(r, true);
    ASSERT_EQ(app::ActiveWindowRecord(), r);
    ASSERT_NE(r->menus, nullptr);
    app::MenuItem* text = nullptr;
    // Menus are arrays that end with an entry of kind 0. The Text menu is looked up by its title,
    // so its place in the bar doesn't matter.
    for (app::MenuItem* m = static_cast<app::MenuItem*>(r->menus); m->kind; ++m)
        if (std::string(m->title) == " &Text") text = m->list;
    ASSERT_NE(text, nullptr);
    // After a title that isn't found the first entry is returned, so the reference stays valid and
    // the test goes on with the failure recorded.
    auto item = [&](const char* title) -> app::MenuItem& {
        for (app::MenuItem* m = text; m->kind; ++m)
            if (m->title && std::string(m->title) == title) return *m;
        ADD_FAILURE() << title;
        return *text;
    };
    // A handler receives its parameter in the low byte and a question in the bits above. With
    // kEnabled or kChecked it only answers 1 or 0; with neither it carries out the command.
    auto run = [&](const char* title, int16_t ask = 0) {
        app::MenuItem& m = item(title);
        return m.handler(int16_t((m.parameter & 0xFF) | ask));
    };
    constexpr int16_t kEnabled = 0x100, kChecked = 0x200;
    EXPECT_EQ(run(" 1&8", kEnabled), 0) << "nothing selected, no field";

    const std::vector<ScoreTextHit> lyrics = Hits(c, textkind::kLyric);
    ASSERT_EQ(lyrics.size(), 3u);
    ASSERT_TRUE(ScoreTextClick(c, (lyrics[0].left + lyrics[0].right) / 2, lyrics[0].y - 2, 1));
    ASSERT_TRUE(TextFieldIsOpen());
    EXPECT_EQ(run(" 1&8", kEnabled), 1);
    EXPECT_EQ(run(" local centered", kChecked), 1) << "a lyric is centred";
    const int32_t before = ScoreTextField().font.points;
    run(" 1&8");
    EXPECT_EQ(run(" 1&8", kChecked), 1);
    EXPECT_GT(ScoreTextField().font.points, before);
    run(" &Bold");
    EXPECT_TRUE(ScoreTextField().font.bold);
    EndTextField();
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    std::vector<song::Addr> sung;
    // Byte 5 is compared whole, selection bit included, so only unselected lyrics are collected.
    // The selection is set by hand further down, after this loop.
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if ((song::CurrentSong()->ptr(e)[0] & 0xF0) == kSymbolStatus && song::CurrentSong()->ptr(e)[5] == 61)
            sung.push_back(e);
    ASSERT_EQ(sung.size(), 3u);
    EXPECT_EQ(TextSizeOf(sung[0]), 18);
    EXPECT_EQ(TextFaceOf(sung[0]), tstyle::kBold);
    EXPECT_NE(TextSizeOf(sung[1]), 18);

    // Without a field the menu goes to the selected texts: the two others, italic.
    song::CurrentSong()->ptr(sung[1])[5] |= 0x80;
    song::CurrentSong()->ptr(sung[2])[5] |= 0x80;
    EXPECT_EQ(run(" &Italic", kChecked), 0);
    run(" &Italic");
    EXPECT_EQ(TextFaceOf(sung[1]), tstyle::kItalic);
    EXPECT_EQ(TextFaceOf(sung[2]), tstyle::kItalic);
    // The first syllable is not selected and must keep the bold it got through the field; a
    // command applied to all texts would show up here.
    EXPECT_EQ(TextFaceOf(sung[0]), tstyle::kBold);
    EXPECT_EQ(run(" &Italic", kChecked), 1);
}

TEST_F(ScoreTextsTest, AChordSymbolIsTypedAsANameAndEachTextPartAlone) {
    if (!HaveCsvmidi()) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(ImportSung());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    const std::vector<ScoreTextHit> lyrics = Hits(c, textkind::kLyric);
    ASSERT_EQ(lyrics.size(), 3u);
    const std::vector<ScoreTextHit> texts = Hits(c, textkind::kText);
    ASSERT_EQ(texts.size(), 1u);
    // Above the staff, over the second note, Shift held.
    const int32_t over = (lyrics[1].left + lyrics[1].right) / 2;
    // The last argument is Shift, which turns an insertion above the staff from a plain text into
    // a chord symbol.
    ASSERT_TRUE(ScoreTextClick(c, over, texts[0].top - 12, 2, true));
    ASSERT_TRUE(TextFieldIsOpen());
    EXPECT_EQ(TextEntry().undo_text, std::string(kUndoInsertChord));
    app::TextFieldSetText(ScoreTextField().field, "Ebmaj9");
    EndTextField();
    song::Addr chord = 0;
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if ((song::CurrentSong()->ptr(e)[0] & 0xF0) == kSymbolStatus &&
            (song::CurrentSong()->ptr(e)[5] & 0x7F) == textkind::kChordText)
            chord = e;
    ASSERT_NE(chord, 0u);
    EXPECT_EQ(song::CurrentSong()->ptr(chord)[9], 0x93) << "E flat";
    std::string stored;
    ReadTextEvent(chord, &stored, nullptr);
    // The typed name is taken apart: the root goes into a byte of the event, and the text keeps
    // the rest as an upper and a lower part with a bar between them. So "Ebmaj9" leaves the 9
    // above and "maj" below, with no root letter in the string.
    EXPECT_EQ(stored, "    9|maj");
    Repaint(c);
    const std::vector<ScoreTextHit> chords = Hits(c, textkind::kChordText);
    ASSERT_EQ(chords.size(), 1u);
    const ScoreTextHit h = chords[0];
    EXPECT_GT(h.root_right, h.left);
    // A chord symbol starts at its note, so its left edge is compared, whereas a syllable is
    // centred under its note.
    EXPECT_NEAR(h.left, over, 3);
    // The lower part alone in the field, written back in its place.
    ASSERT_TRUE(ScoreTextClick(c, h.root_right + 2, h.y - 1, 1));
    ASSERT_TRUE(TextFieldIsOpen());
    EXPECT_EQ(app::TextFieldGetText(ScoreTextField().field), "maj");
    app::TextFieldSetText(ScoreTextField().field, "add");
    EndTextField();
    // The event is searched for again because storing the field may have put it at another
    // address; the old one must not be used after an edit.
    chord = 0;
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if ((song::CurrentSong()->ptr(e)[5] & 0x7F) == textkind::kChordText &&
            (song::CurrentSong()->ptr(e)[0] & 0xF0) == kSymbolStatus)
            chord = e;
    ASSERT_NE(chord, 0u);
    ReadTextEvent(chord, &stored, nullptr);
    EXPECT_EQ(stored, "    9|add");
    EXPECT_EQ(song::CurrentSong()->ptr(chord)[9], 0x93) << "the root stays";

    // A name without a root leaves no chord behind.
    ASSERT_TRUE(ScoreTextClick(c, (lyrics[2].left + lyrics[2].right) / 2, texts[0].top - 12, 2, true));
    app::TextFieldSetText(ScoreTextField().field, "xyz");
    EndTextField();
    Repaint(c);
    EXPECT_EQ(Hits(c, textkind::kChordText).size(), 1u);
}

TEST(ScoreTextsScreenshot, LyricsTextAndAChordUnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    if (!HaveCsvmidi()) GTEST_SKIP() << "csvmidi is not installed";
    std::filesystem::create_directories(ShotDir());
    // An old picture has to go first, or the check for the file below could pass on the result of
    // an earlier run.
    std::filesystem::remove(ShotDir() + "/score-texts.png");
    // Starts this test program again under the virtual server with just the picture test. A
    // skipped test also exits with 0, so the status alone proves little and the file is checked as
    // well.
    EXPECT_EQ(test::RunSelfUnderXvfb("ScoreTextsTest.PictureUnderXvfb"), 0);
    EXPECT_TRUE(std::filesystem::exists(ShotDir() + "/score-texts.png"));
}

TEST_F(ScoreTextsTest, PictureUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    ASSERT_TRUE(ImportSung());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    const std::vector<ScoreTextHit> lyrics = Hits(c, textkind::kLyric), texts = Hits(c, textkind::kText);
    ASSERT_EQ(lyrics.size(), 3u);
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_TRUE(ScoreTextClick(c, (lyrics[2].left + lyrics[2].right) / 2, texts[0].top - 12, 2, true));
    app::TextFieldSetText(ScoreTextField().field, "G7/B");
    EndTextField();
    Repaint(c);
    ASSERT_TRUE(ScoreTextClick(c, (lyrics[0].left + lyrics[0].right) / 2, texts[0].top - 12, 2, true));
    app::TextFieldSetText(ScoreTextField().field, "Ebmaj9");
    EndTextField();
    // A dotted quarter's tempo mark over the last note.
    std::vector<uint8_t> tempo(12, 0);
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    const int32_t at = song::ev::kBar1 + 3 * 960 * 256;
    // The position shares its 32 bits with the status. Counting in 256ths of a unit leaves the low
    // byte free (3 * 960 * 256 is 0xB4000), and the status goes there; stored low byte first, it
    // becomes byte 0, where the loops over events look for it.
    platform::put_le32(tempo.data(), uint32_t(at) | kSymbolStatus);
    tempo[4] = 1, tempo[5] = textkind::kTempo, tempo[9] = 0x80;
    platform::put_le16(tempo.data() + 10, 72);
    ASSERT_NE(song::InsertEventSorted(song::kTableSequences, seq, at, tempo.data(), 2, 2), 0u);
    Repaint(c);
    // The field open on the second syllable, with a longer text typed.
    ASSERT_TRUE(ScoreTextClick(c, (lyrics[1].left + lyrics[1].right) / 2, lyrics[1].y - 2, 1));
    app::TextFieldSetText(ScoreTextField().field, "ri-ri-");
    auto* r = view::EditorWindowOfContent(c)->record;
    // Twenty rounds of 20 ms give the X server about 0.4 s to deliver its events, so the window is
    // fully drawn before the grab.
    for (int i = 0; i < 20; ++i) {
        Pump();
        usleep(20000);
    }
    EXPECT_EQ(Hits(c, textkind::kChordText).size(), 2u);
    EXPECT_EQ(Hits(c, textkind::kTempo).size(), 1u);
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/score-texts.png"));
    // The field is ended only after the grab, so the picture shows it open with the longer text in
    // it.
    EndTextField();
}

TEST(ScoreViewScreenshot, ThePianoAndDrumsUnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    if (!HaveCsvmidi()) GTEST_SKIP() << "csvmidi is not installed";
    std::filesystem::create_directories(ShotDir());
    std::filesystem::remove(ShotDir() + "/score-linear.png");
    EXPECT_EQ(test::RunSelfUnderXvfb("ScoreViewTest.PictureUnderXvfb"), 0);
    EXPECT_TRUE(std::filesystem::exists(ShotDir() + "/score-linear.png"));
}

TEST_F(ScoreViewTest, PictureUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    auto* r = view::EditorWindowOfContent(c)->record;
    for (int i = 0; i < 20; ++i) {
        Pump();
        usleep(20000);
    }
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/score-linear.png"));
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(r->window);
    ASSERT_NE(grab, nullptr);
    // A window that opened but drew nothing would still give a valid PNG, so the dark pixels are
    // counted too. The threshold of 80 leaves out greys and the soft edges of smoothed glyphs.
    int dark = 0;
    for (int32_t y = 0; y < gui::BitmapHeight(grab); ++y)
        for (int32_t x = 0; x < gui::BitmapWidth(grab); ++x)
            dark += (gui::BitmapPixel(grab, x, y) & 0xFF) < 80;
    gui::DeleteBitmap(grab);
    EXPECT_GT(dark, 2000);
}

} // namespace

namespace {

// One track in two voices by channel: channel 1 quarters above with a quarter rest over a quarter
// of channel 2, channel 2 half notes and quarters below with a half rest under channel 1's half
// note in the second bar, and channel 3 alone on the lower staff (a whole rest in bar 2).
constexpr const char* kTwoVoicesCsv =
    "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n1, 0, End_track\n2, 0, Start_track\n2, 0, Title_t, \"Piano\"\n"
    "2, 0, Note_on_c, 0, 76, 90\n2, 0, Note_on_c, 1, 67, 90\n2, 0, Note_on_c, 2, 48, 90\n"
    "2, 470, Note_off_c, 0, 76, 0\n2, 480, Note_on_c, 0, 77, 90\n2, 950, Note_off_c, 0, 77, 0\n"
    "2, 950, Note_off_c, 1, 67, 0\n2, 960, Note_on_c, 0, 79, 90\n2, 960, Note_on_c, 1, 65, 90\n"
    "2, 1430, Note_off_c, 0, 79, 0\n"
    "2, 1430, Note_off_c, 1, 65, 0\n2, 1440, Note_on_c, 1, 64, 90\n2, 1900, Note_off_c, 1, 64, 0\n2, 1900, "
    "Note_off_c, 2, 48, 0\n"
    "2, 1920, Note_on_c, 0, 76, 90\n2, 1920, Note_on_c, 1, 64, 90\n2, 2390, Note_off_c, 0, 76, 0\n"
    "2, 2400, Note_on_c, 0, 74, 90\n2, 2860, Note_off_c, 1, 64, 0\n2, 2870, Note_off_c, 0, 74, 0\n"
    "2, 2880, Note_on_c, 0, 72, 90\n2, 3820, Note_off_c, 0, 72, 0\n"
    "2, 3840, End_track\n0, 0, End_of_file\n";

class TwoVoiceStyleTest : public ScoreViewTest {
protected:
    bool ImportVoices() {
        const std::string csv = home_.path() + "/voices.csv", mid = home_.path() + "/voices.mid";
        std::ofstream(csv) << kTwoVoicesCsv;
        if (test::RunChild({"csvmidi", csv, mid}).status != 0) return false;
        std::ifstream in(mid, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return midifunctions::SmfReadFile(bytes.data(), bytes.size()) >= 0;
    }
    // Walks the styles in their sorted order until the next number is negative. The result is -1
    // for an unknown name, so style number 0 remains a valid answer.
    static int32_t StyleNamed(const std::string& name) {
        for (int32_t n = NextScoreStyleSorted(kFirstSortedStyle); n >= 0; n = NextScoreStyleSorted(n))
            if (StyleName(GetScoreStyle(n)) == name) return n;
        return -1;
    }
};

TEST_F(TwoVoiceStyleTest, VoicesByChannelDrawWithTheirOwnStemsAndRests) {
    if (!HaveCsvmidi()) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_TRUE(ImportVoices());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    const int32_t style = StyleNamed("Piano 1+2/3");
    ASSERT_GE(style, 0);
    ScoreParameterBoxState box;
    // The style is changed through the parameter box's own function, so the open window has to
    // follow as it does after a user's choice. This replaces the two staves' worth of input by
    // three, which is why the staves are read only after the next paints.
    ASSERT_EQ(SequenceParameterChanged(box, {seq}, seqparam::kStyle, style), 1);
    for (int i = 0; i < 5; ++i)
        Pump();
    auto* r = view::EditorWindowOfContent(c)->record;
    ResetScoreDrawing();
    gui::InvalidateRect(r->window, nullptr, false);
    for (int i = 0; i < 5; ++i)
        Pump();
    const ScoreView* v = ScoreViewOf(c);
    ASSERT_EQ(v->staves.size(), 3u) << "two voices on the upper staff lines, one below";
    const ScoreDisplayList* upper = &v->staves[0].list;
    const ScoreDisplayList* lower = &v->staves[1].list;
    // Stems up in the first voice, down in the second.
    auto stems = [](const ScoreDisplayList& l) {
        // Collecting the distinct stem values lets one comparison cover all chords: a set holding
        // just one direction means that no chord of the voice differs.
        std::set<int> out;
        for (size_t k = 0; k < l.end && RecordSize(l, k); k = NextRecord(l, k))
            if (RecordType(l, k) == dobj::kChord) out.insert(l.bytes[k + dobj::kStem]);
        return out;
    };
    EXPECT_EQ(stems(*upper), std::set<int>{dobj::kStemUp});
    EXPECT_EQ(stems(*lower), std::set<int>{dobj::kStemDown});
    // Each voice's rests clear the other voice's heads standing over or under them.
    const std::vector<ScoreHit> rests = ScoreDrawing().rest_boxes;
    const std::vector<ScoreHit> heads = ScoreDrawing().hits;
    int checked = 0;
    for (const ScoreHit& rest : rests) {
        if (rest.list != upper && rest.list != lower) continue;
        const ScoreDisplayList* other = rest.list == upper ? lower : upper;
        for (const ScoreHit& h : heads) {
            // Only heads that share a column with the rest can collide with it, so the others are
            // left out. Touching edges count as shared.
            if (h.list != other || h.type != dobj::kChord || h.right < rest.left || h.left > rest.right)
                continue;
            ++checked;
            if (rest.list == upper)
                EXPECT_LE(rest.bottom, h.top) << "the first voice's rest above the second's head";
            else
                EXPECT_GE(rest.top, h.bottom) << "the second voice's rest below the first's head";
        }
    }
    // Without this count the loop would also pass if no rest met a head. The fixture gives one
    // case for each voice: the first voice's quarter rest on beat 4 of bar 1, and the second
    // voice's half rest in the latter half of bar 2.
    EXPECT_GE(checked, 2) << "a rest of each voice beside a head of the other";
    // A staff of its own keeps its whole rest hanging from the second line.
    const StaffPlacement bass = ScoreStaffPlacement(c, v->staves[2]);
    const int32_t space = ScoreMetrics().staff_space;
    bool bass_rest = false;
    for (const ScoreHit& rest : rests)
        if (rest.list == &v->staves[2].list) {
            bass_rest = true;
            // The top line is at the staff's top, so the second line lies one staff space below
            // it. A rest moved aside for another voice would miss this exact value.
            EXPECT_EQ(rest.top, bass.top + space);
        }
    EXPECT_TRUE(bass_rest);
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/score-two-voices.png"));
}

} // namespace
