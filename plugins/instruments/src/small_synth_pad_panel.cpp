// The "VJ E" panel: the wave knob with its widened hit area, the filter, envelope and output arc
// knobs, the attack and release sliders, the octave group, the centre button of "AR int" and the
// three "Modulation" buttons, which the row body of the "VJ P" panel keeps in step.
#include "small_synth_panel_parts.h"
#include "widgets/core/view_hit_area.h"
#include "widgets/instruments/arc_controls.h"

namespace mizar::plugins::instruments {

void SmallSynthPadPlugin::SmallSynthPadBuildPanel() {
    vpz::VpzPlacements placed(*this, kSmallSynthPadPanelSlots);
    widgets::View* back = PanelCreateBackground("vpz_back_carpet", 1, 0);
    vpz::VpzBuilder b{*this, back, placed};

    const int32_t layout[][5] = {{8, 78, 33, 48, 48},   {9, 169, 48, 48, 48},   {10, 169, 128, 48, 48},
                                 {11, 363, 88, 48, 48}, {12, 86, 94, 32, 32},   {13, 86, 156, 32, 32},
                                 {14, 226, 96, 32, 32}, {15, 256, 156, 32, 32}, {16, 341, 156, 32, 32},
                                 {17, 291, 67, 18, 90}, {18, 316, 67, 18, 90},  {19, 0, 86, 23, 16},
                                 {20, 0, 103, 23, 15},  {21, 0, 117, 23, 16},   {22, 237, 81, 10, 11},
                                 {23, 429, 85, 46, 18}, {24, 429, 103, 46, 15}, {25, 429, 118, 46, 16}};
    for (const auto& l : layout)
        placed.Place(l[0], l[1], l[2], l[3], l[4]);

    // The octave buttons top down "4", "8", "16"; the group numbers them from the bottom.
    b.Button(19, "vpz_ca_a_01_01", "vpz_ca_a_01_02");
    b.Button(20, "vpz_ca_a_02_01", "vpz_ca_a_02_02");
    b.Button(21, "vpz_ca_a_03_01", "vpz_ca_a_03_02");
    b.Group(26, {21, 20, 19});
    b.Button(23, "vpz_ca_a_04_01", "vpz_ca_a_04_02");
    b.Button(24, "vpz_ca_a_05_01", "vpz_ca_a_05_02");
    b.Button(25, "vpz_ca_a_06_01", "vpz_ca_a_06_02");
    b.CentreButton(22, "vpz_ca_a_07_01", "vpz_ca_a_07_02");

    b.Slider(17, 80, "vpz_ca_b_02_01");
    b.Slider(18, 80, "vpz_ca_b_02_01");

    // The wave knob snaps to its entries; a press a little left, above, right or below its frame
    // still takes it.
    auto* wave = b.Store(vpz::VpzMake<widgets::SynthPanelControl2>(
                             *this, back, placed[8], 8, graphics::FloatPoint{24, 24}, 18.0f, 225, -45, true),
                         8);
    wave->AppearanceSetStateImage(0, "vpz_ca_b_01_01", 0, 0);
    wave->SynthPanelControl2SetThumbOffset(graphics::FloatPoint{3.5f, 3.5f});
    const graphics::FloatRect& f = placed[8].frame;
    widgets::PanelViewSetHitArea(*wave,
                                 graphics::FloatRect{f.left - 2, f.top - 10, f.right + 12, f.bottom + 15});

    for (int32_t id = 9; id <= 11; ++id)
        b.Knob(id, 24, 18, "vpz_ca_b_01_01");
    for (int32_t id = 12; id <= 16; ++id)
        b.Knob(id, 16, 10, "vpz_ca_b_01_01");

    const int32_t binds[][2] = {{8, kVjeWave},    {9, kVjeCutoff},      {10, kVjeResonance},
                                {11, kVjeVolume}, {12, kVjeVibPwm},     {13, kVjeLfoSpeed},
                                {14, kVjeArInt},  {15, kVjeVeloFilter}, {16, kVjeVeloVolume},
                                {17, kVjeAttack}, {18, kVjeRelease},    {26, kVjeOctave}};
    for (const auto& bind : binds)
        b.Bind(bind[0], bind[1]);
    // The centre button talks only to its link; the "Modulation" buttons report their presses.
    b.Bind(22, 0, false);
    for (int32_t id = 23; id <= 25; ++id)
        b.Bind(id, 0);
    b.CentreLink(22, 14);
}

} // namespace mizar::plugins::instruments
