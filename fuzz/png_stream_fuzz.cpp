// Panel images and engine streams come from image libraries, loose files and caches: whatever
// their bytes, the PNG reader and the object and image stream readers either decode them or give
// their error, and never read or write outside their buffers.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "graphics/attribute_records.h"
#include "graphics/exceptions.h"
#include "graphics/image.h"
#include "graphics/png_codec.h"
#include "graphics/stream.h"

using namespace mizar::graphics;

namespace {

void DecodePng(const uint8_t* data, size_t size) {
    MemoryStream stream(data, uint32_t(size), ByteOrder::Native);
    PngCodec codec(&stream);
    // Huge but valid headers only cost time here; the codec's own limit is tested elsewhere.
    if (!codec.AccessorReadHeader() || codec.headerByteCount > (16u << 20)) return;
    RefPtr<GImage> image(GImageDecodePng(codec, false));
    if (!image) return;
    if (image->width != codec.headerWidth || image->height != codec.headerHeight) std::abort();
    // What decodes must encode again.
    std::vector<uint8_t> out(size_t(image->pixelBytes) * 2 + 4096);
    MemoryStream sink(out.data(), uint32_t(out.size()), ByteOrder::Native);
    PngCodec writer(&sink);
    if (image->width > 0 && image->height > 0 && !writer.AccessorWriteImage(image.get())) std::abort();
}

void ReadStreams(const uint8_t* data, size_t size) {
    for (uint32_t order : {ByteOrder::Big, ByteOrder::Little}) {
        try {
            MemoryStream s(data, uint32_t(size), order);
            RefPtr<GImage> image = GImageCreateSized(1, 1, ImageFormat::Bgra32);
            GImageRead(s, *image);
            if (image->pixels && image->pixelBytes != uint32_t(image->rowBytes) * uint32_t(image->height))
                std::abort();
        } catch (const GSystemException&) {
        } catch (const std::bad_alloc&) {
        }
        try {
            MemoryStream s(data, uint32_t(size), order);
            AttributeSet set;
            ReadAttributeSet(s, &set);
        } catch (const GSystemException&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    try {
        DecodePng(data, size);
    } catch (const GSystemException&) {
    } catch (const std::bad_alloc&) {
    }
    ReadStreams(data, size);
    return 0;
}
