#pragma once
// Drivers of the maker's audio driver interface. Each is an in-process object listed in the
// machine hive under "SOFTWARE\KAPI" (a key per driver, its class identifier in "CLSID") and
// created by class identifier inside an aggregating host object. The driver hands out, per
// buffer, direction and channel, a transfer descriptor saying where the channel's samples lie;
// it calls the host's buffer-done operation once per buffer on its own thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::platform::kapi {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0, data3 = 0;
    uint8_t data4[8] = {};
    bool operator==(const Guid&) const = default;
};
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; parsing is strict about the form.
std::string GuidText(const Guid& g);
bool GuidParse(const std::string& text, Guid* out);

extern const Guid kIidUnknown;
extern const Guid kIidKapiDriver; // {C1D06481-CB39-11D2-A7E0-0000B43F4FFC}
extern const Guid kIidKapiHost;   // {C1D06480-CB39-11D2-A7E0-0000B43F4FFC}

constexpr int32_t kOk = 0;
constexpr int32_t kNoInterface = int32_t(0x80004002u);
constexpr int32_t kClassNotRegistered = int32_t(0x80040154u);
constexpr int32_t kNoAggregation = int32_t(0x80040110u);

class Unknown {
public:
    virtual int32_t QueryInterface(const Guid& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~Unknown() = default;
};

// Directions: 0 output, 1 input. Sample kinds: 1 8-bit, 2 16-bit, 3 24-bit, 4 32-bit, 5 float,
// 6 double.
struct TransferDescriptor {
    void* buffer = nullptr;
    int32_t reserved = 0;
    int32_t stride = 1; // samples between two of the channel
    int32_t count = 0;  // samples of the channel in the buffer
    int32_t kind = 2;
    float full_scale = 32767.0f;
};
struct FormatDescriptor {
    int32_t words[3] = {};
    int32_t block_size = 0;
    int32_t kind = 2;
};
constexpr int32_t kFeatureWide = 0x10, kFeatureTransfers = 0x0C;

// The driver interface, in slot order (0-2 are the basics).
class DriverInterface : public Unknown {
public:
    /* 3 */ virtual int32_t OpenDevice() = 0;
    /* 4 */ virtual int32_t Prepare(int32_t flags) = 0;
    /* 5 */ virtual int32_t Connect(int32_t inputs, int32_t outputs) = 0;
    /* 6 */ virtual int32_t Arm() = 0;
    /* 7 */ virtual int32_t Run() = 0;
    /* 8 */ virtual int32_t BufferPosition(int32_t buffer, int32_t direction) = 0;
    /* 9 */ virtual int32_t CurrentPosition() = 0;
    /* 10 */ virtual int32_t TransferStatus() = 0;
    /* 11 */ virtual int32_t StopDevice() = 0;
    /* 12 */ virtual int32_t Unprepare() = 0;
    /* 13 */ virtual int32_t CloseDevice() = 0;
    /* 14 */ virtual int32_t ChannelCount(int32_t direction) = 0;
    /* 15 */ virtual const char* ChannelName(int32_t direction, int32_t channel) = 0;
    /* 16 */ virtual int32_t OutputGainCount() = 0;
    /* 17 */ virtual int32_t RateCount() = 0;
    /* 18 */ virtual int32_t RateAt(int32_t index) = 0;
    /* 19 */ virtual int32_t FeatureSupported(int32_t direction, int32_t feature) = 0;
    /* 20 */ virtual const FormatDescriptor* Format(int32_t direction) = 0;
    /* 21 */ virtual int32_t Reserved21() { return 0; }
    /* 22 */ virtual int32_t Reserved22() { return 0; }
    /* 23 */ virtual int32_t CompleteTransfer(int32_t buffer, int32_t direction) = 0;
    /* 24 */ virtual const TransferDescriptor* Transfer(int32_t buffer, int32_t direction, int32_t channel) = 0;
    /* 25 */ virtual int32_t Reserved25() { return 0; }
    /* 26 */ virtual int32_t SetRate(int32_t index) = 0;
    /* 27 */ virtual int32_t VaripitchRange(int32_t index, int32_t* minimum, int32_t* maximum) = 0;
    /* 28 */ virtual int32_t SetRateHz(int32_t rate) = 0;
    /* 29 */ virtual int32_t Reserved29() { return 0; }
    /* 30 */ virtual int32_t Route(int32_t direction, int32_t channel, int32_t left, int32_t right) = 0;
    /* 31 */ virtual int32_t SetGain(int32_t direction, int32_t channel, float left, float right) = 0;
    /* 32 */ virtual int32_t SettingsDialog(void** owner) = 0;
};

// The host's callback interface, in slot order.
class HostInterface : public Unknown {
public:
    /* 3 */ virtual int32_t BufferDone(int32_t buffer) = 0;
    /* 4 */ virtual int32_t Notify(int32_t a, int32_t b) = 0;
    /* 5 */ virtual int32_t Version() = 0;
    /* 6 */ virtual int32_t Reserved6() = 0;
};

// In-process creation: `outer` is the aggregating unknown; with one, only the inner unknown
// (kIidUnknown) may be asked for.
int32_t CreateInstance(const Guid& clsid, Unknown* outer, const Guid& iid, void** out);
// Writes "SOFTWARE\KAPI\<name>" with its "CLSID" for every platform audio device and, with
// `with_test_driver`, the scriptable driver "KAPI Test Driver" (what an installation leaves).
// The program installs the devices only: the test driver is for tests.
void InstallDrivers(bool with_test_driver = true);
// The class identifier of an installed driver's name (stable across runs).
Guid DriverClass(const std::string& name);
constexpr const char* kTestDriverName = "KAPI Test Driver";

// The scriptable driver: its answers and what it saw. It plays on the "Null" device.
struct Script {
    int32_t inputs = 2, outputs = 2;
    int32_t output_gains = 0;
    int32_t input_block = 512, output_block = 512; // 0: no format for that direction
    int32_t input_kind = 2, output_kind = 2;
    bool features = true; // 0x0C (and 0x10) supported
    std::vector<int32_t> rates = {44100, 48000};
    int32_t varipitch_min = 0, varipitch_max = 0;
    int32_t latency = 1024; // samples the output position leads the input position
    int32_t host_version_seen = 0;
    std::atomic<int32_t> status{0}; // the next transfer status, reported once
    // What it saw.
    std::atomic<int32_t> gain_calls{0}, route_calls{0}, rate_hz_calls{0}, buffers_done{0};
    float last_gain[2] = {};
    int32_t last_gain_channel = -1, last_gain_direction = -1;
    int32_t rate_hz = 0, rate_index = -1;
    int32_t opens = 0, closes = 0;
    int32_t dialog_answer = 0;
    // The first two outputs as floats, as they go to the device.
    float* capture[2] = {};
    int64_t capture_frames = 0;
    std::atomic<int64_t> captured{0};
    std::atomic<int32_t> live_objects{0};
};
Script& TestScript();
void TestScriptReset();

} // namespace mizar::platform::kapi
