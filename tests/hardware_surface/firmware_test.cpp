// The firmware update of the program's own surface against simulated units with their boot
// loaders: each unit listens on its own output port and answers through the host's input; the test clock
// moves to the next due timer between service passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "../../surfacemodule/src/control.h"
#include "boot_loader_unit.h"
#include "hardware/surface/modinfo.h"
#include "hardware/surface/module_progress.h"
#include "hardware/surface/surface.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/midi_input.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/surface_input.h"
#include "platform/midi/midi_ports.h"
#include "surface_fixture.h"
#include "testsupport/checkout_paths.h"

namespace {

using namespace mizar;
using namespace mizar::hardware::surface;
using Bytes = std::vector<uint8_t>;
using surfacetest::BootLoaderUnit;

constexpr int kControlType = 0x48;
constexpr const char *kFirstPort = "First Unit", *kSecondPort = "Second Unit";

// The units' answers reach the host through a substituted input, as a driver would deliver them.
std::deque<int> g_input;
int next_input() {
    if (g_input.empty()) return -1;
    const int b = g_input.front();
    g_input.pop_front();
    return b;
}
bool input_waiting() {
    return !g_input.empty();
}

int out_port_named(const char* wanted) {
    for (int p = 1; p <= 16; ++p) {
        char name[64] = {};
        midi::MidiOutPortName(name, sizeof name, p);
        if (std::strcmp(name, wanted) == 0) return p;
    }
    return -1;
}

struct SimUnit {
    BootLoaderUnit sim;
    std::deque<std::pair<uint32_t, Bytes>> replies; // due when the cable has carried them
    Handle device = nullptr;
    bool on_capture = true;
    std::vector<int> states; // every state seen, repeats folded
    void Note() {
        const int s = device->data[127];
        if (states.empty() || states.back() != s) states.push_back(s);
    }
};

class FirmwareTest : public surfacetest::SurfaceTest {
protected:
    std::string Root() override { return SURFACE_STAGE_ROOT; }
    void SetUp() override {
        surfacetest::SurfaceTest::SetUp();
        // A new device starts on the first port: the units' ports follow it, so that a second unit
        // is never the same device as the first while it is added.
        platform::SetFakeMidiDevices({{"Units"}}, {{"Spare"}, {kFirstPort}, {kSecondPort}});
        midi::InitMidiRings();
        midi::OpenMidiPorts();
        midi::StopRealtimeTimer();
        platform::MidiDriverIdle(1000);
        midi::ReadSurfaceInputUnit(midi::kTakeEmpty);
        for (size_t i = 0; i < 3; ++i)
            platform::FakeMidiOutTake(i);
        g_input.clear();
        SetSurfaceInputSource(&next_input, &input_waiting);
    }
    void TearDown() override {
        SetSurfaceInputSource(nullptr, nullptr);
        midi::CloseMidiPorts();
        platform::SetFakeMidiDevices({}, {});
        surfacetest::SurfaceTest::TearDown();
    }
    SimUnit& AddUnit(const std::string& version, bool on_capture = true) {
        auto u = std::make_unique<SimUnit>();
        u->sim.version = version;
        u->on_capture = on_capture;
        if (!on_capture) { // the extender beside the main unit
            u->sim.serial[6] = '8';
            u->sim.device = 0x11;
        }
        const int port = out_port_named(on_capture ? kFirstPort : kSecondPort);
        EXPECT_GT(port, 0);
        u->device = AddDeviceOfModel(kControlType, on_capture ? 0 : 1);
        EXPECT_NE(u->device, nullptr);
        u->device->data[devhdr::kOutPort] = uint8_t(port - 1);
        u->device->data[devhdr::kInPort] = 0;
        SelectSurfaceDevice(u->device);
        TakeOverSurfacePorts();
        BindSurfaceDevice(true);
        units.push_back(std::move(u));
        return *units.back();
    }
    Handle AddDeviceOfModel(int type, int model) { return AddDevice(type, model); }
    // The unit's bytes arrive on its input: the host offers them to its device first.
    void Deliver(SimUnit& u, const std::vector<Bytes>& replies) {
        for (const Bytes& b : replies) {
            SelectSurfaceDevice(u.device);
            g_input.insert(g_input.end(), b.begin(), b.end());
            for (int i = 0; i < 8 && SurfaceInputWaiting(); ++i)
                ProcessSurfaceInput();
            u.Note();
            Collect(); // what the module said back
        }
    }
    // Everything sent since the last look goes to the units; their answers come back once the
    // cable (31,250 baud, 0.32 ms a byte) has carried the message and the answer.
    void Exchange() {
        Collect();
        for (auto& u : units)
            while (!u->replies.empty() && int32_t(u->replies.front().first - surfacetest::Now()) <= 0) {
                Bytes b = std::move(u->replies.front().second);
                u->replies.pop_front();
                Deliver(*u, {b});
            }
    }
    void Collect() {
        platform::MidiDriverIdle(2000);
        Bytes capture, second;
        for (auto& c : platform::FakeMidiOutTake(1))
            capture.insert(capture.end(), c.bytes.begin(), c.bytes.end());
        for (auto& c : platform::FakeMidiOutTake(2))
            second.insert(second.end(), c.bytes.begin(), c.bytes.end());
        for (auto& u : units) {
            const Bytes& wire = u->on_capture ? capture : second;
            if (wire.empty()) continue;
            wire_bytes += wire.size();
            uint32_t due = surfacetest::Now() + uint32_t(wire.size() * 32 / 100);
            for (Bytes& r : u->sim.Receive(wire)) {
                due += uint32_t(r.size() * 32 / 100);
                u->replies.emplace_back(due, std::move(r));
            }
        }
    }
    void Connect(SimUnit& u) {
        Deliver(u, {u.sim.Announce()});
        for (int i = 0; i < 4; ++i)
            Step();
    }
    // One service pass at the next time something is due.
    void Step() {
        uint32_t next = surfacetest::Now() + 50;
        for (auto& u : units) {
            const uint8_t* d = u->device->data;
            uint32_t timer;
            std::memcpy(&timer, d + 156, 4);
            if (d[127] != 0 && int32_t(timer - surfacetest::Now()) > 0 && int32_t(timer - next) < 0)
                next = timer;
            if (d[127] != 0 && int32_t(timer - surfacetest::Now()) <= 0) next = surfacetest::Now() + 1;
            if (!u->replies.empty() && int32_t(u->replies.front().first - next) < 0)
                next = u->replies.front().first;
        }
        if (int32_t(next - surfacetest::Now()) <= 0) next = surfacetest::Now() + 1;
        surfacetest::Now() = next;
        ServiceSurfaceDevice();
        for (auto& u : units)
            u->Note();
        Exchange();
        const SurfaceModuleProgress& p = SurfaceModuleProgressState();
        if (p.open)
            max_total = std::max(max_total, p.total), max_position = std::max(max_position, p.position);
    }
    // Steps until every unit is idle again (or the budget of passes is spent).
    void RunUntilIdle(int passes = 5000) {
        for (int i = 0; i < passes; ++i) {
            Step();
            if (std::all_of(units.begin(), units.end(), [](auto& u) { return u->device->data[127] == 0; }))
                return;
        }
        ADD_FAILURE() << "the update did not end";
    }
    static std::vector<int> Folded(const std::vector<int>& states) {
        // 10 and 12 alternate once per packet: shown once.
        std::vector<int> out;
        for (size_t i = 0; i < states.size(); ++i) {
            if (out.size() >= 2 && states[i] == out[out.size() - 2] && (states[i] == 10 || states[i] == 12) &&
                (out.back() == 10 || out.back() == 12))
                continue;
            if (!out.empty() && out.back() == states[i]) continue;
            out.push_back(states[i]);
        }
        return out;
    }
    static int Packets(const std::vector<int>& states) {
        return int(std::count(states.begin(), states.end(), 12));
    }
    std::vector<std::unique_ptr<SimUnit>> units;
    size_t wire_bytes = 0;
    int32_t max_total = 0, max_position = 0;
};

TEST_F(FirmwareTest, AnOldUnitIsUpdatedFromTheBootLoaderAndReportsTheNewVersion) {
    SimUnit& u = AddUnit("2010");
    Connect(u);
    RunUntilIdle();
    EXPECT_EQ(surfacetest::AlertsWith("Do you want to upload it?"), 1);
    const std::vector<int> want = {0, 1, 2, 3, 4, 5, 6, 9, 11, 10, 12, 13, 1, 2, 0};
    EXPECT_EQ(Folded(u.states), want);
    EXPECT_EQ(Packets(u.states), 254);
    EXPECT_EQ(u.sim.image_bytes, size_t(control::fw::kImageBytes));
    EXPECT_EQ(u.sim.packets, 254);
    EXPECT_EQ(u.sim.restarts, 1);
    EXPECT_EQ(u.sim.version, "2100");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(u.device->data + devhdr::kVersion + 1), 3), "100");
    EXPECT_EQ(u.device->data[126], 1);
    EXPECT_EQ(max_total, control::fw::kImageBytes);
    EXPECT_EQ(max_position, control::fw::kImageBytes);
    EXPECT_FALSE(SurfaceModuleProgressState().open) << "closed when the last unit went idle";
    // The image went as its own messages, each a whole packet ending with F7.
    EXPECT_EQ(u.sim.bad_packets, 0);
    // Connecting again: the new version is current, nothing more happens.
    u.states.clear();
    Connect(u);
    RunUntilIdle();
    EXPECT_EQ(Folded(u.states), (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(surfacetest::AlertsWith("Do you want to upload it?"), 1);
}

TEST_F(FirmwareTest, TwoOldUnitsAreAskedOnceAndShareTheProgressWindow) {
    SimUnit& a = AddUnit("2010");
    SimUnit& b = AddUnit("2080", false);
    // Both shake hands at once: their version queries are staggered by 500 ms.
    Deliver(a, {a.sim.Announce()});
    Deliver(b, {b.sim.Announce()});
    for (int i = 0; i < 10 && (a.device->data[127] != 1 || b.device->data[127] != 1); ++i)
        Step();
    uint32_t ta, tb;
    std::memcpy(&ta, a.device->data + 156, 4);
    std::memcpy(&tb, b.device->data + 156, 4);
    EXPECT_EQ(a.device->data[127], 1);
    EXPECT_EQ(b.device->data[127], 1);
    EXPECT_EQ(tb - ta, 500u);
    RunUntilIdle();
    EXPECT_EQ(surfacetest::AlertsWith("Do you want to upload it?"), 1);
    for (SimUnit* u : {&a, &b}) {
        EXPECT_EQ(u->sim.image_bytes, size_t(control::fw::kImageBytes));
        EXPECT_EQ(u->sim.version, "2100");
        EXPECT_EQ(u->device->data[127], 0);
    }
    EXPECT_EQ(max_total, 2 * control::fw::kImageBytes);
    EXPECT_EQ(SurfaceModuleProgressState().opens, 1);
}

TEST_F(FirmwareTest, AUnitWithoutAutomaticStartShowsTheManualStartAndWaitsForTheOthers) {
    // The question that a second unit of the model asks would take the surfaces over, and the
    // refresh after it starts the new unit's version query before its first state is noted.
    app::SetAlertSurfaceMirror({});
    SimUnit& a = AddUnit("2010");
    SimUnit& b = AddUnit("1F00", false);
    b.sim.automatic_start = false;
    Connect(a);
    Connect(b);
    bool shown = false;
    for (int i = 0; i < 5000 && !shown; ++i) {
        Step();
        if (b.device->data[127] == 7) {
            shown = true;
            EXPECT_NE(b.sim.Line(0).find("Switch this unit off, then hold down REC/RDY 1,"),
                      std::string::npos)
                << b.sim.Line(0);
            EXPECT_NE(b.sim.Line(1).find("REC/RDY 2 and SELECT 1, and switch it on."), std::string::npos);
        }
    }
    ASSERT_TRUE(shown);
    // The second question comes only when no unit is in the automatic steps any more.
    EXPECT_EQ(surfacetest::AlertsWith("start their boot loader manually"), 0);
    for (int i = 0; i < 5000 && b.device->data[127] == 7; ++i) {
        const int sa = a.device->data[127];
        if (sa == 1 || sa == 2 || (sa >= 4 && sa <= 6)) {
            EXPECT_EQ(surfacetest::AlertsWith("start their boot loader manually"), 0) << "asked while " << sa;
        }
        Step();
    }
    EXPECT_EQ(surfacetest::AlertsWith("start their boot loader manually"), 1);
    EXPECT_EQ(b.device->data[127], 8);
    b.sim.StartByHand();
    RunUntilIdle();
    EXPECT_EQ(b.sim.version, "2100");
    EXPECT_EQ(a.sim.version, "2100");
    EXPECT_EQ(surfacetest::AlertsWith("Do you want to upload it?"), 1);
    const std::vector<int> want = {0, 1, 2, 3, 4, 5, 6, 7, 8, 6, 9, 11, 10, 12, 13, 1, 2, 0};
    EXPECT_EQ(Folded(b.states), want);
}

TEST_F(FirmwareTest, ADroppedPacketReplyAsksRetryAndTheUpdateStartsAgainAtTheBootLoader) {
    SimUnit& u = AddUnit("2010");
    u.sim.drop_packet_reply = 5;
    app::AlertTestAnswers({2, 2}); // OK, then Retry
    Connect(u);
    RunUntilIdle();
    EXPECT_EQ(surfacetest::AlertsWith("writing a data packet failed"), 1);
    const std::string name(reinterpret_cast<const char*>(u.device->data + 14));
    EXPECT_EQ(
        surfacetest::AlertsWith("While updating the firmware of " + name + ", writing a data packet failed."),
        1);
    const std::vector<int> folded = Folded(u.states);
    const std::vector<int> want = {0, 1, 2, 3, 4, 5, 6, 9, 11, 10, 12, 4, 5, 6, 9, 11, 10, 12, 13, 1, 2, 0};
    EXPECT_EQ(folded, want);
    EXPECT_EQ(u.sim.erases, 2);
    EXPECT_EQ(u.sim.version, "2100");
}

TEST_F(FirmwareTest, CancelAfterAFailedEraseRestartsTheUnitAndLeavesItConnected) {
    SimUnit& u = AddUnit("2010");
    u.sim.fail_erase = true;
    app::AlertTestAnswers({2, 1}); // OK, then Cancel
    Connect(u);
    RunUntilIdle();
    EXPECT_EQ(surfacetest::AlertsWith("erasing the FLASH memory failed"), 1);
    EXPECT_EQ(u.sim.restarts, 1);
    EXPECT_EQ(u.sim.version, "2010");
    EXPECT_EQ(u.device->data[127], 0);
    EXPECT_EQ(u.device->data[126], 1);
    // The restarted unit is not updated again in this run.
    EXPECT_EQ(u.sim.erases, 1);
    EXPECT_EQ(surfacetest::AlertsWith("Do you want to upload it?"), 1);
}

TEST_F(FirmwareTest, CancelAtTheFirstQuestionLeavesEveryWaitingUnitIdle) {
    SimUnit& a = AddUnit("2010");
    SimUnit& b = AddUnit("2080", false);
    app::AlertTestAnswers({1}); // Cancel
    Connect(a);
    Connect(b);
    RunUntilIdle();
    EXPECT_EQ(surfacetest::AlertsWith("Do you want to upload it?"), 1);
    for (SimUnit* u : {&a, &b}) {
        EXPECT_EQ(u->device->data[127], 0);
        EXPECT_EQ(u->device->data[126], 1);
        EXPECT_EQ(u->sim.boot_starts, 0);
    }
}

TEST_F(FirmwareTest, WriteFirmwareStartsAtTheBootLoaderOrAtTheEraseWithAModifier) {
    SimUnit& u = AddUnit("2100");
    Connect(u);
    RunUntilIdle();
    auto write = reinterpret_cast<void (*)()>(
        platform::FindSymbol(SurfaceModuleForType(kControlType)->library, "MizarControlWriteFirmware"));
    auto status = reinterpret_cast<int32_t (*)(char*, int32_t, int32_t)>(
        platform::FindSymbol(SurfaceModuleForType(kControlType)->library, "MizarControlFirmwareStatus"));
    ASSERT_NE(write, nullptr);
    ASSERT_NE(status, nullptr);
    SelectSurfaceDevice(u.device);
    u.states.clear();
    write();
    EXPECT_EQ(u.device->data[127], 4);
    u.Note();
    RunUntilIdle();
    EXPECT_EQ(Folded(u.states), (std::vector<int>{4, 5, 6, 9, 11, 10, 12, 13, 1, 2, 0}));
    EXPECT_EQ(surfacetest::AlertsWith("Do you want to upload it?"), 0);
    // With the boot loader already running (the extend key held) the erase comes first.
    u.sim.StartByHand();
    auto* modifiers = static_cast<uint16_t*>(SurfaceHostTable[HostSlot(201)]);
    *modifiers = 0x01;
    SelectSurfaceDevice(u.device);
    write();
    *modifiers = 0;
    EXPECT_EQ(u.device->data[127], 9);
    char text[64];
    Step();
    auto sent = [&] {
        uint32_t n;
        std::memcpy(&n, u.device->data + 152, 4);
        return n;
    };
    for (int i = 0; i < 2000 && !(u.device->data[127] == 12 && sent() > 5000); ++i)
        Step();
    SelectSurfaceDevice(u.device);
    const int32_t bar = status(text, sizeof text, 200);
    EXPECT_STREQ(
        text,
        (std::string(reinterpret_cast<char*>(u.device->data + 14)) + ": Transmitting firmware").c_str());
    EXPECT_GT(bar, 0);
    EXPECT_LT(bar, 200);
    RunUntilIdle();
    EXPECT_EQ(u.sim.erases, 2);
}

} // namespace
