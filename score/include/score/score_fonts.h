#pragma once
// The score's fonts and palettes at start-up.

namespace mizar::score {

// Start-up step: indexes the built-in score fonts and checks for an installed music font.
void InitScoreFonts();
bool ScoreFontsReady();

} // namespace mizar::score
