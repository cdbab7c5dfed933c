#include "midiengine/song_link.h"

#include <algorithm>

#include "midiengine/engine_clock.h"
#include "midiengine/mmc.h"
#include "midiengine/playback.h"
#include "midiengine/transport.h"
#include "midiengine/routing.h"
#include "midiengine/tempo_lookup.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "song/song_position.h"

namespace mizar::midi {

namespace {

constexpr int16_t kJobBudget = 50;

// GUI thread, inside the SongLock: the tick cannot run, so the routing state is ours.
void dispatch(int32_t object, const uint8_t* events) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return;
    song::Addr a = song::EnvObjectByNumber(object);
    if (!a || a == song::NullObject(s) || !s->contains(a + 144)) return;
    SetRoutingBudget(std::max(RoutingBudget(), kJobBudget));
    DispatchToObjectProcessor(events, s->ptr(a));
}

} // namespace

void InstallMidiEngineSongServices() {
    song::SongServices& sv = song::Services();
    sv.request_tick = KickEngine;
    sv.dispatch_to_object_processor = dispatch;
    sv.clear_cached_event = ResetTempoEventCache;
    // The song model's position routines move the engine through these.
    song::SongPositionHooks& p = song::SongPositionModel().hooks;
    p.playing = [] {
        song::SongArena* s = song::CurrentSong();
        return s && SongByte(s, songhdr::kPlaying) != 0;
    };
    p.sync_slave = IsCurrentSongSyncSlave;
    p.relocate_engine = [](int32_t position, bool) { EngineLocate(song::CurrentSong(), position); };
    p.pause = [](uint32_t ms) { PausePlaybackFor(int(ms)); };
    // A locate back while a take runs: the take so far ends where the song was and is kept, and
    // recording goes on into a fresh record buffer.
    p.close_recording = [](int32_t at) {
        song::SongArena* s = song::CurrentSong();
        if (s && SongByte(s, transporthdr::kRecordMode)) Transport().farthest = std::max(Transport().farthest, at);
    };
    p.take_recorded_slot = [] {
        song::SongArena* s = song::CurrentSong();
        return s && SongByte(s, transporthdr::kRecordMode) && RecordStartChecks(false) > 0;
    };
    p.attach_recording = song::AttachRecordSequence;
}

} // namespace mizar::midi
