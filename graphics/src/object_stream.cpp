// The serialized forms of graphic objects and images.
#include "graphics/attribute_records.h"
#include "graphics/exceptions.h"
#include "graphics/graphic_object.h"
#include "graphics/image.h"
#include "graphics/stream.h"

#include <cstdlib>

namespace mizar::graphics {

namespace {
constexpr uint32_t kGraphicObjectVersion = 1;

void WriteRaw32(ByteStream& s, uint32_t v) {
    StreamWriteBlock(s, &v, 4);
}

uint32_t ReadRaw32(ByteStream& s) {
    // Starts at 0, so a read that stores nothing gives a value that fails the version check
    // against 1.
    uint32_t v = 0;
    StreamReadBlock(s, &v, 4);
    return v;
}

int32_t ReadI32(ByteStream& s) {
    int32_t v = 0;
    s.ReadValue(&v, 4);
    return v;
}

void WriteI32(ByteStream& s, int32_t v) {
    s.WriteValue(&v, 4);
}

// The image part is reset for the fields that follow; the attributes and flags just read from the
// object part stay, so an image read back equals the one written.
void ResetKeepingObject(GImage& im) {
    AttributeSet kept;
    kept.SetAttributes(im);
    const uint32_t flags = im.flags;
    GImageReset(im);
    im.StrokeAttr::SetStroke(kept);
    im.PaintAttr::SetPaint(kept);
    im.TextAttr::SetText(kept);
    im.NameAttr::SetName(static_cast<const NameAttr&>(kept));
    im.flags = flags;
}
} // namespace

// Tag, version and flags go out in memory order, whatever the stream's byte order.
void GraphicObject::Write(ByteStream& s) {
    WriteAttributeSet(s, *this);
    WriteRaw32(s, kGraphicObjectTag);
    WriteRaw32(s, kGraphicObjectVersion);
    WriteRaw32(s, flags);
    StreamWriteFloatRect(s, localBounds);
    StreamWriteFloatRect(s, deviceBounds);
    StreamWriteMatrix(s, transform);
    StreamWriteMatrix(s, inverse);
}

// Reads in exactly the order Write uses; a field added to one must be added at the same place in
// the other. The attributes are replaced before the tag is checked, so a mismatch leaves the
// object already changed.
void GraphicObject::Read(ByteStream& s) {
    ResetAttributes();
    ReadAttributeSet(s, this);
    if (ReadRaw32(s) != kGraphicObjectTag) GfxThrowLastError();
    if (ReadRaw32(s) != kGraphicObjectVersion) GfxThrowLastError();
    flags = ReadRaw32(s);
    StreamReadFloatRect(s, localBounds);
    StreamReadFloatRect(s, deviceBounds);
    StreamReadMatrix(s, transform);
    StreamReadMatrix(s, inverse);
}

// The object part comes first with its own tag and version, then the image's kind and version, so
// the two layouts are versioned apart. GImageRead depends on this field order.
void GImageWrite(ByteStream& s, GImage& im) {
    im.GraphicObject::Write(s);
    StreamWriteU32(s, kImageKind);
    WriteI32(s, kImageVersion);
    StreamWriteU32(s, im.userWord);
    WriteI32(s, im.format);
    WriteI32(s, im.drawMode);
    for (int32_t v : {im.clipRect.left, im.clipRect.top, im.clipRect.right, im.clipRect.bottom})
        WriteI32(s, v);
    StreamWriteColor(s, im.keyColour);
    for (int32_t v : {im.tileColumn, im.tileRow, im.tileColumns, im.tileRows, im.tileWidth, im.tileHeight})
        WriteI32(s, v);
    for (int32_t v : {im.width, im.height, im.bytesPerPixel, im.bitsPerPixel})
        WriteI32(s, v);
    StreamWriteU32(s, im.pixelBytes);
    if (im.pixels) StreamWriteBlock(s, im.pixels, im.pixelBytes);
}

void GImageRead(ByteStream& s, GImage& im) {
    im.GraphicObject::Read(s);
    uint32_t kind = 0;
    StreamReadU32(s, kind);
    // The version is read only once the kind matches, because the second test is skipped when the
    // first one fails.
    if (kind != kImageKind || ReadI32(s) != kImageVersion) GfxThrowLastError();
    ResetKeepingObject(im);
    StreamReadU32(s, im.userWord);
    im.format = ReadI32(s);
    im.drawMode = ReadI32(s);
    for (int32_t* v : {&im.clipRect.left, &im.clipRect.top, &im.clipRect.right, &im.clipRect.bottom})
        *v = ReadI32(s);
    StreamReadColor(s, im.keyColour);
    for (int32_t* v :
         {&im.tileColumn, &im.tileRow, &im.tileColumns, &im.tileRows, &im.tileWidth, &im.tileHeight})
        *v = ReadI32(s);
    // A stored side may be negative and its size is what counts. Widening to 64 bits first gives
    // even the lowest 32-bit value an absolute value.
    const int64_t w = std::llabs(int64_t(ReadI32(s))), h = std::llabs(int64_t(ReadI32(s)));
    const int32_t bytesPerPixel = ReadI32(s);
    ReadI32(s); // bits per pixel follow from the bytes
    uint32_t stored = 0;
    StreamReadU32(s, stored);

    // Checked before anything is allocated: a damaged size must not reserve memory it never fills.
    const bool formatOk =
        (im.format == ImageFormat::Grey8 && bytesPerPixel == 1) ||
        ((im.format == ImageFormat::Bgra32 || im.format == ImageFormat::Bgra32Raw) && bytesPerPixel == 4);
    const bool shapeOk = formatOk && w <= kMaxImageSide && h <= kMaxImageSide;
    // Rows are padded to a multiple of 4 bytes: 5 grey pixels take (5 + 3) / 4 * 4 = 8. The
    // product is formed before shapeOk is tested, but two 32-bit factors stay within 2^62.
    const uint64_t row = uint64_t((w * bytesPerPixel + 3) / 4 * 4);
    // The stored byte count must equal the one worked out from the shape and must still be present
    // in the stream. The row product is evaluated only after the sides have passed their limit.
    if (!shapeOk || row * uint64_t(h) != stored || stored > s.Remaining()) {
        // The image is emptied before the throw, so a handler does not find new header fields
        // beside missing pixels.
        GImageReset(im);
        GfxThrowLastError();
    }
    im.SetGeometry(w, h, bytesPerPixel * 8);
    im.AllocateBlock();
    // An image with a zero side stores 0 bytes and is accepted without a block.
    if (stored != 0 && (!im.pixels || !StreamReadBlock(s, im.pixels, stored))) {
        GImageReset(im);
        GfxThrowLastError();
    }
}

} // namespace mizar::graphics
