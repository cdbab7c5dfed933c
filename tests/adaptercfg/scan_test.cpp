/*
 * Runs the adapter scanner against fake wave devices and checks what it keeps in memory and what
 * it writes to the registry. A first scan opens each unknown device format by format and stores
 * the result under a key made from name and direction; later scans load that key instead of
 * opening the device. The tests therefore follow one pattern: set the fakes, scan, change the
 * fakes or the keys, then scan again with a new scanner. The registry is the only link between two
 * scanners, and setting the fakes also restarts the open counter.
 */
#include "adaptercfg/adapter_scanner.h"

#include "platform/store/registry.h"
#include "platform/vendor/wavedev/wave_devices.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

using namespace mizar::adaptercfg;
namespace wave = mizar::platform::wave;
using mizar::platform::Hive;
using mizar::platform::Registry;

namespace {

// The default list makes a device that opens only at 48 kHz with 24 bits, through the extensible
// attempt. An empty list makes one that opens with nothing.
wave::FakeWaveDevice Dev(wave::Direction dir, const std::string& name, uint16_t mid, uint16_t pid, uint16_t channels,
                         std::vector<wave::FakeFormat> accepts = {{48000, 24, true}}) {
    wave::FakeWaveDevice d;
    d.dir = dir;
    d.caps = {name, mid, pid, channels};
    d.accepts = std::move(accepts);
    return d;
}

const wave::Direction Out = wave::Direction::Output;
const wave::Direction In = wave::Direction::Input;

class Scan : public ::testing::Test {
protected:
    // Declared before the scanner, so it is set up first and torn down last.
    mizar::test::ScopedHome home;
    AdapterScanner scanner;
    // The fake device list lives outside the fixture and would otherwise carry over into the next
    // test.
    void TearDown() override { wave::ClearFakeDevices(); }
    // The result points into scanner.devices, so it holds only until the next scan changes that
    // vector. Direction is part of the match because a name alone need not identify one device.
    const AdapterDevice* Find(const std::string& name, int dir) {
        for (const AdapterDevice& d : scanner.devices)
            if (d.name == name && d.direction == dir) return &d;
        return nullptr;
    }
    std::string Key(const std::string& name, int dir) { return DriverKeyPath(name, dir); }
};

} // namespace

TEST_F(Scan, TestsNewDevicesAndStoresTheirKeys) {
    wave::SetFakeDevices({
        Dev(Out, "Card A", 1, 10, 24, {{48000, 24, true}}),
        Dev(Out, "Velmor ZEB Out", 5, 6, 2, {}),
        Dev(Out, "Adapter loop", 208, 3, 2),
        Dev(Out, "Adapter loop 2", 208, 2, 2),
        Dev(In, "Card A In", 1, 11, 2, {{44100, 16, false}}),
        Dev(In, "Velmor ZEB In", 5, 7, 8, {}),
    });
    // Six devices go in and four come out: the two with manufacturer id 208 are passed over.
    scanner.ScanMmeDevices();
    ASSERT_EQ(scanner.devices.size(), 4u);

    // 24 channels is not believed: tested and stored as stereo.
    const AdapterDevice* a = Find("Card A", kOutput);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->channels, 2);
    EXPECT_TRUE(a->extensible);
    // 26 zeros put the first one at position 27, which is (7 - 1) * 4 + 3, or row 7, column 3.
    // After 15 more zeros, position 43 holds the summary of column 3.
    EXPECT_EQ(FormatCapabilityString(a->matrix),
              mizar::test::Cat({std::string(26, '0'), "1", std::string(15, '0'), "10"}));
    EXPECT_EQ(Registry::GetDword(Hive::LocalMachine, Key("Card A", kOutput), "Cha"), 2u);
    EXPECT_EQ(Registry::GetDword(Hive::LocalMachine, Key("Card A", kOutput), "Enabled"), 1u);
    EXPECT_EQ(Registry::GetBinary(Hive::LocalMachine, Key("Card A", kOutput), "Caps"),
              FormatCapabilityString(a->matrix));

    const AdapterDevice* in = Find("Card A In", kInput);
    ASSERT_NE(in, nullptr);
    EXPECT_FALSE(in->extensible); // only the plain PCM attempt worked
    EXPECT_TRUE(in->matrix.Cell(6, 2));

    const AdapterDevice* own = Find("Velmor ZEB Out", kOutput);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->own_interface);
    // The driver reported 2 channels here and 8 for the input below, but the scan sets 6 and 2.
    // The four cells come from the scanner as well, since this fake accepts no format at all.
    EXPECT_EQ(own->channels, 6);
    EXPECT_TRUE(own->extensible);
    int cells = 0;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c) cells += own->matrix.Cell(r, c);
    EXPECT_EQ(cells, 4);
    EXPECT_TRUE(own->matrix.Cell(6, 2) && own->matrix.Cell(6, 3) && own->matrix.Cell(7, 2) && own->matrix.Cell(7, 3));
    const AdapterDevice* own_in = Find("Velmor ZEB In", kInput);
    ASSERT_NE(own_in, nullptr);
    EXPECT_EQ(own_in->channels, 2);
    EXPECT_FALSE(own_in->extensible);

    // Two tested devices, 40 formats each, at most two attempts a format; the own interface none.
    EXPECT_LE(wave::FakeOpenCount(), 2 * 40 * 2);
    EXPECT_GE(wave::FakeOpenCount(), 2 * 40);
    // A device that is passed over leaves no key behind, unlike one that was tested and failed.
    EXPECT_FALSE(Registry::KeyExists(Hive::LocalMachine, Key("Adapter loop", kOutput)));

    // The outputs come first, by device id.
    EXPECT_EQ(scanner.devices[0].name, "Card A");
    EXPECT_EQ(scanner.devices[1].name, "Velmor ZEB Out");

    // An empty registry: "default" with the first output and the first input.
    ASSERT_EQ(scanner.configurations.size(), 1u);
    const AdapterConfiguration& c = scanner.configurations[0];
    EXPECT_EQ(c.name, "default");
    ASSERT_EQ(c.outputs.size(), 1u);
    ASSERT_EQ(c.inputs.size(), 1u);
    EXPECT_EQ(c.outputs[0]->name, "Card A");
    EXPECT_EQ(c.inputs[0]->name, "Card A In");
    // Configurations hold pointers to the scanner's devices, so the selection mark is visible on
    // the device itself.
    EXPECT_TRUE(c.outputs[0]->selected);
}

TEST_F(Scan, SecondScanLoadsKnownKeysWithoutTesting) {
    wave::SetFakeDevices({Dev(Out, "Card A", 1, 10, 2)});
    scanner.ScanMmeDevices();
    const std::string caps = FormatCapabilityString(scanner.devices.at(0).matrix);

    wave::SetFakeDevices({Dev(Out, "Card A", 1, 10, 2)}); // resets the open counter
    // A new scanner starts with no devices in memory, so the equal matrix and the extensible flag
    // can only come from the stored key.
    AdapterScanner again;
    again.ScanMmeDevices();
    EXPECT_EQ(wave::FakeOpenCount(), 0);
    ASSERT_EQ(again.devices.size(), 1u);
    EXPECT_EQ(FormatCapabilityString(again.devices[0].matrix), caps);
    EXPECT_TRUE(again.devices[0].extensible);
}

TEST_F(Scan, KeyWithAnotherMidIsRewrittenAndTestedAgain) {
    wave::SetFakeDevices({Dev(Out, "Card A", 1, 10, 2)});
    scanner.ScanMmeDevices();
    // Same name and direction, hence the same key, but the manufacturer id changes from 1 to 9.
    // The accepted format changes too, so cell (6, 2) proves a new test and the missing (7, 3)
    // proves that the old Caps were not merged in.
    wave::SetFakeDevices({Dev(Out, "Card A", 9, 10, 2, {{44100, 16, true}})});
    AdapterScanner again;
    again.ScanMmeDevices();
    EXPECT_GT(wave::FakeOpenCount(), 0);
    EXPECT_EQ(Registry::GetDword(Hive::LocalMachine, Key("Card A", kOutput), "MID"), 9u);
    ASSERT_EQ(again.devices.size(), 1u);
    EXPECT_TRUE(again.devices[0].matrix.Cell(6, 2));
    EXPECT_FALSE(again.devices[0].matrix.Cell(7, 3));
}

TEST_F(Scan, DeviceThatOpensWithNoFormatStaysDisabled) {
    auto broken = Dev(Out, "Broken", 1, 10, 2);
    broken.open_error = wave::WaveResult::Allocated;
    auto no_close = Dev(Out, "No close", 1, 11, 2);
    // This one opens, but closing fails. A format counts as working only when both succeed, so the
    // device ends up disabled like the one that never opens.
    no_close.close_error = wave::WaveResult::Error;
    wave::SetFakeDevices({broken, no_close});
    scanner.ScanMmeDevices();
    EXPECT_TRUE(scanner.devices.empty());
    EXPECT_EQ(Registry::GetDword(Hive::LocalMachine, Key("Broken", kOutput), "Enabled"), 0u);
    EXPECT_EQ(Registry::GetDword(Hive::LocalMachine, Key("No close", kOutput), "Enabled"), 0u);
    // There is a configuration even without devices, so code that reads the first entry still
    // finds one.
    ASSERT_EQ(scanner.configurations.size(), 1u);
    EXPECT_EQ(scanner.configurations[0].name, "empty");

    // Even once it would open, the disabled key keeps it out without a test.
    wave::SetFakeDevices({Dev(Out, "Broken", 1, 10, 2)});
    AdapterScanner again;
    again.ScanMmeDevices();
    EXPECT_TRUE(again.devices.empty());
    EXPECT_EQ(wave::FakeOpenCount(), 0);
}

TEST_F(Scan, KnownDeviceWithIncompleteOrShortCapsIsDropped) {
    wave::SetFakeDevices({Dev(Out, "Card A", 1, 10, 2), Dev(Out, "Card B", 1, 12, 2)});
    scanner.ScanMmeDevices();
    ASSERT_EQ(scanner.devices.size(), 2u);
    // One character short of the 44 that parsing needs, so the stored matrix cannot be read.
    Registry::SetBinary(Hive::LocalMachine, Key("Card A", kOutput), "Caps", std::string(43, '1'));
    Registry::DeleteValue(Hive::LocalMachine, Key("Card B", kOutput), "Cha");
    // The second pass shows that the first one did not quietly repair the damaged keys or bring
    // the devices back by testing them.
    for (int pass = 0; pass < 2; ++pass) {
        AdapterScanner again;
        again.ScanMmeDevices();
        EXPECT_TRUE(again.devices.empty()) << pass;
    }
}

TEST_F(Scan, RescanKeepsSavedConfigurations) {
    wave::SetFakeDevices({Dev(Out, "Card A", 1, 10, 2)});
    scanner.ScanMmeDevices();
    // Saves the configuration that the scan named "default" under another name, in the current
    // user's hive. The driver keys are in the local machine's hive, so Rescan can drop those and
    // keep this.
    WriteAdapterConfiguration(scanner.configurations[0], "Selected");
    Registry::SetDword(Hive::LocalMachine, Key("Card A", kOutput), "Enabled", 0);
    scanner.Rescan();
    EXPECT_TRUE(Registry::KeyExists(Hive::CurrentUser, std::string(kConfigurationsRoot) + "\\Selected"));
    ASSERT_EQ(scanner.devices.size(), 1u); // the disabled key went with the Drivers tree
    ASSERT_EQ(scanner.configurations.size(), 1u);
    EXPECT_EQ(scanner.configurations[0].name, "Selected");
    // Compares addresses, not contents: a loaded configuration must point at the entries of the
    // rebuilt device list, never at a copy or an entry from before the rescan.
    EXPECT_EQ(scanner.configurations[0].outputs.at(0), &scanner.devices[0]);
}
