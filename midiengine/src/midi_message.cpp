// Byte strings to engine units and on to their target.
#include "midiengine/midi_message.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "engine_state.h"
#include "midiengine/job_queue.h"
#include "midiengine/multitask.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/routing.h"
#include "midiengine/vs_link.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/model_state.h"

namespace mizar::midi {
namespace {

std::atomic<int> g_send_waits{0};
constexpr size_t kUnit = 6;
constexpr uint8_t kEnd[kUnit] = {0xff, 0xff, 0xff, 0x7f, 0, 0};

// Walks the bytes once; with out null it only counts. Every status byte opens a unit, so a run of
// bare status bytes makes one unit each.
size_t pack(const uint8_t* bytes, size_t count, uint32_t stamp, uint8_t* out) {
    size_t n = 0;
    uint8_t* unit = nullptr; // the unit being filled
    int filled = 0;          // data bytes in it
    int wanted = 0;          // data bytes a channel message still takes
    bool in_sysex = false;
    uint8_t status = 0;
    auto open = [&](uint8_t status) {
        unit = out ? out + n : nullptr;
        if (unit) {
            std::memset(unit, 0, kUnit);
            platform::put_le32(unit, stamp | status);
        }
        n += kUnit;
    };
    // Marks the SysEx's last unit as its end.
    auto close = [&]() {
        if (!in_sysex) return;
        in_sysex = false;
        if (!unit) return;
        bool head = !(unit[3] & 0x80);
        if (!head && filled < 6) unit[5] = uint8_t(0x80 | filled);
        unit[4] |= 0x80;
    };
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (b & 0x80) {
            close();
            wanted = 0;
            if (b == 0xF7) continue;
            open(b);
            status = b;
            filled = 0;
            if (b == 0xF0) {
                in_sysex = true;
                wanted = 2;
            } else if (b < 0xF0) {
                wanted = (b & 0xE0) == 0xC0 ? 1 : 2;
            } else if (b == 0xF1 || b == 0xF3) {
                wanted = 1;
            } else if (b == 0xF2) {
                wanted = 2;
            }
            continue;
        }
        if (wanted > 0) {
            // Head units: the first data byte in byte 5, the second in byte 4.
            bool one = (status & 0xE0) == 0xC0; // program change and channel pressure: byte 4
            if (unit) unit[one ? 4 : (filled == 0 ? 5 : 4)] = b;
            ++filled;
            if (--wanted == 0 && in_sysex) filled = 6; // the head is full; data goes on in new units
            continue;
        }
        if (!in_sysex) continue; // a stray data byte belongs to no message
        if (filled >= 6) {
            unit = out ? out + n : nullptr;
            if (unit) {
                std::memset(unit, 0, kUnit);
                unit[3] = 0x80;
            }
            n += kUnit;
            filled = 0;
        }
        if (unit) unit[filled] = uint8_t(b | (filled == 3 ? 0x80 : 0));
        ++filled;
    }
    close();
    if (out) std::memcpy(out + n, kEnd, kUnit);
    return n + kUnit;
}

uint32_t stamp_of(int32_t position) {
    if (position == 0) {
        song::SongArena* s = detail::EngineSong();
        if (s) position = SongWord(s, songhdr::kSongPosition);
    }
    return uint32_t(position) & 0x7fffff00u;
}

bool is_continuation(const uint8_t* u) {
    return (u[3] & 0x80) != 0;
}

size_t message_bytes(const uint8_t* u) {
    size_t n = kUnit;
    while (is_continuation(u + n))
        n += kUnit;
    return n;
}

int object_event(const uint8_t* event, int32_t object) {
    uint8_t* obj = detail::EngineObjectOrCurrent(object);
    if (!obj) return 1;
    DispatchToObjectProcessor(event, obj);
    return 0;
}

// One message (its head and continuation units, then the end unit) at once from this thread.
// The routing and the ports' buffers are the tick's: another thread sends with the ticks held off.
void send_now(uint32_t target, const uint8_t* event) {
    EngineTickPark park;
    uint32_t kind = target & 0x7FFF0000u;
    int number = int(int16_t(target & 0xFFFF));
    // At once means now, not at the play position's time in the position-stamped queue.
    ScheduledJobsDirectOn();
    if (kind == kTargetPort)
        SendToPortDirect(event, number);
    else if (kind == kTargetObject)
        object_event(event, number);
    else if (kind == kTargetMmc)
        MidiPortSendJob(event, InternalOutputPort());
    else
        MidiPortSendJob(event, 0);
    ScheduledJobsDirectOff();
}

// Posts one message as engine jobs; a message longer than a job carries goes in pieces that
// the port layer joins again (only the last piece holds the end mark).
int post_message(uint32_t target, const uint8_t* event, size_t bytes) {
    uint32_t kind = target & 0x7FFF0000u;
    int number = int(int16_t(target & 0xFFFF));
    int job = kJobSendEvent;
    intptr_t arg = 0;
    if (kind == kTargetPort) {
        arg = number;
    } else if (kind == kTargetObject) {
        job = kJobPlayEvent; // played as the track's controls play theirs, and recorded as they are
        arg = number;
    } else if (kind == kTargetMmc) {
        arg = InternalOutputPort();
    }
    constexpr size_t kPiece = (kMultitaskJobBytes / kUnit - 1) * kUnit;
    for (size_t at = 0; at < bytes; at += kPiece) {
        uint8_t piece[kPiece + kUnit];
        size_t n = bytes - at < kPiece ? bytes - at : kPiece;
        std::memcpy(piece, event + at, n);
        std::memcpy(piece + n, kEnd, kUnit);
        if (PostMultitaskJobArgs(job, reinterpret_cast<intptr_t>(piece), arg, 0) != 0) return 1;
    }
    return 0;
}

} // namespace

int32_t MidiBytesLength(const uint8_t* bytes, int32_t length, int32_t available) {
    if (length >= 0) return length < available ? length : available;
    if (!bytes || available < 1) return 0;
    int32_t n = 1;
    while (n < available && !(bytes[n] & 0x80))
        ++n;
    return n < available ? n + 1 : n;
}

size_t PackedMidiBytes(const uint8_t* bytes, size_t count) {
    return pack(bytes, count, 0, nullptr);
}

size_t PackMidiBytes(const uint8_t* bytes, size_t count, int32_t position, uint8_t* out) {
    return pack(bytes, count, uint32_t(position) & 0x7fffff00u, out);
}

uint16_t MidiSendBytes(uint32_t target, int32_t length, int32_t position, const uint8_t* bytes) {
    int32_t n = MidiBytesLength(bytes, length);
    if (n == 0) return 0;
    if (!bytes) return kSendFailed;
    uint32_t stamp = stamp_of(position);
    bool immediate = (target & kTargetImmediate) || !detail::EngineSong();
    if (immediate) {
        if (n > kImmediateMaxBytes) return kSendFailed;
        // At most one unit per byte and the end unit: no allocation on the engine thread.
        uint8_t units[(kImmediateMaxBytes + 1) * kUnit];
        size_t used = pack(bytes, size_t(n), stamp, units);
        for (size_t at = 0; at + kUnit < used;) {
            size_t m = message_bytes(units + at);
            uint8_t saved[kUnit];
            std::memcpy(saved, units + at + m, kUnit);
            std::memcpy(units + at + m, kEnd, kUnit);
            send_now(target, units + at);
            std::memcpy(units + at + m, saved, kUnit);
            at += m;
        }
        return 0;
    }
    std::vector<uint8_t> units;
    try {
        units.resize(pack(bytes, size_t(n), 0, nullptr));
    } catch (const std::bad_alloc&) {
        return kSendFailed;
    }
    size_t used = pack(bytes, size_t(n), stamp, units.data());
    for (size_t at = 0; at + kUnit < used;) {
        size_t m = message_bytes(units.data() + at);
        if (post_message(target, units.data() + at, m) != 0) return kSendFailed;
        at += m;
    }
    g_send_waits.fetch_add(1);
    const int timed_out = WaitEngineJobsDone(kSendWaitMs);
    g_send_waits.fetch_sub(1);
    // A caller sending a series must hear of it, or the rest would follow out of order.
    return timed_out ? kSendFailed : 0;
}

int MidiSendWaitCount() {
    return g_send_waits.load();
}

} // namespace mizar::midi
