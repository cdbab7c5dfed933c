#pragma once
// Strip values the MIDI engine thread plays into channel records (track automation, controllers
// through an Audio Object) reach the drivers from the GUI thread: the engine thread writes the
// record's byte and marks the channel here, and the audio idle pass takes the marks and pushes
// each marked channel's values to its driver states. The marks are atomic bits, so any thread may
// set them and none waits; a channel marked again before the pass is pushed once, as it is then.
#include <cstdint>

namespace mizar::audio::config {

// Slots of a family with a mark of their own; those above share one, which pushes them all.
constexpr int kPlayedSlotMarks = 1024;

// Any thread: the channel in configuration slot `slot` (0-based) of the family took a new
// volume, pan or mute.
void AudioStripPlayedLevels(int family, int slot);
// Any thread: a channel of the family took a new solo (the family's solo is worked out again).
void AudioStripPlayedSolo(int family);
// GUI thread: pushes what was marked. Answers the channels pushed (a family's solo counts one).
int32_t AudioStripPlayedApply();
// Whether anything waits for the next pass.
bool AudioStripPlayedPending();
// Drops every mark.
void AudioStripPlayedReset();

} // namespace mizar::audio::config
