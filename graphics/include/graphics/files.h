#pragma once
// Files of the engine: path helpers, the path-named stream over a LocalFileStream, the CRC-32
// checksum stream, and FileAccessor, the base of the image file codecs.
#include "graphics/file_stream.h"
#include "graphics/stream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mizar::graphics {

class GImage;

void PathBufferClear(char* buffer);
// At most 260 characters; the 261st byte is always 0.
void PathBufferSet(char* buffer, const char* path);
// Drive (empty on this system), folder with its leading and trailing '/', name, extension with
// its dot.
void SplitPath(const char* path, std::string* drive, std::string* folder, std::string* name,
               std::string* extension);
void PathFileTitle(const char* path, std::string& name);
// The buffer becomes drive + folder + name + extension.
bool ChangeExtension(char* buffer, const char* extension);
bool FileExists(const char* path);
bool FileDelete(const char* path);
// False with size 0 when there is no such file.
bool FileSizeOf(const char* path, uint64_t& size);
void* EngineModuleHandle();
// The folder of the program that hosts the engine, ending in '/'.
void ModuleFolder(std::string& folder);

class PathFileStream : public ByteStream {
public:
    PathFileStream(const char* path, uint32_t access);
    ~PathFileStream() override;

    bool Open() override;
    bool Close() override;
    bool Seek(uint32_t offset, int32_t whence) override;
    void SetLength(uint32_t n) override;
    uint32_t GetLength() const override;
    bool WriteBytes(const void* data, uint32_t count, uint32_t* written) override;
    bool ReadBytes(void* data, uint32_t count, uint32_t* read) override;

    const char* Path() const { return path_; }

private:
    std::unique_ptr<LocalFileStream> file_;
    char path_[kPathCapacity];
};

// Takes the standard CRC-32 of everything written; the checksum is ~crc.
class ChecksumStream : public ByteStream {
public:
    ChecksumStream() : ByteStream(StreamAccess::Write) {}
    bool WriteBytes(const void* data, uint32_t count, uint32_t* written) override;
    bool ReadBytes(void* data, uint32_t count, uint32_t* read) override;

    uint32_t crc = 0xFFFFFFFFu;
};

// Reads and writes an image file through a stream that the caller owns. The stream is either
// closed (the accessor opens it and closes it again, starting at offset 0) or open at some
// position (which then counts as offset 0 and the stream stays open).
class FileAccessor {
public:
    explicit FileAccessor(ByteStream* stream) : stream(stream) { PathBufferClear(path); }
    FileAccessor(const FileAccessor&) = delete;
    FileAccessor& operator=(const FileAccessor&) = delete;
    virtual ~FileAccessor();

    virtual bool AccessorReadHeader();
    virtual bool AccessorReadImage(GImage* image);
    virtual bool AccessorWriteImage(GImage* image);
    virtual bool ReadPixelsStep() { return ReadPixelsHook(); }
    virtual bool ReadPixelsHook() { return false; }
    virtual bool WritePixelsStep() { return WritePixelsHook(); }
    virtual bool WritePixelsHook() { return false; }
    virtual bool ReadHeaderStep() { return ReadHeaderHook(); }
    virtual bool ReadHeaderHook() { return false; }
    virtual bool BeginAccess(uint8_t mode);
    virtual void EndAccess();
    virtual bool AccessorRead(void* data, uint32_t count);
    virtual bool AccessorWrite(const void* data, uint32_t count);
    virtual bool AccessorSeek(uint32_t offset);

    char path[kPathCapacity];
    ByteStream* stream;
    GImage* readTarget = nullptr;
    GImage* writeSource = nullptr;
    uint8_t mode = 0;
    uint8_t ownsStream = 0;
    uint8_t openedStream = 0;
    uint32_t baseOffset = 0;
    // Filled by a codec's header read.
    int32_t headerWidth = 0;
    int32_t headerHeight = 0;
    int32_t headerBitsPerPixel = 0;
    int32_t headerRowPadding = 0;
    int32_t headerRowBytes = 0;
    uint32_t headerByteCount = 0;
};

} // namespace mizar::graphics
