/*
 * Keeps an undo history inside the song: the objects an edit will touch are first copied into a
 * separate small arena, the pending snapshot, whose bytes later become a record in the song's undo
 * table. MakeUndo builds that snapshot, AddSequenceToUndo and AddEnvironmentToUndo widen it,
 * StoreUndoStep files it and LoadUndoSnapshot turns a record back into an arena. Undo and redo
 * share apply_step, which snapshots the present state, puts the stored state back and files the
 * present state under the same step number. The functions share g_undo and the current song, which
 * decides where copies land. The last functions supply menu and history window texts.
 */
#include "viewengine/undo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "app/platform/alert.h"
#include "app/window_management.h"
#include "environment/env_cables.h"
#include "environment/env_merge.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/arena_check.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/clipboard.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/key_commands.h"
#include "viewengine/key_names.h"
#include "viewengine/messages.h"
#include "viewengine/plain_windows.h"
#include "viewengine/song_images.h"

namespace mizar::view {

using namespace mizar::song;
using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

namespace {

constexpr const char* kAlertIllegalIndex = "[1][MakeUndo: Illegal index][Abort]";
constexpr const char* kAlertNoMemory =
    "[3][Warning! Not enough memory!|This operation cannot|be undone][Exit]";
constexpr const char* kAlertUnknownType = "[3][Unknown Undo type][Abort]";
[[maybe_unused]] constexpr const char* kAlertCantUndo = "[1][Sorry|Last operation can't be undone][Abort]";
constexpr const char* kAlertUndoNoMemory = "[1][Sorry|Undo not possible|Not enough memory][Abort]";
constexpr const char* kAlertDeleteAll = "[1][Delete All Undo Steps?|This cannot be undone.][Cancel|Delete]";
constexpr const char* kAlertShortMemory =
    "[1][Warning! Memory is getting short. The UNDO history might get smaller.][OK]";
constexpr const char* kAlertContinueWithout =
    "[1][Warning! Not enough memory. This operation cannot be undone. Do you want to continue anyways?]"
    "[Cancel|Continue]";
constexpr const char* kAlertDamagedStep = "[1][Warning!|Couldn't complete Undo][Exit]";
constexpr const char* kAlertProtected = "[1][Current track or object is protected.|Do you want to perform "
                                        "the operation anyway?][Cancel|Continue]";
// Cleared when tempo-derived data must be computed again.
constexpr uint32_t kHeaderTempoDerived = 420;
constexpr uint16_t kMsgUndoHistory = 1053;
// The header is object 0 of the undo table. The words used here are the count at byte 16 and the
// current step at byte 20, so an object of fewer than 24 bytes cannot hold both and is refused.
constexpr uint32_t kHistoryHeaderSize = 24;
constexpr uint32_t kCount = 16;
constexpr uint32_t kCurrent = 20;
// The main sequence is stored under this fixed number whatever its number in the song, and the
// second one under 0. Sequences carried at their own numbers must therefore be above 4, or they
// would overwrite these two.
constexpr int32_t kSnapshotSequence = 4;
constexpr int32_t kSecondSequence = 0;

UndoState g_undo;

// The history changed: its window redraws (message 1053 for the windows of the view engine).
void history_changed(SongArena* s) {
    if (s) MsgQueuePostShort(kMsgUndoHistory, nullptr, s, 0);
    RefreshUndoHistoryWindow();
}

// Switches the current song for a scope.
struct CurrentSongScope {
    SongArena* saved;
    // The destructor puts the saved song back on every way out of the block, early returns
    // included. Scopes can nest, since each holds the song it replaced.
    explicit CurrentSongScope(SongArena* s) : saved(CurrentSong()) { SetCurrentSong(s); }
    ~CurrentSongScope() { SetCurrentSong(saved); }
};

// A song model reset frees every arena, the pending snapshot among them: its pointer is
// forgotten then, never freed or read a second time.
void forget_freed_snapshot() {
    if (g_undo.pending.snapshot && g_undo.pending.snapshot_generation != SongModel().generation)
        g_undo.pending.snapshot = nullptr;
}

// The generation check has to come first: after a model reset the arena is already gone, and
// freeing it again would be a double free.
void free_snapshot() {
    forget_freed_snapshot();
    if (g_undo.pending.snapshot) FreeSongArena(g_undo.pending.snapshot);
    g_undo.pending.snapshot = nullptr;
}

// Touches the snapshot and its description but not pending_text or last_text, so a name already
// set for the step survives. A second call finds a null pointer and does no harm.
void clear_pending() {
    free_snapshot();
    g_undo.pending.type = kUndoNone;
    g_undo.pending.index = 0;
    g_undo.pending.argument = 0;
}

// A clock installed in g_undo replaces the system time. It must count seconds on the same scale,
// because StoreUndoStep subtracts kUndoTimeEpoch from either one.
uint32_t now_seconds() {
    if (g_undo.clock) return g_undo.clock();
    return uint32_t(std::time(nullptr));
}

// Returns 0 when the header is absent or too short. Reading calls pass create as false, so asking
// about the history does not add a header to a song that has none.
Addr history_header(SongArena* s, bool create) {
    if (!s) return 0;
    if (ObjectSlotState(s, kTableUndo, 0) <= 1) {
        Addr a = SongTableLookupInSong(s, kTableUndo, 0);
        if (a != NullObject(s) && ObjectByteSize(s, a) >= int32_t(kHistoryHeaderSize)) return a;
    }
    if (!create) return 0;
    // SongObjectGetOrCreate works on the current song, which need not be s.
    CurrentSongScope scope(s);
    Addr a = SongObjectGetOrCreate(kTableUndo, 0, kHistoryHeaderSize);
    if (!a || a == NullObject(s) || ObjectByteSize(s, a) < int32_t(kHistoryHeaderSize)) return 0;
    return a;
}

// A song without a header reads as zero steps with current step 0, so callers need no separate
// test for an empty history.
int32_t header_word(SongArena* s, uint32_t field) {
    Addr h = history_header(s, false);
    return h ? int32_t(ReadU32(s, h + field)) : 0;
}

// Creates the header if need be and writes nothing if that fails. A caller that must not add a
// header to the song has to test for one first, as DeleteAllUndoSteps does.
void set_header_word(SongArena* s, uint32_t field, int32_t v) {
    Addr h = history_header(s, true);
    if (h) WriteU32(s, h + field, uint32_t(v));
}

// The step record of step n, or 0.
Addr step_record(SongArena* s, int n) {
    if (!s || n < 1) return 0;
    // Object numbers are table offsets of four bytes per slot: step 1 is object 4 and step 3 is
    // object 12. Step 0 would be object 0, the header, which is why n below 1 is refused above.
    int32_t num = n * 4;
    if (ObjectSlotState(s, kTableUndo, num) > 1) return 0;
    Addr a = SongTableLookupInSong(s, kTableUndo, num);
    if (!a || a == NullObject(s)) return 0;
    // A record shorter than its head counts as absent. Callers rely on this to read the head's
    // fields and to subtract kStepHeadSize from the record's size without wrapping below zero.
    if (ObjectByteSize(s, a) < int32_t(kStepHeadSize)) return 0;
    return a;
}

// n must be 1 or more, as step 0 would name the history header. A slot without an object is passed
// over, so deleting a step twice is allowed.
void delete_step(SongArena* s, int n) {
    if (ObjectSlotState(s, kTableUndo, n * 4) > 1) return;
    CurrentSongScope scope(s);
    seqdelete(kTableUndo, n * 4);
}

bool object_present(SongArena* s, uint32_t table, int32_t n) {
    return ObjectImagePresent(s, table, n);
}
// The copy lands in whichever song is current. The direction is thus set by SetCurrentSong: the
// snapshot is current while it is being filled, and the song is current while a step is put back.
bool copy_object(SongArena* from, uint32_t table, int32_t n, int32_t dest_n) {
    return CopyObjectImage(from, table, n, dest_n);
}
bool copy_table(SongArena* from, uint32_t table) {
    return CopyTableImage(from, table);
}
bool copy_audio_config(SongArena* from) {
    return CopyAudioConfigImage(from);
}
// The result is a length in bytes, four for each slot, so it serves directly as the upper bound of
// a loop over object numbers in steps of 4.
int32_t table_slots(SongArena* s, uint32_t table) {
    return TableSlotBytes(s, table);
}

// Sequences a snapshot carries at their own numbers beside its main one (the sequences launched
// inside a copied folder, and those added by AddSequenceToUndo): a list of i32 numbers kept as
// object 4 of the snapshot's own undo table.
constexpr int32_t kExtrasObject = 4;

std::vector<int32_t> snapshot_extras(SongArena* snap) {
    std::vector<int32_t> out;
    if (!object_present(snap, kTableUndo, kExtrasObject)) return out;
    Addr a = SongTableLookupInSong(snap, kTableUndo, kExtrasObject);
    int32_t size = ObjectByteSize(snap, a);
    // The first word holds the object's size and is stepped over. An object of 12 bytes therefore
    // yields two numbers, read at bytes 4 and 8.
    for (int32_t off = 4; off + 4 <= size; off += 4) {
        int32_t n = int32_t(ReadU32(snap, a + uint32_t(off)));
        // Numbers up to 4 are taken by the snapshot's main and second sequence, and a number that
        // is not a multiple of 4 is no slot. Such entries are dropped instead of being copied over
        // the main ones.
        if (n > 4 && (n & 3) == 0) out.push_back(n);
    }
    return out;
}

bool has_extra(SongArena* snap, int32_t n) {
    auto v = snapshot_extras(snap);
    return std::find(v.begin(), v.end(), n) != v.end();
}

// In the current song (the snapshot): n joins the list.
bool add_extra(int32_t n) {
    SongArena* snap = CurrentSong();
    auto v = snapshot_extras(snap);
    if (std::find(v.begin(), v.end(), n) != v.end()) return true;
    v.push_back(n);
    // One size word and one word per number: a list that gets its third entry takes 4 + 4 * 3 = 16
    // bytes. The object is deleted and made anew at this size rather than extended.
    int32_t size = int32_t(4 + 4 * v.size());
    if (object_present(snap, kTableUndo, kExtrasObject)) seqdelete(kTableUndo, kExtrasObject);
    Addr a = SongObjectGetOrCreate(kTableUndo, kExtrasObject, size);
    if (!a || a == NullObject(snap) || ObjectByteSize(snap, a) < size) {
        // Raising the overflow word tells make_undo to try again with a larger arena. If the copy
        // failed without it, make_undo would take the source object for unreadable and give up.
        SongModel().out_of_memory = true;
        return false;
    }
    WriteU32(snap, a, uint32_t(size) & 0xFFFF);
    for (size_t i = 0; i < v.size(); ++i)
        WriteU32(snap, a + 4 + uint32_t(4 * i), uint32_t(v[i]));
    return true;
}

// A step of sequences that also carries the song's environment (an edit that copied objects into
// it as well): marked by object 8 of the snapshot's own undo table.
constexpr int32_t kEnvironmentMark = 8;

bool carries_environment(SongArena* snap) {
    return snap && object_present(snap, kTableUndo, kEnvironmentMark);
}

// In the current song (the snapshot): the environment of `source` and the mark.
bool add_environment(SongArena* source) {
    SongArena* snap = CurrentSong();
    // The table goes in before the mark, so a mark stands only in a snapshot whose environment was
    // copied. If making the mark then fails, the retry copies the table again.
    if (!copy_table(source, kTableEnvironment)) return false;
    if (object_present(snap, kTableUndo, kEnvironmentMark)) return true;
    const Addr a = SongObjectGetOrCreate(kTableUndo, kEnvironmentMark, 4);
    if (!a || a == NullObject(snap) || ObjectByteSize(snap, a) < 4) {
        SongModel().out_of_memory = true;
        return false;
    }
    WriteU32(snap, a, 4);
    return true;
}

// The sequences launched inside folder n of song s, through every folder below it.
void launched_sequences(SongArena* s, int32_t n, std::vector<int32_t>& out, int depth = 0) {
    // The depth limit bounds the recursion however deeply folders are nested; a missing sequence
    // ends its branch without an error.
    if (depth > 40 || !object_present(s, kTableSequences, n)) return;
    SongArena* saved = CurrentSong();
    SetCurrentSong(s);
    Addr list = EventsOfObject(kTableSequences, n);
    std::vector<int32_t> here;
    for (Addr e = FirstEventAt(list); e && !EventListEndsAt(e); e = NextEvent(e)) {
        if (UnitStatus(e) != ev::kStatusLaunch || EventUnitCount(e) < 3) continue;
        int32_t child = platform::le16(s->ptr(e + 12));
        // The result list doubles as the set of sequences already met: one launched twice is
        // listed once, and folders that launch each other in a ring come to an end. Children are
        // gathered in here first and followed only after this list has been read and the current
        // song put back.
        if (child > 4 && (child & 3) == 0 && child != n &&
            std::find(out.begin(), out.end(), child) == out.end())
            here.push_back(child), out.push_back(child);
    }
    SetCurrentSong(saved);
    for (int32_t c : here)
        launched_sequences(s, c, out, depth + 1);
}

// A deep snapshot of sequence n: itself as sequence 4, every sequence it launches at its own
// number.
bool snap_sequence_deep(SongArena* source, int32_t n) {
    // The main copy is made first, under number 4. Restoring reads it from there and takes the
    // real number from the step's index.
    if (!copy_object(source, kTableSequences, n, kSnapshotSequence)) return false;
    std::vector<int32_t> subs;
    // The walk runs on the source song, which launched_sequences makes current for its own
    // duration; the copies below again land in the snapshot. Each number joins the extras list
    // after its sequence has been copied, so the list names what the snapshot holds.
    launched_sequences(source, n, subs);
    for (int32_t c : subs)
        if (!copy_object(source, kTableSequences, c, c) || !add_extra(c)) return false;
    return true;
}

// A folder's track: its protection flag; a track the folder does not have counts as protected.
bool track_protected(int32_t folder, int track) {
    // Tracks count from 1, so 0 or a negative number is no track and is not protected. The record
    // is looked up in the current song, which the caller must have set.
    if (track < 1) return false;
    const Addr r = FolderTrackRecordOf(folder, track);
    return r == 0 || (CurrentSong()->ptr(r)[trk::kFlags2] & 0x20) != 0;
}

// The object an edit names: a sequence on a protected track of its parent, or a folder with a
// selected launch on one of its own protected tracks (the usual case of an arrange edit).
bool sequence_protected(SongArena* s, int32_t n) {
    if (n <= 0 || !object_present(s, kTableSequences, n)) return false;
    CurrentSongScope scope(s);
    const int32_t parent = ParentFolderOf(n);
    // A launch keeps its track as a negated signed word at byte 14: a stored -3 gives track 3. A
    // word of zero or more gives a number below 1, which track_protected answers with false.
    if (const Addr launch = FindLaunchOfSequenceInParent(n);
        launch && parent >= 0 && parent != n && track_protected(parent, -ReadI16(s, launch + 14)))
        return true;
    if (!IsSequenceFolder(n)) return false;
    const int count = GetFolderTrackCount(n);
    const Addr list = EventsOfObject(kTableSequences, n);
    // The bound is tested before the event is read, so a list that lacks its end mark stops at the
    // edge of the arena. A launch counts only if it is selected and its track lies within the
    // folder's track count.
    for (Addr e = FirstEventAt(list); s->contains(e + 16); e = NextEvent(e)) {
        const uint32_t w = ReadU32(s, e);
        if (w >= ev::kEndThreshold) break;
        const uint8_t status = uint8_t(w);
        if (status != ev::kStatusLaunch && status != ev::kStatusRegionLaunch) continue;
        const int t = -ReadI16(s, e + 14);
        if (UnitSelected(e) && t >= 1 && t <= count && track_protected(n, t)) return true;
    }
    return false;
}

// The answer steers more than the user's question: keep_track_states uses it to choose the steps
// that can put a folder back, and PerformUndoRedo to decide whether launch lengths are updated.
// Adding a type here changes all three.
bool type_checks_protection(int type) {
    return (type >= 2 && type <= 5) || type == 12 || type == 14 || type == 20;
}

// The gate for new edits and for types read from stored steps. A type let through here also needs
// a case in copy_by_type and in apply_by_type, whose default branches report failure, and it
// should be weighed in step_numbers_sound and restores_playback, whose defaults apply to it
// otherwise.
bool type_is_known(int type) {
    return (type >= 2 && type <= 14 && type != 6) || (type >= 18 && type <= 20) || type == kUndoScoreStyles;
}

// Builds the snapshot by type in the current song (the snapshot); false on overflow.
bool copy_by_type(SongArena* source, int type, int32_t index, int32_t argument) {
    SongModelState& m = SongModel();
    bool ok = true;
    // The chains of && stop at the first copy that fails. The half-filled arena does no harm,
    // since make_undo frees it and either starts over at a larger size or gives up.
    switch (type) {
    case kUndoSequence:
    case kUndoTwoSequences:
        ok = copy_object(source, kTableSequences, index, kSnapshotSequence);
        if (ok && type == kUndoTwoSequences)
            ok = copy_object(source, kTableSequences, argument, kSecondSequence);
        break;
    case kUndoAudioSequence:
        ok = snap_sequence_deep(source, index) && copy_table(source, kTableAudioFiles);
        break;
    case kUndoSequenceDeep:
        ok = snap_sequence_deep(source, index);
        break;
    case kUndoSequenceAndTempo:
        ok = snap_sequence_deep(source, index) && copy_table(source, kTableTempo);
        break;
    case kUndoTempoEntry:
        // A tempo entry is named by the argument and not by the index; apply_by_type and
        // step_numbers_sound follow the same convention.
        ok = copy_object(source, kTableTempo, argument, argument);
        break;
    case kUndoEnvironment:
    case kUndoEnvironmentObjects:
        ok = copy_table(source, kTableEnvironment);
        break;
    case kUndoScoreFormat:
        ok = copy_object(source, kTableScoreFormats, index, index);
        break;
    case kUndoScoreStyles:
        ok = copy_table(source, kTableScoreStyles);
        break;
    case kUndoTempoLists:
        ok = copy_table(source, kTableTempo) && copy_table(source, kTableSignatures) &&
             copy_object(source, kTableGlobalTracks, 4, 4) && snap_sequence_deep(source, index) &&
             copy_table(source, kTableAudioFiles);
        break;
    case kUndoGlobalTrack:
        ok = copy_object(source, kTableGlobalTracks, index, index);
        break;
    case kUndoEditorData:
        ok = copy_object(source, kTableEditorData, argument, argument);
        // A negative index is legal for this type and means that the editor data stands alone.
        // From 0 up, the sequence with its launched sequences and the audio file table come along.
        if (ok && index >= 0) ok = snap_sequence_deep(source, index) && copy_table(source, kTableAudioFiles);
        break;
    case kUndoAudioConfig:
        ok = copy_audio_config(source);
        break;
    case kUndoAudioPool:
        ok = copy_table(source, kTableAudioFiles);
        break;
    case kUndoAudioConfigAndSequence:
        ok = copy_audio_config(source) && copy_object(source, kTableSequences, index, kSnapshotSequence);
        break;
    default:
        ok = false;
        break;
    }
    // Both tests are needed: a copy may report success while the overflow word was raised on the
    // way, and a snapshot with that word set counts as incomplete.
    return ok && !m.out_of_memory;
}

// The snapshot's used image: from the header to recvec and its tail, within the block.
uint32_t image_size(SongArena* snap) {
    uint32_t used = Recvec(snap) - snap->base + kTailBytes;
    return std::min(used, snap->block_size());
}

} // namespace

// Ownership stays with g_undo: the pointer goes stale as soon as the snapshot is grown, stored,
// replaced or cleared, so it should be fetched again after any such call.
song::SongArena* PendingUndoSnapshot() {
    forget_freed_snapshot();
    return g_undo.pending.snapshot;
}

UndoState& Undo() {
    return g_undo;
}

// The hooks live outside g_undo, so ResetUndo leaves them installed. Each may be unset and is
// tested before it is called.
UndoAudioHooks& UndoAudio() {
    static UndoAudioHooks h;
    return h;
}

void ResetUndo() {
    // The arena must be freed before the state is overwritten below, since the pointer in g_undo
    // is the one that owns it.
    clear_pending();
    auto notify = g_undo.notify_surface;
    auto install = g_undo.install_undo_item;
    auto restored = g_undo.playback_restored;
    auto styles = g_undo.score_styles_restored;
    // The count only grows: a run of changes from before the reset never joins a later step.
    const uint32_t changes = g_undo.history_changes + 1;
    // The assignment returns every field to its default, which is why the four callbacks are saved
    // above and put back below. The clock and the protection settings are not carried over.
    g_undo = UndoState{};
    g_undo.notify_surface = notify, g_undo.install_undo_item = install, g_undo.playback_restored = restored;
    g_undo.score_styles_restored = styles;
    g_undo.history_changes = changes;
}

void SetPendingUndoText(const char* text) {
    g_undo.pending_text.clear();
    if (!text) return;
    while (*text == ' ')
        ++text;
    std::string t;
    // A bar ends the text, because menu texts use it to part the label from the key and the help.
    // "  Cut|^X" becomes "Cut": the loop above skips the two blanks and this one stops at the bar.
    // A null text leaves the name empty.
    for (const char* p = text; *p && *p != '|' && int(t.size()) < kUndoTextMax; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Control characters become blanks. A tab left in would be taken by SetUndoText for the
        // start of the key hint, and the rest of the name would be cut off.
        t.push_back(c < 32 ? ' ' : char(c));
    }
    g_undo.pending_text = t;
}

// "Cut" becomes "Undo Cut", an empty name becomes "Undo", and a name that already begins with
// "Undo" stays as it is, so calling this for such a text does not double the word.
void UpdateUndoMenuText() {
    const std::string word = "Undo";
    std::string t = g_undo.pending_text;
    if (t.compare(0, word.size(), word) != 0) t = t.empty() ? word : word + " " + t;
    if (int(t.size()) > kUndoTextMax) t.resize(kUndoTextMax);
    g_undo.undo_item = t;
    SetUndoText(t);
}

namespace {

// Asks about a protected sequence; true when the edit may go ahead.
bool protection_allows(SongArena* s, int type, int32_t index, int32_t argument) {
    if (!g_undo.protection_check || !type_checks_protection(type)) return true;
    bool hit = sequence_protected(s, index) || (type == kUndoTwoSequences && sequence_protected(s, argument));
    if (!hit) return true;
    // With protection_ask off, a protected object refuses the edit without a question. Otherwise
    // only the second button, Continue, lets it go on.
    return g_undo.protection_ask && app::ShowAlert(1, kAlertProtected) == 2;
}

bool g_opposite_step = false; // the snapshot an undo or redo makes of what it replaces

// Returns 0 when a snapshot is pending, 1 when protection refused the edit, and -1 when there will
// be no undo for it. The refusal comes before the old snapshot is freed, so a refused edit leaves
// the previous pending snapshot in place.
int make_undo(int type, int32_t index, int32_t argument) {
    SongModelState& m = SongModel();
    if (index < 0 && type != kUndoEditorData) {
        app::ShowAlert(1, kAlertIllegalIndex);
        return -1;
    }
    // The name is kept apart because pending_text may be rewritten by menu updates before the step
    // is stored; UndoTrimForMemory files the step under last_text.
    g_undo.last_text = g_undo.pending_text.substr(0, kUndoTextMax);
    UpdateUndoMenuText();
    if (type == kUndoCleared) {
        clear_pending();
        g_undo.undo_item = "Can't Undo";
        return -1;
    }
    if (!type_is_known(type)) {
        app::ShowAlert(1, kAlertUnknownType);
        return -1;
    }
    SongArena* source = CurrentSong();
    if (!source) return -1;
    // One sequence named twice needs one copy. The changed type is what gets recorded below, so
    // restoring takes the matching branch.
    if (type == kUndoTwoSequences && argument == index) type = kUndoSequence;
    if (!protection_allows(source, type, index, argument)) return 1;
    // The files a mixdown made before this step are no longer its own to delete on undo.
    const bool pool = type == kUndoAudioSequence || type == kUndoTempoLists || type == kUndoAudioPool ||
                      (type == kUndoEditorData && index >= 0);
    if (pool && !g_opposite_step && UndoAudio().clear_mixdown_list) UndoAudio().clear_mixdown_list();
    // The old snapshot goes before the new one is built, which gives its memory back for the
    // attempt. From here on a failure leaves no pending step at all.
    free_snapshot();
    // The overflow word belongs to the whole song model, yet each trial clears it and reads it as
    // its own result. It is put back on the way out so that a failed trial does not look like an
    // overflow of the song.
    bool saved_oom = m.out_of_memory;
    // Sizes that cannot hold the named sequences are not tried; the series of sizes stays the same.
    uint32_t start = kSnapshotStartSize;
    uint64_t least = 0;
    if (type == kUndoSequence || type == kUndoTwoSequences || type == kUndoAudioConfigAndSequence) {
        // A number without an object counts as 0 bytes here and is left for the copy itself to
        // deal with. Only the main sequences are measured; whatever else the step carries is found
        // to fit or not by the trials.
        auto extent = [&](int32_t n) -> uint64_t {
            if (!object_present(source, kTableSequences, n)) return 0;
            return uint32_t(
                std::max(0, ObjectByteSize(source, SongTableLookupInSong(source, kTableSequences, n))));
        };
        least = extent(index) + (type == kUndoTwoSequences ? extent(argument) : 0);
    }
    // Doubling keeps to the same series of sizes as the trials. A sequence three times the start
    // size makes the first trial use four times the start size, because twice is still below
    // three.
    while (start < least && start <= (1u << 29))
        start *= 2;
    // Each round builds the snapshot from nothing in an arena twice as large as the last. A failed
    // allocation or a size above 2^30 bytes ends the series with an alert and an empty pending
    // step.
    for (uint32_t size = start;; size *= 2) {
        SongArena* snap = size ? NewSongArena(size) : nullptr;
        if (!snap || size > (1u << 30)) {
            if (snap) FreeSongArena(snap);
            app::ShowAlert(1, kAlertNoMemory);
            clear_pending();
            m.out_of_memory = saved_oom;
            return -1;
        }
        // A fixed block: a copy that does not fit sets the overflow word, and the snapshot is
        // rebuilt at twice the size rather than grown piecemeal.
        snap->growable = false;
        bool fits;
        {
            CurrentSongScope scope(snap);
            InitEmptySong();
            m.out_of_memory = false;
            // An overflow is expected during a trial and is answered by the next size, so
            // alerts_quiet is raised around the copy. Being a count and not a flag, it can be
            // raised by nested work as well.
            ++m.alerts_quiet;
            fits = copy_by_type(source, type, index, argument);
            --m.alerts_quiet;
        }
        if (fits) {
            g_undo.pending.snapshot = snap;
            g_undo.pending.snapshot_generation = m.generation;
            g_undo.snapshot_size = size;
            break;
        }
        bool overflow = m.out_of_memory;
        FreeSongArena(snap);
        if (!overflow) { // an unreadable object: no larger snapshot would help
            app::ShowAlert(1, kAlertNoMemory);
            clear_pending();
            m.out_of_memory = saved_oom;
            return -1;
        }
    }
    m.out_of_memory = saved_oom;
    // The description is written only once a snapshot exists. With the generation noted beside the
    // pointer, later calls can tell whether a model reset has taken the arena away.
    g_undo.pending.type = uint16_t(type);
    g_undo.pending.index = index;
    g_undo.pending.argument = argument;
    return 0;
}

} // namespace

// Builds the menu line as a blank, the text up to its first tab but no more than 192 characters,
// and then a tab with the hint for the undo key. The line is kept in menu_text, where
// EditMenuItemText reads it for item 0.
void SetUndoText(const std::string& text) {
    std::string t = " " + text.substr(0, std::min<size_t>(text.find('\t'), 192));
    std::string hint = KeyHintText(KeyCommands().table[kUndoCommand]);
    if (!hint.empty()) t += "\t" + hint;
    if (int(t.size()) > kUndoTextMax) t.resize(kUndoTextMax);
    g_undo.menu_text = t;
    if (g_undo.install_undo_item) g_undo.install_undo_item(t);
}

// The change is counted and reported whatever the result, so a refused or failed attempt also
// moves history_changes on.
int MakeUndo(int type, int32_t index, int32_t argument) {
    int r = make_undo(type, index, argument);
    ++g_undo.history_changes;
    if (g_undo.notify_surface) g_undo.notify_surface(761);
    return r;
}

// make_undo has already put the name of the coming edit into the menu, so dropping the snapshot
// must be followed by a refresh that shows the last stored step again.
void DiscardPendingUndo() {
    if (g_undo.pending.type <= kUndoCleared) return;
    clear_pending();
    UpdateUndoRedoMenus();
}

namespace {

// The pending snapshot rebuilt as a copy at twice its size (for what did not fit); false when
// no bigger arena can be had, the snapshot then left as it was.
bool grow_snapshot(PendingUndo& p, const SongModelState& m) {
    // The old arena is freed only after the copy is complete, so a failed allocation leaves the
    // pending step usable. On success pointers to the old arena are dead, and callers must read
    // p.snapshot again.
    SongArena* snap = p.snapshot;
    const uint32_t used = image_size(snap), bigger = snap->block_size() * 2;
    SongArena* grown = bigger <= (1u << 30) ? NewSongArena(bigger) : nullptr;
    if (!grown) return false;
    grown->growable = false;
    // Only the used bytes are copied. They still hold addresses that belong to the old arena, so
    // SongRelocate must run before anything is looked up, and the end of block is written
    // separately because the block is now longer.
    std::memcpy(grown->data(), snap->data(), used);
    std::memset(grown->data() + used, 0, bigger - used);
    SongRelocate(grown);
    SetHeaderU32(grown, hdr::kEndOfBlock, grown->end());
    FreeSongArena(snap);
    p.snapshot = grown;
    p.snapshot_generation = m.generation;
    g_undo.snapshot_size = bigger;
    return true;
}

} // namespace

// The result does not simply mean failure: true says that the snapshot was too small at some
// point, even if growing it then helped, or that a step of its own could not be made. False covers
// success and also a sequence that needs no adding.
bool AddSequenceToUndo(int32_t sequence) {
    forget_freed_snapshot();
    PendingUndo& p = g_undo.pending;
    bool takes = p.snapshot && HeaderU32(p.snapshot, hdr::kMagic) == hdr::kMagicValue &&
                 (p.type == kUndoSequence || p.type == kUndoTwoSequences || p.type == kUndoAudioSequence ||
                  p.type == kUndoSequenceDeep || p.type == kUndoTempoLists);
    // Without a snapshot of a type that carries extra sequences, this sequence gets a step of its
    // own instead.
    if (!takes) return MakeUndoStep(kUndoSequence, sequence) < 0;
    SongModelState& m = SongModel();
    SongArena* source = CurrentSong();
    if (!source || sequence <= 4 || (sequence & 3) || has_extra(p.snapshot, sequence)) return false;
    bool saved_oom = m.out_of_memory;
    bool overflow = false;
    // The snapshot grows by rebuilding a copy at twice the size until the sequence fits.
    for (int round = 0; round < 24; ++round) {
        // Read anew in every round, because grow_snapshot replaces the arena. A retry also finds
        // whatever part of the copy the earlier round managed, so copy_object and add_extra must
        // tolerate a sequence that is already there.
        SongArena* snap = p.snapshot;
        bool fits;
        {
            CurrentSongScope scope(snap);
            m.out_of_memory = false;
            ++m.alerts_quiet;
            fits = copy_object(source, kTableSequences, sequence, sequence) && add_extra(sequence) &&
                   !m.out_of_memory;
            --m.alerts_quiet;
        }
        if (fits) break;
        overflow = true;
        if (!grow_snapshot(p, m)) break;
    }
    m.out_of_memory = saved_oom;
    return overflow;
}

// True means that the snapshot holds the environment, which is the opposite sense to
// AddSequenceToUndo. False is also the answer when no suitable snapshot is pending.
bool AddEnvironmentToUndo() {
    forget_freed_snapshot();
    PendingUndo& p = g_undo.pending;
    // Taken before any scope makes the snapshot current; inside the scope CurrentSong would name
    // the target and the table would be copied onto itself.
    SongArena* source = CurrentSong();
    const bool takes = p.snapshot && source && HeaderU32(p.snapshot, hdr::kMagic) == hdr::kMagicValue &&
                       (p.type == kUndoSequence || p.type == kUndoTwoSequences ||
                        p.type == kUndoAudioSequence || p.type == kUndoSequenceDeep);
    if (!takes) return false;
    if (carries_environment(p.snapshot)) return true;
    SongModelState& m = SongModel();
    const bool saved_oom = m.out_of_memory;
    bool added = false;
    // As with the sequences: a snapshot that is too small is rebuilt at twice the size.
    for (int round = 0; round < 24 && !added; ++round) {
        SongArena* snap = p.snapshot;
        {
            CurrentSongScope scope(snap);
            m.out_of_memory = false;
            ++m.alerts_quiet;
            added = add_environment(source) && !m.out_of_memory;
            --m.alerts_quiet;
        }
        if (added || !grow_snapshot(p, m)) break;
    }
    m.out_of_memory = saved_oom;
    return added;
}

int UndoStepCount() {
    return header_word(CurrentSong(), kCount);
}
// Names the last step that is in effect: undo applies it and redo applies the one after it. With 5
// steps and current 3, undo takes step 3 and redo step 4; with current 0 there is nothing to undo.
int UndoCurrentStep() {
    return header_word(CurrentSong(), kCurrent);
}

std::string UndoStepText(int n) {
    SongArena* s = CurrentSong();
    Addr r = step_record(s, n);
    if (!r) return {};
    const char* p = reinterpret_cast<const char*>(s->ptr(r + step::kText));
    return std::string(p, strnlen(p, kStepTextBytes - 1));
}

uint32_t UndoStepTime(int n) {
    SongArena* s = CurrentSong();
    Addr r = step_record(s, n);
    return r ? ReadU32(s, r + step::kTime) : 0;
}

// Files the pending snapshot as step n, or as a new step when n is 0 or less, and returns its
// number or -1. It updates the count but not the current step, which is the caller's task. On
// failure the snapshot stays pending, and steps already removed to make room do not come back.
int StoreUndoStep(const std::string& text, int n) {
    SongArena* s = CurrentSong();
    SongArena* snap = PendingUndoSnapshot();
    if (!s || g_undo.pending.type <= kUndoCleared || !snap) return -1;
    if (HeaderU32(snap, hdr::kMagic) != hdr::kMagicValue) return -1;
    if (!history_header(s, true)) return -1;
    int count = header_word(s, kCount);
    // A new edit ends the redo branch. With 5 steps and current 3 the new step is 4: steps 5 and 4
    // are deleted, the count falls to 3 and rises to 4 once the record is written.
    if (n <= 0) {
        n = header_word(s, kCurrent) + 1;
        for (int k = count; k >= n; --k)
            delete_step(s, k);
        count = std::min(count, n - 1);
        set_header_word(s, kCount, count);
    } else {
        delete_step(s, n);
    }
    uint32_t used = image_size(snap);
    if (used < hdr::kSize) return -1;
    // The image is taken out first: creating the record moves the data of the song.
    std::vector<uint8_t> image(snap->data(), snap->data() + used);
    Addr r;
    {
        CurrentSongScope scope(s);
        r = SongObjectGetOrCreate(kTableUndo, n * 4, int32_t(kStepHeadSize + used));
    }
    // A record that came out short is removed at once, so that no step with a cut-off image
    // remains in the table.
    if (!r || r == NullObject(s) || ObjectByteSize(s, r) < int32_t(kStepHeadSize + used)) {
        delete_step(s, n);
        return -1;
    }
    uint8_t* p = s->ptr(r);
    // The head is zeroed from byte 16 on and the bytes before that are left as they were created.
    // The zeroes also end the name: strncpy writes at most kStepTextBytes - 1 characters and adds
    // no terminator to a longer text.
    std::memset(p + 16, 0, kStepHeadSize - 16);
    put_le32(p + step::kMarker, kStepMarker);
    put_le32(p + step::kTime, now_seconds() - kUndoTimeEpoch);
    put_le16(p + step::kType, g_undo.pending.type);
    put_le32(p + step::kIndex, uint32_t(g_undo.pending.index));
    put_le32(p + step::kArgument, uint32_t(g_undo.pending.argument));
    std::strncpy(reinterpret_cast<char*>(p + step::kText), text.c_str(), kStepTextBytes - 1);
    std::memcpy(p + kStepHeadSize, image.data(), used);
    // Only the arena goes here; the type, index and argument stay in g_undo until clear_pending.
    free_snapshot();
    set_header_word(s, kCount, std::max(count, n));
    return n;
}

// The caller owns the arena returned. The pointer placed in out is the same arena and not a second
// one, so it must be freed once, either directly or by making out the pending step. A missing or
// damaged record gives null, with out and text untouched.
SongArena* LoadUndoSnapshot(int n, PendingUndo* out, std::string* text) {
    SongArena* s = CurrentSong();
    Addr r = step_record(s, n);
    if (!r) return nullptr;
    int32_t size = ObjectByteSize(s, r);
    const uint8_t* p = s->ptr(r);
    if (le32(p + step::kMarker) != kStepMarker) return nullptr;
    uint32_t used = uint32_t(size) - kStepHeadSize;
    const uint8_t* img = p + kStepHeadSize;
    if (used < hdr::kSize || le32(img + hdr::kMagic) != hdr::kMagicValue) return nullptr;
    // The image's own addresses must stay inside the stored bytes before anything trusts them.
    uint32_t base = le32(img + hdr::kRelocationBase);
    uint32_t recvec = le32(img + hdr::kRecvec);
    // The order of the tests matters because the numbers are unsigned: recvec below base would
    // wrap to a huge difference, so that case is excluded first.
    if (recvec < base || recvec - base < hdr::kSize || recvec - base > used) return nullptr;
    // Leaves at least 1024 spare bytes and rounds up to a multiple of 256. An image of 50000 bytes
    // needs 51024, which becomes 51200, unless the start size is larger still.
    uint32_t block = std::max<uint32_t>(kSnapshotStartSize, (used + 1024 + 255) & ~255u);
    SongArena* snap = NewSongArena(block);
    if (!snap) return nullptr;
    std::memcpy(snap->data(), img, used);
    std::memset(snap->data() + used, 0, block - used);
    SongRelocate(snap);
    // A window that happens to equal the stored one skips the relocation, which would leave the
    // stored end of block in place.
    SetHeaderU32(snap, hdr::kEndOfBlock, snap->end());
    // An empty result means no complaints. The check runs after relocation, when the addresses
    // belong to the new arena.
    if (!VerifySongArena(snap).empty()) {
        FreeSongArena(snap);
        return nullptr;
    }
    if (out) {
        out->type = le16(p + step::kType);
        out->index = int32_t(le32(p + step::kIndex));
        out->argument = int32_t(le32(p + step::kArgument));
        out->snapshot = snap;
        out->snapshot_generation = SongModel().generation;
    }
    if (text) {
        const char* t = reinterpret_cast<const char*>(p + step::kText);
        *text = std::string(t, strnlen(t, kStepTextBytes - 1));
    }
    return snap;
}

namespace {

// Puts back a deep snapshot of sequence n: the sequence, the sequences it carries, and away with
// the sequences that the edit launched inside it since.
bool restore_sequence_deep(SongArena* snap, int32_t n) {
    SongArena* s = CurrentSong();
    std::vector<int32_t> before;
    // This list must be taken before the copy below replaces the folder; afterwards the launches
    // added by the edit could no longer be found.
    launched_sequences(s, n, before);
    std::vector<int32_t> kept = snapshot_extras(snap);
    if (!copy_object(snap, kTableSequences, kSnapshotSequence, n)) return false;
    for (int32_t c : kept)
        if (!copy_object(snap, kTableSequences, c, c)) return false;
    std::vector<int32_t> after;
    launched_sequences(s, n, after);
    bool missing = false;
    for (int32_t c : after)
        missing |= !object_present(s, kTableSequences, c);
    if (missing) app::ShowAlert(1, kAlertDamagedStep);
    // Suppose the step holds a folder with 8 and 12, and the edit added 16. Then before is 8, 12,
    // 16 while after and kept are 8, 12, so 16 alone is deleted. apply_step has snapshotted the
    // present state by then, so a redo can bring 16 back.
    for (int32_t c : before)
        if (std::find(after.begin(), after.end(), c) == after.end() &&
            std::find(kept.begin(), kept.end(), c) == kept.end())
            seqdelete(kTableSequences, c);
    return true;
}

// Sequences added to a step beside its main objects.
bool restore_extras(SongArena* snap) {
    for (int32_t c : snapshot_extras(snap))
        if (!copy_object(snap, kTableSequences, c, c)) return false;
    return true;
}

// The pool's part of a step: the entries come back with what this session knows of each file
// kept; without the pool's own routine, the table is put back whole.
bool restore_pool(SongArena* snap) {
    if (auto f = UndoAudio().restore_entries) {
        f(snap);
        return true;
    }
    return copy_table(snap, kTableAudioFiles);
}

void tempo_changed() {
    if (SongArena* s = CurrentSong()) SetHeaderU32(s, kHeaderTempoDerived, 0);
}

// Record arming and protection are no edits of their own (no step is made for them): a step that
// puts a folder back keeps the states its tracks have now rather than those of its snapshot.
constexpr uint8_t kKeptTrackBits = 0x01 | 0x20;

struct KeptTrack {
    uint16_t object, name;
    uint8_t flags;
};
struct KeptFolder {
    int32_t folder;
    std::vector<KeptTrack> tracks;
};

std::vector<KeptTrack> folder_tracks_now(int32_t folder) {
    std::vector<KeptTrack> out;
    SongArena* s = CurrentSong();
    const int count = GetFolderTrackCount(folder);
    for (int t = 1; t <= count; ++t) {
        const Addr r = FolderTrackRecordOf(folder, t);
        // The loop breaks instead of skipping: entry i of the result has to be track i + 1, since
        // restore_track_states turns positions back into track numbers.
        if (!r || !s->contains(r + trk::kSize - 1)) break;
        const uint8_t* p = s->ptr(r);
        out.push_back({platform::le16(p + trk::kObject), platform::le16(p + trk::kWord4), p[trk::kFlags2]});
    }
    return out;
}

// The folders a step of this type can put back, with their tracks' states as they stand.
std::vector<KeptFolder> keep_track_states(SongArena* snap, const PendingUndo& p) {
    std::vector<KeptFolder> kept;
    // Steps of other types get an empty list, and restore_track_states then has nothing to do for
    // them.
    if (!type_checks_protection(p.type) && p.type != kUndoSequenceAndTempo) return kept;
    SongArena* s = CurrentSong();
    std::vector<int32_t> numbers{p.index};
    if (p.type == kUndoTwoSequences) numbers.push_back(p.argument);
    // The sequences a deep step carries are among its extras.
    for (int32_t c : snapshot_extras(snap))
        numbers.push_back(c);
    for (int32_t n : numbers) {
        if (n <= 0 || (n & 3) || !object_present(s, kTableSequences, n) || !IsSequenceFolder(n)) continue;
        // The main folder may also appear among the extras. It is recorded once, since a second
        // entry would only repeat the same matching.
        if (std::any_of(kept.begin(), kept.end(), [&](const KeptFolder& k) { return k.folder == n; }))
            continue;
        kept.push_back({n, folder_tracks_now(n)});
    }
    return kept;
}

// Tracks match by their object and name, a track at its old number first: the states follow the
// tracks that a step added, removed or reordered. A track put back that matches none keeps the
// snapshot's states.
void restore_track_states(const std::vector<KeptFolder>& kept) {
    SongArena* s = CurrentSong();
    for (const KeptFolder& k : kept) {
        if (!object_present(s, kTableSequences, k.folder) || !IsSequenceFolder(k.folder)) continue;
        const std::vector<KeptTrack> back = folder_tracks_now(k.folder);
        auto same = [](const KeptTrack& x, const KeptTrack& y) {
            return x.object == y.object && x.name == y.name;
        };
        // Each remembered track is used at most once, so two tracks with equal object and name get
        // their own states rather than sharing one.
        std::vector<bool> taken(k.tracks.size(), false);
        for (size_t i = 0; i < back.size(); ++i) {
            size_t j = k.tracks.size();
            // Say the tracks are now A, B and the step brings back A, X, B. A matches in place, X
            // matches nothing and keeps its stored flags, and B at position 2 is found by the
            // search at old position 1.
            if (i < k.tracks.size() && !taken[i] && same(k.tracks[i], back[i]))
                j = i;
            else
                for (size_t c = 0; c < k.tracks.size() && j == k.tracks.size(); ++c)
                    if (!taken[c] && same(k.tracks[c], back[i])) j = c;
            if (j == k.tracks.size()) continue;
            taken[j] = true;
            if (const Addr r = FolderTrackRecordOf(k.folder, int(i) + 1)) {
                uint8_t& f = s->ptr(r)[trk::kFlags2];
                // Only the two kept bits change. With 0x45 in the snapshot and 0x20 now, clearing
                // 0x21 leaves 0x44 and the present 0x20 makes it 0x64.
                f = uint8_t((f & ~kKeptTrackBits) | (k.tracks[j].flags & kKeptTrackBits));
            }
        }
    }
}

// The mirror of copy_by_type with the song current as the target, so a change in what one copies
// must be matched in the other. A false result can leave the song partly restored, because the
// copies made before the failure stand.
bool apply_by_type(SongArena* snap, const PendingUndo& p) {
    switch (p.type) {
    case kUndoSequence:
        return copy_object(snap, kTableSequences, kSnapshotSequence, p.index) && restore_extras(snap);
    case kUndoTwoSequences:
        return copy_object(snap, kTableSequences, kSnapshotSequence, p.index) &&
               copy_object(snap, kTableSequences, kSecondSequence, p.argument) && restore_extras(snap);
    case kUndoAudioSequence:
        return restore_sequence_deep(snap, p.index) && restore_pool(snap);
    case kUndoSequenceDeep:
        return restore_sequence_deep(snap, p.index);
    case kUndoSequenceAndTempo: {
        // The derived tempo data is dropped after this whatever ok says, since a failure may come
        // after part of the song has already been replaced.
        bool ok = restore_sequence_deep(snap, p.index) && copy_table(snap, kTableTempo);
        tempo_changed();
        return ok;
    }
    case kUndoTempoEntry: {
        bool ok = copy_object(snap, kTableTempo, p.argument, p.argument);
        tempo_changed();
        return ok;
    }
    case kUndoEnvironment:
        return copy_table(snap, kTableEnvironment);
    case kUndoEnvironmentObjects: {
        // The cables of the selection go first, so that none is left leading into an object the
        // snapshot does not hold.
        environment::EnvClearCables(false);
        bool ok = copy_table(snap, kTableEnvironment);
        environment::EnvObjects().refresh_request = true;
        return ok;
    }
    case kUndoScoreFormat:
        return copy_object(snap, kTableScoreFormats, p.index, p.index);
    case kUndoScoreStyles: {
        const bool ok = copy_table(snap, kTableScoreStyles);
        if (ok && g_undo.score_styles_restored) g_undo.score_styles_restored();
        return ok;
    }
    case kUndoTempoLists: {
        bool ok = copy_table(snap, kTableTempo) && copy_table(snap, kTableSignatures) &&
                  copy_object(snap, kTableGlobalTracks, 4, 4) && restore_sequence_deep(snap, p.index) &&
                  restore_pool(snap);
        tempo_changed();
        return ok;
    }
    case kUndoGlobalTrack:
        return copy_object(snap, kTableGlobalTracks, p.index, p.index);
    case kUndoEditorData:
        if (!copy_object(snap, kTableEditorData, p.argument, p.argument)) return false;
        return p.index < 0 || (restore_sequence_deep(snap, p.index) && restore_pool(snap));
    case kUndoAudioConfig:
        return copy_audio_config(snap);
    case kUndoAudioPool:
        return restore_pool(snap);
    case kUndoAudioConfigAndSequence:
        return copy_audio_config(snap) && copy_object(snap, kTableSequences, kSnapshotSequence, p.index);
    default:
        return false;
    }
}

} // namespace

namespace {

// Steps whose objects audio playback is organised from: sequences, tempos, the audio files.
bool restores_playback(const PendingUndo& p) {
    switch (p.type) {
    case kUndoEnvironment:
    case kUndoEnvironmentObjects:
    case kUndoScoreFormat:
    case kUndoScoreStyles:
    case kUndoGlobalTrack:
    case kUndoAudioConfig:
        return false;
    case kUndoEditorData:
        return p.index >= 0;
    default:
        return true;
    }
}

// The windows hear what an undo put back.
void post_after_apply(const PendingUndo& p) {
    SongArena* s = CurrentSong();
    auto post = [&](uint16_t code, int32_t subject) { MsgQueuePostShort(code, nullptr, s, subject); };
    // Messages are queued for the current song after everything has been put back. Audio
    // configuration alone and the audio pool fall to the default and queue nothing here.
    switch (p.type) {
    case kUndoSequence:
    case kUndoTwoSequences:
    case kUndoAudioConfigAndSequence:
        if (p.type == kUndoAudioConfigAndSequence) post(558, 0);
        post(72, p.index);
        post(69, p.index);
        break;
    case kUndoAudioSequence:
    case kUndoSequenceDeep:
    case kUndoSequenceAndTempo:
    case kUndoTempoLists:
        post(72, p.index);
        if (p.type == kUndoSequenceDeep) post(69, p.index);
        break;
    case kUndoEnvironment:
    case kUndoEnvironmentObjects:
        post(514, 0);
        post(66, 0);
        break;
    case kUndoScoreFormat:
        MsgQueuePost(552, nullptr, s, p.index, p.argument, 0, 0);
        break;
    case kUndoScoreStyles:
        post(519, -1);
        break;
    case kUndoGlobalTrack:
        post(560, p.index);
        break;
    case kUndoTempoEntry:
        post(1047, 0); // the tempo list and the editors' rulers show the tempo put back
        break;
    case kUndoEditorData:
        post(67, p.argument);
        if (p.index >= 0) post(72, p.index);
        break;
    default:
        break;
    }
}

} // namespace

// Applies the pending snapshot to the current song and uses it up: the snapshot is freed on
// success and failure alike. A caller that needs another pending step afterwards must set it aside
// first, as apply_step does.
bool PerformUndoRedo() {
    forget_freed_snapshot();
    PendingUndo& p = g_undo.pending;
    SongArena* snap = p.snapshot;
    bool ok = false;
    if (!snap || p.type == kUndoNone) {
        app::ShowAlert(1, kAlertUndoNoMemory);
    } else if (!type_is_known(p.type)) {
        app::ShowAlert(1, kAlertUnknownType);
    } else {
        // Must be read before apply_by_type, which overwrites the very track records whose present
        // flags are to be kept.
        const std::vector<KeptFolder> kept = keep_track_states(snap, p);
        ok = apply_by_type(snap, p);
        // An environment step has just copied this table itself; for the others the mark tells
        // whether one came along with the sequences.
        if (ok && carries_environment(snap) && p.type != kUndoEnvironment &&
            p.type != kUndoEnvironmentObjects) {
            ok = copy_table(snap, kTableEnvironment);
            environment::EnvObjects().refresh_request = true;
            MsgQueuePostShort(66, nullptr, CurrentSong(), 0);
        }
        if (ok) restore_track_states(kept);
        if (ok) post_after_apply(p);
        if (ok && (p.type == kUndoAudioConfig || p.type == kUndoAudioConfigAndSequence) &&
            UndoAudio().config_restored)
            UndoAudio().config_restored();
        if (ok && restores_playback(p) && g_undo.playback_restored) g_undo.playback_restored();
        const bool sequence_pool = p.type == kUndoAudioSequence || p.type == kUndoTempoLists ||
                                   (p.type == kUndoEditorData && p.index >= 0);
        if (ok && sequence_pool && UndoAudio().ask_delete_mixdown) {
            UndoAudio().ask_delete_mixdown();
            MsgQueuePost(535, nullptr, CurrentSong(), -1, -1, 0, 0);
        }
        // Only a folder has launches whose lengths can have changed.
        if (ok && p.index > 0 && (p.index & 3) == 0 && type_checks_protection(p.type) &&
            IsSequenceFolder(p.index))
            UpdateLaunchLengths(p.index);
    }
    // p refers to the pending step itself, so its fields turn empty here and nothing above may be
    // moved below this line.
    clear_pending();
    return ok;
}

namespace {

// Object numbers a step names are table offsets of at most 16 bits; a stored step naming others
// is damaged and would grow the song's tables without end.
bool number_sound(int32_t n) {
    // 0xFFFC is the largest multiple of 4 that fits in 16 bits: 65532 passes, while 65536, 6 and
    // negative numbers do not.
    return n >= 0 && n <= 0xFFFC && (n & 3) == 0;
}

// Checks the numbers that restoring this type will use as object numbers. Steps made of whole
// tables name none and pass; the default relies on the index.
bool step_numbers_sound(const PendingUndo& p) {
    switch (p.type) {
    case kUndoTwoSequences:
        return number_sound(p.index) && number_sound(p.argument);
    case kUndoTempoEntry:
        return number_sound(p.argument);
    case kUndoEditorData:
        return number_sound(p.argument) && (p.index < 0 || number_sound(p.index));
    case kUndoEnvironment:
    case kUndoEnvironmentObjects:
    case kUndoAudioConfig:
    case kUndoAudioPool:
        return true;
    default:
        return number_sound(p.index);
    }
}

// Undo of step c (redo true: redo of step c); current ends at c - 1 or c.
bool apply_step(int c, bool redo) {
    // Step numbers outside the history end here without an alert, because there is no record for
    // them. This also covers undo at current step 0 and redo past the last step.
    SongArena* s = CurrentSong();
    if (!s || !step_record(s, c)) return false;
    ++g_undo.history_changes;
    // StoreUndoStep stamps a record with the present time. The old stamp is written back after
    // storing, so a step keeps the time of its edit through undo and redo.
    uint32_t stamp = UndoStepTime(c);
    PendingUndo loaded;
    std::string text;
    SongArena* snap = LoadUndoSnapshot(c, &loaded, &text);
    if (!snap) {
        app::ShowAlert(1, kAlertDamagedStep);
        return false;
    }
    if (!type_is_known(loaded.type)) {
        FreeSongArena(snap);
        app::ShowAlert(1, kAlertUnknownType);
        return false;
    }
    if (!step_numbers_sound(loaded)) {
        FreeSongArena(snap);
        app::ShowAlert(1, kAlertDamagedStep);
        return false;
    }
    // The present state of the same objects, which becomes the opposite step. The protection
    // question was answered when the edit was made.
    SetPendingUndoText(text.c_str());
    bool saved_check = g_undo.protection_check;
    g_undo.protection_check = false;
    // The mixdown the step undoes must still be known when its files are asked about.
    g_opposite_step = true;
    int made = MakeUndo(loaded.type, loaded.index, loaded.argument);
    g_opposite_step = false;
    g_undo.protection_check = saved_check;
    if (made == 0) {
        // Deep types already collect the launched sequences that exist now; this adds the ones the
        // loaded step carries beyond them. Numbers already in the list are passed over by
        // AddSequenceToUndo.
        for (int32_t c : snapshot_extras(snap))
            AddSequenceToUndo(c);
        // The opposite step carries what this one carries.
        if (carries_environment(snap) && !AddEnvironmentToUndo()) {
            clear_pending();
            made = -1;
        }
        // Automation data goes with the sequence edits, so that a redo brings it back too.
        bool sequences = (loaded.type >= kUndoSequence && loaded.type <= kUndoSequenceDeep) ||
                         loaded.type == kUndoTempoLists;
        // The header names the hidden folder that holds the automation data. A value of 4 or less,
        // or one that is not a multiple of 4, is not followed.
        int32_t automation = int32_t(HeaderU32(s, hdr::kHiddenFolder));
        if (sequences && automation > 4 && (automation & 3) == 0) {
            std::vector<int32_t> launched;
            launched_sequences(s, automation, launched);
            for (int32_t c : launched)
                AddSequenceToUndo(c);
        }
    }
    // Anything but 0 means that there is no opposite step, so the user decides. On Cancel the song
    // is unchanged and the loaded arena, still owned here, is freed.
    if (made != 0 && app::ShowAlert(1, kAlertContinueWithout) != 2) {
        FreeSongArena(snap);
        return false;
    }
    // The marker keeps off the sequences the step brings back at their own numbers.
    RenewUndoMarkerSequence(snapshot_extras(snap));
    // PerformUndoRedo works on the pending step and clears it. The opposite snapshot is therefore
    // held in kept during the call and becomes pending again for StoreUndoStep; at no time do both
    // sit in g_undo.
    PendingUndo kept = g_undo.pending;
    g_undo.pending = loaded;
    bool ok = PerformUndoRedo(); // frees snap
    g_undo.pending = kept;
    int count = header_word(s, kCount);
    if (ok && kept.snapshot) {
        // The record just applied is replaced by the state it overwrote, which is what makes the
        // same number serve undo and redo in turn.
        int n = StoreUndoStep(text, c);
        if (n == c) {
            Addr r = step_record(s, c);
            if (r) WriteU32(s, r + step::kTime, stamp);
        }
    }
    clear_pending();
    // The position moves only after success. Undoing step 5 of 5 leaves current 4, and redoing it
    // gives 5; the count caps the value.
    if (ok) set_header_word(s, kCurrent, std::min(count, redo ? c : c - 1));
    UpdateUndoRedoMenus();
    history_changed(s);
    return ok;
}

} // namespace

bool UndoLastStep() {
    return apply_step(UndoCurrentStep(), false);
}

bool RedoNextStep() {
    return apply_step(UndoCurrentStep() + 1, true);
}

// Drops the oldest steps and renumbers the rest from 1. With 10 steps and keep 7, steps 1 to 3 go,
// step 4 becomes 1, and a current step of 9 becomes 6; a current step of 2 becomes 0.
void TrimUndoHistory(int keep) {
    SongArena* s = CurrentSong();
    int count = header_word(s, kCount);
    int k = count - std::max(0, keep);
    if (k < 1) return;
    for (int i = 1; i <= k; ++i)
        delete_step(s, i);
    // Only the slot entries move, the records stay where they are. Going upwards, each target slot
    // was either deleted above or emptied by an earlier round, and the source is set to the null
    // object so that no record is reachable from two slots.
    for (int i = k + 1; i <= count; ++i) {
        Addr from = SlotAddressInSong(s, kTableUndo, i * 4),
             to = SlotAddressInSong(s, kTableUndo, (i - k) * 4);
        if (!from || !to) continue;
        WriteU32(s, to, ReadU32(s, from));
        WriteU32(s, from, NullObject(s));
    }
    set_header_word(s, kCount, count - k);
    set_header_word(s, kCurrent, std::max(0, header_word(s, kCurrent) - k));
}

void RenewUndoMarkerSequence(const std::vector<int32_t>& avoid) {
    SongArena* s = CurrentSong();
    if (!s) return;
    const int32_t old = int32_t(HeaderU32(s, hdr::kUndoSequence));
    // A damaged reference must not take the song's own folders with it.
    const bool own = old > 4 && (old & 3) == 0 && old != int32_t(HeaderU32(s, hdr::kRootFolder)) &&
                     old != int32_t(HeaderU32(s, hdr::kHiddenFolder)) &&
                     old != int32_t(HeaderU32(s, hdr::kTopSequence));
    if (own && SequencePointerOrNull(old)) DeleteSequence(old);
    // Cleared before a new number is sought, so that each early return below leaves no reference
    // to the deleted sequence.
    put_le32(s->data() + hdr::kUndoSequence, uint32_t(-1));
    // Numbers to avoid are held while the next free one is looked for, then given back.
    std::vector<int32_t> held;
    int32_t n = AllocSequenceNumber();
    // If avoid is 8, 12 and the next free numbers are 8, 12, 16, then 8 and 12 are created to hold
    // their places, 16 is chosen and both are deleted again. The loop holds no more numbers than
    // avoid has.
    while (n > 0 && std::find(avoid.begin(), avoid.end(), n) != avoid.end() && held.size() < avoid.size() &&
           SequenceGetOrCreate(n)) {
        held.push_back(n);
        n = AllocSequenceNumber();
    }
    for (int32_t h : held)
        DeleteSequence(h);
    if (n <= 0 || std::find(avoid.begin(), avoid.end(), n) != avoid.end()) return;
    // Four units at position 0 with status 1, carrying 11 to 14.
    Addr object = SequenceGetOrCreate(n);
    Addr at = object ? InsertEventUnitsAt(object, 4, 1, 2) : 0;
    if (!at) {
        // Without its units the sequence is no marker, so it is removed and the header keeps -1.
        DeleteSequence(n);
        return;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t* u = s->ptr(at + i * ev::kUnit);
        put_le32(u, 1);
        put_le16(u + 4, uint16_t(11 + i));
    }
    put_le32(s->data() + hdr::kUndoSequence, uint32_t(n));
}

// Files the pending edit as the newest step under last_text and trims the history to
// preferred_steps. When the step cannot be stored the edit loses its undo, and the history is cut
// back bit by bit on later failures. Without a pending step nothing happens.
void UndoTrimForMemory() {
    if (g_undo.pending.type <= kUndoCleared) return;
    SongArena* s = CurrentSong();
    RenewUndoMarkerSequence();
    int n = StoreUndoStep(g_undo.last_text, -1);
    if (n >= 1) {
        set_header_word(s, kCount, n);
        set_header_word(s, kCurrent, n);
        // The count and current step must be set before this call, since trimming lowers both by
        // the number of steps dropped.
        TrimUndoHistory(g_undo.preferred_steps);
        clear_pending();
        g_undo.remembered_step = 0;
        g_undo.trims_left = 0;
        UpdateUndoRedoMenus();
        history_changed(s);
        return;
    }
    clear_pending();
    Addr h = history_header(s, false);
    // The warning appears once for each position of the history. A first failure at current step 7
    // with 0 remembered warns and notes 7; further failures at 7 trim to reduced_steps, as many
    // times as preferred_steps says. Without a header -1 is noted, which keeps the alert quiet
    // until a step is stored or the state is reset.
    if (g_undo.remembered_step >= 0 && (!h || header_word(s, kCurrent) != g_undo.remembered_step)) {
        app::ShowAlert(1, kAlertShortMemory);
        g_undo.remembered_step = h ? header_word(s, kCurrent) : -1;
        g_undo.trims_left = g_undo.preferred_steps;
    } else if (g_undo.trims_left > 0) {
        TrimUndoHistory(g_undo.reduced_steps);
        --g_undo.trims_left;
    }
}

// Returns 1 when the user cancels and 0 otherwise, also when there is no song. With ask false
// nothing is asked.
int DeleteAllUndoSteps(bool ask) {
    if (ask && app::ShowAlert(1, kAlertDeleteAll) == 1) return 1;
    SongArena* s = CurrentSong();
    if (!s) return 0;
    RenewUndoMarkerSequence();
    // Without the history nothing can bring the trash's sequences back: they go with it.
    if (ObjectSlotState(s, kTableSequences, 0) < 2) DeleteUnlaunchedSequences(0, true, true, false);
    clear_pending();
    int count = header_word(s, kCount);
    for (int i = count; i >= 1; --i)
        delete_step(s, i);
    // Tested because set_header_word would create a header in a song that has no history.
    if (history_header(s, false)) {
        set_header_word(s, kCount, 0);
        set_header_word(s, kCurrent, 0);
    }
    UpdateUndoRedoMenus();
    history_changed(s);
    return 0;
}

// Overwrites pending_text with the name of the current step, so a name for a coming edit has to be
// set after this call.
void UpdateUndoRedoMenus() {
    int cur = UndoCurrentStep();
    if (cur >= 1 && step_record(CurrentSong(), cur)) {
        SetPendingUndoText(UndoStepText(cur).c_str());
        UpdateUndoMenuText();
    } else {
        g_undo.undo_item = "Can't Undo";
        SetUndoText(g_undo.undo_item);
    }
    if (cur < UndoStepCount() && step_record(CurrentSong(), cur + 1))
        g_undo.redo_item = "Redo " + UndoStepText(cur + 1);
    else
        g_undo.redo_item = "Can't Redo";
}

// Item numbers follow EditMenuItemText: 0 is undo, 6 redo, 7 the history window and 8 deleting the
// history. The answer is 1 or 0 for enabled or not, and -1 for an item not decided here.
int EditMenuUndoEnableState(int item) {
    if (!CurrentSong()) return 0;
    switch (item) {
    case 0:
        return UndoCurrentStep() > 0;
    case 6:
        return UndoCurrentStep() < UndoStepCount();
    case 7:
        return 1;
    case 8:
        return UndoStepCount() > 0;
    default:
        return -1;
    }
}

int EditMenuEnableState(int item, uint16_t window_type, bool clipboard_holds_data) {
    if (!CurrentSong()) return 0;
    // These windows keep an Edit menu of their own.
    if (window_type == 4182 || window_type == 27 || window_type == 4117) return 1;
    switch (item) {
    case 1:
    case 2:
        return 1;
    case 3:
        return clipboard_holds_data;
    default:
        return EditMenuUndoEnableState(item);
    }
}

// ---- The undo history window's lines ---------------------------------------------------------

namespace {

// Indexed by the upper four bits of an event's status: 0x90 gives entry 9, "Note". All 16 values
// have an entry, so no range check is needed.
constexpr const char* kKindNames[16] = {"Unused",  "Cycle",   "Launch",  "Pseudo3", "P_FLAG",  "Fader",
                                        "-------", "Meta",    "------",  "Note",    "P-Press", "Control",
                                        "Program", "C-Press", "PitchBd", "SysEx"};
// This status shares its upper four bits with entry 2 of the names, so event_details tests for it
// before anything that looks at those bits alone.
constexpr uint8_t kStatusAudio = '$';

// The field may fill all n bytes without a terminator, so its length is bounded by n. Padding
// blanks on both sides are taken off.
std::string fixed_name(const uint8_t* p, size_t n) {
    std::string t(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
    while (!t.empty() && t.front() == ' ')
        t.erase(t.begin());
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

std::string sequence_name(SongArena* s, int32_t n) {
    if (!object_present(s, kTableSequences, n)) return {};
    Addr a = SongTableLookupInSong(s, kTableSequences, n);
    if (ObjectByteSize(s, a) < int32_t(seq::kName + seq::kNameSize)) return {};
    return fixed_name(s->ptr(a + seq::kName), seq::kNameSize);
}

// The events the step's edit worked on: the selected events of the snapshot's sequence.
std::string event_details(SongArena* snap, SongArena* song, int32_t index) {
    // The event functions read from the current song, so the snapshot is made current for the
    // walk. Three selected events led by a launch of Piano give the text "Piano" plus 2 in
    // "Verse".
    CurrentSongScope scope(snap);
    if (!object_present(snap, kTableSequences, kSnapshotSequence)) return {};
    Addr list = EventsOfObject(kTableSequences, kSnapshotSequence);
    std::string first;
    int count = 0;
    for (Addr e = FirstEventAt(list); e && !EventListEndsAt(e); e = NextEvent(e)) {
        if (!UnitSelected(e)) continue;
        if (count++ == 0) {
            uint8_t st = UnitStatus(e);
            if (st == kStatusAudio)
                first = "Audio Region";
            else if ((st & 0xF0) == ev::kStatusLaunch && EventUnitCount(e) >= 3) {
                first = sequence_name(snap, platform::le16(snap->ptr(e + 12)));
                // The snapshot is asked first, since a launched sequence may have been deleted
                // from the song. A step without its launched sequences finds the name in the song
                // instead.
                if (first.empty()) first = sequence_name(song, platform::le16(snap->ptr(e + 12)));
            }
            if (first.empty()) first = kKindNames[st >> 4];
        }
    }
    std::string out;
    if (count) {
        out = "\"" + first + "\" ";
        if (count > 1) out += "plus " + std::to_string(count - 1) + " ";
    }
    return out + "in \"" + sequence_name(song, index) + "\"";
}

// Environment objects the snapshot holds differently from the song.
std::string environment_details(SongArena* snap, SongArena* song) {
    std::string first;
    int count = 0;
    // Covers the longer of the two tables, because an object may exist on one side alone; that
    // also counts as a difference. Sizes are compared before contents, so memcmp stays within both
    // objects.
    int32_t end = std::max(table_slots(snap, kTableEnvironment), table_slots(song, kTableEnvironment));
    for (int32_t n = 0; n < end; n += 4) {
        bool a = object_present(snap, kTableEnvironment, n), b = object_present(song, kTableEnvironment, n);
        if (!a && !b) continue;
        if (a && b) {
            Addr x = SongTableLookupInSong(snap, kTableEnvironment, n),
                 y = SongTableLookupInSong(song, kTableEnvironment, n);
            int32_t sx = ObjectByteSize(snap, x), sy = ObjectByteSize(song, y);
            if (sx == sy && std::memcmp(snap->ptr(x), song->ptr(y), uint32_t(sx)) == 0) continue;
        }
        if (count++ == 0) {
            SongArena* s = a ? snap : song;
            Addr o = SongTableLookupInSong(s, kTableEnvironment, n);
            // The name is read from bytes 100 to 131, so the object needs at least 132 bytes; a
            // shorter one is counted but leaves the name empty.
            if (ObjectByteSize(s, o) >= 132) first = fixed_name(s->ptr(o + 100), 32);
        }
    }
    if (!count) return "Env.";
    std::string out = "Env. \"" + first + "\"";
    if (count > 1) out += " (" + std::to_string(count) + " Objects)";
    return out;
}

} // namespace

// Loads the whole step for its details and frees the arena again, so a line costs a full copy of
// the stored image. If loading fails, the line still shows the number and the name.
std::string UndoHistoryLine(int n) {
    SongArena* s = CurrentSong();
    std::string line = std::to_string(n) + " = ";
    Addr r = step_record(s, n);
    if (!r) return line + " (not available)";
    uint32_t image = uint32_t(ObjectByteSize(s, r)) - kStepHeadSize;
    PendingUndo p;
    std::string text;
    line += UndoStepText(n);
    if (SongArena* snap = LoadUndoSnapshot(n, &p, &text)) {
        std::string details;
        if (p.type >= kUndoSequence && p.type <= kUndoSequenceDeep)
            details = event_details(snap, s, p.index);
        else if (p.type == kUndoEnvironment || p.type == kUndoEnvironmentObjects)
            details = environment_details(snap, s);
        FreeSongArena(snap);
        if (!details.empty()) line += " " + details;
    }
    // Images below 20000 bytes show no size. Larger ones are divided by 1000 and rounded down, so
    // 25600 bytes show as 25 kB.
    if (image >= 20000) line += ", Size =" + std::to_string(image / 1000) + " kB";
    return line;
}

// The epoch that StoreUndoStep took off is added in 64 bits, so the sum cannot wrap at 32. The
// result is local time and ends in two blanks.
std::string UndoTimeStampText(uint32_t stamp) {
    std::time_t t = std::time_t(uint64_t(stamp) + kUndoTimeEpoch);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d.%02d  ", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Without a current content the index is -1, which make_undo refuses with an alert for every type
// but editor data.
int MakeUndoCurrentWindow(int type) {
    const uint8_t* content = CurrentContent();
    return MakeUndo(type, content ? ContentSubject(content) : -1, 0);
}

std::string EditMenuItemText(int n) {
    // Entries stand at their menu item numbers. Entry 0 is null because the undo text changes with
    // the history and comes from g_undo.menu_text, with a plain text before the first update.
    static const char* const kTexts[9] = {nullptr,
                                          " Cut|^X|Cuts the selection and moves it on the Clipboard",
                                          " Copy|^C|Copies the selection to the Clipboard",
                                          " Paste|^V|Inserts the Clipboard contents at the insertion point",
                                          " Clear|BS|Deletes the selection",
                                          " Select &All|^A|Selects all Objects or text",
                                          "&Redo|^Y",
                                          "Undo History...",
                                          "Delete Undo History"};
    if (n < 0 || n > 8) return {};
    if (n == 0) return g_undo.menu_text.empty() ? " Undo|^Z|Undoes the last action" : g_undo.menu_text;
    return kTexts[n];
}

// Compares whole texts, key and help parts included. Item 0 matches only its present wording, so a
// text fetched before the undo name changed is no longer found.
int EditMenuItemIndex(const std::string& text) {
    for (int n = 0; n <= 8; ++n)
        if (EditMenuItemText(n) == text) return n;
    return -1;
}

void InstallEnvironmentUndoHooks() {
    environment::EnvCableHooks& h = environment::EnvCables();
    h.undo_step = [](int type, const char* text) {
        SetPendingUndoText(text);
        // The cable code learns only whether the result was 1; every other result, a negative one
        // included, is passed on as 0.
        return MakeUndoStep(type, 0) == 1 ? 1 : 0;
    };
    // The step is already prepared: its name changes with the text.
    h.set_undo_text = [](const char* text) {
        SetPendingUndoText(text);
        // last_text has to follow, because UndoTrimForMemory stores the step under it and would
        // otherwise file the old name.
        g_undo.last_text = g_undo.pending_text;
        UpdateUndoMenuText();
    };
    h.post_message = [](int message) { MsgQueuePostShort(uint16_t(message), nullptr, CurrentSong(), 0); };
    h.song_changed = app::MarkCurrentSongChanged;
    Clipboard().paste_environment = environment::EnvPasteObjects;
}

} // namespace mizar::view
