// The transform window: the set menu's presets and user sets, the protected-set refusal, the run
// buttons with their status line, an operate as one undo step, the map buttons and the picture.
#include "arrange_fixture.h"

#include <QGuiApplication>
#include <QWindow>

#include "editors/transform_window.h"
#include "midiengine/transform.h"
#include "midifunctions/transform_sets.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/sequence.h"
#include "viewengine/default_setup.h"

using namespace arrangetest;
using namespace mizar;
namespace tf = mizar::midi::transform;

namespace {

// Drives the transform window on a sequence of four notes made for each test and reads the results
// back from the song's own event list. Edits, map drags and runs go through the window's
// functions, so a refusal, an alert or a changed velocity shows what a user would get. In these
// tests negative set numbers are protected presets and set 1 is a user set; the fixture selects
// preset -4 before the test body runs. Positions carry the time in the upper 24 bits and the
// status byte in the lowest one, hence the shift by 8.
constexpr int32_t kBar1 = 38400 << 8;

// Gives a test one sequence with four notes at bar 1, 960 units apart, with pitches 60 to 63 and
// velocities 90, 100, 110 and 120. The expected lists in the tests follow from these velocities.
class TransformWindowTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        const song::Addr e =
            song::CreateLaunch(folder, int32_t(song::HeaderU32(song, song::hdr::kSongStart)), -1, 1, true);
        // The new launch holds its sequence's number in the two bytes at offset 12. The notes go
        // into that sequence's list, not into the folder's.
        ASSERT_NE(e, 0u);
        seq = int32_t(platform::le16(song->ptr(e + 12)));
        for (int k = 0; k < 4; ++k) {
            uint8_t model[12] = {};
            platform::put_le32(model, uint32_t(kBar1 + k * (960 << 8)) | 0x90);
            model[4] = uint8_t(90 + 10 * k);
            model[5] = uint8_t(60 + k);
            // The same packing as the position: -240 in the upper 24 bits and 64 in the low byte.
            // The shift comes before the OR, so the sign stays clear of the low byte.
            platform::put_le32(model + 6, uint32_t(-(240 << 8)) | 64);
            ASSERT_NE(song::InsertEventSorted(song::kTableSequences, seq,
                                              int32_t(uint32_t(kBar1 + k * (960 << 8)) | 0x90), model, 2, 0),
                      0u);
        }
        editors::TransformWindowSelectSet(-4); // Velocity Limiter
    }
    void TearDown() override {
        editors::CloseTransformWindow();
        ArrangeTest::TearDown();
    }
    // Reads the velocities in list order from the song itself, so undo and operate are checked on
    // the stored events and not on the window's status line.
    std::vector<int> Velocities() {
        std::vector<int> out;
        for (song::Addr e = song::FirstEventAt(song::EventsOfObject(song::kTableSequences, seq));
             !song::EventListEndsAt(e); e = song::NextEvent(e))
            out.push_back(song::UnitData2(e));
        return out;
    }
    int32_t seq = 0;
};

} // namespace

TEST_F(TransformWindowTest, RunsAPresetAsOneUndoStep) {
    ASSERT_EQ(editors::OpenTransformWindow(0), 1);
    // Selecting only counts the notes; the velocities must stay as they were.
    EXPECT_EQ(editors::TransformWindowRun(tf::kSelectOnly), " 4 Events in 1 Sequences found    ");
    EXPECT_EQ(Velocities(), (std::vector<int>{90, 100, 110, 120}));
    EXPECT_EQ(editors::TransformWindowRun(tf::kSelectAndOperate), " 4 Events in 1 Sequences found    ");
    // The limiter cuts 110 and 120 to 100 and leaves 90 and 100. A single undo then has to bring
    // both changed notes back.
    EXPECT_EQ(Velocities(), (std::vector<int>{90, 100, 100, 100}));
    EXPECT_EQ(view::UndoStepText(view::UndoCurrentStep()), "Transform");
    view::UndoLastStep();
    EXPECT_EQ(Velocities(), (std::vector<int>{90, 100, 110, 120}));
    const std::string shot =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/transform.png";
    EXPECT_TRUE(editors::SaveTransformWindowPicture(shot));
}

// Choosing another set (a preset, or a new user set) makes the window again: it stays where the
// user moved it.
TEST_F(TransformWindowTest, ChoosingASetKeepsTheWindowInItsPlace) {
    ASSERT_EQ(editors::OpenTransformWindow(0), 1);
    int x = 0, y = 0;
    ASSERT_TRUE(editors::TransformWindowTopLeft(&x, &y));
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible() && w->title() == "Transform") w->setPosition(x / 2 + 3, y / 2 + 2);
    QCoreApplication::processEvents();
    // Read again after the move, because the comparison needs the place the window really took,
    // not the one asked for.
    ASSERT_TRUE(editors::TransformWindowTopLeft(&x, &y));
    for (int32_t set : {-7, 1, -4}) {
        editors::TransformWindowSelectSet(set);
        int nx = -1, ny = -1;
        ASSERT_TRUE(editors::TransformWindowTopLeft(&nx, &ny)) << "set " << set;
        EXPECT_EQ(std::make_pair(nx, ny), std::make_pair(x, y)) << "set " << set;
    }
}

TEST_F(TransformWindowTest, SelectAllOfTheEditMenuSelectsTheFoldersObjects) {
    // Starts from an empty selection, so that a count above 0 can only come from the menu command.
    song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, folder));
    ASSERT_EQ(song::CountSelectedEvents(song::kTableSequences, folder), 0);
    ASSERT_EQ(view::EditMenuCommand(0x105), 1); // enabled
    view::EditMenuCommand(5);
    EXPECT_GT(song::CountSelectedEvents(song::kTableSequences, folder), 0);
}

TEST_F(TransformWindowTest, ProtectedSetsRefuseEditsAndUserSetsTakeThem) {
    ASSERT_EQ(editors::OpenTransformWindow(0), 1);
    EXPECT_FALSE(editors::TransformWindowEdit(tf::kData2 + 10, 90, true));
    ASSERT_FALSE(app::AlertTestLog().empty());
    EXPECT_EQ(app::AlertTestLog().back().lines,
              (std::vector<std::string>{"This is a protected", "Transform parameter set.",
                                        "You should create a user set", "to customize parameters"}));
    EXPECT_FALSE(editors::TransformWindowMap(editors::TransformMapButton::Reverse, 0));
    // Counted after the two refusals above, so the drag below has to add exactly one alert.
    const size_t alerts = app::AlertTestLog().size();
    editors::TransformWindowSelectSet(-7); // Reverse Pitch, its byte 2 set to Use Map as a preset might be
    // Written straight into the set's bytes, since TransformWindowEdit would refuse a preset. 19
    // is the Use Map value that the user set gets below.
    song->ptr(midi::LoadTransformSet(-7))[tf::kData2 + 1] = 19;
    EXPECT_FALSE(editors::TransformWindowDragMap(10 + 2 * 10, 6, true));
    EXPECT_EQ(app::AlertTestLog().size(), alerts + 1) << "the protected-set alert";

    // "** Create User Set! **": a new set with notes as its status condition.
    editors::TransformWindowSelectSet(1);
    EXPECT_EQ(editors::TransformWindowSet(), 1);
    EXPECT_EQ(midifunctions::TransformSetName(1), " Transform Parameter Set");
    ASSERT_TRUE(editors::TransformWindowEdit(tf::kStatus, 1, false));
    ASSERT_TRUE(editors::TransformWindowEdit(tf::kData2 + 1, 19, false)); // Use Map
    ASSERT_TRUE(editors::TransformWindowMap(editors::TransformMapButton::Init, 0));
    ASSERT_TRUE(editors::TransformWindowMap(editors::TransformMapButton::Reverse, 0));
    editors::TransformWindowRun(tf::kSelectAndOperate);
    // Init and then Reverse make the map 127 minus the input: 90 gives 37, 100 gives 27, 110 gives
    // 17 and 120 gives 7.
    EXPECT_EQ(Velocities(), (std::vector<int>{37, 27, 17, 7}));

    // Dragged on the curve: a press at input 10 on the floor, let go at input 20 on the ceiling
    // (two pixels an input, the curve 64 pixels high from y 6).
    ASSERT_TRUE(editors::TransformWindowDragMap(10 + 2 * 10, 6 + 64, true));
    ASSERT_TRUE(editors::TransformWindowDragMap(10 + 2 * 20, 6, false));
    const uint8_t* map = song->ptr(midi::LoadTransformSet(1)) + tf::kMap;
    // The drag draws a line from input 10 at 0 to input 20 at 127, so input 15 lies at 63.5 and is
    // stored as 64. Inputs 9 and 21 lie outside it and keep the reversed values 118 and 106.
    EXPECT_EQ(std::vector<int>({map[9], map[10], map[15], map[20], map[21]}),
              std::vector<int>({118, 0, 64, 127, 106}));
    EXPECT_FALSE(editors::TransformWindowDragMap(500, 6, true)) << "a press beside the curve draws nothing";
    // The point lies on the curve, but the press before it was refused, so there is no drag to
    // continue.
    EXPECT_FALSE(editors::TransformWindowDragMap(10 + 2 * 40, 6, false));
    const std::string shot =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/transform_map.png";
    EXPECT_TRUE(editors::SaveTransformWindowPicture(shot));
}
