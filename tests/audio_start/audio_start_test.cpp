// The program's start of the audio driver families: the preferences' family masks choose what
// starts, a fresh set of preferences plays through ASIO, and no family at all asks for a driver.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/preferences_block.h"
#include "app/platform/preferences_page.h"
#include "app/shell_services.h"
#include "app/startup.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/audio_prefs.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/directio_driver.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/midi_link.h"
#include "audio/engine/song_transport.h"
#include "audio/mixer/channel_menu.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/standard_objects.h"
#include "directiolink/directiolink.h"
#include "environment/env_objects.h"
#include "platform/audio/audio_device.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"
#include "viewengine/default_setup.h"
#include "viewengine/preferences.h"

// C linkage keeps the symbol's name plain and default visibility exports it, so that a library
// loaded at run time can find this object by name.
extern "C" __attribute__((visibility("default"))) DirectIoLinkScript mizar_directiolink_script;
DirectIoLinkScript mizar_directiolink_script;

namespace mizar::app {
namespace {

// Family 7 is made by this factory instead of the card's: it counts the attempts and refuses.
int g_ds2416_made = 0;
audio::AudioDriver* CountingDs2416Make() {
    ++g_ds2416_made;
    return nullptr;
}

// The masks are stored big-endian in the preferences block, one bit per family with bit n for
// family n. Bytes 00 00 02 00 read as 0x200, which is bit 9, the ASIO family.
uint32_t MaskAt(uint32_t offset) {
    const uint8_t* p = view::Preferences().block + offset;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
// The counterpart of MaskAt, highest byte first: 0x300 is stored as 00 00 03 00. It writes the
// block directly and leaves the preferences' changed flag alone.
void SetMaskAt(uint32_t offset, uint32_t mask) {
    uint8_t* p = view::Preferences().block + offset;
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(mask >> (24 - 8 * i));
}

// Drivers, factories, preferences, alerts and deferred calls are process-wide, so they are reset
// both before and after a test. The home is a member, which means it exists before SetUp runs and
// goes after TearDown has ended the drivers.
class AudioStart : public ::testing::Test {
protected:
    void SetUp() override {
        view::ResetPreferences();
        AlertTestReset();
        // Queues answers in advance, so that an alert a test did not expect gets a reply and then
        // shows up in the log.
        AlertTestAnswers({1, 1, 1, 1});
        ResetDeferredCalls();
        audio::AudioChain() = audio::AudioChainState{};
        audio::AsioFamilySettings() = audio::AsioSettings{};
        // The script is destroyed and built again in the same place. Its address must not change,
        // since code that looked the symbol up keeps using it, and construction gives back the
        // starting values without a reset method.
        mizar_directiolink_script.~DirectIoLinkScript();
        new (&mizar_directiolink_script) DirectIoLinkScript;
        InstallAudioFamilies();
        audio::DirectIoLinkName() = MIZAR_DIRECTIOLINK;
        // Must follow InstallAudioFamilies, which would otherwise put the card's own factory back
        // in this place.
        audio::AudioDriverFactoryInstall(audio::kFamilyDs2416, &CountingDs2416Make);
        g_ds2416_made = 0;
    }
    void TearDown() override {
        // The drivers end first, while their factories, slots and settings still exist; the steps
        // after it take those away.
        audio::AudioFamiliesEndAll();
        for (int family = 0; family < audio::kFamilyCount; ++family)
            audio::AudioDriverFactoryInstall(family, nullptr);
        audio::AudioDriverSlotsReset();
        audio::AudioChainHooksOf() = audio::AudioChainHooks{};
        audio::AudioChain() = audio::AudioChainState{};
        audio::AsioFamilySettings() = audio::AsioSettings{};
        audio::DirectIoLinkName() = "DirectIOLink.dll";
        ResetDeferredCalls();
        AlertTestEnd();
        audio::EngineWorkersStop();
        view::ResetPreferences();
    }
    // Lists the families that have a driver now, in rising family number. Expected lists have to
    // be written in that order, whatever order the families were started in.
    std::vector<int> Started() const {
        std::vector<int> families;
        for (int family = 0; family < audio::kFamilyCount; ++family)
            if (audio::AudioDriverOfFamily(family) != nullptr) families.push_back(family);
        return families;
    }
    test::ScopedHome home;
};

// The preference check is what turns ASIO on: without it the mask stays 0 and the start asks for a
// driver, as a later test shows. The launched mask is written by the start itself, which is why
// the preferences count as changed.
TEST_F(AudioStart, FreshPreferencesPlayThroughAsioWithoutThePrompt) {
    view::CheckPreferences();
    EXPECT_EQ(MaskAt(view::kPrefAudioFamiliesEnabled), 0x200u);
    EXPECT_EQ(StartAudioEngines(), 0);
    EXPECT_EQ(Started(), std::vector<int>{audio::kFamilyAsio});
    EXPECT_EQ(CountDeferredCalls(), 0);
    EXPECT_TRUE(AlertTestLog().empty());
    // The launch is remembered and the preferences are written at exit.
    EXPECT_EQ(MaskAt(view::kPrefAudioFamiliesLaunched), 0x200u);
    EXPECT_TRUE(view::Preferences().changed);
}

TEST_F(AudioStart, TheEnabledMaskChoosesTheFamilies) {
    struct Case {
        uint32_t enabled;
        std::vector<int> started;
        // Also the number of alerts expected, since a refused start reports itself once.
        int ds2416_attempts;
    };
    const Case cases[] = {
        {0x300, {audio::kFamilyDirectIo, audio::kFamilyAsio}, 0},
        {0x200, {audio::kFamilyAsio}, 0},
        {0x100, {audio::kFamilyDirectIo}, 0},
        {0x280, {audio::kFamilyAsio}, 1}, // the card family is tried, its refusal reported
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enabled);
        // The families of the previous round must end first, or their drivers would be counted
        // again in this one.
        audio::AudioFamiliesEndAll();
        AlertTestReset();
        AlertTestAnswers({1, 1, 1, 1});
        g_ds2416_made = 0;
        view::ResetPreferences();
        // Set after the reset, which clears the block. 0x280, for example, is bits 9 and 7: ASIO
        // and the refusing card family.
        SetMaskAt(view::kPrefAudioFamiliesEnabled, c.enabled);
        const int32_t result = StartAudioEngines();
        EXPECT_EQ(Started(), c.started);
        EXPECT_EQ(g_ds2416_made, c.ds2416_attempts);
        EXPECT_EQ(AlertTestLog().size(), size_t(c.ds2416_attempts));
        if (c.ds2416_attempts == 0)
            EXPECT_EQ(result, 0);
        else
            EXPECT_NE(result, 0);
        // ASIO or Direct I/O did start, so a refusal alongside does not bring the prompt to choose
        // a driver.
        EXPECT_EQ(CountDeferredCalls(), 0);
        // A refused family keeps its bit, so the next program start tries it again.
        EXPECT_EQ(MaskAt(view::kPrefAudioFamiliesEnabled), c.enabled);
    }
}

TEST_F(AudioStart, TheVsRecorderStartsWithItsBitAndAsksForItsModelOnce) {
    // Zero means that no model has been chosen yet, and this is what makes the start ask. 0x208
    // then enables bits 3 and 9, the recorder and ASIO.
    view::Preferences().block[audio::prefs::kVsType] = 0;
    SetMaskAt(view::kPrefAudioFamiliesEnabled, 0x208);
    AlertTestReset();
    AlertTestAnswers({2}); // VS-880EX
    EXPECT_EQ(StartAudioEngines(), 0);
    EXPECT_EQ(Started(), (std::vector<int>{audio::kFamilyVs, audio::kFamilyAsio}));
    ASSERT_EQ(AlertTestLog().size(), 1u);
    EXPECT_EQ(AlertTestLog()[0].lines.at(0), "Please choose the VS device");
    // The number of the chosen button is stored as the model.
    EXPECT_EQ(view::Preferences().block[audio::prefs::kVsType], 2);
    ASSERT_NE(audio::AudioDriverOfFamily(audio::kFamilyVs), nullptr);
    EXPECT_EQ(audio::AudioDriverOfFamily(audio::kFamilyVs)->Query(1), 8);
    // The next start makes the stored model without asking.
    audio::AudioFamiliesEndAll();
    EXPECT_EQ(StartAudioEngines(), 0);
    // The log was not reset in between, so the count of 1 is still the first start's question.
    EXPECT_EQ(AlertTestLog().size(), 1u);
    EXPECT_NE(audio::AudioDriverOfFamily(audio::kFamilyVs), nullptr);
}

// The preference check is left out on purpose here: after the reset alone the enabled mask is 0.
TEST_F(AudioStart, NoFamilyEnabledQueuesTheDriverPromptAndStartsNothing) {
    EXPECT_EQ(StartAudioEngines(), 0);
    EXPECT_TRUE(Started().empty());
    EXPECT_EQ(g_ds2416_made, 0);
    // The first family of the launch order is marked launched, so the prompt comes only once.
    EXPECT_EQ(MaskAt(view::kPrefAudioFamiliesLaunched), 1u << audio::kFamilyKlangdeck);
    EXPECT_EQ(MaskAt(view::kPrefAudioFamiliesEnabled), 0u);
    EXPECT_TRUE(view::Preferences().changed);
    // The start itself shows no alert. It queues a deferred call, and the prompt appears when that
    // call is run, which the empty log before RunDeferredCall confirms.
    ASSERT_EQ(CountDeferredCalls(), 1);
    EXPECT_TRUE(AlertTestLog().empty());
    RunDeferredCall();
    ASSERT_EQ(AlertTestLog().size(), 1u);
    bool asked = false;
    for (const std::string& line : AlertTestLog()[0].lines)
        asked = asked || line.find("Please select an audio driver") != std::string::npos;
    EXPECT_TRUE(asked) << ::testing::PrintToString(AlertTestLog()[0].lines);
    EXPECT_EQ(LastPreferencesPageRequested(), 6);

    audio::AudioFamiliesEndAll();
    ResetDeferredCalls();
    // The launched mask is no longer 0, so this start stays silent although there is still no
    // family enabled.
    EXPECT_EQ(StartAudioEngines(), 0);
    EXPECT_TRUE(Started().empty());
    EXPECT_EQ(CountDeferredCalls(), 0);
}

TEST_F(AudioStart, AltHeldAloneAsksBeforeEachFamily) {
    // The argument strings are static and writable because a GUI start-up may keep or change what
    // it is given.
    static char arg0[] = "audio_start_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    SetMaskAt(view::kPrefAudioFamiliesEnabled, 0x300);
    gui::SetKeyStateForTest(gui::VK_MENU, true);
    AlertTestAnswers({2, 1}); // Direct I/O: "No"; ASIO: "Yes"
    const int32_t result = StartAudioEngines();
    // The key is released before the checks, so that a failing assertion can't leave Alt held down
    // for the tests that follow.
    gui::SetKeyStateForTest(gui::VK_MENU, false);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Started(), std::vector<int>{audio::kFamilyAsio});
    ASSERT_EQ(AlertTestLog().size(), 2u);
    EXPECT_EQ(AlertTestLog()[0].buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(MaskAt(view::kPrefAudioFamiliesEnabled), 0x300u) << "a family skipped stays enabled";

    // With Alt and Shift nothing is asked.
    audio::AudioFamiliesEndAll();
    // Clears the two earlier questions from the log; without this the check for an empty log would
    // fail.
    AlertTestReset();
    gui::SetKeyStateForTest(gui::VK_MENU, true);
    gui::SetKeyStateForTest(gui::VK_SHIFT, true);
    EXPECT_EQ(StartAudioEngines(), 0);
    gui::SetKeyStateForTest(gui::VK_MENU, false);
    gui::SetKeyStateForTest(gui::VK_SHIFT, false);
    EXPECT_TRUE(AlertTestLog().empty());
    EXPECT_EQ(Started(), (std::vector<int>{audio::kFamilyDirectIo, audio::kFamilyAsio}));
}

// Two separate marks are involved: a bit in the init byte, set once the defaults are in, and the
// byte saying that card settings are present. Clearing the second is enough to bring the defaults
// back, even with the first still set.
TEST_F(AudioStart, TheLoadTimeCheckFillsTheCardSettingsOnce) {
    uint8_t* p = view::Preferences().block;
    pending::CheckPreferences();
    EXPECT_EQ(p[PreferencesBlock::kCardInPatches + 16], 4);
    EXPECT_EQ(p[PreferencesBlock::kCardOutPatches + 6], 6);
    EXPECT_NE(p[PreferencesBlock::kAudioPrefsInitBits] & 0x20, 0);
    // Settings the user made stay; settings cleared get their defaults again.
    p[PreferencesBlock::kCardInPatches + 16] = 1;
    // The presence byte is not 0 any more, so this run leaves the changed patch at 1.
    pending::CheckPreferences();
    EXPECT_EQ(p[PreferencesBlock::kCardInPatches + 16], 1);
    // With the presence byte cleared the settings count as missing: the patch returns from 1 to 4
    // and the byte itself is filled in again.
    p[PreferencesBlock::kCardSettingsPresent] = 0;
    pending::CheckPreferences();
    EXPECT_EQ(p[PreferencesBlock::kCardInPatches + 16], 4);
    EXPECT_EQ(p[PreferencesBlock::kCardSettingsPresent], 4);
}

// MIZAR_AUDIO_DEVICE chooses the device at start; on "Wave File" what plays (a click here)
// reaches MIZAR_WAVE_OUTPUT, a WAVE file of the driver's outputs.
TEST_F(AudioStart, TheStartUpSettingChoosesTheDeviceAndTheWaveFileGetsWhatPlays) {
    test::TempDir dir;
    const std::string wave = dir.file("out.wav");
    setenv("MIZAR_AUDIO_DEVICE", "Wave File", 1);
    setenv("MIZAR_WAVE_OUTPUT", wave.c_str(), 1);
    view::CheckPreferences();
    const int32_t result = StartAudioEngines();
    // Unset before the first check, so the device choice does not reach other tests if this one
    // stops early. The output path stays set until the driver has ended.
    unsetenv("MIZAR_AUDIO_DEVICE");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(audio::AsioFamilySettings().driver_name, "Wave File");
    audio::AsioDriver* driver = audio::AsioCurrentDriver();
    ASSERT_NE(driver, nullptr);
    const int32_t outputs = driver->outputs;
    // Play as the transport starts the drivers: start, prepare, resume.
    ASSERT_EQ(driver->Start(), 0);
    driver->Prepare();
    ASSERT_EQ(driver->Resume(0), 0);
    // Blocks go to the file as they play, a block of every output at a time. The first blocks of
    // a play are run but not heard (the output latency is caught up): the click comes later.
    const uintmax_t block_bytes = uintmax_t(driver->block_size) * uintmax_t(outputs) * 4;
    std::error_code ec;
    // Waits until the file has grown by that many blocks from its size at the call. It gives up
    // after 2000 rounds of 5 ms, about ten seconds, without failing: a stalled driver is caught by
    // the checks on the file's content.
    auto wait_for_blocks = [&](int blocks) {
        const uintmax_t target = std::filesystem::file_size(wave, ec) + uintmax_t(blocks) * block_bytes;
        for (int i = 0; i < 2000 && std::filesystem::file_size(wave, ec) < target; ++i)
            platform::SleepMilliseconds(5);
    };
    wait_for_blocks(4);
    // Resets the click state first, so that the lost count read at the end belongs to this click
    // alone.
    audio::AudioClickReset();
    EXPECT_TRUE(audio::AudioClickTrigger(audio::kClickBar, 0));
    // Leaves time for the click to pass through the driver and be written before the stop.
    wait_for_blocks(8);
    driver->Stop();
    // The family ends before the file is read, so the driver is no longer writing to it.
    audio::AudioFamiliesEndAll();
    unsetenv("MIZAR_WAVE_OUTPUT");
    platform::WaveData data;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(wave, &data, &error)) << error;
    EXPECT_EQ(data.channels, outputs);
    ASSERT_FALSE(data.samples.empty());
    EXPECT_GE(data.samples[0].size(), size_t(8 * 1024)) << "at least a few blocks";
    float peak = 0;
    // Takes the absolute value because a click swings both ways. Silence would leave the peak at
    // 0, below the 0.01 asked for.
    for (float v : data.samples[0])
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f) << "the click sounds in the file";
    EXPECT_EQ(audio::ClickCounters().lost, 0u);
}

// The song's start starts the driver when its click sounds on the audio side, and the click
// reaches the WAVE file; the preparation after a stop stops the driver.
TEST_F(AudioStart, PlayStartsTheDriverForTheAudioClickAndStopStopsIt) {
    test::TempDir dir;
    const std::string wave = dir.file("play.wav");
    setenv("MIZAR_AUDIO_DEVICE", "Wave File", 1);
    setenv("MIZAR_WAVE_OUTPUT", wave.c_str(), 1);
    view::CheckPreferences();
    const int32_t result = StartAudioEngines();
    unsetenv("MIZAR_AUDIO_DEVICE");
    ASSERT_EQ(result, 0);
    audio::AsioDriver* driver = audio::AsioCurrentDriver();
    ASSERT_NE(driver, nullptr);
    audio::ResetSongTransport();
    // A reference into the transport, taken after the reset so that the saved value is the one the
    // reset left there.
    auto& hook = audio::SongTransport().click_sound;
    const auto saved = hook;

    // Answers that the click sounds on the audio side, which is the reason for the start below to
    // run the driver although the test has no song material to play.
    hook = [] { return true; };
    EXPECT_TRUE(audio::AudioPrepareStart(0, 0, audio::kAudioStartNow));
    EXPECT_NE(driver->IsPlaying(), 0);
    // Streaming is asked for as well as playing, since the waiting below depends on blocks really
    // reaching the file.
    EXPECT_NE(driver->IsStreaming(), 0);
    const uintmax_t block_bytes = uintmax_t(driver->block_size) * uintmax_t(driver->outputs) * 4;
    std::error_code ec;
    // Growth is measured from the size at the call, with the same limit of about ten seconds.
    auto wait_for_blocks = [&](int blocks) {
        const uintmax_t target = std::filesystem::file_size(wave, ec) + uintmax_t(blocks) * block_bytes;
        for (int i = 0; i < 2000 && std::filesystem::file_size(wave, ec) < target; ++i)
            platform::SleepMilliseconds(5);
    };
    wait_for_blocks(4);
    audio::AudioClickReset();
    EXPECT_TRUE(audio::AudioClickTrigger(audio::kClickBar, 0));
    wait_for_blocks(8);
    EXPECT_TRUE(audio::AudioPrepareStart(0, 1, audio::kAudioPrepareOnly));
    EXPECT_EQ(driver->IsPlaying(), 0) << "the stop's preparation stops the driver";
    // Preparing again with the driver already stopped must succeed too.
    EXPECT_TRUE(audio::AudioPrepareStart(0, 1, audio::kAudioPrepareOnly));
    // Between setting the hook and this line there are no checks that end the test, so it is put
    // back even when one of them fails.
    hook = saved;
    audio::AudioFamiliesEndAll();
    unsetenv("MIZAR_WAVE_OUTPUT");
    platform::WaveData data;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(wave, &data, &error)) << error;
    ASSERT_FALSE(data.samples.empty());
    float peak = 0;
    for (float v : data.samples[0])
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f) << "the click sounds in the file";
    EXPECT_EQ(audio::ClickCounters().lost, 0u);
}

// A new song made as the program makes it, on the ASIO family as it starts: every instrument
// channel of the native engine is a software instrument, so each gets an audio object after the
// track objects, the first eight of them a root-folder track after the eight audio tracks, and the
// configuration knows them by their sub-type (the metronome takes the last of them).
TEST_F(AudioStart, ANewSongHasAnObjectAndTheFirstTracksForTheSoftwareInstruments) {
    test::TempDir dir;
    setenv("MIZAR_AUDIO_DEVICE", "Null", 1);
    view::CheckPreferences();
    const int32_t result = StartAudioEngines();
    unsetenv("MIZAR_AUDIO_DEVICE");
    ASSERT_EQ(result, 0);
    const audio::AudioDriverSlot* slot = audio::AudioDriverSlotByFamily(audio::kFamilyAsio);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->counts[audio::kListInstrument], 64);
    // In the driver's list the low part of the word is the channel's own index, so channel 5 has
    // 0x20005. The configuration further down stores the type there instead.
    int index = 0;
    for (const audio::AudioChannelState* c = slot->lists[audio::kListInstrument]; c; c = c->next, ++index)
        ASSERT_EQ(c->word, 0x20000u | uint32_t(index)) << "instrument channel " << index;

    song::ResetSongModel();
    song::file::ResetFileState();
    // Replacing the whole table clears the entries of earlier tests, so it has to come before the
    // environment installs its own and before the default environment is set.
    song::file::FileServices() = song::file::SongFileServices{};
    environment::InstallEnvironmentSongServices();
    song::file::FileServices().create_default_environment = view::CreateDefaultEnvironment;
    view::DefaultSetupHooks().create_audio_objects = [](int layer) {
        audio::AudioCreateStandardObjects(layer);
    };
    song::SongArena* s = song::file::MakeNewSong();
    // Taken out before the song is checked, so a failed creation doesn't leave the hook in place
    // for other tests.
    view::DefaultSetupHooks().create_audio_objects = nullptr;
    ASSERT_NE(s, nullptr);

    struct Strip {
        std::string name;
        int x, channel;
    };
    std::map<int32_t, Strip> audio_objects; // by object number
    // Object numbers go up in steps of four. Numbers without an object give address 0 and are
    // passed over, as are objects of other types.
    for (int32_t n = 0; n < 4096; n += 4) {
        const song::Addr a = environment::EnvObjectOfSong(s, n);
        const uint8_t* o = a ? s->ptr(a) : nullptr;
        if (!o || o[environment::envobj::kType] != environment::kEnvTypeAudio) continue;
        // The text begins one byte after the name field's start. It may lack a closing zero, so
        // its length is limited to 31.
        const char* name = reinterpret_cast<const char*>(o + environment::envobj::kName + 1);
        audio_objects[n] = {std::string(name, strnlen(name, 31)),
                            int16_t(platform::le16(o + environment::envobj::kX)),
                            int16_t(platform::le16(o + 142))};
    }
    std::vector<Strip> instruments;
    const Strip* last_track = nullptr;
    // The map runs in rising object number, so the instruments are collected in the order they are
    // indexed below. The pointer to the last track stays valid because a map does not move its
    // elements.
    for (const auto& [n, strip] : audio_objects) {
        if (strip.name.rfind("AudioInst", 0) == 0) instruments.push_back(strip);
        if (strip.name == "Audio 8") last_track = &strip;
    }
    ASSERT_EQ(instruments.size(), 64u);
    ASSERT_NE(last_track, nullptr);
    // The driver's channel index counts from 0 and the object's channel from 1.
    const int32_t first_instrument_channel = audio::AudioChannelFirstIndex(slot, audio::kListInstrument) + 1;
    struct Want {
        size_t at;
        const char* name;
    };
    // Picks the first instrument, the ninth, which is the first without a track of its own among
    // the leading ones, and the last.
    for (const Want& w : {Want{0, "AudioInst  1"}, Want{8, "AudioInst  9"}, Want{63, "AudioInst 64"}}) {
        EXPECT_EQ(instruments[w.at].name, w.name);
        EXPECT_EQ(instruments[w.at].channel, first_instrument_channel + int(w.at)) << w.name;
        // The group gap is counted once, between the last audio track and the first instrument.
        // Instrument 9 therefore stands nine steps and one gap to the right of "Audio 8".
        EXPECT_EQ(instruments[w.at].x, last_track->x + audio::kStandardObjectStep + audio::kStandardGroupGap +
                                           audio::kStandardObjectStep * int(w.at))
            << w.name;
    }

    // The root folder: the eight audio tracks, the first eight instruments, then the group.
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    std::vector<std::string> names;
    // Tracks count from 1. The second condition ends the loop early in a shorter folder, which the
    // size check then reports instead of a read past the end.
    for (int t = 1; t <= 17 && t <= song::GetFolderTrackCount(root); ++t) {
        const song::Addr r = song::FolderTrackRecordOf(root, t);
        // The track record names its object by number at byte 6. A track whose object is not an
        // audio object is entered as "-", so the positions of the others do not shift.
        const auto it = audio_objects.find(int16_t(platform::le16(s->ptr(r) + 6)));
        names.push_back(it == audio_objects.end() ? "-" : it->second.name);
    }
    ASSERT_EQ(names.size(), 17u);
    EXPECT_EQ(names[0], "Audio 1");
    EXPECT_EQ(names[7], "Audio 8");
    EXPECT_EQ(names[8], "AudioInst  1");
    EXPECT_EQ(names[15], "AudioInst  8");
    EXPECT_EQ(names[16], "Audio") << "the group object";

    // The configuration's driver values carry the sub-type: the channel menu keeps all the
    // software instruments in its Instrument folder, and the metronome plays on the last of them.
    uint8_t* block = audio::config::AudioConfigBlockGetOrCreate(audio::kFamilyAsio);
    ASSERT_NE(block, nullptr);
    const uint8_t* inst = audio::config::AudioConfigFind(block, nullptr, audio::config::kTypeInstrument, 5);
    ASSERT_NE(inst, nullptr);
    // Channel 5 carries the instrument type in the low part, not its index, and this is what lets
    // the menu recognise it as a software instrument.
    EXPECT_EQ(platform::le32(inst + audio::config::chn::kDriverValue),
              0x20000u | audio::config::kTypeInstrument);
    int32_t first_inst_object = -1;
    // Keeps the first match in rising object number. The start value is -1 because 0 is a number
    // the scan above also accepts.
    for (const auto& [n, strip] : audio_objects)
        if (first_inst_object < 0 && strip.name == "AudioInst  1") first_inst_object = n;
    ASSERT_GE(first_inst_object, 0);
    // Splits the entries of the Instrument folder into those directly in it and those in a
    // subfolder. All 64 must be direct.
    int in_folder = 0, others = 0;
    for (const auto& e : audio::config::AudioObjectChannelMenuEntries(
             s->ptr(environment::EnvObjectOfSong(s, first_inst_object))))
        if (e.folder.rfind("Instrument", 0) == 0) (e.subfolder.empty() ? in_folder : others) += 1;
    EXPECT_EQ(in_folder, 64);
    EXPECT_EQ(others, 0);
    uint8_t* last = audio::config::AudioConfigFind(block, nullptr, audio::config::kTypeInstrument, 63);
    ASSERT_NE(last, nullptr);
    // The metronome's channel is the configuration slot of instrument 63, the last when counting
    // from 0, plus one for the object's count from 1.
    EXPECT_EQ(int16_t(platform::le16(audio::config::AudioMetronomeObject() + 142)),
              audio::config::AudioConfigSlotOf(block, last) + 1);
    song::ResetSongModel();
}

} // namespace
} // namespace mizar::app
