#pragma once
// The base of every interactive element of a panel. On top of View it keeps a map of counted
// values by value id, turns the root's press, drags and release into a tracked part with a value
// id (hit test, track begin, one update per move, track end), reports every user change and each
// edit gesture to the plug-in through its LinkPort, steps with '+'/'-', resets with Ctrl-press,
// adjusts finely with Shift, caches the panel pixels under itself, and shows a value tip beside
// the pointer during a drag. Concrete controls override the ControlOn... hooks.
#include "graphics/image.h"
#include "graphics/pixel_transfer.h"
#include "graphics/timers.h"
#include "widgets/core/control_value.h"
#include "widgets/core/link_port.h"
#include "widgets/core/view.h"

#include <map>
#include <memory>
#include <string>

namespace mizar::graphics {
class OffscreenPort;
}

namespace mizar::widgets {

class LinkList;

// The part under a press (0 none, numbered from 1) and the value id it edits.
struct ControlPart {
    int32_t part = 0;
    int32_t id = 0;
};

// Event codes of the control reports.
struct ControlCode {
    enum : int32_t {
        HoverEnter = -10,
        HoverLeave = -11,
        DragBegin = -12,
        DragEnd = -13,
        EditBegin = -14,
        EditEnd = -15,
    };
};

// Gesture kinds, bit masks on a value's gesture bits.
constexpr int32_t kGestureDrag = 1;
constexpr int32_t kGestureEdit = 2;

struct ControlFlag {
    enum : uint32_t {
        Inside = 1u << 0,
        WasInside = 1u << 1,
        Busy = 1u << 2,
        Fine = 1u << 6,
        ResetEnabled = 1u << 7,
        ScaledDrag = 1u << 9,
    };
};

// The box drawn beside the pointer while a value is dragged, and the panel pixels under it.
struct ValueTip {
    static constexpr int32_t kWidth = 45;
    static constexpr int32_t kHeight = 14;
    ValueTip();
    ~ValueTip();

    graphics::RefPtr<graphics::GImage> savedImage; // null until first drawn
    graphics::IntPoint position{0, -15};
    graphics::IntPoint offset;
    graphics::IntPoint shift;
    graphics::IntRect savedRect; // panel rectangle where savedImage belongs
    graphics::Color boxColour = graphics::ColorRgba(255, 255, 255, 180);
    graphics::PixelTransfer boxTransfer;
    int32_t flag = 0;
    // The box composed on each step and its port, kept for the next step of a drag.
    graphics::RefPtr<graphics::GImage> boxImage;
    graphics::RefPtr<graphics::OffscreenPort> boxPort;
};

class Control : public View {
public:
    Control(View* parent, const ViewPlacement& placement, int32_t tag, int32_t initial, int32_t minimum,
            int32_t maximum, int32_t count);
    Control(View* parent, int32_t id, int32_t tag, int32_t initial, int32_t minimum, int32_t maximum,
            int32_t count);
    // Leaves every link without a closing message.
    ~Control() override;

    // View slots.
    void ViewClick(const PanelInputEvent& event, intptr_t data) override { ViewOnClick(event, data); }
    // Captures the panel under the control for the subclass's drawing when none is held.
    void ViewDrawContent(DrawPort* port) override;
    void ViewPanelOpened() override;
    void ViewOnMouseButton(const PanelInputEvent& event, bool down, intptr_t data) override;
    void ViewOnMouseDrag(const PanelInputEvent& event) override;
    bool ViewOnTargetRequest(intptr_t) override { return true; }
    void ViewOnHoverChanged(const FloatPoint* point, int32_t request) override;
    void ViewOnFocusChanged(int32_t) override {}
    bool ViewOnKeyChar(int32_t character) override;
    Control* ViewAsControl() override { return this; }

    // 156..189
    virtual bool ControlDefineValue(int32_t value, int32_t minimum, int32_t maximum, int32_t id);
    virtual bool ControlRemoveValue(int32_t id);
    virtual bool ControlRemoveAllValues();
    // Truncates toward zero; counts as a change even when the value stays.
    virtual bool ControlSetValueFromFloat(float value, bool redrawNow, bool notify, bool reportFlag,
                                          int32_t id, int32_t unused);
    // The path of every user edit: false (and nothing sent) when the stored value does not change.
    virtual bool ControlSetValueFromUser(int32_t value, bool redrawNow, bool notify, bool reportFlag,
                                         int32_t id, int32_t gestureKind);
    virtual void ControlBeginGesture(int32_t kind, int32_t id);
    virtual void ControlEndGesture(int32_t kind);
    // The control's own item list (a pop-up selector's choices), else null.
    virtual LinkList* ControlGetLinkList() { return nullptr; }
    virtual Control* ControlAsTwoState() { return nullptr; }
    virtual int32_t ControlGetTag() { return tag; }
    virtual bool ControlShowsValueText() { return false; }
    virtual bool ControlIsDrawingOffscreen() { return (controlFlags & ControlFlag::Busy) != 0; }
    // A hit whose background cannot be captured counts as none ({0, -1}).
    virtual ControlPart& ControlHitTest(ControlPart& out, FloatPoint point);
    virtual void ControlTrackBegin(ControlPart* part) { ControlOnTrackBegin(part); }
    virtual void ControlTrackUpdate(ControlPart* part, bool inside, bool wasInside);
    virtual void ControlTrackEnd(ControlPart* part, bool inside);
    virtual ControlPart& ControlOnHitTest(ControlPart& out, FloatPoint) {
        out = ControlPart{0, 0};
        return out;
    }
    virtual bool ControlContainsPoint(FloatPoint point, ControlPart* part);
    virtual void ControlOnTrackBegin(ControlPart*) {}
    virtual void ControlOnTrackUpdate(ControlPart*, bool, bool) {}
    virtual void ControlOnTrackEnd(ControlPart*, bool) {}
    virtual void ControlValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) {
        ControlOnValueChanged(redraw, notify, reportFlag, id);
    }
    virtual void ControlOnValueChanged(bool, bool, bool, int32_t) {}
    virtual void ControlRangeChanged(int32_t id) { ControlOnRangeChanged(id); }
    virtual void ControlOnRangeChanged(int32_t) {}
    virtual void ControlValueDefined(int32_t id) { ControlOnValueDefined(id); }
    virtual void ControlOnValueDefined(int32_t) {}
    // Sent only with a tag and an existing id.
    virtual void ControlBroadcastValue(bool reportFlag, int32_t id);
    // The panel under the frame, drawn without this control and its children over opaque white.
    virtual bool ControlBuildBackgroundImage();
    virtual void ControlReleaseBackgroundImage() { backgroundImage = nullptr; }
    virtual float ControlGetDragScale(int32_t, int32_t) { return 1.0f; }
    // Value text then unit, in the shared buffer (valid until the next call).
    virtual const std::string& ControlGetValueFullText(int32_t id);
    virtual void ControlSetValueTip(bool on, int32_t flag);
    virtual void ControlSetResetEnabled(bool on);
    // The timer's tick; a control that animates overrides it and starts the timer.
    virtual void ControlOnTimer() {}

    // Value access by id; an absent id answers 0, "" or false and changes nothing.
    int32_t ControlGetValueCount() const { return int32_t(values.size()); }
    bool ControlFirstValueId();
    int32_t ControlNextValueId();
    bool ControlHasMoreValueIds() const;
    bool ControlFindValueByParam(int32_t parameter, int32_t& out) const;
    void ControlResetValue(int32_t id) { ControlDefineValue(0, 0, 0, id); }
    bool ControlAttachValue(const graphics::RefPtr<ControlValue>& value, int32_t id);
    ControlValue* ControlFindValue(int32_t id) const;
    int32_t ControlGetValue(int32_t id) const;
    int32_t ControlGetValueMin(int32_t id) const;
    int32_t ControlGetValueMax(int32_t id) const;
    int32_t ControlGetValueSpan(int32_t id) const;
    float ControlGetValueNormalized(int32_t id) const;
    int32_t ControlGetPressValue(int32_t id) const;
    void ControlSetPressValue(int32_t v, int32_t id);
    void ControlSetValueMin(int32_t v, int32_t id);
    void ControlSetValueMax(int32_t v, int32_t id);
    std::string ControlGetValueText(int32_t id) const;
    std::string ControlGetValueUnit(int32_t id) const;
    void ControlSetValueText(const char* text, int32_t id);
    void ControlSetValueUnit(const char* text, int32_t id);
    void ControlSetValueDefault(int32_t v, int32_t id);
    int32_t ControlGetValueParam(int32_t id) const;
    void ControlSetValueParam(int32_t p, int32_t id);
    int32_t ControlGetValueParam2(int32_t id) const;
    void ControlSetValueParam2(int32_t p, int32_t id);
    float ControlGetValueAux(int32_t id) const;
    void ControlSetValueAux(uint32_t word, int32_t id);

    // The press's window port when the view can draw into it, else null.
    DrawPort* ControlGetDrawPort();
    // The content hook straight into the press's port (which may be null).
    void ControlRedrawContent() { ViewOnDrawContent(ControlGetDrawPort()); }
    graphics::RefPtr<graphics::GImage>& ControlGetBackgroundImage(graphics::RefPtr<graphics::GImage>& out);
    // A 32-bit canvas of the content size holding the background, at 0, 0; null without one.
    graphics::RefPtr<graphics::GImage>& ControlCopyBackgroundImage(graphics::RefPtr<graphics::GImage>& out);
    void ControlSetTrackedPart(ControlPart part);
    uint32_t ControlGetLastModifiers() const;
    void ControlSetValueTipPosition(FloatPoint p);
    FloatPoint& ControlGetValueTipPosition(FloatPoint& out) const;
    void ControlSetValueTipOffset(FloatPoint p);
    void ControlSetValueTipOffset(int32_t x, int32_t y);
    void ControlSetValueTipShift(int32_t x, int32_t y);

    std::map<int32_t, graphics::RefPtr<ControlValue>> values;
    int32_t tag = 0; // 0: value changes are not reported
    ControlPart tracked;
    DrawPort* drawPort = nullptr; // held from a press to its release
    FloatPoint grabOffset;
    FloatPoint pressPoint;
    graphics::RefPtr<graphics::GImage> backgroundImage;
    uint32_t controlFlags = ControlFlag::ResetEnabled;
    std::unique_ptr<ValueTip> valueTip;
    LinkPort linkPort;

    class Timer : public graphics::GfxTimer {
    public:
        explicit Timer(Control& owner) : GfxTimer(750, false), owner_(owner) {}
        void OnTimer() override { owner_.ControlOnTimer(); }

    private:
        Control& owner_;
    };
    Timer timer{*this};

private:
    void CreateValues(int32_t initial, int32_t minimum, int32_t maximum, int32_t count);
    void Send(int32_t code, int32_t argB);
    // The pointer scaled about the press point in fine or scaled-drag mode.
    FloatPoint DragScaled(FloatPoint p);
    FloatPoint RecordEvent(const PanelInputEvent& event);
    void Press(const PanelInputEvent& event);
    void PointerReleased(const PanelInputEvent& event);
    void DrawValueTip();
    void RemoveValueTip();
};

} // namespace mizar::widgets
