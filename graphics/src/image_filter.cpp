/*
 * Runs pixel filters over images and supplies the blur and colour arithmetic used with them.
 * ImageFilterRun creates a missing output, records the row sizes and calls the filter method that
 * fits the number of inputs. The HSL filter converts each pixel to hue, saturation and lightness,
 * shifts those and converts back, protecting the key colour when it has a separate input. The blur
 * runs one integer-weighted kernel over columns and then rows, one channel at a time. Pixels of
 * four bytes lie in the order blue, green, red, alpha.
 */
#include "graphics/image_filter.h"

#include "graphics/hsl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mizar::graphics {

// ---- filter framework ----

ImageFilter::~ImageFilter() {
    for (uint8_t*& b : rowBuffers) {
        std::free(b);
        b = nullptr;
    }
}

RefPtr<GImage> ImageFilter::CreateOutput(int32_t width, int32_t height, int32_t format) {
    return GImageCreateSized(width, height, format);
}

// With a first input, a new output of its size is created and also handed back through image;
// without one, the caller's image itself becomes the output.
void ImageFilterSetOutput(ImageFilter& f, RefPtr<GImage>& image) {
    if (f.input1) image = f.CreateOutput(f.input1->width, f.input1->height, f.input1->format);
    f.output = image;
}

// Index 0 is the output, 1 and 2 are the inputs. A negative y just prepares the buffer, while y
// from 0 also loads that row. The buffer is sized on first use and kept by the filter, so the
// output's width and depth must not grow afterwards.
uint8_t* ImageFilterRow(ImageFilter& f, int32_t index, int32_t y) {
    if (index < 0 || index > 2 || !f.output) return nullptr;
    uint8_t*& buffer = f.rowBuffers[index];
    if (!buffer) {
        // At least one byte is requested, because calloc may return null for zero bytes and that
        // would look like a failure.
        const size_t bytes =
            size_t(std::max(f.output->width, 1)) * size_t(std::max(f.output->bytesPerPixel, 1));
        buffer = static_cast<uint8_t*>(std::calloc(bytes, 1));
        if (!buffer) return nullptr;
    }
    if (y >= 0) {
        const GImage* image = index == 0 ? f.output.get() : index == 1 ? f.input1.get() : f.input2.get();
        // The buffer holds output-width pixels of the output's depth: other depths do not fit.
        if (!image || image->bytesPerPixel != f.output->bytesPerPixel ||
            !GImageGetRowBytes(*image, 0, y, buffer, f.output->width))
            return nullptr;
    }
    return buffer;
}

// The first input decides: without it Process0 runs, even if a second input is set.
bool ImageFilterRun(ImageFilter& f) {
    if (!f.output) {
        if (!f.input1) return false;
        f.output = f.CreateOutput(f.input1->width, f.input1->height, f.input1->format);
        if (!f.output) return false;
    }
    f.outputWidth = f.output->width;
    f.outputHeight = f.output->height;
    f.outputRowBytes = f.output->rowBytes;
    f.input1RowBytes = f.input1 ? f.input1->rowBytes : 0;
    f.input2RowBytes = f.input2 ? f.input2->rowBytes : 0;
    if (f.input1 && f.input2) {
        // All three row buffers are prepared up front, so a lack of memory shows before any pixel
        // is processed.
        for (int32_t i = 0; i < 3; ++i)
            if (!ImageFilterRow(f, i, -1)) return false;
        return f.Process2();
    }
    if (f.input1) return f.Process1();
    return f.Process0();
}

// ---- HSL filter ----

Color HslFilterPixel(Color pixel, int32_t hueShift, int32_t saturationPercent, int32_t lightnessOffset) {
    int32_t h, s, l;
    RgbToHsl(&pixel, &h, &s, &l);
    // The hue goes round the circle: a shift of any size stays a hue.
    h = ((h + hueShift) % 360 + 360) % 360;
    l = std::clamp(l + lightnessOffset, 0, 255);
    if (saturationPercent != 0) {
        const float change = float(saturationPercent) * 0.01f * float(s);
        // Adding a half before floor rounds to the nearest step, for negative changes too.
        s = std::clamp(s + int32_t(std::floor(change + 0.5f)), 0, 255);
    }
    Color out = pixel;
    HslToRgb(h, s, l, &out);
    out.alpha = pixel.alpha;
    return out;
}

// The requested format is ignored, because the filter methods work on four-byte pixels.
RefPtr<GImage> HslFilter::CreateOutput(int32_t width, int32_t height, int32_t) {
    return GImageCreateSized(width, height, ImageFormat::Bgra32);
}

// With no input the output is filtered in place, and the key colour gets no special treatment.
bool HslFilter::Process0() {
    GImage* im = output.get();
    if (!im || im->bytesPerPixel != 4 || !im->pixels) return false;
    for (int32_t y = 0; y < im->height; ++y) {
        auto* row = reinterpret_cast<Color*>(im->Row(y));
        for (int32_t x = 0; x < im->width; ++x)
            row[x] = HslFilterPixel(row[x], hueShift, saturationPercent, lightnessOffset);
    }
    return true;
}

bool HslFilter::Process1() {
    GImage* out = output.get();
    const GImage* in = input1.get();
    if (!out || !in || out->bytesPerPixel != 4 || in->bytesPerPixel != 4 || !out->pixels || !in->pixels)
        return false;
    const Color key = in->keyColour;
    // Only the area common to both images is written.
    const int32_t w = std::min(out->width, in->width), h = std::min(out->height, in->height);
    for (int32_t y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const Color*>(in->Row(y));
        auto* dst = reinterpret_cast<Color*>(out->Row(y));
        for (int32_t x = 0; x < w; ++x) {
            const Color p = src[x];
            // Alpha is left out of the comparison, yet a match is written as the full key, alpha
            // included.
            const bool isKey = p.blue == key.blue && p.green == key.green && p.red == key.red;
            if (isKey) {
                dst[x] = key;
                continue;
            }
            Color c = HslFilterPixel(p, hueShift, saturationPercent, lightnessOffset);
            // A filtered pixel that happens to land on the key would be mistaken for a key pixel
            // later, so it is darkened by one: (255, 0, 255) becomes (254, 0, 254).
            if (c.blue == key.blue && c.green == key.green && c.red == key.red) c = ColorDarken(c, 1);
            dst[x] = c;
        }
    }
    return true;
}

// ---- blur ----

namespace {

// The cumulative list is one longer than the weights, so the sum over taps a to b is cumulative[b
// + 1] - cumulative[a].
struct BlurKernel {
    int32_t half = 0;
    std::vector<int64_t> weights;    // taps -half..half
    std::vector<int64_t> cumulative; // cumulative[t] = sum of the first t weights
    int64_t total = 0;
};

BlurKernel MakeKernel(float radius) {
    BlurKernel k;
    // Sigma is chosen so that the weight falls from 255 at the centre to about 1 at the radius.
    // For radius 2 there are five taps, with weight 63 at distance 1. The centre weight keeps the
    // total above zero, so dividing by it is always defined.
    const double sigma = double(radius) / std::sqrt(2.0 * std::log(255.0));
    k.half = int32_t(std::ceil(radius));
    const int32_t taps = 2 * k.half + 1;
    k.cumulative.assign(size_t(taps) + 1, 0);
    for (int32_t t = 0; t < taps; ++t) {
        const int32_t d = t - k.half;
        const int64_t w = d == 0 ? 255 : int64_t(255.0 * std::exp(-double(d) * d / (2.0 * sigma * sigma)));
        k.weights.push_back(w);
        k.cumulative[size_t(t) + 1] = k.cumulative[size_t(t)] + w;
    }
    k.total = k.cumulative.back();
    return k;
}

// A sum of 255-valued samples fits 32 bits for any kernel the radius limit allows, and the 32-bit
// division is several times cheaper than the 64-bit one.
inline uint8_t Divide(int64_t sum, const BlurKernel& k) {
    // The sum is at most 255 times the total, so the quotient fits a byte.
    return k.total <= int64_t(0xFFFFFFFFu / 255u) ? uint8_t(uint32_t(sum) / uint32_t(k.total))
                                                  : uint8_t(sum / k.total);
}

struct Run {
    int64_t start, end; // [start, end); the first run reaches back and the last forward without end
    uint8_t value;
};

// Each sample: the weighted sum over its window, the ends repeating the end samples. Runs of equal
// values contribute their value times the weight over the run in one step.
void BlurLine(uint8_t* v, int32_t n, const BlurKernel& k, std::vector<Run>& runs, std::vector<uint8_t>& out) {
    if (n <= 0) return;
    runs.clear();
    int32_t s = 0;
    // The loop goes one step past the last sample to close the final run; the test for i == n
    // comes first and keeps v[n] from being read.
    for (int32_t i = 1; i <= n; ++i)
        if (i == n || v[i] != v[s]) {
            runs.push_back(Run{s, i, v[s]});
            s = i;
        }
    out.resize(size_t(n));
    // For 100 samples, 51 runs already choose the direct sum and 50 do not.
    if (runs.size() * 2 > size_t(n)) {
        // Few equal neighbours: runs would cost more than the taps themselves.
        const int32_t r = k.half;
        for (int32_t i = 0; i < n; ++i) {
            int64_t sum = 0;
            for (int32_t t = -r; t <= r; ++t)
                sum += k.weights[size_t(t + r)] * v[std::clamp(i + t, 0, n - 1)];
            // Results are collected in a second buffer because later samples still need their
            // unblurred neighbours.
            out[size_t(i)] = Divide(sum, k);
        }
        std::memcpy(v, out.data(), size_t(n));
        return;
    }
    // Stretching the outer runs far beyond the line lets windows that hang over an edge see the
    // end value repeated, with no clamping in the loop.
    runs.front().start = INT64_MIN / 4;
    runs.back().end = INT64_MAX / 4;
    size_t first = 0;
    const int64_t r = k.half;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t lo = i - r, hi = i + r;
        // Windows only move right, so runs left behind are not visited again; the endless last run
        // stops this search.
        while (runs[first].end <= lo)
            ++first;
        int64_t sum = 0;
        for (size_t j = first; j < runs.size() && runs[j].start <= hi; ++j) {
            // With half width 2, sample 0 and a second run starting at 1, the window is -2 to 2.
            // The first run covers taps 0 to 2, cumulative[3] - cumulative[0], and the second taps
            // 3 and 4, cumulative[5] - cumulative[3].
            const int64_t a = std::max(runs[j].start, lo), b = std::min(runs[j].end - 1, hi);
            sum += int64_t(runs[j].value) *
                   (k.cumulative[size_t(b - i + r + 1)] - k.cumulative[size_t(a - i + r)]);
        }
        out[size_t(i)] = Divide(sum, k);
    }
    std::memcpy(v, out.data(), size_t(n));
}

// One channel byte of every pixel, read and written in place along columns, then rows.
void BlurChannel(GImage& im, const BlurKernel& k, int32_t byte) {
    // One line buffer serves both passes, so it takes the longer side. A Gaussian splits into two
    // one-dimensional passes, and the rows therefore have to read what the columns have written.
    std::vector<uint8_t> line(size_t(std::max(im.width, im.height)));
    std::vector<uint8_t> scratch;
    std::vector<Run> runs;
    const size_t step = size_t(im.bytesPerPixel), stride = size_t(im.rowBytes);
    for (int32_t x = 0; x < im.width; ++x) {
        uint8_t* p = im.pixels + size_t(x) * step + size_t(byte);
        for (int32_t y = 0; y < im.height; ++y)
            line[size_t(y)] = p[size_t(y) * stride];
        BlurLine(line.data(), im.height, k, runs, scratch);
        for (int32_t y = 0; y < im.height; ++y)
            p[size_t(y) * stride] = line[size_t(y)];
    }
    for (int32_t y = 0; y < im.height; ++y) {
        uint8_t* p = im.Row(y) + size_t(byte);
        for (int32_t x = 0; x < im.width; ++x)
            line[size_t(x)] = p[size_t(x) * step];
        BlurLine(line.data(), im.width, k, runs, scratch);
        for (int32_t x = 0; x < im.width; ++x)
            p[size_t(x) * step] = line[size_t(x)];
    }
}

} // namespace

void GImageBlur(GImage& im, float radius, uint32_t mask) {
    // Writing the test as a negated comparison also rejects a radius that is not a number.
    if (!(radius > 0.0f) || !im.pixels || im.width <= 0 || im.height <= 0) return;
    // The bytes of a pixel in the order the channels are blurred: red, green, blue, alpha.
    constexpr int32_t kRed = 2, kGreen = 1, kBlue = 0, kAlpha = 3;
    std::vector<int32_t> bytes;
    if (im.bytesPerPixel == 4) {
        switch (mask) {
        case ChannelMask::Red:
            bytes = {kRed};
            break;
        case ChannelMask::Green:
            bytes = {kGreen};
            break;
        case ChannelMask::Blue:
            bytes = {kBlue};
            break;
        case ChannelMask::Alpha:
            bytes = {kAlpha};
            break;
        case ChannelMask::Colour:
            bytes = {kRed, kGreen, kBlue};
            break;
        case ChannelMask::All:
            bytes = {kRed, kGreen, kBlue, kAlpha};
            break;
        default:
            return;
        }
    } else if (im.bytesPerPixel == 1 && (mask == ChannelMask::All || mask == ChannelMask::Grey)) {
        bytes = {0};
    } else {
        return;
    }
    const BlurKernel k = MakeKernel(radius);
    for (int32_t b : bytes)
        BlurChannel(im, k, b);
}

// ---- colour helpers ----

namespace {
uint8_t Lerp8(int32_t a, int32_t b, float t) {
    // Clamping keeps a t outside 0 to 1 from wrapping the byte. Halves round away from zero: 10 to
    // 20 at 0.25 is 12.5 and gives 13.
    return uint8_t(std::clamp<long>(std::lround(float(a) + float(b - a) * t), 0, 255));
}
int32_t LerpInt(int32_t a, int32_t b, float t) {
    return int32_t(std::lround(float(a) + float(b - a) * t));
}
} // namespace

Color ColorLerp(Color a, Color b, float t) {
    return Color{Lerp8(a.blue, b.blue, t), Lerp8(a.green, b.green, t), Lerp8(a.red, b.red, t),
                 Lerp8(a.alpha, b.alpha, t)};
}

Color ColorLerpHsl(Color a, Color b, float t) {
    int32_t ha, sa, la, hb, sb, lb;
    RgbToHsl(&a, &ha, &sa, &la);
    RgbToHsl(&b, &hb, &sb, &lb);
    Color out;
    HslToRgb(LerpInt(ha, hb, t), std::clamp(LerpInt(sa, sb, t), 0, 255),
             std::clamp(LerpInt(la, lb, t), 0, 255), &out);
    out.alpha = Lerp8(a.alpha, b.alpha, t);
    return out;
}

Color ColorBlend(Color a, uint8_t alpha, Color b) {
    if (alpha == 255) return b;
    if (alpha == 0) return a;
    auto mix = [alpha](uint32_t x, uint32_t y) {
        // The weights add up to 255 while the shift divides by 256, and the + 1 makes up for it:
        // equal values come out unchanged, as in 101 * 255 >> 8 = 100.
        return uint8_t(((x + 1) * (255u - alpha) + (y + 1) * alpha) >> 8);
    };
    return Color{mix(a.blue, b.blue), mix(a.green, b.green), mix(a.red, b.red), mix(a.alpha, b.alpha)};
}

// Each colour channel stops at 0 and alpha is kept; a negative amount lightens.
Color ColorDarken(Color c, int32_t amount) {
    auto down = [amount](uint8_t v) { return uint8_t(std::clamp(int32_t(v) - amount, 0, 255)); };
    return Color{down(c.blue), down(c.green), down(c.red), c.alpha};
}

int32_t ColorLuminance(Color c) {
    // The weights add up to 1000, so white gives exactly 255.
    return (299 * c.red + 587 * c.green + 114 * c.blue) / 1000;
}

} // namespace mizar::graphics
