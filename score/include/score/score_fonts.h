#pragma once
// The score's fonts and palettes at start-up.

namespace mizar::score {

// Start-up step: checks the built-in score fonts and initialises the score palettes.
void InitScoreFonts();
bool ScoreFontsReady();

} // namespace mizar::score
