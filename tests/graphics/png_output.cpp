/*
 * Turns an engine image into a PNG file by viewing its pixels as a QImage and letting Qt encode
 * it.
 */
#include "png_output.h"

#include "testsupport/testsupport.h"

#include <QImage>

#include <filesystem>

namespace mizar::graphics::test {

std::string WriteTestPng(const GImage& image, const std::string& name) {
    if (!image.pixels) return {};
    // Engine pixels are B,G,R,A bytes, unpremultiplied: Qt's ARGB32 on a little-endian machine.
    const QImage::Format format =
        image.format == ImageFormat::Grey8 ? QImage::Format_Grayscale8 : QImage::Format_ARGB32;
    // The QImage borrows the pixel buffer without copying it, and passing rowBytes as the stride
    // lets padded rows come out straight.
    const QImage view(image.pixels, image.width, image.height, image.rowBytes, format);
    const std::string folder = mizar::test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(folder);
    const std::string path = folder + name + ".png";
    return view.save(QString::fromStdString(path), "PNG") ? path : std::string();
}

} // namespace mizar::graphics::test
