// Writes the image data of one test image library: PNG bytes as arrays, one item per image, and
// the exported ResMap table.
#include "../png_fixtures.h"

#include <cstdio>
#include <string>
#include <vector>

using mizar::graphics::test::MakeBgraPng;

namespace {

struct Image {
    std::string name;
    unsigned tag;
    std::vector<uint8_t> png;
};

std::vector<uint8_t> Solid(uint32_t w, uint32_t h, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    std::vector<uint8_t> px;
    for (uint32_t i = 0; i < w * h; ++i)
        px.insert(px.end(), {b, g, r, a});
    return px;
}

void Put(std::vector<uint8_t>& px, uint32_t w, uint32_t x, uint32_t y, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* p = &px[(size_t(y) * w + x) * 4];
    p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
}

// A 23 × 12 sheet of 2 × 1 tiles of 10 × 10 pixels with cyan marker lines.
std::vector<uint8_t> Sheet() {
    auto px = Solid(23, 12, 50, 100, 200, 255);
    Put(px, 23, 0, 0, 255, 255, 0);
    for (uint32_t x : {0u, 11u, 22u})
        Put(px, 23, x, 1, 255, 255, 0);
    for (uint32_t y : {0u, 11u})
        Put(px, 23, 1, y, 255, 255, 0);
    return MakeBgraPng(23, 12, px);
}

std::vector<Image> ImagesOf(const std::string& library) {
    std::vector<Image> images;
    if (library == "Alpha") {
        auto back = Solid(4, 3, 128, 64, 1, 200);
        Put(back, 4, 3, 2, 255, 255, 0);
        images.push_back({"fx_back_about", 101, MakeBgraPng(4, 3, back)});
        images.push_back({"knob", 102, Sheet()});
        images.push_back({"alpha_only", 103, MakeBgraPng(2, 2, Solid(2, 2, 0, 0, 255, 255))});
    } else if (library == "Beta") {
        images.push_back({"fx_back_about", 201, MakeBgraPng(4, 3, Solid(4, 3, 30, 20, 10, 255))});
        images.push_back({"beta_only", 202, MakeBgraPng(3, 1, Solid(3, 1, 0, 255, 0, 255))});
        auto broken = MakeBgraPng(8, 8, Solid(8, 8, 1, 2, 3, 255));
        broken.resize(45); // the header survives, the pixel data does not
        images.push_back({"broken", 203, broken});
    } else {
        images.push_back({"fx_back_about", 301, MakeBgraPng(1, 1, Solid(1, 1, 9, 9, 9, 255))});
    }
    return images;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::vector<Image> images = ImagesOf(argv[1]);
    FILE* f = std::fopen(argv[2], "w");
    if (!f) return 1;
    for (size_t i = 0; i < images.size(); ++i) {
        std::fprintf(f, "static const unsigned char kData%zu[] = {", i);
        for (size_t k = 0; k < images[i].png.size(); ++k)
            std::fprintf(f, "%s%u", k == 0 ? "\n" : k % 24 ? "," : ",\n", images[i].png[k]);
        std::fprintf(f,
                     "};\nstatic mizar::graphics::ImageResourceItem kItem%zu(\"%s\", %u, sizeof kData%zu, "
                     "kData%zu);\n",
                     i, images[i].name.c_str(), images[i].tag, i, i);
    }
    std::fprintf(f, "extern \"C\" {\n__attribute__((visibility(\"default\"))) ResMapTable<%zu> ResMap = {{",
                 images.size());
    for (size_t i = 0; i < images.size(); ++i)
        std::fprintf(f, "%s{\"%s\", &kItem%zu}", i ? ", " : "", images[i].name.c_str(), i);
    std::fprintf(f, "}, %zu};\n}\n", images.size());
    return std::fclose(f) == 0 ? 0 : 1;
}
