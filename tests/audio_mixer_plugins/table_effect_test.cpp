// The table-driven effects: defaults, texts, curve tables, value limits, channel rules, the bit
// reduction, and every row run in an engine chain against the realtime library called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/lane_mixing.h"
#include "audio/mixer/plugins/table_effect.h"
#include "plugins/effectdsp/rfx.h"
#include "testsupport/alloc_counter.h"

namespace mizar::audio::hosting {
namespace {

namespace rfx = ::mizar::plugins;

// Creates table effects by row and checks them in three ways: their parameter answers and texts,
// single Process calls on small buffers, and a full block through PluginChainRun. Parameter values
// are whole steps; the effect limits them and keeps the converted numbers in mapped. Reference
// feeds those same numbers straight to the realtime library or to BitReduce, so the comparison
// tests how an effect sets up and calls the processing, not the arithmetic itself. Allocation
// counts around some calls check that they take no heap memory.
std::unique_ptr<TableEffect> Make(int32_t row) {
    return std::unique_ptr<TableEffect>(static_cast<TableEffect*>(TableEffectCreate(row)));
}

// Formats the value passed in, not the one the effect holds. The buffer starts as "?", so a call
// that writes nothing is told apart from one that writes an empty text.
std::string Text(TableEffect& e, int16_t index, int32_t value) {
    char buffer[32] = "?";
    e.ParameterText(index, value, sizeof buffer, buffer);
    return buffer;
}
std::string Name(TableEffect& e, int16_t index) {
    char buffer[32] = "?";
    e.ParameterName(index, sizeof buffer, buffer);
    return buffer;
}

TEST(TableEffect, NewHqParametricEqDefaultsAndGainTexts) {
    auto e = Make(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetParameter(1), 60);
    EXPECT_EQ(e->GetParameter(2), 89);
    EXPECT_EQ(e->GetParameter(3), 0);
    EXPECT_EQ(Text(*e, 1, 60), "0.00");
    // The text and the processing value are separate conversions: step 127 reads +24.00 here but
    // is 48.0 in mapped, from 4800 in the gain table. Neither can be derived from the other.
    EXPECT_EQ(Text(*e, 1, 127), "+24.00");
    EXPECT_EQ(Text(*e, 1, 0), "-18.00");
    e->SetParameter(1, 127);
    // Index 0 is the bypass switch and has no converted number, so parameter 1 is found in
    // mapped[0].
    EXPECT_FLOAT_EQ(e->mapped[0], 48.0f);
    EXPECT_EQ(e->parameterCount, 4);
    EXPECT_EQ(e->creator, kCreatorBuiltin);
    EXPECT_STREQ(e->Category(), "EQ");
    char name[32];
    e->PluginName(sizeof name, name);
    EXPECT_STREQ(name, "3.0 HQParametricEQ");
    // Eight bytes cannot hold the full name, so a shorter one is given; its seven letters and the
    // terminator just fit.
    e->PluginName(8, name);
    EXPECT_STREQ(name, "HQParEQ");
}

TEST(TableEffect, LowPassPolesAndItsEmptyFirstParameter) {
    auto e = Make(2);
    for (int32_t v = 0; v <= 3; ++v)
        EXPECT_EQ(Text(*e, 3, v), std::to_string(v + 1));
    // The first parameter has no name and no steps but keeps its place, so the following ones stay
    // at indexes 2 and 3.
    EXPECT_EQ(Name(*e, 1), "");
    EXPECT_EQ(e->ParameterSteps(1), 0);
    // The step count is the highest value, not the number of values: 3 stands for the four values
    // 0 to 3, and 1 for the two states of bypass.
    EXPECT_EQ(e->ParameterSteps(3), 3);
    EXPECT_EQ(e->ParameterFlags(3), 1);
    EXPECT_EQ(e->ParameterFlags(2), 0);
    EXPECT_EQ(e->ParameterSteps(0), 1);
}

TEST(TableEffect, ValuesAreLimitedToTheirSteps) {
    auto e = Make(0);
    e->SetParameter(1, 500); // would index past the 128-entry gain table
    EXPECT_EQ(e->GetParameter(1), 127);
    e->SetParameter(2, -40);
    EXPECT_EQ(e->GetParameter(2), 0);
    auto low = Make(2);
    // The limit is the parameter's own, so 9 becomes 3 here while the gain above stops at 127.
    low->SetParameter(3, 9);
    EXPECT_EQ(low->GetParameter(3), 3);
}

TEST(TableEffect, CurveTablesAndTheirTexts) {
    struct Case {
        TableCurve curve;
        int32_t index, value;
    } cases[] = {
        {TableCurve::Gain, 0, -1800},
        {TableCurve::Gain, 60, 0},
        {TableCurve::Gain, 127, 4800},
        {TableCurve::EqFrequency, 0, 222},
        {TableCurve::EqFrequency, 3, 667},
        {TableCurve::EqFrequency, 60, 24167},
        {TableCurve::EqFrequency, 115, 53611},
        {TableCurve::Sweep, 60, 440},
        {TableCurve::Filter, 41, 3067},
        {TableCurve::Filter, 103, 7063},
        {TableCurve::Mix, 60, 475},
        {TableCurve::Speed, 60, 66},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TableCurveAt(c.curve, c.index), c.value) << int(c.curve) << " at " << c.index;
    auto sweep = Make(1);
    EXPECT_EQ(Text(*sweep, 2, 60), "440");
    auto chorus = Make(7);
    // The Mix curve has 475 at step 60 and the text shows 47.5, so its entries are tenths. The
    // sweep's 440 is shown as it stands.
    EXPECT_EQ(Text(*chorus, 1, 60), "47.5");
    auto eq = Make(0);
    // With the table's 222 at step 0, 90 x 222 + 5000 is 24980; whole-number division by 10000
    // leaves 2, and 60 + 2 gives 62.
    EXPECT_EQ(Text(*eq, 2, 0), "62"); // 60 + (90 x 2222 + 5000) / 10000
    auto rev = Make(11);
    EXPECT_EQ(Text(*rev, 6, 127), "500");
    auto delay = Make(10);
    EXPECT_EQ(Text(*delay, 2, 0), "0.022676");
}

TEST(TableEffect, BitReductionAtFullSettings) {
    auto e = Make(12);
    for (int16_t i = 1; i <= 4; ++i)
        e->SetParameter(i, 127);
    e->SetChannelCounts(1, 1);
    // The two samples differ only in sign and so must the results, which rules out rounding that
    // treats negative samples differently.
    float in[2] = {100.75f, -100.75f}, out[2] = {};
    float* ins[4] = {in, nullptr, nullptr, nullptr};
    float* outs[2] = {out, nullptr};
    e->Process(ins, outs, 0, 2, nullptr, 3);
    EXPECT_EQ(out[0], 10070.0f);
    EXPECT_EQ(out[1], -10070.0f);
    // Fewer bits clear the low bits of the sample.
    e->SetParameter(3, 0);
    // The second block starts at position 2, directly after the two frames of the first.
    e->Process(ins, outs, 2, 2, nullptr, 3);
    EXPECT_EQ(out[0], 0.0f);
}

TEST(TableEffect, ChannelRulesOfTheStereoRows) {
    // The mono-to-stereo chorus given two inputs, and the reverb given one output, write nothing.
    for (int32_t row : {8, 11}) {
        auto e = Make(row);
        const bool chorus = row == 8;
        e->SetChannelCounts(chorus ? 2 : 1, chorus ? 2 : 1);
        // The outputs start at 7.0, a value neither input contains, so buffers that were not
        // written can be recognised.
        std::vector<float> l(64, 0.25f), r(64, 0.5f), o1(64, 7.0f), o2(64, 7.0f);
        float* ins[4] = {l.data(), r.data(), nullptr, nullptr};
        float* outs[2] = {o1.data(), o2.data()};
        e->Process(ins, outs, 0, 64, nullptr, 3);
        EXPECT_EQ(o1[10], 7.0f) << row;
        EXPECT_EQ(o2[10], 7.0f) << row;
    }
    // AcceptsChannels refuses these layouts in advance, but SetChannelCounts can still set them,
    // which is why Process is tested with them as well.
    EXPECT_EQ(Make(8)->AcceptsChannels(1, 2), 1);
    EXPECT_EQ(Make(8)->AcceptsChannels(1, 1), 0);
    EXPECT_EQ(Make(11)->AcceptsChannels(2, 2), 1);
    EXPECT_EQ(Make(11)->AcceptsChannels(1, 1), 0);
    EXPECT_EQ(TableEffectCreate(13), nullptr);
    EXPECT_EQ(TableEffectCount(), 13);
}

// The modulated delays' LFO shape: a triangle over one period.
double Triangle(double x) {
    double p = x / 6.283185307179586;
    // Truncation keeps the sign, so a negative phase is moved up by one period. For minus a
    // quarter period, p goes from -0.25 to 0.75 and the result is -1, as a sine would give.
    p -= std::trunc(p);
    if (p < 0) p += 1;
    return p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p : 4 * p - 4;
}

// What the library itself makes of the block at the row's default values.
void Reference(const TableEffect& e, std::vector<float>& l, std::vector<float>& r) {
    const int32_t n = int32_t(l.size());
    const float* m = e.mapped;
    std::vector<float>* sides[2] = {&l, &r};
    // Each side gets its own cleared state, as a shared one would carry the left side's history
    // into the right. The filters work on samples scaled by 32768, so the block is scaled up
    // before the call and back after it.
    auto filters = [&](auto fn) {
        for (auto* s : sides) {
            auto st = std::make_unique<rfx::RFXfiltStruct>();
            rfx::RFXclearRecord(*st);
            for (float& v : *s)
                v *= 32768.0f;
            fn(s->data(), st.get());
            for (float& v : *s)
                v *= 1.0f / 32768.0f;
        }
    };
    // Unlike the filters, the modulated delays take the samples unscaled. The record is cleared
    // before it is initialised with the LFO shape.
    auto mods = [&](auto fn) {
        for (auto* s : sides) {
            auto st = std::make_unique<rfx::RFXdelayFxModStruct>();
            rfx::RFXclearRecord(*st);
            rfx::RFXinitDelayFxMod(st.get(), &Triangle);
            fn(s->data(), st.get());
        }
    };
    // There is no default case: a new row without one here would leave the input unchanged as the
    // expected output.
    switch (e.rowIndex) {
    case 0:
        filters([&](float* b, auto* s) { rfx::RFXsingleBandpassType1_ffn(m[0], m[1], m[2], b, b, n, s); });
        break;
    case 1:
        filters([&](float* b, auto* s) { rfx::RFXsingleBandpassType2_ffn(m[0], m[1], b, b, n, s); });
        break;
    case 2:
        // Only m[1] is used because this row's first parameter, m[0], is the empty one.
        filters([&](float* b, auto* s) { rfx::RFXlopassShelving1pole_ffn(m[1], b, b, n, s); });
        break;
    case 3:
        filters([&](float* b, auto* s) { rfx::RFXhipassShelving1pole_ffn(m[1], b, b, n, s); });
        break;
    case 4:
        filters([&](float* b, auto* s) { rfx::RFXlqBandpass_ffn(m[0], m[1], m[2], b, b, n, s); });
        break;
    case 5:
        filters([&](float* b, auto* s) { rfx::RFXlqLopassShelving_ffn(m[0], m[1], m[2], b, b, n, s); });
        break;
    case 6:
        filters([&](float* b, auto* s) { rfx::RFXlqHipassShelving_ffn(m[0], m[1], m[2], b, b, n, s); });
        break;
    case 7:
        mods([&](float* b, auto* s) { rfx::RFXchorus_ffn(m[0], m[1], m[2], m[3], m[4], b, b, n, s); });
        break;
    case 8: {
        auto st = std::make_unique<rfx::RFXdelayFxModStruct>();
        rfx::RFXclearRecord(*st);
        rfx::RFXinitDelayFxMod(st.get(), &Triangle);
        // The left buffer is both input and output, so the mono input is copied before the call
        // overwrites it.
        const std::vector<float> in = l;
        rfx::RFXstereoChorus_ffn(m[0], m[1], m[2], m[3], m[4], in.data(), l.data(), r.data(), n, st.get());
        break;
    }
    case 9:
        mods([&](float* b, auto* s) { rfx::RFXflangerNoIntp_ffn(m[0], m[1], m[2], m[3], m[4], b, b, n, s); });
        break;
    case 10:
        for (auto* s : sides) {
            auto st = std::make_unique<rfx::RFXdelayStruct>();
            rfx::RFXclearRecord(*st);
            rfx::RFXinitDelay(st.get());
            rfx::RFXdelay_ffn(m[0], m[1], m[2], s->data(), s->data(), n, st.get());
        }
        break;
    case 11: {
        auto st = std::make_unique<rfx::RFXreverbStruct>();
        rfx::RFXclearRecord(*st);
        rfx::RFXinitReverb(st.get());
        // Both inputs are copied because the reverb writes its result over them; one state serves
        // the two sides together.
        const std::vector<float> il = l, ir = r;
        rfx::RFXstereoHallReverbLq_ffn(m[0], m[1], m[2], m[3], m[4], m[5], il.data(), ir.data(), l.data(),
                                       r.data(), n, st.get());
        break;
    }
    case 12:
        for (auto* s : sides) {
            for (float& v : *s)
                v *= 32768.0f;
            BitReduce(s->data(), s->data(), n, m[0], m[1], m[2], m[3], 32768.0f);
            for (float& v : *s)
                v *= 1.0f / 32768.0f;
        }
        break;
    }
}

TEST(TableEffect, EveryRowInAnEngineChainGivesTheLibrarysSamples) {
    constexpr int32_t kFrames = 1024;
    std::vector<float> src(kFrames), src_r(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        src[size_t(i)] = float(0.5 * std::sin(i * 0.031) + 0.2 * std::sin(i * 0.47));
        // The right side differs from the left, so swapped channels would show up.
        src_r[size_t(i)] = float(0.4 * std::sin(i * 0.023 + 1.0));
    }
    for (int32_t row = 0; row < kTableEffectCount; ++row) {
        SCOPED_TRACE(row);
        auto e = Make(row);
        const bool mono_in = row == 8;
        e->SetChannelCounts(mono_in ? 1 : 2, 2);
        ASSERT_EQ(e->OpenPlugin(kFrames, 44100, kFrames), 0);
        std::vector<float> l = src, r = mono_in ? src : src_r, wl(kFrames), wr(kFrames);
        std::vector<float> want_l = l, want_r = r;
        // Runs on copies and before the chain, because PluginChainRun replaces l and r with its
        // output.
        Reference(*e, want_l, want_r);
        ChainRunContext context;
        context.work[0] = wl.data();
        context.work[1] = wr.data();
        NodeList consumed;
        // Counting starts after the effect is opened and the buffers exist, so only the chain run
        // itself is measured.
        mizar::test::StartCountingAllocations();
        PluginChainRun(e.get(), l.data(), r.data(), 0, kFrames, context, consumed);
        EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
        double err = 0, level = 0;
        for (int32_t i = 0; i < kFrames; ++i) {
            err = std::max(err, std::fabs(double(l[size_t(i)]) - want_l[size_t(i)]));
            err = std::max(err, std::fabs(double(r[size_t(i)]) - want_r[size_t(i)]));
            level = std::max(level, std::fabs(double(want_l[size_t(i)])));
        }
        // The bound grows with the loudest expected left sample but never drops below 1e-4, so
        // quiet results are not held to a tighter limit.
        EXPECT_LT(err, 1e-4 * std::max(level, 1.0));
        // Without this, a silent reference and a silent effect would agree and pass.
        EXPECT_GT(level, 0.0);
    }
}

TEST(TableEffect, ResetAndParameterChangesDoNotAllocate) {
    auto e = Make(11);
    e->SetChannelCounts(2, 2);
    // The chain delivers scheduled changes by calling SetParameter while a block is processed, so
    // that call must not allocate. Creating the effect and setting its channels stay outside the
    // count.
    mizar::test::StartCountingAllocations();
    e->Flush();
    e->SetParameter(7, 3);
    e->SetParameter(2, 100);
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
}

} // namespace
} // namespace mizar::audio::hosting
