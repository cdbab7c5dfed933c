// The staged program on a virtual X server, on a MIDI file written by mido: Ctrl+W, shown in the
// File menu beside Close, closes the song (asking about its changes) even while another of its
// windows is in front, where the toolkit's window frame used to take the key and close only that
// window, leaving the song open without a window. The parent test runs this executable again
// under a virtual X server.
#include "program_screen.h"
#include <gtest/gtest.h>

#include <string>

#include "platform/core/clock.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

namespace {

using mizar::test::RunChild;

class CloseKeysScreen : public mizar::test::StagedProgramScreen {};

TEST_F(CloseKeysScreen, CtrlWClosesTheSongAndAsksAboutItsChanges) {
    const std::string song = dir_.file("close.mid");
    const char* make = R"(
import sys, mido
f = mido.MidiFile(ticks_per_beat=480)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('track_name', name='Organ'))
t.append(mido.Message('program_change', program=16))
for k in range(4):
    t.append(mido.Message('note_on', note=60 + k, velocity=90, time=0 if k == 0 else 240))
    t.append(mido.Message('note_off', note=60 + k, velocity=0, time=240))
f.save(sys.argv[1])
)";
    ASSERT_EQ(RunChild({"/usr/bin/python3", "-c", make, song}).status, 0);
    Start(song);
    ASSERT_TRUE(WaitFrame()) << Log();
    Settle();
    Keys({"ctrl+2"}); // the event list, the song's second window, in front
    Keys({"ctrl+w"}); // answered "Don't save": the song closes
    mizar::platform::SleepMilliseconds(500);
    Keys({"ctrl+1"}); // an arrange would open for a song still open
    Shoot("close-keys.ppm");
    EXPECT_EQ(End(), 0) << Log();
    const std::string log = Log();
    EXPECT_NE(log.find("alert: Save Changes to \"From close.mid\" before closing?"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("before quitting?"), std::string::npos) << "no song was left open\n" << log;
}

} // namespace

TEST(CloseKeysScreenRun, UnderAVirtualScreen) {
    mizar::test::RunStagedScreenTests("CloseKeysScreen.*", "1600x1000x24");
}
