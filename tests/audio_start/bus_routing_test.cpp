// The song's routing in the ASIO family as the program starts it, on the "Wave File" device: a
// sox-made sine on an audio track whose strip's output is a Bus pair is heard through the pair, at
// each half's level, and not at all once the Busses have no output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/deferred_calls.h"
#include "app/startup.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/insert_slots.h"
#include "audio/engine/lane_mixing.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/organize.h"
#include "audio/files/file_info.h"
#include "audio/files/pool_entry.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "audio/mixer/config_push.h"
#include "audio/mixer/insert_slots.h"
#include "audio/mixer/plugins/registry.h"
#include "audio/mixer/standard_objects.h"
#include "audio/mixer/strip_choices.h"
#include "audio/mixer/windows/channel_strip.h"
#include "environment/env_objects.h"
#include "platform/audio/audio_device.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"
#include "viewengine/preferences.h"

namespace mizar::app {
namespace {

using platform::le16;
using platform::put_le16;
using platform::put_le32;
namespace afe = audio::files::afe;
namespace arg = audio::files::arg;
namespace cfg = audio::config;

constexpr int kFamily = audio::kFamilyAsio;
constexpr int kBusVolume = 64; // about -9 dB

class BusRouting : public ::testing::Test {
protected:
    void SetUp() override {
        view::ResetPreferences();
        AlertTestReset();
        AlertTestAnswers({1, 1, 1, 1});
        ResetDeferredCalls();
        audio::AudioChain() = audio::AudioChainState{};
        audio::AsioFamilySettings() = audio::AsioSettings{};
        song::ResetSongModel();
        song::file::ResetFileState();
        song::file::FileServices() = song::file::SongFileServices{};
        environment::InstallEnvironmentSongServices();
        audio::files::ResetAudioPool();
        audio::files::AudioPoolInstall();
        audio::AudioFileRoutinesInstall(); // with the audio configuration's services
        audio::EngineFilesAllowDirectIo(false);
        audio::AudioOrganize() = audio::OrganizeState{};
        audio::AudioOrganizeServices() = audio::OrganizeServices{};
        audio::AudioPlaybackSongLinkInstall();
        InstallAudioFamilies();
        audio::hosting::PlugRegistryInstall(); // the slot's plug-in lists
        wave = dir.file("out.wav");
        setenv("MIZAR_AUDIO_DEVICE", "Wave File", 1);
        setenv("MIZAR_WAVE_OUTPUT", wave.c_str(), 1);
        s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
        song::SetEngineSongPointers(s);
        view::CheckPreferences();
        ASSERT_EQ(StartAudioEngines(), 0);
        driver = audio::AsioCurrentDriver();
        ASSERT_NE(driver, nullptr);
        slot = audio::AudioDriverSlotByFamily(kFamily);
        ASSERT_NE(slot, nullptr);
        // The song as the program makes a new one: its block filled from the driver and a strip
        // per channel.
        ASSERT_NE(cfg::AudioConfigBlockGetOrCreate(kFamily), nullptr);
        ASSERT_GT(audio::AudioCreateStandardObjects(1), 0);
        cfg::AudioConfigApplyAll();
        track_object = ObjectOn(cfg::kTypeTrack, 0);
        // The family holds its stereo Busses as mono pairs: Bus 1-2 is the objects of Bus 1 and 2.
        bus_objects[0] = ObjectOn(cfg::kTypeBus, 0);
        bus_objects[1] = ObjectOn(cfg::kTypeBus, 1);
        ASSERT_GE(track_object, 0);
        ASSERT_GE(bus_objects[0], 0);
        ASSERT_GE(bus_objects[1], 0);
    }
    void TearDown() override {
        audio::AudioFamiliesEndAll();
        for (int family = 0; family < audio::kFamilyCount; ++family)
            audio::AudioDriverFactoryInstall(family, nullptr);
        audio::AudioDriverSlotsReset();
        audio::AudioChainHooksOf() = audio::AudioChainHooks{};
        audio::AudioChain() = audio::AudioChainState{};
        audio::AsioFamilySettings() = audio::AsioSettings{};
        unsetenv("MIZAR_AUDIO_DEVICE");
        unsetenv("MIZAR_WAVE_OUTPUT");
        audio::PlaySegmentHooksOf() = audio::PlaySegmentHooks{};
        audio::TempoMapSourceInstall(nullptr);
        song::ResetSongModel();
        ResetDeferredCalls();
        AlertTestEnd();
        audio::EngineWorkersStop();
        view::ResetPreferences();
    }

    static uint8_t* Block() { return cfg::AudioConfigBlockOfFamily(kFamily); }
    static uint8_t* Channel(int type, int index) {
        return cfg::AudioConfigFind(Block(), nullptr, type, index);
    }
    // The first audio object of the family on the channel, by its number in the environment.
    int32_t ObjectOn(int type, int index) const {
        const uint8_t* c = Channel(type, index);
        if (c == nullptr) return -1;
        const int number = cfg::AudioConfigSlotOf(Block(), c) + 1;
        // Objects are numbered by their byte offset in the environment's table.
        const int32_t count = environment::EnvObjectCount();
        for (int32_t n = 0; n < 4 * count; n += 4) {
            const song::Addr a = song::EnvObjectByNumber(n);
            if (!a || a == song::NullObject(s)) continue;
            const uint8_t* o = s->ptr(a);
            if (o[environment::envobj::kType] == 17 && o[147] == kFamily && int16_t(le16(o + 142)) == number)
                return n;
        }
        return -1;
    }
    // The output number a channel's field offers for a destination record.
    static int32_t OutputValueOf(const uint8_t* channel, int type, int index) {
        for (int32_t v = 0; v < 256; ++v) {
            const cfg::AudioChoiceTarget t = cfg::StripOutputTarget(Block(), channel, v);
            if (t.type == type && t.index == index) return v;
        }
        return -1;
    }
    // A sox-made mono sine in the pool, launched at bar 1 on arrange track 1 through the object.
    // With `stereo` the file has two channels (440 Hz left, 660 Hz right).
    void SineOnTrack(bool stereo = false) {
        const std::string name = "sine.wav";
        std::vector<std::string> sox = {"sox", "-n", "-r",           "44100", "-c", stereo ? "2" : "1",
                                        "-b",  "16", dir.file(name), "synth", "4",  "sine",
                                        "440"};
        if (stereo) sox.push_back("sine"), sox.push_back("660");
        sox.insert(sox.end(), {"vol", "0.5"});
        ASSERT_EQ(test::RunChild(sox).status, 0);
        platform::WaveData samples;
        ASSERT_TRUE(platform::WaveFileRead(dir.file(name), &samples));
        FileSpec spec{0, dir.path(), name};
        std::vector<uint8_t> rec(afe::kHeadSize + arg::kSize, 0);
        audio::files::AudioFileEntryInit(rec.data(), spec, audio::files::kTypeWave);
        const int32_t frames = int32_t(samples.samples[0].size());
        put_le16(rec.data() + afe::kChannels, uint16_t(stereo ? 2 : 1));
        put_le16(rec.data() + afe::kBits, 16);
        put_le32(rec.data() + afe::kRate, 44100);
        put_le32(rec.data() + afe::kFrames, uint32_t(frames));
        put_le32(rec.data() + afe::kRegionCount, 1);
        uint8_t* r = audio::files::RegionAt(rec.data(), 0);
        put_le32(r + arg::kStart, 0);
        put_le32(r + arg::kLength, uint32_t(frames));
        r[arg::kState] = 0;
        const int32_t file = audio::files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
        ASSERT_GE(file, 0);
        const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
        const song::Addr e =
            song::CreateLaunch(root, int32_t(song::HeaderU32(s, song::hdr::kSongStart)), -96, 1, false);
        ASSERT_NE(e, 0u);
        uint8_t* p = s->ptr(e);
        put_le16(p + 12, uint16_t(file));
        put_le16(p + 16, uint16_t(track_object));
        put_le16(p + 18, 0);
        put_le16(p + 22, 0);
        p[4] = 0;
    }
    // Plays about two seconds from bar 1, ends the families and answers the file's outputs 1 and 2.
    std::vector<std::vector<float>> Play() {
        EXPECT_GT(audio::AudioOrganizePlayback(), 0);
        audio::AudioPlayStateLocate(audio::kBar1Position, 0);
        audio::AudioDriversSetPositionBase(0);
        EXPECT_EQ(driver->Start(), 0);
        driver->Prepare();
        EXPECT_EQ(driver->Resume(1), 0);
        const int64_t until = driver->blocks_run.load() + 2 * 44100 / driver->block_size;
        const uint32_t start = platform::TickCount();
        while (driver->blocks_run.load() < until &&
               !platform::TicksElapsed(start, platform::TickCount(), 30000))
            platform::SleepMilliseconds(2);
        driver->Stop();
        audio::AudioFamiliesEndAll();
        platform::WaveData data;
        std::string error;
        EXPECT_TRUE(platform::WaveFileRead(wave, &data, &error)) << error;
        data.samples.resize(2);
        return data.samples;
    }
    static float Peak(const std::vector<float>& v) {
        float peak = 0;
        for (float x : v)
            peak = std::max(peak, std::fabs(x));
        return peak;
    }

    test::ScopedHome home;
    test::TempDir dir;
    std::string wave;
    song::SongArena* s = nullptr;
    audio::AsioDriver* driver = nullptr;
    audio::AudioDriverSlot* slot = nullptr;
    int32_t track_object = -1, bus_objects[2] = {-1, -1};
};

TEST_F(BusRouting, ATrackOnABusIsHeardThroughTheBus) {
    uint8_t* track = Channel(cfg::kTypeTrack, 0);
    const int32_t to_bus = OutputValueOf(track, cfg::kTypeBus | cfg::kStereo, 0);
    ASSERT_GE(to_bus, 0);
    ASSERT_TRUE(cfg::StripIoChanged(track_object, cfg::StripPart::kOutput, to_bus));
    EXPECT_EQ(int16_t(le16(Channel(cfg::kTypeTrack, 0) + cfg::chn::kOutput)), to_bus);
    // The track's driver state follows: routed to the bus pair after the outputs.
    audio::AudioChannelState* state = audio::AudioDriverChannelState(slot, audio::kTypeTrack, 0);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->output, to_bus);
    EXPECT_EQ(state->active, 1);
    audio::AudioChannelState* bus = audio::AudioDriverChannelState(slot, audio::kTypeBus, 0);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->active, 1) << "a bus in use plays";
    const int bus_number = cfg::AudioConfigSlotOf(Block(), Channel(cfg::kTypeBus, 0)) + 1;
    EXPECT_EQ(cfg::AudioVolumeCommand(kFamily, bus_number, cfg::kTypeBus, kBusVolume), 1);
    cfg::AudioConfigApplyToDrivers(kFamily, 0, nullptr, 0);
    SineOnTrack();
    const std::vector<std::vector<float>> out = Play();
    ASSERT_GT(out[0].size(), size_t(44100));
    // The pair's halves: Bus 1 feeds the left output at its own level, Bus 2 the right at 0 dB.
    EXPECT_NEAR(Peak(out[0]), 0.5 * audio::GainFromRaw(kBusVolume), 0.01);
    EXPECT_NEAR(Peak(out[1]), 0.5, 0.01);
}

TEST_F(BusRouting, ABusWithoutOutputSilencesTheTrackRoutedToIt) {
    uint8_t* track = Channel(cfg::kTypeTrack, 0);
    const int32_t to_bus = OutputValueOf(track, cfg::kTypeBus | cfg::kStereo, 0);
    ASSERT_GE(to_bus, 0);
    ASSERT_TRUE(cfg::StripIoChanged(track_object, cfg::StripPart::kOutput, to_bus));
    for (int32_t bus : bus_objects)
        ASSERT_TRUE(cfg::StripIoChanged(bus, cfg::StripPart::kOutput, -1));
    SineOnTrack();
    const std::vector<std::vector<float>> out = Play();
    ASSERT_GT(out[0].size(), size_t(44100));
    EXPECT_LT(Peak(out[0]), 1e-6f);
    EXPECT_LT(Peak(out[1]), 1e-6f);
}

// A stereo track's send into a stereo Bus pair: the left side reaches Bus 1 and the right side
// Bus 2, so the pair's output holds both (the send alone, the track's own output off).
TEST_F(BusRouting, AStereoTracksSendFeedsBothHalvesOfAStereoBus) {
    ASSERT_TRUE(cfg::StripFormatToggle(track_object));
    ASSERT_TRUE(cfg::StripFormatToggle(bus_objects[0]));
    uint8_t* track = Channel(cfg::kTypeTrack | cfg::kStereo, 0);
    ASSERT_NE(track, nullptr);
    ASSERT_NE(Channel(cfg::kTypeBus | cfg::kStereo, 0), nullptr);
    ASSERT_TRUE(cfg::StripIoChanged(track_object, cfg::StripPart::kOutput, -1));
    int32_t to_bus = -1;
    for (int32_t v = 0; v < 256 && to_bus < 0; ++v) {
        const cfg::AudioChoiceTarget t = cfg::SendDestinationRecord(Block(), track, v);
        if (t.type == (cfg::kTypeBus | cfg::kStereo) && t.index == 0) to_bus = v;
    }
    ASSERT_GE(to_bus, 0);
    ASSERT_TRUE(cfg::SendDestinationChanged(track_object, 0, to_bus));
    // Ctrl-click on the send's knob: unity.
    const cfg::StripLayout layout = cfg::StripComputeLayout(s->ptr(song::EnvObjectByNumber(track_object)));
    const auto knob = std::find_if(layout.boxes.begin(), layout.boxes.end(), [](const cfg::StripBox& b) {
        return b.part == cfg::StripPart::kSendLevel && b.index == 0;
    });
    ASSERT_NE(knob, layout.boxes.end());
    cfg::StripClickInput click;
    click.x = knob->x + 1;
    click.y = knob->y + 1;
    click.ctrl = true;
    EXPECT_EQ(cfg::StripClick(track_object, click), cfg::StripClickResult::kValueChanged);
    SineOnTrack(true);
    const std::vector<std::vector<float>> out = Play();
    ASSERT_GT(out[0].size(), size_t(44100));
    EXPECT_GT(Peak(out[0]), 0.2f) << "the left side through Bus 1";
    EXPECT_GT(Peak(out[1]), 0.2f) << "the right side through Bus 2";
}

// A stereo effect in a stereo Bus pair's insert works on both sides: a Gainer at -12 dB lowers the
// right side as much as the left, and the right side does not also pass dry.
TEST_F(BusRouting, AStereoBusInsertWorksOnBothSides) {
    ASSERT_TRUE(cfg::StripFormatToggle(track_object));
    ASSERT_TRUE(cfg::StripFormatToggle(bus_objects[0]));
    uint8_t* track = Channel(cfg::kTypeTrack | cfg::kStereo, 0);
    ASSERT_NE(track, nullptr);
    const int32_t to_bus = OutputValueOf(track, cfg::kTypeBus | cfg::kStereo, 0);
    ASSERT_GE(to_bus, 0);
    ASSERT_TRUE(cfg::StripIoChanged(track_object, cfg::StripPart::kOutput, to_bus));
    int gainer = -1;
    const audio::PluginListView list = audio::SlotStereoList(slot);
    for (int i = 0; i < list.count && gainer < 0; ++i)
        if (audio::PluginDescriptorShortName(list.at(i)) == "Gainer")
            gainer = int16_t(le16(list.at(i) + audio::pdesc::kPosition));
    ASSERT_GE(gainer, 0);
    ASSERT_NE(cfg::InsertSetPlugin(Channel(cfg::kTypeBus | cfg::kStereo, 0), gainer, 0, nullptr, true),
              nullptr);
    audio::InsertRecord* insert =
        audio::ChannelInsert(audio::AudioDriverChannelState(slot, audio::kTypeBus, 0), 0, true);
    ASSERT_NE(insert, nullptr);
    audio::InsertSendParameter(slot, insert, 1, 96 - 12, false, -1); // gain -12 dB
    SineOnTrack(true);
    const std::vector<std::vector<float>> out = Play();
    ASSERT_GT(out[0].size(), size_t(44100));
    const float lowered = 0.5f * std::pow(10.0f, -12.0f / 20.0f);
    EXPECT_NEAR(Peak(out[0]), lowered, 0.02) << "the left side through the insert";
    EXPECT_NEAR(Peak(out[1]), lowered, 0.02) << "the right side through the insert, not dry";
}

} // namespace
} // namespace mizar::app
