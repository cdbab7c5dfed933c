#include "plugins/instrumentdsp/common/instance_seed.h"

#include <atomic>
#include <chrono>

namespace mizar::plugins {

uint32_t NextInstanceSeed() noexcept {
    static std::atomic<uint32_t> serial{0};
    const uint64_t now = uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    uint64_t x = now ^ (uint64_t(serial.fetch_add(1, std::memory_order_relaxed)) * 0x9E3779B97F4A7C15ull);
    // A 64-bit finaliser spreads neighbouring clock values and serials over all 32 bits.
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return uint32_t(x);
}

} // namespace mizar::plugins
