// The synth engine behind an owner that holds its parameters: the dispatch's conversions, the
// voice layout with its pushes, the effect stage and tail, the vector points and the randomizer.
#include "platform/core/random.h"
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/parameter_kinds.h"
#include "plugins/instrumentdsp/polysynth/poly_synth_engine.h"
#include "synth_render.h"
#include "testsupport/alloc_counter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;
using mizar::test::StartCountingAllocations;
using mizar::test::StopCountingAllocations;

namespace {

struct Range {
    float low, high;
    int32_t steps;
};

// Only parameters whose limits or step size matter to the tests have a range of their own. The
// rest get -1000 to 1000 in steps of 0.01, wide enough for the test values to pass unclamped.
// Parameters 129 and 130 move in steps of 0.1, and 26 in steps of 0.005.
Range RangeOf(int32_t id) {
    switch (id) {
    case 1:
        return {1, 32, 31};
    case 8:
        return {0, 2, 2};
    case 9:
    case 141:
    case 143:
        return {0, 1, 1};
    case 13:
    case 18:
    case 23:
        return {-50, 50, 100};
    case 14:
    case 19:
    case 24:
        return {0, 104, 104};
    case 26:
        return {0, 1, 200};
    case 27:
        return {0, 1.1547f, 200};
    case 128:
        return {10, 1000, 9900};
    case 118:
        return {0, 20000, 20000};
    case 129:
    case 130:
        return {0, 10000, 100000};
    case 131:
        return {0, 1000, 10000};
    case 133:
    case 136:
    case 140:
        return {0, 14, 14};
    case 135:
        return {2, 14, 12};
    case 142:
        return {0, 3, 3};
    case 144:
        return {0, 100, 100};
    case 145:
        return {0, 14, 14};
    default:
        return {-1000, 1000, 200000};
    }
}

// Holds parameters 1..146 and hands every told change straight back to the engine.
struct SynthOwner : BuiltinPlugin {
    // Null until the rig has prepared the engine; changes told before then are dropped in
    // NoteParameterChange.
    PolySynthEngine* engine = nullptr;
    std::vector<int32_t> pushed; // numbers the engine changed

    SynthOwner() {
        // One slot more than the highest number lets ids index the vector directly, with slot 0
        // left empty.
        parameters.resize(147);
        for (int32_t id = 1; id <= 146; ++id) {
            // From 41 to 90 the parameters come in groups of five whose first three are menus: 41,
            // 42, 43, then 46, 47, 48 and so on. The first of a group has 35 entries and the next
            // two 22.
            const bool menu = id == 15 || id == 20 || id == 25 || (id >= 41 && id <= 90 && (id - 41) % 5 < 3);
            if (menu) {
                const int32_t n = id <= 25 ? 100 : (id - 41) % 5 == 0 ? 35 : 22;
                auto* s = new SwitchParameter("m", "m", "", n, this, 0);
                for (int32_t j = 0; j < n; ++j)
                    s->SetEntryWithValue(j, "e", float(j));
                parameters[size_t(id)].reset(s);
            } else {
                const Range r = RangeOf(id);
                parameters[size_t(id)] = std::make_unique<LinearParameter>("p", "p", "", r.low, r.high,
                                                                           r.steps, this, false, "%f", 0);
            }
        }
        // Numbering waits until all slots are filled, and it comes before the start values are
        // set.
        PluginNumberParameters(*this);
        for (int32_t id = 1; id <= 146; ++id) {
            const Range r = RangeOf(id);
            // Start values are zero moved into range, so parameter 1 begins at 1, 128 at 10 and
            // 135 at 2. They are set silently.
            GetParameter(id)->SetValue(std::clamp(0.0f, r.low, r.high), kSourceSilent);
        }
    }
    void Process(int) override {}
    int BuildParametersAndKernel() override { return 0; }
    void NoteParameterChange(int32_t n) override {
        if (!engine) return;
        pushed.push_back(n);
        // The value is read back from the parameter, so the engine gets it as clamped to the
        // range, not as asked for. A push by the engine comes back through here as well, which
        // makes EngineSetParameter re-entrant.
        engine->EngineSetParameter(n, GetParameter(n)->GetValue());
    }
    float Value(int32_t id) const { return GetParameter(id)->GetValue(); }
    // A change as the host makes it, or (host false) as the panel does.
    void Set(int32_t id, float v, bool host = false) {
        // The flag is up only during the one SetValue call, so pushes that the engine makes in
        // answer to it still see a host change, and later panel changes don't.
        if (host) state_word.fetch_or(kStateHostSetting);
        GetParameter(id)->SetValue(v, kSourceNormal);
        state_word.fetch_and(~kStateHostSetting);
    }
};

struct EngineRig {
    // The owner is declared before the engine and therefore outlives it.
    SynthOwner owner;
    PolySynthEngine engine{512, 32};
    std::vector<float> left = std::vector<float>(128), right = std::vector<float>(128);

    explicit EngineRig(float rate = 44100.0f) {
        engine.ProcessorSetOwner(&owner);
        EXPECT_EQ(engine.EnginePrepare(1, 2, rate), 0);
        // The engine is attached only after preparation, so changes made during EnginePrepare
        // aren't handed back to it.
        owner.engine = &engine;
    }
    PolySynthVoice& Voice(int32_t i) { return *engine.Bank()->voices[size_t(i)]; }
    float Pan(int32_t i) { return Voice(i).filterSection->panCentre; }
    void Block(int32_t frames = 128) {
        // The output vectors hold 128 samples each, which is the largest block that may be asked
        // for here.
        ChannelBufferRecord out[2];
        out[0].samples = left.data(), out[1].samples = right.data();
        out[0].frames = out[1].frames = frames;
        engine.ProcessorProcess(nullptr, out);
    }
};

// One sounding oscillator straight to the output.
void PlainSaw(EngineRig& rig) {
    PolySynthVoiceBank* bank = rig.engine.Bank();
    // The vector envelope is switched off first, so the levels set next aren't moved by it. All of
    // this goes straight to the bank and leaves the owner's parameters as they were, so a later
    // parameter change can override it.
    bank->SetVectorModes(false, false);
    for (auto& s : bank->levelSmoothers)
        s->SmootherSetTarget(1.0f, true);
    bank->ForVoices([](PolySynthVoice& v) {
        v.SetOscillatorWave(1, 2.0f), v.SetOscillatorWave(2, -1.0f), v.SetOscillatorWave(3, -1.0f);
        v.SetFilterBypass(1.0f);
        // Full sustain without velocity influence keeps the note at one level for the whole
        // measurement.
        v.SetEnvelopeSustainLevel(3, 1.0f), v.SetEnvelopeVelocityLevel(3, 0.0f);
    });
}

double HeldNoteCents(EngineRig& rig, std::vector<float>* right = nullptr) {
    // Note 57 is the A at 220 Hz. It is never released here, so a caller measuring twice clears
    // the engine in between.
    rig.engine.InstrumentEngineQueueEvent(0x90, 57, 100, 0, 0);
    std::vector<float> y, r;
    for (int32_t b = 0; b < 256; ++b) {
        rig.Block();
        // The first 16 blocks, 2048 samples, hold the attack and are skipped; the other 240 give
        // 30720 samples, about 0.7 seconds.
        if (b < 16) continue;
        y.insert(y.end(), rig.left.begin(), rig.left.end());
        r.insert(r.end(), rig.right.begin(), rig.right.end());
    }
    if (right) *right = r;
    // The search from 190 to 250 Hz covers roughly -254 to +221 cents around the note. The rate is
    // fixed at 44100, so the rig has to run at its default.
    return Cents(RefinedPeakFrequency(y, 44100.0, 190.0, 250.0), 220.0);
}

} // namespace

TEST(PolySynthEngine, PrepareNeedsTwoOutputsAndTheDispatchWaitsForIt) {
    PolySynthEngine engine;
    // Three outputs are refused before anything is built: there is no bank, no effect, and a
    // parameter sent afterwards changes nothing.
    EXPECT_EQ(engine.EnginePrepare(1, 3, 44100.0f), -1);
    EXPECT_EQ(engine.Bank(), nullptr);
    EXPECT_FALSE(engine.phaser || engine.softDrive || engine.lfo2Sync);
    engine.EngineSetParameter(2, 50.0f);
    EXPECT_EQ(engine.pitchOffsetA, 0.0f);

    EngineRig rig;
    EXPECT_EQ(rig.engine.selectedPoint, 1);
    for (const PolySynthVectorPoint& p : rig.engine.points)
        EXPECT_TRUE(p.mixX == kMixCentreX && p.mixY == kMixCentreY && p.padX == 0 && p.padY == 0 &&
                    p.time == 500);
}

TEST(PolySynthEngine, HeldNoteTuneLevelBenderAndAnalog) {
    EngineRig rig;
    PlainSaw(rig);
    std::vector<float> right;
    EXPECT_NEAR(HeldNoteCents(rig, &right), 0.0, 2.0);
    EXPECT_NEAR(Cents(RefinedPeakFrequency(right, 44100.0, 190.0, 250.0), 220.0), 0.0, 2.0);
    // Without the clear the first note would still sound and blur the second measurement.
    rig.engine.InstrumentEngineClear();
    rig.owner.Set(2, -25.0f);
    EXPECT_NEAR(HeldNoteCents(rig), -25.0, 2.0);

    rig.owner.Set(40, -6.0f);
    // -6 dB is 10^(-6 / 20), about 0.501. The gain is held by the owner, not by the engine.
    EXPECT_NEAR(rig.owner.outputGainA.load(), 0.501, 1e-3);
    EXPECT_TRUE(rig.owner.gainStageActive.load());
    rig.owner.Set(6, 12.0f);
    EXPECT_TRUE(rig.engine.bendRangeUp == 12.0f && rig.engine.bendRangeDown == 12.0f);
    rig.owner.Set(3, 0.5f);
    EXPECT_FLOAT_EQ(rig.engine.detuneAmount, 2.0f);
}

TEST(PolySynthEngine, ConstantBeatAndOscillatorSwitch) {
    EngineRig rig;
    struct Case {
        float beatEntry, cents, detune, beat;
    } cases[] = {{4, 24, 0, 3.657f}, {1, 40, 30, 1.531f}};
    // Both cases fit a share of entry / 4 turned from detune into a fixed frequency offset. Entry
    // 4 moves all 24 cents and leaves none; entry 1 moves 10 of the 40 cents and leaves 30.
    for (const Case& c : cases) {
        rig.owner.Set(10, c.beatEntry);
        rig.owner.Set(18, c.cents);
        const PitchedOscillator& o = *rig.Voice(7).osc2BandLimited;
        // The fine tune is in semitones, hence the factor of 100 to compare it in cents.
        EXPECT_NEAR(o.fineTune * 100.0f, c.detune, 1e-3);
        EXPECT_NEAR(o.frequencyOffset, c.beat, 1e-3);
    }
    rig.owner.Set(19, 5.0f);
    // The switch starts at 0, so it is turned on first to make turning it off a real change.
    rig.owner.Set(16, 1.0f);
    rig.owner.Set(16, 0.0f);
    EXPECT_FALSE(rig.Voice(3).osc2BandLimited->active || rig.Voice(3).osc2Wavetable->active);
    rig.owner.Set(19, 7.0f); // stored while off
    EXPECT_FALSE(rig.Voice(3).osc2BandLimited->active || rig.Voice(3).osc2Wavetable->active);
    rig.owner.Set(16, 1.0f);
    // The wave chosen while the oscillator was off comes into use once it is switched on again.
    EXPECT_EQ(rig.engine.oscillatorWave[2], 7.0f);
    EXPECT_TRUE(rig.Voice(3).osc2BandLimited->active || rig.Voice(3).osc2Wavetable->active);
}

TEST(PolySynthEngine, UnisonHalvesAndRestoresTheVoiceCount) {
    EngineRig rig;
    rig.owner.Set(1, 20.0f);
    rig.owner.Set(9, 1.0f);
    // Two voices go to each note, so the count of 20 is halved and pushed back to the owner.
    EXPECT_EQ(rig.owner.Value(1), 10.0f);
    EXPECT_EQ(rig.engine.polyphony, 10);
    EXPECT_EQ(rig.engine.voicesPerNote, 2);
    EXPECT_FLOAT_EQ(rig.Pan(0), 0.3f);
    EXPECT_FLOAT_EQ(rig.Pan(31), 0.7f);
    rig.owner.Set(1, 24.0f);
    // With 32 voices and two per note no more than 16 notes fit, so 24 is cut to 16.
    EXPECT_EQ(rig.owner.Value(1), 16.0f);
    rig.owner.Set(1, 10.0f);
    rig.owner.Set(9, 0.0f);
    // Switching unison off doubles the current count, here 10, and not the value held before
    // unison was switched on.
    EXPECT_EQ(rig.owner.Value(1), 20.0f);
    EXPECT_EQ(rig.engine.polyphony, 20);
    EXPECT_FLOAT_EQ(rig.Pan(19), 0.5f);

    // Mono with unison spreads the voices over the whole width.
    rig.owner.Set(8, 1.0f);
    rig.owner.Set(9, 1.0f);
    rig.owner.Set(1, 4.0f);
    EXPECT_EQ(rig.engine.allocationMode, kMonoRetrigger);
    // Voice i of n sits at i / (n - 1), so with four voices the outer two are at the very edges.
    const float expected[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(rig.Pan(i), expected[i], 1e-6);
}

TEST(PolySynthEngine, AVoiceCountChangeSilencesWhatSounds) {
    EngineRig rig;
    PlainSaw(rig);
    rig.owner.Set(1, 8.0f);
    rig.engine.InstrumentEngineQueueEvent(0x90, 60, 100, 0, 0);
    // A few blocks are run first so that the voice is really sounding when the count changes.
    for (int32_t b = 0; b < 8; ++b)
        rig.Block();
    ASSERT_GT(rig.engine.Bank()->ActiveCount(), 0);
    rig.owner.Set(1, 6.0f);
    rig.Block();
    EXPECT_EQ(rig.engine.Bank()->ActiveCount(), 0);
    // Exact zero is expected: the voices are cut, not released, and no effect is on that could
    // ring.
    for (float s : rig.left)
        ASSERT_EQ(s, 0.0f);
}

TEST(PolySynthEngine, EffectsTailAndSetUps) {
    EngineRig rig(48000.0f);
    // The bare tail is a tenth of a second, 4800 samples at 48000 Hz.
    EXPECT_EQ(rig.engine.tailLength, 4800);
    // Gain 0.5 dB leans the tone toward half the rate; from 2 dB it is the tone itself.
    rig.owner.Set(118, 4000.0f);
    rig.owner.Set(117, 0.5f);
    EXPECT_TRUE(rig.engine.softOn && !rig.engine.hardOn);
    // A gain of 0.5 is a quarter of the way to 2 dB, so the tone moves a quarter of the way from
    // 24000 down to 4000 Hz: 24000 - 5000 = 19000.
    EXPECT_FLOAT_EQ(rig.engine.softDrive->tone, DistortionToneCoefficient(19000.0f, 48000.0f));
    rig.owner.Set(117, 3.0f);
    EXPECT_FLOAT_EQ(rig.engine.softDrive->tone, DistortionToneCoefficient(4000.0f, 48000.0f));
    rig.owner.Set(116, 1.0f);
    EXPECT_TRUE(!rig.engine.softOn && rig.engine.hardOn);
    rig.owner.Set(117, 0.0f);
    EXPECT_FALSE(rig.engine.softOn || rig.engine.hardOn);

    rig.owner.Set(119, 2.0f);
    rig.owner.Set(121, 10.0f);
    EXPECT_TRUE(rig.engine.phaserOn && !rig.engine.modDelayOn);
    // The mix is twice the parameter with a ceiling of 50: 10 gives 20, while 30 would give 60 and
    // is held at 50.
    EXPECT_EQ(rig.engine.phaserMix, 20.0f);
    rig.owner.Set(121, 30.0f);
    EXPECT_EQ(rig.engine.phaserMix, 50.0f);
    // A running phaser lengthens the tail by its own result, so its ringing isn't cut off.
    EXPECT_EQ(rig.engine.tailLength, 4800 + rig.engine.phaser->PhaserKernelResult());
    rig.owner.Set(119, 1.0f);
    EXPECT_TRUE(!rig.engine.phaserOn && rig.engine.modDelayOn);
    EXPECT_EQ(rig.engine.modDelayValues[6], 60.0f);
    EXPECT_EQ(rig.engine.modDelayValues[10], 90.0f);
    // Switching the effect off also rewrites its values, besides clearing the flag.
    rig.owner.Set(119, 0.0f);
    EXPECT_EQ(rig.engine.modDelayValues[6], 0.0f);
    EXPECT_EQ(rig.engine.modDelayValues[10], 180.0f);

    // After the last voice the effects run for the tail, then are skipped: the output stays zero.
    rig.owner.Set(117, 6.0f);
    PlainSaw(rig);
    rig.engine.InstrumentEngineQueueEvent(0x90, 60, 100, 0, 0);
    rig.Block();
    rig.engine.InstrumentEngineClear();
    rig.Block();
    const int32_t tail = rig.engine.tailLength;
    // The first block without voices already counts against the tail, which is why the block
    // counter below starts at 1.
    EXPECT_EQ(rig.engine.tailCounter, tail - 128);
    int32_t blocks = 1;
    while (rig.engine.tailCounter > 0 && blocks < 1000)
        rig.Block(), ++blocks;
    // The division rounds up, since a part-filled last block still has to run: 4800 samples would
    // take 38 blocks of 128.
    EXPECT_EQ(blocks, (tail + 127) / 128);
    StartCountingAllocations();
    for (int32_t b = 0; b < 4; ++b)
        rig.Block();
    EXPECT_EQ(StopCountingAllocations(), 0);
    for (float s : rig.left)
        ASSERT_EQ(s, 0.0f);
}

TEST(PolySynthEngine, SyncedRatesTakeTheirNoteValuesFromOneTable) {
    EXPECT_EQ(PolySynthSyncRateIndex(1), 1);
    EXPECT_EQ(PolySynthSyncRateIndex(34), 34);
    EXPECT_EQ(PolySynthSyncRateIndex(35), 0); // "32bars", the table's fallback entry
    EngineRig rig;
    // Negative values select a note value by number and positive ones a free rate. Entry -35 falls
    // back to index 0 and so to a rate of 32.
    rig.owner.Set(95, -35.0f);
    EXPECT_TRUE(rig.engine.lfo2Synced);
    EXPECT_EQ(rig.engine.lfo2Sync->rateA, 32.0f);
    rig.owner.Set(95, 2.0f);
    EXPECT_FALSE(rig.engine.lfo2Synced);
    rig.owner.Set(132, 4.0f);
    EXPECT_TRUE(rig.engine.loopRateActive && !rig.engine.loopRateSynced);
    // A free rate of 4 Hz makes a cycle of 1000 / 4 = 250 ms.
    EXPECT_FLOAT_EQ(rig.Voice(0).vectorEnvelope->loopCycleTime, 250.0f);
    rig.owner.Set(132, -3.0f);
    EXPECT_TRUE(rig.engine.loopRateSynced);
    // Zero is neither synced nor free: it turns the loop rate off altogether.
    rig.owner.Set(132, 0.0f);
    EXPECT_FALSE(rig.engine.loopRateActive || rig.engine.loopRateSynced);
}

TEST(PolySynthEngine, HostChangesKeepThePairsOrdered) {
    EngineRig rig;
    rig.owner.Set(60, 0.2f); // R3 Intensity Via
    rig.owner.Set(59, 0.5f); // the panel: no push
    EXPECT_NEAR(rig.owner.Value(60), 0.2f, 1e-3);
    rig.owner.Set(59, 0.6f, true); // the host: Via follows
    EXPECT_NEAR(rig.owner.Value(60), 0.6f, 1e-3);
    rig.owner.Set(98, 10.0f);
    rig.owner.Set(99, 20.0f, true); // attack at 127 above attack at 0 raises the latter
    EXPECT_NEAR(rig.owner.Value(98), 20.0f, 1e-3);

    // A route menu is refreshed only when the router reports a change.
    auto* via = static_cast<SwitchParameter*>(rig.owner.GetParameter(43));
    rig.owner.Set(42, 5.0f);
    const int32_t before = int32_t(rig.owner.pushed.size());
    // Entry 7 is disabled by hand as a marker; a refresh of the menu would enable it again, so it
    // shows whether one took place.
    via->EnableEntry(7.0f, false);
    rig.owner.Set(42, 5.0f);
    EXPECT_FALSE(via->IsEntryEnabled(7));
    EXPECT_EQ(int32_t(rig.owner.pushed.size()), before);
}

TEST(PolySynthEngine, MixTriangleLevels) {
    // The three points are the corners of an equilateral triangle with a height of 1 and sides of
    // 1.1547. At each corner one oscillator has the full level and the other two are silent.
    struct Case {
        float x, y, l1, l2, l3;
    } cases[] = {{0.0f, 0.57735f, 0, 1, 0}, {1.0f, 0.0f, 0, 0, 1}, {1.0f, 1.1547f, 1, 0, 0}};
    for (const Case& c : cases) {
        float l[3];
        PolySynthMixLevels(c.x, c.y, l);
        EXPECT_NEAR(l[0], c.l1, 1e-3);
        EXPECT_NEAR(l[1], c.l2, 1e-3);
        EXPECT_NEAR(l[2], c.l3, 1e-3);
    }
    float l[3];
    // At the centre the three levels are equal, a third each.
    PolySynthMixLevels(kMixCentreX, kMixCentreY, l);
    for (float v : l)
        EXPECT_NEAR(v, 1.0f / 3.0f, 1e-3);
}

TEST(PolySynthEngine, PointTimesTextsAndStructure) {
    EngineRig rig;
    rig.owner.Set(135, 6.0f);
    // Parameter 133 picks the point that 129 and 130 act on, so the owner has to select a point
    // again before changing it.
    rig.owner.Set(133, 3.0f);
    rig.owner.Set(129, 250.0f);
    rig.owner.Set(133, 4.0f);
    rig.owner.Set(129, 100.0f);
    rig.owner.Set(133, 3.0f);
    // Moving a point takes time from the next one and keeps their sum at 250 + 100 = 350. The next
    // time can't go below zero, so 400 stops at 350 with nothing left; 300 then gives back 50.
    rig.owner.Set(130, 400.0f); // past the next point: both clamped
    EXPECT_FLOAT_EQ(rig.engine.points[3].time, 350.0f);
    EXPECT_FLOAT_EQ(rig.engine.points[4].time, 0.0f);
    EXPECT_FLOAT_EQ(rig.owner.Value(130), 350.0f);
    rig.owner.Set(130, 300.0f);
    EXPECT_FLOAT_EQ(rig.engine.points[3].time, 300.0f);
    EXPECT_FLOAT_EQ(rig.engine.points[4].time, 50.0f);

    char text[16], unit[8];
    rig.engine.points[5].time = 56.78f;
    ASSERT_TRUE(rig.engine.FormatPointTime(5, text, unit));
    EXPECT_STREQ(text, "56.8");
    EXPECT_STREQ(unit, "ms");
    rig.engine.points[5].time = 250.0f;
    rig.engine.FormatPointTime(5, text, unit);
    EXPECT_STREQ(text, "250");
    rig.engine.FormatPointTime(0, text, unit);
    // Point 0 has no time to show, so it gets a placeholder text.
    EXPECT_STREQ(text, "---");
    EXPECT_FALSE(rig.engine.FormatPointTime(1, nullptr, unit));

    // A scale of 99.3 percent counts as exactly 1, while 102 is kept as 1.02.
    rig.owner.Set(128, 99.3f);
    EXPECT_EQ(rig.engine.timeScale, 1.0f);
    rig.owner.Set(128, 102.0f);
    EXPECT_FLOAT_EQ(rig.engine.timeScale, 1.02f);
    // The sustain point can't lie past the end point, so 10 is pulled back to 6 and the owner is
    // told.
    rig.owner.Set(136, 10.0f);
    EXPECT_EQ(rig.owner.Value(136), 6.0f);
    EXPECT_EQ(rig.engine.sustainPoint, 6);
}

TEST(PolySynthEngine, InsertAndDeleteAreCheckedAtBothEnds) {
    EngineRig rig;
    // 14 points are the most there can be and 2 the fewest, so the insertion and the deletion at
    // these limits are refused.
    rig.owner.Set(135, 14.0f);
    ASSERT_EQ(rig.engine.VectorEndPoint(), 14);
    EXPECT_FALSE(rig.engine.InsertVectorPoint(3, 0.5f));
    rig.owner.Set(135, 2.0f);
    EXPECT_FALSE(rig.engine.DeleteVectorPoint(1));
    rig.owner.Set(135, 5.0f);
    // Clicks outside the points are refused, nothing written past the last record.
    EXPECT_FALSE(rig.engine.InsertVectorPoint(-1, 0.5f));
    EXPECT_FALSE(rig.engine.InsertVectorPoint(5, 0.5f));
    EXPECT_FALSE(rig.engine.DeleteVectorPoint(0));
    EXPECT_FALSE(rig.engine.DeleteVectorPoint(6));
    // The new point lands after point 2 and becomes the selected one; both the end point and the
    // selection are pushed to the owner.
    ASSERT_TRUE(rig.engine.InsertVectorPoint(2, 0.5f));
    EXPECT_EQ(rig.engine.VectorEndPoint(), 6);
    EXPECT_EQ(rig.owner.Value(135), 6.0f);
    EXPECT_EQ(rig.owner.Value(133), 3.0f);
    ASSERT_TRUE(rig.engine.DeleteVectorPoint(3));
    EXPECT_EQ(rig.engine.VectorEndPoint(), 5);

    // Records from a chunk are clamped before they reach the voices.
    rig.engine.points[2] = {NAN, 9.0f, -4.0f, 2.0f, 1.0e9f};
    rig.engine.ReloadVectorPoints();
    const PolySynthVectorPoint& p = rig.engine.points[2];
    EXPECT_TRUE(p.mixX == kMixCentreX && p.mixY == kMixHeight && p.padX == -1 && p.padY == 1 &&
                p.time == 10000);
}

TEST(PolySynthEngine, FixTimeScaleBakesTheScaleIntoThePoints) {
    EngineRig rig;
    rig.owner.Set(135, 4.0f);
    rig.owner.Set(128, 200.0f);
    rig.owner.Set(141, 1.0f);
    // A scale of 200 percent doubles the 500 ms of points 1 to 4. Point 5 lies past the end and
    // keeps its time.
    for (int32_t j = 1; j <= 4; ++j)
        EXPECT_FLOAT_EQ(rig.engine.points[j].time, 1000.0f) << j;
    EXPECT_FLOAT_EQ(rig.engine.points[5].time, 500.0f);
    EXPECT_EQ(rig.engine.timeScale, 1.0f);
    EXPECT_FLOAT_EQ(rig.owner.Value(128), 100.0f);
    // The parameter works as a trigger: it returns to 0 by itself, ready to be used again.
    EXPECT_EQ(rig.owner.Value(141), 0.0f);
}

TEST(PolySynthEngine, RandomizerGroupsAreRepeatableAndSpareTheSwitches) {
    auto run = [](int32_t group, uint32_t seed) {
        auto rig = std::make_unique<EngineRig>();
        // Known values are set first, so a later check can tell a parameter left alone from one
        // that was changed.
        rig->owner.Set(11, 0.0f), rig->owner.Set(40, -3.0f), rig->owner.Set(115, 1.0f);
        rig->owner.Set(14, 9.0f), rig->owner.Set(19, 9.0f), rig->owner.Set(24, 9.0f);
        rig->owner.Set(144, 100.0f);
        rig->owner.Set(145, float(group));
        // Seeding comes right before the trigger, so random numbers drawn while the rig was built
        // can't shift the sequence.
        mizar::platform::SeedRand15(seed);
        rig->owner.Set(143, 1.0f);
        std::vector<float> values;
        for (int32_t id = 1; id <= 146; ++id)
            values.push_back(rig->owner.Value(id));
        return values;
    };
    const auto digi = run(4, 7);
    // The vector starts at parameter 1, so index 14 is parameter 15. Group 4 gives at least one of
    // 15, 20 and 25 a value and sets 14, 19 and 24 from 9 back to 0.
    EXPECT_TRUE(digi[14] != 0 || digi[19] != 0 || digi[24] != 0);
    EXPECT_TRUE(digi[13] == 0 && digi[18] == 0 && digi[23] == 0);
    EXPECT_EQ(digi[142], 0.0f); // the trigger returns to 0
    const auto all = run(0, 99);
    // Parameters 11, 40 and 115 keep the values set in the run, even when all groups are
    // randomized at full amount.
    EXPECT_EQ(all[10], 0.0f);
    EXPECT_EQ(all[39], -3.0f);
    EXPECT_EQ(all[114], 1.0f);
    EXPECT_EQ(all[15], 0.0f);
    EXPECT_EQ(all[20], 0.0f);
    // The same seed has to give all 146 values again exactly, and another seed at least one
    // different value.
    EXPECT_EQ(run(0, 99), all);
    EXPECT_NE(run(0, 100), all);
}
