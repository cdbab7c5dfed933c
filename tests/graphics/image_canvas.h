#pragma once
// A small canvas for the build-time makers of the test image libraries: plain shapes painted into
// blue, green, red, alpha pixels, sprite sheets with the engine's cyan grid markers, and the writer
// of the generated library source. Reference pictures depend on these images staying byte for byte
// the same, so change what they paint only together with those pictures.
#include "png_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mizar::graphics::test {

struct Rgba {
    uint8_t r, g, b, a;
};

struct Canvas {
    Canvas(uint32_t w, uint32_t h, Rgba fill = {0, 0, 0, 0}) : w(w), h(h), px(size_t(w) * h * 4) {
        Fill(0, 0, w, h, fill);
    }
    // Pixels outside the canvas are dropped.
    void Put(int64_t x, int64_t y, Rgba c) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &px[(size_t(y) * w + size_t(x)) * 4];
        p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
    }
    void Fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgba c) {
        for (uint32_t y = y0; y < y1 && y < h; ++y)
            for (uint32_t x = x0; x < x1 && x < w; ++x)
                Put(x, y, c);
    }
    // Pixel centres within r of (cx, cy).
    void Disc(double cx, double cy, double r, Rgba c) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r) Put(x, y, c);
    }
    // Pixel centres between r0 and r1 of (cx, cy), both included.
    void Annulus(double cx, double cy, double r0, double r1, Rgba c) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                if (d >= r0 && d <= r1) Put(x, y, c);
            }
    }
    std::vector<uint8_t> Png() const { return MakeBgraPng(w, h, px); }
    uint32_t w, h;
    std::vector<uint8_t> px;
};

constexpr Rgba kSheetMarker{0, 255, 255, 255};

// A sheet of columns x rows tiles of tw x th pixels with the engine's cyan grid markers; each tile
// is painted by paint(canvas, left, top, column, row, tw, th).
template <typename Paint>
Canvas MarkedSheet(uint32_t columns, uint32_t rows, uint32_t tw, uint32_t th, Paint paint) {
    Canvas c(columns * (tw + 1) + 1, rows * (th + 1) + 1);
    c.Put(0, 0, kSheetMarker);
    for (uint32_t i = 0; i <= columns; ++i)
        c.Put(i * (tw + 1), 1, kSheetMarker);
    for (uint32_t i = 0; i <= rows; ++i)
        c.Put(1, i * (th + 1), kSheetMarker);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t col = 0; col < columns; ++col)
            paint(c, col * (tw + 1) + 1, r * (th + 1) + 1, col, r, tw, th);
    return c;
}

// A marked sheet whose tiles are filled whole by colour(column, row).
template <typename Colour>
Canvas FilledSheet(uint32_t columns, uint32_t rows, uint32_t tw, uint32_t th, Colour colour) {
    return MarkedSheet(columns, rows, tw, th,
                       [&](Canvas& c, uint32_t l, uint32_t t, uint32_t col, uint32_t r, uint32_t w,
                           uint32_t h) { c.Fill(l, t, l + w, t + h, colour(col, r)); });
}

// Distinct looks per column that 0 and 255 keep through the engine's gamma step; rows after the
// first flip the blue, so column 0 of row 1 is not the marker colour.
inline Rgba PrimaryLook(uint32_t column, uint32_t row) {
    static const Rgba looks[5] = {
        {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 0, 255}, {255, 0, 255, 255}};
    Rgba c = looks[column % 5];
    if (row > 0) c.b = uint8_t(c.b ? 0 : 255);
    return c;
}

// Columns: off, pressed, on, disabled, disabled on, shaded from base; each row a little lighter.
inline Rgba ShadedLook(uint32_t column, uint32_t row, Rgba base) {
    static const int shade[5] = {0, 40, 110, -40, 60};
    auto ch = [&](uint8_t v) {
        return uint8_t(std::min(255, std::max(0, int(v) + shade[column % 5] + int(row) * 18)));
    };
    return Rgba{ch(base.r), ch(base.g), ch(base.b), 255};
}

// A marked sheet of shaded looks, each tile with a light top edge that tells the tiles apart.
inline Canvas ShadedSheet(uint32_t columns, uint32_t rows, uint32_t tw, uint32_t th, Rgba base) {
    return MarkedSheet(
        columns, rows, tw, th,
        [&](Canvas& c, uint32_t l, uint32_t t, uint32_t col, uint32_t r, uint32_t w, uint32_t h) {
            c.Fill(l, t, l + w, t + h, ShadedLook(col, r, base));
            c.Fill(l, t, l + w, t + 1, {230, 230, 230, 255});
        });
}

// Knob frames: a round face per column in a marked sheet, shaded by column, clear outside the face.
inline Canvas FaceSheet(uint32_t columns, uint32_t size, Rgba base) {
    Canvas c = ShadedSheet(columns, 1, size, size, {0, 0, 0, 0});
    for (uint32_t col = 0; col < columns; ++col) {
        const double cx = col * (size + 1) + 1 + size / 2.0, cy = 1 + size / 2.0;
        for (uint32_t y = 1; y <= size; ++y)
            for (uint32_t x = col * (size + 1) + 1; x <= col * (size + 1) + size; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                c.Put(x, y, d <= size / 2.0 - 12 ? ShadedLook(col % 5, 0, base) : Rgba{0, 0, 0, 0});
            }
    }
    return c;
}

struct Image {
    std::string name;
    std::vector<uint8_t> png;
};

// Writes the images as the source of an image resource library, item i with the number idOf(i);
// returns the process exit code (0 when written).
template <typename IdOf>
int WriteImageLibraryWith(const char* path, const std::vector<Image>& images, IdOf idOf) {
    FILE* f = std::fopen(path, "w");
    if (!f) return 1;
    for (size_t i = 0; i < images.size(); ++i) {
        std::fprintf(f, "static const unsigned char kData%zu[] = {", i);
        for (size_t k = 0; k < images[i].png.size(); ++k)
            std::fprintf(f, "%s%u", k == 0 ? "\n" : k % 24 ? "," : ",\n", images[i].png[k]);
        std::fprintf(f,
                     "};\nstatic mizar::graphics::ImageResourceItem kItem%zu(\"%s\", %zu, sizeof kData%zu, "
                     "kData%zu);\n",
                     i, images[i].name.c_str(), size_t(idOf(i)), i, i);
    }
    std::fprintf(f, "extern \"C\" {\n__attribute__((visibility(\"default\"))) ResMapTable<%zu> ResMap = {{",
                 images.size());
    for (size_t i = 0; i < images.size(); ++i)
        std::fprintf(f, "%s{\"%s\", &kItem%zu}", i ? ", " : "", images[i].name.c_str(), i);
    std::fprintf(f, "}, %zu};\n}\n", images.size());
    return std::fclose(f) == 0 ? 0 : 1;
}

// The same with the items numbered from firstId.
inline int WriteImageLibrary(const char* path, const std::vector<Image>& images, size_t firstId) {
    return WriteImageLibraryWith(path, images, [firstId](size_t i) { return firstId + i; });
}

} // namespace mizar::graphics::test
