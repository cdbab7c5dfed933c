#pragma once
// Value formats of control-surface devices (codes 1024 and up).
#include <cstddef>
#include <cstdint>

namespace mizar::hardware {

// Bit 26 of the answer asks for the centred box style when the caller draws the text.
constexpr uint32_t kDeviceFormatCentredBox = 1u << 26;

// Writes the text of `value` in the device format `code` into `buffer` (always terminated) and
// answers the drawing flags. No device defines its formats yet: every code shows the number.
uint32_t DeviceFormatValue(int32_t value, uint16_t code, char* buffer, size_t size);

} // namespace mizar::hardware
