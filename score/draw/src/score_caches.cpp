// The score windows' display-list caches and their update messages.
#include "score/draw/score_caches.h"

#include <algorithm>

#include "app/window_record.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "score/draw/score_view.h"
#include "score/layout/staff_layout.h"
#include "score/score_print.h"
#include "score/window/score_edit.h"
#include "score/window/staff_table.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

namespace mizar::score {

namespace {

// Bytes a list may hold beyond its used part before TrimDisplayList reallocates it, so that small
// leftovers don't cost a copy.
constexpr size_t kTrimSlack = 500;
// Depth counts from 0, so 17 nested levels are walked. The limit ends the recursion of launched_of
// when a folder launches itself, directly or through others.
constexpr int kMaxFolderDepth = 16;

// Goes from the content to its editor window, its record and the platform window, and does nothing
// where one of these is absent. It only marks the window for painting.
void redraw(uint8_t* c) {
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

// One staff's list cut back before the position (map time), or emptied.
void invalidate_staff(ScoreViewStaff& s, int32_t from) {
    ScoreCacheState& st = ScoreCaches();
    // A change at or before the staff's first position leaves nothing to keep, hence -1. Otherwise
    // the map time is moved into the list's time by the staff's offset: from 3840 with offset 960
    // searches before 4800. The comparison has to come first, because it also keeps INT32_MIN away
    // from the addition, which would overflow with a negative offset.
    const int32_t state = from <= s.input.first ? -1 : FindStaffStateBefore(s.list, from + s.input.offset);
    if (state > 0 && s.laid_out) {
        const size_t at = size_t(state);
        // The cut comes after the state record, not before it, since layout resumes from that
        // record: a state at 200 with a size of 24 leaves 224 bytes.
        TruncateDisplayList(s.list, at + RecordSize(s.list, at));
        // The resume point's distance 0 tells the merge that the layout stopped there.
        platform::put_le32(s.list.bytes.data() + at + dobj::kStateDistance, 0);
        ++st.truncated;
    } else {
        s.list.Clear();
        // A staff cut back above stays laid out and can be continued. An emptied one must lose the
        // flag, which also makes the drag feedback skip it.
        s.laid_out = false;
        ++st.emptied;
    }
}

// Appends the sequences a folder's launch events name, going down into nested folders. Folders
// themselves are not added, and each sequence appears once, in the order of its first launch. A
// number without a sequence adds nothing.
void launched_of(int32_t folder, int depth, std::vector<int32_t>& out, bool selected_only) {
    if (depth > kMaxFolderDepth || !song::SequencePointerOrNull(folder)) return;
    for (song::Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        // The launched number fills bytes 12 and 13 of the event, so the second of them has to lie
        // inside the song before both are read.
        if (song::UnitStatus(e) != song::ev::kStatusLaunch || !song::CurrentSong()->contains(e + 13))
            continue;
        if (selected_only && !song::UnitSelected(e)) continue;
        const int32_t n = platform::le16(song::CurrentSong()->ptr(e + 12));
        if (!song::SequencePointerOrNull(n)) continue;
        // The selection filter goes down with the recursion: inside a nested folder the launch
        // events must be selected too. A folder launched twice is walked twice, and the search in
        // the next branch keeps its sequences from being added again.
        if (song::IsFolder(song::kTableSequences, n))
            launched_of(n, depth + 1, out, selected_only);
        else if (std::find(out.begin(), out.end(), n) == out.end())
            out.push_back(n);
    }
}

// The sequences a change of `sequence` touches: itself, or a folder's launched sequences.
std::vector<int32_t> touched_by(int32_t sequence) {
    std::vector<int32_t> out;
    if (song::SequencePointerOrNull(sequence) && song::IsFolder(song::kTableSequences, sequence))
        launched_of(sequence, 0, out, false);
    else
        out.push_back(sequence);
    return out;
}

// Returns the number of staves touched, which can exceed the number of sequences when two staves
// show the same one. The window is redrawn once, after its last staff.
int invalidate_view(ScoreView& v, const std::vector<int32_t>& seqs, int32_t from) {
    int touched = 0;
    for (ScoreViewStaff& s : v.staves) {
        if (std::find(seqs.begin(), seqs.end(), s.input.sequence) == seqs.end()) continue;
        invalidate_staff(s, from);
        ++touched;
    }
    if (touched) redraw(v.content);
    return touched;
}

int empty_view(ScoreView& v) {
    // No staff begins before INT32_MIN, so invalidate_staff takes its emptying branch for each of
    // them.
    for (ScoreViewStaff& s : v.staves)
        invalidate_staff(s, INT32_MIN);
    redraw(v.content);
    return int(v.staves.size());
}

// The earliest position the message's change touches, when its poster named one.
int32_t change_position(const view::InternalMessage& m) {
    // Without the mark value1 is not taken as a position, and INT32_MIN makes the lists be emptied
    // whole. PostSequenceChange writes the matching pair.
    return m.value2 == kChangePositionMark ? int32_t(m.value1) : INT32_MIN;
}

} // namespace

ScoreCacheState& ScoreCaches() {
    static ScoreCacheState s;
    return s;
}

// The two style hooks are installed from outside and have to survive, so they are carried over
// while counters, flags and requests return to their initial values.
void ResetScoreCaches() {
    ScoreCacheState& s = ScoreCaches();
    auto style = s.apply_style_change;
    auto refresh = s.refresh_styles;
    s = ScoreCacheState{};
    s.apply_style_change = style;
    s.refresh_styles = refresh;
}

int InvalidateScoreCaches(int32_t sequence, int32_t from) {
    int touched = 0;
    for (ScoreView& v : ScoreViews().views)
        touched += InvalidateWindowCaches(v.content, sequence, from);
    return touched;
}

// A negative sequence stands for every staff of the window; `from` is then ignored. Returns the
// number of staves touched, or 0 for content without a score view.
int InvalidateWindowCaches(uint8_t* content, int32_t sequence, int32_t from) {
    ScoreView* v = ScoreViewOf(content);
    if (!v) return 0;
    ScoreCacheState& st = ScoreCaches();
    if (sequence < 0) {
        ++st.invalidations;
        return empty_view(*v);
    }
    const std::vector<int32_t> seqs = touched_by(sequence);
    const int touched = invalidate_view(*v, seqs, from);
    if (touched) {
        ++st.invalidations;
        // Adds all sequences of the change, not just those shown here: a folder launching three
        // sequences, one of them on a staff, adds 3 while touched is 1.
        st.sequences += int(seqs.size());
    }
    return touched;
}

int InvalidateSequenceCaches(int32_t sequence) {
    return InvalidateScoreCaches(sequence, INT32_MIN);
}

// Finds the staves through the window's staff table, whose records name the instrument. The lists
// are emptied whole, as a change of instrument has no position in time.
int InvalidateCachesOfInstrument(int32_t object) {
    int touched = 0;
    for (ScoreView& v : ScoreViews().views) {
        const ScoreWindowData* w = ScoreWindowDataOf(v.content);
        int32_t count = 0;
        const ScoreStaffRecord* table = w ? StaffRecords(*w, &count) : nullptr;
        for (ScoreViewStaff& s : v.staves) {
            // The record number has to be checked against the table's count before it is used as
            // an index.
            if (!table || s.record < 0 || s.record >= count || table[s.record].instrument != object) continue;
            invalidate_staff(s, INT32_MIN);
            ++touched;
        }
        if (touched) redraw(v.content);
    }
    return touched;
}

int ForEachLaunchedSequence(int32_t folder, bool selected_only, void (*callback)(int32_t, void*),
                            void* user) {
    std::vector<int32_t> seqs;
    // The list is complete before the first callback, so a callback may change the folder's events
    // without disturbing the walk. A null callback just counts.
    launched_of(folder, 0, seqs, selected_only);
    if (callback)
        for (int32_t n : seqs)
            callback(n, user);
    return int(seqs.size());
}

// Turns a buffer of messages, ended by a code of 0, into invalidations of one window, or of all
// score windows when content is null. Returns true when a message asked for everything to be
// emptied through the branches that set `all`.
bool ScoreMessageReactions(const view::InternalMessage* buffer, uint8_t* content) {
    bool all = false;
    song::SongArena* saved = song::CurrentSong();
    auto each = [&](int32_t sequence, int32_t from) {
        if (content)
            InvalidateWindowCaches(content, sequence, from);
        else
            InvalidateScoreCaches(sequence, from);
    };
    for (const view::InternalMessage* m = buffer; m && m->code; ++m) {
        if (m->code == view::kMsgVoid) continue;
        if (content && m->song != saved) continue; // a window shows its own song only
        // Folder lookups read the current song, so the message's own song has to be current while
        // it is handled. It is put back after each message, and once more after the loop for the
        // path that continues early.
        if (m->song && m->song != song::CurrentSong()) song::SetCurrentSong(m->song);
        if (!song::CurrentSong()) continue;
        // The held and final flags are taken off first, or no case below would match a flagged
        // code.
        uint16_t code = m->code & ~(view::kMsgHeld | view::kMsgFinal);
        if ((code >> 8) & 0x01) {
            // A code of the high byte's bit 0x01 without a reaction of its own is the plain one.
            switch (code) {
            case 513:
            case 523:
            case 526:
            case 533:
            case 534:
            case 536:
            case 537:
            case 538:
            case 545:
            case 546:
            case 547:
            case 553:
            case 564:
            case 566:
            case 568:
                break;
            default:
                // For example 328 (0x148) loses 0x100 and is handled as 72 (0x48).
                code = uint16_t(code & ~0x100);
                break;
            }
        }
        switch (code) {
        case 72:
        case 73:
        case 564:
        case 566:
            // A named sequence is cut back from the position the message gives. The 0 passed along
            // with -1 has no effect.
            if (m->subject < 0)
                each(-1, 0), all = true;
            else
                each(m->subject, change_position(*m));
            break;
        case 526:
        case 533:
        case 538:
        case 1026:
            each(-1, 0);
            all = true;
            break;
        case 546:
            // Here the subject is read as flags, and without bit 0x100 the lists stay as they are.
            if (m->subject & 0x100) {
                each(-1, 0);
                all = true;
            }
            break;
        case 553:
            // The subject is an instrument here, so its staves are looked up in all score windows,
            // whatever content is.
            InvalidateCachesOfInstrument(m->subject);
            break;
        case 568:
            // No position is read from this message: the sequence's lists are emptied whole.
            each(m->subject, INT32_MIN);
            break;
        default:
            break;
        }
        if (song::CurrentSong() != saved) song::SetCurrentSong(saved);
    }
    if (song::CurrentSong() != saved) song::SetCurrentSong(saved);
    return all;
}

void RunScoreDeferredUpdate() {
    ScoreCacheState& st = ScoreCaches();
    // The hooks and rebuilds below may ask for another update. The flag turns such a nested call
    // away, so the function must not return early once it is set.
    if (st.flushing) return;
    st.flushing = true;
    ++st.flushes;
    // A new update cycle: its change messages count from none again.
    ResetScoreMessageBudget();
    if ((st.style_request & 0x01) && st.apply_style_change) st.apply_style_change();
    // The apply bit is used up even when no hook is installed, while 0x02 stays: a request of 3
    // becomes 2.
    st.style_request &= 0x02;
    if (st.rebuild_pending) {
        // Cleared before the loop, so that a request raised by a rebuild is kept for the next
        // update.
        st.rebuild_pending = false;
        for (ScoreView& v : ScoreViews().views)
            RebuildScoreWindow(v.content);
    }
    st.flushing = false;
}

// Returns 1 only if the window was marked for rebuilding and its layout succeeded. A negative
// layout result leaves the window without a redraw.
int RebuildScoreWindow(uint8_t* content) {
    ScoreWindowData* w = ScoreWindowDataOf(content);
    if (!w || !(w->update_flags & scoreupdate::kRebuildPending)) return 0;
    if (PrepareScoreLayout(content) < 0) return 0;
    ++ScoreCaches().rebuilds;
    redraw(content);
    return 1;
}

void InitScoreEditorAfterLoad() {
    // The staves of windows opened before are laid out again from the new song's events.
    for (ScoreView& v : ScoreViews().views)
        RebuildScoreDisplay(v.content);
    ScoreCacheState& st = ScoreCaches();
    // Only a request is left here; RunScoreDeferredUpdate carries it out, and the load hook calls
    // it straight afterwards.
    st.rebuild_pending = !ScoreViews().views.empty();
    if (st.refresh_styles) st.refresh_styles();
}

bool TrimDisplayList(ScoreDisplayList& l) {
    // Two bytes past the end are kept as well, but never more than the buffer has. With end 1000
    // the used part is 1002: a buffer of 1502 stays, one of 1503 is cut to 1002.
    const size_t used = std::min(l.end + 2, l.bytes.size());
    if (l.bytes.size() <= used + kTrimSlack) return false;
    l.bytes.resize(used);
    l.bytes.shrink_to_fit();
    return true;
}

// Replaces the lists by new ones to let their storage go, where invalidation may keep a part. The
// staves remain and no window is redrawn.
void FreeScoreCaches() {
    for (ScoreView& v : ScoreViews().views)
        for (ScoreViewStaff& s : v.staves) {
            s.list = ScoreDisplayList{};
            s.laid_out = false;
        }
}

void FreeSequenceScoreCaches(int32_t sequence) {
    for (ScoreView& v : ScoreViews().views)
        for (ScoreViewStaff& s : v.staves)
            if (s.input.sequence == sequence) {
                s.list = ScoreDisplayList{};
                s.laid_out = false;
            }
}

int CloseFailedScoreWindow(uint8_t* content) {
    if (ScoreCaches().close_lock || !content) return 0;
    ScoreWindowData* w = ScoreWindowDataOf(content);
    // Set before the window is looked up, so the data carries the failure even when there is no
    // record to close and 0 is returned.
    if (w) w->update_flags |= scoreupdate::kCreationFailed;
    view::EditorWindow* ew = view::EditorWindowOfContent(content);
    if (!ew || !ew->record) return 0;
    app::PostCloseWindow(ew->record);
    return 1;
}

void SubtractRecordFields(const int32_t record[4], int32_t* a, int32_t* b, int32_t* c, int32_t* d) {
    *a -= record[0], *b -= record[1], *c -= record[2], *d -= record[3];
}

void PostSequenceChange(int32_t sequence, int32_t from) {
    // The mark in the last value tells the reader of message 564 that `from` is a position.
    view::PostMsgToWindowValues(564, nullptr, sequence, from, kChangePositionMark);
}

// May be called repeatedly. The first two hooks are simply set again, but the file services are
// chained once only: a second time, loaded_before would take the function installed here and call
// itself without end.
void InstallScoreCaches() {
    static bool installed = false;
    ScoreEdits().lists_stale = [](int32_t sequence, int32_t from) {
        InvalidateScoreCaches(sequence, from);
        // Hits and own clefs go in every window, also where no staff shows the sequence.
        for (ScoreView& v : ScoreViews().views)
            v.hits.clear(), v.own_clefs.clear();
    };
    SetScoreDeferredUpdate(RunScoreDeferredUpdate);
    if (installed) return;
    installed = true;
    song::file::SongFileServices& fs = song::file::FileServices();
    // The earlier handlers are static because the functions below become plain function pointers
    // and so can't capture anything.
    static void (*loaded_before)() = nullptr;
    static void (*release_before)() = nullptr;
    loaded_before = fs.score_song_loaded;
    release_before = fs.score_release_song;
    fs.score_song_loaded = [] {
        if (loaded_before) loaded_before();
        InitScoreEditorAfterLoad();
        // Runs the rebuild requested one line above within the load itself, so windows that stayed
        // open don't wait for a later update.
        RunScoreDeferredUpdate();
    };
    fs.score_release_song = [] {
        if (release_before) release_before();
        FreeScoreCaches();
    };
}

} // namespace mizar::score
