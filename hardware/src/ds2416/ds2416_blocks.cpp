/*
 * Presents the parts of a DS2416 card as plug-in blocks: equalizers, a channel delay, attenuation,
 * dynamics and effects. Ds2416CreateBlock makes a block by index, and Insert gives it a node from
 * a free list, whose parts a and b are the card objects it drives. From then on SetParameter turns
 * the block's zero-based values into the card's and compares what the card answers, while
 * GetParameter converts back. Before insertion nothing can be set and reads give stored or default
 * values. Remove resets the parts and hands the node back, so the lists must outlive the inserted
 * blocks.
 */
#include "hardware/ds2416/ds2416_blocks.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace mizar::hardware::ds2416 {
namespace {

// Writes at most `size` characters of s and a terminator.
void CopyLimited(char* text, int32_t size, const char* s) {
    // The terminator comes on top of `size`, so the buffer needs size + 1 bytes: size 5 with
    // "Chorus" writes "Choru" and a zero at text[5]. Size 0 just empties the text, and a negative
    // size writes nothing.
    if (text == nullptr) return;
    if (size <= 0) {
        if (size == 0) text[0] = 0;
        return;
    }
    size_t n = std::strlen(s);
    if (n > size_t(size)) n = size_t(size);
    std::memcpy(text, s, n);
    text[n] = 0;
}

// Parameter names of the effect types; a trailing '*' marks a list parameter.
struct EffectType {
    const char* name;
    // Unused places stay null, which is how EffectCount finds the end of a list.
    const char* parameters[14];
};
// Ordered by the type number that is also passed to the library. The name at position n belongs to
// block parameter n + 1, because parameter 0 is the bypass.
const EffectType kEffects[kDs2416EffectTypes] = {
    {"Reverb Hall",
     {"Reverb Time", "Initial Delay", "High Freq. Ratio", "Low Freq. Ratio", "Diffusion", "Density", "HPF",
      "LPF", "Early Ref Delay", "Early Ref Balance", "Gate Level", "Attack", "Hold", "Decay"}},
    {"Reverb Room",
     {"Reverb Time", "Initial Delay", "High Freq. Ratio", "Low Freq. Ratio", "Diffusion", "Density", "HPF",
      "LPF", "Early Ref Delay", "Early Ref Balance", "Gate Level", "Attack", "Hold", "Decay"}},
    {"Reverb Stage",
     {"Reverb Time", "Initial Delay", "High Freq. Ratio", "Low Freq. Ratio", "Diffusion", "Density", "HPF",
      "LPF", "Early Ref Delay", "Early Ref Balance", "Gate Level", "Attack", "Hold", "Decay"}},
    {"Reverb Plate",
     {"Reverb Time", "Initial Delay", "High Freq. Ratio", "Low Freq. Ratio", "Diffusion", "Density", "HPF",
      "LPF", "Early Ref Delay", "Early Ref Balance", "Gate Level", "Attack", "Hold", "Decay"}},
    {"Early Ref.",
     {"Type*", "Room Size", "Liveness", "Initial Delay", "Diffusion", "Density", "Early Ref Number",
      "High Freq. Ratio", "Feedback Gain", "HPF", "LPF"}},
    {"Gate Reverb",
     {"Type*", "Room Size", "Liveness", "Initial Delay", "Diffusion", "Density", "Early Ref Number",
      "High Freq. Ratio", "Feedback Gain", "HPF", "LPF"}},
    {"Revers Gate",
     {"Type*", "Room Size", "Liveness", "Initial Delay", "Diffusion", "Density", "Early Ref Number",
      "High Freq. Ratio", "Feedback Gain", "HPF", "LPF"}},
    {"Mono Delay", {"Delay", "Feedback Gain", "High Freq. Ratio", "HPF", "LPF"}},
    {"Stereo Delay",
     {"Delay Left", "FB Gain Left", "Delay Right", "FB Gain Right", "High Freq. Ratio", "HPF", "LPF"}},
    {"Mod.Delay", {"Delay", "Feedback Gain", "High Freq. Ratio", "Frequency", "Depth", "HPF", "LPF"}},
    {"Delay LCR",
     {"Delay Left", "Delay Center", "Delay Right", "Level Left", "Level Center", "Level Right",
      "Feedback Delay", "Feedback Gain", "High Freq. Ratio", "HPF", "LPF"}},
    {"Echo",
     {"Delay Left", "FB Delay Left", "FB Gain Left", "Delay Right", "FB Delay Right", "FB Gain Right",
      "L->R FB Gain", "R->L FB Gain", "High Freq. Ratio", "HPF", "LPF"}},
    {"Chorus", {"Frequency", "Pitch Mod. Depth", "Amp. Mod. Depth", "Modulation Delay", "Waveform*"}},
    {"Flange", {"Frequency", "Depth", "Feedback Gain", "Modulation Delay", "Waveform*"}},
    {"Symphonic", {"Frequency", "Depth", "Modulation Delay", "Waveform*"}},
    {"Phaser", {"Frequency", "Depth", "Feedback Gain", "Offset", "Stage"}},
    {"Auto Pan", {"Frequency", "Depth", "Direction*", "Waveform*"}},
    {"Tremolo", {"Frequency", "Depth", "Waveform*"}},
    {"HQ.Pitch", {"Pitch", "Fine", "Delay", "Feedback Gain", "Mode"}},
    {"Dual Pitch",
     {"Pitch 1", "Fine 1", "Pan 1", "Delay 1", "FB Gain 1", "Level 1", "Pitch 2", "Fine 2", "Pan 2",
      "Delay 2", "FB Gain 2", "Level 2", "Mode"}},
    {"Rotary", {"Rotate*", "Speed*", "Drive", "Acceleration", "Low", "High", "Slow", "Fast"}},
    {"Ring Mod.", {"Source*", "Osc. Frequency", "FM Frequency", "Depth"}},
    {"Mod.Filter", {"Frequency", "Depth", "Type*", "Offset", "Resonance", "Phase", "Level"}},
    {"Distortion", {"Distortion Type*", "Drive", "Master", "Tone", "Noise Gate"}},
    {"Amp Simulate",
     {"Amp Type*", "Distortion Type*", "Noise Gate", "Drive", "Master", "Cab Depth", "Bass", "Middle",
      "Treble", "EQ Frequency", "EQ Gain", "EQ Bandwidth"}},
    {"Dyna.Filter", {"Sense", "Type*", "Offset", "Resonance", "Decay", "Direction*", "Level"}},
    {"Dyna.Flange", {"Sense", "Feedback Gain", "Offset", "Direction*", "Hold", "Decay"}},
    {"Dyna.Phaser", {"Sense", "Feedback Gain", "Offset", "Direction*", "Hold", "Decay", "-"}},
    {"Rev+Chorus",
     {"Reverb Time", "Initial Delay", "High Freq. Ratio", "Diffusion", "Density", "HPF", "LPF",
      "Reverb / Chorus", "Frequency", "Pitch Mod. Depth", "Amp. Mod. Depth", "Modulation Delay",
      "Waveform*"}},
    {"Rev->Chorus",
     {"Reverb Time", "Initial Delay", "High Freq. Ratio", "Diffusion", "Density", "HPF", "LPF",
      "Reverb Balance", "Frequency", "Pitch Mod. Depth", "Amp. Mod. Depth", "Modulation Delay", "Waveform*"}},
    {"Rev+Flange",
     {"Reverb Time", "Initial Delay", "High Freq. Ratio", "Diffusion", "Density", "HPF", "LPF",
      "Reverb / Flange", "Frequency", "Depth", "Feedback Gain", "Modulation Delay", "Waveform*"}},
    {"Rev->Flange",
     {"Reverb Time", "Initial Delay", "High Freq. Ratio", "Diffusion", "Density", "HPF", "LPF",
      "Reverb Balance", "Frequency", "Depth", "Feedback Gain", "Modulation Delay", "Waveform*"}},
    {"Rev+Sympho.",
     {"Reverb Time", "Initial Delay", "High Freq. Ratio", "Diffusion", "Density", "HPF", "LPF",
      "Reverb / Symphonic", "Frequency", "Depth", "Modulation Delay", "Waveform*"}},
    {"Rev->Sympho.",
     {"Reverb Time", "Initial Delay", "High Freq. Ratio", "Diffusion", "Density", "HPF", "LPF",
      "Reverb Balance", "Frequency", "Depth", "Modulation Delay", "Waveform*"}},
    {"Rev->Pan",
     {"Reverb Time", "Initial Delay", "High Freq. Ratio", "Diffusion", "Density", "HPF", "LPF",
      "Reverb Balance", "Frequency", "Depth", "Direction*", "Waveform*"}},
    {"Delay+ER.",
     {"Delay Left", "Delay Right", "Feedback Delay", "Feedback Gain", "High Freq. Ratio", "Type*",
      "Room Size", "Liveness", "Initial Delay", "Diffusion", "Density", "Early Ref Number",
      "Delay / Early Ref."}},
    {"Delay->ER.",
     {"Delay Left", "Delay Right", "Feedback Delay", "Feedback Gain", "High Freq. Ratio", "Type*",
      "Room Size", "Liveness", "Initial Delay", "Diffusion", "Density", "Early Ref Number", "Delay Balance"}},
    {"Delay+Rev",
     {"Delay Left", "Delay Right", "Feedback Delay", "Feedback Gain", "Delay High", "Reverb Time",
      "Initial Delay", "Reverb High", "Diffusion", "Density", "HPF", "LPF", "Delay / Reverb"}},
    {"Delay->Rev",
     {"Delay Left", "Delay Right", "Feedback Delay", "Feedback Gain", "Delay High", "Reverb Time",
      "Initial Delay", "Reverb High", "Diffusion", "Density", "HPF", "LPF", "Delay Balance"}},
    {"Dist.->Delay",
     {"Distortion Type*", "Drive", "Master", "Tone", "Noise Gate", "Delay", "Feedback Gain",
      "High Freq. Ratio", "Frequency", "Depth", "Delay Balance"}},
};

// The bound of 14 is needed beside the null test: Reverb Hall fills the whole array and leaves no
// null to stop at.
int EffectCount(int t) {
    int n = 0;
    while (n < 14 && kEffects[t].parameters[n] != nullptr)
        ++n;
    return n;
}

const char* const kEqShort[kDs2416EqTypes] = {"Peaking", "BP/El.", "Low S.", "High S.", "LP 2",  "HP 2",
                                              "LP 1",    "HP 1",   "LS 1",   "HS 1",    "LTC 1", "HTC 1"};
const char* const kEqLong[kDs2416EqTypes] = {"EQ: Peaking",
                                             "EQ: Band Pass/Eliminate",
                                             "EQ: Low Shelving",
                                             "EQ: High Shelving",
                                             "EQ: 2 order Low Pass",
                                             "EQ: 2 order High Pass",
                                             "EQ: 1 order Low Pass",
                                             "EQ: 1 order High Pass",
                                             "EQ: 1 order Low Shelving",
                                             "EQ: 1 order High Shelving",
                                             "EQ: 1 order Low Tone Control",
                                             "EQ: 1 order High Tone Control"};
// Q in hundredths, rising with the parameter value: entry 20 is 100, a Q of 1.
const int16_t kQ[41] = {10,  11,  12,  14,  16,  18,  20,  22,  25,  28,  32,  35,  40,  45,
                        50,  56,  63,  70,  80,  90,  100, 110, 120, 140, 160, 180, 200, 220,
                        250, 280, 320, 350, 400, 450, 500, 560, 630, 700, 800, 900, 1000};
const char* const kDynShort[kDs2416DynTypes] = {"Comp", "Gate", "Ducking", "Expand", "Comp-H", "Comp-S"};
const char* const kDynLong[kDs2416DynTypes] = {"Dyn: Compressor", "Dyn: Noise Gate",  "Dyn: Ducking",
                                               "Dyn: Expander",   "Dyn: Compander-H", "Dyn: Compander-S"};
const char* const kRatios[16] = {"1:1",   "1.1:1", "1.3:1", "1.5:1", "1.7:1", "2:1",  "2.5:1", "3:1",
                                 "3.5:1", "4:1",   "5:1",   "6:1",   "8:1",   "10:1", "20:1",  "Inf:1"};
const char* const kKnees[6] = {"Hard", "Soft1", "Soft2", "Soft3", "Soft4", "Soft5"};
const char* const kInputs[3] = {"Both", "Left", "Right"};
const char* const kKeyIns[6] = {"S.Post", "S.Pre", "Aux1", "Aux2", "L.Post", "L.Pre"};
const char* const kOffOn[2] = {"Off", "On"};

// A value outside the list gives an empty text instead of a read past its end.
const char* Pick(const char* const* list, int count, int32_t value) {
    return value >= 0 && value < count ? list[value] : "";
}

// Half-decibel steps: "+2.5", "0.0", "-0.5".
void HalfDb(int32_t g, char* out, size_t size) {
    // The sign is printed separately because -1 / 2 is 0 and would lose it: -1 gives m = 1 and the
    // text "-0.5".
    int32_t m = g < 0 ? -g : g;
    std::snprintf(out, size, "%s%d.%c", g > 0 ? "+" : g < 0 ? "-" : "", m / 2, (m % 2) ? '5' : '0');
}

// Each setter answers the value it put into effect; anything else means the card refused it.
bool Same(int32_t answer, int32_t sent) {
    return answer == sent;
}

// The cast is unchecked. It holds as long as the node came from the list that ListFor gives for
// the block's kind.
template <typename P> P* PartA(const Ds2416PartNode* n) {
    return static_cast<P*>(n->a);
}
template <typename P> P* PartB(const Ds2416PartNode* n) {
    return static_cast<P*>(n->b);
}

// Takes an unsigned char so that bytes from 80h up compare as large numbers even where plain char
// is signed.
bool IsByte(unsigned char c) {
    return c <= 0x20 || c >= 0x80;
}

} // namespace

// ---- base -------------------------------------------------------------------------------------

Ds2416Block::Ds2416Block(uint32_t class_id, int32_t parameter_count, Ds2416BlockKind kind)
    : class_id_(class_id), parameter_count_(parameter_count), kind_(kind) {}

Ds2416Block::~Ds2416Block() = default;

// Below 11 characters the short name is used, for example "Low S." in place of "EQ: Low Shelving".
int32_t Ds2416Block::PluginName(int16_t size, char* text) {
    CopyLimited(text, size, size < 11 ? ShortName() : LongName());
    return 0;
}

int32_t Ds2416Block::CanDo(int32_t selector) {
    switch (selector) {
    case kDs2416CanDoClassId:
        return int32_t(class_id_);
    case kDs2416CanDoVendor:
        return int32_t(kDs2416Vendor);
    case kDs2416CanDoParameterCount:
        return parameter_count_;
    case kDs2416CanDoKind:
        return kind_;
    case kDs2416CanDoEq:
        return kind_ == kDs2416KindEq ? 1 : 0;
    // Equalizers are built with 3 or 4 parameters, the bypass included, so each of them answers 1
    // here, while the Q answer below needs the fourth parameter.
    case kDs2416CanDoEqBands:
        return kind_ == kDs2416KindEq && parameter_count_ > 2 ? 1 : 0;
    case kDs2416CanDoEqQ:
        return kind_ == kDs2416KindEq && parameter_count_ == 4 ? 1 : 0;
    default:
        return 0;
    }
}

// The answer is 4 even when nothing was copied, so a caller can learn the size with a null buffer.
int32_t Ds2416Block::ClassId(uint8_t* buffer, int32_t size) {
    if (buffer != nullptr && size >= 4) std::memcpy(buffer, &class_id_, 4);
    return 4;
}

int32_t Ds2416Block::AcceptsChannels(int16_t inputs, int16_t outputs) {
    return inputs == 1 && outputs == 1 ? 1 : 0;
}

int32_t Ds2416Block::ParameterName(int16_t index, int16_t size, char* text) {
    CopyLimited(text, size, NameOf(index));
    return 0;
}

int32_t Ds2416Block::ParameterText(int16_t index, int32_t value, int16_t size, char* text) {
    char buffer[64] = {};
    TextOf(index, value, buffer, sizeof buffer);
    CopyLimited(text, size, buffer);
    return 0;
}

int32_t Ds2416Block::ParameterUnit(int16_t index, int16_t size, char* text) {
    CopyLimited(text, size, UnitOf(index));
    return 0;
}

void Ds2416Block::TextOf(int16_t, int32_t, char* out, size_t size) const {
    if (size) out[0] = 0;
}

// The record is a 12-byte head of class id, vendor and count, followed by one 32-bit value per
// parameter. A record of 28 bytes holds (28 - 12) / 4 = 4 values, so a count of 10 is cut to 4,
// and further if the block has fewer. The block must already hold a node, since the SetParameter
// overrides refuse values without one. Reading through memcpy puts no alignment demand on the
// record.
int32_t Ds2416Block::SetChunk(const void* record, int32_t size) {
    if (record == nullptr || size < 12) return -1;
    int32_t head[3];
    std::memcpy(head, record, sizeof head);
    if (uint32_t(head[0]) != class_id_ || uint32_t(head[1]) != kDs2416Vendor) return -1;
    // The record's own count is not trusted past what it holds or what this block has.
    int32_t count = head[2];
    int32_t held = (size - 12) / 4;
    if (count > held) count = held;
    if (count > parameter_count_) count = parameter_count_;
    const unsigned char* values = static_cast<const unsigned char*>(record) + 12;
    // Runs from the last parameter down to 1. Value 0, the bypass, has its place in the record but
    // is not applied, and a zero or negative count leaves the loop unentered.
    for (int32_t i = count - 1; i >= 1; --i) {
        int32_t v;
        std::memcpy(&v, values + 4 * i, 4);
        SetParameter(int16_t(i), v);
    }
    return 0;
}

// Takes the first free node and remembers the address of the list's head, so that Remove can put
// the node back where it came from. Init runs after node_ is set because SetParameter needs it;
// its value 0 means not bypassed. The block must not hold a node already, or that one would no
// longer be reachable from its list.
int32_t Ds2416Block::Insert(Ds2416FreeList* list) {
    if (list == nullptr || *list == nullptr) return kDs2416NoMoreInserts;
    list_ = list;
    node_ = *list;
    *list = node_->next;
    node_->next = nullptr;
    SetParameter(kDs2416SetInit, 0);
    return 0;
}

// The reset, with bypass value 1, has to come while the node is still held. The node then goes to
// the front of the list, so the next Insert takes it first. A second call finds no node and does
// nothing.
void Ds2416Block::Remove() {
    if (node_ == nullptr) return;
    SetParameter(kDs2416SetReset, 1);
    node_->next = *list_;
    *list_ = node_;
    node_ = nullptr;
    list_ = nullptr;
}

// ---- equalizer ----------------------------------------------------------------------------------

Ds2416EqBlock::Ds2416EqBlock(int type)
    : Ds2416Block(kDs2416EqClass + uint32_t(type), type <= 1 ? 4 : 3, kDs2416KindEq), type_(type) {}

const char* Ds2416EqBlock::ShortName() const {
    return kEqShort[type_];
}
const char* Ds2416EqBlock::LongName() const {
    return kEqLong[type_];
}

const char* Ds2416EqBlock::NameOf(int16_t index) const {
    switch (index) {
    case 0:
        return "Bypass";
    case 1:
        return type_ == 1 ? "Mode" : "Gain";
    case 2:
        return "Frequency";
    case 3:
        return type_ <= 1 ? "Q" : "";
    default:
        return "";
    }
}

const char* Ds2416EqBlock::UnitOf(int16_t index) const {
    switch (index) {
    case 1:
        return type_ == 1 ? "" : "dB";
    case 2:
        return "Hz";
    case 3:
        return type_ <= 1 ? "(Q)" : "";
    default:
        return "";
    }
}

void Ds2416EqBlock::TextOf(int16_t index, int32_t v, char* out, size_t size) const {
    out[0] = 0;
    if (index == 1) {
        if (type_ == 1)
            std::snprintf(out, size, "%s", v == 1 ? "Pass" : v == 0 ? "Elim" : "");
        else
            HalfDb(v - 36, out, size);
    } else if (index == 2) {
        // Twelve steps make an octave around value 67: 67 gives 1000 Hz, 79 gives 2000 Hz and 55
        // gives 500 Hz. Adding 0.5 before floor rounds to the nearest hertz.
        double hz = 1000.0 * std::pow(2.0, (v - 67) / 12.0);
        std::snprintf(out, size, "%ld", long(std::floor(hz + 0.5)));
    } else if (index == 3) {
        // Clamped because it indexes the 41 entries of kQ.
        if (v < 0) v = 0;
        if (v > 40) v = 40;
        int q = kQ[v];
        // The fraction needs no zero padding, since no entry of kQ leaves a remainder between 1
        // and 9: 110 gives "1.10" and 100 gives "1.0".
        std::snprintf(out, size, "%d.%d", q / 100, q % 100);
    }
}

// 1 marks a parameter whose values are words, here the Elim/Pass mode of type 1.
int32_t Ds2416EqBlock::ParameterFlags(int16_t index) {
    return index == 1 && type_ == 1 ? 1 : 0;
}

// Answers the highest value, not the number of values. Gain runs from 0 to 72, which TextOf shows
// as -18.0 to +18.0; the low- and high-pass types 4 to 7 answer 0 and so offer no gain range.
int32_t Ds2416EqBlock::ParameterSteps(int16_t index) {
    switch (index) {
    case 0:
        return 1;
    case 1:
        return type_ == 1 ? 1 : (type_ >= 4 && type_ <= 7) ? 0 : 72;
    case 2:
        return 119;
    case 3:
        return 40;
    default:
        return 0;
    }
}

int32_t Ds2416EqBlock::GetParameter(int16_t index) {
    // These defaults match what SetParameter writes on kDs2416SetInit, so the readings do not jump
    // at insertion: 36 is a gain of 0 and 79 is 2000 Hz.
    if (!inserted()) {
        switch (index) {
        case 1:
            return type_ == 1 ? 1 : 36;
        case 2:
            return 79;
        case 3:
            return 20;
        default:
            return 0;
        }
    }
    // Only part a is read. SetParameter sends the same values to both parts, so a speaks for the
    // pair.
    auto* e = PartA<Ds2416Equalizer>(node_);
    switch (index) {
    case 0:
        return e->GetBypass();
    case 1:
        return type_ == 1 ? (e->GetGain() >= 0 ? 1 : 0) : e->GetGain() + 36;
    case 2:
        return (e->GetFrequency() & 0xff) - 5;
    case 3:
        // The card counts Q the other way round: card value 0 is parameter 40, the highest Q in
        // kQ.
        return 40 - e->GetQ();
    default:
        return 0;
    }
}

// Answers -1 without a node, -2 when a part answered something other than it was sent, and
// otherwise 0, also for an index the type does not have. The second part is written even after the
// first refuses, so one refusal does not leave the other channel unchanged.
int32_t Ds2416EqBlock::SetParameter(int16_t index, int32_t v) {
    if (!inserted()) return -1;
    Ds2416Equalizer* parts[2] = {PartA<Ds2416Equalizer>(node_), PartB<Ds2416Equalizer>(node_)};
    bool ok = true;
    for (Ds2416Equalizer* e : parts) {
        if (e == nullptr) continue;
        switch (index) {
        case 0:
            ok &= Same(e->SetBypass(v), v);
            break;
        case 1: {
            // Type 1 has a switch in place of a gain: nonzero sends 0 for Pass and zero sends -1
            // for Elim. The other types centre on 36, so 41 sends 5, shown as "+2.5".
            int32_t g = type_ == 1 ? (v != 0 ? 0 : -1) : v - 36;
            ok &= Same(e->SetGain(g), g);
            break;
        }
        case 2:
            // The card's numbers lie 5 above the parameter's: 79, or 2000 Hz, is sent as 84, the
            // same value init uses.
            ok &= Same(e->SetFrequency(v + 5), v + 5);
            break;
        case 3:
            // A type without the Q parameter drops the value without reporting an error.
            if (parameter_count_ < 4) return 0;
            ok &= Same(e->SetQ(40 - v), 40 - v);
            break;
        case kDs2416SetInit:
            // Init sets the type and then falls through to the neutral values; reset writes those
            // values alone. In both, `v` is the bypass state: 0 from Insert and 1 from Remove.
            ok &= Same(e->SetType(type_), type_);
            [[fallthrough]];
        case kDs2416SetReset:
            ok &= Same(e->SetGain(0), 0);
            ok &= Same(e->SetFrequency(84), 84);
            ok &= Same(e->SetQ(20), 20);
            ok &= Same(e->SetBypass(v), v);
            break;
        default:
            return 0;
        }
    }
    return ok ? 0 : -2;
}

// ---- channel delay ------------------------------------------------------------------------------

Ds2416DelayBlock::Ds2416DelayBlock() : Ds2416Block(kDs2416DelayClass, 2, kDs2416KindDelay) {}

const char* Ds2416DelayBlock::NameOf(int16_t index) const {
    return index == 0 ? "Bypass" : index == 1 ? "Delay [samples]" : "";
}

void Ds2416DelayBlock::TextOf(int16_t index, int32_t v, char* out, size_t size) const {
    out[0] = 0;
    if (index == 1) std::snprintf(out, size, "%d", v);
}

int32_t Ds2416DelayBlock::ParameterSteps(int16_t index) {
    return index == 0 ? 1 : index == 1 ? 2600 : 0;
}

int32_t Ds2416DelayBlock::GetParameter(int16_t index) {
    if (!inserted()) return 0;
    auto* d = PartA<Ds2416Delay>(node_);
    // The card has an on switch where the block has a bypass, so the two are inverted here and in
    // SetParameter.
    if (index == 0) return d->GetDelayOn() == 0 ? 1 : 0;
    if (index == 1) return d->GetDelayTime();
    return 0;
}

// A delay has a single part, so only a is driven. Unlike the equalizer, a refusal and an unknown
// index answer -1 here, just as a missing node does.
int32_t Ds2416DelayBlock::SetParameter(int16_t index, int32_t v) {
    if (!inserted()) return -1;
    auto* d = PartA<Ds2416Delay>(node_);
    int32_t on = v == 0 ? 1 : 0;
    switch (index) {
    case 0:
        return Same(d->SetDelayOn(on), on) ? 0 : -1;
    case 1:
        return Same(d->SetDelayTime(v), v) ? 0 : -1;
    case kDs2416SetInit:
    case kDs2416SetReset: {
        // The time is cleared before the switch is set, so a delay turned on by Insert does not
        // start with an earlier time.
        bool ok = Same(d->SetDelayTime(0), 0);
        ok &= Same(d->SetDelayOn(on), on);
        return ok ? 0 : -1;
    }
    default:
        return -1;
    }
}

// ---- attenuation --------------------------------------------------------------------------------

Ds2416AttBlock::Ds2416AttBlock() : Ds2416Block(kDs2416AttClass, 3, kDs2416KindAtt) {}

const char* Ds2416AttBlock::NameOf(int16_t index) const {
    return index == 0 ? "Bypass" : index == 1 ? "Attenuation/Gain" : index == 2 ? "Phase" : "";
}

const char* Ds2416AttBlock::UnitOf(int16_t index) const {
    return index == 1 ? "dB" : "";
}

void Ds2416AttBlock::TextOf(int16_t index, int32_t v, char* out, size_t size) const {
    out[0] = 0;
    // Value 96 stands for 0 dB and each step is a whole decibel: 90 gives "-6.0", 102 gives "+6.0"
    // and the top value 108 gives "+12.0".
    if (index == 1)
        std::snprintf(out, size, "%s%d.0", v > 96 ? "+" : "", v - 96);
    else if (index == 2)
        std::snprintf(out, size, "%s", v == 0 ? "Norm" : v == 1 ? "Rev." : "");
}

int32_t Ds2416AttBlock::ParameterFlags(int16_t index) {
    return index == 2 ? 1 : 0;
}

int32_t Ds2416AttBlock::ParameterSteps(int16_t index) {
    return index == 0 ? 1 : index == 1 ? 108 : index == 2 ? 1 : 0;
}

int32_t Ds2416AttBlock::GetParameter(int16_t index) {
    if (!inserted()) return index == 1 ? 96 : 0;
    // Read from the fields and not from the card, because during bypass the card holds 96 and
    // phase 0 in place of the chosen settings.
    return index == 0 ? bypass_ : index == 1 ? gain_ : index == 2 ? phase_ : 0;
}

// Bypass is made by sending the neutral gain 96 and phase 0 to each part present, while the fields
// keep the chosen settings; ending the bypass sends those again. Needs a node, which SetParameter
// checks before calling.
int32_t Ds2416AttBlock::Send() const {
    int32_t value = bypass_ ? 96 : gain_;
    int32_t phase = bypass_ ? 0 : phase_;
    bool ok = true;
    for (Ds2416Part* p : {node_->a, node_->b}) {
        if (p == nullptr) continue;
        auto* a = static_cast<Ds2416Attenuator*>(p);
        ok &= Same(a->SetValue(value), value);
        ok &= Same(a->SetPhase(phase), phase);
    }
    return ok ? 0 : -2;
}

int32_t Ds2416AttBlock::SetParameter(int16_t index, int32_t v) {
    if (!inserted()) return -1;
    switch (index) {
    case 0:
    // Init and reset change just the bypass, so a gain and phase set before Remove are sent again
    // by the next Insert of the same block.
    case kDs2416SetInit:
    case kDs2416SetReset:
        bypass_ = uint8_t(v);
        break;
    case 1:
        // A gain set during bypass is stored here but reaches the card only once the bypass ends.
        gain_ = uint8_t(v);
        break;
    case 2:
        phase_ = uint8_t(v);
        break;
    default:
        return 0;
    }
    return Send();
}

// ---- dynamics -----------------------------------------------------------------------------------

Ds2416DynBlock::Ds2416DynBlock(int type)
    : Ds2416Block(kDs2416DynClass + uint32_t(type), (type == 1 || type == 2) ? 6 : 7, kDs2416KindDyn),
      type_(type) {}

const char* Ds2416DynBlock::ShortName() const {
    return kDynShort[type_];
}
const char* Ds2416DynBlock::LongName() const {
    return kDynLong[type_];
}

const char* Ds2416DynBlock::NameOf(int16_t index) const {
    static const char* const gate_names[6] = {"Bypass", "Threshold", "Range", "Attack", "Hold", "Decay"};
    static const char* const comp_names[7] = {"Bypass", "Threshold", "Ratio",  "Knee",
                                              "Gain",   "Attack",    "Release"};
    // Indexes 7 to 9 lie beyond the count of 6 or 7 given by the constructor. A caller that walks
    // the counted parameters does not meet them, and SetChunk does not restore them; they have to
    // be addressed directly.
    if (index == 7) return "Input";
    if (index == 8) return "Key In";
    if (index == 9) return "Link";
    if (gate()) return index >= 0 && index < 6 ? gate_names[index] : "";
    if (index == 3 && compander()) return "Width";
    return index >= 0 && index < 7 ? comp_names[index] : "";
}

const char* Ds2416DynBlock::UnitOf(int16_t index) const {
    if (gate()) return index == 1 || index == 2 ? "dB" : index >= 3 && index <= 5 ? "ms" : "";
    switch (index) {
    case 1:
        return "dB";
    case 3:
        return compander() ? "dB" : "";
    case 4:
        return "dB";
    case 5:
    case 6:
        return "ms";
    default:
        return "";
    }
}

void Ds2416DynBlock::TextOf(int16_t index, int32_t v, char* out, size_t size) const {
    out[0] = 0;
    if (index == 7) {
        std::snprintf(out, size, "%s", Pick(kInputs, 3, v));
        return;
    }
    if (index == 8) {
        std::snprintf(out, size, "%s", Pick(kKeyIns, 6, v));
        return;
    }
    if (index == 9) {
        std::snprintf(out, size, "%s", Pick(kOffOn, 2, v));
        return;
    }
    if (gate()) {
        switch (index) {
        case 1:
            // The top value 54 is 0 dB and value 0 is -54 dB; the range below works the same way
            // from 70.
            std::snprintf(out, size, "%d", v - 54);
            break;
        case 2:
            std::snprintf(out, size, "%d", v - 70);
            break;
        case 3:
            std::snprintf(out, size, "%d", v);
            break;
        case 4:
            // Spreads 0 to 215 over 9 to 2140 ms. Multiplying first matters in integer arithmetic:
            // value 0 gives 2140 / 216 = 9, where 1 / 216 would already be 0.
            std::snprintf(out, size, "%d", (v + 1) * 2140 / 216);
            break;
        case 5:
            // Value 0 gives 46100 / 160 = 288 ms and the top value 159 gives 46100 ms.
            std::snprintf(out, size, "%d", (v + 1) * 46100 / 160);
            break;
        default:
            break;
        }
        return;
    }
    switch (index) {
    case 1:
        std::snprintf(out, size, "%d", v - 54);
        break;
    case 2:
        std::snprintf(out, size, "%s", Pick(kRatios, 16, v));
        break;
    case 3:
        // The width starts at 1 dB, so the values 0 to 89 show as 1 to 90.
        if (compander())
            std::snprintf(out, size, "%d", v + 1);
        else
            std::snprintf(out, size, "%s", Pick(kKnees, 6, v));
        break;
    case 4:
        // Counted in half decibels: 5 gives "2.5", or "-2.5" for a compander. The test for 0
        // avoids "-0.0".
        std::snprintf(out, size, "%s%d.%c", compander() && v != 0 ? "-" : "", v / 2, (v % 2) ? '5' : '0');
        break;
    case 5:
        std::snprintf(out, size, "%d", v);
        break;
    case 6:
        std::snprintf(out, size, "%d", (v + 1) * 46100 / 160);
        break;
    default:
        break;
    }
}

// 1 marks the parameters TextOf takes from a word list: the ratio, the knee and the three extra
// indexes. Index 3 of a compander is the width, a number, and is left out.
int32_t Ds2416DynBlock::ParameterFlags(int16_t index) {
    if (index >= 7 && index <= 9) return 1;
    if (gate()) return 0;
    return index == 2 || (index == 3 && !compander()) ? 1 : 0;
}

int32_t Ds2416DynBlock::ParameterSteps(int16_t index) {
    // Highest values by index, in the order of the names in NameOf; the width has its own answer
    // below because it shares index 3 with the knee.
    static const int32_t gate_max[6] = {1, 54, 70, 120, 215, 159};
    static const int32_t comp_max[7] = {1, 54, 15, 5, 36, 120, 159};
    if (index == 7) return 2;
    if (index == 8) return 5;
    if (index == 9) return 1;
    if (gate()) return index >= 0 && index < 6 ? gate_max[index] : 0;
    if (index == 3 && compander()) return 89;
    return index >= 0 && index < 7 ? comp_max[index] : 0;
}

int32_t Ds2416DynBlock::GetParameter(int16_t index) {
    // Without a node the answers are what init would set: threshold 54 and a gate's range 70, both
    // 0 dB, and 0 for the rest.
    if (!inserted()) return index == 1 ? 54 : (index == 2 && gate()) ? 70 : 0;
    auto* d = PartA<Ds2416Dynamics>(node_);
    // Just the low byte of the card's answer is taken as the value.
    auto low = [](int32_t v) { return v & 0xff; };
    switch (index) {
    case 0:
        return d->GetDynon() == 0 ? 1 : 0;
    case 1:
        return low(d->GetThreshold());
    case 7:
        return low(d->GetInput());
    case 8:
        return low(d->GetKeyIn());
    case 9:
        return low(d->GetLink());
    default:
        break;
    }
    if (gate()) {
        switch (index) {
        case 2:
            return low(d->GetRange());
        case 3:
            return low(d->GetAttack());
        case 4:
            return low(d->GetHold());
        case 5:
            return low(d->GetDecay());
        default:
            return 0;
        }
    }
    switch (index) {
    case 2:
        return low(d->GetRatio());
    case 3:
        // Undoes the offset of SetParameter, which sends the width as v + 1.
        return compander() ? low(d->GetWidth()) - 1 : low(d->GetKnee());
    case 4:
        return low(compander() ? d->GetMgain() : d->GetGain());
    case 5:
        return low(d->GetAttack());
    case 6:
        return low(d->GetRelease());
    default:
        return 0;
    }
}

// The first switch finishes what both families share and moves on to the next part with
// `continue`. The remaining indexes go to the gate or the compressor switch because they differ in
// meaning: 2 is the range of a gate but the ratio of a compressor. An index neither knows answers
// 0 and sends nothing.
int32_t Ds2416DynBlock::SetParameter(int16_t index, int32_t v) {
    if (!inserted()) return -1;
    bool ok = true;
    bool known = true;
    for (Ds2416Part* p : {node_->a, node_->b}) {
        if (p == nullptr) continue;
        auto* d = static_cast<Ds2416Dynamics*>(p);
        int32_t on = v == 0 ? 1 : 0;
        switch (index) {
        case 0:
            ok &= Same(d->SetDynon(on), on);
            continue;
        case 1:
            ok &= Same(d->SetThreshold(v), v);
            continue;
        case 7:
            ok &= Same(d->SetInput(v), v);
            continue;
        case 8:
            ok &= Same(d->SetKeyIn(v), v);
            continue;
        case 9:
            ok &= Same(d->SetLink(v), v);
            continue;
        case kDs2416SetInit: {
            // Sends a record that is zero except for the type at position 1, then sets the values
            // whose 0 dB point is not zero: threshold 54 and, for gates, range 70. The on switch
            // comes last, after the settings are in place.
            std::array<int32_t, Ds2416Dynamics::kAllValues> all{};
            all[1] = type_;
            d->SetAll(all);
            ok &= Same(d->SetType(type_), type_);
            ok &= Same(d->SetThreshold(54), 54);
            if (gate()) ok &= Same(d->SetRange(70), 70);
            ok &= Same(d->SetDynon(on), on);
            continue;
        }
        case kDs2416SetReset:
            // Reset changes just the on switch and leaves the settings, since the next dynamics
            // block inserted here replaces them in its init.
            ok &= Same(d->SetDynon(on), on);
            continue;
        default:
            break;
        }
        if (gate()) {
            switch (index) {
            case 2:
                ok &= Same(d->SetRange(v), v);
                break;
            case 3:
                ok &= Same(d->SetAttack(v), v);
                break;
            case 4:
                ok &= Same(d->SetHold(v), v);
                break;
            case 5:
                ok &= Same(d->SetDecay(v), v);
                break;
            default:
                known = false;
                break;
            }
            continue;
        }
        switch (index) {
        case 2:
            ok &= Same(d->SetRatio(v), v);
            break;
        case 3:
            if (compander())
                ok &= Same(d->SetWidth(v + 1), v + 1);
            else
                ok &= Same(d->SetKnee(v), v);
            break;
        case 4:
            ok &= Same(compander() ? d->SetMgain(v) : d->SetGain(v), v);
            break;
        case 5:
            ok &= Same(d->SetAttack(v), v);
            break;
        case 6:
            ok &= Same(d->SetRelease(v), v);
            break;
        default:
            known = false;
            break;
        }
    }
    if (!known) return 0;
    return ok ? 0 : -2;
}

// ---- effect -------------------------------------------------------------------------------------

Ds2416EffectBlock::Ds2416EffectBlock(int type)
    : Ds2416Block(kDs2416EffectClass + uint32_t(type), EffectCount(type) + 1, kDs2416KindEffect),
      type_(type) {
    // A private effect object answers for ranges, units and texts until the block has a node. If
    // it cannot be allocated the block still exists, but until insertion its effect parameters
    // have empty texts and 0 steps.
    if (Ds2416AllocationAllowed()) own_.reset(new (std::nothrow) Ds2416Effect);
    if (own_) {
        own_->SetPart(0);
        // The library's default record starts with two bytes the parameter block leaves out.
        if (const void* record = own_->GetEffDefault(type))
            std::memcpy(values_, static_cast<const unsigned char*>(record) + 2, sizeof values_);
    }
}

Ds2416EffectBlock::~Ds2416EffectBlock() {
    // Belongs here and not in the base destructor: Remove calls the virtual SetParameter, which
    // must still reach this class and its values_.
    Remove();
}

const char* Ds2416EffectBlock::ShortName() const {
    return kEffects[type_].name;
}
const char* Ds2416EffectBlock::LongName() const {
    return kEffects[type_].name;
}

int32_t Ds2416EffectBlock::PluginName(int16_t size, char* text) {
    if (size > 10) {
        // The terminator of this copy lands on text[5] and is overwritten by the next one. Size 11
        // leaves 6 characters for the name, so Reverb Hall becomes "Eff: Reverb".
        CopyLimited(text, 5, "Eff: ");
        CopyLimited(text + 5, size - 5, kEffects[type_].name);
    } else {
        CopyLimited(text, size, kEffects[type_].name);
    }
    return 0;
}

// A parameter's name is returned in one static buffer shared by the effect blocks. It holds only
// until the next call and has to be copied at once, as ParameterName does.
const char* Ds2416EffectBlock::NameOf(int16_t index) const {
    if (index < 1 || index >= parameter_count_) return "";
    const char* n = kEffects[type_].parameters[index - 1];
    // The list mark is not part of the name.
    static char name[32];
    std::snprintf(name, sizeof name, "%s", n);
    size_t len = std::strlen(name);
    if (len && name[len - 1] == '*') name[len - 1] = 0;
    return name;
}

int32_t Ds2416EffectBlock::ParameterFlags(int16_t index) {
    if (index < 1 || index >= parameter_count_) return 0;
    const char* n = kEffects[type_].parameters[index - 1];
    // The range check ensures a name that is not null, and the table contains no empty one, so
    // there is a last character to look at.
    return n[std::strlen(n) - 1] == '*' ? 1 : 0;
}

const Ds2416Effect* Ds2416EffectBlock::texts() const {
    if (inserted()) return PartA<Ds2416Effect>(node_);
    return own_.get();
}

int32_t Ds2416EffectBlock::ParameterSteps(int16_t index) {
    if (index == 0) return 1;
    if (index >= parameter_count_ || index < 0 || texts() == nullptr) return 0;
    // The library counts an effect's parameters from 0 without the bypass, hence index - 1 here
    // and in the other library calls.
    return texts()->GetEffPrmMax(type_, index - 1);
}

// Overrides the base version because the units come from the library, by type and parameter, and
// not from UnitOf.
int32_t Ds2416EffectBlock::ParameterUnit(int16_t index, int16_t size, char* text) {
    const char* unit = nullptr;
    if (index >= 1 && index < parameter_count_ && texts() != nullptr)
        unit = texts()->GetEffPrmUnit(type_, index - 1);
    CopyLimited(text, size, unit ? unit : "");
    return 0;
}

void Ds2416EffectBlock::TextOf(int16_t index, int32_t v, char* out, size_t size) const {
    out[0] = 0;
    if (index < 1 || index >= parameter_count_ || texts() == nullptr || size == 0) return;
    const char* data = texts()->GetEffPrmData(type_, index - 1, v);
    if (data == nullptr) return;
    // Drops leading blanks, control characters and bytes from 80h up, so the text begins with
    // something printable.
    while (*data && IsByte(static_cast<unsigned char>(*data)))
        ++data;
    std::snprintf(out, size, "%s", data);
    // The library pads its texts with a unit or blanks after the number; keep up to the number.
    size_t from = 0;
    // `from` ends on the last digit, so blanks before it survive. In "2.5 ms" it stops at index 2,
    // and the next loop cuts at the blank behind it, leaving "2.5". A text without a digit is
    // searched from its start and keeps its first word.
    for (size_t i = 0; out[i]; ++i)
        if (out[i] >= '0' && out[i] <= '9') from = i;
    for (size_t i = from; out[i]; ++i)
        if (IsByte(static_cast<unsigned char>(out[i]))) {
            out[i] = 0;
            break;
        }
}

int32_t Ds2416EffectBlock::GetParameter(int16_t index) {
    if (index == 0) return bypass_;
    if (index < 1 || index >= parameter_count_) return 0;
    // An inserted block asks the card, because SetParameter sends single values there without
    // storing them in values_.
    if (inserted()) return PartA<Ds2416Effect>(node_)->GetEffPrm(processor_, index - 1) & 0xffff;
    return values_[index - 1];
}

// Call this before Insert, whose init step already loads the effect into this processor and sets
// the channel switch. The switch is kept as a pointer, so it must live as long as the block can
// use it; null is allowed and skipped.
void Ds2416EffectBlock::SetProcessor(int32_t processor, const Ds2416ChOn* channel_on) {
    processor_ = processor;
    channel_on_ = channel_on;
}

int32_t Ds2416EffectBlock::SetParameter(int16_t index, int32_t v) {
    if (!inserted()) return -1;
    auto* e = PartA<Ds2416Effect>(node_);
    // Both load the whole effect from values_ and then continue as a bypass change with the same
    // `v`: Insert passes 0 and ends with the channel on, Remove passes 1 and ends with it off.
    if (index == kDs2416SetInit || index == kDs2416SetReset) {
        e->SetEffAll(processor_, type_, values_);
        index = 0;
    }
    if (index == 0) {
        bypass_ = uint8_t(v);
        // Bypass works through the channel's on switch and leaves the effect itself running;
        // bypass_ remembers the state for GetParameter.
        if (channel_on_ != nullptr) channel_on_->SetValue(v == 0 ? 1 : 0);
        return 0;
    }
    if (index < 1 || index >= parameter_count_) return -1;
    return Same(e->SetEffPrm(processor_, type_, index - 1, v), v) ? 0 : -2;
}

// ---- making and lists ---------------------------------------------------------------------------

const char* Ds2416EffectName(int type) {
    return type >= 0 && type < kDs2416EffectTypes ? kEffects[type].name : "";
}

int Ds2416EffectParameterCount(int type) {
    return type >= 0 && type < kDs2416EffectTypes ? EffectCount(type) : 0;
}

// Indexes 0 to 11 are equalizers, 12 the delay, 13 the attenuation, 14 to 19 dynamics and from 20
// on effects: 17 makes dynamics type 3, the expander, and 25 makes effect type 5, Gate Reverb. The
// caller owns the result, which is null for an index out of range or a failed allocation. An
// effect asks Ds2416AllocationAllowed once more in its constructor, so a refusal there costs only
// its private effect object.
Ds2416Block* Ds2416CreateBlock(int32_t index) {
    if (index < 0 || index >= kDs2416BlockCount || !Ds2416AllocationAllowed()) return nullptr;
    if (index < 12) return new (std::nothrow) Ds2416EqBlock(index);
    if (index == 12) return new (std::nothrow) Ds2416DelayBlock;
    if (index == 13) return new (std::nothrow) Ds2416AttBlock;
    if (index < 20) return new (std::nothrow) Ds2416DynBlock(index - 14);
    return new (std::nothrow) Ds2416EffectBlock(index - 20);
}

Ds2416Block* Ds2416AsBlock(audio::PluginInterface* plugin) {
    // Other vendors' plug-ins are turned away by their own answer; the cast below still rejects
    // one that gives the same number but is not a block.
    if (plugin == nullptr || uint32_t(plugin->CanDo(kDs2416CanDoVendor)) != kDs2416Vendor) return nullptr;
    return dynamic_cast<Ds2416Block*>(plugin);
}

void Ds2416ChannelLists::Build(
    const std::array<std::unique_ptr<Ds2416Equalizer>, Ds2416Equalizer::kBands>* eq_a,
    const std::array<std::unique_ptr<Ds2416Equalizer>, Ds2416Equalizer::kBands>* eq_b,
    Ds2416Delay* delay_part, Ds2416Attenuator* att_a, Ds2416Attenuator* att_b, Ds2416Dynamics* dyn_a,
    Ds2416Dynamics* dyn_b, bool with_delay) {
    // Relinks every node as free, so no block may hold a node of this object when it runs. The
    // lists point into the object itself, which must therefore stay at its address afterwards. A
    // null part b is skipped by the setters, but part a is read without a test and has to exist on
    // a node that can be taken.
    eq = nullptr;
    // Linking from the last band backwards leaves band 0 at the head, so the first equalizer
    // inserted gets the lowest band.
    for (int band = Ds2416Equalizer::kBands - 1; band >= 0; --band) {
        Ds2416PartNode& n = eq_nodes[band];
        n.a = eq_a ? (*eq_a)[size_t(band)].get() : nullptr;
        n.b = eq_b ? (*eq_b)[size_t(band)].get() : nullptr;
        n.next = eq;
        eq = &n;
    }
    delay_node = {nullptr, delay_part, nullptr};
    has_delay = with_delay;
    delay = with_delay ? &delay_node : nullptr;
    att_node = {nullptr, att_a, att_b};
    att = &att_node;
    dyn_node = {nullptr, dyn_a, dyn_b};
    dyn = &dyn_node;
}

// Gives the address of the list's head, so that Insert and Remove change the channel's own list.
// Null means the channel has no such list, as for effects or a missing delay, and differs from an
// empty list, whose nodes are all taken.
Ds2416FreeList* Ds2416ChannelLists::ListFor(Ds2416BlockKind kind) {
    switch (kind) {
    case kDs2416KindEq:
        return &eq;
    case kDs2416KindDelay:
        return has_delay ? &delay : nullptr;
    case kDs2416KindAtt:
        return &att;
    case kDs2416KindDyn:
        return &dyn;
    default:
        return nullptr;
    }
}

// A kind without a list answers kDs2416InsertImpossible, while a list with no node left answers
// kDs2416NoMoreInserts from Insert.
int32_t Ds2416InsertOnChannel(Ds2416Block* block, Ds2416ChannelLists& lists) {
    if (block == nullptr) return kDs2416InsertImpossible;
    Ds2416FreeList* list = lists.ListFor(block->kind());
    if (list == nullptr) return kDs2416InsertImpossible;
    return block->Insert(list);
}

} // namespace mizar::hardware::ds2416
