#pragma once
// The track mixer window's channel strips.

namespace mizar::environment {

// Rebuilds the channel strips when their map is out of date (0 from the idle task) or always (1).
void MixerRebuildStrips(int force);
// The controllers of a MIDI strip's seven slots (volume, pan, then the knob rows), set in the
// current song when it has none yet.
void SetMixerDefaultLayout();

} // namespace mizar::environment
