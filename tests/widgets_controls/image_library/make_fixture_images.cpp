// Writes the image data of the controls' test library: thumbs, tracks, knob faces and arcs, a
// pointer sprite sheet, tiled buttons and selectors and pictures, as PNG bytes with one item each
// and the exported ResMap table.
#include "../../graphics/png_fixtures.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using mizar::graphics::test::MakeBgraPng;

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

struct Canvas {
    Canvas(uint32_t w, uint32_t h, Rgba fill = {0, 0, 0, 0}) : w(w), h(h), px(size_t(w) * h * 4) {
        Fill(0, 0, w, h, fill);
    }
    void Put(int64_t x, int64_t y, Rgba c) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &px[(size_t(y) * w + size_t(x)) * 4];
        p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
    }
    void Fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgba c) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                Put(x, y, c);
    }
    void Disc(double cx, double cy, double r, Rgba c) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r) Put(x, y, c);
    }
    void Ring(double cx, double cy, double r0, double r1, Rgba c) {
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

constexpr Rgba kCyan{0, 255, 255, 255};

// A sheet of columns x rows tiles of tw x th pixels with the engine's cyan grid markers; each
// tile is painted by `paint`(canvas, left, top, column, row, width, height).
template <typename Paint>
Canvas Sheet(uint32_t columns, uint32_t rows, uint32_t tw, uint32_t th, Paint paint) {
    Canvas c(columns * (tw + 1) + 1, rows * (th + 1) + 1);
    c.Put(0, 0, kCyan);
    for (uint32_t i = 0; i <= columns; ++i)
        c.Put(i * (tw + 1), 1, kCyan);
    for (uint32_t i = 0; i <= rows; ++i)
        c.Put(1, i * (th + 1), kCyan);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t col = 0; col < columns; ++col)
            paint(c, col * (tw + 1) + 1, r * (th + 1) + 1, col, r, tw, th);
    return c;
}

// Distinct, gamma-stable colours per look: 0 and 255 stay what they are through the gamma step.
Rgba LookColour(uint32_t column, uint32_t row) {
    static const Rgba looks[5] = {
        {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 0, 255}, {255, 0, 255, 255}};
    Rgba c = looks[column % 5];
    if (row > 0) c.b = uint8_t(c.b ? 0 : 255);
    return c;
}

struct Image {
    std::string name;
    std::vector<uint8_t> png;
};

std::vector<Image> Images() {
    std::vector<Image> out;
    // A 23 x 23 thumb: an opaque disc of radius 10; above and below it one pixel each of alpha
    // 192 and 191, where only the alpha decides.
    Canvas thumb(23, 23);
    thumb.Disc(11.5, 11.5, 10, {255, 128, 0, 255});
    thumb.Put(11, 0, {255, 255, 255, 192});
    thumb.Put(11, 22, {255, 255, 255, 191});
    out.push_back({"fx_thumb_01", thumb.Png()});
    Canvas thumb2(23, 23);
    thumb2.Disc(11.5, 11.5, 10, {0, 128, 255, 255});
    out.push_back({"fx_thumb_02", thumb2.Png()});
    out.push_back({"fx_track_01", Canvas(220, 24, {0, 255, 0, 255}).Png()}); // filled piece
    out.push_back({"fx_track_02", Canvas(220, 24, {0, 0, 255, 255}).Png()}); // rest of the track
    out.push_back({"fx_bar_01", Canvas(220, 24, {255, 255, 0, 255}).Png()}); // between two thumbs
    out.push_back({"fx_vert_01", Canvas(8, 130, {0, 0, 255, 255}).Png()});
    // Knob: a 48 x 48 face, an arc image of the whole lit scale and a pointer sheet of 8 positions.
    Canvas face(48, 48);
    face.Disc(24, 24, 20, {0, 0, 0, 255});
    out.push_back({"fx_knob_01", face.Png()});
    Canvas arc(48, 48);
    arc.Ring(24, 24, 20, 24, {255, 0, 0, 255});
    out.push_back({"fx_arc_01", arc.Png()});
    Canvas pointer = Sheet(
        8, 1, 23, 23, [](Canvas& c, uint32_t l, uint32_t t, uint32_t col, uint32_t, uint32_t, uint32_t) {
            c.Disc(l + 11.5, t + 11.5, 9, {255, 255, 255, 255});
            // A mark at the tile's angle, 45 degrees per column, counter-clockwise from +x.
            const double a = col * 45.0 * 0.017453292;
            c.Disc(l + 11.5 + 6 * std::cos(a), t + 11.5 - 6 * std::sin(a), 2.5, {0, 0, 255, 255});
        });
    out.push_back({"fx_pointer_01", pointer.Png()});
    // Push buttons: one tiled image of the five looks (off, pressed, on, disabled, disabled on)
    // in two rows, and one image per draw state.
    auto looks = [](Canvas& c, uint32_t l, uint32_t t, uint32_t col, uint32_t row, uint32_t w, uint32_t h) {
        c.Fill(l, t, l + w, t + h, LookColour(col, row));
    };
    out.push_back({"fx_button_01", Sheet(5, 2, 40, 20, looks).Png()});
    for (uint32_t s = 0; s < 3; ++s) {
        Canvas b(40, 20, LookColour(s, 0));
        b.Fill(0, 0, 4, 4, {0, 0, 0, 0}); // a transparent corner
        out.push_back({"fx_button_02_0" + std::to_string(s), b.Png()});
    }
    // A bitmap value control: looks in columns, frames in rows; and a selector's five looks.
    out.push_back({"fx_bitmap_01", Sheet(4, 3, 30, 30, looks).Png()});
    out.push_back({"fx_selector_01", Sheet(5, 2, 60, 16, looks).Png()});
    // Pictures: 193 x 191 with a frame, and its disabled variant.
    Canvas picture(193, 191, {0, 0, 255, 255});
    picture.Fill(10, 10, 183, 181, {255, 255, 255, 255});
    out.push_back({"fx_picture_01", picture.Png()});
    out.push_back({"fx_picture_02", Canvas(193, 191, {255, 0, 0, 255}).Png()});
    out.push_back({"fx_backdrop_01", Canvas(320, 240, {0, 0, 0, 255}).Png()});
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::vector<Image> images = Images();
    FILE* f = std::fopen(argv[1], "w");
    if (!f) return 1;
    for (size_t i = 0; i < images.size(); ++i) {
        std::fprintf(f, "static const unsigned char kData%zu[] = {", i);
        for (size_t k = 0; k < images[i].png.size(); ++k)
            std::fprintf(f, "%s%u", k == 0 ? "\n" : k % 24 ? "," : ",\n", images[i].png[k]);
        std::fprintf(f,
                     "};\nstatic mizar::graphics::ImageResourceItem kItem%zu(\"%s\", %zu, sizeof kData%zu, "
                     "kData%zu);\n",
                     i, images[i].name.c_str(), 700 + i, i, i);
    }
    std::fprintf(f, "extern \"C\" {\n__attribute__((visibility(\"default\"))) ResMapTable<%zu> ResMap = {{",
                 images.size());
    for (size_t i = 0; i < images.size(); ++i)
        std::fprintf(f, "%s{\"%s\", &kItem%zu}", i ? ", " : "", images[i].name.c_str(), i);
    std::fprintf(f, "}, %zu};\n}\n", images.size());
    return std::fclose(f) == 0 ? 0 : 1;
}
