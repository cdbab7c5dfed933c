#pragma once
// Wave output and input devices: counts, capabilities, and an open test of one format.
//
// On a real machine every ALSA card's "hw:" PCM device is one device in each direction it
// supports. MID is a stable number from the card's driver name and PID one from the card's id and
// PCM device number, so a device keeps its identity across boots as long as the card keeps its id.
// Tests replace the whole list with a table of fake devices.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::platform::wave {

enum class Direction { Output = 0, Input = 1 };

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The PCM sub-format GUID {00000001-0000-0010-8000-00AA00389B71} in its stored byte order.
extern const uint8_t kSubtypePcm[16];

struct WaveFormat {
    uint16_t tag = kFormatPcm;
    uint16_t channels = 2;
    uint32_t samples_per_sec = 44100;
    uint32_t avg_bytes_per_sec = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 16;
    uint16_t extra_size = 0; // 22 for the extensible form
    // The extensible part, used only when tag is kFormatExtensible.
    uint16_t valid_bits_per_sample = 0;
    uint32_t channel_mask = 0;
    uint8_t sub_format[16] = {};
};

struct WaveCaps {
    std::string name; // at most 31 characters
    uint16_t mid = 0;
    uint16_t pid = 0;
    uint16_t channels = 0;
};

enum class WaveResult { Ok = 0, BadDevice = 2, Allocated = 4, BadFormat = 32, Error = 1 };

uint32_t GetNumDevs(Direction dir);
WaveResult GetDevCaps(Direction dir, uint32_t id, WaveCaps& caps);

// Opening without a callback; Close releases it. A handle is valid until closed.
using WaveHandle = uint32_t;
WaveResult Open(Direction dir, uint32_t id, const WaveFormat& format, WaveHandle& handle);
WaveResult Close(WaveHandle handle);

// --- fake table for tests ---
struct FakeFormat {
    uint32_t rate = 0;
    uint16_t bits = 0;
    bool extensible = true; // which attempt is accepted: the extensible form or plain PCM
};

struct FakeWaveDevice {
    Direction dir = Direction::Output;
    WaveCaps caps;
    std::vector<FakeFormat> accepts;
    WaveResult open_error = WaveResult::Ok;  // when not Ok, every open fails with it
    WaveResult close_error = WaveResult::Ok; // when not Ok, every close fails with it
};

// Replaces the devices with the table until ClearFakeDevices. Resets the open counter.
void SetFakeDevices(std::vector<FakeWaveDevice> table);
void ClearFakeDevices();
// Open calls made on fake devices since the table was set.
int FakeOpenCount();

} // namespace mizar::platform::wave
