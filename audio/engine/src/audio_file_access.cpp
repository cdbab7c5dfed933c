/*
 * Reads and writes a pool entry's audio at a given offset. An installed owner is asked first and
 * may take the call; otherwise it goes to the file reference stored in the entry, and the result
 * comes from whichever path served it.
 */
#include "audio/engine/audio_file_access.h"

#include <cstring>

#include "app/platform/file_layer.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {
namespace {

// The entry fields this needs: its type and its open file reference.
constexpr uint32_t kEntryType = 472, kEntryFileRef = 510;
constexpr uint32_t kTypeRecorderFile = 0x44524649; // 'DRFI'

AudioFileOwner& owner() {
    static AudioFileOwner o;
    return o;
}

app::FileRef file_of(const uint8_t* entry) {
    // A recorder entry yields 0 whatever its reference field holds, so unless the owner serves it,
    // both calls end in kFileNotOpenErr.
    if (platform::le32(entry + kEntryType) == kTypeRecorderFile) return 0;
    return app::FileRef(platform::le16(entry + kEntryFileRef));
}

} // namespace

void AudioFileOwnerInstall(const AudioFileOwner& o) {
    owner() = o;
}

int32_t AudioFileReadAt(const uint8_t* entry, void* buffer, int64_t offset, uint32_t count) {
    int32_t result = 0;
    if (owner().read && owner().read(entry, buffer, offset, count, &result)) return result;
    app::FileRef ref = file_of(entry);
    if (ref <= 0) {
        // A reader that ignores the error gets zeros, not stale memory.
        std::memset(buffer, 0, count);
        return app::kFileNotOpenErr;
    }
    return app::FileReadAt(ref, buffer, offset, count);
}

int32_t AudioFileWriteAt(const uint8_t* entry, const void* data, int64_t offset, uint32_t count) {
    int32_t result = 0;
    if (owner().write && owner().write(entry, data, offset, count, &result)) return result;
    app::FileRef ref = file_of(entry);
    if (ref <= 0) return app::kFileNotOpenErr;
    return app::FileWriteAt(ref, data, offset, count);
}

} // namespace mizar::audio
