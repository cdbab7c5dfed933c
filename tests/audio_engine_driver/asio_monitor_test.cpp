// Direct monitoring of the ASIO family: the gain and pan words, the monitors set at open, by
// input levels and routes and turned off at close, and the stand-in's monitor in the device.
#include "driver_fixture.h"

namespace mizar::audio {
namespace {

using test_driver::DriverTest;
namespace pa = platform::asio;

TEST(AsioMonitorWords, GainFollowsTheFaderLawAndPanSpansTheWord) {
    struct Gain {
        int32_t level, gain;
    };
    const Gain gains[] = {{0, 0},   {90, 0x20000000},      {127, 1069035918}, {64, 271484352},
                          {-1, -1}, {90 << 24, 0x20000000}}; // a raw level uses its 7-bit part
    for (const Gain& g : gains)
        EXPECT_EQ(AsioMonitorGain(g.level), g.gain) << g.level;
    struct Pan {
        int32_t pan, word;
    };
    const Pan pans[] = {{0, 0}, {64, 0x40000000}, {126, 126 << 24}, {127, 0x7fffffff}, {-5, -1}};
    for (const Pan& p : pans)
        EXPECT_EQ(AsioMonitorPan(p.pan), p.word) << p.pan;
}

using AsioMonitor = DriverTest;

TEST_F(AsioMonitor, OpenSetsEveryInputOffOnItsPairAndLevelsAndRoutesFollow) {
    AsioDriver d;
    d.asio.driver_name = "Null";
    ASSERT_EQ(d.OpenDevice(), 0);
    ASSERT_EQ(d.inputs, 2);
    platform::AudioDevice* dev = d.host()->device();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(d.monitor_available[i]);
        EXPECT_EQ(d.monitors[i].output, 0);
        EXPECT_EQ(d.monitors[i].gain, 0);
        EXPECT_EQ(d.monitors[i].state, 0);
        EXPECT_EQ(d.monitors[i].pan, i == 0 ? 0 : 0x7fffffff);
        int32_t out = 0;
        float l = 1, r = 1;
        ASSERT_TRUE(dev->MonitorOf(i, &out, &l, &r));
        EXPECT_EQ(out, -1); // off in the device
    }
    struct Case {
        int32_t left, right;
        int32_t gain, pan;
    };
    const Case cases[] = {
        {90, 90, 0x20000000, 0x40000000},       // equal: centre
        {90, 45, 0x20000000, 32 << 24},         // B * 64 / A
        {45, 90, 0x20000000, (127 - 32) << 24}, // 127 - A * 64 / B
        {0, 127, AsioMonitorGain(127), 0x7fffffff},
        {-20, 0, 0, 0x40000000}, // negative levels count as 0
    };
    for (const Case& c : cases) {
        d.SetInputLevel(0, c.left, c.right);
        EXPECT_EQ(d.monitors[0].gain, c.gain) << c.left << " " << c.right;
        EXPECT_EQ(d.monitors[0].pan, c.pan) << c.left << " " << c.right;
        EXPECT_EQ(d.monitors[0].state, c.gain != 0);
    }
    d.SetInputLevel(1, 90, 90);
    int32_t out = -1;
    float l = 0, r = 0;
    ASSERT_TRUE(dev->MonitorOf(1, &out, &l, &r));
    EXPECT_EQ(out, 0);
    EXPECT_NEAR(l, 0.5f, 1e-6);
    EXPECT_NEAR(r, 0.5f, 1e-6);
    // Routes: the first destination, the input's own pair when negative, no bus.
    d.SetInputRoute(1, 3, 4);
    EXPECT_EQ(d.monitors[1].output, 3);
    d.SetInputRoute(1, -1, -1);
    EXPECT_EQ(d.monitors[1].output, 0);
    d.SetInputRoute(1, int16_t(d.outputs + 2), -1);
    EXPECT_EQ(d.monitors[1].output, 0);
    // With software monitoring a monitor that is off stays off.
    d.asio.flags |= kAsioFlagSoftwareMonitoring;
    d.SetInputLevel(0, 0, 0);
    d.SetInputLevel(0, 90, 90);
    EXPECT_EQ(d.monitors[0].gain, 0);
    d.SetInputLevel(1, 64, 64); // on: follows the level
    EXPECT_EQ(d.monitors[1].gain, AsioMonitorGain(64));
    d.CloseDevice();
}

TEST_F(AsioMonitor, CloseTurnsEveryMonitorOff) {
    AsioDriver d;
    d.asio.driver_name = "Null";
    ASSERT_EQ(d.OpenDevice(), 0);
    d.SetInputLevel(0, 90, 90);
    d.SetInputLevel(1, 90, 90);
    EXPECT_EQ(d.monitors[1].state, 1);
    d.CloseDevice();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(d.monitors[i].gain, 0);
        EXPECT_EQ(d.monitors[i].state, 0);
        EXPECT_FALSE(d.monitor_available[i]);
    }
}

} // namespace
} // namespace mizar::audio
