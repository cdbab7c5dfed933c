#pragma once
// The record a panel builder keeps for one build: the plug-in whose slots and parameters the new
// controls use, the view they are made in, the text style given to value and menu displays, and
// the switches for listening and value labels. Creation operations make a control, attach it under
// its id and bind it to a parameter. The organ and plucked-keyboard links add their factories with
// their instrument's images. The link owns nothing; controls belong to their parent view.
//
// Failures raise as the panel factories do: an allocation the out-of-memory error, an unknown image
// key the engine's resource error, an id at or past the slot count E_FAIL.
#include "graphics/attributes.h"
#include "plugins/framework/panel/panel_plugin.h"

#include <cstdint>
#include <initializer_list>

namespace mizar::widgets {
class Control;
class KnobWithCover;
class OrganButton;
class OrganLinearControl;
class PictureView;
class PolySynthBigControl;
class PushButton;
class RangeControl;
class RotaryKnob;
class SliderControl;
class StateButton;
class BitmapValueControl;
class PluginPanelPage;
class TimerView;
class View;
} // namespace mizar::widgets

namespace mizar::plugins {

class InstrumentPanelLink : public graphics::TextAttr {
public:
    explicit InstrumentPanelLink(PanelPlugin* plugin);
    ~InstrumentPanelLink() override = default;

    void InstrumentPanelSetParent(widgets::View* view) { parent = view; }
    widgets::View* InstrumentPanelGetParent() const { return parent; }
    void InstrumentPanelSetBindListener(bool on) { bindListener = on; }
    // The value label switches attach gives each control (label shown, label follows the drag).
    void InstrumentPanelSetLabelFlags(bool a, bool b) { labelA = a, labelB = b; }
    // Whether bound controls report to the plug-in.
    void InstrumentPanelSetLinked(bool on) { bindListener = on; }
    // The text colour from its four bytes in memory order (blue, green, red, alpha).
    void InstrumentPanelSetTextColourBytes(uint8_t b, uint8_t g, uint8_t r, uint8_t a);

    // The plug-in's slot, or null (no plug-in, id past the slots).
    widgets::Control* InstrumentPanelGetControl(uint32_t id) const;
    void InstrumentPanelAttachControl(widgets::Control* control, int32_t id);
    void InstrumentPanelBindControl(widgets::Control* control, int32_t parameter, int32_t valueId);
    void InstrumentPanelBindMenuControl(widgets::Control* control, int32_t parameter, int32_t valueId);

    widgets::PushButton* InstrumentPanelAddButton(int32_t id, int32_t parameter, int32_t x, int32_t y,
                                                  const char* key, int32_t row, int32_t toggle);
    // A radio group over members already attached: member i stands for value i.
    widgets::StateButton* InstrumentPanelAddToggle(int32_t id, int32_t parameter,
                                                   std::initializer_list<int32_t> members);
    widgets::PictureView* InstrumentPanelAddImage(int32_t id, int32_t x, int32_t y, const char* key,
                                                  int32_t format);
    widgets::RangeControl* InstrumentPanelAddMenuDisplayEx(int32_t id, int32_t parameter, int32_t x,
                                                           int32_t y, int32_t width, int32_t height,
                                                           int32_t textX, int32_t textY, int32_t textWidth,
                                                           int32_t textHeight, int32_t offsetX,
                                                           int32_t offsetY, const char* key, int32_t row);
    widgets::PolySynthBigControl* InstrumentPanelAddBigValueDisplay(int32_t id, int32_t parameter, int32_t x,
                                                                    int32_t y, int32_t width, int32_t height,
                                                                    int32_t textX, int32_t textY,
                                                                    int32_t textWidth, int32_t textHeight,
                                                                    const char* key, int32_t row);

    // The names the builders' tables use for the readout switches and the picture.
    void InstrumentPanelSetReadout(bool a, bool b) { InstrumentPanelSetLabelFlags(a, b); }
    widgets::PictureView* InstrumentPanelAddPicture(int32_t id, int32_t x, int32_t y, const char* key,
                                                    int32_t format) {
        return InstrumentPanelAddImage(id, x, y, key, format);
    }
    // A lamp of the whole image's size with the key as its state 0; neither stored nor bound.
    widgets::TimerView* InstrumentPanelAddTimerView(int32_t id, int32_t x, int32_t y, int32_t intervalMs,
                                                    bool running, const char* key);
    // An invisible button of the given size.
    widgets::PushButton* InstrumentPanelAddHotArea(int32_t id, int32_t parameter, int32_t x, int32_t y,
                                                   int32_t width, int32_t height, int32_t toggle);
    // The menu opens at the display's right edge (offset (width, 0)).
    widgets::RangeControl* InstrumentPanelAddMenuDisplay(int32_t id, int32_t parameter, int32_t x, int32_t y,
                                                         int32_t width, int32_t height);
    widgets::BitmapValueControl* InstrumentPanelAddValueDisplay(int32_t id, int32_t parameter, int32_t x,
                                                                int32_t y, int32_t width, int32_t height);
    widgets::BitmapValueControl* InstrumentPanelAddValueDisplayEx(int32_t id, int32_t parameter, int32_t x,
                                                                  int32_t y, int32_t width, int32_t height,
                                                                  int32_t textX, int32_t textY,
                                                                  int32_t textWidth, int32_t textHeight,
                                                                  const char* key, int32_t row);
    // Pressing the source sets the target's value `part` to `value`; null when the source slot is empty.
    widgets::PluginPanelPage* InstrumentPanelAddValueLink(int32_t sourceId, int32_t targetId, int32_t value,
                                                          int32_t part);

    PanelPlugin* plugin;
    widgets::View* parent = nullptr;
    bool bindListener = true;
    bool labelA = true;
    bool labelB = true;

protected:
    // A knob of the instruments' 34 x 34 family: pointer sheet in state 0, face in state 2.
    widgets::RotaryKnob* AddKnob(int32_t id, int32_t parameter, int32_t x, int32_t y, int32_t w, int32_t h,
                                 float cx, float cy, const char* pointer, const char* face);
    widgets::SliderControl* AddSlider(int32_t id, int32_t parameter, int32_t x, int32_t y, const char* track,
                                      const char* thumb, bool centred);
};

// The organ's factories on the "tok9_" images.
class OrganPanelLink : public InstrumentPanelLink {
public:
    explicit OrganPanelLink(PanelPlugin* plugin);

    widgets::RotaryKnob* OrganPanelAddKnob(int32_t id, int32_t parameter, int32_t x, int32_t y);
    widgets::RotaryKnob* OrganPanelAddKnobRad04(int32_t id, int32_t parameter, int32_t x, int32_t y);
    widgets::RotaryKnob* OrganPanelAddKnobWide(int32_t id, int32_t parameter, int32_t x, int32_t y);
    widgets::KnobWithCover* OrganPanelAddCoverKnob(int32_t id, int32_t parameter, int32_t x, int32_t y);
    widgets::SliderControl* OrganPanelAddSlider(int32_t id, int32_t parameter, int32_t x, int32_t y);
    // Filled from the centre (x 44) outwards.
    widgets::SliderControl* OrganPanelAddCentredSlider(int32_t id, int32_t parameter, int32_t x, int32_t y);
    // The thin faders: vertical ones grow upwards, the horizontal one from the right end to the left.
    widgets::OrganLinearControl* OrganPanelAddVerticalBar(int32_t id, int32_t parameter, int32_t x,
                                                          int32_t y);
    widgets::OrganLinearControl* OrganPanelAddVerticalBarInset(int32_t id, int32_t parameter, int32_t x,
                                                               int32_t y);
    widgets::OrganLinearControl* OrganPanelAddHorizontalBar(int32_t id, int32_t parameter, int32_t x,
                                                            int32_t y);
    // The menu display on "tok9_button_08" (row 0).
    widgets::RangeControl* OrganPanelAddButton(int32_t id, int32_t parameter, int32_t x, int32_t y, int32_t w,
                                               int32_t h);
    // The same on row 3 of the sheet.
    widgets::RangeControl* OrganPanelAddButtonRow3(int32_t id, int32_t parameter, int32_t x, int32_t y,
                                                   int32_t w, int32_t h);
    // The value display on "tok9_button_08" (row 2).
    widgets::BitmapValueControl* OrganPanelAddValueField(int32_t id, int32_t parameter, int32_t x, int32_t y,
                                                         int32_t w, int32_t h);
    // The big value display on "tok9_button_08" (row 1).
    widgets::PolySynthBigControl* OrganPanelAddValueButton(int32_t id, int32_t parameter, int32_t x,
                                                           int32_t y, int32_t w, int32_t h);
    widgets::OrganButton* OrganPanelAddSwitch(int32_t id, int32_t parameter, int32_t x, int32_t y,
                                              const char* key, int32_t row, int32_t toggle);

    // The names the effect panels use for three of them.
    widgets::KnobWithCover* OrganPanelAddSelectorKnob(int32_t id, int32_t parameter, int32_t x, int32_t y) {
        return OrganPanelAddCoverKnob(id, parameter, x, y);
    }
    widgets::RangeControl* OrganPanelAddSelector(int32_t id, int32_t parameter, int32_t x, int32_t y,
                                                 int32_t w, int32_t h) {
        return OrganPanelAddButton(id, parameter, x, y, w, h);
    }
    widgets::PolySynthBigControl* OrganPanelAddField(int32_t id, int32_t parameter, int32_t x, int32_t y,
                                                     int32_t w, int32_t h) {
        return OrganPanelAddValueButton(id, parameter, x, y, w, h);
    }

private:
    widgets::OrganLinearControl* AddBar(int32_t id, int32_t parameter, int32_t x, int32_t y, int32_t w,
                                        int32_t h, graphics::FloatPoint minimum, graphics::FloatPoint maximum,
                                        const char* track);
};

// The plucked keyboard's factories on the "rak5_" images.
class PluckedKeyboardPanelLink : public InstrumentPanelLink {
public:
    explicit PluckedKeyboardPanelLink(PanelPlugin* plugin);

    widgets::RotaryKnob* PluckedKeyboardPanelAddKnob(int32_t id, int32_t parameter, int32_t x, int32_t y);
    widgets::RotaryKnob* PluckedKeyboardPanelAddLargeKnob(int32_t id, int32_t parameter, int32_t x,
                                                          int32_t y);
    // The thin vertical fader, growing upwards.
    widgets::OrganLinearControl* PluckedKeyboardPanelAddVerticalSlider(int32_t id, int32_t parameter,
                                                                       int32_t x, int32_t y);
    // The plain slider on "rak5_lin_02", filled from its left end. (The fuzz-wah panel's
    // PluckedKeyboardPanelAddSlider is the bipolar one.)
    widgets::SliderControl* PluckedKeyboardPanelAddPlainSlider(int32_t id, int32_t parameter, int32_t x,
                                                               int32_t y);
    widgets::SliderControl* PluckedKeyboardPanelAddBipolarSlider(int32_t id, int32_t parameter, int32_t x,
                                                                 int32_t y);
    widgets::RangeControl* PluckedKeyboardPanelAddMenuDisplay(int32_t id, int32_t parameter, int32_t x,
                                                              int32_t y, int32_t w, int32_t h);
    widgets::PolySynthBigControl* PluckedKeyboardPanelAddBigValueDisplay(int32_t id, int32_t parameter,
                                                                         int32_t x, int32_t y, int32_t w,
                                                                         int32_t h);

    // The names the fuzz-wah panel uses.
    widgets::SliderControl* PluckedKeyboardPanelAddSlider(int32_t id, int32_t parameter, int32_t x,
                                                          int32_t y) {
        return PluckedKeyboardPanelAddBipolarSlider(id, parameter, x, y);
    }
    widgets::RangeControl* PluckedKeyboardPanelAddSelector(int32_t id, int32_t parameter, int32_t x,
                                                           int32_t y, int32_t w, int32_t h) {
        return PluckedKeyboardPanelAddMenuDisplay(id, parameter, x, y, w, h);
    }
    widgets::PolySynthBigControl* PluckedKeyboardPanelAddField(int32_t id, int32_t parameter, int32_t x,
                                                               int32_t y, int32_t w, int32_t h) {
        return PluckedKeyboardPanelAddBigValueDisplay(id, parameter, x, y, w, h);
    }
};

} // namespace mizar::plugins
