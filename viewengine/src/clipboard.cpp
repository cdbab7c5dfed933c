#include "viewengine/clipboard.h"

#include <algorithm>

#include "app/platform/alert.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/undo.h"

namespace mizar::view {

using namespace mizar::song;

namespace {

constexpr const char* kAlertNoMemory = "[3][Not enough memory|to create clipboard!][Abort]";
constexpr const char* kAlertNoMatch = "[3][No matching data|on clipboard!][Abort]";
constexpr int32_t kClipObject = 4;

ClipboardState g_clip;

struct CurrentSongScope {
    SongArena* saved;
    explicit CurrentSongScope(SongArena* s) : saved(CurrentSong()) { SetCurrentSong(s); }
    ~CurrentSongScope() { SetCurrentSong(saved); }
};

// The song table and object a kind copies from and into; false for kinds not kept as events.
bool kind_table(int kind, int32_t n, uint32_t* table, int32_t* source, int32_t* dest, uint32_t* flags) {
    switch (kind) {
    case kClipSequence:
    case kClipMergeEvents:
        *table = kTableSequences, *source = n, *dest = kClipObject, *flags = 80;
        return true;
    case kClipTempo:
        *table = kTableTempo, *source = n, *dest = kClipObject, *flags = 64;
        return true;
    case kClipGlobalList:
        *table = kTableGlobalTracks, *source = n, *dest = kClipObject, *flags = 64;
        return true;
    case kClipSignatures:
        *table = kTableSignatures, *source = 0, *dest = 0, *flags = 64;
        return true;
    default:
        return false;
    }
}

int stored_kind(int kind) {
    return (kind == kClipMergeEvents || kind == kClipObjectEvents) ? kClipSequence : kind;
}

bool has_selected_events(uint32_t table, int32_t n) {
    if (ObjectSlotStateCurrent(table, n) > 1) return false;
    for (Addr e = FirstEventAt(EventsOfObject(table, n)); !EventListEndsAt(e); e = NextEvent(e))
        if (UnitSelected(e)) return true;
    return false;
}

} // namespace

ClipboardState& Clipboard() {
    return g_clip;
}

void ClipboardClear() {
    if (g_clip.song) FreeSongArena(g_clip.song);
    g_clip = ClipboardState{};
}

void ClipboardSetAppend(bool on) {
    g_clip.append_counter = on ? kClipObject : 0;
}

int ClipboardCopy(int kind, int32_t n) {
    SongModelState& m = SongModel();
    SongArena* source = CurrentSong();
    uint32_t table, flags;
    int32_t from, to;
    if (!source || !kind_table(kind, n, &table, &from, &to, &flags)) return -1;
    // An empty selection copies nothing and leaves the clipboard as it was.
    if (!has_selected_events(table, from)) return -1;
    int32_t delta = table == kTableSequences ? TakeSequenceOffsetIn(source, from) : 0;
    bool append = stored_kind(kind) == kClipSequence && g_clip.kind == kClipSequence && g_clip.append_counter > 0 &&
                  g_clip.song;
    if (append) to = std::max(g_clip.append_counter + 4, 8);
    bool saved_oom = m.out_of_memory;
    uint32_t size = append ? g_clip.song->block_size() : kSnapshotStartSize;
    for (int attempt = 0; attempt < 16; ++attempt, size *= 2) {
        SongArena* clip = nullptr;
        if (append) {
            clip = g_clip.song;
            if (attempt > 0 && !ResizeSongArena(clip, size)) clip = nullptr;
        } else {
            clip = NewSongArena(size);
        }
        if (!clip) break;
        clip->growable = false;
        bool fits;
        {
            CurrentSongScope scope(clip);
            if (!append) InitEmptySong();
            m.out_of_memory = false;
            ++m.alerts_quiet;
            int32_t r = CopySongObjects(source, table, from, table, to, delta, flags);
            --m.alerts_quiet;
            fits = r >= 0 && !m.out_of_memory;
            if (!fits && append && ObjectSlotState(clip, table, to) <= 1) seqdelete(table, to);
        }
        if (fits) {
            if (!append) {
                if (g_clip.song) FreeSongArena(g_clip.song);
                g_clip.song = clip;
                g_clip.kind = stored_kind(kind);
            } else {
                g_clip.append_counter = to;
            }
            m.out_of_memory = saved_oom;
            return 0;
        }
        if (!append) FreeSongArena(clip);
    }
    m.out_of_memory = saved_oom;
    app::ShowAlert(1, kAlertNoMemory);
    ClipboardClear();
    return -1;
}

int ClipboardCut(int kind, int32_t n) {
    if (ClipboardCopy(kind, n) != 0) return -1;
    uint32_t table, flags;
    int32_t from, to;
    kind_table(kind, n, &table, &from, &to, &flags);
    if (table == kTableSequences && from == 0) return 0; // the trash is not emptied by a cut
    DeleteSelectedEvents(table, from, 0);
    if (table == kTableSequences) UpdateLaunchLengths(from);
    return 0;
}

SongArena* ClipboardSongOfKind(int kind) {
    if (!g_clip.song || g_clip.kind == kClipEmpty) return nullptr;
    if (kind >= 0 && g_clip.kind != kind) return nullptr;
    return g_clip.song;
}

bool IsClipboardSong(const SongArena* block) {
    return block && (block == g_clip.song || block == Undo().pending.snapshot);
}

int ClipboardHoldsEvents(SongArena* clip) {
    if (!clip) return -1;
    CurrentSongScope scope(clip);
    Addr first = FirstEventAt(EventsOfObject(kTableSequences, kClipObject));
    if (IsEndWord(ReadU32(clip, first))) return -1;
    uint8_t status = UnitStatus(first);
    return (status >= 0x20 && status <= 0x2F) ? 0 : 1;
}

int ClipboardPaste(int kind, int32_t n, int32_t position, int flags) {
    SongArena* target = CurrentSong();
    uint32_t table, copy_flags;
    int32_t to, from;
    // Every kind, the audio configuration and the screenset included, needs a clipboard of its
    // own kind: taking those from a clipboard of another kind would paste whatever it holds.
    if (!target || !kind_table(kind, n, &table, &to, &from, &copy_flags) || !ClipboardSongOfKind(stored_kind(kind))) {
        app::ShowAlert(1, kAlertNoMatch);
        return -1;
    }
    SongArena* clip = g_clip.song;
    if (g_clip.append_counter > 0 && stored_kind(kind) == kClipSequence) {
        int32_t next = std::max(g_clip.append_counter + 4, 8);
        if (ObjectSlotState(clip, kTableSequences, next) <= 1) from = next;
    }
    // Launches need a folder to land in.
    if (table == kTableSequences && ClipboardHoldsEvents(clip) == 0 && !IsSequenceFolder(n)) return -1;
    if (ObjectSlotStateCurrent(table, to) > 1) return -1;
    Addr first;
    {
        CurrentSongScope scope(clip);
        first = FirstEventAt(EventsOfObject(table, from));
        if (IsEndWord(ReadU32(clip, first))) return -1;
    }
    int32_t first_pos = int32_t(ReadU32(clip, first) & 0x7fffff00u);
    int32_t offset = table == kTableSequences ? TakeSequenceOffsetIn(target, to) : 0;
    int32_t delta = position >= 0 ? position - (first_pos + offset) : -offset;
    if (table == kTableSequences) DeselectSequenceEvents(to, false);
    uint32_t pflags = (kind == kClipTempo || kind == kClipGlobalList) && flags >= 0 ? 0 : 104;
    // Only the selected units travel unless every event is asked for; the clipboard's are all.
    int32_t r = CopySongObjects(clip, table, from, table, to, delta, pflags | 0x400);
    if (r < 0) return -1;
    if (g_clip.append_counter > 0 && from >= 8) g_clip.append_counter = from;
    if (table == kTableSequences) UpdateLaunchLengths(to);
    return 0;
}

} // namespace mizar::view
