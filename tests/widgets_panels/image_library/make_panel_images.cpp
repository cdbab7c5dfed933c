// Writes the image data of the panels' test library: the factories' fixed thumbs, tracks and knob
// faces, a test plug-in's background, button and list sheets, the processor-path dot, the step
// button's sheet, the range slider's thumbs and bar, and plain images for resampling and hue turns.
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

// columns x rows tiles with the engine's cyan grid markers, each filled by colour(column, row).
template <typename Colour>
Canvas Sheet(uint32_t columns, uint32_t rows, uint32_t tw, uint32_t th, Colour colour) {
    Canvas c(columns * (tw + 1) + 1, rows * (th + 1) + 1);
    c.Put(0, 0, kCyan);
    for (uint32_t i = 0; i <= columns; ++i)
        c.Put(i * (tw + 1), 1, kCyan);
    for (uint32_t i = 0; i <= rows; ++i)
        c.Put(1, i * (th + 1), kCyan);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t col = 0; col < columns; ++col) {
            const uint32_t l = col * (tw + 1) + 1, t = r * (th + 1) + 1;
            c.Fill(l, t, l + tw, t + th, colour(col, r));
        }
    return c;
}

// 0 and 255 stay what they are through the engine's gamma step.
Rgba Look(uint32_t column, uint32_t row) {
    static const Rgba looks[5] = {
        {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 0, 255}, {255, 0, 255, 255}};
    Rgba c = looks[column % 5];
    if (row > 0) c.b = uint8_t(c.b ? 0 : 255); // column 0 of row 1 must not be the marker colour
    return c;
}

struct Image {
    std::string name;
    std::vector<uint8_t> png;
};

Canvas Thumb(uint32_t w, uint32_t h, Rgba c) {
    Canvas t(w, h);
    t.Fill(1, 1, w - 1, h - 1, c);
    return t;
}

// The mono-synth and poly-synth controls: arc images as large as their controls, thumbs, bands,
// the covered knob's frames, ring, cover halves and mask, the vector pad's triangle, the point
// strip's sheet, markers and bar, the quarter turn's wheel and the sampler slider's thumbs and bar.
template <typename Add> void SynthImages(Add add) {
    const Rgba orange{255, 140, 0, 255}, teal{0, 150, 160, 255}, grey{90, 90, 100, 255};
    Canvas arc(40, 88);
    arc.Annulus(70, 44, 64, 74, orange);
    add("vj1_rad_01", arc);
    Canvas knobArc(88, 64);
    knobArc.Annulus(44, 32, 22, 31, orange);
    for (uint32_t y = 0; y < 64; ++y) // the gap below, from 225 to 315 degrees, stays clear
        for (uint32_t x = 0; x < 88; ++x)
            if (y + 0.5 > 32 && std::fabs(x + 0.5 - 44) < (y + 0.5 - 32)) knobArc.Put(x, y, {0, 0, 0, 0});
    add("vj1_rad_02", knobArc);
    Canvas pointer(9, 9);
    pointer.Disc(4.5, 4.5, 4.5, {255, 255, 255, 255});
    add("vj1_thumb_02", pointer);
    add("vj1_thumb_03", Thumb(20, 10, {255, 0, 0, 255}));
    add("vj1_thumb_04", Thumb(20, 10, {0, 0, 255, 255}));
    add("vj1_vert_04", Canvas(68, 140, {0, 200, 0, 255}));
    Canvas ring(77, 154);
    ring.Annulus(-73, 77, 112, 128, teal);
    ring.Annulus(-73, 77, 95, 108, {0, 90, 100, 255});
    add("vj1_rad_07", ring);
    // Seven frames of a knob face, lighter with the value; the last one is the face above the split.
    add("vj2_rad_05", Sheet(7, 1, 44, 44, [](uint32_t col, uint32_t) {
            const uint8_t v = uint8_t(60 + col * 25);
            return Rgba{v, v, uint8_t(v + 20), 255};
        }));
    Canvas knobRing(76, 76);
    knobRing.Annulus(37.5, 30, 16, 21, {0, 255, 120, 255});
    add("vj2_rad_06", knobRing);
    add("vj2_cover_01", Canvas(38, 60, {150, 40, 40, 255}));
    add("vj2_cover_02", Canvas(38, 60, {40, 40, 150, 255}));
    Canvas mask(76, 76);
    mask.Disc(37.5, 30, 23, {255, 255, 255, 255});
    add("vj2_cover_mask_01", mask);
    Canvas body(50, 50);
    body.Disc(25, 25, 14, grey);
    add("vj2_rad_10", body);
    Canvas bodyRing(50, 50);
    bodyRing.Annulus(25, 25, 17, 22, orange);
    add("vj2_rad_11", bodyRing);
    Canvas dot(7, 7);
    dot.Disc(3.5, 3.5, 3.5, {255, 255, 0, 255});
    add("vj2_thumb_01", dot);
    Canvas triangle(65, 75);
    for (uint32_t y = 0; y < 75; ++y)
        for (uint32_t x = 0; x < 65; ++x) {
            // Inside the corners (60, 4), (4, 37), (60, 70).
            const double px = x + 0.5, py = y + 0.5;
            const bool upper = (py - 4) * 56 >= (60 - px) * 33, lower = (70 - py) * 56 >= (60 - px) * 33;
            if (px <= 60.5 && upper && lower) triangle.Put(x, y, {40, 60, 90, 255});
        }
    add("vj2_graph_01", triangle);
    add("vj2_button_09", Sheet(3, 1, 15, 15, [](uint32_t col, uint32_t) {
            return col == 2 ? Rgba{255, 200, 0, 255} : Rgba{120, 120, 140, 255};
        }));
    add("vj2_vector_s", Thumb(9, 6, {255, 0, 0, 255}));
    add("vj2_vector_l", Thumb(9, 6, {0, 0, 255, 255}));
    add("vj2_vector_02", Canvas(604, 5, {0, 160, 0, 255}));
    Canvas wheel(200, 200);
    wheel.Disc(100, 100, 96, {50, 50, 60, 255});
    wheel.Annulus(100, 100, 80, 90, {110, 110, 130, 255});
    wheel.Fill(96, 6, 104, 40, {255, 220, 0, 255}); // the mark at the top shows the turn
    add("vj2_wheel_03", wheel);
    add("vj2_thumb_04", Thumb(12, 8, {255, 0, 0, 255}));
    add("vj2_thumb_05", Thumb(12, 8, {0, 0, 255, 255}));
    add("vj2_vert_02", Canvas(24, 80, {0, 200, 200, 255}));
}

std::vector<Image> Images() {
    std::vector<Image> out;
    auto add = [&](const char* name, const Canvas& c) { out.push_back({name, c.Png()}); };
    Canvas thumb(23, 23);
    thumb.Disc(11.5, 11.5, 10, {255, 128, 0, 255});
    add("fx_thumb_01_00", thumb);
    add("fx_thumb_02_00", Thumb(23, 23, {0, 0, 255, 255}));
    add("fx_thumb_03_00", Thumb(23, 23, {255, 0, 0, 255}));
    add("fx_thumb_04_00", Thumb(23, 23, {0, 255, 0, 255}));
    for (int i = 5; i <= 8; ++i)
        add(("fx_thumb_0" + std::to_string(i) + "_00").c_str(),
            Thumb(i == 5 || i == 7 ? 30 : 80, 24, {255, 255, 0, 255}));
    add("fx_thumb_09_00", Thumb(23, 23, {255, 0, 255, 255}));
    add("fx_thumb_10_00", Thumb(23, 23, {0, 255, 255, 255}));
    add("fx_vert_01_00", Canvas(25, 120, {0, 0, 255, 255}));
    add("fx_vert_03_00", Canvas(56, 158, {0, 0, 255, 255}));
    for (int i = 1; i <= 4; ++i)
        add(("fx_horiz_0" + std::to_string(i) + "_00").c_str(),
            Canvas(i == 4 ? 165 : 144, 25, {0, 0, 255, 255}));
    for (int i = 1; i <= 3; ++i) {
        Canvas face(74, 73);
        face.Disc(35, 35, 30, {0, 0, 0, 255});
        add(("fx_rad_0" + std::to_string(i) + "_00").c_str(), face);
    }
    // The test plug-in's background: white with a grey band, and its widgets' sheets.
    Canvas back(320, 300, {255, 255, 255, 255});
    back.Fill(0, 0, 320, 16, {0, 0, 0, 255});
    add("fx_back_test", back);
    add("fx_button_07", Sheet(5, 2, 40, 20, Look)); // off, pressed, on, disabled, disabled on
    add("fx_list_01", Sheet(5, 1, 80, 16, Look));
    Canvas dot(6, 6);
    dot.Disc(3, 3, 3, {0, 255, 0, 255});
    add("fx_graph_dot", dot);
    // The step button: normal, (unused), pressed and disabled looks in one row.
    add("psb_button", Sheet(4, 1, 40, 20, Look));
    add("kvq36ii_thumb_09", Thumb(19, 12, {255, 0, 0, 255}));
    add("kvq36ii_thumb_10", Thumb(19, 12, {0, 255, 0, 255}));
    add("kvq36ii_vert_07", Canvas(40, 140, {0, 0, 255, 255}));
    // The organ controls: drawbar body, overlays and caps; a button sheet with the marked looks in
    // columns 3 and 4; the lit fader; a 32-frame knob strip whose last frame is black; an 11-tile
    // value ring whose tile 5 is black; 8-, 1- and 2-column film strips.
    add("tok9_drawbar_01", Canvas(17, 90, {160, 110, 60, 255}));
    add("tok9_drawbar_05", Canvas(17, 4, {40, 40, 40, 255}));
    add("tok9_drawbar_04", Canvas(17, 2, {255, 255, 255, 255}));
    add("tok9_drawbar_02", Thumb(19, 26, {255, 255, 255, 255}));
    add("tok9_drawbar_03", Thumb(19, 26, {0, 0, 0, 255}));
    add("tok9_drawbar_06", Thumb(19, 26, {255, 0, 0, 255}));
    add("tok9_button_02", Sheet(5, 1, 26, 19, Look));
    add("tok9_lin_03", Canvas(100, 7, {0, 255, 0, 255}));
    add("tok9_lin_04", Canvas(7, 100, {0, 255, 0, 255}));
    Canvas strip = Sheet(32, 1, 30, 30, [](uint32_t, uint32_t) { return Rgba{0, 0, 0, 0}; });
    for (uint32_t col = 0; col < 32; ++col) {
        const double cx = col * 31 + 1 + 15, cy = 1 + 15, a = col * 2 * M_PI / 32;
        const Rgba face = col == 31 ? Rgba{0, 0, 0, 255} : Rgba{128, 128, 128, 255};
        for (uint32_t y = 1; y < 31; ++y)
            for (uint32_t x = col * 31 + 1; x < col * 31 + 31; ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                if (std::hypot(dx, dy) <= 14) strip.Put(x, y, face);
                const double along = dx * std::sin(a) - dy * std::cos(a),
                             across = dx * std::cos(a) + dy * std::sin(a);
                if (col != 31 && along > 2 && along < 13 && std::fabs(across) < 1.5)
                    strip.Put(x, y, {255, 255, 255, 255});
            }
    }
    add("tok9_thumb_02", strip);
    Canvas ring = Sheet(11, 1, 56, 56, [](uint32_t, uint32_t) { return Rgba{0, 0, 0, 0}; });
    for (uint32_t col = 0; col < 11; ++col)
        for (uint32_t y = 1; y < 57; ++y)
            for (uint32_t x = col * 57 + 1; x < col * 57 + 57; ++x) {
                const double dx = x + 0.5 - (col * 57 + 29), dy = y + 0.5 - 29, d = std::hypot(dx, dy);
                const double turn = std::fmod(std::atan2(dx, -dy) / (2 * M_PI) + 1.0, 1.0);
                if (d > 20 && d <= 27 && turn * 10 < col)
                    ring.Put(x, y, col == 5 ? Rgba{0, 0, 0, 255} : Rgba{255, 128, 0, 255});
            }
    add("tok9_rad_03", ring);
    add("tok9_anim_01", Sheet(8, 1, 20, 20, Look));
    add("tok9_anim_02", Sheet(1, 1, 20, 20, Look));
    add("tok9_anim_03", Sheet(2, 1, 20, 20, Look));
    // The vocoder and clavinet controls: the bar editor's dark background, the mapping display's
    // overlay (a grey frame, clear inside), the pickup editor's overlays (a small mark each), the
    // arc handles (two columns: idle, dragged), and the centre-thumb slider's thumbs and bars; the
    // centre thumb is clear in its left half so a press there falls through.
    add("zorv_graph_04", Canvas(208, 68, {20, 20, 60, 255}));
    Canvas frame(200, 40);
    frame.Fill(0, 0, 200, 2, {255, 0, 255, 255});
    frame.Fill(0, 38, 200, 40, {255, 0, 255, 255});
    add("zorv_graph_05", frame);
    Canvas markA(137, 104), markB(137, 104);
    markA.Fill(130, 0, 137, 7, {255, 153, 0, 255});
    markB.Fill(130, 97, 137, 104, {110, 255, 0, 255});
    add("rak5_graph_02", markA);
    add("rak5_graph_01", markB);
    add("rak5_button_06", Sheet(2, 1, 14, 14, [](uint32_t col, uint32_t) {
            return col == 0 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
        }));
    add("rak5_button_12", Sheet(2, 1, 14, 14, [](uint32_t col, uint32_t) {
            return col == 0 ? Rgba{255, 0, 0, 255} : Rgba{255, 128, 128, 255};
        }));
    add("rak5_thumb_04", Thumb(15, 15, {0, 0, 255, 255}));
    add("rak5_thumb_05", Thumb(15, 15, {255, 0, 0, 255}));
    Canvas centre(12, 15);
    centre.Fill(6, 0, 12, 15, {255, 255, 0, 255});
    add("rak5_thumb_07", centre);
    add("rak5_lin_04", Canvas(160, 15, {0, 255, 0, 255}));
    add("rak5_lin_05", Canvas(160, 15, {0, 255, 255, 255}));
    // For resampling: a horizontal ramp, and a solid red to turn the hue of.
    Canvas ramp(100, 60);
    for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 0; x < 100; ++x)
            ramp.Put(x, y, {uint8_t(x * 2), uint8_t(y * 4), 0, 255});
    add("pn_ramp", ramp);
    add("pn_red", Canvas(4, 4, {255, 0, 0, 255}));
    SynthImages(add);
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
                     i, images[i].name.c_str(), 900 + i, i, i);
    }
    std::fprintf(f, "extern \"C\" {\n__attribute__((visibility(\"default\"))) ResMapTable<%zu> ResMap = {{",
                 images.size());
    for (size_t i = 0; i < images.size(); ++i)
        std::fprintf(f, "%s{\"%s\", &kItem%zu}", i ? ", " : "", images[i].name.c_str(), i);
    std::fprintf(f, "}, %zu};\n}\n", images.size());
    return std::fclose(f) == 0 ? 0 : 1;
}
