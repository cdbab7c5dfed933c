/*
 * Asks the user before used regions inside a frame range are deleted. It counts the regions of a
 * pool entry that are not deleted, have a positive use count and overlap the range, and returns
 * that count if the user cancels; 0 means there was nothing to ask about or the user agreed.
 */
#include "audio/mixer/windows/used_regions.h"

#include <algorithm>

#include "app/platform/alert.h"
#include "audio/files/pool_entry.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

namespace {

namespace arg = files::arg;

constexpr const char* kOneUsedRegion = "[1][Warning!|There is 1 used Region|to delete!][Cancel|Delete]";
constexpr const char* kUsedRegions = "[1][Warning!|There are % used Regions|to delete!][Cancel|Delete]";
constexpr int kCancel = 1;

} // namespace

int16_t ConfirmDeleteUsedRegions(uint8_t* entry, int32_t first, int32_t end) {
    // The end is exclusive, and a range of fewer than two frames counts as empty: first 100 with
    // end 101 gives 100 >= 100 and returns 0.
    if (!entry || int64_t(first) >= int64_t(end) - 1) return 0;
    const int64_t last = int64_t(end) - 1;
    int32_t used = 0;
    for (int32_t i = 0; i < files::AudioEntryRegionCount(entry); ++i) {
        const uint8_t* r = files::RegionAt(entry, i);
        if (int8_t(r[arg::kState]) == arg::kDeleted || int16_t(platform::le16(r + arg::kUseCount)) <= 0)
            continue;
        // Start and length are the file's frames; their sum is taken in 64 bits.
        const int64_t start = int32_t(platform::le32(r + arg::kStart));
        const int64_t length = int32_t(platform::le32(r + arg::kLength));
        // Both ends are inclusive here. For first 100 and last 199, a region at 50 with length 50
        // ends at 99 and is not counted; with length 51 it is.
        if (start <= last && start + length - 1 >= first) ++used;
    }
    if (used == 0) return 0;
    const int answer =
        used == 1 ? app::ShowAlert(1, kOneUsedRegion) : app::ShowAlertFormatted(1, kUsedRegions, {used});
    // Capped at 32767, since a larger count would not fit the 16-bit result.
    return answer == kCancel ? int16_t(std::min(used, 32767)) : 0;
}

} // namespace mizar::audio::config
