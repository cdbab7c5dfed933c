// Playback parameters of launches across nested folders, and deleting launched sequences.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "detail.h"
#include "song/events.h"
#include "song/lock.h"
#include "song/sequence.h"

namespace mizar::song {

using namespace detail;

namespace {
constexpr int kMaxLaunchLevels = 50;
// A launch with this object number defers to the launches further in; it is also the answer when
// the current track has no record.
constexpr int32_t kOutputObject = 16;
} // namespace

// Folds the parameters of one launch (source) into those gathered so far (target), in place. Flag
// 0x400 leaves velocity and dynamics alone, 0x200 leaves transpose alone; gate is combined in
// either case.
void CombineLaunchParameters(int32_t object, uint8_t* target, const uint8_t* source, uint32_t flags) {
    // Units 18..23 of a launch, indexed from +18.
    uint8_t& velocity = target[0];
    uint8_t& transpose = target[1];
    uint8_t& gate = target[2];
    uint8_t& dynamics = target[3];
    if (!(flags & 0x400)) {
        // A low nibble of 6 is neutral: 6 and 9 give 9, 8 and 9 give 11, and 14 and 14 stop at 14.
        // The high nibble stays the target's, with bit 7 set.
        int d = std::clamp((dynamics & 0x0F) + (source[3] & 0x0F) - 6, 0, 14);
        dynamics = uint8_t((dynamics & 0xF0) | d | 0x80);
        int v = std::clamp(int(int8_t(velocity)) + int(int8_t(source[0])), -127, 127);
        velocity = uint8_t(int8_t(v));
    }
    // Neutral at 6 like dynamics, but the limit is 15 and the target's high nibble is dropped.
    gate = uint8_t(std::clamp((gate & 0x0F) + (source[2] & 0x0F) - 6, 0, 15));
    if (!(flags & 0x200)) {
        Addr obj = EnvObjectByNumber(object);
        // An object with this bit set forces transpose to 0, which also discards what the outer
        // levels had added up.
        bool no_transpose = obj && obj != NullObject(S()) && (B(obj + 136) & 1);
        int t = int(int8_t(transpose)) + int(int8_t(source[1]));
        // Whole octaves come off instead of clamping, so the note name survives: 100 + 40 = 140
        // becomes 128, then 116.
        while (t > 127)
            t -= 12;
        while (t < -127)
            t += 12;
        transpose = uint8_t(int8_t(no_transpose ? 0 : t));
    }
}

// Climbs from sequence n to the root collecting launches, then applies them from the outside in on
// top of the song model's default unit.
LaunchParameters EffectiveLaunchParameters(int32_t n) {
    SongModelState& m = SongModel();
    LaunchParameters result;
    platform::put_le32(result.unit, m.edit.default_unit3);
    platform::put_le16(result.unit + 4, m.edit.default_unit3_tail);
    // The launches from sequence n up to the root, innermost first.
    struct Level {
        uint8_t unit[6];
        int32_t object;
    };
    std::vector<Level> levels;
    int32_t x = n;
    for (int i = 0; i < kMaxLaunchLevels; ++i) {
        // A launch of fewer than four units ends the climb, because bytes 18 to 23 are read next.
        Addr launch = FindLaunchOfSequenceInParent(x);
        if (!launch || EventUnitCount(launch) < 4) break;
        Level l;
        std::memcpy(l.unit, P(launch + 18), 6);
        l.object = platform::le16(P(launch + 16));
        levels.push_back(l);
        x = ParentFolderOf(x);
        if (x < 0) break;
    }
    // Without a launch above n the default unit stays as it is, and the object comes from the
    // current track of the current folder.
    if (levels.empty()) {
        int16_t track = int16_t(HeaderU16(S(), hdr::kCurrentTrack));
        int16_t folder = int16_t(HeaderU16(S(), hdr::kCurrentFolder));
        Addr r = FolderTrackRecordOf(folder, track);
        result.object = r ? platform::le16(P(r + trk::kObject)) : kOutputObject;
        return result;
    }
    // The order matters because each step clamps: from a default of 0, velocities 100, 50 and -30
    // taken outermost first give 127, then 97; innermost first they would give 120.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        CombineLaunchParameters(it->object, result.unit, it->unit, 0);
    // The outermost object other than kOutputObject wins; if every level has kOutputObject, that
    // remains the result.
    result.object = levels.back().object;
    for (auto it = levels.rbegin(); it != levels.rend() && result.object == kOutputObject; ++it)
        result.object = it->object;
    return result;
}

namespace {

// One instance is passed by reference through the whole recursion, so nested folders add to the
// same totals.
struct DeleteCounts {
    int aliases = 0, sequences = 0, folders = 0;
};

// Deletes the launches in a folder, and the sequences behind them, one at a time. The list is
// fetched and scanned afresh after each, so no event address is held across DeleteSequence.
void delete_launched(int32_t folder, bool all, DeleteCounts& counts, int depth) {
    if (CheckStructureDepth(depth)) return;
    for (;;) {
        Addr list = EventsOfObject(kTableSequences, folder);
        Addr target = 0;
        for (Addr e = FirstEventAt(list); !EventListEndsAt(e); e = NextEvent(e)) {
            if (UnitStatus(e) == ev::kStatusLaunch && EventUnitCount(e) >= 3 && (all || UnitSelected(e))) {
                target = e;
                break;
            }
        }
        if (!target) break;
        int32_t x = platform::le16(P(target + 12));
        uint32_t offset = target - list;
        // Marking comes first: the loop ends only because a marked event no longer counts as a
        // launch on the next scan.
        MarkEventDeleted(target);
        // For a number of 0 or less, the folder itself or a slot state of 2 and up, only the
        // launch goes and nothing is counted.
        if (x > 0 && x != folder && SequenceSlotState(x) < 2) {
            if (GetAliasOriginal(x))
                ++counts.aliases;
            else if (IsSequenceFolder(x)) {
                // A folder is emptied completely, whatever is selected inside, before it is
                // deleted itself. Aliases are tested earlier, so their content is not entered.
                ++counts.folders;
                delete_launched(x, true, counts, depth + 1);
            } else
                ++counts.sequences;
            DeleteSequence(x);
        }
        (void)offset;
    }
    CompactEventList(kTableSequences, folder, false);
}

} // namespace

// Without all, only the selected launches directly in n are taken. Aliases count in the return
// value but not in the alert.
int DeleteUnlaunchedSequences(int32_t n, bool, bool all, bool report) {
    SongChange lock;
    DeleteCounts counts;
    delete_launched(n, all, counts, 0);
    if (report)
        app::ShowAlertFormatted(1, "[1][Folders emptied:%|Sequences deleted:%][OK]",
                                {int32_t(counts.folders), int32_t(counts.sequences)});
    return counts.sequences + counts.aliases + counts.folders;
}

} // namespace mizar::song

namespace mizar::song {

// Deletes events in the half-open range from..to and follows launches into their sequences; the
// launches themselves stay. Returns the total over all levels.
int DeleteEventsInRange(uint32_t table, int32_t n, int32_t from, int32_t to, int depth) {
    if (CheckStructureDepth(depth)) return 0;
    SongModelState& m = SongModel();
    bool outside = m.edit.keep_outside;
    int deleted = 0;
    struct Inner {
        int32_t sequence, from, to;
    };
    std::vector<Inner> inner;
    Addr list = EventsOfObject(table, n);
    for (Addr e = FirstEventAt(list); !EventListEndsAt(e); e = NextEvent(e)) {
        uint8_t status = UnitStatus(e);
        int32_t pos = int32_t(W(e) & 0x7fffff00u);
        bool launch = (status & 0xF0) == ev::kStatusLaunch && table != kTableSignatures;
        if (launch) {
            if (status != ev::kStatusLaunch || EventUnitCount(e) < 3) continue;
            int32_t length = GetEventLength(e);
            // The range is moved into the launched sequence's positions: for a launch at 40960 of
            // length 20480, the range 46080 to 51200 becomes kBar1 + 5120 to kBar1 + 10240.
            if (pos < to && pos + length > from)
                inner.push_back({platform::le16(P(e + 12)), from - pos + ev::kBar1, to - pos + ev::kBar1});
            continue;
        }
        if (status == ev::kStatusDeleted) continue;
        bool in_range = pos >= from && pos < to;
        // With keep_outside set the test flips: events inside the range stay and those outside go.
        if (in_range != outside) {
            MarkEventDeleted(e);
            ++deleted;
        }
    }
    // Recursion waits until the walk is over, since the inner calls compact lists while e still
    // points into this one. A sequence that launches itself is skipped.
    for (const Inner& x : inner)
        if (x.sequence != n)
            deleted += DeleteEventsInRange(kTableSequences, x.sequence, x.from, x.to, depth + 1);
    if (deleted) {
        CompactEventList(table, n, true);
        m.edit.structure_changed = true;
    }
    return deleted;
}

int ClearSequenceEvents(int32_t n) {
    // For a folder this empties the launched sequences but keeps the launches; any other sequence
    // loses its whole list.
    if (IsSequenceFolder(n)) return DeleteEventsInRange(kTableSequences, n, 0, int32_t(ev::kEndThreshold), 0);
    int count = CountEvents(EventsOfObject(kTableSequences, n));
    DeleteAllEvents(kTableSequences, n, 0);
    return count;
}

} // namespace mizar::song

namespace mizar::song {

namespace {

constexpr uint8_t kCarriedSequenceMark = 189;

// The unit of a region launch that carries a sequence, or 0.
Addr carried_unit(Addr e) {
    // The search starts behind the first four units, which hold the launch's own fields.
    int units = EventUnitCount(e);
    for (int u = 4; u < units; ++u)
        if (B(e + ev::kUnit * uint32_t(u) + 3) == kCarriedSequenceMark) return e + ev::kUnit * uint32_t(u);
    return 0;
}

} // namespace

// Folds a sequence launch into the region launch at the same position and track, as one extra unit
// at its end. A region launch takes one sequence at most, which also makes the rescanning end.
int MergeRegionLaunches(int32_t folder) {
    SongChange lock;
    int merged = 0;
    for (bool again = true; again;) {
        again = false;
        Addr list = EventsOfObject(kTableSequences, folder);
        for (Addr r = FirstEventAt(list); !EventListEndsAt(r) && !again; r = NextEvent(r)) {
            if (UnitStatus(r) != ev::kStatusRegionLaunch || EventUnitCount(r) < 6 || carried_unit(r))
                continue;
            uint32_t pos = W(r) & 0x7fffff00u;
            for (Addr q = FirstEventAt(list); !EventListEndsAt(q); q = NextEvent(q)) {
                if (UnitStatus(q) != ev::kStatusLaunch || EventUnitCount(q) < 3 ||
                    (W(q) & 0x7fffff00u) != pos || I16(q + 14) != I16(r + 14))
                    continue;
                // Lengths may differ by up to 256, inclusive.
                if (std::abs(GetEventLength(q) - GetEventLength(r)) > 256) continue;
                int32_t sequence = platform::le16(P(q + 12));
                // Kept as an offset because the shift can move the list; the address is rebuilt
                // from a fresh list start afterwards. Marking q leaves its units in place, so the
                // offset still holds.
                uint32_t end_off = NextEvent(r) - list;
                MarkEventDeleted(q);
                if (Failed(ArenaShiftData(list + end_off, int32_t(ev::kUnit)))) return merged;
                Addr at = EventsOfObject(kTableSequences, folder) + end_off;
                WriteUnit(at, uint32_t(kCarriedSequenceMark) << 24, 0, 0);
                platform::put_le16(P(at + 4), uint16_t(sequence));
                ++merged;
                again = true;
                break;
            }
        }
    }
    if (merged) {
        CompactEventList(kTableSequences, folder, false);
        ValidateSequence(folder);
    }
    return merged;
}

// Reverses MergeRegionLaunches: the carried unit is taken out and its sequence gets a launch of
// its own, with the region's position, track and object.
int SplitRegionLaunches(int32_t folder) {
    SongChange lock;
    int split = 0;
    for (bool again = true; again;) {
        again = false;
        Addr list = EventsOfObject(kTableSequences, folder);
        for (Addr r = FirstEventAt(list); !EventListEndsAt(r); r = NextEvent(r)) {
            if (UnitStatus(r) != ev::kStatusRegionLaunch) continue;
            Addr unit = carried_unit(r);
            if (!unit) continue;
            // Everything needed from r and its unit is read before the shift, which overwrites the
            // unit and may move r.
            int32_t sequence = platform::le16(P(unit + 4));
            int track = -I16(r + 14);
            int32_t object = platform::le16(P(r + 16));
            uint32_t pos = W(r) & 0x7fffff00u;
            if (Failed(ArenaShiftData(unit, -int32_t(ev::kUnit)))) return split;
            Addr e = InsertEventUnitsAt(SequenceByNumber(folder), 4, int32_t(pos | ev::kStatusLaunch), 0);
            if (!e) return split;
            FillLaunchEvent(FolderTrackRecordOf(folder, track), e, track, sequence, object);
            ++split;
            // The insertion changes the list, so the scan starts over; each round uses up one
            // carried unit.
            again = true;
            break;
        }
    }
    if (split) ValidateSequence(folder);
    return split;
}

} // namespace mizar::song
