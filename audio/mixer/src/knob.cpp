#include "audio/mixer/knob.h"

#include <algorithm>

namespace mizar::audio::mixer {

namespace {
// 100 x cos of 0..90 degrees, rounded.
const int kQuarter[91] = {100, 100, 100, 100, 100, 100, 99, 99, 99, 99, 98, 98, 98, 97, 97, 97, 96, 96, 95,
                          95,  94,  93,  93,  92,  91,  91, 90, 89, 88, 87, 87, 86, 85, 84, 83, 82, 81, 80,
                          79,  78,  77,  75,  74,  73,  72, 71, 69, 68, 67, 66, 64, 63, 62, 60, 59, 57, 56,
                          54,  53,  52,  50,  48,  47,  45, 44, 42, 41, 39, 37, 36, 34, 33, 31, 29, 28, 26,
                          24,  22,  21,  19,  17,  16,  14, 12, 10, 9,  7,  5,  3,  2,  0};
// Pointer length by radius 3..18, in 1/80 of the sine scale.
const int kPointer[16] = {2, 2, 3, 3, 4, 5, 6, 7, 8, 8, 9, 10, 11, 11, 12, 13};

// Rounds n / 80 half away from zero, so a pointer and its mirror image land on mirrored pixels.
int Scale80(int n) { return n >= 0 ? (n + 40) / 80 : -((-n + 40) / 80); }

void Pointer(int points[4], int cx, int cy, int value, int radius) {
    int angle = value - 150;
    int len = kPointer[std::clamp(radius - 3, 0, 15)];
    points[0] = cx;
    points[1] = cy;
    points[2] = cx + Scale80(SineOfDegrees(angle) * len);
    points[3] = cy - Scale80(CosineOfDegrees(angle) * len);
}
} // namespace

int SineOfDegrees(int a) {
    a %= 360;
    if (a < 0) a += 360;
    if (a <= 90) return kQuarter[90 - a];
    if (a <= 180) return kQuarter[a - 90];
    if (a <= 270) return -kQuarter[270 - a];
    return -kQuarter[a - 270];
}

int CosineOfDegrees(int a) { return SineOfDegrees(a + 90); }

KnobLayout RotaryKnobLayout(int x, int y, int width, int height, int value) {
    KnobLayout k;
    int ix = x + 2, iy = y + 2, iw = width - 4, ih = height - 4;
    int d = std::min(iw, ih) - 2;
    if (d < 7) {
        k.bottom = y + height - 2;
        return k;
    }
    d = std::min(d, 37) & ~1;
    k.knob = true;
    k.size = d + 1;
    k.radius = d / 2;
    k.bitmap = std::min(k.radius - 3, 15);
    k.x = ix + std::max(0, (iw - k.size) / 2);
    k.y = iy + std::max(0, (ih - k.size) / 2);
    Pointer(k.line, k.x + k.radius - 1, k.y + k.radius - 1, value, k.radius);
    k.bottom = y + height;
    return k;
}

void KnobPointerLine(int points[4], int x, int y, int value, int r1) {
    Pointer(points, x + r1, y + r1, value, r1 + 1);
}

} // namespace mizar::audio::mixer
