// The transport driven from this thread while the engine thread plays a dense song: start, stop,
// locate, feed resets and the current song set again in a seeded random order, for as long as StressSeconds
// says. Under the thread sanitizer each hand-over between the two threads is watched; in every build the feed
// must stay a well-formed list and the engine must go on playing once the storm is over.
#include <chrono>
#include <cstring>
#include <vector>

#include "../midiengine/engine_fixture.h"
#include "audio/engine/song_transport.h"
#include "midiengine/job_queue.h"
#include "midiengine/multitask.h"
#include "midiengine/playback.h"
#include "midiengine/song_link.h"
#include "midiengine/transport.h"
#include "platform/core/clock.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/sequence.h"

using namespace enginetest;
using namespace mizar::midi;
namespace sg = mizar::song;
namespace th = mizar::midi::transporthdr;

namespace {

constexpr SongPosition kQ = 0x3C000;
constexpr SongPosition kBarLen = 4 * kQ;
constexpr SongPosition Bar(int n) {
    return kBar1 + (n - 1) * kBarLen;
}
constexpr int kCaptureOut = 2;
constexpr int kBars = 32;

// Waits for a condition, up to `ms` (only against hangs).
template <class F> bool WaitUntil(F done, uint32_t ms) {
    const uint32_t start = platform::TickCount();
    while (!done()) {
        if (platform::TicksElapsed(start, platform::TickCount(), ms)) return false;
        platform::SleepMilliseconds(1);
    }
    return true;
}

class TransportStress : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetTransport();
        mizar::audio::ResetSongTransport();
        ResetMultitaskQueue();
        InstallPlaybackFeed();
        InstallMidiEngineSongServices();
        sg::InstallTempoServices(); // as the program has them: tempo times through the current song
        ScheduledJobsInit();
        TransportHooks() = {};
        TransportHooks().undo_step = [](int, const char*) { return 0; };
        root = int32_t(sg::HeaderU32(s, sg::hdr::kRootFolder));
        inst = Make(environment::kEnvTypeInstrument);
        Obj(inst)[142] = 0xFF;
        Obj(inst)[143] = kCaptureOut;
        sg::Addr track = sg::FolderTrackRecordOf(root, 1);
        ASSERT_NE(track, 0u);
        platform::put_le16(s->ptr(track + sg::trk::kObject), uint16_t(inst));
        sg::SetHeaderU16(s, th::kCurrentFolder, uint16_t(root));
        sg::SetHeaderU16(s, th::kCurrentTrack, 1);
        SetSongByte(s, th::kCountIn, 0);
        SetSongByte(s, th::kSyncSource, 0);
        SetSongWord(s, th::kLeftSet, Bar(3));
        SetSongWord(s, th::kRightSet, Bar(5));
        SetSongWord(s, th::kSongEnd, Bar(200));
        SetSongWord(s, th::kSongPosition, kBar1);
        RecalcLocatorsAndPunch();
    }
    void TearDown() override {
        TransportHooks() = {};
        CloseMidiPorts();
        ResetPlaybackFeed();
        ScheduledJobsFree();
        EngineTest::TearDown();
    }
    // Four overlapping sequences of 32nd notes on track 1, each on its own key.
    void DenseSong() {
        for (int k = 0; k < 4; ++k) {
            sg::Addr e = sg::CreateLaunch(root, kBar1, -1, 1, false);
            ASSERT_NE(e, 0u);
            platform::put_le16(s->ptr(e + 16), uint16_t(inst));
            const int32_t n = int32_t(platform::le16(s->ptr(e + 12)));
            for (int32_t at = kBar1; at < Bar(kBars + 1); at += kQ / 8) {
                uint8_t model[12] = {};
                platform::put_le32(model, uint32_t(at) | 0x90);
                model[4] = 100;
                model[5] = uint8_t(60 + k);
                platform::put_le32(model + 6, uint32_t(-(kQ / 16)) | 0x80);
                ASSERT_NE(sg::InsertEventSorted(sg::kTableSequences, n, at | 0x90, model, 2, 0), 0u);
            }
            sg::SetSequenceLengthDefault(n, kBars * kBarLen);
        }
        sg::UpdateLaunchLengths(root);
    }
    // The feed's list, walked with the ticks held off: it ends at the sentinel within the pool.
    static bool FeedWellFormed() {
        EngineTickPark park;
        int count = 0;
        for (PlayTrackNode* n = PlayListHead(); n && n->next_position != kNodeFinished;
             n = static_cast<PlayTrackNode*>(n->next))
            if (++count > kPlayNodePool) return false;
        return true;
    }
    static int NoteOns() {
        int n = 0;
        for (auto& m : platform::MidiCaptureTake())
            n += m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0;
        return n;
    }
    int32_t root = 0;
    int32_t inst = 0;
};

TEST_F(TransportStress, StartStopLocateAndResetWhileTheEngineThreadPlays) {
    DenseSong();
    OpenMidiPorts();
    ASSERT_TRUE(RealtimeTimerRunning());
    platform::MidiCaptureTake();
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) & 0x7fff;
    };
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(mizar::test::StressSeconds());
    int rounds = 0, heard = 0;
    const uint32_t ticks_before = Ticks().ticks.load();
    while (std::chrono::steady_clock::now() < until || rounds < 20) {
        switch (next() % 7) {
        case 0:
        case 1:
            TransportStart();
            break;
        case 2:
            TransportStop(0);
            break;
        case 3:
            LocateSongPosition(Bar(1 + int(next() % (kBars - 2))), 0);
            break;
        case 4:
            ResetPlaybackFeed();
            break;
        case 5:
            sg::SetCurrentSong(s); // the window side makes its song current (a window activated)
            break;
        default:
            PostMultitaskJobSimple(-kJobResetPlayback);
            break;
        }
        ASSERT_TRUE(FeedWellFormed()) << "round " << rounds;
        const int32_t p = SongWord(s, th::kSongPosition);
        ASSERT_GE(p, kBar1) << "round " << rounds;
        heard += NoteOns();
        ++rounds;
    }
    TransportStop(0);
    ASSERT_TRUE(WaitUntil([] { return Clock().running.load() == 0; }, 5000));
    EXPECT_GT(Ticks().ticks.load(), ticks_before) << "the engine thread kept ticking";
    // After the storm a play from bar 1 sounds again.
    platform::MidiCaptureTake();
    LocateSongPosition(kBar1, 0);
    TransportStart();
    int after = 0;
    EXPECT_TRUE(WaitUntil([&] { return (after += NoteOns()) > 4; }, 5000))
        << rounds << " rounds, " << heard << " notes heard during them";
    TransportStop(0);
}

} // namespace
