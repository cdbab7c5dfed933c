#pragma once
// Replacing a file so that a reader sees either the old or the new contents whole: the new
// contents go to a temporary file in the same folder, reach the disk, and are renamed over the
// old file. A write that stops halfway (an error, a crash, a killed process) leaves the old file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mizar::platform {

class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile(); // an uncommitted temporary file is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false (with errno) when that fails.
    bool open();
    bool write(const void* data, size_t size);
    bool write(std::string_view s) { return write(s.data(), s.size()); }
    // Flushes the data to the disk, renames it over the target and flushes the folder.
    bool commit();
    // Removes the temporary file without touching the target.
    void abandon();
    // The errno of the first step that failed (0 when none did).
    int error() const { return error_; }
    const std::string& temp_path() const { return temp_; }

private:
    std::string path_;
    std::string temp_;
    int fd_ = -1;
    int error_ = 0;
};

// The whole replacement in one call; false with errno set when any step failed.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);
// Reads a whole regular file; false when it cannot be opened or read, and (errno EFBIG) when it
// holds more than max_size bytes, which are then not read. Folders, FIFOs and sockets are refused
// at once.
bool ReadWholeFile(const std::string& path, std::string& out, uint64_t max_size = UINT64_MAX);
// Reads up to `count` bytes from the start of a regular file: the count read, or -1 (errno set).
long ReadFileHead(const std::string& path, void* buffer, size_t count);

} // namespace mizar::platform
