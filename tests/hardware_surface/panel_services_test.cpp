// Value texts for module pages: note names, controller names, fixed-point numbers and the
// linear interpolation, also as modules reach them through the host table.
#include <gtest/gtest.h>

#include <string>

#include "hardware/surface/modinfo.h"
#include "hardware/surface/panel_services.h"
#include "hardware/surface/surface.h"

namespace hs = mizar::hardware::surface;

namespace {

// SurfaceNoteName fills the buffer and returns the length, so the string takes exactly the
// characters it reports.
std::string Note(int32_t note) {
    char buffer[8];
    return std::string(buffer, hs::SurfaceNoteName(buffer, note));
}
std::string Fixed(int32_t value, int32_t width, int32_t decimals) {
    char buffer[32];
    return std::string(buffer, hs::FixedPointText(buffer, value, width, decimals));
}

TEST(PanelServicesTest, NoteNames) {
    // Octaves count from -2: 60 / 12 = 5, less 2 gives 3, and 127 is 10 * 12 + 7, the G of octave
    // 8. With 0x100 the octave takes two characters, without it one.
    EXPECT_EQ(Note(60 | 0x100), " C 3");
    EXPECT_EQ(Note(0 | 0x100), " C-2");
    EXPECT_EQ(Note(61), "C#3");
    EXPECT_EQ(Note(24), " C0");
    EXPECT_EQ(Note(23 | 0x100), " B-1");
    EXPECT_EQ(Note(127 | 0x100), " G 8");
    EXPECT_EQ(Note(0), std::string(" C") + char(-42 + 2)); // the font's own octave characters
}

TEST(PanelServicesTest, ControllerNames) {
    EXPECT_EQ(hs::SurfaceControllerName(39), 0x1000000);
    // The buffer is shared and each call overwrites it, so this pointer stays good for the later
    // names. The number fills three characters and a zero, and the name starts at 4.
    const char* b = hs::SurfaceNumberBuffer();
    // The explicit length of 4 brings the terminating zero into the comparison.
    EXPECT_EQ(std::string(b, 4), std::string(" 39\0", 4));
    EXPECT_STREQ(b + 4, "LSB Volume");
    hs::SurfaceControllerName(7);
    EXPECT_STREQ(b + 4, "Volume");
    hs::SurfaceControllerName(3);
    EXPECT_STREQ(b + 4, "Non assigned no.");
    hs::SurfaceControllerName(64);
    EXPECT_STREQ(b + 4, "Sustain");
    hs::SurfaceControllerName(120);
    EXPECT_STREQ(b + 4, "All Sound Off");
    hs::SurfaceControllerName(121);
    // 121 is past the controller numbers here and stands for aftertouch, so its number field is
    // blank.
    EXPECT_EQ(std::string(b, 4), std::string("   \0", 4));
    EXPECT_STREQ(b + 4, "Aftertouch");
}

// The value counts units of the last decimal, and the width includes sign and point: 1234 with two
// decimals is 12.34, padded to six. Small values get zeros up to the digit before the point, and
// zero decimals still leave a point.
TEST(PanelServicesTest, FixedPointTexts) {
    const struct {
        int32_t value, width, decimals;
        const char* text;
    } cases[] = {{5, 5, 2, " 0.05"},
                 {1234, 6, 2, " 12.34"},
                 {-5, 6, 2, " -0.05"},
                 {7, 4, 0, "  7."},
                 {12345, 6, 1, "1234.5"}};
    for (const auto& c : cases)
        EXPECT_EQ(Fixed(c.value, c.width, c.decimals), c.text) << c.value;
    // No room for the point: the digit before the decimals takes the font's point form.
    const std::string tight = Fixed(1234, 4, 2);
    ASSERT_EQ(tight.size(), 4u);
    EXPECT_EQ(tight.substr(2), "34");
    EXPECT_EQ(uint8_t(tight[1]), uint8_t('2' + 156));
}

TEST(PanelServicesTest, InterpolationAndTheHostTable) {
    // Two points as x, y pairs, (0, 100) and (10, 200). At 5 the result is 100 + 5 * 100 / 10 =
    // 150, and outside the range the nearer end's y holds.
    const int16_t line[4] = {0, 100, 10, 200};
    EXPECT_EQ(hs::InterpolateLinear(line, 5), 150);
    EXPECT_EQ(hs::InterpolateLinear(line, -3), 100);
    EXPECT_EQ(hs::InterpolateLinear(line, 30), 200);
    // Both x are 4, so the slope would divide by zero. The result is the mean of 10 and 20.
    const int16_t empty[4] = {4, 10, 4, 20};
    EXPECT_EQ(hs::InterpolateLinear(empty, 4), 15);
    // The table holds plain entries without a type, so the cast must match the function's real
    // signature.
    auto note = reinterpret_cast<char* (*)(char*, int32_t)>(hs::SurfaceHostTable[hs::HostSlot(181)]);
    char buffer[8];
    EXPECT_EQ(std::string(buffer, note(buffer, 60 | 0x100)), " C 3");
    auto maker = reinterpret_cast<const char* (*)(int32_t)>(hs::SurfaceHostTable[hs::HostSlot(193)]);
    EXPECT_STREQ(maker(4275), "Access");
    auto keyed =
        reinterpret_cast<const char* (*)(const char*, int32_t)>(hs::SurfaceHostTable[hs::HostSlot(251)]);
    // Entries begin with their key in hex and end with a zero. An empty entry ends the list, so 0C
    // behind it is not found. A match returns the whole entry, key included.
    const char list[] = "0A ten\0"
                        "0B eleven\0"
                        "\0"
                        "0C behind the end\0";
    EXPECT_STREQ(keyed(list, 0x0B), "0B eleven");
    EXPECT_EQ(keyed(list, 0x0C), nullptr);
}

} // namespace
