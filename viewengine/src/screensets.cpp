// Screensets: storing the open windows of a song as records of its window table and recalling
// them, the lock, copying between songs and through the clipboard, the Windows menu's items and
// the switch of windows when the engine's song changes.
#include "viewengine/screensets.h"

#include "app/cursors.h"
#include "app/documents.h"
#include "app/menu_items.h"
#include "app/platform/alert.h"
#include "app/platform/deferred_calls.h"
#include "app/shell_globals.h"
#include "app/shell_hooks.h"
#include "app/window_geometry.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "song/file/song_file.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/clipboard.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/key_names.h"
#include "viewengine/messages.h"
#include "viewengine/screenset_defaults.h"
#include "viewengine/song_images.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mizar::view {

namespace {

using song::Addr;
using song::SongArena;

constexpr uint32_t kWindowsHidden = 887; // song header: its windows were stored and closed
constexpr uint32_t kSongScreenset = 294;
constexpr uint16_t kMsgScreensetNumber = 1054, kMsgMarkerViews = 1046;
constexpr uint16_t kMatrixType = 0x7042, kScoreType = 0x7048;
constexpr size_t kContent184 = 184;
constexpr uint16_t kMenuLock = 127, kMenuPaste = 126, kMenuCopy = 0;

// The lock in here is the working value. The place-0 record holds the one kept in the song:
// ScreensetLockChanged reads it on a recall, SaveScreensetWindows and the menu write it back.
ScreensetState g_state;
int g_storing_number = 0; // the screenset a running store writes

// The screenset a song's windows are stored in: its own number, else the program's.

uint16_t u16(const uint8_t* p, size_t at) {
    return platform::le16(p + at);
}
void put16(uint8_t* p, size_t at, uint16_t v) {
    platform::put_le16(p + at, v);
}
uint32_t u32(const uint8_t* p, size_t at) {
    return platform::le32(p + at);
}
void put32(uint8_t* p, size_t at, uint32_t v) {
    platform::put_le32(p + at, v);
}

// Makes a song current for the lifetime of the scope and puts the previous one back on every way
// out. CopyScreensetToClipboard also reads the saved song from it.
struct SongScope {
    SongArena* saved;
    explicit SongScope(SongArena* s) : saved(song::CurrentSong()) { song::SetCurrentSong(s); }
    ~SongScope() { song::SetCurrentSong(saved); }
};

// The record of table offset n, or null when absent or shorter than a stored window (a damaged
// song's short record is never read past its end).
uint8_t* record_at(SongArena* s, int32_t n) {
    if (!s || !ObjectImagePresent(s, song::kTableWindows, n)) return nullptr;
    const Addr a = song::SongTableLookupInSong(s, song::kTableWindows, n);
    if (!a || a == song::NullObject(s)) return nullptr;
    const int32_t size = song::ObjectByteSize(s, a);
    // The sum is taken in 64 bits so that an address near the top of the range cannot wrap and
    // pass the test.
    if (size < int32_t(kStoredWindowSize) || uint64_t(a) + kStoredWindowSize > s->end()) return nullptr;
    return s->ptr(a);
}

// Walks the window table by byte offset, four bytes a slot, so a 12-byte table gives n = 0, 4 and
// 8. Slots without a usable record are passed over, and a visitor returning false ends the walk.
// The size is read once, so visitors gather offsets and change the table afterwards.
template <typename Visit> void each_record(SongArena* s, Visit visit) {
    if (!s) return;
    const int32_t bytes = TableSlotBytes(s, song::kTableWindows);
    for (int32_t n = 0; n < bytes; n += 4)
        if (uint8_t* r = record_at(s, n))
            if (!visit(n, r)) return;
}

bool place_matches(int32_t want, int8_t place) {
    // Places are compared as signed bytes. -1 accepts any of them and -2 any negative one, besides
    // the two named constants.
    if (want == kAnyPlace || want == -1) return true;
    if (want == kNegativePlaces || want == -2) return place < 0;
    return place == int8_t(want);
}

// Deletes the current song's records of a screenset (kind 2, any type and place).
void delete_screenset(SongArena* s, int number) {
    SongScope scope(s);
    // The offsets are gathered first, so no slot is deleted while the walk is still running.
    // seqdelete is given no song, hence the scope above.
    std::vector<int32_t> doomed;
    each_record(s, [&](int32_t n, uint8_t* r) {
        if (u16(r, stored::kNumber) == uint16_t(number) && u16(r, stored::kKind) == kStoredWindowKind)
            doomed.push_back(n);
        return true;
    });
    for (int32_t n : doomed)
        song::seqdelete(song::kTableWindows, n);
}

// A new record in the current song; null (after the alert) when memory ran out.
uint8_t* new_record(int32_t* slot_n) {
    SongArena* s = song::CurrentSong();
    const Addr slot = song::NewStoredWindowRecord();
    if (!slot) return nullptr;
    // The slot's address becomes a byte offset from the table's start, which is what record_at and
    // seqdelete take.
    const int32_t n = int32_t(slot - song::TableStart(s, song::kTableWindows));
    uint8_t* r = record_at(s, n);
    if (!r) return nullptr;
    // All but the first two bytes are zeroed, so a field that is not written later, such as the
    // lock, reads as 0.
    std::memset(r + 2, 0, kStoredWindowSize - 2);
    put16(r, stored::kSize, uint16_t(kStoredWindowSize));
    if (slot_n) *slot_n = n;
    return r;
}

// The document whose windows a store or a recall handles: the current song's.
app::DocumentRecord* active_document() {
    // A song that belongs to no document falls back to the program's current document.
    if (app::DocumentRecord* d = app::DocumentOfSong(song::CurrentSong())) return d;
    return app::CurrentDocument();
}

int32_t& pending_number() {
    static int32_t n = 0;
    return n;
}

void open_deferred(intptr_t number, intptr_t, intptr_t) {
    // The windows open in whichever song is current when the deferred call runs, not the one
    // current when it was posted.
    OpenScreensetWindows(int(number));
}

// The frame rectangle of a child window in its MDI client's coordinates.
gui::Rect child_rect(gui::HWND window) {
    gui::Rect r = gui::GetWindowRect(window);
    // Only the top left corner is converted; width and height carry over unchanged. Without an MDI
    // client the rectangle stays in screen coordinates.
    gui::Point p{r.left, r.top};
    if (gui::HWND client = app::Shell().mdiClient) gui::ScreenToClient(client, &p);
    return gui::Rect{p.x, p.y, p.x + r.width(), p.y + r.height()};
}

// Windows front first: the active child, then the others from the newest.
std::vector<app::WindowRecord*> windows_front_first() {
    std::vector<app::WindowRecord*> all;
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        all.push_back(r);
    std::reverse(all.begin(), all.end());
    if (app::WindowRecord* active = app::ActiveWindowRecord()) {
        auto it = std::find(all.begin(), all.end(), active);
        // Moves the active window to the front and keeps the order of the rest: 4 3 2 1 with 2
        // active becomes 2 4 3 1.
        if (it != all.end()) std::rotate(all.begin(), it, it + 1);
    }
    return all;
}

// Messages whose reactions mark a song changed must not vanish with the buffer a recall empties.
void mark_pending_song_changes() {
    for (const InternalMessage* m = PendingMessages(); m->code; ++m) {
        // Codes with neither song-change bit are passed over, and so are 516 and 517. Of the rest,
        // 563 marks the document, the others the song the message carries.
        if (!(m->code & (kMsgSongChange | kMsgOldSongChange)) || m->code == 516 || m->code == 517) continue;
        if (m->code == 563)
            app::MarkDocumentChanged();
        else
            app::MarkSongChanged(m->song);
    }
}

void empty_write_buffer() {
    MessageQueueState& q = MessageQueue();
    // The first slot is blanked together with the counters, because a walk like the one above
    // stops at a slot whose code is 0 and looks at no count.
    q.write->slots[0] = InternalMessage{};
    q.fill = 0;
    q.write_count = 0;
}

} // namespace

ScreensetState& Screensets() {
    return g_state;
}

void ResetScreensets() {
    // The callbacks held in the state go back to their defaults too. The ranges registered through
    // KeepContentInScreensets and the installed commands stay.
    g_state = ScreensetState{};
    pending_number() = 0;
}

// --- Records --------------------------------------------------------------------------------

namespace {
// A range of a window type's content that travels in the extra bytes of its records.
struct KeptContent {
    uint16_t type;
    size_t offset, length;
};
std::vector<KeptContent>& kept_contents() {
    static std::vector<KeptContent> kept;
    return kept;
}
const KeptContent* kept_content_of(uint16_t type) {
    for (const KeptContent& k : kept_contents())
        if (k.type == type) return &k;
    return nullptr;
}
} // namespace

void KeepContentInScreensets(uint16_t type, size_t offset, size_t length) {
    // A refused range is dropped without a report. Length 0 has to be refused because a 0 in a
    // record's kExtraLength means that nothing was kept.
    if (length == 0 || length > stored::kMaxExtra || offset + length > kContentSize) return;
    for (KeptContent& k : kept_contents())
        if (k.type == type) {
            // There is one range per type, so registering a type again replaces its earlier range.
            k = {type, offset, length};
            return;
        }
    kept_contents().push_back({type, offset, length});
}

// The counterpart of StoreWindowRecord. It leaves the window's position and size alone;
// RestoreStoredWindow sets those itself.
void ApplyStoredWindow(const uint8_t* r, uint8_t* c) {
    if (!r || !c) return;
    put32(c, content::kHPosition, u32(r, stored::kHPosition));
    put32(c, content::kVPosition, u32(r, stored::kVPosition));
    std::memcpy(c + 52, r + stored::kContent52, 8);
    put16(c, content::kListColumnWidth, u16(r, stored::kContent76));
    put16(c, content::kRulerHeight, u16(r, stored::kContent78));
    // These 52 bytes begin with the type word, so the record's type replaces the one in c, and the
    // tests below go by the stored type.
    std::memcpy(c + content::kType, r + stored::kContent92, 52);
    const uint16_t type = ContentType(c);
    // StoreWindowRecord puts byte 184 into kSaved184 for these two types, and here it is taken
    // back from there.
    if (type == kMatrixType || type == kScoreType) c[kContent184] = c[content::kSaved184];
    put32(c, 144, u32(r, stored::kContent144));
    put32(c, 148, u32(r, stored::kContent148));
    put16(c, content::kLeftMargin, u16(r, stored::kContent88));
    put16(c, 218, u16(r, stored::kContent218));
    put32(c, 272, u32(r, stored::kContent272));
    put32(c, content::kSplit, u32(r, stored::kSplit));
    put16(c, content::kUpperPane, u16(r, stored::kUpperPane));
    // The type's own bytes, when the record kept as many as the type keeps now.
    const KeptContent* k = kept_content_of(type);
    // When the lengths differ, say 8 bytes in the record against 12 registered now, nothing is
    // copied and c keeps the bytes it had.
    if (k && r[stored::kExtraLength] == k->length) std::memcpy(c + k->offset, r + stored::kExtra, k->length);
}

bool StoreWindowRecord(const uint8_t* c, uint8_t* r, int place) {
    if (!c || !r || !(ContentFlags(c) & content::kInScreensets)) {
        app::ShowAlert(1, "[3][No Window!][CANCEL]");
        return false;
    }
    uint8_t copy[kContentSize];
    // The adjustments for storing are made in a copy, so the caller's content stays as it is.
    std::memcpy(copy, c, kContentSize);
    const uint16_t type = ContentType(copy);
    if (type == kMatrixType || type == kScoreType) copy[content::kSaved184] = copy[kContent184];
    // The place here is the record's table offset, as SaveEditorContent passes it. It is not the
    // front-to-back number in stored::kPlace, which this function leaves to its callers.
    put16(copy, content::kStoredPlace, uint16_t(place));
    put16(r, stored::kType, type);
    put32(r, stored::kHPosition, u32(copy, content::kHPosition));
    put32(r, stored::kVPosition, u32(copy, content::kVPosition));
    std::memcpy(r + stored::kContent52, copy + 52, 8);
    put16(r, stored::kContent76, u16(copy, content::kListColumnWidth));
    put16(r, stored::kContent78, u16(copy, content::kRulerHeight));
    std::memcpy(r + stored::kContent92, copy + content::kType, 52);
    put32(r, stored::kContent144, u32(copy, 144));
    put32(r, stored::kContent148, u32(copy, 148));
    // Margins above 255 are stored as 255, so a margin of 300 comes back as 255.
    put16(r, stored::kContent88, std::min<uint16_t>(u16(copy, content::kLeftMargin), 255));
    put16(r, stored::kContent218, u16(copy, 218));
    // The same four bytes also went to kContent144 above, and ApplyStoredWindow reads only that
    // first copy.
    put32(r, stored::kContent144b, u32(copy, 144));
    put32(r, stored::kContent272, u32(copy, 272));
    put32(r, stored::kSplit, u32(copy, content::kSplit));
    put16(r, stored::kUpperPane, u16(copy, content::kUpperPane));
    // ForEachStoredWindow writes over records already in use, so extra bytes from an earlier store
    // are wiped before new ones are copied in.
    std::memset(r + stored::kExtra, 0, stored::kMaxExtra + 1);
    if (const KeptContent* k = kept_content_of(type)) {
        std::memcpy(r + stored::kExtra, copy + k->offset, k->length);
        r[stored::kExtraLength] = uint8_t(k->length);
    }
    return true;
}

// Returns the address of the table slot, not of the record, for the first match in table order, or
// 0 when nothing matches or s is null. A negative type accepts any type.
Addr FindStoredWindow(SongArena* s, int32_t type, int32_t number, int32_t kind, int32_t place) {
    Addr found = 0;
    each_record(s, [&](int32_t n, uint8_t* r) {
        // Returning true here means that the record does not match and the walk goes on.
        if (u16(r, stored::kNumber) != uint16_t(number) || u16(r, stored::kKind) != uint16_t(kind))
            return true;
        if (type >= 0 && u16(r, stored::kType) != uint16_t(type)) return true;
        if (!place_matches(place, int8_t(r[stored::kPlace]))) return true;
        found = song::SlotAddressInSong(s, song::kTableWindows, n);
        return false;
    });
    return found;
}

Addr FindStoredWindowInCurrent(int32_t type, int32_t number, int32_t kind, int32_t place) {
    return FindStoredWindow(song::CurrentSong(), type, number, kind, place);
}

namespace {
uint8_t* record_of_slot(SongArena* s, Addr slot) {
    // A slot of 0, the answer of a search that found nothing, gives null, so search results can be
    // passed in directly.
    if (!s || !slot) return nullptr;
    return record_at(s, int32_t(slot - song::TableStart(s, song::kTableWindows)));
}
} // namespace

// Points a sequence window's content at the sequence edited last, if its options ask for that.
// Returns 1 only when the subject was changed.
int FollowEditedSequence(uint8_t* c) {
    SongArena* s = song::CurrentSong();
    if (!c || !s || !(ContentType(c) & content::kTypeSequence)) return 0;
    // Option byte 3, as the window's table choice reads it.
    const uint8_t options = c[content::kSwitch + 5];
    if (!(options & 0x06)) return 0;
    // Option 0x04 chooses kLastEditedSequence and 0x02 alone the header word at 310; with both
    // set, 0x04 wins.
    const int32_t edited =
        int32_t(int16_t(song::HeaderU16(s, (options & 0x04) ? song::hdr::kLastEditedSequence : 310)));
    // A sequence is named by its table offset, a positive multiple of 4: 8 is accepted, 0 and 6
    // are not.
    if (edited <= 0 || (edited & 3) || edited == ContentSubject(c)) return 0;
    const uint16_t type = ContentType(c);
    // These are 0x7049, 0x7048, 0x2081 and 0x7042, the types DefaultScreensetWindows gives for
    // numbers 1, 3, 2 and 6. They follow to any sequence, even when the one shown no longer
    // exists.
    const bool any_type = type == 28745 || type == 28744 || type == 8321 || type == 28738;
    if (!any_type) {
        const Addr shown = song::SequencePointerOrNull(ContentSubject(c));
        const Addr next = song::SequencePointerOrNull(edited);
        if (!shown || !next) return 0;
        // Other types move only between sequences that agree in bit 2 of byte 86.
        if ((s->ptr(shown)[86] & 2) != (s->ptr(next)[86] & 2)) return 0;
    }
    put16(c, content::kSubject, uint16_t(int16_t(edited)));
    return 1;
}

// --- Numbers and the lock -------------------------------------------------------------------

int SongScreenset(SongArena* s) {
    const int own = s ? song::HeaderU16(s, kSongScreenset) : 0;
    // A header number outside 1 to 99, such as 0, counts as none, and the program's number is
    // used.
    return own >= 1 && own <= 99 ? own : song::file::FileState().screenset;
}

int CurrentScreenset() {
    return song::file::FileState().screenset;
}

void SelectScreensetNumber(int number) {
    // Only the lower end is limited here, so 0 becomes 1; callers that take a number from outside
    // check the upper end themselves.
    number = std::max(number, 1);
    song::file::FileState().screenset = number;
    // The number is also written into whichever song is current, so a caller acting for another
    // song must make that one current first.
    if (SongArena* s = song::CurrentSong()) song::SetHeaderU16(s, kSongScreenset, uint16_t(number));
    if (auto update = app::InstalledShellHooks().update_windows_menu_title) update();
    PostSongMsg(kMsgScreensetNumber);
}

bool ScreensetLockChanged(int number) {
    const uint8_t* r =
        record_of_slot(song::CurrentSong(), FindStoredWindowInCurrent(-1, number, kStoredWindowKind, 0));
    // A screenset without a place-0 record counts as unlocked.
    const bool locked = r && (r[stored::kLock] & 1);
    const bool changed = locked != g_state.locked;
    // The state takes over the record's lock whether or not it differs; the result only reports a
    // difference.
    g_state.locked = locked;
    return changed;
}

// --- Storing ---------------------------------------------------------------------------------

int SaveEditorContent(app::WindowRecord* record) {
    // A null record stands for the frame window. The result is 1 only when no record could be
    // made, which ends the loop in SaveScreensetWindows; a window that is merely skipped gives 0.
    SongArena* s = song::CurrentSong();
    if (!s) return 0;
    const uint8_t* c = nullptr;
    if (record) {
        // Windows of another document are skipped, while those that belong to no document are
        // stored along with the song's.
        if (record->document && record->document != active_document()) return 0;
        EditorWindow* w = EditorWindowOfRecord(record);
        // Score-owned windows without a content of their own join once the score editor keeps them.
        if (!w) return 0;
        c = w->content();
        if (!(ContentType(c) & content::kTypeSecondTable) && !(ContentFlags(c) & content::kInScreensets))
            return 0;
    }
    int32_t n = 0;
    uint8_t* r = new_record(&n);
    if (!r) {
        app::ShowAlert(1, "[1][Not enough Memory|to save window][EXIT]");
        return 1;
    }
    // Outside a store of a whole screenset g_storing_number may be 0, and the program's number is
    // used.
    put16(r, stored::kNumber, uint16_t(g_storing_number ? g_storing_number : CurrentScreenset()));
    put16(r, stored::kKind, kStoredWindowKind);
    r[stored::kVersion] = 1;
    // The counter moves on only here, after the checks, so skipped windows leave no gap: of three
    // windows with the second skipped, the others get places 0 and 1.
    r[stored::kPlace] = uint8_t(g_state.place_counter++);
    gui::Rect rect;
    if (record) {
        // The record's table place goes into the content so that it reads back the same.
        uint8_t* live = EditorWindowOfRecord(record)->content();
        put16(live, content::kStoredPlace, uint16_t(n));
        StoreWindowRecord(live, r, n);
        rect = record->window ? child_rect(record->window) : gui::Rect{};
    } else {
        put16(r, stored::kType, kFrameRecordType);
        rect = app::Shell().frameWindow ? gui::GetWindowRect(app::Shell().frameWindow) : gui::Rect{};
    }
    gui::WindowPlacement placement;
    if (app::GetWindowGeometry(record, &placement)) {
        // The frame comes back to its normal rectangle, whatever its state now; so does a
        // maximised or minimised window inside it (both in the area's coordinates).
        if (!record) rect = placement.normal;
        else if (placement.show != gui::SW_SHOWNORMAL && record->window && gui::IsChildWindow(record->window))
            rect = placement.normal;
        // Coordinates are kept as signed 16-bit words: -8 is stored as 0xFFF8 and becomes -8 again
        // through the int16_t casts on recall.
        put16(r, stored::kMaxX, uint16_t(int16_t(placement.max_position.x)));
        put16(r, stored::kMaxY, uint16_t(int16_t(placement.max_position.y)));
        put16(r, stored::kMinX, uint16_t(int16_t(placement.min_position.x)));
        put16(r, stored::kMinY, uint16_t(int16_t(placement.min_position.y)));
        put16(r, stored::kShow, uint16_t(placement.show));
    } else {
        put16(r, stored::kShow, uint16_t(gui::SW_SHOWNORMAL));
    }
    // The rectangle is written last because the placement above may have replaced it.
    put16(r, stored::kLeft, uint16_t(int16_t(rect.left)));
    put16(r, stored::kTop, uint16_t(int16_t(rect.top)));
    put16(r, stored::kWidth, uint16_t(int16_t(rect.width())));
    put16(r, stored::kHeight, uint16_t(int16_t(rect.height())));
    return 0;
}

void SaveScreensetWindows() {
    SongArena* s = song::CurrentSong();
    // The windows of a hidden song are closed, so storing now would replace its records with an
    // empty arrangement.
    if (!s || s->data()[kWindowsHidden]) return;
    const int number = SongScreenset(s);
    g_storing_number = number;
    // While locked, only the lock bit is brought up to date and the stored arrangement stays.
    // Unlocked, the records are deleted below, and the new ones start with the bit clear.
    if (uint8_t* first = record_of_slot(s, FindStoredWindowInCurrent(-1, number, kStoredWindowKind, 0))) {
        first[stored::kLock] = uint8_t((first[stored::kLock] & ~1u) | (g_state.locked ? 1 : 0));
        if (g_state.locked) return;
    } else if (g_state.locked) {
        return;
    }
    delete_screenset(s, number);
    const DrawContextSave saved = PortSaveContext();
    g_state.place_counter = 0;
    for (app::WindowRecord* r : windows_front_first()) {
        // Stopping at this count keeps window places below kMaxScreensetPlaces, so the frame
        // record stored after the loop gets at most that number itself.
        if (g_state.place_counter >= kMaxScreensetPlaces) break;
        if (SaveEditorContent(r)) break;
        // New records go into the current song, so it is set again after each window.
        song::SetCurrentSong(s);
    }
    song::SetCurrentSong(s);
    // The frame comes last and takes the next place: after three stored windows at 0, 1 and 2 it
    // gets 3.
    SaveEditorContent(nullptr);
    g_storing_number = 0;
    PortRestoreContext(saved);
    if (g_state.wait_song_idle) g_state.wait_song_idle(s);
}

// --- Recalling -------------------------------------------------------------------------------

int RestoreStoredWindow(int place) {
    SongArena* s = song::CurrentSong();
    // The search uses the program's number, so SelectScreensetNumber must have run before the
    // windows are restored.
    const uint8_t* found =
        record_of_slot(s, FindStoredWindowInCurrent(-1, CurrentScreenset(), kStoredWindowKind, place));
    if (!found) return 0;
    // Opening a window may move the song's objects: the record is read from a copy.
    uint8_t r[kStoredWindowSize];
    std::memcpy(r, found, kStoredWindowSize);
    uint16_t type = 0;
    if (!StoredWindowType(r, sizeof r, &type) || type == kFrameRecordType) return 0;
    if (type == 24) type = 35;
    uint8_t* t = GetCachedTemplate(type);
    if (!t) return 0;
    // From here on the template's full type word counts, since the one read from the record may
    // have been cut to five bits.
    type = ContentType(t);
    // Score-owned windows and windows of the second table are not reopened from here.
    if (type == 0 || (type & content::kTypeSecondTable)) return 0;
    uint8_t saved[kContentSize];
    // The cached template serves every window of its type. It is filled from the record just for
    // this opening and put back afterwards, or the next window of the type would inherit this
    // arrangement.
    std::memcpy(saved, t, kContentSize);
    ApplyStoredWindow(r, t);
    // ApplyStoredWindow has overwritten the type word with the record's, so the template's is put
    // back.
    put16(t, content::kType, type);
    put16(t, content::kX, u16(r, stored::kLeft));
    put16(t, content::kY, u16(r, stored::kTop));
    // A window that may not be sized (the transport sizes itself) keeps its template's size, as
    // closing it leaves that size alone.
    const bool sizable = (ContentFlags(saved) & content::kDecoration) && (type & content::kTypeIdMask) != 13;
    // A stored width of zero or less is ignored and the template's stays; the height is treated
    // likewise.
    if (sizable && int16_t(u16(r, stored::kWidth)) > 0) put16(t, content::kWidth, u16(r, stored::kWidth));
    if (sizable && int16_t(u16(r, stored::kHeight)) > 0) put16(t, content::kHeight, u16(r, stored::kHeight));
    // This has to come before the opening, which takes its subject from the template.
    FollowEditedSequence(t);
    EditorWindowState& st = EditorWindows();
    st.restore_mode = 1;
    app::WindowRecord* opened = OpenWindowOfType(type, ContentSubject(t));
    st.restore_mode = 0;
    std::memcpy(t, saved, kContentSize);
    const int show = u16(r, stored::kShow);
    if (opened && (show == gui::SW_SHOWMINIMIZED || show == gui::SW_SHOWMAXIMIZED)) {
        gui::WindowPlacement p;
        // The geometry is read first so that the normal rectangle of the opened window is kept;
        // just the show state and the two points are replaced.
        app::GetWindowGeometry(opened, &p);
        p.show = show;
        p.max_position = gui::Point{int16_t(u16(r, stored::kMaxX)), int16_t(u16(r, stored::kMaxY))};
        p.min_position = gui::Point{int16_t(u16(r, stored::kMinX)), int16_t(u16(r, stored::kMinY))};
        app::SetWindowGeometry(opened, p);
    }
    return opened ? 1 : 0;
}

int OpenScreensetWindows(int number) {
    SongArena* s = song::CurrentSong();
    if (!s) return 0;
    EditorWindowState& st = EditorWindows();
    st.restoring = true;
    // The messages that mark songs changed are carried out before the buffer is emptied.
    mark_pending_song_changes();
    empty_write_buffer();
    app::SetWaitCursor();
    app::DocumentRecord* document = active_document();
    app::CloseWindowsOfDocument(document);
    // Null closes the windows that belong to no document, which SaveEditorContent stores with the
    // song's own.
    app::CloseWindowsOfDocument(nullptr);
    if (document) app::SetCurrentDocument(document);
    // The searches below work on the current song, so document and song are selected again once
    // the windows are closed.
    song::SetCurrentSong(s);
    // The lock is read before the number is selected, so the hook that updates the menu title runs
    // with the lock of the new screenset.
    ScreensetLockChanged(number);
    SelectScreensetNumber(number);
    // The frame's place depends on how many windows were stored, so it is found by its type at any
    // place.
    if (const uint8_t* frame =
            record_of_slot(s, FindStoredWindowInCurrent(kFrameRecordType, number, kStoredWindowKind, -1));
        frame && app::Shell().frameWindow) {
        const int16_t w = int16_t(u16(frame, stored::kWidth)), h = int16_t(u16(frame, stored::kHeight));
        // A record without a real size leaves the frame where it is. Otherwise x 10, y 20, width
        // 300 and height 200 give the corners 10, 20, 310 and 220.
        if (w > 0 && h > 0) {
            gui::WindowPlacement p;
            const int16_t x = int16_t(u16(frame, stored::kLeft)), y = int16_t(u16(frame, stored::kTop));
            p.normal = gui::Rect{x, y, x + w, y + h};
            p.show = u16(frame, stored::kShow);
            app::SetWindowGeometry(nullptr, p);
        }
    }
    int opened = 0;
    // The highest place opens first, so place 0, the front window when it was stored, opens last.
    // Places without a window record count 0.
    for (int place = kMaxScreensetPlaces - 1; place >= 0; --place)
        opened += RestoreStoredWindow(place);
    app::SetArrowCursor();
    st.restoring = false;
    // This also covers a screenset whose only record is the frame's. The restoring flag is already
    // off when the default windows open.
    if (opened == 0) {
        for (const DefaultWindow& d : DefaultScreensetWindows(number)) {
            uint8_t* t = GetCachedTemplate(d.type_word);
            if (!t) continue;
            const int16_t layer = ContentI16(t, content::kLayer);
            // Number 7 asks for layer 3, which is set in the shared template for this one opening;
            // a layer of -1 keeps the template's own.
            if (d.layer >= 0) put16(t, content::kLayer, uint16_t(d.layer));
            if (OpenWindowOfType(d.type_word, WindowTypeSubject(d.type_word & content::kTypeIdMask)))
                ++opened;
            if (d.layer >= 0) put16(t, content::kLayer, uint16_t(layer));
        }
    }
    PostSongMsg(kMsgMarkerViews);
    ++g_state.recalls;
    return opened;
}

void DeferOpenScreensetWindows(int number) {
    // The recall closes the document's windows, so callers such as the menu commands leave it to a
    // later call.
    app::PostDeferredCall(open_deferred, number, 0, 0);
}

int CopyScreensetFromSong(SongArena* from, int source, int target) {
    SongArena* s = song::CurrentSong();
    if (!s || !from) return 0;
    // The target's old records go first, so source and target must differ when from is the current
    // song itself; otherwise there is nothing left to copy.
    delete_screenset(s, target);
    int copied = 0;
    // The extra round takes in the frame record, whose place can be kMaxScreensetPlaces itself.
    for (int place = 0; place < kMaxScreensetPlaces + 1; ++place) {
        const uint8_t* r = record_of_slot(from, FindStoredWindow(from, -1, source, kStoredWindowKind, place));
        if (!r) continue;
        uint8_t copy[kStoredWindowSize];
        // The bytes go through a local buffer, so nothing is read through r once new_record has
        // allocated.
        std::memcpy(copy, r, kStoredWindowSize);
        uint8_t* to = new_record(nullptr);
        if (!to) return copied;
        // Place, lock and geometry come over unchanged; only the number is replaced. When memory
        // runs out, the records copied so far stay and are counted.
        std::memcpy(to, copy, kStoredWindowSize);
        put16(to, stored::kNumber, uint16_t(target));
        ++copied;
    }
    return copied;
}

void ForEachStoredWindow(uint16_t type, void (*routine)(uint8_t*, intptr_t), intptr_t argument) {
    SongArena* s = song::CurrentSong();
    if (!s || !routine) return;
    std::vector<int32_t> places;
    each_record(s, [&](int32_t n, uint8_t* r) {
        // Type 0 takes every type, and the comparison uses the type word as stored, before any cut
        // to five bits.
        if (u16(r, stored::kKind) == kStoredWindowKind && (type == 0 || u16(r, stored::kType) == type))
            places.push_back(n);
        return true;
    });
    for (int32_t n : places) {
        // Each record is looked up again by its offset, since earlier calls of the routine may
        // have moved or removed it.
        uint8_t* r = record_at(s, n);
        uint16_t t_type = 0;
        if (!r || !StoredWindowType(r, kStoredWindowSize, &t_type) || t_type == kFrameRecordType) continue;
        uint8_t* t = GetCachedTemplate(t_type);
        if (!t) continue;
        uint8_t saved[kContentSize];
        std::memcpy(saved, t, kContentSize);
        ApplyStoredWindow(r, t);
        // The routine edits the cached template filled from the record. Its changes are then
        // written back into the record, and the template gets its former bytes again.
        routine(t, argument);
        r = record_at(s, n);
        if (r) {
            const uint8_t place = r[stored::kPlace];
            // The word two bytes into the 52-byte block is the stored place, handed back so that
            // it stays the same. The front-to-back number is kept separately around the call.
            StoreWindowRecord(t, r, int(u16(r + stored::kContent92, 2)));
            r[stored::kPlace] = place;
        }
        std::memcpy(t, saved, kContentSize);
    }
}

uint8_t* FirstStoredWindowOfType(uint16_t type) {
    // Type 0 accepts any record, the frame's included. The result points into the song, so it
    // holds only until the song's objects move.
    uint8_t* found = nullptr;
    each_record(song::CurrentSong(), [&](int32_t, uint8_t* r) {
        if (u16(r, stored::kKind) != kStoredWindowKind) return true;
        if (type != 0 && u16(r, stored::kType) != type) return true;
        found = r;
        return false;
    });
    return found;
}

// --- Menu, clipboard and keys ----------------------------------------------------------------

int CopyScreensetToClipboard(SongArena* source) {
    // Runs with the clipboard song current: the records land there under their own number.
    if (!source) return -1;
    SongScope scope(source);
    // The source song is current at this point, so its open windows are stored before anything is
    // copied.
    SaveScreensetWindows();
    // CopyScreensetFromSong writes into the current song, so the clipboard song must be current
    // again first.
    song::SetCurrentSong(scope.saved);
    const int number = CurrentScreenset();
    const int copied = CopyScreensetFromSong(source, number, number);
    // PasteScreensetFromClipboard finds the number to copy from in this header word.
    song::SetHeaderU16(song::CurrentSong(), kSongScreenset, uint16_t(number));
    return copied > 0 ? 1 : 0;
}

int PasteScreensetFromClipboard(SongArena* clip) {
    if (!clip || !song::CurrentSong()) return -1;
    const int source = song::HeaderU16(clip, kSongScreenset);
    const int target = CurrentScreenset();
    // When nothing was copied the result is -1 and no recall is posted.
    if (CopyScreensetFromSong(clip, source, target) <= 0) return -1;
    DeferOpenScreensetWindows(target);
    return 0;
}

uint16_t ScreensetMenuCommand(uint16_t argument) {
    const uint16_t low = argument & 0xFF;
    // The low byte names the item and the upper bits the question: 0x200 asks whether it is
    // ticked, 0x100 whether it is enabled, neither carries it out. So 0x205 asks whether screenset
    // 5 is current, 0x17E whether paste is possible, and 5 recalls screenset 5.
    if (argument & 0x200) return low == kMenuLock ? g_state.locked : uint16_t(low == CurrentScreenset());
    if (argument & 0x100)
        return low == kMenuPaste ? uint16_t(ClipboardSongOfKind(kClipScreenset) != nullptr) : 1;
    switch (low) {
    case kMenuCopy:
        ClipboardCopy(kClipScreenset, 0);
        break;
    case kMenuPaste:
        ClipboardPaste(kClipScreenset, 0, -1, 0);
        break;
    case kMenuLock:
        g_state.locked = !g_state.locked;
        // The lock lives in the place-0 record as soon as there is one.
        if (uint8_t* r = record_of_slot(
                song::CurrentSong(), FindStoredWindowInCurrent(-1, CurrentScreenset(), kStoredWindowKind, 0)))
            r[stored::kLock] = uint8_t((r[stored::kLock] & ~1u) | (g_state.locked ? 1 : 0));
        if (auto update = app::InstalledShellHooks().update_windows_menu_title) update();
        break;
    default:
        // Low bytes from 100 up that name no item reach this call too and are ignored there.
        RecallScreenset(low, false);
        break;
    }
    return 1;
}

void RecallScreenset(int number, bool copy) {
    if (!song::CurrentSong() || number < 1 || number > 99) return;
    // The open windows are stored under the old number before it changes, so the arrangement being
    // left can be recalled.
    SaveScreensetWindows();
    if (copy) {
        // The arrangement as it is becomes that screenset when it is stored next.
        SelectScreensetNumber(number);
    } else {
        DeferOpenScreensetWindows(number);
    }
    app::MarkDocumentChanged();
}

namespace {
int command_recall(int parameter) {
    RecallScreenset(parameter, false);
    return 0;
}
int command_step(int parameter) {
    // 1 the next screenset, 0 the previous one, 2 the current one again.
    const int current = CurrentScreenset();
    // The steps stop at the ends: next at 99 recalls 99 again, and previous at 1 recalls 1.
    const int number = parameter == 2 ? current : std::clamp(current + (parameter == 1 ? 1 : -1), 1, 99);
    RecallScreenset(number, false);
    return 0;
}
int command_menu(int parameter) {
    ScreensetMenuCommand(uint16_t(parameter));
    return 0;
}
} // namespace

// --- The engine's song ------------------------------------------------------------------------

void RequestEngineSongSwitch() {
    // Forgetting the last song makes the next HandleEngineSongSwitch do its work even if the
    // engine still plays the same one.
    g_state.last_engine_song = nullptr;
}

void HandleEngineSongSwitch() {
    SongArena* engine = song::SongModel().engine.load();
    if (engine == g_state.last_engine_song) return;
    // The song is noted before the null test, so one that returns after a pause with no song
    // counts as a change.
    g_state.last_engine_song = engine;
    if (!engine) return;
    SongArena* current = song::CurrentSong();
    // The number is the engine song's: selecting it must not overwrite another song's own.
    song::SetCurrentSong(engine);
    // A header number of 0 is raised to 1 here and written back to the engine's song.
    SelectScreensetNumber(song::HeaderU16(engine, kSongScreenset));
    song::SetCurrentSong(current);
    // Without the callback no song's windows are hidden.
    const bool hide = g_state.hide_inactive_songs && g_state.hide_inactive_songs();
    app::DocumentRecord* before = app::CurrentDocument();
    app::DocumentRecord* engine_document = nullptr;
    for (app::DocumentRecord* d = app::FirstDocument(); d; d = d->next) {
        SongArena* s = static_cast<SongArena*>(d->song);
        if (!s) continue;
        if (s == engine) {
            engine_document = d;
            continue;
        }
        // Document and song are switched together, because storing and recalling act on whatever
        // is current.
        app::SetCurrentDocument(d);
        song::SetCurrentSong(s);
        uint8_t& hidden = s->data()[kWindowsHidden];
        // The store must come before the flag is set, since SaveScreensetWindows does nothing for
        // a song marked hidden.
        if (!hidden) SaveScreensetWindows();
        if (hide && !hidden) {
            hidden = 1;
            app::CloseWindowsOfDocument(d);
        } else if (!hide && hidden) {
            hidden = 0;
            // This recall also moves the program's number to that song's, which is why the
            // engine's number is selected again below.
            OpenScreensetWindows(song::HeaderU16(s, kSongScreenset));
        }
    }
    if (before) app::SetCurrentDocument(before);
    if (engine_document) {
        uint8_t& hidden = engine->data()[kWindowsHidden];
        song::SetCurrentSong(engine);
        if (hidden) {
            hidden = 0;
            // The engine's windows open in a deferred call, after this switch has finished and
            // with the flag already cleared.
            DeferOpenScreensetWindows(song::HeaderU16(engine, kSongScreenset));
        } else {
            const int number = song::HeaderU16(engine, kSongScreenset);
            if (number >= 1 && number <= 99) SelectScreensetNumber(number);
        }
    }
}

void InstallScreensets() {
    KeyDispatch().recall_screenset = RecallScreenset;
    // The last argument reaches the handler as its parameter: 478 reopens the current screenset,
    // 533 goes to the next and 534 to the previous.
    SetCommandHandler(478, command_step, 2);
    SetCommandHandler(533, command_step, 1);
    SetCommandHandler(534, command_step, 0);
    // These parameters are menu items without the question bits, so 479 toggles the lock, 703
    // copies and 704 pastes.
    SetCommandHandler(479, command_menu, 127);
    SetCommandHandler(703, command_menu, 0);
    SetCommandHandler(704, command_menu, 126);
    // Commands 1001 to 1009 recall screensets 1 to 9.
    for (int n = 1; n <= 9; ++n)
        SetCommandHandler(1000 + n, command_recall, uint16_t(n));
}

} // namespace mizar::view
