#pragma once
// The channel menu of an audio object: "Off", then every channel of the object's family in block
// order, one folder per channel kind. A choice goes through the channel selector. GUI thread.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::audio::config {

struct ChannelMenuEntry {
    std::string folder;    // "" at the top level, else the kind's folder ("Track ", "Bus Stereo")
    std::string subfolder; // "Others" for instruments of another sub-type than the first
    std::string text;
    int32_t value = 0; // the one-based channel number, 0 "Off"
    bool disabled = false, checked = false, current = false;
    bool separator_before = false; // the first stereo folder, and the entry after "Off"
};
std::vector<ChannelMenuEntry> AudioObjectChannelMenuEntries(const uint8_t* object);
// Shows the menu at a screen point; a choice sets the channel through AudioChannelSelectorChange.
// Answers the chosen number, -1 when the menu was dismissed or there is nothing to offer.
int32_t AudioObjectChannelMenu(int32_t x, int32_t y, uint8_t* object, void (*apply)(int32_t notice),
                               void (*redraw)(), void* owner);

} // namespace mizar::audio::config
