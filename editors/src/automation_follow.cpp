// Track automation following arrange edits.
#include "editors/automation_follow.h"
#include "editors/automation_lane_edit.h"

#include "app/platform/alert.h"
#include "editors/automation_folder.h"
#include "editors/automation_lane.h"
#include "editors/automation_write.h"
#include "environment/automation.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/events.h"
#include "song/folder_ops.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <array>
#include <vector>

namespace mizar::editors {

namespace {

namespace env = environment;

// The helpers below use this pointer without a null test, so the public functions that call them
// test it first. A new entry point has to do the same.
song::SongArena* S() {
    return song::CurrentSong();
}

// Takes the time from the function set in the shared state if there is one, otherwise from the
// platform clock. The count is cut to 32 bits and wraps after about 49.7 days, so two times have
// to be compared by their signed difference, as AutomationRunDueFollow does.
uint32_t now_ms() {
    if (auto f = AutomationFollows().now_ms) return f();
    return uint32_t(platform::MicrosecondsNow() / 1000);
}

// Gives 0 when the track has no record or the record's last byte lies outside the arena. Callers
// treat 0 as "no object" and skip the track.
int32_t track_object(int32_t folder, int track) {
    const song::Addr t = song::FolderTrackRecordOf(folder, track);
    if (!t || !S()->contains(t + song::trk::kSize - 1)) return 0;
    return int32_t(platform::le16(S()->ptr(t) + song::trk::kObject));
}

// A folder position as a node position of the automation sequences.
int32_t node_position(int32_t position) {
    // The song start in the folder falls on kBar1 in an automation sequence, so a folder position
    // 3840 after the song start becomes kBar1 + 3840.
    return position - int32_t(song::HeaderU32(S(), song::hdr::kSongStart)) + song::ev::kBar1;
}

// The range is half-open: units_between and erase_between take a node at `from` and leave one at
// `to`. The place before the edit is not stored; it is worked out by subtracting the edit's
// deltas.
struct Span {
    int track;
    int32_t from, to; // folder positions after the edit
};

// The selected launches of the folder, merged per track into runs of touching spans.
std::vector<Span> selected_spans(int32_t folder) {
    std::vector<Span> out;
    song::SongArena* s = S();
    // The bound reaches 18 bytes past the event because the track number is read at offset 14,
    // beyond the first 6-byte unit.
    for (song::Addr e = song::FirstEventOfSequence(folder); e && s->contains(e + 18);
         e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        const uint8_t status = uint8_t(w & 0xFF);
        // Continuation units carry no position of their own to read here, and events other than
        // the two launch kinds have no track automation to take along.
        if ((w & song::ev::kContinuation) || !song::UnitSelected(e) ||
            (status != song::ev::kStatusLaunch && status != song::ev::kStatusRegionLaunch))
            continue;
        // The track is stored negated: a stored 0xFFFD reads as -3 and gives track 3.
        const int track = -int16_t(platform::le16(s->ptr(e) + 14));
        // The low byte of the word is the status, so it is masked off and positions come out as
        // multiples of 256. A launch shorter than 256 still gets a span of 256, which keeps the
        // range from being empty.
        const int32_t at = int32_t(w & 0x7fffff00u);
        out.push_back({track, at, at + std::max<int32_t>(song::GetEventLength(e), 256)});
    }
    // The merge below compares a span with the last merged one alone, so spans of one track must
    // lie side by side in order of their start.
    std::sort(out.begin(), out.end(), [](const Span& a, const Span& b) {
        return a.track != b.track ? a.track < b.track : a.from < b.from;
    });
    std::vector<Span> merged;
    // On one track, 256 to 512 and 512 to 1024 become 256 to 1024, while a span starting at 1280
    // stays separate. The larger end is kept because a long span can enclose the next one.
    for (const Span& sp : out)
        if (!merged.empty() && merged.back().track == sp.track && sp.from <= merged.back().to)
            merged.back().to = std::max(merged.back().to, sp.to);
        else
            merged.push_back(sp);
    return merged;
}

// An event with its continuation units (a node's extension unit goes with it).
using Unit = std::vector<uint8_t>;

// The events of a sequence in [from, to), and their erasure.
std::vector<Unit> units_between(int32_t n, int32_t from, int32_t to) {
    // Copies bytes out of the arena, so the result stays usable after the sequence is erased,
    // compacted or inserted into. The walk stops at the first event at or past `to` and so relies
    // on the events being in time order.
    std::vector<Unit> out;
    song::SongArena* s = S();
    for (song::Addr e = song::FirstEventOfSequence(n); e && s->contains(e + 6); e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        if (w & song::ev::kContinuation) continue;
        const int32_t at = int32_t(w & 0x7fffff00u);
        if (at >= to) break;
        const song::Addr next = song::NextEvent(e);
        // The copy runs up to the next event's address. It is made only if that address lies after
        // this event and the bytes before it are inside the arena.
        if (at >= from && next > e && s->contains(next - 1)) out.emplace_back(s->ptr(e), s->ptr(next));
    }
    return out;
}

// A copy of the event at `at` in sequence n, its units as they are.
void insert_unit(int32_t n, int32_t at, Unit& u) {
    // Rewrites the position in the caller's unit while keeping its status byte, with 256 as the
    // lowest position. Callers that still need the old position read it before the call or pass a
    // copy.
    platform::put_le32(u.data(), (uint32_t(std::max(at, 256)) & 0x7fffff00u) | u[0]);
    // Byte 5 holds the parameter number and the selection bit. It is saved here and written back
    // to the inserted event, so the node keeps its selection state whatever the insertion does to
    // that byte.
    const uint8_t d1 = u[5];
    const int units = int(u.size() / 6);
    if (const song::Addr e =
            song::InsertEventSorted(song::kTableSequences, n, at, u.data(), units, units > 1 ? 2 : 0))
        S()->ptr(e)[5] = d1;
}

// Marks events during the walk and compacts once at the end, since compacting inside the loop
// would move the events that `e` still has to reach. Returns the number of marked events; with
// none, the sequence is left alone.
int erase_between(int32_t n, int32_t from, int32_t to) {
    int erased = 0;
    song::SongArena* s = S();
    for (song::Addr e = song::FirstEventOfSequence(n); e && s->contains(e + 6); e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        if (w & song::ev::kContinuation) continue;
        const int32_t at = int32_t(w & 0x7fffff00u);
        if (at >= to) break;
        if (at >= from) {
            song::MarkEventDeleted(e);
            ++erased;
        }
    }
    if (erased) song::CompactEventList(song::kTableSequences, n, false);
    return erased;
}

// True if the first event lies before the end marker. An automation sequence can exist and still
// be empty, so callers test this apart from the sequence number.
bool has_events(int32_t n) {
    const song::Addr e = song::FirstEventOfSequence(n);
    return e && S()->contains(e + 6) && song::ReadU32(S(), e) < song::ev::kEndThreshold;
}

// The setting and its question; false: leave the automation alone.
bool agreed(int flags, bool* asked) {
    // The stored setting decides first. Without kFollowAsk the edit goes ahead unasked, and
    // `asked` limits the question to one for a whole edit, however many spans it has.
    const int setting = env::AutomationSettings().move_with_objects;
    if (setting == env::kMoveNever) return false;
    if (setting == env::kMoveAlways || !(flags & kFollowAsk) || *asked) return true;
    *asked = true;
    const char* question = (flags & kFollowCopy)    ? kAlertFollowCopy
                           : (flags & kFollowErase) ? kAlertFollowErase
                                                    : kAlertFollowMove;
    // Answers 1 and 2 are written to the settings and so hold for later edits as well; 3 declines
    // for this edit alone, and other answers accept for this edit alone.
    switch (app::ShowAlert(1, question)) {
    case 1:
        env::AutomationSettingsRecord()[env::autoprefs::kMoveWithObjects] = env::kMoveNever;
        return false;
    case 2:
        env::AutomationSettingsRecord()[env::autoprefs::kMoveWithObjects] = env::kMoveAlways;
        return true;
    case 3:
        return false;
    default:
        return true;
    }
}

} // namespace

// One instance serves the whole program. It holds the clock function, the waiting request, the
// count of runs and the remembered instrument answer.
AutomationFollowState& AutomationFollows() {
    static AutomationFollowState s;
    return s;
}

// Runs after the arrange edit: the selected launches already stand at their new places, and the
// deltas lead back to the old ones. A launch now on track 5 at 7680, with deltas of 2 tracks and
// 3840, came from track 3 at 3840. The automation folder itself is refused. Returns the number of
// spans handled.
int AutomationFollowObjectEdit(int32_t folder, int32_t position_delta, int track_delta, int flags) {
    if (!S() || folder <= 0 || folder == AutomationFolder() || !song::IsFolder(song::kTableSequences, folder))
        return 0;
    bool asked = false, undo_made = false;
    int changed = 0;
    for (const Span& sp : selected_spans(folder)) {
        const int from_track = sp.track - track_delta;
        const int32_t source_object = track_object(folder, from_track),
                      target_object = track_object(folder, sp.track);
        if (source_object <= 0 || target_object <= 0) continue;
        const int32_t source = AutomationSequenceOfTrack(source_object);
        if (source < 0 || !has_events(source)) continue;
        // Asked only once a span with automation is found, so an edit without any raises no
        // question.
        if (!agreed(flags, &asked)) return changed;
        const int32_t target = AutomationCreateTrack(target_object, false);
        if (target < 0) continue;
        const int32_t before_from = node_position(sp.from - position_delta),
                      before_to = node_position(sp.to - position_delta);
        const int32_t after_from = node_position(sp.from), after_to = node_position(sp.to);
        // Taken before the erasures below: when source and target are the same sequence, a span's
        // old and new ranges can overlap, and its nodes would be lost before they were copied.
        const std::vector<Unit> moved = units_between(source, before_from, before_to);
        // One undo step for the whole follow, holding every sequence it changes.
        if (!undo_made) {
            view::SetPendingUndoText(flags & kFollowCopy    ? "Copy Automation"
                                     : flags & kFollowErase ? "Erase Automation"
                                                            : "Move Automation");
            // A result of 1 ends the follow. No undo step exists yet at this point, so no nodes
            // have been changed.
            if (view::MakeUndoStep(view::kUndoSequence, source) == 1) return changed;
            undo_made = true;
        } else {
            view::AddSequenceToUndo(source);
        }
        if (target != source) view::AddSequenceToUndo(target);
        if (!(flags & kFollowCopy)) erase_between(source, before_from, before_to);
        if (!(flags & kFollowErase)) {
            // The target range is emptied even if `moved` is empty, so it ends up with what the
            // source had there and not a mixture with older nodes.
            erase_between(target, after_from, after_to);
            for (Unit u : moved)
                insert_unit(target, int32_t(platform::le32(u.data()) & 0x7fffff00u) + position_delta, u);
        }
        // The lane follows when the target track shows none.
        AutomationLane from_lane, to_lane;
        // Lane number 0 means that no parameter is shown. A target lane that already shows one
        // keeps it.
        if (ReadAutomationLane(folder, from_track, &from_lane) &&
            ReadAutomationLane(folder, sp.track, &to_lane) && to_lane.number == 0 && from_lane.number != 0)
            WriteAutomationLane(folder, sp.track, from_lane);
        song::ValidateSequence(source);
        if (target != source) song::ValidateSequence(target);
        ++changed;
    }
    if (changed) PostAutomationChanged(0);
    return changed;
}

// Moves the automation from song_position onward by `shift`, on each track of the automation
// folder that has some. Shifts smaller than 256 either way are ignored, because positions have no
// finer step. No undo step is made here; the sequences are added with AddSequenceToUndo.
int AutomationFollowTimeShift(int32_t song_position, int32_t shift) {
    if (!S() || shift / 256 == 0) return 0;
    const int32_t folder = AutomationEnsureFolder();
    if (folder <= 0) return 0;
    const int32_t at = node_position(song_position);
    int changed = 0;
    for (int t = 1; t <= song::GetFolderTrackCount(folder); ++t) {
        const int32_t object = track_object(folder, t);
        const int32_t n = object > 0 ? AutomationSequenceOfTrack(object) : -1;
        if (n < 0 || !has_events(n)) continue;
        view::AddSequenceToUndo(n);
        // Cut time takes the automation of the cut stretch with it.
        if (shift < 0) erase_between(n, at + shift, at);
        std::vector<Unit> moved = units_between(n, at, 0x7F000000);
        // The whole tail is taken out before the shifted copies go in. Inserting while the
        // originals are still there would let this erasure remove copies that land at or after
        // `at`.
        erase_between(n, at, 0x7F000000);
        for (Unit& u : moved)
            insert_unit(
                n,
                std::max<int32_t>(int32_t(platform::le32(u.data()) & 0x7fffff00u) + shift, song::ev::kBar1),
                u);
        song::ValidateSequence(n);
        ++changed;
    }
    AutomationEnsureFolderAndSync();
    if (changed) PostAutomationChanged(0);
    return changed;
}

// Ctrl creates the border nodes, and the missing sequence if need be; Alt is handed on to
// AutomationSetBorderNodes. Shift keeps the existing selection. Without Ctrl the nodes under the
// launch are just selected and shown, and the result is 0.
int AutomationCreateBorderNodes(int32_t folder, song::Addr launch, int modifiers) {
    constexpr int kShift = 4, kCtrl = 8, kAlt = 16;
    song::SongArena* s = S();
    if (!s || !launch || !s->contains(launch + 18)) return 0;
    const int track = -int16_t(platform::le16(s->ptr(launch + 14)));
    const int32_t object = track_object(folder, track);
    AutomationLane lane;
    if (object <= 0 || !ReadAutomationLane(folder, track, &lane) || lane.number == 0) return 0;
    // The launch's range first: making the automation track moves the song's bytes.
    const int32_t at = int32_t(song::ReadU32(s, launch) & 0x7fffff00u);
    const int32_t from = node_position(at),
                  to = node_position(at + std::max<int32_t>(song::GetEventLength(launch), 256));
    int32_t n = AutomationSequenceOfTrack(object);
    if (n < 0 && (modifiers & kCtrl)) n = AutomationCreateTrack(object, false);
    if (n < 0) return 0;
    if (!(modifiers & kShift)) song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, n));
    view::SetPendingUndoText("Create Border Nodes");
    int made = 0;
    if (modifiers & kCtrl) {
        if (view::MakeUndoStep(view::kUndoSequence, n) == 1) return 0;
        made = AutomationSetBorderNodes(n, lane, object, from, to, modifiers & kAlt);
    }
    // The parameter's nodes over the object are selected and shown.
    for (song::Addr e = song::FirstEventOfSequence(n); e && s->contains(e + 6); e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        uint8_t* p = s->ptr(e);
        const int32_t pos = int32_t(w & 0x7fffff00u);
        // The end is included here, unlike in units_between, so a node standing exactly on the
        // right border is selected too.
        if (!(w & song::ev::kContinuation) && pos >= from && pos <= to && p[0] == lane.status &&
            (p[5] & 0x7F) == (lane.number & 0x7F))
            p[5] |= song::ev::kSelected;
    }
    view::PostMsgToWindow(kMessageAutomationSequence, nullptr, n);
    return made;
}

// Turns the nodes of one lane parameter into another, matching status, channel included, and
// number. Positions, values and selection bits are kept. Returns the number of nodes converted, or
// 0 if there were none, the user declined or the undo step returned 1.
int AutomationConvertLaneData(int32_t folder, int track, const AutomationLane& from, const AutomationLane& to,
                              bool ask) {
    song::SongArena* s = S();
    if (!s || from.number == 0 || to.number == 0) return 0;
    const int source = AutomationLaneSourceTrack(folder, track);
    const int32_t object = source ? track_object(folder, source) : 0;
    const int32_t n = object > 0 ? AutomationSequenceOfTrack(object) : -1;
    if (n < 0) return 0;
    const auto of_old = [&](const uint8_t* p) {
        return p[0] == from.status && (p[5] & 0x7F) == (from.number & 0x7F);
    };
    std::vector<Unit> old;
    // Collected before the question, so that the alert does not appear when there is nothing to
    // convert. These copies are also what gets inserted after the originals are deleted.
    for (Unit& u : units_between(n, 0, 0x7F000000))
        if (of_old(u.data())) old.push_back(u);
    if (old.empty()) return 0;
    // 2 converts and 3 copies, so without a question the conversion replaces the old nodes.
    int answer = 2;
    if (ask) answer = app::ShowAlert(2, kAlertConvertLane);
    if (answer != 2 && answer != 3) return 0;
    const bool copy = answer == 3;
    view::SetPendingUndoText(copy ? "Copy & Convert Automation" : "Convert Automation");
    if (view::MakeUndoStep(view::kUndoSequence, n) == 1) return 0;
    // The old parameter's events become the new one's; a copy leaves the originals.
    if (!copy)
        for (song::Addr e = song::FirstEventOfSequence(n); e && s->contains(e + 6); e = song::NextEvent(e)) {
            const uint32_t w = song::ReadU32(s, e);
            if (w >= song::ev::kEndThreshold) break;
            if (!(w & song::ev::kContinuation) && of_old(s->ptr(e))) song::MarkEventDeleted(e);
        }
    song::CompactEventList(song::kTableSequences, n, false);
    for (Unit& u : old) {
        u[0] = to.status;
        // Replaces the 7-bit number and keeps the selection bit. Lane number 128 becomes 0 here,
        // which is how a node stores parameter 0.
        u[5] = uint8_t((u[5] & song::ev::kSelected) | (to.number & 0x7F));
        insert_unit(n, int32_t(platform::le32(u.data()) & 0x7fffff00u), u);
    }
    song::ValidateSequence(n);
    view::PostMsgToWindow(kMessageAutomationSequence, nullptr, n);
    return int(old.size());
}

// Pastes into the sequence of the object that the current track's lane belongs to, creating that
// sequence if needed. Returns false, with an alert, if there is no such object or sequence.
bool AutomationPasteClipboard(song::SongArena* clipboard, int32_t clip_sequence) {
    song::SongArena* s = S();
    if (!s || !clipboard) return false;
    const int32_t folder = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder));
    const int track = int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack));
    const int source = AutomationLaneSourceTrack(folder, std::max(track, 1));
    const int32_t object = source ? track_object(folder, source) : 0;
    const int32_t n = object > 0 ? AutomationCreateTrack(object, false) : -1;
    if (n < 0) {
        app::ShowAlert(1, kAlertNoAutomationData);
        return false;
    }
    view::SetPendingUndoText("Paste");
    if (view::MakeUndoStep(view::kUndoSequence, n) == 1) return false;
    if (song::CopySongObjects(clipboard, song::kTableSequences, clip_sequence, song::kTableSequences, n, 0,
                              0x400) < 0)
        return false;
    song::ValidateSequence(n);
    // The lane shows the first parameter pasted.
    const song::Addr first = song::FirstEventOfSequence(n);
    AutomationLane lane;
    if (first && s->contains(first + 6) && song::ReadU32(s, first) < song::ev::kEndThreshold &&
        ReadAutomationLane(folder, source, &lane)) {
        const uint8_t* p = s->ptr(first);
        lane.status = p[0];
        lane.channel = uint8_t(p[0] & 0x0F);
        // In a lane, number 0 means off, so a node with number 0 is shown as 128.
        lane.number = uint8_t((p[5] & 0x7F) == 0 ? 128 : (p[5] & 0x7F));
        WriteAutomationLane(folder, source, lane);
    }
    PostAutomationChanged(0);
    view::PostMsgToWindow(kMessageAutomationSequence, nullptr, n);
    return true;
}

// Queues a follow and does not run it. A repeat with the same song, folder and flags adds its
// deltas and restarts the delay, so two quick moves of 3840 run as one of 7680. This lets the old
// place be found from the launches' final place.
void AutomationFollowFront(song::SongArena* s, int32_t folder, int flags, int32_t position_delta,
                           int track_delta) {
    AutomationFollowRequest& r = AutomationFollows().request;
    if (r.waiting && r.song == s && r.folder == folder && r.flags == flags) {
        r.position_delta += position_delta;
        r.track_delta += track_delta;
        r.deadline_ms = now_ms() + kFollowDelayMs;
        return;
    }
    if (r.waiting) {
        // A different request: the waiting one runs first.
        r.deadline_ms = now_ms();
        AutomationRunDueFollow();
    }
    r = AutomationFollowRequest{
        true, s, folder, flags, position_delta, track_delta, now_ms() + kFollowDelayMs};
}

void AutomationRunDueFollow() {
    AutomationFollowRequest& r = AutomationFollows().request;
    // The signed difference stays right when the clock wraps: a deadline of 0xFFFFFFF0 and a time
    // of 0x10 give 32, which is due. A request for a song that is not current is left waiting.
    if (!r.waiting || int32_t(now_ms() - r.deadline_ms) < 0 || r.song != S()) return;
    const AutomationFollowRequest run = r;
    // Cleared before the edit runs, so a call made during the edit finds no waiting request and
    // cannot run it twice.
    r = AutomationFollowRequest{};
    ++AutomationFollows().runs;
    AutomationFollowObjectEdit(run.folder, run.position_delta, run.track_delta, run.flags);
}

// Drops the waiting request without running it.
void AutomationClearRepeatGuard() {
    AutomationFollows().request = AutomationFollowRequest{};
}

// Carries automation from a track's previous object to its new one. Answer 2 copies and 3 moves;
// other answers change nothing. Returns the answer, or 0 if there was nothing to ask about. Events
// already in the target stay and the new ones are sorted in among them.
int AutomationFollowInstrumentChange(int32_t object, int32_t previous) {
    if (!S() || object < 1 || previous < 1 || object == previous) return 0;
    if (env::AutomationSettings().move_with_objects == env::kMoveNever) return 0;
    const int32_t source = AutomationSequenceOfTrack(previous);
    if (source < 0 || !has_events(source)) return 0;
    int& answer = AutomationFollows().instrument_answer;
    // The answer is remembered in the shared state, so a series of instrument changes asks once,
    // until AutomationResetInstrumentAnswer sets it back to 0.
    if (answer == 0) answer = app::ShowAlert(1, kAlertFollowInstrument);
    if (answer != 2 && answer != 3) return answer;
    const int32_t target = AutomationCreateTrack(object, false);
    if (target < 0 || target == source) return answer;
    view::AddSequenceToUndo(source);
    view::AddSequenceToUndo(target);
    // Both sequences start at the song start: the events keep their positions.
    for (Unit u : units_between(source, 0, 0x7F000000))
        insert_unit(target, int32_t(platform::le32(u.data()) & 0x7fffff00u), u);
    if (answer == 3) erase_between(source, 0, 0x7F000000);
    song::ValidateSequence(source);
    song::ValidateSequence(target);
    PostAutomationChanged(0);
    return answer;
}

void AutomationResetInstrumentAnswer() {
    AutomationFollows().instrument_answer = 0;
}

// A request holds a pointer to its song, so it must be dropped when that song closes. Requests for
// another song are kept.
void AutomationFollowSongClosed(song::SongArena* s) {
    if (AutomationFollows().request.song == s) AutomationClearRepeatGuard();
}

} // namespace mizar::editors
