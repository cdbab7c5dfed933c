// The score window's tools driven by a real pointer: under a virtual X server xdotool presses,
// moves and releases the mouse over a note of a song imported from a file csvmidi made, while
// the window runs its drag loop; pictures are taken during the drag.
#include "score/draw/score_panel.h"
#include "score/draw/score_tools.h"
#include "testsupport/checkout_paths.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/cursors.h"
#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/platform/preferences_block.h"
#include "app/window_record.h"
#include "child_process.h"
#include "editors/help_tag.h"
#include "environment/env_objects.h"
#include "midifunctions/smf_import.h"
#include "midiwindows/song_settings_window.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/colour_dialog.h"
#include "platform/gui/controls.h"
#include "platform/gui/cursor.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "score/draw/score_caches.h"
#include "score/draw/score_floating_palettes.h"
#include "score/draw/score_staff_drag.h"
#include "score/draw/score_symbols.h"
#include "score/draw/score_view.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/attributes.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signatures.h"
#include "score/layout/spelling.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/text/text_styles.h"
#include "score/window/clef_selector.h"
#include "score/window/note_attributes.h"
#include "score/window/score_formats.h"
#include "score/window/score_palettes.h"
#include "score/window/score_parameter_box.h"
#include "score/window/score_settings_pages.h"
#include "score/window/score_styles_window.h"
#include "score/window/staff_table.h"
#include "song/events.h"
#include "song/file/song_file.h"
#include "song/layout.h"
#include "song/sequence.h"
#include "testsupport/virtual_screen.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_tools.h"
#include "viewengine/editor_windows.h"
#include "viewengine/entry_field_window.h"
#include "viewengine/messages.h"
#include "viewengine/popup_list.h"
#include "viewengine/preferences_window.h"
#include "viewengine/scroll_areas.h"
#include "viewengine/spec_window.h"
#include "viewengine/typed_entry.h"
#include "viewengine/undo.h"
#include "windows_fixture.h"

// Checks the score window's editing by comparing the song's bytes, the undo step count and the
// laid out staves before and after an action. The fixture imports one song and opens a score
// window on it; a test then either spawns xdotool and pumps messages while it runs, or calls the
// click, palette and settings functions itself. Pointer tests skip unless MIZAR_SCREEN_CHECK is
// set; the parameterised test at the end sets it and runs this binary again on virtual screens.
// Event addresses, hits and staves can go stale after an edit or repaint, so tests look them up
// again or keep copies.
extern char** environ;

using namespace mizar;
using namespace mizar::score;

namespace {

// The path ends in a slash, so callers append a bare file name. The fixture's SetUp creates the
// directory; a picture written before that would have no place to go.
std::string OutDir() {
    return test::TestBinaryDir() + "/test-output/";
}

// One pass of the message loop the program would otherwise run. It dispatches what is queued and
// then takes in the window system's events, so an event that arrives at the end of one pass is
// dispatched by the next; callers therefore pump several times in a row.
void PumpAll() {
    gui::Msg m;
    // The limit of 50 messages keeps the pass finite even when handling a message posts another
    // one, as a window that keeps invalidating itself would do.
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

// Lets the X server map and expose what was just shown.
void Settle() {
    // Ten rounds of 10 milliseconds, about a tenth of a second in all. Events are taken in but no
    // message is dispatched here, so it can be called from inside a drag's observer without
    // starting the window's handlers again.
    for (int i = 0; i < 10; ++i) {
        gui::ProcessPendingEvents();
        usleep(10000);
    }
}

// Two programs are needed: csvmidi makes the song file, xdotool moves the pointer. The first is
// looked for at the fixed path, the second through the shell's search path. Tests skip on a false
// result, so a machine without them reports skips and not failures.
bool HaveTools() {
    return access("/usr/bin/csvmidi", X_OK) == 0 && std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

// What the drag's observer collected while the drag was running. The tests look at it after the
// button is up, when the outlines, the help text and the moved image are already gone from the
// screen.
struct Seen {
    // The file to write; while it is empty no picture is taken. A test sets it just before it
    // starts its drag.
    std::string shot;
    bool taken = false;
    // The largest number of outlines seen at one call, not a sum over the calls, so a drag that
    // redraws one outline twenty times still counts 1.
    int most_outlines = 0;
    std::string help;
    int32_t feedback_dy = 0; // the selected objects' image as the drag drew it last
    bool feedback_shown = false;
};
// A global because the observer is a plain function with nowhere else to keep its results. SetUp
// replaces it, so nothing carries over from the test before.
Seen g_seen;

// Runs inside the drag loop with the drag's current state. It copies values and never writes to
// the drag, so a drag behaves the same with or without it.
void observe(const ScoreDragState& d) {
    g_seen.most_outlines = std::max(g_seen.most_outlines, int(d.outlines.size()));
    // An empty text is passed over, so the last help text shown survives the end of the drag,
    // where the text is cleared or no longer set.
    if (!d.help.empty()) g_seen.help = d.help;
    if (d.content) {
        g_seen.feedback_dy = ObjectDragFeedbackOf(d.content).dy;
        g_seen.feedback_shown = ObjectDragFeedbackOf(d.content).shown;
    }
    // One picture per test, at the first call where the drag has really changed something: a pitch
    // offset or a velocity change other than 0. A press that has not moved yet would give a
    // picture without outlines. Settle() comes first so that the server has drawn what the drag
    // just painted, and `taken` stays false if the picture could not be written, so a later call
    // tries again.
    if (!g_seen.taken && !g_seen.shot.empty() && (d.delta.pitch != 0 || d.velocity_change != 0)) {
        Settle();
        g_seen.taken = gui::GrabScreenToPng(g_seen.shot);
    }
}

// The common ground of the tests below: a fresh program state with an open song, the imported
// music, one score window in `record`, and the helpers that turn window points into pointer
// movements and song events into comparable bytes.
class ScoreXDragTest : public WindowsTest {
protected:
    void SetUp() override {
        // The base class goes first because everything after it works on the window system and the
        // home directory it prepares. The score's own resets follow before anything is installed,
        // so that styles, views, glyphs and drawing counters of an earlier test in the same
        // process cannot show through.
        WindowsTest::SetUp();
        environment::InstallEnvironmentSongServices();
        ResetScoreStyleState();
        ResetScoreWindows();
        ResetScoreViews();
        ResetScoreGlyphState();
        ResetScoreDrawing();
        InitScoreFontTables(ScoreFontBlockTable());
        InstallScoreWindow();
        InstallScoreParameterEdit(); // as the program's start does
        // The song has to be open before the next two calls: the score settings are stored in the
        // song's own record, and the default styles have to be there when the import lays out its
        // staves.
        OpenFrameAndSong();
        CreateDefaultScoreStyles();
        StoreScoreSettings();
        // The state is replaced before the observer is set. The other way round the assignment
        // would wipe the observer out, and `g_seen` would stay empty through every drag.
        ScoreDrag() = ScoreDragState{};
        ScoreDrag().observer = observe;
        g_seen = Seen{};
        std::filesystem::create_directories(OutDir());
    }
    void TearDown() override {
        // Replacing the state also drops the observer. The views go before the windows and the
        // base class comes last, the reverse of SetUp, so nothing here works on a window system
        // that has already been taken down.
        ScoreDrag() = ScoreDragState{};
        ResetScoreViews();
        ResetScoreWindows();
        WindowsTest::TearDown();
    }
    // Makes the song in two steps: csvmidi turns the text file beside the sources into a MIDI file
    // in the test's home directory, and the program's own importer reads its bytes into the open
    // song. False means either step gave up; tests assert on it or skip. It has to run before
    // Open(), whose window shows what the song holds at that moment.
    bool Import() {
        const std::string mid = home_.path() + "/tools.mid";
        const test::ChildResult r =
            test::RunChild({"csvmidi", test::Cat({SCORE_DRAW_TEST_DIR, "/piano_drums.csv"}), mid});
        // A status other than 0 ends it before the file is read, since a converter that stopped
        // half way could leave a file the importer would take for a short song.
        if (r.status != 0) return false;
        std::ifstream in(mid, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return midifunctions::SmfReadFile(bytes.data(), bytes.size()) >= 0;
    }
    // Without `column` the left column is hidden, so that the staves start at the window's left.
    uint8_t* Open(bool column = false) {
        // Frame and score window both get fixed sizes and stand at the origin, so pixel positions
        // are the same in each run. The frame is wider than the 640 by 480 virtual screen the
        // pointer tests run on, and a pointer cannot leave that screen: targets have to lie within
        // its first 640 columns.
        gui::MoveWindow(app::Shell().frameWindow, 0, 0, 960, 520, true);
        app::WindowRecord* r = view::OpenWindowOfType(0x7048, 4);
        // EXPECT with an explicit return, because an ASSERT macro needs a function that returns
        // nothing. Callers assert on the null pointer themselves.
        EXPECT_NE(r, nullptr);
        if (!r) return nullptr;
        record = r;
        gui::MoveWindow(r->window, 0, 0, 900, 440, true);
        uint8_t* c = view::EditorWindowOfRecord(r)->content();
        ScoreViewFor(c).panel_set = true;
        // The margin is the width of the left column. At 0 the column takes no room and the staves
        // begin at the window's edge; with kScoreLeftMargin the tools, the parameter boxes and the
        // part box are laid out beside them.
        view::SetContentU16(c, view::content::kLeftMargin, column ? uint16_t(kScoreLeftMargin) : 0);
        // The paint lays out the staves and records the click boxes. Without it ScoreViewOf(c)
        // would have no staves and no hits for the tests to search.
        Repaint();
        return c;
    }
    // Draws the window again and waits until it is done. It is needed after an edit before any
    // staff, record or hit is read, because the paint is what builds them anew; pointers and
    // references taken into them before this call must be taken again.
    void Repaint() {
        gui::InvalidateRect(record->window, nullptr, false);
        for (int i = 0; i < 10; ++i)
            PumpAll();
        // The wait lets the server answer with its own expose and configure events, and the five
        // passes after it handle what those brought.
        Settle();
        for (int i = 0; i < 5; ++i)
            PumpAll();
    }
    // A lone note head of the first staff, well inside the window.
    bool FindNote(uint8_t* c, ScoreHit* out) {
        // Searches the click boxes the last paint left, in their order, and takes the first that
        // fits. The hit is copied out, so the caller can go on using its coordinates, sequence and
        // event after a repaint has replaced the list.
        const ScoreView* v = ScoreViewOf(c);
        if (!v) return false;
        for (const ScoreHit& h : v->hits) {
            // Three conditions: a chord record, of the first staff's own list, and at least 120
            // pixels from the left, which leaves room for a drag to the left and keeps clear of
            // the signs at the staff's start.
            if (h.type != dobj::kChord || h.list != &v->staves[0].list || h.left < 120) continue;
            // The number of heads is read from the display record the hit points at. A chord of
            // two or more is passed over, since a drag on one of its heads would leave the others
            // where they are and blur what the test measures.
            const uint8_t count = h.list->bytes[h.record + dobj::kNoteCount];
            if (count != 1) continue;
            *out = h;
            return true;
        }
        return false;
    }
    // The inverse of Screen(), used to put a screen point into a failure text in the window's own
    // coordinates.
    gui::Point Local(gui::Point p) {
        gui::ScreenToClient(record->window, &p);
        return p;
    }
    // Hits and layouts are in window coordinates while xdotool works in screen coordinates, so
    // each pointer target passes through here. It is a plain shift: x and y can be converted in
    // separate calls with 0 for the other one, as some tests do.
    gui::Point Screen(int32_t x, int32_t y) {
        gui::Point p{x, y};
        gui::ClientToScreen(record->window, &p);
        return p;
    }
    // Runs one xdotool process and keeps this program alive meanwhile. The window under test
    // belongs to this very process, so a blocking wait would leave the presses and moves unread
    // until the process had ended. The arguments are taken by value, because the program's name is
    // put in front and the caller's list stays as it was.
    void Xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        std::vector<char*> argv;
        // The array holds pointers into the strings of `args`, closed by a null as posix_spawnp
        // expects. The strings must not be changed or moved after this point.
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // A failed assertion here leaves this helper alone; the calling test goes on and fails at
        // its own checks.
        ASSERT_EQ(posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ), 0);
        // At most 15 seconds, counted in microseconds. The longest sequences in these tests sleep
        // for a few seconds, so the limit is reached when something hangs and not in a normal run.
        const uint64_t until = platform::MicrosecondsNow() + 15000000;
        int status = 0;
        // waitpid with WNOHANG returns 0 while the child is still running, so the loop alternates
        // between a look at the child and a pass of the message loop. A drag loop entered from
        // PumpAll() reads its own events and comes back when the button is up.
        while (waitpid(pid, &status, WNOHANG) == 0 && platform::MicrosecondsNow() < until)
            PumpAll();
        // The last events may still be on their way when xdotool has ended, so twenty more passes
        // take them in before the test looks at the result.
        for (int i = 0; i < 20; ++i)
            PumpAll();
        // Closes the operation for the undo list, as the program's event loop does between two
        // user actions. Without it the next edit could join the step of this one and the step
        // counts compared by the tests would be one short.
        view::UndoTrimForMemory();
    }
    // Press at `from`, move through `path` (offsets from `from`), release.
    std::vector<std::string> Drag(gui::Point from, const std::vector<gui::Point>& path) {
        // Builds the argument list and leaves running it to Xdotool(). The pause after the move
        // lets the window see the pointer before the press, and the half second after the press
        // lets the drag loop start before the first move. An empty path gives a press and release
        // in place, which is how the insert tool is clicked.
        std::vector<std::string> a = {"mousemove",
                                      std::to_string(from.x),
                                      std::to_string(from.y),
                                      "sleep",
                                      "0.3",
                                      "mousedown",
                                      "1",
                                      "sleep",
                                      "0.5"};
        // Offsets count from the press and do not add up: with from (200, 100) the path {0, -4},
        // {0, -8} visits y 96 and then y 92. A repeated last offset simply holds the pointer there
        // for another quarter second.
        for (const gui::Point& p : path)
            a.insert(a.end(), {"mousemove", std::to_string(from.x + p.x), std::to_string(from.y + p.y),
                               "sleep", "0.25"});
        // The pause before the release gives the drag time to handle the last position, so that
        // what is released is what was aimed at.
        a.insert(a.end(), {"sleep", "0.4", "mouseup", "1", "sleep", "0.4"});
        return a;
    }
    // A copy of the sequence's events as raw bytes, from the first one up to but not including the
    // event that ends the list. Two copies can be compared after an undo even though the song has
    // moved its data in between. A list without events gives an empty vector.
    std::vector<uint8_t> SequenceBytes(int32_t n) {
        const song::Addr first = song::FirstEventOfSequence(n);
        song::Addr e = first;
        while (e && !song::EventListEndsAt(e))
            e = song::NextEvent(e);
        return std::vector<uint8_t>(song::CurrentSong()->ptr(first), song::CurrentSong()->ptr(e));
    }
    // Maps a MIDI pitch to a running number of letters, so that a difference counts staff steps
    // and not semitones: from C up to E are 4 semitones and from D up to F are 3, yet both give 2.
    // The spelling takes the same fixed key for both pitches that are compared.
    int Letter(int pitch) { return SpelledDiatonic(SpellPitch(7, 0, pitch, 0)); }
    // The window that Repaint(), Screen() and the picture helpers work on. Open() sets it; tests
    // that work in a settings window put that window's record here instead. The window itself is
    // not owned by this pointer.
    app::WindowRecord* record = nullptr;
};

// Drags one note up by two staff steps and checks three things in turn: what was shown during the
// drag, what the song holds after it, and that one undo gives the old bytes back.
TEST_F(ScoreXDragTest, ANoteDraggedUpTwoStaffStepsIsTransposedAndUndoRestoresTheSong) {
    // Set by the last test of the file when it starts this binary again on a virtual screen. In an
    // ordinary run the test skips here, so that it does not move the pointer of a real desktop.
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ScoreHit h;
    ASSERT_TRUE(FindNote(c, &h));
    const song::Addr e = ScoreHitEvent(h);
    ASSERT_NE(e, 0u);
    // Pitch, position and bytes are read before the drag, because storing the undo step shifts
    // data in the song and the address `e` may then point at something else.
    const int pitch = song::UnitData1(e);
    const int32_t position = song::WordPosition(song::UnitWord(e));
    const std::vector<uint8_t> before = SequenceBytes(h.sequence);
    // Whatever the import and the opening left pending is closed first; the count taken on the
    // next line then belongs to finished steps and a drag can raise it by exactly one.
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    // One staff step is half the distance between two lines: with a staff space of 8 pixels it is
    // 4, and two steps are 8. The lower limit of 1 keeps the drag from becoming a drag by nothing
    // at a very small zoom.
    const int32_t half = std::max<int32_t>(ScoreMetrics().staff_space / 2, 1);
    g_seen.shot = OutDir() + "score-drag-up.png";
    // The middle of the note's click box. Its edges are a pixel or two beyond the head, where a
    // press could land on a neighbour or on the empty staff.
    const gui::Point at = Screen((h.left + h.right) / 2, (h.top + h.bottom) / 2);
    Xdotool(Drag(at, {{0, -half}, {0, -2 * half}, {0, -2 * half}}));
    EXPECT_TRUE(g_seen.taken) << "a picture during the drag";
    EXPECT_GE(g_seen.most_outlines, 1);
    EXPECT_NE(g_seen.help.find("Transpose:"), std::string::npos);
    EXPECT_TRUE(g_seen.feedback_shown);
    // The image follows the pitch, so its last offset is the two steps themselves: with a step of
    // 4 pixels, 8 pixels up, which is negative on the screen.
    EXPECT_EQ(g_seen.feedback_dy, -2 * half) << "the note's image two steps up";
    EXPECT_FALSE(ObjectDragFeedbackOf(c).shown) << "the image goes with the release";
    // The dragged note stands two letters higher at the same place.
    song::Addr moved = 0;
    // The dragged note is found by being selected, since its pitch is what changed and its address
    // may have too. 0x90 is the status of a note, with the channel in the low four bits, so the
    // mask takes notes of each channel. The last match is kept.
    for (song::Addr n = song::FirstEventOfSequence(h.sequence); n && !song::EventListEndsAt(n);
         n = song::NextEvent(n))
        if ((song::UnitStatus(n) & 0xF0) == 0x90 && song::UnitSelected(n)) moved = n;
    ASSERT_NE(moved, 0u);
    // Letters and not semitones are compared, because two steps up the staff may be three or four
    // semitones depending on where the note started.
    EXPECT_EQ(Letter(song::UnitData1(moved)) - Letter(pitch), 2);
    EXPECT_EQ(song::WordPosition(song::UnitWord(moved)), position);
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    EXPECT_EQ(view::Undo().pending_text, std::string("Drag"));
    Repaint();
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "score-drag-done.png"));
    // Undo gives the sequence its bytes back (the selection bits aside).
    ASSERT_TRUE(view::UndoLastStep());
    std::vector<uint8_t> after = SequenceBytes(h.sequence);
    ASSERT_EQ(after.size(), before.size());
    // An event is made of units of six bytes, and the top bit of the sixth byte is the selection.
    // The drag selects the note and undo need not take that back, so this bit is copied from the
    // old bytes in each unit before the two are compared; the other 47 bits have to match.
    for (size_t k = 0; k < after.size(); k += 6)
        after[k + 5] = uint8_t((after[k + 5] & 0x7F) | (before[k + 5] & 0x80));
    EXPECT_EQ(after, before);
}

// In D major a D5 dragged up two steps lands on the top line as the key writes it: F sharp 5.
TEST_F(ScoreXDragTest, ANoteDraggedOntoALineTakesTheKeySignaturesAccidental) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    // The key goes in before the window is opened, so the first layout already reads the staff in
    // it. Adding 2 to the number for C major gives the key with two sharps.
    ASSERT_NE(InsertKeySignatureEvent(0, kBar1Position, kKeyCMajor + 2, false), 0u);
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    const ScoreView* v = ScoreViewOf(c);
    ASSERT_TRUE(v && !v->staves.empty());
    const ScoreHit* d5 = nullptr;
    // The first single note of the staff with pitch 74, which is D5. ScoreHitEvent() is asked for
    // 0 before the pitch is read, since a hit need not lead to an event.
    for (const ScoreHit& h : v->hits)
        if (h.type == dobj::kChord && h.list == &v->staves[0].list &&
            h.list->bytes[h.record + dobj::kNoteCount] == 1 && ScoreHitEvent(h) &&
            song::UnitData1(ScoreHitEvent(h)) == 74 && !d5)
            d5 = &h;
    ASSERT_NE(d5, nullptr) << "the D5 of bar 1";
    // Copied, because the drag repaints the window and the list that `d5` points into is then
    // built again.
    const ScoreHit h = *d5;
    const int32_t half = std::max<int32_t>(ScoreMetrics().staff_space / 2, 1);
    Xdotool(Drag(Screen((h.left + h.right) / 2, (h.top + h.bottom) / 2),
                 {{0, -half}, {0, -2 * half}, {0, -2 * half}}));
    song::Addr moved = 0;
    for (song::Addr n = song::FirstEventOfSequence(h.sequence); n && !song::EventListEndsAt(n);
         n = song::NextEvent(n))
        if ((song::UnitStatus(n) & 0xF0) == 0x90 && song::UnitSelected(n)) moved = n;
    ASSERT_NE(moved, 0u);
    // Two letters up from D is F. The natural F5 would be 77; the key's sharp makes it 78.
    EXPECT_EQ(int(song::UnitData1(moved)), 78);
}

// The pointer wanders away and comes back before the release. The outcome depends on the place of
// the release alone, so the song's bytes stay as they were and no empty undo step is left behind.
TEST_F(ScoreXDragTest, ADragBackToItsStartChangesNothingAndMakesNoUndoStep) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ScoreHit h;
    ASSERT_TRUE(FindNote(c, &h));
    const std::vector<uint8_t> before = SequenceBytes(h.sequence);
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    const gui::Point at = Screen((h.left + h.right) / 2, (h.top + h.bottom) / 2);
    // Up and right, then further right and down, then back to the press point: both the time and
    // the pitch of the drag are other than 0 on the way and 0 at the end.
    Xdotool(Drag(at, {{30, -20}, {60, 10}, {0, 0}}));
    std::vector<uint8_t> after = SequenceBytes(h.sequence);
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < after.size(); k += 6)
        after[k + 5] = uint8_t((after[k + 5] & 0x7F) | (before[k + 5] & 0x80));
    EXPECT_EQ(after, before);
    EXPECT_EQ(view::UndoStepCount(), steps);
}

// With the constraint on, the drag keeps to one direction, and the larger movement decides which:
// here the pointer goes mostly down, so the note's time must not follow the 25 pixels to the
// right.
TEST_F(ScoreXDragTest, WithTheDragConstraintAMostlyVerticalDragChangesOnlyThePitch) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ScoreHit h;
    ASSERT_TRUE(FindNote(c, &h));
    const song::Addr e = ScoreHitEvent(h);
    const int pitch = song::UnitData1(e);
    const int32_t position = song::WordPosition(song::UnitWord(e));
    // Set straight in the drag's state, where the loop reads it; SetUp and TearDown replace that
    // state, so the switch ends with the test.
    ScoreDrag().constraint = true;
    const int32_t half = std::max<int32_t>(ScoreMetrics().staff_space / 2, 1);
    const gui::Point at = Screen((h.left + h.right) / 2, (h.top + h.bottom) / 2);
    // Across by half a note's spacing while going down by five staff steps.
    Xdotool(Drag(at, {{10, 2 * half}, {25, 5 * half}}));
    song::Addr moved = 0;
    for (song::Addr n = song::FirstEventOfSequence(h.sequence); n && !song::EventListEndsAt(n);
         n = song::NextEvent(n))
        if ((song::UnitStatus(n) & 0xF0) == 0x90 && song::UnitSelected(n)) moved = n;
    ASSERT_NE(moved, 0u);
    // Lower is all that is asked, as the number of semitones in five steps depends on the note it
    // starts from. The unchanged position on the next line is the point of the test.
    EXPECT_LT(song::UnitData1(moved), pitch);
    EXPECT_EQ(song::WordPosition(song::UnitWord(moved)), position);
}

// A long upward drag with the velocity tool asks for more than the note can take. The tool has to
// stop where the loudest note reaches 127, the highest value seven bits hold.
TEST_F(ScoreXDragTest, TheVelocityToolStaysInsideTheNotesRange) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ScoreHit h;
    ASSERT_TRUE(FindNote(c, &h));
    const song::Addr e = ScoreHitEvent(h);
    // Velocity 120: at most +7.
    song::CurrentSong()->ptr(e)[4] = uint8_t((song::CurrentSong()->ptr(e)[4] & 0x80) | 120);
    // The tool is one byte in the window's content, written directly in place of a click on a tool
    // button. It goes back to the pointer at the end of the test.
    c[view::kContentTool] = scoretool::kVelocity;
    g_seen.shot = OutDir() + "score-velocity.png";
    const gui::Point at = Screen((h.left + h.right) / 2, (h.top + h.bottom) / 2);
    Xdotool(Drag(at, {{0, -10}, {0, -40}}));
    // The room above velocity 120 is 127 - 120 = 7, and the drag worked it out when it began. The
    // 40 pixels upwards must be held to these 7 steps, which gives the 127 checked on the next
    // line.
    EXPECT_EQ(ScoreDrag().velocity_range.high, 7);
    EXPECT_EQ(song::UnitData2(ScoreHitEvent(h)) & 0x7F, 127);
    EXPECT_EQ(view::Undo().pending_text, std::string("Velocity"));
    c[view::kContentTool] = scoretool::kPointer;
}

// Cancels a drag in the middle. The button is still down when Escape comes, so the test also
// covers the time between the cancel and the release.
TEST_F(ScoreXDragTest, EscapeEndsADragWithNothingChanged) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ScoreHit h;
    ASSERT_TRUE(FindNote(c, &h));
    const std::vector<uint8_t> before = SequenceBytes(h.sequence);
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    const gui::Point at = Screen((h.left + h.right) / 2, (h.top + h.bottom) / 2);
    // Escape is pressed while the button is held and stays down until after the release. Between
    // the two the pointer moves ten more pixels: a drag that has been given up must not take this
    // up again, and the release must not apply the offset of 20 pixels it had reached.
    std::vector<std::string> a = {"mousemove",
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
                                  std::to_string(at.y - 20),
                                  "sleep",
                                  "0.3",
                                  "keydown",
                                  "Escape",
                                  "sleep",
                                  "0.3",
                                  "mousemove",
                                  std::to_string(at.x),
                                  std::to_string(at.y - 30),
                                  "sleep",
                                  "0.3",
                                  "mouseup",
                                  "1",
                                  "sleep",
                                  "0.3",
                                  "keyup",
                                  "Escape",
                                  "sleep",
                                  "0.2"};
    Xdotool(a);
    // Three separate signs of a clean end: the drag knows it was cancelled, it is no longer
    // running, and it has no outlines left that a later paint could find. The byte comparison
    // after them shows that the song never saw it.
    EXPECT_TRUE(ScoreDrag().cancelled);
    EXPECT_FALSE(ScoreDrag().active);
    EXPECT_TRUE(ScoreDrag().outlines.empty()) << "the outlines are erased";
    std::vector<uint8_t> after = SequenceBytes(h.sequence);
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < after.size(); k += 6)
        after[k + 5] = uint8_t((after[k + 5] & 0x7F) | (before[k + 5] & 0x80));
    EXPECT_EQ(after, before);
    EXPECT_EQ(view::UndoStepCount(), steps);
}

// Draws a selection frame around the chords of the first bar and checks the notes inside it as
// well as those of other sequences, so a band that simply selected everything would not pass.
TEST_F(ScoreXDragTest, ARubberBandSelectsWhatLiesInside) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    const ScoreView* v = ScoreViewOf(c);
    ASSERT_NE(v, nullptr);
    // The band around the first staff's heads of the first bar, from empty space above them.
    const ScoreViewStaff& staff = v->staves[0];
    const StaffPlacement at = ScoreStaffPlacement(c, staff);
    // Hits are copied into `inside`, since the selection repaints the window. The limits of 100
    // and 260 pixels pick the chords near the staff's start, and `right` collects the furthest
    // right edge so that the band can be drawn past it.
    std::vector<ScoreHit> inside;
    int32_t right = 0;
    for (const ScoreHit& h : v->hits)
        if (h.type == dobj::kChord && h.list == &staff.list && h.left < 260 && h.left > 100) {
            inside.push_back(h);
            right = std::max(right, h.right);
        }
    ASSERT_GE(inside.size(), 2u);
    const view::AreaRect body = ScoreBodyRect(c);
    const int32_t x0 = inside.front().left - 4;
    // Four staff spaces above the top line, but not higher than two pixels inside the area of the
    // staves: a press above that area would land on another part of the window and no band would
    // start.
    const int32_t y0 = std::max(body.y + 2, at.top - 4 * ScoreMetrics().staff_space);
    // A staff is four spaces high, so seven below its top line is three spaces under its bottom
    // line, enough for the heads on ledger lines below.
    const int32_t x1 = right + 3, y1 = at.top + 7 * ScoreMetrics().staff_space;
    g_seen.shot = "";
    const gui::Point from = Screen(x0, y0);
    Xdotool(Drag(from, {{(x1 - x0) / 2, (y1 - y0) / 2}, {x1 - x0, y1 - y0}}));
    const ScoreBand& band = LastRubberBand();
    // The band reports window coordinates, so its corner is the press point before Screen() was
    // applied. Two redraws are the least that the two moves of the path must cause.
    EXPECT_EQ(band.left, x0);
    EXPECT_EQ(band.top, y0);
    EXPECT_GE(band.redraws, 2);
    int selected = 0, outside_selected = 0;
    for (const ScoreHit& h : inside)
        selected += song::UnitSelected(ScoreHitEvent(h));
    EXPECT_EQ(selected, int(inside.size()));
    // The other staves' notes stay unselected.
    for (size_t k = 1; k < v->staves.size(); ++k)
        for (song::Addr n = song::FirstEventOfSequence(v->staves[k].input.sequence);
             n && !song::EventListEndsAt(n); n = song::NextEvent(n))
            if (v->staves[k].input.sequence != staff.input.sequence)
                outside_selected += (song::UnitStatus(n) & 0xF0) == 0x90 && song::UnitSelected(n);
    EXPECT_EQ(outside_selected, 0);
}

// Puts pedal marks, a slur, a hairpin, an octave line and single signs into the first staff's
// sequence as raw events, then lets the window paint them. It checks that they are drawn, not how
// they look; the picture it writes is for that.
TEST_F(ScoreXDragTest, SymbolsSlursAndLinesInTheWindow) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    constexpr int32_t kQ = 960 * 256;
    // Builds one event of `units` units of six bytes and inserts it at `at`, counted from bar 1.
    // The first unit has the position with the status in its low byte, then the value in byte 4
    // and the kind in byte 5; longer events have their length in the second unit and further
    // fields behind it.
    auto meta = [&](int32_t at, uint8_t status, uint8_t kind, uint8_t value, int32_t length, int units,
                    std::vector<std::pair<int, int32_t>> fields) {
        std::vector<uint8_t> u(size_t(units) * 6, 0);
        platform::put_le32(u.data(), uint32_t(kBar1Position + at) | status);
        u[4] = value, u[5] = kind;
        // The length is stored negated, with 0x80 in the low byte. A length of two quarters is
        // 491520, or 0x78000, and becomes 0xFFF88080. The top bit marks the word as a continuation
        // of the event before it, and the lower limit of 256, one tick, keeps the length from
        // becoming 0.
        if (units >= 2) platform::put_le32(u.data() + 6, uint32_t(-std::max(length, 256)) | 0x80);
        // The units behind the length need the same top bit, in byte 3 of their word. Without it
        // the song would read them as events of their own.
        for (int k = 2; k < units; ++k)
            u[size_t(k) * 6 + 3] = 0x80;
        const song::Addr e =
            song::InsertEventSorted(song::kTableSequences, seq, kBar1Position + at, u.data(), units, 2);
        for (const auto& [f, v] : fields)
            SetMetaField(e, f, v);
        // The signs are left unselected, so that they are drawn like the rest of the staff.
        if (e && song::UnitSelected(e)) song::ToggleEventSelection(e);
    };
    meta(0, 0xB0, 64, 127, 0, 1, {});                                       // pedal down
    meta(3 * kQ, 0xB0, 64, 0, 0, 1, {});                                    // and up
    meta(0, 0x70, 0x40, 0, 2 * kQ, 5, {{1, 8}, {3, 8}, {4, 14}, {6, 14}});  // a slur over the first beats
    meta(4 * kQ, 0x70, 'A', 0, 3 * kQ, 4, {{2, -120}, {3, -120}, {4, 16}}); // a crescendo under bar 2
    meta(8 * kQ, 0x70, 'Q', 1, 4 * kQ, 2, {});                              // an octave line over bar 3
    meta(2 * kQ, 0x70, '>', 2, 0, 1, {});                                   // a free symbol: p
    meta(5 * kQ, 0x70, '>', 4, 0, 1, {});                                   // mf
    meta(kQ, 0x70, 'C', 0, 0, 1, {});                                       // a fermata
    meta(10 * kQ, 0x70, 'C', 5, 0, 1, {});                                  // an accent
    meta(7 * kQ, 0x70, 'C', 17, 0, 1, {});                                  // a marcato
    // Events put straight into the song do not pass through the editor, so the cached layout of
    // the sequence has to be dropped by hand. The smallest position means from its very beginning.
    InvalidateScoreCaches(seq, INT32_MIN);
    Repaint();
    // Three line events went in, and seven single signs: two pedal events, two dynamics and three
    // of kind 'C'. The numbers are lower limits, because the counters go on counting from paint to
    // paint.
    EXPECT_GE(ScoreDrawing().lines, 3);
    EXPECT_GE(ScoreDrawing().symbols, 7);
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "score-symbols.png"));
}

// Selects the quarter note in the part box, clicks once into the staff with the insert tool, and
// takes the note away again by undo. After that it puts in a time signature by a direct call.
TEST_F(ScoreXDragTest, TheInsertToolPutsThePartBoxQuarterNoteWhereItClicksAndUndoTakesItAway) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    InitScorePalettes();
    PartBoxState& box = ScoreViewFor(c).part_box;
    PaletteNoteKey(box, 2); // "·Partbox: 1/4 Note"
    // The two checks make sure that the key really chose group 0 and the item of value 2. A test
    // that inserted some other value would fail much later, where the reason is hard to see.
    ASSERT_EQ(box.current, 0);
    ASSERT_EQ(SelectedPaletteItem(box)->value, 2);
    Repaint(); // the layout settles before the point is measured
    const ScoreViewStaff& staff = ScoreViewOf(c)->staves[0];
    const int32_t seq = staff.input.sequence;
    const StaffPlacement at = ScoreStaffPlacement(c, staff);
    const int32_t space = ScoreMetrics().staff_space;
    // The second line from the top of a treble staff is D5, on the rest of bar 2's last beat.
    constexpr int32_t kQ = 960 * 256;
    // Bars have four quarters here, so seven quarters from the start of bar 1 is the fourth beat
    // of bar 2.
    const int32_t position = kBar1Position + 7 * kQ;
    const int32_t x = ScoreViewPositionX(c, position + staff.input.offset), y = at.top + space;
    // Asks the palette where a click at this point would go, without inserting anything. If pitch
    // or position is off already here, the fault lies in the geometry and not in the click that
    // follows.
    const PaletteDrop drop = PalettePlaceAt(c, x, y);
    ASSERT_TRUE(drop.valid);
    EXPECT_EQ(drop.pitch, 74);
    EXPECT_EQ(drop.position, position);
    const std::vector<uint8_t> before = SequenceBytes(seq);
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    c[view::kContentTool] = scoretool::kInsert;
    // Press and release at one point, as the path is empty. The tool is put back right after it,
    // before any check can end the test.
    Xdotool(Drag(Screen(x, y), {}));
    c[view::kContentTool] = scoretool::kPointer;
    song::Addr made = 0;
    // Found by pitch and position, which were both settled above; whether the new note is selected
    // is checked separately.
    for (song::Addr n = song::FirstEventOfSequence(seq); n && !song::EventListEndsAt(n);
         n = song::NextEvent(n))
        if ((song::UnitStatus(n) & 0xF0) == 0x90 && song::UnitData1(n) == 74 &&
            song::WordPosition(song::UnitWord(n)) == position)
            made = n;
    ASSERT_NE(made, 0u) << "a quarter note D5 at the click " << Screen(x, y).x << "," << Screen(x, y).y
                        << " group " << int(ScoreViewFor(c).part_box.current) << " x " << x;
    EXPECT_TRUE(song::UnitSelected(made));
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    EXPECT_EQ(view::Undo().pending_text, std::string("Insert"));
    Repaint();
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "score-partbox-insert.png"));
    ASSERT_TRUE(view::UndoLastStep());
    std::vector<uint8_t> after = SequenceBytes(seq);
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < after.size(); k += 6)
        after[k + 5] = uint8_t((after[k + 5] & 0x7F) | (before[k + 5] & 0x80));
    EXPECT_EQ(after, before);
    // The cut-time item (value 1) of the time signatures: 2/2 shown as cut time from bar 2 on.
    ASSERT_EQ(PaletteItem(10, 4)->value, 1);
    // The signature is let go at the start of bar 2, the same `y` as for the note. The return
    // value of 1 means that something was inserted.
    ASSERT_EQ(
        PaletteInsertItem(c, 10, 4, ScoreViewPositionX(c, kBar1Position + 4 * kQ + staff.input.offset), y),
        1);
    SignatureInfo sig;
    // Asked half a quarter into the bar, well behind the signature, so the answer is the signature
    // in force and not the one that ends there.
    ComputeBarPositionAt(kBar1Position + 4 * kQ + kQ / 2, seq, &sig);
    EXPECT_EQ(sig.numerator, 2);
    // The denominator is kept as a power of two: code 1 stands for 2, code 4 for 16.
    EXPECT_EQ(sig.denominator_code, 1);
    EXPECT_TRUE(sig.flags & kSigCommonTime);
    Repaint();
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "score-partbox-cut-time.png"));
}

// In D major from bar 2 the insert tool writes the key's sharps: the top line of the treble staff
// is F sharp 5 and the third space C sharp 5; the second line stays D5, and bar 1 (C major) F5.
TEST_F(ScoreXDragTest, TheInsertToolTakesTheKeySignaturesAccidentalOnItsLine) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    constexpr int32_t kQ = 960 * 256;
    // Four quarters after the start of bar 1, so bar 1 stays in C major and the same line of the
    // staff can be tried on both sides of the change.
    ASSERT_NE(InsertKeySignatureEvent(0, kBar1Position + 4 * kQ, kKeyCMajor + 2, false), 0u);
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    Repaint();
    const ScoreViewStaff& staff = ScoreViewOf(c)->staves[0];
    const StaffPlacement at = ScoreStaffPlacement(c, staff);
    const int32_t space = ScoreMetrics().staff_space;
    // Each case is a place in time, a height on the staff and the pitch expected there. One staff
    // space is the distance of two lines, so the top line is at 0, the second line at one space
    // and the space under that line at one and a half.
    struct Case {
        int32_t position;
        int32_t y;
        int pitch;
    } cases[] = {
        {kBar1Position + 7 * kQ, at.top, 78},
        {kBar1Position + 7 * kQ, at.top + space + space / 2, 73},
        {kBar1Position + 7 * kQ, at.top + space, 74},
        {kBar1Position + 2 * kQ, at.top, 77},
    };
    for (const Case& k : cases) {
        // No note is inserted. The place is all that is checked, so the four cases do not
        // influence each other and need no undo.
        const PaletteDrop drop =
            PalettePlaceAt(c, ScoreViewPositionX(c, k.position + staff.input.offset), k.y);
        ASSERT_TRUE(drop.valid);
        EXPECT_EQ(drop.position, k.position);
        EXPECT_EQ(drop.pitch, k.pitch)
            << "at " << (k.position - kBar1Position) / kQ << " quarters, y " << k.y;
    }
}

// The insert tool puts a note on the grid of the division of the time signature in force, counted
// from its bar: the song's division, or the signature's own (an eighth in the 5/16 bar from bar 3).
TEST_F(ScoreXDragTest, TheInsertToolSnapsToTheDivisionOfTheSignatureInForce) {
    // No pointer is used in this test, so csvmidi alone is enough and it also runs without a
    // virtual screen.
    if (access("/usr/bin/csvmidi", X_OK) != 0) GTEST_SKIP() << "csvmidi missing";
    ASSERT_TRUE(Import());
    constexpr int32_t kQ = 960 * 256, kT = 256;
    // The signature has five sixteenths of 240 ticks, so bar 4 begins 1200 ticks after bar 3.
    // Positions have 256 parts to the tick, which is what kT multiplies by.
    const int32_t bar3 = kBar1Position + 8 * kQ, bar4 = bar3 + 1200 * kT;
    // A 5/16 signature: numerator 5, then 4 as the power of two for 16, then the division code 5,
    // which the table below calls eighths.
    ASSERT_NE(InsertSignatureEvent(0, bar3, 5, 4, 5, 0, false), 0u);
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    // A place goes to the nearest line of the grid. 330 ticks behind a beat lie between 240 and
    // 480 on the sixteenths and closer to 240; on the eighths they are closer to 480 than to 0; on
    // the thirty-seconds of 120 ticks they are closest to 360. The last two cases have to ignore
    // the song's division.
    const struct {
        int song_division; // code: 5 eighths, 7 sixteenths, 9 thirty-seconds
        int32_t at, snapped;
    } cases[] = {
        {7, kBar1Position + 7 * kQ + 330 * kT, kBar1Position + 7 * kQ + 240 * kT},
        {5, kBar1Position + 7 * kQ + 330 * kT, kBar1Position + 7 * kQ + 480 * kT},
        {9, kBar1Position + 7 * kQ + 330 * kT, kBar1Position + 7 * kQ + 360 * kT},
        {9, kBar1Position + 7 * kQ + 20 * kT, kBar1Position + 7 * kQ},
        // The 5/16 bar's own eighths: bar 4 starts off the eighths counted from bar 1.
        {7, bar4 + 330 * kT, bar4 + 480 * kT},
        {9, bar4 + 100 * kT, bar4},
    };
    for (const auto& k : cases) {
        // The song's own division is a byte of the song's header and is set directly. The repaint
        // after it lays the staves out again, and for that reason staff and placement are fetched
        // anew in each round.
        song::CurrentSong()->data()[240] = uint8_t(k.song_division);
        Repaint();
        const ScoreViewStaff& staff = ScoreViewOf(c)->staves[0];
        const StaffPlacement at = ScoreStaffPlacement(c, staff);
        const PaletteDrop drop = PalettePlaceAt(c, ScoreViewPositionX(c, k.at + staff.input.offset),
                                                at.top + ScoreMetrics().staff_space);
        ASSERT_TRUE(drop.valid);
        // Compared in ticks from bar 1, which makes a failure readable. In bar 4 a grid counted
        // from bar 1 would answer 240 ticks into the bar, since its eighths fall at 240 and 720
        // there; counted from the bar's own start the answer is 480.
        EXPECT_EQ((drop.position - kBar1Position) / kT, (k.snapped - kBar1Position) / kT)
            << "division " << k.song_division << ", asked at " << (k.at - kBar1Position) / kT;
    }
}

// A key or a time signature from the part box is one undo step "Insert", and Undo takes it away.
TEST_F(ScoreXDragTest, AKeyOrTimeSignatureFromThePartBoxIsUndone) {
    if (access("/usr/bin/csvmidi", X_OK) != 0) GTEST_SKIP() << "csvmidi missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    InitScorePalettes();
    constexpr int32_t kQ = 960 * 256;
    const int32_t bar2 = kBar1Position + 4 * kQ;
    // Group and item numbers in the part box: a key signature first, then the cut-time signature
    // that the insert tool's test uses too.
    const struct { int group, index; } cases[] = {{9, 6}, {10, 4}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "group " << k.group);
        // The round before left an insert and an undo behind, and both change the layout. The
        // staff is fetched after this paint for the same reason.
        Repaint();
        const ScoreViewStaff& staff = ScoreViewOf(c)->staves[0];
        const int32_t seq = staff.input.sequence;
        SignatureInfo before;
        ComputeBarPositionAt(bar2 + kQ, seq, &before);
        view::UndoTrimForMemory();
        // The current step is compared here and not the number of stored steps, so the check also
        // holds when closing an operation drops old steps.
        const int step = view::UndoCurrentStep();
        ASSERT_EQ(PaletteInsertItem(c, k.group, k.index, ScoreViewPositionX(c, bar2 + staff.input.offset),
                                    ScoreStaffPlacement(c, staff).top),
                  1);
        view::UndoTrimForMemory(); // as the event loop ends the operation
        SignatureInfo made;
        ComputeBarPositionAt(bar2 + kQ, seq, &made);
        // One of the two has to change, depending on the case: the key from the first group, the
        // numerator from the second. Asking for both would fail in each round.
        EXPECT_TRUE(made.key_value != before.key_value || made.numerator != before.numerator);
        EXPECT_EQ(view::UndoCurrentStep(), step + 1);
        EXPECT_EQ(view::Undo().pending_text, std::string("Insert"));
        ASSERT_TRUE(view::UndoLastStep());
        SignatureInfo after;
        ComputeBarPositionAt(bar2 + kQ, seq, &after);
        EXPECT_EQ(after.key_value, before.key_value);
        EXPECT_EQ(after.numerator, before.numerator);
        EXPECT_EQ(after.denominator_code, before.denominator_code);
    }
}

// Walks through the left column with the pointer: the tool buttons, then a note dragged from the
// part box onto a staff, its undo, and at last a drag that ends over the column.
TEST_F(ScoreXDragTest, AQuarterNoteDraggedFromThePartBoxColumnOntoAStaffIsInsertedThere) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open(true);
    ASSERT_NE(c, nullptr);
    InitScorePalettes();
    Repaint();
    // The column stands left of the staves with the tools above the part box.
    const ScorePanelLayout panel = LayoutScorePanel(c);
    ASSERT_FALSE(panel.column.empty());
    // The staves have to begin exactly where the column ends. A gap or an overlap here would shift
    // each pointer target computed below.
    EXPECT_EQ(ScoreBodyRect(c).x, panel.column.x + panel.column.w);
    ASSERT_EQ(panel.tool_buttons.size(), ScorePanelTools().size());
    EXPECT_GT(ScoreViewOf(c)->part_box.redraws, 0);
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "score-partbox-column.png"));
    // A click on the eraser's button makes it the window's tool, the arrow's brings that back.
    Xdotool({"mousemove", std::to_string(Screen(panel.tool_buttons[2].x + 10, 0).x),
             std::to_string(Screen(0, panel.tool_buttons[2].y + 10).y), "sleep", "0.3", "click", "1", "sleep",
             "0.3"});
    EXPECT_EQ(c[view::kContentTool], scoretool::kEraser);
    Xdotool({"mousemove", std::to_string(Screen(panel.tool_buttons[0].x + 10, 0).x),
             std::to_string(Screen(0, panel.tool_buttons[0].y + 10).y), "sleep", "0.3", "click", "1", "sleep",
             "0.3"});
    EXPECT_EQ(c[view::kContentTool], scoretool::kPointer);
    // The quarter note's cell of the part box.
    PartBoxState& box = ScoreViewFor(c).part_box;
    // The cells are measured at the palette's font scale, as the box draws them. Scale 1 and the
    // view's zoom have to come back afterwards, or the staff positions computed next would be in
    // the palette's measure.
    PaletteFontScale(0);
    const std::vector<PartBoxCell> cells =
        LayoutPartBox(box, panel.part_box.x, panel.part_box.y, panel.part_box.w, panel.part_box.h);
    PaletteFontScale(1);
    ApplyScoreViewZoom(*ScoreViewOf(c)); // the staves' metrics again
    const auto quarter = std::find_if(cells.begin(), cells.end(),
                                      [](const PartBoxCell& k) { return k.group == 0 && k.index == 2; });
    ASSERT_NE(quarter, cells.end());
    const ScoreViewStaff& staff = ScoreViewOf(c)->staves[0];
    const int32_t seq = staff.input.sequence;
    const StaffPlacement at = ScoreStaffPlacement(c, staff);
    constexpr int32_t kQ = 960 * 256;
    const int32_t position = kBar1Position + 3 * kQ; // on screen right of the column
    const int32_t x = ScoreViewPositionX(c, position + staff.input.offset),
                  y = at.top + ScoreMetrics().staff_space;
    const std::vector<uint8_t> before = SequenceBytes(seq);
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    const gui::Point from = Screen(quarter->x + quarter->w / 2, quarter->y + quarter->h / 2),
                     to = Screen(x, y);
    // Half way first and then to the target, so that the drag sees the pointer leave the column
    // before it arrives at the staff.
    Xdotool(Drag(from, {{(to.x - from.x) / 2, (to.y - from.y) / 2}, {to.x - from.x, to.y - from.y}}));
    EXPECT_EQ(box.current, 0);
    EXPECT_EQ(PaletteSelection(0), 2) << "the pressed item is the group's selected one";
    const PaletteDragResult& drag = LastPaletteDrag();
    EXPECT_TRUE(drag.dragged);
    ASSERT_TRUE(drag.inserted) << "let go at " << drag.x << "," << drag.y << " for " << x << "," << y;
    // The tag has the operation on its first line and the place on its second: three quarters
    // after the start of bar 1 is bar 1, beat 4, at the beat's very start.
    EXPECT_EQ(drag.tag, "Insert\n1  4  1   1") << "the help tag followed the drag";
    EXPECT_FALSE(editors::HelpTag().shown);
    song::Addr made = 0;
    for (song::Addr n = song::FirstEventOfSequence(seq); n && !song::EventListEndsAt(n);
         n = song::NextEvent(n))
        if ((song::UnitStatus(n) & 0xF0) == 0x90 && song::UnitData1(n) == 74 &&
            song::WordPosition(song::UnitWord(n)) == position)
            made = n;
    // Lists the selected events as pitch@place for the failure text. The place is divided by 240
    // while positions have 256 parts to the tick, so a quarter counts 1024 and beat 4 of bar 1
    // reads 3072.
    std::string seen;
    for (song::Addr n = song::FirstEventOfSequence(seq); n && !song::EventListEndsAt(n);
         n = song::NextEvent(n))
        if (song::UnitSelected(n))
            seen += std::to_string(song::UnitData1(n)) + "@" +
                    std::to_string((song::WordPosition(song::UnitWord(n)) - kBar1Position) / 240) + " ";
    ASSERT_NE(made, 0u) << "a quarter note D5 where it was let go; selected: " << seen << " want @"
                        << (position - kBar1Position) / 240;
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    Repaint();
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "score-partbox-dragged.png"));
    ASSERT_TRUE(view::UndoLastStep());
    std::vector<uint8_t> after = SequenceBytes(seq);
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < after.size(); k += 6)
        after[k + 5] = uint8_t((after[k + 5] & 0x7F) | (before[k + 5] & 0x80));
    EXPECT_EQ(after, before);
    // Moved at once (no pop-up) and let go over the column itself: nothing is inserted.
    const int later = view::UndoStepCount();
    const int popups = PartBoxPopup().opened;
    // Unlike Drag(), this list has no pause between the press and the first move. The pointer goes
    // 20 and then 40 pixels down and stays inside the column, where there is no staff to take the
    // note.
    Xdotool({"mousemove",
             std::to_string(from.x),
             std::to_string(from.y),
             "sleep",
             "0.3",
             "mousedown",
             "1",
             "mousemove",
             std::to_string(from.x),
             std::to_string(from.y + 20),
             "sleep",
             "0.3",
             "mousemove",
             std::to_string(from.x),
             std::to_string(from.y + 40),
             "sleep",
             "0.3",
             "mouseup",
             "1",
             "sleep",
             "0.3"});
    // The counter did not move, so the press was read as the start of a drag; `dragged` and not
    // `inserted` on the next lines tell how that drag ended.
    EXPECT_EQ(PartBoxPopup().opened, popups);
    EXPECT_TRUE(LastPaletteDrag().dragged);
    EXPECT_FALSE(LastPaletteDrag().inserted);
    EXPECT_EQ(view::UndoStepCount(), later);
}

// The item the picture waits for; -1 stands for none. A global, like the flag below it, because
// the pop-up's observer is a plain function.
int g_popup_target = -1;
bool g_popup_shot = false;
// Called while the pop-up is open. It takes one picture, when the pointer is over the wanted item,
// so that the highlighted cell is in it; the flag stays false if writing fails and then the next
// call tries again.
void popup_seen(const PartBoxPopupState& p) {
    if (g_popup_shot || p.hover != g_popup_target) return;
    Settle();
    g_popup_shot = gui::GrabScreenToPng(OutDir() + "score-partbox-popup.png");
}

// Holds the button on a cell until the group's pop-up opens, moves to another item and lets go
// there. Then a quick click on a cell shows the other way to choose, with no pop-up.
TEST_F(ScoreXDragTest, APressHeldOnAPartBoxGroupPopsUpItsItemsAndTheOneLetGoOverIsChosen) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open(true);
    ASSERT_NE(c, nullptr);
    InitScorePalettes();
    Repaint();
    const ScorePanelLayout panel = LayoutScorePanel(c);
    PartBoxState& box = ScoreViewFor(c).part_box;
    PaletteFontScale(0);
    const std::vector<PartBoxCell> cells =
        LayoutPartBox(box, panel.part_box.x, panel.part_box.y, panel.part_box.w, panel.part_box.h);
    PaletteFontScale(1);
    // The rests group's selected item, pressed and held.
    constexpr int kGroup = 0;
    // The selected item is set before the pop-up's rectangle is asked for, because the pop-up is
    // placed by the item that is selected at the time.
    PaletteSelection(kGroup) = 3;
    const auto cell = std::find_if(cells.begin(), cells.end(),
                                   [](const PartBoxCell& k) { return k.group == kGroup && k.index == 3; });
    ASSERT_NE(cell, cells.end());
    const gui::Point press = Screen(cell->x + cell->w / 2, cell->y + cell->h / 2);
    // Computed beforehand from the same press point, so that the pointer can be sent to an item of
    // a window that does not exist yet.
    const gui::Rect r = PartBoxPopupRect(kGroup, press);
    // The whole note's cell in the pop-up.
    gui::Point target{-1, -1};
    // Tries the pop-up's points row by row until one belongs to item 0. The first hit is the
    // cell's upper left corner; three pixels further in both directions is safely inside. If none
    // is found the target stays at -1 and the assertion below stops the test.
    for (int32_t y = 0; y < r.height() && target.x < 0; ++y)
        for (int32_t x = 0; x < r.width(); ++x)
            if (FloatingPaletteItemAt(kGroup, r.width(), x, y) == 0) {
                target = {r.left + x + 3, r.top + y + 3};
                break;
            }
    ASSERT_GE(target.x, 0);
    g_popup_target = 0;
    g_popup_shot = false;
    PartBoxPopup().observer = popup_seen;
    const int opened = PartBoxPopup().opened;
    // The button is held for 0.7 seconds, which opens the pop-up. The extra move by one pixel
    // gives the open pop-up one more motion event over the item before the release.
    Xdotool({"mousemove",
             std::to_string(press.x),
             std::to_string(press.y),
             "sleep",
             "0.3",
             "mousedown",
             "1",
             "sleep",
             "0.7",
             "mousemove",
             std::to_string(target.x),
             std::to_string(target.y),
             "sleep",
             "0.3",
             "mousemove",
             std::to_string(target.x + 1),
             std::to_string(target.y),
             "sleep",
             "0.4",
             "mouseup",
             "1",
             "sleep",
             "0.3"});
    // Taken out before the checks, so that the function is not called by pop-ups of later tests.
    PartBoxPopup().observer = nullptr;
    EXPECT_EQ(PartBoxPopup().opened, opened + 1) << "the hold opened the pop-up";
    EXPECT_EQ(PartBoxPopup().window, nullptr) << "and the release closed it";
    EXPECT_TRUE(g_popup_shot);
    EXPECT_EQ(PaletteSelection(kGroup), 0) << "the whole note, let go over";
    EXPECT_EQ(box.current, kGroup);
    // A quick click chooses the item under it and opens nothing.
    const auto half = std::find_if(cells.begin(), cells.end(),
                                   [](const PartBoxCell& k) { return k.group == kGroup && k.index == 1; });
    ASSERT_NE(half, cells.end());
    const gui::Point at = Screen(half->x + half->w / 2, half->y + half->h / 2);
    Xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y), "sleep", "0.3", "click", "1", "sleep",
             "0.4"});
    EXPECT_EQ(PartBoxPopup().opened, opened + 1);
    EXPECT_EQ(PaletteSelection(kGroup), 1);
}

// With the preference on, an item chosen in the pop-up hangs on the pointer after the button is
// up, and the next press places it. The test tries the placing press, two ways to give it up, and
// the same choice with the preference off.
TEST_F(ScoreXDragTest, WithInsertAtOnceTheItemChosenFromThePopUpFollowsThePointerToItsPlace) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open(true);
    ASSERT_NE(c, nullptr);
    InitScorePalettes();
    Repaint();
    // A reference into the preferences, so the writes below take effect at once. The old byte is
    // kept and put back at the end, because preferences belong to the program and not to the song.
    uint8_t& prefs = app::Preferences().bytes[scorepref::kFlags];
    const uint8_t kept = prefs;
    prefs = uint8_t(kept | scorepref::kInsertAtOnce);
    const ScorePanelLayout panel = LayoutScorePanel(c);
    PartBoxState& box = ScoreViewFor(c).part_box;
    PaletteFontScale(0);
    const std::vector<PartBoxCell> cells =
        LayoutPartBox(box, panel.part_box.x, panel.part_box.y, panel.part_box.w, panel.part_box.h);
    PaletteFontScale(1);
    ApplyScoreViewZoom(*ScoreViewOf(c));
    PaletteSelection(0) = 3;
    const auto cell = std::find_if(cells.begin(), cells.end(),
                                   [](const PartBoxCell& k) { return k.group == 0 && k.index == 3; });
    ASSERT_NE(cell, cells.end());
    const gui::Point press = Screen(cell->x + cell->w / 2, cell->y + cell->h / 2);
    const gui::Rect r = PartBoxPopupRect(0, press);
    gui::Point quarter{-1, -1}; // the quarter note in the pop-up
    for (int32_t y = 0; y < r.height() && quarter.x < 0; ++y)
        for (int32_t x = 0; x < r.width(); ++x)
            if (FloatingPaletteItemAt(0, r.width(), x, y) == 2) {
                quarter = {r.left + x + 3, r.top + y + 3};
                break;
            }
    ASSERT_GE(quarter.x, 0);
    ApplyScoreViewZoom(*ScoreViewOf(c)); // the pop-up's look-ups measured at the palette's scale
    const ScoreViewStaff& staff = ScoreViewOf(c)->staves[0];
    const int32_t seq = staff.input.sequence;
    const StaffPlacement at = ScoreStaffPlacement(c, staff);
    constexpr int32_t kQ = 960 * 256;
    const int32_t position = kBar1Position + 3 * kQ;
    const gui::Point to =
        Screen(ScoreViewPositionX(c, position + staff.input.offset), at.top + ScoreMetrics().staff_space);
    const int steps = view::UndoStepCount();
    // Held: the pop-up; let go over the quarter note; then the pointer goes on, button up, to the
    // staff, and a click there places the note.
    auto choose_then = [&](std::vector<std::string> after) {
        PaletteSelection(0) = 3; // the pop-up stands where it stood for `quarter`
        std::vector<std::string> a = {"mousemove",
                                      std::to_string(press.x),
                                      std::to_string(press.y),
                                      "sleep",
                                      "0.3",
                                      "mousedown",
                                      "1",
                                      "sleep",
                                      "0.7",
                                      "mousemove",
                                      std::to_string(quarter.x),
                                      std::to_string(quarter.y),
                                      "sleep",
                                      "0.3",
                                      "mousemove",
                                      std::to_string(quarter.x + 1),
                                      std::to_string(quarter.y),
                                      "sleep",
                                      "0.3",
                                      "mouseup",
                                      "1",
                                      "sleep",
                                      "0.4"};
        a.insert(a.end(), after.begin(), after.end());
        Xdotool(a);
    };
    choose_then({"mousemove", std::to_string((press.x + to.x) / 2), std::to_string((press.y + to.y) / 2),
                 "sleep", "0.3", "mousemove", std::to_string(to.x), std::to_string(to.y), "sleep", "0.4",
                 "click", "1", "sleep", "0.4"});
    EXPECT_EQ(PaletteSelection(0), 2) << "the quarter note, chosen in the pop-up";
    const PaletteDragResult& placed = LastPaletteDrag();
    EXPECT_TRUE(placed.at_once);
    // More than one step means that moves were followed while no button was down, which is what
    // sets this apart from an ordinary drag.
    EXPECT_GT(placed.steps, 1) << "the image followed the pointer";
    EXPECT_EQ(placed.tag, "Insert\n1  4  1   1") << "the help tag named where it goes";
    EXPECT_FALSE(editors::HelpTag().shown) << "and went with the placing press";
    ASSERT_TRUE(placed.inserted) << "clicked at " << placed.x << "," << placed.y;
    song::Addr made = 0;
    for (song::Addr n = song::FirstEventOfSequence(seq); n && !song::EventListEndsAt(n);
         n = song::NextEvent(n))
        if ((song::UnitStatus(n) & 0xF0) == 0x90 && song::UnitData1(n) == 74 &&
            song::WordPosition(song::UnitWord(n)) == position && song::UnitSelected(n))
            made = n;
    std::string seen;
    for (song::Addr n = song::FirstEventOfSequence(seq); n && !song::EventListEndsAt(n);
         n = song::NextEvent(n))
        if (song::UnitSelected(n))
            seen += std::to_string(song::UnitData1(n)) + "@" +
                    std::to_string((song::WordPosition(song::UnitWord(n)) - kBar1Position) / 240) + " ";
    EXPECT_NE(made, 0u) << "a quarter note D5 where the click was; selected: " << seen << "; clicked at "
                        << placed.x << "," << placed.y << " for " << Local(to).x << "," << Local(to).y;
    // The press that places the item is used up by it. If it also reached the window as a click,
    // the pointer tool would act on the new note and a second step could appear.
    EXPECT_EQ(view::UndoStepCount(), steps + 1) << "one step, and the placing press made no click of its own";
    // Escape gives it up, and so does a click outside the staves.
    for (const std::vector<std::string>& end :
         {std::vector<std::string>{"mousemove", std::to_string(to.x), std::to_string(to.y), "sleep", "0.3",
                                   "key", "Escape", "sleep", "0.4", "click", "1", "sleep", "0.3"},
          std::vector<std::string>{"mousemove", std::to_string(press.x), std::to_string(press.y + 30),
                                   "sleep", "0.3", "click", "1", "sleep", "0.4"}}) {
        const int before = view::UndoStepCount();
        choose_then(end);
        EXPECT_TRUE(LastPaletteDrag().at_once);
        EXPECT_FALSE(LastPaletteDrag().inserted);
        EXPECT_EQ(view::UndoStepCount(), before);
    }
    // Without the preference the choice only selects.
    prefs = uint8_t(kept & ~scorepref::kInsertAtOnce);
    const int before = view::UndoStepCount();
    choose_then({"mousemove", std::to_string(to.x), std::to_string(to.y), "sleep", "0.3"});
    EXPECT_EQ(PaletteSelection(0), 2);
    EXPECT_EQ(view::UndoStepCount(), before);
    prefs = kept;
}

// Moves over the column's right edge, drags it wider, drags it as far left as it goes, and sets it
// back by a double click. The left margin in the window's content is the width that is checked.
TEST_F(ScoreXDragTest, TheColumnsDividerFollowsThePointerAndADoubleClickSetsItsWidth) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open(true);
    ASSERT_NE(c, nullptr);
    const ScorePanelLayout panel = LayoutScorePanel(c);
    // The last pixel column that belongs to the left column, 200 pixels down so that the press is
    // on the plain edge.
    const gui::Point at = Screen(panel.column.x + panel.column.w - 1, panel.column.y + 200);
    // The pointer over the divider (two pixels off it too) takes the west-east shape while the
    // window idles, and the arrow again once it has gone on to the staves.
    const struct {
        int32_t dx;
        uintptr_t shape;
    } cursors[] = {{2, uintptr_t(kColumnDividerCursor)},
                   {-2, uintptr_t(kColumnDividerCursor)},
                   {12, uintptr_t(gui::IDC_ARROW)},
                   {0, 21}};
    for (const auto& k : cursors) {
        SCOPED_TRACE(k.dx);
        Xdotool({"mousemove", std::to_string(at.x + k.dx), std::to_string(at.y), "sleep", "0.2"});
        // The shape is chosen in the window's idle work. The test pumps messages itself and has no
        // idle phase, so it calls the handler here.
        app::CallWindowHandler(record, app::kIdle);
        EXPECT_EQ(app::CurrentCursorShape(), k.shape);
    }
    Xdotool(Drag(at, {{20, 0}, {40, 0}}));
    EXPECT_EQ(view::ContentI16(c, view::content::kLeftMargin), kScoreLeftMargin + 40);
    Repaint();
    EXPECT_EQ(ScoreBodyRect(c).x, LayoutScorePanel(c).column.x + kScoreLeftMargin + 40);
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "score-column-wider.png"));
    // Dragged far left it keeps 30 pixels; a double click gives it 136.
    const gui::Point now =
        Screen(LayoutScorePanel(c).column.x + LayoutScorePanel(c).column.w - 1, panel.column.y + 200);
    // The second offset is counted from the press, so 2 - now.x takes the pointer to column 2 of
    // the screen, far beyond the narrowest width. The column has to stop at kMinPanelColumn on the
    // way.
    Xdotool(Drag(now, {{-60, 0}, {2 - now.x, 0}}));
    EXPECT_EQ(view::ContentI16(c, view::content::kLeftMargin), kMinPanelColumn);
    Repaint();
    // The edge has moved with the last drag, so its place is computed again; the press point used
    // before is now inside the staves.
    const gui::Point narrow =
        Screen(LayoutScorePanel(c).column.x + LayoutScorePanel(c).column.w - 1, panel.column.y + 200);
    Xdotool({"mousemove", std::to_string(narrow.x), std::to_string(narrow.y), "sleep", "0.3", "click",
             "--repeat", "2", "--delay", "80", "1", "sleep", "0.3"});
    EXPECT_EQ(view::ContentI16(c, view::content::kLeftMargin), kToolColumnDefault);
}

// Draws a line across the treble staff with the voice separation tool. Notes under the line change
// to the channel of the lower staff, others keep theirs, and undo restores all of them.
TEST_F(ScoreXDragTest, AVoiceSeparationLineMovesTheNotesBelowItToTheLowerStaff) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    const ScoreView* v = ScoreViewOf(c);
    ASSERT_GE(v->staves.size(), 2u);
    const int32_t seq = v->staves[0].input.sequence;
    // Both staves have to show the same sequence, because the tool moves notes between the voices
    // of one sequence by changing their channel.
    ASSERT_EQ(v->staves[1].input.sequence, seq);
    // The channel of each note in list order, from the low four bits of the status. The tool
    // changes channels and not the order, so the lists before and after can be compared entry by
    // entry.
    auto channels = [&] {
        std::vector<int> out;
        for (song::Addr n = song::FirstEventOfSequence(seq); n && !song::EventListEndsAt(n);
             n = song::NextEvent(n))
            if ((song::UnitStatus(n) & 0xF0) == 0x90) out.push_back(song::UnitStatus(n) & 0x0F);
        return out;
    };
    // The piano's two staves as a polyphonic style has them: voice channels 1 and 2.
    ScoreViewOf(c)->staves[0].input.stave[stv::kChannel] = 1;
    ScoreViewOf(c)->staves[1].input.stave[stv::kChannel] = 2;
    const std::vector<int> before = channels();
    const StaffPlacement treble = ScoreStaffPlacement(c, v->staves[0]);
    // A line through the treble staff's top line, from left to right across the first bar.
    const int32_t y = treble.top + ScoreMetrics().staff_space / 2;
    c[view::kContentTool] = scoretool::kVoiceSeparation;
    const gui::Point from = Screen(150, y);
    Xdotool(Drag(from, {{60, 0}, {120, 2}, {200, 0}, {280, 0}}));
    c[view::kContentTool] = scoretool::kPointer;
    EXPECT_GE(LastVoiceLine().size(), 3u);
    const std::vector<int> after = channels();
    ASSERT_EQ(after.size(), before.size());
    int moved = 0;
    for (size_t k = 0; k < after.size(); ++k)
        moved += after[k] != before[k];
    EXPECT_GT(moved, 0);
    for (size_t k = 0; k < after.size(); ++k) {
        if (after[k] != before[k]) {
            // The staff's channel 2 is 1 here, as the status counts channels from 0.
            EXPECT_EQ(after[k], 1) << "the lower staff's channel";
        }
    }
    EXPECT_EQ(view::Undo().pending_text, std::string("Voice Separation"));
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(channels(), before);
}

// Inserts a crescendo and pulls its right end by its handle. The drag has two effects at once: to
// the right lengthens the line, upwards raises that end alone.
TEST_F(ScoreXDragTest, DraggingAHairpinsEndStretchesItAndRaisesThatEnd) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    constexpr int32_t kQ = 960 * 256;
    // Four units by hand: the position and status, the kind 'A' in byte 5, the negated length of
    // two quarters in the second unit. Bytes 15 and 21 are byte 3 of the third and fourth unit,
    // whose top bit marks them as part of the same event.
    std::vector<uint8_t> u(4 * 6, 0);
    platform::put_le32(u.data(), uint32_t(kBar1Position + 4 * kQ) | 0x70);
    u[5] = 'A';
    platform::put_le32(u.data() + 6, uint32_t(-2 * kQ) | 0x80);
    u[15] = u[21] = 0x80;
    const song::Addr made =
        song::InsertEventSorted(song::kTableSequences, seq, kBar1Position + 4 * kQ, u.data(), 4, 2);
    ASSERT_NE(made, 0u);
    // Both ends start at the same height, so a change of one can be told from a move of the whole
    // line.
    SetMetaField(made, linefield::kStartY, -120);
    SetMetaField(made, linefield::kEndY, -120);
    if (song::UnitSelected(made)) song::ToggleEventSelection(made);
    InvalidateScoreCaches(seq, INT32_MIN);
    Repaint();
    const ScoreHit* end = nullptr;
    // A line's click boxes differ in their handle: this one is the box at its end. Just one line
    // with an end was put in, so keeping the last match is enough.
    for (const ScoreHit& h : ScoreViewOf(c)->hits)
        if (h.handle == handlemask::kLineEnd) end = &h;
    ASSERT_NE(end, nullptr);
    const ScoreHit held = *end;
    const gui::Point at = Screen((held.left + held.right) / 2, (held.top + held.bottom) / 2);
    ASSERT_NE(ScoreHitAt(c, (held.left + held.right) / 2, (held.top + held.bottom) / 2), nullptr);
    // Makes sure that this point really reaches the end handle. If another box lay over it, the
    // drag would move something else and the later checks would mislead.
    EXPECT_EQ(ScoreHitAt(c, (held.left + held.right) / 2, (held.top + held.bottom) / 2)->handle,
              handlemask::kLineEnd);
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    Xdotool(Drag(at, {{20, -4}, {60, -12}}));
    song::Addr e = 0;
    for (song::Addr n = song::FirstEventOfSequence(seq); n && !song::EventListEndsAt(n);
         n = song::NextEvent(n))
        if ((song::UnitStatus(n) & 0xF0) == 0x70 && (song::UnitData1(n) & 0x7F) == 'A') e = n;
    ASSERT_NE(e, 0u);
    EXPECT_GT(song::EventLengthIfAny(e), 2 * kQ) << "the end went later";
    EXPECT_EQ(song::WordPosition(song::UnitWord(e)), kBar1Position + 4 * kQ) << "the start stays";
    // Heights grow upwards in this field while they grow downwards on the screen, so a drag by 12
    // pixels up has to give more than -120.
    EXPECT_GT(MetaField(e, linefield::kEndY), -120) << "the end went up";
    EXPECT_EQ(MetaField(e, linefield::kStartY), -120);
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    // The handle is let go with the button: a handle left selected would make the next drag pull
    // at it again.
    EXPECT_EQ(ScoreParameters().handle_selection, 0u);
}

// The staff drags' arithmetic on the styles of the imported song's window.
class StaffDragTest : public ScoreXDragTest {
protected:
    // A copy of the style's whole record, header and all its staves, for comparison before and
    // after an undo. A style that does not exist gives an empty vector.
    std::vector<uint8_t> StyleBytes(int32_t style) {
        const uint8_t* p = ScoreStylePtr(style);
        return p ? std::vector<uint8_t>(p, p + sty::kHeader + size_t(StaveRecordsOf(p)) * stv::kSize)
                 : std::vector<uint8_t>{};
    }
};

TEST_F(StaffDragTest, SpacesStayWithinTheirFieldAndAreSharedWithTheStaffAbove) {
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    const ScoreView* v = ScoreViewOf(c);
    ASSERT_GE(v->staves.size(), 2u);
    // The two staves as places in their styles. They stay usable across edits, since each read or
    // write looks the style up by number, and each must be valid before any space is read through
    // it.
    const StyleStave first = StyleStaveOf(v->staves[0]), second = StyleStaveOf(v->staves[1]);
    ASSERT_TRUE(first.valid());
    ASSERT_TRUE(second.valid());
    const std::vector<uint8_t> before = StyleBytes(second.style);
    const int32_t above = StaveSpaceAbove(second), below = StaveSpaceBelow(first);
    // The second staff down by 32 sixteenths: half for its room above, half below the first.
    view::UndoTrimForMemory();
    // The amount is split evenly: 32 gives 16 to the space above the second staff and 16 to the
    // space below the first, so the staves move apart by the full 32.
    ASSERT_EQ(ApplyStaffSpaceDrag(staffdrag::kMoveStave, second, first, 32), 1);
    EXPECT_EQ(StaveSpaceAbove(second), above + 16);
    EXPECT_EQ(StaveSpaceBelow(first), below + 16);
    EXPECT_EQ(view::Undo().pending_text, std::string(kUndoMoveStave));
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(StyleBytes(second.style), before) << "undo gives the style its bytes back";
    EXPECT_EQ(StaveSpaceAbove(second), above);
    // Up by more than it has: its own room stops at 0, the rest comes off the staff above.
    ASSERT_EQ(ApplyStaffSpaceDrag(staffdrag::kMoveStave, second, first, -2 * above - 40), 1);
    EXPECT_EQ(StaveSpaceAbove(second), 0);
    EXPECT_EQ(StaveSpaceBelow(first), std::max(0, below - above - 40));
    view::UndoTrimForMemory();
    // A bottom line dragged up beyond its space stops at 0; down beyond 16 bits stops at 32767.
    ASSERT_EQ(ApplyStaffSpaceDrag(staffdrag::kBottomLine, first, {}, -5000), 1);
    EXPECT_EQ(StaveSpaceBelow(first), 0);
    ASSERT_EQ(ApplyStaffSpaceDrag(staffdrag::kBottomLine, first, {}, 40000), 1);
    EXPECT_EQ(StaveSpaceBelow(first), 32767) << "never wraps to a negative space";
    ASSERT_EQ(ApplyStaffSpaceDrag(staffdrag::kMoveStave, first, {}, 40000), 1);
    EXPECT_EQ(StaveSpaceAbove(first), 32767);
    view::UndoTrimForMemory();
    EXPECT_EQ(ApplyStaffSpaceDrag(staffdrag::kMoveStave, first, {}, 0), 0) << "no move, no step";
    EXPECT_EQ(StaffDragHelpText(staffdrag::kBottomLine, -3), " Move Bottom Line: -3");
    EXPECT_EQ(StaffDragHelpText(staffdrag::kMoveStave, 32), " Move Stave: 32");
    // A margin drag of no pixels writes no layout event; one of 20 writes the line's event.
    const int32_t seq = v->staves[0].input.sequence;
    // A result of 0 and no layout event afterwards: a click on the margin without a movement must
    // not leave an event in the song that says nothing.
    EXPECT_EQ(ApplyStaffMarginDrag(staffdrag::kLeftMargin, seq, 0, kBar1Position, 0, 150), 0);
    EXPECT_EQ(FindScoreLayoutEvent(seq, 0, kBar1Position), 0u);
    EXPECT_EQ(ApplyStaffMarginDrag(staffdrag::kLeftMargin, seq, 0, kBar1Position, 20, 1024), 1);
    ScoreLayoutEvent e;
    // Found again by sequence, staff and position, and read through the program's own reader, so
    // the check covers the way the value is written as well as the value.
    ASSERT_TRUE(ReadScoreLayoutEvent(FindScoreLayoutEvent(seq, 0, kBar1Position), &e));
    EXPECT_EQ(e.left_shift, 20);
    view::UndoTrimForMemory();
}

// The same movement as in the arithmetic test above, now by the pointer: it shows that pixels on
// the screen become the right number of sixteenths.
TEST_F(ScoreXDragTest, TheSecondStaffDraggedDownAtItsLeftEndMovesApartFromTheFirst) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open(true);
    ASSERT_NE(c, nullptr);
    const ScoreView* v = ScoreViewOf(c);
    ASSERT_GE(v->staves.size(), 2u);
    const StyleStave first = StyleStaveOf(v->staves[0]), second = StyleStaveOf(v->staves[1]);
    const int32_t above = StaveSpaceAbove(second), below = StaveSpaceBelow(first);
    const uint8_t* style = ScoreStylePtr(second.style);
    const std::vector<uint8_t> bytes(style,
                                     style + sty::kHeader + size_t(StaveRecordsOf(style)) * stv::kSize);
    const int32_t space = ScoreMetrics().staff_space;
    const StaffPlacement at = ScoreStaffPlacement(c, v->staves[1]);
    const int32_t top_before = at.top;
    // Twelve pixels inside the area of the staves and one space under the staff's top line, at the
    // left end where the staff itself can be taken hold of.
    const gui::Point from = Screen(ScoreBodyRect(c).x + 12, at.top + space);
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    // Two staff spaces down. A space has 16 sixteenths, so the drag has to report 32 at whatever
    // zoom the window has.
    Xdotool(Drag(from, {{0, space}, {0, 2 * space}}));
    EXPECT_EQ(LastStaffDrag().sixteenths, 32);
    EXPECT_EQ(LastStaffDrag().help, " Move Stave: 32");
    EXPECT_EQ(StaveSpaceAbove(second), above + 16);
    EXPECT_EQ(StaveSpaceBelow(first), below + 16);
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    Repaint();
    EXPECT_GT(ScoreStaffPlacement(c, ScoreViewOf(c)->staves[1]).top, top_before)
        << "the window lays it out again";
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "score-staff-moved.png"));
    ASSERT_TRUE(view::UndoLastStep());
    // Looked up again because storing and undoing a step can move the style's data; the old
    // pointer might no longer point at it.
    style = ScoreStylePtr(second.style);
    EXPECT_EQ(std::vector<uint8_t>(style, style + bytes.size()), bytes);
    Repaint();
    EXPECT_EQ(ScoreStaffPlacement(c, ScoreViewOf(c)->staves[1]).top, top_before);
}

// The note attributes of a note of the imported song.
class NoteAttributesTest : public ScoreXDragTest {
protected:
    void TearDown() override {
        // The hook is taken out before the fixture closes its windows. Hooks here are set to
        // functions that write into a test's static variables, and a dialog opened later must not
        // call them.
        gui::SetDialogOpenHookForTest(nullptr, nullptr);
        ScoreXDragTest::TearDown();
    }
    // A lone note of the first staff and its sequence.
    song::Addr Note(uint8_t* c, int32_t* seq) {
        ScoreHit h;
        // Address 0 stands for no note. `seq` is written when a note was found, so a caller has to
        // check the result before it uses the number.
        if (!FindNote(c, &h)) return 0;
        *seq = h.sequence;
        return ScoreHitEvent(h);
    }
    // Storing an undo step makes room in the song before the sequence: the note is kept by its
    // place in the sequence's list.
    static song::Addr Again(int32_t seq, song::Addr offset) {
        // A distance from the list's start, taken before the edit, stays right after it as long as
        // nothing in front of the note in the same sequence has grown.
        return song::FirstEventOfSequence(seq) + offset;
    }
    static std::vector<uint8_t> Kinds(song::Addr note) {
        // Starts 12 bytes behind the note, past its own unit and its length unit, and goes on
        // while the words are continuations of the same event. The kind is in byte 3, and the mask
        // leaves out the bit 0x40, which is not part of it.
        std::vector<uint8_t> k;
        for (song::Addr u = note + 12; song::IsContinuationWord(platform::le32(song::CurrentSong()->ptr(u)));
             u += 6)
            k.push_back(uint8_t(song::CurrentSong()->ptr(u)[3] & 0xBF));
        return k;
    }
    static std::function<void(gui::HWND)>& action() {
        static std::function<void(gui::HWND)> a;
        return a;
    }
};

// Writes attributes to a note, checks the stored units byte by byte, reads them back, and removes
// them again by a reset. The last part calls the function that creates and removes units directly.
TEST_F(NoteAttributesTest, ValuesGoIntoTheirUnitsAndAResetRemovesThem) {
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    int32_t seq = 0;
    song::Addr note = Note(c, &seq);
    ASSERT_NE(note, 0u);
    const std::vector<uint8_t> before = SequenceBytes(seq);
    // Without attribute units the reader gives the values that mean nothing special, and these are
    // not 0: the normal head has a number of its own and so has the accidental without a shift.
    // That is why writing has to translate them.
    NoteAttributes a = ReadNoteAttributes(note);
    EXPECT_EQ(a.head, noteattr::kNormalHead) << "no unit: the normal head";
    EXPECT_EQ(a.accidental & noteattr::kShiftMask, noteattr::kNoShift);
    // Head 2 with the tie up: the head is stored as 0 beside the tie's bits.
    a.head = uint8_t(noteattr::kNormalHead | (1 << noteattr::kTieShift));
    a.stem = 2;              // down
    a.interpretation = 0x10; // interpretation forced
    a.accidental_type = 2;   // hide
    a.accidental_position = -7;
    a.horizontal = 800;
    a.size = -16;
    view::UndoTrimForMemory();
    const song::Addr offset = note - song::FirstEventOfSequence(seq);
    ASSERT_EQ(ApplyNoteAttributes(seq, note, a), 1);
    EXPECT_EQ(view::Undo().pending_text, std::string(kUndoNoteAttributes));
    view::UndoTrimForMemory();
    note = Again(seq, offset);
    const song::Addr i = FindAttributeUnit(note, attr::kInterpretation),
                     x = FindAttributeUnit(note, attr::kAccidental),
                     s = FindAttributeUnit(note, attr::kShift);
    ASSERT_NE(i, 0u);
    ASSERT_NE(x, 0u);
    ASSERT_NE(s, 0u);
    const uint8_t* p = song::CurrentSong()->ptr(x);
    // The tie's setting 1 sits above the five bits of the head and gives 0x20. Had the head been
    // stored as it is, its own number would stand in the low bits beside it.
    EXPECT_EQ(p[2], 0x20) << "head 2 stored as 0, the tie's bits kept";
    // The type is in the upper four bits: hide is 2, which gives 0x20. The shift has the low bits,
    // and the value for no shift is stored there as 0.
    EXPECT_EQ(p[0], 0x20) << "no shift stored as 0, hide as 0x20";
    EXPECT_EQ(int8_t(p[1]), -7);
    EXPECT_EQ(song::CurrentSong()->ptr(i)[2], 2);
    EXPECT_EQ(song::CurrentSong()->ptr(i)[4], 0x10);
    // The horizontal offset takes two bytes, low byte first, with a sign; 800 would not fit into
    // one. The size behind it is one signed byte.
    EXPECT_EQ(int16_t(platform::le16(song::CurrentSong()->ptr(s))), 800);
    EXPECT_EQ(int8_t(song::CurrentSong()->ptr(s)[2]), -16);
    // Read back as the window shows it.
    const NoteAttributes r = ReadNoteAttributes(note);
    EXPECT_EQ(r.head & noteattr::kHeadMask, noteattr::kNormalHead);
    EXPECT_EQ(r.accidental_type, 2);
    EXPECT_EQ(r.horizontal, 800);
    EXPECT_EQ(HeadChoiceText(2), "");
    EXPECT_EQ(HeadChoiceText(3), "Hide");
    // Reset all and OK: the three units go, the note is as it was.
    ResetNoteAttributes(a);
    // A reset note has nothing left to store, and an empty unit is removed instead of being kept
    // with zeros. Otherwise the comparison with the old bytes below would fail on the extra units.
    ASSERT_EQ(ApplyNoteAttributes(seq, note, a), 1);
    view::UndoTrimForMemory();
    note = Again(seq, offset);
    EXPECT_EQ(FindAttributeUnit(note, attr::kInterpretation), 0u);
    EXPECT_EQ(FindAttributeUnit(note, attr::kAccidental), 0u);
    EXPECT_EQ(FindAttributeUnit(note, attr::kShift), 0u);
    EXPECT_EQ(SequenceBytes(seq), before);
    // A new unit goes behind the length unit, or behind a placement unit there.
    song::Addr n = note;
    // The last argument chooses what happens, as the calls here show: 2 creates a unit that is not
    // there, 1 removes one without content and keeps one with content, 0 removes it in either
    // case. The result is the unit's address, or 0 when it is gone.
    const song::Addr made = FindOrCreateAttributeUnit(n, 0, attr::kShift, 2);
    EXPECT_EQ(made, n + 12);
    // The new unit is turned into a placement unit by hand and given a content of 1, so that the
    // next one has something to be placed behind: 12 + 6 = 18 bytes after the note.
    song::CurrentSong()->ptr(made)[3] = attr::kPlacement;
    song::CurrentSong()->ptr(made)[0] = 1;
    const song::Addr second = FindOrCreateAttributeUnit(n, 0, attr::kAccidental, 2);
    EXPECT_EQ(second, n + 18);
    EXPECT_EQ(Kinds(n), (std::vector<uint8_t>{attr::kPlacement, attr::kAccidental}));
    EXPECT_EQ(FindOrCreateAttributeUnit(n, second, attr::kAccidental, 1), 0u) << "empty: removed";
    EXPECT_EQ(FindOrCreateAttributeUnit(n, made, attr::kPlacement, 1), made) << "with payload: kept";
    EXPECT_EQ(FindOrCreateAttributeUnit(n, made, attr::kPlacement, 0), 0u);
    EXPECT_EQ(SequenceBytes(seq), before);
}

TEST_F(NoteAttributesTest, TheWindowShowsTheNotesValuesAndWritesThemOnOk) {
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    int32_t seq = 0;
    song::Addr note = Note(c, &seq);
    ASSERT_NE(note, 0u);
    NoteAttributes a = ReadNoteAttributes(note);
    // Two values that differ from the defaults, so that the window can show that it read the note
    // and not simply its own initial state.
    a.stem = 1;
    a.horizontal = 12;
    const song::Addr offset = note - song::FirstEventOfSequence(seq);
    ASSERT_EQ(ApplyNoteAttributes(seq, note, a), 1);
    view::UndoTrimForMemory();
    note = Again(seq, offset);
    struct Seen {
        uint32_t horizontal = 0;
        long stem = -1;
        bool shot = false;
    };
    // Static because the hook below is a plain function pointer and cannot capture anything. It is
    // cleared on the next line, since a static keeps its values when the test is repeated in one
    // process.
    static Seen seen;
    seen = Seen{};
    // Runs when the dialog has opened and before it waits for the user. It notes what the fields
    // show, changes the size and the stem, and presses OK, so the modal call further down returns
    // by itself.
    gui::SetDialogOpenHookForTest(
        [](gui::HWND d, void*) {
            seen.horizontal = gui::GetDlgItemInt(d, noteattr::kHorizontal, nullptr, true);
            seen.stem = long(gui::SendDlgItemMessage(d, noteattr::kStem, gui::CB_GETCURSEL, 0, 0));
            seen.shot = gui::GrabWindowToPng(d, OutDir() + "note-attributes.png");
            gui::SetDlgItemInt(d, noteattr::kSize, 5, true);
            gui::SendDlgItemMessage(d, noteattr::kStem, gui::CB_SETCURSEL, 2, 0);
            gui::SendMessage(gui::GetDlgItem(d, gui::IDOK), gui::BM_CLICK, 0, 0);
        },
        nullptr);
    EXPECT_EQ(OpenNoteAttributes(seq, note, 100, 100), 1);
    view::UndoTrimForMemory();
    note = Again(seq, offset);
    EXPECT_EQ(seen.horizontal, 12u);
    EXPECT_EQ(seen.stem, 1) << "up";
    EXPECT_TRUE(seen.shot);
    const NoteAttributes r = ReadNoteAttributes(note);
    EXPECT_EQ(r.size, 5);
    EXPECT_EQ(r.stem, 2);
    // A field that was not touched has to come back with its old value: OK writes all fields, not
    // just the changed ones.
    EXPECT_EQ(r.horizontal, 12);
    // Cancel writes nothing.
    gui::SetDialogOpenHookForTest(
        [](gui::HWND d, void*) {
            gui::SetDlgItemInt(d, noteattr::kSize, 9, true);
            gui::SendMessage(gui::GetDlgItem(d, gui::IDCANCEL), gui::BM_CLICK, 0, 0);
        },
        nullptr);
    // Returns 0 after Cancel. The 9 typed by the hook must not reach the note, which keeps the 5
    // of the first round.
    EXPECT_EQ(OpenNoteAttributes(seq, note, 100, 100), 0);
    EXPECT_EQ(ReadNoteAttributes(note).size, 5);
    view::UndoTrimForMemory();
}

TEST_F(NoteAttributesTest, ADoubleClickOnANoteOpensTheWindowWithItsValues) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ScoreHit h;
    ASSERT_TRUE(FindNote(c, &h));
    int32_t seq = h.sequence;
    song::Addr note = ScoreHitEvent(h);
    const song::Addr offset = note - song::FirstEventOfSequence(seq);
    NoteAttributes a = ReadNoteAttributes(note);
    // A size that is not the default makes the check on the dialog meaningful, and it also creates
    // the unit that Reset has to take away.
    a.size = 4;
    ASSERT_EQ(ApplyNoteAttributes(seq, note, a), 1);
    view::UndoTrimForMemory();
    Repaint();
    static int32_t shown_size = -99;
    static bool shot = false;
    // A value no note here has, so a dialog that never opened can be told from one that opened
    // with a wrong size.
    shown_size = -99;
    gui::SetDialogOpenHookForTest(
        [](gui::HWND d, void*) {
            shown_size = int32_t(gui::GetDlgItemInt(d, noteattr::kSize, nullptr, true));
            shot = gui::GrabWindowToPng(d, OutDir() + "note-attributes-opened.png");
            gui::SendMessage(gui::GetDlgItem(d, noteattr::kReset), gui::BM_CLICK, 0, 0);
            gui::SendMessage(gui::GetDlgItem(d, gui::IDOK), gui::BM_CLICK, 0, 0);
        },
        nullptr);
    // The attribute edit changed the layout, so the note's box is searched again after the
    // repaint; its old coordinates may be off.
    ASSERT_TRUE(FindNote(c, &h));
    const gui::Point at = Screen((h.left + h.right) / 2, (h.top + h.bottom) / 2);
    // Two clicks 80 milliseconds apart, short enough to count as a double click. The dialog opens
    // and closes within this call, while Xdotool() pumps messages.
    Xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y), "sleep", "0.3", "click", "--repeat",
             "2", "--delay", "80", "1", "sleep", "0.5"});
    EXPECT_EQ(shown_size, 4) << "the window shows the note's size";
    EXPECT_TRUE(shot);
    view::UndoTrimForMemory();
    note = song::FirstEventOfSequence(seq) + offset;
    EXPECT_EQ(FindAttributeUnit(note, attr::kShift), 0u) << "Reset and OK took the unit away";
}

// The parameter box over the window's selected sequences.
class ParameterBoxTest : public ScoreXDragTest {
protected:
    // Selects the launches of the sequences in the root folder (all others deselected).
    static void SelectLaunches(const std::vector<int32_t>& seqs) {
        song::SongArena* s = song::CurrentSong();
        const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
        // Sequences are launched by events in the root folder, and selecting a launch is what
        // selects its sequence for the box. The number of the launched sequence is a 16-bit value
        // 12 bytes into the event.
        for (song::Addr e = song::FirstEventOfSequence(root); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            if ((song::ReadU32(s, e) & 0xFF) != song::ev::kStatusLaunch) continue;
            const bool want =
                std::find(seqs.begin(), seqs.end(), int32_t(song::ReadI16(s, e + 12))) != seqs.end();
            // Toggled just when it differs from what is wanted, since the song offers a toggle
            // here and a second one would undo the first. This also deselects launches that are
            // not in the list.
            if (song::UnitSelected(e) != want) song::ToggleEventSelection(e);
        }
    }
    static int Posted(uint16_t code) {
        // Counts the messages of one code that wait in the queue's current write half. Tests empty
        // the queue before the action they look at, so older messages are not counted.
        const view::MessageQueueState& q = view::MessageQueue();
        int n = 0;
        for (int i = 0; i < q.write_count; ++i)
            n += (q.write->slots[i].code & 0x7F) == (code & 0x7F) && q.write->slots[i].code == code;
        return n;
    }
};

// Without a selection the box edits the defaults for new sequences and leaves the existing ones
// alone; with a selection one edit goes to all of them. Both are checked through the values and
// through the messages sent.
TEST_F(ParameterBoxTest, DefaultsWithoutASelectionAndOneEditForEverySelectedSequence) {
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open(true);
    ASSERT_NE(c, nullptr);
    std::vector<int32_t> seqs;
    // Staves can share a sequence, as the two of the piano do, so each number is taken once and in
    // the order of the staves.
    for (const ScoreViewStaff& st : ScoreViewOf(c)->staves)
        if (std::find(seqs.begin(), seqs.end(), st.input.sequence) == seqs.end())
            seqs.push_back(st.input.sequence);
    ASSERT_GE(seqs.size(), 2u);
    SelectLaunches({});
    ASSERT_TRUE(ScoreSelectedSequences(c).empty());
    UpdateParameterBox(c);
    ScoreParameterBoxState& box = ScoreViewFor(c).parameters;
    EXPECT_EQ(SequenceParameterHeader(box), "Default");
    const std::vector<uint8_t> before = SequenceBytes(seqs[0]);
    const uint16_t word_before =
        uint16_t(song::ReadI16(song::CurrentSong(), song::SequencePointerOrNull(seqs[0]) + 92));
    // The empty list means that no sequence is selected. The result is the number of sequences
    // changed, so 0 is right here even though the defaults took the value.
    EXPECT_EQ(SequenceParameterChanged(box, {}, seqparam::kInterpretation, 1), 0);
    EXPECT_TRUE(ScoreDefaultSequence().display & seqparam::kInterpretationBit) << "the defaults take it";
    EXPECT_TRUE(song::SequenceTemplateDisplayWord() & seqparam::kInterpretationBit)
        << "new sequences start with them";
    // Sets the default back to off, so the template for new sequences is as it was before the rest
    // of the test runs.
    EXPECT_EQ(SequenceParameterChanged(box, {}, seqparam::kInterpretation, 0), 0);
    EXPECT_EQ(uint16_t(song::ReadI16(song::CurrentSong(), song::SequencePointerOrNull(seqs[0]) + 92)),
              word_before)
        << "no sequence changes";
    EXPECT_EQ(SequenceBytes(seqs[0]), before);
    // The sequences with different styles: the style row differs; a chosen style goes to each.
    int32_t style = NextScoreStyleSorted(kFirstSortedStyle);
    std::vector<int32_t> styles;
    // Gives each sequence a style of its own. After the loop `style` is one that none of them has,
    // which the edit below then gives to all, so each one really has to change.
    for (size_t k = 0; k < seqs.size(); ++k) {
        styles.push_back(style);
        ApplySequenceParameter(seqs[k], seqparam::kStyle, style);
        style = NextScoreStyleSorted(style);
        ASSERT_TRUE(IsScoreStyleValid(style));
    }
    SelectLaunches(seqs);
    ASSERT_EQ(ScoreSelectedSequences(c).size(), seqs.size());
    UpdateParameterBox(c);
    EXPECT_EQ(box.count, seqs.size());
    // One bit for each row, set where the selected sequences do not agree. The quantise row was
    // not touched and its bit stays clear, so the flag does not simply follow the size of the
    // selection.
    EXPECT_TRUE(box.differs & (1u << seqparam::kStyle));
    EXPECT_FALSE(box.differs & (1u << seqparam::kQuantize));
    EXPECT_EQ(SequenceParameterHeader(box),
              std::string(" ") + std::to_string(seqs.size()) + "  Sequences sel.");
    view::ResetMessageQueue();
    EXPECT_EQ(SequenceParameterChanged(box, seqs, seqparam::kStyle, style), int(seqs.size()));
    for (int32_t n : seqs)
        EXPECT_EQ(SequenceParameterValue(n, seqparam::kStyle), style);
    EXPECT_EQ(Posted(seqparam::kMsgStyleChanged), int(seqs.size())) << "one message per sequence";
    EXPECT_FALSE(box.differs & (1u << seqparam::kStyle));
    // A flag row for all of them: 568 for each.
    view::ResetMessageQueue();
    EXPECT_EQ(SequenceParameterChanged(box, seqs, seqparam::kNoOverlap, 1), int(seqs.size()));
    EXPECT_EQ(Posted(seqparam::kMsgParameterChanged), int(seqs.size()));
    for (int32_t n : seqs)
        EXPECT_EQ(SequenceParameterValue(n, seqparam::kNoOverlap), 1);
    // One selected: its name.
    SelectLaunches({seqs[0]});
    UpdateParameterBox(c);
    std::string name = song::SequenceNameOf(song::SequencePointerOrNull(seqs[0]));
    // Names can be stored with leading spaces while the header shows them without, so they are cut
    // off here before the comparison.
    name.erase(0, name.find_first_not_of(' '));
    EXPECT_EQ(SequenceParameterHeader(box), name);
    Repaint();
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "score-parameter-box.png"));
    EXPECT_GT(box.redraws, 0);
}

// A click on the Style value lists the styles (the duplicate entry first); the one chosen goes to
// the selected sequence and its staves are built from it; "**** DUPLICATE! ****" gives it a copy.
TEST_F(ParameterBoxTest, AClickOnTheStyleListsTheStylesAndTheChoiceGoesToTheSelectedSequence) {
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open(true);
    ASSERT_NE(c, nullptr);
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    SelectLaunches({seq});
    UpdateParameterBox(c);
    const int32_t before = SequenceParameterValue(seq, seqparam::kStyle);
    // The styles in the order in which the list shows them. `bass` is the index in that order, not
    // the style's number; the list's own item is one higher because of the duplicate entry in
    // front.
    std::vector<int32_t> sorted;
    int32_t bass = -1;
    for (int32_t n = NextScoreStyleSorted(kFirstSortedStyle); IsScoreStyleValid(n);
         n = NextScoreStyleSorted(n)) {
        if (StyleFieldText(n) == " Bass") bass = int32_t(sorted.size());
        sorted.push_back(n);
    }
    ASSERT_GE(bass, 0);
    const ScorePanelLayout l = LayoutScorePanel(c);
    const view::AreaRect row = l.rows[seqparam::kStyle];
    EXPECT_TRUE(ScorePanelClick(c, l.value_x + 5, row.y + 4, 1));
    ASSERT_TRUE(view::IsPopupListOpen());
    EXPECT_EQ(SequenceParameterValue(seq, seqparam::kStyle), before) << "the click alone changes nothing";
    // Stands in for the click in the open list: item 0 is the duplicate entry, so the style at
    // index `bass` is item 1 + bass. The list is closed by hand, as no window event does it.
    ASSERT_TRUE(view::RunPopupMenuHandler(1 + bass, false));
    view::ClosePopupList();
    EXPECT_EQ(SequenceParameterValue(seq, seqparam::kStyle), sorted[size_t(bass)]);
    Repaint();
    ASSERT_FALSE(ScoreViewOf(c)->staves.empty());
    EXPECT_EQ(ScoreViewOf(c)->staves[0].input.clef, 1) << "the bass clef";
    // The duplicate entry: a new style, a copy of the bass style, given to the sequence.
    EXPECT_TRUE(ScorePanelClick(c, l.value_x + 5, row.y + 4, 1));
    ASSERT_TRUE(view::RunPopupMenuHandler(0, false));
    view::ClosePopupList();
    const int32_t copy = SequenceParameterValue(seq, seqparam::kStyle);
    EXPECT_TRUE(IsScoreStyleValid(copy));
    // `sorted` was collected before the duplicate was made, so a number that is not in it belongs
    // to a style that is new.
    EXPECT_EQ(std::find(sorted.begin(), sorted.end(), copy), sorted.end()) << "a style of its own";
}

// The style list under a real pointer: a click on the Style value opens it at the pointer, the
// pointer moved down the list takes the selection along and a click chooses the item it is on.
TEST_F(ParameterBoxTest, ARealPointerChoosesAStyleFromTheList) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open(true);
    ASSERT_NE(c, nullptr);
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    SelectLaunches({seq});
    UpdateParameterBox(c);
    Repaint();
    const int32_t before = SequenceParameterValue(seq, seqparam::kStyle);
    const ScorePanelLayout l = LayoutScorePanel(c);
    const view::AreaRect row = l.rows[seqparam::kStyle];
    const gui::Point at = Screen(l.value_x + 5, row.y + row.h / 2);
    Xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y), "sleep", "0.3", "click", "1", "sleep",
             "0.5"});
    ASSERT_TRUE(view::IsPopupListOpen());
    // Two items further down, in small steps as a hand moves.
    std::vector<std::string> moves;
    // Each step waits long enough for the program to take it: the window system folds moves a
    // busy program has not read yet into one, and the list lets the first few moves go by.
    for (int dy = 2; dy <= 32; dy += 2)
        moves.insert(moves.end(),
                     {"mousemove", std::to_string(at.x + 10), std::to_string(at.y + dy), "sleep", "0.12"});
    moves.insert(moves.end(), {"sleep", "0.6", "click", "1", "sleep", "0.5"});
    Xdotool(moves);
    // On a crowded machine the click can reach the program after xdotool has ended.
    const uint64_t until = platform::MicrosecondsNow() + 10000000;
    while (view::IsPopupListOpen() && platform::MicrosecondsNow() < until) {
        PumpAll();
        usleep(10000);
    }
    EXPECT_FALSE(view::IsPopupListOpen());
    std::vector<int32_t> sorted;
    for (int32_t n = NextScoreStyleSorted(kFirstSortedStyle); IsScoreStyleValid(n);
         n = NextScoreStyleSorted(n))
        sorted.push_back(n);
    const auto current = std::find(sorted.begin(), sorted.end(), before);
    ASSERT_NE(current, sorted.end());
    // The list is in sorted order and opens with the present style under the pointer, so two items
    // down is two places further in `sorted`. There have to be that many, or the next line would
    // read past the end.
    ASSERT_LT(current + 2, sorted.end());
    EXPECT_EQ(SequenceParameterValue(seq, seqparam::kStyle), *(current + 2));
}

// Inserts one event into all sequences as a single undo step, then repeats it in a song that has
// room for the first copy and not for the second. In that case the copies already made have to be
// taken back.
TEST_F(ParameterBoxTest, AnEventGoesIntoManySequencesInOneStepAndAFullSongPutsEveryOneBack) {
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    std::vector<int32_t> seqs;
    for (const ScoreViewStaff& st : ScoreViewOf(c)->staves)
        if (std::find(seqs.begin(), seqs.end(), st.input.sequence) == seqs.end())
            seqs.push_back(st.input.sequence);
    ASSERT_GE(seqs.size(), 2u);
    std::vector<std::vector<uint8_t>> before;
    for (int32_t n : seqs)
        before.push_back(SequenceBytes(n));
    // A place inside every sequence's launch.
    int32_t at = 0;
    {
        song::SongArena* sa = song::CurrentSong();
        const int32_t root = int32_t(song::HeaderU32(sa, song::hdr::kRootFolder));
        for (song::Addr e = song::FirstEventOfSequence(root); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if (song::UnitStatus(e) == song::ev::kStatusLaunch &&
                std::find(seqs.begin(), seqs.end(), int32_t(song::ReadI16(sa, e + 12))) != seqs.end())
                at = std::max(at, song::WordPosition(song::UnitWord(e)) + 240 * 256);
    }
    uint8_t unit[6] = {};
    // The low byte of the position word is the status, so it is cleared before 0x70 goes in. The
    // kind 62 is the character '>', the free symbol used in the test of the symbols.
    platform::put_le32(unit, (uint32_t(at) & 0xFFFFFF00u) | 0x70);
    unit[4] = 3, unit[5] = 62;
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    EXPECT_EQ(InsertScoreEventInSequences(seqs, unit, 1), int(seqs.size()));
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1) << "one undo step for every sequence";
    for (size_t k = 0; k < seqs.size(); ++k)
        EXPECT_EQ(SequenceBytes(seqs[k]).size(), before[k].size() + 6);
    // One undo has to reach all the sequences; the loop below would find the extra six bytes in
    // those it left out.
    ASSERT_TRUE(view::UndoLastStep());
    for (size_t k = 0; k < seqs.size(); ++k)
        EXPECT_EQ(SequenceBytes(seqs[k]).size(), before[k].size());
    // A song that cannot grow: room for the event once, not twice.
    song::SongArena* s = song::CurrentSong();
    // A binary search for the largest free size between 0 and 2^30. Rounding `mid` up matters:
    // with lo and hi next to each other a rounded down middle would be lo again and the loop would
    // not end.
    int64_t lo = 0, hi = int64_t(1) << 30;
    while (lo < hi) {
        const int64_t mid = (lo + hi + 1) / 2;
        if (song::HasFreeSongSpace(int32_t(mid)))
            lo = mid;
        else
            hi = mid - 1;
    }
    // Two thirds of the free room, in whole units of six bytes. With 9000 bytes free that is 1000
    // units or 6000 bytes: the first copy fits, and the 3000 left are not enough for the second.
    const int units = int(lo * 2 / 3 / 6);
    ASSERT_GT(units, 2);
    std::vector<uint8_t> big(size_t(units) * 6, 0);
    std::memcpy(big.data(), unit, 6);
    // The units after the first have the top bit set, which makes the whole block one long event
    // and not many short ones.
    for (int k = 1; k < units; ++k)
        platform::put_le32(big.data() + size_t(k) * 6, 0x80000000u | 0x81u);
    for (size_t k = 0; k < seqs.size(); ++k)
        before[k] = SequenceBytes(seqs[k]);
    // Keeps the song from getting more memory, so the second insert really runs out of room. It is
    // switched back right after the call, before any check.
    s->growable = false;
    view::UndoTrimForMemory();
    const int steps_now = view::UndoStepCount();
    // Nothing inserted is the answer when one sequence cannot take the event. The first one had it
    // for a moment, so the bytes compared below show that it was removed again.
    EXPECT_EQ(InsertScoreEventInSequences(seqs, big.data(), units), 0);
    s->growable = true;
    for (size_t k = 0; k < seqs.size(); ++k)
        EXPECT_EQ(SequenceBytes(seqs[k]), before[k]) << "sequence " << seqs[k] << " put back";
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps_now) << "no step for what was put back";
}

TEST_F(ParameterBoxTest, TheEventListShowsTheSelectedNotesAndItsClicksEditAndSelect) {
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open(true);
    ASSERT_NE(c, nullptr);
    // Every label of both lists whole in the window's column, measured as a paint measures.
    gui::DrawSurface surface(200, 40);
    view::SurfaceDevice device(surface);
    app::GdiDevice* previous_device = app::Gdi().device;
    app::SetGdiDevice(&device);
    const ScorePanelLayout l = LayoutScorePanel(c);
    const int32_t font = app::SetFontSize(l.font);
    for (int row = 0; row < seqparam::kRows; ++row)
        EXPECT_EQ(FitParameterLabel(SequenceParameterName(row), l.value_x - l.rows[0].x - 3),
                  SequenceParameterName(row));
    for (int kind = evparam::kNone; kind <= evparam::kGlobalTexts; ++kind)
        for (int value : EventParameterRows(kind))
            EXPECT_EQ(FitParameterLabel(EventParameterName(value), l.value_x - l.rows[0].x - 3),
                      EventParameterName(value));
    EXPECT_GE(l.rows[0].x + l.rows[0].w - l.value_x, kMinValueWidth);
    // Shows that the shortening does work: given exactly the width of the short form, the long
    // label comes back as that form.
    EXPECT_EQ(FitParameterLabel("Interpretation", app::TextWidth("Interp.")), "Interp.");
    app::SetFontSize(font);
    app::SetGdiDevice(previous_device);
    const ScoreSequences seqs = ScoreWindowSequences(c);
    ASSERT_FALSE(seqs.empty());
    for (int32_t n : seqs)
        song::DeselectAllEvents(song::FirstEventOfSequence(n));
    UpdateParameterBox(c);
    ScoreEventParameters& ev = ScoreViewFor(c).events;
    EXPECT_EQ(EventParameterHeader(ev), "Insert Defaults");
    // The header with nothing selected selects every event of the shown staves.
    EXPECT_TRUE(ScorePanelClick(c, l.event_header.x + 10, l.event_header.y + 4, 1));
    EXPECT_GT(ev.count, 0);
    // The notes of the first sequence alone: their kind, count and the values that differ.
    for (int32_t n : seqs)
        song::DeselectAllEvents(song::FirstEventOfSequence(n));
    const int32_t seq = seqs[0];
    std::vector<song::Addr> notes;
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if ((song::UnitStatus(e) & 0xF0) == 0x90 && notes.size() < 3) {
            song::ToggleEventSelection(e);
            notes.push_back(e);
        }
    ASSERT_EQ(notes.size(), 3u);
    UpdateParameterBox(c);
    EXPECT_EQ(ev.kind, evparam::kNotes);
    EXPECT_EQ(EventParameterHeader(ev), "  3 Notes sel.");
    EXPECT_EQ(EventParameterRows(ev.kind),
              (std::vector<int>{evparam::kChannel, evparam::kPitch, evparam::kVelocity, evparam::kLength}));
    std::vector<int> pitches, velocities;
    for (song::Addr e : notes) {
        pitches.push_back(song::UnitData1(e));
        velocities.push_back(song::CurrentSong()->ptr(e)[4] & 0x7F);
    }
    // The expected flag is computed from the pitches themselves, so the test does not depend on
    // which three notes the song begins with.
    EXPECT_EQ((ev.differs & (1u << evparam::kPitch)) != 0,
              pitches[0] != pitches[1] || pitches[0] != pitches[2]);
    EXPECT_FALSE(ev.differs & (1u << evparam::kChannel));
    // A click on the label chooses the row; on the value it steps every selected note, one undo step.
    const view::AreaRect velocity_row = l.event_rows[2];
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    const std::vector<uint8_t> before = SequenceBytes(seq);
    EXPECT_TRUE(ScorePanelClick(c, velocity_row.x + 3, velocity_row.y + 4, 1));
    EXPECT_EQ(ev.edited_row, 2);
    EXPECT_EQ(SequenceBytes(seq), before) << "the label changes nothing";
    EXPECT_TRUE(ScorePanelClick(c, l.value_x + 5, velocity_row.y + 4, 1));
    std::vector<int> now;
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if ((song::UnitStatus(e) & 0xF0) == 0x90 && song::UnitSelected(e))
            now.push_back(song::CurrentSong()->ptr(e)[4] & 0x7F);
    ASSERT_EQ(now.size(), 3u);
    // One click is one step up, and a note at the top stays there: 64 becomes 65, 127 stays 127.
    // The three go up together and not to a common value.
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(now[k], std::min(velocities[k] + 1, 127));
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    EXPECT_EQ(view::Undo().pending_text, std::string("Velocity"));
    Repaint();
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "score-event-parameters.png"));
    ASSERT_TRUE(view::UndoLastStep());
    // A pedal beside the notes: the kinds differ.
    song::Addr pedal = 0;
    for (int32_t n : seqs)
        for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e) && !pedal;
             e = song::NextEvent(e))
            if ((song::UnitStatus(e) & 0xF0) == 0xB0 && song::UnitData1(e) == 64) pedal = e;
    if (pedal) {
        if (!song::UnitSelected(pedal)) song::ToggleEventSelection(pedal);
        UpdateParameterBox(c);
        EXPECT_EQ(ev.kind, evparam::kMixed);
        EXPECT_NE(EventParameterHeader(ev).find("Events sel."), std::string::npos);
    }
    // The header with a selection: Shift selects the equal events too, a plain click drops them.
    UpdateParameterBox(c);
    const int selected = ev.count;
    // The click functions read the modifier keys from the last mouse event, so Shift is set there
    // by its bit 0x0004. It has to be cleared after the click, or the next one would count as a
    // Shift click too.
    app::Mouse().lastMouseKeys = 0x0004;
    EXPECT_TRUE(ScorePanelClick(c, l.event_header.x + 10, l.event_header.y + 4, 1));
    app::Mouse().lastMouseKeys = 0;
    EXPECT_GE(ev.count, selected);
    EXPECT_TRUE(ScorePanelClick(c, l.event_header.x + 10, l.event_header.y + 4, 1));
    EXPECT_EQ(ev.count, 0);
    EXPECT_EQ(EventParameterHeader(ev), "Insert Defaults");
    // Without a selection the velocity row is the inserted notes' default.
    const int velocity = ScoreEventDefaults().velocity;
    // With nothing selected the rows are those of the defaults, and the velocity is the first of
    // them and not the third. The value is put back because the defaults outlive the test.
    EXPECT_TRUE(ScorePanelClick(c, l.value_x + 5, l.event_rows[0].y + 4, 1));
    EXPECT_EQ(ScoreEventDefaults().velocity, velocity + 1);
    ScoreEventDefaults().velocity = velocity;
}

TEST_F(ParameterBoxTest, TheSequenceHeaderRenamesTheOneSelectedSequence) {
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open(true);
    ASSERT_NE(c, nullptr);
    const ScoreSequences seqs = ScoreWindowSequences(c);
    ASSERT_GE(seqs.size(), 2u);
    const ScorePanelLayout l = LayoutScorePanel(c);
    // With two launches selected there is no single name to edit, so the click is refused and no
    // field opens.
    SelectLaunches({seqs[0], seqs[1]});
    EXPECT_FALSE(SequenceHeaderClick(c)) << "two sequences: no name to edit";
    EXPECT_FALSE(view::EntryField().open);
    SelectLaunches({seqs[1]});
    EXPECT_TRUE(ScorePanelClick(c, l.header.x + 10, l.header.y + 4, 1));
    ASSERT_TRUE(view::EntryField().open);
    // Fills the open field as typing would, and ending the entry stores the text as the sequence's
    // name.
    view::SpecEntrySetText("Left Hand");
    EXPECT_TRUE(view::SpecEndTextEntry());
    std::string name = song::SequenceNameOf(song::SequencePointerOrNull(seqs[1]));
    name.erase(0, name.find_first_not_of(' '));
    EXPECT_EQ(name, "Left Hand");
    UpdateParameterBox(c);
    EXPECT_EQ(SequenceParameterHeader(ScoreViewFor(c).parameters), "Left Hand");
}

// Moves the window between the root folder and one of its sequences: down by a direct call, up
// again by a double click on empty space.
TEST_F(ParameterBoxTest, ADoubleClickOnEmptySpaceGoesUpAFolderAndAStaffsSequenceComesBack) {
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open(true);
    ASSERT_NE(c, nullptr);
    const int32_t root = view::ContentSubject(c);
    const ScoreSequences seqs = ScoreWindowSequences(c);
    ASSERT_FALSE(seqs.empty());
    const int32_t seq = seqs[0];
    // The test relies on this relation: going up from the sequence has to lead back to the folder
    // the window started with.
    ASSERT_EQ(song::ParentFolderOf(seq), root);
    EXPECT_FALSE(ScoreShowParentFolder(c)) << "nothing above the root folder";
    // The staff's sequence one level below the window's.
    view::ResetMessageQueue();
    ASSERT_TRUE(ShowStaffSequence(c, seq));
    EXPECT_EQ(view::ContentSubject(c), seq);
    EXPECT_NE(view::FindPendingMsg(518, c, seq, 0, seq, 0, 0), nullptr);
    EXPECT_FALSE(ShowStaffSequence(c, root)) << "the root folder lies not below the sequence";
    Repaint();
    ASSERT_FALSE(ScoreViewOf(c)->staves.empty());
    // A double click on empty space inside the staves goes back up.
    const view::AreaRect body = ScoreBodyRect(c);
    // Four pixels from the lower right corner of the staves' area. The assertion after it makes
    // sure that nothing lies there, since a double click on a sign would open that sign's window.
    int32_t x = body.x + body.w - 4, y = body.y + body.h - 4;
    ASSERT_EQ(ScoreHitAt(c, x, y), nullptr);
    ASSERT_TRUE(ScoreClickDispatch(c, x, y, 2, scoretool::kPointer));
    EXPECT_EQ(view::ContentSubject(c), root);
    Repaint();
    EXPECT_GE(ScoreWindowSequences(c).size(), seqs.size()) << "the folder's staves again";
}

TEST_F(ParameterBoxTest, TheDragFeedbackDrawsOnlyTheSelectedNoteAndErasesItsOldImage) {
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ScoreHit h;
    ASSERT_TRUE(FindNote(c, &h));
    for (int32_t q : ScoreWindowSequences(c))
        song::DeselectAllEvents(song::FirstEventOfSequence(q));
    const song::Addr e = ScoreHitEvent(h);
    ASSERT_NE(e, 0u);
    // The note is selected by its bit directly, after all others were deselected, so exactly one
    // head can be drawn by the walks counted below.
    song::CurrentSong()->ptr(e)[5] |= song::ev::kSelected;
    ObjectDragFeedbackState& st = ObjectDragFeedbackOf(c);
    // Each operation's drawing: the walks it ran and the heads they drew.
    auto run = [&](int op, int32_t dx, int32_t dy, int32_t pitch) {
        const int walks = st.walks, heads = ScoreDrawing().heads;
        ObjectDragFeedback(c, op, dx, dy, 0, pitch, 0);
        return std::pair<int, int>{st.walks - walks, ScoreDrawing().heads - heads};
    };
    struct Case {
        int op;
        int32_t dx, dy, pitch;
        int walks, heads; // one head per walk of the one selected note; a move draws it twice
        bool shown;
    };
    // The rows build on each other: each starts from the state that the row before left behind, so
    // their order must be kept. In the third row the image goes from offset 0 to (12, -8): one
    // walk draws the head twice, once to erase it and once at the new place.
    const Case cases[] = {
        {0, 5, 5, 5, 0, 0, true},   // the painted notes are the image at offsets 0
        {3, 0, 0, 0, 0, 0, true},   // unchanged while shown: nothing drawn
        {3, 12, -8, 2, 1, 2, true}, // erased at 0, drawn at the new offsets
        {3, 12, -8, 2, 0, 0, true}, // the same again
        {2, 40, 40, 9, 0, 0, true}, // already shown
        {1, 0, 0, 0, 1, 1, false},  // erased at the stored offsets
        {5, 0, 0, 0, 0, 0, false},  // nothing left to erase
        {6, -4, 6, -1, 1, 1, true}, // shown at the given offsets
        {4, 0, 0, 0, 1, 1, true},   // drawn again at the stored ones
        {3, 20, 6, -1, 1, 2, true}, // a move on from there
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "operation " << k.op << " to " << k.dx << "," << k.dy);
        const auto [walks, heads] = run(k.op, k.dx, k.dy, k.pitch);
        EXPECT_EQ(walks, k.walks);
        EXPECT_EQ(heads, k.heads) << "only the selected note's head";
        EXPECT_EQ(st.shown, k.shown);
    }
    EXPECT_EQ(st.dx, 20);
    EXPECT_EQ(st.dy, 6);
    // The walk switches the drawing mode and the offsets for itself. If they stayed switched, the
    // next ordinary paint of the window would be drawn shifted.
    EXPECT_EQ(ScoreDrawing().mode, ScoreDrawMode::Draw) << "the walk's mode comes back";
    EXPECT_EQ(ScoreDrawing().drag_dx, 0);
    HideObjectDragFeedback(c, 1);
    EXPECT_FALSE(st.shown);
    EXPECT_EQ(st.dx, 20) << "hidden at the offsets it was shown at";
    // The page view places its staves by its systems: the linear view's staves are not walked
    // there (and without the page view's walk nothing is drawn).
    {
        const uint16_t flags = view::ContentU16(c, xmap::kViewFlags);
        view::SetContentU16(c, xmap::kViewFlags, uint16_t(flags | xmap::kPageView));
        // One walk is counted and no head is drawn. The old flags are put back afterwards, and the
        // feedback is hidden first, so the next part starts in the linear view with nothing shown.
        EXPECT_EQ(run(2, 3, 3, 0), (std::pair<int, int>{1, 0}));
        HideObjectDragFeedback(c, 1);
        EXPECT_FALSE(st.shown);
        view::SetContentU16(c, xmap::kViewFlags, flags);
    }
    // Nothing selected: the walks draw no head at all.
    song::DeselectAllEvents(song::FirstEventOfSequence(h.sequence));
    EXPECT_EQ(run(2, 3, 3, 0).second, 0);
}

// Plain arithmetic on a geometry record with no window, so this test needs no fixture. The rows
// follow each other: each drag starts from the value the last one left.
TEST(ScorePanelGeometryTest, DividersKeepTheirLimits) {
    ScorePanelGeometry g;
    g.left_column = 40;
    DragTopRow(g, 90, true);
    EXPECT_EQ(g.top_row, 80) << "a top row dragged to 90 stays at 80";
    EXPECT_TRUE(g.top_row_shown);
    EXPECT_GE(g.left_column, g.top_row) << "the left column is never narrower than the row is high";
    DragTopRow(g, -100, true);
    EXPECT_FALSE(g.top_row_shown) << "a negative height hides it";
    EXPECT_EQ(g.top_row, 0);
    ShowTopRow(g);
    EXPECT_TRUE(g.top_row_shown);
    EXPECT_EQ(g.top_row, 80) << "back at its last height";
    DragTopRow(g, -70, true);
    // 80 - 70 is 10, which is not negative and so does not hide the row, but is less than its
    // least height of 16.
    EXPECT_EQ(g.top_row, 16);
    // The same long way up that hid the row above, now with the last argument false: the row does
    // not disappear and takes the height kLinearTopRow.
    DragTopRow(g, -100, false);
    EXPECT_EQ(g.top_row, kLinearTopRow);
    ScorePanelGeometry t;
    DragToolColumn(t, -500, false);
    EXPECT_EQ(t.tool_column, kMinPanelColumn);
    t.left_column = 100;
    DragToolColumn(t, 20, true);
    EXPECT_EQ(t.left_column, 80) << "with the modifier the left column gives up as much";
    ScorePanelGeometry l;
    l.left_column = 40;
    DragLeftColumn(l, -60, false);
    // 40 - 60 is below 0 and closes the column. The next drag opens it again, and as 10 would be
    // too narrow it starts at the least width.
    EXPECT_EQ(l.left_column, 0);
    DragLeftColumn(l, 10, false);
    EXPECT_EQ(l.left_column, kMinPanelColumn);
    l.top_row = 24, l.top_row_shown = true;
    DragLeftColumn(l, -10, true);
    // The column was at 30 and the drag makes it 20. With a top row of 24 shown, at least 24 + 30
    // = 54 is asked for.
    EXPECT_EQ(l.left_column, 24 + kMinPanelColumn) << "less than 30 beyond the row: the row + 30";
    // The order in which a click steps through the alignments, which is not the order of their
    // numbers: 6 follows 2. The list ends with the number it began with, so the loop also checks
    // that the last step goes round.
    const int32_t order[] = {0, 1, 2, 6, 3, 4, 5, 7, kAlignmentEnd, 0};
    for (size_t k = 0; k + 1 < std::size(order); ++k)
        EXPECT_EQ(NextAlignmentValue(order[k]), order[k + 1]);
}

// The score pages of the Song Settings window over the working copy.
class SettingsPagesTest : public ScoreXDragTest {
protected:
    // Finds a row by the label it shows, so the tests do not depend on its place in the page. An
    // unknown label fails the test with its name and returns an empty row, on which the click that
    // follows will fail too.
    static const SettingsRow& Row(int page, const std::string& label) {
        static SettingsRow none;
        for (const SettingsRow& r : ScoreSettingsRows(page))
            if (r.label == label) return r;
        ADD_FAILURE() << label;
        return none;
    }
    // Clicks the middle of a row of the page drawn at (0, 0).
    static bool Click(int page, const SettingsRow& r, int step = 1, const std::string* text = nullptr) {
        // A row's coordinates count from the page's content, which begins 6 pixels below the top
        // of the page; 5 more go into the row. `step` is 1 or -1 for a value that counts, and
        // `text` stands for what would be typed.
        return ScoreSettingsClick(0, 0, page, r.x + 4, r.y + 6 + 5, step, text);
    }
    // What the next colour dialog is to be answered with: a colour, or -1 for Cancel. It is static
    // because the timer's function gets no data of its own.
    static int64_t& Answer() {
        static int64_t a = 0;
        return a;
    }
    // The colour dialog is modal, so the test's own code stands still while it is open; this timer
    // is served by the dialog's loop. It tries every 10 milliseconds and stops itself once a
    // dialog was there to take the answer.
    static void AnswerTimer(gui::HWND window, uint32_t, uintptr_t id, uint32_t) {
        if (gui::AnswerColourDialog(Answer())) gui::KillTimer(window, id);
    }
};

// Goes through the kinds of row that have a rule of their own: two values that limit each other, a
// range, a box that follows a text, an inverted box and the button that writes the defaults.
TEST_F(SettingsPagesTest, TheSlantLimitsStayInOrderAndThePrefixBoxFollowsItsText) {
    ScoreSettings& s = WorkingScoreSettings();
    // Both limits start at 4, so one step of either crosses the other: the minimum goes to 5 and
    // pulls the maximum up, then the maximum goes back to 4 and pulls the minimum down.
    s[ss::kMinSlant] = 4, s[ss::kMaxSlant] = 4;
    view::ResetMessageQueue();
    ASSERT_TRUE(Click(3, Row(3, "Min. Slant:")));
    EXPECT_EQ(s[ss::kMinSlant], 5);
    EXPECT_EQ(s[ss::kMaxSlant], 5) << "Max. Slant: raised to the minimum";
    ASSERT_TRUE(Click(3, Row(3, "Max. Slant:"), -1));
    EXPECT_EQ(s[ss::kMaxSlant], 4);
    EXPECT_EQ(s[ss::kMinSlant], 4) << "and the other way round";
    EXPECT_NE(view::FindPendingMsg(settingsrow::kMsgSettingsChanged, nullptr, int32_t(ss::kMaxSlant), 0, 0x0E,
                                   0, 0),
              nullptr);
    // Ranges hold at both ends.
    s[ss::kStemLength] = 10;
    ASSERT_TRUE(Click(7, Row(7, "Stem Length")));
    EXPECT_EQ(s[ss::kStemLength], 10);
    // The prefix: a text checks "Prefix:", clearing the text clears it.
    const std::string prefix = "Page ", empty;
    SettingsRow text_row;
    // The text field has no label to search for, so it is found by its kind and by the place in
    // the settings where its text is stored.
    for (const SettingsRow& r : ScoreSettingsRows(4))
        if (r.kind == settingsrow::kText && r.offset == ss::kPrefix) text_row = r;
    ASSERT_TRUE(Click(4, text_row, 1, &prefix));
    EXPECT_EQ(SettingsText(s, ss::kPrefix, ss::kPrefixSize), "Page ");
    EXPECT_EQ(SettingsRowValue(Row(4, "Prefix:")), 1);
    ASSERT_TRUE(Click(4, text_row, 1, &empty));
    EXPECT_EQ(SettingsRowValue(Row(4, "Prefix:")), 0) << "clearing the prefix clears Prefix:";
    // An inverted box shows checked while its bit is clear.
    s[ss::kLayoutFlags] &= uint8_t(~0x08);
    EXPECT_EQ(SettingsRowValue(Row(3, "Add Bracket Space")), 1);
    ASSERT_TRUE(Click(3, Row(3, "Add Bracket Space")));
    EXPECT_TRUE(s[ss::kLayoutFlags] & 0x08);
    // "Factory Defaults" writes the extended layout defaults.
    s[ss::kDotNoteDistance] = 15;
    ASSERT_TRUE(Click(7, Row(7, "Factory Defaults")));
    EXPECT_EQ(s[ss::kDotNoteDistance], 5);
    // Every edit is in the song's record: a fresh load gives the same bytes.
    const ScoreSettings edited = s;
    // The working copy is filled with zeros before loading, so the equal bytes can come from
    // nowhere but the song. `s` is a reference to that copy and shows the loaded values. The
    // comparison begins at the third byte.
    s.fill(0);
    ASSERT_EQ(LoadScoreSettings(), 1);
    EXPECT_TRUE(std::equal(edited.begin() + 2, edited.end(), WorkingScoreSettings().begin() + 2));
}

// The table of pitch colours has one entry for each key from C on. Entry 3 is a black key, E flat,
// and entry 4 the white key E; a colour for the black one has to switch the pitch colours to
// chromatic, or it could not be seen.
TEST_F(SettingsPagesTest, ABlackKeysColourMakesThePitchColoursChromaticAndACancelStoresNothing) {
    ScoreSettings& s = WorkingScoreSettings();
    s[ss::kPitchColors] = 0;
    SettingsRow black;
    for (const SettingsRow& r : ScoreSettingsRows(9))
        if (r.kind == settingsrow::kColour && r.offset == ss::kPitchColorTable + 3 * ss::kColorSize)
            black = r;
    ASSERT_EQ(black.kind, settingsrow::kColour);
    const ScoreSettings before = s;
    const int changes = ScoreSettingsPagesSeen().changes;
    Answer() = -1;
    // Started before the call that opens the dialog, because that call returns when the dialog has
    // been closed.
    gui::SetTimer(app::Shell().frameWindow, 31, 10, AnswerTimer);
    EXPECT_FALSE(ChooseSettingsColour(black));
    EXPECT_EQ(s, before) << "a cancelled chooser stores nothing";
    // The count of change handlers is compared as well as the bytes, since storing the same bytes
    // again would otherwise go unnoticed.
    EXPECT_EQ(ScoreSettingsPagesSeen().changes, changes) << "and runs no change handler";
    Answer() = 0x00336699;
    gui::SetTimer(app::Shell().frameWindow, 32, 10, AnswerTimer);
    EXPECT_TRUE(ChooseSettingsColour(black));
    EXPECT_EQ(SettingsColour(black.offset), 0x00336699u);
    EXPECT_EQ(s[ss::kPitchColors], 1) << "Chromatic";
    EXPECT_EQ(ScoreSettingsPagesSeen().changes, changes + 1);
    // A white key's colour leaves the choice.
    s[ss::kPitchColors] = 0;
    SettingsRow white;
    for (const SettingsRow& r : ScoreSettingsRows(9))
        if (r.kind == settingsrow::kColour && r.offset == ss::kPitchColorTable + 4 * ss::kColorSize)
            white = r;
    gui::SetTimer(app::Shell().frameWindow, 33, 10, AnswerTimer);
    EXPECT_TRUE(ChooseSettingsColour(white));
    EXPECT_EQ(s[ss::kPitchColors], 0);
}

// Covers the rows that open a text field in the page, the font rows, whose values are in a text
// style and not in the settings, and the tablature presets, where one value switches others on and
// off.
TEST_F(SettingsPagesTest, TextsAreTypedInPlaceAndTheFontAndTablatureRowsEditTheirFields) {
    ScoreSettings& s = WorkingScoreSettings();
    // "Prefix:" checks itself and opens the prefix's text; what is typed is stored on closing.
    SetPageNumberPrefix("");
    ASSERT_TRUE(Click(4, Row(4, "Prefix:")));
    ASSERT_TRUE(ScoreSettingsEntryOpen());
    EXPECT_EQ(SettingsRowValue(Row(4, "Prefix:")), 1);
    view::SpecEntrySetText("p. ");
    CloseScoreSettingsEntry();
    EXPECT_FALSE(ScoreSettingsEntryOpen());
    EXPECT_EQ(SettingsText(s, ss::kPrefix, ss::kPrefixSize), "p. ");
    EXPECT_EQ(SettingsRowValue(Row(4, "Prefix:")), 1);
    ASSERT_TRUE(Click(4, Row(4, "Prefix:")));
    view::SpecEntrySetText("");
    CloseScoreSettingsEntry();
    EXPECT_EQ(SettingsRowValue(Row(4, "Prefix:")), 0) << "an empty prefix leaves the box clear";
    // An octave text; the field still open when another page is drawn is taken first.
    ASSERT_TRUE(Click(6, Row(6, "+8:")));
    ASSERT_TRUE(ScoreSettingsEntryOpen());
    view::SpecEntrySetText("8va");
    // Drawing another page closes the field first and stores its text. The field belongs to a row
    // of page 6, and left open it would stand over the rows of page 7.
    DrawScoreSettingsPage(0, 0, 7);
    EXPECT_FALSE(ScoreSettingsEntryOpen());
    EXPECT_EQ(SettingsText(s, ss::kOctaveTexts + ss::kOctaveTextSize, ss::kOctaveTextSize), "8va");
    // The font rows of the page numbers, bar numbers and instrument names.
    if (!TextStylePtr(settingsrow::kBarNumberStyle)) CreateDefaultTextStyles();
    uint8_t* style = TextStylePtr(settingsrow::kBarNumberStyle);
    ASSERT_NE(style, nullptr);
    std::vector<SettingsRow> font_rows;
    for (const SettingsRow& r : ScoreSettingsRows(4))
        if (r.style == settingsrow::kBarNumberStyle) font_rows.push_back(r);
    // The order is fixed: the font, the size, then the faces. The indices 1 and 3 used below
    // depend on it, and the kind of both rows is checked before they are clicked.
    ASSERT_EQ(font_rows.size(), 9u) << "font, size and seven faces";
    const SettingsRow size = font_rows[1];
    ASSERT_EQ(size.kind, settingsrow::kFontSize);
    // Two clicks up from 255: the second has nowhere further to go. The same is tried at the lower
    // end, where one step down from the minimum changes nothing.
    platform::put_le16(style + tstyle::kPoints, 255);
    ASSERT_TRUE(ScoreSettingsClick(0, 0, 4, size.x + size.value_x + 4, size.y + 6 + 5));
    ASSERT_TRUE(ScoreSettingsClick(0, 0, 4, size.x + size.value_x + 4, size.y + 6 + 5));
    EXPECT_EQ(int16_t(platform::le16(style + tstyle::kPoints)), settingsrow::kMaxFontSize);
    platform::put_le16(style + tstyle::kPoints, settingsrow::kMinFontSize);
    ASSERT_TRUE(ScoreSettingsClick(0, 0, 4, size.x + size.value_x + 4, size.y + 6 + 5, -1));
    EXPECT_EQ(int16_t(platform::le16(style + tstyle::kPoints)), settingsrow::kMinFontSize);
    const SettingsRow italic = font_rows[3];
    ASSERT_EQ(italic.kind, settingsrow::kFace);
    const uint8_t face = style[tstyle::kFace];
    ASSERT_TRUE(Click(4, italic));
    // A face row flips one bit of the style's face byte, so the second click further down brings
    // the old byte back with the other faces untouched.
    EXPECT_EQ(style[tstyle::kFace], face ^ tstyle::kItalic);
    EXPECT_EQ(SettingsRowValue(italic), (face & tstyle::kItalic) ? 0 : 1);
    ASSERT_TRUE(Click(4, italic));
    EXPECT_EQ(style[tstyle::kFace], face);
    // Tablature: strings beyond a preset's count take no click until the count grows.
    const size_t bass = ss::kTablaturePresets + 7 * tab::kSize; // "Bass 4"
    s[bass + tab::kStrings] = 4;
    // Looks the cell up anew at each call, because whether it is disabled is worked out from the
    // present number of strings when the rows are made.
    auto cell = [&](size_t string) {
        for (const SettingsRow& r : ScoreSettingsRows(5))
            if (r.kind == settingsrow::kTuning && r.offset == bass + tab::kTuning + string) return r;
        ADD_FAILURE() << "no cell " << string;
        return SettingsRow{};
    };
    // Strings count from 0, so with four strings cell 4 is the fifth one and lies beyond the
    // count. After the count has gone to 5 it takes clicks, and cell 5 is now the first that does
    // not.
    EXPECT_TRUE(cell(4).disabled);
    EXPECT_FALSE(Click(5, cell(4)));
    const uint8_t low = s[bass + tab::kTuning];
    ASSERT_TRUE(Click(5, cell(0)));
    EXPECT_EQ(s[bass + tab::kTuning], low + 1);
    EXPECT_FALSE(SettingsRowText(cell(0)).empty());
    SettingsRow strings;
    for (const SettingsRow& r : ScoreSettingsRows(5))
        if (r.kind == settingsrow::kNumber && r.offset == bass + tab::kStrings) strings = r;
    ASSERT_TRUE(Click(5, strings));
    EXPECT_EQ(s[bass + tab::kStrings], 5);
    EXPECT_FALSE(cell(4).disabled);
    EXPECT_TRUE(cell(5).disabled);
    // A preset's name is typed in place too.
    SettingsRow name;
    for (const SettingsRow& r : ScoreSettingsRows(5))
        if (r.kind == settingsrow::kText && r.offset == bass + tab::kName) name = r;
    ASSERT_TRUE(Click(5, name));
    view::SpecEntrySetText("Bass 5 low");
    CloseScoreSettingsEntry();
    EXPECT_EQ(SettingsText(s, bass + tab::kName, tab::kNameSize), "Bass 5 low");
    ASSERT_TRUE(Click(5, Row(5, "Bass String:")));
    EXPECT_TRUE(s[ss::kTablatureFlags] & 0x02);
    // All of it is in the song.
    const ScoreSettings edited = s;
    s.fill(0);
    ASSERT_EQ(LoadScoreSettings(), 1);
    EXPECT_TRUE(std::equal(edited.begin() + 2, edited.end(), WorkingScoreSettings().begin() + 2));
}

// Margins and the page numbers' distances show in the unit the preference names and are typed in
// it; the unit label beside them switches it for every distance and the rulers.
TEST_F(SettingsPagesTest, DistancesFollowTheInchSettingAndAreTypedInIt) {
    uint8_t& prefs = app::Preferences().bytes[scorepref::kFlags];
    const uint8_t kept = prefs;
    ScoreSettings& s = WorkingScoreSettings();
    // Stored distances have 1024 units to the inch. 201 units are 0.196 inch, shown as 0,2, and
    // 0.4986 cm, shown as 0,5; 2560 are 2,5 inch or 6,35 cm. A distance of 0 shows as an empty
    // field, and the decimal sign is a comma.
    struct Case {
        int page;
        const char* label;
        size_t offset;
        int32_t units;
        const char *cm, *inch;
    } cases[] = {
        {3, "Top Margin:", ss::kTopMargin, 201, "0,5", "0,2"},
        {3, "Header Space:", ss::kHeaderSpace, 403, "1", "0,39"},
        {3, "Line Distance:", ss::kLineDistance, 1024, "2,54", "1"},
        {4, "Hor. Distance:", ss::kPageHorDistance, 0, "", ""},
        {4, "Vert. Distance", ss::kPageVertDistance, 2560, "6,35", "2,5"},
    };
    for (const Case& c : cases) {
        SettingsRow r = Row(c.page, c.label);
        ASSERT_EQ(r.kind, settingsrow::kDistance) << c.label;
        // Stored once for each case and then read in both units: the setting itself has no unit
        // and the preference decides only how it is shown.
        SetSettingsU16(s, c.offset, uint16_t(c.units));
        prefs = uint8_t(kept & ~scorepref::kInchUnits);
        EXPECT_EQ(SettingsRowText(r), c.cm) << c.label;
        prefs = uint8_t(kept | scorepref::kInchUnits);
        EXPECT_EQ(SettingsRowText(r), c.inch) << c.label;
    }
    // Typed in inch, read back in centimetres; a text that is no distance keeps the value.
    const SettingsRow top = Row(3, "Top Margin:");
    const int32_t value_x = top.x + settingsrow::kValueColumn - 30;
    // A click on the field together with a text, as if it had been typed and the field closed.
    auto type = [&](const std::string& t) {
        return ScoreSettingsClick(0, 0, 3, value_x + 4, top.y + 6 + 5, 1, &t);
    };
    ASSERT_TRUE(type("1,5"));
    // 1,5 inch times 1024 units. The preference was left on inch by the loop above.
    EXPECT_EQ(SettingsU16(s, ss::kTopMargin), 1536);
    ASSERT_TRUE(type("2 cm"));
    EXPECT_EQ(SettingsU16(s, ss::kTopMargin), 1536) << "not a distance: nothing changes";
    ASSERT_TRUE(type("9999999"));
    EXPECT_EQ(SettingsU16(s, ss::kTopMargin), 9999) << "held in its range";
    // Without a text the click opens the field on the value as it shows; closing stores it.
    SetSettingsU16(s, ss::kTopMargin, 1536);
    ASSERT_TRUE(ScoreSettingsClick(0, 0, 3, value_x + 4, top.y + 6 + 5));
    ASSERT_TRUE(ScoreSettingsEntryOpen());
    EXPECT_EQ(std::string(view::EntryField().text), "1,5");
    view::SpecEntrySetText("0,75");
    CloseScoreSettingsEntry();
    EXPECT_EQ(SettingsU16(s, ss::kTopMargin), 768);
    // The unit label right of the frame switches the unit, and tells the score windows.
    view::ResetMessageQueue();
    ASSERT_TRUE(ScoreSettingsClick(0, 0, 3, value_x + settingsrow::kDistanceFrame + 8, top.y + 6 + 5));
    EXPECT_FALSE(prefs & scorepref::kInchUnits);
    EXPECT_EQ(SettingsU16(s, ss::kTopMargin), 768) << "the switch changes no distance";
    // 768 units are 0,75 inch, and 0.75 times 2.54 is 1.905 cm, rounded to 1,91.
    EXPECT_EQ(SettingsRowText(top), "1,91");
    EXPECT_NE(view::FindPendingMsg(prefrow::kMsgPreferencesChanged, nullptr, prefrow::kSubjectOther, 0,
                                   prefrow::kSubjectOther, 0, 0),
              nullptr);
    EXPECT_TRUE(RulerUnitInch() == false) << "the rulers follow the same switch";
    prefs = kept;
}

// Works on the preferences and not on the song, so the bytes it changes are copied first and
// written back at the end. The rows are then clicked one after the other, each starting from a
// value set here.
TEST_F(SettingsPagesTest, TheScorePreferencesPageEditsThePreferencesAndTheFontRowsWaitForTrueType) {
    uint8_t* p = app::Preferences().bytes;
    const std::vector<uint8_t> kept(p + scorepref::kFlags, p + scorepref::kEnd);
    p[scorepref::kFlags] = 0;
    platform::put_le16(p + scorepref::kExportResolution, 300);
    // One byte holds two things: the switch for the automatic split in the top bit and the split
    // note below it, here 60.
    p[scorepref::kAutoSplit] = 0x80 | 60;
    auto row = [](const std::string& label) {
        for (const PreferenceRow& r : ScorePreferenceRows())
            if (r.label == label) return r;
        ADD_FAILURE() << label;
        return PreferenceRow{};
    };
    auto click = [](const PreferenceRow& r, int step = 1, const std::string* text = nullptr) {
        return ScorePreferencesClick(0, 0, r.x + 4, r.y + 5, step, text);
    };
    // The music font's choice waits for its switch.
    const PreferenceRow font = row("Music Font:");
    // The row for the font is refused while the TrueType switch is off, and taken as soon as it is
    // on; the row is asked about again each time and not changed itself.
    EXPECT_FALSE(PreferenceRowEnabled(font));
    EXPECT_FALSE(click(font));
    view::ResetMessageQueue();
    ASSERT_TRUE(click(row("Use TrueType Music Font")));
    EXPECT_EQ(p[scorepref::kFlags], prefrow::kTrueTypeBit);
    EXPECT_NE(view::FindPendingMsg(prefrow::kMsgPreferencesChanged, nullptr, prefrow::kSubjectOther, 0,
                                   prefrow::kSubjectOther, 0, 0),
              nullptr);
    EXPECT_TRUE(PreferenceRowEnabled(font));
    view::ResetMessageQueue();
    ASSERT_TRUE(click(font));
    EXPECT_EQ(PreferenceRowText(font), "Jazz");
    // The font's number is in the bits 0x60, so the first step gives 0x20. The switch for TrueType
    // is in the same byte and has to survive the step.
    EXPECT_EQ(p[scorepref::kFlags] & 0x60, 0x20);
    EXPECT_NE(view::FindPendingMsg(prefrow::kMsgPreferencesChanged, nullptr, prefrow::kSubjectList, 0,
                                   prefrow::kSubjectList, 0, 0),
              nullptr)
        << "a list posts subject 18";
    ASSERT_TRUE(click(font, -1));
    ASSERT_TRUE(click(font, -1));
    EXPECT_EQ(PreferenceRowText(font), "none") << "stepping back wraps";
    // The resolution steps through its values and stays within 72..600.
    const PreferenceRow dpi = row("Graphic Export Resolution:");
    // The steps are values from a list: from 300 the next one is 400. At 72 a step down and at 600
    // a step up leave the value as it is.
    ASSERT_TRUE(click(dpi));
    EXPECT_EQ(platform::le16(p + scorepref::kExportResolution), 400);
    platform::put_le16(p + scorepref::kExportResolution, 72);
    ASSERT_TRUE(click(dpi, -1));
    EXPECT_EQ(platform::le16(p + scorepref::kExportResolution), 72);
    platform::put_le16(p + scorepref::kExportResolution, 600);
    ASSERT_TRUE(click(dpi));
    EXPECT_EQ(platform::le16(p + scorepref::kExportResolution), 600);
    // The split note keeps the switch bit beside it.
    ASSERT_TRUE(click(row("Split Note:"), -1));
    // One step down takes the note from 60 to 59, shown as B2, so 60 is C3 in this naming. Had the
    // step been taken on the whole byte at the note's lower end, it would have borrowed from the
    // switch bit.
    EXPECT_EQ(p[scorepref::kAutoSplit], 0x80 | 59);
    EXPECT_EQ(PreferenceRowText(row("Split Note:")), "B2");
    ASSERT_TRUE(click(row("Split Notes between two Staves")));
    EXPECT_EQ(p[scorepref::kAutoSplit], 59);
    const std::string creator = "ab";
    ASSERT_TRUE(click(row("Creator:"), 1, &creator));
    // The creator is a code of exactly four characters, so a shorter text is filled up with
    // blanks.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + scorepref::kExportCreator), 4), "ab  ");
    std::copy(kept.begin(), kept.end(), p + scorepref::kFlags);
}

// The score page as the pointer meets it in the real Preferences window. It shows that the window
// passes a click on with the right offset, which the direct calls above cannot.
TEST_F(SettingsPagesTest, AClickOnThePreferencesScorePageSetsTheBoxUnderThePointer) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 640, 480, true);
    uint8_t* p = app::Preferences().bytes;
    p[scorepref::kFlags] = 0;
    view::OpenPreferencesAtPage(view::kPrefsScorePage);
    ASSERT_NE(view::SpecWindow().record, nullptr);
    // The settings window takes the place of the score window here, so that Repaint() and Screen()
    // work on it.
    record = view::SpecWindow().record;
    gui::MoveWindow(record->window, 0, 0, 520, 440, true);
    Repaint();
    PreferenceRow coarse;
    for (const PreferenceRow& r : ScorePreferenceRows())
        if (r.label == "Coarse Curves on Screen") coarse = r;
    // The page stands at the window's (8, 40).
    const gui::Point at = Screen(8 + coarse.x + 5, 40 + coarse.y + 6);
    Xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y), "sleep", "0.3", "click", "1", "sleep",
             "0.3"});
    // One bit for the box that was clicked and none for its neighbours: with all flags cleared
    // before, the whole byte can be compared.
    EXPECT_EQ(p[scorepref::kFlags], 0x04) << "clicked at " << at.x << "," << at.y;
    Repaint();
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "preferences-score-clicked.png"));
    p[scorepref::kFlags] = 0;
}

// Opens the pages 3 to 9 one after another and the Score page of the preferences, and checks that
// the score's own drawing was called. The pictures are there to be looked at.
TEST_F(SettingsPagesTest, PagesThreeToNineInTheSongSettingsWindow) {
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 760, 600, true);
    if (!TextStylePtr(settingsrow::kPageNumberStyle)) CreateDefaultTextStyles(); // the font rows' styles
    for (int page = 3; page <= 9; ++page) {
        midiwin::MenuSongSettings(int16_t(page));
        ASSERT_NE(view::SpecWindow().record, nullptr);
        gui::MoveWindow(view::SpecWindow().record->window, 0, 0, 640, 460, true);
        // Invalidating and pumping by hand, since Repaint() works on `record` and this test never
        // sets it.
        gui::InvalidateRect(view::SpecWindow().record->window, nullptr, false);
        for (int i = 0; i < 10; ++i)
            PumpAll();
        const int draws = ScoreSettingsPagesSeen().draws;
        EXPECT_TRUE(
            gui::GrabWindowToPng(view::SpecWindow().record->window,
                                 OutDir() + "song-settings-score-page-" + std::to_string(page) + ".png"));
        EXPECT_GE(ScoreSettingsPagesSeen().draws, draws);
    }
    EXPECT_GT(ScoreSettingsPagesSeen().draws, 0);
    // The Score page of the Preferences window.
    const int draws = ScoreSettingsPagesSeen().draws;
    view::OpenPreferencesAtPage(view::kPrefsScorePage);
    ASSERT_NE(view::SpecWindow().record, nullptr);
    gui::InvalidateRect(view::SpecWindow().record->window, nullptr, false);
    for (int i = 0; i < 10; ++i)
        PumpAll();
    EXPECT_GT(ScoreSettingsPagesSeen().draws, draws);
    EXPECT_TRUE(
        gui::GrabWindowToPng(view::SpecWindow().record->window, OutDir() + "preferences-score-page.png"));
}

TEST_F(SettingsPagesTest, AClickInTheSongSettingsWindowEditsTheRowUnderThePointer) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 640, 480, true);
    midiwin::MenuSongSettings(3);
    ASSERT_NE(view::SpecWindow().record, nullptr);
    record = view::SpecWindow().record;
    gui::MoveWindow(record->window, 0, 0, 620, 440, true);
    Repaint();
    ScoreSettings& s = WorkingScoreSettings();
    s[ss::kMinSlant] = 4, s[ss::kMaxSlant] = 4;
    // The two limits were written into the working copy alone. They are stored in the song as
    // well, so that nothing that loads the settings again can bring other values back.
    StoreScoreSettings();
    // The page stands at the window's (8, 40); the row's field right of its label.
    const SettingsRow& min = Row(3, "Min. Slant:");
    // The page's origin, then the 6 pixels above its rows, then the row itself and 6 more to be
    // inside it.
    const gui::Point at = Screen(8 + min.x + 20, 40 + 6 + min.y + 6);
    Xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y), "sleep", "0.3", "click", "1", "sleep",
             "0.3"});
    EXPECT_EQ(s[ss::kMinSlant], 5) << "clicked at " << at.x << "," << at.y;
    EXPECT_EQ(s[ss::kMaxSlant], 5);
    Repaint();
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "song-settings-score-clicked.png"));
    // Page 4: "Prefix:" opens the prefix's field in the window; what is typed there is stored.
    if (!TextStylePtr(settingsrow::kPageNumberStyle)) CreateDefaultTextStyles();
    view::InstallEntryFieldWindow(); // the child edit, as the program's set-up installs it
    SetPageNumberPrefix("");
    StoreScoreSettings();
    midiwin::MenuSongSettings(4);
    // Choosing another page may have made a new window, so the record is fetched again before it
    // is moved and painted.
    record = view::SpecWindow().record;
    gui::MoveWindow(record->window, 0, 0, 620, 440, true);
    Repaint();
    const SettingsRow& prefix = Row(4, "Prefix:");
    const gui::Point box = Screen(8 + prefix.x + 4, 40 + 6 + prefix.y + 6);
    // Without a window manager the keys go to the window that has the X focus.
    const std::string frame = std::to_string(gui::NativeWindowId(app::Shell().frameWindow));
    Xdotool({"windowfocus", frame, "sleep", "0.2", "mousemove", std::to_string(box.x), std::to_string(box.y),
             "sleep", "0.3", "click", "1", "sleep", "0.4"});
    EXPECT_EQ(gui::GetFocus(), view::EntryFieldWindow()) << "the field takes the keys";
    // A separate run: the keys go to the field that the click of the run before has opened, and
    // its focus has been checked in between.
    Xdotool({"type", "--delay", "60", "Seite"});
    EXPECT_TRUE(ScoreSettingsEntryOpen());
    Repaint();
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "song-settings-score-prefix-typed.png"));
    // Return ends the entry. Up to here the text was in the field alone; the checks below find it
    // in the settings and the box checked.
    Xdotool({"key", "Return", "sleep", "0.4"});
    EXPECT_FALSE(ScoreSettingsEntryOpen());
    EXPECT_EQ(SettingsText(s, ss::kPrefix, ss::kPrefixSize), "Seite");
    EXPECT_EQ(SettingsRowValue(Row(4, "Prefix:")), 1);
    Repaint();
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "song-settings-score-prefix-stored.png"));
}

// What the help tag of a carried item says it does; off the staves it names no place.
TEST_F(ScoreXDragTest, ACarriedItemsHelpTagNamesWhatItDoes) {
    InitScorePalettes();
    // The tuplet item is searched for by its kind, because its place in the group is not fixed by
    // anything here.
    int tuplet = -1;
    for (int k = 0; k < PaletteItemCount(1); ++k)
        if (PaletteItem(1, k)->kind == 99) tuplet = k;
    ASSERT_GE(tuplet, 0);
    const struct {
        int group, index;
        const char* text;
    } cases[] = {{0, 2, "Insert"},      {1, 0, "Insert"},        {1, tuplet, "Insert Tuplet"},
                 {6, 0, "Change Head"}, {7, 3, "Attach Symbol"}, {17, 0, "Attach Symbol"},
                 {9, 4, "Insert"},      {5, 2, "Insert"}};
    for (const auto& k : cases)
        EXPECT_EQ(PaletteTagOperation(k.group, k.index), k.text) << k.group << "/" << k.index;
    if (!Import()) GTEST_SKIP() << "csvmidi is not installed";
    uint8_t* c = Open(true);
    ASSERT_NE(c, nullptr);
    const ScoreViewStaff& staff = ScoreViewOf(c)->staves[0];
    const StaffPlacement at = ScoreStaffPlacement(c, staff);
    // One quarter after the start of bar 1, which the tag has to name as bar 1, beat 2, at the
    // beat's start.
    const int32_t x = ScoreViewPositionX(c, kBar1Position + 960 * 256 + staff.input.offset);
    EXPECT_EQ(PaletteTagValue(c, 0, 2, x, at.top), "1  2  1   1");
    EXPECT_EQ(PaletteTagValue(c, 7, 3, x, at.top), "") << "a symbol goes onto a note, not a place";
    EXPECT_EQ(PaletteTagValue(c, 0, 2, LayoutScorePanel(c).column.x + 4, at.top), "") << "over the column";
}

// An articulation or a head let go on a note goes onto that note alone, one undo step each;
// away from every note nothing happens.
TEST_F(ScoreXDragTest, AnArticulationOrAHeadLetGoOnANoteGoesOntoIt) {
    if (!Import()) GTEST_SKIP() << "csvmidi is not installed";
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    InitScorePalettes();
    ScoreHit h;
    ASSERT_TRUE(FindNote(c, &h));
    const int32_t x = (h.left + h.right) / 2, y = (h.top + h.bottom) / 2;
    int32_t seq = 0;
    // Asks for the note under the point before anything is let go there, to be sure that the
    // palette finds the same one as the click boxes.
    const song::Addr note = PaletteNoteAt(c, x, y, &seq);
    ASSERT_NE(note, 0u);
    EXPECT_EQ(seq, h.sequence);
    const int steps = ScoreEdits().undo_steps;
    constexpr int kAccent = 5, kCrossHead = 3;
    ASSERT_EQ(PaletteInsertItem(c, 7, kAccent, x, y), 1);
    // Units join behind the note: the note itself stays where it was in its sequence.
    const song::Addr e = song::FirstEventOfSequence(seq) + song::Addr(h.event);
    const song::Addr symbol = FindAttributeUnit(e, attr::kSymbol);
    ASSERT_NE(symbol, 0u) << "the accent is attached";
    // The first byte of a symbol unit is the number of the symbol. A note can have more than one
    // such unit; this one had none before.
    EXPECT_EQ(song::CurrentSong()->ptr(symbol)[0], kAccent);
    EXPECT_EQ(ScoreEdits().undo_steps, steps + 1);
    int selected = 0;
    for (song::Addr n = song::FirstEventOfSequence(seq); n && !song::EventListEndsAt(n);
         n = song::NextEvent(n))
        selected += song::UnitSelected(n) && (song::UnitStatus(n) & 0xF0) == 0x90;
    EXPECT_EQ(selected, 1) << "the note alone";
    Repaint(); // the edit dropped the click boxes; the paint finds the note again
    ASSERT_EQ(PaletteInsertItem(c, 6, kCrossHead, x, y), 1);
    const song::Addr head =
        FindAttributeUnit(song::FirstEventOfSequence(seq) + song::Addr(h.event), attr::kAccidental);
    ASSERT_NE(head, 0u);
    // The head is in the low five bits. The mask leaves out the bits above them, which belong to
    // the tie.
    EXPECT_EQ(song::CurrentSong()->ptr(head)[2] & 0x1F, kCrossHead);
    EXPECT_EQ(ScoreEdits().undo_steps, steps + 2);
    // Far above every note: no place for it.
    Repaint();
    // Twelve staff spaces above the note. The result 0 and the unchanged step count show that
    // nothing was looked for further away, and that the failed try left no empty step.
    EXPECT_EQ(PaletteInsertItem(c, 7, kAccent, x, h.top - 12 * ScoreMetrics().staff_space), 0);
    EXPECT_EQ(ScoreEdits().undo_steps, steps + 2);
}

// A quarter rest and clef changes from the part box: the rest takes the place of the rest the
// staff showed there and moves up and down, the bass clef makes the notes after it read in it,
// a C clef takes the line it is let go on, and the eraser and undo take them away again.
TEST_F(ScoreXDragTest, ARestAndAClefChangeFromThePartBoxGoWhereTheyAreLetGo) {
    if (!Import()) GTEST_SKIP() << "csvmidi is not installed";
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    InitScorePalettes();
    constexpr int32_t kQ = 960 * 256;
    constexpr int kQuarterRest = 2, kBassClef = 1, kAltoClef = 2;
    // The items are checked for their kind and value before they are used by number, so a changed
    // palette fails here and not in the middle of the test.
    ASSERT_EQ(PaletteItem(13, kQuarterRest)->kind, 0);
    ASSERT_EQ(PaletteItem(4, kBassClef)->value, 1);
    ASSERT_EQ(PaletteItem(4, kAltoClef)->value, 7);
    const int32_t space = ScoreMetrics().staff_space;
    // A function and not a reference, because each repaint can build the staves again and a
    // reference kept across it would then point at old data.
    auto staff = [&]() -> const ScoreViewStaff& { return ScoreViewOf(c)->staves[0]; };
    const int32_t seq = staff().input.sequence, offset = staff().input.offset;
    const StaffPlacement at = ScoreStaffPlacement(c, staff());
    auto x_of = [&](int32_t position) { return ScoreViewPositionX(c, position + offset); };
    auto records_at = [&](uint8_t type, int32_t position) {
        std::vector<size_t> out;
        const ScoreDisplayList& l = staff().list;
        // Goes from record to record by the size that each one gives. A size of 0 ends the walk
        // too, as NextRecord() would otherwise stay in the same place. Positions in the list are
        // those of the song, so the staff's offset is added to the sequence's position.
        for (size_t r = 0; r < l.end && RecordSize(l, r); r = NextRecord(l, r))
            if (RecordType(l, r) == type && RecordPosition(l, r) == position + offset) out.push_back(r);
        return out;
    };
    auto event_where = [&](auto&& test) {
        for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if (test(e)) return e;
        return song::Addr(0);
    };
    // Bar 2's last beat is empty: a quarter rest there, on the middle line.
    const int32_t rest_at = kBar1Position + 7 * kQ;
    ASSERT_EQ(records_at(dobj::kRest, rest_at).size(), 1u) << "the staff's own rest";
    const int steps = ScoreEdits().undo_steps;
    // Let go a sixteenth late, it still lands on the beat: a rest goes on its own value's grid.
    ASSERT_EQ(PaletteInsertItem(c, 13, kQuarterRest, x_of(rest_at + kQ / 4), at.top + 2 * space), 1);
    EXPECT_EQ(ScoreEdits().undo_steps, steps + 1);
    song::Addr rest = event_where([&](song::Addr e) { return IsUserRest(e); });
    ASSERT_NE(rest, 0u);
    EXPECT_EQ(song::WordPosition(song::UnitWord(rest)), rest_at);
    EXPECT_EQ(song::GetEventLength(rest), kQ);
    EXPECT_EQ(song::CurrentSong()->ptr(rest)[4], 0x80 | 64) << "muted, at its usual place";
    EXPECT_TRUE(song::UnitSelected(rest));
    Repaint();
    std::vector<size_t> rests = records_at(dobj::kRest, rest_at);
    ASSERT_EQ(rests.size(), 1u) << "the user rest alone";
    ASSERT_GE(RecordSize(staff().list, rests[0]), dobj::kUserRestSize);
    auto rest_hit = [&]() -> const ScoreHit* {
        for (const ScoreHit& h : ScoreViewOf(c)->hits)
            if (h.type == dobj::kRest && h.event >= 0) return &h;
        return nullptr;
    };
    ASSERT_NE(rest_hit(), nullptr);
    const int32_t top = rest_hit()->top;
    // Dragged two spaces up, it stands two spaces higher and keeps its pitch.
    const uint8_t pitch = song::UnitData1(rest);
    // 32 sixteenths of a staff space are two spaces. The height is kept in the low bits of byte 4
    // with 64 as the usual place, so the rest goes from 64 to 66, one for each space.
    ASSERT_EQ(ApplyScoreDrag(ScoreWindowSequences(c), ScoreDragDelta{0, 0, 32}, false), 1);
    rest = event_where([&](song::Addr e) { return IsUserRest(e); });
    EXPECT_EQ(song::CurrentSong()->ptr(rest)[4], 0x80 | 66);
    EXPECT_EQ(song::UnitData1(rest), pitch);
    Repaint();
    ASSERT_NE(rest_hit(), nullptr);
    EXPECT_EQ(rest_hit()->top, top - 2 * ScoreMetrics().staff_space);
    // A bass clef at bar 2: the chord held into the bar (C5, E5, G5) now reads in it.
    const int32_t bar2 = kBar1Position + 4 * kQ;
    ASSERT_EQ(PaletteInsertItem(c, 4, kBassClef, x_of(bar2), at.top + space), 1);
    const song::Addr clef = event_where(
        [](song::Addr e) { return (song::UnitStatus(e) & 0xF0) == 0x70 && song::UnitData1(e) == 80; });
    ASSERT_NE(clef, 0u);
    EXPECT_EQ(song::UnitData2(clef), 1);
    EXPECT_EQ(ClefChangeStaff(song::CurrentSong()->ptr(clef), 12), staff().input.staff);
    Repaint();
    ASSERT_EQ(records_at(dobj::kClef, bar2).size(), 1u);
    // A quarter after the change the new clef is in force and a quarter before it the staff's own;
    // both sides are asked, since a clef that applied to the whole staff would pass the first
    // check alone.
    EXPECT_EQ(ClefInForce(staff().list, bar2 + offset + kQ, staff().input.clef), 1);
    EXPECT_EQ(ClefInForce(staff().list, bar2 + offset - kQ, staff().input.clef), staff().input.clef);
    const std::vector<size_t> chords = records_at(dobj::kChord, bar2);
    ASSERT_FALSE(chords.empty());
    const uint8_t* rec = staff().list.bytes.data() + chords[0];
    const int count = rec[dobj::kNoteCount];
    // Steps count from the top line upwards. In the bass clef that line is A3, and from there to
    // G5 are 13 letters: seven to A4, then B, C, D, E, F and G. The notes are stored from the
    // lowest up, so the last one is the G5.
    EXPECT_EQ(int8_t(rec[dobj::kNotes + size_t(count - 1) * dobj::kNoteSize + dobj::kNoteStep]), 13)
        << "G5 six and a half spaces above the bass clef's top line";
    // An alto clef let go on the fourth line is a tenor clef; undo takes it away.
    view::UndoTrimForMemory();
    // One space below the top line is the fourth line from the bottom. The C clef sits on the
    // middle line as an alto clef; one line higher it is the tenor clef, number 6.
    ASSERT_EQ(PaletteInsertItem(c, 4, kAltoClef, x_of(bar2 + 8 * kQ), at.top + space), 1);
    EXPECT_NE(event_where([](song::Addr e) { return song::UnitData1(e) == 80 && song::UnitData2(e) == 6; }),
              0u);
    Repaint();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(event_where([](song::Addr e) { return song::UnitData1(e) == 80 && song::UnitData2(e) == 6; }),
              0u);
    Repaint();
    // The eraser on the bass clef takes it away; the staff reads in its own clef again.
    const ScoreHit* clef_hit = nullptr;
    for (const ScoreHit& h : ScoreViewOf(c)->hits)
        if (h.type == dobj::kClef && h.event >= 0) clef_hit = &h;
    ASSERT_NE(clef_hit, nullptr);
    ASSERT_TRUE(ScoreClickDispatch(c, (clef_hit->left + clef_hit->right) / 2,
                                   (clef_hit->top + clef_hit->bottom) / 2, 1, scoretool::kEraser));
    EXPECT_EQ(event_where([](song::Addr e) {
                  return (song::UnitStatus(e) & 0xF0) == 0x70 && song::UnitData1(e) == 80;
              }),
              0u);
    Repaint();
    EXPECT_TRUE(records_at(dobj::kClef, bar2).empty());
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "score-partbox-rest.png"));
    // A multiple bar rest let go inside a bar starts at that bar's start, where it is read.
    constexpr int kMultipleRest = 13;
    ASSERT_EQ(PaletteItem(13, kMultipleRest)->kind, 1);
    // Let go one and a half beats into bar 2. The event found below has to be at the bar's start,
    // because a rest of several bars counts whole bars.
    ASSERT_EQ(PaletteInsertItem(c, 13, kMultipleRest, x_of(bar2 + kQ + kQ / 2), at.top + 2 * space), 1);
    const song::Addr bars = event_where(
        [](song::Addr e) { return (song::UnitStatus(e) & 0xF0) == 0x70 && song::UnitData1(e) == 'E'; });
    ASSERT_NE(bars, 0u);
    EXPECT_EQ(song::WordPosition(song::UnitWord(bars)), bar2);
}

// Helpers of the tests below: the records of staff 0 at a sequence position, and its events.
class ScoreSignsTest : public ScoreXDragTest {
protected:
    static constexpr int32_t kQ = 960 * 256;
    uint8_t* OpenImported() {
        if (!Import()) return nullptr;
        uint8_t* c = Open();
        if (c) InitScorePalettes();
        return c;
    }
    // Fetches the staff from the view at each call. The reference is good until the next repaint
    // and should not be kept longer.
    const ScoreViewStaff& Staff(uint8_t* c, size_t k = 0) { return ScoreViewOf(c)->staves[k]; }
    int32_t X(uint8_t* c, int32_t position) {
        return ScoreViewPositionX(c, position + Staff(c).input.offset);
    }
    std::vector<size_t> RecordsAt(uint8_t* c, uint8_t type, int32_t position) {
        std::vector<size_t> out;
        const ScoreDisplayList& l = Staff(c).list;
        for (size_t r = 0; r < l.end && RecordSize(l, r); r = NextRecord(l, r))
            if (RecordType(l, r) == type && RecordPosition(l, r) == position + Staff(c).input.offset)
                out.push_back(r);
        return out;
    }
    // The lowest note's step of the chord of staff 0 at a position.
    int StepAt(uint8_t* c, int32_t position) {
        const std::vector<size_t> chords = RecordsAt(c, dobj::kChord, position);
        // 1000 stands for no chord at this place, a step no note can have, so a comparison fails
        // with a number that is easy to recognise.
        if (chords.empty()) return 1000;
        return int8_t(Staff(c).list.bytes[chords[0] + dobj::kNotes + dobj::kNoteStep]);
    }
    template <class Test> song::Addr EventWhere(int32_t seq, Test&& test) {
        for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if (test(e)) return e;
        return 0;
    }
    // Dark pixels of the window in the four spaces above the staff top, over a hit's columns.
    int InkAbove(const ScoreHit& h, int32_t top) {
        // Counts dark pixels as a way to see that something was drawn over a sign, without knowing
        // its shape. Callers compare the count before and after an insert; -1 means that no
        // picture could be taken.
        gui::BitmapObject* grab = gui::GrabWindowToBitmap(record->window);
        if (!grab) return -1;
        // The grab holds the window's frame: client points lie that far in.
        gui::Point origin{0, 0};
        gui::ClientToScreen(record->window, &origin);
        const gui::Rect frame = gui::GetWindowRect(record->window);
        const int32_t dx = origin.x - frame.left, dy = origin.y - frame.top;
        const int32_t space = ScoreMetrics().staff_space;
        int n = 0;
        // Stops short of the staff's top line, whose own dark pixels would otherwise hide the
        // difference. The picture's edges limit the loop as well.
        for (int32_t y = std::max(0, top - 4 * space); y < top - 1; ++y)
            for (int32_t x = std::max(0, h.left - space); x <= h.right + space; ++x)
                if (x + dx < gui::BitmapWidth(grab) && y + dy < gui::BitmapHeight(grab))
                    n += (gui::BitmapPixel(grab, x + dx, y + dy) & 0xFF) < 128;
        gui::DeleteBitmap(grab);
        return n;
    }
    // What the program's update cycles do with the messages an edit or an undo posted (the
    // first cycles after a window opened are skipped), then the paint.
    void Update() {
        // Four cycles, since the first ones after opening do nothing. Repaint() alone would paint
        // the old layout when an undo has told the window by message that the song has changed.
        for (int i = 0; i < 4; ++i)
            view::RunUpdateCycle();
        Repaint();
    }
    const ScoreHit* HitOf(uint8_t* c, uint8_t type, uint32_t handle = 0) {
        // The first box of a type that has an event behind it. With the default handle of 0 it is
        // the sign itself; a line's end is found by asking for its handle.
        for (const ScoreHit& h : ScoreViewOf(c)->hits)
            if (h.type == type && h.event >= 0 && h.handle == handle) return &h;
        return nullptr;
    }
};

// The clef group's octave lines: 8va let go over bar 3 reads its notes an octave lower for a bar,
// draws its text and line with a handle at the end, goes with undo, and is saved and read back.
TEST_F(ScoreSignsTest, AnOctaveLineFromTheClefGroupShiftsItsNotesAndIsSaved) {
    uint8_t* c = OpenImported();
    if (!c) GTEST_SKIP() << "csvmidi is not installed";
    constexpr int kOctaveUp = 6, kTwoDown = 9;
    ASSERT_EQ(PaletteItem(4, kOctaveUp)->kind, kOctaveLineKind);
    ASSERT_EQ(PaletteItem(4, kOctaveUp)->value, 1);
    ASSERT_EQ(PaletteItem(4, kTwoDown)->value, 4);
    const int32_t seq = Staff(c).input.sequence, space = ScoreMetrics().staff_space;
    const StaffPlacement at = ScoreStaffPlacement(c, Staff(c));
    // Let go on bar 2's third beat, it reaches to bar 3's: F5 before it, E5 and C5 under it, B flat 4
    // at its end.
    const int32_t from = kBar1Position + 6 * kQ, c5_at = kBar1Position + 8 * kQ,
                  end = kBar1Position + 10 * kQ;
    const std::vector<int32_t> places = {from - kQ, from, c5_at, end};
    std::vector<int> before;
    for (int32_t p : places)
        before.push_back(StepAt(c, p));
    ASSERT_EQ(before, (std::vector<int>{0, -1, -3, -4})) << "F5, E5, C5 and B flat 4 in the treble clef";
    // An octave is seven steps, so E5 goes from -1 to -8 and C5 from -3 to -10. The notes at the
    // two outer places keep their steps: one is before the line and the other begins exactly at
    // its end, which is no longer under it.
    const std::vector<int> under = {0, -8, -10, -4};
    auto steps_now = [&] {
        std::vector<int> out;
        for (int32_t p : places)
            out.push_back(StepAt(c, p));
        return out;
    };
    auto line_event = [&] {
        return EventWhere(seq, [](song::Addr e) {
            return (song::UnitStatus(e) & 0xF0) == 0x70 && song::UnitData1(e) == kOctaveLineKind;
        });
    };
    const int steps = ScoreEdits().undo_steps;
    view::UndoTrimForMemory();
    ASSERT_EQ(PaletteInsertItem(c, 4, kOctaveUp, X(c, from), at.top - 2 * space), 1);
    EXPECT_EQ(ScoreEdits().undo_steps, steps + 1);
    ASSERT_NE(line_event(), 0u);
    EXPECT_EQ(song::WordPosition(song::UnitWord(line_event())), from);
    EXPECT_EQ(song::UnitData2(line_event()), 1);
    EXPECT_EQ(song::EventLengthIfAny(line_event()), 4 * kQ) << "a bar long";
    EXPECT_EQ(ClefChangeStaff(song::CurrentSong()->ptr(line_event()), 12), Staff(c).input.staff);
    Repaint();
    ASSERT_EQ(RecordsAt(c, dobj::kOctaveBegin, from).size(), 1u);
    EXPECT_EQ(steps_now(), under) << "an octave lower under the line";
    // Its text and its end handle stand above the staff.
    const ScoreHit* box = HitOf(c, dobj::kOctaveBegin);
    const ScoreHit* handle = HitOf(c, dobj::kOctaveBegin, handlemask::kLineEnd);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_LT(box->top, at.top);
    // The handle is to the right of the text by more than two spaces, so a line was drawn between
    // them and the two boxes do not cover each other.
    EXPECT_GT(handle->left, box->left + 2 * space);
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "score-octave-line.png"));
    // Undo takes it away, and the notes read as before.
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    Update();
    EXPECT_EQ(line_event(), 0u);
    EXPECT_TRUE(RecordsAt(c, dobj::kOctaveBegin, from).empty());
    EXPECT_EQ(steps_now(), before);
    // Two octaves down from the part box: the notes under it two octaves higher on the staff.
    ASSERT_EQ(PaletteInsertItem(c, 4, kTwoDown, X(c, from), at.top + 6 * space), 1);
    Repaint();
    // Two octaves are 14 steps, this time upwards: -1 becomes 13 and -3 becomes 11. The outer
    // notes stay again.
    EXPECT_EQ(steps_now(), (std::vector<int>{0, 13, 11, -4}));
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    ASSERT_EQ(PaletteInsertItem(c, 4, kOctaveUp, X(c, from), at.top - 2 * space), 1);
    Repaint();
    // A note let go on the top line under it sounds an octave higher than the line shows.
    view::UndoTrimForMemory();
    ASSERT_EQ(PaletteInsertItem(c, 0, 2, X(c, c5_at + kQ), at.top), 1);
    const song::Addr note = EventWhere(seq, [&](song::Addr e) {
        return (song::UnitStatus(e) & 0xF0) == 0x90 && song::UnitSelected(e) &&
               song::WordPosition(song::UnitWord(e)) == c5_at + kQ;
    });
    ASSERT_NE(note, 0u);
    // The top line reads as F5, which is 77. Under the line it sounds an octave higher, so 12
    // semitones are added to what is stored.
    EXPECT_EQ(song::UnitData1(note), 77 + 12) << "F6, shown as F5";
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    Update();
    // Saved and opened again, the line is there with its staff and lays its notes out as before.
    const std::vector<uint8_t> bytes = SequenceBytes(seq);
    const std::string path = home_.path() + "/octave.MZG";
    // The shown song is remembered because opening a file makes the loaded one current;
    // SequenceBytes() reads the current song, so the comparison below is of the loaded data. The
    // shown song has to be current again before the other is freed, or the window would go on with
    // freed memory.
    song::SongArena* shown = song::CurrentSong();
    ASSERT_EQ(song::file::SongFileWrite(shown, path), 0);
    int32_t error = -1;
    song::SongArena* loaded = song::file::OpenSongFile(path, &error);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(SequenceBytes(seq), bytes);
    ScoreDisplayList list;
    // Laid out into a list of its own and not through the window, whose view still belongs to the
    // song that was open before.
    LayoutStaffRange(list, Staff(c).input, kNoPosition, 0);
    EXPECT_EQ(OctaveShiftInForce(list, c5_at + Staff(c).input.offset), 1);
    song::SetCurrentSong(shown);
    song::FreeSongArena(loaded);
}

// A fermata from the part box goes onto a user rest and stands above it (under it, the one
// below); a double click on the rest opens the event list of its sequence with the rest selected.
TEST_F(ScoreSignsTest, SymbolsOnAUserRestAndItsDoubleClick) {
    uint8_t* c = OpenImported();
    if (!c) GTEST_SKIP() << "csvmidi is not installed";
    constexpr int kQuarterRest = 2, kFermata = 0, kFermataBelow = 19;
    ASSERT_EQ(PaletteItem(7, kFermata)->value, 0);
    ASSERT_EQ(PaletteItem(7, kFermataBelow)->value, 19);
    const int32_t seq = Staff(c).input.sequence, space = ScoreMetrics().staff_space;
    const StaffPlacement at = ScoreStaffPlacement(c, Staff(c));
    const int32_t rest_at = kBar1Position + 7 * kQ;
    ASSERT_EQ(PaletteInsertItem(c, 13, kQuarterRest, X(c, rest_at), at.top + 2 * space), 1);
    Repaint();
    const ScoreHit* rest = HitOf(c, dobj::kRest);
    ASSERT_NE(rest, nullptr);
    // The rest's box is copied: the inserts and repaints below replace the list, and the point
    // where the symbols are let go has to stay the same.
    const ScoreHit held = *rest;
    const int symbols = ScoreDrawing().symbols;
    const int ink = InkAbove(held, at.top);
    auto rest_event = [&] { return EventWhere(seq, [](song::Addr e) { return IsUserRest(e); }); };
    const uint8_t velocity = song::CurrentSong()->ptr(rest_event())[4];
    const int32_t length = song::GetEventLength(rest_event());
    // Let go on the rest, the fermata goes onto it; the accent effects a fermata has on a note's
    // velocity and length leave the rest as it stands.
    WorkingScoreSettings()[ss::kSymbolVelocity + kFermata] = 20;
    WorkingScoreSettings()[ss::kSymbolLength + kFermata] = 3;
    ASSERT_EQ(PaletteInsertItem(c, 7, kFermata, (held.left + held.right) / 2, held.top + space), 1);
    EXPECT_NE(FindAttributeUnit(rest_event(), attr::kSymbol), 0u);
    EXPECT_EQ(song::CurrentSong()->ptr(rest_event())[4], velocity) << "the rest keeps its place";
    EXPECT_EQ(song::GetEventLength(rest_event()), length);
    // The counters go back to 0, so a number above 0 after the next paint can come from that paint
    // alone.
    ResetScoreDrawing();
    Repaint();
    EXPECT_GT(ScoreDrawing().symbols, 0) << "drawn with the rest (was " << symbols << " before)";
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "score-rest-fermata.png"));
    EXPECT_GT(InkAbove(held, at.top), ink + 4) << "the fermata's pixels above the staff over the rest";
    // The one below the rest goes under the staff.
    ASSERT_EQ(PaletteInsertItem(c, 7, kFermataBelow, (held.left + held.right) / 2, held.top + space), 1);
    Repaint();
    // A note's symbol is not taken: an accent (symbol 5) stays off the rest.
    const int units = song::EventUnitCount(rest_event());
    // The result is not looked at. The number of units in the rest's event tells whether the
    // accent was attached, as each attribute takes a unit.
    PaletteInsertItem(c, 7, 5, (held.left + held.right) / 2, held.top + space);
    EXPECT_EQ(song::EventUnitCount(rest_event()), units);
    // The double click: the event list of the sequence, the rest alone selected.
    Repaint();
    const ScoreHit* now = HitOf(c, dobj::kRest);
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(ScoreClickDispatch(c, (now->left + now->right) / 2, (now->top + now->bottom) / 2, 2,
                                   scoretool::kPointer));
    EXPECT_NE(view::FindOpenWindowOfType(8321, seq, 0), nullptr);
    EXPECT_TRUE(song::UnitSelected(rest_event()));
}

// A double click on a clef change opens the Clef Selector; the clef clicked there is the event's
// new clef in one undo step. The tablature clef opens its settings page, a drum clef nothing.
TEST_F(ScoreSignsTest, ADoubleClickOnAClefChangeOpensTheClefSelector) {
    uint8_t* c = OpenImported();
    if (!c) GTEST_SKIP() << "csvmidi is not installed";
    const int32_t seq = Staff(c).input.sequence, space = ScoreMetrics().staff_space;
    const StaffPlacement at = ScoreStaffPlacement(c, Staff(c));
    const int32_t bar2 = kBar1Position + 4 * kQ;
    constexpr int kBassClefItem = 1;
    ASSERT_EQ(PaletteInsertItem(c, 4, kBassClefItem, X(c, bar2), at.top + space), 1);
    Repaint();
    auto clef_event = [&] {
        return EventWhere(seq, [](song::Addr e) {
            return (song::UnitStatus(e) & 0xF0) == 0x70 && song::UnitData1(e) == kClefChangeKind;
        });
    };
    ASSERT_NE(clef_event(), 0u);
    ASSERT_EQ(song::UnitData2(clef_event()), 1);
    // Double clicks the clef change by a direct call, on its box as the last paint left it. The
    // selector runs its own loop inside this call, so the answer has to come from the observer.
    auto double_click = [&] {
        Repaint();
        const ScoreHit* h = HitOf(c, dobj::kClef);
        if (!h) return false;
        return ScoreClickDispatch(c, (h->left + h->right) / 2, (h->top + h->bottom) / 2, 2,
                                  scoretool::kPointer);
    };
    // The selector waits for a click: the alto clef (number 7) is taken.
    static int g_click = -1;
    static std::string g_shot;
    // Called by the selector while it is open. Posting the press and the release puts them into
    // the queue that the selector's loop reads; sending them would call its window in the middle
    // of the observer.
    ClefSelector().observer = [](const ClefSelectorState& s) {
        if (!s.waiting || g_click < 0) return;
        auto* w = static_cast<gui::HWND>(s.window);
        if (!g_shot.empty()) {
            for (int i = 0; i < 5; ++i)
                gui::ProcessPendingEvents();
            EXPECT_TRUE(gui::GrabWindowToPng(w, g_shot));
            g_shot.clear();
        }
        // The clefs stand side by side, one step apart, and 12 pixels into the step is near the
        // middle of a clef. Setting `g_click` back to -1 makes sure that one click is posted and
        // not one per call.
        const gui::LPARAM p = gui::MakeLParam(g_click * kClefSelectorStep + 12, 40);
        gui::PostMessage(w, gui::WM_LBUTTONDOWN, 1, p);
        gui::PostMessage(w, gui::WM_LBUTTONUP, 0, p);
        g_click = -1;
    };
    g_click = 7;
    g_shot = OutDir() + "score-clef-selector.png";
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    const int opened = ClefSelector().opened;
    ASSERT_TRUE(double_click());
    view::UndoTrimForMemory();
    EXPECT_EQ(ClefSelector().opened, opened + 1);
    EXPECT_EQ(ClefSelector().window, nullptr) << "closed after the choice";
    EXPECT_EQ(song::UnitData2(clef_event()), 7);
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    Repaint();
    EXPECT_EQ(ClefInForce(Staff(c).list, bar2 + Staff(c).input.offset + kQ, 2), 7);
    // A click beside the selector (the right button here) closes it with the clef as it was.
    ClefSelector().observer = [](const ClefSelectorState& s) {
        if (s.waiting) gui::PostMessage(static_cast<gui::HWND>(s.window), gui::WM_RBUTTONDOWN, 0, 0);
    };
    ASSERT_TRUE(double_click());
    view::UndoTrimForMemory();
    EXPECT_EQ(song::UnitData2(clef_event()), 7);
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(song::UnitData2(clef_event()), 1) << "undo gives the bass clef back";
    ClefSelector().observer = nullptr;
    // The tablature clef opens its page; a drum clef nothing.
    static int g_page = -1;
    view::InstallCommandCatalogue();
    const view::CommandRecord* page_command = view::FindCatalogueCommand(252, nullptr);
    ASSERT_NE(page_command, nullptr);
    // The command's record is copied, because setting a handler overwrites it. The copy gives the
    // old handler back at the end of the test.
    const view::CommandRecord kept = *page_command;
    ASSERT_TRUE(view::SetCommandHandler(
        252, [](int page) { return g_page = page, 0; }, 5));
    // The clef's number is written into the event directly, past the editor, so the cached layout
    // has to be dropped by hand for the change to be seen.
    song::CurrentSong()->ptr(clef_event())[4] = kTablatureClef;
    InvalidateScoreCaches(seq, INT32_MIN);
    ASSERT_TRUE(double_click());
    EXPECT_EQ(g_page, 5);
    song::CurrentSong()->ptr(clef_event())[4] = 10;
    InvalidateScoreCaches(seq, INT32_MIN);
    const int before = ClefSelector().opened;
    ASSERT_TRUE(double_click());
    EXPECT_EQ(ClefSelector().opened, before);
    view::SetCommandHandler(252, kept.handler, kept.parameter);
}

// The clef a staff starts with comes from its style: the clef chosen for it goes into the style's
// staff, in one undo step, and the staff reads in it.
TEST_F(ScoreSignsTest, ADoubleClickOnTheStaffsOwnClefChangesItsStyle) {
    uint8_t* c = OpenImported();
    if (!c) GTEST_SKIP() << "csvmidi is not installed";
    const int32_t bar3 = kBar1Position + 8 * kQ;
    ASSERT_EQ(StepAt(c, bar3), -3) << "C5 in the treble clef";
    const ScoreHit* own = nullptr;
    // The clef at the start of a staff has its own list of boxes, since no event in the song
    // belongs to it. The first staff's box is found by the display list it refers to.
    for (const ScoreHit& h : ScoreViewOf(c)->own_clefs)
        if (h.list == &Staff(c).list && !own) own = &h;
    ASSERT_NE(own, nullptr);
    const int32_t x = (own->left + own->right) / 2, y = (own->top + own->bottom) / 2;
    const song::Addr header = song::SequencePointerOrNull(Staff(c).input.sequence);
    ASSERT_NE(header, 0u);
    const int32_t style = int16_t(platform::le16(song::CurrentSong()->ptr(header + seqscore::kStyle)));
    const int stave = Staff(c).input.staff;
    auto style_clef = [&] {
        // A style's record is a header followed by its staves, all of one size; the clef is one
        // byte within the staff. The pointer is asked for at each call, as undo may move the
        // record.
        return GetScoreStyle(style)[sty::kHeader + size_t(stave) * stv::kSize + stv::kClef];
    };
    ASSERT_EQ(style_clef(), 2);
    ClefSelector().observer = [](const ClefSelectorState& s) {
        if (!s.waiting) return;
        const gui::LPARAM p = gui::MakeLParam(1 * kClefSelectorStep + 12, 40); // the bass clef
        gui::PostMessage(static_cast<gui::HWND>(s.window), gui::WM_LBUTTONDOWN, 1, p);
        gui::PostMessage(static_cast<gui::HWND>(s.window), gui::WM_LBUTTONUP, 0, p);
    };
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    ASSERT_TRUE(ScoreClickDispatch(c, x, y, 2, scoretool::kPointer));
    ClefSelector().observer = nullptr;
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    EXPECT_EQ(style_clef(), 1);
    Update();
    EXPECT_EQ(Staff(c).input.clef, 1);
    // From the bass staff's top line A3 up to C5 are nine letters. In the treble clef the same
    // note was three steps under the top line.
    EXPECT_EQ(StepAt(c, bar3), 9) << "C5 above the bass staff";
    ASSERT_TRUE(view::UndoLastStep());
    Update();
    EXPECT_EQ(style_clef(), 2);
    EXPECT_EQ(StepAt(c, bar3), -3);
    // A single click on it is no edit.
    EXPECT_FALSE(ScoreClickDispatch(c, x, y, 1, scoretool::kEraser));
}

// The same by a real pointer: a double click opens the selector and a click on a clef there
// takes it; a double click whose second press is held and let go over a clef takes that one.
TEST_F(ScoreSignsTest, TheClefSelectorByARealPointer) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    uint8_t* c = OpenImported();
    ASSERT_NE(c, nullptr);
    const int32_t seq = Staff(c).input.sequence, space = ScoreMetrics().staff_space;
    const StaffPlacement at = ScoreStaffPlacement(c, Staff(c));
    ASSERT_EQ(PaletteInsertItem(c, 4, 1, X(c, kBar1Position + 4 * kQ), at.top + space), 1);
    Repaint();
    auto clef_value = [&] {
        const song::Addr e = EventWhere(seq, [](song::Addr n) {
            return (song::UnitStatus(n) & 0xF0) == 0x70 && song::UnitData1(n) == kClefChangeKind;
        });
        return e ? song::UnitData2(e) : -1;
    };
    ASSERT_EQ(clef_value(), 1);
    static bool g_waited = false;
    static std::string g_shot;
    // Also watches whether the selector ever waited for a click, which tells the two ways of
    // choosing apart, and takes a picture when the pointer is over clef 7.
    ClefSelector().observer = [](const ClefSelectorState& s) {
        // A click lost on a loaded machine must not hold the test for ever: a waiting selector
        // takes an Escape after ten seconds, and the checks below tell what went wrong.
        if (s.waiting && s.window)
            gui::SetTimer(static_cast<gui::HWND>(s.window), 0x7e57, 10000,
                          [](gui::HWND w, uint32_t, uintptr_t, uint32_t) {
                              gui::SendMessage(w, gui::WM_KEYDOWN, gui::WPARAM(gui::VK_ESCAPE), 0);
                          });
        // Stays true once it was seen; the test clears it before the second choice.
        g_waited = g_waited || s.waiting;
        if (!g_shot.empty() && s.hover == 7) {
            Settle();
            EXPECT_TRUE(gui::GrabScreenToPng(g_shot));
            g_shot.clear();
        }
    };
    g_shot = OutDir() + "score-clef-selector-screen.png";
    const ScoreHit* h = HitOf(c, dobj::kClef);
    ASSERT_NE(h, nullptr);
    const gui::Point p = Screen((h->left + h->right) / 2, (h->top + h->bottom) / 2);
    // The selector opens 12 pixels left of and below the click, kept on the screen; clef k's
    // middle is 24 k further.
    const gui::Rect area = gui::GetWorkArea();
    auto left_of = [&](int32_t x) { return std::clamp(x - 12, area.left, area.right - kClefSelectorWidth); };
    auto clef_x = [&](int k) {
        return std::to_string(left_of(p.x) + k * kClefSelectorStep + kClefSelectorStep / 2);
    };
    // The middle of the selector's height, which begins 12 pixels below the click.
    const std::string row = std::to_string(p.y + 12 + kClefSelectorHeight / 2);
    const int opened = ClefSelector().opened;
    Xdotool({"mousemove",
             std::to_string(p.x),
             std::to_string(p.y),
             "sleep",
             "0.3",
             "click",
             "--repeat",
             "2",
             "--delay",
             "80",
             "1",
             "sleep",
             "0.5",
             "mousemove",
             clef_x(6),
             row,
             "sleep",
             "0.2",
             "mousemove",
             clef_x(7),
             row,
             "sleep",
             "0.4",
             "click",
             "1",
             "sleep",
             "0.4"});
    EXPECT_EQ(ClefSelector().opened, opened + 1);
    EXPECT_TRUE(g_waited) << "it waited for the click";
    EXPECT_EQ(clef_value(), 7);
    EXPECT_EQ(ClefSelector().window, nullptr);
    Repaint();
    h = HitOf(c, dobj::kClef);
    ASSERT_NE(h, nullptr);
    const gui::Point q = Screen((h->left + h->right) / 2, (h->top + h->bottom) / 2);
    g_waited = false;
    const std::string row2 = std::to_string(q.y + 12 + kClefSelectorHeight / 2);
    const std::string x5 = std::to_string(left_of(q.x) + 5 * kClefSelectorStep + kClefSelectorStep / 2);
    // A click, 80 milliseconds, and then a press that is held: the second press of a double click.
    // The pointer goes to clef 5 with the button down, and the release is the choice.
    Xdotool({"mousemove",
             std::to_string(q.x),
             std::to_string(q.y),
             "sleep",
             "0.3",
             "click",
             "1",
             "sleep",
             "0.08",
             "mousedown",
             "1",
             "sleep",
             "0.4",
             "mousemove",
             x5,
             std::to_string(q.y + 20),
             "sleep",
             "0.2",
             "mousemove",
             x5,
             row2,
             "sleep",
             "0.4",
             "mouseup",
             "1",
             "sleep",
             "0.4"});
    EXPECT_EQ(ClefSelector().opened, opened + 2);
    // The selector never came to wait for a click, because the button was still down when it
    // opened and the release already chose.
    EXPECT_FALSE(g_waited) << "taken while held";
    EXPECT_EQ(clef_value(), 5);
    // Escape closes the waiting selector with the clef as it was (held as a hand holds it: the
    // selector reads the key's state).
    Repaint();
    h = HitOf(c, dobj::kClef);
    ASSERT_NE(h, nullptr);
    const gui::Point e = Screen((h->left + h->right) / 2, (h->top + h->bottom) / 2);
    Xdotool({"mousemove",
             std::to_string(e.x),
             std::to_string(e.y),
             "sleep",
             "0.3",
             "click",
             "--repeat",
             "2",
             "--delay",
             "80",
             "1",
             "sleep",
             "0.5",
             "keydown",
             "Escape",
             "sleep",
             "0.3",
             "keyup",
             "Escape",
             "sleep",
             "0.4"});
    EXPECT_EQ(ClefSelector().opened, opened + 3);
    EXPECT_EQ(ClefSelector().window, nullptr);
    EXPECT_EQ(clef_value(), 5);
    ClefSelector().observer = nullptr;
    // With Ctrl held the double click opens the clef settings page instead.
    static int g_page = -1;
    view::InstallCommandCatalogue();
    const view::CommandRecord* page_command = view::FindCatalogueCommand(255, nullptr);
    ASSERT_NE(page_command, nullptr);
    const view::CommandRecord kept = *page_command;
    ASSERT_TRUE(view::SetCommandHandler(
        255, [](int page) { return g_page = page, 0; }, 6));
    Repaint();
    h = HitOf(c, dobj::kClef);
    ASSERT_NE(h, nullptr);
    const gui::Point r = Screen((h->left + h->right) / 2, (h->top + h->bottom) / 2);
    // Ctrl goes down before the two clicks and up after them, so both are made with the key held.
    // The handler put in for command 255 notes the page instead of opening it.
    Xdotool({"mousemove",
             std::to_string(r.x),
             std::to_string(r.y),
             "sleep",
             "0.3",
             "keydown",
             "ctrl",
             "sleep",
             "0.2",
             "click",
             "--repeat",
             "2",
             "--delay",
             "80",
             "1",
             "sleep",
             "0.3",
             "keyup",
             "ctrl",
             "sleep",
             "0.3"});
    EXPECT_EQ(g_page, 6);
    EXPECT_EQ(ClefSelector().opened, opened + 3) << "no selector";
    view::SetCommandHandler(255, kept.handler, kept.parameter);
}

// An octave line's end handle, dragged right by a real pointer, makes the line longer in one undo
// step; its start stays.
TEST_F(ScoreSignsTest, AnOctaveLinesEndDragsLonger) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    uint8_t* c = OpenImported();
    ASSERT_NE(c, nullptr);
    // From bar 1's second beat: its end well inside the virtual screen, with room to the right.
    const int32_t seq = Staff(c).input.sequence, from = kBar1Position + kQ;
    const StaffPlacement at = ScoreStaffPlacement(c, Staff(c));
    ASSERT_EQ(PaletteInsertItem(c, 4, 6, X(c, from), at.top - 2 * ScoreMetrics().staff_space), 1);
    Repaint();
    const ScoreHit* end = HitOf(c, dobj::kOctaveBegin, handlemask::kLineEnd);
    ASSERT_NE(end, nullptr);
    const gui::Point p = Screen((end->left + end->right) / 2, (end->top + end->bottom) / 2);
    // The drag goes 90 pixels to the right. The pointer stops at the edge of the screen, so
    // without this room the line would become longer by less, or not at all.
    ASSERT_LT(p.x + 90, gui::GetWorkArea().right);
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    Xdotool(Drag(p, {{20, 0}, {60, 0}, {90, 0}}));
    const song::Addr line = EventWhere(seq, [](song::Addr e) {
        return (song::UnitStatus(e) & 0xF0) == 0x70 && song::UnitData1(e) == kOctaveLineKind;
    });
    ASSERT_NE(line, 0u);
    // It was inserted four quarters long, so anything above that came from the drag. The exact
    // length depends on the zoom and is left open.
    EXPECT_GT(song::EventLengthIfAny(line), 4 * kQ);
    EXPECT_EQ(song::WordPosition(song::UnitWord(line)), from);
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    Repaint();
    EXPECT_TRUE(gui::GrabWindowToPng(record->window, OutDir() + "score-octave-line-longer.png"));
}

// Floating palettes: a group's window, its place and its clicks.
class FloatingPaletteTest : public ScoreXDragTest {
protected:
    void TearDown() override {
        // Palettes are windows beside the score window and outlive a test's own variables. They
        // are closed here before the fixture takes the score windows down.
        ResetFloatingPalettes();
        ScoreXDragTest::TearDown();
    }
};

TEST_F(FloatingPaletteTest, AGroupOpensAtItsDefaultPlaceAndAClickSelectsAnItem) {
    InitScorePalettes();
    ResetFloatingPalettes();
    gui::HWND w = OpenFloatingPalette(-1, -1, 5, floatpal::kShapeWrapped);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsPaletteWindow(w));
    // The answer is the group's index plus one, so group 5 gives 6 and 0 is free to mean that the
    // window is no palette, as for the frame on the next line.
    EXPECT_EQ(FindPaletteWindow(w), 6);
    EXPECT_EQ(FindPaletteWindow(app::Shell().frameWindow), 0);
    const gui::Point d = FloatingPaletteDefault(5);
    EXPECT_EQ(gui::GetWindowRect(w).left, d.x) << "first use: its default place";
    EXPECT_EQ(gui::GetWindowRect(w).top, d.y);
    // A place off every screen gives the default place too; one on screen is taken.
    EXPECT_EQ(gui::GetWindowRect(OpenFloatingPalette(-5000, 90000, 5, 1)).left, d.x);
    EXPECT_EQ(gui::GetWindowRect(OpenFloatingPalette(40, 50, 5, 1)).left, 40);
    EXPECT_EQ(FloatingPalettes().palettes[5].shape, 1);
    // A screenset's width picks the nearest shape; palettes past 18 are not opened.
    const gui::Point column = FloatingPaletteSize(7, floatpal::kShapeColumn);
    // This call counts palettes from 1, so 8 is index 7. A width one pixel more than that of the
    // column shape is nearer to it than to the other shapes.
    OpenFloatingPaletteSized(30, 30, column.x + 1, 8);
    EXPECT_EQ(FloatingPalettes().palettes[7].shape, floatpal::kShapeColumn);
    // The same limit in the two ways of counting: number 19 and index 18 are both the first one
    // past the end.
    EXPECT_EQ(OpenFloatingPaletteSized(30, 30, 100, 19), nullptr);
    EXPECT_EQ(OpenFloatingPalette(30, 30, 18, 0), nullptr);
    // A click on the third dynamic selects it.
    PaletteFontScale(0);
    const int32_t width = gui::GetClientRect(w).width();
    int32_t cx = -1, cy = -1;
    for (int32_t y = 0; y < 60 && cx < 0; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (FloatingPaletteItemAt(5, width, x, y) == 2) {
                cx = x + 2, cy = y + 2;
                break;
            }
    PaletteFontScale(1);
    ASSERT_GE(cx, 0);
    // Sent directly to the window, so both are handled before the next line and no pumping is
    // needed.
    gui::SendMessage(w, gui::WM_LBUTTONDOWN, 1, gui::MakeLParam(cx, cy));
    gui::SendMessage(w, gui::WM_LBUTTONUP, 0, gui::MakeLParam(cx, cy));
    EXPECT_EQ(PaletteSelection(5), 2);
    gui::InvalidateRect(w, nullptr, false);
    for (int i = 0; i < 5; ++i)
        PumpAll();
    EXPECT_GT(FloatingPalettes().draws, 0);
    EXPECT_TRUE(gui::GrabWindowToPng(w, OutDir() + "floating-palette-dynamics.png"));
}

TEST_F(FloatingPaletteTest, ADoubleClickOnAPartBoxGroupTearsItOff) {
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open(true);
    ASSERT_NE(c, nullptr);
    InitScorePalettes();
    gui::MoveWindow(record->window, 60, 0, 900, 400, true); // room left of the column for the palette
    Repaint();
    const ScorePanelLayout panel = LayoutScorePanel(c);
    PartBoxState& box = ScoreViewFor(c).part_box;
    PaletteFontScale(0);
    const std::vector<PartBoxCell> cells =
        LayoutPartBox(box, panel.part_box.x, panel.part_box.y, panel.part_box.w, panel.part_box.h);
    PaletteFontScale(1);
    // The first cell of group 1 will do, as a double click tears off the whole group and not one
    // item.
    const auto pedal =
        std::find_if(cells.begin(), cells.end(), [](const PartBoxCell& k) { return k.group == 1; });
    ASSERT_NE(pedal, cells.end());
    const int32_t x = pedal->x + 2, y = pedal->y + 2;
    ASSERT_TRUE(ScorePanelClick(c, x, y, 2));
    const gui::HWND w = FloatingPalettes().palettes[1].window;
    ASSERT_NE(w, nullptr);
    const gui::Point at = Screen(x, y);
    // The palette opens beside the pointer at fixed distances to the left and below. Without the
    // room made above, the screen's edge would push it to another place.
    EXPECT_EQ(gui::GetWindowRect(w).left, at.x - floatpal::kMouseLeft);
    EXPECT_EQ(gui::GetWindowRect(w).top, at.y + floatpal::kMouseBelow);
}

// The source of the drag is a window of its own here and not the score's column, so the press and
// the release are in different windows.
TEST_F(FloatingPaletteTest, AnItemDraggedFromAFloatingPaletteIntoTheScoreIsInserted) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    ASSERT_TRUE(Import());
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    InitScorePalettes();
    gui::HWND w = OpenFloatingPalette(500, 300, 0, floatpal::kShapeRow);
    ASSERT_NE(w, nullptr);
    // Names the score window that takes what is dropped; the palette itself belongs to no
    // particular one.
    FloatingPalettes().target = c;
    Settle();
    Repaint();
    PaletteFontScale(0);
    const int32_t width = gui::GetClientRect(w).width();
    int32_t cx = -1, cy = -1;
    for (int32_t y = 0; y < 60 && cx < 0; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (FloatingPaletteItemAt(0, width, x, y) == 2) {
                cx = x + 3, cy = y + 4;
                break;
            }
    PaletteFontScale(1);
    ApplyScoreViewZoom(*ScoreViewOf(c));
    ASSERT_GE(cx, 0);
    // Converted from the palette's own coordinates. Screen() would take the score window's origin
    // and miss the cell.
    gui::Point from{cx, cy};
    gui::ClientToScreen(w, &from);
    const ScoreViewStaff& staff = ScoreViewOf(c)->staves[0];
    const int32_t seq = staff.input.sequence;
    const StaffPlacement at = ScoreStaffPlacement(c, staff);
    constexpr int32_t kQ = 960 * 256;
    const int32_t position = kBar1Position + 3 * kQ;
    const gui::Point to =
        Screen(ScoreViewPositionX(c, position + staff.input.offset), at.top + ScoreMetrics().staff_space);
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    // The move half way comes first, so the drag is already under way when the pointer enters the
    // score window.
    Xdotool(Drag(from, {{(to.x - from.x) / 2, (to.y - from.y) / 2}, {to.x - from.x, to.y - from.y}}));
    EXPECT_EQ(FloatingPalettes().last_index, 2);
    ASSERT_EQ(FloatingPalettes().inserts, 1)
        << "from " << from.x << "," << from.y << " to " << to.x << "," << to.y;
    EXPECT_EQ(FloatingPalettes().last_tag, "Insert\n1  4  1   1") << "the help tag over the staff";
    EXPECT_FALSE(editors::HelpTag().shown);
    song::Addr made = 0;
    for (song::Addr n = song::FirstEventOfSequence(seq); n && !song::EventListEndsAt(n);
         n = song::NextEvent(n))
        if ((song::UnitStatus(n) & 0xF0) == 0x90 && song::UnitData1(n) == 74 &&
            song::WordPosition(song::UnitWord(n)) == position && song::UnitSelected(n))
            made = n;
    EXPECT_NE(made, 0u) << "a quarter note D5 where it was let go";
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
}

// In three shards, each on a virtual screen of its own, which CTest runs side by side.
class ScoreXDrags : public ::testing::TestWithParam<int> {};

TEST_P(ScoreXDrags, ToolsByARealPointerUnderTheVirtualXServer) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    if (!HaveTools()) GTEST_SKIP() << "csvmidi or xdotool missing";
    // The filter names the fixtures that use the pointer and not this test itself, so the started
    // process does not start further ones. The variables switch the pointer tests on and give each
    // process its third of them, and the small screen is the one the tests' positions are made
    // for.
    const test::ChildResult run = test::RunSelfOnVirtualScreen(
        "ScoreXDragTest.*:NoteAttributesTest.*:SettingsPagesTest.*:FloatingPaletteTest.*:ScoreSignsTest.*:"
        "ParameterBoxTest.ARealPointer*",
        "640x480x24",
        {"MIZAR_SCREEN_CHECK=1", "GTEST_TOTAL_SHARDS=3", "GTEST_SHARD_INDEX=" + std::to_string(GetParam())});
    // The result of the whole shard is one status. The output of the started process is added to
    // the failure, as it is the place where the failing test is named.
    EXPECT_EQ(run.status, 0) << run.out;
}

// Three values, 0 to 2, which has to agree with the total number of shards given above: with
// fewer, some of the tests would never run.
INSTANTIATE_TEST_SUITE_P(Shards, ScoreXDrags, ::testing::Range(0, 3));

} // namespace
