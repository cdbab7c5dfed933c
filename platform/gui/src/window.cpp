#include "device_context.h"
#include "platform/gui/application.h"
#include "widgets.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>

namespace mizar::gui {
namespace detail {
namespace {

std::string folded(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct WindowState {
    std::map<std::string, std::unique_ptr<ClassRecord>> classes; // by folded name
    std::unordered_set<WindowObject*> live;
    WindowObject* last_checked = nullptr; // the last handle found live, asked again and again
    std::vector<QPointer<QWidget>> graveyard;
    int event_depth = 0;
};

WindowState& windows() {
    static WindowState s;
    return s;
}

LRESULT MdiClientProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
LRESULT StatusBarProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);

void register_builtin_classes() {
    WindowState& s = windows();
    if (s.classes.count(folded(kMdiClientClass))) return;
    WindowClass mdi;
    mdi.name = kMdiClientClass;
    mdi.proc = MdiClientProc;
    s.classes[folded(mdi.name)] = std::make_unique<ClassRecord>(ClassRecord{mdi});
    WindowClass bar;
    bar.name = kStatusBarClass;
    bar.proc = StatusBarProc;
    s.classes[folded(bar.name)] = std::make_unique<ClassRecord>(ClassRecord{bar});
    RegisterStandardControls();
}

const ClassRecord* find_class(const std::string& name) {
    register_builtin_classes();
    auto it = windows().classes.find(folded(name));
    return it == windows().classes.end() ? nullptr : it->second.get();
}

QMdiArea* MdiAreaOf(WindowObject* w) {
    return w && w->kind == Kind::MdiClient ? qobject_cast<QMdiArea*>(w->widget.data()) : nullptr;
}

HWND window_of_subwindow(QMdiSubWindow* sub) {
    if (!sub) return nullptr;
    for (WindowObject* w : windows().live)
        if (w->kind == Kind::MdiChild && w->outer == sub) return w;
    return nullptr;
}

// Places a top-level window: CW_USEDEFAULT takes the work area's corner (floating windows take
// CascadePosition instead) and two thirds of the work area.
QRect initial_geometry(int32_t x, int32_t y, int32_t width, int32_t height) {
    Rect work = GetWorkArea();
    if (width == CW_USEDEFAULT || width <= 0) width = std::max(320, work.width() * 2 / 3);
    if (height == CW_USEDEFAULT || height <= 0) height = std::max(240, work.height() * 2 / 3);
    if (x == CW_USEDEFAULT) x = work.left + 40;
    if (y == CW_USEDEFAULT) y = work.top + 40;
    return QRect(x, y, width, height);
}

constexpr uint32_t WS_DISABLED_STYLE = 0x08000000;

bool build_widget(WindowObject* w, int32_t x, int32_t y, int32_t width, int32_t height) {
    WindowObject* parent = w->parent;
    if (w->kind == Kind::Control) {
        const bool child = w->style & WS_CHILD;
        QWidget* host = parent ? (child ? parent->widget.data() : parent->outer.data()) : nullptr;
        if (child && !host) return false;
        QWidget* widget = w->cls->make_widget(w, host);
        if (!widget) return false;
        w->widget = widget;
        w->outer = widget;
        if (w->style & WS_DISABLED_STYLE) widget->setEnabled(false);
        if (child) {
            widget->setGeometry(x == CW_USEDEFAULT ? 0 : x, y == CW_USEDEFAULT ? 0 : y, std::max(1, width),
                                std::max(1, height));
        } else {
            QRect g = initial_geometry(x, y, width, height);
            widget->resize(g.size());
            widget->move(g.topLeft());
        }
        return true;
    }
    if (w->kind == Kind::MdiClient) {
        QMainWindow* frame = parent ? FrameOf(parent) : nullptr;
        if (!frame) return false;
        auto* area = new QMdiArea(frame);
        area->setBackground(QBrush(QColor(0x80, 0x80, 0x80)));
        frame->setCentralWidget(area);
        w->widget = area;
        QObject::connect(area, &QMdiArea::subWindowActivated, area, [w](QMdiSubWindow* sub) {
            if (!Checked(w)) return;
            static HWND last = nullptr;
            HWND now = window_of_subwindow(sub);
            HWND before = Checked(last) ? last : nullptr;
            last = now;
            EventScope scope;
            if (before && before != now) SendMessage(before, WM_MDIACTIVATE, WPARAM(before), LPARAM(now));
            if (now && now != before) SendMessage(now, WM_MDIACTIVATE, WPARAM(before), LPARAM(now));
        });
        return true;
    }
    if (w->kind == Kind::StatusBar) {
        QMainWindow* frame = parent ? FrameOf(parent) : nullptr;
        if (!frame) return false;
        w->widget = frame->statusBar();
        return true;
    }
    if (w->kind == Kind::Frame) {
        auto* frame = new FrameWidget(w);
        frame->setWindowTitle(QString::fromStdString(w->title));
        QRect g = initial_geometry(x, y, width, height);
        frame->resize(g.size());
        frame->move(g.topLeft());
        w->widget = frame;
        w->outer = frame;
        return true;
    }
    if (w->kind == Kind::MdiChild) {
        QMdiArea* area = MdiAreaOf(parent);
        if (!area) return false;
        auto* panel = new PanelWidget(w, nullptr, Qt::Widget);
        auto* sub = new SubWindowWidget;
        sub->setWidget(panel);
        sub->setAttribute(Qt::WA_DeleteOnClose, false);
        sub->setWindowTitle(QString::fromStdString(w->title));
        // The keys are the key commands': the toolkit's frame would close the window on Ctrl+W
        // and Ctrl+F4 itself, where they close the song and the window through the program.
        if (QMenu* menu = sub->systemMenu())
            for (QAction* action : menu->actions())
                action->setShortcuts({});
        area->addSubWindow(sub);
        if (width != CW_USEDEFAULT && height != CW_USEDEFAULT) sub->resize(width, height);
        if (x != CW_USEDEFAULT && y != CW_USEDEFAULT) sub->move(x, y);
        sub->setNormalRect(QRect(sub->pos(), sub->size()));
        if (!(w->style & WS_THICKFRAME))
            sub->setWindowFlags(sub->windowFlags() & ~Qt::WindowMaximizeButtonHint);
        w->widget = panel;
        w->outer = sub;
        return true;
    }
    // Panels: floating windows and plain children.
    if (w->style & WS_CHILD) {
        QWidget* host = parent ? parent->widget.data() : nullptr;
        if (!host) return false;
        auto* panel = new PanelWidget(w, host, Qt::Widget);
        panel->setGeometry(x == CW_USEDEFAULT ? 0 : x, y == CW_USEDEFAULT ? 0 : y, std::max(1, width),
                           std::max(1, height));
        w->widget = panel;
        w->outer = panel;
        return true;
    }
    Qt::WindowFlags flags = (w->ex_style & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Window;
    if ((w->style & WS_CAPTION) != WS_CAPTION) flags |= Qt::FramelessWindowHint;
    QWidget* owner = parent ? parent->outer.data() : nullptr;
    auto* panel = new PanelWidget(w, owner, flags);
    panel->setWindowTitle(QString::fromStdString(w->title));
    QRect g = initial_geometry(x, y, width, height);
    if (w->style & WS_THICKFRAME)
        panel->resize(g.size());
    else
        panel->setFixedSize(g.size());
    panel->move(x == CW_USEDEFAULT ? detail::CascadePosition(g.size()) : g.topLeft());
    w->widget = panel;
    w->outer = panel;
    return true;
}

LRESULT MdiClientProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    WindowObject* w = Checked(window);
    QMdiArea* area = MdiAreaOf(w);
    switch (message) {
    case WM_MDICREATE: {
        auto* info = reinterpret_cast<const MdiCreateInfo*>(lparam);
        if (!info) return 0;
        return LRESULT(CreateWindowEx(0, info->class_name, info->title, info->style | WS_CHILD,
                                      info->rect.left, info->rect.top, info->rect.width(),
                                      info->rect.height(), window, -1, info->param));
    }
    case WM_MDIDESTROY:
        DestroyWindow(reinterpret_cast<HWND>(wparam));
        return 0;
    case WM_MDIACTIVATE: {
        WindowObject* child = Checked(reinterpret_cast<HWND>(wparam));
        if (area && child && child->kind == Kind::MdiChild)
            area->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(child->outer.data()));
        return 0;
    }
    case WM_MDIGETACTIVE:
        return area ? LRESULT(window_of_subwindow(area->activeSubWindow())) : 0;
    case WM_MDITILE:
        if (area) area->tileSubWindows();
        return 1;
    case WM_MDICASCADE:
        if (area) area->cascadeSubWindows();
        return 1;
    case WM_MDINEXT:
        if (area) area->activateNextSubWindow();
        return 0;
    case WM_MDIREFRESHMENU:
        return 0;
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

struct StatusBarParts {
    std::string texts[256];
    bool simple = false;
};

LRESULT StatusBarProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    static std::map<HWND, StatusBarParts> parts;
    WindowObject* w = Checked(window);
    auto* bar = w ? qobject_cast<QStatusBar*>(w->widget.data()) : nullptr;
    switch (message) {
    case SB_SETTEXT: {
        StatusBarParts& p = parts[window];
        int part = int(wparam & 0xFF);
        p.texts[part] = lparam ? reinterpret_cast<const char*>(lparam) : "";
        if (bar && (part == 255) == p.simple) bar->showMessage(QString::fromStdString(p.texts[part]));
        return 1;
    }
    case SB_GETTEXT: {
        const std::string& t = parts[window].texts[wparam & 0xFF];
        if (lparam) {
            char* out = reinterpret_cast<char*>(lparam);
            size_t n = std::min<size_t>(t.size(), 255);
            std::copy_n(t.data(), n, out);
            out[n] = 0;
        }
        return LRESULT(t.size());
    }
    case SB_SETPARTS:
        return 1;
    case SB_SIMPLE: {
        StatusBarParts& p = parts[window];
        p.simple = wparam != 0;
        if (bar) bar->showMessage(QString::fromStdString(p.texts[p.simple ? 255 : 0]));
        return 1;
    }
    case WM_DESTROY:
        parts.erase(window);
        return 0;
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

} // namespace

WindowObject* Checked(HWND window) {
    if (!window) return nullptr;
    WindowState& s = windows();
    if (window == s.last_checked) return window;
    if (!s.live.count(window)) return nullptr;
    s.last_checked = window;
    return window;
}

QWidget* WidgetOf(HWND window) {
    WindowObject* w = Checked(window);
    return w ? w->widget.data() : nullptr;
}

QMainWindow* FrameOf(HWND window) {
    WindowObject* w = Checked(window);
    return w && w->kind == Kind::Frame ? qobject_cast<QMainWindow*>(w->widget.data()) : nullptr;
}

EventScope::EventScope() {
    ++windows().event_depth;
}
EventScope::~EventScope() {
    --windows().event_depth;
}

void ReapDestroyedWidgets() {
    WindowState& s = windows();
    if (s.event_depth > 0 || s.graveyard.empty()) return;
    std::vector<QPointer<QWidget>> dead;
    dead.swap(s.graveyard);
    for (auto& p : dead)
        delete p.data();
}

void EnsureSurface(WindowObject* w) {
    QWidget* widget = w->widget.data();
    if (!widget) return;
    QSize size = widget->size().expandedTo(QSize(1, 1));
    if (w->surface.size() == size) return;
    SettleOwed(w);
    w->surface_fresh = false;
    w->pending_whole = true;
    QImage grown(size, QImage::Format_RGB32);
    grown.fill(QColor(0xC0, 0xC0, 0xC0));
    if (!w->surface.isNull()) {
        QPainter p(&grown);
        p.drawImage(0, 0, w->surface);
    }
    w->surface = std::move(grown);
}

void ShowLater(WindowObject* w, const QRegion* area) {
    QWidget* widget = w ? w->widget.data() : nullptr;
    if (!widget) return;
    if (w->fresh_presented) {
        w->fresh_presented = false;
        w->surface_fresh = false;
    }
    if (area) {
        w->pending += *area;
        widget->update(*area);
    } else {
        w->pending_whole = true;
        widget->update();
    }
}

void ShowChanged(WindowObject* w, const DeviceContext* dc) {
    if (!w || !w->widget) return;
    if (!dc || dc->changed_anywhere) return ShowLater(w, nullptr);
    const QRect area = dc->changed & QRect(QPoint(0, 0), w->widget->size());
    if (area.isEmpty()) return;
    const QRegion region(area);
    ShowLater(w, &region);
}

namespace {

int g_panel_paints = 0; // panel paints on the stack: the backing store is the toolkit's meanwhile

// Passes of the event loop, and the pass of the last copy into a backing store: one copy at once a
// pass. A window system may make a copy wait until it has taken the one before (X11's shared
// memory), so the further changes of a burst go to the toolkit's paint, which the loop coalesces.
uint64_t g_loop_turns = 0;
uint64_t g_presented_turn = UINT64_MAX;
thread_local int g_message_depth = 0; // messages being handled on this thread

// A copy was shown already in the batch open: the further ones wait for the toolkit's paint.
bool shown_in_batch() {
    return (g_message_depth > 0 || windows().event_depth > 0) && g_presented_turn == g_loop_turns;
}

bool count_loop_turns() {
    static bool counting = false;
    if (counting) return true;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return false;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [] { ++g_loop_turns; });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { ++g_loop_turns; });
    counting = true;
    return true;
}

// A top-level panel with no widgets inside it: the toolkit writes its store only by painting it.
// (A child widget moved inside it has the store's pixels blitted along at once, before any event.)
// One made later tells the panel first, which then takes its pixels back.
bool top_panel_alone(const WindowObject* w) {
    const QWidget* widget = w->widget.data();
    if (!widget || !widget->isWindow() || w->kind != Kind::Panel) return false;
    for (const QObject* child : widget->children())
        if (child->isWidgetType() && !static_cast<const QWidget*>(child)->isWindow()) return false;
    return true;
}

// The store leaves what a copy wrote where it is until the toolkit paints there: a store without an
// alpha channel, or X11's, whose image has one only for speed unless the window is translucent
// (stores with alpha clear what they begin to paint).
bool store_keeps_pixels(const WindowObject* w, QWindow* handle, const QImage& image) {
    if (image.format() == QImage::Format_RGB32) return true;
    static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    return x11 && image.format() == QImage::Format_ARGB32_Premultiplied && handle &&
           handle->format().alphaBufferSize() <= 0 && !w->widget->testAttribute(Qt::WA_TranslucentBackground);
}

// The windows whose surface owes pixels to the backing store.
std::vector<WindowObject*>& owing_windows() {
    static std::vector<WindowObject*> owing;
    return owing;
}

// Settles the debts of the panels shown in a native window before its events reach the toolkit:
// an expose, a resize or a repaint there may paint, drop or make anew the backing store.
class OwedWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (g_owing_windows == 0 || LeavesStoreAlone(event->type())) return false;
        // From the back, as each window settled leaves the list.
        const auto& owing = owing_windows();
        for (size_t i = owing.size(); i-- > 0;)
            if (i < owing.size() && owing[i]->owed_watched == watched) SettleOwed(owing[i]);
        return false;
    }
};

OwedWatch& owed_watch() {
    static OwedWatch* watch = new OwedWatch; // lives as long as the toolkit's windows may
    return *watch;
}

void forget_owed(WindowObject* w) {
    auto& owing = owing_windows();
    owing.erase(std::remove(owing.begin(), owing.end(), w), owing.end());
    g_owing_windows = int(owing.size());
    w->owed.clear();
}

// Where `area` of a panel's surface goes in its top-level's backing store.
struct StoreSpot {
    QBackingStore* store = nullptr;
    QWindow* handle = nullptr;
    QPoint at;   // the panel's corner in the top-level
    QRect shown; // the part of `area` the toolkit shows
};

enum class Spot { Paint, Covered, Found };

// Paint where the toolkit must paint: anything drawn over the panel, a pending invalidation, or a
// store that is not plain; Covered where none of `area` shows.
Spot find_store_spot(WindowObject* w, const QRect& area, StoreSpot* spot) {
    QWidget* widget = w->widget.data();
    if (!widget || w->invalidated || g_panel_paints > 0 || area.isEmpty()) return Spot::Paint;
    if (!widget->isVisible() || !widget->updatesEnabled() || widget->graphicsEffect()) return Spot::Paint;
    QWidget* top = widget->window();
    QWindow* handle = top->windowHandle();
    QBackingStore* store = top->backingStore();
    // A scaled window's store is an image of another pixel ratio: the copies below then take the
    // painter's path (plain_store_image), so the window's own ratio, slow to ask, is not asked.
    if (!handle || !store || !handle->isExposed()) return Spot::Paint;
    if (widget != top && widget->nativeParentWidget() != top) return Spot::Paint;
    for (QObject* child : widget->children()) {
        auto* c = qobject_cast<QWidget*>(child);
        if (c && !c->isWindow() && c->isVisible() && c->geometry().intersects(area)) return Spot::Paint;
    }
    // Nor a widget stacked above the panel or one of its parents (another MDI child, say), opaque
    // or not: the toolkit paints such a one again over the panel, a copy would not.
    QRect reach = area;
    for (QWidget* level = widget; level != top; level = level->parentWidget()) {
        QWidget* parent = level->parentWidget();
        if (!parent) return Spot::Paint;
        reach.translate(level->pos());
        bool above = false;
        for (QObject* o : parent->children()) {
            if (o == level) {
                above = true;
                continue;
            }
            auto* sibling = above ? qobject_cast<QWidget*>(o) : nullptr;
            if (sibling && !sibling->isWindow() && sibling->isVisible() &&
                sibling->geometry().intersects(reach))
                return Spot::Paint;
        }
    }
    if (w->surface.format() != QImage::Format_RGB32) return Spot::Paint;
    // With nothing over it (as checked), what the toolkit counts as visible of the panel is its
    // rectangle cut by its ancestors'.
    QRect clip = widget->rect();
    int32_t ox = 0, oy = 0;
    for (QWidget* level = widget; level != top; level = level->parentWidget()) {
        ox -= level->x();
        oy -= level->y();
        clip &= QRect(ox, oy, level->parentWidget()->width(), level->parentWidget()->height());
    }
    spot->store = store;
    spot->handle = handle;
    spot->at = widget == top ? QPoint(0, 0) : widget->mapTo(top, QPoint(0, 0));
    spot->shown = clip & area;
    return spot->shown.isEmpty() ? Spot::Covered : Spot::Found;
}

// A region of one rectangle, the last two kept: a drag presents the same rectangle step after step,
// and each region made anew is an allocation.
QRegion region_of(const QRect& rect) {
    static QRegion kept[2];
    static QRect kept_rect[2];
    static int next = 0;
    for (int i = 0; i < 2; ++i)
        if (kept_rect[i] == rect && !rect.isEmpty()) return kept[i];
    kept[next] = QRegion(rect);
    kept_rect[next] = rect;
    const int made = next;
    next ^= 1;
    return kept[made];
}

// The store's pixels where its format takes an opaque surface's bytes as they stand, as the
// paint's drawImage would write them; else null.
QImage* plain_store_image(QPaintDevice* device) {
    auto* image = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    const bool plain = image && image->devicePixelRatio() == 1.0 &&
                       (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32 ||
                        image->format() == QImage::Format_ARGB32_Premultiplied);
    return plain ? image : nullptr;
}

// Copies `area` of the surface into the top-level's backing store and flushes it, as the toolkit's
// paint of the panel would, without the round through its event loop. False where the toolkit must
// paint.
bool present_now(WindowObject* w, const QRect& area) {
    if (!count_loop_turns() || shown_in_batch()) return false;
    StoreSpot spot;
    const Spot found = find_store_spot(w, area, &spot);
    if (found == Spot::Paint) return false;
    if (found == Spot::Covered) return true; // the toolkit paints it when it is uncovered
    const QRect& shown = spot.shown;
    const QPoint at = spot.at;
    const QRegion target = region_of(shown.translated(at));
    if (!w->owed.isEmpty()) {
        const QImage* image = plain_store_image(spot.store->paintDevice());
        if (w->owed.contains(shown) && spot.store == w->owed_store && image &&
            image->constBits() == w->owed_bits && image->size() == w->owed_size) {
            // The store holds these pixels already: nothing to copy.
            spot.store->flush(target, spot.handle);
            g_presented_turn = g_loop_turns;
            return true;
        }
        if (w->owed.intersects(shown)) SettleOwedPixels(w);
    }
    spot.store->beginPaint(target);
    QPaintDevice* device = spot.store->paintDevice();
    if (QImage* image = plain_store_image(device)) {
        const QRect d = shown.translated(at) & image->rect();
        if (!d.isEmpty()) {
            uchar* to = image->bits();
            const qsizetype to_stride = image->bytesPerLine();
            const uchar* from = w->surface.constBits();
            const qsizetype from_stride = w->surface.bytesPerLine();
            const int32_t sx = d.left() - at.x(), sy = d.top() - at.y();
            for (int32_t y = 0; y < d.height(); ++y)
                std::memcpy(to + to_stride * (d.top() + y) + 4 * qsizetype(d.left()),
                            from + from_stride * (sy + y) + 4 * qsizetype(sx), 4 * size_t(d.width()));
        }
    } else if (device) {
        QPainter p(device);
        p.drawImage(shown.translated(at), w->surface, shown);
    }
    spot.store->endPaint();
    spot.store->flush(target, spot.handle);
    g_presented_turn = g_loop_turns;
    return true;
}

} // namespace

void ShowComplete(WindowObject* w, const QRect* area) {
    if (!w || !w->widget) return;
    if (present_now(w, area ? *area : QRect(QPoint(0, 0), w->widget->size()))) {
        // A paint before the next change (a grab, an expose) takes the surface as it stands.
        w->surface_fresh = true;
        w->fresh_presented = true;
        return;
    }
    // A pending invalidation still wins: only an up-to-date surface skips the paint.
    w->fresh_presented = false;
    w->surface_fresh = !w->invalidated;
    if (!area) return ShowLater(w, nullptr);
    if (area->isEmpty()) return;
    const QRegion region(*area);
    ShowLater(w, &region);
}

bool OpenStoreRows(DeviceContext* dc, const QRect& rect, StoreRows* rows) {
    WindowObject* w = Checked(dc->window);
    if (!w || w->in_paint || dc->from_paint || dc->target != &w->surface || !w->widget) return false;
    // Nothing else changed yet, or only inside the rectangle, which the copy covers whole.
    if (dc->changed_anywhere || dc->changed != rect || !dc->stored.rect.isEmpty()) return false;
    if (!count_loop_turns() || shown_in_batch()) return false;
    StoreSpot spot;
    if (find_store_spot(w, rect, &spot) != Spot::Found || spot.shown != rect) return false;
    const QRect d = rect.translated(spot.at);
    QImage* image = plain_store_image(spot.store->paintDevice());
    if (!image || !RectCovers(image->rect(), d)) return false;
    // A copy into a top-level panel that no other context draws on goes into the store alone (what
    // the toolkit paints there it paints from the surface, which takes the pixels back first): copies
    // that follow one another write each pixel once, and a few rectangles owed cover a drag's steps.
    rows->alone = top_panel_alone(w) && store_keeps_pixels(w, spot.handle, *image) && OnlyContextOn(dc);
    if (rows->alone && !w->owed.isEmpty() &&
        (!w->owed.takes(rect) || w->owed_store != spot.store || w->owed_bits != image->constBits() ||
         w->owed_size != image->size()))
        SettleOwedPixels(w);
    rows->target = region_of(d);
    spot.store->beginPaint(rows->target);
    image = plain_store_image(spot.store->paintDevice());
    if (!image || !RectCovers(image->rect(), d)) {
        // The store changed under its paint: what it clears there comes back with the toolkit's paint.
        spot.store->endPaint();
        const QRegion again(rect);
        ShowLater(w, &again);
        return false;
    }
    rows->bits = image->bits() + image->bytesPerLine() * d.top() + 4 * qsizetype(d.left());
    rows->stride = image->bytesPerLine();
    rows->store = spot.store;
    rows->image_bits = image->constBits();
    rows->image_size = image->size();
    rows->at = spot.at;
    rows->handle = spot.handle;
    if (rows->alone && (rows->image_bits != w->owed_bits || rows->image_size != w->owed_size))
        SettleOwed(w); // the store was made anew by its paint: the debt cannot stay on it
    return true;
}

void CloseStoreRows(DeviceContext* dc, const QRect& rect, const StoreRows& rows) {
    rows.store->endPaint();
    WindowObject* w = Checked(dc->window);
    if (!w) return;
    if (rows.alone) {
        if (w->owed.isEmpty()) {
            owing_windows().push_back(w);
            g_owing_windows = int(owing_windows().size());
        }
        w->owed.add(rect);
        w->owed_store = rows.store;
        w->owed_bits = rows.image_bits;
        w->owed_size = rows.image_size;
        QWindow* handle = rows.handle; // a panel alone is its top-level
        if (handle && w->owed_watched != handle) {
            handle->installEventFilter(&owed_watch());
            w->owed_watched = handle;
        }
    }
    dc->stored.rect = rect;
    dc->stored.changed = dc->changed;
    dc->stored.surface_key = w->surface.cacheKey();
    dc->stored.store = rows.store;
    dc->stored.bits = rows.image_bits;
    dc->stored.size = rows.image_size;
    dc->stored.at = rows.at;
    dc->stored.turn = g_loop_turns;
    dc->stored.target = rows.target;
}

bool FlushStoredCopy(DeviceContext* dc, const QRect& area) {
    StoredCopy& s = dc->stored;
    WindowObject* w = Checked(dc->window);
    if (!w || s.rect.isEmpty() || !s.bits || dc->changed_anywhere || dc->changed != s.changed) return false;
    if (!RectCovers(s.rect, area) || w->surface.cacheKey() != s.surface_key) return false;
    // Within the event-loop pass of the copy, and before any other copy was shown in it, the
    // toolkit has painted nothing over the store's rows: a store that is still the one written, at
    // the same size and place, holds them.
    if (s.turn != g_loop_turns || shown_in_batch()) return false;
    QWidget* widget = w->widget.data();
    if (!widget || !widget->isVisible()) return false;
    QWidget* top = widget->window();
    QWindow* handle = top->windowHandle();
    if (!handle || !handle->isExposed() || top->backingStore() != s.store) return false;
    const QImage* image = plain_store_image(s.store->paintDevice());
    if (!image || image->constBits() != s.bits || image->size() != s.size) return false;
    if ((widget == top ? QPoint(0, 0) : widget->mapTo(top, QPoint(0, 0))) != s.at) return false;
    s.store->flush(area == s.rect ? s.target : QRegion(area.translated(s.at)), handle);
    g_presented_turn = g_loop_turns;
    s.rect = QRect();
    // A paint before the next change (a grab, an expose) takes the surface as it stands.
    w->surface_fresh = true;
    w->fresh_presented = true;
    return true;
}

int g_owing_windows = 0;

void SettleOwedPixels(WindowObject* w) {
    const OwedArea owed = w->owed;
    forget_owed(w);
    QWidget* widget = w->widget.data();
    QBackingStore* store = widget && widget->isWindow() ? widget->backingStore() : nullptr;
    const QImage* image = store && store == w->owed_store ? plain_store_image(store->paintDevice()) : nullptr;
    bool held = image && image->constBits() == w->owed_bits && image->size() == w->owed_size &&
                w->surface.format() == QImage::Format_RGB32;
    for (int i = 0; held && i < owed.count; ++i)
        held = image->rect().contains(owed.rects[i]) && w->surface.rect().contains(owed.rects[i]);
    if (held) {
        const qsizetype from_stride = image->bytesPerLine(), to_stride = w->surface.bytesPerLine();
        for (int i = 0; i < owed.count; ++i) {
            const QRect& r = owed.rects[i];
            const uchar* from = image->constBits() + from_stride * r.top() + 4 * qsizetype(r.left());
            uchar* to = w->surface.bits() + to_stride * r.top() + 4 * qsizetype(r.left());
            for (int32_t y = 0; y < r.height(); ++y)
                std::memcpy(to + to_stride * y, from + from_stride * y, 4 * size_t(r.width()));
        }
        return;
    }
    // The store went before the surface took its pixels back: the window paints them again.
    w->surface_fresh = false;
    w->fresh_presented = false;
    w->invalidated = true;
    QRegion again;
    for (int i = 0; i < owed.count; ++i)
        again += owed.rects[i] & w->surface.rect();
    ShowLater(w, &again);
}

void SettleOwedOf(HWND window) {
    SettleOwed(Checked(window));
}

bool LeavesStoreAlone(int event_type) {
    switch (QEvent::Type(event_type)) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::Timer:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::FocusAboutToChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ActivationChange:
    case QEvent::ToolTip:
    case QEvent::StatusTip:
        return true;
    default:
        return false;
    }
}

void PendingEverywhere() {
    for (WindowObject* w : windows().live)
        w->pending_whole = true;
}

void PaintPanel(WindowObject* w, const QRegion& region) {
    SettleOwed(w);
    EnsureSurface(w);
    w->pending -= region;
    if (w->pending_whole && (QRegion(w->surface.rect()) - region).isEmpty()) w->pending_whole = false;
    const bool fresh = w->surface_fresh && !w->invalidated;
    w->surface_fresh = false;
    w->fresh_presented = false;
    w->invalidated = false;
    const struct Depth {
        Depth() { ++g_panel_paints; }
        ~Depth() { --g_panel_paints; }
    } depth;
    if (!fresh) {
        w->in_paint = true;
        w->paint_region = region;
        SendMessage(w, WM_PAINT, 0, 0);
        if (!Checked(w)) return;
        w->in_paint = false;
    }
    QWidget* widget = w->widget.data();
    if (!widget) return;
    QPainter p(widget);
    for (const QRect& r : region)
        p.drawImage(r, w->surface, r);
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> tops;
    for (WindowObject* w : windows().live)
        if (!w->parent) tops.push_back(w);
    return tops;
}

void DestroyAllWindows() {
    std::vector<WindowObject*> tops;
    for (WindowObject* w : windows().live)
        if (!w->parent) tops.push_back(w);
    for (WindowObject* w : tops)
        DestroyWindow(w);
    windows().event_depth = 0;
    ReapDestroyedWidgets();
}

void KillTimersOf(HWND window);

void RegisterBuiltinClass(const WindowClass& window_class, WidgetFactory factory) {
    auto& classes = windows().classes;
    classes[folded(window_class.name)] = std::make_unique<ClassRecord>(ClassRecord{window_class, factory});
}

} // namespace detail

using namespace detail;

bool RegisterWindowClass(const WindowClass& window_class) {
    if (window_class.name.empty() || !window_class.proc) return false;
    register_builtin_classes();
    auto& classes = windows().classes;
    std::string key = folded(window_class.name);
    if (classes.count(key)) return false;
    classes[key] = std::make_unique<ClassRecord>(ClassRecord{window_class});
    return true;
}

bool IsWindowClassRegistered(const std::string& name) {
    return find_class(name) != nullptr;
}

HWND CreateWindowEx(uint32_t ex_style, const std::string& class_name, const std::string& title,
                    uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height, HWND parent,
                    intptr_t child_id, void* create_param) {
    if (!GuiRunning()) return nullptr;
    const ClassRecord* cls = find_class(class_name);
    if (!cls) return nullptr;
    WindowObject* parent_object = Checked(parent);
    if ((style & WS_CHILD) && !parent_object) return nullptr;

    auto* w = new WindowObject;
    w->cls = cls;
    w->proc = cls->def.proc;
    w->style = style;
    w->ex_style = ex_style;
    w->id = child_id;
    w->title = title;
    w->parent = parent_object;
    w->extra.assign(size_t(std::max(1, (cls->def.extra_bytes + 3) / 4)), 0);
    if (cls->make_widget)
        w->kind = Kind::Control;
    else if (cls->def.proc == MdiClientProc)
        w->kind = Kind::MdiClient;
    else if (cls->def.proc == StatusBarProc)
        w->kind = Kind::StatusBar;
    else if ((style & WS_CHILD) && parent_object && parent_object->kind == Kind::MdiClient)
        w->kind = Kind::MdiChild;
    else if (!(style & (WS_CHILD | WS_POPUP)))
        w->kind = Kind::Frame;
    else
        w->kind = Kind::Panel;

    windows().live.insert(w);
    if (!build_widget(w, x, y, width, height)) {
        windows().live.erase(w);
        if (windows().last_checked == w) windows().last_checked = nullptr;
        delete w;
        return nullptr;
    }
    if (parent_object) parent_object->children.push_back(w);

    CreateInfo info;
    info.create_param = create_param;
    info.parent = parent;
    info.style = style;
    info.ex_style = ex_style;
    info.title = w->title.c_str();
    Rect r = GetWindowRect(w);
    info.rect = r;
    if (SendMessage(w, WM_CREATE, 0, LPARAM(&info)) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    if (!Checked(w)) return nullptr;
    if (w->kind == Kind::Panel || w->kind == Kind::MdiChild) EnsureSurface(w);
    Rect client = GetClientRect(w);
    SendMessage(w, WM_SIZE, 0, MakeLParam(client.width(), client.height()));
    if (Checked(w) && ((style & WS_VISIBLE) || w->kind == Kind::MdiClient || w->kind == Kind::StatusBar))
        ShowWindow(w, SW_SHOW);
    return Checked(w);
}

bool DestroyWindow(HWND window) {
    WindowObject* w = Checked(window);
    if (!w || w->destroying) return false;
    w->destroying = true;
    SendMessage(w, WM_DESTROY, 0, 0);
    std::vector<WindowObject*> children = w->children;
    for (WindowObject* c : children)
        DestroyWindow(c);
    KillTimersOf(w);
    ForgetPostedOf(w);
    if (w->parent) {
        auto& siblings = w->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
    }
    windows().live.erase(w);
    if (windows().last_checked == w) windows().last_checked = nullptr;
    detail::SizeGrips().erase(w);
    if (!w->owed.isEmpty()) forget_owed(w);
    QWidget* outer = w->outer ? w->outer.data() : nullptr;
    if (w->kind == Kind::StatusBar) outer = nullptr; // it belongs to its frame
    if (w->kind == Kind::MdiClient) outer = w->widget.data();
    if (outer) {
        outer->hide();
        windows().graveyard.push_back(outer);
    }
    delete w;
    ReapDestroyedWidgets();
    return true;
}

bool IsWindow(HWND window) {
    return Checked(window) != nullptr;
}

detail::MessageScope::MessageScope(bool new_batch) {
    // A new batch is a new turn: the stored copies of the one before are not flushed in it.
    // Messages the toolkit's events send (a paint, a resize) stay in the pass's batch.
    if (g_message_depth++ == 0 && new_batch && windows().event_depth == 0) ++g_loop_turns;
}

detail::MessageScope::~MessageScope() {
    --g_message_depth;
}

LRESULT SendMessage(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    WindowObject* w = Checked(window);
    if (!w || !w->proc) return 0;
    const detail::MessageScope scope(true);
    return w->proc(w, message, wparam, lparam);
}

LRESULT CallWindowProc(WindowProc proc, HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    return proc ? proc(window, message, wparam, lparam) : 0;
}

LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_NCLBUTTONDOWN:
        if (wparam == HTCAPTION)
            detail::MoveWindowWithPointer(window,
                                          Point{int16_t(lparam & 0xFFFF), int16_t(lparam >> 16 & 0xFFFF)});
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_QUERYENDSESSION:
        return 1;
    default:
        return 0;
    }
}

LRESULT DefFrameProc(HWND window, HWND, uint32_t message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProc(window, message, wparam, lparam);
}

LRESULT DefMdiChildProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProc(window, message, wparam, lparam);
}

intptr_t GetWindowLongPtr(HWND window, int index) {
    WindowObject* w = Checked(window);
    if (!w) return 0;
    if (index == GWLP_WNDPROC) return reinterpret_cast<intptr_t>(w->proc);
    if (index == GWLP_ID) return w->id;
    if (index == GWL_STYLE) return intptr_t(w->style);
    if (index < 0 || size_t(index / 4) >= w->extra.size()) return 0;
    return w->extra[size_t(index / 4)];
}

intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value) {
    WindowObject* w = Checked(window);
    if (!w) return 0;
    intptr_t old = GetWindowLongPtr(window, index);
    if (index == GWLP_WNDPROC)
        w->proc = reinterpret_cast<WindowProc>(value);
    else if (index == GWLP_ID)
        w->id = value;
    else if (index == GWL_STYLE)
        w->style = uint32_t(value);
    else if (index >= 0 && size_t(index / 4) < w->extra.size())
        w->extra[size_t(index / 4)] = value;
    return old;
}

uintptr_t NativeWindowId(HWND window) {
    QWidget* w = WidgetOf(window);
    return w ? uintptr_t(w->winId()) : 0;
}

HWND GetParent(HWND window) {
    WindowObject* w = Checked(window);
    return w ? w->parent : nullptr;
}

bool IsChildWindow(HWND window) {
    WindowObject* w = Checked(window);
    QWidget* outer = w ? (w->outer ? w->outer.data() : w->widget.data()) : nullptr;
    return outer && !outer->isWindow();
}

bool ShowWindow(HWND window, int command) {
    WindowObject* w = Checked(window);
    QWidget* outer = w ? (w->outer ? w->outer.data() : w->widget.data()) : nullptr;
    if (!outer) return false;
    bool was = outer->isVisible();
    switch (command) {
    case SW_HIDE:
        detail::CaptureLost(w);
        outer->hide();
        break;
    case SW_SHOWMINIMIZED:
        outer->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        outer->showMaximized();
        break;
    case SW_SHOWNORMAL: // shown, and put back from maximised or minimised
        outer->showNormal();
        break;
    default:
        outer->show();
        break;
    }
    return was;
}

bool IsWindowVisible(HWND window) {
    WindowObject* w = Checked(window);
    QWidget* outer = w ? (w->outer ? w->outer.data() : w->widget.data()) : nullptr;
    return outer && outer->isVisible();
}

bool SetWindowText(HWND window, const std::string& text) {
    WindowObject* w = Checked(window);
    if (!w) return false;
    // A control shows its text itself (and an edit tells its parent of the change).
    if (w->kind == Kind::Control)
        return SendMessage(w, 0x000C /* WM_SETTEXT */, 0, LPARAM(text.c_str())) != 0;
    w->title = text;
    if (QWidget* outer = w->outer.data()) outer->setWindowTitle(QString::fromStdString(text));
    return true;
}

std::string GetWindowText(HWND window) {
    WindowObject* w = Checked(window);
    if (w && w->kind == Kind::Control) {
        // Controls answer with what they show (a combo box's choice, an edit's typed text).
        std::string text(
            size_t(std::max<LRESULT>(0, SendMessage(w, 0x000E /* WM_GETTEXTLENGTH */, 0, 0))) + 1, '\0');
        const LRESULT n = SendMessage(w, 0x000D /* WM_GETTEXT */, text.size(), LPARAM(text.data()));
        text.resize(size_t(std::clamp<LRESULT>(n, 0, LRESULT(text.size()) - 1)));
        return text;
    }
    return w ? w->title : std::string();
}

bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool) {
    WindowObject* w = Checked(window);
    QWidget* outer = w ? (w->outer ? w->outer.data() : w->widget.data()) : nullptr;
    if (!outer || w->kind == Kind::MdiClient || w->kind == Kind::StatusBar) return false;
    if (outer->minimumSize() == outer->maximumSize())
        outer->setFixedSize(std::max(1, width), std::max(1, height));
    else
        outer->resize(std::max(1, width), std::max(1, height));
    outer->move(x, y);
    return true;
}

std::map<HWND, QSize>& detail::SizeGrips() {
    static std::map<HWND, QSize> grips;
    return grips;
}

void SetSizeGrip(HWND window, int32_t width, int32_t height) {
    if (Checked(window))
        detail::SizeGrips()[window] = width > 0 && height > 0 ? QSize(width, height) : QSize();
}

Rect GetWindowRect(HWND window) {
    WindowObject* w = Checked(window);
    QWidget* outer = w ? (w->outer ? w->outer.data() : w->widget.data()) : nullptr;
    if (!outer) return {};
    QRect g = outer->frameGeometry();
    QPoint top_left = outer->isWindow() ? g.topLeft() : outer->mapToGlobal(QPoint(0, 0));
    return Rect{top_left.x(), top_left.y(), top_left.x() + g.width(), top_left.y() + g.height()};
}

Rect GetClientRect(HWND window) {
    QWidget* widget = WidgetOf(window);
    if (!widget) return {};
    return Rect{0, 0, widget->width(), widget->height()};
}

bool InvalidateRect(HWND window, const Rect* rect, bool) {
    QWidget* widget = WidgetOf(window);
    if (!widget) return false;
    WindowObject* w = Checked(window);
    if (w) {
        w->surface_fresh = false;
        w->invalidated = true;
    }
    const QRegion area(rect ? QRect(rect->left, rect->top, rect->width(), rect->height()) : QRect());
    if (w)
        ShowLater(w, rect ? &area : nullptr);
    else if (rect)
        widget->update(area);
    else
        widget->update();
    return true;
}

bool UpdateWindow(HWND window) {
    QWidget* widget = WidgetOf(window);
    if (!widget || !widget->isVisible()) return false;
    // As far as this layer knows what waits, only that is painted (often a small part of a panel).
    WindowObject* w = Checked(window);
    if (w && !w->pending_whole && w->widget == widget) {
        if (!w->pending.isEmpty()) widget->repaint(w->pending);
        return true;
    }
    widget->repaint();
    return true;
}

bool SetForegroundWindow(HWND window) {
    WindowObject* w = Checked(window);
    QWidget* outer = w ? (w->outer ? w->outer.data() : w->widget.data()) : nullptr;
    if (!outer) return false;
    outer->raise();
    outer->activateWindow();
    return true;
}

HWND GetActiveWindow() {
    QWidget* active = QApplication::activeWindow();
    if (!active) return nullptr;
    for (WindowObject* w : windows().live)
        if (w->outer == active) return w;
    return nullptr;
}

struct DropObject {
    std::vector<std::string> paths;
};

bool detail::PostDroppedFiles(HWND window, std::vector<std::string> paths) {
    if (!AcceptsDroppedFiles(window) || paths.empty()) return false;
    auto* drop = new DropObject{std::move(paths)};
    if (PostMessage(window, WM_DROPFILES, WPARAM(drop), 0)) return true;
    delete drop;
    return false;
}

void DragAcceptFiles(HWND window, bool accept) {
    WindowObject* w = Checked(window);
    QWidget* outer = w ? (w->outer ? w->outer.data() : w->widget.data()) : nullptr;
    if (outer) outer->setAcceptDrops(accept);
}

bool AcceptsDroppedFiles(HWND window) {
    WindowObject* w = Checked(window);
    QWidget* outer = w ? (w->outer ? w->outer.data() : w->widget.data()) : nullptr;
    return outer && outer->acceptDrops();
}

uint32_t DragQueryFileCount(HDROP drop) {
    return drop ? uint32_t(drop->paths.size()) : 0;
}

std::string DragQueryFile(HDROP drop, uint32_t index) {
    return drop && index < drop->paths.size() ? drop->paths[index] : std::string();
}

void DragFinish(HDROP drop) {
    delete drop;
}

bool DropFilesForTest(HWND window, const std::vector<std::string>& paths) {
    return detail::PostDroppedFiles(window, paths);
}

namespace {
HWND& capture_window() {
    static HWND w = nullptr;
    return w;
}
} // namespace

HWND SetCapture(HWND window) {
    HWND before = Checked(capture_window());
    WindowObject* w = Checked(window);
    if (before && before != window) {
        if (QWidget* old = WidgetOf(before)) old->releaseMouse();
        SendMessage(before, WM_CAPTURECHANGED, 0, LPARAM(window));
    }
    capture_window() = w;
    if (w && w->widget && w->widget->isVisible()) w->widget->grabMouse();
    return before;
}

void detail::CaptureLost(HWND scope) {
    HWND holder = Checked(capture_window());
    if (!holder) return;
    if (scope) {
        HWND w = holder;
        while (w && w != scope)
            w = w->parent;
        if (!w) return;
    }
    capture_window() = nullptr;
    if (QWidget* old = WidgetOf(holder)) old->releaseMouse();
    SendMessage(holder, WM_CAPTURECHANGED, 0, 0);
}

void detail::CaptureLostByDeactivation(HWND window) {
    if (WindowObject* holder = Checked(capture_window())) {
        const QWidget* active = QApplication::activeWindow();
        const QWidget* widget = holder->outer ? holder->outer.data() : holder->widget.data();
        if (active && widget && widget->window() == active) return;
    }
    CaptureLost(window);
}

bool ClientToScreen(HWND window, Point* point) {
    QWidget* widget = WidgetOf(window);
    if (!widget || !point) return false;
    QPoint p = widget->mapToGlobal(QPoint(point->x, point->y));
    *point = Point{p.x(), p.y()};
    return true;
}

bool ScreenToClient(HWND window, Point* point) {
    QWidget* widget = WidgetOf(window);
    if (!widget || !point) return false;
    QPoint p = widget->mapFromGlobal(QPoint(point->x, point->y));
    *point = Point{p.x(), p.y()};
    return true;
}

int32_t MapWindowPoints(HWND from, HWND to, Point* points, uint32_t count) {
    Point a, b;
    if (from && !ClientToScreen(from, &a)) return 0;
    if (to && !ClientToScreen(to, &b)) return 0;
    const int32_t dx = a.x - b.x, dy = a.y - b.y;
    for (uint32_t i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return int32_t(uint32_t(uint16_t(dx)) | (uint32_t(uint16_t(dy)) << 16));
}

namespace {
HWND& focus_window() {
    static HWND w = nullptr;
    return w;
}
} // namespace

HWND SetFocus(HWND window) {
    HWND before = Checked(focus_window());
    QWidget* widget = WidgetOf(window);
    if (!widget) return before;
    focus_window() = window;
    widget->setFocus(Qt::MouseFocusReason);
    return before;
}

HWND GetFocus() {
    return Checked(focus_window());
}

HWND GetCapture() {
    return Checked(capture_window());
}

bool ReleaseCapture() {
    HWND before = Checked(capture_window());
    capture_window() = nullptr;
    if (!before) return true;
    if (QWidget* old = WidgetOf(before)) old->releaseMouse();
    SendMessage(before, WM_CAPTURECHANGED, 0, 0);
    return true;
}

bool GrabScreenToPng(const std::string& path) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    QPixmap shot = screen->grabWindow(0);
    if (shot.isNull()) return false;
    return shot.save(QString::fromStdString(path), "PNG");
}

HWND MdiGetActive(HWND mdi_client) {
    return reinterpret_cast<HWND>(SendMessage(mdi_client, WM_MDIGETACTIVE, 0, 0));
}

bool GrabWindowToPng(HWND window, const std::string& path) {
    WindowObject* w = Checked(window);
    QWidget* outer = w ? (w->outer ? w->outer.data() : w->widget.data()) : nullptr;
    if (!outer) return false;
    return outer->grab().save(QString::fromStdString(path), "PNG");
}

} // namespace mizar::gui

namespace mizar::gui {

HWND WindowFromPoint(Point screen) {
    QWidget* at = QApplication::widgetAt(QPoint(screen.x, screen.y));
    // The innermost of the program's windows whose widget holds the toolkit's widget there.
    for (QWidget* w = at; w; w = w->parentWidget())
        for (WindowObject* o : windows().live)
            if (!o->destroying && (o->widget == w || o->outer == w)) return o;
    return nullptr;
}

std::string GetClassName(HWND window) {
    WindowObject* w = Checked(window);
    return w && w->cls ? w->cls->def.name : std::string();
}

} // namespace mizar::gui
