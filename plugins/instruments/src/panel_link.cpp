/*
 * Builds the controls of instrument panels and connects them to a plugin. The usual path is to
 * build a control under the current parent, give it images and text settings, store it in the
 * plugin's slot for its id, and then bind it to a parameter. Parent, text settings, tip labels and
 * the listener flag are shared state read during each add call, so they have to be set beforehand.
 * The organ and plucked keyboard links add little logic of their own: they mainly supply fixed
 * sizes, image keys and sheet rows to the shared builders. Controls that refer to others by id
 * need those others added first.
 */
#include "plugins/instruments/panel_link.h"

#include "graphics/exceptions.h"
#include "graphics/image.h"
#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/knobs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/range_control.h"
#include "widgets/controls/selection_groups.h"
#include "widgets/controls/sliders.h"
#include "widgets/controls/value_links.h"
#include "widgets/core/view_placement.h"
#include "widgets/instruments/organ_controls.h"
#include "widgets/instruments/step_button.h"

#include <new>

namespace mizar::plugins {

using graphics::FloatPoint;
using graphics::FloatRect;
using graphics::GImage;
using graphics::RefPtr;
using widgets::ViewPlacement;

namespace {

// Gives controls placed by coordinates the same six trailing settings, so callers vary just the id
// and rectangle. The placement is returned by value and nothing is shared between controls.
ViewPlacement LinkPlacement(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    ViewPlacement p;
    return widgets::MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

// A failed allocation raises with the thread's last error, or out of memory when there is none.
template <typename T> T* Made(T* control) {
    // new (std::nothrow) reports failure as null, which is turned into an exception here.
    // Otherwise the pointer passes through with its exact type, so an allocation can be wrapped in
    // place.
    if (!control) graphics::GfxThrowAllocationError();
    return control;
}

// The size of one tile of a sprite sheet, else of the whole image.
void ImageSize(const char* key, int32_t& w, int32_t& h) {
    // The image is loaded just to be measured; the reference is dropped on return, and the control
    // is given the key again later.
    RefPtr<GImage> probe = GImage::Create(key, false);
    if (!probe) graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    // Tiled mode alone is not enough, the sheet must also have columns. A tiled 68 by 20 image
    // with 34 by 20 tiles measures 34 by 20, but with a column count of zero it measures 68 by 20.
    const bool tiled = probe->drawMode == graphics::ImageDrawMode::Tiled && probe->tileColumns > 0;
    w = tiled ? probe->tileWidth : probe->width;
    h = tiled ? probe->tileHeight : probe->height;
}

// Pictures and lamps always take the whole image, sheet or not.
void WholeImageSize(const char* key, int32_t& w, int32_t& h) {
    // Callers pass uninitialised w and h. A failed load leaves by exception before either is
    // written, so they are never read unset.
    RefPtr<GImage> probe = GImage::Create(key, false);
    if (!probe) graphics::GfxThrowAllocationError();
    w = probe->width;
    h = probe->height;
}

} // namespace

// Keeps the plugin pointer as given, null included. Lookups and bindings accept a null plugin, but
// attaching a control raises an error.
InstrumentPanelLink::InstrumentPanelLink(PanelPlugin* p) : plugin(p) {
    // Both colours start as opaque red until a colour is set.
    textColor = textSecondColor = graphics::ColorRgba(255, 0, 0, 255);
    textAlignment = 5;
    textSize = 0.0f;
}

// The bytes arrive blue first and are reordered for ColorRgba: 0, 0, 255, 255 means opaque red.
// The second colour is refreshed last because it has to follow the new first colour, not the old
// one.
void InstrumentPanelLink::InstrumentPanelSetTextColourBytes(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    SetTextColor(graphics::ColorRgba(r, g, b, a));
    SecondColorFromFirst();
}

// Returns null when there is no plugin. The id is unsigned here while the add methods take signed
// ids, so a caller's -1 arrives as 4294967295.
widgets::Control* InstrumentPanelLink::InstrumentPanelGetControl(uint32_t id) const {
    return plugin ? plugin->PanelControlAt(id) : nullptr;
}

// Runs before binding in the add methods that do both, so a missing plugin is reported here first.
// A null control is still passed on to the slot store, but gets no tip.
void InstrumentPanelLink::InstrumentPanelAttachControl(widgets::Control* control, int32_t id) {
    if (!plugin) graphics::GfxThrowAllocationError();
    PanelStoreSlot(&plugin->Slots(), id, control);
    // labelB is reduced to a 1 or 0 flag, whatever its value.
    if (control) control->ControlSetValueTip(labelA, labelB ? 1 : 0);
}

// The plugin's listener is passed only when a plugin exists and bindListener is set; otherwise the
// binding gets a null listener. valueId picks which of the control's values follows the parameter,
// and the add methods here use 0.
void InstrumentPanelLink::InstrumentPanelBindControl(widgets::Control* control, int32_t parameter,
                                                     int32_t valueId) {
    PanelBindControl(plugin, control, plugin && bindListener ? plugin->PanelLink() : nullptr, parameter,
                     valueId);
}

// Follows the same listener rule as InstrumentPanelBindControl but goes through PanelBindMenu. The
// RangeControl builders use this one, so a new menu control should too.
void InstrumentPanelLink::InstrumentPanelBindMenuControl(widgets::Control* control, int32_t parameter,
                                                         int32_t valueId) {
    PanelBindMenu(plugin, control, plugin && bindListener ? plugin->PanelLink() : nullptr, parameter,
                  valueId);
}

// The caller gives a position but no size, because the button takes the size of one tile of its
// image. On a sheet, row chooses the tiles to show.
widgets::PushButton* InstrumentPanelLink::InstrumentPanelAddButton(int32_t id, int32_t parameter, int32_t x,
                                                                   int32_t y, const char* key, int32_t row,
                                                                   int32_t toggle) {
    int32_t w, h;
    ImageSize(key, w, h);
    auto* b = Made(new widgets::PushButton(parent, LinkPlacement(id, x, y, w, h), id, toggle));
    b->AppearanceSetStateImage(0, key, 0, 0);
    b->PushButtonSetTileRow(row);
    InstrumentPanelAttachControl(b, id);
    InstrumentPanelBindControl(b, parameter, 0);
    return b;
}

// Members are looked up by id at the moment of the call, so they must already be attached. With
// members 12, 13 and 14, a control stored in slot 13 afterwards is not picked up. The parameter is
// bound to the group, not to the single members.
widgets::StateButton* InstrumentPanelLink::InstrumentPanelAddToggle(int32_t id, int32_t parameter,
                                                                    std::initializer_list<int32_t> members) {
    auto* group = Made(new widgets::StateButton(parent, id, id));
    // An id without a control yields null, which is handed to the group as it is.
    for (int32_t m : members)
        group->StateButtonAddMember(InstrumentPanelGetControl(uint32_t(m)));
    InstrumentPanelAttachControl(group, id);
    InstrumentPanelBindControl(group, parameter, 0);
    return group;
}

// Passes straight through to PanelAddImage, without the attach and bind steps that controls get
// from this class.
widgets::PictureView* InstrumentPanelLink::InstrumentPanelAddImage(int32_t id, int32_t x, int32_t y,
                                                                   const char* key, int32_t format) {
    return PanelAddImage(parent, id, x, y, key, format);
}

widgets::RangeControl* InstrumentPanelLink::InstrumentPanelAddMenuDisplayEx(
    int32_t id, int32_t parameter, int32_t x, int32_t y, int32_t width, int32_t height, int32_t textX,
    int32_t textY, int32_t textWidth, int32_t textHeight, int32_t offsetX, int32_t offsetY, const char* key,
    int32_t row) {
    // The text box is given as position plus size but stored as edges, measured from the control's
    // own corner since x and y are not added. textX 9 with textWidth 51 gives a right edge of 60.
    const FloatRect text{float(textX), float(textY), float(textX + textWidth), float(textY + textHeight)};
    auto* m = Made(new widgets::RangeControl(parent, LinkPlacement(id, x, y, width, height), id, text,
                                             FloatPoint{float(offsetX), float(offsetY)}, true, false));
    // key may be null, in which case no image is set; the tile row below is applied either way.
    if (key) m->AppearanceSetStateImage(0, key, row, 0);
    m->RangeControlSetTileRow(row);
    // The link is passed as the source of the text settings, so colour, size, alignment and font
    // must be chosen before the add call.
    m->SetText(*this);
    InstrumentPanelAttachControl(m, id);
    InstrumentPanelBindMenuControl(m, parameter, 0);
    return m;
}

// Unlike the menu display, this control receives its text box after construction and uses the
// plain binding. A null key again means no image.
widgets::PolySynthBigControl* InstrumentPanelLink::InstrumentPanelAddBigValueDisplay(
    int32_t id, int32_t parameter, int32_t x, int32_t y, int32_t width, int32_t height, int32_t textX,
    int32_t textY, int32_t textWidth, int32_t textHeight, const char* key, int32_t row) {
    auto* v = Made(new widgets::PolySynthBigControl(parent, LinkPlacement(id, x, y, width, height), id,
                                                    int32_t(textFont)));
    v->textRect = FloatRect{float(textX), float(textY), float(textX + textWidth), float(textY + textHeight)};
    if (key) v->AppearanceSetStateImage(0, key, row, 0);
    v->textStyle.SetText(*this);
    InstrumentPanelAttachControl(v, id);
    InstrumentPanelBindControl(v, parameter, 0);
    return v;
}

// The id goes only into the placement: the view is neither stored in a slot nor bound, so this
// call does not make it reachable through InstrumentPanelGetControl. Its size is that of the whole
// image, even when the image is a sheet.
widgets::TimerView* InstrumentPanelLink::InstrumentPanelAddTimerView(int32_t id, int32_t x, int32_t y,
                                                                     int32_t intervalMs, bool running,
                                                                     const char* key) {
    int32_t w, h;
    WholeImageSize(key, w, h);
    auto* t = Made(new (std::nothrow)
                       widgets::TimerView(parent, LinkPlacement(id, x, y, w, h), intervalMs, running));
    t->AppearanceSetStateImage(0, key, 0, 0);
    return t;
}

// A push button without an image, so there is nothing to measure and the caller must supply the
// size. Slot and binding work as for a button with a picture.
widgets::PushButton* InstrumentPanelLink::InstrumentPanelAddHotArea(int32_t id, int32_t parameter, int32_t x,
                                                                    int32_t y, int32_t width, int32_t height,
                                                                    int32_t toggle) {
    auto* b = Made(new (std::nothrow)
                       widgets::PushButton(parent, LinkPlacement(id, x, y, width, height), id, toggle));
    InstrumentPanelAttachControl(b, id);
    InstrumentPanelBindControl(b, parameter, 0);
    return b;
}

// The text box fills the whole control and the offset is one control width to the right. At 80 by
// 16 the box is 0,0,80,16 and the offset is 80,0. No image or tile row is set.
widgets::RangeControl* InstrumentPanelLink::InstrumentPanelAddMenuDisplay(int32_t id, int32_t parameter,
                                                                          int32_t x, int32_t y, int32_t width,
                                                                          int32_t height) {
    auto* m = Made(new (std::nothrow) widgets::RangeControl(parent, LinkPlacement(id, x, y, width, height),
                                                            id, FloatRect{0, 0, float(width), float(height)},
                                                            FloatPoint{float(width), 0}, true, false));
    m->SetText(*this);
    InstrumentPanelAttachControl(m, id);
    InstrumentPanelBindMenuControl(m, parameter, 0);
    return m;
}

// Leaves textRect as the control's constructor set it; InstrumentPanelAddValueDisplayEx is the
// variant that replaces it.
widgets::BitmapValueControl* InstrumentPanelLink::InstrumentPanelAddValueDisplay(int32_t id,
                                                                                 int32_t parameter, int32_t x,
                                                                                 int32_t y, int32_t width,
                                                                                 int32_t height) {
    auto* v = Made(new (std::nothrow) widgets::BitmapValueControl(
        parent, LinkPlacement(id, x, y, width, height), id, int32_t(textAlignment)));
    v->textStyle.SetText(*this);
    InstrumentPanelAttachControl(v, id);
    InstrumentPanelBindControl(v, parameter, 0);
    return v;
}

widgets::BitmapValueControl* InstrumentPanelLink::InstrumentPanelAddValueDisplayEx(
    int32_t id, int32_t parameter, int32_t x, int32_t y, int32_t width, int32_t height, int32_t textX,
    int32_t textY, int32_t textWidth, int32_t textHeight, const char* key, int32_t row) {
    auto* v = Made(new (std::nothrow) widgets::BitmapValueControl(
        parent, LinkPlacement(id, x, y, width, height), id, int32_t(textAlignment)));
    // Position plus size becomes edges, relative to the control, as in the menu display.
    v->textRect = FloatRect{float(textX), float(textY), float(textX + textWidth), float(textY + textHeight)};
    if (key) v->AppearanceSetStateImage(0, key, row, 0);
    v->textStyle.SetText(*this);
    InstrumentPanelAttachControl(v, id);
    InstrumentPanelBindControl(v, parameter, 0);
    return v;
}

// Both controls are looked up now, so add them before the link. A missing source returns null and
// creates nothing, so callers must be ready for that. A missing target does not stop the link: it
// is built with a null target.
widgets::PluginPanelPage* InstrumentPanelLink::InstrumentPanelAddValueLink(int32_t sourceId, int32_t targetId,
                                                                           int32_t value, int32_t part) {
    widgets::Control* source = InstrumentPanelGetControl(uint32_t(sourceId));
    if (!source) return nullptr; // the link lives under its source
    return Made(new (std::nothrow) widgets::PluginPanelPage(
        source, InstrumentPanelGetControl(uint32_t(targetId)), value, part));
}

// cx and cy are passed separately because they need not be half the size: the 34 by 34 knobs use
// 17,17, while the 36 by 30 one uses 20,16. The pointer is image 0 and the face image 2.
widgets::RotaryKnob* InstrumentPanelLink::AddKnob(int32_t id, int32_t parameter, int32_t x, int32_t y,
                                                  int32_t w, int32_t h, float cx, float cy,
                                                  const char* pointer, const char* face) {
    auto* k = Made(new widgets::RotaryKnob(parent, LinkPlacement(id, x, y, w, h), id, FloatPoint{cx, cy}, 0,
                                           228.0f, 312.0f, 0));
    k->AppearanceSetStateImage(0, pointer, 0, 0);
    k->AppearanceSetStateImage(2, face, 0, 0);
    // These three element settings are the same whatever size was passed in. A knob that needs
    // others has to replace them after this method returns, as PluckedKeyboardPanelAddLargeKnob
    // does.
    k->MultiControlSetElementPoint(FloatPoint{16, 16}, 0);
    k->MultiControlSetElementFloatA(18.0f, 0);
    k->MultiControlSetElementFloatB(30.0f, 0);
    InstrumentPanelAttachControl(k, id);
    InstrumentPanelBindControl(k, parameter, 0);
    return k;
}

// The size and end points are fixed, so a track image for this builder has to suit an 89 by 10
// control.
widgets::SliderControl* InstrumentPanelLink::AddSlider(int32_t id, int32_t parameter, int32_t x, int32_t y,
                                                       const char* track, const char* thumb, bool centred) {
    // The thumb travels from x 7 to x 81 at a constant y of 6, a run of 74.
    auto* s = Made(new widgets::SliderControl(parent, LinkPlacement(id, x, y, 89, 10), id, FloatPoint{7, 6},
                                              FloatPoint{81, 6}));
    s->AppearanceSetStateImage(2, track, 0, 0);
    s->AppearanceSetStateImage(0, thumb, 0, 0);
    // 44 is the midpoint of the travel, (7 + 81) / 2, so a centred slider has its origin halfway
    // between the two ends. If the end points change, this must change with them.
    if (centred) s->ValueControlSetPartOrigin(FloatPoint{44, 6}, 0);
    s->ValueControlSetPartSize(FloatPoint{7, 6}, 0);
    InstrumentPanelAttachControl(s, id);
    InstrumentPanelBindControl(s, parameter, 0);
    return s;
}

// ---- OrganPanelLink ----

OrganPanelLink::OrganPanelLink(PanelPlugin* p) : InstrumentPanelLink(p) {
    // The base constructor has already run, so this replaces its zero text size. The font is read
    // from the defaults once, when the link is built.
    textSize = 9.0f;
    textAlignment = 5;
    textFont = graphics::DefaultText().textFont;
}

widgets::RotaryKnob* OrganPanelLink::OrganPanelAddKnob(int32_t id, int32_t parameter, int32_t x, int32_t y) {
    return AddKnob(id, parameter, x, y, 34, 34, 17, 17, "tok9_thumb_03", "tok9_rad_01");
}

// Differs from OrganPanelAddKnob in the face image alone.
widgets::RotaryKnob* OrganPanelLink::OrganPanelAddKnobRad04(int32_t id, int32_t parameter, int32_t x,
                                                            int32_t y) {
    return AddKnob(id, parameter, x, y, 34, 34, 17, 17, "tok9_thumb_03", "tok9_rad_04");
}

// The control is wider than it is high, and its centre is right of and below the middle (18,15).
widgets::RotaryKnob* OrganPanelLink::OrganPanelAddKnobWide(int32_t id, int32_t parameter, int32_t x,
                                                           int32_t y) {
    return AddKnob(id, parameter, x, y, 36, 30, 20, 16, "tok9_thumb_03", "tok9_rad_02");
}

// Repeats the steps of AddKnob instead of calling it, because that method creates a plain
// RotaryKnob. A change to the shared attach or bind order has to be made in both.
widgets::KnobWithCover* OrganPanelLink::OrganPanelAddCoverKnob(int32_t id, int32_t parameter, int32_t x,
                                                               int32_t y) {
    auto* k = Made(new widgets::KnobWithCover(parent, LinkPlacement(id, x, y, 66, 58), id,
                                              FloatPoint{32.5f, 28.5f}, 22, 270, -33, 0));
    k->AppearanceSetStateImage(0, "tok9_thumb_02", 0, 0);
    k->AppearanceSetStateImage(2, "tok9_rad_03", 0, 0);
    k->MultiControlSetElementPoint(FloatPoint{28.5f, 32.5f}, 0);
    k->MultiControlSetElementFloatA(22.0f, 0);
    k->MultiControlSetElementFloatB(35.0f, 0);
    InstrumentPanelAttachControl(k, id);
    InstrumentPanelBindControl(k, parameter, 0);
    return k;
}

widgets::SliderControl* OrganPanelLink::OrganPanelAddSlider(int32_t id, int32_t parameter, int32_t x,
                                                            int32_t y) {
    return AddSlider(id, parameter, x, y, "tok9_lin_02", "tok9_thumb_01", false);
}

// Uses a different track image from the plain slider and sets the origin at the middle of the
// travel.
widgets::SliderControl* OrganPanelLink::OrganPanelAddCentredSlider(int32_t id, int32_t parameter, int32_t x,
                                                                   int32_t y) {
    return AddSlider(id, parameter, x, y, "tok9_lin_01", "tok9_thumb_01", true);
}

// minimum and maximum are the points for the lowest and highest value, in the control's own
// coordinates, and their order sets the direction. Only image 2, the track, is set, and the part
// size is zero.
widgets::OrganLinearControl* OrganPanelLink::AddBar(int32_t id, int32_t parameter, int32_t x, int32_t y,
                                                    int32_t w, int32_t h, FloatPoint minimum,
                                                    FloatPoint maximum, const char* track) {
    auto* b = Made(new (std::nothrow) widgets::OrganLinearControl(parent, LinkPlacement(id, x, y, w, h), id,
                                                                  minimum, maximum));
    b->AppearanceSetStateImage(2, track, 0, 0);
    b->ValueControlSetPartSize(FloatPoint{0, 0}, 0);
    InstrumentPanelAttachControl(b, id);
    InstrumentPanelBindControl(b, parameter, 0);
    return b;
}

widgets::OrganLinearControl* OrganPanelLink::OrganPanelAddVerticalBar(int32_t id, int32_t parameter,
                                                                      int32_t x, int32_t y) {
    // The minimum lies at y 65, the bottom edge, and the maximum at y 0, so the value rises
    // upwards over the full height.
    return AddBar(id, parameter, x, y, 12, 65, FloatPoint{0, 65}, FloatPoint{0, 0}, "tok9_lin_03");
}

widgets::OrganLinearControl* OrganPanelLink::OrganPanelAddVerticalBarInset(int32_t id, int32_t parameter,
                                                                           int32_t x, int32_t y) {
    // Same travel as the other vertical bar, but 3 in from the left edge.
    return AddBar(id, parameter, x, y, 12, 65, FloatPoint{3, 65}, FloatPoint{3, 0}, "tok9_lin_04");
}

widgets::OrganLinearControl* OrganPanelLink::OrganPanelAddHorizontalBar(int32_t id, int32_t parameter,
                                                                        int32_t x, int32_t y) {
    // The minimum is at x 52 and the maximum at x 1, so the value grows from right to left over 51
    // of the 53 width.
    return AddBar(id, parameter, x, y, 53, 13, FloatPoint{52, 4}, FloatPoint{1, 4}, "tok9_lin_05");
}

widgets::RangeControl* OrganPanelLink::OrganPanelAddButtonRow3(int32_t id, int32_t parameter, int32_t x,
                                                               int32_t y, int32_t w, int32_t h) {
    // Text starts 9 in and is w - 9 wide, so it ends at the right edge: w 60 gives 9 to 60. Keep w
    // above 9, or the box has no width. The offset w,0 matches the plain menu display.
    return InstrumentPanelAddMenuDisplayEx(id, parameter, x, y, w, h, 9, 0, w - 9, h, w, 0, "tok9_button_08",
                                           3);
}

widgets::BitmapValueControl* OrganPanelLink::OrganPanelAddValueField(int32_t id, int32_t parameter, int32_t x,
                                                                     int32_t y, int32_t w, int32_t h) {
    // The organ fields and buttons share one sheet and differ by row: 0 for the button, 1 for the
    // value button, 2 here and 3 for OrganPanelAddButtonRow3.
    return InstrumentPanelAddValueDisplayEx(id, parameter, x, y, w, h, 9, 0, w - 9, h, "tok9_button_08", 2);
}

widgets::RangeControl* OrganPanelLink::OrganPanelAddButton(int32_t id, int32_t parameter, int32_t x,
                                                           int32_t y, int32_t w, int32_t h) {
    return InstrumentPanelAddMenuDisplayEx(id, parameter, x, y, w, h, 9, 0, w - 9, h, w, 0, "tok9_button_08",
                                           0);
}

widgets::PolySynthBigControl* OrganPanelLink::OrganPanelAddValueButton(int32_t id, int32_t parameter,
                                                                       int32_t x, int32_t y, int32_t w,
                                                                       int32_t h) {
    // Row 1 of the shared sheet, with the same 9 inset for the text.
    return InstrumentPanelAddBigValueDisplay(id, parameter, x, y, w, h, 9, 0, w - 9, h, "tok9_button_08", 1);
}

// Mirrors InstrumentPanelAddButton step for step but creates an OrganButton, so a change to one
// usually belongs in the other. The size again comes from one tile of the image.
widgets::OrganButton* OrganPanelLink::OrganPanelAddSwitch(int32_t id, int32_t parameter, int32_t x, int32_t y,
                                                          const char* key, int32_t row, int32_t toggle) {
    int32_t w, h;
    ImageSize(key, w, h);
    auto* b = Made(new widgets::OrganButton(parent, LinkPlacement(id, x, y, w, h), id, toggle));
    b->AppearanceSetStateImage(0, key, 0, 0);
    b->PushButtonSetTileRow(row);
    InstrumentPanelAttachControl(b, id);
    InstrumentPanelBindControl(b, parameter, 0);
    return b;
}

// ---- PluckedKeyboardPanelLink ----

PluckedKeyboardPanelLink::PluckedKeyboardPanelLink(PanelPlugin* p) : InstrumentPanelLink(p) {
    // Same text settings as the organ link; size 9 replaces the base's zero.
    textSize = 9.0f;
    textAlignment = 5;
    textFont = graphics::DefaultText().textFont;
}

widgets::RotaryKnob* PluckedKeyboardPanelLink::PluckedKeyboardPanelAddKnob(int32_t id, int32_t parameter,
                                                                           int32_t x, int32_t y) {
    return AddKnob(id, parameter, x, y, 34, 34, 17, 17, "rak5_thumb_03", "rak5_rad_01");
}

widgets::RotaryKnob* PluckedKeyboardPanelLink::PluckedKeyboardPanelAddLargeKnob(int32_t id, int32_t parameter,
                                                                                int32_t x, int32_t y) {
    widgets::RotaryKnob* k =
        AddKnob(id, parameter, x, y, 54, 53, 26.5f, 26.5f, "rak5_thumb_02", "rak5_rad_02");
    // AddKnob has just applied its fixed element settings, so these must come afterwards: the
    // point goes from 16,16 to 26.5,26.5, the first float from 18 to 22 and the second from 30 to
    // 35. The knob is already attached and bound by now.
    k->MultiControlSetElementPoint(FloatPoint{26.5f, 26.5f}, 0);
    k->MultiControlSetElementFloatA(22.0f, 0);
    k->MultiControlSetElementFloatB(35.0f, 0);
    return k;
}

// Built directly because AddBar belongs to the organ link, which is not a base of this class. The
// value rises from y 65 to y 0 at x 7, leaving 2 of the 67 height below the minimum.
widgets::OrganLinearControl*
PluckedKeyboardPanelLink::PluckedKeyboardPanelAddVerticalSlider(int32_t id, int32_t parameter, int32_t x,
                                                                int32_t y) {
    auto* b = Made(new (std::nothrow) widgets::OrganLinearControl(parent, LinkPlacement(id, x, y, 16, 67), id,
                                                                  FloatPoint{7, 65}, FloatPoint{7, 0}));
    b->AppearanceSetStateImage(2, "rak5_lin_03", 0, 0);
    b->ValueControlSetPartSize(FloatPoint{0, 0}, 0);
    InstrumentPanelAttachControl(b, id);
    InstrumentPanelBindControl(b, parameter, 0);
    return b;
}

widgets::SliderControl* PluckedKeyboardPanelLink::PluckedKeyboardPanelAddPlainSlider(int32_t id,
                                                                                     int32_t parameter,
                                                                                     int32_t x, int32_t y) {
    return AddSlider(id, parameter, x, y, "rak5_lin_02", "rak5_thumb_01", false);
}

// Shares size, travel and thumb with the plain slider; the track image and the middle origin at x
// 44 set it apart.
widgets::SliderControl* PluckedKeyboardPanelLink::PluckedKeyboardPanelAddBipolarSlider(int32_t id,
                                                                                       int32_t parameter,
                                                                                       int32_t x, int32_t y) {
    return AddSlider(id, parameter, x, y, "rak5_lin_01", "rak5_thumb_01", true);
}

widgets::RangeControl* PluckedKeyboardPanelLink::PluckedKeyboardPanelAddMenuDisplay(int32_t id,
                                                                                    int32_t parameter,
                                                                                    int32_t x, int32_t y,
                                                                                    int32_t w, int32_t h) {
    // Row 0 of the sheet that the big value display uses at row 1. The text runs from 9 to w, so w
    // must exceed 9.
    return InstrumentPanelAddMenuDisplayEx(id, parameter, x, y, w, h, 9, 0, w - 9, h, w, 0, "rak5_button_09",
                                           0);
}

widgets::PolySynthBigControl*
PluckedKeyboardPanelLink::PluckedKeyboardPanelAddBigValueDisplay(int32_t id, int32_t parameter, int32_t x,
                                                                 int32_t y, int32_t w, int32_t h) {
    // The text width is w - 9 to make up for the 9 inset; change both numbers together to keep the
    // text ending at the right edge.
    return InstrumentPanelAddBigValueDisplay(id, parameter, x, y, w, h, 9, 0, w - 9, h, "rak5_button_09", 1);
}

} // namespace mizar::plugins
