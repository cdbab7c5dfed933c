#pragma once
// The texts of a staff's sequence in the score window: texts, lyrics (by verse), chord symbols,
// tempo marks and repeat endings drawn from their text styles at the window's zoom, with the
// rectangles a click finds them by. Offsets are sixteenths of a layout unit; positive values go
// up from the staff's bottom line. GUI thread only, current song.
#include <cstdint>
#include <string>
#include <vector>

#include "score/draw/display_drawing.h"
#include "score/layout/xmap.h"
#include "score/text/text_events.h"
#include "score/window/text_field.h"
#include "song/arena.h"

namespace mizar::score {

// Where a drawn text stands: its rectangle and the origin (baseline, at the alignment's edge)
// the text field opens at.
struct ScoreTextHit {
    int32_t sequence = 0;
    song::Addr event = 0;
    // Found again by its position and its place among the texts of its kind there: an edit of
    // another text moves the events' addresses.
    int32_t position = 0;
    int nth = 0;
    uint8_t kind = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t x = 0, y = 0;
    // A chord symbol's parts: its root ends at root_right, its upper text stands above split_y.
    int32_t root_right = 0, split_y = 0;
};

// The heads a new text, lyric or chord symbol gets (the form the MIDI import gives texts and
// lyrics): a text 72 above the staff's bottom line, a lyric 100 below it and centred on its note,
// both in style 0.
constexpr int16_t kNewTextOffset = 72, kNewLyricOffset = -100;
std::vector<uint8_t> NewTextHead(uint8_t kind, int32_t position, int16_t y_offset);

// The font a text event draws in at `zoom` (100 = 100 %).
ScoreTextFont ScoreTextFontAt(const TextFontRef& ref, int32_t zoom);
// Pixels of an offset in sixteenths of a layout unit at `factor` (100 = 100 %).
int32_t TextOffsetPixels(int32_t offset, int32_t factor);
// The pixel y of the bottom line of a staff.
int32_t StaffBottomLine(const StaffPlacement& at);

// Draws the text events of `at.sequence` whose positions the map shows between `first` and
// `last` (sequence positions) through the current drawing device, and adds where each went.
// Answers the number drawn.
int DrawStaffTexts(const ScoreXMap& map, const StaffPlacement& at, int32_t first, int32_t last, int32_t zoom,
                   std::vector<ScoreTextHit>* hits);
// The `nth` text event of `kind` at `position` in the sequence, 0 for none.
song::Addr FindScoreText(int32_t sequence, int32_t position, uint8_t kind, int nth);
// The text drawn at (x, y), or null.
const ScoreTextHit* ScoreTextAt(const std::vector<ScoreTextHit>& hits, int32_t x, int32_t y);

} // namespace mizar::score
