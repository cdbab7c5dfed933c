// Exceptions, colour and geometry values, matrices and the integer HSL conversion.
#include "graphics/exceptions.h"
#include "graphics/hsl.h"
#include "graphics/matrix.h"
#include "graphics/values.h"
#include "platform/core/last_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace mizar::graphics;

namespace {

TEST(GfxExceptions, OutOfMemoryCodesRaiseTheMemoryException) {
    for (uint32_t code : {8u, 14u}) {
        try {
            GfxThrowSystemError(code);
        } catch (const GSysMemoryException& e) {
            EXPECT_STREQ(e.what(), "bad allocation");
            // Leaving through continue skips the failure below, which is reached only when nothing
            // was thrown.
            continue;
        }
        ADD_FAILURE() << "no memory exception for " << code;
    }
}

TEST(GfxExceptions, OtherCodesCarryCodeAndSystemText) {
    struct Case {
        uint32_t code;
        bool hasText;
    } cases[] = {{0x80004005u, true}, {0, true}, {2, true}, {0x12345678u, false}};
    // The text must equal what the platform layer returns for the same code. Known codes, 0 among
    // them, end in a line break, while an unknown code gives an empty string and still carries its
    // number.
    for (const Case& c : cases) {
        try {
            GfxThrowSystemError(c.code);
        } catch (const GSystemException& e) {
            EXPECT_EQ(e.code(), c.code);
            const std::string text = e.what();
            EXPECT_EQ(text, mizar::platform::SystemErrorText(c.code));
            if (c.hasText) {
                // Must stop the test on short text: size() - 2 would wrap to a huge offset and
                // substr would throw.
                ASSERT_GE(text.size(), 2u);
                EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
            } else {
                EXPECT_TRUE(text.empty());
            }
            continue;
        }
        ADD_FAILURE() << "no system exception for " << c.code;
    }
}

TEST(GfxExceptions, StandardBasesCatchEveryEngineException) {
    EXPECT_THROW(GfxThrowSystemError(8), std::bad_alloc);
    EXPECT_THROW(GfxThrowSystemError(5), std::runtime_error);
    EXPECT_THROW(throw GResException("missing"), std::runtime_error);
    // The unary plus turns each captureless lambda into a plain function pointer. Without it the
    // three have different types and the list cannot be deduced.
    for (auto f : {+[] { GfxThrowSystemError(14); }, +[] { GfxThrowSystemError(87); },
                   +[] { throw GResException("GImage::Create inName was NULL."); }}) {
        EXPECT_THROW(f(), std::exception);
    }
}

TEST(GfxExceptions, LastErrorFormsFallBackToTheirGenericCodes) {
    // With no error recorded, the throw has no code to carry and uses kGfxErrorFail; with 5
    // recorded below, it carries 5.
    mizar::platform::SetLastSystemError(0);
    try {
        GfxThrowLastError();
    } catch (const GSystemException& e) {
        EXPECT_EQ(e.code(), kGfxErrorFail);
    }
    EXPECT_THROW(GfxThrowAllocationError(), GSysMemoryException);
    mizar::platform::SetLastSystemError(5);
    try {
        GfxThrowLastError();
    } catch (const GSystemException& e) {
        EXPECT_EQ(e.code(), 5u);
    }
    // Leaves no stale error code behind for later tests.
    mizar::platform::SetLastSystemError(0);
}

TEST(GfxValues, ColourLayoutIsBlueGreenRedAlpha) {
    const Color c = ColorRgba(1, 2, 3, 4);
    // Reading the colour as bytes checks its order in memory, which pixel code relies on: red,
    // given first as 1, sits at offset 2.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&c);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[3], 4);
    EXPECT_EQ(ColorBlack, ColorRgba(0, 0, 0, 255));
    EXPECT_EQ(ColorWhite, ColorRgba(255, 255, 255, 255));
    // A rectangle is empty when opposite edges are equal, as with 3 and 3 here.
    EXPECT_TRUE((FloatRect{3, 1, 3, 9}.empty()));
    EXPECT_FALSE((FloatRect{5, 5, 1, 1}.empty())); // inverted is not empty by this test
}

// Saturation happens near 2^30, not at the limits of int32_t: 2147483648 gives 2^30 - 1 and
// -3.0e10 gives -2^30, while 2^30 itself still converts exactly. The literal 8388608.5f is already
// 8388608 as a float, because floats of that size are spaced 1 apart.
TEST(GfxValues, FastTruncateTruncatesTowardZeroAndSaturates) {
    struct Case {
        float in;
        int32_t out;
    } cases[] = {{0.0f, 0},
                 {0.999f, 0},
                 {-0.999f, 0},
                 {1.0f, 1},
                 {1.75f, 1},
                 {-1.75f, -1},
                 {123456.9f, 123456},
                 {-7.5f, -7},
                 {8388608.5f, 8388608},
                 {1.0e9f, 1000000000},
                 {2147483648.0f, 1073741823},
                 {-3.0e10f, -1073741824},
                 {1073741824.0f, 1073741824}};
    for (const Case& c : cases)
        EXPECT_EQ(FastTruncate(c.in), c.out) << c.in;
}

TEST(GfxValues, SegmentGeometry) {
    const FloatSegment x_axis = FloatSegmentSet(0, 0, 10, 0);
    // The cross stroke reaches the given distance to both sides of the start point, so 2 yields a
    // segment of length 4 from (0, 2) to (0, -2).
    const FloatSegment cross = SegmentStartCross(x_axis, 2);
    EXPECT_FLOAT_EQ(cross.x1, 0);
    EXPECT_FLOAT_EQ(cross.y1, 2);
    EXPECT_FLOAT_EQ(cross.x2, 0);
    EXPECT_FLOAT_EQ(cross.y2, -2);
    const FloatSegment end = SegmentEndCross(x_axis, 1);
    EXPECT_FLOAT_EQ(end.x1, 10);
    EXPECT_FLOAT_EQ(end.y1, 1);
    // A cross product: 10 * 1 - 0 * 5 = 10. Its size grows with the segment's length, so only the
    // sign tells the side.
    EXPECT_FLOAT_EQ(SegmentSide(x_axis, {5, 1}), 10);
    const FloatPoint foot = PointProjectOnLine(FloatSegmentSet(0, 1, 10, 1), {3, 5});
    EXPECT_FLOAT_EQ(foot.x, 3);
    EXPECT_FLOAT_EQ(foot.y, 1);
    // A segment of zero length has no direction to project on, and the result is the origin rather
    // than the segment's point.
    const FloatPoint none = PointProjectOnLine(FloatSegmentSet(2, 2, 2, 2), {3, 5});
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
    // The point lies sqrt(50) from either end, divided by the length 10. A zero-length segment
    // yields 0 instead of dividing by zero.
    EXPECT_FLOAT_EQ(SegmentPointRatio(x_axis, {5, 5}), std::sqrt(50.0f) / 10);
    EXPECT_EQ(SegmentPointRatio(FloatSegmentSet(1, 1, 1, 1), {5, 5}), 0);
    // The direction (6, 8) has length 10, so a distance of 5 lands halfway, at (3, 4).
    const FloatPoint at = PointAtDistance({0, 0}, {6, 8}, 5);
    EXPECT_FLOAT_EQ(at.x, 3);
    EXPECT_FLOAT_EQ(at.y, 4);
    const FloatPoint mid = PointLerp(FloatSegmentSet(0, 0, 4, 8), 0.25f);
    EXPECT_FLOAT_EQ(mid.x, 1);
    EXPECT_FLOAT_EQ(mid.y, 2);
    FloatPoint c1, c2;
    // Each control point lies a quarter of the way from an outer point towards the corner (10, 0):
    // 2.5 along the first leg, and 10 - 2.5 = 7.5 on the second.
    CornerControlPoints({0, 0}, {10, 0}, {10, 10}, 0.25f, c1, c2);
    EXPECT_FLOAT_EQ(c1.x, 2.5f);
    EXPECT_FLOAT_EQ(c2.y, 7.5f);
    const FloatPoint p = LineIntersection(FloatSegmentSet(0, 0, 10, 10), FloatSegmentSet(0, 10, 10, 0));
    EXPECT_FLOAT_EQ(p.x, 5);
    EXPECT_FLOAT_EQ(p.y, 5);
}

// The codes separate a crossing inside both segments from one that only the extended lines have.
// In the second case the lines meet at (5, 5), but s ends at (1, 1). Lines that coincide report
// kLinesSame even when the segments do not touch, as with 0 to 10 and 20 to 30.
TEST(GfxValues, SegmentIntersectionCodes) {
    struct Case {
        FloatSegment s, u;
        int code;
        float t;
    } cases[] = {
        {{0, 0, 10, 10}, {0, 10, 10, 0}, kSegmentsCross, 0.5f},
        {{0, 0, 1, 1}, {0, 10, 10, 0}, kOnlyLinesCross, -1},
        {{0, 0, 10, 0}, {0, 1, 10, 1}, kLinesParallel, -1},
        {{0, 0, 10, 0}, {20, 0, 30, 0}, kLinesSame, -1},
        {{0, 0, 10, 0}, {5, 5, 5, 1}, kOnlyLinesCross, -1}, // the crossing lies beyond u's end
    };
    for (const Case& c : cases) {
        float t = -1;
        EXPECT_EQ(SegmentIntersect(c.s, c.u, t), c.code);
        // The position t is compared only for a real crossing; the -1 entries in the table are
        // fillers.
        if (c.code == kSegmentsCross) {
            EXPECT_FLOAT_EQ(t, c.t);
        }
    }
}

TEST(GfxMatrix, RotationTranslationScaleAndProducts) {
    Matrix3 r;
    MatrixSetRotationAbout(r, {10, 20}, float(std::numbers::pi / 2));
    FloatPoint q;
    // The centre of rotation must map to itself. The two calls also cover both argument orders,
    // matrix first and point first.
    MatrixTransformPoint(q, r, FloatPoint{10, 20});
    EXPECT_NEAR(q.x, 10, 1e-5);
    EXPECT_NEAR(q.y, 20, 1e-5);
    MatrixTransformPoint(q, FloatPoint{11, 20}, r);
    EXPECT_NEAR(q.x, 10, 1e-5);
    // A positive quarter turn takes the offset (1, 0) to (0, 1), so (11, 20) moves to (10, 21).
    EXPECT_NEAR(q.y, 21, 1e-5);

    Matrix3 m;
    MatrixTranslateXY(m, 5, 7);
    MatrixScale(m, 2, 2);
    // Later operations apply after earlier ones: (1 + 5) * 2 = 12 and (1 + 7) * 2 = 16. Scaling
    // first would give 7 and 9.
    MatrixTransformPoint(q, m, FloatPoint{1, 1});
    EXPECT_FLOAT_EQ(q.x, 12);
    EXPECT_FLOAT_EQ(q.y, 16);

    Matrix3 a;
    MatrixSet(a, 1, 2, 3, 4, 5, 6, 0, 0, 1);
    Matrix3 out;
    // A default Matrix3 is the identity, so multiplying by it on either side must return a
    // unchanged.
    MatrixMultiply(out, a, Matrix3{});
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out.m[i], a.m[i]);
    MatrixMultiply(out, Matrix3{}, a);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out.m[i], a.m[i]);

    // Rotating an identity by a equals the rotation about the origin.
    Matrix3 rot;
    MatrixRotate(rot, 0.3f);
    Matrix3 about;
    MatrixSetRotationAbout(about, {0, 0}, 0.3f);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(rot.m[i], about.m[i], 1e-6);

    // A matrix times its inverse is the identity.
    Matrix3 inv = MatrixInverse(r);
    MatrixMultiply(out, r, inv);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(out.m[i], Matrix3{}.m[i], 1e-5);
    MatrixScaleAll(a, 2);
    // The factor reaches the bottom right element too, turning its 1 into 2.
    EXPECT_EQ(a.m[8], 2);
}

// Hue is in whole degrees, saturation and lightness run from 0 to 255, and divisions drop the
// fraction. For (50, 100, 200), lightness is (200 + 50) / 2 = 125, saturation 150 * 255 / 250 =
// 153 and hue 240 - 20 = 220. Pure red has lightness 127, not 127.5, so it comes back as 254; the
// last three columns hold such losses.
TEST(GfxHsl, ConversionsAndRoundTripsMatchTheIntegerForm) {
    struct Case {
        uint8_t r, g, b;
        int32_t h, s, l;
        uint8_t br, bg, bb;
    } cases[] = {
        {255, 0, 0, 0, 255, 127, 254, 0, 0},
        {0, 255, 0, 120, 255, 127, 0, 254, 0},
        {0, 0, 255, 240, 255, 127, 0, 0, 254},
        {255, 128, 0, 30, 255, 127, 254, 127, 0},
        {50, 100, 200, 220, 153, 125, 50, 100, 200},
        {30, 200, 10, 113, 230, 105, 32, 199, 11},
        {128, 128, 128, 0, 0, 128, 128, 128, 128},
        {255, 255, 255, 0, 0, 255, 255, 255, 255},
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Color in = ColorRgba(c.r, c.g, c.b, 77);
        int32_t h, s, l;
        RgbToHsl(&in, &h, &s, &l);
        EXPECT_EQ(h, c.h) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(l, c.l);
        // Starts with other channel values but the same alpha, to show that the conversion writes
        // the colour and keeps the alpha.
        Color back = ColorRgba(9, 9, 9, 77);
        HslToRgb(h, s, l, &back);
        EXPECT_EQ(back, ColorRgba(c.br, c.bg, c.bb, 77)); // alpha untouched
    }
    // Hues outside the circle wrap by one turn: -120 becomes 240 and 479 becomes 119.
    EXPECT_EQ(HslHueToChannel(10, 200, -120), HslHueToChannel(10, 200, 240));
    EXPECT_EQ(HslHueToChannel(10, 200, 479), HslHueToChannel(10, 200, 119));
}

} // namespace
