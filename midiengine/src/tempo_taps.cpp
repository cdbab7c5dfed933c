#include "midiengine/tempo_taps.h"

#include <array>
#include <atomic>

#include "engine_state.h"
#include "midiengine/engine_clock.h"
#include "midiengine/engine_notices.h"
#include "midiengine/job_queue.h"
#include "midiengine/playback.h"
#include "midiengine/sync_settings.h"
#include "midiengine/transport.h"
#include "midifunctions/tempo_interpreter.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "transport_internal.h"

namespace mizar::midi {

namespace {

song::SongArena* song_() {
    return detail::EngineSong();
}

constexpr uint8_t kNoAutoSyncSwitch = 0x02; // sync options: "Auto enable external Sync" off

bool manual_sync(song::SongArena* s) {
    return s && s->data()[synchdr::kSyncSource] == kSyncManual;
}

bool recording(song::SongArena* s) {
    return s && s->data()[transporthdr::kRecordMode] && s->data()[transporthdr::kPlaying];
}

// Input threads to the GUI thread: the tempo changes to record. Taps come from the engine's drain
// and from the MIDI input's thread (the Tap Tempo event), so a slot is claimed before it is written
// and published by its sequence number. A full queue refuses and counts.
struct TempoRecord {
    int32_t tempo = 0, position = 0;
};
constexpr uint32_t kRecordQueue = 64;
struct RecordSlot {
    std::atomic<uint32_t> sequence{0};
    TempoRecord record;
};
struct RecordQueue {
    RecordQueue() {
        for (uint32_t i = 0; i < kRecordQueue; ++i)
            slots[i].sequence.store(i, std::memory_order_relaxed);
    }
    std::array<RecordSlot, kRecordQueue> slots;
    std::atomic<uint32_t> tail{0}, dropped{0};
    uint32_t head = 0; // the GUI thread's alone
};
RecordQueue g_queue;

void queue_push(TempoRecord r) {
    uint32_t at = g_queue.tail.load(std::memory_order_relaxed);
    for (;;) {
        RecordSlot& slot = g_queue.slots[at % kRecordQueue];
        const int32_t lag = int32_t(slot.sequence.load(std::memory_order_acquire) - at);
        if (lag == 0) {
            if (g_queue.tail.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
                slot.record = r;
                slot.sequence.store(at + 1, std::memory_order_release);
                return;
            }
        } else if (lag < 0) {
            g_queue.dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        } else {
            at = g_queue.tail.load(std::memory_order_relaxed);
        }
    }
}

// The next published change, false when none is.
bool queue_pop(TempoRecord* r) {
    RecordSlot& slot = g_queue.slots[g_queue.head % kRecordQueue];
    if (slot.sequence.load(std::memory_order_acquire) != g_queue.head + 1) return false;
    *r = slot.record;
    slot.sequence.store(g_queue.head + kRecordQueue, std::memory_order_release);
    ++g_queue.head;
    return true;
}

} // namespace

void InstallTempoInterpreterHost() {
    midifunctions::TempoInterpreterHost& h = midifunctions::InterpreterHost();
    if (h.now_ms) return;
    h.header = [] {
        song::SongArena* s = song_();
        return s ? s->data() : nullptr;
    };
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
    h.set_tempo = [](int32_t tempo, bool record) {
        TempoInterpreterSetTempo(tempo, record ? kInterpreterRecord : 0);
    };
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
        // Unless the song keeps its sync source (no automatic switch to an external one).
        if (!(s->data()[songhdr::kSyncOptions] & kNoAutoSyncSwitch))
            s->data()[synchdr::kSyncSource] = kSyncManual;
        return;
    }
    if (!manual_sync(s)) return;
    InstallTempoInterpreterHost();
    midifunctions::TempoInterpreterTap(-1);
}

void TempoInterpreterSetTempo(int32_t tempo, int flags) {
    song::SongArena* s = song_();
    if (!s || tempo <= 0) return;
    if (!(flags & kInterpreterNoSet)) SetSongTempo(tempo);
    if ((flags & 0xFF) && recording(s))
        queue_push({tempo, platform::le32s(s->data() + transporthdr::kSongPosition)});
}

void TempoRecordingStep() {
    // What the taps queued after recording ended is let go with the rest.
    const bool keep = tx::Armed() && tx::Playing();
    for (TempoRecord r; queue_pop(&r);)
        if (keep) StoreTempoRecording(r.tempo, r.position);
}

uint32_t TempoRecordingsDropped() {
    return g_queue.dropped.load(std::memory_order_relaxed);
}

} // namespace mizar::midi
