// Setting and locating the song position, with the engine's side recorded through its hooks.
#include "song/song_position.h"
#include "song_fixture.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace songtest {
namespace {

// The hooks are lambdas without captures, so what they record and what they answer lives at
// namespace scope. SetUp resets both for each test.
std::vector<std::string> g_calls;
bool g_playing = false;

class SongPositionTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        ResetSongPositionModel();
        g_calls.clear();
        g_playing = false;
        SongPositionHooks& h = SongPositionModel().hooks;
        h.playing = [] { return g_playing; };
        // The suffix reflects the lock count at the moment of the call, so a relocation made
        // outside the lock would give a different string and fail the comparison.
        h.relocate_engine = [](int32_t p, bool) {
            g_calls.push_back("relocate " + std::to_string(p) + (SongLockCount() ? " locked" : ""));
        };
        h.stop_schedulers = [](uint32_t) { g_calls.push_back("stop"); };
        h.post_engine_job = [](int job) { g_calls.push_back("job " + std::to_string(job)); };
        h.close_recording = [](int32_t at) { g_calls.push_back("close " + std::to_string(at)); };
        // Rounds down to a multiple of 0x10000. kStart is one already, so kStart + 0x12345 snaps
        // to kStart + 0x10000.
        h.snap = [](int32_t p) { return p & ~0xFFFF; };
        StoreSongPosition(song, kStart);
        // The 32-bit word at base + 42 starts equal to the position. A move that leaves it at
        // kStart has changed the position without relocating.
        WriteU32(song, song->base + 42, kStart);
    }
    void TearDown() override {
        ResetSongPositionModel();
        SongTest::TearDown();
    }
    int32_t PlayStart() { return int32_t(ReadU32(song, song->base + 42)); }
    static constexpr int32_t kStart = 0x960000;
};

TEST_F(SongPositionTest, PlayingSmallStepForwardOnlyMovesThePosition) {
    g_playing = true;
    SetSongPosition(kStart + 30 * 256, false);
    EXPECT_EQ(LoadSongPosition(song), kStart + 30 * 256);
    EXPECT_EQ(PlayStart(), kStart) << "no relocation";
    EXPECT_TRUE(g_calls.empty());
    // Further than one clock forward, or any step back, relocates under the lock.
    SetSongPosition(kStart + 30 * 256 + kMidiClockTicks + 256, false);
    SetSongPosition(kStart, false);
    // The forward jump closes the recording at the new position after relocating, while the step
    // back closes nothing. Neither stops the schedulers nor posts a job, because playback is on.
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{
                  "relocate " + std::to_string(kStart + 30 * 256 + kMidiClockTicks + 256) + " locked",
                  "close " + std::to_string(kStart + 30 * 256 + kMidiClockTicks + 256),
                  "relocate " + std::to_string(kStart) + " locked"}));
    EXPECT_EQ(LoadSongPosition(song), kStart);
    EXPECT_EQ(PlayStart(), kStart);
    EXPECT_EQ(song->ptr(song->base + 48)[0] & 1, 1);
}

TEST_F(SongPositionTest, StoppedEveryMoveRelocatesAndTellsTheEngine) {
    LocateSongPosition(kStart + 0x12345, true);
    EXPECT_EQ(LoadSongPosition(song), kStart + 0x10000) << "snapped to the grid";
    EXPECT_EQ(PlayStart(), kStart + 0x10000);
    EXPECT_EQ(SongPositionModel().last_located, kStart + 0x10000);
    // When stopped, the order matters too: schedulers stop first, the relocation runs under the
    // lock, and the engine job is posted last.
    EXPECT_EQ(g_calls, (std::vector<std::string>{
                           "stop", "relocate " + std::to_string(kStart + 0x10000) + " locked", "job 15"}));
    // Out of range: ignored. At the top: clamped.
    g_calls.clear();
    SetSongPosition(-1, false);
    SetSongPosition(kSongPositionLimit + 1, false);
    EXPECT_TRUE(g_calls.empty());
    // The limit itself is still accepted but stored as kSongPositionMax; one more is dropped
    // without a single hook call.
    SetSongPosition(kSongPositionLimit, false);
    EXPECT_EQ(LoadSongPosition(song), kSongPositionMax);
}

// The engine thread reads the word while the GUI sets it: every read is one of the written values.
TEST_F(SongPositionTest, TheWordIsNeverSeenHalfWritten) {
    g_playing = true;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const int32_t p = LoadSongPosition(song);
            // The second value is 0x7ef0ff00, which differs from 0x00960000 in both 16-bit halves.
            // A mixed read such as 0x7ef00000 or 0x0096ff00 therefore matches neither. SetUp
            // stored kStart, so reads before the first write pass as well.
            if (p != kStart && p != 0x7ef10000 - 0x100) torn.fetch_add(1);
        }
    });
    for (int i = 0; i < 20000; ++i)
        StoreSongPosition(song, i % 2 ? 0x7ef10000 - 0x100 : kStart);
    // The reader loops until this flag is set, so it has to come before the join.
    done.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
} // namespace songtest
