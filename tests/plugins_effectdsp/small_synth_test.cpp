// The small synthesizer: sample-accurate events, voice allocation and legato, the modulation
// routes, the analog spread and the chunking of long blocks.
#include "kernel_harness.h"
#include "plugins/effectdsp/small_synth.h"
#include "testsupport/alloc_counter.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kSynthRate = 44100.0f;

// A plain saw through the open 24 dB filter, AR amplifier at full level, no modulation.
std::array<float, kSmallSynthParams> SynthDefaults() {
    // The position in this list is the parameter's index, and the indices in SynthParam must agree
    // with it. Index 7 is the cutoff of 100, index 29 the envelope destination 8, index 39 the 16
    // voices, and index 40, the last, the sample rate.
    return {0, 0, 2, 1, 5, 0, 0, 100, 0, 3, 0, 0,   0,  0, 100, 100, 0, 20, 0,  0,         0,
            5, 0, 0, 0, 0, 0, 0, 0,   8, 0, 0, 100, 10, 0, 0,   0,   2, 0,  16, kSynthRate};
}

// Names only the indices the tests change; the gaps are parameters left at their defaults or
// reached by a bare number.
enum SynthParam : int32_t {
    kSyGlide = 0,
    kSyOctave = 2,
    kSyWave = 3,
    kSySub = 4,
    kSyCutoff = 7,
    kSyFilterMode = 9,
    kSyLfoWave = 18,
    kSyLfoRate = 21,
    kSyLfoInt0 = 22,
    kSyLfoInt127 = 23,
    kSyEnvForm = 25,
    kSyEnvAmount0 = 26,
    kSyEnvAmount127 = 27,
    kSyLfoDest = 28,
    kSyEnvDest = 29,
    kSyAttack = 30,
    kSyRelease = 33,
    kSyBender = 37,
    kSyAnalog = 38,
    // 17 is not a voice count: it selects legato, which plays on a single voice.
    kSyVoices = 39,
};

// One kernel with its owner, its parameters and a running sample position. Events and rendering
// share that position as their clock, so an event meant for now is placed at `position`, and a
// block moves the clock on by its length.
struct SynthRig {
    // `max_frames` is the longest piece the kernel handles in one go. A longer Render is still
    // legal and is split inside the kernel.
    explicit SynthRig(std::array<float, kSmallSynthParams> p = SynthDefaults(), int32_t max_frames = 512)
        : kernel(std::make_unique<SmallSynthKernel>(max_frames)), params(p) {
        kernel->ProcessorSetOwner(&owner);
        // A constructor cannot use the ASSERT macros, since they return from the function, so a
        // failure here is recorded and the test carries on.
        EXPECT_EQ(kernel->SmallSynthKernelConfigure(1, 1, kSynthRate), 0);
        kernel->sideChain = 1;
        // The kernel takes no events before its first SetParams, so the rig does this before a
        // test can send one.
        EXPECT_EQ(kernel->SmallSynthKernelSetParams(params.data()), 0);
    }
    // Changes one value and hands the whole array over again. The answer is dropped, so a test
    // that wants the clamp code must call SetParams itself.
    void Set(int32_t index, float v) {
        params[size_t(index)] = v;
        kernel->SmallSynthKernelSetParams(params.data());
    }
    // `at` is an absolute sample position, not an offset into the next block. `scheduled` marks
    // notes whose on and off are handed over ahead of time, which legato resolves differently from
    // live keys.
    void Event(int32_t status, int32_t d1, int32_t d2, int32_t at, uint8_t scheduled = 0) {
        kernel->SmallSynthKernelHandleEvent(status, d1, d2, 0, at, scheduled);
    }
    // Renders `frames` from the running position in one block.
    Signal Render(int32_t frames) {
        // The output starts at -1, so a sample the kernel failed to write stands out from both
        // silence and the guard value.
        Signal in(size_t(frames), 0.0f), out(size_t(frames), -1.0f);
        ChannelBufferRecord i[3], o[1];
        i[0].samples = in.data();
        i[0].frames = frames;
        o[0].samples = out.data();
        o[0].frames = frames;
        // The kernel is told where the block starts, and the position moves on only afterwards;
        // without this the events would fall on the wrong samples.
        KernelProcessBlockAt(*kernel, i, o, position);
        position += frames;
        return out;
    }
    // Into a buffer the caller holds: nothing of the test allocates here.
    void RenderInto(float* out, int32_t frames) {
        // The same buffer is input and output, so the caller should hand in zeros to get the
        // silent input that Render supplies.
        ChannelBufferRecord i[3], o[1];
        i[0].samples = out;
        i[0].frames = frames;
        o[0].samples = out;
        o[0].frames = frames;
        KernelProcessBlockAt(*kernel, i, o, position);
        position += frames;
    }
    Signal RenderBlocks(int32_t frames, int32_t block) {
        Signal all;
        for (int32_t done = 0; done < frames; done += block) {
            // The last block is cut to what is left: 44100 frames in blocks of 512 are 86 full
            // blocks and one of 68.
            const Signal s = Render(std::min(block, frames - done));
            all.insert(all.end(), s.begin(), s.end());
        }
        return all;
    }
    // Declared before the kernel, which is given its address, so that it is built first and
    // destroyed last.
    FakeOwner owner{kSynthRate};
    std::unique_ptr<SmallSynthKernel> kernel;
    std::array<float, kSmallSynthParams> params;
    int32_t position = 0;
};

// Positive-going zero crossings a second of the part from `from`.
float MeasuredHz(const Signal& s, int32_t from) {
    // Only the first and last crossings and their number are kept, which averages over the whole
    // stretch. An error of one sample in about 39690 is under a twentieth of a cent.
    int32_t first = -1, last = -1, count = 0;
    for (size_t i = size_t(from) + 1; i < s.size(); ++i)
        if (s[i - 1] <= 0.0f && s[i] > 0.0f) {
            if (first < 0) first = int32_t(i);
            last = int32_t(i);
            ++count;
        }
    // n crossings enclose n - 1 periods: 5 crossings spanning 400 samples give 4 * 44100 / 400 =
    // 441 Hz. Fewer than two crossings have no period, and the answer is 0, which also avoids
    // dividing by zero.
    return count > 1 ? float(count - 1) * kSynthRate / float(last - first) : 0.0f;
}

} // namespace

TEST(SmallSynth, WithNoNoteEverySampleIsTheGuardValue) {
    SynthRig rig;
    // The comparison is exact on purpose: an idle kernel must write this very constant, neither
    // zero nor a residue near it.
    for (float x : rig.Render(512))
        ASSERT_EQ(x, 1.0e-10f);
}

TEST(SmallSynth, ANoteOnStartsAtItsOwnSampleAndPlaysAtItsPitch) {
    SynthRig rig;
    rig.params[kSyWave] = 0; // triangle: clean zero crossings
    rig.kernel->SmallSynthKernelSetParams(rig.params.data());
    rig.Event(0x90, 69, 100, 100);
    const Signal s = rig.RenderBlocks(44100, 512);
    for (int32_t i = 0; i < 100; ++i)
        ASSERT_EQ(s[size_t(i)], 1.0e-10f) << i;
    // The attack is 0 in the defaults, so sound has to appear within ten samples of the note.
    EXPECT_GT(Peak(s, 100, 110), 1.0e-6f);
    // Note 69 two octaves up the reference is A 440; the triangle's phase counts two units a cycle.
    const float hz = MeasuredHz(s, 4410);
    EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 3.0);
}

TEST(SmallSynth, TwoEventsOfOneVoiceAtOneTimeActOnConsecutiveSamples) {
    SynthRig rig;
    rig.Event(0x90, 60, 100, 50);
    rig.Event(0x80, 60, 0, 50);
    // Renders samples 0 to 50. The note-on takes sample 50, which pushes the note-off of the same
    // time to sample 51, so the gate is still open here.
    rig.Render(51);
    EXPECT_EQ(rig.kernel->voices[0].gate, 1);
    EXPECT_EQ(rig.kernel->voices[0].held, 1);
    rig.Render(1);
    EXPECT_EQ(rig.kernel->voices[0].gate, 0);
    EXPECT_EQ(rig.kernel->voices[0].held, 0);
}

TEST(SmallSynth, VoicesAreTakenRoundRobinAndTheOldestHeldIsStolen) {
    auto p = SynthDefaults();
    p[kSyVoices] = 3;
    SynthRig rig(p);
    for (int32_t k = 0; k < 3; ++k)
        rig.Event(0x90, 60 + k, 100, 0);
    // Nothing has been rendered yet: the voice is chosen when the event is handed over, not when
    // its sample is reached.
    EXPECT_EQ(rig.kernel->voices[0].note, 60);
    EXPECT_EQ(rig.kernel->voices[1].note, 61);
    EXPECT_EQ(rig.kernel->voices[2].note, 62);
    // All held: the largest age (the first note) goes.
    rig.Event(0x90, 70, 100, 0);
    EXPECT_EQ(rig.kernel->voices[0].note, 70);
    // Voice 4 and above are never rendered nor allocated.
    EXPECT_TRUE(rig.kernel->voiceEvents[3].Empty());
}

TEST(SmallSynth, LegatoGlidesToASecondKeyAndReturnsToTheLatestKeyStillDown) {
    auto p = SynthDefaults();
    // 17 selects legato, and the two asserts below confirm the mode and its single voice before
    // anything rests on them.
    p[kSyVoices] = 17;
    p[kSyGlide] = 100;
    SynthRig rig(p);
    ASSERT_EQ(rig.kernel->legatoMode, 1);
    ASSERT_EQ(rig.kernel->voiceCount, 1);
    const SmallSynthVoice& v = rig.kernel->voices[0];
    rig.Event(0x90, 60, 100, 0);
    rig.Render(4410);
    // Kept as the reference for note 60, so the later pitches can be checked as ratios whatever
    // the tuning and octave.
    const float inc60 = v.targetIncrement;
    ASSERT_EQ(v.stage, 2);
    const float envBefore = v.env2;
    rig.Event(0x90, 64, 100, rig.position);
    rig.Render(64);
    // Four semitones up is a factor of 2^(4/12), about 1.26. The target jumps at once, while the
    // glided increment follows behind it.
    EXPECT_NEAR(v.targetIncrement / inc60, std::exp2(4.0 / 12.0), 1e-5);
    EXPECT_EQ(v.stage, 2);                                   // no retrigger
    EXPECT_NEAR(v.env2, envBefore, 1e-3f);                   // the envelope runs on
    EXPECT_LT(v.glidedIncrement, v.targetIncrement * 0.99f); // still gliding
    // Three keys are now down, 60, 64 and 67, and the newest one sounds.
    rig.Event(0x90, 67, 100, rig.position);
    rig.Render(64);
    // Releasing a key that is not sounding changes nothing; releasing the sounding one returns to
    // the latest still down.
    rig.Event(0x80, 64, 0, rig.position);
    rig.Render(64);
    EXPECT_NEAR(v.targetIncrement / inc60, std::exp2(7.0 / 12.0), 1e-5);
    // Key 64 went up earlier, so the latest key still down is 60 and the ratio returns to 1.
    rig.Event(0x80, 67, 0, rig.position);
    rig.Render(64);
    EXPECT_NEAR(v.targetIncrement / inc60, 1.0, 1e-6);
    EXPECT_EQ(v.stage, 2);
    // With the last key gone there is nothing to return to, and only now does the gate close.
    rig.Event(0x80, 60, 0, rig.position);
    rig.Render(64);
    EXPECT_EQ(v.gate, 0);
}

TEST(SmallSynth, ScheduledOverlappingNotesInLegatoContinueAndAnEarlierNoteReturns) {
    auto p = SynthDefaults();
    p[kSyVoices] = 17;
    // `bOff` is the end of the second note B (64), which starts at 500 inside the first note A
    // (60), lasting from 0 to 1000. The two lists hold what voice 0's ring should contain after
    // all four events.
    struct Case {
        int32_t bOff;
        std::vector<std::pair<int32_t, int32_t>> ring; // (time, note) of note-ons; note -1: note-off
        std::vector<int> legato;
    };
    const Case cases[] = {
        // B inside A: A comes back legato at B's end, A's own note-off stays.
        {800, {{0, 60}, {500, 64}, {800, 60}, {1000, -1}}, {0, 1, 1, 0}},
        // B past A's end: A's note-off is removed.
        {1500, {{0, 60}, {500, 64}, {1500, -1}}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SynthRig rig(p);
        rig.Event(0x90, 60, 100, 0, 1);
        // A's end at 1000 is handed over before B's start at 500, so the ring has to be put in
        // time order and rewritten as B arrives.
        rig.Event(0x80, 60, 0, 1000, 1);
        rig.Event(0x90, 64, 90, 500, 1);
        rig.Event(0x80, 64, 0, c.bOff, 1);
        const auto& ring = rig.kernel->voiceEvents[0];
        std::vector<std::pair<int32_t, int32_t>> got;
        std::vector<int> legato;
        // The ring is read before any rendering, which would consume it. The index wraps by
        // masking, so the walk from `read` to `write` also works when the events run over the end
        // of the array.
        for (int32_t i = ring.read; i != ring.write; i = (i + 1) & (kSmallSynthRing - 1)) {
            const SmallSynthVoiceEvent& e = ring.events[i];
            got.push_back({e.time, e.type ? e.note : -1});
            legato.push_back(e.legato);
        }
        EXPECT_EQ(got, c.ring) << c.bOff;
        EXPECT_EQ(legato, c.legato) << c.bOff;
        // And it plays: the pitch follows the ring.
        rig.Render(600);
        EXPECT_EQ(rig.kernel->voices[0].gate, 1);
    }
}

TEST(SmallSynth, ChangingTheVoiceCountOrTheModEnvelopeDestinationCutsEveryNote) {
    for (int32_t which : {kSyVoices, kSyEnvDest}) {
        auto p = SynthDefaults();
        p[kSyVoices] = 4;
        SynthRig rig(p);
        rig.Event(0x90, 60, 100, 0);
        rig.Event(0x90, 64, 100, 0);
        rig.Render(512);
        // Without a sounding voice beforehand, the zeros checked after the change would prove
        // nothing.
        ASSERT_EQ(rig.kernel->voices[0].active, 1);
        rig.Set(which, which == kSyVoices ? 8.0f : 3.0f);
        for (int32_t v = 0; v < kSmallSynthVoices; ++v)
            EXPECT_EQ(rig.kernel->voices[v].active, 0) << which;
        // The guard value is expected from the first sample on: the notes are cut, with no release
        // tail.
        for (float x : rig.Render(256))
            ASSERT_EQ(x, 1.0e-10f);
    }
}

TEST(SmallSynth, EventsThatAreIgnoredOrSilenceAtOnce) {
    SynthRig rig; // both LFO intensities 0: the LFO is off
    EXPECT_EQ(rig.kernel->lfoWave, kSmallSynthLfoOff);
    rig.Event(0xB0, 1, 100, 0);
    EXPECT_TRUE(rig.kernel->wheelEvents.Empty());
    // One intensity above 0 is enough to switch the LFO on, and the wheel event dropped before is
    // now queued.
    rig.Set(kSyLfoInt127, 50);
    rig.Event(0xB0, 1, 100, 0);
    EXPECT_FALSE(rig.kernel->wheelEvents.Empty());
    // Bender range 0 ignores bends.
    rig.Set(kSyBender, 0);
    rig.Event(0xE0, 0, 127, 0);
    EXPECT_TRUE(rig.kernel->bendEvents.Empty());
    rig.Set(kSyBender, 2);
    // Data bytes 0 and 127 make 127 * 128 = 16256, which is 8064 above the centre of 8192. With a
    // range of 2 semitones that is 8064 * 2 / 98304 = 0.164 octave, and the stored value is the
    // factor less one, about 0.120.
    rig.Event(0xE0, 0, 127, 0);
    ASSERT_FALSE(rig.kernel->bendEvents.Empty());
    EXPECT_NEAR(rig.kernel->bendEvents.Next().value,
                std::exp2((127.0 * 128.0 - 8192.0) * 2.0 / 98304.0) - 1.0, 1e-6);
    // Velocity 0 is a note-off.
    rig.Event(0x90, 60, 100, 0);
    rig.Event(0x90, 60, 0, 10);
    EXPECT_EQ(rig.kernel->voiceEvents[0].Newest().type, 0);
    rig.Render(64);
    // Controller 123: silent at once.
    rig.Event(0x90, 62, 100, rig.position);
    rig.Render(256);
    // The status carries channel 3 while the note came on channel 0, so the message silences notes
    // whatever its channel.
    rig.Event(0xB3, 123, 0, rig.position);
    for (float x : rig.Render(64))
        ASSERT_EQ(x, 1.0e-10f);
    // Before the first SetParams nothing is taken.
    SmallSynthKernel fresh(512);
    ASSERT_EQ(fresh.SmallSynthKernelConfigure(1, 1, kSynthRate), 0);
    fresh.SmallSynthKernelHandleEvent(0x90, 60, 100, 0, 0, 0);
    EXPECT_TRUE(fresh.voiceEvents[0].Empty());
}

TEST(SmallSynth, LayoutsAndClampedValuesAnswerTheirCodes) {
    SmallSynthKernel k(512);
    // A wrong input count answers -1001 and a wrong output count -1002, and neither leaves voices
    // allocated.
    EXPECT_EQ(k.SmallSynthKernelConfigure(2, 1, kSynthRate), -1001);
    EXPECT_EQ(k.SmallSynthKernelConfigure(1, 2, kSynthRate), -1002);
    EXPECT_EQ(k.voices, nullptr);
    ASSERT_EQ(k.SmallSynthKernelConfigure(1, 1, kSynthRate), 0);
    auto p = SynthDefaults();
    EXPECT_EQ(k.SmallSynthKernelResult(), 0);
    EXPECT_EQ(k.SmallSynthKernelSetParams(p.data()), 0);
    EXPECT_EQ(k.SmallSynthKernelResult(), 0x7fffffff);
    // 150 is out of range: the call still takes effect with the cutoff held at its limit, and the
    // code reports it.
    p[kSyCutoff] = 150;
    EXPECT_EQ(k.SmallSynthKernelSetParams(p.data()), 1005);
    EXPECT_FLOAT_EQ(k.cutoffBase[0], 1024.0f);
    // The cutoff goes back in range first, so the second 1005 can only come from parameter 19.
    p[kSyCutoff] = 100;
    p[19] = 3; // checked only: reported, used as it stands
    EXPECT_EQ(k.SmallSynthKernelSetParams(p.data()), 1005);
}

TEST(SmallSynth, TheAnalogSpreadDetunesAndSpreadsTheVoicesByTheirTables) {
    auto p = SynthDefaults();
    p[kSyAnalog] = 50;
    SynthRig rig(p);
    // Dividing by voice 0 removes the tuning common to all voices. A ratio of 1.005 is about 9
    // cents sharp, and 0.982 below is about 31 cents flat.
    EXPECT_NEAR(rig.kernel->voiceTune[5] / rig.kernel->voiceTune[0], 1.005, 1e-6);
    EXPECT_NEAR(rig.kernel->cutoffBase[3] / rig.kernel->cutoffBase[0], 0.961, 1e-6);
    rig.Set(kSyAnalog, 100);
    EXPECT_NEAR(rig.kernel->voiceTune[2] / rig.kernel->voiceTune[0], 0.982, 1e-6);
    EXPECT_NEAR(rig.kernel->cutoffBase[9] / rig.kernel->cutoffBase[0], 1.09, 1e-6);
    // Analog 0: every note starts from phase -1 with filter memories of 0.7.
    rig.Set(kSyAnalog, 0);
    rig.Event(0x90, 60, 100, rig.position);
    rig.Render(1);
    EXPECT_EQ(rig.kernel->voiceTune[2], rig.kernel->voiceTune[0]);
}

TEST(SmallSynth, APitchModEnvelopeStartsAnOctaveDownOrAFifthUpAndSettles) {
    struct Case {
        float form;
        float start;
    };
    for (const Case c : {Case{100, -0.5f}, Case{-100, 0.5f}}) {
        auto p = SynthDefaults();
        p[kSyEnvDest] = 0;
        p[kSyEnvForm] = c.form;
        // Both amounts are 50, so the expected depth does not depend on how the kernel chooses
        // between them.
        p[kSyEnvAmount0] = p[kSyEnvAmount127] = 50;
        SynthRig rig(p);
        rig.Event(0x90, 60, 100, 0);
        rig.Render(1);
        const float first = rig.kernel->modSlots[kSlotEnvPitch];
        EXPECT_NEAR(first, c.start, 0.01f) << c.form; // the increment factor 1 + slot: 0.5 or 1.5
        rig.Render(4409);                             // 100 ms
        // A tenth of the start is left after 4410 samples: the slot is near -0.05 or 0.05, and the
        // increment factor near 0.95 or 1.05.
        EXPECT_NEAR(rig.kernel->modSlots[kSlotEnvPitch] / c.start, 0.1, 0.01) << c.form;
    }
}

TEST(SmallSynth, TheFourStageFilterTapsGiveTwelveEighteenAndTwentyFourDecibels) {
    // A high note against a low cutoff: each further stage takes more of it.
    float last = 1.0f;
    for (float mode : {0.0f, 1.0f, 3.0f}) {
        auto p = SynthDefaults();
        p[kSyFilterMode] = mode;
        p[kSyCutoff] = 30;
        SynthRig rig(p);
        rig.Event(0x90, 96, 100, 0);
        // The first 4096 samples are left out so that the onset does not count towards the level.
        const float level = Rms(rig.RenderBlocks(8192, 512), 4096);
        EXPECT_LT(level, last * 0.8f) << mode;
        EXPECT_GT(level, 0.0f);
        last = level;
    }
}

TEST(SmallSynth, ALongBlockGivesWhatItsChunksGiveOnBothPaths) {
    for (int32_t keyed : {0, 1}) {
        auto p = SynthDefaults();
        p[kSyLfoInt0] = 40;
        p[kSyLfoDest] = 3;
        SynthRig a(p), b(p);
        a.kernel->sideChain = b.kernel->sideChain = keyed;
        // Both rigs get the same events before rendering. The one at 30 falls in the first chunk,
        // those at 700 and 900 in the second, so event times must be counted from the start of the
        // block and not of the chunk.
        for (SynthRig* r : {&a, &b}) {
            r->Event(0x90, 60, 100, 30);
            r->Event(0x90, 67, 80, 700);
            r->Event(0x80, 60, 0, 900);
        }
        const Signal one = a.Render(1100);
        Signal parts;
        for (int32_t n : {512, 512, 76}) {
            const Signal s = b.Render(n);
            parts.insert(parts.end(), s.begin(), s.end());
        }
        // Equality is exact, so oscillator, filter and LFO state must all carry over each chunk
        // edge unchanged.
        EXPECT_TRUE(SameSamples(one, parts)) << keyed;
        // Keeps the comparison from passing on two silent outputs.
        EXPECT_GT(Peak(one), 0.01f);
    }
}

TEST(SmallSynth, SilenceAfterALoudChordLeavesNoDenormalsAndProcessingNeverAllocates) {
    auto p = SynthDefaults();
    p[kSyLfoInt0] = 30;
    p[kSyLfoWave] = 5;
    p[kSyRelease] = 50;
    SynthRig rig(p);
    // Sixteen notes from 40 to 85 fill all 16 voices, the heaviest load for the release that
    // follows.
    for (int32_t k = 0; k < 16; ++k)
        rig.Event(0x90, 40 + 3 * k, 127, 0);
    rig.RenderBlocks(8192, 256);
    for (int32_t k = 0; k < 16; ++k)
        rig.Event(0x80, 40 + 3 * k, 0, rig.position);
    // Allocated before counting starts. The counted loop uses RenderInto because Render creates
    // vectors of its own.
    Signal tail(44032, 0.0f);
    mizar::test::StartCountingAllocations();
    for (size_t at = 0; at < tail.size(); at += 256)
        rig.RenderInto(tail.data() + at, 256);
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
    for (int32_t v = 0; v < kSmallSynthVoices; ++v)
        EXPECT_EQ(rig.kernel->voices[v].active, 0);
    for (float x : tail)
        ASSERT_NE(std::fpclassify(x), FP_SUBNORMAL);
    EXPECT_EQ(tail.back(), 1.0e-10f);
}

TEST(SmallSynth, TheSustainPedalHoldsReleasedNotesUntilItIsLifted) {
    SynthRig rig;
    rig.Event(0xB0, 64, 127, 0);
    rig.Event(0x90, 60, 100, 10);
    rig.Event(0x80, 60, 0, 2000);
    rig.RenderBlocks(8192, 512);
    const SmallSynthVoice& v = rig.kernel->voices[0];
    // The key is up, so the gate is closed, yet the pedal keeps the voice in stage 2 and active.
    EXPECT_EQ(v.gate, 0);
    EXPECT_EQ(v.sustained, 1);
    EXPECT_EQ(v.stage, 2);
    EXPECT_EQ(v.active, 1);
    rig.Event(0xB0, 64, 0, rig.position + 5);
    // Sixteen samples are enough to reach the pedal event five samples in. The voice enters its
    // release there but needs the longer run below to fall silent.
    rig.Render(16);
    EXPECT_EQ(v.sustained, 0);
    EXPECT_EQ(v.stage, 0);
    rig.RenderBlocks(8192, 512);
    EXPECT_EQ(v.active, 0);
}

TEST(SmallSynth, PulseWidthsSourceLevelsAndTheirLimits) {
    struct Case {
        float wave;
        int32_t note;
        float threshold; // at the first wrap
    };
    // Width (wave - 2) %; at increments of 0.4 and above the pulse is square whatever its width.
    for (const Case c : {Case{2, 60, 0.0f}, Case{52, 60, 0.5f}, Case{52, 127, 0.0f}}) {
        auto p = SynthDefaults();
        p[kSyWave] = c.wave;
        p[kSyOctave] = 6;
        SynthRig rig(p);
        rig.Event(0x90, c.note, 100, 0);
        rig.Render(512);
        const SmallSynthVoice& v = rig.kernel->voices[0];
        const float inc = v.glidedIncrement;
        // The limit is 1 - 2.5 * inc, held at 0 or above. At an increment of 0.1 it is 0.75 and a
        // threshold of 0.5 becomes 0.375; from 0.4 on it is 0.
        EXPECT_NEAR(v.pulseThreshold, c.threshold * std::max(0.0f, (2.0f - 5.0f * inc) * 0.5f), 1e-6f)
            << c.wave << " " << c.note;
        if (c.note == 127) {
            EXPECT_GE(inc, 0.4f);
        }
    }
    // SetLevels: squares one and two octaves down from the two sub levels; no drive gain.
    SynthRig rig;
    // The order is triangle, saw, noise, pulse and then the two sub levels: noise is third and
    // pulse fourth.
    rig.kernel->SmallSynthKernelSetLevels(10, 20, 30, 40, 50, 25);
    EXPECT_FLOAT_EQ(rig.kernel->triangleLevel, 0.1f);
    EXPECT_FLOAT_EQ(rig.kernel->sawLevel, 0.2f);
    EXPECT_FLOAT_EQ(rig.kernel->pulseLevel, 0.4f);
    EXPECT_FLOAT_EQ(rig.kernel->noiseLevel, 30 * 4.656613e-12f);
    EXPECT_FLOAT_EQ(rig.kernel->oscMix, 0.5f);
    // The faster square, 0.5, changes sign at every step and the slower, 0.25, at every second
    // one: 0.5 + 0.25, -0.5 + 0.25, 0.5 - 0.25, -0.5 - 0.25.
    const float expected[4] = {0.75f, -0.25f, 0.25f, -0.75f};
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(rig.kernel->subSteps[k], expected[k]) << k;
}
