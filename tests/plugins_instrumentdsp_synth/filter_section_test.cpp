// The voice filter section driven by a fake voice: its planes, sources and control inputs, with
// the framework's real multimode and ladder filters. Static routings against the gliding ones,
// the chains that blends 0 and 0.5 build, glides, bypass, note onsets, lanes and block splits.
#include "plugins/framework/ladder_filter.h"
#include "plugins/framework/multimode_filter.h"
#include "plugins/instrumentdsp/polysynth/filter_section.h"
#include "synth_render.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::synthtest;

namespace {

// Runs the voice filter section on synthetic sources and compares its samples with a section set
// up another way, a chain rebuilt by hand, or a formula. FakeVoice owns the engine, the filters
// and the planes its sections read and write, for one voice or four interleaved lanes; its Render
// fills the sources, clears the outputs and processes piece by piece. The source signals follow a
// running clock, so two voices that have rendered equally many frames receive the same input.
// Several tests also read routingCase to pin down which static or gliding path was chosen.
constexpr int32_t kMaxFrames = 512;

// Shared by FakeVoice and the chain rebuilt by hand in the series test. Both must have identical
// filter settings, or their samples could not be compared.
void SetUpFilters(MultimodeFilter& f1, LadderFilter& f2) {
    f1.Prepare();
    f1.MultimodeFilterSetMode(0.0f);
    f1.MultimodeFilterSetCutoff(0.55f);
    f2.Prepare();
    f2.LadderFilterSetMode(3.0f);
    f2.LadderFilterSetCutoff(0.45f);
}

// One voice (or four interleaved lanes) around filter sections: sources, control planes and
// outputs owned here, controls held constant unless a test writes them.
struct FakeVoice {
    int32_t lanes;
    // Comes before the sections and filters, which are built on its address, so it is destroyed
    // after them.
    DspAlgorithm e;
    std::vector<std::unique_ptr<PolySynthFilterSection>> section;
    std::vector<std::unique_ptr<MultimodeFilter>> f1;
    std::vector<std::unique_ptr<LadderFilter>> f2;
    std::vector<float> src[4], ctl[9], out0, out1, s, t, blendMod;
    int32_t clock = 0;
    bool source2Silent = false;

    explicit FakeVoice(int32_t lane_count = 1, int32_t frames = 64)
        : lanes(lane_count), e(MakeEngine(44100.0f, frames, 16, kMaxFrames)) {
        // The planes get their full size before their addresses are handed out below, and they are
        // never resized afterwards, so the connected pointers stay valid. For one lane a control
        // plane has 512 / 16 + 1 = 33 values.
        const size_t audio = size_t(lanes) * kMaxFrames, control = size_t(lanes) * (kMaxFrames / 16 + 1);
        for (auto& v : src)
            v.assign(audio, 0.0f);
        for (auto& v : ctl)
            v.assign(control, 0.0f);
        blendMod.assign(control, 0.0f);
        out0.assign(audio, 0.0f), out1.assign(audio, 0.0f), s.assign(audio, 0.0f), t.assign(audio, 0.0f);
        for (int32_t l = 0; l < lanes; ++l) {
            section.push_back(std::make_unique<PolySynthFilterSection>(&e));
            f1.push_back(std::make_unique<MultimodeFilter>(&e));
            f2.push_back(std::make_unique<LadderFilter>(&e));
            SetUpFilters(*f1.back(), *f2.back());
            PolySynthFilterSection& x = *section.back();
            // Every lane's section receives the start of the same interleaved plane, with no
            // offset for its lane; lane l of frame j lies at j x lanes + l.
            for (int i = 0; i < 4; ++i)
                x.SetInput(i, src[i].data());
            x.SetOutput(0, out0.data());
            x.SetOutput(1, out1.data());
            x.SetOutput(2, s.data());
            x.SetOutput(3, t.data());
            for (int i = 0; i < 7; ++i) // 7, the overall level, stays unconnected
                x.SetControlInput(i, ctl[i].data());
            x.SetFilters(f1.back().get(), f2.back().get());
            x.SetFilterStructure(0);
        }
        // Level 1 full, amplitude 1, everything to output 0 (pan 1), no direct input.
        Control(kSectionLevel1, 1.0f);
        Control(kSectionAmplitude, 1.0f);
        // Tests that compare output 0 with a computed mix raise the pan to 1 themselves.
        Control(kSectionPan, 0.5f);
    }
    // Fills the plane at its present size, so its storage, and with it the connected pointer,
    // stays the same.
    void Control(int32_t index, float v) { ctl[index].assign(ctl[index].size(), v); }
    // Connecting the plane is enough to select the gliding cases, even while it holds zeros and
    // leaves the blend where it was.
    void ModulateBlend() {
        for (auto& x : section)
            x->SetControlInput(kSectionBlendMod, blendMod.data());
    }
    void Each(void (*fn)(PolySynthFilterSection&, float), float v) {
        for (auto& x : section)
            fn(*x, v);
    }
    // A deterministic mix of a saw and noise on source 1 (and the others), per lane.
    void FillSources(int32_t n) {
        // The clock carries on from call to call, so the signal does not depend on how a render is
        // split into pieces.
        for (int32_t j = 0; j < n; ++j, ++clock) {
            // The unsigned product wraps and serves as a repeatable noise source. Its top 24 bits
            // divided by 2^23 lie in 0 to 2, and subtracting 1 below centres them on zero.
            uint32_t h = uint32_t(clock) * 2654435761u;
            const float saw = float(clock % 97) / 48.5f - 1.0f;
            for (int32_t l = 0; l < lanes; ++l) {
                const size_t i = size_t(j * lanes + l);
                src[1][i] = 0.6f * saw + 0.2f * (float(h >> 8) / 8388608.0f - 1.0f);
                src[2][i] = source2Silent ? 0.0f : 0.5f * std::sin(0.03f * float(clock));
                src[3][i] = 0.3f * saw;
                src[0][i] = 0.25f * std::sin(0.011f * float(clock));
            }
        }
    }
    // Renders `frames` in pieces, clearing the outputs per piece, returning output 0 then 1.
    std::vector<float> Render(int32_t frames, const std::vector<int32_t>& pieces = {64}, int32_t count = -1) {
        std::vector<float> y, y1;
        int32_t done = 0;
        for (size_t p = 0; done < frames; ++p) {
            // Piece lengths are taken in rotation and the last one is cut to what remains. A piece
            // must not exceed kMaxFrames, the length for which the planes were sized.
            const int32_t n = std::min(pieces[p % pieces.size()], frames - done);
            e.pieceFrames = n;
            FillSources(n);
            std::fill(out0.begin(), out0.end(), 0.0f);
            std::fill(out1.begin(), out1.end(), 0.0f);
            if (lanes == 1) {
                section[0]->Process();
            } else {
                DspObject* group[4] = {section[0].get(), section[1].get(), section[2].get(),
                                       section[3].get()};
                // Called once on the first section, which processes the whole group. `count` says
                // how many lanes are in use, with 4 as the default; the group is written out for
                // four, so `lanes` must be 1 or 4.
                section[0]->ProcessLanes(4, count < 0 ? 4 : count, group);
            }
            y.insert(y.end(), out0.begin(), out0.begin() + n * lanes);
            y1.insert(y1.end(), out1.begin(), out1.begin() + n * lanes);
            done += n;
        }
        // Output 1 follows output 0 as a second half, so for one lane and 64 frames sample j of
        // output 1 is y[64 + j].
        y.insert(y.end(), y1.begin(), y1.end());
        return y;
    }
};

// The test's own copy of the drive curve: limit to -1..1, then a cubic that reaches 1 with zero
// slope. With gain * s = 0.5 it gives 0.5 x (1.5 - 0.125) = 0.6875.
float Drive(float s, float gain) {
    float y = std::fmax(-1.0f, std::fmin(1.0f, gain * s));
    return y * (1.5f - 0.5f * y * y);
}

// A failed ASSERT leaves this helper but not the calling test. The energy check at the end keeps
// two silent renders from counting as equal.
void ExpectNear(const std::vector<float>& a, const std::vector<float>& b, double tolerance,
                const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    double energy = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_NEAR(a[i], b[i], tolerance) << what << " at " << i;
        energy += double(a[i]) * a[i];
    }
    EXPECT_GT(energy, 0.01) << what;
}

} // namespace

TEST(PolySynthFilterSection, StaticRoutingsEqualTheGlidingCasesAtAConstantBlend) {
    for (int32_t structure : {0, 1}) {
        for (float drive : {0.0f, 0.3f}) {
            for (float blend : {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}) {
                FakeVoice fixed, gliding;
                for (FakeVoice* v : {&fixed, &gliding}) {
                    v->section[0]->SetFilterStructure(structure);
                    v->section[0]->SetDrive(drive);
                    v->section[0]->SetFilterBlend(blend);
                    v->section[0]->StartNote(0.0f);
                }
                // The connected plane holds zeros, so the gliding case runs at the same constant
                // blend as the static one, and any difference comes from the routing code.
                gliding.ModulateBlend();
                EXPECT_EQ(gliding.section[0]->routingCase, structure ? 5 : 9);
                const std::vector<float> a = fixed.Render(1024), b = gliding.Render(1024);
                ExpectNear(a, b, 1e-5,
                           "structure " + std::to_string(structure) + " drive " + std::to_string(drive) +
                               " blend " + std::to_string(blend) + " case " +
                               std::to_string(fixed.section[0]->routingCase));
            }
        }
    }
}

TEST(PolySynthFilterSection, AtTheBlendsEndsOnlyOneFilterRuns) {
    for (float blend : {-1.0f, 1.0f}) {
        FakeVoice v;
        v.section[0]->SetFilterBlend(blend);
        v.section[0]->StartNote(0.0f);
        v.Render(256);
        EXPECT_EQ(v.section[0]->routingCase, blend < 0 ? 0 : 1);
        // The sources are not silent, so a filter that ran would have left nonzero values behind;
        // exact zeros mean it was never processed. Blend -1 leaves the ladder untouched and blend
        // 1 the multimode filter.
        const bool ladderIdle = v.f2[0]->z[0] == 0.0f && v.f2[0]->z[3] == 0.0f;
        const bool multimodeIdle = v.f1[0]->lowState == 0.0f && v.f1[0]->bandState == 0.0f;
        EXPECT_EQ(ladderIdle, blend < 0) << blend;
        EXPECT_EQ(multimodeIdle, blend > 0) << blend;
    }
}

TEST(PolySynthFilterSection, SeriesBlendsBuildTheirChains) {
    // Blend 0: filter 1, the drive curve, filter 2. Blend 0.5: filter 2 takes half of filter 1's
    // output and half of the dry mix, driven.
    for (float blend : {0.0f, 0.5f}) {
        FakeVoice v;
        v.section[0]->SetDrive(0.25f);
        v.section[0]->SetFilterBlend(blend);
        v.section[0]->StartNote(0.0f);
        v.Control(kSectionPan, 1.0f);
        DspAlgorithm e = MakeEngine(44100.0f, 64, 16, kMaxFrames);
        MultimodeFilter f1(&e);
        LadderFilter f2(&e);
        SetUpFilters(f1, f2);
        std::vector<float> dry(64), wet(64), chain;
        f1.SetInput(0, wet.data()), f1.SetOutput(0, wet.data());
        f2.SetInput(0, wet.data()), f2.SetOutput(0, wet.data());
        std::vector<float> y;
        for (int b = 0; b < 16; ++b) {
            // Render returns both outputs, 128 values, of which the first 64 are output 0. The
            // source plane still holds this block's input, so the chain below can be fed from it.
            const std::vector<float> block = v.Render(64);
            y.insert(y.end(), block.begin(), block.begin() + 64);
            // Filter 1 works in place on `wet`, so the unfiltered mix is kept in `dry` for the
            // half that blend 0.5 passes around it.
            for (int j = 0; j < 64; ++j) // the mix: source 1 at level 1, the zero-level terms
                dry[size_t(j)] = wet[size_t(j)] = 1.0f * v.src[1][size_t(j)] + 0.0f + 1e-10f;
            f1.Process();
            for (int j = 0; j < 64; ++j) {
                float& x = wet[size_t(j)];
                x = Drive(blend == 0.0f ? x : 0.5f * x + 0.5f * dry[size_t(j)] + 1e-10f, 1.5f);
            }
            f2.Process();
            chain.insert(chain.end(), wet.begin(), wet.end());
        }
        ExpectNear(y, chain, 1e-5, "blend " + std::to_string(blend));
    }
}

TEST(PolySynthFilterSection, DriveZeroNeverSaturates) {
    // A loud mix through every static case stays as loud as the filters make it: scaling the sources
    // by 10 scales the output by 10 wherever no drive stage acts.
    for (int32_t structure : {0, 1}) {
        for (float blend : {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}) {
            FakeVoice quiet, loud;
            for (FakeVoice* v : {&quiet, &loud}) {
                v->section[0]->SetFilterStructure(structure);
                v->section[0]->SetDrive(0.0f);
                v->section[0]->SetFilterBlend(blend);
                v->section[0]->StartNote(0.0f);
                v->f2[0]->LadderFilterSetModel(2); // the plain ladder: linear, like the multimode
            }
            // Source 1 peaks near 0.8, so at level 10 the mix goes far beyond the limit of 1 in
            // the drive curve, and a drive stage left active would break the scaling.
            loud.Control(kSectionLevel1, 10.0f);
            const std::vector<float> a = quiet.Render(512), b = loud.Render(512);
            double worst = 0.0;
            for (size_t i = 0; i < a.size(); ++i)
                worst = std::max(worst, double(std::fabs(b[i] - 10.0f * a[i])));
            EXPECT_LT(worst, 1e-3) << structure << " " << blend;
        }
    }
}

TEST(PolySynthFilterSection, ABlendChangeGlidesThroughTheNextBlockThenTurnsStatic) {
    FakeVoice changed, reference;
    for (FakeVoice* v : {&changed, &reference}) {
        v->section[0]->SetFilterBlend(0.5f);
        v->section[0]->SetDrive(0.2f);
        v->section[0]->StartNote(0.0f);
    }
    // The reference runs the gliding case throughout, its blend given wholly by the modulation.
    reference.ModulateBlend();
    // The total blend stays at 0.5: 0 from the setting and 0.5 from the plane. StartNote is
    // repeated so that the reference begins its note with this arrangement.
    reference.section[0]->SetFilterBlend(0.0f);
    reference.section[0]->StartNote(0.0f);
    std::fill(reference.blendMod.begin(), reference.blendMod.end(), 0.5f);
    ExpectNear(changed.Render(256), reference.Render(256), 1e-5, "before");
    changed.section[0]->SetFilterBlend(-0.5f);
    float c = 0.5f;
    // A piece of 64 frames has four control blocks, so the step is -1 / 4 = -0.25 and the plane
    // receives 0.5, 0.25, 0 and -0.25. The target -0.5 is first reached after them.
    const float step = (-0.5f - 0.5f) / 4.0f;
    for (int k = 0; k < 4; ++k, c += step)
        reference.blendMod[size_t(k)] = c; // one equal step per control block
    ExpectNear(changed.Render(64), reference.Render(64), 1e-5, "glide");
    EXPECT_EQ(changed.section[0]->routingCase, 8);
    // Compared exactly: the glide must end on the target itself, with no rounding left over from
    // its steps.
    EXPECT_EQ(changed.section[0]->blendCurrent, -0.5f);
    std::fill(reference.blendMod.begin(), reference.blendMod.end(), -0.5f);
    ExpectNear(changed.Render(256), reference.Render(256), 1e-5, "after");
}

TEST(PolySynthFilterSection, AConnectedBlendModulationKeepsTheGlidingCases) {
    for (int32_t structure : {0, 1}) {
        FakeVoice v;
        v.section[0]->SetFilterStructure(structure);
        v.ModulateBlend();
        for (float blend : {-1.0f, 0.0f, 0.3f, 1.0f}) {
            v.section[0]->SetFilterBlend(blend);
            v.Render(64);
            EXPECT_EQ(v.section[0]->routingCase, structure ? 5 : 9) << blend;
        }
        v.section[0]->SetFilterBlend(0.3f);
        // Disconnecting the plane returns the section to the static case for blend 0.3 at once,
        // without a render in between.
        v.section[0]->SetControlInput(kSectionBlendMod, nullptr);
        EXPECT_EQ(v.section[0]->routingCase, structure ? 3 : 7);
    }
}

TEST(PolySynthFilterSection, BlendsBeyondTheEndsAreLimited) {
    FakeVoice v;
    v.section[0]->SetFilterBlend(3.0f);
    EXPECT_EQ(v.section[0]->blendTarget, 1.0f);
    EXPECT_EQ(v.section[0]->routingCase, 1);
    v.section[0]->SetFilterStructure(1);
    v.section[0]->SetFilterBlend(-2.5f);
    EXPECT_EQ(v.section[0]->routingCase, 0);
    v.section[0]->SetFilterBlend(-0.25f);
    EXPECT_EQ(v.section[0]->routingCase, 4);
    // Between the ends the weight follows the distance from blend 0: 1 - 0.25 = 0.75.
    EXPECT_EQ(v.section[0]->weight1, 0.75f);
}

TEST(PolySynthFilterSection, BypassPassesTheUndrivenUnfilteredMixAndTheDirectInput) {
    FakeVoice v;
    v.section[0]->SetDrive(1.0f);
    v.section[0]->SetFilterBypass(true);
    v.section[0]->SetDirectLevelBase(0.5f);
    v.section[0]->StartNote(0.0f);
    v.Control(kSectionPan, 1.0f);
    const std::vector<float> y = v.Render(64);
    for (int j = 0; j < 64; ++j) {
        // Mirrors the section's mix with levels 1, 0 and 0 and ring modulation off. The factor (0
        // x source 1 + 1) is where ring modulation would enter.
        const float mix = 1.0f * v.src[1][size_t(j)] +
                          0.0f * ((0.0f * v.src[1][size_t(j)] + 1.0f) * v.src[2][size_t(j)] + 1e-10f) +
                          0.0f * v.src[3][size_t(j)] + 1e-10f;
        ASSERT_NEAR(y[size_t(j)], 0.5f * v.src[0][size_t(j)] + mix, 1e-6) << j;
        ASSERT_EQ(y[size_t(64 + j)], 0.0f) << j; // pan 1: nothing into output 1
    }
}

TEST(PolySynthFilterSection, TheOnsetFollowsTheAttackLength) {
    // With attack 1 the coefficient is 1 - exp(-0.14375), about 0.134. From attack 2 upward it is
    // 0, and the onset becomes a straight line over the first control block.
    struct Case {
        float attack;
        float coefficient;
    } cases[] = {{0.0f, 1.0f}, {1.0f, 1.0f - std::exp(-0.14375f)}, {2.0f, 0.0f}, {5.0f, 0.0f}};
    for (const Case& c : cases) {
        FakeVoice v;
        v.section[0]->SetFilterBypass(true);
        v.section[0]->StartNote(c.attack);
        EXPECT_NEAR(v.section[0]->onsetCoefficient, c.coefficient, 1e-6) << c.attack;
        v.Control(kSectionPan, 1.0f);
        // 32 frames are a single piece of two control blocks, so out0 and the source plane still
        // hold the whole onset for the division below.
        v.Render(32);
        // The gains themselves: the outputs divided by the mix that fed them.
        std::vector<float> gain(32);
        for (int j = 0; j < 32; ++j)
            gain[size_t(j)] = v.out0[size_t(j)] / (v.src[1][size_t(j)] + 1e-10f);
        if (c.attack == 0.0f) {
            EXPECT_NEAR(gain[0], 1.0f, 1e-5);
        } else if (c.attack >= 2.0f) {
            // The line reaches full gain on the last of the 16 samples: sample 0 has 1/16 = 0.0625
            // and sample 15 has 1.
            for (int j = 0; j < 16; ++j)
                EXPECT_NEAR(gain[size_t(j)], float(j + 1) / 16.0f, 1e-4) << c.attack << " " << j;
        } else {
            EXPECT_NEAR(gain[0], c.coefficient, 1e-4);
        }
        EXPECT_NEAR(gain[31], 1.0f, 1e-4) << c.attack; // linear over the next block at the latest
    }
}

TEST(PolySynthFilterSection, OverallLevelAndRingModulation) {
    FakeVoice plain, overall, ring;
    for (FakeVoice* v : {&plain, &overall, &ring}) {
        v->section[0]->SetFilterBypass(true);
        v->section[0]->StartNote(0.0f);
    }
    // Control input 7 unconnected applies no factor; connected at 0.25 it multiplies by 4 x 0.25.
    overall.section[0]->SetControlInput(kSectionOverallLevel, overall.ctl[7].data());
    overall.Control(kSectionOverallLevel, 0.25f);
    // Ring modulation with source 2 silent adds nothing.
    ring.section[0]->SetRingModulation(true);
    // Level 2 is raised so that source 2 really takes part in the mix; since it multiplies the
    // ring term, its silence must cancel both the plain and the ring-modulated share.
    ring.Control(kSectionLevel2, 1.0f);
    ring.source2Silent = true;
    const std::vector<float> a = plain.Render(256), b = overall.Render(256), c = ring.Render(256);
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_NEAR(a[i], b[i], 1e-6) << i;
        ASSERT_NEAR(a[i], c[i], 1e-6) << i;
    }
}

TEST(PolySynthFilterSection, AShortLastControlBlockAndAnyBlockSplit) {
    FakeVoice whole, split;
    for (FakeVoice* v : {&whole, &split}) {
        v->section[0]->SetFilterBlend(0.3f);
        v->section[0]->SetDrive(0.1f);
        v->section[0]->StartNote(0.0f);
    }
    // Takes both voices through the onset in equal pieces first. The controls stay constant
    // afterwards, so control blocks that start at different samples in the two voices must not
    // change the result.
    whole.Render(64), split.Render(64);
    ExpectNear(whole.Render(2000, {500}), split.Render(2000, {100, 1, 7, 33, 64, 300, 5}), 1e-5, "split");
    // 100 frames at 16: seven control blocks, the seventh of 4 samples on value 6.
    FakeVoice v(1, 100);
    v.section[0]->SetFilterBypass(true);
    v.section[0]->StartNote(0.0f);
    // Lets the level settle at 1 before the plane is changed, so the next render has a known
    // starting point.
    v.Render(100, {100});
    for (int k = 0; k < 8; ++k)
        v.ctl[kSectionLevel1][size_t(k)] = k == 6 ? 2.0f : 1.0f;
    v.Render(100, {100});
    // The seventh block heads for 2 in steps of 1/16 but has only 4 of its 16 samples, so the
    // level stops at 1 + 4/16 = 1.25.
    EXPECT_NEAR(v.section[0]->level[0], 1.0f + 4.0f / 16.0f, 1e-6);
}

TEST(PolySynthFilterSection, FourLanesEqualOneVoiceRendersAndSilentLanesStillAdvance) {
    std::vector<float> results[2];
    for (int pass = 0; pass < 2; ++pass) {
        ScopedPath scoped(pass == 0 ? kDspPathPentium3 : kDspPathGeneric);
        FakeVoice v(4);
        for (auto& x : v.section) {
            x->SetFilterBlend(0.4f);
            x->SetDrive(0.2f);
            x->StartNote(0.0f);
        }
        // Pieces of 100 and 37 frames are no multiples of 16, so short control blocks occur in
        // both lane forms.
        results[pass] = v.Render(1024, {64, 100, 37});
        for (auto& x : v.section) // the voice set keeps the blend equal in all voices
            x->SetFilterBlend(-0.3f);
        const std::vector<float> glide = v.Render(256);
        results[pass].insert(results[pass].end(), glide.begin(), glide.end());
    }
    // The filters' own lane forms round apart by a few parts in 10^5.
    ExpectNear(results[0], results[1], 1e-4, "vector against strided");

    // One lane of the strided form is the one-voice render.
    FakeVoice one(1), four(4);
    {
        ScopedPath scoped(kDspPathGeneric);
        for (FakeVoice* v : {&one, &four})
            for (auto& x : v->section) {
                x->SetFilterBlend(0.4f);
                x->StartNote(0.0f);
            }
        const std::vector<float> a = one.Render(256), b = four.Render(256);
        // The indices reduce to j and 4 x j, which is lane 0 of output 0: for j = 70 they are 64 +
        // 6 = 70 and 256 + 24 = 280.
        for (size_t j = 0; j < 4 * 64; ++j)
            ASSERT_NEAR(a[(j / 64) * 64 + j % 64], b[(j / 64) * 256 + 4 * (j % 64)], 1e-6) << j;
    }

    ScopedPath scoped(kDspPathPentium3);
    FakeVoice v(4);
    for (auto& x : v.section)
        x->StartNote(0.0f);
    // Two of the four lanes are in use. The result holds 4 x 64 = 256 values of output 0 followed
    // by output 1, hence the offset of 256 below.
    const std::vector<float> y = v.Render(64, {64}, 2);
    for (int j = 0; j < 64; ++j)
        for (int l = 2; l < 4; ++l) {
            ASSERT_EQ(y[size_t(4 * j + l)], 0.0f);
            ASSERT_EQ(y[size_t(256 + 4 * j + l)], 0.0f);
        }
    // Lane 3 added nothing to the outputs, yet its level has arrived, its first block is over and
    // its output gain has risen, as in a lane that is heard.
    EXPECT_EQ(v.section[3]->level[0], 1.0f);
    EXPECT_FALSE(v.section[3]->firstBlock);
    EXPECT_GT(v.section[3]->outputGain[0], 0.0f);
}
