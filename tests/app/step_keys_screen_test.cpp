// The staged program on a virtual X server, on a MIDI file of one track written by mido: the score
// opened on the song's folder (Ctrl+3), the keyboard window from its Windows menu, and three
// clicks on the keyboard window's piano. The notes go into the score's part, one step apart
// from the song position: Play sends them with the track's own notes to the capture file. The
// parent test runs this executable again under a virtual X server.
#include "program_screen.h"
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

namespace {

using mizar::test::RunChild;
using mizar::test::WaitUntil;

constexpr int kStepKeysPatience = 60000;
// Points of the frame while the score is in front: its Windows menu's title and the menu's
// " Open Keyboard Window"; in the keyboard window, the piano's keys C, D and E of note 72.
constexpr int kStepKeysWindowsMenuX = 458, kStepKeysMenuY = 8;
constexpr int kStepKeysOpenKeyboardX = 508, kStepKeysOpenKeyboardY = 251;
constexpr int kStepKeysPianoC = 4 + 3 * 84 + 6, kStepKeysPianoY = 55;

class StepKeysScreen : public mizar::test::StagedProgramScreen {};

TEST_F(StepKeysScreen, TheKeyboardWindowsPianoEntersIntoTheScoreOnTheFolder) {
    const std::string song = dir_.file("melody.mid");
    const char* make = R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
c = mido.MidiTrack(); f.tracks.append(c)
c.append(mido.MetaMessage('set_tempo', tempo=500000))
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('track_name', name='Melody'))
for k, note in enumerate([60, 62]):
    t.append(mido.Message('note_on', note=note, velocity=90, time=0 if k == 0 else 10))
    t.append(mido.Message('note_off', note=note, velocity=0, time=470))
f.save(sys.argv[1])
)";
    ASSERT_EQ(RunChild({"/usr/bin/python3", "-c", make, song}).status, 0);
    Start(song);
    ASSERT_TRUE(WaitFrame()) << Log();
    Settle();
    Keys({"ctrl+3"});
    Click(kStepKeysWindowsMenuX, kStepKeysMenuY);
    Click(kStepKeysOpenKeyboardX, kStepKeysOpenKeyboardY);
    std::string keyboard;
    ASSERT_TRUE(WaitUntil(kStepKeysPatience, 100, [&] {
        keyboard = mizar::test::Xdo({"search", "--onlyvisible", "--name", "^Keyboard$"});
        return !keyboard.empty() && keyboard.find('\n') == std::string::npos;
    })) << Log();
    for (int k = 0; k < 3; ++k) {
        mizar::test::Xdo({"mousemove", "--window", keyboard, std::to_string(kStepKeysPianoC + 12 * k),
                          std::to_string(kStepKeysPianoY), "click", "1"});
        mizar::platform::SleepMilliseconds(300);
        Settle();
    }
    Shoot("step-keys-score.ppm");
    // Stop twice goes back to the start, then Play.
    Keys({"KP_0", "KP_0", "KP_Enter"});
    mizar::platform::SleepMilliseconds(3000);
    Keys({"KP_0"});
    mizar::platform::SleepMilliseconds(500);
    EXPECT_EQ(End(), 0) << Log();

    const mizar::test::ChildResult read = RunChild({"/usr/bin/python3", "-c", R"(
import sys, mido
for m in mido.MidiFile(sys.argv[1]).tracks[0]:
    if m.type == 'note_on' and m.velocity > 0:
        print(m.note)
)",
                                                    dir_.file("capture.mid")});
    ASSERT_EQ(read.status, 0) << Log();
    std::map<int, int> per_note;
    std::istringstream lines(read.out);
    for (int note = 0; lines >> note;)
        ++per_note[note];
    EXPECT_EQ(per_note, (std::map<int, int>{{60, 1}, {62, 1}, {72, 1}, {74, 1}, {76, 1}}))
        << "the track's notes and the three entered:\n"
        << read.out;
}

} // namespace

TEST(StepKeysScreenRun, UnderAVirtualScreen) {
    mizar::test::RunStagedScreenTests("StepKeysScreen.*", "1280x900x24");
}
