/*
 * Follows application activation from the frame to the main loop's hook, and from there to the
 * MIDI ports. A change that arrives before tracking starts is held back and passed on by
 * SyncAppActiveState, while later ones go straight through. The recorder keeps 1 for a
 * deactivation and 0 for a return, in order of arrival.
 */
#include "app/frame_window.h"
#include "midiengine/engine_lifecycle.h"
#include "shell_fixture.h"

#include <vector>

using namespace mizar::app;

namespace {
std::vector<int>& passed() {
    static std::vector<int> p;
    return p;
}
void Record(bool deactivated) {
    passed().push_back(deactivated ? 1 : 0);
}
} // namespace

class Activation : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        passed().clear();
        MainLoop().hooks.app_activated = Record;
    }
};

TEST_F(Activation, ChangesBeforeTheLoopAreReplayedWhenTrackingStarts) {
    FrameOnActivateApp(false);
    EXPECT_TRUE(passed().empty()) << "tracking is off until the main loop runs";
    SyncAppActiveState(true);
    EXPECT_EQ(passed(), (std::vector<int>{1}));
    FrameOnActivateApp(true);
    EXPECT_EQ(passed(), (std::vector<int>{1, 0}));
    SyncAppActiveState(true); // nothing new to replay
    EXPECT_EQ(passed().size(), 2u);
}

TEST_F(Activation, ComingBackOpensTheMidiPortsOnlyOnceTheEnginesRun) {
    mizar::midi::CloseMidiPorts();
    // The argument says whether the application was deactivated, so false means it came back.
    OnAppActivated(false);
    EXPECT_FALSE(mizar::midi::MidiPortsOpen()) << "engines not started";
    Shell().engineStarted = true;
    OnAppActivated(false);
    EXPECT_TRUE(mizar::midi::MidiPortsOpen());
    mizar::midi::CloseMidiPorts();
}
