/*
 * Drives the engine tick from its real-time thread and by direct calls, and reads the result from
 * the counters in Ticks(), the fields of Clock() and the messages caught on the capture port. The
 * start and stop test switches the timer off first, so that it alone decides when a tick happens.
 * Tick totals are compared with a value read beforehand, since the counter need not start at zero.
 */
#include "engine_fixture.h"

#include <thread>

using namespace enginetest;
using namespace mizar::midi;

namespace {

bool WaitFor(const std::function<bool()>& f) {
    // A condition that already holds returns without sleeping. Otherwise it is asked 1000 times, 5
    // ms apart, so false comes only after at least 5 seconds.
    for (int i = 0; i < 1000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

TEST_F(EngineTest, TheThreadTicksOnKicksAndStopsCleanly) {
    StartRealtimeTimer();
    uint32_t before = Ticks().ticks;
    KickEngine();
    EXPECT_TRUE(WaitFor([&] { return Ticks().ticks > before; }));
    StopRealtimeTimer();
    EXPECT_FALSE(RealtimeTimerRunning());
    uint32_t after = Ticks().ticks;
    KickEngine(); // no timer: nothing, and no kick is left pending to swallow later ones
    EXPECT_EQ(Clock().kick_pending.load(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Ticks().ticks, after);
    StopRealtimeTimer(); // twice is harmless
}

TEST_F(EngineTest, ALockedSongLeavesTheInputRingUntouched) {
    int32_t instrument = Make(environment::kEnvTypeInstrument);
    Make(environment::kEnvTypeSequencerInput);
    int32_t input = Make(environment::kEnvTypePhysicalInput);
    SetCable(input, 0, int16_t(instrument));
    // Three bytes make one message, and the ring counts one waiting entry for it, not three.
    MidiInByte(0x90), MidiInByte(0x3C), MidiInByte(0x40);
    ASSERT_EQ(InputRingWaiting(), 1u);
    {
        // The lock lives only inside these braces, so the first tick meets a locked song and the
        // second, after them, an unlocked one.
        song::SongChange lock;
        ASSERT_TRUE(lock.ok());
        RunEngineTick();
        EXPECT_EQ(InputRingWaiting(), 1u);
        EXPECT_GT(Ticks().locked_skips, 0u);
    }
    RunEngineTick();
    EXPECT_EQ(InputRingWaiting(), 0u);
}

TEST_F(EngineTest, StartAndStopFollowThePlayingByte) {
    OpenMidiPorts();
    StopRealtimeTimer();
    SetSongByte(s, songhdr::kClockPort1, 2); // the capture port
    platform::MidiCaptureTake();
    ForceSongPositionPointer(); // as a locate does
    SetSongByte(s, songhdr::kPlayState, 1); // a locate is pending: no start yet
    SetSongByte(s, songhdr::kPlaying, 1);
    RunEngineTick();
    EXPECT_TRUE(platform::MidiCaptureTake().empty());
    SetSongByte(s, songhdr::kPlayState, 0);
    RunEngineTick();
    RunEngineTick();
    auto got = platform::MidiCaptureTake();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0xF2, 0x00, 0x00})) << "the pointer to bar 1";
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0xFA})) << "started from bar 1";
    for (size_t i = 2; i < got.size(); ++i)
        EXPECT_EQ(got[i].bytes, (std::vector<uint8_t>{0xF8})) << "only the clock follows the start";
    SetSongByte(s, songhdr::kPlaying, 0);
    RunEngineTick();
    // This second tick shows that the stop is not repeated. The exact size of 1 also rules out a
    // clock byte after it.
    RunEngineTick();
    got = platform::MidiCaptureTake();
    ASSERT_EQ(got.size(), 1u) << "0xFC exactly once";
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0xFC}));
    EXPECT_EQ(Ticks().stop_position, SongWord(s, songhdr::kSongPosition));
}

TEST_F(EngineTest, AnAlarmFiresOnceAndMaySetANewOne) {
    static int fired = 0;
    fired = 0;
    SetSongByte(s, songhdr::kPlaying, 1);
    Clock().alarm_position.store(0);
    Clock().alarm_routine = [] {
        ++fired;
        // The position is already cleared when the routine runs, which leaves the field free for
        // the routine to store a next alarm.
        EXPECT_EQ(Clock().alarm_position.load(), kNoPosition);
    };
    RunEngineTick();
    RunEngineTick();
    EXPECT_EQ(fired, 1);
    Clock().alarm_routine = nullptr;
    SetSongByte(s, songhdr::kPlaying, 0);
    RunEngineTick();
}

TEST_F(EngineTest, TheTickRunsOnOneThreadAtATime) {
    // Two threads enter the tick at a barrier; every entry either ran or was turned away.
    std::atomic<int> ready{0};
    uint32_t ticks = Ticks().ticks, skips = Ticks().busy_skips;
    auto body = [&] {
        ++ready;
        // Spinning here holds the first thread until the second arrives, so that the two loops
        // overlap.
        while (ready.load() < 2) {
        }
        for (int i = 0; i < 2000; ++i)
            RunEngineTick();
    };
    std::thread a(body), b(body);
    a.join();
    b.join();
    // 2 threads times 2000 calls give 4000, as long as nothing else ticks meanwhile. Unsigned
    // differences stay right even if a counter wraps.
    EXPECT_EQ((Ticks().ticks - ticks) + (Ticks().busy_skips - skips), 4000u);
}
