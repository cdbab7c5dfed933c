#pragma once
// The program's one random generator: the classic linear congruential generator whose results
// are 15 bits (0..32767), as the code was tuned on. Tests seed it; nothing seeds it from a clock.
#include <cstdint>

namespace mizar::platform {

constexpr int kRand15Max = 32767;

class Random15 {
public:
    explicit Random15(uint32_t seed = 1) : state_(seed) {}
    void seed(uint32_t s) { state_ = s; }
    int next() {
        state_ = state_ * 214013u + 2531011u;
        return int((state_ >> 16) & 0x7FFF);
    }
    uint32_t state() const { return state_; }

private:
    uint32_t state_;
};

// The process-wide generator (the C library's rand/srand of the original platform).
Random15& ProgramRandom();
inline int Rand15() { return ProgramRandom().next(); }
inline void SeedRand15(uint32_t seed) { ProgramRandom().seed(seed); }

} // namespace mizar::platform
