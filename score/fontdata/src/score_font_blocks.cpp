/*
 * Gives the generated block arrays, which differ in length, one common function type so that a
 * caller can walk them through a single table.
 */
#include "score/fontdata/score_font_blocks.h"

namespace mizar::score {

namespace {
#include "score_font_data.inc"

template <const auto& Block> const uint8_t* accessor(size_t* size) {
    // Block is a reference to the array itself, so sizeof yields its full byte count, not a
    // pointer's.
    if (size) *size = sizeof Block;
    return Block;
}
constexpr ScoreFontAccessor kTable[] = {accessor<kScoreFontBlock0>, accessor<kScoreFontBlock1>,
                                        accessor<kScoreFontBlock2>, accessor<kScoreFontBlock3>,
                                        accessor<kScoreFontBlock4>, accessor<kScoreFontBlock5>,
                                        accessor<kScoreFontBlock6>, nullptr};
} // namespace

const ScoreFontAccessor* ScoreFontBlockTable() {
    return kTable;
}

} // namespace mizar::score
