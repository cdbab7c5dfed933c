// Engine time for plug-ins: EngineTimeInfoFill with every flag asked for (ns per call; a block
// of 64 plug-ins each asking once, against a 256-frame block's 5.3 ms at 48 kHz); the ReWire
// drive of one 256-frame block for 4 devices of 16 channels (in-process devices that fill their
// channels); one pass of the synchronisation check in its steady state; one update of the
// sample-rate follower (ns per call) over readings that wander around the song's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_song_time.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/rewire_link.h"
#include "audio/engine/sample_buffer.h"
#include "audio/engine/sample_rate_follower.h"
#include "audio/engine/sync_check.h"

namespace {

using namespace mizar::audio;

// Measures small engine routines that run per block or per timer pass, each driven by fixed hooks
// in place of a real song, driver or ReWire device. SongSetUp puts the song seven quarters past
// bar 1, inside a cycle of sixteen quarters, with a single tempo; the time-info and ReWire runs
// call it before their loops. Hooks, driver slots and the synchronisation state are process-wide,
// so each benchmark installs what it needs before timing starts.
void SongSetUp() {
    EngineSongHooksOf().fields = [](EngineSongFields* f) {
        f->position = kBar1Position + 7 * kQuarterUnits;
        f->cycle = true;
        f->left = kBar1Position;
        f->right = kBar1Position + 16 * kQuarterUnits;
        f->numerator = 3;
        return true;
    };
    PlaySegmentHooksOf().engine_tempo_map = [](SingleTempoMap* scratch) {
        SingleTempoMapSet(scratch, kBar1Position, 1400000);
        return scratch->map();
    };
    AudioTransportStateOf().prepared_mask = 1;
    AudioTransportStateOf().start_position = kBar1Position;
}

void BM_EngineTimeInfoFill(benchmark::State& state) {
    SongSetUp();
    VstTimeInfo r{};
    int32_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EngineTimeInfoFill(&r, t, 0xff00));
        // Steps one 256-sample block at a time and wraps to 0 after 4,096 blocks, at 1,048,576
        // samples, so the position stays in range however many iterations run.
        t = (t + 256) & 0xfffff;
    }
}
BENCHMARK(BM_EngineTimeInfoFill);

void BM_SixtyFourPluginsPerBlock(benchmark::State& state) {
    SongSetUp();
    VstTimeInfo r[64] = {};
    int32_t t = 0;
    for (auto _ : state) {
        // All 64 structures ask for the same position, as plug-ins within one block would; divide
        // the reported time by 64 for a single call.
        for (VstTimeInfo& x : r)
            benchmark::DoNotOptimize(EngineTimeInfoFill(&x, t, 0xff00));
        t = (t + 256) & 0xfffff;
    }
}
BENCHMARK(BM_SixtyFourPluginsPerBlock);

// The integers are never read here; their addresses serve as four distinct device handles.
int g_devices[4];

void BM_ReWireDriveDevices(benchmark::State& state) {
    SongSetUp();
    ReWireEntryPoints t;
    t.open = [](int32_t) { return int32_t(1); };
    t.is_close_ok = [] { return int32_t(1); };
    t.close = [] {};
    t.device_count = [] { return int32_t(4); };
    t.device_info = [](int32_t i, mizar::rewire::DeviceInfo* info) {
        std::snprintf(info->name, sizeof info->name, "Device %d", int(i));
        info->channel_count = 16;
        return int32_t(1);
    };
    t.open_device = [](int32_t i, void** h) {
        *h = &g_devices[i & 3];
        return int32_t(1);
    };
    t.is_close_device_ok = [](void*) { return int32_t(1); };
    t.close_device = [](void*) {};
    t.drive_audio = [](void*, const mizar::rewire::DriveIn* in, mizar::rewire::DriveOut* out) {
        // Only channels the engine asks for are written, and filled is set for those alone.
        for (int c = 0; c < 16; ++c)
            if (in->serve[c]) {
                for (int32_t i = 0; i < in->frames; ++i)
                    in->buffers[c][i] = 0.25f;
                out->filled[c] = 1;
            }
    };
    t.idle = [] {};
    ReWireHooksOf().request = [](int32_t, int32_t, int32_t) {};
    ReWireOpenWith(t);
    ReWireStart();
    // Four devices of 16 channels need 64 list entries. The vector gets its full size at once,
    // because the next pointers would dangle if it grew later.
    std::vector<EngineChannel> channels(64);
    for (size_t i = 0; i < channels.size(); ++i) {
        channels[i].buffers = SampleBufferAlloc(256, 1);
        channels[i].next = i + 1 < channels.size() ? &channels[i + 1] : nullptr;
    }
    int32_t position = 0;
    for (auto _ : state) {
        ReWireDriveDevices(channels.data(), position, 256, 0, nullptr);
        position += 256;
    }
    ReWireStop();
    ReWireClose();
}
BENCHMARK(BM_ReWireDriveDevices);

struct SteadyDriver : AudioDriver {
    // 44.1 samples per millisecond in integer arithmetic: a 250 ms step gives exactly 11,025
    // samples, so no rounding drift builds up against the song clock.
    int32_t Position() override { return int32_t(g_ms * 441 / 10); }
    int32_t IsStreaming() override { return 1; }
    // Static so that the hooks, which capture nothing, read the same clock as the driver.
    static inline int64_t g_ms = 0;
};

void BM_AudioSyncCheckPass(benchmark::State& state) {
    SampleTickScaleSetRate(44100);
    AudioDrivers().sample_rate = 44100;
    SteadyDriver driver;
    AudioDriverSlotByFamily(kFamilyAsio)->driver = &driver;
    AudioDriverChainRebuild();
    SyncCheckHooks& h = SyncCheckHooksOf();
    h.engine_song_current = [] { return true; };
    h.playing = [] { return true; };
    // 250 ms advances the song by 122,880 units. One hour makes 1,769,472,000, close to the
    // int32_t limit of 2,147,483,647, hence the restart in the loop.
    h.advance_song_clock = [] { return int32_t(kBar1Position + SteadyDriver::g_ms * 491520 / 1000); };
    h.ms_clock = [] { return uint64_t(SteadyDriver::g_ms); };
    h.song_rate = [] { return int32_t(44100); };
    for (auto _ : state) {
        SteadyDriver::g_ms += 250;          // every call is due
        if (SteadyDriver::g_ms > 3600000) { // an hour of play: start again before positions wrap
            SteadyDriver::g_ms = 0;
            // Cleared together with the clock, so that the jump back to 0 is not compared with
            // readings from the previous hour.
            SyncCheck() = SyncCheckState{};
        }
        AudioSyncCheck();
    }
    // The driver is a local object: its slot is emptied and the chain rebuilt before it goes out
    // of scope.
    AudioDriverSlotByFamily(kFamilyAsio)->driver = nullptr;
    AudioDriverChainRebuild();
}
BENCHMARK(BM_AudioSyncCheckPass);

void BM_SampleRateFollowerUpdate(benchmark::State& state) {
    SampleRateFollower f;
    SampleRateFollowerInit(&f, 44100);
    const MtcRatePair pair{299700, 300000};
    int32_t song = 0;
    uint32_t noise = 12345;
    for (auto _ : state) {
        noise = noise * 1103515245u + 12345u;
        song += 100;
        // The top seven bits give 0 to 127, so the device reading strays from the song by -64 to
        // +63. Bit 8 decides whether the rate pair, a ratio of 0.999, is passed.
        const int32_t device = song + int32_t(noise >> 25) - 64;
        benchmark::DoNotOptimize(
            SampleRateFollowerUpdate(device, song, &f, (noise & 0x100) ? &pair : nullptr));
    }
}
BENCHMARK(BM_SampleRateFollowerUpdate);

} // namespace
