#pragma once
// Small geometry and string routines the score editor's windows share.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gui/messages.h"

namespace mizar::score {

void OffsetRect(gui::Rect* r, int32_t dx, int32_t dy);
// `out` = `in` scaled by factor / divisor, or `in` as it is when either is 0. The factor is
// recorded for the next drawing (72 when both are 0); answers it.
int32_t ScaleRect(const gui::Rect& in, gui::Rect* out, int32_t divisor, int32_t factor);
int32_t LastRectScale();

// When the end of `text` matches `pattern` ('*' any run, '?' any one character), cuts that end
// off (the longest such end) and answers 1; else 0 and the text stays.
int StripWildcardSuffix(std::string* text, std::string_view pattern);
// The index of `ch` in `set`, -1 when it is not there.
int CharIndex(char ch, std::string_view set);
// The index of the first case-insensitive occurrence of `pattern`, -1 when none, 0 for an empty one.
int FindNoCase(std::string_view text, std::string_view pattern);
// An integer approximation of the length of (a, b), exact where one of them is 0.
int32_t FastHypot(int32_t a, int32_t b);

} // namespace mizar::score
