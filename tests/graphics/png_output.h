#pragma once
// Writes an engine image as a PNG under the build's test output folder, for a person to look at.
#include "graphics/image.h"

#include <string>

namespace mizar::graphics::test {

// Answers the path written, or an empty string when the image could not be written.
std::string WriteTestPng(const GImage& image, const std::string& name);

} // namespace mizar::graphics::test
