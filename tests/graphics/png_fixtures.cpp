/*
 * Builds PNG files in memory with libpng's writer and decodes PNG bytes with its simplified
 * reader, giving tests a second opinion on a decoder. MakePng owns the libpng structs and the
 * buffers, while Write makes the encoding calls that may jump out on an error. MakeBgraPng
 * reorders pixels into rows and hands them to MakePng. Failure shows as an empty vector.
 */
#include "png_fixtures.h"

#include <csetjmp>
#include <png.h>

namespace mizar::graphics::test {

namespace {
void Append(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void NoFlush(png_structp) {}

bool Write(png_structp png, png_infop info, const PngSpec* s, std::vector<uint8_t>* out, png_bytepp rows,
           png_colorp palette, png_color_16p grey) {
    // libpng reports an error by jumping back here, which skips destructors in the frames it
    // leaves. The vectors therefore live in MakePng and this function gets plain pointers.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, Append, NoFlush);
    png_set_IHDR(png, info, s->width, s->height, s->depth, s->colourType,
                 s->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (palette) png_set_PLTE(png, info, palette, int(s->palette.size() / 3));
    if (!s->paletteAlpha.empty())
        png_set_tRNS(png, info, s->paletteAlpha.data(), int(s->paletteAlpha.size()), nullptr);
    if (grey) png_set_tRNS(png, info, nullptr, 0, grey);
    if (s->gamma != 0.0) png_set_gAMA(png, info, s->gamma);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}
} // namespace

std::vector<uint8_t> MakePng(const PngSpec& s) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    // png_write_image takes non-const row pointers, so they point into a copy that is not resized
    // while they are in use.
    std::vector<std::vector<uint8_t>> copy = s.rows;
    for (auto& r : copy)
        rows.push_back(r.data());
    std::vector<png_color> palette;
    // An incomplete last triple is dropped, matching the division in Write: 7 bytes give 2 entries
    // in both.
    for (size_t i = 0; i + 2 < s.palette.size(); i += 3)
        palette.push_back(png_color{s.palette[i], s.palette[i + 1], s.palette[i + 2]});
    png_color_16 grey{};
    // The default of -1 becomes 65535 here, without effect because a null pointer is then passed
    // to Write.
    grey.gray = png_uint_16(s.transparentGrey);
    // Append may have stored part of a file before an error, hence the clear.
    if (!Write(png, info, &s, &out, rows.data(), palette.empty() ? nullptr : palette.data(),
               s.transparentGrey >= 0 ? &grey : nullptr))
        out.clear();
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> MakeBgraPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& bgra) {
    PngSpec s;
    s.width = width;
    s.height = height;
    for (uint32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &bgra[(size_t(y) * width + x) * 4];
            row.insert(row.end(), {p[2], p[1], p[0], p[3]});
        }
        s.rows.push_back(row);
    }
    return MakePng(s);
}

std::vector<uint8_t> ReferenceDecodeBgra(const std::vector<uint8_t>& data, uint32_t& width,
                                         uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // On a refusal width and height keep the caller's values.
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return {};
    image.format = PNG_FORMAT_BGRA;
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    width = image.width;
    height = image.height;
    return out;
}

} // namespace mizar::graphics::test
