#pragma once
// The sampler's parameter table and the arithmetic its parameters use: value texts, LFO periods,
// envelope times, fade shapes and the translation of settings stored under older ids. Pure
// functions and constant data, usable from any thread.
#include <cstdint>
#include <string>

namespace mizar::sampler {

constexpr int32_t kSamplerParamCount = 156; // index 0 holds no parameter
constexpr int16_t kSamplerPlaceholderId = 16;

// Display kind bits.
constexpr int16_t kShowDecimals = 0x7, kShowSigned = 0x8, kShowSpread = 0x10;
// Low flag byte bit: a command that is not echoed to the panel.
constexpr uint16_t kFlagNoEcho = 0x20;

struct SamplerParameterInfo {
    int16_t id = kSamplerPlaceholderId;
    int16_t minimum = 0, maximum = 0, def = 0;
    std::string unit, name, short_name;
    int16_t display = 0;
    uint16_t flags = 0; // low byte: display class; high byte: partner index
    int32_t partner() const { return flags >> 8; }
};

// Index 1..155; index 0 (and anything outside) is an empty record.
const SamplerParameterInfo& SamplerParameter(int32_t index);

// Indexes.
enum SamplerIndex : int32_t {
    kParInstrument = 1,
    kParEdit = 2,
    kParOptions = 3,
    kParOutputVolume = 4,
    kParKeyScale = 5,
    kParBendUp = 6,
    kParBendDown = 7,
    kParMonoMode = 8,
    kParVoices = 9,
    kParTranspose = 12,
    kParCoarseTune = 13,
    kParFineTune = 14,
    kParGlideTime = 15,
    kParPitcher = 16,
    kParPitcherVel = 17,
    kParFilter = 21,
    kParFilterType = 22,
    kParFilterFat = 23,
    kParCutoff = 26,
    kParResonance = 27,
    kParDrive = 28,
    kParFilterKey = 29,
    kParLevelFixed = 33,
    kParLevelVel = 34,
    kParLfo1Delay = 38,
    kParLfo1Rate = 39,
    kParLfo1Wave = 40,
    kParLfo2Wave = 41,
    kParLfo2Rate = 42,
    kParEnv1Attack = 43,
    kParEnv1AttackVel = 44,
    kParEnv1Decay = 45,
    kParEnv1Sustain = 46,
    kParEnv1Release = 47,
    kParTimeViaKey = 48,
    kParAttackCurve = 49,
    kParEnv2Attack = 50,
    kParEnv2AttackVel = 51,
    kParEnv2Decay = 52,
    kParEnv2Sustain = 53,
    kParEnv2Release = 54,
    kParVelocityOffset = 55,
    kParRandomDetune = 56,
    kParVelXFade = 57,
    kParXFadeType = 58,
    kParUnison = 59,
    kParLfo3Rate = 60,
    kParCTuneRemote = 61,
    kParHoldVia = 62,
    kParFirstSlot = 64,
    kParPrevInst = 154,
    kParNextInst = 155
};
// Slot k (1..10): first index, and offsets within a slot.
constexpr int32_t SamplerSlotIndex(int32_t k) {
    return kParFirstSlot + 9 * (k - 1);
}
enum SamplerSlotOffset : int32_t {
    kSlotDestination = 0,
    kSlotSource = 1,
    kSlotVia = 2,
    kSlotAmount = 3,
    kSlotAmountVia = 4,
    kSlotInvert = 5,
    kSlotInvertVia = 6,
    kSlotBypass = 7
};
// -1 outside the slots, else the offset within the slot (8 for the separators).
int32_t SamplerSlotOffsetOf(int32_t index);

// Whether the value may be stored (refused sources, vias and destinations answer false).
bool SamplerValueAllowed(int32_t index, int32_t value);
// Never stored (ids 0, 1, 16, 65, 66, 168, 169), or stored only when not at the default.
bool SamplerParamNeverStored(int32_t index);
bool SamplerParamSkipWhenDefault(int32_t index, int32_t value);

// The value text of a parameter's own value (not the host value). `variant` changes source -17.
std::string SamplerValueText(int32_t index, int32_t value, int32_t max_length, int32_t variant = 0,
                             int32_t slot_destination = 0);
// Number formatting of the general rule: signs, spread mark, decimals, cut to 6 characters.
std::string SamplerNumberText(int32_t value, int16_t display);

// LFO rates: 0..33 synced note lengths (1/192 quarter), 34..127 free rates in mHz.
extern const int16_t kSamplerLfoSyncLengths[34];
extern const char* const kSamplerLfoSyncNames[34];
extern const int32_t kSamplerLfoRates[94];
int32_t SamplerLfoPeriod(int32_t value, double sample_rate, double tempo);
// The LFO rates' panel scale 0..254.
int32_t SamplerLfoPanelValue(int32_t host_value);

// The shaped fade g(x) for curve c; c = -14 is equal power.
double SamplerFadeShape(double x, double c);
// Envelope time of a step in ms: trunc((v/127)^4 x 10000).
int32_t SamplerEnvelopeMs(int32_t v);
double SamplerEnvelopeMsExact(int32_t v);
// Glide time in ms of a value.
int32_t SamplerGlideCurve(int32_t value, int32_t steps, int32_t maximum, int32_t curve);

// Settings stored under older ids: translates (id, value) in place. Pending pairs of groups of
// old ids are kept in `state` between calls; `slots` receives the routing parameters such groups
// set (index, value), `count` how many (at most 8).
struct SamplerOldParamState {
    int32_t a_id = 0, a_value = 0, b_id = 0, b_value = 0;
};
struct SamplerParamWrite {
    int32_t index = 0, value = 0;
};
// `values` are the current values by index (conditions read slot destinations). Returns the
// number of writes.
int32_t SamplerConvertOldParameter(SamplerOldParamState& state, const int32_t* values, int32_t& id,
                                   int32_t& value, SamplerParamWrite* writes, int32_t max_writes);

// The Options item texts; empty when the value has none.
const char* SamplerOptionText(int32_t value);

} // namespace mizar::sampler
