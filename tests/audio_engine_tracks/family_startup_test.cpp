// Program start with the ASIO family installed: it opens the first listed device ("Null" on a
// machine without a sound card), and a chosen driver that is gone is reported, not fatal.
#include <gtest/gtest.h>

#include "app/platform/alert.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/startup.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

class FamilyStartup : public ::testing::Test {
protected:
    void SetUp() override {
        AsioRememberedRate() = 0;
        AsioFamilySettings() = AsioSettings{};
        app::AlertTestReset();
        app::AlertTestAnswers({1, 1, 1});
        AsioFamilyInstall();
        AudioChain().families_enabled = 1u << kAsioFamily;
    }
    void TearDown() override {
        StopAudioDrivers();
        AudioChain() = AudioChainState{};
        AsioFamilySettings() = AsioSettings{};
        app::AlertTestEnd();
        EngineWorkersStop();
    }
    test::ScopedHome home;
};

TEST_F(FamilyStartup, WithoutAChosenDriverTheFirstListedDeviceOpens) {
    StartAudioDrivers();
    auto* d = dynamic_cast<AsioDriver*>(AudioDriverOfFamily(kAsioFamily));
    ASSERT_NE(d, nullptr);
    ASSERT_FALSE(AsioDrivers().empty());
    EXPECT_EQ(d->asio.driver_name, AsioDrivers().front().name);
    bool card = false;
    for (const AsioDriverRecord& r : AsioDrivers())
        card = card || r.name.rfind("ALSA", 0) == 0;
    if (!card) {
        EXPECT_EQ(d->asio.driver_name, "Null");
    }
    EXPECT_EQ(d->driver_state, 2);
    EXPECT_NE(d->scheduler, nullptr);
    EXPECT_TRUE(app::AlertTestLog().empty());
    // The track set-up left it playing; it stops and plays again as the start-up's calls ask.
    EXPECT_TRUE(StartAudioDriver(0));
    EXPECT_FALSE(StartAudioDriver(1));
}

TEST_F(FamilyStartup, AChosenDriverThatIsGoneIsReportedAndStartUpGoesOn) {
    AsioFamilySettings().driver_name = "Gone Card";
    StartAudioDrivers();
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    bool named = false;
    for (const std::string& line : app::AlertTestLog()[0].lines)
        named = named || line.find("-10202") != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(app::AlertTestLog()[0].lines);
    auto* d = dynamic_cast<AsioDriver*>(AudioDriverOfFamily(kAsioFamily));
    if (d != nullptr) {
        EXPECT_NE(d->driver_state, 2);
    }
    StartAudioDriver(1); // nothing to play on: no crash
}

} // namespace
} // namespace mizar::audio
