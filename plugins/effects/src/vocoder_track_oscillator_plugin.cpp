/*
 * Builds the parameters and the kernel of the track oscillator, passes values to the kernel and
 * keeps the twelve note switches consistent with the chosen root and scale or chord type.
 * NoteParameterChange marks a change in changed_ and then lets Quantise, under lock_, rewrite the
 * notes, root or type that depend on it. PushParameters later empties changed_, sends the marked
 * values one by one and then hands over a full array. Values that Quantise derives are written
 * silently, so the notes among them are marked by hand. The Root display is steered through
 * rootDisplay_, which is applied at idle time.
 */
#include "plugins/effects/frame.h"
#include "plugins/effects/vocoder_effects.h"
#include "plugins/framework/parameter_kinds.h"

#include <initializer_list>
#include <new>

namespace mizar::plugins::effects {
namespace {

// A failed allocation of the object goes to FrontEndOutOfMemory, so the helpers below use the
// pointer without a test.
template <class T, class... Args> T* ToMake(Args&&... args) {
    T* made = new (std::nothrow) T(static_cast<Args&&>(args)...);
    if (!made) FrontEndOutOfMemory();
    return made;
}

// The index is the pitch class with C = 0. The Root switch stores it one higher, because its entry
// 0 is empty.
constexpr const char* kToNotes[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr const char* kToQuantizeNames[12] = {"Quantize C",   "Quantize Cis", "Quantize D",   "Quantize Dis",
                                              "Quantize E",   "Quantize F",   "Quantize Fis", "Quantize G",
                                              "Quantize Gis", "Quantize A",   "Quantize Ais", "Quantize B"};
constexpr const char* kToQuantizeShort[12] = {"Qtz C",   "Qtz Cis", "Qtz D",   "Qtz Dis", "Qtz E",   "Qtz F",
                                              "Qtz Fis", "Qtz G",   "Qtz Gis", "Qtz A",   "Qtz Ais", "Qtz B"};
// The index is the value of the type switch, and Quantise and AllowedPitchClasses rely on the
// order: 0 and 1 need no root, 2 and 3 are scales, and from 4 on the chord is built from
// kToChords[index - 4].
constexpr const char* kToTypes[38] = {
    "user",  "chromatic", "maj scale", "min scale", "maj chord", "6",     "6/9",   "7",
    "7sus4", "7/b5",      "7/b9",      "7/9",       "7/#9",      "7/#11", "7/b13", "7/13",
    "mj7",   "mj7/9",     "mj7/#11",   "add9",      "m",         "m6",    "m7",    "m7/b5",
    "m7/9",  "m7/11",     "m/mj7",     "m/mj7/9",   "m add9",    "dim",   "dim 7", "aug",
    "aug 7", "aug j7",    "sus2",      "sus4",      "drone",     "single"};

// How a chord type is built: a triad kind (0: none) and intervals added after it.
struct ToChordShape {
    int32_t triad;
    // Semitones above the root. Only the pitch class counts in the end, so a ninth is written as 2
    // and not 14: "6/9" is a triad plus 9 and 2.
    int32_t adds[4];
    // Tells real entries from the zeros that fill the array, since 0 is an interval too: "single"
    // adds just 0, the root itself.
    int32_t addCount;
};
// Types 4 .. 37.
constexpr ToChordShape kToChords[34] = {{2, {}, 0},      {2, {9}, 1},     {2, {9, 2}, 2},
                                        {2, {10}, 1},    {6, {10}, 1},    {0, {0, 4, 6, 10}, 4},
                                        {2, {10, 1}, 2}, {2, {10, 2}, 2}, {2, {10, 3}, 2},
                                        {2, {10, 6}, 2}, {2, {10, 8}, 2}, {2, {10, 9}, 2},
                                        {2, {11}, 1},    {2, {11, 2}, 2}, {2, {11, 6}, 2},
                                        {2, {2}, 1},     {3, {}, 0},      {3, {9}, 1},
                                        {3, {10}, 1},    {5, {10}, 1},    {3, {10, 2}, 2},
                                        {3, {10, 5}, 2}, {3, {11}, 1},    {3, {11, 2}, 2},
                                        {3, {2}, 1},     {5, {}, 0},      {5, {9}, 1},
                                        {4, {}, 0},      {4, {10}, 1},    {4, {11}, 1},
                                        {7, {}, 0},      {6, {}, 0},      {8, {}, 0},
                                        {0, {0}, 1}};

// Family slot of each parameter number (0: none).
constexpr int32_t kToSlots[46] = {0,  1,  2,  3,  4,  5,  6,  42, 43,  44,  45, 7,  8,  111, 112, 9,
                                  10, 11, 12, 13, 14, 15, 16, 17, 18,  67,  68, 69, 70, 71,  72,  73,
                                  74, 75, 76, 77, 78, 79, 80, 81, 115, 116, 82, 19, 20, 87};

} // namespace

VocoderTrackOscillatorPlugin::VocoderTrackOscillatorPlugin()
    : VocoderPluginBase(kVocoderTrackOscillatorId, 556, 253, 65) {
    PluginSetIdentity(*this, "ZORV 14 TrackOscillator", "ZORV TO", kVocoderTrackOscillatorId, 10, 0x200a0, 0,
                      0, "Filter");
}

VocoderTrackOscillatorPlugin::~VocoderTrackOscillatorPlugin() {
    // The kernel goes first, while the parameters still exist.
    kernel_.reset();
    for (auto& p : params_)
        p.reset();
}

// Gives null for 0 and for numbers outside the table. The plugin keeps ownership of the parameter.
PluginParameter* VocoderTrackOscillatorPlugin::GetParameter(int32_t index) const {
    return index > 0 && index < kSlots ? params_[index].get() : nullptr;
}

int VocoderTrackOscillatorPlugin::BuildParametersAndKernel() {
    kernel_.reset(ToMake<VocoderKernel>(static_cast<BuiltinPlugin*>(this), int32_t(512)));
    kernel_->ProcessorSetOwner(this);
    // Both helpers must exist before Quantise first runs, because AllowedPitchClasses uses them
    // without a null test.
    chord_.reset(ToMake<midifunctions::Chord>());
    keyScale_.reset(ToMake<midifunctions::MusicalKey>());
    // Kept and returned at the end, so the parameters are built whatever the kernel reports.
    const int32_t result = kernel_->VocoderKernelPrepare(input_channels, output_channels, sample_rate);
    DspBlockSetMode(*kernel_, 1);
    // While this is set, NoteParameterChange marks changes but skips Quantise, which reads the
    // root, type and note parameters without null tests and could meet ones that are not made yet.
    building_ = 1;

    BuiltinPlugin* const self = this;
    // params_ owns the parameter from here on; the switch pointers used after a put are borrowed.
    const auto put = [this](int32_t n, PluginParameter* p) { params_[n].reset(p); };
    const auto linear = [&](int32_t n, const char* name, const char* short_name, const char* unit, float lo,
                            float hi, int32_t steps) {
        put(n, ToMake<LinearParameter>(name, short_name, unit, lo, hi, steps, self, false, "%f", 0));
    };
    const auto frequency = [&](int32_t n, const char* name, const char* short_name, const char* unit,
                               float lo, float hi) {
        put(n,
            ToMake<FrequencyParameter>(name, short_name, unit, lo, hi, int32_t(100), self, false, "%f", -2));
    };
    const auto power = [&](int32_t n, const char* name, const char* short_name, const char* unit, float hi) {
        put(n, ToMake<PowerCurveParameter>(name, short_name, unit, 0.0f, hi, int32_t(3), int32_t(120), self,
                                           false, "%f", 3, 0.0f));
    };
    const auto switches = [&](int32_t n, const char* name, const char* short_name,
                              std::initializer_list<const char*> entries) {
        auto* s = ToMake<SwitchParameter>(name, short_name, "", int32_t(entries.size()), self, uint32_t(0));
        put(n, s);
        int32_t j = 0;
        for (const char* e : entries)
            s->SetEntry(j++, e, nullptr);
        return s;
    };
    const auto mode = [&](int32_t n, const char* name, const char* short_name, const char* first) {
        auto* s = ToMake<SwitchParameter>(name, short_name, "", int32_t(2), self, uint32_t(0));
        put(n, s);
        // The stored values run against the entry numbers: entry 0 ("LP" or "HP") stores 1 and
        // entry 1 ("BP") stores 0.
        s->SetEntryWithValue(0, first, 1.0f);
        s->SetEntryWithValue(1, "BP", 0.0f);
    };

    switches(1, "Analysis In", "Analysis", {"Track", "SideCh"});
    switches(2, "Synthesis In", "Synthesis", {"Track", "SideCh", "Osc.  "});
    linear(3, "Bands", "Bands", "", 5.0f, 20.0f, 15);
    frequency(4, "Low Frequency", "Low Freq.", "Hz", 75.0f, 750.0f);
    frequency(5, "High Frequency", "Hi Freq.", "Hz", 800.0f, 8000.0f);
    linear(6, "Formant Shift", "Shift", "", -1.0f, 1.0f, 100);
    frequency(11, "Formant Stretch", "Stretch", "", 0.5f, 2.0f);
    frequency(12, "Resonance", "Resonance", "", 0.5f, 4.0f);
    // A single step over 0..1 leaves two values, off and on.
    linear(15, "Freeze", "Freeze", "", 0.0f, 1.0f, 1);
    frequency(16, "Attack", "Attack", "ms", 0.2f, 200.0f);
    frequency(17, "Release", "Release", "ms", 2.0f, 2000.0f);
    switches(19, "U/V Source", "U/V Src,", {" OFF  ", "Noise ", "N +Syn", "Blend "});
    linear(20, "U/V Sensivity", "U/V Sens", "%", 0.0f, 100.0f, 100);
    linear(21, "U/V Level", "U/V Level", "%", 0.0f, 100.0f, 100);
    // With 48 steps over -24..24 each step is a whole number.
    linear(22, "Osc. Pitch", "OscPitch", "", -24.0f, 24.0f, 48);
    linear(23, "Osc. Ratio", "Osc. Ratio", "", 0.5f, 3.5f, 120);
    linear(24, "FM intensity", "FM int", "%", 0.0f, 100.0f, 100);
    switches(43, "Out", "Out", {" Voc  ", " Syn  ", " Ana  "});
    linear(44, "Output Level", "Out Level", "dB", -60.0f, 60.0f, 120);
    put(18, ToMake<SplitRangeParameter>("Stereo", "Stereo", "", 0.0f, 1.0f, 5.0f, int32_t(50), int32_t(100),
                                        self, false, "%f", 0));
    frequency(25, "Max. Frequency", "max. Freq", "Hz", 40.0f, 4000.0f);
    power(26, "Glide", "Glide", "ms", 1000.0f);
    linear(27, "Qtz. Strength", "Qtz.Str.", "%", 0.0f, 100.0f, 100);
    linear(42, "Tune", "Tune", "", 425.0f, 455.0f, 120);
    for (int32_t k = 0; k < 12; ++k)
        put(kQuantizeC + k, ToMake<SwitchParameter>(kToQuantizeNames[k], kToQuantizeShort[k], "", int32_t(2),
                                                    self, uint32_t(0)));
    for (int32_t k = 0; k < 12; ++k) {
        // The cast holds because the loop above put SwitchParameter objects at these numbers.
        auto* s = static_cast<SwitchParameter*>(params_[kQuantizeC + k].get());
        s->SetEntry(0, " OFF  ", nullptr);
        s->SetEntry(1, " ON  ", nullptr);
    }
    put(7, ToMake<SyncRateParameter>("LFO Rate", "LFO Rate", "Hz", 0.1f, 100.0f, int32_t(200), self, "%3.2f",
                                     3, true));
    linear(9, "LFO -> Formant", "LFO Formant", "", 0.0f, 1.0f, 100);
    power(10, "TO Vibrato", "TO Vib", "", 1.0f);
    switches(8, "LFO Waveform", "LFO Wave",
             {"TRI", "SAW DN", "SAW UP", "RECT1", "RECT2", "S/H", "LAG S/H", "SINE"});
    switches(45, "Stereo Mode", "Stereo Mode", {"m/s", "s/s"});
    mode(13, "LowBand Mode", "LB Mode", "LP");
    mode(14, "HiBand Mode", "HB Mode", "HP");
    {
        auto* root = ToMake<SwitchParameter>("Root", "Root", "", int32_t(13), self, uint32_t(0));
        put(kRoot, root);
        // Entry 0 is blank and means no root. The twelve notes start disabled, as fits the types
        // that use no root, until RootEntries opens them.
        root->SetEntry(0, "", nullptr);
        for (int32_t k = 0; k < 12; ++k)
            root->SetEntry(k + 1, kToNotes[k], nullptr);
        for (int32_t v = 1; v <= 12; ++v)
            root->EnableEntry(float(v), false);
    }
    {
        auto* type =
            ToMake<SwitchParameter>("Scale/Chord Type", "Scale/Chord", "", int32_t(38), self, uint32_t(6));
        put(kType, type);
        for (int32_t j = 0; j < 38; ++j)
            type->SetEntry(j, kToTypes[j], nullptr);
    }

    for (int32_t n = 1; n < 46; ++n)
        if (params_[n]) VocoderHoldParameter(kToSlots[n], params_[n].get());
    PluginNumberParameters(*this);
    VocoderApplyFactoryDefaults();
    // Cleared only after the factory values are in, so that applying them does not set off
    // Quantise and rewrite one default from another.
    building_ = 0;
    // Marks each parameter for the first push; bits from 46 on stand for no parameter, and
    // PushParameters ignores them.
    changed_.store(~uint64_t(1), std::memory_order_release);
    CountChange();
    return result;
}

// Returns a mask in which bit k allows pitch class k, C = 0. Root 3 (D) with type 9 ("7/b5") adds
// 0, 4, 6 and 10 to 2, which gives 2, 6, 8 and 12, the last folded to 0: C, D, F# and G#, mask 1 +
// 4 + 64 + 256 = 325. chord_ and keyScale_ are reused as working objects on each call, so the
// caller must hold lock_.
uint32_t VocoderTrackOscillatorPlugin::AllowedPitchClasses(float root, float type) {
    // Root values 1..12 become 0..11; the empty root 0 is treated as C.
    int32_t r = int32_t(root) - 1;
    if (r < 0) r = 0;
    if (r > 11) r = 11;
    chord_->Clear();
    const midifunctions::SpelledNote note(r, midifunctions::Natural);
    chord_->SetRoot(note);
    keyScale_->SetKey(note, midifunctions::Major);
    int32_t t = int32_t(type);
    // A type outside 1..37, "user" included, counts as the major chord, which keeps t - 4 inside
    // the 34 shapes.
    if (t < 1 || t > 37) t = 4;
    uint32_t bits = 0;
    if (t < 4) {
        // Type 2 needs no call of its own, since SetKey has already asked for Major.
        if (t == 1) keyScale_->SetMode(midifunctions::Chromatic);
        if (t == 3) keyScale_->SetMode(midifunctions::Minor);
        for (int32_t pc : keyScale_->ScalePitchClasses())
            bits |= 1u << (pc % 12);
        return bits;
    }
    const ToChordShape& shape = kToChords[t - 4];
    // A shape without a triad starts from the cleared chord and lists its tones itself, the root's
    // 0 included.
    if (shape.triad != 0) chord_->SetKind(shape.triad);
    for (int32_t i = 0; i < shape.addCount; ++i)
        chord_->AddInterval(shape.adds[i]);
    for (int32_t pc : chord_->PitchClasses())
        bits |= 1u << (pc % 12);
    return bits;
}

// Does not touch changed_ itself; Quantise marks the notes that the kernel has to receive.
void VocoderTrackOscillatorPlugin::SetSilently(int32_t number, float value) {
    params_[number]->SetValue(value, kSourceSilent);
}

// Makes either the twelve notes selectable or the empty entry, and closes the other side.
void VocoderTrackOscillatorPlugin::RootEntries(bool keyed) {
    auto* root = static_cast<SwitchParameter*>(params_[kRoot].get());
    root->EnableEntry(0.0f, !keyed);
    for (int32_t v = 1; v <= 12; ++v)
        root->EnableEntry(float(v), keyed);
}

// State 0 stands for disabled and 2 for enabled.
void VocoderTrackOscillatorPlugin::SetRootDisplay(int32_t state) {
    rootDisplay_.store(state, std::memory_order_release);
}

// Runs with lock_ held, after parameter n has its new value. A changed note turns the type to
// "user"; a changed type or root derives the notes. R and T are local copies kept in step with
// what is written, because the later tests depend on them.
void VocoderTrackOscillatorPlugin::Quantise(int32_t n) {
    float R = params_[kRoot]->GetValue();
    float T = params_[kType]->GetValue();
    const auto mark = [this](int32_t k) {
        changed_.fetch_or(uint64_t(1) << (kQuantizeC + k), std::memory_order_acq_rel);
    };
    // The root goes to the saved root, and only the empty entry stays selectable.
    const auto park_root = [&] {
        savedRoot_ = R;
        SetRootDisplay(0);
        // The empty entry is opened before the root is set to it.
        RootEntries(false);
        SetSilently(kRoot, 0.0f);
        R = 0.0f;
    };
    if (n >= kQuantizeC && n < kQuantizeC + 12) {
        // Notes set by hand are the user pattern. All twelve are saved, so that choosing "user"
        // again later brings them back.
        for (int32_t k = 0; k < 12; ++k)
            savedPattern_[k] = params_[kQuantizeC + k]->GetValue();
        SetSilently(kType, 0.0f);
        if (R > 0.0f) park_root();
        // Nothing is derived here, and NoteParameterChange has already marked the changed note.
        return;
    }
    if (n == kType) {
        // Neither type uses a root. "user" restores the saved notes and, once the root is parked,
        // stops at the test for two zeros below; "chromatic" goes on and allows all twelve.
        if (T <= 1.0f) {
            if (T == 0.0f)
                for (int32_t k = 0; k < 12; ++k) {
                    SetSilently(kQuantizeC + k, savedPattern_[k]);
                    mark(k);
                }
            if (R > 0.0f) park_root();
        } else if (R == 0.0f) {
            // A scale or chord needs a root, so the parked one comes back, and its entry is opened
            // before the value is set.
            SetRootDisplay(2);
            RootEntries(true);
            SetSilently(kRoot, savedRoot_);
            R = savedRoot_;
        }
    }
    if (n == kRoot && R > 0.0f) {
        // Once a note is chosen, the empty entry can no longer be picked.
        static_cast<SwitchParameter*>(params_[kRoot].get())->EnableEntry(0.0f, false);
        if (T <= 1.0f) {
            // A root forced in under a free type enters the keyed regime whole: C .. B become
            // selectable and the Root display is enabled, as for any scale or chord type.
            RootEntries(true);
            SetRootDisplay(2);
            // Type 2 is "maj scale": choosing E under "user" switches on C#, D#, E, F#, G#, A and
            // B.
            SetSilently(kType, 2.0f);
            T = 2.0f;
        }
    }
    if (n != kRoot && n != kType) return;
    // With root and type both 0, AllowedPitchClasses would fall back to a C major chord and
    // overwrite the user's own notes.
    if (R == 0.0f && T == 0.0f) return;
    const uint32_t allowed = AllowedPitchClasses(R, T);
    // All twelve notes are written and marked, even those that keep their value, so the kernel
    // receives a complete set.
    for (int32_t k = 0; k < 12; ++k) {
        SetSilently(kQuantizeC + k, (allowed >> k) & 1u ? 1.0f : 0.0f);
        mark(k);
    }
}

void VocoderTrackOscillatorPlugin::NoteParameterChange(int32_t number) {
    if (number < 1 || number >= 46 || !params_[number]) return;
    // Marked before the building_ test, so changes made during construction are recorded as well.
    changed_.fetch_or(uint64_t(1) << number, std::memory_order_acq_rel);
    if (building_) return;
    std::lock_guard<std::recursive_mutex> g(lock_);
    Quantise(number);
}

void VocoderTrackOscillatorPlugin::PushParameter(int32_t index) {
    if (index < 1 || index >= 46 || !kernel_) return;
    // Cleared before the value is read, so a change arriving in between is marked again and goes
    // out with the next PushParameters.
    changed_.fetch_and(~(uint64_t(1) << index), std::memory_order_acq_rel);
    if (const PluginParameter* p = params_[index].get()) kernel_->VocoderKernelSetParam(index, p->GetValue());
}

void VocoderTrackOscillatorPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    // The single values first (the vibrato depth and the quantised notes), then the full set.
    const uint64_t todo = changed_.exchange(0, std::memory_order_acq_rel);
    for (int32_t n = 1; n < 46; ++n)
        if ((todo >> n) & 1u)
            if (const PluginParameter* p = params_[n].get()) kernel_->VocoderKernelSetParam(n, p->GetValue());
    // A parameter that does not exist counts as 0.
    const auto V = [this](int32_t n) { return params_[n] ? params_[n]->GetValue() : 0.0f; };
    // The array follows an order of its own, not the parameter numbers: index 3 holds Stereo Mode
    // (45), index 4 Low Frequency (4) and index 7 Formant Stretch (11). Index 11 is a constant 0
    // and index 31 the sample rate. Inserting a value shifts those after it, so the order has to
    // match what VocoderKernelSetParams reads.
    const float v[kVocoderParams] = {V(1),  V(2),  V(3),  V(45), V(4),  V(5),  V(6),  V(11),
                                     V(12), V(13), V(14), 0.0f,  V(15), V(16), V(17), V(18),
                                     V(19), V(20), V(21), V(22), V(23), V(24), V(25), V(26),
                                     V(27), V(42), V(43), V(44), V(7),  V(8),  V(9),  sample_rate};
    // lastFull_ keeps a copy of the last full set, and fullPushes_ counts how many were sent.
    for (int32_t i = 0; i < kVocoderParams; ++i)
        lastFull_[i] = v[i];
    kernel_->VocoderKernelSetParams(v);
    ++fullPushes_;
    process_result = kernel_->VocoderTailLength();
}

void VocoderTrackOscillatorPlugin::Process(int) {
    if (!kernel_) return;
    // The tempo goes in before the block is processed, so the block runs with the current one.
    kernel_->ProcessorSetTempo(tempo);
    FrontEndProcess(*this, kernel_.get());
}

bool VocoderTrackOscillatorPlugin::Reset(int32_t) {
    // Without a kernel the error stays 0 and the reset reports success.
    const int32_t e = kernel_ ? kernel_->VocoderKernelReset() : 0;
    BuiltinPlugin::Reset(0);
    return e == 0;
}

bool VocoderTrackOscillatorPlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return inputs == 2 && outputs == 2;
}

void VocoderTrackOscillatorPlugin::SetSampleRate(float rate) {
    // Compared before the base class receives the new rate; the kernel is then prepared from the
    // sample_rate member.
    const bool changed = rate != sample_rate;
    BuiltinPlugin::SetSampleRate(rate);
    if (!changed || !kernel_) return;
    try {
        kernel_->VocoderKernelPrepare(input_channels, output_channels, sample_rate);
    } catch (...) {
        // A refused allocation keeps the kernel as it was built.
    }
    // Reached even when the preparation threw, so the next push sends the full set again either
    // way.
    changed_.store(~uint64_t(1), std::memory_order_release);
    CountChange();
}

void VocoderTrackOscillatorPlugin::PanelIdleHook() {
    ApplyRootDisplay();
}

// Returns null when the object cannot be allocated. Otherwise the caller owns it and has
// BuildParametersAndKernel still to run.
BuiltinPlugin* CreateVocoderTrackOscillatorPlugin() {
    return new (std::nothrow) VocoderTrackOscillatorPlugin();
}

} // namespace mizar::plugins::effects
