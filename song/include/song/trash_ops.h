#pragma once
// Clearing launches into the trash, where Undo or a drag can still bring them back, and the
// alias check before it. GUI thread only, current song.
#include "song/arena.h"

#include <cstdint>

namespace mizar::song {

constexpr const char* kAlertAliasesOfCleared =
    "[1][One or more Aliases are made|from objects to be cleared!|Do you still want to clear|these?]"
    "[Don't Clear|Clear]";

// Fills the use counters (+162) of the sequences; null counts the aliases of each sequence.
struct UseCounterHooks {
    void (*fill_use_counters)() = nullptr;
};
UseCounterHooks& UseCounters();

// The first launch in `folder` of an alias of `original`; 0 for none.
Addr FindAliasLaunch(int32_t folder, int32_t original);
// 1 when a (selected, at the top level) launch of `folder` launches a sequence whose use counter
// is not 0. Flags: bit 0 descends into launched folders (all their launches count); bit 1 leaves
// out a sequence while `folder` holds a selected launch of an alias of it.
int FindCountedLaunch(int32_t folder, int flags);
// Moves the selected events of `folder` into the trash (region launches that carry no sequence
// are deleted outright), after asking when aliases elsewhere play what goes. The number of
// events cleared; 0 when nothing was selected or the user kept them.
int DeleteSelectedToTrash(int32_t folder, bool notify);

} // namespace mizar::song
