/*
 * Formats a device value as plain decimal text, cut to the buffer, answering 0.
 */
#include "hardware/device_formats.h"

#include <cstdio>

namespace mizar::hardware {

uint32_t DeviceFormatValue(int32_t value, uint16_t, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    std::snprintf(buffer, size, "%d", int(value));
    return 0;
}

} // namespace mizar::hardware
