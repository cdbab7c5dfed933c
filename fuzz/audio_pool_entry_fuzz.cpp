// A pool entry from song bytes: its sizes and region count are whatever a damaged song holds. The
// layout conversion both ways, the walks, region duplication and the region adjustment after an
// edit must stay within the record and the song.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "audio/files/pool_entry.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song_template.h"

using namespace mizar::audio::files;

namespace {

// Room for the two entries of at most 40 regions; the song grows when an operation needs more.
// A block this small also comes from the allocator's pools instead of fresh pages.
constexpr uint32_t kSongBytes = 64 * 1024;

void count_regions(AudioIterState* s) {
    AudioIterState inner;
    AudioRegionsOfFileForEach(&inner, s->id, [](AudioIterState* r) { ++r->result; });
    s->result += inner.result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestAnswers({});
        return true;
    }();
    (void)ready;
    mizar::song::ResetSongModel();
    mizar::app::AlertTestReset();
    ResetAudioPool();
    AudioPoolInstall();
    if (!fuzzsong::NewSongFromTemplate(kSongBytes)) return 0;
    if (size < 8) return 0;
    // The first bytes steer the operations; the rest is the record (at most 40 regions).
    uint8_t mode = data[0], edit_flags = data[1];
    int32_t edit_start = int32_t(mizar::platform::le16(data + 2)),
            edit_len = int32_t(mizar::platform::le16(data + 4));
    data += 8;
    size -= 8;
    size_t record =
        std::clamp<size_t>(size, afe::kHeadSize + arg::kSize, afe::kHeadSize + 40 * arg::kSize) & ~size_t(1);
    std::vector<uint8_t> rec(record, 0);
    std::memcpy(rec.data(), data, std::min(size, record));
    int32_t id = AudioFileEntryAdd(rec.data(), int32_t(record), (mode & 1) != 0);
    if (id < 0) return 0;
    int32_t other = AudioFileEntryAdd(rec.data(), int32_t(record), false);
    AudioPoolResort();
    mizar::song::SetHeaderU16(mizar::song::CurrentSong(), 372,
                              mizar::platform::le16(rec.data() + afe::kNext));
    AudioRegionsForEachAll(nullptr, count_regions);
    if (mode & 2) AudioRegionDuplicate(id, (mode >> 5) & 3, (mode & 4) != 0);
    if (uint8_t* e = AudioFileById(id)) {
        AudioEditRecord edit;
        edit.range_start = edit_start;
        edit.range_end = edit_start + edit_len;
        edit.shift = (edit_flags & 1) ? -edit_len : edit_len;
        edit.replace = edit_flags & 2;
        AudioRegionsAdjustAfterEdit(e, &edit);
    }
    if (uint8_t* e = AudioFileById(id)) AudioFileEntryConvertLayout(e, (mode & 8) ? 3 : 2, false);
    if (uint8_t* e = AudioFileById(id)) AudioFileEntryConvertLayout(e, (mode & 8) ? 2 : 3, false);
    std::vector<uint8_t> buf(afe::kInitSize);
    std::memcpy(buf.data(), rec.data(), std::min(rec.size(), buf.size()));
    AudioFileEntryConvertLayout(buf.data(), (mode & 16) ? 3 : 2, true);
    AudioRegionsForEach(nullptr, count_regions);
    if (uint8_t* e = AudioFileById(other)) AudioFileEntryRemove(e, other);
    if (uint8_t* e = AudioFileById(id)) AudioFileEntryRemove(e, id);
    mizar::song::ResetSongModel();
    return 0;
}
