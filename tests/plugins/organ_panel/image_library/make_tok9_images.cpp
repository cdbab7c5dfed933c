// Writes the image data of the "TOK9" panel's test library: every "tok9_" key the panel uses at the
// panel's sizes (the background at 712 x 448, the lid at 667 x 259), sprite sheets with the
// engine's cyan grid markers for the buttons, keys and switches, film strips for the knobs.
#include "../../../graphics/png_fixtures.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using mizar::graphics::test::MakeBgraPng;

namespace {

// Fields are in r, g, b, a order for the literals below; the pixel buffer holds them as b, g, r,
// a, and Put does the swap.
struct Rgba {
    uint8_t r, g, b, a;
};

// A w x h picture in px, four bytes per pixel, row after row from the top with no padding. Png
// hands px straight to the encoder, so its size must stay w * h * 4.
struct Canvas {
    Canvas(uint32_t w, uint32_t h, Rgba fill = {0, 0, 0, 0}) : w(w), h(h), px(size_t(w) * h * 4) {
        Fill(0, 0, w, h, fill);
    }
    // Overwrites the pixel, alpha included, with no blending. The signed 64-bit coordinates keep
    // the bounds test free of unsigned wrap-around, and a point outside the canvas is dropped,
    // which lets the other drawing methods skip clipping.
    void Put(int64_t x, int64_t y, Rgba c) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &px[(size_t(y) * w + size_t(x)) * 4];
        p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
    }
    // The right and bottom bounds are exclusive: Fill(0, 0, 712, 18, c) paints rows 0 to 17.
    void Fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgba c) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                Put(x, y, c);
    }
    void Annulus(double cx, double cy, double r0, double r1, Rgba c) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // Distance is measured from the pixel's centre, hence the 0.5. With centre 17 and
                // outer radius 16, pixel (1, 16) lies about 15.5 away and is painted, while (0,
                // 16) at about 16.5 is not.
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
    // Brightness offsets by column; the column wraps after five, so wider sheets repeat the looks.
    // The sum is clamped as an int before narrowing: 58 in column 2, row 5 gives 58 + 110 + 90 =
    // 258, stored as 255, and 30 in column 3, row 0 gives -10, stored as 0.
    static const int shade[5] = {0, 40, 110, -40, 60};
    auto ch = [&](uint8_t v) {
        return uint8_t(std::min(255, std::max(0, int(v) + shade[column % 5] + int(row) * 18)));
    };
    // The base's alpha is ignored, so even a transparent base gives opaque tiles.
    return Rgba{ch(base.r), ch(base.g), ch(base.b), 255};
}

// Tiles are separated and framed by one-pixel grid lines, hence the extra pixel per tile and the
// final one: 5 x 4 tiles of 30 x 18 make a 156 x 77 image.
Canvas Sheet(uint32_t columns, uint32_t rows, uint32_t tw, uint32_t th, Rgba base) {
    Canvas c(columns * (tw + 1) + 1, rows * (th + 1) + 1);
    c.Put(0, 0, kCyan);
    // One marker per vertical grid line, in pixel row 1; the next loop marks each horizontal line
    // in pixel column 1. The rest of the grid stays transparent.
    for (uint32_t i = 0; i <= columns; ++i)
        c.Put(i * (tw + 1), 1, kCyan);
    for (uint32_t i = 0; i <= rows; ++i)
        c.Put(1, i * (th + 1), kCyan);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t col = 0; col < columns; ++col) {
            // Tiles start one pixel past their grid lines, so they leave the markers intact. For
            // 30 x 18 tiles, column 2 of row 1 starts at (63, 20) and ends before x = 93, the next
            // grid line.
            const uint32_t l = col * (tw + 1) + 1, t = r * (th + 1) + 1;
            c.Fill(l, t, l + tw, t + th, Look(col, r, base));
            c.Fill(l, t, l + tw, t + 1, {230, 230, 230, 255}); // a light top edge tells the tiles apart
        }
    return c;
}

// Knob frames: a face per column, the pointer of each frame at its own angle.
Canvas FaceSheet(uint32_t columns, uint32_t size, Rgba base) {
    // Only the grid of this sheet survives: the loops below rewrite every tile pixel, light top
    // edge included.
    Canvas c = Sheet(columns, 1, size, size, {0, 0, 0, 0});
    for (uint32_t col = 0; col < columns; ++col) {
        const double cx = col * (size + 1) + 1 + size / 2.0, cy = 1 + size / 2.0;
        for (uint32_t y = 1; y <= size; ++y)
            for (uint32_t x = col * (size + 1) + 1; x <= col * (size + 1) + size; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                // The face's radius is 12 pixels less than half the tile, 17 for a size of 58, and
                // the corners become transparent. A size of 24 or less would leave no face.
                c.Put(x, y, d <= size / 2.0 - 12 ? Look(col % 5, 0, base) : Rgba{0, 0, 0, 0});
            }
    }
    return c;
}

struct Image {
    std::string name;
    std::vector<uint8_t> png;
};

// The order of the add calls matters: main derives each entry's array name, item name and number
// from its index, so an entry inserted midway shifts those of all later ones.
std::vector<Image> Images() {
    std::vector<Image> out;
    // Encodes at once, so a canvas can be added under several keys, as ring is.
    auto add = [&](const char* name, const Canvas& c) { out.push_back({name, c.Png()}); };
    const Rgba wood{96, 52, 24, 255}, steel{70, 78, 92, 255}, amber{230, 150, 20, 255},
        ivory{230, 226, 210, 255}, ebony{30, 30, 34, 255};
    Canvas back(712, 448, {34, 30, 30, 255});
    // Later fills cover earlier ones, so the large areas come before the lines drawn on them.
    back.Fill(0, 0, 712, 18, wood);
    back.Fill(160, 20, 550, 118, {20, 18, 18, 255});
    back.Fill(24, 190, 691, 446, {52, 56, 60, 255});
    for (uint32_t y = 200; y < 440; y += 18)
        back.Fill(30, y, 685, y + 1, {70, 74, 80, 255});
    add("tok9_back_01", back);
    Canvas lid(667, 259, wood);
    lid.Fill(0, 0, 667, 4, {150, 90, 40, 255});
    for (uint32_t y = 12; y < 259; y += 10)
        lid.Fill(0, y, 667, y + 1, {84, 44, 20, 255});
    add("tok9_back_02", lid);
    Canvas rotor(231, 55, {40, 44, 50, 255});
    rotor.Fill(0, 0, 231, 2, {200, 200, 200, 255});
    add("tok9_back_03", rotor);
    add("tok9_button_01", Sheet(5, 4, 30, 18, steel));
    add("tok9_button_02", Sheet(5, 3, 23, 30, ivory));
    add("tok9_button_03", Sheet(5, 1, 23, 15, ebony));
    add("tok9_button_04", Sheet(5, 1, 23, 15, ivory));
    add("tok9_button_06", Sheet(5, 1, 12, 12, steel));
    add("tok9_button_08", Sheet(5, 4, 124, 12, {36, 36, 40, 255}));
    add("tok9_button_09", Sheet(3, 1, 12, 12, amber));
    add("tok9_button_10", Sheet(5, 1, 40, 14, amber));
    add("tok9_button_11", Sheet(5, 3, 60, 14, steel));
    add("tok9_drawbar_01", Canvas(17, 90, {200, 200, 200, 255}));
    add("tok9_drawbar_02", Canvas(17, 12, {150, 40, 20, 255}));
    add("tok9_drawbar_03", Canvas(17, 12, {240, 240, 240, 255}));
    add("tok9_drawbar_04", Canvas(164, 10, {20, 18, 18, 255}));
    add("tok9_drawbar_05", Canvas(164, 90, {0, 0, 0, 0}));
    add("tok9_drawbar_06", Canvas(17, 12, {20, 20, 20, 255}));
    add("tok9_lin_01", Canvas(89, 10, {20, 60, 70, 255}));
    add("tok9_lin_02", Canvas(89, 10, {20, 60, 70, 255}));
    add("tok9_lin_03", Canvas(12, 65, amber));
    add("tok9_lin_04", Canvas(12, 65, amber));
    add("tok9_lin_05", Canvas(53, 13, amber));
    add("tok9_thumb_01", Canvas(7, 6, {240, 240, 240, 255}));
    add("tok9_thumb_02", FaceSheet(16, 58, steel));
    add("tok9_thumb_03", Canvas(5, 5, {250, 250, 250, 255}));
    Canvas ring(34, 34);
    ring.Annulus(17, 17, 12, 16, amber);
    add("tok9_rad_01", ring);
    add("tok9_rad_04", ring);
    Canvas wide(36, 30);
    wide.Annulus(20, 16, 10, 14, amber);
    add("tok9_rad_02", wide);
    // Eight columns: the last three repeat the shades of the first three.
    add("tok9_rad_03", Sheet(8, 1, 66, 58, {60, 40, 30, 255}));

    // The plucked keyboard's panel: strips, the two sections and three boxes, switch sheets.
    const Rgba slate{58, 62, 70, 255}, teal{0, 120, 110, 255};
    add("rak5_back_01", Canvas(21, 325, {20, 20, 24, 255}));
    add("rak5_back_02", Canvas(538, 25, {120, 20, 20, 255}));
    add("rak5_back_03", Canvas(21, 325, {20, 20, 24, 255}));
    Canvas middle(538, 143, {44, 48, 56, 255});
    middle.Fill(0, 0, 538, 2, {90, 96, 110, 255});
    add("rak5_back_04", middle);
    Canvas lower(538, 155, {210, 200, 180, 255});
    lower.Fill(0, 0, 538, 3, {240, 235, 220, 255});
    lower.Fill(20, 14, 110, 92, {30, 30, 30, 255});
    add("rak5_back_05", lower);
    add("rak5_back_06", Canvas(64, 126, {70, 40, 40, 255}));
    add("rak5_back_07", Canvas(64, 126, {40, 70, 40, 255}));
    add("rak5_back_08", Canvas(64, 126, {40, 40, 70, 255}));
    add("rak5_button_01", Sheet(5, 1, 33, 12, slate));
    add("rak5_button_02", Sheet(5, 1, 30, 14, amber));
    // Six rows, the last lightened by 5 * 18 = 90 on top of its column's offset.
    add("rak5_button_03", Sheet(5, 6, 19, 14, slate));
    add("rak5_button_04", Sheet(5, 4, 25, 12, slate));
    add("rak5_button_05", Sheet(5, 1, 33, 12, slate));
    add("rak5_button_06", Canvas(9, 9, {255, 200, 0, 255}));
    add("rak5_button_12", Canvas(9, 9, {0, 200, 255, 255}));
    add("rak5_graph_01", Canvas(9, 9, {255, 80, 80, 255}));
    add("rak5_graph_02", Canvas(9, 9, {80, 255, 80, 255}));
    add("rak5_lin_01", Canvas(89, 10, {20, 20, 28, 255}));
    add("rak5_lin_02", Canvas(89, 10, teal));
    add("rak5_lin_03", Canvas(16, 67, teal));
    add("rak5_thumb_01", Canvas(7, 6, {240, 240, 240, 255}));
    add("rak5_thumb_02", Canvas(6, 6, {250, 250, 250, 255}));
    add("rak5_thumb_03", Canvas(5, 5, {250, 250, 250, 255}));
    Canvas small(34, 34);
    small.Annulus(17, 17, 12, 16, teal);
    add("rak5_rad_01", small);
    Canvas large(54, 53);
    large.Annulus(26.5, 26.5, 18, 25, teal);
    add("rak5_rad_02", large);
    return out;
}

} // namespace

// Takes the output path as its one argument. Returns 2 for a wrong argument count and 1 if the
// file can't be opened or closed.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::vector<Image> images = Images();
    FILE* f = std::fopen(argv[1], "w");
    if (!f) return 1;
    // Each byte array precedes its item, which needs the array's name and its complete size for
    // sizeof.
    for (size_t i = 0; i < images.size(); ++i) {
        std::fprintf(f, "static const unsigned char kData%zu[] = {", i);
        // Breaks the line before every 24th byte: index 24 starts the second line.
        for (size_t k = 0; k < images[i].png.size(); ++k)
            std::fprintf(f, "%s%u", k == 0 ? "\n" : k % 24 ? "," : ",\n", images[i].png[k]);
        // Names go between quotes unescaped, so a key must not contain a quote or a backslash.
        std::fprintf(f,
                     "};\nstatic mizar::graphics::ImageResourceItem kItem%zu(\"%s\", %zu, sizeof kData%zu, "
                     "kData%zu);\n",
                     i, images[i].name.c_str(), 1900 + i, i, i);
    }
    // C linkage keeps the symbol name unmangled, and default visibility exports it even from a
    // library built with hidden symbols. The text written has no includes, so its types must be
    // declared where it is compiled.
    std::fprintf(f, "extern \"C\" {\n__attribute__((visibility(\"default\"))) ResMapTable<%zu> ResMap = {{",
                 images.size());
    for (size_t i = 0; i < images.size(); ++i)
        std::fprintf(f, "%s{\"%s\", &kItem%zu}", i ? ", " : "", images[i].name.c_str(), i);
    std::fprintf(f, "}, %zu};\n}\n", images.size());
    // Closing flushes the buffered text, so a failed last write shows up here.
    return std::fclose(f) == 0 ? 0 : 1;
}
