#pragma once
// Track automation's write pass on the GUI thread: the moves the engine captured become nodes of
// the objects' " *Automation" sequences by their modes (Touch writes while moved and ramps back to
// the old curve once let go, Latch keeps writing until Stop, Write writes and erases from where it
// began), the slot maintenance behind them, "Write To End" and "Write To Right Locator", and the
// switch of Write objects at Stop. Current song, GUI thread only.
#include <cstdint>

namespace mizar::editors {

constexpr int32_t kTouchFreeMs = 1500; // a parameter let go this long is freed (and ramps back)
constexpr int32_t kLeastRampDistance = 5120;
constexpr int32_t kLeastRampSpacing = 3840;
constexpr int kMostRampNodes = 1000;
constexpr uint32_t kRampConfirmMs = 800; // how long a ramp-back waits for the engine to take its value
constexpr int kMessageAutomationSequence = 73;
constexpr const char* kAlertTooManyParameters =
    "[1][There are too many automation parameters active at the same time.|You may use TOUCH instead of "
    "LATCH to free parameters, or you can simply use less parameters.][OK]";

struct AutomationWriteState {
    bool was_playing = false;
    int32_t last_node_sequence = -1; // the last written node, selected alone in its sequence
    int passes = 0;
    int writes = 0; // nodes written (statistics for tests and the benchmark)
    uint32_t ramp_confirm_ms = kRampConfirmMs;
    // Played-back automation the capture noted while a hand held its parameter: the object takes
    // its last value once the hand lets go (-1: none waiting).
    uint32_t noted_seen = 0;
    int32_t held_back_object = -1;
    uint8_t held_back_status = 0, held_back_number = 0, held_back_value = 0;
};
AutomationWriteState& AutomationWrites();
void ResetAutomationWrites();

// The ramp distance: the settings' ramp time at the song tempo, at least 5120.
int32_t AutomationRampDistance();
// A node position in an automation sequence for a song position, and back.
int32_t AutomationNodePosition(int32_t song_position);
int32_t AutomationSongPosition(int32_t node_position);
// The same for the engine's song position (kSongPosition, the capture's positions, the locators),
// which counts bar 1 where the launch positions above count the song start.
int32_t AutomationNodeAt(int32_t play_position);
int32_t AutomationPlayPositionOf(int32_t node_position);

// The pass (the engine-notice pass calls it).
void AutomationWritePass();
// Slot maintenance at song position p with distance d; with `write`, held values are written.
void AutomationSlotMaintenance(int32_t p, int32_t d, bool write);
// "Write To End" (0x7F000000, clamped to the last valid position) and "Write To Right Locator".
void AutomationWriteTo(int32_t end_position);
// The value of the parameter's curve at a node position: the last node at or before it, or
// 0x80000000 without one.
int32_t AutomationCurveValue(int32_t sequence, uint32_t key, int32_t position);
// The mixer's parameter call for a plug-in parameter of an audio object (parameter number = insert
// number + 81, the value a 32-bit fraction with kind 2, mode 257/256 a touch): sent through the
// object as mixer automation, which the engine captures in Touch, Latch and Write.
void AutomationRecordMixerParameter(uint8_t* object, int number, int index, int32_t value, int kind,
                                    int mode);
// A strip control of object number `object` taken by the hand (`touched`) or let go. While the
// object writes automation (Touch, Latch, Write) the taken control makes the object the engine's
// learn target with the control's parameter (the event's first data byte); letting go clears it.
void AutomationLearnControl(int32_t object, int parameter, bool touched);
// Installs the pass into the engine notices, the mixer's recorder and the feed's chase.
void InstallAutomationWritePass();

} // namespace mizar::editors
