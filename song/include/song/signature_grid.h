#pragma once
// The bar and beat grid the signature list gives at a position: the signature in force, the
// bar it falls in and that bar's bar and beat lengths (4/4 from bar 1 without a list). Reads any
// song (the engine reads its own), so callable from the real-time thread; no allocation.
#include <cstdint>

#include "song/arena.h"

namespace mizar::song {

struct SignatureGrid {
    int32_t bar_start = 0;       // the bar the position lies in (SongPosition)
    int32_t bar_length = 983040; // SongPosition units
    int32_t beat_length = 245760;
    int numerator = 4;
    int denominator = 2; // the power of two: 2 a quarter
    int32_t next_signature = 0x7f000000; // where the next signature starts (a new grid)
};

SignatureGrid SignatureGridAt(SongArena* song, int32_t position);

} // namespace mizar::song
