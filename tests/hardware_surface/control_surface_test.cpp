// The program's own surface against a simulated unit on the virtual ports: the unit reads what
// the module sends on "Capture", answers on "Loopback", and keeps what its displays show.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "../../surfacemodule/src/control_response.h"
#include "app/platform/alert.h"
#include "editors/track_list.h"
#include "editors/track_protection.h"
#include "environment/env_objects.h"
#include "environment/track_mixer.h"
#include "hardware/surface/assignment_list.h"
#include "hardware/surface/assignments.h"
#include "hardware/surface/modal.h"
#include "hardware/surface/scan.h"
#include "hardware/surface/surface.h"
#include "hardware/surface/surface_windows.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/engine_notices.h"
#include "midiengine/midi_input.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/surface_input.h"
#include "platform/core/byteorder.h"
#include "platform/midi/midi_ports.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "surface_fixture.h"
#include "testsupport/checkout_paths.h"

namespace {

using namespace mizar;
using namespace mizar::hardware::surface;
using Bytes = std::vector<uint8_t>;

constexpr int kControlType = 0x48;
const Bytes kSerial = {'M', 'Z', '0', '0', '4', '2', '7'};
const uint8_t kChallenge[4] = {0x12, 0x34, 0x56, 0x78};

// Splits the wire into messages: SysEx whole, channel messages by their length.
std::vector<Bytes> split(const Bytes& wire) {
    std::vector<Bytes> out;
    for (size_t i = 0; i < wire.size();) {
        size_t n = 3;
        if (wire[i] == 0xF0) {
            n = 1;
            while (i + n < wire.size() && wire[i + n - 1] != 0xF7)
                ++n;
        } else if ((wire[i] & 0xF0) == 0xD0 || (wire[i] & 0xF0) == 0xC0) {
            n = 2;
        }
        n = std::min(n, wire.size() - i);
        out.emplace_back(wire.begin() + long(i), wire.begin() + long(i + n));
        i += n;
    }
    return out;
}

// What a unit shows, kept from what it receives.
struct Unit {
    uint8_t device = 0x10;
    char lcd[112];
    uint8_t digits[12] = {};
    uint8_t led[128] = {};
    int fader[9] = {};
    uint8_t ring[8] = {};
    std::vector<uint8_t> commands; // the SysEx commands received, in order
    std::vector<Bytes> identity;   // its answers to universal identity requests
    int lcd_writes = 0, bad_replies = 0, replies = 0;
    Unit() { std::memset(lcd, ' ', sizeof lcd); }

    void Receive(const Bytes& wire) {
        for (const Bytes& m : split(wire)) {
            if (m.size() == 6 && m[0] == 0xF0 && m[1] == 0x7E && (m[2] == device || m[2] == 0x7F) &&
                m[3] == 0x06 && m[4] == 0x01) {
                // The universal identity reply: manufacturer 00 00 66, family 1, member 0, "2100".
                identity.push_back({0xF0, 0x7E, device, 0x06, 0x02, 0x00, 0x00, 0x66, 0x01, 0x00, 0x00, 0x00,
                                    '2', '1', '0', '0', 0xF7});
            } else if (m[0] == 0xF0 && m.size() >= 7 && m[4] == device) {
                commands.push_back(m[5]);
                if (m[5] == 0x12) {
                    ++lcd_writes;
                    for (size_t i = 7; i + 1 < m.size() && m[6] + i - 7 < 112; ++i)
                        lcd[m[6] + i - 7] = char(m[i]);
                } else if (m[5] == 0x02) {
                    uint8_t want[4];
                    control::MixChallenge(kChallenge, want);
                    ++replies;
                    if (m.size() != 18 || !std::equal(kSerial.begin(), kSerial.end(), m.begin() + 6) ||
                        !std::equal(want, want + 4, m.begin() + 13))
                        ++bad_replies;
                }
            } else if (m[0] == 0xB0 && m[1] >= 0x40 && m[1] <= 0x4B) {
                digits[m[1] - 0x40] = m[2];
            } else if (m[0] == 0xB0 && m[1] >= 0x30 && m[1] <= 0x37) {
                ring[m[1] - 0x30] = m[2];
            } else if (m[0] == 0x90) {
                led[m[1] & 0x7F] = m[2];
            } else if ((m[0] & 0xF0) == 0xE0 && (m[0] & 0x0F) < 9) {
                fader[m[0] & 0x0F] = m[1] | m[2] << 7;
            }
        }
    }
    std::string Line(int line) const { return std::string(lcd + 56 * line, 56); }
};

Bytes sysex(uint8_t dd, uint8_t cmd, Bytes data) {
    Bytes m = {0xF0, 0x00, 0x00, 0x66, dd, cmd};
    m.insert(m.end(), data.begin(), data.end());
    m.push_back(0xF7);
    return m;
}
Bytes query(uint8_t dd = 0x10) {
    Bytes d = kSerial;
    d.insert(d.end(), kChallenge, kChallenge + 4);
    return sysex(dd, 0x01, d);
}
Bytes confirm(uint8_t dd = 0x10, Bytes serial = kSerial) {
    return sysex(dd, 0x03, serial);
}

int out_port_named(const char* wanted) {
    for (int p = 1; p <= 8; ++p) {
        char name[64] = {};
        midi::MidiOutPortName(name, sizeof name, p);
        if (std::strcmp(name, wanted) == 0) return p;
    }
    return -1;
}

class ControlSurfaceTest : public surfacetest::SurfaceTest {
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
        capture = out_port_named(platform::kCapturePortName);
        ASSERT_GT(capture, 0);
        device = Add(0);
        ASSERT_NE(device, nullptr);
        platform::MidiCaptureTake();
    }
    void TearDown() override {
        SetSurfaceInputSource(nullptr, nullptr);
        midi::CloseMidiPorts();
        surfacetest::SurfaceTest::TearDown();
    }
    Handle Add(int model) {
        // The units of a test all talk to "Capture": those already there stand aside while a new
        // one, made on the default output too, takes its device ID.
        std::vector<std::pair<Handle, uint8_t>> aside;
        for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d)) {
            aside.emplace_back(d, d->data[devhdr::kOutPort]);
            d->data[devhdr::kOutPort] = 0x7F;
        }
        Handle d = AddDevice(kControlType, model);
        for (auto& [unit_there, port] : aside)
            unit_there->data[devhdr::kOutPort] = port;
        if (!d) return nullptr;
        d->data[devhdr::kOutPort] = uint8_t(capture - 1);
        d->data[devhdr::kInPort] = 0;
        SelectSurfaceDevice(d);
        TakeOverSurfacePorts();
        BindSurfaceDevice(true);
        return d;
    }
    // What left on "Capture" since the last look, also shown to the unit.
    Bytes Sent() {
        platform::MidiDriverIdle(2000);
        Bytes all;
        for (auto& c : platform::MidiCaptureTake())
            all.insert(all.end(), c.bytes.begin(), c.bytes.end());
        unit.Receive(all);
        return all;
    }
    // The unit's bytes arrive and the host offers them to the modules.
    int32_t Arrive(const Bytes& b) {
        platform::MidiLoopbackInject(b.data(), b.size());
        platform::MidiDriverIdle(1000);
        return ProcessSurfaceInput();
    }
    // The whole handshake, the first full image and the version query the unit answers.
    void Connect() {
        SelectSurfaceDevice(device);
        Arrive(query(unit.device));
        Arrive(confirm(unit.device));
        ServiceSurfaceDevice();
        Sent();
        ASSERT_EQ(device->data[126], 1);
        surfacetest::Now() += 500;
        ServiceSurfaceDevice();
        ASSERT_EQ(Sent(), sysex(unit.device, 0x13, {0}));
        Arrive(sysex(unit.device, 0x14, {'2', '1', '0', '0', 0}));
        ASSERT_EQ(device->data[devhdr::kVersion] & 0x80, 0x80);
        unit.commands.clear();
    }
    intptr_t Request(int32_t request, intptr_t element, intptr_t a3 = 0, intptr_t a4 = 0, intptr_t a5 = 0,
                     intptr_t a6 = 0, intptr_t a7 = 0, intptr_t a8 = 0) {
        return SurfaceDispatch(device, request, element, a3, a4, a5, a6, a7, a8);
    }
    intptr_t Text(int32_t request, int32_t element, const std::string& t, intptr_t a5 = 0, intptr_t a6 = 0) {
        return Request(request, element, reinterpret_cast<intptr_t>(t.c_str()), intptr_t(t.size()), a5, a6);
    }
    int capture = -1;
    Handle device = nullptr;
    Unit unit;
};

// The first output is the Loopback, whose output comes back as input: a device added from the
// Install window talks to the default output instead (here "Capture").
TEST_F(ControlSurfaceTest, ANewDeviceTalksToTheDefaultOutputNotTheLoopback) {
    char first[64] = {};
    midi::MidiOutPortName(first, sizeof first, 1);
    ASSERT_STREQ(first, platform::kLoopbackPortName);
    device->data[devhdr::kOutPort] = 0; // the fixture's unit out of the way of the new one's ID
    app::AlertTestReset();
    app::AlertTestAnswers({2});
    Handle d = AddDevice(kControlType, 1);
    app::AlertTestEnd();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->data[devhdr::kOutPort], uint8_t(capture - 1));
}

TEST_F(ControlSurfaceTest, TheUnitAnswersIdentityRequestsForItsIdAndAllDevices) {
    for (uint8_t id : {uint8_t(0x10), uint8_t(0x7F), uint8_t(0x11)})
        unit.Receive({0xF0, 0x7E, id, 0x06, 0x01, 0xF7});
    ASSERT_EQ(unit.identity.size(), 2u);
    // The scan reads the reply as the maker's three-byte ID 00 00 66.
    struct Feed {
        const Bytes* bytes;
        size_t at;
        static int next(void* c) {
            auto* f = static_cast<Feed*>(c);
            return f->at < f->bytes->size() ? (*f->bytes)[f->at++] : -1;
        }
    } feed{&unit.identity[0], 0};
    SurfaceIdentity id;
    EXPECT_EQ(ReadIdentityReply(&Feed::next, &feed, 0x10, &id), 128 + 0x66);
    EXPECT_EQ(id.family, 1);
    EXPECT_EQ(id.version[0], '2');
}

TEST_F(ControlSurfaceTest, HandshakeConnectsAndTheMainUnitGetsTwelveSettings) {
    SurfaceModInfo* mi = DeviceModInfo(device);
    ASSERT_NE(mi, nullptr);
    SelectSurfaceDevice(device);
    EXPECT_EQ(mi->query_entry(1, 0), -1);
    EXPECT_EQ(mi->query_entry(0, 0), 100);
    EXPECT_EQ(Sent(), sysex(0x10, 0x00, {}));
    Arrive(query());
    Sent();
    EXPECT_EQ(unit.replies, 1);
    EXPECT_EQ(unit.bad_replies, 0);
    EXPECT_EQ(device->data[126], 0);
    unit.commands.clear();
    Arrive(confirm());
    Sent();
    EXPECT_EQ(device->data[126], 1);
    std::vector<uint8_t> settings = {0x0A, 0x0C};
    settings.insert(settings.end(), 9, 0x0E);
    settings.push_back(0x0B);
    EXPECT_EQ(unit.commands, settings);
    // The host then asks for a full image: the blank LCD leaves in one write.
    ServiceSurfaceDevice();
    Sent();
    EXPECT_EQ(unit.lcd_writes, 1);
}

TEST_F(ControlSurfaceTest, AnEditedSettingIsSentAtOnce) {
    Connect();
    SelectSurfaceDevice(device);
    auto changed = reinterpret_cast<void (*)(int32_t, int32_t, int32_t)>(
        platform::FindSymbol(SurfaceModuleForType(kControlType)->library, "MizarControlSettingChanged"));
    ASSERT_NE(changed, nullptr);
    changed(147, 5, 0);
    EXPECT_EQ(unit.commands.size(), 0u);
    EXPECT_EQ(split(Sent()).size(), 9u);
    EXPECT_EQ(unit.commands, std::vector<uint8_t>(9, 0x0E));
    changed(146, 1, 1); // click off
    EXPECT_EQ(Sent(), sysex(0x10, 0x0A, {0}));
    changed(160, 30, 0);
    EXPECT_EQ(Sent(), sysex(0x10, 0x0B, {30}));
    EXPECT_EQ(device->data[147], 5);
}

TEST_F(ControlSurfaceTest, ExtenderGetsNoSettingsAndAMainUnitAnsweredAsExtenderBecomesOne) {
    // The question about a second unit is answered at once here; while it is open the surfaces
    // would be taken over (tested on its own), which refreshes the first unit.
    app::SetAlertSurfaceMirror({});
    for (bool created_as_extender : {true, false}) {
        SCOPED_TRACE(created_as_extender);
        device = Add(created_as_extender ? 1 : 0);
        unit = Unit{};
        unit.device = 0x11;
        Connect();
        EXPECT_EQ(device->data[devhdr::kModelLow], 1);
        EXPECT_EQ(unit.replies, 1);
        EXPECT_EQ(unit.bad_replies, 0);
        EXPECT_EQ(std::count(unit.commands.begin(), unit.commands.end(), 0x0E), 0);
    }
}

TEST_F(ControlSurfaceTest, ForeignConfirmationsAndDeviceBytesAreNotTaken) {
    Arrive(query());
    Sent();
    struct Case {
        const char* what;
        Bytes message;
    } cases[] = {
        {"another serial number", confirm(0x10, {'M', 'Z', '0', '0', '4', '2', '8'})},
        {"the extender's device byte", confirm(0x11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unit.commands.clear();
        Arrive(c.message);
        Sent();
        EXPECT_EQ(device->data[126], 0);
        EXPECT_TRUE(unit.commands.empty());
    }
    EXPECT_EQ(device->data[devhdr::kModelLow], 0);
}

std::deque<int> g_source;
TEST_F(ControlSurfaceTest, TruncatedQueriesTakeNothingAndTheQueryEntryRunsTheWholeHandshake) {
    SetSurfaceInputSource(
        [] {
            if (g_source.empty()) return -1;
            const int b = g_source.front();
            g_source.pop_front();
            return b;
        },
        [] { return !g_source.empty(); });
    SurfaceModInfo* mi = DeviceModInfo(device);
    SelectSurfaceDevice(device);
    const Bytes whole = query();
    for (size_t cut : {size_t(9), size_t(15), whole.size() - 1}) {
        g_source.assign(whole.begin(), whole.begin() + long(cut));
        EXPECT_EQ(ProcessSurfaceInput(), 1) << cut;
        EXPECT_EQ(device->data[130], 0) << cut; // no serial number was taken
        EXPECT_TRUE(Sent().empty()) << cut;
    }
    Bytes both = query();
    const Bytes c = confirm();
    both.insert(both.end(), c.begin(), c.end());
    g_source.assign(both.begin(), both.end());
    EXPECT_EQ(mi->query_entry(0, 1), 1);
    EXPECT_EQ(device->data[126], 1);
    Sent();
    EXPECT_EQ(unit.replies, 1);
    EXPECT_EQ(unit.bad_replies, 0);
}

TEST_F(ControlSurfaceTest, ValuesBecomeTheUnitsMessages) {
    Connect();
    struct Case {
        const char* what;
        int32_t element, value, low, high, style, centre;
        Bytes wire;
        intptr_t answer;
    } cases[] = {
        {"fader 0..127 at the top", 128, 127, 0, 127, 0, 0, {0xE0, 0x7F, 0x7F}, 0},
        {"fader in its own range", 129, 0x2001, 0, 0x3FFF, 0, 0, {0xE1, 0x01, 0x40}, 0},
        {"fader with an empty range", 128, 50, 64, 64, 0, 0, {0xE0, 0x00, 0x00}, 0},
        {"fader with an inverted range", 129, 50, 100, 0, 0, 0, {0xE1, 0x00, 0x00}, 0},
        {"V-Pot dot at the centre", 138, 64, 0, 127, 1, 64, {0xB0, 0x30, 0x46}, 13},
        {"V-Pot spread", 138, 64, 0, 127, 5, 64, {0xB0, 0x30, 0x74}, 13},
        {"V-Pot with an empty range", 139, 5, 9, 9, 1, 0, {0xB0, 0x31, 0x01}, 13},
        {"meter on channel 3", 157, 0x40000000, 0, 0, 0, 0, {0xD0, 0x26}, 0},
        {"meter clip", 155, -1, 0, 0, 0, 0, {0xD0, 0x0E}, 0},
        {"meter at the top", 155, 0x7FFFFFFF, 0, 0, 0, 0, {0xD0, 0x0C}, 0},
        {"LED flashing", 94, 2, 0, 1, 0, 0, {0x90, 94, 0x01}, 0},
        {"LED on", 94, 1, 0, 1, 0, 0, {0x90, 94, 0x7F}, 0},
        {"LED unchanged", 94, 1, 0, 1, 0, 0, {}, 0},
        {"a button without a lamp", 46, 1, 0, 1, 0, 0, {}, 0},
        {"timecode width", 164, 0, 0, 0, 0, 0, {}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Request(2, c.element, c.value, c.low, c.high, 2, c.style, c.centre), c.answer);
        EXPECT_EQ(Sent(), c.wire);
    }
    EXPECT_EQ(Request(3, 35, 2), 13);
    EXPECT_EQ(Request(3, 165, 1), 55);
    EXPECT_EQ(Request(3, 128, 1), 0);
}

TEST_F(ControlSurfaceTest, FaderLawConvertsBothWays) {
    struct Case {
        int32_t position;
        int32_t gain;
    } points[] = {{0, int32_t(0xFF700000u)},
                  {5293, int32_t(0xFFEC0000u)},
                  {12441, 0},
                  {4416, -1747626},
                  {9970, -382293},
                  {16380, 10 << 16}};
    for (const Case& p : points) {
        EXPECT_EQ(int32_t(Request(16, p.position)), p.gain) << p.position;
        int32_t top = 0;
        EXPECT_EQ(Request(17, p.gain, reinterpret_cast<intptr_t>(&top)), p.position) << p.position;
        EXPECT_EQ(top, 0x3FFF);
    }
    EXPECT_EQ(int32_t(Request(16, -5)), int32_t(0xFF700000u));
    EXPECT_EQ(int32_t(Request(16, 16383)), 10 << 16);
    int32_t top = 0;
    EXPECT_EQ(Request(17, 12 << 16, reinterpret_cast<intptr_t>(&top)), 16380);
    EXPECT_EQ(Request(17, int32_t(0xFF000000u), reinterpret_cast<intptr_t>(&top)), 0);
    // Between points the law is linear, and the way back lands on the same position.
    for (int32_t p : {100, 3000, 8000, 13000}) {
        const int32_t g = int32_t(Request(16, p));
        EXPECT_EQ(Request(17, g, reinterpret_cast<intptr_t>(&top)), p) << p;
    }
}

TEST_F(ControlSurfaceTest, LcdSendsOnlyChangedCharacters) {
    Connect();
    Text(4, 130, "Piano", 0, 1); // strip 3, upper line
    Bytes first = Sent();
    EXPECT_EQ(unit.Line(0).substr(14, 7), "Piano  ");
    EXPECT_EQ(first, sysex(0x10, 0x12, {14, 'P', 'i', 'a', 'n', 'o'}));
    Text(4, 130, "Piano", 0, 1);
    EXPECT_TRUE(Sent().empty());
    Text(4, 130, "Pianos", 0, 1);
    EXPECT_EQ(Sent(), sysex(0x10, 0x12, {19, 's'}));
    // The host's lengths are clamped to the line.
    Text(4, 135, std::string(80, 'x'), 1, 9);
    Sent();
    EXPECT_EQ(unit.Line(1).substr(49), std::string(7, 'x'));
    EXPECT_EQ(unit.Line(0).substr(14, 7), "Pianos ");
}

TEST_F(ControlSurfaceTest, VerticalMetersHoldTheLowerLineAndOrientationHoldsTheLcd) {
    Connect();
    uint8_t record[48] = {};
    record[14] = 2; // feedback style 2: vertical meters
    Request(11, 155, reinterpret_cast<intptr_t>(record));
    const Bytes wire = Sent();
    const Bytes orientation = sysex(0x10, 0x21, {0});
    EXPECT_NE(std::search(wire.begin(), wire.end(), orientation.begin(), orientation.end()), wire.end());
    EXPECT_NE(std::find(unit.commands.begin(), unit.commands.end(), 0x20), unit.commands.end());
    Text(4, 128, "Lower", 1, 1);
    Text(4, 129, "Upper", 0, 1);
    Text(4, 130, "Again", 0, 1);
    EXPECT_TRUE(Sent().empty()); // within the hold
    surfacetest::Now() += 599;
    ServiceSurfaceDevice();
    EXPECT_TRUE(Sent().empty());
    surfacetest::Now() += 1;
    ServiceSurfaceDevice();
    EXPECT_EQ(Sent(), sysex(0x10, 0x12, {7, 'U', 'p', 'p', 'e', 'r', ' ', ' ', 'A', 'g', 'a', 'i', 'n'}));
    EXPECT_EQ(unit.Line(1).substr(0, 5), "     "); // the lower line stays with the meters
    const uint8_t* image = ElementDataHandle(device, 0)->data;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image) + 56, 5), "Lower");
}

TEST_F(ControlSurfaceTest, TemporaryTextShowsRightAlignedAndIsRestored) {
    Connect();
    Text(4, 135, "Strings", 0, 1);
    Text(4, 134, "Brass", 0, 1);
    Sent();
    const std::string before = unit.Line(0);
    Text(5, 135, "-12.5 dB!!"); // ten characters on channel 8
    Sent();
    EXPECT_EQ(unit.Line(0).substr(42, 14), "   -12.5 dB!!s");
    // A label written under the text waits in the saved line.
    Text(4, 134, "Horns", 0, 1);
    Sent();
    EXPECT_EQ(unit.Line(0).substr(42, 14), "   -12.5 dB!!s");
    Request(8, 0);
    Sent();
    std::string want = before;
    want.replace(42, 5, "Horns");
    EXPECT_EQ(unit.Line(0), want);
}

TEST_F(ControlSurfaceTest, TimecodeAndAssignmentDigits) {
    Connect();
    Text(7, 164, "01.02.03.04");
    Sent();
    // Leftmost digit on control 0x49, rightmost on 0x40; a dot lights the point of the digit before it.
    const uint8_t want[10] = {0x20, 0x30, 0x71, 0x30, 0x72, 0x30, 0x73, 0x20, 0x30, 0x34};
    for (int p = 0; p < 10; ++p)
        EXPECT_EQ(unit.digits[0x09 - p], want[p]) << p;
    Text(7, 164, "01.02.03.04");
    EXPECT_TRUE(Sent().empty());
    Text(7, 163, "A.b");
    EXPECT_EQ(Sent(), (Bytes{0xB0, 0x4B, 0x41, 0xB0, 0x4A, 0x02}));
}

TEST_F(ControlSurfaceTest, ABatchSendsItsDifferencesOnce) {
    Connect();
    Request(2, 128, 10, 0, 127, 1, 0, 0);
    Sent();
    BeginSurfaceUpdate();
    Request(2, 128, 127, 0, 127, 1, 0, 0);
    Request(2, 128, 10, 0, 127, 1, 0, 0); // back where it was: nothing to send
    Request(2, 129, 127, 0, 127, 1, 0, 0);
    Text(4, 130, "Bass", 0, 1);
    Request(2, 94, 1, 0, 1, 1, 0, 0);
    EXPECT_TRUE(Sent().empty());
    EndSurfaceUpdate();
    const Bytes wire = Sent();
    EXPECT_EQ(split(wire),
              (std::vector<Bytes>{
                  sysex(0x10, 0x12, {14, 'B', 'a', 's', 's'}), {0x90, 94, 0x7F}, {0xE1, 0x7F, 0x7F}}));
}

// The unit's element editor: its displays as text, its faders and rings as numbers and its lamps
// as switches over the display image; an edit is an undo step and reaches the unit at the next
// service of the device.
TEST_F(ControlSurfaceTest, TheElementEditorShowsAndEditsTheUnitsImage) {
    Connect();
    Text(7, 165, "Hello");
    Text(7, 164, "01.02.03.04");
    Request(2, 26, 1, 0, 1, 1, 0, 0); // "Ch. 3 Select" lit
    Sent();
    SurfaceWindow* w = OpenSurfaceElementEditor(device, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(SurfacePageCount(w->pages), 4);
    std::vector<std::string> titles;
    for (int p = 0; p < 4; ++p)
        titles.push_back(static_cast<const SurfaceEditorPage*>(SurfacePageSpec(w->pages, p))->title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Displays", "Faders", "Channel LEDs", "Function LEDs"}));
    EXPECT_EQ(EditorPageRowText(*w, 0), "Hello" + std::string(51, ' '));
    EXPECT_EQ(EditorPageRowText(*w, 2), " 01.02.03. 04") << "the decimal points follow their digits";
    EXPECT_FALSE(EditEditorPageRow(*w, 0, 1)) << "a display is not typed into here";

    SelectEditorPage(*w, 2, -1, -1);
    ASSERT_EQ(EditorPageRows(*w).size(), 40u);
    EXPECT_STREQ(EditorPageRows(*w)[26].label, "Ch. 3 Select");
    EXPECT_EQ(EditorPageRowText(*w, 26), "On");
    ASSERT_TRUE(EditEditorPageRow(*w, 26, 1));
    auto serve = [&] {
        SelectSurfaceDevice(device);
        ServiceSurfaceDevice();
        Sent();
    };
    serve();
    EXPECT_EQ(unit.led[26], 0x00);
    ASSERT_TRUE(EditEditorPageRow(*w, 26, 1));
    serve();
    EXPECT_EQ(unit.led[26], 0x7F);
    SelectEditorPage(*w, 3, -1, -1);
    EXPECT_EQ(EditorPageRows(*w).size(), 33u);
    EXPECT_STREQ(EditorPageRows(*w)[0].label, "Pan");

    SelectEditorPage(*w, 1, -1, -1);
    EXPECT_STREQ(EditorPageRows(*w)[8].label, "Master Fader");
    EXPECT_STREQ(EditorPageRows(*w)[9].label, "VPot 1 Ring");
    EXPECT_EQ(EditorPageRowText(*w, 1), "0");
    ASSERT_TRUE(EditEditorPageRow(*w, 1, 5));
    serve();
    EXPECT_EQ(unit.fader[1], 5 << 7) << "Ch. 2 Fader";
    ASSERT_TRUE(UndoSurfaceStep());
    EXPECT_EQ(EditorPageRowText(*w, 1), "0");
    CloseAllSurfaceWindows();
}

TEST_F(ControlSurfaceTest, TemplatesAndFactoryAssignments) {
    auto rec = [](intptr_t p) { return reinterpret_cast<const uint8_t*>(p); };
    const uint8_t* f = rec(Request(1, 128, 0));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f[asg::kModeFlags], 2);
    EXPECT_EQ(f[asg::kFeedback], 1);
    EXPECT_EQ(AsgClass(f), kClassTrack);
    EXPECT_EQ(AsgMemoryOffset(f), 7);
    EXPECT_EQ(f[asg::kFlipGroup], 1);
    const Bytes message(f + asg::kItems, f + asg::kItems + 10);
    EXPECT_EQ(message, (Bytes{1, 3, 0xE0, 0xF5, 0xF4, 5, 3, 0x90, 104, 0xF5}));
    const uint8_t* released = rec(Request(1, 16, 1));
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(released[asg::kLo7Max], 0);
    EXPECT_EQ(released[asg::kFlipGroup], 9);
    const uint8_t* name_item = released + asg::kItems + 2 + 3;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name_item + 2), name_item[1]),
              "Ch. 1 Mute (released)");
    EXPECT_EQ(Request(1, 120, 0), 0);
    // The extender has no master fader, so its factory set leaves that record out.
    int main_records = 0, extender_records = 0;
    for (int32_t k = 0; Request(13, k) != 0; ++k)
        main_records += Request(13, k) > 1;
    device = Add(1);
    EXPECT_EQ(Request(1, 136, 0), 0);
    for (int32_t k = 0; Request(13, k) != 0; ++k)
        extender_records += Request(13, k) > 1;
    EXPECT_GT(main_records, 40);
    // Master fader, channel and bank buttons, Global View, the seven kind buttons, Enter and Cancel.
    EXPECT_EQ(extender_records, main_records - 15);
}

// The kind buttons of the factory set choose the Global view's bank: "Busses" shows busses only,
// "Audio Tracks" audio tracks only; Global View switches the view.
TEST_F(ControlSurfaceTest, TheKindButtonsOfTheFactorySetChooseTheGlobalViewBank) {
    struct Kind {
        int element;
        int32_t filter;
    };
    const Kind kinds[] = {{62, 32768}, {63, 1024}, {64, 16384}, {65, 512}, {66, 256}, {67, 128}, {68, 96}};
    int found = 0;
    for (int32_t k = 0; Request(13, k) != 0; ++k) {
        const uint8_t* r = reinterpret_cast<const uint8_t*>(Request(13, k));
        if (Request(13, k) == 1 || AsgClass(r) != kClassGroupSetting) continue;
        for (const Kind& kind : kinds)
            if (AsgElement(r) == uint32_t(kind.element)) {
                EXPECT_EQ(AsgObject(r), 16) << kind.element;
                EXPECT_EQ(AsgMemoryOffset(r), kind.filter) << kind.element;
                EXPECT_EQ(AsgMode(r), kModeDirect) << kind.element;
                ++found;
            }
        if (AsgElement(r) == 51) {
            EXPECT_EQ(AsgObject(r), 3);
            EXPECT_EQ(AsgMode(r), kModeToggle);
            ++found;
        }
    }
    EXPECT_EQ(found, 8);
    // Installed and pressed: Global View on, then "Busses".
    InstallModuleDefaultAssignments(device, -1);
    RebuildAssignmentIndexes(1);
    auto press = [](uint8_t element) {
        const Bytes b = {0x90, element, 0x7F};
        platform::MidiLoopbackInject(b.data(), b.size());
        platform::MidiDriverIdle(1000);
        midi::DrainMidiInput();
        RunSurfaceCalls();
    };
    press(51);
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 3), 1);
    press(67);
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 16), 128);
    press(51); // and off again
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 3), 0);
}

// ---- The factory set's Select and Record buttons over a song of three MIDI tracks.

class ControlStripTest : public ControlSurfaceTest {
protected:
    void SetUp() override {
        ControlSurfaceTest::SetUp();
        song::ResetSongModel();
        environment::InstallEnvironmentSongServices();
        s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
        root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
        song::ClearFolderTracks(root);
        uint8_t channel = 1;
        for (const char* name : {"Piano", "Bass", "Drums"}) {
            const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
            ASSERT_NE(slot, 0u);
            const int32_t object = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
            uint8_t* o = s->ptr(environment::EnvObjectOfSong(s, object));
            std::memcpy(o + environment::envobj::kName + 1, name, std::strlen(name) + 1);
            o[environment::envobj::kChannel] = channel++;
            ASSERT_GE(song::AppendFolderTracks(root, 1, object), 1);
        }
        song::SetHeaderU16(s, song::hdr::kCurrentFolder, uint16_t(root));
        song::SetHeaderU16(s, song::hdr::kCurrentTrack, 1);
        song::SetEngineSongPointers(s);
        environment::SetMixerDefaultLayout();
        environment::MixerRebuildStrips(1);
        InstallSongSurfaceProgram();
        SurfaceTrackActionsOf() = {&editors::SelectTrackInWindow, &editors::ToggleTrackRecord};
        Connect();
        InstallModuleDefaultAssignments(device, -1);
        RebuildAssignmentIndexes(1);
        Sent();
    }
    void TearDown() override {
        SurfaceTrackActionsOf() = {};
        SurfaceProgramServices() = SurfaceProgram{};
        song::ResetSongModel();
        ControlSurfaceTest::TearDown();
    }
    void Press(uint8_t element) {
        const Bytes b = {0x90, element, 0x7F};
        platform::MidiLoopbackInject(b.data(), b.size());
        platform::MidiDriverIdle(1000);
        midi::DrainMidiInput();
        RunSurfaceCalls();
        Sent();
    }
    int CurrentTrack() const { return int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack)); }
    song::SongArena* s = nullptr;
    int32_t root = 0;
};

// The unit's Select button of strip 3 (note 26) selects track 3 and its LED lights while strip 1's
// goes out; the selected MIDI track is record enabled, so strip 3's Record LED (note 2) lights
// too. Record then disarms and arms the track, the LED following each press.
TEST_F(ControlStripTest, SelectAndRecordButtonsOfTheFactorySetSelectAndArmTheStripsTrack) {
    ASSERT_EQ(SurfaceProgramServices().track_of_strip(0, 2), root << 16 | 3);
    unit.led[24] = unit.led[26] = unit.led[2] = 0x55; // what the unit showed before: unknown
    Press(26);
    EXPECT_EQ(CurrentTrack(), 3);
    EXPECT_EQ(unit.led[26], 0x7F) << "strip 3 Select";
    EXPECT_EQ(unit.led[24], 0x00) << "strip 1 Select";
    EXPECT_EQ(unit.led[2], 0x7F) << "strip 3 Record";
    Press(2);
    EXPECT_FALSE(midi::TrackRecordEnabled(root, 3));
    EXPECT_EQ(unit.led[2], 0x00);
    Press(2);
    EXPECT_TRUE(midi::TrackRecordEnabled(root, 3));
    EXPECT_EQ(unit.led[2], 0x7F);
    // Record of strip 2 arms track 2, which becomes the current track.
    Press(1);
    EXPECT_EQ(CurrentTrack(), 2);
    EXPECT_EQ(unit.led[25], 0x7F);
    EXPECT_EQ(unit.led[26], 0x00);
}

// A folder track's strip: its Select selects the track and has the arrange enter the folder; the
// strips of other tracks only select.
TEST_F(ControlStripTest, AFolderTracksStripButtonsSelectTheTrackAndEnterTheFolder) {
    static std::vector<std::pair<int32_t, int>> entered;
    entered.clear();
    SurfaceTrackActionsOf().enter_folder = [](int32_t folder, int track) {
        entered.push_back({folder, track});
        return true;
    };
    const song::Addr r = song::FolderTrackRecordOf(root, 3);
    ASSERT_NE(r, 0u);
    platform::put_le16(s->ptr(r + song::trk::kObject), 16);
    ASSERT_TRUE(SurfaceProgramServices().is_folder(root << 16 | 3));
    EXPECT_FALSE(SurfaceProgramServices().is_folder(root << 16 | 2));

    Press(25); // strip 2's Select: a plain track
    EXPECT_EQ(CurrentTrack(), 2);
    EXPECT_TRUE(entered.empty());
    Press(26); // strip 3's Select: the folder track
    EXPECT_EQ(CurrentTrack(), 3);
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0], std::make_pair(root, 3));
    Press(25);
    Press(26); // and again once the folder track was left
    EXPECT_EQ(entered.size(), 2u);

    // Enter and Cancel go into and out of a folder as the editors' key commands do.
    static std::vector<int32_t> commands;
    commands.clear();
    SurfaceProgramServices().run_key_command = [](int32_t command) { commands.push_back(command); };
    Press(83);
    Press(82);
    EXPECT_EQ(commands, (std::vector<int32_t>{352, 353}));
}

// What the LCD showed comes back when an alert closes, whichever strips its buttons covered: the
// strips' names in Name mode, their values in Value mode, and blank cells where no track is.
TEST_F(ControlStripTest, ClosingAnAlertGivesTheLcdBackWhatItShowedBefore) {
    struct Case {
        int32_t display_mode;
        const char* alert;
        const char* shown; // a button as the lower line shows it during the alert
    } cases[] = {
        {0, "[1][Save the changes?][Cancel|OK]", "Cancel OK"},
        {0, "[2][Which one?][One|Two|Three|Four|Five|Six|Seven|Eight]", "One    Two"},
        {1, "[1][Save the changes?][Cancel|OK]", "Cancel OK"},
        {1, "[2][Which one?][One|Two|Three|Four|Five|Six|Seven|Eight]", "One    Two"},
    };
    for (const Case& c : cases) {
        SetSurfaceDeviceSetting(0, 8, c.display_mode, true);
        RunSurfaceCalls();
        SurfaceRefreshDevice(nullptr, false);
        Sent();
        const std::string upper = unit.Line(0), lower = unit.Line(1);
        EXPECT_EQ(upper.substr(0, 21), "Piano  Bass   Drums  ") << "the names";
        // The alert as the program shows it, answered at once: the box mirrors itself on the unit
        // while it is open, and gives the unit back when it closes.
        app::AlertTestAnswers({1});
        app::ShowAlert(1, c.alert);
        Bytes wire = Sent();
        const std::string lcd(wire.begin(), wire.end());
        EXPECT_NE(lcd.find(c.shown), std::string::npos) << c.alert << ": the buttons were shown";
        EXPECT_FALSE(SurfaceModalSwapped());
        RunSurfaceDeferredCalls();
        Sent();
        EXPECT_EQ(unit.Line(0), upper) << c.alert << " in display mode " << c.display_mode;
        EXPECT_EQ(unit.Line(1), lower) << c.alert << " in display mode " << c.display_mode;
    }
    app::AlertSurfaceAnswer() = 0;
}

// ---- The unit while an alert is open.

class ControlModalTest : public ControlSurfaceTest {
protected:
    // The unit's key goes through the engine's input and the matcher, as in the running program.
    void Press(uint8_t element) {
        const Bytes b = {0x90, element, 0x7F};
        platform::MidiLoopbackInject(b.data(), b.size());
        platform::MidiDriverIdle(1000);
        midi::DrainMidiInput();
        ScrollModalText(); // the alert's tick runs the surfaces' calls
    }
    static std::vector<Bytes> Records() {
        std::vector<Bytes> v;
        for (int32_t k = 0; k < AssignmentListCount(); ++k) {
            Handle h = AssignmentAt(k);
            v.emplace_back(h->data, h->data + app::HandleGetSize(h));
        }
        return v;
    }
    void Alert(const std::string& text, std::initializer_list<const char*> buttons, int type = 1) {
        EnterSurfaceModal(type);
        AppendModalText(text.data(), int32_t(text.size()));
        for (const char* b : buttons)
            AddModalButton(b, int32_t(std::strlen(b)));
        ASSERT_GT(InstallModalAssignments(), 0);
        Sent();
    }
};

// A text 10 characters longer than the 55-character line: 3 s still, then 2 characters every
// 200 ms, 3 s at the end, back to the start. A shorter text stays.
TEST_F(ControlModalTest, TheAlertTextScrollsOverTheLcdAndPausesAtItsEnds) {
    Connect();
    std::string text;
    for (int i = 0; i < 65; ++i)
        text += char('A' + i % 26);
    Alert(text, {"OK"});
    EXPECT_EQ(unit.Line(0).substr(0, 55), text.substr(0, 55));
    EXPECT_EQ(ModalTextMaximum(), 10);
    auto after = [&](uint32_t ms) {
        surfacetest::Now() += ms;
        ScrollModalText();
        Sent();
        return unit.Line(0).substr(0, 55);
    };
    EXPECT_EQ(after(2999), text.substr(0, 55));
    EXPECT_EQ(after(1), text.substr(2, 55));
    for (int offset = 4; offset <= 10; offset += 2) {
        EXPECT_EQ(after(199), text.substr(size_t(offset - 2), 55)) << offset;
        EXPECT_EQ(after(1), text.substr(size_t(offset), 55)) << offset;
    }
    EXPECT_EQ(after(2999), text.substr(10, 55)) << "the end is held 3 s";
    EXPECT_EQ(after(1), text.substr(0, 55)) << "and the text starts again";
    EXPECT_EQ(after(200), text.substr(0, 55)) << "the start is held 3 s too";
    LeaveSurfaceModal();

    Alert("Short alert", {"OK"});
    EXPECT_EQ(unit.Line(0).substr(0, 12), "Short alert ");
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(after(250).substr(0, 12), "Short alert ");
    LeaveSurfaceModal();
}

// The unit's button keys answer the alert (the key of button 2 with 2, Enter with the default);
// a second alert replaces only the texts and buttons; closing gives back the normal set and its
// zone modes byte for byte; a file selector shows its text.
TEST_F(ControlModalTest, KeysAnswerTheAlertAndClosingRestoresTheNormalSet) {
    Connect();
    InstallModuleDefaultAssignments(device, -1);
    ASSERT_GT(AssignmentListCount(), 10);
    // A zone in a mode other than its first: the modes are bytes of the zone record.
    for (int32_t k = 0; k < AssignmentListCount(); ++k)
        if (AsgClass(AssignmentAt(k)->data) == kClassZone) SetAsgMemoryOffset(AssignmentAt(k)->data, 1);
    const std::vector<Bytes> normal = Records();

    Alert("Save the changes?", {"Save", "Don't Save", "Cancel"}, 2);
    EXPECT_TRUE(SurfaceModalSwapped());
    EXPECT_NE(Records(), normal);
    // The buttons over the last three strips' keys, in their cells of the lower line.
    EXPECT_EQ(unit.Line(1).substr(35, 21), "Save   Don't  Cancel ");
    app::AlertSurfaceAnswer() = 0;
    const app::ParsedAlert parsed = app::ParseAlertText("[2][Save the changes?][Save|Don't Save|Cancel]", 1);
    Press(38); // the key under the second button
    EXPECT_EQ(app::AlertPollSurface(parsed), 2);
    app::AlertSurfaceAnswer() = 0;
    Press(0x53); // Enter
    EXPECT_EQ(app::AlertPollSurface(parsed), 1) << "the default button";
    app::AlertSurfaceAnswer() = 0;

    // A second alert while this one shows: new texts and buttons, the saved set kept.
    Alert("Second", {"Yes", "No"}, 3);
    EXPECT_EQ(ModalText(), "Second");
    EXPECT_EQ(ModalButtonCount(), 2);
    EXPECT_EQ(ModalButtonText(1), "No");
    EXPECT_EQ(unit.Line(0).substr(0, 7), "Second ");
    LeaveSurfaceModal();
    EXPECT_FALSE(SurfaceModalSwapped());
    EXPECT_EQ(Records(), normal);

    ShowFileSelectorOnSurfaces();
    Sent();
    EXPECT_EQ(unit.Line(0).substr(0, 43), "There is a file select dialog on the screen");
    LeaveSurfaceModal();
    EXPECT_EQ(Records(), normal);
    // The refresh of every unit is posted, and runs on the next idle pass.
    EXPECT_GE(SurfaceDeferredCallCount(), 1);
    RunSurfaceDeferredCalls();
    Sent();
    app::AlertSurfaceAnswer() = 0;
}

// The program's alert box mirrors itself on the unit through the layer's hooks; an alert whose
// text cannot be shown at all leaves no earlier text on the unit.
TEST_F(ControlModalTest, TheProgramsAlertsAreMirroredAndLeaveNothingStale) {
    Connect();
    InstallModuleDefaultAssignments(device, -1);
    const std::vector<Bytes> normal = Records();
    app::AlertTestAnswers({1});
    app::ShowAlert(1, "[1][Mirrored text][OK|Cancel]");
    EXPECT_EQ(Records(), normal) << "the box closed: the normal set is back";
    EXPECT_FALSE(SurfaceModalActive());
    // 21 buttons: 20 are kept.
    EnterSurfaceModal(0);
    for (int i = 0; i < 21; ++i)
        AddModalButton("B", 1);
    EXPECT_EQ(ModalButtonCount(), kModalButtons);
    AppendModalText("First", 5);
    EnterSurfaceModal(0); // the next alert, whose text is left out
    EXPECT_EQ(ModalText(), "");
    EXPECT_EQ(ModalButtonCount(), 0);
    LeaveSurfaceModal();
    EXPECT_EQ(Records(), normal);
}

// While the alert has the unit, the normal set's mode selects still answer: the zone takes the
// mode (shown and read) and keeps it when the set comes back.
TEST_F(ControlModalTest, AModeSelectOfTheNormalSetAnswersDuringTheAlert) {
    Connect();
    InstallModuleDefaultAssignments(device, -1);
    Handle zone = nullptr;
    for (int32_t k = 0; k < AssignmentListCount() && !zone; ++k)
        if (AsgClass(AssignmentAt(k)->data) == kClassZone) zone = AssignmentAt(k);
    ASSERT_NE(zone, nullptr);
    ZoneInfo info;
    ASSERT_TRUE(ZoneInfoOfAssignment(zone, &info));
    const int32_t first = info.first_mode;
    ASSERT_GE(first, 0);
    SetAsgObject(zone->data, 7); // out of its modes: the select below brings it into them
    SetAsgMemoryOffset(zone->data, 7);
    uint8_t head[kAssignmentHeadBytes] = {};
    SetAsgClass(head, kClassMode);
    SetAsgObject(head, int16_t(first));
    SetAsgDevice(head, SurfaceIdOf(device));
    head[asg::kInput] = 255;
    head[asg::kLo7Min] = head[asg::kLo7Max] = 127;
    Handle select = NewAssignment(head);
    const uint8_t message[] = {0xB0, 0x7E, 0x7F};
    ASSERT_NE(SetAssignmentItem(select, kItemMessage, message, 3), nullptr);
    InsertAssignment(select, -1, false);
    RebuildAssignmentIndexes(1);

    Alert("Modes still switch", {"OK"});
    platform::MidiLoopbackInject(message, 3);
    platform::MidiDriverIdle(1000);
    midi::DrainMidiInput();
    ScrollModalText();
    const int16_t taken = AsgObject(zone->data);
    EXPECT_NE(taken, 7) << "the mode shown";
    EXPECT_EQ(AsgMemoryOffset(zone->data), taken) << "the mode read";
    LeaveSurfaceModal();
    EXPECT_GE(AssignmentPosition(zone), 0);
    EXPECT_EQ(AsgObject(zone->data), taken);
    EXPECT_EQ(AsgMemoryOffset(zone->data), taken);
}

} // namespace
