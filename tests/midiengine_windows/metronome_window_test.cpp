// The Metronome Settings window: what its cells show, what a click on them changes in the song,
// the click object and the preferences, and its picture under a virtual X server.
#include "midiwindows/metronome_window.h"

#include "app/platform/alert.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/preferences_block.h"
#include "app/window_record.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/event_texts.h"
#include "viewengine/messages.h"
#include "viewengine/spec_window.h"
#include "windows_fixture.h"

#include <filesystem>
#include <unistd.h>

using namespace mizar;
using namespace mizar::midiwin;
namespace cb = mizar::midiwin::clickbytes;

namespace {

// Dispatches at most 50 queued messages, so a window that keeps queueing new ones, such as
// repaints, cannot hold a test here forever.
void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

// Fixture that opens the frame with a song and drives the window's cells by name. The tests click
// a cell, then compare its text with the raw bytes of the song, the click object or the
// preferences.
class MetronomeWindowTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        environment::InstallEnvironmentSongServices();
        OpenFrameAndSong();
        // The hooks are shared by the whole process, so they are emptied both before and after
        // each test. A lambda left in place would otherwise answer for the click instrument in the
        // next test.
        ClickInstrumentHooks() = {};
    }
    void TearDown() override {
        ClickInstrumentHooks() = {};
        WindowsTest::TearDown();
    }
    uint8_t* H() { return song::CurrentSong()->data(); }
    // Looks the object up afresh on each call. Address 0 means the song has none and gives
    // nullptr, so a test must check the result before indexing it.
    uint8_t* Object() {
        const song::Addr o = environment::EnvObjectOfSong(song::CurrentSong(), environment::kObjMidiClick);
        return o ? song::CurrentSong()->ptr(o) : nullptr;
    }
    int Cell(const char* name) {
        const int c = MetronomeCellOf(name);
        EXPECT_GE(c, 0) << name;
        return c;
    }
    // With back set the cell steps the other way, as the value cells below show: velocity 127 goes
    // to 126, count-in 1 goes to 0.
    void Click(const char* name, bool back = false) { MetronomeCellClick(Cell(name), back); }
    std::string Text(const char* name) { return MetronomeCellText(Cell(name)); }
    // Counts the messages still waiting and takes none out, so a test has to compare the count
    // before and after its click.
    int Posted(uint16_t code) { return Count(view::PendingMessages(), code); }
};

// Every click box lands in the flags and in their copy, and tells the windows (1045); the
// inverted boxes show checked while their bit is clear.
TEST_F(MetronomeWindowTest, ClickBoxesKeepTheFlagsCopyAndPost) {
    struct Case {
        const char* box;
        uint8_t mask;
        bool inverted;
    } cases[] = {{"Click while recording", cb::kNotWhileRecording, true},
                 {"Click while playing", cb::kWhilePlaying, false},
                 {"Click only during Count-in (Record)", cb::kCountInOnly, false},
                 {"Polyphonic Clicks", cb::kNotPolyphonic, true},
                 {"MIDI Click", cb::kMidiClick, false}};
    for (const Case& c : cases) {
        const uint8_t before = H()[cb::kClickFlags];
        // The comparison binds tighter than the ?:. For an inverted box with its bit set this is
        // true != true, so "off" is expected; with the bit clear it is "on".
        EXPECT_EQ(Text(c.box), bool(before & c.mask) != c.inverted ? "on" : "off") << c.box;
        const int posted = Posted(1045);
        Click(c.box);
        // The XOR leaves just the bits that changed, so this fails if the box misses its own bit
        // and also if it disturbs another one.
        EXPECT_EQ(H()[cb::kClickFlags] ^ before, c.mask) << c.box;
        EXPECT_EQ(H()[cb::kClickFlagsCopy], H()[cb::kClickFlags]) << c.box;
        EXPECT_EQ(Posted(1045), posted + 1) << c.box;
    }
}

// Switching the software click on makes it the song's click sound; off, the song's audio click
// is silent again.
TEST_F(MetronomeWindowTest, SoftwareClickSwitchesTheSongsClickSound) {
    // Both the song's flag and the preference start out off, so the first click below must switch
    // them on whatever the defaults are.
    H()[cb::kClickFlags] &= uint8_t(~cb::kSoftwareClick);
    app::Preferences().bytes[clickprefs::kSwitch] = 0;
    Click("Pochkobold");
    EXPECT_EQ(app::Preferences().bytes[clickprefs::kSwitch] & 1, 1);
    EXPECT_TRUE(H()[cb::kClickFlags] & cb::kSoftwareClick);
    EXPECT_EQ(H()[cb::kClickFlagsCopy], H()[cb::kClickFlags]);
    Click("Pochkobold");
    EXPECT_FALSE(H()[cb::kClickFlags] & cb::kSoftwareClick);
    EXPECT_EQ(H()[cb::kClickFlagsCopy], H()[cb::kClickFlags]);
}

// The rows edit the click object's bytes as the MIDI click plays them.
TEST_F(MetronomeWindowTest, RowsEditTheClickObject) {
    ASSERT_NE(OpenMetronomeSettings(), nullptr);
    uint8_t* o = Object();
    ASSERT_NE(o, nullptr);
    // Channels are stored from 0 and shown from 1, so 9 reads as "10". The velocity starts at its
    // upper limit, and clearing bit 7 of byte 161 switches the row on.
    o[142] = 9, o[163] = 60, o[162] = 127, o[161] &= 0x7F;
    EXPECT_EQ(Text("Bar Cha"), "10");
    EXPECT_EQ(Text("Bar"), "on");
    EXPECT_EQ(Text("Bar Note"), song::NoteName(60));
    Click("Bar Vel");
    EXPECT_EQ(o[162], 127) << "velocity stops at 127";
    Click("Bar Vel", true);
    EXPECT_EQ(o[162], 126);
    Click("Bar");
    EXPECT_TRUE(o[161] & 0x80) << "a row off sets bit 7";
    // The low bits hold channel 3, shown as "4", and bit 7 is set as well. A click may raise only
    // the channel, giving 0x84; two clicks back then lead to 0x82, shown as "3".
    o[178] = 0x83;
    EXPECT_EQ(Text("Beat Cha"), "4");
    Click("Beat Cha");
    EXPECT_EQ(o[178], 0x84) << "the bits above the channel stay";
    Click("Beat Cha", true);
    Click("Beat Cha", true);
    EXPECT_EQ(Text("Beat Cha"), "3");
    Click("Division Note");
    Click("Division Click Vel");
    // The Division row keeps its velocity in the preferences, unlike the Bar and Beat rows above.
    // The starting value is not set here, so the byte is compared with the cell's own value, not
    // with a fixed number.
    EXPECT_EQ(app::Preferences().bytes[clickprefs::kDivisionEvent + clickprefs::kEventVelocity],
              MetronomeCellValue(Cell("Division Click Vel")));
}

// The output cell: " 1-2 " at 0, "31-32" at 15, "?????" outside; it offers only the pairs the
// click's driver has.
TEST_F(MetronomeWindowTest, OutputCellShowsPairsOfTheClickDriver) {
    // Pair p covers outputs 2p+1 and 2p+2: 4 gives 9 and 10, 15 gives 31 and 32.
    EXPECT_EQ(ClickOutputText(0), " 1-2 ");
    EXPECT_EQ(ClickOutputText(4), " 9-10");
    EXPECT_EQ(ClickOutputText(15), "31-32");
    EXPECT_EQ(ClickOutputText(16), "?????");
    EXPECT_EQ(ClickOutputText(-1), "?????");
    // No output_pairs hook is set yet, which leaves pair 0 as the only choice.
    EXPECT_EQ(ClickOutputMaximum(), 0);
    // Static, so that the lambdas below can use them without a capture.
    static int pairs, applied;
    ClickInstrumentHooks().output_pairs = [] { return pairs; };
    ClickInstrumentHooks().set_output = [](int p) { applied = p; };
    // 40 pairs would allow a highest index of 39, but it is held at 15, the last pair that has a
    // text.
    pairs = 40;
    EXPECT_EQ(ClickOutputMaximum(), 15);
    // Three pairs allow the indexes 0 to 2. The first click goes from 1 to 2 and hands 2 to the
    // driver; the next wraps to 0.
    pairs = 3;
    app::Preferences().bytes[clickprefs::kOutput] = 1;
    Click("Output");
    EXPECT_EQ(Text("Output"), " 5-6 ");
    EXPECT_EQ(applied, 2);
    Click("Output");
    EXPECT_EQ(Text("Output"), " 1-2 ") << "the choice goes round within the driver's pairs";
    // A stored pair beyond the driver's range is shown as unknown, and a click brings it back to
    // 0.
    app::Preferences().bytes[clickprefs::kOutput] = 200;
    EXPECT_EQ(Text("Output"), "?????");
    Click("Output");
    EXPECT_EQ(app::Preferences().bytes[clickprefs::kOutput], 0);
}

// The pre-roll box swaps the count-in popup for the seconds field at once; a count-in byte out of
// the list shows "-".
TEST_F(MetronomeWindowTest, PreRollBoxSwapsCountInForSeconds) {
    H()[cb::kPreRollFlags] &= uint8_t(~cb::kPreRollInSeconds);
    H()[cb::kCountIn] = 1;
    EXPECT_TRUE(MetronomeCellShown(Cell("Count-in")));
    EXPECT_FALSE(MetronomeCellShown(Cell("Record Pre-roll [sec]")));
    EXPECT_EQ(Text("Count-in"), "1 Bar count-in");
    Click("Count-in", true);
    Click("Count-in", true);
    // The count-in byte is signed: two steps back from 1 pass 0 and reach -1, the first entry,
    // from which another step back wraps to the last.
    EXPECT_EQ(int8_t(H()[cb::kCountIn]), -1);
    EXPECT_EQ(Text("Count-in"), "Wait for note");
    Click("Count-in", true);
    EXPECT_EQ(Text("Count-in"), "9/4 count-in") << "the list goes round";
    H()[cb::kCountIn] = 15;
    EXPECT_EQ(Text("Count-in"), "-");
    // Stored as 156, which read as signed lies below the first entry, while 15 above lies past the
    // last.
    H()[cb::kCountIn] = uint8_t(-100);
    EXPECT_EQ(Text("Count-in"), "-");

    Click("Record Pre-roll in Seconds");
    EXPECT_FALSE(MetronomeCellShown(Cell("Count-in")));
    EXPECT_TRUE(MetronomeCellShown(Cell("Record Pre-roll [sec]")));
    // The pre-roll is a 32-bit little-endian number in which one click of the seconds cell adds
    // 1000.
    platform::put_le32(H() + cb::kPreRoll, 2000);
    Click("Record Pre-roll [sec]");
    EXPECT_EQ(platform::le32s(H() + cb::kPreRoll), 3000);
    // A full step would give 990500, so the value must be cut to the maximum, not left where it
    // was.
    platform::put_le32(H() + cb::kPreRoll, 989500);
    Click("Record Pre-roll [sec]");
    EXPECT_EQ(platform::le32s(H() + cb::kPreRoll), 990000) << "stops at its maximum";
}

// A song without a click object gets one when the window opens; one whose slot holds another
// kind of object is warned about and the window closes itself at its first drawing.
TEST_F(MetronomeWindowTest, MissingClickObjectIsMadeOrWarnedAbout) {
    song::SongArena* s = song::CurrentSong();
    if (environment::EnvObjectOfSong(s, environment::kObjMidiClick)) {
        ASSERT_TRUE(environment::EnvCreateObject(environment::kEnvTypeMidiClick, -1, 70, 0));
    }
    ASSERT_NE(OpenMetronomeSettings(), nullptr);
    ASSERT_NE(Object(), nullptr);
    // The kind of object is in the low five bits of the type byte; the damage below changes those
    // and keeps the upper three.
    EXPECT_EQ(Object()[environment::envobj::kType] & 31, environment::kEnvTypeMidiClick);
    EXPECT_TRUE(app::AlertTestLog().empty());

    // Damage the object's type: the window refuses to read it and closes.
    Object()[environment::envobj::kType] = uint8_t((Object()[environment::envobj::kType] & ~31) | 1);
    // The answer has to be queued before the window opens, because the alert comes up during that
    // call and is already in the log when it returns.
    app::AlertTestAnswers({1});
    OpenMetronomeSettings();
    EXPECT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(Text("Bar Cha"), "1") << "nothing is read from an object of another kind";
    const uint8_t channel = Object()[142];
    Click("Bar Cha");
    EXPECT_EQ(Object()[142], channel) << "nor written";
    // Each pass forces a drawing and then runs the deferred calls, since the window may close only
    // after its drawing has returned. The record is tested again before each use, and the limit of
    // ten passes turns a window that stays open into a failure, not an endless loop.
    for (int i = 0; i < 10 && view::SpecWindow().record; ++i) {
        gui::InvalidateRect(view::SpecWindow().record->window, nullptr, false);
        Pump();
        for (int n = 0; n < 20; ++n)
            app::RunDeferredCall();
    }
    EXPECT_EQ(view::SpecWindow().record, nullptr);
}

// Opening reads the click instrument's volume into the preferences (90 without one).
TEST_F(MetronomeWindowTest, OpensAtItsSizeWithTheInstrumentsVolume) {
    app::Preferences().bytes[clickprefs::kVolume] = 3;
    // 200 is above the MIDI range, so the preference must end at 127; the 3 stored before shows
    // that opening really overwrites it.
    ClickInstrumentHooks().volume = [] { return 200; };
    ASSERT_NE(OpenMetronomeSettings(), nullptr);
    EXPECT_EQ(app::Preferences().bytes[clickprefs::kVolume], 127);
    ClickInstrumentHooks() = {};
    OpenMetronomeSettings();
    EXPECT_EQ(app::Preferences().bytes[clickprefs::kVolume], 90);
    auto* r = view::SpecWindow().record;
    ASSERT_NE(r, nullptr);
    const gui::Rect rect = gui::GetWindowRect(r->window);
    EXPECT_EQ(rect.width(), kMetronomeWidth);
    EXPECT_EQ(rect.height(), kMetronomeHeight);
}

std::string ShotDir() {
    return test::TestBinaryDir() + "/test-output";
}

// Runs this same test program again under xvfb-run with only the picture test selected. Old
// pictures are deleted first, so the check at the end cannot be met by files from an earlier run.
TEST(MetronomeWindowScreenshot, UnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(ShotDir());
    for (const char* name : {"metronome", "metronome-preroll"})
        std::filesystem::remove(ShotDir() + "/" + name + ".png");
    // A skipped test also exits with 0, so the exit code alone does not prove that pictures were
    // taken; the files are checked as well.
    EXPECT_EQ(test::RunSelfUnderXvfb("MetronomeWindowTest.PictureUnderXvfb"), 0);
    for (const char* name : {"metronome", "metronome-preroll"})
        EXPECT_TRUE(std::filesystem::exists(ShotDir() + "/" + name + ".png")) << name;
}

TEST_F(MetronomeWindowTest, PictureUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 640, 560, true);
    auto shoot = [](app::WindowRecord* r, const char* name) {
        gui::InvalidateRect(r->window, nullptr, false);
        // Gives the X server about 300 ms, 15 rounds of 20 ms, to deliver its events and let the
        // drawing finish before the window is grabbed.
        for (int i = 0; i < 15; ++i) {
            Pump();
            usleep(20000);
        }
        EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/" + name + ".png"));
    };
    auto* r = static_cast<app::WindowRecord*>(OpenMetronomeSettings());
    ASSERT_NE(r, nullptr);
    // The first picture needs the count-in popup, so the seconds bit is cleared; the click after
    // it sets the bit for the second picture.
    H()[cb::kPreRollFlags] &= uint8_t(~cb::kPreRollInSeconds);
    shoot(r, "metronome");
    Click("Record Pre-roll in Seconds");
    shoot(r, "metronome-preroll");
}

} // namespace
