#pragma once
// Driver objects in the shape of the published ASIO interface, one per platform audio device.
// Sample type of every channel: 32-bit float, little-endian. The buffer switch arrives on the
// device's own thread, once per half buffer.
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

struct AsioCallbacks {
    void (*buffer_switch)(void* context, int32_t half, int32_t direct_process) = nullptr;
    void (*sample_rate_changed)(void* context, double rate) = nullptr;
    int32_t (*message)(void* context, int32_t selector, int32_t value) = nullptr;
    void* context = nullptr;
};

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
    AsioError controlPanel() { return kAseOk; }
    AsioError future(int32_t, void*) { return kAseInvalidParameter; }
    AsioError outputReady() { return kAseOk; }

private:
    static void OnBlock(void* self, int half);
    std::unique_ptr<AudioDevice> device_;
    AsioCallbacks callbacks_;
    double rate_ = 44100.0;
    bool initialised_ = false, buffers_ = false, started_ = false;
};

// Creates the driver object of a listed name, or null.
std::unique_ptr<AsioDriverObject> AsioCreateDriver(const std::string& name);

} // namespace mizar::platform::asio
