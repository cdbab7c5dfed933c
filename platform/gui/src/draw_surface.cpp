#include "platform/gui/draw_surface.h"

#include "device_context.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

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

// One row's span of pixels set to one value, eight at a time where the span is long enough.
void fill_span(QRgb* p, int n, QRgb value) {
    using Eight = uint32_t __attribute__((vector_size(32)));
    const Eight eight = {value, value, value, value, value, value, value, value};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        std::memcpy(p + i, &eight, sizeof eight);
    for (; i < n; ++i)
        p[i] = value;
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
    static void append_font_key(std::string& key, std::string_view text, const SurfaceFont& f) {
        key.assign(text);
        key.push_back('\0');
        const int32_t numbers[2] = {f.height, f.width};
        key.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
        key.push_back(char(f.bold | f.italic << 1 | f.underline << 2));
        key.append(f.face);
    }
    int32_t width_of(std::string_view text, const SurfaceFont& f) {
        TextCaches& t = caches();
        append_font_key(t.width_key, text, f);
        if (auto it = t.widths.find(t.width_key); it != t.widths.end()) return it->second;
        const int32_t w = metrics_of(f).horizontalAdvance(latin1(text));
        if (t.widths.size() >= 8192) t.widths.clear();
        t.widths.emplace(t.width_key, w);
        return w;
    }

    // Drawn texts kept as pixels. Where a text lands on one plain colour, the painter's result is
    // a function of the font, the text, its colour and that colour alone, so a text drawn before
    // on the same colour is copied instead of shaped and rasterised again. `cover` is the box
    // (from the text's origin) of every pixel the text's glyphs touch, found once per font and text.
    struct TextCover {
        QRect box; // empty: the text touches no pixel; null: too large to keep
        bool keep = false;
    };
    struct TextPixels {
        std::vector<QRgb> pixels; // the cover box, row by row
    };
    // One set for every surface of a thread: what a font draws does not depend on the surface.
    struct TextCaches {
        std::unordered_map<std::string, int32_t> widths;
        std::unordered_map<std::string, TextCover> covers;
        std::unordered_map<std::string, TextPixels> shown;
        size_t shown_pixels = 0;
        std::string width_key, text_key;
    };
    static TextCaches& caches() {
        thread_local TextCaches c;
        return c;
    }

    // Renders `text` with its origin at (pad, pad) on a canvas of `fill`.
    QImage render_text(const QString& s, const SurfaceFont& f, const QColor& pen, QRgb fill, int pad,
                       int width) {
        const QFontMetrics& m = metrics_of(f);
        QImage canvas(width + 2 * pad, m.height() + 2 * pad, QImage::Format_RGB32);
        canvas.fill(fill);
        QPainter p(&canvas);
        p.setFont(font_of(f));
        p.setPen(pen);
        p.drawText(pad, pad + m.ascent(), s);
        return canvas;
    }
    const TextCover& cover_of(std::string_view text, const SurfaceFont& f, const QString& s) {
        TextCaches& t = caches();
        append_font_key(t.text_key, text, f);
        if (auto it = t.covers.find(t.text_key); it != t.covers.end()) return it->second;
        TextCover c;
        const int width = width_of(text, f);
        const int pad = metrics_of(f).height() + 2;
        if (width >= 0 && width <= 4096) {
            const QImage canvas = render_text(s, f, Qt::white, qRgb(0, 0, 0), pad, width);
            int left = canvas.width(), top = canvas.height(), right = -1, bottom = -1;
            for (int py = 0; py < canvas.height(); ++py) {
                const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(py));
                for (int px = 0; px < canvas.width(); ++px)
                    if (row[px] & 0xFFFFFF) {
                        left = std::min(left, px), right = std::max(right, px);
                        top = std::min(top, py), bottom = std::max(bottom, py);
                    }
            }
            // Glyphs reaching the canvas's edge may reach past it: such texts are not kept.
            const bool inside =
                left > 0 && top > 0 && right < canvas.width() - 1 && bottom < canvas.height() - 1;
            if (right < 0) {
                c.keep = true; // nothing to draw
            } else if (inside) {
                c.keep = true;
                // A pixel's margin round what was seen, for coverage too faint to show on black.
                c.box =
                    QRect(QPoint(left - 1 - pad, top - 1 - pad), QPoint(right + 1 - pad, bottom + 1 - pad));
            }
        }
        if (t.covers.size() >= 8192) t.covers.clear();
        return t.covers.emplace(t.text_key, c).first->second;
    }
    // Draws a kept text where it lands on one colour; false when it must go through the painter.
    bool text_from_cache(int32_t x, int32_t y, std::string_view text, const SurfaceFont& f, uint32_t colour,
                         const QString& s) {
        const TextCover cover = cover_of(text, f, s);
        if (!cover.keep) return false;
        QRect area = cover.box.translated(x, y).intersected(image.rect());
        if (clipped) area = area.intersected(clip);
        if (area.isEmpty()) return true; // the painter would change no pixel either
        const QRgb under = reinterpret_cast<const QRgb*>(image.constScanLine(area.top()))[area.left()];
        for (int py = area.top(); py <= area.bottom(); ++py) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(py));
            for (int px = area.left(); px <= area.right(); ++px)
                if (row[px] != under) return false;
        }
        // The cover's key, with the colours after it.
        TextCaches& kept = caches();
        const uint32_t colours[2] = {colour & 0xFFFFFF, uint32_t(under)};
        kept.text_key.append(reinterpret_cast<const char*>(colours), sizeof colours);
        auto it = kept.shown.find(kept.text_key);
        if (it == kept.shown.end()) {
            const int pad = metrics_of(f).height() + 2;
            const QImage canvas = render_text(s, f, qcolour(colour), under, pad, width_of(text, f));
            TextPixels t;
            const QRect box = cover.box.translated(pad, pad);
            t.pixels.reserve(size_t(box.width()) * size_t(box.height()));
            for (int py = box.top(); py <= box.bottom(); ++py) {
                const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(py));
                t.pixels.insert(t.pixels.end(), row + box.left(), row + box.right() + 1);
            }
            // At most about 8 MB of kept texts: past that they start anew.
            if (kept.shown_pixels + t.pixels.size() > (size_t(8) << 20) / sizeof(QRgb)) {
                kept.shown.clear();
                kept.shown_pixels = 0;
            }
            kept.shown_pixels += t.pixels.size();
            it = kept.shown.emplace(kept.text_key, std::move(t)).first;
        }
        const QRect box = cover.box.translated(x, y);
        const QRgb* src = it->second.pixels.data();
        const Rows pixel_rows = rows();
        for (int py = area.top(); py <= area.bottom(); ++py) {
            auto* row = pixel_rows(py);
            const QRgb* from =
                src + size_t(py - box.top()) * size_t(box.width()) + (area.left() - box.left());
            std::copy(from, from + area.width(), row + area.left());
        }
        return true;
    }

    // The rows of the image for one drawing: made the image's own once (scanLine checks that on
    // every row). Taken afresh by each drawing, since a painter or a copy may move the pixels.
    struct Rows {
        uchar* base;
        qsizetype stride;
        QRgb* operator()(int y) const { return reinterpret_cast<QRgb*>(base + qsizetype(y) * stride); }
    };
    Rows rows() { return Rows{image.bits(), image.bytesPerLine()}; }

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
    if (!dest || !dest->target) return;
    QRect from = QRect(source.left, source.top, source.right - source.left, source.bottom - source.top)
                     .intersected(impl_->image.rect());
    if (from.isEmpty()) return;
    // A source cut at the buffer's edge keeps its offset from the asked corner.
    const QPoint at(x + from.left() - source.left, y + from.top() - source.top);
    detail::Painting(dest)->drawImage(at, impl_->image, from);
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
    const auto rows = impl_->rows();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* row = rows(y);
        fill_span(row + r.left(), r.width(), value);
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
    const auto rows = impl_->rows();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* row = rows(y);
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
    const auto rows = impl_->rows();
    for (int py = r.top(); py <= r.bottom(); ++py) {
        QRgb* row = rows(py);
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
    const auto rows = impl_->rows();
    for (int py = r.top(); py <= r.bottom(); ++py) {
        auto* row = rows(py);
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
    const QString s = latin1(text);
    if (background) {
        const int32_t h = impl_->metrics_of(font).height();
        Fill(Rect{x, y, x + impl_->width_of(text, font), y + h}, *background);
    }
    if (impl_->text_from_cache(x, y, text, font, colour, s)) return;
    QPainter p(&impl_->image);
    impl_->prepare(p);
    p.setFont(impl_->font_of(font));
    const QFontMetrics& m = impl_->metrics_of(font);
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
