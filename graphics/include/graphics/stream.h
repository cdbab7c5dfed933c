#pragma once
// The one stream through which the engine writes and reads its objects, images, fonts and caches:
// a position and a length over some storage, raw blocks, and 1-, 2-, 4- and 8-byte values in a
// chosen byte order. Short transfers answer false; Open and Close in the wrong state raise.
#include "graphics/matrix.h"
#include "graphics/values.h"

#include <cstdint>
#include <string>

namespace mizar::graphics {

struct StreamAccess {
    enum : uint32_t { Read = 0x2, Write = 0x4, Update = 0x8, WriteState = 0x10, Open = 0x10000000 };
};

struct StreamWhence {
    enum : int32_t { Begin = 1, End = 2, Current = 3 };
};

struct ByteOrder {
    enum : uint32_t { Big = 0, Little = 1, Native = 2 };
};

class ByteStream {
public:
    explicit ByteStream(uint32_t access);
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;
    virtual ~ByteStream() = default;

    virtual bool Open();
    virtual bool Close();
    // A target past the length stops at the length and answers false.
    virtual bool Seek(uint32_t offset, int32_t whence);
    virtual void SetLength(uint32_t n);
    virtual uint32_t GetPosition() const { return position; }
    virtual uint32_t GetLength() const { return length; }
    virtual uint32_t GetFlags() const { return flags; }
    virtual bool CanWrite() const { return (flags & StreamAccess::Write) != 0; }
    virtual bool CanRead() const { return (flags & StreamAccess::Read) != 0; }
    virtual bool CanReadWrite() const { return CanWrite() && CanRead(); }
    virtual bool GetWriteState() const { return (flags & StreamAccess::WriteState) != 0; }
    virtual void SetWriteState(bool on);
    virtual void MarkOpen() { flags |= StreamAccess::Open; }
    virtual void MarkClosed() { flags &= ~uint32_t(StreamAccess::Open); }
    virtual bool IsValid() const { return true; }
    virtual bool IsOpen() const { return (flags & StreamAccess::Open) != 0; }
    virtual bool WriteBytes(const void* data, uint32_t count, uint32_t* written);
    // Ordered integer of 1, 2 or 4 bytes.
    virtual bool WriteValue(const void* data, uint32_t size);
    // Ordered float of 4 or 8 bytes.
    virtual bool WriteReal(const void* data, uint32_t size);
    virtual bool ReadBytes(void* data, uint32_t count, uint32_t* read);
    virtual bool ReadValue(void* data, uint32_t size);
    virtual bool ReadReal(void* data, uint32_t size);

    // Bytes between the position and the end; readers check counts read from a stream against it.
    uint32_t Remaining() const { return GetLength() > GetPosition() ? GetLength() - GetPosition() : 0; }

protected:
    uint32_t flags;
    uint32_t position = 0;
    uint32_t length = 0;
};

// A stream over storage that the caller owns and keeps alive; it never grows.
class MemoryStream : public ByteStream {
public:
    MemoryStream(void* buffer, uint32_t length, uint32_t byteOrder);
    MemoryStream(const void* buffer, uint32_t length, uint32_t byteOrder)
        : MemoryStream(const_cast<void*>(buffer), length, byteOrder) {}

    bool WriteBytes(const void* data, uint32_t count, uint32_t* written) override;
    bool WriteValue(const void* data, uint32_t size) override;
    bool WriteReal(const void* data, uint32_t size) override;
    bool ReadBytes(void* data, uint32_t count, uint32_t* read) override;
    bool ReadValue(void* data, uint32_t size) override;
    bool ReadReal(void* data, uint32_t size) override;
    virtual void SetBuffer(void* buffer, uint32_t length, uint32_t byteOrder);
    virtual uint8_t* GetBuffer() const { return buffer_; }

    uint32_t byteOrder() const { return byteOrder_; }

private:
    uint8_t* buffer_;
    uint32_t byteOrder_;
};

// Typed helpers over any stream. Results are ignored by most callers; a reader of outside bytes
// checks the tags and sizes it reads instead.
bool StreamWriteBlock(ByteStream& s, const void* data, uint32_t count);
bool StreamReadBlock(ByteStream& s, void* data, uint32_t count);
bool StreamWriteU32(ByteStream& s, uint32_t v);
bool StreamReadU32(ByteStream& s, uint32_t& v);
bool StreamWriteF32(ByteStream& s, float v);
bool StreamReadF32(ByteStream& s, float& v);
ByteStream& StreamWriteColor(ByteStream& s, Color c);
ByteStream& StreamReadColor(ByteStream& s, Color& c);
ByteStream& StreamWriteIntRect(ByteStream& s, const IntRect& r);
ByteStream& StreamReadIntRect(ByteStream& s, IntRect& r);
ByteStream& StreamWriteFloatRect(ByteStream& s, const FloatRect& r);
ByteStream& StreamReadFloatRect(ByteStream& s, FloatRect& r);
ByteStream& StreamWriteMatrix(ByteStream& s, const Matrix3& m);
ByteStream& StreamReadMatrix(ByteStream& s, Matrix3& m);
ByteStream& StreamWriteText(ByteStream& s, const std::string& text);
// A length beyond the bytes left in the stream raises; the text is left unchanged then.
ByteStream& StreamReadText(ByteStream& s, std::string& text);

} // namespace mizar::graphics
