// The load meters of the "CPU" window and the Audio page's follower gauges: sampling, fall and
// peak hold, the redraw pace, the marker's place, and the command that opens the window.
#include "midiwindows/performance_meters.h"

#include "app/platform/main_loop_state.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/sample_rate_follower.h"
#include "midiengine/engine_clock.h"
#include "midiwindows/sync_gauges.h"
#include "midiwindows/sync_windows.h"
#include "midiwindows/transport_window.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_windows.h"
#include "viewengine/spec.h"
#include "windows_fixture.h"

#include <memory>

using namespace mizar;
using namespace mizar::midiwin;

namespace {

void PumpMessages() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

// The meter's sample source reads this global, so a test can change the load between two updates.
int32_t g_load = 0;
int32_t FakeLoad() {
    return g_load;
}

PerformanceMeter Meter() {
    PerformanceMeter m;
    m.sample = FakeLoad;
    return m;
}

TEST(PerformanceMeter, SamplesFallsAndHoldsItsPeak) {
    PerformanceMeter m = Meter();
    g_load = 37;
    PerformanceMeterUpdate(m, 1000);
    EXPECT_EQ(m.value, 37); // 37 + 1, less one step
    EXPECT_EQ(m.next_sample, 1100);
    PerformanceMeterUpdate(m, 1050); // no new sample before 100 ms: only the fall
    EXPECT_EQ(m.value, 36);

    PerformanceMeter n = Meter();
    // Starting at 20 shows that a higher sample lifts the value at once: 100 + 1 less the step of
    // 1 gives 100. The peak goes up with it and is held until 500 + 400 = 900.
    n.value = 20;
    g_load = 100;
    PerformanceMeterUpdate(n, 500);
    EXPECT_EQ(n.value, 100);
    EXPECT_EQ(n.fall_step, 1);
    EXPECT_EQ(n.peak, 100);
    EXPECT_EQ(n.peak_deadline, 900);
    g_load = 250; // more than 100 counts as 100
    PerformanceMeterUpdate(n, 601);
    EXPECT_EQ(n.value, 100);
    g_load = 0;
    PerformanceMeterUpdate(n, 702);
    // With a sample of 0 the bar falls by a step that grows with the distance: 99 / 25 is 3 in
    // integers, plus 1 gives 4, and 100 - 4 = 96.
    EXPECT_EQ(n.fall_step, (100 - 1) / 25 + 1);
    EXPECT_EQ(n.value, 96);
    EXPECT_EQ(n.peak, 100) << "held for 400 ms";
    // These nine updates run from 752 to 1152, past the deadline of 900 and also past 1001, where
    // it would lie had the update at 601 renewed it, so the peak must have begun to fall.
    for (int64_t t = 752; t <= 1200; t += 50)
        PerformanceMeterUpdate(n, t);
    EXPECT_LT(n.peak, 100) << "released after the hold";
    EXPECT_GE(n.peak, n.value);
    for (int i = 0; i < 100; ++i)
        PerformanceMeterUpdate(n, 2000 + i * 100);
    EXPECT_EQ(n.value, 0) << "never below 0";
}

int64_t g_now = 0;
int64_t FakeClock() {
    return g_now;
}

TEST(PerformanceMeter, ASecondOfUpdateCyclesRedrawsAtMost20Times) {
    ResetPerformanceMeters();
    PerformanceMeters().clock = FakeClock;
    // Redraws at least 50 ms apart give at most 20 a second. The cycle length matters because a
    // redraw waits for the first cycle past that gap: 30 ms cycles give one every 60 ms, about 17
    // in the second, and 7 ms cycles one every 56 ms, about 18. Hence the lower limit of 15.
    for (int step : {10, 30, 7}) {
        const uint32_t before = PerformanceMeters().redraws;
        const int64_t start = g_now;
        // g_now is not set back between rounds: each starts where the last one stopped, so the
        // time of the last redraw cannot lie in the future.
        for (g_now = start; g_now < start + 1000; g_now += step)
            PerformanceMetersDue();
        EXPECT_LE(PerformanceMeters().redraws - before, 20u) << step;
        EXPECT_GE(PerformanceMeters().redraws - before, 15u) << step;
    }
    ResetPerformanceMeters();
}

TEST(SyncGauge, MarkerSitsAtTheCentreAndReachesTheEnds) {
    // The centre is 203 / 2 = 101 and the half room (203 - 3) / 2 = 100, so -10 % lands on 1,
    // while +10 % would land on 201 and is held at 200. With a reference, the range is a
    // percentage of it across the whole gauge (20 means 10 % to each side); with a reference of 0
    // it is in the value's own unit.
    const int32_t w = 203;
    struct Case {
        int32_t reference, value, range, position;
    };
    const Case cases[] = {
        {44100, 44100, 20, w / 2},      // value at the reference: the centre
        {0, 0, 1760, w / 2},            // the deviation gauge's centre
        {44100, 48510, 20, w - 3},      // +10 % of the reference: the right end
        {44100, 39690, 20, 1},          // -10 %: the left end (W / 2 less the half room)
        {44100, 46305, 20, w / 2 + 50}, // +5 %: half way
        {0, 440, 1760, w / 2 + 50},     // 440 ms of 1,760: a quarter of the room
        {0, -5000, 1760, 0},            // past the end: kept inside
        {44100, 44101, 0, w - 3},       // no range: far right
        {0, 10, 0, w - 3},
    };
    for (const Case& c : cases) {
        const SyncGauge g{"", -10, 0, 12, c.reference, c.value, c.range};
        EXPECT_EQ(SyncGaugeMarkerPosition(g, w), c.position) << c.reference << " " << c.value;
    }
}

class PerformanceWindowTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        OpenFrameAndSong();
        InstallTransportWindow();
    }
    void TearDown() override {
        // The driver slots outlive the test, so the follower is taken out and the family put back,
        // or the next test would find them. slot_ stays null in a test that did not call
        // GiveFollower.
        if (slot_) slot_->rate_follower.reset();
        audio::AudioDrivers().first_family = -1;
        WindowsTest::TearDown();
    }
    // The slot owns the follower; the returned pointer is only borrowed and ends with the reset in
    // TearDown.
    audio::SampleRateFollower* GiveFollower() {
        audio::AudioDrivers().first_family = 0;
        slot_ = audio::AudioDriverSlotByFamily(0);
        slot_->rate_follower = std::make_unique<audio::SampleRateFollower>();
        audio::SampleRateFollowerInit(slot_->rate_follower.get(), 44100);
        return slot_->rate_follower.get();
    }
    audio::AudioDriverSlot* slot_ = nullptr;
};

TEST_F(PerformanceWindowTest, TheCommandOpensAndClosesTheCpuWindowAndCtrlFromAMenuShowsTheSyncDisplay) {
    EXPECT_EQ(OpenSystemPerformance(0), 1);
    app::WindowRecord* cpu = view::FindOpenWindowOfType(31, -1, 0);
    ASSERT_NE(cpu, nullptr);
    EXPECT_STREQ(SmallDisplayWindowSize(0)->title, "CPU");
    OpenSystemPerformance(0);
    EXPECT_EQ(view::FindOpenWindowOfType(31, -1, 0), cpu) << "an open one comes forward";
    OpenSmallDisplayWindow(0, kSmallClose, 0, 0);
    for (int i = 0; i < 5; ++i)
        PumpMessages();
    ASSERT_EQ(view::FindOpenWindowOfType(31, -1, 0), nullptr);
    static int shown = 0;
    AudioSyncStatusDisplayHook() = [] { ++shown; };
    app::MainLoop().modifierState = app::kModCtrl;
    // The argument tells a menu choice (1) from a key command (0); Ctrl diverts only the first to
    // the hook.
    OpenSystemPerformance(1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(view::FindOpenWindowOfType(31, -1, 0), nullptr);
    OpenSystemPerformance(0); // a key command with Ctrl held still opens the window
    EXPECT_NE(view::FindOpenWindowOfType(31, -1, 0), nullptr);
    app::MainLoop().modifierState = 0;
    AudioSyncStatusDisplayHook() = nullptr;
}

TEST_F(PerformanceWindowTest, AudioPageShowsTheRateAndTheGaugesOnlyWithAFollower) {
    audio::AudioDrivers().sample_rate = 48000;
    EXPECT_EQ(SyncRowText(kPageAudio, SyncRowOf(kPageAudio, "Nominal Rate [Hz]")), "48000");
    audio::AudioDrivers().sample_rate = 44100;
    EXPECT_EQ(DrawSyncStatus(0, 100, 300), 100) << "no follower: nothing below the rate";
    audio::SampleRateFollower* f = GiveFollower();
    f->current = 44150;
    f->smoothed = 12;
    const int32_t end = DrawSyncStatus(0, 100, 300);
    EXPECT_GT(end, 100 + 3 * kSyncGaugeHeight + 20);
    const SyncGauge* g = SyncGauges();
    EXPECT_STREQ(g[0].label, "MTC [Hz]");
    EXPECT_EQ(g[0].reference, 250000); // the song's 25 fps type
    EXPECT_EQ(g[1].reference, 44100);
    EXPECT_EQ(g[1].value, 44150);
    // The deviation has no nominal value, so its reference is 0, and it shows the follower's
    // smoothed figure with the sign turned: 12 becomes -12.
    EXPECT_EQ(g[2].reference, 0);
    EXPECT_EQ(g[2].value, -12);
    // The refresh compares with what was drawn last, so the unchanged follower gives false, and a
    // step of 10 Hz in its rate gives true.
    EXPECT_FALSE(RefreshSyncStatus()) << "nothing moved";
    f->current = 44160;
    EXPECT_TRUE(RefreshSyncStatus());
    // Drawn: the deviation gauge has no labels, the others three.
    const uint8_t drawing = view::Port().drawing;
    view::Port().drawing = 1;
    EXPECT_EQ(SyncGaugeScale(g[2], 0, 0, 300), 0);
    EXPECT_EQ(SyncGaugeScale(g[1], 0, 0, 300), 3);
    view::Port().drawing = drawing;
}

} // namespace
