#pragma once
// The channel menu of an audio object: "Off", then every channel of the object's family in block
// order, one folder per channel kind. A choice goes through the channel selector (the popup is in
// "audio/mixer/windows/channel_menu_popup.h"). GUI thread.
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
} // namespace mizar::audio::config
