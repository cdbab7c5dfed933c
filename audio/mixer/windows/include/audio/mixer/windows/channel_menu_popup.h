#pragma once
// The channel menu of an audio object as a popup menu. GUI thread.
#include <cstdint>

namespace mizar::audio::config {

// Shows the menu at a screen point; a choice sets the channel through AudioChannelSelectorChange.
// Answers the chosen number, -1 when the menu was dismissed or there is nothing to offer.
int32_t AudioObjectChannelMenu(int32_t x, int32_t y, uint8_t* object, void (*apply)(int32_t notice),
                               void (*redraw)(), void* owner);

} // namespace mizar::audio::config
