#pragma once
// The engine's raster image: a GraphicObject owning a block of pixels, 32-bit B,G,R,A or 8-bit
// grey, top-down, rows padded to 4 bytes. Images are counted and held in RefPtrs.
#include "graphics/graphic_object.h"
#include "graphics/refcount.h"

#include <cstddef>
#include <string>

namespace mizar::graphics {

class ImageBlitter;

struct ImageFormat {
    enum : int32_t { Grey8 = 1, Bgra32 = 2, Bgra32Raw = 3, DibBgra32 = 4, DibGrey8 = 5 };
};

struct ImageDrawMode {
    enum : int32_t { Normal = 0, Tiled = 1, Mask = 2, Hidden = 3 };
};

constexpr uint32_t kImageKind = 0x494D4147; // 'IMAG'
constexpr int32_t kImageVersion = 5;
constexpr uint32_t kImageFlag = 1;
constexpr Color kImageKeyColour = ColorRgb(0, 255, 255); // opaque cyan
// Refused sizes throw rather than under-allocate: no side above this, no block above the cap.
constexpr int64_t kMaxImageSide = 65536;
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 30;

class GImage : public GraphicObject, public RefCounted {
public:
    GImage();
    GImage(const GImage&) = delete;
    GImage& operator=(const GImage&) = delete;
    ~GImage() override;

    // The live image of that name, else one decoded from the image libraries with the gamma
    // step and registered; raises GResException when no library supplies a decodable image.
    static RefPtr<GImage> Create(const char* name, bool useDib = false);

    void DoSetPosition(FloatPoint origin) override;
    void DrawContent(DrawPort* port) override;

    virtual uint32_t Kind() const { return kImageKind; }
    virtual int32_t Version() const { return kImageVersion; }
    // The pixel block filled with 255 (opaque white); false for the DIB formats 4 and 5.
    virtual bool AllocatePixels();
    virtual void ReleasePixels();
    // The system bitmap behind the pixels; none for a memory image.
    virtual void* GetBitmap() const { return nullptr; }

    // Sets the size fields for width × height in the current bytesPerPixel; throws
    // GSysMemoryException for a size past the caps.
    void SetGeometry(int64_t width, int64_t height, int32_t bitsPerPixel);
    // Allocates the block for the current geometry, zeroed; raises on failure.
    void AllocateBlock();
    bool HasPixels() const { return pixels != nullptr; }
    uint8_t* Row(int32_t y) const { return pixels + size_t(rowBytes) * size_t(y); }

    uint32_t userWord = 0;
    int32_t format = 0;
    int32_t drawMode = ImageDrawMode::Normal;
    uint32_t pixelBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;
    int32_t bitsPerPixel = 0;
    int32_t rowPadding = 0;
    int32_t rowBytes = 0;
    uint8_t* pixels = nullptr;
    IntRect clipRect;
    Color keyColour = kImageKeyColour;
    int32_t tileColumn = 0;
    int32_t tileRow = 0;
    int32_t tileColumns = 0;
    int32_t tileRows = 0;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    RefPtr<ImageBlitter> blitter;
    uint8_t* ownedPixels = nullptr;
    uint32_t ownedBytes = 0;
};

struct ImageDescriptor {
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = ImageFormat::Bgra32;
    std::string name;
};

// Constructs an image with count 0 (the caller takes the first reference); null for a format
// it cannot make.
GImage* GImageFactory(const ImageDescriptor& descriptor);
RefPtr<GImage> GImageCreateSized(int32_t width, int32_t height, int32_t format);
RefPtr<GImage> GImageCreateFromRect(const IntRect& rect, int32_t format);
RefPtr<GImage> GImageCreateCompatible(const GImage* source);
// Makes `image` at least as large as the rectangle (contents not kept) and moves it to (0, 0).
// A private copy: the source's size, attributes and pixels, named "Copy of " and its name.
RefPtr<GImage> GImageDuplicate(const GImage* source);
bool GImageEnsureSize(RefPtr<GImage>& image, const IntRect& rect, int32_t format);
// The reference lookups hand out when they find nothing.
RefPtr<GImage>& GImageEmptyRef();

uint8_t* GImagePixelAddress(const GImage& image, int32_t x, int32_t y);
void GImageFill(GImage& image, Color colour, uint32_t mask);
void GImageSetClipRect(GImage& image, const IntRect& rect);
bool GImageSelectTile(GImage& image, int32_t column, int32_t row);
bool GImageGetTileRect(const GImage& image, int32_t column, int32_t row, IntRect& out);

// Channel access along a row or a column; masks 1, 2, 4, 7, 8, 15 and 16 (on a grey image
// only 15 and 16, its one byte). False without pixels, buffer, a fixed coordinate inside, or mask.
bool GImageGetRowChannels(const GImage& image, int32_t x, int32_t y, uint8_t* buffer, int32_t count,
                          uint32_t mask);
bool GImagePutRowChannels(GImage& image, int32_t x, int32_t y, const uint8_t* buffer, int32_t count,
                          uint32_t mask);
bool GImageGetColumnChannels(const GImage& image, int32_t x, int32_t y, uint8_t* buffer, int32_t count,
                             uint32_t mask);
bool GImagePutColumnChannels(GImage& image, int32_t x, int32_t y, const uint8_t* buffer, int32_t count,
                             uint32_t mask);
bool GImageGetRowBytes(const GImage& image, int32_t x, int32_t y, uint8_t* buffer, int32_t count);
bool GImageGetColumnBytes(const GImage& image, int32_t x, int32_t y, uint8_t* buffer, int32_t count);

// This image becomes a copy of the source: attributes, geometry and pixels.
void GImageAssign(GImage& image, const GImage* source);
// Releases the pixels, clears the geometry and tiles, and takes the image out of the name registry.
void GImageReset(GImage& image);
// The object part, then 'IMAG', version 5, the image fields and the raw pixel block. Reading checks
// the kind, the version and the size against the geometry and the bytes left before allocating.
void GImageWrite(ByteStream& stream, GImage& image);
void GImageRead(ByteStream& stream, GImage& image);

IntRect IntRectSet(int32_t left, int32_t top, int32_t right, int32_t bottom);
void IntRectClear(IntRect& rect);
void IntRectOffset(IntRect& rect, int32_t dx, int32_t dy);
void FloatRectCopy(FloatRect& out, const FloatRect& in);
bool IntRectIntersect(IntRect& out, const IntRect& a, const IntRect& b);

} // namespace mizar::graphics
