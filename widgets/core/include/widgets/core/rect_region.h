#pragma once
// A clip area as integer rectangles kept in y-x bands: rectangles of one band share top and
// bottom, bands ascend in y without overlap, rectangles of a band ascend in x without overlap,
// and two touching bands never hold the same x-spans (they are merged). Intersection is the one
// set operation.
#include "graphics/values.h"

#include <cstdint>
#include <vector>

namespace mizar::widgets {

using graphics::IntPoint;
using graphics::IntRect;

class RectRegion {
public:
    // Empty: capacity 1, count 0, extents (0, 0, 0, 0).
    RectRegion();
    // The rectangle as the only one and as the extents, stored as given even when empty.
    explicit RectRegion(const IntRect& rect);
    // A copy whose capacity is the source's count.
    RectRegion(const RectRegion& other);
    RectRegion& operator=(const RectRegion& other);
    ~RectRegion();

    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    const IntRect& Extents() const { return extents_; }
    const IntRect* Rects() const { return rects_; }
    bool Empty() const { return count_ == 0; }

    // Test and merge support: sets the rectangles as given (they must already be in band order).
    void SetRects(const std::vector<IntRect>& rects);

    void ToVector(std::vector<IntRect>& out) const;
    void Offset(IntPoint delta);
    void IntersectWith(const RectRegion& other);

    // result := a ∩ b; the result may be a or b.
    static void Intersect(const RectRegion& a, const RectRegion& b, RectRegion& result);

private:
    using BandOp = void (*)(RectRegion& result, const IntRect* r1, const IntRect* r1End, const IntRect* r2,
                            const IntRect* r2End, int32_t y1, int32_t y2);
    using NonOverlapOp = void (*)(RectRegion& result, const IntRect* r, const IntRect* rEnd, int32_t y1,
                                  int32_t y2);

    static void Merge(RectRegion& result, const RectRegion& a, const RectRegion& b, BandOp overlap,
                      NonOverlapOp onlyA, NonOverlapOp onlyB);
    static void BandIntersect(RectRegion& result, const IntRect* r1, const IntRect* r1End, const IntRect* r2,
                              const IntRect* r2End, int32_t y1, int32_t y2);
    uint32_t Coalesce(uint32_t prevStart, uint32_t curStart);
    void SetExtents();
    void Grow();
    void Append(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void Reallocate(uint32_t capacity);

    IntRect* rects_ = nullptr;
    uint32_t capacity_ = 1;
    uint32_t count_ = 0;
    IntRect extents_;
};

} // namespace mizar::widgets
