#include "adaptercfg/adapter_store.h"

#include "platform/store/registry.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

using namespace mizar::adaptercfg;
using mizar::platform::Hive;
using mizar::platform::Registry;

namespace {

AdapterDevice Device(const std::string& name, int dir, uint32_t id, int channels, std::initializer_list<int> columns,
                     int row = 7) {
    AdapterDevice d;
    d.SetName(name);
    d.direction = dir;
    d.device_id = id;
    d.channels = channels;
    for (int c : columns) d.matrix.Set(row, c);
    d.valid = true;
    return d;
}

class Configurations : public ::testing::Test {
protected:
    mizar::test::ScopedHome home;
    std::deque<AdapterDevice> devices{Device("Out A", kOutput, 0, 2, {2, 3}), Device("Out B", kOutput, 1, 4, {2}),
                                      Device("In A", kInput, 0, 2, {2, 3})};
    const std::string key = std::string(kConfigurationsRoot) + "\\Studio";

    // A complete configuration key holding "Out A" and "In A".
    void WriteComplete() {
        auto set = [&](const char* n, uint32_t v) { Registry::SetDword(Hive::CurrentUser, key, n, v); };
        set("Out", 1);
        Registry::SetString(Hive::CurrentUser, key, "Out0", "Out A");
        set("In", 1);
        Registry::SetString(Hive::CurrentUser, key, "In0", "In A");
        set("Fmt", 16);
        set("Duplex", 1);
        set("Open", 0);
        set("PosMode", 1);
        set("DTO", 1);
        set("Latency", 4410);
        set("OutDelay", 0);
        set("InDelay", 0);
    }
    ReadResult Read(AdapterConfiguration& c) { return ReadAdapterConfiguration(0, devices, c); }
};

} // namespace

TEST_F(Configurations, NewConfigurationDefaults) {
    AdapterConfiguration c;
    EXPECT_EQ(c.resolution, 2);
    EXPECT_EQ(c.shown_width, 2);
    EXPECT_EQ(c.latency, 8820);
    EXPECT_EQ(c.output_delay, 0);
    EXPECT_TRUE(c.full_duplex && c.position_smoothing && c.open_recording_first && c.playback_master);
    EXPECT_TRUE(c.matrix.IsEmpty());
}

TEST_F(Configurations, ReadsValuesAndClampsTimes) {
    WriteComplete();
    AdapterConfiguration c;
    ASSERT_EQ(Read(c), ReadResult::Read);
    EXPECT_EQ(c.name, "Studio");
    EXPECT_EQ(c.output_channels, 2);
    EXPECT_EQ(c.input_channels, 2);
    EXPECT_EQ(c.latency, 4410);
    EXPECT_FALSE(c.open_recording_first);

    struct Case {
        const char* name;
        int32_t stored;
        int AdapterConfiguration::* field;
        int loaded;
    } cases[] = {
        {"Latency", 0, &AdapterConfiguration::latency, 1},
        {"Latency", 30000, &AdapterConfiguration::latency, 22050},
        {"Latency", -5, &AdapterConfiguration::latency, 1},
        {"OutDelay", -30000, &AdapterConfiguration::output_delay, -22050},
        {"InDelay", 30000, &AdapterConfiguration::input_delay, 22050},
        {"InDelay", -440, &AdapterConfiguration::input_delay, -440},
    };
    for (const Case& k : cases) {
        WriteComplete();
        Registry::SetDword(Hive::CurrentUser, key, k.name, uint32_t(k.stored));
        AdapterConfiguration r;
        ASSERT_EQ(Read(r), ReadResult::Read) << k.name;
        EXPECT_EQ(r.*k.field, k.loaded) << k.name << " " << k.stored;
    }
}

TEST_F(Configurations, MissingPosModeMeansPlaybackMaster) {
    WriteComplete();
    Registry::SetDword(Hive::CurrentUser, key, "PosMode", 0);
    AdapterConfiguration off;
    ASSERT_EQ(Read(off), ReadResult::Read);
    EXPECT_FALSE(off.playback_master);
    Registry::DeleteValue(Hive::CurrentUser, key, "PosMode");
    AdapterConfiguration c;
    ASSERT_EQ(Read(c), ReadResult::Read);
    EXPECT_TRUE(c.playback_master);
}

TEST_F(Configurations, MissingValuesAndMissingOutputsDropTheConfiguration) {
    for (const char* value : {"Out", "Out0", "In", "In0", "Fmt", "Duplex", "Open", "DTO", "Latency", "OutDelay", "InDelay"}) {
        WriteComplete();
        Registry::DeleteValue(Hive::CurrentUser, key, value);
        AdapterConfiguration c;
        EXPECT_EQ(Read(c), ReadResult::Dropped) << value;
    }

    // A vanished output is passed over; with none left the configuration goes.
    WriteComplete();
    Registry::SetDword(Hive::CurrentUser, key, "Out", 2);
    Registry::SetString(Hive::CurrentUser, key, "Out0", "Gone");
    Registry::SetString(Hive::CurrentUser, key, "Out1", "Out B");
    AdapterConfiguration kept;
    ASSERT_EQ(Read(kept), ReadResult::Read);
    ASSERT_EQ(kept.outputs.size(), 1u);
    EXPECT_EQ(kept.outputs[0]->name, "Out B");

    WriteComplete();
    Registry::SetString(Hive::CurrentUser, key, "Out0", "out a"); // names match with case
    AdapterConfiguration dropped;
    EXPECT_EQ(Read(dropped), ReadResult::Dropped);

    AdapterConfiguration none;
    EXPECT_EQ(ReadAdapterConfiguration(1, devices, none), ReadResult::End);
}

TEST_F(Configurations, AddingAndRemovingDevicesFollowsTheirFormats) {
    AdapterDevice only24 = Device("24 only", kOutput, 5, 2, {3});
    AdapterConfiguration c;
    c.AddDevice(&devices[0]);
    EXPECT_EQ(c.resolution, 2);
    c.AddDevice(&only24);
    EXPECT_EQ(c.resolution, 3);
    EXPECT_EQ(c.output_channels, 4);

    // Out B (id 1) goes between id 0 and id 5.
    c.AddDevice(&devices[1]);
    ASSERT_EQ(c.outputs.size(), 3u);
    EXPECT_EQ(c.outputs[1], &devices[1]);
    EXPECT_TRUE(c.matrix.IsEmpty()); // 16 bits only meets 24 bits only
    EXPECT_EQ(c.resolution, 0);
    EXPECT_FALSE(c.ChooseResolution(2));

    c.RemoveDevice(&devices[1]);
    EXPECT_FALSE(devices[1].selected);
    EXPECT_TRUE(c.matrix.Cell(7, 3));
    EXPECT_TRUE(c.ChooseResolution(3));
    EXPECT_EQ(c.shown_width, 3);
    c.RemoveDevice(&only24);
    c.RemoveDevice(&devices[0]);
    EXPECT_TRUE(c.matrix.IsEmpty());
    EXPECT_EQ(c.resolution, 3);
    EXPECT_EQ(c.output_channels, 0);
}

TEST_F(Configurations, WrittenConfigurationReadsBack) {
    AdapterConfiguration c;
    c.AddDevice(&devices[1]);
    c.AddDevice(&devices[0]);
    c.AddDevice(&devices[2]);
    c.SetLatency(100 * int64_t(kSamplesPerMs));
    c.SetOutputDelay(-440);
    c.playback_master = false;
    c.open_recording_first = false;
    WriteAdapterConfiguration(c, "Selected");
    EXPECT_EQ(Registry::GetString(Hive::CurrentUser, std::string(kConfigurationsRoot) + "\\Selected", "Out0"), "Out A");

    AdapterConfiguration r;
    ASSERT_EQ(ReadAdapterConfiguration(0, devices, r), ReadResult::Read);
    EXPECT_EQ(r.name, "Selected");
    EXPECT_EQ(r.outputs, c.outputs);
    EXPECT_EQ(r.inputs, c.inputs);
    EXPECT_EQ(r.latency, 4400);
    EXPECT_EQ(r.output_delay, -440);
    EXPECT_EQ(r.resolution, 2);
    EXPECT_FALSE(r.playback_master);
    EXPECT_FALSE(r.open_recording_first);
    EXPECT_TRUE(r.full_duplex);

    MarkSelection(devices, AdapterConfiguration());
    EXPECT_FALSE(devices[0].selected || devices[1].selected || devices[2].selected);
    MarkSelection(devices, r);
    EXPECT_TRUE(devices[0].selected && devices[1].selected && devices[2].selected);
}
