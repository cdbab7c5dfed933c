/*
 * Provides GDI-style regions, device contexts, bitmaps, text and pixel copies on top of QImage and
 * QPainter. A context draws on its target image; its clip, font and bitmap live in a state that
 * extra() makes on first use, and update_clip joins the selected clip with a window's paint area
 * into the clip in force. Contexts that paint, or may do so later, stand in one list, through
 * which a context takes an image over from another and gives it back. Code that writes pixels
 * directly claims them first and records what changed, so that painters, images and backing stores
 * agree.
 */
#include "platform/gui/gdi.h"

#include "platform/gui/application.h"

#include "device_context.h"
#include "window_object.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRegion>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <immintrin.h>

namespace mizar::gui {

// A region of one rectangle (or none) is kept as that rectangle: clips are set and replaced on every
// drawing step, and a QRegion of one rectangle is two allocations. Other shapes are a QRegion.
struct RegionObject {
    // Just one of the two forms holds the shape, and the setters clear the other. Code that
    // branches on this flag relies on that.
    bool simple = true;
    QRect rect;     // while simple: the shape, null when empty
    QRegion region; // otherwise
    QRegion shape() const { return simple ? (rect.isNull() ? QRegion() : QRegion(rect)) : region; }
    void set(const QRegion& r) {
        // A QRegion that has come down to one rectangle goes back to the simple form, so results
        // of region arithmetic regain the cheap paths.
        if (r.rectCount() <= 1) {
            simple = true;
            rect = r.isEmpty() ? QRect() : r.boundingRect();
            region = QRegion();
        } else {
            simple = false;
            rect = QRect();
            region = r;
        }
    }
    void set(const QRect& r) {
        simple = true;
        // A rectangle can be empty without being null, for instance with no width but some height.
        // The other methods test isNull(), so every empty one is stored as QRect().
        rect = r.isEmpty() ? QRect() : r;
        region = QRegion();
    }
    bool empty() const { return simple ? rect.isNull() : region.isEmpty(); }
    QRect box() const { return simple ? rect : region.boundingRect(); }
    int count() const { return simple ? (rect.isNull() ? 0 : 1) : region.rectCount(); }
};

struct FontObject {
    LogFont log;
    QFont font;
};

namespace detail {

QFont QtFontOf(HFONT font) {
    // No font gives Qt's default font here, not the system font that font_of falls back to.
    return font ? font->font : QFont();
}

struct DcState {
    // The selected clip: one rectangle (null when empty) kept as that rectangle, since ports select
    // one on every drawing step and a QRegion of it is two allocations; other shapes as a region.
    std::optional<QRect> clip_rect;
    // At most one of the two clips is set. With neither, nothing is selected and drawing is
    // unclipped; a clip_rect that is present but null is a clip that shuts everything out.
    std::optional<QRegion> clip;
    // Null while the stock bitmap is selected, so a saved state needs no pointer to the stock.
    BitmapObject* bitmap = nullptr;
    // Null stands for the system font.
    FontObject* font = nullptr;
    uint32_t text_colour = 0;
    int bk_mode = OPAQUE;
};

struct DcExtra {
    DcState state;
    // A stack: SaveDC pushes a copy of the state, and RestoreDC drops the level it restores with
    // all levels above it.
    std::vector<DcState> saved;
    std::unique_ptr<BitmapObject> stock; // the 1 x 1 bitmap of a memory context
    bool memory = false;
    // The clip in force: the paint area of a window's paint, cut by the selected clip. While
    // clip_simple it is `box` alone and `effective` is not kept.
    bool clipped = false;
    bool clip_simple = true;
    QRegion effective;
    // The bounds of the clip in force, also for a complex one, where they serve as a quick first
    // test.
    QRect box;
};

} // namespace detail

using detail::DcExtra;
using detail::DcState;

namespace {

// GDI keeps region coordinates within 27 bits; so does this layer, so no width overflows.
constexpr int32_t kRegionLimit = 1 << 27;
constexpr int32_t kMaxDibSide = 32768;
// The side limit alone would let 32768 x 32768 pixels of 4 bytes through, which is 4 GiB.
constexpr uint64_t kMaxDibBytes = uint64_t(1) << 30;
constexpr uint32_t kBackground = 0xFFFFFF;

int32_t clamp_coord(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, -kRegionLimit, kRegionLimit));
}

// The corners may come in either order, with right and bottom exclusive, while QRect's second
// corner is inclusive. (10, 5, 4, 9) becomes x 4 to 9 and y 5 to 8. Sides that meet, also after
// clamping, give the null rectangle.
QRect rect_of(int64_t l, int64_t t, int64_t r, int64_t b) {
    int32_t x0 = clamp_coord(std::min(l, r)), x1 = clamp_coord(std::max(l, r));
    int32_t y0 = clamp_coord(std::min(t, b)), y1 = clamp_coord(std::max(t, b));
    if (x0 == x1 || y0 == y1) return QRect();
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

int kind_of(const QRegion& r) {
    if (r.isEmpty()) return NULLREGION;
    return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

DcExtra& extra(HDC dc);

// Works out the clip in force anew from the selected clip and the paint area. It has to run after
// each change to either form of the selected clip, since drawing and the pixel functions look at
// the result and not at the selection.
void update_clip(HDC dc, DcExtra& e) {
    std::optional<QRegion> eff;
    if (dc->from_paint && dc->window) {
        WindowObject* w = detail::Checked(dc->window);
        // The paint area counts only for a context made for a paint, and only while its window is
        // still in that paint.
        if (w && w->in_paint) eff = w->paint_region;
    }
    if (!eff) {
        // No paint area: the clip is the selected rectangle, or none.
        if (e.state.clip_rect || !e.state.clip) {
            e.clipped = e.state.clip_rect.has_value();
            e.effective = QRegion();
            e.box = e.clipped ? *e.state.clip_rect : QRect();
            e.clip_simple = true;
            // Only an existing painter can hold an outdated clip. For one started later,
            // StartPainter sets the flag itself.
            dc->clip_stale = dc->painter != nullptr;
            return;
        }
    }
    if (e.state.clip_rect) {
        const QRegion rect = e.state.clip_rect->isNull() ? QRegion() : QRegion(*e.state.clip_rect);
        // Intersecting means that a selected clip can narrow a paint but not widen it. A null
        // rectangle leaves an empty region, and the context still counts as clipped, so nothing is
        // drawn.
        eff = eff ? (*eff & rect) : rect;
    } else if (e.state.clip) {
        eff = eff ? (*eff & *e.state.clip) : *e.state.clip;
    }
    e.clipped = eff.has_value();
    // Without a clip the region is empty as well, so readers must look at `clipped` before taking
    // an empty region to mean that nothing shows.
    e.effective = eff.value_or(QRegion());
    e.box = e.effective.boundingRect();
    e.clip_simple = e.effective.rectCount() <= 1;
    dc->clip_stale = dc->painter != nullptr;
}

// Calling this has an effect beyond the lookup: once the state exists, copy_into_window_plainly
// refuses the context as a destination. Code that can do without the state should test dc->extra
// first, as CopyPixels does.
DcExtra& extra(HDC dc) {
    if (!dc->extra) {
        dc->extra = std::make_shared<DcExtra>();
        update_clip(dc, *dc->extra);
    }
    return *dc->extra;
}

// Contexts with a painter, GUI thread only: where a target's painter is held.
std::vector<DeviceContext*>& painting_contexts() {
    // The list holds bare pointers, each once. EndPainter takes a context out, so it has to run
    // before the context is destroyed.
    static std::vector<DeviceContext*> live;
    return live;
}

} // namespace

namespace detail {

// Hands the clip in force to the painter. The flag is cleared even if there is no active painter
// to tell, because StartPainter raises it again for a new one.
void SyncPainterClip(DeviceContext* dc) {
    dc->clip_stale = false;
    if (!dc->painter || !dc->painter->isActive() || !dc->extra) return;
    const DcExtra& e = *dc->extra;
    // An empty clip must go in as an empty region, which stops all drawing; setClipping(false)
    // would do the opposite and lift the clip.
    if (e.clipped)
        dc->painter->setClipRegion(e.clip_simple ? (e.box.isNull() ? QRegion() : QRegion(e.box))
                                                 : e.effective);
    else
        dc->painter->setClipping(false);
}

void BeginPainter(DeviceContext* dc, QImage* target) {
    SettleTarget(dc);
    auto& live = painting_contexts();
    // Qt allows one active painter on an image. If another context is painting on this one, its
    // painter is ended and the context remembered, so that EndPainter can resume it. The search
    // runs from the back, meeting the latest entries first.
    if (target->paintingActive())
        for (auto it = live.rbegin(); it != live.rend(); ++it)
            if (*it != dc && (*it)->target == target && (*it)->painter && (*it)->painter->isActive()) {
                (*it)->painter->end();
                dc->suspended = *it;
                break;
            }
    dc->painter_pending = false;
    if (!dc->painter) dc->painter = std::make_unique<QPainter>();
    dc->painter->begin(target);
    // The context may be listed already, from DeferPainter or an earlier start; a second entry
    // would break the one-entry rule.
    if (std::find(live.begin(), live.end(), dc) == live.end()) live.push_back(dc);
}

// Enters the context in the list without starting a painter, so one used just for pixel copies
// does not pay for a QPainter. OnlyContextOn counts it from now on, and StartPainter can begin the
// painter later on the same target.
void DeferPainter(DeviceContext* dc) {
    auto& live = painting_contexts();
    dc->painter_pending = true;
    if (std::find(live.begin(), live.end(), dc) == live.end()) live.push_back(dc);
}

void StartPainter(DeviceContext* dc) {
    BeginPainter(dc, dc->target);
    dc->clip_stale = true; // the clip in force goes to the new painter before it draws
}

// Ends the painter, takes the context off the list and gives the image back to the context it was
// taken from, if there is one.
void EndPainter(DeviceContext* dc) {
    auto& live = painting_contexts();
    dc->painter_pending = false;
    if (dc->painter && dc->painter->isActive()) dc->painter->end();
    live.erase(std::remove(live.begin(), live.end(), dc), live.end());
    DeviceContext* back = dc->suspended;
    dc->suspended = nullptr;
    // A context deleted out of order hands what it held on to the one that took it over.
    for (DeviceContext* other : live)
        if (other->suspended == dc) {
            // Say B took the image from A, and C from B. If B ends first, C now points to A, and A
            // resumes when C ends. Without this, C would keep a pointer to the ended B.
            other->suspended = back;
            return;
        }
    // The suspended context may have ended in the meantime; being absent from the list is the sign
    // that its pointer must not be followed.
    if (!back || std::find(live.begin(), live.end(), back) == live.end()) return;
    if (back->painter && !back->painter->isActive() && !back->target->paintingActive()) {
        SettleTarget(back);
        back->painter->begin(back->target);
        // QPainter::begin resets the painter's settings, the clip among them, so the clip is
        // worked out again and marked for the restarted painter.
        if (back->extra) update_clip(back, *back->extra);
    }
}

// Compares targets, not painters, so a context whose painter is merely deferred counts as another
// user of the image.
bool OnlyContextOn(const DeviceContext* dc) {
    for (const DeviceContext* other : painting_contexts())
        if (other != dc && other->target == dc->target) return false;
    return true;
}

} // namespace detail

namespace {

// The kind of the clip in force, as kind_of its region would answer.
int clip_kind(const DcExtra& e) {
    if (e.clip_simple) return e.box.isEmpty() ? NULLREGION : SIMPLEREGION;
    return kind_of(e.effective);
}

bool inside_clip(const DcExtra& e, int32_t x, int32_t y) {
    if (!e.clipped) return true;
    // The bounds reject most outside points cheaply; for a clip of one rectangle they are the
    // whole answer, and only a complex clip goes on to search its region.
    if (!e.box.contains(x, y)) return false;
    return e.clip_simple || e.effective.contains(QPoint(x, y));
}

bool is32(const QImage& im) {
    return im.depth() == 32;
}

// Colours have red in the low byte, while 32-bit pixels lie in memory as blue, green, red, alpha.
// Bytes 0x10, 0x20, 0x30 give 0x102030. A grey byte is repeated in all three channels. The point
// is not checked here, so callers keep it within the image.
uint32_t colour_at(const QImage& im, int32_t x, int32_t y) {
    const uchar* row = im.constScanLine(y);
    if (is32(im)) {
        const uchar* p = row + 4 * size_t(x);
        return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
    }
    const uint32_t g = row[x];
    return g | g << 8 | g << 16;
}

// The plain mean of the channels, without weights. Adding 1 before dividing by 3 rounds to the
// nearest: a sum of 2 gives 1, a sum of 1 gives 0.
uint8_t grey_of(uint32_t colour) {
    return uint8_t(((colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF) + 1) / 3);
}

// The inverse of colour_at, with the same demand that the point lies in the image. On a 32-bit
// image with alpha the fourth byte keeps its value.
void put_colour(QImage& im, int32_t x, int32_t y, uint32_t colour) {
    uchar* row = im.scanLine(y);
    if (is32(im)) {
        uchar* p = row + 4 * size_t(x);
        p[0] = uint8_t(colour >> 16);
        p[1] = uint8_t(colour >> 8);
        p[2] = uint8_t(colour);
        if (im.format() == QImage::Format_RGB32) p[3] = 0xFF; // the toolkit needs it opaque
    } else {
        row[x] = grey_of(colour);
    }
}

// One static object shared by all contexts. Selections record it as null and DeleteFont passes
// over it, so it lives until the program ends.
FontObject& system_font() {
    static FontObject f = [] {
        FontObject s;
        s.font.setPixelSize(13);
        s.font.setBold(true);
        return s;
    }();
    return f;
}

const QFont& font_of(HDC dc) {
    DcExtra& e = extra(dc);
    return e.state.font ? e.state.font->font : system_font().font;
}

// Fonts and their metrics need a QGuiApplication. Callers that use text before the GUI was started
// get it started here, and must give up if that fails.
bool toolkit_ready() {
    if (QGuiApplication::instance()) return true;
    GuiStartup(0, nullptr);
    return QGuiApplication::instance() != nullptr;
}

} // namespace

// ---- regions ----

HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // An empty rectangle still makes a region object; null means that memory ran out. The caller
    // owns the region until DeleteRgn.
    auto* r = new (std::nothrow) RegionObject;
    if (!r) return nullptr;
    r->set(rect_of(left, top, right, bottom));
    return r;
}

void DeleteRgn(HRGN region) {
    delete region;
}

bool SetRectRgn(HRGN region, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!region) return false;
    region->set(rect_of(left, top, right, bottom));
    return true;
}

namespace {

int kind_of(const RegionObject& r) {
    const int n = r.count();
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The combination of two rectangles where it is one rectangle (or none), as QRegion would give it.
bool combine_rects(const QRect& a, const QRect& b, int mode, QRect& out) {
    // True with `out` set where the answer is plainly one rectangle. False does not mean that it
    // is not: two rectangles side by side can join into one under RGN_OR, but that is left to
    // QRegion, and RegionObject::set then finds the single rectangle.
    switch (mode) {
    case RGN_AND:
        out = a & b;
        return true;
    case RGN_OR:
        if (b.isNull() || a.contains(b)) {
            out = a;
            return true;
        }
        if (a.isNull() || b.contains(a)) {
            out = b;
            return true;
        }
        return false;
    case RGN_DIFF:
        // With nothing in common, a is left whole. A partial overlap, such as x 0 to 9 less x 5 to
        // 14, returns false and is worked out as regions.
        if (a.isNull() || b.isNull() || !a.intersects(b)) {
            out = a;
            return true;
        }
        if (b.contains(a)) {
            out = QRect();
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace

// The destination may be one of the operands: results are formed in locals and stored last.
// RGN_COPY does not look at b, which may then be null.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
    if (!dest || !a || (mode != RGN_COPY && !b)) return RGN_ERROR;
    if (mode == RGN_COPY) {
        if (dest != a) *dest = *a;
        return kind_of(*dest);
    }
    // Refused before anything is written, so an unknown mode leaves the destination as it was; the
    // switch below can then take its default to be RGN_DIFF.
    if (mode != RGN_AND && mode != RGN_OR && mode != RGN_XOR && mode != RGN_DIFF) return RGN_ERROR;
    QRect rect;
    if (a->simple && b->simple && combine_rects(a->rect, b->rect, mode, rect)) {
        dest->set(rect);
        return kind_of(*dest);
    }
    const QRegion x = a->shape(), y = b->shape();
    QRegion out;
    switch (mode) {
    case RGN_AND:
        out = x & y;
        break;
    case RGN_OR:
        out = x | y;
        break;
    case RGN_XOR:
        out = x ^ y;
        break;
    default:
        out = x - y;
        break;
    }
    dest->set(out);
    return kind_of(*dest);
}

bool EqualRgn(HRGN a, HRGN b) {
    if (!a || !b) return false;
    // Empty simple regions hold the same null rectangle, so two of them are equal wherever they
    // were made.
    if (a->simple && b->simple) return a->rect == b->rect;
    return a->shape() == b->shape();
}

int GetRgnBox(HRGN region, Rect* box) {
    if (!region || !box) return RGN_ERROR;
    if (region->empty()) {
        *box = Rect{};
        return NULLREGION;
    }
    // Right and bottom are handed out exclusive again, one past the last pixel: a region made from
    // (4, 5, 10, 9) gives back those same numbers.
    const QRect q = region->box();
    *box = Rect{q.left(), q.top(), q.left() + q.width(), q.top() + q.height()};
    return kind_of(*region);
}

int OffsetRgn(HRGN region, int32_t dx, int32_t dy) {
    if (!region) return RGN_ERROR;
    if (region->simple) {
        // Moving a null rectangle would give it other corners, and it would no longer compare
        // equal to other empty regions in EqualRgn.
        if (!region->rect.isNull()) region->rect.translate(dx, dy);
    } else {
        region->region.translate(dx, dy);
    }
    return kind_of(*region);
}

bool PtInRegion(HRGN region, int32_t x, int32_t y) {
    if (!region) return false;
    return region->simple ? region->rect.contains(QPoint(x, y)) : region->region.contains(QPoint(x, y));
}

// ---- device-context state ----

int SaveDC(HDC dc) {
    if (!dc) return 0;
    DcExtra& e = extra(dc);
    e.saved.push_back(e.state);
    // The depth after the push, so the first save returns 1 and 0 is left to mean failure.
    return int(e.saved.size());
}

bool RestoreDC(HDC dc, int level) {
    if (!dc) return false;
    DcExtra& e = extra(dc);
    const int depth = int(e.saved.size());
    // A negative level counts back from the latest save, a positive one is the number SaveDC
    // returned. With three saved, -1 gives index 2, and 1 gives index 0 and drops all three. Level
    // 0 gives -1 and is refused.
    const int index = level < 0 ? depth + level : level - 1;
    if (index < 0 || index >= depth) return false;
    // Copied out first, as the resize destroys this entry.
    DcState s = e.saved[size_t(index)];
    e.saved.resize(size_t(index));
    // The bitmap is selected while the old state is in place, since SelectBitmap compares with it
    // to tell whether the target changes. Assigning the state first would make the two look the
    // same and leave the target on the old image.
    if (e.memory) SelectBitmap(dc, s.bitmap ? s.bitmap : e.stock.get());
    e.state = s;
    update_clip(dc, e);
    return true;
}

int GetUpdateRgn(HWND window, HRGN region, bool) {
    WindowObject* w = detail::Checked(window);
    if (!w || !region) return RGN_ERROR;
    // Outside a paint there is no update area to report, so the region is emptied and not left
    // with its former shape.
    region->set(w->in_paint ? w->paint_region : QRegion());
    return kind_of(*region);
}

bool InvalidateRgn(HWND window, HRGN region, bool) {
    QWidget* widget = detail::WidgetOf(window);
    if (!widget) return false;
    WindowObject* w = detail::Checked(window);
    // No region means the whole window, passed on as a null pointer; an empty region is a
    // different thing and must not turn into a full redraw.
    const QRegion area = region ? region->shape() : QRegion();
    if (w)
        detail::ShowLater(w, region ? &area : nullptr);
    else if (region)
        widget->update(area);
    else
        widget->update();
    return true;
}

namespace {
// Works on one widget, where a null area means all of it. update() queues a paint for later and
// repaint() paints before returning, so with both flags the change is shown at once. A hidden
// widget is not repainted.
void redraw_widget(QWidget* widget, const QRegion* area, uint32_t flags) {
    if (!widget) return;
    if (flags & RDW_INVALIDATE) {
        if (area)
            widget->update(*area);
        else
            widget->update();
    }
    if ((flags & RDW_UPDATENOW) && widget->isVisible()) {
        if (area)
            widget->repaint(*area);
        else
            widget->repaint();
    }
}
} // namespace

// A region takes precedence over the rectangle, and with neither the whole window is meant. For a
// given window the area is in that window's coordinates; without one it is in screen coordinates
// and goes to the top-level windows it touches.
bool RedrawWindow(HWND window, const Rect* rect, HRGN region, uint32_t flags) {
    std::optional<QRegion> area;
    if (region)
        area = region->shape();
    else if (rect)
        area = QRegion(rect_of(rect->left, rect->top, rect->right, rect->bottom));
    if (window) {
        QWidget* widget = detail::WidgetOf(window);
        if (!widget) return false;
        WindowObject* w = detail::Checked(window);
        // The area is noted in the window's pending state before the widget is redrawn, because
        // RDW_UPDATENOW may paint before the call below returns.
        if (w && (flags & RDW_INVALIDATE)) {
            if (area)
                w->pending += *area;
            else
                w->pending_whole = true;
        }
        redraw_widget(widget, area ? &*area : nullptr, flags);
        return true;
    }
    // Across all windows, children included: none can say what waits in it any more.
    if (flags & RDW_INVALIDATE) detail::PendingEverywhere();
    for (HWND top : detail::TopLevelWindows()) {
        WindowObject* w = detail::Checked(top);
        QWidget* outer = w ? (w->outer ? w->outer.data() : w->widget.data()) : nullptr;
        if (!outer) continue;
        if (!area) {
            redraw_widget(outer, nullptr, flags);
            continue;
        }
        // From screen to window coordinates: with the window's corner at (100, 50) on the screen,
        // an area starting at (120, 60) starts at (20, 10) here. Windows that the area misses are
        // skipped.
        QRegion local = area->translated(-outer->mapToGlobal(QPoint(0, 0)));
        local &= outer->rect();
        if (!local.isEmpty()) redraw_widget(outer, &local, flags);
    }
    return true;
}

// Makes a memory context, the one kind that SelectBitmap accepts. The argument is not used.
HDC CreateCompatibleDC(HDC) {
    auto* dc = new DeviceContext;
    DcExtra& e = extra(dc);
    e.memory = true;
    // The context needs a target before any bitmap is selected. The stock bitmap is on the heap
    // and owned by the state, so the target pointer set below stays good for as long as the state
    // lives.
    e.stock = std::make_unique<BitmapObject>();
    e.stock->image = QImage(1, 1, QImage::Format_RGB32);
    e.stock->image.fill(Qt::black);
    dc->target = &e.stock->image;
    detail::DeferPainter(dc);
    return dc;
}

HBITMAP SelectBitmap(HDC dc, HBITMAP bitmap) {
    if (!dc || !bitmap || !dc->extra || !dc->extra->memory) return nullptr;
    DcExtra& e = *dc->extra;
    // The stock bitmap is handed out like any other, so a caller can select back what it was given
    // and return the context to its first state.
    HBITMAP previous = e.state.bitmap ? e.state.bitmap : e.stock.get();
    if (bitmap == previous) return previous;
    // The painter must end while the target is still the old image. This also gives that image
    // back to a context suspended on it, which EndPainter finds by way of this one.
    detail::EndPainter(dc);
    dc->target = &bitmap->image;
    e.state.bitmap = bitmap == e.stock.get() ? nullptr : bitmap;
    detail::DeferPainter(dc);
    update_clip(dc, e);
    return previous;
}

int SelectClipRgn(HDC dc, HRGN region) {
    if (!dc) return RGN_ERROR;
    DcExtra& e = extra(dc);
    // The same rectangle again outside a paint leaves the clip as it is: ports set it on every step.
    if (region && region->simple && e.state.clip_rect && *e.state.clip_rect == region->rect &&
        !(dc->from_paint && dc->window))
        return clip_kind(e);
    // The region's shape is copied into the state, so the caller may change or delete the region
    // afterwards. Both forms are cleared first, which keeps at most one set; for a null region
    // they stay clear and the selected clip is gone.
    e.state.clip_rect.reset();
    e.state.clip.reset();
    if (region && region->simple)
        e.state.clip_rect = region->rect;
    else if (region)
        e.state.clip = region->region;
    update_clip(dc, e);
    // A context without any clip answers SIMPLEREGION, as its whole surface can be drawn on.
    return e.clipped ? clip_kind(e) : SIMPLEREGION;
}

int OffsetClipRgn(HDC dc, int32_t dx, int32_t dy) {
    if (!dc) return RGN_ERROR;
    DcExtra& e = extra(dc);
    if (e.state.clip_rect) {
        if (!e.state.clip_rect->isNull()) e.state.clip_rect->translate(dx, dy);
    } else if (e.state.clip) {
        e.state.clip->translate(dx, dy);
    } else {
        return SIMPLEREGION; // no clip of its own: nothing to move
    }
    // Only the selected clip has moved; the paint area stays where it is, so the part they share
    // has to be worked out again.
    update_clip(dc, e);
    return clip_kind(e);
}

uint32_t GetPixel(HDC dc, int32_t x, int32_t y) {
    if (!dc || !dc->target || !dc->target->valid(x, y)) return CLR_INVALID;
    // The target is settled before its bytes are read, as in the other functions that touch pixels
    // directly.
    detail::SettleTarget(dc);
    return colour_at(*dc->target, x, y);
}

uint32_t SetPixel(HDC dc, int32_t x, int32_t y, uint32_t colour) {
    if (!dc || !dc->target || !dc->target->valid(x, y)) return CLR_INVALID;
    // A point outside the clip is refused like one outside the image, with nothing drawn or marked
    // as changed.
    if (!inside_clip(extra(dc), x, y)) return CLR_INVALID;
    detail::ClaimPixels(dc);
    detail::SettleTarget(dc);
    put_colour(*dc->target, x, y, colour);
    dc->changed |= QRect(x, y, 1, 1);
    return colour & 0xFFFFFF;
}

uint32_t SetTextColor(HDC dc, uint32_t colour) {
    if (!dc) return CLR_INVALID;
    DcExtra& e = extra(dc);
    // Returns the colour that was in force, so the caller can put it back. The mask drops the top
    // byte, which holds no colour channel.
    return std::exchange(e.state.text_colour, colour & 0xFFFFFF);
}

int SetBkMode(HDC dc, int mode) {
    // An unknown mode changes nothing; 0 reports failure, where success returns the former mode.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    return std::exchange(extra(dc).state.bk_mode, mode);
}

int32_t DCWidth(HDC dc) {
    return dc && dc->target ? dc->target->width() : 0;
}

int32_t DCHeight(HDC dc) {
    return dc && dc->target ? dc->target->height() : 0;
}

namespace {
// Fills `out` with the layout of the whole target. It is cleared before the other checks, so after
// a failure the caller finds an empty description and not stale pointers. The pixels are claimed
// and settled before their address is handed out.
bool pixels_of(HDC dc, DcPixels* out) {
    if (!out) return false;
    *out = DcPixels{};
    if (!dc || !dc->target || dc->target->isNull()) return false;
    detail::ClaimPixels(dc);
    detail::SettleTarget(dc);
    QImage& im = *dc->target;
    out->bits = im.bits(); // detaches a shared image, as scanLine does for SetPixel
    if (!out->bits) return false;
    out->stride = int32_t(im.bytesPerLine());
    out->width = im.width();
    out->height = im.height();
    out->bytesPerPixel = is32(im) ? 4 : 1;
    // Tells the caller that the fourth byte of each pixel has to stay 0xFF.
    out->opaque = im.format() == QImage::Format_RGB32;
    return true;
}
} // namespace

bool GetDCPixels(HDC dc, DcPixels* out) {
    if (!pixels_of(dc, out)) return false;
    dc->changed_anywhere = true; // the caller writes where it likes
    return true;
}

// The pixels handed out are still those of the whole image, with its origin at the top left; the
// area only limits what is recorded as changed. A caller that writes outside it changes pixels
// that nobody is told about.
bool GetDCPixelsIn(HDC dc, const Rect& area, DcPixels* out) {
    if (!pixels_of(dc, out)) return false;
    const QRect r =
        QRect(QPoint(area.left, area.top), QPoint(area.right - 1, area.bottom - 1)) & dc->target->rect();
    if (!r.isEmpty()) dc->changed |= r;
    return true;
}

// Writes the drawable parts of row y between x0 and x1, both inclusive, as pairs of first and last
// column, so `runs` needs room for twice maxRuns values. With x 0 to 99 and clip pieces 10 to 19
// and 40 to 49 it writes 10, 19, 40, 49 and returns 2.
int32_t GetDCRowRuns(HDC dc, int32_t y, int32_t x0, int32_t x1, int32_t* runs, int32_t maxRuns) {
    if (!dc || !dc->target || !runs || maxRuns <= 0) return 0;
    const QImage& im = *dc->target;
    if (y < 0 || y >= im.height()) return 0;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, im.width() - 1);
    if (x0 > x1) return 0;
    const DcExtra& e = extra(dc);
    if (!e.clipped || e.clip_simple) {
        if (e.clipped) {
            if (e.box.isEmpty() || y < e.box.top() || y > e.box.bottom()) return 0;
            x0 = std::max(x0, e.box.left());
            x1 = std::min(x1, e.box.right());
            if (x0 > x1) return 0;
        }
        runs[0] = x0;
        runs[1] = x1;
        return 1;
    }
    // The region's rectangles lie in bands by y and by x within a band, so one band's runs
    // come out in order and apart.
    int32_t n = 0;
    for (const QRect& r : e.effective) {
        if (y < r.top() || y > r.bottom()) continue;
        const int32_t a = std::max(x0, r.left()), b = std::min(x1, r.right());
        if (a > b) continue;
        runs[2 * n] = a;
        runs[2 * n + 1] = b;
        // Once the array is full the remaining runs are left out, so a result equal to maxRuns may
        // not cover the whole row.
        if (++n == maxRuns) break;
    }
    return n;
}

namespace {

// A row of 32-bit pixels copied with the alpha set, 32 bytes a step: as fast as the library's copy,
// where 16-byte steps take a third longer on a whole window.
__attribute__((target("avx2"))) void copy_row_opaque_wide(uchar* to, const uchar* from, int32_t n) {
    // Unaligned loads and stores are used because a copy may start at any pixel. With n = 19, two
    // steps of 8 pixels are followed by 3 single ones. The function needs AVX2, which callers
    // establish through copy_rows_wide.
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    int32_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(to + 4 * size_t(i)),
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 4 * size_t(i))),
                            alpha));
    for (; i < n; ++i) {
        std::memcpy(to + 4 * size_t(i), from + 4 * size_t(i), 4);
        to[4 * size_t(i) + 3] = 0xFF;
    }
}

// The pixels from i to n of a row into two rows, opaque.
inline void copy_tail_opaque_twice(uchar* to, uchar* also, const uchar* from, int32_t i, int32_t n) {
    for (; i < n; ++i) {
        uint32_t px;
        std::memcpy(&px, from + 4 * size_t(i), 4);
        // On this little-endian processor the top byte of the value is the fourth in memory, the
        // alpha.
        px |= 0xFF000000u;
        std::memcpy(to + 4 * size_t(i), &px, 4);
        std::memcpy(also + 4 * size_t(i), &px, 4);
    }
}

// The same into two rows at once (a window's surface and its backing store) from the registers, as
// reading the first row back would stall on its just written bytes.
__attribute__((target("avx2"))) void copy_row_opaque_twice_wide(uchar* to, uchar* also, const uchar* from,
                                                                int32_t n) {
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 4 * size_t(i))), alpha);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4 * size_t(i)), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(also + 4 * size_t(i)), v);
    }
    copy_tail_opaque_twice(to, also, from, i, n);
}

void copy_row_opaque_twice(uchar* to, uchar* also, const uchar* from, int32_t n) {
    // The form for processors without AVX2, 4 pixels a step. It needs no target attribute, as
    // every x86-64 processor has SSE2.
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i v =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * size_t(i))), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * size_t(i)), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(also + 4 * size_t(i)), v);
    }
    copy_tail_opaque_twice(to, also, from, i, n);
}

// A row into one opaque destination.
void copy_row_opaque_to(uchar* to, const uchar* from, int32_t n, bool wide) {
    if (wide) return copy_row_opaque_wide(to, from, n);
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(to + 4 * size_t(i)),
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * size_t(i))), alpha));
    for (; i < n; ++i) {
        std::memcpy(to + 4 * size_t(i), from + 4 * size_t(i), 4);
        to[4 * size_t(i) + 3] = 0xFF;
    }
}

// The same for whole rectangles of rows at least 16 pixels wide, 64 bytes a step, each row's last
// 16 pixels as one block over the ones before (masked stores are slow on some processors).
__attribute__((target("avx512f"))) void copy_rows_opaque_512(uchar* to, qsizetype to_stride,
                                                             const uchar* from, qsizetype from_stride,
                                                             int32_t n, int32_t rows) {
    const __m512i alpha = _mm512_set1_epi32(int32_t(0xFF000000u));
    // Demands n of at least 16, or the last block would start before the row. With n = 40 the loop
    // copies from 0 and 16 and the last block from 24, writing pixels 24 to 31 twice with the same
    // values. With n = 16 the loop does not run.
    const int32_t last = n - 16;
    for (int32_t row = 0; row < rows; ++row, to += to_stride, from += from_stride) {
        for (int32_t i = 0; i < last; i += 16)
            _mm512_storeu_si512(to + 4 * size_t(i),
                                _mm512_or_si512(_mm512_loadu_si512(from + 4 * size_t(i)), alpha));
        _mm512_storeu_si512(to + 4 * size_t(last),
                            _mm512_or_si512(_mm512_loadu_si512(from + 4 * size_t(last)), alpha));
    }
}

__attribute__((target("avx512f"))) void copy_rows_opaque_twice_512(uchar* to, qsizetype to_stride,
                                                                   uchar* also, qsizetype also_stride,
                                                                   const uchar* from, qsizetype from_stride,
                                                                   int32_t n, int32_t rows) {
    const __m512i alpha = _mm512_set1_epi32(int32_t(0xFF000000u));
    const int32_t last = n - 16;
    for (int32_t row = 0; row < rows; ++row, to += to_stride, also += also_stride, from += from_stride) {
        for (int32_t i = 0; i < last; i += 16) {
            const __m512i v = _mm512_or_si512(_mm512_loadu_si512(from + 4 * size_t(i)), alpha);
            _mm512_storeu_si512(to + 4 * size_t(i), v);
            _mm512_storeu_si512(also + 4 * size_t(i), v);
        }
        const __m512i v = _mm512_or_si512(_mm512_loadu_si512(from + 4 * size_t(last)), alpha);
        _mm512_storeu_si512(to + 4 * size_t(last), v);
        _mm512_storeu_si512(also + 4 * size_t(last), v);
    }
}

bool copy_rows_512() {
    // Asked once and kept. The AVX-512 functions may run only when this is true; elsewhere their
    // instructions would stop the program.
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    return avx512;
}

// Rows of a rectangle into one opaque destination, and into two at once.
void copy_rows_opaque(uchar* to, qsizetype to_stride, const uchar* from, qsizetype from_stride, int32_t n,
                      int32_t rows, bool wide) {
    // Both conditions matter: the row width for the overlapping last block, the processor for the
    // instructions. Narrower rows go one by one, where `wide` picks the step.
    if (n >= 16 && copy_rows_512()) return copy_rows_opaque_512(to, to_stride, from, from_stride, n, rows);
    for (int32_t row = 0; row < rows; ++row, to += to_stride, from += from_stride)
        copy_row_opaque_to(to, from, n, wide);
}

void copy_rows_opaque_twice(uchar* to, qsizetype to_stride, uchar* also, qsizetype also_stride,
                            const uchar* from, qsizetype from_stride, int32_t n, int32_t rows, bool wide) {
    if (n >= 16 && copy_rows_512())
        return copy_rows_opaque_twice_512(to, to_stride, also, also_stride, from, from_stride, n, rows);
    for (int32_t row = 0; row < rows; ++row, to += to_stride, also += also_stride, from += from_stride)
        if (wide)
            copy_row_opaque_twice_wide(to, also, from, n);
        else
            copy_row_opaque_twice(to, also, from, n);
}

bool copy_rows_wide() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

// The common window copy: a bitmap's 32-bit pixels into an opaque window surface through a context
// with no clip or other state, into the backing store where it takes them. No region, snapshot or
// clip state is made for it; false leaves the copy to the general path.
bool copy_into_window_plainly(HDC dest, int32_t x, int32_t y, int32_t w, int32_t h, HDC source, int32_t sx,
                              int32_t sy) {
    // An existing state may hold a clip, and a paint brings one with it, so both are left to the
    // general path, as is a source that is itself a window.
    if (!dest->window || dest->extra || dest->from_paint || source->window) return false;
    QImage& to = *dest->target;
    const QImage& from = *source->target;
    if (to.format() != QImage::Format_RGB32 || from.depth() != 32 || to.paintingActive()) return false;
    const uchar* src_bits = from.constBits();
    if (!src_bits || src_bits == to.constBits()) return false; // one image: the general path reads a snapshot
    const QRect cut = detail::RectMeet(QRect(sx, sy, w, h), QRect(0, 0, from.width(), from.height()));
    // True means that the copy is dealt with, also when no pixel of the source or the target is
    // left to copy.
    if (cut.isEmpty()) return true;
    const QRect single =
        detail::RectMeet(QRect(x + (cut.left() - sx), y + (cut.top() - sy), cut.width(), cut.height()),
                         QRect(0, 0, to.width(), to.height()));
    if (single.isEmpty()) return true;
    dest->changed |= single;
    // What to add to a destination position to get the source position. With x = 10 and sx = -5,
    // the cut starts at source column 0 and destination column 15; dx is -15, and 15 - 15 is 0
    // again.
    const int32_t dx = sx - x, dy = sy - y;
    const qsizetype src_stride = from.bytesPerLine();
    const uchar* from_px =
        src_bits + qsizetype(single.top() + dy) * src_stride + 4 * qsizetype(single.left() + dx);
    const bool wide = copy_rows_wide();
    detail::StoreRows store_rows;
    const bool also_store = detail::OpenStoreRows(dest, single, &store_rows);
    // Here the rows go into the backing store alone. The target image is not written, so it is
    // neither settled nor detached.
    if (also_store && store_rows.alone) {
        copy_rows_opaque(store_rows.bits, store_rows.stride, from_px, src_stride, single.width(),
                         single.height(), wide);
    } else {
        detail::SettleTarget(dest);
        uchar* const dst_bits = to.bits(); // detaches a shared destination once
        if (!dst_bits) {
            // Rows that were opened have to be closed on this way out too.
            if (also_store) detail::CloseStoreRows(dest, single, store_rows);
            return true;
        }
        const qsizetype dst_stride = to.bytesPerLine();
        uchar* to_px = dst_bits + qsizetype(single.top()) * dst_stride + 4 * qsizetype(single.left());
        if (also_store)
            copy_rows_opaque_twice(to_px, dst_stride, store_rows.bits, store_rows.stride, from_px, src_stride,
                                   single.width(), single.height(), wide);
        else
            copy_rows_opaque(to_px, dst_stride, from_px, src_stride, single.width(), single.height(), wide);
    }
    if (also_store) detail::CloseStoreRows(dest, single, store_rows);
    return true;
}

} // namespace

namespace detail {

// SRCCOPY as a byte copy: the source's alpha is carried, not blended, and only the destination's
// clip and both images' bounds cut the rectangle.
void CopyPixels(HDC dest, int32_t x, int32_t y, int32_t w, int32_t h, HDC source, int32_t sx, int32_t sy) {
    if (!dest || !source || !dest->target || !source->target || w <= 0 || h <= 0) return;
    // The destination is claimed and the source settled before either path looks at the pixels,
    // since the short path reads the source bytes at once.
    ClaimPixels(dest);
    SettleTarget(source);
    if (copy_into_window_plainly(dest, x, y, w, h, source, sx, sy)) return;
    QImage& to = *dest->target;
    const QImage& from = *source->target;
    // Cut to the source image, moving the destination with it.
    QRect src(sx, sy, w, h);
    QRect cut = src & from.rect();
    if (cut.isEmpty()) return;
    const QRect dst(x + (cut.left() - sx), y + (cut.top() - sy), cut.width(), cut.height());
    // A context outside a paint with no clip selected has no clip: its state is not made for that.
    const DcExtra* e = dest->extra || dest->from_paint ? &extra(dest) : nullptr;
    // No state means no clip, so the null pointer is a valid case; the uses of `e` below all
    // depend on this flag.
    const bool clipped = e && e->clipped;
    // A clip of one rectangle cuts the copy to one rectangle; only a complex one takes a region.
    QRect single = dst & to.rect();
    QRegion area;
    const bool complex = clipped && !e->clip_simple;
    if (complex) {
        // A complex clip may still leave one rectangle of this copy, which then takes the
        // single-rectangle path. Otherwise `single` is null and the loop over `area` does the
        // work.
        area = QRegion(single) & e->effective;
        single = area.rectCount() == 1 ? area.boundingRect() : QRect();
    } else if (clipped) {
        single &= e->box;
    }
    const QRect box = complex ? area.boundingRect() : single;
    if (box.isEmpty()) return;
    dest->changed |= box;
    const int32_t dx = cut.left() - dst.left(), dy = cut.top() - dst.top();
    // Copies within one image read from a snapshot where what they read overlaps what they write;
    // the snapshot holds only the pixels read.
    QImage snapshot;
    const uchar* src_bits = from.constBits();
    qsizetype src_stride = from.bytesPerLine();
    int32_t src_x0 = 0, src_y0 = 0; // the snapshot's corner in the source image
    const bool src32 = is32(from);
    // Two QImages can share the same pixels without being the same object, so the addresses of the
    // pixels are compared as well.
    if (&from == &to || from.constBits() == to.constBits()) {
        // Scrolling 100 rows up by 10 reads rows 10 to 99 and writes rows 0 to 89. Read in place,
        // a row could already hold new pixels in some directions, so the source is copied first.
        // If the two areas are apart, no copy is made.
        const QRect read = box.translated(dx, dy);
        if (read.intersects(box)) {
            snapshot = from.copy(read);
            src_bits = snapshot.constBits();
            src_stride = snapshot.bytesPerLine();
            src_x0 = read.left();
            src_y0 = read.top();
        }
    }
    const bool to32 = is32(to);
    const bool opaque = to.format() == QImage::Format_RGB32;
    uchar* const dst_bits = to.bits(); // detaches a shared destination once
    if (!dst_bits || !src_bits) return;
    const qsizetype dst_stride = to.bytesPerLine();
    const bool wide = copy_rows_wide();
    // A window's copy of one rectangle goes into its backing store in the same pass, row by row
    // while the row is in cache: shown, it is then flushed without a second copy.
    StoreRows store_rows;
    // The store is opened only for an opaque 32-bit window image, a 32-bit source and one
    // rectangle, while nobody paints on the image: the row copiers used for it write 32-bit pixels
    // with the alpha set.
    const bool also_store = dest->window && to32 && src32 && opaque && !single.isEmpty() &&
                            !to.paintingActive() && OpenStoreRows(dest, single, &store_rows);
    const bool store_alone = also_store && store_rows.alone;
    // When the image itself is written, it has to be settled first, so that its older contents are
    // in place around the new pixels.
    if (!store_alone) SettleTarget(dest);
    // Copies one rectangle given in destination coordinates. Equal depths go as whole rows, with
    // the alpha carried over or set to 0xFF by the destination's format; different depths are
    // converted pixel by pixel through a colour value.
    const auto copy_rect = [&](const QRect& r) {
        const int32_t n = r.width(), sx0 = r.left() + dx;
        for (int32_t row = r.top(); row <= r.bottom(); ++row) {
            // The source row is counted from the snapshot's first row, which is 0 when the image
            // is read directly.
            const uchar* s = src_bits + qsizetype(row + dy - src_y0) * src_stride;
            uchar* d = dst_bits + qsizetype(row) * dst_stride;
            if (to32 && src32) {
                const uchar* from_px = s + 4 * size_t(sx0 - src_x0);
                uchar* to_px = d + 4 * size_t(r.left());
                if (!opaque) {
                    std::memmove(to_px, from_px, 4 * size_t(n));
                    continue;
                }
                // An opaque destination takes the colour bytes with its alpha set, in the same pass.
                copy_row_opaque_to(to_px, from_px, n, wide);
            } else if (!to32 && !src32) {
                std::memmove(d + r.left(), s + (sx0 - src_x0), size_t(n));
            } else {
                const QImage& source_image = snapshot.isNull() ? from : snapshot;
                for (int32_t i = 0; i < n; ++i)
                    put_colour(to, r.left() + i, row,
                               colour_at(source_image, sx0 + i - src_x0, row + dy - src_y0));
            }
        }
    };
    if (also_store) {
        // The common window copy, with what each row needs held in registers.
        const int32_t n = single.width();
        const uchar* from_px = src_bits + qsizetype(single.top() + dy - src_y0) * src_stride +
                               4 * qsizetype(single.left() + dx - src_x0);
        uchar* to_px = dst_bits + qsizetype(single.top()) * dst_stride + 4 * qsizetype(single.left());
        uchar* store_px = store_rows.bits;
        const qsizetype store_stride = store_rows.stride;
        if (store_alone)
            copy_rows_opaque(store_px, store_stride, from_px, src_stride, n, single.height(), wide);
        else
            copy_rows_opaque_twice(to_px, dst_stride, store_px, store_stride, from_px, src_stride, n,
                                   single.height(), wide);
    } else if (!single.isEmpty())
        copy_rect(single);
    else
        for (const QRect& r : area)
            copy_rect(r);
    // Closed after the last row is written, with the same rectangle it was opened for.
    if (also_store) CloseStoreRows(dest, single, store_rows);
}

} // namespace detail

// ---- DIB sections ----

HBITMAP CreateDIBSection(HDC, const BitmapInfo* info, uint32_t usage, void** bits) {
    // Cleared before any check, so a caller that gets no bitmap gets no pixel address either.
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS) return nullptr;
    const BitmapInfoHeader& h = info->header;
    if (h.biSize != 40 || h.biPlanes != 1 || h.biCompression != BI_RGB) return nullptr;
    if (h.biBitCount != 8 && h.biBitCount != 32) return nullptr;
    // A negative height means rows stored from the top down, as in a QImage, and only that is
    // accepted: -100 gives 100 rows, while 100 turns negative and is refused. Negating in 64 bits
    // keeps the smallest 32-bit value from overflowing.
    const int64_t width = h.biWidth, height = -int64_t(h.biHeight);
    if (width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide) return nullptr;
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 8 bytes at 8 bits each and 20 at 32
    // bits.
    const uint64_t row = uint64_t((width * (h.biBitCount / 8) + 3) / 4 * 4);
    if (row * uint64_t(height) > kMaxDibBytes) return nullptr;
    auto* b = new (std::nothrow) BitmapObject;
    if (!b) return nullptr;
    b->image = QImage(int(width), int(height),
                      h.biBitCount == 32 ? QImage::Format_ARGB32 : QImage::Format_Grayscale8);
    // The caller will step through the pixels with the row size worked out above, so an image laid
    // out in any other way is of no use.
    if (b->image.isNull() || uint64_t(b->image.bytesPerLine()) != row) {
        delete b;
        return nullptr;
    }
    std::memset(b->image.bits(), 0, size_t(b->image.sizeInBytes()));
    // This address is the image's own memory. The caller keeps writing through it, so it holds
    // only while the bitmap exists and its image keeps the same buffer.
    if (bits) *bits = b->image.bits();
    return b;
}

void GdiFlush() {}

// ---- fonts ----

HFONT CreateFontIndirect(const LogFont& log) {
    if (!toolkit_ready()) return nullptr;
    auto* f = new (std::nothrow) FontObject;
    if (!f) return nullptr;
    f->log = log;
    // The name may fill the whole array without a terminator, and it is read as a C string below.
    f->log.lfFaceName[sizeof f->log.lfFaceName - 1] = 0;
    QFont q;
    if (f->log.lfFaceName[0]) q.setFamily(QString::fromLatin1(f->log.lfFaceName));
    // Only the size of the height matters here, not its sign: -16 and 16 both give 16 pixels. Zero
    // gives 12, and large values stop at 4096.
    const int32_t h = log.lfHeight < 0 ? -log.lfHeight : log.lfHeight;
    q.setPixelSize(h > 0 ? std::min(h, 4096) : 12);
    // Weights fall into two groups: 500 becomes normal, 700 becomes bold.
    q.setWeight(log.lfWeight >= 600 ? QFont::Bold : QFont::Normal);
    q.setItalic(log.lfItalic != 0);
    q.setUnderline(log.lfUnderline != 0);
    q.setStrikeOut(log.lfStrikeOut != 0);
    f->font = q;
    return f;
}

void DeleteFont(HFONT font) {
    if (font != &system_font()) delete font;
}

HFONT SelectFont(HDC dc, HFONT font) {
    if (!dc) return nullptr;
    DcExtra& e = extra(dc);
    // Null stands for the system font in both directions, so a caller that gets null back can
    // select it again to restore. The font is held by address and has to outlive its selection.
    return std::exchange(e.state.font, font == &system_font() ? nullptr : font);
}

bool GetTextMetrics(HDC dc, TextMetric* tm) {
    if (!dc || !tm || !toolkit_ready()) return false;
    const QFont& f = font_of(dc);
    QFontMetrics m(f);
    tm->tmAscent = m.ascent();
    tm->tmDescent = m.descent();
    tm->tmHeight = m.ascent() + m.descent();
    // What the line height has beyond the requested pixel size: a height of 19 for a 16-pixel font
    // gives 3. Both places that make a FontObject set a pixel size, on which this relies.
    tm->tmInternalLeading = std::max(0, tm->tmHeight - f.pixelSize());
    tm->tmExternalLeading = std::max(0, m.leading());
    tm->tmAveCharWidth = m.averageCharWidth();
    tm->tmMaxCharWidth = m.maxWidth();
    return true;
}

bool GetTextExtentPoint32(HDC dc, const char* text, int32_t length, Size* size) {
    if (!dc || !size || length < 0 || (length > 0 && !text) || !toolkit_ready()) return false;
    QFontMetrics m(font_of(dc));
    // Without text the width is 0 but the height is still that of a line, and `text` may be null.
    size->cx = length ? m.horizontalAdvance(QString::fromLatin1(text, length)) : 0;
    size->cy = m.ascent() + m.descent();
    return true;
}

// The flags, the rectangle and the character spacing are accepted but not used; text is drawn with
// the font's own advances.
bool ExtTextOut(HDC dc, int32_t x, int32_t y, uint32_t, const Rect*, const char* text, uint32_t length,
                const int32_t*) {
    if (!dc || (length > 0 && !text) || !toolkit_ready()) return false;
    if (!dc->target || !detail::Painting(dc)->isActive()) return false;
    DcExtra& e = extra(dc);
    const QFont& f = font_of(dc);
    QFontMetrics m(f);
    // The length is capped at 1048576 characters, which also keeps it within an int.
    const QString s = QString::fromLatin1(text, int(std::min<uint32_t>(length, 1u << 20)));
    const uint32_t c = e.state.text_colour;
    QPainter& p = *detail::Drawing(dc);
    // In OPAQUE mode the text's own cell, its width by the line height, is filled with white
    // first; TRANSPARENT leaves what was there.
    if (e.state.bk_mode == OPAQUE)
        p.fillRect(QRect(x, y, m.horizontalAdvance(s), m.ascent() + m.descent()),
                   QColor(kBackground & 0xFF, (kBackground >> 8) & 0xFF, kBackground >> 16));
    p.setFont(f);
    p.setPen(QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
    // (x, y) is the top left of the text, while drawText wants the baseline: y = 10 with an ascent
    // of 12 draws at 22.
    p.drawText(QPoint(x, y + m.ascent()), s);
    return true;
}

} // namespace mizar::gui
