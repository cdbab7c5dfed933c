#pragma once
// A modulation rate that follows the song's tempo and signature by note values (1/64 triplet to a
// dotted whole) or bars (1 to 32), and the sample offset of the next synchronisation point: the bar
// line where a whole number of cycles and a whole number of bars meet again.
//
// The owner sets the sample rate and the rate at set-up or between blocks and calls TempoSyncUpdate
// once per block on the audio thread.
#include <cstdint>

namespace mizar::plugins {

class BuiltinPlugin;
struct HostTimeInfo;

class TempoSync {
public:
    explicit TempoSync(BuiltinPlugin* owner);
    virtual ~TempoSync() = default;

    void TempoSyncSetSampleRate(float hz) noexcept { sampleRate = hz; }
    // index 1..34 as tabled; any other index selects 32 bars. S: the phase advances 2 S per cycle.
    void TempoSyncSetRate(int32_t index, float phase_scale) noexcept;
    // Asks the owner's host for the block's musical time; answers the offset of the next
    // synchronisation point from the block start and sets the boundary flag.
    int32_t TempoSyncUpdate(int32_t block_start, int32_t block_length) noexcept;
    // The same from a given time record (what the host answered).
    int32_t TempoSyncUpdateFrom(const HostTimeInfo& time, int32_t block_length) noexcept;
    float TempoSyncPhaseStep() const noexcept { return phaseStep; }
    float TempoSyncCycleLength(int32_t = 0, int32_t = 0) const noexcept { return cycleLengthMs; }
    uint8_t TempoSyncState() const noexcept { return boundary; }

    BuiltinPlugin* owner;
    float sampleRate = 0.0f;
    int32_t spare = 0;
    float phaseStep = 0.0f;
    float cycleLengthMs = 0.0f;
    float rateA = 1.0f;
    float rateB = 1.0f;
    float phaseScale = 0.5f;
    float lastTempo = 0.0f;
    float samplesPerTick = 0.0f;
    int32_t lastNumerator = 0;
    int32_t lastDenominator = 0;
    int32_t barsPerPeriod = 0;
    int32_t periodTicks = 0;
    uint8_t dirty = 1;
    uint8_t boundary = 0;
    uint8_t barMode = 0;
};

// Bars until `numerator`/`denominator` bars and cycles of B/A whole notes meet, compared exactly in
// integers (float products of triplet values never compare equal); at most 1000.
int32_t TempoSyncBarsPerPeriod(int32_t numerator, int32_t denominator, int32_t a, int32_t b) noexcept;

} // namespace mizar::plugins
