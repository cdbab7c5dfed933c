#pragma once
// Thirteen older effects that are rows of one constant table run by one class: each row names
// the effect and its parameters and points at routines that make, clear and free its state and
// process a block through the realtime effects library (the bit reduction is computed here).
// Parameter values run 0..127 like controller values; per-parameter mapping routines turn them
// into the library's units and text routines into display texts.
//
// Rates: the library counts in samples at 44.1 kHz. At other rates the rows keep LFO speeds in Hz
// and delay times in milliseconds (both are scaled by the engine's rate); filter corners and
// reverb lengths stay in the library's own samples.
#include <cstdint>

#include "audio/mixer/plugins/plug_base.h"

namespace mizar::audio::hosting {

constexpr int32_t kTableEffectCount = 13;
constexpr int32_t kTableParameters = 8;
constexpr int32_t kCurvePoints = 128;

class TableEffect;
// Processes a block: input 1, input 2 (may be null), output 1, output 2 (may be null).
using TableProcessFn = void (*)(TableEffect& e, const float* in1, const float* in2, float* out1, float* out2,
                                int32_t frames);
// Makes (false without memory), clears or frees an effect's state.
using TableStateFn = bool (*)(TableEffect& e);
using TableTextFn = void (*)(int32_t value, int32_t length, char* buffer);
// The library value of a parameter value; may choose the processing routine.
using TableMapFn = float (*)(int32_t value, TableProcessFn* chosen);

struct TableEffectDescriptor {
    uint32_t id;
    uint32_t parameterCount;
    uint8_t supports[4]; // 1->1, 1->2, 2->2, 2->1
    const char* longName;
    const char* shortName;
    TableProcessFn process;
    TableStateFn create, free, reset;
    int8_t defaults[kTableParameters];
    const char* names[kTableParameters];
    const char* units[kTableParameters];
    int8_t steps[kTableParameters];
    TableTextFn texts[kTableParameters];
    TableMapFn maps[kTableParameters];
};
const TableEffectDescriptor& TableEffectRow(int32_t n);

// The curve tables behind the mappings, indexed by parameter value.
enum class TableCurve { Gain, EqFrequency, Sweep, Filter, Mix, Speed };
int32_t TableCurveAt(TableCurve curve, int32_t index);

class TableEffect : public PlugBase {
public:
    explicit TableEffect(int32_t row);
    ~TableEffect() override;

    int32_t PluginName(int16_t length, char* buffer) override;
    int32_t AcceptsChannels(int16_t inputs, int16_t outputs) override;
    int32_t ParameterName(int16_t index, int16_t length, char* buffer) override;
    int32_t ParameterText(int16_t index, int32_t value, int16_t length, char* buffer) override;
    int32_t ParameterFlags(int16_t index) override;
    int32_t ParameterUnit(int16_t index, int16_t length, char* buffer) override;
    int32_t ParameterSteps(int16_t index) override;
    int32_t GetParameter(int16_t index) override;
    // Values are limited to 0..steps: the mappings index 128-entry tables with them.
    int32_t SetParameter(int16_t index, int32_t value) override;
    int32_t SetChannelCounts(int16_t inputs, int16_t outputs) override;
    int32_t OpenPlugin(int32_t max_frames, int32_t sample_rate, int32_t driver_block) override;
    // The modulation speeds are scaled by the rate at every block: keeping it is enough.
    int32_t SetSampleRate(int32_t rate) override {
        if (rate > 0) sampleRate = rate;
        return 0;
    }
    void Process(float* const* inputs, float* const* outputs, int32_t position, int32_t frames, void*,
                 int32_t) noexcept override;
    int32_t Flush() override;
    float InputGain() override { return inputScale; }

    const TableEffectDescriptor& row;
    int32_t rowIndex;
    TableProcessFn chosen = nullptr;
    float inputScale = 0.0f;
    int8_t values[kTableParameters] = {};
    float mapped[kTableParameters] = {};
    void* left = nullptr;
    void* right = nullptr;
    int32_t sampleRate = 44100;
    bool made = false; // the create routine succeeded
};

// Row n of the table-driven group, or null (bad row, no memory).
PluginInterface* TableEffectCreate(int32_t n);
int32_t TableEffectCount();

// The bit reduction of one channel (its own routine, for tests and benchmarks).
void BitReduce(const float* in, float* out, int32_t frames, float drive, float clip, float bits, float volume,
               float scale) noexcept;

} // namespace mizar::audio::hosting
