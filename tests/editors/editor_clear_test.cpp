// Clear in the arrange with nothing selected: the current track goes; its automation data are
// asked about only when no other track plays the same object; Cancel keeps everything.
#include "arrange_fixture.h"

#include "app/platform/alert.h"
#include "editors/automation_folder.h"
#include "editors/editor_clear.h"
#include "editors/track_list.h"
#include "environment/automation.h"
#include "environment/env_objects.h"
#include "song/events.h"
#include "song/sequence.h"
#include "viewengine/default_setup.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

class EditorClearTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        InstallEditorClear();
        EnsureTracks(3);
        // An instrument on port 4, channel 1: an object automation can follow.
        if (song::TableByteSize(song::kTableEnvironment) < 8)
            environment::EnvCreateObject(environment::kEnvTypeNoOutput, -1, -1, 0);
        const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        object = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        uint8_t* o = song->ptr(song::EnvObjectByNumber(object));
        o[environment::envobj::kPort] = 4;
        o[environment::envobj::kChannel] = 1;
        platform::put_le16(Track(1) + kTrackObject, uint16_t(object));
        automation = AutomationCreateTrack(object, false);
        ASSERT_GT(automation, 0);
        uint8_t u[6] = {0xB0, 0, 0, 0, 90, 7};
        platform::put_le32(u, uint32_t(song::ev::kBar1) | 0xB0);
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, automation, song::ev::kBar1, u, 1, 0), 0u);
        song::DeselectAllEvents(song::FirstEventOfSequence(folder));
        view::SetCurrentContent(content);
    }
    void TearDown() override {
        view::DefaultSetupHooks().clear = nullptr;
        ArrangeTest::TearDown();
    }
    bool AutomationHasEvents() {
        const song::Addr e = song::FirstEventOfSequence(automation);
        return e && !song::EventListEndsAt(e);
    }
    int32_t object = -1, automation = 0;
};

TEST_F(EditorClearTest, TheOnlyTrackOfAnObjectAsksAboutItsAutomation) {
    for (int t = 2; t <= 3; ++t)
        platform::put_le16(Track(t) + kTrackObject, uint16_t(object + 1 + t));
    MakeCurrent(1);
    const int tracks = TrackCount(folder);
    app::AlertTestAnswers({2}); // Cancel
    view::EditClearSelection();
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(TrackCount(folder), tracks);
    EXPECT_TRUE(AutomationHasEvents());
    app::AlertTestAnswers({3}); // Delete Data
    view::EditClearSelection();
    EXPECT_EQ(TrackCount(folder), tracks - 1);
    EXPECT_FALSE(AutomationHasEvents());
}

TEST_F(EditorClearTest, ASecondTrackOnTheObjectDeletesWithoutAQuestion) {
    platform::put_le16(Track(2) + kTrackObject, uint16_t(object));
    MakeCurrent(1);
    const int tracks = TrackCount(folder);
    app::AlertTestAnswers({});
    view::EditClearSelection();
    EXPECT_TRUE(app::AlertTestLog().empty());
    EXPECT_EQ(TrackCount(folder), tracks - 1);
    EXPECT_TRUE(AutomationHasEvents()) << "the other track still plays its object";
}

} // namespace
