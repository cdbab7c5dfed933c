/*
 * Holds the sampler's parameter table and the functions that turn stored integers into display
 * text, timings and curves, and translates settings saved under older parameter ids. Fixed rows
 * and ten repeated modulation slots are merged once into an array addressed by parameter index,
 * and range, storage and text functions look things up there. Text goes from index and value
 * through a per-parameter formatter and is finally cut to the requested length. Old settings pass
 * one at a time through a converter that remembers earlier parts in caller-owned state and may
 * return extra writes beside the changed id and value.
 */
#include "sampler/plugin/sampler_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace mizar::sampler {

namespace {

// Display codes: the low part is the number of decimals that SamplerNumberText divides out and
// prints, and SG or SP can be OR-ed in to ask for a sign prefix.
constexpr int16_t D1 = 1, D2 = 2, D3 = 3, D4 = 4, SG = kShowSigned, SP = kShowSpread;

// One fixed parameter. The index is its place in the table, while id is a separate number that
// need not be unique: the bracketed "---" rows and the blank row all share id 16, so an id alone
// cannot find a row.
struct Row {
    int16_t index, id, minimum, maximum, def;
    const char *unit, *name, *short_name;
    int16_t display;
    uint16_t flags;
    // Index of the paired row, 0 for none. Pairs name each other, as 16 and 17 do. Table() packs
    // this into the high byte of the public flags, so it must stay below 256 and the flags must
    // stay in the low byte.
    int16_t partner;
};

// The fixed parameters; the ten modulation slots are laid out from kSlotRows.
constexpr Row kRows[] = {
    {1, 1, -1, -1, -1, "", "Instrument", "Inst", 0, 0x16, 0},
    {2, 65, 0, 1, 0, "", "Edit", "Edit", 0, 0x31, 0},
    {3, 66, 0, 24, 0, "", "Options", "Options", 0, 0x32, 0},
    {4, 7, -60, 0, -6, "dB", "Output Volume", "Out Vol", SG, 0x00, 0},
    {5, 8, -24, 24, 0, "dB", "Key Scale +/-", "KeyScale", SG, 0x00, 0},
    {6, 3, 0, 12, 2, "", "Pitch Bend (Up)", "Bend(Up)", 0, 0x01, 0},
    {7, 4, -1, 36, -1, "", "Pitch Bend Down", "Bend Dn", 0, 0x01, 0},
    {8, 10, 0, 2, 0, "", "Mono Mode", "MonoMode", 0, 0x01, 0},
    {9, 5, 1, 64, 16, "", "Voices", "Voices", 0, 0x00, 0},
    {10, 16, 0, 127, 0, "%", "(Start Fixed)", "---", D4, 0x08, 0},
    {11, 16, 0, 127, 0, "%", "(Start via Vel)", "---", D4, 0x08, 0},
    {12, 45, -24, 24, 0, "", "Transpose", "Transpos", SG, 0x00, 0},
    {13, 14, -24, 24, 0, "", "Coarse Tune", "C.Tune", SG, 0x00, 0},
    {14, 15, -50, 50, 0, "cent", "Fine Tune", "F.Tune", SG, 0x00, 0},
    {15, 20, 0, 127, 0, "ms", "Glide Time", "Glide", 0, 0x00, 0},
    {16, 72, -12, 12, 0, "", "Pitcher", "Pitcher", SG, 0x00, 17},
    {17, 73, -12, 12, 0, "", "Pitcher via Vel", "PitchVel", SG, 0x00, 16},
    {18, 16, 0, 1, 0, "", "(Pitch Mod. LFO)", "---", 0, 0x08, 0},
    {19, 16, 0, 127, 0, "cent", "(Pitch Mod. Fixed)", "---", 0, 0x08, 0},
    {20, 16, 0, 127, 44, "cent", "(Pitch Mod. Wheel)", "---", 0, 0x08, 0},
    {21, 44, 0, 1, 0, "", "Filter", "Filter", 0, 0x01, 0},
    {22, 243, 0, 5, 0, "", "Filter Type", "Type", 0, 0x01, 0},
    {23, 170, 0, 1, 0, "", "Filter Fat", "Filt.Fat", 0, 0x01, 0},
    {24, 16, 0, 128, 0, "", "(Filter Mod. Fixed)", "---", 0, 0x08, 0},
    {25, 16, 0, 128, 0, "", "(Filter Mod. Wheel)", "---", 0, 0x08, 0},
    {26, 30, 0, 1000, 1000, "%", "Filter Cutoff", "Cutoff", D1, 0x00, 0},
    {27, 29, 0, 1000, 0, "%", "Filter Resonance", "Resonan.", D1, 0x00, 0},
    {28, 75, 0, 1000, 100, "%", "Filter Drive", "Drive", D1, 0x00, 0},
    {29, 46, 0, 1000, 0, "%", "Filter via Key", "via Key", D1, 0x00, 0},
    {30, 16, 0, 1000, 0, "%", "(Filter via Vel)", "---", D1, 0x08, 0},
    {31, 16, -100, 100, 0, "%", "(Filter ADSR Fixed)", "---", 0, 0x08, 0},
    {32, 16, -100, 100, 0, "%", "(Filter ADSR via Vel)", "---", 0, 0x08, 0},
    {33, 90, -96, 0, -60, "dB", "Level Fixed", "Levl Fix", D1, 0x00, 34},
    {34, 89, -96, 0, 0, "dB", "Level via Vel", "Levl Vel", D1, 0x00, 33},
    {35, 16, 0, 1, 1, "", "(Tremolo/Pan LFO)", "---", 0, 0x08, 0},
    {36, 16, -100, 100, 0, "", "(Pan Modulation)", "---", 0, 0x08, 0},
    {37, 16, -100, 100, 0, "", "(Tremolo)", "---", 0, 0x08, 0},
    {38, 60, -9999, 9999, 0, "ms", "LFO 1 Dec./Delay", "LFO1 Dec", 0, 0x00, 0},
    {39, 61, 0, 127, 98, "Hz", "LFO 1 Rate", "LFO1 Rat", 0, 0x00, 0},
    {40, 62, 0, 6, 0, "", "LFO 1 Waveform", "LFO1 Wav", 0, 0x01, 0},
    {41, 64, 0, 6, 0, "", "LFO 2 Waveform", "LFO2 Wav", 0, 0x01, 0},
    {42, 63, 0, 127, 34, "Hz", "LFO 2 Rate", "LFO2 Rat", 0, 0x00, 0},
    {43, 76, 0, 127, 0, "ms", "Env1 Attack", "F.Attack", D3, 0x00, 44},
    {44, 77, 0, 127, 0, "ms", "Env1 Att. via Vel", "F.At Vel", D3, 0x00, 43},
    {45, 78, 0, 127, 0, "ms", "Env1 Decay", "F.Decay", D3, 0x00, 0},
    {46, 79, 0, 127, 0, "%", "Env1 Sustain", "F.Sustai", D2, 0x00, 0},
    {47, 80, 0, 127, 0, "ms", "Env1 Release", "F.Releas", D3, 0x00, 0},
    {48, 92, 0, 100, 0, "%", "Time via Key", "Tm v.Key", 0, 0x00, 0},
    {49, 91, -99, 99, 0, "", "Attack Curve", "At Curve", SG, 0x00, 0},
    {50, 82, 0, 127, 0, "ms", "Env2 (Amp) Attack", "Amp Atck", D3, 0x00, 51},
    {51, 83, 0, 127, 0, "ms", "Env2 Att. via Vel", "AmpAtVel", D3, 0x00, 50},
    {52, 84, 0, 127, 0, "ms", "Env2 (Amp) Decay", "Amp Dcy", D3, 0x00, 0},
    {53, 81, 0, 127, 127, "%", "Env2 (Amp) Sustain", "Amp Sus", D2, 0x00, 0},
    {54, 85, 0, 127, 0, "ms", "Env2 (Amp) Release", "Amp Rel", D3, 0x00, 0},
    {55, 95, -127, 127, 0, "", "Velocity Offset", "VelOffset", SG, 0x00, 0},
    {56, 98, 0, 50, 0, "cent", "Random Detune", "RndDeTune", SP, 0x00, 0},
    {57, 97, 0, 127, 0, "", "Velocity X-Fade", "VelXFade", SP, 0x00, 0},
    {58, 165, 0, 2, 1, "", "Vel X-Fade Type", "XFadeTyp", 0, 0x01, 0},
    {59, 171, 0, 1, 0, "", "Unison", "Unison", 0, 0x01, 0},
    {60, 167, 0, 127, 98, "Hz", "LFO 3 Rate", "LFO3 Rat", 0, 0x00, 0},
    {61, 166, -1, 127, -1, "><", "C.Tune Remote", "C.Tune R", 0, 0x00, 0},
    {62, 172, -17, 120, 64, "", "Hold via", "Hold via", 0, 0x07, 0},
    {63, 16, 0, 0, 0, "", "", "", 0, 0x18, 0},
    {154, 168, 0, 1, 0, "", "Prev. Inst.", "Pv.Inst.", 0, 0x21, 0},
    {155, 169, 0, 1, 0, "", "Next. Inst.", "Nx.Inst.", 0, 0x21, 0},
};

// One modulation slot. In the texts '#' stands for the slot's digit (" 1".."10"), '$' for " 1"
// .. " 10" and '&' for "1".."10". Ids: base + step x (k - 1).
struct SlotRow {
    // The same layout as Row, except that ids are computed per slot and the partner is an offset
    // inside the slot, so one set of nine rows serves ten slots.
    int16_t id_base, id_step, minimum, maximum, def;
    const char *unit, *name, *short_name;
    int16_t display;
    uint16_t flags;
    int16_t partner_offset; // 0 none
};
// The order fixes the offsets 0 to 8 that SamplerSlotOffsetOf returns. Six rows step by 6 and
// interleave over ids 173 to 232: slot 2's source is 174 + 6 = 180. Invert and Bypass step by 1
// from 233 and 244, leaving 243 free for the filter type. Amount and its Via row point at each
// other through offsets 4 and 3.
constexpr SlotRow kSlotRows[9] = {
    {173, 6, 0, 28, 0, "", "Destination#", "Dest.$", 0, 0x07, 0},
    {174, 6, -17, 120, -1, "", "Source#", "Source#", 0, 0x07, 0},
    {175, 6, -17, 120, -1, "", "Via#", "Via$", 0, 0x07, 0},
    {176, 6, -1000, 1000, 0, "%", "Amount#", "Amount#", D1 | SG, 0x00, 4},
    {177, 6, -1000, 1000, 0, "%", "Amount# Via", "Amt.& Via", D1 | SG, 0x00, 3},
    {233, 1, 0, 1, 0, "", "Invert#", "Invert#", 0, 0x01, 0},
    {178, 6, 0, 1, 0, "", "Invert# Via", "Invert#v", 0, 0x01, 0},
    {244, 1, 0, 1, 0, "", "Bypass#", "Bypass#", 0, 0x01, 0},
    {16, 0, 0, 0, 0, "", "", "", 0, 0x18, 0},
};

// Expands a label pattern for slot k. '#' keeps a width of two characters, so "Amount#" gives
// "Amount 3" and "Amount10", while '$' puts a space before 10 as well.
std::string SlotText(const char* pattern, int32_t k) {
    std::string out;
    const std::string n = std::to_string(k);
    for (const char* p = pattern; *p; ++p) {
        if (*p == '#')
            out += k < 10 ? " " + n : n;
        else if (*p == '$')
            out += " " + n;
        else if (*p == '&')
            out += n;
        else
            out += *p;
    }
    return out;
}

// Builds the table on the first call and returns the same array afterwards; initialisation of a
// function-local static is thread-safe in C++.
const std::array<SamplerParameterInfo, kSamplerParamCount>& Table() {
    static const auto table = [] {
        // Value-initialised, so entry 0, which no row fills, keeps id 0 and empty texts.
        // SamplerParameter returns it for a bad index.
        std::array<SamplerParameterInfo, kSamplerParamCount> t{};
        for (const Row& r : kRows)
            t[size_t(r.index)] = {r.id,         r.minimum, r.maximum,
                                  r.def,        r.unit,    r.name,
                                  r.short_name, r.display, uint16_t(r.flags | uint16_t(r.partner << 8))};
        for (int32_t k = 1; k <= 10; ++k)
            for (int32_t o = 0; o < 9; ++o) {
                const SlotRow& r = kSlotRows[o];
                const int32_t index = SamplerSlotIndex(k) + o;
                // Turns the offset inside the slot into an absolute table index, so slot partners
                // read the same way as those of the fixed rows.
                const int32_t partner = r.partner_offset ? SamplerSlotIndex(k) + r.partner_offset : 0;
                t[size_t(index)] = {int16_t(r.id_base + r.id_step * (k - 1)),
                                    r.minimum,
                                    r.maximum,
                                    r.def,
                                    r.unit,
                                    SlotText(r.name, k),
                                    SlotText(r.short_name, k),
                                    r.display,
                                    uint16_t(r.flags | uint16_t(partner << 8))};
            }
        return t;
    }();
    return table;
}

// Prints with a fixed number of decimals. snprintf never writes past the buffer, so an extremely
// large value would be shortened, not overrun it.
std::string Fixed(double v, int decimals) {
    char b[48];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

// Limits the text to max_length bytes; zero or a negative length means no limit.
std::string Cut(std::string s, int32_t max_length) {
    if (max_length > 0 && int32_t(s.size()) > max_length) s.resize(size_t(max_length));
    return s;
}

// Looks up a list by value and gives an empty text outside it, so a stray stored value cannot read
// past the end. The pointers refer to string literals and outlive the list.
const char* Pick(int32_t v, std::initializer_list<const char*> texts) {
    if (v < 0 || v >= int32_t(texts.size())) return "";
    return texts.begin()[v];
}

// Names a modulation source. Negative codes are internal sources and positive ones are controller
// numbers. The codes that fall through to "-", which are -15, -9, -6, -2 and 0, are the same ones
// SamplerValueAllowed refuses, so the two must be changed together.
std::string SourceText(int32_t v, bool shrt, int32_t variant) {
    switch (v) {
    case -17:
        return variant != 0 ? "(reserved)" : "Side Chain";
    case -16:
        return "Maximum";
    case -14:
        return "Env1";
    case -13:
        return shrt ? "Env2" : "Env2 (Amp)";
    case -12:
        return "LFO 1";
    case -11:
        return "LFO 2";
    case -10:
        return "LFO 3";
    case -8:
        return shrt ? "Rel.Veloc." : "Release Velocity";
    case -7:
        return "Pressure";
    case -5:
        return "Pitch Bend";
    case -4:
        return "Key";
    case -3:
        return "Velocity";
    case -1:
        return shrt ? "" : "---";
    default:
        break;
    }
    if (v <= 0) return "-";
    std::string s = "Ctrl #" + std::to_string(v);
    if (!shrt) {
        if (v == 7 || v == 10) s += " (Not available)";
        if (v == 11) s += " (Expression)";
    }
    return s;
}

// Names a modulation destination. Codes without an entry read "-"; within 0 to 28 these are 1, 3,
// 14, 19 and 27, which SamplerValueAllowed also rejects.
std::string DestinationText(int32_t v, bool shrt) {
    struct D {
        int32_t v;
        const char *l, *s;
    };
    static constexpr D kD[] = {{0, "---", ""},
                               {2, "Sample Select", "S.Select"},
                               {4, "Sample Start", "S.Start"},
                               {5, "Glide Time", "Glide Time"},
                               {6, "Pitch", "Pitch"},
                               {7, "Filter Drive", "Flt Drive"},
                               {8, "Filter Cutoff", "Flt Cutoff"},
                               {9, "Filter Resonance", "Flt Reson."},
                               {10, "Volume", "Volume"},
                               {11, "Pan", "Pan"},
                               {12, "Relative Volume", "Rel.Volume"},
                               {13, "Relative Volume (auto adjust)", "Rel.Vol AA"},
                               {15, "LFO1 Dcy./Dly", "LFO1 Dcy./Dly"},
                               {16, "LFO1 Speed", "LFO1 Spd"},
                               {17, "LFO2 Speed", "LFO2 Spd"},
                               {18, "LFO3 Speed", "LFO3 Spd"},
                               {20, "Env1 Attack", "Env1 Attck"},
                               {21, "Env1 Decay", "Env1 Dcy"},
                               {22, "Env1 Release", "Env1 Rel"},
                               {23, "Time", "Time"},
                               {24, "Env2 Attack (Amp)", "Env2 Attck"},
                               {25, "Env2 Decay (Amp)", "Env2 Dcy"},
                               {26, "Env2 Release (Amp)", "Env2 Rel"},
                               {28, "Hold", "Hold"}};
    for (const D& d : kD)
        if (d.v == v) return shrt ? d.s : d.l;
    return "-";
}

} // namespace

// Returns a reference into the shared table. Index 0, negative and too large indices all give the
// blank entry 0, so callers need no check of their own.
const SamplerParameterInfo& SamplerParameter(int32_t index) {
    const auto& t = Table();
    if (index < 1 || index >= kSamplerParamCount) return t[0];
    return t[size_t(index)];
}

// Gives the position 0 to 8 of a parameter within its modulation slot, or -1 outside the slots.
// Callers compare the result with the kSlot constants, which lets one test cover all ten slots.
int32_t SamplerSlotOffsetOf(int32_t index) {
    if (index < kParFirstSlot || index > 153) return -1;
    return (index - kParFirstSlot) % 9;
}

// Tells whether a value inside the range has a meaning. Source-like and destination parameters
// have gaps in their code lists; other parameters accept anything here, and minimum and maximum
// are not checked.
bool SamplerValueAllowed(int32_t index, int32_t value) {
    const int32_t o = SamplerSlotOffsetOf(index);
    if (index == kParHoldVia || o == kSlotSource || o == kSlotVia)
        return !(value == -15 || value == -9 || value == -6 || value == -2 || value == 0);
    if (o == kSlotDestination)
        return !(value == 1 || value == 3 || value == 14 || value == 19 || value == 27 || value == 29);
    return true;
}

// Decides by id instead of index, so the many placeholder rows with id 16 are caught by one case.
// Id 0 is the blank entry, so an invalid index also counts as never stored.
bool SamplerParamNeverStored(int32_t index) {
    switch (SamplerParameter(index).id) {
    case 0:
    case 1:
    case 16:
    case 65:
    case 66:
    case 168:
    case 169:
        return true;
    default:
        return false;
    }
}

// Says whether a value can be left out because it equals the default. This holds just for the
// three tuning rows, the listed switches and the slots' Invert, Invert Via and Bypass; for others
// the answer is false even at the default.
bool SamplerParamSkipWhenDefault(int32_t index, int32_t value) {
    if (index >= 12 && index <= 14) return value == 0;
    // 69, 70 and 71 are the Invert, Invert Via and Bypass rows of slot 1; later_slot below covers
    // the same three rows in slots 2 to 10.
    const bool switch_like =
        index == 8 || index == 21 || index == 23 || index == 59 || index == 69 || index == 70 || index == 71;
    const int32_t o = SamplerSlotOffsetOf(index);
    const bool later_slot =
        index >= SamplerSlotIndex(2) && (o == kSlotInvert || o == kSlotInvertVia || o == kSlotBypass);
    return (switch_like || later_slot) && value == SamplerParameter(index).def;
}

// Scales the integer by its decimals and prints it: 125 with one decimal and a sign becomes
// "+12.5". Negative values get their minus from the number itself, and zero gets no prefix.
std::string SamplerNumberText(int32_t value, int16_t display) {
    const int decimals = display & kShowDecimals;
    std::string s;
    if (value > 0 && (display & kShowSigned)) s = "+";
    // The space is dropped from 100 upwards so that the text fits the six characters kept below:
    // "+/- 99" and "+/-100" are both exactly six.
    if (value > 0 && (display & kShowSpread)) s = value < 100 ? "+/- " : "+/-";
    s += Fixed(value / std::pow(10.0, decimals), decimals);
    return Cut(s, 6);
}

// Lengths in units of 1/768 of a whole note, so "1/4" is 192 and "1" is 768. The name table that
// follows runs in parallel and must keep the same order and count.
const int16_t kSamplerLfoSyncLengths[34] = {
    8,   12,  16,   24,   32,   36,   48,   64,   72,   96,   128,  144,  192,   256,   288,   384,   512,
    576, 768, 1024, 1152, 1536, 2304, 3072, 3840, 4608, 6144, 7680, 9216, 12288, 15360, 18432, 21504, 24576};
const char* const kSamplerLfoSyncNames[34] = {
    "1/128t", "1/64", "1/64t", "1/32", "1/32t", "3/64", "1/16", "1/12", "3/32", "1/8", "1/6", "3/16",
    "1/4",    "1/3",  "3/8",   "1/2",  "2/3",   "3/4",  "1",    "4/3",  "3/2",  "2",   "3",   "4",
    "5",      "6",    "8",     "10",   "12",    "16",   "20",   "24",   "28",   "32"};
// Free-running rates in thousandths of a hertz for values 34 to 127, found at value - 34. The
// default of 98 reads entry 64, which is 4800, or 4.8 Hz. The first entry, 0, means no
// oscillation.
const int32_t kSamplerLfoRates[94] = {
    0,     125,   135,   140,   150,   160,   170,   180,   190,   200,   210,   225,   240,   250,
    270,   285,   300,   320,   340,   360,   380,   400,   425,   450,   480,   510,   540,   570,
    600,   640,   680,   720,   760,   810,   860,   910,   960,   1000,  1080,  1150,  1220,  1300,
    1360,  1450,  1530,  1620,  1720,  1830,  1920,  2000,  2100,  2300,  2430,  2600,  2730,  2890,
    3000,  3200,  3430,  3640,  3860,  4000,  4300,  4600,  4800,  5150,  5450,  5780,  6120,  6500,
    6800,  7300,  7700,  8000,  8660,  9200,  9700,  10300, 11000, 11500, 12250, 13000, 13750, 14500,
    15500, 16000, 17000, 18500, 20000, 22000, 24500, 27500, 30000, 35000};

// Returns the length of one LFO cycle in samples. Values below 34 follow the tempo and the rest
// run at a fixed rate. A result of 0 means there is no cycle, from a tempo that is not positive or
// from the zero rate, so callers must test for it before dividing.
int32_t SamplerLfoPeriod(int32_t value, double sample_rate, double tempo) {
    value = std::clamp(value, 0, 127);
    if (value < 34) {
        if (tempo <= 0.0) return 0;
        // A quarter note at tempo 120 and 48000 Hz gives 192 * 4 * 48000 * 60 / (120 * 768) =
        // 24000 samples, half a second.
        return int32_t(kSamplerLfoSyncLengths[value] * 4 * sample_rate * 60.0 / (tempo * 768.0));
    }
    const int32_t r = kSamplerLfoRates[value - 34];
    if (r == 0) return 0;
    return int32_t(1000.0 / (r * 0.001) * sample_rate * 0.001);
}

// Spreads the two halves of the rate range over two turns of 127 steps: synced values 0 to 33 land
// on 0 to 123, and free rates 34 to 127 land on 127 to 254.
int32_t SamplerLfoPanelValue(int32_t host_value) {
    return host_value < 34 ? host_value * 127 / 34 : (host_value - 34) * 127 / 93 + 127;
}

// Bends a 0 to 1 ramp while keeping both ends fixed. Positive c holds the curve low at first,
// negative c lifts it, and the two are inverses of each other: x = 0.5 gives about 0.33 for c = 10
// and 0.67 for c = -10. With x outside 0 to 1 the denominator can reach zero.
double SamplerFadeShape(double x, double c) {
    if (c == 0.0) return x;
    if (c > 0.0) return 10.0 * x / (10.0 + c - c * x);
    return (10.0 - c) * x / (10.0 - c * x);
}

double SamplerEnvelopeMsExact(int32_t v) {
    const double r = v / 127.0;
    return r * r * r * r * 10000.0;
}

int32_t SamplerEnvelopeMs(int32_t v) {
    return int32_t(SamplerEnvelopeMsExact(v));
}

// Maps value out of steps onto 0 to maximum through SamplerFadeShape and truncates. With 127
// steps, maximum 5000 and curve 100, a value of 64 gives 422. A step count of zero or less returns
// 0, avoiding the division.
int32_t SamplerGlideCurve(int32_t value, int32_t steps, int32_t maximum, int32_t curve) {
    if (steps <= 0) return 0;
    return int32_t(maximum * SamplerFadeShape(double(value) / steps, curve));
}

namespace {
// Converts a pitch amount of up to 1000 into cents, up to 1200, and pulls near misses onto whole
// semitones. The curve works on the magnitude, and the sign is put back at the end.
int32_t SnapCents(int32_t v) {
    int32_t c = SamplerGlideCurve(std::abs(v), 1000, 1200, 110);
    // The tolerance grows from 1 cent at 100 to 21 cents at 1100 because the curve gets steeper
    // and its steps would jump over the exact semitone. An amount of 895 gives 498, within 9 of
    // 500, and so becomes 500.
    for (int32_t s = 1; s <= 11; ++s)
        if (std::abs(c - 100 * s) <= 2 * s - 1) c = 100 * s;
    return v < 0 ? -c : c;
}
} // namespace

// Texts of the options menu by entry number. The gaps between groups return "-", and numbers
// outside the list return an empty text.
const char* SamplerOptionText(int32_t value) {
    switch (value) {
    case 1:
        return "Recall default KVQ36 settings";
    case 3:
        return "Recall settings from instrument";
    case 4:
        return "Save settings to instrument";
    case 5:
        return "Delete settings from instrument";
    case 7:
        return "Rename instrument...";
    case 8:
        return "Save instrument as...";
    case 10:
        return "Delete instrument";
    case 12:
        return "(Recall default KVQ36 mk I settings)";
    case 14:
        return "Extract sequence(s) from ReCycle Instrument";
    case 16:
        return "AKAI Convert";
    case 17:
        return "SoundFont Convert";
    case 18:
        return "SampleCell Convert";
    case 19:
        return "DLS Convert";
    case 20:
        return "Giga Convert";
    case 22:
        return "Preferences...";
    case 0:
    case 2:
    case 6:
    case 9:
    case 11:
    case 13:
    case 15:
    case 21:
    case 23:
        return "-";
    default:
        return "";
    }
}

// Builds the text for a value. Slot parameters are matched first by their offset, then the
// remaining ones by index, and whatever has no special form is printed from the display code in
// the table. The variant affects just the text of source -17, and slot_destination matters just
// for the two amount rows.
std::string SamplerValueText(int32_t index, int32_t v, int32_t max_length, int32_t variant,
                             int32_t slot_destination) {
    // Below 13 characters the short wordings are chosen. A max_length of 0 therefore selects them
    // too, although Cut then leaves the text at full length.
    const bool shrt = max_length < 13;
    const SamplerParameterInfo& p = SamplerParameter(index);
    const int32_t o = SamplerSlotOffsetOf(index);
    std::string s;
    if (o == kSlotSource || o == kSlotVia || index == kParHoldVia) {
        s = SourceText(v, shrt, variant);
    } else if (o == kSlotDestination) {
        s = DestinationText(v, shrt);
    } else if (o == kSlotInvert || o == kSlotInvertVia || o == kSlotBypass || index == kParFilterFat ||
               index == kParUnison) {
        s = v == 0 ? "OFF" : "On";
    } else if (o == kSlotAmount || o == kSlotAmountVia) {
        // An amount's unit depends on what its slot drives, so the caller passes the destination
        // code. Zero is handled first because the sample start formula adds a constant and would
        // not print a plain 0.
        if (v == 0)
            s = "0";
        else if (slot_destination == 4)
            s = Fixed(((555 + 1e9 * std::pow(v / 1000.0, 3)) / 1000) / 10000.0, 4);
        else if (slot_destination == 6)
            s = std::to_string(SnapCents(v));
        else if (slot_destination == 12 || slot_destination == 13)
            s = SamplerNumberText(v * 48 / 1000, kShowSigned);
        else if (slot_destination >= 16 && slot_destination <= 18)
            s = SamplerNumberText(v < 0 ? v / 2 : v * 2, kShowSigned | 1);
        else
            s = SamplerNumberText(v, kShowSigned | 1);
    } else {
        switch (index) {
        case kParEdit:
            s = v == 1 ? "Open" : "-";
            break;
        case kParOptions:
            s = SamplerOptionText(v);
            break;
        case kParBendDown:
            s = v == -1   ? "Linked"
                : v == 12 ? "12(1)"
                : v == 24 ? "24(2)"
                : v == 36 ? "36(3)"
                          : std::to_string(v);
            break;
        case kParMonoMode:
            s = Pick(v, {"Off", "On", "Legato"});
            break;
        case kParGlideTime:
            s = std::to_string(SamplerGlideCurve(v, 127, 5000, 100));
            break;
        case kParPitcher:
        case kParPitcherVel:
            s = v == 0 ? "Porta" : SamplerNumberText(v, kShowSigned);
            break;
        case kParFilter:
            s = v == 0 ? "Off" : "On";
            break;
        case kParFilterType:
            s = Pick(v, {"12 dB", "18 dB", "24 dB", "6 dB", "BP", "HP"});
            break;
        case kParLevelFixed:
        case kParLevelVel:
            // The stored level counts half decibels, so -60 prints as "-30.0".
            s = Fixed(v * 5 / 10.0, 1);
            break;
        case kParLfo1Delay:
            // Negative values are stored mirrored: -9999 prints as -1 and -1 prints as -9999.
            s = v == 0 ? "OFF" : std::to_string(v < 0 ? -10000 - v : v);
            break;
        case kParLfo1Rate:
        case kParLfo2Rate:
        case kParLfo3Rate:
            if (v < 34) {
                s = kSamplerLfoSyncNames[std::clamp(v, 0, 33)];
            } else {
                const int32_t r = kSamplerLfoRates[std::min(v, 127) - 34];
                // From 10 Hz up one decimal is dropped, so 9700 reads "9.700" and 10300 reads
                // "10.30", both five characters wide.
                s = r == 0 ? "DC" : Fixed(r / 1000.0, r < 10000 ? 3 : 2);
            }
            break;
        case kParLfo1Wave:
        case kParLfo2Wave:
            s = Pick(v, {"Triangle", "Saw Dn", "Saw Up", "Squ Up", "Squ Dn", "Random", "Rand 2"});
            break;
        // These are the attack, decay and release times of both envelopes. The sustain levels, 46
        // and 53, are handled separately because they are percentages.
        case 43:
        case 44:
        case 45:
        case 47:
        case 50:
        case 51:
        case 52:
        case 54:
            s = Fixed(SamplerEnvelopeMsExact(v), 3);
            break;
        case kParEnv1Sustain:
        case kParEnv2Sustain:
            // Sustain is squared, so 64 of 127 reads "25.40" instead of about half.
            s = Fixed(100.0 * (v / 127.0) * (v / 127.0), 2);
            break;
        case kParRandomDetune:
            s = v == 0 ? "OFF" : "+/-" + std::to_string(v);
            break;
        case kParXFadeType:
            s = Pick(v, {"dB lin", "linear", "Eq.Pow"});
            break;
        case kParCTuneRemote:
            if (v < 0) {
                s = "OFF";
            } else {
                // Both strings hold two-character cells, hence the factor of 2. Value 60 takes
                // cell 0, "C ", and octave cell 5, " 3". The octave is capped at the last cell so
                // that a larger value cannot read past the string.
                static const char kNames[] = "C C#D D#E F F#G G#A A#B ";
                static const char kOctaves[] = "-2-1 0 1 2 3 4 5 6 7 8 ";
                s.assign(kNames + 2 * (v % 12), 2);
                s.append(kOctaves + 2 * std::min(v / 12, 10), 2);
            }
            break;
        case kParPrevInst:
            s = v == 1 ? "Prev" : "-";
            break;
        case kParNextInst:
            s = v == 1 ? "Next" : "-";
            break;
        default:
            s = SamplerNumberText(v, p.display);
            break;
        }
    }
    return Cut(s, max_length);
}

namespace {
// Maps old destination codes, used as the index, to current ones: old 9 becomes 8, Filter Cutoff.
// A 0 means there is no counterpart, and the free-slot conversion below then skips the entry.
constexpr int8_t kOldDestinations[45] = {0,  0,  2,  0,  4,  5,  0,  0,  7,  8,  9, 0,  0, 0,  0,
                                         15, 16, 17, 20, 21, 22, 23, 24, 25, 26, 0, 28, 0, 12, 13,
                                         0,  31, 32, 33, 34, 35, 36, 0,  0,  0,  0, 0,  0, 0,  6};
int32_t Slot(int32_t k, int32_t offset) {
    return SamplerSlotIndex(k) + offset;
}
// Old values scale in 64 bits and saturate: a damaged one cannot wrap round to another setting.
int32_t Scale(int64_t v, int64_t mul, int64_t div = 1) {
    return int32_t(std::clamp<int64_t>(v * mul / div, INT32_MIN, INT32_MAX));
}
} // namespace

// Translates one old parameter. The id and value are changed in place, further settings go to
// writes, and the result is how many were stored. An id with no matching rule comes back
// unchanged. The values array is addressed by table index and must cover all ten slots, and the
// caller has to apply earlier writes to it, because some rules look at the slots already in use.
int32_t SamplerConvertOldParameter(SamplerOldParamState& st, const int32_t* values, int32_t& id,
                                   int32_t& value, SamplerParamWrite* writes, int32_t max_writes) {
    int32_t n = 0;
    // Entries beyond max_writes are dropped silently. No rule emits more than five, so room for
    // five loses nothing.
    auto put = [&](int32_t index, int32_t v) {
        if (n < max_writes) writes[n++] = {index, v};
    };
    // Copied before the switch because some cases overwrite the state that the conditions are
    // meant to compare with.
    const int32_t a_id = st.a_id, a_value = st.a_value, b_id = st.b_id, b_value = st.b_value;
    bool keep_a = false;
    switch (id) {
    case 28:
        // Old filter type 3 is now type 2, 24 dB, with the separate Fat switch turned on.
        if (value == 3) {
            put(kParFilterFat, 1);
            value = 2;
        }
        id = 243;
        break;
    case 43:
        value /= 4;
        id = 92;
        break;
    case 47:
    case 48:
    case 49:
    case 55:
    case 94:
        st.a_id = id;
        st.a_value = value;
        keep_a = true;
        break;
    case 53:
    case 59:
    case 70:
        st.b_id = id;
        st.b_value = value;
        break;
    case 52:
        // Combines three old values into slot 4 as cutoff modulation: an LFO source picked by the
        // a value, controller 1 as via, and the b value as the direct amount. The current value
        // becomes id 195, which is 177 + 6 * 3, slot 4's Amount Via. The other slot rules end in
        // the same way.
        if (a_id == 48 && b_id == 53 && value > 0) {
            put(Slot(4, kSlotDestination), 8);
            put(Slot(4, kSlotSource), a_value != 0 ? -11 : -12);
            put(Slot(4, kSlotVia), 1);
            put(Slot(4, kSlotAmount), Scale(b_value, 1000, 128));
            value = Scale(value, 1000, 128);
            id = 195;
        }
        break;
    case 54:
        // Old 55 must arrive in the call directly before 54. Together they make slot 6 drive the
        // cutoff from Env1, with 55 as the direct amount and 54 as the part via velocity;
        // percentages become thousandths by the factor of 10.
        if (a_id == 55 && (value != 0 || a_value != 0)) {
            put(Slot(6, kSlotDestination), 8);
            put(Slot(6, kSlotSource), -14);
            put(Slot(6, kSlotVia), -3);
            put(Slot(6, kSlotAmount), Scale(a_value, 10));
            value = Scale(value, 10);
            id = 207;
        }
        break;
    case 58:
        if (a_id == 49 && b_id == 59) {
            // Widened to 64 bits because negating the smallest 32-bit value would overflow. The
            // larger magnitude picks the target: a negative one selects pan (11), while a positive
            // one or a tie above zero selects volume (10).
            const int64_t pos = std::max<int64_t>({value, b_value, 0}),
                          neg = std::max<int64_t>({-int64_t(value), -int64_t(b_value), 0});
            const int32_t source = a_value != 0 ? -11 : -12;
            if (neg > pos && neg > 0) {
                put(Slot(7, kSlotDestination), 11);
                put(Slot(7, kSlotAmount), Scale(std::max<int64_t>(-int64_t(value), 0), 10));
                value = Scale(neg, 10);
            } else if (pos > 0) {
                put(Slot(7, kSlotDestination), 10);
                put(Slot(7, kSlotAmount), Scale(std::max(b_value, 0), 10));
                value = Scale(pos, 10);
            }
            put(Slot(7, kSlotSource), source);
            put(Slot(7, kSlotVia), 1);
            id = 213;
        }
        break;
    case 71:
        if (a_id == 47 && b_id == 70) {
            put(Slot(2, kSlotSource), a_value != 0 ? -11 : -12);
            put(Slot(2, kSlotAmount), Scale(b_value, 1000, 127));
            value = Scale(value, 1000, 127);
            id = 183;
        }
        break;
    case 86:
        // The same amount is used twice, as slot 5's Amount here and as its Amount Via through id
        // 201, because value itself is left unchanged.
        if (value > 0) {
            put(Slot(5, kSlotDestination), 8);
            put(Slot(5, kSlotSource), -3);
            put(Slot(5, kSlotAmount), value);
            id = 201;
        }
        break;
    case 93:
        // With a value from old 94 the slot starts from the constant Maximum source and velocity
        // acts as an inverted via. Without one, velocity is the source itself and is inverted. In
        // both cases the current value ends up as Amount Via, id 189.
        if (a_id == 94 && value > 0) {
            put(Slot(3, kSlotDestination), 4);
            if (a_value != 0) {
                put(Slot(3, kSlotSource), -16);
                put(Slot(3, kSlotVia), -3);
                put(Slot(3, kSlotAmount), Scale(a_value, 1000, 127));
                put(Slot(3, kSlotInvertVia), 1);
            } else {
                put(Slot(3, kSlotSource), -3);
                put(Slot(3, kSlotAmount), Scale(value, 1000, 127));
                put(Slot(3, kSlotInvert), 1);
            }
            value = Scale(value, 1000, 127);
            id = 189;
        }
        break;
    case 122:
        id = 174;
        break;
    case 123:
        // An old via setting is moved only if the slot still has the destination it belonged to;
        // otherwise the old id is left alone and the slot keeps its own via. The next three cases
        // work alike for slots 2, 4 and 7.
        if (values[Slot(3, kSlotDestination)] == 4) id = 187;
        break;
    case 125:
        if (values[Slot(2, kSlotDestination)] == 6) id = 181;
        break;
    case 126:
        if (values[Slot(4, kSlotDestination)] == 8) id = 193;
        break;
    case 129:
        if (values[Slot(7, kSlotDestination)] == 10 || values[Slot(7, kSlotDestination)] == 11) id = 211;
        break;
    case 133:
        id = 172;
        break;
    case 134:
    case 137:
    case 140:
    case 143:
    case 146:
    case 149:
        st.a_id = id;
        st.a_value = value;
        keep_a = true;
        break;
    case 135:
    case 138:
    case 141:
    case 144:
    case 147:
    case 150:
        st.b_id = id;
        // The range check keeps a damaged code from reading outside the table; it becomes 0, the
        // same as an unknown destination.
        st.b_value = value >= 0 && value <= 44 ? kOldDestinations[value] : 0;
        break;
    case 136:
    case 139:
    case 142:
    case 145:
    case 148:
    case 151:
        // The ids run in threes, so both remembered parts must carry the two ids just below this
        // one. An entry with no source, no destination or a zero amount would do nothing and takes
        // no slot.
        if (a_id == id - 2 && b_id == id - 1 && a_value != -1 && b_value != 0 && value != 0) {
            // Searches from slot 10 down for an empty destination, so that slots 2 to 7, which the
            // rules above address by number, are taken last. If no slot is empty the entry is
            // dropped.
            for (int32_t k = 10; k >= 1; --k) {
                if (values[Slot(k, kSlotDestination)] != 0) continue;
                put(Slot(k, kSlotDestination), b_value);
                put(Slot(k, kSlotSource), a_value);
                put(Slot(k, kSlotVia), -1);
                put(Slot(k, kSlotAmount), value);
                put(Slot(k, kSlotAmountVia), value);
                break;
            }
        }
        break;
    default:
        break;
    }
    // Forgets the a pair unless this call has just stored it, so it can be combined only in the
    // very next call. The b pair stays until another b value replaces it.
    if (!keep_a) st.a_id = st.a_value = 0;
    return n;
}

} // namespace mizar::sampler
