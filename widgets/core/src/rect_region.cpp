#include "widgets/core/rect_region.h"

#include "graphics/exceptions.h"
#include "graphics/image.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mizar::widgets {

namespace {

IntRect* NewRects(uint32_t capacity) {
    auto* rects = new (std::nothrow) IntRect[capacity < 1 ? 1 : capacity];
    if (!rects) graphics::GfxThrowAllocationError();
    return rects;
}

} // namespace

RectRegion::RectRegion() : rects_(NewRects(1)) {}

RectRegion::RectRegion(const IntRect& rect) : rects_(NewRects(1)), count_(1), extents_(rect) {
    rects_[0] = rect;
}

RectRegion::RectRegion(const RectRegion& other)
    : rects_(NewRects(other.count_)), capacity_(other.count_ < 1 ? 1 : other.count_), count_(other.count_),
      extents_(other.extents_) {
    std::copy(other.rects_, other.rects_ + other.count_, rects_);
}

RectRegion& RectRegion::operator=(const RectRegion& other) {
    if (this == &other) return *this;
    if (capacity_ < other.count_) {
        IntRect* fresh = NewRects(other.count_);
        delete[] rects_;
        rects_ = fresh;
        capacity_ = other.count_;
    }
    count_ = other.count_;
    extents_ = other.extents_;
    std::copy(other.rects_, other.rects_ + other.count_, rects_);
    return *this;
}

RectRegion::~RectRegion() {
    delete[] rects_;
}

void RectRegion::SetRects(const std::vector<IntRect>& rects) {
    Reallocate(uint32_t(rects.size()));
    std::copy(rects.begin(), rects.end(), rects_);
    count_ = uint32_t(rects.size());
    SetExtents();
}

void RectRegion::ToVector(std::vector<IntRect>& out) const {
    out.clear();
    out.insert(out.end(), rects_, rects_ + count_);
}

void RectRegion::Offset(IntPoint d) {
    graphics::IntRectOffset(extents_, d.x, d.y);
    for (uint32_t i = 0; i < count_; ++i)
        graphics::IntRectOffset(rects_[i], d.x, d.y);
}

void RectRegion::IntersectWith(const RectRegion& other) {
    Intersect(*this, other, *this);
}

void RectRegion::Intersect(const RectRegion& a, const RectRegion& b, RectRegion& result) {
    const IntRect& ea = a.extents_;
    const IntRect& eb = b.extents_;
    if (a.count_ == 0 || b.count_ == 0 ||
        !(ea.right > eb.left && ea.left < eb.right && ea.bottom > eb.top && ea.top < eb.bottom)) {
        result.count_ = 0;
        result.SetExtents();
        return;
    }
    Merge(result, a, b, BandIntersect, nullptr, nullptr);
    result.SetExtents();
}

void RectRegion::Reallocate(uint32_t capacity) {
    if (capacity < 1) capacity = 1;
    IntRect* fresh = NewRects(capacity);
    std::copy(rects_, rects_ + std::min(count_, capacity), fresh);
    delete[] rects_;
    rects_ = fresh;
    capacity_ = capacity;
}

void RectRegion::Grow() {
    Reallocate(capacity_ * 2);
}

void RectRegion::Append(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (count_ + 1 >= capacity_) Grow();
    rects_[count_++] = IntRect{x1, y1, x2, y2};
}

void RectRegion::Merge(RectRegion& result, const RectRegion& a, const RectRegion& b, BandOp overlap,
                       NonOverlapOp onlyA, NonOverlapOp onlyB) {
    // Read both inputs before the result's array is replaced: either may be the result.
    const IntRect* r1 = a.rects_;
    const IntRect* r1End = a.rects_ + a.count_;
    const IntRect* r2 = b.rects_;
    const IntRect* r2End = b.rects_ + b.count_;
    int32_t ybot = std::min(a.extents_.top, b.extents_.top);

    IntRect* setAside = result.rects_;
    const uint32_t capacity = 2 * std::max(a.count_, b.count_);
    result.rects_ = nullptr;
    try {
        result.rects_ = NewRects(capacity);
    } catch (...) {
        result.rects_ = setAside;
        throw;
    }
    result.capacity_ = capacity < 1 ? 1 : capacity;
    result.count_ = 0;

    uint32_t prevBand = 0;
    while (r1 != r1End && r2 != r2End) {
        uint32_t curBand = result.count_;
        const IntRect* r1BandEnd = r1;
        while (r1BandEnd != r1End && r1BandEnd->top == r1->top)
            ++r1BandEnd;
        const IntRect* r2BandEnd = r2;
        while (r2BandEnd != r2End && r2BandEnd->top == r2->top)
            ++r2BandEnd;

        int32_t ytop;
        if (r1->top < r2->top) {
            int32_t top = std::max(r1->top, ybot), bot = std::min(r1->bottom, r2->top);
            if (top != bot && onlyA) onlyA(result, r1, r1BandEnd, top, bot);
            ytop = r2->top;
        } else if (r2->top < r1->top) {
            int32_t top = std::max(r2->top, ybot), bot = std::min(r2->bottom, r1->top);
            if (top != bot && onlyB) onlyB(result, r2, r2BandEnd, top, bot);
            ytop = r1->top;
        } else {
            ytop = r1->top;
        }
        if (result.count_ != curBand) prevBand = result.Coalesce(prevBand, curBand);

        ybot = std::min(r1->bottom, r2->bottom);
        curBand = result.count_;
        if (ybot > ytop) overlap(result, r1, r1BandEnd, r2, r2BandEnd, ytop, ybot);
        if (result.count_ != curBand) prevBand = result.Coalesce(prevBand, curBand);

        if (r1->bottom == ybot) r1 = r1BandEnd;
        if (r2->bottom == ybot) r2 = r2BandEnd;
    }

    uint32_t curBand = result.count_;
    if (r1 != r1End && onlyA) {
        while (r1 != r1End) {
            const IntRect* end = r1;
            while (end != r1End && end->top == r1->top)
                ++end;
            onlyA(result, r1, end, std::max(r1->top, ybot), r1->bottom);
            r1 = end;
        }
    } else if (r2 != r2End && onlyB) {
        while (r2 != r2End) {
            const IntRect* end = r2;
            while (end != r2End && end->top == r2->top)
                ++end;
            onlyB(result, r2, end, std::max(r2->top, ybot), r2->bottom);
            r2 = end;
        }
    }
    if (result.count_ != curBand) result.Coalesce(prevBand, curBand);

    if (result.count_ < (result.capacity_ >> 1)) result.Reallocate(result.count_);
    delete[] setAside;
}

void RectRegion::BandIntersect(RectRegion& result, const IntRect* r1, const IntRect* r1End, const IntRect* r2,
                               const IntRect* r2End, int32_t y1, int32_t y2) {
    while (r1 != r1End && r2 != r2End) {
        int32_t x1 = std::max(r1->left, r2->left);
        int32_t x2 = std::min(r1->right, r2->right);
        if (x1 < x2) result.Append(x1, y1, x2, y2);
        if (r1->right < r2->right) {
            ++r1;
        } else if (r2->right < r1->right) {
            ++r2;
        } else {
            ++r1;
            ++r2;
        }
    }
}

uint32_t RectRegion::Coalesce(uint32_t prevStart, uint32_t curStart) {
    const uint32_t end = count_;
    const uint32_t prevCount = curStart - prevStart;
    const int32_t bandTop = rects_[curStart].top;
    uint32_t curCount = 0;
    while (curStart + curCount < end && rects_[curStart + curCount].top == bandTop)
        ++curCount;
    const uint32_t firstBand = curStart;
    const bool more = curStart + curCount != end;
    if (more) {
        // More than one band was added: the next comparison starts from the last one.
        uint32_t last = end - 1;
        while (last > 0 && rects_[last - 1].top == rects_[last].top)
            --last;
        curStart = last;
    }
    if (curCount != prevCount || curCount == 0) return curStart;
    const IntRect* prev = rects_ + prevStart;
    const IntRect* cur = rects_ + firstBand;
    if (prev->bottom != cur->top) return curStart;
    for (uint32_t i = 0; i < curCount; ++i)
        if (prev[i].left != cur[i].left || prev[i].right != cur[i].right) return curStart;
    const int32_t newBottom = cur->bottom;
    for (uint32_t i = 0; i < prevCount; ++i)
        rects_[prevStart + i].bottom = newBottom;
    std::memmove(rects_ + firstBand, rects_ + firstBand + curCount,
                 sizeof(IntRect) * (end - firstBand - curCount));
    count_ -= curCount;
    // The rectangles behind the removed band moved forward with it.
    return more ? curStart - curCount : prevStart;
}

void RectRegion::SetExtents() {
    if (count_ == 0) {
        extents_ = IntRect{0, 0, 0, 0};
        return;
    }
    extents_.top = rects_[0].top;
    extents_.bottom = rects_[count_ - 1].bottom;
    extents_.left = rects_[0].left;
    extents_.right = rects_[0].right;
    for (uint32_t i = 1; i < count_; ++i) {
        extents_.left = std::min(extents_.left, rects_[i].left);
        extents_.right = std::max(extents_.right, rects_[i].right);
    }
}

} // namespace mizar::widgets
