// Songs opened and closed one after another while the disk thread streams the tracks of the one
// open: each song has its own files, track channels and play lists, published whole; closing it
// stops the play, takes its tracks out and closes its files. Runs for as long as StressSeconds
// says; under the thread sanitizer the hand-overs to the disk and deferred-task threads are
// watched, and in every build the request pool is whole again at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/disk_schedule.h"
#include "audio/engine/engine_files.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/mix_track_channel.h"
#include "audio/engine/stream_requests.h"
#include "audio/files/file_info.h"
#include "platform/core/clock.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

constexpr int kTracks = 3;

// What the host's organise pass publishes for one song: per track a linked list of regions.
struct SongLists {
    std::vector<EngineAudioFile*> files;
    std::vector<std::vector<PlaySegment>> tracks;
};
std::atomic<const SongLists*> g_song{nullptr};

intptr_t Regions(intptr_t, intptr_t, intptr_t track) {
    const SongLists* s = g_song.load(std::memory_order_acquire);
    if (s == nullptr || track < 0 || size_t(track) >= s->tracks.size() || s->tracks[size_t(track)].empty())
        return 0;
    return reinterpret_cast<intptr_t>(s->tracks[size_t(track)].data());
}

int32_t PoolSize(const NativeAudioDriver& d) {
    int32_t n = 0;
    for (const StreamRequest* r = d.request_pool; r != nullptr; r = r->next)
        ++n;
    return n;
}

template <class F> bool WaitUntil(F done, uint32_t ms) {
    const uint32_t start = platform::TickCount();
    while (!done()) {
        if (platform::TicksElapsed(start, platform::TickCount(), ms)) return false;
        platform::SleepMilliseconds(1);
    }
    return true;
}

class SongSwitchStress : public ::testing::Test {
protected:
    void SetUp() override {
        AsioRememberedRate() = 0;
        app::AlertTestReset();
        app::AlertTestAnswers({});
        AudioFileRoutinesInstall();
        EngineFilesAllowDirectIo(false);
        for (const char* name : {"a.wav", "b.wav"}) {
            std::vector<std::string> argv = {"sox",
                                             "-n",
                                             "-r",
                                             "44100",
                                             "-c",
                                             "1",
                                             "-b",
                                             "16",
                                             dir.file(name),
                                             "synth",
                                             "3",
                                             "sine",
                                             name[0] == 'a' ? "440" : "660"};
            ASSERT_EQ(test::RunChild(argv).status, 0);
        }
    }
    void TearDown() override {
        g_song.store(nullptr);
        app::AlertTestEnd();
        EngineWorkersStop();
    }
    // A new song: its files opened afresh, regions on every track at seeded places.
    std::unique_ptr<SongLists> OpenSong(uint32_t& seed, int32_t window) {
        auto next = [&seed] {
            seed = seed * 214013u + 2531011u;
            return int32_t((seed >> 16) & 0x7fff);
        };
        auto song = std::make_unique<SongLists>();
        for (const char* name : {"a.wav", "b.wav"}) {
            FileSpec spec;
            spec.folder = dir.path();
            spec.name = name;
            EngineAudioFile* f = nullptr;
            EXPECT_EQ(EngineAudioFileOpen(spec, &f), 0);
            song->files.push_back(f);
        }
        song->tracks.resize(kTracks);
        for (int t = 0; t < kTracks; ++t) {
            auto& list = song->tracks[size_t(t)];
            int64_t at = next() % window;
            for (int r = 0; r < 6; ++r) {
                const int32_t length = window / 2 + next() % (2 * window);
                list.push_back(
                    {nullptr, at, length, song->files[size_t(r + t) % 2], int64_t(next() % 20000)});
                at += length + next() % window;
            }
            for (size_t i = 0; i + 1 < list.size(); ++i)
                list[i].next = &list[i + 1];
        }
        return song;
    }
    test::ScopedHome home;
    test::TempDir dir;
};

TEST_F(SongSwitchStress, SongsOpenAndCloseWhileTheDiskThreadStreams) {
    AsioDriver d;
    d.asio.driver_name = "Null";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    ASSERT_NE(d.scheduler, nullptr);
    const int32_t pool = d.stream_request_count;
    const int32_t window = d.scheduler->window_length();
    d.SetPositionCallback(&Regions);
    uint32_t seed = 777;
    std::vector<std::unique_ptr<SongLists>> closed; // freed once no thread can read them
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(test::StressSeconds());
    int songs = 0;
    while (std::chrono::steady_clock::now() < until || songs < 4) {
        std::unique_ptr<SongLists> song = OpenSong(seed, window);
        std::vector<TrackChannel*> channels;
        for (int t = 0; t < kTracks; ++t) {
            TrackChannel* c = d.CreateTrackChannel(int16_t(t));
            ASSERT_NE(c, nullptr) << "song " << songs;
            c->SetLevel(100, 0);
            channels.push_back(c);
        }
        g_song.store(song.get(), std::memory_order_release);
        d.SetPositionBase(int32_t(seed % uint32_t(window)));
        ASSERT_EQ(d.Start(), 0) << "song " << songs;
        d.Prepare();
        ASSERT_EQ(d.Resume(1), 0) << "song " << songs;
        // Stream for a few blocks, then close the song under the disk thread.
        const int64_t blocks = d.blocks_run.load() + 2 + int64_t(seed % 8);
        ASSERT_TRUE(WaitUntil([&] { return d.blocks_run.load() >= blocks; }, 30000)) << "song " << songs;
        d.Stop();
        for (TrackChannel* c : channels)
            ASSERT_EQ(d.DeleteTrackChannel(c), 0) << "song " << songs;
        g_song.store(nullptr, std::memory_order_release);
        ASSERT_TRUE(StreamRequestsWaitAwaited(d, 600)) << "song " << songs;
        for (EngineAudioFile* f : song->files)
            EngineAudioFileClose(f);
        closed.push_back(std::move(song));
        ++songs;
    }
    d.AsioDriverStop();
    EXPECT_EQ(PoolSize(d), pool) << "every request came back after " << songs << " songs";
    d.CloseDevice();
}

} // namespace
} // namespace mizar::audio
