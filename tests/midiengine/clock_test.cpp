#include "engine_fixture.h"

using namespace enginetest;
using namespace mizar::midi;

TEST_F(EngineTest, HalfASecondAtTempo120AdvancesOneQuarterNote) {
    SetMicrosecondClockSource(fake_clock);
    g_fake_now = 10'000'000;
    SetSongWord(s, songhdr::kTempo, 1200000);
    SetSongWord(s, songhdr::kSongPosition, kBar1);
    MicrosecondClock();
    SongClockRebase(s, 0);
    Clock().running.store(1);
    g_fake_now += 500'000;
    SongClockAdvance(s);
    EXPECT_EQ(SongWord(s, songhdr::kSongPosition), kBar1 + 245760);
    Clock().running.store(0);
}

TEST_F(EngineTest, ClockConversionsAndLimits) {
    EXPECT_EQ(TicksToMicroseconds(960, 1200000), 500000);
    EXPECT_EQ(TicksToMicroseconds(1, 0), 62500) << "tempo 0 counts as 10,000";
    EXPECT_EQ(EngineMicrosecondsToPosition(500000, 1200000), 245760);
    EXPECT_EQ(SmpteUnitsToMicroseconds(80, 0), 0x7fff0000);
    EXPECT_EQ(SmpteUnitsToMicroseconds(2000, 20000), 1000000) << "25 fps: 2000 units are one second";

    SetMicrosecondClockSource(fake_clock);
    g_fake_now = 1'000'000;
    MicrosecondClock();
    SongClockRebase(s, 0);
    Clock().running.store(1);
    // A position limit stops the position while the time runs on.
    Clock().position_limit.store(kBar1 + 1000 * 256);
    g_fake_now += 2'000'000;
    SongClockAdvance(s);
    EXPECT_EQ(SongWord(s, songhdr::kSongPosition), kBar1 + 1000 * 256);
    Clock().position_limit.store(kPositionMax);
    // Under MIDI clock sync with no clock arriving, one tick before the next expected clock.
    SetSongByte(s, songhdr::kSyncSource, 1);
    Clock().next_midi_clock.store(kBar1 + kUnitsPerMidiClock);
    SongClockAdvance(s);
    EXPECT_EQ(SongWord(s, songhdr::kSongPosition), kBar1 + kUnitsPerMidiClock - 256);
    SetSongByte(s, songhdr::kSyncSource, 0);
    // A long run without a rebase rebases in place and continues without a jump.
    int32_t before = SongWord(s, songhdr::kSongPosition);
    g_fake_now += 0x7fe00001ull - 2'000'000; // 0x7fe00001 µs since the rebase
    SongClockAdvance(s);
    int32_t after = SongWord(s, songhdr::kSongPosition);
    EXPECT_EQ(Clock().reference_time.load(), g_fake_now);
    g_fake_now += 500'000;
    SongClockAdvance(s);
    EXPECT_EQ(SongWord(s, songhdr::kSongPosition) - after, 245760);
    EXPECT_GT(after, before);
    Clock().running.store(0);
}

TEST_F(EngineTest, WakeDelayIsSevenWhenIdleAndAtMostSixWhilePlaying) {
    Clock().wake_guard.store(0);
    EXPECT_EQ(NextWakeDelay(), 7);
    EXPECT_EQ(NextWakeDelay(), 0) << "the guard holds until the thread clears it";
    SetSongByte(s, songhdr::kPlaying, 1);
    Clock().wake_guard.store(0);
    int d = NextWakeDelay();
    EXPECT_GE(d, 1);
    EXPECT_LE(d, 6);
    // An alarm within a tick of the reference asks for 2.
    Clock().alarm_position.store(Clock().reference_position.load());
    Clock().wake_guard.store(0);
    EXPECT_EQ(NextWakeDelay(), 2);
    Clock().alarm_position.store(kNoPosition);
    SetSongByte(s, songhdr::kPlaying, 0);
}

TEST_F(EngineTest, TimeBaseHalvesLargeTempos) {
    Clock().clock_mode = false;
    SetEngineTimeBase(90000000, s);
    EXPECT_GE(Clock().position_step, 512);
    Clock().clock_mode = true;
    SetEngineTimeBase(1200000, s);
    EXPECT_EQ(Clock().tempo.load(), 1200000);
}

TEST_F(EngineTest, AnExternalMidiClockAdvancesThePositionAndSetsTheTempo) {
    SetMicrosecondClockSource(fake_clock);
    g_fake_now = 5'000'000;
    SetSongByte(s, songhdr::kSyncSource, 1);
    MidiInByte(0xFA); // start: bar 1, playing
    ASSERT_EQ(SongByte(s, songhdr::kPlaying), 1);
    EXPECT_EQ(SongWord(s, songhdr::kSongPosition), kBar1);
    // Clocks at 90 beats per minute: 24 per quarter note, 27,777 microseconds apart.
    // The follower blends each half-second average 1:3 into the last, so it takes a few bars.
    constexpr int kClocks = 480;
    for (int i = 0; i < kClocks; ++i) {
        g_fake_now += 27778;
        MidiInByte(0xF8);
    }
    EXPECT_EQ(SongWord(s, songhdr::kSongPosition), kBar1 + (kClocks - 1) * kUnitsPerMidiClock)
        << "the first clock after start is bar 1";
    EXPECT_NEAR(SongWord(s, songhdr::kTempo), 900000, 9000);
    MidiInByte(0xFC);
    EXPECT_EQ(SongByte(s, songhdr::kPlaying), 0);
}
