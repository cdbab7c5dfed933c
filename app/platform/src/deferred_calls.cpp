/*
 * Queues function calls with three arguments in two fixed rings and runs them later, one at a time
 * and oldest first. Posting, running, finding and cancelling act on the currently selected ring,
 * so whoever selects the second one has to switch back. The state is shared by the whole program
 * without a lock.
 */
#include "app/platform/deferred_calls.h"

#include "app/platform/main_loop_state.h"

namespace mizar::app {
namespace {

struct DeferredState {
    DeferredCallRing first;
    DeferredCallRing second;
    DeferredCallRing* current = &first;
};

DeferredState& deferred() {
    static DeferredState s;
    return s;
}

int next(int position) { return position + 1 == kDeferredRingEntries ? 0 : position + 1; }

// A negative difference means that write has wrapped: in a ring of 100, write 2 and read 98 give
// -96 + 100 = 4.
int pending(const DeferredCallRing& ring) {
    int n = ring.write - ring.read;
    return n < 0 ? n + kDeferredRingEntries : n;
}

} // namespace

void DeferredNothing(intptr_t, intptr_t, intptr_t) {}

bool PostDeferredCall(DeferredFunction function, intptr_t a, intptr_t b, intptr_t c) {
    DeferredCallRing& ring = *deferred().current;
    // Equal positions mean empty, so the hundredth entry would make a full ring read as empty
    // and lose all it holds: refuse it instead.
    if (next(ring.write) == ring.read) {
        ++ring.refused;
        return false;
    }
    ring.entries[ring.write] = DeferredCall{function, a, b, c};
    ring.write = next(ring.write);
    return true;
}

void RunDeferredCall() {
    if (MainLoop().handlerDepth != 0) return;
    DeferredCallRing& ring = *deferred().current;
    if (ring.read == ring.write) return;
    // The entry is copied and released before the call, since the function may itself post calls
    // that reuse the slot.
    DeferredCall call = ring.entries[ring.read];
    ring.read = next(ring.read);
    if (call.function) call.function(call.a, call.b, call.c);
}

// Runs at most one call, from the second ring. Whatever that call posts lands there too, and the
// first ring is selected afterwards whichever was before.
void RunDeferredCalls() {
    SelectSecondDeferredRing();
    RunDeferredCall();
    SelectDefaultDeferredRing();
}

void SelectSecondDeferredRing() { deferred().current = &deferred().second; }
void SelectDefaultDeferredRing() { deferred().current = &deferred().first; }
bool SecondDeferredRingSelected() { return deferred().current == &deferred().second; }

// The second ring is added only while the first is selected; cancelled entries still count.
int CountDeferredCalls() {
    DeferredState& s = deferred();
    int n = pending(*s.current);
    if (s.current == &s.first) n += pending(s.second);
    return n;
}

// Modes 1, 2 and 3 also compare a, b or c; another mode matches on the function alone. The result
// points into the ring and holds only until its slot is reused.
DeferredCall* FindDeferredCall(DeferredFunction function, int mode, intptr_t a, intptr_t b, intptr_t c) {
    DeferredCallRing& ring = *deferred().current;
    for (int i = ring.read; i != ring.write; i = next(i)) {
        DeferredCall& e = ring.entries[i];
        if (e.function != function) continue;
        if ((mode == 1 && e.a != a) || (mode == 2 && e.b != b) || (mode == 3 && e.c != c)) continue;
        return &e;
    }
    return nullptr;
}

int CancelDeferredCall(DeferredFunction function, intptr_t a) {
    DeferredCall* e = FindDeferredCall(function, 1, a);
    if (!e) return 0;
    // Swapping the function leaves the positions and the order of the other entries intact; the
    // slot is freed when its turn comes.
    e->function = DeferredNothing;
    return 1;
}

// Cancels just the oldest match, so a result of 1 does not mean that none is left.
int CancelDeferredCallsOf(DeferredFunction function) {
    DeferredCall* e = FindDeferredCall(function, 0);
    if (!e) return 0;
    e->function = DeferredNothing;
    return 1;
}

DeferredCallRing& DefaultDeferredRing() { return deferred().first; }
DeferredCallRing& SecondDeferredRing() { return deferred().second; }

void ResetDeferredCalls() {
    DeferredState& s = deferred();
    s.first = DeferredCallRing{};
    s.second = DeferredCallRing{};
    s.current = &s.first;
}

} // namespace mizar::app
