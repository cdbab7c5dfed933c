/*
 * Draws on two kinds of target: a GDI device context and an image in memory. Both turn port
 * coordinates into target ones by adding the integer origin, clip to the target, and pass the
 * pixels through the port's paint or stroke transfer. Spans and rows take a fast path straight to
 * 32-bit pixels when the transfer allows it, and fall back to plotting pixel by pixel otherwise.
 * Images without a bitmap are composed on the device's own pixels where possible, else in a shared
 * scratch image that is copied back. A context must be attached before a device port draws, and
 * detaching restores it.
 */
#include "graphics/ports.h"

#include "graphics/blit.h"
#include "graphics/exceptions.h"
#include "platform/gui/gdi.h"
#include "span_fill.h"
#include "state.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

#include <emmintrin.h>
#include <immintrin.h>

namespace mizar::graphics {

namespace {

// A position moved by the port's origin, when it still fits an int: nothing drawn beyond would
// show in any image.
bool OffsetInRange(IntPoint origin, int32_t x, int32_t y, int32_t& px, int32_t& py) {
    // The sums are made in 64 bits: an origin of 2147483000 plus 1000 is past the int range and
    // gives false, with px and py left untouched.
    const int64_t ox = int64_t(origin.x) + x, oy = int64_t(origin.y) + y;
    if (ox < INT32_MIN || ox > INT32_MAX || oy < INT32_MIN || oy > INT32_MAX) return false;
    px = int32_t(ox);
    py = int32_t(oy);
    return true;
}

// A colour reference holds red in the lowest byte and has no alpha: red 0x11, green 0x22, blue
// 0x33 give 0x00332211. Alpha is lost on this way out.
constexpr uint32_t ToColorRef(Color c) {
    return uint32_t(c.red) | uint32_t(c.green) << 8 | uint32_t(c.blue) << 16;
}

constexpr Color FromColorRef(uint32_t c) {
    return ColorRgb(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16));
}

// Null stands both for no image and for an image that has no GDI bitmap; the drawing methods use
// it to choose between a blit and Compose.
gui::BitmapObject* BitmapOf(const GImage* image) {
    return image ? static_cast<gui::BitmapObject*>(image->GetBitmap()) : nullptr;
}

// The ceiling of a span: the truncation when exact or not positive, else one more.
int32_t Ceiling(float v) {
    // Truncation goes towards zero, which for a negative value already is the ceiling: -2.7 gives
    // -2, while 2.3 is cut to 2 and needs the one more.
    const int32_t t = FastTruncate(v);
    return (float(t) == v || v <= 0.0f) ? t : t + 1;
}

// Transfers whose result does not depend on the pixel's place or on the order of the calls, on
// the masks the span kernels take: a row through them equals the pixels one by one.
bool SpanSafe(const PixelTransfer& t) {
    if (t.channels != ChannelMask::Colour && t.channels != ChannelMask::Alpha &&
        t.channels != ChannelMask::All)
        return false;
    return t.mode != TransferMode::Callback && t.mode != TransferMode::Dither &&
           t.mode != TransferMode::Dissolve;
}

// A device rectangle [left, right) x [top, bottom) held in int range, for the pixel writers to name
// what they change.
gui::Rect DeviceArea(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    // Each side is held to half the int range so that a width or height taken from the result
    // still fits an int: the largest is 1073741823 + 1073741824 = 2147483647.
    auto held = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    return gui::Rect{held(left), held(top), held(right), held(bottom)};
}

// Device pixels as GetPixel hands them to a transfer: their colour, fully opaque.
void LoadOpaque(Color* to, const uint8_t* from, uint32_t count) {
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * size_t(i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(v, alpha));
    }
    // The last one to three pixels go singly, so nothing past the row's end is read or written.
    for (; i < count; ++i) {
        std::memcpy(to + i, from + 4 * size_t(i), 4);
        to[i].alpha = 255;
    }
}

// Results written back as SetPixel writes a colour: the three colour bytes, and the alpha byte
// set opaque where the image wants it so, else left as it was.
void StoreColours(uint8_t* to, const Color* from, uint32_t count, bool opaque) {
    // A pixel's bytes lie blue, green, red, alpha in memory, so in a little-endian word the low
    // three bytes are the colour and the top byte the alpha.
    const __m128i colourBytes = _mm_set1_epi32(0x00FFFFFF);
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    uint32_t i = 0;
    if (opaque) {
        for (; i + 4 <= count; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * size_t(i)), _mm_or_si128(v, alpha));
        }
    } else {
        for (; i + 4 <= count; i += 4) {
            __m128i* p = reinterpret_cast<__m128i*>(to + 4 * size_t(i));
            const __m128i v =
                _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)), colourBytes);
            // The destination is read back here just to keep its alpha byte; the colour bytes come
            // from the results.
            _mm_storeu_si128(p, _mm_or_si128(v, _mm_andnot_si128(colourBytes, _mm_loadu_si128(p))));
        }
    }
    for (; i < count; ++i) {
        uint8_t* p = to + 4 * size_t(i);
        p[0] = from[i].blue;
        p[1] = from[i].green;
        p[2] = from[i].red;
        if (opaque) p[3] = 255;
    }
}

// A copy at full opacity: every pixel gets the colour's bytes, stored as StoreColours would.
void FillColour(uint8_t* to, Color colour, uint32_t count, bool opaque) {
    uint32_t word;
    std::memcpy(&word, &colour, 4);
    if (opaque)
        FillWords(to, word | 0xFF000000u, count);
    else
        FillColourBytes(to, word, count);
}

// Over or Blend of one colour under the all-channel mask, straight on device pixels: the result
// LoadOpaque, the span and StoreColours give, in one pass. The colour bytes are the mix
// (c + 1) w + (d + 1) (255 - w) >> 8 whatever the pixel's alpha; w = 0 gives back d itself.
void OverColourOnDevice(uint8_t* to, Color colour, uint8_t recordAlpha, uint32_t count, bool opaque) {
    // The colour's alpha and the transfer's opacity combine into one weight from 0 to 255. Adding
    // 1 first lets full times full stay full: 256 * 255 >> 8 is 255, and an alpha of 128 at full
    // opacity gives 129 * 255 >> 8 = 128.
    const uint32_t w = ((uint32_t(colour.alpha) + 1u) * recordAlpha) >> 8;
    const __m128i zero = _mm_setzero_si128();
    const int16_t share = int16_t(255 - w);
    // The alpha lanes are zero in both `shares` and `source`, so the mix leaves that byte 0 and
    // the wanted alpha can simply be or-ed in afterwards.
    const __m128i shares = _mm_set_epi16(0, share, share, share, 0, share, share, share);
    // (d + 1)(255 - w) is d(255 - w) plus a constant, and the constant is folded in here, leaving
    // one multiply and one add per pixel. The sum is at most 256 * 255 = 65280, which fits 16
    // unsigned bits, so the later shift must be the logical one. With c 200, d 100 and w 128 it is
    // 25728 + 12827 = 38555, and >> 8 gives 150.
    auto lane = [&](uint8_t c) { return int16_t((c + 1u) * w + (255 - w)); };
    const __m128i source = _mm_set_epi16(0, lane(colour.red), lane(colour.green), lane(colour.blue), 0,
                                         lane(colour.red), lane(colour.green), lane(colour.blue));
    const __m128i alphaBytes = _mm_set1_epi32(int32_t(0xFF000000u));
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(to + 4 * size_t(i));
        const __m128i d8 = _mm_loadu_si128(p);
        const __m128i lo =
            _mm_srli_epi16(_mm_add_epi16(source, _mm_mullo_epi16(_mm_unpacklo_epi8(d8, zero), shares)), 8);
        const __m128i hi =
            _mm_srli_epi16(_mm_add_epi16(source, _mm_mullo_epi16(_mm_unpackhi_epi8(d8, zero), shares)), 8);
        const __m128i alpha = opaque ? alphaBytes : _mm_and_si128(d8, alphaBytes);
        _mm_storeu_si128(p, _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
    }
    for (; i < count; ++i) {
        uint8_t* q = to + 4 * size_t(i);
        q[0] = uint8_t(PixelMix(colour.blue, q[0], w));
        q[1] = uint8_t(PixelMix(colour.green, q[1], w));
        q[2] = uint8_t(PixelMix(colour.red, q[2], w));
        if (opaque) q[3] = 255;
    }
}

// The alpha byte of every pixel set to 255.
void SetAlpha(uint8_t* to, uint32_t count) {
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(to + 4 * size_t(i));
        _mm_storeu_si128(p, _mm_or_si128(_mm_loadu_si128(p), alpha));
    }
    for (; i < count; ++i)
        to[4 * size_t(i) + 3] = 255;
}

// Whether every pixel of a row has alpha 255.
bool RowOpaque(const Color* row, uint32_t n) {
    const auto* p = reinterpret_cast<const uint8_t*>(row);
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    // The pixels are and-ed together, so an alpha byte of the result stays 255 just when it was
    // 255 in all of them. One comparison after the loop then answers for the whole part; a row too
    // short for the loop passes it and is judged by the tail.
    __m128i all = alpha;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * size_t(i))));
        all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * size_t(i) + 16)));
    }
    bool opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alpha), alpha)) == 0xFFFF;
    for (; i < n && opaque; ++i)
        opaque = p[4 * size_t(i) + 3] == 255;
    return opaque;
}

// Copies the row's pixels from its start for as long as they are opaque, in one pass that reads
// each pixel once; answers how many it copied (n when the whole row was opaque).
__attribute__((target("avx512f"))) uint32_t copy_while_opaque_512(uint8_t* to, const uint8_t* from,
                                                                  uint32_t n) {
    const __m512i alpha = _mm512_set1_epi32(int32_t(0xFF000000u));
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512i v = _mm512_loadu_si512(from + 4 * size_t(i));
        // A block holding a pixel that is not opaque is left whole to the caller, so the answer is
        // a multiple of 16 or n itself. With 40 pixels and the 21st translucent, 16 are copied and
        // 16 is returned.
        if (_mm512_cmpeq_epi32_mask(_mm512_and_si512(v, alpha), alpha) != 0xFFFF) return i;
        _mm512_storeu_si512(to + 4 * size_t(i), v);
    }
    if (i == n) return n;
    // One to fifteen pixels are left here. With n 40 and i 32 the mask is (1 << 8) - 1 = 0xFF, and
    // the masked load and store touch nothing past the row's end.
    const auto tail = __mmask16((1u << (n - i)) - 1);
    const __m512i v = _mm512_maskz_loadu_epi32(tail, from + 4 * size_t(i));
    if (_mm512_mask_cmpeq_epi32_mask(tail, _mm512_and_si512(v, alpha), alpha) != tail) return i;
    _mm512_mask_storeu_epi32(to + 4 * size_t(i), tail, v);
    return n;
}

uint32_t CopyWhileOpaque(Color* to, const Color* from, uint32_t n) {
    // The processor is asked once, on the first call, and the answer kept.
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512)
        return copy_while_opaque_512(reinterpret_cast<uint8_t*>(to), reinterpret_cast<const uint8_t*>(from),
                                     n);
    // Without AVX-512 it is all or nothing: one pixel that is not opaque gives 0, and the caller
    // composes the whole run.
    if (!RowOpaque(from, n)) return 0;
    std::memcpy(to, from, sizeof(Color) * n);
    return n;
}

} // namespace

// Hands out a reference to the shared slot itself, so that Compose can have the image replaced by
// a larger one. What it holds between draws is left over from an earlier one.
RefPtr<GImage>& PortScratchImage() {
    return GfxState().portScratchImage;
}

// ---- GdiPort ----

GdiPort::GdiPort(PortDc context) {
    Attach(context);
}

GdiPort::~GdiPort() {
    // Detach takes the font out of the context before the reference is dropped, so the context
    // does not keep a font that may be destroyed with it.
    Detach();
    font = nullptr;
}

void GdiPort::Attach(PortDc context) {
    if (dc) Detach();
    dc = context;
    // The state is saved before the port changes anything in the context; the clip, text colour
    // and background mode set later are undone by the RestoreDC in Detach.
    savedDcState = gui::SaveDC(dc);
    textOrigin = FloatPoint{0, 0};
    memoryDc = gui::CreateCompatibleDC(dc);
}

void GdiPort::Detach() {
    // A null context marks the detached state, so a second call, such as the destructor's after an
    // explicit Detach, returns at once.
    if (!dc) return;
    gui::SelectFont(dc, nullptr); // takes the port's font out of the context
    gui::DeleteDC(memoryDc);
    gui::RestoreDC(dc, savedDcState);
    dc = nullptr;
    memoryDc = nullptr;
}

// An image with a GDI bitmap is copied by a plain blit through the memory context; one without
// goes through Compose and its own paint transfer.
void GdiPort::DrawImageRect(GImage* image, int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t width,
                            int32_t height) {
    if (!image) return;
    if (gui::BitmapObject* bitmap = BitmapOf(image)) {
        gui::HBITMAP previous = gui::SelectBitmap(memoryDc, bitmap);
        int32_t px, py;
        if (OffsetInRange(intOrigin, x, y, px, py))
            gui::BitBlt(dc, px, py, width, height, memoryDc, srcX, srcY);
        // The former bitmap goes back in because GDI lets a bitmap be selected into just one
        // context at a time; left in, it could not be selected elsewhere.
        gui::SelectBitmap(memoryDc, previous);
        return;
    }
    // The source corner becomes a negative position within the composed area: with srcX 10 the
    // image is placed at -10, so its column 10 falls on column 0.
    Compose(image, x, y, width, height, FloatPoint{float(-srcX), float(-srcY)});
}

void GdiPort::DrawImage(GImage* image) {
    if (!image) return;
    const FloatPoint at = image->Origin();
    const int32_t px = FastTruncate(at.x), py = FastTruncate(at.y);
    if (gui::BitmapObject* bitmap = BitmapOf(image)) {
        gui::HBITMAP previous = gui::SelectBitmap(memoryDc, bitmap);
        gui::BitBlt(dc, intOrigin.x + px, intOrigin.y + py, image->width, image->height, memoryDc, 0, 0);
        gui::SelectBitmap(memoryDc, previous);
        return;
    }
    const bool tiled = image->drawMode == ImageDrawMode::Tiled;
    // For a tiled image the area to compose is the one its tiles cover, not the size of a single
    // tile.
    const int32_t w = tiled ? image->tileWidth : image->width;
    const int32_t h = tiled ? image->tileHeight : image->height;
    Compose(image, px, py, w, h, FloatPoint{0, 0});
}

bool GImageComposesOnDevice(const GImage& image) {
    // Writing straight to device pixels is offered just for an untiled 32-bit image with pixels
    // and a blitter whose transfer the span kernels can reproduce. The typeid test below wants the
    // exact class, so a class derived from the default blitter is refused as well.
    if (image.format != ImageFormat::Bgra32 || !image.pixels || image.drawMode != ImageDrawMode::Normal ||
        !image.blitter || !SpanSafe(image.paintTransfer))
        return false;
    // Only the plain blitter is known to draw what is written here.
    const ImageBlitter& blitter = *image.blitter.get();
    return typeid(blitter) == typeid(DefaultImageBlitter);
}

namespace {

// Over at full opacity gives an opaque source pixel back as itself, alpha 255: such runs are copied.
bool PlainOver(const PixelTransfer& t) {
    return (t.mode == TransferMode::Over || t.mode == TransferMode::Blend) && t.alpha == 255 &&
           t.channels == ChannelMask::All && t.noise == 0 && !t.callback;
}

// Device pixels [a, b] of a row, image columns [lo, hi] of them drawn from `source` (the image's
// column imageLeft): composed, and in an opaque image their alpha set.
void ComposeDeviceRun(const PixelTransfer& t, bool plainOver, const gui::DcPixels& px, uint8_t* line,
                      const Color* source, int64_t imageLeft, int64_t a, int64_t b, int64_t lo, int64_t hi,
                      int32_t j) {
    bool copied = false;
    if (source && lo <= hi) {
        auto* row = reinterpret_cast<Color*>(line) + lo;
        // The run is in device columns and the source in image columns: with imageLeft 100 and lo
        // 120 the copying starts at the image's column 20.
        const Color* from = source + (lo - imageLeft);
        const uint32_t n = uint32_t(hi - lo + 1);
        // The opaque run at the start is copied, the rest composed.
        const uint32_t done = plainOver ? CopyWhileOpaque(row, from, n) : 0;
        copied = done == n;
        if (!copied) PixelTransferSpan(t, row + done, row + done, from + done, n - done, j);
    }
    // The copy back into an opaque image sets the alpha of every pixel it copies.
    if (px.opaque && !(copied && lo == a && hi == b)) SetAlpha(line + 4 * size_t(a), uint32_t(b - a + 1));
}

// Where the draw into the scratch image would put the image's corner, as that draw reads it.
void ImageCorner(GImage& image, FloatPoint at, int64_t& ax, int64_t& ay) {
    // The position is set and read back instead of using `at` directly, because the image may
    // report another origin than it was given. The image's own position is restored before
    // returning.
    const FloatPoint remembered = image.Origin();
    image.SetPosition(at);
    const FloatPoint corner = image.Origin();
    image.SetPosition(remembered);
    ax = FastTruncate(corner.x);
    ay = FastTruncate(corner.y);
}

} // namespace

// Composes the area row by row onto device pixels, asking rowRuns which columns of the row may be
// written. Rows and columns of the area outside the image are still visited, because
// ComposeDeviceRun must set their alpha on an opaque device.
void GImageComposeOnPixels(GImage& image, const gui::DcPixels& px, int32_t dx, int32_t dy, int32_t width,
                           int32_t height, FloatPoint at, DeviceRowRuns rowRuns, const void* clip) {
    const PixelTransfer& t = image.paintTransfer;
    const bool plainOver = PlainOver(t);
    int64_t ax, ay;
    ImageCorner(image, at, ax, ay);
    // Device columns dx + ax + u show image column u.
    const int64_t imageLeft = int64_t(dx) + ax, imageRight = imageLeft + image.width - 1;
    constexpr int32_t kRuns = 16;
    int32_t runs[2 * kRuns];
    const int64_t top = std::max<int64_t>(dy, 0), bottom = std::min<int64_t>(int64_t(dy) + height, px.height);
    const int64_t right = int64_t(dx) + width - 1;
    if (right < INT32_MIN) return;
    for (int64_t Y = top; Y < bottom; ++Y) {
        const int64_t j = Y - dy, v = j - ay;
        // A row of the area above or below the image has a null source, and ComposeDeviceRun then
        // touches nothing but the alpha.
        const bool imageRow = v >= 0 && v < image.height;
        uint8_t* line = px.bits + size_t(px.stride) * size_t(Y);
        const Color* source = imageRow ? reinterpret_cast<const Color*>(image.Row(int32_t(v))) : nullptr;
        for (int32_t from = int32_t(std::max<int64_t>(dx, INT32_MIN));;) {
            const int32_t n =
                rowRuns(clip, int32_t(Y), from, int32_t(std::min<int64_t>(right, INT32_MAX)), runs, kRuns);
            for (int32_t r = 0; r < n; ++r) {
                const int64_t a = runs[2 * r], b = runs[2 * r + 1];
                ComposeDeviceRun(t, plainOver, px, line, source, imageLeft, a, b, std::max(a, imageLeft),
                                 std::min(b, imageRight), int32_t(j));
            }
            // Runs come as inclusive pairs, up to 16 a call. Fewer than 16 means the row is done;
            // a full batch may have more after it, so the next call starts one column past the end
            // of the last run.
            if (n < kRuns || runs[2 * kRuns - 1] >= right) break;
            from = runs[2 * kRuns - 1] + 1;
        }
    }
}

// The same work for a clip that is a single rectangle: the one run [a, b] and its image part [lo,
// hi] are the same in every row, so they are worked out once before the loop. The clip's right and
// bottom are exclusive.
void GImageComposeOnPixels(GImage& image, const gui::DcPixels& px, int32_t dx, int32_t dy, int32_t width,
                           int32_t height, FloatPoint at, const IntRect& clip) {
    const PixelTransfer& t = image.paintTransfer;
    const bool plainOver = PlainOver(t);
    int64_t ax, ay;
    ImageCorner(image, at, ax, ay);
    const int64_t imageLeft = int64_t(dx) + ax, imageRight = imageLeft + image.width - 1;
    const int64_t top = std::max<int64_t>({dy, 0, clip.top});
    const int64_t bottom = std::min<int64_t>({int64_t(dy) + height, px.height, clip.bottom});
    // Every row's one run, as a clip of this rectangle answers it.
    const int64_t a = std::max<int64_t>({dx, 0, clip.left});
    const int64_t b =
        std::min<int64_t>({int64_t(dx) + width - 1, int64_t(px.width) - 1, int64_t(clip.right) - 1});
    if (a > b) return;
    // When the image lies beside the clip, lo ends up greater than hi, which ComposeDeviceRun
    // reads as no image pixels in the run.
    const int64_t lo = std::max(a, imageLeft), hi = std::min(b, imageRight);
    for (int64_t Y = top; Y < bottom; ++Y) {
        const int64_t j = Y - dy, v = j - ay;
        const bool imageRow = v >= 0 && v < image.height;
        uint8_t* line = px.bits + size_t(px.stride) * size_t(Y);
        const Color* source = imageRow ? reinterpret_cast<const Color*>(image.Row(int32_t(v))) : nullptr;
        ComposeDeviceRun(t, plainOver, px, line, source, imageLeft, a, b, lo, hi, int32_t(j));
    }
}

// Answers false before it has written a pixel, so Compose can go on with the scratch image as if
// nothing had been tried.
bool GdiPort::ComposeOnDevice(GImage* image, int32_t x, int32_t y, int32_t width, int32_t height,
                              FloatPoint at) {
    if (!composeOnDevice || !GImageComposesOnDevice(*image)) return false;
    gui::DcPixels px;
    const int32_t dx = intOrigin.x + x, dy = intOrigin.y + y;
    if (!gui::GetDCPixelsIn(dc, DeviceArea(dx, dy, int64_t(dx) + width, int64_t(dy) + height), &px) ||
        px.bytesPerPixel != 4)
        return false;
    // Adapts GetDCRowRuns to the callback's plain context pointer; the const_cast merely turns
    // that pointer back into the context handle it was made from.
    auto dcRuns = [](const void* context, int32_t row, int32_t x0, int32_t x1, int32_t* runs,
                     int32_t maxRuns) {
        return gui::GetDCRowRuns(static_cast<gui::HDC>(const_cast<void*>(context)), row, x0, x1, runs,
                                 maxRuns);
    };
    GImageComposeOnPixels(*image, px, dx, dy, width, height, at, dcRuns, dc);
    return true;
}

void GdiPort::Compose(GImage* image, int32_t x, int32_t y, int32_t width, int32_t height, FloatPoint at) {
    if (width <= 0 || height <= 0) return;
    RefPtr<GImage>& scratch = PortScratchImage();
    try {
        // The scratch is sized before the direct way is tried, so a size that cannot be had draws
        // nothing on either way. Exceptions end here too, and the caller is not told.
        if (!GImageEnsureSize(scratch, IntRect{0, 0, width, height}, ImageFormat::DibBgra32)) return;
    } catch (...) {
        return;
    }
    gui::BitmapObject* bitmap = BitmapOf(scratch.get());
    if (!bitmap) return;
    if (ComposeOnDevice(image, x, y, width, height, at)) return;
    const int32_t dx = intOrigin.x + x, dy = intOrigin.y + y;
    gui::HBITMAP previous = gui::SelectBitmap(memoryDc, bitmap);
    // The fetch must cover every scratch pixel that the copy back shows: the clip moved by this
    // draw's own position, not by the clip's corner, or an image left of or above the clip
    // would be composed over stale scratch pixels.
    gui::SelectClipRgn(memoryDc, clipRegion.handle());
    // With the clip's left edge at device column 300 and dx 280 the edge moves to scratch column
    // 20, the column which that device pixel is fetched into.
    gui::OffsetClipRgn(memoryDc, -dx, -dy);
    // The device pixels are fetched first so that the image blends over what is already on the
    // device; the blit at the end then brings back the mixture, not the image alone.
    gui::BitBlt(memoryDc, 0, 0, width, height, dc, dx, dy);
    scratch->SetPosition(FloatPoint{0, 0});
    const FloatPoint remembered = image->Origin();
    image->SetPosition(at);
    GImageDrawImage(*image, scratch);
    image->SetPosition(remembered);
    gui::BitBlt(dc, dx, dy, width, height, memoryDc, 0, 0);
    gui::SelectBitmap(memoryDc, previous);
}

// Reads device pixels into a new image: GDI copies them into a temporary bitmap section and the
// rows are copied from there. Failure at any step checked here gives null. The sizes are rounded
// up, so a width of 10.2 reads 11 columns.
RefPtr<GImage> GdiPort::ReadImage(const FloatRect& rect, int32_t format) {
    const int32_t height = Ceiling(rect.bottom - rect.top), width = Ceiling(rect.right - rect.left);
    RefPtr<GImage> image;
    try {
        image = GImageCreateSized(width, height, format);
    } catch (...) {
        return nullptr;
    }
    if (!image) return nullptr;
    image->SetPosition(FloatPoint{rect.left, rect.top});
    auto info = std::make_unique<gui::BitmapInfo>();
    info->header.biWidth = image->width;
    // A negative height makes the section top-down, so its first row is the top one and rows can
    // be copied in order.
    info->header.biHeight = -image->height;
    info->header.biBitCount =
        image->format == ImageFormat::Grey8 ? 8 : (image->format == ImageFormat::Bgra32 ? 32 : 0);
    info->header.biSizeImage = image->pixelBytes;
    // The palette maps each index to the grey of the same level, so the bytes GDI stores in the
    // section are grey levels themselves.
    if (image->format == ImageFormat::Grey8)
        for (int i = 0; i < 256; ++i)
            info->colors[i] = gui::RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    void* bits = nullptr;
    gui::HBITMAP section = gui::CreateDIBSection(dc, info.get(), gui::DIB_RGB_COLORS, &bits);
    info.reset();
    gui::GdiFlush();
    if (!section || !bits) {
        if (section) gui::DeleteBitmap(section);
        return nullptr;
    }
    PortDc copyDc = gui::CreateCompatibleDC(dc);
    gui::HBITMAP previous = gui::SelectBitmap(copyDc, section);
    gui::BitBlt(copyDc, 0, 0, image->width, image->height, dc, intOrigin.x + FastTruncate(rect.left),
                intOrigin.y + FastTruncate(rect.top));
    // The section is taken out of the context before the context is deleted. Its bits belong to
    // the section, so DeleteBitmap must wait until the copying below is done.
    gui::SelectBitmap(copyDc, previous);
    gui::DeleteDC(copyDc);
    const auto* from = static_cast<const uint8_t*>(bits);
    if (image->format == ImageFormat::Bgra32) {
        for (int32_t row = 0; row < image->height; ++row) {
            uint8_t* to = image->Row(row);
            std::memcpy(to, from + size_t(row) * size_t(image->rowBytes), 4 * size_t(image->width));
            // GDI blits do not supply a meaningful alpha, so the pixels read are made opaque by
            // hand.
            for (int32_t i = 0; i < image->width; ++i)
                to[4 * size_t(i) + 3] = 255;
        }
    } else {
        // The block is copied whole, which relies on the image padding its rows as a
        // device-independent bitmap does, to four bytes: a grey row of 5 pixels takes 8.
        std::memcpy(image->pixels, from, image->pixelBytes);
    }
    gui::DeleteBitmap(section);
    return image;
}

void GdiPort::ReadPixel(int32_t x, int32_t y, Color& out) {
    out = FromColorRef(gui::GetPixel(dc, intOrigin.x + x, intOrigin.y + y));
}

void GdiPort::Plot(int32_t x, int32_t y, const Color* colour, const PixelTransfer& transfer) {
    if (!colour) return;
    const int32_t dx = intOrigin.x + x, dy = intOrigin.y + y;
    const Color under = FromColorRef(gui::GetPixel(dc, dx, dy));
    // The result starts as the pixel already there, so whatever the transfer leaves alone keeps
    // its value. The transfer is given port coordinates, not device ones.
    Color out = under;
    PixelTransferPixel(transfer, &out, &under, colour, x, y);
    gui::SetPixel(dc, dx, dy, ToColorRef(out));
}

void GdiPort::PlotPaintPixel(int32_t x, int32_t y, const Color* colour) {
    Plot(x, y, colour, paintTransfer);
}

void GdiPort::PlotStrokePixel(int32_t x, int32_t y, const Color* colour) {
    Plot(x, y, colour, strokeTransfer);
}

// Draws device columns lo to hi, both included, of port row y. Either `colour` is used for the
// whole span or `colours` for single pixels, its first entry belonging to device column `start`.
// False means nothing was written and the caller must plot by itself; true also covers a span
// wholly outside the device.
bool GdiPort::Runs(int64_t start, int64_t lo, int64_t hi, int32_t y, const Color* colour,
                   const Color* colours, const PixelTransfer& transfer) {
    gui::DcPixels px;
    // During FillRect the pixel description was fetched once for the whole fill, which spares a
    // lookup per row.
    if (heldPixels.held) {
        px.bits = heldPixels.bits;
        px.stride = heldPixels.stride;
        px.width = heldPixels.width;
        px.height = heldPixels.height;
        px.bytesPerPixel = heldPixels.bytesPerPixel;
        px.opaque = heldPixels.opaque;
    } else if (!gui::GetDCPixelsIn(
                   dc, DeviceArea(lo, int64_t(intOrigin.y) + y, hi + 1, int64_t(intOrigin.y) + y + 1), &px)) {
        return false;
    }
    const int64_t dy = int64_t(intOrigin.y) + y;
    if (px.bytesPerPixel != 4) return false;
    if (dy < 0 || dy >= px.height) return true;
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, int64_t(px.width) - 1);
    if (lo > hi) return true;
    uint8_t* line = px.bits + size_t(px.stride) * size_t(dy);
    // A full-opacity copy, and Over or Blend of an opaque colour at full opacity, leave the colour.
    const bool plain = !colours && transfer.alpha == 255 && transfer.channels == ChannelMask::All &&
                       (transfer.mode == TransferMode::Copy ||
                        ((transfer.mode == TransferMode::Over || transfer.mode == TransferMode::Blend) &&
                         colour->alpha == 255));
    const bool over = !plain && !colours && transfer.channels == ChannelMask::All &&
                      (transfer.mode == TransferMode::Over || transfer.mode == TransferMode::Blend);
    constexpr int32_t kRuns = 16, kChunk = 256;
    int32_t runs[2 * kRuns];
    thread_local Color buffer[kChunk]; // made once: a Color array on the stack is cleared each call
    for (int32_t from = int32_t(lo);;) {
        const int32_t n = gui::GetDCRowRuns(dc, int32_t(dy), from, int32_t(hi), runs, kRuns);
        for (int32_t r = 0; r < n; ++r) {
            for (int32_t a = runs[2 * r]; a <= runs[2 * r + 1];) {
                const int32_t left = runs[2 * r + 1] - a + 1;
                // Plain fills and the one-pass mix work in place and take a run whole; the other
                // transfers go through the buffer in pieces of at most 256. A run of 600 pixels
                // becomes 256, 256 and 88.
                const uint32_t count = uint32_t(plain || over ? left : std::min(left, kChunk));
                uint8_t* p = line + 4 * size_t(a);
                if (plain) {
                    FillColour(p, *colour, count, px.opaque);
                } else if (over) {
                    OverColourOnDevice(p, *colour, transfer.alpha, count, px.opaque);
                } else {
                    LoadOpaque(buffer, p, count);
                    if (colours)
                        PixelTransferSpan(transfer, buffer, buffer, colours + (a - start), count, y);
                    else
                        PixelTransferSpanColor(transfer, buffer, buffer, *colour, count, y);
                    StoreColours(p, buffer, count, px.opaque);
                }
                a += int32_t(count);
            }
        }
        if (n < kRuns || runs[2 * kRuns - 1] >= hi) break;
        from = runs[2 * kRuns - 1] + 1;
    }
    return true;
}

// Stores the colour in a device rectangle directly, with no transfer and no origin added, yet
// still within the context's clip runs. The rectangle's right and bottom are exclusive, hence
// right - 1 for the inclusive runs. False means nothing was written.
bool GdiPort::FillDevicePixels(const IntRect& rect, Color colour) {
    gui::DcPixels px;
    if (!gui::GetDCPixelsIn(dc, DeviceArea(rect.left, rect.top, rect.right, rect.bottom), &px) ||
        px.bytesPerPixel != 4)
        return false;
    uint32_t word;
    std::memcpy(&word, &colour, 4);
    if (px.opaque) word |= 0xFF000000u;
    constexpr int32_t kRuns = 16;
    int32_t runs[2 * kRuns];
    const int32_t top = std::max(rect.top, 0), bottom = std::min(rect.bottom, px.height);
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* line = px.bits + size_t(px.stride) * size_t(y);
        for (int32_t from = rect.left;;) {
            const int32_t n = gui::GetDCRowRuns(dc, y, from, rect.right - 1, runs, kRuns);
            for (int32_t k = 0; k < n; ++k)
                FillWords(line + 4 * size_t(runs[2 * k]), word, size_t(runs[2 * k + 1] - runs[2 * k] + 1));
            if (n < kRuns || runs[2 * kRuns - 1] >= rect.right - 1) break;
            from = runs[2 * kRuns - 1] + 1;
        }
    }
    return true;
}

void GdiPort::FillRect(const FloatRect& r) {
    gui::DcPixels px;
    if (!gui::GetDCPixels(dc, &px)) {
        DrawPort::FillRect(r);
        return;
    }
    // The description is held for the length of this one fill, and Runs uses it in place of its
    // own lookup.
    heldPixels = HeldPixels{px.bits, px.stride, px.width, px.height, px.bytesPerPixel, px.opaque, true};
    // Clears the flag however the fill ends, an exception included; otherwise a later span would
    // write through a pixel pointer that may no longer hold.
    struct Release {
        HeldPixels& held;
        ~Release() { held.held = false; }
    } release{heldPixels};
    DrawPort::FillRect(r);
}

void GdiPort::PlotPaintSpan(int32_t x0, int32_t x1, int32_t y, const Color* colour) {
    if (!colour || x0 > x1) return;
    // SpanSafe is asked first, so Runs does not see a transfer that depends on the pixel's place.
    // When either says no, the base class draws the span. The start of 0 goes unused, as there is
    // one colour for the span.
    if (!SpanSafe(paintTransfer) ||
        !Runs(0, int64_t(intOrigin.x) + x0, int64_t(intOrigin.x) + x1, y, colour, nullptr, paintTransfer))
        DrawPort::PlotPaintSpan(x0, x1, y, colour);
}

void GdiPort::PlotStrokeSpan(int32_t x0, int32_t x1, int32_t y, const Color* colour) {
    if (!colour || x0 > x1) return;
    if (!SpanSafe(strokeTransfer) ||
        !Runs(0, int64_t(intOrigin.x) + x0, int64_t(intOrigin.x) + x1, y, colour, nullptr, strokeTransfer))
        DrawPort::PlotStrokeSpan(x0, x1, y, colour);
}

void GdiPort::PlotPaintRow(int32_t x0, int32_t y, const Color* colours, int32_t count) {
    if (!colours || count <= 0) return;
    // The row is anchored and begun at the same device column; the 64-bit sum keeps start + count
    // - 1 from overflowing near the int limits.
    const int64_t start = int64_t(intOrigin.x) + x0;
    if (!SpanSafe(paintTransfer) ||
        !Runs(start, start, start + count - 1, y, nullptr, colours, paintTransfer))
        DrawPort::PlotPaintRow(x0, y, colours, count);
}

void GdiPort::PlotStrokeRow(int32_t x0, int32_t y, const Color* colours, int32_t count) {
    if (!colours || count <= 0) return;
    const int64_t start = int64_t(intOrigin.x) + x0;
    if (!SpanSafe(strokeTransfer) ||
        !Runs(start, start, start + count - 1, y, nullptr, colours, strokeTransfer))
        DrawPort::PlotStrokeRow(x0, y, colours, count);
}

void GdiPort::SelectTextFont() {
    RefPtr<GFont> found;
    FontById(found, int32_t(textFont));
    // A font that cannot be found leaves the former one selected, and text goes on being drawn
    // with that.
    if (!found || found->NativeHandle() == 0) return;
    // Fonts are compared by handle, so drawing again with the same font costs no GDI selection and
    // no metrics call.
    if (font && font->NativeHandle() == found->NativeHandle()) return;
    font = found;
    gui::SetTextColor(dc, ToColorRef(textColor));
    gui::SetBkMode(dc, gui::TRANSPARENT);
    gui::SelectFont(dc, reinterpret_cast<gui::HFONT>(font->NativeHandle()));
    gui::TextMetric tm;
    gui::GetTextMetrics(dc, &tm);
    // The ascent is the height above the baseline, so the origin's y is its negative: an ascent of
    // 12 gives -12.
    textOrigin = FloatPoint{0, -float(tm.tmAscent)};
}

void GdiPort::DrawTextAt(int32_t x, int32_t y, const char* text) {
    if (!text || !*text) return;
    const size_t length = std::strlen(text);
    SelectTextFont();
    if (!font || font->NativeHandle() == 0) return;
    // The colour is set again here because SelectTextFont returns early while the font stays the
    // same, and textColor may have changed since.
    gui::SetTextColor(dc, ToColorRef(textColor));
    gui::ExtTextOut(dc, intOrigin.x + x, intOrigin.y + y, 0, nullptr, text, uint32_t(length), nullptr);
}

bool GdiPort::SetClipRegion(const GdiRegion& region) {
    // The base class comes first: the lines below read the clipRegion and clipBox it has just set.
    DrawPort::SetClipRegion(region);
    gui::SelectClipRgn(dc, clipRegion.handle());
    gui::SelectClipRgn(memoryDc, clipRegion.handle());
    const int32_t left = int32_t(clipBox.left), top = int32_t(clipBox.top);
    // The memory context's clip is moved so that the clip box's corner falls on its (0, 0): a box
    // starting at (40, 30) is moved by -40 and -30. Compose replaces this clip with one placed for
    // its own draw.
    if (left != 0 || top != 0) gui::OffsetClipRgn(memoryDc, -left, -top);
    return true;
}

// ---- OffscreenPort ----

OffscreenPort::OffscreenPort(const RefPtr<GImage>& target) : image(target) {}

// Finds the byte address of a port position in the image, and its image coordinates for transfers
// that depend on place. Null means there is no such pixel, whether for want of an image or pixels,
// another format, or a position outside; ix and iy may then be unset.
uint8_t* OffscreenPort::PixelAt(int32_t x, int32_t y, int32_t& ix, int32_t& iy) const {
    if (!image) return nullptr;
    if (image->format != ImageFormat::Bgra32 && image->format != ImageFormat::Grey8) return nullptr;
    const int64_t px = int64_t(intOrigin.x) + x, py = int64_t(intOrigin.y) + y;
    if (py < 0 || py >= image->height || px < 0 || px >= image->width) return nullptr;
    ix = int32_t(px);
    iy = int32_t(py);
    if (!image->pixels) return nullptr;
    return image->pixels + size_t(image->rowBytes) * size_t(iy) + size_t(image->bytesPerPixel) * size_t(ix);
}

void OffscreenPort::DrawImageRect(GImage* source, int32_t x, int32_t y, int32_t srcX, int32_t srcY,
                                  int32_t width, int32_t height) {
    int32_t px, py;
    if (!image || !source || !OffsetInRange(intOrigin, x, y, px, py)) return;
    GImageDrawRect(*source, image, px, py, srcX, srcY, width, height);
}

void OffscreenPort::DrawImage(GImage* source) {
    if (!image || !source) return;
    const float ox = float(intOrigin.x), oy = float(intOrigin.y);
    // GImageDrawImage places an image by its own position, so the port's origin is lent to the
    // source for the draw and taken back after it.
    source->MoveBy(FloatPoint{ox, oy});
    GImageDrawImage(*source, image);
    source->MoveBy(FloatPoint{-ox, -oy});
}

RefPtr<GImage> OffscreenPort::ReadImage(const FloatRect& rect, int32_t) {
    if (!image) return nullptr;
    // An empty rectangle asks for the whole image, not for nothing.
    if (rect.empty()) {
        RefPtr<GImage> copy = GImageCreateSized(image->width, image->height, image->format);
        if (copy) GImageAssign(*copy, image.get());
        return copy;
    }
    // Corners beyond any int (a damaged picture's) clamp, with the origin in 64 bits, before they
    // meet the image's bounds.
    auto corner = [](float v, int32_t origin) {
        return int32_t(std::clamp<int64_t>(int64_t(FastTruncate(v)) + origin, INT32_MIN, INT32_MAX));
    };
    const IntRect r{corner(rect.left, intOrigin.x), corner(rect.top, intOrigin.y),
                    corner(rect.right, intOrigin.x), corner(rect.bottom, intOrigin.y)};
    IntRect cut;
    if (!IntRectIntersect(cut, r, IntRect{0, 0, image->width, image->height})) return nullptr;
    RefPtr<GImage> copy = GImageCreateSized(cut.width(), cut.height(), image->format);
    if (!copy) return nullptr;
    const FloatPoint remembered = image->Origin();
    // The port's own image is drawn into the copy, moved so that the cut's corner falls on (0, 0).
    // Its position is put back afterwards, since others may read it.
    image->SetPosition(FloatPoint{float(-cut.left), float(-cut.top)});
    GImageDrawImage(*image, copy);
    image->SetPosition(remembered);
    // The copy is placed in port coordinates, where its pixels came from. With origin 10 and a
    // left of -20 the corner is -10, the cut begins at 0 and the copy sits at -10.
    copy->SetPosition(
        FloatPoint{float(int64_t(cut.left) - intOrigin.x), float(int64_t(cut.top) - intOrigin.y)});
    return copy;
}

void OffscreenPort::ReadPixel(int32_t x, int32_t y, Color& out) {
    int32_t ix, iy;
    const uint8_t* p = PixelAt(x, y, ix, iy);
    // Outside the image `out` keeps what the caller had in it.
    if (!p) return;
    if (image->format == ImageFormat::Bgra32) {
        std::memcpy(&out, p, 4);
    } else {
        // A grey pixel reads as opaque, as every grey image is.
        out = ColorRgb(p[0], p[0], p[0]);
    }
}

void OffscreenPort::Plot(int32_t x, int32_t y, const Color* colour, const PixelTransfer& transfer) {
    int32_t ix, iy;
    uint8_t* p = PixelAt(x, y, ix, iy);
    if (!p || !colour) return;
    if (image->format == ImageFormat::Bgra32) {
        Color* c = reinterpret_cast<Color*>(p);
        // The pixel is both the backdrop and the result, changed in place. The transfer gets image
        // coordinates, as the span path below does for its row.
        PixelTransferPixel(transfer, c, c, colour, ix, iy);
    } else {
        PixelTransferToGrey(transfer, p, p, colour, ix, iy);
    }
}

void OffscreenPort::PlotPaintPixel(int32_t x, int32_t y, const Color* colour) {
    Plot(x, y, colour, paintTransfer);
}

void OffscreenPort::PlotStrokePixel(int32_t x, int32_t y, const Color* colour) {
    Plot(x, y, colour, strokeTransfer);
}

namespace {

// Whether the transfer sets each pixel to the colour itself, whatever lies under it.
bool OffscreenFillsWithColour(const PixelTransfer& transfer, const Color& colour) {
    if (transfer.alpha != 255 || transfer.channels != ChannelMask::All) return false;
    // A copy brings the colour's own alpha along, so even a translucent colour is a plain fill
    // here.
    if (transfer.mode == TransferMode::Copy) return true;
    // Over of an opaque colour at full opacity is that colour, opaque, whatever lies under it.
    return (transfer.mode == TransferMode::Over || transfer.mode == TransferMode::Blend) &&
           colour.alpha == 255;
}

} // namespace

void OffscreenPort::Span(int32_t x0, int32_t x1, int32_t y, const Color* colour,
                         const PixelTransfer& transfer) {
    if (!colour || x0 > x1) return;
    if (!image || image->format != ImageFormat::Bgra32 || !image->pixels || !SpanSafe(transfer)) {
        // The slow way tests every pixel against the image in Plot. The 64-bit counter lets the
        // loop end when x1 is INT32_MAX.
        for (int64_t x = x0; x <= x1; ++x)
            Plot(int32_t(x), y, colour, transfer);
        return;
    }
    const int64_t py = int64_t(intOrigin.y) + y;
    if (py < 0 || py >= image->height) return;
    // Cut to the image in image columns: with origin 10, x0 -30 gives -20 and is raised to 0.
    const int64_t lo = std::max<int64_t>(int64_t(intOrigin.x) + x0, 0);
    const int64_t hi = std::min<int64_t>(int64_t(intOrigin.x) + x1, int64_t(image->width) - 1);
    if (lo > hi) return;
    const uint32_t count = uint32_t(hi - lo + 1);
    Color* row = reinterpret_cast<Color*>(image->Row(int32_t(py))) + lo;
    if (OffscreenFillsWithColour(transfer, *colour)) {
        uint32_t word;
        std::memcpy(&word, colour, 4);
        FillWords(row, word, count);
        return;
    }
    PixelTransferSpanColor(transfer, row, row, *colour, count, int32_t(py));
}

// Does for a rectangle what Span does for one row, with the columns cut and the kind of fill
// chosen once. Rows wholly outside the image leave top greater than bottom, and the loops then do
// nothing.
void OffscreenPort::PlotPaintRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1, const Color* colour) {
    if (!colour || x0 > x1 || y0 > y1) return;
    const PixelTransfer& transfer = paintTransfer;
    if (!image || image->format != ImageFormat::Bgra32 || !image->pixels || !SpanSafe(transfer)) {
        DrawPort::PlotPaintRect(x0, x1, y0, y1, colour);
        return;
    }
    const int64_t top = std::max<int64_t>(int64_t(intOrigin.y) + y0, 0);
    const int64_t bottom = std::min<int64_t>(int64_t(intOrigin.y) + y1, int64_t(image->height) - 1);
    const int64_t lo = std::max<int64_t>(int64_t(intOrigin.x) + x0, 0);
    const int64_t hi = std::min<int64_t>(int64_t(intOrigin.x) + x1, int64_t(image->width) - 1);
    if (lo > hi) return;
    const Color c = *colour;
    const uint32_t count = uint32_t(hi - lo + 1);
    if (OffscreenFillsWithColour(transfer, c)) {
        uint32_t word;
        std::memcpy(&word, &c, 4);
        for (int64_t py = top; py <= bottom; ++py)
            FillWords(reinterpret_cast<Color*>(image->Row(int32_t(py))) + lo, word, count);
        return;
    }
    for (int64_t py = top; py <= bottom; ++py)
        PixelTransferSpanColor(transfer, reinterpret_cast<Color*>(image->Row(int32_t(py))) + lo,
                               reinterpret_cast<Color*>(image->Row(int32_t(py))) + lo, c, count, int32_t(py));
}

void OffscreenPort::Row(int32_t x0, int32_t y, const Color* colours, int32_t count,
                        const PixelTransfer& transfer) {
    if (!colours || count <= 0) return;
    if (!image || image->format != ImageFormat::Bgra32 || !image->pixels || !SpanSafe(transfer)) {
        for (int32_t i = 0; i < count; ++i)
            Plot(int32_t(int64_t(x0) + i), y, colours + i, transfer);
        return;
    }
    const int64_t py = int64_t(intOrigin.y) + y;
    if (py < 0 || py >= image->height) return;
    const int64_t start = int64_t(intOrigin.x) + x0;
    const int64_t lo = std::max<int64_t>(start, 0);
    const int64_t hi = std::min<int64_t>(start + count - 1, int64_t(image->width) - 1);
    if (lo > hi) return;
    Color* row = reinterpret_cast<Color*>(image->Row(int32_t(py))) + lo;
    // The colours cut off at the left edge are skipped: a start of -3 makes lo 0, and colours[3]
    // goes to the first image column.
    PixelTransferSpan(transfer, row, row, colours + (lo - start), uint32_t(hi - lo + 1), int32_t(py));
}

void OffscreenPort::PlotPaintRow(int32_t x0, int32_t y, const Color* colours, int32_t count) {
    Row(x0, y, colours, count, paintTransfer);
}

void OffscreenPort::PlotStrokeRow(int32_t x0, int32_t y, const Color* colours, int32_t count) {
    Row(x0, y, colours, count, strokeTransfer);
}

void OffscreenPort::PlotPaintSpan(int32_t x0, int32_t x1, int32_t y, const Color* colour) {
    Span(x0, x1, y, colour, paintTransfer);
}

void OffscreenPort::PlotStrokeSpan(int32_t x0, int32_t x1, int32_t y, const Color* colour) {
    Span(x0, x1, y, colour, strokeTransfer);
}

void OffscreenPort::DrawTextAt(int32_t, int32_t, const char*) {}

// Gives the image's limits in port coordinates, bottom and right exclusive: with origin y 10 and a
// height of 100, rows run from -10 up to but not including 90. Without an image the answers are
// left unset.
bool OffscreenPort::PlotLimits(int64_t& top, int64_t& bottom, int64_t& right) const {
    if (!image) return false;
    top = -int64_t(intOrigin.y);
    bottom = int64_t(image->height) - intOrigin.y;
    right = int64_t(image->width) - intOrigin.x;
    return true;
}

} // namespace mizar::graphics
