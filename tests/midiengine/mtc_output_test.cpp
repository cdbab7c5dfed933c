/*
 * Checks the conversion between time code and unit counts, and the MIDI time code output built on
 * it. A frame is 80 units, a quarter frame 20, and a group of eight pieces spans two frames, or
 * 160 units. MtcPrepare reads the clock's count and plans the first piece, MtcTickSend sends a
 * piece once the count reaches the due value, and MtcStop sets due to kMtcOff. The tests drive
 * this by setting the count directly, by engine ticks on a fake clock, by the wake-up calculation
 * and by the step tick. Those that look at bytes stop the realtime timer so that nothing else
 * sends or moves the count.
 */
#include <vector>

#include "engine_fixture.h"
#include "midiengine/input_sync.h"
#include "midiengine/mtc_output.h"
#include "midiengine/smpte.h"
#include "midiengine/tempo_lookup.h"

using namespace enginetest;
using namespace mizar::midi;

namespace {

constexpr int kCaptureOut = 2;

TEST(Smpte, EveryFrameOfTheFirstHourComesBack) {
    for (int type : {0, 1, 2, 3, 4, 5}) {
        int fps = SmpteFramesPerSecond(type);
        // One frame before zero, so that the first frame of the hour also meets the last + 80
        // check.
        int32_t last = -80;
        for (int m = 0; m < 60; ++m)
            for (int sec = 0; sec < 60; ++sec)
                for (int f = 0; f < fps; ++f) {
                    // Drop-frame counting leaves out frame numbers 0 and 1 at the start of each
                    // minute except every tenth. These labels stand for no time, so the units run
                    // on without a gap: 0:59:29 is followed directly by 1:00:02.
                    if (SmpteIsDropFrame(type) && sec == 0 && f < 2 && m % 10 != 0) continue;
                    int32_t u = SmpteToUnits(0, m, sec, f, type);
                    ASSERT_EQ(u, last + 80) << "type " << type << " at " << m << ":" << sec << ":" << f;
                    last = u;
                    SmpteTime t;
                    PositionToSmpte(uint32_t(u), type, &t);
                    ASSERT_TRUE(t.hours == 0 && t.minutes == m && t.seconds == sec && t.frames == f &&
                                t.bits == 0)
                        << "type " << type << " at " << m << ":" << sec << ":" << f;
                }
    }
}

TEST(Smpte, DropFrameLandmarks) {
    SmpteTime t;
    // Ten drop-frame minutes are 10 * 1800 - 9 * 2 = 17,982 frames, because the tenth minute drops
    // nothing.
    PositionToSmpte(80 * 17982, 2, &t);
    EXPECT_TRUE(t.hours == 0 && t.minutes == 10 && t.seconds == 0 && t.frames == 0);
    PositionToSmpte(80 * 1800, 2, &t);
    EXPECT_TRUE(t.minutes == 1 && t.seconds == 0 && t.frames == 2);
    // The label 1:00:02 is frame 1800, or 144,000 units, with dropping and frame 1802, or 144,160
    // units, without.
    EXPECT_EQ(SmpteToUnits(0, 1, 0, 2, 2), 144000);
    EXPECT_EQ(SmpteToUnits(0, 1, 0, 2, 3), 144160) << "non-drop 30 counts every frame";
}

TEST(Smpte, TimeAdvanceSkipsDroppedFramesAndWrapsTheDay) {
    struct Case {
        MtcTime from;
        int type;
        MtcTime to;
    };
    // Each case advances two frames, the step from one group to the next. From 0:59:29 drop-frame
    // goes to 1:00:02 and then 1:00:03; without dropping it reaches 1:00:01. Minute 10 and
    // midnight keep their frame 0, and the hours wrap from 23 to 0.
    const Case cases[] = {
        {{0, 0, 59, 29}, 2, {0, 1, 0, 3}},  {{0, 9, 59, 28}, 2, {0, 10, 0, 0}},
        {{0, 0, 59, 29}, 3, {0, 1, 0, 1}},  {{0, 0, 0, 23}, 0, {0, 0, 1, 1}},
        {{1, 59, 59, 24}, 1, {2, 0, 0, 1}}, {{23, 59, 59, 29}, 4, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        MtcTime t = c.from;
        SmpteTimeAdvance(t, c.type, 2);
        EXPECT_TRUE(t.hours == c.to.hours && t.minutes == c.to.minutes && t.seconds == c.to.seconds &&
                    t.frames == c.to.frames)
            << c.from.hours << ":" << c.from.minutes << ":" << c.from.seconds << ":" << c.from.frames
            << " type " << c.type << " gave " << t.hours << ":" << t.minutes << ":" << t.seconds << ":"
            << t.frames;
    }
}

class MtcOutputTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        SetSongByte(s, songhdr::kSyncOptions, kSyncOptionMtcOut);
        SetSongByte(s, kSongMtcPort, kCaptureOut);
        SetSongByte(s, songhdr::kFrameRate, 1);
        MtcOutput().offset = 0;
    }
    void TearDown() override {
        // Ends the output before the base class takes the engine down, so that no planned piece is
        // left for a later test.
        MtcStop();
        EngineTest::TearDown();
    }
    void SetSmpte(int32_t units) { Clock().smpte_now.store(units); }
};

TEST_F(MtcOutputTest, PrepareAimsAtTheSecondTwoFrameBoundaryAhead) {
    // 1000 lies in the two-frame span that starts at 960, and 960 + 320 = 1280. The first piece is
    // thus always more than one and at most two spans ahead.
    SetSmpte(1000);
    MtcPrepare();
    EXPECT_EQ(MtcOutput().due.load(), 1280);
    EXPECT_EQ(MtcOutput().piece, 0);
    SetSongByte(s, songhdr::kSyncOptions, 0);
    MtcPrepare();
    EXPECT_EQ(MtcOutput().due.load(), kMtcOff) << "MTC output switched off";
}

TEST_F(MtcOutputTest, RateTypesSendTheirCodesAndADayWraps) {
    SetSongByte(s, songhdr::kFrameRate, 5);
    // The plan reaches 320 units ahead and lands exactly on 24:00:00:00, which has to go out as
    // hour 0.
    SetSmpte(SmpteToUnits(24, 0, 0, 0, 5) - 320);
    MtcPrepare();
    EXPECT_EQ(MtcOutput().rate_code, 3);
    EXPECT_EQ(MtcOutput().time.hours, 0);
    SetSongByte(s, songhdr::kFrameRate, 4);
    MtcPrepare();
    EXPECT_EQ(MtcOutput().rate_code, 2);
}

TEST_F(MtcOutputTest, QuarterFramesCarryTheTimeInEightPieces) {
    OpenMidiPorts();
    StopRealtimeTimer();
    platform::MidiCaptureTake();
    // 01:02:03:05 at 25 fps (an even frame count), with the count just before its boundary.
    int32_t at = SmpteToUnits(1, 2, 3, 5, 1);
    // The time is frame 93,080 and thus on a two-frame boundary, so planning from 320 units before
    // it makes the first piece due exactly at this time.
    SetSmpte(at - 320);
    MtcPrepare();
    ASSERT_EQ(MtcOutput().due.load(), at);
    std::vector<std::vector<uint8_t>> got;
    // The count moves by half a quarter frame, so every other call finds nothing due. 32 calls
    // must give 16 pieces; sending on each call would double that.
    for (int32_t now = at; now < at + 16 * 20; now += 10) {
        SetSmpte(now);
        MtcTickSend();
        for (auto& m : platform::MidiCaptureTake())
            got.push_back(m.bytes);
    }
    ASSERT_EQ(got.size(), 16u);
    // The high nibble is the piece number, the low one four bits of the time: frames, seconds,
    // minutes and hours, each low half first. In 0x72, piece 7 holds rate code 1 shifted up by one
    // and a zero for the top bit of the hours. The second group differs only in its frames, 7
    // after 5.
    const uint8_t first[8] = {0x05, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72};
    const uint8_t second[8] = {0x07, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(got[size_t(i)], (std::vector<uint8_t>{0xF1, first[i]})) << "piece " << i;
        EXPECT_EQ(got[size_t(8 + i)], (std::vector<uint8_t>{0xF1, second[i]}))
            << "piece " << i << " two frames on";
    }
}

TEST_F(MtcOutputTest, AJumpOfTheCountPlansAgain) {
    SetSmpte(0);
    MtcPrepare();
    // The piece planned for 320 is far behind now. Rather than sending what was missed, the output
    // starts again at piece 0, due at 100,320.
    SetSmpte(100000);
    MtcTickSend();
    EXPECT_EQ(MtcOutput().due.load(), 100000 - 100000 % 160 + 320);
    EXPECT_EQ(MtcOutput().piece, 0);
}

// The engine's own ticks on a fake clock, one per millisecond: at 25 fps a piece every 10 ms.
TEST_F(MtcOutputTest, APlayingSongSendsAPieceEveryTenMilliseconds) {
    OpenMidiPorts();
    StopRealtimeTimer();
    SetSongByte(s, songhdr::kSyncOptions, kSyncOptionMtcOut | 1); // no MIDI clock
    g_fake_now = 1'000'000;
    SetMicrosecondClockSource(fake_clock);
    // A tick while stopped lets the engine take up the fake clock before playing starts; anything
    // it sent is thrown away.
    RunEngineTick();
    platform::MidiCaptureTake();
    SetSongByte(s, songhdr::kPlaying, 1);
    struct Piece {
        uint64_t at;
        uint8_t data;
        int32_t position;
    };
    std::vector<Piece> pieces;
    for (int ms = 0; ms < 600; ++ms) {
        g_fake_now += 1000;
        RunEngineTick();
        for (auto& m : platform::MidiCaptureTake())
            if (m.bytes.size() == 2 && m.bytes[0] == 0xF1)
                pieces.push_back({g_fake_now, m.bytes[1], SongWord(s, songhdr::kSongPosition)});
    }
    SetSongByte(s, songhdr::kPlaying, 0);
    RunEngineTick();
    EXPECT_EQ(MtcOutput().due.load(), kMtcOff) << "stop ends the output";
    ASSERT_GE(pieces.size(), 40u);
    for (size_t i = 1; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].data >> 4, ((pieces[i - 1].data >> 4) + 1) & 7) << i;
        // At 2,000 units a second, 20 units take 10 ms. The tolerance is one tick, since a piece
        // can only leave on a whole millisecond here.
        EXPECT_NEAR(double(pieces[i].at - pieces[i - 1].at), 10000.0, 1000.0) << i;
    }
    // Frames of successive eight-piece groups two apart.
    size_t first = 0;
    // Looks for a piece 0, as the comparison below needs whole groups.
    while (first < pieces.size() && pieces[first].data >> 4 != 0)
        ++first;
    ASSERT_LT(first + 17, pieces.size());
    int f0 = (pieces[first].data & 15) | (pieces[first + 1].data & 15) << 4;
    int f1 = (pieces[first + 8].data & 15) | (pieces[first + 9].data & 15) << 4;
    // Adding 25 before the remainder handles the step into the next second: from frame 24 to frame
    // 1 is (1 - 24 + 25) % 25 = 2.
    EXPECT_EQ((f1 - f0 + 25) % 25, 2);
    EXPECT_EQ(pieces[first + 7].data & 0x06, 0x02) << "rate code 1 for 25 fps";
    // The time a group carries is the song position's time code, within two frames.
    auto nibbles = [&](size_t at, int i) {
        return (pieces[at + size_t(2 * i)].data & 15) | (pieces[at + size_t(2 * i) + 1].data & 15) << 4;
    };
    int32_t sent =
        SmpteToUnits(nibbles(first, 3) & 31, nibbles(first, 2), nibbles(first, 1), nibbles(first, 0), 1);
    EXPECT_NEAR(double(sent), double(SmpteOfPosition(s, pieces[first].position)), 160.0);
}

// The wake-up comes in time for the next quarter frame; a due count out of reach is planned afresh
// and noted as a timing fault.
TEST_F(MtcOutputTest, TheWakeDelayWaitsForTheNextPieceAndNotesADrift) {
    SetMicrosecondClockSource(fake_clock);
    g_fake_now = 1'000'000;
    SetSongByte(s, songhdr::kPlaying, 1);
    MicrosecondClock();
    // Rebasing and advancing set smpte_now from the fake time, which then stands still, so now
    // stays valid for the rest of the test.
    SongClockRebase(s, 0);
    SongClockAdvance(s);
    EngineClock& c = Clock();
    const int32_t now = c.smpte_now.load();
    // The guard is cleared before each call so that none is affected by the one before.
    auto wake = [&] {
        c.wake_guard.store(0);
        return NextWakeDelay();
    };
    MtcStop();
    EXPECT_EQ(wake(), 6) << "nothing to play: the longest wait";
    MtcOutput().due = now + 4; // 2 ms at 25 fps
    EXPECT_EQ(wake(), 2);
    EXPECT_EQ(c.timing_status.load(), 0);
    // A plan never lies more than 320 units ahead nor behind the count, so -200 and +1000 both
    // count as drift. Each sets its own status bit, 8 or 4; the bits are checked by mask because
    // the first is still set when the second comes.
    MtcOutput().due = now - 200;
    wake();
    EXPECT_EQ(c.timing_status.load() & 8, 8) << "fallen behind";
    EXPECT_EQ(MtcOutput().due.load(), now - now % 160 + 320);
    MtcOutput().due = now + 1000;
    wake();
    EXPECT_EQ(c.timing_status.load() & 4, 4) << "ran ahead";
    c.timing_status = 0;
    SetSongByte(s, songhdr::kPlaying, 0);
}

// In the step mode the audio engine's step tick paces the pieces: two units a call.
TEST_F(MtcOutputTest, TheStepTickSendsThePiecesToo) {
    OpenMidiPorts();
    StopRealtimeTimer();
    SetSongByte(s, songhdr::kSyncOptions, kSyncOptionMtcOut | 1);
    EngineClock& c = Clock();
    c.clock_mode = false;
    // Adding this to an accumulator of 0 doesn't overflow, while each later addition does, and the
    // overflow is what runs the body.
    c.fraction_increment = 0xFFFFFFFFu; // the body runs on every call but the first
    c.fraction_accumulator = 0;
    SetSmpte(0);
    platform::MidiCaptureTake();
    SetSongByte(s, songhdr::kPlaying, 1);
    std::vector<uint8_t> data;
    for (int call = 0; call < 1000; ++call) {
        StepTick();
        for (auto& m : platform::MidiCaptureTake())
            if (m.bytes.size() == 2 && m.bytes[0] == 0xF1) data.push_back(m.bytes[1]);
    }
    SetSongByte(s, songhdr::kPlaying, 0);
    StepTick();
    StepTick();
    // The clock is shared with the other tests, which expect the clock mode and no step increment.
    c.clock_mode = true;
    c.fraction_increment = 0;
    // 2,000 units in a second of calls, the first piece due 320 units in: 84 pieces, in order.
    ASSERT_GE(data.size(), 84u);
    // 2,000 units hold at most 100 pieces of 20 units, so more would mean that pieces were sent
    // twice.
    EXPECT_LE(data.size(), 100u);
    for (size_t i = 1; i < data.size(); ++i)
        ASSERT_EQ(data[i] >> 4, ((data[i - 1] >> 4) + 1) & 7) << i;
    EXPECT_EQ(MtcOutput().due.load(), kMtcOff) << "the stop ends the output";
}

} // namespace
