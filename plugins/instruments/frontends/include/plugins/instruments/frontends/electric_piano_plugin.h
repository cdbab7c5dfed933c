#pragma once
// "MUR61", the electric piano: 29 parameters over ElectricPianoEngine, mono in to stereo out, MIDI
// queued into the engine. The engine reads the parameter values itself; a push only names the
// parameter that changed.
#include "plugins/instrumentdsp/epiano/electric_piano_engine.h"
#include "plugins/instruments/frontends/family.h"

namespace mizar::plugins::instruments {

constexpr int32_t kElectricPianoId = 213;
constexpr int32_t kElectricPianoSlots = 30; // slot 0 empty

class ElectricPianoPlugin : public InstrumentFrontEnd {
public:
    ElectricPianoPlugin();
    ~ElectricPianoPlugin() override;

    void MidiEvent(const PluginMidiEvent& event) override;
    void Process(int fade_out) override;
    int BuildParametersAndKernel() override;
    bool Reset(int32_t ignored) override;
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override;
    ElectricPianoEngine* Engine() const { return engine_; }

protected:
    void PushOne(int32_t index) override;

private:
    ElectricPianoEngine* engine_ = nullptr;
};

BuiltinPlugin* CreateElectricPianoPlugin();

} // namespace mizar::plugins::instruments
