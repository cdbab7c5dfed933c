// The organ's tone generator and manual engines, rendered: key routing onto the wheels from the
// spectrum, crosstalk, leakage loops, percussion and clicks, the effect orders and mix modes, the
// reverb types, the wheel limit, silence and its return; the manual voices' drawbar controllers.
#include "plugins/instrumentdsp/organ/organ_sound_engine.h"
#include "plugins/instrumentdsp/organ/organ_tone_generator.h"
#include "synth_render.h"
#include "testsupport/alloc_counter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

// Block length for the head, its buffers and the hand-driven renders. The block counts in the
// tests turn into time through it: 400 blocks are 51200 samples, about 1.16 s at 44.1 kHz.
constexpr int32_t kBlock = 128;

// Equal temperament from wheel 0 at 32.69 Hz, doubling every 12 wheels: wheel 36 gives 261.5 Hz
// and wheel 60 gives 1046.2 Hz. The constructor tunes the wheels with this formula and the
// spectrum helpers look for them with it, so both sides must keep using it.
double WheelHz(int32_t i) {
    return 32.692307 * std::pow(2.0, i / 12.0);
}

// The organ's head as far as the generator needs one, with a record of the parameters set.
class TestOrganHead : public InstrumentEngine {
public:
    TestOrganHead() : InstrumentEngine(kBlock) {
        DspAlgorithmSetSampleRate(*this, 44100.0f);
        DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
        allocationMode = kKeyMapped;
        lowKey = 36;
        voiceCount = polyphony = 73;
        // The generator gets a pointer to this head, so sample rate, control period and key range
        // are set before it is built and set up.
        generator = std::make_unique<OrganToneGenerator>(this);
        generator->SetUp();
        for (int32_t i = 0; i < kTonewheels; ++i) {
            Tonewheel& w = *generator->wheels[size_t(i)];
            w.SetFrequency(float(WheelHz(i)));
            // Without jitter the pitches stand still, which the 12 Hz wide bands of the spectrum
            // helpers rely on.
            w.SetJitter(0.0f);
            // Times are in milliseconds: 2 ms is about 88 samples, so the attack is over within
            // the first block.
            w.SetAttackTimeSoft(2.0f);
            w.SetAttackTimeHard(2.0f);
            // The factor applies per sample. At 0.999 a released wheel needs about 16100 samples,
            // or 126 blocks, to fall below 1e-7, which sets the scale for tests that wait for
            // silence.
            for (int b = 0; b < 3; ++b)
                w.SetReleaseFactor(b, 0.999f);
        }
        // The base class gets a plain pointer; ownership stays with the unique_ptr member.
        voiceSet = generator.get();
        outputChannels = 2;
        generator->ResetVoices();
        // Most tests call RenderVoices directly rather than ProcessorRender, so the piece length
        // is set by hand here.
        pieceFrames = kBlock;
    }
    // Members are destroyed after this body but before the base class. Clearing the pointer keeps
    // the base destructor from seeing a generator that is already gone.
    ~TestOrganHead() override { voiceSet = nullptr; }
    int32_t EnginePrepare(int32_t, int32_t, float) override { return 0; }
    void EngineSetParameter(int32_t, float) noexcept override {}
    // Drawbar controllers handled by a manual's voice arrive here. The count tells "no call" apart
    // from a call that repeats the previous values.
    void SetPluginParameterNormalized(int32_t index, float value) noexcept override {
        lastParameter = index;
        lastValue = value;
        ++parameterCalls;
    }
    // Blocks rendered straight through the generator, left channel collected.
    std::vector<float> Render(int32_t blocks) {
        std::vector<float> y;
        for (int32_t b = 0; b < blocks; ++b) {
            Block();
            y.insert(y.end(), left.begin(), left.end());
        }
        return y;
    }
    // The buffers are cleared first because a silent generator leaves its outputs untouched;
    // without this, Render would collect the previous block again. Only this method advances
    // piecePosition, so tests that call RenderVoices themselves stay at the same position.
    void Block() {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* outs[2] = {left.data(), right.data()};
        generator->RenderVoices(2, outs);
        piecePosition += kBlock;
    }
    std::unique_ptr<OrganToneGenerator> generator;
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    int32_t lastParameter = -1;
    float lastValue = -1.0f;
    int32_t parameterCalls = 0;
};

// The share of the energy below 5 kHz that lies within 6 Hz of one of the wheels, in dB of the
// rest: how clean the rendered partials are.
double OtherEnergyDb(const std::vector<float>& y, const std::vector<int32_t>& wheels) {
    // The result compares what lies outside the wheels' bands with what lies inside, so lower is
    // cleaner: -60 dB means the rest holds a millionth of the wheels' energy. The wheels passed in
    // must lie below 5 kHz and their bands must not overlap, or the subtraction no longer matches
    // the total.
    const std::vector<double> p = PowerSpectrum(y);
    double on = 0.0;
    for (int32_t w : wheels)
        on += BandEnergy(p, 44100.0, WheelHz(w) - 6.0, WheelHz(w) + 6.0);
    const double all = BandEnergy(p, 44100.0, 20.0, 5000.0);
    // Rounding can leave the difference at zero or slightly negative when nearly all energy is on
    // the wheels; the floor keeps the logarithm finite.
    return 10.0 * std::log10(std::max(all - on, 1e-30) / on);
}

// Level of one wheel's partial relative to another's, 0 dB when both are the same wheel. A
// reference that does not sound would make the ratio meaningless.
double PartialDb(const std::vector<float>& y, int32_t wheel, int32_t reference) {
    const std::vector<double> p = PowerSpectrum(y);
    return 10.0 * std::log10(BandEnergy(p, 44100.0, WheelHz(wheel) - 6.0, WheelHz(wheel) + 6.0) /
                             BandEnergy(p, 44100.0, WheelHz(reference) - 6.0, WheelHz(reference) + 6.0));
}

// Drops the onset so that a spectrum or level covers the steady part only. The signal must be at
// least skip samples long.
std::vector<float> Tail(const std::vector<float>& y, size_t skip) {
    return std::vector<float>(y.begin() + std::ptrdiff_t(skip), y.end());
}

} // namespace

// Key 24 lands on row 36, since a manual's row is the key plus 12. From there slot 3 stays on
// wheel 36, slot 6 goes 19 wheels up to 55 and slot 8 goes 24 up to 60.
TEST(OrganGenerator, DrawbarSlotsRouteARowOntoItsWheels) {
    struct Case {
        std::vector<int32_t> slots, wheels;
    } cases[] = {{{3}, {36}}, {{3, 8}, {36, 60}}, {{3, 8, 6}, {36, 60, 55}}};
    for (const Case& c : cases) {
        // A new head for each case, so no drawbar or held key carries over from the one before.
        TestOrganHead head;
        for (int32_t s : c.slots)
            head.generator->drawbars.upperSlotLevels[s] = 1.0f;
        head.generator->KeyEvent(kUpperManual, 36 - 12, 1.0f, true); // row 36
        // The skipped 8192 samples are 186 ms, far beyond the 2 ms attack, and leave 43008 samples
        // for the spectrum.
        const std::vector<float> y = Tail(head.Render(400), 8192);
        EXPECT_LT(OtherEnergyDb(y, c.wheels), -60.0) << c.slots.size();
        // The check above bounds only stray energy, so one loud wheel could pass it alone. This
        // one requires each expected wheel to sound within 20 dB of the first.
        for (int32_t w : c.wheels)
            EXPECT_GT(PartialDb(y, w, c.wheels[0]), -20.0) << w;
    }
}

TEST(OrganGenerator, CrosstalkBringsInTheShaftPartner) {
    TestOrganHead head;
    // Only slot 3 is raised, and it routes row 12 to wheel 12, so what sounds at wheel 60 has to
    // come by crosstalk.
    head.generator->drawbars.upperSlotLevels[3] = 1.0f;
    for (auto& w : head.generator->wheels)
        w->SetCrosstalkLevel(1.0f);
    head.generator->KeyEvent(kUpperManual, 0, 1.0f, true); // row 12: wheel 12, partner 60
    const std::vector<float> y = Tail(head.Render(400), 8192);
    // The crosstalk amount of wheel 12 is 0.08 (-22 dB); the wheel's 600 Hz low-pass then takes
    // a further 15 to 20 dB off its partner at 1046 Hz.
    const double db = PartialDb(y, 60, 12);
    // The estimate adds up to between -37 and -42 dB. The window is wider, so it tests that the
    // partner is present and clearly weaker, not its exact level.
    EXPECT_GT(db, -45.0);
    EXPECT_LT(db, -15.0);
}

TEST(OrganGenerator, KeysOutsideTheTablesChangeNothing) {
    TestOrganHead head;
    head.generator->drawbars.upperSlotLevels[3] = 1.0f;
    // These calls step just outside the ranges: row 85 above the manual, key -13 as row -1 below
    // it, key 25 above the pedal's last key 24, and a manual number of -1.
    head.generator->KeyEvent(kUpperManual, 73, 1.0f, true); // row 85
    head.generator->KeyEvent(kUpperManual, -13, 1.0f, true);
    head.generator->KeyEvent(kPedalManual, 25, 1.0f, true);
    head.generator->KeyEvent(-1, 10, 1.0f, true);
    for (const auto& w : head.generator->wheels) {
        EXPECT_FALSE(w->active);
        EXPECT_EQ(w->keyCount, 0.0f);
    }
    // The pedal's last valid key, to show that the refusals above do not come from an edge set too
    // low. One pedal key reaches two wheels, here 24 and 67, and its number is not shifted by 12
    // as on the manuals.
    head.generator->KeyEvent(kPedalManual, 24, 1.0f, true);
    EXPECT_TRUE(head.generator->wheels[24]->active);
    EXPECT_TRUE(head.generator->wheels[24 + 43]->active);
}

TEST(OrganGenerator, LeakageLoopsRunOnlyWithALevelAndASoundingGroup) {
    TestOrganHead head;
    head.generator->drawbars.upperSlotLevels[3] = 1.0f;
    head.generator->KeyEvent(kUpperManual, 24, 1.0f, true); // wheel 36, loop 5
    // A loop's position moves only when the loop runs, so comparing positions shows which loops
    // were processed without listening to the output.
    int32_t before[kLeakageLoops];
    for (int g = 0; g < kLeakageLoops; ++g)
        before[g] = head.generator->loops[size_t(g)]->position;
    head.Render(4);
    for (int g = 0; g < kLeakageLoops; ++g)
        EXPECT_EQ(head.generator->loops[size_t(g)]->position, before[g]) << g;
    head.generator->SetLeakageLevel(0.5f);
    head.Render(4);
    // With a level set, loop 5 runs because wheel 36 sounds in its group, while loop 0 stays put
    // because none of its wheels do. Both conditions are needed.
    EXPECT_NE(head.generator->loops[5]->position, before[5]);
    EXPECT_EQ(head.generator->loops[0]->position, before[0]);
}

// Notes travel the whole way here, from the event queue through the voices to the generator,
// because the rule about the first key depends on which keys are held.
TEST(OrganGenerator, PercussionOnTheFirstKeyDownAndClicksOnDownAndUp) {
    TestOrganHead head;
    head.generator->drawbars.upperSlotLevels[3] = 1.0f;
    head.generator->SetPercussion(true, 1.0f, 0.0f, 0.01f, 0.0f);
    for (auto& c : head.generator->clicks) {
        c->SetAttackLevel(1.0f);
        c->SetReleaseLevel(0.5f);
        // With both lengths equal the click lasts 2000 samples whatever the velocity, about 16
        // blocks, so it is still active when checked one block after its trigger.
        c->SetLengths(2000.0f, 2000.0f);
    }
    head.InstrumentEngineQueueEvent(0x90, 60, 100, 0, 0);
    head.ProcessorRender(0, nullptr);
    ChannelBufferRecord outs[2];
    outs[0].samples = head.left.data();
    outs[1].samples = head.right.data();
    outs[0].frames = outs[1].frames = kBlock;
    // blockPosition moves on after each render, so an event queued at head.blockPosition falls at
    // the start of the next block.
    auto block = [&] {
        head.ProcessorRender(2, outs);
        head.blockPosition += kBlock;
    };
    block();
    EXPECT_TRUE(head.generator->clicks[kUpperClick]->active);
    EXPECT_GT(head.generator->percussionStage1, 0.1f);
    // 12800 samples, about 0.29 s: enough for the percussion to die away with the key still held,
    // and for the first click to run out.
    for (int b = 0; b < 100; ++b)
        block();
    EXPECT_LT(head.generator->percussionStage1, 1e-3f);
    head.InstrumentEngineQueueEvent(0x90, 64, 100, 0, head.blockPosition);
    block();
    EXPECT_LT(head.generator->percussionStage1, 1e-3f); // a second key while one is held
    // Both keys go up at the same position. With none held, the next key counts as a first key
    // again, which the last check of this test depends on.
    head.InstrumentEngineQueueEvent(0x80, 64, 64, 0, head.blockPosition);
    head.InstrumentEngineQueueEvent(0x80, 60, 64, 0, head.blockPosition);
    block();
    EXPECT_TRUE(head.generator->clicks[kUpperClick]->active);
    // The click from key 64 going down is only one block old, so being active proves little; the
    // form shows that the release has taken over.
    EXPECT_EQ(head.generator->clicks[kUpperClick]->form, 0); // the release form
    head.InstrumentEngineQueueEvent(0x90, 67, 100, 0, head.blockPosition);
    block();
    EXPECT_GT(head.generator->percussionStage1, 0.1f);
}

TEST(OrganGenerator, EffectOrdersReverbTypesAndMixModes) {
    // Each render builds its own head and applies the settings before the key goes down, so two
    // results differ only through their settings. Both an upper and a pedal drawbar are raised so
    // that either manual sounds.
    auto render = [](auto&& configure, int32_t key, int32_t manual) {
        TestOrganHead head;
        head.generator->drawbars.upperSlotLevels[3] = 1.0f;
        head.generator->drawbars.pedalSlotLevels[0] = 1.0f;
        configure(*head.generator);
        head.generator->KeyEvent(manual, key, 1.0f, true);
        return head.Render(100);
    };
    // Largest difference between two renders; 0.0 means equal sample for sample. The second must
    // be at least as long as the first, which holds because render returns 12800 samples each
    // time.
    auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
        double d = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
            d = std::max(d, double(std::fabs(a[i] - b[i])));
        return d;
    };
    // The order is captured by value, since the returned lambda outlives this one's parameters.
    auto bass = [](float order) {
        return [order](OrganToneGenerator& g) {
            g.SetEffectOrder(order);
            g.SetBassGain(12.0f);
        };
    };
    auto plain = [](float order) { return [order](OrganToneGenerator& g) { g.SetEffectOrder(order); }; };
    // Order 4 leaves the tone section (and wah and drive) out: the bass gain changes nothing.
    EXPECT_EQ(same(render(bass(4.0f), 12, 0), render(plain(4.0f), 12, 0)), 0.0);
    // The counterpart to the check above: with order 0 the same gain is audible, so the equality
    // is not just a gain that never acts.
    EXPECT_GT(same(render(bass(0.0f), 12, 0), render(plain(0.0f), 12, 0)), 1e-3);
    // Reverb type 6 is dry whatever the level; types above 6 are type 4.
    auto reverb = [](float type, float level) {
        return [type, level](OrganToneGenerator& g) {
            g.SetReverbLevel(level);
            g.SetReverbType(type);
        };
    };
    EXPECT_EQ(same(render(reverb(6.0f, 20.0f), 24, 0), render(reverb(4.0f, 0.0f), 24, 0)), 0.0);
    EXPECT_EQ(same(render(reverb(9.0f, 20.0f), 24, 0), render(reverb(4.0f, 20.0f), 24, 0)), 0.0);
    // Shows that level 20 is audible with type 4, without which the two equalities above would
    // prove nothing about the types.
    EXPECT_GT(same(render(reverb(4.0f, 20.0f), 24, 0), render(reverb(4.0f, 0.0f), 24, 0)), 1e-4);
    // Mix mode 1 adds the pedal after the effects and the reverb: neither touches it.
    auto mix = [](float mode, float bass_gain) {
        // The reverb level is the same in each of these renders, so a pair differs only by the
        // bass gain.
        return [mode, bass_gain](OrganToneGenerator& g) {
            g.SetMixMode(mode);
            g.SetBassGain(bass_gain);
            g.SetReverbLevel(20.0f);
        };
    };
    const std::vector<float> one = render(mix(1.0f, 0.0f), 0, kPedalManual);
    EXPECT_LT(same(one, render(mix(1.0f, 12.0f), 0, kPedalManual)), 1e-6);
    // Two silent renders would also agree, so the pedal must be heard to sound in this mode.
    EXPECT_GT(Rms(one), 1e-4);
    // In mode 0 the pedal passes through the tone section, and the bass gain changes it.
    EXPECT_GT(same(render(mix(0.0f, 0.0f), 0, kPedalManual), render(mix(0.0f, 12.0f), 0, kPedalManual)),
              1e-4);
}

TEST(OrganGenerator, WheelLimitSkipsTheHigherShaftsForTheBlock) {
    TestOrganHead head;
    // All slots up and 14 keys, every third from 0 to 39, activate far more wheels than the limit
    // of 10 set below.
    for (float& l : head.generator->drawbars.upperSlotLevels)
        l = 1.0f;
    for (int32_t k = 0; k < 40; k += 3)
        head.generator->KeyEvent(kUpperManual, k, 1.0f, true);
    head.Render(2);
    head.generator->SetWheelLimit(10);
    const Tonewheel& late = *head.generator->wheels[45];
    const Tonewheel& early = *head.generator->wheels[48]; // the first shaft
    ASSERT_TRUE(late.active);
    ASSERT_TRUE(early.active);
    // The two wheels are live references, so their state is copied before the block that should
    // leave one of them untouched.
    const float late_phase = late.phase, early_phase = early.phase;
    const float late_env = late.busEnvelopes[kUpperBus];
    head.Render(1);
    // A skipped wheel keeps both its phase and its envelope and resumes where it stood; it is not
    // released or reset.
    EXPECT_EQ(late.phase, late_phase);
    EXPECT_EQ(late.busEnvelopes[kUpperBus], late_env);
    EXPECT_NE(early.phase, early_phase);
}

TEST(OrganGenerator, ToneSectionAtRestLiftsOneHundredHertzByFourDecibels) {
    TestOrganHead head;
    ToneSection& tone = *head.generator->tone;
    tone.Clear();
    std::vector<float> x(32768);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(0.25 * std::sin(2.0 * M_PI * 100.0 * double(i) / 44100.0));
    std::vector<float> y = x;
    // The filters run in place over 256 blocks, with one record as both input and output, and
    // carry their state from block to block.
    for (size_t at = 0; at < y.size(); at += kBlock) {
        ChannelBufferRecord r;
        r.samples = y.data() + at;
        r.frames = kBlock;
        KernelProcessBlockAt(tone, &r, &r, int32_t(at));
    }
    // The first 16384 samples are left out to let the filters settle. Both levels come from the
    // same span, so its incomplete last cycle hardly matters. 4 dB is a factor of about 1.585.
    const double gain = 20.0 * std::log10(Rms(Tail(y, 16384)) / Rms(Tail(x, 16384)));
    EXPECT_NEAR(gain, 4.0, 0.1);
}

TEST(OrganGenerator, FallsSilentAfterReleaseAndReturnsWhenTheLevelRises) {
    TestOrganHead head;
    head.generator->drawbars.upperSlotLevels[3] = 1.0f;
    head.generator->TriggerKeyClick(kUpperManual, 1.0f, 1);
    head.generator->KeyEvent(kUpperManual, 24, 1.0f, true);
    EXPECT_GT(Rms(head.Render(50)), 1e-3);
    head.generator->KeyEvent(kUpperManual, 24, 1.0f, false);
    int32_t blocks = 0;
    // At 0.999 a sample the wheel needs about 126 blocks to end; the cap only keeps a generator
    // that never falls silent from hanging the test.
    while (!head.generator->silent && blocks < 2000) {
        head.Block();
        ++blocks;
    }
    EXPECT_TRUE(head.generator->silent);
    // A marker value that rendering would not leave behind. RenderVoices is called directly
    // because Block would clear the buffers first.
    std::fill(head.left.begin(), head.left.end(), 7.0f);
    float* outs[2] = {head.left.data(), head.right.data()};
    head.generator->RenderVoices(2, outs);
    EXPECT_EQ(head.left[0], 7.0f); // a silent generator leaves the outputs alone

    // Held keys at level 0 keep the generator awake, so raising the level brings them back.
    head.generator->SetMasterTarget(0.0f);
    head.generator->TriggerKeyClick(kUpperManual, 1.0f, 1);
    head.generator->KeyEvent(kUpperManual, 24, 1.0f, true);
    // 76800 samples, about 1.7 s, for the attack, the click and the glide to level 0 to finish
    // before the level is measured.
    head.Render(600);
    EXPECT_LT(Rms(head.Render(10)), 1e-6);
    head.generator->SetMasterTarget(1.0f);
    head.Render(100);
    EXPECT_GT(Rms(head.Render(10)), 1e-3);
}

TEST(OrganGenerator, RenderingNeverAllocates) {
    TestOrganHead head;
    // The head and its buffers allocate while being built, so all setup happens before counting
    // starts.
    for (float& l : head.generator->drawbars.upperSlotLevels)
        l = 1.0f;
    head.generator->SetLeakageLevel(0.3f);
    head.generator->SetRotaryOn(1.0f);
    head.generator->SetReverbLevel(10.0f);
    float* outs[2] = {head.left.data(), head.right.data()};
    mizar::test::StartCountingAllocations();
    for (int b = 0; b < 100; ++b) {
        // Keys go down at blocks 0, 10, 20 as keys 0, 5, 10 and so on. Five blocks later the same
        // key goes up: at block 15, 15 / 2 - 2 is 5. Starts, releases and steady blocks are thus
        // all counted.
        if (b % 10 == 0) head.generator->KeyEvent(kUpperManual, b / 2, 1.0f, true);
        if (b % 10 == 5) head.generator->KeyEvent(kUpperManual, b / 2 - 2, 1.0f, false);
        head.generator->RenderVoices(2, outs);
    }
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
}

TEST(OrganVoice, DrawbarControllersByManual) {
    TestOrganHead head;
    // The value is inverted, 1 - value / 127, so 0 is a fully drawn bar. On the lower manual,
    // controllers 72 and 78 set parameters 24 and 30. The pedal has two drawbars, controllers 70
    // and 72 for parameters 32 and 33, and ignores 71 and 74.
    struct Case {
        int32_t manual, controller, value;
        int32_t parameter; // -1: no parameter set
        float expect;
    } cases[] = {{kLowerManual, 72, 0, 24, 1.0f},
                 {kLowerManual, 72, 127, 24, 0.0f},
                 {kLowerManual, 78, 64, 30, 1.0f - 64.0f / 127.0f},
                 {kPedalManual, 70, 0, 32, 1.0f},
                 {kPedalManual, 72, 127, 33, 0.0f},
                 {kPedalManual, 74, 0, -1, 0.0f},
                 {kPedalManual, 71, 0, -1, 0.0f},
                 {kUpperManual, 70, 0, -1, 0.0f},
                 {kUpperManual, 78, 0, -1, 0.0f}};
    for (const Case& c : cases) {
        OrganSoundEngine manual(&head);
        manual.SetToneGenerator(head.generator.get());
        manual.EnginePrepare(0, 0, 44100.0f);
        manual.SetManualIndex(c.manual);
        // Reset for each case, because lastParameter still holds what an earlier case set and only
        // the count shows that nothing arrived.
        head.parameterCalls = 0;
        // Controllers passed on to the generator raise this count. It must not move in any case,
        // including those that set no parameter, so the voice absorbs them too.
        const int32_t handled = head.generator->handledControllers;
        manual.voice->ControlChange(c.controller, c.value);
        if (c.parameter < 0) {
            EXPECT_EQ(head.parameterCalls, 0) << c.manual << " " << c.controller;
        } else {
            EXPECT_EQ(head.lastParameter, c.parameter) << c.manual << " " << c.controller;
            EXPECT_NEAR(head.lastValue, c.expect, 1e-6) << c.manual << " " << c.controller;
        }
        EXPECT_EQ(head.generator->handledControllers, handled) << "drawbar controllers stay with the voice";
    }
    OrganSoundEngine upper(&head);
    upper.SetToneGenerator(head.generator.get());
    upper.EnginePrepare(0, 0, 44100.0f);
    // Controller 79 lies just above the drawbar range and is passed on to the generator.
    upper.voice->ControlChange(79, 5);
    EXPECT_EQ(head.generator->lastHandledController, 79);
}

TEST(OrganVoice, ManualEnginesPassKeysWithTheirManual) {
    TestOrganHead head;
    head.generator->drawbars.lowerSlotLevels[3] = 1.0f;
    OrganSoundEngine lower(&head);
    lower.SetToneGenerator(head.generator.get());
    lower.EnginePrepare(0, 0, 44100.0f);
    lower.SetManualIndex(kLowerManual);
    // The event waits in the queue until ProcessorRender hands it to the voice, which passes key
    // and manual to the generator.
    lower.InstrumentEngineQueueEvent(0x90, 60, 100, 0, 0);
    // No outputs are requested, so only the frame counts are filled in; the sound itself comes
    // from the generator.
    ChannelBufferRecord none[2];
    none[0].frames = none[1].frames = kBlock;
    lower.ProcessorRender(0, none);
    // MIDI note 60 is key 24 of the manual, row 36: wheel 36 takes a lower contact.
    EXPECT_GT(head.generator->wheels[36]->contacts[kLowerManual][3], 0.0f);
    EXPECT_TRUE(head.generator->clicks[kLowerClick]->active);
    // The range grows 12 notes downwards and the voice count grows with it, so the top note stays
    // 108: 36 + 73 - 1 and 24 + 85 - 1.
    lower.SetExtendedKeyRange(true);
    EXPECT_EQ(lower.lowKey, 24);
    EXPECT_EQ(lower.voiceCount, 85);
    lower.SetExtendedKeyRange(false);
    EXPECT_EQ(lower.lowKey, 36);
    EXPECT_EQ(lower.voiceCount, 73);
}

TEST(OrganVoice, KeysOutsideAManualReachTheHeadAsNotices) {
    struct Listener : OrganKeyListener {
        void OrganKeyNotice(bool pressed, int32_t manual, int32_t key, int32_t velocity) noexcept override {
            notices.push_back({pressed ? 1 : 0, manual, key, velocity});
        }
        std::vector<std::array<int32_t, 4>> notices;
    } listener;
    TestOrganHead head;
    OrganSoundEngine lower(&head);
    lower.SetToneGenerator(head.generator.get());
    lower.EnginePrepare(0, 0, 44100.0f);
    lower.SetManualIndex(kLowerManual);
    lower.keyListener = &listener;
    EXPECT_EQ(lower.controlBlock, 16); // 0.0004 s at 44.1 kHz
    // Notices are pushed from a noexcept callback during rendering; the reserve keeps push_back
    // from allocating there.
    listener.notices.reserve(4);
    // Note 30 lies below the manual's lowest note 36, so the listener is told instead of a key
    // being pressed.
    lower.InstrumentEngineQueueEvent(0x90, 30, 90, 0, 0);
    lower.InstrumentEngineQueueEvent(0x80, 30, 64, 0, 0);
    ChannelBufferRecord none[2];
    none[0].frames = none[1].frames = kBlock;
    lower.ProcessorRender(0, none);
    ASSERT_EQ(listener.notices.size(), 2u);
    // The notice carries the MIDI note number and raw velocity, not the key index counted from
    // lowKey.
    EXPECT_EQ(listener.notices[0], (std::array<int32_t, 4>{1, kLowerManual, 30, 90}));
    EXPECT_EQ(listener.notices[1][0], 0);
    for (const auto& w : head.generator->wheels)
        EXPECT_EQ(w->keyCount, 0.0f);
}
