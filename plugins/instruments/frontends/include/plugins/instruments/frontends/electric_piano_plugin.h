#pragma once
// "MUR61", the electric piano: 29 parameters over ElectricPianoEngine, mono in to stereo out, MIDI
// queued into the engine, and a 144-byte settings chunk tagged 'SAMP' with the 29 values in index
// order. The engine reads the parameter values itself; a push only names the parameter that
// changed.
#include "plugins/instrumentdsp/epiano/electric_piano_engine.h"
#include "plugins/instruments/frontends/family.h"

namespace mizar::plugins::instruments {

constexpr int32_t kElectricPianoId = 213;
constexpr int32_t kElectricPianoSlots = 30; // slot 0 empty
constexpr uint32_t kElectricPianoChunkSize = kChunkHeadSize + 4u * uint32_t(kElectricPianoSlots); // 144
constexpr uint16_t kElectricPianoChunkVersion = 1;
constexpr uint32_t kElectricPianoFlags = kFlagInstrument | kFlagPanel; // 0x120
constexpr int32_t kElectricPianoPanelWidth = 600;
constexpr int32_t kElectricPianoPanelHeight = 369;
constexpr int32_t kElectricPianoPanelSlots = 36;

// The 30 factory defaults in index order; entry 0 belongs to no parameter.
extern const double kElectricPianoDefaults[kElectricPianoSlots];

class ElectricPianoPlugin : public InstrumentFrontEnd {
public:
    ElectricPianoPlugin();
    ~ElectricPianoPlugin() override;

    void MidiEvent(const PluginMidiEvent& event) override;
    void Process(int fade_out) override;
    int BuildParametersAndKernel() override;
    bool Reset(int32_t ignored) override;
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override;
    uint32_t GetSettingsChunk(uint8_t* buffer) override;
    // Refuses (false, nothing changed) a foreign chunk, another version or revision, or a buffer
    // that does not hold the values its count names; a value that is no number is skipped.
    bool ApplySettingsChunk(const uint8_t* chunk, size_t held, int32_t word1, int32_t word2) override;
    ElectricPianoEngine* Engine() const { return engine_; }

    // Cover animation state, kept by the piano's panel: idle (0), opening (2) or closing (3), its
    // phase, frame and the previous frame's offset. The front-end only initialises it.
    int32_t coverState = 0;
    int32_t coverPhase = 0;
    int32_t coverFrame = 0;
    int32_t coverPrevOffset = 0;
    int32_t panelWidth = kElectricPianoPanelWidth, panelHeight = kElectricPianoPanelHeight,
            panelSlots = kElectricPianoPanelSlots;

protected:
    // ElectricPianoPushParameter: (i, 0.0); the engine reads the value itself.
    void PushOne(int32_t index) override;
    // The engine the build creates; tests give a recording one.
    virtual ElectricPianoEngine* MakeEngine();

private:
    void BuildParameterSet();
    ElectricPianoEngine* engine_ = nullptr;
};

BuiltinPlugin* CreateElectricPianoPlugin();

} // namespace mizar::plugins::instruments
