#pragma once
// "PochKobold", the drum-voice instrument: seven parameters over the framework's DrumVoiceEngine
// (four struck resonators), mono output only, and its own 60-byte settings chunk, which also reads
// the two older revisions of that chunk.
#include "plugins/framework/drum_voice.h"
#include "plugins/instruments/frontends/family.h"

namespace mizar::plugins::instruments {

constexpr int32_t kDrumVoiceId = 158;
constexpr uint32_t kDrumChunkSize = 60;
constexpr uint32_t kDrumChunkEntries = 9;
constexpr uint8_t kDrumChunkRevision = 2;

// Parameter numbers, which are also the engine's ids.
enum DrumVoiceParameter : int32_t {
    kDrumLevel = 1,
    kDrumLevelViaVel = 2,
    kDrumSemitone = 3,
    kDrumDetune = 4,
    kDrumTonality = 5,
    kDrumNoteOffDamp = 6,
    kDrumMode = 7,
    kDrumParameterCount = 8, // entry 0 included
};

class DrumVoicePlugin : public InstrumentFrontEnd {
public:
    DrumVoicePlugin();
    ~DrumVoicePlugin() override;

    void MidiEvent(const PluginMidiEvent& event) override;
    void Process(int fade_out) override;
    int BuildParametersAndKernel() override;
    bool Reset(int32_t ignored) override;
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override;
    uint32_t GetSettingsChunk(uint8_t* buffer) override;
    // Refuses (false, nothing changed) a foreign, damaged or short chunk: the buffer must hold
    // 24 + 4 x min(count, 9) bytes. A non-finite entry is skipped and its parameter kept.
    bool ApplySettingsChunk(const uint8_t* chunk, size_t held, int32_t word1, int32_t word2) override;

    DrumVoiceEngine* Engine() const { return engine_; }
    // The parameter stored at each chunk entry; entries 0 and 3 stay empty.
    PluginParameter* settingsOrder[kDrumChunkEntries] = {};

protected:
    void PushOne(int32_t index) override;
    // The engine the build creates; tests give a recording one.
    virtual DrumVoiceEngine* MakeEngine();

private:
    DrumVoiceEngine* engine_ = nullptr;
};

BuiltinPlugin* CreateDrumVoicePlugin();

} // namespace mizar::plugins::instruments
