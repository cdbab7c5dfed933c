#pragma once
// "Crossfades": the crossfade time and curve with a picture of the resulting fade over
// +-100 ms. Each edit recomputes the samples, stores the settings and redraws. GUI thread only.
#include <string>

namespace mizar::editors {

// Parameter bit 0x100 asks whether the command is enabled.
int OpenCrossfadeWindow(int parameter);
enum class CrossfadeField { Time, Curve };
void CrossfadeSetField(CrossfadeField field, const std::string& text);
bool SaveCrossfadePicture(const std::string& path);
void CloseCrossfadeWindow();

} // namespace mizar::editors
