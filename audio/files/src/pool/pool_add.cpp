#include "audio/files/pool_add.h"

#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "platform/core/byteorder.h"

#include <algorithm>
#include <vector>

namespace mizar::audio::files {

using platform::le32;
using platform::put_le16;
using platform::put_le32;

namespace {

bool same_spec(const app::FileSpec& a, const app::FileSpec& b) {
    return a.folder == b.folder && a.name == b.name;
}

} // namespace

int32_t AudioFileFindSame(const app::FileSpec& spec) {
    for (uint32_t id = 0; id < AudioFileTableSize() && id <= 0x7FFC; id += 4) {
        uint8_t* e = AudioFileById(int32_t(id));
        if (!e || int8_t(e[afe::kSelection]) < 0 || e[afe::kFadeFile]) continue;
        app::FileSpec held;
        AudioFileGetSpec(held, e);
        if (same_spec(held, spec)) return int32_t(id);
    }
    return -1;
}

int32_t AudioPoolAddFile(const app::FileSpec& spec, uint32_t type, int32_t alerts, bool new_region) {
    if (spec.name.empty()) return -1;
    if (const int32_t held = AudioFileFindSame(spec); held >= 0) {
        if (new_region) {
            // The halves of a split pair play regions of one index, so both gain the region.
            const int32_t index = AudioRegionDuplicate(held, 0, true);
            const uint8_t* he = AudioFileById(held);
            const int32_t p = he ? int32_t(le32(he + afe::kPartner)) - 4 : -1;
            for (const int32_t id : {held, p}) {
                uint8_t* e = id >= 0 ? AudioFileById(id) : nullptr;
                if (!e || index < 0 || index >= AudioEntryRegionCount(e)) continue;
                uint8_t* r = RegionAt(e, index);
                put_le32(r + arg::kStart, 0);
                put_le32(r + arg::kAnchor, 0);
                put_le32(r + arg::kLength, le32(e + afe::kFrames));
            }
        }
        return held;
    }
    std::vector<uint8_t> e(afe::kInitSize, 0);
    AudioFileEntryInit(e.data(), spec, type);
    app::FileRef ref = 0;
    if (const int32_t err = app::FileOpenRead(spec, ref); err != 0) {
        if (alerts >= 0) app::ReportFileErrorWithName(err, spec);
        return -1;
    }
    put_le16(e.data() + afe::kFileRef, uint16_t(ref));
    const int32_t detected = AudioFileDetectType(e.data(), spec, alerts);
    app::FileClose(ref);
    put_le16(e.data() + afe::kFileRef, 0);
    if (detected < 0) return -1;
    // Region 0 is the whole file unless the header gave one.
    uint8_t* r = RegionAt(e.data(), 0);
    if (le32(r + arg::kLength) == 0) {
        put_le32(r + arg::kStart, 0);
        put_le32(r + arg::kLength, le32(e.data() + afe::kFrames));
    }
    const int32_t id = AudioFileEntryAdd(e.data(), int32_t(e.size()), true);
    if (id < 0) return -1;
    AudioPoolResort();
    // The file entered the song: it is online and shows its overview.
    if (uint8_t* added = AudioFileById(id)) {
        added[afe::kOnline] = 1;
        if (le32(added + afe::kFrames) != uint32_t(kOverviewFramesPerPair))
            OverviewLoad(added, nullptr, true, false);
    }
    return id;
}

int32_t AudioPoolAddSamplerFile(const app::FileSpec& spec, uint32_t type, int64_t start, int64_t end,
                                int64_t loop_start, int64_t loop_end, int32_t key, bool quiet) {
    const int32_t id = AudioPoolAddFile(spec, type, quiet ? -1 : 0, false);
    uint8_t* e = id >= 0 ? AudioFileById(id) : nullptr;
    if (!e || AudioEntryRegionCount(e) < 1) return -1;
    // Zone values past the file (an edited file, a stale instrument) are kept inside it.
    const int64_t frames = le32(e + afe::kFrames);
    auto clamp = [frames](int64_t v) { return v < 0 ? 0 : v > frames ? frames : v; };
    start = clamp(start);
    end = std::max(start, clamp(end));
    loop_start = clamp(loop_start);
    loop_end = std::max(loop_start, clamp(loop_end));
    uint8_t* r = RegionAt(e, 0);
    const bool moved =
        int64_t(le32(r + arg::kStart)) != start || int64_t(le32(r + arg::kLength)) != end - start;
    if (moved && int16_t(platform::le16(r + arg::kUseCount)) > 0) {
        if (!quiet) app::ShowAlert(1, kAlertRegionUsed);
    } else if (moved) {
        put_le32(r + arg::kStart, uint32_t(start));
        put_le32(r + arg::kLength, uint32_t(end - start));
    }
    put_le32(r + arg::kLoopStart, uint32_t(loop_start));
    put_le32(r + arg::kLoopLength, uint32_t(loop_end - loop_start));
    if (key != 0) r[arg::kRootKey] = uint8_t(key & 0xFF);
    return id;
}

} // namespace mizar::audio::files
