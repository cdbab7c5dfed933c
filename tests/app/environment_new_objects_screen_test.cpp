// The staged program on a virtual X server, on a MIDI file written by mido: in the environment
// window a new layer, a Keyboard and an Instrument from the New menu, a cable drawn from the
// keyboard to the instrument, and a key of the keyboard clicked. The new instrument plays to the
// default output at once, so the note reaches the capture file. The parent test runs this
// executable again under a virtual X server.
#include "program_screen.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

namespace {

using mizar::test::RunChild;

// Points of the frame where the environment window opens: its New button and layer box, the
// places of the first two objects the New menu makes on an empty layer, and the offsets of the
// New menu's and the layer menu's items below the point the menu opens at.
constexpr int kEnvNewX = 52, kEnvNewY = 81, kEnvLayerX = 60, kEnvLayerY = 475;
constexpr int kEnvMenuKeyboard = 208, kEnvMenuInstrument = 10, kEnvMenuCreateLayer = 165;
constexpr int kEnvKeyboardOutletX = 302, kEnvKeyboardOutletY = 158, kEnvKeyboardKeyX = 165,
              kEnvKeyboardKeyY = 196, kEnvSecondObjectX = 392, kEnvSecondObjectY = 161;

class EnvironmentNewObjectsScreen : public mizar::test::StagedProgramScreen {};

TEST_F(EnvironmentNewObjectsScreen, ANewInstrumentPlaysTheKeyboardCabledToIt) {
    const std::string song = dir_.file("one.mid");
    const char* make = R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('set_tempo', tempo=500000))
t.append(mido.Message('note_on', note=40, velocity=90, time=0))
t.append(mido.Message('note_off', note=40, velocity=0, time=240))
f.save(sys.argv[1])
)";
    ASSERT_EQ(RunChild({"/usr/bin/python3", "-c", make, song}).status, 0);
    Start(song);
    ASSERT_TRUE(WaitFrame()) << Log();
    Settle();
    Keys({"ctrl+8"});
    Click(kEnvLayerX, kEnvLayerY);
    Click(kEnvLayerX + 50, kEnvLayerY + kEnvMenuCreateLayer);
    Click(kEnvNewX, kEnvNewY);
    Click(kEnvNewX + 60, kEnvNewY + kEnvMenuKeyboard);
    Click(kEnvNewX, kEnvNewY);
    Click(kEnvNewX + 60, kEnvNewY + kEnvMenuInstrument);
    // The cable follows the pointer until the button comes up over the instrument; the key is held
    // as a hand holds it.
    int fx = 0, fy = 0;
    Origin(&fx, &fy);
    const auto at = [&](int x, int y) {
        return std::vector<std::string>{std::to_string(fx + x), std::to_string(fy + y)};
    };
    const auto from = at(kEnvKeyboardOutletX, kEnvKeyboardOutletY),
               to = at(kEnvSecondObjectX, kEnvSecondObjectY), key = at(kEnvKeyboardKeyX, kEnvKeyboardKeyY);
    mizar::test::Xdo({"mousemove", from[0], from[1], "mousedown", "1", "sleep", "0.3", "mousemove", to[0],
                      from[1], "sleep", "0.3", "mousemove", to[0], to[1], "sleep", "0.4", "mouseup", "1"});
    Settle();
    Shoot("environment-new-objects.ppm");
    mizar::test::Xdo({"mousemove", key[0], key[1], "mousedown", "1", "sleep", "0.3", "mouseup", "1"});
    Settle();
    EXPECT_EQ(End(), 0) << Log();

    const mizar::test::ChildResult read = RunChild({"/usr/bin/python3", "-c", R"(
import sys, mido
for m in mido.MidiFile(sys.argv[1]).tracks[0]:
    if m.type == 'note_on' and m.velocity > 0:
        print(m.note)
)",
                                                    dir_.file("capture.mid")});
    ASSERT_EQ(read.status, 0) << Log();
    EXPECT_FALSE(read.out.empty()) << "the key clicked on the keyboard sounds through the new instrument";
}

} // namespace

TEST(EnvironmentNewObjectsScreenRun, UnderAVirtualScreen) {
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "xwd", "xwdtopnm"})
        if (RunChild({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"}).status != 0)
            GTEST_SKIP() << tool << " is not installed";
    if (RunChild({"/usr/bin/python3", "-c", "import mido"}).status != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    const mizar::test::ChildResult run = mizar::test::RunSelfOnVirtualScreen(
        "EnvironmentNewObjectsScreen.*", "1280x900x24", {"MIZAR_SCREEN_CHECK=1"});
    EXPECT_EQ(run.status, 0) << run.out;
}
