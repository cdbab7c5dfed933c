#pragma once
// PNG reading and writing over an engine stream. Every image decodes to 32-bit blue, green, red,
// alpha: 16-bit samples keep their high byte, palettes and low-bit grey expand, grey becomes equal
// colour bytes, missing alpha is 255, and no gamma is applied (the engine's own gamma step follows
// for library images). Damaged data answers false or a null image; stream errors that raise are
// raised again once libpng's state is freed.
#include "graphics/files.h"
#include "graphics/image.h"

#include <exception>

namespace mizar::graphics {

class PngCodec : public FileAccessor {
public:
    explicit PngCodec(ByteStream* stream) : FileAccessor(stream) {}
    ~PngCodec() override;

    bool ReadHeaderHook() override { return PngReadHeader(); }
    bool ReadPixelsHook() override { return PngReadPixels(); }
    bool WritePixelsHook() override { return PngWritePixels(); }

    // Header fields: 32 bits per pixel, rows of width × 4 bytes.
    bool PngReadHeader();
    // Into readTarget, which must be a 32-bit image of the header's size.
    bool PngReadPixels();
    // From writeSource: 8-bit grey for a grey image, else 8-bit RGBA.
    bool PngWritePixels();
    void PngReleaseState();

    // libpng's structures; opaque here so that only the codec sees libpng.
    void* pngState = nullptr;
    void* pngInfo = nullptr;
    bool writing = false;
    // A failure of the stream inside a libpng callback, raised again after clean-up.
    std::exception_ptr streamError;
};

// Decodes the codec's stream into a new image (count 0) and detects a tile grid; null when the
// data does not decode.
GImage* GImageDecodePng(PngCodec& codec, bool useDib);
// The tile grid of a sprite sheet: marker-colour lines at row 1 and column 1 when pixel (0, 0)
// has the marker colour.
void GImageDetectTiles(GImage& image);

} // namespace mizar::graphics
