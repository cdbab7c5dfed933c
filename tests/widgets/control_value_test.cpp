// Bounded, stepped integer values of controls.
#include "widgets/core/control_value.h"

#include <gtest/gtest.h>

using namespace mizar::widgets;
using mizar::graphics::RefPtr;

namespace {

RefPtr<ControlValue> Make(int32_t lo, int32_t hi, int32_t steps = 0) {
    RefPtr<ControlValue> v;
    return ControlValueCreate(v, "Cutoff", "Hz", lo, hi, steps);
}

} // namespace

TEST(ControlValue, ClampsAndConvertsAsTheControlsExpect) {
    RefPtr<ControlValue> v = Make(-10, 10);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->value, -10);
    EXPECT_EQ(v->unit, "Hz");
    int32_t i = 0;
    v->ControlValueFromFloat(&i, 2.5f);
    EXPECT_EQ(i, 3);
    v->ControlValueFromFloat(&i, -2.5f);
    EXPECT_EQ(i, -2);
    v->ControlValueFromFloat(&i, 1e30f);
    EXPECT_EQ(i, 10);
    v->ControlValueStoreFloat(2.9f);
    EXPECT_EQ(v->value, 2);
    v->ControlValueStoreFloat(-2.9f);
    EXPECT_EQ(v->value, -2);
    // The position runs from the minimum and follows the unclamped float: -2.9 lies at 0.355.
    EXPECT_FLOAT_EQ(v->position, 0.355f);

    std::string text;
    RefPtr<ControlValue> from0 = Make(0, 100);
    from0->ControlValueToText(&text, -5);
    EXPECT_EQ(text, "0");
    struct {
        const char* in;
        int32_t out;
    } const texts[] = {{"12dB", 12},  {"", 0},    {"  -7x", 0},
                       {"+250", 100}, {"abc", 0}, {"99999999999999", 100}};
    for (const auto& t : texts) {
        const std::string s = t.in;
        from0->ControlValueFromText(&i, &s);
        EXPECT_EQ(i, t.out) << '"' << t.in << '"';
    }
}

TEST(ControlValue, SetReportsOnlyChanges) {
    RefPtr<ControlValue> empty = Make(0, 0);
    EXPECT_FALSE(empty->ControlValueSet(5));
    EXPECT_EQ(empty->value, 0);
    EXPECT_EQ(empty->position, 0.0f); // no division by an empty span

    RefPtr<ControlValue> v = Make(0, 100);
    EXPECT_TRUE(v->ControlValueSet(40));
    v->position = 0.9f; // a stale position shows whether an unchanged set touches it
    EXPECT_FALSE(v->ControlValueSet(40));
    EXPECT_FLOAT_EQ(v->position, 0.9f);
    EXPECT_TRUE(v->ControlValueSet(300));
    EXPECT_EQ(v->value, 100);
    EXPECT_FALSE(v->ControlValueSet(200)); // clamps to the current value

    v->ControlValueSetPressValue(-4);
    EXPECT_EQ(v->pressValue, 0);
    v->ControlValueSetMax(60);
    EXPECT_EQ(v->value, 60);
    v->ControlValueSetMin(80); // minimum above maximum: the maximum wins
    EXPECT_EQ(v->value, 60);
}

TEST(ControlValue, StepsSnapOntoAGridFromTheMinimum) {
    struct {
        int32_t lo, hi, steps, in, out;
    } const cases[] = {
        {0, 127, 3, 70, 64},
        {0, 127, 3, 100, 127},
        {0, 127, 3, 20, 0},
        // A range that does not start at 0 keeps its steps inside it.
        {10, 100, 4, 10, 10},
        {10, 100, 4, 45, 40},
        {10, 100, 4, 99, 100},
        {-100, 100, 3, -40, 0},
        {0, 50, 1, 30, 0}, // one grid position: the minimum
    };
    for (const auto& c : cases) {
        RefPtr<ControlValue> v = Make(c.lo, c.hi, c.steps);
        v->value = c.lo == c.in ? c.lo + 1 : c.lo; // so the store sees a change
        v->ControlValueStore(c.in);
        EXPECT_EQ(v->value, c.out) << c.lo << ".." << c.hi << " in " << c.steps << " steps: " << c.in;
        EXPECT_GE(v->position, 0.0f);
        EXPECT_LE(v->position, 1.0f);
    }
    RefPtr<ControlValue> v = Make(0, 127, 3);
    v->ControlValueSetMin(50); // raised to the new minimum, which is a step
    EXPECT_EQ(v->value, 50);
    v->ControlValueSetSteps(0);
    EXPECT_EQ(v->value, 50);
}
