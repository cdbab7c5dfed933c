// Audio scrubbing: the speed steps from the distance to the mouse, the window around the
// position, the tracks a family routes to its scrub outputs, and the speed given back at the end.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/platform/preferences_block.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/scrub.h"
#include "audio/engine/song_transport.h"
#include "audio/engine/tempo_map.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

// Positions count 256 to the tick and 960 ticks to the quarter note: 256 * 960 = 245760.
constexpr int32_t kQuarter = 245760;

TEST(ScrubSteps, DistanceGivesTheStep) {
    // The expected steps follow one rule: the target is maximum * d / response, held to the
    // maximum and to growth times the previous step, and the result is (target + 2 * previous) /
    // 3. Previous 10 with growth 16 gives (160 + 20) / 3 = 60. Previous 4096 with growth 8 would
    // allow 32768, so the maximum holds the target at 16384 and the step is 8192. A standing start
    // or a reversal gives a single step in the new direction, and distance 0 stops at once without
    // averaging.
    struct Case {
        int32_t d, previous, maximum, response, want, growth = 16;
    } cases[] = {
        {kQuarter, kScrubMaxStepNormal, kScrubMaxStepNormal, kQuarter, kScrubMaxStepNormal}, // full speed
        {kQuarter, 0, kScrubMaxStepNormal, kQuarter, 1},     // from standing: a first step of one
        {-kQuarter, 500, kScrubMaxStepNormal, kQuarter, -1}, // a change of direction
        {kQuarter, -500, kScrubMaxStepNormal, kQuarter, 1},
        {0, 700, kScrubMaxStepNormal, kQuarter, 0},
        {kQuarter, 10, kScrubMaxStepNormal, kQuarter, (160 + 20) / 3}, // at most 16 times faster
        {kQuarter / 2, 8192, kScrubMaxStepNormal, kQuarter, 8192},
        {4 * kQuarter, kScrubMaxStepDouble, kScrubMaxStepDouble, kQuarter / 2, kScrubMaxStepDouble},
        // The sample editor's steps grow at most 8 times an update.
        {kQuarter, 10, kScrubMaxStepNormal, kQuarter, (80 + 20) / 3, 8},
        {kQuarter, 4096, kScrubMaxStepNormal, kQuarter, (16384 + 8192) / 3, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrubNextStep(c.d, c.previous, c.maximum, c.response, c.growth), c.want)
            << c.d << " " << c.previous;
    // A step is the upper half of a speed word: shifted up by 16 bits, the normal maximum is
    // exactly normal speed.
    EXPECT_EQ(int64_t(kScrubMaxStepNormal) << 16, int64_t(kScrubNormalSpeed));
}

TEST(ScrubSteps, WindowAndResponse) {
    // Close to the song's beginning the window cannot reach back by half its length, so it is
    // pinned at 0 and keeps its full length.
    const ScrubWindow start = ScrubWindowFor(kBar1Position + 100);
    EXPECT_EQ(start.start, 0);
    EXPECT_EQ(start.end, kScrubWindowFull);
    // The start drops the position's low bits, here 0x42, while the end keeps them.
    const ScrubWindow middle = ScrubWindowFor(0x4000000 + 0x42);
    EXPECT_EQ(middle.start, 0x4000000 - kScrubWindowHalf);
    EXPECT_EQ(middle.end, 0x4000042 + kScrubWindowHalf);
    // Near the top of the 32-bit range the window is no longer centred: it ends at the position
    // itself and reaches back a full window.
    const ScrubWindow late = ScrubWindowFor(0x7fa00000);
    EXPECT_EQ(late.start, 0x7fa00000 - kScrubWindowFull);
    EXPECT_EQ(late.end, 0x7fa00000);
    // "Scrub Response" from the preferences file: out of range counts as its nearest end.
    EXPECT_EQ(ScrubResponseDistance(0), 368640);
    // A higher setting means a shorter distance to full speed: one and a half quarters at 0, one
    // at 2, half a quarter at 4.
    EXPECT_EQ(ScrubResponseDistance(2), kQuarter);
    EXPECT_EQ(ScrubResponseDistance(4), 122880);
    EXPECT_EQ(ScrubResponseDistance(200), 122880);
}

// What the hooks in SetUp record and answer. Tests set selected (bit i stands for track i) and
// tick, the hooks append to the three lists, and position goes both ways.
struct Calls {
    std::vector<int32_t> speeds;
    std::vector<std::pair<int, int>> routes;
    int32_t position = kBar1Position;
    uint32_t selected = 0;
    uint32_t tick = 0;
    std::vector<int32_t> time_bases;
};
// The hook lambdas capture nothing and reach the running test's record through this pointer, so it
// is set before they are installed.
Calls* g_calls;

class Scrubbing : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls = &calls;
        AsioRememberedRate() = 0;
        std::memset(app::Preferences().bytes, 0, app::PreferencesBlock::kSize);
        // Setting 2 makes the response distance one quarter note, which the step values expected
        // below build on.
        app::Preferences().bytes[kPrefScrubResponse] = 2;
        AudioDriverSlotsReset();
        ScrubReset();
        d.asio.driver_name = "Null";
        d.asio.outputs_to_use = 2;
        ASSERT_EQ(d.OpenDevice(), 0);
        AudioDriverSlotSetDriver(kFamilyAsio, &d);
        slot = AudioDriverSlotByFamily(kFamilyAsio);
        slot->counts[kListTrack] = 3;
        AudioChannelStateListAlloc(slot, kListTrack, 3, kRecordSizeTrack, kTypeTrack);
        for (int i = 0; i < 3; ++i) {
            auto list = std::make_unique<ChannelPlayList>();
            ChannelPlayEntry e;
            e.start = kBar1Position;
            e.region_length = 48000;
            list->entries.push_back(e);
            list->entries.push_back(ChannelPlayEntry{});
            // The channel record takes over the list; TearDown releases it by looking the record
            // up again through the slot.
            ChannelPlaylistPublish(AudioDriverChannelState(slot, kTypeTrack, i), std::move(list));
        }
        ScrubHooks& h = ScrubHooksOf();
        h = ScrubHooks{};
        h.varispeed = [](const AudioDriverSlot*) { return true; };
        // The speed in force before a scrub, and so the one that ScrubEnd has to give back.
        h.speed = [](int) { return kScrubNormalSpeed; };
        h.set_speed = [](int, int32_t speed) {
            g_calls->speeds.push_back(speed);
            return 0;
        };
        h.route = [](AudioChannelState* c, int output) { g_calls->routes.push_back({c->index, output}); };
        h.selected = [](int) { return g_calls->selected; };
        h.coarse_tick = [] { return g_calls->tick; };
        h.song_position = [] { return g_calls->position; };
        h.set_song_position = [](int32_t p) { g_calls->position = p; };
        h.set_time_base = [](int32_t t) { g_calls->time_bases.push_back(t); };
    }
    void TearDown() override {
        // Ends a scrub that a failed assertion left running, while the hooks it reports through
        // are still installed. With none running it just returns 0.
        ScrubEnd();
        ScrubHooksOf() = ScrubHooks{};
        for (int i = 0; i < 3; ++i)
            ChannelPlaylistRelease(AudioDriverChannelState(slot, kTypeTrack, i));
        AudioDriverSlotSetDriver(kFamilyAsio, nullptr);
        d.CloseDevice();
        AudioDriverSlotsReset();
        EngineWorkersStop();
        ScrubReset();
    }
    test::ScopedHome home;
    Calls calls;
    AsioDriver d;
    AudioDriverSlot* slot = nullptr;
};

TEST_F(Scrubbing, ThreeSelectedTracksAreHeardOnTwoScrubOutputs) {
    // Three tracks compete for two outputs: tracks 0 and 1 get them in order, and track 2 stays
    // out of both the routes and the mask.
    calls.selected = 0b111;
    ASSERT_EQ(ScrubStart(kBar1Position), 1);
    EXPECT_EQ(Scrub().mode, kScrubOn);
    EXPECT_EQ(Scrub().origin, 0);
    ASSERT_FALSE(calls.speeds.empty());
    EXPECT_EQ(calls.speeds.back(), 0) << "standing at first";
    EXPECT_EQ(calls.routes, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
    EXPECT_EQ(Scrub().mask, 0b011u);

    // The mouse a quarter note ahead: +1 first, then faster, never more than the maximum.
    const int32_t target = kBar1Position + kQuarter;
    int32_t last = 0;
    // The tick must advance before each move or the move is ignored. Adding the family's played
    // position to the target keeps the mouse a full quarter ahead, so the steps run 1, 6, 36, 216,
    // 1296 and pass 1000 at the fifth move.
    for (int i = 0; i < 12; ++i) {
        ++calls.tick;
        ScrubMove(target + int32_t(SongTicksForSamples(0, AudioFamilyPosition(kFamilyAsio))));
        EXPECT_GE(Scrub().step, last) << i;
        EXPECT_LE(Scrub().step, kScrubMaxStepNormal);
        last = Scrub().step;
    }
    EXPECT_GT(last, 1000);
    EXPECT_EQ(calls.speeds.back(), int32_t(uint32_t(last) << 16));
    ASSERT_FALSE(calls.time_bases.empty());
    // Once per coarse tick only.
    const size_t speeds = calls.speeds.size();
    ScrubMove(kBar1Position);
    EXPECT_EQ(calls.speeds.size(), speeds);

    // Returns 1 for ending a running scrub and 0 when there is none, as the second call shows.
    // Output -1 in the last route takes a track off its scrub output.
    EXPECT_EQ(ScrubEnd(), 1);
    EXPECT_EQ(calls.speeds.back(), kScrubNormalSpeed) << "the kept speed again";
    EXPECT_EQ(Scrub().mode, kScrubOff);
    EXPECT_EQ(calls.routes.back().second, -1);
    EXPECT_EQ(ScrubEnd(), 0);
}

TEST_F(Scrubbing, ASongThatForbidsItOrSelectedTracksElsewhereScrubNothing) {
    ScrubHooksOf().song_flags = [] { return uint8_t(0x08); };
    EXPECT_EQ(ScrubStart(kBar1Position), 0);
    // An unset hook forbids nothing: the scrub further down starts without it.
    ScrubHooksOf().song_flags = nullptr;
    calls.selected = 1u << 20; // no such track channel
    EXPECT_EQ(ScrubStart(kBar1Position), 0);
    EXPECT_EQ(Scrub().mode, kScrubOff);
    // The transport's scrub requests start it, move it and end it.
    calls.selected = 0b100;
    AudioScrubInstall();
    AudioScrubTo(kBar1Position + kQuarter);
    EXPECT_EQ(Scrub().mode, kScrubOn);
    // The mask names tracks, not outputs: track 2 alone sets bit 2.
    EXPECT_EQ(Scrub().mask, 0b100u);
    AudioScrubEnd(kBar1Position);
    EXPECT_EQ(Scrub().mode, kScrubOff);
    // The transport's hooks are process-wide, so they are taken out again for the tests that
    // follow.
    SongTransport().scrub_move = nullptr;
    SongTransport().scrub_end = nullptr;
}

} // namespace
} // namespace mizar::audio
