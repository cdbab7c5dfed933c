// The device scan against a simulated unit on the virtual ports: the unit reads identity requests
// from "Capture" and answers on "Loopback" for its own device ID; identity replies read within
// their bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hardware/surface/install.h"
#include "hardware/surface/scan.h"
#include "hardware/surface/surface_windows.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/midi_input.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/surface_input.h"
#include "platform/core/byteorder.h"
#include "platform/midi/midi_ports.h"
#include "surface_fixture.h"
#include "testsupport/checkout_paths.h"

namespace hs = mizar::hardware::surface;
using mizar::app::Handle;
using surfacetest::AlertsWith;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kType = 0x25;

// Identity replies of a unit: manufacturer 00 20 33 (the test module's 4,275), family 1.
Bytes reply(uint8_t id, Bytes manufacturer = {0x00, 0x20, 0x33}, Bytes family = {0x01, 0x00}) {
    Bytes m = {0xF0, 0x7E, id, 0x06, 0x02};
    m.insert(m.end(), manufacturer.begin(), manufacturer.end());
    m.insert(m.end(), family.begin(), family.end());
    m.insert(m.end(), {0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0xF7});
    return m;
}

// The unit: answers the universal identity requests that reach "Capture" for its ID (or 7F).
struct Unit {
    uint8_t id = 5;
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::thread thread;
    void Start() {
        mizar::platform::MidiCaptureTapEnable(true);
        thread = std::thread([this] {
            while (!stop) {
                mizar::platform::CapturedMessage m;
                bool any = false;
                while (mizar::platform::MidiCaptureTapPop(m)) {
                    any = true;
                    const Bytes& b = m.bytes;
                    if (b.size() == 6 && b[0] == 0xF0 && b[1] == 0x7E && (b[2] == id || b[2] == 0x7F) &&
                        b[3] == 0x06 && b[4] == 0x01) {
                        const Bytes r = reply(id);
                        mizar::platform::MidiLoopbackInject(r.data(), r.size());
                        ++answers;
                    }
                }
                if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~Unit() {
        stop = true;
        if (thread.joinable()) thread.join();
        mizar::platform::MidiCaptureTapEnable(false);
    }
};

class ScanTest : public surfacetest::SurfaceTest {
protected:
    std::string Root() override { return std::string(SURFACE_TEST_ROOT) + "/scan"; }
    void SetUp() override {
        SurfaceTest::SetUp();
        mizar::platform::SetFakeMidiDevices({}, {});
        mizar::midi::InitMidiRings();
        mizar::midi::OpenMidiPorts();
        mizar::midi::StopRealtimeTimer(); // the scan reads the input itself
        mizar::platform::MidiDriverIdle(1000);
        mizar::midi::ReadSurfaceInputUnit(mizar::midi::kTakeEmpty);
        hs::SurfaceModule* m = hs::SurfaceModuleForType(kType);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(hs::LoadSurfaceModule(m), 0);
        st = State(kType);
        ASSERT_NE(st, nullptr);
        *st = surfacetest::TmState{};
        st->clear_answer = 1;
        m->modinfo->transfer_flags = 0; // the first model of the module only
    }
    void TearDown() override {
        mizar::midi::CloseMidiPorts();
        SurfaceTest::TearDown();
    }
    int Devices() {
        int n = 0;
        for (Handle d = hs::SurfaceDeviceListHead(); d; d = hs::NextSurfaceDevice(d))
            ++n;
        return n;
    }
    void Scan() {
        hs::StartSurfaceScan(true);
        hs::RunSurfaceScanToEnd();
        EXPECT_FALSE(hs::SurfaceScanRunning());
    }
    surfacetest::TmState* st = nullptr;
};

TEST(IdentityReply, ReadWithinItsBytesRestartingAtF0) {
    struct Feed {
        Bytes bytes;
        size_t at = 0;
        static int next(void* c) {
            auto* f = static_cast<Feed*>(c);
            return f->at < f->bytes.size() ? f->bytes[f->at++] : -1;
        }
    };
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t result;
        uint16_t family;
    } cases[] = {
        {"a three-byte manufacturer", reply(5), 4275, 1},
        {"a one-byte manufacturer", reply(5, {0x41}, {0x02, 0x01}), 65, 0x82},
        {"00 01 02", reply(5, {0x00, 0x01, 0x02}), 258, 1},
        {"sent to all devices", reply(0x7F), 4275, 1},
        {"garbage, then a reply", Bytes{0x12, 0xF0, 0x7E, 0x05, 0x06, 0xF0, 0x7E, 0x05, 0x06, 0x02,
                                        0x41, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0xF7},
         65, 3},
        {"the reply of another device", reply(6), -1, 0},
        {"a request, not a reply", Bytes{0xF0, 0x7E, 0x05, 0x06, 0x01, 0xF7}, -1, 0},
        {"cut short", Bytes{0xF0, 0x7E, 0x05, 0x06, 0x02, 0x00, 0x20}, -1, 0},
        {"a status byte inside the reply", Bytes{0xF0, 0x7E, 0x05, 0x06, 0x02, 0x41, 0x90, 0x00, 0x00}, -1,
         0},
        {"nothing", Bytes{}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feed f{c.bytes};
        hs::SurfaceIdentity id;
        EXPECT_EQ(hs::ReadIdentityReply(&Feed::next, &f, 5, &id), c.result);
        if (c.result > 0) {
            EXPECT_EQ(id.family, c.family);
            EXPECT_EQ(id.version[3], 4);
        }
    }
}

TEST_F(ScanTest, AllModelsFindsTheUnitOnceOnItsPortAndId) {
    Unit unit;
    unit.Start();
    mizar::app::AlertTestAnswers({1});
    Scan();
    ASSERT_EQ(Devices(), 1);
    Handle d = hs::SurfaceDeviceListHead();
    EXPECT_EQ(d->data[hs::devhdr::kType], kType);
    EXPECT_EQ(d->data[hs::devhdr::kModelLow], 0);
    EXPECT_EQ(d->data[hs::devhdr::kDeviceId], 5);
    char name[64] = {};
    mizar::midi::MidiOutPortName(name, sizeof name, d->data[hs::devhdr::kOutPort] + 1);
    EXPECT_STREQ(name, mizar::platform::kCapturePortName);
    EXPECT_NE(d->data[hs::devhdr::kInPort], 0) << "it listens on the port its answer came in";
    EXPECT_EQ(AlertsWith("No new Devices"), 0);
    EXPECT_NE(hs::FindSurfaceWindow(nullptr,
                                    uint32_t(hs::kDeviceListWindow) << 16 | hs::kAnyData | hs::kAnyDevice,
                                    nullptr, nullptr),
              nullptr)
        << "the Setup window shows it";
    // Far fewer queries than one per port and ID.
    EXPECT_LT(hs::SurfaceScanQueries(), 40u);
    EXPECT_GE(st->confirm_calls, 1);

    // A second scan finds the same unit and makes nothing new: "D1"; Retry scans again.
    mizar::app::AlertTestAnswers({4, 1});
    Scan();
    EXPECT_EQ(Devices(), 1);
    EXPECT_EQ(AlertsWith("No new Devices found!"), 2);
}

// A unit that answers only through another device (the module asks for it that way): the scan
// tries the model behind each device on the computer, finds the unit through the first device's
// port, and makes it once, connected through that device.
TEST_F(ScanTest, AUnitBehindAnotherDeviceIsFoundThroughIt) {
    Unit unit;
    unit.Start();
    st->hosted_only = 1;
    mizar::app::AlertTestAnswers({1});
    Scan();
    EXPECT_EQ(Devices(), 0) << "nothing to go through, nothing found";
    EXPECT_EQ(AlertsWith("No new Devices"), 1);

    int capture = -1;
    for (int p = 1; p <= 8 && capture < 0; ++p) {
        char name[64] = {};
        mizar::midi::MidiOutPortName(name, sizeof name, p);
        if (std::strcmp(name, mizar::platform::kCapturePortName) == 0) capture = p - 1;
    }
    ASSERT_GE(capture, 0);
    Handle host = AddDevice(kType, 1); // another model of the module, on the unit's port
    ASSERT_NE(host, nullptr);
    host->data[hs::devhdr::kOutPort] = uint8_t(capture);
    std::strcpy(reinterpret_cast<char*>(host->data + hs::devhdr::kName), "Patchbay");
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({1}); // "No new Devices" would be cancelled, not retried
    hs::StartSurfaceScan(true);
    bool shown_through_host = false;
    while (hs::ScanStep())
        shown_through_host = shown_through_host || hs::SurfaceScanWindowFields().through == "Patchbay";
    EXPECT_TRUE(shown_through_host) << "the window says through which device it asks";
    ASSERT_EQ(Devices(), 2);
    Handle found = hs::NextSurfaceDevice(host);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->data[hs::devhdr::kModelLow], 0);
    EXPECT_EQ(found->data[hs::devhdr::kDeviceId], 5);
    EXPECT_EQ(mizar::platform::le16s(found->data + hs::devhdr::kConnection), 0) << "behind the first device";
    EXPECT_EQ(found->data[hs::devhdr::kOutPort], 0);
    EXPECT_EQ(found->data[hs::devhdr::kInPort], 0);
    EXPECT_EQ(AlertsWith("No new Devices"), 0);
    // Its messages take the host's way out.
    hs::SelectSurfaceDevice(found);
    EXPECT_EQ(hs::SurfaceRoutePort(), capture);
    hs::SelectSurfaceDevice(nullptr);

    // Again: the unit is known behind its host, and it is not taken for a new one.
    mizar::app::AlertTestAnswers({1});
    Scan();
    EXPECT_EQ(Devices(), 2);
    EXPECT_EQ(AlertsWith("No new Devices"), 1);
}

// Behind a device the scan walks that device's ports too: a unit on its fourth port is found
// there, once, and keeps that port.
TEST_F(ScanTest, AUnitOnAFurtherPortOfItsHostIsFoundThere) {
    Unit unit;
    unit.Start();
    st->hosted_only = 1;
    st->hosted_port = 3;
    int capture = -1;
    for (int p = 1; p <= 8 && capture < 0; ++p) {
        char name[64] = {};
        mizar::midi::MidiOutPortName(name, sizeof name, p);
        if (std::strcmp(name, mizar::platform::kCapturePortName) == 0) capture = p - 1;
    }
    ASSERT_GE(capture, 0);
    Handle host = AddDevice(kType, 1);
    ASSERT_NE(host, nullptr);
    host->data[hs::devhdr::kOutPort] = uint8_t(capture);
    mizar::app::AlertTestAnswers({1});
    Scan();
    ASSERT_EQ(Devices(), 2);
    Handle found = hs::NextSurfaceDevice(host);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(mizar::platform::le16s(found->data + hs::devhdr::kConnection), 0);
    EXPECT_EQ(found->data[hs::devhdr::kOutPort], 3);
    EXPECT_EQ(found->data[hs::devhdr::kDeviceId], 5);
    EXPECT_EQ(AlertsWith("No new Devices"), 0);
}

TEST_F(ScanTest, EscapeEndsTheScanAndModelsThatCannotBeScannedOfferAdd) {
    // Escape right at the start: the scan ends with what it found (nothing) and no question.
    hs::StartSurfaceScan(true);
    hs::ScanStep();
    hs::CancelSurfaceScan();
    hs::RunSurfaceScanToEnd();
    EXPECT_EQ(hs::SurfaceScanPhase(), hs::kScanAborted);
    EXPECT_EQ(AlertsWith("No new Devices"), 0);

    // A model the module cannot scan: "S." names it and "Add" adds it by hand.
    st->scan_answer = -2;
    mizar::app::AlertTestAnswers({3});
    Scan();
    EXPECT_EQ(AlertsWith("cannot be scanned"), 1);
    EXPECT_EQ(AlertsWith("Model \"Scan Surface\""), 0);
    EXPECT_EQ(AlertsWith("\"Test Surface\""), 1);
    EXPECT_EQ(Devices(), 1);
    hs::SurfaceModule* m = hs::SurfaceModuleForType(kType);
    ASSERT_NE(m, nullptr);
    Handle e = hs::HandleArrayEntry(m->offered, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->data[0] & 0x20) << "shown italic in the Install window";
    EXPECT_GT(hs::ModelListCount(), 0) << "which lists the models";

    // Several such models: "S7", and then "D1" (cancelled).
    m->modinfo->transfer_flags = 1;
    mizar::app::AlertTestAnswers({1, 1});
    Scan();
    EXPECT_EQ(AlertsWith("shown italicized"), 1);
    EXPECT_EQ(AlertsWith("No new Devices"), 1);
}

// A surface that announces itself: the module recognises the announcement (1), confirms it on
// the next message (2), and the idle pass makes the device once.
TEST_F(ScanTest, AnAnnouncedSurfaceIsDetectedConfirmedAndMadeOnce) {
    hs::SurfaceModule* m = hs::SurfaceModuleForType(kType);
    ASSERT_TRUE(m->flags & 0x10) << "the module detects its surfaces";
    st->scan_answer = 1;
    hs::DetectAnnouncedSurface(true);
    EXPECT_EQ(hs::PendingSurfaceAnnouncements(), 1);
    hs::DetectAnnouncedSurface(true);
    EXPECT_EQ(hs::PendingSurfaceAnnouncements(), 1) << "the same announcement is known";
    hs::PollSurfaceAnnouncements();
    EXPECT_EQ(Devices(), 0) << "not confirmed yet";
    st->scan_answer = 2;
    hs::DetectAnnouncedSurface(true);
    hs::PollSurfaceAnnouncements();
    EXPECT_EQ(Devices(), 1);
    EXPECT_EQ(hs::PendingSurfaceAnnouncements(), 0);
    st->scan_answer = 1;
    hs::DetectAnnouncedSurface(true);
    EXPECT_EQ(hs::PendingSurfaceAnnouncements(), 0) << "its device exists";
}

TEST_F(ScanTest, AScanWithoutAnyModuleEndsAtOnceSilently) {
    const std::string empty = testing::TempDir() + "mizar-scan-empty";
    std::filesystem::create_directories(empty + "/Control Surface Plug-ins 5.5.1");
    hs::ResetSurfaceLayerForTest();
    hs::SetSurfaceProgramFolder(empty);
    ASSERT_EQ(hs::InitSurfaceSubsystem(), 1);
    ASSERT_EQ(hs::SurfaceModuleList(), nullptr);
    hs::StartSurfaceScan(true);
    EXPECT_FALSE(hs::ScanStep());
    EXPECT_EQ(mizar::app::AlertTestLog().size(), 0u);
    std::filesystem::remove_all(empty);
}

} // namespace
