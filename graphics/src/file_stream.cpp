/*
 * Wraps one native file descriptor and its stored path in a stream, with free functions that
 * forward to it using 32-bit counts. The path is set first, then Open obtains the descriptor that
 * the position, size and transfer calls work on, and Close or destruction gives it back. Failing
 * to create or open returns false, whereas a failed seek, size query, resize, read or write throws
 * the last system error.
 */
#include "graphics/file_stream.h"

#include "graphics/exceptions.h"
#include "platform/core/last_error.h"
#include "platform/core/native_file.h"

#include <cstring>

namespace mizar::graphics {

namespace {
constexpr uint64_t kMaxReadCount = 0xFFFFFFFEu;

void CopyPath(char (&out)[kPathCapacity], const char* path) {
    // The zero fill keeps the text terminated at full length, and a null path becomes an empty
    // one.
    std::memset(out, 0, sizeof out);
    if (path) std::strncpy(out, path, kPathCapacity - 1);
}

[[noreturn]] void RaiseFileError() {
    uint32_t code = platform::GetLastSystemError();
    // A code of 0 would not describe a failure, so a general error takes its place.
    GfxThrowSystemError(code != 0 ? code : kGfxErrorFail);
}
} // namespace

Win32FileStream::Win32FileStream(const char* path) {
    CopyPath(path_, path);
}

Win32FileStream::~Win32FileStream() {
    // The qualified name calls this class's Close directly; virtual dispatch could not reach a
    // derived override from a destructor anyway.
    Win32FileStream::Close();
}

// Makes the file, or empties an existing one, and closes it at once. The stream's own descriptor
// is untouched, so Open must still follow.
bool Win32FileStream::Create() {
    const int fd =
        platform::NativeFileOpen(path_, platform::NativeOpen::Read | platform::NativeOpen::Write |
                                            platform::NativeOpen::Create | platform::NativeOpen::Truncate);
    if (fd < 0) return false;
    platform::NativeFileClose(fd);
    return true;
}

bool Win32FileStream::Open(uint8_t mode) {
    uint32_t how = 0;
    if (mode & FileOpenMode::Read) how |= platform::NativeOpen::Read;
    if (mode & FileOpenMode::Write) how |= platform::NativeOpen::Write;
    if (how == 0) {
        // Neither access bit: nothing may be done with such a file.
        platform::SetLastSystemError(platform::kErrorInvalidParameter);
        return false;
    }
    // Reached only with a usable mode, so a rejected mode leaves the current file open, while a
    // failed open leaves the stream closed.
    Close();
    fd_ = platform::NativeFileOpen(path_, how);
    return fd_ >= 0;
}

void Win32FileStream::Close() {
    if (fd_ < 0) return;
    platform::NativeFileClose(fd_);
    fd_ = -1;
}

bool Win32FileStream::Flush() {
    // A closed stream has nothing to write out and reports success.
    return fd_ < 0 || platform::NativeFileSync(fd_);
}

bool Win32FileStream::Seek(uint64_t offset, uint32_t origin) {
    // An unrecognised origin counts from the beginning.
    const auto from = origin == FileOrigin::End       ? platform::NativeOrigin::End
                      : origin == FileOrigin::Current ? platform::NativeOrigin::Current
                                                      : platform::NativeOrigin::Begin;
    // The signed cast allows backward moves: an offset of 0xFFFFFFFFFFFFFFF0 from the current
    // position means 16 bytes back.
    if (!platform::NativeFileSeek(fd_, int64_t(offset), from, nullptr)) RaiseFileError();
    return true;
}

bool Win32FileStream::Tell(uint64_t& position) {
    if (!platform::NativeFileSeek(fd_, 0, platform::NativeOrigin::Current, &position)) RaiseFileError();
    return true;
}

bool Win32FileStream::SetSize(uint64_t size) {
    const uint64_t low = size & 0xFFFFFFFFu;
    // This also moves the file position, which stands at the new end afterwards.
    if (!platform::NativeFileSeek(fd_, int64_t(low), platform::NativeOrigin::Begin, nullptr))
        RaiseFileError();
    if (!platform::NativeFileTruncate(fd_, low)) RaiseFileError();
    return true;
}

bool Win32FileStream::GetSize(uint64_t& size) {
    size = 0;
    if (!platform::NativeFileSize(fd_, &size)) {
        size = 0;
        RaiseFileError();
    }
    return true;
}

bool Win32FileStream::Read(void* buffer, uint64_t count, uint64_t& done) {
    done = 0;
    // An oversized count is refused by returning false with done at 0, unlike a failed read, which
    // throws.
    if (count >= kMaxReadCount) return false;
    size_t n = 0;
    if (!platform::NativeFileRead(fd_, buffer, size_t(count), &n)) RaiseFileError();
    done = n;
    return true;
}

bool Win32FileStream::Write(const void* buffer, uint64_t count, uint64_t& done) {
    done = 0;
    size_t n = 0;
    if (!platform::NativeFileWrite(fd_, buffer, size_t(count & 0xFFFFFFFFu), &n)) RaiseFileError();
    done = n;
    return true;
}

void Win32FileStream::Init(const char* path) {
    // The old file is closed before its path is replaced; the new one stays unopened until Open.
    Close();
    CopyPath(path_, path);
}

void FileStreamInit(Win32FileStream& stream, const char* path) {
    stream.Init(path);
}

bool FileStreamOpen(Win32FileStream& stream, uint8_t flags) {
    // Without the Create bit, this step is skipped and existing content is kept.
    if ((flags & FileOpenMode::Create) && !stream.Create()) return false;
    return stream.Open(flags);
}

void FileStreamClose(Win32FileStream& stream) {
    stream.Close();
}

bool FileStreamSeek(Win32FileStream& stream, uint64_t offset, uint32_t origin) {
    return stream.Seek(offset, origin);
}

bool FileStreamSetSize(Win32FileStream& stream, uint64_t size) {
    return stream.SetSize(size);
}

bool FileStreamGetSize(Win32FileStream& stream, uint64_t& size) {
    return stream.GetSize(size);
}

bool FileStreamRead(Win32FileStream& stream, void* buffer, uint32_t count, uint32_t& done) {
    uint64_t n = 0;
    const bool ok = stream.Read(buffer, count, n);
    // The count was 32-bit, so narrowing n loses nothing. If Read throws, done keeps the caller's
    // value.
    done = uint32_t(n);
    return ok;
}

bool FileStreamWrite(Win32FileStream& stream, const void* buffer, uint32_t count, uint32_t& done) {
    uint64_t n = 0;
    const bool ok = stream.Write(buffer, count, n);
    done = uint32_t(n);
    return ok;
}

} // namespace mizar::graphics
