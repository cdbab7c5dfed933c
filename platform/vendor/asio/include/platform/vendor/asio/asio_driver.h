#pragma once
// Driver objects in the shape of the published ASIO interface, one per platform audio device.
// Sample type of every channel: 32-bit float, little-endian. The buffer switch arrives on the
// device's own thread, once per half buffer.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_device.h"

namespace mizar::platform::asio {

using AsioError = int32_t;
constexpr AsioError kAseOk = 0;
constexpr AsioError kAseSuccess = 0x3f4847a0;
constexpr AsioError kAseNotPresent = -1000;
constexpr AsioError kAseHwMalfunction = -999;
constexpr AsioError kAseInvalidParameter = -998;
constexpr AsioError kAseInvalidMode = -997;
constexpr AsioError kAseNoClock = -995;
constexpr AsioError kAseNoMemory = -994;
constexpr int32_t kAsioSampleFloat32LSB = 19;

// Selectors of future().
constexpr int32_t kAsioEnableTimeCodeRead = 1;
constexpr int32_t kAsioDisableTimeCodeRead = 2;
constexpr int32_t kAsioSetInputMonitor = 3;
constexpr int32_t kAsioCanInputMonitor = 9;
constexpr int32_t kAsioCanTimeInfo = 10;
constexpr int32_t kAsioCanTimeCode = 11;

// Selectors of the host's message callback.
constexpr int32_t kAsioSelectorSupported = 1;
constexpr int32_t kAsioEngineVersion = 2;
constexpr int32_t kAsioResetRequest = 3;
constexpr int32_t kAsioBufferSizeChange = 4;
constexpr int32_t kAsioResyncRequest = 5;
constexpr int32_t kAsioLatenciesChanged = 6;
constexpr int32_t kAsioSupportsTimeInfo = 7;
constexpr int32_t kAsioSupportsTimeCode = 8;

// Flags of the time info and of the time code.
constexpr uint32_t kSystemTimeValid = 1u << 0;
constexpr uint32_t kSamplePositionValid = 1u << 1;
constexpr uint32_t kSampleRateValid = 1u << 2;
constexpr uint32_t kTcValid = 1u << 0;
constexpr uint32_t kTcRunning = 1u << 1;

// What the driver hands the time-info buffer switch: positions in samples, times in nanoseconds.
struct AsioTimeInfo {
    double speed = 0.0;
    int64_t system_time = 0;
    int64_t sample_position = 0;
    double sample_rate = 0.0;
    uint32_t flags = 0;
};
struct AsioTimeCode {
    double speed = 0.0;
    int64_t time_code_samples = 0;
    uint32_t flags = 0;
};
struct AsioTime {
    AsioTimeInfo time_info;
    AsioTimeCode time_code;
};

// The record of future(kAsioSetInputMonitor): gain 0x20000000 is 0 dB, pan 0 left,
// 0x7fffffff right.
struct AsioInputMonitor {
    int32_t input = 0;
    int32_t output = 0;
    int32_t gain = 0;
    int32_t state = 0;
    int32_t pan = 0;
};
constexpr int32_t kAsioMonitorUnity = 0x20000000;

struct AsioBufferInfo {
    int32_t is_input = 0;
    int32_t channel = 0;
    void* buffers[2] = {};
};

struct AsioChannelInfo {
    int32_t channel = 0;
    int32_t is_input = 0;
    int32_t is_active = 0;
    int32_t group = 0;
    int32_t type = 0;
    char name[32] = {};
};

struct AsioClockSource {
    int32_t index = 0;
    int32_t channel = -1;
    int32_t group = -1;
    int32_t is_current = 0;
    char name[32] = {};
};

// The host's callbacks; every one gets `context` first. The driver asks `message` with
// kAsioSupportsTimeInfo and then calls buffer_switch_time_info instead of buffer_switch.
struct AsioCallbacks {
    void (*buffer_switch)(void* context, int32_t half, int32_t direct_process) = nullptr;
    void (*sample_rate_changed)(void* context, double rate) = nullptr;
    int32_t (*message)(void* context, int32_t selector, int32_t value, void* message, double* opt) = nullptr;
    AsioTime* (*buffer_switch_time_info)(void* context, AsioTime* time, int32_t half,
                                         int32_t direct_process) = nullptr;
    // Optional: asked before each block by a device without a clock, which waits while it is false.
    bool (*block_ready)(void* context) = nullptr;
    void* context = nullptr;
};

// Settings of the stand-in drivers, for tests: whether they read time code (the time code then
// runs with the sample position, `time_code_offset` samples ahead; a test may move the offset
// to make it jump), how many clock sources they list, the answer controlPanel gives and the
// rate of the outside clock.
struct AsioStandInSettings {
    std::atomic<bool> time_code{false};
    std::atomic<int64_t> time_code_offset{0};
    std::atomic<int32_t> clock_sources{1};
    std::atomic<int32_t> control_panel_answer{0};
    // The rate an outside clock source runs at: announced through sample_rate_changed when a
    // source other than the first is chosen (0: none announced).
    std::atomic<int32_t> external_rate{0};
    // Run inside controlPanel, as the panel's own message loop would run the host's code.
    std::atomic<void (*)()> control_panel_hook{nullptr};
};
AsioStandInSettings& AsioStandIn();

// The drivers listed as the registry would list them: one name per device found.
struct AsioDriverRecord {
    uint8_t class_id[16] = {};
    std::string name;
};
std::vector<AsioDriverRecord> AsioInstalledDrivers();

class AsioDriverObject {
public:
    explicit AsioDriverObject(std::unique_ptr<AudioDevice> device);
    ~AsioDriverObject();
    bool init();
    AsioError getChannels(int32_t* inputs, int32_t* outputs);
    AsioError getLatencies(int32_t* input, int32_t* output);
    AsioError getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity);
    AsioError canSampleRate(double rate);
    AsioError getSampleRate(double* rate);
    AsioError setSampleRate(double rate);
    AsioError getClockSources(AsioClockSource* sources, int32_t* count);
    AsioError setClockSource(int32_t index);
    AsioError getSamplePosition(int64_t* position, int64_t* time_ns);
    AsioError getChannelInfo(AsioChannelInfo* info);
    // Fills each record's two half buffers. Fails (nothing kept) when the device refuses the
    // layout or the buffers cannot be made.
    AsioError createBuffers(AsioBufferInfo* infos, int32_t count, int32_t block,
                            const AsioCallbacks* callbacks);
    AsioError disposeBuffers();
    AsioError start();
    AsioError stop();
    AsioError controlPanel();
    // Time code reading, input monitors (as a monitor in the platform device) and the
    // capability questions; other selectors are not supported.
    AsioError future(int32_t selector, void* argument);
    AsioError outputReady() { return kAseOk; }
    // The device under the driver (tests read its monitors).
    AudioDevice* device() { return device_.get(); }
    int32_t clock_source() const { return clock_; }

private:
    static void OnBlock(void* self, int half);
    static bool OnReady(void* self);
    std::unique_ptr<AudioDevice> device_;
    AsioCallbacks callbacks_;
    AsioTime time_{};
    double rate_ = 44100.0;
    int32_t clock_ = 0;
    bool initialised_ = false, buffers_ = false, started_ = false, time_info_ = false;
    std::atomic<bool> reading_time_code_{false};
};

// Creates the driver object of a listed name, or null.
std::unique_ptr<AsioDriverObject> AsioCreateDriver(const std::string& name);

} // namespace mizar::platform::asio
