/*
 * Checks how parameters turn steps into values and texts and back, and who is told when a step
 * changes. A parameter stores an integer step; each kind maps it to a float by its own curve, and
 * the text is formatted from that value with as many decimals as the step size needs. Many tests
 * pass a null owner, because the mapping and the texts work without a plugin. Those about notices
 * need an initialized plugin and a recording host.
 */
#include "platform/core/random.h"
#include "plugins/framework/parameter_kinds.h"
#include "test_plugins.h"
#include "testsupport/testsupport.h"

#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <latch>
#include <string>
#include <thread>

using namespace mizar::plugins;
using mizar::plugins::test::RecordingHost;
using mizar::plugins::test::TestPlugin;

namespace {

// The buffer starts as "junk", so a ValueText that wrote nothing would show up in the result. The
// size may be at most 64.
std::string Text(PluginParameter& p, int32_t step, int size = 32) {
    char buf[64] = "junk";
    p.ValueText(buf, size, step);
    return buf;
}

float Value(const PluginParameter& p, int32_t step) {
    float v = -999.0f;
    p.StepToValue(step, v);
    return v;
}

// The start value -999 is no valid step, and the check on the return value catches a refused
// conversion.
int32_t Step(const PluginParameter& p, float value) {
    int32_t s = -999;
    EXPECT_TRUE(p.ValueToStep(value, s));
    return s;
}

} // namespace

TEST(PluginParameter, StepsAreClampedAndSourcesDecideWhoIsTold) {
    TestPlugin owner(0);
    RecordingHost host;
    PluginSetHost(owner, &host);
    PluginInitialize(owner);
    // A new plugin starts with one change already counted, so the counter is cleared before
    // counting here.
    owner.unflushed_changes = 0;
    auto* p = new PluginParameter("Base", "B", "", 10, &owner, false, "%f", 0);
    owner.AddParameter(p);
    PluginNumberParameters(owner);
    EXPECT_EQ(p->Number(), 1);
    EXPECT_EQ(p->GetStep(), 0); // still -1 inside, read as 0
    p->SetStep(15, kSourceNormal);
    EXPECT_EQ(p->GetStep(), 10);
    p->SetStep(-3, kSourceNormal);
    EXPECT_EQ(p->GetStep(), 0);
    EXPECT_EQ(owner.unflushed_changes.load(), 2);
    p->SetStep(0, kSourceNormal); // unchanged
    EXPECT_EQ(host.notices.size(), 2u);
    p->SetStep(0, kSourceForced);
    EXPECT_EQ(host.notices.size(), 3u);
    p->SetStep(4, kSourceSilent);
    EXPECT_EQ(p->GetStep(), 4);
    EXPECT_EQ(owner.unflushed_changes.load(), 3);
    EXPECT_EQ(host.notices.size(), 3u);
    p->SetStep(6, kSourcePanel); // behaves like 1
    EXPECT_EQ(host.notices.size(), 4u);
    // The four changes are to 10, 0, 4 and 6. The silent one counts as well; the forced one does
    // not, because the step stayed at 0.
    EXPECT_EQ(p->PendingChanges(), 4); // one per change of the step
    p->SetStep(7, kSourceNormal);
    p->SetStep(8, kSourceNormal);
    EXPECT_EQ(p->PendingChanges(), 5); // counted up to its limit
    ParameterCountChange(*p, false);
    EXPECT_EQ(p->PendingChanges(), 4);
}

TEST(PluginParameter, LinkedPairsKeepTheirOrder) {
    TestPlugin owner(0);
    PluginInitialize(owner);
    LinearParameter lower("Low", "L", "", 0, 10, 10, &owner, false, "%f", 0);
    LinearParameter upper("High", "H", "", 0, 10, 10, &owner, false, "%f", 0);
    lower.SetLink(&upper, 0);
    upper.SetLink(&lower, 1);
    lower.SetStep(5, kSourceNormal);
    upper.SetStep(7, kSourceNormal);
    // Moving the lower step past its partner drags the partner along: 9 lifts the upper one from
    // 7. The other way round, an upper step of 3 pulls the lower one down from 9.
    lower.SetStep(9, kSourceNormal);
    EXPECT_EQ(upper.GetStep(), 9);
    EXPECT_EQ(lower.GetStep(), 9);
    upper.SetStep(3, kSourceNormal);
    EXPECT_EQ(lower.GetStep(), 3);
    EXPECT_EQ(upper.GetStep(), 3);
}

// A positive precision is a number of significant digits, so 3 turns 1234.5 into 1230. A negative
// one rounds left of the decimal point: -1 rounds to tens, giving 12350 for 12345. Zero leaves the
// value alone.
TEST(PluginParameter, RoundToPrecision) {
    struct Case {
        int precision;
        float in, out;
    };
    const Case cases[] = {
        {3, 1234.5f, 1230.0f}, {3, 0.012345f, 0.0123f}, {-1, 12345.0f, 12350.0f}, {2, 0.0f, 0.0f},
        {2, 9.96f, 10.0f},     {2, -1.234f, -1.2f},     {0, 1.23456f, 1.23456f},
    };
    for (const Case& c : cases) {
        PluginParameter p("R", "R", "", 10, nullptr, false, "%f", c.precision);
        EXPECT_NEAR(p.RoundToPrecision(c.in), c.out, std::fabs(c.out) * 1e-6f) << c.precision << " " << c.in;
    }
}

TEST(PluginParameter, FixedFormatAndTrimming) {
    // This format keeps three digits in total and gives up decimals as the number grows; four
    // whole digits are still printed in full.
    PluginParameter fixed("F", "F", "", 10, nullptr, false, "#3.2f", 0);
    char buf[32];
    const std::pair<float, const char*> prints[] = {
        {5.256f, "5.26"}, {12.345f, "12.3"}, {123.4f, "123"}, {1234.0f, "1234"}, {0.5f, "0.50"}};
    for (auto [value, text] : prints) {
        fixed.FormatValue(buf, sizeof buf, value);
        EXPECT_STREQ(buf, text) << value;
    }
    // Steps of 0.5 need one decimal, whole numbers none.
    LinearParameter halves("H", "H", "", 0.5f, 1.5f, 2, nullptr, false, "%f", 0);
    halves.TrimValueText("1.000000", buf, sizeof buf);
    EXPECT_STREQ(buf, "1.0");
    LinearParameter whole("W", "W", "", 0.0f, 1.0f, 1, nullptr, false, "%f", 0);
    whole.TrimValueText("1.000000", buf, sizeof buf);
    EXPECT_STREQ(buf, "1");
    // One byte has room for the terminator and nothing else, so the text is empty rather than
    // unterminated.
    whole.TrimValueText("1.000000", buf, 1);
    EXPECT_STREQ(buf, "");
    // A bipolar parameter keeps its plus sign; a text that starts with '0' gets none.
    LinearParameter bipolar("B", "B", "dB", -6.0f, 6.0f, 24, nullptr, true, "%f", 0);
    // 24 steps over 12 dB are 0.5 dB each, so step 18 is -6 + 9 = 3, shown with one decimal.
    EXPECT_EQ(Text(bipolar, 18), "+3.0");
    EXPECT_EQ(Text(bipolar, 12), "0.0");
    EXPECT_EQ(Text(bipolar, 13), "0.5");
    EXPECT_EQ(Text(bipolar, 0), "-6.0");
    EXPECT_EQ(Text(bipolar, 18, 3), "+3"); // cut to the buffer
    LinearParameter unipolar("U", "U", "", 0.0f, 6.0f, 12, nullptr, true, "%f", 0);
    EXPECT_EQ(Text(unipolar, 6), "3.0"); // no step is negative: no sign
}

TEST(PluginParameter, DisplayOverrideHidesTheUnitOnce) {
    LinearParameter p("Cut", "C", "Hz", 0.0f, 100.0f, 100, nullptr, false, "%f", 0);
    // The text replaces the number at value 0, and a unit after "off" would make no sense. So
    // ValueText leaves a mark that the next UnitText uses up: it returns an empty unit once, then
    // "Hz" again. The value text must therefore be fetched before the unit.
    ParameterSetDisplayText(p, "off", 0.0f);
    char unit[8];
    EXPECT_EQ(Text(p, 0), "off");
    ASSERT_TRUE(p.UnitText(unit, sizeof unit));
    EXPECT_STREQ(unit, "");
    ASSERT_TRUE(p.UnitText(unit, sizeof unit));
    EXPECT_STREQ(unit, "Hz");
    EXPECT_EQ(Text(p, 10), "10");
    EXPECT_FALSE(p.UnitText(nullptr, 4));
    EXPECT_FALSE(p.ShortName(unit, 0));
}

TEST(PluginParameter, TextsIgnoreTheDesktopLocale) {
    // A desktop locale with a decimal comma must not reach value texts or text parsing.
    const char* found = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // Under a decimal-comma locale plain printf would write "0,37", and strtod would stop at the
    // point in "0.5" and read 0, which is step 0 instead of 50. Both directions are therefore
    // checked.
    LinearParameter p("L", "L", "", 0.0f, 1.0f, 100, nullptr, false, "%f", 0);
    EXPECT_EQ(Text(p, 37), "0.37");
    int32_t step = 0;
    EXPECT_TRUE(p.TextToStep("0.5", step));
    EXPECT_EQ(step, 50);
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
    (void)found; // machines without that locale still check the texts in the C locale
}

TEST(PluginParameter, RandomizeStaysInsideTheRange) {
    mizar::platform::SeedRand15(12345);
    LinearParameter p("R", "R", "", 0.0f, 100.0f, 100, nullptr, false, "%f", 0);
    p.SetStep(0, kSourceSilent);
    for (int i = 0; i < 200; ++i) {
        const int32_t before = p.GetStep();
        // The amount 50 is a share of the range in percent: of 100 steps, one call may move by at
        // most 50, and the result stays within the ends.
        ParameterRandomize(p, 50.0f, kSourceSilent);
        EXPECT_GE(p.GetStep(), 0);
        EXPECT_LE(p.GetStep(), 100);
        EXPECT_LE(std::abs(p.GetStep() - before), 50);
    }
}

// An entry switched on and off on another thread (as a push on the audio thread does) while the
// switch is stepped on this one: the switch never lands on the entry that stays off.
TEST(ParameterKinds, SwitchEntriesChangeWhileTheSwitchSteps) {
    SwitchParameter s("Mode", "M", "", 4, nullptr, 0);
    for (int32_t k = 0; k < 4; ++k)
        s.SetEntry(k, "E", nullptr);
    // Entry 3 stays off for the whole test, while every fourth round below asks for it. The other
    // thread toggles entry 1, so the set of enabled entries changes during the search.
    ASSERT_TRUE(s.EnableEntry(3.0f, false));
    std::atomic<bool> done{false};
    std::latch start(2);
    std::thread pusher([&] {
        start.arrive_and_wait();
        for (bool on = false; !done.load(std::memory_order_acquire); on = !on)
            s.EnableEntry(1.0f, on);
    });
    start.arrive_and_wait();
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(mizar::test::StressSeconds()));
    int64_t rounds = 0, on_the_off_entry = 0;
    // Runs for at least 2000 rounds and at least the configured stress time, whichever takes
    // longer.
    while (rounds < 2000 || std::chrono::steady_clock::now() < end) {
        s.SetStep(int32_t(rounds % 4), kSourceNormal);
        if (s.GetStep() == 3) ++on_the_off_entry;
        ++rounds;
    }
    done.store(true, std::memory_order_release);
    pusher.join();
    EXPECT_EQ(on_the_off_entry, 0) << "of " << rounds;
    EXPECT_FALSE(s.IsEntryEnabled(3));
}

TEST(ParameterKinds, SwitchSkipsDisabledEntries) {
    SwitchParameter s("Mode", "M", "", 3, nullptr, 0);
    s.SetEntry(0, "OFF", nullptr);
    s.SetEntry(1, "ON", "second");
    s.SetEntry(2, "AUTO", nullptr);
    EXPECT_EQ(s.Flags() & kParamFlagSwitch, kParamFlagSwitch);
    EXPECT_STREQ(s.SecondText(1), "second");
    EXPECT_EQ(s.SecondText(0), nullptr);
    EXPECT_EQ(s.SecondText(7), nullptr);
    s.SetStep(0, kSourceNormal);
    ASSERT_TRUE(s.EnableEntry(1.0f, false));
    EXPECT_FALSE(s.EnableEntry(9.0f, false));
    // Entry 1 is off, so the switch goes on in the direction it was moving. Coming from 0 it lands
    // on 2; the same request from 2 lands on 0. Without this a disabled entry would block the way.
    s.SetStep(1, kSourceNormal);
    EXPECT_EQ(s.GetStep(), 2);
    s.SetStep(1, kSourceNormal);
    EXPECT_EQ(s.GetStep(), 0);
    s.SetStep(1, -kSourceNormal); // a negative source sets the entry, enabled or not
    EXPECT_EQ(s.GetStep(), 1);
    s.SetStep(0, kSourceNormal);
    s.EnableEntry(0.0f, false);
    s.EnableEntry(2.0f, false);
    s.SetStep(1, kSourceNormal); // nothing enabled: set as asked
    EXPECT_EQ(s.GetStep(), 1);
    int32_t step = 0;
    EXPECT_FALSE(s.ValueToStep(1.5f, step));
    EXPECT_FALSE(s.SetValue(1.5f, kSourceNormal));
    EXPECT_EQ(Text(s, 2), "AUTO");
    EXPECT_EQ(Text(s, 3), "");
    SwitchParameter unnamed("U", "U", "", 2, nullptr, 0);
    EXPECT_EQ(Text(unnamed, 1), "(noname 1)");
    EXPECT_EQ(Value(s, -4), 0.0f);
    EXPECT_EQ(Value(s, 9), 2.0f);
}

TEST(ParameterKinds, LinearRanges) {
    LinearParameter ints("I", "I", "", 0.0f, 100.0f, 100, nullptr, false, "%f", 0);
    EXPECT_TRUE(ints.IntegerStepping());
    EXPECT_EQ(Value(ints, 37), 37.0f);
    EXPECT_EQ(Text(ints, 37), "37");
    EXPECT_EQ(Text(ints, 101), "");
    LinearParameter frac("F", "F", "", 0.0f, 1.0f, 100, nullptr, false, "%f", 0);
    EXPECT_FALSE(frac.IntegerStepping());
    EXPECT_FLOAT_EQ(Value(frac, 37), 0.37f);
    // A range may run downwards. Clamping follows the range's ends and not the sign: 12 lies
    // before the start and gives step 0, -5 gives step 10.
    LinearParameter down("D", "D", "", 10.0f, 0.0f, 10, nullptr, false, "%f", 0);
    EXPECT_EQ(Step(down, 12.0f), 0);
    EXPECT_EQ(Step(down, -5.0f), 10);
    EXPECT_EQ(Step(down, 7.0f), 3);
    // With no steps and no width there is nothing to divide by, so any step reads as 0 and any
    // value gives step 0.
    LinearParameter empty("E", "E", "", 0.0f, 0.0f, 0, nullptr, false, "%f", 0);
    EXPECT_EQ(empty.Flags() & kParamFlagEmptyLinear, kParamFlagEmptyLinear);
    EXPECT_EQ(Value(empty, 5), 0.0f);
    EXPECT_EQ(Step(empty, 3.0f), 0);
}

TEST(ParameterKinds, SplitRange) {
    // Two linear ranges meet at step 36: 36 steps cover the 72 dB up to -12, the other 36 cover
    // the 18 dB above it.
    SplitRangeParameter level("Level", "Lvl", "dB", -84.0f, -12.0f, 6.0f, 36, 72, nullptr, true, "%f", 0);
    EXPECT_EQ(Value(level, 36), -12.0f);
    EXPECT_EQ(Value(level, 72), 6.0f);
    EXPECT_EQ(Value(level, 0), -84.0f);
    EXPECT_EQ(Value(level, 37), -11.5f); // half-dB steps above the centre
    EXPECT_EQ(Value(level, 35), -14.0f); // 2 dB steps below
    EXPECT_EQ(Step(level, -90.0f), 0);
    EXPECT_EQ(Step(level, 9.0f), 72);
    EXPECT_EQ(Step(level, -11.5f), 37);
    EXPECT_EQ(Step(level, -14.0f), 35);
    EXPECT_EQ(Text(level, 72), "+6.0");
    // A centre at step 0 leaves the lower part without steps. Such a parameter reads as its
    // minimum and converts values to step 0.
    SplitRangeParameter broken("B", "B", "", 1.0f, 2.0f, 3.0f, 0, 10, nullptr, false, "%f", 0);
    EXPECT_EQ(Value(broken, 5), 1.0f);
    EXPECT_EQ(Step(broken, 2.5f), 0);
}

TEST(ParameterKinds, FrequencyRange) {
    // The steps are spaced evenly in the logarithm: 300 steps over three decades are 100 per
    // decade, so step 100 is 200 Hz. Step 11 is 20 * 10^0.11 = 25.77, shown as 25.8 with three
    // significant digits.
    FrequencyParameter f("Freq", "F", "Hz", 20.0f, 20000.0f, 300, nullptr, false, "%f", 3);
    EXPECT_NEAR(Value(f, 100), 200.0f, 1e-3f);
    EXPECT_NEAR(Value(f, 300), 20000.0f, 1e-2f);
    EXPECT_EQ(Step(f, 10.0f), 0);
    EXPECT_EQ(Step(f, 200.0f), 100);
    EXPECT_EQ(Step(f, 50000.0f), 300);
    EXPECT_EQ(Text(f, 100), "200.0"); // other steps need one decimal (25.8 Hz)
    EXPECT_EQ(Text(f, 11), "25.8");
    FrequencyParameter fuzz("Fuzz Tone", "Tone", "Hz", 200.0f, 20000.0f, 100, nullptr, false, "%f", 3);
    EXPECT_NEAR(Value(fuzz, 50), 2000.0f, 1e-2f);
    FrequencyParameter none("N", "N", "", 20.0f, 200.0f, 0, nullptr, false, "%f", 0);
    EXPECT_EQ(Text(none, 0), "");
}

TEST(ParameterKinds, PowerCurve) {
    // The step's share of the range is raised to the power 3: 0.5^3 * 5000 = 625.
    PowerCurveParameter cube("T", "T", "ms", 0.0f, 5000.0f, 3, 100, nullptr, false, "%f", 0, 0.0f);
    EXPECT_FLOAT_EQ(Value(cube, 50), 625.0f);
    EXPECT_EQ(Step(cube, 625.0f), 50);
    EXPECT_EQ(Step(cube, -1.0f), 0);
    EXPECT_EQ(Step(cube, 6000.0f), 100);
    PowerCurveParameter glide("Glide", "Gl", "ms", 0.0f, 5000.0f, 3, 127, nullptr, false, "%f", 2, 0.0f);
    // The exact value is (64 / 127)^3 * 5000 = 639.88; rounding to two significant digits makes it
    // 640.
    EXPECT_FLOAT_EQ(Value(glide, 64), 640.0f);
    EXPECT_FLOAT_EQ(Value(glide, 127), 5000.0f);
    EXPECT_EQ(Text(glide, 64), "640.000"); // the finest steps near 0 need three decimals
    // With a linear share the inverse is a search over the steps; it must land on every step.
    PowerCurveParameter mixed("M", "M", "", 0.0f, 1000.0f, 2, 64, nullptr, false, "%f", 0, 0.25f);
    for (int32_t s = 0; s <= 64; ++s)
        EXPECT_EQ(Step(mixed, Value(mixed, s)), s) << s;
    // A falling curve reverses the order of the values, so the search for the step has to work in
    // that direction too.
    PowerCurveParameter descending("D", "D", "", 1000.0f, 0.0f, 2, 64, nullptr, false, "%f", 0, 0.25f);
    for (int32_t s = 0; s <= 64; s += 8)
        EXPECT_EQ(Step(descending, Value(descending, s)), s) << s;
}

TEST(ValueList, HoldsItsValues) {
    ValueList list("Factory", "Second", {1.5, -2.0, 3.0});
    EXPECT_EQ(list.Count(), 3);
    EXPECT_STREQ(list.Name(), "");
    EXPECT_EQ(list.Value(1), -2.0f);
    // An index outside the list reads as 0 instead of running past the values.
    EXPECT_EQ(list.Value(3), 0.0f);
    EXPECT_EQ(list.Value(-1), 0.0f);
}
