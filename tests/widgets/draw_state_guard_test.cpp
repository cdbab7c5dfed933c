// A direct drawing pass leaves the image port as it found it.
#include "widgets/core/draw_state_guard.h"

#include "graphics/image.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace mizar::graphics;
using namespace mizar::widgets;

namespace {

// Compares the rectangle lists in order, so two regions that cover one area but are split
// differently count as unequal. The size check comes first and keeps the index into rb in range.
bool SameRegion(const RectRegion& a, const RectRegion& b) {
    std::vector<IntRect> ra, rb;
    a.ToVector(ra);
    b.ToVector(rb);
    if (ra.size() != rb.size()) return false;
    for (size_t i = 0; i < ra.size(); ++i)
        if (ra[i].left != rb[i].left || ra[i].top != rb[i].top || ra[i].right != rb[i].right ||
            ra[i].bottom != rb[i].bottom)
            return false;
    return true;
}

// What a view's direct pass does to the port.
void Scribble(ImagePort& port) {
    port.SetStrokeColor(ColorRgb(255, 0, 0));
    port.SetStrokeWidth(3.0f);
    PixelTransfer xorTransfer;
    xorTransfer.mode = TransferMode::Xor;
    port.SetPaintTransfer(xorTransfer);
    port.SetOrigin(FloatPoint{30, 40});
    port.SetClipRect(IntRect{0, 0, 5, 5});
}

} // namespace

TEST(DrawStateGuard, GivesBackColourTransferOriginAndClip) {
    RefPtr<GImage> image = GImageCreateSized(64, 48, ImageFormat::Bgra32);
    RefPtr<ImagePort> port = ImagePortCreate(image);
    ASSERT_TRUE(port);
    port->SetStrokeColor(ColorRgb(0, 0, 200));
    port->SetOrigin(FloatPoint{4, 6});
    port->SetClipRect(IntRect{2, 2, 40, 30});
    // A copy, not a reference: Scribble replaces port->clip, and a reference would then compare
    // the clip with itself.
    const RectRegion clipBefore = port->clip;
    const uint32_t modeBefore = port->paintTransfer.mode;

    // Captures by reference, so each call reads the port as it is at that moment.
    auto check = [&] {
        EXPECT_EQ(port->strokeColor, ColorRgb(0, 0, 200));
        // The width was not set above, so this is the port's own starting value; Scribble's 3
        // would show here.
        EXPECT_EQ(port->strokeWidth, 0.0f);
        EXPECT_EQ(port->paintTransfer.mode, modeBefore);
        EXPECT_EQ(port->origin.x, 4);
        EXPECT_EQ(port->origin.y, 6);
        EXPECT_TRUE(SameRegion(port->clip, clipBefore));
    };
    {
        DrawStateGuard guard(port.get());
        Scribble(*port);
        // Shows that Scribble did change the clip. Without it, check() could pass with nothing
        // restored.
        EXPECT_FALSE(SameRegion(port->clip, clipBefore));
    }
    check();

    // Also when the pass ends with an error.
    try {
        // Unwinding destroys this guard before the handler is entered, so the state is back by the
        // time of check().
        DrawStateGuard guard(port.get());
        Scribble(*port);
        throw std::runtime_error("image load failed");
    } catch (const std::runtime_error&) {
    }
    check();

    // A guard that captured nothing restores nothing.
    {
        // The colour is set while the idle guard lives, and must survive its destructor at the
        // closing brace.
        DrawStateGuard idle;
        idle.DrawStateGuardCapture(nullptr);
        port->SetStrokeColor(ColorRgb(9, 9, 9));
    }
    EXPECT_EQ(port->strokeColor, ColorRgb(9, 9, 9));
}
