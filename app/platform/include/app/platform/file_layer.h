#pragma once
// The file layer of the older code: files named by a FileSpec (volume, folder, name), open files
// reached through a 16-bit FileRef, errors as negative classic codes. Folders are POSIX paths that
// end in '/'; volume 0 is the root "/". Every routine answers its code and shows nothing; callers
// report with ReportFileError. GUI thread only (the audio engine reads through its own layer).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mizar::app {

// Codes of the layer itself (positive values are system error numbers).
constexpr int32_t kDiskFullErr = -34;
constexpr int32_t kNoSuchVolumeErr = -35;
constexpr int32_t kIoErr = -36;
constexpr int32_t kBadNameErr = -37;
constexpr int32_t kFileNotOpenErr = -38;
constexpr int32_t kEofErr = -39;
constexpr int32_t kTooManyFilesErr = -42;
constexpr int32_t kFileNotFoundErr = -43;
constexpr int32_t kFileBusyErr = -47;
constexpr int32_t kDuplicateFileErr = -48;
// System error numbers the layer passes on.
constexpr int32_t kAccessDeniedErr = 5;
constexpr int32_t kSharingViolationErr = 32; // the file is open for writing elsewhere
constexpr int32_t kInvalidParameterErr = 87;
constexpr int32_t kFileTooLargeErr = 223;
constexpr int32_t kGeneralFailureErr = 31;

struct FileSpec {
    uint32_t volume = 0;
    std::string folder; // ends in '/'
    std::string name;   // no '/'
    std::string path() const { return folder + name; }
    bool operator==(const FileSpec&) const = default;
};

// An open file: the descriptor itself, accepted only below 32768 so that it fits; 0 means none.
using FileRef = int16_t;
constexpr int kFileRefLimit = 32768;

// Fills the spec (a '/' appended to a folder that lacks one) and answers 0 when the file exists,
// -43 when it does not, -37 for a name that holds '/' (the spec is filled in any case).
int32_t FileSpecMake(int16_t volume, int32_t unused, const std::string& folder, const std::string& name,
                     FileSpec& spec);
// Splits at the last '/': the folder up to and including it, the name after it. A path without
// '/' becomes the folder and leaves the name unchanged.
void PathToFileSpec(const std::string& path, FileSpec& spec);
std::string FileSpecToPath(const FileSpec& spec);

// Rewrites an absolute path relative to `folder` when both lie on the same file system: a path
// inside the folder loses the folder, otherwise "../" climbs from the folder to the common part.
// Names compare exactly first, then without case. Answers whether the path changed.
bool MakePathRelativeToFolder(std::string& path, const std::string& folder);
// The same against the folder of the current document (installed by the documents).
bool MakePathRelativeToDocument(std::string& path);
void SetCurrentDocumentFolderSource(std::function<std::optional<std::string>()> source);

int32_t FileOpenRead(const FileSpec& spec, FileRef& ref);
// Read and write; a second read-write open of the same file answers kSharingViolationErr.
int32_t FileOpenReadWrite(const FileSpec& spec, FileRef& ref);
enum class FileAccess { Read, ReadWrite };
int32_t FileOpenWithAccess(const FileSpec& spec, FileRef& ref, FileAccess access);
// Creates an empty file; -48 when one of that name exists (it is left untouched).
int32_t FileCreate(const FileSpec& spec);
int32_t FileClose(FileRef ref);

// Reads count bytes at offset. The part of the range that could not be read is zero-filled, and a
// range that passes the end of the file answers -39 (the bytes before the end are read).
int32_t FileReadAt(FileRef ref, void* buffer, int64_t offset, uint32_t count);
int32_t FileWriteAt(FileRef ref, const void* data, int64_t offset, uint32_t count);
// The size in bytes (0xFFFFFFFF for files of 4 GiB or more); ref 0 answers 0 with size 0.
int32_t FileGetSize(FileRef ref, uint32_t* size);
// Whether an open file was opened for writing (false for a ref that is not open).
bool FileRefWritable(FileRef ref);
// Truncates or extends the file to offset; -38 for a ref below 1 or a negative offset.
int32_t FileSetEnd(FileRef ref, int64_t offset);

int32_t FileRenamePath(int32_t unused, const std::string& from, const std::string& to);
int32_t FileDeletePath(const std::string& path);
int32_t FileDeleteSpec(const FileSpec& spec);
// Deletes the file and then its overview companion; a missing file is no error.
int32_t FileDeleteWithOverview(const FileSpec& spec);
// Replaces the name's extension (or appends one) by ".ovl", ".ovr" or ".ovm" for the left or
// right half of a split stereo pair or any other file.
void OverviewFileName(std::string& name);

// Free space of the file system holding `folder`: units of 512 bytes; answers the free bytes, at
// most 2,147,483,647. All outputs 0 when the file system cannot be asked.
uint32_t DiskFreeSpace(const std::string& folder, uint32_t* unit_bytes, uint32_t* free_units,
                       uint32_t* total_units, uint32_t* extra);

// The one folder search: FindFolderOnDisk sets its root, FolderSearchCollect lists every file
// below it (symbolic links to folders are not followed, so a loop cannot trap the walk).
struct FolderSearchRecord {
    FileSpec spec;
    uint32_t size = 0;
};
bool FindFolderOnDisk(const std::string& path);
int32_t FolderSearchCollect();
const std::vector<FolderSearchRecord>& FolderSearchRecords();
// Reads the beginning of file `index` (at most max_bytes and its recorded size); -1 on failure.
int32_t FolderSearchReadFile(int32_t index, void* buffer, int32_t max_bytes);
const std::string& FolderSearchLastReadName();
void FolderSearchFree();

const char* FileErrorText(int32_t code);
std::string IntToDecimal(int32_t value);
// Coarse ticks of 16 ms.
uint32_t TickCount();
// The layer's code for a failed system call's errno.
int32_t FileErrorFromErrno(int err);

} // namespace mizar::app
