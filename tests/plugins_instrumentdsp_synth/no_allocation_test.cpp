// The synth's sources never allocate on the audio thread: process forms, resets, restarts, phases.
#include "plugins/framework/ladder_filter.h"
#include "plugins/framework/multimode_filter.h"
#include "plugins/instrumentdsp/common/colored_noise_source.h"
#include "plugins/instrumentdsp/common/control_scaler.h"
#include "plugins/instrumentdsp/common/unvoiced_detector.h"
#include "plugins/instrumentdsp/polysynth/band_limited_oscillator.h"
#include "plugins/instrumentdsp/polysynth/filter_section.h"
#include "plugins/instrumentdsp/polysynth/sync_master_oscillator.h"
#include "plugins/instrumentdsp/polysynth/vector_envelope.h"
#include "plugins/instrumentdsp/vocoder/analysis_bank.h"
#include "plugins/instrumentdsp/vocoder/pitch_tracker.h"
#include "plugins/instrumentdsp/vocoder/synthesis_bank.h"
#include "synth_render.h"
#include "testsupport/alloc_counter.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

// Everything that may allocate (engine, buffers, objects, Prepare calls) is done before counting
// starts. The counted loop then holds nothing but the calls under test, with no test assertion
// among them, since a failing one would allocate by itself. The whole setup is built anew for each
// processing path.
TEST(SynthSourcesNoAllocation, AudioThreadOperationsNeverAllocate) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium3}) {
        ScopedPath scoped(path);
        DspAlgorithm e = MakeEngine(44100.0f, 100, 16, 512);
        // The objects share these buffers freely, because the test looks at the allocation count
        // and never at the sound. Sizes still matter: four interleaved lanes of a 100-frame block
        // take 400 samples, which also fits the 512-sample carriers and hiss.
        std::vector<float> plane(4 * 513, 0.0f), audio(4 * 512), sync(4 * 512), colour(4 * 33, 0.5f);
        std::vector<float> carrier(512), carrier2(512), hiss(512, 0.1f);
        // Heap objects keep their address while the vectors grow, so the raw pointers handed to
        // the sections and the lane groups stay valid. The engine is declared before them and is
        // therefore destroyed after them, which they need because they are built on its address.
        std::vector<std::unique_ptr<BandLimitedOscillator>> osc;
        std::vector<std::unique_ptr<SyncMasterOscillator>> master;
        std::vector<std::unique_ptr<ColoredNoiseSource>> noise;
        std::vector<std::unique_ptr<ControlScaler>> scaler;
        for (int l = 0; l < 4; ++l) {
            master.push_back(std::make_unique<SyncMasterOscillator>(&e));
            master.back()->SetIncrementBuffer(plane.data());
            master.back()->SetControlInput(0, plane.data());
            master.back()->SetOutput(0, audio.data());
            master.back()->SetSyncOutput(sync.data());
            master.back()->Prepare();
            osc.push_back(std::make_unique<BandLimitedOscillator>(&e));
            osc.back()->SetOutput(0, audio.data());
            // The oscillators read the sync buffer that the masters write, so the loop below runs
            // the master ahead of the oscillator.
            osc.back()->SetSyncInput(sync.data());
            osc.back()->Prepare();
            osc.back()->SetWaveform(int32_t(OscWaveform::SyncSawtooth));
            noise.push_back(std::make_unique<ColoredNoiseSource>(&e));
            noise.back()->SetOutput(0, audio.data());
            noise.back()->SetControlInput(0, colour.data());
            scaler.push_back(std::make_unique<ControlScaler>(&e));
            scaler.back()->SetInput(0, colour.data());
            scaler.back()->SetOutput(0, plane.data());
        }
        std::vector<std::unique_ptr<PolySynthFilterSection>> section;
        std::vector<std::unique_ptr<MultimodeFilter>> f1;
        std::vector<std::unique_ptr<LadderFilter>> f2;
        for (int l = 0; l < 4; ++l) {
            section.push_back(std::make_unique<PolySynthFilterSection>(&e));
            f1.push_back(std::make_unique<MultimodeFilter>(&e));
            f2.push_back(std::make_unique<LadderFilter>(&e));
            f1.back()->Prepare();
            f2.back()->Prepare();
            for (int i = 0; i < 4; ++i)
                section.back()->SetInput(i, hiss.data());
            section.back()->SetOutput(0, audio.data());
            section.back()->SetOutput(1, carrier.data());
            section.back()->SetOutput(2, sync.data());
            section.back()->SetOutput(3, carrier2.data());
            for (int i = 0; i < 7; ++i)
                section.back()->SetControlInput(i, colour.data());
            // Each section gets a filter pair of its own. The section is handed plain pointers and
            // the vectors f1 and f2 keep ownership, so lanes never share a filter's state.
            section.back()->SetFilters(f1.back().get(), f2.back().get());
            section.back()->SetFilterBlend(0.2f);
        }
        // ProcessLanes takes an array of base-class pointers, which a vector of unique_ptr cannot
        // supply, so each group is copied out here, ahead of the counted part.
        DspObject* gfCopy[4] = {section[0].get(), section[1].get(), section[2].get(), section[3].get()};
        VectorEnvelope envelope(&e, 15, 5), envelope2(&e, 15, 5);
        for (VectorEnvelope* v : {&envelope, &envelope2}) {
            // The five outputs start at neighbouring floats, so one envelope's values lie
            // interleaved with a stride of 5, the stride passed to ProcessLanes later.
            for (int i = 0; i < 5; ++i)
                v->SetOutput(i, plane.data() + i);
            v->SetLoopSegment(2);
            v->SetLoopMode(3);
            v->SetLoopCount(0);
        }
        DspObject* geCopy[2] = {&envelope, &envelope2};
        VocoderUnvoicedDetector detector(&e);
        detector.SetInput(0, hiss.data());
        detector.SetOutput(0, carrier.data());
        detector.SetOutput(1, carrier2.data());
        detector.Prepare();
        VocoderAnalysisBank analysis(&e);
        VocoderSynthesisBank synthesis(&e);
        // The vocoder parts are chained through the shared buffers: the analysis writes the levels
        // that the synthesis reads as its control input, and the detector works on the carrier
        // that the synthesis takes as its input.
        analysis.SetInput(0, hiss.data());
        analysis.SetOutput(0, colour.data());
        analysis.VocoderAnalysisBankConfigure(20.0f, 100.0f, 8000.0f, 0.0f, 1.0f, 50.0f);
        synthesis.Prepare();
        synthesis.SetInput(0, carrier.data());
        synthesis.SetControlInput(0, colour.data());
        synthesis.SetOutput(0, audio.data());
        synthesis.VocoderSynthesisBankSetSaturation(true);
        VocoderPitchTracker tracker(&e);
        tracker.SetInput(0, hiss.data());
        tracker.SetOutput(0, carrier2.data());
        tracker.Prepare();
        tracker.VocoderPitchTrackerSetReferencePitch(440.0f);
        tracker.VocoderPitchTrackerSetNoteEnabled(0, true);
        DspObject* gmCopy[4] = {master[0].get(), master[1].get(), master[2].get(), master[3].get()};
        DspObject* goCopy[4] = {osc[0].get(), osc[1].get(), osc[2].get(), osc[3].get()};
        DspObject* gnCopy[4] = {noise[0].get(), noise[1].get(), noise[2].get(), noise[3].get()};
        DspObject* gsCopy[4] = {scaler[0].get(), scaler[1].get(), scaler[2].get(), scaler[3].get()};

        mizar::test::StartCountingAllocations();
        // Four passes let the settings that depend on b change between blocks, so that a call is
        // also counted after a switch and not just in the state left by the setup.
        for (int b = 0; b < 4; ++b) {
            master[0]->Process();
            // The one-voice form and the four-lane form are separate entry points, so both are
            // called for each kind of source.
            master[0]->ProcessLanes(4, 4, gmCopy);
            master[0]->SetPhase(0.3f);
            master[0]->Restart();
            osc[0]->Process();
            osc[0]->ProcessLanes(4, 4, goCopy);
            // Set after the lane call, so a new waveform is first rendered in the next pass: the
            // group then mixes waveform 0, 1 or 2 in lane 1 with the sync sawtooth in the other
            // lanes.
            osc[1]->SetWaveform(b % 5);
            osc[0]->Reset();
            osc[0]->Restart();
            osc[0]->SetPhase(0.2f);
            noise[0]->Process();
            noise[0]->ProcessLanes(4, 4, gnCopy);
            noise[0]->Reset();
            scaler[0]->Process();
            scaler[0]->ProcessLanes(4, 4, gsCopy);
            section[0]->Process();
            for (auto& x : section)
                x->SetFilterBlend(0.1f * float(b));
            section[0]->ProcessLanes(4, 4, gfCopy);
            section[0]->StartNote(1.0f);
            envelope.Restart();
            envelope.Process();
            envelope.SyncLoop(64);
            // The rate runs 0, 100, 200, 300, so the first pass covers a loop rate of zero.
            envelope.SetLoopRate(100.0f * float(b));
            envelope.ProcessLanes(5, 2, geCopy);
            // Inserting and deleting the same point leaves the number of points unchanged, so the
            // passes do not pile up points.
            envelope.InsertPoint(3, 0.5f);
            envelope.DeletePoint(3);
            envelope.SetSoloPoint(b - 1);
            envelope.Spare();
            envelope.Process();
            // The modes run 0, 1, 2, 0, so every mode of the detector is processed and one is
            // entered again.
            detector.VocoderUnvoicedDetectorSetMode(b % 3);
            detector.Process();
            detector.Reset();
            analysis.Process();
            analysis.Reset();
            synthesis.VocoderSynthesisBankConfigure(float(4 + b), 200.0f, 5000.0f, 1.0f, 1.0f, 1.0f, 0.5f);
            synthesis.VocoderSynthesisBankSetLowestBandLowPass(b % 2);
            synthesis.Process();
            synthesis.Reset();
            tracker.VocoderPitchTrackerSetQuantizeStrength(0.5f * float(b % 2));
            tracker.Process();
            tracker.Reset();
        }
        // Counting stops while the arguments are evaluated, before any failure message is built,
        // so the text printed with the path cannot add to the count.
        EXPECT_EQ(mizar::test::StopCountingAllocations(), 0) << path;
    }
}
