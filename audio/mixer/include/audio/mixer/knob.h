#pragma once
// Rotary knob geometry: where a knob of a box sits, which of the sixteen knob sizes it uses and
// where its pointer line ends. Values 0..300 map to the angles -150..150 degrees (150 points up).
#include <cstdint>

namespace mizar::audio::mixer {

// 100 x the sine and cosine of whole degrees, from a quarter table.
int SineOfDegrees(int degrees);
int CosineOfDegrees(int degrees);

struct KnobLayout {
    bool knob = false;        // false: the box is too small, only its frame is drawn
    int x = 0, y = 0;         // the knob bitmap's origin
    int size = 0, radius = 0; // size = 2 x radius + 1, 7..37 pixels
    int bitmap = 0;           // index of the body and highlight bitmaps
    int line[4] = {};         // pointer: centre x, centre y, end x, end y
    int bottom = 0;           // the y just below the box as the drawing answers it
};
KnobLayout RotaryKnobLayout(int x, int y, int width, int height, int value);
// The pointer of a knob at (x, y) whose radius is r1 + 1: {x + r1, y + r1, end x, end y}.
void KnobPointerLine(int points[4], int x, int y, int value, int r1);

// The frames around a knob box that the widget layer draws (null: a plain sunken bevel).
struct KnobFrameHooks {
    void (*widget_frame)(int x, int y, int width, int height) = nullptr;
    void (*sunken_frame)(int x, int y, int width, int height) = nullptr;
};
KnobFrameHooks& KnobFrames();
// The knob of size index 0..15 (7..37 pixels) as 1-bit rows, word-aligned: its body and the
// highlight that is inverted over it.
const uint8_t* KnobBodyBits(int index, int* size, int* row_bytes);
const uint8_t* KnobHighlightBits(int index, int* size, int* row_bytes);
// Draws a knob for a value 0..300 into the box through the drawing layer; answers the y below
// the box (two pixels less when the box was too small for a knob).
int DrawRotaryKnob(int x, int y, int width, int height, int value, bool frame);

} // namespace mizar::audio::mixer
