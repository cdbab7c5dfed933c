// Audio channel strips on a surface over the virtual ports: a fader move arrives on "Loopback" and
// sets the audio track's volume in its channel record, the mixer window's moves go back to the
// surface on "Capture", buttons mute and solo the channel, and the insert slot setting opens and
// closes the plug-in windows of the selected track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "assignment_fixture.h"
#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/solo.h"
#include "audio/mixer/strip_params.h"
#include "audio/mixer/strip_surface.h"
#include "audio/mixer/strip_texts.h"
#include "editors/track_list.h"
#include "editors/track_protection.h"
#include "environment/env_objects.h"
#include "environment/track_mixer.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/engine_notices.h"
#include "midiengine/midi_input.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/surface_input.h"
#include "platform/midi/midi_ports.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace surfacetest;
using namespace mizar;
using namespace mizar::hardware::surface;
namespace cfg = mizar::audio::config;

constexpr int kFamily = 1;

int capture_port() {
    for (int p = 1; p <= 8; ++p) {
        char name[64] = {};
        midi::MidiOutPortName(name, sizeof name, p);
        if (std::strcmp(name, platform::kCapturePortName) == 0) return p;
    }
    return -1;
}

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

std::vector<std::pair<int, bool>>& PluginWindowCalls() {
    static std::vector<std::pair<int, bool>> calls;
    return calls;
}

class AudioStripSurfaceTest : public AssignmentTest {
protected:
    void SetUp() override {
        AssignmentTest::SetUp();
        platform::SetFakeMidiDevices({}, {});
        midi::InitMidiRings();
        midi::OpenMidiPorts();
        midi::StopRealtimeTimer(); // the test drains the input itself
        platform::MidiDriverIdle(1000);
        midi::ReadSurfaceInputUnit(midi::kTakeEmpty);
        capture = capture_port();
        ASSERT_GT(capture, 0);
        song::ResetSongModel();
        environment::InstallEnvironmentSongServices();
        cfg::ResetAudioConfig();
        cfg::AudioConfigInstall();
        audio::AudioDriverSlotsReset();
        cfg::AudioStripServicesOf() = cfg::AudioStripServices{};
        // Every insert slot offers plug-ins 0..10; windows opened and closed are noted.
        cfg::AudioStripServicesOf().choice_range = [](cfg::AudioStripChoice, const uint8_t*, const uint8_t*,
                                                      int, int32_t* lo, int32_t* hi) {
            *lo = -1;
            *hi = 10;
            return true;
        };
        PluginWindowCalls().clear();
        cfg::AudioStripServicesOf().plugin_window = [](int32_t, int slot, bool show) {
            PluginWindowCalls().push_back({slot, show});
        };
        s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(cfg::AudioConfigBlockGetOrCreate(kFamily), nullptr);
        Put(cfg::kTypeTrack, 0, nullptr);
        Put(cfg::kTypeSend, 0, Channel());
        // Inserts in slots 0 and 1 (plug-ins 3 and 4), slot 2 empty.
        Put(cfg::kTypeInsert, 0, Channel());
        Put(cfg::kTypeInsert, 1, Channel());
        platform::put_le16(cfg::AudioConfigSubItem(Channel(), cfg::kTypeInsert, 0) + cfg::ins::kPlugin, 3);
        platform::put_le16(cfg::AudioConfigSubItem(Channel(), cfg::kTypeInsert, 1) + cfg::ins::kPlugin, 4);
        platform::put_le32(Channel() + cfg::chn::kFlags, platform::le32(Channel() + cfg::chn::kFlags) |
                                                             1u << 13 | 1u << 15 | 1u << 25 | 1u << 27);
        Channel()[cfg::chn::kUse] = 1; // an object shows it
        const int number = cfg::AudioConfigSlotOf(Block(), Channel()) + 1;
        const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeAudio, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        object = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
        uint8_t* o = s->ptr(environment::EnvObjectOfSong(s, object));
        o[147] = kFamily;
        platform::put_le16(o + 142, uint16_t(number));
        std::memcpy(o + environment::envobj::kName + 1, "Vocals", 7);
        const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
        song::ClearFolderTracks(root);
        environment::SetMixerDefaultLayout();
        ASSERT_GE(song::AppendFolderTracks(root, 1, object), 1);
        track = root << 16 | 1;
        song::SetEngineSongPointers(s);
        // The track mixer shows audio objects by their channels, as the program tells it.
        environment::TrackMixerServices().audio_record = [](const uint8_t* o, int* type, int* channel) {
            const uint8_t* r = cfg::AudioConfigRecordOfObject(o);
            if (!r) return false;
            *type = platform::le16s(r + cfg::rec::kType);
            *channel = platform::le16s(r + cfg::rec::kIndex);
            return true;
        };
        environment::MixerRebuildStrips(1);
        InstallSongSurfaceProgram();
        device->data[devhdr::kOutPort] = uint8_t(capture - 1);
        device->data[devhdr::kInPort] = 0;
        SelectSurfaceDevice(device);
        TakeOverSurfacePorts();
        platform::MidiCaptureTake();
    }
    void TearDown() override {
        cfg::AudioStripServicesOf() = cfg::AudioStripServices{};
        environment::TrackMixerServices().audio_record = nullptr;
        environment::TrackMixerServices().automation_folder = nullptr;
        midi::CloseMidiPorts();
        song::ResetSongModel();
        AssignmentTest::TearDown();
    }
    static uint8_t* Block() { return cfg::AudioConfigBlockOfFamily(kFamily); }
    static uint8_t* Channel() { return cfg::AudioConfigFind(Block(), nullptr, cfg::kTypeTrack, 0); }
    static void Put(int type, int index, uint8_t* owner) {
        std::vector<uint8_t> r(size_t(cfg::AudioConfigRecordSizeOfType(type)), 0);
        cfg::AudioConfigRecordInit(Block(), r.data(), type, index);
        ASSERT_NE(cfg::AudioConfigPutRecord(Block(), owner ? owner : Block(), r.data()), nullptr);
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
    // A refresh pass whose time has come.
    std::vector<Bytes> Refresh() {
        SurfaceNextRefreshTime() = SurfaceTicks();
        RefreshSurfaceFeedback();
        return Captured();
    }
    void Select() {
        song::SetHeaderU16(s, song::hdr::kCurrentFolder, uint16_t(track >> 16));
        song::SetHeaderU16(s, song::hdr::kCurrentTrack, uint16_t(track & 0xFFFF));
    }
    song::SongArena* s = nullptr;
    int32_t object = 0, track = 0;
    int capture = -1;
};

TEST_F(AudioStripSurfaceTest, AFaderMovesTheVolumeAndTheMixersMovesComeBack) {
    Add({.object = 0, .memory = 7, .message = {0xE0, 0xF5, 0xF4}, .mode = kModeScaled, .feedback = 2});
    RebuildAssignmentIndexes(1);
    Inject({0xE0, 0x00, 0x40}); // the middle of the fader
    EXPECT_EQ(Channel()[cfg::chn::kVolume], 64);
    // The move comes back once, with the mixer's own text and the channel's unity reference.
    auto answer = [](int v) {
        return std::vector<Bytes>{Request(2, 0, {v, 0, 127, 1, 2, 90}),
                                  Request(7, 0, {}, audio::mixer::AudioFaderValueText(kFamily, 7, v, true)),
                                  Request(10, 0, {})};
    };
    EXPECT_EQ(Refresh(), answer(64));
    EXPECT_TRUE(Refresh().empty());
    // The mixer window's fader moves the record: the next pass that is due shows it.
    cfg::AudioFaderApplyToRecord(Block(), Channel(), 7, 100);
    SurfaceNextRefreshTime() = SurfaceTicks() + 100000;
    RefreshSurfaceFeedback();
    EXPECT_TRUE(Captured().empty()) << "not before the pass is due";
    EXPECT_EQ(Refresh(), answer(100));
}

TEST_F(AudioStripSurfaceTest, ButtonsMuteAndSoloTheChannelAndSendsFollowTheSendSlot) {
    Add({.object = 0, .memory = 128, .message = {0x90, 0x10, 0xF5}, .feedback = 4, .lo = 1});
    Add({.object = 0, .memory = 129, .message = {0x90, 0x08, 0xF5}, .feedback = 4, .lo = 1});
    Add({.object = 0, .memory = 769, .message = {0xB0, 0x10, 0xF5}, .feedback = 2});
    RebuildAssignmentIndexes(1);
    auto mute = [] { return Channel()[cfg::chn::kMute] & cfg::kMuteUser; };
    auto solo = [] { return Channel()[cfg::chn::kSolo] & cfg::kSoloUser; };
    Inject({0x90, 0x10, 0x7F});
    EXPECT_TRUE(mute());
    Inject({0x90, 0x10, 0x7F}); // each press toggles
    EXPECT_FALSE(mute());
    Inject({0x90, 0x08, 0x7F});
    EXPECT_TRUE(solo());
    EXPECT_NE(cfg::AudioSolo().active & (1u << kFamily), 0u) << "the family's solo muting is on";
    // Send level: send 1 of the group's send slot setting.
    Inject({0xB0, 0x10, 0x33});
    EXPECT_EQ(cfg::AudioConfigSubItem(Channel(), cfg::kTypeSend, 0)[17], 0x33);
    // Send slot 2 has no send: its element is blanked and the control reaches nothing.
    Captured();
    SetSurfaceDeviceSetting(0, 6, 1, true);
    bool blanked = false;
    for (const Bytes& b : Captured())
        blanked |= b == Request(7, 0, {}, std::string(80, ' '));
    EXPECT_TRUE(blanked);
    Inject({0xB0, 0x10, 0x10});
    EXPECT_EQ(cfg::AudioConfigSubItem(Channel(), cfg::kTypeSend, 0)[17], 0x33);
}

TEST_F(AudioStripSurfaceTest, StripParametersReadFromTheChannel) {
    Channel()[cfg::chn::kPan] = 40;
    struct Case {
        int32_t code, value, min, max, reference;
        const char* name;
        bool two_state;
    };
    const Case cases[] = {
        {7, 90, 0, 127, 90, "Volume", false},    {10, 40, 0, 127, 64, "Pan", false},
        {9, 0, 0, 1, 0, "Mute", true},           {28, 0, 0, 127, 90, "Send 1", false},
        {56, 0, 0, 1, 0, "Insert#1 Byp.", true},
    };
    Channel()[cfg::chn::kVolume] = 90;
    SurfaceProgram& p = SurfaceProgramServices();
    for (const Case& c : cases) {
        SurfaceParamInfo info;
        ASSERT_TRUE(p.read_parameter(track, c.code, 0x2010, &info)) << c.code;
        EXPECT_EQ(info.value, c.value) << c.code;
        EXPECT_EQ(info.min, c.min) << c.code;
        EXPECT_EQ(info.max, c.max) << c.code;
        EXPECT_EQ(info.reference, c.reference) << c.code;
        EXPECT_EQ(info.name, c.name) << c.code;
        EXPECT_EQ(info.two_state, c.two_state) << c.code;
    }
    // What the channel does not have answers nothing: a second send, an EQ band, surround.
    for (int32_t code : {29, 16, 25}) {
        SurfaceParamInfo info;
        EXPECT_FALSE(p.read_parameter(track, code, 0x2000, &info)) << code;
    }
    // The mixer's strip numbers: the insert's plug-in, the channel name.
    SurfaceParamInfo plugin;
    ASSERT_TRUE(p.read_parameter(track, 337, 0x2000, &plugin));
    EXPECT_EQ(plugin.value, 4);
    EXPECT_TRUE(p.is_audio(track));
    EXPECT_FALSE(p.is_instrument(track));
    EXPECT_FALSE(p.is_surround(track));
}

TEST_F(AudioStripSurfaceTest, TheInsertSlotSettingOpensThePluginWindowOfTheSelectedTrack) {
    Select();
    SetSurfaceDeviceSetting(0, 10, 1, true); // slot 1 holds a plug-in: its window opens
    EXPECT_EQ(PluginWindowCalls(), (std::vector<std::pair<int, bool>>{{1, true}}));
    PluginWindowCalls().clear();
    SetSurfaceDeviceSetting(0, 10, 2, true); // slot 2 is empty: the window of slot 1 closes
    EXPECT_EQ(PluginWindowCalls(), (std::vector<std::pair<int, bool>>{{1, false}}));
    PluginWindowCalls().clear();
    SetSurfaceDeviceSetting(0, 10, 2, true); // the same slot again does nothing
    EXPECT_TRUE(PluginWindowCalls().empty());
    // Without a selected track no window opens.
    song::SetHeaderU16(s, song::hdr::kCurrentTrack, 0);
    SetSurfaceDeviceSetting(0, 10, 0, true);
    EXPECT_TRUE(PluginWindowCalls().empty());
}

// Global view: a bank of one kind ("Busses") puts the song's busses on the faders.
TEST_F(AudioStripSurfaceTest, AGlobalViewBankOfBussesPutsTheBusOnTheFirstFader) {
    Put(cfg::kTypeBus, 0, nullptr);
    uint8_t* bus = cfg::AudioConfigFind(Block(), nullptr, cfg::kTypeBus, 0);
    ASSERT_NE(bus, nullptr);
    const int number = cfg::AudioConfigSlotOf(Block(), bus) + 1;
    const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeAudio, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    const int32_t bus_object = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    uint8_t* o = s->ptr(environment::EnvObjectOfSong(s, bus_object));
    o[147] = kFamily;
    platform::put_le16(o + 142, uint16_t(number));
    static int32_t root = 0;
    root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    ASSERT_GE(song::AppendFolderTracks(root, 1, bus_object), 1);
    environment::TrackMixerServices().automation_folder = [] { return root; };
    environment::MixerRebuildStrips(1);
    Add({.object = 0, .memory = 7, .message = {0xE0, 0xF5, 0xF4}, .mode = kModeScaled, .feedback = 2});
    RebuildAssignmentIndexes(1);
    SetSurfaceDeviceSetting(0, 3, 1, true);
    SetSurfaceDeviceSetting(0, 16, 128, true); // only busses
    EXPECT_EQ(SurfaceProgramServices().track_of_strip(0, 0), root << 16 | 2);
    Inject({0xE0, 0x00, 0x20});
    EXPECT_EQ(cfg::AudioConfigFind(Block(), nullptr, cfg::kTypeBus, 0)[cfg::chn::kVolume], 32);
    EXPECT_NE(Channel()[cfg::chn::kVolume], 32) << "the track's fader stays";
    // Back in Track view the first fader is the track's again.
    SetSurfaceDeviceSetting(0, 3, 0, true);
    EXPECT_EQ(SurfaceProgramServices().track_of_strip(0, 0), track);
}

} // namespace

namespace {

// Two MIDI instruments on two more tracks of the root folder: tracks 2 and 3.
bool AddMidiTracks(song::SongArena* s) {
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    uint8_t channel = 1;
    for (const char* name : {"Piano", "Bass"}) {
        const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        if (!slot) return false;
        const int32_t object = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
        uint8_t* o = s->ptr(environment::EnvObjectOfSong(s, object));
        std::memcpy(o + environment::envobj::kName + 1, name, std::strlen(name) + 1);
        o[environment::envobj::kChannel] = channel++; // two destinations: two strips
        if (song::AppendFolderTracks(root, 1, object) < 1) return false;
    }
    return true;
}

std::vector<int>& ArmToggles() {
    static std::vector<int> t;
    return t;
}

} // namespace

// Select and Record buttons of strips 1 and 3 (the audio track and the second MIDI track): a press
// selects or arms the strip's track as the track list's name click and R button do, and the LEDs of
// both strips follow, whichever way the state moved.
TEST_F(AudioStripSurfaceTest, SelectAndRecordButtonsSelectAndArmTheStripsTrack) {
    ASSERT_TRUE(AddMidiTracks(s));
    environment::MixerRebuildStrips(1);
    const int32_t root = track >> 16, third = root << 16 | 3;
    ASSERT_EQ(SurfaceProgramServices().track_of_strip(0, 2), third);
    SurfaceTrackActionsOf() = {&editors::SelectTrackInWindow, &editors::ToggleTrackRecord};
    editors::ResetTrackProtection();
    ArmToggles().clear();
    static int32_t audio_object = 0;
    audio_object = object;
    editors::TrackProtection().hooks.audio_channel_of = [](int32_t o) { return o == audio_object ? 0 : -1; };
    editors::TrackProtection().hooks.toggle_audio_arm = [](int c) { ArmToggles().push_back(c); };
    // Elements 0 and 1: strip 1's Select and Record; elements 2 and 3: strip 3's.
    Add({.object = 0, .memory = 259, .message = {0x90, 0x18, 0xF5}, .feedback = 4, .lo = 1, .element = 0});
    Add({.object = 0, .memory = 260, .message = {0x90, 0x00, 0xF5}, .feedback = 4, .lo = 1, .element = 1});
    Add({.object = 2, .memory = 259, .message = {0x90, 0x1A, 0xF5}, .feedback = 4, .lo = 1, .element = 2});
    Add({.object = 2, .memory = 260, .message = {0x90, 0x02, 0xF5}, .feedback = 4, .lo = 1, .element = 3});
    RebuildAssignmentIndexes(1);
    Select(); // track 1 is current
    Refresh();
    auto led = [](int element, int v) { return Request(2, element, {v, 0, 1, 1, 4, 0}); };
    auto has = [](const std::vector<Bytes>& got, const Bytes& b) {
        return std::find(got.begin(), got.end(), b) != got.end();
    };
    auto current = [&] {
        return int32_t(song::HeaderU16(s, song::hdr::kCurrentFolder)) << 16 |
               song::HeaderU16(s, song::hdr::kCurrentTrack);
    };

    // Select of strip 3: track 3 becomes current (and thru), its Select LED lights, strip 1's goes
    // out; a selected MIDI track is record enabled, so strip 3's Record LED lights too.
    Inject({0x90, 0x1A, 0x7F});
    EXPECT_EQ(current(), third);
    EXPECT_TRUE(midi::TrackRecordEnabled(root, 3));
    std::vector<Bytes> got = Captured();
    EXPECT_TRUE(has(got, led(2, 1))) << "strip 3 Select on";
    EXPECT_TRUE(has(got, led(0, 0))) << "strip 1 Select off";
    EXPECT_TRUE(has(got, led(3, 1))) << "strip 3 Record on";
    EXPECT_TRUE(Refresh().empty()) << "what was shown is not sent again";

    // Record of strip 3 disarms the track, and arms it again.
    Inject({0x90, 0x02, 0x7F});
    EXPECT_FALSE(midi::TrackRecordEnabled(root, 3));
    EXPECT_TRUE(has(Captured(), led(3, 0)));
    Inject({0x90, 0x02, 0x7F});
    EXPECT_TRUE(midi::TrackRecordEnabled(root, 3));
    EXPECT_TRUE(has(Captured(), led(3, 1)));

    // The track list's own R button: the surface LED follows on the next refresh pass.
    editors::ToggleTrackRecord(root, 3);
    EXPECT_TRUE(has(Refresh(), led(3, 0)));

    // Record of the audio strip arms its channel through the audio side's toggle.
    Inject({0x90, 0x00, 0x7F});
    EXPECT_EQ(ArmToggles(), std::vector<int>{0});

    // A protected track refuses to be armed and nothing changes on the surface.
    song::Addr r = song::FolderTrackRecordOf(root, 3);
    s->ptr(r)[editors::kTrackFlags] |= editors::kTrackProtected;
    Inject({0x90, 0x02, 0x7F});
    EXPECT_FALSE(midi::TrackRecordEnabled(root, 3));
    EXPECT_FALSE(has(Captured(), led(3, 1)));

    // Select of strip 1 brings the audio track back.
    s->ptr(r)[editors::kTrackFlags] &= uint8_t(~editors::kTrackProtected);
    Inject({0x90, 0x18, 0x7F});
    EXPECT_EQ(current(), track);
    got = Captured();
    EXPECT_TRUE(has(got, led(0, 1)));
    EXPECT_TRUE(has(got, led(2, 0)));
    SurfaceTrackActionsOf() = {};
    editors::ResetTrackProtection();
}
