#pragma once
// Import of SL song files of the maker's earlier sequencer: its arrange entries become pattern
// folders launched in the root folder, each pattern track a sequence in its folder (or an alias of
// the same track of an earlier entry), its tempo track the tempo list. Files of either byte order
// are read; every chunk offset is checked against the file before the song changes. GUI thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::midifunctions {

constexpr int kSlRefused = -101;

namespace sl {
constexpr uint16_t kMark = 0x9E3B; // the first word, big-endian
constexpr size_t kPortNames = 100, kNameEntry = 9, kTracks32 = 811, kDoubleResolution = 815, kTempo = 1008,
                 kChunkTable = 1024, kChunkCount = 1616, kHeaderSize = kChunkTable + 4 * kChunkCount;
constexpr size_t kChunkData = 44, kUnit = 6, kTempoUnit = 12;
constexpr size_t kArrangeChunk = 3, kTempoChunk = 5, kNamesChunk = 7, kPatternNames = 256;
// A track chunk's head: flags (bit 0 muted), name, port and channel, transpose, velocity, delay,
// loop length in quarters and the chunk whose events it plays instead.
constexpr size_t kTrackFlags = 0, kTrackName = 1, kTrackPort = 9, kTrackTranspose = 10, kTrackVelocity = 11,
                 kTrackDelay = 12, kTrackLoop = 14, kTrackReference = 16;
constexpr uint32_t kEndPosition = 0xFFFFF;
constexpr int32_t kBar1 = 7680; // where bar 1 lies in a track's positions
} // namespace sl

// Whether the first word is the SL mark in either byte order.
bool IsSlFile(const uint8_t* data, size_t size);
// The file in big-endian order (a little-endian file swapped); false when it is too short.
bool SwapSlFile(std::vector<uint8_t>& file);

// A track position as a song position (bar 1 at 0x960000).
int32_t SlPositionToSong(uint32_t position, bool double_resolution);

// Imports into the current (new) song: 0, kSlRefused with the song unchanged, or -6 when the
// song's block is too small (the caller doubles it).
int ImportSlSong(const uint8_t* data, size_t size);

} // namespace mizar::midifunctions
