// The groups this subsystem installs in the engine's registry, by running index.
#include <gtest/gtest.h>

#include <memory>

#include "audio/engine/plugin_registry.h"
#include "audio/mixer/plugins/registry.h"
#include "audio/mixer/plugins/table_effect.h"
#include "plugins/framework/library.h"

namespace mizar::audio::hosting {
namespace {

// Installs the plug-in groups with the library maker removed, then creates plug-ins by running
// index and checks which one each index gives, including the indexes that give none. The
// registry's factories are shared state, so the test saves them first and restores them with the
// maker at the end.
TEST(PlugRegistry, HelpersSamplerGapTableEffectsThenTheLibrary) {
    // Held by value, since PlugRegistryInstall changes the shared factories behind the reference.
    const PluginFamilies saved = PluginFamilyFactories();
    PluginLibraryMakerInstall(nullptr); // no library plug-ins in this test
    PlugRegistryInstall();
    auto driver = std::make_unique<NativeAudioDriver>();
    PluginRegistryTakeCounts(*driver);
    EXPECT_EQ(driver->plugin_counts[kCountTable], 13);
    std::unique_ptr<PluginInterface> gainer(PluginCreateByIndex(*driver, 0));
    ASSERT_NE(gainer, nullptr);
    EXPECT_EQ(uint32_t(gainer->CanDo(kCanDoId)), FourCc("GAIN"));
    EXPECT_EQ(PluginCreateByIndex(*driver, kSamplerIndex), nullptr);
    std::unique_ptr<PluginInterface> eq(PluginCreateByIndex(*driver, kFirstFamilyIndex));
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(eq->CanDo(kCanDoId), 0);
    // The 13 table rows have offsets 0 to 12, so offset 12 is the last row and 13 already gives
    // null.
    std::unique_ptr<PluginInterface> dq(PluginCreateByIndex(*driver, kFirstFamilyIndex + 12));
    ASSERT_NE(dq, nullptr);
    EXPECT_EQ(dq->CanDo(kCanDoId), 138);
    EXPECT_EQ(PluginCreateByIndex(*driver, kFirstFamilyIndex + 13), nullptr);

    // The engine's create-instance sets the channel counts and opens the object.
    PluginInterface* made = nullptr;
    ASSERT_EQ(PluginInstanceCreate(*driver, &made, kFirstFamilyIndex + 11, 2, 2), 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->output_count, 2);
    // An instance made through the driver goes back through it, unlike the objects above, which
    // their unique_ptr deletes.
    EXPECT_EQ(PluginInstanceRelease(*driver, made), 0);
    PluginLibraryLinkReset();
    PluginLibraryMakerInstall(&plugins::CreatePluginLibrary);
    PluginFamilyFactories() = saved;
}

} // namespace
} // namespace mizar::audio::hosting
