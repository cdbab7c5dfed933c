#pragma once
// Import of "sng4" song files of another sequencer: its MIDI tracks become tracks of the root
// folder with an instrument per MIDI channel, its parts sequences launched on them (or aliases of
// other parts), and its tempo, time and key events the song's lists. The whole file is checked
// before the song is touched. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::midifunctions {

constexpr int kSng4Refused = -2; // a wrong mark, or a count, length or number that does not fit

// The layout the reader takes the file in (big-endian unless noted).
namespace sng4 {
constexpr size_t kTrackCount = 6, kPartCount = 8, kMetaCount = 10, kCommentLength = 558,
                 kPositionsLength = 565, kFormatMark = 699, kBody = 1024;
constexpr size_t kMetaSize = 6, kNameSize = 21;
// A track record: its name, then little-endian 16-bit values; the byte at kTrackAudio is 0 for a
// track that plays a MIDI instrument.
constexpr size_t kTrackSize = 649, kTrackProgram = 21, kTrackChannel = 23, kTrackControllers = 25,
                 kTrackExtra = 33, kTrackMute = 37, kTrackAudio = 560;
// A part record: name, kind (65535: own events, else the part it repeats), start and end (big
// endian), the byte count of its events (little-endian) and its track.
constexpr size_t kPartSize = 77, kPartKind = 21, kPartStart = 53, kPartEnd = 57, kPartBytes = 61,
                 kPartTrack = 65;
constexpr uint16_t kOwnEvents = 65535;
constexpr int32_t kTicksPerQuarter = 720;
} // namespace sng4

bool IsSng4File(const uint8_t* data, size_t size);

// ticks x 0x3C000 / 720 plus the song start (relative) or bar 1, within 0xF0000..0x7F000000.
int32_t Sng4PositionToSong(int64_t ticks, bool relative);

// Imports into the current song (an empty song with its root folder): 0, kSng4Refused with the
// song unchanged, or -6 when the song's block is too small (the caller doubles it). An unknown
// event type or an event list that runs past its part ends the import after its warning, keeping
// what was converted.
int ImportSng4Song(const uint8_t* data, size_t size);

} // namespace mizar::midifunctions
