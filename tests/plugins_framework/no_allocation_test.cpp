// Counts heap allocations on the block-processing path.
#include "plugins/framework/dsp_path.h"
#include "plugins/framework/parameter_kinds.h"
#include "test_plugins.h"
#include "testsupport/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <vector>


using namespace mizar::plugins;

namespace {

// The least a voice set can do while still driving the engine: it flips busy flags and adds a
// constant, so it brings no heap use of its own into the count.
class QuietVoices : public InstrumentVoice {
public:
    using InstrumentVoice::InstrumentVoice;
    void ResetVoices() noexcept override {
        for (auto& b : voiceBusy)
            b = 0;
    }
    void PrepareVoices() override {}
    void StartVoice(int32_t v, float, float, int32_t) noexcept override { voiceBusy[v] = 1; }
    void ReleaseVoice(int32_t v, float) noexcept override { voiceBusy[v] = 0; }
    // Answering 1 tells the engine that a fade is under way, so stolen voices take the
    // delayed-start route and the schedule queue is exercised as well.
    int32_t FadeVoice(int32_t, int32_t) noexcept override { return 1; }
    void RenderVoices(int32_t channels, float* const* out) noexcept override {
        for (int32_t c = 0; c < channels; ++c) {
            // The engine sets pieceFrames for each piece, and out already points at the piece's
            // place, so counting from 0 is right.
            for (int32_t f = 0; f < engine->pieceFrames; ++f)
                out[c][f] += 0.25f;
        }
    }
};

class QuietEngine : public InstrumentEngine {
public:
    QuietEngine() : InstrumentEngine(512) { voiceCount = 16; }
    ~QuietEngine() override { delete voiceSet; }
    // Allocates the voice set, so it has to run before counting begins; BuildParametersAndKernel
    // calls it once for each engine. The reset comes last, when the voices exist.
    int32_t EnginePrepare(int32_t inputs, int32_t outputs, float rate) override {
        DspAlgorithmSetSampleRate(*this, rate);
        DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
        inputChannels = inputs;
        outputChannels = outputs;
        voiceSet = new QuietVoices(this);
        InstrumentEngineReset();
        return 0;
    }
    // The identifiers are the parameter indices 1 and 2 of the plug-in below. The value is cut to
    // a whole number, which loses nothing at whole steps, and other identifiers are ignored.
    void EngineSetParameter(int32_t id, float value) noexcept override {
        if (id == 1) allocationMode = int32_t(value);
        if (id == 2) polyphony = int32_t(value);
    }
};

// An instrument front-end: two parameters (one deferred), MIDI into the engine, engine per block.
class TestInstrument : public BuiltinPlugin {
public:
    TestInstrument() { PluginSetIdentity(*this, "Test Synth", "Synth", 214, 10, 0x120, 0, 0, nullptr); }
    ~TestInstrument() override { delete engine_; }
    // Reached through PluginInitialize. The engine is made before the parameters, since pushing a
    // parameter writes into it. The order of the two AddParameter calls matters too: it gives Mode
    // index 1 and Voices index 2, the numbers EngineSetParameter expects.
    int BuildParametersAndKernel() override {
        engine_ = new QuietEngine();
        engine_->ProcessorSetOwner(this);
        engine_->EnginePrepare(0, 2, sample_rate);
        // Four steps over 0 to 4 make each step one allocation mode; likewise 15 steps over 1 to
        // 16 make each step one voice.
        AddParameter(new LinearParameter("Mode", "M", "", 0, 4, 4, this, false, "%f", 0));
        AddParameter(new LinearParameter("Voices", "V", "", 1, 16, 15, this, false, "%f", 0));
        ParameterSetDeferred(*GetParameter(1));
        PluginNumberParameters(*this);
        return 0;
    }
    void PushParameters(int32_t) override {
        // Starts at 1 because that is the index of the first parameter, Mode.
        for (int32_t i = 1; i < ParameterCount(); ++i)
            PushParameter(i);
    }
    void PushParameter(int32_t index) override {
        engine_->EngineSetParameter(index, GetParameter(index)->GetValue());
    }
    void MidiEvent(const PluginMidiEvent& e) override {
        engine_->InstrumentEngineQueueEvent(e.status, e.data1, e.data2, e.detune, e.time);
    }
    void Process(int) override {
        KernelProcessBlockAt(*engine_, block_inputs, block_outputs, block_position);
    }
    QuietEngine* engine_ = nullptr;
};

} // namespace

TEST(NoAllocation, BlockProcessingNeverAllocates) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium4}) {
        DspPathForceForTesting(path);
        TestInstrument synth;
        ASSERT_EQ(PluginInitialize(synth), 0);
        synth.SetChannelCounts(0, 2);
        // Sized for the longest block and made before counting starts, like the plug-in itself.
        std::vector<float> left(1024), right(1024);
        int32_t position = 0;
        mizar::test::StartCountingAllocations();
        for (int block = 0; block < 40; ++block) {
            // All four sizes exceed the engine's 512-frame limit, so each block is split into
            // chunks.
            const int32_t frames = (block % 4 == 0)   ? 1024
                                   : (block % 4 == 1) ? 1000
                                   : (block % 4 == 2) ? 600
                                                      : 513;
            // GUI-side changes between blocks: a deferred mode change, an immediate voice count.
            if (block % 5 == 0) PluginSetParameterStep(synth, 1, block % 5, kSourceNormal);
            PluginSetParameterStep(synth, 2, block % 16, kSourceNormal);
            // The gain differs from one block to the next, so it keeps changing while the count
            // runs.
            synth.outputGainA = block % 2 ? 0.5f : 1.0f;
            for (int e = 0; e < 150; ++e) { // more than the queue holds
                const uint8_t key = uint8_t(36 + (e * 7 + block) % 60);
                // Every third event is a note-off. Of the others, multiples of 17 are controllers:
                // 34 is even and sends all notes off, 51 is odd and presses the pedal with value
                // 100. Note-ons with an even number carry velocity 0 and so act as releases.
                const uint8_t status = e % 3 == 2 ? 0x80 : (e % 17 == 0 ? 0xB0 : 0x90);
                const uint8_t d1 = status == 0xB0 ? uint8_t(e % 2 ? 64 : 123) : key;
                PluginMidiEvent m;
                m.status = status;
                m.data1 = d1;
                m.data2 = uint8_t(e % 2 ? 100 : 0);
                // Times wrap within the block and so do not arrive sorted: with 1024 frames, event
                // 78 falls at offset 1014 and event 79 at offset 3.
                m.time = position + (e * 13) % frames;
                synth.MidiEvent(m);
            }
            ChannelBufferRecord in[2] = {{nullptr, 0, 1, frames, 5, 0}, {nullptr, 0, 1, frames, 5, 0}};
            ChannelBufferRecord out[2] = {{left.data(), 0, 1, frames, 5, 0},
                                          {right.data(), 0, 1, frames, 5, 0}};
            synth.SetBlockPosition(position);
            synth.block_position = position;
            PluginProcessBlock(synth, in, out);
            // The position runs on without gaps, so events left from one block fall due in the
            // next.
            position += frames;
        }
        // Inside the counted stretch, so a reset may not allocate either.
        synth.Reset(0);
        const int allocations = mizar::test::StopCountingAllocations();
        EXPECT_EQ(allocations, 0) << path;
        // Guards against a run that allocates nothing because it renders nothing: 40 blocks of two
        // or more chunks give at least 80 pieces.
        EXPECT_GT(synth.engine_->piecesRendered, 40);
    }
    DspPathRestoreForTesting();
}

// The control for the test above: if the counter saw no allocations at all, a result of 0 would
// prove nothing. The int and the vector's storage make two.
TEST(NoAllocation, TheCounterSeesAllocations) {
    mizar::test::StartCountingAllocations();
    auto* p = new int(3);
    std::vector<int> v(10);
    const int allocations = mizar::test::StopCountingAllocations();
    delete p;
    EXPECT_EQ(allocations, 2);
}
