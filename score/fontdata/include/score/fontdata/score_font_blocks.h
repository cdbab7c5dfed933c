#pragma once
// The seven built-in score font blocks (size numbers 2, 3, 4, 5, 6, 12 and 20) in their stored
// format: a header with the size number and the group capacity, the room of the run-time group
// index and glyph list (zeros), then the glyph stream. Read-only: the score copies a block before
// it builds the block's index.
#include <cstddef>
#include <cstdint>

namespace mizar::score {

using ScoreFontAccessor = const uint8_t* (*)(size_t* size);
// The accessors in the order the start-up walks them, ended by a null entry.
const ScoreFontAccessor* ScoreFontBlockTable();

} // namespace mizar::score
