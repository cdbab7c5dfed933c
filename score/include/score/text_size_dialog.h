#pragma once
// The Text Size dialog behind the text size menu's " Other...": one field for the size in points.
// Modal, GUI thread only.
#include <cstdint>
#include <vector>

namespace mizar::score {

namespace textsizedialog {
constexpr int kSize = 101;
constexpr int kMaxSize = 999;
} // namespace textsizedialog

// The size typed into the field, 0 for none (empty, not a number, below 1 or above 999).
int TypedTextSize(const char* text);
// Opens the dialog with `size` in the field (empty for 0 or less): the size on OK, 0 on Cancel
// or for a size that is none.
int OpenTextSizeDialog(int size);
// The menu item: the size asked for, applied to the selected texts of `sequences` (the number
// of events changed).
int ChooseOtherTextSize(const std::vector<int32_t>& sequences);

} // namespace mizar::score
