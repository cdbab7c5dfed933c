#include "viewengine/draw/port_fills.h"

#include <map>

namespace mizar::view {

namespace {

using app::GdiImage;

// A repeatable hash of a pixel position: the textures look irregular but never change.
uint32_t grain(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h & 0xFF;
}

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16;
}

template <typename F> GdiImage make(int32_t w, int32_t h, F pixel) {
    GdiImage im;
    im.width = w;
    im.height = h;
    im.pixels.resize(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            im.pixels[size_t(y) * size_t(w) + size_t(x)] = pixel(x, y);
    return im;
}

// A grey with a little grain, tinted by (dr, dg, db).
GdiImage grained(int32_t size, uint32_t base, uint32_t spread, int dr, int dg, int db, uint32_t seed) {
    return make(size, size, [=](int32_t x, int32_t y) {
        uint32_t v = base + grain(x, y, seed) * spread / 256;
        return rgb(uint32_t(int(v) + dr), uint32_t(int(v) + dg), uint32_t(int(v) + db));
    });
}

// Brushed metal: each row one shade, with fine grain along it.
GdiImage brushed(int32_t w, int32_t h, uint32_t base, uint32_t seed) {
    return make(w, h, [=](int32_t x, int32_t y) {
        uint32_t v = base + grain(0, y, seed) / 16 + grain(x / 4, y, seed + 1) / 32;
        return rgb(v, v, v + 4);
    });
}

// One-bit patterns, black set bits on white.
GdiImage pattern(int32_t size, bool (*set)(int32_t x, int32_t y)) {
    return make(size, size, [=](int32_t x, int32_t y) { return set(x, y) ? 0u : 0xFFFFFFu; });
}

GdiImage build(int32_t number) {
    switch (number) {
    case kImageStandardPanel:
        return grained(16, 0xCC, 8, 4, 2, 0, 1);
    case kImageTexturedPanel:
        return brushed(32, 32, 0x90, 2);
    case kImageStyle3:
        return grained(16, 0xB8, 12, 0, 2, 6, 3);
    case kImageStyle2:
        return grained(16, 0xA8, 12, 6, 2, 0, 4);
    case kImageStyle1:
        return grained(16, 0xC0, 10, 0, 4, 0, 5);
    case kImageStyleOther:
        return grained(16, 0xD8, 8, 0, 0, 0, 6);
    case kImageFill1:
        return brushed(32, 32, 0x70, 7);
    case kImageFill2: // buttons: a light top fading to a darker bottom
        return make(8, 64, [](int32_t, int32_t y) {
            uint32_t v = 0xF0 - uint32_t(y) * 0x40 / 64;
            return rgb(v, v, v);
        });
    case kImageAltFill:
        return grained(16, 0x60, 16, 0, 0, 8, 8);
    case 3000:
        return pattern(8, [](int32_t x, int32_t y) { return (x + y) % 2 == 0; });
    case 3001:
        return pattern(8, [](int32_t x, int32_t y) { return (x + y) % 4 == 0; });
    case 3005:
        return pattern(8, [](int32_t x, int32_t y) { return (x - y + 8) % 4 == 0; });
    case 3006:
        return pattern(8, [](int32_t x, int32_t y) { return x % 4 == 0 || y % 4 == 0; });
    case 3010:
        return pattern(8, [](int32_t x, int32_t y) { return x % 2 == 0 && y % 2 == 0; });
    case 3011:
        return pattern(16, [](int32_t x, int32_t y) { return y % 8 == 0 || (x + (y / 8) * 8) % 16 == 0; });
    case 1130:
        return pattern(8, [](int32_t, int32_t y) { return y % 2 == 0; });
    default:
        return GdiImage{};
    }
}

} // namespace

const app::GdiImage* PortImage(int32_t number) {
    // Built once per number and never changed, so callers may keep the pointer.
    static std::map<int32_t, GdiImage> images;
    auto it = images.find(number);
    if (it == images.end()) it = images.emplace(number, build(number)).first;
    return it->second.width > 0 ? &it->second : nullptr;
}

} // namespace mizar::view
