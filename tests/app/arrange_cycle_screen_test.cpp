// The staged program on a virtual X server, on a one-track MIDI file written by mido with a note
// on every beat, each of its own velocity: a cycle drawn in the arrange's ruler over bar 2, then
// Play. The capture file holds bar 2 again and again and nothing of bar 3: the transport cycles
// over the range the ruler drew. The parent test runs this executable again under a virtual X
// server.
#include "program_screen.h"
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "platform/core/clock.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

namespace {

using mizar::test::RunChild;
using mizar::test::Xdo;

// Points of the frame: the arrange ruler's cycle strip, at bar 2 and at bar 3 (48 pixels a bar
// from bar 1 at 239), and an empty place of the arrange below the track.
constexpr int kCycleStripY = 88, kBar2X = 289, kBar3X = 337;
constexpr int kEmptyX = 500, kEmptyY = 380;

class ArrangeCycleScreen : public mizar::test::StagedProgramScreen {};

TEST_F(ArrangeCycleScreen, ACycleDrawnInTheRulerRepeatsItsBars) {
    const std::string song = dir_.file("beats.mid");
    const char* make = R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
c = mido.MidiTrack(); f.tracks.append(c)
c.append(mido.MetaMessage('set_tempo', tempo=500000))
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('track_name', name='Beats'))
for k in range(32):
    t.append(mido.Message('note_on', note=60, velocity=20 + k, time=0 if k == 0 else 240))
    t.append(mido.Message('note_off', note=60, velocity=0, time=240))
f.save(sys.argv[1])
)";
    ASSERT_EQ(RunChild({"/usr/bin/python3", "-c", make, song}).status, 0);
    Start(song);
    ASSERT_TRUE(WaitFrame()) << Log();
    Settle();
    Drag(kBar2X, kCycleStripY, kBar3X, kCycleStripY);
    Click(kEmptyX, kEmptyY);
    Shoot("arrange-cycle.ppm");
    // Play starts at the cycle's left end; however long it plays, it never leaves bar 2.
    Xdo({"windowfocus", "--sync", frame_});
    Xdo({"key", "space"});
    mizar::platform::SleepMilliseconds(4500);
    Xdo({"key", "space"});
    mizar::platform::SleepMilliseconds(500);
    EXPECT_EQ(End(), 0) << Log();

    const mizar::test::ChildResult read = RunChild({"/usr/bin/python3", "-c", R"(
import sys, mido
for m in mido.MidiFile(sys.argv[1]).tracks[0]:
    if m.type == 'note_on' and m.velocity > 0:
        print(m.velocity - 20)
)",
                                                    dir_.file("capture.mid")});
    ASSERT_EQ(read.status, 0) << Log();
    std::map<int, int> per_beat;
    std::istringstream lines(read.out);
    for (int beat = 0; lines >> beat;)
        ++per_beat[beat];
    EXPECT_GE(per_beat[4], 2) << "bar 2's first beat comes back:\n" << read.out;
    for (const auto& [beat, count] : per_beat)
        EXPECT_TRUE(beat >= 4 && beat < 8) << "beat " << beat << " lies outside the cycle:\n" << read.out;
}

} // namespace

TEST(ArrangeCycleScreenRun, UnderAVirtualScreen) {
    mizar::test::RunStagedScreenTests("ArrangeCycleScreen.*", "1280x900x24");
}
