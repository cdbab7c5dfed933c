#pragma once
// The VS recorder as the recorder family's playlist operations: a track's playlist is the
// events of its current V-track as placements of the track's placeholder file, whose handle is
// the one-based track number. Setting a list hands the track its regions for the next
// transmission. GUI thread only.
#include <cstdint>
#include <string>

#include "audio/engine/recorder_playlists.h"
#include "hardware/vs/vs_device.h"

namespace mizar::hardware::vs {

// What the operations answer while the recorder's song is not read (the family does not report it).
constexpr int32_t kVsPlaylistNotReady = -43;

class VsPlaylistOps : public audio::RecorderPlaylistOps {
public:
    explicit VsPlaylistOps(VsRecorderDevice* device) : device_(device) {}
    int32_t PlaylistCount(int32_t channel) override;
    int32_t PlaylistFill(int32_t channel, audio::PlaylistRecord* records, int32_t capacity) override;
    int32_t PlaylistSet(int32_t channel, const audio::PlaylistRecord* records, int32_t count) override;
    std::string PlaylistFileName(uint32_t handle) override;
    VsRecorderDevice* device() const { return device_; }

private:
    bool ready(int32_t channel) const;
    VsRecorderDevice* device_;
};

// Makes the device's operations the recorder family's; removing them leaves others' alone.
void VsInstallPlaylistOps(VsRecorderDevice* device);
void VsRemovePlaylistOps(VsRecorderDevice* device);

} // namespace mizar::hardware::vs
