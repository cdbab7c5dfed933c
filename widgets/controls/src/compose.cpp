/*
 * Composes control states into a working image under a temporary clip, and narrows an image port's
 * clip to a local rectangle. DrawClipped opens the clip to the whole image again after drawing, so
 * one piece never limits the next.
 */
#include "compose.h"

#include <cmath>

namespace mizar::widgets::compose {

using graphics::IntRect;

namespace {
int32_t Trunc(float v) {
    // NaN fails the comparison and takes the positive bound. Two saturated corners differ by at
    // most 2147483647, so that width still fits an int32.
    if (!(std::fabs(v) < 2147483648.0f)) return v < 0 ? -1073741824 : 1073741823;
    return int32_t(v);
}
} // namespace

IntRect Truncated(float left, float top, float right, float bottom) {
    return IntRect{Trunc(left), Trunc(top), Trunc(right), Trunc(bottom)};
}

void SetTransferOver(Appearance& look, int32_t state) {
    graphics::PixelTransfer t;
    graphics::PixelTransferInitAlpha(t, graphics::TransferMode::Over, 255);
    look.AppearanceSetStateTransfer(state, t);
}

void ResetClip(graphics::GImage& work) {
    graphics::GImageSetClipRect(work, IntRect{0, 0, work.width, work.height});
}

void DrawClipped(Appearance& look, graphics::GImage& work, int32_t state, const IntRect& clip,
                 graphics::FloatPoint at) {
    if (!look.AppearanceGetStateImage(state)) return;
    graphics::GImageSetClipRect(work, clip);
    SetTransferOver(look, state);
    look.AppearanceDrawStateAt(&work, at, state);
    ResetClip(work);
}

void RegionClip(ImagePort& port, const DrawState& base, const IntRect& local) {
    if (local.right <= local.left || local.bottom <= local.top) {
        port.clip = RectRegion();
        return;
    }
    RectRegion piece(local);
    // The rectangle is local, base.clip is not, so it moves before the intersection.
    piece.Offset(port.clipOffset);
    RectRegion::Intersect(base.clip, piece, port.clip);
}

} // namespace mizar::widgets::compose
