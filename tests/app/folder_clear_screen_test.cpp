// The staged program on a virtual X server, on a MIDI file of three tracks written by mido: the
// matrix opened on the song's folder (Ctrl+6 with nothing selected) while the arrange has every
// region selected, Backspace in the matrix; then Select All, Backspace and Ctrl+Z there. The
// folder's regions stay and Undo brings back every note: Play sends every track's notes to the
// capture file. The parent test runs this executable again under a virtual X server.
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

constexpr int kFolderClearPatience = 60000;
// Points of the frame: the titles of the arrange and of the matrix where they open, and the height
// the matrix's title is dragged to, below the arrange.
constexpr int kFolderClearArrangeTitleX = 300, kFolderClearArrangeTitleY = 51;
constexpr int kFolderClearMatrixTitleX = 320, kFolderClearMatrixTitleY = 91;
constexpr int kFolderClearMatrixMovedY = 480;

class FolderClearScreen : public mizar::test::StagedProgramScreen {};

TEST_F(FolderClearScreen, ClearInTheMatrixOnAFolderKeepsTheRegionsAndUndoesWhole) {
    const std::string song = dir_.file("three.mid");
    const char* make = R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
c = mido.MidiTrack(); f.tracks.append(c)
c.append(mido.MetaMessage('set_tempo', tempo=500000))
for ch in range(3):
    t = mido.MidiTrack(); f.tracks.append(t)
    t.append(mido.MetaMessage('track_name', name='Part %d' % ch))
    for k in range(4):
        t.append(mido.Message('note_on', channel=ch, note=60 + 4 * ch + k, velocity=90, time=0 if k == 0 else 240))
        t.append(mido.Message('note_off', channel=ch, note=60 + 4 * ch + k, velocity=0, time=240))
f.save(sys.argv[1])
)";
    ASSERT_EQ(RunChild({"/usr/bin/python3", "-c", make, song}).status, 0);
    Start(song);
    ASSERT_TRUE(WaitFrame()) << Log();
    Settle();
    // The matrix on the folder, its title dragged below the arrange; the arrange's regions all
    // selected; the matrix in front again, and Backspace. Then Select All and Backspace in the
    // matrix clear every note, which Ctrl+Z brings back in one step.
    Keys({"ctrl+6"});
    Drag(kFolderClearMatrixTitleX, kFolderClearMatrixTitleY, kFolderClearMatrixTitleX + 100,
         kFolderClearMatrixMovedY);
    Click(kFolderClearArrangeTitleX, kFolderClearArrangeTitleY);
    Keys({"ctrl+a"});
    Click(kFolderClearMatrixTitleX + 100, kFolderClearMatrixMovedY);
    Keys({"BackSpace"});
    Shoot("folder-clear-matrix.ppm");
    Keys({"ctrl+a", "BackSpace", "ctrl+z"});
    Tap("KP_Enter");
    mizar::platform::SleepMilliseconds(3000);
    Keys({"KP_0"});
    mizar::platform::SleepMilliseconds(500);
    EXPECT_EQ(End(), 0) << Log();

    const mizar::test::ChildResult read = RunChild({"/usr/bin/python3", "-c", R"(
import sys, mido
for m in mido.MidiFile(sys.argv[1]).tracks[0]:
    if m.type == 'note_on' and m.velocity > 0:
        print(m.channel)
)",
                                                    dir_.file("capture.mid")});
    ASSERT_EQ(read.status, 0) << Log();
    std::map<int, int> per_channel;
    std::istringstream lines(read.out);
    for (int channel = 0; lines >> channel;)
        ++per_channel[channel];
    EXPECT_EQ(per_channel, (std::map<int, int>{{0, 4}, {1, 4}, {2, 4}}))
        << "every track still plays its notes:\n"
        << read.out;
}

} // namespace

TEST(FolderClearScreenRun, UnderAVirtualScreen) {
    mizar::test::RunStagedScreenTests("FolderClearScreen.*", "1280x900x24");
}
