#pragma once
// The least of the electric piano's engine head: it creates the voice and the tone section,
// takes the 26 per-note tables and the voice-wide values, and runs the tone section over each
// block. The parameter dispatch that computes the tables from the piano's parameters joins it
// with the piano's front-end.
//
// EnginePrepare allocates; the setters run on the audio thread between blocks (parameter changes
// reach the engine at block start), so keys only ever read the tables.
#include "plugins/framework/instrument_engine.h"
#include "plugins/instrumentdsp/common/tone_section.h"
#include "plugins/instrumentdsp/epiano/electric_piano_voice.h"

#include <memory>

namespace mizar::plugins {

class ElectricPianoEngine : public InstrumentEngine {
public:
    explicit ElectricPianoEngine(int32_t max_frames);
    ~ElectricPianoEngine() override;

    int32_t EnginePrepare(int32_t inputs, int32_t outputs, float sample_rate) override;
    void EngineSetParameter(int32_t, float) noexcept override {}
    void EngineEndBlock(ChannelBufferRecord* outputs) noexcept override;

    // Copies the tables and raises the voice's settings version.
    void SetNoteTables(const PianoNoteTables& tables) noexcept;
    void SetStereoWidth(float w) noexcept;
    void SetExciterValues(float value7, float value6) noexcept;
    int32_t SetToneParameters(const ToneParameters& p) noexcept;

    std::unique_ptr<ElectricPianoVoice> voice;
    std::unique_ptr<ToneSection> tone;
    ElectricPianoFrontEnd frontEnd;
};

} // namespace mizar::plugins
