/*
 * Runs an interactive view that owns a set of values keyed by id, turns presses, drags and keys
 * into value changes, and reports them through its link port. A press hit-tests a part, acquires a
 * draw port and begins a gesture; drags update the tracked part; the release ends tracking,
 * removes the value tip and gives the port back. Value changes go to the hooks first, then to the
 * redraw, then to the listeners. The last pointer position, modifiers, pressed part and id cursor
 * live in one state shared by all controls, so they describe the latest event or iteration and not
 * a particular control.
 */
#include "widgets/core/control.h"

#include "graphics/engine.h"
#include "graphics/exceptions.h"
#include "graphics/port_state.h"
#include "graphics/ports.h"
#include "widgets/core/panel_root.h"
#include "widgets/core/toolkit_state.h"
#include "widgets/core/view_placement.h"

#include "offscreen_reuse.h"

#include <cmath>
#include <cstring>
#include <new>

namespace mizar::widgets {

using graphics::GImage;
using graphics::ImageFormat;
using graphics::IntRect;
using graphics::RefPtr;

namespace {

ControlSharedState& Shared() {
    return WidgetsState().control;
}

// Left and top edges belong to the rectangle, right and bottom do not, so a point on the border of
// two adjoining rectangles hits just one.
bool InsideRect(const FloatRect& r, FloatPoint p) {
    return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}

// Halves go up on both sides of zero: 14.5 gives 15 and -14.5 gives -14.
int32_t RoundHalfUp(float v) {
    return int32_t(std::floor(v + 0.5f));
}

// An empty size or an error from the engine gives null, so callers test the result and need no
// handler of their own.
RefPtr<GImage> NewImage(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return nullptr;
    try {
        return graphics::GImageCreateSized(w, h, ImageFormat::Bgra32);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The port drawing panel coordinates onto an image that holds `area` of the panel (the one kept in
// `kept` where it is free).
RefPtr<DrawPort> AreaPort(RefPtr<graphics::OffscreenPort>& kept, const RefPtr<GImage>& image,
                          const IntRect& area) {
    RefPtr<DrawPort> port = detail::FreshOffscreenPort(kept, image);
    if (!port) return nullptr;
    // Moves the area's corner to pixel 0, 0: with area.left at 100, panel x 105 lands on image
    // column 5.
    port->deviceOffset = FloatPoint{float(-area.left), float(-area.top)};
    port->SetPortOrigin(FloatPoint{0, 0});
    return port;
}

// The parts of rectangle a that lie outside b (at most four).
int32_t RectMinus(const IntRect& a, const IntRect& b, IntRect out[4]) {
    IntRect cut{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    // Without an overlap the whole of a is left over. If b covers a, none of the tests below holds
    // and the count is 0.
    if (cut.left >= cut.right || cut.top >= cut.bottom) {
        out[0] = a;
        return 1;
    }
    int32_t n = 0;
    // Top and bottom strips take the full width, and the side strips only the height of the
    // overlap, so no pixel is in two pieces. For a = (0, 0, 45, 15) and b = (5, 5, 50, 20) the
    // pieces are (0, 0, 45, 5) and (0, 5, 5, 15).
    if (a.top < cut.top) out[n++] = IntRect{a.left, a.top, a.right, cut.top};
    if (cut.bottom < a.bottom) out[n++] = IntRect{a.left, cut.bottom, a.right, a.bottom};
    if (a.left < cut.left) out[n++] = IntRect{a.left, cut.top, cut.left, cut.bottom};
    if (cut.right < a.right) out[n++] = IntRect{cut.right, cut.top, a.right, cut.bottom};
    return n;
}

} // namespace

ValueTip::ValueTip() {
    graphics::PixelTransferInit(boxTransfer, graphics::TransferMode::Over, graphics::ChannelMask::All, 255);
}

ValueTip::~ValueTip() = default;

// ---- construction ----

Control::Control(View* parent, const ViewPlacement& placement, int32_t t, int32_t initial, int32_t minimum,
                 int32_t maximum, int32_t count)
    : View(parent, placement), tag(t) {
    CreateValues(initial, minimum, maximum, count);
}

Control::Control(View* parent, int32_t viewId, int32_t t, int32_t initial, int32_t minimum, int32_t maximum,
                 int32_t count)
    : View(parent, viewId, FloatRect{}, true, true), tag(t) {
    CreateValues(initial, minimum, maximum, count);
}

// Ids run from 0 to count - 1, and an id whose value cannot be created is left out. The value
// hooks are not run here; ViewPanelOpened runs them for each value once the panel is open.
void Control::CreateValues(int32_t initial, int32_t minimum, int32_t maximum, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        RefPtr<ControlValue> v;
        if (!ControlValueCreate(v, nullptr, nullptr, minimum, maximum, 0)) continue;
        v->ControlValueSet(initial);
        values[i] = v;
    }
}

Control::~Control() {
    timer.Stop();
    linkPort.LinkPortDetachAll(false);
    if (drawPort) ViewReleasePort(drawPort);
    valueTip.reset();
    backgroundImage = nullptr;
    values.clear();
    // A control destroyed in mid-press would otherwise leave pressActive raised, and
    // ViewOnHoverChanged would stay silent for every control.
    if (Shared().pressActive && (controlFlags & ControlFlag::Busy)) Shared().pressActive = 0;
}

// ---- values ----

ControlValue* Control::ControlFindValue(int32_t id) const {
    auto it = values.find(id);
    return it == values.end() ? nullptr : it->second.get();
}

bool Control::ControlDefineValue(int32_t value, int32_t minimum, int32_t maximum, int32_t id) {
    if (ControlValue* v = ControlFindValue(id)) {
        // The range is set before the value, so that the value is applied against the new limits
        // and not the old ones.
        v->ControlValueSetMin(minimum);
        v->ControlValueSetMax(maximum);
        v->ControlValueSet(value);
    } else {
        RefPtr<ControlValue> created;
        if (!ControlValueCreate(created, nullptr, nullptr, minimum, maximum, 0)) return false;
        created->ControlValueSet(value);
        values[id] = created;
    }
    // The hooks run in this order for new and existing values alike: defined, range, value.
    // Nothing is broadcast to listeners.
    ControlValueDefined(id);
    ControlRangeChanged(id);
    ControlValueChanged(false, false, false, id);
    return true;
}

bool Control::ControlRemoveValue(int32_t id) {
    return values.erase(id) > 0;
}

bool Control::ControlRemoveAllValues() {
    values.clear();
    return true;
}

// Answers true only when the stored value really changed. With notify it opens a gesture but does
// not close it; the caller must follow with ControlEndGesture, as the key and reset paths do.
bool Control::ControlSetValueFromUser(int32_t value, bool redrawNow, bool notify, bool reportFlag, int32_t id,
                                      int32_t gestureKind) {
    ControlValue* v = ControlFindValue(id);
    if (!v) return false;
    const int32_t old = v->ControlValueGet();
    if (value == old) return false;
    v->ControlValueSet(value);
    // The value is read back because it may not take the request. If it stood at 100 and still
    // reads 100 after a request for 101, there is no hook, redraw or report.
    if (v->ControlValueGet() == old) return false;
    ControlValueChanged(redrawNow, notify, reportFlag, id);
    ViewSetPanelEdited(true);
    if (redrawNow) ViewRedrawNow(nullptr, nullptr);
    if (notify) {
        ControlBeginGesture(gestureKind, id);
        ControlBroadcastValue(reportFlag, id);
    }
    return true;
}

// Unlike ControlSetValueFromUser, this runs the hook and marks the panel edited even when the
// value stays the same, and it opens no gesture.
bool Control::ControlSetValueFromFloat(float value, bool redrawNow, bool notify, bool reportFlag, int32_t id,
                                       int32_t) {
    ControlValue* v = ControlFindValue(id);
    if (!v) return false;
    v->ControlValueSetFloat(value);
    ControlValueChanged(redrawNow, notify, reportFlag, id);
    ViewSetPanelEdited(true);
    if (redrawNow) {
        // During a press the port already held is used. Otherwise one is acquired just for this
        // redraw.
        if (DrawPort* port = ControlGetDrawPort()) {
            ViewDraw(port);
        } else if (!(controlFlags & ControlFlag::Busy)) {
            // Busy is raised around the drawing so that a nested call from within it does not
            // acquire a port and draw again.
            controlFlags |= ControlFlag::Busy;
            DrawPort* window = nullptr;
            if (ViewAcquirePort(window)) {
                ViewDraw(window);
                ViewReleasePort(window);
            }
            controlFlags &= ~ControlFlag::Busy;
        }
    }
    if (notify) ControlBroadcastValue(reportFlag, id);
    return true;
}

// Takes a snapshot of the ids, so values may be added or removed while walking. The snapshot and
// its cursor are shared, so starting a walk on another control ends this one.
bool Control::ControlFirstValueId() {
    ControlSharedState& s = Shared();
    s.cursorIds.clear();
    for (const auto& entry : values)
        s.cursorIds.push_back(entry.first);
    s.cursor = 0;
    return !s.cursorIds.empty();
}

int32_t Control::ControlNextValueId() {
    ControlSharedState& s = Shared();
    // The 0 returned at the end is also a valid id; use ControlHasMoreValueIds to tell when to
    // stop.
    return s.cursor < s.cursorIds.size() ? s.cursorIds[s.cursor++] : 0;
}

bool Control::ControlHasMoreValueIds() const {
    return Shared().cursor < Shared().cursorIds.size();
}

// Takes the first match in the map's order. When there is none, out is left untouched.
bool Control::ControlFindValueByParam(int32_t parameter, int32_t& out) const {
    for (const auto& entry : values)
        if (entry.second->param == parameter) {
            out = entry.first;
            return true;
        }
    return false;
}

// The answer says whether the id had a value before, not whether one was attached.
bool Control::ControlAttachValue(const RefPtr<ControlValue>& value, int32_t id) {
    auto it = values.find(id);
    const bool replaced = it != values.end();
    // The map never holds a null value: attaching none to an id takes its value away.
    if (replaced && value)
        it->second = value;
    else if (replaced)
        values.erase(it);
    else if (value)
        values[id] = value;
    // Before the panel opens the hook is held back, since ViewPanelOpened will run it for each
    // value then present.
    if (flags & ViewFlag::Opened) ControlValueDefined(id);
    return replaced;
}

// An unknown id reads as 0, as in the getters below, so the result does not tell a missing value
// from one that is 0.
int32_t Control::ControlGetValue(int32_t id) const {
    ControlValue* v = ControlFindValue(id);
    return v ? v->ControlValueGet() : 0;
}
int32_t Control::ControlGetValueMin(int32_t id) const {
    ControlValue* v = ControlFindValue(id);
    return v ? v->minimum : 0;
}
int32_t Control::ControlGetValueMax(int32_t id) const {
    ControlValue* v = ControlFindValue(id);
    return v ? v->maximum : 0;
}
int32_t Control::ControlGetValueSpan(int32_t id) const {
    ControlValue* v = ControlFindValue(id);
    return v ? v->maximum - v->minimum : 0;
}
float Control::ControlGetValueNormalized(int32_t id) const {
    ControlValue* v = ControlFindValue(id);
    return v ? v->position : 0.0f;
}
int32_t Control::ControlGetPressValue(int32_t id) const {
    ControlValue* v = ControlFindValue(id);
    return v ? v->pressValue : 0;
}
void Control::ControlSetPressValue(int32_t value, int32_t id) {
    if (ControlValue* v = ControlFindValue(id)) v->ControlValueSetPressValue(value);
}
// The value hook runs only if the new limit moved the value; the range hook runs either way.
// Listeners are not told.
void Control::ControlSetValueMin(int32_t value, int32_t id) {
    ControlValue* v = ControlFindValue(id);
    if (!v) return;
    const int32_t old = v->ControlValueGet();
    v->ControlValueSetMin(value);
    ControlRangeChanged(id);
    if (v->ControlValueGet() != old) ControlValueChanged(false, false, false, id);
}
void Control::ControlSetValueMax(int32_t value, int32_t id) {
    ControlValue* v = ControlFindValue(id);
    if (!v) return;
    const int32_t old = v->ControlValueGet();
    v->ControlValueSetMax(value);
    ControlRangeChanged(id);
    if (v->ControlValueGet() != old) ControlValueChanged(false, false, false, id);
}
std::string Control::ControlGetValueText(int32_t id) const {
    ControlValue* v = ControlFindValue(id);
    return v ? v->text : std::string();
}
std::string Control::ControlGetValueUnit(int32_t id) const {
    ControlValue* v = ControlFindValue(id);
    return v ? v->unit : std::string();
}
// Setting the text also clears the unit, so the unit must be set after it. Null counts as empty.
void Control::ControlSetValueText(const char* text, int32_t id) {
    if (ControlValue* v = ControlFindValue(id)) {
        v->text = text ? text : "";
        v->unit.clear();
    }
}
void Control::ControlSetValueUnit(const char* text, int32_t id) {
    if (ControlValue* v = ControlFindValue(id)) v->unit = text ? text : "";
}
void Control::ControlSetValueDefault(int32_t value, int32_t id) {
    if (ControlValue* v = ControlFindValue(id)) v->defaultValue = value;
}
int32_t Control::ControlGetValueParam(int32_t id) const {
    ControlValue* v = ControlFindValue(id);
    return v ? v->param : 0;
}
void Control::ControlSetValueParam(int32_t p, int32_t id) {
    if (ControlValue* v = ControlFindValue(id)) v->param = p;
}
int32_t Control::ControlGetValueParam2(int32_t id) const {
    ControlValue* v = ControlFindValue(id);
    return v ? v->param2 : 0;
}
void Control::ControlSetValueParam2(int32_t p, int32_t id) {
    if (ControlValue* v = ControlFindValue(id)) v->param2 = p;
}
// Reads the stored 32-bit word as a float without converting it: the word 0x3F800000 reads as 1.0.
// Copying the bytes avoids the aliasing rules that a pointer cast would break.
float Control::ControlGetValueAux(int32_t id) const {
    ControlValue* v = ControlFindValue(id);
    if (!v) return 0.0f;
    float f;
    static_assert(sizeof f == sizeof v->aux);
    std::memcpy(&f, &v->aux, sizeof f);
    return f;
}
void Control::ControlSetValueAux(uint32_t word, int32_t id) {
    if (ControlValue* v = ControlFindValue(id)) v->ControlValueSetAux(word);
}

// The text is built in a buffer shared by all controls, and the next call on any of them
// overwrites it. Copy the result if it has to last.
const std::string& Control::ControlGetValueFullText(int32_t id) {
    std::string& buffer = Shared().fullText;
    ControlValue* v = ControlFindValue(id);
    buffer = v ? v->text + v->unit : std::string();
    return buffer;
}

void Control::ControlSetResetEnabled(bool on) {
    controlFlags =
        on ? (controlFlags | ControlFlag::ResetEnabled) : (controlFlags & ~ControlFlag::ResetEnabled);
}

// ---- reports ----

void Control::Send(int32_t code, int32_t argB) {
    linkPort.LinkPortBroadcast(ValuePort(code, id, argB, 1.0f, true));
}

// A tag of 0 makes the control silent for value reports. The value travels both as an integer and
// as a float.
void Control::ControlBroadcastValue(bool reportFlag, int32_t valueId) {
    ControlValue* v = ControlFindValue(valueId);
    if (tag == 0 || !v) return;
    const int32_t value = v->ControlValueGet();
    linkPort.LinkPortBroadcast(ValuePort(tag, valueId, value, float(value), reportFlag));
}

// The bit kept in the value makes sure one begin is sent per gesture, however many changes follow.
// Under a root without a hoverView nothing is opened or sent.
void Control::ControlBeginGesture(int32_t kind, int32_t valueId) {
    if (root && !root->hoverView) return;
    ControlValue* v = ControlFindValue(valueId);
    if (!v || (v->gestureBits & kind)) return;
    v->gestureBits |= kind;
    if (kind == kGestureDrag) Send(ControlCode::DragBegin, valueId);
    if (kind == kGestureEdit) Send(ControlCode::EditBegin, valueId);
}

void Control::ControlEndGesture(int32_t kind) {
    if (root && !root->hoverView) return;
    for (auto& entry : values) {
        ControlValue& v = *entry.second;
        const int32_t open = v.gestureBits & kind;
        if (!open) continue;
        // Cleared before sending, so a listener that calls back in does not get a second end
        // report. Values without an open gesture of this kind send nothing.
        v.gestureBits &= ~open;
        if (open & kGestureDrag) Send(ControlCode::DragEnd, entry.first);
        if (open & kGestureEdit) Send(ControlCode::EditEnd, entry.first);
    }
}

// ---- the press protocol ----

ControlPart& Control::ControlHitTest(ControlPart& out, FloatPoint point) {
    ControlOnHitTest(out, point);
    // A hit counts only if the background image can be had. On success the image stays held, so a
    // press that stops early must release it, as the branches in Press do.
    if (out.part != 0 && !ControlBuildBackgroundImage()) out = ControlPart{0, -1};
    return out;
}

bool Control::ControlContainsPoint(FloatPoint point, ControlPart*) {
    FloatRect content;
    return InsideRect(ViewGetContentRect(content), point);
}

// The hook runs first, so the tip shows the value the hook has just set.
void Control::ControlTrackUpdate(ControlPart* part, bool inside, bool wasInside) {
    ControlOnTrackUpdate(part, inside, wasInside);
    if (valueTip) DrawValueTip();
}

// The background image is released after the hook, which can therefore still draw with it.
void Control::ControlTrackEnd(ControlPart* part, bool inside) {
    ControlOnTrackEnd(part, inside);
    ControlReleaseBackgroundImage();
}

// The shared copy outlives the release, which resets only tracked; ViewOnKeyChar relies on it to
// know which value the keys step.
void Control::ControlSetTrackedPart(ControlPart part) {
    tracked = part;
    Shared().lastPressedPart = part.part;
    Shared().lastPressedId = part.id;
}

uint32_t Control::ControlGetLastModifiers() const {
    return Shared().lastModifiers;
}

// Converts the event from panel to local coordinates and stores that point, unscaled, with the
// modifiers.
FloatPoint Control::RecordEvent(const PanelInputEvent& event) {
    FloatPoint p{float(event.x), float(event.y)};
    ViewPanelToLocalPoint(p);
    Shared().lastPoint = p;
    Shared().lastModifiers = event.extra;
    return p;
}

FloatPoint Control::DragScaled(FloatPoint p) {
    int32_t mode = 0;
    if (controlFlags & ControlFlag::Fine)
        mode = 2;
    else if (controlFlags & ControlFlag::ScaledDrag)
        mode = 1;
    // Fine takes precedence over ScaledDrag, and without either the point passes unchanged.
    if (mode == 0) return p;
    const float s = ControlGetDragScale(tracked.id, mode);
    // Only the distance from the press point is scaled, so the drag starts without a jump. With a
    // press at x = 100, the pointer at 140 and a scale of 0.1, the control sees 104.
    return FloatPoint{pressPoint.x + (p.x - pressPoint.x) * s, pressPoint.y + (p.y - pressPoint.y) * s};
}

void Control::ViewOnMouseButton(const PanelInputEvent& event, bool down, intptr_t) {
    if (down)
        Press(event);
    else
        PointerReleased(event);
}

void Control::Press(const PanelInputEvent& event) {
    const FloatPoint p = RecordEvent(event);
    pressPoint = p;
    grabOffset = FloatPoint{0, 0};
    ControlPart hit;
    ControlHitTest(hit, p);
    ControlSetTrackedPart(hit);
    // A position of exactly 0, 0 counts as not yet placed: a press at (40, 30) then puts the tip
    // at (55, 15). The (0, -15) given by ControlSetValueTip is not zero and is kept.
    if (valueTip && valueTip->position.x == 0 && valueTip->position.y == 0)
        ControlSetValueTipPosition(FloatPoint{pressPoint.x + 15, pressPoint.y - 15});
    if (tracked.part <= 0) return;
    if ((event.extra & ModifierCtrl) && (controlFlags & ControlFlag::ResetEnabled)) {
        // Walks a copy of the map, because the hooks and listeners called for each value may add
        // or remove values. The copy also keeps each value alive until its turn is over.
        for (auto& entry : std::map<int32_t, RefPtr<ControlValue>>(values)) {
            ControlSetValueFromUser(entry.second->defaultValue, false, true, true, entry.first, kGestureEdit);
            ControlEndGesture(kGestureEdit);
        }
        // One redraw serves all the values, which is why each change above asks for none.
        ViewRedrawNow(nullptr, nullptr);
        // With no tracked part, the drags and the release that follow this press do nothing to the
        // values.
        tracked.part = 0;
        ControlReleaseBackgroundImage();
        return;
    }
    // Shift is read only here, so fine dragging lasts until the release even if the key is let go
    // earlier.
    if (event.extra & ModifierShift) controlFlags |= ControlFlag::Fine;
    if (drawPort) ViewReleasePort(drawPort);
    if (!ViewAcquirePort(drawPort) || !drawPort) {
        // Without a port nothing is tracked: later drags and the release change and draw nothing.
        drawPort = nullptr;
        tracked.part = 0;
        controlFlags &= ~ControlFlag::Fine;
        ControlReleaseBackgroundImage();
        return;
    }
    controlFlags = (controlFlags | ControlFlag::Inside) & ~ControlFlag::WasInside;
    // Stored before any hook can change the value, so it is the value the drag started from.
    ControlSetPressValue(ControlGetValue(tracked.id), tracked.id);
    controlFlags |= ControlFlag::Busy;
    // From here hover reports are held back for every control until the release.
    Shared().pressActive = 1;
    // The begin report goes out before the tracking hooks run, so listeners see it ahead of the
    // drag's value changes.
    ControlBeginGesture(kGestureDrag, tracked.id);
    ControlTrackBegin(&tracked);
    ControlTrackUpdate(&tracked, true, false);
}

void Control::ViewOnMouseDrag(const PanelInputEvent& event) {
    if (tracked.part <= 0) return;
    const FloatPoint p = DragScaled(RecordEvent(event));
    // The hooks read the pointer from the shared state, scaled as the control sees it.
    Shared().lastPoint = p;
    // The old Inside state must be read before the flags are rewritten, since it becomes
    // WasInside.
    const bool was = (controlFlags & ControlFlag::Inside) != 0;
    const bool inside = ControlContainsPoint(p, &tracked);
    controlFlags = (controlFlags & ~(ControlFlag::Inside | ControlFlag::WasInside)) |
                   (inside ? ControlFlag::Inside : 0u) | (was ? ControlFlag::WasInside : 0u);
    ControlTrackUpdate(&tracked, inside, was);
}

void Control::PointerReleased(const PanelInputEvent& event) {
    ControlSharedState& s = Shared();
    const FloatPoint local = RecordEvent(event);
    if (tracked.part <= 0) {
        // A press that tracked nothing still has its flags lowered here, with no hook and no
        // report.
        controlFlags &= ~(ControlFlag::Busy | ControlFlag::Fine);
        s.pressActive = 0;
        return;
    }
    const FloatPoint p = DragScaled(local);
    s.lastPoint = p;
    const bool was = (controlFlags & ControlFlag::Inside) != 0;
    // A release counts as inside only if the scaled point lies in the content and the raw event
    // position lies in hotRect. After fine dragging the two can differ widely.
    const bool inside =
        ControlContainsPoint(p, &tracked) && InsideRect(hotRect, FloatPoint{float(event.x), float(event.y)});
    controlFlags = (controlFlags & ~(ControlFlag::Inside | ControlFlag::WasInside)) |
                   (inside ? ControlFlag::Inside : 0u) | (was ? ControlFlag::WasInside : 0u);
    ControlTrackUpdate(&tracked, inside, was);
    // The press is over before the end hook runs, so hover reports sent from within it are no
    // longer held back.
    controlFlags &= ~ControlFlag::Busy;
    s.pressActive = 0;
    ControlTrackEnd(&tracked, inside);
    // The tip is removed while drawPort is still held, because the saved pixels are put back
    // through it.
    RemoveValueTip();
    tracked.part = 0;
    tracked.id = -1;
    if (drawPort) ViewReleasePort(drawPort);
    controlFlags &= ~(ControlFlag::Inside | ControlFlag::WasInside);
    // Sent after the end hook, so a value change made there still falls within the drag gesture.
    ControlEndGesture(kGestureDrag);
    controlFlags &= ~(ControlFlag::Busy | ControlFlag::Fine);
    s.pressActive = 0;
}

// Only '+' and '-' are handled, and only after a press has hit a part. Other characters answer
// false and are left to the caller.
bool Control::ViewOnKeyChar(int32_t character) {
    const ControlSharedState& s = Shared();
    if (s.lastPressedPart == 0) return false;
    int32_t step = 0;
    if (character == '+') step = 1;
    if (character == '-') step = -1;
    if (step == 0) return false;
    const int32_t valueId = s.lastPressedId;
    // Added in 64 bits: a value at INT32_MAX plus 1 would overflow an int32. Such a step is
    // skipped, yet the key still counts as handled.
    const int64_t next = int64_t(ControlGetValue(valueId)) + step;
    if (next >= INT32_MIN && next <= INT32_MAX)
        ControlSetValueFromUser(int32_t(next), true, true, true, valueId, kGestureEdit);
    ControlEndGesture(kGestureEdit);
    return true;
}

// Request 0 reports entering and 2 leaving; other requests are ignored, and so are all of them
// while a press is active.
void Control::ViewOnHoverChanged(const FloatPoint*, int32_t request) {
    if (Shared().pressActive) return;
    if (request == 0) Send(ControlCode::HoverEnter, tag);
    if (request == 2) Send(ControlCode::HoverLeave, tag);
}

void Control::ViewPanelOpened() {
    View::ViewPanelOpened();
    // The ids are copied first, so the hooks may change the map during the loop.
    std::vector<int32_t> ids;
    for (const auto& entry : values)
        ids.push_back(entry.first);
    for (int32_t valueId : ids) {
        ControlValueDefined(valueId);
        ControlValueChanged(false, false, false, valueId);
    }
    // Comes last, so that edits marked by the hooks during opening do not leave a fresh panel
    // looking changed.
    ViewSetPanelEdited(false);
}

// ---- drawing ----

DrawPort* Control::ControlGetDrawPort() {
    // A port is there only between a press and its release, and it is set up anew for this view at
    // each call.
    return drawPort && ViewSetupPort(drawPort) ? drawPort : nullptr;
}

// A control that is not opaque first captures what is already on the port, so its drawing can use
// those pixels as background, and drops them afterwards. If the capture fails or there is no port,
// nothing is drawn.
void Control::ViewDrawContent(DrawPort* port) {
    if (ViewIsOpaque() || backgroundImage) {
        View::ViewDrawContent(port);
        return;
    }
    FloatRect content;
    ViewGetContentRect(content);
    RefPtr<GImage> captured;
    if (port) {
        try {
            captured = port->ReadImage(content, ImageFormat::Bgra32);
        } catch (const std::exception&) {
            captured = nullptr;
        }
    }
    if (!captured) return;
    backgroundImage = captured;
    View::ViewDrawContent(port);
    ControlReleaseBackgroundImage();
}

bool Control::ControlBuildBackgroundImage() {
    // An image already held is reused as it is, without drawing the panel again.
    if (backgroundImage) return true;
    FloatRect content;
    ViewGetContentRect(content);
    RefPtr<GImage> image =
        NewImage(int32_t(content.right - content.left), int32_t(content.bottom - content.top));
    if (!image) return false;
    // White shows wherever the panel draws nothing over it.
    graphics::GImageFill(*image, graphics::ColorWhite, graphics::ChannelMask::All);
    RefPtr<DrawPort> port = graphics::GfxPortOpenOffscreen(image);
    if (!port) return false;
    // Set before the panel is drawn, so that ViewDrawContent, if reached from there, goes straight
    // to the base drawing and does not capture again.
    backgroundImage = image;
    port->deviceOffset = FloatPoint{-frame.left, -frame.top};
    port->SetPortOrigin(FloatPoint{0, 0});
    ViewDrawArea(port.get(), nullptr, this, false);
    return true;
}

// Hands out the held image itself, shared with the control; ControlCopyBackgroundImage gives
// pixels the caller may change.
RefPtr<GImage>& Control::ControlGetBackgroundImage(RefPtr<GImage>& out) {
    out = backgroundImage;
    return out;
}

RefPtr<GImage>& Control::ControlCopyBackgroundImage(RefPtr<GImage>& out) {
    // Cleared first, so the caller gets null and not an old image when there is no background or
    // the copy cannot be made.
    out = nullptr;
    if (!backgroundImage) return out;
    FloatRect content;
    ViewGetContentRect(content);
    RefPtr<GImage> copy =
        NewImage(int32_t(content.right - content.left), int32_t(content.bottom - content.top));
    if (!copy) return out;
    graphics::GImageAssign(*copy, backgroundImage.get());
    copy->SetPosition(FloatPoint{0, 0});
    out = copy;
    return out;
}

// ---- the value tip ----

void Control::ControlSetValueTip(bool on, int32_t flag) {
    if (!on) {
        valueTip.reset();
        return;
    }
    // Switching on always builds a new tip, so offsets and colours set on an earlier one are lost.
    // The earlier tip stays in place if the allocation fails.
    ValueTip* tip = new (std::nothrow) ValueTip;
    if (!tip) graphics::GfxThrowSystemError(8);
    tip->flag = flag;
    valueTip.reset(tip);
    ControlSetValueTipPosition(FloatPoint{0, -15});
}

void Control::ControlSetValueTipPosition(FloatPoint p) {
    if (valueTip) valueTip->position = graphics::IntPoint{RoundHalfUp(p.x), RoundHalfUp(p.y)};
}

FloatPoint& Control::ControlGetValueTipPosition(FloatPoint& out) const {
    out = valueTip ? FloatPoint{float(valueTip->position.x), float(valueTip->position.y)} : FloatPoint{0, 0};
    return out;
}

void Control::ControlSetValueTipOffset(FloatPoint p) {
    if (valueTip) valueTip->offset = graphics::IntPoint{RoundHalfUp(p.x), RoundHalfUp(p.y)};
}

void Control::ControlSetValueTipOffset(int32_t x, int32_t y) {
    if (valueTip) valueTip->offset = graphics::IntPoint{x, y};
}

void Control::ControlSetValueTipShift(int32_t x, int32_t y) {
    if (valueTip) valueTip->shift = graphics::IntPoint{x, y};
}

void Control::DrawValueTip() {
    if (!drawPort || !root) return;
    ValueTip& tip = *valueTip;
    // Restores the port's state on every way out, as the drawing hooks go on using the same port.
    graphics::GfxPortStateSaver keep(drawPort);
    if (!root->ViewSetupPort(drawPort)) return;
    drawPort->SetPortOrigin(FloatPoint{0, 0});
    // Position, offset and shift add up in the control's coordinates: 55 + 4 + 0 puts the left
    // edge at 59. The box is then moved to panel coordinates.
    FloatRect box{float(tip.position.x + tip.offset.x + tip.shift.x),
                  float(tip.position.y + tip.offset.y + tip.shift.y), 0, 0};
    box.right = box.left + ValueTip::kWidth;
    box.bottom = box.top + ValueTip::kHeight;
    ViewLocalToPanelRect(box);
    const IntRect r{int32_t(box.left), int32_t(box.top), int32_t(box.right), int32_t(box.bottom)};
    // The last step's box image while no one else holds it (its kept port aside).
    const bool portOnBox = tip.boxImage && tip.boxPort && tip.boxPort->RefCount() == 1 &&
                           tip.boxPort->image.get() == tip.boxImage.get();
    // The kept port holds a reference of its own, so an image that is free has a count of 2 with
    // that port and 1 without. Any higher count means someone else still uses the pixels, and a
    // new image is made.
    RefPtr<GImage> tipImage = tip.boxImage && tip.boxImage->RefCount() == (portOnBox ? 2u : 1u) &&
                                      tip.boxImage->width == r.width() && tip.boxImage->height == r.height()
                                  ? tip.boxImage
                                  : NewImage(r.width(), r.height());
    if (!tipImage) return;
    tip.boxImage = tipImage;
    if (tip.savedImage) {
        // Put back the panel where the old box lay and the new one does not.
        IntRect pieces[4];
        // The strip still covered is left alone, since the final copy paints over it. When the box
        // has not moved there are no pieces.
        const int32_t n = RectMinus(tip.savedRect, r, pieces);
        for (int32_t i = 0; i < n; ++i)
            drawPort->DrawImageRect(tip.savedImage.get(), pieces[i].left, pieces[i].top,
                                    pieces[i].left - tip.savedRect.left, pieces[i].top - tip.savedRect.top,
                                    pieces[i].width(), pieces[i].height());
    }
    graphics::GImageFill(*tipImage, graphics::ColorBlack, graphics::ChannelMask::All);
    RefPtr<DrawPort> under = AreaPort(tip.boxPort, tipImage, r);
    if (!under) return;
    const FloatRect area{float(r.left), float(r.top), float(r.right), float(r.bottom)};
    // Draws the panel beneath the new box into the image, not onto the screen.
    root->ViewDrawArea(under.get(), &area, nullptr, true);
    // Letting go of the port frees it, so the same one can be taken again for the box face.
    under = nullptr;
    // The old saved image is put back already: its pixels take the new ones where no one else holds it.
    if (!tip.savedImage || tip.savedImage->RefCount() != 1 || tip.savedImage->width != r.width() ||
        tip.savedImage->height != r.height())
        tip.savedImage = NewImage(r.width(), r.height());
    if (tip.savedImage) {
        // Must happen before the box is painted: these are the clean panel pixels that the next
        // move or RemoveValueTip puts back.
        graphics::GImageAssign(*tip.savedImage, tipImage.get());
        tip.savedImage->SetPosition(FloatPoint{float(r.left), float(r.top)});
    }
    tip.savedRect = r;

    // This port starts at the image's own corner, so the box is drawn in box coordinates and not
    // in panel ones.
    RefPtr<DrawPort> face = detail::FreshOffscreenPort(tip.boxPort, tipImage);
    if (face) {
        face->SetStrokeColor(graphics::ColorBlack);
        face->SetPaintColor(tip.boxColour);
        face->SetPaintTransfer(tip.boxTransfer);
        const FloatRect whole{0, 0, float(ValueTip::kWidth), float(ValueTip::kHeight)};
        face->FillRect(whole);
        // One less on each side keeps the right and bottom lines within the image.
        face->StrokeRect(FloatRect{0, 0, float(ValueTip::kWidth - 1), float(ValueTip::kHeight - 1)});
        face->SetTextFont(uint32_t(graphics::GfxDefaultTextFont())); // the engine's default font
        face->SetTextSize(9.0f);
        face->SetTextColor(graphics::ColorBlack);
        face->DrawTextInRect(FloatRect{1, 1, 44, 13}, FloatPoint{0, 0},
                             ControlGetValueFullText(tracked.id).c_str());
        face = nullptr;
    }
    root->ViewSetupPort(drawPort);
    drawPort->SetPortOrigin(FloatPoint{0, 0});
    // The finished box reaches the panel in a single copy, so its half-drawn stages are not seen.
    drawPort->DrawImageRect(tipImage.get(), r.left, r.top, 0, 0, r.width(), r.height());
}

void Control::RemoveValueTip() {
    if (!valueTip || !valueTip->savedImage) return;
    ValueTip& tip = *valueTip;
    // With the press's port at hand the saved pixels are simply copied back; otherwise the panel
    // redraws that area itself.
    if (drawPort && root && root->ViewSetupPort(drawPort)) {
        graphics::GfxPortStateSaver keep(drawPort);
        drawPort->SetPortOrigin(FloatPoint{0, 0});
        drawPort->DrawImageRect(tip.savedImage.get(), tip.savedRect.left, tip.savedRect.top, 0, 0,
                                tip.savedRect.width(), tip.savedRect.height());
    } else {
        const FloatRect area{float(tip.savedRect.left), float(tip.savedRect.top), float(tip.savedRect.right),
                             float(tip.savedRect.bottom)};
        ViewDrawArea(nullptr, &area, this, false);
    }
    // Marks the tip as gone: a second call does nothing, and the next tip does not put old pixels
    // back. The box image and its port stay for reuse.
    tip.savedImage = nullptr;
}

} // namespace mizar::widgets
