#pragma once
// What the graph tests share beside the controls' panel fixture: pictures compared with the
// reference PNGs, and a two-layer lighting description built in code.
#include "fixture.h"

#include "graphics/image.h"

#include <string>
#include <vector>

namespace mizar::widgets::test {

// Compares every pixel (R, G, B) with reference/<name>.png. With MIZAR_WRITE_REFERENCE set the
// reference is written instead (to make or renew it after looking at the picture).
void ExpectMatchesReference(const graphics::GImage& image, const std::string& name);
// An 'IFAC' record: one relief shape lit from two directions, `side` pixels square.
std::vector<uint8_t> TwoLightStyle(uint32_t side);

} // namespace mizar::widgets::test
