/*
 * Holds back port sends: inside a DeferredSendScope SendsDeferred is true for that thread,
 * DeferPortSend copies events into a shared ring, and DeferredSendsFlush sends them later in the
 * same order. The two ring counters keep counting up and are reduced to the buffer size on access,
 * so their difference is the number of bytes held. One thread may queue and one may flush at a
 * time, as neither counter is claimed before use.
 */
#include "midiengine/deferred_sends.h"

#include <cstring>

#include "midiengine/routing.h"

namespace mizar::midi {

namespace {

constexpr size_t kUnit = 6;
constexpr size_t kHeader = 4; // port (16 bits), unit count (16 bits)

struct Ring {
    uint8_t bytes[kDeferredSendBytes];
    std::atomic<size_t> write{0}, read{0};
    DeferredSendCounters counters;
};

Ring& R() {
    static Ring r;
    return r;
}

thread_local bool t_deferred = false;

void put(Ring& r, size_t at, const uint8_t* from, size_t n) {
    for (size_t i = 0; i < n; ++i)
        r.bytes[(at + i) % kDeferredSendBytes] = from[i];
}
void get(const Ring& r, size_t at, uint8_t* to, size_t n) {
    for (size_t i = 0; i < n; ++i)
        to[i] = r.bytes[(at + i) % kDeferredSendBytes];
}

// Bit 7 of a unit's fourth byte marks a continuation. Counting stops one past the limit, which
// DeferPortSend refuses as too long.
int units_of(const uint8_t* event) {
    int n = 1;
    while (n <= kDeferredSendMaxUnits && (event[size_t(n) * kUnit + 3] & 0x80))
        ++n;
    return n;
}

} // namespace

DeferredSendCounters& DeferredSends() {
    return R().counters;
}

// Keeping the previous state lets scopes nest.
DeferredSendScope::DeferredSendScope() : saved_(t_deferred) {
    t_deferred = true;
}
DeferredSendScope::~DeferredSendScope() {
    t_deferred = saved_;
}
bool SendsDeferred() {
    return t_deferred;
}

bool DeferPortSend(const uint8_t* event, int port) {
    Ring& r = R();
    const int units = units_of(event);
    const size_t need = kHeader + size_t(units) * kUnit;
    const size_t w = r.write.load(std::memory_order_relaxed);
    if (units > kDeferredSendMaxUnits ||
        need > kDeferredSendBytes - (w - r.read.load(std::memory_order_acquire))) {
        r.counters.refused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const uint8_t header[kHeader] = {uint8_t(port), uint8_t(port >> 8), uint8_t(units), uint8_t(units >> 8)};
    put(r, w, header, kHeader);
    put(r, w + kHeader, event, size_t(units) * kUnit);
    r.write.store(w + need, std::memory_order_release);
    r.counters.queued.fetch_add(1, std::memory_order_relaxed);
    return true;
}

int DeferredSendsFlush() {
    Ring& r = R();
    static constexpr uint8_t kEnd[kUnit] = {0xff, 0xff, 0xff, 0x7f, 0, 0};
    uint8_t event[(kDeferredSendMaxUnits + 1) * kUnit];
    int sent = 0;
    size_t at = r.read.load(std::memory_order_relaxed);
    // The end is read once, so events queued during the flush wait for the next one.
    const size_t end = r.write.load(std::memory_order_acquire);
    while (at != end) {
        uint8_t header[kHeader];
        get(r, at, header, kHeader);
        // The cast restores the sign: port -1 is stored as two ff bytes.
        const int port = int(int16_t(header[0] | header[1] << 8));
        const size_t units = size_t(header[2] | header[3] << 8);
        get(r, at + kHeader, event, units * kUnit);
        // The closing unit's fourth byte is 7f, so a continuation scan stops there.
        std::memcpy(event + units * kUnit, kEnd, kUnit);
        at += kHeader + units * kUnit;
        // Room is given back before the send, which may take a while on a real port.
        r.read.store(at, std::memory_order_release);
        MidiPortSend(event, port);
        ++sent;
    }
    r.counters.sent.fetch_add(uint32_t(sent), std::memory_order_relaxed);
    return sent;
}

// Drops what is queued without sending it.
void DeferredSendsReset() {
    Ring& r = R();
    r.read.store(r.write.load());
    r.counters.queued = 0;
    r.counters.sent = 0;
    r.counters.refused = 0;
}

} // namespace mizar::midi
