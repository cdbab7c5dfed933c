/*
 * Turns POSIX file calls into a small set of functions that work on integer file references and
 * return 0 or an error code from one table. Opening checks and locks a descriptor and hands it out
 * as a reference; reads and writes name their own offset, so no file position is shared. One
 * static state holds the hooks and an optional read cache. Reads may be answered from that cache,
 * and writing, truncating or closing marks it invalid. The remaining functions build paths, make
 * them relative, and rename, delete or measure what is on disk.
 */
#include "app/platform/file_layer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "app/platform/file_layer_hooks.h"
#include "app/platform/handles.h"
#include "platform/core/clock.h"

namespace mizar::app {
namespace {

struct FileLayerState {
    AudioEngineFileHooks engine;
    AudioFileHooks audio;
    // Not owned: whoever installs the cache keeps it alive until another one, or null, is
    // installed.
    ReadCache* read_cache = nullptr;
    ReadCacheReader read_cache_reader;
    std::function<std::optional<std::string>()> document_folder;
};

// Built on the first call, so a hook may be set from another file's static initialisation without
// depending on the order in which files are initialised.
FileLayerState& layer() {
    static FileLayerState s;
    return s;
}

// The audio engine streams from the disk while it runs: the GUI's synchronous accesses give it
// about two coarse ticks first. Polls sleep, so the wait costs no processor time.
void give_way_to_audio_engine(uint32_t bytes) {
    const AudioEngineFileHooks& h = layer().engine;
    // Without a hook, or with no engine running, the caller goes straight to the disk.
    if (!h.running_mask || h.running_mask() == 0) return;
    if (h.notify_disk_access) h.notify_disk_access(bytes);
    const uint32_t start = TickCount();
    // Ends when the coarse clock has moved by two, for example from 100 to 102. The limit of 200
    // sleeps ends the wait even if the clock stands still.
    for (int i = 0; i < 200 && TickCount() - start < 2; ++i) platform::SleepMilliseconds(1);
}

int fd_of(FileRef ref) { return int(ref); }

// A descriptor as a FileRef: never 0 (which means "no file"), never 32768 or more.
int32_t accept_descriptor(int fd, FileRef& ref) {
    // The system hands out 0 when standard input is closed. F_DUPFD_CLOEXEC with a minimum of 1
    // gives a second descriptor for the same open file, and the old one is then closed. errno is
    // saved first because close may overwrite it.
    if (fd == 0) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
        const int err = errno;
        ::close(fd);
        if (moved < 0) return FileErrorFromErrno(err);
        fd = moved;
    }
    // A descriptor this high is refused rather than cut down by the cast below. Each failure in
    // this function has closed the descriptor, so the caller has nothing left to release.
    if (fd >= kFileRefLimit) {
        ::close(fd);
        return kTooManyFilesErr;
    }
    ref = FileRef(fd);
    return 0;
}

// Finds the nearest existing folder at or above a path (for file-system questions on paths that
// do not exist yet).
std::string existing_ancestor(std::string path) {
    struct stat st;
    // With only /a existing, "/a/b/c.wav" is tried as it stands, then as "/a/b/", then as "/a/",
    // which is returned. The trailing slash has to go before the search for the next one, or the
    // same slash would be found again and the loop would not end. A relative path with nothing
    // left to cut ends as ".".
    while (!path.empty()) {
        if (::stat(path.c_str(), &st) == 0) return path;
        if (path == "/") break;
        if (path.back() == '/') path.pop_back();
        const size_t slash = path.rfind('/');
        path = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
        if (path == ".") break;
    }
    return path.empty() ? std::string(".") : path;
}

bool same_file_system(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // If either side can't be examined the answer is true, so a failed stat alone doesn't stop a
    // path from being made relative.
    if (::stat(existing_ancestor(a).c_str(), &sa) != 0 || ::stat(existing_ancestor(b).c_str(), &sb) != 0) return true;
    return sa.st_dev == sb.st_dev;
}

// Empty parts are dropped, so "/a//b/" gives "a" and "b". A trailing slash is lost here, and a
// caller that needs it must check for it separately.
std::vector<std::string> split_components(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

bool same_name(const std::string& a, const std::string& b, bool exact) {
    return exact ? a == b : strcasecmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

// --- Hooks ---

void SetAudioEngineFileHooks(AudioEngineFileHooks hooks) { layer().engine = std::move(hooks); }
const AudioEngineFileHooks& GetAudioEngineFileHooks() { return layer().engine; }
void SetAudioFileHooks(AudioFileHooks hooks) { layer().audio = std::move(hooks); }
const AudioFileHooks& GetAudioFileHooks() { return layer().audio; }
void InstallFileReadCache(ReadCache* cache, ReadCacheReader reader) {
    // Cache and reader are replaced together: installing null also drops the reader, so FileReadAt
    // can't call a reader left over from an earlier cache.
    layer().read_cache = cache;
    layer().read_cache_reader = cache ? std::move(reader) : nullptr;
}
ReadCache* InstalledFileReadCache() { return layer().read_cache; }
void SetCurrentDocumentFolderSource(std::function<std::optional<std::string>()> source) {
    layer().document_folder = std::move(source);
}

// --- Errors and helpers ---

int32_t FileErrorFromErrno(int err) {
    // Several causes share one code, and a value without a case becomes kGeneralFailureErr, so a
    // failure is not reported as 0. Pass errno before any other call can change it.
    switch (err) {
    case ENOSPC:
    case EDQUOT: return kDiskFullErr;
    case ENODEV:
    case ENXIO: return kNoSuchVolumeErr;
    case EIO: return kIoErr;
    case ENAMETOOLONG:
    case EILSEQ: return kBadNameErr;
    case EBADF: return kFileNotOpenErr;
    case EMFILE:
    case ENFILE: return kTooManyFilesErr;
    case ENOENT:
    case ENOTDIR: return kFileNotFoundErr;
    case EBUSY:
    case ETXTBSY: return kFileBusyErr;
    case EEXIST: return kDuplicateFileErr;
    case ENOMEM: return kMemFullErr;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kAccessDeniedErr;
    case EWOULDBLOCK: return kSharingViolationErr;
    case EINVAL: return kInvalidParameterErr;
    case EFBIG: return kFileTooLargeErr;
    default: return kGeneralFailureErr;
    }
}

const char* FileErrorText(int32_t code) {
    switch (code) {
    case kDiskFullErr: return "Disk full";
    case kNoSuchVolumeErr: return "No such volume";
    case kIoErr: return "File I/O Error";
    case kBadNameErr: return "Bad name in the file system";
    case kFileNotOpenErr: return "File not open";
    case kEofErr: return "End-of-file reached|during read operation";
    case kTooManyFilesErr: return "Too many files open";
    case kFileNotFoundErr: return "File not found";
    case kFileBusyErr: return "File is busy";
    case kDuplicateFileErr: return "File already exists";
    case kMemFullErr: return "Memory full";
    case kAccessDeniedErr: return "File access denied";
    default: return "Unknown";
    }
}

std::string IntToDecimal(int32_t value) { return std::to_string(value); }

// One coarse tick is 16 platform ticks: a platform count of 160 reads as 10 here. Waits in this
// layer are counted in these units.
uint32_t TickCount() { return platform::TickCount() / 16; }

// --- Specs and paths ---

int32_t FileSpecMake(int16_t volume, int32_t, const std::string& folder, const std::string& name, FileSpec& spec) {
    // Going through uint16_t keeps a negative volume from spreading its sign bit: -1 becomes
    // 65535, not 4294967295.
    spec.volume = uint32_t(uint16_t(volume));
    spec.folder = folder;
    if (!spec.folder.empty() && spec.folder.back() != '/') spec.folder.push_back('/');
    spec.name = name;
    // The spec is already filled in at this point, so a caller that gets kFileNotFoundErr can
    // still use it to create the file. A zero byte is refused because c_str() would end there and
    // name a different file.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return kBadNameErr;
    struct stat st;
    return ::stat(spec.path().c_str(), &st) == 0 ? 0 : kFileNotFoundErr;
}

void PathToFileSpec(const std::string& path, FileSpec& spec) {
    spec.volume = 0;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        spec.folder = path;
        return;
    }
    // The slash stays with the folder, so joining folder and name gives the path back:
    // "/songs/a.wav" splits into "/songs/" and "a.wav". A path that ends in a slash gets an empty
    // name.
    spec.folder = path.substr(0, slash + 1);
    spec.name = path.substr(slash + 1);
}

std::string FileSpecToPath(const FileSpec& spec) { return spec.path(); }

bool MakePathRelativeToFolder(std::string& path, const std::string& folder) {
    // Both sides must be absolute. Whenever the function answers false, the path is left as it
    // was.
    if (path.empty() || path[0] != '/' || folder.empty() || folder[0] != '/') return false;
    if (!same_file_system(path, folder)) return false;
    std::string dir = folder;
    if (dir.back() != '/') dir.push_back('/');
    // An exact prefix is tried before one that ignores case. The path must be longer than the
    // folder, so a path equal to the folder isn't reduced to an empty string here.
    for (bool exact : {true, false}) {
        if (path.size() > dir.size() && same_name(path.substr(0, dir.size()), dir, exact)) {
            path = path.substr(dir.size());
            return true;
        }
    }
    const std::vector<std::string> d = split_components(dir);
    std::vector<std::string> p = split_components(path);
    const bool ends_in_slash = path.back() == '/';
    size_t common = 0;
    // The last part of the path is kept out of the comparison, so it is written out even when the
    // folder has the same name there. For folder "/home/a/songs" and path "/home/a/audio/x.wav"
    // two parts are common, one folder part is left over, and the result is "../audio/x.wav".
    while (common < d.size() && common + 1 < p.size() &&
           (same_name(d[common], p[common], true) || same_name(d[common], p[common], false)))
        ++common;
    std::string out;
    for (size_t i = common; i < d.size(); ++i) out += "../";
    for (size_t i = common; i < p.size(); ++i) {
        out += p[i];
        if (i + 1 < p.size() || ends_in_slash) out.push_back('/');
    }
    path = out;
    return true;
}

bool MakePathRelativeToDocument(std::string& path) {
    const auto& source = layer().document_folder;
    if (!source) return false;
    // The source is asked on each call, so a change of document takes effect at once. With no
    // source or no folder the path stays unchanged.
    auto folder = source();
    return folder && MakePathRelativeToFolder(path, *folder);
}

// --- Open and close ---

int32_t FileOpenWithAccess(const FileSpec& spec, FileRef& ref, FileAccess access) {
    // Cleared first, so a failed open leaves the caller with 0, the value for "no file".
    ref = 0;
    const std::string path = spec.path();
    // Non-blocking so that a named pipe in a song's path cannot hang the program.
    const int flags = (access == FileAccess::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return FileErrorFromErrno(errno);
    struct stat st;
    // Asks the open descriptor rather than the path, so the answer is about the file that was
    // really opened. A folder can be opened for reading, which is why it has to be refused here.
    // Once the kind is known the non-blocking flag is taken off again, and later reads wait for
    // their data as usual.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        ::close(fd);
        return kAccessDeniedErr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Readers take no lock, so the exclusive lock conflicts only with another holder of a lock.
    // LOCK_NB makes a second writer fail at once with kSharingViolationErr instead of waiting for
    // the first to close.
    if (access == FileAccess::ReadWrite) {
        // A writer shares the file with readers only, as the documents expect.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            return err == EWOULDBLOCK ? kSharingViolationErr : FileErrorFromErrno(err);
        }
    } else if (S_ISREG(st.st_mode)) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // The lock belongs to the open file, not to the descriptor number, so it survives when a
    // descriptor 0 is moved to another number.
    return accept_descriptor(fd, ref);
}

int32_t FileOpenRead(const FileSpec& spec, FileRef& ref) { return FileOpenWithAccess(spec, ref, FileAccess::Read); }
int32_t FileOpenReadWrite(const FileSpec& spec, FileRef& ref) {
    return FileOpenWithAccess(spec, ref, FileAccess::ReadWrite);
}

int32_t FileCreate(const FileSpec& spec) {
    const std::string path = spec.path();
    // Without a name the path would be the folder itself. On success the new file is empty and
    // closed again, and the caller opens it in a separate step.
    if (spec.name.empty()) return kBadNameErr;
    // Exclusive creation: an existing file (or a link of that name) is never truncated.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return FileErrorFromErrno(errno);
    ::close(fd);
    return 0;
}

int32_t FileClose(FileRef ref) {
    // Runs while the descriptor is still open. After the close the system may give the same number
    // to another file, and the hook would then forget the wrong one. It is called for a ref of 0
    // as well.
    if (const auto& forget = layer().audio.overview_cache_forget_file) forget(ref);
    if (ref == 0) return kFileNotFoundErr;
    ReadCache* cache = layer().read_cache;
    // The next file opened may receive this same ref, and must not be answered with the bytes of
    // the old one.
    if (cache && cache->ref == ref) cache->valid = 0;
    const int fd = fd_of(ref);
    // Also serves as the test for an open descriptor: a ref that is already closed fails here with
    // EBADF, which becomes kFileNotOpenErr.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0) return FileErrorFromErrno(errno);
    // Written data reaches the disk before the file counts as closed.
    int32_t result = 0;
    // Files opened for reading have nothing to flush. EINVAL and EROFS say that the target doesn't
    // support syncing, not that data was lost, so they don't count as errors.
    if ((fl & O_ACCMODE) != O_RDONLY && ::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS)
        result = FileErrorFromErrno(errno);
    // The descriptor is closed even after a failed sync, and the earlier error is the one
    // reported.
    if (::close(fd) != 0 && result == 0) result = FileErrorFromErrno(errno);
    return result;
}

// --- Data ---

int32_t FileReadAt(FileRef ref, void* buffer, int64_t offset, uint32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    // Failures found in this function zero whatever part of the buffer was not read, so a caller
    // that ignores the result doesn't work on leftover memory.
    if (ref == 0) {
        if (count) std::memset(out, 0, count);
        return kFileNotFoundErr;
    }
    FileLayerState& s = layer();
    // The cache answers only if the whole range lies inside the file. With a file_size of 1000,
    // offset 900 and count 100 go to the reader, while a count of 101 falls through to pread,
    // which then reports the end of the file. Adding as 64-bit unsigned keeps a large offset from
    // wrapping.
    if (s.read_cache && s.read_cache->ref == ref && s.read_cache_reader && count <= kReadCacheBytes &&
        offset >= 0 && uint64_t(offset) + count <= s.read_cache->file_size)
        return s.read_cache_reader(ref, buffer, offset, count, *s.read_cache);
    if (offset < 0) {
        if (count) std::memset(out, 0, count);
        return kIoErr;
    }
    give_way_to_audio_engine(count);
    uint32_t done = 0;
    int32_t result = 0;
    // pread may return fewer bytes than asked for, so the loop goes on until the count is met. It
    // leaves the file position alone.
    while (done < count) {
        const ssize_t n = ::pread(fd_of(ref), out + done, count - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            result = FileErrorFromErrno(errno);
            break;
        }
        // Bytes read before the end stay in the buffer. In a 10-byte file, offset 6 and count 8
        // give 4 bytes, then 0: the result is kEofErr and the last 4 bytes are zeroed below.
        if (n == 0) {
            result = kEofErr;
            break;
        }
        done += uint32_t(n);
    }
    if (done < count) std::memset(out + done, 0, count - done);
    return result;
}

int32_t FileWriteAt(FileRef ref, const void* data, int64_t offset, uint32_t count) {
    if (ref == 0) return kFileNotFoundErr;
    // No stale bytes may be served after a write.
    if (ReadCache* cache = layer().read_cache) cache->valid = 0;
    if (offset < 0) return kIoErr;
    give_way_to_audio_engine(count);
    const auto* in = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    // A failure part of the way through leaves the bytes already written in the file; nothing is
    // rolled back.
    while (done < count) {
        const ssize_t n = ::pwrite(fd_of(ref), in + done, count - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return FileErrorFromErrno(errno);
        }
        // A write that makes no progress would repeat forever, so it is reported as a full disk.
        if (n == 0) return kDiskFullErr;
        done += uint32_t(n);
    }
    return 0;
}

int32_t FileGetSize(FileRef ref, uint32_t* size) {
    *size = 0;
    // A ref of 0 counts as an empty file, not as an error. A size beyond 32 bits is held at the
    // maximum: 5,000,000,000 bytes read as 4,294,967,295.
    if (ref == 0) return 0;
    struct stat st;
    if (::fstat(fd_of(ref), &st) != 0) return FileErrorFromErrno(errno);
    *size = st.st_size >= 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(st.st_size);
    return 0;
}

// Goes by the mode the file was opened with, not by the permissions on disk.
bool FileRefWritable(FileRef ref) {
    if (ref <= 0) return false;
    const int fl = ::fcntl(fd_of(ref), F_GETFL);
    return fl >= 0 && (fl & O_ACCMODE) != O_RDONLY;
}

// Works in both directions: a smaller offset cuts the file, a larger one extends it with zeros.
// The cache is dropped before the call, so it is invalid even if the truncation fails.
int32_t FileSetEnd(FileRef ref, int64_t offset) {
    if (ref < 1 || offset < 0) return kFileNotOpenErr;
    if (ReadCache* cache = layer().read_cache; cache && cache->ref == ref) cache->valid = 0;
    return ::ftruncate(fd_of(ref), off_t(offset)) == 0 ? 0 : FileErrorFromErrno(errno);
}

// --- Names on disk ---

namespace {

// A file moved to another file system: copied whole to a new file, then the old one removed.
int32_t move_by_copy(const std::string& from, const std::string& to) {
    // Non-blocking open: a FIFO is refused below instead of waiting for a writer.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0) return FileErrorFromErrno(errno);
    struct stat st;
    // Only a regular file can be copied by reading to its end, so a folder or a device is refused
    // before the target is created.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return kAccessDeniedErr;
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    // O_EXCL refuses an existing target. The permission bits are taken from the source, reduced by
    // the umask.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    // This return has to come before the cleanup at the end, which unlinks the target: here the
    // target may be a file that was there before.
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return FileErrorFromErrno(err);
    }
    int32_t result = 0;
    char buf[65536];
    while (result == 0) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) result = FileErrorFromErrno(errno);
            break;
        }
        // A write may take only part of the block, so it continues from the first byte not yet
        // written. A result of 0 ends the copy as a full disk.
        for (ssize_t done = 0; done < n && result == 0;) {
            const ssize_t w = ::write(out, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) result = w < 0 ? FileErrorFromErrno(errno) : kDiskFullErr;
            else done += w;
        }
    }
    // The data must be on the disk before the source is removed, or a crash in between could lose
    // both copies.
    if (result == 0 && ::fsync(out) != 0) result = FileErrorFromErrno(errno);
    ::close(in);
    // close can report a late write error, so its result counts before the source is unlinked. If
    // that unlink fails, the complete copy stays and the error is returned.
    if (::close(out) != 0 && result == 0) result = FileErrorFromErrno(errno);
    // The old file goes only once the new one is whole; a failed copy leaves the old one alone.
    if (result != 0) ::unlink(to.c_str());
    else if (::unlink(from.c_str()) != 0) result = FileErrorFromErrno(errno);
    return result;
}

} // namespace

int32_t FileRenamePath(int32_t, const std::string& from, const std::string& to) {
    // A move never replaces an existing file.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two errors mean that the file system or the kernel doesn't know RENAME_NOREPLACE, so
    // the target is looked up by hand. lstat is used so that a link pointing nowhere also counts
    // as an existing file.
    if (errno == EINVAL || errno == ENOSYS) {
        struct stat st;
        if (::lstat(to.c_str(), &st) == 0) return kDuplicateFileErr;
        if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    }
    // errno comes from the rename that failed last, whether the first one or the fallback, so a
    // move across file systems reaches the copy on either route.
    if (errno == EXDEV) return move_by_copy(from, to);
    return FileErrorFromErrno(errno);
}

int32_t FileDeletePath(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : FileErrorFromErrno(errno);
}

int32_t FileDeleteSpec(const FileSpec& spec) { return FileDeletePath(spec.path()); }

void OverviewFileName(std::string& name) {
    const auto& split = layer().audio.split_channel_of_name;
    // Asked before the extension is cut, so the hook sees the whole name. A negative channel, or
    // no hook, selects ".ovm", even channels ".ovl" and odd ones ".ovr". With no hook "kick.wav"
    // becomes "kick.ovm".
    const int channel = split ? split(name) : -1;
    const char* ext = channel < 0 ? ".ovm" : (channel % 2 == 0 ? ".ovl" : ".ovr");
    // Expects a bare name: with a folder in front, a dot in the folder's name could be taken for
    // the start of the extension.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    name += ext;
}

int32_t FileDeleteWithOverview(const FileSpec& spec) {
    const int32_t result = FileDeleteSpec(spec);
    // A file that is already gone counts as deleted, and its overview is then left alone. The
    // result of deleting the overview is ignored, since there may be none.
    if (result == kFileNotFoundErr) return 0;
    if (result != 0) return result;
    std::string companion = spec.name;
    OverviewFileName(companion);
    FileDeletePath(spec.folder + companion);
    return 0;
}

uint32_t DiskFreeSpace(const std::string& folder, uint32_t* unit_bytes, uint32_t* free_units, uint32_t* total_units,
                       uint32_t* extra) {
    *unit_bytes = *free_units = *total_units = 0;
    if (extra) *extra = 0;
    struct statvfs vs;
    // Asking the nearest existing folder lets a caller check the space for a folder it has yet to
    // create. On failure all the outputs stay 0.
    if (::statvfs(existing_ancestor(folder.empty() ? std::string("/") : folder).c_str(), &vs) != 0) return 0;
    const uint64_t free_bytes = uint64_t(vs.f_bavail) * vs.f_frsize;
    const uint64_t total_bytes = uint64_t(vs.f_blocks) * vs.f_frsize;
    // Sizes are reported in fixed units of 512 bytes, whatever block size the file system has.
    // With 10 GiB free, the free units are 20,971,520.
    constexpr uint64_t kUnit = 512;
    *unit_bytes = uint32_t(kUnit);
    *free_units = uint32_t(std::min<uint64_t>(free_bytes / kUnit, 0xFFFFFFFFu));
    *total_units = uint32_t(std::min<uint64_t>(total_bytes / kUnit, 0xFFFFFFFFu));
    // Held at the largest signed 32-bit value, so 10 GiB free returns 2,147,483,647. A caller that
    // needs more precision multiplies the units.
    return uint32_t(std::min<uint64_t>(free_bytes, 0x7FFFFFFFu));
}

} // namespace mizar::app
