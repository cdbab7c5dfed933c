// Writes the image data of one test image library: PNG bytes as arrays, one item per image, and
// the exported ResMap table.
#include "../image_canvas.h"

#include <cstdio>
#include <string>
#include <vector>

using mizar::graphics::test::Image;
using mizar::graphics::test::MakeBgraPng;
using mizar::graphics::test::WriteImageLibraryWith;

namespace {

// Keeps each image beside its tag, so the index the writer passes back in main finds the matching
// tag.
struct TaggedImage {
    Image image;
    unsigned tag;
};

std::vector<uint8_t> Solid(uint32_t w, uint32_t h, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    std::vector<uint8_t> px;
    for (uint32_t i = 0; i < w * h; ++i)
        px.insert(px.end(), {b, g, r, a});
    return px;
}

// Makes the pixel opaque whatever alpha the rest has, and checks no bounds: x must be below w and
// y below the height px was made for.
void Put(std::vector<uint8_t>& px, uint32_t w, uint32_t x, uint32_t y, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* p = &px[(size_t(y) * w + x) * 4];
    p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
}

// A 23 × 12 sheet of 2 × 1 tiles of 10 × 10 pixels with cyan marker lines.
std::vector<uint8_t> Sheet() {
    auto px = Solid(23, 12, 50, 100, 200, 255);
    Put(px, 23, 0, 0, 255, 255, 0);
    // Marker columns stand at 0, 11 and 22, a step of one line plus a 10-pixel tile; the rows at 0
    // and 11 follow the same step.
    for (uint32_t x : {0u, 11u, 22u})
        Put(px, 23, x, 1, 255, 255, 0);
    for (uint32_t y : {0u, 11u})
        Put(px, 23, 1, y, 255, 255, 0);
    return MakeBgraPng(23, 12, px);
}

std::vector<TaggedImage> ImagesOf(const std::string& library) {
    std::vector<TaggedImage> images;
    if (library == "Alpha") {
        auto back = Solid(4, 3, 128, 64, 1, 200);
        Put(back, 4, 3, 2, 255, 255, 0);
        images.push_back({{"fx_back_about", MakeBgraPng(4, 3, back)}, 101});
        images.push_back({{"knob", Sheet()}, 102});
        images.push_back({{"alpha_only", MakeBgraPng(2, 2, Solid(2, 2, 0, 0, 255, 255))}, 103});
    } else if (library == "Beta") {
        images.push_back({{"fx_back_about", MakeBgraPng(4, 3, Solid(4, 3, 30, 20, 10, 255))}, 201});
        images.push_back({{"beta_only", MakeBgraPng(3, 1, Solid(3, 1, 0, 255, 0, 255))}, 202});
        auto broken = MakeBgraPng(8, 8, Solid(8, 8, 1, 2, 3, 255));
        // The 8-byte PNG signature and the 25-byte IHDR chunk end at byte 33, which leaves 12
        // bytes after the header.
        broken.resize(45); // the header survives, the pixel data does not
        images.push_back({{"broken", broken}, 203});
    } else {
        // Any name but Alpha and Beta lands here. fx_back_about is in each library with another
        // size and tag, so a lookup shows which one answered.
        images.push_back({{"fx_back_about", MakeBgraPng(1, 1, Solid(1, 1, 9, 9, 9, 255))}, 301});
    }
    return images;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::vector<TaggedImage> tagged = ImagesOf(argv[1]);
    std::vector<Image> images;
    for (const TaggedImage& t : tagged)
        images.push_back(t.image);
    return WriteImageLibraryWith(argv[2], images, [&](size_t i) { return tagged[i].tag; });
}
