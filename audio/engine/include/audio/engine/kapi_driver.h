#pragma once
// The KAPI driver family (family 1, "PC AV"): the native engine on a driver of the maker's own
// driver interface, created aggregated inside a `KapiHost`. The driver calls back once per
// buffer on its own thread; each call runs one engine block, whose channels are read from and
// written to the driver's strided transfer descriptors. The channel operations, tracks and
// mixing are those of the ASIO family's driver. GUI thread except the buffer-done callback.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/asio_driver.h"
#include "platform/vendor/kapi/kapi.h"

namespace mizar::audio {

constexpr int kKapiFamily = 1;
constexpr int kKapiMaxDrivers = 16;
constexpr int kKapiMaxChannels = 64;
constexpr int32_t kErrKapiFirst = -10701;    // driver statuses 1..6 become -10701..-10706
constexpr int32_t kErrKapiNoOutputs = -10702;
constexpr int32_t kErrKapiHostVersion = -10710;
constexpr int32_t kErrKapiFormats = -10711;
constexpr int32_t kErrKapiNotPrepared = -10712;
constexpr int32_t kErrKapiVaripitchRange = -10713;
constexpr int32_t kErrRecordingDisabled = -10304;
constexpr uint8_t kKapiFlagChosen = 0x01;
constexpr uint8_t kKapiFlagSoftwareMonitoring = 0x10; // "Software Monitoring"

struct KapiDriverRecord {
    platform::kapi::Guid class_id;
    std::string name; // at most 79 characters
};
// Lists "SOFTWARE\KAPI" of the machine hive: a record per subkey with a readable "CLSID", at
// most `max` of them.
std::vector<KapiDriverRecord> KapiDriversEnumerate(int max);
const std::vector<KapiDriverRecord>& KapiDriversRefresh();
const std::vector<KapiDriverRecord>& KapiDrivers();
// Exact name; -1 otherwise.
int KapiDriverIndexByName(const std::string& name);
// The preferences' driver popup: the name or "No Driver"; choosing another driver clears the
// chosen flag, a negative index the name.
std::string KapiDriverPopupText(int32_t index);
void KapiChooseDriver(int32_t index);

// A driver status as an engine code: 0 success, 1..6 -10701..-10706, others unchanged.
int32_t KapiResult(int32_t status);

// The PC AV record of the audio preferences: byte 0 flags, byte 2 the gain ramp of the native
// engine, byte 3 the tracks; the chosen driver's name.
struct KapiSettings {
    uint8_t bytes[4] = {0, 0, 0, 24};
    std::string driver_name;
};
KapiSettings& KapiFamilySettings();

class KapiDriver;

// The aggregating object around one driver: its own unknown is the driver's outer unknown, and
// it gives the driver the host callback interface.
class KapiHost final : public platform::kapi::Unknown {
public:
    KapiHost(KapiDriver* owner, const KapiDriverRecord& record);
    ~KapiHost() override;
    KapiHost(const KapiHost&) = delete;
    KapiHost& operator=(const KapiHost&) = delete;
    int32_t QueryInterface(const platform::kapi::Guid& iid, void** out) override;
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; } // owned by its driver object, not counted away
    platform::kapi::DriverInterface* driver = nullptr;
    static std::atomic<int32_t>& LiveCount();

    class Callback final : public platform::kapi::HostInterface {
    public:
        explicit Callback(KapiHost* h) : host_(h) {}
        int32_t QueryInterface(const platform::kapi::Guid& iid, void** out) override {
            return host_->QueryInterface(iid, out);
        }
        uint32_t AddRef() override { return host_->AddRef(); }
        uint32_t Release() override { return host_->Release(); }
        int32_t BufferDone(int32_t buffer) override;
        int32_t Notify(int32_t, int32_t) override { return 0; }
        int32_t Version() override { return 1; }
        int32_t Reserved6() override { return 0; }

    private:
        KapiHost* host_;
    };
    Callback callback{this};

private:
    KapiDriver* owner_;
    KapiDriverRecord record_;
    platform::kapi::Unknown* inner_ = nullptr;
    uint32_t refs_ = 1;
};

class KapiDriver : public AsioDriver {
public:
    KapiDriver();
    ~KapiDriver() override;
    int32_t OpenDevice() override;
    int32_t CloseDevice() override;
    int32_t SetEngineActive(int16_t on) override;
    int32_t Idle() override;
    int32_t OpenControlPanel() override;
    int32_t ChannelName(int16_t kind, int16_t index, int16_t max_length, char* text) override;
    int32_t Query(int16_t selector) override;
    int32_t SetSampleRate(int32_t rate) override;
    int32_t SetRateOffset(int32_t offset) override;
    void Prepare() override;
    int32_t Resume(int16_t from_gui) override;
    int32_t Pause(int16_t keep) override;
    void SetStreaming(int16_t on) override;
    int32_t SetOutputLevel(int16_t index, int32_t level) override;
    int32_t SetInputLevel(int16_t index, int32_t left, int32_t right) override;
    int32_t SetInputRoute(int16_t index, int16_t first, int16_t second) override;
    int32_t HardwarePosition() override;
    int32_t SetHostCookie(TimeCodeRoutine routine) override { return NativeAudioDriver::SetHostCookie(routine); }

    int32_t KapiPrepareDevice();
    int32_t KapiRun();
    int32_t KapiStopDevice(bool keep_prepared);
    void KapiMeasureLatency();
    // The driver's thread, once per buffer.
    void KapiBufferDone(int32_t buffer) noexcept;
    // The driver's index of a rate (exact), -1 when it has none.
    int32_t RateIndex(int32_t rate);

    KapiSettings kapi;
    std::unique_ptr<KapiHost> host_object;
    std::atomic<int32_t> pending_status{0};
    bool varipitch_capable = false;
    bool wide = false;
    std::atomic<bool> active{false};
    bool device_open = false;
    bool dialog_open = false;
    int32_t recording_available = 1;
    std::atomic<bool> measuring{false};
    std::atomic<int32_t> countdown{0};
    int32_t measured_input = 0, measured_output = 0;
    int32_t latency_blocks = 2;
    uint8_t last_seen_settings = 0;
    int32_t gain_count = 0, driver_outputs = 0;
    bool monitor_on[kKapiMaxChannels];
    int32_t input_levels[kKapiMaxChannels][2] = {};
    std::atomic<int32_t> current_buffer{0};

private:
    platform::kapi::DriverInterface* drv() const { return host_object ? host_object->driver : nullptr; }
    void Locate();
    void ClearOutputs(int32_t buffer) noexcept;
    std::vector<float> scratch_;
    float* in_ptrs_[kKapiMaxChannels] = {};
    float* out_ptrs_[kKapiMaxChannels] = {};
};

AudioDriver* KapiDriverMake();
void KapiFamilyInstall();

} // namespace mizar::audio
