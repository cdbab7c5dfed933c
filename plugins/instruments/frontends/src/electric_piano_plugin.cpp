/*
 * Wraps an ElectricPianoEngine as the "MUR61" plug-in, mono in to stereo out. The build creates
 * the engine first, then the parameters, and gives each its default from one table indexed by
 * parameter number. Those same numbers index the settings chunk, so they are part of the saved
 * format. Parameter changes reach the engine through PushOne, which treats a model change
 * specially; MIDI is queued into the engine and Process renders from it. The expression pedal
 * takes another path, from atomics in the engine to the plug-in's output gain.
 */
#include "plugins/instruments/frontends/electric_piano_plugin.h"

#include "platform/core/byteorder.h"
#include "plugins/framework/dsp_algorithm.h"
#include "plugins/framework/parameter_kinds.h"
#include "plugins/framework/settings_chunk.h"
#include "plugins/instruments/frontends/stored_value.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace mizar::plugins::instruments {

// Indexed by parameter number, with entry 0 for the empty slot. A parameter added without a value
// here would silently default to 0, even where 0 lies outside its range.
const double kElectricPianoDefaults[kElectricPianoSlots] = {0, 0,   100, 100, 1, 1,     0, 0,   100, 20,
                                                            0, 0.5, 0,   0,   0, 10000, 0, 0,   0,   1.8,
                                                            0, 180, 0,   0,   0, 2,     7, 0.7, 0,   0};

ElectricPianoPlugin::ElectricPianoPlugin() : InstrumentFrontEnd(kElectricPianoSlots) {
    InstrumentSetIdentity(*this, "MUR61", "MUR61", kElectricPianoId, 10, kElectricPianoFlags);
}

ElectricPianoPlugin::~ElectricPianoPlugin() {
    // The engine reads the parameters: it goes first.
    delete engine_;
    engine_ = nullptr;
    DeleteSlots();
}

ElectricPianoEngine* ElectricPianoPlugin::MakeEngine() {
    return new ElectricPianoEngine();
}

// The second argument is 0 for every parameter and carries no value: the engine reads the setting
// from the parameter itself.
void ElectricPianoPlugin::PushOne(int32_t index) {
    if (!engine_) return;
    if (index != kPianoModel) {
        engine_->EngineSetParameter(index, 0.0f);
        return;
    }
    // A model change clears the sounding keys, never the ones the block still brings: the flush
    // runs after the block's events were queued, so they are taken out around the push.
    EngineEventEntry kept[kEngineQueueCapacity];
    // Events are taken until the queue answers non-zero or the array is full; the bound is tested
    // first, so no entry past the end is touched. The array is on the stack, so no memory is
    // allocated during a flush.
    int n = 0;
    while (n < kEngineQueueCapacity && engine_->eventQueue.EventQueueTake(kept[n], true) == 0)
        ++n;
    engine_->EngineSetParameter(index, 0.0f);
    // Queued again in the order they were taken and with their own times, so the notes of this
    // block still start where they should, now on the new model.
    for (int i = 0; i < n; ++i)
        engine_->InstrumentEngineQueueEvent(kept[i].status, kept[i].data1, kept[i].data2,
                                            int8_t(kept[i].data3), int32_t(kept[i].time));
}

void ElectricPianoPlugin::MidiEvent(const PluginMidiEvent& event) {
    if (engine_) PluginQueueMidiEvents(*engine_, &event);
}

void ElectricPianoPlugin::Process(int) {
    if (!engine_) return;
    // The expression pedal scales the engine's level.
    if (engine_->frontEnd.expressionChanged.exchange(false, std::memory_order_acq_rel)) {
        // The flag was cleared before the pedal value is read here. A pedal move that arrives in
        // between sets it again, so the next block picks it up and no final position is lost.
        outputGainB.store(engine_->frontEnd.expression.load(std::memory_order_relaxed),
                          std::memory_order_relaxed);
        gainStageActive.store(true, std::memory_order_relaxed);
    }
    KernelProcessBlockAt(*engine_, block_inputs, block_outputs, block_position);
}

// Answers true in every case: neither the engine's reset nor a missing engine counts as a failure.
bool ElectricPianoPlugin::Reset(int32_t) {
    if (engine_) engine_->ElectricPianoEngineReset();
    BuiltinPlugin::Reset(0);
    return true;
}

bool ElectricPianoPlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return InstrumentLayoutSupports(InstrumentLayout::kMonoToStereo, inputs, outputs);
}

// Answers the engine's prepare result, but only after the parameters are complete, so a failed
// prepare still leaves a full set. The owner is set before prepare, at a time when the slots are
// still empty.
int ElectricPianoPlugin::BuildParametersAndKernel() {
    engine_ = MakeEngine();
    engine_->ProcessorSetOwner(this);
    const int prepared = engine_->EnginePrepare(input_channels, output_channels, sample_rate);
    BuildParameterSet();
    PluginNumberParameters(*this);
    // The factory list becomes the parameters' own defaults and is let go: later resets to
    // defaults take each parameter's own.
    SetFactoryDefaults(new ValueList("MUR61", "", kElectricPianoSlots, kElectricPianoDefaults));
    // Silent source: this sets the default alone. The parameters take it up as their current value
    // in the ResetParameters(0) below, which therefore has to follow this loop.
    for (int32_t n = 1; n < kElectricPianoSlots; ++n)
        if (PluginParameter* p = GetParameter(n))
            p->SetDefaultValue(factory_defaults->Value(n), kSourceSilent);
    factory_defaults.reset();
    ResetParameters(0);
    return prepared;
}

void ElectricPianoPlugin::BuildParameterSet() {
    // Stores the parameter in its slot and hands it back, so that a call can be wrapped in `off`
    // to give it a text for its zero value.
    auto put = [&](int32_t id, PluginParameter* p) {
        SetSlot(id, p);
        return p;
    };
    auto linear = [&](int32_t id, const char* name, const char* shortName, const char* unit, float lo,
                      float hi, int32_t steps) {
        return put(id, new LinearParameter(name, shortName, unit, lo, hi, steps, this, false, "%f", 0));
    };
    auto frequency = [&](int32_t id, const char* name, const char* shortName, const char* unit, float lo,
                         float hi) {
        return put(id, new FrequencyParameter(name, shortName, unit, lo, hi, 100, this, false, "%f", -2));
    };
    auto split = [&](int32_t id, const char* name, const char* shortName) {
        return put(id, new SplitRangeParameter(name, shortName, "", 0.0f, 1.0f, 10.0f, 50, 100, this, false,
                                               "%f", 0));
    };
    // Replaces the number shown at exactly 0 with a word, which suits controls whose range
    // includes 0 and where 0 disables the effect. Stereo passes "mono" instead.
    auto off = [](PluginParameter* p, const char* text = "off") { ParameterSetDisplayText(*p, text, 0.0f); };

    // Menu order differs from the engine's model numbers.
    struct ModelEntry {
        const char* text;
        float model;
    };
    // Each model number 0..14 appears once. Chunks store the number and not the menu position:
    // "VintageB" is at position 9 but is saved as 14. Entries can thus be reordered freely, while
    // a changed number would make saved settings recall another piano.
    constexpr ModelEntry kModels[15] = {{"ClassicMkI", 0},   {"Classic V2", 12}, {"Bright Classic", 13},
                                        {"TourMkI", 1},      {"TourMkII", 2},    {"BrightTourMkII", 3},
                                        {"HardTourMkII", 4}, {"Mark IV", 5},     {"VintageA", 6},
                                        {"VintageB", 14},    {"SoftVintage", 7}, {"FunkPiano", 8},
                                        {"ElectraPiano", 9}, {"MetalPiano", 10}, {"AttackPiano", 11}};
    auto* model = new SwitchParameter("Model", "Model", "", 15, this, 0);
    for (int32_t j = 0; j < 15; ++j)
        model->SetEntryWithValue(j, kModels[j].text, kModels[j].model);
    model->SetFlags(model->Flags() | 0x4 | 0x2);
    // A model change rebuilds every key: it fades the output out and in.
    ParameterSetDeferred(*model);
    put(kPianoModel, model);

    frequency(kPianoDecay, "Decay", "Decay", "%", 10.0f, 1000.0f);
    frequency(kPianoRelease, "Release", "Rel", "%", 10.0f, 1000.0f);
    off(split(kPianoBellVolume, "Bell Volume", "BellVol"));
    off(split(kPianoDamperVolume, "Damper Volume", "DmpVol"));
    linear(kPianoLowerStretch, "Lower stretch", "LowStr", "", 0.0f, 2.0f, 100);
    linear(kPianoUpperStretch, "Upper stretch", "UppStr", "", 0.0f, 2.0f, 100);
    off(linear(kPianoStereo, "Stereo", "Stereo", "", 0.0f, 100.0f, 100), "mono");
    // 87 steps give 88 settings, since both ends count: step 0 is 1 voice, step 87 is 88, and each
    // step adds one.
    linear(kPianoVoices, "Voices", "Voices", "", 1.0f, 88.0f, 87);
    linear(kPianoTune, "Tune", "Tune", "", -50.0f, 50.0f, 100);
    linear(kPianoWarmth, "Warmth", "Warmth", "", 0.0f, 1.0f, 100);
    linear(kPianoTreble, "Treble", "Treble", "dB", -18.0f, 18.0f, 72);
    linear(kPianoBass, "Bass", "Bass", "dB", -18.0f, 18.0f, 72);
    off(linear(kPianoDriveGain, "Drive Gain", "Drive", "", 0.0f, 30.0f, 90));
    frequency(kPianoDriveTone, "Drive Tone", "Tone", "Hz", 100.0f, 10000.0f);
    off(linear(kPianoPhaserRate, "Phaser Rate", "PhRate", "Hz", 0.0f, 5.0f, 100));
    linear(kPianoPhaserColor, "Phaser Color", "PhClr", "%", 0.0f, 100.0f, 100);
    linear(kPianoPhaserStereo, "Phaser Stereo", "Stereo", "%", 0.0f, 180.0f, 18);
    linear(kPianoTremoloRate, "Tremolo Rate", "TrRate", "Hz", 0.0f, 8.0f, 120);
    off(linear(kPianoTremoloDepth, "Tremolo Depth", "TrDpth", "%", 0.0f, 100.0f, 100));
    linear(kPianoTremoloStereo, "Tremolo Stereo", "TrPhse", "%", 0.0f, 180.0f, 18);
    off(linear(kPianoChorusIntensity, "Chorus Int", "Chorus", "%", 0.0f, 100.0f, 100));
    // Only the panel's cover follows it; the engine ignores its number.
    auto* elephant = new SwitchParameter("Elephant", "Elephant", "", 2, this, 0);
    elephant->SetEntry(0, "UP", nullptr);
    elephant->SetEntry(1, "DOWN", nullptr);
    put(kPianoElephant, elephant);
    // 80 steps over 40 dB make half-decibel steps, the same resolution as Treble and Bass with 72
    // steps over 36 dB.
    linear(kPianoVolume, "Volume", "Volume", "dB", -20.0f, 20.0f, 80);
    off(linear(kPianoBendDown, "Bend Range Down", "BndDwn", "", 0.0f, 12.0f, 12));
    off(linear(kPianoBendUp, "Bend Range Up", "BendUp", "", 0.0f, 12.0f, 12));
    frequency(kPianoChorusRate, "Chorus Rate", "ChRate", "Hz", 0.1f, 10.0f);
    linear(kPianoDelayPp, "Delay PP", "Del PP", "ms", 0.0f, 100.0f, 100);
    linear(kPianoDelayFf, "Delay FF", "Del FF", "ms", 0.0f, 20.0f, 80);
    // Covers a run of consecutive numbers and relies on Volume being its first and Delay FF its
    // last. It has to come after all the slots are filled, and a parameter numbered in between
    // gets the flag too.
    for (int32_t n = kPianoVolume; n <= kPianoDelayFf; ++n)
        if (PluginParameter* p = GetParameter(n)) p->SetFlags(p->Flags() | 0x40);
}

// With a null buffer it only answers the size, so a caller can allocate first; otherwise the
// buffer must hold that many bytes. The clearing leaves zero in any entry whose slot is empty.
uint32_t ElectricPianoPlugin::GetSettingsChunk(uint8_t* buffer) {
    if (buffer == nullptr) return kElectricPianoChunkSize;
    std::memset(buffer, 0, kElectricPianoChunkSize);
    InstrumentChunkHead head;
    head.size = kElectricPianoChunkSize;
    head.version = kElectricPianoChunkVersion;
    head.count = uint32_t(kElectricPianoSlots);
    head.tag = kChunkTagSamp;
    head.id = kElectricPianoId;
    InstrumentChunkWriteHead(buffer, head);
    for (int32_t n = 1; n < kElectricPianoSlots; ++n)
        if (PluginParameter* p = GetParameter(n))
            InstrumentChunkWriteEntry(buffer, uint32_t(n), p->GetValue());
    return kElectricPianoChunkSize;
}

// Refuses a chunk before the build as well as a foreign one. The version must match exactly and
// the revision must be 0, so no older layout is converted here.
bool ElectricPianoPlugin::ApplySettingsChunk(const uint8_t* chunk, size_t held, int32_t, int32_t) {
    InstrumentChunkHead head;
    if (!engine_ || !InstrumentChunkReadHead(chunk, held, head)) return false;
    if (head.version != kElectricPianoChunkVersion || head.revision != 0 ||
        !InstrumentChunkHeadNames(head, kElectricPianoId, true))
        return false;
    // A count above the known slots is cut, and the surplus values are ignored. A smaller one is
    // filled up from defaults: a count of 24 supplies parameters 1 to 23, and 24 onwards are
    // reset.
    const uint32_t n = std::min<uint32_t>(head.count, uint32_t(kElectricPianoSlots));
    float values[kElectricPianoSlots] = {};
    // Nothing is read unless the buffer holds every value the count names.
    if (!InstrumentChunkReadEntries(chunk, held, head, n, values)) return false;

    // Parameters the chunk does not hold go back to their own defaults.
    for (uint32_t i = std::max<uint32_t>(n, 1); i < uint32_t(kElectricPianoSlots); ++i)
        ResetParameters(int32_t(i));
    // Values go through the nearest-step search because the logarithmic controls, such as Decay,
    // round theirs; a plain conversion could land one step off and drift with each save and load.
    // A value that is not a number, or that matches no Model entry, leaves that parameter as it
    // is.
    for (uint32_t i = 1; i < n; ++i)
        if (PluginParameter* p = GetParameter(int32_t(i)))
            InstrumentSetStoredValue(*p, values[i], kSourceNormal);
    // Requested once for the whole load, after its last value. A refused chunk has returned
    // earlier and causes neither a declick nor a counted change.
    RequestDeclick();
    CountChange();
    return true;
}

BuiltinPlugin* CreateElectricPianoPlugin() {
    return new ElectricPianoPlugin();
}

} // namespace mizar::plugins::instruments
