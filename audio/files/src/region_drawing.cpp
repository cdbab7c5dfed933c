#include "audio/files/region_drawing.h"

#include <algorithm>

#include "app/platform/gdi.h"
#include "app/platform/handles.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {
namespace {

// The pool entry whose region records hold the region.
const uint8_t* entry_of_region(const uint8_t* region) {
    const uint32_t table = AudioFileTableSize();
    for (uint32_t id = 0; id + 4 <= table; id += 4) {
        const uint8_t* e = AudioFileById(int32_t(id));
        if (!e) continue;
        const uint8_t* first = e + afe::kHeadSize;
        const uint8_t* end = first + size_t(std::max(AudioEntryRegionCount(e), 0)) * arg::kSize;
        if (region >= first && region < end) return e;
    }
    return nullptr;
}

// The overview's pairs over the region's frames, one vertical line a column.
void draw_overview(const uint8_t* e, const uint8_t* region, int32_t x, int32_t y, int32_t width,
                   int32_t height) {
    app::Handle h = OverviewOfEntry(e);
    if (!h) return;
    const int32_t size = int32_t(app::HandleGetSize(h));
    const int32_t pairs = (size - kOverviewHeaderBytes) / 2;
    const int64_t start = int32_t(platform::le32(region + arg::kStart));
    const int64_t length = int32_t(platform::le32(region + arg::kLength));
    if (pairs <= 0 || length <= 0 || start < 0) return;
    const auto* image = app::HandleData(h) + kOverviewHeaderBytes;
    const int32_t middle = y + height / 2, half = std::max(height / 2, 1);
    for (int32_t i = 0; i < width; ++i) {
        const int64_t f0 = start + length * i / width, f1 = start + length * (i + 1) / width;
        int64_t p0 = f0 / kOverviewFramesPerPair,
                p1 = std::max(p0 + 1, (f1 + kOverviewFramesPerPair - 1) / kOverviewFramesPerPair);
        p1 = std::min<int64_t>(p1, pairs);
        if (p0 >= p1) break;
        int low = 0, high = 0;
        for (int64_t p = p0; p < p1; ++p) {
            low = std::min<int>(low, int8_t(image[2 * p]));
            high = std::max<int>(high, int8_t(image[2 * p + 1]));
        }
        const int32_t top = middle - high * half / 128, bottom = middle - low * half / 128;
        if (bottom > top)
            app::DrawVLine(x + i, std::max(top, y), std::min(bottom, y + height - 1) - std::max(top, y) + 1);
    }
}

} // namespace

void WaveformDrawRegion(const uint8_t* region, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!region || width <= 0 || height <= 0) return;
    app::EraseBox(x, y, width, height);
    app::PenFollowsTextColor();
    app::DrawHLine(x, y + height / 2, width);
    if (const uint8_t* e = entry_of_region(region)) draw_overview(e, region, x, y, width, height);
}

} // namespace mizar::audio::files
