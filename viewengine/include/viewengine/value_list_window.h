#pragma once
// The popup list of a value object: every value the object can take, as its format shows it, in
// the list window at the object's place; the chosen line becomes the object's value. GUI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "viewengine/popup_list.h"
#include "viewengine/spec.h"

namespace mizar::view {

// The values the list offers, in order: the current enumeration's when it counted any, else the
// object's range (a handler object's from its own events), at most 32,767.
std::vector<int32_t> ValueListValues(SpecEntry* entry, uint8_t* data);
// A value's line in the list: the popup names of a popup field, else the value's format.
std::string ValueListText(SpecEntry* entry, int32_t value);
// The index of a value among the object's values, or -1.
int32_t ValueIndexInList(SpecEntry* entry, uint8_t* data, int32_t value);

// Opens the list for the object at (x, y) of `window` (client coordinates; null: the current
// window record's) and answers the current value. The choice runs the stored popup handler with
// the chosen value, or, when none is stored, becomes the object's value.
int32_t RunValueListWindow(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data, gui::HWND window = nullptr);
// Makes the object the tracked one, runs its list and, when the list is chosen from, stores the
// chosen line through the tracked-value change (with `direct`, skipping the object's own change
// routine). The tracked object before it is restored.
int32_t SpecDragValue(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data, bool direct = false);

} // namespace mizar::view
