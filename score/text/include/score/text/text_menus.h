#pragma once
// The score's text menus: alignment, size and face of the selected texts and lyrics, and the
// common value of the selection the menus' check marks show. GUI thread only, current song.
#include <cstdint>
#include <vector>

#include "song/arena.h"

namespace mizar::score {

namespace textmenu {
constexpr int kMixed = -1; // the selected texts differ (no check mark)
constexpr int kAlignments = 6, kSizes = 6, kFaces = 7;
constexpr const char* kAlignmentItems[kAlignments] = {" local left", " local centered", " local right",
                                                      " Page &left", " Page &centered", " Page &right"};
constexpr int kSizeValues[kSizes] = {9, 10, 12, 14, 18, 24};
constexpr const char* kSizeItems[kSizes + 1] = {"  &9", " 1&0", " 1&2", " 1&4", " 1&8", " 24", " &Other..."};
constexpr const char* kFaceItems[kFaces] = {" &Plain",  " &Bold",  " &Italic", " &UnderLine",
                                            " &Shadow", " Bo&xed", " &Circled"};
constexpr uint8_t kFaceItemBits[kFaces] = {0, 0x01, 0x02, 0x04, 0x10, 0x80, 0x40}; // 0: plain
constexpr const char* kUndoAlignment = "Text Alignment";
constexpr const char* kUndoSize = "Text Size";
constexpr const char* kUndoFace = "Text Face";
constexpr uint8_t kAlignmentMask = 0x07; // bits 0-2 of head byte 15
} // namespace textmenu

// The undo step a menu change asks first: 1 when the user cancelled it.
struct TextMenuHooks {
    int (*make_undo)(const char* text) = nullptr;
};
TextMenuHooks& TextMenus();

// What a selected text (kind 60) or lyric (61) event shows: its alignment, its size (the style's
// size plus the event's change, at least 1) and its face (the style's face without the mask bits,
// with the event's face bits).
int TextAlignmentOf(song::Addr event);
int TextSizeOf(song::Addr event);
uint8_t TextFaceOf(song::Addr event);

// The common values of the selected texts and lyrics of `sequences` (kMixed where they differ,
// and all kMixed with nothing selected), and how many there are.
struct TextAttributes {
    int alignment = textmenu::kMixed, size = textmenu::kMixed, face = textmenu::kMixed;
    int count = 0;
};
TextAttributes SelectedTextAttributes(const std::vector<int32_t>& sequences);
// The checked item of a menu: -1 for none (mixed); a size outside the list checks " Other...".
int CheckedAlignmentItem(const TextAttributes& a);
int CheckedSizeItem(const TextAttributes& a);
bool FaceItemChecked(const TextAttributes& a, int item);

// Applying a menu to the selection: each changed sequence's texts are measured again and message
// 564 is posted for it. A face item toggles its bit (set on all unless all have it; " Plain"
// clears every bit). Answers the number of events changed, 0 also when the undo step cancelled.
int ApplyTextAlignment(const std::vector<int32_t>& sequences, int alignment);
int ApplyTextSize(const std::vector<int32_t>& sequences, int size);
int ApplyTextFace(const std::vector<int32_t>& sequences, int item);

} // namespace mizar::score
