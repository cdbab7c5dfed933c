#pragma once
// What the start of a page-view line shows and where the page's margins lie: the margins that
// alternate between left and right pages, which signatures a system repeats at its start, which
// instrument names it carries, the current-object frame and the snap of a position to the
// layout's grid. They read the working copy of the score settings. GUI thread only.
#include <cstdint>

#include "score/layout/display_list.h"
#include "score/settings/score_settings.h"

namespace mizar::score {

// The clef, key and time-signature choices (bytes +1672..+1674).
namespace linestart {
constexpr int kEveryStaff = 0, kFirstStaffEveryPage = 1, kFirstStaffPage1 = 2, kHideAll = 3;
constexpr uint8_t kClef = 0x01, kKey = 0x02, kTime = 0x04, kAlways = 0x08;
} // namespace linestart
// Layout flags of +1678 read by the page layout.
namespace pagelayout {
constexpr uint8_t kNoBracketSpace = 0x08, kAlternatingMargins = 0x10;
constexpr uint8_t kKeepLastNatural = 0x20; // +12: "Justify Last Staff" off
constexpr uint8_t kNamesOff = 0x10, kNamesAbove = 0x20;
} // namespace pagelayout

// Margins of a page (from 1) of the working page format; even pages swap them when alternating.
int32_t LeftPageMargin(const ScoreSettings& s, int32_t page);
int32_t RightPageMargin(const ScoreSettings& s, int32_t page);
int32_t LeftPageMargin(int32_t page);
int32_t RightPageMargin(int32_t page);
// Writes a margin of page `page` into page format slot `slot` by the same rule.
void SetLeftPageMargin(ScoreSettings& s, int32_t value, int32_t page, int slot);
void SetRightPageMargin(ScoreSettings& s, int32_t value, int32_t page, int slot);

// Which of clef, key and time signature the system `index` (from 0) of page `page` shows at its
// start: flag 8 always, 1, 2 and 4 when the choice is below the system's level.
uint8_t SystemStartFlags(const ScoreSettings& s, int32_t page, int32_t index);
// The name choice of a line: 0 none, 1 short, 2 full; negative when names stand above the staff.
// The first line is line 1 of the first staff.
int LineNameKind(const ScoreSettings& s, int32_t staff, int32_t line);

// The nearer of the two grid objects around `position` in `list` when flag bit 0 is set and they
// lie less than two grids apart; otherwise the position rounded to the grid counted from its bar's
// start (`bar_start`, `bar_length`), never beyond the next bar line.
int32_t SnapToGrid(const ScoreDisplayList* list, int32_t position, int32_t grid, int flags, int32_t bar_start,
                   int32_t bar_length);

// The frame of the object last clicked, in window pixels without scroll and insets.
struct CurrentObjectFrame {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool known = false, shown = false;
    int inversions = 0; // how often it was inverted (each show or hide inverts once)
    void (*invert)(int32_t x, int32_t y, int32_t width, int32_t height) = nullptr;
};
CurrentObjectFrame& CurrentObject();
void SetCurrentObjectFrame(int32_t x, int32_t y, int32_t width, int32_t height);
void ShowCurrentObjectFrame();
void HideCurrentObjectFrame();
void ClearCurrentObjectFrame();

// The target object of a click in progress and the staff under test (-1: none).
struct PendingClick {
    const void* target = nullptr;
    int32_t staff_under_test = -1;
};
PendingClick& PendingClickTarget();
void SetPendingClickTarget(const void* target);
void ClearPendingClickTarget();

} // namespace mizar::score
