// Writes the data of the program's built-in resource items as C++ arrays: the bitmap font
// "arial" rasterised from a TrueType sans-serif face into the engine's own bitmap-font stream,
// the two Type 1 programs as they are, and the two small placeholder images.
//   make_builtin_items <out.inc> <face.ttf> <light.pfb> <regular.pfb>
#include "graphics/attribute_records.h"
#include "graphics/bitmap_font.h"
#include "graphics/image.h"
#include "graphics/stream.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace mizar::graphics;

namespace {

// Pixel size, descent: line height = size + descent, the baseline at `size` from the top.
struct SizeSpec {
    int size;
    int descent;
};
constexpr SizeSpec kSizes[] = {{3, 1},  {4, 1},  {5, 1},  {6, 1},  {8, 2}, {9, 3},
                               {10, 3}, {11, 3}, {12, 3}, {13, 3}, {14, 3}};

struct Cell {
    int a = 0, b = 0, c = 0, x0 = 0;
};

void WriteI32(ByteStream& s, int32_t v) {
    s.WriteValue(&v, 4);
}
void WriteF32(ByteStream& s, float v) {
    s.WriteReal(&v, 4);
}

// One size: cells laid side by side in code order on a one-row mask.
void WriteSize(ByteStream& s, const QFont& face, const SizeSpec& spec) {
    QFont font = face;
    font.setPixelSize(spec.size);
    font.setHintingPreference(QFont::PreferFullHinting);
    QFontMetrics m(font);
    const int lineHeight = spec.size + spec.descent;
    Cell cells[256];
    int x = 0;
    for (int code = 0; code < 256; ++code) {
        Cell& cell = cells[code];
        const QChar ch = QChar(char16_t(code));
        if (code < 32 || code == 127 || (code >= 128 && code < 160) || !m.inFont(ch)) {
            cell.x0 = x;
            continue;
        }
        const int advance = m.horizontalAdvance(ch);
        const QRect ink = m.boundingRect(ch);
        cell.a = std::clamp(ink.isEmpty() ? 0 : ink.left(), -2, 2);
        cell.b = std::max(0, ink.isEmpty() ? advance - cell.a : ink.right() + 1 - cell.a);
        cell.c = advance - cell.a - cell.b;
        if (cell.c < -1) {
            cell.b += cell.c + 1;
            cell.c = -1;
        } else if (cell.c > 4) {
            cell.b += cell.c - 4;
            cell.c = 4;
        }
        cell.b = std::max(cell.b, 0);
        cell.x0 = x;
        x += cell.b;
    }
    const int width = std::max(x, 1);
    QImage sheet(width, lineHeight, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::black);
    {
        QPainter p(&sheet);
        p.setFont(font);
        p.setPen(Qt::white);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        for (int code = 0; code < 256; ++code) {
            const Cell& cell = cells[code];
            if (cell.b <= 0) continue;
            p.setClipRect(QRect(cell.x0, 0, cell.b, lineHeight));
            p.drawText(QPoint(cell.x0 - cell.a, spec.size), QString(QChar(char16_t(code))));
        }
    }
    char name[64];
    std::snprintf(name, sizeof name, "noname_mask_%d_%d", width, lineHeight);
    RefPtr<GImage> atlas = GImageCreateSized(width, lineHeight, ImageFormat::Grey8);
    atlas->SetName(name);
    atlas->drawMode = ImageDrawMode::Mask;
    for (int row = 0; row < lineHeight; ++row)
        for (int col = 0; col < width; ++col)
            atlas->Row(row)[col] = uint8_t(qRed(sheet.pixel(col, row)));

    WriteI32(s, spec.size);
    for (float v : {float(spec.size), float(spec.descent), float(spec.descent), float(lineHeight)})
        WriteF32(s, v);
    WriteI32(s, 0);
    WriteI32(s, 256);
    for (const Cell& cell : cells)
        for (float v : {float(cell.a), float(cell.b), float(cell.c), float(cell.x0), 0.0f,
                        float(cell.x0 + cell.b), float(lineHeight)})
            WriteF32(s, v);
    GImageWrite(s, *atlas);
}

std::vector<uint8_t> BitmapFontStream(const QFont& face) {
    std::vector<uint8_t> buffer(8u << 20);
    MemoryStream s(buffer.data(), uint32_t(buffer.size()), ByteOrder::Little);
    GBitmapFont font; // text size 0: the size comes with each use
    WriteAttributeSet(s, font);
    StreamWriteU32(s, kFontHeaderTag);
    StreamWriteU32(s, kFontHeaderVersion);
    StreamWriteU32(s, kBitmapFontTag);
    StreamWriteU32(s, kBitmapFontVersion);
    WriteI32(s, int32_t(std::size(kSizes)));
    for (const SizeSpec& spec : kSizes)
        WriteSize(s, face, spec);
    buffer.resize(s.GetPosition());
    return buffer;
}

std::vector<uint8_t> Png(const QImage& image) {
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A key-shaped badge in the panel colours: stands in for the engine's logo picture.
QImage Badge() {
    QImage im(63, 55, QImage::Format_ARGB32);
    im.fill(Qt::transparent);
    QPainter p(&im);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(40, 40, 48), 2));
    p.setBrush(QColor(200, 200, 210));
    p.drawRoundedRect(QRectF(2, 2, 59, 51), 8, 8);
    p.setBrush(QColor(60, 110, 170));
    p.drawEllipse(QRectF(18, 14, 27, 27));
    return im;
}

// 19 x 19 menu symbols: a right arrow and a check mark (rows), enabled and disabled (columns),
// in tiles of 9 x 9 with one-pixel separators.
QImage MenuSymbols() {
    QImage im(19, 19, QImage::Format_ARGB32);
    im.fill(Qt::transparent);
    const QColor inks[2] = {QColor(0, 0, 0), QColor(128, 128, 128)};
    for (int column = 0; column < 2; ++column) {
        const int x0 = 1 + column * 9, arrowTop = 1, checkTop = 10;
        for (int i = 0; i < 4; ++i)
            for (int y = arrowTop + 1 + i; y <= arrowTop + 7 - i; ++y)
                im.setPixelColor(x0 + 2 + i, y, inks[column]);
        const int check[][2] = {{1, 4}, {2, 5}, {3, 6}, {4, 5}, {5, 4}, {6, 3}, {7, 2}};
        for (auto& pt : check) {
            im.setPixelColor(x0 + pt[0], checkTop + pt[1], inks[column]);
            im.setPixelColor(x0 + pt[0], checkTop + pt[1] + 1, inks[column]);
        }
    }
    return im;
}

bool ReadFile(const char* path, std::vector<uint8_t>& out) {
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    out.assign(bytes.begin(), bytes.end());
    return !out.empty();
}

void Emit(FILE* out, const char* symbol, const std::vector<uint8_t>& data) {
    std::fprintf(out, "alignas(4) static const unsigned char %s[%zu] = {", symbol, data.size());
    for (size_t i = 0; i < data.size(); ++i)
        std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n" : "", unsigned(data[i]));
    std::fprintf(out, "\n};\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_builtin_items out.inc face.ttf light.pfb regular.pfb\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[2]));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        std::fprintf(stderr, "make_builtin_items: cannot load %s\n", argv[2]);
        return 1;
    }
    std::vector<uint8_t> light, regular;
    if (!ReadFile(argv[3], light) || !ReadFile(argv[4], regular)) {
        std::fprintf(stderr, "make_builtin_items: cannot read the Type 1 fonts\n");
        return 1;
    }
    QFont face(families.front());
    face.setStyleStrategy(QFont::NoFontMerging);
    const std::vector<uint8_t> arial = BitmapFontStream(face);
    FILE* out = std::fopen(argv[1], "w");
    if (!out) return 1;
    std::fprintf(out, "// Generated by make_builtin_items; do not edit.\n");
    Emit(out, "kArialData", arial);
    Emit(out, "kLightType1Data", light);
    Emit(out, "kRegularType1Data", regular);
    Emit(out, "kBadgeData", Png(Badge()));
    Emit(out, "kMenuSymbolsData", Png(MenuSymbols()));
    return std::fclose(out) == 0 ? 0 : 1;
}
