#include "graphics/png_codec.h"

#include "graphics/exceptions.h"

#include <csetjmp>
#include <memory>
#include <png.h>
#include <vector>

namespace mizar::graphics {

namespace {

struct Ihdr {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
};

// libpng's own texts are not for the user: an error ends the operation through its error return,
// warnings are dropped.
void PngErrorFn(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarningFn(png_structp, png_const_charp) {}

// The stream callbacks keep C++ exceptions out of libpng: a raised stream error is stored, libpng
// takes its error return, and the codec raises it again after freeing libpng's state.
void PngReadFn(png_structp png, png_bytep data, size_t count) {
    auto* codec = static_cast<PngCodec*>(png_get_io_ptr(png));
    bool ok = false;
    try {
        ok = count <= 0xFFFFFFFFu && codec->AccessorRead(data, uint32_t(count));
    } catch (...) {
        codec->streamError = std::current_exception();
    }
    if (!ok) png_error(png, "short read");
}

void PngWriteFn(png_structp png, png_bytep data, size_t count) {
    auto* codec = static_cast<PngCodec*>(png_get_io_ptr(png));
    bool ok = false;
    try {
        ok = count <= 0xFFFFFFFFu && codec->AccessorWrite(data, uint32_t(count));
    } catch (...) {
        codec->streamError = std::current_exception();
    }
    if (!ok) png_error(png, "short write");
}

void PngFlushFn(png_structp) {}

bool KnownColourType(int type) {
    return type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_PALETTE ||
           type == PNG_COLOR_TYPE_GRAY_ALPHA || type == PNG_COLOR_TYPE_RGB_ALPHA;
}

// The functions below that set an error return hold no objects with destructors, so libpng's
// jump out of them skips nothing.

bool ReadInfo(png_structp png, png_infop info, PngCodec* codec, Ihdr* h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, codec, PngReadFn);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, png_uint_32(kMaxImageSide), png_uint_32(kMaxImageSide));
    png_read_info(png, info);
    png_get_IHDR(png, info, &h->width, &h->height, &h->depth, &h->colourType, &h->interlace, nullptr,
                 nullptr);
    return true;
}

bool SetTransforms(png_structp png, png_infop info, const Ihdr* h, png_size_t* rowBytes) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (h->depth == 16) png_set_strip_16(png);
    if (h->colourType == PNG_COLOR_TYPE_PALETTE && h->depth <= 8) png_set_expand(png);
    if (h->colourType == PNG_COLOR_TYPE_GRAY && h->depth < 8) png_set_expand(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_expand(png);
    if (h->colourType == PNG_COLOR_TYPE_GRAY || h->colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // No gamma call: decoded samples are the stored ones.
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    *rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

bool WriteRows(png_structp png, png_infop info, PngCodec* codec, const Ihdr* h, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, codec, PngWriteFn, PngFlushFn);
    png_set_IHDR(png, info, h->width, h->height, 8, h->colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    for (png_uint_32 y = 0; y < h->height; ++y)
        png_write_row(png, rows[y]);
    png_write_end(png, info);
    return true;
}

} // namespace

PngCodec::~PngCodec() {
    PngReleaseState();
}

void PngCodec::PngReleaseState() {
    auto png = static_cast<png_structp>(pngState);
    auto info = static_cast<png_infop>(pngInfo);
    if (png) {
        if (writing)
            png_destroy_write_struct(&png, info ? &info : nullptr);
        else
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    pngState = pngInfo = nullptr;
}

namespace {
// A fresh reader positioned after a checked signature; false leaves the structures to release.
bool BeginReadUnguarded(PngCodec& c, Ihdr& h) {
    c.PngReleaseState();
    c.streamError = nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, PngErrorFn, PngWarningFn);
    if (!png) return false;
    c.pngState = png;
    c.writing = false;
    png_infop info = png_create_info_struct(png);
    c.pngInfo = info;
    if (!info) return false;
    png_byte signature[8];
    if (!c.AccessorRead(signature, 8) || png_sig_cmp(signature, 0, 8) != 0) return false;
    return ReadInfo(png, info, &c, &h) && KnownColourType(h.colourType);
}

// The signature is read outside libpng: a stream error there frees the structures too.
bool BeginRead(PngCodec& c, Ihdr& h) {
    try {
        return BeginReadUnguarded(c, h);
    } catch (...) {
        c.PngReleaseState();
        throw;
    }
}

// After a failed libpng step: free its state, then raise a stream error that caused it.
bool Fail(PngCodec& c) {
    c.PngReleaseState();
    if (c.streamError) std::rethrow_exception(std::exchange(c.streamError, nullptr));
    return false;
}

struct RowFields {
    int32_t rowBytes, rowPadding;
    uint64_t byteCount;
};

RowFields Rows32(png_uint_32 width, png_uint_32 height) {
    const int32_t row = int32_t((uint64_t(width) * 4 + 3) / 4 * 4);
    return {row, row - int32_t(width) * 4, uint64_t(row) * height};
}
} // namespace

bool PngCodec::PngReadHeader() {
    Ihdr h;
    if (!BeginRead(*this, h)) return Fail(*this);
    const RowFields r = Rows32(h.width, h.height);
    if (r.byteCount > kMaxImageBytes) return Fail(*this); // refused before any pixel memory exists
    headerWidth = int32_t(h.width);
    headerHeight = int32_t(h.height);
    headerBitsPerPixel = 32;
    headerRowBytes = r.rowBytes;
    headerRowPadding = r.rowPadding;
    headerByteCount = uint32_t(r.byteCount);
    return true;
}

bool PngCodec::PngReadPixels() {
    Ihdr h;
    if (!readTarget || !BeginRead(*this, h)) return Fail(*this);
    auto png = static_cast<png_structp>(pngState);
    auto info = static_cast<png_infop>(pngInfo);
    png_size_t rowBytes = 0;
    if (!SetTransforms(png, info, &h, &rowBytes)) return Fail(*this);
    const RowFields r = Rows32(h.width, h.height);
    if (rowBytes != png_size_t(h.width) * 4 || r.byteCount > kMaxImageBytes) return Fail(*this);
    headerWidth = int32_t(h.width);
    headerHeight = int32_t(h.height);
    headerBitsPerPixel = 32;
    headerRowBytes = r.rowBytes;
    headerRowPadding = r.rowPadding;
    headerByteCount = uint32_t(r.byteCount);

    GImage& target = *readTarget;
    if (!target.pixels || target.width == 0) {
        PngReleaseState();
        return true;
    }
    // libpng writes width × 4 bytes into every row: the target must be exactly that shape.
    if (target.bytesPerPixel != 4 || target.width != headerWidth || target.height != headerHeight)
        return Fail(*this);
    std::vector<png_bytep> rows(h.height);
    for (png_uint_32 y = 0; y < h.height; ++y)
        rows[y] = GImagePixelAddress(target, 0, int32_t(y));
    if (!ReadRows(png, info, rows.data())) return Fail(*this);
    return true;
}

bool PngCodec::PngWritePixels() {
    PngReleaseState();
    streamError = nullptr;
    const GImage* source = writeSource;
    if (!source || !source->pixels || source->width <= 0 || source->height <= 0) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, PngErrorFn, PngWarningFn);
    if (!png) return false;
    pngState = png;
    writing = true;
    png_infop info = png_create_info_struct(png);
    pngInfo = info;
    if (!info) return Fail(*this);
    Ihdr h;
    h.width = png_uint_32(source->width);
    h.height = png_uint_32(source->height);
    h.colourType = source->bytesPerPixel == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB_ALPHA;
    std::vector<png_bytep> rows(h.height);
    for (png_uint_32 y = 0; y < h.height; ++y)
        rows[y] = GImagePixelAddress(*source, 0, int32_t(y));
    if (!WriteRows(png, info, this, &h, rows.data())) return Fail(*this);
    return true;
}

// ---- decoding into a new image ----

namespace {
bool HasKey(const GImage& im, int32_t x, int32_t y) {
    const Color key = im.keyColour;
    const uint8_t* p = GImagePixelAddress(im, x, y);
    if (!p) return key.blue == 0 && key.green == 0 && key.red == 0; // outside is opaque black
    if (im.bytesPerPixel == 1) return p[0] == key.blue && p[0] == key.green && p[0] == key.red;
    return p[0] == key.blue && p[1] == key.green && p[2] == key.red;
}

// Markers along row 1 (or column 1): marker-colour pixels whose two neighbours are not.
void ScanMarkers(const GImage& im, bool alongRow, int32_t& markers, int32_t& tileSize) {
    const int32_t n = alongRow ? im.width : im.height;
    markers = 0;
    tileSize = 0;
    int32_t start = 0;
    for (int32_t i = 0; i < n; ++i) {
        const bool here = alongRow ? HasKey(im, i, 1) : HasKey(im, 1, i);
        const bool before = alongRow ? HasKey(im, i - 1, 1) : HasKey(im, 1, i - 1);
        const bool after = alongRow ? HasKey(im, i + 1, 1) : HasKey(im, 1, i + 1);
        if (!here || before || after) continue;
        ++markers;
        if (markers == 1)
            start = i + 1;
        else if (markers == 2)
            tileSize = i - start;
    }
}
} // namespace

void GImageDetectTiles(GImage& im) {
    // Row 1 and column 1 must exist, and a grid needs two markers each way; otherwise the image
    // is drawn whole.
    if (im.width < 2 || im.height < 2 || !HasKey(im, 0, 0)) return;
    int32_t columnsMarkers, tileWidth, rowMarkers, tileHeight;
    ScanMarkers(im, true, columnsMarkers, tileWidth);
    ScanMarkers(im, false, rowMarkers, tileHeight);
    if (columnsMarkers < 2 || rowMarkers < 2) return;
    im.tileColumns = columnsMarkers - 1;
    im.tileRows = rowMarkers - 1;
    im.tileWidth = tileWidth;
    im.tileHeight = tileHeight;
    im.drawMode = ImageDrawMode::Tiled;
    GImageSelectTile(im, 0, 0);
}

GImage* GImageDecodePng(PngCodec& codec, bool useDib) {
    if (!codec.AccessorReadHeader()) return nullptr;
    int32_t format, plain;
    if (codec.headerBitsPerPixel == 8) {
        format = useDib ? ImageFormat::DibGrey8 : ImageFormat::Grey8;
        plain = ImageFormat::Grey8;
    } else if (codec.headerBitsPerPixel == 32) {
        format = useDib ? ImageFormat::DibBgra32 : ImageFormat::Bgra32;
        plain = ImageFormat::Bgra32;
    } else {
        return nullptr;
    }
    ImageDescriptor d{codec.headerWidth, codec.headerHeight, format, ""};
    std::unique_ptr<GImage> image(GImageFactory(d));
    if (!image && format != plain) {
        // No DIB-backed images on this system: the pixels live in engine memory instead.
        d.format = plain;
        image.reset(GImageFactory(d));
    }
    if (!image) return nullptr;
    if (!codec.AccessorReadImage(image.get())) return nullptr;
    GImageDetectTiles(*image);
    return image.release();
}

} // namespace mizar::graphics
