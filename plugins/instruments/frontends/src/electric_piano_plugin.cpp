#include "plugins/instruments/frontends/electric_piano_plugin.h"

#include "plugins/framework/dsp_algorithm.h"
#include "plugins/framework/parameter_kinds.h"

#include <initializer_list>

namespace mizar::plugins::instruments {

ElectricPianoPlugin::ElectricPianoPlugin() : InstrumentFrontEnd(kElectricPianoSlots) {
    InstrumentSetIdentity(*this, "MUR61", "MUR61", kElectricPianoId, 10, kFlagInstrument);
}

ElectricPianoPlugin::~ElectricPianoPlugin() {
    delete engine_;
    engine_ = nullptr;
    DeleteSlots();
}

void ElectricPianoPlugin::PushOne(int32_t index) {
    if (!engine_) return;
    // A model change clears the sounding keys, never the ones the block still brings.
    if (index == kPianoModel)
        InstrumentPushKeepingEvents(*this, *engine_, index);
    else
        engine_->EngineSetParameter(index, 0.0f);
}

void ElectricPianoPlugin::MidiEvent(const PluginMidiEvent& event) {
    if (engine_) PluginQueueMidiEvents(*engine_, &event);
}

void ElectricPianoPlugin::Process(int) {
    if (!engine_) return;
    // The expression pedal scales the engine's level.
    if (engine_->frontEnd.expressionChanged.exchange(false, std::memory_order_acq_rel)) {
        outputGainB.store(engine_->frontEnd.expression.load(std::memory_order_relaxed),
                          std::memory_order_relaxed);
        gainStageActive.store(true, std::memory_order_relaxed);
    }
    KernelProcessBlockAt(*engine_, block_inputs, block_outputs, block_position);
}

bool ElectricPianoPlugin::Reset(int32_t) {
    const int r = engine_ ? engine_->ElectricPianoEngineReset() : 0;
    BuiltinPlugin::Reset(0);
    return r == 0;
}

bool ElectricPianoPlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return InstrumentLayoutSupports(InstrumentLayout::kMonoToStereo, inputs, outputs);
}

int ElectricPianoPlugin::BuildParametersAndKernel() {
    engine_ = new ElectricPianoEngine();
    engine_->ProcessorSetOwner(this);
    const int prepared = engine_->EnginePrepare(input_channels, output_channels, sample_rate);

    auto put = [&](int32_t id, PluginParameter* p, float def) {
        p->SetDefaultValue(def, kSourceSilent);
        SetSlot(id, p);
    };
    auto linear = [&](int32_t id, const char* name, const char* unit, float lo, float hi, int32_t steps,
                      float def) {
        put(id, new LinearParameter(name, name, unit, lo, hi, steps, this, false, "%f", 0), def);
    };
    auto texts = [&](int32_t id, const char* name, std::initializer_list<const char*> list, float def) {
        auto* s = new SwitchParameter(name, name, "", int32_t(list.size()), this, 0);
        int32_t j = 0;
        for (const char* t : list) {
            s->SetEntryWithValue(j, t, float(j));
            ++j;
        }
        put(id, s, def);
    };
    texts(kPianoModel, "Model",
          {"Stage", "Suitcase", "Bright", "Mellow", "Bark", "Glass", "Wurl", "Dyno", "Felt", "Bell", "Velvet",
           "Tine", "Thin", "Hollow", "Toy"},
          0.0f);
    linear(kPianoDecay, "Decay", "%", 10.0f, 1000.0f, 99, 100.0f);
    linear(kPianoRelease, "Release", "%", 10.0f, 1000.0f, 99, 100.0f);
    linear(kPianoBellVolume, "Bell Volume", "", 0.0f, 10.0f, 100, 1.0f);
    linear(kPianoDamperVolume, "Damper Volume", "", 0.0f, 10.0f, 100, 1.0f);
    linear(kPianoLowerStretch, "Lower stretch", "", 0.0f, 2.0f, 200, 1.0f);
    linear(kPianoUpperStretch, "Upper stretch", "", 0.0f, 2.0f, 200, 1.0f);
    linear(kPianoStereo, "Stereo", "%", 0.0f, 100.0f, 100, 100.0f);
    linear(kPianoVoices, "Voices", "", 1.0f, 88.0f, 87, 16.0f);
    linear(kPianoTune, "Tune", "ct", -50.0f, 50.0f, 100, 0.0f);
    linear(kPianoWarmth, "Warmth", "", 0.0f, 1.0f, 100, 0.3f);
    linear(kPianoTreble, "Treble", "dB", -18.0f, 18.0f, 72, 0.0f);
    linear(kPianoBass, "Bass", "dB", -18.0f, 18.0f, 72, 0.0f);
    linear(kPianoDriveGain, "Drive Gain", "", 0.0f, 30.0f, 60, 0.0f);
    put(kPianoDriveTone,
        new FrequencyParameter("Drive Tone", "Drive Tone", "Hz", 100.0f, 10000.0f, 100, this, false, "%f", 0),
        10000.0f);
    linear(kPianoPhaserRate, "Phaser Rate", "Hz", 0.0f, 5.0f, 50, 0.0f);
    linear(kPianoPhaserColor, "Phaser Color", "%", 0.0f, 100.0f, 100, 0.0f);
    linear(kPianoPhaserStereo, "Phaser Stereo", "deg", 0.0f, 180.0f, 180, 0.0f);
    linear(kPianoTremoloRate, "Tremolo Rate", "Hz", 0.0f, 8.0f, 80, 0.0f);
    linear(kPianoTremoloDepth, "Tremolo Depth", "%", 0.0f, 100.0f, 100, 0.0f);
    linear(kPianoTremoloStereo, "Tremolo Stereo", "deg", 0.0f, 180.0f, 180, 180.0f);
    linear(kPianoChorusIntensity, "Chorus Int", "%", 0.0f, 100.0f, 100, 0.0f);
    texts(kPianoElephant, "Elephant", {"UP", "DOWN"}, 0.0f);
    linear(kPianoVolume, "Volume", "dB", -20.0f, 20.0f, 40, 0.0f);
    linear(kPianoBendDown, "Bend Range Down", "", 0.0f, 12.0f, 12, 2.0f);
    linear(kPianoBendUp, "Bend Range Up", "", 0.0f, 12.0f, 12, 2.0f);
    linear(kPianoChorusRate, "Chorus Rate", "Hz", 0.1f, 10.0f, 99, 0.7f);
    linear(kPianoDelayPp, "Delay PP", "ms", 0.0f, 100.0f, 100, 0.0f);
    linear(kPianoDelayFf, "Delay FF", "ms", 0.0f, 20.0f, 40, 0.0f);
    PluginNumberParameters(*this);
    ResetParameters(0);
    return prepared;
}

BuiltinPlugin* CreateElectricPianoPlugin() {
    return new ElectricPianoPlugin();
}

} // namespace mizar::plugins::instruments
