#pragma once
// The Direct I/O driver family (family 8): the native engine on the hardware that the outside
// library "DirectIOLink.dll" serves through the table its export `GetIODriverTable` answers. The
// library calls the block callback on its own thread once per hardware buffer; each call runs one
// engine block. The channel operations, tracks and mixing are those of the ASIO family's driver,
// whose graph this driver shares; only the hardware side differs. GUI thread except the callback.
#include <atomic>
#include <cstdint>
#include <string>

#include "audio/engine/asio_driver.h"
#include "directiolink/directiolink.h"

namespace mizar::audio {

constexpr int kDirectIoFamily = 8;
constexpr int32_t kErrDirectIoLinkOpen = -10192;   // the library's open answered -192
constexpr int32_t kErrDirectIoNoLibrary = -10193;
constexpr int32_t kErrDirectIoNoExport = -10194;
constexpr int32_t kErrDirectIoNoTable = -10195;
constexpr int32_t kErrDirectIoTableVersion = -10196;
constexpr int32_t kDirectIoNoBinding = -12345;     // unload without a bound table
constexpr int32_t kDirectIoRetryBuffer = -9096;
constexpr uint8_t kDirectIoFlagManyChannels = 0x20; // "Use 16 (or more) Ins & Outs"
constexpr int32_t kDirectIoChannelLimit = 8;

// The Direct I/O record of the audio preferences: byte 0 flags, byte 1 the buffer size index
// ("I/O Buffer Size", signed), byte 2 the gain ramp of the native engine, byte 3 the tracks.
struct DirectIoSettings {
    uint8_t bytes[4] = {0, 2, 0, 24};
};
DirectIoSettings& DirectIoFamilySettings();

// The library's name as loaded ("DirectIOLink.dll", found through the ".dll" mapping); a test
// points it at a staged copy or at nothing.
std::string& DirectIoLinkName();

// The library binding: load, check the table, open the library (its answer); unload.
int32_t DirectIoLinkLoad();
int32_t DirectIoLinkUnload();
bool DirectIoLinkBound();
const DirectIoFunctionTable* DirectIoTable();

// The device record that DirectIoOpenDevice fills.
struct DirectIoDeviceRecord {
    int32_t inputs = 0, outputs = 0;
    int32_t buffer_size = 0;
    int32_t format_code = 0;
    int32_t format_id = -1;
    double rate = 44100.0;
};
// The song's rate as the library has it: 44100 without an open device.
int32_t DirectIoCurrentRate();
// The buffer size of a setting index: negative 128, else 256 x {1,2,3,4,6,8,12,16}[i].
int32_t DirectIoBufferSizeOf(int32_t index);

class DirectIoDriver : public AsioDriver {
public:
    DirectIoDriver();
    ~DirectIoDriver() override;
    int32_t OpenDevice() override;
    int32_t CloseDevice() override;
    int32_t SetSampleRate(int32_t rate) override;
    int32_t Stop() override;
    void Prepare() override;
    int32_t Resume(int16_t from_gui) override;
    int32_t Pause(int16_t from_gui) override;
    void SetStreaming(int16_t on) override;
    int32_t HardwarePosition() override;
    int32_t Idle() override { return NativeAudioDriver::Idle(); }
    int32_t OpenControlPanel() override { return 0; }
    int32_t ChannelName(int16_t kind, int16_t index, int16_t max_length, char* text) override {
        return NativeAudioDriver::ChannelName(kind, index, max_length, text);
    }
    int32_t Query(int16_t selector) override { return NativeAudioDriver::Query(selector); }
    int32_t SetHostCookie(TimeCodeRoutine routine) override { return NativeAudioDriver::SetHostCookie(routine); }

    // The block callbacks the library calls: 8 or more outputs the plain one, fewer the one
    // that stops the library when the block fails.
    static int16_t PlainBlock(DirectIoBlockDescription* block);
    static int16_t CheckingBlock(DirectIoBlockDescription* block);

    DirectIoSettings dio;
    DirectIoDeviceRecord device;
    std::atomic<int32_t> position_nesting{0};
    std::atomic<int32_t> last_position{0};
    int32_t play_start_hw = 0;
    std::atomic<int64_t> blocks_rejected{0};
    bool engine_started = false;

private:
    int32_t OpenHardware();
    void CloseHardware();
    int16_t RunBlock(DirectIoBlockDescription* block) noexcept;
    void Locate();
    void* in_ptrs_[kDirectIoMaxChannels] = {};
    void* out_ptrs_[kDirectIoMaxChannels] = {};
    int32_t width_ = 4;
    bool owns_link_ = false; // this driver loaded the library (one device at a time)
};

AudioDriver* DirectIoDriverMake();
void DirectIoFamilyInstall();

} // namespace mizar::audio
