// Hit zones, the file-time conversion, number texts with thousands separators, and a text label
// whose bounds follow its text and position.
#include "graphics/font.h"
#include "widgets/core/image_port.h"
#include "widgets/core/text_label.h"
#include "widgets/core/value_text.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mizar::graphics;
using namespace mizar::widgets;

namespace {

// Counts the Changed calls, so a test can tell how often a value call notifies as well as what
// text it leaves.
struct CountingText : TextValue {
    void Changed() override { ++changes; }
    int changes = 0;
};

// Ten pixels a character, twelve high; "cannot measure" for a text starting with '!'.
class GridFont : public GFont {
public:
    void DrawText(DrawPort*, FloatPoint, const char*) override {}
    bool MeasureText(const char* text, FloatPoint& size, float) override {
        // An empty text passes this check, since its first character is the terminator, and
        // measures 0 by 12.
        if (text[0] == '!') return false;
        size = FloatPoint{10.0f * float(std::strlen(text)), 12.0f};
        return true;
    }
    bool LoadFromStream(ByteStream&) override { return true; }
    bool SnapSize() override { return true; }
    float ScaledHeight() const override { return 12; }
};

} // namespace

TEST(HitZoneTest, TheFirstZoneAddedWinsAndEdgesAreOutside) {
    HitZoneList zones;
    // Starts at a value no zone uses, so the check for 0 below proves that a failed find
    // overwrites the id.
    uint32_t id = 99;
    EXPECT_FALSE(zones.HitZoneListFind(FloatPoint{1, 1}, id));
    EXPECT_EQ(id, 0u);
    zones.HitZoneListAdd(7, FloatRect{0, 0, 20, 20}, 0);
    zones.HitZoneListAdd(8, FloatRect{10, 10, 30, 30}, 1);
    // (15, 15) lies in both zones; 7 is reported because it was added before 8.
    EXPECT_TRUE(zones.HitZoneListFind(FloatPoint{15, 15}, id));
    EXPECT_EQ(id, 7u);
    EXPECT_TRUE(zones.HitZoneListFind(FloatPoint{20, 15}, id)); // x = 20 is outside zone 7
    EXPECT_EQ(id, 8u);
    // y = 30 is the bottom edge of zone 8 and below zone 7, so neither holds the point.
    EXPECT_FALSE(zones.HitZoneListFind(FloatPoint{15, 30}, id));
    EXPECT_EQ(id, 0u);

    struct Collect : HitZoneVisitor {
        void HitZoneRect(const FloatRect& r) override { lefts.push_back(r.left); }
        std::vector<float> lefts;
    } collect;
    zones.HitZoneListForEach(collect);
    // The visitor gets the rectangles in the order they were added.
    EXPECT_EQ(collect.lefts, (std::vector<float>{0, 10}));
    // The second argument is the high 32 bits of a count of 100 ns units; 10,000 of them make a
    // millisecond.
    EXPECT_EQ(FileTimeToMs(0x2A5E0000u, 1u), (0x1'2A5E'0000ull) / 10000u);
}

TEST(TextValueTest, NumbersAreCutToTheirDecimalsAndGrouped) {
    // Digits past the decimals are dropped, not rounded: 999.999 gives 999.99. The float nearest
    // 1234567.891 is 1234567.875, hence .87. With 0 decimals the six-digit fraction stays whole.
    struct Case {
        float value;
        uint32_t decimals;
        const char* text;
    } cases[] = {{-123.0f, 1, "-123.0"},         {1234567.5f, 2, "1,234,567.50"}, {-1234.5f, 1, "-1,234.5"},
                 {123456.0f, 2, "123,456.00"},   {999.999f, 2, "999.99"},         {0.5f, 0, "0.500000"},
                 {1234567.891f, 2, "1,234,567.87"}, {12.0f, 3, "12.000"},         {-0.25f, 1, "-0.2"}};
    for (const Case& c : cases) {
        CountingText t;
        t.TextValueSetNumber(c.value, c.decimals);
        EXPECT_EQ(t.text, c.text) << c.value << " with " << c.decimals;
        EXPECT_EQ(t.changes, 1);
    }
    CountingText t;
    t.TextValueAppend("");
    EXPECT_EQ(t.changes, 1); // also for an empty text
    t.TextValueAppend("ab");
    EXPECT_EQ(t.text, "ab");
}

TEST(TextLabelTest, BoundsFollowTheTextAndMoveWithThePosition) {
    constexpr int32_t kGridId = 4242;
    // The label finds its font by id in this shared list, so the font must be entered before the
    // text is measured.
    FontListGet().fonts[kGridId] = RefPtr<GFont>(new GridFont);
    TextLabel label;
    label.SetTextFont(kGridId);
    label.TextValueAppend("abcd");
    EXPECT_EQ(label.Bounds().right, 40.0f);
    EXPECT_EQ(label.Bounds().bottom, 12.0f);
    label.SetPosition(FloatPoint{10, 5});
    EXPECT_EQ(label.Bounds().left, 10.0f);
    EXPECT_EQ(label.Bounds().top, 5.0f);
    // Moving keeps the measured size: 10 + 40 = 50 across, 5 + 12 = 17 down.
    EXPECT_EQ(label.Bounds().right, 50.0f);
    EXPECT_EQ(label.Bounds().bottom, 17.0f);
    label.TextValueSetNumber(12.0f, 1); // "12.0": four characters again, from the position
    EXPECT_EQ(label.Bounds().right, 50.0f);
    // Assigning the text directly skips the value calls, so Changed is called by hand. A measured
    // "!x" would have put the right edge at 30.
    label.text = "!x";
    label.Changed(); // a font that cannot measure leaves the bounds
    EXPECT_EQ(label.Bounds().right, 50.0f);
    label.SetTextFont(999999); // no font for the id
    label.TextValueAppend("longer");
    EXPECT_EQ(label.Bounds().right, 50.0f);
    // The list outlives the test, so the entry is taken out again.
    FontListGet().fonts.erase(kGridId);
    PortFontRegistryClear();
}
