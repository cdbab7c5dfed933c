#include "widgets/controls/number_text.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace mizar::widgets {

namespace {

// Formats one number with the "C" locale in force on this thread only, so a decimal comma of
// the user's locale never reaches a panel text or an image name.
template <typename T> std::string FormatC(const char* format, T value) {
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    locale_t old = c ? uselocale(c) : locale_t(0);
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    if (c) uselocale(old);
    return n < 0 ? std::string()
                 : std::string(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

} // namespace

void IntToText(std::string& out, int32_t value) {
    out = FormatC("%ld", long(value));
}

void FloatToText(std::string& out, float value, int32_t digits) {
    if (digits <= 0) {
        out = FormatC("%f", double(value));
        return;
    }
    if (digits > 9) digits = 9;
    const std::string full = FormatC("%.9f", double(value));
    const size_t point = full.find('.');
    if (point == std::string::npos) { // inf, nan
        out = full;
        return;
    }
    const std::string decimals = full.substr(point, size_t(digits) + 1);
    size_t first = 0;
    while (first < point && (full[first] < '0' || full[first] > '9'))
        ++first;
    const std::string sign = full.substr(0, first);
    const std::string integer = full.substr(first, point - first);
    std::string grouped;
    for (size_t i = 0; i < integer.size(); ++i) {
        if (i > 0 && (integer.size() - i) % 3 == 0) grouped += ',';
        grouped += integer[i];
    }
    out = sign + grouped + decimals;
}

void TextReverse(char* text) {
    if (!text) return;
    size_t n = std::strlen(text);
    for (size_t i = 0; i < n / 2; ++i)
        std::swap(text[i], text[n - 1 - i]);
}

} // namespace mizar::widgets
