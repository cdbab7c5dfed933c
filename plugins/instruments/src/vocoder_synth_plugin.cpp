/*
 * Creates the parameters and three processors of the vocoder synthesizer and runs them in series
 * for each block: the voice engine makes the carrier, the vocoder kernel uses it, and the ensemble
 * works in place on the result. A parameter change just sets a bit in changed_. PushParameters
 * later collects the bits, hands the values to the engine in a fixed order and has PushAll send
 * complete value tables to the kernel and the ensemble. BuildParametersAndKernel has to run first,
 * since Process and PushParameters do nothing until all three processors exist. Two indices are
 * shared by the Dual and FM parameter pairs, and ShowPair decides which pair GetParameter returns
 * there.
 */
#include "plugins/instruments/vocoder_synth_plugin.h"

#include "graphics/exceptions.h"
#include "plugins/framework/library.h"
#include "plugins/framework/parameter_kinds.h"
#include "plugins/instruments/frontends/family.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

namespace mizar::plugins::instruments {
namespace {

// Settings positions of the 48 indices (0: none); 28 and 30 are those of whichever pair shows.
constexpr int32_t kVocSynthPositions[kVocoderSynthSlots] = {
    0,   3,   4,   5,   6,   42, 43, 44,  7,  8,   111, 112, 110, 9,  10, 11, 12,
    13,  14,  15,  88,  117, 89, 90, 68,  91, 92,  93,  94,  0,   96, 97, 98, 99,
    100, 101, 102, 103, 104, 85, 86, 114, 83, 105, 106, 107, 19,  20, 113};
// The same numbers as entries 28 and 30 of the table above. ShowPair writes to these positions
// when the pair changes, so both places must agree.
constexpr int32_t kVocPositionFine = 94, kVocPositionCoarse = 96;

// Reports errno, or 8 when errno is zero, so the exception never carries a zero error code.
[[noreturn]] void VocSynthAllocationFailed() {
    graphics::GfxThrowSystemError(errno != 0 ? uint32_t(errno) : 8u);
}

// A missing parameter reads as 0, which lets PushAll build its tables without testing each index.
float VocSynthValueOf(const PluginParameter* p) {
    return p ? p->GetValue() : 0.0f;
}

} // namespace

// Any entry other than 1 and 2 counts as off, and all three results are written in every case.
// Both effects use a wet value of 50; the second has a little less depth, 20 instead of 23, and
// adds a cross value of 20.
void VocoderSynthEnsembleValues(int32_t entry, float& wet, float& depth, float& cross) noexcept {
    switch (entry) {
    case 1:
        wet = 50.0f, depth = 23.0f, cross = 0.0f;
        break;
    case 2:
        wet = 50.0f, depth = 20.0f, cross = 20.0f;
        break;
    default:
        wet = 0.0f, depth = 0.0f, cross = 0.0f;
        break;
    }
}

VocoderSynthPlugin::VocoderSynthPlugin()
    : VocoderPluginBase(kVocoderSynthId, kVocSynthPanelWidth, kVocSynthPanelHeight, kVocSynthPanelSlots) {
    PluginSetIdentity(*this, "ZORV 14 PolySynth", "ZORV PS", kVocoderSynthId, 10, 0x201A0, 0, 0, nullptr);
}

VocoderSynthPlugin::~VocoderSynthPlugin() {
    // The engine and the kernel read parameters while they go: they go first.
    delete engine;
    delete kernel;
    delete ensemble;
    engine = nullptr;
    kernel = nullptr;
    ensemble = nullptr;
    // These two slots point at parameters that the four members below own. They are emptied first,
    // because otherwise the loop over slots_ would delete the shown pair a second time. The pair
    // not shown is in no slot, so it can be reached only through its members.
    slots_[kVocSynthPairFine].store(nullptr);
    slots_[kVocSynthPairCoarse].store(nullptr);
    for (PluginParameter** p : {&ratioCoarse, &ratioFine, &osc2Semitone, &detune}) {
        delete *p;
        *p = nullptr;
    }
    for (auto& slot : slots_)
        delete slot.exchange(nullptr);
}

VocoderSynthEngine* VocoderSynthPlugin::MakeEngine() {
    return new (std::nothrow) VocoderSynthEngine(512);
}

// Index 0, an index out of range and an index without a parameter, such as 29, all give null. The
// acquire load pairs with the release stores in put and ShowPair, so a thread that sees a pointer
// also sees the finished object.
PluginParameter* VocoderSynthPlugin::GetParameter(int32_t index) const {
    if (index < 1 || index >= kVocoderSynthSlots) return nullptr;
    return slots_[size_t(index)].load(std::memory_order_acquire);
}

// Allocates and prepares the processors, creates the parameters, then applies the factory values
// and resets. A failed allocation throws, while a failed prepare only adds to the returned sum,
// and the parameters are still built.
int VocoderSynthPlugin::BuildParametersAndKernel() {
    // 1 .. 4: the three processing objects.
    engine = MakeEngine();
    if (!engine) VocSynthAllocationFailed();
    kernel = new (std::nothrow) VocoderKernel(this, 512);
    if (!kernel) VocSynthAllocationFailed();
    ensemble = new (std::nothrow) ModDelayKernel();
    if (!ensemble) VocSynthAllocationFailed();
    engine->ProcessorSetOwner(this);
    kernel->ProcessorSetOwner(this);
    ensemble->ProcessorSetOwner(this);
    // The engine is prepared for one channel in and out because the voices render mono; Process
    // copies that channel to the second output. The ensemble has the output count on both sides
    // because it reads and writes the same buffers.
    const int result = engine->EnginePrepare(1, 1, sample_rate) +
                       kernel->VocoderKernelPrepare(input_channels, output_channels, sample_rate) +
                       ensemble->ModDelayKernelConfigure(output_channels, output_channels, sample_rate);
    DspBlockSetMode(*kernel, 1);

    // 5. The parameters in their order, each at its index.
    auto put = [&](int32_t index, PluginParameter* p) {
        slots_[size_t(index)].store(p, std::memory_order_release);
        return p;
    };
    auto linear = [&](int32_t index, const char* name, const char* short_name, const char* unit, float lo,
                      float hi, int32_t steps) {
        return put(index, new LinearParameter(name, short_name, unit, lo, hi, steps, this, false, "%f", 0));
    };
    // Serves times and ratios as well as frequencies, such as "Attack" and "Resonance", with 100
    // steps each.
    auto frequency = [&](int32_t index, const char* name, const char* short_name, const char* unit, float lo,
                         float hi) {
        return put(index, new FrequencyParameter(name, short_name, unit, lo, hi, 100, this, false, "%f", -2));
    };
    auto power = [&](int32_t index, const char* name, const char* short_name, const char* unit, float hi,
                     int32_t curve, int32_t steps) {
        return put(index, new PowerCurveParameter(name, short_name, unit, 0.0f, hi, curve, steps, this, false,
                                                  "#3.3f", 3, 0.0f));
    };
    // The order of the entries gives the value each one stands for, and other code compares with
    // it: PushAll treats "Out" at 1 as " Syn  ", and ShowPair treats "Synthesis" at 1 as "FM".
    // Reordering a list changes behaviour, not just text.
    auto switches = [&](int32_t index, const char* name, const char* short_name,
                        std::initializer_list<const char*> entries) {
        auto* s = new SwitchParameter(name, short_name, "", int32_t(entries.size()), this, 0);
        int32_t j = 0;
        for (const char* e : entries)
            s->SetEntry(j++, e, nullptr);
        return put(index, s);
    };
    auto rate = [&](int32_t index, const char* name) {
        return put(index,
                   new SyncRateParameter(name, "LFO Rate", "Hz", 0.1f, 100.0f, 200, this, "%3.2f", 3, true));
    };
    // An initializer_list does not own its elements, so the list is static to keep them alive.
    // Both LFO waveform parameters use it.
    static constexpr std::initializer_list<const char*> kWaves = {"TRI",   "SAW DN", "SAW UP",  "RECT1",
                                                                  "RECT2", "S/H",    "LAG S/H", "SINE"};

    // 15 steps from 5 to 20 make each step exactly one band.
    linear(1, "Bands", "Bands", "", 5.0f, 20.0f, 15);
    frequency(2, "Low Frequency", "Low Freq.", "Hz", 75.0f, 750.0f);
    frequency(3, "High Frequency", "Hi Freq.", "Hz", 800.0f, 8000.0f);
    linear(4, "Formant Shift", "Shift", "", -1.0f, 1.0f, 100);
    frequency(8, "Formant Stretch", "Stretch", "", 0.5f, 2.0f);
    frequency(9, "Resonance", "Resonance", "", 0.5f, 4.0f);
    linear(13, "Freeze", "Freeze", "", 0.0f, 1.0f, 1);
    frequency(14, "Attack", "Attack", "ms", 0.2f, 200.0f);
    frequency(15, "Release", "Release", "ms", 2.0f, 2000.0f);
    switches(17, "U/V Source", "U/V Src,", {" OFF  ", "Noise ", "N +Syn", "Blend "});
    linear(18, "U/V Sensivity", "U/V Sens", "%", 0.0f, 100.0f, 100);
    linear(19, "U/V Level", "U/V Level", "%", 0.0f, 100.0f, 100);
    switches(kVocSynthOut, "Out", "Out", {" Voc  ", " Syn  ", " Ana  "});
    linear(kVocSynthOutputLevel, "Output Level", "Out Level", "dB", -60.0f, 60.0f, 120);
    put(16, new SplitRangeParameter("Stereo", "Stereo", "", 0.0f, 1.0f, 5.0f, 50, 100, this, false, "%f", 0));
    power(24, "Glide", "Glide", "ms", 5000.0f, 3, 120);
    linear(21, "Tune", "Tune", " c", -50.0f, 50.0f, 100);
    rate(5, "LFO Rate");
    linear(7, "LFO -> Formant", "LFO Formant", "", 0.0f, 1.0f, 100);
    switches(6, "LFO Waveform", "LFO Wave", kWaves);
    linear(kVocSynthVoices, "Voices", "Voices", "", 1.0f, 16.0f, 15);
    put(22, new PowerCurveParameter("Analog", "Analog", "", 0.0f, 1.0f, 2, 127, this, false, "%f", 3, 0.0f));
    linear(23, "Bender Range", "Bender", "", 1.0f, 12.0f, 11);
    switches(kVocSynthSynthesis, "Synthesis", "Synthesis", {"Dual", "FM"});
    switches(kVocSynthKybdMode, "Kybd Mode", "Kybd Mode", {"poly", "mono", "Legato"});
    switches(27, "Osc1 Octave", "Osc1 Octave", {"16", "8", "4"});
    // The four pair parameters are created without put, because only two of them can occupy the
    // shared indices at a time. The plugin keeps them in members, and the destructor frees them
    // from there.
    osc2Semitone =
        new LinearParameter("Osc2 Semitone", "Osc2 Semi", "", -24.0f, 24.0f, 48, this, false, "%f", 0);
    detune = new LinearParameter("Detune", "Detune", "", -50.0f, 50.0f, 100, this, false, "%f", 0);
    ratioCoarse = new LinearParameter("Ratio Coarse", "RatCrs", "", 0.0f, 32.0f, 32, this, false, "%f", 0);
    ratioFine = new LinearParameter("Ratio Fine", "RatFin", "", 0.0f, 99.0f, 99, this, false, "%f", 0);
    // 6. The pairs: numbered by the index they show at, "Dual" shown first.
    osc2Semitone->SetNumber(kVocSynthPairCoarse);
    ratioCoarse->SetNumber(kVocSynthPairCoarse);
    detune->SetNumber(kVocSynthPairFine);
    ratioFine->SetNumber(kVocSynthPairFine);
    osc2Semitone->SetDefaultValue(0.0f, kSourceSilent);
    detune->SetDefaultValue(0.0f, kSourceSilent);
    ratioFine->SetDefaultValue(0.0f, kSourceSilent);
    ratioCoarse->SetDefaultValue(1.0f, kSourceSilent);
    ratioCoarse->SetValue(1.0f, kSourceSilent);
    ratioFine->SetValue(0.0f, kSourceSilent);
    // The Dual pair goes into the slots, which matches the first entry of "Synthesis" and what
    // ShowPair selects for any value other than 1.
    put(kVocSynthPairFine, detune);
    put(kVocSynthPairCoarse, osc2Semitone);
    linear(31, "Osc 1 Wave", "Osc1 Wave", "", 0.0f, 49.0f, 49);
    linear(32, "Osc 2 Wave", "Osc2 Wave", "", 0.0f, 49.0f, 49);
    linear(33, "Cutoff", "Cutoff", "", 0.0f, 1.0f, 100);
    linear(34, "Resonance", "Resonance", "", 0.7f, 10.0f, 100);
    frequency(35, "Noise Color", "NoiseColor", "Hz", 80.0f, 8000.0f);
    linear(36, "Noise Volume", "NoiseVol", "", 0.0f, 1.0f, 100);
    linear(37, "Osc Mix / Fmint", "Osc Mix/FM", "", 0.0f, 1.0f, 100);
    rate(39, "LFO2 Rate");
    linear(kVocSynthMaxVibrato, "Max. Vibrato", "Max. Vib.", "", 0.0f, 1.0f, 100);
    linear(kVocSynthMinVibrato, "Min. Vibrato", "Min. Vib.", "", 0.0f, 1.0f, 100);
    switches(40, "LFO2 Waveform", "LFO Wave", kWaves);
    power(43, "ENV Attack", "ENV A", "ms", 10000.0f, 4, 127);
    power(44, "ENV Release", "ENV R", "ms", 10000.0f, 4, 127);
    switches(kVocSynthUnison, "Unison", "Unison", {"OFF", "ON"});
    switches(kVocSynthEnsemble, "Ensemble", "Ensemble", {" OFF  ", " I    ", " II   "});
    switches(10, "LowBand Mode", "LB Mode", {" BP ", " LP  "});
    switches(11, "HiBand Mode", "HB Mode", {" BP ", " HP  "});

    // 7 .. 9: settings positions, numbers, the vibrato range pair (lower partner first).
    for (int32_t i = 1; i < kVocoderSynthSlots; ++i)
        if (kVocSynthPositions[i] != 0) VocoderHoldParameter(kVocSynthPositions[i], GetParameter(i));
    PluginNumberParameters(*this);
    // Each partner gets a pointer to the other, so both must already be in their slots. The second
    // argument marks the side: 0 for the minimum, 1 for the maximum.
    GetParameter(kVocSynthMinVibrato)->SetLink(GetParameter(kVocSynthMaxVibrato), 0);
    GetParameter(kVocSynthMaxVibrato)->SetLink(GetParameter(kVocSynthMinVibrato), 1);

    // 11 .. 12: the factory values, then the reset.
    VocoderApplyFactoryDefaults();
    Reset(0);
    return result;
}

// Switches the slots and the settings table together, so GetParameter and the settings refer to
// the same pair. The pair not shown keeps its objects and values.
void VocoderSynthPlugin::ShowPair(float v) noexcept {
    const bool fm = v == 1.0f;
    PluginParameter* fine = fm ? ratioFine : detune;
    PluginParameter* coarse = fm ? ratioCoarse : osc2Semitone;
    slots_[kVocSynthPairFine].store(fine, std::memory_order_release);
    slots_[kVocSynthPairCoarse].store(coarse, std::memory_order_release);
    table.entries[kVocPositionFine] = fine;
    table.entries[kVocPositionCoarse] = coarse;
}

// Marks the parameter for the next flush without calling the engine. Indices stay below 49, so one
// bit for each fits in the 64-bit mask, and numbers out of range are dropped.
void VocoderSynthPlugin::NoteParameterChange(int32_t number) {
    if (number < 1 || number >= kVocoderSynthSlots) return;
    changed_.fetch_or(uint64_t(1) << number, std::memory_order_acq_rel);
    // While the parameters are being built, "Synthesis" exists before the pairs do. ratioFine is
    // the last of the four to be created, so once it is set ShowPair has all of them.
    if (number != kVocSynthSynthesis || !ratioFine) return;
    // The pair follows "Synthesis" at once, and the host hears of both indices (coarse first); the
    // engine takes both at the flush, before "Synthesis" itself.
    ShowPair(VocSynthValueOf(GetParameter(kVocSynthSynthesis)));
    for (int32_t i : {kVocSynthPairCoarse, kVocSynthPairFine}) {
        PluginParameter* p = GetParameter(i);
        // The value is set to itself: the purpose is the report, since the same index now stands
        // for another parameter.
        p->SetValue(p->GetValue(), kSourceForced);
    }
}

void VocoderSynthPlugin::PushOne(int32_t index) noexcept {
    if (const PluginParameter* p = GetParameter(index)) engine->EngineSetParameter(index, p->GetValue());
}

// Sends the marked parameters to the engine, then the full tables to the other two processors.
// pushing_ turns away a nested call made while the engine is being updated; changes noted in the
// meantime stay in changed_ and are picked up by the rounds below.
void VocoderSynthPlugin::PushParameters(int32_t) {
    if (!engine || !kernel || !ensemble || pushing_) return;
    pushing_ = 1;
    // Fetches and clears the marks in one atomic step, so a change noted just afterwards is kept
    // for a later exchange.
    uint64_t todo = changed_.exchange(0, std::memory_order_acq_rel);
    const auto take = [&todo](int32_t i) {
        const bool marked = (todo >> i) & 1u;
        todo &= ~(uint64_t(1) << i);
        return marked;
    };
    // The pair before "Synthesis", the higher index first.
    if ((todo >> kVocSynthSynthesis) & 1u) {
        // The results are ignored: when "Synthesis" changes, both pair values are sent even if
        // they were not marked, because the indices now carry different parameters.
        take(kVocSynthPairCoarse);
        take(kVocSynthPairFine);
        take(kVocSynthSynthesis);
        PushOne(kVocSynthPairCoarse);
        PushOne(kVocSynthPairFine);
        PushOne(kVocSynthSynthesis);
    }
    // The voice-allocation switches before "Voices": the engine halves or doubles the count when
    // unison in poly begins or ends, but a count set with them (a chunk) is the one that stays.
    const bool voices_set = (todo >> kVocSynthVoices) & 1u;
    // Read before the switches are pushed, since the engine may change the count in response. The
    // mark is only tested here, not taken, so "Voices" still goes out in the loop below.
    const float voices = VocSynthValueOf(GetParameter(kVocSynthVoices));
    bool coupling = false;
    for (int32_t i : {kVocSynthKybdMode, kVocSynthUnison})
        if (take(i)) {
            PushOne(i);
            coupling = true;
        }
    if (coupling && voices_set) GetParameter(kVocSynthVoices)->SetValue(voices, kSourceNormal);
    // What the engine changes while being pushed is pushed in the same flush, a few rounds at most.
    for (int32_t round = 0; round < 4; ++round) {
        todo |= changed_.exchange(0, std::memory_order_acq_rel);
        if (todo == 0) break;
        for (int32_t i = 1; i < kVocoderSynthSlots; ++i)
            if (take(i)) PushOne(i);
    }
    if (todo) {
        changed_.fetch_or(todo, std::memory_order_acq_rel);
        CountChange();
    }
    // Runs even when nothing was marked, because the kernel and the ensemble receive whole tables
    // rather than single changes.
    PushAll();
    pushing_ = 0;
}

// Flushes everything that is pending, not just this index. An index out of range is not marked,
// but the flush still runs.
void VocoderSynthPlugin::PushParameter(int32_t index) {
    if (index >= 1 && index < kVocoderSynthSlots)
        changed_.fetch_or(uint64_t(1) << index, std::memory_order_acq_rel);
    PushParameters(0);
}

// Rebuilds both value tables from the current parameters. It uses the three processors without
// testing them, so PushParameters checks them first.
void VocoderSynthPlugin::PushAll() noexcept {
    const auto V = [this](int32_t i) { return VocSynthValueOf(GetParameter(i)); };
    // " Syn  " plays the synthesizer alone: its level, never above 0 dB, goes to the output gain
    // through the engine, and the vocoder stage passes it at that level.
    float level = V(kVocSynthOutputLevel);
    if (V(kVocSynthOut) == 1.0f) {
        // With " Syn  " selected, a level of 6 dB becomes 0 and one of -12 dB stays -12. With the
        // other settings the engine stays at 0 dB and the kernel receives the level unchanged.
        if (level > 0.0f) level = 0.0f;
        engine->EngineSetParameter(kVocSynthLevelId, level);
    } else {
        engine->EngineSetParameter(kVocSynthLevelId, 0.0f);
    }
    // The positions are the kernel's own numbering, not parameter indices: element 2 is "Bands"
    // (parameter 1), element 27 is the level after the limit above, and element 31 is the sample
    // rate. Moving an entry would feed a value to the wrong setting.
    const float v[kVocoderParams] = {
        1.0f,  3.0f,  V(1), 0.0f,  V(2),       V(3),  V(4),  V(8),  V(9),
        V(10), V(11), 0.0f, V(13), V(14),      V(15), V(16), V(17), V(18),
        V(19), 0.0f,  1.0f, 0.0f,  100.0f,     0.0f,  0.0f,  0.0f,  V(kVocSynthOut),
        level, V(5),  V(6), V(7),  sample_rate};
    std::memcpy(lastKernelValues, v, sizeof v);
    kernel->VocoderKernelSetParams(v);
    ++kernelPushes;

    float wet, depth, cross;
    VocoderSynthEnsembleValues(int32_t(V(kVocSynthEnsemble)), wet, depth, cross);
    ensembleReady.store(true, std::memory_order_release);
    // Only elements 0, 2 and 5 depend on the chosen entry; the rest are constant. Off is expressed
    // as a wet value of 0, so the ensemble keeps running instead of being bypassed.
    const float e[17] = {wet,  0.0f,   depth, 0.633f, 5.3f,   cross,  0.0f, 0.0f, 0.0f,
                         0.0f, 180.0f, 0.0f,  100.0f, 100.0f, 0.633f, 5.3f, 0.0f};
    std::memcpy(lastEnsembleValues, e, sizeof e);
    ensemble->ModDelayKernelSetParams(lastEnsembleValues, sample_rate);
}

void VocoderSynthPlugin::MidiEvent(const PluginMidiEvent& event) {
    if (engine) PluginQueueMidiEvents(*engine, &event);
}

// Runs one block through the engine, the kernel and the ensemble in that order, each stage leaving
// its result in block_outputs for the next. If a processor or buffer list is missing, it returns
// without writing any output.
void VocoderSynthPlugin::Process(int) {
    if (!engine || !kernel || !ensemble || !block_inputs || !block_outputs) return;
    engine->ProcessorSetTempo(tempo);
    kernel->ProcessorSetTempo(tempo);
    // The voices render one channel; the kernel takes both as its carrier.
    KernelProcessBlockAt(*engine, block_inputs, block_outputs, block_position);
    const int32_t n = block_inputs[0].frames;
    const ChannelBufferRecord& a = block_outputs[0];
    const ChannelBufferRecord& b = block_outputs[1];
    // Copies the mono voices to the second channel, unless a buffer is missing or both records
    // share the same one. Each channel advances by its own stride, and the index is widened before
    // the multiplication so that it cannot overflow 32 bits.
    if (a.samples && b.samples && a.samples != b.samples)
        for (int32_t i = 0; i < n; ++i)
            b.samples[ptrdiff_t(i) * b.stride] = a.samples[ptrdiff_t(i) * a.stride];
    block_outputs[0].frames = block_outputs[1].frames = n;
    KernelProcessBlockAt(*kernel, block_inputs, block_outputs, block_position);
    if (ensembleReady.load(std::memory_order_acquire))
        KernelProcessBlockAt(*ensemble, block_outputs, block_outputs, block_position);
}

// Resets whichever processors exist and adds up their results, so a failure in one does not keep
// the others from being reset. The result is true only when the sum is 0, which includes the case
// before any processor is built.
bool VocoderSynthPlugin::Reset(int32_t) {
    int32_t e = 0;
    if (engine) e += engine->InstrumentEngineReset();
    if (kernel) e += kernel->VocoderKernelReset();
    if (ensemble) e += ensemble->ModDelayKernelClear();
    BuiltinPlugin::Reset(0);
    return e == 0;
}

// Accepts stereo layouts only, which fits Process: it uses output records 0 and 1 without checking
// the channel count.
bool VocoderSynthPlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return InstrumentLayoutSupports(InstrumentLayout::kStereoOnly, inputs, outputs);
}

// Returns null when memory runs out, so the caller has to test the result.
BuiltinPlugin* CreateVocoderSynthPlugin() {
    return new (std::nothrow) VocoderSynthPlugin();
}

void RegisterVocoderSynthPlugin() {
    RegisterBuiltinPluginConstructor(kVocoderSynthId, &CreateVocoderSynthPlugin);
}

} // namespace mizar::plugins::instruments
