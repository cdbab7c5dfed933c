// The playlist read: event lists and event records arrive in packets whose fields sit at places
// fixed by the model; each is read only where the packet reaches.
#include "hardware/vs/vs_playlist.h"

#include <algorithm>
#include <cstring>

#include "hardware/vs/vs_placeholders.h"
#include "song/model_state.h"

namespace mizar::hardware::vs {
namespace {

// The command is the first data byte after the header. The VS-880 and the VS-880 EX share theirs.
constexpr uint8_t kCmdList880 = 17, kCmdList1680 = 16, kCmdRecords880 = 15, kCmdRecords1680 = 14;

// Places count from the start of the received packet, header included, and -1 marks a field the
// model doesn't send. The tables below are filled by position, so a new or moved member has to be
// matched in all three.
struct VsPacketLayout {
    uint8_t list_command, records_command;
    uint8_t list_letter, record_letters[2];
    int32_t list_packet, record_packet; // packet sizes asked for
    int track_at, track_bytes, number_at;
    // Event list: the first group of three bytes (VS-880 models), or the first event number and
    // the count (VS-1680).
    int groups_at, first_at, count_at;
    // Event record fields.
    int event_number_at, start_at, end_at, offset_at, values2_at, values3_at, values3_count, flag_at, name_at,
        name_length;
};

// The tables are static, so the returned reference stays valid. Any model other than the VS-1680
// and the VS-880 EX gets the VS-880 layout.
const VsPacketLayout& layout_of(VsModel m) {
    static const VsPacketLayout k880{kCmdList880, kCmdRecords880,
                                     'F',         {'D', 'G'},
                                     154,         61,
                                     9,           1,
                                     10,          12,
                                     -1,          -1,
                                     12,          15,
                                     19,          23,
                                     27,          31,
                                     8,           56,
                                     57,          11};
    static const VsPacketLayout k880ex{kCmdList880, kCmdRecords880,
                                       'F',         {'D', 'G'},
                                       155,         61,
                                       10,          2,
                                       12,          14,
                                       -1,          -1,
                                       14,          17,
                                       21,          25,
                                       29,          33,
                                       8,           58,
                                       59,          11};
    static const VsPacketLayout k1680{kCmdList1680,
                                      kCmdRecords1680,
                                      'H',
                                      {'F', 'I'},
                                      12,
                                      63,
                                      10,
                                      2,
                                      12,
                                      -1,
                                      12,
                                      18,
                                      14,
                                      17,
                                      21,
                                      25,
                                      -1,
                                      29,
                                      3,
                                      43,
                                      55,
                                      15};
    return m == VsModel::Vs1680 ? k1680 : m == VsModel::Vs880Ex ? k880ex : k880;
}

// A count of 0 means the device has not given one, and the model's usual number is taken. The cap
// protects the per-track arrays, which callers index up to this value.
int track_count_of(const VsRecorderDevice& d) {
    int n = d.track_count ? d.track_count : d.model == VsModel::Vs1680 ? 16 : 8;
    return std::min(n, kVsMaxTracks);
}

// The track and V-track a queued playlist command asks for, from its parameters.
bool command_track(const VsRecorderDevice& d, const VsRequest& r, uint8_t* command, int* track) {
    // The data starts at h and the three address bytes lie just before it. Other messages in the
    // queue fail the address or the command test.
    int h = d.header_length();
    if (r.length < h + 2 || VsAddressOf(r.message.data() + h - 3) != kVsCommandAddress) return false;
    const VsPacketLayout& l = layout_of(d.model);
    *command = r.message[size_t(h)];
    if (*command != l.list_command && *command != l.records_command) return false;
    // The reverse of VsTrackCode: code 26 on a VS-880 is 26 / 8 = track 3, and code 50 on a
    // VS-1680 is 50 / 16 = track 3. The V-track in the remainder is not needed here.
    uint32_t code = l.track_bytes == 1 ? r.message[size_t(h + 1)] : VsUnpack7(r.message.data() + h + 1, 2);
    *track = int(d.model == VsModel::Vs1680 ? code / 16 : code / 8);
    return *track < track_count_of(d);
}

void track_complete(VsRecorderDevice& d) {
    // Added to the pending bits, so other changes waiting there are kept.
    d.pending_changes |= kVsChangePlaylist;
}

void event_list_packet(VsRecorderDevice& d, VsTrackPlaylist& p, const uint8_t* m, int n) {
    const VsPacketLayout& l = layout_of(d.model);
    // The VS-1680 states the count outright. It can be up to 21 bits long, so it is clipped to
    // what the 16-bit counter holds.
    if (l.count_at >= 0) {
        if (n < l.count_at + 3) return;
        p.first_event = uint16_t(VsUnpack7(m + l.first_at, 3));
        p.expected = uint16_t(std::min<uint32_t>(VsUnpack7(m + l.count_at, 3), UINT16_MAX));
        return;
    }
    // On the other models the list may span several packets and expected grows with each, so it
    // has to be 0 when a new read begins. That zero also tells which group names the first event.
    bool first = p.expected == 0;
    // Groups are counted, not stored. A full 154-byte VS-880 answer has 4 bytes before its groups
    // and so announces 50 events. One or two bytes left over at the end don't make a group.
    for (int at = l.groups_at; at + 3 <= n && p.expected < UINT16_MAX; at += 3) {
        if (first) p.first_event = uint16_t(VsUnpack7(m + at, 3));
        first = false;
        ++p.expected;
    }
}

void event_record_packet(VsRecorderDevice& d, VsTrackPlaylist& p, const uint8_t* m, int n) {
    const VsPacketLayout& l = layout_of(d.model);
    // Surplus records are ignored, so repeated packets can't add events beyond the announced
    // number.
    if (p.received >= p.expected) return;      // the track holds all it announced
    // In all three layouts the name is the last field, so this one test covers every read below.
    if (n < l.name_at + l.name_length) return; // a short packet is dropped
    VsEvent e;
    e.number = uint16_t(VsUnpack7(m + l.event_number_at, 3));
    // 28-bit values in units of 16 samples: the products fit 32 bits.
    e.start = VsUnpack7(m + l.start_at, 4) * 16;
    e.end = VsUnpack7(m + l.end_at, 4) * 16;
    e.offset = VsUnpack7(m + l.offset_at, 4) * 16;
    // The VS-1680 sends no such pair; its events keep the values they were created with.
    if (l.values2_at >= 0)
        for (int i = 0; i < 2; ++i)
            e.values2[i] = uint16_t(VsUnpack7(m + l.values2_at + 2 * i, 2));
    for (int i = 0; i < l.values3_count; ++i)
        e.values3[i] = VsUnpack7(m + l.values3_at + 3 * i, 3);
    e.flag = m[l.flag_at];
    std::memcpy(e.name, m + l.name_at, size_t(l.name_length));
    ++p.received;
    // An event ending before it starts is counted, so the read completes, but never placed.
    if (e.end >= e.start) {
        // Keeps the list sorted by start, which the gap search of the overview fetch depends on.
        // Among equal starts the later arrival goes last.
        auto at = std::upper_bound(p.events.begin(), p.events.end(), e.start,
                                   [](uint32_t s, const VsEvent& x) { return s < x.start; });
        p.events.insert(at, e);
    }
    if (p.received >= p.expected) track_complete(d);
}

} // namespace

// Track 3 with V-track 2 is 26 on the VS-880 models and 50 on the VS-1680. The mask stops a large
// V-track from spilling into the track part. Track 15 with V-track 15 makes 255 on the VS-1680,
// more than seven bits, hence the two-byte fields there.
uint32_t VsTrackCode(const VsRecorderDevice& d, int track, int vtrack) {
    if (d.model == VsModel::Vs1680) return uint32_t(track * 16 + (vtrack & 15));
    return uint32_t(track * 8 + (vtrack & 7));
}

namespace {
// Both playlist requests are built here. The parameters take at most four bytes, two for the track
// and two for the packet size.
int32_t send_playlist_command(VsRecorderDevice& d, bool list, int track, int vtrack) {
    const VsPacketLayout& l = layout_of(d.model);
    uint8_t params[4];
    int n = 0;
    uint32_t code = VsTrackCode(d, track, vtrack);
    if (l.track_bytes == 1) {
        params[n++] = uint8_t(code & 0x7F);
    } else {
        VsPack7(params, code, 2);
        n = 2;
    }
    int32_t packet = list ? l.list_packet : l.record_packet;
    // The VS-1680's event list takes the track alone; every other command also names its packet size.
    if (!(list && d.model == VsModel::Vs1680)) {
        VsPack7(params + n, uint32_t(packet), 2);
        n += 2;
    }
    // The request is tagged with the first record letter, although VsHandlePlaylistReply accepts
    // either of the two.
    return VsSendCommandBlock(d, list ? l.list_command : l.records_command, params, n, packet,
                              list ? l.list_letter : l.record_letters[0]);
}
} // namespace

namespace {
constexpr uint8_t kCmdCopy880 = 2, kCmdMove880 = 3, kCmdErase880 = 7, kCmdCopy1680 = 20, kCmdMove1680 = 21,
                  kCmdErase1680 = 25;
// One byte for each of 8 tracks with 8 V-tracks. The VS-880's track codes for them run from 0 to
// 63 and serve as indexes into the map.
constexpr int kVsMapBytes = 64;

// Appends a track's code: one byte on the VS-880 models' edit commands, two groups on the VS-1680.
void put_track(const VsRecorderDevice& d, std::vector<uint8_t>& out, int track, int vtrack) {
    uint32_t code = VsTrackCode(d, track, vtrack);
    if (d.model == VsModel::Vs1680) {
        // High group first: code 255 goes out as 1 and 127.
        out.push_back(uint8_t((code >> 7) & 0x7F));
        out.push_back(uint8_t(code & 0x7F));
    } else {
        out.push_back(uint8_t(code & 0x7F));
    }
}

void put_position(std::vector<uint8_t>& out, uint32_t samples) {
    uint8_t g[4];
    VsPackPosition(g, samples);
    out.insert(out.end(), g, g + 4);
}

// The VS-880 names its tracks through the map in front, the other models in a list at the end. A
// copy therefore takes 64 + 16 + 1 = 81 bytes on the VS-880, 21 on the VS-880 EX and 24 on the
// VS-1680.
int32_t send_edit(VsRecorderDevice& d, bool copy, int source, int source_vtrack, int destination,
                  int destination_vtrack, const uint32_t (&positions)[4]) {
    std::vector<uint8_t> p;
    if (d.model == VsModel::Vs880) {
        // The map names, for every track byte, where its material goes; 7F: nowhere.
        p.assign(kVsMapBytes, 0x7F);
        // Moving track 0, V-track 0 to track 2, V-track 1 sets byte 0 to 17. The remainder keeps
        // the index inside the map.
        p[VsTrackCode(d, source, source_vtrack) % kVsMapBytes] =
            uint8_t(VsTrackCode(d, destination, destination_vtrack));
    }
    for (uint32_t x : positions)
        put_position(p, x);
    // This byte belongs to a copy; a move goes without it.
    if (copy) p.push_back(1);
    // The VS-880 message is finished at this point, since its map already names source and
    // destination.
    if (d.model == VsModel::Vs880)
        return VsSendCommandBlock(d, copy ? kCmdCopy880 : kCmdMove880, p.data(), int(p.size()), 0,
                                  kVsCommandTag);
    if (d.model == VsModel::Vs1680) p.push_back(0);
    p.push_back(0), p.push_back(1); // one range
    put_track(d, p, source, source_vtrack);
    put_track(d, p, destination, destination_vtrack);
    uint8_t command = d.model == VsModel::Vs1680 ? (copy ? kCmdCopy1680 : kCmdMove1680)
                                                 : (copy ? kCmdCopy880 : kCmdMove880);
    return VsSendCommandBlock(d, command, p.data(), int(p.size()), 0, kVsCommandTag);
}
} // namespace

int32_t VsSendCopy(VsRecorderDevice& d, int source, int source_vtrack, int destination,
                   int destination_vtrack, uint32_t start, uint32_t end, uint32_t reference,
                   uint32_t position) {
    // The device reads the positions in this order: start, end, reference, position. VsSendMove
    // passes them the same way.
    return send_edit(d, true, source, source_vtrack, destination, destination_vtrack,
                     {start, end, reference, position});
}

int32_t VsSendMove(VsRecorderDevice& d, int source, int source_vtrack, int destination,
                   int destination_vtrack, uint32_t start, uint32_t end, uint32_t reference,
                   uint32_t position) {
    return send_edit(d, false, source, source_vtrack, destination, destination_vtrack,
                     {start, end, reference, position});
}

int32_t VsSendErase(VsRecorderDevice& d, int track, int vtrack, uint32_t start, uint32_t end) {
    std::vector<uint8_t> p;
    if (d.model == VsModel::Vs880) {
        // Unlike the map in send_edit, this one holds marks instead of destinations: 1 for the
        // V-track to erase, 0 for the rest. Filling it with 7F would mark every V-track with a
        // nonzero value.
        p.assign(kVsMapBytes, 0);
        p[VsTrackCode(d, track, vtrack) % kVsMapBytes] = 1;
    }
    put_position(p, start);
    put_position(p, end);
    if (d.model != VsModel::Vs880) {
        // A two-byte count of one, then the track, placed after the positions as in send_edit.
        p.push_back(0), p.push_back(1);
        put_track(d, p, track, vtrack);
    }
    return VsSendCommandBlock(d, d.model == VsModel::Vs1680 ? kCmdErase1680 : kCmdErase880, p.data(),
                              int(p.size()), 0, kVsCommandTag);
}

// The first half of reading a track. When the list has arrived, VsHandlePlaylistReply sends the
// request for the records by itself.
int32_t VsRequestEventList(VsRecorderDevice& d, int track, int vtrack) {
    return send_playlist_command(d, true, track, vtrack);
}

int32_t VsRequestEventRecords(VsRecorderDevice& d, int track, int vtrack) {
    return send_playlist_command(d, false, track, vtrack);
}

// What an answer means is decided by the command in the request that was sent, so edit commands
// and requests without a tag are turned away first. False leaves the request to other handlers.
bool VsHandlePlaylistReply(VsRecorderDevice& d, VsRequest& request) {
    uint8_t command = 0;
    int track = 0;
    if (request.tag == 0 || request.tag == kVsCommandTag || !command_track(d, request, &command, &track))
        return false;
    const VsPacketLayout& l = layout_of(d.model);
    VsTrackPlaylist& p = d.song.playlists[size_t(track)];
    bool list = command == l.list_command;
    int h = d.header_length();
    // Limited to the buffer, so a received count beyond it can't lead the reads past its end.
    int n = std::min<int>(request.received, int(request.reply.size()));
    const uint8_t* m = request.reply.data();
    if (n > h) {
        uint8_t letter = m[h];
        bool ours =
            list ? letter == l.list_letter : letter == l.record_letters[0] || letter == l.record_letters[1];
        uint32_t code = 0;
        bool track_ok = false;
        if (n >= l.track_at + l.track_bytes) {
            code = l.track_bytes == 1 ? m[l.track_at] : VsUnpack7(m + l.track_at, 2);
            // Compared with the V-track selected now: an answer for one that has since been
            // switched away is dropped.
            track_ok = code == VsTrackCode(d, track, d.song.current_vtrack[size_t(track)]);
        }
        // The VS-1680's event list answer is one packet without a number.
        bool numbered = !(list && l.count_at >= 0);
        bool in_order = true;
        if (numbered) {
            in_order = n >= l.number_at + 2;
            if (in_order) {
                uint32_t number = VsUnpack7(m + l.number_at, 2);
                // As with the overviews, a number up to the expected one is accepted and a higher
                // one means a loss. The dropped records are then missing from the count, so the
                // track doesn't become complete.
                if (number <= request.next_packet) {
                    request.next_packet = uint16_t(number + 1);
                } else {
                    request.next_packet = 0; // a packet was lost: this one is dropped
                    in_order = false;
                }
            }
        }
        if (ours && track_ok && in_order) {
            if (list)
                event_list_packet(d, p, m, n);
            else
                event_record_packet(d, p, m, n);
        }
        // Handled: a packet is seen once, even when the completion comes with it still held.
        request.received = 0;
    }
    // The list has been answered in full. A track with events goes on to its records, an empty one
    // is complete at once. Record requests need no step here, as event_record_packet notices the
    // last record by its count.
    if (request.state > 0 && list) {
        p.listed = true;
        if (p.expected > p.received)
            VsRequestEventRecords(d, track, d.song.current_vtrack[size_t(track)]);
        else
            track_complete(d);
    }
    return true;
}

void VsPlaylistComplete(VsRecorderDevice& d) {
    // Acts while a read is under way and not afterwards: the state set to 1 below keeps the
    // placeholders from being built twice.
    if (d.transfer_state != -1) return;
    // A waiting overview fetch doesn't count as playlist traffic and so doesn't hold up
    // completion.
    bool idle = d.queue.empty() || d.queue.front().tag == d.info->overview_letter;
    bool all = true;
    for (int t = 0; t < track_count_of(d); ++t)
        all = all && d.song.playlists[size_t(t)].complete();
    if (!idle || !all) {
        // Incomplete tracks stay so until the song is read again; an idle queue is waited for.
        if (all) d.pending_changes |= kVsChangePlaylist;
        return;
    }
    // Must come before the state changes, because a state of 1 tells VsEventsAsRegions that the
    // track files can be used.
    VsBuildPlaceholders(d);
    d.transfer_state = 1;
    if (d.completion && song::CurrentSong()) {
        auto fn = d.completion;
        // Cleared before the call, so the callback runs once and may install a successor without
        // losing it.
        d.completion = nullptr;
        fn(d.completion_arg);
    }
}

// A negative track means all of them. Events at 100 to 200 and 500 to 900 give 100 and 900. Either
// output may be null, and both are set even when the answer is false.
bool VsSongRange(const VsRecorderDevice& d, uint32_t* low, uint32_t* high, int track) {
    uint32_t lo = UINT32_MAX, hi = 0;
    for (int t = 0; t < track_count_of(d); ++t) {
        if (track >= 0 && t != track) continue;
        for (const VsEvent& e : d.song.playlists[size_t(t)].events) {
            lo = std::min(lo, e.start);
            hi = std::max(hi, e.end);
        }
    }
    // With no events the search value is still in place and becomes 0, so the range reads 0 to 0.
    if (lo == UINT32_MAX) lo = 0;
    if (low) *low = lo;
    if (high) *high = hi;
    // False for a range without length too, so a song of zero-length events at one position counts
    // as having no material.
    return lo < hi;
}

} // namespace mizar::hardware::vs
