#pragma once
// Chained entry in event lists: Tab, Esc and the arrow keys close the entry field and reopen it
// on the next word of the name or on the name of the next, previous or same event. The list owns
// the moves between events; this keeps the key mapping and the reopening. GUI thread only.
#include "viewengine/hit_test.h"
#include "viewengine/spec.h"

#include <cstdint>

namespace mizar::view {

constexpr uint16_t kChainedEntryType = 0x2081;

// Chain modes.
enum : int {
    kChainFirstSelected = 0,
    kChainUp = 2,
    kChainDown = 3,
    kChainNext = 20,
    kChainPrevious = 21,
    kChainReselect = 23,
};

// The keys the chain takes: Tab, Esc and the arrows (the key codes of the hit tests).
constexpr int32_t kKeyTab = 9, kKeyEscape = 27;

struct EntryChainRoutines {
    // The first selected event of the window's events again; with `reselect` the list first
    // re-selects what it showed (Esc). False when there is none.
    bool (*take_selected)(bool reselect) = nullptr;
    // Moves the selection by a chain mode (next, previous, up, down); false when it cannot.
    bool (*move)(int mode) = nullptr;
    // Selects the chosen event in the window and scrolls the list to it; answers its record.
    uint8_t* (*show_selection)() = nullptr;
};

struct EntryChainState {
    SpecEntry* object = nullptr; // the name object the entry edits
    int32_t offset = 0;          // where its text lies in the event's record
    EntryChainRoutines routines;
    int reopened = 0;            // reopenings (tests, measurements)
};
EntryChainState& EntryChain();
void ResetEntryChain();

// 0 when the key was taken (only in editor contents of the chained type).
int32_t SpecEntryChainKey(int32_t key);
void SpecEntryChainMove(int mode);
// Opens the entry on `object` over the record at `item` + `offset`, selecting word `word`.
bool SpecEntryReopenAt(SpecEntry* object, uint8_t* item, int32_t word, int32_t offset);

} // namespace mizar::view
