// The Portix pages against a simulated interface: it reads our requests from the Capture port
// and answers through the Loopback input.
#include <vector>

#include "../midiengine/engine_fixture.h"
#include "midiengine/portix.h"

using namespace enginetest;
using namespace mizar::midi;

namespace {

constexpr int kCaptureOut = 2;

// Holds the state of the simulated interface. parameters is its memory, indexed by parameter
// number; silent stops the answers, but each captured message is still logged in seen.
struct Simulator {
    bool silent = false;
    uint8_t digits[3] = {'1', '2', '3'};
    int parameters[128] = {};
    std::vector<std::vector<uint8_t>> seen;
};
Simulator* g_sim = nullptr;

bool Maker(const std::vector<uint8_t>& m) {
    return m.size() > 5 && m[0] == 0xF0 && m[1] == kPortixMaker[0] && m[2] == kPortixMaker[1] &&
           m[3] == kPortixMaker[2] && m[4] == kPortixDevice;
}

// Completes a reply given as F0, device, body: the three maker bytes go in right after F0 and F7
// goes at the end. F0, device, 7B becomes F0, maker, device, 7B, F7.
void Answer(std::vector<uint8_t> reply) {
    reply.insert(reply.begin() + 1, kPortixMaker, kPortixMaker + 3);
    reply.push_back(0xF7);
    platform::MidiLoopbackInject(reply.data(), reply.size());
}

// One millisecond of the simulated world: the interface answers, the driver and the engine run.
void SimulatorIdle() {
    // Waits are measured on the fake clock, so it has to move here; otherwise the wait for a
    // silent interface would not end.
    g_fake_now += 1000;
    for (auto& c : platform::MidiCaptureTake()) {
        const std::vector<uint8_t>& m = c.bytes;
        g_sim->seen.push_back(m);
        if (g_sim->silent || !Maker(m)) continue;
        if (m[5] == 0x0B)
            Answer({0xF0, kPortixDevice, 0x7B, 0x00, 0x01, g_sim->digits[0], g_sim->digits[1], g_sim->digits[2]});
        else if (m[5] == 0x14 && m.size() >= 12) {
            // A value travels as two nibbles because SysEx data bytes stay below 0x80: 0x4B goes
            // out as 4 and 0x0B, and the write branch below joins them again.
            int v = g_sim->parameters[m[10]];
            Answer({0xF0, kPortixDevice, 0x13, 0x00, 0x00, 0x01, 0x23, m[10], uint8_t(v >> 4), uint8_t(v & 15)});
        } else if (m[5] == 0x13 && m.size() >= 14)
            g_sim->parameters[m[10]] = m[12] << 4 | m[13];
    }
    platform::MidiDriverIdle(2000);
    RunEngineTick();
}

class PortixTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_fake_now = 1'000'000;
        SetMicrosecondClockSource(fake_clock);
        OpenMidiPorts();
        StopRealtimeTimer();
        platform::MidiCaptureTake();
        // SimulatorIdle dereferences g_sim, so it is set before the hook goes in and cleared only
        // after the hook is gone.
        g_sim = &sim;
        Portix() = {};
        PortixHookSet().idle = SimulatorIdle;
    }
    void TearDown() override {
        PortixHookSet() = {};
        Portix() = {};
        g_sim = nullptr;
        EngineTest::TearDown();
    }
    Simulator sim;
};

TEST_F(PortixTest, VersionAndParametersFromTheInterface) {
    sim.parameters[kPortixTvFormat] = 2;
    sim.parameters[kPortixLtcFreewheel] = 0x35;
    PortixOpen(kCaptureOut);
    EXPECT_EQ(Portix().version, "1.2.3");
    EXPECT_EQ(PortixVersionText(), "1.2.3");
    EXPECT_EQ(PortixVersionQuery(), 123);
    // The interface's number is one higher than the setting: 2 read gives 1 here, and the settings
    // test below sends 1 as 2.
    EXPECT_EQ(Portix().tv_format, 1);
    EXPECT_EQ(Portix().ltc_freewheel, 0x35);

    PortixWriteParameter(kPortixVitcFreewheel, 0x4B);
    // The written message stays in the capture port until an idle step hands it to the simulator.
    SimulatorIdle();
    EXPECT_EQ(PortixReadParameter(kPortixVitcFreewheel), 0x4B) << "written as nibbles, read back";
}

TEST_F(PortixTest, ASilentInterfaceIsNotRecognizedAndKeepsItsSettings) {
    sim.silent = true;
    Portix().ltc_freewheel = 7;
    uint64_t start = g_fake_now;
    PortixOpen(kCaptureOut);
    EXPECT_EQ(PortixVersionText(), "(not recognized)");
    EXPECT_EQ(Portix().ltc_freewheel, 7);
    // Each idle step is 1 ms, which leaves room for a small overshoot; a second attempt would take
    // about 120 ms.
    EXPECT_GE(g_fake_now - start, 60'000u);
    EXPECT_LE(g_fake_now - start, 62'000u) << "one wait of 60 ms, nothing retried";
    EXPECT_EQ(PortixReadParameter(kPortixLtcFreewheel), -1);
}

TEST_F(PortixTest, AllSettingsGoOutAndJamSyncIsPointedOut) {
    Portix().port = kCaptureOut;
    Portix().smpte_type = 1;
    Portix().tv_format = 1;
    Portix().refresh = 0x0100;
    Portix().vitc_line1 = 10;
    Portix().vitc_line2 = 3;
    PortixSettingChanged(true, 1, 9);
    SimulatorIdle();
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Please note that Jam Sync");
    std::vector<uint8_t> timecode;
    // Keeps the last message that matches, should several go out.
    for (auto& m : sim.seen)
        if (m.size() > 9 && m[1] == kPortixFamily[0] && m[3] == kPortixFamily[2] && m[8] == 0x01) timecode = m;
    ASSERT_FALSE(timecode.empty());
    EXPECT_EQ(timecode[10], 0x10 | 0x04 | 0x20 | 0x02) << "VITC, 25 fps, refresh flags";
    EXPECT_EQ(timecode[11], 1);
    EXPECT_EQ(timecode[12], 10 | 0x40);
    EXPECT_EQ(timecode[13], 14);
    EXPECT_EQ(sim.parameters[kPortixTvFormat], 2);
}

} // namespace
