// The ASIO family started through the driver slots: the factory's driver takes the first
// device listed when none is chosen, and the family ends cleanly.
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "driver_fixture.h"

namespace mizar::audio {
namespace {

using test_driver::DriverTest;
using AsioFamilyStartup = DriverTest;

TEST_F(AsioFamilyStartup, StartsOnTheFirstListedDeviceAndEnds) {
    AudioDriverSlotsReset();
    AsioFamilySettings() = AsioSettings{};
    AsioFamilyInstall();
    ASSERT_EQ(AudioFamilyStart(kAsioFamily), 0);
    auto* d = dynamic_cast<AsioDriver*>(AudioDriverOfFamily(kAsioFamily));
    ASSERT_NE(d, nullptr);
    ASSERT_FALSE(AsioDrivers().empty());
    EXPECT_EQ(d->asio.driver_name, AsioDrivers().front().name);
    EXPECT_EQ(AsioCurrentDriver(), d);
    EXPECT_EQ(d->driver_state, 2);
    AudioFamilyEnd(kAsioFamily);
    EXPECT_EQ(AudioDriverOfFamily(kAsioFamily), nullptr);
    EXPECT_EQ(AsioCurrentDriver(), nullptr);
    AudioDriverFactoryInstall(kAsioFamily, nullptr);
    AudioDriverSlotsReset();
}

} // namespace
} // namespace mizar::audio
