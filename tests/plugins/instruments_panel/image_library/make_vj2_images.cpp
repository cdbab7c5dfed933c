// Writes the image data of the "VJ2" panel's test library: placeholders for every "vj2_" key at the
// panel's sizes (the background at 718 x 449), sprite sheets with the engine's cyan grid markers
// for the buttons and list faces, knob faces, rings, covers and masks.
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
    const Rgba steel{70, 78, 92, 255}, amber{230, 150, 20, 255}, teal{0, 150, 150, 255},
        green{40, 200, 90, 255};
    Canvas back(718, 449, {38, 40, 48, 255});
    back.Fill(0, 330, 718, 449, {50, 54, 64, 255});
    back.Fill(0, 240, 718, 243, {120, 120, 130, 255});
    add("vj2_back", back);
    Canvas wheel(200, 200);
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
    add("vj2_button_02", ShadedSheet(5, 1, 12, 12, steel));
    add("vj2_button_06", ShadedSheet(5, 1, 24, 12, steel));
    add("vj2_button_07", ShadedSheet(5, 1, 24, 12, steel));
    add("vj2_button_09", ShadedSheet(3, 1, 15, 15, {120, 120, 140, 255}));
    add("vj2_button_10", ShadedSheet(5, 1, 12, 8, amber));
    add("vj2_button_12", ShadedSheet(5, 1, 69, 12, {30, 60, 30, 255}));
    add("vj2_button_13", ShadedSheet(5, 3, 16, 12, steel));
    add("vj2_button_24", ShadedSheet(5, 2, 40, 22, steel));
    add("vj2_button_25", ShadedSheet(5, 5, 68, 22, {30, 50, 60, 255}));
    add("vj2_button_26", ShadedSheet(5, 1, 46, 27, {30, 50, 60, 255}));
    add("vj2_button_27", ShadedSheet(5, 3, 47, 20, {30, 50, 60, 255}));
    add("vj2_button_28", ShadedSheet(5, 2, 40, 20, steel));
    add("vj2_button_29", ShadedSheet(5, 3, 48, 23, {30, 50, 60, 255}));
    add("vj2_button_30", ShadedSheet(5, 1, 10, 10, amber));
    add("vj2_button_31", ShadedSheet(5, 2, 16, 10, steel));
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
    semiMask.Annulus(23, 23, 0, 23, {255, 255, 255, 255});
    add("vj2_cover_mask_02", semiMask);
    add("vj2_rad_03", FaceSheet(8, 76, steel));
    add("vj2_rad_04", FaceSheet(8, 76, steel));
    add("vj2_rad_10", FaceSheet(8, 76, steel));
    Canvas waveRing(76, 76);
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
            if (px <= 60.5 && (py - 4) * 56 >= (60 - px) * 33 && (70 - py) * 56 >= (60 - px) * 33)
                triangle.Put(x, y, {40, 60, 90, 255});
        }
    add("vj2_graph_01", triangle);
    add("vj2_graph_02", Canvas(78, 76, {40, 60, 90, 255}));
    Canvas router(718, 90, {44, 46, 56, 255});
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
    if (argc != 2) return 2;
    return WriteImageLibrary(argv[1], Images(), 900);
}
