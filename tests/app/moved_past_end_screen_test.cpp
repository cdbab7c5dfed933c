// The staged program on a virtual X server, on a two-bar MIDI file written by mido: its sequence
// dragged two bars later in the arrange plays all its notes, the ones now behind the file's last
// bar too (the imported song ends where a new song ends, not on the file's last bar). The parent
// test runs this executable again under a virtual X server.
#include "program_screen.h"
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

namespace {

using mizar::test::RunChild;

// The arrange fills the frame's top left: the first track's row at 115, 48 pixels a bar.
constexpr int kRegionX = 260, kRegionY = 115, kBarWidth = 48;

class MovedPastEndScreen : public mizar::test::StagedProgramScreen {};

TEST_F(MovedPastEndScreen, ASequenceDraggedPastTheFilesLastBarPlaysWhole) {
    const std::string song = dir_.file("short.mid");
    const char* make = R"(
import sys, mido
f = mido.MidiFile(ticks_per_beat=480)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('track_name', name='Lead'))
t.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(240)))
for k in range(8):
    t.append(mido.Message('note_on', note=60 + k, velocity=90, time=0 if k == 0 else 80))
    t.append(mido.Message('note_off', note=60 + k, velocity=0, time=400))
f.save(sys.argv[1])
)";
    ASSERT_EQ(RunChild({"/usr/bin/python3", "-c", make, song}).status, 0);
    Start(song);
    ASSERT_TRUE(WaitFrame()) << Log();
    Settle();
    int fx = 0, fy = 0;
    Origin(&fx, &fy);
    const int x = fx + kRegionX, y = fy + kRegionY;
    std::vector<std::string> drag = {"xdotool", "mousemove", std::to_string(x), std::to_string(y),
                                     "sleep",   "0.3",       "mousedown",       "1",
                                     "sleep",   "0.6"};
    for (int i = 1; i <= 8; ++i)
        drag.insert(drag.end(),
                    {"mousemove", std::to_string(x + i * kBarWidth / 4), std::to_string(y), "sleep", "0.1"});
    drag.insert(drag.end(), {"sleep", "0.4", "mouseup", "1", "sleep", "0.5"});
    RunChild(drag);
    Settle();
    Shoot("moved-past-end.ppm");
    Tap("KP_Enter"); // from bar 1: at 240 a bar lasts a second, the notes now end in bar 5
    mizar::platform::SleepMilliseconds(6000);
    Keys({"KP_0"});
    mizar::platform::SleepMilliseconds(500);
    EXPECT_EQ(End(), 0) << Log();

    const mizar::test::ChildResult read = RunChild({"/usr/bin/python3", "-c", R"(
import sys, mido
now = 0
for m in mido.MidiFile(sys.argv[1]).tracks[0]:
    now += m.time
    if m.type == 'note_on' and m.velocity > 0:
        print(m.note, now)
)",
                                                    dir_.file("capture.mid")});
    ASSERT_EQ(read.status, 0) << Log();
    std::vector<int> notes, times;
    std::istringstream lines(read.out);
    for (int note = 0, at = 0; lines >> note >> at;)
        notes.push_back(note), times.push_back(at);
    EXPECT_EQ(notes, (std::vector<int>{60, 61, 62, 63, 64, 65, 66, 67})) << read.out;
    // The capture counts milliseconds from the first event: a beat is 250 of them.
    if (times.size() == 8) {
        EXPECT_NEAR(times[7] - times[0], 7 * 250, 60) << read.out;
    }
}

} // namespace

TEST(MovedPastEndScreenRun, UnderAVirtualScreen) {
    mizar::test::RunStagedScreenTests("MovedPastEndScreen.*", "1600x1000x24");
}
