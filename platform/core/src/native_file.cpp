/*
 * Wraps POSIX file calls so that a failure leaves a code in the thread's last error.
 * OpenRegularFile differs: it reports through errno, which NativeFileOpen then translates.
 * Descriptors are plain numbers that the caller must close. Reads and writes repeat after
 * interruptions and partial transfers.
 */
#include "platform/core/native_file.h"

#include "platform/core/last_error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mizar::platform {

namespace {
// Returns false so that a wrapper can end in "|| fail()", which runs only when the call before it
// failed.
bool fail() {
    SetLastSystemErrorFromErrno();
    return false;
}
} // namespace

int OpenRegularFile(const std::string& path, int flags, int mode) {
    // Non-blocking, so that a FIFO without a writer (or reader) is refused at once instead of
    // hanging the caller; cleared again for the regular file that passes.
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kNoFile;
    struct stat st {};
    // The check looks at the open descriptor, not the path, so the file tested is the file handed
    // out even if the name changes meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Chosen before close, which may overwrite errno.
        int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = err;
        return kNoFile;
    }
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

int NativeFileOpen(const std::string& path, uint32_t how) {
    int flags = O_CLOEXEC;
    const bool r = how & NativeOpen::Read, w = how & NativeOpen::Write;
    // With neither Read nor Write set, the file is opened for reading.
    flags |= (r && w) ? O_RDWR : w ? O_WRONLY : O_RDONLY;
    if (how & NativeOpen::Create) flags |= O_CREAT;
    if (how & NativeOpen::Truncate) flags |= O_TRUNC;
    // The mode matters only when a file is created, and the process umask can narrow it.
    int fd = OpenRegularFile(path, flags, 0644);
    if (fd < 0) SetLastSystemErrorFromErrno();
    return fd;
}

bool NativeFileClose(int fd) {
    return ::close(fd) == 0 || fail();
}

// The position reported counts from the start of the file whatever the origin: offset -10 from the
// end of a 100-byte file gives 90. It may be null when not wanted.
bool NativeFileSeek(int fd, int64_t offset, NativeOrigin origin, uint64_t* position) {
    const int whence = origin == NativeOrigin::Begin ? SEEK_SET
                       : origin == NativeOrigin::End ? SEEK_END
                                                     : SEEK_CUR;
    const off_t at = ::lseek(fd, off_t(offset), whence);
    if (at < 0) return fail();
    if (position) *position = uint64_t(at);
    return true;
}

bool NativeFileSize(int fd, uint64_t* size) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail();
    *size = uint64_t(st.st_size);
    return true;
}

// Growing a file fills the new part with zeros; the file position does not move.
bool NativeFileTruncate(int fd, uint64_t size) {
    return ::ftruncate(fd, off_t(size)) == 0 || fail();
}

bool NativeFileSync(int fd) {
    return ::fsync(fd) == 0 || fail();
}

// True with a short count means the end of the file: asking for 100 bytes when 40 remain gives
// true and 40. After an error, done still tells how many bytes arrived.
bool NativeFileRead(int fd, void* buffer, size_t count, size_t* done) {
    size_t total = 0;
    while (total < count) {
        const ssize_t n = ::read(fd, static_cast<char*>(buffer) + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *done = total;
            return fail();
        }
        if (n == 0) break;
        total += size_t(n);
    }
    *done = total;
    return true;
}

bool NativeFileWrite(int fd, const void* buffer, size_t count, size_t* done) {
    size_t total = 0;
    while (total < count) {
        const ssize_t n = ::write(fd, static_cast<const char*>(buffer) + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure here, unlike in the read loop; without progress the loop would
        // not end.
        if (n <= 0) {
            *done = total;
            return fail();
        }
        total += size_t(n);
    }
    *done = total;
    return true;
}

bool NativeFileInfo(const std::string& path, uint64_t* size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail();
    // A folder or device is reported as not found, as callers ask about files.
    if (!S_ISREG(st.st_mode)) {
        SetLastSystemError(kErrorFileNotFound);
        return false;
    }
    if (size) *size = uint64_t(st.st_size);
    return true;
}

bool NativeFileDelete(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || fail();
}

// An existing target is replaced in one step. Both paths must lie on the same file system.
bool NativeFileReplace(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 || fail();
}

} // namespace mizar::platform
