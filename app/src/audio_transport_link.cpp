#include "app/audio_transport_link.h"

#include <algorithm>
#include <atomic>

#include "audio/engine/playback/recording.h"
#include "audio/engine/song_transport.h"
#include "audio/engine/tempo_map.h"
#include "audio/engine/transport_link.h"
#include "editors/folder_tracks.h"
#include "midiengine/engine_clock.h"
#include "midiengine/transport.h"
#include "song/layout.h"
#include "song/model_state.h"

namespace mizar::app {

namespace {

namespace th = midi::transporthdr;

// The song the engine plays, else the one being edited.
song::SongArena* LinkSong() {
    song::SongArena* e = song::SongModel().engine.load(std::memory_order_acquire);
    return e != nullptr ? e : song::CurrentSong();
}

uint8_t LinkByte(uint32_t offset) {
    song::SongArena* s = LinkSong();
    return s != nullptr ? midi::SongByte(s, offset) : 0;
}

int32_t LinkWord(uint32_t offset) {
    song::SongArena* s = LinkSong();
    return s != nullptr ? midi::SongWord(s, offset) : 0;
}

bool LinkAutopunchOn() {
    return LinkByte(th::kDropOn) != 0;
}

// What the engine tick runs once the song reaches the position handed to it.
std::atomic<int32_t (*)()> g_tick_routine{nullptr};

void LinkTickRoutine() {
    if (int32_t(*routine)() = g_tick_routine.exchange(nullptr)) routine();
}

} // namespace

void InstallAudioTransportLink() {
    audio::TransportLinkHooks& h = audio::TransportLinkHooksOf();
    h.song_position = [] {
        song::SongArena* s = LinkSong();
        if (s == nullptr) return audio::kBar1Position;
        if (midi::TransportPlaying()) midi::SongClockAdvance(s);
        return midi::SongWord(s, th::kSongPosition);
    };
    h.song_playing = [] { return midi::TransportPlaying(); };
    h.song_recording = [] { return LinkByte(th::kAudioRecording) != 0; };
    h.set_song_recording = [](bool on) {
        if (song::SongArena* s = LinkSong()) midi::PublishSongByte(s, th::kAudioRecording, on ? 1 : 0);
    };
    h.cycle_on = [] { return LinkByte(th::kCycleOn) != 0; };
    // Replace mode with cycle: each pass records over the last instead of adding a take.
    h.replace_cycle = [] { return LinkByte(th::kCycleOn) != 0 && LinkByte(th::kReplaceInForce) != 0; };
    h.left_locator = [] { return LinkWord(th::kCycleLeft); };
    h.right_locator = [] { return LinkWord(th::kCycleRight); };
    // The Transport's drop locators are the autopunch range while its drop switch is on.
    h.autopunch_in = [] {
        return LinkAutopunchOn() ? std::min(LinkWord(song::hdr::kPunchIn), LinkWord(song::hdr::kPunchOut))
                                 : 0;
    };
    h.autopunch_out = [] {
        return LinkAutopunchOn() ? std::max(LinkWord(song::hdr::kPunchIn), LinkWord(song::hdr::kPunchOut))
                                 : audio::kNoRecordStop;
    };
    // Any sync source but the internal clock counts as external sync.
    h.synchronised = [] { return LinkByte(th::kSyncSource) != 0; };
    h.sync_bit0 = [] { return LinkByte(th::kSyncSource) != 0; };
    h.tick_running = [] { return midi::Clock().running.load() != 0; };
    h.tick_pending = [](int32_t position, int32_t (*routine)()) {
        midi::EngineClock& c = midi::Clock();
        g_tick_routine = routine;
        c.alarm_routine = LinkTickRoutine;
        c.alarm_position.store(position);
    };
    // The received time code's interval, 160 at the nominal rate.
    h.sync_lock_value = [] { return midi::Clock().timecode_interval.load(); };
    h.current_track_channel = [] { return midi::CurrentTrackMidiChannel(); };
    h.scrubbing = [] { return midi::Transport().scrubbing; };
    // The audio take ends as the transport's record switch would end it; MIDI recording goes on.
    h.stop_recording = [] {
        song::SongArena* s = LinkSong();
        if (s == nullptr) return;
        audio::AudioRecordEnd(midi::SongWord(s, th::kSongPosition));
        midi::PublishSongByte(s, th::kAudioRecording, 0);
    };
    audio::RecordingHooksOf().insert_track = [](int32_t folder, int index) {
        const int made = editors::InsertFolderTrack(folder, index);
        return made == editors::kNoTrack ? -1 : made;
    };
}

} // namespace mizar::app
