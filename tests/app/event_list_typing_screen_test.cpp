// The staged program on a virtual X server, on a MIDI file of four notes written by mido: the event
// list, moved below the arrange, follows the region clicked there; a double click on a note's
// velocity opens typing over it, 55 and Return store it, and on the next note 12 and Escape leave
// it. Play then sends the notes with the velocities the list shows to the capture file. The parent
// test runs this executable again under a virtual X server.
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

constexpr int kTypingPatience = 60000;
// Points of the frame: the event list's title where it opens and how far it is dragged (below
// the arrange), the region of the arrange's first track and a place of no region, and in the
// moved list the velocity column and the rows of the second and third notes.
constexpr int kListTitleX = 230, kListTitleY = 71, kListMoveX = 100, kListMoveY = 409;
constexpr int kRegionX = 260, kRegionY = 115, kEmptyX = 600, kEmptyY = 300;
constexpr int kVelocityX = 333 + kListMoveX, kSecondNoteY = 110 + kListMoveY, kThirdNoteY = 121 + kListMoveY;

class EventListTypingScreen : public mizar::test::StagedProgramScreen {
protected:
    // Keys go to the window in front (the event list takes the typing).
    EventListTypingScreen() { focus_frame_ = false; }
};

TEST_F(EventListTypingScreen, AVelocityTypedIntoARowIsStoredAndEscapeLeavesTheNextOne) {
    const std::string song = dir_.file("four.mid");
    const char* make = R"(
import sys, mido
f = mido.MidiFile(ticks_per_beat=480)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('track_name', name='Piano'))
for k, (note, velocity) in enumerate([(60, 100), (64, 90), (67, 80), (72, 70)]):
    t.append(mido.Message('note_on', note=note, velocity=velocity, time=0 if k == 0 else 240))
    t.append(mido.Message('note_off', note=note, velocity=0, time=240))
f.save(sys.argv[1])
)";
    ASSERT_EQ(RunChild({"/usr/bin/python3", "-c", make, song}).status, 0);
    Start(song);
    ASSERT_TRUE(WaitFrame()) << Log();
    Settle();
    Click(kRegionX, kRegionY);
    mizar::test::Xdo({"windowfocus", "--sync", frame_});
    Keys({"ctrl+2"});
    Drag(kListTitleX, kListTitleY, kListTitleX + kListMoveX, kListTitleY + kListMoveY);
    // The list follows a region newly selected to its notes.
    Click(kEmptyX, kEmptyY);
    Click(kRegionX, kRegionY);
    Click(kVelocityX, kSecondNoteY, 2);
    Keys({"5", "5", "Return"});
    Click(kVelocityX, kThirdNoteY, 2);
    Keys({"1", "2", "Escape"});
    Shoot("event-list-typing.ppm");
    Tap("KP_Enter");
    mizar::platform::SleepMilliseconds(3000);
    Keys({"KP_0"});
    mizar::platform::SleepMilliseconds(500);
    EXPECT_EQ(End(), 0) << Log();

    const mizar::test::ChildResult read = RunChild({"/usr/bin/python3", "-c", R"(
import sys, mido
for m in mido.MidiFile(sys.argv[1]).tracks[0]:
    if m.type == 'note_on' and m.velocity > 0:
        print(m.note, m.velocity)
)",
                                                    dir_.file("capture.mid")});
    ASSERT_EQ(read.status, 0) << Log();
    std::map<int, int> velocities;
    std::istringstream lines(read.out);
    for (int note = 0, velocity = 0; lines >> note >> velocity;)
        velocities.emplace(note, velocity);
    EXPECT_EQ(velocities, (std::map<int, int>{{60, 100}, {64, 55}, {67, 80}, {72, 70}})) << read.out;
}

} // namespace

TEST(EventListTypingScreenRun, UnderAVirtualScreen) {
    mizar::test::RunStagedScreenTests("EventListTypingScreen.*", "1600x1000x24");
}
