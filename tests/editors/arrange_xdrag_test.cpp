// Drags of arrange objects by a real pointer: under a virtual X server, xdotool presses, moves and
// releases the mouse over the arrange window while the program runs its drag loop; screenshots
// are taken during the drags.
#include "arrange_fixture.h"

#include "audio/files/fades.h"
#include "audio/files/pool_entry.h"
#include "audio/files/region_events.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_fades.h"
#include "editors/arrange_objects.h"
#include "editors/help_tag.h"
#include "editors/place_audio.h"
#include "editors/track_list.h"
#include "environment/env_objects.h"
#include "midifunctions/quantize.h"
#include "platform/core/clock.h"
#include "song/events.h"
#include "testsupport/gui_screen.h"
#include "viewengine/undo.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Each fixture test places objects in an empty folder, turns song positions into screen points,
// builds an argument list for one mouse gesture and hands it to a child process while this process
// keeps pumping messages. Afterwards it reads the event list and the undo count to judge the
// result. During a drag the program calls an observer, which leaves what it saw in one global
// record that tests reset between drags. The fixture tests skip unless MIZAR_SCREEN_CHECK is set,
// and the last test runs them again under a virtual server.
extern char** environ;

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// A position shares its 32-bit word with the event's status in the low byte. Both spans are
// multiples of 256 (983040 = 3840 * 256, a beat is 245760 = 960 * 256), so adding them leaves that
// byte alone.
constexpr int32_t kBarUnits = 983040, kBeatUnits = kBarUnits / 4;

// What the observer gathers during a drag. A test fills in shot_when and shot_path before the drag
// and reads the other fields after it.
struct Seen {
    std::vector<std::string> operations;
    size_t most_outlines = 0;
    std::string shot_path;
    bool shot = false;
    std::string shot_when; // the operation to photograph
};
// Global because the observer is a plain function with no context argument. Assigning a fresh Seen
// also clears shot, without which a second drag would take no picture.
Seen g_seen;

// Runs inside the drag, once per reported step. An operation is added only when it differs from
// the last one, so the list shows the changes in order: copy, copy, move, copy is kept as copy,
// move, copy.
void observe(const ObjectDrag& d) {
    if (g_seen.operations.empty() || g_seen.operations.back() != d.operation)
        g_seen.operations.push_back(d.operation);
    g_seen.most_outlines = std::max(g_seen.most_outlines, d.outlines.size());
    // Waits for a step that has outlines and a real displacement, so the picture shows the object
    // away from its origin. If the grab fails, shot stays false and the next matching step tries
    // again.
    if (!g_seen.shot && d.operation == g_seen.shot_when && !d.outlines.empty() && d.position_delta != 0) {
        test::SettleScreen();
        g_seen.shot = gui::GrabScreenToPng(g_seen.shot_path);
    }
}

// The shell's exit status is 0 only when the command is found, so a machine without it skips the
// tests instead of failing them.
bool HaveXdotool() {
    return std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

class ArrangeXDragTest : public ArrangeTest {
protected:
    // The base set-up comes first, since folder, song, record and content are used right after it.
    // The folder is then emptied so that a test can count launches exactly.
    void SetUp() override {
        ArrangeTest::SetUp();
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        song::CompactEventList(song::kTableSequences, folder, false);
        EnsureTracks(6);
        DragSettings() = ArrangeDragSettings{};
        // Installed after the settings are reset, because the reset would overwrite it.
        DragSettings().step_observer = observe;
        g_seen = Seen{};
        start = int32_t(song::HeaderU32(song, song::hdr::kSongStart));
        // Both windows get a fixed place and size so that the points computed later lie on the
        // screen. The pumping, drawing and settling let the new layout take effect before any
        // pointer input.
        gui::MoveWindow(app::Shell().frameWindow, 0, 0, 640, 480, true);
        gui::MoveWindow(record->window, 0, 0, 620, 400, true);
        Pump();
        Draw();
        test::SettleScreen();
        out = test::TestBinaryDir() + "/test-output/";
        std::filesystem::create_directories(out);
    }
    void TearDown() override {
        // Takes the observer out again, so that drags in later tests do not write to g_seen.
        DragSettings() = ArrangeDragSettings{};
        ArrangeTest::TearDown();
    }
    // Bars count from 1: Bar(1) is the song start and Bar(3) is start + 1966080.
    int32_t Bar(int b) const { return start + (b - 1) * kBarUnits; }
    // Walks the folder's list until a null address or an end marker and returns the first launch
    // whose 16-bit sequence number at offset 12 is n, or 0. Tests keep the number and look the
    // address up again after each edit.
    song::Addr LaunchOf(int32_t n) {
        for (song::Addr e = song::FirstEventOfSequence(folder);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch &&
                song::ReadI16(song, e + 12) == n)
                return e;
        return 0;
    }
    // The launches in list order; the scissors test relies on the earlier part coming first.
    std::vector<song::Addr> Launches() {
        std::vector<song::Addr> v;
        for (song::Addr e = song::FirstEventOfSequence(folder);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch) v.push_back(e);
        return v;
    }
    // Creates a launch two bars long and returns its sequence number, not its address. One placed
    // at bar 2 thus ends at bar 4.
    int32_t Launch(int track, int32_t position) {
        song::Addr e = song::CreateLaunch(folder, position, -1, track, true);
        const int32_t n = song::ReadI16(song, e + 12);
        song::SetSequenceLength(n, 2 * kBarUnits, 0);
        return n;
    }
    // A point of the arrange's client area on the screen.
    gui::Point Screen(int32_t position, int track) {
        ArrangeView v;
        v.content = content;
        // Five pixels below the row's top edge keeps the point inside the track's row. xdotool
        // moves the pointer in screen coordinates, hence the conversion that follows.
        gui::Point p{ArrangeXOfPosition(v, position), TrackRowTop(content, track) + 5};
        gui::ClientToScreen(record->window, &p);
        return p;
    }
    // Runs xdotool with `args` while the program keeps handling its messages.
    void Xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"xdotool"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // By reference, since argv points into the strings of all. That vector must not change or
        // go away before the spawn.
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ), 0);
        const uint64_t until = platform::MicrosecondsNow() + 15000000;
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs, so messages are handled between
        // polls. A blocking wait would leave the presses and moves unanswered until the gesture
        // was over. The limit is 15 seconds, in microseconds.
        while (waitpid(pid, &status, WNOHANG) == 0 && platform::MicrosecondsNow() < until)
            Pump();
        // Input sent just before the child exits can still be queued, so a few more rounds handle
        // it.
        for (int i = 0; i < 20; ++i)
            Pump();
        // The program's idle stores a pending undo step once the operation is over.
        view::UndoTrimForMemory();
    }
    // Only builds the arguments; Xdotool runs them. The pauses add up to about 2.8 seconds, giving
    // the program time to react to each step and staying well below the time limit.
    std::vector<std::string> Drag(gui::Point from, gui::Point to, const std::vector<std::string>& keys) {
        std::vector<std::string> a = {"mousemove", std::to_string(from.x), std::to_string(from.y), "sleep",
                                      "0.3"};
        // Keys go down before the button, so the modifiers are already held at the press.
        for (const std::string& k : keys)
            a.insert(a.end(), {"keydown", k});
        a.insert(a.end(), {"mousedown", "1", "sleep", "0.6"});
        const int steps = 6;
        // Multiplying before dividing makes the sixth step land exactly on the target: from x 100
        // to 160 the pointer visits 110, 120 and so on up to 160. Several moves let the drag
        // report intermediate steps.
        for (int i = 1; i <= steps; ++i)
            a.insert(a.end(), {"mousemove", std::to_string(from.x + (to.x - from.x) * i / steps),
                               std::to_string(from.y + (to.y - from.y) * i / steps), "sleep", "0.15"});
        // The keys are let go a moment after the button, as a hand does.
        a.insert(a.end(), {"sleep", "0.6", "mouseup", "1", "sleep", "0.4"});
        for (const std::string& k : keys)
            a.insert(a.end(), {"keyup", k});
        return a;
    }
    // Clears the status byte and the top bit, leaving the position alone for comparison with
    // Bar().
    int32_t PositionOf(song::Addr e) { return int32_t(song::ReadU32(song, e) & 0x7fffff00u); }
    int32_t start = 0;
    std::string out;
};

// Three drags of one object, placed a beat after bar 2 so that a lost bar offset would show,
// followed by drags that test the undo count.
TEST_F(ArrangeXDragTest, CtrlCopiesCtrlShiftAliasesAndAPlainDragKeepsTheBarOffset) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveXdotool()) GTEST_SKIP() << "no xdotool";
    const int32_t n = Launch(1, Bar(2) + kBeatUnits);
    Draw();
    test::SettleScreen();
    // Stores anything pending from creating the object, so the count below covers the drags alone.
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();

    // Ctrl: a copy, with "Copy Objects" in the help tag and the outline on the screen.
    g_seen.shot_when = "Copy Objects";
    g_seen.shot_path = out + "arrange_drag_copy.png";
    // The object spans bar 2 plus a beat to bar 4 plus a beat, so the press half a bar after its
    // start is well inside it.
    Xdotool(
        Drag(Screen(Bar(2) + kBeatUnits + kBarUnits / 2, 1), Screen(Bar(5) + kBarUnits / 2, 3), {"ctrl"}));
    EXPECT_TRUE(g_seen.shot) << "a screenshot during the Ctrl drag";
    EXPECT_NE(std::find(g_seen.operations.begin(), g_seen.operations.end(), "Copy Objects"),
              g_seen.operations.end());
    EXPECT_GE(g_seen.most_outlines, 1u);
    EXPECT_FALSE(HelpTag().shown);
    ASSERT_EQ(Launches().size(), 2u);
    EXPECT_EQ(PositionOf(LaunchOf(n)), Bar(2) + kBeatUnits) << "the original stays";

    // Ctrl+Shift: an alias of the selected copy.
    g_seen = Seen{};
    g_seen.shot_when = "Make Alias";
    g_seen.shot_path = out + "arrange_drag_alias.png";
    // Selects just the original again, so this drag acts on one object and the new alias should
    // name sequence n.
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    song::SelectEvent(song::kTableSequences, folder, LaunchOf(n), 0, true);
    Draw();
    Xdotool(Drag(Screen(Bar(2) + kBeatUnits + kBarUnits / 2, 1), Screen(Bar(6) + kBarUnits / 2, 4),
                 {"ctrl", "shift"}));
    EXPECT_TRUE(g_seen.shot);
    EXPECT_NE(std::find(g_seen.operations.begin(), g_seen.operations.end(), "Make Alias"),
              g_seen.operations.end());
    // Joins the reported operations for the failure message, which shows what the drag did
    // instead.
    std::string seen;
    for (const std::string& o : g_seen.operations)
        seen += "[" + o + "]";
    ASSERT_EQ(Launches().size(), 3u) << seen;
    int aliases = 0;
    // Each comparison adds 0 or 1, counting the launches whose sequence is an alias of n.
    for (song::Addr e : Launches())
        aliases += song::GetAliasOriginal(song::ReadI16(song, e + 12)) == n;
    EXPECT_EQ(aliases, 1);

    // A plain drag of the original by about two bars keeps its beat after the bar line.
    g_seen = Seen{};
    g_seen.shot_when = "Move Objects";
    g_seen.shot_path = out + "arrange_drag_move.png";
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    song::SelectEvent(song::kTableSequences, folder, LaunchOf(n), 0, true);
    Draw();
    // Both points lie three beats into their bar, so apart from pixel rounding the pointer travels
    // two bars and the object goes from bar 2 plus a beat to bar 4 plus a beat.
    Xdotool(Drag(Screen(Bar(2) + kBeatUnits + kBarUnits / 2, 1), Screen(Bar(4) + kBeatUnits * 3, 1), {}));
    EXPECT_EQ(PositionOf(LaunchOf(n)), Bar(4) + kBeatUnits);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 3) << "each drag is one undo step";

    // A drag that ends where it began changes nothing and makes no step.
    const gui::Point here = Screen(Bar(4) + kBeatUnits + kBarUnits / 2, 1);
    Xdotool(Drag(here, gui::Point{here.x + 40, here.y}, {}));
    Xdotool(Drag(here, here, {}));
    view::UndoTrimForMemory();
    // The 40-pixel drag may add a step of its own, so this is only a lower bound. The exact check
    // compares with a count taken after it.
    EXPECT_GE(view::UndoStepCount(), steps + 3);
    const int now = view::UndoStepCount();
    Xdotool(Drag(here, here, {}));
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), now);
    ASSERT_TRUE(gui::GrabWindowToPng(record->window, out + "arrange_after_drags.png"));
}

// The launch covers bars 2 and 3, so a cut at bar 3 must leave two parts of one bar each. A cut at
// the press point would give other lengths.
TEST_F(ArrangeXDragTest, HeldScissorsCutWhereTheMouseIsLetGo) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveXdotool()) GTEST_SKIP() << "no xdotool";
    const int32_t n = Launch(1, Bar(2));
    song::SelectEvent(song::kTableSequences, folder, LaunchOf(n), 0, true);
    content[arr::kTool] = 1;
    Draw();
    // Pressed at bar 2 and a half, held, let go just past bar 3: the cut snaps to bar 3.
    Xdotool(Drag(Screen(Bar(2) + kBarUnits / 2, 1), Screen(Bar(3) + kBeatUnits / 4, 1), {}));
    // Put back before the first ASSERT, which could leave the test early with the tool still
    // chosen.
    content[arr::kTool] = 0;
    const std::vector<song::Addr> v = Launches();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(PositionOf(v[0]), Bar(2));
    // Start plus length is the part's end; it must meet the next part's start with no gap or
    // overlap.
    EXPECT_EQ(PositionOf(v[0]) + song::GetEventLength(v[0]), Bar(3));
    EXPECT_EQ(PositionOf(v[1]), Bar(3));
    EXPECT_EQ(PositionOf(v[1]) + song::GetEventLength(v[1]), Bar(4));
    EXPECT_EQ(song->ptr(song->base)[236], 0) << "the scrub's solo is over";
    for (song::Addr e : v)
        EXPECT_EQ(song->ptr(e)[4] & 0x02, 0) << "no solo mark stays behind";
    ASSERT_TRUE(gui::GrabWindowToPng(record->window, out + "arrange_after_scissors.png"));
}

// The parameter box above the ruler: the pointer pressed on "Transpose" and dragged up sets the
// selected objects' transpose at the release, a step every three pixels, in one undo step.
TEST_F(ArrangeXDragTest, DraggingUpOnTheParameterBoxsTransposeRaisesIt) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveXdotool()) GTEST_SKIP() << "no xdotool";
    const int32_t n = Launch(1, Bar(2));
    song::SelectEvent(song::kTableSequences, folder, LaunchOf(n), 0, true);
    Draw();
    const int32_t list = view::ContentU16(content, arr::kTrackListWidth);
    // The header's height less the ruler's leaves the strip that holds the parameter box.
    const int32_t strip = view::ContentU16(content, arr::kHeaderHeight) - kRulerHeight;
    ASSERT_GT(strip, 10);
    // Behind the title: "Qua off (3840)", "Loop Off", then "Transpose 0", each with a gap.
    const int32_t quantize = int32_t(("Qua " + midifunctions::QuantizeFieldText(0)).size()) * 7 + 10;
    // Characters count as 7 pixels and gaps as 10: "Qua off (3840)" takes 14 * 7 + 10 = 108 and
    // "Loop Off" 8 * 7 + 10 = 66. With 110 for the title, the point lies 309 pixels right of the
    // list's edge, 20 into the transpose field.
    gui::Point from{list + 1 + 4 + 110 + quantize + 66 + 20, strip / 2};
    gui::ClientToScreen(record->window, &from);
    // 36 pixels up at three pixels a step gives 12.
    Xdotool(Drag(from, {from.x, from.y - 36}, {}));
    // The byte is read as signed, since a transpose can also be negative.
    EXPECT_EQ(int8_t(song->ptr(LaunchOf(n))[19]), 12);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(int8_t(song->ptr(LaunchOf(n))[19]), 0) << "one undo step takes it back";
}

// The fade tool pressed at an audio region's start and dragged right sets its fade-in, drawn on
// the region, in one undo step "Crossfade Edit"; Alt with the tool at the start clears it.
TEST_F(ArrangeXDragTest, TheFadeToolDragsAFadeInFromTheRegionsStart) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (!HaveXdotool()) GTEST_SKIP() << "no xdotool";
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/mizar-fadetool-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = std::string(pattern) + "/";
    ASSERT_EQ(std::system(("sox -q -n -r 44100 -c 1 -b 16 '" + dir + "Tone.wav' synth 4 sine 440").c_str()),
              0);
    const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeAudio, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    // The track stores its object as a 16-bit offset from the start of the environment table, not
    // as a full address.
    platform::put_le16(Track(2) + kTrackObject,
                       uint16_t(slot - song::TableStart(song, song::kTableEnvironment)));
    const app::FileSpec spec{0, dir, "Tone.wav"};
    ASSERT_EQ(PlaceAudioFile(&spec, content, folder, 2, kBarUnits, true), 1);
    // Finds the first audio region, the only one expected as the folder was emptied. It is looked
    // up on each read, so no address is held across a drag or an undo.
    auto region = [&]() -> song::Addr {
        for (song::Addr e = song::FirstEventOfSequence(folder);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusRegionLaunch) return e;
        return 0;
    };
    ASSERT_NE(region(), 0u);
    // Enlarges the track's row, since the drag runs 17 pixels below its top: 5 from Screen and 12
    // added below.
    SetTrackZoom(folder, 2, 10);
    content[arr::kTool] = kToolCrossfade;
    Draw();
    test::SettleScreen();
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    const auto fade_in = [&] {
        return int(platform::le16(song->ptr(region()) + audio::files::rev::kFadeInLength));
    };

    // Bar 2 to the middle of it: a second at 120 BPM.
    gui::Point from = Screen(Bar(2), 2), to = Screen(Bar(2) + kBarUnits / 2, 2);
    // One pixel to the right puts the press just inside the region instead of on its edge.
    from.x += 1, from.y += 12, to.y += 12;
    Xdotool(Drag(from, to, {}));
    // The field holds milliseconds. A bar lasts two seconds at 120 BPM, so half a bar is about
    // 1000; the tolerance allows for pixel rounding.
    EXPECT_NEAR(fade_in(), 1000, 120) << "the span from the start to the mouse";
    ASSERT_TRUE(gui::GrabWindowToPng(record->window, out + "arrange_fade_in.png"));
    audio::files::FadeRanges r;
    EXPECT_EQ(audio::files::FadeRangesOfEvent(&r, region(), 0, folder), r.fade_in);
    // The same second expressed in samples at 44100 Hz, within an eighth.
    EXPECT_NEAR(r.fade_in, 44100, 44100 / 8);
    view::UndoTrimForMemory();
    ASSERT_EQ(view::UndoStepCount(), steps + 1);
    EXPECT_EQ(view::UndoStepText(view::UndoCurrentStep()), "Crossfade Edit");

    // Alt and a click at the start clear the fade-in; undo brings it back.
    const int had = fade_in();
    // One click with Alt held throughout, with pauses so the key is seen before the button and
    // released after it.
    Xdotool({"mousemove", std::to_string(from.x + 2), std::to_string(from.y), "sleep", "0.3", "keydown",
             "alt", "click", "1", "sleep", "0.3", "keyup", "alt", "sleep", "0.3"});
    EXPECT_EQ(fade_in(), 0);
    ASSERT_TRUE(view::UndoLastStep());
    // Compared with the value read before the click, since the dragged length is only known
    // approximately.
    EXPECT_EQ(fade_in(), had);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// Runs where the variable is not set, the reverse of the fixture tests, so the child does not
// start another child. Its suite name also falls outside the filter passed below.
TEST(ArrangeXDrags, DragsByARealPointerUnderTheVirtualXServer) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    if (!HaveXdotool()) GTEST_SKIP() << "no xdotool";
    EXPECT_EQ(test::RunSelfUnderXvfb("ArrangeXDragTest.*"), 0) << "run it by hand to see why";
}

} // namespace
