/*
 * Runs insert effects through a real engine pass and compares the recorded output with a known
 * input. SetUp resets the process-wide song, alert, configuration and menu state and writes a
 * noise signal for the device to read. A test calls OpenDriver before NewSong, because NewSong
 * applies the new configuration to the family's driver. It then edits inserts on the Input()
 * record, looks at the engine's side through InputState(), and calls Record and MatchedBlocks.
 * Record closes the driver, so a test that goes on opens another one and applies the configuration
 * again.
 */
#pragma once
// A song with an audio configuration on the ASIO family, whose driver is a "Wave File" device
// that reads its input from a file: an audio object on Input 1 routed to the first two outputs.
// The driver slot has the plug-in lists of the program's registry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/insert_slots.h"
#include "audio/engine/lane_mixing.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "audio/mixer/insert_slots.h"
#include "audio/mixer/plugins/registry.h"
#include "environment/env_objects.h"
#include "platform/audio/audio_device.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/vendor/asio/asio_driver.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

namespace mizar::audio::inserttest {

using namespace mizar::audio::config;
using platform::le16;
using platform::le32;
using platform::put_le16;

// Keys both the driver slot and the song's configuration block, so the two sides find each other.
constexpr int kFamily = 9;
constexpr int32_t kBlock = 1024;
// A raw level, not a factor: tests pass it through GainFromRaw to get the gain they expect in the
// output.
constexpr int32_t kInputLevel = 64;

// Polls instead of blocking, because the engine runs on its own while the test waits. The
// condition is tested before the clock, so one that already holds succeeds at once; otherwise it
// gives up after 30000 ticks.
inline bool WaitFor(const std::function<bool()>& done) {
    const uint32_t start = platform::TickCount();
    while (!done())
        if (platform::TicksElapsed(start, platform::TickCount(), 30000))
            return false;
        else
            platform::SleepMilliseconds(2);
    return true;
}

class InsertFixture : public ::testing::Test {
protected:
    void SetUp() override {
        AsioRememberedRate() = 0;
        auto& s = platform::asio::AsioStandIn();
        s.time_code = false;
        s.clock_sources = 1;
        app::AlertTestReset();
        app::AlertTestAnswers({});
        song::ResetSongModel();
        song::file::ResetFileState();
        song::file::FileServices() = song::file::SongFileServices{};
        environment::InstallEnvironmentSongServices();
        ResetAudioConfig();
        AudioConfigInstall();
        AudioApplyServicesOf() = AudioApplyServices{};
        InsertMenus() = InsertMenuState{};
        hosting::PlugRegistryInstall();
        // Three seconds are 132300 frames, or 129 whole blocks of 1024, so a recording of 30
        // blocks stays well inside the input.
        input = Signal(size_t(44100) * 3);
        platform::WaveData w;
        w.rate = 44100;
        w.channels = 1;
        w.samples = {input};
        ASSERT_TRUE(platform::WaveFileWrite(dir.file("in.wav"), w, 32));
        setenv("MIZAR_WAVE_INPUT", dir.file("in.wav").c_str(), 1);
    }
    void TearDown() override {
        // Comes first, while the lists and driver it walks still exist. It does nothing when the
        // test has closed the driver already.
        CloseDriver();
        unsetenv("MIZAR_WAVE_INPUT");
        platform::WaveFileDeviceSetPath("");
        song::ResetSongModel();
        app::AlertTestEnd();
        EngineWorkersStop();
    }

    // A distinct signal per frame.
    static std::vector<float> Signal(size_t frames) {
        std::vector<float> s(frames);
        uint32_t x = 12345;
        for (size_t i = 0; i < frames; ++i) {
            // A fixed seed and wrapping unsigned arithmetic give the same noise on every run. The
            // first step yields x = 2644521496, whose 15 bits are 7584, so the first sample is
            // (7584 - 16384) / 32768, about -0.2686. Samples lie from -0.5 to just below 0.5.
            x = x * 214013u + 2531011u;
            s[i] = float(int((x >> 16) & 0x7fff) - 16384) / 32768.0f;
        }
        return s;
    }

    // Opens the driver on a new output file and makes it the family's, with its plug-in lists.
    void OpenDriver(const std::string& output) {
        // The path must be set before OpenDevice, and Record later reads the same name from the
        // temporary directory.
        platform::WaveFileDeviceSetPath(dir.file(output));
        driver = std::make_unique<AsioDriver>();
        driver->asio.driver_name = "Wave File";
        driver->asio.outputs_to_use = 2;
        driver->asio.flags = kAsioFlagSoftwareMonitoring;
        // A failed ASSERT leaves only this method, not the test, and slot is then still null.
        ASSERT_EQ(driver->OpenDevice(), 0);
        ASSERT_EQ(driver->SetInputRoute(0, 0, 1), 0);
        driver->SetInputLevel(0, kInputLevel, kInputLevel);
        AudioDriverSlotsReset();
        AudioDriverSlotSetDriver(kFamily, driver.get());
        slot = AudioDriverSlotByFamily(kFamily);
        slot->counts[kListInput] = 2;
        slot->counts[kListOutput] = 2;
        slot->counts[kListAux] = 2;
        slot->insert_count = 4;
        slot->channel_caps |= 0x4000000u;
        AudioChannelStateListAlloc(slot, kListInput, 2, kRecordSizeInput, config::kTypeInput);
        AudioChannelStateListAlloc(slot, kListOutput, 2, kRecordSizeOutput, config::kTypeOutput);
        AudioChannelStateListAlloc(slot, kListAux, 2, kRecordSizeAux, config::kTypeAux);
        // Inputs and auxes get this flag, outputs do not.
        for (int list : {kListInput, kListAux})
            for (AudioChannelState* c = slot->lists[list]; c; c = c->next)
                c->flags |= 0x8000000u;
        PluginListsBuild(slot);
    }
    // Takes the driver apart from the outside in: track channels while the driver can still delete
    // them, then the slot's state, then the slot table and chain, and only then the device and the
    // driver object. A second call returns at once.
    void CloseDriver() {
        if (!driver) return;
        if (slot) {
            // Track channels belong to whoever made them, as at the program's driver close.
            for (AudioChannelState* r = slot->lists[kListTrack]; r; r = r->next)
                if (r->track_channel) {
                    driver->DeleteTrackChannel(r->track_channel);
                    r->track_channel = r->track_channel_b = nullptr;
                }
            AudioSlotSubStatesClear(slot);
        }
        AudioDriverSlotsReset();
        AudioDriverChainRebuild();
        driver->Stop();
        driver->CloseDevice();
        driver.reset();
        slot = nullptr;
    }
    // Plays `blocks` engine blocks, closes the driver and answers output channel 0.
    std::vector<float> Record(const std::string& output, int blocks) {
        AsioDriver& d = *driver;
        EXPECT_EQ(d.Start(), 0);
        d.Prepare();
        EXPECT_EQ(d.Resume(1), 0);
        // The target counts from the blocks already run, not from zero, so the wait covers the
        // requested number of further blocks.
        const int64_t until = d.blocks_run.load() + blocks;
        EXPECT_TRUE(WaitFor([&] { return d.blocks_run.load() >= until; }));
        // The output file is read only after the device that writes it has been closed.
        CloseDriver();
        platform::WaveData w;
        std::string error;
        EXPECT_TRUE(platform::WaveFileRead(dir.file(output), &w, &error)) << error;
        return w.samples.empty() ? std::vector<float>() : w.samples[0];
    }
    // Blocks of the output that are the input times `gain` (the others silent).
    int MatchedBlocks(const std::vector<float>& out, double gain) {
        int matched = 0;
        // Only whole blocks present in both signals count: 2500 output frames give two blocks, and
        // the last 452 are ignored.
        for (size_t b = 0; (b + 1) * kBlock <= out.size() && (b + 1) * kBlock <= input.size(); ++b) {
            bool silent = true, same = true;
            for (size_t f = b * kBlock; f < (b + 1) * kBlock; ++f) {
                silent = silent && out[f] == 0.0f;
                // Frames are compared at equal indexes, so output shifted by even one frame does
                // not match.
                same = same && std::fabs(out[f] - float(input[f] * gain)) <= 1e-6f;
            }
            EXPECT_TRUE(silent || same) << "block " << b;
            if (same && !silent) ++matched;
        }
        return matched;
    }

    // The input's audio object has to exist before the configuration is applied, so the apply call
    // comes last.
    void NewSong() {
        song = song::CreateNewSong(512 * 1024);
        ASSERT_NE(song, nullptr);
        ASSERT_NE(AudioConfigBlockGetOrCreate(kFamily), nullptr);
        ASSERT_NE(Input(), nullptr);
        AudioObjectOn(Input());
        AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    }
    static uint8_t* Block() { return AudioConfigBlockOfFamily(kFamily); }
    static uint8_t* Input() { return AudioConfigFind(Block(), nullptr, config::kTypeInput, 0); }
    // Answers the object's number in the environment's table.
    int32_t AudioObjectOn(const uint8_t* channel) {
        const int number = AudioConfigSlotOf(Block(), channel) + 1;
        song::Addr s = environment::EnvCreateObject(17, -1, -1, 0);
        // The table entry holds the object's address, so it takes one more read to reach the
        // object itself.
        uint8_t* o = song->ptr(song::ReadU32(song, s));
        o[147] = kFamily;
        // The object names its channel by family and by configuration slot plus one; slot 0 is
        // stored as 1.
        put_le16(o + 142, uint16_t(number));
        return int32_t(s - song::TableStart(song, song::kTableEnvironment));
    }
    // The list number of a plug-in by its short name, -1 when the list has none.
    int MonoNumber(const std::string& name) const {
        const PluginListView l = SlotMonoList(slot);
        // Answers the number stored in the entry, not the loop index; the first entry with the
        // name wins.
        for (int i = 0; i < l.count; ++i)
            if (PluginDescriptorShortName(l.at(i)) == name) return int16_t(le16(l.at(i) + pdesc::kPosition));
        return -1;
    }
    AudioChannelState* InputState() const { return AudioDriverChannelState(slot, config::kTypeInput, 0); }

    test::ScopedHome home;
    test::TempDir dir;
    std::vector<float> input;
    // Declared after dir, so it is destroyed before the directory that holds its files.
    std::unique_ptr<AsioDriver> driver;
    // Borrowed from the driver slot table; set by OpenDriver and null again after CloseDriver.
    AudioDriverSlot* slot = nullptr;
    song::SongArena* song = nullptr;
};

} // namespace mizar::audio::inserttest
