#pragma once
// The nesting wait-cursor scope of slow plug-in and instrument work: the wait cursor appears
// once the outermost scope has lasted 60 ticks of 16 ms, polling keeps it up, and the cursor
// shown before comes back at the outermost end. The window side shows it through the display it
// installs; without one the scopes only count. GUI thread only.
#include <cstdint>

namespace mizar::audio {

void WaitCursorBegin();
void WaitCursorPoll();
void WaitCursorEnd();

// Begins a scope for as long as it lives, so an early return cannot leave the cursor up.
class WaitCursorScope {
public:
    WaitCursorScope() { WaitCursorBegin(); }
    ~WaitCursorScope() { WaitCursorEnd(); }
    WaitCursorScope(const WaitCursorScope&) = delete;
    WaitCursorScope& operator=(const WaitCursorScope&) = delete;
};

// The nesting depth and whether the wait cursor is up now.
int32_t WaitCursorDepth();
bool WaitCursorShown();
// How the wait cursor shows: `current` answers the cursor up now, `show` puts the wait cursor up,
// `restore` puts back what `current` answered.
struct WaitCursorDisplay {
    void* (*current)() = nullptr;
    void (*show)() = nullptr;
    void (*restore)(void* previous) = nullptr;
};
void SetWaitCursorDisplay(const WaitCursorDisplay& display);
// The tick source (16 ms ticks); null restores the file layer's clock. Tests set their own.
void WaitCursorSetClock(uint32_t (*ticks)());

} // namespace mizar::audio
