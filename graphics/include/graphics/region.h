#pragma once
// Clip regions: a value that owns one system region handle. Copying makes a new handle,
// assigning replaces it, destroying deletes it; every failed region call raises.
#include "graphics/values.h"

namespace mizar::gui {
struct RegionObject;
}

namespace mizar::graphics {

class GdiRegion {
public:
    // RegionCreateEmpty.
    GdiRegion();
    // RegionFromRect.
    explicit GdiRegion(const IntRect& rect);
    // RegionDuplicate.
    GdiRegion(const GdiRegion& other);
    // RegionAssign: keeps the handle when the shapes are already equal.
    GdiRegion& operator=(const GdiRegion& other);
    ~GdiRegion();

    // The region made `rect`, or given the other's shape, in place: the handle stays.
    GdiRegion& SetRect(const IntRect& rect);
    GdiRegion& CopyShape(const GdiRegion& other);
    GdiRegion& Union(const GdiRegion& other);
    GdiRegion& Subtract(const GdiRegion& other);
    // (0, 0, 0, 0) for an empty region.
    IntRect GetBox() const;
    // Deletes the handle; later calls on the region raise.
    void Destroy();

    gui::RegionObject* handle() const { return handle_; }

private:
    gui::RegionObject* handle_ = nullptr;
};

GdiRegion RegionDifference(const GdiRegion& a, const GdiRegion& b);

} // namespace mizar::graphics
