#pragma once
// Files by descriptor, for layers that keep their own file objects (handle-like streams with
// seek, size and truncation). Every failure sets the thread's last system error from errno.
#include <cstddef>
#include <cstdint>
#include <string>

namespace mizar::platform {

constexpr int kNoFile = -1;

struct NativeOpen {
    enum : uint32_t { Read = 1, Write = 2, Create = 4, Truncate = 8 };
};
enum class NativeOrigin { Begin, Current, End };

// A descriptor (close-on-exec) or kNoFile. Only regular files open: folders, FIFOs, sockets and
// devices are refused at once (EISDIR, EINVAL), without waiting for a peer.
int NativeFileOpen(const std::string& path, uint32_t how);
// The same check for callers with their own open(2) flags; errno is set on failure.
int OpenRegularFile(const std::string& path, int flags, int mode = 0644);
bool NativeFileClose(int fd);
// Moves to `offset` from the origin (negative moves back) and answers the new position.
bool NativeFileSeek(int fd, int64_t offset, NativeOrigin origin, uint64_t* position);
bool NativeFileSize(int fd, uint64_t* size);
bool NativeFileTruncate(int fd, uint64_t size);
bool NativeFileSync(int fd);
// Moves up to `count` bytes; `done` is what moved (less only at the end of the file for reads).
bool NativeFileRead(int fd, void* buffer, size_t count, size_t* done);
bool NativeFileWrite(int fd, const void* buffer, size_t count, size_t* done);

// True for a regular file; its size then.
bool NativeFileInfo(const std::string& path, uint64_t* size);
bool NativeFileDelete(const std::string& path);
// Renames `from` over `to` in one step (same file system): a reader sees the old file or the new.
bool NativeFileReplace(const std::string& from, const std::string& to);

} // namespace mizar::platform
