#pragma once
// The page layout: the shown staves' display lists broken into systems no wider than the page's
// body and systems stacked onto pages under the margins of the working page format, written into
// a page buffer. The pass is lazy: it stops once the requested point, position or page is covered
// and estimates the height of the rest from the share of the score's time it laid out.
// GUI thread only.
#include <cstdint>
#include <vector>

#include "score/layout/display_list.h"
#include "score/layout/page_buffer.h"
#include "score/settings/score_settings.h"

namespace mizar::score {

// The printable area of one sheet in page units, and the printer's resolution.
struct PageRect {
    int32_t top = 0, left = 0, bottom = 12000, right = 8000;
    int32_t resolution = 1024;
};

// One staff record of the window as the layout reads it.
struct PageStaff {
    ScoreDisplayList* list = nullptr;
    // Lays the staff out further, to at least the map position (null: the list is all there is).
    void (*extend)(void* user, int32_t map_position) = nullptr;
    void* user = nullptr;
    int32_t sequence = 0;
    int32_t space_above = 0, space_below = 0; // page units at natural size
    int32_t slot = 1;
    bool hidden = false;
    int32_t first = 0, end = 0x7F000000; // map time
    int clef = 2;
    uint8_t key = 7;
    int16_t set_index = -1;      // in the window's instrument set
    uint8_t set_connections = 0; // the set's bar-line connection bits of this staff
};

// A line's hand-made layout: bars (0: by width), shifts of its left and right edges.
struct LineLayout {
    int bars = 0;
    int32_t left_shift = 0, right_shift = 0;
};

struct PageLayoutInput {
    std::vector<PageStaff> staves;
    const ScoreSettings* settings = nullptr;
    PageRect rect;
    int32_t size_percent = 100;
    int32_t instrument_set = 0;
    int32_t short_name_width = 0, full_name_width = 0; // of the set, page units
    int32_t widest_name = 0;                           // without a set
    int32_t shown_sequence = 0; // whose layout events count (0: the first staff's sequence)
    // The layout event of that sequence at a line's first position, if any.
    bool (*line_layout)(void* user, int32_t sequence, int32_t position, LineLayout* out) = nullptr;
    void* user = nullptr;
    int proportional = 0, constant = 0; // the spacing settings
};

struct PageLayoutLimits {
    int32_t x = 0x7FFFFFFF, y = 0x7FFFFFFF; // the sheet-stack point to cover
    int32_t position = 0x7F000000;
    int32_t pages = 400;
};

struct PageLayoutResult {
    int ok = 0; // 1 done (an empty score too), 0 the work tables were not available
    int32_t pages = 0;
    bool complete = false; // the score is laid out to its end
    bool buffer_full = false;
    int32_t laid_height = 0, page_width = 0, estimated_height = 0;
    int32_t score_start = 0, score_end = 0;
};

constexpr int kMaxSlots = 80, kMaxLayoutStaves = 160;

PageLayoutResult LayoutPages(PageBuffer& buffer, const PageLayoutInput& in, const PageLayoutLimits& limits);

} // namespace mizar::score
