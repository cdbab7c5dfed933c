#pragma once
// The engine-wide index of live named images, the gamma table applied to every image from the
// image libraries, creation from resource items, and colour variants under derived names. The
// registry holds no references: each image takes itself out when it is reset or destroyed.
#include "graphics/image.h"
#include "graphics/png_codec.h"

#include <cstdint>

namespace mizar::graphics {

class ResourceItem;

// Creates the registry if needed, fills the gamma table and activates the registry.
bool GfxBuildGammaTable();
// Forgets every entry (the images are untouched) and deactivates the registry.
void GfxFreeGammaTable();
const uint8_t* GfxGammaTable();
bool GfxRegistryActive();

// The image registered under the name (not counted), or null.
bool GImageCacheFind(const char* name, GImage*& image);
bool GImageCreateWithCache(const char* name, RefPtr<GImage>& out);
// Registers under the image's current name; an existing entry is kept and false answered.
bool GImageCacheInsert(GImage* image);
void GImageCacheAdd(RefPtr<GImage> image);
// Takes the image out of the registry, wherever it is entered.
void GImageCacheRemove(const GImage* image);
size_t GImageCacheCount();

// Null when the item's data does not decode; no exception.
RefPtr<GImage> GImageCreateFromResource(const ResourceItem& item, bool useDib);
// A PNG decoded without the gamma step and without registration.
RefPtr<GImage> GImageDecodeUncorrected(PngCodec& codec);
// The source recoloured by the HSL filter with these parameters, registered under the source's
// name, "_" and the suffix (with no suffix, under the source's own name). Consumes the source.
RefPtr<GImage> GImageCreateVariant(RefPtr<GImage> source, int32_t hueShift, int32_t saturationPercent,
                                   int32_t lightnessOffset, const char* suffix);
// Blue, green and red through the table, except on key-colour pixels; alpha is kept.
void GImageApplyGamma(GImage& image, const uint8_t* table);

} // namespace mizar::graphics
