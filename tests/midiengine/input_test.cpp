/*
 * Feeds raw MIDI bytes to the input parser and checks both outcomes: six-byte units queued in the
 * input ring, and direct effects on the song such as a locate, a start or a stop. Tests read the
 * ring back with Drain, or empty it with DrainMidiInput, which copies the units to the monitor
 * ring. Parser state lives on between bytes, so the order of the calls is itself the input under
 * test. The hooks and the time code state are globals the fixture does not reset, so a test that
 * sets them puts them back before it ends.
 */
#include "engine_fixture.h"

#include "midiengine/engine_notices.h"
#include "midiengine/input_sync.h"
#include "midiengine/multitask.h"

using namespace enginetest;
using namespace mizar::midi;

namespace {

// A call need not hold a whole message: the parser keeps its state, so a SysEx opened by one call
// can be closed by a later one.
void Feed(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
        MidiInByte(b);
}

// The head unit takes the first two data bytes and a full continuation unit takes six. A byte 5
// below 0x80 is therefore the sixth data byte of a full unit, while 0x80 plus a count closes the
// message and says how many data bytes that unit holds.
struct SysExCase {
    int data_bytes;
    std::vector<uint8_t> fifth_bytes; // byte 5 of each continuation unit
};

} // namespace

TEST_F(EngineTest, RunningStatusAndRealTimeBytesInsideMessages) {
    song::SetEngineSongPointers(nullptr); // stamps 0
    // The clock byte F8 falls between key and velocity and must not disturb the note. 3E 64 is a
    // second note under running status. F3 01 is a system common message, which cancels running
    // status, so the stray 40 after it queues nothing.
    Feed({0x90, 0x3C, 0xF8, 0x64, 0x3E, 0x64, 0xC5, 0x10, 0xF3, 0x01, 0x40});
    auto u = Drain();
    ASSERT_EQ(u.size(), 3u);
    EXPECT_EQ(u[0], (std::vector<uint8_t>{0x90, 0, 0, 0, 0x64, 0x3C}));
    EXPECT_EQ(u[1], (std::vector<uint8_t>{0x90, 0, 0, 0, 0x64, 0x3E}));
    EXPECT_EQ(u[2], (std::vector<uint8_t>{0xC5, 0, 0, 0, 0x10, 0x00})) << "program change in byte 4";
    EXPECT_EQ(HeldInputNotes(), 2);
}

TEST_F(EngineTest, SysExUnitLayouts) {
    song::SetEngineSongPointers(nullptr);
    // With 25 bytes the head holds 1 and 2, three full units end in 8, 14 and 20, and the last
    // holds 21 to 25, hence 0x85. With 8 bytes the first continuation is exactly full, so an empty
    // unit, 0x80, follows to carry the end.
    const SysExCase cases[] = {
        {2, {}},
        {3, {0x81}},
        {8, {8, 0x80}},
        {25, {8, 14, 20, 0x85}},
    };
    for (const SysExCase& c : cases) {
        SCOPED_TRACE(c.data_bytes);
        MidiInByte(0xF0);
        // Each data byte's value is its place in the message, counted from 1, so a wrong value in
        // a unit shows which byte went astray.
        for (int i = 0; i < c.data_bytes; ++i)
            MidiInByte(uint8_t(i + 1));
        MidiInByte(0xF7);
        auto u = Drain();
        if (c.fifth_bytes.empty()) {
            EXPECT_TRUE(u.empty()) << "F0 a b F7 queues nothing";
            continue;
        }
        ASSERT_EQ(u.size(), c.fifth_bytes.size() + 1);
        EXPECT_EQ(u[0][0], 0xF0);
        EXPECT_EQ(u[0][5], 1);
        EXPECT_EQ(u[0][4], 2);
        for (size_t k = 0; k < c.fifth_bytes.size(); ++k) {
            const auto& x = u[k + 1];
            // Data bytes have seven bits, which leaves the top bits of bytes 3 and 4 free to serve
            // as the continuation and end marks.
            EXPECT_TRUE(x[3] & 0x80) << "continuation mark";
            bool last = k + 1 == c.fifth_bytes.size();
            EXPECT_EQ(bool(x[4] & 0x80), last) << "end mark only on the last unit";
            if (c.fifth_bytes[k] & 0x80)
                EXPECT_EQ(x[5], c.fifth_bytes[k]);
            else
                EXPECT_EQ(x[5], c.fifth_bytes[k]) << "a full unit's last data byte";
        }
    }
}

TEST_F(EngineTest, ChannelStatusEndsARunningSysEx) {
    song::SetEngineSongPointers(nullptr);
    Feed({0xF0, 1, 2, 3, 4, 0x90, 0x3C, 0x40});
    auto u = Drain();
    ASSERT_EQ(u.size(), 3u);
    // Bytes 1 and 2 went into the head, so the unit closed by the note status holds two: 3 and 4.
    EXPECT_EQ(u[1][5], 0x82);
    EXPECT_TRUE(u[1][4] & 0x80) << "marked as ended";
    EXPECT_EQ(u[2][0], 0x90);
}

// A system status inside a SysEx (a quarter frame, a song position, a tune request) ends it; the
// next SysEx gets its own header and keeps its first data bytes. Real-time bytes do not end it.
TEST_F(EngineTest, SystemStatusInsideASysExEndsIt) {
    song::SetEngineSongPointers(nullptr);
    // F1 and F2 bring data bytes of their own, which must turn up in neither SysEx. F8 is the
    // contrast case, as it leaves the message open.
    const std::vector<uint8_t> interrupters[] = {{0xF1, 0x10}, {0xF2, 0, 0}, {0xF6}, {0xF4}, {0xF8}};
    for (const auto& cut : interrupters) {
        SCOPED_TRACE(int(cut[0]));
        // 25 data bytes: the first piece (and its header) is queued before the cut.
        MidiInByte(0xF0);
        for (int i = 0; i < 25; ++i)
            MidiInByte(uint8_t(i + 1));
        for (uint8_t b : cut)
            MidiInByte(b);
        Feed({0xF0, 0x41, 0x42, 0x43, 0x44, 0xF7});
        auto u = Drain();
        // Heads and the data behind each, split at the end marks.
        std::vector<std::vector<uint8_t>> messages;
        bool open = false;
        for (const auto& x : u) {
            if (!(x[3] & 0x80)) {
                EXPECT_FALSE(open) << "a head inside an open SysEx";
                // The head stores its two data bytes in reverse, the first in byte 5 and the
                // second in byte 4.
                messages.push_back({x[5], x[4]});
                open = !(x[4] & 0x80);
                continue;
            }
            ASSERT_TRUE(open) << "a continuation unit outside a SysEx";
            // A set top bit in byte 5 makes its low three bits the count, so 0x85 gives 5;
            // otherwise the six bytes are all data.
            int n = (x[5] & 0x80) ? x[5] & 7 : 6;
            // Bytes 3 and 4 may carry marks on top of their data, so the copied bytes are masked
            // back to seven bits. In the 0x85 unit they hold 24 and 25 with the top bit set.
            messages.back().insert(messages.back().end(), x.begin(), x.begin() + n);
            for (int i = 0; i < n; ++i)
                messages.back()[messages.back().size() - n + i] &= 0x7F;
            if (x[4] & 0x80) open = false;
        }
        EXPECT_FALSE(open);
        std::vector<uint8_t> first(25);
        for (int i = 0; i < 25; ++i)
            first[size_t(i)] = uint8_t(i + 1);
        // (After the clock byte it is the second F0 that ends the first message.)
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0], first);
        EXPECT_EQ(messages[1], (std::vector<uint8_t>{0x41, 0x42, 0x43, 0x44}));
    }
}

TEST_F(EngineTest, SongPositionPointerLocatesToSixteenthsFromBar1) {
    for (uint16_t v : {uint16_t(0), uint16_t(4), uint16_t(1000)}) {
        SetSongByte(s, songhdr::kSyncSource, 1);
        // The pointer is a 14-bit count of sixteenths sent low seven bits first: 1000 goes out as
        // 68 07. A sixteenth is 61440 units, so 4 lands one quarter note after the place of
        // pointer 0.
        Feed({0xF2, uint8_t(v & 0x7f), uint8_t(v >> 7)});
        EXPECT_EQ(SongWord(s, songhdr::kSongPosition), (int32_t(v) + 160) * 61440) << v;
    }
}

TEST_F(EngineTest, AFullInputRingRefusesAndCountsNewUnits) {
    song::SetEngineSongPointers(nullptr);
    for (uint32_t i = 0; i < kRingUnits + 10; ++i)
        Feed({0xB0, 7, uint8_t(i & 0x7f)});
    // The ring holds one unit fewer than its size. Of kRingUnits + 10 messages, kRingUnits - 1 fit
    // and 11 are refused.
    EXPECT_EQ(InputRingWaiting(), kRingUnits - 1);
    EXPECT_EQ(InputRingRefused(), 11u);
    // The drain makes room again; the oldest units are intact.
    uint8_t first[6];
    ASSERT_TRUE(InputRingTakeB(0, first, nullptr));
    // Value 0 belongs to the very first message, which shows that a full ring drops the newcomer
    // and does not overwrite.
    EXPECT_EQ(first[4], 0);
    DrainMidiInput();
    EXPECT_EQ(InputRingWaiting(), 0u);
    Feed({0xB0, 7, 1});
    EXPECT_EQ(InputRingWaiting(), 1u);
}

TEST_F(EngineTest, MmcWalkStaysInsideTheReceivedBytes) {
    SetSongByte(s, songhdr::kSyncOptions, 0x80);
    // Static because the hook is a lambda without captures; the clear below keeps a repeated run
    // from seeing old codes.
    static std::vector<int> notices;
    notices.clear();
    InputSync().engine_notice = [](const EngineNotice& n) { notices.push_back(n.code); };
    // Stop, Play, then a Write whose count byte claims far more than arrived, then a cut Locate.
    Feed({0xF0, 0x7F, 0x7F, 0x06, 0x01, 0x02, 0x40, 0x7E, 0x44, 0xF7});
    EXPECT_EQ(notices, (std::vector<int>{1, 2, 7}));
    notices.clear();
    // The count 06 promises six bytes but two arrive before F7, so there is no complete time to go
    // to.
    Feed({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x01, 0xF7});
    EXPECT_TRUE(notices.empty()) << "a locate without its time does nothing";
    InputSync().engine_notice = nullptr;
    EXPECT_EQ(InputRingWaiting(), 0u) << "universal real-time messages do not reach the ring";
}

TEST_F(EngineTest, EachInputPortParsesItsOwnStream) {
    platform::SetFakeMidiDevices({{"Keys A"}, {"Keys B"}}, {{"Synth"}});
    OpenMidiPorts();
    ASSERT_EQ(MidiInPortCount(), 2);
    song::SetEngineSongPointers(nullptr);
    // Bytes of two ports interleave; each keeps its running status.
    MidiInByteFromPort(1, 0x90);
    // With one shared parser this status would replace port 1's 90, and the note's key and
    // velocity would be read as controller data.
    MidiInByteFromPort(2, 0xB1);
    MidiInByteFromPort(1, 0x3C);
    MidiInByteFromPort(2, 0x07);
    MidiInByteFromPort(1, 0x64);
    MidiInByteFromPort(2, 0x50);
    std::vector<std::pair<uint8_t, uint16_t>> got;
    uint8_t u[6];
    uint16_t port = 0;
    while (InputRingTakeB(1, u, &port))
        got.push_back({u[0], port});
    // Units queue in the order their messages complete, each with the number of its port, counted
    // from 1.
    EXPECT_EQ(got, (std::vector<std::pair<uint8_t, uint16_t>>{{0x90, 1}, {0xB1, 2}}));
}

namespace {

// The eight quarter frames of one time, forward (pieces 0..7).
void QuarterFrames(int h, int m, int sec, int f, int rate) {
    // Each value is split into nibbles, low one first, and piece 7 also carries the frame rate
    // above the top hour bit. For second 1 at rate 1, piece 2 goes out as 21 and piece 7 as 72.
    int v[8] = {f & 15, f >> 4, sec & 15, sec >> 4, m & 15, m >> 4, h & 15, ((h >> 4) & 1) | (rate << 1)};
    for (int p = 0; p < 8; ++p)
        MidiInByte(0xF1), MidiInByte(uint8_t(p << 4 | v[p]));
}

} // namespace

TEST_F(EngineTest, TimeCodeLocksFollowsAndRelocatesOnAJump) {
    SetSongByte(s, songhdr::kSyncSource, 8);
    SetSongByte(s, songhdr::kFrameRate, 1);
    SetSongWord(s, songhdr::kTempo, 1200000);
    MtcInput() = {};
    // Taking the flags clears them, so this drops leftovers before the first check.
    TakeMtcReceptionFlags();
    QuarterFrames(0, 0, 1, 0, 1); // 00:00:01:00 at 25 fps
    EXPECT_EQ(TakeMtcReceptionFlags(), kMtcArrived) << "the transport's square: time code arrives";
    EXPECT_EQ(TakeMtcReceptionFlags(), 0) << "taken";
    EXPECT_EQ(MtcInput().lock_state, 3);
    // Eight quarter frames last two frames, so a time is already two frames old when its last
    // piece arrives: 00:00:01:00 is taken as 00:00:01:02.
    EXPECT_EQ(MtcInput().last_time, SmpteToUnits(0, 0, 1, 2, 1)) << "two frames later than described";
    EXPECT_EQ(SongByte(s, songhdr::kPlaying), 1);
    int32_t at_lock = SongWord(s, songhdr::kSongPosition);
    EXPECT_NEAR(at_lock, kBar1 + 2 * 245760 + 2 * 245760 * 2 / 25, 256) << "1.08 s from bar 1 at 120 bpm";
    QuarterFrames(0, 0, 1, 2, 1); // the next time, two frames on: followed
    EXPECT_EQ(MtcInput().jumps, 0);
    EXPECT_EQ(TakeMtcReceptionFlags(), kMtcArrived) << "no jump";
    EXPECT_GT(SongWord(s, songhdr::kSongPosition), at_lock);
    SetSongByte(s, songhdr::kEngineState, 1);
    QuarterFrames(0, 1, 0, 0, 1); // a minute later: relocated
    EXPECT_EQ(TakeMtcReceptionFlags(), kMtcArrived | kMtcJumped);
    EXPECT_TRUE(MtcInput().resync);
    EXPECT_EQ(MtcInput().last_time, SmpteToUnits(0, 1, 0, 2, 1));
    // A minute at 120 bpm is 120 quarter notes; the bound of 110 only has to tell a relocate from
    // following on.
    EXPECT_GT(SongWord(s, songhdr::kSongPosition), kBar1 + 110 * 245760);
    MtcInput() = {};
}

TEST_F(EngineTest, TimeCodeThatStopsEndsTheSyncAfterTheDropOutPasses) {
    static int stop_jobs = 0;
    stop_jobs = 0;
    InputSync().post_stop_jobs = [] { ++stop_jobs; };
    Clock().clock_mode = false; // the step mode: the song only moves with the time code
    SetSongByte(s, songhdr::kSyncSource, 8);
    SetSongByte(s, songhdr::kFrameRate, 1);
    MtcInput() = {};
    EngineNotices().external_stop = 0;
    QuarterFrames(0, 0, 1, 0, 1);
    ASSERT_EQ(MtcInput().lock_state, 3);
    EXPECT_EQ(MtcInput().dropout, 480) << "a relocate allows the source longer";
    QuarterFrames(0, 0, 1, 2, 1);
    EXPECT_EQ(MtcInput().dropout, 160);
    // These passes use up the count of 160 without ending the sync; the next one finds it spent
    // and stops the song.
    for (int pass = 0; pass < 160; ++pass)
        RunMultitaskJobs();
    EXPECT_EQ(SongByte(s, songhdr::kPlaying), 1) << "still within the allowance";
    EXPECT_EQ(stop_jobs, 0);
    RunMultitaskJobs();
    EXPECT_EQ(SongByte(s, songhdr::kPlaying), 0);
    EXPECT_EQ(SongByte(s, songhdr::kSyncSource), 0);
    EXPECT_EQ(MtcInput().lock_state, 0);
    EXPECT_EQ(MtcInput().dropout, -1);
    EXPECT_EQ(EngineNotices().external_stop.load(), 1);
    EXPECT_EQ(stop_jobs, 1);
    for (uint8_t p : MtcInput().pieces)
        EXPECT_EQ(p, 0xff);
    // In the clock mode the clock itself runs on: no drop-out count.
    Clock().clock_mode = true;
    // The drop-out set the sync source to 0, so it has to be chosen again before time code is
    // followed.
    SetSongByte(s, songhdr::kSyncSource, 8);
    QuarterFrames(0, 0, 2, 0, 1);
    // 1000 passes exceed even the 480 allowed after a relocate, so a running count would have
    // ended the sync here.
    for (int pass = 0; pass < 1000; ++pass)
        RunMultitaskJobs();
    EXPECT_EQ(SongByte(s, songhdr::kSyncSource), 8);
    EXPECT_EQ(stop_jobs, 1);
    InputSync().post_stop_jobs = nullptr;
    EngineNotices().external_stop = 0;
    MtcInput() = {};
}

TEST_F(EngineTest, TheSysExCollectorReadsTheMonitorRing) {
    song::SetEngineSongPointers(nullptr);
    static std::vector<uint8_t> collected;
    collected.clear();
    SetSysExCollector([](const uint8_t* b, int n) { collected.insert(collected.end(), b, b + n); }, -1);
    Feed({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7, 0x90, 0x3C, 0x40});
    DrainMidiInput(); // copies every unit to the monitor ring
    while (SysExMonitorTake()) {
    }
    // The message is spread over several units and must come back joined, with its F0 but without
    // the closing F7. The note behind it is left out.
    EXPECT_EQ(collected, (std::vector<uint8_t>{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41}));
    SetSysExCollector(nullptr, -1);
}

TEST_F(EngineTest, InputWhileTheSongIsLockedLeavesTheSongAlone) {
    SetSongByte(s, songhdr::kSyncSource, 1);
    SetSongWord(s, songhdr::kSongPosition, kBar1);
    {
        // The lock lasts to the end of this block, so the same pointer sent again below finds the
        // song free and locates.
        song::SongChange lock;
        ASSERT_TRUE(lock.ok());
        Feed({0xF2, 0x10, 0x00}); // a song position pointer cannot locate a song being moved
        Feed({0x90, 0x3C, 0x40});
        EXPECT_EQ(SongWord(s, songhdr::kSongPosition), kBar1);
    }
    auto u = Drain();
    ASSERT_EQ(u.size(), 1u) << "the note is still queued, stamped from the clock";
    Feed({0xF2, 0x10, 0x00});
    EXPECT_EQ(SongWord(s, songhdr::kSongPosition), (16 + 160) * 61440);
}

TEST_F(EngineTest, HeldNotesAreReleasedThroughTheThruRoutine) {
    song::SetEngineSongPointers(nullptr);
    // A parser of its own starts with no held notes, so what other tests left in the shared one
    // cannot show up here.
    InputParserState parser;
    for (uint8_t b : {0x90, 0x3C, 0x40, 0x91, 0x3C, 0x40, 0x90, 0x40, 0x40, 0x80, 0x40, 0x00})
        ParseMidiInByte(b, parser);
    static std::vector<std::pair<uint8_t, uint8_t>> offs;
    offs.clear();
    SetThruRoutine([](const uint8_t* e) { offs.push_back({e[0], e[5]}); });
    ReleaseHeldInputNotes(parser);
    SetThruRoutine(nullptr);
    // Key 3C is held separately on two channels and gets a note off on each; key 40 was already
    // released by its own 80.
    EXPECT_EQ(offs, (std::vector<std::pair<uint8_t, uint8_t>>{{0x80, 0x3C}, {0x81, 0x3C}}));
    offs.clear();
    // The first release also forgets the notes, so a second one sends nothing.
    ReleaseHeldInputNotes(parser);
    EXPECT_TRUE(offs.empty());
}
