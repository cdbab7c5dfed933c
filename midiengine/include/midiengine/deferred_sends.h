#pragma once
// Port sends of a tick that runs on the audio callback. The port layer takes locks (and may
// write a port's guard to the profile), so such a tick only queues what it sends; the next tick
// on another thread sends it, in order. One ring, one producer and one consumer at a time: only
// one thread runs a tick.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace mizar::midi {

constexpr size_t kDeferredSendBytes = size_t(1) << 16;
// The longest event the ring takes, in units (a first unit and its continuation units).
constexpr int kDeferredSendMaxUnits = 1024;

struct DeferredSendCounters {
    std::atomic<uint32_t> queued{0};
    std::atomic<uint32_t> sent{0};
    std::atomic<uint32_t> refused{0}; // no room, or an event longer than the ring takes
};
DeferredSendCounters& DeferredSends();

// While one is alive on a thread, port sends made on that thread are queued.
class DeferredSendScope {
public:
    DeferredSendScope();
    ~DeferredSendScope();
    DeferredSendScope(const DeferredSendScope&) = delete;
    DeferredSendScope& operator=(const DeferredSendScope&) = delete;

private:
    bool saved_;
};
bool SendsDeferred();

// Queues one event (its units up to the end of its continuation units) for a port. Real-time
// safe; false when the ring has no room for it (counted, nothing queued).
bool DeferPortSend(const uint8_t* event, int port);
// Sends what is queued through the port layer; never on the audio callback. Answers the count.
int DeferredSendsFlush();
// Drops what is queued (the ports closed); tests start from an empty ring with it too.
void DeferredSendsReset();

} // namespace mizar::midi
