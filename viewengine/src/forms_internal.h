#pragma once
// What the form layout's files share: the font, colours and painting of labelled lines.
#include <cstdint>

namespace mizar::view {

// Selects the form's font (a negative size keeps the current one) and takes its metrics when a
// device gives them.
void FormTakeFont(int32_t font_size);
void FormFillBackground(int32_t x, int32_t y, int32_t w, int32_t h);
void FormEraseField(int32_t x, int32_t y, int32_t w, int32_t h);
void FormDrawLabel(const char* label, int32_t x, int32_t y);
void FormBeginFieldColours();
void FormEndFieldColours();

} // namespace mizar::view
