// Clavinet-type key voices in a small rig that plays the instrument voice's part: shared control
// and audio buffers laid out for four lanes, the string outputs summed into two channels. Note
// kinds, release and pitch fall, fades, key pressure, the parameter table, groups of four lanes.
#include "plugins/instrumentdsp/clavinet/plucked_key_voice.h"
#include "synth_render.h"
#include "testsupport/alloc_counter.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

// The keys take the address of `e` and of both buffers, so a rig stays where it was built, and
// neither vector may be resized once the constructor has wired the keys.
struct KeyRig {
    DspAlgorithm e;
    std::vector<float> control, audio;
    std::vector<std::unique_ptr<PluckedKeyVoice>> keys;

    explicit KeyRig(int32_t count = 1, int32_t frames = 256) : e(MakeEngine(44100.0f, frames, 16, 512)) {
        // Both buffers are whole slots times the slot count, zeroed, and shared by every key in
        // the rig; lanes and outputs are told apart by position inside a slot, not by a buffer per
        // key.
        control.assign(size_t(KeyVoiceControlSlotFloats(e)) * kKeyVoiceControlSlots, 0.0f);
        audio.assign(size_t(KeyVoiceAudioSlotFloats(e)) * kKeyVoiceAudioSlots, 0.0f);
        for (int32_t i = 0; i < count; ++i) {
            auto k = std::make_unique<PluckedKeyVoice>(&e);
            k->Wire(control.data(), audio.data(), 2);
            k->ResetAll();
            // A playable model: light losses, no tension, some stiffness, a damped release.
            for (int32_t key = 0; key < 10; ++key) {
                // Each base number is point 0 of a ten-point curve: 93 tension, 103 filter
                // damping, 113 gain damping, 123 dispersion count, 143 release damping. Giving all
                // ten points one value makes the curves flat, so tests at different notes get the
                // same losses. The curve from 133 is left as the voice was built.
                k->SetParameter(93 + key, 0.0f);
                k->SetParameter(103 + key, 0.2f);
                k->SetParameter(113 + key, 0.001f);
                k->SetParameter(123 + key, 0.5f);
                k->SetParameter(143 + key, 0.5f);
            }
            keys.push_back(std::move(k));
        }
    }
    PluckedKeyVoice& K(int i = 0) { return *keys[size_t(i)]; }
    // One block: outputs cleared, then each key voice alone or all in one group.
    void Block(bool grouped = false) {
        const size_t a = size_t(KeyVoiceAudioSlotFloats(e));
        // Outputs are summed into, so without the clear each block would pile onto the last. Slot
        // 0 lies before the cleared range and keeps its contents.
        std::fill(audio.begin() + long(a), audio.end(), 0.0f); // slots 1 and 2
        if (grouped) {
            // Places without a key stay null; the number of keys goes along with the array, so a
            // group smaller than four can be run too.
            PluckedKeyVoice* g[4] = {};
            for (size_t i = 0; i < keys.size() && i < 4; ++i)
                g[i] = keys[i].get();
            g[0]->ProcessGroup(4, int32_t(keys.size()), g);
        } else {
            for (auto& k : keys)
                k->Process();
        }
    }
    // Whole blocks are always run and the surplus is cut off the result only. A request for 44100
    // frames at 256 per block moves the voices on by 173 blocks, or 44288 frames, and a request
    // for 16 frames still moves them by 256.
    std::vector<float> Render(int32_t frames, bool grouped = false) {
        std::vector<float> y;
        while (int32_t(y.size()) < frames) {
            Block(grouped);
            // The first key's slot 1 stands for the whole rig, since all keys write into the same
            // audio buffer.
            y.insert(y.end(), K().AudioSlot(1), K().AudioSlot(1) + e.pieceFrames);
        }
        y.resize(size_t(frames));
        return y;
    }
};

} // namespace

TEST(PluckedKeyVoice, ANoteSoundsAndAReleaseDecaysFaster) {
    double rms[2];
    // Two equal rigs play the same note and differ only in the release, so the ratio of their
    // levels measures the release damping alone.
    for (int released = 0; released < 2; ++released) {
        KeyRig rig;
        rig.K().StartNote(57.0f, 0.9f, 0);
        const auto start = rig.Render(2048);
        EXPECT_GT(Rms(start), 1e-4);
        EXPECT_NEAR(rig.K().ControlSlot(4)[0], 57.0f, 1e-4);
        if (released) rig.K().ReleaseNote(0.0f);
        const auto y = rig.Render(8192);
        // The first 4096 frames after the release, about 93 ms, are left out so that the change of
        // damping itself doesn't weigh on the level.
        rms[released] = Rms(std::vector<float>(y.begin() + 4096, y.end()));
    }
    EXPECT_LT(rms[1], 0.2 * rms[0]);
}

TEST(PluckedKeyVoice, PitchFallAtRelease) {
    // The fall grows faster than the depth: 18.1875 / 1.5 is 12.125 semitones per unit, 24.75 / 2
    // is 12.375. Note 64 should therefore end at 45.8125, 39.25, or stay at 64 for a depth of
    // zero.
    for (auto [depth, fall] : {std::pair{1.5f, 18.1875f}, {2.0f, 24.75f}, {0.0f, 0.0f}}) {
        KeyRig rig;
        rig.K().SetPitchFallDepth(depth);
        rig.K().StartNote(64.0f, 0.9f, 0);
        rig.Render(256);
        rig.K().ReleaseNote(0.0f);
        // The release sets the smoother's target at once, before any block runs; the control slot
        // gets there only during the second of audio rendered next.
        EXPECT_NEAR(rig.K().pitchSmoother->target, 64.0f - fall, 1e-4) << depth;
        rig.Render(44100);
        EXPECT_NEAR(rig.K().ControlSlot(4)[0], 64.0f - fall, 0.05f) << depth;
    }
}

TEST(PluckedKeyVoice, NoteKindsRetriggerOrGlide) {
    KeyRig rig;
    PluckedKeyVoice& k = rig.K();
    k.StartNote(50.0f, 0.9f, 0);
    rig.Render(1024);
    // A sum of squares over the whole ring is zero only if every sample is zero, so it tells a
    // cleared loop from one that still holds sound.
    auto energy = [&] {
        double e = 0;
        for (int32_t i = 0; i < k.string->loop->size; ++i)
            e += double(k.string->loop->ring[size_t(i)]) * k.string->loop->ring[size_t(i)];
        return e;
    };
    ASSERT_GT(energy(), 0.0);
    // Kind 1 on a sounding string keeps its loop.
    k.StartNote(50.0f, 0.9f, 1);
    EXPECT_GT(energy(), 0.0);
    // Kind 2 glides the pitch and leaves exciter and string alone.
    const float glideFrom = rig.K().ControlSlot(5)[0];
    k.StartNote(55.0f, 0.9f, 2);
    EXPECT_EQ(k.pitchSmoother->timeMs, 3.0f);
    EXPECT_EQ(k.pitchSmoother->target, 55.0f);
    EXPECT_GT(energy(), 0.0);
    // One full block of 256 frames runs here, enough for the 3 ms glide to have left its starting
    // pitch.
    rig.Render(16);
    EXPECT_GT(rig.K().ControlSlot(5)[0], glideFrom);
    EXPECT_EQ(k.note, 55.0f);
    // Kind 0 resets the string first.
    k.StartNote(50.0f, 0.9f, 0);
    // Exactly zero is expected, because starting the note only clears the ring; new sound enters
    // it when the next block is processed.
    EXPECT_EQ(energy(), 0.0);
}

TEST(PluckedKeyVoice, FadeOutEndsTheKeyAfterItsBlocks) {
    for (auto [n, blocks] : {std::pair{4, 3}, {2, 2}, {10, 9}}) {
        // With blocks of 16 frames each Render(16) below is exactly one block, so the loop count
        // is a count of blocks.
        KeyRig rig(1, 16);
        rig.K().StartNote(60.0f, 0.9f, 0);
        rig.Render(512);
        ASSERT_TRUE(rig.K().IsSounding());
        EXPECT_EQ(rig.K().FadeOut(n), 1);
        int32_t k = 0;
        // The cap of 20 turns a key that never ends into a failed comparison instead of an endless
        // loop.
        for (; k < 20 && rig.K().IsSounding(); ++k)
            rig.Render(16);
        EXPECT_EQ(k, blocks) << n;
    }
}

TEST(PluckedKeyVoice, KeyPressureAndItsPitchAmount) {
    KeyRig rig;
    PluckedKeyVoice& k = rig.K();
    EXPECT_FALSE(k.pressureSmoother->active);
    k.SetPressurePitchAmount(1.0f);
    EXPECT_FLOAT_EQ(k.pressurePitchRange, 36.0f);
    k.SetKeyPressure(0.5f); // a silent string: at once
    EXPECT_TRUE(k.pressureSmoother->active);
    EXPECT_EQ(k.pressureMapper->input, k.smoothedPressure);
    k.StartNote(60.0f, 0.9f, 0);
    rig.Render(256);
    // The pitch amount of 1 gives a range of 36 semitones, and a pressure of 0.5 takes half of it:
    // 60 + 18 = 78.
    EXPECT_NEAR(k.ControlSlot(4)[0], 60.0f + 18.0f, 1e-3);
    k.ResetAll();
    EXPECT_FALSE(k.pressureSmoother->active);
    // A reset also points the mapper back at the raw pressure, undoing the switch to the smoothed
    // one that the first pressure made.
    EXPECT_EQ(k.pressureMapper->input, k.rawPressure);
}

TEST(PluckedKeyVoice, EveryParameterMovesItsTarget) {
    KeyRig rig;
    PluckedKeyVoice& k = rig.K();
    PluckedString& s = *k.string;
    PluckExciter& x = *k.exciter;
    // The field is read through a function because it has to be fetched after the parameter is
    // set. Ids within a curve count up from its point 0, so 130 is point 7 of the curve that
    // starts at 123. Parameter 19 has two rows since one number drives two exciter fields.
    struct Case {
        int32_t id;
        float value;
        std::function<float()> field;
    } cases[] = {
        {14, 2.5f, [&] { return x.timeFactor; }},
        {15, 1.5f, [&] { return x.noiseAmount; }},
        {16, 0.7f, [&] { return x.releaseAmount; }},
        {17, 0.4f, [&] { return x.releaseVelocitySensitivity; }},
        {19, 0.3f, [&] { return x.releaseVariation; }},
        {19, 0.3f, [&] { return x.notchDepthVariation; }},
        {21, 1.7f, [&] { return s.tensionDepth; }},
        {22, 3.0f, [&] { return s.filterDampingExponent; }},
        {23, 0.5f, [&] { return s.gainDampingExponent; }},
        {24, 0.8f, [&] { return s.dispersionCountScale; }},
        {25, 1.3f, [&] { return s.dispersionFrequencyScale; }},
        {26, 2.2f, [&] { return s.releaseDampingExponent; }},
        {27, 1.5f, [&] { return k.pitchFallDepth; }},
        {29, 3.0f, [&] { return float(s.pickupMode); }},
        {32, 0.4f, [&] { return s.panOffset; }},
        {33, 0.6f, [&] { return s.keySpread; }},
        {34, 0.11f, [&] { return s.pickupPositions[0]; }},
        {35, 0.22f, [&] { return s.pickupPositions[1]; }},
        {36, 0.33f, [&] { return s.pickupPositions[2]; }},
        {37, 0.44f, [&] { return s.pickupPositions[3]; }},
        {57, 0.3f, [&] { return x.attackTime; }},
        {58, 0.2f, [&] { return x.postContactTime; }},
        {59, 0.6f, [&] { return x.notchDepthBase; }},
        {60, 0.1f, [&] { return x.softHardness; }},
        {61, 0.9f, [&] { return x.hardHardness; }},
        {62, 2.0f, [&] { return x.noiseVelocityExponent; }},
        {63, 0.8f, [&] { return x.releaseLevel; }},
        {64, 0.25f, [&] { return x.releaseTimeShaping; }},
        {65, 0.7f, [&] { return s.dispersionSpread; }},
        {66, 1.4f, [&] { return s.releaseFilterExponent; }},
        {67, 0.85f, [&] { return s.toneLow; }},
        {68, 0.95f, [&] { return s.toneHigh; }},
        {70, 0.25f, [&] { return s.curves[PluckedString::kControlFilter]->values[1]; }},
        {71, 0.35f, [&] { return s.curves[PluckedString::kControlGain]->values[0]; }},
        {75, 0.45f, [&] { return x.strikeCurve->values[2]; }},
        {92, 0.55f, [&] { return x.noiseCurve->values[9]; }},
        {94, 0.65f, [&] { return s.curves[PluckedString::kTension]->values[1]; }},
        {108, 0.15f, [&] { return s.curves[PluckedString::kFilterDamping]->values[5]; }},
        {120, 0.05f, [&] { return s.curves[PluckedString::kGainDamping]->values[7]; }},
        {130, 0.75f, [&] { return s.curves[PluckedString::kDispersionCount]->values[7]; }},
        {133, 1.25f, [&] { return s.curves[PluckedString::kDispersionFrequency]->values[0]; }},
        {152, 0.95f, [&] { return s.curves[PluckedString::kReleaseDamping]->values[9]; }},
        {157, 0.5f, [&] { return k.pitchFallCurve->values[4]; }},
    };
    // All cases run on the same voice without a reset, so a parameter must not disturb the field
    // that its own row reads.
    for (const Case& c : cases) {
        k.SetParameter(c.id, c.value);
        EXPECT_FLOAT_EQ(c.field(), c.value) << "parameter " << c.id;
    }
    k.SetParameter(7, 0.5f);
    EXPECT_EQ(k.pressureMapper->start, 0.5f);
    k.SetParameter(500, 1.0f); // ignored
}

TEST(PluckedKeyVoice, AGroupOfFourEqualsFourSingleRenders) {
    const float notes[4] = {41.0f, 48.0f, 55.0f, 67.0f};
    std::vector<float> sum(4096, 0.0f);
    // Each note gets a fresh rig, which keeps the reference free of anything the shared buffers
    // might carry from one voice to another.
    for (int i = 0; i < 4; ++i) {
        KeyRig rig;
        rig.K().StartNote(notes[i], 0.9f, 0);
        const auto y = rig.Render(4096);
        for (size_t j = 0; j < y.size(); ++j)
            sum[j] += y[j];
    }
    KeyRig rig(4);
    for (int i = 0; i < 4; ++i)
        rig.K(i).StartNote(notes[i], 0.9f, 0);
    std::vector<float> y;
    // Room is reserved before counting starts, so growth of the test's own vector can't be taken
    // for an allocation by the voices.
    y.reserve(8192);
    mizar::test::StartCountingAllocations();
    while (y.size() < 4096) {
        rig.Block(true);
        y.insert(y.end(), rig.K().AudioSlot(1), rig.K().AudioSlot(1) + rig.e.pieceFrames);
    }
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
    double worst = 0.0;
    // A small tolerance is used because four floats added in another order or grouping may round
    // differently.
    for (size_t j = 0; j < 4096; ++j)
        worst = std::max(worst, double(std::fabs(y[j] - sum[j])));
    EXPECT_LT(worst, 1e-5);
    // Two silent renders would also agree, so the group has to be audible for the comparison to
    // mean anything.
    EXPECT_GT(Rms(y), 1e-4);
}
