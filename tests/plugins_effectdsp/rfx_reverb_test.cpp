/*
 * Drives the four reverb entry points through one shared function pointer type and checks their
 * output samples and the state words they leave in the caller's record. The tests start from a
 * zeroed record and run whole signals through Process; several then read ring, tap and write
 * positions back with WordI. RingLast and TapStart recompute the ring layout from the room size,
 * so the frame at which an echo must appear is worked out here rather than read from the record. A
 * record carries state from one call to the next, so a test that compares two runs gives each its
 * own.
 */
#include "rfx_test_support.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::rfxtest;

namespace {

using ReverbFn = void (*)(float, float, float, float, float, float, const float*, const float*, float*,
                          float*, int32_t, RFXreverbStruct*);

const struct Member {
    const char* name;
    ReverbFn fn;
    int taps;
} kMembers[] = {
    {"high", RFXstereoHallReverbHq_ffn, 28},
    {"medium", RFXstereoHallReverbMq_ffn, 20},
    {"reflections", RFXreflections_ffn, 12},
    {"low", RFXstereoHallReverbLq_ffn, 8},
};

// Tap positions on a scale where 13400 stands for the whole ring, since the factor in TapStart is
// 1/13400. The largest, 12419, stays below that, so a start position never passes the ring's last
// index.
constexpr int32_t kTapConstant[28] = {120,   1635,  2564, 4210,  5946,  6879,  8795, 9666, 5144, 5644,
                                      10203, 12020, 5311, 5541,  10903, 11988, 64,   255,  3500, 4899,
                                      7122,  8465,  4977, 12419, 5788,  9828,  1035, 3035};
// Indexed like kTapConstant. The low member weights its taps differently: its first arrival, index
// 10, has 0.325 and not the 0.375 found here.
constexpr float kTapGain[28] = {0.0125f, 0.025f, 0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.325f, 0.35f,
                                0.375f,  0.4f,   0.15f, 0.2f, 0.25f, 0.3f, 0.1f,  0.1f, 0.1f,   0.1f,
                                0.1f,    0.1f,   0.1f,  0.1f, 0.1f,  0.1f, 0.1f,  0.1f};

int32_t RingLast(float room) {
    return int32_t(22000.0 * room + 421.0);
}
// Truncates after the subtraction. For last = 11421 and k = 0, 11421 / 13400 * 120 - 1 is 101.28,
// so the tap starts at 101.
int32_t TapStart(int32_t last, int k) {
    return int32_t(last * 7.4626865671641792e-05 * kTapConstant[k] - 1.0);
}

struct Stereo {
    std::vector<float> l, r;
};

// Renders the whole signal in one call. The length comes from inL, so inR must be at least as
// long.
Stereo Process(ReverbFn fn, float mix, float room, float decay, float density, float damping, float pre,
               const std::vector<float>& inL, const std::vector<float>& inR, RFXreverbStruct* r) {
    Stereo out{std::vector<float>(inL.size()), std::vector<float>(inL.size())};
    fn(mix, room, decay, density, damping, pre, inL.data(), inR.data(), out.l.data(), out.r.data(),
       int32_t(inL.size()), r);
    return out;
}

// Returns -1 for a silent signal. The comparison is exact, so the faintest residue counts as
// sound.
int32_t FirstNonZero(const std::vector<float>& v) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f) return int32_t(i);
    return -1;
}

} // namespace

TEST(RfxReverb, InitialisesForTheRoomSizeOfTheFirstCall) {
    for (const auto& [room, last, t1, t2, t3, t4] :
         {std::tuple{0.5f, 11421, 101, 1392, 2184, 3587}, std::tuple{1.0f, 22421, 199, 2734, 4289, 7043}}) {
        auto r = Fresh<RFXreverbStruct>();
        const auto in = Noise(10, 1);
        // Ten frames are far fewer than the ring length, so no position has wrapped and the
        // expected values are plain sums.
        Process(RFXstereoHallReverbHq_ffn, 0.5f, room, 0.5f, 0.5f, 0.5f, 0.0f, in, in, r.get());
        EXPECT_EQ(WordI(*r, rev::kRingLast), last);
        // After 10 frames (the first one from index -1) every tap has moved on by 10.
        EXPECT_EQ(WordI(*r, rev::kTaps + 0), t1 + 10);
        EXPECT_EQ(WordI(*r, rev::kTaps + 1), t2 + 10);
        EXPECT_EQ(WordI(*r, rev::kTaps + 2), t3 + 10);
        EXPECT_EQ(WordI(*r, rev::kTaps + 3), t4 + 10);
        EXPECT_EQ(WordI(*r, rev::kWrite), 9);
        EXPECT_EQ(WordI(*r, rev::kOut), 0); // pre-delay 0: one position
        // Compares the tag word byte by byte as it lies in memory; the length of 4 is given
        // because no terminator follows it.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r->words[rev::kTag]), 4), "bver");
        EXPECT_EQ(WordI(*r, rev::kFlag), 1);

        // The same room size again continues; the rings keep what they hold.
        Process(RFXstereoHallReverbHq_ffn, 0.5f, room, 0.5f, 0.5f, 0.5f, 0.0f, in, in, r.get());
        EXPECT_EQ(WordI(*r, rev::kTaps + 0), t1 + 20);
        EXPECT_EQ(WordI(*r, rev::kWrite), 19);
    }
}

// Compares whole vectors for exact equality, so the wet path must add nothing at all and the dry
// gain must be exactly 1, from the first frame on.
TEST(RfxReverb, MixZeroPassesTheInputExactly) {
    const auto l = Noise(30000, 3), r = Noise(30000, 4);
    for (const auto& m : kMembers) {
        auto rec = Fresh<RFXreverbStruct>();
        const auto out = Process(m.fn, 0.0f, 0.3f, 0.8f, 0.5f, 0.5f, 0.1f, l, r, rec.get());
        EXPECT_EQ(out.l, l) << m.name;
        EXPECT_EQ(out.r, r) << m.name;
    }
}

TEST(RfxReverb, FirstArrivalIsTheLongestTapAfterThePreDelay) {
    // An impulse on the left at frame 1 (frame 0 writes to the scratch positions), no damping: tap k
    // returns it, sign-inverted, L0 - tk frames after it was written, and the pre-delay line adds
    // trunc(22050 * pre) + 1 frames. The longest tap of each member arrives first, untouched.
    const struct {
        ReverbFn fn;
        int longest;
        double wet;
    } cases[] = {
        {RFXstereoHallReverbHq_ffn, 23, 0.5},
        {RFXstereoHallReverbMq_ffn, 11, 0.5},
        {RFXreflections_ffn, 11, 0.5},
    };
    for (const auto& c : cases) {
        for (const auto& [pre, extra] :
             {std::pair{0.0f, 1}, std::pair{1.0f, 22051}, std::pair{0.5f, 11026}}) {
            auto r = Fresh<RFXreverbStruct>();
            const int32_t last = RingLast(0.5f);
            // A tap that starts near the end of the ring has the shortest delay. For index 23 the
            // start is 10583, so the echo takes 11421 - 10583 = 838 frames, and with a pre-delay
            // of 0 it arrives at frame 1 + 838 + 1 = 840.
            const int32_t frame = 1 + last - TapStart(last, c.longest) + extra;
            const auto in = Impulse(frame + 10, 1, 10000.0f);
            const auto out =
                Process(c.fn, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, pre, in, std::vector<float>(in.size()), r.get());
            EXPECT_EQ(FirstNonZero(out.l), frame) << pre;
            // Index 23 has gain 0.1 and gives -500; index 11 has 0.4 and gives -2000.
            EXPECT_NEAR(out.l[size_t(frame)], -c.wet * kTapGain[c.longest] * 10000.0, 1e-2) << pre;
        }
    }
}

TEST(RfxReverb, ReflectionsPutEveryTapWhereItsConstantSaysWithItsGain) {
    auto r = Fresh<RFXreverbStruct>();
    const int32_t last = RingLast(0.5f);
    // Long enough for the slowest of the twelve taps, index 0, which arrives at frame 1 + 11421 -
    // 101 + 1 = 11322.
    const auto in = Impulse(last + 10, 1, 10000.0f);
    const auto out = Process(RFXreflections_ffn, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, in,
                             std::vector<float>(in.size()), r.get());
    for (int k = 0; k < 12; ++k) {
        const int32_t frame = 1 + last - TapStart(last, k) + 1;
        const double expected = -0.5 * kTapGain[k] * 10000.0;
        // The lattice moves a few per cent of the energy between the rings on the way.
        EXPECT_NEAR(out.l[size_t(frame)], expected, 0.03 * std::fabs(expected)) << "t" << k + 1;
    }
}

TEST(RfxReverb, MixLawOfTheMembers) {
    // At the impulse frame the wet path is still silent, so the output is the dry gain; the first
    // arrival carries the wet gain.
    const struct {
        float mix;
        // The four rows fit dry = min(1, 2 * (1 - mix)) and wet = min(mix, 0.5), with the low
        // member at twice that wet gain.
        double dry, wet, lowWet;
    } cases[] = {
        {0.25f, 1.0, 0.25, 0.5}, {0.5f, 1.0, 0.5, 1.0}, {0.75f, 0.5, 0.5, 1.0}, {1.0f, 0.0, 0.5, 1.0}};
    const int32_t last = RingLast(0.5f);
    for (const auto& c : cases) {
        auto r = Fresh<RFXreverbStruct>(), low = Fresh<RFXreverbStruct>();
        const int32_t frame = 1 + last - TapStart(last, 11) + 1;
        // The signal ends on the arrival frame itself, which is the last sample read below.
        const auto in = Impulse(frame + 1, 1, 10000.0f);
        const std::vector<float> zero(in.size());
        const auto out = Process(RFXreflections_ffn, c.mix, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, in, zero, r.get());
        EXPECT_NEAR(out.l[1], c.dry * 10000.0, 1e-3) << c.mix;
        EXPECT_NEAR(out.l[size_t(frame)], -c.wet * 0.4 * 10000.0, 1e-2) << c.mix;
        // The low member: its first arrival is A[t11], weighted 0.325, on the right output.
        const int32_t lowFrame = 1 + last - TapStart(last, 10) + 1;
        const auto in2 = Impulse(lowFrame + 1, 1, 10000.0f);
        const auto lo = Process(RFXstereoHallReverbLq_ffn, c.mix, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, in2,
                                std::vector<float>(in2.size()), low.get());
        // The impulse is on the left and the right input is silent, so the right output has no dry
        // part and must stay at zero until the echo.
        EXPECT_EQ(FirstNonZero(lo.r), lowFrame) << c.mix;
        EXPECT_NEAR(lo.r[size_t(lowFrame)], -c.lowWet * 0.325 * 10000.0, 1e-2) << c.mix;
    }
}

// At mix 1 the dry gain is 0, so whatever is heard came through the rings. Without damping the
// impulse at frame 0 is lost; with damping part of it must still come out later.
TEST(RfxReverb, FirstFrameInputOnlyReachesTheRingsThroughTheFilter) {
    for (const auto& m : kMembers) {
        auto r = Fresh<RFXreverbStruct>(), damped = Fresh<RFXreverbStruct>();
        const auto in = Impulse(30000, 0, 10000.0f);
        const std::vector<float> zero(in.size());
        const auto out = Process(m.fn, 1.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, in, zero, r.get());
        EXPECT_EQ(FirstNonZero(out.l), -1) << m.name;
        EXPECT_EQ(FirstNonZero(out.r), -1) << m.name;
        const auto tail = Process(m.fn, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, in, zero, damped.get());
        EXPECT_GT(FirstNonZero(tail.l), 0) << m.name;
    }
}

TEST(RfxReverb, NullInputRendersTheTailOnly) {
    const auto l = Noise(20000, 5), rr = Noise(20000, 6);
    for (const auto& m : kMembers) {
        auto a = Fresh<RFXreverbStruct>(), b = Fresh<RFXreverbStruct>();
        Process(m.fn, 0.4f, 0.4f, 0.7f, 0.5f, 0.3f, 0.05f, l, rr, a.get());
        // Both records get the same history, so the two tails can be compared bit for bit.
        Process(m.fn, 0.4f, 0.4f, 0.7f, 0.5f, 0.3f, 0.05f, l, rr, b.get());
        std::vector<float> tl(20000), tr(20000);
        // Called directly because Process takes vectors and cannot pass a null pointer. The left
        // input is still real noise here: one null channel is enough for both to be treated as
        // silence.
        m.fn(0.4f, 0.4f, 0.7f, 0.5f, 0.3f, 0.05f, l.data(), nullptr, tl.data(), tr.data(), 20000, a.get());
        const std::vector<float> zero(20000);
        const auto ref = Process(m.fn, 0.4f, 0.4f, 0.7f, 0.5f, 0.3f, 0.05f, zero, zero, b.get());
        EXPECT_EQ(tl, ref.l) << m.name;
        EXPECT_EQ(tr, ref.r) << m.name;
        // Without this, two silent outputs would also pass as equal.
        EXPECT_NE(FirstNonZero(tl), -1) << m.name;
    }
}

TEST(RfxReverb, RoomSizeChangeRestartsTheRingsButDrainsThePreDelay) {
    auto r = Fresh<RFXreverbStruct>();
    const auto noise = Noise(30000, 7);
    Process(RFXstereoHallReverbMq_ffn, 1.0f, 0.5f, 0.9f, 0.5f, 0.2f, 0.01f, noise, noise, r.get());
    const std::vector<float> zero(3000);
    const auto out =
        Process(RFXstereoHallReverbMq_ffn, 1.0f, 0.7f, 0.9f, 0.5f, 0.2f, 0.01f, zero, zero, r.get());
    EXPECT_EQ(WordI(*r, rev::kRingLast), RingLast(0.7f));
    // 22050 * 0.01f is about 220.5, so the old wet signal fills frames 1 to 221.
    const int32_t drain = int32_t(22050 * 0.01f) + 1;
    int32_t lastOld = -1;
    for (int32_t i = 0; i < 3000; ++i)
        if (out.l[size_t(i)] != 0.0f) lastOld = i;
    // The restart also rewinds the output index to its scratch position, so frames 1 .. trunc(P) + 1
    // carry the old wet signal, and nothing follows.
    EXPECT_EQ(out.l[0], 0.0f);
    EXPECT_EQ(FirstNonZero(out.l), 1);
    EXPECT_EQ(lastOld, drain);
}

TEST(RfxReverb, LowMemberCrossesChannels) {
    auto r = Fresh<RFXreverbStruct>();
    const auto l = Noise(30000, 8);
    const auto out = Process(RFXstereoHallReverbLq_ffn, 1.0f, 0.3f, 0.6f, 0.5f, 0.2f, 0.0f, l,
                             std::vector<float>(l.size()), r.get());
    double energy = 0;
    for (float v : out.r)
        energy += double(v) * v;
    // The left input is the sole source, so energy on the right proves the crossing. The bound is
    // a sum over 30000 frames, about 33 per frame on the 16-bit scale.
    EXPECT_GT(energy, 1e6);
}

TEST(RfxReverb, ReflectionsLeaveTheOtherTapsAtTheirStart) {
    auto r = Fresh<RFXreverbStruct>();
    const int32_t frames = 25000;
    const auto in = Noise(frames, 9);
    Process(RFXreflections_ffn, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.2f, in, in, r.get());
    const int32_t last = RingLast(0.5f), ring = last + 1;
    for (int k = 0; k < 28; ++k) {
        const int32_t start = TapStart(last, k);
        // The twelve taps in use advance once per frame and wrap at the ring length. For k = 0,
        // (101 + 25000) % 11422 is 2257, which keeps its distance of 102 from the write index
        // 2155, as at the start (101 and -1).
        EXPECT_EQ(WordI(*r, rev::kTaps + k), k < 12 ? (start + frames) % ring : start) << "t" << k + 1;
    }
    EXPECT_EQ(WordI(*r, rev::kWrite), (frames - 1) % ring);
    // The pre-delay line wraps on its own length, here 4411 positions, so the index ends at 24999
    // % 4411 = 2944.
    EXPECT_EQ(WordI(*r, rev::kOut), (frames - 1) % (int32_t(22050 * 0.2f) + 1));
}

TEST(RfxReverb, ArgumentsAreLimitedToZeroToOne) {
    const auto l = Noise(30000, 10), rr = Noise(30000, 11);
    for (const auto& m : kMembers) {
        auto a = Fresh<RFXreverbStruct>(), b = Fresh<RFXreverbStruct>();
        const auto over = Process(m.fn, 3.0f, 2.0f, 5.0f, 9.0f, 4.0f, 7.0f, l, rr, a.get());
        const auto limit = Process(m.fn, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, l, rr, b.get());
        EXPECT_EQ(over.l, limit.l) << m.name;
        // A room of 2 must be limited before the ring is sized; this is the value for room 1.
        EXPECT_EQ(WordI(*a, rev::kRingLast), 22421);
        auto c = Fresh<RFXreverbStruct>(), d = Fresh<RFXreverbStruct>();
        const float nan = std::nanf("");
        // NaN must act as 0, so a limit that lets an unordered comparison fall through would fail
        // here. A NaN in the output would fail as well, since it never equals itself.
        EXPECT_EQ(Process(m.fn, 0.5f, nan, nan, 0.5f, -1.0f, nan, l, rr, c.get()).r,
                  Process(m.fn, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, l, rr, d.get()).r)
            << m.name;
    }
}
