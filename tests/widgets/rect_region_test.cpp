#include "widgets/core/rect_region.h"

#include <gtest/gtest.h>

#include <vector>

using mizar::widgets::IntRect;
using mizar::widgets::RectRegion;

namespace {

std::vector<IntRect> RectsOf(const RectRegion& r) {
    std::vector<IntRect> v;
    r.ToVector(v);
    return v;
}

RectRegion Of(std::vector<IntRect> rects) {
    RectRegion r;
    r.SetRects(rects);
    return r;
}

const IntRect kNone{0, 0, 0, 0};

} // namespace

TEST(RectRegion, IntersectionCases) {
    struct Case {
        const char* name;
        std::vector<IntRect> a, b, expected;
    };
    const std::vector<IntRect> lShape{{0, 0, 10, 5}, {0, 5, 5, 10}};
    const Case cases[] = {
        {"overlapping squares", {{0, 0, 10, 10}}, {{5, 5, 20, 20}}, {{5, 5, 10, 10}}},
        {"L-shape in its box keeps both bands", lShape, {{0, 0, 10, 10}}, lShape},
        {"clipped L-shape bands coalesce", lShape, {{0, 0, 5, 10}}, {{0, 0, 5, 10}}},
        {"beside", {{0, 0, 10, 10}}, {{10, 0, 20, 10}}, {}},
        {"only below", {{0, 0, 10, 10}}, {{0, 10, 10, 20}}, {}},
        {"empty other", {{0, 0, 10, 10}}, {}, {}},
        {"two bands against two columns",
         {{0, 0, 10, 4}, {0, 6, 10, 10}},
         {{2, 0, 4, 10}, {6, 0, 8, 10}},
         {{2, 0, 4, 4}, {6, 0, 8, 4}, {2, 6, 4, 10}, {6, 6, 8, 10}}},
        {"bands split by the other's bands",
         {{0, 0, 10, 10}},
         {{0, 0, 3, 5}, {0, 5, 3, 10}},
         {{0, 0, 3, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectRegion a = Of(c.a), b = Of(c.b), out;
        RectRegion::Intersect(a, b, out);
        EXPECT_EQ(RectsOf(out), c.expected);
        IntRect box = kNone;
        if (!c.expected.empty()) {
            box = c.expected.front();
            for (const IntRect& r : c.expected) {
                box.left = std::min(box.left, r.left);
                box.right = std::max(box.right, r.right);
                box.bottom = std::max(box.bottom, r.bottom);
            }
        }
        EXPECT_EQ(out.Extents(), box);

        // The result may be either input.
        RectRegion inPlace = Of(c.a);
        inPlace.IntersectWith(b);
        EXPECT_EQ(RectsOf(inPlace), c.expected);
    }
}

TEST(RectRegion, ShrinksAfterSmallResult) {
    // Four columns give a working array of 8; one rectangle left is less than half of it.
    RectRegion a = Of({{0, 0, 2, 10}, {4, 0, 6, 10}, {8, 0, 10, 10}, {12, 0, 14, 10}});
    a.IntersectWith(RectRegion{IntRect{0, 0, 3, 10}});
    EXPECT_EQ(RectsOf(a), (std::vector<IntRect>{{0, 0, 2, 10}}));
    EXPECT_EQ(a.Capacity(), 1u);
    RectRegion c{IntRect{0, 0, 10, 10}}, d{IntRect{30, 30, 40, 40}};
    c.IntersectWith(d);
    EXPECT_EQ(c.Count(), 0u);
    EXPECT_EQ(c.Capacity(), 1u);
    EXPECT_EQ(c.Extents(), kNone);
}

TEST(RectRegion, IntersectWithItselfKeepsIt) {
    RectRegion l = Of({{0, 0, 10, 5}, {0, 5, 5, 10}});
    l.IntersectWith(l);
    EXPECT_EQ(RectsOf(l), (std::vector<IntRect>{{0, 0, 10, 5}, {0, 5, 5, 10}}));
    EXPECT_EQ(l.Extents(), (IntRect{0, 0, 10, 10}));
}

TEST(RectRegion, OffsetMovesExtentsAndRects) {
    RectRegion l = Of({{0, 0, 10, 5}, {0, 5, 5, 10}});
    l.Offset({-3, 4});
    EXPECT_EQ(RectsOf(l), (std::vector<IntRect>{{-3, 4, 7, 9}, {-3, 9, 2, 14}}));
    EXPECT_EQ(l.Extents(), (IntRect{-3, 4, 7, 14}));
}

TEST(RectRegion, AssignKeepsOrGrowsCapacity) {
    RectRegion three = Of({{0, 0, 2, 2}, {4, 0, 6, 2}, {8, 0, 10, 2}});
    RectRegion big = Of(std::vector<IntRect>(8, IntRect{0, 0, 1, 1}));
    ASSERT_EQ(big.Capacity(), 8u);
    big = three;
    EXPECT_EQ(big.Capacity(), 8u);
    EXPECT_EQ(RectsOf(big), RectsOf(three));
    RectRegion small = Of({{0, 0, 1, 1}, {2, 0, 3, 1}});
    ASSERT_EQ(small.Capacity(), 2u);
    small = three;
    EXPECT_EQ(small.Capacity(), 3u);
    EXPECT_EQ(small.Extents(), (IntRect{0, 0, 10, 2}));

    RectRegion copy(three);
    EXPECT_EQ(copy.Capacity(), 3u);
    RectRegion empty;
    RectRegion emptyCopy(empty);
    EXPECT_EQ(emptyCopy.Capacity(), 1u);
    EXPECT_EQ(emptyCopy.Count(), 0u);

    RectRegion degenerate{IntRect{5, 5, 5, 9}};
    EXPECT_EQ(degenerate.Count(), 1u);
    EXPECT_EQ(degenerate.Extents(), (IntRect{5, 5, 5, 9}));
}
