/*
 * Keeps copied song data in a separate SongArena, held by g_clip together with its kind, and moves
 * data between it and the current song. ClipboardCopy sends image kinds to copy_image_kind, which
 * copies tables or objects, and event kinds through event_place to CopySongObjects; ClipboardPaste
 * picks the way back by kind. Many song calls work on the current song, so CurrentSongScope
 * switches it for a block. A model reset can free the arena, hence forget_freed_clip must run
 * before g_clip.song is used. In append mode further sequence copies sit beside object 4 as
 * objects 8, 12 and up.
 */
#include "viewengine/clipboard.h"
#include "viewengine/screensets.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/platform/alert.h"
#include "app/window_record.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/song_images.h"
#include "viewengine/undo.h"

namespace mizar::view {

using namespace mizar::song;

namespace {

constexpr const char* kAlertNoMemory = "[3][Not enough memory|to create clipboard!][Abort]";
constexpr const char* kAlertNoMatch = "[3][No matching data|on clipboard!][Abort]";
constexpr const char* kAlertMergeWindow = "[1][Function not supported in current window.(1)][Cancel]";
constexpr const char* kAlertMergeType = "[1][Function not supported in current window.(2)][Cancel]";
constexpr const char* kAlertProtectedPaste = "[1][Objects cannot be pasted on protected tracks.|Do you want "
                                             "to paste them to unprotected tracks instead?]"
                                             "[Cancel|Paste]";
constexpr int32_t kClipObject = 4;
constexpr uint16_t kArrangeWindow = 0x7049;
constexpr uint16_t kSequenceWindow = 0x2081;
constexpr uint16_t kMergeWindow = 0x7042;
constexpr uint32_t kAudioSelection = 23; // of an audio file entry: above 0 selected, -2 deleted
constexpr uint32_t kAudioName = 26, kAudioNameBytes = 124, kAudioFolder = 154, kAudioFolderBytes = 256;

ClipboardState g_clip;

// The destructor puts the earlier song back on early returns too, so scopes can nest. The switch
// is needed because calls such as FirstEventAt and NextEvent take no song argument.
struct CurrentSongScope {
    SongArena* saved;
    explicit CurrentSongScope(SongArena* s) : saved(CurrentSong()) { SetCurrentSong(s); }
    ~CurrentSongScope() { SetCurrentSong(saved); }
};

// Where an event kind copies from and into; false for kinds not kept as events.
struct EventPlace {
    uint32_t source_table, clip_table;
    int32_t source, clip;
    uint32_t flags;
};

// Signatures ignore `n` and use object 0 on both sides. Object events change tables on the way:
// they leave the environment table and are kept in the clipboard's sequence table, like a copied
// sequence.
bool event_place(int kind, int32_t n, EventPlace* p) {
    switch (kind) {
    case kClipSequence:
    case kClipMergeEvents:
    case kClipAutomation:
        *p = {kTableSequences, kTableSequences, n, kClipObject, 80};
        return true;
    case kClipObjectEvents:
        *p = {kTableEnvironment, kTableSequences, n, kClipObject, 80};
        return true;
    case kClipTempo:
        *p = {kTableTempo, kTableTempo, n, kClipObject, 64};
        return true;
    case kClipGlobalList:
        *p = {kTableGlobalTracks, kTableGlobalTracks, n, kClipObject, 64};
        return true;
    case kClipSignatures:
        *p = {kTableSignatures, kTableSignatures, 0, 0, 64};
        return true;
    default:
        return false;
    }
}

bool is_image_kind(int kind) {
    switch (kind) {
    case kClipEnvironment:
    case kClipHyperSet:
    case kClipAudioFiles:
    case kClipScoreStyles:
    case kClipScoreTable:
    case kClipNothing10:
    case kClipAudioConfig:
    case kClipNothing12:
    case kClipScreenset:
        return true;
    default:
        return false;
    }
}

// Merge events and object events are laid out in the clipboard exactly as a sequence is, so they
// are labelled as one. A paste must map its kind the same way before it compares.
int stored_kind(int kind) {
    return (kind == kClipMergeEvents || kind == kClipObjectEvents) ? kClipSequence : kind;
}

bool has_selected_events(SongArena* s, uint32_t table, int32_t n) {
    if (!ObjectImagePresent(s, table, n) || !IsEventListObject(s, table, n)) return false;
    CurrentSongScope scope(s);
    for (Addr e = FirstEventAt(EventsOfObject(table, n)); !EventListEndsAt(e); e = NextEvent(e))
        if (UnitSelected(e)) return true;
    return false;
}

bool audio_entry_selected(SongArena* s, int32_t id) {
    if (!ObjectImagePresent(s, kTableAudioFiles, id)) return false;
    Addr e = SongTableLookupInSong(s, kTableAudioFiles, id);
    // The size test keeps the read inside a short entry. The byte is read as signed: 0xFE is -2, a
    // deleted entry, and must not count as selected.
    return ObjectByteSize(s, e) > int32_t(kAudioSelection) && int8_t(s->ptr(e)[kAudioSelection]) > 0;
}

uint16_t default_window_type() {
    app::WindowRecord* r = app::CurrentWindowRecord();
    if (!r) return 0;
    return r->content ? ContentType(static_cast<const uint8_t*>(r->content)) : r->type;
}
int32_t default_window_subject() {
    app::WindowRecord* r = app::CurrentWindowRecord();
    return r && r->content ? ContentSubject(static_cast<const uint8_t*>(r->content)) : -1;
}
uint16_t window_type() {
    return g_clip.window_type ? g_clip.window_type() : default_window_type();
}
int32_t window_subject() {
    return g_clip.window_subject ? g_clip.window_subject() : default_window_subject();
}

// The first sequence launched in the song's automation folder that holds a selected event.
int32_t first_automation_sequence_with_selection(SongArena* s) {
    int32_t folder = int32_t(HeaderU32(s, hdr::kHiddenFolder));
    if (folder <= 0 || (folder & 3) || !ObjectImagePresent(s, kTableSequences, folder)) return -1;
    CurrentSongScope scope(s);
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, folder)); !EventListEndsAt(e);
         e = NextEvent(e)) {
        if (UnitStatus(e) != ev::kStatusLaunch || EventUnitCount(e) < 3) continue;
        int32_t n = platform::le16(s->ptr(e + 12));
        // Object numbers go in steps of four, so 8 and 12 qualify while 10 does not. The bound
        // leaves out 0 and 4, and a launch that points back at the folder itself is passed over.
        if (n > 4 && (n & 3) == 0 && n != folder && has_selected_events(s, kTableSequences, n)) return n;
    }
    return -1;
}

// Builds the clipboard song afresh with `fill` (run with the clipboard song current), doubling it
// while it overflows. 0, -1 when `fill` found nothing, -2 when memory ran out.
// A song model reset frees every arena, the clipboard's among them: its pointer is forgotten then,
// never freed or read a second time.
void forget_freed_clip() {
    // Two signs show that the arena is gone: the model's generation has moved on since the
    // clipboard was built, or the block no longer validates. The window and paste hooks stay
    // installed.
    if (g_clip.song && (g_clip.song_generation != SongModel().generation || !IsSongBlockValid(g_clip.song))) {
        g_clip.song = nullptr;
        g_clip.kind = kClipEmpty;
        g_clip.append_counter = 0;
    }
}

// `fill` returns above 0 for success, 0 for nothing to copy and below 0 for failure. A failure or
// an overflow leads to another try in a fresh arena of twice the size, so `fill` must be able to
// run several times from the start. An old clipboard survives a result of -1, but is cleared when
// memory runs out.
template <typename Fill> int build_clipboard(int kind, Fill fill) {
    SongModelState& m = SongModel();
    bool saved_oom = m.out_of_memory;
    forget_freed_clip();
    // The largest size tried is 2^30 bytes or less, so the last doubling gives at most 2^31 and
    // still fits in uint32_t.
    for (uint32_t size = kSnapshotStartSize; size <= (1u << 30); size *= 2) {
        SongArena* clip = NewSongArena(size);
        if (!clip) break;
        clip->growable = false;
        int r;
        {
            CurrentSongScope scope(clip);
            InitEmptySong();
            // The model's out-of-memory flag is borrowed as the overflow signal: cleared before
            // `fill`, read after it, then set back to the caller's value. Alerts are silenced by a
            // counter, not a flag, so an outer quiet section stays quiet.
            m.out_of_memory = false;
            ++m.alerts_quiet;
            r = fill();
            --m.alerts_quiet;
        }
        bool overflow = m.out_of_memory;
        m.out_of_memory = saved_oom;
        if (r > 0 && !overflow) {
            // The old arena is freed once its replacement is complete, so a copy that finds
            // nothing costs the user nothing.
            if (g_clip.song) FreeSongArena(g_clip.song);
            g_clip.song = clip;
            g_clip.song_generation = SongModel().generation;
            g_clip.kind = kind;
            return 0;
        }
        FreeSongArena(clip);
        if (r == 0 && !overflow) return -1;
    }
    m.out_of_memory = saved_oom;
    app::ShowAlert(1, kAlertNoMemory);
    ClipboardClear();
    return -2;
}

int copy_image_kind(int kind, int32_t n) {
    // Taken before build_clipboard makes the new arena current; inside the lambda the current song
    // is the clipboard, and `source` is the way back to the user's song.
    SongArena* source = CurrentSong();
    return build_clipboard(kind, [&]() -> int {
        switch (kind) {
        case kClipEnvironment:
            return CopyTableImage(source, kTableEnvironment) ? 1 : -1;
        case kClipHyperSet:
            if (!ObjectImagePresent(source, kTableEditorData, n)) return 0;
            return CopyObjectImage(source, kTableEditorData, n, kClipObject) ? 1 : -1;
        case kClipAudioFiles: {
            int copied = 0;
            for (int32_t id = 0; id < TableSlotBytes(source, kTableAudioFiles); id += 4) {
                if (!audio_entry_selected(source, id)) continue;
                if (!CopyObjectImage(source, kTableAudioFiles, id, id)) return -1;
                ++copied;
            }
            // The count doubles as the result: with no file selected it is 0, which
            // build_clipboard reads as nothing to copy. The files keep their ids in the clipboard,
            // so gaps between them are normal.
            return copied;
        }
        case kClipScoreStyles:
            if (g_clip.copy_score_styles)
                return g_clip.copy_score_styles(source, kTableScoreStyles, kTableScoreStyles);
            return CopyTableImage(source, kTableScoreStyles) ? 1 : -1;
        case kClipScoreTable:
            return CopyTableImage(source, kTableScoreB) ? 1 : -1;
        case kClipAudioConfig:
            return CopyAudioConfigImage(source) ? 1 : -1;
        case kClipScreenset:
            return CopyScreensetToClipboard(source);
        default: // kinds that copy nothing but name what the clipboard holds
            // A positive result makes the newly initialised empty song the clipboard, so that its
            // kind is recorded.
            return 1;
        }
    });
}

} // namespace

ClipboardState& Clipboard() {
    return g_clip;
}

void ClipboardClear() {
    forget_freed_clip();
    if (g_clip.song) FreeSongArena(g_clip.song);
    // The hooks are installed from outside and have to outlive the contents, so they are carried
    // across the reset of the state.
    auto type = g_clip.window_type;
    auto subject = g_clip.window_subject;
    auto env = g_clip.paste_environment;
    auto automation = g_clip.paste_automation;
    auto styles = g_clip.copy_score_styles;
    g_clip = ClipboardState{};
    g_clip.window_type = type, g_clip.window_subject = subject;
    g_clip.paste_environment = env, g_clip.paste_automation = automation;
    g_clip.copy_score_styles = styles;
}

void ClipboardSetAppend(bool on) {
    // The counter is both switch and position: 0 means append is off, otherwise it is the number
    // of the last object handled. Starting at 4, the next object is max(4 + 4, 8) = 8, then 12.
    g_clip.append_counter = on ? kClipObject : 0;
}

int ClipboardCopy(int kind, int32_t n) {
    SongModelState& m = SongModel();
    SongArena* source = CurrentSong();
    if (!source) return -1;
    forget_freed_clip();
    if (is_image_kind(kind)) return copy_image_kind(kind, n) == 0 ? 0 : -1;
    EventPlace place;
    if (!event_place(kind, n, &place)) return -1;
    int keep = stored_kind(kind);
    // An empty selection copies nothing and leaves the clipboard as it was; in the arrange window
    // the selected automation data takes its place.
    if (!has_selected_events(source, place.source_table, place.source)) {
        // The fallback applies to plain sequence copies in the arrange window. The result is then
        // labelled as automation, which ClipboardCut and ClipboardPaste both test for.
        if (kind != kClipSequence || window_type() != kArrangeWindow) return -1;
        int32_t automation = first_automation_sequence_with_selection(source);
        if (automation < 0) return -1;
        place.source = automation;
        keep = kClipAutomation;
    }
    int32_t delta = place.source_table == kTableSequences ? TakeSequenceOffsetIn(source, place.source) : 0;
    bool append =
        keep == kClipSequence && g_clip.kind == kClipSequence && g_clip.append_counter > 0 && g_clip.song;
    // Appending needs an existing sequence clipboard. Without one the arena is built anew and the
    // events go to the usual place, so the first copy in append mode lands in object 4 and the
    // second in object 8.
    int32_t to = append ? std::max(g_clip.append_counter + 4, 8) : place.clip;
    if (!append) {
        int r = build_clipboard(keep, [&]() -> int {
            int32_t c = CopySongObjects(source, place.source_table, place.source, place.clip_table, to, delta,
                                        place.flags);
            return c >= 0 ? 1 : -1;
        });
        return r == 0 ? 0 : -1;
    }
    bool saved_oom = m.out_of_memory;
    uint32_t size = g_clip.song->block_size();
    // An append has to grow the existing arena, as the objects copied earlier live in it; a fresh
    // one would lose them. The first attempt uses the present size, and later ones double it
    // before trying again.
    for (int attempt = 0; attempt < 16; ++attempt, size *= 2) {
        SongArena* clip = g_clip.song;
        if (attempt > 0 && !ResizeSongArena(clip, size)) break;
        clip->growable = false;
        bool fits;
        {
            CurrentSongScope scope(clip);
            m.out_of_memory = false;
            ++m.alerts_quiet;
            int32_t r = CopySongObjects(source, place.source_table, place.source, place.clip_table, to, delta,
                                        place.flags);
            --m.alerts_quiet;
            fits = r >= 0 && !m.out_of_memory;
            // What a failed attempt left at `to` is removed before the next one, while the
            // clipboard song is still current, since seqdelete takes no song argument.
            if (!fits && ObjectSlotState(clip, place.clip_table, to) <= 1) seqdelete(place.clip_table, to);
        }
        if (fits) {
            g_clip.append_counter = to;
            m.out_of_memory = saved_oom;
            return 0;
        }
    }
    m.out_of_memory = saved_oom;
    app::ShowAlert(1, kAlertNoMemory);
    ClipboardClear();
    return -1;
}

int ClipboardCut(int kind, int32_t n) {
    // The copy must succeed before anything is deleted, so a cut that finds no room or no
    // selection leaves the song as it was.
    if (ClipboardCopy(kind, n) != 0) return -1;
    EventPlace place;
    if (!event_place(kind, n, &place)) return 0; // the other kinds are left to their owners
    // This also catches a sequence cut in the arrange window that fell back to automation data:
    // the copy relabelled the clipboard, and the events stay in the song.
    if (g_clip.kind == kClipAutomation) return 0;
    if (place.source_table == kTableSequences && place.source == 0)
        return 0; // the trash is not emptied by a cut
    if (kind == kClipObjectEvents)
        DeleteAllEvents(place.source_table, place.source, 0);
    else
        DeleteSelectedEvents(place.source_table, place.source, 0);
    if (place.source_table == kTableSequences) UpdateLaunchLengths(place.source);
    return 0;
}

SongArena* ClipboardSongOfKind(int kind) {
    forget_freed_clip();
    if (!g_clip.song || g_clip.kind == kClipEmpty) return nullptr;
    // A negative `kind` accepts whatever is held. Otherwise the match is exact, so event kinds go
    // through stored_kind first.
    if (kind >= 0 && g_clip.kind != kind) return nullptr;
    return g_clip.song;
}

bool IsClipboardSong(const SongArena* block) {
    // The null test matters when there is no clipboard: a null block would otherwise equal the
    // null g_clip.song.
    return block && (block == g_clip.song || block == PendingUndoSnapshot());
}

// Gives -1 for no song or an empty list, 0 when the list starts with a launch and 1 for other
// events. Object 4 and its first event alone decide: status 0x24 gives 0, status 0x90 gives 1.
int ClipboardHoldsEvents(SongArena* clip) {
    if (!clip) return -1;
    CurrentSongScope scope(clip);
    Addr first = FirstEventAt(EventsOfObject(kTableSequences, kClipObject));
    if (IsEndWord(ReadU32(clip, first))) return -1;
    uint8_t status = UnitStatus(first);
    return (status >= 0x20 && status <= 0x2F) ? 0 : 1;
}

namespace {

int no_match() {
    app::ShowAlert(1, kAlertNoMatch);
    return -1;
}

bool track_protected(int32_t folder, int t) {
    Addr r = FolderTrackRecordOf(folder, t);
    // A track without a record counts as unprotected.
    return r && (CurrentSong()->ptr(r)[trk::kFlags2] & 0x20);
}

// Pasted launches (they arrive selected) on protected tracks: moved to the next unprotected track
// below theirs when the user agrees, else removed. No track is created for them.
void keep_launches_off_protected_tracks(int32_t folder) {
    SongArena* s = CurrentSong();
    int tracks = GetFolderTrackCount(folder);
    int answer = 0;
    bool removed = false;
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, folder)); !EventListEndsAt(e);
         e = NextEvent(e)) {
        if ((UnitStatus(e) & 0xF0) != ev::kStatusLaunch || !UnitSelected(e) || EventUnitCount(e) < 3)
            continue;
        // The track is stored negated: a word of -3 means track 3.
        int t = -ReadI16(s, e + 14);
        if (!track_protected(folder, t)) continue;
        // The question comes up at the first launch found on a protected track, and its answer
        // serves the later ones as well.
        if (!answer) answer = app::ShowAlert(1, kAlertProtectedPaste);
        int to = 0;
        if (answer == 2)
            for (int u = t + 1; u <= tracks && !to; ++u)
                if (!track_protected(folder, u)) to = u;
        // With tracks 3 and 4 protected and 5 free, a launch on 3 goes to 5: the word becomes -5
        // and the object is taken from track 5's record. If the user declines, or no free track
        // lies below, `to` stays 0 and the launch is deleted.
        if (to) {
            WriteU16(s, e + 14, uint16_t(-to));
            WriteU16(s, e + 16, ReadU32(s, FolderTrackRecordOf(folder, to) + trk::kObject) & 0x7ffc);
        } else {
            // Marking leaves the list in place while the loop walks it; the compaction after the
            // loop then removes the marked events in one go.
            MarkEventDeleted(e);
            removed = true;
        }
    }
    if (removed) CompactEventList(kTableSequences, folder, false);
}

// Events of the clipboard's object into object n of the target (kinds 1, 14, 16, 2, 7, 13).
int paste_events(int kind, uint32_t table, int32_t from, int32_t to, int32_t position, int flags) {
    SongArena* target = CurrentSong();
    SongArena* clip = g_clip.song;
    bool sequences = table == kTableSequences;
    // When pasting, the append counter steps through the stored copies. At 4 it tries object 8,
    // and after that paste has succeeded the counter is 8 and the next paste tries 12. If the slot
    // test fails, `from` stays as passed and the counter does not move.
    if (sequences && g_clip.append_counter > 0) {
        int32_t next = std::max(g_clip.append_counter + 4, 8);
        if (ObjectSlotState(clip, kTableSequences, next) <= 1) from = next;
    }
    // Launches need a folder to land in.
    if (sequences && ClipboardHoldsEvents(clip) == 0 && !IsSequenceFolder(to)) return -1;
    if (ObjectSlotStateCurrent(table, to) > 1) return -1;
    Addr first;
    {
        CurrentSongScope scope(clip);
        first = FirstEventAt(EventsOfObject(table, from));
        if (IsEndWord(ReadU32(clip, first))) return -1;
    }
    int32_t first_pos = int32_t(ReadU32(clip, first) & 0x7fffff00u);
    int32_t offset = sequences ? TakeSequenceOffsetIn(target, to) : 0;
    // The whole group shifts by one amount, so its spacing is kept and its first event lands on
    // `position`. With a first event at 0x1000, an offset of 0x200 and position 0x5000, delta is
    // 0x3E00: the event is stored at 0x4E00, which with the offset gives 0x5000. A negative
    // position keeps the copied times, less the target's offset.
    int32_t delta = position >= 0 ? position - (first_pos + offset) : -offset;
    // Signatures replace the target's list, other kinds are added to it. The refusals above all
    // return before this point, so a refused paste neither deletes nor deselects anything.
    if (kind == kClipSignatures) {
        DeleteAllEvents(table, to, 0);
        CompactEventList(table, to, false);
    } else if (sequences) {
        DeselectSequenceEvents(to, false);
    } else {
        DeselectAllEvents(EventsOfObject(table, to));
    }
    // The && applies to the bracketed pair: tempo and global list pastes with `flags` of 0 or more
    // get 0, while a negative `flags` or another kind gives 104.
    uint32_t pflags = (kind == kClipTempo || kind == kClipGlobalList) && flags >= 0 ? 0 : 104;
    // Only the selected units travel unless every event is asked for; the clipboard's are all.
    int32_t r = CopySongObjects(clip, table, from, table, to, delta, pflags | 0x400);
    if (r < 0) return -1;
    if (g_clip.append_counter > 0 && from >= 8) g_clip.append_counter = from;
    // Launches are moved or removed before the lengths are updated, so the update sees the final
    // list.
    if (sequences && IsSequenceFolder(to)) keep_launches_off_protected_tracks(to);
    if (sequences) UpdateLaunchLengths(to);
    return 0;
}

// Kind 14: the clipboard's events merged into the sequence the current window shows.
int merge_paste(int32_t to, int32_t position, int flags) {
    if (window_subject() != to) {
        app::ShowAlert(1, kAlertMergeWindow);
        return -1;
    }
    if (window_type() != kMergeWindow) {
        app::ShowAlert(1, kAlertMergeType);
        return -1;
    }
    return paste_events(kClipSequence, kTableSequences, kClipObject, to, position, flags);
}

} // namespace

int ClipboardPaste(int kind, int32_t n, int32_t position, int flags) {
    SongArena* target = CurrentSong();
    if (!target) return no_match();
    forget_freed_clip();
    // Every kind, the audio configuration and the screenset included, needs a clipboard of its
    // own kind: taking those from a clipboard of another kind would paste whatever it holds.
    switch (kind) {
    case kClipEnvironment:
        // The helpers return a count, which becomes 0 or -1 here: a paste that brought nothing in
        // is reported as a failure.
        return ClipboardPasteEnvironment() > 0 ? 0 : -1;
    case kClipHyperSet:
        return ClipboardPasteHyperSet(n) > 0 ? 0 : -1;
    case kClipAudioFiles:
        return ClipboardPasteAudio() > 0 ? 0 : -1;
    case kClipScreenset: {
        SongArena* clip = ClipboardSongOfKind(kind);
        if (!clip) return no_match();
        return PasteScreensetFromClipboard(clip);
    }
    case kClipScoreStyles:
    case kClipScoreTable:
    case kClipAudioConfig: {
        SongArena* clip = ClipboardSongOfKind(kind);
        if (!clip) return no_match();
        if (kind == kClipScoreStyles && g_clip.copy_score_styles)
            return g_clip.copy_score_styles(clip, kTableScoreStyles, kTableScoreStyles) > 0 ? 0 : -1;
        bool ok = kind == kClipAudioConfig
                      ? CopyAudioConfigImage(clip)
                      : CopyTableImage(clip, kind == kClipScoreStyles ? kTableScoreStyles : kTableScoreB);
        return ok ? 0 : -1;
    }
    case kClipObjectEvents: {
        SongArena* clip = ClipboardSongOfKind(kClipSequence);
        // Just a result of 1 will do, as launches make no sense as an object's events. The target
        // is checked before its own events are deleted to make way.
        if (!clip || ClipboardHoldsEvents(clip) != 1) return no_match();
        if (!ObjectImagePresent(target, kTableEnvironment, n) ||
            !IsEventListObject(target, kTableEnvironment, n))
            return -1;
        DeleteAllEvents(kTableEnvironment, n, 0);
        CompactEventList(kTableEnvironment, n, false);
        return CopySongObjects(clip, kTableSequences, kClipObject, kTableEnvironment, n, 0, 0x400) >= 0 ? 0
                                                                                                        : -1;
    }
    case kClipMergeEvents: {
        if (!ClipboardSongOfKind(kClipSequence)) return no_match();
        int held = ClipboardHoldsEvents(g_clip.song);
        // Launches, an empty clipboard or a sequence that already exists go through the window
        // checks of merge_paste; other events for a number not yet in use are pasted directly.
        if (held <= 0 || ObjectImagePresent(target, kTableSequences, n))
            return merge_paste(n, position, flags);
        return paste_events(kClipSequence, kTableSequences, kClipObject, n, position, flags);
    }
    default:
        break;
    }
    EventPlace place;
    if (!event_place(kind, n, &place)) return no_match();
    // This must come before the kind test below, which would turn automation data away with an
    // alert when a sequence is asked for.
    if (kind == kClipSequence && g_clip.kind == kClipAutomation) {
        uint16_t type = window_type();
        if (type != kSequenceWindow) {
            if (type != kArrangeWindow || !g_clip.paste_automation) return -1;
            return g_clip.paste_automation(g_clip.song, kClipObject) ? 0 : -1;
        }
        return paste_events(kind, kTableSequences, kClipObject, n, position, flags);
    }
    if (!ClipboardSongOfKind(stored_kind(kind))) return no_match();
    return paste_events(kind, place.clip_table, place.clip, n, position, flags);
}

int ClipboardPasteEnvironment() {
    SongArena* clip = ClipboardSongOfKind(kClipEnvironment);
    if (!clip) return no_match();
    if (g_clip.paste_environment) return g_clip.paste_environment(clip);
    // Without the environment's own paste, objects come back only to numbers that are free, so
    // nothing that refers to an object number is bent.
    SongArena* target = CurrentSong();
    int pasted = 0;
    for (int32_t n = 4; n < TableSlotBytes(clip, kTableEnvironment); n += 4) {
        if (!ObjectImagePresent(clip, kTableEnvironment, n) ||
            ObjectImagePresent(target, kTableEnvironment, n))
            continue;
        // A failed copy ends the loop, but the objects already pasted stay and are counted.
        if (!CopyObjectImage(clip, kTableEnvironment, n, n)) break;
        ++pasted;
    }
    return pasted;
}

int ClipboardPasteHyperSet(int32_t n) {
    SongArena* clip = ClipboardSongOfKind(kClipHyperSet);
    if (!clip) return no_match();
    // Slots are multiples of four: 8 is accepted, 10 is refused. The source is object 4, where
    // copy_image_kind puts the set whatever its number was.
    if (n < 0 || (n & 3)) return -1;
    return CopyObjectImage(clip, kTableEditorData, kClipObject, n) ? 1 : -1;
}

int ClipboardPasteAudio() {
    SongArena* clip = ClipboardSongOfKind(kClipAudioFiles);
    if (!clip) return no_match();
    SongArena* target = CurrentSong();
    // The song's own selection gives way to the pasted files.
    for (int32_t id = 0; id < TableSlotBytes(target, kTableAudioFiles); id += 4)
        if (audio_entry_selected(target, id))
            target->ptr(SongTableLookup(kTableAudioFiles, id))[kAudioSelection] = 0;
    // Two entries are the same file when both name and folder match. Each must hold 154 + 256 =
    // 410 bytes for the comparison to stay inside it; a shorter entry matches nothing.
    auto same_file = [&](SongArena* a, int32_t ia, SongArena* b, int32_t ib) {
        Addr x = SongTableLookupInSong(a, kTableAudioFiles, ia),
             y = SongTableLookupInSong(b, kTableAudioFiles, ib);
        uint32_t need = kAudioFolder + kAudioFolderBytes;
        if (ObjectByteSize(a, x) < int32_t(need) || ObjectByteSize(b, y) < int32_t(need)) return false;
        return strncmp(reinterpret_cast<const char*>(a->ptr(x + kAudioName)),
                       reinterpret_cast<const char*>(b->ptr(y + kAudioName)), kAudioNameBytes) == 0 &&
               strncmp(reinterpret_cast<const char*>(a->ptr(x + kAudioFolder)),
                       reinterpret_cast<const char*>(b->ptr(y + kAudioFolder)), kAudioFolderBytes) == 0;
    };
    int pasted = 0;
    for (int32_t id = 0; id < TableSlotBytes(clip, kTableAudioFiles); id += 4) {
        if (!audio_entry_selected(clip, id)) continue;
        bool exists = false;
        // The target's table is read afresh for each clipboard file, so files pasted earlier in
        // this loop are compared too.
        for (int32_t t = 0; t < TableSlotBytes(target, kTableAudioFiles) && !exists; t += 4)
            exists = ObjectImagePresent(target, kTableAudioFiles, t) && same_file(clip, id, target, t);
        if (exists) {
            Addr x = SongTableLookupInSong(clip, kTableAudioFiles, id);
            // The length is bounded because a name may fill all 124 bytes with no terminator.
            std::string name(
                reinterpret_cast<const char*>(clip->ptr(x + kAudioName)),
                strnlen(reinterpret_cast<const char*>(clip->ptr(x + kAudioName)), kAudioNameBytes));
            app::ShowAlert(1, ("[1][\"" + name + "\"|already exists|in this Song!][Ok]").c_str());
            continue;
        }
        // The lowest free id is taken: with 0 and 4 in use the file goes to 8, whatever id it had
        // in the clipboard.
        int32_t free_id = 0;
        while (ObjectImagePresent(target, kTableAudioFiles, free_id))
            free_id += 4;
        if (!CopyObjectImage(clip, kTableAudioFiles, id, free_id)) break;
        ++pasted;
    }
    return pasted;
}

} // namespace mizar::view
