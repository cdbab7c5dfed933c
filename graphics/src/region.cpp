/*
 * Wraps a GDI region handle that each object owns and deletes, and combines shapes through
 * CombineRgn. Failures go through one path that raises the last system error, or a fixed code when
 * none is set. Union, Subtract and SetRect change the object's own region in place and return it
 * for chaining, while RegionDifference leaves both inputs alone.
 */
#include "graphics/region.h"

#include "graphics/exceptions.h"
#include "platform/core/last_error.h"
#include "platform/gui/gdi.h"

namespace mizar::graphics {

namespace {

constexpr uint32_t kCreateFailed = 6; // the invalid-handle code

[[noreturn]] void Fail(uint32_t fixed) {
    const uint32_t code = platform::GetLastSystemError();
    GfxThrowSystemError(code != 0 ? code : fixed);
}

gui::RegionObject* NewRegion(const IntRect& r) {
    gui::RegionObject* h = gui::CreateRectRgn(r.left, r.top, r.right, r.bottom);
    if (!h) Fail(kCreateFailed);
    return h;
}

void Combine(gui::RegionObject* dest, gui::RegionObject* a, gui::RegionObject* b, int mode) {
    if (gui::CombineRgn(dest, a, b, mode) == gui::RGN_ERROR) Fail(kGfxErrorFail);
}

} // namespace

GdiRegion::GdiRegion() : handle_(NewRegion(IntRect{})) {}

GdiRegion::GdiRegion(const IntRect& rect) : handle_(NewRegion(rect)) {}

GdiRegion::GdiRegion(const GdiRegion& other) : handle_(NewRegion(IntRect{})) {
    try {
        Combine(handle_, handle_, other.handle_, gui::RGN_OR);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handle has to
        // be freed here.
        gui::DeleteRgn(handle_);
        throw;
    }
}

GdiRegion& GdiRegion::operator=(const GdiRegion& other) {
    // Equal shapes keep the present handle. Otherwise assignment replaces it, and a handle value
    // fetched from this object earlier is no longer valid.
    if (&other == this || gui::EqualRgn(handle_, other.handle_)) return *this;
    // The old handle goes only once the new one is complete, so a failure changes nothing.
    gui::RegionObject* fresh = NewRegion(IntRect{});
    try {
        Combine(fresh, fresh, other.handle_, gui::RGN_OR);
    } catch (...) {
        gui::DeleteRgn(fresh);
        throw;
    }
    gui::DeleteRgn(handle_);
    handle_ = fresh;
    return *this;
}

GdiRegion& GdiRegion::CopyShape(const GdiRegion& other) {
    if (&other == this) return *this;
    // After Destroy the handle is null, so an empty region is made to receive the copy.
    if (!handle_) handle_ = NewRegion(IntRect{});
    // A copy takes the other's shape whole or fails before changing anything.
    Combine(handle_, other.handle_, nullptr, gui::RGN_COPY);
    return *this;
}

GdiRegion& GdiRegion::SetRect(const IntRect& rect) {
    if (!gui::SetRectRgn(handle_, rect.left, rect.top, rect.right, rect.bottom)) Fail(kGfxErrorFail);
    return *this;
}

GdiRegion::~GdiRegion() {
    Destroy();
}

GdiRegion& GdiRegion::Union(const GdiRegion& other) {
    Combine(handle_, handle_, other.handle_, gui::RGN_OR);
    return *this;
}

GdiRegion& GdiRegion::Subtract(const GdiRegion& other) {
    Combine(handle_, handle_, other.handle_, gui::RGN_DIFF);
    return *this;
}

IntRect GdiRegion::GetBox() const {
    gui::Rect box;
    if (gui::GetRgnBox(handle_, &box) == gui::RGN_ERROR) Fail(kGfxErrorFail);
    return IntRect{box.left, box.top, box.right, box.bottom};
}

void GdiRegion::Destroy() {
    gui::DeleteRgn(handle_);
    handle_ = nullptr;
}

GdiRegion RegionDifference(const GdiRegion& a, const GdiRegion& b) {
    GdiRegion temp;
    // temp serves as the destination, so neither input is changed.
    Combine(temp.handle(), a.handle(), b.handle(), gui::RGN_DIFF);
    return GdiRegion(temp);
}

} // namespace mizar::graphics
