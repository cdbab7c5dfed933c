#include "platform/gui/draw_surface.h"

#include "device_context.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace mizar::gui {

namespace {

QColor qcolour(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
// QImage keeps 0xAARRGGBB; the program thinks in 0x00BBGGRR.
uint32_t from_argb(QRgb p) {
    return uint32_t(qRed(p)) | uint32_t(qGreen(p)) << 8 | uint32_t(qBlue(p)) << 16;
}
QRgb to_argb(uint32_t c) {
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QFont qfont(const SurfaceFont& f) {
    QFont font;
    if (!f.face.empty())
        font.setFamily(QString::fromLatin1(f.face.data(), qsizetype(f.face.size())));
    else
        font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(1, f.height));
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    if (f.width > 0) {
        // Stretch the face so that its average width becomes the asked one.
        QFontMetrics m(font);
        int natural = std::max(1, m.averageCharWidth());
        font.setStretch(std::clamp(f.width * 100 / natural, 1, 4000));
    }
    return font;
}

QString latin1(std::string_view s) {
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

} // namespace

struct DrawSurface::Impl {
    QImage image;
    bool clipped = false;
    QRect clip;
    // The font last asked for: the older layers draw thousands of texts in one font.
    SurfaceFont last_font;
    std::unique_ptr<QFont> font;
    std::unique_ptr<QFontMetrics> metrics;

    const QFont& font_of(const SurfaceFont& f) {
        if (!font || f.face != last_font.face || f.height != last_font.height || f.width != last_font.width ||
            f.bold != last_font.bold || f.italic != last_font.italic || f.underline != last_font.underline) {
            last_font = f;
            font = std::make_unique<QFont>(qfont(f));
            metrics = std::make_unique<QFontMetrics>(*font);
        }
        return *font;
    }
    const QFontMetrics& metrics_of(const SurfaceFont& f) {
        font_of(f);
        return *metrics;
    }
    // Widths already measured, by font and text: editors measure the same names on every redraw,
    // and shaping a string costs far more than looking it up.
    std::unordered_map<std::string, int32_t> widths;
    std::string width_key;
    int32_t width_of(std::string_view text, const SurfaceFont& f) {
        width_key.assign(text);
        width_key.push_back('\0');
        const int32_t numbers[2] = {f.height, f.width};
        width_key.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
        width_key.push_back(char(f.bold | f.italic << 1 | f.underline << 2));
        width_key.append(f.face);
        if (auto it = widths.find(width_key); it != widths.end()) return it->second;
        const int32_t w = metrics_of(f).horizontalAdvance(latin1(text));
        if (widths.size() >= 8192) widths.clear();
        widths.emplace(width_key, w);
        return w;
    }

    QRect bounded(const Rect& r) const {
        QRect q(r.left, r.top, r.right - r.left, r.bottom - r.top);
        q = q.intersected(image.rect());
        return clipped ? q.intersected(clip) : q;
    }
    void prepare(QPainter& p) const {
        if (clipped) p.setClipRect(clip);
    }
};

uint32_t TernaryRop(uint32_t rop, uint32_t pattern, uint32_t source, uint32_t dest) {
    const uint32_t code = (rop >> 16) & 0xFF;
    uint32_t out = 0;
    // Bit (p << 2 | s << 1 | d) of the code gives the result for that combination of inputs.
    for (int i = 0; i < 8; ++i) {
        if (!(code >> i & 1)) continue;
        uint32_t term = (i & 4 ? pattern : ~pattern) & (i & 2 ? source : ~source) & (i & 1 ? dest : ~dest);
        out |= term;
    }
    return out & 0xFFFFFF;
}

const QImage& SurfaceImage(const DrawSurface& surface) {
    return surface.impl_->image;
}

DrawSurface::DrawSurface(int32_t width, int32_t height, uint32_t fill) : impl_(std::make_unique<Impl>()) {
    impl_->image = QImage(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    impl_->image.fill(to_argb(fill));
}
DrawSurface::~DrawSurface() = default;

int32_t DrawSurface::width() const {
    return impl_->image.width();
}
int32_t DrawSurface::height() const {
    return impl_->image.height();
}

uint32_t DrawSurface::Pixel(int32_t x, int32_t y) const {
    if (!impl_->image.valid(x, y)) return 0;
    return from_argb(impl_->image.pixel(x, y));
}

bool DrawSurface::SavePng(const std::string& path) const {
    return impl_->image.save(QString::fromStdString(path), "PNG");
}

void DrawSurface::CopyTo(HDC dest, int32_t x, int32_t y, const Rect& source) const {
    if (!dest || !dest->painter) return;
    QRect from = QRect(source.left, source.top, source.right - source.left, source.bottom - source.top)
                     .intersected(impl_->image.rect());
    if (from.isEmpty()) return;
    // A source cut at the buffer's edge keeps its offset from the asked corner.
    const QPoint at(x + from.left() - source.left, y + from.top() - source.top);
    dest->painter->drawImage(at, impl_->image, from);
    dest->changed |= QRect(at, from.size());
}

void DrawSurface::SetClip(const Rect* clip) {
    impl_->clipped = clip != nullptr;
    if (clip)
        impl_->clip = QRect(clip->left, clip->top, std::max(0, clip->width()), std::max(0, clip->height()));
}

void DrawSurface::Fill(const Rect& rect, uint32_t colour) {
    QRect r = impl_->bounded(rect);
    if (r.isEmpty()) return;
    // Straight into the pixels: editors fill thousands of small boxes a redraw, and a painter
    // for each costs more than the fill.
    const QRgb value = to_argb(colour);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(impl_->image.scanLine(y));
        std::fill(row + r.left(), row + r.right() + 1, value);
    }
}

void DrawSurface::PatternBlt(const Rect& rect, const uint8_t pattern[8], uint32_t fore, uint32_t back,
                             uint32_t rop) {
    QRect r = impl_->bounded(rect);
    if (r.isEmpty()) return;
    // Bitwise as in MonoBlt: with the source 0 and the brush one of two colours, each destination
    // bit is kept, cleared, set or inverted, so out = (d & ones) | (~d & zeros) per brush colour.
    const auto op_for = [&](uint32_t brush) {
        return std::pair<QRgb, QRgb>{to_argb(TernaryRop(rop, brush, 0, 0xFFFFFF)) & 0xFFFFFF,
                                     to_argb(TernaryRop(rop, brush, 0, 0)) & 0xFFFFFF};
    };
    const std::pair<QRgb, QRgb> ops[2] = {op_for(back), op_for(fore)};
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(impl_->image.scanLine(y));
        const uint8_t bits = pattern[y & 7];
        for (int x = r.left(); x <= r.right(); ++x) {
            const std::pair<QRgb, QRgb>& op = ops[bits >> (7 - (x & 7)) & 1];
            const QRgb d = row[x];
            row[x] = 0xFF000000u | (d & op.first) | (~d & op.second);
        }
    }
}

void DrawSurface::MonoBlt(int32_t x, int32_t y, int32_t w, int32_t h, int32_t row_bytes, const uint8_t* bits,
                          uint32_t rop, uint32_t fore, uint32_t back, uint32_t brush) {
    if (!bits || w <= 0 || h <= 0 || row_bytes * 8 < w) return;
    QRect r = impl_->bounded(Rect{x, y, x + w, y + h});
    // The operation is bitwise: with the brush and the source fixed, each destination bit is kept,
    // cleared, set or inverted. So per source value: out = (d & ones) | (~d & zeros), worked out
    // once (the channel order does not matter to bitwise operations).
    struct BitOp {
        QRgb ones, zeros;
        bool keeps;
    };
    auto op_for = [&](uint32_t s) {
        const QRgb ones = to_argb(TernaryRop(rop, brush, s, 0xFFFFFF)) & 0xFFFFFF;
        const QRgb zeros = to_argb(TernaryRop(rop, brush, s, 0)) & 0xFFFFFF;
        return BitOp{ones, zeros, ones == 0xFFFFFF && zeros == 0};
    };
    const BitOp ops[2] = {op_for(back), op_for(fore)};
    const int first = r.left() - x, last = r.right() - x; // source columns drawn
    for (int py = r.top(); py <= r.bottom(); ++py) {
        QRgb* row = reinterpret_cast<QRgb*>(impl_->image.scanLine(py));
        const uint8_t* src = bits + size_t(py - y) * size_t(row_bytes);
        for (int sx = first; sx <= last;) {
            const uint8_t byte = src[sx >> 3];
            const int end = std::min(last + 1, (sx | 7) + 1);
            if ((byte == 0 && ops[0].keeps) || (byte == 0xFF && ops[1].keeps)) {
                sx = end; // pixels that keep what is there
                continue;
            }
            for (; sx < end; ++sx) {
                const BitOp& op = ops[byte >> (7 - (sx & 7)) & 1];
                const QRgb d = row[x + sx];
                row[x + sx] = 0xFF000000u | (d & op.ones) | (~d & op.zeros);
            }
        }
    }
}

void DrawSurface::Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, int32_t width,
                       PenRop rop) {
    // Lines are set pixel by pixel with the end point excluded, as the older layers expect; so a
    // not-XOR line drawn twice restores what was there. Wider pens set a square per point.
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
    int x = x0, y = y0;
    while (!(x == x1 && y == y1)) {
        const int w = std::max(1, width), half = (w - 1) / 2;
        for (int py = y - half; py < y - half + w; ++py)
            for (int px = x - half; px < x - half + w; ++px) {
                if (!impl_->image.valid(px, py) || (impl_->clipped && !impl_->clip.contains(px, py)))
                    continue;
                uint32_t d = from_argb(impl_->image.pixel(px, py)), v = colour;
                if (rop == PenRop::Merge)
                    v = d | colour;
                else if (rop == PenRop::NotXor)
                    v = ~(d ^ colour);
                else if (rop == PenRop::White)
                    v = 0xFFFFFF;
                impl_->image.setPixel(px, py, to_argb(v & 0xFFFFFF));
            }
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void DrawSurface::Ellipse(const Rect& rect, const uint32_t* fill, const uint32_t* outline) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    QPainter p(&impl_->image);
    impl_->prepare(p);
    p.setPen(outline ? QPen(qcolour(*outline)) : QPen(Qt::NoPen));
    p.setBrush(fill ? QBrush(qcolour(*fill)) : QBrush(Qt::NoBrush));
    p.drawEllipse(QRect(rect.left, rect.top, rect.width() - 1, rect.height() - 1));
}

void DrawSurface::ImageBlt(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* pixels, int32_t stride,
                           uint32_t rop, uint32_t brush) {
    if (!pixels || w <= 0 || h <= 0 || stride < w) return;
    QRect r = impl_->bounded(Rect{x, y, x + w, y + h});
    const bool copy = rop == 0xCC0020;
    for (int py = r.top(); py <= r.bottom(); ++py) {
        auto* row = reinterpret_cast<QRgb*>(impl_->image.scanLine(py));
        const uint32_t* src = pixels + size_t(py - y) * size_t(stride);
        for (int px = r.left(); px <= r.right(); ++px) {
            uint32_t s = src[px - x] & 0xFFFFFF;
            row[px] = to_argb(copy ? s : TernaryRop(rop, brush, s, from_argb(row[px])));
        }
    }
}

void DrawSurface::Scroll(const Rect& rect, int32_t dx, int32_t dy) {
    QRect area = impl_->bounded(rect);
    if (area.isEmpty() || (dx == 0 && dy == 0)) return;
    // Only pixels that come from inside the area and land inside it move.
    QRect from = area.intersected(area.translated(-dx, -dy));
    if (from.isEmpty()) return;
    QImage part = impl_->image.copy(from);
    QPainter p(&impl_->image);
    p.drawImage(from.topLeft() + QPoint(dx, dy), part);
}

void DrawSurface::Text(int32_t x, int32_t y, std::string_view text, const SurfaceFont& font, uint32_t colour,
                       const uint32_t* background) {
    if (text.empty()) return;
    QPainter p(&impl_->image);
    impl_->prepare(p);
    p.setFont(impl_->font_of(font));
    const QFontMetrics& m = impl_->metrics_of(font);
    QString s = latin1(text);
    if (background) p.fillRect(QRect(x, y, impl_->width_of(text, font), m.height()), qcolour(*background));
    p.setPen(qcolour(colour));
    p.drawText(x, y + m.ascent(), s);
}

int32_t DrawSurface::TextWidth(std::string_view text, const SurfaceFont& font) const {
    return impl_->width_of(text, font);
}

SurfaceFontMetrics DrawSurface::Metrics(const SurfaceFont& font) const {
    const QFontMetrics& m = impl_->metrics_of(font);
    return SurfaceFontMetrics{m.ascent(), m.descent(), m.horizontalAdvance(QChar('8'))};
}

} // namespace mizar::gui
