#pragma once
// The environment window's audio objects: each object of the window's layer wider than an icon is
// drawn as its channel strip at its place, and clicks on it reach the strip's controls. GUI thread.
#include <cstdint>

namespace mizar::audio::config {

// The environment window's content procedure (draws on mode 0, redraws after mixer messages).
int32_t EnvironmentStripsContent(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);
// A click at client coordinates of an environment window's content.
void EnvironmentStripsClick(uint8_t* content, int32_t x, int32_t y, int click_kind);
// A click at (x, y) of a window's content on the strip of audio object n drawn with its corner at
// (left, top): the strip's control under it acts, a filled insert waits for a double click.
// `width` above 0 lays the strip out at that width (the track mixer's), not the object's own.
void StripClickInWindow(uint8_t* content, int32_t n, int32_t left, int32_t top, int32_t x, int32_t y,
                        int click_kind, int width = 0);
// The layer the window shows: its own, or while it has chosen none the first audio object's.
int EnvironmentStripsLayer(const uint8_t* content);
// The object whose strip is at a point of the window, -1 for none.
int32_t EnvironmentStripAt(const uint8_t* content, int32_t x, int32_t y);
// Sets the environment window template's content procedure.
void InstallEnvironmentStrips();

} // namespace mizar::audio::config
