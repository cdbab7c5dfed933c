// Ready-made decorations of the port: bevelled frames through a grey gradient, etched and raised
// lines, and a one-line text placed in a rectangle by the nine alignments.
#include "graphics/draw_port.h"
#include "graphics/font.h"
#include "graphics/gradient.h"

namespace mizar::graphics {

namespace {

constexpr Color kBevelLight = ColorRgb(192, 192, 192);
constexpr Color kBevelDark = ColorRgb(128, 128, 128);
constexpr Color kEtchGrey = ColorRgb(128, 128, 128);
constexpr uint8_t kSecondOutlineAlpha = 200;
constexpr uint8_t kLineAlpha = 200;

} // namespace

// Two strokes make the bevel: the outline in firstMode at 255, then the same outline one unit
// right and down in secondMode at a weaker 200. Swapping the modes swaps the two looks. The
// gradient and the second transfer stay set on the port on return.
void DrawPort::FrameBevel(const FloatRect& r, uint32_t firstMode, uint32_t secondMode, bool round, float rx,
                          float ry) {
    // Leaves room for the shifted second outline: r from 0 to 10 gives outlines 0 to 9 and 1 to
    // 10, so neither goes past r.
    FloatRect R{r.left, r.top, r.right - 1, r.bottom - 1};
    SetStrokeGradient(GradientCreate());
    // Without a gradient only this set-up is skipped; both outlines are still stroked.
    if (RefPtr<Gradient> g = StrokeGradient()) {
        GradientSetStop(*g, kBevelLight, 0, 0.0f);
        GradientSetStop(*g, kBevelDark, 1, 1.0f);
        GradientSetKind(*g, GradientKind::DiagonalDownRight);
        GradientSetParam(*g, 0);
        GradientSetRamp(*g, 0);
    }
    PixelTransfer t;
    SetStrokeTransfer(PixelTransferInit(t, firstMode, ChannelMask::All, 255));
    if (round)
        StrokeRoundRect(R, rx, ry);
    else
        StrokeRect(R);
    FloatRectOffset(R, 1.0f, 1.0f);
    SetStrokeTransfer(PixelTransferInit(t, secondMode, ChannelMask::All, kSecondOutlineAlpha));
    if (!round) {
        StrokeRect(R);
        return;
    }
    StrokeRoundRect(R, rx, ry);
    const int32_t l = FastTruncate(R.left), tp = FastTruncate(R.top);
    const int32_t rr = FastTruncate(R.right), b = FastTruncate(R.bottom);
    const Color grey = kBevelDark;
    // Fills in beside the top left and bottom right corners of the shifted outline: with R from 1
    // to 10 both ways, the pixels are (2,1), (1,2), (7,8) and (8,7).
    PlotStrokePixel(l + 1, tp, &grey);
    PlotStrokePixel(l, tp + 1, &grey);
    PlotStrokePixel(rr - 3, b - 2, &grey);
    PlotStrokePixel(rr - 2, b - 3, &grey);
}

void DrawPort::FrameBevelA(const FloatRect& r) {
    // Multiply darkens and Screen lightens, so the dark outline lies up and left of the light one.
    FrameBevel(r, TransferMode::Multiply, TransferMode::Screen, false, 0, 0);
}

void DrawPort::FrameBevelB(const FloatRect& r) {
    FrameBevel(r, TransferMode::Screen, TransferMode::Multiply, false, 0, 0);
}

void DrawPort::FrameRoundBevelA(const FloatRect& r, float rx, float ry) {
    FrameBevel(r, TransferMode::Multiply, TransferMode::Screen, true, rx, ry);
}

void DrawPort::FrameRoundBevelB(const FloatRect& r, float rx, float ry) {
    FrameBevel(r, TransferMode::Screen, TransferMode::Multiply, true, rx, ry);
}

void DrawPort::DrawTwoToneLine(int32_t x0, int32_t x1, int32_t y, Color first, Color second) {
    // Colour and transfer are kept here and put back at the end, so the caller's paint settings
    // survive the two spans.
    const Color colour = paintColor;
    const PixelTransfer transfer = paintTransfer;
    PixelTransfer t = paintTransfer;
    SetPaintColor(first);
    SetPaintTransfer(PixelTransferInit(t, TransferMode::Over, ChannelMask::All, kLineAlpha));
    FillSpan(x0, x1, y);
    SetPaintColor(second);
    // The sum is made in 64 bits because y + 1 would overflow a 32-bit int at its maximum.
    FillSpan(x0, x1, int32_t(int64_t(y) + 1));
    SetPaintColor(colour);
    SetPaintTransfer(transfer);
}

void DrawPort::DrawEtchedLine(int32_t x0, int32_t x1, int32_t y) {
    DrawTwoToneLine(x0, x1, y, kEtchGrey, ColorWhite);
}

void DrawPort::DrawRaisedLine(int32_t x0, int32_t x1, int32_t y) {
    DrawTwoToneLine(x0, x1, y, ColorWhite, kEtchGrey);
}

void DrawPort::DrawTextInRect(const FloatRect& r, FloatPoint size, const char* text) {
    if (!text || !*text || r.empty()) return;
    RefPtr<GFont> font;
    FontById(font, int32_t(textFont));
    if (!font) return;
    font->SetTextColor(textColor);
    font->SetTextSize(textSize);
    float w = size.x, h = size.y;
    // Only a size of exactly (0, 0) asks for a measurement; a single zero is used as given. The
    // font's size must already be set.
    if (size.x == 0.0f && size.y == 0.0f) {
        FloatPoint measured;
        if (!font->MeasureText(text, measured, textSize)) return;
        w = measured.x;
        h = measured.y;
    }
    float x, y;
    switch (textAlignment) {
    case 1:
        // A width of 40 in a rectangle from 0 to 100 starts at 30. A width of 140 starts at -20,
        // as nothing here limits the text to r.
        x = ((r.right - r.left) - w) * 0.5f + r.left, y = r.top;
        break;
    case 2:
        x = r.right - w, y = r.top;
        break;
    case 3:
        x = r.right - w, y = ((r.bottom - r.top) - h) * 0.5f + r.top;
        break;
    case 4:
        x = (r.right + r.left) * 0.5f - w * 0.5f, y = (r.bottom + r.top) * 0.5f - h * 0.5f;
        break;
    case 5:
        x = r.left, y = ((r.bottom - r.top) - h) * 0.5f + r.top;
        break;
    case 6:
        x = r.left, y = r.bottom - h;
        break;
    case 7:
        x = ((r.right - r.left) - w) * 0.5f + r.left, y = r.bottom - h;
        break;
    case 8:
        x = r.right - w, y = r.bottom - h;
        break;
    default:
        x = r.left, y = r.top;
        break;
    }
    // The font draws at the fractional position itself when it has no native handle; otherwise the
    // position is truncated to whole pixels.
    if (font->NativeHandle() == 0)
        font->DrawText(this, FloatPoint{x, y}, text);
    else
        DrawTextAt(FastTruncate(x), FastTruncate(y), text);
}

} // namespace mizar::graphics
