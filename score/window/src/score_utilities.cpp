/*
 * Provides independent helpers for moving and scaling rectangles, matching and searching text, and
 * estimating a distance in whole numbers. The only state is the scale that ScaleRect remembers and
 * LastRectScale answers, 72 until the first call.
 */
#include "score/window/score_utilities.h"

#include <cctype>
#include <cstdlib>

namespace mizar::score {

namespace {

int32_t g_rect_scale = 72;

int64_t scaled(int32_t v, int32_t divisor, int32_t factor) {
    return int64_t(v) * factor / divisor;
}

// The pattern has to cover the whole text. A '*' is tried against every possible length, including
// none, and '?' takes exactly one character.
bool matches(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return text.empty();
    if (pattern[0] == '*') {
        for (size_t k = 0; k <= text.size(); ++k)
            if (matches(text.substr(k), pattern.substr(1))) return true;
        return false;
    }
    if (text.empty()) return false;
    if (pattern[0] != '?' && pattern[0] != text[0]) return false;
    return matches(text.substr(1), pattern.substr(1));
}

} // namespace

void OffsetRect(gui::Rect* r, int32_t dx, int32_t dy) {
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
}

int32_t ScaleRect(const gui::Rect& in, gui::Rect* out, int32_t divisor, int32_t factor) {
    if (divisor == 0 || factor == 0) {
        *out = in;
    } else {
        out->left = int32_t(scaled(in.left, divisor, factor));
        out->top = int32_t(scaled(in.top, divisor, factor));
        out->right = int32_t(scaled(in.right, divisor, factor));
        out->bottom = int32_t(scaled(in.bottom, divisor, factor));
    }
    g_rect_scale = (divisor == 0 && factor == 0) ? 72 : factor;
    return g_rect_scale;
}

int32_t LastRectScale() {
    return g_rect_scale;
}

// Cuts at the leftmost place from which the whole rest matches: ".*" turns "song.old.mid" into
// "song", not "song.old".
int StripWildcardSuffix(std::string* text, std::string_view pattern) {
    const std::string_view t = *text;
    for (size_t k = 0; k <= t.size(); ++k)
        if (matches(t.substr(k), pattern)) {
            text->resize(k);
            return 1;
        }
    return 0;
}

int CharIndex(char ch, std::string_view set) {
    const size_t at = set.find(ch);
    return at == std::string_view::npos ? -1 : int(at);
}

int FindNoCase(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return 0;
    if (pattern.size() > text.size()) return -1;
    for (size_t k = 0; k + pattern.size() <= text.size(); ++k) {
        size_t j = 0;
        // The cast matters because tolower is undefined for negative char values.
        while (j < pattern.size() && std::tolower(uint8_t(text[k + j])) == std::tolower(uint8_t(pattern[j])))
            ++j;
        if (j == pattern.size()) return int(k);
    }
    return -1;
}

int32_t FastHypot(int32_t a, int32_t b) {
    const int64_t x = std::llabs(int64_t(a)), y = std::llabs(int64_t(b));
    if (x == 0) return int32_t(y);
    if (y == 0) return int32_t(x);
    const int64_t big = x > y ? x : y, small = x > y ? y : x;
    // A first estimate, improved by one Newton step: for 100 and 100 it is 100 + 40 = 140, and the
    // correction 400 / 280 adds 1, giving 141. The early returns for zero keep 2 * t from being
    // zero.
    const int64_t t = big + 13 * small / 32;
    return int32_t(t + (x * x + y * y - t * t) / (2 * t));
}

} // namespace mizar::score
