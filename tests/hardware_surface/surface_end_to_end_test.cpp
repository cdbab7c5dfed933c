// A surface fader on the virtual ports: the move arrives on "Loopback", changes track 1's volume
// in the song, and the program's answer leaves on "Capture".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "assignment_fixture.h"
#include "editors/surface_services.h"
#include "environment/env_objects.h"
#include "environment/track_mixer.h"
#include "hardware/surface/files.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/midi_input.h"
#include "midiengine/multitask.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/routing.h"
#include "midiengine/surface_input.h"
#include "platform/midi/midi_ports.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/checkout_paths.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace surfacetest;
using namespace mizar;
using namespace mizar::hardware::surface;

int out_port_named(const char* wanted) {
    for (int p = 1; p <= 8; ++p) {
        char name[64] = {};
        midi::MidiOutPortName(name, sizeof name, p);
        if (std::strcmp(name, wanted) == 0) return p;
    }
    return -1;
}

class SurfaceEndToEndTest : public AssignmentTest {
protected:
    void SetUp() override {
        AssignmentTest::SetUp();
        platform::SetFakeMidiDevices({}, {});
        midi::InitMidiRings();
        midi::OpenMidiPorts();
        midi::StopRealtimeTimer(); // the test drains the input itself
        platform::MidiDriverIdle(1000);
        midi::ReadSurfaceInputUnit(midi::kTakeEmpty);
        capture = out_port_named(platform::kCapturePortName);
        ASSERT_GT(capture, 0);
        song::ResetSongModel();
        environment::InstallEnvironmentSongServices();
        s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
        const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
        song::ClearFolderTracks(root);
        environment::SetMixerDefaultLayout();
        const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
        object = s->ptr(environment::EnvObjectOfSong(s, n));
        object[environment::envobj::kChannel] = 0;
        object[environment::envobj::kPort] = uint8_t(capture); // the instrument plays where the surface is
        ASSERT_GE(song::AppendFolderTracks(root, 1, n), 1);
        // The channel record the track mixer keeps in the object holds its strip's values.
        ASSERT_NE(environment::MixerEnsureChannelRecord(n), nullptr);
        object = s->ptr(environment::EnvObjectOfSong(s, n));
        song::SetEngineSongPointers(s);
        environment::MixerRebuildStrips(1);
        InstallSongSurfaceProgram();
        SetSurfaceObjectChangeTest(&editors::ObjectChangeFlags);
        device->data[devhdr::kOutPort] = uint8_t(capture - 1);
        device->data[devhdr::kInPort] = 0;
        SelectSurfaceDevice(device);
        TakeOverSurfacePorts(); // the device's output port changed
        platform::MidiCaptureTake();
    }
    void TearDown() override {
        midi::CloseMidiPorts();
        song::ResetSongModel();
        AssignmentTest::TearDown();
    }
    void Inject(const Bytes& b) {
        platform::MidiLoopbackInject(b.data(), b.size());
        platform::MidiDriverIdle(1000);
        midi::DrainMidiInput();
        RunSurfaceCalls();
    }
    std::vector<Bytes> Captured() {
        platform::MidiDriverIdle(1000);
        std::vector<Bytes> out;
        for (auto& m : platform::MidiCaptureTake())
            out.push_back(m.bytes);
        return out;
    }
    song::SongArena* s = nullptr;
    uint8_t* object = nullptr;
    int capture = -1;
};

// The module's SysEx for a request: F0 7D request element, numbers in five 7-bit groups, text.
Bytes Request(int request, int element, std::initializer_list<int32_t> numbers,
              const std::string& text = "") {
    Bytes b = {0xF0, 0x7D, uint8_t(request), uint8_t(element)};
    for (int32_t v : numbers)
        for (int k = 0; k < 5; ++k)
            b.push_back(uint8_t((uint32_t(v) >> (7 * k)) & 0x7F));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0xF7);
    return b;
}

TEST_F(SurfaceEndToEndTest, FaderMovesTrackVolumeAndTheAnswerLeavesOnCapture) {
    Add({.object = 0, .memory = 7, .message = {0xE0, 0xF5, 0xF4}, .mode = kModeScaled, .feedback = 2});
    RebuildAssignmentIndexes(1);
    Inject({0xE0, 0x00, 0x40}); // the middle of the fader
    // The move is the song's: the object's volume slot. Its CC 7 to the instrument's port would
    // reach the surface, which carries feedback: it is dropped.
    EXPECT_EQ(platform::le16s(object + 176) >> 8, 64);
    EXPECT_TRUE(Captured().empty());
    // The refresh pass sends the new value back: requests 2 and 7 of the fader's element.
    RefreshSurfaceFeedback();
    const std::vector<Bytes> answer = Captured();
    const std::vector<Bytes> expected = {Request(2, 0, {64, 0, 127, 1, 2, 0}), Request(7, 0, {}, "64"),
                                         Request(10, 0, {})};
    EXPECT_EQ(answer, expected);
    // Nothing changed since: nothing is sent.
    RefreshSurfaceFeedback();
    EXPECT_TRUE(Captured().empty());
}

TEST_F(SurfaceEndToEndTest, SongEventsToTheSurfacePortAreDroppedExceptInJob21) {
    Add({.object = 0, .memory = 7, .message = {0xE0, 0xF5, 0xF4}, .mode = kModeScaled, .feedback = 2});
    RebuildAssignmentIndexes(1);
    const uint8_t cc[12] = {0xB0, 0, 0, 0, 0x10, 0x07, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    midi::MidiPortSend(cc, capture);
    EXPECT_TRUE(Captured().empty());
    midi::MultitaskJobHooks().surface_send_begin();
    midi::MidiPortSend(cc, capture);
    midi::MultitaskJobHooks().surface_send_end();
    EXPECT_EQ(Captured(), (std::vector<Bytes>{{0xB0, 0x07, 0x10}}));
    ClearAssignments();
    RebuildAssignmentIndexes(1);
    midi::MidiPortSend(cc, capture);
    EXPECT_EQ(Captured().size(), 1u) << "without feedback records the port takes the song's events";
}

TEST_F(SurfaceEndToEndTest, ABankPastTheLastTrackBlanksItsElement) {
    Add({.object = 3, .memory = 7, .message = {0xE0, 0xF5, 0xF4}, .mode = kModeScaled, .feedback = 2});
    RebuildAssignmentIndexes(1);
    SurfaceNotifyParameter(kClassTrack, -1, -1, 0);
    const std::vector<Bytes> answer = Captured();
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[0], Request(2, 0, {0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(answer[1], Request(7, 0, {}, std::string(80, ' ')));
}

// The MIDI ports closed and opened again (the port settings changed): the port layer tells the
// surfaces, which reset their displays and send every label and value again.
TEST_F(SurfaceEndToEndTest, ReopenedPortsRefreshTheSurfaces) {
    Add({.object = 0, .memory = 7, .message = {0xE0, 0xF5, 0xF4}, .mode = kModeScaled, .feedback = 2});
    RebuildAssignmentIndexes(1);
    RefreshSurfaceFeedback();
    Captured();
    midi::CloseMidiPorts();
    midi::OpenMidiPorts();
    midi::StopRealtimeTimer();
    const std::vector<Bytes> sent = Captured();
    auto has = [&](const Bytes& m) { return std::find(sent.begin(), sent.end(), m) != sent.end(); };
    EXPECT_TRUE(has(Request(8, 0, {}))) << "the display reset";
    // Track 1's volume as it stands (100 of 0..127) and its text.
    EXPECT_TRUE(has(Request(2, 0, {100, 0, 127, 1, 2, 0}))) << "the fader's value again";
    EXPECT_TRUE(has(Request(7, 0, {}, "100")));
}

// The program's own surface with its factory assignments: its fader 1 is track 1's volume.
class ControlEndToEndTest : public SurfaceEndToEndTest {
protected:
    std::string Root() override { return SURFACE_STAGE_ROOT; }
    int DeviceType() override { return 0x48; }
};

TEST_F(ControlEndToEndTest, FactoryFaderMovesTrackVolumeAndTheUnitGetsThePosition) {
    ASSERT_GT(InstallModuleDefaultAssignments(device, -1), 40);
    RebuildAssignmentIndexes(1);
    device->data[126] = 1; // connected: the handshake has its own tests
    Captured();
    Inject({0xE0, 0x00, 0x40, 0x90, 104, 0x7F}); // fader 1 to the middle, then touched
    EXPECT_EQ(platform::le16s(object + 176) >> 8, 64);
    // The touch shows the strip's name and value as temporary texts from channel 1's column.
    const Bytes lcd_at_strip_1 = {0xF0, 0x00, 0x00, 0x66, 0x10, 0x12, 0x00};
    auto lcd_writes = [&](const std::vector<Bytes>& wire) {
        std::vector<std::string> texts;
        for (const Bytes& m : wire)
            for (size_t i = 0; i + 7 < m.size(); ++i)
                if (std::equal(lcd_at_strip_1.begin(), lcd_at_strip_1.end(), m.begin() + long(i))) {
                    const auto end = std::find(m.begin() + long(i), m.end(), 0xF7);
                    texts.emplace_back(m.begin() + long(i) + 7, end);
                }
        return texts;
    };
    const std::vector<std::string> shown = lcd_writes(Captured());
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.front().find_first_not_of(' '), std::string::npos);
    RefreshSurfaceFeedback();
    Bytes joined;
    for (const Bytes& m : Captured())
        joined.insert(joined.end(), m.begin(), m.end());
    const Bytes fader = {0xE0, 0x40, 0x40}; // 64 of 0..127 on the 14-bit fader
    EXPECT_NE(std::search(joined.begin(), joined.end(), fader.begin(), fader.end()), joined.end());
    // When the hold time ends the line under the texts comes back.
    surfacetest::Now() += uint32_t(SurfacePreferences().flash_hold) * 100;
    RefreshSurfaceFeedback();
    const std::vector<std::string> restored = lcd_writes(Captured());
    ASSERT_FALSE(restored.empty());
    EXPECT_NE(restored.back(), shown.front());
}

TEST_F(ControlEndToEndTest, RenamingATrackSendsOnlyTheChangedCharacters) {
    ASSERT_GT(InstallModuleDefaultAssignments(device, -1), 40);
    RebuildAssignmentIndexes(1);
    device->data[126] = 1;
    auto rename = [&](const char* name) {
        std::memset(object + environment::envobj::kName, 0, 32);
        object[environment::envobj::kName] = uint8_t(std::strlen(name));
        std::memcpy(object + environment::envobj::kName + 1, name, std::strlen(name));
    };
    rename("Piano");
    SurfaceRefreshDevice(nullptr, false);
    std::vector<Bytes> wire = Captured();
    // The name replaces the label the strip showed before (one column longer than "Piano").
    const Bytes piano = {0xF0, 0x00, 0x00, 0x66, 0x10, 0x12, 0x00, 'P', 'i', 'a', 'n', 'o', ' ', 0xF7};
    EXPECT_NE(std::find(wire.begin(), wire.end(), piano), wire.end());
    rename("Pianx");
    const int32_t track = SurfaceProgramServices().track_of_strip(0, 0);
    SurfaceNotifyParameter(kClassTrack, track, 259, 0x4000);
    EXPECT_EQ(Captured(), (std::vector<Bytes>{{0xF0, 0x00, 0x00, 0x66, 0x10, 0x12, 0x04, 'x', 0xF7}}));
    // The same name again sends nothing.
    SurfaceNotifyParameter(kClassTrack, track, 259, 0x4000);
    EXPECT_TRUE(Captured().empty());
}

// A restart with the surface set up: the start reads the preferences file, binds the restored
// unit and fills its displays from the song, so the unit shows the track's name as soon as it
// has shaken hands, without any change in the program.
TEST_F(ControlEndToEndTest, AfterARestartTheUnitShowsTheSongAtOnce) {
    LoadSurfacePreferences(); // no file yet: the quit may write one
    ASSERT_GT(InstallModuleDefaultAssignments(device, -1), 40);
    RebuildAssignmentIndexes(1);
    std::memset(object + environment::envobj::kName, 0, 32);
    object[environment::envobj::kName] = 5;
    std::memcpy(object + environment::envobj::kName + 1, "Piano", 5);
    WriteSurfacePreferences();
    const int records = AssignmentListCount();

    ResetSurfaceLayerForTest();
    ASSERT_EQ(InitSurfaceSubsystem(), 1);
    for (int pass = 0; pass < 6; ++pass)
        SurfacePeriodicDriver();
    Handle unit = SurfaceDeviceListHead();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(AssignmentListCount(), records);
    EXPECT_TRUE(DeviceState(unit) & kDevResetDone) << "the module's reset ran at the start";
    Captured();
    // The unit announces itself and confirms; the host sends its first full image.
    const Bytes serial = {'M', 'Z', '0', '0', '4', '2', '7'};
    auto sysex = [](uint8_t cmd, Bytes data) {
        Bytes m = {0xF0, 0x00, 0x00, 0x66, 0x10, cmd};
        m.insert(m.end(), data.begin(), data.end());
        m.push_back(0xF7);
        return m;
    };
    Bytes query = serial;
    query.insert(query.end(), {0x12, 0x34, 0x56, 0x78});
    for (const Bytes& m : {sysex(0x01, query), sysex(0x03, serial)}) {
        platform::MidiLoopbackInject(m.data(), m.size());
        platform::MidiDriverIdle(1000);
        ServiceSurfaceDevice();
    }
    ServiceSurfaceDevice();
    ASSERT_EQ(unit->data[126], 1) << "connected";
    std::string lcd;
    for (const Bytes& m : Captured())
        if (m.size() > 8 && m[0] == 0xF0 && m[5] == 0x12) lcd += std::string(m.begin() + 7, m.end() - 1);
    EXPECT_NE(lcd.find("Piano"), std::string::npos) << lcd;
}

} // namespace
