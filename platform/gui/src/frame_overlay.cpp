/*
 * Draws a coloured border around a rectangle of a window by laying a child widget over it. One
 * overlay exists at a time, held in a static state: showing another first removes the last, and
 * the window, as the widget's parent, may delete it before that happens.
 */
#include "platform/gui/frame_overlay.h"

#include "window_object.h"

#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace mizar::gui {

namespace {

constexpr int kFrameWidth = 2;

// Transparent but for its border; the window below keeps painting as it likes.
class FrameOverlayWidget : public QWidget {
public:
    FrameOverlayWidget(QWidget* parent, QColor colour) : QWidget(parent), colour_(colour) {
        // Clicks and moves pass through to the window below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        const int w = width(), h = height();
        p.drawRect(0, 0, w, kFrameWidth);
        p.drawRect(0, h - kFrameWidth, w, kFrameWidth);
        p.drawRect(0, 0, kFrameWidth, h);
        p.drawRect(w - kFrameWidth, 0, kFrameWidth, h);
    }

private:
    QColor colour_;
};

struct OverlayState {
    QPointer<FrameOverlayWidget> widget;
    HWND window = nullptr;
    Rect rect;
};
OverlayState& overlay() {
    static OverlayState s;
    return s;
}

} // namespace

void ShowFrameOverlay(HWND window, const Rect& rect, uint32_t rgb) {
    OverlayState& s = overlay();
    if (s.widget && s.window == window && s.rect == rect) return;
    // Hiding comes before the checks, so an unknown window or an empty rectangle leaves no overlay
    // behind.
    HideFrameOverlay();
    QWidget* parent = detail::WidgetOf(window);
    if (!parent || rect.width() <= 0 || rect.height() <= 0) return;
    // Red is in the high byte here: 0xFF0000 is red.
    const QColor colour(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    auto* w = new FrameOverlayWidget(parent, colour);
    // The widget is larger than the rectangle by the border on each side, so the border lies
    // outside it: left 10 and width 10 give a widget at 8, 14 wide.
    w->setGeometry(rect.left - kFrameWidth, rect.top - kFrameWidth, rect.width() + 2 * kFrameWidth,
                   rect.height() + 2 * kFrameWidth);
    w->raise();
    w->show();
    s.widget = w;
    s.window = window;
    s.rect = rect;
}

void HideFrameOverlay() {
    OverlayState& s = overlay();
    // The window may have gone with its children: the guarded pointer is null then.
    if (s.widget) delete s.widget.data();
    s = OverlayState{};
}

bool FrameOverlayShown(HWND* window, Rect* rect) {
    const OverlayState& s = overlay();
    if (!s.widget) return false;
    if (window) *window = s.window;
    if (rect) *rect = s.rect;
    return true;
}

} // namespace mizar::gui
