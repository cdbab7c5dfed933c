// The VS recorder's work inside one 30 ms service cycle of the audio idle task: comparing the
// arrange's regions of 16 tracks of 1,000 events each with the recorder's playlist (nothing
// changed, and one region moved), and writing one overview packet of 256 peaks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/handles.h"
#include "hardware/vs/vs_overview.h"
#include "hardware/vs/vs_placeholders.h"
#include "hardware/vs/vs_playlist.h"
#include "hardware/vs/vs_song.h"
#include "hardware/vs/vs_transmit.h"

using namespace mizar;
using namespace mizar::hardware::vs;

namespace {

// Sixteen tracks of 1,000 give 16,000 regions to compare in each call.
constexpr int kTracks = 16, kEvents = 1000;

// Both sides of the comparison in matching form: the playlists as the recorder would report them,
// and the arrange's regions. The copies in events and pristine let restore() bring both back after
// a transmission has altered them.
struct Recorder {
    VsRecorderDevice* d = nullptr;
    std::array<std::vector<VsEvent>, kTracks> events;
    std::array<std::vector<VsRegion>, kTracks> regions, pristine;

    Recorder() {
        app::HandleManagerInit();
        app::SetAlertPresenter([](const app::ParsedAlert&) { return 1; });
        d = CreateVsDevice(VsModel::Vs1680);
        d->sender = [](const uint8_t*, int) { return int32_t(0); };
        d->recognised = true;
        d->queue.clear();
        d->transfer_state = 1;
        for (int t = 0; t < kTracks; ++t) {
            d->placeholders.emplace_front();
            VsPlaceholderFile& f = d->placeholders.front();
            f.file.name = VsPlaceholderName(VsModel::Vs1680, t, 0);
            f.size = uint32_t(kEvents) * 96000 * 2;
            // This address is also stored in each region of the track, so the element must stay in
            // place while later tracks put theirs in front of it.
            d->track_files[size_t(t)] = &f;
            VsTrackPlaylist& p = d->song.playlists[size_t(t)];
            p.listed = true;
            p.expected = p.received = kEvents;
            for (int i = 0; i < kEvents; ++i) {
                VsEvent e;
                // Event i starts at i * 96000 and lasts 48000, leaving an equal gap before the
                // next one.
                e.start = e.offset = uint32_t(i) * 96000;
                e.end = e.start + 48000;
                p.events.push_back(e);
                regions[size_t(t)].push_back({e.start, 48000, e.start, &f});
            }
            events[size_t(t)] = p.events;
        }
        pristine = regions;
    }
    // Lends the region arrays by pointer, so they must not be resized between this call and the
    // transmission that uses them.
    void hand() {
        for (int t = 0; t < kTracks; ++t)
            VsTakeTrackRegions(*d, t, regions[size_t(t)].data(), int32_t(regions[size_t(t)].size()));
    }
    // The transmission writes where it sent the regions back into the arrange's arrays.
    void restore() {
        regions = pristine;
        for (int t = 0; t < kTracks; ++t)
            d->song.playlists[size_t(t)].events = events[size_t(t)];
        d->queue.clear();
    }
};

// Built on first use and shared by the benchmarks below, which may each be entered several times.
// Whoever changes it has to put it back.
Recorder& recorder() {
    static Recorder r;
    return r;
}

void BM_VsTransmitUnchanged(benchmark::State& state) {
    Recorder& r = recorder();
    r.restore();
    for (auto _ : state) {
        // Handing over is timed here but not in the one-moved case, so the two results do not
        // cover the same work.
        r.hand();
        benchmark::DoNotOptimize(VsTransmitEdits(*r.d));
    }
    if (!r.d->queue.empty()) state.SkipWithError("an unchanged arrangement queued commands");
}
BENCHMARK(BM_VsTransmitUnchanged)->Unit(benchmark::kMillisecond);

void BM_VsTransmitOneMoved(benchmark::State& state) {
    Recorder& r = recorder();
    for (auto _ : state) {
        state.PauseTiming();
        r.restore();
        // Region 500 moves from 48,000,000 to 48,004,800. It then ends at 48,052,800, still before
        // region 501 at 48,096,000, so the move overlaps nothing.
        r.regions[8][500].position += 4800;
        r.hand();
        state.ResumeTiming();
        if (VsTransmitEdits(*r.d) != 1) state.SkipWithError("the moved region was not sent as one move");
    }
    r.restore();
}
BENCHMARK(BM_VsTransmitOneMoved)->Unit(benchmark::kMillisecond);

void BM_VsOverviewPacket(benchmark::State& state) {
    Recorder& r = recorder();
    VsPlaceholderFile& f = *r.d->track_files[0];
    intptr_t image = VsMakeOverview(r.d, &f, 0);
    int h = r.d->header_length();
    VsRequest q;
    q.tag = r.d->info->overview_letter;
    q.owner = &f;
    q.state = -1;
    // A reply is the header, five bytes beginning with the tag, and 128 data bytes, hence h + 133.
    q.reply.assign(size_t(h + 133), 0);
    q.reply[size_t(h)] = q.tag;
    // The mask keeps the data within seven bits, as MIDI data bytes must be.
    for (int i = h + 5; i < h + 133; ++i)
        q.reply[size_t(i)] = uint8_t(i & 0x7F);
    for (auto _ : state) {
        // These three fields are wound back so that each iteration handles the same first packet
        // instead of continuing through the file.
        f.fetch_position = 0;
        q.next_packet = 0;
        q.received = int32_t(q.reply.size());
        VsHandleReply(*r.d, q);
        benchmark::DoNotOptimize(f.fetch_position);
    }
    // 128 data bytes must advance the position by 256, two peaks for each byte.
    if (f.fetch_position != 2 * 128) state.SkipWithError("the packet's peaks were not all written");
    app::HandleFree(reinterpret_cast<app::Handle>(image));
    // The recorder outlives this benchmark, so its file must not keep a handle to the freed image.
    f.overview = 0;
}
BENCHMARK(BM_VsOverviewPacket)->Unit(benchmark::kMicrosecond);

} // namespace
