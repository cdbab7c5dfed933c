#pragma once
// The Klangdeck cards' kernel driver, opened by name and driven with requests on 32-bit word
// buffers (the same buffer in and out). Up to three cards are simulated: PCI configuration space,
// the bridge's registers, DMA memory with page tables, DMA positions that move while a channel
// runs (at the rate the card's clock was programmed to, in blocks of the playback device), and
// an I2C EEPROM. Card 0's playback rings play on a platform audio device ("Null" unless a test
// names another); its inputs fill the capture ring. As the interrupt of a real card does, an event
// hands each ring block over: the card does not run on into memory the host is still filling or
// reading, so the simulation keeps in step on a loaded machine (it is not real time).
#include <atomic>
#include <cstdint>
#include <string>

namespace mizar::platform::klangdeck {

constexpr const char* kKernelDeviceName = "\\\\.\\Vkd8D.vxd";
constexpr uint32_t kKernelVersion = 0x103;
constexpr uint32_t kRequestVersion = 999, kRequestRead = 300, kRequestWrite = 400, kRequestConfig = 500,
                   kRequestAllocate = 100, kRequestFree = 200;
constexpr int kMaxCards = 3;
// The identification words of the first variant's EEPROM record (bytes 4-7 and 52-55 of the
// 56 bytes at EEPROM address 16).
constexpr uint32_t kEepromIdFirst = 0x4b444b31, kEepromIdSecond = 0x31303437;

// A handle (positive) or -1.
int32_t KernelOpen(const std::string& name);
void KernelClose(int32_t handle);
bool KernelRequest(int32_t handle, uint32_t code, uint32_t* words, int32_t count);
// The memory behind a linear address that request 100 answered (plus an offset into it), or null.
uint8_t* KernelMemory(uint32_t linear);

struct SimulatedCard {
    uint16_t vendor = 0x1131, device = 0x7146;
    bool first_variant = true;
};
// The simulation's set-up (changed between tests, before a handle opens) and what it saw.
struct KernelSimulation {
    bool installed = true;
    uint32_t version = kKernelVersion;
    int cards = 1;
    SimulatedCard card[kMaxCards];
    std::string playback_device = "Null";
    int32_t device_block = 256; // frames a position step moves
    // Counted register accesses at offsets outside the bridge's register file.
    std::atomic<int32_t> stray_accesses{0};
    std::atomic<int32_t> open_handles{0};
    std::atomic<int32_t> allocations{0};
    std::atomic<int64_t> steps{0}; // position steps taken
    // The first two outputs of card 0 as floats, as they go to the device (set by a test while
    // the device runs).
    std::atomic<float*> capture[2] = {};
    std::atomic<int64_t> capture_frames{0};
    std::atomic<int64_t> captured{0};
    int32_t clock_rate = 0; // as last programmed over I2C on card 0
    // A ring raises the card's event at each of this many equal parts; the card moves on only
    // once the host has handled the events it raised. A host thread handles a channel's events
    // from its read of the position to its next acknowledgement (event status write); a host
    // that has not read the position `event_wait_ms` after an event is not waited for.
    int32_t ring_blocks = 3;
    int32_t event_wait_ms = 50;
};
KernelSimulation& Kernel();
// Back to one present first-variant card, no memory, no handles.
void KernelReset();
// Tests: fixes channel `channel` of `card` at `bytes` (the simulation stops moving it), or lets
// it move again (bytes < 0). The register value a card holds.
void KernelSetPosition(int card, int channel, int64_t bytes);
uint32_t KernelRegister(int card, uint32_t offset);

} // namespace mizar::platform::klangdeck
