// Each family started through its driver slot by its factory, with the family's settings, and
// ended again.
#include <functional>
#include <new>

#include "audio/engine/directio_driver.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/kapi_driver.h"
#include "audio/engine/pci_card_driver.h"
#include "family_fixture.h"
#include "platform/vendor/klangdeck/kernel.h"
#include "testsupport/checkout_paths.h"

// Takes three driver families through one sequence: reset the slots, prepare the family's backend
// and install its factory, start it, inspect the driver that appeared, end it and remove the
// factory. The families differ only in the install step, the expected class and the name. The
// script object is the one defined in directio_test.cpp, so both files belong to the same program.
extern "C" DirectIoLinkScript mizar_directiolink_script;

namespace mizar::audio {
namespace {

using FamilyStartup = test_family::FamilyTest;

TEST_F(FamilyStartup, EachFamilyStartsInItsSlotAndEnds) {
    struct Case {
        const char* what;
        int family;
        std::function<void()> install;
        std::function<bool(AudioDriver*)> is_own;
    };
    const std::vector<Case> cases = {
        {"Direct I/O", kDirectIoFamily,
         [] {
             // The plain family fixture does not touch this script, so answers left by an earlier
             // Direct I/O test are cleared here.
             mizar_directiolink_script.~DirectIoLinkScript();
             new (&mizar_directiolink_script) DirectIoLinkScript;
             DirectIoLinkName() = MIZAR_DIRECTIOLINK;
             DirectIoFamilyInstall();
         },
         [](AudioDriver* d) { return dynamic_cast<DirectIoDriver*>(d) != nullptr; }},
        {"PC AV", kKapiFamily,
         [] {
             platform::kapi::TestScriptReset();
             platform::kapi::InstallDrivers();
             KapiDriversRefresh();
             KapiFamilySettings().driver_name = platform::kapi::kTestDriverName;
             KapiFamilyInstall();
         },
         [](AudioDriver* d) { return dynamic_cast<KapiDriver*>(d) != nullptr; }},
        {"Klangdeck", kPciCardFamily,
         [] {
             platform::klangdeck::KernelReset();
             KlangdeckCardLayerReset();
             CardSleepInstall(nullptr);
             PciCardFamilyInstall();
         },
         [](AudioDriver* d) { return dynamic_cast<PciCardDriver*>(d) != nullptr; }},
    };
    for (const Case& c : cases) {
        AudioDriverSlotsReset();
        c.install();
        ASSERT_EQ(AudioFamilyStart(c.family), 0) << c.what;
        AudioDriver* d = AudioDriverOfFamily(c.family);
        ASSERT_NE(d, nullptr) << c.what;
        // The driver is examined before the family ends, because afterwards its slot no longer
        // answers one.
        EXPECT_TRUE(c.is_own(d)) << c.what;
        // Making one side a std::string compares the text and not two pointers.
        EXPECT_EQ(AudioDriverFamilyName(c.family), std::string(c.what));
        EXPECT_GT(AudioDriverSlotByFamily(c.family)->counts[kListOutput], 0) << c.what;
        AudioFamilyEnd(c.family);
        EXPECT_EQ(AudioDriverOfFamily(c.family), nullptr) << c.what;
        AudioDriverFactoryInstall(c.family, nullptr);
    }
    AudioDriverSlotsReset();
    // The install steps changed settings that outlive the test, so they are put back.
    DirectIoLinkName() = "DirectIOLink.dll";
    KapiFamilySettings().driver_name.clear();
}

} // namespace
} // namespace mizar::audio
