#pragma once
// The engine's thin object over one open file: create, open, seek, size, read, write, flush and
// close. Results are 1 for success and 0 for failure; failed seeks, sizes, reads and writes raise
// the system's error. Opening never raises: a missing file answers 0.
#include <cstdint>

namespace mizar::graphics {

constexpr int kPathCapacity = 261; // at most 260 characters and the terminator

struct FileOpenMode {
    enum : uint8_t { Create = 0x1, Read = 0x2, Write = 0x4 };
};

struct FileOrigin {
    enum : uint32_t { Begin = 1, End = 2, Current = 3 };
};

class Win32FileStream {
public:
    explicit Win32FileStream(const char* path);
    Win32FileStream(const Win32FileStream&) = delete;
    Win32FileStream& operator=(const Win32FileStream&) = delete;
    virtual ~Win32FileStream();

    // Creates the file or empties it; the file is closed again afterwards.
    virtual bool Create();
    // Mode bits FileOpenMode::Read and ::Write; the file must exist.
    virtual bool Open(uint8_t mode);
    virtual bool Answer(uint32_t) { return false; }
    virtual void Close();
    virtual bool Flush();
    virtual void Idle() {}
    // Origin 2 from the end, 3 from the current position, any other from the start.
    virtual bool Seek(uint64_t offset, uint32_t origin);
    virtual bool Tell(uint64_t& position);
    virtual bool SetSize(uint64_t size);
    virtual bool GetSize(uint64_t& size);
    // Counts of 0xFFFFFFFE and more are refused without touching the file; at the end `done` is 0.
    virtual bool Read(void* buffer, uint64_t count, uint64_t& done);
    virtual bool Write(const void* buffer, uint64_t count, uint64_t& done);

    // Closes the file and takes a new path.
    void Init(const char* path);
    const char* Path() const { return path_; }
    bool IsOpen() const { return fd_ >= 0; }

protected:
    char path_[kPathCapacity];
    int fd_ = -1;
};

// The file object that the path-named engine stream creates.
class LocalFileStream : public Win32FileStream {
public:
    using Win32FileStream::Win32FileStream;
    ~LocalFileStream() override = default;
};

void FileStreamInit(Win32FileStream& stream, const char* path);
// Bit 0 creates (or empties) the file first; then opens it with the read and write bits.
bool FileStreamOpen(Win32FileStream& stream, uint8_t flags);
void FileStreamClose(Win32FileStream& stream);
bool FileStreamSeek(Win32FileStream& stream, uint64_t offset, uint32_t origin);
bool FileStreamSetSize(Win32FileStream& stream, uint64_t size);
bool FileStreamGetSize(Win32FileStream& stream, uint64_t& size);
bool FileStreamRead(Win32FileStream& stream, void* buffer, uint32_t count, uint32_t& done);
bool FileStreamWrite(Win32FileStream& stream, const void* buffer, uint32_t count, uint32_t& done);

} // namespace mizar::graphics
