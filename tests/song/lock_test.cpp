// The song lock between the GUI thread and an engine thread that ticks every millisecond.
#include <atomic>
#include <thread>

#include "platform/core/clock.h"
#include "song_fixture.h"

namespace songtest {
namespace {

// The service lambda set in SetUp captures nothing, so the count lives outside it.
int g_tick_requests = 0;

// Wraps the base fixture with a request_tick service that counts. SongTest::SetUp runs first, and
// TearDown goes in reverse: the service is cleared while the base fixture still stands.
class LockTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        g_tick_requests = 0;
        Services().request_tick = [] { ++g_tick_requests; };
    }
    void TearDown() override {
        Services().request_tick = nullptr;
        SongTest::TearDown();
    }
};

TEST_F(LockTest, NestingWaitsOnceAndReleasesOnce) {
    EXPECT_TRUE(BeginSongChange());
    EXPECT_EQ(SongLockByte(song), -1);
    EXPECT_TRUE(BeginSongChange());
    EndSongChange();
    // Two begins and one end leave a depth of 1, so the byte stays at -1 and no tick is asked for.
    // The release that takes the depth to 0 sets the byte to 0 and requests the tick.
    EXPECT_EQ(SongLockCount(), 1);
    EXPECT_EQ(SongLockByte(song), -1);
    EXPECT_EQ(g_tick_requests, 0);
    EndSongChange();
    EXPECT_EQ(SongLockCount(), 0);
    EXPECT_EQ(SongLockByte(song), 0);
    EXPECT_EQ(g_tick_requests, 1);

    // A last release without refresh leaves the byte at 1 and asks for no tick.
    BeginSongChange();
    EndSongChangeNoRefresh();
    EXPECT_EQ(SongLockByte(song), 1);
    EXPECT_EQ(g_tick_requests, 1);
    // An unmatched release gives nothing back.
    EndSongChange();
    EXPECT_EQ(SongLockCount(), 0);

    // An event sent under the lock after such a release releases without refresh again.
    static int sent;
    // A static outlives the test body, so it is zeroed here in case the test runs more than once
    // in the process.
    sent = 0;
    Services().dispatch_to_object_processor = [](int32_t object, const uint8_t* list) {
        // Adds 1 when the object and the three checked bytes match. The arguments 60 and 99 arrive
        // at bytes 5 and 4 of the unit.
        sent += object == 20 && list[0] == 0x90 && list[5] == 60 && list[4] == 99;
    };
    SendEventUnderSongLock(20, Word(0x960000, 0x90), 60, 99);
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(SongLockByte(song), 1);
    EXPECT_EQ(g_tick_requests, 1);
    // With the byte forced to -1, the second send is not dispatched, so sent stays at 1.
    SetSongLockByte(song, -1);
    SendEventUnderSongLock(20, Word(0x960000, 0x90), 60, 99);
    EXPECT_EQ(sent, 1);
    Services().dispatch_to_object_processor = nullptr;
}

TEST_F(LockTest, EngineSkipsTheSongWhileTheLockIsHeld) {
    SetEngineSongPointers(song);
    EXPECT_EQ(EngineTickBegin(), song);
    EXPECT_TRUE(EngineMayFeedSequences(song));
    // A tick that got the song must be ended. The one refused below returns null and has no
    // matching end.
    EngineTickEnd();
    BeginSongChange();
    EXPECT_EQ(EngineTickBegin(), nullptr);
    EndSongChange();
    EXPECT_EQ(EngineTickBegin(), song);
    EngineTickEnd();
}

// The engine side of a test engine: every tick walks the engine song's sequence and checks that
// no restructuring is under way.
struct TestEngine {
    // The counters and flags are atomic because the test thread and the engine thread share them.
    // The sequence number is plain: it is set before the thread starts and not written afterwards.
    std::atomic<bool> quit{false};
    std::atomic<bool> restructuring{false};
    std::atomic<int> ticks{0};
    std::atomic<int> song_ticks{0};
    std::atomic<int> violations{0};
    std::atomic<int> bad_lists{0};
    int32_t sequence = 0;

    void run() {
        while (!quit.load()) {
            if (SongArena* s = EngineTickBegin()) {
                // Tested before and again after the walk, so a change that starts while the list
                // is being read is counted too.
                if (restructuring.load()) ++violations;
                Addr seq = SongTableLookupInSong(s, kTableSequences, sequence);
                // The first 16-bit word of a sequence is the distance from its start to its event
                // list.
                Addr list = seq + uint32_t(ReadI16(s, seq));
                int guard = 0;
                Addr a = list;
                // Events are stored in 6-byte units. The arena's end and the step guard stop the
                // walk on a damaged list, which the next test then counts as bad because it did
                // not stop at an end word.
                while (!IsEndWord(ReadU32(s, a)) && a + 6 < s->end() && ++guard < 1000000)
                    a += 6;
                if (!IsEndWord(ReadU32(s, a))) ++bad_lists;
                if (restructuring.load()) ++violations;
                ++song_ticks;
                EngineTickEnd();
            }
            ++ticks;
            mizar::platform::SleepMicroseconds(1000);
        }
    }
};

TEST_F(LockTest, ATickingEngineNeverRunsInsideARestructuring) {
    TestEngine engine;
    engine.sequence = AllocSequenceNumber();
    SetEngineSongPointers(song);
    std::thread thread([&] { engine.run(); });
    uint32_t start = mizar::platform::TickCount();
    int rounds = 0;
    // Runs on past 400 rounds until the engine has had the song 50 times, so a pass can't come
    // from an engine that was shut out throughout.
    while (rounds < 400 || engine.song_ticks.load() < 50) {
        ASSERT_TRUE(BeginSongChange());
        // Raised after the lock is taken and lowered before it is given back, so a tick that sees
        // it set has run inside the locked stretch.
        engine.restructuring.store(true);
        auto m = Model({{Word(0x960000 + rounds * 256, 0x90), 90, uint8_t(rounds % 128)},
                        {uint32_t(-0x3c00) | 0x80, 0, 0}});
        InsertEventSorted(kTableSequences, engine.sequence, 0x960000 + rounds * 256, m.data(), 2, 0);
        if (rounds % 3 == 0) DeleteSelectedEvents(kTableSequences, engine.sequence, 0);
        // Growing the arena in rounds 0, 50, 100 and so on tests a change of the whole block
        // against the ticking thread as well.
        if (rounds % 50 == 0) ResizeSongArena(song, song->block_size() + 64 * 1024);
        engine.restructuring.store(false);
        EndSongChange();
        ++rounds;
        // Pausing without the lock leaves the engine a gap to tick in.
        if (rounds % 8 == 0) mizar::platform::SleepMicroseconds(500);
        ASSERT_LT(mizar::platform::TicksSince(start, mizar::platform::TickCount()), 60000u);
    }
    // The thread uses the local engine object by reference, so it must be joined before that
    // object goes and before the counters are read.
    engine.quit.store(true);
    thread.join();
    EXPECT_EQ(engine.violations.load(), 0);
    EXPECT_EQ(engine.bad_lists.load(), 0);
    EXPECT_GT(engine.song_ticks.load(), 0);
    EXPECT_EQ(VerifySongArena(song), "");
}

TEST_F(LockTest, AWaitThatTimesOutIsReportedAndMovesNothing) {
    SongModel().lock_wait_ms = 50;
    SetEngineSongPointers(song);
    std::atomic<bool> in_tick{false}, release{false};
    std::thread engine([&] {
        SongArena* s = EngineTickBegin();
        ASSERT_EQ(s, song);
        in_tick.store(true);
        while (!release.load())
            mizar::platform::SleepMicroseconds(200);
        EngineTickEnd();
    });
    // Without this wait BeginSongChange could come before the tick and succeed.
    while (!in_tick.load())
        mizar::platform::SleepMicroseconds(100);

    std::vector<uint8_t> before(song->data(), song->data() + song->block_size());
    // A timed-out begin returns false but still counts as held: the EndSongChange further down
    // pairs with it. Until the tick ends, SongLockSafe is false and operations that would move
    // data are refused.
    EXPECT_FALSE(BeginSongChange());
    ASSERT_EQ(AlertCount(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].icon, mizar::app::AlertIcon::Stop);
    EXPECT_FALSE(SongLockSafe());
    EXPECT_EQ(ArenaShiftData(RecordSequence(song), 64), kRefused);
    EXPECT_EQ(AllocSequenceNumber(), -1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), song->data()));

    // Once the tick has ended the held lock is good, and nothing waits again.
    release.store(true);
    engine.join();
    EXPECT_TRUE(SongLockSafe());
    EXPECT_EQ(SongLockByte(song), -1);
    EXPECT_EQ(ArenaInsertZeroed(RecordSequence(song), 64), 0u);
    // Undoes the insertion, naming the gap as the 64 bytes below the record sequence's new place.
    EXPECT_EQ(ArenaShiftData(RecordSequence(song) - 64, -64), 0u);
    EndSongChange();
    EXPECT_TRUE(BeginSongChange());
    EndSongChange();
    // Still 1, so the begin after the release did not time out.
    EXPECT_EQ(SongModel().lock_timeouts, 1u);
    Sound();
}

} // namespace
} // namespace songtest

namespace songtest {
namespace {

int g_repositions = 0;

TEST_F(LockTest, EnginePointersFollowEveryShift) {
    int32_t n = AllocSequenceNumber();
    for (int i = 0; i < 4; ++i) {
        auto m = Model({{Word(0x960000 + i * 0x1000, 0xB0), 1, uint8_t(i)}});
        InsertEventSorted(kTableSequences, n, 0x960000 + i * 0x1000, m.data(), 1, 0);
    }
    Addr list = EventsOfObject(kTableSequences, n);
    PlayTrackNode nodes[4];
    // The four events take one 6-byte unit each, so list + 18 is the fourth.
    Addr scheduled[1] = {list + 18};
    // Node 3 is left unfilled, as it serves as the end mark of the chain.
    for (int i = 0; i < 3; ++i) {
        nodes[i].next = &nodes[i + 1];
        nodes[i].active = true;
        nodes[i].plays_song_data = true;
        nodes[i].event = list + 6 * uint32_t(i);
    }
    nodes[2].plays_song_data = false; // generated: not pointing into the song
    EngineLink& link = Engine();
    link.first = &nodes[0];
    link.end = &nodes[3];
    link.scheduled = scheduled;
    link.scheduled_count = 1;
    g_repositions = 0;
    link.reposition_play_tracks = [](int) { ++g_repositions; };
    SetEngineSongPointers(song);

    // Six bytes in front of the list move all of them.
    Addr at = list;
    ASSERT_EQ(SongInsertSpace(at, 6), 0u);
    // Expected addresses are counted from the list's old start, which the test keeps unchanged
    // throughout.
    EXPECT_EQ(nodes[0].event, list + 6);
    EXPECT_EQ(nodes[1].event, list + 12);
    EXPECT_EQ(nodes[2].event, list + 12); // untouched
    EXPECT_EQ(scheduled[0], list + 24);
    // Removing the unit node 1 points at: it is sent to re-seek, node 0 below stays.
    ASSERT_EQ(SongDeleteSpace(list + 12, 6), 0u);
    EXPECT_TRUE(nodes[1].reseek);
    EXPECT_FALSE(nodes[0].reseek);
    EXPECT_EQ(nodes[0].event, list + 6);
    EXPECT_EQ(scheduled[0], list + 18);
    EXPECT_EQ(g_repositions, 1);
    // A window move takes them along.
    uint32_t delta_before = SongModel().window_delta_total;
    ASSERT_TRUE(MoveSongWindow(song, 8u << 20));
    // Unsigned subtraction gives the right delta even if the total wraps or the window moves down.
    uint32_t delta = SongModel().window_delta_total - delta_before;
    EXPECT_EQ(nodes[0].event, list + 6 + delta);
    EXPECT_EQ(scheduled[0], list + 18 + delta);
    // A broken list is reported, not followed.
    nodes[1].next = nullptr;
    mizar::app::AlertTestReset();
    ASSERT_EQ(SongInsertSpace(RecordSequence(song), 4), 0u);
    ASSERT_GE(AlertCount(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[1], "Track is zero");
    EXPECT_EQ(SongLockByte(song), 0);
    // The link holds addresses of this test's local nodes and array, so it must be emptied before
    // they go out of scope.
    link = {};
    SetEngineSongPointers(nullptr);
}

} // namespace
} // namespace songtest
