#include "midiengine/chord_display.h"

#include <chrono>

#include "midiengine/midi_input.h"
#include "midifunctions/chord_recognizer.h"

namespace mizar::midi {

namespace {

uint32_t (*g_clock)() = nullptr;

uint32_t steady_ms() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The monitor ring's second reader is the chord display's alone, so the activity display
// and the dialogs that read the first one lose nothing to it.
bool take_unit(uint8_t* unit) {
    return MonitorRingTakeD(1, unit);
}

} // namespace

const char* RecognisedChordText() {
    return midifunctions::RecognisedChordTextFrom(take_unit, g_clock ? g_clock() : steady_ms());
}

void SetChordClock(uint32_t (*now_ms)()) {
    g_clock = now_ms;
}

} // namespace mizar::midi
