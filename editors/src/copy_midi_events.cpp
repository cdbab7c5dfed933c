/*
 * Copies, moves, swaps or removes a time range of events, and repeats selected objects or tempo
 * changes behind themselves. The settings come from the song header, where the commands and
 * dialogs put them before the work starts. Event lists are read into byte images, changed there
 * and written back whole, while repeats in folders work on the song's launches directly. A range
 * copy computes all its passes before the first write, so a result beyond the position limit
 * leaves the lists unwritten. Undo steps are taken before the lists change; launch lengths and
 * windows are brought up to date afterwards.
 */
#include "editors/copy_midi_events.h"

#include "copy_events_internal.h"

#include <algorithm>
#include <functional>
#include <set>

#include "app/platform/alert.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/automation_folder.h"
#include "editors/tempo_edit.h"
#include "editors/track_protection.h"
#include "platform/core/byteorder.h"
#include "song/alias_copy.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/folder_ops.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/undo.h"

namespace mizar::editors {

namespace {

constexpr const char* kAlertNoSource =
    "[1][Please open or|top a window which|contains a sequence or folder][ OK ]";
constexpr const char* kAlertOutOfRange = "[1][The copies would reach beyond|the end of the song.][Cancel]";
constexpr const char* kAlertNoRoom = "[1][Not enough memory to copy|the events.][Cancel]";
constexpr int kMessageSongChanged = 73, kMessageTempoRows = 1047;
constexpr uint16_t kTempoListType = 8331;
constexpr uint16_t kMatrixWindowType = 28738;
constexpr int32_t kSixteenth = 61440;
// Stops the walk through nested folders from recursing without end.
constexpr int kStructureDepthLimit = 16;
constexpr int64_t kEarliestLaunch = 0xFF00; // a launch moved earlier than this is refused

const char* const kModeNames[kCopyModeCount] = {"Copy Merge",  "Copy Replace", "Copy Insert",
                                                "Move Merge",  "Move Replace", "Move Insert",
                                                "Move Rotate", "Direct Swap",  "Remove"};

song::SongArena* S() {
    return song::CurrentSong();
}
uint8_t header_byte(uint32_t offset) {
    return *S()->ptr(S()->base + offset);
}
int32_t header_i32(uint32_t offset) {
    return int32_t(song::HeaderU32(S(), offset));
}

// Half open: an event exactly at `to` is outside, so ranges that touch never claim the same event.
bool in_range(int64_t p, int64_t from, int64_t to) {
    return p >= from && p < to;
}
// A position is held twice, in e.position and in the first word of the units, and both must change
// together. The word's low byte is the status byte that is_launch reads, so it is kept: position
// 0x9600 with an old word ending in 0x90 gives 0x9690.
void set_position(ListEvent& e, int64_t p) {
    e.position = int32_t(p);
    const uint32_t w = platform::le32(e.units.data());
    platform::put_le32(e.units.data(), (uint32_t(p) & 0x7fffff00u) | (w & 0xFF));
}
// Changes only the image; the song sees the selection once the list is written back.
void select(ListEvent& e) {
    e.units[5] |= song::ev::kSelected;
}
bool is_launch(const ListEvent& e) {
    return (e.units[0] & 0xF0) == song::ev::kStatusLaunch;
}

} // namespace

const char* CopyModeName(int mode) {
    return mode >= 0 && mode < kCopyModeCount ? kModeNames[mode] : "";
}

// Works on images only, in two phases: first it decides where each event goes, then it builds the
// new lists. Until the limit checks have passed nothing is modified, so a false return leaves
// `source` and `target` as they were. Copies go to `target` when one is given, otherwise back into
// `source`.
bool RunCopyPass(const CopyPass& pass, std::vector<ListEvent>& source, std::vector<ListEvent>* target) {
    const int64_t left = pass.left, right = pass.right, L = right - left;
    if (L <= 0 || pass.mode >= kCopyModeCount) return false;
    const int64_t d = int64_t(pass.destination) - left;
    const uint8_t mode = pass.mode;
    // The count is of extra copies: the block is pasted n + 1 times, so 0 still pastes once.
    // Rotate and swap paste exactly once whatever the header holds.
    const int64_t n = (mode == kMoveRotate || mode == kDirectSwap) ? 0 : std::max(0, pass.copies);
    // Each event's new place, decided first: a pass that would leave the position range touches nothing.
    struct Plan {
        std::vector<int64_t> moved; // per source event, -1 for deleted
        std::vector<size_t> copied; // the source events pasted
    } plan;
    plan.moved.resize(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        const int64_t p = source[i].position;
        // Launches are never part of the block. They are not copied, but they still shift or give
        // way like other events outside it.
        const bool inside = in_range(p, left, right) && !is_launch(source[i]);
        int64_t to = p;
        if (mode == kRemoveRange) {
            // Removal closes the gap: with left 1000 and right 3000, an event at 3500 moves to
            // 1500.
            to = inside ? -1 : (p >= left ? p - L : p);
            plan.moved[i] = to;
            continue;
        }
        // Noted before the tests below may mark the original as deleted, so a block that overlaps
        // its own destination is still pasted in full.
        if (inside) plan.copied.push_back(i);
        // Relies on the mode order: from Move Merge on, the originals go and only their pasted
        // copies remain. Remove has already left the loop.
        if (inside && mode >= kMoveMerge) to = -1;
        if (to >= 0 && (mode == kCopyReplace || mode == kMoveReplace) &&
            in_range(p, left + d, right + d + n * L))
            to = -1;
        // Opens a gap as long as all pastes together. With the same numbers an event at 5000 moves
        // by 3000 to 8000, just behind the last paste.
        if (to >= 0 && (mode == kCopyInsert || mode == kMoveInsert) && p >= left + d) to = p + (n + 1) * L;
        // The events between the block and its new place slide over by the block's length to fill
        // the hole. With left 1000, right 2000 and destination 4000, events from 2000 up to 5000
        // move back by 1000 and the block lands on 4000 to 5000.
        if (to >= 0 && mode == kMoveRotate) {
            if (d > 0 && in_range(p, left, right + d))
                to = p - L;
            else if (d <= 0 && in_range(p, left + d, right))
                to = p + L;
        }
        // The events at the destination go back by d while the block is pasted forward by d, so
        // the two ranges change places.
        if (to >= 0 && mode == kDirectSwap && in_range(p, left + d, left + d + L)) to = p - d;
        plan.moved[i] = to;
    }
    const auto outside = [](int64_t p) { return p < 0 || p > kCopyPositionLimit; };
    // Negative entries mean deleted and must not count as out of range.
    for (int64_t p : plan.moved)
        if (p >= 0 && outside(p)) return false;
    for (size_t i : plan.copied)
        for (int64_t k = 0; k <= n; ++k)
            if (outside(source[i].position + d + k * L + pass.paste_offset)) return false;

    // The copies are made while `source` is still whole, because the next loop moves the events
    // out of it. Selecting the original first makes both it and its copies selected.
    std::vector<ListEvent> copies;
    for (size_t i : plan.copied) {
        select(source[i]);
        for (int64_t k = 0; k <= n; ++k) {
            ListEvent c = source[i];
            set_position(c, source[i].position + d + k * L + pass.paste_offset);
            copies.push_back(std::move(c));
        }
    }
    std::vector<ListEvent> kept;
    kept.reserve(source.size() + (target ? 0 : copies.size()));
    for (size_t i = 0; i < source.size(); ++i) {
        // Drops the deleted events; the rest are moved into `kept` in their old order.
        if (plan.moved[i] < 0) continue;
        if (plan.moved[i] != source[i].position) set_position(source[i], plan.moved[i]);
        kept.push_back(std::move(source[i]));
    }
    source = std::move(kept);
    std::vector<ListEvent>& into = target ? *target : source;
    for (ListEvent& c : copies)
        into.push_back(std::move(c));
    // The sort is stable and the copies were appended last, so at equal positions the events
    // already there come before the pasted ones.
    const auto by_position = [](const ListEvent& a, const ListEvent& b) { return a.position < b.position; };
    std::stable_sort(source.begin(), source.end(), by_position);
    if (target) std::stable_sort(target->begin(), target->end(), by_position);
    return true;
}

namespace {

// Takes a list out of the song as independent byte images, so later changes to the song's memory
// cannot disturb them. The end mark is not included; write_list adds a new one.
std::vector<ListEvent> read_list(int32_t n, uint32_t table = song::kTableSequences) {
    std::vector<ListEvent> out;
    song::SongArena* s = S();
    const song::Addr list = song::EventsOfObject(table, n);
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        const song::Addr next = song::NextEvent(e);
        // Events marked deleted are left out, so writing the list back drops them for good. An
        // event whose successor does not lie behind it has no usable extent and is skipped too.
        if (song::UnitStatus(e) == song::ev::kStatusDeleted || next <= e) continue;
        ListEvent x;
        x.position = song::WordPosition(song::UnitWord(e));
        // Copies all units up to the next event, so events of several units stay in one piece.
        x.units.assign(s->ptr(e), s->ptr(next));
        out.push_back(std::move(x));
    }
    return out;
}

// Replaces the whole list, so `events` must already be sorted and complete. False means the units
// could not be put in place. Only sequences are validated; the tempo table goes without that step.
bool write_list(int32_t n, const std::vector<ListEvent>& events, uint32_t table = song::kTableSequences) {
    std::vector<uint8_t> units;
    for (const ListEvent& e : events)
        units.insert(units.end(), e.units.begin(), e.units.end());
    uint8_t end[song::ev::kUnit] = {};
    platform::put_le32(end, song::ev::kEndWritten);
    units.insert(units.end(), end, end + song::ev::kUnit);
    if (!song::ReplaceEventUnits(table, n, units)) return false;
    if (table == song::kTableSequences) song::ValidateSequence(n);
    return true;
}

// The sequence grows to hold its events; it never shrinks here.
void fit_length(int32_t n) {
    // `end` is where the last sounding event stops, not where the last one starts.
    int64_t end = 0;
    const song::Addr list = song::EventsOfObject(song::kTableSequences, n);
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
        end = std::max<int64_t>(end,
                                int64_t(song::WordPosition(song::UnitWord(e))) + song::EventLengthIfAny(e));
    // List positions count from kBar1 while a length counts from zero.
    const int64_t length = end - song::ev::kBar1;
    if (length > song::GetSequenceLength(n))
        song::SetSequenceLength(n, int32_t(std::min<int64_t>(length, song::seq::kMaxLength)), kSixteenth);
}

// A plain sequence to process, with its list's place: list position = song position - offset.
struct Work {
    int32_t sequence;
    int64_t offset;
    int32_t parent; // -1 for the source itself
    int32_t launch_position;
    int track;
    bool extendable = true; // false: the list stands at fixed song positions (automation)
};

// Collects the plain sequences to process, going down through nested folders. At the top level
// only selected launches are followed; below that all of them are. A plain source is taken
// directly, with parent -1.
void gather(int32_t n, int64_t offset, bool top, int depth, std::set<int32_t>& seen, std::vector<Work>& out,
            int32_t parent, int32_t launch_position, int track) {
    // `seen` lets a sequence through once, so one launched from several places is not processed
    // twice and a folder that contains itself cannot loop.
    if (depth > kStructureDepthLimit || !seen.insert(n).second) return;
    if (!song::IsSequenceFolder(n)) {
        out.push_back({n, offset, parent, launch_position, track});
        return;
    }
    song::SongArena* s = S();
    struct Inner {
        int32_t sequence, position;
        int track;
    };
    std::vector<Inner> inner;
    const song::Addr list = song::EventsOfObject(song::kTableSequences, n);
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        // The fields at +12 and +14 are read below, so shorter launches are passed over.
        if (song::UnitStatus(e) != song::ev::kStatusLaunch || song::EventUnitCount(e) < 3) continue;
        if (top && !song::UnitSelected(e)) continue;
        // The track is stored negated in the launch, hence the minus sign.
        inner.push_back(
            {song::ReadI16(s, e + 12), song::WordPosition(song::UnitWord(e)), -song::ReadI16(s, e + 14)});
    }
    for (const Inner& i : inner)
        if (i.sequence > 0 && song::SequenceSlotState(i.sequence) < 2)
            gather(i.sequence, offset + i.position - song::ev::kBar1, false, depth + 1, seen, out, n,
                   i.position, i.track);
}

// Unlike gather, this counts selected events of other kinds as well as launches.
bool any_selected(int32_t n) {
    const song::Addr list = song::EventsOfObject(song::kTableSequences, n);
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitStatus(e) != song::ev::kStatusDeleted && song::UnitSelected(e)) return true;
    return false;
}

// One pass's result, written only after every pass was computed.
struct Result {
    // With extend at 0 no launch is moved, and with new_parent at -1 no new sequence is made.
    int32_t sequence;
    std::vector<ListEvent> events;
    int32_t new_parent = -1; // "Create New Sequence": where the copies' sequence is launched
    int32_t new_position = 0;
    int new_track = 1;
    std::vector<ListEvent> copies;
    // A destination before the sequence's start: its launch moves this much earlier and its
    // events as much later, so that it begins at the destination.
    int32_t extend = 0, launch_parent = -1, launch_position = 0;
};

// Where a plain sequence is launched: its parent folder and the launch's place in it.
struct LaunchPlace {
    int32_t parent = -1, position = 0;
};
LaunchPlace launch_place(const Work& w) {
    // A sequence reached through a folder already knows its launch. Otherwise the parent folder is
    // searched and the first launch of this sequence is taken.
    if (w.parent >= 0) return {w.parent, w.launch_position};
    const int32_t parent = song::ParentFolderOf(w.sequence);
    // An empty result has parent -1, which callers take as "cannot be moved".
    if (parent < 0 || parent == w.sequence) return {};
    const song::Addr list = song::EventsOfObject(song::kTableSequences, parent);
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitStatus(e) == song::ev::kStatusLaunch && song::EventUnitCount(e) >= 3 &&
            song::ReadI16(S(), e + 12) == w.sequence)
            return {parent, song::WordPosition(song::UnitWord(e))};
    return {};
}

// Looks the launch up again by sequence and position, so that no address has to be held from the
// compute phase while lists are being rewritten. Returns 0 when there is no match.
song::Addr find_launch(int32_t parent, int32_t sequence, int32_t position) {
    const song::Addr list = song::EventsOfObject(song::kTableSequences, parent);
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitStatus(e) == song::ev::kStatusLaunch && song::EventUnitCount(e) >= 3 &&
            song::ReadI16(S(), e + 12) == sequence && song::WordPosition(song::UnitWord(e)) == position)
            return e;
    return 0;
}

// The sequence grows at its front by `extend`: the launch earlier, the length and the list's
// offset with it (the events were shifted in the image already).
bool extend_start(const Result& r) {
    const song::Addr e = find_launch(r.launch_parent, r.sequence, r.launch_position);
    const song::Addr h = song::SequenceByNumber(r.sequence);
    // Both must be found before the first change, so a miss leaves launch and sequence as they
    // were.
    if (!e || !h) return false;
    song::MoveEventPosition(e, -r.extend);
    song::ValidateSequence(r.launch_parent);
    const int64_t length = int64_t(song::GetSequenceLength(r.sequence)) + r.extend;
    song::SetSequenceLength(r.sequence, int32_t(std::min<int64_t>(length, song::seq::kMaxLength)),
                            kSixteenth);
    const uint32_t offset = song::ReadU32(S(), h + song::seq::kOffset);
    // The offset word carries something else in its low byte; the position part is reduced by
    // `extend` and the old low byte is put back.
    song::WriteU32(S(), h + song::seq::kOffset, ((offset & ~255u) - uint32_t(r.extend)) | (offset & 0xFF));
    return true;
}

// The reading half of a run: it fills `results` and writes nothing to the song. The first pass
// that goes out of range ends it, and run_passes then applies none of the results.
CopyResult compute(const std::vector<Work>& work, const CopyPass& base, bool new_sequence,
                   std::vector<Result>& results) {
    for (const Work& w : work) {
        CopyPass p = base;
        // The settings are song positions, but the images hold list positions, so each work gets
        // its own shifted range.
        p.left = int32_t(base.left - w.offset);
        p.right = int32_t(base.right - w.offset);
        p.destination = int32_t(base.destination - w.offset);
        Result r;
        r.sequence = w.sequence;
        r.events = read_list(w.sequence);
        // A new sequence needs a folder to be launched in, so a plain source, with parent -1,
        // takes its copies into its own list.
        const bool into_new = new_sequence && w.parent >= 0;
        if (w.extendable && !new_sequence && p.mode != kRemoveRange && p.destination < song::ev::kBar1) {
            const LaunchPlace l = launch_place(w);
            // Just enough to bring the destination up to kBar1: a destination 500 before it gives
            // an extend of 500.
            const int32_t extend = song::ev::kBar1 - p.destination;
            // A launch that cannot move so far leaves the copy out of range, as any other.
            if (l.parent >= 0 && int64_t(l.position) - extend >= kEarliestLaunch) {
                // Events and range move later by the same amount as the launch will move earlier,
                // so existing events keep their song positions. The distance from left to
                // destination is unchanged too.
                for (ListEvent& e : r.events)
                    set_position(e, int64_t(e.position) + extend);
                p.left += extend;
                p.right += extend;
                p.destination += extend;
                r.extend = extend;
                r.launch_parent = l.parent;
                r.launch_position = l.position;
            }
        }
        if (into_new) {
            // The new sequence starts at the destination: its own start stands there.
            r.new_parent = w.parent;
            r.new_track = std::max(1, w.track);
            // The list's destination expressed in the parent folder: a destination at kBar1 + 2000
            // puts the new launch 2000 behind the old one.
            r.new_position = int32_t(int64_t(w.launch_position) + p.destination - song::ev::kBar1);
            // Cancels the destination in the paste sum, so the first paste starts at bar 1 of the
            // new list: an event at left + 500 lands on kBar1 + 500.
            p.paste_offset = int64_t(song::ev::kBar1) - p.destination;
        }
        if (!RunCopyPass(p, r.events, into_new ? &r.copies : nullptr)) return CopyResult::OutOfRange;
        results.push_back(std::move(r));
    }
    return CopyResult::Done;
}

// The writing half. For each result the launch is pulled earlier first, then the list is replaced
// and its length fitted, and last a new sequence is made if there are copies for one.
CopyResult apply(std::vector<Result>& results) {
    std::set<int32_t> parents;
    for (Result& r : results) {
        if (r.extend && !extend_start(r)) return CopyResult::NoRoom;
        if (!write_list(r.sequence, r.events)) return CopyResult::NoRoom;
        fit_length(r.sequence);
        // No copies means no launch, so empty sequences are not left in the folder.
        if (r.new_parent < 0 || r.copies.empty()) continue;
        const song::Addr e = song::CreateLaunch(r.new_parent, r.new_position, -1, r.new_track, false);
        if (!e) return CopyResult::NoRoom;
        // The number of the sequence to fill is read from the new launch.
        const int32_t m = song::ReadI16(S(), e + 12);
        if (!write_list(m, r.copies)) return CopyResult::NoRoom;
        // fit_length only grows, so the new sequence is first set to a sixteenth and then
        // stretched to its events.
        song::SetSequenceLength(m, kSixteenth, kSixteenth);
        fit_length(m);
        parents.insert(r.new_parent);
    }
    // Folders are gathered in a set and updated after all lists are written, so each is handled
    // once and with the final lengths.
    for (const Result& r : results) {
        const int32_t parent = song::ParentFolderOf(r.sequence);
        if (parent >= 0) parents.insert(parent);
    }
    for (int32_t f : parents)
        song::UpdateLaunchLengths(f);
    return CopyResult::Done;
}

// Returns the automation sequence of the selected track, or -1 when `source` is not the folder
// shown as current, the track has no record, or it has no object.
int32_t current_track_automation(int32_t source) {
    if (int16_t(song::HeaderU16(S(), song::hdr::kCurrentFolder)) != source) return -1;
    const int track = int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack));
    const song::Addr rec = song::FolderTrackRecordOf(source, track);
    if (!rec) return -1;
    const int32_t object = song::ReadI16(S(), rec + song::trk::kObject);
    return object > 0 ? AutomationSequenceOfTrack(object) : -1;
}

// Joins the two halves and reports a failure to the user, so callers need not show an alert for
// it.
CopyResult run_passes(std::vector<Work>& work, const CopyPass& pass, bool new_sequence) {
    std::vector<Result> results;
    CopyResult r = compute(work, pass, new_sequence, results);
    if (r == CopyResult::Done) r = apply(results);
    if (r == CopyResult::OutOfRange) app::ShowAlert(1, kAlertOutOfRange);
    if (r == CopyResult::NoRoom) app::ShowAlert(1, kAlertNoRoom);
    return r;
}

} // namespace

// Checks the header settings, collects the sequences, takes the undo step and runs the passes. A
// refusal comes back without an alert.
CopyResult CopyMidiEventsDoIt() {
    song::SongArena* s = S();
    if (!s) return CopyResult::Refused;
    const uint8_t mode = header_byte(copyhdr::kMode);
    const int32_t source = header_i32(copyhdr::kSource);
    const int32_t left = header_i32(copyhdr::kLeft), right = header_i32(copyhdr::kRight);
    // Every setting comes from the song: a damaged or foreign one does nothing.
    if (mode >= kCopyModeCount || source <= 0 || (source & 3) || song::SequenceSlotState(source) >= 2 ||
        right <= left)
        return CopyResult::Refused;
    const int32_t destination = header_i32(copyhdr::kDestination);
    song::SetHeaderU32(s, copyhdr::kLastDestination, uint32_t(destination));
    const int copies = std::min<int>(song::HeaderU16(s, copyhdr::kCopies), 32767);
    const bool new_sequence =
        (header_byte(copyhdr::kOptions) & copyhdr::kNewSequence) && mode != kRemoveRange;
    const bool folder = song::IsSequenceFolder(source);
    // Turns the list position of song position 0 around, so that list position = song position -
    // offset holds for the source as it does for each Work.
    const int64_t offset = int64_t(song::FolderListPosition(source, 0)) * -1;

    view::SetPendingUndoText("Copy Events");
    // The range is given in song positions and has to be turned into list positions for the
    // selection.
    if (song::HeaderU16(s, copyhdr::kWindowType) == kMatrixWindowType && !folder)
        song::SelectLaunchesInRange(song::kTableSequences, source, int32_t(left - offset),
                                    int32_t(right - offset), 0, 1, false);
    // Read before the passes run, since they change the selection.
    const bool nothing_selected = !any_selected(source);

    CopyPass pass;
    pass.mode = mode;
    pass.left = left;
    pass.right = right;
    pass.destination = destination;
    pass.copies = copies;

    std::vector<Work> work;
    std::set<int32_t> seen;
    gather(source, offset, true, 0, seen, work, -1, 0, 1);
    // Nothing to copy makes no undo step of its own.
    CopyResult result = CopyResult::Done;
    if (!work.empty()) {
        // A sequence that will begin earlier moves its launch: the step holds its folder then.
        const int32_t parent = song::ParentFolderOf(source);
        const bool moves_launch = !folder && !new_sequence && mode != kRemoveRange &&
                                  destination - offset < song::ev::kBar1 && parent >= 0 && parent != source;
        if (view::MakeUndoStep(view::kUndoAudioSequence, moves_launch ? parent : source) == 1)
            return CopyResult::Refused;
        result = run_passes(work, pass, new_sequence);
        view::UndoTrimForMemory();
    }

    // The current track's automation goes along when nothing of the folder was chosen.
    const int32_t automation = folder && nothing_selected ? current_track_automation(source) : -1;
    if (result == CopyResult::Done && automation > 0) {
        view::SetPendingUndoText("Copy Automation Events");
        if (view::MakeUndoStep(view::kUndoSequence, automation) != 1) {
            // Automation nodes sit at song positions taken from the song start onto bar 1.
            const int64_t start = header_i32(song::hdr::kSongStart);
            // `extendable` is false, so a destination before bar 1 never moves a launch for this
            // list.
            std::vector<Work> a = {{automation, start - song::ev::kBar1, -1, 0, 1, false}};
            result = run_passes(a, pass, false);
            view::UndoTrimForMemory();
        }
    }
    CheckFolderLaunches(folder ? source : std::max(0, song::ParentFolderOf(source)));
    view::PostMsg(kMessageSongChanged);
    return result;
}

// With 0x100 it only reports whether a song is there, and with 0x200 it does nothing. Otherwise it
// stores the front window's subject in the header and opens the dialog.
int CopyMidiEventsCommand(int argument) {
    if (argument & 0x100) return S() ? 1 : 0;
    if (argument & 0x200) return 0;
    song::SongArena* s = S();
    if (!s) return 0;
    view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
    uint8_t* c = w ? w->content() : view::CurrentContent();
    const int32_t subject = c ? view::ContentSubject(c) : -1;
    if (!c || subject <= 0 || song::SequenceSlotState(subject) >= 2) {
        app::ShowAlert(1, kAlertNoSource);
        return 0;
    }
    song::SetHeaderU16(s, copyhdr::kWindowType, view::ContentType(c));
    song::SetHeaderU32(s, copyhdr::kSource, uint32_t(subject));
    song::SetHeaderU32(s, copyhdr::kSourceCopy, uint32_t(subject));
    // The destination starts at the current song position on each opening, while the locators and
    // other settings stay as last used. It has to be written before the window opens, because the
    // fields are filled from the header.
    song::SetHeaderU32(s, copyhdr::kDestination, song::HeaderU32(s, song::hdr::kSongPosition));
    OpenCopyMidiEventsWindow();
    return 1;
}

namespace {

// Positions are counted in 256ths of a tick.
constexpr int32_t kTickUnits = 256;
constexpr int64_t kAutoBarSpan = 1920 * kTickUnits;
constexpr uint16_t kScoreWindowType = 28744;
constexpr int kFieldPosition = 1;
// SnapPositionToGrid's codes for the adjustments Bar .. QFrames; 0 rounds nothing.
constexpr int kAdjustmentGrid[9] = {0, 0, 1, 2, 3, 4, 22, 20, 21};

// Clamps before narrowing to 32 bits, because sums with an offset can fall below zero or pass the
// limit.
int32_t snap(int64_t p, int32_t subject, int grid, bool up) {
    return view::SnapPositionToGrid(int32_t(std::clamp<int64_t>(p, 0, kCopyPositionLimit)), subject,
                                    grid | (up ? 0x800 : 0x200));
}

int32_t launched_of(song::Addr e) {
    return song::ReadI16(S(), e + 12);
}

// Puts the selection back on the original launches, found by the sequence they launch. The alias
// loop needs this because its shift is measured from the originals, not from the last round.
void reselect_launches(int32_t folder, const std::set<int32_t>& sequences) {
    const song::Addr list = song::EventsOfObject(song::kTableSequences, folder);
    song::DeselectAllEvents(list);
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitStatus(e) == song::ev::kStatusLaunch && song::EventUnitCount(e) >= 3 &&
            sequences.count(launched_of(e)) && !song::UnitSelected(e))
            song::ToggleEventSelection(e);
}

} // namespace

namespace {

// The repeat length of a selection from `first` to `last` (list positions; `offset` takes them
// to song positions, where the grid is): Auto rounds to bars over 1920 ticks, else to beats, but
// not for a folder that offers aliases; 0 when nothing is to be repeated.
int64_t repeat_span(int64_t& first, int64_t& last, int64_t offset, int32_t subject, bool exact_auto) {
    // Held to the table's last index, so a larger byte cannot read past it.
    const uint8_t adjustment = std::min<uint8_t>(header_byte(copyhdr::kAdjustment), 8);
    // Auto decides by length: 2000 ticks round to bars, 1920 or fewer to beats.
    int grid = adjustment == 0 ? (last - first > kAutoBarSpan ? 1 : 2) : kAdjustmentGrid[adjustment];
    if (adjustment == 0 && exact_auto) grid = 0;
    if (grid) {
        // One tick is taken off before rounding up, so an end that lies on a grid line stays
        // there. With grid lines every 4096 and an offset of 0, a selection from 5000 to 10000
        // becomes 4096 to 12288, a span of 8192.
        const int64_t e = snap(last + offset - kTickUnits, subject, grid, true) - offset;
        first = snap(first + offset, subject, grid, false) - offset;
        // A selection without length would give no span, so its end goes to the next grid line: at
        // 4096 with the same grid, the end becomes 8192 and the span 4096.
        last = e > first ? e : snap(e + offset + kTickUnits, subject, grid, true) - offset;
    }
    // Without a grid the exact length counts, so a single event of no length gives 0 and is not
    // repeated.
    return std::max<int64_t>(0, last - first);
}

// The selected events of a list repeated behind themselves, the copies selected in place of the
// originals; repetitions that would leave the position range are left out.
bool repeat_list_events(std::vector<ListEvent>& events, int64_t span, int copies,
                        const std::function<bool(int64_t)>& lands) {
    // Copied out before the loop, which clears the selection flags in `events` and may reallocate
    // it.
    std::vector<ListEvent> model;
    for (const ListEvent& e : events)
        if (e.units[5] & song::ev::kSelected) model.push_back(e);
    // One more round than the count, as in RunCopyPass: a count of 0 repeats once. The first
    // repetition that does not land ends the loop.
    for (int64_t k = 1; k <= copies + 1 && lands(k); ++k) {
        // Clears the earlier repetitions as well as the originals, so after the loop only the last
        // one is selected. If not even the first lands, the originals stay selected.
        for (ListEvent& e : events)
            e.units[5] &= uint8_t(~song::ev::kSelected);
        for (const ListEvent& m : model) {
            ListEvent c = m;
            // Measured from the original, so the copies stay exactly k spans away from it.
            set_position(c, m.position + k * span);
            events.push_back(std::move(c));
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const ListEvent& a, const ListEvent& b) { return a.position < b.position; });
    return !model.empty();
}

} // namespace

// Returns the distance between repetitions, or -1 when nothing was repeated. Plain sequences are
// repeated as event images, folders through aliases or through copies with sequences of their own.
int64_t RepeatObjectsDoIt(int32_t subject, bool offer_aliases) {
    song::SongArena* s = S();
    if (!s || subject <= 0 || (subject & 3) || song::SequenceSlotState(subject) >= 2) return -1;
    const bool folder = song::IsSequenceFolder(subject);
    offer_aliases = offer_aliases && folder;
    const int copies = std::min<int>(song::HeaderU16(s, copyhdr::kCopies), 32767);
    const bool aliases = offer_aliases && (header_byte(copyhdr::kOptions) & copyhdr::kAsAliases);
    // Song positions of the list: the grid is the song's.
    const int64_t offset = -int64_t(song::FolderListPosition(subject, 0));

    // The start values are swapped extremes, so the first selected event sets both; `first` still
    // at its maximum means nothing was selected.
    int64_t first = INT64_MAX, last = INT64_MIN;
    std::set<int32_t> originals;
    const song::Addr list = song::EventsOfObject(song::kTableSequences, subject);
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (song::UnitStatus(e) == song::ev::kStatusDeleted || !song::UnitSelected(e)) continue;
        const int64_t at = song::WordPosition(song::UnitWord(e));
        first = std::min(first, at);
        // Takes the latest end, not the latest start, so a long early event can set the length.
        last = std::max(last, at + song::EventLengthIfAny(e));
        if (song::UnitStatus(e) == song::ev::kStatusLaunch && song::EventUnitCount(e) >= 3)
            originals.insert(launched_of(e));
    }
    if (first == INT64_MAX) return -1;
    // Worked out before the undo step, so a selection that cannot be repeated leaves no step
    // behind. It also moves `first` and `last` to the grid, and the limit test below uses those
    // rounded bounds.
    const int64_t span = repeat_span(first, last, offset, subject, offer_aliases);
    if (span <= 0) return -1;

    view::SetPendingUndoText("Repeat");
    if (view::MakeUndoStep(view::kUndoAudioSequence, subject) == 1) return -1;
    // Tests the repetition's song positions, because the limit applies to the song and not to the
    // list.
    const auto lands = [&](int64_t k) {
        return first + k * span + offset >= 1 && last + k * span + offset <= kCopyPositionLimit;
    };
    if (!folder) {
        std::vector<ListEvent> events = read_list(subject);
        repeat_list_events(events, span, copies, lands);
        if (!write_list(subject, events)) app::ShowAlert(1, kAlertNoRoom);
        fit_length(subject);
    } else if (aliases) {
        for (int64_t k = 1; k <= copies + 1 && lands(k); ++k) {
            reselect_launches(subject, originals);
            if (song::CopyAsAliases(subject, 0) <= 0) break;
            // The shift is passed in ticks: a span of 8192 in round 3 is 24576 units, or 96 ticks.
            song::ChangeEventValues(song::kTableSequences, subject, int32_t(k * span / kTickUnits),
                                    kFieldPosition);
        }
    } else {
        // The selection's launches, held apart: each paste gives every launch a sequence of its own.
        const int32_t model =
            song::CopySongObjects(nullptr, song::kTableSequences, subject, song::kTableSequences, -1, 0, 0);
        if (model < 0) {
            app::ShowAlert(1, kAlertNoRoom);
            return -1;
        }
        for (int64_t k = 1; k <= copies + 1 && lands(k); ++k) {
            // Clears the selection before each paste, so that earlier repetitions do not stay
            // selected.
            song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, subject));
            if (song::CopySongObjects(nullptr, song::kTableSequences, model, song::kTableSequences, subject,
                                      int32_t(k * span), 0x440) < 0)
                break;
        }
        // The model is only a working copy and is deleted even when a paste failed and ended the
        // loop.
        song::DeleteSequence(model);
    }
    if (folder) {
        // The folder's launches changed in either folder branch, so their lengths are updated
        // before the launches are checked.
        song::UpdateLaunchLengths(subject);
        CheckFolderLaunches(subject);
    }
    view::UndoTrimForMemory();
    view::PostMsg(kMessageSongChanged);
    return span;
}

// The same repeat for list 0 of the tempo table. It returns the span, or -1 when no tempo change
// is selected, the span is empty, the undo step is refused or the list cannot be written.
int64_t RepeatTempoEventsDoIt() {
    song::SongArena* s = S();
    if (!s) return -1;
    std::vector<ListEvent> events = read_list(0, song::kTableTempo);
    int64_t first = INT64_MAX, last = INT64_MIN;
    for (const ListEvent& e : events)
        if ((e.units[0] & 0xF0) == song::kTempoStatus && (e.units[5] & song::ev::kSelected)) {
            first = std::min<int64_t>(first, e.position);
            last = std::max<int64_t>(last, e.position);
        }
    if (first == INT64_MAX) return -1;
    // A tempo change has no length: alone it repeats by one unit of the grid.
    const int64_t span = repeat_span(first, last, 0, 0, false);
    if (span <= 0) return -1;
    view::SetPendingUndoText("Repeat");
    if (view::MakeUndoStep(view::kUndoTempoEntry, 0) == 1) return -1;
    const int copies = std::min<int>(song::HeaderU16(s, copyhdr::kCopies), 32767);
    repeat_list_events(events, span, copies, [&](int64_t k) {
        return first + k * span >= 1 && last + k * span <= kCopyPositionLimit;
    });
    // This has to succeed before the times are recalculated, because that works on the list in the
    // song and not on the images.
    if (!write_list(0, events, song::kTableTempo)) {
        app::ShowAlert(1, kAlertNoRoom);
        return -1;
    }
    // The copies' times follow from their new places at once; the tempo map follows.
    song::CheckSyncReferenceList(song::EventsOfObject(song::kTableTempo, 0), 0);
    RequestTempoListUpdate();
    view::UndoTrimForMemory();
    view::PostSongMsg(kMessageTempoRows);
    view::PostMsg(kMessageSongChanged);
    return span;
}

// Answers 0x100 and 0x200 as CopyMidiEventsCommand does. It writes nothing to the header: the
// subject goes to the dialog as an argument.
int RepeatObjectsCommand(int argument) {
    if (argument & 0x100) return S() ? 1 : 0;
    if (argument & 0x200) return 0;
    if (!S()) return 0;
    view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
    uint8_t* c = w ? w->content() : view::CurrentContent();
    // The tempo list repeats tempo changes; every other window its subject's objects.
    if (c && view::ContentType(c) == kTempoListType) {
        OpenRepeatObjectsWindow(0, false, true);
        return 1;
    }
    const int32_t subject = c ? view::ContentSubject(c) : -1;
    if (!c || subject <= 0 || song::SequenceSlotState(subject) >= 2) {
        app::ShowAlert(1, kAlertNoSource);
        return 0;
    }
    // Aliases stand for launches, so they are offered only for a folder, and not from a window of
    // kScoreWindowType.
    OpenRepeatObjectsWindow(subject,
                            song::IsSequenceFolder(subject) && view::ContentType(c) != kScoreWindowType);
    return 1;
}

} // namespace mizar::editors
