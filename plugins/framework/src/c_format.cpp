/*
 * Prints and parses numbers under a private "C" locale, so the decimal separator stays a point
 * whatever the process locale is. FormatC switches the calling thread's locale around vsnprintf
 * and FormatNumber picks the argument type its format needs before calling it, while ParseC hands
 * the locale straight to strtod_l.
 */
#include "c_format.h"

#include <charconv>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace mizar::plugins::detail {
namespace {

locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// The conversion character of a format with exactly one conversion ("%%" aside), else 0.
char SingleConversion(const char* format) {
    char conv = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        // strchr also finds the terminating zero, so *p is tested first; otherwise a format ending
        // in "%5" would be read past its end.
        while (*p && std::strchr("-+ #0123456789.", *p))
            ++p;
        if (*p == '*') return 0;
        // Length modifiers would change the argument type: only plain conversions pass.
        if (!*p || conv != 0 || std::strchr("hlLqjzt", *p)) return 0;
        conv = *p;
    }
    return conv;
}

} // namespace

int FormatC(char* buffer, size_t size, const char* format, ...) {
    locale_t old = uselocale(CLocale());
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    uselocale(old);
    return n;
}

void FormatNumber(char* buffer, size_t size, const char* format, double value) {
    char conv = format ? SingleConversion(format) : 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (conv && std::strchr("fFeEgGaA", conv))
        FormatC(buffer, size, format, value);
    else if (conv && std::strchr("diouxXc", conv))
        FormatC(buffer, size, format, int(value));
    else
        FormatC(buffer, size, "%g", value);
#pragma GCC diagnostic pop
}

double FloatAsDecimal(float value) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
    // to_chars writes no terminator, which is why one byte of text was held back for it.
    if (ec != std::errc()) return double(value);
    *end = 0;
    return ParseC(text, nullptr);
}

double ParseC(const char* text, char** end) {
    return strtod_l(text, end, CLocale());
}

} // namespace mizar::plugins::detail
