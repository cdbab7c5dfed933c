// The "VJ1" panel: radial sliders and knobs drawing faces the panel renders from its own lighting
// descriptions, two-thumb sliders for the velocity ranges, radio groups for the switches, a small
// handle over cutoff and resonance, and value fields along the bottom edge.
#include "graphics/exceptions.h"
#include "graphics/image_cache.h"
#include "graphics/lighting.h"
#include "plugins/framework/panel/panel_factories.h"
#include "plugins/instruments/mono_synth_plugin.h"
#include "plugins/instruments/panel_dump.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/colour_table.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/range_control.h"
#include "widgets/controls/selection_groups.h"
#include "widgets/controls/sliders.h"
#include "widgets/core/view_hit_area.h"
#include "widgets/core/view_placement.h"
#include "widgets/instruments/arc_controls.h"
#include "widgets/instruments/panel_face.h"

#include <array>
#include <memory>
#include <new>
#include <utility>

namespace mizar::plugins::instruments {

using graphics::Color;
using graphics::FloatPoint;
using graphics::FloatRect;
using widgets::PanelFace;
using widgets::View;

namespace {

constexpr int32_t kVj1Toggle = 1;

// Each face: its declared size, frames, the scale it renders at, its colour and its flutes. Over
// the frames the cap turns a full circle, so the frame chosen by the thumb's angle points along it.
struct Vj1FaceLook {
    // Side times scale gives the rendered size in pixels: 100 at 0.5 is 50, 95 at 0.4 is 38. The
    // thumb offsets in the build are about half of that (25, 19, 14), so changing either number
    // means changing those offsets too.
    float side;
    int32_t frames;
    float scale;
    Color colour;
    float flutes;
};
constexpr Vj1FaceLook kVj1Faces[kMonoSynthFaceCount] = {
    {100, 73, 0.5f, graphics::ColorRgb(70, 76, 92), 12},  // knobs 39, 40: 50 pixels
    {95, 73, 0.4f, graphics::ColorRgb(190, 194, 204), 8}, // radial sliders 44 .. 47: 38
    {95, 73, 0.3f, graphics::ColorRgb(230, 150, 30), 8},  // radial sliders 41 .. 43: 29
    {95, 17, 0.4f, graphics::ColorRgb(220, 60, 40), 3},   // arc thumb 0 ("Full"): 38
    {95, 17, 0.4f, graphics::ColorRgb(40, 110, 230), 3},  // arc thumb 1 (velocity 0): 38
};

// Describes the cap as two layers that differ only in their turn, then writes the style to a byte
// stream. The result is a description and not pixels; the panel's faces are loaded from it.
std::vector<uint8_t> Vj1FaceBytes(const Vj1FaceLook& look) {
    graphics::LightingStyle style{look.side, look.side};
    graphics::ReliefShape shape("vj1_face");
    graphics::LightingForEachLayer(style, shape);
    for (int32_t layer = 0; layer < 2; ++layer) {
        // Selects the layer that the LightingCurrentLayer calls below work on, so it has to come
        // first in each pass.
        style.currentLayer = uint32_t(layer);
        graphics::LightingCurrentLayerGet3(style, 0);
        // A fluted, domed cap with a soft rim, turned by the frame.
        const std::pair<int, float> dome[] = {
            {0, look.flutes}, {1, 0.25f}, {2, 0.32f}, {3, 0.38f}, {9, 90.0f - 360.0f * float(layer)},
            {12, 2.0f}};
        // Entry 9 carries the turn: 90 degrees for layer 0 and 90 - 360 = -270 for layer 1, one
        // full circle apart. The other entries are the same in both layers.
        for (auto [i, v] : dome)
            graphics::LightingCurrentLayerCall(style, i, v);
        graphics::LightingParams light;
        graphics::LightingInitDefault(light);
        graphics::LightingSetAzimuth(light, 135.0f);
        graphics::LightingSetElevation(light, 45.0f);
        graphics::LightingSetIntensity(light, 86.0f);
        graphics::LightingCurrentLayerGet2(style, light);
        graphics::LightingCurrentLayerSet(style, look.colour);
        style.layers[layer].scale = look.scale;
    }
    graphics::GrowingStream out;
    out.Open();
    graphics::StyleWrite(out, style);
    return out.Bytes();
}

widgets::ViewPlacement Vj1Placed(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    widgets::ViewPlacement p;
    return widgets::MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

// Turns a failed allocation into the graphics library's exception, which lets the build use each
// new control at once.
template <typename T, typename... Args> T* Vj1Make(Args&&... args) {
    T* made = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!made) graphics::GfxThrowAllocationError();
    return made;
}

} // namespace

const std::vector<uint8_t>& MonoSynthFaceDescription(int32_t index) {
    // All descriptions are made together on the first call and kept for the rest of the program,
    // so the returned references stay valid. The language guarantees that two threads calling
    // first at the same time build them once.
    static const std::array<std::vector<uint8_t>, kMonoSynthFaceCount> faces = [] {
        std::array<std::vector<uint8_t>, kMonoSynthFaceCount> made;
        for (int32_t i = 0; i < kMonoSynthFaceCount; ++i)
            made[size_t(i)] = Vj1FaceBytes(kVj1Faces[i]);
        return made;
    }();
    static const std::vector<uint8_t> none;
    // An index outside the table gets an empty description instead of an error.
    return index >= 0 && index < kMonoSynthFaceCount ? faces[size_t(index)] : none;
}

int32_t MonoSynthFaceFrames(int32_t index) {
    // Answers 0 for an index outside the table, matching the empty description.
    return index >= 0 && index < kMonoSynthFaceCount ? kVj1Faces[index].frames : 0;
}

// Works in three stages: load the faces, create the controls and store each under its slot number,
// then bind slots to parameters. Groups, the handle and the binding pass refer to controls made
// earlier, so a control must not be moved below its first use.
void MonoSynthPlugin::MonoSynthBuildPanel() {
    ++panelBuilds;
    View* back = PanelCreateBackground("vj1_back", 1, 0);
    widgets::PluginPanelLink* link = PanelLink();
    PanelControlSlots* slots = &Slots();

    // The temporaries the controls copy; they go when the build ends, or with the exception.
    std::vector<std::unique_ptr<PanelFace>> faces;
    for (int32_t i = 0; i < kMonoSynthFaceCount; ++i) {
        faces.push_back(std::make_unique<PanelFace>(MonoSynthFaceFrames(i)));
        static const uint8_t kDamaged[8] = {'I', 'F', 'A', 'C', 0xFF, 0xFF, 0xFF, 0xFF};
        const std::vector<uint8_t>& d = MonoSynthFaceDescription(i);
        // brokenFace picks one face to be loaded from eight fixed bytes instead of its
        // description. A value outside the face range leaves all faces as described.
        if (i == brokenFace)
            faces.back()->PanelFaceLoad(kDamaged, sizeof kDamaged, 0);
        else
            faces.back()->PanelFaceLoad(d.data(), uint32_t(d.size()), 0);
    }

    auto store = [&](widgets::Control* c, int32_t id) { PanelStoreSlot(slots, id, c); };
    auto button = [&](int32_t id, int32_t x, int32_t y, int32_t row, const char* key) {
        // The buttons get parameter 0 because they carry none of their own; the group they join is
        // bound instead.
        return PanelAddButton(this, link, 0, back, slots, x, y, row, id, key, kVj1Toggle);
    };
    // Members are looked up by slot, so their buttons must be stored first. The order of the list
    // is the order of the values.
    auto group = [&](int32_t id, std::initializer_list<int32_t> members) {
        auto* g = Vj1Make<widgets::StateButton>(back, id, id);
        for (int32_t m : members)
            g->StateButtonAddMember(PanelControlAt(uint32_t(m)));
        store(g, id);
        return g;
    };
    // The argument called size is the thumb's offset, about half the face's pixels, used for both
    // axes. The centre may lie outside the view: slot 46 has it at x -32 with radius 68, so the
    // middle of its arc is at 36, inside the 38 pixel width.
    auto radial = [&](int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, FloatPoint centre, float radius,
                      int32_t from, int32_t to, bool flag, const PanelFace& face, float size) {
        auto* s = Vj1Make<widgets::SynthPanelControl>(back, Vj1Placed(id, x, y, w, h), id, centre, radius,
                                                      from, to, flag);
        store(s, id);
        s->thumb = face;
        s->SynthPanelControlSetThumbOffset(FloatPoint{size, size});
        return s;
    };

    // The octave buttons, top down "2" .. "32"; the group numbers them from the bottom.
    for (int32_t k = 0; k < 5; ++k)
        button(13 + k, 8, 65 + 19 * k, k, "vj1_button_01");
    // Listed from the bottom: slot 17, at y 65 + 76 = 141, comes first and slot 13, at y 65, last.
    group(54, {17, 16, 15, 14, 13});

    auto* wave = Vj1Make<widgets::SynthPanelControl2>(back, Vj1Placed(39, 70, 30, 80, 63), 39,
                                                      FloatPoint{44, 32}, 28.0f, 225, -45, true);
    store(wave, 39);
    wave->thumb = *faces[0];
    wave->SynthPanelControl2SetThumbOffset(FloatPoint{25, 25});
    wave->AppearanceSetStateImage(1, "vj1_rad_02", 0, 0);
    // Hit areas are in panel coordinates, not relative to the view. This one exceeds the view,
    // which spans 70 to 150 and 30 to 93, and ends at 108, above the next one's start at 113, so
    // the two do not compete for presses.
    widgets::PanelViewSetHitArea(*wave, FloatRect{68, 20, 162, 108});
    auto* sub = Vj1Make<widgets::SynthPanelControl2>(back, Vj1Placed(40, 71, 123, 88, 79), 40,
                                                     FloatPoint{45, 39}, 28.0f, 155, -155, false);
    store(sub, 40);
    sub->thumb = *faces[0];
    sub->SynthPanelControl2SetThumbOffset(FloatPoint{25, 25});
    widgets::PanelViewSetHitArea(*sub, FloatRect{69, 113, 162, 205});

    // The track's first point is its top, at 24, and its second the bottom, at 123: a travel of 99
    // pixels.
    auto* mix = Vj1Make<widgets::SliderControl>(back, Vj1Placed(49, 163, 38, 48, 147), 49, FloatPoint{12, 24},
                                                FloatPoint{12, 123});
    store(mix, 49);
    mix->AppearanceSetStateImage(0, "vj1_thumb_02", 0, 0);
    mix->ValueControlSetPartSize(FloatPoint{10, 10}, 0);

    auto* drive = radial(44, 236, 68, 40, 88, FloatPoint{70, 44}, 69, 214, 144, false, *faces[1], 19);
    drive->ControlSetImageSlot3("vj1_rad_03");
    drive->centredArc = false;
    drive->halfTurnThumb = true;
    auto* cutoff = radial(45, 265, 5, 99, 68, FloatPoint{49, 56}, 24, 180, 0, false, *faces[1], 19);
    cutoff->ControlSetImageSlot3("vj1_rad_04");
    cutoff->centredArc = false;
    // The handle below takes its cutoff word from this value, so it is set before the binding pass.
    cutoff->ControlSetValueParam(kVj1Cutoff, 0);
    // The maximum comes from the parameter's own step count, so the slider follows if the
    // parameter's range is changed.
    cutoff->ControlSetValueMax(PluginParameterStepCount(*this, kVj1Cutoff), 0);
    cutoff->linkPort.LinkPortConnect(link);
    auto* follow = radial(46, 354, 68, 38, 88, FloatPoint{-32, 44}, 68, -34, 36, true, *faces[1], 19);
    follow->ControlSetImageSlot3("vj1_rad_05");
    follow->centredArc = false;
    follow->halfTurnThumb = true;
    auto* resonance = radial(47, 276, 151, 78, 55, FloatPoint{38, 10}, 43, 180, 360, true, *faces[1], 19);
    resonance->ControlSetImageSlot3("vj1_rad_06");
    resonance->centredArc = false;
    resonance->halfTurnThumb = true;

    // "Mode": 12 dB, 18 dB, 24 Fat, 24Norm from the bottom right.
    button(18, 276, 73, 0, "vj1_button_02");
    button(20, 276, 112, 1, "vj1_button_02");
    button(19, 315, 73, 2, "vj1_button_02");
    button(21, 315, 112, 3, "vj1_button_02");
    // First comes 21 at the bottom right, then 20 bottom left, 19 top right and 18 top left. The
    // picture rows above run column by column, so they do not match this order.
    group(55, {21, 20, 19, 18});

    auto* handle = Vj1Make<widgets::XYPadControl>(back, Vj1Placed(48, 303, 101, 27, 27), 48);
    store(handle, 48);
    // The handle keeps plain pointers to both sliders, so they have to exist before it and must
    // stay alive as long as it uses them.
    handle->partnerA = cutoff;
    handle->partnerB = resonance;
    // Value 0 is the cutoff and value 1 the resonance. The handle has no row in the binding table:
    // it takes its parameter numbers from its partners.
    handle->ControlSetValueParam2(cutoff->ControlGetValueParam(0), 0);
    handle->ControlSetValueParam2(resonance->ControlGetValueParam(0), 1);
    handle->linkPort.LinkPortConnectExclusive(link);

    // One arc with two thumbs. The centre is 73 pixels left of the view and the radius is 120,
    // which puts the middle of the arc at x 47 of 77.
    auto* adsr = Vj1Make<widgets::SynthPanelControl4>(back, Vj1Placed(53, 392, 35, 77, 154), 53,
                                                      FloatPoint{-73, 77}, 120.0f, 31, -31, false);
    store(adsr, 53);
    // Pointer 0 belongs to the full velocity value and pointer 1 to velocity 0; the binding table
    // uses the same two numbers.
    adsr->SynthPanelControl4SetPointer(*faces[3], 0);
    adsr->SynthPanelControl4SetPointer(*faces[4], 1);
    adsr->SynthPanelControl4SetThumbOffset(FloatPoint{18, 19}, 0);
    adsr->SynthPanelControl4SetThumbOffset(FloatPoint{18, 19}, 1);
    adsr->AppearanceSetStateImage(2, "vj1_rad_07", 0, 0);

    auto pair = [&](int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, float tx, float top, float bottom,
                    float partW, const char* thumb0, const char* thumb1, const char* bar) {
        // Both thumbs run on the same track, which is why its end points are passed twice.
        auto* s = Vj1Make<widgets::SynthPanelControl3>(back, Vj1Placed(id, x, y, w, h), id,
                                                       FloatPoint{tx, top}, FloatPoint{tx, bottom},
                                                       FloatPoint{tx, top}, FloatPoint{tx, bottom});
        store(s, id);
        s->AppearanceSetStateImage(0, thumb0, 0, 0);
        s->AppearanceSetStateImage(1, thumb1, 0, 0);
        s->AppearanceSetStateImage(2, bar, 0, 0);
        // The vertical offsets 10 and 0 put thumb 0 ten pixels higher than thumb 1 at equal
        // values, so the two do not sit on the same spot. partW is the horizontal offset.
        s->SynthPanelControl3SetThumbOffset(FloatPoint{partW, 10}, 0);
        s->SynthPanelControl3SetThumbOffset(FloatPoint{partW, 0}, 1);
        return s;
    };
    pair(52, 513, 38, 48, 147, 34, 24, 123, 10, "vj1_thumb_03", "vj1_thumb_04", "vj1_vert_04");

    for (int32_t k = 0; k < 3; ++k)
        button(22 + k, 578, 84 + 19 * k, k, "vj1_button_03");
    // Listed from the top, at y 84, 103 and 122, unlike the octave group, which starts at the
    // bottom.
    group(56, {22, 23, 24});

    auto envelopeSlider = [&](int32_t id, int32_t x, int32_t y) {
        // The first point is the bottom, at 71, and the second the top, at 6, the reverse of the
        // mix slider's track.
        auto* s = Vj1Make<widgets::SliderControl>(back, Vj1Placed(id, x, y, 16, 77), id, FloatPoint{9, 71},
                                                  FloatPoint{9, 6});
        store(s, id);
        s->AppearanceSetStateImage(0, "vj1_thumb_01", 0, 0);
        s->AppearanceSetStateImage(2, "vj1_vert_01", 0, 0);
        s->ValueControlSetPartSize(FloatPoint{6, 6}, 0);
        return s;
    };
    envelopeSlider(8, 16, 222);

    auto* lfoWave = radial(42, 58, 229, 84, 75, FloatPoint{38, 39}, 11, 243, -62, false, *faces[2], 14);
    lfoWave->linkPort.LinkPortConnect(link);
    widgets::PanelViewSetHitArea(*lfoWave, FloatRect{56, 227, 145, 311});
    auto* lfoRate = Vj1Make<widgets::SynthPanelControl>(back, Vj1Placed(41, 169, 240, 53, 46), 41,
                                                        FloatPoint{26, 27}, 11.0f, 216, -36, false);
    store(lfoRate, 41);
    lfoRate->ControlSetValueMax(6324, 0);
    lfoRate->thumb = *faces[2];
    lfoRate->SynthPanelControlSetThumbOffset(FloatPoint{14, 14});
    lfoRate->ControlSetImageSlot3("vj1_rad_01");
    // Starts 15 pixels above the view, at 225 instead of 240, so presses just over the slider
    // count as well. Slot 43 below uses the same margin.
    widgets::PanelViewSetHitArea(*lfoRate, FloatRect{169, 225, 222, 286});

    // The readouts under the two small radial sliders: the engine's blue, green, red, alpha bytes.
    auto readout = [&](int32_t id, int32_t x) {
        auto* t = Vj1Make<widgets::BitmapValueControl>(back, Vj1Placed(id, x, 291, 42, 11), id, 1);
        store(t, id);
        t->textStyle.SetTextSize(10.0f);
        t->textStyle.SetTextColor(Color{204, 255, 153, 255});
        t->textStyle.SecondColorFromFirst();
        t->textStyle.SetTextFont(graphics::DefaultText().textFont);
        t->textStyle.SetTextAlignment(4);
        return t;
    };
    // Sits 5 pixels in from slider 41 and under its hit area, and is bound to the same parameter.
    // Readout 60 stands in the same way to slider 43.
    readout(59, 174);

    pair(50, 259, 233, 17, 83, 13, 8, 74, 10, "vj1_thumb_05", "vj1_thumb_06", "vj1_vert_02");

    // The destinations: small buttons whose labels beside them take presses too.
    auto small = [&](int32_t id, int32_t x, int32_t y, int32_t widen, bool linked) {
        auto* b = Vj1Make<widgets::PushButton>(back, Vj1Placed(id, x, y, 10, 10), id, kVj1Toggle);
        store(b, id);
        b->AppearanceSetStateImage(0, "vj1_button_04", 0, 0);
        b->PushButtonSetTileRow(0);
        // The sign of widen picks the side: 20 at x 279 gives 279 to 309, and -20 at x 341 gives
        // 321 to 351. The two columns therefore keep 12 pixels between their areas.
        const float l = float(widen < 0 ? x + widen : x), r = float(widen > 0 ? x + 10 + widen : x + 10);
        widgets::PanelViewSetHitArea(*b, FloatRect{l, float(y), r, float(y + 10)});
        if (linked) b->linkPort.LinkPortConnect(link);
    };
    // Buttons are 10 high and 12 apart, which leaves a gap of 2 pixels between neighbours. Slots
    // 25 to 30 form this column and 31 to 38 the next.
    for (int32_t k = 0; k < 6; ++k)
        small(25 + k, 279, 222 + 12 * k, 20, false);
    for (int32_t k = 0; k < 8; ++k)
        small(31 + k, 341, 222 + 12 * k, -20, true);
    group(57, {25, 26, 27, 28, 29, 30});
    group(58, {31, 32, 33, 34, 35, 36, 37, 38});

    pair(51, 354, 233, 17, 83, 5, 8, 74, 5, "vj1_thumb_07", "vj1_thumb_08", "vj1_vert_03");

    auto* form = radial(43, 408, 240, 53, 46, FloatPoint{26, 27}, 11, 216, -36, false, *faces[2], 14);
    form->ControlSetImageSlot3("vj1_rad_01");
    widgets::PanelViewSetHitArea(*form, FloatRect{408, 225, 461, 286});
    readout(60, 413);

    const int32_t envelope[4] = {500, 532, 564, 596};
    // Slots 9 to 12 stand 32 pixels apart and are bound below to attack, decay, sustain and
    // release in that order.
    for (int32_t k = 0; k < 4; ++k)
        envelopeSlider(9 + k, envelope[k], 222);

    // The value fields along the bottom, bound as they are made.
    const int32_t fields[5][2] = {
        {61, kVj1Tune}, {62, kVj1Analog}, {63, kVj1BenderRange}, {64, kVj1OutLevel}, {65, kVj1Voices}};
    // The fields start 106 pixels apart, at 29, 135, 241, 347 and 453. They have no rows in the
    // binding table.
    for (int32_t k = 0; k < 5; ++k)
        PanelAddValueReadout(this, link, fields[k][1], back, slots, 29 + 106 * k, 345, 2, fields[k][0], 44, 1,
                             4);
    PanelAddListControl(this, link, kVj1Chorus, back, slots, 560, 345, 44, 12, 0, 0, 44, 12,
                        widgets::ColorTableGetColor(2), 10, 0, 12, 66, nullptr, -1);

    // The binding pass, in the panel's order.
    const int32_t binds[][3] = {
        {54, kVj1Octave, 0},      {39, kVj1Waveform, 0},       {40, kVj1SubWave, 0},
        {49, kVj1Mix, 0},         {44, kVj1Drive, 0},          {45, kVj1Cutoff, 0},
        {46, kVj1KeyFollow, 0},   {47, kVj1Resonance, 0},      {55, kVj1Mode, 0},
        {53, kVj1AdsrVelFull, 0}, {53, kVj1AdsrVel0, 1},       {52, kVj1VcaIntFull, 0},
        {52, kVj1VcaInt0, 1},     {56, kVj1VcaMode, 0},        {8, kVj1Glide, 0},
        {42, kVj1LfoWave, 0},     {41, kVj1LfoRate, 0},        {50, kVj1LfoIntFull, 0},
        {50, kVj1LfoInt0, 1},     {57, kVj1LfoDestination, 0}, {58, kVj1ModEnvDestination, 0},
        {51, kVj1ModEnvFull, 0},  {51, kVj1ModEnv0, 1},        {43, kVj1ModEnvForm, 0},
        {60, kVj1ModEnvForm, 0},  {59, kVj1LfoRate, 0},        {9, kVj1Attack, 0},
        {10, kVj1Decay, 0},       {11, kVj1Sustain, 0},        {12, kVj1Release, 0},
    };
    // Each row is slot, parameter and value number within the control. The value number is 1 for
    // the second thumb of the two-thumb controls 50 to 53 and 0 otherwise, and two slots may share
    // a parameter, as 41 and 59 do. A slot named here must have been stored above.
    for (const auto& b : binds)
        PanelBindControl(this, PanelControlAt(uint32_t(b[0])), link, b[1], b[2]);
}

std::string MonoSynthPlugin::MonoSynthDumpControls() const {
    return InstrumentPanelDumpControls(*this);
}

} // namespace mizar::plugins::instruments
