// Writes the image data of the controls' test library: thumbs, tracks, knob faces and arcs, a
// pointer sprite sheet, tiled buttons and selectors and pictures, as PNG bytes with one item each
// and the exported ResMap table.
#include "../../graphics/image_canvas.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using mizar::graphics::test::Canvas;
using mizar::graphics::test::Image;
using mizar::graphics::test::MarkedSheet;
using mizar::graphics::test::PrimaryLook;
using mizar::graphics::test::Rgba;
using mizar::graphics::test::WriteImageLibrary;

namespace {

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
    arc.Annulus(24, 24, 20, 24, {255, 0, 0, 255});
    out.push_back({"fx_arc_01", arc.Png()});
    Canvas pointer = MarkedSheet(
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
        c.Fill(l, t, l + w, t + h, PrimaryLook(col, row));
    };
    out.push_back({"fx_button_01", MarkedSheet(5, 2, 40, 20, looks).Png()});
    for (uint32_t s = 0; s < 3; ++s) {
        Canvas b(40, 20, PrimaryLook(s, 0));
        b.Fill(0, 0, 4, 4, {0, 0, 0, 0}); // a transparent corner
        out.push_back({"fx_button_02_0" + std::to_string(s), b.Png()});
    }
    // A bitmap value control: looks in columns, frames in rows; and a selector's five looks.
    out.push_back({"fx_bitmap_01", MarkedSheet(4, 3, 30, 30, looks).Png()});
    out.push_back({"fx_selector_01", MarkedSheet(5, 2, 60, 16, looks).Png()});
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
    return WriteImageLibrary(argv[1], Images(), 700);
}
