// Overview fetches: the peaks of the recorder track's events arrive in packets, each written as
// (-peak, peak) pairs into the placeholder file's overview; gaps between events are skipped.
#include "hardware/vs/vs_overview.h"

#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "app/platform/handles.h"
#include "hardware/vs/vs_playlist.h"

namespace mizar::hardware::vs {
namespace {

// The overview request exists in two variants: the VS-1680 has its own command byte, while the
// VS-880 and the VS-880 EX share the other one.
constexpr uint8_t kCmdOverview880 = 13, kCmdOverview1680 = 10;
// Reply sizes asked for. They add up as letter, track field, two packet number bytes and one byte
// per peak: 1 + 1 + 2 + 256 = 260, and 1 + 2 + 2 + 128 = 133. They must change together with
// steps_per_chunk and overview_track_bytes.
constexpr int32_t kPacket880 = 260, kPacket1680 = 133;

int32_t steps_per_chunk(const VsRecorderDevice& d) {
    return d.model == VsModel::Vs1680 ? 128 : 256;
}
// The overview's track field: one byte on the VS-880 models, two groups on the VS-1680.
int overview_track_bytes(const VsRecorderDevice& d) {
    return d.model == VsModel::Vs1680 ? 2 : 1;
}

// Compares addresses without dereferencing owner, so a stale pointer can be passed in. A record
// must be looked up here before anything is read through it.
bool is_placeholder_record(const VsRecorderDevice& d, const void* owner) {
    for (const VsPlaceholderFile& p : d.placeholders)
        if (&p == owner) return true;
    return false;
}

// The record stores its handle as an integer. It is validated at each use because the handle may
// have been released since, and null then means there is no image to write or save.
app::Handle overview_handle_of(const VsPlaceholderFile& r) {
    auto h = reinterpret_cast<app::Handle>(r.overview);
    return h && app::HandleIsValid(h) ? h : nullptr;
}

int32_t queue_fetch(VsRecorderDevice& d, VsPlaceholderFile& r, int track, int vtrack, uint32_t start,
                    uint32_t length) {
    // One step more than the length is asked for, so that a partly filled last step is covered,
    // but not more than one packet of peaks. The sum is taken in 64 bits because length may lie
    // close to the 32-bit limit.
    uint32_t chunk = std::min<uint64_t>(uint64_t(length) + kVsOverviewStep,
                                        uint64_t(steps_per_chunk(d)) * kVsOverviewStep);
    // The longest form uses 14 bytes: two for the track, four each for start and chunk, two for
    // the step and two for the packet size. VsHandleOverviewReply patches start and chunk in the
    // sent message, so their place right after the track field must not move.
    uint8_t params[16];
    int n = 0;
    uint32_t code = VsTrackCode(d, track, vtrack);
    if (overview_track_bytes(d) == 1) {
        params[n++] = uint8_t(code & 0x7F);
    } else {
        VsPack7(params, code, 2);
        n = 2;
    }
    VsPackPosition(params + n, start);
    VsPackPosition(params + n + 4, chunk);
    n += 8;
    VsPack7(params + n, kVsOverviewStep / 16, 2);
    int32_t packet = d.model == VsModel::Vs1680 ? kPacket1680 : kPacket880;
    VsPack7(params + n + 2, uint32_t(packet), 2);
    n += 4;
    // Set before the command is sent, as the reply handler finds its record again through the
    // request's owner.
    d.pending_owner = &r;
    return VsSendCommandBlock(d, d.model == VsModel::Vs1680 ? kCmdOverview1680 : kCmdOverview880, params, n,
                              packet, d.info->overview_letter);
}

void overview_fetch_done(VsRecorderDevice& d, VsPlaceholderFile& r) {
    // Marked complete before saving, so a failed save still leaves the record among those
    // VsAskSaveOverviews offers. The callback runs after a successful save and may be empty.
    r.fetch_complete = true;
    if (VsSaveOverview(r) == 0 && d.overview_saved) d.overview_saved();
}

} // namespace

int32_t VsOverviewByteSize(int32_t frames) {
    // An eight-byte header plus one two-byte pair for every 256 frames begun. 256 frames give 511
    // >> 7 = 3, made even 2, so 10 bytes; 257 frames give 512 >> 7 = 4, so 12 bytes. Zero or
    // negative counts leave the bare header, and 64 bits keep the addition from overflowing.
    return int32_t(((int64_t(std::max(frames, 0)) + 255) >> 7 & ~int64_t(1)) + 8);
}

// Reads the numbers back out of the names VsPlaceholderName makes, by digit position alone, so
// both must change together. "Track3-2" on a VS-880 gives track 2 and V-track 1. The outputs may
// already be written when the answer is false.
bool VsOverviewTrackOf(VsModel model, const std::string& name, int* track, int* vtrack) {
    auto digit = [&](size_t i, int* out) {
        if (i >= name.size() || name[i] < '0' || name[i] > '9') return false;
        *out = name[i] - '0';
        return true;
    };
    int a = 0, b = 0, c = 0, e = 0;
    switch (model) {
    case VsModel::Vs880:
        if (!digit(5, &a) || !digit(7, &b)) return false;
        *track = a - 1, *vtrack = b - 1;
        break;
    case VsModel::Vs880Ex:
        if (!digit(6, &a) || !digit(8, &b)) return false;
        *track = a - 1, *vtrack = b - 1;
        break;
    case VsModel::Vs1680:
        if (!digit(5, &a) || !digit(6, &b) || !digit(8, &c) || !digit(9, &e)) return false;
        *track = a * 10 + b - 1, *vtrack = c * 10 + e - 1;
        break;
    }
    // A zero digit in the name becomes -1 and is refused here. Callers index the playlists with
    // the track, so its upper bound matters too.
    return *track >= 0 && *track < kVsMaxTracks && *vtrack >= 0;
}

intptr_t VsMakeOverview(VsRecorderDevice* d, VsPlaceholderFile* record, int32_t fetch) {
    if (!d || !record || !is_placeholder_record(*d, record)) return 0;
    int32_t frames = int32_t(record->size / 2);
    if (frames < 1) return 0;
    // Cleared memory doubles as silence: pairs that no packet reaches stay (0, 0).
    app::Handle h = app::HandleAllocClear(uint32_t(VsOverviewByteSize(frames)));
    if (!h) return 0;
    uint8_t* p = app::HandleData(h);
    // The header's first four bytes hold the frame count, lowest byte first. The pairs start at
    // byte 8.
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(uint32_t(frames) >> (8 * i));
    record->overview = reinterpret_cast<intptr_t>(h);
    // Both flags are reset for the new image, otherwise the outcome of an earlier fetch would be
    // taken for this one's.
    record->fetch_complete = record->fetch_failed = false;
    if (fetch) VsFetchOverview(*d, *record);
    return record->overview;
}

// Returns 0 when the name gives no track or nothing lies in the file's range. A track without any
// material returns 1 without queueing a request.
int32_t VsFetchOverview(VsRecorderDevice& d, VsPlaceholderFile& r) {
    int track = 0, vtrack = 0;
    if (!VsOverviewTrackOf(d.model, r.file.name, &track, &vtrack)) return 0;
    uint32_t low = 0, high = 0;
    if (!VsSongRange(d, &low, &high, track)) return 1;
    // The start is rounded down to a whole step, which the mask can do because the step is a power
    // of two, but not below the record's base.
    uint32_t start = std::max(r.base, low & ~uint32_t(kVsOverviewStep - 1));
    // Rounds up past the last event end. An end already on a step boundary still gains a whole
    // step. The 64-bit sum cannot wrap for ends near the 32-bit limit.
    uint64_t bound = (uint64_t(high) + kVsOverviewStep) & ~uint64_t(kVsOverviewStep - 1);
    uint64_t length = std::min<uint64_t>(r.size / 2, bound > start ? bound - start : 0);
    if (length == 0) return 0;
    // Byte offset of the pair that covers start, counted after the header. Frame 1000 gives 1000 /
    // 128 = 7, made even 6: the fourth pair, for frames 768 to 1023.
    r.fetch_position = int32_t((start / 128) & ~1u);
    r.fetch_end = int32_t(((uint64_t(start) + length) / 128) & ~uint64_t(1));
    r.fetch_complete = r.fetch_failed = false;
    queue_fetch(d, r, track, vtrack, start, uint32_t(length));
    return 1;
}

bool VsHandleOverviewReply(VsRecorderDevice& d, VsRequest& request) {
    // False leaves the request to other handlers. True means the reply is dealt with, even when
    // its peaks had to be dropped.
    if (request.tag == 0 || request.tag != d.info->overview_letter) return false;
    int h = d.header_length();
    // The owner is dropped when the queue was flushed; a record that is gone is never written.
    VsPlaceholderFile* r =
        is_placeholder_record(d, request.owner) ? static_cast<VsPlaceholderFile*>(request.owner) : nullptr;
    int n = std::min<int>(request.received, int(request.reply.size()));
    const uint8_t* m = request.reply.data();
    int tb = overview_track_bytes(d);
    int number_at = h + 1 + tb, peaks_at = number_at + 2;
    if (n > h) {
        bool ours = m[h] == d.info->overview_letter;
        if (ours && n >= peaks_at) {
            // A number up to the expected one is taken and counting goes on from it; a higher one
            // shows that a packet is missing.
            uint32_t number = VsUnpack7(m + number_at, 2);
            if (number <= request.next_packet) {
                request.next_packet = uint16_t(number + 1);
                // Without a usable image the packet is still counted, but its peaks go nowhere.
                app::Handle image = r && !r->fetch_failed ? overview_handle_of(*r) : nullptr;
                if (image) {
                    int32_t limit = int32_t(app::HandleGetSize(image)) - 8;
                    uint8_t* pairs = app::HandleData(image) + 8;
                    // Both bytes of a pair must fit, hence limit - 1. The image's real size bounds
                    // the writes, whatever amount the packet carries.
                    for (int i = peaks_at; i < n && r->fetch_position >= 0 && r->fetch_position < limit - 1;
                         ++i) {
                        // Peaks have seven bits, so the negation fits a signed byte: a peak of 5
                        // is stored as 251 and 5.
                        uint8_t peak = m[i] & 0x7F;
                        pairs[r->fetch_position] = uint8_t(-int8_t(peak));
                        pairs[r->fetch_position + 1] = peak;
                        r->fetch_position += 2;
                    }
                }
            } else {
                // A lost packet: the rest of this fetch would land at the wrong places.
                request.next_packet = 0;
                if (r) r->fetch_failed = true;
            }
        }
        request.received = 0;
    }
    if (request.state <= 0 || !r || r->fetch_failed || !overview_handle_of(*r)) return true;
    if (r->fetch_position < r->fetch_end) {
        // The next chunk with the same request: its start moves on, past any gap without events.
        int at = h + 1 + tb;
        uint32_t start = VsUnpackPosition(request.message.data() + at);
        uint32_t chunk = VsUnpackPosition(request.message.data() + at + 4);
        // The chunk is the divisor in the gap calculation below.
        if (chunk == 0) return true;
        uint64_t next = uint64_t(start) + chunk;
        int track = 0, vtrack = 0;
        if (!VsOverviewTrackOf(d.model, r->file.name, &track, &vtrack) || next > UINT32_MAX) return true;
        // Relies on the events being sorted by start, as event_record_packet keeps them: the first
        // one that ends after next is then also the earliest still to be shown.
        for (const VsEvent& e : d.song.playlists[size_t(track)].events) {
            if (e.end <= next) continue;
            if (e.start > next) {
                // Skips whole chunks so that the event's start still falls inside the next one.
                // With next 1000, chunk 400 and an event at 2100, two chunks are skipped and the
                // fetch goes on at 1800.
                uint64_t skipped = next + (e.start - next) / chunk * chunk;
                if (skipped > next) {
                    next = skipped;
                    // The write position has to jump along with the request, or the peaks after
                    // the gap would land inside it.
                    r->fetch_position = int32_t((next / 128) & ~uint64_t(1));
                }
            }
            break;
        }
        VsPackPosition(request.message.data() + at, uint32_t(next));
        int a = h - 3;
        // The start inside the message has changed, so its checksum must be renewed before the
        // request is rearmed. It covers the three address bytes before the header's end and
        // everything up to the checksum itself.
        request.message[size_t(request.length - 2)] =
            RolandChecksum(request.message.data() + a, size_t(request.length - 2 - a));
        request.rearm();
        if (r->fetch_position >= r->fetch_end) overview_fetch_done(d, *r);
        return true;
    }
    overview_fetch_done(d, *r);
    return true;
}

int32_t VsSaveOverview(const VsPlaceholderFile& r) {
    app::Handle image = overview_handle_of(r);
    if (!image) return -1;
    int32_t frames = int32_t(std::min<uint32_t>(r.size / 2, INT32_MAX));
    // Measured by the record's present size, which may have changed since the image was allocated.
    uint32_t need = uint32_t(VsOverviewByteSize(frames)), have = app::HandleGetSize(image);
    if (need <= have) return app::WriteOverviewFile(r.file, image, uint32_t(frames), need);
    // A record grown since its overview was made: saved at its length, the rest without peaks.
    app::Handle grown = app::HandleAllocClear(need);
    if (!grown) return -108;
    std::memcpy(app::HandleData(grown), app::HandleData(image), have);
    int32_t err = app::WriteOverviewFile(r.file, grown, uint32_t(frames), need);
    // The larger copy is temporary and is freed whether or not the write succeeded; the record
    // keeps its own image.
    app::HandleFree(grown);
    return err;
}

void VsAskSaveOverviews(VsRecorderDevice& d) {
    uint32_t high = 0;
    // Nothing is asked before a first transmission or for a song without material.
    if (d.transmissions < 1 || !VsSongRange(d, nullptr, &high, -1)) return;
    int complete = 0;
    for (VsPlaceholderFile& p : d.placeholders) {
        // Every placeholder takes the song's length at two bytes a frame, whatever the answer to
        // the alert: an end at 480000 makes 960000 bytes. The product is clipped instead of
        // wrapping.
        p.size = uint32_t(std::min<uint64_t>(uint64_t(high) * 2, UINT32_MAX));
        if (p.fetch_complete && overview_handle_of(p)) ++complete;
    }
    // One question covers all the finished overviews, and any answer but 2 leaves the files alone.
    if (complete == 0 || app::ShowAlert(1, kVsSaveOverviewsAlert) != 2) return;
    for (const VsPlaceholderFile& p : d.placeholders)
        if (p.fetch_complete) VsSaveOverview(p);
}

} // namespace mizar::hardware::vs
