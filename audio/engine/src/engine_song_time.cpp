/*
 * Converts engine sample times into song time, filling a VstTimeInfo for plug-ins and an
 * EngineTransport for other readers. Song data comes through a hook and tempo through a tempo map.
 * While the transport runs, positions are derived from the sample clock; when stopped, they come
 * from the song's own position. Two atomics remember relocations between transport fills, and only
 * the linked variant updates or consumes them.
 */
#include "audio/engine/engine_song_time.h"

#include <algorithm>

#include "audio/engine/driver_transport.h"
#include "audio/engine/play_segments.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {

namespace {

EngineSongHooks g_hooks;
std::atomic<bool> g_no_cycle{false};
std::atomic<bool> g_relocated{false};
// INT32_MIN stands for no start seen, so the next linked fill during playback finds a different
// start sample and reports a relocation.
std::atomic<int32_t> g_last_start_sample{INT32_MIN};

// False both when no hook is installed and when the hook reports no song; f should be used only
// after true.
bool Fields(EngineSongFields* f) {
    return g_hooks.fields != nullptr && g_hooks.fields(f);
}

// A signature the bar arithmetic cannot use (numerator 0, a denominator beyond 1/128) counts as
// 4/4: the bar length would be 0 or the shift undefined.
void SignatureOf(const EngineSongFields& f, int32_t* numerator, int32_t* denominator) {
    if (f.numerator == 0 || f.denominator_exponent > 7) {
        *numerator = 4;
        *denominator = 4;
        return;
    }
    *numerator = f.numerator;
    *denominator = 1 << f.denominator_exponent;
}

// A prepared driver counts as running even before any driver streams.
bool Running() {
    const AudioTransportState& t = AudioTransportStateOf();
    if (t.prepared_mask != 0) return true;
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        if (s->driver != nullptr && s->driver->IsStreaming() != 0) return true;
    return false;
}

bool PreviewActive() {
    const AudioTransportHooks& h = AudioTransport();
    return h.preview_active != nullptr && h.preview_active();
}

// Song samples from position 0 at engine sample time t while the transport runs.
int64_t SongSampleAt(int32_t t) {
    // Widened to 64 bits before the arithmetic so that it cannot overflow. With t 5000, an engine
    // start of 1000 and a start sample of 44100, the result is 48100.
    const AudioTransportState& s = AudioTransportStateOf();
    return int64_t(t) - s.engine_position_at_start + s.start_sample;
}

// Plain division rounds toward zero, which would put positions just before bar 1 into unit 0. Here
// -1 divided by 4 gives -1.
int32_t FloorDiv(int32_t a, int32_t b) {
    int32_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

int32_t Saturate(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

void TransportFill(int32_t position, int32_t frames, EngineTransport* out, bool link) noexcept;

} // namespace

EngineSongHooks& EngineSongHooksOf() {
    return g_hooks;
}

std::atomic<bool>& EnginePlayNoCycle() {
    return g_no_cycle;
}

// An installed tempo hook wins; otherwise one tempo from bar 1 is used, 120 if the song has none.
// Callers keep scratch alive for as long as they use the map.
TempoMap EngineSongTempoMap(SingleTempoMap* scratch) {
    const PlaySegmentHooks& h = PlaySegmentHooksOf();
    if (h.engine_tempo_map != nullptr) return h.engine_tempo_map(scratch);
    EngineSongFields f;
    SingleTempoMapSet(scratch, kBar1Position, Fields(&f) && f.tempo > 0 ? f.tempo : kTempo120);
    return scratch->map();
}

bool EngineSongPresent() {
    EngineSongFields f;
    return Fields(&f);
}

int32_t EngineSongSamplesTo(int32_t position) {
    EngineSongFields f;
    if (!Fields(&f)) return 0;
    SingleTempoMap scratch;
    return TempoMapSamplesBetween(0, position, EngineSongTempoMap(&scratch));
}

int32_t EngineSongTempo() {
    EngineSongFields f;
    return Fields(&f) ? f.tempo : kTempo120;
}

::VstTimeInfo* EngineTimeInfoFill(::VstTimeInfo* r, int32_t t, int32_t request) noexcept {
    if (r == nullptr) return nullptr;
    // The structure is input as well as output: its old flags tell whether the last fill was
    // playing. Callers should pass the same one each time, or changes of transport state are
    // misreported.
    const bool was_playing = (r->flags & vst2::kTransportPlaying) != 0;
    const double rate = double(AudioDrivers().sample_rate);
    EngineSongFields f;
    if (!Fields(&f)) {
        *r = ::VstTimeInfo{};
        // Tempo and time signature are marked valid, and the lowest bit reports a transport change
        // if the last fill was playing.
        r->flags = was_playing ? 0x2401 : 0x2400;
        r->tempo = 120.0;
        r->timeSigNumerator = 4;
        r->timeSigDenominator = 4;
        r->samplePos = double(t);
        r->sampleRate = rate;
        return r;
    }
    int32_t flags = vst2::kTempoValid | vst2::kTimeSigValid;
    int32_t numerator, denominator;
    SignatureOf(f, &numerator, &denominator);
    // Tempo is stored in ten-thousandths of a beat per minute, so 1200000 becomes 120.0.
    r->tempo = double(f.tempo) * 0.0001;
    r->timeSigNumerator = numerator;
    r->timeSigDenominator = denominator;
    // A cycle whose locators coincide has no length and is not reported as active.
    if (f.cycle && (f.cycle_suppress & 0x19) == 0 && !g_no_cycle.load(std::memory_order_relaxed) &&
        f.left != f.right)
        flags |= vst2::kTransportCycleActive;

    SingleTempoMap scratch;
    const TempoMap map = EngineSongTempoMap(&scratch);
    int32_t p = 0;
    int32_t sample_position;
    if (Running() && !PreviewActive()) {
        if (t == 0 || !was_playing) flags |= vst2::kTransportChanged;
        flags |= vst2::kTransportPlaying;
        sample_position = Saturate(SongSampleAt(t));
        // The tempo map is searched only for position, bar or clock requests; otherwise p stays 0.
        if ((request & (vst2::kPpqPosValid | vst2::kBarsValid | vst2::kClockValid)) != 0)
            p = TempoMapTicksForSamples(0, sample_position, map);
    } else {
        if (was_playing) flags |= vst2::kTransportChanged;
        p = f.position;
        sample_position = TempoMapSamplesBetween(0, p, map);
    }
    r->samplePos = double(sample_position);
    r->sampleRate = rate;
    r->nanoSeconds = 0.0;

    constexpr double kPerQuarter = 1.0 / kQuarterUnits;
    r->ppqPos = 0.0;
    if (request & vst2::kPpqPosValid) {
        flags |= vst2::kPpqPosValid;
        r->ppqPos = double(p) * kPerQuarter;
    }
    r->barStartPos = 0.0;
    if (request & vst2::kBarsValid) {
        // The bar length in song units: 6/8 gives 6 * 4 / 8 = 3 quarters.
        const int32_t bar = numerator * (4 * kQuarterUnits) / denominator;
        // Bars are counted from bar 1, not from position 0. With 3-quarter bars, a phase of 1
        // quarter and p at 8 quarters, the start is 8 - 7 % 3 = 7.
        const int32_t phase = kBar1Position % bar;
        const int32_t start = p - (p - phase) % bar;
        flags |= vst2::kBarsValid;
        r->barStartPos = double(start) * kPerQuarter;
    }
    r->cycleStartPos = r->cycleEndPos = 0.0;
    if ((request & vst2::kCyclePosValid) && (flags & vst2::kTransportCycleActive) && p < f.right) {
        flags |= vst2::kCyclePosValid;
        r->cycleStartPos = double(f.left) * kPerQuarter;
        r->cycleEndPos = double(f.right) * kPerQuarter;
    }
    r->smpteOffset = r->smpteFrameRate = 0;
    if (request & vst2::kSmpteValid) {
        // The offset is a little-endian value in bytes 6 to 9 of the first map entry, so at least
        // 10 bytes must be present; otherwise 0 is used.
        r->smpteOffset =
            map.first != nullptr && map.first + 10 <= map.end ? int32_t(platform::le32(map.first + 6)) : 0;
        r->smpteFrameRate = f.frame_rate;
        flags |= vst2::kSmpteValid;
    }
    r->samplesToNextClock = 0;
    if (request & vst2::kClockValid) {
        const int32_t rest = p - FloorDiv(p, kClockUnits) * kClockUnits;
        // Picks the nearest clock, with an exact half going to the earlier one. If kClockUnits
        // were 40, 130 would go to 120 and 150 to 160. The sample distance is therefore negative
        // when the nearest clock has passed.
        const int32_t clock = p - rest + (rest > kClockUnits / 2 ? kClockUnits : 0);
        r->samplesToNextClock = Saturate(int64_t(TempoMapSamplesBetween(0, clock, map)) - sample_position);
        flags |= vst2::kClockValid;
    }
    r->flags = flags;
    return r;
}

void EngineTransportInfoReset() noexcept {
    g_last_start_sample.store(INT32_MIN, std::memory_order_relaxed);
}

bool EngineTransportRunning() noexcept {
    return Running();
}

// Consumes a pending relocation, so a second call with the same state no longer reports it.
void EngineTransportInfo(int32_t position, int32_t frames, EngineTransport* out) noexcept {
    TransportFill(position, frames, out, true);
}

// Gives the same positions but leaves the relocation state for the next linked call, and always
// reports relocated as 0.
void EngineTransportQuery(int32_t position, int32_t frames, EngineTransport* out) noexcept {
    TransportFill(position, frames, out, false);
}

namespace {
void TransportFill(int32_t position, int32_t frames, EngineTransport* out, bool link) noexcept {
    if (out == nullptr) return;
    out->pieces = out->playing = out->reserved = 0;
    // The flag stays set through fills that are stopped or have no song, until a linked fill
    // during playback picks it up.
    if (position < 1 && link) g_relocated.store(true, std::memory_order_relaxed);
    EngineSongFields f;
    if (!Fields(&f)) {
        *out = EngineTransport{};
        return;
    }
    SignatureOf(f, &out->numerator, &out->denominator);
    const auto units = [](int32_t p) { return FloorDiv(p - kBar1Position, kTransportUnit); };
    out->loop_start = std::max(0, units(f.left));
    // Locators in reverse order collapse to an empty loop instead of a negative one.
    out->loop_end = std::max(out->loop_start, units(f.right));
    out->loop_on = 0;

    const AudioTransportState& ts = AudioTransportStateOf();
    SingleTempoMap scratch;
    const TempoMap map = EngineSongTempoMap(&scratch);
    if (frames > 0 && ts.start_position != 0 && !PreviewActive()) {
        out->relocated = 0;
        if (link) {
            // The exchange reads and clears the flag in one step, so one relocation is reported
            // once.
            out->relocated = g_relocated.exchange(false, std::memory_order_relaxed) ? 1 : 0;
            if (g_last_start_sample.exchange(ts.start_sample, std::memory_order_relaxed) != ts.start_sample)
                out->relocated = 1;
        }
        out->playing = 1;
        out->frames = frames;
        const int32_t rel = Saturate(SongSampleAt(position));
        const int32_t tick = TempoMapTicksForSamples(0, rel, map);
        const int32_t u = units(tick);
        const int32_t at = kBar1Position + u * kTransportUnit;
        out->samples_to_next = 0;
        // Exactly on a unit boundary the distance stays 0. If the unit starts at sample 1000 and
        // the next at 1250, rel 1100 gives 150.
        if (TempoMapSamplesBetween(0, at, map) < rel)
            out->samples_to_next = TempoMapSamplesBetween(0, at + kTransportUnit, map) - rel;
        // The top bit is masked off before scaling, so it cannot make the tempo negative; 1200000
        // becomes 120000.
        out->tempo = (TempoMapTempoAt(at, map) & 0x7fffffff) / 10;
        out->song_position = u;
        if (u < 0) {
            // Before bar 1 the positions and frame count are reported as 0, while playing stays 1.
            out->song_position = out->bar_position = out->frames = 0;
        } else {
            // Rounds down to a multiple of 768 whatever the signature, so 1000 gives 768.
            out->bar_position = u - u % 768;
        }
        return;
    }
    out->tempo = f.tempo / 10;
    // A stopped position before bar 1 is clamped to 0.
    out->song_position = std::max(0, units(f.position));
    out->bar_position = out->song_position - out->song_position % 768;
    out->frames = out->samples_to_next = out->relocated = 0;
}
} // namespace

} // namespace mizar::audio
