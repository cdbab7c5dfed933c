#include "capture_tap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "platform/midi/midi_ports.h"

namespace mizar::platform {

namespace {

// A bounded multi-producer ring of fixed slots (each slot's sequence number says whose turn it
// is). A message longer than one slot takes consecutive slots, claimed together, so the single
// reader finds its pieces side by side and in order.
constexpr size_t kSlots = 8192; // a power of two
constexpr size_t kPieceBytes = 52;

struct Slot {
    std::atomic<uint64_t> sequence{0};
    uint64_t time_us = 0;
    uint32_t total = 0; // the whole message's length, in its first piece
    uint16_t length = 0;
    bool long_message = false;
    uint8_t bytes[kPieceBytes] = {};
};

struct Tap {
    std::atomic<bool> enabled{false};
    std::atomic<uint64_t> head{0};
    uint64_t tail = 0; // the reader's own
    std::atomic<uint64_t> refused{0};
    std::array<Slot, kSlots> slots;
    Tap() {
        for (size_t i = 0; i < kSlots; ++i)
            slots[i].sequence.store(i, std::memory_order_relaxed);
    }
};

Tap& T() {
    static Tap tap;
    return tap;
}

size_t pieces_for(size_t count) {
    return count == 0 ? 1 : (count + kPieceBytes - 1) / kPieceBytes;
}

} // namespace

namespace detail {

void CaptureTapPush(const uint8_t* bytes, size_t count, bool long_message, uint64_t time_us) {
    Tap& t = T();
    if (!t.enabled.load(std::memory_order_acquire)) return;
    const size_t pieces = pieces_for(count);
    if (pieces > kSlots || count > UINT32_MAX) {
        t.refused.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    uint64_t pos = t.head.load(std::memory_order_relaxed);
    for (;;) {
        const uint64_t last = pos + pieces - 1;
        const uint64_t seq = t.slots[last % kSlots].sequence.load(std::memory_order_acquire);
        const int64_t diff = int64_t(seq) - int64_t(last);
        if (diff == 0) {
            // The reader frees slots in order, so every slot before `last` is free as well.
            if (t.head.compare_exchange_weak(pos, pos + pieces, std::memory_order_relaxed)) break;
        } else if (diff < 0) {
            t.refused.fetch_add(1, std::memory_order_relaxed);
            return;
        } else {
            pos = t.head.load(std::memory_order_relaxed);
        }
    }
    for (size_t i = 0; i < pieces; ++i) {
        Slot& s = t.slots[(pos + i) % kSlots];
        const size_t from = i * kPieceBytes;
        const size_t n = std::min(kPieceBytes, count - std::min(count, from));
        s.time_us = time_us;
        s.total = uint32_t(count);
        s.length = uint16_t(n);
        s.long_message = long_message;
        if (n) std::memcpy(s.bytes, bytes + from, n);
        s.sequence.store(pos + i + 1, std::memory_order_release);
    }
}

} // namespace detail

void MidiCaptureTapEnable(bool on) {
    if (on && !T().enabled.load()) T().refused.store(0);
    T().enabled.store(on, std::memory_order_release);
}

bool MidiCaptureTapEnabled() {
    return T().enabled.load(std::memory_order_acquire);
}

bool MidiCaptureTapPop(CapturedMessage& out) {
    Tap& t = T();
    const uint64_t pos = t.tail;
    Slot& first = t.slots[pos % kSlots];
    if (first.sequence.load(std::memory_order_acquire) != pos + 1) return false;
    const size_t pieces = pieces_for(first.total);
    // A long message is taken only once its last piece is there.
    const uint64_t last = pos + pieces - 1;
    if (t.slots[last % kSlots].sequence.load(std::memory_order_acquire) != last + 1) return false;
    out.long_message = first.long_message;
    out.time_us = first.time_us;
    out.bytes.clear();
    out.bytes.reserve(first.total);
    for (size_t i = 0; i < pieces; ++i) {
        Slot& s = t.slots[(pos + i) % kSlots];
        out.bytes.insert(out.bytes.end(), s.bytes, s.bytes + s.length);
        s.sequence.store(pos + i + kSlots, std::memory_order_release);
    }
    t.tail = pos + pieces;
    return true;
}

uint64_t MidiCaptureTapRefused() {
    return T().refused.load(std::memory_order_relaxed);
}

} // namespace mizar::platform
