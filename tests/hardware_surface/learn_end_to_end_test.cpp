// Learning a control of the program's own surface on the virtual ports: the unit's V-Pot turns on
// "Loopback" while "Learn Message" is on, the device service hands the messages to the selected
// record, and switching learning off completes it from the V-Pot's element template.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hardware/surface/assignment_list.h"
#include "hardware/surface/assignments.h"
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
constexpr int kControlType = 0x48;

int out_port_named(const char* wanted) {
    for (int p = 1; p <= 8; ++p) {
        char name[64] = {};
        midi::MidiOutPortName(name, sizeof name, p);
        if (std::strcmp(name, wanted) == 0) return p;
    }
    return -1;
}

class LearnEndToEndTest : public surfacetest::SurfaceTest {
protected:
    std::string Root() override { return SURFACE_STAGE_ROOT; }
    void SetUp() override {
        surfacetest::SurfaceTest::SetUp();
        platform::SetFakeMidiDevices({}, {});
        midi::InitMidiRings();
        midi::OpenMidiPorts();
        midi::StopRealtimeTimer(); // the test reads the input between steps
        platform::MidiDriverIdle(1000);
        midi::ReadSurfaceInputUnit(midi::kTakeEmpty);
        const int capture = out_port_named(platform::kCapturePortName);
        ASSERT_GT(capture, 0);
        device = AddDevice(kControlType, 0);
        ASSERT_NE(device, nullptr);
        device->data[devhdr::kOutPort] = uint8_t(capture - 1);
        device->data[devhdr::kInPort] = 0;
        SelectSurfaceDevice(device);
        TakeOverSurfacePorts();
        BindSurfaceDevice(true);
        platform::MidiCaptureTake();
    }
    void TearDown() override {
        SetLearnMode(0);
        midi::CloseMidiPorts();
        surfacetest::SurfaceTest::TearDown();
    }
    void Arrive(const Bytes& b) {
        platform::MidiLoopbackInject(b.data(), b.size());
        platform::MidiDriverIdle(1000);
        SelectSurfaceDevice(device);
        ProcessSurfaceInput();
    }
    Handle device = nullptr;
};

TEST_F(LearnEndToEndTest, AVPotTurnedWhileLearningBecomesItsRecord) {
    Handle h = NewAssignment(nullptr, "Resonance");
    ASSERT_NE(h, nullptr);
    SetLearnMode(1);
    for (int i = 0; i < 40; ++i) {
        Arrive({0xB0, 0x10, uint8_t(i % 2 ? 0x41 : 0x01)}); // V-Pot 1, one step either way
        if (i == 12 || i == 27) Arrive({0x90, 0x3C, 0x7F}); // a stray button
    }
    EXPECT_TRUE(LearnedSomething());
    SetLearnMode(0);
    ASSERT_GE(AssignmentPosition(h), 0);
    const uint8_t* d = nullptr;
    uint32_t n = 0;
    ASSERT_TRUE(AssignmentItem(h, kItemMessage, &d, &n));
    EXPECT_EQ(Bytes(d, d + n), (Bytes{0xB0, 0x10, kValueByte}));
    EXPECT_EQ(AsgDevice(h->data), SurfaceIdOf(device));
    EXPECT_EQ(AsgElement(h->data), 138u); // the first V-Pot, behind the module's gap of numbers
    EXPECT_EQ(AssignmentItemString(h, kItemName).empty(), false);
    EXPECT_NE(AssignmentItemString(h, kItemName), "Learned");
    EXPECT_EQ(AsgMode(h->data), kModeRelative);
    EXPECT_EQ(h->data[asg::kFormat], 3);
}

} // namespace
