/*
 * Turns a note or bar rate and the host's tempo and position into a cycle length, a phase step and
 * the sample offset of the next sync point. Setting a rate only stores it and marks it dirty; the
 * next update derives the timing values, then reuses them until the signature, tempo or rate
 * changes. The position is worked out anew on each update, within a period of whole bars that fits
 * whole cycles of the rate.
 */
#include "plugins/framework/tempo_sync.h"

#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/host.h"

namespace mizar::plugins {
namespace {

// With bars 0 a cycle lasts b / a of a whole note, so {4, 1} is a quarter and {8, 3} three
// eighths. With bars 1 it lasts a bars.
struct RateEntry {
    int16_t a, b;
    uint8_t bars;
};
// Index 1..34; index 0 and everything else is 32 bars.
constexpr RateEntry kRates[35] = {
    {32, 1, 1}, {96, 1, 0}, {64, 1, 0}, {128, 3, 0}, {48, 1, 0}, {32, 1, 0}, {64, 3, 0},
    {24, 1, 0}, {16, 1, 0}, {32, 3, 0}, {12, 1, 0},  {8, 1, 0},  {16, 3, 0}, {6, 1, 0},
    {4, 1, 0},  {8, 3, 0},  {3, 1, 0},  {2, 1, 0},   {4, 3, 0},  {3, 2, 0},  {1, 1, 0},
    {2, 3, 0},  {1, 1, 1},  {2, 1, 1},  {3, 1, 1},   {4, 1, 1},  {5, 1, 1},  {6, 1, 1},
    {8, 1, 1},  {10, 1, 1}, {12, 1, 1}, {16, 1, 1},  {20, 1, 1}, {24, 1, 1}, {28, 1, 1},
};
constexpr int32_t kSearchLimit = 1000;

} // namespace

// Raises whichever total is behind, so the first match is the smallest. For 3/4 against half notes
// (a 2, b 1) the units are 6 and 4, which meet at 2 bars and 3 cycles. The limit ends searches
// that find no early match.
int32_t TempoSyncBarsPerPeriod(int32_t numerator, int32_t denominator, int32_t a, int32_t b) noexcept {
    // P bars of num/den against Q cycles of B/A: P num A against Q B den.
    const int64_t bar = int64_t(numerator) * a, cycle = int64_t(b) * denominator;
    if (bar <= 0 || cycle <= 0) return 1;
    int64_t p = 1, q = 1;
    while (p * bar != q * cycle) {
        if (p * bar >= q * cycle)
            ++q;
        else
            ++p;
        if (p >= kSearchLimit) return kSearchLimit;
        if (q >= kSearchLimit) return int32_t(p);
    }
    return int32_t(p);
}

TempoSync::TempoSync(BuiltinPlugin* o) : owner(o) {}

void TempoSync::TempoSyncSetRate(int32_t index, float s) noexcept {
    const RateEntry& e = index >= 1 && index <= 34 ? kRates[index] : kRates[0];
    rateA = e.a;
    rateB = e.b;
    barMode = e.bars;
    phaseScale = s;
    dirty = 1;
}

int32_t TempoSync::TempoSyncUpdate(int32_t block_start, int32_t block_length) noexcept {
    HostTimeInfo t;
    if (owner && owner->host) t = owner->host->HostGetTimeInfo(block_start, block_length);
    return TempoSyncUpdateFrom(t, block_length);
}

int32_t TempoSync::TempoSyncUpdateFrom(const HostTimeInfo& t, int32_t length) noexcept {
    const float tempo = float(t.tempo_milli_bpm) * 0.001f;
    const int32_t num = t.numerator, den = t.denominator;
    const int32_t tpq = t.ticks_per_quarter;
    if (num != lastNumerator || den != lastDenominator || tempo != lastTempo || dirty == 1) {
        lastNumerator = num;
        lastDenominator = den;
        lastTempo = tempo;
        dirty = 0;
        const float a = rateA, b = rateB;
        if (!barMode) {
            cycleLengthMs = 60000.0f * b / (tempo * a * 0.25f);
            // Over one cycle the phase advances by 2 * phaseScale. For a quarter at 120 BPM, 48000
            // Hz and scale 1, the step is 1/12000 while the cycle lasts 24000 samples.
            phaseStep = phaseScale * a * tempo * 0.5f / (b * sampleRate * 60.0f);
            barsPerPeriod = TempoSyncBarsPerPeriod(num, den, int32_t(a), int32_t(b));
        } else {
            cycleLengthMs = 60000.0f * float(num) * a / (float(den) * tempo * 0.25f);
            phaseStep = (float(den) / float(num)) * phaseScale * tempo * 0.5f / (a * sampleRate * 60.0f);
            barsPerPeriod = int32_t(a);
        }
        // Multiplying before dividing keeps the tick count whole: two bars of 3/4 at 960 ticks per
        // quarter make 5760.
        periodTicks = den > 0 ? barsPerPeriod * num * tpq * 4 / den : 0;
        samplesPerTick = sampleRate * 60.0f / (float(tpq) * tempo);
    }
    // A signature or tempo the host should never report (no period) gives no sync point.
    if (periodTicks <= 0 || !(samplesPerTick > 0.0f)) {
        boundary = 0;
        return length;
    }
    int32_t pos = t.tick_position % periodTicks;
    // The remainder of a negative position is negative in C++; with a period of 3840, tick -100
    // becomes 3740.
    if (pos < 0) pos += periodTicks;
    const int32_t remaining = periodTicks - pos - 1;
    // Whole ticks are converted to samples, and the host's tick_sample_offset makes up the last
    // part. At 25 samples per tick and one tick remaining, the result is 25 plus that offset.
    const int32_t offset = int32_t(float(remaining) * samplesPerTick + 0.5f) + t.tick_sample_offset;
    // The offset is returned even when it lies past this block, so callers need boundary to tell
    // whether the sync point falls inside it.
    boundary = offset < length ? 1 : 0;
    return offset;
}

} // namespace mizar::plugins
