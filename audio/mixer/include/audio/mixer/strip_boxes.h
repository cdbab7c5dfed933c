#pragma once
// The value and fader boxes of audio objects, drawn by the environment and the mixer through the
// drawing layer. GUI thread.
#include <cstdint>
#include <map>
#include <string>

namespace mizar::audio::mixer {

// Boxes narrower than this draw only their fader graphic, no value text.
constexpr int kValueBoxNarrow = 34;

// A value box: a frame filled with `fill_code` (an indexed colour, the object's colour when the
// colour option is on) and the text fitted and centred inside. Small boxes leave out a text "0".
void ValueBoxDraw(int x, int y, int width, int height, const std::string& text, uint32_t fill_code);

// The last value each object's volume fader was drawn with.
struct StripBoxState {
    std::map<int32_t, int> fader_drawn;
};
StripBoxState& StripBoxes();
// The cap's top as drawn for a 7-bit value: value x (height - height / 16) / 127 up from the bottom.
int VolumeFaderCapTop(int y, int height, int value);
// Draws the fader's slot and its cap; false when the object's fader already shows that value.
bool VolumeFaderDraw(int32_t object, int x, int y, int width, int height, int value);

} // namespace mizar::audio::mixer
