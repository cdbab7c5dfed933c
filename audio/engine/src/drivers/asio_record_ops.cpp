// Record and bounce targets of the ASIO family's channels.
#include "audio/engine/asio_driver.h"

namespace mizar::audio {

int32_t AsioDriver::ChannelInfo(int16_t kind, int16_t index, void* target) {
    return NativeAudioDriver::ChannelInfo(kind, index, target);
}

} // namespace mizar::audio
