// The base text fonts, descriptors and their cache, measuring at a reference point, size heights.
#include "app/platform/text_fonts.h"
#include "view_fixture.h"

namespace {

using namespace mizar;
using app::FontDescriptor;

// Ten pixels a character; ascent 9, descent 3.
class FixedDevice final : public app::GdiDevice {
public:
    void SetClip(const app::GdiRect*) override {}
    void Fill(const app::GdiRect&, uint32_t) override {}
    void PatternBlt(const app::GdiRect&, const uint8_t*, uint32_t, uint32_t, uint32_t) override {}
    void MonoBlt(int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*, uint32_t, uint32_t, uint32_t,
                 uint32_t) override {}
    void Line(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, app::GdiPenRop) override {}
    void Ellipse(const app::GdiRect&, const uint32_t*, const uint32_t*) override {}
    void Text(int32_t x, int32_t y, std::string_view, const app::GdiFont&, uint32_t,
              const uint32_t*) override {
        // Keeps only the position of the latest text, so a test can read back where the drawing
        // code placed it.
        last_x = x, last_y = y;
    }
    int32_t TextWidth(std::string_view text, const app::GdiFont&) override {
        // The width depends on the character count alone, so "abcd" is 40 wide in whatever font is
        // passed.
        return int32_t(text.size()) * 10;
    }
    app::GdiFontMetrics Metrics(const app::GdiFont&) override { return {9, 3, 10}; }
    int32_t last_x = 0, last_y = 0;
};

class TextFontsTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        view::InstallScreenDisplaySource();
        // The font state outlives a single test, so it is emptied here to keep entries of an
        // earlier test out of the cache counts.
        app::DeleteTextFonts();
    }
    void TearDown() override {
        // Runs before the base teardown, which sets the device to null, so the fonts are deleted
        // while a device is still set.
        app::DeleteTextFonts();
        DrawTest::TearDown();
    }
};

TEST_F(TextFontsTest, MissingFaceIsMadeWithTheDefaultFaceAndMeasured) {
    app::CreateTextFonts();
    const app::TextFontsState& s = app::TextFonts();
    // "Small Fonts" and "System" exist on no Linux desktop.
    const app::BaseFont& small = s.base[0];
    EXPECT_TRUE(small.substituted);
    EXPECT_TRUE(small.font.face.empty());
    EXPECT_GT(small.metrics.ascent, 0);
    EXPECT_GT(small.average_width, 0);
    EXPECT_EQ(small.widths[63], small.average_width);
    // A descriptor of a face the system lacks is measured in the default face too.
    app::TextFonts().face_of_number = [](int16_t) { return std::string("No Such Face 4711"); };
    const FontDescriptor missing{0, 0, 14, 0};
    const app::GdiRect r = app::MeasureText("Score", &missing);
    app::TextFonts().face_of_number = nullptr;
    EXPECT_GT(r.right, 0);
    // The box is relative to the reference point on the baseline, so its top is negative.
    EXPECT_LT(r.top, 0);
    EXPECT_TRUE(app::FontForDescriptor({0, 0, 14, 0}).font.face.empty());
}

TEST_F(TextFontsTest, AlignmentPlacesTheBoxAroundTheReferencePoint) {
    FixedDevice fixed;
    app::SetGdiDevice(&fixed);
    struct Case {
        int16_t alignment;
        int32_t left, right;
    };
    // With a width of 40, alignment 0 starts the box at the reference point, 1 centres it (-20 to
    // 20) and 2 ends it there.
    for (const Case c : {Case{0, 0, 40}, Case{1, -20, 20}, Case{2, -40, 0}}) {
        const FontDescriptor d{1, c.alignment, 12, 0};
        const app::GdiRect r = app::MeasureText("abcd", &d);
        EXPECT_EQ(r.left, c.left) << c.alignment;
        EXPECT_EQ(r.right, c.right) << c.alignment;
        EXPECT_EQ(r.top, -9);
        EXPECT_EQ(r.bottom, 3);
        app::DrawTextWithFont(100, 50, "abcd", d);
        EXPECT_EQ(fixed.last_x, 100 + c.left);
        // The device receives the top of the box, not the baseline: 50 - 9 = 41.
        EXPECT_EQ(fixed.last_y, 41);
    }
    // Drawing leaves its alignment in the shared state, here that of the last case.
    EXPECT_EQ(app::TextFonts().alignment, 2);
    // `fixed` is a local object, so the fixture's device must be back in place before it goes out
    // of scope.
    app::SetGdiDevice(device.get());
}

TEST_F(TextFontsTest, DescriptorsShareOneCacheEntryAndPrintingSetsItAside) {
    const FontDescriptor bold{1, 0, 12, app::kDescBold}, plain{1, 0, 12, 0};
    const app::CachedFont* a = &app::FontForDescriptor(bold);
    EXPECT_EQ(&app::FontForDescriptor(plain), &app::FontForDescriptor(plain));
    EXPECT_EQ(&app::FontForDescriptor(bold), a) << "earlier entries stay where they are";
    EXPECT_TRUE(a->font.bold);
    // Five lookups of two distinct descriptors leave two entries.
    EXPECT_EQ(app::TextFonts().cache.size(), 2u);
    app::BeginPrinterFonts();
    EXPECT_TRUE(app::TextFonts().cache.empty());
    // This entry goes into the printer cache. Ending the printing brings back the earlier two
    // entries at their old addresses, without adding this one.
    app::FontForDescriptor(plain);
    app::EndPrinterFonts();
    EXPECT_EQ(app::TextFonts().cache.size(), 2u);
    EXPECT_EQ(&app::FontForDescriptor(bold), a);
}

TEST_F(TextFontsTest, SizeIndexPastTheTableTakesTheLastHeightAndIsStored) {
    uint8_t last = 21, big = 30, small = 0;
    const int32_t h21 = app::FontHeightOfSize(last);
    // The index is passed by reference: 30 is past the last entry, so it takes the height of 21
    // and the caller's variable becomes 21.
    EXPECT_EQ(app::FontHeightOfSize(big), h21);
    EXPECT_EQ(big, 21);
    EXPECT_LT(app::FontHeightOfSize(small), h21);
    EXPECT_EQ(small, 0);
}

TEST_F(TextFontsTest, GridEraseFlagAnswersThePreviousValue) {
    // Relies on the flag being false at the start, and the second set call below leaves it false
    // again.
    EXPECT_FALSE(app::SetGridEraseFlag(true));
    EXPECT_TRUE(app::GetGridEraseFlag());
    EXPECT_TRUE(app::SetGridEraseFlag(false));
    EXPECT_FALSE(app::GetGridEraseFlag());
}

} // namespace
