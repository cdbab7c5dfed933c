// Channel pairing, sources, links, properties, instrument channels and surround panners of the
// ASIO family, over the block's graph.
#include "audio/engine/asio_driver.h"

namespace mizar::audio {

int32_t AsioDriver::SetChannelPair(int16_t kind, int16_t index, int16_t mode) {
    return NativeAudioDriver::SetChannelPair(kind, index, mode);
}
int32_t AsioDriver::SetChannelSource(int16_t kind, int16_t index, int16_t source) {
    return NativeAudioDriver::SetChannelSource(kind, index, source);
}
int32_t AsioDriver::LinkChannel(int16_t kind, int16_t index, const ChannelLink* link) {
    return NativeAudioDriver::LinkChannel(kind, index, link);
}
int32_t AsioDriver::ChannelProperty(int16_t kind, int16_t index, int16_t property) {
    return NativeAudioDriver::ChannelProperty(kind, index, property);
}
int32_t AsioDriver::SetChannelProperty(int16_t kind, int16_t index, int16_t property, int32_t value) {
    return NativeAudioDriver::SetChannelProperty(kind, index, property, value);
}
int32_t AsioDriver::SelectInstrument(int16_t kind, int16_t index, int16_t on) {
    return NativeAudioDriver::SelectInstrument(kind, index, on);
}
int32_t AsioDriver::QueueChannelEvent(int16_t kind, int16_t index, const void* event) {
    return NativeAudioDriver::QueueChannelEvent(kind, index, event);
}
int32_t AsioDriver::SetChannelMode(int16_t kind, int16_t index, int32_t panner) {
    return NativeAudioDriver::SetChannelMode(kind, index, panner);
}

} // namespace mizar::audio
