#pragma once
// The progress line of the start-up display. Subsystems that start during start-up show their
// steps here; the window layer installs the display, and without one the texts go nowhere.
namespace mizar::app {

using StartupStatusSink = void (*)(const char* text); // null clears the line
void SetStartupStatusSink(StartupStatusSink sink);
void ShowStartupStatus(const char* text);

} // namespace mizar::app
