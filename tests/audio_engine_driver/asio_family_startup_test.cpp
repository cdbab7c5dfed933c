// The ASIO family started through the driver slots: the factory's driver takes the first
// device listed when none is chosen, and the family ends cleanly.
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "driver_fixture.h"

namespace mizar::audio {
namespace {

using test_driver::DriverTest;
using AsioFamilyStartup = DriverTest;

// Starts the family with default settings, so no driver name is chosen, and checks that slot and
// current driver are set together and cleared together.
TEST_F(AsioFamilyStartup, StartsOnTheFirstListedDeviceAndEnds) {
    // Slots, settings and factory are shared by the whole process. They are reset before and
    // after, so the tests don't depend on the order they run in.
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

namespace mizar::audio {
namespace {

// Covers the settings side of choosing a driver, by name and by list index, first with no device
// open and then with one.
TEST_F(AsioFamilyStartup, ChoosingADriverPresetsItsChannelsAndThePopupsNameIt) {
    struct Case {
        const char* name;
        int32_t inputs, outputs;
    };
    const Case cases[] = {{"Null", 0, 0}, {"Yamaha DS2416 ASIO", 4, 8}, {"Core32 Multi", 2, 0}};
    for (const Case& c : cases) {
        // No case expects 7, so a count the choice failed to preset would show.
        AsioFamilySettings().inputs_to_use = AsioFamilySettings().outputs_to_use = 7;
        EXPECT_EQ(AsioChooseDriverName(c.name), 48);
        EXPECT_EQ(AsioFamilySettings().driver_name, c.name);
        EXPECT_EQ(AsioFamilySettings().inputs_to_use, c.inputs) << c.name;
        EXPECT_EQ(AsioFamilySettings().outputs_to_use, c.outputs) << c.name;
        EXPECT_EQ(AsioStereoPairs().inputs, 48);
    }
    // Names are cut to 31 characters; the 40 given here lose nine.
    AsioChooseDriverName(std::string(40, 'x'));
    EXPECT_EQ(AsioFamilySettings().driver_name.size(), 31u);

    AsioDriversRefresh();
    const int wave = AsioDriverIndexByName("Wave File");
    ASSERT_GE(wave, 0);
    // The 31-character name from above must survive this call, which shows that the redraw flag
    // leaves the settings alone.
    EXPECT_EQ(AsioChooseDriver(wave, true), 0); // a redraw chooses nothing
    EXPECT_EQ(AsioFamilySettings().driver_name.size(), 31u);
    EXPECT_EQ(AsioChooseDriver(wave, false), 48);
    EXPECT_EQ(AsioFamilySettings().driver_name, "Wave File");
    EXPECT_EQ(AsioDriverPopupText(wave), "Wave File");
    // An index of -1 means no driver, so the stored name is emptied.
    AsioChooseDriver(-1, false);
    EXPECT_TRUE(AsioFamilySettings().driver_name.empty());
    EXPECT_EQ(AsioDriverPopupText(-1), "No Driver");

    EXPECT_EQ(AsioClockSourcePopupText(0), "-----");
    AsioDriver d;
    d.asio.driver_name = "Null";
    // Once a device is open, the clock text and the pair counts come from it and not from the
    // placeholders seen before: two inputs make one pair, eight outputs make four.
    ASSERT_EQ(d.OpenDevice(), 0);
    EXPECT_EQ(AsioClockSourcePopupText(0), "Internal");
    EXPECT_EQ(AsioStereoPairs().inputs, 1); // two inputs, eight outputs
    EXPECT_EQ(AsioStereoPairs().outputs, 4);
    d.CloseDevice();
    AsioFamilySettings() = AsioSettings{};
}

// Sends the reset request to the driver in the slot and lets the polling answer it, so the object
// being polled is replaced during its own idle call.
TEST_F(AsioFamilyStartup, TryRelaunchReplacesTheDriverThatAskedForTheReset) {
    AudioDriverSlotsReset();
    AsioFamilySettings() = AsioSettings{};
    AsioFamilySettings().driver_name = "Null";
    AsioFamilyInstall();
    ASSERT_EQ(AudioFamilyStart(kAsioFamily), 0);
    auto* old = dynamic_cast<AsioDriver*>(AudioDriverOfFamily(kAsioFamily));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(AsioDriver::AsioMessage(old, platform::asio::kAsioResetRequest, 0, nullptr, nullptr), 1);
    // The answer is set ahead because the alert comes up inside the poll. Button 2 is the
    // relaunch.
    app::AlertTestAnswers({2});
    // The idle of the slot's driver answers the request; the relaunch ends that very object.
    EXPECT_EQ(AudioDriversPollErrors(), 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    // The driver is looked up afresh because old points to an object that has been ended.
    // Comparing the two addresses would prove nothing, as the new object may be given the same
    // memory.
    auto* now = dynamic_cast<AsioDriver*>(AudioDriverOfFamily(kAsioFamily));
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(AsioCurrentDriver(), now);
    // A request carried over to the new driver would bring up the alert again at the next poll.
    EXPECT_FALSE(now->reset_requested.load());
    EXPECT_EQ(now->driver_state, 2);
    AudioFamilyEnd(kAsioFamily);
    AudioDriverFactoryInstall(kAsioFamily, nullptr);
    AsioFamilySettings() = AsioSettings{};
    AudioDriverSlotsReset();
}

} // namespace
} // namespace mizar::audio
