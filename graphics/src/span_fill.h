#pragma once
// Row stores shared by the ports, the images and the transfer spans: a 32-bit word repeated over
// a row, with aligned, unrolled stores so a long row runs at the cache's write rate.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace mizar::graphics {

inline void FillWords(void* to, uint32_t word, size_t count) {
    auto* p = static_cast<uint8_t*>(to);
    while (count != 0 && (reinterpret_cast<uintptr_t>(p) & 15) != 0) {
        std::memcpy(p, &word, 4);
        p += 4;
        --count;
    }
    if ((reinterpret_cast<uintptr_t>(p) & 3) == 0) {
        const __m128i four = _mm_set1_epi32(int32_t(word));
        for (; count >= 16; count -= 16, p += 64) {
            _mm_store_si128(reinterpret_cast<__m128i*>(p), four);
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 16), four);
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 32), four);
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 48), four);
        }
        for (; count >= 4; count -= 4, p += 16)
            _mm_store_si128(reinterpret_cast<__m128i*>(p), four);
    }
    for (; count != 0; --count, p += 4)
        std::memcpy(p, &word, 4);
}

// The three colour bytes of every pixel set to the word's, the alpha bytes kept.
inline void FillColourBytes(void* to, uint32_t word, size_t count) {
    auto* p = static_cast<uint8_t*>(to);
    const __m128i colour = _mm_set1_epi32(int32_t(word & 0x00FFFFFFu));
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    auto four = [&](uint8_t* q) {
        __m128i* v = reinterpret_cast<__m128i*>(q);
        _mm_storeu_si128(v, _mm_or_si128(colour, _mm_and_si128(alpha, _mm_loadu_si128(v))));
    };
    for (; count >= 8; count -= 8, p += 32) {
        four(p);
        four(p + 16);
    }
    for (; count >= 4; count -= 4, p += 16)
        four(p);
    for (; count != 0; --count, p += 4) {
        p[0] = uint8_t(word);
        p[1] = uint8_t(word >> 8);
        p[2] = uint8_t(word >> 16);
    }
}

} // namespace mizar::graphics
