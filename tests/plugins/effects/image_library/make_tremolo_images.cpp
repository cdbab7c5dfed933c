// Writes the image data of the effect panels' test library: the tremolo's and the fat EQ's
// backgrounds and graph faces, the tremolo's mono cover images, the factories' thumbs, track and
// knob faces, and a tiled button image (five columns of looks, fourteen rows of faces). A second argument
// names a key to leave out (for the panel's missing-image path).
#include "../../../graphics/image_canvas.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using mizar::graphics::test::Canvas;
using mizar::graphics::test::Image;
using mizar::graphics::test::Rgba;
using mizar::graphics::test::WriteImageLibrary;

namespace {

// Builds every image in memory, in call order, and returns the list for main to hand on to the
// writer. Each block follows the same pattern: make a Canvas, draw on it, pass it to add under its
// key. The tile sizes, the column count and the key colour are locals shared by later blocks, so
// changing one alters each sheet drawn after it.
std::vector<Image> Images(const std::string& omit) {
    std::vector<Image> out;
    // All images go through here, including those made by the sheet helper further down, so the
    // omit test covers the whole library. The match is on the full name: "fx_rad_01_00" drops that
    // one face and leaves its two siblings. A name that matches nothing is passed over silently.
    // The PNG is encoded during the call, so a canvas must be fully drawn before it is added.
    auto add = [&](const char* name, const Canvas& c) {
        if (omit != name) out.push_back({name, c.Png()});
    };
    Canvas back(322, 290, {60, 70, 80, 255});
    back.Fill(240, 260, 310, 285, {90, 100, 110, 255}); // the command area
    add("fx_back_tremolo", back);
    // The graph face lies over the curves: a frame with a clear middle.
    Canvas face(228, 150, {200, 200, 200, 255});
    // Right and bottom bounds are exclusive, so on this 228 x 150 canvas the clear area stops 2
    // pixels short of each edge and leaves an even border. The order matters: the canvas starts in
    // the frame colour and the zero-alpha fill then cuts the middle out. The other graph frames
    // are made the same way.
    face.Fill(2, 2, 226, 148, {0, 0, 0, 0});
    add("fx_graph_tremolo", face);
    add("fx_tremolo_blende", Canvas(10, 110, {30, 30, 30, 255}));
    Canvas disable(74, 73);
    disable.Disc(35, 35, 30, {100, 100, 100, 255});
    add("fx_graph_disable_01", disable);
    Canvas thumb(23, 23);
    thumb.Disc(11.5, 11.5, 10, {255, 128, 0, 255});
    add("fx_thumb_01_00", thumb);
    add("fx_vert_01_00", Canvas(25, 120, {0, 0, 160, 255}));
    // Produces fx_rad_01_00 to fx_rad_03_00. The zero in the prefix is fixed, so the scheme holds
    // for single digits only. The canvas inside the loop hides the graph face of the same name
    // declared above.
    for (int i = 1; i <= 3; ++i) {
        Canvas face(74, 73);
        face.Disc(35, 35, 30, {0, 0, 0, 255});
        // The joined string is a temporary that lives until the end of this statement, so the
        // pointer is valid only while add runs.
        add(("fx_rad_0" + std::to_string(i) + "_00").c_str(), face);
    }
    Canvas fat(392, 351, {50, 56, 64, 255});
    // The starts are 66 apart and each column is 66 wide, so the five touch and form one unbroken
    // block from x = 5 to 335.
    for (uint32_t x : {5u, 71u, 137u, 203u, 269u})
        fat.Fill(x, 4, x + 66, 293, {64, 72, 82, 255}); // the band columns
    fat.Fill(336, 299, 384, 311, {30, 30, 30, 255});
    add("fx_back_fateq", fat);
    Canvas fat_face(376, 101, {190, 190, 190, 255});
    fat_face.Fill(2, 2, 374, 99, {0, 0, 0, 0});
    add("fx_graph_fateq", fat_face);
    // Tiles of 29 x 18 between markers of the key colour on row 1 and column 1 (and at 0, 0).
    constexpr uint32_t tw = 29, th = 18, cols = 5, rows = 14;
    // One extra pixel per tile, plus one at the end, gives a separator line around every tile: 5 *
    // 30 + 1 = 151 wide and 14 * 19 + 1 = 267 high.
    Canvas button(cols * (tw + 1) + 1, rows * (th + 1) + 1, {20, 20, 20, 255});
    const Rgba key{0, 255, 255, 255}; // the engine's key colour
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            // The leading separator pushes each tile in by one pixel. Column 1 of row 2 starts at
            // x = 1 * 30 + 1 = 31 and y = 2 * 19 + 1 = 39.
            const uint32_t x = c * (tw + 1) + 1, y = r * (th + 1) + 1;
            // The column sets only the red channel. Columns 2 and 4 look the same, as do 0 and 3,
            // so a test that samples red can't tell the members of such a pair apart.
            const uint8_t lit = c == 2 || c == 4 ? 230 : c == 1 ? 150 : 90;
            // Green rises and blue falls with the row, so a sampled pixel tells which face was
            // drawn: row 13 gives green 222 and blue 44. Both stay within a byte up to row 15 (250
            // and 20); at row 16 green would reach 264 and wrap to 8.
            button.Fill(x, y, x + tw, y + th, {lit, uint8_t(40 + 14 * r), uint8_t(200 - 12 * r), 255});
            // The mark moves one pixel right per row. In the last row it spans x + 17 to x + 21,
            // still inside the 29 pixel tile.
            button.Fill(x + 4 + r, y + 6, x + 8 + r, y + 12, {0, 0, 0, 255}); // the face's mark
        }
    button.Put(0, 0, key);
    // One marker more than there are columns, so the last tile is closed on its right too: x = 0,
    // 30, 60 and so on to 150. These positions lie on the separator lines, so no tile pixel is
    // overwritten. The row markers below work the same way, at y = 0, 19 and on to 266.
    for (uint32_t c = 0; c <= cols; ++c)
        button.Put(c * (tw + 1), 1, key);
    for (uint32_t r = 0; r <= rows; ++r)
        button.Put(1, r * (th + 1), key);
    add("fx_button_02", button);
    // The dynamics panels: backgrounds, the curve face, a smaller tiled button and the horizontal track.
    Canvas comp(432, 221, {70, 60, 52, 255});
    comp.Fill(143, 12, 359, 22, {30, 30, 30, 255}); // under the meter
    add("fx_back_compressor", comp);
    add("fx_back_expander", Canvas(432, 204, {52, 62, 72, 255}));
    Canvas curve_face(114, 104, {180, 180, 180, 255});
    // The border is uneven: 5 pixels at the left and top, 4 at the right and bottom. The clear
    // area is 105 x 95.
    curve_face.Fill(5, 5, 110, 100, {0, 0, 0, 0});
    add("fx_graph_compressor", curve_face);
    // The width and height of this tile are used again for fx_button_05 and fx_button_04 below, so
    // a change here resizes three sheets. The row count belongs to this sheet alone.
    constexpr uint32_t bw = 22, bh = 14, brows = 6;
    Canvas small(cols * (bw + 1) + 1, brows * (bh + 1) + 1, {20, 20, 20, 255});
    for (uint32_t r = 0; r < brows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const uint32_t x = c * (bw + 1) + 1, y = r * (bh + 1) + 1;
            const uint8_t lit = c == 2 || c == 4 ? 240 : c == 1 ? 160 : 80;
            // Here green falls and blue rises with the row, the reverse of the larger button. Row
            // 5 gives green 50 and blue 210. A seventh row would still fit (20 and 240), but an
            // eighth would take 200 - 30 * r below zero and wrap.
            small.Fill(x, y, x + bw, y + bh, {lit, uint8_t(200 - 30 * r), uint8_t(60 + 30 * r), 255});
        }
    small.Put(0, 0, key);
    for (uint32_t c = 0; c <= cols; ++c)
        small.Put(c * (bw + 1), 1, key);
    for (uint32_t r = 0; r <= brows; ++r)
        small.Put(1, r * (bh + 1), key);
    add("fx_button_01", small);
    add("fx_horiz_01_00", Canvas(144, 25, {0, 120, 60, 255}));
    add("fx_back_noisegate", Canvas(379, 257, {48, 66, 58, 255}));
    add("fx_back_enveloper", Canvas(421, 218, {66, 52, 70, 255}));
    Canvas env_face(147, 86, {170, 170, 190, 255});
    env_face.Fill(4, 4, 143, 82, {0, 0, 0, 0});
    add("fx_graph_enveloper", env_face);
    Canvas limiter(273, 235, {60, 60, 66, 255});
    limiter.Fill(14, 26, 261, 36, {220, 220, 220, 255}); // under the reduction bar
    add("fx_back_limiter", limiter);
    Canvas adaptive(214, 332, {44, 50, 60, 255});
    // Two pairs of strips, mirrored about the middle: the first starts 17 pixels from the left
    // edge, and the last ends at 197, 17 pixels from the right edge of the 214 pixel panel.
    for (uint32_t x : {17u, 43u, 161u, 187u})
        adaptive.Fill(x, 75, x + 10, 285, {90, 90, 90, 255}); // under the meters
    add("fx_back_adaptivelimiter", adaptive);
    // This tile size also serves the fx_button_09 sheet below.
    constexpr uint32_t lw = 14, lh = 6;
    Canvas lamp(cols * (lw + 1) + 1, 2 * (lh + 1) + 1, {20, 20, 20, 255});
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const uint32_t x = c * (lw + 1) + 1, y = r * (lh + 1) + 1;
            // Only the column decides the colour. Both rows are identical, so this sheet can't
            // show which row was drawn.
            lamp.Fill(x, y, x + lw, y + lh,
                      c == 2 || c == 4 ? Rgba{255, 40, 30, 255} : Rgba{70, 20, 20, 255});
        }
    lamp.Put(0, 0, key);
    for (uint32_t c = 0; c <= cols; ++c)
        lamp.Put(c * (lw + 1), 1, key);
    for (uint32_t r = 0; r <= 2; ++r)
        lamp.Put(1, r * (lh + 1), key);
    add("fx_button_07", lamp);
    add("fx_back_deesser", Canvas(328, 259, {58, 52, 64, 255}));
    // In this loop face is the image's key, not a canvas; both keys get the same picture, so the
    // pixels don't tell them apart.
    for (const char* face : {"fx_graph_deesser_01", "fx_graph_deesser_02"}) {
        Canvas graph(152, 84, {160, 170, 180, 255});
        graph.Fill(2, 2, 150, 82, {0, 0, 0, 0});
        add(face, graph);
    }
    // Rows 0 (dark) to 2 (lit): the lamp's look is its row.
    Canvas activity(cols * (lw + 1) + 1, 3 * (lh + 1) + 1, {20, 20, 20, 255});
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const uint32_t x = c * (lw + 1) + 1, y = r * (lh + 1) + 1;
            // The column plays no part, in contrast to the previous lamp. Rows 0 and 1 differ only
            // slightly, with green 60 and 80, while row 2 jumps to 255.
            activity.Fill(x, y, x + lw, y + lh,
                          r == 2 ? Rgba{60, 255, 60, 255} : Rgba{20, uint8_t(60 + 20 * r), 20, 255});
        }
    activity.Put(0, 0, key);
    for (uint32_t c = 0; c <= cols; ++c)
        activity.Put(c * (lw + 1), 1, key);
    for (uint32_t r = 0; r <= 3; ++r)
        activity.Put(1, r * (lh + 1), key);
    add("fx_button_09", activity);
    Canvas multiband(652, 314, {50, 56, 50, 255});
    multiband.Fill(494, 19, 574, 214, {25, 25, 25, 255}); // under the meters
    add("fx_back_rozevarudure", multiband);
    // The band graph's and the transfer graph's frames, clear inside.
    for (const char* face : {"fx_graph_rozevarudure_01", "fx_graph_rozevarudure_02"}) {
        Canvas graph(193, 191, {150, 160, 150, 255});
        graph.Fill(3, 3, 190, 188, {0, 0, 0, 0});
        add(face, graph);
    }
    // Row 0 the selector's look, row 1 the band switches'.
    Canvas band(cols * (bw + 1) + 1, 2 * (bh + 1) + 1, {20, 20, 20, 255});
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const uint32_t x = c * (bw + 1) + 1, y = r * (bh + 1) + 1;
            const uint8_t lit = c == 2 || c == 4 ? 240 : c == 1 ? 160 : 70;
            // The row picks which channel is held at 60 and the column sets the other two. In
            // column 2 the selector is {240, 240, 60} and the band switch {60, 240, 240}, so a
            // pixel shows both row kind and state.
            band.Fill(x, y, x + bw, y + bh, r == 0 ? Rgba{lit, lit, 60, 255} : Rgba{60, lit, lit, 255});
        }
    band.Put(0, 0, key);
    for (uint32_t c = 0; c <= cols; ++c)
        band.Put(c * (bw + 1), 1, key);
    for (uint32_t r = 0; r <= 2; ++r)
        band.Put(1, r * (bh + 1), key);
    add("fx_button_05", band);
    add("fx_vert_03_00", Canvas(56, 158, {40, 40, 90, 255}));
    add("fx_thumb_05_00", Canvas(15, 12, {250, 220, 0, 255}));
    add("fx_thumb_06_00", Canvas(40, 12, {250, 160, 0, 255}));
    // The delay and modulation panels: backgrounds, the ensemble's graph face, the note buttons
    // (tiles of 24 x 16, eight rows of faces) and the parts of the faders, dual, range and
    // trackless sliders and the spread knob.
    add("fx_back_stereodelay", Canvas(464, 275, {56, 62, 76, 255}));
    add("fx_back_tapedelay", Canvas(298, 225, {74, 62, 50, 255}));
    add("fx_back_modulationdelay", Canvas(471, 244, {52, 70, 74, 255}));
    add("fx_back_phaser", Canvas(444, 230, {70, 56, 74, 255}));
    add("fx_back_ensemble", Canvas(475, 338, {48, 60, 48, 255}));
    add("fx_back_autofilter", Canvas(678, 314, {62, 58, 70, 255}));
    Canvas ensemble_face(150, 150, {150, 170, 150, 255});
    ensemble_face.Fill(3, 3, 147, 147, {0, 0, 0, 0});
    add("fx_graph_ensemble", ensemble_face);
    constexpr uint32_t nw = 24, nh = 16, nrows = 8;
    Canvas note(cols * (nw + 1) + 1, nrows * (nh + 1) + 1, {20, 20, 20, 255});
    for (uint32_t r = 0; r < nrows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const uint32_t x = c * (nw + 1) + 1, y = r * (nh + 1) + 1;
            const uint8_t lit = c == 2 || c == 4 ? 235 : c == 1 ? 150 : 80;
            // The column's look sits in green here, with the row in red and blue: row 7 gives red
            // 200 and blue 80.
            note.Fill(x, y, x + nw, y + nh, {uint8_t(60 + 20 * r), lit, uint8_t(220 - 20 * r), 255});
            // The mark moves two pixels per row, so that row 7 spans x + 17 to x + 21 of the 24
            // pixel tile. Row 8 would be the last to fit, ending at x + 23.
            note.Fill(x + 3 + 2 * r, y + 5, x + 7 + 2 * r, y + 11, {0, 0, 0, 255});
        }
    note.Put(0, 0, key);
    for (uint32_t c = 0; c <= cols; ++c)
        note.Put(c * (nw + 1), 1, key);
    for (uint32_t r = 0; r <= nrows; ++r)
        note.Put(1, r * (nh + 1), key);
    add("fx_button_03", note);
    add("fx_thumb_02_00", Canvas(23, 23, {230, 230, 60, 255}));
    add("fx_thumb_03_00", Canvas(23, 24, {240, 120, 40, 255}));
    add("fx_thumb_04_00", Canvas(23, 30, {40, 160, 240, 255}));
    add("fx_horiz_02_00", Canvas(144, 42, {30, 70, 110, 255}));
    add("fx_thumb_07_00", Canvas(15, 12, {200, 240, 0, 255}));
    add("fx_thumb_08_00", Canvas(40, 12, {0, 220, 180, 255}));
    add("fx_thumb_09_00", Canvas(23, 23, {255, 90, 90, 255}));
    add("fx_thumb_10_00", Canvas(23, 23, {90, 90, 255, 255}));
    add("fx_horiz_03_00", Canvas(144, 25, {90, 60, 30, 255}));
    for (const char* ring : {"fx_rad_04_00", "fx_rad_05_00"}) {
        Canvas face(107, 107);
        // Index 8 is the second digit of the number in the key, the '4' or '5' of "fx_rad_04_00"
        // and "fx_rad_05_00". It selects radius 30 or 50 on equal canvases, and the red value
        // below. Renaming the keys means checking this index again.
        face.Disc(52, 52, ring[8] == '4' ? 30 : 50,
                  {ring[8] == '4' ? uint8_t(40) : uint8_t(90), 40, 40, 255});
        add(ring, face);
    }
    // The distortion and large reverb panels: backgrounds, the surface graphs' frames with a clear
    // middle, the reverbs' mono cover, the curve face and the bitcrusher's three-row mode button.
    add("fx_back_overdrive", Canvas(270, 196, {40, 66, 44, 255}));
    add("fx_back_distortion", Canvas(270, 196, {70, 44, 60, 255}));
    add("fx_back_opalverb", Canvas(462, 286, {50, 48, 70, 255}));
    add("fx_back_obsidianverb", Canvas(493, 367, {36, 40, 48, 255}));
    add("fx_back_bitcruscher", Canvas(372, 199, {60, 60, 44, 255}));
    add("fx_back_phasedistortion", Canvas(258, 260, {44, 62, 66, 255}));
    add("fx_back_clipdistortion", Canvas(458, 219, {40, 52, 72, 255}));
    // The array takes its length from the list, so a further frame needs only a further entry. The
    // key member is the image's name and is unrelated to the key colour above.
    const struct {
        const char* key;
        uint32_t w, h;
    } frames[] = {{"fx_graph_overdrive", 63, 63},         {"fx_graph_opalverb", 150, 102},
                  {"fx_graph_obsidianverb", 175, 121},    {"fx_graph_bitcrusher", 141, 121},
                  {"fx_graph_phasedistortion", 102, 102}, {"fx_graph_clipdistortion", 86, 86}};
    for (const auto& f : frames) {
        Canvas frame(f.w, f.h, {170, 175, 180, 255});
        // The inset is worked out from the size, so the 2 pixel border holds for every entry: 63 x
        // 63 is cleared from 2 to 61, an area of 59 x 59.
        frame.Fill(2, 2, f.w - 2, f.h - 2, {0, 0, 0, 0});
        add(f.key, frame);
    }
    add("fx_graph_disable_03", Canvas(144, 25, {90, 90, 90, 255}));
    Canvas mode(cols * (bw + 1) + 1, 3 * (bh + 1) + 1, {20, 20, 20, 255});
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const uint32_t x = c * (bw + 1) + 1, y = r * (bh + 1) + 1;
            const uint8_t lit = c == 2 || c == 4 ? 245 : c == 1 ? 150 : 70;
            // Green mixes column and row: half of lit, rounded down, plus 40 per row. Column 2 of
            // row 2 gives 122 + 80 = 202, which still fits a byte; a fourth row would give 242.
            mode.Fill(x, y, x + bw, y + bh, {lit, uint8_t(lit / 2 + 40 * r), 40, 255});
        }
    mode.Put(0, 0, key);
    for (uint32_t c = 0; c <= cols; ++c)
        mode.Put(c * (bw + 1), 1, key);
    for (uint32_t r = 0; r <= 3; ++r)
        mode.Put(1, r * (bh + 1), key);
    add("fx_button_04", mode);
    Canvas dot(6, 6);
    // The radius is half the side, so the dot reaches the edges of its canvas.
    dot.Disc(3, 3, 3, {0, 255, 0, 255});
    add("fx_graph_dot", dot);
    // The pitch, reverb, stereo and spectral panels' backgrounds.
    add("fx_back_pitchshifter", Canvas(270, 191, {58, 46, 70, 255}));
    add("fx_back_virezu", Canvas(679, 259, {44, 56, 70, 255}));
    add("fx_back_garnetverb", Canvas(428, 231, {70, 40, 48, 255}));
    add("fx_horiz_04_00", Canvas(165, 25, {0, 100, 90, 255}));
    add("fx_back_stereospread", Canvas(500, 216, {40, 50, 72, 255}));
    add("fx_horiz_05_00", Canvas(294, 50, {30, 30, 60, 255}));
    add("fx_horiz_06_00", Canvas(294, 50, {60, 60, 110, 255}));
    add("fx_back_exciter", Canvas(246, 194, {72, 52, 40, 255}));
    add("fx_back_denoiser", Canvas(328, 270, {40, 64, 64, 255}));
    add("fx_back_subbass", Canvas(327, 405, {36, 36, 52, 255}));
    add("fx_back_spectralgate", Canvas(689, 220, {56, 44, 66, 255}));
    // Alpha 180 leaves this image partly see-through, unlike the two opaque bars that follow, so
    // what lies under it shows in the blended result.
    add("fx_graph_spectralgate_01", Canvas(40, 98, {90, 60, 160, 180}));
    add("fx_graph_spectralgate_02", Canvas(150, 6, {230, 130, 30, 255}));
    add("fx_graph_spectralgate_03", Canvas(150, 6, {40, 120, 230, 255}));
    const struct {
        const char* key;
        uint32_t w, h;
    } spectral_frames[] = {{"fx_graph_stereospread", 274, 151},
                           {"fx_graph_exciter", 151, 99},
                           {"fx_graph_denoiser", 128, 215},
                           {"fx_graph_spectralgate", 150, 98},
                           {"fx_graph_subbass", 158, 150}};
    for (const auto& g : spectral_frames) {
        Canvas frame(g.w, g.h, {170, 175, 180, 255});
        frame.Fill(2, 2, g.w - 2, g.h - 2, {0, 0, 0, 0});
        add(g.key, frame);
    }
    Canvas virezu_face(434, 96, {170, 170, 190, 255});
    virezu_face.Fill(4, 4, 430, 92, {0, 0, 0, 0});
    add("fx_graph_virezu", virezu_face);

    // The organ and plucked-keyboard looks of the rotor, scanner, second distortion and fuzz-wah:
    // backgrounds, sprite sheets of five looks (3 marked on, 4 marked off) by rows of faces, knob
    // faces and pointers, slider tracks and thumbs, the mono cover and the pedal slider's parts.
    auto sheet = [&](const char* name, uint32_t w, uint32_t h, uint32_t rows, Rgba base) {
        Canvas c(5 * (w + 1) + 1, rows * (h + 1) + 1, {20, 20, 20, 255});
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t col = 0; col < 5; ++col) {
                const uint32_t x = col * (w + 1) + 1, y = r * (h + 1) + 1;
                Rgba look = base;
                // Columns 1 and 2 share one lighter look. Halving before adding 100 keeps the
                // result at 227 or less, so it can't overflow: a base of {120, 120, 110} becomes
                // {160, 160, 110}.
                if (col == 1 || col == 2)
                    look = {uint8_t(base.r / 2 + 100), uint8_t(base.g / 2 + 100), base.b, 255};
                // Columns 3 and 4 ignore the base, so the on and off looks have the same colours
                // in every sheet.
                if (col == 3) look = {250, 210, 40, 255};
                if (col == 4) look = {60, 50, 40, 255};
                c.Fill(x, y, x + w, y + h, look);
                c.Fill(x + 2 + 3 * r, y + 2, x + 5 + 3 * r, y + h - 2, {0, 0, 0, 255}); // the row's face
            }
        c.Put(0, 0, key);
        for (uint32_t col = 0; col <= 5; ++col)
            c.Put(col * (w + 1), 1, key);
        for (uint32_t r = 0; r <= rows; ++r)
            c.Put(1, r * (h + 1), key);
        add(name, c);
    };
    add("tok9_back_04", Canvas(269, 102, {96, 58, 34, 255}));
    add("tok9_back_05", Canvas(269, 134, {90, 54, 30, 255}));
    add("tok9_back_06", Canvas(270, 135, {84, 50, 28, 255}));
    add("rak5_back_09", Canvas(295, 195, {40, 44, 52, 255}));
    sheet("tok9_button_05", 40, 18, 3, {120, 120, 110, 255});
    sheet("tok9_button_08", 38, 12, 3, {30, 26, 22, 255});
    sheet("rak5_button_07", 50, 14, 2, {70, 90, 110, 255});
    sheet("rak5_button_08", 30, 12, 1, {110, 70, 70, 255});
    sheet("rak5_button_09", 46, 12, 2, {24, 24, 30, 255});
    for (const char* face : {"tok9_rad_01", "rak5_rad_01"}) {
        Canvas k(34, 34);
        k.Disc(17, 17, 15, {30, 30, 30, 255});
        add(face, k);
    }
    Canvas wide(36, 30);
    // The disc is centred 2 pixels right of and 1 below the middle of the 36 x 30 canvas, so a
    // face drawn at the wrong offset shows up.
    wide.Disc(20, 16, 13, {30, 30, 30, 255});
    add("tok9_rad_02", wide);
    Canvas big(66, 58);
    big.Disc(32.5, 28.5, 27, {40, 40, 40, 255});
    add("tok9_rad_03", big);
    Canvas cap(44, 44);
    cap.Disc(22, 22, 20, {200, 190, 170, 255});
    add("tok9_thumb_02", cap);
    for (const char* pointer : {"tok9_thumb_03", "rak5_thumb_03"}) {
        Canvas d(6, 6);
        d.Disc(3, 3, 3, {240, 240, 240, 255});
        add(pointer, d);
    }
    add("tok9_lin_02", Canvas(89, 10, {20, 20, 20, 255}));
    add("rak5_lin_01", Canvas(89, 10, {20, 20, 28, 255}));
    add("tok9_thumb_01", Canvas(14, 10, {230, 230, 220, 255}));
    add("rak5_thumb_01", Canvas(14, 10, {220, 230, 240, 255}));
    add("tok9_cover_01", Canvas(90, 100, {70, 70, 70, 255}));
    add("rak5_thumb_04", Canvas(15, 15, {0, 0, 255, 255}));
    add("rak5_thumb_05", Canvas(15, 15, {255, 0, 0, 255}));
    Canvas centre(12, 15);
    // Only the right half, from x = 6, is painted yellow; the left half keeps the pixels the
    // canvas started with.
    centre.Fill(6, 0, 12, 15, {255, 255, 0, 255});
    add("rak5_thumb_07", centre);
    add("rak5_lin_04", Canvas(160, 16, {0, 150, 0, 255}));
    add("rak5_lin_05", Canvas(160, 16, {0, 200, 220, 255}));
    // The vocoder effects' panels: backgrounds, the family's knob rings, thumbs and tracks, the
    // bar-graph and band-display faces, and the button sheets (one row per face).
    add("zorv_back_fb", Canvas(469, 279, {34, 40, 58, 255}));
    add("zorv_back_to", Canvas(556, 253, {40, 34, 58, 255}));
    for (const char* ring :
         {"zorv_rad_01", "zorv_rad_02", "zorv_rad_03", "zorv_rad_04", "zorv_rad_05", "zorv_rad_06"}) {
        const uint32_t side = ring[9] == '4' || ring[9] == '6' ? 50 : ring[9] == '5' ? 36 : 42;
        Canvas k(side, side);
        // Two discs about one centre make a ring. The second, with zero alpha, must come last to
        // cut out the inside. The radii differ by 4, so the band is 4 pixels wide whatever the
        // side is. Dividing by 2.0 keeps the centre exact for odd sides too.
        k.Disc(side / 2.0, side / 2.0, side / 2.0 - 2, {90, 200, 230, 255});
        k.Disc(side / 2.0, side / 2.0, side / 2.0 - 6, {0, 0, 0, 0});
        add(ring, k);
    }
    add("zorv_thumb_01", Canvas(18, 22, {230, 200, 60, 255}));
    add("zorv_thumb_02", Canvas(18, 22, {60, 200, 230, 255}));
    add("zorv_thumb_03", Canvas(5, 9, {240, 240, 240, 255}));
    add("zorv_thumb_04", Canvas(16, 10, {250, 250, 250, 255}));
    add("zorv_lin_01", Canvas(229, 22, {16, 16, 24, 255}));
    add("zorv_lin_02", Canvas(80, 16, {16, 24, 16, 255}));
    add("zorv_lin_03", Canvas(16, 106, {24, 16, 16, 255}));
    add("zorv_lin_08", Canvas(72, 9, {24, 24, 16, 255}));
    // The other way round from the frames above: this one starts clear and gets only two bars,
    // each 2 pixels high, at the top and bottom edges. The sides stay open.
    Canvas band_face(186, 71, {0, 0, 0, 0});
    band_face.Fill(0, 0, 186, 2, {120, 120, 140, 255});
    band_face.Fill(0, 69, 186, 71, {120, 120, 140, 255});
    add("zorv_graph_01", band_face);
    add("zorv_graph_03", Canvas(208, 68, {12, 30, 12, 255}));
    add("zorv_graph_04", Canvas(208, 68, {30, 30, 12, 255}));
    sheet("zorv_button_01", 22, 12, 2, {60, 60, 90, 255});
    sheet("zorv_button_02", 20, 12, 7, {50, 70, 90, 255});
    sheet("zorv_button_03", 20, 12, 2, {70, 50, 90, 255});
    sheet("zorv_button_04", 6, 22, 4, {200, 200, 200, 255});
    sheet("zorv_button_09", 16, 8, 1, {60, 90, 60, 255});
    return out;
}

} // namespace

int main(int argc, char** argv) {
    // Without a destination argument the program ends with status 2 before any image is built.
    if (argc < 2) return 2;
    // The writer's result becomes the exit status, so a build step that runs this tool sees what
    // the writer reported. Arguments after the second are ignored.
    return WriteImageLibrary(argv[1], Images(argc > 2 ? argv[2] : ""), 900);
}
