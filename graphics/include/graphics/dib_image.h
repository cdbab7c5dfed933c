#pragma once
// An image whose pixels live in a system DIB section, so a device-context port can copy it with
// a blit while the engine still reads and writes the pixels directly. Made by the image factory
// for the requested formats 4 (32-bit) and 5 (8-bit grey); afterwards its format reads 2 or 1.
#include "graphics/image.h"

namespace mizar::gui {
struct BitmapObject;
}

namespace mizar::graphics {

class DibImage : public GImage {
public:
    DibImage() = default;
    ~DibImage() override;

    // Formats 4 and 5: a zeroed DIB section; any other format the plain engine block (zeroed).
    bool AllocatePixels() override;
    void ReleasePixels() override;
    void* GetBitmap() const override { return bitmap; }
    virtual bool DibSpare(int32_t) { return false; }

    gui::BitmapObject* bitmap = nullptr; // null while the pixels are in engine memory
};

} // namespace mizar::graphics
