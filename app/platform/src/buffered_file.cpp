/*
 * Puts a read window and a write-behind buffer in front of positioned file access, which goes
 * either to the plain file layer or to hooks supplied by the audio engine. Reads are served from
 * the window and refill it; appends collect in memory until they no longer fit or another
 * operation needs the file to be current. Reading, writing, sizing, truncating and closing
 * therefore flush first, and a change to the file's contents empties the window so that it cannot
 * return stale bytes. A ref of 0 means closed.
 */
#include "app/platform/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace mizar::app {
namespace {

bool through_engine(const BufferedFile& f) { return f.engine_read || f.engine_write; }

int32_t direct_read(BufferedFile& f, void* dest, int64_t offset, uint32_t count) {
    const auto& engine = GetAudioEngineFileHooks();
    if (through_engine(f) && engine.read_sync) return engine.read_sync({f.ref, dest, count, offset, false});
    return FileReadAt(f.ref, dest, offset, count);
}

int32_t direct_write(BufferedFile& f, const void* data, int64_t offset, uint32_t count) {
    const auto& engine = GetAudioEngineFileHooks();
    // Only a file created through the engine writes through it, because the hook is handed the
    // record that BufferedFileCreate made. The request has one non-const pointer for both
    // directions, hence the cast.
    if (f.engine_write && engine.write_sync)
        return engine.write_sync({f.ref, const_cast<void*>(data), count, offset, true}, f.engine_write.get());
    return FileWriteAt(f.ref, data, offset, count);
}

// Writes the appended bytes that wait in the write-behind buffer (they end at the append position).
int32_t flush_write_behind(BufferedFile& f) {
    if (f.write_behind_used == 0) return 0;
    const uint32_t n = f.write_behind_used;
    f.write_behind_used = 0;
    f.window_length = 0;
    // append_position already counts the waiting bytes: at position 1000 with 200 waiting, they
    // belong at offset 800.
    return direct_write(f, f.write_behind.data(), f.append_position - n, n);
}

// An engine handle that cannot be a FileRef is given back.
void close_engine_handle(int fd, EngineWriteRecord* record, const FileSpec& spec) {
    const auto& engine = GetAudioEngineFileHooks();
    if (engine.file_close) engine.file_close(fd, record, spec);
    else ::close(fd);
}

} // namespace

BufferedFile::~BufferedFile() {
    if (ref != 0) BufferedFileClose(*this);
}

// Closes first, so that pending appends still go out, then drops the read buffer too, which
// BufferedFileClose alone keeps.
void BufferedFileInit(BufferedFile& f) {
    if (f.ref != 0) BufferedFileClose(f);
    f.engine_read = false;
    f.engine_write.reset();
    f.window_offset = 0;
    f.window_length = 0;
    f.buffer = nullptr;
    f.buffer_size = 0;
    f.owned_buffer.clear();
    f.append_position = 0;
    f.write_behind.clear();
    f.write_behind_used = 0;
    f.write_mode = false;
}

int32_t BufferedFileInitOpen(BufferedFile& f, const FileSpec& spec, bool for_writing) {
    BufferedFileInit(f);
    return for_writing ? BufferedFileCreate(f, spec, false) : BufferedFileOpen(f, spec);
}

std::unique_ptr<BufferedFile> BufferedFileNew(const FileSpec& spec) {
    auto f = std::make_unique<BufferedFile>();
    BufferedFileOpen(*f, spec);
    return f;
}

// The caller keeps ownership and must leave the memory valid until another buffer is set or
// BufferedFileInit runs. A null buffer turns the window off.
void BufferedFileSetBuffer(BufferedFile& f, uint8_t* buffer, uint32_t size) {
    f.owned_buffer.clear();
    f.owned_buffer.shrink_to_fit();
    f.buffer = buffer;
    f.buffer_size = buffer ? size : 0;
    f.window_length = 0;
}

void BufferedFileAllocBuffer(BufferedFile& f, uint32_t size) {
    std::vector<uint8_t> block;
    try {
        block.resize(size);
    } catch (const std::bad_alloc&) {
        size = 0; // no window: reads go to the file directly
    }
    f.owned_buffer.swap(block);
    f.buffer = size ? f.owned_buffer.data() : nullptr;
    f.buffer_size = size;
    f.window_length = 0;
}

void BufferedFileAllocWriteBehind(BufferedFile& f, uint32_t size) {
    flush_write_behind(f);
    f.write_behind.assign(size, 0);
}

int32_t BufferedFileOpen(BufferedFile& f, const FileSpec& spec) {
    if (f.ref != 0) BufferedFileClose(f);
    const auto& engine = GetAudioEngineFileHooks();
    if (engine.file_open) {
        int fd = 0;
        // Handle 0 is refused because ref 0 means closed. A failed engine open is no error here:
        // the file layer tries next.
        if (engine.file_open(spec, fd, false, nullptr) == 0 && fd > 0 && fd < kFileRefLimit) {
            f.ref = FileRef(fd);
            f.engine_read = true;
            return 0;
        }
        if (fd > 0) close_engine_handle(fd, nullptr, spec);
    }
    return FileOpenRead(spec, f.ref);
}

int32_t BufferedFileCreate(BufferedFile& f, const FileSpec& spec, bool use_engine) {
    if (f.ref != 0) BufferedFileClose(f);
    const auto& engine = GetAudioEngineFileHooks();
    if (use_engine && engine.file_open) {
        // The engine gets this record's address at open, at each write and at close, so it lives
        // on the heap and moves into f without changing address.
        auto record = std::make_unique<EngineWriteRecord>();
        record->spec = spec;
        int fd = 0;
        const int32_t err = engine.file_open(spec, fd, true, record.get());
        if (err == 0 && fd > 0 && fd < kFileRefLimit) {
            f.ref = FileRef(fd);
            f.engine_write = std::move(record);
            return 0;
        }
        if (fd > 0) close_engine_handle(fd, record.get(), spec);
        // Unlike reading, this path does not fall back to the file layer. An open that succeeded
        // with an unusable handle counts as too many files.
        return err != 0 ? err : kTooManyFilesErr;
    }
    f.write_mode = true;
    const int32_t err = FileOpenReadWrite(spec, f.ref);
    if (err != 0) f.write_mode = false;
    return err;
}

int32_t BufferedFileClose(BufferedFile& f) {
    // The flush needs ref and the engine record, so it precedes their reset. Its error takes
    // precedence over one from closing, but the file is closed either way.
    int32_t result = flush_write_behind(f);
    f.write_behind.clear();
    f.write_behind.shrink_to_fit();
    f.window_length = 0;
    f.append_position = 0;
    int32_t closed;
    const auto& engine = GetAudioEngineFileHooks();
    if (f.ref != 0 && through_engine(f) && engine.file_close) {
        const FileSpec spec = f.engine_write ? f.engine_write->spec : FileSpec{};
        closed = engine.file_close(f.ref, f.engine_write.get(), spec);
    } else {
        closed = FileClose(f.ref);
    }
    if (result == 0) result = closed;
    f.ref = 0;
    f.engine_read = false;
    f.engine_write.reset();
    f.write_mode = false;
    return result;
}

int32_t BufferedFileGetSizeOut(BufferedFile& f, uint32_t* size) {
    *size = 0;
    const int32_t err = flush_write_behind(f);
    if (err != 0) return err;
    return FileGetSize(f.ref, size);
}

// A failure also reads as 0; BufferedFileGetSizeOut tells it apart from an empty file.
uint32_t BufferedFileGetSize(BufferedFile& f) {
    uint32_t size = 0;
    return BufferedFileGetSizeOut(f, &size) == 0 ? size : 0;
}

int32_t BufferedFileRead(BufferedFile& f, void* dest, int64_t offset, int32_t count) {
    // Appended bytes are read back as written.
    if (int32_t err = flush_write_behind(f); err != 0) return err;
    if (!f.buffer || offset < 0 || count < 1) return direct_read(f, dest, offset, uint32_t(std::max(count, 0)));
    auto* out = static_cast<uint8_t*>(dest);
    uint32_t left = uint32_t(count);
    // The window serves the leading part: if it holds bytes 0 to 4095, a read of 200 at 4000 takes
    // 96 from it and leaves 104 to fetch at 4096.
    if (f.window_length > 0 && offset >= f.window_offset && offset < f.window_offset + f.window_length) {
        const uint32_t n = uint32_t(std::min<int64_t>(f.window_offset + f.window_length - offset, left));
        std::memcpy(out, f.buffer + (offset - f.window_offset), n);
        out += n;
        offset += n;
        left -= n;
        if (left == 0) return 0;
    }
    if (left > f.buffer_size) return direct_read(f, out, offset, left);
    // Refill the window at the offset; near the end of the file only what is there is read.
    f.window_length = 0;
    // The window was emptied beforehand because a failed read may leave the buffer partly
    // overwritten.
    int32_t err = direct_read(f, f.buffer, offset, f.buffer_size);
    uint32_t filled = f.buffer_size;
    // A full window may reach past the end of the file. With a 4096-byte window and a 10000-byte
    // file, a read of 100 at 8000 retries with the remaining 2000. If the rest is shorter than the
    // request, the direct read below decides the result.
    if (err != 0) {
        uint32_t size = 0;
        err = -1;
        if (FileGetSize(f.ref, &size) == 0 && offset < int64_t(size)) {
            const uint32_t rest = uint32_t(int64_t(size) - offset);
            if (rest < f.buffer_size && rest >= left) {
                err = direct_read(f, f.buffer, offset, rest);
                filled = rest;
            }
        }
        if (err != 0) return direct_read(f, out, offset, left);
    }
    f.window_offset = offset;
    f.window_length = filled;
    std::memcpy(out, f.buffer, left);
    return 0;
}

int32_t BufferedFileWrite(BufferedFile& f, const void* data, int64_t offset, uint32_t count) {
    f.window_length = 0;
    if (int32_t err = flush_write_behind(f); err != 0) return err;
    return direct_write(f, data, offset, count);
}

// Appends have their own position, which starts at 0 and is not moved by BufferedFileWrite.
int32_t BufferedFileAppend(BufferedFile& f, const void* data, uint32_t count) {
    int32_t err = 0;
    // With 1000 bytes of buffer and 900 used, 50 more are just copied. 200 exceed the 100 free, so
    // the 900 go out first and the 200 follow directly, which keeps them in order.
    if (count <= f.write_behind.size() - f.write_behind_used) {
        std::memcpy(f.write_behind.data() + f.write_behind_used, data, count);
        f.write_behind_used += count;
    } else {
        err = flush_write_behind(f);
        if (err == 0) {
            f.window_length = 0;
            err = direct_write(f, data, f.append_position, count);
        }
    }
    f.append_position += count;
    return err;
}

int32_t BufferedFileSetEnd(BufferedFile& f, int64_t size) {
    // Pending appends are written first, so that none lands beyond the new end later.
    if (int32_t err = flush_write_behind(f); err != 0) return err;
    f.window_length = 0;
    if (f.append_position > size) f.append_position = size;
    if (f.engine_write && size >= 0) {
        EngineWriteRecord& r = *f.engine_write;
        r.final_size = uint32_t(size);
        int64_t end = size;
        // The file ends on a whole block while final_size keeps the true length: size 1000 with
        // blocks of 512 gives 1024.
        if (r.block_size > 0) end = (size + r.block_size - 1) / r.block_size * r.block_size;
        return FileSetEnd(f.ref, end);
    }
    return FileSetEnd(f.ref, size);
}

int32_t BufferedFileDeleteOnDisk(const FileSpec& spec) { return FileDeleteWithOverview(spec); }
int32_t BufferedFileCreateOnDisk(const FileSpec& spec) { return FileCreate(spec); }

bool IsFolderPath(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsExistingFile(const FileSpec& spec) {
    struct stat st;
    return ::stat(spec.path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The untyped pointers change meaning with the operation: spec is a FileSpec for 0, 1, 3 and 4 but
// the data buffer for 5 to 7, and offset_or_size is the window size for 10. Bad arguments give -1.
int32_t HostFileOperation(int32_t operation, void* file, void* spec, int64_t offset_or_size, int32_t count) {
    if (!file || operation < 0 || operation > 13) return -1;
    auto& f = *static_cast<BufferedFile*>(file);
    auto* s = static_cast<FileSpec*>(spec);
    const bool needs_spec = operation == 0 || operation == 1 || operation == 3 || operation == 4;
    const bool needs_data = operation >= 5 && operation <= 7;
    if ((needs_spec || needs_data) && !spec) return -1;
    switch (operation) {
    case 0: return BufferedFileOpen(f, *s);
    case 1: return BufferedFileCreate(f, *s, false);
    case 2: return BufferedFileClose(f);
    case 3: return FileCreate(*s);
    case 4: return FileDeleteWithOverview(*s);
    case 5: return BufferedFileRead(f, spec, offset_or_size, count);
    case 6: return BufferedFileWrite(f, spec, offset_or_size, uint32_t(std::max(count, 0)));
    case 7: return BufferedFileAppend(f, spec, uint32_t(std::max(count, 0)));
    case 8: return int32_t(BufferedFileGetSize(f));
    case 9: return BufferedFileSetEnd(f, offset_or_size);
    case 10:
        BufferedFileAllocBuffer(f, uint32_t(std::max<int64_t>(offset_or_size, 0)));
        return 0;
    // For 11 and 12 file points to a FileSpec, so f must not be used there.
    case 11: return IsExistingFile(*static_cast<FileSpec*>(file)) ? 1 : 0;
    case 12: return FileDeleteWithOverview(*static_cast<FileSpec*>(file));
    case 13: return f.is_open() ? 1 : 0;
    }
    return -1;
}

} // namespace mizar::app
