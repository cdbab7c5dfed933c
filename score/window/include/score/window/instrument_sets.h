#pragma once
// Instrument sets: which instruments a score window shows, in which order, under which staff
// names, grouped by which brackets and braces. Sets are objects of the song's instrument-set
// table (their number a multiple of 4); set 0 shows every instrument and is not edited; a window
// showing a negative set shows the negated instrument alone. Records are little-endian byte
// images read with their sizes checked, since they come from song files. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "song/arena.h"
#include "song/layout.h"

namespace mizar::score {

constexpr uint32_t kTableInstrumentSets = song::kTableScoreA;
constexpr int kMaxSetEntries = 255;

// InstrumentSet record fields.
namespace iset {
constexpr size_t kSize = 0, kLayoutA = 8, kLayoutB = 10, kOrder = 12, kName = 14, kNameSize = 24;
constexpr size_t kCount = 38, kFullWidth = 40, kShortWidth = 42, kScale = 46, kPageSlot = 47;
constexpr size_t kHeader = 52;
} // namespace iset
// Entry fields.
namespace isetentry {
constexpr size_t kGroups = 0, kEnds = 1, kShort = 2, kShortSize = 8, kFull = 10, kFullSize = 32;
constexpr size_t kInstrument = 42, kReserved1 = 44, kReserved2 = 46;
constexpr size_t kSize = 50;
constexpr uint8_t kGroupBits = 0x78, kJoinedGroups = 0x58;
} // namespace isetentry

constexpr int32_t kNoSetOrder = -7654321;
constexpr const char* kAlertNoMemoryNewSet = "[1][No memory to create|new set!][Bad]";
constexpr const char* kAlertNoMemoryCopiedSet = "[1][No memory to create| new set!][Bad]";
constexpr const char* kAlertDefaultSetKept = "[1][The default instrument set can not be deleted.][Cancel]";
constexpr const char* kAlertAliasEditing =
    "[1][Alias editing is currently disabled. To proceed, you can either enable alias editing or "
    "create a copy of the sequence][Cancel|Enable Alias Editing|Copy Sequence]";

// The template a new or an empty slot reads as.
const std::vector<uint8_t>& InstrumentSetTemplate();
// The default entry every new entry starts from.
const uint8_t* DefaultSetEntry();

bool InstrumentSetExists(int32_t n);
// A copy of set n's record (its bytes as far as its size and the song hold), or the template.
std::vector<uint8_t> InstrumentSetRecord(int32_t n);
// The live record's address, 0 when the slot holds no set.
song::Addr InstrumentSetAddr(int32_t n);
// Entries a record really holds: its count, bounded by its size and by 255.
int SetEntryCount(const std::vector<uint8_t>& record);
int32_t SetEntryInstrument(const std::vector<uint8_t>& record, int entry);
// The full name an entry shows: the instrument's own name for a name starting with '@'.
std::string SetEntryShownName(const std::vector<uint8_t>& record, int entry);
std::string InstrumentSetName(int32_t n);

uint32_t EnsureDefaultInstrumentSet();
int32_t CopyInstrumentSet(const std::vector<uint8_t>& record, bool new_name);
int32_t CreateInstrumentSet(int mode);
int32_t CreateSetOfMarkedInstruments();
int MakeSetNameFromInstruments(int32_t set);
int ReplaceSetInstrument(int32_t old_instrument, int32_t new_instrument);
int IndexInInstrumentSet(int32_t instrument, int32_t set);
int InsertSetEntry(int32_t set, int position);
int UpgradeInstrumentSets();
void UpdateSetGroups(int32_t set);
void RefreshInstrumentSet(int32_t set);
void MarkFolderInstruments();
int DeleteInstrumentSet(int32_t set);
// Sorts the sets by name (without case, empty names first) for the set menus: each set's order
// value becomes its place x 4. Answers the sets in that order.
std::vector<int32_t> SortInstrumentSets();
int CompareSetNames(const std::string& a, const std::string& b);
// A set of the instruments a score window shows of the sequences that pass `passes` (elsewhere,
// of the selected instruments); the score window then shows it.
int32_t CreateSetFromWindow(uint8_t* content, bool (*passes)(int32_t sequence));
// Sets a full name (31 characters) or a short name (7); 0 when the entry does not exist.
int SetEntryName(int32_t set, int entry, bool full, const std::string& name);

// The set window's edits on a range of rows [first, end) of a set.
// Mode 1 cut, 2 copy, 0 delete: 1 and 2 fill the entry clipboard, 0 and 1 remove the rows.
int SetEntriesClipboardOp(int32_t set, int first, int end, int mode);
inline int CutSetEntries(int32_t set, int first, int end) {
    return SetEntriesClipboardOp(set, first, end, 1);
}
inline int CopySetEntries(int32_t set, int first, int end) {
    return SetEntriesClipboardOp(set, first, end, 2);
}
inline int DeleteSetEntries(int32_t set, int first, int end) {
    return SetEntriesClipboardOp(set, first, end, 0);
}
// Replaces the rows by the clipboard's entries: the number of rows pasted, 0 when nothing changed.
int PasteSetEntries(int32_t set, int first, int end);
const std::vector<uint8_t>& SetEntriesClipboard(); // whole entries
void ClearSetEntriesClipboard();
// The group columns: a click toggles `kind` for the row, a double click sets it for every row (or
// clears it everywhere when the row had it), a drag groups the rows from..to.
void ToggleSetGroup(int32_t set, int row, uint8_t kind);
void SetGroupForAll(int32_t set, int row, uint8_t kind);
void DragSetGroup(int32_t set, int from, int to, uint8_t kind);
// The set menu: 0 duplicate, 1 new empty, 2 new complete, 3 new of selected instruments, 4 add
// an entry behind the selection, 5 delete the set. Answers the set to show next.
int32_t InstrumentSetMenuCommand(int32_t shown, int command, int selection_end);

// The set shown by a score window content, and the page-format slot the window uses with it.
int32_t WindowInstrumentSet(const uint8_t* content);
void SetWindowInstrumentSet(uint8_t* content, int32_t set);
int SetPageFormatSlotOfWindow(const uint8_t* content);

// Measures every entry's full (as shown) and short name in text style 12 ("Instrument Names") at
// the style's own size (the unscaled 1024) and keeps the widest of each in the set; -1 measures
// every set. Answers the number of sets measured (0 without a measure).
int MeasureInstrumentNames(int32_t set);
// The alias check before editing in the score: 1 go ahead, 2 copy the sequence, 0 cancel.
int CheckAliasEditing(int32_t filter);

// What the sets call outside the score: the message poster (536 for a set).
struct InstrumentSetHooks {
    void (*post_message)(int code, int32_t subject) = nullptr;
    // Whether sequence n's events pass the alias check's filter (-1: has selected events).
    bool (*has_selected_events)(int32_t sequence) = nullptr;
};
InstrumentSetHooks& InstrumentSetCallbacks();

constexpr int kMessageSetChanged = 536, kMessageLayoutChanged = 546;

} // namespace mizar::score
