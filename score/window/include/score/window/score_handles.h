#pragma once
// The score's handle routines: every growth first asks for 33,000 bytes more than it needs, so
// the score never takes the last of the memory it may use. That memory is a budget (free memory
// has no fixed meaning here); tests lower it. A failing operation shows one memory alert.
// GUI thread only.
#include <cstdint>

#include "app/platform/handles.h"

namespace mizar::score {

constexpr uint32_t kScoreMemoryReserve = 33000;
constexpr int32_t kWholeNoteStep = 0xF0000;

// The memory the score may still take; 0 (the default) follows the system's free estimate.
void SetScoreMemoryBudget(uint64_t bytes);
uint64_t ScoreMemoryBudget();
bool HasMemoryFor(uint64_t n);

// Arms the memory alert for an operation: `count` alerts of the counting kind, one of the other.
void ArmScoreMemoryAlert(int count = 1);
// "[1][Not enough memory (%).][OK]" with n, once per armed operation.
void ShowNotEnoughMemory(uint32_t n);
// The display-list growth's variant: shows the pending count and counts it down.
void ShowNotEnoughMemoryCounting();

bool IsHandleLocked(app::Handle h);
int LockHandle(app::Handle h);   // 1 when it was locked already
int UnlockHandle(app::Handle h); // 1 when it unlocked a locked handle
void FreeHandleAndClear(app::Handle* h);
uint32_t HandleSize(app::Handle h);
bool IsHandleEmpty(app::Handle h);
uint8_t* ReloadHandle(app::Handle h);

struct ScoreDefaults {
    int32_t step_length = kWholeNoteStep;
    uint8_t* work_buffer = nullptr;
};
ScoreDefaults& ScoreDefaultValues();
void InitScoreDefaults();

bool ResizeHandleWithReserve(app::Handle h, uint32_t n);
// Makes *h at least n bytes (creating it when empty): answers n, the handle's size when it was
// larger already, or 0 after the memory alert with the leaves as they were.
uint32_t ScoreEnsureHandleSize(app::Handle* h, uint32_t n);

} // namespace mizar::score
