// Building messages and keeping the request queue.
#include <algorithm>
#include <cstring>

#include "hardware/vs/vs_device.h"
#include "midiengine/vs_link.h"

namespace mizar::hardware::vs {
namespace {

// Where the command byte and the address sit in a Roland message of this model.
int command_at(const VsRecorderDevice& d) {
    return d.header_length() - 4;
}
int address_at(const VsRecorderDevice& d) {
    return d.header_length() - 3;
}

bool is_roland(const VsRequest& r) {
    return r.length > 4 && r.message[1] == kRolandId;
}

// The data bytes are left out of the comparison, so two data sets to one address match whatever
// values they carry. Equal lengths let the newer message take the older one's place without
// changing its length field.
bool same_target(const VsRecorderDevice& d, const VsRequest& a, const VsRequest& b) {
    int c = command_at(d);
    return a.tag == b.tag && a.reply_size == b.reply_size && a.length == b.length && a.message[size_t(c)] == b.message[size_t(c)] &&
           std::memcmp(a.message.data() + c + 1, b.message.data() + c + 1, 3) == 0;
}

void write_framing(const VsRecorderDevice& d, uint8_t* message) {
    message[0] = 0xF0;
    message[1] = kRolandId;
    message[2] = d.device_id;
    if (d.info->zero_after_device) {
        message[3] = 0x00;
        message[4] = d.current_model_id();
    } else {
        message[3] = d.current_model_id();
    }
}

} // namespace

// length counts the header and data already in the message; the checksum and F7 go behind them,
// hence the two bytes of room. A length of 9 puts them at 9 and 10 and queues 11 bytes. Only a
// request with neither reply nor tag may replace an equal one in the queue.
int32_t VsBuildSysex(VsRecorderDevice& d, uint8_t* message, int length, int32_t reply_size, uint8_t tag) {
    if (length < d.header_length() || length + 2 > d.info->capacity) return kVsParamError;
    write_framing(d, message);
    int a = address_at(d);
    // Summed from the address on, so stamp_ids can change the device and model ids later without
    // spoiling it.
    message[length] = RolandChecksum(message + a, size_t(length - a));
    message[length + 1] = 0xF7;
    VsRequest r;
    std::memcpy(r.message.data(), message, size_t(length + 2));
    r.length = length + 2;
    r.reply_size = reply_size;
    r.tag = tag;
    VsQueueInsert(d, std::move(r), reply_size == 0 && tag == 0);
    return 0;
}

int32_t VsSendDataSet(VsRecorderDevice& d, uint32_t address, int count, const uint8_t* data) {
    int h = d.header_length();
    if (count < 0 || h + count + 2 > d.info->capacity) return kVsParamError;
    uint8_t m[kVsMaxMessage] = {};
    m[command_at(d)] = kVsDataSet;
    VsPutAddress(m + address_at(d), address);
    if (count) std::memcpy(m + h, data, size_t(count));
    return VsBuildSysex(d, m, h + count, 0, 0);
}

int32_t VsSendDataSetByte(VsRecorderDevice& d, uint32_t address, uint8_t value) {
    return VsSendDataSet(d, address, 1, &value);
}

int32_t VsSendDataRequest(VsRecorderDevice& d, uint32_t address, uint32_t size) {
    int h = d.header_length();
    uint8_t m[kVsMaxMessage] = {};
    m[command_at(d)] = kVsDataRequest;
    VsPutAddress(m + address_at(d), address);
    VsPack7(m + h, size, 3);
    // The answer is stored with its header, so reply_size counts both: 16 data bytes behind an
    // 8-byte header make 24.
    return VsBuildSysex(d, m, d.info->data_request_length, int32_t(size) + h, 0);
}

// A command travels as a data set to kVsCommandAddress with the command number as its first data
// byte. A packet_size below 1 leaves the reply size at 0, so no reply buffer is made.
int32_t VsSendCommandBlock(VsRecorderDevice& d, uint8_t command, const uint8_t* parameters, int length,
                           int32_t packet_size, uint8_t tag) {
    int h = d.header_length();
    if (!parameters) length = 0;
    // A command whose parameters would not fit a request is refused, as data sets are.
    if (length < 0 || h + 1 + length + 2 > d.info->capacity) return kVsParamError;
    uint8_t m[kVsMaxMessage] = {};
    m[command_at(d)] = kVsDataSet;
    VsPutAddress(m + address_at(d), kVsCommandAddress);
    m[h] = command;
    if (length) std::memcpy(m + h + 1, parameters, size_t(length));
    return VsBuildSysex(d, m, h + 1 + length, packet_size >= 1 ? packet_size + h : 0, tag);
}

// Goes straight to MIDI, past the queue, so no reply is matched to it and no deadline is set.
int32_t VsSendSysexNow(const uint8_t* message, int length) {
    midi::MidiSendBytes(0, midi::kInternalSysExDestination, 0, message, size_t(length));
    return 0;
}

void VsQueueInsert(VsRecorderDevice& d, VsRequest r, bool replace_same) {
    r.owner = d.pending_owner;
    // The owner belongs to this one request; clearing it keeps the next insert from inheriting it.
    d.pending_owner = nullptr;
    if (r.reply_size >= 1) {
        // The reply buffer starts as the message's header; a packet reply also holds the letter,
        // the track field and packet number 0, so a command that completes without any packet
        // reads as an empty packet of its own letter.
        r.reply.assign(size_t(r.reply_size), 0);
        int h = d.header_length();
        std::memcpy(r.reply.data(), r.message.data(), size_t(std::min(h, r.reply_size)));
        // The track field is one byte on the VS-880 and two on the others. With an 8-byte header
        // and a one-byte track, the letter sits at 8, the track at 9 and the packet number at 10
        // and 11.
        int track_bytes = d.model == VsModel::Vs880 ? 1 : 2;
        if (r.tag != 0 && r.tag != kVsCommandTag && r.reply_size >= h + 1 + track_bytes + 2) {
            r.reply[size_t(h)] = r.tag;
            for (int i = 0; i < track_bytes; ++i)
                r.reply[size_t(h + 1 + i)] = r.message[size_t(h + 1 + i)];
            r.reply[size_t(h + 1 + track_bytes)] = 0;
            r.reply[size_t(h + 2 + track_bytes)] = 0;
        }
    }
    if (replace_same && is_roland(r)) {
        for (VsRequest& q : d.queue) {
            // A request already sent is skipped, since its old bytes are out. Otherwise the new
            // bytes go into the old place in the queue, so repeated changes of one parameter cost
            // a single message.
            if (q.state != -1 && is_roland(q) && same_target(d, q, r)) {
                q.message = r.message;
                return;
            }
        }
    }
    uint8_t letter = d.info->overview_letter;
    // Overview requests yield to the others: a new request goes in front of the first overview
    // request not yet sent. With an awaited head H and overview requests B B, the queue becomes H,
    // new, B, B.
    if (r.tag != letter) {
        auto it = std::find_if(d.queue.begin(), d.queue.end(),
                               [&](const VsRequest& q) { return q.tag == letter && q.state == 0; });
        if (it != d.queue.end()) {
            d.queue.insert(it, std::move(r));
            return;
        }
    }
    d.queue.push_back(std::move(r));
}

void VsQueueDropHead(VsRecorderDevice& d) {
    if (!d.queue.empty()) d.queue.pop_front();
    // The budget counts the checksum failures of one head, so the next head starts with a full
    // one.
    d.checksum_budget = kVsChecksumBudget;
}

// Keeping an awaited head lets its answer still find its request. transfer_state drops to 0 either
// way, and the playlist calls then report not ready.
void VsQueueFlush(VsRecorderDevice& d, bool keep_awaited_head) {
    if (keep_awaited_head && !d.queue.empty() && d.queue.front().state == -1) {
        // Its late packets are discarded once it no longer serves an overview job.
        d.queue.erase(std::next(d.queue.begin()), d.queue.end());
        d.queue.front().owner = nullptr;
    } else {
        d.queue.clear();
        d.checksum_budget = kVsChecksumBudget;
    }
    d.completion = nullptr;
    d.completion_arg = 0;
    d.transfer_state = 0;
}

void VsQueueMmcStop(VsRecorderDevice& d, bool open_transmission) {
    // One waiting stop is enough; it is known by the 7F in its second byte.
    bool queued = std::any_of(d.queue.begin(), d.queue.end(),
                              [](const VsRequest& q) { return q.length > 1 && q.message[1] == 0x7F; });
    if (!queued) {
        VsRequest r;
        // Before recognition the stop goes to device 7F, which MMC defines as all devices;
        // stamp_ids puts in the learnt id if the stop is still queued by then.
        const uint8_t stop[6] = {0xF0, 0x7F, uint8_t(d.recognised ? d.device_id : 0x7F), 0x06, 0x01, 0xF7};
        std::memcpy(r.message.data(), stop, sizeof stop);
        r.length = sizeof stop;
        VsQueueInsert(d, std::move(r), false);
    }
    if (open_transmission && d.edits_pending) {
        d.edits_pending = false;
        VsSendCommandBlock(d, 0, nullptr, 0, 0, kVsCommandTag);
    }
}

bool VsPushError(VsRecorderDevice& d, uint8_t code, const uint8_t* address) {
    if (code == 0) return true;
    if (d.errors.full()) {
        ++d.errors.refused;
        return false;
    }
    // The address fills the upper 24 bits and the low byte stays 0: 01 02 03 gives 0x01020300. For
    // the command address the caller must supply a fourth byte, which goes into the low one.
    uint32_t a = VsAddressOf(address);
    uint32_t word = a << 8;
    if (a == kVsCommandAddress) word |= address[3]; // the command number follows the address
    d.errors.entries[d.errors.write] = {code, word};
    d.errors.write = uint8_t((d.errors.write + 1) % kVsErrorRingSize);
    if (code == kVsErrorBusy) d.busy_wait = d.now() + kVsBusyMs;
    return true;
}

} // namespace mizar::hardware::vs
