/*
 * Turns the raw values of algorithm parameters into the texts that stand for them. A caller finds
 * an algorithm by number, then one of its parameters, and passes that with a value to the
 * formatter, which picks a rule by the parameter's format. Two of the formats look their text up
 * in the tables here through the parameter's text index. A number outside its range gives a null
 * pointer or an empty text.
 */
#include "hardware/vs/vs_algorithms.h"

#include <cstdio>
#include <vector>

namespace mizar::hardware::vs {
namespace {

const char* const kPairs[kVsTextPairs][2] = {
    {"Off", "On"},      {"LPF", "BPF"},    {"Limiter", "De-esser"}, {"Normal", "Inverse"},
    {"Down", "Up"},     {"Shelv", "Peak"}, {"Inverse", "Synchro"},  {"Gate", "Ducking"},
    {"Mono", "Stereo"}, {"Off", "MIDI"},   {"Nor", "Inv"}};

const std::vector<const char*>& text_list(int i) {
    static const std::vector<const char*> lists[kVsTextLists] = {
        {"LPF", "BPF"},
        {"Room1", "Room2", "Hall1", "Hall2"},
        {"1", "2", "3", "4", "1+4", "2+4"},
        {"4 stage", "8 stage", "12 stage"},
        {"Mono", "Stereo", "L->R"},
        {"Small", "Middle", "JC-120", "Built In 1", "Built In 2", "Built In 3", "Built In 4", "BG Stack 1",
         "BG Stack 2", "MS Stack 1", "MS Stack 2", "Metal Stack", "JC-120"},
        {"JC-120", "Clean Twin", "Match Drive", "BG Lead", "MS1959(I)", "MS1959(II)", "MS1959(I+II)",
         "SLDN Lead", "Metal 5150", "Metal Lead", "OD-1", "OD-2Turbo", "Distortion"},
        {"Low", "Middle"},
        {"A", "B"},
        {"1.5:1", "2:1", "4:1"},
        {"Normal", "L->R", "R->L", "Reverse1"},
        {"Small", "BuiltIn", "2Stack"},
        {"Sharp", "Soft"},
        {"DR-20", "SmlDy", "HedDy", "MinCn"},
        {"FL1", "FL2", "FL3"},
        {"SmlDy", "VocDy", "LrgDy", "SmlCn", "LrgCn", "VntCn"}};
    // The function returns a reference, so the empty result must outlive the call.
    static const std::vector<const char*> none;
    return i >= 0 && i < kVsTextLists ? lists[i] : none;
}

std::string number(int32_t v) {
    return std::to_string(v);
}
// Puts the decimal point before the last digit by integer arithmetic: -5 gives "-0.5".
std::string tenths(int32_t v) {
    // The sign stays in front for values between -1 and 0.
    int32_t a = v < 0 ? -v : v;
    return (v < 0 ? "-" : "") + std::to_string(a / 10) + "." + std::to_string(a % 10);
}

} // namespace

const VsAlgorithm* VsAlgorithmOf(int32_t n) {
    return n >= 0 && n < kVsAlgorithmCount ? &kVsAlgorithms[n] : nullptr;
}

// Parameters are numbered from 1 while algorithms are numbered from 0, so number 1 reads entry 0.
const VsAlgorithmParameter* VsAlgorithmParameterOf(int32_t algorithm, int32_t number) {
    const VsAlgorithm* a = VsAlgorithmOf(algorithm);
    if (!a || number < 1 || number > a->parameter_count) return nullptr;
    return &a->parameters[number - 1];
}

std::string VsFormatValue(const VsAlgorithmParameter& p, int32_t v) {
    switch (p.format) {
    case VsFormat::Plain:
        return number(v);
    case VsFormat::Signed:
        return (v > 0 ? "+" : "") + number(v);
    case VsFormat::Times10:
        return number(v * 10);
    case VsFormat::Times10OrThru:
        return v > 0 ? number(v * 10) : "Thru";
    case VsFormat::Times10OrUnlimit:
        return v > 0 ? number(v * 10) : "Unlimit";
    case VsFormat::Plus1:
        return number(v + 1);
    case VsFormat::Times6:
        return number(v * 6);
    case VsFormat::Times3:
        return number(v * 3);
    case VsFormat::Tenths:
        return tenths(v);
    case VsFormat::TenthsOrThru:
        // 200 still reads "20.0"; from 201 up the word takes over.
        return v >= 201 ? "Thru" : tenths(v);
    case VsFormat::TenthsOrUnlimit:
        return v >= 201 ? "Unlimit" : tenths(v);
    case VsFormat::Shift:
        return v < 0 ? "L" + number(-v) : v > 0 ? "R" + number(v) : "0";
    case VsFormat::Pan:
        // 64 is the centre, so 0 gives "L64" and 127 gives "R63".
        return v < 64 ? "L" + number(64 - v) : v > 64 ? "R" + number(v - 64) : "C";
    case VsFormat::Fraction:
        // The value is one less than the divisor: 1 gives "1/2" and 3 gives "1/4", while 0 stays a
        // plain zero.
        return v == 0 ? "0" : "1/" + number(v + 1);
    case VsFormat::Bits:
        // Counts down from 16: 4 gives "12".
        return v == 0 ? "Off" : number(16 - v);
    case VsFormat::OffOrNumber:
        return v == 0 ? "Off" : number(v);
    case VsFormat::TwoState:
        // Any value other than 0 picks the second text of the pair.
        return p.texts < kVsTextPairs ? kPairs[p.texts][v != 0] : "";
    case VsFormat::List: {
        const auto& list = text_list(p.texts);
        return v >= 0 && size_t(v) < list.size() ? list[size_t(v)] : "";
    }
    }
    return "";
}

bool VsIsChoice(const VsAlgorithmParameter& p) {
    return p.format == VsFormat::TwoState || p.format == VsFormat::List;
}

} // namespace mizar::hardware::vs
