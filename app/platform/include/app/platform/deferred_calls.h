#pragma once
// Deferred calls: work that must not run where it is asked for (inside a window handler, a menu,
// a dialog) waits in a ring until an idle tick runs it. Two rings of 100 entries; `currentRing`
// names the one that posting, finding, cancelling and running act on (normally the default ring).
// Each idle tick runs at most one entry of each ring. GUI thread only.
#include <cstdint>

namespace mizar::app {

// Arguments are pointer-wide: posts hand over window and document records.
using DeferredFunction = void (*)(intptr_t a, intptr_t b, intptr_t c);

struct DeferredCall {
    DeferredFunction function = nullptr;
    intptr_t a = 0;
    intptr_t b = 0;
    intptr_t c = 0;
};

constexpr int kDeferredRingEntries = 100;

// Empty when the positions are equal, so a ring holds at most 99 pending entries.
struct DeferredCallRing {
    int read = 0;
    int write = 0;
    DeferredCall entries[kDeferredRingEntries];
    uint32_t refused = 0; // posts turned away because the ring was full
};

// Appends to the current ring. A full ring keeps what it holds and refuses the call: false.
bool PostDeferredCall(DeferredFunction function, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0);
// Runs at most one entry of the current ring; nothing while a window handler runs. The entry is
// taken off before it runs, so it may post again (that call runs on a later tick).
void RunDeferredCall();
// Runs at most one entry of the second ring, then selects the default ring again.
void RunDeferredCalls();
void SelectSecondDeferredRing();
void SelectDefaultDeferredRing();
// Pending entries of the current ring; for the default ring those of the second ring are added.
int CountDeferredCalls();
// The first pending entry of the current ring whose function is `function` and, by mode, whose
// first (1), second (2) or third (3) argument matches; mode 0 compares only the function.
DeferredCall* FindDeferredCall(DeferredFunction function, int mode, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0);
// Makes the first match (mode 1, or mode 0 for ...Of) harmless; 1 when one was found.
int CancelDeferredCall(DeferredFunction function, intptr_t a);
int CancelDeferredCallsOf(DeferredFunction function);
// The do-nothing routine that cancelled entries carry.
void DeferredNothing(intptr_t, intptr_t, intptr_t);

DeferredCallRing& DefaultDeferredRing();
DeferredCallRing& SecondDeferredRing();
bool SecondDeferredRingSelected();
void ResetDeferredCalls();

} // namespace mizar::app
