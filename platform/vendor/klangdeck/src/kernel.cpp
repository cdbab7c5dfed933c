#include "platform/vendor/klangdeck/kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/core/clock.h"

namespace mizar::platform::klangdeck {
namespace {

constexpr int kRegisters = 0x200 / 4;
constexpr int kAllocations = 64;
constexpr uint32_t kPage = 4096;
constexpr uint32_t kLinearBase = 0x40000000, kPhysicalBase = 0x10000000, kTableBase = 0x20000000,
                   kSlotSpan = 0x01000000;
constexpr uint32_t kMainControl1 = 0xfc, kMainControl2 = 0x100, kI2cTransfer = 0x8c, kEventStatus = 0x10c;
// Position registers of DMA channels 0..3, and their page-table and end registers.
constexpr uint32_t kPositionRegister[4] = {0x130, 0x12c, 0x138, 0x134};
constexpr uint32_t kEndRegister[4] = {0x98, 0xa4, 0xb0, 0xbc};
constexpr uint32_t kPageRegister[4] = {0x9c, 0xa8, 0xb4, 0xc0};
// Where audio channel j of a four-channel frame lies.
constexpr int kFrameOffset[4] = {0, 4, 2, 6};

struct Allocation {
    std::unique_ptr<uint8_t[]> memory;
    uint32_t bytes = 0;
};

// A channel's position in its low word and, in the high word, the count of ring events it raised
// (block boundaries crossed): one word, so a host read knows exactly which events it saw.
constexpr uint64_t PackPosition(uint32_t events, uint32_t position) {
    return uint64_t(events) << 32 | position;
}
constexpr uint32_t PositionOf(uint64_t word) {
    return uint32_t(word);
}
constexpr uint32_t EventsOf(uint64_t word) {
    return uint32_t(word >> 32);
}

struct Channel {
    std::atomic<bool> running{false};
    std::atomic<bool> manual{false};
    std::atomic<uint64_t> position{0};
    // The events the host has seen (read the position after them) and those it acknowledged
    // after handling them; the host is busy with the channel's ring while the two differ.
    std::atomic<uint32_t> seen{0};
    std::atomic<uint32_t> handled{0};
};

// Moves a channel to `bytes` and keeps its event count.
void SetPosition(Channel& ch, uint32_t bytes) {
    uint64_t word = ch.position.load(std::memory_order_relaxed);
    while (!ch.position.compare_exchange_weak(word, PackPosition(EventsOf(word), bytes),
                                              std::memory_order_release, std::memory_order_relaxed)) {
    }
}

struct Card {
    std::atomic<uint32_t> regs[kRegisters] = {};
    Channel channels[4];
    uint8_t eeprom[256] = {};
    uint32_t eeprom_at = 0;
    uint32_t clock_low = 0;
};

struct State {
    std::mutex lock; // main-thread requests
    Card cards[kMaxCards];
    Allocation allocations[kAllocations];
    std::atomic<uint8_t*> memory[kAllocations] = {};
    std::atomic<uint32_t> sizes[kAllocations] = {};
    std::unique_ptr<AudioDevice> audio;
    std::atomic<bool> in_step{false}; // a step reads or writes the rings
    // Counts resets, so that a thread's last position read from before one is not taken for its own.
    std::atomic<uint32_t> epoch{1};
    // As on the bus, a register access of the host orders its earlier writes to DMA memory
    // before what the card reads next: each request releases, each step acquires.
    std::atomic<uint32_t> host_accesses{0};
    int32_t audio_inputs = 0, audio_outputs = 0;
};
State& S() {
    static State s;
    return s;
}

// The last position read of each host thread that it has not acknowledged yet. A host handles
// the events of a channel after reading its position and acknowledges them (event status write)
// when it is done: the acknowledgement ends the handling of what that same thread read last.
struct HostRead {
    uint32_t epoch = 0;
    int card = -1, channel = -1;
    uint32_t events = 0;
};
thread_local HostRead t_read;

bool CardPresent(uint32_t card) {
    return card < uint32_t(std::min(Kernel().cards, kMaxCards));
}

void FillEeprom(int n) {
    Card& c = S().cards[n];
    std::memset(c.eeprom, 0xff, sizeof c.eeprom);
    const bool first = Kernel().card[n].first_variant;
    const uint32_t a = first ? kEepromIdFirst : 0x12345678u, b = first ? kEepromIdSecond : 0x9abcdef0u;
    for (int i = 0; i < 4; ++i) {
        c.eeprom[16 + 4 + i] = uint8_t(a >> (8 * i));
        c.eeprom[16 + 52 + i] = uint8_t(b >> (8 * i));
    }
}

// Finds the ring of a channel from its page register (the table address of an allocation; the
// ring begins on the allocation's second page).
uint8_t* Ring(const Card& c, int ch, uint32_t* length) {
    const uint32_t page = c.regs[kPageRegister[ch] / 4].load(std::memory_order_acquire);
    *length = c.regs[kEndRegister[ch] / 4].load(std::memory_order_acquire);
    if (*length == 0 || page < kTableBase) return nullptr;
    const uint32_t slot = (page - kTableBase) / kSlotSpan;
    if (slot >= uint32_t(kAllocations)) return nullptr;
    uint8_t* m = S().memory[slot].load(std::memory_order_acquire);
    if (m == nullptr || *length + kPage > S().sizes[slot].load(std::memory_order_acquire)) return nullptr;
    return m + kPage;
}

// The card moves on once the host has handled the events its channels raised. A host that read
// a position after an event is handling it until it acknowledges (bounded by
// `kHandlingLimitMs` for a host that never does); a host that has not looked at an event within
// `ms` is not polling, and the card goes on without it. Stopped channels are not waited for.
constexpr uint64_t kHandlingLimitMs = 2000;

void AwaitHost(Card& c, int32_t ms) {
    const uint64_t since = MicrosecondsNow();
    for (;;) {
        bool handling = false, unseen = false;
        for (Channel& ch : c.channels) {
            if (!ch.running.load(std::memory_order_acquire) || ch.manual.load(std::memory_order_acquire))
                continue;
            const uint32_t raised = EventsOf(ch.position.load(std::memory_order_relaxed));
            const uint32_t seen = ch.seen.load(std::memory_order_acquire);
            if (ch.handled.load(std::memory_order_acquire) != seen)
                handling = true;
            else if (seen != raised)
                unseen = true;
        }
        if (!handling && !unseen) return;
        const uint64_t waited = MicrosecondsNow() - since;
        if (waited >= (handling ? kHandlingLimitMs : uint64_t(std::max(ms, 0))) * 1000) return;
        SleepMicroseconds(100);
    }
}

// The playback device's thread: every running channel moves one device block; card 0's playback
// rings go to the device's outputs and its inputs into the capture ring.
void Step(void*, int half) {
    State& s = S();
    KernelSimulation& k = Kernel();
    for (int ci = 0; ci < std::min(k.cards, kMaxCards); ++ci)
        AwaitHost(s.cards[ci], k.event_wait_ms);
    // A channel stopped or fixed after this store is not touched below (seq_cst on both sides).
    s.in_step.store(true, std::memory_order_seq_cst);
    (void)s.host_accesses.load(std::memory_order_acquire);
    const int32_t n = s.audio->block();
    for (int out = 0; out < s.audio_outputs; ++out)
        std::fill_n(s.audio->Buffer(false, out, half), n, 0.0f);
    for (int ci = 0; ci < std::min(k.cards, kMaxCards); ++ci) {
        Card& c = s.cards[ci];
        for (int ch = 0; ch < 4; ++ch) {
            Channel& chan = c.channels[ch];
            if (!chan.running.load(std::memory_order_seq_cst) || chan.manual.load(std::memory_order_seq_cst))
                continue;
            uint32_t length = 0;
            uint8_t* ring = Ring(c, ch, &length);
            if (ring == nullptr || length < 8) continue;
            const uint64_t word = chan.position.load(std::memory_order_relaxed);
            const uint32_t pos = PositionOf(word);
            const uint32_t block_bytes = std::max(8u, (length & ~7u) / uint32_t(std::max(k.ring_blocks, 1)));
            if (ci == 0) {
                for (int32_t i = 0; i < n; ++i) {
                    uint8_t* frame = ring + (pos + uint32_t(i) * 8) % (length & ~7u);
                    for (int j = 0; j < 4; ++j) {
                        if (ch == 1 || ch == 3) {
                            const int out = (ch == 1 ? 0 : 4) + j;
                            if (out >= s.audio_outputs) continue;
                            int16_t v;
                            std::memcpy(&v, frame + kFrameOffset[j], 2);
                            s.audio->Buffer(false, out, half)[i] = float(v) / 32768.0f;
                        } else if (ch == 0 && j < 2 && j < s.audio_inputs) {
                            const float f = std::clamp(s.audio->Buffer(true, j, half)[i], -1.0f, 1.0f);
                            const int16_t v = int16_t(std::clamp(f * 32768.0f, -32768.0f, 32767.0f));
                            std::memcpy(frame + (j == 0 ? 6 : 2), &v, 2);
                        }
                    }
                }
            }
            const uint32_t next = (pos + uint32_t(n) * 8) % (length & ~7u);
            const uint32_t events = EventsOf(word) + (next / block_bytes != pos / block_bytes ? 1 : 0);
            // Only a test's fixing of the position writes it meanwhile: that one wins.
            uint64_t expected = word;
            chan.position.compare_exchange_strong(expected, PackPosition(events, next),
                                                  std::memory_order_release, std::memory_order_relaxed);
        }
    }
    for (int out = 0; out < 2 && out < s.audio_outputs; ++out)
        if (k.capture[out] != nullptr) {
            const int64_t from = k.captured.load(std::memory_order_relaxed);
            const float* src = s.audio->Buffer(false, out, half);
            float* to = k.capture[out].load(std::memory_order_acquire);
            const int64_t frames = k.capture_frames.load(std::memory_order_acquire);
            for (int32_t i = 0; to != nullptr && i < n && from + i < frames; ++i)
                to[from + i] = src[i];
        }
    if (k.capture[0] != nullptr)
        k.captured.store(std::min<int64_t>(k.captured.load() + n, k.capture_frames.load()),
                         std::memory_order_release);
    k.steps.fetch_add(1, std::memory_order_release);
    s.in_step.store(false, std::memory_order_seq_cst);
}

bool AnyRunning() {
    for (Card& c : S().cards)
        for (Channel& ch : c.channels)
            if (ch.running.load()) return true;
    return false;
}

void FollowRunState() {
    State& s = S();
    if (AnyRunning()) {
        if (s.audio) return;
        auto audio = AudioDeviceCreate(Kernel().playback_device);
        if (!audio) return;
        const int32_t rate = Kernel().clock_rate > 0 ? Kernel().clock_rate : 44100;
        s.audio_inputs = std::min(2, audio->MaxInputs());
        s.audio_outputs = std::min(8, audio->MaxOutputs());
        if (!audio->Open(rate, s.audio_inputs, s.audio_outputs, Kernel().device_block, &Step, nullptr))
            return;
        s.audio = std::move(audio);
        s.audio->Start();
    } else if (s.audio) {
        s.audio->Stop();
        s.audio->Close();
        s.audio.reset();
    }
}

void I2cTransfer(int ci, uint32_t word) {
    Card& c = S().cards[ci];
    if ((word & 0xff00ffffu) == 0xa000a1ecu) {
        c.eeprom_at = (word >> 16) & 0xff;
        return;
    }
    int bytes = word == 0xa8 || word == 0xa4 ? 3 : word == 0x90 ? 2 : word == 0x40 ? 1 : 0;
    if (bytes > 0) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint32_t(c.eeprom[(c.eeprom_at + uint32_t(i)) & 0xff]) << (24 - 8 * i);
        c.eeprom_at += uint32_t(bytes);
        c.regs[kI2cTransfer / 4].store(v);
        return;
    }
    if ((word & 0xff0000ffu) == 0xc40000e8u) {
        c.clock_low = word;
        return;
    }
    if ((word & 0xff) == 0x90 && (word >> 24) >= 24 && c.clock_low != 0) {
        const uint32_t n =
            ((c.clock_low >> 17) & 0x7f) | (((c.clock_low >> 8) & 0xff) << 7) | (((word >> 24) & 7) << 15);
        if (ci == 0) Kernel().clock_rate = int32_t(std::lround(double(n) * 250.0 / 256.0));
        c.clock_low = 0;
    }
}

void WriteRegister(int ci, uint32_t offset, uint32_t value) {
    Card& c = S().cards[ci];
    if (offset == kI2cTransfer) {
        I2cTransfer(ci, value);
        return;
    }
    for (int ch = 0; ch < 4; ++ch)
        if (offset == kPositionRegister[ch]) {
            if (!c.channels[ch].manual.load()) SetPosition(c.channels[ch], value);
            return;
        }
    if (offset == kMainControl1) {
        const uint32_t mask = value >> 16;
        const uint32_t old = c.regs[offset / 4].load();
        const uint32_t now = (old & ~mask) | (value & mask & 0xffff);
        c.regs[offset / 4].store(now);
        bool stopped = false;
        for (int ch = 0; ch < 4; ++ch) {
            const bool run = (now & (1u << ch)) != 0;
            if (c.channels[ch].running.load() && !run) stopped = true;
            c.channels[ch].running.store(run);
        }
        // A stopped channel's ring may be freed next: let a step that reads it end first.
        if (stopped)
            while (S().in_step.load(std::memory_order_seq_cst))
                SleepMilliseconds(0);
        FollowRunState();
        return;
    }
    if (offset == kEventStatus) {
        c.regs[offset / 4].store(value);
        // The acknowledgement ends this thread's handling of the position it read last (a channel
        // start or stop acknowledges nothing it read).
        if (t_read.epoch == S().epoch.load(std::memory_order_relaxed) && t_read.card == ci &&
            t_read.channel >= 0) {
            c.channels[t_read.channel].handled.store(t_read.events, std::memory_order_release);
            t_read.channel = -1;
        }
        return;
    }
    if (offset == kMainControl2 && value == 0xffffffffu) {
        c.regs[offset / 4].store(0xffffffffu); // uploads finish at once
        return;
    }
    c.regs[offset / 4].store(value);
}

// A host thread read the position of `ch` and saw `events`. A position read it did not
// acknowledge before this one needed no handling (the host's loop moved on without it).
void HostReadPosition(int ci, int ch, uint32_t events) {
    State& s = S();
    const uint32_t epoch = s.epoch.load(std::memory_order_relaxed);
    if (t_read.epoch == epoch && t_read.channel >= 0)
        s.cards[t_read.card].channels[t_read.channel].handled.store(t_read.events, std::memory_order_release);
    s.cards[ci].channels[ch].seen.store(events, std::memory_order_release);
    t_read = HostRead{epoch, ci, ch, events};
}

// `host`: a request of the host's (a test's look at a register is not).
uint32_t ReadRegister(int ci, uint32_t offset, bool host) {
    Card& c = S().cards[ci];
    for (int ch = 0; ch < 4; ++ch)
        if (offset == kPositionRegister[ch]) {
            const uint64_t word = c.channels[ch].position.load(std::memory_order_acquire);
            if (host) HostReadPosition(ci, ch, EventsOf(word));
            return PositionOf(word);
        }
    return c.regs[offset / 4].load(std::memory_order_acquire);
}

} // namespace

KernelSimulation& Kernel() {
    static KernelSimulation k;
    return k;
}

void KernelReset() {
    State& s = S();
    std::lock_guard guard(s.lock);
    // A step that waits for a host ends once no channel runs.
    for (Card& c : s.cards)
        for (Channel& ch : c.channels)
            ch.running.store(false);
    if (s.audio) {
        s.audio->Stop();
        s.audio->Close();
        s.audio.reset();
    }
    KernelSimulation& k = Kernel();
    k.~KernelSimulation();
    new (&k) KernelSimulation;
    for (int i = 0; i < kMaxCards; ++i) {
        Card& c = s.cards[i];
        for (auto& r : c.regs)
            r.store(0);
        for (Channel& ch : c.channels) {
            ch.manual.store(false);
            ch.position.store(0);
            ch.seen.store(0);
            ch.handled.store(0);
        }
        c.eeprom_at = c.clock_low = 0;
    }
    s.epoch.fetch_add(1, std::memory_order_relaxed);
    for (int i = 0; i < kAllocations; ++i) {
        s.memory[i].store(nullptr);
        s.sizes[i].store(0);
        s.allocations[i] = Allocation{};
    }
}

int32_t KernelOpen(const std::string& name) {
    KernelSimulation& k = Kernel();
    if (!k.installed || name != kKernelDeviceName) return -1;
    std::lock_guard guard(S().lock);
    for (int i = 0; i < kMaxCards; ++i)
        FillEeprom(i);
    return 1 + k.open_handles.fetch_add(1);
}

void KernelClose(int32_t handle) {
    if (handle > 0) Kernel().open_handles.fetch_sub(1);
}

uint8_t* KernelMemory(uint32_t linear) {
    if (linear < kLinearBase) return nullptr;
    const uint32_t slot = (linear - kLinearBase) / kSlotSpan, offset = (linear - kLinearBase) % kSlotSpan;
    if (slot >= uint32_t(kAllocations)) return nullptr;
    uint8_t* m = S().memory[slot].load(std::memory_order_acquire);
    return m != nullptr && offset < S().sizes[slot].load() ? m + offset : nullptr;
}

bool KernelRequest(int32_t handle, uint32_t code, uint32_t* words, int32_t count) {
    if (handle <= 0 || words == nullptr) return false;
    State& s = S();
    KernelSimulation& k = Kernel();
    std::lock_guard guard(s.lock);
    s.host_accesses.fetch_add(1, std::memory_order_release);
    switch (code) {
    case kRequestVersion:
        if (count < 1) return false;
        words[0] = k.version;
        return true;
    case kRequestRead:
    case kRequestWrite: {
        if (count < 3) return false;
        if (words[1] >= 0x200 || (words[1] & 3) != 0) {
            k.stray_accesses.fetch_add(1);
            return false;
        }
        if (!CardPresent(words[0])) return false;
        if (code == kRequestRead)
            words[2] = ReadRegister(int(words[0]), words[1], true);
        else
            WriteRegister(int(words[0]), words[1], words[2]);
        return true;
    }
    case kRequestConfig: {
        if (count < 4 || !CardPresent(words[0])) return false;
        const SimulatedCard& c = k.card[words[0]];
        const uint32_t offset = words[1] & 0xff;
        words[3] = offset == 0 ? c.vendor : offset == 2 ? c.device : 0;
        return true;
    }
    case kRequestAllocate: {
        if (count < 4) return false;
        const uint32_t pages = words[0];
        if (pages == 0 || pages > kSlotSpan / kPage) return false;
        for (int i = 0; i < kAllocations; ++i) {
            if (s.memory[i].load() != nullptr) continue;
            Allocation& a = s.allocations[i];
            a.bytes = pages * kPage;
            a.memory.reset(new (std::nothrow) uint8_t[a.bytes]());
            if (!a.memory) return false;
            s.sizes[i].store(a.bytes);
            s.memory[i].store(a.memory.get(), std::memory_order_release);
            words[1] = kPhysicalBase + uint32_t(i) * kSlotSpan;
            words[2] = kTableBase + uint32_t(i) * kSlotSpan;
            words[3] = kLinearBase + uint32_t(i) * kSlotSpan;
            k.allocations.fetch_add(1);
            return true;
        }
        return false;
    }
    case kRequestFree: {
        if (count < 4 || words[3] < kLinearBase) return false;
        const uint32_t slot = (words[3] - kLinearBase) / kSlotSpan;
        if (slot >= uint32_t(kAllocations) || s.memory[slot].load() == nullptr) return false;
        s.memory[slot].store(nullptr);
        s.sizes[slot].store(0);
        s.allocations[slot] = Allocation{};
        k.allocations.fetch_sub(1);
        return true;
    }
    default:
        return false;
    }
}

void KernelSetPosition(int card, int channel, int64_t bytes) {
    if (card < 0 || card >= kMaxCards || channel < 0 || channel > 3) return;
    Channel& c = S().cards[card].channels[channel];
    if (bytes < 0) {
        c.manual.store(false);
        return;
    }
    c.manual.store(true);
    SetPosition(c, uint32_t(bytes));
    // From here on the test owns the ring: a step that may still touch it ends first.
    while (S().in_step.load(std::memory_order_seq_cst))
        SleepMilliseconds(0);
}

uint32_t KernelRegister(int card, uint32_t offset) {
    if (card < 0 || card >= kMaxCards || offset >= 0x200) return 0;
    return ReadRegister(card, offset & ~3u, false);
}

} // namespace mizar::platform::klangdeck
