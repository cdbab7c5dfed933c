#pragma once
// The program's 15-bit random generator: the classic linear congruential generator whose results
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

// The calling thread's generator, seeded 1 when the thread first draws. Each thread has its own,
// so a seeded pattern depends only on what its own thread drew; code on the audio thread keeps a
// Random15 of its own instead.
Random15& ProgramRandom();
inline int Rand15() { return ProgramRandom().next(); }
inline void SeedRand15(uint32_t seed) { ProgramRandom().seed(seed); }

} // namespace mizar::platform
