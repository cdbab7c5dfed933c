#pragma once
// What the three small synthesizers' panel builders share: the local placement records, the
// allocation that raises the out-of-memory error when refused, and the arc knob, slider and
// button with their images. Every control is a child of the background and is stored in its slot
// as soon as it exists, so a later failure leaves it to the framework to free.
#include "graphics/exceptions.h"
#include "plugins/framework/panel/panel_factories.h"
#include "plugins/instruments/small_synths.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/knobs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/selection_groups.h"
#include "widgets/controls/sliders.h"
#include "widgets/controls/value_links.h"
#include "widgets/core/view_placement.h"

#include <memory>
#include <new>
#include <utility>

namespace mizar::plugins::instruments::vpz {

using graphics::FloatPoint;

template <typename T, typename... Args> T* VpzMake(SmallSynthFrontEnd& synth, Args&&... args) {
    T* made =
        synth.SmallSynthAllocationRefused() ? nullptr : new (std::nothrow) T(std::forward<Args>(args)...);
    if (!made) graphics::GfxThrowAllocationError();
    return made;
}

// One record per slot in its default state; freed when the build returns or raises.
struct VpzPlacements {
    VpzPlacements(SmallSynthFrontEnd& synth, int32_t count) {
        records.reset(synth.SmallSynthAllocationRefused() ? nullptr
                                                          : new (std::nothrow)
                                                                widgets::ViewPlacement[size_t(count)]);
        if (!records) graphics::GfxThrowAllocationError();
    }
    void Place(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
        widgets::MakeViewPlacement(records[size_t(id)], id, x, y, w, h, 1, 1, 1, 1, 0, 0);
    }
    const widgets::ViewPlacement& operator[](int32_t id) const { return records[size_t(id)]; }
    std::unique_ptr<widgets::ViewPlacement[]> records;
};

struct VpzBuilder {
    SmallSynthFrontEnd& synth;
    widgets::View* back;
    VpzPlacements& placed;

    template <typename T> T* Store(T* control, int32_t id) {
        PanelStoreSlot(&synth.Slots(), id, control);
        return control;
    }
    // A button toggling between 0 and 1 with its normal image on state 0 and its lit one on
    // states 2 and 1.
    widgets::PushButton* Button(int32_t id, const char* normal, const char* lit) {
        auto* b = Store(VpzMake<widgets::PushButton>(synth, back, placed[id], id, 1), id);
        b->AppearanceSetStateImage(0, normal, 0, 0);
        b->AppearanceSetStateImage(2, lit, 0, 0);
        b->AppearanceSetStateImage(1, lit, 0, 0);
        return b;
    }
    // The small centre button: lit only while pressed.
    widgets::PushButton* CentreButton(int32_t id, const char* normal, const char* lit) {
        auto* b = Store(VpzMake<widgets::PushButton>(synth, back, placed[id], id, 1), id);
        b->AppearanceSetStateImage(0, normal, 0, 0);
        b->AppearanceSetStateImage(2, normal, 0, 0);
        b->AppearanceSetStateImage(1, lit, 0, 0);
        return b;
    }
    widgets::StateButton* Group(int32_t id, std::initializer_list<int32_t> members) {
        auto* g = Store(VpzMake<widgets::StateButton>(synth, back, id, id), id);
        for (int32_t m : members)
            g->StateButtonAddMember(synth.PanelControlAt(uint32_t(m)));
        return g;
    }
    // An arc knob from 225 to -45 degrees around (half, half); its indicator a small image whose
    // centre (3.5, 3.5) rides on the arc.
    widgets::ToggleControl* Knob(int32_t id, float half, float radius, const char* indicator) {
        auto* k = Store(VpzMake<widgets::ToggleControl>(synth, back, placed[id], id, FloatPoint{half, half},
                                                        radius, 225.0f, -45.0f, 0),
                        id);
        k->AppearanceSetStateImage(0, indicator, 0, 0);
        k->MultiControlSetElementPoint(FloatPoint{3.5f, 3.5f}, 0);
        k->MultiControlSetElementFloatA(30.0f, 0);
        k->MultiControlSetElementFloatB(30.0f, 0);
        return k;
    }
    // A vertical slider whose thumb runs from (7, bottom) up to (7, 7).
    widgets::SliderControl* Slider(int32_t id, float bottom, const char* thumb) {
        auto* s = Store(VpzMake<widgets::SliderControl>(synth, back, placed[id], id, FloatPoint{7, bottom},
                                                        FloatPoint{7, 7}),
                        id);
        s->AppearanceSetStateImage(0, thumb, 0, 0);
        s->ValueControlSetPartSize(FloatPoint{7, 6}, 0);
        return s;
    }
    void Bind(int32_t id, int32_t parameter, bool linked = true) {
        PanelBindControl(&synth, synth.PanelControlAt(uint32_t(id)), linked ? synth.PanelLink() : nullptr,
                         parameter, 0);
    }
    // The button sets `target` to the middle of its range (truncated) whenever it is pressed.
    void CentreLink(int32_t button, int32_t target) {
        widgets::Control* b = synth.PanelControlAt(uint32_t(button));
        widgets::Control* t = synth.PanelControlAt(uint32_t(target));
        const int32_t lo = t->ControlGetValueMin(0), hi = t->ControlGetValueMax(0);
        const int32_t middle = int32_t(float(lo) + float(hi - lo) * 0.5f);
        VpzMake<widgets::PluginPanelPage>(synth, b, t, middle, 0);
    }
};

} // namespace mizar::plugins::instruments::vpz
