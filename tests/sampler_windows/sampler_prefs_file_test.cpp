// The sampler's settings through the preferences file: the built-in values of a first start,
// and the start-up repair of a file with a view mask of 0 and of one from before the settings.
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/platform/preferences_block.h"
#include "sampler/sampler_prefs.h"
#include "sampler_test_support.h"
#include "viewengine/preferences.h"

using namespace mizar::sampler;
namespace view = mizar::view;

namespace {

class SamplerPrefsFileTest : public sampler_test::SamplerTest {
protected:
    void SetUp() override {
        SamplerTest::SetUp();
        const std::string home = Folder("home");
        setenv("MIZAR_HOME", home.c_str(), 1);
        saved_ = view::PreferenceCheckHooks();
        view::PreferenceCheckHooks() = {};
        view::PreferenceCheckHooks().audio = [] { SamplerPrefsDefaults(); };
    }
    void TearDown() override {
        view::PreferenceCheckHooks() = saved_;
        view::ResetPreferences();
        setenv("MIZAR_HOME", dir_.c_str(), 1);
        SamplerTest::TearDown();
    }
    // Saves the block, and starts again from the file.
    static void Restart() {
        mizar::app::MarkPreferencesChanged(); // the bytes the test wrote
        ASSERT_TRUE(view::SavePreferences());
        view::ResetPreferences();
        Sampler().prefs = SamplerPrefs{};
        view::LoadPreferences();
        view::CheckPreferences();
    }
    static uint8_t* Block() { return mizar::app::Preferences().bytes; }
    static uint16_t Get16(size_t at) { return uint16_t(Block()[at] | Block()[at + 1] << 8); }
    static uint32_t Get32(size_t at) { return Get16(at) | uint32_t(Get16(at + 2)) << 16; }
    static void Put16(size_t at, uint16_t v) { Block()[at] = uint8_t(v), Block()[at + 1] = uint8_t(v >> 8); }
    view::PreferenceChecks saved_;
};

TEST_F(SamplerPrefsFileTest, FirstStartAndOlderFilesGetTheirValues) {
    view::ResetPreferences();
    view::LoadPreferences();
    view::CheckPreferences();
    const SamplerPrefs& p = Sampler().prefs;
    EXPECT_EQ(p.editor_view_mask, kSamplerViewMaskDefault) << "a first start: the built-in mask";
    EXPECT_EQ(p.sampler_flags, 0x8014u);
    EXPECT_EQ(p.sr_conversion, 1);
    EXPECT_EQ(p.velocity_curve, -10);
    EXPECT_FALSE(p.float_storage);

    // A newer file with a mask of 0: only the mask is repaired.
    std::memset(Block() + kPrefSamplerViewMask, 0, 4);
    Put16(kPrefSamplerOptions, 0x8008);
    Block()[kPrefSamplerVelocityCurve] = 5;
    Restart();
    EXPECT_EQ(Get32(kPrefSamplerViewMask), kSamplerViewMaskRepaired);
    EXPECT_EQ(p.editor_view_mask, 0xFC1FDEF1u);
    EXPECT_EQ(p.sampler_flags, 0x8008u);
    EXPECT_TRUE(p.float_storage) << "\"32 Bit Float\" kept";
    EXPECT_EQ(p.velocity_curve, 5);

    // A file from before these settings: no bit 15.
    Put16(kPrefSamplerOptions, 0x0008);
    Block()[kPrefSamplerSrConversion] = 0;
    Block()[kPrefSamplerReserved3] = 0;
    Restart();
    EXPECT_EQ(Get16(kPrefSamplerOptions), 0x8014);
    EXPECT_EQ(Block()[kPrefSamplerReserved3], 3);
    EXPECT_EQ(Get16(kPrefSamplerReserved128), 128);
    EXPECT_EQ(Get16(kPrefSamplerReserved25), 25);
    EXPECT_EQ(p.sr_conversion, 1) << "\"SR Conversion\" Best";
    EXPECT_EQ(p.velocity_curve, -10);
    EXPECT_FALSE(p.float_storage);
    EXPECT_EQ(p.editor_view_mask, 0xFC1FDEF1u) << "a mask that is set stays";

    // The working copy goes back into the file.
    Sampler().prefs.next_type = 0xC0;
    Sampler().prefs.next_value = 5;
    SamplerPrefsWrite();
    Restart();
    EXPECT_EQ(p.next_type, 0xC0);
    EXPECT_EQ(p.next_value, 5);
}

} // namespace
