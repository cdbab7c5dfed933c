/*
 * Sizes memory handles for the score window against a memory budget and tells the user when there
 * is not enough. A growing request is first tried with a fixed reserve on top and then cut back to
 * the wanted size, so success means some memory was left over. The budget and the state of the two
 * alerts live in one shared record. ScoreEnsureHandleSize ties these parts together for callers
 * that need a block of at least a given size.
 */
#include "score/window/score_handles.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/platform/alert.h"

namespace mizar::score {

namespace {

struct HandleState {
    // Zero means no budget was set, and ScoreMemoryBudget then asks the platform for its estimate
    // of free memory.
    uint64_t budget = 0;
    // Cleared by the first plain alert, so later failures stay silent until ArmScoreMemoryAlert
    // sets it again.
    bool alert_pending = true;
    int alert_count = 1;
};
HandleState& hs() {
    static HandleState s;
    return s;
}

constexpr const char* kNotEnoughMemory = "[1][Not enough memory (%).][OK]";

// Whether a block of n bytes fits the budget.
bool fits(uint64_t n) {
    return n <= ScoreMemoryBudget();
}

// Sizes to n + reserve, then to n; back to `old` when either step fails.
bool grow_with_reserve(app::Handle h, uint32_t n, uint32_t old) {
    // Added in 64 bits, since a size near UINT32_MAX plus the reserve would wrap round to a small
    // number and pass the check.
    const uint64_t with = uint64_t(n) + kScoreMemoryReserve;
    if (with > UINT32_MAX || !fits(with)) return false;
    app::HandleSetSize(h, uint32_t(with));
    if (app::MemGetError() == 0) {
        app::HandleSetSize(h, n);
        if (app::MemGetError() == 0) return true;
    }
    app::HandleSetSize(h, old);
    return false;
}

} // namespace

void SetScoreMemoryBudget(uint64_t bytes) {
    hs().budget = bytes;
}

uint64_t ScoreMemoryBudget() {
    return hs().budget ? hs().budget : app::MemFreeEstimate();
}

bool HasMemoryFor(uint64_t n) {
    return ScoreMemoryBudget() > n + kScoreMemoryReserve;
}

void ArmScoreMemoryAlert(int count) {
    hs().alert_pending = true;
    hs().alert_count = count;
}

void ShowNotEnoughMemory(uint32_t n) {
    if (!hs().alert_pending) return;
    hs().alert_pending = false;
    app::ShowAlertFormatted(1, kNotEnoughMemory, {int32_t(std::min<uint32_t>(n, INT32_MAX))});
}

void ShowNotEnoughMemoryCounting() {
    if (hs().alert_count <= 0) return;
    // The number shown is the count of alerts still left, this one included, not a size in bytes.
    app::ShowAlertFormatted(1, kNotEnoughMemory, {int32_t(hs().alert_count)});
    --hs().alert_count;
}

bool IsHandleLocked(app::Handle h) {
    return app::HandleIsValid(h) && (h->flags & app::kHandleLocked);
}

int LockHandle(app::Handle h) {
    if (!app::HandleIsValid(h)) return 0;
    // Returning 1 tells the caller that the lock was there before and is not its own to release.
    if (IsHandleLocked(h)) return 1;
    app::HandleLock(h);
    return 0;
}

// Returns 1 only if it really released a lock; ResizeHandleWithReserve uses this to decide whether
// to lock again.
int UnlockHandle(app::Handle h) {
    if (!IsHandleLocked(h)) return 0;
    app::HandleUnlock(h);
    return 1;
}

void FreeHandleAndClear(app::Handle* h) {
    if (!h || !*h) return;
    app::HandleFree(*h);
    *h = nullptr;
}

uint32_t HandleSize(app::Handle h) {
    return app::HandleIsValid(h) ? app::HandleGetSize(h) : 0;
}

bool IsHandleEmpty(app::Handle h) {
    return !app::HandleIsValid(h) || h->data == nullptr;
}

uint8_t* ReloadHandle(app::Handle h) {
    if (!app::HandleIsValid(h)) return nullptr;
    if (h->data) return h->data;
    // Purged data comes back as an empty block of the old size; a locked handle is unlocked
    // once for it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        app::HandleSetSizeEmpty(h, h->size);
        if (app::MemGetError() == 0 && h->data) return h->data;
        // A second try only makes sense if a lock was just released; otherwise nothing has changed
        // since the first.
        if (!UnlockHandle(h)) break;
    }
    return nullptr;
}

ScoreDefaults& ScoreDefaultValues() {
    static ScoreDefaults d;
    return d;
}

void InitScoreDefaults() {
    // The buffer is static, so the pointer handed out stays valid until the program ends and must
    // not be freed.
    static std::array<uint8_t, 4096> work{};
    ScoreDefaultValues().step_length = kWholeNoteStep;
    ScoreDefaultValues().work_buffer = work.data();
}

bool ResizeHandleWithReserve(app::Handle h, uint32_t n) {
    if (!app::HandleIsValid(h)) return false;
    const bool was_locked = UnlockHandle(h);
    const bool ok = grow_with_reserve(h, n, h->size);
    // The lock is restored after a failed resize as well, so the caller finds the handle in the
    // state it left it.
    if (was_locked) app::HandleLock(h);
    return ok;
}

// Handles three cases: no handle yet, a handle whose data was purged, and a block that may be too
// small. Returns the size now available or 0 on failure; a request for 0 bytes can also return 0.
uint32_t ScoreEnsureHandleSize(app::Handle* ref, uint32_t n) {
    if (!ref) return 0;
    const uint64_t with = uint64_t(n) + kScoreMemoryReserve;
    const uint32_t shown = uint32_t(std::min<uint64_t>(with, INT32_MAX));
    if (!*ref) {
        app::Handle h = with <= UINT32_MAX && fits(with) ? app::HandleAlloc(uint32_t(with)) : nullptr;
        if (!h) {
            ShowNotEnoughMemory(shown);
            return 0;
        }
        app::HandleSetSize(h, n);
        *ref = h;
        return n;
    }
    app::Handle h = *ref;
    if (!app::HandleIsValid(h)) return 0;
    // Purged data can't be grown, so a fresh block is made and the old contents are gone. Failure
    // here uses the counting alert, not the one-shot alert of the other two cases.
    if (!h->data) {
        bool ok = with <= UINT32_MAX && fits(with);
        if (ok) {
            app::HandleSetSizeEmpty(h, uint32_t(with));
            ok = app::MemGetError() == 0 && h->data;
        }
        if (!ok) {
            ShowNotEnoughMemoryCounting();
            return 0;
        }
        app::HandleSetSize(h, n);
        return n;
    }
    // Blocks are never shrunk: asking for 100 bytes of a 300-byte block returns 300.
    if (h->size >= n) return h->size;
    if (!ResizeHandleWithReserve(h, n)) {
        ShowNotEnoughMemory(shown);
        return 0;
    }
    return n;
}

} // namespace mizar::score
