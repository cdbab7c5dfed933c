// The transport link and the audio idle over fake drivers and a song that the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/audio_idle.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/tempo_map.h"
#include "audio/engine/transport_link.h"
#include "fake_driver.h"

namespace mizar::audio {
namespace {

// Runs the transport link and the audio idle pass against a simulated song, so locates, pre-rolls,
// delayed stops and bounded waits can be checked without hardware or real time. The fixture points
// a global at its own Song and fills the hook tables with lambdas that read and write it. A test
// then sets song fields, calls the engine, and checks the song, the shared engine state or the
// fake drivers' log. Song time moves at position reads and tick time at sleeps, so the engine's
// waiting loops advance their own clock.
constexpr int32_t kBar = 3840 * 256; // a 4/4 bar in song units

// Stands in for both the song and the clock. With a non-zero step a position read is also a
// change, so the number of reads the engine makes matters to the result.
struct Song {
    int32_t position = kBar1Position;
    int32_t step = 0; // added at each read, as if the song played on
    bool playing = false, slaved = false;
    int32_t left = 0, right = 0;
    bool cycle = false;
    int jump_flags = 0;
    std::vector<int32_t> prerolls; // the pre-roll when a pass read the position
    std::vector<std::string> calls;
    int32_t tempo = 0;
    uint32_t ticks = 0;
};
// The hook lambdas capture nothing, so they reach the running test's song through this pointer. It
// is set in SetUp and cleared in TearDown.
Song* g_song = nullptr;

class Link : public ::testing::Test {
protected:
    void SetUp() override {
        app::AlertTestReset();
        app::AlertTestAnswers({});
        g_song = &song;
        AudioTransportStateOf() = AudioTransportState{};
        // The hook tables are process-wide. Emptying them before the common hooks go in keeps a
        // hook that one test added, such as missing_fades, out of the next test.
        AudioTransport() = AudioTransportHooks{};
        TransportLinkHooksOf() = TransportLinkHooks{};
        AudioIdleHooksOf() = AudioIdleHooks{};
        TransportLinkReset();
        AudioIdleReset();
        AudioTransportHooks& t = AudioTransport();
        t.has_song = [] { return true; };
        t.song_position = [] {
            // The pre-roll is noted before the position moves, which gives one entry per read. The
            // caller gets the position after the step: from bar 1 with a step of one bar, the
            // first read already answers bar 2.
            g_song->prerolls.push_back(TransportLink().preroll);
            g_song->position += g_song->step;
            return g_song->position;
        };
        TransportLinkHooks& h = TransportLinkHooksOf();
        h.song_playing = [] { return g_song->playing; };
        h.cycle_on = [] { return g_song->cycle; };
        h.left_locator = [] { return g_song->left; };
        h.right_locator = [] { return g_song->right; };
        h.set_song_position = [](int32_t p) { g_song->position = p; };
        h.jump_flags = [] { return g_song->jump_flags; };
        h.tick_count = [] { return g_song->ticks; };
        // Time passes only when the engine sleeps or a test sets ticks. A wait that polls the tick
        // count would see no progress without this increment.
        h.sleep = [] { g_song->ticks += 1; };
        AudioIdleHooks& i = AudioIdleHooksOf();
        i.has_song = [] { return true; };
        i.song_playing = [] { return g_song->playing; };
        i.slaved = [] { return g_song->slaved; };
        // Stop and start are logged but leave song.playing as it is; a test that needs another
        // playing state has to set the field itself.
        i.transport_stop = [] { g_song->calls.push_back("stop"); };
        i.transport_start = [] { g_song->calls.push_back("start"); };
        i.locate = [](int32_t p) { g_song->calls.push_back("locate " + std::to_string(p)); };
        i.set_tempo = [](int32_t t) { g_song->tempo = t; };
        i.set_cycle = [](int32_t l, int32_t r) {
            g_song->left = l;
            g_song->right = r;
        };
        i.tick_count = [] { return g_song->ticks; };
        // At 48 kHz and 120 BPM a quarter is 24,000 samples; the sample counts expected below rest
        // on this rate.
        SampleTickScaleSetRate(48000);
    }
    void TearDown() override {
        test::RemoveFakes();
        app::AlertTestEnd();
        // The scale is shared with the other tests in the program, so the default rate has to come
        // back.
        SampleTickScaleSetRate(kDefaultSampleRate);
        g_song = nullptr;
    }
    // Matches whole log entries, such as "9 Pause 1": the family's number, the call and its
    // argument.
    int Count(const std::string& what) const { return int(std::count(log.begin(), log.end(), what)); }
    Song song;
    std::vector<std::string> log;
};

TEST_F(Link, RemotePositionsAreSongPositionsFromBarOne) {
    // One remote unit is 1,280 song units, so 192 of them make a quarter: 192 * 1,280 = 245,760,
    // added to bar 1 at 9,830,400.
    EXPECT_EQ(RemotePositionToSong(192), 10076160);
    EXPECT_EQ(RemotePositionToSong(0), kBar1Position);
    EXPECT_EQ(RemotePositionToSong(-5000), kBar1Position);
    // A position past what 32 bits hold clamps instead of wrapping negative.
    EXPECT_GT(RemotePositionToSong(INT32_MAX), 0);
    // Once the song can tell its last position, that is the upper limit. 1 << 30 remote units
    // times 1,280 would not fit 32 bits, so the limit has to hold before the product can wrap.
    AudioIdleHooksOf().song_last_position = [] { return 20 * kBar; };
    EXPECT_EQ(RemotePositionToSong(INT32_MAX), 20 * kBar);
    EXPECT_EQ(RemotePositionToSong(1 << 30), 20 * kBar);
}

TEST_F(Link, RemoteRequestsRunOnceAtTheNextIdle) {
    song.slaved = true;
    AudioRemoteCommandQueue(3, 192, 0);
    AudioIdle(true);
    EXPECT_TRUE(song.calls.empty()) << "a remote locate while slaved is ignored";
    song.slaved = false;
    song.playing = true;
    AudioRemoteCommandQueue(2, 0, 0); // replaced by the next request before it ran
    AudioRemoteCommandQueue(3, 192, 0);
    AudioIdle(true);
    EXPECT_EQ(song.calls, (std::vector<std::string>{"stop", "locate 10076160", "start"}));
    // The request was used up by the previous pass, so the list of calls stays at three.
    AudioIdle(true);
    EXPECT_EQ(song.calls.size(), 3u);
    // Both locators convert like a locate: 384 * 1,280 = 491,520, which is 1920 * 256, and 768
    // gives a whole bar.
    AudioRemoteCommandQueue(5, 384, 768);
    AudioIdle(true);
    EXPECT_EQ(song.left, kBar1Position + 1920 * 256) << "beat 3 of bar 1";
    EXPECT_EQ(song.right, kBar1Position + kBar) << "bar 2";
    AudioRemoteCommandQueue(4, 1200, 0);
    // There is one slot for requests. This one displaces the tempo request queued just before it,
    // which is why the tempo is still 0 after the pass.
    AudioRemoteCommandQueue(6, 0, 0); // accepted and ignored
    AudioIdle(true);
    EXPECT_EQ(song.tempo, 0);
    // Queued alone, the tempo gets through, and the hook receives ten times the queued value.
    AudioRemoteCommandQueue(4, 1200, 0);
    AudioIdle(true);
    EXPECT_EQ(song.tempo, 12000);
}

TEST_F(Link, TheDelayedStopComesTwoPassesAfterTheLastRequest) {
    auto d = test::InstallFakes({kFamilyAsio}, &log);
    d[0]->playing = d[0]->streaming = true;
    AudioDriversStopLater();
    AudioIdle(true);
    // A second request starts the count of passes again. Without it the stop would already have
    // come at the next idle.
    AudioDriversStopLater();
    AudioIdle(true);
    EXPECT_EQ(Count("9 Pause 1"), 0);
    AudioIdle(true);
    EXPECT_EQ(Count("9 Pause 1"), 1);
    EXPECT_EQ(AudioIdleStateOf().delayed_stops, 1u);
    AudioIdle(true);
    EXPECT_EQ(AudioIdleStateOf().delayed_stops, 1u);
}

TEST_F(Link, TheArmedIndicatorBlinksEvery22Ticks) {
    // Hooks without captures can share values with the test only through statics. Statics outlive
    // the test, so they are assigned here rather than initialised.
    static int armed;
    armed = 1;
    static std::vector<uint32_t> blinks;
    blinks.clear();
    AudioIdleHooksOf().armed_count = [] { return armed; };
    AudioIdleHooksOf().blink = [](uint32_t f) { blinks.push_back(f); };
    for (uint32_t t = 0; t < 50; ++t) {
        song.ticks = t;
        AudioIdle(true);
    }
    EXPECT_EQ(blinks, (std::vector<uint32_t>{8, 8, 8})) << "at ticks 0, 22 and 44";
}

TEST_F(Link, ReleaseInBackgroundClosesAndReopensTheFiles) {
    static int closes, reopens;
    static std::vector<std::string> missing;
    closes = reopens = 0;
    missing = {};
    static bool release, engine_playing;
    release = true;
    engine_playing = false;
    AudioIdleHooks& i = AudioIdleHooksOf();
    i.release_in_background = [] { return release; };
    i.engine_playing = [] { return engine_playing; };
    i.files_close = [] {
        ++closes;
        return 3;
    };
    i.files_reopen = [] {
        ++reopens;
        return missing;
    };
    auto d = test::InstallFakes({kFamilyAsio}, &log);
    (void)d;
    // Going away while the engine plays must neither close files nor set switched_away, and the
    // return that follows then has nothing to reopen.
    engine_playing = true;
    AudioEngineSwitch(true);
    EXPECT_EQ(AudioIdleStateOf().switched_away, 0) << "a playing song keeps its audio";
    AudioEngineSwitch(false);
    EXPECT_EQ(closes + reopens, 0);
    engine_playing = false;
    AudioEngineSwitch(true);
    EXPECT_EQ(AudioIdleStateOf().switched_away, 1);
    EXPECT_EQ(AudioIdleStateOf().files_closed, 3u);
    EXPECT_EQ(AudioDrivers().chain, nullptr) << "no driver is active while away";
    // A file that cannot be reopened does not stop the return: the drivers come back, and one
    // alert names the file.
    missing = {"Gone.wav"};
    AudioEngineSwitch(false);
    EXPECT_EQ(reopens, 1);
    EXPECT_EQ(AudioIdleStateOf().switched_away, 0);
    ASSERT_NE(AudioDrivers().chain, nullptr);
    EXPECT_EQ(AudioIdleStateOf().config_push_flags & 1, 1u);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    std::string text;
    for (const std::string& l : app::AlertTestLog()[0].lines)
        text += l;
    EXPECT_NE(text.find("Gone.wav"), std::string::npos) << text;
    release = false;
    AudioEngineSwitch(true);
    EXPECT_EQ(AudioIdleStateOf().switched_away, 0);
}

TEST_F(Link, ALocateToTheLocatedPositionLeavesTheDrivers) {
    auto d = test::InstallFakes({kFamilyAsio}, &log);
    (void)d;
    EXPECT_EQ(AudioLocate(kBar1Position + kBar, kLocatePlay), 1);
    EXPECT_EQ(Count("9 Start"), 1);
    EXPECT_EQ(AudioTransportStateOf().start_position, kBar1Position + kBar);
    EXPECT_EQ(TransportLink().last_located, kBar1Position + kBar);
    // Clearing the log separates the first locate's Start from what the repeated locate does,
    // which must be no Start and no Stop.
    log.clear();
    EXPECT_EQ(AudioLocate(kBar1Position + kBar, kLocatePlay), 1);
    EXPECT_EQ(Count("9 Start") + Count("9 Stop"), 0);
    // Missing fades force the locate.
    TransportLinkHooksOf().missing_fades = [] { return int32_t(1); };
    AudioLocate(kBar1Position + kBar, kLocatePlay);
    EXPECT_EQ(Count("9 Start"), 1);
}

TEST_F(Link, ThePrerollGrowsByHalfAndGivesUpAboveFourTimesItsFirstValue) {
    song.step = 50 * kBar; // the song runs far past every located start
    EXPECT_EQ(AudioPrerollStart(), 0);
    // A pass reads the position twice, so every second entry is the pre-roll a pass began with.
    // Growth drops the fraction: 99,225 * 3 / 2 = 148,837. The next value, 223,255, is above 4 *
    // 44,100 = 176,400, so there is no fifth pass.
    std::vector<int32_t> firsts;
    for (size_t i = 0; i < song.prerolls.size(); i += 2)
        firsts.push_back(song.prerolls[i]);
    EXPECT_EQ(firsts, (std::vector<int32_t>{44100, 66150, 99225, 148837}));
    EXPECT_EQ(TransportLink().preroll_giveups, 1u);
    // A song that keeps jumping back gives up too instead of looping.
    TransportLinkReset();
    song.step = -kBar;
    song.position = 100 * kBar;
    EXPECT_EQ(AudioPrerollStart(), 0);
    EXPECT_EQ(TransportLink().preroll_giveups, 1u);
    // In time: the drivers resume at the start the engine tick reaches.
    TransportLinkReset();
    // With a still song the first pass is in time. The pre-roll then loses an eighth, 5,512
    // samples, leaving 38,588 for the next start.
    song.step = 0;
    static int32_t handed;
    handed = 0;
    TransportLinkHooksOf().tick_pending = [](int32_t p, int32_t (*)()) { handed = p; };
    EXPECT_EQ(AudioPrerollStart(), 1);
    EXPECT_EQ(handed, AudioTransportStateOf().start_position);
    EXPECT_EQ(TransportLink().preroll, 44100 - 44100 / 8) << "it shrinks when the locate was quick";
}

TEST_F(Link, NoPrerollTooCloseToTheCycleEnd) {
    song.cycle = true;
    song.left = kBar1Position;
    // The cycle is one quarter long, 24,000 samples at 120 BPM, less than the first pre-roll of
    // 44,100. The refusal is not counted as a give-up.
    song.right = kBar1Position + kBar / 4;
    EXPECT_EQ(AudioPrerollStart(), 0);
    EXPECT_EQ(TransportLink().preroll_giveups, 0u);
}

TEST_F(Link, JumpsNearTheStartSnapAndCycleJumpsCountTheirSamples) {
    AudioTransportStateOf().start_position = kBar1Position + kBar;
    TransportLink().marker_jump = 1;
    song.jump_flags = 1;
    AudioPositionJumpNotice(0, 0, kBar1Position + kBar + 10000);
    EXPECT_EQ(song.position, kBar1Position + kBar) << "a jump under 10,240 snaps to the start";
    EXPECT_EQ(TransportLink().pending_position.load(), 0);
    EXPECT_EQ(TransportLink().update_word.load() & 1, 1);
    AudioPositionJumpNotice(0, 0, kBar1Position + 3 * kBar);
    EXPECT_EQ(TransportLink().pending_position.load(), kBar1Position + 3 * kBar);
    // marker_jump is set as in the snapping case, so the distance alone decides: 10,240 is the
    // first one that becomes a pending position.
    TransportLink().marker_jump = 1;
    AudioPositionJumpNotice(0, 0, kBar1Position + kBar + 10240);
    EXPECT_EQ(TransportLink().pending_position.load(), kBar1Position + kBar + 10240) << "not under 10,240";
    // A cycle from bar 2 to bar 4 at 120 BPM and 48 kHz: four seconds.
    song.jump_flags = 2;
    song.left = kBar1Position + kBar;
    song.right = kBar1Position + 3 * kBar;
    // The jump from the right to the left locator adds the length of the cycle: two bars are eight
    // quarters, 8 * 24,000 = 192,000 samples.
    AudioPositionJumpNotice(song.right, 0, song.left);
    EXPECT_EQ(TransportLink().sample_counter_growth.load(), 192000);
    EXPECT_EQ(TransportLink().pass_count.load(), 1);
}

TEST_F(Link, BoundedWaitsEndAfterSixtyTicks) {
    TransportLinkHooksOf().tick_running = [] { return false; };
    const uint32_t before = song.ticks;
    EXPECT_FALSE(AudioWaitTickRuns());
    EXPECT_EQ(song.ticks - before, 60u);
    TransportLinkHooksOf().tick_running = [] { return true; };
    EXPECT_TRUE(AudioWaitTickRuns());
    // The position never moves here, so the wait runs its full 60 ticks and then still answers the
    // position.
    song.position = kBar1Position;
    const uint32_t at = song.ticks;
    EXPECT_EQ(AudioWaitTickThenPosition(), kBar1Position);
    EXPECT_EQ(song.ticks - at, 60u);
}

TEST_F(Link, APendingLocateWaitsItsDelayAndTheSyncLock) {
    auto d = test::InstallFakes({kFamilyAsio}, &log);
    (void)d;
    AudioPlayFrom(kBar1Position + 2 * kBar);
    EXPECT_EQ(TransportLink().pending_position.load(), kBar1Position + 2 * kBar);
    // Families whose lists changed are located when the delay has passed.
    TransportLinkHooksOf().synchronised = [] { return true; };
    TransportLinkHooksOf().sync_lock_value = [] { return int32_t(100); };
    // At a lock value of 100 the plain question already answers locked and the strict one does
    // not; the locate stays pending.
    song.ticks = 100;
    AudioPendingLocateRun(60);
    EXPECT_EQ(TransportLink().pending_position.load(), kBar1Position + 2 * kBar) << "not yet locked";
    EXPECT_TRUE(AudioSyncLocked(false));
    EXPECT_FALSE(AudioSyncLocked(true));
    // Now the lock value and the tick count have both moved on. The locate runs, and 0 marks that
    // none is pending.
    TransportLinkHooksOf().sync_lock_value = [] { return int32_t(160); };
    song.ticks = 300;
    AudioPendingLocateRun(60);
    EXPECT_EQ(TransportLink().pending_position.load(), 0);
}

} // namespace
} // namespace mizar::audio
