/*
 * Hands a song to the engine, takes it away again and retires the current song. SetEngineSong does
 * both halves of a switch: it clears the engine's pointers under the song lock, then prepares the
 * new song and sets the pointers under the lock a second time. StartLoadedSong attaches the
 * current song that way, and unbuild_memory detaches it before the header is marked dead.
 * Callbacks from FileServices are optional, so each is tested before its call.
 */
#include "song/file/engine_song.h"

#include "app/platform/alert.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/repair.h"
#include "song/sequence.h"

namespace mizar::song::file {

namespace {

constexpr const char* kAlertIllegalSong = "[3][Can't top this illegal song][Abort]";
constexpr const char* kAlertLoadError = "[1][Error when loading song][Exit]";
constexpr const char* kAlertUnbuild = "[3][Didn't unbuild_memory][EXIT]";

constexpr uint32_t kEngineWaitMs = 2000;
constexpr uint32_t kPlayingByte = 230;
constexpr uint32_t kEngineSetByte = 47;
constexpr uint32_t kSyncSourceByte = 244;
constexpr uint32_t kStartupActions = 307;

void wait_tick() {
    if (FileServices().wait_tick_idle) FileServices().wait_tick_idle(kEngineWaitMs);
}
void wait_drained() {
    if (FileServices().wait_multitask_drained) FileServices().wait_multitask_drained();
}

} // namespace

EngineSongState& EngineSongs() {
    static EngineSongState state;
    return state;
}

MessageQueues& SongMessageQueues() {
    static MessageQueues queues;
    return queues;
}

// Null detaches; a song that is already attached returns at once, with no wait and no count.
void SetEngineSong(SongArena* song) {
    SongModelState& m = SongModel();
    SongFileServices& sv = FileServices();
    SongArena* old = m.engine.load();
    if (song == old) return;
    ++EngineSongs().attaches;
    wait_tick();
    if (sv.clear_pending_undo) sv.clear_pending_undo();
    if (old) {
        if (sv.reposition_play_tracks) sv.reposition_play_tracks();
        if (sv.audio_pool_set_engine_song) sv.audio_pool_set_engine_song(old);
        wait_drained();
    }
    BeginSongChange();
    wait_tick();
    // A wrong magic turns the request into a detach: the old song still leaves the engine and no
    // new one takes its place.
    if (song && HeaderU32(song, hdr::kMagic) != hdr::kMagicValue) {
        app::ShowAlert(1, kAlertIllegalSong);
        song = nullptr;
    }
    if (old && IsSongBlockValid(old)) SetSongLockByte(old, -1);
    SongArena* copy = m.engine_copy.load();
    if (copy && copy != old && IsSongBlockValid(copy)) SetSongLockByte(copy, -1);
    if (song) {
        SetSongLockByte(song, -1);
        if (sv.song_clock_rebase) sv.song_clock_rebase(song);
    }
    // Both pointers change only while the lock keeps the engine out.
    SetEngineSongPointers(nullptr);
    EndSongChangeNoRefresh();
    if (sv.audio_pool_engine_song_changed) sv.audio_pool_engine_song_changed(song);
    if (!song) return;

    // The steps below run with the new song as the current one; ValidateSequence, for one, gets an
    // offset and no song. The caller's current song comes back at the end.
    SongArena* previous = m.current;
    SetCurrentSong(song);
    ValidateSequence(int32_t(HeaderU32(song, hdr::kRootFolder)));
    if (sv.make_top_song_copy) {
        // Keeps the pending undo value as it was before the copy, whatever the callback does to
        // it.
        int pending = FileState().pending_undo_change;
        sv.make_top_song_copy();
        FileState().pending_undo_change = pending;
    }
    EngineSongs().last_engine = song;
    song->data()[kEngineSetByte] = 1;
    CacheSongTimeBounds(song);
    // Byte 230 reads 0 from before the engine gets its pointer until wait_drained returns, then
    // takes its former value back.
    uint8_t playing = song->data()[kPlayingByte];
    song->data()[kPlayingByte] = 0;
    BeginSongChange();
    SetEngineSongPointers(song);
    EndSongChangeNoRefresh();
    EndSongChangeIfFreeIn(song);
    m.view_refresh_request = true;
    if (sv.mixer_rebuild_strips) sv.mixer_rebuild_strips(1);
    wait_drained();
    song->data()[kPlayingByte] = playing;
    if (sv.engine_song_attached) sv.engine_song_attached(song);
    SetCurrentSong(previous);
}

// The block end in the header is written from the arena's own end before SongRelocate runs; null
// changes nothing.
void RepointCurrentSong(SongArena* song) {
    if (!song) return;
    SetCurrentSong(song);
    SetHeaderU32(song, hdr::kEndOfBlock, song->end());
    SongRelocate(song);
    SongRecachePointers(song);
}

int StartLoadedSong() {
    SongModelState& m = SongModel();
    SongArena* s = m.current;
    if (!s) {
        app::ShowAlert(1, kAlertLoadError);
        return 1;
    }
    SetEngineSong(s);
    // The two bits are independent: a value of 6 runs the cleanup first, then the command.
    uint8_t actions = s->data()[kStartupActions];
    SongFileServices& sv = FileServices();
    if ((actions & 0x02) && sv.environment_cleanup) sv.environment_cleanup();
    if ((actions & 0x04) && sv.env_run_command_quiet) sv.env_run_command_quiet();
    s->data()[kSyncSourceByte] = FileState().pending_sync_source;
    if (s->data()[232]) s->data()[231] = 1;
    return 0;
}

// Entries stay in the queue and only change their code, so the order of the others holds. A code
// of 0 ends the used part: with codes 5, 0, 7 the third entry is not looked at.
void RetargetSongMessages(std::vector<QueuedMessage>& queue) {
    SongArena* s = SongModel().current;
    for (QueuedMessage& q : queue) {
        if (q.code == 0) break;
        if (q.song == s) q.code = kDroppedMessageCode;
    }
}

void unbuild_memory() {
    SongModelState& m = SongModel();
    SongFileServices& sv = FileServices();
    SongArena* s = m.current;
    if (!s || !IsSongBlockValid(s)) {
        app::ShowAlert(1, kAlertUnbuild);
        SetCurrentSong(nullptr);
        return;
    }
    if (sv.score_release_song) sv.score_release_song();
    if (sv.audio_pool_release_song) sv.audio_pool_release_song();
    // The engine lets go before the header changes: transport stopped, tasks drained, then the
    // pointers cleared through SetEngineSong.
    if (m.engine.load() == s) {
        if (sv.transport_stop) sv.transport_stop();
        wait_drained();
        SetSongLockByte(s, -1);
        SetEngineSong(nullptr);
    }
    // Must come before the current song is cleared, since RetargetSongMessages matches messages
    // against it.
    for (auto* q : SongMessageQueues().queues)
        if (q) RetargetSongMessages(*q);
    SetHeaderU32(s, hdr::kMagic, kDeadMagic);
    SetCurrentSong(nullptr);
}

} // namespace mizar::song::file
