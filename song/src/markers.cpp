// Text blocks, the marker list, marker lookup and names, the marker commands and the load
// clean-up of text blocks.
#include "song/markers.h"

#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "detail.h"
#include "song/events.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/unit_scan.h"

namespace mizar::song {

using namespace detail;

namespace {

// Keeps the song's markers and the text blocks that hold their names. A marker is an event of at
// least three 6-byte units in one global list: the second unit stores its length and the third its
// block number, both negated. Edits go through the arena, which can move objects, so code that
// allocates or resizes keeps offsets or numbers and derives addresses afresh. On top sit the
// lookups by position and number, and MarkerCommand, which drives them from the current song
// position. RebuildTextBlockUse reconciles blocks with their users and deletes what nobody refers
// to.
constexpr const char* kAlertIllegalBlock = "[1][Illegal text block.][Exit]";
constexpr const char* kAlertTooLong = "[1][Text too long!][Cancel]";
constexpr const char* kAlertIllegalFormat = "[1][Illegal Text Formatsize][Exit]";
constexpr uint8_t kUndoMarkers = 13;
constexpr int32_t kNearStart = 10240;     // "just after a marker" for locating backwards
constexpr int32_t kNearPlaying = 0x78000; // the same while playing
// One step of the position grid, since marker positions keep their low byte clear.
constexpr int32_t kDefaultLength = 256;
constexpr int kDisplayMax = 60;

// Head fields are read unsigned, so a block larger than 32767 bytes does not appear to have a
// negative size.
uint16_t U16(Addr a) {
    return uint16_t(I16(a));
}
void PutU16(Addr a, uint16_t v) {
    PutI16(a, int16_t(v));
}

int32_t song_position() {
    return int32_t(HeaderU32(S(), hdr::kSongPosition));
}

// Gives 0 when the song has no marker list. The address is good only until the arena moves, so
// callers ask again after an allocation.
Addr marker_object() {
    if (ObjectSlotStateCurrent(kTableGlobalTracks, kMarkerListObject) > 1) return 0;
    return SongTableLookup(kTableGlobalTracks, kMarkerListObject);
}

// Three units are required because the block number is read from byte 12.
bool is_marker(Addr e) {
    return UnitStatus(e) == kMarkerStatus && EventUnitCount(e) >= 3;
}

int32_t position_of(Addr e) {
    return WordPosition(UnitWord(e));
}

void post(int code) {
    if (auto p = Markers().post) p(code);
}

void finish_command() {
    if (auto c = Markers().enable_catch) c();
}

// The song position is written even when no locate service is installed.
void locate(int32_t position, int mode) {
    SetHeaderU32(S(), hdr::kSongPosition, uint32_t(position));
    if (auto l = Markers().locate) l(position, mode);
}

bool playing() {
    auto p = Markers().is_playing;
    return p && p();
}

// `f` returns true to go on and false to stop. It may mark events deleted but must not compact or
// resize the list, as the walk continues from `e`.
template <typename F> void for_each_marker(F f) {
    Addr list = MarkerListEvents();
    if (!list) return;
    for (Addr e = FirstEventAt(list); !EventListEndsAt(e); e = NextEvent(e))
        if (is_marker(e) && !f(e)) return;
}

} // namespace

MarkerServices& Markers() {
    // Callbacks may be unset; the code here tests each one before calling it.
    static MarkerServices s;
    return s;
}

MarkerState& MarkerProgramState() {
    static MarkerState s;
    return s;
}

// ---- Text blocks ----------------------------------------------------------------------------

Addr TextBlockByIndex(int32_t n) {
    // A block number is a byte offset into a table of 4-byte slots, so valid numbers are 0, 4, 8
    // and so on.
    if (n < 0 || (n & 3) || ObjectSlotStateCurrent(kTableTextBlocks, n) > 1) return 0;
    SongArena* s = S();
    Addr b = SongTableLookup(kTableTextBlocks, n);
    if (!b || b == NullObject(s) || !s->contains(b + kTextStart)) return 0;
    // A loaded song may hold anything here: the head must describe a block inside the song.
    const uint16_t size = U16(b + tb::kSize);
    if (size < kTextStart || !s->contains(b + size)) return 0;
    return b;
}

std::string TextBlockText(int32_t n) {
    Addr b = TextBlockByIndex(n);
    if (!b) return {};
    // The text runs from its start offset to the start of the formatting. Offsets that are out of
    // order or pass the block's size give an empty string, and strnlen stays inside the text part
    // even if no zero byte ends it.
    uint16_t start = U16(b + tb::kTextStart), end = U16(b + tb::kFormatStart);
    if (start < kTextStart || end < start || end > U16(b + tb::kSize)) return {};
    const char* p = reinterpret_cast<const char*>(P(b + start));
    return std::string(p, strnlen(p, end - start));
}

// Replaces the text and, if `format` is given, the formatting behind it. Returns 1 once the text
// is stored and 0 when it is refused. A negative `length` means a zero-terminated text.
int WriteEventTextBlock(int32_t n, const char* text, int32_t length, const TextFormat* format) {
    Addr b = TextBlockByIndex(n);
    if (!b || !text) return 0;
    if (length < 0) length = int32_t(std::strlen(text));
    // Room for a closing zero, rounded up to an even size: 4 characters need 5 bytes and take 6,
    // while 5 characters take 6 as well.
    int32_t needed = length + 1;
    if (needed & 1) ++needed;
    // Overlong text is cut, not refused, and one byte stays free for the zero.
    if (needed > kTextBytesMax) {
        needed = kTextBytesMax;
        length = kTextBytesMax - 1;
    }
    const int32_t start = U16(b + tb::kTextStart);
    const int32_t present = int32_t(U16(b + tb::kFormatStart)) - start;
    const int32_t size = U16(b + tb::kSize);
    if (present < 0) {
        app::ShowAlert(1, kAlertIllegalBlock);
        return 0;
    }
    // Whatever lies behind the text part. In a damaged block this can be negative; then new
    // formatting is refused, while a plain text write counts it as 0.
    const int32_t old_format = size - (start + present);
    int32_t new_format = old_format;
    if (format) {
        // The formatting is checked before anything changes, so a block whose formatting cannot
        // be stored keeps its old text as well.
        if (old_format < 0) {
            app::ShowAlert(1, kAlertIllegalFormat);
            return 0;
        }
        if (format->type != 21 && format->type != 22) return 0;
        new_format = int32_t(format->bytes.size()) + (format->bytes.size() & 1);
    }
    const int32_t diff = needed - present;
    // Tests the final size of text and formatting together, before the first shift. With 6 bytes
    // present and 8 new characters, `needed` is 10 and `diff` is 4.
    if (int64_t(size) + diff + (new_format - std::max(old_format, 0)) > kTextBlockMax) {
        app::ShowAlert(1, kAlertTooLong);
        return 0;
    }
    if (diff != 0) {
        SongChange lock;
        Tracker follow;
        // A failed shift returns before the head is touched, so the block still describes its old
        // text.
        if (Failed(ArenaShiftData(b + Addr(start), diff))) return 0;
        // The shift may have moved the block, so its address is taken through the tracker before
        // the head is written.
        b = follow(b);
        PutU16(b + tb::kSize, uint16_t(size + diff));
        PutU16(b + tb::kFormatStart, uint16_t(start + needed));
    }
    std::memcpy(P(b + Addr(start)), text, size_t(length));
    // Clears the rest of the text part, at least one byte, which ends the string and hides
    // leftovers of a longer text.
    std::memset(P(b + Addr(start + length)), 0, size_t(needed - length));
    if (format) {
        const int32_t fstart = start + needed;
        const int32_t cur = int32_t(U16(b + tb::kSize)) - fstart;
        // With 10 bytes present and 6 wanted, the shift is -4 at offset 6 of the formatting; with
        // 4 present and 8 wanted, it is +4 at offset 4.
        if (new_format != cur) {
            SongChange lock;
            Tracker follow;
            // Growing adds bytes at the object's end; shrinking takes them from inside the part.
            const int32_t at = fstart + std::max(0, std::min(cur, new_format));
            // The new text is already in place here, so the result is 1 although the formatting
            // was not stored.
            if (Failed(ArenaShiftData(b + Addr(at), new_format - std::max(cur, 0)))) return 1;
            b = follow(b);
            PutU16(b + tb::kSize, uint16_t(fstart + new_format));
        }
        if (!format->bytes.empty())
            std::memcpy(P(b + Addr(fstart)), format->bytes.data(), format->bytes.size());
        // Formatting of odd length was rounded up, so its padding byte is zeroed.
        if (new_format > int32_t(format->bytes.size())) PutB(b + Addr(fstart + new_format - 1), 0);
        PutU16(b + tb::kFormatType, format->type);
    }
    return 1;
}

namespace {

// A fresh 18-byte block: its number, or -1.
int32_t alloc_block() {
    SongArena* s = S();
    Addr slot = AllocMasterPointer(kTableTextBlocks, int32_t(kTextStart));
    if (!slot) return -1;
    // The number is the slot's distance from the table start: the first slot gives 0, the second
    // 4.
    int32_t n = int32_t(slot - TableStart(s, kTableTextBlocks));
    Addr b = ReadU32(s, slot);
    std::memset(P(b), 0, kTextStart);
    // Size, text start and format start all equal 18, which describes an empty text and no
    // formatting.
    PutU16(b + tb::kSize, uint16_t(kTextStart));
    PutU16(b + tb::kTextStart, uint16_t(kTextStart));
    PutU16(b + tb::kFormatStart, uint16_t(kTextStart));
    return n;
}

} // namespace

int32_t CreateTextBlock(const char* text) {
    int32_t n = alloc_block();
    if (n == 0) {
        // Object 0 is never used for text: it keeps an empty text, and the caller gets another.
        WriteEventTextBlock(0, "", 0, nullptr);
        n = alloc_block();
    }
    if (n < 0) return -1;
    // If the text cannot be stored, the fresh block is given back, so no block without a user is
    // left behind.
    if (!WriteEventTextBlock(n, text ? text : "", -1, nullptr)) {
        DeleteTextBlock(n);
        return -1;
    }
    return n;
}

void DeleteTextBlock(int32_t n) {
    // Block 0 is never deleted here, and a number without a valid block, such as the -1 of a
    // non-marker, is ignored.
    if (n <= 0 || !TextBlockByIndex(n)) return;
    seqdelete(kTableTextBlocks, n);
}

// ---- Markers --------------------------------------------------------------------------------

Addr MarkerListEvents() {
    return marker_object() ? EventsOfObject(kTableGlobalTracks, kMarkerListObject) : 0;
}

int32_t MarkerTextBlockNumber(Addr e) {
    if (!is_marker(e) || UnitData1(e) != 0) return -1;
    // Undoes the negation made in CreateMarker: 0xFFFFFFF8 gives block 8.
    return -int32_t(UnitWord(e + 12));
}

Addr MarkerTextBlock(Addr e) {
    return TextBlockByIndex(MarkerTextBlockNumber(e));
}

int32_t MarkerLength(Addr e) {
    return is_marker(e) ? -int32_t(UnitWord(e + 6)) : 0;
}

void SetMarkerLength(Addr e, int32_t length) {
    // The unit must stay a continuation unit: lengths below one tick become one tick.
    if (length < 1) length = kDefaultLength;
    // Negated, the length sets the top bit that marks a continuation unit: 256 is stored as
    // 0xFFFFFF00.
    PutW(e + 6, uint32_t(-length));
}

Addr CreateMarker(int32_t position, int32_t length, const char* text, bool make_undo, int snap_mode) {
    MarkerServices& sv = Markers();
    if (!S()) return 0;
    // The undo step comes before any change to the song; a result of 1 from it cancels the
    // command.
    if (make_undo && sv.make_undo && sv.make_undo(kUndoMarkers, kMarkerListObject, 0) == 1) return 0;
    if (snap_mode && sv.snap) position = sv.snap(position, -1, snap_mode);
    // Clamped after snapping, because the snapped position may lie outside the range. Clearing the
    // low byte turns 0x123456 into 0x123400.
    position = std::clamp(position, ev::kMinPosition, ev::kMaxPosition) & 0x7FFFFF00;
    if (!GlobalListGetOrCreate(kMarkerListObject)) return 0;
    Addr e = InsertEventIfMissing(marker_object(), position, kMarkerStatus, 0, 0, 0, 2);
    if (!e) return 0;
    // CreateTextBlock allocates in the arena and can move the marker list, so the event is
    // remembered by its offset and found again afterwards.
    const int32_t offset = int32_t(e - marker_object());
    int32_t n = CreateTextBlock(text ? text : "");
    e = marker_object() + Addr(offset);
    if (n < 0) {
        // Without a text block the inserted event is taken out again, so no half-built marker
        // stays in the list.
        MarkEventDeleted(e);
        CompactEventList(kTableGlobalTracks, kMarkerListObject, false);
        return 0;
    }
    SetMarkerLength(e, length);
    // Block 8 is stored as 0xFFFFFFF8, whose top bit keeps this a continuation unit. A stored 0
    // would lack that bit, which is why CreateTextBlock does not hand out block 0.
    PutW(e + 12, uint32_t(-n));
    return e;
}

Addr CreateDefaultMarker(int32_t position, int32_t length, int snap_mode) {
    MarkerState& st = MarkerProgramState();
    return CreateMarker(position, length, st.default_name.c_str(), !st.no_undo, snap_mode);
}

Addr FindMarkerOfTextBlock(int32_t n) {
    Addr found = 0;
    for_each_marker([&](Addr e) {
        if (MarkerTextBlockNumber(e) != n) return true;
        found = e;
        return false;
    });
    return found;
}

// Mode -1 gives the first marker, -2 the one the position lies in, and -3 one that started less
// than a quarter note before. Other modes compare snapped positions. The walks stop early, which
// relies on the list being sorted by position.
Addr FindMarkerAt(int32_t position, int mode) {
    position &= 0x7FFFFF00;
    Addr found = 0;
    if (mode == -1) {
        for_each_marker([&](Addr e) {
            found = e;
            return false;
        });
        return found;
    }
    if (mode == -2 || mode == -3) {
        for_each_marker([&](Addr e) {
            int32_t start = position_of(e);
            if (start > position) return false;
            int32_t end = start + MarkerLength(e);
            bool inside = mode == -2 ? position < end : position - start < kQuarterNote;
            // Each later start overwrites the result, even with 0, so only the last marker begun
            // counts. With one marker from 0 to 4096 and another from 1024 to 1280, position 2048
            // finds none. The end itself is outside.
            found = inside ? e : 0;
            return true;
        });
        return found;
    }
    auto snap = Markers().snap;
    // A marker matches if its snapped start lies between this lower bound and the position; the
    // last match wins. Without a snap service both bounds are equal, so only an exact start is
    // found.
    int32_t low = snap ? snap(position, -1, mode | 0x200) : position;
    for_each_marker([&](Addr e) {
        int32_t start = position_of(e);
        // Starts up to 256 past the position are still tried, since snapping may pull them back.
        if (start > position + 256) return false;
        int32_t s = snap ? snap(start, -1, mode) : start;
        if (s >= low && s <= position) found = e;
        return true;
    });
    return found;
}

// Numbers count from 0 in list order; a negative or too large one gives 0.
Addr MarkerByNumber(int n) {
    Addr found = 0;
    for_each_marker([&](Addr e) {
        if (n-- != 0) return true;
        found = e;
        return false;
    });
    return found;
}

int MarkerNumberOf(Addr event) {
    int k = 0, found = -1;
    for_each_marker([&](Addr e) {
        // Compared by address, so `event` must have been fetched since the list last moved; an
        // unknown address gives -1.
        if (e == event) {
            found = k;
            return false;
        }
        ++k;
        return true;
    });
    return found;
}

int MarkerCount() {
    int k = 0;
    for_each_marker([&](Addr) {
        ++k;
        return true;
    });
    return k;
}

// Skips leading blanks and line ends, takes the first line up to 60 characters and puts the number
// in place of the first '#'.
std::string MarkerDisplayNameOf(const std::string& text, int number) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    std::string line = text.substr(i);
    line = line.substr(0, line.find_first_of("\r\n"));
    if (line.size() > size_t(kDisplayMax)) line.resize(kDisplayMax);
    size_t h = line.find('#');
    if (h != std::string::npos) {
        const bool two = h + 1 < line.size() && line[h + 1] == '#';
        std::string digits = std::to_string(number);
        const size_t width = two ? 2 : 1;
        // Two signs reserve two places: "Part ##" becomes "Part  7" for 7 and "Part 12" for 12. A
        // longer number widens the text, hence the second trim to 60.
        if (digits.size() < width) digits = std::string(width - digits.size(), ' ') + digits;
        line.replace(h, width, digits);
        if (line.size() > size_t(kDisplayMax)) line.resize(kDisplayMax);
    }
    return line;
}

std::string MarkerDisplayName(Addr e) {
    int32_t n = MarkerTextBlockNumber(e);
    if (n < 0) return {};
    // Numbers count from 0 internally and from 1 on display.
    return MarkerDisplayNameOf(TextBlockText(n), MarkerNumberOf(e) + 1);
}

std::string MarkerText(Addr e) {
    int32_t n = MarkerTextBlockNumber(e);
    return n < 0 ? std::string() : TextBlockText(n);
}

void SelectMarkerEvent(Addr event, int flags) {
    if (!event) return;
    SelectEvent(kTableGlobalTracks, kMarkerListObject, event, flags, false);
    post(560);
}

void DeleteMarker(Addr event) {
    MarkerServices& sv = Markers();
    if (!is_marker(event)) return;
    // The undo step runs before the edit and may move the list, so the event is carried across it
    // as an offset.
    const int32_t offset = int32_t(event - marker_object());
    if (sv.set_undo_text) sv.set_undo_text("Delete Marker");
    if (sv.make_undo && sv.make_undo(kUndoMarkers, kMarkerListObject, 0) == 1) return;
    event = marker_object() + Addr(offset);
    // Read before the event goes: after compaction this address no longer belongs to the marker,
    // and its block could not be found.
    int32_t n = MarkerTextBlockNumber(event);
    MarkEventDeleted(event);
    CompactEventList(kTableGlobalTracks, kMarkerListObject, false);
    DeleteTextBlock(n);
    post(560);
}

int GotoMarkerNumber(int code) {
    Addr m = MarkerByNumber(code & 0xFF);
    if (!m) return 0;
    // Bit 0x100 only asks whether the marker exists; nothing is selected or moved.
    if (code & 0x100) return 1;
    SelectMarkerEvent(m, 0);
    // Looked up again by number, so the address from before the selection is not relied on.
    locate(position_of(MarkerByNumber(code & 0xFF)), 0);
    return 1;
}

int GotoMarkerKeyCommand(int n) {
    // Keys count from 1, so key 3 goes to marker number 2.
    return GotoMarkerNumber(n - 1);
}

void ValidateMarkerList() {
    Addr list = MarkerListEvents();
    if (list) ValidateEventList(list, 0);
}

// ---- Load clean-up --------------------------------------------------------------------------

namespace {

// Marks block n in use; `unmarked` counts the blocks (past block 0) still waiting for a user.
void mark_block(int32_t n, int32_t& unmarked) {
    Addr b = TextBlockByIndex(n);
    // A block with several users is counted down only once, which keeps `unmarked` equal to the
    // number of blocks still without one.
    if (!b || (B(b + tb::kFlags) & tb::kInUse)) return;
    PutB(b + tb::kFlags, B(b + tb::kFlags) | tb::kInUse);
    if (n >= 4) --unmarked;
}

// Text events of any event list keep their blocks. Every load walks every unit of the song here,
// so the walk jumps from one text event's first unit to the next; a continuation unit never holds
// an end word, so the list ends at its first end unit. Once every block has a user, no walk can
// change anything, so it stops there.
void mark_text_events(uint32_t table, int32_t& unmarked) {
    SongArena* s = S();
    const int32_t slots = int32_t(TableEnd(s, table) - TableStart(s, table));
    // The scan reads raw memory, so it is bounded by the used part of the arena and by its end,
    // whichever comes first.
    const Addr limit = std::min<Addr>(Recvec(s) + kTailBytes, s->end());
    const Addr lowest = s->base + hdr::kSize;
    for (int32_t k = 0; k < slots && unmarked > 0; k += 4) {
        // The marker list is skipped because RebuildTextBlockUse has already marked its blocks.
        if (table == kTableGlobalTracks && k == kMarkerListObject) continue;
        if (ObjectSlotStateCurrent(table, k) > 1 || !IsEventListObject(s, table, k)) continue;
        const Addr first = FirstEventAt(EventsOfObject(table, k));
        if (first < lowest || first >= limit) continue;
        const uint8_t* p = s->ptr(first);
        const uint32_t units = (limit - first) / ev::kUnit;
        uint32_t i = 0;
        // The scan returns a distance in units; reaching `units` means no further end or text unit
        // was found.
        while ((i += FindEndOrTextUnit(p + 6 * i, units - i)) < units) {
            const uint8_t* u = p + 6 * i;
            if (u[3] == 0x7f) break;
            const uint8_t status = u[0];
            uint32_t n = 1;
            // Counts the continuation units, recognised by the top bit of their fourth byte, so
            // that `i` can step over the whole event.
            while (i + n < units && u[6 * n + 3] >= 0x80)
                ++n;
            if (status == kMarkerStatus && n >= 3) mark_block(-int32_t(platform::le32(u + 12)), unmarked);
            // Text meta events keep their block's number in their last unit.
            const int d1 = u[5] & 0x7F;
            if ((status & 0xF0) == 0x70 && (d1 == 60 || d1 == 61) && n >= 2)
                mark_block(-int32_t(platform::le32(u + 6 * (n - 1))), unmarked);
            i += n;
        }
    }
}

} // namespace

// Clears all use marks, lets markers claim their blocks first, then the other text events, and
// finally deletes unclaimed blocks from number 4 on. Block 0 always stays.
void RebuildTextBlockUse() {
    SongArena* s = S();
    if (!s) return;
    const int32_t slots = int32_t(TableEnd(s, kTableTextBlocks) - TableStart(s, kTableTextBlocks));
    for (int32_t n = 0; n < slots; n += 4)
        if (Addr b = TextBlockByIndex(n))
            PutB(b + tb::kFlags, B(b + tb::kFlags) & ~(tb::kInUse | tb::kUsedTwice));
    bool deleted = false;
    for_each_marker([&](Addr e) {
        Addr b = MarkerTextBlock(e);
        // A marker whose block is missing or already claimed by an earlier marker is deleted, so
        // the remaining ones each own a block. The shared block is flagged for TextBlockForEdit.
        if (!b || (B(b + tb::kFlags) & tb::kInUse)) {
            if (b) PutB(b + tb::kFlags, B(b + tb::kFlags) | tb::kUsedTwice);
            MarkEventDeleted(e);
            deleted = true;
        } else {
            PutB(b + tb::kFlags, B(b + tb::kFlags) | tb::kInUse);
        }
        return true;
    });
    // Compaction waits until the walk is over, as it shifts the events that the walk steps
    // through.
    if (deleted) CompactEventList(kTableGlobalTracks, kMarkerListObject, false);
    int32_t unmarked = 0;
    for (int32_t n = 4; n < slots; n += 4)
        if (Addr b = TextBlockByIndex(n); b && !(B(b + tb::kFlags) & tb::kInUse)) ++unmarked;
    mark_text_events(kTableSequences, unmarked);
    mark_text_events(kTableGlobalTracks, unmarked);
    for (int32_t n = 4; n < slots; n += 4) {
        Addr b = TextBlockByIndex(n);
        if (b && !(B(b + tb::kFlags) & tb::kInUse)) seqdelete(kTableTextBlocks, n);
    }
}

// Refreshes the use marks, then gives the caller a copy if two markers claimed the block. If
// copying fails, the original number is returned.
int32_t TextBlockForEdit(int32_t n) {
    RebuildTextBlockUse();
    Addr b = TextBlockByIndex(n);
    if (b && (B(b + tb::kFlags) & tb::kUsedTwice)) {
        int32_t copy = CopyTextBlockFromSong(S(), n);
        if (copy >= 0) return copy;
    }
    return n;
}

// ---- Commands -------------------------------------------------------------------------------

namespace {

void locate_next() {
    const int32_t pos = song_position();
    Addr target = 0;
    for_each_marker([&](Addr e) {
        int32_t start = position_of(e);
        // Strictly later, so a song standing exactly on a marker moves on to the next one.
        if (start > pos) {
            target = e;
            return false;
        }
        return true;
    });
    if (target) locate(position_of(target), 0);
}

void locate_previous() {
    const int32_t pos = song_position();
    const int32_t near = playing() ? kNearPlaying : kNearStart;
    Addr before = 0, last = 0;
    for_each_marker([&](Addr e) {
        int32_t start = position_of(e);
        if (start >= pos) return false;
        before = last;
        last = e;
        return true;
    });
    // Shortly after a marker the one before it is meant. When stopped, with markers at 0x10000 and
    // 0x20000, position 0x20100 is 256 past the second and goes to the first; 0x23000 is 12288
    // past it, over the limit, and goes to the second.
    Addr target = last && pos - position_of(last) < near ? before : last;
    // With no marker to go back to, the song goes to the first bar.
    if (!target) {
        locate(ev::kBar1, 0);
        if (auto p = Markers().pause_playback_ms) p(200);
        return;
    }
    locate(position_of(target), 0);
}

void select_step(int direction) {
    const int32_t pos = song_position();
    Addr at = FindMarkerAt(pos, -2);
    // Outside any marker `k` is -1. Stepping forward then looks for the first marker after the
    // position, and with none there it keeps marker 0; stepping back does nothing.
    int k = at ? MarkerNumberOf(at) : -1;
    Addr target = 0;
    if (direction > 0) {
        target = MarkerByNumber(k + 1);
        if (!at) {
            for_each_marker([&](Addr e) {
                if (position_of(e) <= pos) return true;
                target = e;
                return false;
            });
        }
    } else {
        target = k > 0 ? MarkerByNumber(k - 1) : 0;
    }
    if (!target) return;
    // The position is read before selecting, so the target's address is not needed afterwards.
    int32_t p = position_of(target);
    SelectMarkerEvent(target, 0);
    locate(p, 0);
}

void markers_from_launches() {
    SongArena* s = S();
    int32_t folder = int16_t(HeaderU16(s, hdr::kCurrentFolder));
    if (SequenceSlotState(folder) > 1) return;
    struct Pending {
        int32_t position, length;
        std::string name;
    };
    // Positions, lengths and names are copied first, because CreateMarker changes the arena and
    // would leave `e` pointing at moved data.
    std::vector<Pending> todo;
    Addr list = EventsOfObject(kTableSequences, folder);
    for (Addr e = FirstEventAt(list); !EventListEndsAt(e); e = NextEvent(e)) {
        if (!UnitSelected(e) || (UnitStatus(e) & 0xF0) != ev::kStatusLaunch) continue;
        std::string name = Markers().launch_name ? Markers().launch_name(e) : std::string();
        todo.push_back({position_of(e), GetEventLength(e), name});
    }
    for (const Pending& p : todo) {
        // This also sees markers made earlier in this loop, so two launches at the same place give
        // one marker.
        if (FindMarkerAt(p.position, -3)) continue;
        CreateMarker(p.position, p.length,
                     p.name.empty() ? MarkerProgramState().default_name.c_str() : p.name.c_str(),
                     !MarkerProgramState().no_undo, 0);
    }
    post(560);
}

} // namespace

int MarkerCommand(int code) {
    MarkerServices& sv = Markers();
    // With bit 0x100 the command is not run; the answer only tells whether there is a song to run
    // it on.
    if (code & 0x100) return S() ? 1 : 0;
    if (!S()) return 0;
    const int32_t pos = song_position();
    switch (code) {
    case 0:
    case 1:
    case 9: {
        // No second marker is set within a quarter note after an existing one.
        if (FindMarkerAt(pos, -3)) break;
        MarkerState& st = MarkerProgramState();
        // Code 9 sets the marker without an undo step, whatever the program setting says.
        Addr m = CreateMarker(pos, kDefaultLength, st.default_name.c_str(), code != 9 && !st.no_undo, 0);
        if (m) SelectMarkerEvent(m, 0);
        break;
    }
    case 2:
        if (Addr m = FindMarkerAt(pos, -2)) DeleteMarker(m);
        post(560);
        break;
    case 3:
    case 7:
        if (sv.open_marker_text) sv.open_marker_text(-1, code == 7 ? 1 : 0);
        break;
    case 4:
    case 10: {
        Addr m = FindMarkerAt(pos, -2);
        if (!m) m = CreateDefaultMarker(pos, kDefaultLength, 0);
        if (!m) break;
        SelectMarkerEvent(m, 0);
        if (sv.open_marker_text)
            sv.open_marker_text(MarkerNumberOf(FindMarkerAt(pos, -2)), code == 10 ? 1 : 0);
        break;
    }
    case 5:
        locate_next();
        break;
    case 6:
        locate_previous();
        break;
    case 8:
        if (sv.goto_marker_dialog) sv.goto_marker_dialog();
        break;
    case 11:
        markers_from_launches();
        break;
    // Accepted as handled although it does nothing, unlike an unknown code, which returns 0 and
    // skips finish_command.
    case 12:
        break;
    case 13:
        select_step(1);
        break;
    case 14:
        select_step(-1);
        break;
    case 15:
        if (Addr m = FindMarkerAt(pos, -2); m && sv.rename_in_place) sv.rename_in_place(m, 30);
        break;
    case 16:
        if (Addr m = FindMarkerAt(pos, -2)) locate(position_of(m), 3);
        break;
    default:
        return 0;
    }
    finish_command();
    return 1;
}

} // namespace mizar::song
