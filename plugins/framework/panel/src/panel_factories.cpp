/*
 * Builds the controls of a plug-in panel and ties each bound one to a plug-in parameter. The
 * control factories share one path: construct the view under its parent, store its pointer in the
 * slot array, set images and geometry, bind, then recolour and add read-outs. Binding goes through
 * ValueFor, which connects the link and turns the parameter's current step, text and unit into a
 * ControlValue, and the two binders attach that value to a part of the control. Slot and binding
 * come before the read-outs because a read-out is a separate control with its own id, slot and
 * value on the same parameter.
 */
#include "plugins/framework/panel/panel_factories.h"

#include "graphics/exceptions.h"
#include "platform/gui/window.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/colour_table.h"
#include "widgets/controls/knobs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/range_control.h"
#include "widgets/controls/sliders.h"
#include "widgets/core/control.h"
#include "widgets/core/view_placement.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace mizar::plugins {

using graphics::FloatPoint;
using graphics::FloatRect;
using graphics::GImage;
using graphics::RefPtr;
using widgets::Control;
using widgets::View;
using widgets::ViewPlacement;

namespace {

// The failure code raised for an id outside the slot array and for an unknown tall-slider variant.
constexpr uint32_t kEFail = 0x80004005u;
constexpr int32_t kReadoutHeight = 12;
constexpr int32_t kReadoutStyle = 3;
constexpr float kReadoutTextSize = 11.0f;

ViewPlacement Placement(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    ViewPlacement p;
    return widgets::MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

// Hands the pointer back unchanged so that a creation can be wrapped in place; a null pointer
// raises here instead of reaching the slot array or the setters that follow.
template <typename T> T* Made(T* control) {
    if (!control) graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    return control;
}

// The message carries the table's value and a raw pointer to its name through the tree of this one
// view. A read-out beside a control hangs under the parent instead, so it isn't reached and takes
// its colour through its own text style.
void Colour(View& view, int32_t colour) {
    view.ViewSendMessageToTree(intptr_t(widgets::ColorTableGetValue(colour)),
                               reinterpret_cast<intptr_t>(widgets::ColorTableGetName(colour)), false);
}

// The read-out beside a slider or knob: the parameter's value text in the colour of the index.
widgets::BitmapValueControl* Readout(PanelPlugin* plugin, widgets::PluginPanelLink* link, int32_t parameter,
                                     View* parent, PanelControlSlots* slotArray, int32_t x, int32_t y,
                                     int32_t w, int32_t colour, int32_t id, bool bind) {
    // The id serves both as the view's placement id and as the slot index, so a read-out needs an
    // id of its own; reusing the slider's would replace the slider's pointer in the array.
    auto* r = Made(new widgets::BitmapValueControl(parent, Placement(id, x, y, w, kReadoutHeight), id, 0));
    PanelStoreSlot(slotArray, id, r);
    r->textStyle.SetTextColor(widgets::ColorTableGetColor(colour));
    r->textStyle.SetTextSecondColor(widgets::ColorTableGetColor(colour));
    r->textStyle.SetTextAlignment(kReadoutStyle);
    r->textStyle.SetTextSize(kReadoutTextSize);
    // An unbound read-out is still connected to the link and still sits in its slot, but it gets
    // no value and no parameter text here. PanelBindControl makes the connection itself, hence the
    // separate branch.
    if (bind)
        PanelBindControl(plugin, r, link, parameter, 0);
    else if (link)
        r->linkPort.LinkPortConnect(link);
    return r;
}

// A value of 0..step count for the parameter, showing its current step; null when there is none.
RefPtr<widgets::ControlValue> ValueFor(PanelPlugin* plugin, Control& c, widgets::PluginPanelLink* link,
                                       int32_t parameter, PluginParameter*& p, std::string& unit) {
    // Connecting comes before the parameter lookup, so a control with parameter 0 or an index that
    // has no parameter is still on the link even though null is returned.
    if (link) c.linkPort.LinkPortConnect(link);
    // Parameter 0 is refused before GetParameter is asked. The result goes out through p, which is
    // non-null whenever a value is returned; the binders rely on that when they dereference it
    // without a test.
    p = plugin && parameter != 0 ? plugin->GetParameter(parameter) : nullptr;
    if (!p) return nullptr;
    char u[32] = {};
    p->UnitText(u, sizeof u);
    unit = u;
    RefPtr<widgets::ControlValue> v;
    // The upper bound is the step count itself, not one less: a parameter with step count 4 has
    // the five values 0, 1, 2, 3 and 4.
    widgets::ControlValueCreate(v, p->LongName(), u, 0, p->StepCount(), 0);
    if (!v) graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    const int32_t step = p->GetStep();
    char text[256] = {};
    p->ValueText(text, sizeof text, step);
    // The value keeps the parameter's index, and its number and text are both taken from the one
    // step read above, so they agree even if the parameter moves meanwhile.
    v->param = parameter;
    v->ControlValueStore(step);
    v->text = text;
    v->unit = unit;
    return v;
}

} // namespace

// Copies the float's bit pattern into the integer word rather than converting it. With IEEE floats
// 0.5 travels as 0x3F000000; a plain conversion would cut it to 0.
void PanelSetControlFloat(Control& control, float value, int32_t part) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    control.ControlSetValueAux(word, part);
}

float PanelGetControlFloat(const Control& control, int32_t part) {
    return control.ControlGetValueAux(part);
}

// Valid ids run from 0 to size - 1, so an array of 16 takes 0 to 15. Negative ids are tested
// before the cast to size_t, which would turn them into huge numbers. Storing under an id already
// in use replaces the pointer; the earlier control is not deleted, as the array holds plain
// pointers.
void PanelStoreSlot(PanelControlSlots* slotArray, int32_t id, Control* control) {
    // A slot the array does not have would be a write past its end.
    if (!slotArray || id < 0 || size_t(id) >= slotArray->size()) graphics::GfxThrowSystemError(kEFail);
    (*slotArray)[size_t(id)] = control;
}

void PanelBindControl(PanelPlugin* plugin, Control* control, widgets::PluginPanelLink* link,
                      int32_t parameter, int32_t part) {
    // A null control is ignored, whereas a null plug-in still lets ValueFor connect the control to
    // the link.
    if (!control) return;
    PluginParameter* p = nullptr;
    std::string unit;
    RefPtr<widgets::ControlValue> v = ValueFor(plugin, *control, link, parameter, p, unit);
    if (!v) return;
    // The default step is set on the value before it is attached, so the control never holds this
    // value without its default.
    v->defaultValue = PluginParameterDefaultStep(*plugin, parameter);
    control->ControlAttachValue(v, part);
    // The value holds the parameter as a whole step; this adds its float value to the same part.
    // It follows the attachment because the float is set through the control and addresses the
    // part just filled.
    PanelSetControlFloat(*control, p->GetValue(), part);
    ParameterCountChange(*p, false);
}

void PanelBindMenu(PanelPlugin* plugin, Control* control, widgets::PluginPanelLink* link, int32_t parameter,
                   int32_t part) {
    if (!control) return;
    PluginParameter* p = nullptr;
    std::string unit;
    RefPtr<widgets::ControlValue> v = ValueFor(plugin, *control, link, parameter, p, unit);
    if (!v) return;
    control->ControlAttachValue(v, part);
    control->ControlSetValueDefault(PluginParameterDefaultStep(*plugin, parameter), 0);
    PanelSetControlFloat(*control, p->GetValue(), part);
    // Only a switch parameter has second texts and per-entry enabling, so the cast is made after
    // checking the kind. For other kinds choice stays null, entries get no second text and their
    // enabled state is left alone.
    auto* choice = p->Kind() == kKindSwitch ? static_cast<SwitchParameter*>(p) : nullptr;
    if (widgets::LinkList* menu = control->ControlGetLinkList()) {
        // The loop includes the step count, giving one entry per value: step count 3 makes entries
        // 0 to 3. Separators also take their k, so the numbers of later entries still equal the
        // parameter's steps.
        for (int32_t k = 0; k <= p->StepCount(); ++k) {
            char buffer[256] = {};
            p->ValueText(buffer, sizeof buffer, k);
            std::string text = buffer;
            // The unit is added before the dash tests below. A bare "-" with unit "dB" becomes "-
            // dB", which still counts as a separator because its second character is a space.
            if (!unit.empty()) text += " " + unit;
            const char* second = choice ? choice->SecondText(k) : nullptr;
            widgets::LinkItem* item;
            // Reading text[1] is valid for a lone "-", since a std::string yields a terminating
            // zero at its size. The text "-6" matches neither dash form and stays an ordinary
            // item; an empty text becomes an item without text.
            if (text[0] == '-' && (text[1] == ' ' || text[1] == '\0'))
                item = new widgets::LinkSeparator(k);
            else if (text.compare(0, 2, "--") == 0)
                item = new widgets::LinkTextItem("-", k, second);
            else
                item = new widgets::LinkTextItem(text.c_str(), k, second);
            if (choice) item->LinkItemSetEnabled(choice->IsEntryEnabled(k));
            menu->LinkListAppend(item);
        }
    }
    // ValueFor stored this step before the loop added the entries. Setting it again here happens
    // once the menu contains the item that the step refers to.
    control->ControlSetValueFromUser(p->GetStep(), false, false, false, 0, 0);
    ParameterCountChange(*p, false);
}

// Only fills in the record; nothing is queued or delivered here, that is left to the caller. All
// calls share one static record, so a pointer kept from an earlier call shows the newer event, and
// two threads must not call this at the same time.
widgets::PanelInputEvent* PanelPostMessage(uint32_t kind, intptr_t code) {
    static widgets::PanelInputEvent record;
    record = widgets::PanelInputEvent{};
    record.kind = kind;
    record.code = code;
    record.time = gui::GetMessageTime();
    return &record;
}

widgets::PictureView* PanelAddImage(View* parent, int32_t id, int32_t x, int32_t y, const char* key,
                                    int32_t format) {
    // The image is created here just to learn its size; the picture view is then given the key,
    // not this object. The full width and height are used even for an image divided into tiles. No
    // slot is filled, so a caller that wants the view in the array stores it itself.
    RefPtr<GImage> probe = GImage::Create(key, false);
    if (!probe) graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    return Made(
        new widgets::PictureView(parent, Placement(id, x, y, probe->width, probe->height), key, format));
}

widgets::SliderControl* PanelAddVerticalSlider(PanelPlugin* plugin, widgets::PluginPanelLink* link,
                                               int32_t parameter, View* parent, PanelControlSlots* slotArray,
                                               int32_t x, int32_t y, int32_t colour, int32_t id,
                                               int32_t readoutId, int32_t length) {
    // Both ends of the travel stay 12 pixels inside the frame. With length 120 the thumb runs from
    // y = 108 up to y = 12, a travel of 96 pixels, so a length of 24 or less leaves no upward
    // travel.
    auto* s = Made(new widgets::SliderControl(parent, Placement(id, x, y, 25, length), id,
                                              FloatPoint{12, float(length - 12)}, FloatPoint{12, 12}));
    PanelStoreSlot(slotArray, id, s);
    s->AppearanceSetStateImage(0, "fx_thumb_01_00", 0, 0);
    s->AppearanceSetStateImage(2, "fx_vert_01_00", 0, 0);
    s->ValueControlSetPartSize(FloatPoint{11.5f, 11.5f}, 0);
    PanelBindControl(plugin, s, link, parameter, 0);
    if (colour != 0) Colour(*s, colour);
    // An id of 0 or below means no read-out. For a slider at (100, 50) with length 120 it sits at
    // (88, 171), one pixel below the frame, and its 48 pixels are roughly centred on the 25-pixel
    // slider.
    if (readoutId > 0)
        Readout(plugin, link, parameter, parent, slotArray, x - 12, y + length + 1, 48, colour, readoutId,
                true);
    return s;
}

widgets::SliderControl* PanelAddHorizontalSlider(PanelPlugin* plugin, widgets::PluginPanelLink* link,
                                                 int32_t parameter, View* parent,
                                                 PanelControlSlots* slotArray, int32_t x, int32_t y,
                                                 int32_t colour, int32_t id, int32_t readoutId,
                                                 int32_t endX) {
    // endX moves the end of the travel and the read-out, but the frame stays 144 wide whatever it
    // is. With endX 131 the travel is 119 pixels and the read-out covers x + 90 to x + 140.
    auto* s = Made(new widgets::SliderControl(parent, Placement(id, x, y, 144, 25), id, FloatPoint{12, 12},
                                              FloatPoint{float(endX), 12}));
    PanelStoreSlot(slotArray, id, s);
    s->AppearanceSetStateImage(0, "fx_thumb_01_00", 0, 0);
    s->AppearanceSetStateImage(2, "fx_horiz_01_00", 0, 0);
    s->ValueControlSetPartSize(FloatPoint{11.5f, 11.5f}, 0);
    PanelBindControl(plugin, s, link, parameter, 0);
    if (colour != 0) Colour(*s, colour);
    if (readoutId > 0)
        Readout(plugin, link, parameter, parent, slotArray, x + endX - 41, y - 13, 50, colour, readoutId,
                true);
    return s;
}

widgets::ToggleControl* PanelAddKnob(PanelPlugin* plugin, widgets::PluginPanelLink* link, int32_t parameter,
                                     View* parent, PanelControlSlots* slotArray, int32_t x, int32_t y,
                                     int32_t colour, int32_t id, int32_t readoutId, int32_t readoutDx,
                                     int32_t readoutDy) {
    // The angles span 320 degrees, which leaves a gap of 40 degrees between the two ends of the
    // travel.
    auto* k = Made(new widgets::ToggleControl(parent, Placement(id, x, y, 74, 73), id, FloatPoint{35, 35},
                                              24.0f, 250.0f, -70.0f, 0));
    PanelStoreSlot(slotArray, id, k);
    k->AppearanceSetStateImage(0, "fx_thumb_01_00", 0, 0);
    k->AppearanceSetStateImage(2, "fx_rad_01_00", 0, 0);
    k->MultiControlSetElementPoint(FloatPoint{11.5f, 11.5f}, 0);
    PanelBindControl(plugin, k, link, parameter, 0);
    if (colour != 0) Colour(*k, colour);
    // The two offsets are corrections to a default place: with both 0 the read-out starts one
    // pixel below the 73-pixel knob.
    if (readoutId > 0)
        Readout(plugin, link, parameter, parent, slotArray, x + 10 + readoutDx, y + 74 + readoutDy, 52,
                colour, readoutId, true);
    return k;
}

widgets::ToggleControl* PanelAddKnob03(PanelPlugin* plugin, widgets::PluginPanelLink* link, int32_t parameter,
                                       View* parent, PanelControlSlots* slotArray, int32_t x, int32_t y,
                                       int32_t colour, int32_t id, int32_t readoutId) {
    // Start and end angle are equal, so the lowest and highest value share one position on the
    // circle, unlike the knob with a gap above.
    auto* k = Made(new widgets::ToggleControl(parent, Placement(id, x, y, 74, 73), id, FloatPoint{35, 35},
                                              24.0f, 270.0f, 270.0f, 0));
    PanelStoreSlot(slotArray, id, k);
    k->AppearanceSetStateImage(0, "fx_thumb_01_00", 0, 0);
    k->AppearanceSetStateImage(2, "fx_rad_03_00", 0, 0);
    k->MultiControlSetElementPoint(FloatPoint{11.5f, 11.5f}, 0);
    PanelBindControl(plugin, k, link, parameter, 0);
    if (colour != 0) Colour(*k, colour);
    if (readoutId > 0)
        Readout(plugin, link, parameter, parent, slotArray, x + 10, y + 74, 48, colour, readoutId, true);
    return k;
}

widgets::ToggleControl* PanelAddKnob02(PanelPlugin* plugin, widgets::PluginPanelLink* link, int32_t parameter,
                                       View* parent, PanelControlSlots* slotArray, int32_t x, int32_t y,
                                       int32_t colour, int32_t id, int32_t readoutId, int32_t readoutDx,
                                       int32_t readoutDy) {
    auto* k = Made(new widgets::ToggleControl(parent, Placement(id, x, y, 64, 64), id, FloatPoint{31, 31},
                                              20.0f, 250.0f, -70.0f, 0));
    PanelStoreSlot(slotArray, id, k);
    k->AppearanceSetStateImage(0, "fx_thumb_01_00", 0, 0);
    k->AppearanceSetStateImage(2, "fx_rad_02_00", 0, 0);
    k->MultiControlSetElementPoint(FloatPoint{11.5f, 11.5f}, 0);
    PanelBindControl(plugin, k, link, parameter, 0);
    if (colour != 0) Colour(*k, colour);
    // Here the offsets count from the knob's own corner with nothing added. Passing 0, 0 puts the
    // read-out over the knob's top left; clearing the 64-pixel frame takes a vertical offset of at
    // least 64.
    if (readoutId > 0)
        Readout(plugin, link, parameter, parent, slotArray, x + readoutDx, y + readoutDy, 48, colour,
                readoutId, true);
    return k;
}

widgets::VerticalSlider* PanelAddTallSlider(int32_t variant, PanelPlugin* plugin,
                                            widgets::PluginPanelLink* link, int32_t parameter, View* parent,
                                            PanelControlSlots* slotArray, int32_t x, int32_t y,
                                            int32_t colour, int32_t id) {
    // What differs between the four variants; height, vertical travel and track image are the same
    // for all. Entry k belongs to variant k + 5, and its thumb image bears the variant's number.
    struct Tall {
        int32_t width;
        float travelX, textX, textY, thumbW;
        const char* thumb;
    };
    static const Tall kinds[4] = {{56, 15, 5, -4, 15, "fx_thumb_05_00"},
                                  {56, 41, -39, -5, 40, "fx_thumb_06_00"},
                                  {54, 15, 5, -4, 15, "fx_thumb_07_00"},
                                  {56, 39, -39, -4, 40, "fx_thumb_08_00"}};
    // Checked before the table is indexed: variant 5 reads entry 0 and variant 8 entry 3, and
    // anything else would read outside the four entries.
    if (variant < 5 || variant > 8) graphics::GfxThrowSystemError(kEFail);
    const Tall& t = kinds[variant - 5];
    // The thumb travels 130 pixels, from y = 143 at the first point to y = 13 at the second.
    auto* s = Made(new widgets::VerticalSlider(parent, Placement(id, x, y, t.width, 158), id,
                                               FloatPoint{t.travelX, 143}, FloatPoint{t.travelX, 13},
                                               FloatPoint{t.textX, t.textY}));
    PanelStoreSlot(slotArray, id, s);
    s->AppearanceSetStateImage(0, t.thumb, 0, 0);
    s->AppearanceSetStateImage(2, "fx_vert_03_00", 0, 0);
    s->ValueControlSetPartSize(FloatPoint{t.thumbW, 12}, 0);
    // The slider paints its value itself, so the text style a separate read-out would have is set
    // on the slider, and no second id is needed.
    s->textStyle.SetTextColor(widgets::ColorTableGetColor(colour));
    s->textStyle.SetTextSecondColor(widgets::ColorTableGetColor(colour));
    s->textStyle.SetTextAlignment(kReadoutStyle);
    s->textStyle.SetTextSize(kReadoutTextSize);
    PanelBindControl(plugin, s, link, parameter, 0);
    Colour(*s, colour); // the tall sliders take entry 0 like any other
    return s;
}

widgets::SliderControl* PanelAddTracklessSlider(PanelPlugin* plugin, widgets::PluginPanelLink* link,
                                                int32_t parameter, View* parent, PanelControlSlots* slotArray,
                                                int32_t x, int32_t y, int32_t colour, int32_t id,
                                                int32_t leftId, int32_t rightId, int32_t drop) {
    auto* s = Made(new widgets::SliderControl(parent, Placement(id, x, y, 144, 25), id, FloatPoint{12, 12},
                                              FloatPoint{131, 12}));
    PanelStoreSlot(slotArray, id, s);
    s->AppearanceSetStateImage(0, "fx_thumb_02_00", 0, 0);
    s->ValueControlSetPartSize(FloatPoint{11.5f, 11.5f}, 0);
    PanelBindControl(plugin, s, link, parameter, 0);
    if (colour != 0) Colour(*s, colour);
    // Both read-outs are made unconditionally, so both ids must be valid slots; there is no id
    // that leaves one out. The left one is only connected to the link, and its text has to be
    // supplied through its slot. With drop 0 they touch the lower edge of the 25-pixel slider, at
    // x + 3 to x + 45 and x + 99 to x + 141.
    Readout(plugin, link, parameter, parent, slotArray, x + 3, y + drop + 25, 42, colour, leftId, false);
    Readout(plugin, link, parameter, parent, slotArray, x + 99, y + drop + 25, 42, colour, rightId, true);
    return s;
}

widgets::SliderControl* PanelAddWideSlider(PanelPlugin* plugin, widgets::PluginPanelLink* link,
                                           int32_t parameter, View* parent, PanelControlSlots* slotArray,
                                           int32_t x, int32_t y, int32_t colour, int32_t id,
                                           int32_t readoutId, int32_t endX) {
    // The frame is fixed at 165, so endX has to suit that width: 152 gives a travel of 140 pixels
    // and a read-out from x + 108 to x + 158.
    auto* s = Made(new widgets::SliderControl(parent, Placement(id, x, y, 165, 25), id, FloatPoint{12, 12},
                                              FloatPoint{float(endX), 12}));
    PanelStoreSlot(slotArray, id, s);
    s->AppearanceSetStateImage(0, "fx_thumb_01_00", 0, 0);
    s->AppearanceSetStateImage(2, "fx_horiz_04_00", 0, 0);
    s->ValueControlSetPartSize(FloatPoint{12, 12}, 0);
    PanelBindControl(plugin, s, link, parameter, 0);
    if (colour != 0) Colour(*s, colour);
    if (readoutId > 0)
        Readout(plugin, link, parameter, parent, slotArray, x + endX - 44, y - 13, 50, colour, readoutId,
                true);
    return s;
}

void PanelAddDoubleSlider(PanelPlugin* plugin, widgets::PluginPanelLink* link, int32_t parameter,
                          int32_t secondParameter, View* parent, PanelControlSlots* slotArray, int32_t x,
                          int32_t y, int32_t colour, int32_t id, int32_t readoutA, int32_t readoutB) {
    auto* s = Made(new widgets::HorizontalSliderKind2(parent, Placement(id, x, y, 144, 42), id));
    PanelStoreSlot(slotArray, id, s);
    // Each part has its own track, 20 pixels apart in one 42-pixel frame. Part 0 uses images 0 and
    // 2, part 1 images 1 and 5.
    s->ValueControlSetTrack(FloatPoint{12, 13}, FloatPoint{131, 13}, FloatPoint{11.5f, 12}, 0);
    s->ValueControlSetTrack(FloatPoint{12, 33}, FloatPoint{131, 33}, FloatPoint{11.5f, 15}, 1);
    s->AppearanceSetStateImage(0, "fx_thumb_03_00", 0, 0);
    s->AppearanceSetStateImage(1, "fx_thumb_04_00", 0, 0);
    s->AppearanceSetStateImage(2, "fx_horiz_01_00", 0, 0);
    s->AppearanceSetStateImage(5, "fx_horiz_02_00", 0, 0);
    PanelBindControl(plugin, s, link, parameter, 0);
    // The link is null because both parts belong to one control, whose port was connected by the
    // binding of part 0. The second parameter still gets its own value, attached to part 1.
    PanelBindControl(plugin, s, nullptr, secondParameter, 1);
    if (colour != 0) Colour(*s, colour);
    // Unlike the single sliders, both read-out ids are used without a test, so 0 would occupy slot
    // 0 and a negative id raises. The second read-out starts 7 pixels below the frame.
    Readout(plugin, link, parameter, parent, slotArray, x + 90, y - 13, 48, colour, readoutA, true);
    Readout(plugin, link, secondParameter, parent, slotArray, x + 90, y + 49, 48, colour, readoutB, true);
}

void PanelAddRangeSlider(PanelPlugin* plugin, widgets::PluginPanelLink* link, int32_t parameter,
                         int32_t secondParameter, View* parent, PanelControlSlots* slotArray, int32_t x,
                         int32_t y, int32_t colour, int32_t id, int32_t readoutId) {
    auto* s = Made(new widgets::HorizontalSlider(parent, Placement(id, x, y, 144, 25), id, FloatPoint{12, 12},
                                                 FloatPoint{131, 12}));
    PanelStoreSlot(slotArray, id, s);
    s->AppearanceSetStateImage(0, "fx_thumb_09_00", 0, 0);
    s->AppearanceSetStateImage(1, "fx_thumb_10_00", 0, 0);
    s->AppearanceSetStateImage(2, "fx_horiz_03_00", 0, 0);
    s->ValueControlSetPartSize(FloatPoint{11.5f, 11.5f}, 0);
    s->ValueControlSetPartSize(FloatPoint{11.5f, 11.5f}, 1);
    PanelBindControl(plugin, s, link, parameter, 0);
    // Part 0 already connected this control, so only the value is bound here.
    PanelBindControl(plugin, s, nullptr, secondParameter, 1);
    if (colour != 0) Colour(*s, colour);
    // Only 0 leaves the read-out out; a negative id gets as far as PanelStoreSlot and raises
    // there. The second parameter has no read-out from this factory, so a caller that wants one
    // adds it.
    if (readoutId != 0)
        Readout(plugin, link, parameter, parent, slotArray, x + 90, y - 13, 48, colour, readoutId, true);
}

widgets::PushButton* PanelAddButton(PanelPlugin* plugin, widgets::PluginPanelLink* link, int32_t parameter,
                                    View* parent, PanelControlSlots* slotArray, int32_t x, int32_t y,
                                    int32_t tileRow, int32_t id, const char* key, int32_t mode) {
    RefPtr<GImage> probe = GImage::Create(key, false);
    if (!probe) graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    // An image marked as tiled but without columns falls back to its full size. A 60 x 80 image
    // with 20 x 20 tiles gives a 20 x 20 button, and the tile row set below chooses the row to
    // show.
    const bool tiled = probe->drawMode == graphics::ImageDrawMode::Tiled && probe->tileColumns > 0;
    const int32_t w = tiled ? probe->tileWidth : probe->width, h = tiled ? probe->tileHeight : probe->height;
    auto* b = Made(new widgets::PushButton(parent, Placement(id, x, y, w, h), id, mode));
    if (slotArray) PanelStoreSlot(slotArray, id, b);
    b->AppearanceSetStateImage(0, key, 0, 0);
    b->PushButtonSetTileRow(tileRow);
    // Without a slot array the plug-in, link and parameter arguments have no effect, and the
    // returned pointer is all the caller gets for reaching the button.
    if (slotArray) PanelBindControl(plugin, b, link, parameter, 0);
    return b;
}

widgets::BitmapValueControl* PanelAddValueReadout(PanelPlugin* plugin, widgets::PluginPanelLink* link,
                                                  int32_t parameter, View* parent,
                                                  PanelControlSlots* slotArray, int32_t x, int32_t y,
                                                  int32_t colour, int32_t id, int32_t width, int32_t flag,
                                                  int32_t style) {
    ViewPlacement p;
    // Built directly rather than through Placement because the caller's flag replaces one of the
    // fixed ones. The cast keeps the low eight bits, so 256 would arrive as 0.
    widgets::MakeViewPlacement(p, id, x, y, width, kReadoutHeight, 1, uint8_t(flag), 1, 1, 0, 0);
    auto* r = Made(new widgets::BitmapValueControl(parent, p, id, 0));
    PanelStoreSlot(slotArray, id, r);
    r->textStyle.SetTextColor(widgets::ColorTableGetColor(colour));
    r->textStyle.SetTextSecondColor(widgets::ColorTableGetColor(colour));
    // The caller chooses the alignment word here, where the read-outs made beside sliders and
    // knobs use the fixed kReadoutStyle.
    r->textStyle.SetTextAlignment(uint32_t(style));
    r->textStyle.SetTextSize(kReadoutTextSize);
    PanelBindControl(plugin, r, link, parameter, 0);
    return r;
}

widgets::RangeControl* PanelAddListControl(PanelPlugin* plugin, widgets::PluginPanelLink* link,
                                           int32_t parameter, View* parent, PanelControlSlots* slotArray,
                                           int32_t x, int32_t y, int32_t width, int32_t height,
                                           int32_t textLeft, int32_t textTop, int32_t textWidth,
                                           int32_t textHeight, graphics::Color textColour, int32_t textSize,
                                           int32_t popupX, int32_t popupY, int32_t id, const char* key,
                                           int32_t tileRow) {
    // Position and size become edges relative to the control: left 4, top 2, width 60, height 14
    // give the rectangle 4, 2, 64, 16.
    const FloatRect text{float(textLeft), float(textTop), float(textLeft + textWidth),
                         float(textTop + textHeight)};
    auto* l = Made(new widgets::RangeControl(parent, Placement(id, x, y, width, height), id, text,
                                             FloatPoint{float(popupX), float(popupY)}, true, false));
    PanelStoreSlot(slotArray, id, l);
    l->RangeControlSetTileRow(tileRow);
    l->SetTextColor(textColour);
    l->SetTextSecondColor(textColour);
    l->SetTextSize(float(textSize));
    l->SetTextAlignment(4);
    // A null key leaves the list without a background image, while its tile row is set all the
    // same. The text colour is an actual colour here, not an index into the colour table.
    if (key) l->AppearanceSetStateImage(0, key, tileRow, 0);
    // The menu binder is used instead of PanelBindControl, since it also fills the list with one
    // entry per step.
    PanelBindMenu(plugin, l, link, parameter, 0);
    return l;
}

void PanelGrowControlFrame(PanelControlSlots* slotArray, int32_t dx, int32_t dy, int32_t index) {
    // An index outside the array or an empty slot is passed over silently, whereas storing outside
    // the array raises. Callers may therefore name controls that a given panel does not have.
    if (!slotArray || index < 0 || size_t(index) >= slotArray->size() || !(*slotArray)[size_t(index)]) return;
    Control& c = *(*slotArray)[size_t(index)];
    // Works on a copy, so that the change reaches the view through ViewSetFrame in one step. The
    // frame can only grow: with left 10 and right 50, dx 5 moves right to 55 and dx -5 moves left
    // to 5, 45 wide either way. Zero leaves that direction alone.
    FloatRect f = c.frame;
    if (dx > 0) f.right += float(dx);
    if (dx < 0) f.left += float(dx);
    if (dy > 0) f.bottom += float(dy);
    if (dy < 0) f.top += float(dy);
    c.ViewSetFrame(f, true);
}

// Both pointers refer to the same image afterwards; the destination is returned by reference so
// the call can be used inside an expression.
RefPtr<GImage>& CopyRefPointer(RefPtr<GImage>& destination, const RefPtr<GImage>& source) {
    destination = source;
    return destination;
}

} // namespace mizar::plugins
