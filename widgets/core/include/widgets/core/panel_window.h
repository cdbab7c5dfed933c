#pragma once
// The child window that carries one plug-in panel. It turns window messages into
// PanelInputEvents for its sink (the panel root), gives the root drawing ports for painting (a
// paint scope that draws into one offscreen image shared by all panels and shows it with one
// blit, and immediate drawing scopes outside a paint), and offers small window services: show
// and hide, coordinate conversion, resizing the plug-in window, copying an area and the popup
// menu. GUI thread only.
#include "graphics/draw_port.h"
#include "graphics/image.h"
#include "graphics/region.h"
#include "platform/gui/gdi.h"
#include "platform/gui/menu.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "widgets/core/panel_menu.h"

#include <cstdint>

namespace mizar::widgets {

using graphics::FloatPoint;

constexpr uint32_t PanelEventMove = 0;
constexpr uint32_t PanelEventPress = 1;
constexpr uint32_t PanelEventRelease = 2;
constexpr uint32_t PanelEventChar = 3;
constexpr uint32_t PanelEventReserved = 4;
constexpr uint32_t PanelEventPaint = 6;
constexpr uint32_t PanelEventActivate = 8;

constexpr uint32_t ModifierShift = 1;
constexpr uint32_t ModifierCtrl = 2;
constexpr uint32_t ModifierAlt = 4;

// One input event for a panel root. As the window builds it, `extra` holds the mouse message's
// MK_ bits (1 or 0 for activation); as the sink's handlers get it, the Modifier bits. Fields a
// kind does not set keep the previous event's values.
struct PanelInputEvent {
    uint32_t kind = 0;
    intptr_t code = 0; // the character (signed) for PanelEventChar, the window for PanelEventPaint
    uint32_t time = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t extra = 0;
};

// The receiving end of a panel window's events. The handlers do nothing here; the panel root
// supplies them.
class InputSink {
public:
    virtual ~InputSink() = default;
    // Moves the event by the origin, reads the modifier keys into `extra` and calls the handler of
    // its kind; answers the character handler's result for characters, true for mouse and paint
    // events, false for the rest.
    virtual bool PluginRootDispatchEvent(const PanelInputEvent& event);
    virtual bool SinkSpare(const PanelInputEvent&, int32_t) { return false; }
    virtual bool SinkMouseDown(const PanelInputEvent&, int32_t) { return false; }
    virtual bool SinkMouseUp(const PanelInputEvent&, int32_t) { return false; }
    // True when the character was consumed.
    virtual bool SinkCharacter(const PanelInputEvent&) { return false; }
    virtual bool SinkReservedEvent(const PanelInputEvent&) { return false; }
    virtual bool SinkPaint(const PanelInputEvent&) { return false; }
    virtual bool SinkMouseMove(const PanelInputEvent&) { return false; }
    virtual bool SinkActivate(const PanelInputEvent&) { return false; }
    virtual void SinkSpare2() {}

    uint32_t lastReleaseTime = 0;
    int32_t originX = 0;
    int32_t originY = 0;
};

// What WM_SIZE becomes: the root's size change (width, height, flag 0).
using PanelSizeHook = void (*)(void* context, FloatPoint size, int32_t flag);

// The shared offscreen image of paint scopes and offscreen drawing scopes; it only grows.
graphics::RefPtr<graphics::GImage>& PanelOffscreenImage();

class PluginPanelWindow {
public:
    static constexpr const char* kClassName = "Korvium2ChildWindow";

    PluginPanelWindow() = default;
    PluginPanelWindow(const PluginPanelWindow&) = delete;
    PluginPanelWindow& operator=(const PluginPanelWindow&) = delete;
    // Closes the window and releases any port still held.
    virtual ~PluginPanelWindow();

    // Creates the hidden child window at the rectangle (parent client coordinates) with its two
    // memory contexts; without a window every later operation does nothing.
    void PluginWindowOpen(gui::HWND parent, const gui::Rect& rect);
    void PluginWindowClose();
    void PluginWindowSetSink(InputSink* sink, PanelSizeHook sizeHook = nullptr, void* sizeContext = nullptr);
    void PluginWindowShow(bool show);

    // Port slots get the scope's port without a reference of their own; each successful begin
    // is paired with one end of its kind, a failed one with none.
    bool PluginWindowBeginPaint(graphics::DrawPort*& slot, const gui::Rect& rect, int32_t mode);
    void PluginWindowEndPaint(graphics::DrawPort*& slot);
    bool PluginWindowBeginDraw(graphics::DrawPort*& slot);
    void PluginWindowEndDraw(graphics::DrawPort*& slot);
    bool PluginWindowBeginDrawRect(graphics::DrawPort*& slot, const gui::Rect& rect);
    void PluginWindowEndDrawRect(graphics::DrawPort*& slot);
    // Composes a plain colour image at window (x, y) straight onto the window's own pixels within
    // `clip` (window pixels, right and bottom outside) and shows its rectangle at once: what an
    // immediate draw of the image through a window port within that clip gives, without the port.
    // False, with nothing drawn, where the port is needed (a draw scope open, a painter held).
    bool PluginWindowComposeNow(graphics::GImage& image, int32_t x, int32_t y, const graphics::IntRect& clip);

    void PluginWindowLocalToScreen(FloatPoint& point) const;
    void PluginWindowScreenToLocal(FloatPoint& point) const;
    void PluginWindowGetParentRect(gui::Rect& out) const;
    // Resizes the parent window keeping its position, repaints what changed outside its client
    // area at once and answers (and, with `invalidate`, invalidates) the newly exposed client part.
    graphics::GdiRegion& PluginWindowResizeParent(graphics::GdiRegion& out, int32_t width, int32_t height,
                                                  bool invalidate);
    void PluginWindowCopyArea(const gui::Rect& destination, gui::Point source,
                              const graphics::GdiRegion& clip);

    static uint32_t PluginWindowKeyModifiers();

    gui::HWND Window() const { return window_; }
    gui::HWND Parent() const { return parent_; }
    InputSink* Sink() const { return sink_; }
    int32_t PaintCount() const { return paintCount_; }
    int32_t DrawCount() const { return drawCount_; }

private:
    static gui::LRESULT Procedure(gui::HWND window, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam);
    gui::LRESULT Handle(uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam);
    void Dispatch();
    void Character(uint32_t character, int32_t repeat);
    void Mouse(uint32_t kind, gui::WPARAM wparam, gui::LPARAM lparam);
    void EndDrawScope(graphics::DrawPort*& slot);

    gui::HDC drawDc_ = nullptr;
    gui::HDC memoryDc1_ = nullptr;
    gui::HBITMAP keptBitmap1_ = nullptr;
    graphics::RefPtr<graphics::DrawPort> drawPort_;
    int32_t drawCount_ = 0;
    bool drawOffscreen_ = false;
    gui::HDC paintDc_ = nullptr;
    gui::HDC memoryDc2_ = nullptr;
    gui::HBITMAP keptBitmap2_ = nullptr;
    graphics::RefPtr<graphics::DrawPort> paintPort_;
    int32_t paintCount_ = 0;
    int32_t paintMode_ = 0;
    gui::PaintInfo paintInfo_;
    gui::Rect currentRect_;
    gui::HWND parent_ = nullptr;
    gui::HWND window_ = nullptr;
    PanelInputEvent event_;
    InputSink* sink_ = nullptr;
    PanelSizeHook sizeHook_ = nullptr;
    void* sizeContext_ = nullptr;
    bool captured_ = false;
};

// Builds the system menu of a panel menu (command = item id + 1), checking the checked items and
// the item of `checkedId` (-1: none) and greying the disabled ones; null when it cannot.
gui::HMENU PanelPopupMenuBuild(PanelMenu& menu, int32_t checkedId);
// Shows the menu at the point (client coordinates of `window`, the window of the view that asks)
// and waits; the chosen item, or null when dismissed or when the window died meanwhile.
PanelMenuItem* PluginPanelPopupMenu(PanelMenu& menu, gui::HWND window, FloatPoint point, int32_t checkedId);

} // namespace mizar::widgets
