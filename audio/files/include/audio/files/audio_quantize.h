#pragma once
// The audio quantize's analysis: half-wave peaks of 16-bit audio as onset records, their
// classification into onsets by a preset (granulation, smooth release, rise check, attack range,
// attack distance, velocity threshold), and the transient finder built on them. GUI thread only.
#include <cstdint>
#include <vector>

namespace mizar::audio::files {

// Record classes (bit 7: excluded by the user).
enum OnsetClass : uint8_t {
    kOnset = 0,
    kOnsetNotGranular = 1,
    kOnsetRelease = 2,
    kOnsetAttackPart = 4,
    kOnsetQuiet = 8,
    kOnsetNotRising = 16,
    kOnsetExcluded = 0x80,
};

struct OnsetRecord {
    uint8_t cls = 0;
    uint8_t attack = 0; // records back to where the onset's attack starts
    int16_t peak = 0;
    int32_t position = 0; // in samples of the file (or buffer)
};

// Granulation (ms), Attack Range (ms), Smooth Release (%), Velocity Threshold (x 256), rise check,
// and a sixth value the classification does not read.
struct QuantizePreset {
    uint16_t granulation, attack_range, smooth_release, velocity, rise_check, other;
};
constexpr int kQuantizePresetCount = 15, kQuantizeUserPresetFirst = 11;
extern const char* const kQuantizePresetNames[kQuantizePresetCount];
extern const QuantizePreset kQuantizePresets[kQuantizeUserPresetFirst];

// The audio quantize's preferences: the preset chosen, quality, grid, and the four user presets.
struct AudioQuantizeSettings {
    int8_t preset = 1;
    int8_t minimum_quality = 0;
    int16_t quantize = 0;
    int16_t time_correction = 0;
    int16_t max_range = 0;
    QuantizePreset user[4] = {
        {100, 20, 1, 1, 1, 4}, {100, 20, 1, 1, 1, 4}, {100, 20, 1, 1, 1, 4}, {100, 20, 1, 1, 1, 4}};
};
AudioQuantizeSettings& AudioQuantizeSettingsOf();
QuantizePreset QuantizePresetAt(int number);

// The onset analysis of one channel, carried across blocks.
struct OnsetState {
    int32_t start = 0, length = 0;
    int32_t clip_low = -32767, clip_high = 32767;
    std::vector<OnsetRecord> records;
    int32_t position = 0; // of the next sample
    bool started = false, negative = false, failed = false;
    int32_t extreme = 0, extreme_position = 0, plateau = 0;
};
constexpr size_t kOnsetRecordLimit = 4000000; // beyond it the analysis fails as out of memory
void OnsetBegin(OnsetState& s, int32_t start, int32_t length, int32_t clip_low = -32767,
                int32_t clip_high = 32767);
// Feeds 16-bit samples; false when the list could not grow.
bool OnsetFeed(OnsetState& s, const int16_t* samples, int32_t count);
// The runner's block function over an OnsetState (16-bit samples).
int16_t OnsetBlock(void* samples, int32_t count, void* state, int32_t depth);
// Cuts the list, makes every peak positive, clears classes and appends the end marker; false (the
// list emptied) with fewer than 3 records.
bool OnsetFinish(OnsetState& s);

// Classifies records 1..n-2 (the header and end marker stay) at `rate`; `new_split` runs the
// granulation split again. Answers false when the split reached its depth limit ("difficult").
constexpr int kGranulationDepthLimit = 200;
constexpr const char* kAlertDifficultStructure =
    "[1][Difficult Structure|of Audiodata. May be|selection is too long?][Ok]";
bool OnsetClassify(std::vector<OnsetRecord>& records, const QuantizePreset& preset, int32_t rate,
                   bool new_split);

// Samples after `position` before the first whose sign (negative, or zero and positive) differs.
int32_t HalfWaveRest(int32_t position, const int16_t* samples, int32_t count);

struct TransientRecord {
    int32_t position = 0; // attack start
    uint16_t peak = 0;
    int16_t length = 0; // attack plus the peak's half-wave, at most 32,767
};
int32_t OnsetsToTransients(const std::vector<OnsetRecord>& records, TransientRecord* out, int32_t capacity,
                           const int16_t* samples, int32_t count);
// The transients of a 16-bit buffer with `preset` (the settings' preset when null) at the song's
// rate; at most `capacity` written. -1 after "[1][Out of Memory!][Cancel]".
int32_t AudioFindTransients(const int16_t* samples, int32_t count, TransientRecord* out, int32_t capacity,
                            const QuantizePreset* preset);

} // namespace mizar::audio::files
