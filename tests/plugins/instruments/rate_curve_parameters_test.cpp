// The sync-rate and bipolar-curve parameters in the shapes the instruments and effects build: steps
// to values, texts and units, and values back to steps.
#include <gtest/gtest.h>

#include <string>

#include "plugins/instruments/frontends/rate_curve_parameters.h"

namespace mizar::plugins::instruments {
namespace {

// One row of a step table. A null text skips the text comparison; the value and the unit are
// compared in every row.
struct StepCase {
    int32_t step;
    float value;
    const char* text;
    const char* unit;
};

template <class P> void ExpectSteps(P& p, std::initializer_list<StepCase> cases, float tolerance) {
    for (const StepCase& c : cases) {
        // No table expects 99, so a StepToValue that returns true but writes nothing is caught.
        float value = 99.0f;
        ASSERT_TRUE(p.StepToValue(c.step, value));
        EXPECT_NEAR(value, c.value, tolerance) << p.LongName() << " step " << c.step;
        char text[32], unit[32];
        p.ValueText(text, sizeof text, c.step);
        if (c.text) {
            EXPECT_STREQ(text, c.text) << p.LongName() << " step " << c.step;
        }
        // ValueText takes the step as an argument, but UnitText goes by the current one, so the
        // step is set first. The parameter is left at the last row's step.
        p.SetStep(c.step, kSourceSilent);
        p.UnitText(unit, sizeof unit);
        EXPECT_STREQ(unit, c.unit) << p.LongName() << " step " << c.step;
    }
}

// A value's step, or -1 when none is written.
template <class P> int32_t StepOf(const P& p, float value) {
    // ValueToStep leaves its output alone when it finds no step, which makes -1 a usable mark.
    int32_t step = -1;
    p.ValueToStep(value, step);
    return step;
}

TEST(SyncRateParameter, TheSynthesizerShapeHasThreeStepsANoteDcAndHertzUpToItsMaximum) {
    // 35 notes of 3 steps fill 0 to 104, with value -35 + step / 3 rounded down: step 101 gives
    // -35 + 33 = -2. Steps 105 to 107 are DC. The rates follow 0.05 * 400^((step - 106) / 104), so
    // step 158 is halfway and gives 0.05 * 20 = 1 Hz.
    SyncRateParameter p("LFO2 Rate", "L2Rate", "Hz", 0.05f, 20.0f, 105, nullptr, "%3.2f", 3, true);
    EXPECT_EQ(p.StepCount(), 210);
    ExpectSteps(p,
                {{0, -35, "32bars", ""},
                 {3, -34, "28bars", ""},
                 {101, -2, "1/64", ""},
                 {104, -1, "1/64t", ""},
                 {105, 0, "  DC  ", ""},
                 {107, 0, "  DC  ", ""},
                 {108, 0.0561f, "0.06", "Hz"},
                 {158, 1.0f, "1.00", "Hz"},
                 {210, 20.0f, "20.00", "Hz"}},
                1e-5f);
    // A note goes to the middle step of its group: -20 is 15 groups up, so 15 * 3 + 1 = 46.
    EXPECT_EQ(StepOf(p, -35), 1);
    EXPECT_EQ(StepOf(p, -20), 46);
    EXPECT_EQ(StepOf(p, -1), 103);
    EXPECT_EQ(StepOf(p, 0), 106);
    EXPECT_EQ(StepOf(p, 0.05f), 106); // the lowest rate lands on a DC step
    EXPECT_EQ(StepOf(p, 1.0f), 158);
    EXPECT_EQ(StepOf(p, 25.0f), 210);
    EXPECT_EQ(StepOf(p, 0.03f), -1); // below the lowest rate: no step
    // Through the base operations the preset step 0 stays.
    p.SetStep(150, kSourceSilent);
    // SetValue returns true even though the rate has no step; starting from 150 makes the move to
    // 0 visible.
    ASSERT_TRUE(p.SetValue(0.03f, kSourceSilent));
    EXPECT_EQ(p.GetStep(), 0);

    SyncRateParameter loop("VecEnv LoopRate", "VLpRte", "Hz", 0.05f, 20.0f, 105, nullptr, "%3.2f", 3, true);
    ParameterSetDisplayText(loop, "as set", 0.0f);
    char text[32];
    loop.ValueText(text, sizeof text, 106);
    EXPECT_STREQ(text, "as set");
}

TEST(SyncRateParameter, TheTwoHundredStepAndNoteOnlyShapes) {
    // 200 steps over 35 notes are about 5.71 per note, so group widths vary: step 5 is still in
    // the first group, step 6 in the second. The curve 0.02 * 1000^((step - 201) / 199) starts
    // underneath the DC steps.
    SyncRateParameter tremolo("Rate", "Rate", "Hz", 0.02f, 20.0f, 200, nullptr, "%3.2f", 3, true);
    EXPECT_EQ(tremolo.StepCount(), 400);
    ExpectSteps(tremolo,
                {{5, -35, "32bars", ""},
                 {6, -34, nullptr, ""},
                 {200, -1, "1/64t", ""}, // the single-precision reciprocal keeps it in group 34
                 {201, 0, "  DC  ", ""},
                 {205, 0, "  DC  ", ""},
                 {206, 0.0237f, nullptr, "Hz"},
                 {400, 20.0f, nullptr, "Hz"}},
                1e-4f);
    EXPECT_EQ(StepOf(tremolo, -35), 2);
    EXPECT_EQ(StepOf(tremolo, -1), 197);
    EXPECT_EQ(StepOf(tremolo, 0), 202);
    EXPECT_EQ(StepOf(tremolo, 0.02f), 201);
    EXPECT_EQ(StepOf(tremolo, 20.0f), 400);

    // Without a hertz part there is one step per note, and the positive rates tried below all land
    // on the DC step 35.
    SyncRateParameter filter("Rate", "Rate", "Hz", 0.0f, 0.0f, 1, nullptr, "%f", 3, false);
    EXPECT_EQ(filter.StepCount(), 35);
    ExpectSteps(filter, {{0, -35, "32bars", ""}, {34, -1, "1/64t", ""}, {35, 0, "  DC  ", ""}}, 0.0f);
    for (float v : {0.001f, 1.0f, 500.0f})
        EXPECT_EQ(StepOf(filter, v), 35) << v;
}

TEST(BipolarCurveParameter, ShapesOfTheEnvelopeTimesAndTheModulationForm) {
    // Both sides grow in size with the step: 0 to 62 run from -1 to -10000, 64 to 126 from 1 to
    // 10000. Step 95 is halfway up its side: 1 + 9999 * 0.5^4 = 625.9375, rounded to 625.94.
    BipolarCurveParameter lfo("LFO1 EG", "L1Env", "ms", 1, 10000, 4, 126, false, true, nullptr, "#3.2f", 2);
    ExpectSteps(lfo,
                {{0, -1, nullptr, "ms"},
                 {62, -10000, nullptr, "ms"},
                 {63, 0, "OFF", ""},
                 {64, 1, nullptr, "ms"},
                 {95, 625.94f, nullptr, "ms"},
                 {126, 10000, nullptr, "ms"}},
                1e-3f);
    EXPECT_EQ(StepOf(lfo, 625.94f), 95);

    // Here the positive side falls as the step rises: step 120 is 6 of 62 from the end and gives
    // 0.01 + 9999.99 * (6 / 62)^4, about 0.887, rounded to 0.89.
    BipolarCurveParameter sus("Env2 SusTime", "E2SusT", "ms", 0.01f, 10000, 4, 126, true, true, nullptr,
                              "#3.2f", 2);
    ExpectSteps(sus,
                {{0, -0.01f, nullptr, "ms"},
                 {62, -10000, nullptr, "ms"},
                 {63, 0, "OFF", ""},
                 {64, 10000, nullptr, "ms"},
                 {120, 0.89f, nullptr, "ms"},
                 {126, 0.01f, nullptr, "ms"}},
                1e-4f);
    EXPECT_EQ(StepOf(sus, 1.0f), 120);
    EXPECT_EQ(StepOf(sus, -10000), 62);
    EXPECT_EQ(StepOf(sus, 10000), 64);
    EXPECT_EQ(StepOf(sus, 0), 63);
    // Sizes outside 0.01 to 10000 get no step, unlike the sync rate, where 25 Hz stops at the top
    // step.
    EXPECT_EQ(StepOf(sus, 0.005f), -1);
    EXPECT_EQ(StepOf(sus, 20000), -1);

    // With 100 steps the centre moves to 50, which leaves 50 steps on either side.
    BipolarCurveParameter form("Mod Env. Form", "ModEnv", "ms", 1, 5000, 3, 100, false, true, nullptr,
                               "#3.2f", 2);
    ExpectSteps(form,
                {{0, -1, nullptr, "ms"},
                 {49, -5000, nullptr, "ms"},
                 {50, 0, "OFF", ""},
                 {51, 1, nullptr, "ms"},
                 {100, 5000, nullptr, "ms"}},
                1e-3f);
    EXPECT_EQ(StepOf(form, -5000), 49);
    EXPECT_EQ(StepOf(form, 5000), 100);
}

} // namespace
} // namespace mizar::plugins::instruments
