#include "plugins/instrumentdsp/epiano/electric_piano_engine.h"

#include <algorithm>

namespace mizar::plugins {

ElectricPianoEngine::ElectricPianoEngine(int32_t max_frames) : InstrumentEngine(max_frames) {
    allocationMode = kKeyMapped;
    lowKey = kPianoLowestNote;
    voiceCount = kPianoKeys;
    polyphony = kPianoKeys;
}

ElectricPianoEngine::~ElectricPianoEngine() {
    voiceSet = nullptr;
}

int32_t ElectricPianoEngine::EnginePrepare(int32_t inputs, int32_t outputs, float rate) {
    DspAlgorithmSetSampleRate(*this, rate);
    DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
    voiceSet = nullptr;
    voice = std::make_unique<ElectricPianoVoice>(this);
    voice->frontEnd = &frontEnd;
    tone = std::make_unique<ToneSection>();
    const int32_t answer = tone->Configure(std::clamp(outputs, 1, 2), std::clamp(outputs, 1, 2));
    voiceSet = voice.get();
    inputChannels = inputs;
    outputChannels = outputs;
    voice->PrepareVoices();
    InstrumentEngineReset();
    voice->ResetVoices();
    tone->Clear();
    return answer;
}

void ElectricPianoEngine::EngineEndBlock(ChannelBufferRecord* outputs) noexcept {
    if (!tone || !outputs || outputChannels < 1 || outputChannels > 2) return;
    KernelProcessBlockAt(*tone, outputs, outputs, blockPosition);
}

void ElectricPianoEngine::SetNoteTables(const PianoNoteTables& tables) noexcept {
    if (!voice) return;
    voice->tables = tables;
    voice->RaiseSettingsVersion();
}

void ElectricPianoEngine::SetStereoWidth(float w) noexcept {
    if (voice) voice->stereoWidth = std::clamp(w, 0.0f, 1.0f);
}

void ElectricPianoEngine::SetExciterValues(float value7, float value6) noexcept {
    if (!voice) return;
    voice->exciterValue7 = value7;
    voice->exciterValue6 = value6;
}

int32_t ElectricPianoEngine::SetToneParameters(const ToneParameters& p) noexcept {
    return tone ? tone->SetToneParameters(p) : -1;
}

} // namespace mizar::plugins
