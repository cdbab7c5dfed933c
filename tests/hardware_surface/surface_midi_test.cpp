// Surface MIDI against the virtual ports: bytes injected on "Loopback" reach the modules, and
// what they send is read back on "Capture".
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hardware/surface/surface.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/midi_input.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/surface_input.h"
#include "platform/midi/midi_ports.h"
#include "surface_fixture.h"

namespace {

using namespace mizar;
using namespace mizar::hardware::surface;
using Bytes = std::vector<uint8_t>;

constexpr int kCapturePort = 1; // surface ports count the output records from 0

// Runs the surface layer between two fake ports. A test injects bytes with Inject and drives the
// input itself with ProcessSurfaceInput or the read calls; what the layer sends is collected with
// MidiCaptureTake.
class SurfaceMidiTest : public surfacetest::SurfaceTest {
protected:
    void SetUp() override {
        surfacetest::SurfaceTest::SetUp();
        platform::SetFakeMidiDevices({}, {});
        midi::InitMidiRings();
        midi::OpenMidiPorts();
        midi::StopRealtimeTimer(); // the test reads the input between steps
        platform::MidiDriverIdle(1000);
        // Anything the opening of the ports left on the input or output side is thrown away, so a
        // test sees only the bytes it caused.
        midi::ReadSurfaceInputUnit(midi::kTakeEmpty);
        platform::MidiCaptureTake();
    }
    // The sender and port flag hooks outlive a test and must go back to null, or the next test's
    // sends would end in the broadcast test's lambda.
    void TearDown() override {
        SetSurfaceBlockSender(nullptr);
        SetSurfacePortFlags(nullptr, nullptr);
        midi::CloseMidiPorts();
        surfacetest::SurfaceTest::TearDown();
    }
    void Inject(const Bytes& b) {
        platform::MidiLoopbackInject(b.data(), b.size());
        platform::MidiDriverIdle(1000);
    }
};

TEST_F(SurfaceMidiTest, LongSendsLeaveInChunksOnCapture) {
    char name[64] = {};
    // The engine's name call counts one higher than the surface ports: surface port 1 is asked for
    // as 2.
    midi::MidiOutPortName(name, sizeof name, kCapturePort + 1);
    ASSERT_STREQ(name, platform::kCapturePortName);
    SurfaceRoutePort() = kCapturePort;
    Bytes data(70000);
    // Values run from 0 to 126, so no byte has the status bit. Since 32767 is 258 * 127 + 1, each
    // full chunk shifts the pattern by one, and chunks in the wrong order would show in the joined
    // bytes.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i % 127);
    SurfaceMidiSend(data.data(), int32_t(data.size()));
    platform::MidiDriverIdle(2000);
    std::vector<size_t> sizes;
    Bytes joined;
    for (auto& c : platform::MidiCaptureTake()) {
        sizes.push_back(c.bytes.size());
        joined.insert(joined.end(), c.bytes.begin(), c.bytes.end());
    }
    // 70000 - 2 * 32767 leaves 4466 for the last chunk.
    EXPECT_EQ(sizes, (std::vector<size_t>{32767, 32767, 4466}));
    EXPECT_EQ(joined, data);
    EXPECT_EQ(SurfaceBytesSent(), 70000u);
}

// The sender lambda captures nothing, so its list lives at namespace scope and has to be cleared
// before use.
std::vector<int> g_sent_to;
TEST_F(SurfaceMidiTest, BroadcastSendsOncePerGroupOfPorts) {
    g_sent_to.clear();
    SetSurfaceBlockSender([](int port, const uint8_t*, int32_t) { g_sent_to.push_back(port); });
    SetSurfacePortFlags(
        [](int p) -> uint32_t {
            return std::vector<uint32_t>{0, 2, 1, 0, 0}[size_t(p)];
        },
        [] { return 5; });
    SurfaceRoutePort() = 256 + 1;
    const uint8_t b[3] = {0xB0, 1, 2};
    SurfaceMidiSend(b, 3);
    // With flags 0, 2, 1, 0, 0, port 1 is sent to while its neighbours 0 and 2 are not; ports 3
    // and 4 each get the block.
    EXPECT_EQ(g_sent_to, (std::vector<int>{1, 3, 4}));
    // The broadcast visits several ports but must leave the route value as it found it.
    EXPECT_EQ(SurfaceRoutePort(), 257);
    g_sent_to.clear();
    midi::CloseMidiPorts(); // nothing leaves while the ports are closed
    SurfaceMidiSend(b, 3);
    EXPECT_TRUE(g_sent_to.empty());
}

TEST_F(SurfaceMidiTest, ReadUngetAndReadAgainComesFromTheRing) {
    Inject({0x90, 0x40, 0x64, 0x80, 0x41, 0x00});
    uint8_t first[3] = {}, again[3] = {};
    SurfaceMidiResetInput();
    EXPECT_EQ(SurfaceMidiReadBytes(first, 3, 100), 0x90);
    SurfaceMidiUngetBytes(3);
    EXPECT_EQ(SurfaceMidiReadBytes(again, 3, 100), 0x90);
    EXPECT_EQ(std::memcmp(first, again, 3), 0);
    EXPECT_EQ(again[1], 0x40);
    EXPECT_EQ(again[2], 0x64);
    EXPECT_EQ(SurfaceMidiReadByte(), 0x80); // the source was not read twice
    EXPECT_EQ(SurfaceMidiReadBytes(first, 0, 10), 0);
    // Stepping back from the ring's first byte reads its last.
    SurfaceMidiResetInput();
    // The byte read at the wrapped place is not checked, only that crossing the ring's end and
    // resetting still leaves the first byte readable.
    SurfaceMidiUngetByte();
    SurfaceMidiReadByte();
    SurfaceMidiResetInput();
    EXPECT_EQ(SurfaceMidiReadByte(), 0x90);
}

TEST_F(SurfaceMidiTest, NoteOnWithVelocityZeroReachesTheModuleAsNoteOff) {
    Handle d = AddDevice(0x21, 0);
    ASSERT_NE(d, nullptr);
    SelectSurfaceDevice(d);
    d->data[devhdr::kIgnoreMask] = 0x7E; // only note-offs are offered
    surfacetest::TmState* st = State(0x21);
    st->take = 1;
    Inject({0x90, 0x40, 0x00});
    EXPECT_EQ(ProcessSurfaceInput(), 1);
    EXPECT_EQ(st->inputs, 1);
    // The message counts as a note-off for the mask, yet the module gets the bytes as played, with
    // status 0x90.
    EXPECT_EQ(Bytes(st->last, st->last + st->last_len), (Bytes{0x90, 0x40, 0x00}));
    Inject({0x90, 0x40, 0x01});
    // A result of 1 means a message was consumed, not delivered: the masked note-on is used up
    // while the module's count stays at 1.
    EXPECT_EQ(ProcessSurfaceInput(), 1);
    EXPECT_EQ(st->inputs, 1);
    EXPECT_EQ(ProcessSurfaceInput(), 0); // nothing waits
}

TEST_F(SurfaceMidiTest, SysExGoesOnlyToDevicesOfItsManufacturer) {
    Handle other = AddDevice(0x21, 1); // manufacturer 0x41
    Handle mine = AddDevice(0x21, 0);  // manufacturer 00 20 33
    ASSERT_TRUE(other && mine);
    SelectSurfaceDevice(nullptr);
    // Both devices share the one state record of module type 0x21, so the call count tells how
    // often the message was offered and last_device to whom.
    surfacetest::TmState* st = State(0x21);
    st->take = 0;
    Inject({0xF0, 0x00, 0x20, 0x33, 0x01, 0x02, 0xF7});
    EXPECT_EQ(ProcessSurfaceInput(), 1);
    EXPECT_EQ(st->inputs, 1);
    EXPECT_EQ(st->last_device, mine);
    EXPECT_EQ(Bytes(st->last, st->last + st->last_len), (Bytes{0xF0, 0x00, 0x20, 0x33, 0x01, 0x02, 0xF7}));
    Inject({0xF0, 0x41, 0x10, 0x42, 0xF7});
    EXPECT_EQ(ProcessSurfaceInput(), 1);
    EXPECT_EQ(st->inputs, 2);
    EXPECT_EQ(st->last_device, other);
}

TEST_F(SurfaceMidiTest, DeferredCallsRunInOrderOnTheIdlePass) {
    static std::vector<intptr_t> ran;
    ran.clear();
    auto r = [](intptr_t a, intptr_t b, intptr_t c) { ran.push_back(a + b + c); };
    EXPECT_EQ(QueueSurfaceDeferredCall(r, 1, 2, 3), 1);
    EXPECT_EQ(QueueSurfaceDeferredCall(r, 10, 0, 0), 1);
    EXPECT_EQ(QueueSurfaceDeferredCall(nullptr, 0, 0, 0), 0);
    SurfacePeriodicDriver();
    // The sums 1 + 2 + 3 and 10 + 0 + 0 show order and arguments; the null call was refused and
    // left no entry.
    EXPECT_EQ(ran, (std::vector<intptr_t>{6, 10}));
    EXPECT_EQ(SurfaceDeferredCallCount(), 0);
}

} // namespace
