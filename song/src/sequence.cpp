/*
 * Edits the sequence headers, launches, track records and alias links of a song, kept as bytes in
 * one arena. A launch is an event that places another sequence in a folder; a folder's track
 * records lie between its header and its events, so adding or removing one moves the events and
 * renumbers launches. Addresses go stale when the arena shifts, so edits look them up again
 * afterwards. Parent links lead up, while the walker goes down through launches, using header
 * marks to avoid a second visit. Walk and edit settings are shared through SongModel().
 */
#include "song/sequence.h"
#include <cstdint>

#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "detail.h"
#include "song/events.h"
#include "song/folder_ops.h"
#include "song/lock.h"

namespace mizar::song {

using namespace detail;
using platform::le16;

namespace {

constexpr const char* kAlertIllegalNumber = "[3][Illegal Sequence number][Exit]";
constexpr const char* kAlertTooDeep = "[3][Too deep Structure!][EXIT]";
constexpr const char* kAlertCheckMember = "[1][checkseqmember|Undefined index][Exit]";
constexpr const char* kAlertDataToLaunch = "[1][Data To Launch|Event added!][OK]";
constexpr const char* kAlertNothingToDelete =
    "[3][Nothing to delete.|If you really want to delete|a track, you have to|create one first.][Cancel]";
constexpr const char* kAlertObjectsInTrack =
    "[3][There are Objects in this track!|Delete Track and Objects?][Cancel|OK]";

// Bounds the climb through parent links and alias chains, so a loop in the data ends the search
// instead of hanging it.
constexpr int kMaxDepth = 40;

// The words of the built-in header that callers may preset for new sequences: the score's
// display word (+92) and style (+94). Everything else of the template is fixed.
uint16_t g_template_display = 0;
uint16_t g_template_style = 0;

// Gives the header's address in the current song. The address holds only until the arena shifts,
// and a missing sequence gives the null object, not 0, so callers test the result with is_null.
Addr seq_header(int32_t n) {
    return SequenceByNumber(n);
}
bool is_null(Addr h) {
    return h == NullObject(S());
}
int32_t root_folder() {
    return int32_t(HeaderU32(S(), hdr::kRootFolder));
}

bool is_launch_kind(uint8_t status) {
    return (status & 0xF0) == ev::kStatusLaunch;
}

// Walks a folder's launches of both kinds until f returns false. Three units are 18 bytes, enough
// to cover the track word at offset 14 and the object at 16, so shorter events are passed over.
// The limit is computed once, so f must not insert or remove events; callers note an address or a
// mark and edit after the walk.
template <typename F> void for_each_launch(int32_t folder, F&& f) {
    Addr list = EventsOfObject(kTableSequences, folder);
    Addr limit = std::min<Addr>(Recvec(S()) + kTailBytes, S()->end());
    for (Addr e = FirstEventAt(list); e + ev::kUnit <= limit && !IsEndWord(W(e)); e = NextEvent(e)) {
        if (is_launch_kind(UnitStatus(e)) && EventUnitCount(e) >= 3 && !f(e)) return;
    }
}

int32_t launched_of(Addr e) {
    return le16(P(e + 12));
}

} // namespace

// ---- Headers and lengths --------------------------------------------------------------------

void NewSequenceHeader(Addr a) {
    std::memset(P(a), 0, seq::kEmptySize);
    // With no tracks yet the events start straight after the header, where the end unit written
    // below closes the empty list.
    PutI16(a + seq::kSevstart, int32_t(seq::kSize));
    PutI16(a + seq::kTrackRecordSize, int32_t(trk::kSize));
    PutW(a + seq::kLength, 0x70000000u);
    PutI16(a + seq::kDisplayWord, int16_t(g_template_display));
    PutI16(a + seq::kParam94, int16_t(g_template_style));
    SetSequenceName(a, " Sequence");
    WriteUnit(a + seq::kSize, ev::kEndWritten, 0, 0);
}

void SetSequenceTemplateWords(uint16_t display, uint16_t style) {
    g_template_display = display;
    g_template_style = style;
}

uint16_t SequenceTemplateDisplayWord() {
    return g_template_display;
}
uint16_t SequenceTemplateStyleWord() {
    return g_template_style;
}

// The field is zeroed first and at most kNameSize - 1 bytes are copied, so a long name is cut and
// the last byte stays zero as the terminator.
void SetSequenceName(Addr header, const char* name) {
    uint8_t* p = P(header + seq::kName);
    std::memset(p, 0, seq::kNameSize);
    std::strncpy(reinterpret_cast<char*>(p), name, seq::kNameSize - 1);
}

const char* SequenceNameOf(Addr header) {
    return reinterpret_cast<const char*>(P(header + seq::kName));
}

// A length below 1 is repaired on reading: the default is returned and also written back, except
// on the null object, which must stay unchanged because lookups of missing sequences share it.
int32_t HeaderSequenceLength(Addr header) {
    int32_t len = I32(header + seq::kLength);
    if (len < 1) {
        len = seq::kDefaultLength;
        if (!is_null(header)) PutW(header + seq::kLength, uint32_t(len));
    }
    return len;
}

int32_t GetSequenceLength(int32_t n) {
    return HeaderSequenceLength(seq_header(n));
}

void SetSequenceLength(int32_t n, int32_t length, int32_t minimum) {
    Addr h = seq_header(n);
    if (is_null(h)) return;
    // The cap is applied last, so it wins even over a minimum above kMaxLength.
    length = std::min(std::max(length, minimum), seq::kMaxLength);
    PutW(h + seq::kLength, uint32_t(length));
}

// -1 ends a climb: it is the answer for the root, for number 0 and for a missing sequence. The
// hidden folder is answered as a child of the root without reading its header.
int32_t ParentFolderOf(int32_t n) {
    int32_t hidden = int32_t(HeaderU32(S(), hdr::kHiddenFolder));
    if (n == root_folder() || n == 0) return -1;
    if (hidden && n == hidden) return root_folder();
    Addr h = seq_header(n);
    return is_null(h) ? -1 : I32(h + seq::kParent);
}

// seq_header works on the current song, so that pointer is switched for the lookup and put back
// before returning. The offset comes back with its low eight bits cut off, and the byte at kOffset
// is zeroed in the header. A missing sequence gives 0.
int32_t TakeSequenceOffsetIn(SongArena* song, int32_t n) {
    SongArena* saved = SongModel().current;
    SongModel().current = song;
    Addr h = seq_header(n);
    int32_t off = 0;
    if (!is_null(h)) {
        off = I32(h + seq::kOffset) & ~255;
        PutB(h + seq::kOffset, 0);
    }
    SongModel().current = saved;
    return off;
}

int32_t TakeSequenceOffset(int32_t n) {
    return TakeSequenceOffsetIn(S(), n);
}

bool IsFolder(uint32_t table, int32_t n) {
    Addr h = SongTableLookup(table, n);
    return !is_null(h) && (B(h + seq::kFolderByte) & seq::kFolderBit);
}

bool IsSequenceFolder(int32_t n) {
    return IsFolder(kTableSequences, n);
}

bool IsFolderLaunch(Addr event) {
    return UnitStatus(event) == ev::kStatusLaunch && EventUnitCount(event) >= 3 &&
           IsSequenceFolder(launched_of(event));
}

int CheckSequenceNumber(int32_t n) {
    if (n >= 0 && (n & 3) == 0) return 0;
    app::ShowAlert(1, "[3][Illegal sequence number][CANCEL]");
    return 1;
}

// Returns 0 for an accepted number and kRefused otherwise. Only a negative number or one not
// divisible by four raises an alert here; an alias, or a sequence whose parent chain does not
// reach the root or 0, is refused without one. Acceptance also clears the header's last edited
// sequence if that was n.
uint32_t CheckSequenceExists(int32_t n) {
    if (n < 0 || (n & 3)) {
        app::ShowAlert(1, kAlertIllegalNumber);
        return kRefused;
    }
    if (GetAliasOriginal(n) != 0) return kRefused;
    auto reaches_top = [&](int32_t x) {
        for (int i = 0; i <= kMaxDepth; ++i) {
            if (x == 0 || x == root_folder()) return true;
            // The slot state is tested at each step of the climb, so one ancestor with a state
            // above 1 is enough to refuse n.
            if (SequenceSlotState(x) > 1) return false;
            x = ParentFolderOf(x);
            if (x < 0) return false;
        }
        return false;
    };
    if (!reaches_top(n)) return kRefused;
    int32_t last = int32_t(HeaderU32(S(), hdr::kLastEditedSequence));
    if (last == n) SetHeaderU32(S(), hdr::kLastEditedSequence, 0);
    return 0;
}

int CheckStructureDepth(int depth) {
    // Depth 40 is the last one accepted; 41 raises the alert and makes the walker turn back.
    if (depth < 41) return 0;
    app::ShowAlert(1, kAlertTooDeep);
    return 1;
}

// Counts both ends: if folder is n itself the result is 1, if it is the direct parent 2, and so on
// up to 40. The result is 0 when folder is not met within that reach.
int FolderDepthBetween(int32_t folder, int32_t n) {
    int32_t x = n;
    for (int steps = 1; steps <= kMaxDepth; ++steps) {
        if (x == folder) return steps;
        x = ParentFolderOf(x);
        if (x < 0) return 0;
    }
    return 0;
}

// Answers 1 when n is, or lies by its parent links below, a sequence placed by a selected launch
// in folder. Region launches are passed over, and the table argument is ignored.
int checkseqmember(uint32_t, int32_t folder, int32_t n) {
    if (n < 0 || folder < 0) {
        app::ShowAlert(1, kAlertCheckMember);
        return 0;
    }
    int found = 0;
    for_each_launch(folder, [&](Addr e) {
        if (!UnitSelected(e) || UnitStatus(e) != ev::kStatusLaunch) return true;
        int32_t x = launched_of(e);
        if (FolderDepthBetween(x, n) > 0) {
            found = 1;
            return false;
        }
        return true;
    });
    return found;
}

// ---- Launches -------------------------------------------------------------------------------

void FillLaunchEvent(Addr track_record, Addr event, int track, int32_t target, int32_t object) {
    EventEditState& st = SongModel().edit;
    bool region = target == -96;
    uint32_t pos = W(event) & 0x7fffff00u;
    PutW(event, pos | (region ? ev::kStatusRegionLaunch : ev::kStatusLaunch));
    PutB(event + 4, uint8_t(st.default_launch_flags));
    PutB(event + 5, 0);
    PutW(event + 6, ev::kLoopUnlimited);
    PutI16(event + 10, 0);
    platform::put_le16(P(event + 12), uint16_t(target < 0 ? 0 : target));
    PutI16(event + 14, -track);
    // The mask drops the top bit and the two lowest bits, so the stored object number is a
    // multiple of four.
    platform::put_le16(P(event + 16), uint16_t(object & 0x7ffc));
    PutW(event + 18, st.default_unit3);
    platform::put_le16(P(event + 22), st.default_unit3_tail);
    if (!region && target > 0) {
        Addr obj = EnvObjectByNumber(object);
        Addr h = seq_header(target);
        if (!is_null(h) && obj && obj != NullObject(S())) PutB(h + seq::kFlags + 1, B(obj + 139) & 0x7F);
    }
    (void)track_record;
    st.launch_change_flags |= 1;
}

// Grows the first sequence launch that has exactly three units to four, with the default values at
// offset 18. At most one launch grows per call, and the result is then 1; it is 0 when none is
// found or the arena refuses the shift. The walk only notes the address, because shifting data
// inside it would upset it.
int AddDataToLaunches(int32_t n) {
    SongModelState& m = SongModel();
    m.edit.launch_change_flags |= 4;
    Addr target = 0;
    for_each_launch(n, [&](Addr e) {
        if (UnitStatus(e) != ev::kStatusLaunch) return true;
        if (EventUnitCount(e) == 3) {
            target = e;
            return false;
        }
        return true;
    });
    if (!target) return 0;
    SongChange lock;
    Tracker follow;
    if (Failed(ArenaShiftData(target + 18, int32_t(ev::kUnit)))) return 0;
    // The tracker maps the noted address to where the launch stands after the shift.
    target = follow(target);
    PutW(target + 18, m.edit.default_unit3);
    platform::put_le16(P(target + 22), m.edit.default_unit3_tail);
    app::ShowAlert(1, kAlertDataToLaunch);
    return 1;
}

// Inserts a launch into folder and returns its address, or 0 on failure. Target -96 asks for a
// region launch, and any other negative target for a new sequence, which is allocated here. The
// event is kept as a distance from the list's start and its address is rebuilt at the end, so the
// result is right even if the folder has moved meanwhile.
Addr CreateLaunch(int32_t folder, int32_t position, int32_t target, int track, bool select) {
    SongModelState& m = SongModel();
    if (!S()) return 0;
    AddDataToLaunches(folder);
    m.edit.launch_change_flags |= 1;
    uint32_t offset = 0;
    {
        SongChange lock;
        m.current_sequence = folder;
        if (!SequenceGetOrCreate(folder)) {
            m.out_of_memory = true;
            return 0;
        }
        bool region = target == -96;
        if (target < 0 && !region) {
            target = AllocSequenceNumber();
            if (target < 0) {
                m.out_of_memory = true;
                return 0;
            }
            int32_t len = m.edit.default_sequence_length_ticks << 8;
            if (len <= 0) len = 0xf0000;
            // A short default is doubled at most twice while it is below 0x3c000: 0x10000 becomes
            // 0x20000 and then 0x40000, while 0x6000 stops at 0x18000.
            for (int i = 0; i < 2 && len < 0x3c000; ++i)
                len *= 2;
            SetSequenceLengthDefault(target, len);
        }
        int count = GetFolderTrackCount(folder);
        // Without a given track, the current track is used if folder is the current folder, else
        // track 1. The clamp below then keeps it within 1 to count, or at 1 for a folder without
        // records.
        if (track < 1) {
            bool current = int16_t(HeaderU16(S(), hdr::kCurrentFolder)) == folder;
            track = current ? int16_t(HeaderU16(S(), hdr::kCurrentTrack)) : 1;
        }
        track = std::max(1, std::min(track, std::max(count, 1)));
        Addr rec = FolderTrackRecordOf(folder, track);
        int32_t object = rec ? le16(P(rec + trk::kObject)) : 0;
        // The header is written before the insert, since h and fh may be stale after it. The
        // stored offset is counted from the song start and includes the folder's own: position
        // 0x12000, start 0x10000 and folder offset 0x3000 give 0x5000.
        if (!region) {
            Addr h = seq_header(target);
            Addr fh = seq_header(folder);
            int32_t song_start = int32_t(HeaderU32(S(), hdr::kSongStart));
            PutW(h + seq::kParent, uint32_t(folder));
            PutW(h + seq::kOffset,
                 uint32_t((position - song_start + (I32(fh + seq::kOffset) & ~255)) & ~255));
            PutI16(h + seq::kTrackNumber, -track);
            platform::put_le16(P(h + seq::kTrackObject), uint16_t(std::max(0, object)));
        }
        uint32_t word =
            (uint32_t(position) & 0x7fffff00u) | (region ? ev::kStatusRegionLaunch : ev::kStatusLaunch);
        Addr e = InsertEventUnitsAt(seq_header(folder), region ? 6 : 4, int32_t(word), select ? 1 : 0);
        if (!e) {
            m.out_of_memory = true;
            return 0;
        }
        // The order of these steps matters. Filling writes 0 to byte 5, so the selected bit can
        // only be set afterwards, and it writes offsets 18 to 23, which overlap the word at 20
        // that ClearRegionLaunchFades sets.
        FillLaunchEvent(FolderTrackRecordOf(folder, track), e, track, target, object);
        if (region) ClearRegionLaunchFades(e);
        if (select) PutB(e + 5, B(e + 5) | ev::kSelected);
        offset = e - EventsOfObject(kTableSequences, folder);
    }
    UpdateLaunchLengths(folder);
    return EventsOfObject(kTableSequences, folder) + offset;
}

// Writes as far as offset 35, so the event must have the six units that CreateLaunch inserts for a
// region launch. The two marks lie inside the zeroed block and must go in after it.
void ClearRegionLaunchFades(Addr e) {
    PutI16(e + 20, 0x8000);
    std::memset(P(e + 24), 0, 12);
    PutB(e + 27, ev::kRegionFadeMark);
    PutB(e + 33, ev::kRegionFadeMark);
}

// Sets the word at offset 6 of each launch that has bit value 2 in byte 5, going by the next
// launch on the same track. The word is the negated distance to that follower: starts at 0x10000
// and 0x40000 give 0xFFFD0000. Without a follower it is kLoopUnlimited. Only later events in the
// list are searched, so the result relies on the list being in order of position.
void UpdateLaunchLengths(int32_t folder) {
    SongModelState& m = SongModel();
    bool changed = false;
    Addr list = EventsOfObject(kTableSequences, folder);
    Addr limit = std::min<Addr>(Recvec(S()) + kTailBytes, S()->end());
    for (Addr e = FirstEventAt(list); e + ev::kUnit <= limit && !IsEndWord(W(e)); e = NextEvent(e)) {
        uint8_t st = UnitStatus(e);
        if (!is_launch_kind(st) || EventUnitCount(e) < 3 || !(B(e + 5) & 2)) continue;
        int32_t pos = int32_t(W(e) & 0x7fffff00u);
        int32_t own_end = pos + GetEventLength(e);
        int16_t track = I16(e + 14);
        uint32_t unit = ev::kLoopUnlimited;
        for (Addr x = NextEvent(e); x + ev::kUnit <= limit && !IsEndWord(W(x)); x = NextEvent(x)) {
            if (!is_launch_kind(UnitStatus(x)) || EventUnitCount(x) < 3 || I16(x + 14) != track) continue;
            int32_t xpos = int32_t(W(x) & 0x7fffff00u);
            // A follower that ends more than 7680 before this launch's own end is passed over and
            // the search goes on; one that ends exactly 7680 earlier still counts.
            if (xpos + GetEventLength(x) < own_end - 7680) continue;
            // The floor of 256 keeps the word negative when both launches start at the same
            // position.
            int32_t dist = std::max(xpos - pos, 256);
            unit = uint32_t(-dist);
            break;
        }
        if (W(e + 6) != unit) {
            PutW(e + 6, unit);
            changed = true;
            if (st == ev::kStatusRegionLaunch) m.edit.audio_refresh = true;
        }
    }
    if (changed) EndSongChangeIfFree();
}

// from and to count from 0, while the event holds the negated number counted from 1: moving 2 to 3
// turns -3 into -4. Positions do not change, so the list keeps its order.
void MoveLaunchesToTrack(int32_t folder, int from, int to, bool all) {
    for_each_launch(folder, [&](Addr e) {
        if (I16(e + 14) == -(from + 1) && (all || UnitSelected(e))) PutI16(e + 14, -(to + 1));
        return true;
    });
}

// ---- Tracks ---------------------------------------------------------------------------------

// The track records a folder's head holds: its track area, never past the events' offset or the
// used data, which a damaged header kept at load could claim.
static int track_count_in(const SongArena* s, Addr h) {
    const int64_t area = ReadI16(s, h + seq::kTrackAreaSize);
    const int64_t head = int64_t(ReadI16(s, h + seq::kSevstart)) - int64_t(seq::kSize);
    const int64_t used = int64_t(Recvec(s)) - (int64_t(h) + int64_t(seq::kSize));
    // The smallest of the three sizes counts, a negative one becomes 0, and the division drops a
    // record that lies only partly inside.
    return int(std::max<int64_t>(0, std::min({area, head, used})) / int64_t(trk::kSize));
}

int GetFolderTrackCount(int32_t folder) {
    Addr h = seq_header(folder);
    if (is_null(h)) return 0;
    return track_count_in(S(), h);
}

// Returns 0 without a song, for a missing folder and for a track outside 1 to the record count, so
// callers need only test for 0.
static Addr track_record_in(SongArena* s, int32_t folder, int t) {
    if (!s) return 0;
    Addr h = SongTableLookupInSong(s, kTableSequences, folder);
    if (h == NullObject(s)) return 0;
    if (t < 1 || t > track_count_in(s, h)) return 0;
    // Tracks count from 1, and 158 is the header's size less one record, so track 1 lands right
    // after the header.
    return h + 158 + trk::kSize * uint32_t(t);
}

Addr FolderTrackRecordOf(int32_t folder, int t) {
    return track_record_in(S(), folder, t);
}
// Looks in the song the engine holds, which need not be the current one. The acquire load makes
// data written before a matching release store of the pointer visible here.
Addr EngineFolderTrackRecordOf(int32_t folder, int t) {
    return track_record_in(SongModel().engine.load(std::memory_order_acquire), folder, t);
}

// The folder is in the upper 16 bits and the track in the lower ones: 0x00080003 is track 3 of
// folder 8. A missing record gives -1.
int32_t TrackObjectOfPackedRef(uint32_t ref) {
    Addr r = FolderTrackRecordOf(int32_t(ref >> 16), int(ref & 0xffff));
    return r ? le16(P(r + trk::kObject)) : -1;
}

void CacheFolderTrackCount(uint32_t table, int32_t n) {
    SongModel().edit.cached_track_count =
        table == kTableSequences && IsSequenceFolder(n) ? GetFolderTrackCount(n) : 999;
}

void InitTrackRecord(Addr r, int32_t object) {
    std::memset(P(r), 0, trk::kSize);
    PutB(r + trk::kKind, 1);
    PutB(r + trk::kFlags2, 16);
    platform::put_le16(P(r + trk::kObject), uint16_t(object));
}

// Makes room for one record and returns its number, or -1 on failure. A t outside 1 to count
// appends. Launches keep their old track words, so a caller that inserts in the middle must
// renumber them, as AddFolderTrack does.
int InsertTrackRecord(int32_t folder, int t, int32_t object) {
    SongModelState& m = SongModel();
    SongChange lock;
    Addr h = SequenceGetOrCreate(folder);
    if (!h) return -1;
    int count = GetFolderTrackCount(folder);
    // The events offset and the track area size are signed 16-bit words: one more record must
    // keep both below 32,768, or the folder's list would start at a negative offset.
    if (int32_t(seq::kSize) + int32_t(trk::kSize) * (count + 1) > INT16_MAX) return -1;
    m.remembered_folder = folder;
    int number = (t < 1 || t > count) ? count + 1 : t;
    // When appending, the gap opens before the last record: with three tracks, the old record 3
    // itself moves up to slot 4. In an empty folder it opens right after the header.
    int open_before = count == 0 ? 1 : (number == count + 1 ? count : number);
    Addr at = h + seq::kSize + trk::kSize * uint32_t(open_before - 1);
    if (Failed(ArenaShiftData(at, int32_t(trk::kSize)))) return -1;
    // The shift may have moved the header, so it is looked up again before anything is written
    // through it.
    h = seq_header(folder);
    Addr r = h + 158 + trk::kSize * uint32_t(number);
    if (count > 0) {
        PutB(r + trk::kFlags3, B(r + trk::kFlags3) & ~1);
        PutB(r + trk::kFlags2, B(r + trk::kFlags2) & ~0x20);
        PutW(r + trk::kWord10, 0);
    } else {
        InitTrackRecord(r, object);
    }
    // Both words must grow together: the events start behind the records, and track_count_in takes
    // the smaller of the two sizes.
    PutI16(h + seq::kSevstart, I16(h + seq::kSevstart) + int32_t(trk::kSize));
    PutI16(h + seq::kTrackAreaSize, I16(h + seq::kTrackAreaSize) + int32_t(trk::kSize));
    SongRecacheCurrent();
    return number;
}

// Inserts a record and keeps the launches and the current track in step with it. A negative object
// leaves the record's object as InsertTrackRecord left it.
int AddFolderTrack(int32_t folder, int t, int32_t object) {
    SongChange lock;
    int old_count = GetFolderTrackCount(folder);
    int number = InsertTrackRecord(folder, t, object);
    if (number < 0) return -1;
    Addr r = FolderTrackRecordOf(folder, number);
    if (object >= 0) {
        platform::put_le16(P(r + trk::kObject), uint16_t(object));
        std::memset(P(r + 1), 0, 5);
        PutW(r + trk::kWord10, 0);
    }
    // Goes from the highest track down so that no launch moves twice. With three tracks and a new
    // track 2, -3 becomes -4 and then -2 becomes -3; in rising order the launches of track 2 would
    // end up on track 4.
    for (int k = old_count; k >= number; --k)
        MoveLaunchesToTrack(folder, k - 1, k, true);
    // The current track's number moves up with its record, so the same track stays current.
    if (int16_t(HeaderU16(S(), hdr::kCurrentFolder)) == folder) {
        int cur = int16_t(HeaderU16(S(), hdr::kCurrentTrack));
        if (cur >= number) SetHeaderU16(S(), hdr::kCurrentTrack, uint16_t(cur + 1));
    }
    return number;
}

// Returns the new number of tracks, or -1 on failure; a count of 0 or less changes nothing and
// returns the present number. The tracks go behind the last one, so no launch needs renumbering,
// and one shift makes room for all the copies.
int AppendFolderTracks(int32_t folder, int count, int32_t object) {
    if (count <= 0) return GetFolderTrackCount(folder);
    SongChange lock;
    int have = GetFolderTrackCount(folder);
    // All or nothing: the events offset stays a signed 16-bit word.
    if (int32_t(seq::kSize) + int32_t(trk::kSize) * (have + count) > INT16_MAX) return -1;
    // The first record of an empty folder is made afresh; every later one is a copy of the last.
    if (have == 0) {
        if (AddFolderTrack(folder, 0, object) < 0) return -1;
        have = 1;
        if (--count == 0) return have;
    }
    if (int32_t(seq::kSize) + int32_t(trk::kSize) * (have + count) > INT16_MAX) return -1;
    Addr h = SequenceGetOrCreate(folder);
    if (!h) return -1;
    SongModel().remembered_folder = folder;
    Addr at = h + seq::kSize + trk::kSize * uint32_t(have);
    if (Failed(ArenaShiftData(at, int32_t(trk::kSize) * count))) return -1;
    h = seq_header(folder);
    Addr last = h + 158 + trk::kSize * uint32_t(have);
    for (int i = 1; i <= count; ++i) {
        Addr r = last + trk::kSize * uint32_t(i);
        std::memmove(P(r), P(last), trk::kSize);
        PutB(r + trk::kFlags3, B(r + trk::kFlags3) & ~1);
        PutB(r + trk::kFlags2, B(r + trk::kFlags2) & ~0x20);
        PutW(r + trk::kWord10, 0);
        // A negative object lets the copies keep the object of the last track, along with the five
        // bytes that are otherwise cleared.
        if (object >= 0) {
            platform::put_le16(P(r + trk::kObject), uint16_t(object));
            std::memset(P(r + 1), 0, 5);
        }
    }
    PutI16(h + seq::kSevstart, I16(h + seq::kSevstart) + int32_t(trk::kSize) * count);
    PutI16(h + seq::kTrackAreaSize, I16(h + seq::kTrackAreaSize) + int32_t(trk::kSize) * count);
    SongRecacheCurrent();
    return have + count;
}

// Returns the number of the deleted track, or kRefused; a t out of range means the last track.
// Launches on the track are removed first, then the record is cut out and the launches behind it
// are renumbered from the lowest track up: deleting track 2 of 4 turns -3 into -2 and then -4 into
// -3.
uint32_t DeleteTrack(int32_t folder, int t) {
    int count = GetFolderTrackCount(folder);
    if (count == 0) {
        app::ShowAlert(1, kAlertNothingToDelete);
        return kRefused;
    }
    if (t < 1 || t > count) t = count;
    bool has_launches = false;
    for_each_launch(folder, [&](Addr e) {
        if (I16(e + 14) == -t) has_launches = true;
        return !has_launches;
    });
    SongChange lock;
    if (has_launches) {
        // The second button, OK, answers 2; any other answer returns before the folder is changed.
        if (app::ShowAlert(1, kAlertObjectsInTrack) != 2) return kRefused;
        // Only after the answer: a track the user keeps keeps its recordings.
        if (auto f = Services().track_objects_deleting) f(folder, t);
        // The walk only marks the launches and the compaction after it removes them, so the list
        // does not shift under the walk.
        for_each_launch(folder, [&](Addr e) {
            if (I16(e + 14) == -t) MarkEventDeleted(e);
            return true;
        });
        CompactEventList(kTableSequences, folder, false);
    }
    Addr r = FolderTrackRecordOf(folder, t);
    if (Failed(ArenaShiftData(r, -int32_t(trk::kSize)))) return kRefused;
    Addr h = seq_header(folder);
    PutI16(h + seq::kSevstart, I16(h + seq::kSevstart) - int32_t(trk::kSize));
    PutI16(h + seq::kTrackAreaSize, I16(h + seq::kTrackAreaSize) - int32_t(trk::kSize));
    // The launches of the tracks behind follow their records, so none names a wrong track.
    for (int k = t + 1; k <= count; ++k)
        MoveLaunchesToTrack(folder, k - 1, k - 2, true);
    SongRecacheCurrent();
    return uint32_t(t);
}

// Overwrites the target record, or does nothing if either record is missing. The copy loses bit
// 0x10 of kFlags2, which InitTrackRecord sets in a fresh record.
void CopyTrackRecord(int32_t from_folder, int from_track, int32_t to_folder, int to_track) {
    Addr a = FolderTrackRecordOf(from_folder, from_track), b = FolderTrackRecordOf(to_folder, to_track);
    if (!a || !b) return;
    std::memmove(P(b), P(a), trk::kSize);
    PutB(b + trk::kFlags2, B(b + trk::kFlags2) & ~0x10);
}

// The target folder must have no tracks: its area size is set to the copied size, not added to, so
// ResolveAlias clears the old records first. The result is 0 also when there is nothing to copy,
// and 1 when no room can be made.
int CloneFolderTracks(int32_t from, int32_t to) {
    int count = GetFolderTrackCount(from);
    if (!IsSequenceFolder(to) || count == 0) return 0;
    int32_t bytes = count * int32_t(trk::kSize);
    // The records are copied out first, because the shift may move the source folder.
    std::vector<uint8_t> records(P(seq_header(from) + seq::kSize), P(seq_header(from) + seq::kSize) + bytes);
    SongChange lock;
    if (Failed(ArenaShiftData(seq_header(to) + seq::kSize, bytes))) return 1;
    Addr h = seq_header(to);
    std::memcpy(P(h + seq::kSize), records.data(), records.size());
    PutI16(h + seq::kSevstart, I16(h + seq::kSevstart) + bytes);
    PutI16(h + seq::kTrackAreaSize, bytes);
    return 0;
}

// Cuts out the whole track area and pulls the events up behind the header. The launches keep their
// track words, and a folder without tracks counts as done.
int ClearFolderTracks(int32_t n) {
    Addr h = seq_header(n);
    int32_t bytes = I16(h + seq::kTrackAreaSize);
    if (is_null(h) || bytes <= 0) return 0;
    SongChange lock;
    if (Failed(ArenaShiftData(h + seq::kSize, -bytes))) return 1;
    h = seq_header(n);
    PutI16(h + seq::kSevstart, I16(h + seq::kSevstart) - bytes);
    PutI16(h + seq::kTrackAreaSize, 0);
    return 0;
}

// Runs one operation on the tracks of folder, or of every folder in use when folder is negative.
// Operations 0 and 2 return the first track whose object is a, and 10 returns how many tracks have
// it. The others change records and return -1, which is also the answer when nothing is found.
int32_t FolderTracksApply(int32_t folder, int operation, int32_t a, int32_t b) {
    int32_t result = -1;
    int counted = 0;
    auto apply = [&](int32_t f) -> bool {
        int count = GetFolderTrackCount(f);
        for (int t = 1; t <= count; ++t) {
            Addr r = FolderTrackRecordOf(f, t);
            int32_t obj = le16(P(r + trk::kObject));
            switch (operation) {
            case 0:
            case 2:
                if (obj == a) {
                    result = t;
                    return false;
                }
                break;
            case 1:
                if (obj == b) platform::put_le16(P(r + trk::kObject), uint16_t(a));
                break;
            case 3:
                PutB(r + trk::kFlags2, uint8_t(B(r + trk::kFlags2) & ~a));
                break;
            case 4:
                PutB(r + trk::kFlags3, uint8_t(a ? B(r + trk::kFlags3) | 1 : B(r + trk::kFlags3) & ~1));
                break;
            case 5:
                if (obj == b)
                    PutB(r + trk::kFlags3, uint8_t(a ? B(r + trk::kFlags3) | 1 : B(r + trk::kFlags3) & ~1));
                break;
            case 6:
            case 8:
                PutB(r + trk::kSetting, uint8_t(a));
                break;
            case 7: {
                Addr o = EnvObjectByNumber(obj);
                // A track keeps its setting when its object is missing or has 17 in byte 81.
                if (o && B(o + 81) != 17) PutB(r + trk::kSetting, uint8_t(a));
                break;
            }
            case 9:
                PutB(r + trk::kFlags2, uint8_t(a ? B(r + trk::kFlags2) | 0x20 : B(r + trk::kFlags2) & ~0x20));
                break;
            case 10:
                if (obj == a) result = ++counted;
                break;
            case 11:
                PutB(r + trk::kFlags2, B(r + trk::kFlags2) & ~0x40);
                break;
            default:
                break;
            }
        }
        return true;
    };
    if (folder >= 0) {
        apply(folder);
    } else {
        uint32_t bytes = TableByteSize(kTableSequences);
        // Sequence numbers are byte offsets into the table, hence the step of four. A false from
        // apply ends the loop, so the first match also stops the search through later folders.
        for (uint32_t n = 0; n < bytes; n += 4)
            if (SequenceSlotState(int32_t(n)) < 2 && IsSequenceFolder(int32_t(n)) && !apply(int32_t(n)))
                break;
    }
    return result;
}

// ---- Aliases --------------------------------------------------------------------------------

int32_t GetAliasOriginal(int32_t n) {
    Addr h = seq_header(n);
    return is_null(h) ? 0 : I32(h + seq::kAliasOriginal);
}

// Links n to original, or with original 0 only removes the link. A missing n changes nothing.
void MakeSequenceAlias(int32_t n, int32_t original, bool rename) {
    Addr h = seq_header(n);
    if (is_null(h)) return;
    // Follows a chain of aliases to its end: if 8 is an alias of 4, making 12 an alias of 8 links
    // it to 4. The guard stops after 40 steps if the chain loops.
    for (int guard = 0; original != 0 && GetAliasOriginal(original) != 0 && guard < kMaxDepth; ++guard)
        original = GetAliasOriginal(original);
    if (original == n) return; // a sequence is never an alias of itself
    PutW(h + seq::kAliasOriginal, uint32_t(original));
    if (original != 0) {
        Addr o = seq_header(original);
        // Only the folder bit is taken from the original, so IsFolder gives the same answer for
        // both; the other bits of the byte stay.
        PutB(h + seq::kFolderByte, uint8_t((B(h + seq::kFolderByte) & ~seq::kFolderBit) |
                                           (B(o + seq::kFolderByte) & seq::kFolderBit)));
        PutB(h + seq::kTable111, 0);
        if (rename) {
            char name[seq::kNameSize] = {};
            std::strncpy(name, SequenceNameOf(h), seq::kNameSize - 1);
            SetSequenceName(h, AppendNameSuffix(name, " Alias").c_str());
        }
    }
}

// Gives an alias its own copy of the original's contents; a sequence that is no alias is left
// alone. The link is cleared only once the copy has succeeded, so a failed copy returns 1 with the
// link in place. The track records are cleared before cloning because CloneFolderTracks expects
// none.
int ResolveAlias(int32_t n) {
    int32_t original = GetAliasOriginal(n);
    if (original == 0) return 0;
    SongChange lock;
    if (CopySongObjects(nullptr, kTableSequences, original, kTableSequences, n, 0, 0x440) == -1) return 1;
    PutW(seq_header(n) + seq::kAliasOriginal, 0);
    ClearFolderTracks(n);
    CloneFolderTracks(original, n);
    Post(563, ParentFolderOf(original), 0);
    return 0;
}

void ReplaceAliasTarget(int32_t new_original, int32_t old_original) {
    // The walk callback takes no context, so the pair is passed through the walk's own state.
    FolderWalkState& w = SongModel().walk;
    // The earlier pair is saved and put back at the end, so a replacement made during another one
    // does not disturb it.
    int32_t saved_new = w.replace_new, saved_old = w.replace_old;
    w.replace_new = new_original;
    w.replace_old = old_original;
    FolderWalkEvents(
        root_folder(), ev::kStatusLaunch,
        [](Addr e, int32_t) {
            int32_t x = le16(P(e + 12));
            FolderWalkState& ws = SongModel().walk;
            // Only links that name the old original are changed, so aliases of other sequences
            // keep theirs.
            if (GetAliasOriginal(x) == ws.replace_old)
                PutW(seq_header(x) + seq::kAliasOriginal, uint32_t(ws.replace_new));
        },
        1);
    w.replace_new = saved_new;
    w.replace_old = saved_old;
}

// ---- Walker ---------------------------------------------------------------------------------

void MarkAllSequences() {
    uint32_t bytes = TableByteSize(kTableSequences);
    for (uint32_t n = 0; n < bytes; n += 4) {
        if (SequenceSlotState(int32_t(n)) > 1) continue;
        Addr h = seq_header(int32_t(n));
        // Bit value 1 is the mark that take_mark tests; it clears both bits when it takes it.
        PutB(h + seq::kFlags, B(h + seq::kFlags) | 3);
    }
}

// Takes a sequence's mark for this walk; false when it was taken already (a second visit).
static bool take_mark(int32_t n) {
    Addr h = seq_header(n);
    if (is_null(h)) return false;
    if (!(B(h + seq::kFlags) & 1)) return false;
    PutB(h + seq::kFlags, B(h + seq::kFlags) & ~3);
    return true;
}

// Visits the launches of one folder and goes down into the folders they launch. In the top folder
// only selected launches are taken unless flag 1 is set; further down selection does not matter.
// Flag 2 runs the callback for launches of folders, whatever status was asked for, and flag 4
// stops the descent.
static void walk_folder(int32_t folder, bool top, uint32_t flags) {
    FolderWalkState& w = SongModel().walk;
    if (CheckStructureDepth(w.depth)) return;
    if (w.before_folder) w.before_folder(folder);
    // The changed mark is cleared on entry and put back on exit, so after_folder runs for the
    // folder during whose own visit it was set, and an inner folder does not affect the outer one.
    bool saved_changed = w.changed;
    w.changed = false;
    uint32_t offset = 0;
    for (;;) {
        // List, address and limit are worked out anew in each round from the folder number and an
        // offset, because a callback may move data in the arena.
        Addr list = EventsOfObject(kTableSequences, folder);
        Addr e = FirstEventAt(list) + offset;
        Addr limit = std::min<Addr>(Recvec(S()) + kTailBytes, S()->end());
        if (e + ev::kUnit > limit || IsEndWord(W(e))) break;
        uint32_t bytes = NextEvent(e) - e;
        uint8_t st = UnitStatus(e);
        bool take = is_launch_kind(st) && bytes >= 18 && (!top || (flags & 1) || UnitSelected(e));
        if (!take) {
            offset += bytes;
            continue;
        }
        w.deleted = false;
        if (st == ev::kStatusLaunch) {
            int32_t target = le16(P(e + 12));
            // A sequence that was already visited in this walk, or is missing, is counted and
            // passed over. Folders that launch each other in a circle therefore cannot recurse
            // without end.
            if (!take_mark(target)) {
                ++w.circular_reports;
                offset += bytes;
                continue;
            }
            if (IsSequenceFolder(target)) {
                if ((flags & 2) && w.callback) {
                    w.callback(e, folder);
                    ++w.count;
                }
                if (!(flags & 4) && !w.deleted) {
                    ++w.depth;
                    walk_folder(target, false, flags);
                    --w.depth;
                }
                if (!w.deleted) offset += bytes;
                continue;
            }
        }
        // A negative status accepts launches of any kind; otherwise it must match exactly.
        if (w.status < 0 || st == w.status) {
            if (w.callback) w.callback(e, folder);
            ++w.count;
        }
        // After a deletion the next event has slid into this place, so the offset stays. With two
        // events of 24 bytes, deleting the first leaves the offset at 0, where the second now
        // stands.
        if (!w.deleted) offset += bytes;
    }
    if (w.changed && w.after_folder) w.after_folder(folder);
    w.changed = saved_changed;
}

// Runs a walk and leaves its count in last_count; the return value is 0 in every case. It may be
// called from a callback: the outer state is saved, and the depth goes on from the outer one, so
// nested walks share the depth limit. Hooks already set in the walk state stay in force. A start
// that is not a folder gets one callback, for its launch in its parent.
int FolderWalkEvents(int32_t start, int status, WalkCallback callback, uint32_t flags) {
    SongModelState& m = SongModel();
    FolderWalkState saved = m.walk;
    m.walk.callback = callback;
    m.walk.status = status;
    m.walk.count = 0;
    m.walk.circular_reports = 0;
    int outer_depth = saved.depth;
    m.walk.depth = outer_depth + 1;
    MarkAllSequences();
    if (start == root_folder() || IsSequenceFolder(start)) {
        // The start's mark is taken at once, so a launch of it further down counts as already
        // visited.
        take_mark(start);
        walk_folder(start, true, flags);
    } else {
        Addr launch = FindLaunchOfSequenceInParent(start);
        if (launch && callback) {
            callback(launch, m.found_parent);
            ++m.walk.count;
        }
    }
    int count = m.walk.count;
    int circular = m.walk.circular_reports;
    int32_t replace_new = m.walk.replace_new, replace_old = m.walk.replace_old;
    m.walk = saved;
    // Restoring the saved state overwrites the results of this walk, so they are put back on top
    // of it.
    m.walk.circular_reports = circular;
    m.walk.last_count = count;
    m.walk.replace_new = replace_new;
    m.walk.replace_old = replace_old;
    // The inner walk has taken marks that the outer one still needs to find, so they are set
    // again.
    if (outer_depth > 0) MarkAllSequences();
    return 0;
}

} // namespace mizar::song
