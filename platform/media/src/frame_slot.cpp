/*
 * Holds one picture under a mutex and counts the pictures stored, so a reader copies pixels just
 * when the count has moved on.
 */
#include "platform/media/media_graph.h"

#include <cstring>

namespace mizar::platform::media {

void FrameSlot::Put(int32_t width, int32_t height, const uint8_t* rgbx, int32_t stride) {
    if (width <= 0 || height <= 0 || !rgbx || stride < width * 4) return;
    std::lock_guard<std::mutex> lock(mutex_);
    frame_.width = width;
    frame_.height = height;
    // Rows go one by one because the stride may exceed them: width 3 with stride 16 copies 12
    // bytes and skips 4.
    frame_.pixels.resize(size_t(width) * size_t(height));
    // RGBx bytes read as little-endian words are 0x00BBGGRR already.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&frame_.pixels[size_t(y) * size_t(width)], rgbx + size_t(y) * size_t(stride),
                    size_t(width) * 4);
    ++serial_;
}

bool FrameSlot::Take(VideoFrame* frame, uint64_t* serial) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Serial 0 means no picture yet; a null `serial` takes whatever is there.
    if (serial_ == 0 || (serial && *serial == serial_)) return false;
    if (frame) *frame = frame_;
    if (serial) *serial = serial_;
    return true;
}

uint64_t FrameSlot::Serial() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return serial_;
}

} // namespace mizar::platform::media
