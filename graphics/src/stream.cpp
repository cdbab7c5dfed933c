/*
 * Moves bytes and typed values through a stream whose position and length live in the base class.
 * The base transfers move nothing and fail, so a derived stream supplies WriteBytes and ReadBytes;
 * the memory stream does so over a buffer handed to it and also puts numbers in its own byte
 * order. The free functions at the end build colours, rectangles, matrices and text on those
 * calls. Many of them return the stream for chaining, so a failed transfer does not show in their
 * result.
 */
#include "graphics/stream.h"

#include "graphics/exceptions.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mizar::graphics {

ByteStream::ByteStream(uint32_t access) : flags(access) {
    // Read clears the bit before Write or Update sets it, so asking for both reading and writing
    // leaves WriteState on.
    if (flags & StreamAccess::Read) flags &= ~uint32_t(StreamAccess::WriteState);
    if (flags & (StreamAccess::Write | StreamAccess::Update)) flags |= StreamAccess::WriteState;
}

bool ByteStream::Open() {
    if (IsOpen()) GfxThrowLastError();
    MarkOpen();
    return true;
}

bool ByteStream::Close() {
    if (!IsOpen()) GfxThrowLastError();
    MarkClosed();
    return true;
}

// Offsets are unsigned and wrap: from position 10, a Current offset of 0xFFFFFFFC lands on 6. End
// counts backwards, so length 10 and offset 3 give 7. A target past the end, including one that
// wrapped below zero, parks the position at the end and returns false.
bool ByteStream::Seek(uint32_t offset, int32_t whence) {
    uint32_t target;
    switch (whence) {
    case StreamWhence::Begin:
        target = offset;
        break;
    case StreamWhence::End:
        target = GetLength() - offset;
        break;
    case StreamWhence::Current:
        target = position + offset;
        break;
    default:
        return true;
    }
    const uint32_t end = GetLength();
    if (target > end) {
        position = end;
        return false;
    }
    position = target;
    return true;
}

void ByteStream::SetLength(uint32_t n) {
    const uint32_t old = length;
    length = n;
    // Seeking to the present position looks idle, but Seek clamps it: position 8 in a stream cut
    // to 5 becomes 5.
    if (old > n) Seek(position, StreamWhence::Begin);
}

void ByteStream::SetWriteState(bool on) {
    if (on)
        flags |= StreamAccess::WriteState;
    else
        flags &= ~uint32_t(StreamAccess::WriteState);
}

bool ByteStream::WriteBytes(const void*, uint32_t, uint32_t* written) {
    if (written) *written = 0;
    return false;
}

// Passes the value on in memory order with no size check; the memory stream overrides this to do
// both.
bool ByteStream::WriteValue(const void* data, uint32_t size) {
    uint32_t n;
    return WriteBytes(data, size, &n);
}

bool ByteStream::WriteReal(const void* data, uint32_t size) {
    uint32_t n;
    return WriteBytes(data, size, &n);
}

bool ByteStream::ReadBytes(void*, uint32_t, uint32_t* read) {
    if (read) *read = 0;
    return false;
}

bool ByteStream::ReadValue(void* data, uint32_t size) {
    uint32_t n;
    return ReadBytes(data, size, &n);
}

bool ByteStream::ReadReal(void* data, uint32_t size) {
    uint32_t n;
    return ReadBytes(data, size, &n);
}

// ---- memory stream ----

MemoryStream::MemoryStream(void* buffer, uint32_t n, uint32_t order)
    : ByteStream(StreamAccess::Read), buffer_(static_cast<uint8_t*>(buffer)), byteOrder_(order) {
    MemoryStream::SetLength(n);
}

bool MemoryStream::WriteBytes(const void* data, uint32_t count, uint32_t* written) {
    // A transfer is clipped, not refused: with 3 bytes left, a 4-byte write stores 3, moves to the
    // end and returns false.
    const uint32_t n = std::min(count, Remaining());
    if (n) std::memcpy(buffer_ + position, data, n);
    Seek(n, StreamWhence::Current);
    if (written) *written = n;
    return n == count;
}

bool MemoryStream::ReadBytes(void* data, uint32_t count, uint32_t* read) {
    const uint32_t n = std::min(count, Remaining());
    if (n) std::memcpy(data, buffer_ + position, n);
    Seek(n, StreamWhence::Current);
    if (read) *read = n;
    return n == count;
}

namespace {
// The bytes of a value in stream order: big-endian reverses this processor's order.
void Order(uint8_t* out, const void* in, uint32_t size, bool reverse) {
    // Input and output must be separate arrays, since a reversal in place would overwrite bytes
    // not yet copied. With reverse set, 44 33 22 11 comes out as 11 22 33 44.
    const auto* p = static_cast<const uint8_t*>(in);
    for (uint32_t i = 0; i < size; ++i)
        out[i] = reverse ? p[size - 1 - i] : p[i];
}
} // namespace

bool MemoryStream::WriteValue(const void* data, uint32_t size) {
    // Integers are 1, 2 or 4 bytes wide; other sizes fail before the position moves.
    if (size != 1 && size != 2 && size != 4) return false;
    uint8_t bytes[8];
    Order(bytes, data, size, byteOrder_ == ByteOrder::Big);
    uint32_t n;
    return WriteBytes(bytes, size, &n);
}

bool MemoryStream::WriteReal(const void* data, uint32_t size) {
    if (size != 4 && size != 8) return false;
    uint8_t bytes[8];
    Order(bytes, data, size, byteOrder_ == ByteOrder::Big);
    uint32_t n;
    return WriteBytes(bytes, size, &n);
}

bool MemoryStream::ReadValue(void* data, uint32_t size) {
    if (size != 1 && size != 2 && size != 4) return false;
    uint8_t bytes[8];
    uint32_t n;
    // The target stays untouched on a short read, yet ReadBytes has already moved the position to
    // the end.
    if (!ReadBytes(bytes, size, &n)) return false; // a short read stores nothing
    Order(static_cast<uint8_t*>(data), bytes, size, byteOrder_ == ByteOrder::Big);
    return true;
}

bool MemoryStream::ReadReal(void* data, uint32_t size) {
    if (size != 4 && size != 8) return false;
    uint8_t bytes[8];
    uint32_t n;
    if (!ReadBytes(bytes, size, &n)) return false;
    Order(static_cast<uint8_t*>(data), bytes, size, byteOrder_ == ByteOrder::Big);
    return true;
}

// The position is not rewound; it carries over from the old buffer unless a smaller length pulls
// it back.
void MemoryStream::SetBuffer(void* buffer, uint32_t n, uint32_t order) {
    buffer_ = static_cast<uint8_t*>(buffer);
    byteOrder_ = order;
    SetLength(n);
}

// ---- typed helpers ----

bool StreamWriteBlock(ByteStream& s, const void* data, uint32_t count) {
    if (count == 0) return true;
    uint32_t n = 0;
    return s.WriteBytes(data, count, &n) && n == count;
}

bool StreamReadBlock(ByteStream& s, void* data, uint32_t count) {
    // An empty read counts as failure, while an empty write succeeds; StreamReadText has to allow
    // for this.
    if (count == 0) return false;
    uint32_t n = 0;
    return s.ReadBytes(data, count, &n) && n == count;
}

bool StreamWriteU32(ByteStream& s, uint32_t v) {
    return s.WriteValue(&v, 4);
}
bool StreamReadU32(ByteStream& s, uint32_t& v) {
    return s.ReadValue(&v, 4);
}
bool StreamWriteF32(ByteStream& s, float v) {
    return s.WriteReal(&v, 4);
}
bool StreamReadF32(ByteStream& s, float& v) {
    return s.ReadReal(&v, 4);
}

ByteStream& StreamWriteColor(ByteStream& s, Color c) {
    // Sent as a byte block, so the order is red, green, blue, alpha whatever the stream's byte
    // order.
    const uint8_t bytes[4] = {c.red, c.green, c.blue, c.alpha};
    StreamWriteBlock(s, bytes, 4);
    return s;
}

ByteStream& StreamReadColor(ByteStream& s, Color& c) {
    uint8_t bytes[4];
    if (StreamReadBlock(s, bytes, 4)) c = ColorRgba(bytes[0], bytes[1], bytes[2], bytes[3]);
    return s;
}

ByteStream& StreamWriteIntRect(ByteStream& s, const IntRect& r) {
    for (int32_t v : {r.left, r.top, r.right, r.bottom})
        s.WriteValue(&v, 4);
    return s;
}

ByteStream& StreamReadIntRect(ByteStream& s, IntRect& r) {
    // Each edge is read on its own, so when the data runs out the remaining edges keep their old
    // values.
    for (int32_t* v : {&r.left, &r.top, &r.right, &r.bottom})
        s.ReadValue(v, 4);
    return s;
}

ByteStream& StreamWriteFloatRect(ByteStream& s, const FloatRect& r) {
    for (float v : {r.left, r.top, r.right, r.bottom})
        s.WriteReal(&v, 4);
    return s;
}

ByteStream& StreamReadFloatRect(ByteStream& s, FloatRect& r) {
    for (float* v : {&r.left, &r.top, &r.right, &r.bottom})
        s.ReadReal(v, 4);
    return s;
}

ByteStream& StreamWriteMatrix(ByteStream& s, const Matrix3& m) {
    // Elements go out as raw blocks, not through WriteReal, so the stream's byte order does not
    // apply; StreamReadMatrix must match.
    for (float v : m.m)
        StreamWriteBlock(s, &v, 4);
    return s;
}

ByteStream& StreamReadMatrix(ByteStream& s, Matrix3& m) {
    for (float& v : m.m)
        StreamReadBlock(s, &v, 4);
    return s;
}

ByteStream& StreamWriteText(ByteStream& s, const std::string& text) {
    // A 4-byte length precedes the characters and no terminator follows: "abc" takes 7 bytes, an
    // empty text 4.
    const uint32_t n = uint32_t(text.size());
    s.WriteValue(&n, 4);
    StreamWriteBlock(s, text.data(), n);
    return s;
}

ByteStream& StreamReadText(ByteStream& s, std::string& text) {
    uint32_t n = 0;
    if (!s.ReadValue(&n, 4)) return s;
    if (n > s.Remaining()) GfxThrowLastError(); // a damaged length: refuse before allocating
    std::string t(n, '\0');
    // Zero length is tested first because StreamReadBlock fails on it; the caller's text is
    // replaced only after a full read.
    if (n == 0 || StreamReadBlock(s, t.data(), n)) text = std::move(t);
    return s;
}

} // namespace mizar::graphics
