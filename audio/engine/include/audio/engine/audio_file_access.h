#pragma once
// Reads and writes of a pool entry's audio file for the audio file side: through the driver that
// owns the file when one does, else through the entry's own file reference. GUI thread.
#include <cstdint>

namespace mizar::audio {

// A driver's transfer of a file it holds: answers false when it does not hold the entry's file,
// else stores the transfer's result.
struct AudioFileOwner {
    bool (*read)(const uint8_t* entry, void* buffer, int64_t offset, uint32_t count,
                 int32_t* result) = nullptr;
    bool (*write)(const uint8_t* entry, const void* data, int64_t offset, uint32_t count,
                  int32_t* result) = nullptr;
};
void AudioFileOwnerInstall(const AudioFileOwner& owner);

// 0 or an error; a file that is not open (or of an external recorder) gives zeros and -38.
int32_t AudioFileReadAt(const uint8_t* entry, void* buffer, int64_t offset, uint32_t count);
int32_t AudioFileWriteAt(const uint8_t* entry, const void* data, int64_t offset, uint32_t count);

} // namespace mizar::audio
