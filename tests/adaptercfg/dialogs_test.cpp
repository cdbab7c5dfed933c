#include "adaptercfg/adapter_dialogs.h"

#include "platform/store/registry.h"
#include "platform/vendor/wavedev/wave_devices.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

using namespace mizar::adaptercfg;
namespace wave = mizar::platform::wave;
using mizar::platform::Hive;
using mizar::platform::Registry;

namespace {

class Dialogs : public ::testing::Test {
protected:
    mizar::test::ScopedHome home;
    AdapterScanner scanner;
    const std::string selected = std::string(kConfigurationsRoot) + "\\Selected";

    void SetUp() override {
        auto dev = [](wave::Direction dir, const char* name, uint16_t pid, uint16_t ch, std::vector<wave::FakeFormat> f) {
            wave::FakeWaveDevice d;
            d.dir = dir;
            d.caps = {name, 1, pid, ch};
            d.accepts = std::move(f);
            return d;
        };
        wave::SetFakeDevices({dev(wave::Direction::Output, "Out A", 1, 2, {{44100, 16, true}, {48000, 24, true}}),
                              dev(wave::Direction::Output, "Out B", 2, 4, {{44100, 16, true}}),
                              dev(wave::Direction::Input, "In A", 3, 2, {{44100, 16, true}})});
        scanner.ScanMmeDevices();
    }
    void TearDown() override { wave::ClearFakeDevices(); }
};

} // namespace

TEST_F(Dialogs, CheckingDevicesUpdatesTotalsAndCells) {
    MainDialog d(scanner);
    d.Init();
    EXPECT_EQ(d.Text(kIdVersion), "Version 1.0.1.2");
    EXPECT_EQ(d.Text(kIdOutputTotal), "2");
    EXPECT_EQ(d.Text(kIdInputTotal), "2");
    EXPECT_EQ(d.Text(kIdWidth), "16 bit");
    EXPECT_TRUE(d.ItemChecked(0) && !d.ItemChecked(1) && d.ItemChecked(2));
    // "default" is Out A with In A: only 44.1 kHz, 16 bits is common.
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c)
            EXPECT_EQ(d.Text(MatrixStaticId(r, c)), r == 6 && c == 2 ? "yes" : "-") << r << "," << c;
    EXPECT_EQ(MatrixStaticId(10, 4), 1051);

    d.OnItemChanged(1, true, false);
    EXPECT_EQ(d.Text(kIdOutputTotal), "6");
    d.OnItemChanged(2, false, true);
    EXPECT_EQ(d.Text(kIdInputTotal), "0");
    d.OnItemChanged(1, false, true);
    d.OnItemChanged(0, false, true);
    EXPECT_EQ(d.Text(kIdOutputTotal), "0");
    for (int id = 1012; id <= 1051; ++id) EXPECT_EQ(d.Text(id), "-") << id;
    d.OnItemChanged(0, true, false);
    EXPECT_EQ(d.Text(MatrixStaticId(7, 3)), "yes");
    d.OnResolution(kIdResolution8 + 3); // 32 bits: refused
    EXPECT_EQ(d.Text(kIdWidth), "16 bit");
    d.OnResolution(kIdResolution8 + 2);
    EXPECT_EQ(d.Text(kIdWidth), "24 bit");
}

TEST_F(Dialogs, EditsStoreSamplesAndShowMilliseconds) {
    AdapterConfiguration& c = scanner.configurations.front();
    AdvancedSettings a(c);
    a.Init();
    EXPECT_EQ(a.Text(kIdLatency), "200"); // 8,820 samples
    struct Case {
        int id;
        const char* typed;
        int AdapterConfiguration::* field;
        int stored;
        const char* shown;
    } cases[] = {
        {kIdLatency, "100", &AdapterConfiguration::latency, 4400, "100"},
        {kIdLatency, "200", &AdapterConfiguration::latency, 8800, "200"},
        {kIdLatency, "0", &AdapterConfiguration::latency, 1, "0"},
        {kIdLatency, "-3", &AdapterConfiguration::latency, 1, "0"},
        {kIdLatency, "99999999999", &AdapterConfiguration::latency, 22050, "501"},
        {kIdInputDelay, "-10", &AdapterConfiguration::input_delay, -440, "-10"},
        {kIdOutputDelay, "600", &AdapterConfiguration::output_delay, 22050, "501"},
        {kIdOutputDelay, "-99999999999", &AdapterConfiguration::output_delay, -22050, "-501"},
        {kIdOutputDelay, "12abc", &AdapterConfiguration::output_delay, 528, "12"},
    };
    for (const Case& k : cases) {
        a.OnEditChange(k.id, k.typed);
        EXPECT_EQ(c.*k.field, k.stored) << k.typed;
        EXPECT_EQ(a.Text(k.id), k.typed);
        a.OnKillFocus(k.id);
        EXPECT_EQ(a.Text(k.id), k.shown) << k.typed;
    }
    EXPECT_EQ(EditMillisecondsToSamples("123456789012345"), 12345678901LL * 44);
}

TEST_F(Dialogs, CancelInAdvancedRestoresAllSevenSettings) {
    MainDialog d(scanner);
    d.Init();
    const AdapterConfiguration before = d.Configuration();
    auto change_all = [](AdvancedSettings& a) {
        for (int id : {kIdFullDuplex, kIdSmoothing, kIdRecordFirst, kIdPlaybackMaster}) a.OnCheck(id, !a.Checked(id));
        a.OnEditChange(kIdLatency, "5");
        a.OnEditChange(kIdOutputDelay, "7");
        a.OnEditChange(kIdInputDelay, "-7");
        return false;
    };
    d.OnAdvanced(change_all);
    const AdapterConfiguration& after = d.Configuration();
    EXPECT_EQ(after.full_duplex, before.full_duplex);
    EXPECT_EQ(after.position_smoothing, before.position_smoothing);
    EXPECT_EQ(after.open_recording_first, before.open_recording_first);
    EXPECT_EQ(after.playback_master, before.playback_master);
    EXPECT_EQ(after.latency, before.latency);
    EXPECT_EQ(after.output_delay, before.output_delay);
    EXPECT_EQ(after.input_delay, before.input_delay);

    d.OnAdvanced([](AdvancedSettings& a) {
        a.OnCheck(kIdFullDuplex, false);
        a.OnEditChange(kIdLatency, "5");
        return true;
    });
    EXPECT_FALSE(d.Configuration().full_duplex);
    EXPECT_EQ(d.Configuration().latency, 220);
}

TEST_F(Dialogs, OkWritesSelectedCancelWritesNothingRescanKeepsIt) {
    MainDialog d(scanner);
    d.Init();
    EXPECT_EQ(d.OnCancel(), kIdCancel);
    EXPECT_FALSE(Registry::KeyExists(Hive::CurrentUser, selected));

    d.OnItemChanged(1, true, false);
    EXPECT_EQ(d.OnOk(), kIdOk);
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, selected, "Out"), 2u);
    EXPECT_EQ(Registry::GetString(Hive::CurrentUser, selected, "Out1"), "Out B");
    EXPECT_EQ(Registry::GetString(Hive::CurrentUser, selected, "In0"), "In A");
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, selected, "Fmt"), 16u);
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, selected, "Latency"), 8820u);
    for (const char* v : {"Duplex", "Open", "PosMode", "DTO"})
        EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, selected, v), 1u) << v;
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, selected, "OutDelay"), 0u);
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, selected, "InDelay"), 0u);

    d.OnRescan();
    EXPECT_TRUE(Registry::KeyExists(Hive::CurrentUser, selected));
    EXPECT_EQ(d.Configuration().name, "Selected");
    EXPECT_EQ(d.Text(kIdOutputTotal), "6");
    EXPECT_TRUE(d.ItemChecked(1));
}

TEST(DeviceImages, FollowDirectionChannelsAndOwnInterface) {
    struct Case {
        int direction, channels;
        bool own;
        int image;
    } cases[] = {{kOutput, 2, false, 1}, {kOutput, 1, false, 0}, {kOutput, 16, false, 5}, {kInput, 4, false, 10},
                 {kInput, 8, false, 12}, {kInput, 6, false, 8},  {kOutput, 6, true, 3},   {kInput, 2, true, 11}};
    for (const Case& c : cases) {
        AdapterDevice d;
        d.direction = c.direction;
        d.channels = c.channels;
        d.own_interface = c.own;
        EXPECT_EQ(DeviceImageIndex(d), c.image) << c.direction << " " << c.channels;
    }
}
