#pragma once
// The Change Gain... window and the Function Settings window of the sample editor. GUI thread only.

namespace mizar::audio::files {

constexpr int kChangeGainWidth = 330, kChangeGainHeight = 140, kFunctionSettingsSize = 240;

// Opens the window (closing one already open); false without a shown file or a window.
bool OpenChangeGainWindow();
bool OpenFunctionSettingsWindow();
bool ChangeGainWindowOpen();
bool FunctionSettingsWindowOpen();

// What the fields take: the relative change in percent (-99 .. 300, kept in hundredths) and the
// normalize target in percent (1 .. 100, kept in 1/10,000 %).
void SampleChangeGainSetPercent(double percent);
void SampleSettingsSetPercent(double percent);

} // namespace mizar::audio::files
