#pragma once
// The ReWire link: programs (devices) that render into channels of the native engine, reached
// through the outside library "ReWire.dll" (bound by ten entry points), opened with the engine,
// driven once per block with the song's transport, idled, and asked before the program quits.
// Start, stop, idle and the quit check run on the GUI thread; the drive runs on the driver's
// callback thread while the engine plays and on the "ReWire Timer" thread while it does not (the
// idle-drive switch keeps the two apart). Every count and name a device reports is outside
// input: counts are bounded by the record's tables, names read within their 32 bytes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/engine/engine_song_time.h"
#include "audio/engine/native_driver.h"
#include "platform/vendor/rewire/rewire.h"

namespace mizar::audio {

// Answers of the link (1 is success).
constexpr int32_t kReWireOk = 1, kReWireBound = 6, kReWireNoMemory = 8, kReWireNoLibrary = 9;

struct ReWireEntryPoints {
    rewire::OpenFn open = nullptr;
    rewire::IsCloseOkFn is_close_ok = nullptr;
    rewire::CloseFn close = nullptr;
    rewire::GetDeviceCountFn device_count = nullptr;
    rewire::GetDeviceInfoFn device_info = nullptr;
    rewire::OpenDeviceFn open_device = nullptr;
    rewire::IsCloseDeviceOkFn is_close_device_ok = nullptr;
    rewire::CloseDeviceFn close_device = nullptr;
    rewire::DriveAudioFn drive_audio = nullptr;
    rewire::IdleFn idle = nullptr;
};

struct ReWireDevice {
    ReWireDevice* next = nullptr;
    int32_t index = 0;
    bool known = false; // one of the programs driven also while the engine stands
    void* handle = nullptr;
    int32_t channels = 0; // the reported count, bounded by the record's tables
    rewire::DeviceInfo info{};
    rewire::DriveIn in{};
    rewire::DriveOut out{};
};

// What the link asks of other subsystems; null entries fall back as noted.
struct ReWireHooks {
    void (*request)(int32_t kind, int32_t a, int32_t b) = nullptr; // AudioRemoteCommandQueue
};
ReWireHooks& ReWireHooksOf();

// The library's file name ("ReWire.dll": the program folder, then the library path).
std::string& ReWireLibraryName();

int32_t ReWireLibraryLoad();
void ReWireLibraryRelease();
int32_t ReWireOpen();
// Binds a table of entry points instead of the library (tests and fuzzing): as ReWireOpen.
int32_t ReWireOpenWith(const ReWireEntryPoints& table);
void ReWireClose();
bool ReWireBound();

// From the native OpenDevice: opens the devices; answers the total channel count.
int32_t ReWireStart();
// From the native CloseDevice: the last stop closes the devices and the link.
void ReWireStop();
void ReWireIdle();
// The name of ReWire channel n over all devices in order ("" beyond them) and its pair's flag.
std::string ReWireChannelName(int32_t n, uint8_t* flag);
int32_t ReWireChannelCount();
int32_t ReWireOtherDeviceCount();
const ReWireDevice* ReWireDevices();

void ReWireSetIdleDrive(bool on, int32_t count, int32_t value);
// The "ReWire Timer" thread's poll: drives the devices with 0 frames while the switch is on.
int32_t ReWireIdleDrive();

// Drives every device for a block: the channels from `first` on (the engine's ReWire
// channels, in order) lend their buffers; `lane` (may be null) gets a byte per served channel.
// Allocates nothing.
void ReWireDriveDevices(EngineChannel* first, int32_t position, int32_t frames, int32_t value,
                        uint8_t* lane) noexcept;

// The quit check: false when a device refuses to close and the user keeps the program.
bool ReWireQuitCheck();

} // namespace mizar::audio
