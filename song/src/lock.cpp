#include "song/lock.h"

#include <atomic>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/arena.h"
#include "song/model_state.h"

namespace mizar::song {

namespace {

constexpr const char* kAlertEngineBusy =
    "[3][The engine did not finish its tick in time.|The song was left unchanged.][Cancel]";

int8_t* lock_byte_of(const SongArena* s) {
    return reinterpret_cast<int8_t*>(s->data() + hdr::kLockByte);
}

// Waits until no engine tick runs, up to `ms`. The counter is already raised, so the engine starts
// no new song work: once the word reads idle it stays idle for this holder.
bool engine_idle(const SongModelState& m) {
    return m.tick_running.load() < 0 && m.block_running.load() < 0;
}
bool wait_for_engine(uint32_t ms) {
    SongModelState& m = SongModel();
    if (engine_idle(m)) return true;
    uint32_t start = platform::TickCount();
    while (!engine_idle(m)) {
        if (platform::TicksElapsed(start, platform::TickCount(), ms)) return false;
        platform::SleepMicroseconds(100);
    }
    return true;
}

void release_last(bool refresh) {
    SongModelState& m = SongModel();
    // Caches and the lock byte are written while the counter still keeps the engine out, so a tick
    // that starts after the release sees them complete.
    if (m.current) {
        if (refresh) {
            if (m.services.reset_input_monitor) m.services.reset_input_monitor();
            SongRecachePointers(m.current);
        }
        // The built-in first song is never played: its byte stays -1.
        if (m.current != m.first_song) SetSongLockByte(m.current, refresh ? 0 : 1);
    }
    m.lock_safe = false;
    m.lock_count.store(0);
    if (refresh && m.current && m.services.request_tick) m.services.request_tick();
}

} // namespace

int8_t SongLockByte(const SongArena* s) {
    return std::atomic_ref<int8_t>(*lock_byte_of(s)).load();
}

void SetSongLockByte(SongArena* s, int8_t value) {
    std::atomic_ref<int8_t>(*lock_byte_of(s)).store(value);
}

bool BeginSongChange() {
    SongModelState& m = SongModel();
    uint16_t before = m.lock_count.fetch_add(1);
    if (before != 0) return m.lock_safe || SongLockSafe();
    m.lock_safe = wait_for_engine(m.lock_wait_ms);
    if (!m.lock_safe) {
        ++m.lock_timeouts;
        app::ShowAlert(1, kAlertEngineBusy);
        return false;
    }
    if (m.current) SetSongLockByte(m.current, -1);
    return true;
}

void EndSongChange() {
    SongModelState& m = SongModel();
    uint16_t count = m.lock_count.load();
    if (count == 0) return; // an unmatched release: nothing to give back
    if (count == 1)
        release_last(true);
    else
        m.lock_count.store(uint16_t(count - 1));
    m.view_refresh_request = true;
}

void EndSongChangeNoRefresh() {
    SongModelState& m = SongModel();
    uint16_t count = m.lock_count.load();
    if (count == 0) return;
    if (count == 1)
        release_last(false);
    else
        m.lock_count.store(uint16_t(count - 1));
}

void EndSongChangeIfFreeIn(SongArena* song) {
    SongModelState& m = SongModel();
    if (!song || m.lock_count.load() != 0) return;
    // Keep the engine out while the caches are rewritten.
    m.lock_count.store(1);
    if (wait_for_engine(m.lock_wait_ms)) {
        if (m.services.reset_input_monitor) m.services.reset_input_monitor();
        SongRecachePointers(song);
        if (song != m.first_song) SetSongLockByte(song, 0);
    } else {
        ++m.lock_timeouts;
    }
    m.lock_count.store(0);
}

void EndSongChangeIfFree() {
    EndSongChangeIfFreeIn(SongModel().current);
}

void BlockSongForEngine(SongArena* song) {
    if (song) SetSongLockByte(song, -1);
}

void SendEventUnderSongLock(int32_t object, uint32_t word, uint8_t data1, uint8_t data2) {
    SongModelState& m = SongModel();
    if (!m.current || SongLockByte(m.current) < 0) return;
    bool was_one = SongLockByte(m.current) == 1;
    if (BeginSongChange() && m.services.dispatch_to_object_processor) {
        uint8_t list[12] = {};
        platform::put_le32(list, word);
        list[4] = data2;
        list[5] = data1;
        platform::put_le32(list + 6, 0x7f000000u);
        m.services.dispatch_to_object_processor(object, list);
    }
    if (was_one)
        EndSongChangeNoRefresh();
    else
        EndSongChange();
}

bool SongLockSafe() {
    SongModelState& m = SongModel();
    if (m.lock_count.load() == 0) return false;
    if (!m.lock_safe && engine_idle(m)) {
        // A wait that timed out: the tick has ended since, so the lock is good now.
        m.lock_safe = true;
        if (m.current) SetSongLockByte(m.current, -1);
    }
    return m.lock_safe;
}

uint16_t SongLockCount() {
    return SongModel().lock_count.load();
}

SongArena* EngineTickBegin() {
    SongModelState& m = SongModel();
    // Announce the tick first, then look at the counter: with the GUI doing the same in the other
    // order under one total order of these accesses, at most one side goes on.
    m.tick_running.store(0);
    SongArena* song = m.engine.load();
    if (m.lock_count.load() != 0 || !song) {
        m.tick_running.store(-1);
        return nullptr;
    }
    return song;
}

void EngineTickEnd() {
    SongModel().tick_running.store(-1);
}

bool EngineBlockBegin() {
    SongModelState& m = SongModel();
    // The same handshake as the tick's, on a word of its own: a tick may run beside the block.
    m.block_running.store(0);
    if (m.lock_count.load() != 0) {
        m.block_running.store(-1);
        return false;
    }
    return true;
}

void EngineBlockEnd() {
    SongModel().block_running.store(-1);
}

bool EngineMayFeedSequences(const SongArena* song) {
    return song && SongLockByte(song) >= 0;
}

} // namespace mizar::song
