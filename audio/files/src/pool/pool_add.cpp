#include "audio/files/pool_add.h"

#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "platform/core/byteorder.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace mizar::audio::files {

using platform::le32;
using platform::put_le16;
using platform::put_le32;

namespace {

bool same_spec(const app::FileSpec& a, const app::FileSpec& b) {
    return a.folder == b.folder && a.name == b.name;
}

// A new entry for a file not in the pool, its header read (the file closed again), region 0
// the whole file unless the header gave one; -1 when it does not open or is no audio file.
int32_t pool_add_new(const app::FileSpec& spec, uint32_t type, int32_t alerts) {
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
    uint8_t* r = RegionAt(e.data(), 0);
    if (le32(r + arg::kLength) == 0) {
        put_le32(r + arg::kStart, 0);
        put_le32(r + arg::kLength, le32(e.data() + afe::kFrames));
    }
    return AudioFileEntryAdd(e.data(), int32_t(e.size()), true);
}

// The file entered the song: it is online and shows its overview.
void pool_entered(int32_t id) {
    if (uint8_t* added = AudioFileById(id)) {
        added[afe::kOnline] = 1;
        if (le32(added + afe::kFrames) != uint32_t(kOverviewFramesPerPair))
            OverviewLoad(added, nullptr, true, false);
    }
}

int16_t pool_channels(int32_t id) {
    const uint8_t* e = AudioFileById(id);
    return e ? int16_t(platform::le16(e + afe::kChannels)) : 0;
}

// A mono file named as one half of a split pair whose other half lies beside it, not yet in
// the pool, mono and of the same length: that half is added too and the two are linked.
void pool_link_split_half(int32_t id, const app::FileSpec& spec, uint32_t type) {
    const uint8_t* e = AudioFileById(id);
    if (!e || pool_channels(id) != 1 || int32_t(le32(e + afe::kPartner)) > 0) return;
    int side = 0;
    app::FileSpec other = spec;
    other.name = SplitPartnerName(spec.name, &side);
    if (other.name.empty() || AudioFileFindSame(other) >= 0) return;
    const uint32_t frames = le32(e + afe::kFrames);
    const int32_t pid = pool_add_new(other, type, -1);
    if (pid < 0) return;
    const uint8_t* pe = AudioFileById(pid);
    if (!pe || pool_channels(pid) != 1 || le32(pe + afe::kFrames) != frames) {
        // Not this file's other half: it does not stay in the pool.
        AudioFileEntryRemove(AudioFileById(pid), pid);
        return;
    }
    if (side == 0)
        AudioFileLinkPair(id, pid);
    else
        AudioFileLinkPair(pid, id);
    pool_entered(pid);
}

} // namespace

std::string SplitPartnerName(const std::string& name, int* side) {
    std::string stem = name, tail;
    int32_t index = AudioFileTypeMatchExtension(stem, 0);
    if (index < 0) {
        // The side mark before the type's own extension ("Bass.L.wav").
        if (AudioFileTypeMatchExtension(stem, 4) != -2) return {};
        tail = name.substr(stem.size());
        index = AudioFileTypeMatchExtension(stem, 0);
        if (index < 0) return {};
    }
    const std::string mark = AudioFileTypeExtension(index, nullptr);
    std::string other = AudioFileTypeExtension(index ^ 1, nullptr);
    if (mark.empty() || other.size() != mark.size() || stem.size() <= mark.size()) return {};
    // The other mark in the case the name wrote this one ("bass.l.wav" pairs with "bass.r.wav").
    const size_t at = stem.size() - mark.size();
    for (size_t i = 0; i < other.size(); ++i) {
        const auto c = uint8_t(stem[at + i]);
        if (std::islower(c)) other[i] = char(std::tolower(uint8_t(other[i])));
        if (std::isupper(c)) other[i] = char(std::toupper(uint8_t(other[i])));
    }
    if (side) *side = index & 1;
    return stem.substr(0, at) + other + tail;
}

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
    const int32_t id = pool_add_new(spec, type, alerts);
    if (id < 0) return -1;
    pool_link_split_half(id, spec, type);
    AudioPoolResort();
    pool_entered(id);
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
