#pragma once
// What the file layer asks of the audio engine and of the audio file code. Both sit above this
// library, so they install these hooks; without them the layer acts as if no audio driver ran,
// no file were cached and every name were a mono file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/file_layer.h"

namespace mizar::app {

// --- Audio engine ---

// A synchronous transfer through the engine's disk thread.
struct DiskRequest {
    int fd = 0;
    void* buffer = nullptr;
    uint32_t count = 0;
    int64_t offset = 0;
    bool write = false;
};

// The engine's bookkeeping of a file written through it, followed by a copy of the spec.
struct EngineWriteRecord {
    uint32_t block_size = 0;  // bytes; from the drive's sector size
    uint32_t final_size = 0;  // the size the file is cut to at close
    std::vector<uint8_t> block;
    FileSpec spec;
    std::shared_ptr<void> engine_state; // the engine's own record of the file (its sector cache)
};

struct AudioEngineFileHooks {
    std::function<uint32_t()> running_mask;                // bit per running driver family; 0 none
    std::function<void(uint32_t bytes)> notify_disk_access; // before a synchronous GUI disk access
    // Opens an existing file through the engine's file layer; 0 or an error, fd_out 0 on failure.
    std::function<int32_t(const FileSpec&, int& fd_out, bool write, EngineWriteRecord*)> file_open;
    std::function<int32_t(int fd, EngineWriteRecord*, const FileSpec&)> file_close;
    std::function<int32_t(const DiskRequest&)> read_sync;
    std::function<int32_t(const DiskRequest&, EngineWriteRecord*)> write_sync;
    // The audio driver's record folder (ends in '/'); empty or unset when none is chosen.
    std::function<std::string()> record_folder;
};
void SetAudioEngineFileHooks(AudioEngineFileHooks hooks);
const AudioEngineFileHooks& GetAudioEngineFileHooks();

// --- Audio file code ---

// The read cache of the one audio file being scanned: small reads of that file are served from
// it. The file layer tests it, reads through `reader` and empties it when anything is written.
struct ReadCache {
    FileRef ref = 0;          // the file it caches; other files never read from it
    int64_t start = 0;        // file offset of data[0]
    uint32_t valid = 0;       // valid bytes in data
    uint32_t file_size = 0;
    uint8_t data[2048] = {};
};
constexpr uint32_t kReadCacheBytes = 2048;
using ReadCacheReader = std::function<int32_t(FileRef, void* dest, int64_t offset, uint32_t count, ReadCache&)>;
// Installs (or with null removes) the cache and the routine that reads through it.
void InstallFileReadCache(ReadCache* cache, ReadCacheReader reader);
ReadCache* InstalledFileReadCache();

struct AudioFileHooks {
    std::function<void(FileRef)> overview_cache_forget_file; // a file is being closed
    // Negative for a mono file's name, even for the left and odd for the right half of a pair.
    std::function<int(const std::string& name)> split_channel_of_name;
    // The audio progress window.
    std::function<void()> progress_show;
    std::function<void(int32_t current, int32_t total, const std::string& title, const std::string& line,
                       int32_t flag)>
        progress_update;
    std::function<void()> progress_close;
    // Writes an audio file header into the buffer (at least 1,336 bytes) and answers its length,
    // 0 for a type without a header.
    std::function<int32_t(uint8_t* buffer, uint32_t type, int32_t frames, uint32_t rate, int32_t channels,
                          int32_t bits)>
        write_header;
    // True when an audio file entry of any open song refers to the file.
    std::function<bool(const FileSpec&)> file_in_use;
    // Frees the waveform overview caches before a large buffer is taken.
    std::function<void()> free_overview_caches;
    // Converts `count` samples from one depth to another (the audio files' depths: 8 to 32,
    // -32 float); false for a depth it does not know.
    std::function<bool(void* dest, const void* source, int32_t count, int32_t to_bits, int32_t from_bits)>
        convert_samples;
};
void SetAudioFileHooks(AudioFileHooks hooks);
const AudioFileHooks& GetAudioFileHooks();

} // namespace mizar::app
