// Writes the image data of the "TOK9" panel's test library: every "tok9_" key the panel uses at the
// panel's sizes (the background at 712 x 448, the lid at 667 x 259), sprite sheets with the
// engine's cyan grid markers for the buttons, keys and switches, film strips for the knobs.
#include "../../../graphics/image_canvas.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using mizar::graphics::test::Canvas;
using mizar::graphics::test::FaceSheet;
using mizar::graphics::test::Image;
using mizar::graphics::test::Rgba;
using mizar::graphics::test::ShadedLook;
using mizar::graphics::test::ShadedSheet;
using mizar::graphics::test::WriteImageLibrary;

namespace {

std::vector<Image> Images() {
    std::vector<Image> out;
    auto add = [&](const char* name, const Canvas& c) { out.push_back({name, c.Png()}); };
    const Rgba wood{96, 52, 24, 255}, steel{70, 78, 92, 255}, amber{230, 150, 20, 255},
        ivory{230, 226, 210, 255}, ebony{30, 30, 34, 255};
    Canvas back(712, 448, {34, 30, 30, 255});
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
    add("tok9_button_01", ShadedSheet(5, 4, 30, 18, steel));
    add("tok9_button_02", ShadedSheet(5, 3, 23, 30, ivory));
    add("tok9_button_03", ShadedSheet(5, 1, 23, 15, ebony));
    add("tok9_button_04", ShadedSheet(5, 1, 23, 15, ivory));
    add("tok9_button_06", ShadedSheet(5, 1, 12, 12, steel));
    add("tok9_button_08", ShadedSheet(5, 4, 124, 12, {36, 36, 40, 255}));
    add("tok9_button_09", ShadedSheet(3, 1, 12, 12, amber));
    add("tok9_button_10", ShadedSheet(5, 1, 40, 14, amber));
    add("tok9_button_11", ShadedSheet(5, 3, 60, 14, steel));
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
    add("tok9_rad_03", ShadedSheet(8, 1, 66, 58, {60, 40, 30, 255}));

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
    add("rak5_button_01", ShadedSheet(5, 1, 33, 12, slate));
    add("rak5_button_02", ShadedSheet(5, 1, 30, 14, amber));
    add("rak5_button_03", ShadedSheet(5, 6, 19, 14, slate));
    add("rak5_button_04", ShadedSheet(5, 4, 25, 12, slate));
    add("rak5_button_05", ShadedSheet(5, 1, 33, 12, slate));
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

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    return WriteImageLibrary(argv[1], Images(), 1900);
}
