#pragma once
// What the controls' tests share: the engine started on the fixture image library, and reading
// pixels of engine images.
#include "graphics/image.h"

#include <string>

namespace mizar::widgets::test {

// Starts the graphics engine once per process with the "Fx" image library.
void StartEngineWithFixtures();
graphics::Color PixelOf(const graphics::GImage& image, int32_t x, int32_t y);
graphics::RefPtr<graphics::GImage> Canvas(int32_t width, int32_t height, graphics::Color fill);
// Writes the image as PNG when MIZAR_WRITE_PNG names a folder (for looking at what was drawn).
void MaybeWritePng(const graphics::GImage& image, const std::string& name);

} // namespace mizar::widgets::test
