// The two vocoder effects on the test host: the filterbank's band-count resampling of both level
// sets, its switch values and its one-by-one hand-over; the track oscillator's quantiser in its free
// and keyed regimes and its full push; both settings chunks through a file, byte-swapped and
// damaged; and the sound (one band of sox's white noise, the tracked carrier of a pulse train).
#include "plugins/effects/frame.h"
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/vocoder_effects.h"
#include "plugins/framework/parameter.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mizar::plugins::effects {
namespace {

using host::FrontEndHost;
using host::Signal;

struct VocRegistered {
    VocRegistered() { RegisterEffectFrontEnds(); }
};
const VocRegistered vocRegistered;

std::string VocText(BuiltinPlugin& p, int32_t n) {
    char buffer[64] = {};
    PluginParameterValueText(p, n, buffer, sizeof buffer, PluginGetParameterStep(p, n));
    return buffer;
}

float VocValue(BuiltinPlugin& p, int32_t n) {
    return p.GetParameter(n)->GetValue();
}

// The value a parameter holds after being set to v (its nearest step).
float VocQuantised(BuiltinPlugin& p, int32_t n, float v) {
    int32_t step = 0;
    float out = 0;
    p.GetParameter(n)->ValueToStep(v, step);
    p.GetParameter(n)->StepToValue(step, out);
    return out;
}

float VocLerp(const std::vector<float>& y, float x) {
    const int32_t j = int32_t(x);
    if (j + 1 >= int32_t(y.size())) return y.back();
    return y[size_t(j)] + (x - float(j)) * (y[size_t(j) + 1] - y[size_t(j)]);
}

TEST(VocoderFilterbank, IdentityParametersAndLayouts) {
    FrontEndHost h(kVocoderFilterbankId, 44100.0f, 2, 2);
    ASSERT_TRUE(h.Ready());
    BuiltinPlugin& p = h.Plugin();
    EXPECT_STREQ(PluginGetLongName(p), "ZORV 14 Filterbank");
    EXPECT_STREQ(PluginGetShortName(p), "ZORV FB");
    EXPECT_STREQ(PluginGetCategory(p), "Filter");
    EXPECT_EQ(p.identity_flags, 0x20020u);
    EXPECT_EQ(p.ParameterCount(), 65);
    for (int32_t n : {0, 62, 63, 64, 65})
        EXPECT_EQ(p.GetParameter(n), nullptr) << n;
    for (int32_t n = 1; n <= 61; ++n)
        EXPECT_NE(p.GetParameter(n), nullptr) << n;
    EXPECT_STREQ(p.GetParameter(1)->LongName(), "Level  1 A");
    EXPECT_STREQ(p.GetParameter(52)->LongName(), "Level 20 B");
    char short_name[16] = {};
    p.GetParameter(42)->ShortName(short_name, sizeof short_name);
    EXPECT_STREQ(short_name, "Lvl10B");
    EXPECT_TRUE(p.SupportsChannelLayout(2, 2));
    EXPECT_FALSE(p.SupportsChannelLayout(1, 1));
    EXPECT_FALSE(p.SupportsChannelLayout(1, 2));
    // Family defaults.
    EXPECT_EQ(VocValue(p, 22), 10.0f);
    EXPECT_EQ(VocValue(p, 26), 8000.0f);
    EXPECT_EQ(VocValue(p, 58), VocQuantised(p, 58, 5.0f));
    EXPECT_EQ(VocText(p, 29), " 2 ");
    EXPECT_EQ(VocText(p, 31), "TRI");
    // The band modes: "LP" stores 1, "BP" 0, and 1 reads back as "LP".
    EXPECT_EQ(VocText(p, 56), "BP");
    EXPECT_EQ(VocValue(p, 56), 0.0f);
    h.SetValue(56, 1.0f, kSourceNormal);
    EXPECT_EQ(VocText(p, 56), "LP");
    EXPECT_EQ(VocText(p, 57), "BP");
    h.SetValue(57, 1.0f, kSourceNormal);
    EXPECT_EQ(VocText(p, 57), "HP");
}

TEST(VocoderFilterbank, RaisingTheBandCountStretchesBothCurves) {
    FrontEndHost h(kVocoderFilterbankId, 44100.0f, 2, 2);
    BuiltinPlugin& p = h.Plugin();
    std::vector<float> a, b;
    for (int32_t k = 0; k < 10; ++k) {
        h.SetValue(1 + k, 100.0f - 10.0f * float(k), kSourceNormal);
        h.SetValue(33 + k, 10.0f + 5.0f * float(k), kSourceNormal);
        a.push_back(VocValue(p, 1 + k));
        b.push_back(VocValue(p, 33 + k));
    }
    const int64_t before = h.Notices();
    h.HostSet(22, 15); // 20 bands
    EXPECT_EQ(VocValue(p, 22), 20.0f);
    // The host hears of the count, not of the forty levels it rewrote.
    EXPECT_EQ(h.Notices(), before + 1);
    for (int32_t j = 0; j < 20; ++j) {
        const float x = float(j) * 9.0f / 19.0f;
        EXPECT_EQ(VocValue(p, 1 + j), VocQuantised(p, 1 + j, VocLerp(a, x))) << j;
        EXPECT_EQ(VocValue(p, 33 + j), VocQuantised(p, 33 + j, VocLerp(b, x))) << j;
    }
    EXPECT_NEAR(VocValue(p, 1), 100.0f, 1.7f);
    EXPECT_NEAR(VocValue(p, 20), 10.0f, 1.7f);
    auto& fb = static_cast<VocoderFilterbankPlugin&>(p);
    EXPECT_EQ(fb.LastPushed(), 22);
    h.HostSet(25, 10); // the next other change commits the count
    EXPECT_EQ(fb.CommittedBandCount(), 20.0f);
}

TEST(VocoderFilterbank, ADragDownAndBackRestoresUnlessAnotherChangeCameBetween) {
    FrontEndHost h(kVocoderFilterbankId, 44100.0f, 2, 2);
    BuiltinPlugin& p = h.Plugin();
    for (int32_t k = 0; k < 20; ++k) {
        h.SetValue(1 + k, 100.0f - 4.0f * float(k), kSourceNormal);
        h.SetValue(33 + k, 3.0f * float(k), kSourceNormal);
    }
    std::vector<float> before;
    for (int32_t n = 1; n <= 52; ++n)
        before.push_back(VocValue(p, n));

    h.HostSet(22, 0); // 5 bands
    // Levels above the new count keep their values in both sets.
    for (int32_t k = 5; k < 20; ++k) {
        EXPECT_EQ(VocValue(p, 1 + k), before[size_t(k)]) << k;
        EXPECT_EQ(VocValue(p, 33 + k), before[size_t(32 + k)]) << k;
    }
    EXPECT_NE(VocValue(p, 2), before[1]);
    h.HostSet(22, 5); // back to 10 in the same drag
    for (int32_t n = 1; n <= 52; ++n)
        EXPECT_EQ(VocValue(p, n), before[size_t(n - 1)]) << n;

    // Down to 5, another change, back to 10: the five-band curve is what stretches.
    h.HostSet(22, 0);
    std::vector<float> five;
    for (int32_t k = 0; k < 5; ++k)
        five.push_back(VocValue(p, 1 + k));
    h.HostSet(28, 40);
    h.HostSet(22, 5);
    for (int32_t j = 0; j < 10; ++j)
        EXPECT_EQ(VocValue(p, 1 + j), VocQuantised(p, 1 + j, VocLerp(five, float(j) * 4.0f / 9.0f))) << j;
    EXPECT_NE(VocValue(p, 2), before[1]);
}

TEST(VocoderFilterbank, ChangesReachTheKernelOneByOneAndAFullPushNone) {
    FrontEndHost h(kVocoderFilterbankId, 44100.0f, 2, 2);
    auto& fb = static_cast<VocoderFilterbankPlugin&>(h.Plugin());
    h.RunBlock(256);
    const int64_t first = fb.KernelSends();
    EXPECT_EQ(first, 61); // every value once in the first block
    EXPECT_EQ(h.ResultWord(), 22050);
    h.RunBlock(256);
    h.RunBlock(256);
    EXPECT_EQ(fb.KernelSends(), first);
    h.HostSet(54, 30);
    h.HostSet(61, 70);
    EXPECT_EQ(fb.KernelSends(), first); // nothing on the changing thread
    h.RunBlock(256);
    EXPECT_EQ(fb.KernelSends(), first + 2);
    EXPECT_EQ(fb.Kernel()->outputGain, float(std::pow(10.0, 10.0 * 0.05)));
    // A count change hands over the count and every level it rewrote.
    h.HostSet(22, 10);
    h.RunBlock(256);
    EXPECT_GE(fb.KernelSends(), first + 3);
    EXPECT_EQ(fb.Kernel()->bandCount, 15);
}

// ---- the track oscillator's quantiser ----

uint32_t VocSwitches(BuiltinPlugin& p) {
    uint32_t bits = 0;
    for (int32_t k = 0; k < 12; ++k)
        if (VocValue(p, 28 + k) == 1.0f) bits |= 1u << k;
    return bits;
}

uint32_t VocClasses(std::initializer_list<int32_t> pcs) {
    uint32_t bits = 0;
    for (int32_t pc : pcs)
        bits |= 1u << pc;
    return bits;
}

constexpr int32_t kVocRoot = 40, kVocType = 41;

int32_t VocTypeIndex(const char* name) {
    static const char* const names[] = {
        "user",  "chromatic", "maj scale", "min scale", "maj chord", "6",     "6/9",   "7",
        "7sus4", "7/b5",      "7/b9",      "7/9",       "7/#9",      "7/#11", "7/b13", "7/13",
        "mj7",   "mj7/9",     "mj7/#11",   "add9",      "m",         "m6",    "m7",    "m7/b5",
        "m7/9",  "m7/11",     "m/mj7",     "m/mj7/9",   "m add9",    "dim",   "dim 7", "aug",
        "aug 7", "aug j7",    "sus2",      "sus4",      "drone",     "single"};
    for (int32_t i = 0; i < 38; ++i)
        if (std::string(names[i]) == name) return i;
    return -1;
}

TEST(VocoderTrackOscillator, IdentityAndAFreshQuantiser) {
    FrontEndHost h(kVocoderTrackOscillatorId, 44100.0f, 2, 2);
    ASSERT_TRUE(h.Ready());
    BuiltinPlugin& p = h.Plugin();
    EXPECT_STREQ(PluginGetLongName(p), "ZORV 14 TrackOscillator");
    EXPECT_STREQ(PluginGetShortName(p), "ZORV TO");
    EXPECT_EQ(p.identity_flags, 0x200a0u);
    EXPECT_EQ(p.ParameterCount(), 48);
    for (int32_t n : {0, 46, 47, 48})
        EXPECT_EQ(p.GetParameter(n), nullptr) << n;
    for (int32_t n = 1; n <= 45; ++n)
        EXPECT_NE(p.GetParameter(n), nullptr) << n;
    EXPECT_FALSE(p.SupportsChannelLayout(1, 1));
    EXPECT_EQ(PluginParameterFlagsOf(p, kVocType) & 6u, 6u);
    EXPECT_EQ(VocText(p, kVocType), "chromatic");
    EXPECT_EQ(VocText(p, kVocRoot), "");
    EXPECT_EQ(VocSwitches(p), 0xFFFu);
    EXPECT_EQ(VocValue(p, 42), 440.0f);
    EXPECT_EQ(VocText(p, 19), " OFF  ");
    // Stepping "Root" cannot leave the empty entry while C .. B are skipped.
    h.HostSet(kVocRoot, 1);
    EXPECT_EQ(VocValue(p, kVocRoot), 0.0f);
    h.HostSet(kVocRoot, 12);
    EXPECT_EQ(VocValue(p, kVocRoot), 0.0f);
    EXPECT_EQ(VocText(p, kVocType), "chromatic");
}

TEST(VocoderTrackOscillator, KeyedTypesGiveTheirPitchClasses) {
    const struct {
        const char* type;
        int32_t root; // 1 .. 12 = C .. B
        uint32_t allowed;
    } rows[] = {
        {"maj scale", 1, VocClasses({0, 2, 4, 5, 7, 9, 11})},
        {"min scale", 1, VocClasses({0, 2, 3, 5, 7, 8, 10})},
        {"m7", 8, VocClasses({7, 10, 2, 5})},
        {"sus4", 3, VocClasses({2, 7, 9})},
        {"aug", 1, VocClasses({0, 4, 8})},
        {"drone", 10, VocClasses({9, 4})},
        {"single", 10, VocClasses({9})},
        {"7/b5", 1, VocClasses({0, 4, 6, 10})},
        {"7/#9", 1, VocClasses({0, 3, 4, 7, 10})},
        {"m7/b5", 1, VocClasses({0, 3, 6, 10})},
        {"dim 7", 1, VocClasses({0, 3, 6, 9})},
        {"mj7/#11", 1, VocClasses({0, 4, 6, 7, 11})},
        {"chromatic", 5, 0xFFFu},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        FrontEndHost h(kVocoderTrackOscillatorId, 44100.0f, 2, 2);
        BuiltinPlugin& p = h.Plugin();
        h.HostSet(kVocType, VocTypeIndex(r.type));
        if (VocTypeIndex(r.type) > 1) {
            // A fresh instance enters the keyed regime with the saved root C.
            EXPECT_EQ(VocText(p, kVocRoot), "C");
            h.HostSet(kVocRoot, r.root);
            EXPECT_EQ(VocValue(p, kVocRoot), float(r.root));
            EXPECT_EQ(VocSwitches(p), r.allowed);
        } else {
            EXPECT_EQ(VocSwitches(p), r.allowed);
            EXPECT_EQ(VocValue(p, kVocRoot), 0.0f);
        }
    }
}

TEST(VocoderTrackOscillator, RegimeTransitions) {
    FrontEndHost h(kVocoderTrackOscillatorId, 44100.0f, 2, 2);
    BuiltinPlugin& p = h.Plugin();
    auto& to = static_cast<VocoderTrackOscillatorPlugin&>(p);
    // "Root" forced to D under "chromatic" turns the type into "maj scale" on D.
    p.GetParameter(kVocRoot)->SetStep(3, -kSourceForced);
    EXPECT_EQ(VocText(p, kVocRoot), "D");
    EXPECT_EQ(VocText(p, kVocType), "maj scale");
    EXPECT_EQ(VocSwitches(p), VocClasses({2, 4, 6, 7, 9, 11, 1}));
    // The keyed regime is entered whole: the empty entry is skipped, C .. B are selectable and the
    // Root display is to be enabled.
    EXPECT_EQ(to.RootDisplayState(), 2);
    h.HostSet(kVocRoot, 0);
    EXPECT_NE(VocValue(p, kVocRoot), 0.0f);
    h.HostSet(kVocRoot, 8);
    EXPECT_EQ(VocText(p, kVocRoot), "G");

    h.HostSet(kVocType, VocTypeIndex("min scale"));
    h.HostSet(kVocRoot, 5); // E
    EXPECT_EQ(VocSwitches(p), VocClasses({4, 6, 7, 9, 11, 0, 2}));
    EXPECT_EQ(to.RootDisplayState(), 2);
    // A hand edit of one switch: "user", the root parked, the twelve values as they are.
    h.HostSet(28 + 1, 1); // C# on
    const uint32_t edited = VocClasses({4, 6, 7, 9, 11, 0, 2, 1});
    EXPECT_EQ(VocText(p, kVocType), "user");
    EXPECT_EQ(VocText(p, kVocRoot), "");
    EXPECT_EQ(VocSwitches(p), edited);
    EXPECT_EQ(to.SavedRoot(), 5.0f);
    EXPECT_EQ(to.RootDisplayState(), 0);
    // "maj chord" brings E back.
    h.HostSet(kVocType, VocTypeIndex("maj chord"));
    EXPECT_EQ(VocText(p, kVocRoot), "E");
    EXPECT_EQ(VocSwitches(p), VocClasses({4, 8, 11}));
    EXPECT_EQ(to.RootDisplayState(), 2);
    // "user" restores the pattern of the hand edit; "chromatic" switches all twelve on.
    h.HostSet(kVocType, 0);
    EXPECT_EQ(VocSwitches(p), edited);
    EXPECT_EQ(VocText(p, kVocRoot), "");
    h.HostSet(kVocType, 1);
    EXPECT_EQ(VocSwitches(p), 0xFFFu);
}

TEST(VocoderTrackOscillator, UserOnAFreshInstanceClearsEverySwitch) {
    FrontEndHost h(kVocoderTrackOscillatorId, 44100.0f, 2, 2);
    h.HostSet(kVocType, 0);
    EXPECT_EQ(VocSwitches(h.Plugin()), 0u);
}

TEST(VocoderTrackOscillator, TheFullPushCarriesThirtyTwoValuesAndNoQuantiserState) {
    FrontEndHost h(kVocoderTrackOscillatorId, 48000.0f, 2, 2);
    BuiltinPlugin& p = h.Plugin();
    auto& to = static_cast<VocoderTrackOscillatorPlugin&>(p);
    h.HostSet(2, 2);   // Osc.
    h.HostSet(45, 1);  // s/s
    h.HostSet(42, 60); // Tune
    h.RunBlock(128);
    const float* v = to.LastFullPush();
    const int32_t order[31] = {1,  2,  3,  45, 4,  5,  6,  11, 12, 13, 14, 0,  15, 16, 17, 18,
                               19, 20, 21, 22, 23, 24, 25, 26, 27, 42, 43, 44, 7,  8,  9};
    for (int32_t i = 0; i < 31; ++i)
        EXPECT_EQ(v[i], order[i] ? VocValue(p, order[i]) : 0.0f) << i;
    EXPECT_EQ(v[31], 48000.0f);
    EXPECT_EQ(h.ResultWord(), 24000);
    std::vector<float> before(v, v + kVocoderParams);
    // Vibrato, the switches, the root and the type leave the full push as it was.
    h.HostSet(10, 50);
    h.HostSet(kVocType, VocTypeIndex("m7"));
    h.HostSet(kVocRoot, 8);
    h.HostSet(28, 0);
    h.RunBlock(128);
    EXPECT_EQ(std::vector<float>(to.LastFullPush(), to.LastFullPush() + kVocoderParams), before);
    EXPECT_EQ(to.LastFullPush()[11], 0.0f);
}

// Automation from a host thread while blocks run: the bookkeeping stays whole and the kernels end
// on the values the parameters hold.
TEST(VocoderEffects, AutomationFromAHostThreadWhileBlocksRun) {
    {
        FrontEndHost h(kVocoderFilterbankId, 44100.0f, 2, 2, 256);
        for (int32_t k = 0; k < 20; ++k)
            h.SetValue(1 + k, 100.0f - 5.0f * float(k), kSourceNormal);
        h.StartAutomation(22, {15, 0, 7, 3, 12});
        for (int32_t i = 0; i < 200; ++i)
            h.RunBlock(256);
        EXPECT_GT(h.StopAutomation(), 0);
        h.RunBlock(256);
        auto& fb = static_cast<VocoderFilterbankPlugin&>(h.Plugin());
        EXPECT_EQ(fb.Kernel()->bandCount, int32_t(VocValue(h.Plugin(), 22)));
        for (int32_t k = 0; k < 20; ++k) {
            const float v = VocValue(h.Plugin(), 1 + k);
            EXPECT_TRUE(v >= 0.0f && v <= 100.0f) << k;
            EXPECT_FLOAT_EQ(fb.Kernel()->levelA[k], v * 0.01f) << k;
        }
    }
    {
        FrontEndHost h(kVocoderTrackOscillatorId, 44100.0f, 2, 2, 256);
        h.StartAutomation(kVocType,
                          {VocTypeIndex("m7"), 0, VocTypeIndex("sus4"), 1, VocTypeIndex("maj scale")});
        for (int32_t i = 0; i < 200; ++i)
            h.RunBlock(256);
        h.StopAutomation();
        // The switches are those of the type and root the automation left.
        BuiltinPlugin& p = h.Plugin();
        auto& to = static_cast<VocoderTrackOscillatorPlugin&>(p);
        const float t = VocValue(p, kVocType);
        if (t > 1.0f) {
            EXPECT_EQ(VocSwitches(p), to.AllowedPitchClasses(VocValue(p, kVocRoot), t));
        }
        if (t == 1.0f) {
            EXPECT_EQ(VocSwitches(p), 0xFFFu);
        }
    }
}

// ---- settings chunks ----

std::vector<uint8_t> VocChunk(BuiltinPlugin& p) {
    std::vector<uint8_t> c(p.GetSettingsChunk(nullptr));
    p.GetSettingsChunk(c.data());
    return c;
}

std::vector<uint8_t> VocSwapped(std::vector<uint8_t> c) {
    const auto flip = [&](size_t at, size_t n) {
        for (size_t i = 0; i < n / 2; ++i)
            std::swap(c[at + i], c[at + n - 1 - i]);
    };
    flip(0, 4);
    flip(4, 2);
    c[6] = 1;
    for (size_t at = 8; at < 24; at += 4)
        flip(at, 4);
    for (size_t at = 24; at + 4 <= c.size(); at += 4)
        flip(at, 4);
    return c;
}

void VocEdit(FrontEndHost& h, int32_t id) {
    if (id == kVocoderFilterbankId) {
        for (int32_t k = 0; k < 20; ++k) {
            h.SetValue(1 + k, float(5 * k), kSourceNormal);
            h.SetValue(33 + k, float(100 - 3 * k), kSourceNormal);
        }
        h.HostSet(22, 7);
        h.HostSet(54, 40);
        h.HostSet(31, 7); // SINE
        h.HostSet(56, 0); // LP
        h.HostSet(30, 30);
    } else {
        h.HostSet(kVocType, VocTypeIndex("m7/9"));
        h.HostSet(kVocRoot, 11);
        h.HostSet(2, 2);
        h.HostSet(16, 70);
        h.HostSet(42, 100);
        h.HostSet(10, 33);
    }
}

std::vector<float> VocValues(BuiltinPlugin& p) {
    std::vector<float> v;
    for (int32_t n = 1; n < p.ParameterCount(); ++n)
        v.push_back(p.GetParameter(n) ? VocValue(p, n) : -12345.0f);
    return v;
}

TEST(VocoderEffects, ChunksRestoreEveryValueThroughAFileAndSwapped) {
    mizar::test::TempDir dir;
    for (int32_t id : {kVocoderFilterbankId, kVocoderTrackOscillatorId}) {
        SCOPED_TRACE(id);
        FrontEndHost a(id, 44100.0f, 2, 2);
        VocEdit(a, id);
        const std::vector<uint8_t> chunk = VocChunk(a.Plugin());
        ASSERT_EQ(chunk.size(), 600u);
        const std::string path = dir.file("chunk_" + std::to_string(id));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(chunk.data()), 600);
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const auto& bytes : {read, VocSwapped(read)}) {
            FrontEndHost b(id, 44100.0f, 2, 2);
            ASSERT_TRUE(b.Plugin().ApplySettingsChunk(bytes.data(), bytes.size(), 0, 0));
            EXPECT_EQ(VocValues(b.Plugin()), VocValues(a.Plugin()));
        }
    }
}

TEST(VocoderEffects, DamagedChunksAreRefusedAndChangeNothing) {
    for (int32_t id : {kVocoderFilterbankId, kVocoderTrackOscillatorId}) {
        SCOPED_TRACE(id);
        FrontEndHost a(id, 44100.0f, 2, 2);
        VocEdit(a, id);
        const std::vector<uint8_t> good = VocChunk(a.Plugin());
        FrontEndHost b(id, 44100.0f, 2, 2);
        const std::vector<float> kept = VocValues(b.Plugin());
        std::vector<uint8_t> wrong_id = good, wrong_count = good, zero_count = good;
        wrong_id[20] ^= 0x01;
        wrong_count[8] = 145;
        zero_count[8] = 0;
        const std::vector<uint8_t> other =
            VocChunk(FrontEndHost(id == 221 ? 188 : 221, 44100, 2, 2).Plugin());
        const std::vector<std::vector<uint8_t>> bad = {std::vector<uint8_t>(good.begin(), good.begin() + 599),
                                                       wrong_id, wrong_count, zero_count, other};
        for (const auto& c : bad) {
            EXPECT_FALSE(b.Plugin().ApplySettingsChunk(c.data(), c.size(), 0, 0));
            EXPECT_EQ(VocValues(b.Plugin()), kept);
        }
    }
}

// ---- sound ----

// Power of `s` at `hz` by a Hann-windowed sum over the second half of the signal.
double VocPowerAt(const std::vector<float>& s, double hz, double rate) {
    const size_t from = s.size() / 2, n = s.size() - from;
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
        const double ph = 2.0 * M_PI * hz * double(i) / rate;
        re += w * s[from + i] * std::cos(ph);
        im += w * s[from + i] * std::sin(ph);
    }
    return re * re + im * im;
}

// The frequency (of 60 log-spaced ones from 60 Hz to 10 kHz) where the output is loudest, each power
// averaged over a few neighbours.
double VocLoudestHz(const std::vector<float>& s, double rate) {
    double best = 0, at = 0;
    for (int32_t k = 0; k < 60; ++k) {
        const double hz = 60.0 * std::pow(10000.0 / 60.0, k / 59.0);
        double sum = 0;
        for (double d : {0.97, 0.985, 1.0, 1.015, 1.03})
            sum += VocPowerAt(s, hz * d, rate);
        if (sum > best) best = sum, at = hz;
    }
    return at;
}

Signal VocSoxNoise(const mizar::test::TempDir& dir, double seconds) {
    const std::string path = dir.file("noise.wav");
    const std::string cmd = "sox -n -r 44100 -c 2 -b 16 '" + path + "' synth " + std::to_string(seconds) +
                            " whitenoise vol 0.5 2>/dev/null";
    Signal s;
    if (std::system(cmd.c_str()) != 0 || !FrontEndHost::ReadWave(path, s)) return {};
    return s;
}

TEST(VocoderFilterbank, OneBandOfWhiteNoiseAndSetBAtTheOtherEnd) {
    mizar::test::TempDir dir;
    const Signal noise = VocSoxNoise(dir, 0.6);
    ASSERT_FALSE(noise.empty()) << "sox could not make the noise";
    FrontEndHost h(kVocoderFilterbankId, 44100.0f, 2, 2);
    for (int32_t k = 0; k < 10; ++k) {
        h.SetValue(1 + k, k == 2 ? 100.0f : 0.0f, kSourceNormal);
        h.SetValue(33 + k, k == 7 ? 100.0f : 0.0f, kSourceNormal);
    }
    const Signal a = h.Run(noise, 512);
    const double at_a = VocLoudestHz(a[0], 44100);
    h.HostSet(54, 100);
    const Signal b = h.Run(noise, 512);
    const double at_b = VocLoudestHz(b[0], 44100);
    // Band 3 of ten log-spaced from 80 Hz to 8 kHz lies near 220 Hz, band 8 near 3 kHz.
    EXPECT_GT(at_a, 120.0);
    EXPECT_LT(at_a, 450.0);
    EXPECT_GT(at_b, 1500.0);
    EXPECT_LT(at_b, 6000.0);
    // Set A passes mainly its band: its peak stands well above the far band's power.
    EXPECT_GT(VocPowerAt(a[0], at_a, 44100), 30.0 * VocPowerAt(a[0], at_b, 44100));
}

TEST(VocoderTrackOscillator, TheOscillatorFollowsAPulseTrain) {
    const double rate = 44100;
    const size_t frames = size_t(rate * 1.0);
    Signal in(2, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) * 200.0 / rate;
        const float v = t - std::floor(t) < 0.05 ? 0.8f : 0.0f;
        in[0][i] = in[1][i] = v;
    }
    FrontEndHost h(kVocoderTrackOscillatorId, float(rate), 2, 2);
    h.HostSet(2, 2);  // Synthesis In "Osc."
    h.HostSet(43, 1); // Out " Syn  ": the carrier alone
    const Signal out = h.Run(in, 512);
    // The carrier's fundamental: the strongest of 150 .. 260 Hz in 2 Hz steps.
    double best = 0, at = 0;
    for (double hz = 150; hz <= 260; hz += 2) {
        const double pw = VocPowerAt(out[0], hz, rate);
        if (pw > best) best = pw, at = hz;
    }
    EXPECT_NEAR(at, 200.0, 6.0);
    EXPECT_GT(best, 100.0 * VocPowerAt(out[0], 143.0, rate));
}

} // namespace
} // namespace mizar::plugins::effects
