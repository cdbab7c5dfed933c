#pragma once
// The tempo list's own commands: tempo events of a sequence moved into the tempo list ("Tempo
// Edit"), the SMPTE frame-rate selector with its two questions, the "Detect" switch, and the
// delayed rebuild of the tempo map after a change. Current song, GUI thread.
#include <cstdint>

namespace mizar::editors {

constexpr int kMostTempoEditEvents = 10000;
constexpr uint32_t kTempoUpdateDelayMs = 2000;

struct TempoEditState {
    bool list_changed = false;
    uint32_t deadline = 0; // tick count, compared as a difference
    uint32_t rebuilds = 0;
    uint32_t (*now_ms)() = nullptr; // test clock
};
TempoEditState& TempoEdits();

// Asks for the tempo map to be rebuilt 2000 ms from now (a later request moves the deadline).
void RequestTempoListUpdate();
// Rebuilds the tempo map when the deadline has passed; answers whether it did.
bool TempoListIdle();

// Meta events 100 (tempo value + 50 beats per minute) and tempo events of sequence n become tempo
// events of the tempo list, replacing the ones they cover (at most 10,000; one undo step). The
// number moved.
int TempoEdit(int32_t sequence);

// The frame-rate selector: 30 and 30 drop ask first (answering "29.97" takes the 29.97 code two
// above); the code is stored in the song, handed to the engine and announced. The code stored.
int ChooseFrameRate(int code);
// "Detect": auto detection of the MTC format, on while bit 3 of the sync flags is clear.
bool FrameRateDetect();
void ToggleFrameRateDetect();

} // namespace mizar::editors
