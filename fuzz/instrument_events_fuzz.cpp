// MIDI reaches an instrument engine from outside devices and files: any bytes, in any mode, with
// any voice layout, must play without reading or writing past the engine's tables.
#include "plugins/framework/instrument_engine.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace mizar::plugins;

// Plays the input as blocks of timed events through an engine whose voices only keep busy flags
// and add a constant to the output. The first four bytes set the engine's fields before it is
// prepared. Each block then queues its events and renders them, with one position running across
// blocks. The voice methods abort on an index outside the engine's table.
class FuzzVoices : public InstrumentVoice {
public:
    using InstrumentVoice::InstrumentVoice;
    void ResetVoices() noexcept override {
        for (auto& b : voiceBusy)
            b = 0;
    }
    void PrepareVoices() override {}
    void StartVoice(int32_t v, float, float, int32_t) noexcept override {
        if (v < 0 || v >= kEngineMaxVoices) std::abort();
        voiceBusy[v] = 1;
    }
    void ReleaseVoice(int32_t v, float) noexcept override {
        if (v < 0 || v >= kEngineMaxVoices) std::abort();
        voiceBusy[v] = uint8_t(v & 1); // some voices stay busy, so stealing runs too
    }
    int32_t FadeVoice(int32_t v, int32_t) noexcept override { return v & 1; }
    void RenderVoices(int32_t channels, float* const* out) noexcept override {
        for (int32_t c = 0; c < channels; ++c) {
            for (int32_t f = 0; f < engine->pieceFrames; ++f)
                out[c][f] += 1.0f;
        }
    }
};

class Engine : public InstrumentEngine {
public:
    Engine() : InstrumentEngine(512) {}
    // Frees the voice set that EnginePrepare makes, which is why each engine is prepared just
    // once.
    ~Engine() override { delete voiceSet; }
    int32_t EnginePrepare(int32_t inputs, int32_t outputs, float rate) override {
        DspAlgorithmSetSampleRate(*this, rate);
        DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
        inputChannels = inputs;
        outputChannels = outputs;
        voiceSet = new FuzzVoices(this);
        InstrumentEngineReset();
        return 0;
    }
    void EngineSetParameter(int32_t, float) noexcept override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Engine e;
    e.allocationMode = data[0] % 5;
    e.voiceCount = 1 + data[1] % kEngineMaxVoices;
    e.polyphony = data[2] % 100;
    // This byte also feeds the three flags below: 40 gives 1 voice per note and sets bits 8 and
    // 32, but not 16.
    e.voicesPerNote = data[3] % 3;
    e.lowKey = data[1] % 128;
    e.passSustain = data[3] & 8;
    e.velocityAsController = data[3] & 16;
    e.releaseFromNoteOnVelocity = data[3] & 32;
    e.EnginePrepare(0, 2, 44100.0f);
    std::vector<float> left(1024), right(1024);
    int32_t position = 0;
    size_t at = 4;
    while (at < size) {
        // A byte of 0 gives 1 frame and 255 gives 1021, which still fits the 1024-sample buffers.
        const int32_t frames = 1 + data[at++] * 4; // up to 1021 frames: chunked blocks too
        int32_t time = position;
        // Events take five bytes, the last a delta added to the running time: deltas 10 and 20
        // from position 0 give times 10 and 30. A time may lie past this block's end. 0xFF in
        // first place ends the list.
        while (at + 5 <= size && data[at] != 0xFF) {
            time += data[at + 4];
            e.InstrumentEngineQueueEvent(data[at], data[at + 1], data[at + 2], int8_t(data[at + 3]), time);
            at += 5;
        }
        // Steps over the 0xFF, or over one byte of a tail too short for an event, whose remaining
        // bytes then start further blocks.
        ++at;
        ChannelBufferRecord out[2] = {{left.data(), 0, 1, frames, 5, 0}, {right.data(), 0, 1, frames, 5, 0}};
        KernelProcessBlockAt(e, nullptr, out, position);
        position += frames;
    }
    return 0;
}
