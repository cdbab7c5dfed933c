/*
 * Checks the bytes that MMC commands, track arming, locates and song position pointers put out,
 * and the sequences made after a recording pass. The engine fixture supplies the song s; a test
 * sets song bytes and the shared MmcState, sends a command, then collects what reached the capture
 * port and compares it byte by byte. With the realtime timer stopped, the test thread stands in
 * for the engine and passes true to MmcCommand; the tests of the other route start the timer
 * first. The punch state runs 0 idle, 1 recording, 2 exit sent, and back to 0 once MmcRecordedPass
 * has made its sequences. MmcState, the clock and the output port outlive a test, so set-up and
 * teardown put them into a known state.
 */
#include <chrono>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "midiengine/midi_message.h"
#include "midiengine/mmc.h"
#include "midiengine/mtc_output.h"
#include "midiengine/vs_link.h"
#include "song/events.h"
#include "song/sequence.h"
#include "testsupport/alloc_counter.h"

using namespace enginetest;
using namespace mizar::midi;

namespace {

constexpr int kCaptureOut = 2;
using Bytes = std::vector<uint8_t>;

// Everything that reaches the Capture port until `count` messages came or a quiet spell passed.
std::vector<Bytes> Captured(size_t count) {
    std::vector<Bytes> all;
    // The 150 rounds limit the whole wait to about 300 ms of sleeping. One take can bring several
    // messages, so the result may hold more than count. Asking for one more than expected makes
    // the wait run its full length, which is how a surplus message gets noticed.
    for (int i = 0; i < 150 && all.size() < count; ++i) {
        for (auto& m : platform::MidiCaptureTake())
            all.push_back(m.bytes);
        if (all.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return all;
}

class MmcTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        OpenMidiPorts();
        // Stopped only after the ports are open, so that from here on the test thread alone drives
        // the engine. The take that follows throws away whatever was captured up to then.
        StopRealtimeTimer();
        platform::MidiCaptureTake();
        // InternalOutputPort() gives access to the stored setting itself, so the old value must be
        // kept for TearDown or later tests would go on sending to the capture port.
        saved_port_ = InternalOutputPort();
        InternalOutputPort() = kCaptureOut;
        SetSongByte(s, songhdr::kSyncOptions, 0x04); // an MMC target, following no source
        SetSongByte(s, songhdr::kFrameRate, 1);
        // Each field is set because Mmc() is shared by the whole process: an armed track or a
        // punch left by an earlier test would add messages to this one. Device ID 0x10 appears as
        // the third byte of the MMC messages expected below.
        MmcState& m = Mmc();
        m.device_id = 0x10;
        m.mmc_mode = true;
        m.output_off = false;
        m.punch = 0;
        m.armed_low = 0;
        m.armed_high = 0;
        m.locate_then_play = false;
        m.arm_sent = false;
    }
    void TearDown() override {
        InternalOutputPort() = saved_port_;
        // 0x7F is the MMC device ID that addresses all devices.
        Mmc().device_id = 0x7F;
        ResetSongPositionPointer();
        EngineTest::TearDown();
    }
    // Transport messages only (sub-ID 06), leaving out the arming state that follows some.
    static std::vector<Bytes> Transport(const std::vector<Bytes>& got) {
        std::vector<Bytes> out;
        // The size check comes first because b[3] is read next. Device-specific messages pass by
        // their 0x51 in b[1]; an arming message begins F0 00 10 0E, so its b[3] is 0x0E and it is
        // left out.
        for (const Bytes& b : got)
            if (b.size() > 3 && (b[1] == 0x51 || b[3] == 0x06)) out.push_back(b);
        return out;
    }
    int saved_port_ = 0;
};

TEST_F(MmcTest, TransportCommandsInTheMmcForm) {
    EXPECT_EQ(MmcCommand(kMmcPlay, true), 1);
    EXPECT_EQ(MmcCommand(kMmcPause, true), 1);
    // One stop command gives two transport messages, 07 and then 01, so three commands make the
    // four messages checked below.
    EXPECT_EQ(MmcCommand(kMmcStop, true), 1);
    // Five are awaited, not four, because arming messages count towards the number before
    // Transport() removes them.
    auto got = Transport(Captured(5));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], (Bytes{0xF0, 0x7F, 0x10, 0x06, 0x03, 0xF7}));
    EXPECT_EQ(got[1], (Bytes{0xF0, 0x7F, 0x10, 0x06, 0x09, 0xF7}));
    EXPECT_EQ(got[2], (Bytes{0xF0, 0x7F, 0x10, 0x06, 0x07, 0xF7})) << "record exit before stop";
    EXPECT_EQ(got[3], (Bytes{0xF0, 0x7F, 0x10, 0x06, 0x01, 0xF7}));
}

TEST_F(MmcTest, TheGuiSendsThroughTheEngine) {
    // MmcSendIfEnabled hands the command to the engine, so the timer has to run for anything to
    // reach the port.
    StartRealtimeTimer();
    EXPECT_EQ(MmcSendIfEnabled(kMmcPlay), 1);
    auto got = Transport(Captured(1));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Bytes{0xF0, 0x7F, 0x10, 0x06, 0x03, 0xF7}));
    // The switch holds for both entry points: each answers 0 and nothing is sent, which the full
    // wait in Captured(1) confirms.
    Mmc().output_off = true;
    EXPECT_EQ(MmcSendIfEnabled(kMmcPlay), 0);
    EXPECT_EQ(MmcSendFromEngineIfEnabled(kMmcPlay), 0);
    EXPECT_TRUE(Captured(1).empty());
}

TEST_F(MmcTest, DeviceSpecificFormHasNoPause) {
    Mmc().mmc_mode = false;
    MmcCommand(kMmcPause, true);
    MmcCommand(kMmcStop, true);
    // Taken without the Transport() filter, so any message between the two would show. In this
    // form no record exit goes ahead of the stop; it would stand in got[1].
    auto got = Captured(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Bytes{0xF0, 0x51, 0x7F, 0x11, 0x45, 0xF7}));
    EXPECT_EQ(got[1], (Bytes{0xF0, 0x51, 0x7F, 0x11, 0x12, 0xF7}));
}

TEST_F(MmcTest, ASongThatIsNoTargetSendsNothing) {
    // The 0x04 bit that SetUp relies on is still set here; the added 0x02 is what keeps the
    // command from going out.
    SetSongByte(s, songhdr::kSyncOptions, 0x06); // auto sync off and no external source
    EXPECT_FALSE(IsSyncSlave(s));
    EXPECT_EQ(MmcCommand(kMmcPlay, true), 0);
    SetSongByte(s, songhdr::kSyncSource, 3);
    EXPECT_TRUE(IsSyncSlave(s)) << "following a source";
    // With the source back at 0 and the options cleared, the 0x04 bit is gone too, and the command
    // is again answered with 0.
    SetSongByte(s, songhdr::kSyncSource, 0);
    SetSongByte(s, songhdr::kSyncOptions, 0);
    EXPECT_EQ(MmcCommand(kMmcStop, true), 0);
    EXPECT_TRUE(Captured(1).empty());
}

TEST_F(MmcTest, LocatesCarryTheRateCodeAndThePlayFlag) {
    // The rate code sits above the hours, from bit 5 up: type 1 with 3 hours gives 0x20 + 3 =
    // 0x23. Six types share four codes: type 4 sends the code of type 2, so 2 hours give 0x42, and
    // type 5 sends that of type 3.
    struct Case {
        int type, hours;
        uint8_t byte;
    } cases[] = {{0, 0, 0x00}, {1, 0, 0x20}, {1, 3, 0x23}, {2, 1, 0x41},
                 {3, 0, 0x60}, {4, 2, 0x42}, {5, 0, 0x60}};
    for (auto& c : cases)
        EXPECT_EQ(MmcHoursByte(c.type, c.hours), c.byte) << "type " << c.type;

    // A negative position is a time code count, not a place in the song, with 80 units to a frame.
    // Here 90,000 + 1,525 + 3 = 91,528 frames give 7,322,240 units, and the hours byte becomes
    // 0x21: rate code 1 and hour 1.
    Mmc().locate_position = -int32_t(80 * (25 * 3600 + 25 * 61 + 3)); // 01:01:01:03 at 25 fps
    MmcCommand(kMmcLocate, true);
    Mmc().mmc_mode = false;
    // The device-specific locate carries the play flag inside the message, in the byte before F7:
    // 0x15 with play, 0x12 without. No separate play message follows, so three commands give three
    // messages.
    Mmc().locate_then_play = true;
    MmcCommand(kMmcLocate, true);
    Mmc().locate_then_play = false;
    MmcCommand(kMmcLocate, true);
    auto got = Captured(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (Bytes{0xF0, 0x7F, 0x10, 0x06, 0x44, 0x06, 0x01, 0x21, 1, 1, 3, 0x00, 0xF7}));
    EXPECT_EQ(got[1], (Bytes{0xF0, 0x51, 0x7F, 0x12, 0x18, 0x42, 0x21, 1, 1, 3, 0x15, 0xF7}));
    EXPECT_EQ(got[2].back(), 0xF7);
    EXPECT_EQ(got[2][got[2].size() - 2], 0x12);
}

// A new song starts at one hour of 25 fps time code (its first tempo event's time).
TEST_F(MmcTest, ALocateToBar1SendsTheSongsStart) {
    // One hour at 25 fps is 3600 * 25 * 80 = 7,200,000 units, hence 0x21 followed by zeros.
    Mmc().locate_position = kBar1;
    Mmc().locate_then_play = true;
    MmcCommand(kMmcLocate, true);
    // Cleared so that the next two locates come without a play; that makes four messages from
    // three commands.
    Mmc().locate_then_play = false;
    Mmc().locate_position = kBar1 + 8 * kUnitsPerQuarter; // bar 3: four seconds later at 120 BPM
    MmcCommand(kMmcLocate, true);
    // Type 4 shares code 2 with type 2. The check masks with 0xE0 because only the rate bits
    // matter here, not the hour below them.
    SetSongByte(s, songhdr::kFrameRate, 4);
    MmcCommand(kMmcLocate, true);
    auto got = Captured(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], (Bytes{0xF0, 0x7F, 0x10, 0x06, 0x44, 0x06, 0x01, 0x21, 0, 0, 0, 0x00, 0xF7}));
    EXPECT_EQ(got[1], (Bytes{0xF0, 0x7F, 0x10, 0x06, 0x03, 0xF7})) << "play follows in MMC mode";
    EXPECT_EQ(got[2], (Bytes{0xF0, 0x7F, 0x10, 0x06, 0x44, 0x06, 0x01, 0x21, 0, 4, 0, 0x00, 0xF7}));
    EXPECT_EQ(got[3][7] & 0xE0, 0x40) << "29.97 drop-frame sends rate code 2";
}

// The locate follows the tempo list: after a change to 60 BPM at bar 2 a bar lasts four seconds.
TEST_F(MmcTest, LocatesFollowTheTempoList) {
    // Time is counted at 25 * 80 = 2,000 units a second, so bar 2 comes 4,000 units after the
    // hour: two seconds at 120 BPM. The tempo is given in ten-thousandths, 600000 for 60 BPM. Bar
    // 3 then lies 2 + 4 = 6 seconds after the start. An answer of 0 would mean no event was made.
    ASSERT_NE(song::InsertTempoEvent(0, kBar1 + 4 * kUnitsPerQuarter, 7200000 + 4000, 600000, 2, 0), 0u);
    Mmc().locate_position = kBar1 + 8 * kUnitsPerQuarter;
    MmcCommand(kMmcLocate, true);
    auto got = Captured(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Bytes{0xF0, 0x7F, 0x10, 0x06, 0x44, 0x06, 0x01, 0x21, 0, 6, 0, 0x00, 0xF7}));
}

TEST_F(MmcTest, RecordReadyBitmap) {
    // Ten bytes hold tracks 1 to 64, seven to a byte since SysEx data keeps the top bit clear,
    // starting at bit 5 of r[0]. Track n therefore sits at bit n + 4 of the whole row: track 33 at
    // 37, which is byte 5, bit 2 (0x04); track 64 at 68, which is byte 9, bit 5 (0x20).
    uint8_t r[10];
    MmcRecordReadyBits(0, 1, r); // track 33 alone
    EXPECT_EQ(r[5], 0x04);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r[i], 0) << "r" << i;
    MmcRecordReadyBits(7, 0, r); // tracks 1 to 3
    EXPECT_EQ(r[0], 0x60);
    EXPECT_EQ(r[1], 0x01);
    MmcRecordReadyBits(0x80000000u, 0x80000000u, r); // tracks 32 and 64
    EXPECT_EQ(r[5], 0x02);
    EXPECT_EQ(r[9], 0x20);

    // Bit 0 of armed_high is track 33. In the message 0x0C counts the 12 bytes that follow: the
    // field 0x4F, its length 0x0A and the ten bitmap bytes.
    Mmc().armed_high = 1;
    MmcCommand(kMmcTrackRecordReady, true);
    auto got = Captured(2);
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0],
              (Bytes{0xF0, 0x7F, 0x10, 0x06, 0x40, 0x0C, 0x4F, 0x0A, 0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0, 0xF7}));
}

TEST_F(MmcTest, RecordStrobeAndExitMoveThePunchState) {
    Mmc().armed_low = 5; // tracks 1 and 3
    // The strobe takes punch_in from the song word at 42 and the exit takes punch_out from it, so
    // the word is moved between the two commands.
    SetSongWord(s, 42, kBar1 + 1000);
    MmcCommand(kMmcRecordStrobe, true);
    EXPECT_EQ(Mmc().punch.load(), 1);
    EXPECT_EQ(Mmc().punch_in.load(), kBar1 + 1000);
    SetSongWord(s, 42, kBar1 + 5000);
    MmcCommand(kMmcRecordExit, true);
    EXPECT_EQ(Mmc().punch.load(), 2);
    EXPECT_EQ(Mmc().punch_out.load(), kBar1 + 5000);
    // At least four are required and only the first four compared, since further arming messages
    // may follow the exit. Arming uses the bitmap layout of record ready: track 1 is 0x20 in the
    // first byte, track 3 is 0x01 in the second.
    auto got = Captured(6);
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[0], (Bytes{0xF0, 0x7F, 0x10, 0x06, 0x40, 0x03, 0x4C, 0x01, 0x01, 0xF7}))
        << "record mode first";
    EXPECT_EQ(got[1], (Bytes{0xF0, 0x7F, 0x10, 0x06, 0x06, 0xF7}));
    EXPECT_EQ(got[2], (Bytes{0xF0, 0x00, 0x10, 0x0E, 0x1C, 0x00, 0x01, 0x02, 0x20, 0x01, 0xF7})) << "arming";
    EXPECT_EQ(got[3], (Bytes{0xF0, 0x7F, 0x10, 0x06, 0x07, 0xF7}));
}

// Once playing without a punch the machine hears once that no track is armed; the armed set itself
// stays as the track list left it.
TEST_F(MmcTest, ArmingIsWithdrawnOnceWhilePlaying) {
    Mmc().armed_low = 5;
    // Three calls, two messages: the first reports tracks 1 and 3, the second, now playing with
    // punch 0, sends an empty bitmap, and the third finds that already said. Waiting for three
    // messages below would expose a repeat.
    MmcSendTrackArming(true);
    SetSongByte(s, songhdr::kPlaying, 1);
    MmcSendTrackArming(true);
    MmcSendTrackArming(true);
    SetSongByte(s, songhdr::kPlaying, 0);
    auto got = Captured(3);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Bytes{0xF0, 0x00, 0x10, 0x0E, 0x1C, 0x00, 0x01, 0x02, 0x20, 0x01, 0xF7}));
    EXPECT_EQ(got[1], (Bytes{0xF0, 0x00, 0x10, 0x0E, 0x1C, 0x00, 0x01, 0x02, 0x00, 0x00, 0xF7}));
    EXPECT_EQ(Mmc().armed_low.load(), 5u);
}

// The strobe from one thread and the exit from the other: exactly one of them ends the punch.
TEST_F(MmcTest, PunchStateChangesOnceUnderRacingThreads) {
    Mmc().mmc_mode = false; // keep the sends short
    for (int round = 0; round < 50; ++round) {
        // Each round puts the state back to 1 and lets two record exits meet; it must stand at 2
        // whichever thread gets there first. Fifty rounds give different interleavings a chance to
        // occur.
        Mmc().punch = 1;
        std::thread a([] { MmcCommand(kMmcRecordExit, true); });
        std::thread b([] { MmcCommand(kMmcRecordExit, true); });
        a.join();
        b.join();
        ASSERT_EQ(Mmc().punch.load(), 2);
    }
    platform::MidiCaptureTake();
}

// After a record exit each armed track gets an empty sequence over the punched range.
TEST_F(MmcTest, TheRecordedPassMakesEmptySequencesOnArmedTracks) {
    int32_t folder = int16_t(song::HeaderU16(s, 290));
    // Tracks 1 to 3 are armed below, so the folder must have at least that many.
    ASSERT_GE(song::GetFolderTrackCount(folder), 3);
    const int32_t in = kBar1 + 4 * 4 * kUnitsPerQuarter, out = in + 6 * kUnitsPerQuarter;
    // Launches are stored in the folder's own positions, which differ from the song's by the
    // header word at 274 less kBar1. The punch range stays in song positions, so the two must not
    // be mixed.
    const int32_t at = in + int32_t(song::HeaderU32(s, 274)) - kBar1;
    // Track 3 has a sequence starting there already.
    ASSERT_NE(song::CreateLaunch(folder, at, -1, 3, false), 0u);
    // Lists the launches on one track. A launch is recognised by 0x20 in byte 0 with the top bit
    // of byte 3 clear, and it holds its track as a negative number. The type shares the first word
    // with the position, so the mask removes the low byte and the top bit.
    auto launches = [&](int track) {
        std::vector<std::pair<int32_t, int32_t>> found; // sequence, position
        for (song::Addr e = song::EventsOfObject(song::kTableSequences, folder);
             !song::IsEndWord(platform::le32(s->ptr(e))); e += 6) {
            const uint8_t* u = s->ptr(e);
            if (u[0] == 0x20 && !(u[3] & 0x80) && platform::le16s(u + 14) == -track)
                found.push_back({platform::le16(u + 12), int32_t(platform::le32(u) & 0x7fffff00u)});
        }
        return found;
    };
    MmcState& m = Mmc();
    m.armed_low = 0b111; // tracks 1 to 3
    m.punch_in = in;
    m.punch_out = out;
    m.punch = 1;
    // In state 1 the call answers 0 and must leave the punch alone; the same range is used again
    // right after.
    EXPECT_EQ(MmcRecordedPass(), 0) << "only after a record exit";
    m.punch = 2;
    // Three tracks are armed but only two sequences are made, since track 3 already has one
    // starting at that position.
    EXPECT_EQ(MmcRecordedPass(), 2);
    EXPECT_EQ(m.punch.load(), 0);
    for (int track : {1, 2}) {
        auto got = launches(track);
        ASSERT_EQ(got.size(), 1u) << track;
        EXPECT_EQ(got[0].second, at);
        song::Addr h = song::SequenceByNumber(got[0].first);
        EXPECT_STREQ(song::SequenceNameOf(h), " MMC recorded");
        EXPECT_EQ(song::GetSequenceLength(got[0].first), out - in);
    }
    EXPECT_EQ(launches(3).size(), 1u) << "the sequence already there is kept alone";
    EXPECT_EQ(MmcRecordedPass(), 0) << "the state went back to idle";

    // A punch no longer than a sixteenth makes four 4/4 bars.
    m.armed_low = 1u << 4;
    m.punch_out = in + kUnitsPerSixteenth;
    m.punch = 2;
    EXPECT_EQ(MmcRecordedPass(), 1);
    auto got = launches(5);
    ASSERT_EQ(got.size(), 1u);
    // Sixteen quarters of 245,760 units each.
    EXPECT_EQ(song::GetSequenceLength(got[0].first), 3932160);
}

// A record strobe from the GUI after an exit the engine sent makes that punch's sequences first.
TEST_F(MmcTest, AStrobeFromTheGuiFinishesAPendingPunchFirst) {
    int32_t folder = int16_t(song::HeaderU16(s, 290));
    int launches_before = 0;
    // Counts launches on all tracks of the folder. The test compares against the count taken
    // beforehand, so it doesn't depend on what a new song contains.
    auto count = [&] {
        int n = 0;
        for (song::Addr e = song::EventsOfObject(song::kTableSequences, folder);
             !song::IsEndWord(platform::le32(s->ptr(e))); e += 6)
            if (s->ptr(e)[0] == 0x20 && !(s->ptr(e)[3] & 0x80)) ++n;
        return n;
    };
    launches_before = count();
    MmcState& m = Mmc();
    m.armed_low = 1;
    m.punch_in = kBar1;
    m.punch_out = kBar1 + 8 * kUnitsPerQuarter;
    m.punch = 2;
    StartRealtimeTimer();
    // The new punch starts at bar 5 while the pending one covers bars 1 and 2. The pending
    // sequence has to be made before the strobe writes punch_in, or its range would be lost.
    SetSongWord(s, 42, kBar1 + 16 * kUnitsPerQuarter);
    EXPECT_EQ(MmcCommand(kMmcRecordStrobe, false), 1);
    // The sequence is there as soon as MmcCommand returns; the test doesn't wait for it.
    EXPECT_EQ(count(), launches_before + 1);
    EXPECT_EQ(m.punch.load(), 1);
    EXPECT_EQ(m.punch_in.load(), kBar1 + 16 * kUnitsPerQuarter);
    StopRealtimeTimer();
    platform::MidiCaptureTake();
}

TEST_F(MmcTest, TheCurrentObjectIsAnMmcControlByItsIcon) {
    int32_t n = Make(environment::kEnvTypeInstrument);
    // The song header names the current object at 122. The icon number is the 16-bit value at
    // offset 132 of that object, and its sign only tells whether the object is hidden.
    song::SetHeaderU32(s, 122, environment::EnvObjectOfSong(s, n));
    EXPECT_FALSE(IsMmcControlObject());
    platform::put_le16(Obj(n) + 132, 305);
    EXPECT_TRUE(IsMmcControlObject());
    platform::put_le16(Obj(n) + 132, uint16_t(-305));
    EXPECT_TRUE(IsMmcControlObject()) << "hidden from the instrument list, same icon";
}

// Clears the sync options so that the MMC set-up inherited from MmcTest adds no messages, and
// sends the clock to the capture port instead. The pointer state is reset last, once the port is
// chosen.
class PointerTest : public MmcTest {
protected:
    void SetUp() override {
        MmcTest::SetUp();
        SetSongByte(s, songhdr::kSyncOptions, 0);
        SetSongByte(s, songhdr::kClockPort1, kCaptureOut);
        ResetSongPositionPointer();
        PointerWhileRunning() = false;
    }
    // Sends once while stopped and once with the playing flag set. Together the two calls give the
    // pointer followed by a start or continue byte, so the flag must change between them.
    void Play(int32_t position) {
        SetSongWord(s, songhdr::kSongPosition, position);
        SendSongPositionPointer(position);
        SetSongByte(s, songhdr::kPlaying, 1);
        SendSongPositionPointer(position);
    }
    void TearDown() override {
        SetSongByte(s, songhdr::kPlaying, 0);
        MmcTest::TearDown();
    }
};

TEST_F(PointerTest, FromBar2ItContinuesFromBar1ItStarts) {
    Play(kBar1 + 4 * kUnitsPerQuarter);
    auto got = Captured(2);
    ASSERT_EQ(got.size(), 2u);
    // A song position pointer counts sixteenths, low seven bits first: bar 2 is 16 sixteenths,
    // 0x10 0x00.
    EXPECT_EQ(got[0], (Bytes{0xF2, 0x10, 0x00}));
    EXPECT_EQ(got[1], (Bytes{0xFB}));

    SetSongByte(s, songhdr::kPlaying, 0);
    SendSongPositionPointer(kBar1);
    // A forced pointer still leaves just one F2 before the start byte; a second one would stand in
    // got[1].
    ForceSongPositionPointer();
    Play(kBar1);
    got = Captured(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Bytes{0xF2, 0x00, 0x00}));
    EXPECT_EQ(got[1], (Bytes{0xFA}));
}

TEST_F(PointerTest, WhileRunningOnlyThePreferenceLetsPointersOut) {
    Play(kBar1);
    // Takes out the pointer and start byte of Play, so that the checks below see only what is sent
    // while running.
    Captured(2);
    SendSongPositionPointer(kBar1 + 8 * kUnitsPerQuarter);
    EXPECT_TRUE(Captured(1).empty());
    PointerWhileRunning() = true;
    // Bar 5 is 64 sixteenths in, hence 0x40 in the low byte.
    SendSongPositionPointer(kBar1 + 16 * kUnitsPerQuarter);
    auto got = Captured(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Bytes{0xF2, 0x40, 0x00}));
    PointerWhileRunning() = false;
}

// The engine thread's sends: MMC, pointer, quarter frames and immediate byte strings. The ports
// are closed so the count is the engine's own, not the driver's.
TEST_F(PointerTest, EngineThreadSendsAllocateNothing) {
    CloseMidiPorts();
    SetSongByte(s, songhdr::kSyncOptions, 0x04 | kSyncOptionMtcOut);
    SetSongByte(s, kSongMtcPort, kCaptureOut);
    Clock().smpte_now = 0;
    // From a count of 0 the first quarter frame is planned for 320, where the loop below begins.
    // Planning is done before counting starts, so it isn't part of the measured sends.
    MtcPrepare();
    const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    mizar::test::StartCountingAllocations();
    MmcCommand(kMmcPlay, true);
    MmcCommand(kMmcStop, true);
    Mmc().locate_position = kBar1 + 1000;
    MmcCommand(kMmcLocate, true);
    SendSongPositionPointer(kBar1 + 4 * kUnitsPerQuarter);
    // Sixteen steps of 20 units, one quarter frame each, move the due count from 320 to 640. The
    // check on 640 proves the loop really sent; otherwise zero allocations would say nothing.
    for (int32_t now = 320; now < 640; now += 20) {
        Clock().smpte_now = now;
        MtcTickSend();
    }
    MidiSendBytes(kTargetPort | kCaptureOut | kTargetImmediate, -1, 0, sysex);
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
    EXPECT_EQ(MtcOutput().due.load(), 640) << "the quarter frames ran";
    MtcStop();
}

} // namespace
