#pragma once
// MIDI input routed into the active editor after each dispatch of messages: "MIDI In sets
// values" on the selected events, step input of notes into the window's sequence (held notes,
// the sustain pedal as a rest), and the object event list's learn of a SysEx checksum. Input
// comes from the engine's input monitor. GUI thread.
#include <cstdint>

namespace mizar::editors {

constexpr int32_t kDefaultStepTicks = 240; // a sixteenth: the step input settings' default
constexpr int kFaderChecksum = 161;        // the Fader's checksum setting (0 off, 1 Roland, 2 Yamaha)

struct StepInputState {
    uint8_t held = 0;      // notes held down; saturates instead of wrapping
    int32_t last_step = 0; // position units of the last step
    int inserted = 0;      // notes inserted, for tests
    int32_t step_ticks = kDefaultStepTicks;
};
StepInputState& StepInput();
void ResetStepInput();

// Takes the monitor's units and hands them to the active editor window (`content`, null: the
// active window's). Answers the number of units taken.
int EditorMidiInput(uint8_t* content = nullptr);

// One incoming event (status, first data byte, value) as step input into sequence n; false when
// the input was discarded (song playing, a folder, no sequence).
bool StepInputEvent(int32_t sequence, uint8_t status, uint8_t data1, uint8_t value);

// The step input keys of an event list with MIDI In on: "a", "s", "d", "q", "w" choose the step
// division 3, 5, 7, 9, 11, "e" and "r" raise and lower it; "b" takes the last step back; Tab and
// Space step on, "m" to the next bar and "n" to the next beat, lengthening the selected notes.
// False for other keys and windows.
bool StepInputKey(uint8_t* content, char key);

} // namespace mizar::editors
