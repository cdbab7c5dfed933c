/*
 * Turns a picture in place by an angle in radians. GImageRotate sends exact quarter turns to
 * RotateQuarters, which moves whole pixels without blending, and other angles to GImageRotateFree,
 * which walks the result and blends samples found through the inverse rotation. Both build a
 * separate result and hand it over at the end through TakeResult, so the source stays intact while
 * it is read and a failed allocation leaves the picture unchanged.
 */
#include "graphics/image_rotate.h"

#include "graphics/matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mizar::graphics {

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// The tolerance is absolute, one float step just above 1. Near kHalfPi that admits the
// neighbouring float; from kPi upwards floats lie further apart than this, so only an exact match
// passes.
bool Near(float a, float b) {
    return std::fabs(a - b) <= kEpsilon;
}

// Gives null both when creation throws a std::exception and when the picture comes back unusable.
// Equal bytes per pixel matter because the result is filled and copied with the source's pixel
// size.
RefPtr<GImage> MakeResult(const GImage& image, int32_t w, int32_t h) {
    try {
        RefPtr<GImage> result = GImageCreateSized(w, h, image.format);
        if (result && result->HasPixels() && result->bytesPerPixel == image.bytesPerPixel) return result;
    } catch (const std::exception&) {
    }
    return nullptr;
}

void TakeResult(GImage& image, GImage& result, bool keepSize) {
    if (keepSize) {
        for (int32_t y = 0; y < image.height; ++y)
            std::memcpy(image.Row(y), result.Row(y), size_t(image.width) * size_t(image.bytesPerPixel));
    } else {
        GImageAssign(image, &result);
    }
}

// Turns by quarters: `quarters` 1 maps result (X, Y) to source (Y, H - 1 - X), 2 to
// (W - 1 - X, H - 1 - Y), 3 to (W - 1 - Y, X). Pixels that fall outside the result are dropped.
void RotateQuarters(GImage& image, int quarters, bool keepSize) {
    if (!image.HasPixels() || (image.bytesPerPixel != 1 && image.bytesPerPixel != 4)) return;
    const int32_t w = image.width, h = image.height;
    // A 3 by 2 picture turned by one quarter gives 2 by 3, and its pixel (0, 0) goes to (1, 0).
    // With keepSize the result stays 3 by 2, and source pixel (2, 0), aimed at (1, 2), is dropped.
    const bool swap = quarters != 2 && !keepSize;
    RefPtr<GImage> result = MakeResult(image, swap ? h : w, swap ? w : h);
    if (!result) return;
    const size_t bpp = size_t(image.bytesPerPixel);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = image.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            int32_t tx, ty;
            if (quarters == 1) {
                tx = h - 1 - y;
                ty = x;
            } else if (quarters == 2) {
                tx = w - 1 - x;
                ty = h - 1 - y;
            } else {
                tx = y;
                ty = w - 1 - x;
            }
            if (tx < 0 || ty < 0 || tx >= result->width || ty >= result->height) continue;
            std::memcpy(result->Row(ty) + size_t(tx) * bpp, row + size_t(x) * bpp, bpp);
        }
    }
    TakeResult(image, *result, keepSize);
}

// Truncates towards zero, so the caller adds 0.5 first to round to nearest.
uint8_t Clamp255(float v) {
    const int32_t i = int32_t(v);
    return uint8_t(i < 0 ? 0 : (i > 255 ? 255 : i));
}

} // namespace

void ReverseWords(uint32_t* words, size_t count) {
    if (!words || count < 2) return;
    std::reverse(words, words + count);
}

void ReverseBytes(uint8_t* bytes, size_t count) {
    if (!bytes || count < 2) return;
    std::reverse(bytes, bytes + count);
}

void GImageRotate90(GImage& image, bool keepSize) {
    RotateQuarters(image, 1, keepSize);
}

void GImageRotate180(GImage& image, bool keepSize) {
    RotateQuarters(image, 2, keepSize);
}

void GImageRotate270(GImage& image, bool keepSize) {
    RotateQuarters(image, 3, keepSize);
}

// Angles are not brought into one turn: minus a quarter turn matches no case and is resampled.
// One-byte pictures turn only by quarters, since the free rotation refuses them.
void GImageRotate(GImage& image, float angle, bool keepSize) {
    if (Near(angle, 0) || Near(angle, kTwoPi)) return;
    if (Near(angle, kHalfPi))
        GImageRotate90(image, keepSize);
    else if (Near(angle, kPi))
        GImageRotate180(image, keepSize);
    else if (Near(angle, kPi + kHalfPi))
        GImageRotate270(image, keepSize);
    else
        GImageRotateFree(image, FloatPoint{float(image.width) * 0.5f, float(image.height) * 0.5f}, angle,
                         keepSize);
}

void GImageRotateFree(GImage& image, FloatPoint centre, float angle, bool keepSize) {
    // The resampling writes whole 4-byte pixels: other formats would be overrun.
    if (!image.HasPixels() || image.bytesPerPixel != 4 || !std::isfinite(angle)) return;
    Matrix3 m;
    MatrixSetRotationAbout(m, centre, angle);
    const Matrix3 inverse = MatrixInverse(m);
    int32_t rw = image.width, rh = image.height;
    if (!keepSize) {
        const FloatPoint corners[4] = {{float(image.width), 0},
                                       {float(image.width), float(image.height)},
                                       {0, float(image.height)},
                                       {0, 0}};
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
        for (int i = 0; i < 4; ++i) {
            FloatPoint p;
            MatrixTransformPoint(p, m, corners[i]);
            if (i == 0 || p.x < minX) minX = p.x;
            if (i == 0 || p.y < minY) minY = p.y;
            if (i == 0 || p.x > maxX) maxX = p.x;
            if (i == 0 || p.y > maxY) maxY = p.y;
        }
        // The size of the box around the turned corners, rounded up: a 100 by 100 picture at 45
        // degrees spans about 141.4, giving 142 a side.
        rw = std::max(1, int32_t(std::ceil(maxX - minX)));
        rh = std::max(1, int32_t(std::ceil(maxY - minY)));
    }
    RefPtr<GImage> result = MakeResult(image, rw, rh);
    if (!result) return;
    const int32_t w = image.width, h = image.height;
    auto source = [&](int32_t x, int32_t y) { return image.Row(y) + size_t(x) * 4; };
    for (int32_t y = 0; y < rh; ++y) {
        uint8_t* out = result->Row(y);
        for (int32_t x = 0; x < rw; ++x, out += 4) {
            FloatPoint uv;
            MatrixTransformPoint(uv, inverse, FloatPoint{float(x), float(y)});
            const float fu = std::floor(uv.x), fv = std::floor(uv.y);
            // Written as a negated test so that a NaN coordinate also takes the key colour, and
            // done on floats before the casts to int32_t.
            if (!(fu >= 0 && fv >= 0 && fu < float(w) && fv < float(h))) {
                std::memcpy(out, &image.keyColour, 4);
                continue;
            }
            const int32_t i = int32_t(fu), j = int32_t(fv);
            const uint8_t* c0 = source(i, j);
            if (c0[3] == 0) {
                std::memcpy(out, &image.keyColour, 4);
                continue;
            }
            // Offsets from the source pixel's centre; their signs pick the neighbours to blend.
            // For uv.x = 2.75 and uv.y = 3.5, dx is 0.25 and dy is 0: the right neighbour weighs
            // 0.7 * 0.25 = 0.175, the others 0 and the centre 0.825.
            const float dx = uv.x - fu - 0.5f, dy = uv.y - fv - 0.5f;
            const int32_t s = dx < 0 ? -1 : 1, t = dy < 0 ? -1 : 1;
            const float adx = std::fabs(dx), ady = std::fabs(dy);
            const bool hIn = i + s >= 0 && i + s < w, vIn = j + t >= 0 && j + t < h;
            const float wh = hIn ? 0.7f * adx * (1.0f - ady) : 0.0f;
            const float wv = vIn ? 0.7f * ady * (1.0f - adx) : 0.0f;
            const float wd = hIn && vIn ? 0.7f * adx * ady : 0.0f;
            // The centre takes whatever the neighbours do not, so the weights add up to 1 and a
            // neighbour missing at the border darkens nothing.
            const float wc = 1.0f - (wh + wv + wd);
            for (int c = 0; c < 4; ++c) {
                float sum = wc * float(c0[c]);
                if (hIn) sum += wh * float(source(i + s, j)[c]);
                if (vIn) sum += wv * float(source(i, j + t)[c]);
                if (hIn && vIn) sum += wd * float(source(i + s, j + t)[c]);
                out[c] = Clamp255(sum + 0.5f);
            }
        }
    }
    TakeResult(image, *result, keepSize);
}

} // namespace mizar::graphics
