// "Reclock Song": the fields preset and recomputed from each other, the guide's refusals, the
// Reclock button as one undo step that undo takes back byte for byte, and the window's picture.
#include "arrange_fixture.h"

#include "editors/editor_link.h"
#include "editors/reclock_window.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/folder_ops.h"
#include "song/sequence.h"

using namespace arrangetest;
using namespace mizar;
namespace mf = mizar::midifunctions;

namespace {

// The position sits in the upper 24 bits of an event word and the status in the low byte, so ticks
// are shifted left by 8 and the low byte stays free for the OR with 0x90 below.
constexpr int32_t kBar1 = 38400 << 8;
constexpr int32_t kBar = 3840 << 8;

// Gives each test a folder with a launch at the song start, playing a sequence of four notes. The
// settings live behind a reference that outlasts the window, so SetUp clears them before a test
// opens it.
class ReclockWindowTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        editors::ReclockWindowSettings() = {};
        const song::Addr e =
            song::CreateLaunch(folder, int32_t(song::HeaderU32(song, song::hdr::kSongStart)), -1, 1, false);
        ASSERT_NE(e, 0u);
        seq = int32_t(platform::le16(song->ptr(e + 12)));
        for (int k = 0; k < 4; ++k) {
            uint8_t model[12] = {};
            // Notes start 960 ticks apart: k = 3 gives bar 1 plus 2880 ticks, key 63.
            platform::put_le32(model, uint32_t(kBar1 + k * (960 << 8)) | 0x90);
            model[4] = 100;
            model[5] = uint8_t(60 + k);
            // The second unit holds the length negated: 240 ticks becomes -61440, and with 64 in
            // the low byte the word is 0xFFFF1040.
            platform::put_le32(model + 6, uint32_t(-(240 << 8)) | 64);
            ASSERT_NE(song::InsertEventSorted(song::kTableSequences, seq,
                                              int32_t(uint32_t(kBar1 + k * (960 << 8)) | 0x90), model, 2, 0),
                      0u);
        }
    }
    void TearDown() override {
        // Tests may return with the window open; it is closed before the base fixture it was
        // opened on goes away.
        editors::CloseReclockWindow();
        ArrangeTest::TearDown();
    }
    // Copies the raw bytes, so that a list compared later shows a changed, moved, added or removed
    // event alike.
    std::string ListBytes(uint32_t table, int32_t n) {
        const song::Addr list = song::EventsOfObject(table, n);
        return std::string(reinterpret_cast<const char*>(song->ptr(list)),
                           size_t(song::EventListBytes(list)));
    }
    std::string Music() {
        return ListBytes(song::kTableSequences, folder) + ListBytes(song::kTableSequences, seq) +
               ListBytes(song::kTableTempo, 0);
    }
    int32_t seq = 0;
};

} // namespace

TEST_F(ReclockWindowTest, FieldsFollowEachOtherAndTheGuideRefusesWhatItDecides) {
    EXPECT_EQ(editors::OpenReclockWindow(0x100), 1);
    ASSERT_EQ(editors::OpenReclockWindow(0), 1);
    mf::ReclockSettings& s = editors::ReclockWindowSettings();
    EXPECT_EQ(s.left_destination, int32_t(song::HeaderU32(song, song::hdr::kLeftLocator)));
    editors::ReclockSetField(editors::ReclockField::LeftSource, kBar1);
    editors::ReclockSetField(editors::ReclockField::RightSource, kBar1 + 2 * kBar);
    editors::ReclockSetField(editors::ReclockField::LeftDestination, kBar1);
    editors::ReclockSetField(editors::ReclockField::RightDestination, kBar1 + kBar);
    // Both spans are known now, so the tempo is derived: two source bars squeezed into one give
    // half the default.
    EXPECT_EQ(s.destination_tempo, song::kDefaultTempo / 2);
    // A tempo typed: the right destination follows (120 bpm over two bars at 80 bpm: 3 bars).
    editors::ReclockSetField(editors::ReclockField::DestinationTempo, 800000);
    EXPECT_EQ(s.right_destination, kBar1 + 3 * kBar);
    EXPECT_EQ(mf::LoadReclockSettings(song).right_destination, kBar1 + 3 * kBar) << "kept in the song";
    const std::string shot =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/reclock.png";
    EXPECT_TRUE(editors::SaveReclockWindowPicture(shot));

    editors::ReclockSetOption(mf::kReclockUseGuide, true);
    editors::ReclockSetField(editors::ReclockField::DestinationTempo, 900000);
    // back() on an empty log is undefined, hence ASSERT before the lines are read.
    ASSERT_FALSE(app::AlertTestLog().empty());
    EXPECT_EQ(app::AlertTestLog().back().lines,
              (std::vector<std::string>{"Tempo results from Guide Sequence."}));
    EXPECT_EQ(s.right_destination, kBar1 + 3 * kBar);
    // Taken before the failing press: a refusal may show an alert but must leave the bytes of
    // these lists as they were.
    const std::string before = Music();
    EXPECT_FALSE(editors::ReclockButton()) << "no launch is selected as the guide";
    EXPECT_EQ(app::AlertTestLog().back().lines,
              (std::vector<std::string>{"Couldn't reclock.", "No Guide Sequence selected."}));
    EXPECT_EQ(Music(), before);
}

TEST_F(ReclockWindowTest, ReclockIsOneUndoStepThatUndoTakesBack) {
    ASSERT_EQ(editors::OpenReclockWindow(0), 1);
    mf::ReclockSettings& s = editors::ReclockWindowSettings();
    // Written straight into the settings, past ReclockSetField, so no field recomputes another.
    s.left_source = kBar1, s.right_source = kBar1 + 2 * kBar;
    s.left_destination = kBar1, s.right_destination = kBar1 + kBar;
    s.options = 0;
    const std::string before = Music();
    ASSERT_TRUE(editors::ReclockButton());
    // Without a real change here the comparison after undo would also pass for a reclock that did
    // nothing.
    EXPECT_NE(Music(), before);
    EXPECT_EQ(view::UndoStepText(view::UndoCurrentStep()), "Reclock");
    view::UndoLastStep();
    EXPECT_EQ(Music(), before);
}

TEST_F(ReclockWindowTest, SelectedEventsAsSourcePresetTheFirstLaunchsNotes) {
    mf::ReclockSettings stored;
    stored.options = mf::kReclockSelectedOnly;
    // Stored before opening, since the window takes its options from the song when it opens.
    mf::StoreReclockSettings(song, stored);
    ASSERT_EQ(editors::OpenReclockWindow(0), 1);
    const mf::ReclockSettings& s = editors::ReclockWindowSettings();
    EXPECT_EQ(s.left_source, kBar1) << "the first note, where the launch plays it";
    // The last note starts 2880 ticks after bar 1 and lasts 240, so the source ends 3120 ticks
    // after it.
    EXPECT_EQ(s.right_source, kBar1 + 3 * (960 << 8) + (240 << 8)) << "the last note's end";
    editors::CloseReclockWindow();
    // Without the option: what the folder's launches play, from the launch on.
    stored.options = 0;
    mf::StoreReclockSettings(song, stored);
    ASSERT_EQ(editors::OpenReclockWindow(0), 1);
    EXPECT_EQ(s.left_source, int32_t(song::HeaderU32(song, song::hdr::kSongStart)));
}

TEST_F(ReclockWindowTest, ALinkedArrangeInFrontGivesItsFolder) {
    // A second sequence stays in the root folder; the first goes into a folder of its own.
    ASSERT_NE(song::CreateLaunch(folder, kBar1 + kBar, -1, 2, false), 0u);
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    // Selects only launches of the first sequence; the walk ends at address 0 or at the end event.
    for (song::Addr e = song::FirstEventOfSequence(folder);
         e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
        if (song::ReadI16(song, e + 12) == seq) song::SelectEvent(song::kTableSequences, folder, e, 0, true);
    const int32_t inner = song::CreateFolderFromSelection(song::kTableSequences, folder);
    ASSERT_GT(inner, 0);
    editors::ShowFolder(content, inner);
    ASSERT_EQ(app::ActiveWindowRecord(), record);

    mf::ReclockSettings& s = editors::ReclockWindowSettings();
    // The fields are filled after the open because opening presets them. A failed ASSERT in the
    // lambda leaves only the lambda, so the checks after the call still run.
    const auto reclock = [&] {
        ASSERT_EQ(editors::OpenReclockWindow(0), 1);
        s.left_source = kBar1, s.right_source = kBar1 + 2 * kBar;
        s.left_destination = kBar1, s.right_destination = kBar1 + kBar;
        s.options = 0;
        ASSERT_TRUE(editors::ReclockButton());
        editors::CloseReclockWindow();
    };
    const std::string root_bytes = ListBytes(song::kTableSequences, folder);
    const std::string notes = ListBytes(song::kTableSequences, seq);
    content[view::content::kLinks] |= editors::link::kLink;
    reclock();
    EXPECT_NE(ListBytes(song::kTableSequences, seq), notes) << "the linked window's folder";
    EXPECT_EQ(ListBytes(song::kTableSequences, folder), root_bytes) << "the root folder's launches stay";
    // Puts the notes back, so the second run starts from the same song as the first.
    view::UndoLastStep();
    // Without Link the root folder is reclocked: the second launch moves.
    content[view::content::kLinks] &= uint8_t(~editors::link::kLink);
    reclock();
    // The second launch lies one bar after bar 1, inside the two-bar source range, so a reclock of
    // the root folder shifts it.
    EXPECT_NE(ListBytes(song::kTableSequences, folder), root_bytes);
}
