// Arrange edits: counted names, lengths with Equal Length, Equal End and time stretch, the time
// shift commands, erasing by locators, and the guards of the smaller commands.
#include "arrange_fixture.h"

#include "app/menu_items.h"
#include "app/mouse_input.h"
#include "app/platform/main_loop_state.h"
#include "audio/files/view_options.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_edits.h"
#include "editors/arrange_objects.h"
#include "editors/arrange_window.h"
#include "editors/folder_tracks.h"
#include "editors/track_list.h"
#include "editors/track_protection.h"
#include "midiengine/engine_clock.h"
#include "midiengine/transport.h"
#include "score/layout/signatures.h"
#include "song/events.h"
#include "song/folder_ops.h"
#include "viewengine/clipboard.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/key_commands.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <cstring>
#include <tuple>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// Runs the arrange's editing commands on small folders of launches and compares positions,
// lengths, notes, return counts and undo texts with values worked out in bars. The first fixture
// builds launches and notes, sets locators and finds launches by sequence number; a second one on
// top of it runs commands through the menu bar, asking first whether the item is enabled. Alert
// answers are queued before the command that asks for them. Folder positions count from the song
// start and locators from kBar1, so locator values pass through SongPos.
constexpr int32_t kBarUnits = 983040, kTickUnits = 256;

class ArrangeEditsTest : public ArrangeTest {
protected:
    // The folder is emptied so the counts in the tests cover their own launches alone. Folder
    // tracks and track protection are reset through calls of their own, as a mark from another
    // test could make a command skip a track.
    void SetUp() override {
        ArrangeTest::SetUp();
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        EnsureTracks(4);
        ResetFolderTracks();
        ResetTrackProtection();
        start = int32_t(song::HeaderU32(song, song::hdr::kSongStart));
    }
    // A folder position of bar b (1-based) and its song position.
    int32_t Bar(int b) const { return start + (b - 1) * kBarUnits; }
    // Song positions count bar 1 at 0x960000, launches from the song start.
    int32_t SongPos(int32_t folder_position) {
        // With the folder at list position 0, Bar(2) becomes kBar1 + 983040. Subtracting the
        // folder's list position keeps the result right for a folder that starts later in the
        // song.
        return folder_position - song::FolderListPosition(folder, 0) - start + song::ev::kBar1;
    }
    int32_t Launch(int track, int bar, int bars, bool selected) {
        song::Addr e = song::CreateLaunch(folder, Bar(bar), -1, track, selected);
        EXPECT_NE(e, 0u);
        const int32_t n = song::ReadI16(song, e + 12);
        song::SetSequenceLength(n, bars * kBarUnits, 0);
        return n;
    }
    // Accepts region launches as well, because several tests rewrite a launch's status byte to
    // make one and then look for it by the same number. Returns 0 when the folder has no launch of
    // n.
    song::Addr LaunchOf(int32_t n) {
        for (song::Addr e = song::FirstEventOfSequence(folder);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if (((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch ||
                 (song::ReadU32(song, e) & 0xFF) == song::ev::kStatusRegionLaunch) &&
                song::ReadI16(song, e + 12) == n)
                return e;
        return 0;
    }
    int32_t PositionOf(int32_t n) { return int32_t(song::ReadU32(song, LaunchOf(n)) & 0x7fffff00u); }
    // Uses the length the launch event reports, not the sequence's, so it shows whether the launch
    // followed a change of its sequence.
    int32_t EndOf(int32_t n) { return PositionOf(n) + song::GetEventLength(LaunchOf(n)); }
    void SetLocators(int left_bar, int right_bar) {
        song::SetHeaderU32(song, song::hdr::kLeftLocator, uint32_t(SongPos(Bar(left_bar))));
        song::SetHeaderU32(song, song::hdr::kRightLocator, uint32_t(SongPos(Bar(right_bar))));
    }
    // A note in sequence n at `ticks` from its start, `length` ticks long.
    void Note(int32_t n, int32_t ticks, int32_t length) {
        // A note is two 6-byte units. The first holds position and status, velocity 100 and pitch
        // 60; the second holds the length. The position and length words are filled in below.
        const uint8_t unit[12] = {0x90, 0, 0, 0, 100, 60, 0x81, 0, 0, 0x80, 0, 0};
        uint8_t image[12];
        std::memcpy(image, unit, sizeof image);
        const int32_t p = 0x960000 + ticks * kTickUnits;
        platform::put_le32(image, uint32_t(p) | 0x90);
        // The length is stored negated above its status byte: 100 ticks are 25600 units, or
        // 0x6400, and the word becomes 0xFFFF9C81.
        platform::put_le32(image + 6, uint32_t(-(length * kTickUnits)) | 0x80000081u);
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, p, image, 2, 2), 0u);
    }
    std::vector<std::pair<int32_t, int32_t>> Notes(int32_t n) {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (song::Addr e = song::FirstEventOfSequence(n);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if ((song::ReadU32(song, e) & 0xF0) == 0x90)
                out.emplace_back((int32_t(song::ReadU32(song, e) & 0x7fffff00u) - 0x960000) / kTickUnits,
                                 song::GetEventLength(e) / kTickUnits);
        return out;
    }
    // Counts lines that hold the text, over the alerts logged so far; a test that expects an exact
    // number clears the log before the command.
    size_t Alerts(const std::string& part) {
        size_t n = 0;
        for (const app::ParsedAlert& a : app::AlertTestLog())
            for (const std::string& l : a.lines)
                n += l.find(part) != std::string::npos;
        return n;
    }
    int32_t start = 0;
};

TEST(NameWithCounter, CountsTheLastDigits) {
    struct Case {
        // The counter has at most two digits: 9 grows into 10, but 99 stays, and so does a name
        // that ends without a digit.
        const char *in, *next;
    } cases[] = {{"Bass 1", "Bass 2"},   {"Bass 9", "Bass 10"}, {"Bass 19", "Bass 20"},
                 {"Bass 99", "Bass 99"}, {"Bass", "Bass"},      {"B", "B"},
                 {"Take 9", "Take 10"},  {"Mix-", "Mix-"},      {"Bass 29", "Bass 30"}};
    for (const Case& c : cases)
        EXPECT_EQ(NextCountedName(c.in), c.next) << c.in;
    // A name that fills the field stays, and every copy is terminated.
    const std::string full(30, '9');
    EXPECT_EQ(NextCountedName("x" + full.substr(1)), "x" + full.substr(1));
    char text[8] = {'T', 'a', 'k', 'e', ' ', '9', 0, 0}, dest[8];
    // The target is filled with a letter so that a missing terminator would show as extra
    // characters in the comparison.
    std::memset(dest, 'z', sizeof dest);
    NameWithCounter(dest, text, 8);
    EXPECT_STREQ(dest, "Take 9");
    EXPECT_STREQ(text, "Take 9") << "no room for a tenth: the text stays";
    char longer[40];
    // The source has 40 characters and no terminator, so the copy has to stop by the target's
    // size: 31 characters and the closing zero in 32 bytes.
    std::memset(longer, 'a', sizeof longer);
    char out[32];
    NameWithCounter(out, longer, sizeof out);
    EXPECT_EQ(std::strlen(out), 31u);
}

TEST_F(ArrangeEditsTest, RenamingThreeObjectsCountsOn) {
    const int32_t a = Launch(1, 1, 1, true), b = Launch(2, 1, 1, true), c = Launch(3, 1, 1, true);
    // The objects take 9, 10 and 11 in the folder's order, and the result is how many were
    // renamed. The stored names begin with a space, which the text passed in does not have.
    EXPECT_EQ(RenameSelectedObjects(folder, "Take 9"), 3);
    EXPECT_STREQ(song::SequenceNameOf(song::SequenceByNumber(a)), " Take 9");
    EXPECT_STREQ(song::SequenceNameOf(song::SequenceByNumber(b)), " Take 10");
    EXPECT_STREQ(song::SequenceNameOf(song::SequenceByNumber(c)), " Take 11");
}

TEST_F(ArrangeEditsTest, DivideMultipleCutsEachCrossedObjectIntoEqualPieces) {
    const int32_t whole = Launch(1, 1, 4, true), apart = Launch(2, 6, 1, true);
    Launch(3, 1, 4, false);
    // The cut at bar 2 makes a first piece of one bar, and that length repeats through the
    // four-bar object: three cuts, four pieces. The object at bar 6 is not crossed and the one on
    // track 3 is not selected, so neither adds to the count.
    EXPECT_EQ(DivideObjectsMultiple(folder, SongPos(Bar(2))), 3);
    std::vector<std::pair<int32_t, int32_t>> track1;
    int selected = 0;
    for (song::Addr e = song::FirstEventOfSequence(folder);
         e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e)) {
        if ((song::ReadU32(song, e) & 0xFF) != song::ev::kStatusLaunch) continue;
        // Tracks are stored negated at offset 14, so track 1 reads as -1. Starts and lengths are
        // divided down to whole bars.
        if (-song::ReadI16(song, e + 14) == 1)
            track1.emplace_back((int32_t(song::ReadU32(song, e) & 0x7fffff00u) - Bar(1)) / kBarUnits,
                                song::GetEventLength(e) / kBarUnits);
        selected += song::UnitSelected(e);
    }
    EXPECT_EQ(track1, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
    EXPECT_TRUE(song::UnitSelected(LaunchOf(apart))) << "an object the position misses stays selected";
    EXPECT_EQ(selected, 5) << "the pieces and the other selected object";
    EXPECT_NE(LaunchOf(whole), 0u);
    EXPECT_EQ(DivideObjectsMultiple(folder, SongPos(Bar(8))), 0) << "nothing crossed: no step";
}

// A quick click of the scissors (no hold) cuts where a held click let go there would: at the
// snapped position, and into equal pieces with Ctrl.
TEST_F(ArrangeEditsTest, AQuickScissorsClickCutsAtTheSnappedPosition) {
    const int32_t one = Launch(1, 2, 2, true);
    // The tool, the click kind and the modifiers stand in for the mouse and keyboard, since the
    // click function is called directly. Modifiers and tool are put back further down so that
    // later clicks do not cut.
    content[arr::kTool] = 1; // the scissors
    Draw();
    ArrangeView v;
    v.content = content;
    // A few pixels past bar 3: not on a bar, not on a sixteenth.
    const int32_t x = ArrangeXOfPosition(v, Bar(3)) + 3;
    app::Mouse().clickKind = 1;
    app::MainLoop().modifierState = 0;
    ClickArrangeObjects(content, x, TrackRowTop(content, 1) + 4);
    EXPECT_EQ(EndOf(one), Bar(3)) << "cut on the bar, not at the pixel";
    // With Ctrl the first piece's length repeats: a three-bar object becomes three one-bar pieces.
    const int32_t two = Launch(2, 2, 3, true);
    // Both objects cross bar 3, so the first is deselected and just the second is left in the
    // selection before the Ctrl cut.
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    song::SelectEvent(song::kTableSequences, folder, LaunchOf(two), 0, true);
    Draw();
    app::MainLoop().modifierState = app::kModCtrl;
    ClickArrangeObjects(content, x, TrackRowTop(content, 2) + 4);
    app::MainLoop().modifierState = 0;
    content[arr::kTool] = 0;
    std::vector<int32_t> starts;
    // Collects the starts of the launches on track 2. The object from bar 2 to bar 5 is cut at bar
    // 3, and repeating the one-bar piece adds the cut at bar 4.
    for (song::Addr e = song::FirstEventOfSequence(folder);
         e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
        if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch && song::ReadI16(song, e + 14) == -2)
            starts.push_back(int32_t(song::ReadU32(song, e) & 0x7fffff00u));
    EXPECT_EQ(starts, (std::vector<int32_t>{Bar(2), Bar(3), Bar(4)}));
}

TEST_F(ArrangeEditsTest, MergePerTrackMakesOneObjectOnEachTrack) {
    for (auto [track, bar] : {std::pair{1, 1}, {1, 3}, {2, 1}, {2, 2}, {3, 1}})
        Launch(track, bar, 1, true);
    // The result counts the tracks where something was merged, here 1 and 2. On track 1 the merged
    // object runs from bar 1 to the end of bar 3, including the empty bar 2, so its length is 3;
    // the object on track 3 keeps its one bar.
    EXPECT_EQ(MergeObjectsPerTrack(folder), 2) << "a lone object has nothing to merge with";
    std::vector<std::pair<int, int32_t>> objects; // track, length in bars
    for (song::Addr e = song::FirstEventOfSequence(folder);
         e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
        if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch)
            objects.emplace_back(-song::ReadI16(song, e + 14), song::GetEventLength(e) / kBarUnits);
    std::sort(objects.begin(), objects.end());
    EXPECT_EQ(objects, (std::vector<std::pair<int, int32_t>>{{1, 3}, {2, 2}, {3, 1}}));
}

TEST_F(ArrangeEditsTest, TracknamesToObjectsTakesTheTrackOrInstrumentName) {
    ASSERT_TRUE(SetTrackName(folder, 1, "Bass"));
    const int32_t a = Launch(1, 1, 1, true), b = Launch(2, 1, 1, true), idle = Launch(1, 3, 1, false);
    const std::string before = song::SequenceNameOf(song::SequenceByNumber(b));
    // Track 2 has no name of its own, so its instrument's text is used. Whether there is one
    // depends on the song the fixture loads, so both outcomes are allowed: with no text the object
    // keeps its name and is not counted.
    const std::string instrument = TrackInstrumentText(folder, 2);
    EXPECT_EQ(TracknamesToObjects(folder), instrument.empty() ? 1 : 2);
    EXPECT_STREQ(song::SequenceNameOf(song::SequenceByNumber(a)), " Bass");
    EXPECT_EQ(song::SequenceNameOf(song::SequenceByNumber(b)),
              instrument.empty() ? before : " " + instrument);
    EXPECT_STRNE(song::SequenceNameOf(song::SequenceByNumber(idle)), " Bass") << "unselected: unchanged";
}

TEST_F(ArrangeEditsTest, EqualEndAndEqualLengthOverThreeSelectedObjects) {
    const int32_t a = Launch(1, 1, 2, true), b = Launch(2, 2, 1, true), c = Launch(3, 3, 3, true);
    // Shift: the corner of b dragged to bar 6 ends all three there.
    ApplyLengthStep(folder, LaunchOf(b), 4 * kBarUnits, LengthMode::EqualEnd);
    for (int32_t n : {a, b, c})
        EXPECT_EQ(EndOf(n), Bar(6)) << n;
    // Ctrl+Shift: all three take b's length.
    ApplyLengthStep(folder, LaunchOf(b), 2 * kBarUnits, LengthMode::EqualLength);
    for (int32_t n : {a, b, c})
        EXPECT_EQ(song::GetEventLength(LaunchOf(n)), 2 * kBarUnits) << n;
    // A plain drag adds the same difference to each.
    ApplyLengthStep(folder, LaunchOf(b), 3 * kBarUnits, LengthMode::Change);
    for (int32_t n : {a, b, c})
        EXPECT_EQ(song::GetEventLength(LaunchOf(n)), 3 * kBarUnits) << n;
}

TEST_F(ArrangeEditsTest, StretchToDoubleLengthDoublesEveryDistanceAndLength) {
    const int32_t n = Launch(1, 1, 1, true);
    Note(n, 0, 100);
    Note(n, 480, 240);
    Note(n, 1000, 1);
    // The length before the drag is kept, because FinishLengthChange is told the old length and
    // works out the factor from it and the new one.
    const int32_t before = song::GetEventLength(LaunchOf(n));
    ApplyLengthStep(folder, LaunchOf(n), 2 * before, LengthMode::Change);
    // Answer 2 stretches the contents. Doubling the object takes the note at 480 with 240 ticks to
    // 960 with 480, and even the single tick at 1000 becomes two at 2000.
    app::AlertTestAnswers({2});
    EXPECT_TRUE(FinishLengthChange(folder, LaunchOf(n), before, true));
    const std::vector<std::pair<int32_t, int32_t>> want = {{0, 200}, {960, 480}, {2000, 2}};
    EXPECT_EQ(Notes(n), want);
    // Cancel leaves the contents alone.
    app::AlertTestAnswers({1});
    const int32_t now = song::GetEventLength(LaunchOf(n));
    ApplyLengthStep(folder, LaunchOf(n), 2 * now, LengthMode::Change);
    EXPECT_FALSE(FinishLengthChange(folder, LaunchOf(n), now, true));
    EXPECT_EQ(Notes(n), want);
}

TEST_F(ArrangeEditsTest, SnipMovesAnUnselectedRegionLaunchBackByTheRange) {
    const int32_t region = Launch(2, 9, 1, false);
    // A region launch: the same event with its status changed.
    song::Addr e = LaunchOf(region);
    // Clearing the low byte and setting another status turns the event into a region launch while
    // its position stays as it was.
    song::WriteU32(song, e, (song::ReadU32(song, e) & ~0xFFu) | song::ev::kStatusRegionLaunch);
    const int32_t seq = Launch(1, 9, 1, false);
    // The range from bar 5 to 7 is two bars, so the region at bar 9 goes to bar 7. The sequence
    // launch at the same bar differs in status alone, which shows that the unselected are treated
    // by their kind.
    SetLocators(5, 7);
    app::AlertTestAnswers({2}); // No: the global lists stay
    EXPECT_TRUE(SnipCommand(folder));
    EXPECT_EQ(PositionOf(region), Bar(7));
    EXPECT_EQ(PositionOf(seq), Bar(9)) << "an unselected sequence launch stays";
}

TEST_F(ArrangeEditsTest, SpliceInsertsTheSnippedPartAtTheSongPositionRoundedToTheBar) {
    const int32_t cut = Launch(1, 5, 2, true);
    const int32_t later = Launch(2, 3, 1, true);
    // The two-bar object fills the locator range exactly, so Snip takes it whole. It is what
    // Splice puts back later.
    SetLocators(5, 7);
    app::AlertTestAnswers({2});
    ASSERT_TRUE(SnipCommand(folder));
    EXPECT_EQ(LaunchOf(cut), 0u) << "the snipped launch is on the clipboard";
    song::Addr e = LaunchOf(later);
    // Toggling flips the selection, so it is done just when the launch is not selected; Splice
    // moves a selected launch, and Snip may have changed the selection.
    if (!song::UnitSelected(e)) song::ToggleEventSelection(e);
    // The song position is 100 ticks past bar 2 and rounds back to it. The clipboard's range of
    // two bars then gives the new locators, bars 2 and 4, and pushes the object at bar 3 to bar 5.
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(SongPos(Bar(2) + 100 * kTickUnits)));
    app::AlertTestAnswers({2});
    ASSERT_TRUE(SpliceCommand(folder));
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kLeftLocator)), SongPos(Bar(2)));
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kRightLocator)), SongPos(Bar(4)));
    EXPECT_EQ(PositionOf(later), Bar(5)) << "a selected launch after the position moves by the range";
    int pasted = 0;
    for (song::Addr e = song::FirstEventOfSequence(folder);
         e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
        if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch &&
            int32_t(song::ReadU32(song, e) & 0x7fffff00u) == Bar(2) &&
            song::GetEventLength(e) == 2 * kBarUnits)
            ++pasted;
    EXPECT_EQ(pasted, 1);
}

// Split by Locators divides each selected object at both locators: three pieces for an object
// that spans them, the middle one from the left locator to the right.
TEST_F(ArrangeEditsTest, SplitByLocatorsCutsAtBothLocators) {
    const int32_t n = Launch(1, 1, 8, true);
    Note(n, 0, 240);
    Note(n, 3 * 1920, 240); // bar 4
    Note(n, 5 * 1920, 240); // bar 6
    // Locators at bars 3 and 5 cut the eight-bar object into two, two and four bars. The result
    // counts the cuts, not the pieces.
    SetLocators(3, 5);
    EXPECT_EQ(SplitObjectsByLocators(folder), 2);
    std::vector<std::pair<int32_t, int32_t>> pieces; // start, length
    for (song::Addr e = song::FirstEventOfSequence(folder);
         e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
        if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch)
            pieces.emplace_back(int32_t(song::ReadU32(song, e) & 0x7fffff00u), song::GetEventLength(e));
    EXPECT_EQ(pieces, (std::vector<std::pair<int32_t, int32_t>>{
                          {Bar(1), 2 * kBarUnits}, {Bar(3), 2 * kBarUnits}, {Bar(5), 4 * kBarUnits}}));
}

TEST_F(ArrangeEditsTest, EmptyOrReversedRangesChangeNothing) {
    const int32_t n = Launch(1, 3, 1, true);
    SetLocators(7, 5);
    // The step count is taken before the refused commands and compared after them: a reversed
    // range, an empty one and a tempo change over an empty range must leave neither an undo step
    // nor a moved object.
    const int steps = view::UndoStepCount();
    EXPECT_FALSE(InsertTimeCommand(folder));
    EXPECT_FALSE(SnipCommand(folder));
    SetLocators(5, 5);
    EXPECT_FALSE(InsertTimeCommand(folder));
    EXPECT_EQ(AdjustTempoToObject(folder), 0);
    EXPECT_EQ(view::UndoStepCount(), steps);
    EXPECT_EQ(PositionOf(n), Bar(3));
    // Insert Time with a real range moves a selected launch behind the left locator.
    SetLocators(2, 4);
    app::AlertTestAnswers({2});
    EXPECT_TRUE(InsertTimeCommand(folder));
    EXPECT_EQ(PositionOf(n), Bar(5));
}

TEST_F(ArrangeEditsTest, EraseInsideLocatorsUsesTheDropLocatorsWithCycleAndDrop) {
    const int32_t n = Launch(1, 1, 8, true);
    // One short note at the start of each of the eight bars, 3840 ticks apart, so dividing a
    // position by 3840 tells which bar a remaining note belongs to.
    for (int bar = 0; bar < 8; ++bar)
        Note(n, bar * 3840, 10);
    SetLocators(2, 4);
    midi::SetSongByte(song, midi::transporthdr::kCycleOn, 1);
    midi::SetSongByte(song, midi::transporthdr::kDropOn, 1);
    // With both switches on, the drop range from bar 6 to 8 wins over the locators at 2 and 4. The
    // notes of bars 6 and 7 go, indexes 5 and 6; the one exactly at bar 8 stays, because the right
    // end does not belong to the range.
    song::SetHeaderU32(song, midi::transporthdr::kDropLeft, uint32_t(SongPos(Bar(6))));
    song::SetHeaderU32(song, midi::transporthdr::kDropRight, uint32_t(SongPos(Bar(8))));
    EXPECT_EQ(EraseEventsByLocators(folder, false), 2);
    std::vector<int32_t> left;
    for (auto [p, l] : Notes(n))
        left.push_back(p / 3840);
    EXPECT_EQ(left, (std::vector<int32_t>{0, 1, 2, 3, 4, 7}));
}

TEST_F(ArrangeEditsTest, TwoAudioLaunchesOnAProtectedTrackGiveOneAlert) {
    // The track is made an audio track by writing the number of a new audio object into its object
    // field; the number is the slot's offset in the environment table.
    song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeAudio, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    platform::put_le16(Track(2) + kTrackObject,
                       uint16_t(slot - song::TableStart(song, song::kTableEnvironment)));
    Track(2)[kTrackFlags] |= kTrackProtected;
    // Two launches are needed to tell one alert for the whole command from one alert per launch.
    // The result still counts both.
    for (int bar : {1, 3}) {
        const int32_t r = Launch(2, bar, 1, true);
        song::Addr e = LaunchOf(r);
        song::WriteU32(song, e, (song::ReadU32(song, e) & ~0xFFu) | song::ev::kStatusRegionLaunch);
    }
    app::AlertTestReset();
    EXPECT_EQ(DeselectProtectedAudioLaunches(folder, false), 2);
    EXPECT_EQ(Alerts("protected tracks"), 1u);
}

struct AudioMergeCall {
    int32_t folder = -1;
    int launches = 0, calls = 0, answer = 0;
};
// Lives at file scope because the hook below is a lambda without captures and has no other place
// to put what it was called with. Its default answer of 0 means that the audio merge declined.
AudioMergeCall g_audio_merge;

TEST_F(ArrangeEditsTest, TheMergeHandsTwoAudioLaunchesToTheAudioMergeAndDeselectsThemWhenItDeclines) {
    song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeAudio, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    platform::put_le16(Track(2) + kTrackObject,
                       uint16_t(slot - song::TableStart(song, song::kTableEnvironment)));
    std::vector<int32_t> regions;
    for (int bar : {1, 3}) {
        regions.push_back(Launch(2, bar, 1, true));
        song::Addr e = LaunchOf(regions.back());
        song::WriteU32(song, e, (song::ReadU32(song, e) & ~0xFFu) | song::ev::kStatusRegionLaunch);
    }
    // The hooks are shared by the whole program, so they are kept here and put back at the end;
    // otherwise later merges would still call this recorder.
    const ArrangeHooks kept = ArrangeWindowHooks();
    ArrangeWindowHooks().audio_merge = [](int32_t f, int launches, bool undo) {
        g_audio_merge.folder = f;
        g_audio_merge.launches = launches;
        ++g_audio_merge.calls;
        EXPECT_TRUE(undo);
        return g_audio_merge.answer;
    };
    g_audio_merge = {};
    // Both selected objects are region launches, so nothing is left for the sequence merge and the
    // result is 0 once the audio merge declines.
    EXPECT_EQ(MergeSelectedObjects(folder), 0);
    EXPECT_EQ(g_audio_merge.calls, 1);
    EXPECT_EQ(g_audio_merge.folder, folder);
    EXPECT_EQ(g_audio_merge.launches, 2);
    for (int32_t r : regions)
        EXPECT_FALSE(song::UnitSelected(LaunchOf(r))) << "declined: the audio selection is cleared";
    // One audio launch is nothing for it.
    song->ptr(LaunchOf(regions[0]))[5] |= song::ev::kSelected;
    g_audio_merge = {};
    MergeSelectedObjects(folder);
    EXPECT_EQ(g_audio_merge.calls, 0);
    ArrangeWindowHooks() = kept;
}

TEST_F(ArrangeEditsTest, MuteToolFlipsTheSelectionToTheOppositeOfTheClicked) {
    const int32_t a = Launch(1, 1, 1, true), b = Launch(2, 1, 1, true);
    // Bit 0 of byte 4 is the mute flag. The second object starts muted and the first not, so
    // flipping each by itself would just swap them.
    song->ptr(LaunchOf(b))[4] |= 1;
    // The clicked object decides for the selection: it was not muted, so both end muted. A click
    // on the other, now muted, opens both again.
    EXPECT_TRUE(MuteObjectTool(LaunchOf(a), folder, true));
    EXPECT_TRUE(song->ptr(LaunchOf(a))[4] & 1);
    EXPECT_TRUE(song->ptr(LaunchOf(b))[4] & 1);
    EXPECT_TRUE(MuteObjectTool(LaunchOf(b), folder, true));
    EXPECT_FALSE(song->ptr(LaunchOf(a))[4] & 1);
    EXPECT_FALSE(song->ptr(LaunchOf(b))[4] & 1);
}

} // namespace

namespace {

TEST_F(ArrangeEditsTest, LocatorsSpanTheSelectedObjects) {
    Launch(1, 3, 2, true);
    Launch(2, 6, 1, true);
    Launch(3, 9, 1, false);
    // The range runs from the earliest start, bar 3, to the latest end, bar 7, across the gap
    // between the two objects. The object at bar 9 is not selected and does not widen it.
    ASSERT_TRUE(SetLocatorsByObjects(folder, false));
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kLeftLocator)), SongPos(Bar(3)));
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kRightLocator)), SongPos(Bar(7)));
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    EXPECT_FALSE(SetLocatorsByObjects(folder, false));
}

TEST_F(ArrangeEditsTest, RoundedLocatorsGoOutToTheBarsAndShortOnesKeepTheLeastRange) {
    const int32_t a = Launch(1, 3, 1, true);
    // An eighth of a bar is 122880 units, the same as the 61440 * 2 expected between the locators.
    // Launch lengths are refreshed because the sequence was shortened after its launch was made.
    song::SetSequenceLength(a, kBarUnits / 8, 0);
    song::UpdateLaunchLengths(folder);
    ASSERT_TRUE(SetLocatorsByObjects(folder, false));
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kRightLocator)) -
                  int32_t(song::HeaderU32(song, song::hdr::kLeftLocator)),
              61440 * 2);
    // Rounding goes outwards: the start is already on bar 3, and the end, an eighth of the way
    // into the bar, goes on to bar 4 and not back, which would leave an empty range.
    ASSERT_TRUE(SetLocatorsByObjects(folder, true));
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kLeftLocator)), SongPos(Bar(3)));
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kRightLocator)), SongPos(Bar(4)));
}

TEST_F(ArrangeEditsTest, SnapObjectsMovesEachSelectedObjectToItsBar) {
    const int32_t a = Launch(1, 2, 1, true), b = Launch(2, 4, 1, true), c = Launch(3, 5, 1, false);
    song::ChangeOneEventValue(LaunchOf(a), 720, 1); // three quarters of a beat late
    // 1920 ticks are half of a 3840-tick bar, and the object still goes back to bar 4, not on to
    // bar 5. The third object is a beat late too, but it is not selected and keeps its offset.
    song::ChangeOneEventValue(LaunchOf(b), 1920, 1);
    song::ChangeOneEventValue(LaunchOf(c), 960, 1);
    EXPECT_EQ(SnapSelectedObjects(folder), 2);
    EXPECT_EQ(PositionOf(a), Bar(2));
    EXPECT_EQ(PositionOf(b), Bar(4));
    EXPECT_EQ(PositionOf(c), Bar(5) + 960 * 256);
    // A second run finds the selected objects on their bars and reports none moved.
    EXPECT_EQ(SnapSelectedObjects(folder), 0);
}

TEST_F(ArrangeEditsTest, PackFolderPutsTheSelectionIntoANewFolderInItsPlace) {
    const int32_t a = Launch(1, 2, 1, true), b = Launch(3, 4, 1, true);
    Launch(2, 1, 1, false);
    // The result is the number of the new folder's sequence, and -1 when nothing is selected, as
    // checked at the end.
    const int32_t made = PackSelectedObjects(folder);
    ASSERT_GE(made, 0);
    EXPECT_NE(LaunchOf(made), 0u);
    EXPECT_EQ(LaunchOf(a), 0u);
    std::vector<int32_t> inside;
    for (song::Addr e = song::FirstEventOfSequence(made);
         e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
        if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch)
            inside.push_back(song::ReadI16(song, e + 12));
    EXPECT_EQ(inside, (std::vector<int32_t>{a, b}));
    // The new folder keeps the tracks its objects use.
    EXPECT_EQ(song::GetFolderTrackCount(made), 2);
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    EXPECT_EQ(PackSelectedObjects(folder), -1);
}

// Launches inside a folder count from the song start as the root's do: an object packed at the
// folder's own start lies at the song start inside it, so it plays where it played before.
TEST_F(ArrangeEditsTest, PackedObjectsKeepTheirPlaceInTheSong) {
    ASSERT_NE(start, song::ev::kBar1) << "the song starts a bar before bar 1's content position";
    const int32_t a = Launch(1, 2, 1, true), b = Launch(3, 4, 1, true);
    const int32_t made = PackSelectedObjects(folder);
    ASSERT_GE(made, 0);
    EXPECT_EQ(PositionOf(made), Bar(2));
    // Looks inside the packed folder, where LaunchOf does not search. A sequence that is not there
    // gives -1, which no expected position can equal.
    auto inside = [&](int32_t n) {
        for (song::Addr e = song::FirstEventOfSequence(made);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch &&
                song::ReadI16(song, e + 12) == n)
                return int32_t(song::ReadU32(song, e) & 0x7fffff00u);
        return -1;
    };
    // The folder starts with its earliest object, at bar 2, so that object lies at the song start
    // inside it. The other was two bars later and stays two bars later.
    EXPECT_EQ(inside(a), start);
    EXPECT_EQ(inside(b), start + 2 * kBarUnits);
    app::AlertTestAnswers({1});
    // Unpacking adds the folder's place back on, so both objects return to bars 2 and 4, whatever
    // their positions were inside.
    ASSERT_EQ(UnpackFolders(folder, true), 1);
    EXPECT_EQ(PositionOf(a), Bar(2));
    EXPECT_EQ(PositionOf(b), Bar(4));
}

TEST_F(ArrangeEditsTest, LoopsBecomeCopiesOrAliasesUpToTheNextObject) {
    for (const bool aliases : {false, true}) {
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        const int32_t x = Launch(1, 1, 1, true);
        Note(x, 10, 20);
        Note(x, 4000, 20); // beyond the object's border: not repeated
        // Bit 0x02 of byte 5 is the loop flag of a launch. The idle object gets it as well, to
        // show that a loop outside the selection is left alone.
        song->ptr(LaunchOf(x))[5] |= 0x02;
        Launch(1, 3, 1, false); // the loop ends at the next object on its track
        const int32_t idle = Launch(2, 1, 1, false);
        song->ptr(LaunchOf(idle))[5] |= 0x02; // looped but unselected: stays
        song::UpdateLaunchLengths(folder);
        // The looped object is one bar long and the next on its track starts at bar 3, so there is
        // room for one repeat, at bar 2. The result counts loops turned, not copies made.
        EXPECT_EQ(TurnLoopsToCopies(folder, aliases), 1) << aliases;
        EXPECT_FALSE(song->ptr(LaunchOf(x))[5] & 0x02);
        EXPECT_TRUE(song->ptr(LaunchOf(idle))[5] & 0x02);
        // The note at tick 4000 lies past the one-bar border at 3840 and is gone from the original
        // too, leaving one note.
        EXPECT_EQ(Notes(x).size(), 1u);
        int copies = 0;
        for (song::Addr e = song::FirstEventOfSequence(folder);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch &&
                int32_t(song::ReadU32(song, e) & 0x7fffff00u) == Bar(2)) {
                const int32_t y = song::ReadI16(song, e + 12);
                // Checks both ways of running at once: with aliases the new sequence must name the
                // looped one as its original, and with copies it must not.
                EXPECT_EQ(song::GetAliasOriginal(y) == x, aliases);
                ++copies;
            }
        EXPECT_EQ(copies, 1);
        EXPECT_EQ(TurnLoopsToCopies(folder, aliases), 0) << "no loop left in the selection";
    }
}

TEST_F(ArrangeEditsTest, UnpackBringsAPackedFolderBackInPlace) {
    for (const bool existing : {true, false}) {
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        const int32_t a = Launch(1, 2, 1, true), b = Launch(3, 4, 1, true);
        const int32_t other = Launch(2, 1, 1, false);
        const int32_t made = PackSelectedObjects(folder);
        ASSERT_GE(made, 0);
        // Read while the folder is still launched, since unpacking removes the launch and the new
        // tracks are expected right below this one.
        const int at = -song::ReadI16(song, LaunchOf(made) + 14);
        // A sequence in the selection: Cancel changes nothing, Continue deselects it.
        song::ToggleEventSelection(LaunchOf(other));
        // The selection now holds a plain sequence beside the folder, so the command asks. After
        // Cancel the folder must still be there for the second try, which answers Continue.
        app::AlertTestAnswers({2});
        EXPECT_EQ(UnpackFolders(folder, existing), 0);
        EXPECT_NE(LaunchOf(made), 0u);
        app::AlertTestAnswers({1});
        EXPECT_EQ(UnpackFolders(folder, existing), 1) << existing;
        EXPECT_EQ(LaunchOf(made), 0u);
        EXPECT_EQ(PositionOf(a), Bar(2));
        EXPECT_EQ(PositionOf(b), Bar(4));
        EXPECT_NE(LaunchOf(other), 0u);
        // The objects lay on tracks 1 and 3 before packing, but the folder has just tracks 1 and
        // 2. Unpacking onto existing tracks uses these numbers as they are; with new tracks they
        // count from the folder's own, so a folder on track 1 gives 2 and 3.
        const int ta = -song::ReadI16(song, LaunchOf(a) + 14), tb = -song::ReadI16(song, LaunchOf(b) + 14);
        if (existing) {
            EXPECT_EQ(std::make_pair(ta, tb), std::make_pair(1, 2)) << "the folder's own track numbers";
        } else {
            EXPECT_EQ(std::make_pair(ta, tb), std::make_pair(at + 1, at + 2))
                << "new tracks below the folder's";
        }
    }
}

} // namespace

namespace {

TEST_F(ArrangeEditsTest, OutsideObjectBordersKeepsTheUpbeatAndWhatLiesInside) {
    const int32_t n = Launch(1, 1, 1, true), other = Launch(2, 1, 1, false);
    Note(n, -960, 10); // a whole quarter before bar 1: erased
    Note(n, -480, 10); // an upbeat: kept
    Note(n, 100, 10);
    Note(n, 3840, 10); // at the end: erased
    Note(other, 3840, 10);
    Note(folder, 200, 10); // the folder's own event
    // The three are the note a full beat early, the one exactly at the end, tick 3840, and the one
    // lying directly in the folder. The upbeat may reach back less than a beat: 480 ticks stay and
    // 960 go.
    EXPECT_EQ(EraseOutsideObjectBorders(folder), 3);
    std::vector<int32_t> left;
    for (auto [p, l] : Notes(n))
        left.push_back(p);
    EXPECT_EQ(left, (std::vector<int32_t>{-480, 100}));
    // A note at the same end position survives in the second object because that one is not
    // selected.
    EXPECT_EQ(Notes(other).size(), 1u);
    EXPECT_TRUE(Notes(folder).empty());
}

} // namespace

namespace {

TEST_F(ArrangeEditsTest, NormalizeWritesTheLaunchParametersIntoTheEvents) {
    const int32_t n = Launch(1, 1, 1, true);
    Note(n, 0, 480);
    song::Addr e = LaunchOf(n);
    // The transposition is written into the launch itself. Normalizing moves it into the notes, so
    // pitch 60 becomes 62, and sets the launch back to 0; otherwise the sequence would play two
    // semitones too high twice over.
    song->ptr(e)[19] = 2; // transpose
    EXPECT_GT(NormalizeSequenceParameters(folder, kNormalizeWithoutChannelDelay), 0);
    EXPECT_EQ(song->ptr(LaunchOf(n))[19], 0) << "the launch is neutral again";
    song::Addr note = song::FirstEventOfSequence(n);
    while ((song::ReadU32(song, note) & 0xF0) != 0x90)
        note = song::NextEvent(note);
    // The top bit of the pitch byte marks a selected event, so it is masked off before the
    // comparison.
    EXPECT_EQ(song->ptr(note)[5] & 0x7F, 62);
    // Nothing selected: nothing runs and no undo step is taken.
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    // The result is -1, not 0, when the selection is empty, which tells it apart from a run that
    // found nothing to change.
    EXPECT_EQ(NormalizeSequenceParameters(folder, kFixQuantize), -1);
}

TEST_F(ArrangeEditsTest, OptimalSizesRoundTheContentsUpToTheBarOrTheBeat) {
    constexpr int32_t kTicksPerBar = 3840, kTicksPerBeat = 960;
    struct Case {
        bool by_denominator;
        int32_t note_at, note_length, want_ticks;
    } cases[] = {
        {false, 2 * kTicksPerBar + 960, 480, 3 * kTicksPerBar},
        {true, 2 * kTicksPerBar + 960, 480, 2 * kTicksPerBar + 2 * kTicksPerBeat},
        {false, 0, 10, kTicksPerBar},                 // at least one bar
        {true, 0, 0, kTicksPerBeat},                  // at least one beat
        {false, kTicksPerBar - 10, 10, kTicksPerBar}, // an end on the bar line stays there
    };
    for (const Case& c : cases) {
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        // The object starts at eight bars, longer than any expected result, so the command has to
        // shorten it in each case.
        const int32_t n = Launch(1, 1, 8, true);
        Note(n, c.note_at, c.note_length);
        EXPECT_EQ(SetOptimalObjectSizes(folder, c.by_denominator), 1) << c.note_at;
        EXPECT_EQ(song::GetSequenceLength(n), c.want_ticks * kTickUnits)
            << c.note_at << " " << c.by_denominator;
        EXPECT_EQ(EndOf(n) - PositionOf(n), c.want_ticks * kTickUnits) << "the launch follows";
    }
}

} // namespace

namespace {

TEST(SearchZeroCrossings, TheOptionFlipsAndAnswersItsState) {
    // The option outlives the test, so the checks are written against whatever state it starts in,
    // and two flips bring it back at the end.
    const bool was = audio::files::ZeroCrossingSearchOn();
    // The three parameters do different things: 0x200 asks for the state, 0x100 asks whether the
    // item is enabled, and 0 flips the option.
    EXPECT_EQ(audio::files::AudioZeroCrossingOption(0x200), was ? 1 : 0);
    EXPECT_EQ(audio::files::AudioZeroCrossingOption(0x100), 1) << "always enabled";
    EXPECT_EQ(audio::files::ZeroCrossingSearchOn(), was) << "a question changes nothing";
    audio::files::AudioZeroCrossingOption(0);
    EXPECT_EQ(audio::files::AudioZeroCrossingOption(0x200), was ? 0 : 1);
    audio::files::AudioZeroCrossingOption(0);
    EXPECT_EQ(audio::files::ZeroCrossingSearchOn(), was);
}

} // namespace

#include "editors/solo.h"
#include "midiengine/sync_settings.h"

namespace {

TEST_F(ArrangeEditsTest, SoloMarksWhatIsNeitherSelectedNorOnTheWayToASelection) {
    // Two objects go into a folder so that the selection can differ by level: one of them is
    // selected inside it, while the folder's own launch in the parent is not.
    const int32_t x = Launch(1, 1, 1, true), y = Launch(2, 1, 1, true);
    const int32_t packed = PackSelectedObjects(folder);
    ASSERT_GE(packed, 0);
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    const int32_t z = Launch(3, 1, 1, false), w = Launch(4, 1, 1, true);
    // Inside the packed folder only x is selected.
    auto inner = [&](int32_t n) {
        for (song::Addr e = song::FirstEventOfSequence(packed);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch &&
                song::ReadI16(song, e + 12) == n)
                return e;
        return song::Addr(0);
    };
    ASSERT_NE(inner(x), 0u);
    ASSERT_NE(inner(y), 0u);
    // The selection bits are written directly because the inner launches lie in another folder
    // than the one the fixture works on.
    song->ptr(inner(x))[5] |= song::ev::kSelected;
    song->ptr(inner(y))[5] &= uint8_t(~song::ev::kSelected);
    auto silent = [&](song::Addr e) { return (song->ptr(e)[4] & kLaunchSoloMark) != 0; };
    // The two marked launches are z in the outer folder and y in the inner one. The packed folder
    // is spared although it is not selected: marking it would silence x, which is.
    EXPECT_EQ(ApplySoloStructure(true), 2);
    EXPECT_FALSE(silent(LaunchOf(w))) << "selected";
    EXPECT_TRUE(silent(LaunchOf(z)));
    EXPECT_FALSE(silent(LaunchOf(packed))) << "holds a selected launch";
    EXPECT_FALSE(silent(inner(x)));
    EXPECT_TRUE(silent(inner(y)));
    // The solo switch of the song runs it through the settings' hook, and off clears every mark.
    InstallSoloStructure();
    midi::SetSoloMode(1);
    EXPECT_TRUE(silent(LaunchOf(z)));
    midi::SetSoloMode(0);
    EXPECT_FALSE(silent(LaunchOf(z)));
    EXPECT_FALSE(silent(inner(y)));
    EXPECT_EQ(ApplySoloStructure(false), 0);
}

} // namespace

namespace mizar::editors {
app::MenuItem* ArrangeMenuBar();
}

namespace {

// The Functions menu item with `title`, searched through the submenus.
const app::MenuItem* MenuItemNamed(const app::MenuItem* list, const char* title) {
    for (const app::MenuItem* i = list; i && i->kind; ++i) {
        // The item kind is compared as well as the title, so a submenu with the same title is not
        // returned in place of a command. Lists end at an item whose kind is 0.
        if (i->title && std::strcmp(i->title, title) == 0 && i->kind == app::kMenuCommand) return i;
        if (i->kind == app::kMenuSubmenu)
            if (const app::MenuItem* found = MenuItemNamed(i->list, title)) return found;
    }
    return nullptr;
}

class ArrangeAliasTest : public ArrangeEditsTest {
protected:
    // Runs a menu item as the shell does: asked first whether it is enabled.
    int Run(const char* title) {
        const app::MenuItem* item = MenuItemNamed(ArrangeMenuBar(), title);
        EXPECT_NE(item, nullptr) << title;
        if (!item) return -1;
        EXPECT_NE(item->handler, app::MenuNotBuilt) << title;
        // The flag turns the call into a question and does nothing else, so a grey item returns -2
        // without running. A title not found gives -1, which keeps a renamed item apart from a
        // disabled one.
        if (!item->handler(int16_t((item->parameter & 0xFF) | app::kMenuAsksEnabled))) return -2;
        return item->handler(int16_t(item->parameter & 0xFF));
    }
    std::vector<uint8_t> FolderBytes() {
        song::SongArena* s = song::CurrentSong();
        const song::Addr list = song::EventsOfObject(song::kTableSequences, folder);
        const uint8_t* p = s->ptr(list);
        return std::vector<uint8_t>(p, p + song::EventListBytes(list));
    }
    bool Selected(int32_t n) { return song::UnitSelected(LaunchOf(n)); }
    // Gives the aliases' sequence numbers in the folder's order, and just those launched in this
    // folder.
    std::vector<int32_t> AliasesOf(int32_t original) {
        std::vector<int32_t> out;
        for (song::Addr e = song::FirstEventOfSequence(folder);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch &&
                song::GetAliasOriginal(song::ReadI16(song, e + 12)) == original)
                out.push_back(song::ReadI16(song, e + 12));
        return out;
    }
    std::string LastUndoText() {
        // A finished command's step may still be pending, and this stores it, so that the text
        // read next belongs to that command and not to the step before.
        view::UndoTrimForMemory();
        return view::UndoStepText(view::UndoCurrentStep());
    }
};

} // namespace

// The track key commands of the arrange's group do what their menu entries do: Create Track
// (Ctrl+Enter) adds a track, Delete Track takes it away again.
TEST_F(ArrangeAliasTest, TheTrackKeyCommandsCreateAndDeleteTracks) {
    // The arrange group's record of the command, run as the key search runs it.
    auto key = [](int number) {
        for (const view::CommandGroup& g : view::g_catalogue_groups)
            for (int i = 0; g.type == kArrangeWindowType && i < g.count; ++i)
                if (g.commands[i].number == number && g.commands[i].handler)
                    return g.commands[i].handler(g.commands[i].parameter);
        return -1;
    };
    const int tracks = song::GetFolderTrackCount(folder);
    // Create and Delete work from the current track, so it is set to one that exists; the second
    // command then takes back the track the first one added.
    song::SetHeaderU16(song, song::hdr::kCurrentTrack, 2);
    key(87);
    EXPECT_EQ(song::GetFolderTrackCount(folder), tracks + 1) << "Create Track";
    key(88);
    EXPECT_EQ(song::GetFolderTrackCount(folder), tracks) << "Delete Track";
    // Insert Time (Shift+<) moves a selected object behind the left locator by the range.
    const int32_t later = Launch(1, 4, 1, true);
    // The range from bar 2 to 3 is one bar, so the object at bar 4 ends up at bar 5.
    SetLocators(2, 3);
    app::AlertTestAnswers({2}); // the global lists stay
    key(551);
    EXPECT_EQ(PositionOf(later), Bar(5)) << "Insert Time";
}

TEST_F(ArrangeAliasTest, AliasItemsAreGreyWithoutTheirSelection) {
    const int32_t x = Launch(1, 1, 1, false);
    const int32_t a = Launch(2, 3, 1, false);
    // Both launches start unselected; the second becomes an alias of the first, so the table can
    // tell an ordinary object from an alias.
    song::MakeSequenceAlias(a, x, false);
    struct Case {
        const char* title;
        bool with_nothing, with_object, with_alias;
    } cases[] = {
        {" M&ake", false, true, true},
        {" Make but Copy Folder", false, true, true},
        {" &Reassign", false, false, true},
        {" Turn to Rea&l Copy", false, false, true},
        {" Select Original", false, false, true},
        {" Select All Aliases of Object", false, true, true},
        {" Select All Orphan Aliases", true, true, true},
        {" Delete All Orphan Aliases", true, true, true},
        {" &Remove Overlaps", false, true, true},
        {" Tie Objects by Length Change", false, true, true},
        {" Tie Objects by Position Change", false, true, true},
        {" Tie Sequences within Locators", false, true, true},
        {" Replace Overlapped Objects", false, true, true},
        {" Duplicates", false, true, true},
    };
    for (const Case& c : cases) {
        const app::MenuItem* item = MenuItemNamed(ArrangeMenuBar(), c.title);
        ASSERT_NE(item, nullptr) << c.title;
        ASSERT_NE(item->handler, app::MenuNotBuilt) << c.title;
        // Just the question is sent, so no command runs and the same two launches serve for the
        // whole table.
        const int16_t ask = int16_t((item->parameter & 0xFF) | app::kMenuAsksEnabled);
        for (int state = 0; state < 3; ++state) {
            song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, folder));
            // State 0 leaves nothing selected, 1 selects the original and 2 the alias. Selecting
            // everything off first keeps a state from inheriting the one before.
            if (state > 0) song->ptr(LaunchOf(state == 1 ? x : a))[5] |= song::ev::kSelected;
            const bool want = state == 0 ? c.with_nothing : state == 1 ? c.with_object : c.with_alias;
            EXPECT_EQ(item->handler(ask) != 0, want) << c.title << " state " << state;
        }
    }
}

TEST_F(ArrangeAliasTest, EachAliasEditIsOneUndoStepWithItsText) {
    struct Case {
        const char* title;
        const char* undo;
    } cases[] = {{" M&ake", "Make Alias"},
                 {" Make but Copy Folder", "Make Alias"},
                 {" &Reassign", "Reassign Alias"},
                 {" Turn to Rea&l Copy", "Alias to real copy"},
                 {" Delete All Orphan Aliases", "Delete All Orphan Aliases"}};
    for (const Case& c : cases) {
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        const int32_t x = Launch(1, 1, 1, true);
        Note(x, 10, 20);
        Note(x, 500, 20);
        const int32_t y = Launch(3, 2, 1, true); // the new original of a reassign
        const int32_t a = Launch(2, 3, 1, true);
        song::MakeSequenceAlias(a, x, false);
        // An orphan is made by taking a sequence as the original of an alias and then deleting it.
        // The launch of the alias stays in the folder with nothing left to refer to.
        const int32_t gone = song::CreateNamedSequence(" Gone");
        const int32_t orphan = Launch(4, 5, 1, false);
        song::MakeSequenceAlias(orphan, gone, false);
        song::DeleteSequence(gone);
        song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(SongPos(Bar(9))));
        song::SetHeaderU16(song, song::hdr::kCurrentTrack, 2);
        song::UpdateLaunchLengths(folder);
        const std::string t = c.title;
        // A reassign needs one selected object that is not an alias. With the old original out of
        // the selection, y is the one left to become the new original.
        if (t == " &Reassign") song->ptr(LaunchOf(x))[5] &= uint8_t(~song::ev::kSelected);
        // Taken after the setup and just before the command, so that the comparison after undo
        // covers the command's own changes.
        const std::vector<uint8_t> before = FolderBytes();
        const std::vector<int32_t> aliases_before = AliasesOf(x);
        ASSERT_GT(Run(c.title), 0) << c.title;
        EXPECT_EQ(LastUndoText(), c.undo);
        if (t == " M&ake" || t == " Make but Copy Folder") {
            // x and y are the selected non-aliases, a the alias of x: the aliases of x grow by
            // two (of x and of a), placed from the song position on the current track.
            EXPECT_EQ(AliasesOf(x).size(), aliases_before.size() + 2) << t;
            const std::vector<int32_t> of_y = AliasesOf(y);
            ASSERT_EQ(of_y.size(), 1u) << t;
            // The earliest selected object, at bar 1 on track 1, is placed at the song position,
            // bar 9, on the current track 2. The one at bar 2 on track 3 keeps its distance of one
            // bar and two tracks, so its alias lands at bar 10 on track 4.
            EXPECT_EQ(PositionOf(of_y[0]), Bar(10)) << t;
            EXPECT_EQ(-song::ReadI16(song, LaunchOf(of_y[0]) + 14), 4) << "y was one track below x";
        } else if (t == " &Reassign") {
            EXPECT_EQ(song::GetAliasOriginal(a), y);
        } else if (t == " Turn to Rea&l Copy") {
            EXPECT_EQ(song::GetAliasOriginal(a), 0);
            // A real copy has no original any more and must bring its own notes, so both are
            // compared with those of the sequence it used to play.
            EXPECT_EQ(Notes(a), Notes(x));
        } else {
            EXPECT_EQ(LaunchOf(orphan), 0u) << "the orphan's launch went";
            EXPECT_NE(LaunchOf(a), 0u) << "a living alias stays";
        }
        ASSERT_TRUE(view::UndoLastStep()) << t;
        EXPECT_EQ(FolderBytes(), before) << "undo gives the folder back: " << t;
    }
}

TEST_F(ArrangeAliasTest, SelectionsFindOriginalsAliasesAndOrphansWithoutAnUndoStep) {
    const int32_t x = Launch(1, 1, 1, false);
    const int32_t a = Launch(2, 3, 1, true), b = Launch(3, 5, 1, false);
    song::MakeSequenceAlias(a, x, false);
    song::MakeSequenceAlias(b, x, false);
    const int32_t gone = song::CreateNamedSequence(" Gone");
    const int32_t orphan = Launch(4, 1, 1, false);
    song::MakeSequenceAlias(orphan, gone, false);
    song::DeleteSequence(gone);
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();

    // Starting from the selected alias a, the original is found and selected, while the other
    // alias of the same original is not. The result is the number of objects selected.
    EXPECT_EQ(Run(" Select Original"), 1);
    EXPECT_TRUE(Selected(x));
    EXPECT_FALSE(Selected(b));

    song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, folder));
    song->ptr(LaunchOf(b))[5] |= song::ev::kSelected;
    // The command starts from an alias and goes through its original to find the others, so a is
    // selected as well as b, but the original itself is not.
    EXPECT_EQ(Run(" Select All Aliases of Object"), 2);
    EXPECT_TRUE(Selected(a) && Selected(b));
    EXPECT_FALSE(Selected(x) || Selected(orphan));

    EXPECT_EQ(Run(" Select All Orphan Aliases"), 1);
    EXPECT_TRUE(Selected(orphan));
    // Selecting the orphans replaces the previous selection and does not add to it.
    EXPECT_FALSE(Selected(a) || Selected(b) || Selected(x));
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps) << "selecting changes no data";
}

TEST_F(ArrangeAliasTest, ReassignLeavesAliasesOfFoldersAndLoopsAlone) {
    // A folder is no original for an alias of a sequence; an alias never plays itself.
    const int32_t x = Launch(1, 1, 1, false);
    const int32_t a = Launch(2, 1, 1, true);
    song::MakeSequenceAlias(a, x, false);
    const int32_t f = Launch(3, 1, 1, true);
    // The folder bit makes the second selected object a folder. It is the one candidate for a new
    // original and does not qualify, so the command changes nothing and returns 0.
    song->ptr(song::SequenceByNumber(f))[song::seq::kFolderByte] |= song::seq::kFolderBit;
    EXPECT_EQ(ReassignAliasCommand(folder), 0);
    EXPECT_EQ(song::GetAliasOriginal(a), x);
}

TEST_F(ArrangeAliasTest, OverlapAndTieCommandsOnOneTrack) {
    // Three objects on track 1: a (bars 1-3) overlaps b (bar 2-3), a gap to c (bar 5-6); d on
    // track 2 overlaps nothing of track 1.
    struct Case {
        const char* title;
        const char* undo;
        int32_t a_end, b_start, b_end, c_start; // in bars from bar 1, -1 unchanged
    } cases[] = {
        {" &Remove Overlaps", "Remove Overlaps", 2, 2, 3, 5},
        {" Tie Objects by Length Change", "Tie Objects by Length Change", 2, 2, 5, 5},
        {" Tie Objects by Position Change", "Tie Objects by Position Change", 3, 3, 4, 4},
    };
    for (const Case& c : cases) {
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        const int32_t a = Launch(1, 1, 2, true);
        const int32_t b = Launch(1, 2, 1, true);
        const int32_t cc = Launch(1, 5, 1, true);
        // The object on track 2 shares bar 1 with the first one on track 1, which shows that
        // neighbours are sought track by track.
        const int32_t d = Launch(2, 1, 1, true);
        song::UpdateLaunchLengths(folder);
        const std::vector<uint8_t> before = FolderBytes();
        ASSERT_GT(Run(c.title), 0) << c.title;
        EXPECT_EQ(LastUndoText(), c.undo);
        EXPECT_EQ(EndOf(a), Bar(c.a_end)) << c.title;
        EXPECT_EQ(PositionOf(b), Bar(c.b_start)) << c.title;
        EXPECT_EQ(EndOf(b), Bar(c.b_end)) << c.title;
        EXPECT_EQ(PositionOf(cc), Bar(c.c_start)) << c.title;
        EXPECT_EQ(EndOf(d), Bar(2)) << "nothing follows on track 2: " << c.title;
        ASSERT_TRUE(view::UndoLastStep());
        EXPECT_EQ(FolderBytes(), before) << c.title;
    }
}

TEST_F(ArrangeAliasTest, ReplaceOverlappedObjectsPutsTheSelectedInPlaceOfWhatItCovers) {
    // The unselected a (bars 1-4) holds a note in every bar; the selected b covers bar 2.
    const int32_t a = Launch(1, 1, 4, false);
    for (int bar = 0; bar < 4; ++bar)
        Note(a, bar * 3840 + 10, 20);
    const int32_t b = Launch(1, 2, 1, true);
    Note(b, 100, 20);
    song::UpdateLaunchLengths(folder);
    const std::vector<uint8_t> before = FolderBytes();
    ASSERT_GT(Run(" Replace Overlapped Objects"), 0);
    EXPECT_EQ(LastUndoText(), "Replace Overlapped Objects");
    EXPECT_EQ(LaunchOf(b), 0u) << "the selected object went into the one it covered";
    ASSERT_NE(LaunchOf(a), 0u);
    EXPECT_TRUE(Selected(a));
    // The notes of bars 1, 3 and 4 keep their 10 ticks of offset. In bar 2 the note at offset 100
    // comes from the covering object, shifted by the 3840 ticks that it starts later.
    const std::vector<std::pair<int32_t, int32_t>> want = {
        {10, 20}, {3840 + 100, 20}, {7680 + 10, 20}, {11520 + 10, 20}};
    EXPECT_EQ(Notes(a), want) << "bar 2 holds b's note instead of a's";
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(FolderBytes(), before);
}

TEST_F(ArrangeAliasTest, TieWithinLocatorsClosesGapsUpToTheRightLocator) {
    const int32_t a = Launch(1, 2, 1, true), b = Launch(1, 5, 1, true);
    SetLocators(1, 8);
    ASSERT_GT(Run(" Tie Sequences within Locators"), 0);
    EXPECT_EQ(LastUndoText(), "Tie Sequences within Locators");
    // The first object moves from bar 2 to 1 and then grows to the start of the next at bar 5,
    // four bars in all. The second stays in place and grows from one bar to three.
    EXPECT_EQ(PositionOf(a), Bar(1)) << "the first moves back to the left locator";
    EXPECT_EQ(EndOf(a), Bar(5));
    EXPECT_EQ(EndOf(b), Bar(8)) << "the last grows to the right locator and no further";
}

TEST_F(ArrangeAliasTest, DuplicatesGoInWhatTheSelectionPlaysThroughFolders) {
    // A sequence with doubled notes, launched plainly and again inside a folder through an alias.
    const int32_t x = Launch(1, 1, 1, true);
    struct Ev {
        int32_t ticks;
        uint8_t status, d1, d2;
    } events[] = {
        {10, 0x90, 60, 100}, {10, 0x90, 60, 80}, // the same pitch at the same place: one goes
        {10, 0x90, 64, 100},                     // another pitch stays
        {10, 0x91, 60, 100},                     // another channel stays
        {20, 0x90, 60, 100},                     // later stays
        {30, 0xB0, 7, 100},  {30, 0xB0, 7, 100}, // an equal controller: one goes
        {30, 0xB0, 7, 90},                       // another value stays
    };
    for (const Ev& e : events) {
        uint8_t image[12] = {};
        const int32_t p = 0x960000 + e.ticks * kTickUnits;
        platform::put_le32(image, uint32_t(p) | e.status);
        image[4] = e.d2;
        image[5] = e.d1;
        // A note takes a second unit for its length and a controller has none, so the number of
        // units passed on has to follow the status.
        int units = 1;
        if ((e.status & 0xF0) == 0x90) {
            platform::put_le32(image + 6, uint32_t(-(20 * kTickUnits)) | 0x80000081u);
            units = 2;
        }
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, x, p, image, units, units), 0u);
    }
    const int32_t unselected = Launch(2, 1, 1, false);
    Note(unselected, 10, 20);
    Note(unselected, 10, 20);
    const int count_before = song::CountEvents(song::EventsOfObject(song::kTableSequences, x));
    ASSERT_GE(Run(" Duplicates"), 1);
    EXPECT_EQ(LastUndoText(), "Erase Duplicated Events");
    // One note and one controller go. Four notes remain: 60 and 64 at tick 10, 60 on the second
    // channel, and 60 at tick 20.
    EXPECT_EQ(song::CountEvents(song::EventsOfObject(song::kTableSequences, x)), count_before - 2);
    EXPECT_EQ(Notes(x).size(), 4u);
    EXPECT_EQ(Notes(unselected).size(), 2u) << "what no selected object plays stays";
    EXPECT_EQ(EraseDuplicateEvents(folder), 0) << "nothing doubled is left";
}

TEST_F(ArrangeAliasTest, SignaturesAndKeysTravelWholeThroughTheClipboard) {
    ASSERT_NE(song::SongObjectGetOrCreate(song::kTableSignatures, 0, 0), 0u);
    // The song may already have signatures, so the counts are kept relative to those found at the
    // start.
    const int own = song::CountEvents(song::EventsOfObject(song::kTableSignatures, 0));
    ASSERT_NE(score::InsertSignatureEvent(0, Bar(3), 3, 2, 0, 0, false), 0u);
    ASSERT_NE(score::InsertSignatureEvent(0, Bar(7), 6, 3, 0, 0, false), 0u);
    view::ClipboardClear();
    EXPECT_EQ(Run(" Paste All from Clipboard"), -2) << "grey with an empty clipboard";
    auto signature_bytes = [] {
        const song::Addr l = song::EventsOfObject(song::kTableSignatures, 0);
        const uint8_t* p = song::CurrentSong()->ptr(l);
        return std::vector<uint8_t>(p, p + song::EventListBytes(l));
    };
    const std::vector<uint8_t> copied = signature_bytes();
    ASSERT_EQ(Run(" Copy All to Clipboard"), 1);
    EXPECT_EQ(signature_bytes(), copied) << "the copy leaves the selection as it was";
    // A new signature in between; the paste puts back exactly what was copied.
    ASSERT_NE(score::InsertSignatureEvent(0, Bar(5), 5, 2, 0, 0, false), 0u);
    const std::vector<uint8_t> changed = signature_bytes();
    EXPECT_EQ(song::CountEvents(song::EventsOfObject(song::kTableSignatures, 0)), own + 3);
    ASSERT_EQ(Run(" Paste All from Clipboard"), 1);
    EXPECT_EQ(LastUndoText(), "Paste Signatures and Keys");
    EXPECT_EQ(song::CountEvents(song::EventsOfObject(song::kTableSignatures, 0)), own + 2);
    ASSERT_TRUE(view::UndoLastStep());
    // Undo must bring back the list as it was before the paste, including the signature that was
    // never on the clipboard.
    EXPECT_EQ(signature_bytes(), changed);
}

TEST_F(ArrangeAliasTest, ReplacingWithAnAliasKeepsWhatTheAliasPlayed) {
    // The alias a of x lies over x's bars 2 and 3: after the replace, x plays its own bar 1, then
    // the alias's (x's bars 1 and 2 again), then x's bar 4.
    const int32_t x = Launch(1, 1, 4, false);
    for (int bar = 0; bar < 4; ++bar)
        Note(x, bar * 3840 + 10 + bar, 20);
    const int32_t a = Launch(1, 2, 2, true);
    song::MakeSequenceAlias(a, x, false);
    song::UpdateLaunchLengths(folder);
    ASSERT_GT(Run(" Replace Overlapped Objects"), 0);
    EXPECT_EQ(LaunchOf(a), 0u);
    ASSERT_NE(LaunchOf(x), 0u);
    // Bars 2 and 3 now hold offsets 10 and 11, the notes of bars 1 and 2. The alias reads from the
    // same sequence that is being overwritten: had bar 2 been replaced first and then read, bar 3
    // would show 10 instead of 11.
    const std::vector<std::pair<int32_t, int32_t>> want = {
        {10, 20}, {3840 + 10, 20}, {7680 + 11, 20}, {11520 + 13, 20}};
    EXPECT_EQ(Notes(x), want);
}

TEST_F(ArrangeAliasTest, MakeButCopyFolderMakesANewFolderOfAliases) {
    // A folder with one sequence launched inside it.
    const int32_t f = Launch(1, 1, 2, true);
    // The folder bit is set by hand and a track added, so that the sequence can hold a launch of
    // its own. The length of two bars was given while it was still a plain sequence.
    song->ptr(song::SequenceByNumber(f))[song::seq::kFolderByte] |= song::seq::kFolderBit;
    song::AppendFolderTracks(f, 1, -1);
    song::Addr inner = song::CreateLaunch(f, Bar(1), -1, 1, false);
    ASSERT_NE(inner, 0u);
    const int32_t x = song::ReadI16(song, inner + 12);
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(SongPos(Bar(5))));
    song::SetHeaderU16(song, song::hdr::kCurrentTrack, 1);
    for (const bool copy_folder : {false, true}) {
        // The previous round leaves its new launch selected, so the selection is set back to the
        // original folder before the second one.
        song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, folder));
        song->ptr(LaunchOf(f))[5] |= song::ev::kSelected;
        ASSERT_EQ(MakeAliasCommand(folder, copy_folder), 1);
        // The new launch is the selected one.
        song::Addr made = 0;
        for (song::Addr e = song::FirstEventOfSequence(folder);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if (song::UnitSelected(e)) made = e;
        // The new launch is found by its selection, since the command returns a count and not the
        // number of what it made.
        ASSERT_NE(made, 0u);
        const int32_t y = song::ReadI16(song, made + 12);
        EXPECT_EQ(int32_t(song::ReadU32(song, made) & 0x7fffff00u), Bar(5));
        EXPECT_TRUE(song::IsSequenceFolder(y));
        if (!copy_folder) {
            EXPECT_EQ(song::GetAliasOriginal(y), f) << "an alias of the folder";
        } else {
            EXPECT_EQ(song::GetAliasOriginal(y), 0) << "a folder of its own";
            const song::Addr in = song::FirstEventOfSequence(y);
            ASSERT_NE(in, 0u);
            // The folder made this way is independent, but what it launches is not: its inner
            // sequence is an alias of the one in the original folder.
            EXPECT_EQ(song::GetAliasOriginal(song::ReadI16(song, in + 12)), x) << "that plays aliases";
        }
    }
}

namespace {

// The events of a sequence as (word, data 2, data 1 with the selected bit).
std::vector<std::tuple<uint32_t, uint8_t, uint8_t>> EventsOf(song::SongArena* s, int32_t n) {
    // The whole first word is kept, so position and status are compared together; the third value
    // keeps the selected bit, which the expected values below include.
    std::vector<std::tuple<uint32_t, uint8_t, uint8_t>> out;
    for (song::Addr e = song::FirstEventOfSequence(n); e && song::ReadU32(s, e) < song::ev::kEndThreshold;
         e = song::NextEvent(e))
        out.emplace_back(song::ReadU32(s, e), s->ptr(e)[4], s->ptr(e)[5]);
    return out;
}

} // namespace

TEST_F(ArrangeAliasTest, InstrumentSettingsGoBeforeBarOneOnTheInstrumentsChannel) {
    auto instrument = [&](int track, int8_t channel, uint8_t volume, uint8_t pan, uint8_t program,
                          uint8_t bank) {
        const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        const int32_t number = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        platform::put_le16(Track(track) + kTrackObject, uint16_t(number));
        uint8_t* o = song->ptr(song::EnvObjectByNumber(number));
        o[142] = uint8_t(channel);
        // Volume, pan, program and bank are single bytes in the instrument's record. The values
        // above 127 used here, 192, 200 and 255, stand for settings that are switched off and give
        // no event.
        o[152] = volume, o[153] = pan, o[154] = program, o[155] = bank;
    };
    instrument(1, 2, 90, 20, 5, 3);      // channel 3, bank setting 3
    instrument(2, -1, 100, 255, 255, 0); // all channels: its settings go on channel 1; pan and program off
    instrument(3, 0, 255, 192, 200, 0);  // everything off
    const int32_t a = Launch(1, 1, 1, true), b = Launch(2, 3, 1, true), c = Launch(3, 5, 1, true);
    const int32_t unselected = Launch(1, 7, 1, false);
    // Sequence a already has a volume before its first note (taken over) and one after it (kept).
    auto control = [&](int32_t n, int32_t ticks, uint8_t number, uint8_t value) {
        uint8_t unit[6] = {};
        // The status 0xB2 is a controller on the third channel, the one the first instrument is
        // set to.
        platform::put_le32(unit, uint32_t(0x960000 + ticks * kTickUnits) | 0xB2);
        unit[4] = value, unit[5] = number;
        ASSERT_NE(
            song::InsertEventSorted(song::kTableSequences, n, 0x960000 + ticks * kTickUnits, unit, 1, 0), 0u);
    };
    // The volume at tick 0 comes before the first note at tick 10 and is replaced by the
    // instrument's 90. The one at tick 480 is a change during the music and must stay at 50.
    control(a, 0, 7, 40);
    Note(a, 10, 20);
    control(a, 480, 7, 50);
    const std::vector<uint8_t> before = FolderBytes();
    const auto c_before = EventsOf(song, c), unselected_before = EventsOf(song, unselected);

    ASSERT_EQ(Run(" Insert Instrument MIDI settings as Events"), 2) << "a and b take settings, c has none";
    EXPECT_EQ(LastUndoText(), "Insert Instrument MIDI settings");
    using E = std::tuple<uint32_t, uint8_t, uint8_t>;
    const auto events = EventsOf(song, a);
    ASSERT_EQ(events.size(), 5u) << "the old volume moved, the program and pan added";
    const std::vector<E> head(events.begin(), events.begin() + 3);
    // The three share position 0x924000, which is 0x3C000 or 245760 units, one beat, before bar 1
    // at 0x960000. The bank travels in the program event's second data byte, and 0x80 is the
    // selected bit.
    const std::vector<E> want = {E{0x924000u | 0xB2, 90, 7 | 0x80}, E{0x924000u | 0xC2, 3, 5 | 0x80},
                                 E{0x924000u | 0xB2, 20, 10 | 0x80}};
    // The new events lie at the same position, so their order is left open and each is looked for
    // among the first three.
    for (const E& w : want)
        EXPECT_NE(std::find(head.begin(), head.end(), w), head.end())
            << std::hex << std::get<0>(w) << " " << int(std::get<2>(w));
    EXPECT_EQ(std::get<0>(events[4]), uint32_t(0x960000 + 480 * kTickUnits) | 0xB2) << "after the note: kept";
    EXPECT_EQ(std::get<1>(events[4]), 50);
    // This instrument is set to all channels, so its volume goes out with status 0xB0, the first
    // channel. Pan and program are off and add nothing.
    EXPECT_EQ(EventsOf(song, b), (std::vector<E>{E{0x924000u | 0xB0, 100, 7 | 0x80}}));
    EXPECT_EQ(EventsOf(song, c), c_before);
    EXPECT_EQ(EventsOf(song, unselected), unselected_before);

    // One undo step takes it all back; with nothing selected the item is grey.
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(FolderBytes(), before);
    // The folder's bytes do not include the notes and controllers of its sequences, so these are
    // checked on their own: a is back to its three events and b is empty.
    EXPECT_EQ(EventsOf(song, a).size(), 3u);
    EXPECT_TRUE(EventsOf(song, b).empty());
    song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, folder));
    EXPECT_EQ(Run(" Insert Instrument MIDI settings as Events"), -2);
}
