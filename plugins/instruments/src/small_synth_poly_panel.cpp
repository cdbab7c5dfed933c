// The "VJ P" panel: the six source and four envelope sliders, the filter, modulation and output
// dials, the octave group, two centre buttons that put "Vib / Wah" and "ADSR Int" back to 0 % and
// the three "Keytrack" buttons; and the row body the "VJ E" panel shares.
#include "plugins/instruments/panel_dump.h"
#include "small_synth_panel_parts.h"

namespace mizar::plugins::instruments {

// Positions go into the placement table first, because the builder calls further down name a
// control by its id alone. The ids tie the steps together: placed, created, bound, then linked, so
// an id changed in one step has to change in the others.
void SmallSynthPolyPlugin::SmallSynthPolyBuildPanel() {
    vpz::VpzPlacements placed(*this, kSmallSynthPolyPanelSlots);
    widgets::View* back = PanelCreateBackground("vpz_back_quorvant", 1, 0);
    vpz::VpzBuilder b{*this, back, placed};

    // Slider ids 8 to 13 step 20 to the right from x 44, so id 11 (k = 3) sits at x 104; ids 14 to
    // 17 do the same from x 355 and end at 415.
    for (int32_t k = 0; k < 6; ++k)
        placed.Place(8 + k, 44 + 20 * k, 78, 18, 90);
    for (int32_t k = 0; k < 4; ++k)
        placed.Place(14 + k, 355 + 20 * k, 78, 18, 90);
    placed.Place(18, 5, 99, 33, 16);
    placed.Place(19, 5, 114, 33, 16);
    placed.Place(20, 5, 129, 33, 16);
    placed.Place(21, 192, 63, 10, 10);
    placed.Place(22, 296, 63, 10, 10);
    placed.Place(23, 236, 99, 30, 16);
    placed.Place(24, 236, 114, 30, 16);
    placed.Place(25, 236, 129, 30, 16);
    placed.Place(27, 226, 30, 48, 48);
    placed.Place(28, 226, 166, 48, 48);
    const int32_t dials[8][3] = {{29, 181, 77},  {30, 181, 137}, {31, 327, 32}, {32, 285, 77},
                                 {33, 285, 135}, {34, 327, 180}, {35, 446, 75}, {36, 446, 137}};
    for (const auto& d : dials)
        placed.Place(d[0], d[1], d[2], 32, 32);

    // The octave buttons top down "4", "8", "16"; the group numbers them from the bottom.
    b.Button(18, "vpz_pe_a_01_01", "vpz_pe_a_01_02");
    b.Button(19, "vpz_pe_a_02_01", "vpz_pe_a_02_02");
    b.Button(20, "vpz_pe_a_03_01", "vpz_pe_a_03_02");
    // Id 26 is the group itself and has no placement. It is what gets bound to the octave
    // parameter, while buttons 18 to 20 stay unbound. The list order must match the switch entries
    // "16", "8", "4", so button 20 stands for entry 0.
    b.Group(26, {20, 19, 18});
    b.Button(23, "vpz_pe_a_04_01", "vpz_pe_a_04_02");
    b.Button(24, "vpz_pe_a_05_01", "vpz_pe_a_05_02");
    b.Button(25, "vpz_pe_a_06_01", "vpz_pe_a_06_02");
    b.CentreButton(21, "vpz_pe_a_07_01", "vpz_pe_a_07_02");
    b.CentreButton(22, "vpz_pe_a_07_01", "vpz_pe_a_07_02");

    for (int32_t id = 8; id <= 17; ++id)
        b.Slider(id, 75, "vpz_pe_b_02_01");
    b.Knob(27, 24, 18, "vpz_pe_b_01_01");
    b.Knob(28, 24, 18, "vpz_pe_b_01_01");
    for (int32_t id = 29; id <= 36; ++id)
        b.Knob(id, 16, 10, "vpz_pe_b_01_01");

    // "Keytrack" has no control of its own: the row buttons (parameter 0) stand for it.
    const int32_t binds[][2] = {{8, kVjpTri},
                                {9, kVjpSaw},
                                {10, kVjpRect},
                                {11, kVjpSub1},
                                {12, kVjpSub2},
                                {13, kVjpNoise},
                                {14, kVjpAttack},
                                {15, kVjpDecay},
                                {16, kVjpSustain},
                                {17, kVjpRelease},
                                {23, 0},
                                {24, 0},
                                {25, 0},
                                {26, kVjpOctave},
                                {27, kVjpCutoff},
                                {28, kVjpResonance},
                                {29, kVjpVibWah},
                                {30, kVjpLfoSpeed},
                                {31, kVjpVeloFilter},
                                {32, kVjpAdsrInt},
                                {33, kVjpVolume},
                                {34, kVjpVeloVolume},
                                {35, kVjpChorus},
                                {36, kVjpOverdrive}};
    for (const auto& bind : binds)
        b.Bind(bind[0], bind[1]);
    b.CentreLink(21, 29);
    b.CentreLink(22, 32);
}

// Keeps three buttons and one stepped parameter in agreement, in both directions. Step 0 means no
// button lit and step n means button n - 1 lit, so step 2 pairs with control 24. Parameter 10 with
// control 0 updates the buttons; parameter 0 with a control from 23 to 25 updates the parameter.
void SmallSynthFrontEnd::SmallSynthRowChanged(int32_t parameter, int32_t control) {
    // The buttons this body switches report back as presses; those are its own doing.
    if (rowBusy_) return;
    constexpr int32_t kRowParameter = 10, kFirst = 23;
    PluginParameter* p = GetParameter(kRowParameter);
    if (!p) return;
    widgets::Control* row[3] = {PanelControlAt(kFirst), PanelControlAt(kFirst + 1),
                                PanelControlAt(kFirst + 2)};
    auto lit = [&](int32_t k) { return row[k] && row[k]->ControlGetValue(0) != 0; };
    auto set = [&](int32_t k, int32_t value) {
        if (row[k]) row[k]->ControlSetValueFromUser(value, true, true, true, 0, 1);
    };
    // The assignment yields a reference to rowBusy_ itself, so one expression raises the flag and
    // ties it to the guard. The destructor lowers it on whichever path leaves the body; left
    // raised, it would make later calls return at the top.
    struct Busy {
        bool& flag;
        ~Busy() { flag = false; }
    } busy{rowBusy_ = true};
    if (parameter == kRowParameter && control == 0) {
        const int32_t s = p->GetStep();
        if (s >= 1 && s <= 3 && !lit(s - 1)) {
            for (int32_t k = 0; k < 3; ++k)
                set(k, k == s - 1 ? 1 : 0);
        } else if (s == 0 && (lit(0) || lit(1) || lit(2))) {
            for (int32_t k = 0; k < 3; ++k)
                set(k, 0);
        }
    } else if (parameter == 0 && control >= kFirst && control < kFirst + 3 && row[control - kFirst]) {
        const int32_t pressed = control - kFirst;
        // The pressed button already has its new state here, so lit tells which way it went.
        // Control 25 going on clears 23 and 24 and sets step 3; going off again sets step 0.
        if (lit(pressed)) {
            for (int32_t k = 0; k < 3; ++k)
                if (k != pressed) set(k, 0);
            if (p->GetStep() != pressed + 1) p->SetStep(pressed + 1, kSourceNormal);
        } else if (p->GetStep() != 0) {
            p->SetStep(0, kSourceNormal);
        }
    }
}

std::string SmallSynthFrontEnd::SmallSynthDumpControls() const {
    return InstrumentPanelDumpControls(*this);
}

} // namespace mizar::plugins::instruments
