// The staged program on a virtual X server, on a MIDI file written by mido: in the environment
// window a Keyboard cabled to an Instrument on a new layer; the Instrument, still selected, is
// then moved to a layer of its own by choosing "** Create! **" in the layer menu with Ctrl held.
// Back on the first layer the Keyboard's cable ends in a stub above its outlet, leading elsewhere.
// The parent test runs this executable again under a virtual X server.
#include "program_screen.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

using mizar::test::RunChild;

namespace {

// Points of the frame where the environment window opens: its New button and layer box, the
// menus' items below the point they open at (22 pixels a row; the new song has layers 0 to 6, so
// the first layer made is item 7), and the places of the first two objects on an empty layer.
constexpr int kEnvNewX = 52, kEnvNewY = 81, kEnvLayerX = 60, kEnvLayerY = 475;
constexpr int kEnvMenuKeyboard = 208, kEnvMenuInstrument = 10, kEnvMenuRow = 22, kEnvMenuLayer7 = 165;
constexpr int kEnvKeyboardOutletX = 302, kEnvKeyboardOutletY = 158, kEnvSecondObjectX = 392,
              kEnvSecondObjectY = 161;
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

class EnvironmentLayerCablesScreen : public mizar::test::StagedProgramScreen {};

TEST_F(EnvironmentLayerCablesScreen, ACableToAnObjectMovedToAnotherLayerEndsInAStub) {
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
    int fx = 0, fy = 0;
    Origin(&fx, &fy);
    const auto at = [&](int x, int y) {
        return std::vector<std::string>{std::to_string(fx + x), std::to_string(fy + y)};
    };
    const auto from = at(kEnvKeyboardOutletX, kEnvKeyboardOutletY),
               to = at(kEnvSecondObjectX, kEnvSecondObjectY);
    mizar::test::Xdo({"mousemove", from[0], from[1], "mousedown", "1", "sleep", "0.3", "mousemove", to[0],
                      from[1], "sleep", "0.3", "mousemove", to[0], to[1], "sleep", "0.4", "mouseup", "1"});
    Settle();
    Shoot("environment-layer-cables-both.ppm");
    Picture both;
    ASSERT_TRUE(Read(frame_, &both));
    const CableLook whole = Look(both);
    EXPECT_EQ(whole.along, kEnvSecondObjectX - 25 - kKeyboardRight - 6) << "the cable runs to the instrument";

    // The instrument (selected since it was made) goes to a new layer: "** Create! **" is the item
    // after layer 7, chosen with Ctrl held. The window shows the new layer; then layer 7 again.
    Click(kEnvLayerX, kEnvLayerY);
    const auto create = at(kEnvLayerX + 50, kEnvLayerY + kEnvMenuLayer7 + kEnvMenuRow);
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

TEST(EnvironmentLayerCablesScreenRun, UnderAVirtualScreen) {
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "xwd", "xwdtopnm"})
        if (RunChild({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"}).status != 0)
            GTEST_SKIP() << tool << " is not installed";
    if (RunChild({"/usr/bin/python3", "-c", "import mido"}).status != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    const mizar::test::ChildResult run = mizar::test::RunSelfOnVirtualScreen(
        "EnvironmentLayerCablesScreen.*", "1280x900x24", {"MIZAR_SCREEN_CHECK=1"});
    EXPECT_EQ(run.status, 0) << run.out;
}
