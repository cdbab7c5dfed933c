#include "graphics/files.h"

#include "graphics/exceptions.h"
#include "platform/core/native_file.h"
#include "platform/core/paths.h"
#include "state.h"

#include <array>
#include <cstring>

namespace mizar::graphics {

// ---- paths ----

void PathBufferClear(char* buffer) {
    std::memset(buffer, 0, kPathCapacity);
}

void PathBufferSet(char* buffer, const char* path) {
    std::memset(buffer, 0, kPathCapacity);
    if (path) std::strncpy(buffer, path, kPathCapacity - 1);
}

void SplitPath(const char* path, std::string* drive, std::string* folder, std::string* name,
               std::string* extension) {
    const std::string p = path ? path : "";
    const size_t slash = p.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = p.rfind('.');
    const size_t extStart = dot != std::string::npos && dot >= nameStart ? dot : p.size();
    if (drive) drive->clear();
    if (folder) *folder = p.substr(0, nameStart);
    if (name) *name = p.substr(nameStart, extStart - nameStart);
    if (extension) *extension = p.substr(extStart);
}

void PathFileTitle(const char* path, std::string& name) {
    SplitPath(path, nullptr, nullptr, &name, nullptr);
}

bool ChangeExtension(char* buffer, const char* extension) {
    std::string drive, folder, name;
    SplitPath(buffer, &drive, &folder, &name, nullptr);
    PathBufferSet(buffer, (drive + folder + name + (extension ? extension : "")).c_str());
    return true;
}

bool FileExists(const char* path) {
    return path && platform::NativeFileInfo(path, nullptr);
}

bool FileDelete(const char* path) {
    return path && platform::NativeFileDelete(path);
}

bool FileSizeOf(const char* path, uint64_t& size) {
    size = 0;
    return path && platform::NativeFileInfo(path, &size);
}

void* EngineModuleHandle() {
    return GfxState().settings.module;
}

void ModuleFolder(std::string& folder) {
    // The engine is linked into the program, so its module's folder is the program's.
    folder = platform::ProgramDirectory();
}

// ---- path-named stream ----

PathFileStream::PathFileStream(const char* path, uint32_t access) : ByteStream(access) {
    PathBufferSet(path_, path);
}

PathFileStream::~PathFileStream() = default;

bool PathFileStream::Open() {
    if (IsOpen()) GfxThrowLastError();
    MarkOpen();
    file_ = std::make_unique<LocalFileStream>(path_);
    return FileStreamOpen(*file_, uint8_t(GetFlags()));
}

bool PathFileStream::Close() {
    if (!IsOpen()) GfxThrowLastError();
    MarkClosed();
    if (!file_) return false;
    FileStreamClose(*file_);
    file_.reset();
    return true;
}

bool PathFileStream::Seek(uint32_t offset, int32_t whence) {
    if (!file_ || !file_->IsOpen()) return false;
    FileStreamSeek(*file_, offset, uint32_t(whence));
    return ByteStream::Seek(offset, whence);
}

void PathFileStream::SetLength(uint32_t n) {
    if (!file_ || !file_->IsOpen()) return;
    FileStreamSetSize(*file_, n);
    ByteStream::SetLength(n);
}

uint32_t PathFileStream::GetLength() const {
    if (!file_ || !file_->IsOpen()) return 0;
    uint64_t size = 0;
    FileStreamGetSize(*file_, size);
    return uint32_t(size);
}

bool PathFileStream::WriteBytes(const void* data, uint32_t count, uint32_t* written) {
    if (written) *written = 0;
    if (!file_ || !file_->IsOpen() || !CanWrite()) return false;
    uint32_t n = 0;
    bool ok =
        FileStreamSeek(*file_, GetPosition(), FileOrigin::Begin) && FileStreamWrite(*file_, data, count, n);
    ByteStream::Seek(n, StreamWhence::Current);
    if (written) *written = n;
    return ok && n == count;
}

bool PathFileStream::ReadBytes(void* data, uint32_t count, uint32_t* read) {
    if (read) *read = 0;
    if (!file_ || !file_->IsOpen() || !CanRead()) return false;
    uint32_t n = 0;
    bool ok =
        FileStreamSeek(*file_, GetPosition(), FileOrigin::Begin) && FileStreamRead(*file_, data, count, n);
    ByteStream::Seek(n, StreamWhence::Current);
    if (read) *read = n;
    return ok && n == count;
}

// ---- checksum stream ----

namespace {
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();
} // namespace

bool ChecksumStream::WriteBytes(const void* data, uint32_t count, uint32_t* written) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < count; ++i)
        crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    // The stream has no storage: its position simply counts what went through it.
    position += count;
    if (written) *written = count;
    return true;
}

bool ChecksumStream::ReadBytes(void*, uint32_t count, uint32_t* read) {
    if (read) *read = 0;
    position += count;
    return false;
}

// ---- file accessor ----

FileAccessor::~FileAccessor() {
    try {
        EndAccess();
    } catch (...) {
        // A destructor must not raise; the stream reports its own state to whoever owns it.
    }
}

bool FileAccessor::BeginAccess(uint8_t m) {
    mode = m;
    if (!stream) return false;
    if (!stream->IsOpen()) {
        baseOffset = 0;
        openedStream = 1;
        return stream->Open();
    }
    baseOffset = stream->GetPosition();
    openedStream = 0;
    return true;
}

void FileAccessor::EndAccess() {
    if (stream && openedStream && stream->IsOpen()) stream->Close();
    openedStream = 0;
}

bool FileAccessor::AccessorReadHeader() {
    if (!BeginAccess(0)) return false;
    AccessorSeek(0);
    const bool result = ReadHeaderStep();
    EndAccess();
    AccessorSeek(0);
    return result;
}

bool FileAccessor::AccessorReadImage(GImage* image) {
    readTarget = image;
    if (!BeginAccess(0)) return false;
    AccessorSeek(0);
    const bool result = ReadPixelsStep();
    EndAccess();
    return result;
}

bool FileAccessor::AccessorWriteImage(GImage* image) {
    writeSource = image;
    if (!BeginAccess(0)) return false;
    AccessorSeek(0);
    const bool result = WritePixelsStep();
    EndAccess();
    return result;
}

bool FileAccessor::AccessorRead(void* data, uint32_t count) {
    return stream && StreamReadBlock(*stream, data, count);
}

bool FileAccessor::AccessorWrite(const void* data, uint32_t count) {
    return stream && StreamWriteBlock(*stream, data, count);
}

bool FileAccessor::AccessorSeek(uint32_t offset) {
    return stream && stream->Seek(baseOffset + offset, StreamWhence::Begin);
}

} // namespace mizar::graphics
