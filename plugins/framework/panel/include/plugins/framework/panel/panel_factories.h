#pragma once
// The free functions that assemble a plug-in panel: one factory per kind of control the effect
// panels share, each creating the control at a position with its fixed size and images, storing
// it in the plug-in's slotArray under its id, connecting it to the plug-in's link and binding it to a
// parameter; the binders; and three small helpers. They run inside PanelBuild, under PanelLock.
//
// Failures raise: a control that cannot be made the out-of-memory error, an image key that no
// library holds the engine's resource error, an id at or past the slot count E_FAIL.
#include "graphics/image.h"
#include "graphics/values.h"
#include "plugins/framework/panel/panel_plugin.h"

namespace mizar::widgets {
class BitmapValueControl;
class PictureView;
class PushButton;
class RangeControl;
class SliderControl;
class HorizontalSlider;
class HorizontalSliderKind2;
class ToggleControl;
class VerticalSlider;
class View;
} // namespace mizar::widgets

namespace mizar::plugins {

// The part's float value, which its value messages carry as their factor.
void PanelSetControlFloat(widgets::Control& control, float value, int32_t part);
float PanelGetControlFloat(const widgets::Control& control, int32_t part);
// slotArray[id] = control; E_FAIL for an id outside the array.
void PanelStoreSlot(PanelControlSlots* slotArray, int32_t id, widgets::Control* control);

// Connects the control to the link (when given), then binds the part to the parameter: a value
// 0..step count named after it, showing its current step and text. Parameter 0, a null plug-in or
// an index without a parameter bind nothing.
void PanelBindControl(PanelPlugin* plugin, widgets::Control* control, widgets::PluginPanelLink* link,
                      int32_t parameter, int32_t part);
// The same for a list control, whose menu gets one entry per step: "-" or "- ..." a separator,
// "--..." an item "-", any other text an item of that text.
void PanelBindMenu(PanelPlugin* plugin, widgets::Control* control, widgets::PluginPanelLink* link,
                   int32_t parameter, int32_t part);

// One process-wide event record (valid until the next call) of that kind and code.
widgets::PanelInputEvent* PanelPostMessage(uint32_t kind, intptr_t code);

widgets::PictureView* PanelAddImage(widgets::View* parent, int32_t id, int32_t x, int32_t y, const char* key,
                                    int32_t format);
// 25 x length; the thumb travels from (12, length - 12) at the minimum to (12, 12) at the maximum;
// a read-out 48 x 12 at (x - 12, y + length + 1) when readoutId > 0.
widgets::SliderControl* PanelAddVerticalSlider(PanelPlugin* plugin, widgets::PluginPanelLink* link, int32_t parameter,
                                               widgets::View* parent, PanelControlSlots* slotArray, int32_t x, int32_t y,
                                               int32_t colour, int32_t id, int32_t readoutId, int32_t length);
// 144 x 25 from (12, 12) to (endX, 12); a read-out 50 x 12 at (x + endX - 41, y - 13).
widgets::SliderControl* PanelAddHorizontalSlider(PanelPlugin* plugin, widgets::PluginPanelLink* link,
                                                 int32_t parameter, widgets::View* parent, PanelControlSlots* slotArray,
                                                 int32_t x, int32_t y, int32_t colour, int32_t id, int32_t readoutId,
                                                 int32_t endX);
// 74 x 73 around (35, 35), radius 24, from 250 to -70 degrees; a read-out 52 x 12 at
// (x + 10 + dx, y + 74 + dy).
widgets::ToggleControl* PanelAddKnob(PanelPlugin* plugin, widgets::PluginPanelLink* link, int32_t parameter,
                                     widgets::View* parent, PanelControlSlots* slotArray, int32_t x, int32_t y,
                                     int32_t colour, int32_t id, int32_t readoutId, int32_t readoutDx,
                                     int32_t readoutDy);
// 74 x 73, a full turn from 270 degrees, face "fx_rad_03_00"; a read-out 48 x 12 at (x + 10, y + 74).
widgets::ToggleControl* PanelAddKnob03(PanelPlugin* plugin, widgets::PluginPanelLink* link, int32_t parameter,
                                       widgets::View* parent, PanelControlSlots* slotArray, int32_t x, int32_t y,
                                       int32_t colour, int32_t id, int32_t readoutId);
// 64 x 64 around (31, 31), radius 20; a read-out 48 x 12 at (x + dx, y + dy).
widgets::ToggleControl* PanelAddKnob02(PanelPlugin* plugin, widgets::PluginPanelLink* link, int32_t parameter,
                                       widgets::View* parent, PanelControlSlots* slotArray, int32_t x, int32_t y,
                                       int32_t colour, int32_t id, int32_t readoutId, int32_t readoutDx,
                                       int32_t readoutDy);
// The four tall sliders (variants 5 to 8) draw their own value text in the read-out's style.
widgets::VerticalSlider* PanelAddTallSlider(int32_t variant, PanelPlugin* plugin, widgets::PluginPanelLink* link,
                                            int32_t parameter, widgets::View* parent, PanelControlSlots* slotArray,
                                            int32_t x, int32_t y, int32_t colour, int32_t id);
// 144 x 25 without a track image; two read-outs 42 x 12 at y + drop + 25, only the right one bound.
widgets::SliderControl* PanelAddTracklessSlider(PanelPlugin* plugin, widgets::PluginPanelLink* link,
                                                int32_t parameter, widgets::View* parent, PanelControlSlots* slotArray,
                                                int32_t x, int32_t y, int32_t colour, int32_t id, int32_t leftReadoutId,
                                                int32_t rightReadoutId, int32_t readoutDrop);
// 165 x 25 from (12, 12) to (endX, 12); a read-out 50 x 12 at (x + endX - 44, y - 13).
widgets::SliderControl* PanelAddWideSlider(PanelPlugin* plugin, widgets::PluginPanelLink* link, int32_t parameter,
                                           widgets::View* parent, PanelControlSlots* slotArray, int32_t x, int32_t y,
                                           int32_t colour, int32_t id, int32_t readoutId, int32_t endX);
// Two rows, part 0 bound to the first parameter with a read-out above, part 1 to the second with
// one below.
void PanelAddDoubleSlider(PanelPlugin* plugin, widgets::PluginPanelLink* link, int32_t parameter,
                          int32_t secondParameter, widgets::View* parent, PanelControlSlots* slotArray, int32_t x,
                          int32_t y, int32_t colour, int32_t id, int32_t readoutA, int32_t readoutB);
// Two thumbs on one track, bound to two parameters; a read-out of the first when readoutId != 0.
void PanelAddRangeSlider(PanelPlugin* plugin, widgets::PluginPanelLink* link, int32_t parameter,
                         int32_t secondParameter, widgets::View* parent, PanelControlSlots* slotArray, int32_t x,
                         int32_t y, int32_t colour, int32_t id, int32_t readoutId);
// The size of one tile of the key's image (or the whole image); without slotArray nothing is stored,
// connected or bound.
widgets::PushButton* PanelAddButton(PanelPlugin* plugin, widgets::PluginPanelLink* link, int32_t parameter,
                                    widgets::View* parent, PanelControlSlots* slotArray, int32_t x, int32_t y,
                                    int32_t tileRow, int32_t id, const char* key, int32_t mode);
widgets::BitmapValueControl* PanelAddValueReadout(PanelPlugin* plugin, widgets::PluginPanelLink* link,
                                                  int32_t parameter, widgets::View* parent,
                                                  PanelControlSlots* slotArray, int32_t x, int32_t y, int32_t colour,
                                                  int32_t id, int32_t width, int32_t flag, int32_t style);
widgets::RangeControl* PanelAddListControl(PanelPlugin* plugin, widgets::PluginPanelLink* link, int32_t parameter,
                                           widgets::View* parent, PanelControlSlots* slotArray, int32_t x, int32_t y,
                                           int32_t width, int32_t height, int32_t textLeft, int32_t textTop,
                                           int32_t textWidth, int32_t textHeight, graphics::Color textColour,
                                           int32_t textSize, int32_t popupX, int32_t popupY, int32_t id,
                                           const char* key, int32_t tileRow);
// A positive dx moves the right edge right, a negative one the left edge left; dy alike.
void PanelGrowControlFrame(PanelControlSlots* slotArray, int32_t dx, int32_t dy, int32_t index);
graphics::RefPtr<graphics::GImage>& CopyRefPointer(graphics::RefPtr<graphics::GImage>& destination,
                                                   const graphics::RefPtr<graphics::GImage>& source);

} // namespace mizar::plugins
