/*
 * Turns a stored record path into a folder and file name, checks that its drive and folder exist,
 * and works out how many bytes a recording may take. Files are created at full length under the
 * next free number, with a complete WAVE header, and later trimmed to the frames kept. Failures
 * reach the caller as error codes, zero check bits or negative sizes, some of them with an alert.
 * Further functions compare record inputs, find the track for a channel and decide whether a
 * playlist is silent within a punch range.
 */
#include "audio/engine/playback/record_files.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {

namespace {

constexpr const char* kAlertOtherPlatform = "[1][Stored Recording Path is|pointing to a Mac drive.|(&)][Ok]";
constexpr const char* kAlertNoFolder = "[1][Record folder|\"@\"|not found on drive/partition|\"@\".][Ok]";
constexpr const char* kAlertNoDrive = "[1][Record drive \"@\"|not found!][Ok]";
constexpr const char* kAlertDriveFull = "[1][Drive \"@\"|is full.][Ok]";
constexpr const char* kAlertNoNumber = "[1][No free record file name|\"@\"|is left.][Ok]";
constexpr const char* kExtensions[3] = {".wav", ".wal", ".war"};
constexpr uint64_t kKeepFree = 2097152; // bytes left free on a drive besides 1/256 and two clusters

RecordDiskHooks g_hooks;

// Reads text from a fixed-width field. Text that fills the whole width has no terminating zero, so
// the width bounds the scan as well.
std::string Field(const uint8_t* p, size_t width) {
    size_t n = 0;
    while (n < width && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

bool DiskFree(const std::string& folder, uint64_t* clusters, uint64_t* bytes) {
    if (g_hooks.disk_free) return g_hooks.disk_free(folder, clusters, bytes);
    struct statvfs v {};
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize; f_bsize steps in
    // where a file system reports no fragment size.
    if (::statvfs(folder.c_str(), &v) != 0) return false;
    *clusters = v.f_bavail;
    *bytes = v.f_frsize ? v.f_frsize : v.f_bsize;
    return true;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The nearest existing folder at or above `folder`: the drive the folder would be on.
std::string ExistingAncestor(std::string folder) {
    // "/a/b/c/" loses its last slash and then "c", leaving "/a/b/" for the next test. Every pass
    // shortens the string, so the loop ends, and a relative name without a slash ends up empty and
    // becomes "/".
    while (folder.size() > 1 && !IsFolder(folder)) {
        if (folder.back() == '/') folder.pop_back();
        folder.erase(folder.find_last_of('/') + 1);
    }
    return folder.empty() ? "/" : folder;
}

std::string LastElement(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    const size_t slash = f.find_last_of('/');
    return slash == std::string::npos ? f : f.substr(slash + 1);
}

// The result must end in '/', because RecordPathFolder appends path elements to it directly. The
// fallback adds the slash; a hook has to supply its own.
std::string BaseFolder() {
    if (g_hooks.base_folder) return g_hooks.base_folder();
    const char* home = std::getenv("HOME");
    std::string b = home && *home ? home : "/tmp";
    if (b.back() != '/') b += '/';
    return b;
}

// Takes off only a dot with three characters behind it: "take.wav" becomes "take", while
// "take.aiff" and a bare ".wav" stay whole.
std::string StripExtension(const std::string& name) {
    if (name.size() > 4 && name[name.size() - 4] == '.') return name.substr(0, name.size() - 4);
    return name;
}

} // namespace

RecordDiskHooks& RecordDiskHooksOf() {
    return g_hooks;
}

// Layout: kind, flags, 16-bit counter and signed 16-bit drive, the numbers little-endian, then the
// name and folder fields from byte 6. A short or null block leaves `out` untouched.
// RecordPathWrite must keep the same offsets.
bool RecordPathRead(const uint8_t* b, size_t size, RecordPath* out) {
    if (b == nullptr || size < kRecordPathBytes) return false;
    out->kind = b[0];
    out->flags = b[1];
    out->counter = platform::le16(b + 2);
    out->drive = int16_t(platform::le16(b + 4));
    out->name = Field(b + 6, kRecordPathNameBytes);
    out->folder = Field(b + 6 + kRecordPathNameBytes, kRecordPathFolderBytes);
    return true;
}

void RecordPathWrite(const RecordPath& p, uint8_t* b) {
    std::memset(b, 0, kRecordPathBytes);
    b[0] = p.kind;
    b[1] = p.flags;
    platform::put_le16(b + 2, p.counter);
    platform::put_le16(b + 4, uint16_t(p.drive));
    // One byte less than the field is copied, so the zeros set above terminate the text; a longer
    // name or folder is cut.
    std::memcpy(b + 6, p.name.data(), std::min(p.name.size(), kRecordPathNameBytes - 1));
    std::memcpy(b + 6 + kRecordPathNameBytes, p.folder.data(),
                std::min(p.folder.size(), kRecordPathFolderBytes - 1));
}

// An absolute path is kept and given a closing slash. Anything else is placed below `base`:
// "D:\Audio\Takes" becomes base + "Audio/Takes/". An empty folder stays empty, which callers treat
// as no path.
std::string RecordPathFolder(const RecordPath& p, const std::string& base) {
    std::string f = p.folder;
    if (f.empty()) return f;
    if (f[0] == '/') return f.back() == '/' ? f : f + '/';
    // "D:\Audio\" of the original platform: the drive goes, the separators become '/'.
    if (f.size() >= 2 && f[1] == ':') f.erase(0, 2);
    std::replace(f.begin(), f.end(), '\\', '/');
    while (!f.empty() && f[0] == '/')
        f.erase(0, 1);
    // No way up out of the base.
    std::string out = base, element;
    // Runs one step past the end so that a last element without a separator is added too. An
    // element ".." is dropped, not resolved: "Audio\..\Takes" gives "Audio/Takes/".
    for (size_t i = 0; i <= f.size(); ++i) {
        if (i == f.size() || f[i] == '/') {
            if (!element.empty() && element != "." && element != "..") out += element + '/';
            element.clear();
        } else {
            element += f[i];
        }
    }
    return out;
}

// Returns separate bits for name, drive and folder; RecordPathSpec requires all three together.
// With `report` set, the first obstacle among platform, drive and folder gets an alert.
uint32_t RecordPathCheck(const RecordPath* p, bool report) {
    if (p == nullptr || !(p->flags & kPathValid)) return 0;
    if (p->kind != kRecordPathKindHere) {
        if (report) app::ShowAlertFormatted(1, kAlertOtherPlatform, {p->folder.c_str()});
        return 0;
    }
    const std::string folder = RecordPathFolder(*p, BaseFolder());
    // A folder this platform's paths cannot hold is no record folder.
    if (folder.empty() || folder.size() >= PATH_MAX) return 0;
    uint32_t bits = (p->flags & kPathNamed) ? kCheckName : 0;
    const std::string drive = app::DriveNameOf(ExistingAncestor(folder));
    uint64_t clusters = 0, bytes = 0;
    // Space is measured at the nearest existing folder, so a missing record folder still earns
    // kCheckDrive and is reported as a missing folder, not as a missing drive.
    if (!DiskFree(ExistingAncestor(folder), &clusters, &bytes)) {
        if (report) app::ShowAlertFormatted(1, kAlertNoDrive, {drive.c_str()});
        return bits;
    }
    bits |= kCheckDrive;
    if (folder == "/" || IsFolder(folder))
        bits |= kCheckFolder;
    else if (report)
        app::ShowAlertFormatted(1, kAlertNoFolder, {LastElement(folder).c_str(), drive.c_str()});
    return bits;
}

bool RecordPathSpec(const RecordPath& p, app::FileSpec* spec) {
    if (RecordPathCheck(&p, false) != (kCheckDrive | kCheckFolder | kCheckName) || p.name.empty())
        return false;
    spec->volume = 0;
    spec->folder = RecordPathFolder(p, BaseFolder());
    spec->name = p.name;
    return true;
}

// Gives the bytes each of `files` files may take, -1 if the question makes no sense, or 0 if the
// reserve uses up the space.
int64_t RecordDriveFreePerFile(uint64_t free_clusters, uint64_t cluster_bytes, int files) {
    if (files < 1 || cluster_bytes == 0) return -1;
    const int64_t f = int64_t(free_clusters);
    // With 1000000 free clusters of 4096 bytes and two files, 3906, 512 and 2 clusters are held
    // back; half of the remaining 995580 is 497790 clusters, or 2038947840 bytes before the cap.
    const int64_t per_file = (f - f / 256 - int64_t(kKeepFree / cluster_bytes) - 2) / files;
    if (per_file < 1) return 0;
    // The cap is applied in whole clusters before multiplying, which keeps the product at or below
    // kRecordFileCap.
    return int64_t(cluster_bytes) * std::min<int64_t>(per_file, kRecordFileCap / int64_t(cluster_bytes));
}

int64_t RecordDriveFreePerFile(const std::string& folder, int files) {
    uint64_t clusters = 0, bytes = 0;
    if (!DiskFree(folder, &clusters, &bytes)) return -1;
    return RecordDriveFreePerFile(clusters, bytes, files);
}

// The tightest drive sets the result. The loop goes on after a full drive so that every one gets
// its alert, and 0 is returned if any was full or no entry asks for files.
int64_t RecordDrivesCheck(const std::vector<RecordDriveNeed>& needs) {
    int64_t smallest = INT64_MAX;
    bool full = false;
    for (const RecordDriveNeed& n : needs) {
        if (n.files < 1) continue;
        const int64_t free = RecordDriveFreePerFile(n.folder, n.files);
        if (free < kRecordDriveMinimum) {
            app::ShowAlertFormatted(1, kAlertDriveFull,
                                    {app::DriveNameOf(ExistingAncestor(n.folder)).c_str()});
            full = true;
        }
        smallest = std::min(smallest, free);
    }
    if (full || smallest == INT64_MAX) return 0;
    return std::max<int64_t>(smallest, 0);
}

int32_t RecordLengthLimit(int32_t v, bool limit_on, int32_t minutes, int32_t rate) {
    // Calculated in 64 bits, since at 44100 frames a second 812 minutes already exceed a 32-bit
    // count. The cast below is sound because the limit is taken only when it is smaller than `v`.
    const int64_t limit = int64_t(minutes) * rate * 60;
    if (limit_on && limit >= 1 && limit < v) v = int32_t(limit);
    return std::min(v, SongSamplesBetween(kBar1Position, kTempoMapEnd));
}

// The counter starts at zero but the printed number at one, with two digits at least: "Take.wav"
// with counter 4 and split 1 gives "Take-05.wal".
std::string RecordFileName(const std::string& base, int counter, int split) {
    const int n = counter + 1;
    std::string number = std::to_string(n);
    if (n < 10) number = "0" + number;
    return StripExtension(base) + "-" + number + kExtensions[std::clamp(split, 0, 2)];
}

// Searches upwards from `*counter` for an unused name. On success the counter holds the number
// used, not the next one, so a repeated call meets that file as a duplicate and moves on. On
// failure it keeps its old value and `out` is reset.
int32_t RecordFileCreate(const std::string& folder, const std::string& base, int* counter, int32_t frames,
                         int32_t channels, int32_t bits, int32_t split, int32_t rate, RecordFile* out) {
    *out = RecordFile{};
    const int64_t total = files::AudioFileTotalSize(files::kTypeWave, frames, uint32_t(rate), channels, bits);
    if (total <= 0 || frames <= 0 || StripExtension(base).empty()) return kErrRecordName;
    uint8_t header[files::kWaveHeaderSize + 16] = {};
    const int32_t header_bytes = files::WaveHeaderWrite(header, frames, uint32_t(rate), channels, bits);
    for (int n = std::max(*counter, 0);; ++n) {
        if (n >= kRecordCounterLast) {
            app::ShowAlertFormatted(1, kAlertNoNumber, {StripExtension(base).c_str()});
            return app::kDuplicateFileErr;
        }
        app::FileSpec spec;
        spec.folder = folder;
        spec.name = RecordFileName(base, n, split);
        app::FileRef ref = 0;
        // Made exclusively: a name that exists (perhaps a folder a song pointed at) is left alone.
        const int32_t err = app::FileCreateSized(spec, total, ref);
        // Only a taken name leads to another try; other errors would come back with any number, so
        // they end the search.
        if (err == app::kDuplicateFileErr) continue;
        if (err != 0) return err;
        const int32_t written = app::FileWriteAt(ref, header, 0, uint32_t(header_bytes));
        app::FileClose(ref);
        // A file without its header is removed again, so its name does not stay occupied.
        if (written != 0) {
            app::FileDeleteSpec(spec);
            return written;
        }
        *counter = n;
        out->spec = spec;
        out->frames = frames;
        out->channels = channels;
        out->bits = bits;
        out->split = split;
        out->rate = rate;
        out->header_bytes = header_bytes;
        out->total_bytes = total;
        return 0;
    }
}

int32_t RecordFileTrim(const RecordFile& f, int32_t frames) {
    // The clamp means a file can only shrink here; a negative count keeps the header alone.
    frames = std::clamp(frames, 0, f.frames);
    app::FileRef ref = 0;
    if (int32_t err = app::FileOpenReadWrite(f.spec, ref)) return err;
    const int64_t data = int64_t(frames) * f.channels * (f.bits / 8);
    uint8_t header[files::kWaveHeaderSize + 16] = {};
    int32_t err = app::FileReadAt(ref, header, 0, uint32_t(f.header_bytes));
    // The sizes the header names follow the kept frames, so other programs read no long file
    // with a premature end.
    if (err == 0 && f.header_bytes >= 44 && std::memcmp(header, "RIFF", 4) == 0) {
        // Assumes the data size is the last field of the header. For 1000 stereo frames of 24 bits
        // behind 44 header bytes, the data is 6000 bytes, the RIFF size 6036 and the new file end
        // 6044.
        platform::put_le32(header + 4, uint32_t(f.header_bytes - 8 + data));
        platform::put_le32(header + f.header_bytes - 4, uint32_t(data));
        err = app::FileWriteAt(ref, header, 0, uint32_t(f.header_bytes));
    }
    if (err == 0) err = app::FileSetEnd(ref, f.header_bytes + data);
    app::FileClose(ref);
    return err;
}

std::string DriveFreeText(int64_t bytes) {
    constexpr int64_t kMb = 1024 * 1024, kGb = 1024 * kMb;
    if (bytes >= kGb) {
        const int64_t whole = bytes / kGb, rest_mb = (bytes % kGb) / kMb;
        // Tenths are cut off, not rounded: 1610612736 bytes leave 512 MB beyond the whole GB, 5120
        // / 1024 is 5, and the text reads "1,5 GB". The remainder stays below 1024 MB, so the
        // digit cannot reach 10.
        return std::to_string(whole) + "," + std::to_string(rest_mb * 10 / 1024) + " GB";
    }
    if (bytes >= kMb) return std::to_string(bytes / kMb) + " MB";
    return std::to_string(std::max<int64_t>(bytes, 0) / 1024) + " KB";
}

// Besides equal inputs, a channel shifted to the second input of its pair matches a neighbour:
// input 3 shifted to 4 equals a plain input 4. Two shifted channels are covered by the first
// comparison.
bool SameRecordInput(const ArmChannel& a, const ArmChannel& b) {
    auto shifted = [](const ArmChannel& c) {
        return c.stereo_kind == 1 && c.stereo_input ? c.input + 1 : c.input;
    };
    return a.input == b.input || shifted(a) == b.input || a.input == shifted(b);
}

// Returns an index into `tracks`, or -1. A negative family is taken from the selected track; if
// there is none, nothing matches.
int RecordTrackFind(const std::vector<TakeTrack>& tracks, int selected, int c, int family, bool stereo) {
    const int n = int(tracks.size());
    if (family < 0 && selected >= 0 && selected < n) family = tracks[size_t(selected)].family;
    auto usable = [&](int i) {
        return i >= 0 && i < n && tracks[size_t(i)].family == family && family >= 0 &&
               !tracks[size_t(i)].hidden;
    };
    // A match: the track itself (mono), or the track of the pair that holds `c` (stereo).
    auto match = [&](int i) {
        if (!usable(i)) return -1;
        if (!stereo) return tracks[size_t(i)].channel == c ? i : -1;
        const int even = c & ~1;
        if (tracks[size_t(i)].channel != even || !usable(i + 1) ||
            tracks[size_t(i + 1)].channel != (even | 1))
            return -1;
        return (c & 1) ? i + 1 : i;
    };
    int earlier = -1;
    // The search splits at the selection, keeping the nearest match before it and the first one
    // from it onwards. A negative selection puts the whole list into the second part.
    const int from = std::clamp(selected, 0, n);
    for (int i = 0; i < from; ++i)
        if (int m = match(i); m >= 0) earlier = m;
    int later = -1;
    for (int i = from; i < n && later < 0; ++i)
        later = match(i);
    if (later < 0) return earlier;
    // The later match wins unless the selected track's channel lies above `c`: with channel 5
    // selected and 2 wanted, an earlier match is preferred.
    const bool selected_above = usable(selected) && tracks[size_t(selected)].channel > c;
    return earlier >= 0 && selected_above ? earlier : later;
}

// Needs entries ordered by start, because the first one at or after the range start settles the
// answer. Touching the range without overlapping it counts as free.
bool PunchChannelFree(const std::vector<PunchEntry>& entries, int32_t range_start, int32_t range_end) {
    if (entries.empty()) return true;
    SingleTempoMap scratch;
    const TempoMap map = CurrentTempoMap(&scratch);
    for (const PunchEntry& e : entries) {
        if (e.start >= range_start) {
            // Sound begins `lead_in` samples before the entry's start, so an entry placed behind
            // the range can still reach into it.
            const int32_t sounds = e.start + TempoMapTicksForSamples(e.start, -e.lead_in, map);
            return sounds >= range_end;
        }
        // A region of 48000 samples with a lead-in of 8000 sounds for 40000 samples after its
        // start. It blocks a range beginning 30000 samples later, but not one beginning at exactly
        // 40000.
        if (e.region_length - e.lead_in > TempoMapSamplesBetween(e.start, range_start, map)) return false;
    }
    return true;
}

} // namespace mizar::audio
