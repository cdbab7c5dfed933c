// The synchronisation check's view of the MIDI engine: the engine song and whether it plays, its
// song clock read and nudged, the clock's step and the sync source.
#include <gtest/gtest.h>

#include "app/audio_sync_link.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/sync_check.h"
#include "midiengine/engine_clock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::app {
namespace {

TEST(AudioSyncLink, TheCheckReadsAndNudgesTheEngineSongsClock) {
    song::ResetSongModel();
    song::SongArena* s = song::CreateNewSong(0x40000);
    ASSERT_NE(s, nullptr);
    // The hooks are shared by the whole process. Emptying them before the install makes sure that
    // the ones called below were set by this install.
    audio::SyncCheckHooksOf() = audio::SyncCheckHooks{};
    InstallAudioSyncLink();
    const audio::SyncCheckHooks& h = audio::SyncCheckHooksOf();
    // The engine song and the current song are set separately, and engine_song_current needs both
    // to name the same song.
    song::SetEngineSongPointers(s);
    song::SetCurrentSong(s);
    EXPECT_TRUE(h.engine_song_current());
    midi::SetSongByte(s, midi::songhdr::kPlaying, 0);
    EXPECT_FALSE(h.playing());
    midi::SetSongByte(s, midi::songhdr::kPlaying, 1);
    EXPECT_TRUE(h.playing());
    EXPECT_EQ(h.sync_flags(), 0) << "internal clock";
    midi::SetSongByte(s, midi::songhdr::kSyncSource, 2);
    EXPECT_EQ(h.sync_flags(), 0x01);
    midi::SetSongByte(s, midi::songhdr::kSyncSource, 0);
    EXPECT_GT(h.time_base_step(), 0);

    // A stopped clock the test holds: each advance reads the same moment.
    midi::SetMicrosecondClockSource([] { return uint64_t(5000000); });
    midi::Clock().running.store(1);
    // Gives the clock a known starting position before the first read.
    midi::SyncClockToPosition(s, midi::kBar1);
    const int32_t before = h.advance_song_clock();
    h.nudge(-2 * h.time_base_step());
    const int32_t after = h.advance_song_clock();
    EXPECT_EQ(after - before, -2 * h.time_base_step());
    midi::Clock().running.store(0);
    midi::SetMicrosecondClockSource(nullptr);

    // The song's playing byte is still 1, so the false answers below come from the missing engine
    // song, which the hooks must cope with.
    song::SetEngineSongPointers(nullptr);
    EXPECT_FALSE(h.engine_song_current());
    EXPECT_FALSE(h.playing());
    audio::SyncCheckHooksOf() = audio::SyncCheckHooks{};
    song::ResetSongModel();
}

TEST(AudioSyncLink, ATimerThreadIsNoClockToFollow) {
    audio::SyncCheckHooksOf() = audio::SyncCheckHooks{};
    InstallAudioSyncLink();
    audio::AudioDriverSlotsReset();
    // With the slots empty the answer is true; it turns false only while the opened "Null" driver
    // sits in the ASIO slot.
    EXPECT_TRUE(audio::SyncCheckHooksOf().device_clock());
    audio::AsioDriver d;
    d.asio.driver_name = "Null";
    ASSERT_EQ(d.OpenDevice(), 0);
    audio::AudioDriverSlotSetDriver(audio::kFamilyAsio, &d);
    EXPECT_FALSE(audio::SyncCheckHooksOf().device_clock());
    // The slot holds a plain pointer to the local driver, so it is cleared before the device
    // closes and the driver goes out of scope.
    audio::AudioDriverSlotSetDriver(audio::kFamilyAsio, nullptr);
    d.CloseDevice();
    audio::AudioDriverSlotsReset();
    audio::EngineWorkersStop();
    audio::SyncCheckHooksOf() = audio::SyncCheckHooks{};
}

} // namespace
} // namespace mizar::app
