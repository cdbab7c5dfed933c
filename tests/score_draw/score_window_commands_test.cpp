// The score window's requests, view and key commands, and the small routines the score's windows
// share, over a song csvmidi made.
#include "score/draw/score_panel.h"
#include "score/draw/score_window_commands.h"
#include "testsupport/checkout_paths.h"

#include <fstream>
#include <unistd.h>

#include "app/platform/alert.h"
#include "app/window_record.h"
#include "child_process.h"
#include "editors/step_input_keyboard.h"
#include "environment/env_objects.h"
#include "midifunctions/smf_import.h"
#include "platform/core/byteorder.h"
#include "score/draw/display_drawing.h"
#include "score/draw/score_menus.h"
#include "score/draw/score_symbols.h"
#include "score/draw/score_tools.h"
#include "score/draw/score_view.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/attributes.h"
#include "score/layout/display_list.h"
#include "score/layout/score_fonts.h"
#include "score/layout/xmap.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/window/score_formats.h"
#include "score/window/score_palettes.h"
#include "score/window/score_settings_pages.h"
#include "score/window/score_utilities.h"
#include "score/window/staff_table.h"
#include "song/arena.h"
#include "song/events.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/command_run.h"
#include "viewengine/default_setup.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/key_commands.h"
#include "viewengine/messages.h"
#include "viewengine/scroll_areas.h"
#include "viewengine/spec.h"
#include "viewengine/spec_window.h"
#include "viewengine/undo.h"
#include "windows_fixture.h"

using namespace mizar;
using namespace mizar::score;

namespace {

// The routine approximates, so exact results are asked only on the axes, at zero and for 3-4-5.
// The diagonal may miss 141.4 by about one. The last case pins the approximation itself: the true
// length of (-3000, 1000) is about 3162, the routine gives 3171, and a more accurate routine would
// fail here.
TEST(ScoreUtilities, FastHypotIsExactOnTheAxesAndCloseElsewhere) {
    EXPECT_EQ(FastHypot(3, 4), 5);
    EXPECT_EQ(FastHypot(0, -7), 7);
    EXPECT_EQ(FastHypot(-9, 0), 9);
    EXPECT_EQ(FastHypot(0, 0), 0);
    EXPECT_NEAR(FastHypot(100, -100), 141, 1);
    EXPECT_EQ(FastHypot(-3000, 1000), 3171) << "within 0.3 % of 3162";
}

TEST(ScoreUtilities, TheWildcardSuffixIsCutOnlyWhenItMatches) {
    std::string name = "SONG.MZG";
    EXPECT_EQ(StripWildcardSuffix(&name, ".???"), 1);
    EXPECT_EQ(name, "SONG");
    EXPECT_EQ(StripWildcardSuffix(&name, ".???"), 0);
    EXPECT_EQ(name, "SONG");
    // Both ".cd" and ".b.cd" match ".*" at the end of this name. Cutting the shorter one would
    // leave "a.b".
    std::string longer = "a.b.cd";
    EXPECT_EQ(StripWildcardSuffix(&longer, ".*"), 1);
    EXPECT_EQ(longer, "a") << "the longest matching end goes";
    // Four characters follow the dot, one more than the three question marks take, so nothing
    // matches.
    std::string short_end = "a.bcde";
    EXPECT_EQ(StripWildcardSuffix(&short_end, ".???"), 0);
}

TEST(ScoreUtilities, IndexSearchesAndRectangles) {
    EXPECT_EQ(CharIndex('c', "abc"), 2);
    EXPECT_EQ(CharIndex('z', "abc"), -1);
    // The result is an offset into the first string: "Grand " is six characters long, so "STAFF"
    // is found at 6. An empty search text is found at 0, and one longer than the text searched
    // gives -1.
    EXPECT_EQ(FindNoCase("Grand Staff", "STAFF"), 6);
    EXPECT_EQ(FindNoCase("Grand", ""), 0);
    EXPECT_EQ(FindNoCase("Grand", "grands"), -1);
    // The fields run left, top, right, bottom. Moving by (5, -5) gives 15, 15, 35, 35, the
    // rectangle that the scaling below starts from.
    gui::Rect r{10, 20, 30, 40};
    OffsetRect(&r, 5, -5);
    EXPECT_EQ(r.left, 15);
    EXPECT_EQ(r.bottom, 35);
    gui::Rect out;
    // From 72 to 144 doubles each coordinate, 15 to 30 and 35 to 70, and the call returns the
    // resolution the result is in.
    EXPECT_EQ(ScaleRect(r, &out, 72, 144), 144);
    EXPECT_EQ(out.left, 30);
    EXPECT_EQ(out.bottom, 70);
    // Without a source resolution there is no ratio to scale by, so the rectangle is copied. The
    // returned resolution is the target when one is given, 300 below, and 72 when that is zero
    // too.
    EXPECT_EQ(ScaleRect(r, &out, 0, 0), 72);
    EXPECT_EQ(out.left, 15) << "copied as it is";
    EXPECT_EQ(ScaleRect(r, &out, 0, 300), 300);
    EXPECT_EQ(out.right, r.right);
}

// Hands out the messages already waiting, then lets the gui layer process its own events. It takes
// at most 50 messages, so a window that posts a new one while handling the last cannot keep a test
// running for ever.
void CommandPump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

// Titles are compared whole, with their leading spaces and ampersands, so a test must spell them
// just as the table does. The table ends at the item whose kind is zero; items without a title are
// passed over.
const app::MenuItem* ViewItem(const char* title) {
    for (const app::MenuItem* i = g_score_view_command_items; i->kind; ++i)
        if (i->title && std::string(i->title) == title) return i;
    return nullptr;
}

// One handler serves three purposes. The low byte of its argument is the item's parameter, and the
// bits above say what is wanted: 0x100 asks whether the item is enabled, 0x200 whether it is
// checked, and neither bit runs it. An unknown title gives -1, which is neither of the answers 0
// and 1 that the tests expect.
int16_t AskEnabled(const char* title) {
    const app::MenuItem* i = ViewItem(title);
    return i ? i->handler(int16_t((i->parameter & 0xFF) | 0x100)) : -1;
}
int16_t AskChecked(const char* title) {
    const app::MenuItem* i = ViewItem(title);
    return i ? i->handler(int16_t((i->parameter & 0xFF) | 0x200)) : -1;
}
int16_t Choose(const char* title) {
    const app::MenuItem* i = ViewItem(title);
    return i ? i->handler(int16_t(i->parameter & 0xFF)) : -1;
}

// Gives each test a frame, a song and a score window type with default styles. A test imports the
// piano and drums song if it needs notes, opens a window with Open(), acts on its content and then
// calls Cycle() so that posted work and painting have happened before it looks.
class ScoreCommandsTest : public WindowsTest {
protected:
    // The score's state outlives a single test, so it is reset before anything is installed. The
    // command catalogue and the score window are in place before the frame and song open, and the
    // default styles are created after that, before the settings are stored.
    void SetUp() override {
        WindowsTest::SetUp();
        environment::InstallEnvironmentSongServices();
        ResetScoreStyleState();
        ResetScoreWindows();
        ResetScoreViews();
        ResetScoreGlyphState();
        ResetScoreDrawing();
        InitScoreFontTables(ScoreFontBlockTable());
        view::InstallCommandCatalogue();
        InstallScoreWindow();
        OpenFrameAndSong();
        CreateDefaultScoreStyles();
        StoreScoreSettings();
        // Last, so that the alert log starts empty for the test; one test below counts its entries
        // from zero.
        app::AlertTestReset();
    }
    // Runs against the order of SetUp: the score's views and windows are dropped first, while the
    // windows that the base class takes down still exist.
    void TearDown() override {
        app::AlertTestReset();
        ResetScoreViews();
        ResetScoreWindows();
        WindowsTest::TearDown();
    }
    // Converts the CSV song to a MIDI file in the test's own home directory and reads it into the
    // current song. False stands alike for a missing program, a conversion that ended with an
    // error and a file the reader refused; the callers skip their test on it.
    bool Import() {
        if (access("/usr/bin/csvmidi", X_OK) != 0) return false;
        const std::string mid = home_.path() + "/commands.mid";
        const test::ChildResult r =
            test::RunChild({"csvmidi", test::Cat({SCORE_DRAW_TEST_DIR, "/piano_drums.csv"}), mid});
        if (r.status != 0) return false;
        std::ifstream in(mid, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The reader reports failure with a negative number, so zero counts as success.
        return midifunctions::SmfReadFile(bytes.data(), bytes.size()) >= 0;
    }
    // Returns the content of a new score window that has already been laid out and painted, so a
    // test can read its staves at once. The result is null when no window opened; the EXPECT
    // records that failure but does not stop the test, which is why callers assert the pointer.
    uint8_t* Open() {
        app::WindowRecord* r = view::OpenWindowOfType(0x7048, 4);
        EXPECT_NE(r, nullptr);
        if (!r) return nullptr;
        // A fixed size keeps the layout and the click positions the same from run to run.
        gui::MoveWindow(r->window, 0, 0, 900, 420, true);
        gui::InvalidateRect(r->window, nullptr, false);
        Cycle();
        return view::EditorWindowOfRecord(r)->content();
    }
    // Update rounds come first, since they act on posted requests and can leave windows to be
    // painted; the message pump then paints them. Both run several times so that work left over by
    // one round is taken up by the next.
    void Cycle() {
        for (int i = 0; i < 4; ++i)
            view::RunUpdateCycle();
        for (int i = 0; i < 5; ++i)
            CommandPump();
    }
    // The notes of the window's first staff.
    std::vector<song::Addr> Notes(uint8_t* c) {
        // Tests that change the sequence call this again afterwards instead of keeping the old
        // addresses, because an edit can move the events that follow it.
        std::vector<song::Addr> out;
        const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
        // The high half of the status byte is 0x90 for a note whatever its channel, so the low
        // half is masked off. The walk ends at a zero address or at the list's end mark.
        for (song::Addr n = song::FirstEventOfSequence(seq); n && !song::EventListEndsAt(n);
             n = song::NextEvent(n))
            if ((song::UnitStatus(n) & 0xF0) == 0x90) out.push_back(n);
        return out;
    }
};

TEST_F(ScoreCommandsTest, MessagesOfOneCycleCostOneLayout) {
    if (!Import()) GTEST_SKIP() << "csvmidi is not installed";
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ScoreView* v = ScoreViewOf(c);
    ASSERT_NE(v, nullptr);
    ASSERT_FALSE(v->staves.empty());
    // Opening the window has already laid it out, so the test compares differences from these
    // counts and not absolute numbers.
    const int builds = v->builds, relayouts = v->relayouts;
    view::PostMsg(526);
    view::PostMsg(538);
    Cycle();
    EXPECT_EQ(v->relayouts - relayouts, 1);
    EXPECT_EQ(v->builds - builds, 1);
    EXPECT_FALSE(v->staves.empty()) << "laid out again at the paint";
    // A value message adds its bits; a redraw alone lays nothing out.
    view::PostMsgToWindowValue(546, c, 0, scorerequest::kRedrawContent);
    Cycle();
    // Still 1, counted from the start of the test: the redraw request added neither a layout nor a
    // build.
    EXPECT_EQ(v->relayouts - relayouts, 1);
    EXPECT_EQ(v->builds - builds, 1);
    // A later cycle lays out once more.
    view::PostMsgEx(526, nullptr, 0, 0, 0, 0, 0);
    Cycle();
    // One layout came from the first pair of messages and one from this cycle.
    EXPECT_EQ(v->relayouts - relayouts, 2);
}

TEST_F(ScoreCommandsTest, PageEditTogglesAndLineLayoutResetsOnlyThere) {
    if (!Import()) GTEST_SKIP() << "csvmidi is not installed";
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(ActiveScoreContent(), c);
    EXPECT_EQ(AskEnabled(" Reset &Line Layout"), 0) << "the linear view has no line layout";
    EXPECT_EQ(AskEnabled(" Print &View"), 0);
    EXPECT_EQ(AskChecked("  &Page Edit"), 0);
    const int builds = ScoreViewOf(c)->builds;
    // Takes the key command's way in, handler and parameter from the catalogue, while the menu is
    // used only to ask for the state. Both must therefore work on the same flag.
    ASSERT_EQ(view::FindCommandEntry(202)->handler(view::FindCommandEntry(202)->parameter), 1);
    Cycle();
    EXPECT_EQ(AskChecked("  &Page Edit"), 1);
    EXPECT_TRUE(ScoreViewFlags(c) & scoreviewflag::kPageEdit);
    EXPECT_GT(ScoreViewOf(c)->builds, builds) << "the staves are chosen again for the pages";
    EXPECT_EQ(AskEnabled(" Reset &Line Layout"), 1);
    EXPECT_EQ(Choose(" Print &View"), 1);
    EXPECT_TRUE(ScoreViewFlags(c) & scoreviewflag::kPrintView);

    const int32_t seq = view::ContentSubject(c);
    constexpr int32_t kAt = 0x960000 + 3840 * 256;
    // Puts one layout event into the sequence, so the reset has something to remove and its
    // presence can be checked after each answer.
    ASSERT_EQ(SetScoreLayoutValue(seq, 0, kAt, scoreformat::kBarsField, 2), 1);
    // The answer is queued before the command runs, because the alert is answered from this list
    // while the command waits for it. Answer 1 cancels and must leave the layout event; answer 2,
    // below, goes through with the reset.
    app::AlertTestAnswers({1});
    EXPECT_EQ(Choose(" Reset &Line Layout"), 0) << "cancelled";
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines[0], "Reset all linebreaks to their");
    EXPECT_NE(FindScoreLayoutEvent(seq, 0, kAt), 0u);
    app::AlertTestAnswers({2});
    EXPECT_EQ(Choose(" Reset &Line Layout"), 1);
    EXPECT_EQ(FindScoreLayoutEvent(seq, 0, kAt), 0u);
    EXPECT_EQ(view::Undo().pending_text, kUndoResetLinebreaks);
    // Leaving page edit leaves print view too.
    Choose("  &Page Edit");
    EXPECT_FALSE(ScoreViewFlags(c) & (scoreviewflag::kPageEdit | scoreviewflag::kPrintView));
}

TEST_F(ScoreCommandsTest, ViewTogglesNamesColumnAndHeadroom) {
    if (!Import()) GTEST_SKIP() << "csvmidi is not installed";
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    Choose(" Show Velocity");
    EXPECT_EQ(ColourView(c), colourview::kVelocity);
    EXPECT_EQ(AskChecked(" Show Velocity"), 1);
    EXPECT_EQ(AskChecked(" Normal"), 0);
    view::FindCommandEntry(205)->handler(view::FindCommandEntry(205)->parameter);
    EXPECT_EQ(ColourView(c), colourview::kBlackAndWhite);

    Choose(" Explode Pol&yphony");
    EXPECT_TRUE(ScoreViewFlags(c) & scoreviewflag::kExplodePolyphony);
    // " Show All Groups" is on at the start. The first choice turns it off with the lock still
    // set, and the second turns it on again, which is the moment the lock is released.
    Choose(" Lock Group Positions");
    Choose(" Show All Groups");
    EXPECT_EQ(AskChecked(" Show All Groups"), 0);
    Choose(" Show All Groups");
    EXPECT_EQ(AskChecked(" Show All Groups"), 1);
    EXPECT_EQ(AskChecked(" Lock Group Positions"), 0) << "showing all groups unlocks them";

    // A width set by hand shows that hiding the column remembers it: the next two choices go from
    // 120 to 0 and back to 120, where a column that forgot its width could only return at a
    // default.
    view::SetContentU16(c, xmap::kColumnWidth, 120);
    Choose(" &Instrument Names");
    EXPECT_EQ(view::ContentI16(c, xmap::kColumnWidth), 0);
    EXPECT_EQ(AskChecked(" &Instrument Names"), 0);
    Choose(" &Instrument Names");
    EXPECT_EQ(view::ContentI16(c, xmap::kColumnWidth), 120) << "the width comes back";

    // A movement of 40 ends at a headroom of 10, so it is scaled and not taken as it is. The large
    // movements show that the result is held between 0 and kMaxHeadroom.
    EXPECT_EQ(AdjustHeadroom(c, 1, 40), 10);
    EXPECT_EQ(AdjustHeadroom(c, 1, 4000), kMaxHeadroom);
    EXPECT_EQ(AdjustHeadroom(c, 1, -5000), 0);
    // Leaves a headroom that is not zero, so the reset has something to undo.
    AdjustHeadroom(c, 1, 200);
    EXPECT_EQ(AdjustHeadroom(c, 2, 0), 0) << "a double-click resets it";
}

// " Show All Groups" shows the part box's groups in their fixed order whatever was used last;
// without it the group used last comes first, unless " Lock Group Positions" holds the order.
TEST_F(ScoreCommandsTest, ThePartBoxOrderFollowsShowAllGroupsAndTheLock) {
    if (!Import()) GTEST_SKIP() << "csvmidi is not installed";
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    InitScorePalettes();
    // Redraws the window before asking, so the box is in the state that painting leaves it in. The
    // layout height of 4000 gives the groups ample room, and -1 says that the box has no cells.
    auto first_group = [&] {
        gui::InvalidateRect(view::EditorWindowOfContent(c)->record->window, nullptr, false);
        Cycle(); // the part box as the window draws it
        const std::vector<PartBoxCell> cells = LayoutPartBox(ScoreViewOf(c)->part_box, 0, 0, 120, 4000);
        return cells.empty() ? -1 : cells.front().group;
    };
    ASSERT_EQ(AskChecked(" Show All Groups"), 1);
    // The use of group 9 is recorded although the fixed order hides it. That is why 9 comes first
    // as soon as " Show All Groups" is off, without being used again.
    MovePaletteGroupToFront(ScoreViewFor(c).part_box, 9, true); // a key was used
    EXPECT_EQ(first_group(), 0) << "every group in its fixed order";
    Choose(" Show All Groups");
    EXPECT_EQ(first_group(), 9) << "the group used last first";
    Choose(" Lock Group Positions");
    EXPECT_EQ(first_group(), 9);
    // Group 12 would now come first if the order were free; 9 in front shows that the lock held.
    MovePaletteGroupToFront(ScorePartBox(c), 12, true);
    EXPECT_EQ(first_group(), 9) << "the lock keeps the order";
}

TEST_F(ScoreCommandsTest, AKeyCommandAttachesItsSymbolToTheSelectedNotesInOneUndoStep) {
    if (!Import()) GTEST_SKIP() << "csvmidi is not installed";
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    std::vector<song::Addr> notes = Notes(c);
    ASSERT_GE(notes.size(), 3u);
    song::SongArena* s = song::CurrentSong();
    // Selection is one bit in byte 5 of the event. Notes 0 and 2 get it and note 1 between them
    // does not, so a command that worked on a whole range would be caught.
    s->ptr(notes[0])[5] |= song::ev::kSelected;
    s->ptr(notes[2])[5] |= song::ev::kSelected;
    const int steps = view::UndoStepCount();
    // 276: staccato, symbol 3.
    const view::CommandRecord* staccato = view::FindCommandEntry(276);
    ASSERT_NE(staccato, nullptr);
    EXPECT_EQ(staccato->parameter, 3);
    EXPECT_EQ(staccato->handler(staccato->parameter), 1);
    EXPECT_EQ(view::Undo().pending_text, kUndoAttachSymbol);
    view::UndoTrimForMemory();
    // Two notes were changed but only one step may be added, so that a single undo takes both
    // symbols away again.
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    notes = Notes(c);
    // Symbol numbers stand in the first byte of the attribute unit; -1 means that the note has no
    // such unit.
    auto symbol_of = [](song::Addr n) {
        const song::Addr u = FindAttributeUnit(n, attr::kSymbol);
        return u ? int(song::CurrentSong()->ptr(u)[0]) : -1;
    };
    EXPECT_EQ(symbol_of(notes[0]), 3);
    EXPECT_EQ(symbol_of(notes[1]), -1) << "not selected";
    EXPECT_EQ(symbol_of(notes[2]), 3);
    // The last jazz symbol is 30.
    EXPECT_EQ(view::FindCommandEntry(805)->parameter, 30);
    EXPECT_EQ(view::FindCommandEntry(275)->parameter, 19) << "fermata down";
    ASSERT_TRUE(view::UndoLastStep());
    notes = Notes(c);
    EXPECT_EQ(symbol_of(notes[0]), -1);
    EXPECT_EQ(symbol_of(notes[2]), -1);
}

TEST_F(ScoreCommandsTest, AWindowWithoutStavesSaysSoAndItsSubjectIsMissing) {
    app::WindowRecord* r = view::OpenWindowOfType(0x7048, 4);
    ASSERT_NE(r, nullptr);
    Cycle();
    uint8_t* c = view::EditorWindowOfRecord(r)->content();
    ASSERT_NE(ScoreViewOf(c), nullptr);
    EXPECT_TRUE(ScoreViewOf(c)->nothing_shown);
    // Nothing was imported here, so the expected answer is worked out from the song itself: the
    // subject is missing exactly when its sequence has no pointer.
    EXPECT_EQ(ScoreSubjectMissing(c), song::SequencePointerOrNull(view::ContentSubject(c)) ? 0 : 1);
    ToggleScoreViewFlag(c, 0); // nothing changes
    TogglePageView(c);
    EXPECT_EQ(ScoreSubjectMissing(c), 0) << "page edit never misses its subject";
    // A block of memory that belongs to no window must be answered too, and counts as missing its
    // subject.
    uint8_t other[256] = {};
    EXPECT_EQ(ScoreSubjectMissing(other), 1);
}

TEST_F(ScoreCommandsTest, TheColourViewsColourTheHeadsByPitchOrVelocity) {
    if (!Import()) GTEST_SKIP() << "csvmidi is not installed";
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ScoreDrawing().coloured_heads, 0) << "the imported notes have no colours of their own";
    Choose(" Show Pitch");
    Cycle();
    const ScoreDisplayList& list = ScoreViewOf(c)->staves[0].list;
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    int notes = 0;
    // Records lie one behind the other and differ in size. A record of size zero ends the walk,
    // which could not move forward from it.
    for (size_t r = 0; r < list.end && RecordSize(list, r); r = NextRecord(list, r)) {
        if (RecordType(list, r) != dobj::kChord) continue;
        const size_t note = r + dobj::kNotes;
        // The display list keeps a note's event as a little-endian 32-bit offset from the
        // sequence's first event, so the address is that event plus the offset.
        const song::Addr e =
            song::FirstEventOfSequence(seq) + platform::le32(list.bytes.data() + note + dobj::kNoteEvent);
        ScoreDrawing().colour_view = colourview::kPitch;
        // Twelve entries from 16 serve the pitch classes whatever the octave: pitch 67 gives 16 +
        // 7 = 23.
        EXPECT_EQ(HeadColourEntry(list, note, seq), 16 + song::UnitData1(e) % 12);
        ScoreDrawing().colour_view = colourview::kVelocity;
        // The velocity's upper bits choose one of eight entries from 28 on: velocity 100 gives 28
        // + 6 = 34. The pitch entries end at 27, so the two views share none.
        EXPECT_EQ(HeadColourEntry(list, note, seq), 28 + (song::UnitData2(e) >> 4));
        ScoreDrawing().colour_view = colourview::kBlackAndWhite;
        EXPECT_EQ(HeadColourEntry(list, note, seq), -1);
        ++notes;
    }
    EXPECT_GT(notes, 0);
    // Clears the colour view set by hand in the loop and the head counts, so the figures below
    // come from the command and the paint alone.
    ResetScoreDrawing();
    view::FindCommandEntry(260)->handler(view::FindCommandEntry(260)->parameter);
    gui::InvalidateRect(view::EditorWindowOfContent(c)->record->window, nullptr, false);
    Cycle();
    EXPECT_EQ(ScoreDrawing().coloured_heads, ScoreDrawing().heads) << "every head drawn took its colour";
    // Without this check, a paint that drew nothing would pass the comparison above with zero on
    // both sides.
    EXPECT_GT(ScoreDrawing().heads, 0);
    Choose(" Force Black&&White");
    ResetScoreDrawing();
    gui::InvalidateRect(view::EditorWindowOfContent(c)->record->window, nullptr, false);
    Cycle();
    EXPECT_GT(ScoreDrawing().heads, 0);
    EXPECT_EQ(ScoreDrawing().coloured_heads, 0);
}

TEST_F(ScoreCommandsTest, AnEventOrTheSongPositionOutOfViewScrollsTheLinearView) {
    if (!Import()) GTEST_SKIP() << "csvmidi is not installed";
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    // Narrow enough that the last note lies beyond the right edge, so that reaching it takes a
    // scroll.
    gui::MoveWindow(w->record->window, 0, 0, 260, 420, true);
    Cycle();
    const std::vector<song::Addr> notes = Notes(c);
    ASSERT_FALSE(notes.empty());
    const song::Addr last = notes.back();
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    EXPECT_EQ(ScrollToEvent(c, last, seq, nullptr), 0) << "only a selected event";
    song::CurrentSong()->ptr(last)[5] |= song::ev::kSelected;
    ASSERT_EQ(ScrollToEvent(c, last, seq, nullptr), 1);
    ScoreUpdate(c, false);
    Cycle(); // laid out where the view went, then exact
    Cycle();
    const view::AreaRect body = ScoreBodyRect(c);
    const int32_t x = ScoreViewPositionX(c, ScoreViewOf(c)->scroll_position);
    EXPECT_GT(view::ContentU32(c, view::content::kHPosition), 0u);
    EXPECT_GE(x, body.x);
    EXPECT_LT(x, body.x + body.w) << "the note is in view";
    // ScrollToEvent answers 1 for the selected note even when it can be seen already. Whether the
    // view really moves shows in this count after ScoreUpdate.
    const int scrolls = ScoreViewOf(c)->scrolls;
    ASSERT_EQ(ScrollToEvent(c, last, seq, nullptr), 1);
    ScoreUpdate(c, false);
    EXPECT_EQ(ScoreViewOf(c)->scrolls, scrolls) << "in view already";

    // Following the song: its position at bar 1 brings the view back to the start.
    ScoreWindows().hooks.follows_song_position = [](const uint8_t*) { return true; };
    // The position is written straight into the song's header; message 1027, posted below, is what
    // makes the window look at it.
    song::SetHeaderU32(song::CurrentSong(), song::hdr::kSongPosition, uint32_t(kBar1Position));
    const uint32_t far = view::ContentU32(c, view::content::kHPosition);
    view::PostMsg(1027);
    Cycle();
    EXPECT_LT(view::ContentU32(c, view::content::kHPosition), far);
    const int32_t bar1 = ScoreViewPositionX(c, kBar1Position);
    EXPECT_GE(bar1, body.x);
    EXPECT_LT(bar1, body.x + body.w) << "bar 1 is in view";
    // Not following, the view stays.
    ScoreWindows().hooks.follows_song_position = [](const uint8_t*) { return false; };
    // Goes back to the last note first. The song position is still at bar 1, so a view that
    // followed it after all would visibly move.
    ASSERT_EQ(ScrollToEvent(c, last, seq, nullptr), 1);
    ScoreUpdate(c, false);
    Cycle();
    Cycle();
    const uint32_t there = view::ContentU32(c, view::content::kHPosition);
    view::PostMsg(1027);
    Cycle();
    EXPECT_EQ(view::ContentU32(c, view::content::kHPosition), there);
    ScoreWindows().hooks.follows_song_position = nullptr;
}

TEST_F(ScoreCommandsTest, TheScorePreferencesKeyOpensThePreferencesAtTheScorePage) {
    const int draws = ScoreSettingsPagesSeen().draws;
    // No score window is open and no song imported: the command is run by its number for the
    // score's window type alone.
    view::RunKeyCommandByNumber(256, 0x7048, true, view::kRun);
    ASSERT_NE(view::SpecWindow().record, nullptr);
    gui::InvalidateRect(view::SpecWindow().record->window, nullptr, false);
    Cycle();
    EXPECT_GT(ScoreSettingsPagesSeen().draws, draws) << "the Score page drew itself";
}

TEST_F(ScoreCommandsTest, TheNamesColumnStandsBesideTheStavesWithEachInstrument) {
    if (!Import()) GTEST_SKIP() << "csvmidi is not installed";
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    // Supplies the text for the column. The hook is shared state, so the end of the test sets it
    // back to null.
    ScoreViews().staff_name = [](int32_t instrument) { return "Instrument " + std::to_string(instrument); };
    const view::AreaRect before = ScoreBodyRect(c);
    EXPECT_EQ(view::SpecAreaListColumnWidth(c), 0);
    Choose(" &Instrument Names");
    // No width was set before in this test, so the column opens at its default.
    EXPECT_EQ(view::SpecAreaListColumnWidth(c), kDefaultNamesWidth);
    const view::AreaRect with = ScoreBodyRect(c);
    EXPECT_EQ(with.x, before.x + kDefaultNamesWidth) << "the staves move right of the column";
    gui::InvalidateRect(view::EditorWindowOfContent(c)->record->window, nullptr, false);
    Cycle();
    // The piano's two staves, then the drums: a grand staff is named once.
    ASSERT_EQ(ScoreViewOf(c)->staves.size(), 3u);
    EXPECT_EQ(ScoreViewOf(c)->names_drawn, 2);
    Choose(" &Instrument Names");
    EXPECT_EQ(view::SpecAreaListColumnWidth(c), 0);
    EXPECT_EQ(ScoreBodyRect(c).x, before.x);
    gui::InvalidateRect(view::EditorWindowOfContent(c)->record->window, nullptr, false);
    Cycle();
    EXPECT_EQ(ScoreViewOf(c)->names_drawn, 0);
    ScoreViews().staff_name = nullptr;
}

} // namespace

namespace {

TEST_F(ScoreCommandsTest, TheFunctionsAndAttributesMenusActOnTheWindowsSelection) {
    if (!Import()) GTEST_SKIP() << "csvmidi is not installed";
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    std::vector<song::Addr> notes = Notes(c);
    ASSERT_GE(notes.size(), 3u);
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    // The toggle flips the state, so it is called only for notes that are selected; the others
    // would otherwise become selected.
    for (song::Addr n : notes)
        if (song::UnitSelected(n)) song::ToggleEventSelection(n);
    song::ToggleEventSelection(notes[0]);
    song::ToggleEventSelection(notes[1]);
    // The menu bar holds both menus.
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    ASSERT_TRUE(w && w->record && w->record->menus);
    std::vector<std::string> titles;
    for (const app::MenuItem* m = static_cast<const app::MenuItem*>(w->record->menus); m->kind; ++m)
        titles.push_back(m->title);
    EXPECT_NE(std::find(titles.begin(), titles.end(), " &Functions"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), " &Attributes"), titles.end());
    // Next Object moves the selection on; a slur goes over a selected run.
    EXPECT_EQ(RunScoreCommand(c, scorecmd::kStepNext), 1);
    // The command may have changed the sequence, so the notes are fetched again before their
    // selection is read.
    notes = Notes(c);
    EXPECT_FALSE(song::UnitSelected(notes[0])) << "the step selects exclusively";
    for (song::Addr n : notes)
        if (song::UnitSelected(n)) song::ToggleEventSelection(n);
    song::ToggleEventSelection(notes[0]);
    song::ToggleEventSelection(notes[1]);
    // The slur is an event of its own in the same sequence, so the number of notes must stay the
    // same while one slur appears.
    const int before = int(Notes(c).size());
    EXPECT_EQ(RunScoreCommand(c, scorecmd::kSlurAbove), 1);
    EXPECT_EQ(view::Undo().pending_text, std::string("Slur"));
    int slurs = 0;
    // Slurs have 0x70 in the high half of the status byte and 0x40 in the low seven bits of the
    // first data byte; the eighth bit is left out of the comparison. Each match adds one to the
    // count.
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        slurs += (song::UnitStatus(e) & 0xF0) == 0x70 && (song::UnitData1(e) & 0x7F) == 0x40;
    EXPECT_EQ(slurs, 1);
    EXPECT_EQ(int(Notes(c).size()), before);
    // The slur is drawn after the next paint.
    InstallScoreSymbolDrawing();
    gui::InvalidateRect(w->record->window, nullptr, false);
    Cycle();
    EXPECT_GE(ScoreDrawing().lines, 1);
}

} // namespace

namespace {

TEST_F(ScoreCommandsTest, TheVoiceSeparationToolAsksForAPolyphonicStyle) {
    if (!Import()) GTEST_SKIP() << "csvmidi is not installed";
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    const ScoreView* v = ScoreViewOf(c);
    ASSERT_EQ(v->staves.size(), 3u);
    // Counts the matching alerts since the test began, so the expected numbers run 1, 2 and then 2
    // again when the last click raises none.
    auto alerts = [] {
        int n = 0;
        for (const auto& a : app::AlertTestLog())
            n += !a.lines.empty() && a.lines[0].find("polyphonic Score Style") != std::string::npos;
        return n;
    };
    // The drums' single staff: the alert.
    const StaffPlacement drums = ScoreStaffPlacement(c, v->staves[2]);
    EXPECT_TRUE(ScoreClickDispatch(c, 300, drums.top + 8, 1, scoretool::kVoiceSeparation));
    EXPECT_EQ(alerts(), 1);
    // The piano's two staves of one sequence, once they carry voice channels: no alert.
    const StaffPlacement piano = ScoreStaffPlacement(c, v->staves[0]);
    // The dispatch returns true whether or not the alert comes up, so only the alert count tells
    // the cases apart.
    EXPECT_TRUE(ScoreClickDispatch(c, 300, piano.top + 8, 1, scoretool::kVoiceSeparation));
    EXPECT_EQ(alerts(), 2) << "a split by pitch alone is no polyphonic style";
    // The channels are written into the view's own staves, not into a style. No Cycle() runs
    // before the click, so no new layout can replace them.
    ScoreViewOf(c)->staves[0].input.stave[stv::kChannel] = 1;
    ScoreViewOf(c)->staves[1].input.stave[stv::kChannel] = 2;
    EXPECT_TRUE(ScoreClickDispatch(c, 300, piano.top + 8, 1, scoretool::kVoiceSeparation));
    EXPECT_EQ(alerts(), 2);
}

} // namespace

namespace {

// Edit > Clear (and its key) in a score window opened on a folder takes the selected notes out of
// the staves' sequences; the folder's selected regions, the window's own subject, stay.
TEST_F(ScoreCommandsTest, EditClearRemovesTheSelectedNotesNotTheFoldersRegions) {
    if (!Import()) GTEST_SKIP() << "csvmidi is not installed";
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    const int32_t folder = view::ContentSubject(c);
    const song::Addr launches = song::FirstEventOfSequence(folder);
    ASSERT_NE(launches, 0u);
    // With the folder's regions selected as well, Clear has two selections it could take, and the
    // test shows which one it uses.
    song::SelectAllEvents(launches);
    ASSERT_NE(song::FindFirstSelectedLaunch(launches), 0u);
    std::vector<song::Addr> notes = Notes(c);
    ASSERT_GE(notes.size(), 3u);
    const int32_t seq = ScoreViewOf(c)->staves[0].input.sequence;
    // Leaves exactly one note selected, so the sequence must end up one note shorter.
    song::DeselectAllEvents(song::FirstEventOfSequence(seq));
    song::ToggleEventSelection(notes[1]);
    const size_t before = notes.size();
    // The clear command gets no window as an argument; it acts on the current content, which is
    // set here.
    view::SetCurrentContent(c);
    view::EditClearSelection();
    Cycle();
    EXPECT_EQ(Notes(c).size(), before - 1);
    EXPECT_EQ(view::Undo().pending_text, std::string("Clear"));
    // The folder's first event is looked up again, since removing a note can shift what lies
    // behind it in the song.
    ASSERT_NE(song::FirstEventOfSequence(folder), 0u);
    EXPECT_NE(song::FindFirstSelectedLaunch(song::FirstEventOfSequence(folder)), 0u)
        << "the regions are still there";
    ASSERT_FALSE(ScoreViewOf(c)->staves.empty());
}

} // namespace

namespace {

// A negative pitch counts the notes of all pitches.
int CountNotes(int32_t seq, int pitch) {
    int n = 0;
    for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        n += (song::UnitStatus(e) & 0xF0) == 0x90 && (pitch < 0 || song::UnitData1(e) == pitch);
    return n;
}

// The keyboard window's piano enters into a score window opened on a folder: into the part with
// the selected note, else the top staff's part; the note shows on its staff.
TEST_F(ScoreCommandsTest, TheKeyboardWindowEntersIntoThePartOfAScoreOnAFolder) {
    if (!Import()) GTEST_SKIP() << "csvmidi is not installed";
    uint8_t* c = Open();
    ASSERT_NE(c, nullptr);
    const ScoreView* v = ScoreViewOf(c);
    ASSERT_EQ(v->staves.size(), 3u);
    const int32_t piano = v->staves[0].input.sequence, drums = v->staves[2].input.sequence;
    ASSERT_NE(piano, drums);
    // With no note selected in either part, the target can come only from the rule for the top
    // staff.
    song::DeselectAllEvents(song::FirstEventOfSequence(piano));
    song::DeselectAllEvents(song::FirstEventOfSequence(drums));
    editors::InstallStepInputWindow();
    editors::ResetStepKeyboard();
    app::WindowRecord* k = view::OpenWindowOfType(editors::kStepInputWindowType, -1);
    ASSERT_NE(k, nullptr);
    Cycle();
    EXPECT_EQ(editors::StepTargetSequence(), piano) << "the top part";
    const int before = CountNotes(piano, 60);
    ResetScoreDrawing();
    gui::InvalidateRect(view::EditorWindowOfContent(c)->record->window, nullptr, false);
    Cycle();
    // Taken from a fresh paint after the counters were cleared, as the later count is, so the two
    // differ only by what was entered between them.
    const int heads = ScoreDrawing().heads;
    // Middle C, the third octave's first white key.
    editors::StepInputWindowClick(static_cast<uint8_t*>(k->content), editors::StepPianoLeft() + 2 * 84 + 3,
                                  editors::StepPianoTop() + 40, false);
    // The click was 2 * 84 + 3 = 171 from the piano's left edge. An octave is 84 wide, which is 12
    // for each of its seven white keys, so 171 is 3 into the third octave's first key.
    EXPECT_EQ(CountNotes(piano, 60), before + 1);
    ResetScoreDrawing();
    gui::InvalidateRect(view::EditorWindowOfContent(c)->record->window, nullptr, false);
    Cycle();
    EXPECT_GT(ScoreDrawing().heads, heads) << "the entered note shows";
    // A note selected in the drum part chooses that part.
    song::DeselectAllEvents(song::FirstEventOfSequence(piano));
    song::Addr drum = song::FirstEventOfSequence(drums);
    // Skips events that are not notes. The loop can also stop at the end of the list, so the line
    // after it checks that a note was really found.
    while (drum && !song::EventListEndsAt(drum) && (song::UnitStatus(drum) & 0xF0) != 0x90)
        drum = song::NextEvent(drum);
    ASSERT_TRUE(drum && !song::EventListEndsAt(drum));
    song::ToggleEventSelection(drum);
    EXPECT_EQ(editors::StepTargetSequence(), drums);
    // All pitches are counted, because the test does not depend on which one the insert enters.
    const int drum_notes = CountNotes(drums, -1);
    EXPECT_TRUE(editors::StepInsertNote(0));
    EXPECT_EQ(CountNotes(drums, -1), drum_notes + 1);
}

} // namespace
