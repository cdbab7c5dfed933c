#pragma once
// The score window's Functions and Attributes menus: the edit, selection, symbol and note
// attribute commands on the active score window's selection. GUI thread only.
#include <cstdint>

#include "app/menu_items.h"

namespace mizar::score {

namespace scorecmd {
enum : int {
    kClear = 1,
    kCut,
    kCopy,
    kPaste,
    kSelectAll,
    kToggleSelection,
    kSelectSimilar,
    kSelectEqual,
    kSelectChannels,
    kSelectFollowing,
    kSelectInsideLocators,
    kStepNext,
    kStepPrevious,
    kSlurAbove,
    kSlurBelow,
    kCrescendo,
    kDecrescendo,
    kAlignVertical,
    kAlignHorizontal,
    kAlignBoth,
    kTuplet,
    kResetAttributes,
    kMute,
    kUnmute,
    kAccidentals = 30,   // + item 0-7
    kStemDirection = 40, // + item 0-3
    kStemLength = 45,    // + item 0-2
    kTieDirection = 50,  // + item 0-2
    kSyncopation = 55,   // + item 0-5
    kBeaming = 62,       // + 0 (8), 1 (7), 2 (0)
    kNudge = 66,         // + direction 0-3
};
}

// Runs a command on the window: 1 when it did something.
int RunScoreCommand(uint8_t* content, int command);

extern app::MenuItem g_score_function_items[];
extern app::MenuItem g_score_attribute_items[];

} // namespace mizar::score
