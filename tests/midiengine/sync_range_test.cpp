// Clock and time code from outside with values at the ends of their ranges: the tempo follower,
// the position a time code locates to and the reference time of a position stay inside their
// ranges instead of wrapping.
#include "engine_fixture.h"

#include "midiengine/input_sync.h"
#include "song/events.h"

using namespace enginetest;
using namespace mizar::midi;

// Clocks five microseconds apart for over a second: the followed tempo heads for the largest there
// is instead of wrapping to the smallest.
TEST_F(EngineTest, MidiClocksFarTooFastHeadForTheLargestTempo) {
    SetMicrosecondClockSource(fake_clock);
    g_fake_now = 5'000'000;
    SetSongByte(s, songhdr::kSyncSource, 1);
    MidiInByte(0xFA);
    for (int i = 0; i < 240000; ++i) {
        g_fake_now += 5;
        MidiInByte(0xF8);
    }
    EXPECT_GT(SongWord(s, songhdr::kTempo), 30000000);
    EXPECT_LE(SongWord(s, songhdr::kTempo), 90000000);
    MidiInByte(0xFC);
}

// Full-frame time codes at tempos whose position from bar 1 lies near the top of the 32 bits, and
// late in the day at the largest tempo: the position stays between bar 1 and the end of the time
// code range.
TEST_F(EngineTest, FullFrameTimeCodeAtLargeTemposStaysInRange) {
    // A stopped clock: at these tempos a microsecond between the locate and the read is hundreds
    // of ticks, and the clock running on would carry the position past where the locate put it.
    SetMicrosecondClockSource(fake_clock);
    g_fake_now = 5'000'000;
    SetSongByte(s, songhdr::kSyncOptions, 0x80);
    SetSongByte(s, songhdr::kFrameRate, 3);
    auto locate = [&](int32_t tempo, uint8_t hours, uint8_t minutes) {
        SetSongWord(s, songhdr::kTempo, tempo);
        SetSongWord(s, songhdr::kSongPosition, kBar1);
        for (uint8_t b : std::initializer_list<uint8_t>{0xF0, 0x7F, 0x7F, 0x01, 0x01, uint8_t(0x60 | hours),
                                                        minutes, 0, 0, 0xF7})
            MidiInByte(b);
        return SongWord(s, songhdr::kSongPosition);
    };
    for (int32_t tempo = 8500000; tempo <= 9000000; tempo += 2000) {
        int32_t position = locate(tempo, 0, 10);
        ASSERT_GE(position, kBar1) << tempo;
        ASSERT_LE(position, kSmpteRangeEndPosition) << tempo;
    }
    EXPECT_EQ(locate(90000000, 23, 59), kSmpteRangeEndPosition);
    EXPECT_EQ(locate(0x7FFFFFFF, 31, 59), kSmpteRangeEndPosition)
        << "the largest time at a song's largest word";
}

// A position far from bar 1 at a song tempo of 1: the time it stands for is beyond any time code;
// the reference time saturates.
TEST_F(EngineTest, ReferenceTimeOfAFarPositionAtTheSmallestTempoSaturates) {
    SetSongWord(s, songhdr::kTempo, 1);
    // The tempo list's one event too: the list is what positions are timed by.
    song::Addr first = song::EventsOfObjectInSong(s, song::kTableTempo, 0);
    ASSERT_NE(first, 0u);
    song::WriteUnit(first + 12, 0x80000001u, 0, 0);
    SetClockReferencePosition(s, kPositionMax);
    EXPECT_EQ(Clock().reference_smpte.load(), INT32_MAX);
}
