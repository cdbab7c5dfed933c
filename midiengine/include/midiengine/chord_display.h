#pragma once
// The chord the user holds at the MIDI inputs, as the transport window's MIDI activity field
// shows it: the monitor ring's chord reader feeding the analyser. GUI thread.
#include <cstdint>

namespace mizar::midi {

// The held chord's symbol, or an empty text; valid until the next call.
const char* RecognisedChordText();
// The millisecond clock the events are stamped with (null: the steady clock). For tests.
void SetChordClock(uint32_t (*now_ms)());

} // namespace mizar::midi
