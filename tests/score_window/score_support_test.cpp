// The score's colour set-up, the colour dialog's nesting, lighter shades, the handle routines with
// their memory reserve and alert, and the block-digit font.
#include <gtest/gtest.h>

#include <memory>

#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "score/settings/score_settings.h"
#include "score/window/score_colors.h"
#include "score/window/score_handles.h"
#include "viewengine/draw/surface_device.h"

using namespace mizar;
using namespace mizar::score;

namespace {

// Slot k starts kColorNameSize bytes after slot k - 1. The index is widened to size_t before the
// multiplication, so the offset is computed in the type of the constants.
std::string Name(const ScoreSettings& s, int k) {
    return std::string(SettingsText(s, ss::kColorNames + size_t(k) * ss::kColorNameSize, ss::kColorNameSize));
}
// A palette entry is three 16-bit values in the order red, green, blue at byte offsets 0, 2 and 4
// of its slot, which lets the tests compare stored bytes with a ColorRecord.
app::ColorRecord Record(const ScoreSettings& s, int k) {
    const size_t at = ss::kUserPalette + size_t(k) * ss::kColorSize;
    return {SettingsU16(s, at), SettingsU16(s, at + 2), SettingsU16(s, at + 4)};
}
bool Same(const app::ColorRecord& a, const app::ColorRecord& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

TEST(ScoreColors, InitNamesAndDefaultColours) {
    auto s = std::make_unique<ScoreSettings>();
    // A zeroed block has kDefaultColorsFilled clear, so InitScoreColors treats it as not set up,
    // overwrites even the name stored next and returns 1.
    s->fill(0);
    SetSettingsText(*s, ss::kColorNames + 5 * ss::kColorNameSize, ss::kColorNameSize, "Mine");
    // The hook puts the index it is asked for into the high byte of red, so the palette shows
    // which object colour landed where: entry 28 holds index 7 and entry 35 holds index 1.
    ScoreColorHookTable().object_colour = [](int index) {
        return app::ColorRecord{uint16_t(index << 8), 0x1100, 0x2200};
    };
    EXPECT_EQ(InitScoreColors(*s), 1);
    EXPECT_EQ(Name(*s, 5), "Color 5") << "a block not set up gets every name";
    EXPECT_EQ(Name(*s, 15), "Color 15");
    EXPECT_TRUE(Same(Record(*s, 0), {0xFF00, 0, 0}));
    EXPECT_TRUE(Same(Record(*s, 3), {100 << 8, 150 << 8, 0}));
    EXPECT_TRUE(Same(Record(*s, 16), {0xFF00, 0, 0})) << "the first twelve again";
    // Entry 27 is the last of the repeated twelve, the counterpart of entry 11, because the repeat
    // starts at 16.
    EXPECT_TRUE(Same(Record(*s, 27), {0, 50 << 8, 200 << 8}));
    EXPECT_TRUE(Same(Record(*s, 28), {7 << 8, 0x1100, 0x2200})) << "then the object colours";
    EXPECT_TRUE(Same(Record(*s, 35), {1 << 8, 0x1100, 0x2200}));
    EXPECT_TRUE((*s)[ss::kNoteColorOptions] & ss::kDefaultColorsFilled);

    // Set up: names kept, an emptied one named again, colours left.
    SetSettingsText(*s, ss::kColorNames + 5 * ss::kColorNameSize, ss::kColorNameSize, "Mine");
    SetSettingsText(*s, ss::kColorNames + 3 * ss::kColorNameSize, ss::kColorNameSize, "");
    // A marker in the red of entry 0. If the second call filled the palette again, it would read
    // 0xFF00 instead.
    SetSettingsU16(*s, ss::kUserPalette, 0x1234);
    EXPECT_EQ(InitScoreColors(*s), 0);
    EXPECT_EQ(Name(*s, 5), "Mine");
    EXPECT_EQ(Name(*s, 3), "Color 3");
    EXPECT_EQ(SettingsU16(*s, ss::kUserPalette), 0x1234);
    // The hook table outlives the test, so the hook is taken out again for the tests that follow.
    ScoreColorHookTable().object_colour = nullptr;
}

TEST(ScoreColors, LightenAndChoiceTexts) {
    // The expected values fit a step of 70 percent of the way to 65535, with the fraction cut off:
    // 0 gives 45874.5 and so 45874, 65280 gives 65280 + 178.5 and so 65458. White has no distance
    // left and stays as it is.
    const app::ColorRecord red = LightenColor({65280, 0, 0});
    EXPECT_EQ(red.red, 65458);
    EXPECT_EQ(red.green, 45874);
    EXPECT_EQ(red.blue, 45874);
    const app::ColorRecord white = LightenColor({0xFFFF, 0xFFFF, 0xFFFF});
    EXPECT_EQ(white.red, 65535);
    EXPECT_EQ(ColorChoiceText(0), "---");
    EXPECT_EQ(ColorChoiceText(1), "Pitch");
    EXPECT_EQ(ColorChoiceText(2), "Veloc");
    // From choice 3 on the text is the choice minus 2, because the first three choices are words:
    // 3 gives "1" and 18 gives "16".
    EXPECT_EQ(ColorChoiceText(3), "1");
    EXPECT_EQ(ColorChoiceText(18), "16");
}

// Starts at -1, a value that the refused inner call does not return, so a 0 proves that the hook
// ran and the nested dialog was turned down.
int g_nested = -1;

TEST(ScoreColors, OneColourDialogAtATime) {
    // The picker works with 8 bits per channel. The outer colour's 0x1234 arrives as 0x12, and the
    // 0x80 handed back is stored as 0x8000, so the low byte is lost on the way.
    ScoreColorHookTable().pick_colour = [](uint8_t rgb[3]) {
        app::ColorRecord inner{0, 0, 0};
        // The inner call must return before it reaches the picker; otherwise this hook would call
        // itself without end.
        g_nested = EditScoreColor(inner); // a second dialog while this one is open
        EXPECT_EQ(rgb[0], 0x12);
        rgb[0] = 0x80, rgb[1] = 0x40, rgb[2] = 0x20;
        return true;
    };
    app::ColorRecord c{0x1234, 0, 0};
    EXPECT_TRUE(EditScoreColor(c));
    EXPECT_EQ(g_nested, 0);
    EXPECT_TRUE(Same(c, {0x8000, 0x4000, 0x2000}));
    ScoreColorHookTable().pick_colour = nullptr;
}

class ScoreHandlesTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::HandleManagerInit();
        app::AlertTestAnswers({});
        // Arming allows one alert for the next failure. Later failures stay silent until it is
        // armed again, so each test starts armed.
        ArmScoreMemoryAlert();
        SetScoreMemoryBudget(1 << 20);
    }
    void TearDown() override {
        SetScoreMemoryBudget(0);
        app::AlertTestEnd();
    }
    // An alert without lines still adds an empty string, so the size of the result equals the
    // number of alerts shown.
    static std::vector<std::string> Alerts() {
        std::vector<std::string> out;
        for (const auto& a : app::AlertTestLog())
            out.push_back(a.lines.empty() ? "" : a.lines[0]);
        return out;
    }
};

TEST_F(ScoreHandlesTest, EnsureSizeCreatesGrowsAndKeepsLocks) {
    app::Handle h = nullptr;
    // The return value is the size the handle has after the call, or 0 when the memory is refused.
    // A null handle is created on the spot.
    EXPECT_EQ(ScoreEnsureHandleSize(&h, 100), 100u);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(HandleSize(h), 100u);
    EXPECT_EQ(ScoreEnsureHandleSize(&h, 50), 100u) << "large enough already";
    // LockHandle returns the lock count before the call and UnlockHandle the count after it, hence
    // 0, 1 here and 1, 0 further down.
    EXPECT_EQ(LockHandle(h), 0);
    EXPECT_EQ(LockHandle(h), 1);
    h->data[0] = 0x5A;
    // Growing happens with two locks held. The two unlocks below count 1 and then 0, which shows
    // that both locks were restored and not just one.
    EXPECT_EQ(ScoreEnsureHandleSize(&h, 4000), 4000u);
    EXPECT_TRUE(IsHandleLocked(h)) << "locked again after growing";
    EXPECT_EQ(h->data[0], 0x5A);
    EXPECT_EQ(UnlockHandle(h), 1);
    EXPECT_EQ(UnlockHandle(h), 0);
    EXPECT_TRUE(Alerts().empty());
    FreeHandleAndClear(&h);
    EXPECT_EQ(h, nullptr);
    // The handle is already null here, so this checks that freeing twice through the same variable
    // does no harm.
    FreeHandleAndClear(&h);
}

TEST_F(ScoreHandlesTest, NoReserveShowsOneAlertAndKeepsTheHandle) {
    // The figures fit a reserve of 33000 bytes on top of the request: 6000 needs 39000 and passes,
    // while 7000 needs exactly 40000 and is already refused.
    SetScoreMemoryBudget(40000);
    EXPECT_TRUE(HasMemoryFor(6000));
    EXPECT_FALSE(HasMemoryFor(7000));
    app::Handle h = nullptr;
    EXPECT_EQ(ScoreEnsureHandleSize(&h, 10000), 0u);
    EXPECT_EQ(h, nullptr);
    // The number shown is the request plus the reserve, 10000 + 33000. The growth to 8000 below
    // gives 41000 the same way, counted from the full new size and not from the 7900 bytes added.
    EXPECT_EQ(Alerts(), (std::vector<std::string>{"Not enough memory (43000)."}));
    // The same operation fails again without a second alert.
    EXPECT_EQ(ScoreEnsureHandleSize(&h, 10000), 0u);
    EXPECT_EQ(Alerts().size(), 1u);
    // A handle that cannot grow keeps its size and data.
    ArmScoreMemoryAlert();
    ASSERT_EQ(ScoreEnsureHandleSize(&h, 100), 100u);
    // Marks the last byte of the block, so a cut at the end would show after the refused growth.
    h->data[99] = 7;
    EXPECT_EQ(ScoreEnsureHandleSize(&h, 8000), 0u);
    EXPECT_EQ(HandleSize(h), 100u);
    EXPECT_EQ(h->data[99], 7);
    EXPECT_EQ(Alerts().back(), "Not enough memory (41000).");
    FreeHandleAndClear(&h);
}

TEST(ScoreDefaults, WholeNoteStepAndWorkBuffer) {
    // Cleared first, so the values checked below must come from InitScoreDefaults.
    ScoreDefaultValues() = {};
    InitScoreDefaults();
    // 0xF0000 is 4 * 960 * 256, four quarters of 960 ticks with 256 steps to a tick.
    EXPECT_EQ(ScoreDefaultValues().step_length, 0xF0000);
    EXPECT_NE(ScoreDefaultValues().work_buffer, nullptr);
}

class BlockDigitsTest : public ::testing::Test {
protected:
    static constexpr uint32_t kWhite = 0xFFFFFF;
    static void SetUpTestSuite() {
        // The last argument 0 keeps a platform that is already set in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static char arg0[] = "block_digits";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
    }
    void SetUp() override {
        surface = std::make_unique<gui::DrawSurface>(200, 100, kWhite);
        device = std::make_unique<view::SurfaceDevice>(*surface);
        app::ResetGdi();
        app::SetGdiDevice(device.get());
    }
    // The device belongs to the fixture and is destroyed after TearDown, so it is detached here
    // before the pointer goes stale.
    void TearDown() override { app::SetGdiDevice(nullptr); }
    // The cell's row masks read back from the pixels (4 left, 2 middle, 1 right), cells of 12 x 20.
    std::vector<int> Rows(int32_t x0, int32_t y0) const {
        std::vector<int> rows;
        // One sample column inside each third of a 12-pixel cell. Rows are 4 pixels high and
        // sampled at offset 2, away from their edges. Left and right set without the middle gives
        // 4 + 1 = 5.
        const int32_t cx[3] = {1, 6, 10};
        for (int r = 0; r < 5; ++r) {
            int m = 0;
            for (int c = 0; c < 3; ++c)
                if (surface->Pixel(x0 + cx[c], y0 + r * 4 + 2) != kWhite) m |= 4 >> c;
            rows.push_back(m);
        }
        return rows;
    }
    std::unique_ptr<gui::DrawSurface> surface;
    std::unique_ptr<view::SurfaceDevice> device;
};

TEST_F(BlockDigitsTest, DigitPatternsAndOtherCharacters) {
    // Each character takes one cell of 12 pixels, so the five cells start at x = 10, 22, 34, 46
    // and 58.
    DrawBlockDigits(10, 10, 12, 20, "8147-");
    EXPECT_EQ(Rows(10, 10), (std::vector<int>{7, 5, 7, 5, 7}));
    EXPECT_EQ(Rows(22, 10), (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(Rows(34, 10), (std::vector<int>{5, 5, 7, 1, 1}));
    EXPECT_EQ(Rows(46, 10), (std::vector<int>{7, 1, 1, 1, 1}));
    EXPECT_EQ(Rows(58, 10), (std::vector<int>{0, 0, 7, 0, 0}));
    // A letter erases its cell and draws nothing.
    DrawBlockDigits(10, 10, 12, 20, "x");
    EXPECT_EQ(Rows(10, 10), (std::vector<int>{0, 0, 0, 0, 0}));
    // Rows samples 15 points, so this loop looks at each of the 240 pixels of the cell to catch
    // leftovers of the 8 at the edges.
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 22; ++x)
            ASSERT_EQ(surface->Pixel(x, y), kWhite);
}

TEST_F(BlockDigitsTest, UnchangedCharactersAreLeftAlone) {
    std::string last;
    // With a text to remember, the call compares character by character with what was drawn before
    // and then stores the new text in it.
    DrawBlockDigits(10, 10, 12, 20, "12", &last);
    EXPECT_EQ(last, "12");
    app::EraseBox(10, 10, 12, 20); // the first cell wiped by something else
    DrawBlockDigits(10, 10, 12, 20, "13", &last);
    EXPECT_EQ(Rows(10, 10), (std::vector<int>{0, 0, 0, 0, 0})) << "the same 1 is not drawn again";
    EXPECT_EQ(Rows(22, 10), (std::vector<int>{7, 1, 3, 1, 7}));
    // Thirty characters are asked for, but the remembered text ends at 20.
    DrawBlockDigits(10, 10, 12, 20, std::string(30, '0'), &last);
    EXPECT_EQ(last.size(), 20u);
}

TEST_F(BlockDigitsTest, FontNinetyNineDrawsBlocks) {
    InstallBlockDigitFont();
    app::SetSymbolFontSize(24, 20);
    app::SetFontSize(app::kSymbolFontSize);
    // Goes through the general text call, which must reach the installed block digits and give the
    // same masks as DrawBlockDigits for an 8.
    app::DrawString(10, 10, "8");
    EXPECT_EQ(Rows(10, 10), (std::vector<int>{7, 5, 7, 5, 7}));
}

} // namespace
