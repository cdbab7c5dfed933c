// The record passes' view of the transport: the song header's cycle, locators, drop range (as the
// autopunch range), audio recording byte and sync source, read from the song the engine plays.
#include <gtest/gtest.h>

#include "app/audio_transport_link.h"
#include "audio/engine/playback/recording.h"
#include "audio/engine/transport_link.h"
#include "midiengine/engine_clock.h"
#include "midiengine/transport.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::app {
namespace {

namespace th = midi::transporthdr;

TEST(AudioTransportLink, TheRecordPassesReadTheSongHeader) {
    song::ResetSongModel();
    song::SongArena* s = song::CreateNewSong(0x40000);
    ASSERT_NE(s, nullptr);
    song::SetCurrentSong(s);
    audio::TransportLinkHooksOf() = {};
    InstallAudioTransportLink();
    // A reference to the shared hooks, not a copy, so it must not be called after they are emptied
    // at the end.
    const audio::TransportLinkHooks& h = audio::TransportLinkHooksOf();
    // One bar is 4 * 245760 = 983040 position units, so kBar1 + kBar is the start of bar 2.
    constexpr int32_t kBar = 4 * (960 << 8);
    midi::SetSongByte(s, th::kCycleOn, 0);
    midi::SetSongByte(s, th::kDropOn, 0);
    midi::SetSongWord(s, th::kCycleLeft, midi::kBar1 + kBar);
    midi::SetSongWord(s, th::kCycleRight, midi::kBar1 + 3 * kBar);
    // Stored the wrong way round on purpose, in at bar 3 and out at bar 2, so that the autopunch
    // hooks have to sort them.
    midi::SetSongWord(s, song::hdr::kPunchIn, midi::kBar1 + 2 * kBar);
    midi::SetSongWord(s, song::hdr::kPunchOut, midi::kBar1 + kBar);
    EXPECT_FALSE(h.cycle_on());
    EXPECT_EQ(h.left_locator(), midi::kBar1 + kBar);
    EXPECT_EQ(h.right_locator(), midi::kBar1 + 3 * kBar);
    EXPECT_EQ(h.autopunch_in(), 0) << "drop off: no autopunch";
    // With drop off the range is open at both ends: it begins at 0 and has no stop, whatever the
    // two drop locators hold.
    EXPECT_EQ(h.autopunch_out(), audio::kNoRecordStop);
    midi::SetSongByte(s, th::kDropOn, 1);
    EXPECT_EQ(h.autopunch_in(), midi::kBar1 + kBar) << "the drop locators in order";
    EXPECT_EQ(h.autopunch_out(), midi::kBar1 + 2 * kBar);
    midi::SetSongByte(s, th::kCycleOn, 1);
    EXPECT_TRUE(h.cycle_on());
    // Cycling alone does not mean replacing; that answer follows a byte of its own.
    EXPECT_FALSE(h.replace_cycle());
    midi::SetSongByte(s, th::kReplaceInForce, 1);
    EXPECT_TRUE(h.replace_cycle());
    EXPECT_FALSE(h.synchronised());
    // Any answer here comes from the sync source in the header, which the lines above left on
    // internal.
    midi::SetSongByte(s, th::kSyncSource, 2);
    EXPECT_TRUE(h.synchronised());
    h.set_song_recording(true);
    EXPECT_TRUE(h.song_recording());
    h.stop_recording(); // no audio take runs: only the byte goes
    EXPECT_FALSE(h.song_recording());
    // A position other than bar 1 is needed, because a fallback to the song's start would
    // otherwise pass unnoticed.
    midi::SetSongWord(s, th::kSongPosition, midi::kBar1 + kBar);
    EXPECT_EQ(audio::SongPositionNow(), midi::kBar1 + kBar) << "the song's position, not bar 1";
    EXPECT_NE(audio::RecordingHooksOf().insert_track, nullptr) << "cycle passes get their own tracks";
    audio::TransportLinkHooksOf() = {};
    song::ResetSongModel();
}

} // namespace
} // namespace mizar::app
