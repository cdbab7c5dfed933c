#include "midiengine/tempo_taps.h"

#include "engine_state.h"
#include "midiengine/engine_clock.h"
#include "midiengine/engine_notices.h"
#include "midiengine/job_queue.h"
#include "midiengine/playback.h"
#include "midiengine/sync_settings.h"
#include "midifunctions/tempo_interpreter.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/arena.h"
#include "song/model_state.h"

namespace mizar::midi {

namespace {

song::SongArena* song_() {
    return detail::EngineSong();
}

bool manual_sync(song::SongArena* s) {
    return s && s->data()[synchdr::kSyncSource] == kSyncManual;
}

} // namespace

void InstallTempoInterpreterHost() {
    midifunctions::TempoInterpreterHost& h = midifunctions::InterpreterHost();
    if (h.now_ms) return;
    h.now_ms = [] { return uint32_t(platform::MicrosecondsNow() / 1000); };
    h.position = [] {
        song::SongArena* s = song_();
        return s ? platform::le32s(s->data() + 38) : 0;
    };
    h.tempo = [] {
        song::SongArena* s = song_();
        const int32_t t = s ? platform::le32s(s->data() + 282) : 0;
        return t > 0 ? t : 1200000;
    };
    h.set_tempo = [](int32_t tempo, bool) { SetSongTempo(tempo); };
    h.start_playback = [] { RemoteCommandPost(kRemotePlay, nullptr, 0); };
    h.rebase_clock = [] {
        if (song::SongArena* s = song_()) SongClockRebase(s, kSyncManual);
    };
}

void TempoTapFromInput(const uint8_t* unit) {
    if ((unit[0] & 0xF0) != 0x90 || (unit[3] & 0x80) || !manual_sync(song_())) return;
    InstallTempoInterpreterHost();
    midifunctions::TempoInterpreterTap(unit[4] & 0x7F);
}

void TempoInterpreterKey() {
    song::SongArena* s = song_();
    if (!s) return;
    if (s->data()[synchdr::kSyncSource] == kSyncInternal) {
        s->data()[synchdr::kSyncSource] = kSyncManual;
        return;
    }
    if (!manual_sync(s)) return;
    InstallTempoInterpreterHost();
    midifunctions::TempoInterpreterTap(-1);
}

} // namespace mizar::midi
