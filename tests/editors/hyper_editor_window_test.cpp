// The hyper editor on a sequence of controllers and notes: its lanes and beams, selection by
// name and by click, the drag across lanes, the line tool, the set commands and a picture of the
// window with the default sets.
#include "arrange_fixture.h"

#include <filesystem>

#include "app/platform/alert.h"
#include "editors/arrange_clicks.h"
#include "editors/event_definitions.h"
#include "editors/hyper_editor_window.h"
#include "platform/gui/paint.h"
#include "score/layout/xmap.h"
#include "song/events.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// A position keeps its ticks above the low byte, which in an event's first word holds the status.
// Ticks are therefore multiplied by 256: a quarter of 960 ticks is 245760.
constexpr int32_t kTick = 256;

// Each test gets a new sequence of 37 events and an open editor on it. Lane, X and Y turn names,
// ticks and values into places to click, and Events reads the result back from the song rather
// than from the window.
class HyperEditorTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        app::AlertTestAnswers({});
        InstallHyperEditorWindow();
        seq = song::CreateNamedSequence(" Controls");
        ASSERT_GT(seq, 0);
        // With the folder bit cleared the sequence counts as one of plain events, not as a folder.
        song->ptr(song::SequenceByNumber(seq))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
        // Events fall every 240 ticks from 0 to 3600. Volume runs from 20 to 110, pan repeats 64,
        // 76, 88, 100, and every fourth step adds a note, at 0, 960, 1920 and 2880 with velocities
        // 40, 60, 80 and 100.
        for (int i = 0; i < 16; ++i) {
            Event(0xB0, 7, 20 + i * 6, i * 240);         // volume rising
            Event(0xB0, 10, 64 + (i % 4) * 12, i * 240); // pan
            if (i % 4 == 0) Note(60, 40 + i * 5, i * 240);
        }
        Event(0xE0, 0, 90, 480);
        record = view::OpenWindowOfType(kHyperEditorWindowType, seq);
        ASSERT_NE(record, nullptr);
        hyper = static_cast<uint8_t*>(record->content);
        // Fixed sizes keep the lanes' places the same from run to run, which the clicks and the
        // pixel checks count on.
        gui::MoveWindow(app::Shell().frameWindow, 0, 0, 900, 700, true);
        gui::MoveWindow(record->window, 0, 0, 760, 420, true);
        Pump();
        // The set is read after the window has opened, because the tests expect opening to give
        // the sequence one. The member keeps this first set even when a test later switches the
        // window to another.
        set = HyperEditorSet(hyper);
        ASSERT_GE(set, 0);
    }
    // The image is made of six-byte units, one for a controller and two for a note, and its size
    // gives the unit count passed on. Bytes 1 to 3 may be left zero, since the position is filled
    // in here.
    song::Addr Insert(std::vector<uint8_t> image, int32_t ticks) {
        const int32_t p = song::ev::kBar1 + ticks * kTick;
        // The position's low byte is zero, so the OR leaves the status in byte 0 and puts the
        // ticks in the bytes above it.
        platform::put_le32(image.data(), uint32_t(p) | image[0]);
        const song::Addr e =
            song::InsertEventSorted(song::kTableSequences, seq, p, image.data(), int(image.size() / 6), 2);
        EXPECT_NE(e, 0u);
        // Byte 5 holds the number in its low seven bits. Clearing the top bit lets every event
        // start unselected, so the selection tests see only what their own clicks did.
        if (e) song->ptr(e)[5] &= 0x7F;
        return e;
    }
    // The value goes to byte 4 and the number to byte 5, the order in which Events reads them
    // back.
    void Event(uint8_t status, int number, int value, int32_t ticks) {
        Insert({status, 0, 0, 0, uint8_t(value), uint8_t(number)}, ticks);
    }
    void Note(int key, int velocity, int32_t ticks) {
        Insert({0x90, 0, 0, 0, uint8_t(velocity), uint8_t(key), 0, 0xfc, 0xff, 0x80, 0, 0}, ticks);
    }
    struct Ev {
        uint8_t status;
        int number, value, ticks;
        bool selected;
    };
    // The whole status byte is compared, channel included, and a negative number accepts any. The
    // results are copies, so they stay usable after an edit has moved the events.
    std::vector<Ev> Events(uint8_t status, int number = -1) {
        std::vector<Ev> out;
        for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            const uint8_t* u = song->ptr(e);
            // The number is compared without its top bit, so a selected event is found like an
            // unselected one.
            if (u[0] != status || (number >= 0 && (u[5] & 0x7F) != number)) continue;
            out.push_back({u[0], u[5] & 0x7F, u[4] & 0x7F,
                           (song::WordPosition(song::UnitWord(e)) - song::ev::kBar1) / kTick,
                           song::UnitSelected(e)});
        }
        return out;
    }
    // Names in the set begin with a space, which must be given too. The search goes through the
    // set the window opened with and returns -1 when no definition has the name.
    int Lane(const std::string& name) {
        for (int i = 0; i < HyperSetDefinitionCount(set); ++i)
            if (HyperSetDefinitionCopy(set, i).name() == name) return i;
        return -1;
    }
    // Gives the left edge of a beam; the tests add 1 to land inside it.
    int32_t X(int32_t ticks) { return score::EditorClockToX(hyper, song::ev::kBar1 + ticks * kTick); }
    // Value 127 is one pixel below the lane's top and 0 a full lane height further down. With
    // lanes of 19 the default 64 gives 19 * 63 / 127 = 9, so the point is 10 pixels below the top.
    int32_t Y(int lane, int value = 64) {
        return HyperLaneTop(hyper, lane) + 1 + HyperLaneHeightOf(hyper) * (127 - value) / 127;
    }
    // Paints at once instead of waiting for the next paint message, so a picture taken afterwards
    // shows the latest edit.
    void Redraw() {
        gui::InvalidateRect(record->window, nullptr, false);
        gui::UpdateWindow(record->window);
        Pump();
    }
    int32_t seq = 0, set = -1;
    app::WindowRecord* record = nullptr;
    uint8_t* hyper = nullptr;
};

TEST_F(HyperEditorTest, TheSequenceTakesTheMidiControlsSetAndEachLaneShowsItsEvents) {
    EXPECT_EQ(HyperSetName(set), " MIDI Controls");
    EXPECT_EQ(SequenceHyperSet(seq), set) << "the sequence remembers its set";
    EXPECT_EQ(HyperLaneHeightOf(hyper), 19) << "a new window's lanes";
    EXPECT_EQ(HyperLaneAtY(hyper, HyperLaneTop(hyper, 2) + 5), 2);
    // One pixel above the first lane belongs to no lane, which is reported as -1.
    EXPECT_EQ(HyperLaneAtY(hyper, HyperLaneTop(hyper, 0) - 1), -1);
    EXPECT_EQ(HyperEditorBeamCount(hyper, Lane(" Volume")), 16);
    EXPECT_EQ(HyperEditorBeamCount(hyper, Lane(" Pan")), 16);
    EXPECT_EQ(HyperEditorBeamCount(hyper, Lane(" Pitch Bend")), 1);
    EXPECT_EQ(HyperEditorBeamCount(hyper, Lane(" All Velocities")), 4);
    EXPECT_EQ(HyperEditorBeamCount(hyper, Lane(" Program")), 0);
    // The sequence is named " Controls"; the title drops the leading space.
    EXPECT_EQ(view::WindowTitleOfContent(hyper), "Controls (Hyper Edit)");
}

TEST_F(HyperEditorTest, ANameClickSelectsTheDefinitionWithItsEventsAndTheHihatBoxAsks) {
    const int pan = Lane(" Pan");
    // 60 pixels left of the lanes is inside the column of names, so this counts as a click on the
    // name and not on a beam.
    HyperEditorNameClick(hyper, pan, HyperLanesLeft(hyper) - 60, 0, 1);
    EXPECT_TRUE(HyperSetDefinitionCopy(set, pan).selected());
    EXPECT_FALSE(HyperSetDefinitionCopy(set, Lane(" Volume")).selected());
    for (const Ev& e : Events(0xB0, 10))
        EXPECT_TRUE(e.selected);
    for (const Ev& e : Events(0xB0, 7))
        EXPECT_FALSE(e.selected);
    // Hihat mode on a definition of any number asks first; Cancel leaves it.
    const int bend = Lane(" Pitch Bend");
    // Answers are button numbers and must be queued before the call that asks. Here 1 is Cancel,
    // which leaves the flag alone, and 2 goes ahead.
    app::AlertTestAnswers({1});
    EXPECT_FALSE(HyperEditorToggleHihat(hyper, bend));
    EXPECT_FALSE(HyperSetDefinitionCopy(set, bend).b[evdef::kHihat]);
    app::AlertTestAnswers({2});
    EXPECT_TRUE(HyperEditorToggleHihat(hyper, bend));
    EXPECT_TRUE(HyperSetDefinitionCopy(set, bend).b[evdef::kHihat]);
    EXPECT_TRUE(HyperEditorToggleHihat(hyper, pan)) << "a numbered definition asks nothing";
}

TEST_F(HyperEditorTest, ClicksSelectAndADragMovesTheSelectionAcrossLanes) {
    const int volume = Lane(" Volume"), pan = Lane(" Pan"), bend = Lane(" Pitch Bend");
    // A click on a beam selects it alone.
    HyperEditorGesture g;
    // A press and a release with no move between them make a click.
    ASSERT_TRUE(g.Press(hyper, X(960) + 1, Y(volume), 0, kHyperToolPointer));
    g.Release();
    std::vector<Ev> v = Events(0xB0, 7);
    ASSERT_EQ(v.size(), 16u);
    for (const Ev& e : v)
        EXPECT_EQ(e.selected, e.ticks == 960) << e.ticks;
    // A rubber band over empty space selects the lane's events between the two positions (narrow
    // beams leave space between them).
    view::SetContentU16(hyper, view::content::kSubject, uint16_t(seq));
    // The name click makes Volume the definition whose pen width is changed next. It also selects
    // all 16 volume events, so the click at 960 is repeated to bring the selection back to one.
    HyperEditorNameClick(hyper, volume, HyperLanesLeft(hyper) - 60, 0, 1);
    EXPECT_EQ(HyperEditorSetParameter(hyper, evdef::kPenWidth, 2), 1);
    g.Press(hyper, X(960) + 1, Y(volume), 0, kHyperToolPointer);
    g.Release();
    HyperEditorGesture band;
    // 1100 lies between the beams at 960 and 1200, so the press starts a band instead of picking
    // up an event.
    ASSERT_TRUE(band.Press(hyper, X(1100), Y(volume), 0, kHyperToolPointer));
    band.Move(X(1700), Y(volume));
    band.Release();
    int selected = 0;
    for (const Ev& e : Events(0xB0, 7))
        selected += e.selected;
    EXPECT_EQ(selected, 3) << "1200, 1440 and 1680";

    // The selection dragged a beat later and into the pan lane: re-addressed, one undo step.
    const std::vector<uint8_t> before(song->ptr(song::FirstEventOfSequence(seq)),
                                      song->ptr(song::FirstEventOfSequence(seq)) +
                                          song::EventListBytes(song::FirstEventOfSequence(seq)));
    HyperEditorGesture drag;
    // The press lands on one of the three selected beams and carries them all. From 1200 to 2160
    // is 960 ticks, so 1200, 1440 and 1680 become 2160, 2400 and 2640. Both ends are at the same
    // height in their lanes.
    ASSERT_TRUE(drag.Press(hyper, X(1200) + 1, Y(volume), 0, kHyperToolPointer));
    drag.Move(X(2160) + 1, Y(pan));
    EXPECT_EQ(drag.Release(), 3);
    EXPECT_EQ(Events(0xB0, 7).size(), 13u);
    std::vector<int> moved;
    for (const Ev& e : Events(0xB0, 10))
        if (e.selected) moved.push_back(e.ticks);
    EXPECT_EQ(moved, (std::vector<int>{2160, 2400, 2640}));
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Events(0xB0, 7).size(), 16u) << "undo brings the bytes back";
    // The list is looked up again because the undo may have moved it. The comparison covers the
    // selection bits too, so the three events must come back selected.
    const song::Addr first = song::FirstEventOfSequence(seq);
    EXPECT_EQ(std::vector<uint8_t>(song->ptr(first), song->ptr(first) + song::EventListBytes(first)), before);

    // Notes never leave their lane: a drag into another keeps their kind, a copy keeps the originals.
    const int notes = Lane(" All Velocities");
    HyperEditorGesture drag_note;
    // The note at 0 goes to 480, the tick of the only pitch bend event. Had it changed its kind in
    // that lane, there would be two of them.
    ASSERT_TRUE(drag_note.Press(hyper, X(0) + 1, Y(notes), 0, kHyperToolPointer));
    drag_note.Move(X(480) + 1, Y(bend));
    EXPECT_EQ(drag_note.Release(), 1);
    EXPECT_EQ(Events(0xE0).size(), 1u) << "the note stays a note";
    std::vector<int> at;
    for (const Ev& e : Events(0x90))
        at.push_back(e.ticks);
    EXPECT_EQ(at, (std::vector<int>{480, 960, 1920, 2880}));
    HyperEditorGesture copy;
    // The modifier is given at the press. The copy lands 960 ticks after its original, at 1440,
    // where there was no note.
    ASSERT_TRUE(copy.Press(hyper, X(480) + 1, Y(notes), kModCtrlKey, kHyperToolPointer));
    copy.Move(X(1440) + 1, Y(notes));
    EXPECT_EQ(copy.Release(), 1);
    EXPECT_EQ(Events(0x90).size(), 5u) << "Ctrl copies";
}

TEST_F(HyperEditorTest, TheLineToolSetsValuesAndMakesEventsWhereTheLaneHasNone) {
    const EventDefinition volume = HyperSetDefinitionCopy(set, Lane(" Volume"));
    // 3600 is the tick of the last volume event, so the line covers all 16. The expected value is
    // ticks / 30: 8 at 240 and 120 at 3600.
    const int32_t p0 = song::ev::kBar1, p1 = song::ev::kBar1 + 3600 * kTick;
    EXPECT_EQ(HyperEditorLine(seq, volume, p0, 0, p1, 120, false, false, false), 16);
    for (const Ev& e : Events(0xB0, 7)) {
        EXPECT_EQ(e.value, e.ticks * 120 / 3600) << e.ticks;
        EXPECT_TRUE(e.selected);
    }
    // Scale: each value times (line - start + 64) / 64.
    EXPECT_EQ(HyperEditorLine(seq, volume, p0, 64, p0 + 100 * kTick, 64, true, false, false), 1);
    EXPECT_EQ(Events(0xB0, 7)[0].value, 1) << "0 scales to at least 1";

    // An empty lane gets events on its grid where the value changes, at most 501.
    const EventDefinition modulation = HyperSetDefinitionCopy(set, Lane(" Modulation"));
    EXPECT_EQ(HyperEditorLine(seq, modulation, p0, 10, p0 + 3840 * kTick, 10, false, false, false), 1)
        << "a flat line makes one event";
    // The line starts at 7680, past the flat line's end at 3840, so there is still nothing here to
    // set and events have to be made. Values 0 to 127 give the 128.
    const int made = HyperEditorLine(seq, modulation, p0 + 7680 * kTick, 0, p0 + 7680 * 400 * kTick, 127,
                                     false, false, true);
    EXPECT_EQ(made, 128) << "one per value step";
    const EventDefinition program = HyperSetDefinitionCopy(set, Lane(" Program"));
    // The span is 600 times 240 ticks, long enough to run into the limit.
    EXPECT_EQ(HyperEditorLine(seq, program, p0, 1, p0 + 240 * 600 * kTick, 2, false, false, false), 501)
        << "a line from 1 makes one at every step, and stops at 501";
    const EventDefinition notes = HyperSetDefinitionCopy(set, Lane(" All Velocities"));
    // The last note is at 2880, so this range holds none whose velocity could be set, and the
    // result is 0.
    EXPECT_EQ(HyperEditorLine(seq, notes, p0 + 10000 * kTick, 0, p0 + 20000 * kTick, 127, false, false, true),
              0)
        << "a note lane never makes events";
}

TEST_F(HyperEditorTest, SetCommandsMakeDeleteAndSwitchSets) {
    view::SetCurrentContent(hyper);
    const int count = HyperSetDefinitionCount(set);
    EXPECT_EQ(HyperEditorCommand(hyper, kHyperCreateDefinition), 1);
    EXPECT_EQ(HyperSetDefinitionCount(set), count + 1);
    EXPECT_EQ(HyperEditorCommand(hyper, kHyperDeleteDefinition), 1);
    EXPECT_EQ(HyperSetDefinitionCount(set), count);

    EXPECT_EQ(HyperEditorCommand(hyper, kHyperCreateGmDrumSet), 1);
    // The new set's number is read from the window, since creating a set also switches the window
    // and the sequence to it.
    const int32_t drums = HyperEditorSet(hyper);
    EXPECT_NE(drums, set);
    EXPECT_EQ(SequenceHyperSet(seq), drums);
    EXPECT_EQ(HyperLaneHeightOf(hyper), HyperLaneHeight(19)) << "the window takes the set's lane size";

    // One definition is made for each kind of event, not for each event: the 37 events come down
    // to four.
    EXPECT_EQ(HyperEditorCommand(hyper, kHyperCreateSetForEvents), 1);
    const int32_t own = HyperEditorSet(hyper);
    std::vector<std::string> names;
    for (int i = 0; i < HyperSetDefinitionCount(own); ++i)
        names.push_back(HyperSetDefinitionCopy(own, i).name());
    EXPECT_EQ(names.size(), 4u) << "volume, pan, notes and pitch bend";

    // Auto Define: an event without a definition gets one when the set asks for it.
    const song::Addr program = Insert({0xC2, 0, 0, 0, 5, 0}, 100);
    EXPECT_EQ(HyperEditorAutoDefine(hyper, program), -1) << "Auto Define off";
    EXPECT_EQ(HyperEditorCommand(hyper, kHyperAutoDefine), 1);
    // The event is found again by its status, as the address from Insert need not hold once the
    // command has changed the song.
    const int lane =
        HyperEditorAutoDefine(hyper, song::FindEventByStatus(song::FirstEventOfSequence(seq), 0xC2));
    ASSERT_GE(lane, 0);
    EXPECT_EQ(HyperSetDefinitionCopy(own, lane).name(), " Program");
    EXPECT_EQ(HyperSetDefinitionCopy(own, lane).channel(), 2);

    HyperEditorCommand(hyper, kHyperNextSet);
    EXPECT_NE(HyperEditorSet(hyper), own);
}

TEST_F(HyperEditorTest, TheWindowDrawsItsLanesWithTheSelectionHighlighted) {
    HyperEditorNameClick(hyper, Lane(" Pan"), HyperLanesLeft(hyper) - 60, 0, 1);
    Redraw();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(record->window, out + "hyper_editor.png"));
    // This second grab is for reading pixels, and the test has to delete it; the PNG is only there
    // to be looked at.
    gui::BitmapObject* img = gui::GrabWindowToBitmap(record->window);
    ASSERT_NE(img, nullptr);
    const int32_t w = gui::BitmapWidth(img), h = gui::BitmapHeight(img);
    const gui::Rect client = gui::GetClientRect(record->window);
    // The grab includes the window's frame, so client coordinates need an offset. The side border
    // is half the spare width, and the bottom border is taken to be as wide. With 16 spare pixels
    // across and 39 down, side is 8 and top is 39 - 8 = 31.
    const int32_t side = std::max(0, (w - client.width()) / 2), top = std::max(0, h - client.height() - side);
    // A selected pan beam's bottom pixel is in the highlight colour, a volume beam's is not.
    const int32_t pan_bottom = HyperLaneTop(hyper, Lane(" Pan")) + HyperLaneHeightOf(hyper);
    const int32_t volume_bottom = HyperLaneTop(hyper, Lane(" Volume")) + HyperLaneHeightOf(hyper);
    EXPECT_EQ(gui::BitmapPixel(img, side + X(240) + 1, top + pan_bottom), 0x2040E0u);
    EXPECT_EQ(gui::BitmapPixel(img, side + X(240) + 1, top + volume_bottom), 0x404040u);
    gui::DeleteBitmap(img);

    HyperEditorCommand(hyper, kHyperCreateGmDrumSet);
    Redraw();
    ASSERT_TRUE(gui::GrabWindowToPng(record->window, out + "hyper_editor_drums.png"));
}

} // namespace

#include "editors/tool_box.h"

#include <set>

namespace {

// The three tool buttons of the panel show the tools' pictures, each inside its third.
TEST_F(HyperEditorTest, TheToolButtonsShowTheToolsPictures) {
    Redraw();
    gui::BitmapObject* img = gui::GrabWindowToBitmap(record->window);
    ASSERT_NE(img, nullptr);
    gui::Point origin{0, 0};
    gui::ClientToScreen(record->window, &origin);
    const gui::Rect frame = gui::GetWindowRect(record->window);
    // The picture starts at the window's outer corner, so the distance from there to the client
    // area is added to each pixel read.
    const int32_t ox = origin.x - frame.left, oy = origin.y - frame.top;
    // Four pixels are left free on each side and the rest is split in three. A panel 98 wide would
    // give buttons of 30 at 4, 34 and 64.
    const int32_t width = view::ContentI16(hyper, hyp::kPanelWidth), bw = (width - 8) / 3;
    // These must match where the panel draws its row of buttons.
    const int32_t row_top = 60, row = 16;
    // Holds the pattern of dark pixels of each button. Equal patterns fall together in a set, so a
    // size of 3 means that no two buttons look the same.
    std::set<std::vector<bool>> looks;
    for (int i = 0; i < 3; ++i) {
        const int32_t bx = 4 + i * bw;
        std::vector<bool> dark;
        // The limits start out crossed; if no dark pixel is found, right stays -1 and the check
        // below fails.
        int32_t left = bw, right = -1;
        // The outermost pixels are skipped so that a button's edge is not taken for part of its
        // picture.
        for (int32_t y = 1; y < row - 1; ++y)
            for (int32_t x = 1; x < bw - 2; ++x) {
                const uint32_t p = gui::BitmapPixel(img, bx + x + ox, row_top + y + oy);
                // All three colour bytes must be below 0x60, so their order in the pixel does not
                // matter.
                const bool d = (p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && ((p >> 16) & 0xFF) < 0x60;
                dark.push_back(d);
                if (d) left = std::min(left, x), right = std::max(right, x);
            }
        ASSERT_GE(right, 0) << "button " << i << " shows something";
        EXPECT_LE(right - left + 1, kToolIconSize) << "button " << i;
        looks.insert(dark);
    }
    EXPECT_EQ(looks.size(), 3u);
    gui::DeleteBitmap(img);
}

} // namespace
