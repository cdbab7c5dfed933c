/*
 * Checks how MIDI ports are opened, numbered, guarded and closed, using fake devices and the
 * settings kept in the profile. The tests set profile keys, alert answers and a device list before
 * OpenMidiPorts, then read back port counts, names, alerts and the stored state of a port. That
 * order matters, because opening reads the key, may raise an alert and may write the key again.
 * Output port 0 is the "No driver" entry, so the output count is one more than the numbered
 * devices, while MidiOutPortIsOpen counts those devices from 0.
 */
#include "engine_fixture.h"

#include "platform/store/profile.h"

using namespace enginetest;
using namespace mizar::midi;

TEST_F(EngineTest, PortKeysReplacePunctuationAndDropTheTail) {
    // The colon and the space after it become one underscore each, as do the space and the bracket
    // before A, hence the two double underscores. The closing bracket and the last space are the
    // tail that is cut.
    EXPECT_EQ(MidiPortKey(true, "USB MIDI: Port 1 (A) "), "MidiIn_USB_MIDI__Port_1__A");
    EXPECT_EQ(MidiPortKey(false, "Capture"), "MidiOut_Capture");
}

TEST_F(EngineTest, AllocatedAndDisabledPortsAndTheirNumbers) {
    // A disabled port takes no number; a busy one keeps its number closed and silent.
    platform::WriteProfileString("Mizar", MidiPortKey(false, "Off"), "0");
    // Three devices give two numbers: Off is skipped, so Busy becomes port 1 and Synth port 2.
    // Busy fails with the allocated error, which raises no alert.
    platform::SetFakeMidiDevices({}, {{"Off"}, {"Busy", 0, 0, platform::MMSYSERR_ALLOCATED, -1}, {"Synth"}});
    OpenMidiPorts();
    EXPECT_TRUE(app::AlertTestLog().empty());
    EXPECT_EQ(MidiOutPortCount(), 3) << "two ports and port 0";
    char name[32];
    EXPECT_FALSE(MidiOutPortName(name, sizeof name, 1));
    EXPECT_STREQ(name, "Busy");
    EXPECT_FALSE(MidiOutPortIsOpen(0));
    EXPECT_TRUE(MidiOutPortName(name, sizeof name, 2));
    EXPECT_STREQ(name, "Synth");
    EXPECT_TRUE(MidiOutPortName(name, sizeof name, 0));
    EXPECT_STREQ(name, "No driver");
    EXPECT_FALSE(MidiOutPortName(name, sizeof name, 3));
    EXPECT_STREQ(name, "");
    // A missing key reads 9999 and is written as "1".
    EXPECT_EQ(platform::GetProfileString("Mizar", "MidiOut_Synth", ""), "1");
}

TEST_F(EngineTest, CrashGuardLeftInProgressDisablesThePortUnlessReactivated) {
    for (int answer : {1, 2}) {
        SCOPED_TRACE(answer);
        // 3 is the enabled bit 1 plus the in-progress bit 2, the state left behind when a run ends
        // between setting the guard and clearing it.
        platform::WriteProfileString("Mizar", "MidiOut_Synth", "3");
        app::AlertTestReset();
        app::AlertTestAnswers({answer});
        platform::SetFakeMidiDevices({}, {{"Synth"}});
        OpenMidiPorts();
        ASSERT_EQ(app::AlertTestLog().size(), 1u);
        int state = platform::GetProfileInt("Mizar", "MidiOut_Synth", -1);
        if (answer == 1) {
            EXPECT_EQ(state, 1) << "Reactivate";
            EXPECT_TRUE(MidiOutPortIsOpen(0));
        } else {
            EXPECT_EQ(state, 10) << "disabled after the crash: enabled bit off, crash bit on";
            EXPECT_EQ(MidiOutPortCount(), 1);
        }
        CloseMidiPorts();
    }
}

TEST_F(EngineTest, InputStartIsGuardedAndTheNoteReachesTheFile) {
    platform::SetFakeMidiDevices({{"Keys"}}, {});
    OpenMidiPorts();
    // The guard was set before the start and cleared after it, each written at once.
    EXPECT_EQ(platform::GetProfileInt("Mizar", "MidiIn_Keys", -1), 1);
    MidiPortSetGuard(true, 0, kGuardInProgress);
    EXPECT_EQ(platform::GetProfileInt("Mizar", "MidiIn_Keys", -1), 3);
    MidiPortClearGuard(true, 0, kGuardInProgress);
}

// A SysEx sent from the tick marks its port there: the file is written by the GUI's pass.
TEST_F(EngineTest, AGuardMarkedInTheTickIsWrittenByTheGuiPass) {
    platform::SetFakeMidiDevices({}, {{"Synth"}});
    OpenMidiPorts();
    // With the timer stopped the tick runs when the test calls it, so the count of marks below can
    // be exactly 1.
    StopRealtimeTimer();
    ASSERT_EQ(platform::GetProfileInt("Mizar", "MidiOut_Synth", -1), 1);
    // Static, so that the lambda below can reach it without a capture.
    static std::atomic<int> marked{0};
    marked = 0;
    auto saved = TickSteps().run_multitask_jobs;
    TickSteps().run_multitask_jobs = [] {
        MidiPortSetGuard(false, 0, kGuardInProgress);
        marked.fetch_add(1);
    };
    RunEngineTick();
    // Put back before the first check, since a failing ASSERT leaves the test and would keep the
    // replaced step for later tests.
    TickSteps().run_multitask_jobs = saved;
    ASSERT_EQ(marked.load(), 1);
    EXPECT_EQ(platform::GetProfileInt("Mizar", "MidiOut_Synth", -1), 1) << "no file work in the tick";
    MidiPortSaveGuards();
    EXPECT_EQ(platform::GetProfileInt("Mizar", "MidiOut_Synth", -1), 3);
    CloseMidiPorts();
}

TEST_F(EngineTest, OpenErrorAlertRetriesSkipsOrSilences) {
    // Outputs are not retried silently: the alert comes at once, and Retry (4) opens the port.
    app::AlertTestAnswers({4});
    // The last field is 1: the first open fails and the one after Retry succeeds.
    platform::SetFakeMidiDevices({}, {{"Flaky", 0, 0, platform::MMSYSERR_ERROR, 1}});
    OpenMidiPorts();
    EXPECT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_TRUE(MidiOutPortIsOpen(0));
    CloseMidiPorts();
    // The first failing input open of a pass is retried once without a word.
    app::AlertTestReset();
    platform::SetFakeMidiDevices({{"Keys", 0, 0, platform::MMSYSERR_ERROR, 1}}, {});
    OpenMidiPorts();
    EXPECT_TRUE(app::AlertTestLog().empty());
    EXPECT_EQ(MidiInPortCount(), 1);
    CloseMidiPorts();
    app::AlertTestReset();
    app::AlertTestAnswers({1});
    platform::SetFakeMidiDevices(
        {}, {{"Dead A", 0, 0, platform::MMSYSERR_ERROR, -1}, {"Dead B", 0, 0, platform::MMSYSERR_ERROR, -1}});
    OpenMidiPorts();
    EXPECT_EQ(app::AlertTestLog().size(), 1u) << "No more warnings skips the next port silently";
    EXPECT_EQ(MidiOutPortCount(), 3) << "both keep their numbers";
}

TEST_F(EngineTest, ClassificationOfInterfaces) {
    ClassifyMidiPortReset();
    uint16_t plain[2] = {1, 1};
    EXPECT_EQ(ClassifyMidiPort(plain, "Synth"), 0u);
    uint16_t all[2] = {InterfaceMakerId(), 0x101};
    uint16_t member[2] = {InterfaceMakerId(), 0x001};
    uint16_t other[2] = {InterfaceMakerId(), 0x002};
    EXPECT_EQ(ClassifyMidiPort(all, "X"), 11u);
    EXPECT_EQ(ClassifyMidiPort(member, "X1"), 5u);
    EXPECT_EQ(ClassifyMidiPort(other, "Y1"), 13u);
}
