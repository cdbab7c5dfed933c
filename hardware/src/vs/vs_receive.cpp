// Assembling received SysEx into messages and matching them to the head request.
#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "audio/mixer/config_update.h"
#include "hardware/vs/vs_device.h"
#include "midiengine/vs_link.h"

namespace mizar::hardware::vs {
namespace {

constexpr const char* kTooLongAlert = "[1][VS Message is too long!][Ok]";

// The pairs work both ways: on the VS-880 a request tagged D also accepts G, and one tagged G
// accepts D. A letter without a pair gives 0.
uint8_t partner_of(const VsRecorderDevice& d, uint8_t tag) {
    for (const auto& p : d.info->partners) {
        if (p[0] == tag) return p[1];
        if (p[1] == tag) return p[0];
    }
    return 0;
}

// Learnt ids go into every queued Roland message; an MMC stop takes the device id only.
void stamp_ids(VsRecorderDevice& d, VsRequest& r) {
    if (r.length < 5) return;
    if (r.message[1] == kRolandId) {
        r.message[2] = d.device_id;
        r.message[d.info->zero_after_device ? 4 : 3] = d.model_id;
    } else if (r.message[1] == 0x7F) {
        r.message[2] = d.device_id;
    }
}

// Needs a non-empty queue, since the head is the request this identity reply answers and is marked
// done here. The ids must be stored before stamp_ids copies them into the requests behind it,
// which were framed without them.
void recognise(VsRecorderDevice& d, const uint8_t* m) {
    d.device_id = m[2];
    d.model_id = m[6];
    d.recognised = true;
    if (d.not_recognised_answer) {
        app::ShowAlert(1, d.info->recognised_alert);
        d.not_recognised_answer = 0;
    }
    // Later SysEx is taken from the port the recorder answered on.
    midi::SetVsInputPort(int16_t(midi::VsLastSysExPort()));
    audio::RequestAudioConfigUpdate();
    d.queue.front().state = 1;
    for (auto it = std::next(d.queue.begin()); it != d.queue.end(); ++it)
        stamp_ids(d, *it);
    VsSendCommandBlock(d, 0, nullptr, 0, 0, kVsCommandTag);
}

// The last stored byte has to be the checksum, so len must not include a closing F7. The sum
// covers the address and the data, as in VsBuildSysex.
bool checksum_ok(const VsRecorderDevice& d, const uint8_t* m, int len) {
    int a = d.header_length() - 3;
    if (len < a + 1) return false;
    return m[len - 1] == RolandChecksum(m + a, size_t(len - 1 - a));
}

void handle_head_reply(VsRecorderDevice& d, VsRequest& head, const uint8_t* m, int len) {
    int h = d.header_length();
    int data_end = len - 1; // the checksum is not data
    if (head.tag != 0) {
        if (data_end <= h) return;
        uint8_t letter = m[h];
        if (letter == kVsReplyComplete) {
            head.state = 1;
        } else if (letter == kVsReplyFailed) {
            // The head stays awaited here; show_errors decides later whether it is rearmed,
            // dropped or flushed. A report without a code byte passes 0, which VsPushError
            // ignores.
            VsPushError(d, data_end > h + 1 ? m[h + 1] : 0, head.message.data() + h - 3);
        } else if ((letter == head.tag || letter == partner_of(d, head.tag)) && head.has_reply()) {
            // A packet is handed on when the next one arrives, and the last one after the head is
            // complete, so one reply buffer serves the whole series. The handler must leave the
            // head in the queue, because it is filled right afterwards.
            if (head.received > 0) {
                if (d.handlers.reply) d.handlers.reply(d, head);
                head.received = 0;
            }
            int n = std::min(data_end, head.reply_size);
            std::memcpy(head.reply.data(), m, size_t(n));
            head.received = n;
        }
        return;
    }
    if (!head.has_reply()) return;
    if (head.received == 0) {
        std::memcpy(head.reply.data(), m, size_t(h));
        head.received = h;
    }
    int n = std::min(data_end - h, head.reply_size - head.received);
    if (n > 0) {
        std::memcpy(head.reply.data() + head.received, m + h, size_t(n));
        head.received += n;
        // An answer may be split over several messages, each with its own address. Moving the
        // expected address on lets the next one match: after 64 bytes from 10 00 60 it is 10 01
        // 20.
        VsAdvanceAddress(head.message.data() + h - 3, uint32_t(n));
    }
    if (head.received >= head.reply_size) {
        // The address went forward with the answer; the request keeps the one it asked for.
        std::memcpy(head.message.data() + h - 3, head.reply.data() + h - 3, 3);
        head.state = 1;
    }
}

} // namespace

void VsSysexInput(const uint8_t* bytes, int count) {
    VsRecorderDevice* d = nullptr;
    for (int m = 1; m <= kVsModelCount && !d; ++m)
        d = VsDeviceOf(VsModel(m));
    if (!d || !bytes || count <= 0) return;
    if (bytes[0] == 0xF0) {
        // The ids are kept on the device because continuing pieces have no header and are routed
        // by what the opening F0 piece told. An identity reply has them at bytes 5 and 6, a Roland
        // message at 1 and 3, or at 4 when byte 3 is 0.
        d->in_manufacturer = d->in_tag = 0;
        if (count >= 2 && bytes[1] == 0x7E) {
            if (count >= 7) {
                d->in_manufacturer = bytes[5];
                d->in_tag = bytes[6];
            }
        } else if (count >= 4) {
            d->in_manufacturer = bytes[1];
            d->in_tag = bytes[3];
            if (d->in_tag == 0) d->in_tag = count >= 5 ? bytes[4] : 0;
        }
    }
    if (d->in_manufacturer == kRolandId) VsReceiveSysex(*d, bytes, count, d->in_tag);
}

void VsReceiveSysex(VsRecorderDevice& d, const uint8_t* bytes, int count, uint8_t tag) {
    if (count < 0 || (count > 0 && !bytes)) return;
    bool ours = d.model_id ? tag == d.model_id : tag == d.info->model_id;
    if (!ours) return;
    bool first = count > 0 && (bytes[0] & 0x80);
    if (first) {
        // A status byte ends whatever was being collected, so the old message is handled before a
        // new one starts. A piece that begins with F7 does only that.
        VsHandleMessage(d);
        if (bytes[0] != 0xF0) return;
    } else if (d.receive_count == 0) {
        return;
    }
    // Checked before the bytes go in, so a piece can never write past the buffer.
    if (d.receive_count + count > kVsReceiveBytes) {
        d.receive_count = 0;
        ++d.oversize_drops;
        app::ShowAlert(1, kTooLongAlert);
        return;
    }
    if (count) std::memcpy(d.receive.data() + d.receive_count, bytes, size_t(count));
    d.receive_count += count;
    // A continuing piece of six bytes leaves the message open; any other size ends it, an empty
    // piece included. An open message is closed by the next status byte or when the reply deadline
    // passes.
    if (!first && count != 6) VsHandleMessage(d);
    // Each piece taken restarts the wait. 0 means no deadline, so a sum that comes out as 0
    // becomes 1.
    d.reply_deadline = d.now() + kVsReplyMs;
    if (d.reply_deadline == 0) d.reply_deadline = 1;
}

void VsHandleMessage(VsRecorderDevice& d) {
    int len = d.receive_count;
    d.receive_count = 0;
    int h = d.header_length();
    if (len <= h) return;
    // A copy: handlers called from here may queue requests, and the buffer is the device's.
    uint8_t m[kVsReceiveBytes];
    std::memcpy(m, d.receive.data(), size_t(len));

    // A completed head is delivered before the new message is matched, so that the message meets
    // the request behind it. The state is read again because the handler may have rearmed or
    // removed the head.
    if (!d.queue.empty() && d.queue.front().state > 0) {
        VsRequest& head = d.queue.front();
        if (d.handlers.reply) d.handlers.reply(d, head);
        if (!d.queue.empty() && d.queue.front().state > 0) VsQueueDropHead(d);
    }
    bool roland = m[1] == kRolandId;
    int c = h - 4, a = h - 3;
    if (d.queue.empty()) {
        // Nothing asked for: the user changed something on the recorder, or it reports an error.
        if (!roland || m[c] != kVsDataSet || !checksum_ok(d, m, len)) return;
        if (VsAddressOf(m + a) != kVsCommandAddress) {
            if (d.handlers.parameter_change) d.handlers.parameter_change(d, m, len);
        } else if (len - 1 > h + 1 && m[h] == kVsReplyFailed) {
            VsPushError(d, m[h + 1], m + a);
        }
        return;
    }
    // Identity replies carry no Roland checksum, so they are taken before the checksum test.
    if (m[1] == 0x7E) {
        const uint8_t want[5] = {0x06, 0x02, kRolandId, d.info->model_id, d.info->identity_byte7};
        if (len >= 8 && !d.recognised && std::memcmp(m + 3, want, 5) == 0) recognise(d, m);
        return;
    }
    VsRequest& head = d.queue.front();
    if (!checksum_ok(d, m, len)) {
        head.rearm();
        // Once the budget is used up, each further bad message for this head also reports an
        // error, until VsQueueDropHead or a full flush refills it.
        if (--d.checksum_budget <= 0) VsPushError(d, kVsErrorChecksum, head.message.data() + a);
        return;
    }
    // Only an awaited head takes an answer, and only from the address it expects; other messages
    // are passed over.
    if (head.state == -1 && std::memcmp(m + a, head.message.data() + a, 3) == 0) handle_head_reply(d, head, m, len);
}

} // namespace mizar::hardware::vs
