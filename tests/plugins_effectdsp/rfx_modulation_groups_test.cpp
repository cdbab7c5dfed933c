// The chorus and flanger run whole groups of four samples side by side where the ring allows it. Every
// sample form, block size and parameter set at the edges of that allowance must give the sample loop's
// output bits and leave the same record.
#include "rfx/modulation_detail.h"
#include "rfx_test_support.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace mizar::plugins;
using namespace mizar::plugins::rfxtest;
using rfx_detail::ModDelay;

namespace {

double Sine(double x) {
    return std::sin(x);
}
double Low(double) {
    return -1.0;
}
double High(double) {
    return 1.0;
}

// A negative offset or width counts back from the ring length, so a case sits at the same edge of the
// chorus and the flanger ring. `grouped`: trunc(offset) >= 4 and trunc(offset) + trunc(width) + 3 <= ring.
struct Case {
    const char* name;
    float mix, offset, width, rate, feedback;
    RFXwaveform lfo;
    bool grouped;
};

const Case kCases[] = {
    {"chorus", 0.5f, 100.0f, 300.0f, 0.7f, 0.4f, Sine, true},
    {"flanger", 0.5f, 10.0f, 200.0f, 0.5f, 0.5f, Sine, true},
    {"shortest lag", 0.7f, 4.0f, 300.0f, 3.0f, 0.99f, Sine, true},
    {"shortest lag, nearest tap", 0.7f, 4.0f, 300.0f, 1.0f, -0.99f, High, true},
    {"lag too short", 0.7f, 3.99f, 300.0f, 3.0f, 0.99f, Sine, false},
    {"no lag", 0.7f, 0.0f, 300.0f, 1.0f, 0.99f, High, false}, // reads what three samples before wrote
    // Reads a sample ahead of the counter, next to what the group's earlier samples write.
    {"no width, shortest lag", 0.6f, 4.5f, 0.5f, 1.0f, -0.99f, Low, true},
    {"no width, lag too short", 0.6f, 3.5f, 0.5f, 1.0f, -0.99f, Low, false},
    {"no width, fast", 0.6f, 4.0f, 0.0f, 2000.0f, 0.99f, Sine, true},
    // The farthest tap reads just after what the group's earlier samples wrote one ring before.
    {"widest", 0.5f, 4.0f, -7.0f, 1.0f, -0.99f, Low, true},
    {"one too wide", 0.5f, 4.0f, -6.0f, 1.0f, -0.99f, Low, false},
    {"far too wide", 0.5f, 4.0f, -4.0f, 1.0f, -0.99f, Low, false}, // reads what the sample before wrote
    {"widest, swept", 0.5f, 4.7f, -7.5f, 9.0f, 0.99f, Sine, true},
    {"longest lag", 0.5f, -10.0f, 7.0f, 1.0f, 0.99f, Low, true},
    {"longest lag, swept", 0.5f, -10.0f, 7.0f, 300.0f, -0.99f, Sine, true},
    {"lag too long", 0.5f, -9.0f, 7.0f, 1.0f, 0.99f, Low, false},
    {"phase wraps", 1.0f, 30.0f, 500.0f, 44099.0f, 0.9f, Sine, true},
    {"rate beyond the limit", 0.3f, 50.0f, 60.0f, 1e9f, -0.5f, Sine, true},
};

float FromRing(float v, int32_t ring) {
    return v < 0.0f ? float(ring) + v : v;
}

const struct Family {
    const char* name;
    ModDelay kind;
    int32_t ring;
    decltype(&RFXchorus_ffn) ffn;
    decltype(&RFXchorus_ffr) ffr;
    decltype(&RFXchorus_sfn) sfn;
    decltype(&RFXchorus_fsn) fsn;
} kFamilies[] = {
    {"chorus", ModDelay::kChorus, 4000, RFXchorus_ffn, RFXchorus_ffr, RFXchorus_sfn, RFXchorus_fsn},
    {"chorusNoIntp", ModDelay::kChorusNoIntp, 4000, RFXchorusNoIntp_ffn, RFXchorusNoIntp_ffr,
     RFXchorusNoIntp_sfn, RFXchorusNoIntp_fsn},
    {"flanger", ModDelay::kFlanger, 2000, RFXflanger_ffn, RFXflanger_ffr, RFXflanger_sfn, RFXflanger_fsn},
    {"flangerNoIntp", ModDelay::kFlangerNoIntp, 2000, RFXflangerNoIntp_ffn, RFXflangerNoIntp_ffr,
     RFXflangerNoIntp_sfn, RFXflangerNoIntp_fsn},
};

enum class Form { ffn, ffr, sfn, fsn };
const char* const kFormNames[] = {"_ffn", "_ffr", "_sfn", "_fsn"};
constexpr int32_t kBlocks[] = {1024, 77, 1};

// Long enough for both rings to wrap twice.
constexpr int32_t kLength = 9000;

bool SameBits(const void* a, const void* b, size_t bytes) {
    return std::memcmp(a, b, bytes) == 0;
}

bool HasAvx2() {
    return __builtin_cpu_supports("avx2");
}

// Runs one mono form over the signal in blocks, on a public routine and on the sample loop, each on its
// own record; returns a description of the first difference, or an empty string.
std::string CompareMono(const Family& f, Form form, const Case& c, int32_t block,
                        const std::vector<float>& in) {
    auto pub = Fresh<RFXdelayFxModStruct>(), ref = Fresh<RFXdelayFxModStruct>();
    RFXinitDelayFxMod(pub.get(), c.lfo);
    RFXinitDelayFxMod(ref.get(), c.lfo);
    const float offset = FromRing(c.offset, f.ring), width = FromRing(c.width, f.ring);
    const auto shorts = ToShorts(in);
    std::vector<float> outA(in.size()), outB(in.size());
    std::vector<int16_t> shortA(in.size()), shortB(in.size());
    for (int32_t at = 0; at < kLength; at += block) {
        const int32_t n = std::min(block, kLength - at);
        const auto ref1 = [&](const auto* src, auto* dst) {
            rfx_detail::ModDelayScalar(f.kind, c.mix, offset, width, c.rate, c.feedback, src + at, dst + at,
                                       n, ref.get());
        };
        switch (form) {
        case Form::ffn:
            f.ffn(c.mix, offset, width, c.rate, c.feedback, in.data() + at, outA.data() + at, n, pub.get());
            ref1(in.data(), outB.data());
            break;
        case Form::ffr:
            std::copy(in.begin() + at, in.begin() + at + n, outA.begin() + at);
            std::copy(in.begin() + at, in.begin() + at + n, outB.begin() + at);
            f.ffr(c.mix, offset, width, c.rate, c.feedback, outA.data() + at, n, pub.get());
            ref1(static_cast<const float*>(outB.data()), outB.data());
            break;
        case Form::sfn:
            f.sfn(c.mix, offset, width, c.rate, c.feedback, shorts.data() + at, outA.data() + at, n,
                  pub.get());
            ref1(shorts.data(), outB.data());
            break;
        case Form::fsn:
            f.fsn(c.mix, offset, width, c.rate, c.feedback, in.data() + at, shortA.data() + at, n, pub.get());
            ref1(in.data(), shortB.data());
            break;
        }
    }
    if (!SameBits(outA.data(), outB.data(), sizeof(float) * outA.size()) || shortA != shortB) return "output";
    if (!SameBits(pub->words, ref->words, sizeof pub->words)) return "record";
    return {};
}

} // namespace

TEST(RfxModulationGroups, MonoFormsMatchTheSampleLoopBitForBit) {
    const auto in = Noise(kLength, 31, 12000.0f); // with feedback near 1 the 16-bit outputs clip
    for (const auto& c : kCases) {
        for (const auto& f : kFamilies) {
            for (Form form : {Form::ffn, Form::ffr, Form::sfn, Form::fsn}) {
                for (int32_t block : kBlocks) {
                    const uint64_t before = rfx_detail::ModDelayWideSamples();
                    const std::string diff = CompareMono(f, form, c, block, in);
                    ASSERT_EQ(diff, "")
                        << c.name << ", " << f.name << kFormNames[int(form)] << ", block " << block;
                    // Groups ran wherever the case allows them: a limit that shut them off everywhere
                    // would keep the bits but lose the speed.
                    if (block >= 4 && HasAvx2()) {
                        EXPECT_EQ(rfx_detail::ModDelayWideSamples() > before, c.grouped)
                            << c.name << ", " << f.name << kFormNames[int(form)] << ", block " << block;
                    }
                }
            }
        }
    }
}

TEST(RfxModulationGroups, StereoChorusMatchesTheSampleLoopBitForBit) {
    const auto in = Noise(kLength, 32, 12000.0f);
    const auto shorts = ToShorts(in);
    constexpr int32_t kRing = 4000;
    for (const auto& c : kCases) {
        const float offset = FromRing(c.offset, kRing), width = FromRing(c.width, kRing);
        for (bool interp : {true, false}) {
            const auto ffn = interp ? RFXstereoChorus_ffn : RFXstereoChorusNoIntp_ffn;
            const auto sfn = interp ? RFXstereoChorus_sfn : RFXstereoChorusNoIntp_sfn;
            const auto fsn = interp ? RFXstereoChorus_fsn : RFXstereoChorusNoIntp_fsn;
            for (Form form : {Form::ffn, Form::sfn, Form::fsn}) {
                for (int32_t block : kBlocks) {
                    auto pub = Fresh<RFXdelayFxModStruct>(), ref = Fresh<RFXdelayFxModStruct>();
                    RFXinitDelayFxMod(pub.get(), c.lfo);
                    RFXinitDelayFxMod(ref.get(), c.lfo);
                    std::vector<float> l[2], r[2];
                    std::vector<int16_t> sl[2], sr[2];
                    for (int k = 0; k < 2; ++k) {
                        l[k].resize(in.size()), r[k].resize(in.size());
                        sl[k].resize(in.size()), sr[k].resize(in.size());
                    }
                    const uint64_t before = rfx_detail::ModDelayWideSamples();
                    for (int32_t at = 0; at < kLength; at += block) {
                        const int32_t n = std::min(block, kLength - at);
                        const auto ref1 = [&](const auto* src, auto* dl, auto* dr) {
                            rfx_detail::StereoChorusScalar(interp, c.mix, offset, width, c.rate, c.feedback,
                                                           src + at, dl + at, dr + at, n, ref.get());
                        };
                        if (form == Form::ffn) {
                            ffn(c.mix, offset, width, c.rate, c.feedback, in.data() + at, l[0].data() + at,
                                r[0].data() + at, n, pub.get());
                            ref1(in.data(), l[1].data(), r[1].data());
                        } else if (form == Form::sfn) {
                            sfn(c.mix, offset, width, c.rate, c.feedback, shorts.data() + at,
                                l[0].data() + at, r[0].data() + at, n, pub.get());
                            ref1(shorts.data(), l[1].data(), r[1].data());
                        } else {
                            fsn(c.mix, offset, width, c.rate, c.feedback, in.data() + at, sl[0].data() + at,
                                sr[0].data() + at, n, pub.get());
                            ref1(in.data(), sl[1].data(), sr[1].data());
                        }
                    }
                    const std::string what = std::string(c.name) + (interp ? ", interpolated" : ", nearest") +
                                             kFormNames[int(form)] + ", block " + std::to_string(block);
                    ASSERT_TRUE(SameBits(l[0].data(), l[1].data(), sizeof(float) * in.size())) << what;
                    ASSERT_TRUE(SameBits(r[0].data(), r[1].data(), sizeof(float) * in.size())) << what;
                    ASSERT_EQ(sl[0], sl[1]) << what;
                    ASSERT_EQ(sr[0], sr[1]) << what;
                    ASSERT_TRUE(SameBits(pub->words, ref->words, sizeof pub->words)) << what;
                    if (block >= 4 && HasAvx2()) {
                        EXPECT_EQ(rfx_detail::ModDelayWideSamples() > before, c.grouped) << what;
                    }
                }
            }
        }
    }
}

// An output that overlaps its input a sample on reads what the loop wrote the sample before, which a
// group reading four inputs at once would not.
TEST(RfxModulationGroups, OverlappingBuffersKeepTheSampleOrder) {
    const auto sound = Noise(3001, 33);
    auto pub = Fresh<RFXdelayFxModStruct>(), ref = Fresh<RFXdelayFxModStruct>();
    std::vector<float> a = sound, b = sound;
    RFXchorus_ffn(0.5f, 100.0f, 300.0f, 0.7f, 0.4f, a.data(), a.data() + 1, 3000, pub.get());
    rfx_detail::ModDelayScalar(ModDelay::kChorus, 0.5f, 100.0f, 300.0f, 0.7f, 0.4f, b.data(), b.data() + 1,
                               3000, ref.get());
    EXPECT_TRUE(SameBits(a.data(), b.data(), sizeof(float) * a.size()));

    std::vector<float> x = sound, rx = sound, l(3000), rl(3000);
    RFXstereoChorus_ffn(0.5f, 100.0f, 300.0f, 0.7f, 0.4f, x.data(), l.data(), x.data() + 1, 3000, pub.get());
    rfx_detail::StereoChorusScalar(true, 0.5f, 100.0f, 300.0f, 0.7f, 0.4f, rx.data(), rl.data(),
                                   rx.data() + 1, 3000, ref.get());
    EXPECT_TRUE(SameBits(x.data(), rx.data(), sizeof(float) * x.size()));
    EXPECT_TRUE(SameBits(l.data(), rl.data(), sizeof(float) * l.size()));
}

// A stored phase at the table's end plus the largest increment rounds back to the end itself, where
// the table index is limited to the last entry.
TEST(RfxModulationGroups, PhaseAtTheTableEndReadsTheLastEntry) {
    const auto in = Noise(2000, 34);
    for (const auto& f : kFamilies) {
        auto pub = Fresh<RFXdelayFxModStruct>(), ref = Fresh<RFXdelayFxModStruct>();
        for (auto* r : {pub.get(), ref.get()}) {
            RFXinitDelayFxMod(r, Sine);
            r->words[mod::kPhase] = std::bit_cast<uint32_t>(4096.0f);
        }
        std::vector<float> a(in.size()), b(in.size());
        f.ffn(0.5f, 50.0f, 100.0f, 1e9f, 0.5f, in.data(), a.data(), int32_t(in.size()), pub.get());
        rfx_detail::ModDelayScalar(f.kind, 0.5f, 50.0f, 100.0f, 1e9f, 0.5f, in.data(), b.data(),
                                   int32_t(in.size()), ref.get());
        EXPECT_TRUE(SameBits(a.data(), b.data(), sizeof(float) * a.size())) << f.name;
        EXPECT_EQ(WordF(*pub, mod::kPhase), 4096.0f) << f.name;
    }
}
