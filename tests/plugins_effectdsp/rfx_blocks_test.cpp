// Every routine of the library, run over one signal as one long block and as blocks of many sizes,
// and in each of its sample forms.
#include "rfx_test_support.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::rfxtest;

namespace {

// One processing call on a record that the closure owns.
using Call = std::function<void(const float* l, const float* r, float* ol, float* orr, int32_t n)>;

// One entry of the list under test. make builds a new record on each call, so two runs of the same
// entry begin from equal state and their outputs can be compared sample by sample.
struct Routine {
    const char* name;
    std::function<Call()> make; // a fresh record, initialised as its callers do
};

// Shared ownership, because std::function needs a copyable callable; copies of a Call therefore
// work on one and the same record.
template <class Record> std::shared_ptr<Record> Shared() {
    return std::make_shared<Record>();
}

// A triangle with the phase of a sine, x in radians: 0 at 0, 1 at a quarter turn, 0 at half and -1
// at three quarters. Subtracting the floor brings negative x into the same turn: -pi / 2 becomes p
// = 0.75 and gives 4 * 0.75 - 4 = -1.
double Triangle(double x) {
    double p = x / 6.283185307179586;
    p -= std::floor(p);
    return p < 0.25 ? 4 * p : (p < 0.75 ? 2 - 4 * p : 4 * p - 4);
}

// Adapts a one-channel filter to Call by leaving the right input and output untouched. There is no
// initialising call, since the filter routines build their tables on the first call with a cleared
// record.
template <class Fn> Routine Filter(const char* name, Fn fn) {
    return {name, [fn] {
                auto r = Shared<RFXfiltStruct>();
                return Call([r, fn](const float* l, const float*, float* ol, float*, int32_t n) {
                    fn(l, ol, n, r.get());
                });
            }};
}

// Hands the routine one input and both outputs. The mono entries of the list ignore the second
// output, which then keeps the zeros RunInBlocks gave it.
template <class Fn> Routine Modulated(const char* name, Fn fn) {
    return {name, [fn] {
                auto r = Shared<RFXdelayFxModStruct>();
                RFXinitDelayFxMod(r.get(), Triangle);
                return Call([r, fn](const float* l, const float*, float* ol, float* orr, int32_t n) {
                    fn(l, ol, orr, n, r.get());
                });
            }};
}

// The reverb routines share one signature, so they are passed by name and get the same six
// settings here, with both channels in and out.
template <class Fn> Routine Reverb(const char* name, Fn fn) {
    return {name, [fn] {
                auto r = Shared<RFXreverbStruct>();
                RFXinitReverb(r.get());
                return Call([r, fn](const float* l, const float* rr, float* ol, float* orr, int32_t n) {
                    fn(0.6f, 0.3f, 0.8f, 0.6f, 0.4f, 0.05f, l, rr, ol, orr, n, r.get());
                });
            }};
}

// Each entry fixes the settings and passes on the buffers, the frame count and the record. A
// routine missing from this list is not run by the block size test.
std::vector<Routine> AllRoutines() {
    return {
        Filter("peak", [](auto i, auto o, auto n,
                          auto r) { RFXsingleBandpassType1_ffn(9.0f, 33.0f, 4.0f, i, o, n, r); }),
        Filter("sweep", [](auto i, auto o, auto n,
                           auto r) { RFXsingleBandpassType2_ffn(-9.0f, 2500.0f, i, o, n, r); }),
        Filter("lqBand",
               [](auto i, auto o, auto n, auto r) { RFXlqBandpass_ffn(9.0f, 33.0f, 0.4f, i, o, n, r); }),
        Filter("lqLow", [](auto i, auto o, auto n,
                           auto r) { RFXlqLopassShelving_ffn(9.0f, 33.0f, 0.4f, i, o, n, r); }),
        Filter("lqHigh", [](auto i, auto o, auto n,
                            auto r) { RFXlqHipassShelving_ffn(-9.0f, 33.0f, 0.4f, i, o, n, r); }),
        Filter("lo1", [](auto i, auto o, auto n, auto r) { RFXlopassShelving1pole_ffn(40.0f, i, o, n, r); }),
        Filter("lo2", [](auto i, auto o, auto n, auto r) { RFXlopassShelving2pole_ffn(40.0f, i, o, n, r); }),
        Filter("lo3", [](auto i, auto o, auto n, auto r) { RFXlopassShelving3pole_ffn(40.0f, i, o, n, r); }),
        Filter("lo4", [](auto i, auto o, auto n, auto r) { RFXlopassShelving4pole_ffn(40.0f, i, o, n, r); }),
        Filter("hi1", [](auto i, auto o, auto n, auto r) { RFXhipassShelving1pole_ffn(40.0f, i, o, n, r); }),
        Filter("hi2", [](auto i, auto o, auto n, auto r) { RFXhipassShelving2pole_ffn(40.0f, i, o, n, r); }),
        Filter("hi3", [](auto i, auto o, auto n, auto r) { RFXhipassShelving3pole_ffn(40.0f, i, o, n, r); }),
        Filter("hi4", [](auto i, auto o, auto n, auto r) { RFXhipassShelving4pole_ffn(40.0f, i, o, n, r); }),
        Modulated("chorus", [](auto i, auto o, auto, auto n,
                               auto r) { RFXchorus_ffn(0.6f, 30.0f, 300.0f, 1.3f, 0.5f, i, o, n, r); }),
        Modulated("chorusNoIntp",
                  [](auto i, auto o, auto, auto n, auto r) {
                      RFXchorusNoIntp_ffn(0.6f, 30.0f, 300.0f, 1.3f, -0.5f, i, o, n, r);
                  }),
        Modulated("flanger", [](auto i, auto o, auto, auto n,
                                auto r) { RFXflanger_ffn(0.6f, 6.0f, 190.0f, 0.5f, 0.7f, i, o, n, r); }),
        Modulated("flangerNoIntp",
                  [](auto i, auto o, auto, auto n, auto r) {
                      RFXflangerNoIntp_ffn(0.6f, 6.0f, 190.0f, 0.5f, 0.7f, i, o, n, r);
                  }),
        Modulated("stereoChorus",
                  [](auto i, auto ol, auto orr, auto n, auto r) {
                      RFXstereoChorus_ffn(0.6f, 20.0f, 350.0f, 0.8f, 0.4f, i, ol, orr, n, r);
                  }),
        Modulated("stereoChorusNoIntp",
                  [](auto i, auto ol, auto orr, auto n, auto r) {
                      RFXstereoChorusNoIntp_ffn(0.6f, 20.0f, 350.0f, 0.8f, 0.4f, i, ol, orr, n, r);
                  }),
        {"delay",
         [] {
             // The delay has its own record type and initialiser, so none of the three helpers
             // fits and the entry builds its Call by hand.
             auto r = Shared<RFXdelayStruct>();
             RFXinitDelay(r.get());
             return Call([r](const float* l, const float*, float* ol, float*, int32_t n) {
                 RFXdelay_ffn(0.5f, 2205.0f, 0.6f, l, ol, n, r.get());
             });
         }},
        Reverb("hallHq", RFXstereoHallReverbHq_ffn),
        Reverb("hallMq", RFXstereoHallReverbMq_ffn),
        Reverb("hallLq", RFXstereoHallReverbLq_ffn),
        Reverb("reflections", RFXreflections_ffn),
    };
}

struct Stereo {
    std::vector<float> l, r;
};

// Runs a warm-up block (so gliding parameters have settled) and then the signal in the given blocks.
Stereo RunInBlocks(const Routine& routine, const std::vector<int32_t>& sizes) {
    // The warm-up goes through in one call whatever the sizes, so each run reaches the measured
    // signal in the same state, and its output is thrown away. Block edges during the glide itself
    // are therefore not compared.
    constexpr int32_t kWarm = 30000, kFrames = 40000;
    const auto warmL = Noise(kWarm, 1), warmR = Noise(kWarm, 2);
    const auto inL = Noise(kFrames, 3), inR = Noise(kFrames, 4);
    Call call = routine.make();
    std::vector<float> scratchL(kWarm), scratchR(kWarm);
    call(warmL.data(), warmR.data(), scratchL.data(), scratchR.data(), kWarm);
    Stereo out{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    for (int32_t at = 0, k = 0; at < kFrames; ++k) {
        // The sizes repeat in turn and the last block is cut to what is left. {4097, 3, 511} adds
        // up to 4611, so eight rounds cover 36888 frames and the next block shrinks from 4097 to
        // 3112. A size above 40000 gives a single block.
        const int32_t n = std::min(sizes[size_t(k) % sizes.size()], kFrames - at);
        call(inL.data() + at, inR.data() + at, out.l.data() + at, out.r.data() + at, n);
        at += n;
    }
    return out;
}

} // namespace

TEST(RfxBlocks, EveryRoutineGivesTheSameOutputWhateverTheBlockSizes) {
    // One frame at a time, two uneven mixes, and plain blocks of 1024. The first sizes differ, so
    // split[0] in a failure message tells which split it was.
    const std::vector<std::vector<int32_t>> splits = {{1}, {7, 64, 1000}, {4097, 3, 511}, {1024}};
    for (const auto& routine : AllRoutines()) {
        const Stereo whole = RunInBlocks(routine, {1 << 30});
        for (const auto& split : splits) {
            const Stereo parts = RunInBlocks(routine, split);
            // Exact equality, with no tolerance: whatever a routine carries from one sample to the
            // next has to survive in the record between calls, or a split run would part from the
            // whole one after a block edge.
            EXPECT_EQ(parts.l, whole.l) << routine.name << " split " << split[0];
            EXPECT_EQ(parts.r, whole.r) << routine.name << " split " << split[0];
        }
    }
}

namespace {

// The other forms of a routine against its _ffn form, on integer-valued input so that the 16-bit
// input form reads exactly the same samples.
template <class Record, class Init, class Ffn, class Sfn, class Fsn, class Ffr>
void CheckMonoForms(const char* name, Init init, Ffn ffn, Sfn sfn, Fsn fsn, Ffr ffr) {
    const auto in = IntegerNoise(20000, 31);
    const auto shorts = ToShorts(in);
    const int32_t n = int32_t(in.size());
    // One record per form, each set up the same way. A run changes its record, so a shared one
    // would start the next form with the state left by the last.
    auto a = Fresh<Record>(), b = Fresh<Record>(), c = Fresh<Record>(), d = Fresh<Record>();
    for (auto* r : {a.get(), b.get(), c.get(), d.get()})
        init(r);
    std::vector<float> ref(in.size()), fromShorts(in.size());
    std::vector<int16_t> toShorts(in.size());
    // The reference run. The other suffixes differ in their buffers: _sfn reads shorts and writes
    // floats, _fsn reads floats and writes shorts, _ffr overwrites its float input.
    ffn(in.data(), ref.data(), n, a.get());
    sfn(shorts.data(), fromShorts.data(), n, b.get());
    fsn(in.data(), toShorts.data(), n, c.get());
    auto inPlace = in;
    ffr(inPlace.data(), n, d.get());
    EXPECT_EQ(fromShorts, ref) << name;
    EXPECT_EQ(inPlace, ref) << name;
    // The short output must equal the float output converted at the very end. Were rounded samples
    // fed back into the delay line, the error could build up and the two would drift apart.
    for (size_t i = 0; i < ref.size(); ++i)
        ASSERT_EQ(toShorts[i], RFXfloatToShort(ref[i])) << name << " " << i;
}

} // namespace

TEST(RfxBlocks, SampleFormsAgreeWithTheFloatForm) {
    const auto modInit = [](RFXdelayFxModStruct* r) { RFXinitDelayFxMod(r, Triangle); };
// A macro, because the four function names are made by pasting a suffix onto the family name,
// which a template cannot do. The settings are the same in the four forms, as the comparison
// needs.
#define MIZAR_CHECK_MOD(fam)                                                                                 \
    CheckMonoForms<RFXdelayFxModStruct>(                                                                     \
        #fam, modInit,                                                                                       \
        [](auto i, auto o, auto n, auto r) { fam##_ffn(0.6f, 30.0f, 300.0f, 1.3f, 0.5f, i, o, n, r); },      \
        [](auto i, auto o, auto n, auto r) { fam##_sfn(0.6f, 30.0f, 300.0f, 1.3f, 0.5f, i, o, n, r); },      \
        [](auto i, auto o, auto n, auto r) { fam##_fsn(0.6f, 30.0f, 300.0f, 1.3f, 0.5f, i, o, n, r); },      \
        [](auto b, auto n, auto r) { fam##_ffr(0.6f, 30.0f, 300.0f, 1.3f, 0.5f, b, n, r); })
    MIZAR_CHECK_MOD(RFXchorus);
    MIZAR_CHECK_MOD(RFXchorusNoIntp);
    MIZAR_CHECK_MOD(RFXflanger);
    MIZAR_CHECK_MOD(RFXflangerNoIntp);
#undef MIZAR_CHECK_MOD
    CheckMonoForms<RFXdelayStruct>(
        "delay", [](RFXdelayStruct* r) { RFXinitDelay(r); },
        [](auto i, auto o, auto n, auto r) { RFXdelay_ffn(0.5f, 700.0f, -0.6f, i, o, n, r); },
        [](auto i, auto o, auto n, auto r) { RFXdelay_sfn(0.5f, 700.0f, -0.6f, i, o, n, r); },
        [](auto i, auto o, auto n, auto r) { RFXdelay_fsn(0.5f, 700.0f, -0.6f, i, o, n, r); },
        [](auto b, auto n, auto r) { RFXdelay_ffr(0.5f, 700.0f, -0.6f, b, n, r); });

    // The stereo chorus: one input, two outputs.
    const auto in = IntegerNoise(20000, 32);
    const auto shorts = ToShorts(in);
    const int32_t n = int32_t(in.size());
    // Both variants, with new records for each. No in-place form is compared here, since one input
    // buffer cannot hold two outputs.
    for (bool interp : {true, false}) {
        auto a = Fresh<RFXdelayFxModStruct>(), b = Fresh<RFXdelayFxModStruct>(),
             c = Fresh<RFXdelayFxModStruct>();
        std::vector<float> l(in.size()), r(in.size()), sl(in.size()), sr(in.size());
        std::vector<int16_t> tl(in.size()), tr(in.size());
        auto ffn = interp ? RFXstereoChorus_ffn : RFXstereoChorusNoIntp_ffn;
        auto sfn = interp ? RFXstereoChorus_sfn : RFXstereoChorusNoIntp_sfn;
        auto fsn = interp ? RFXstereoChorus_fsn : RFXstereoChorusNoIntp_fsn;
        ffn(0.6f, 20.0f, 350.0f, 0.8f, 0.4f, in.data(), l.data(), r.data(), n, a.get());
        sfn(0.6f, 20.0f, 350.0f, 0.8f, 0.4f, shorts.data(), sl.data(), sr.data(), n, b.get());
        fsn(0.6f, 20.0f, 350.0f, 0.8f, 0.4f, in.data(), tl.data(), tr.data(), n, c.get());
        EXPECT_EQ(sl, l);
        EXPECT_EQ(sr, r);
        for (size_t i = 0; i < l.size(); ++i) {
            ASSERT_EQ(tl[i], RFXfloatToShort(l[i]));
            ASSERT_EQ(tr[i], RFXfloatToShort(r[i]));
        }
    }
}

TEST(RfxBlocks, ReverbFormsAgreeWithTheFloatForm) {
    using Ffn = decltype(&RFXreflections_ffn);
    using Sfn = decltype(&RFXreflections_sfn);
    using Fsn = decltype(&RFXreflections_fsn);
    using Ffr = decltype(&RFXreflections_ffr);
    // One row per reverb, its four forms side by side. The pointer types come from the reflections
    // routines, so the table compiles only while the hall reverbs keep the same signatures.
    const struct {
        const char* name;
        Ffn ffn;
        Sfn sfn;
        Fsn fsn;
        Ffr ffr;
    } members[] = {
        {"hq", RFXstereoHallReverbHq_ffn, RFXstereoHallReverbHq_sfn, RFXstereoHallReverbHq_fsn,
         RFXstereoHallReverbHq_ffr},
        {"mq", RFXstereoHallReverbMq_ffn, RFXstereoHallReverbMq_sfn, RFXstereoHallReverbMq_fsn,
         RFXstereoHallReverbMq_ffr},
        {"lq", RFXstereoHallReverbLq_ffn, RFXstereoHallReverbLq_sfn, RFXstereoHallReverbLq_fsn,
         RFXstereoHallReverbLq_ffr},
        {"reflections", RFXreflections_ffn, RFXreflections_sfn, RFXreflections_fsn, RFXreflections_ffr},
    };
    // Left and right noise differ, so a form that swapped the channels would fail the comparisons.
    const auto inL = IntegerNoise(30000, 41), inR = IntegerNoise(30000, 42);
    const auto sL = ToShorts(inL), sR = ToShorts(inR);
    const int32_t n = int32_t(inL.size());
    for (const auto& m : members) {
        auto a = Fresh<RFXreverbStruct>(), b = Fresh<RFXreverbStruct>(), c = Fresh<RFXreverbStruct>(),
             d = Fresh<RFXreverbStruct>();
        std::vector<float> l(inL.size()), r(inL.size()), fl(inL.size()), fr(inL.size());
        std::vector<int16_t> tl(inL.size()), tr(inL.size());
        m.ffn(0.6f, 0.4f, 0.9f, 0.7f, 0.3f, 0.1f, inL.data(), inR.data(), l.data(), r.data(), n, a.get());
        m.sfn(0.6f, 0.4f, 0.9f, 0.7f, 0.3f, 0.1f, sL.data(), sR.data(), fl.data(), fr.data(), n, b.get());
        EXPECT_EQ(fl, l) << m.name;
        EXPECT_EQ(fr, r) << m.name;
        m.fsn(0.6f, 0.4f, 0.9f, 0.7f, 0.3f, 0.1f, inL.data(), inR.data(), tl.data(), tr.data(), n, c.get());
        for (size_t i = 0; i < l.size(); ++i) {
            ASSERT_EQ(tl[i], RFXfloatToShort(l[i])) << m.name;
            ASSERT_EQ(tr[i], RFXfloatToShort(r[i])) << m.name;
        }
        auto bl = inL, br = inR;
        m.ffr(0.6f, 0.4f, 0.9f, 0.7f, 0.3f, 0.1f, bl.data(), br.data(), n, d.get());
        EXPECT_EQ(bl, l) << m.name;
        EXPECT_EQ(br, r) << m.name;
        // The write position is read after a full run and must not move when the left input is
        // null: such a call may not advance the delay memory. br holds output that was already
        // checked and is not compared again.
        const uint32_t before = d->words[rev::kWrite];
        m.ffr(0.6f, 0.4f, 0.9f, 0.7f, 0.3f, 0.1f, nullptr, br.data(), n, d.get());
        EXPECT_EQ(d->words[rev::kWrite], before) << m.name;
    }
}
