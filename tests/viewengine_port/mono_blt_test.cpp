// One-bit blits give, for every raster operation, what the operation's truth table gives for each
// pixel of brush, source colour and destination.
#include "port_fixture.h"

#include "platform/core/random.h"

TEST_F(PortTest, MonoBltFollowsEveryRasterOperation) {
    constexpr int kW = 24, kH = 3;
    const uint8_t bits[kH * 4] = {0x00, 0xFF, 0xA5, 0, 0x80, 0x01, 0x3C, 0, 0xFF, 0x00, 0x5A, 0};
    const uint32_t fore = 0x3366CC, back = 0xC0FFEE, brush = 0x0F0F55;
    mizar::platform::Random15 random(5);
    for (uint32_t code = 0; code < 256; ++code) {
        uint32_t before[kH][kW];
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t c = uint32_t(random.next()) << 9 ^ uint32_t(random.next());
                surface->Fill(mizar::gui::Rect{x, y, x + 1, y + 1}, c & 0xFFFFFF);
                before[y][x] = px(x, y);
            }
        surface->MonoBlt(0, 0, kW, kH, 4, bits, code << 16, fore, back, brush);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t s = bits[y * 4 + x / 8] >> (7 - x % 8) & 1 ? fore : back;
                ASSERT_EQ(px(x, y), mizar::gui::TernaryRop(code << 16, brush, s, before[y][x]))
                    << "operation " << code << " at " << x << ", " << y;
            }
    }
}

// Pattern fills, which share the bitwise shortcut, against the same truth table with a source of 0,
// clipped to a box that starts and ends inside the pattern's bytes.
TEST_F(PortTest, PatternBltFollowsEveryRasterOperation) {
    constexpr int kW = 21, kH = 10;
    const uint8_t pattern[8] = {0x00, 0xFF, 0xA5, 0x5A, 0x80, 0x01, 0x3C, 0xC3};
    const uint32_t fore = 0x3366CC, back = 0xC0FFEE;
    mizar::platform::Random15 random(7);
    for (uint32_t code = 0; code < 256; ++code) {
        uint32_t before[kH][kW];
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t c = uint32_t(random.next()) << 9 ^ uint32_t(random.next());
                surface->Fill(mizar::gui::Rect{x, y, x + 1, y + 1}, c & 0xFFFFFF);
                before[y][x] = px(x, y);
            }
        surface->PatternBlt(mizar::gui::Rect{3, 1, kW - 2, kH}, pattern, fore, back, code << 16);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool inside = x >= 3 && x < kW - 2 && y >= 1;
                const uint32_t brush = pattern[y & 7] >> (7 - (x & 7)) & 1 ? fore : back;
                const uint32_t want =
                    inside ? mizar::gui::TernaryRop(code << 16, brush, 0, before[y][x]) : before[y][x];
                ASSERT_EQ(px(x, y), want) << "operation " << code << " at " << x << ", " << y;
            }
    }
}
