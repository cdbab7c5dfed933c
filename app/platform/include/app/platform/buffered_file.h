#pragma once
// A file of the file layer with a read window, positioned reads and writes, an append position
// with an optional write-behind buffer, and optional routing through the audio engine's own file
// layer so that GUI file work is serialised with the engine's streaming. GUI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/file_layer.h"
#include "app/platform/file_layer_hooks.h"

namespace mizar::app {

struct BufferedFile {
    FileRef ref = 0;
    bool engine_read = false;                       // opened for reading through the engine
    std::unique_ptr<EngineWriteRecord> engine_write; // opened for writing through the engine
    int64_t window_offset = 0;                       // file offset of buffer[0]
    uint32_t window_length = 0;                      // valid bytes in the buffer; 0 none
    uint8_t* buffer = nullptr;
    uint32_t buffer_size = 0;
    std::vector<uint8_t> owned_buffer; // the buffer when BufferedFileAllocBuffer made it
    int64_t append_position = 0;
    std::vector<uint8_t> write_behind; // capacity; bytes [0, write_behind_used) are pending
    uint32_t write_behind_used = 0;
    bool write_mode = false;

    BufferedFile() = default;
    ~BufferedFile(); // closes an open file
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;
    bool is_open() const { return ref != 0; }
};

void BufferedFileInit(BufferedFile& f);
// Init, then create (for writing, not through the engine) or open for reading; ref 0 on failure.
int32_t BufferedFileInitOpen(BufferedFile& f, const FileSpec& spec, bool for_writing);
// A new object opened for reading; returned also when the open failed (its ref is then 0).
std::unique_ptr<BufferedFile> BufferedFileNew(const FileSpec& spec);
void BufferedFileSetBuffer(BufferedFile& f, uint8_t* buffer, uint32_t size);
void BufferedFileAllocBuffer(BufferedFile& f, uint32_t size);
// A write-behind buffer for BufferedFileAppend (none by default: appends write at once).
void BufferedFileAllocWriteBehind(BufferedFile& f, uint32_t size);
int32_t BufferedFileOpen(BufferedFile& f, const FileSpec& spec);
// Opens an existing file for writing (BufferedFileCreateOnDisk makes it).
int32_t BufferedFileCreate(BufferedFile& f, const FileSpec& spec, bool through_engine);
int32_t BufferedFileClose(BufferedFile& f);
uint32_t BufferedFileGetSize(BufferedFile& f);
int32_t BufferedFileGetSizeOut(BufferedFile& f, uint32_t* size);
int32_t BufferedFileRead(BufferedFile& f, void* dest, int64_t offset, int32_t count);
int32_t BufferedFileWrite(BufferedFile& f, const void* data, int64_t offset, uint32_t count);
int32_t BufferedFileAppend(BufferedFile& f, const void* data, uint32_t count);
int32_t BufferedFileSetEnd(BufferedFile& f, int64_t size);
int32_t BufferedFileDeleteOnDisk(const FileSpec& spec);
int32_t BufferedFileCreateOnDisk(const FileSpec& spec);

bool IsFolderPath(const std::string& path);
bool IsExistingFile(const FileSpec& spec);

// The file service of the interchange library: operations 0 to 13 on a BufferedFile (11 and 12
// take `file` as a FileSpec); `spec` is the spec or, for 5 to 7, the data buffer. -1 for a null
// file or an unknown operation.
int32_t HostFileOperation(int32_t operation, void* file, void* spec, int64_t offset_or_size, int32_t count);

} // namespace mizar::app
