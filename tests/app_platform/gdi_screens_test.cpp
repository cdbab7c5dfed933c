/*
 * Checks monitor choice, coordinate shifts, palettes, colours and font faces against a made-up
 * display source and, for fills, a recording device. The functions under test share the one state
 * object that Gdi() returns, so the tests that depend on it begin with ResetGdi, then install a
 * source or device, then call and read back a result or a field. Monitor numbers in the results
 * count from 1.
 */
#include "app/platform/gdi.h"
#include "app/platform/texts.h"
#include "platform/store/profile.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

using namespace mizar::app;

namespace {

// The list lives in a function so that the captureless lambda in fake_source can reach it. That
// lambda returns a copy, so a test's edit shows up at the next call, not in a list already
// fetched.
std::vector<GdiMonitor>& fake_monitors() {
    static std::vector<GdiMonitor> list;
    return list;
}

GdiDisplaySource fake_source() {
    GdiDisplaySource s;
    s.monitors = [] { return fake_monitors(); };
    // The two origins differ, (200, 300) and (5, 7), so a result shows which kind of client area
    // was asked for. A null window answers false and leaves *out untouched.
    s.client_rect = [](void* window, bool in_mdi_client, GdiRect* out) {
        if (!window) return false;
        *out = in_mdi_client ? GdiRect{5, 7, 105, 57} : GdiRect{200, 300, 300, 350};
        return true;
    };
    return s;
}

class GdiScreens : public ::testing::Test {
protected:
    void SetUp() override {
        ResetGdi();
        // The screens meet at x = 1920. Each work area is smaller than its screen, 40 rows off the
        // bottom on the left and 30 off the top on the right, so the two rectangles cannot be
        // mistaken for each other.
        fake_monitors() = {
            GdiMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 24, "left"},
            GdiMonitor{{1920, 0, 3200, 1024}, {1920, 30, 3200, 1024}, 24, "right"},
        };
    }
    void TearDown() override { ResetGdi(); }
};

} // namespace

TEST_F(GdiScreens, MonitorOfARectangleIsTheOneWithTheLargestShareElseTheNearest) {
    SetGdiDisplaySource(fake_source());
    struct Case {
        GdiRect rect;
        int32_t monitor;
    };
    // Width decides here because the heights lie on both screens: 1800 to 2400 has 120 columns on
    // the left and 480 on the right, while 1800 to 1980 has 120 against 60.
    const Case cases[] = {
        {{100, 100, 400, 300}, 1},     {{1800, 100, 2400, 300}, 2}, // more of it on the right one
        {{1800, 100, 1980, 300}, 1},                                // more of it on the left one
        {{3500, 2000, 3600, 2100}, 2},                              // off every screen: the nearest
        {{-500, 10, -100, 50}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectMonitorOfRect(c.rect), c.monitor) << c.rect.left;
    SelectMonitorAtPoint(2000, 500);
    EXPECT_EQ(Gdi().screen_area.top, 30); // the right monitor's work area
    EXPECT_EQ(Gdi().screen_area.left, 1920);
}

TEST_F(GdiScreens, MonitorCountAndSmallestDepth) {
    SetGdiDisplaySource(fake_source());
    // Two monitors of equal depth give 1, so with true the result is not the plain number of
    // monitors.
    EXPECT_EQ(CountMonitorsMinDepth(true), 1); // one display format
    fake_monitors()[1].depth = 16;
    // The source is installed again after the depth changed, so the second count does not rest on
    // anything read under the first installation.
    SetGdiDisplaySource(fake_source());
    EXPECT_EQ(CountMonitorsMinDepth(true), 2);
    EXPECT_EQ(Gdi().min_depth, 16);
}

TEST_F(GdiScreens, WithoutTheMonitorListOneScreenServesEverything) {
    GdiDisplaySource partial = fake_source();
    partial.monitors = nullptr;
    SetGdiDisplaySource(partial);
    // This rectangle would lie on the second fake monitor, so the answer 1 shows that the fake
    // list plays no part.
    EXPECT_EQ(SelectMonitorOfRect(GdiRect{3000, 0, 3100, 100}), 1);
    EXPECT_EQ(Gdi().screen_area.right, 1024);
    EXPECT_EQ(CountMonitorsMinDepth(true), 1);
}

TEST_F(GdiScreens, PointsGainTheCurrentWindowsOrigin) {
    SetGdiDisplaySource(fake_source());
    GdiPoint p{1, 2};
    PointToScreen(p); // no current window: unchanged
    EXPECT_EQ(p.x, 1);
    int window = 0;
    // The address of a local int is enough for a window, since the fake source merely tests it for
    // null. The point then moves by that source's origin: 1 + 200 and 2 + 300, or 1 + 5 and 2 + 7
    // for the MDI client.
    Gdi().window = &window;
    PointToScreen(p);
    EXPECT_EQ(p.x, 201);
    EXPECT_EQ(p.y, 302);
    GdiPoint q{1, 2};
    PointToMdiClient(q);
    EXPECT_EQ(q.x, 6);
    EXPECT_EQ(q.y, 9);
    GdiRect r;
    EXPECT_TRUE(WindowScreenRect(&window, &r, true));
    EXPECT_EQ(r.left, 5);
    EXPECT_FALSE(WindowScreenRect(nullptr, &r, false));
}

TEST(GdiPalette, ProgramPaletteHasBothTablesAndNearestLookups) {
    const auto& p = ProgramPalette();
    EXPECT_EQ(p.size(), 231u);
    EXPECT_EQ(p[0], 0x000000u);   // the first table starts with the colour cube
    EXPECT_EQ(p[124], 0xFFFFFFu); // and ends the cube with white
    EXPECT_EQ(p[145], 0xBFBFFFu); // the second table: red hue, lightest tint (0xRRGGBB as 0xBBGGRR)
    struct Case {
        uint32_t colour;
        uint32_t nearest;
    };
    // Colours are 0xBBGGRR. The greys show the distance at work: 0x85 is 5 away from 0x80 in each
    // channel, and 0x5A is 2 away from 0x58.
    const Case cases[] = {
        {0x0000FF, 0x0000FF}, // pure red is in the cube
        {0x0101FE, 0x0000FF}, // next to it
        {0x858585, 0x808080}, // a grey between levels
        {0x5A5A5A, 0x585858}, // one of the extra greys
    };
    for (const Case& c : cases)
        EXPECT_EQ(p[size_t(PaletteIndexOf(c.colour))], c.nearest) << std::hex << c.colour;
    // Every entry is its own nearest colour.
    for (int i = 0; i < kProgramPaletteSize; ++i)
        EXPECT_EQ(p[size_t(PaletteIndexOf(p[size_t(i)]))], p[size_t(i)]);
}

TEST(GdiPalette, ColourCodesPickTheTwoSixteenColourPalettes) {
    ResetGdi();
    // The second byte of the code is the slot: 0x0300 gives 3. The alternate palette lies 44 slots
    // higher, so the same code gives 47 there and 0x0F00 gives 15 + 44 = 59.
    SetTextColorIndexed(0x0300);
    EXPECT_EQ(Gdi().text_colour, ColorSlot(3));
    SetTextColorIndexedAlt(0x0300);
    EXPECT_EQ(Gdi().text_colour, ColorSlot(47));
    EXPECT_EQ(PaletteColorAlt(0x0F00), ColorSlot(59));
    RestoreTextColor();
    EXPECT_EQ(Gdi().text_colour, 0x02000000u);
}

TEST(GdiFonts, JapaneseTakesTheInterfaceFaceUnlessTheProfileNamesOne) {
    mizar::test::ScopedHome home;
    GdiDisplaySource source;
    source.default_face = [](bool japanese) {
        return std::string(japanese ? "Japanese Gothic" : "Interface");
    };
    // The order matters: the language and the display source must be in place before InitFonts
    // picks a face, and ResetGdi comes before the source so that each call starts from fresh
    // state.
    auto face_for = [&](int language) {
        SetLanguagePreferenceSource([language] { return language; });
        InitLanguage();
        ResetGdi();
        SetGdiDisplaySource(source);
        InitFonts();
        return Gdi().face;
    };
    EXPECT_EQ(face_for(kLanguageJapanese), "Japanese Gothic");
    // The source would have offered "Interface", but for English its answer is not taken and the
    // face stays empty.
    EXPECT_EQ(face_for(kLanguageEnglish), ""); // the desktop's sans-serif font
    mizar::platform::WriteProfileString("Mizar", "Font", std::string("Liberation Serif"));
    EXPECT_EQ(face_for(kLanguageJapanese), "Liberation Serif");
    SetLanguagePreferenceSource(nullptr);
    InitLanguage();
    ResetGdi();
}

TEST(GdiPalette, StackedMinusOneRestoresTheDefaultColours) {
    ResetGdi();
    // 0xFFFFFFFF is -1 as a signed number. It is pushed as the current colour, and popping it
    // yields black text on white, both palette-relative (high byte 0x02), instead of -1 itself.
    SetForeColorRef(0xFFFFFFFF);
    SetBackColorRefRet(0xFFFFFFFF);
    PushTextColor();
    PushBackColor();
    // Another colour is set in between so that the pops have something to undo.
    SetForeColorRef(0x020000FF);
    SetBackColorRefRet(0x020000FF);
    PopTextColor();
    PopBackColor();
    EXPECT_EQ(Gdi().text_colour, 0x02000000u);
    EXPECT_EQ(Gdi().back_colour, 0x02FFFFFFu);
}

namespace {
// A device of 8 bits per pixel that records the colours of its fills.
class PaletteDevice final : public GdiDevice {
public:
    std::vector<uint32_t> fills;
    void SetClip(const GdiRect*) override {}
    void Fill(const GdiRect&, uint32_t colour) override { fills.push_back(colour); }
    void PatternBlt(const GdiRect&, const uint8_t*, uint32_t, uint32_t, uint32_t) override {}
    void MonoBlt(int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*, uint32_t, uint32_t, uint32_t,
                 uint32_t) override {}
    void Line(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, GdiPenRop) override {}
    void Ellipse(const GdiRect&, const uint32_t*, const uint32_t*) override {}
    void Text(int32_t, int32_t, std::string_view, const GdiFont&, uint32_t, const uint32_t*) override {}
    int32_t TextWidth(std::string_view text, const GdiFont&) override { return int32_t(text.size()) * 6; }
    GdiFontMetrics Metrics(const GdiFont&) override { return {10, 3, 6}; }
    int32_t BitsPerPixel() const override { return 8; }
};
} // namespace

TEST(GdiPalette, PaletteDevicesShowPaletteRelativeColoursAsTheNearestEntry) {
    ResetGdi();
    PaletteDevice device;
    SetGdiDevice(&device);
    SelectProgramPalette(&device);
    EXPECT_TRUE(Gdi().palette_selected);
    SetForeColorRef(0x02123456); // palette-relative: mapped
    FillBox(0, 0, 4, 4);
    SetForeColorRef(0x00123456); // a plain colour stays as it is
    FillBox(0, 0, 4, 4);
    // A fatal check, because the next lines index the first two fills.
    ASSERT_EQ(device.fills.size(), 2u);
    EXPECT_EQ(device.fills[0], ProgramPalette()[size_t(PaletteIndexOf(0x123456))]);
    EXPECT_EQ(device.fills[1], 0x123456u);
    ReleaseFonts();
    EXPECT_FALSE(Gdi().palette_selected);
    // The device is a local of this test, so the shared state has to let go of it before the
    // function returns.
    SetGdiDevice(nullptr);
}
