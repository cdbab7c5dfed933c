#pragma once
// The settings chunk of a built-in plug-in: a 24-byte header naming the plug-in, then one 32-bit
// float per parameter slot (slot 0 always 0.0). Little-endian when written here; the flag at offset
// 6 marks a chunk whose multi-byte fields are big-endian.
#include <cstddef>
#include <cstdint>

namespace mizar::plugins {

constexpr uint32_t kChunkHeaderSize = 24;
constexpr uint16_t kChunkVersion = 1;
constexpr uint32_t kChunkMaker = 0x564C4D52; // 'VLMR'
constexpr uint32_t kChunkTag = 0x50505354;   // 'PPST'
constexpr size_t kChunkOffsetSize = 0;
constexpr size_t kChunkOffsetVersion = 4;
constexpr size_t kChunkOffsetByteOrder = 6;
constexpr size_t kChunkOffsetReserved = 7;
constexpr size_t kChunkOffsetCount = 8;
constexpr size_t kChunkOffsetMaker = 12;
constexpr size_t kChunkOffsetTag = 16;
constexpr size_t kChunkOffsetId = 20;

// Byte-order layouts: a 0-terminated string of signed bytes, each describing the next field:
// 4 or 2 a field with its bytes reversed, -n n bytes copied, another n > 0 n bytes passed over.
extern const int8_t kChunkWordLayout[];
extern const int8_t kChunkHeaderLayout[];

// Copies and converts one record; stops before a field larger than what remains of `limit`.
void PluginSwapBytesByLayout(uint8_t* destination, const uint8_t* source, const int8_t* layout, size_t limit);

} // namespace mizar::plugins
