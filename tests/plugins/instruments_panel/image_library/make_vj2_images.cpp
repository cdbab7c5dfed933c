// Writes the image data of the "VJ2" panel's test library: placeholders for every "vj2_" key at the
// panel's sizes (the background at 718 x 449), sprite sheets with the engine's cyan grid markers
// for the buttons and list faces, knob faces, rings, covers and masks.
#include "../../../graphics/png_fixtures.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using mizar::graphics::test::MakeBgraPng;

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

// A pixel buffer with four bytes per pixel, rows from the top, in the order blue, green, red,
// alpha that MakeBgraPng() is given. Drawing replaces what is there, alpha included, with no
// blending, so shapes have to be laid down from the bottom up.
struct Canvas {
    Canvas(uint32_t w, uint32_t h, Rgba fill = {0, 0, 0, 0}) : w(w), h(h), px(size_t(w) * h * 4) {
        Fill(0, 0, w, h, fill);
    }
    void Put(int64_t x, int64_t y, Rgba c) {
        // Pixels outside the canvas are dropped, so the shapes need no clipping of their own. The
        // coordinates are signed and 64 bits wide, which lets negative ones and the whole uint32_t
        // range be compared correctly.
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &px[(size_t(y) * w + size_t(x)) * 4];
        p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
    }
    // x1 and y1 are exclusive: Fill(96, 4, 104, 18, c) paints 8 x 14 pixels.
    void Fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgba c) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                Put(x, y, c);
    }
    // Measures from the middle of each pixel, hence the 0.5, and takes both radii as inside. An
    // inner radius of 0 gives a full disc.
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

constexpr Rgba kCyan{0, 255, 255, 255};

// Columns: off, pressed, on, disabled, disabled on; each row a little lighter.
Rgba Look(uint32_t column, uint32_t row, Rgba base) {
    static const int shade[5] = {0, 40, 110, -40, 60};
    // The sum is formed as int and clamped before it is narrowed, so it cannot wrap round: 70 in
    // column 2, row 1 gives 70 + 110 + 18 = 198, while 30 in column 3, row 0 would be -10 and
    // becomes 0.
    auto ch = [&](uint8_t v) {
        return uint8_t(std::min(255, std::max(0, int(v) + shade[column % 5] + int(row) * 18)));
    };
    // The result is opaque whatever the alpha of `base`.
    return Rgba{ch(base.r), ch(base.g), ch(base.b), 255};
}

Canvas Sheet(uint32_t columns, uint32_t rows, uint32_t tw, uint32_t th, Rgba base) {
    // Every tile has a one-pixel gap before it and the sheet has one more at the end: five 12 x 12
    // tiles in one row need 5 * 13 + 1 = 66 by 14 pixels.
    Canvas c(columns * (tw + 1) + 1, rows * (th + 1) + 1);
    c.Put(0, 0, kCyan);
    // The column marks stand in pixel row 1 and the row marks in pixel column 1, each at a
    // multiple of the tile pitch. These places are in the gaps, so the tiles painted afterwards
    // never cover a mark. `<=` adds the one that closes the last tile.
    for (uint32_t i = 0; i <= columns; ++i)
        c.Put(i * (tw + 1), 1, kCyan);
    for (uint32_t i = 0; i <= rows; ++i)
        c.Put(1, i * (th + 1), kCyan);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t col = 0; col < columns; ++col) {
            const uint32_t l = col * (tw + 1) + 1, t = r * (th + 1) + 1;
            c.Fill(l, t, l + tw, t + th, Look(col, r, base));
            c.Fill(l, t, l + tw, t + 1, {230, 230, 230, 255}); // a light top edge tells the tiles apart
        }
    return c;
}

// Knob frames: a face per column, the pointer of each frame at its own angle.
Canvas FaceSheet(uint32_t columns, uint32_t size, Rgba base) {
    // Used for the grid marks alone. The loops below overwrite every pixel of each tile, including
    // the light top edge, and leave the gaps as they are.
    Canvas c = Sheet(columns, 1, size, size, {0, 0, 0, 0});
    for (uint32_t col = 0; col < columns; ++col) {
        const double cx = col * (size + 1) + 1 + size / 2.0, cy = 1 + size / 2.0;
        for (uint32_t y = 1; y <= size; ++y)
            for (uint32_t x = col * (size + 1) + 1; x <= col * (size + 1) + size; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                // The disc ends 12 pixels short of the tile's edge, a radius of 26 for a size of
                // 76, and all around it is transparent. With eight columns the shades repeat:
                // columns 5 to 7 look like 0 to 2.
                c.Put(x, y, d <= size / 2.0 - 12 ? Look(col % 5, 0, base) : Rgba{0, 0, 0, 0});
            }
    }
    return c;
}

struct Image {
    std::string name;
    std::vector<uint8_t> png;
};

std::vector<Image> Images() {
    std::vector<Image> out;
    // Encodes the canvas at once, so it may be changed or added again under another name
    // afterwards, as waveRing is.
    auto add = [&](const char* name, const Canvas& c) { out.push_back({name, c.Png()}); };
    const Rgba steel{70, 78, 92, 255}, amber{230, 150, 20, 255}, teal{0, 150, 150, 255},
        green{40, 200, 90, 255};
    Canvas back(718, 449, {38, 40, 48, 255});
    back.Fill(0, 330, 718, 449, {50, 54, 64, 255});
    back.Fill(0, 240, 718, 243, {120, 120, 130, 255});
    add("vj2_back", back);
    Canvas wheel(200, 200);
    // The order matters: the disc first, then the rim on it, then the yellow pointer across the
    // rim.
    wheel.Annulus(100, 100, 0, 96, {28, 30, 36, 255});
    wheel.Annulus(100, 100, 84, 94, {90, 96, 110, 255});
    wheel.Fill(96, 4, 104, 18, {250, 210, 0, 255});
    add("vj2_wheel_03", wheel);
    add("vj2_wheel_02", Canvas(200, 200, {60, 60, 70, 255}));
    add("vj2_thumb_09", Canvas(12, 12, {250, 210, 0, 255}));
    add("vj2_thumb_02", Canvas(10, 10, {250, 250, 250, 255}));
    add("vj2_thumb_01", Canvas(12, 12, {220, 220, 230, 255}));
    add("vj2_thumb_03", Canvas(7, 7, {255, 230, 0, 255}));
    add("vj2_thumb_04", Canvas(12, 8, {255, 60, 40, 255}));
    add("vj2_thumb_05", Canvas(12, 8, {40, 120, 255, 255}));
    add("vj2_thumb_07", Canvas(6, 9, {240, 240, 240, 255}));
    add("vj2_thumb_08", Canvas(8, 8, {0, 255, 0, 255}));
    add("vj2_button_02", Sheet(5, 1, 12, 12, steel));
    add("vj2_button_06", Sheet(5, 1, 24, 12, steel));
    add("vj2_button_07", Sheet(5, 1, 24, 12, steel));
    add("vj2_button_09", Sheet(3, 1, 15, 15, {120, 120, 140, 255}));
    add("vj2_button_10", Sheet(5, 1, 12, 8, amber));
    add("vj2_button_12", Sheet(5, 1, 69, 12, {30, 60, 30, 255}));
    add("vj2_button_13", Sheet(5, 3, 16, 12, steel));
    add("vj2_button_24", Sheet(5, 2, 40, 22, steel));
    add("vj2_button_25", Sheet(5, 5, 68, 22, {30, 50, 60, 255}));
    add("vj2_button_26", Sheet(5, 1, 46, 27, {30, 50, 60, 255}));
    add("vj2_button_27", Sheet(5, 3, 47, 20, {30, 50, 60, 255}));
    add("vj2_button_28", Sheet(5, 2, 40, 20, steel));
    add("vj2_button_29", Sheet(5, 3, 48, 23, {30, 50, 60, 255}));
    add("vj2_button_30", Sheet(5, 1, 10, 10, amber));
    add("vj2_button_31", Sheet(5, 2, 16, 10, steel));
    add("vj2_vert_01", Canvas(17, 78, {20, 20, 24, 255}));
    add("vj2_vert_02", Canvas(17, 78, {0, 120, 130, 255}));
    add("vj2_vert_04", Canvas(12, 80, {0, 120, 130, 255}));
    Canvas smallRing(44, 44);
    smallRing.Annulus(22, 22, 17, 21, amber);
    add("vj2_rad_01", smallRing);
    Canvas semiRing(46, 46);
    semiRing.Annulus(23, 23, 18, 22, green);
    add("vj2_rad_02", semiRing);
    add("vj2_cover_03", Canvas(23, 46, {110, 40, 40, 255}));
    add("vj2_cover_04", Canvas(23, 46, {110, 40, 40, 255}));
    Canvas semiMask(46, 46);
    // The radius of 23 reaches past the ring's outer 22, so the mask covers the whole ring.
    semiMask.Annulus(23, 23, 0, 23, {255, 255, 255, 255});
    add("vj2_cover_mask_02", semiMask);
    add("vj2_rad_03", FaceSheet(8, 76, steel));
    add("vj2_rad_04", FaceSheet(8, 76, steel));
    add("vj2_rad_10", FaceSheet(8, 76, steel));
    Canvas waveRing(76, 76);
    // The centre lies at x = 37, one pixel left of the middle. waveMask below has to use the same
    // centre, and its radius of 25 takes in the ring's outer 22.
    waveRing.Annulus(37, 38, 17, 22, teal);
    add("vj2_rad_08", waveRing);
    add("vj2_rad_09", waveRing);
    add("vj2_cover_01", Canvas(38, 76, {110, 40, 40, 255}));
    add("vj2_cover_02", Canvas(38, 76, {110, 40, 40, 255}));
    Canvas waveMask(76, 76);
    waveMask.Annulus(37, 38, 0, 25, {255, 255, 255, 255});
    add("vj2_cover_mask_01", waveMask);
    Canvas body(50, 50);
    body.Annulus(25, 25, 0, 13, {90, 90, 100, 255});
    add("vj2_rad_06", body);
    Canvas bodyRing(50, 50);
    bodyRing.Annulus(25, 25, 15, 20, amber);
    add("vj2_rad_05", bodyRing);
    Canvas triangle(65, 75);
    for (uint32_t y = 0; y < 75; ++y)
        for (uint32_t x = 0; x < 65; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // A triangle with corners (60, 4), (60, 70) and (4, 37). Its slanted sides fall or
            // rise by 33 over 56 pixels, and multiplying out avoids a division: at px = 4 both
            // conditions meet at py = 37, since 4 + 33 = 70 - 33.
            if (px <= 60.5 && (py - 4) * 56 >= (60 - px) * 33 && (70 - py) * 56 >= (60 - px) * 33)
                triangle.Put(x, y, {40, 60, 90, 255});
        }
    add("vj2_graph_01", triangle);
    add("vj2_graph_02", Canvas(78, 76, {40, 60, 90, 255}));
    Canvas router(718, 90, {44, 46, 56, 255});
    // Ten lines of 64 pixels at a pitch of 66, the last one ending at 6 + 594 + 64 = 664, within
    // the width of 718.
    for (uint32_t k = 0; k < 10; ++k)
        router.Fill(6 + 66 * k, 2, 6 + 66 * k + 64, 3, {90, 90, 110, 255});
    add("vj2_router_01", router);
    Canvas vector(718, 88, {46, 52, 44, 255});
    vector.Fill(6, 0, 610, 1, {90, 110, 90, 255});
    add("vj2_vector_01", vector);
    add("vj2_vector_s", Canvas(9, 6, {255, 60, 40, 255}));
    add("vj2_vector_l", Canvas(9, 6, {40, 120, 255, 255}));
    add("vj2_vector_02", Canvas(604, 5, {0, 170, 60, 255}));
    add("vj2_vector_03", Canvas(170, 22, {30, 36, 40, 255}));
    add("vj2_vector_04", Canvas(170, 22, {60, 70, 80, 255}));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    // Exit status 2 stands for a wrong call, 1 for a file that cannot be opened or closed
    // properly, and 0 for success.
    if (argc != 2) return 2;
    const std::vector<Image> images = Images();
    FILE* f = std::fopen(argv[1], "w");
    if (!f) return 1;
    for (size_t i = 0; i < images.size(); ++i) {
        // Image i is written as the pair kData<i> and kItem<i>, and the table at the end refers to
        // the items by the same index. The output declares none of the types it uses, so the
        // source that takes it in has to do so first.
        std::fprintf(f, "static const unsigned char kData%zu[] = {", i);
        // Puts 24 numbers on a line. The separator goes before each number, so there is no comma
        // after the last.
        for (size_t k = 0; k < images[i].png.size(); ++k)
            std::fprintf(f, "%s%u", k == 0 ? "\n" : k % 24 ? "," : ",\n", images[i].png[k]);
        // The resource number is 900 plus the position in Images(), so vj2_back gets 900, and an
        // image inserted in the middle moves all later ones up. The byte count is left to `sizeof`
        // in the generated code.
        std::fprintf(f,
                     "};\nstatic mizar::graphics::ImageResourceItem kItem%zu(\"%s\", %zu, sizeof kData%zu, "
                     "kData%zu);\n",
                     i, images[i].name.c_str(), 900 + i, i, i);
    }
    // C linkage and default visibility keep the symbol's name plain and exported, also when the
    // library is built with hidden symbols, so that it can be found as "ResMap".
    std::fprintf(f, "extern \"C\" {\n__attribute__((visibility(\"default\"))) ResMapTable<%zu> ResMap = {{",
                 images.size());
    for (size_t i = 0; i < images.size(); ++i)
        std::fprintf(f, "%s{\"%s\", &kItem%zu}", i ? ", " : "", images[i].name.c_str(), i);
    std::fprintf(f, "}, %zu};\n}\n", images.size());
    // Buffered output may reach the disk only on closing, so a failure there has to count as a
    // failed run.
    return std::fclose(f) == 0 ? 0 : 1;
}
