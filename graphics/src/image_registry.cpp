/*
 * Turns PNG resources into shared images through a registry that maps names to live images. A
 * request looks in the registry first; on a miss the resource is decoded, corrected with the gamma
 * table and registered under its name. The registry holds plain pointers and owns no image, so an
 * entry has to be taken out before its image is destroyed. The gamma table has to be built before
 * the first decode, because the correction is applied once, to the freshly decoded pixels.
 */
#include "graphics/image_registry.h"

#include "graphics/exceptions.h"
#include "graphics/image_filter.h"
#include "graphics/image_library.h"
#include "graphics/resource_item.h"
#include "graphics/stream.h"
#include "state.h"

#include <cmath>
#include <new>

namespace mizar::graphics {

ImageRegistryState& GfxRegistryState() {
    // constinit fixes the state at compile time, so static initialisers elsewhere can use the
    // registry whatever order they run in.
    static constinit ImageRegistryState s;
    return s;
}

namespace {
// The map is made on first use, so images can be registered before GfxBuildGammaTable has run.
std::map<std::string, GImage*>& Names() {
    ImageRegistryState& s = GfxRegistryState();
    if (!s.names) {
        s.names = new (std::nothrow) std::map<std::string, GImage*>;
        if (!s.names) GfxThrowSystemError(kGfxErrorOutOfMemory);
    }
    return *s.names;
}

bool SameColour(const uint8_t* p, Color key) {
    return p[0] == key.blue && p[1] == key.green && p[2] == key.red;
}
} // namespace

bool GfxBuildGammaTable() {
    ImageRegistryState& s = GfxRegistryState();
    try {
        Names();
    } catch (const std::bad_alloc&) {
        return false;
    }
    // 255 × (i / 255)^(1 / 1.22), the factor and the exponent held as single floats.
    const float f = 1.0f / 255.0f, e = 1.0f / 1.22f;
    // 0 and 255 map to themselves, while 128 becomes 145: 255 × 0.50196^0.81967 is about 144.94,
    // and adding 0.5 before the floor rounds it to the nearest whole number.
    for (int i = 0; i < 256; ++i)
        s.gamma[i] = uint8_t(std::floor(255.0 * std::pow(double(float(i) * f), double(e)) + 0.5));
    s.active = true;
    return true;
}

void GfxFreeGammaTable() {
    ImageRegistryState& s = GfxRegistryState();
    // This drops the names, not the images. Later lookups and removals see the null pointer and
    // return, and a later insert starts a new map.
    delete s.names;
    s.names = nullptr;
    s.active = false;
}

const uint8_t* GfxGammaTable() {
    return GfxRegistryState().gamma;
}

bool GfxRegistryActive() {
    return GfxRegistryState().active;
}

bool GImageCacheFind(const char* name, GImage*& image) {
    image = nullptr;
    ImageRegistryState& s = GfxRegistryState();
    if (!name || !s.names) return false;
    auto it = s.names->find(name);
    if (it == s.names->end()) return false;
    image = it->second;
    return true;
}

bool GImageCreateWithCache(const char* name, RefPtr<GImage>& out) {
    GImage* found = nullptr;
    if (!GImageCacheFind(name, found)) return false;
    out = RefPtr<GImage>(found);
    return true;
}

bool GImageCacheInsert(GImage* image) {
    if (!image) return false;
    // emplace does not replace: if the name is taken, the first image stays and the result is
    // false. The key is the name at this moment and does not follow a later rename.
    return Names().emplace(image->name, image).second;
}

void GImageCacheAdd(RefPtr<GImage> image) {
    GImageCacheInsert(image.get());
}

void GImageCacheRemove(const GImage* image) {
    ImageRegistryState& s = GfxRegistryState();
    if (!image || !s.names) return; // entries made before the start are taken out too
    // Only this image's own entry goes: an unregistered image of the same name leaves the live
    // one registered, and a renamed image is still found by its address.
    auto it = s.names->find(image->name);
    if (it != s.names->end() && it->second == image) {
        s.names->erase(it);
        return;
    }
    for (auto e = s.names->begin(); e != s.names->end(); ++e)
        if (e->second == image) {
            s.names->erase(e);
            return;
        }
}

size_t GImageCacheCount() {
    ImageRegistryState& s = GfxRegistryState();
    return s.names ? s.names->size() : 0;
}

// Changes blue, green and red and leaves the fourth byte alone. It must run once per image: a
// second pass would take 128 past 145 to 161.
void GImageApplyGamma(GImage& im, const uint8_t* table) {
    if (!table || !im.pixels || im.bytesPerPixel != 4) return;
    const Color key = im.keyColour;
    for (int32_t y = 0; y < im.height; ++y) {
        uint8_t* p = im.Row(y);
        for (int32_t x = 0; x < im.width; ++x, p += 4) {
            // Pixels of the key colour stay exact, or they would no longer match the image's
            // keyColour.
            if (SameColour(p, key)) continue;
            p[0] = table[p[0]];
            p[1] = table[p[1]];
            p[2] = table[p[2]];
        }
    }
}

namespace {
// Decodes an item's PNG bytes, applies the gamma step and registers the image under the item's
// name; null when the data does not decode.
RefPtr<GImage> DecodeItem(const ResourceItem& item, bool useDib) {
    if (!item.Data() || item.Size() == 0) return nullptr;
    MemoryStream stream(item.Data(), item.Size(), ByteOrder::Native);
    PngCodec codec(&stream);
    RefPtr<GImage> image(GImageDecodePng(codec, useDib));
    if (!image) return nullptr;
    GImageApplyGamma(*image, GfxGammaTable());
    // Named before the insert, which takes its key from the image. If the name is already
    // registered, this image is still returned but stays out of the registry.
    image->SetName(item.Name());
    GImageCacheInsert(image.get());
    return image;
}
} // namespace

// A registered image is returned as it is, whatever useDib asks for. A missing resource and one
// that does not decode both throw with the name, whereas GImageCreateFromResource returns null for
// data that does not decode.
RefPtr<GImage> GImage::Create(const char* name, bool useDib) {
    if (!name) throw GResException("GImage::Create inName was NULL.");
    RefPtr<GImage> found;
    if (GImageCreateWithCache(name, found)) return found;
    ResourceItem* item = nullptr;
    if (GfxFindResource(name, &item) && item) {
        RefPtr<GImage> image = DecodeItem(*item, useDib);
        if (image) return image;
    }
    throw GResException(name);
}

RefPtr<GImage> GImageCreateFromResource(const ResourceItem& item, bool useDib) {
    RefPtr<GImage> found;
    if (GImageCreateWithCache(item.Name(), found)) return found;
    return DecodeItem(item, useDib);
}

RefPtr<GImage> GImageDecodeUncorrected(PngCodec& codec) {
    return RefPtr<GImage>(GImageDecodePng(codec, false));
}

RefPtr<GImage> GImageCreateVariant(RefPtr<GImage> source, int32_t hueShift, int32_t saturationPercent,
                                   int32_t lightnessOffset, const char* suffix) {
    if (!source) return nullptr;
    std::string name = source->name;
    // The name is the whole key: tree with suffix red gives tree_red, and a later call with the
    // same suffix but other shifts gets the first variant back. Without a suffix the key is the
    // source's own name, so an image registered under it is returned unchanged.
    if (suffix) name += std::string("_") + suffix;
    RefPtr<GImage> found;
    if (GImageCreateWithCache(name.c_str(), found)) return found;
    RefPtr<GImage> copy(GImageFactory(ImageDescriptor{source->width, source->height, source->format, name}));
    if (!copy) return nullptr;
    // The source's pixels have already been through the gamma step if it came from DecodeItem, so
    // none is applied here.
    GImageAssign(*copy, source.get());
    HslFilter filter(hueShift, saturationPercent, lightnessOffset);
    filter.output = copy;
    filter.Process0();
    copy->SetName(name);
    GImageCacheInsert(copy.get());
    return copy;
}

} // namespace mizar::graphics
