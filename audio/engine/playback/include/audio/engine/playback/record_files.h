#pragma once
// Record paths, record files and the tracks takes land on: the stored record path records and
// their checks on this platform, the free space of the record drives, record files made at their
// full size with a WAVE header (never over an existing file), cut to what was recorded, and the
// search for the track a take belongs to. GUI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "app/platform/file_layer.h"

namespace mizar::audio {

// A record path record as stored (in a track channel's configuration or the preferences).
constexpr size_t kRecordPathBytes = 166, kRecordPathNameBytes = 32, kRecordPathFolderBytes = 128;
constexpr uint8_t kRecordPathKindHere = 2;
constexpr uint8_t kPathValid = 0x02, kPathNamed = 0x04, kPathChanged = 0x08, kPathAsk = 0x10;
constexpr uint8_t kPathComplete = 15, kPathCompleteUnnamed = 11;
constexpr uint32_t kRecordPathGlobalOffset = 7294; // in the preferences block

struct RecordPath {
    uint8_t kind = 0;
    uint8_t flags = 0;
    uint16_t counter = 0;
    int16_t drive = 0;
    std::string name;   // at most 31 characters
    std::string folder; // as stored (this platform: a POSIX folder ending in '/')
};
// Reads the fields within their widths, terminated or not; null for fewer than 166 bytes.
bool RecordPathRead(const uint8_t* bytes, size_t size, RecordPath* out);
void RecordPathWrite(const RecordPath& path, uint8_t* bytes);

// The folder on this platform: a POSIX folder as it stands; a folder of the original platform
// ("D:\Audio\") with its drive dropped and its separators mapped, below `base` (a folder ending
// in '/'). Empty for an empty folder.
std::string RecordPathFolder(const RecordPath& path, const std::string& base);

// What the checks ask of the system; null entries use statvfs and stat.
struct RecordDiskHooks {
    // Free clusters and cluster size of the file system holding `folder`; false when it cannot
    // be asked.
    bool (*disk_free)(const std::string& folder, uint64_t* free_clusters, uint64_t* cluster_bytes) = nullptr;
    std::string (*base_folder)() = nullptr; // where mapped folders of the original platform go
};
RecordDiskHooks& RecordDiskHooksOf();

constexpr uint32_t kCheckDrive = 0x1, kCheckFolder = 0x2, kCheckName = 0x4;
// Bit 0 drive present, bit 1 folder present, bit 2 name set; 0 for a missing or invalid record.
// With `report` the failures are shown.
uint32_t RecordPathCheck(const RecordPath* path, bool report);
// The record file specification of a usable path: its folder and name.
bool RecordPathSpec(const RecordPath& path, app::FileSpec* spec);

// Bytes each of `files` new files may take on the drive; -1 when nothing usable is known (no
// files, no cluster size, the drive cannot be asked). Sizes are computed in 64 bits and capped at
// 0x7FF80000 bytes per file.
constexpr int64_t kRecordFileCap = 0x7FF80000, kRecordDriveMinimum = 882000;
int64_t RecordDriveFreePerFile(uint64_t free_clusters, uint64_t cluster_bytes, int files);
int64_t RecordDriveFreePerFile(const std::string& folder, int files);

// The drives of the files to create: the smallest free bytes per file, or 0 after the
// "is full" alert for every drive below 882,000 bytes per file.
struct RecordDriveNeed {
    std::string folder;
    int files = 0;
};
int64_t RecordDrivesCheck(const std::vector<RecordDriveNeed>& needs);

// The record length limit: at most `minutes` (when on) and at most bar 1 to the song's end.
int32_t RecordLengthLimit(int32_t samples, bool limit_on, int32_t minutes, int32_t rate);

// "<base>-NN" with the type's extension for the split flag (0 mono ".wav", 1 left ".wal",
// 2 right ".war"); the base without a four-character extension.
std::string RecordFileName(const std::string& base, int counter, int split);

struct RecordFile {
    app::FileSpec spec;
    int32_t frames = 0, channels = 1, bits = 16, split = 0, rate = 44100;
    int32_t header_bytes = 0;
    int64_t total_bytes = 0;
};
constexpr int kRecordCounterLast = 65535;
constexpr int32_t kErrRecordName = -12345;
// Makes the file at its full size with its header in `folder`, named from `base` and
// `*counter`: a name that exists takes the next number and is never touched; the counter keeps
// the number used. After 65,535 the alert and -48.
int32_t RecordFileCreate(const std::string& folder, const std::string& base, int* counter, int32_t frames,
                         int32_t channels, int32_t bits, int32_t split, int32_t rate, RecordFile* out);
// Cuts the file to `frames` frames and names that length in its RIFF and data sizes.
int32_t RecordFileTrim(const RecordFile& file, int32_t frames);

// "5,5 GB" for a gigabyte or more, else the size in KB or MB.
std::string DriveFreeText(int64_t bytes);

// Same input: equal indexes, or equal after adding 1 to a stereo-kind-1 channel's stereo input.
struct ArmChannel {
    int16_t input = -1;
    int8_t stereo_kind = 0;
    bool stereo_input = false;
};
bool SameRecordInput(const ArmChannel& a, const ArmChannel& b);

// The tracks of the current folder as the take search sees them.
struct TakeTrack {
    int family = -1; // of its audio object; -1 for other tracks
    int channel = -1;
    bool hidden = false; // record hidden (bit 5 of the track's flags)
};
// The track for channel `c` of `family` (the selected track's family when negative); stereo
// picks the even or odd track of an adjacent pair holding the channel pair. -1 when none.
int RecordTrackFind(const std::vector<TakeTrack>& tracks, int selected, int c, int family, bool stereo);

// A play-list entry as the punch check sees it: start (song position), the region's length and
// its lead-in samples.
struct PunchEntry {
    int32_t start = 0, region_length = 0, lead_in = 0;
};
// Free when nothing of the entries plays inside [range_start, range_end).
bool PunchChannelFree(const std::vector<PunchEntry>& entries, int32_t range_start, int32_t range_end);

} // namespace mizar::audio
