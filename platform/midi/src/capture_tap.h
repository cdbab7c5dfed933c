#pragma once
#include <cstddef>
#include <cstdint>

namespace mizar::platform::detail {

// Any thread, lock-free: copies a message sent to the Capture output into the tap when it is on.
void CaptureTapPush(const uint8_t* bytes, size_t count, bool long_message, uint64_t time_us);

} // namespace mizar::platform::detail
