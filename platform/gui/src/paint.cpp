/*
 * Draws into QImages, either a window's surface or a bitmap, through device contexts that hand out
 * a painter. GetDC and CreateBitmapDC open a context, the drawing calls use it, and DeleteDC ends
 * it, directly or through a release call. Drawing on a window's surface is not yet visible: the
 * release and show calls bring the changed area to the screen, except during a paint, which shows
 * its own result. GetWindowPixels and ShowWindowPixels do the same for callers that write the
 * pixels themselves.
 */
#include "platform/gui/paint.h"
#include "platform/gui/gdi.h"

#include "device_context.h"
#include "window_object.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include <memory>

namespace mizar::gui {

namespace {

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
QColor colour_of(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
QRect qrect(const Rect& r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

// A paint's context begins its painter at once (its clip is the paint's); others at first use.
HDC open_on(QImage* image, HWND window, bool paint = false) {
    if (!image || image->isNull()) return nullptr;
    auto* dc = new DeviceContext;
    dc->target = image;
    dc->window = window;
    if (paint)
        detail::BeginPainter(dc, image);
    else
        detail::DeferPainter(dc);
    return dc;
}

QFont font_of(const TextStyle& style) {
    QFont f(QString::fromUtf8(style.family ? style.family : "Liberation Sans"));
    // The toolkit refuses a pixel size of 0 or less, hence the floor of 1.
    f.setPixelSize(std::max(1, style.pixel_height));
    f.setBold(style.bold);
    f.setItalic(style.italic);
    return f;
}

} // namespace

HDC BeginPaint(HWND window, PaintInfo* info) {
    WindowObject* w = detail::Checked(window);
    if (!w || w->surface.isNull()) return nullptr;
    HDC dc = open_on(&w->surface, window, w->in_paint);
    QRect area = w->in_paint ? w->paint_region.boundingRect() : w->surface.rect();
    if (w->in_paint) dc->painter->setClipRegion(w->paint_region);
    dc->from_paint = w->in_paint;
    if (info) {
        // Right and bottom lie one past the last pixel, while QRect::right() is the last pixel
        // itself. Left 10 and width 20 give 30 here, not 29.
        info->paint = Rect{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
        info->erase = false;
    }
    return dc;
}

void EndPaint(HWND window, const PaintInfo*) {
    // The context of a paint ends with the paint; one opened outside WM_PAINT shows now.
    WindowObject* w = detail::Checked(window);
    if (w && !w->in_paint) detail::ShowLater(w, nullptr);
}

HDC GetDC(HWND window) {
    WindowObject* w = detail::Checked(window);
    if (!w) return nullptr;
    // Must come first, as open_on returns null for an image that has no pixels.
    detail::EnsureSurface(w);
    return open_on(&w->surface, window);
}

void ReleaseDC(HWND window, HDC dc) {
    WindowObject* w = detail::Checked(window);
    // Reads what the context changed, so it has to run before the context is deleted.
    if (w && !w->in_paint && w->widget) detail::ShowChanged(w, dc);
    DeleteDC(dc);
}

void ReleaseDCShown(HWND window, HDC dc) {
    WindowObject* w = detail::Checked(window);
    if (!w || w->in_paint || !w->widget) return DeleteDC(dc);
    // A context that changed nothing leaves the window as it is.
    if (dc && !dc->changed_anywhere && dc->changed.isEmpty()) return DeleteDC(dc);
    // Without a context nothing is known about the changes, so the whole window counts as changed.
    const bool whole = !dc || dc->changed_anywhere;
    const QRect area = whole ? QRect() : dc->changed & QRect(QPoint(0, 0), w->widget->size());
    // A copy already in the backing store (nothing touched since) takes a flush alone.
    const bool flushed = !whole && dc->window == window && detail::FlushStoredCopy(dc, area);
    // Comes after the flush, which still reads the context, and before ShowComplete, so that the
    // painter has ended when the surface is shown.
    DeleteDC(dc);
    if (!flushed) detail::ShowComplete(w, whole ? nullptr : &area);
}

// Shows what has been drawn so far and leaves the context open for more. Area and extent are
// copied out first because the record is then cleared.
void ShowDCChanges(HWND window, HDC dc) {
    WindowObject* w = detail::Checked(window);
    if (!w || w->in_paint || !w->widget || !dc || dc->window != window) return;
    if (!dc->changed_anywhere && dc->changed.isEmpty()) return;
    const bool whole = dc->changed_anywhere;
    const QRect area = whole ? QRect() : dc->changed & QRect(QPoint(0, 0), w->widget->size());
    const bool flushed = !whole && detail::FlushStoredCopy(dc, area);
    // The next change starts afresh, and may go into the backing store again as it is copied.
    dc->changed = QRect();
    dc->changed_anywhere = false;
    dc->stored = detail::StoredCopy{};
    if (!flushed) detail::ShowComplete(w, whole ? nullptr : &area);
}

bool GetWindowPixels(HWND window, DcPixels* out) {
    if (!out) return false;
    *out = DcPixels{};
    WindowObject* w = detail::Checked(window);
    if (!w || w->in_paint || !w->widget) return false;
    detail::EnsureSurface(w);
    detail::SettleOwed(w);
    QImage& s = w->surface;
    // A painter held on the surface draws on the pixels it began with: leave those to contexts.
    if (s.isNull() || s.depth() != 32 || s.paintingActive()) return false;
    // bits() gives the surface its own pixels if they were shared, so writing through the pointer
    // cannot alter a copy. Rows are stride bytes apart, which need not equal width times 4.
    out->bits = s.bits();
    if (!out->bits) return false;
    out->stride = int32_t(s.bytesPerLine());
    out->width = s.width();
    out->height = s.height();
    out->bytesPerPixel = 4;
    out->opaque = s.format() == QImage::Format_RGB32;
    return true;
}

// No context recorded these writes, so the caller names the area. It is cut to the widget's size
// before showing.
void ShowWindowPixels(HWND window, const Rect& area) {
    WindowObject* w = detail::Checked(window);
    if (!w || w->in_paint || !w->widget) return;
    const QRect r =
        QRect(area.left, area.top, area.width(), area.height()) & QRect(QPoint(0, 0), w->widget->size());
    detail::ShowComplete(w, &r);
}

HBITMAP CreateBitmap(int32_t width, int32_t height) {
    // At 4 bytes a pixel, the largest bitmap allowed takes 1 GiB.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
    auto* b = new BitmapObject;
    b->image = QImage(width, height, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    b->image.fill(Qt::white);
    return b;
}

void DeleteBitmap(HBITMAP bitmap) {
    delete bitmap;
}
int32_t BitmapWidth(HBITMAP bitmap) {
    return bitmap ? bitmap->image.width() : 0;
}
int32_t BitmapHeight(HBITMAP bitmap) {
    return bitmap ? bitmap->image.height() : 0;
}
HDC CreateBitmapDC(HBITMAP bitmap) {
    return bitmap ? open_on(&bitmap->image, nullptr) : nullptr;
}

void DeleteDC(HDC dc) {
    if (!dc) return;
    // The painter works on the target image and must end before its context goes.
    detail::EndPainter(dc);
    delete dc;
}

BitmapObject* GrabWindowToBitmap(HWND window) {
    WindowObject* w = detail::Checked(window);
    // Takes the outer widget if there is one, else the window's own. The caller owns the resulting
    // bitmap.
    QWidget* outer = w ? (w->outer ? w->outer.data() : w->widget.data()) : nullptr;
    if (!outer) return nullptr;
    auto* b = new BitmapObject;
    b->image = outer->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return b;
}

bool SaveBitmapToPng(HBITMAP bitmap, const std::string& path) {
    return bitmap && bitmap->image.save(QString::fromStdString(path), "PNG");
}

uint32_t BitmapPixel(HBITMAP bitmap, int32_t x, int32_t y) {
    if (!bitmap || !bitmap->image.valid(x, y)) return 0;
    QRgb p = bitmap->image.pixel(x, y);
    return Rgb(uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p)));
}

void FillRect(HDC dc, const Rect& rect, uint32_t colour) {
    if (dc) detail::Drawing(dc)->fillRect(qrect(rect), colour_of(colour));
}

void FillGradient(HDC dc, const Rect& rect, uint32_t top, uint32_t bottom) {
    if (!dc) return;
    QLinearGradient g(0, rect.top, 0, rect.bottom);
    g.setColorAt(0, colour_of(top));
    g.setColorAt(1, colour_of(bottom));
    detail::Drawing(dc)->fillRect(qrect(rect), g);
}

void FrameRect(HDC dc, const Rect& rect, uint32_t colour, int32_t width) {
    if (!dc || width <= 0) return;
    QColor c = colour_of(colour);
    QRect r = qrect(rect);
    detail::Drawing(dc)->fillRect(QRect(r.left(), r.top(), r.width(), width), c);
    // QRect::bottom() is the last row inside. For top 0, height 10 and width 2 it is 9, so the bar
    // starts at row 8 and fills rows 8 and 9.
    detail::Drawing(dc)->fillRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width), c);
    detail::Drawing(dc)->fillRect(QRect(r.left(), r.top(), width, r.height()), c);
    detail::Drawing(dc)->fillRect(QRect(r.right() - width + 1, r.top(), width, r.height()), c);
}

void DrawLine(HDC dc, Point from, Point to, uint32_t colour, int32_t width) {
    if (!dc) return;
    detail::Drawing(dc)->setPen(QPen(colour_of(colour), std::max(1, width)));
    detail::Drawing(dc)->drawLine(from.x, from.y, to.x, to.y);
}

void FillEllipse(HDC dc, const Rect& rect, uint32_t colour) {
    if (!dc) return;
    detail::Drawing(dc)->setRenderHint(QPainter::Antialiasing, true);
    detail::Drawing(dc)->setPen(Qt::NoPen);
    detail::Drawing(dc)->setBrush(colour_of(colour));
    detail::Drawing(dc)->drawEllipse(qrect(rect));
    // The context's painter stays in use after this call, so brush and smoothing are put back. The
    // pen is not: DrawLine and DrawText set their own.
    detail::Drawing(dc)->setBrush(Qt::NoBrush);
    detail::Drawing(dc)->setRenderHint(QPainter::Antialiasing, false);
}

int32_t DrawText(HDC dc, int32_t x, int32_t y, const std::string& text, const TextStyle& style) {
    QFont f = font_of(style);
    QFontMetrics metrics(f);
    QString s = QString::fromUtf8(text.c_str());
    if (dc) {
        detail::Drawing(dc)->setRenderHint(QPainter::TextAntialiasing, true);
        detail::Drawing(dc)->setFont(f);
        detail::Drawing(dc)->setPen(colour_of(style.colour));
        // The caller's y is the top of the line, but the toolkit draws from the baseline. With y
        // 10 and an ascent of 12 the baseline is at 22. A null context only measures.
        detail::Drawing(dc)->drawText(QPoint(x, y + metrics.ascent()), s);
    }
    return metrics.horizontalAdvance(s);
}

int32_t MeasureText(const std::string& text, const TextStyle& style) {
    return QFontMetrics(font_of(style)).horizontalAdvance(QString::fromUtf8(text.c_str()));
}

void BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
            int32_t sy) {
    detail::CopyPixels(dest, x, y, width, height, source, sx, sy);
}

} // namespace mizar::gui
