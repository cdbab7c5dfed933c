// Writes the data of one panel image library: for every key of its key list, the PNG bytes of
// the key's art file when the art folder holds one, else a placeholder drawn here at the key's
// size; then one image item per key and the exported ResMap table.
// Usage: make_res_images <keys file> <art folder> <output .inc>
//
// A key line is "name width height", optionally followed by the placeholder's shape:
//   grid C R    a sprite sheet of C x R tiles between the engine's cyan grid markers (width - 1
//               divisible by C, height - 1 by R), each column a shade lighter, so states differ;
//   ring R0 R1  the annulus between radii R0 and R1 about the centre in the key's colour, clear
//               elsewhere (R0 0 for a disc), for rings, wheels and faces;
//   mask R      an opaque white disc of radius R, clear elsewhere, for cover masks.
// Without a shape the placeholder is a framed box labelled with the key.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Shape { Box, Grid, Ring, Mask };

struct Key {
    std::string name;
    int width = 32, height = 32;
    Shape shape = Shape::Box;
    int a = 0, b = 0; // grid columns and rows, ring radii, mask radius
};

// A 5 x 7 font for the characters of the keys; each row's low five bits, the leftmost pixel high.
struct Glyph {
    char c;
    uint8_t rows[7];
};
const Glyph kFont[] = {
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}}, {'b', {0x10, 0x10, 0x1E, 0x11, 0x11, 0x11, 0x1E}},
    {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}}, {'d', {0x01, 0x01, 0x0F, 0x11, 0x11, 0x11, 0x0F}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}}, {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'g', {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}}, {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}}, {'j', {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}}, {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}}, {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}}, {'p', {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}},
    {'q', {0x00, 0x00, 0x0F, 0x11, 0x0F, 0x01, 0x01}}, {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'s', {0x00, 0x00, 0x0F, 0x10, 0x0E, 0x01, 0x1E}}, {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}}, {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'w', {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A}}, {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
    {'y', {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E}}, {'z', {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
};

const uint8_t* glyph(char c) {
    for (const Glyph& g : kFont)
        if (g.c == c) return g.rows;
    return nullptr;
}

struct Canvas {
    int w, h;
    std::vector<uint8_t> rgba;
    Canvas(int width, int height) : w(width), h(height), rgba(size_t(width) * size_t(height) * 4) {}
    void put(int x, int y, uint32_t c) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
        p[0] = uint8_t(c >> 24), p[1] = uint8_t(c >> 16), p[2] = uint8_t(c >> 8), p[3] = uint8_t(c);
    }
};

// A stable colour per key, so neighbouring placeholders are told apart.
uint32_t colour_of(const std::string& key) {
    uint32_t h = 2166136261u;
    for (char c : key)
        h = (h ^ uint8_t(c)) * 16777619u;
    uint32_t r = 60 + (h & 0x7F), g = 60 + ((h >> 8) & 0x7F), b = 60 + ((h >> 16) & 0x7F);
    return (r << 24) | (g << 16) | (b << 8) | 0xFF;
}

// A framed box of one colour at (x0, y0), labelled with the key in rows of as many characters as fit.
void draw_box(Canvas& c, int x0, int y0, int w, int h, uint32_t fill, const std::string& label) {
    const uint32_t frame = 0x202020FF, ink = 0xFFFFFFFF;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            c.put(x0 + x, y0 + y, (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? frame : fill);
    int per_row = (w - 4) / 6;
    if (per_row < 1) return;
    int y = 2;
    for (size_t i = 0; i < label.size() && y + 7 <= h - 2; i += size_t(per_row), y += 9) {
        for (int j = 0; j < per_row && i + size_t(j) < label.size(); ++j) {
            const uint8_t* rows = glyph(label[i + size_t(j)]);
            if (!rows) continue;
            for (int r = 0; r < 7; ++r)
                for (int b = 0; b < 5; ++b)
                    if (rows[r] & (0x10 >> b)) c.put(x0 + 2 + j * 6 + b, y0 + y + r, ink);
        }
    }
}

uint32_t lighter(uint32_t rgba, int step) {
    uint32_t out = rgba & 0xFF;
    for (int shift = 8; shift < 32; shift += 8) {
        int v = int((rgba >> shift) & 0xFF) + step;
        out |= uint32_t(v > 255 ? 255 : v) << shift;
    }
    return out;
}

Canvas placeholder(const Key& k) {
    Canvas c(k.width, k.height);
    const uint32_t fill = colour_of(k.name);
    if (k.shape == Shape::Box) {
        draw_box(c, 0, 0, c.w, c.h, fill, k.name);
    } else if (k.shape == Shape::Grid) {
        // Markers: the corner, then every tile boundary along row 1 and column 1; the rest of the
        // grid lines stays clear.
        const uint32_t cyan = 0x00FFFFFF;
        const int tw = (c.w - 1) / k.a - 1, th = (c.h - 1) / k.b - 1;
        c.put(0, 0, cyan);
        for (int i = 0; i <= k.a; ++i)
            c.put(i * (tw + 1), 1, cyan);
        for (int i = 0; i <= k.b; ++i)
            c.put(1, i * (th + 1), cyan);
        for (int row = 0; row < k.b; ++row)
            for (int col = 0; col < k.a; ++col)
                draw_box(c, col * (tw + 1) + 1, row * (th + 1) + 1, tw, th,
                         lighter(fill, col * 24 + row * 12), k.name.substr(k.name.rfind('_') + 1));
    } else {
        const double cx = c.w / 2.0, cy = c.h / 2.0;
        const double r0 = k.shape == Shape::Ring ? k.a : 0, r1 = k.shape == Shape::Ring ? k.b : k.a;
        const uint32_t ink = k.shape == Shape::Ring ? fill : 0xFFFFFFFF;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d2 = dx * dx + dy * dy;
                if (d2 >= r0 * r0 && d2 <= r1 * r1) c.put(x, y, ink);
            }
    }
    return c;
}

// The shape words after a key's size; false for an unknown shape or one that does not fit the size.
bool read_shape(std::istringstream& in, Key& k) {
    std::string word;
    if (!(in >> word)) return true;
    std::string rest;
    if (word == "grid") {
        k.shape = Shape::Grid;
        if (!(in >> k.a >> k.b) || k.a < 1 || k.b < 1 || (k.width - 1) % k.a || (k.height - 1) % k.b)
            return false;
        if ((k.width - 1) / k.a < 2 || (k.height - 1) / k.b < 2) return false;
    } else if (word == "ring") {
        k.shape = Shape::Ring;
        if (!(in >> k.a >> k.b) || k.a < 0 || k.b <= k.a) return false;
    } else if (word == "mask") {
        k.shape = Shape::Mask;
        if (!(in >> k.a) || k.a < 1) return false;
    } else {
        return false;
    }
    return !(in >> rest);
}

void write_to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

bool encode(const Canvas& c, std::vector<uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &out, write_to_vector, nullptr);
    png_set_IHDR(png, info, png_uint_32(c.w), png_uint_32(c.h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < c.h; ++y)
        png_write_row(png, const_cast<png_bytep>(&c.rgba[size_t(y) * size_t(c.w) * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_res_images <keys file> <art folder> <output .inc>\n");
        return 2;
    }
    std::ifstream keys_file(argv[1]);
    if (!keys_file) {
        std::fprintf(stderr, "make_res_images: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<Key> keys;
    std::string line;
    while (std::getline(keys_file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        Key k;
        if (!(in >> k.name >> k.width >> k.height) || k.width < 1 || k.height < 1 || k.width > 4096 ||
            k.height > 4096 || !read_shape(in, k)) {
            std::fprintf(stderr, "make_res_images: bad line \"%s\"\n", line.c_str());
            return 1;
        }
        keys.push_back(k);
    }
    std::string out_text;
    char buf[64];
    for (size_t i = 0; i < keys.size(); ++i) {
        std::vector<uint8_t> png;
        std::string art = std::string(argv[2]) + "/" + keys[i].name + ".png";
        if (!read_file(art, png) && !encode(placeholder(keys[i]), png)) {
            std::fprintf(stderr, "make_res_images: cannot make %s\n", keys[i].name.c_str());
            return 1;
        }
        out_text += "alignas(8) static const unsigned char kData" + std::to_string(i) + "[] = {";
        for (size_t b = 0; b < png.size(); ++b) {
            std::snprintf(buf, sizeof buf, "%s%u", b == 0 ? "\n" : (b % 24 ? "," : ",\n"), png[b]);
            out_text += buf;
        }
        out_text += "};\nstatic mizar::graphics::ImageResourceItem kItem" + std::to_string(i) + "(\"" +
                    keys[i].name + "\", 0, sizeof kData" + std::to_string(i) + ", kData" + std::to_string(i) +
                    ");\n";
    }
    out_text += "extern \"C\" {\n__attribute__((visibility(\"default\"))) ResMapTable<" +
                std::to_string(keys.size()) + "> ResMap = {{\n";
    for (size_t i = 0; i < keys.size(); ++i)
        out_text += "    {\"" + keys[i].name + "\", &kItem" + std::to_string(i) + "},\n";
    out_text += "}, " + std::to_string(keys.size()) + "};\n}\n";
    // Only a changed result is written, so the libraries rebuild only for a changed image set.
    std::vector<uint8_t> old;
    if (read_file(argv[3], old) && std::string(old.begin(), old.end()) == out_text) return 0;
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << out_text;
    return out.good() ? 0 : 1;
}
