// The song read: what is asked of the recorder and what its answers change in the device and the
// current song. Every field is read only where the received count covers it.
#include "hardware/vs/vs_song.h"

#include "hardware/vs/vs_algorithms.h"
#include "hardware/vs/vs_mixer.h"
#include "hardware/vs/vs_overview.h"
#include "hardware/vs/vs_playlist.h"

#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "audio/engine/engine_song_time.h"
#include "audio/engine/tempo_map.h"
#include "audio/mixer/vs_effect_slots.h"
#include "midiengine/engine_lifecycle.h"
#include "score/layout/signatures.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::hardware::vs {
namespace {

// Addresses that differ between models. The same entry serves the request and the test that
// recognises its answer, so both change together. level_pan_blocks adds two requests to the read;
// records gates both asking for the records and accepting them.
struct VsSongAddresses {
    uint32_t name_rate;
    uint32_t song_byte;
    uint32_t record_count;
    uint32_t vtrack;
    bool level_pan_blocks;
    bool records;
};

// Any model other than the 1680 and the 880Ex gets the 880 table.
const VsSongAddresses& song_addresses(VsModel m) {
    static const VsSongAddresses k880{0x010006, 0x010014, 0x010016, 0x020048, true, true};
    static const VsSongAddresses k880ex{0x010006, 0x010014, 0x010016, 0x020008, false, true};
    static const VsSongAddresses k1680{0x010000, 0x010020, 0x010022, 0x020010, false, false};
    return m == VsModel::Vs1680 ? k1680 : m == VsModel::Vs880Ex ? k880ex : k880;
}

constexpr uint32_t kTempoCountAddress = 0x000648, kTempoMapAddress = 0x000028, kRecordsAddress = 0x010018,
                   kRateOnlyAddress = 0x010012;
constexpr int kTempoEntryBytes = 16, kRecordBytes = 20, kEffectBytes = 128, kEffectValuesAt = 14;
constexpr const char* kWaitingText = "Waiting for Completion and Response from VS";
constexpr const char* kCreatingOverviewText = "Creating VS Overview ";

// The SMPTE frame-rate type of a recorder frame-rate code; -1 keeps the song's.
int smpte_type_of(int code) {
    // The table is not in numeric order: code 2 gives type 4 and code 4 gives type 3.
    static const int types[5] = {0, 1, 4, 5, 3};
    return code >= 0 && code < 5 ? types[code] : -1;
}

// The song info block, from the field `first` names on.
void song_info(VsRecorderDevice& d, int first, const uint8_t* data, int n) {
    // A field counts only when it starts at or after the first one received and ends within n.
    // With first 0x14 and n 2, fields 0x14 and 0x15 are covered, while 0x04 and 0x20 are not.
    auto has = [&](int field, int bytes) { return field >= first && field - first + bytes <= n; };
    // Shifted back by first so that the block's own offsets index the data: at[0x14] is data[0]
    // when the answer starts at 0x14. It is read only after has() agrees.
    const uint8_t* at = data - first;
    if (has(0x00, 4)) d.song.song_values[0] = VsUnpack7(at + 0x00, 4);
    if (has(0x04, 4)) d.song.song_values[1] = VsUnpack7(at + 0x04, 4);
    if (has(0x14, 1)) d.song.song_bytes[0] = at[0x14];
    if (has(0x15, 1)) d.song.song_bytes[2] = at[0x15];
    if (!has(0x20, 1)) return;
    // The raw code is kept even when no song is open or the code has no type; only the song and
    // the MIDI side need a valid one.
    d.song.song_bytes[1] = at[0x20];
    song::SongArena* s = song::CurrentSong();
    int type = smpte_type_of(at[0x20]);
    if (!s || type < 0) return;
    s->data()[song::kFrameRateByte] = uint8_t(type);
    if (d.tempo_list_changed) d.tempo_list_changed();
    midi::SetSmpteFrameRate(type);
    if (d.frame_rate_changed) d.frame_rate_changed();
}

// Recorder positions count 16 samples; the song's tempo at bar 1 turns them into song time. A
// position beyond the song's last one is held there rather than wrapped.
int32_t song_position_of(uint32_t position) {
    // Held to at least 1 because it divides below.
    int64_t scale = std::max<int32_t>(audio::SampleTickScale(), 1);
    int64_t samples = std::min<int64_t>(int64_t(position) * 16, INT32_MAX); // keeps the product in 63 bits
    // Adding half the scale rounds to the nearest tick instead of down: a product of 7 with scale
    // 2 gives 4. Position 0 still gives tick 0, which is bar 1.
    int64_t ticks = (samples * audio::EngineSongTempo() + scale / 2) / scale;
    int64_t at = int64_t(audio::kBar1Position) + ticks * 256;
    return int32_t(std::clamp<int64_t>(at, audio::kBar1Position, song::ev::kMaxPosition));
}

// Stores whole entries from first_entry on and mirrors them into the current song. A partial entry
// at the end is ignored, as are entries beyond kVsTempoEntries: 40 bytes hold two entries and
// leave 8 bytes unread.
void tempo_map(VsRecorderDevice& d, int first_entry, const uint8_t* data, int n) {
    song::SongArena* s = song::CurrentSong();
    for (int k = 0; (k + 1) * kTempoEntryBytes <= n; ++k) {
        int i = first_entry + k;
        if (i >= kVsTempoEntries) break;
        const uint8_t* e = data + k * kTempoEntryBytes;
        VsTempoEntry& t = d.song.tempo_map[size_t(i)];
        t.position = VsUnpack7(e, 4);
        t.length = VsUnpack7(e + 4, 4);
        t.tempo = uint16_t(VsUnpack7(e + 8, 2));
        t.signature = uint16_t(VsUnpack7(e + 10, 2));
        t.values[0] = uint16_t(VsUnpack7(e + 12, 2));
        t.values[1] = uint16_t(VsUnpack7(e + 14, 2));
        // The device's own table is filled even without an open song.
        if (!s) continue;
        // Only entry 0 clears the song's old tempos and signatures. An answer that starts at a
        // later entry adds to what is there, so entry 0 has to arrive first.
        if (i == 0) {
            song::DeleteEventsInRange(song::kTableTempo, 0, 0, song::ev::kMaxPosition, 0);
            score::ResetSignatureList();
        }
        song::InsertTempoEvent(0, song_position_of(t.position), 0, int32_t(t.tempo) * 1000, 2, 0);
        // Only the first entry's signature enters the song, placed at bar 1; the others stay in
        // the device's table. The low three bits plus one and the remaining bits are passed
        // separately: 27 gives 4 and 3.
        if (i == 0)
            score::InsertSignatureEvent(0, audio::kBar1Position, (t.signature & 7) + 1, t.signature / 8, 0, 0,
                                        false);
        if (d.tempo_list_changed) d.tempo_list_changed();
    }
}

// Twelve name bytes followed by the rate code. A shorter answer keeps the old name, and one of
// exactly twelve bytes updates the name but leaves the rate alone.
void name_and_rate(VsRecorderDevice& d, const uint8_t* data, int n) {
    if (n < 12) return;
    std::memcpy(d.song.name, data, 12);
    d.song.name[12] = 0;
    if (n < 13) return;
    int32_t rate = VsRateOfCode(data[12]);
    d.song.recorder_rate = rate;
    // The hook runs only on a real change of rate. sample_rate is not written here, though
    // recorder_rate already holds the new value.
    if (rate != d.sample_rate && d.recalibrate) d.recalibrate(rate);
}

void area_01(VsRecorderDevice& d, uint32_t address, const uint8_t* data, int n) {
    const VsSongAddresses& a = song_addresses(d.model);
    if (address == a.name_rate) {
        // On the two 880 models the rate-only address tested next is this block's address plus 12,
        // so it reaches the same rate byte without the name.
        name_and_rate(d, data, n);
    } else if (address == kRateOnlyAddress) {
        if (n >= 1) {
            d.song.recorder_rate = VsRateOfCode(data[0]);
            if (d.song.recorder_rate != d.sample_rate && d.recalibrate) d.recalibrate(d.song.recorder_rate);
        }
    } else if (address == a.song_byte) {
        if (n >= 1) d.song.song_byte = data[0];
    } else if (address == a.record_count) {
        if (n < 2) return;
        // The limit bounds the size of the request that follows, so a larger count from the
        // recorder cannot ask for more records than the array holds.
        d.song.record_count = std::min<int32_t>(int32_t(VsUnpack7(data, 2)), kVsRecords);
        if (a.records && d.song.record_count > 0)
            VsSendDataRequest(d, kRecordsAddress, uint32_t(d.song.record_count * kRecordBytes));
    } else if (address == kRecordsAddress && a.records) {
        // The loop goes by the bytes received, not by record_count, so a short answer fills only
        // its whole records.
        for (int k = 0; k < kVsRecords && (k + 1) * kRecordBytes <= n; ++k) {
            VsSongRecord& r = d.song.records[size_t(k)];
            std::memcpy(r.name, data + k * kRecordBytes, 12);
            r.name[12] = 0;
            r.value = data[k * kRecordBytes + 12];
        }
    }
}

// The mixer handler gets the first look; only what it declines is compared with the virtual track
// address.
void area_02(VsRecorderDevice& d, uint32_t address, const uint8_t* data, int n) {
    if (VsMixerReply(d, address, data, n)) return;
    if (address != song_addresses(d.model).vtrack) return;
    // An unset track count falls back to the model's, and the answer's length limits it further,
    // since each track takes one byte.
    int tracks = std::min<int>(d.track_count ? d.track_count : d.info->model == VsModel::Vs1680 ? 16 : 8, n);
    for (int t = 0; t < tracks && t < kVsMaxTracks; ++t) {
        d.song.current_vtrack[size_t(t)] = data[t];
        // Event lists can be asked for only now, because each request names the virtual track that
        // has just arrived.
        VsRequestEventList(d, t, data[t]);
    }
}

} // namespace

void VsOpenDevice(VsRecorderDevice& d) {
    d.sample_rate = 44100;
    d.track_count = d.model == VsModel::Vs1680 ? 16 : 8;
    d.third_count = 2;
}

// The same count decides how many effect blocks a song read asks for.
int VsEffectSlotCount(const VsRecorderDevice& d) {
    return d.model == VsModel::Vs1680 ? 4 : 2;
}

int32_t VsValueBySelector(const VsRecorderDevice& d, int32_t selector) {
    switch (selector) {
    case 1:
        return d.track_count;
    case 2:
        return d.second_count;
    case 3:
        return d.third_count;
    case 4:
    case 10:
        return VsEffectSlotCount(d);
    case 8:
    case 19:
        return 3;
    case 11:
    case 16:
    case 17:
    case 18:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
        return 1;
    // The limit for algorithm numbers: VsHandleReply rejects any at or above it, so an 880 accepts
    // up to 29 and the others up to 33.
    case 15:
        return d.model == VsModel::Vs880 ? 30 : 34;
    default:
        return 0;
    }
}

// Every code other than 1 and 2 counts as 48000, unknown ones included.
int32_t VsRateOfCode(int32_t code) {
    return code == 1 ? 44100 : code == 2 ? 32000 : 48000;
}

// Starts a full read and returns before the answers are in; VsHandleReply stores them as they
// come. The tempo map, the records and the event lists are not asked for here, since their
// requests depend on earlier answers. The result combines those of the sends, or is -1 for an
// unrecognised device.
int32_t RequestVsSong(VsRecorderDevice& d) {
    d.transmissions = 0;
    if (!d.recognised) return -1;
    VsQueueFlush(d, true);
    VsQueueMmcStop(d, false);
    // Marks the song as not yet read: VsTransferReady answers 0 and transmitting edits does
    // nothing while this stands.
    d.transfer_state = -1;
    const VsSongAddresses& a = song_addresses(d.model);
    int32_t r = VsSendCommandBlock(d, 0, nullptr, 0, 0, kVsCommandTag);
    r |= VsSendDataRequest(d, 0x000000, 40);
    r |= VsSendDataRequest(d, kTempoCountAddress, 4);
    r |= VsSendDataRequest(d, a.name_rate, 14);
    r |= VsSendDataRequest(d, a.song_byte, 1);
    r |= VsSendDataRequest(d, a.record_count, 2);
    if (a.level_pan_blocks) {
        r |= VsSendDataRequest(d, 0x020000, 8);
        r |= VsSendDataRequest(d, 0x020060, 8);
    }
    for (int i = 0; i < VsEffectSlotCount(d); ++i) {
        // The slot stays without an algorithm until its answer names a valid one.
        audio::MixerSetVsEffectSlot(i, -1);
        // The slot number sits in the middle address byte, so slot 1 is 0x040100, and the answer
        // is matched to its slot by that byte.
        r |= VsSendDataRequest(d, 0x040000 | uint32_t(i) << 8, kEffectBytes);
    }
    r |= VsRequestMixer(d);
    // Cleared before the virtual track request, whose answer leads to the new event lists.
    d.song.current_vtrack.fill(0);
    for (VsTrackPlaylist& p : d.song.playlists)
        p.clear();
    r |= VsSendDataRequest(d, a.vtrack, d.model == VsModel::Vs1680 ? 16 : 8);
    return r;
}

void VsHandleReply(VsRecorderDevice& d, VsRequest& request) {
    if (VsHandleOverviewReply(d, request) || VsHandlePlaylistReply(d, request)) return;
    int h = d.header_length();
    // Limited to the buffer's real size, so the length checks below also bound every read of it.
    int received = std::min<int>(request.received, int(request.reply.size()));
    if (received < h) return;
    const uint8_t* reply = request.reply.data();
    if (reply[1] == 0x7E) return; // the identity reply was handled on arrival
    // The address is the last three bytes of the header, directly before the data.
    const uint8_t* addr = reply + h - 3;
    const uint8_t* data = reply + h;
    int n = received - h;
    uint32_t address = VsAddressOf(addr);
    switch (addr[0]) {
    case 0x00:
        if (addr[1] == 0x06) {
            if (addr[2] == 0x48) {
                if (n < 1) return;
                // The count decides the size of the map request; a count of zero asks for nothing
                // and leaves the song's tempos as they are.
                d.song.tempo_count = uint8_t(std::min<int>(data[0], kVsTempoEntries));
                if (d.song.tempo_count)
                    VsSendDataRequest(d, kTempoMapAddress, uint32_t(d.song.tempo_count) * kTempoEntryBytes);
                if (n >= 2) d.song.song_bytes[3] = data[1];
            } else if ((addr[2] == 0x49 || addr[2] == 0x4A) && n >= 1) {
                d.song.song_bytes[3] = data[0];
            }
        } else if (addr[1] == 0x00) {
            int third = addr[2];
            if (third == 0x00 || third == 0x04 || third == 0x14 || third == 0x15 || third == 0x20) {
                song_info(d, third, data, n);
            } else if (third >= int(kTempoMapAddress) &&
                       (third - int(kTempoMapAddress)) % kTempoEntryBytes == 0) {
                // The start must fall on an entry boundary: 0x38 is entry 1, being 16 bytes past
                // 0x28.
                tempo_map(d, (third - int(kTempoMapAddress)) / kTempoEntryBytes, data, n);
            }
        }
        break;
    case 0x01:
        area_01(d, address, data, n);
        break;
    case 0x02:
        area_02(d, address, data, n);
        break;
    case 0x03:
        if (addr[1] == 0 && addr[2] % 4 == 0 && addr[2] <= 0x2C) {
            // Each value takes four bytes. An answer at 0x08 with 9 bytes fills positions 2 and 3
            // and drops the last byte.
            for (int i = addr[2] / 4, k = 0; i < kVsPositionValues && (k + 1) * 4 <= n; ++i, ++k)
                d.song.positions[size_t(i)] = VsUnpack7(data + k * 4, 4);
        }
        break;
    case 0x04: {
        // A block too short for all its values changes nothing, so the settings are never half
        // replaced.
        if (n < kEffectValuesAt + 2 * kVsEffectValues) return;
        VsEffectSettings& e = d.song.effects[size_t(addr[1] & 3)];
        int32_t algorithm = VsUnpackSigned14(data);
        // An algorithm the model does not have is not kept: nothing may index the table with it.
        if (!VsAlgorithmOf(algorithm) || algorithm >= VsValueBySelector(d, 15)) {
            e.algorithm = -1;
            audio::MixerSetVsEffectSlot(addr[1] & 3, -1);
            return;
        }
        e.algorithm = int16_t(algorithm);
        for (int i = 0; i < kVsEffectValues; ++i)
            e.values[size_t(i)] = int16_t(VsUnpackSigned14(data + kEffectValuesAt + 2 * i));
        // Set last, once the algorithm and its values are both stored.
        audio::MixerSetVsEffectSlot(addr[1] & 3, e.algorithm);
        break;
    }
    case 0x05:
        // Other messages at the command address are ignored.
        if (address == kVsCommandAddress && n >= 2 && data[0] == 'A') VsPushError(d, data[1], addr);
        break;
    default:
        break;
    }
}

// Answers 1 once the read has been asked for, not when it is finished, and 0 without a device or
// while an earlier read is still queued.
int32_t VsReadSongOf(VsRecorderDevice* d, void (*callback)(intptr_t), intptr_t argument) {
    if (!d) return 0;
    // A read whose requests are all answered but left tracks incomplete (a lost packet) has ended:
    // only one still in the queue makes the next wait.
    if (d->transfer_state == -1 && !d->queue.empty()) {
        app::ShowAlert(1, kVsPleaseWaitAlert);
        return 0;
    }
    // Has to come before the request, which empties the queue state and clears the playlists.
    VsAskSaveOverviews(*d);
    RequestVsSong(*d);
    d->completion = callback;
    // Also the argument handed to apply_region_edits when edits are transmitted later.
    d->completion_arg = argument;
    return 1;
}

// An overview fetch at the head of the queue is reported by its own positions; otherwise progress
// is worked out from the commands still waiting. total and done may be null. The overview text
// lives in the device's status_text, so a later call can replace it.
const char* VsStatusTextOf(VsRecorderDevice* d, int32_t* total, int32_t* done) {
    int32_t t = 0, k = 0;
    const char* text = "";
    if (d && !d->queue.empty() && d->queue.front().tag == d->info->overview_letter) {
        const VsRequest& head = d->queue.front();
        for (const VsPlaceholderFile& p : d->placeholders)
            if (&p == head.owner) {
                if (total) *total = p.fetch_end;
                if (done) *done = p.fetch_position;
                d->status_text = kCreatingOverviewText + p.file.name;
                return d->status_text.c_str();
            }
    }
    if (d) {
        int h = d->header_length();
        int commands = 0, zeros = 0;
        for (const VsRequest& r : d->queue) {
            // Untagged requests and overview fetches are not part of the command progress.
            if (r.tag == 0 || r.tag == d->info->overview_letter) continue;
            ++commands;
            if (r.message[size_t(h)] == 0) ++zeros;
        }
        // When every counted command has a zero first data byte, nothing is reported as waiting.
        if (commands > 0 && zeros < commands) {
            // The queue knows only what is left, so the largest count seen stands for the total:
            // after a peak of 10, 4 remaining commands report 6 done.
            d->status_peak = std::max(d->status_peak, commands);
            t = d->status_peak;
            k = t - commands;
            text = kWaitingText;
        } else {
            // Reset so that the next batch is measured from its own size.
            d->status_peak = 0;
        }
    }
    if (total) *total = t;
    if (done) *done = k;
    return text;
}

} // namespace mizar::hardware::vs
