#pragma once
// The recorder's effect algorithms: names, identity codes and each parameter's range, default,
// text formatter and unit, so an effect slot can be shown and edited as an ordinary plug-in.
#include <cstdint>
#include <string>

namespace mizar::hardware::vs {

constexpr int kVsAlgorithmCount = 34;
constexpr uint32_t kVsIdentityBase = 0x56533030; // 'VS00'

// How a raw value reads.
enum class VsFormat : uint8_t {
    Plain,
    Signed,
    Times10,
    Times10OrThru,
    Times10OrUnlimit,
    Plus1,
    Times6,
    Times3,
    Tenths,
    TenthsOrThru,
    TenthsOrUnlimit,
    Shift,
    Pan,
    Fraction,
    Bits,
    OffOrNumber,
    TwoState, // `texts` names the text pair
    List,     // `texts` names the list
};
constexpr int kVsTextPairs = 11, kVsTextLists = 16;

struct VsAlgorithmParameter {
    int16_t minimum, maximum; // raw values
    int16_t default_value;
    VsFormat format;
    uint8_t texts;
    const char* unit; // may be empty
    const char* name;
};

struct VsAlgorithm {
    const char* name;
    uint32_t identity; // 'VS00' plus the algorithm number
    int32_t parameter_count;
    const VsAlgorithmParameter* parameters; // parameter 1 first
};
extern const VsAlgorithm kVsAlgorithms[kVsAlgorithmCount];

// The algorithm of that number, null outside the table.
const VsAlgorithm* VsAlgorithmOf(int32_t number);
// Parameter `number` (from 1) of an algorithm, null outside either.
const VsAlgorithmParameter* VsAlgorithmParameterOf(int32_t algorithm, int32_t number);
// The text of a raw value.
std::string VsFormatValue(const VsAlgorithmParameter& p, int32_t raw);
// A switch or a choice: the two-state and list formatters.
bool VsIsChoice(const VsAlgorithmParameter& p);

} // namespace mizar::hardware::vs
