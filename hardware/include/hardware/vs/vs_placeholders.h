#pragma once
// The recorder tracks' placeholder files: a 16-byte 'DRFI' header and no audio, one per track in
// the song's folder "(VS-Files)/<song>/" under the recorder files' root.
#include <cstdint>
#include <string>

#include "hardware/vs/vs_device.h"

namespace mizar::hardware::vs {

constexpr int kVsPlaceholderHeaderBytes = 16;
constexpr const char* kVsNoName = "No Name";

// The root the song folders go under; empty: the per-user settings folder.
std::string& VsFilesRootSetting();
std::string VsFilesRoot();
// The recorder's song name as a folder name: leading and trailing blanks, '/', '\' and control
// characters dropped; "No Name" for nothing left, "." or "..".
std::string VsSongFolderName(const char* name, size_t length);
// "<root>/(VS-Files)/<song>/".
std::string VsSongFolder(const VsRecorderDevice& d);
// TrackT-V (VS-880), TrackAT-V (VS-880EX), TrackTT-VV (VS-1680); 0-based track and V-track.
std::string VsPlaceholderName(VsModel model, int track, int vtrack);
void VsPlaceholderHeader(uint8_t* out, uint32_t size, uint32_t rate);

struct VsRegionTemplate {
    uint32_t start = 0, end = 0, offset = 0;
};
// The device's record of `file`; with a template the file is made or resized to it first. Null
// without a record (or when the file could not be made).
VsPlaceholderFile* VsPlaceholderFileFor(VsRecorderDevice& d, const app::FileSpec& file,
                                        const VsRegionTemplate* t);
// The regions of a track's events once the playlist is complete (written when `out` is given,
// which holds room for all); the count.
int VsEventsAsRegions(const VsRecorderDevice& d, int track, VsRegion* out);

// After a complete read: the song folder and one placeholder file per track.
void VsBuildPlaceholders(VsRecorderDevice& d);

} // namespace mizar::hardware::vs
