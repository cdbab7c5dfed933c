/*
 * Formats equalizer codes as text using integer arithmetic, clamping codes to 0..127 first. The
 * buffer versions do the work and need kEqTextSize bytes; the string versions wrap them.
 */
#include "audio/mixer/eq_texts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mizar::audio::config {

namespace {

constexpr int kFixedWidth = 5;

int Clamp(int code) {
    return std::clamp(code, 0, 127);
}

int PadTo(char* buffer, int length, int width) {
    while (length < width)
        buffer[length++] = ' ';
    buffer[length] = 0;
    return length;
}

} // namespace

int EqFrequencyText(int code, bool fixed, char* buffer) {
    const int v = Clamp(code);
    // The frequency doubles every 12 codes and rises linearly between: code 64 gives base 640,
    // plus 640 * 4 / 12 = 213, so 853.
    const int base = 20 << (v / 12);
    const int f = base + base * (v % 12) / 12;
    const int n = std::snprintf(buffer, kEqTextSize, fixed ? "%3d" : "%d", f);
    return fixed ? PadTo(buffer, n, kFixedWidth) : n;
}

int EqGainText(int code, bool fixed, char* buffer) {
    const int g = (Clamp(code) - 64) * 1875;
    // The sign is printed apart because the whole part can be 0: code 63 gives -1875, shown as
    // "-0.1".
    const char* sign = g < 0 ? "-" : g > 0 ? "+" : "";
    const int a = std::abs(g);
    const int n = std::snprintf(buffer, kEqTextSize, fixed ? "%s%2d.%d" : "%s%d.%d", sign, a / 10000,
                                (a % 10000) / 1000);
    return fixed ? PadTo(buffer, n, kFixedWidth) : n;
}

int EqQText(int code, char* buffer) {
    // Code 42 gives 1000, shown as "1.0"; further digits are cut, not rounded.
    const int q = Clamp(code) * 3000 / 126;
    return std::snprintf(buffer, kEqTextSize, "%d.%d", q / 1000, (q % 1000) / 100);
}

std::string EqFrequencyText(int code, bool fixed) {
    char b[kEqTextSize];
    EqFrequencyText(code, fixed, b);
    return b;
}
std::string EqGainText(int code, bool fixed) {
    char b[kEqTextSize];
    EqGainText(code, fixed, b);
    return b;
}
std::string EqQText(int code) {
    char b[kEqTextSize];
    EqQText(code, b);
    return b;
}

} // namespace mizar::audio::config
