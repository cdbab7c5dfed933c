// Overview bytes and drawing boxes from outside: the renderer and the bitmap operations get any
// image bytes, any claimed byte count up to the real one, any frames, columns and boxes, and must
// stay inside the image and the pictures they make.
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/files/overview_render.h"

using namespace mizar::audio::files;

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int32_t next(int32_t lo, int32_t hi) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | (at < size ? data[at++] : 0);
        return lo + int32_t(v % uint32_t(hi - lo + 1));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    const int32_t width = r.next(-4, 700), height = r.next(-4, 300), columns = r.next(-4, 2000);
    const int32_t skip = r.next(-10, 1000), start = r.next(-1000, 1 << 20), frames = r.next(-1000, 1 << 20);
    const bool stretch = r.next(0, 1);
    const size_t header = r.at;
    // The rest is the overview image; a claimed count never above what is there.
    std::vector<uint8_t> image(data + std::min(header, size), data + size);
    const int32_t claimed = image.empty() ? 0 : r.next(0, int32_t(image.size()));
    OverviewPicture p;
    const int32_t n = OverviewRenderPicture(&p, width, height, columns, skip, stretch,
                                            image.empty() ? nullptr : image.data(), claimed, start, frames);
    if (n > 0) {
        const int32_t x = r.next(-50, 800), w = r.next(-50, 800), rows = r.next(-5, 400);
        BitmapDimRange(x, w, rows, r.next(0, 3), &p);
        BitmapVLine(x, rows, r.next(0, 1), &p);
        BitmapHRun(x, r.next(-5, 400), w, &p);
        BitmapColumnMark(x, rows, 1, p.bits.data(), p.row_bytes, int32_t(p.bits.size()));
        BitmapDimColumns(x, w, rows, p.bits.data(), p.row_bytes, int32_t(p.bits.size()));
        DrawBitmap b{p.bits.data(), p.row_bytes, p.height + 2, r.next(-20, 100), r.next(-20, 100), r.next(-20, 900),
                     r.next(-20, 400)};
        b.right = std::min(b.right, p.row_bytes * 8 - 1);
        b.bottom = std::min(b.bottom, p.height + 1);
        BitmapSpanClipped(b, r.next(-100, 900), r.next(-10, 400), r.next(-900, 900), uint16_t(r.next(0, 65535)));
        BitmapInvertRect(b, r.next(-100, 900), r.next(-10, 400), r.next(-10, 900), r.next(-10, 400));
        BitmapXorFillDown(b);
        int16_t pairs[16];
        std::memset(pairs, 0, sizeof pairs);
        for (int16_t& v : pairs)
            v = int16_t(r.next(-32768, 32767));
        WaveColumnsToBitmap(r.next(-20, 900), r.next(-300, 300), pairs, b, r.next(0, 65535), 8);
    }
    return 0;
}
