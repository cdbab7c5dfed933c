#pragma once
// The playlist operations of a driver family whose channels are the tracks of an external
// hard-disk recorder: how many placements the recorder holds for a track, filling and setting a
// track's list, and the name of a recorder file handle. The family's driver installs its
// operations; TestRecorderPlaylists stands in for a recorder (tests and machines without one).
// GUI thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mizar::audio {

// The external recorder's family.
constexpr int kRecorderFamily = 3;

// One placement as recorders take it (16 bytes): the start in samples from bar 1, the length in
// frames, the first frame in the file and the recorder's file handle.
struct PlaylistRecord {
    uint32_t start = 0, length = 0, offset = 0, file = 0;
    bool operator==(const PlaylistRecord&) const = default;
};
static_assert(sizeof(PlaylistRecord) == 16);

class RecorderPlaylistOps {
public:
    virtual ~RecorderPlaylistOps() = default;
    // The number of records the recorder holds for the track (channel index), or a negative error.
    virtual int32_t PlaylistCount(int32_t channel) = 0;
    // Fills at most `capacity` records: the number filled, or a negative error.
    virtual int32_t PlaylistFill(int32_t channel, PlaylistRecord* records, int32_t capacity) = 0;
    // Replaces the track's list: 0 or a negative error.
    virtual int32_t PlaylistSet(int32_t channel, const PlaylistRecord* records, int32_t count) = 0;
    // The file name of a recorder file handle (empty: none).
    virtual std::string PlaylistFileName(uint32_t handle) = 0;
};

// The operations of the recorder family's driver; null while none is installed.
RecorderPlaylistOps*& AudioRecorderPlaylistOps();

// A recorder in memory: per track a list of records, named file handles, and a count it may
// claim beyond what it fills (a driver's answer is not trusted for the size of a buffer).
class TestRecorderPlaylists : public RecorderPlaylistOps {
public:
    std::map<int32_t, std::vector<PlaylistRecord>> tracks;
    std::map<uint32_t, std::string> names;
    int32_t claim_extra = 0; // added to the count PlaylistCount answers
    int32_t set_error = 0;   // what PlaylistSet answers
    int32_t sets = 0, fills = 0;

    int32_t PlaylistCount(int32_t channel) override;
    int32_t PlaylistFill(int32_t channel, PlaylistRecord* records, int32_t capacity) override;
    int32_t PlaylistSet(int32_t channel, const PlaylistRecord* records, int32_t count) override;
    std::string PlaylistFileName(uint32_t handle) override;
};

} // namespace mizar::audio
