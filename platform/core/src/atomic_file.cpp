/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target, so a
 * reader finds either the old content or the new, not a mixture. The order is open, any number of
 * writes, then commit; the destructor discards what was not committed. Two bounded readers for
 * regular files complete the set.
 */
#include "platform/core/atomic_file.h"

#include "platform/core/native_file.h"
#include "platform/core/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mizar::platform {

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
    abandon();
}

bool AtomicFile::open() {
    // The temporary name starts with '.' and carries a unique suffix, so it never collides with
    // the target or with another writer's temporary file.
    std::string dir = DirectoryOf(path_);
    // The temporary file shares the target's folder because rename cannot cross file systems.
    std::string pattern = dir + "." + FileNameOf(path_) + ".tmpXXXXXX";
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    temp_ = pattern;
    // Keep the target's permissions where it exists.
    struct stat st {};
    // mkostemp creates the file with mode 0600, so a new target needs its mode set as well. The
    // mask 07777 drops the file type bits.
    if (stat(path_.c_str(), &st) == 0)
        fchmod(fd_, st.st_mode & 07777);
    else
        fchmod(fd_, 0644);
    return true;
}

bool AtomicFile::write(const void* data, size_t size) {
    if (fd_ < 0) {
        if (!error_) error_ = EBADF;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    // write may accept only part of the data, so the loop goes on with the rest.
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool AtomicFile::commit() {
    // An earlier failed write blocks the commit, so cut-off content does not replace the target.
    if (fd_ < 0 || error_) {
        if (!error_) error_ = EBADF;
        abandon();
        return false;
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on incomplete content.
    if (fsync(fd_) != 0 || close(fd_) != 0) {
        error_ = errno;
        fd_ = -1;
        abandon();
        return false;
    }
    fd_ = -1;
    if (rename(temp_.c_str(), path_.c_str()) != 0) {
        error_ = errno;
        abandon();
        return false;
    }
    // The temporary name no longer exists, so abandon has nothing left to unlink.
    temp_.clear();
    std::string dir = DirectoryOf(path_);
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the folder makes the rename itself last through a crash. The target is already
    // replaced, so a failure here does not change the result.
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

void AtomicFile::abandon() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size) {
    AtomicFile file(path);
    bool ok = file.open() && file.write(data, size) && file.commit();
    if (!ok) errno = file.error();
    return ok;
}

bool ReadWholeFile(const std::string& path, std::string& out, uint64_t max_size) {
    int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    out.clear();
    struct stat st {};
    // This refuses an oversized file before reading; the loop checks again.
    if (fstat(fd, &st) != 0 || uint64_t(st.st_size) > max_size) {
        close(fd);
        errno = EFBIG;
        return false;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return false;
        }
        if (n == 0) break;
        if (out.size() + size_t(n) > max_size) { // grown since it was looked at
            close(fd);
            errno = EFBIG;
            return false;
        }
        out.append(buf, size_t(n));
    }
    close(fd);
    return true;
}

// Returns the bytes read, fewer than count when the file is shorter, or -1. errno is kept across
// close for the caller.
long ReadFileHead(const std::string& path, void* buffer, size_t count) {
    int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return -1;
    size_t done = 0;
    bool ok = NativeFileRead(fd, buffer, count, &done);
    int err = errno;
    close(fd);
    errno = err;
    return ok ? long(done) : -1;
}

} // namespace mizar::platform
