/*
 * Lays out and draws a rotary knob with integer arithmetic. The layout picks a size that fits the
 * box and one of sixteen bitmaps, and works out the pointer line; drawing then paints the body,
 * inverts the highlight and adds the pointer on top. The bitmaps are computed once, at first use,
 * and shared by all knobs.
 */
#include "audio/mixer/knob.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/platform/gdi.h"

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

// Value 150 points straight up and each step turns one degree clockwise, so 0 and 300 lie 150
// degrees to either side. At radius 18 the length is 13, and value 240 gives 100 * 13 / 80,
// rounded to 16 pixels to the right. Vertical is subtracted because y grows downwards.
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
    // The remainder keeps the sign of a negative angle: -60 becomes 300, which reads -kQuarter[30]
    // = -87.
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
    // Too small for a knob: only bottom is set for use, two pixels higher than usual, and callers
    // must check the knob flag.
    if (d < 7) {
        k.bottom = y + height - 2;
        return k;
    }
    // An even d makes size odd, so there is a middle pixel. A 40 by 40 box gives d 34, size 35,
    // radius 17 and bitmap 14, whose own size is 2 * (14 + 3) + 1 = 35.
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

// Here r1 is the radius less one, so with the bitmap's corner as x and y this gives the same line
// as the layout.
void KnobPointerLine(int points[4], int x, int y, int value, int r1) {
    Pointer(points, x + r1, y + r1, value, r1 + 1);
}

namespace {

constexpr uint32_t kRopMergePaint = 0xBB0226;
constexpr uint32_t kPointerColour = 0x2FFFFFF; // palette-relative white

struct KnobBits {
    int size = 0, row_bytes = 0;
    std::vector<uint8_t> body, highlight;
};

// The body is a disc with its shadow; the highlight a crescent along its upper-left edge, so the
// inverted pixels read as light from the top left.
const KnobBits& Bits(int index) {
    static std::array<KnobBits, 16> table = [] {
        std::array<KnobBits, 16> t;
        for (int i = 0; i < 16; ++i) {
            KnobBits& k = t[size_t(i)];
            k.size = 2 * (i + 3) + 1;
            // Rows are padded to whole 16-bit words: 35 pixels take 6 bytes.
            k.row_bytes = (k.size + 15) / 16 * 2;
            k.body.assign(size_t(k.row_bytes * k.size), 0);
            k.highlight.assign(k.body.size(), 0);
            // The disc sits where the pointer turns (r - 1, r - 1); its shadow one pixel lower right.
            const int c = i + 2, rr = c * c + c;
            auto set = [&](std::vector<uint8_t>& v, int x, int y) {
                // The leftmost pixel is the highest bit of its byte.
                v[size_t(y * k.row_bytes + x / 8)] |= uint8_t(0x80 >> (x & 7));
            };
            for (int y = 0; y < k.size; ++y)
                for (int x = 0; x < k.size; ++x) {
                    const int dx = x - c, dy = y - c, d2 = dx * dx + dy * dy;
                    const int sx = dx - 1, sy = dy - 1;
                    if (d2 <= rr || sx * sx + sy * sy <= rr) set(k.body, x, y);
                    // Keeps a ring about one pixel wide, and of it only the part well up and left
                    // of the centre.
                    if (d2 <= rr && d2 >= (c - 1) * (c - 1) - (c - 1) && dx + dy < -c / 2) set(k.highlight, x, y);
                }
        }
        return t;
    }();
    return table[size_t(std::clamp(index, 0, 15))];
}

void SunkenBevel(int x, int y, int w, int h) {
    app::DrawBevelBox(x, y, w, h, false);
}

} // namespace

KnobFrameHooks& KnobFrames() {
    static KnobFrameHooks hooks;
    return hooks;
}

// The bits belong to the shared table and stay valid; an index outside 0..15 is clamped.
const uint8_t* KnobBodyBits(int index, int* size, int* row_bytes) {
    const KnobBits& k = Bits(index);
    *size = k.size;
    *row_bytes = k.row_bytes;
    return k.body.data();
}

const uint8_t* KnobHighlightBits(int index, int* size, int* row_bytes) {
    const KnobBits& k = Bits(index);
    *size = k.size;
    *row_bytes = k.row_bytes;
    return k.highlight.data();
}

// Returns the bottom edge from the layout. The frame is drawn even when the box is too small for a
// knob.
int DrawRotaryKnob(int x, int y, int width, int height, int value, bool frame) {
    if (frame) {
        app::FrameBoxOutside(x, y, width, height);
        if (KnobFrames().widget_frame) KnobFrames().widget_frame(x, y, width, height);
        (KnobFrames().sunken_frame ? KnobFrames().sunken_frame : SunkenBevel)(x, y, width, height);
    }
    const KnobLayout k = RotaryKnobLayout(x, y, width, height, value);
    if (!k.knob) return k.bottom;
    const KnobBits& bits = Bits(k.bitmap);
    const bool mono = app::Gdi().monochrome;
    app::DrawMonoBits(k.x, k.y, bits.size, bits.size, bits.row_bytes, bits.body.data(),
                      mono ? kRopMergePaint : app::kRopPaint);
    // Inverts pixels already on screen, so the body has to be painted before it.
    app::DrawMonoBits(k.x, k.y, bits.size, bits.size, bits.row_bytes, bits.highlight.data(), app::kRopInvertSource);
    if (!mono) app::SetPenColorRef(kPointerColour);
    const app::GdiPoint line[2] = {{k.line[0], k.line[1]}, {k.line[2], k.line[3]}};
    app::DrawPolyline(2, line);
    if (!mono) app::PenFollowsTextColor();
    return k.bottom;
}

} // namespace mizar::audio::mixer
