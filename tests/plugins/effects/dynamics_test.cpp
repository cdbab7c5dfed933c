// The dynamics front-ends on the test host: identities, the tuples their pushes hand the kernels,
// result words, parameter steps, and side-chain keys that open a gate or duck a compressor where
// the main input alone does neither.
#include "plugins/effects/compact_dynamics.h"
#include "plugins/effects/host/frontend_host.h"
#include "recording_kernels.h"

#include "plugins/framework/library.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mizar::plugins::effects {
namespace {

using host::FrontEndHost;
using host::Signal;
using test::Call;

struct Registered {
    Registered() { RegisterEffectFrontEnds(); }
};
const Registered registered;

double RmsDb(const std::vector<float>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return 10.0 * std::log10(sum / double(to - from) + 1e-30);
}

TEST(CompactDynamics, IdentitiesAndTheSideChainForm) {
    const struct {
        int32_t id;
        const char *name, *short_name;
        int32_t spare1, spare2;
    } rows[] = {{kCompactGateId, "Garnet Gate", "Garnet Gate", 0, 0},
                // The short name has 17 characters: the bounded copy keeps 15.
                {kCompactCompressorId, "Garnet Compressor", "Garnet Compress", 2004, 104}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FrontEndHost h(r.id, 44100.0f, 2, 2);
        ASSERT_TRUE(h.Ready());
        EXPECT_EQ(h.InitResult(), 0);
        BuiltinPlugin& p = h.Plugin();
        EXPECT_STREQ(PluginGetLongName(p), r.name);
        EXPECT_STREQ(PluginGetShortName(p), r.short_name);
        EXPECT_EQ(PluginGetVersion(p), 10);
        EXPECT_EQ(p.identity_flags, 0x80u);
        EXPECT_EQ(p.spare_word_1, r.spare1);
        EXPECT_EQ(p.spare_word_2, r.spare2);
        EXPECT_STREQ(PluginGetCategory(p), "Dynamic");
        EXPECT_EQ(p.SideChainChannelCount(), 2);
        EXPECT_FALSE(p.SupportsChannelLayout(1, 2));
    }
    FrontEndHost gate(kCompactGateId, 44100.0f, 1, 1);
    EXPECT_EQ(static_cast<CompactGatePlugin&>(gate.Plugin()).Kernel()->sideChain, kSideChainForm);
    FrontEndHost comp(kCompactCompressorId, 44100.0f, 1, 1);
    EXPECT_EQ(static_cast<CompactCompressorPlugin&>(comp.Plugin()).Kernel()->sideChain, kSideChainForm);
    FrontEndHost refused(kCompactGateId, 44100.0f, 2, 1);
    EXPECT_EQ(refused.InitResult(), kKernelOutputsRefused);
}

TEST(CompactDynamics, AFreshGatePushesItsFixedInputsAndTheLookAheadSetsItsResultWord) {
    auto* p = new test::WithRecorder<CompactGatePlugin, test::GateRecorder, GateKernel>;
    FrontEndHost h(kCompactGateId, 44100.0f, 2, 2, 4096, p);
    h.RunBlock(64);
    ASSERT_EQ(p->recorder->log.calls.size(), 1u);
    EXPECT_EQ(p->recorder->log.calls[0], (Call{-20, -3, -100, 1, 0, 3, 20000, 20, 0, 0, 44100}));
    EXPECT_EQ(h.ResultWord(), 0);
    EXPECT_EQ(h.Latency(), 0);
    h.SetValue(CompactGatePlugin::kLookahead, 10.0f, kSourceNormal);
    h.RunBlock(64);
    EXPECT_EQ(p->recorder->log.calls.back()[8], 10.0f);
    EXPECT_EQ(h.ResultWord(), 882) << "twice 441 samples";
}

TEST(CompactDynamics, TheCompressorsAttackStepsAndItsUntouchedResultWord) {
    auto* p = new test::WithRecorder<CompactCompressorPlugin, test::CompressorRecorder, CompressorStage>;
    FrontEndHost h(kCompactCompressorId, 44100.0f, 2, 2, 4096, p);
    float v = 0;
    h.Plugin().GetParameter(CompactCompressorPlugin::kAttack)->StepToValue(40, v);
    EXPECT_EQ(v, 20.0f);
    h.Plugin().GetParameter(CompactCompressorPlugin::kAttack)->StepToValue(41, v);
    EXPECT_EQ(v, 23.0f);
    char text[32];
    PluginParameterUnit(h.Plugin(), CompactCompressorPlugin::kThreshold, text, sizeof text);
    EXPECT_STREQ(text, "dB Fs");
    h.RunBlock(64);
    ASSERT_EQ(p->recorder->log.calls.size(), 1u);
    const Call& c = p->recorder->log.calls[0];
    EXPECT_EQ(c[0], -20.0f);
    EXPECT_NEAR(c[1], 2.0f, 0.1f);
    EXPECT_EQ(c[2], 0.0f);
    EXPECT_NEAR(c[3], 100.0f, 6.0f);
    EXPECT_EQ(Call(c.begin() + 4, c.end()), (Call{0, 1, 0, 1, 1, 0, 44100}));
    EXPECT_EQ(h.ResultWord(), 0);
    h.SetValue(CompactCompressorPlugin::kRelease, 1000.0f, kSourceNormal);
    h.RunBlock(64);
    EXPECT_EQ(p->recorder->log.calls.size(), 2u);
    EXPECT_EQ(h.ResultWord(), 0) << "the kernel's word is not kept";
}

TEST(SideChain, AKeyOpensTheGateAndDucksTheCompressorWhereTheInputAloneDoesNeither) {
    const double rate = 44100;
    const size_t n = size_t(rate);
    const Signal quiet = FrontEndHost::Sine(440, rate, n, 2, 0.01f); // -46 dB full scale
    const Signal loud = FrontEndHost::Sine(1000, rate, n, 2, 0.5f);  // -9 dB
    const Signal silent(2, std::vector<float>(n));
    const size_t from = n / 2;
    const double in_db = RmsDb(quiet[0], from, n);

    auto gate = [&](const Signal& key) {
        FrontEndHost h(kCompactGateId, float(rate), 2, 2);
        return RmsDb(h.Run(quiet, key, 512)[0], from, n);
    };
    EXPECT_LT(gate(Signal()), in_db - 60) << "the quiet input alone stays shut";
    EXPECT_LT(gate(silent), in_db - 60) << "a silent key keeps it shut";
    EXPECT_NEAR(gate(loud), in_db, 0.5) << "a loud key opens it";

    auto compressor = [&](const Signal& key) {
        FrontEndHost h(kCompactCompressorId, float(rate), 2, 2);
        h.SetValue(CompactCompressorPlugin::kRatio, 10.0f, kSourceNormal);
        return RmsDb(h.Run(quiet, key, 512)[0], from, n);
    };
    const double alone = compressor(Signal());
    const double keyed = compressor(loud);
    EXPECT_LT(keyed, alone - 6) << "the key ducks the quiet input";
}

} // namespace
} // namespace mizar::plugins::effects
