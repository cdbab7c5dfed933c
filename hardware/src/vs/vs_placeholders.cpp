// Placeholder files of the recorder tracks. Their names come from the recorder's song, which is
// outside input: the folder name never leaves the configured root.
#include "hardware/vs/vs_placeholders.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/platform/audio_files.h"
#include "app/platform/file_layer.h"
#include "app/platform/handles.h"
#include "hardware/vs/vs_overview.h"
#include "hardware/vs/vs_playlist.h"
#include "platform/core/paths.h"

namespace mizar::hardware::vs {
namespace {

constexpr uint8_t kDrfiBytes[4] = {'I', 'F', 'R', 'D'}; // 'DRFI' stored little-endian
// The type handed to the file layer on creation. The file's first four bytes carry the same code
// in reverse order.
constexpr uint32_t kDrfiType = 0x44524649;

// Writes byte by byte, so the result doesn't depend on the machine's byte order. 44100, which is
// 0xAC44, becomes 44 AC 00 00.
void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The song's rate goes before the device's. Zero or negative counts as unset, and 44100 is the
// last resort.
uint32_t header_rate(const VsRecorderDevice& d) {
    return uint32_t(d.song.recorder_rate > 0 ? d.song.recorder_rate
                    : d.sample_rate > 0      ? d.sample_rate
                                             : 44100);
}

// The frame count an overview file beside `spec` says it has, or -1 without one.
int64_t overview_file_frames(const app::FileSpec& spec) {
    app::FileSpec companion = spec;
    // Turns the copied name into that of the overview beside the file; the caller's spec stays as
    // it is.
    app::OverviewFileName(companion.name);
    app::FileRef ref = 0;
    if (app::FileOpenRead(companion, ref) != 0) return -1;
    uint8_t head[4] = {};
    int32_t err = app::FileReadAt(ref, head, 0, 4);
    app::FileClose(ref);
    // Returned in 64 bits so that a count with its top bit set stays distinct from the -1 for a
    // missing or unreadable file.
    return err == 0 ? int64_t(uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 |
                              uint32_t(head[3]) << 24)
                    : -1;
}

// A placeholder resized keeps what its old overview shows, as far as the new length reaches. The
// overview may already have been saved for another length than the header's (a save after a
// transmission): its own count is the one it is read with.
void carry_overview(const app::FileSpec& spec, uint32_t new_frames) {
    int64_t old_frames = overview_file_frames(spec);
    // Without an old overview there is nothing to carry, and one that already has the new length
    // is left as it is.
    if (old_frames < 0 || old_frames == int64_t(new_frames)) return;
    app::Handle old = app::OpenOverviewFile(spec, uint32_t(old_frames));
    if (!old) return;
    int32_t bytes = VsOverviewByteSize(int32_t(std::min<uint32_t>(new_frames, INT32_MAX)));
    if (app::Handle now = app::HandleAllocClear(uint32_t(bytes))) {
        // The shorter image sets the limit. From 1000 to 2000 frames the sizes are 16 and 24
        // bytes, so four pairs are kept and the four new ones stay zero.
        uint32_t keep = std::min(app::HandleGetSize(old), uint32_t(bytes));
        // The header is left out of the copy because it holds the old frame count; the new count
        // is passed to the write.
        if (keep > 8) std::memcpy(app::HandleData(now) + 8, app::HandleData(old) + 8, keep - 8);
        app::WriteOverviewFile(spec, now, new_frames, uint32_t(bytes));
        app::HandleFree(now);
    }
    app::HandleFree(old);
}

// 0 when the file at `spec` is a placeholder whose header now says `size`; else an error.
int32_t resize_existing(const app::FileSpec& spec, uint32_t size) {
    // After opening, the first error sticks: each later step runs only while err is 0, and the
    // file is closed on a single path. Any error makes VsPlaceholderFileFor try to create the file
    // instead.
    app::FileRef ref = 0;
    if (app::FileOpenReadWrite(spec, ref) != 0) return -43;
    uint8_t head[kVsPlaceholderHeaderBytes] = {};
    uint32_t length = 0;
    int32_t err = app::FileGetSize(ref, &length);
    if (err == 0 && length < uint32_t(kVsPlaceholderHeaderBytes)) err = -39;
    if (err == 0) err = app::FileReadAt(ref, head, 0, kVsPlaceholderHeaderBytes);
    // A file under this name that doesn't start with the placeholder code is refused before a byte
    // of it is changed.
    if (err == 0 && std::memcmp(head, kDrfiBytes, 4) != 0) err = -39;
    if (err == 0) {
        uint32_t stored =
            uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
        if (stored != size) {
            uint8_t le[4];
            put_le32(le, size);
            // Replaces the size field alone, four bytes at offset 4. Rate, channels and bits keep
            // their values.
            err = app::FileWriteAt(ref, le, 4, 4);
            // The overview follows once the new size is written. A frame is two bytes, hence the
            // halving. Trouble with the overview doesn't make the resize fail.
            if (err == 0) carry_overview(spec, size / 2);
        }
    }
    app::FileClose(ref);
    return err;
}

// An overview whose pairs are all zero, with its frame count filled in. The caller frees the
// handle; null means there was no memory.
app::Handle empty_overview(uint32_t frames) {
    app::Handle h =
        app::HandleAllocClear(uint32_t(VsOverviewByteSize(int32_t(std::min<uint32_t>(frames, INT32_MAX)))));
    if (h) put_le32(app::HandleData(h), frames);
    return h;
}

} // namespace

// Hands out the setting itself, so callers change the root by assigning to the result. Left empty,
// it selects the fallback in VsFilesRoot.
std::string& VsFilesRootSetting() {
    static std::string root;
    return root;
}

std::string VsFilesRoot() {
    std::string root = VsFilesRootSetting().empty() ? platform::WindowsDirectory() : VsFilesRootSetting();
    // Ends in a slash in every case, since VsSongFolder appends to it directly. The empty test
    // must come first because back() needs at least one character.
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

// Makes one folder name out of a fixed-length field that may lack a terminator: reading stops at
// length or at the first zero byte. A null or blank name yields kVsNoName.
std::string VsSongFolderName(const char* name, size_t length) {
    std::string out;
    for (size_t i = 0; name && i < length && name[i]; ++i) {
        // Without the unsigned cast, characters from 0x80 up could count as negative and be
        // dropped along with the control characters.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') continue;
        out += char(c);
    }
    size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return kVsNoName;
    out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    // Tested after the stripping and trimming, since those can produce a bare "..": the name "
    // ../" does.
    if (out == "." || out == "..") return kVsNoName;
    return out;
}

std::string VsSongFolder(const VsRecorderDevice& d) {
    return VsFilesRoot() + "(VS-Files)/" + VsSongFolderName(d.song.name, 12) + "/";
}

// Numbers from 0 become numbers from 1: track 0 with V-track 2 is "Track01-03" on the VS-1680,
// "TrackA1-3" on the VS-880 EX and "Track1-3" on the VS-880. The remainders keep the width fixed,
// because VsOverviewTrackOf reads the digits by position.
std::string VsPlaceholderName(VsModel model, int track, int vtrack) {
    char text[24];
    int t = track + 1, v = vtrack + 1;
    if (model == VsModel::Vs1680)
        std::snprintf(text, sizeof text, "Track%02d-%02d", t % 100, v % 100);
    else
        std::snprintf(text, sizeof text, model == VsModel::Vs880Ex ? "TrackA%d-%d" : "Track%d-%d", t % 10,
                      v % 10);
    return text;
}

// Fills 16 bytes, which out must have room for: code, size, rate, channels and bits. The size
// describes audio that the file itself doesn't contain.
void VsPlaceholderHeader(uint8_t* out, uint32_t size, uint32_t rate) {
    std::memcpy(out, kDrfiBytes, 4);
    put_le32(out + 4, size);
    put_le32(out + 8, rate);
    out[12] = 1, out[13] = 0;  // channels
    out[14] = 16, out[15] = 0; // bits
}

// Without a template this is a plain lookup that may return null. With one, the file on disk is
// resized or created first and the record updated after that. On failure the existing record comes
// back unchanged, or null if there was none.
VsPlaceholderFile* VsPlaceholderFileFor(VsRecorderDevice& d, const app::FileSpec& file,
                                        const VsRegionTemplate* t) {
    VsPlaceholderFile* found = nullptr;
    for (VsPlaceholderFile& p : d.placeholders)
        if (p.file == file) {
            found = &p;
            break;
        }
    if (!t) return found;
    // Sizes are computed wide: a template that runs backwards or past 32 bits is refused.
    int64_t span = int64_t(t->end) - int64_t(t->start) + int64_t(t->offset);
    // The span is in frames and the size in bytes, two per frame. Start 1000, end 5000 and offset
    // 600 give 4600 frames and 9200 bytes.
    if (t->end < t->start || span * 2 > int64_t(UINT32_MAX)) return found;
    uint32_t size = uint32_t(span * 2);
    if (resize_existing(file, size) != 0) {
        // Not a placeholder (or none there): made afresh, asking before anything is replaced.
        app::FileRef ref = 0;
        if (app::FileCreateAudio(file, ref, 0, 44100, kDrfiType, false, 16, 1) != 0) return found;
        uint8_t header[kVsPlaceholderHeaderBytes];
        VsPlaceholderHeader(header, size, header_rate(d));
        // Emptied first, so the file ends up holding the header below and nothing else.
        int32_t err = app::FileSetEnd(ref, 0);
        if (err == 0) err = app::FileWriteAt(ref, header, 0, kVsPlaceholderHeaderBytes);
        app::FileClose(ref);
        if (err != 0) return found;
    }
    // A record is added once its file is in place, so a failed creation leaves no entry behind.
    // Track slots and queued requests hold pointers to these records.
    if (!found) {
        d.placeholders.emplace_front();
        found = &d.placeholders.front();
        found->file = file;
    }
    found->size = size;
    // The start moved back by the offset, but not below 0: start 1000 with offset 600 gives 400,
    // start 500 with offset 600 gives 0.
    found->base = t->start - std::min(t->start, t->offset);
    return found;
}

// Call it with a null out to learn the count, then with room for that many regions. It yields 0
// until VsPlaylistComplete has set the transfer state to 1, and for tracks without a file.
int VsEventsAsRegions(const VsRecorderDevice& d, int track, VsRegion* out) {
    if (d.transfer_state < 1 || track < 0 || track >= kVsMaxTracks || !d.track_files[size_t(track)]) return 0;
    if (!VsSongRange(d, nullptr, nullptr, -1)) return 0;
    int n = 0;
    for (const VsEvent& e : d.song.playlists[size_t(track)].events) {
        // The length can't wrap, as events that end before they start are not put into the
        // playlist.
        if (out) out[n] = VsRegion{e.start, e.end - e.start, e.start, d.track_files[size_t(track)]};
        ++n;
    }
    return n;
}

void VsBuildPlaceholders(VsRecorderDevice& d) {
    std::string folder = VsSongFolder(d);
    // Cleared before any early return, so that no track keeps a file from an earlier song.
    d.track_files.fill(nullptr);
    if (!platform::MakeDirectories(folder)) return;
    uint32_t low = 0, high = 0;
    if (!VsSongRange(d, &low, &high, -1)) return;
    int tracks = std::min<int>(d.track_count                ? d.track_count
                               : d.model == VsModel::Vs1680 ? 16
                                                            : 8,
                               kVsMaxTracks);
    for (int track = 0; track < tracks; ++track) {
        app::FileSpec spec;
        spec.volume = d.volume_reference;
        spec.folder = folder;
        spec.name = VsPlaceholderName(d.model, track, d.song.current_vtrack[size_t(track)]);
        // All tracks get the length of the whole song, not of their own material, so their files
        // are equally long.
        VsRegionTemplate t{0, high, 0};
        VsPlaceholderFile* f = VsPlaceholderFileFor(d, spec, &t);
        // May be null when the file could not be made; the other tracks are still built.
        d.track_files[size_t(track)] = f;
        // A track without events shows an empty overview: it has nothing to fetch.
        if (f && d.song.playlists[size_t(track)].events.empty()) {
            uint32_t frames = f->size / 2;
            // Opened just to see whether an overview for this length exists. One that does is
            // kept, and the handle is released at once.
            if (app::Handle existing = app::OpenOverviewFile(spec, frames)) {
                app::HandleFree(existing);
            } else if (app::Handle h = empty_overview(frames)) {
                app::WriteOverviewFile(spec, h, frames, app::HandleGetSize(h));
                app::HandleFree(h);
            }
        }
    }
}

} // namespace mizar::hardware::vs
