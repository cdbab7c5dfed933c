#pragma once
// Audio devices with double buffers of 32-bit float samples, one buffer pair per channel. The
// device's own thread calls the block routine once per half buffer: inputs of that half are
// filled, the routine fills its outputs. Open, start, stop and close run on the caller's thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mizar::platform {

// Called on the device thread with the half (0 or 1) now ready.
using AudioBlockRoutine = void (*)(void* context, int half);
// Asked on the device thread before each block by a device without a hardware clock: false
// while the host has not finished the work the next block needs.
using AudioReadyRoutine = bool (*)(void* context);

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual std::string Name() const = 0;
    virtual int32_t MaxInputs() const = 0;
    virtual int32_t MaxOutputs() const = 0;
    virtual int32_t PreferredBlock() const { return 1024; }
    virtual bool CanRate(int32_t rate) const { return rate >= 8000 && rate <= 192000; }
    // Makes the double buffers; false when the counts, block or rate are refused or the buffers
    // cannot be made (nothing is kept then).
    virtual bool Open(int32_t rate, int32_t inputs, int32_t outputs, int32_t block, AudioBlockRoutine routine,
                      void* context);
    // Changes the rate of an opened device that is not running; false when refused.
    bool SetRate(int32_t rate);
    // The buffer of one channel and half, or null outside the opened counts.
    float* Buffer(bool input, int32_t channel, int half);
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
    virtual void Close();
    // False for a device nothing plays in time (a file): it waits for the host's ready routine
    // before each block, for up to kReadyWaitMicroseconds, rather than have the host drop a block.
    virtual bool HasClock() const { return true; }
    // Set while the device is stopped; null asks nothing.
    void SetReadyRoutine(AudioReadyRoutine routine, void* context);
    static constexpr uint64_t kReadyWaitMicroseconds = 500000;
    // Frames played since Start (written by the device thread).
    int64_t SamplePosition() const;
    // Direct monitoring in the device: input `input` is added into outputs `output` and
    // `output` + 1 at the two gains (linear) after the block routine has filled its outputs,
    // so what the host writes is never changed. Both gains 0 turn it off. Any thread.
    bool SetMonitor(int32_t input, int32_t output, float left_gain, float right_gain);
    // The monitor settings of an input as last set (tests and the driver's own checks).
    bool MonitorOf(int32_t input, int32_t* output, float* left_gain, float* right_gain) const;
    int32_t rate() const { return rate_; }
    int32_t block() const { return block_; }
    int32_t inputs() const { return inputs_; }
    int32_t outputs() const { return outputs_; }

protected:
    // Device thread: the output samples of a channel and half as they go out, with the
    // monitors mixed in (the routine's buffer itself when no monitor is on).
    const float* OutputFrame(int32_t channel, int half);
    static constexpr int32_t kMonitorInputs = 32;
    struct Monitor {
        std::atomic<int32_t> output{-1};
        std::atomic<float> left{0.0f}, right{0.0f};
    };
    Monitor monitors_[kMonitorInputs];
    std::vector<float> monitor_mix_; // [outputs][block], made at Open
    int32_t rate_ = 0, block_ = 0, inputs_ = 0, outputs_ = 0;
    AudioBlockRoutine routine_ = nullptr;
    void* context_ = nullptr;
    AudioReadyRoutine ready_ = nullptr;
    void* ready_context_ = nullptr;
    std::vector<float> storage_; // [inputs + outputs][2][block]
    int64_t position_ = 0;
};

// The devices found, the working default first ("Null" on a machine without a sound card comes
// after the cards, "Wave File" last).
std::vector<std::string> AudioDeviceNames();
// A card's own driver, listed first under its name; it plays like "Null" with the card's channel
// counts. Registering a name again updates it.
void AudioDeviceRegisterCard(const std::string& name, int32_t inputs, int32_t outputs);
std::unique_ptr<AudioDevice> AudioDeviceCreate(const std::string& name);

// Where "Wave File" writes: $MIZAR_WAVE_OUTPUT, else "mizar-output.wav" in the temporary folder.
void WaveFileDeviceSetPath(const std::string& path);
std::string WaveFileDevicePath();
// A "Wave File" device that writes to its own path, for a second player beside the engine's.
std::unique_ptr<AudioDevice> WaveFileDeviceCreate(const std::string& path);
// What "Wave File" reads as its inputs: $MIZAR_WAVE_INPUT when set (channel n of the file is
// input n, silence past its end or its channels), else silence.
std::string WaveFileDeviceInputPath();

// An ALSA device on a named PCM ("plughw:0,0", "null", ...) for playback and, when
// `capture_pcm` is not empty and opens, capture; null without the ALSA library.
std::unique_ptr<AudioDevice> AlsaDeviceForPcm(const std::string& name, const std::string& playback_pcm,
                                              const std::string& capture_pcm);

// 32-bit float WAVE files of n channels (as the Wave File device writes them) and 16-bit PCM.
struct WaveData {
    int32_t rate = 0;
    int32_t channels = 0;
    std::vector<std::vector<float>> samples; // per channel
};
// Reads PCM 16/24/32-bit or float WAVE; every chunk length is checked. False on a damaged file.
bool WaveFileRead(const std::string& path, WaveData* out, std::string* error = nullptr);
bool WaveDataParse(const uint8_t* bytes, size_t size, WaveData* out, std::string* error = nullptr);
bool WaveFileWrite(const std::string& path, const WaveData& data, int bits /* 16 or 32 float */);

} // namespace mizar::platform
