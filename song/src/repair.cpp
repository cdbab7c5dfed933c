// Structure checks and the repair pass of a song read from a file. Every walk here is bounded by
// the used data (recvec), so a damaged count or offset in the image ends a list instead of reading
// past the block.
#include "song/repair.h"

#include <algorithm>

#include "app/platform/alert.h"
#include "detail.h"
#include "platform/core/clock.h"
#include "song/events.h"
#include "song/lock.h"
#include "song/sequence.h"
#include "song/unit_scan.h"

namespace mizar::song {

using namespace detail;

namespace {

constexpr const char* kAlertIllegal1 = "[3][Illegal Sequence (1)][Repair|EXIT]";
constexpr const char* kAlertIllegal2 = "[3][Illegal Sequence (2)][Repair|EXIT]";
constexpr const char* kAlertMinor3 = "[3][Minor problem in data (3)][Repair|EXIT]";
constexpr const char* kAlertNoEntry = "[1][Couldn't find entry!][Cancel]";
constexpr const char* kAlertRepairMethod = "[1][Damaged Song!|Repair Method:][Capsulate|Repair]";
constexpr const char* kAlertRegions = "[1][Converting Audio Regions for crossfade format.|This may take a "
                                      "while in case a lot of regions are used.][OK]";
constexpr const char* kAlertUnused =
    "[1][Unused occupied memory|block detected!|Do you want to delete it?][Cancel|Delete]";

constexpr const char* kAlertCircular =
    "[1][Circular Structure!|Please report to VELMOR|how you did this...|Try "
    "emptying the trash.][EXIT]";
constexpr const char* kAlertTryRepair = "[1][Try to repair Sequence?][Repair|Cancel]";
constexpr uint32_t kCircularQuietMs = 2000;
constexpr uint8_t kRegionMarker = ev::kRegionFadeMark;
constexpr int kMaxTreeDepth = 2000;
constexpr uint32_t kRepairFlagDamagedHeader = 0x02;

Addr used_limit() {
    return std::min<Addr>(Recvec(S()) + kTailBytes, S()->end());
}

int32_t header_i32(uint32_t off) {
    return int32_t(HeaderU32(S(), off));
}

// The sequence number of a header, -1 when no slot of the sequence table names it.
int32_t number_of_header(Addr header) {
    return TableIndexOfObject(kTableSequences, header);
}

enum class Problem { None, Illegal1, Illegal2, Minor3 };

Problem header_problem(Addr h) {
    int16_t sevstart = I16(h + seq::kSevstart);
    int16_t tracks = I16(h + seq::kTrackAreaSize);
    int16_t value36 = I16(h + seq::kValue36);
    // A negative or odd sevstart would put the events in front of the header or between units, and
    // events beyond the used data would be read from outside the song: all count as the first
    // problem here.
    if (sevstart < int16_t(seq::kSize) || (sevstart & 1) || (tracks & 1) || tracks < 0 ||
        int32_t(seq::kSize) + tracks > sevstart || uint64_t(h) + uint16_t(sevstart) > Recvec(S()))
        return Problem::Illegal1;
    if (value36 < 0 || value36 > 8000 || (value36 & 1)) return Problem::Illegal2;
    if (I16(h + seq::kTrackRecordSize) != int16_t(trk::kSize)) return Problem::Minor3;
    return Problem::None;
}

// Frees the slot of a damaged sequence; the trash's too (the general call keeps it), so that it
// can be made again empty.
void free_damaged_slot(int32_t n) {
    if (n == 0)
        WriteU32(S(), SlotAddressInSong(S(), kTableSequences, 0), NullObject(S()));
    else
        FreeSequenceSlot(n, true);
}

void delete_launch(Addr e) {
    MarkEventDeleted(e);
    ++RepairModel().launches_removed;
}

// Converts an old audio region launch for the crossfade format; false when it was deleted.
bool convert_region_launch(int32_t folder, uint32_t& offset) {
    RepairState& r = RepairModel();
    if (r.region_notice) {
        r.region_notice = false;
        app::ShowAlert(1, kAlertRegions);
    }
    Addr e = EventsOfObject(kTableSequences, folder) + offset;
    if (Failed(ArenaInsertZeroed(e + 24, 12))) return true;
    e = EventsOfObject(kTableSequences, folder) + offset;
    PutW(e + 24, 0x80000000u);
    PutB(e + 27, kRegionMarker);
    PutW(e + 30, 0x80000000u);
    if (r.hooks.convert_region_launch && !r.hooks.convert_region_launch(e)) {
        delete_launch(e);
        return false;
    }
    return true;
}

void repair_folder_tree(int32_t n, int depth);

// One launch event of folder n at `offset` from its list; answers false when the list ends here.
bool repair_launch(int32_t n, uint32_t& offset, int depth) {
    RepairState& r = RepairModel();
    Addr e = EventsOfObject(kTableSequences, n) + offset;
    Addr limit = used_limit();
    bool damaged =
        e + 3 * ev::kUnit > limit || !IsContinuationWord(W(e + 6)) || !IsContinuationWord(W(e + 12));
    if (damaged) {
        if (r.method == 0) r.method = app::ShowAlert(1, kAlertRepairMethod) == 1 ? 1 : 2;
        if (r.method == 1) {
            PutW(e, ev::kEndCleared);
            return false;
        }
        delete_launch(e);
        return true;
    }
    uint8_t st = UnitStatus(e);
    if (st == ev::kStatusLaunch) {
        int32_t target = platform::le16(P(e + 12));
        if ((target & 3) || SequenceSlotState(target) >= 2 || TakeSequenceMark(target) != 0) {
            delete_launch(e);
            return true;
        }
        if (CheckSequenceHeader(SequenceByNumber(target))) {
            repair_folder_tree(target, depth + 1);
        } else {
            if (SequenceSlotState(target) < 3) FreeSequenceSlot(target, true);
            e = EventsOfObject(kTableSequences, n) + offset;
            delete_launch(e);
        }
        return true;
    }
    if (st == ev::kStatusRegionLaunch) {
        if (e + 36 <= limit && W(e + 24) == ev::kContinuation && W(e + 30) == ev::kContinuation) {
            // Six units already, saved without the fade fields' marks (as earlier versions made
            // them): no fades were set on it.
            ClearRegionLaunchFades(e);
        } else if (e + 28 > limit || B(e + 27) != kRegionMarker) {
            convert_region_launch(n, offset);
        }
        return true;
    }
    if (st != 0x28) delete_launch(e);
    return true;
}

void repair_folder_tree(int32_t n, int depth) {
    if (depth > kMaxTreeDepth || SequenceSlotState(n) > 1) return;
    uint32_t offset = 0;
    int removed_at_start = RepairModel().launches_removed;
    Addr list = EventsOfObject(kTableSequences, n);
    Addr limit = used_limit();
    for (;;) {
        // Plain events and their continuation units (stray ones too) need nothing: one run over
        // the words finds the next launch or the end of the list.
        Addr e = list + offset;
        if (e + ev::kUnit > limit) break;
        uint32_t units = (limit - e) / ev::kUnit;
        uint32_t k = FindEndOrLaunchUnit(P(e), units);
        if (k == units) break;
        e += k * ev::kUnit;
        if (IsEndWord(W(e))) break;
        offset = e - list;
        if (!repair_launch(n, offset, depth)) break;
        // The launch may have moved bytes (a descent, a conversion): find the list again.
        list = EventsOfObject(kTableSequences, n);
        limit = used_limit();
        e = list + offset;
        offset = NextEvent(e) - list;
    }
    if (RepairModel().launches_removed != removed_at_start) CompactEventList(kTableSequences, n, false);
}

bool is_protected(int32_t n) {
    int32_t hidden = header_i32(hdr::kHiddenFolder);
    int32_t top = header_i32(hdr::kTopSequence);
    int32_t undo = header_i32(hdr::kUndoSequence);
    return n == 0 || n == 4 || (hidden > 0 && n == hidden) || (top > 0 && n == top) ||
           (undo > 0 && n == undo);
}

constexpr const char* kAlertUnusedBlock =
    "[1][Warning!|Unused Block found in song.|Please save song first.|(Code: $)][Cancel|Delete]";

// Compares an object's extent (up to the next object) with its size by content; with Delete the
// surplus behind the content goes, or the whole object when its content says nothing usable.
// Answers false when the user cancelled.
bool check_object_block(uint32_t table, int32_t n, Addr object) {
    SongArena* s = S();
    RepairState& r = RepairModel();
    int32_t extent = ObjectByteSize(s, object);
    int32_t content = table == 0 ? int32_t(seq::kEmptySize) : ObjectSizeInSong(s, table, n);
    if (extent == content || extent <= 0) return true;
    bool surplus_only = extent > content && content >= 3;
    if (r.trim_quietly && surplus_only) {
        // Bytes behind an object's content belong to no object: nothing of the song goes with them.
        int32_t surplus = (extent - content) & ~1;
        if (surplus > 0) ArenaShiftData(object + uint32_t(content), -surplus);
        return true;
    }
    if (r.unused_block_answer < 0) {
        int button = app::ShowAlertFormatted(1, kAlertUnusedBlock, {int32_t(extent > content ? 1 : 0)});
        if (button != 2) {
            r.unused_block_answer = 0;
            return false;
        }
        r.unused_block_answer = 1;
        clearrec();
    }
    if (r.unused_block_answer == 0) return false;
    if (surplus_only) {
        int32_t surplus = (extent - content) & ~1;
        if (surplus > 0) ArenaShiftData(object + uint32_t(content), -surplus);
    } else if (table != 0) {
        seqdelete(table, n);
    }
    return true;
}

bool check_table_blocks(uint32_t table) {
    SongArena* s = S();
    SongModelState& m = SongModel();
    ++m.alerts_quiet;
    bool go_on = true;
    uint32_t bytes = TableByteSize(table);
    for (uint32_t n = 0; go_on && n < bytes; n += 4) {
        if (ObjectSlotState(s, table, int32_t(n)) > 1) continue;
        Addr obj = SongTableLookupInSong(s, table, int32_t(n));
        if (table == kTableEnvironment && n != 0 && obj == SongTableLookupInSong(s, table, 0)) continue;
        go_on = check_object_block(table, int32_t(n), obj);
    }
    --m.alerts_quiet;
    return go_on;
}

} // namespace

RepairState& RepairModel() {
    static RepairState state;
    return state;
}

int ValidateMasterPointers() {
    SongArena* s = S();
    if (!s) return 0;
    Addr null_obj = NullObject(s), pseq = RecordSequence(s);
    Addr end = std::min<Addr>(null_obj, s->end());
    int reset = 0;
    for (Addr a = s->base + hdr::kSize; a + 4 <= end; a += 4) {
        Addr v = ReadU32(s, a);
        if (v == null_obj) continue;
        if (v < null_obj || v > pseq || (v & 1)) {
            WriteU32(s, a, null_obj);
            ++reset;
        }
    }
    SetHeaderU32(s, hdr::kRootFolder, 4);
    return reset;
}

int TakeSequenceMark(int32_t n) {
    if (SequenceSlotState(n) > 1) return 1;
    Addr h = SequenceByNumber(n);
    if (!(B(h + seq::kFlags) & 1)) return 1;
    PutB(h + seq::kFlags, B(h + seq::kFlags) & ~1);
    return 0;
}

int CheckSequenceHeader(Addr header) {
    SongArena* s = S();
    if (!s || header < s->base + hdr::kSize || header + seq::kSize > used_limit()) return 0;
    Problem p = header_problem(header);
    if (p == Problem::Minor3) {
        if (header == NullObject(s)) {
            PutI16(header + seq::kTrackRecordSize, int32_t(trk::kSize));
            return 1;
        }
        // An older layout's header is freed at once, without a question.
        if (W(header + 112) == 0x6000000u && W(header + 108) == 0xfffa8000u) {
            int32_t n = number_of_header(header);
            if (n >= 0) FreeSequenceSlot(n, true);
            return 0;
        }
    }
    if (p == Problem::None) return 1;
    s->data()[hdr::kRepairFlags] |= kRepairFlagDamagedHeader;
    RepairState& r = RepairModel();
    if (r.question_allowance <= 0) return 0;
    --r.question_allowance;
    const char* text = p == Problem::Illegal1   ? kAlertIllegal1
                       : p == Problem::Illegal2 ? kAlertIllegal2
                                                : kAlertMinor3;
    if (app::ShowAlert(1, text) != 1) return 0;
    int32_t n = number_of_header(header);
    if (n < 0) {
        app::ShowAlert(1, kAlertNoEntry);
        return 0;
    }
    // The bytes stay as an unused block; the block check removes them.
    free_damaged_slot(n);
    return 0;
}

void RepairAfterLoad() {
    SongArena* s = S();
    if (!s) return;
    RepairState& r = RepairModel();
    SongChange lock;
    ValidateMasterPointers();
    MarkAllSequences();
    r.method = 0;
    r.region_notice = true;
    r.launches_removed = 0;
    r.sequences_dropped = 0;
    int32_t hidden = header_i32(hdr::kHiddenFolder);
    for (int32_t root : {int32_t(4), hidden > 0 ? hidden : -1, int32_t(0)}) {
        if (root < 0 || SequenceSlotState(root) > 1) continue;
        TakeSequenceMark(root);
        if (!CheckSequenceHeader(SequenceByNumber(root))) continue;
        repair_folder_tree(root, 0);
    }
    uint32_t bytes = TableByteSize(kTableSequences);
    for (uint32_t n = 0; n < bytes; n += 4) {
        int32_t k = int32_t(n);
        if (is_protected(k) || SequenceSlotState(k) > 1) continue;
        Addr h = SequenceByNumber(k);
        if (h == NullObject(s) || h == RecordSequence(s)) continue;
        if (B(h + seq::kFlags) & 1) {
            WriteU32(s, SlotAddressInSong(s, kTableSequences, k), NullObject(s));
            ++r.sequences_dropped;
        }
    }
    // A trash whose header was refused comes back empty: deleting and saving need one.
    if (SequenceSlotState(0) > 1) CreateTrash();
    r.unused_block_answer = -1;
    if (r.block_check) CheckObjectBlocks(false);
    // The visit marks belong to this pass only; the song keeps none of them.
    for (uint32_t n = 0; n < bytes; n += 4) {
        if (SequenceSlotState(int32_t(n)) > 1) continue;
        Addr h = SequenceByNumber(int32_t(n));
        if (h != NullObject(s)) PutB(h + seq::kFlags, B(h + seq::kFlags) & ~3);
    }
}

bool CheckObjectBlocks(bool trim_quietly) {
    SongArena* s = S();
    if (!s) return false;
    SongChange lock;
    RepairState& r = RepairModel();
    bool saved = r.trim_quietly;
    r.trim_quietly = trim_quietly;
    bool done = check_object_block(0, -1, NullObject(s));
    for (uint32_t t : {1980u, 1968u, 1928u, 1888u, 1892u, 1896u, 1900u, 1904u, 1908u, 1912u, 1916u, 1920u,
                       1924u, 1932u, 1936u, 1948u, 1952u, 1956u, 1960u, 1964u, 1972u, 1976u, 1984u})
        if (done) done = check_table_blocks(t);
    if (done && r.hooks.check_audio_config_blocks) r.hooks.check_audio_config_blocks();
    r.trim_quietly = saved;
    return done;
}

int AlertThrottled(uint32_t& deadline, bool& armed, const char* text) {
    uint32_t now = platform::TickCount();
    if (armed && int32_t(now - deadline) < 0) return 0;
    int button = app::ShowAlert(1, text);
    deadline = platform::TickCount() + kCircularQuietMs;
    armed = true;
    return button;
}

int MarkAllObjectsOfTable(uint32_t table) {
    SongArena* s = S();
    if (!s || !IsTableSlot(table)) return 0;
    uint32_t bytes = TableByteSize(table);
    Addr null_obj = NullObject(s);
    for (uint32_t n = 0; n < bytes; n += 4) {
        Addr obj = SongTableLookupInSong(s, table, int32_t(n));
        if (obj && obj + seq::kFlags + 2 <= used_limit()) PutB(obj + seq::kFlags, B(obj + seq::kFlags) | 3);
    }
    if (null_obj + seq::kFlags + 2 <= used_limit())
        PutB(null_obj + seq::kFlags, B(null_obj + seq::kFlags) | 3);
    return int(bytes / 4);
}

int ReportCircularStructure(Addr object) {
    SongArena* s = S();
    if (!s || object < s->base + hdr::kSize || object + seq::kFlags + 2 > used_limit()) return 1;
    if (B(object + seq::kFlags) & 1) {
        PutB(object + seq::kFlags, B(object + seq::kFlags) & ~1);
        return 0;
    }
    RepairState& r = RepairModel();
    if (SongModel().alerts_quiet == 0) AlertThrottled(r.circular_deadline, r.circular_armed, kAlertCircular);
    return 1;
}

int VisitTableObject(uint32_t table, int32_t n) {
    if (ObjectSlotState(S(), table, n) > 1) return 1;
    return ReportCircularStructure(SongTableLookupInSong(S(), table, n));
}

int OfferSequenceRepair(int32_t n) {
    if (SequenceSlotState(n) > 1) return 1;
    Addr h = SequenceByNumber(n);
    if (header_problem(h) == Problem::None) return 1;
    if (app::ShowAlert(1, kAlertTryRepair) != 1) return 0;
    SongChange lock;
    // Nothing of a damaged list is walked: the slot goes, the bytes stay for the block check.
    free_damaged_slot(n);
    if (n == 0) {
        CreateTrash();
    } else {
        SequenceGetOrCreate(n);
    }
    return 0;
}

namespace {

constexpr uint8_t kCarriedSequenceMark = 189;

// Takes the mark of every sequence that folder n reaches through its launches, and of the
// sequences that region launches carry.
void mark_reached(int32_t n, int depth) {
    if (depth > kMaxTreeDepth || SequenceSlotState(n) > 1) return;
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, n)); !EventListEndsAt(e); e = NextEvent(e)) {
        uint8_t st = UnitStatus(e);
        int units = EventUnitCount(e);
        int32_t target = -1;
        if (st == ev::kStatusLaunch && units >= 3) {
            target = platform::le16(P(e + 12));
        } else if (st == ev::kStatusRegionLaunch) {
            for (int u = 4; u < units && target < 0; ++u)
                if (B(e + ev::kUnit * uint32_t(u) + 3) == kCarriedSequenceMark)
                    target = platform::le16(P(e + ev::kUnit * uint32_t(u) + 4));
        }
        if (target < 0 || (target & 3) || TakeSequenceMark(target) != 0) continue;
        mark_reached(target, depth + 1);
    }
}

} // namespace

void RunStructureCheck(int mode) {
    SongArena* s = S();
    if (!s) return;
    SongChange lock;
    MarkAllSequences();
    for (int32_t root : {header_i32(hdr::kRootFolder), int32_t(0), header_i32(hdr::kHiddenFolder),
                         header_i32(hdr::kTopSequence), header_i32(hdr::kUndoSequence)})
        if (root >= 0 && (root & 3) == 0 && TakeSequenceMark(root) == 0) mark_reached(root, 0);
    StructureCheck(mode);
    // The marks belong to this check only.
    uint32_t bytes = TableByteSize(kTableSequences);
    for (uint32_t n = 0; n < bytes; n += 4) {
        if (SequenceSlotState(int32_t(n)) > 1) continue;
        Addr h = SequenceByNumber(int32_t(n));
        if (h != NullObject(s)) PutB(h + seq::kFlags, B(h + seq::kFlags) & ~3);
    }
}

void StructureCheck(int mode) {
    SongArena* s = S();
    if (!s) return;
    for (int32_t root : {header_i32(hdr::kRootFolder), int32_t(0), header_i32(hdr::kHiddenFolder),
                         header_i32(hdr::kTopSequence), header_i32(hdr::kUndoSequence)})
        if (root >= 0) TakeSequenceMark(root);
    bool asked = mode == 1;
    uint32_t bytes = TableByteSize(kTableSequences);
    for (uint32_t n = 0; n < bytes; n += 4) {
        int32_t k = int32_t(n);
        if (SequenceSlotState(k) > 1) continue;
        Addr h = SequenceByNumber(k);
        if (h == NullObject(s) || h == RecordSequence(s) || !(B(h + seq::kFlags) & 1)) continue;
        if (!asked) {
            if (app::ShowAlert(1, kAlertUnused) != 2) return;
            asked = true;
        }
        DeleteSequence(k);
    }
}

int EmptyTrash(bool report) {
    int state = SequenceSlotState(0);
    if (state != 0) return state;
    DeleteUnlaunchedSequences(0, true, true, report);
    return 0;
}

} // namespace mizar::song
