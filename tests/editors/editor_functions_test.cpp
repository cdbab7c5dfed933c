// The Functions menus the matrix and the event list share: the note functions on small note
// sets, the erase submenu by the locators, the locators set by the selection, and the menus of
// the editors holding no entry that is still to be built.
#include "arrange_fixture.h"

#include "app/menu_items.h"
#include "editors/arrange_edits.h"
#include "editors/editor_functions.h"
#include "editors/editor_shared_commands.h"
#include "editors/event_list_window.h"
#include "editors/matrix_window.h"
#include "editors/track_mixer_window.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/key_commands.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// An event's first word holds its position in 1/256 of a tick, with the status in the low eight
// bits. A whole number of ticks leaves those bits clear for the status: 480 ticks add 0x1E000.
constexpr int32_t kFunctionsTick = 256;

struct NoteSpec {
    int32_t ticks, length;
    uint8_t pitch;
    bool selected;
    uint8_t channel = 0;
};

// Each test starts with one new sequence, known by its number in seq. The tests fill it through
// Note and Controller, run an editor function on that number, and read the event list back instead
// of relying on the return value alone.
class EditorFunctionsTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        InstallEventListWindow();
        seq = song::CreateNamedSequence(" Notes");
        ASSERT_GT(seq, 0);
        // Clearing the folder bit makes the new sequence count as a list of events. The other bits
        // of the byte stay as they were.
        song->ptr(song::SequenceByNumber(seq))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
    }
    // Builds the two six-byte units of a note by hand and sorts them into the list. The length and
    // the selection are written afterwards, because both are set on the stored event and not on
    // the local image.
    void Note(const NoteSpec& n) {
        uint8_t image[12] = {};
        const int32_t p = song::ev::kBar1 + n.ticks * kFunctionsTick;
        platform::put_le32(image, uint32_t(p) | 0x90u | n.channel);
        image[4] = 100;
        image[5] = uint8_t(n.pitch | (n.selected ? song::ev::kSelected : 0));
        platform::put_le32(image + 6, song::ev::kNotePlaceholder);
        const song::Addr e = song::InsertEventSorted(song::kTableSequences, seq, p, image, 2, 0);
        ASSERT_NE(e, 0u);
        song::SetEventLength(e, n.length * kFunctionsTick);
        // An inserted event comes selected: the case gives the selection.
        uint8_t* u = song->ptr(e);
        u[5] = uint8_t(n.selected ? u[5] | song::ev::kSelected : u[5] & ~song::ev::kSelected);
    }
    // A controller is a single unit with no length. The value goes to byte 4 and the number to
    // byte 5, the byte that holds the pitch in a note, so UnitData1 gives the number in
    // CountControllers.
    void Controller(int32_t ticks, uint8_t number, uint8_t value, uint8_t channel = 0) {
        uint8_t image[6] = {};
        const int32_t p = song::ev::kBar1 + ticks * kFunctionsTick;
        platform::put_le32(image, uint32_t(p) | 0xB0u | channel);
        image[4] = value, image[5] = number;
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, seq, p, image, 1, 0), 0u);
    }
    // The sequence's notes in list order: {ticks, length, pitch, selected, channel}.
    std::vector<NoteSpec> Notes() {
        std::vector<NoteSpec> out;
        for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            const uint8_t* u = song->ptr(e);
            if ((u[0] & 0xF0) != 0x90) continue;
            out.push_back({(song::WordPosition(song::UnitWord(e)) - song::ev::kBar1) / kFunctionsTick,
                           song::EventLengthIfAny(e) / kFunctionsTick, uint8_t(u[5] & 0x7F),
                           song::UnitSelected(e), uint8_t(u[0] & 0x0F)});
        }
        return out;
    }
    int CountControllers(uint8_t number) {
        int n = 0;
        for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            n += (song::UnitStatus(e) & 0xF0) == 0xB0 && song::UnitData1(e) == number;
        return n;
    }
    std::vector<int32_t> Positions() {
        std::vector<int32_t> out;
        for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            out.push_back((song::WordPosition(song::UnitWord(e)) - song::ev::kBar1) / kFunctionsTick);
        return out;
    }
    // The locators in the song header are song positions, whereas events hold positions within
    // their sequence. Expected locator values pass through this conversion, so the tests need not
    // know where the sequence sits in the song.
    int32_t SongTicks(int32_t ticks) {
        return int32_t(ListToSongPosition(seq, song::ev::kBar1 + ticks * kFunctionsTick));
    }
    int32_t seq = 0;
};

struct LengthCase {
    const char* name;
    NoteFunction function;
    std::vector<NoteSpec> notes;
    std::vector<int32_t> lengths; // afterwards, in list order
};

TEST_F(EditorFunctionsTest, OverlapAndLegatoFunctionsSetTheLengthsTheirSuccessorsGive) {
    // In the first case the note at 0 runs to 600 and is cut to 480, the distance to the next
    // start. The 67 ends at 720, before the note at 960, and keeps 240; the 64 at its own position
    // does not count as a successor. In the repeated case the 64 at 480 is ignored and the 60 at
    // 600 cuts 900 to 600.
    const std::vector<LengthCase> cases = {
        {"overlap: cut at the next later note of any pitch; a chord is not cut to nothing",
         NoteFunction::OverlapCorrection,
         {{0, 600, 60, true}, {480, 240, 64, false}, {480, 240, 67, true}, {960, 960, 60, true}},
         {480, 240, 240, 960}},
        {"legato: longer or shorter up to the next note; the last keeps its length",
         NoteFunction::ForceLegato,
         {{0, 100, 60, true}, {480, 900, 62, true}, {960, 100, 64, true}},
         {480, 480, 100}},
        {"legato selected/selected: an unselected note is passed over",
         NoteFunction::ForceLegatoSelected,
         {{0, 100, 60, true}, {480, 100, 62, false}, {960, 100, 64, true}},
         {960, 100, 100}},
        {"overlap selected/selected: only a selected note that follows cuts",
         NoteFunction::OverlapCorrectionSelected,
         {{0, 900, 60, true}, {480, 100, 62, false}, {960, 100, 64, true}},
         {900, 100, 100}},
        {"overlap of repeated notes: only the same pitch again cuts",
         NoteFunction::OverlapCorrectionRepeated,
         {{0, 900, 60, true}, {480, 100, 64, true}, {600, 100, 60, true}},
         {600, 100, 100}},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        song::ClearSequenceEvents(seq);
        for (const NoteSpec& n : c.notes)
            Note(n);
        // Zero has to pass: in the case that corrects between selected notes, the first note ends
        // at 900, before 960, and no length changes. A negative answer means there was nothing to
        // work on.
        EXPECT_GE(RunNoteFunction(seq, c.function), 0);
        std::vector<int32_t> got;
        for (const NoteSpec& n : Notes())
            got.push_back(n.length);
        EXPECT_EQ(got, c.lengths);
    }
    song::ClearSequenceEvents(seq);
    Note({0, 100, 60, false});
    EXPECT_EQ(RunNoteFunction(seq, NoteFunction::ForceLegato), -1) << "nothing selected";
}

TEST_F(EditorFunctionsTest, TopAndBottomLinesAndLinesToChannelsGoByTheChordsOfTheSelection) {
    // The middle pitch is inserted last, so taking the last note of the chord gives neither line.
    // The single 72 is both top and bottom of its own position and appears in both results. The 50
    // is unselected and belongs to neither.
    const std::vector<NoteSpec> chord = {{0, 240, 60, true},
                                         {0, 240, 67, true},
                                         {0, 240, 64, true},
                                         {480, 240, 72, true},
                                         {960, 240, 50, false}};
    auto selected_pitches = [&] {
        std::vector<int> out;
        for (const NoteSpec& n : Notes())
            if (n.selected) out.push_back(n.pitch);
        return out;
    };
    for (const NoteSpec& n : chord)
        Note(n);
    RunNoteFunction(seq, NoteFunction::SelectTopLine);
    EXPECT_EQ(selected_pitches(), (std::vector<int>{67, 72}));

    // SelectTopLine has just narrowed the selection, so the notes are built afresh; otherwise the
    // bottom line would be sought among 67 and 72 alone.
    song::ClearSequenceEvents(seq);
    for (const NoteSpec& n : chord)
        Note(n);
    RunNoteFunction(seq, NoteFunction::SelectBottomLine);
    EXPECT_EQ(selected_pitches(), (std::vector<int>{60, 72}));

    song::ClearSequenceEvents(seq);
    for (const NoteSpec& n : chord)
        Note(n);
    // Lines count down from the top at each position: 67 and 72 are first and keep channel 0, 64
    // goes to channel 1 and 60 to channel 2. The result counts the notes whose channel changed.
    EXPECT_EQ(RunNoteFunction(seq, NoteFunction::LinesToChannels), 2) << "60 and 64 move, the tops stay";
    std::vector<std::pair<int, int>> channels;
    for (const NoteSpec& n : Notes())
        channels.emplace_back(n.pitch, n.channel);
    std::sort(channels.begin(), channels.end());
    const std::vector<std::pair<int, int>> want = {{50, 0}, {60, 2}, {64, 1}, {67, 0}, {72, 0}};
    EXPECT_EQ(channels, want) << "the unselected note keeps its channel";

    // Without a selection the top line is taken of every note.
    song::ClearSequenceEvents(seq);
    Note({0, 240, 60, false});
    Note({0, 240, 64, false});
    RunNoteFunction(seq, NoteFunction::SelectTopLine);
    EXPECT_EQ(selected_pitches(), (std::vector<int>{64}));
}

TEST_F(EditorFunctionsTest, SustainPedalBecomesTheLengthsOfTheNotesItHeld) {
    Note({0, 100, 60, false});
    // The pedal goes down while the first note still sounds, so that note is held too. It would
    // last to the release at 960, but the new 60 at 300 ends it, giving length 300. The 62 gets
    // 960 - 200 = 760 and the second 60 gets 960 - 300 = 660.
    Controller(50, 64, 127);
    Note({200, 100, 62, false});
    Note({300, 100, 60, false});    // struck again: the first 60 ends here
    Note({400, 100, 60, false, 1}); // another channel: not held
    Controller(960, 64, 0);
    Note({1000, 100, 64, false}); // after the release
    Controller(1200, 7, 100);     // not the pedal
    ASSERT_GT(RunNoteFunction(seq, NoteFunction::SustainPedalToNoteLength), 0);
    std::vector<int32_t> lengths;
    for (const NoteSpec& n : Notes())
        lengths.push_back(n.length);
    EXPECT_EQ(lengths, (std::vector<int32_t>{300, 760, 660, 100, 100}));
    // The lengths now carry what the pedal did, so its down and up events both go while controller
    // 7 stays. With no pedal event left, a second run answers -1, not 0.
    EXPECT_EQ(CountControllers(64), 0) << "the pedal is gone";
    EXPECT_EQ(CountControllers(7), 1);
    EXPECT_EQ(RunNoteFunction(seq, NoteFunction::SustainPedalToNoteLength), -1) << "no pedal left";
}

TEST_F(EditorFunctionsTest, EraseByLocatorsKeepsWhatLiesOnTheOtherSideAndDuplicatesGo) {
    struct Case {
        bool outside;
        std::vector<int32_t> left;
    };
    // With locators at 480 and 1920 the left position counts as inside and the right one as
    // outside: erasing inside takes 480 and 960, erasing outside takes 0 and 1920. Both runs
    // remove two notes, and only the positions left tell them apart.
    for (const Case& c : {Case{false, {0, 1920}}, Case{true, {480, 960}}}) {
        SCOPED_TRACE(c.outside ? "outside" : "inside");
        song::ClearSequenceEvents(seq);
        for (int32_t t : {0, 480, 960, 1920})
            Note({t, 100, 60, false});
        song::SetHeaderU32(song, song::hdr::kLeftLocator, uint32_t(SongTicks(480)));
        song::SetHeaderU32(song, song::hdr::kRightLocator, uint32_t(SongTicks(1920)));
        EXPECT_EQ(EraseEventsOfSequenceByLocators(seq, c.outside), 2);
        EXPECT_EQ(Positions(), c.left);
    }
    // " Duplicates": the second of two equal notes goes, another pitch at the place stays.
    song::ClearSequenceEvents(seq);
    Note({0, 100, 60, false});
    Note({0, 100, 60, false});
    Note({0, 100, 64, false});
    EXPECT_EQ(EraseDuplicatesOfSequence(seq), 1);
    EXPECT_EQ(Notes().size(), 2u);
}

TEST_F(EditorFunctionsTest, OutsideObjectBordersErasesWhatLiesBeforeAQuarterAheadOfBar1OrPastTheEnd) {
    song::SetSequenceLengthDefault(seq, 2 * 3840 * kFunctionsTick);
    // The end is read back from the model instead of assumed, and the notes are placed around that
    // value. The check below keeps end - 1 well after bar 1, so the six positions are distinct.
    const int32_t end = song::GetSequenceLength(seq) / kFunctionsTick;
    ASSERT_GT(end, 960);
    // A quarter note before bar 1 is outside (the first tick after it is in), and so is the end.
    for (int32_t t : {-960, -959, 0, end - 1, end, end + 480})
        Note({t, 10, 60, false});
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    const app::MenuItem* item = kEditorEraseMenu;
    while (item->kind && !(item->title && std::string(item->title) == " Outside Object Borders"))
        ++item;
    ASSERT_NE(item->kind, 0) << "the editors' Erase MIDI Events submenu holds it";
    // The three are -960, end and end + 480. Both borders are themselves outside, and -959 and end
    // - 1 are the nearest ticks that stay.
    EXPECT_EQ(EraseOutsideSequenceBorders(seq), 3);
    EXPECT_EQ(Positions(), (std::vector<int32_t>{-959, 0, end - 1}));
    view::UndoTrimForMemory();
    // Both counts are taken after a trim, so the difference of one is the erase alone. Step texts
    // are numbered from 1 with the newest last, hence steps + 1.
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    EXPECT_EQ(view::UndoStepText(steps + 1), "Erase MIDI Events");
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Positions().size(), 6u);
}

TEST_F(EditorFunctionsTest, LocatorsSpanTheSelectedNotesRoundedOrAtLeastTheMinimum) {
    Note({480, 240, 60, true});
    Note({960, 960, 62, true});
    Note({3000, 10, 64, false});
    // The span runs from the earliest selected start, 480, to the latest selected end, 960 + 960 =
    // 1920. The unselected note at 3000 does not stretch it.
    ASSERT_TRUE(SetLocatorsByEvents(seq, false));
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kLeftLocator)), SongTicks(480));
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kRightLocator)), SongTicks(1920));
    ASSERT_TRUE(SetLocatorsByEvents(seq, true));
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kLeftLocator)), SongTicks(0)) << "down to bar 1";
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kRightLocator)), SongTicks(3840)) << "up to bar 2";

    song::ClearSequenceEvents(seq);
    Note({0, 10, 60, true});
    // A note of 10 ticks would give a span of 2560, but the right locator is kept at least 61440
    // after the left one, which is 240 ticks of 256.
    ASSERT_TRUE(SetLocatorsByEvents(seq, false));
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kRightLocator)) -
                  int32_t(song::HeaderU32(song, song::hdr::kLeftLocator)),
              61440);
    song::ClearSequenceEvents(seq);
    EXPECT_FALSE(SetLocatorsByEvents(seq, false)) << "nothing selected";
}

TEST_F(EditorFunctionsTest, TheKeyCommandsRunOnTheListInFront) {
    view::InstallCommandCatalogue();
    InstallEventListWindow();
    app::WindowRecord* r = view::OpenWindowOfType(8321, seq);
    ASSERT_NE(r, nullptr);
    // The handlers get nothing but a code, so the list they work on is given to them through the
    // current content.
    view::SetCurrentContent(static_cast<uint8_t*>(r->content));
    Note({0, 100, 60, true});
    Note({480, 100, 62, true});
    // Runs a command in two calls. Adding 0x100 to the parameter asks only whether the command is
    // enabled, and a zero answer becomes -1 without running anything. The second call passes the
    // bare low byte and does the work, so 0 from this helper means the command ran and had nothing
    // to change.
    auto run = [](int number) {
        const view::CommandRecord* c = view::FindCatalogueCommand(number, nullptr);
        EXPECT_TRUE(c && c->handler) << number;
        if (!c || !c->handler || !c->handler((c->parameter & 0xFF) | 0x100)) return -1; // disabled
        return c->handler(c->parameter & 0xFF);
    };
    EXPECT_EQ(run(312), 1) << "Note Force Legato";
    EXPECT_EQ(Notes()[0].length, 480);
    EXPECT_EQ(run(123), 1) << "Set rounded Locators by Objects";
    // The legato made the first note end at 480 and left the second ending at 580, so rounding
    // takes the right locator up to the bar line at 3840.
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kRightLocator)), SongTicks(3840));
    view::SetCurrentContent(nullptr);
    song::DeselectAllEvents(song::FirstEventOfSequence(seq));
    view::SetCurrentContent(static_cast<uint8_t*>(r->content));
    EXPECT_EQ(run(100), -1) << "nothing selected: the command is disabled";
    EXPECT_EQ(run(311), 0) << "enabled, with no selected note to correct";
}

// The Note Events submenu and the undo steps of its functions name them as their key commands do.
TEST_F(EditorFunctionsTest, TheNoteFunctionsAreNamedAsTheirKeyCommands) {
    view::InstallCommandCatalogue();
    // The menu and this table are matched by index, so the order is the menu's and not numeric:
    // 382 stands between 322 and 323.
    const int numbers[] = {311, 312, 320, 321, 322, 382, 323, 324, 325}; // in function order
    std::vector<std::string> menu;
    for (const app::MenuItem* item = kEditorNoteEventsMenu; item->kind; ++item)
        if (item->handler) menu.push_back(item->title + 1); // past the blank; separators have none
    ASSERT_EQ(menu.size(), std::size(numbers));
    for (size_t i = 0; i < menu.size(); ++i) {
        const view::CommandRecord* c = view::FindCatalogueCommand(numbers[i], nullptr);
        ASSERT_NE(c, nullptr) << numbers[i];
        EXPECT_EQ(menu[i], c->title);
    }
    Note({0, 600, 60, true});
    Note({480, 100, 62, true});
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    EXPECT_EQ(RunNoteFunction(seq, NoteFunction::OverlapCorrection), 1);
    view::UndoTrimForMemory();
    ASSERT_EQ(view::UndoStepCount(), steps + 1);
    EXPECT_EQ(view::UndoStepText(steps + 1), "Note Overlap Correction");
}

// Every entry of the editors' menus runs something: none is left to be built.
void expect_all_built(const app::MenuItem* list, const std::string& path) {
    // Recurses through submenus and takes a null list as empty. The titles passed on the way are
    // carried along so that a failure names the entry's place in the menu.
    for (; list && list->kind; ++list) {
        const std::string here = path + "/" + (list->title ? list->title : "");
        if (list->kind == app::kMenuSubmenu) {
            expect_all_built(list->list, here);
        } else if (list->kind == app::kMenuCommand) {
            EXPECT_NE(list->handler, app::MenuNotBuilt) << here;
        }
    }
}

TEST_F(EditorFunctionsTest, TheEditorsMenusHoldNoEntryStillToBeBuilt) {
    expect_all_built(static_cast<const app::MenuItem*>(MatrixMenuBar()), "matrix");
    for (uint16_t type : {8321, 8331, 151, 34})
        expect_all_built(static_cast<const app::MenuItem*>(EventListMenuBarOf(type)), std::to_string(type));
    expect_all_built(static_cast<const app::MenuItem*>(TrackMixerMenuBar()), "track mixer");
}

} // namespace
