#pragma once
// The module's buffer of outgoing MIDI. A byte that would not fit sends what is held first, so
// the bytes leave in order and nothing is written past the end.
#include <cstdint>

namespace mizar::control {

constexpr int kOutputBufferBytes = 2000;

struct OutputBuffer {
    uint8_t bytes[kOutputBufferBytes] = {};
    int position = 0;
    int batching = 0; // above 0: flushes wait for the end of the batch
    void (*send)(const uint8_t* bytes, int32_t count) = nullptr;

    void Flush(bool force = false) {
        if (position == 0 || (batching > 0 && !force) || !send) return;
        send(bytes, position);
        position = 0;
    }
    void Append(uint8_t b) {
        if (position >= kOutputBufferBytes) Flush(true);
        if (position >= kOutputBufferBytes) return; // no sender: the byte cannot be kept
        bytes[position++] = b;
    }
};

} // namespace mizar::control
