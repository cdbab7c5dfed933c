/*
 * Runs the front end of a stereo filter bank with two sets of twenty band levels: it builds the 61
 * parameters and the kernel, and carries values from one to the other. NoteParameterChange records
 * a change as a bit in changed_; PushParameters empties that set and sends the marked values
 * through Send. A change of the band count also rewrites the levels in Resample, which spreads the
 * old curve over the new number of bands. lock_ guards the state that spans one band-count change,
 * while changed_ is atomic and is used without it. BuildParametersAndKernel has to run first;
 * until then nothing is sent.
 */
#include "plugins/effects/frame.h"
#include "plugins/effects/vocoder_effects.h"
#include "plugins/framework/parameter_kinds.h"

#include <cstdio>
#include <initializer_list>
#include <new>

namespace mizar::plugins::effects {
namespace {

// A failed allocation of the object goes to FrontEndOutOfMemory, so waves and mode can call the
// entry setters on the result at once.
template <class T, class... Args> T* FbMake(Args&&... args) {
    T* made = new (std::nothrow) T(static_cast<Args&&>(args)...);
    if (!made) FrontEndOutOfMemory();
    return made;
}

// The index is the entry number in both LFO waveform switches, so the order here fixes what a
// stored value selects.
constexpr const char* kFbWaves[8] = {"TRI", "SAW DN", "SAW UP", "RECT1", "RECT2", "S/H", "LAG S/H", "SINE"};

// Family slot of each parameter number (0: none).
int32_t FbSlotOf(int32_t n) {
    // The forty levels map by offset: numbers 1..20 go to slots 21..40 and 33..52 to 46..65, so
    // number 33 gets 13 + 33 = 46.
    if (n >= 1 && n <= 20) return 20 + n;
    if (n >= 33 && n <= 52) return 13 + n;
    switch (n) {
    case 21:
        return 108;
    case 22:
        return 3;
    case 23:
        return 12;
    case 24:
        return 87;
    case 25:
        return 4;
    case 26:
        return 5;
    case 27:
        return 6;
    case 28:
        return 8;
    case 29:
        return 41;
    case 30:
        return 42;
    case 31:
        return 43;
    case 32:
        return 44;
    case 53:
        return 109;
    case 54:
        return 66;
    case 55:
        return 110;
    case 56:
        return 111;
    case 57:
        return 112;
    case 58:
        return 85;
    case 59:
        return 86;
    case 60:
        return 84;
    case 61:
        return 20;
    default:
        return 0;
    }
}

// The parameters keep their names by address: the forty level names live as long as the program.
struct FbLevelNames {
    // Sized for the longest text with its terminating zero: "Level 20 B" takes 11 of 16 bytes,
    // "Lvl20B" 7 of 8.
    char longNames[40][16];
    char shortNames[40][8];
};

// The table is filled on the first call, with other threads waiting for it as C++ requires, and
// plugin instances then share it.
const FbLevelNames& FbLevelNamesOf() {
    static const FbLevelNames names = [] {
        FbLevelNames n{};
        for (int32_t i = 0; i < 40; ++i) {
            // Indices 0..19 are set A and 20..39 set B: i = 25 gives band 25 % 20 + 1 = 6 and 'B'.
            // One-digit bands get an extra space, so "Level  6 B" is as long as "Level 16 B".
            const int32_t band = i % 20 + 1;
            const char set = i < 20 ? 'A' : 'B';
            std::snprintf(n.longNames[i], sizeof n.longNames[i], band < 10 ? "Level  %d %c" : "Level %d %c",
                          band, set);
            std::snprintf(n.shortNames[i], sizeof n.shortNames[i], band < 10 ? "Lvl %d%c" : "Lvl%d%c", band,
                          set);
        }
        return n;
    }();
    return names;
}

} // namespace

VocoderFilterbankPlugin::VocoderFilterbankPlugin() : VocoderPluginBase(kVocoderFilterbankId, 469, 279, 55) {
    // Both snapshots start as a flat curve at 100, the top of the level range, until Resample
    // takes real ones.
    for (int32_t i = 0; i < 20; ++i)
        snapshotA_[i] = snapshotB_[i] = 100.0f;
    PluginSetIdentity(*this, "ZORV 14 Filterbank", "ZORV FB", kVocoderFilterbankId, 10, 0x20020, 0, 0,
                      "Filter");
}

VocoderFilterbankPlugin::~VocoderFilterbankPlugin() {
    // The kernel reads sibling values from the parameters: it goes first.
    kernel_.reset();
    xTable_.reset();
    for (auto& p : params_)
        p.reset();
}

// Parameter numbers start at 1, so index 0 gives null just like an index past the end. The plugin
// keeps ownership of what it returns.
PluginParameter* VocoderFilterbankPlugin::GetParameter(int32_t index) const {
    return index > 0 && index < kSlots ? params_[index].get() : nullptr;
}

// Makes the kernel first, then the parameters, and last gives these their slots, numbers and
// factory values. The result of configuring the kernel is returned only at the end, so the whole
// parameter set exists whatever it reports.
int VocoderFilterbankPlugin::BuildParametersAndKernel() {
    kernel_.reset(FbMake<VocoderFilterbankKernel>(static_cast<BuiltinPlugin*>(this), int32_t(512)));
    xTable_.reset(FbMake<FloatArray>(int32_t(20)));
    // The object can exist while its array does not, so the array pointer is tested separately.
    if (!xTable_->xValues) FrontEndOutOfMemory();
    kernel_->ProcessorSetOwner(this);
    const int32_t result =
        kernel_->VocoderFilterbankKernelConfigure(input_channels, output_channels, sample_rate);
    // The x positions are 0..19, one per level; Resample later sets only the y values.
    for (int32_t i = 0; i < 20; ++i)
        xTable_->FloatArrayFillFrom(i, float(i));

    // params_[n] takes ownership, so the raw pointers that the helpers below go on using are
    // borrowed.
    const auto put = [this](int32_t n, PluginParameter* p) {
        if (!p) FrontEndOutOfMemory();
        params_[n].reset(p);
        return p;
    };
    const auto linear = [&](int32_t n, const char* name, const char* short_name, const char* unit, float lo,
                            float hi, int32_t steps) {
        put(n, FbMake<LinearParameter>(name, short_name, unit, lo, hi, steps,
                                       static_cast<BuiltinPlugin*>(this), false, "%f", 0));
    };
    const auto frequency = [&](int32_t n, const char* name, const char* short_name, const char* unit,
                               float lo, float hi) {
        put(n, FbMake<FrequencyParameter>(name, short_name, unit, lo, hi, int32_t(100),
                                          static_cast<BuiltinPlugin*>(this), false, "%f", -2));
    };
    const auto split = [&](int32_t n, const char* name, const char* short_name, float lo, float mid,
                           float hi) {
        put(n, FbMake<SplitRangeParameter>(name, short_name, "", lo, mid, hi, int32_t(50), int32_t(100),
                                           static_cast<BuiltinPlugin*>(this), false, "%f", 0));
    };
    const auto level = [&](int32_t n, int32_t band, char set) {
        // The names come from the static table because text built in a local buffer would be gone
        // once this helper returns.
        const FbLevelNames& names = FbLevelNamesOf();
        // Band 3 of set B gives 20 + 3 - 1 = 22, the index under which the table holds "Level  3
        // B".
        const int32_t i = (set == 'A' ? 0 : 20) + band - 1;
        const char* name = names.longNames[i];
        const char* short_name = names.shortNames[i];
        put(n, FbMake<PowerCurveParameter>(name, short_name, "%", 0.0f, 100.0f, int32_t(2), int32_t(120),
                                           static_cast<BuiltinPlugin*>(this), false, "%f", 3, 0.0f));
    };
    const auto rate = [&](int32_t n, const char* short_name, float hi) {
        // Number 30 is named LFO1 and any other number LFO2, so a third rate would need its own
        // case here.
        put(n, FbMake<SyncRateParameter>(n == 30 ? "LFO1 Rate" : "LFO2 Rate", short_name, "Hz", 0.1f, hi,
                                         int32_t(200), static_cast<BuiltinPlugin*>(this), "%3.2f", 3, true));
    };
    const auto switches = [&](int32_t n, const char* name, const char* short_name,
                              std::initializer_list<const char*> entries) {
        // The entry count comes from the list itself, so the two cannot disagree; the position in
        // the list is the entry number.
        auto* s = FbMake<SwitchParameter>(name, short_name, "", int32_t(entries.size()),
                                          static_cast<BuiltinPlugin*>(this), uint32_t(0));
        put(n, s);
        int32_t j = 0;
        for (const char* e : entries)
            s->SetEntry(j++, e, nullptr);
        return s;
    };
    const auto waves = [&](int32_t n, const char* short_name) {
        auto* s = FbMake<SwitchParameter>("LFO Waveform", short_name, "", int32_t(8),
                                          static_cast<BuiltinPlugin*>(this), uint32_t(0));
        put(n, s);
        for (int32_t j = 0; j < 8; ++j)
            s->SetEntry(j, kFbWaves[j], nullptr);
    };
    // The band modes store 1 for their first entry and 0 for "BP".
    const auto mode = [&](int32_t n, const char* name, const char* short_name, const char* first) {
        auto* s = FbMake<SwitchParameter>(name, short_name, "", int32_t(2), static_cast<BuiltinPlugin*>(this),
                                          uint32_t(0));
        put(n, s);
        s->SetEntryWithValue(0, first, 1.0f);
        s->SetEntryWithValue(1, "BP", 0.0f);
    };

    // Fifteen steps over 5..20 make each step one whole band.
    linear(22, "Bands", "Bands", "", 5.0f, 20.0f, 15);
    frequency(25, "Low Frequency", "LoFreq.", "Hz", 75.0f, 750.0f);
    frequency(26, "High Frequency", "HiFreq.", "Hz", 800.0f, 8000.0f);
    split(27, "Formant Shift", "Shift", -2.0f, 0.0f, 2.0f);
    split(23, "Stereo", "Stereo", 0.0f, 1.0f, 5.0f);
    frequency(28, "Resonance", "Res", "", 0.5f, 16.0f);
    for (int32_t b = 1; b <= 20; ++b)
        level(b, b, 'A');
    // Set B begins at number 33, because 21..32 belong to other parameters.
    for (int32_t b = 1; b <= 20; ++b)
        level(32 + b, b, 'B');
    linear(54, "Level A<>B", "A<>B", "%", 0.0f, 100.0f, 100);
    linear(61, "Output Level", "OutLvl", "dB", -60.0f, 60.0f, 120);
    rate(30, "Lfo1Rt", 200.0f);
    rate(58, "Lfo2Rt", 100.0f);
    put(32, FbMake<PowerCurveParameter>("LFO -> Formant", "LfoFmt", "", 0.0f, 1.0f, int32_t(2), int32_t(100),
                                        static_cast<BuiltinPlugin*>(this), false, "%f", 3, 0.0f));
    linear(60, "LFO -> Xfade", "LfoXfd", "", 0.0f, 1.0f, 100);
    waves(31, "Lfo1Wv");
    waves(59, "Lfo2Wv");
    switches(24, "Stereo Mode", "StrMde", {"m/s", "s/s"});
    switches(55, "Distortion", "Dist", {"OFF", "ON"});
    linear(21, "BoostA", "BoostA", "dB", -20.0f, 20.0f, 120);
    linear(53, "BoostB", "BoostB", "dB", -20.0f, 20.0f, 120);
    mode(56, "LowBand Mode", "LB Mode", "LP");
    mode(57, "HiBand Mode", "HB Mde", "HP");
    switches(29, "Slope", "Slope", {" 1 ", " 2 "});

    for (int32_t n = 1; n < kSlots; ++n)
        if (params_[n]) VocoderHoldParameter(FbSlotOf(n), params_[n].get());
    PluginNumberParameters(*this);
    VocoderApplyFactoryDefaults();
    // The first block hands every value to the kernel.
    changed_.store(~uint64_t(1), std::memory_order_release);
    CountChange();
    return result;
}

int32_t VocoderFilterbankPlugin::LastPushed() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return lastPushed_;
}

// During a band-count change this stays at the earlier count until a change of another parameter
// is noted.
float VocoderFilterbankPlugin::CommittedBandCount() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return committedBands_;
}

// Refits both level sets to the new band count. The caller must hold lock_, since the snapshots
// and xTable_ carry over from one step of a change to the next.
void VocoderFilterbankPlugin::Resample() {
    if (lastPushed_ != kBands) {
        // A band-count change begins: the levels as they are now are the curve every step of it
        // resamples, so a drag down and back up restores them.
        for (int32_t i = 0; i < 20; ++i) {
            snapshotA_[i] = params_[kLevelA1 + i]->GetValue();
            snapshotB_[i] = params_[kLevelB1 + i]->GetValue();
        }
        // The curve belongs to the count that was in force when the levels were set, not to the
        // one in the parameter, which has already changed.
        snapshotBands_ = committedBands_;
    }
    const float c = params_[kBands]->GetValue();
    const int32_t n = int32_t(c);
    // The step lays the new bands over the old curve end to end: from 20 bands to 5 it is 19 / 4 =
    // 4.75, so the lookups fall at 0, 4.75, 9.5, 14.25 and 19. A count of 1 would divide by zero
    // and gets step 0.
    const float d = c > 1.0f ? (snapshotBands_ - 1.0f) / (c - 1.0f) : 0.0f;
    // The levels set here are the front-end's own doing: the host hears of none of them.
    const uint32_t before = state_word.fetch_or(kStateNoHostNotice, std::memory_order_acq_rel);
    for (int32_t set = 0; set < 2; ++set) {
        xTable_->FloatArraySetY(set == 0 ? snapshotA_ : snapshotB_);
        const int32_t first = set == 0 ? kLevelA1 : kLevelB1;
        float x = 0.0f;
        // Levels above the new count keep their values, and the bound of 20 keeps the index inside
        // one set.
        for (int32_t j = 0; j < n && j < 20; ++j) {
            params_[first + j]->SetValue(xTable_->FloatArrayLookup(x), kSourceNormal);
            x += d;
        }
    }
    // The bit is cleared only if this call set it, so a caller that had already silenced the host
    // finds it still silenced.
    if (!(before & kStateNoHostNotice)) state_word.fetch_and(~kStateNoHostNotice, std::memory_order_acq_rel);
}

void VocoderFilterbankPlugin::NoteParameterChange(int32_t number) {
    // The range keeps the index inside params_ and the shift below within 64 bits.
    if (number < 1 || number > 61 || !params_[number]) return;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (number == kBands && xTable_) {
            Resample();
        } else if (lastPushed_ == kBands) {
            // The first other change after a band-count change commits the count.
            committedBands_ = params_[kBands]->GetValue();
        }
        // Written last, because Resample compares the previous number with kBands to see whether a
        // new change begins.
        lastPushed_ = number;
    }
    // Marked after the levels are rewritten, so a thread that takes this bit from changed_ also
    // sees the resampled levels.
    changed_.fetch_or(uint64_t(1) << number, std::memory_order_acq_rel);
}

// Reads the value at the moment of sending, so several changes between two pushes reach the kernel
// as one value, the latest.
void VocoderFilterbankPlugin::Send(int32_t number) noexcept {
    if (!kernel_ || !params_[number]) return;
    ++sends_;
    kernel_->VocoderFilterbankKernelSetParam(number, params_[number]->GetValue());
}

void VocoderFilterbankPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    // The exchange takes the set and clears it in one step, so a change noted while this runs
    // stays marked for the next call.
    uint64_t todo = changed_.exchange(0, std::memory_order_acq_rel);
    // The band layout first, so the levels that follow land in the bands of the new count.
    if ((todo >> kBands) & 1u) {
        Send(kBands);
        todo &= ~(uint64_t(1) << kBands);
    }
    for (int32_t n = 1; n <= 61 && todo; ++n)
        if ((todo >> n) & 1u) {
            todo &= ~(uint64_t(1) << n);
            Send(n);
        }
    // Read after the sends, so that it reflects the values just handed over.
    process_result = kernel_->VocoderTailLength();
}

void VocoderFilterbankPlugin::PushParameter(int32_t index) {
    if (index < 1 || index > 61) return;
    // Cleared before the value is read: a change arriving in between sets the bit again and goes
    // out with the next PushParameters. Clearing afterwards could lose it.
    changed_.fetch_and(~(uint64_t(1) << index), std::memory_order_acq_rel);
    Send(index);
}

void VocoderFilterbankPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool VocoderFilterbankPlugin::Reset(int32_t) {
    // Without a kernel the error stays 0 and the reset counts as a success.
    const int32_t e = kernel_ ? kernel_->VocoderFilterbankKernelReset() : 0;
    BuiltinPlugin::Reset(0);
    std::lock_guard<std::recursive_mutex> g(lock_);
    lastPushed_ = kNonePushed;
    return e == 0;
}

bool VocoderFilterbankPlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return inputs == 2 && outputs == 2;
}

void VocoderFilterbankPlugin::SetSampleRate(float rate) {
    // Compared before the base class receives the new rate. An unchanged rate leaves the kernel as
    // it is.
    const bool changed = rate != sample_rate;
    BuiltinPlugin::SetSampleRate(rate);
    if (!changed || !kernel_) return;
    try {
        kernel_->VocoderFilterbankKernelConfigure(input_channels, output_channels, sample_rate);
    } catch (...) {
        // A refused allocation leaves the kernel without banks: it then passes nothing.
    }
    // Reached after a refused allocation too, so the values are marked for sending whether or not
    // the configuration succeeded.
    changed_.store(~uint64_t(1), std::memory_order_release);
    CountChange();
}

void VocoderFilterbankPlugin::PanelParameterChanged(int32_t number, int32_t) {
    if (number == kBands) state_word.fetch_or(kStateFrontEndRedraw, std::memory_order_acq_rel);
}

// Returns null when the object cannot be allocated. Otherwise the caller owns a plugin that still
// needs BuildParametersAndKernel.
BuiltinPlugin* CreateVocoderFilterbankPlugin() {
    return new (std::nothrow) VocoderFilterbankPlugin();
}

} // namespace mizar::plugins::effects
