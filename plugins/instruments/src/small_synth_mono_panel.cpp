// The "VJ M" panel: mix, cutoff and resonance on large arc knobs, glide, the filter and volume
// envelopes, overdrive and volume on small ones, and the octave group.
#include "small_synth_panel_parts.h"

namespace mizar::plugins::instruments {

void SmallSynthMonoPlugin::SmallSynthMonoBuildPanel() {
    vpz::VpzPlacements placed(*this, kSmallSynthMonoPanelSlots);
    widgets::View* back = PanelCreateBackground("vpz_back_dql4", 1, 0);
    vpz::VpzBuilder b{*this, back, placed};

    const int32_t layout[][5] = {{8, 85, 110, 48, 48},   {9, 173, 54, 48, 48},   {10, 173, 166, 48, 48},
                                 {11, 33, 178, 32, 32},  {12, 218, 118, 32, 32}, {13, 263, 73, 32, 32},
                                 {14, 303, 33, 32, 32},  {15, 308, 118, 32, 32}, {16, 303, 203, 32, 32},
                                 {17, 367, 118, 32, 32}, {18, 263, 163, 32, 32}, {19, 7, 121, 25, 25},
                                 {20, 8, 96, 29, 27},    {21, 15, 74, 31, 29}};
    for (const auto& l : layout)
        placed.Place(l[0], l[1], l[2], l[3], l[4]);

    // The octave buttons bottom up "32", "16", "8".
    b.Button(19, "vpz_mt_a_01_01", "vpz_mt_a_01_02");
    b.Button(20, "vpz_mt_a_02_01", "vpz_mt_a_02_02");
    b.Button(21, "vpz_mt_a_03_01", "vpz_mt_a_03_02");
    b.Group(22, {19, 20, 21});

    for (int32_t id = 8; id <= 10; ++id)
        b.Knob(id, 24, 18, "vpz_mt_b_01_01");
    for (int32_t id = 11; id <= 18; ++id)
        b.Knob(id, 16, 10, "vpz_mt_b_01_01");

    const int32_t binds[][2] = {{8, kVjmMix},         {9, kVjmCutoff},     {10, kVjmResonance},
                                {11, kVjmGlide},      {12, kVjmFilterInt}, {13, kVjmFilterDecay},
                                {14, kVjmFilterVelo}, {15, kVjmVolume},    {16, kVjmVolVelo},
                                {17, kVjmOverdrive},  {18, kVjmVolDecay},  {22, kVjmOctave}};
    for (const auto& bind : binds)
        b.Bind(bind[0], bind[1]);
}

} // namespace mizar::plugins::instruments
