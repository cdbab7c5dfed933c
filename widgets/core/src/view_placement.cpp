/*
 * Fills placement records from integer geometry, and allocates widget memory while keeping a
 * running total of the bytes requested.
 */
#include "widgets/core/view_placement.h"

#include <atomic>
#include <new>

namespace mizar::widgets {

namespace {
std::atomic<uint64_t> g_widgetBytes{0};
}

ViewPlacement& MakeViewPlacement(ViewPlacement& out, int32_t id, int32_t x, int32_t y, int32_t w, int32_t h,
                                 uint8_t shown, uint8_t enabled, uint8_t stickyLeft, uint8_t stickyTop,
                                 uint8_t stickyRight, uint8_t stickyBottom) {
    out = ViewPlacement{};
    out.id = id;
    // The sums in integers (wrapping as the record's integers do), then converted.
    const int32_t right = int32_t(uint32_t(x) + uint32_t(w)), bottom = int32_t(uint32_t(y) + uint32_t(h));
    // Edges, not sizes: x 10 with w 20 gives a right edge of 30.
    out.frame = graphics::FloatRect{float(x), float(y), float(right), float(bottom)};
    out.contentSize = graphics::FloatPoint{float(w), float(h)};
    // All hints start at the content size.
    out.sizeHintA = out.sizeHintB = out.sizeHintC = out.contentSize;
    out.stickyEdges[0] = stickyLeft;
    out.stickyEdges[1] = stickyTop;
    out.stickyEdges[2] = stickyRight;
    out.stickyEdges[3] = stickyBottom;
    out.initiallyShown = shown;
    out.initiallyEnabled = enabled;
    return out;
}

void* WidgetAlloc(size_t size) {
    void* p = ::operator new(size, std::nothrow);
    // A failed allocation returns null and isn't counted.
    if (p) g_widgetBytes += size;
    return p;
}

void WidgetFree(void* memory, size_t) {
    ::operator delete(memory);
}

// A cumulative total, not current use, since WidgetFree subtracts nothing; the atomic counter lets
// threads allocate concurrently.
uint64_t WidgetBytesAllocated() {
    return g_widgetBytes;
}

} // namespace mizar::widgets
