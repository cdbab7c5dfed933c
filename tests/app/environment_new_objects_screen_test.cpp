// The staged program on a virtual X server, on a MIDI file written by mido: in the environment
// window a new layer, a Keyboard and an Instrument from the New menu and a cable drawn from the
// keyboard to the instrument. The new instrument plays to the default output at once, so a key of
// the keyboard clicked reaches the capture file; the instrument moved to a layer of its own (Ctrl
// on "** Create! **" in the layer menu) leaves the keyboard's cable ending in a stub above its
// outlet. The parent test runs this executable again under a virtual X server.
#include "program_screen.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

namespace {

using mizar::test::RunChild;

// Points of the frame where the environment window opens: its New button and layer box, the
// menus' items below the point they open at (22 pixels a row; the new song has layers 0 to 6, so
// the first layer made is item 7, "** Create! **" before it is made), and the places of the first
// two objects the New menu makes on an empty layer.
constexpr int kEnvNewX = 52, kEnvNewY = 81, kEnvLayerX = 60, kEnvLayerY = 475;
constexpr int kEnvMenuKeyboard = 208, kEnvMenuInstrument = 10, kEnvMenuRow = 22, kEnvMenuLayer7 = 165;
constexpr int kEnvKeyboardOutletX = 302, kEnvKeyboardOutletY = 158, kEnvKeyboardKeyX = 165,
              kEnvKeyboardKeyY = 196, kEnvSecondObjectX = 392, kEnvSecondObjectY = 161;

// The keyboard's box in the frame: its right edge and top. Its first cable leaves 3 below the top;
// a stub turns up 3 pixels right of the edge and ends 5 above the top.
constexpr int kKeyboardRight = 306, kKeyboardTop = 154, kCableRow = kKeyboardTop + 3;

// The frame as xwd dumps it, converted by xwdtopnm.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    uint32_t At(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0xFFFFFFFFu;
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
        return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};
bool Read(const std::string& window, Picture* p) {
    const auto dump = RunChild({"sh", "-c", "xwd -silent -id " + window + " | xwdtopnm 2>/dev/null"});
    std::istringstream in(dump.out);
    std::string magic;
    int maxval = 0;
    in >> magic >> p->w >> p->h >> maxval;
    in.get();
    if (dump.status != 0 || magic != "P6" || maxval != 255 || p->w <= 0 || p->h <= 0) return false;
    p->rgb.resize(size_t(p->w) * size_t(p->h) * 3);
    in.read(reinterpret_cast<char*>(p->rgb.data()), std::streamsize(p->rgb.size()));
    return bool(in);
}

// What the keyboard's first cable shows: drawn pixels in the stub's column above the outlet,
// and along the outlet's row towards where the instrument was.
struct CableLook {
    int stub = 0, along = 0;
};
CableLook Look(const Picture& p) {
    const uint32_t back = p.At(450, 400);
    CableLook l;
    for (int y = kKeyboardTop - 5; y < kCableRow - 1; ++y)
        l.stub += p.At(kKeyboardRight + 3, y) != back;
    for (int x = kKeyboardRight + 6; x < kEnvSecondObjectX - 25; ++x)
        l.along += p.At(x, kCableRow) != back;
    return l;
}

class EnvironmentNewObjectsScreen : public mizar::test::StagedProgramScreen {
protected:
    // The program on a one-note song: the environment window, a new layer (item 7), a Keyboard
    // and an Instrument from the New menu, and a cable dragged from the keyboard's outlet to the
    // instrument.
    void CableKeyboardToInstrument() {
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
        Click(kEnvLayerX + 50, kEnvLayerY + kEnvMenuLayer7);
        Click(kEnvNewX, kEnvNewY);
        Click(kEnvNewX + 60, kEnvNewY + kEnvMenuKeyboard);
        Click(kEnvNewX, kEnvNewY);
        Click(kEnvNewX + 60, kEnvNewY + kEnvMenuInstrument);
        // The cable follows the pointer until the button comes up over the instrument.
        const auto from = At(kEnvKeyboardOutletX, kEnvKeyboardOutletY),
                   to = At(kEnvSecondObjectX, kEnvSecondObjectY);
        mizar::test::Xdo({"mousemove", from[0], from[1], "mousedown", "1", "sleep", "0.3", "mousemove", to[0],
                          from[1], "sleep", "0.3", "mousemove", to[0], to[1], "sleep", "0.4", "mouseup",
                          "1"});
        Settle();
    }
    // A point of the frame on the screen, as xdotool takes it.
    std::vector<std::string> At(int x, int y) {
        int fx = 0, fy = 0;
        Origin(&fx, &fy);
        return {std::to_string(fx + x), std::to_string(fy + y)};
    }
};

TEST_F(EnvironmentNewObjectsScreen, ANewInstrumentPlaysTheKeyboardCabledToIt) {
    CableKeyboardToInstrument();
    if (HasFatalFailure()) return;
    Shoot("environment-new-objects.ppm");
    // The key is held as a hand holds it.
    const auto key = At(kEnvKeyboardKeyX, kEnvKeyboardKeyY);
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

TEST_F(EnvironmentNewObjectsScreen, ACableToAnObjectMovedToAnotherLayerEndsInAStub) {
    CableKeyboardToInstrument();
    if (HasFatalFailure()) return;
    Shoot("environment-layer-cables-both.ppm");
    Picture both;
    ASSERT_TRUE(Read(frame_, &both));
    const CableLook whole = Look(both);
    EXPECT_EQ(whole.along, kEnvSecondObjectX - 25 - kKeyboardRight - 6) << "the cable runs to the instrument";

    // The instrument (selected since it was made) goes to a new layer: "** Create! **" is the item
    // after layer 7, chosen with Ctrl held. The window shows the new layer; then layer 7 again.
    Click(kEnvLayerX, kEnvLayerY);
    const auto create = At(kEnvLayerX + 50, kEnvLayerY + kEnvMenuLayer7 + kEnvMenuRow);
    mizar::test::Xdo({"mousemove", create[0], create[1], "sleep", "0.3", "keydown", "ctrl", "sleep", "0.3",
                      "click", "1", "sleep", "0.3", "keyup", "ctrl"});
    Settle();
    Click(kEnvLayerX, kEnvLayerY);
    Click(kEnvLayerX + 50, kEnvLayerY + kEnvMenuLayer7);
    Shoot("environment-layer-cables-stub.ppm");
    Picture stubbed;
    ASSERT_TRUE(Read(frame_, &stubbed));
    const CableLook stub = Look(stubbed);
    EXPECT_EQ(stub.along, 0) << "the instrument and the cable's run are on the other layer";
    EXPECT_GE(stub.stub, kCableRow - kKeyboardTop + 3)
        << "the cable ends in a stub above the keyboard's outlet";
    EXPECT_EQ(whole.stub, 0) << "which the whole cable did not have";
    EXPECT_EQ(End(), 0) << Log();
}

} // namespace

TEST(EnvironmentNewObjectsScreenRun, UnderAVirtualScreen) {
    mizar::test::RunStagedScreenTests("EnvironmentNewObjectsScreen.*", "1280x900x24");
}
