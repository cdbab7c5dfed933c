#pragma once
// The ASIO family's program-wide state, shared by the driver's files.
#include <string>
#include <vector>

#include "audio/engine/asio_driver.h"

namespace mizar::audio::detail {

struct AsioState {
    std::vector<AsioDriverRecord> drivers;
    AsioDriver* current = nullptr;
    int32_t remembered_rate = 0;
    // The rate the driver last announced (sampleRateDidChange) or the engine's, as last read.
    std::atomic<int32_t> reported_rate{0};
    std::string chosen_name; // of the last open, for the -10202 text
    std::string error_text;  // emptied when a driver initialises
    int control_panel_nesting = 0;
    AsioSongRateFn song_rate = nullptr;
};
AsioState& AsioGlobals();

} // namespace mizar::audio::detail
