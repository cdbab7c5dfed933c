#pragma once
// The ALSA PCM cards of the machine (none without the ALSA library or a card).
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_device.h"

namespace mizar::platform {

std::vector<std::string> AlsaCardNames();
std::unique_ptr<AudioDevice> AlsaDeviceCreate(const std::string& name);

} // namespace mizar::platform
