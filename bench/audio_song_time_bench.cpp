// Song time and audio playback: TempoMapSamplesBetween across a map of 1,000 tempos (ns per
// call), AudioChannelSegmentsBuild for one track and one 8,192-frame window ("share" is the
// build's time as a fraction of the window's 186 ms of play), and an organise pass over a song
// of 10,000 region launches on 16 tracks (ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/engine_files.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/organize.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/pool_entry.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace {

using namespace mizar;
using namespace mizar::audio;
using platform::put_le16;
using platform::put_le32;

// Measures tempo lookup, segment building and a whole organise pass. The first benchmark reads a
// tempo table made by Map() and needs no engine state. The other two place a stub Driver in the
// kFamilyAsio slot, allocate track channels there, and time requests for one channel's segments or
// the organising of a full song. Both the slots and the song model are shared state, so each
// benchmark resets what it uses and detaches its local driver before returning. Positions count
// 256 steps to a tick and 960 ticks to a beat, 245,760 in all.
constexpr int32_t kBeat = 960 << 8;

// Lays out 18 bytes per tempo and a 6-byte end entry. Tempos stand 480 * 256 = 122,880 apart, half
// a beat, and their values differ from entry to entry: entry 0 holds 600,000 and entry 1 holds
// 607,919, each with the top bit set.
std::vector<uint8_t> Map(int tempos) {
    std::vector<uint8_t> u(size_t(tempos) * 18 + 6);
    for (int i = 0; i < tempos; ++i) {
        uint8_t* e = u.data() + size_t(i) * 18;
        put_le32(e, uint32_t(kBar1Position + i * 480 * 256) | 0x60u);
        e[5] = 127;
        put_le32(e + 6, 0x80000000u);
        put_le32(e + 12, 0x80000000u | uint32_t(600000 + (i * 7919) % 1800000));
    }
    // The largest signed position closes the table, so it sorts after every tempo.
    put_le32(u.data() + size_t(tempos) * 18, 0x7fffffffu);
    return u;
}

void BM_TempoMapSamplesBetween(benchmark::State& state) {
    const auto u = Map(int(state.range(0)));
    const TempoMap m{u.data(), u.data() + u.size()};
    const int32_t end = kBar1Position + int32_t(state.range(0)) * 480 * 256;
    int32_t p = kBar1Position;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TempoMapSamplesBetween(0, p, m));
        // Steps of 1,792 make successive calls land at different depths of the map, so the result
        // is an average over near and far positions. With 1,000 tempos a sweep takes about 68,600
        // calls before it returns to bar 1.
        p += 7 * 256;
        if (p > end) p = kBar1Position;
    }
}
BENCHMARK(BM_TempoMapSamplesBetween)->Arg(1)->Arg(1000);

struct Driver : AudioDriver {
    struct Open : StreamFile {
        FileSpec spec;
    };
    // Holds the files by unique_ptr so that pointers already handed out stay valid when the vector
    // grows. Nothing is removed before the driver goes.
    std::vector<std::unique_ptr<Open>> files;
    int32_t OpenStreamFile(const FileSpec* spec, StreamFile** result, int32_t, int32_t) override {
        files.push_back(std::make_unique<Open>());
        files.back()->spec = *spec;
        *result = files.back().get();
        return 0;
    }
    int16_t StreamFileCount() override { return int16_t(files.size()); }
    StreamFile* StreamFileAt(int16_t i) override { return files[size_t(i)].get(); }
    // The cast holds because OpenStreamFile hands out Open objects and nothing else.
    const FileSpec* StreamFileRecord(StreamFile* f) override { return &static_cast<Open*>(f)->spec; }
    int32_t Release() override { return 0; }
};

void BM_SegmentsBuildPerWindow(benchmark::State& state) {
    SegmentPoolsInit(4096);
    Driver d;
    AudioDriverSlotsReset();
    AudioDriverSlotSetDriver(kFamilyAsio, &d);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamilyAsio);
    AudioChannelStateListAlloc(slot, kListTrack, 1, kRecordSizeTrack, kTypeTrack);
    AudioChannelState* c = slot->lists[kListTrack];
    // The play list entries point at this local, so the list must be released before the function
    // returns.
    EngineAudioFile file;
    // A region every quarter beat for the whole song: four or five per window.
    auto list = std::make_unique<ChannelPlayList>();
    for (int i = 0; i < 20000; ++i) {
        ChannelPlayEntry e;
        // A quarter beat is 61,440, so the last offset is 19,999 * 61,440 = 1,228,738,560, which
        // still fits 32 bits. About 35,000 entries would overflow.
        e.start = kBar1Position + i * (kBeat / 4);
        e.file = &file;
        e.region_length = 4000;
        list->entries.push_back(e);
    }
    ChannelPlaylistPublish(c, std::move(list));
    AudioPlayStateLocate(kBar1Position, 0);
    const int64_t window = 8192;
    int64_t from = 0;
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(AudioSegmentsRequest(from, from + window, c));
        from += window;
        // Starts over after 44,100,000 frames, 1,000 seconds at 44.1 kHz. Jumping back breaks the
        // run of adjoining windows, so the channel's playback is rebuilt with the timer paused.
        if (from > 2000 * 22050) {
            state.PauseTiming();
            from = 0;
            ChannelPlaybackRebuild(c);
            state.ResumeTiming();
        }
    }
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Seconds spent over seconds played: a window is 8192 / 44100 s = 186 ms, so 1.86 microseconds
    // per window gives 0.00001.
    state.counters["share"] = spent / (double(state.iterations()) * double(window) / 44100.0);
    ChannelPlaylistRelease(c);
    SegmentPoolsRelease();
    // The slot must let go of `d` before it leaves scope.
    AudioDriverSlotSetDriver(kFamilyAsio, nullptr);
    AudioDriverSlotsReset();
}
BENCHMARK(BM_SegmentsBuildPerWindow);

void BM_OrganizePass(benchmark::State& state) {
    song::ResetSongModel();
    song::file::ResetFileState();
    song::file::FileServices() = song::file::SongFileServices{};
    environment::InstallEnvironmentSongServices();
    app::AlertTestReset();
    app::AlertTestAnswers({});
    files::ResetAudioPool();
    files::AudioPoolInstall();
    song::SongArena* s = song::CreateNewSong(8 * 1024 * 1024);
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    // Reads back the bytes that the object loop below writes: a 16-bit track number at 142,
    // counted from 1, and the family at 147. A stored 1 becomes track 0. The two places must
    // change together.
    AudioOrganizeServices().object_channel = [](const uint8_t* o, int* track, int* family) {
        *track = int16_t(platform::le16(o + 142)) - 1;
        *family = o[147];
        return true;
    };
    AudioPlaybackSongLinkInstall();
    Driver d;
    AudioDriverSlotsReset();
    AudioDriverSlotSetDriver(kFamilyAsio, &d);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamilyAsio);
    slot->slot_flags |= kSlot16BitFiles;
    slot->counts[kListTrack] = 16;
    AudioChannelStateListAlloc(slot, kListTrack, 16, kRecordSizeTrack, kTypeTrack);
    std::vector<int32_t> objects, fileids;
    for (int t = 0; t < 16; ++t) {
        song::Addr a = environment::EnvCreateObject(17, -1, -1, 0);
        uint8_t* o = s->ptr(song::ReadU32(s, a));
        o[147] = kFamilyAsio;
        put_le16(o + 142, uint16_t(t + 1));
        // EnvCreateObject returns the address of a table entry, which in turn holds the object's
        // address. Launches refer to the object by the entry's offset from the table start, so
        // that offset is kept.
        objects.push_back(int32_t(a - song::TableStart(s, song::kTableEnvironment)));
        app::FileSpec spec{0, "/tmp/bench/", "f" + std::to_string(t) + ".wav"};
        // Room for the head and exactly one region, matching the region count of 1 set below.
        std::vector<uint8_t> rec(files::afe::kHeadSize + files::arg::kSize, 0);
        files::AudioFileEntryInit(rec.data(), spec, files::kTypeWave);
        put_le16(rec.data() + files::afe::kChannels, 1);
        put_le16(rec.data() + files::afe::kBits, 16);
        put_le32(rec.data() + files::afe::kRegionCount, 1);
        put_le32(files::RegionAt(rec.data(), 0) + files::arg::kLength, 20000);
        fileids.push_back(files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true));
    }
    // Added to kBar1Position this gives the header's song start, so the first launches fall
    // exactly there.
    const int32_t shift = int32_t(song::HeaderU32(s, song::hdr::kSongStart)) - kBar1Position;
    for (int i = 0; i < 10000; ++i) {
        // Launches go round the 16 tracks, one beat per round. Launch 37 lands on t = 5, track
        // number 6, two beats in; every track gets 625 launches.
        const int t = i % 16;
        song::Addr e = song::CreateLaunch(root, kBar1Position + shift + (i / 16) * kBeat, -96, t + 1, false);
        uint8_t* p = s->ptr(e);
        // Ties the launch to its track's file and object through the ids collected above, so
        // `fileids` and `objects` must both be indexed by t.
        put_le16(p + 12, uint16_t(fileids[size_t(t)]));
        put_le16(p + 16, uint16_t(objects[size_t(t)]));
        put_le16(p + 18, 0);
        put_le16(p + 22, 0);
        p[4] = 0;
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (AudioChannelState* c = slot->lists[kListTrack]; c; c = c->next)
            ChannelPlaylistRelease(c); // every pass publishes afresh
        state.ResumeTiming();
        benchmark::DoNotOptimize(AudioOrganizePlayback());
    }
    AudioDriverSlotSetDriver(kFamilyAsio, nullptr);
    AudioDriverSlotsReset();
    song::ResetSongModel();
}
BENCHMARK(BM_OrganizePass)->Unit(benchmark::kMillisecond);

} // namespace
