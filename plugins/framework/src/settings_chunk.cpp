/*
 * Saves a plugin's parameter values as a little-endian chunk and restores them from a chunk in
 * either byte order. Restoring checks the sizes first, converts a swapped chunk into a private
 * little-endian copy, checks the identifying header fields, and only then touches parameters. Both
 * directions start at parameter 1, so the word for index 0 is written as zero and ignored on
 * reading.
 */
#include "plugins/framework/settings_chunk.h"

#include "platform/core/byteorder.h"
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/library.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace mizar::plugins {

const int8_t kChunkWordLayout[] = {4, 0};
// A positive 4 or 2 reverses a field of that many bytes, a negative code copies its bytes in
// order, and 0 ends the list. These fields cover 24 bytes.
const int8_t kChunkHeaderLayout[] = {4, 2, -2, 4, 4, 4, 4, 0};

// The buffers must not overlap: reversing in place would overwrite bytes that are still to be
// read. A field larger than the remaining limit ends the work before any of it is written.
void PluginSwapBytesByLayout(uint8_t* destination, const uint8_t* source, const int8_t* layout,
                             size_t limit) {
    if (!destination || !source || !layout) return;
    for (; *layout != 0; ++layout) {
        const int8_t code = *layout;
        const size_t field = code < 0 ? size_t(-int(code)) : size_t(code);
        if (field > limit) return;
        if (code == 4 || code == 2) {
            for (size_t i = 0; i < field; ++i)
                destination[i] = source[field - 1 - i];
        } else if (code < 0) {
            std::memcpy(destination, source, field);
        }
        destination += field;
        source += field;
        limit -= field;
    }
}

namespace {

// Copying the bytes keeps the exact bit pattern and avoids reading an object through a pointer of
// another type.
float FloatFromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t BitsOfFloat(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace

// A null buffer only asks for the size; otherwise the buffer must hold that many bytes, since no
// length is passed in. Returns 0 when option 1 is off.
uint32_t BuiltinPlugin::GetSettingsChunk(uint8_t* buffer) {
    if (!PluginOptionTest(1)) return 0;
    const int32_t count = ParameterCount();
    const uint32_t size = kChunkHeaderSize + 4u * uint32_t(count);
    if (!buffer) return size;
    // Header bytes not written below stay zero, and a zero byte-order mark is what the reader
    // takes as little-endian.
    std::memset(buffer, 0, size);
    platform::put_le32(buffer + kChunkOffsetSize, size);
    platform::put_le16(buffer + kChunkOffsetVersion, kChunkVersion);
    platform::put_le32(buffer + kChunkOffsetCount, uint32_t(count));
    platform::put_le32(buffer + kChunkOffsetMaker, kChunkMaker);
    platform::put_le32(buffer + kChunkOffsetTag, kChunkTag);
    platform::put_le32(buffer + kChunkOffsetId, uint32_t(id));
    for (int32_t i = 1; i < count; ++i) {
        if (PluginParameter* p = GetParameter(i)) {
            platform::put_le32(buffer + kChunkHeaderSize + 4u * uint32_t(i), BitsOfFloat(p->GetValue()));
        }
    }
    return size;
}

bool BuiltinPlugin::ApplySettingsChunk(const uint8_t* chunk, size_t held, int32_t, int32_t) {
    // Size and count are checked against each other and against the bytes held before anything
    // else is read: a damaged chunk is refused and changes nothing.
    if (!chunk || held < kChunkHeaderSize) return false;
    const bool swapped = chunk[kChunkOffsetByteOrder] != 0;
    auto word = [&](size_t offset) {
        return swapped ? platform::be32(chunk + offset) : platform::le32(chunk + offset);
    };
    const uint32_t size = word(kChunkOffsetSize);
    const uint32_t count = word(kChunkOffsetCount);
    // The lower bound comes first so the subtraction cannot wrap. Dividing the size, rather than
    // multiplying count by 4, keeps a huge count from wrapping into a match.
    if (size < kChunkHeaderSize || size > held || (size - kChunkHeaderSize) % 4 != 0 ||
        (size - kChunkHeaderSize) / 4 != count)
        return false;

    // Declared outside the branch because data may point into it until the values have been read.
    std::vector<uint8_t> copy;
    const uint8_t* data = chunk;
    if (swapped) {
        copy.resize(size);
        PluginSwapBytesByLayout(copy.data(), chunk, kChunkHeaderLayout, 28);
        for (uint32_t i = 0; i < count; ++i) {
            const size_t at = kChunkHeaderSize + 4u * i;
            PluginSwapBytesByLayout(copy.data() + at, chunk + at, kChunkWordLayout, 4);
        }
        data = copy.data();
    }
    if (platform::le16(data + kChunkOffsetVersion) != kChunkVersion) return false;
    if (data[kChunkOffsetReserved] != 0) return false;
    if (platform::le32(data + kChunkOffsetMaker) != kChunkMaker) return false;
    if (platform::le32(data + kChunkOffsetTag) != kChunkTag) return false;
    if (platform::le32s(data + kChunkOffsetId) != id) return false;

    const int32_t c = int32_t(count);
    const int32_t p = ParameterCount();
    // A shorter chunk resets the tail before loading: with c = 3 and p = 5, indexes 2, 3 and 4 are
    // reset, then 1 and 2 are loaded. In the other order the loaded value at 2 would be lost.
    // Extra words in a longer chunk are ignored.
    if (c < p) {
        for (int32_t index = c - 1; index <= p - 1; ++index)
            ResetParameters(index);
    }
    for (int32_t i = 1; i < c && i < p; ++i) {
        const float value = FloatFromBits(platform::le32(data + kChunkHeaderSize + 4u * uint32_t(i)));
        // A damaged value (not a number) leaves its parameter as it is.
        if (std::isnan(value)) continue;
        if (PluginParameter* param = GetParameter(i)) param->SetValue(value, kSourceForced);
    }
    CountChange();
    return true;
}

} // namespace mizar::plugins
