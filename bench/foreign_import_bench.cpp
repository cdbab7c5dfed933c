// Import of SL and sng4 songs of 200,000 notes (16 tracks), in MB/s of the file read, beside
// midicsv reading a Standard MIDI File of the same notes in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midifunctions/foreign_import.h"
#include "midifunctions/sl_import.h"
#include "midifunctions/smf_file.h"
#include "midifunctions/sng4_import.h"
#include "platform/core/byteorder.h"
#include "song/file/tempo.h"
#include "song/model_state.h"

namespace mf = mizar::midifunctions;
namespace sl = mizar::midifunctions::sl;
namespace s4 = mizar::midifunctions::sng4;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kTracks = 16;
// 16 x 12,500 gives the 200,000 notes, the item count reported for each reader.
constexpr int kNotesPerTrack = 12500;

void put(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

// Packs one 6-byte unit. The position has 20 bits: its top four share a byte with the status,
// whose low four bits must therefore be zero, and the channel goes in the last byte. Position
// 0x12345 with status 0x90 becomes 0x91, 0x23, 0x45. The second data byte is stored doubled, so
// 100 is written as 200.
Bytes SlUnit(uint32_t position, uint8_t status, uint8_t d1, uint8_t d2, uint8_t channel) {
    return {d1,
            uint8_t(status | ((position >> 16) & 0x0F)),
            uint8_t(position >> 8),
            uint8_t(position),
            uint8_t(d2 << 1),
            channel};
}
// The end mark is a unit with status 0 at position 0xFFFFF, the highest a unit can hold, so it
// sorts after the events.
Bytes SlEnd() {
    return {0, 0x0F, 0xFF, 0xFF, 0, 0};
}

// One pattern of 16 tracks in one arrange entry, notes 24 positions apart.
const Bytes& SlSong() {
    // Built on the first call and kept, and the callers fetch it before the timed loop, so
    // building it is not measured.
    static const Bytes file = [] {
        Bytes b(sl::kHeaderSize, 0);
        b[0] = 0x9E, b[1] = 0x3B;
        std::vector<uint32_t> offsets(sl::kChunkCount, 0);
        // Notes where the chunk starts, then appends its head, padded with zeros to the fixed
        // size, and its data. The offset must be taken before anything is appended.
        auto chunk = [&](size_t n, Bytes head, const Bytes& data) {
            offsets[n] = uint32_t(b.size());
            head.resize(sl::kChunkData, 0);
            put(b, head);
            put(b, data);
        };
        // Chunk 0 holds nothing but an end mark and doubles as the target for unused table slots.
        chunk(0, {}, SlEnd());
        Bytes entry = SlUnit(96, 0, 0, 0, 0);
        entry[4] = uint8_t(64 << 1);
        put(entry, SlEnd());
        chunk(sl::kArrangeChunk, {}, entry);
        chunk(sl::kNamesChunk, {}, Bytes(sl::kPatternNames + 800, 0));
        for (int t = 0; t < kTracks; ++t) {
            Bytes head(sl::kChunkData, 0);
            std::memcpy(head.data() + sl::kTrackName, "Track", 5);
            head[sl::kTrackPort] = uint8_t(1 + t);
            Bytes events;
            for (int i = 0; i < kNotesPerTrack; ++i) {
                const uint32_t at = uint32_t(sl::kBar1 + 24 * i);
                put(events, SlUnit(at, 0x90, uint8_t(36 + i % 60), 100, uint8_t(t)));
                // The note's end is written as a note-on with velocity 0, 12 positions after its
                // start, so it is over 12 positions before the next one begins.
                put(events, SlUnit(at + 12, 0x90, uint8_t(36 + i % 60), 0, uint8_t(t)));
            }
            put(events, SlEnd());
            // The 16 tracks take chunks 32 to 47.
            chunk(32 + size_t(t), head, events);
        }
        // Written last, when the offsets are known. An offset of 0 can only mean an unused slot,
        // since the header occupies the start of the file; such a slot gets the address of the
        // empty chunk 0.
        for (size_t i = 0; i < sl::kChunkCount; ++i)
            mizar::platform::put_be32(b.data() + sl::kChunkTable + 4 * i,
                                      offsets[i] ? offsets[i] : offsets[0]);
        return b;
    }();
    return file;
}

// Overwrites bytes that are already there and does not grow the buffer, so resize before calling;
// be32 has the same rule.
void be16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v);
}
void be32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// 16 tracks, each with one part of its own notes, 60 ticks apart and 30 long.
const Bytes& Sng4Song() {
    static const Bytes file = [] {
        Bytes b(s4::kBody + 3, 0);
        std::memcpy(b.data(), "sng4", 4);
        be16(b, s4::kTrackCount, kTracks);
        be16(b, s4::kPartCount, kTracks);
        be16(b, s4::kPositionsLength, 3);
        b[s4::kFormatMark] = 1;
        // These three bytes are the position list, whose length of 3 was entered in the header
        // above.
        std::fill(b.end() - 3, b.end(), 0xFF);
        b.resize(b.size() + 2 * 2 * kTracks);
        for (int t = 0; t < kTracks; ++t) {
            // An index is kept instead of a pointer because the resize may move the buffer.
            const size_t at = b.size();
            b.resize(at + s4::kTrackSize);
            std::memcpy(b.data() + at, "Track", 5);
            b[at + s4::kTrackChannel] = uint8_t(t + 1);
        }
        std::vector<Bytes> events(kTracks);
        for (int t = 0; t < kTracks; ++t) {
            for (int i = 0; i < kNotesPerTrack; ++i) {
                const uint32_t ticks = uint32_t(60 * i);
                // An event has 8 bytes: three for the ticks, high byte first, then status, key,
                // velocity and a two-byte length of 30. The last note starts at tick 749,940,
                // which fits the 24 bits.
                put(events[size_t(t)], {uint8_t(ticks >> 16), uint8_t(ticks >> 8), uint8_t(ticks),
                                        uint8_t(0x90 | t), uint8_t(36 + i % 60), 100, 0, 30});
            }
            put(events[size_t(t)], {0, 0, 0, 0xFC});
        }
        for (int t = 0; t < kTracks; ++t) {
            const size_t at = b.size();
            b.resize(at + s4::kPartSize);
            std::memcpy(b.data() + at, "Part", 4);
            be16(b, at + s4::kPartKind, s4::kOwnEvents);
            be32(b, at + s4::kPartEnd, uint32_t(60 * kNotesPerTrack));
            const uint32_t n = uint32_t(events[size_t(t)].size());
            // Unlike the other numbers here, this size is stored low byte first. Each part has
            // 12,500 x 8 + 4 = 100,004 bytes, written as A4 86 01 00.
            for (int i = 0; i < 4; ++i)
                b[at + s4::kPartBytes + size_t(i)] = uint8_t(n >> (8 * i));
            be16(b, at + s4::kPartTrack, uint32_t(t));
        }
        // The event data follow after the last part record, in the same order as the parts.
        for (const Bytes& e : events)
            put(b, e);
        return b;
    }();
    return file;
}

// The same notes as a Standard MIDI File (on and off events), written once for midicsv.
std::string SmfPath(size_t* bytes) {
    static size_t size = 0;
    static const std::string path = [] {
        Bytes f = mf::SmfHeader(1, kTracks, 96);
        for (int t = 0; t < kTracks; ++t) {
            mf::SmfTrackWriter w;
            for (int i = 0; i < kNotesPerTrack; ++i) {
                // Times are relative to the previous event: 12 ticks of note and 12 of rest put
                // the starts 24 apart, as in the SL song. The first note starts at 0.
                w.Channel(i == 0 ? 0 : 12, uint8_t(0x90 | t), uint8_t(36 + i % 60), 100);
                w.Channel(12, uint8_t(0x90 | t), uint8_t(36 + i % 60), 0);
            }
            put(f, w.Finish());
        }
        size = f.size();
        char name[] = "/tmp/mizar-foreign-bench-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return std::string();
        // A short write counts as a failure. The empty path it leads to makes the benchmark skip
        // itself.
        const bool ok = write(fd, f.data(), f.size()) == ssize_t(f.size());
        close(fd);
        return ok ? std::string(name) : std::string();
    }();
    *bytes = size;
    return path;
}

void FreshModel() {
    mizar::song::ResetSongModel();
    mizar::environment::InstallEnvironmentSongServices();
    mizar::song::InstallTempoServices();
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({}); // the report and questions answer themselves
}

void Import(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        // Each import starts from an empty model, and resetting it is kept out of the measured
        // time.
        state.PauseTiming();
        FreshModel();
        state.ResumeTiming();
        mizar::song::SongArena* song = nullptr;
        if (mf::ImportForeignSongFile(&song, file.data(), file.size()) != 0) {
            state.SkipWithError("import failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kTracks * kNotesPerTrack);
    state.counters["file_MB"] = double(file.size()) / 1e6;
    // The report (SL) is the only alert a whole import shows.
    state.counters["alerts"] = double(mizar::app::AlertTestLog().size());
    // Has to follow the reading of the alert log, which it resets. It also keeps the large song
    // from staying loaded for the next benchmark.
    FreshModel();
}

void BM_SlImport(benchmark::State& state) {
    Import(state, SlSong());
}
BENCHMARK(BM_SlImport)->Unit(benchmark::kMillisecond);

void BM_Sng4Import(benchmark::State& state) {
    Import(state, Sng4Song());
}
BENCHMARK(BM_Sng4Import)->Unit(benchmark::kMillisecond);

void BM_MidicsvReadSameNotes(benchmark::State& state) {
    size_t bytes = 0;
    const std::string path = SmfPath(&bytes);
    for (auto _ : state) {
        // The reader works in a child process, so the wall time is taken by hand, from before the
        // fork to the end of the wait. It includes starting the program.
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            // The text output goes to /dev/null, so the speed of a terminal or pipe does not enter
            // the result.
            dup2(null, 1);
            execlp("midicsv", "midicsv", path.c_str(), static_cast<char*>(nullptr));
            // Reached only if the program could not be started. _exit ends the child without
            // running the parent's exit handlers or flushing its copied output buffers, and 127
            // makes the check below fail.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (path.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("midicsv did not run (installed by scripts/setup)");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.SetItemsProcessed(int64_t(state.iterations()) * kTracks * kNotesPerTrack);
    state.counters["file_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_MidicsvReadSameNotes)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
