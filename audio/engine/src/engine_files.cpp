/*
 * Opens, closes, reads and writes the engine's audio files and keeps the open ones in a linked
 * list inside one shared state object. Opening a file reads its format through an installed hook,
 * picks sample converters, links the record and only then opens the descriptor. Starting or ending
 * a recording closes the descriptor and opens it again in the other mode. A sector cache travels
 * with the descriptor: opening prepares it, and closing writes out its remainder and trims the
 * file. The list and its counters are changed here without a lock, so calls that touch them must
 * not overlap.
 */
#include "audio/engine/engine_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "audio/engine/audio_rates.h"
#include "audio/engine/engine_errors.h"
#include "audio/engine/rate_filter.h"
#include "platform/core/paths.h"

#include <new>

namespace mizar::audio {
namespace {

// Null until a hook is installed, so callers test it before calling through it.
AudioFileInfoFn& info_hook() {
    static AudioFileInfoFn fn = nullptr;
    return fn;
}

// Must run before any call that could change errno. The EIO fallback keeps a failure from being
// returned as 0, which callers read as success.
int32_t errno_code() {
    return errno > 0 ? int32_t(errno) : int32_t(EIO);
}

// Returns 0 when the size cannot be found. The caller only acts on a value larger than its current
// sector size, so 0 changes nothing.
int32_t folder_sector_size(const FileSpec& spec) {
    std::string folder = spec.folder;
    struct statvfs vfs {};
    if (statvfs(folder.empty() ? "." : folder.c_str(), &vfs) != 0 || vfs.f_bsize == 0) return 0;
    return int32_t(vfs.f_bsize);
}

int open_file(const std::string& path, bool write, bool direct) {
    int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (direct) {
        int fd = open(path.c_str(), flags | O_DIRECT);
        // EINVAL is how a file system refuses O_DIRECT, so only that error leads to the buffered
        // open below. Others, such as a missing file, return at once with errno intact.
        if (fd >= 0 || errno != EINVAL) return fd;
    }
    int fd = open(path.c_str(), flags);
    if (fd >= 0 && !write) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// Negative bit counts mean floating point: -32 gives the float code and -64 the double code.
// Positive counts round up to whole bytes, so 16 gives 2 and 20 gives (20 + 7) / 8 = 3.
int32_t format_code(int bits) {
    if (bits < 0) return bits <= -64 ? kFormatDouble : kFormatFloat;
    return (bits + 7) / 8;
}

void unlink_file(EngineAudioFile* f) {
    EngineFilesState& st = EngineFiles();
    // Walking the links rather than the records lets the head be removed in the same way as a
    // later entry.
    for (EngineAudioFile** p = &st.head; *p; p = &(*p)->next)
        if (*p == f) {
            *p = f->next;
            f->next = nullptr;
            return;
        }
}

// Allocates room for largest_disk_buffer frames of this file, marked as holding no stream position
// yet. Returns null if the allocation fails.
SampleBuffer* conversion_buffer(const EngineAudioFile& f) {
    SampleBuffer* b = SampleBufferAllocBytes(f.bytes_per_frame() * EngineFiles().largest_disk_buffer);
    if (b) b->state[0] = kNoStreamPosition;
    return b;
}

} // namespace

EngineFilesState& EngineFiles() {
    static EngineFilesState s;
    return s;
}

// Affects later opens only; a descriptor already open keeps its mode.
void EngineFilesAllowDirectIo(bool allow) {
    EngineFiles().allow_direct_io = allow;
}

// Asks the descriptor itself, because an open that wanted direct I/O may have fallen back to
// buffered. A bad descriptor gives false.
bool EngineFileIsDirect(int file) {
    int flags = fcntl(file, F_GETFL);
    return flags >= 0 && (flags & O_DIRECT);
}

void EngineAudioFileInfoInstall(AudioFileInfoFn fn) {
    info_hook() = fn;
}

// Returns 0 or an errno value, and file_out stays kNoFile on failure. The cache is optional; if
// given, it must be initialised, since its old buffer is freed first. It gets a new buffer only
// for writing while a transfer buffer exists.
int32_t EngineFileOpen(const FileSpec& spec, int* file_out, bool write, SectorCache* cache) {
    *file_out = kNoFile;
    bool unbuffered = EngineTransferBuffer() != nullptr;
    int32_t sector = EngineSectorSize();
    if (unbuffered) {
        int32_t disk = folder_sector_size(spec);
        if (disk > sector) {
            EngineRaiseSectorSize(disk);
            // Read back rather than assumed to equal disk, so the rest of the function uses the
            // size the engine settled on.
            sector = EngineSectorSize();
        }
    }
    if (cache) {
        std::free(cache->buffer);
        *cache = SectorCache{};
        cache->sector_size = sector;
        if (unbuffered && write) {
            // aligned_alloc wants a size that is a multiple of the alignment, so the sector is
            // rounded up: 512 becomes 4096, and 8192 stays 8192.
            cache->buffer =
                static_cast<uint8_t*>(std::aligned_alloc(4096, size_t((sector + 4095) / 4096 * 4096)));
            if (!cache->buffer) return ENOMEM;
        }
    }
    int fd = open_file(spec.path(), write, unbuffered && EngineFiles().allow_direct_io);
    if (fd < 0) {
        // Saved before the cleanup, which could overwrite errno.
        int32_t err = errno_code();
        if (cache) {
            std::free(cache->buffer);
            cache->buffer = nullptr;
        }
        return err;
    }
    *file_out = fd;
    if (cache) {
        struct stat st {};
        // Stays 0 for a file opened for reading, which makes the close skip its truncation.
        cache->true_length = write && fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
        if (cache->buffer) {
            DiskRequest r;
            r.file = fd;
            r.buffer = cache->buffer;
            r.length = sector;
            r.position = 0;
            int32_t status = DiskReadSync(&r);
            cache->position = 0;
            // End of file counts as success because a file may be shorter than one sector; count
            // then holds what was read. Other errors leave the cache empty.
            cache->count = (status == 0 || status == kRequestEndOfFile) ? r.done.load() : 0;
        }
    }
    return 0;
}

// The order matters: cached bytes are written first, then the length is trimmed, and the
// descriptor is closed last.
int32_t EngineFileClose(int file, SectorCache* cache, const FileSpec&) {
    if (file < 0) return EBADF;
    if (cache && cache->buffer) {
        // The last partial sector of a recording is written wherever it lies, the first one too.
        if (cache->count >= 1) {
            DiskRequest r;
            r.file = file;
            r.buffer = cache->buffer;
            r.length = cache->count;
            r.position = cache->position;
            r.cache = nullptr;
            DiskWriteSync(&r);
        }
        std::free(cache->buffer);
        cache->buffer = nullptr;
    }
    if (cache) {
        cache->position = 0;
        cache->count = 0;
        struct stat st {};
        // Cuts off bytes beyond the real length. With a true_length of 10000 and 12288 bytes on
        // disk, the file is cut back to 10000. A true_length of 0 skips this step.
        if (cache->true_length > 0 && fstat(file, &st) == 0 && int64_t(st.st_size) > cache->true_length)
            if (ftruncate(file, off_t(cache->true_length)) != 0) {
                // The error is taken before close can replace it, and the descriptor is still
                // closed on this path.
                int32_t err = errno_code();
                close(file);
                cache->true_length = 0;
                return err;
            }
        cache->true_length = 0;
    }
    return close(file) == 0 ? 0 : errno_code();
}

int16_t EngineAudioFileCount() {
    int16_t n = 0;
    for (EngineAudioFile* f = EngineFiles().head; f; f = f->next)
        ++n;
    return n;
}

// Index 0 is the most recently opened file, because opening inserts at the head. An index that is
// negative or past the end gives null.
EngineAudioFile* EngineAudioFileAt(int16_t n) {
    if (n < 0) return nullptr;
    EngineAudioFile* f = EngineFiles().head;
    for (; f && n > 0; --n)
        f = f->next;
    return f;
}

// Compares addresses without dereferencing s, so it can be asked about a record that has already
// been deleted.
bool EngineAudioFileInList(const StreamFile* s) {
    for (EngineAudioFile* f = EngineFiles().head; f; f = f->next)
        if (f == s) return true;
    return false;
}

// On success the list holds the record until EngineAudioFileClose deletes it. On failure out stays
// null and nothing remains linked.
int32_t EngineAudioFileOpen(const FileSpec& spec, EngineAudioFile** out) {
    *out = nullptr;
    auto* f = new (std::nothrow) EngineAudioFile;
    if (!f) return kErrMemory;
    f->spec = spec;
    AudioFileInfo info;
    if (info_hook() && !info_hook()(spec, &info)) {
        // A header that does not read is refused as an unsupported format rather than played
        // with made-up settings; a file that does not open keeps its own error.
        delete f;
        int file = kNoFile;
        int32_t err = EngineFileOpen(spec, &file, false, nullptr);
        if (err == 0) {
            EngineFileClose(file, nullptr, spec);
            err = kErrUnsupportedFormat;
        }
        return err;
    }
    if (info.channels != 1 && info.channels != 2) {
        delete f;
        return kErrUnsupportedFormat;
    }
    int32_t format = format_code(info.bits);
    f->rate = info.rate;
    // A file of another rate streams through the pair's filter: made here, not while it plays.
    if (const int32_t engine = AudioEngineRate(); engine > 0 && info.rate > 0 && info.rate != engine)
        RateFilterFor(info.rate, engine);
    f->channels = info.channels;
    f->big_endian = info.big_endian;
    // Only the magnitude of the code is kept here; the converters below still receive the sign.
    f->bytes_per_sample = uint8_t(format < 0 ? -format : format);
    f->data_offset = info.data_offset;
    EngineFilesState& st = EngineFiles();
    // The first wide file creates the shared conversion buffer, and closing the last one frees it,
    // so this count must match the closes.
    if (f->wide() && st.wide_files++ == 0) st.shared_conversion = conversion_buffer(*f);
    f->writer = SampleOutputConverter(format, info.big_endian);
    f->reader = SampleInputConverter(format, info.big_endian);
    f->next = st.head;
    st.head = f;
    int32_t err = EngineFileOpen(spec, &f->file, false, &f->cache);
    if (err) {
        // The record is already linked and counted, so the normal close undoes both along with the
        // allocation.
        EngineAudioFileClose(f);
        return err;
    }
    *out = f;
    return 0;
}

int32_t EngineAudioFileClose(EngineAudioFile* f) {
    // The list check comes before any access to the record, so closing a file that has left the
    // list returns -43 instead of deleting it again.
    if (!f || !EngineAudioFileInList(f)) return -43;
    unlink_file(f);
    EngineFilesState& st = EngineFiles();
    if (f->wide() && --st.wide_files == 0) {
        SampleBufferFree(st.shared_conversion);
        st.shared_conversion = nullptr;
    }
    // Both directions are cleared so that no other record keeps a pointer to the one about to be
    // deleted.
    if (f->partner) f->partner->partner_back = nullptr;
    if (f->partner_back) f->partner_back->partner = nullptr;
    int32_t err = 0;
    if (f->file >= 0) err = EngineFileClose(f->file, &f->cache, f->spec);
    // Covers a record without an open descriptor; after a normal close the pointer is already null
    // and free does nothing.
    std::free(f->cache.buffer);
    SampleBufferFree(f->conversion);
    delete f;
    return err;
}

int32_t EngineAudioFileReopen(EngineAudioFile* f) {
    if (!f) return -43;
    // A file rewritten at another rate (converted in place) streams from its new rate.
    AudioFileInfo info;
    // The rate is left alone during a recording, and also when the header cannot be read or gives
    // no positive rate.
    if (f->recording == 0 && info_hook() && info_hook()(f->spec, &info) && info.rate > 0) f->rate = info.rate;
    if (f->file >= 0) EngineFileClose(f->file, &f->cache, f->spec);
    f->file = kNoFile;
    return EngineFileOpen(f->spec, &f->file, f->recording != 0, &f->cache);
}

int32_t EngineAudioFileStartRecording(EngineAudioFile* f) {
    if (!f) return -43;
    if (f->wide() && !f->conversion) {
        // Allocated before the old descriptor is closed, so running out of memory leaves the file
        // open as it was.
        f->conversion = conversion_buffer(*f);
        if (!f->conversion) return kErrMemory;
    }
    if (f->file >= 0) EngineFileClose(f->file, &f->cache, f->spec);
    f->file = kNoFile;
    int32_t err = EngineFileOpen(f->spec, &f->file, true, &f->cache);
    f->recording = err == 0 ? 1 : 0;
    return err;
}

int32_t EngineAudioFileEndRecording(EngineAudioFile* f) {
    if (!f) return -43;
    f->recording = 0;
    SampleBufferFree(f->conversion);
    f->conversion = nullptr;
    // This close writes the last cached sector and trims the length, so it has to come before the
    // file is opened for reading.
    if (f->file >= 0) EngineFileClose(f->file, &f->cache, f->spec);
    f->file = kNoFile;
    return EngineFileOpen(f->spec, &f->file, false, &f->cache);
}

// The position is passed on as given; data_offset is not added, so callers wanting sample data
// must include it.
int32_t EngineAudioFileRead(EngineAudioFile* f, void* buffer, int32_t position, int32_t length) {
    if (!f) return -43;
    DiskRequest r;
    r.file = f->file;
    r.buffer = buffer;
    r.position = position;
    r.length = length;
    return DiskReadSync(&r);
}

int32_t EngineAudioFileWrite(EngineAudioFile* f, const void* buffer, int64_t position, int32_t length) {
    if (!f || !f->recording) return -43;
    DiskRequest r;
    r.file = f->file;
    r.buffer = const_cast<void*>(buffer);
    r.position = position;
    r.length = length;
    // Passing the cache ties the write to the remainder that EngineFileClose writes out later.
    r.cache = &f->cache;
    return DiskWriteSync(&r);
}

int32_t EngineAudioFileSetPartner(EngineAudioFile* f, EngineAudioFile* partner) {
    if (!f) return -43;
    // The former partner loses its back link first. Passing null just detaches the pair.
    if (f->partner) f->partner->partner_back = nullptr;
    f->partner = partner;
    if (partner) partner->partner_back = f;
    return 0;
}

} // namespace mizar::audio
