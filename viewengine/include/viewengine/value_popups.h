#pragma once
// Value popups: the names of a value object's values as a popup menu at the field; the chosen
// one becomes the value. GUI thread only.
#include "viewengine/spec.h"

#include <string>
#include <vector>

namespace mizar::view {

constexpr uint32_t kFirstPopupCommand = 7000;

// Tests answer the popup instead of the user: the chosen item's index, or -1 for none.
using PopupChooser = int (*)(const std::vector<std::string>& items, int current);
void SetPopupChooser(PopupChooser chooser);

// The names of the values minimum..maximum of a popup field or a name-formatted number field.
std::vector<std::string> ValuePopupItems(SpecEntry* entry);
// Whether a click with the primary button opens the object's popup.
bool HasValuePopup(SpecEntry* entry);
// A popup of `items` at (x, y) in the current window's client area, `current` checked (or the
// tests' chooser): the chosen index, -1 for none.
int ChooseFromPopup(const std::vector<std::string>& items, int current, int32_t x, int32_t y);
// Opens the tracked object's popup at the field (window client coordinates) and sets the chosen
// value; answers whether a value was chosen.
bool SpecOpenValuePopup();

} // namespace mizar::view
