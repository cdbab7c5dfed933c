#pragma once
// The time signatures of the song's signature list as the editors need them: the signature in
// effect at a position (bar and beat lengths, its start and first bar) and the musical position
// (bar, beat, division, tick) of a position. Positions are SongPosition values (ticks << 8).
// GUI thread only.
#include <cstdint>

namespace mizar::score {

constexpr int32_t kBar1 = 0x960000;
constexpr int32_t kWholeNoteTicks = 3840;

// The signature in effect at a position.
struct SignatureContext {
    int32_t start = kBar1; // position of the signature (a bar start)
    int32_t first_bar = 0; // bars from bar 1 to the signature
    int32_t numerator = 4;
    int32_t denominator_code = 2; // the denominator is 1 << code
    int32_t bar_length = 3840;    // ticks
    int32_t beat_length = 960;    // ticks
};

// The module's current lengths, set by SelectSignatureAt.
struct SignatureState {
    SignatureContext current;
    int reports = 0; // "Illegal signature" alerts shown
};
SignatureState& Signatures();

// The signature in effect at `position` of the current song's list (`sequence` is the sequence
// whose offset the caller has already taken off, or 0). Positions before bar 1 use the first
// signature extended backwards. Also makes it current.
SignatureContext SelectSignatureAt(int32_t position, int32_t sequence = 0);

struct BarPosition {
    int32_t bar = 0;      // from 0 at bar 1 (negative before it)
    int32_t beat = 0;     // from 0
    int32_t division = 0; // from 0, in divisions of `division_length`
    int32_t tick = 0;     // from 0
    int32_t bar_start = kBar1;
};
// The musical position of `position` with divisions of `division_length` ticks.
BarPosition ComputeBarPositionAt(int32_t position, int32_t sequence, int32_t division_length = 240);

} // namespace mizar::score
