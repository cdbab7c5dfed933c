#pragma once
// Strip values the MIDI engine thread plays into channel records (track automation, controllers
// through an Audio Object) reach the drivers from the GUI thread: the engine thread writes the
// record's byte and marks the channel here, and the audio idle pass takes the marks and pushes
// each marked channel's values to its driver states. The marks are atomic bits, so any thread may
// set them and none waits; a channel marked again before the pass is pushed once, as it is then.
// Sends, EQ bands and insert bypasses are marked the same way, per part of the channel. Plug-in
// parameters have no byte in the channel record: their values wait in a table, the latest value
// of each parameter, until the pass sets them on the plug-in.
#include <cstdint>

namespace mizar::audio::config {

// Slots of a family with a mark of their own; those above share one, which pushes them all.
constexpr int kPlayedSlotMarks = 1024;

// Any thread: the channel in configuration slot `slot` (0-based) of the family took a new
// volume, pan or mute.
void AudioStripPlayedLevels(int family, int slot);
// Any thread: a channel of the family took a new solo (the family's solo is worked out again).
void AudioStripPlayedSolo(int family);
// Parts of a channel besides its levels: sends 0..7, EQ bands 0..3 (in sub-item order) and the
// bypass of inserts 0..7.
constexpr uint32_t kPlayedSend0 = 1u << 0, kPlayedEq0 = 1u << 8, kPlayedBypass0 = 1u << 12;
constexpr uint32_t kPlayedSends = 0xffu * kPlayedSend0, kPlayedEqs = 0xfu * kPlayedEq0,
                   kPlayedBypasses = 0xffu * kPlayedBypass0;
// Any thread: those parts of the channel in slot `slot` took new values in its record.
void AudioStripPlayedParts(int family, int slot, uint32_t parts);
// Any thread: parameter `index` (0-based) of the channel's insert number `insert` is to take
// `value`, a fraction of full scale (0x7f000000) whose top byte is the 7-bit value. False when
// the table has no room for another parameter (the value is dropped and counted).
constexpr int kPlayedParameterSlots = 4096;
bool AudioStripPlayedParameter(int family, int slot, int insert, int index, uint32_t value);
// Parameter values refused because the table was full.
uint32_t AudioStripPlayedRefused();
// GUI thread: pushes what was marked. Answers the channels pushed (a family's solo counts one).
int32_t AudioStripPlayedApply();
// Whether anything waits for the next pass.
bool AudioStripPlayedPending();
// Drops every mark and every waiting parameter; only while no thread plays into the strips.
void AudioStripPlayedReset();

} // namespace mizar::audio::config
