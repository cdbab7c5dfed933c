// The DSP blocks' audio-thread operations (process forms, reset, restart, note operations) never
// allocate. The global allocation functions of this test executable are replaced; they count only
// while a test has switched counting on.
#include "plugins/framework/complex_fft.h"
#include "plugins/framework/control_blocks.h"
#include "plugins/framework/drum_voice.h"
#include "plugins/framework/dsp_path.h"
#include "plugins/framework/filter_blocks.h"
#include "plugins/framework/gain_blocks.h"
#include "plugins/framework/ladder_filter.h"
#include "plugins/framework/modulators.h"
#include "plugins/framework/multimode_filter.h"
#include "plugins/framework/phase_mod_oscillator.h"
#include "plugins/framework/rotary_blocks.h"
#include "plugins/framework/sampler_voice_filter.h"
#include "plugins/framework/wavetable_oscillator.h"
#include "plugins/instrumentdsp/string_exciter.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <vector>

namespace {
// Thread-local, so allocations made by other threads while the test counts are not added to the
// total.
thread_local bool g_counting = false;
thread_local long g_allocations = 0;

// Every replaced operator new ends here. The count goes up before malloc is called, so a request
// that then fails is counted too. A size of 0 asks for 1 byte, because malloc(0) may return null
// and operator new has to hand back a usable pointer or throw.
void* Allocate(std::size_t size) {
    if (g_counting) ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
// The pointer came from malloc in Allocate, so free is its partner. Frees are not counted in any
// of the delete forms.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// Compilers may call the sized forms in place of the plain ones. Both have to reach free, since
// the memory comes from malloc.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace mizar::plugins;

// Everything that may allocate, such as buffers, construction and Prepare, happens before counting
// starts. Only the calls inside the counted loop have to be free of allocation.
TEST(DspNoAllocation, AudioThreadOperationsNeverAllocate) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium4}) {
        DspPathForceForTesting(path);
        DspAlgorithm e(512);
        DspAlgorithmSetSampleRate(e, 48000.0f);
        DspAlgorithmSetControlPeriod(e, kEngineControlPeriod);
        e.pieceFrames = 512;
        // 2048 floats are 512 frames times 4 lanes, the room the interleaved four-lane calls below
        // need.
        std::vector<float> in(2048, 0.25f), out(2048), aux(2048), ctl(2048, 0.1f);
        std::vector<std::unique_ptr<DspObject>> blocks;
        blocks.push_back(std::make_unique<MultimodeFilter>(&e));
        blocks.push_back(std::make_unique<LadderFilter>(&e));
        blocks.push_back(std::make_unique<StateVariableFilter>(&e));
        blocks.push_back(std::make_unique<BiquadSection>(&e));
        blocks.push_back(std::make_unique<CurveMapper>(&e));
        blocks.push_back(std::make_unique<Smoother>(&e));
        blocks.push_back(std::make_unique<BreakpointTable>(&e, 3, 5));
        blocks.push_back(std::make_unique<CrossfadeMixer>(&e));
        blocks.push_back(std::make_unique<ControlledAmplifier>(&e));
        blocks.push_back(std::make_unique<EnvelopeFollower>(&e));
        blocks.push_back(std::make_unique<RotorMotor>(&e));
        blocks.push_back(std::make_unique<MovingSourceDelay>(&e));
        blocks.push_back(std::make_unique<MovingSourceWaveguide>(&e));
        blocks.push_back(std::make_unique<WavetableOscillator>(&e));
        blocks.push_back(std::make_unique<PhaseModOscillator>(&e));
        blocks.push_back(std::make_unique<Lfo>(&e));
        blocks.push_back(std::make_unique<AdsrEnvelope>(&e));
        blocks.push_back(std::make_unique<GammaPulse>(&e));
        blocks.push_back(std::make_unique<StringExciter>(&e, nullptr, 0));
        for (auto& b : blocks) {
            b->SetInput(0, in.data());
            b->SetOutput(0, out.data());
            b->SetControlInput(0, ctl.data());
            b->Prepare();
        }
        // Index 12 is the thirteenth object pushed above. The cast is unchecked, so inserting or
        // moving a push_back before it means changing this index.
        static_cast<MovingSourceWaveguide*>(blocks[12].get())->MovingSourceWaveguideSetLength(300);
        // Four lane objects of each lane-capable class.
        std::unique_ptr<MultimodeFilter> mm[4];
        std::unique_ptr<WavetableOscillator> wt[4];
        DspObject* mm_lanes[4];
        DspObject* wt_lanes[4];
        for (int j = 0; j < 4; ++j) {
            mm[j] = std::make_unique<MultimodeFilter>(&e);
            mm[j]->SetOutput(0, aux.data());
            mm_lanes[j] = mm[j].get();
            wt[j] = std::make_unique<WavetableOscillator>(&e);
            wt[j]->Prepare();
            wt[j]->SetOutput(0, aux.data());
            wt_lanes[j] = wt[j].get();
        }
        DrumVoiceEngine drums(512, 4);
        drums.EnginePrepare(0, 1, 48000.0f);
        SamplerVoiceFilter sampler(512, 48000.0f);
        ComplexFft fft;
        fft.ComplexFftInit(1024);
        // Calls below start at spectrum + 3, where 2048 floats for 1024 complex points end at
        // index 2050, inside the array.
        alignas(16) static float spectrum[2052];
        float* ch[1] = {out.data()};
        // Relies on the StringExciter being the last block pushed.
        auto* exciter = static_cast<StringExciter*>(blocks.back().get());
        drums.pieceFrames = 512;

        g_allocations = 0;
        g_counting = true;
        // Later rounds run on the state the earlier ones left behind, and the round number also
        // serves as the sampler filter's mode 0, 1 and 2.
        for (int round = 0; round < 3; ++round) {
            for (auto& b : blocks) {
                b->Reset();
                b->Restart();
                b->Process();
                b->ProcessLanes(1, 0, nullptr);
            }
            exciter->StringExciterStrike(0.5f, 0.0f);
            exciter->StringExciterRelease(0.0f);
            // A group is processed through its first member, which receives the array of all four
            // lanes.
            mm[0]->ProcessLanes(4, 4, mm_lanes);
            wt[0]->ProcessLanes(4, 4, wt_lanes);
            for (int v = 0; v < 4; ++v)
                drums.voiceSet->StartVoice(v, 50.0f + v, 1.0f, 0);
            drums.voiceSet->RenderVoices(1, ch);
            sampler.SamplerVoiceFilterSetMode(round, true);
            sampler.SamplerVoiceFilterProcess(in.data(), 512, aux.data(), 0.3, 0.0001, 0.5, 0.2);
            fft.TransformPositive(spectrum);
            fft.TransformVector(spectrum + 3, true);
            fft.Transform1024Vector(spectrum + 3, false);
        }
        // Counting stops before the expectation, because a failing one builds a message and that
        // allocates.
        g_counting = false;
        EXPECT_EQ(g_allocations, 0) << "path " << path;
        DspPathRestoreForTesting();
    }
}

// Guards the test above: a count of zero there means something only if the replaced operators are
// really in use. One make_unique<int> is one allocation, and p is freed after counting has ended.
TEST(DspNoAllocation, TheCounterSeesAllocations) {
    g_allocations = 0;
    g_counting = true;
    auto p = std::make_unique<int>(3);
    g_counting = false;
    EXPECT_EQ(g_allocations, 1);
}
