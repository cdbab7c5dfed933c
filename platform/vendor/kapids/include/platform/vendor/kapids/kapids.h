#pragma once
// A streaming sound library: output devices (the platform's audio devices), and on each device
// buffers of two notification segments that a client refills from its own thread. The device
// thread mixes the started buffers, each resampled by its own frequency, into the device.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/sync.h"

namespace mizar::platform {
class AudioDevice;
}

namespace mizar::platform::kapids {

// The library's version; clients check it before anything else.
long WPGetDllVersion();

enum KAPIiomode : int32_t { kKapiOutput = 0, kKapiInput = 1 };

// One segment handed to the client: where to write and, on return, how many frames it wrote.
struct KAPIxfer {
    void* data = nullptr;
    int32_t segment = 0;
    int32_t reserved = 0;
    int32_t frames = 0; // capacity on GetTransfer, frames filled on CompleteTransfer
};

// WAVEFORMATEX as the buffer description carries it.
struct WaveFormat {
    uint16_t format_tag = 1;
    uint16_t channels = 0;
    uint32_t samples_per_second = 0;
    uint32_t average_bytes_per_second = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 0;
    uint16_t extra_size = 0;
};

// The buffer description (20 bytes in the original layout; flags and byte size are kept).
struct BufferDescription {
    uint32_t size = 20;
    uint32_t flags = 0;
    uint32_t buffer_bytes = 0;
    const WaveFormat* format = nullptr;
};

// The resampler each buffer is mixed through: `state` is the buffer's own kState bytes, zeroed
// when the buffer starts; `restart` is true for the first call after a start. Writes up to
// out_count frames (out_right null for mono) from in_count input frames at `step` inputs per
// output, and answers the outputs made and, in *consumed, the inputs used. Device thread.
constexpr size_t kResamplerStateBytes = 256;
using Resampler = int32_t (*)(void* state, bool restart, float* out_left, float* out_right, int32_t out_count,
                              const float* in_left, const float* in_right, int32_t in_count, double step,
                              int32_t* consumed);

class CDdSound;

class CDdDevice {
public:
    static bool DdInitialize();
    static void DdUninitialize();
    static int32_t CountDevices(KAPIiomode mode);
    // Non-zero on success; the name is cut to length - 1 characters.
    static int GetName(int32_t index, KAPIiomode mode, char* buffer, int32_t length);
    // Installs the resampler every device mixes with (a linear one without).
    static void SetResampler(Resampler resampler);
};

class CDdBuffer;

// An opened output device. Counted: every buffer made on it holds a reference.
class CDdSound {
public:
    static bool Open(int32_t index, KAPIiomode mode, CDdSound** out);
    // A device without a device thread: the caller mixes its blocks with MixBlock (benchmarks,
    // offline rendering). Its clock is the frames mixed.
    static CDdSound* CreateOffline(int32_t rate);
    void AddRef();
    void Release();
    // The library's clock in milliseconds: the device's played frames on a device without a
    // clock of its own (a file), the steady clock otherwise.
    uint32_t NowMs() const;
    int32_t Rate() const { return rate_; }
    std::string Name() const { return name_; }

    // Device thread and tests: mixes one block (frames) into left and right.
    void MixBlock(float* left, float* right, int32_t frames) noexcept;

private:
    friend class CDdBuffer;
    CDdSound() = default;
    ~CDdSound();
    bool Attach(CDdBuffer* buffer);
    void Detach(CDdBuffer* buffer);
    static void DeviceBlock(void* context, int half);
    static bool DeviceReady(void* context);

    std::atomic<int32_t> refs_{1};
    std::string name_;
    std::unique_ptr<AudioDevice> device_;
    int32_t rate_ = 44100;
    bool clocked_ = true;
    std::mutex mutex_; // the buffer list and every buffer's play state
    static constexpr int32_t kMaxBuffers = 256;
    CDdBuffer* buffers_[kMaxBuffers] = {};
    std::atomic<int32_t> starting_{0}; // buffers started whose first segment is not filled yet
    std::atomic<int64_t> offline_frames_{0};
    std::vector<float> mix_[2];
};

class CDdBuffer {
public:
    // `segments` notification segments share the description's byte size (2 here).
    CDdBuffer(CDdSound* device, const BufferDescription& description, int32_t segments);
    virtual ~CDdBuffer();
    CDdBuffer(const CDdBuffer&) = delete;
    CDdBuffer& operator=(const CDdBuffer&) = delete;

    bool IsCreated() const { return created_; }
    // Signalled (manual reset) when the next segment may be filled.
    platform::Event* GetEvent() { return &event_; }
    bool GetTransfer(int32_t index, KAPIxfer* xfer, int32_t flags);
    bool CompleteTransfer(int32_t index);
    // Begins playback with both segments empty: the first transfer is 0.
    bool BeforeStart(bool from_start);
    void Stop();
    bool IsPlaying() const;
    // Hundredths of a decibel, -10000..0.
    bool SetVolume(int32_t volume);
    // Hundredths of a decibel of the other side's attenuation, -10000 (left) .. 10000 (right).
    bool SetPan(int32_t pan);
    // Frames per second the buffer's data plays at.
    bool SetFrequency(uint32_t frequency);
    uint32_t GetFrequency() const { return frequency_.load(std::memory_order_relaxed); }
    int32_t SegmentFrames() const { return segment_frames_; }

private:
    friend class CDdSound;
    enum SegmentState : int32_t { kFree, kClaimed, kFilled };
    struct Segment {
        std::vector<uint8_t> staging; // the client's bytes in the buffer's format
        std::vector<float> samples[2];
        SegmentState state = kFree;
        int32_t frames = 0;
        uint32_t generation = 0; // of the play the transfer was handed out in
        KAPIxfer* xfer = nullptr;
    };
    void SignalIfWantedLocked();
    void Convert(Segment& s, int32_t frames);
    // Device thread, under the device's lock.
    void MixLocked(float* left, float* right, int32_t frames, float* scratch_left,
                   float* scratch_right) noexcept;

    CDdSound* device_ = nullptr;
    bool created_ = false;
    WaveFormat format_{};
    int32_t segment_frames_ = 0;
    platform::Event event_{true, false};
    Segment segments_[2];
    // Play state, under the device's lock.
    bool playing_ = false;
    bool starting_ = false;
    bool restart_ = false;
    uint32_t generation_ = 0;
    int32_t next_fill_ = 0;    // transfers completed since the start
    int32_t signalled_ = -1;   // the transfer the event was last set for
    int32_t play_segment_ = 0; // segment being played
    int32_t read_offset_ = 0;  // frames of it consumed
    std::atomic<int32_t> volume_{0}, pan_{0};
    std::atomic<uint32_t> frequency_{0};
    alignas(16) unsigned char resampler_state_[kResamplerStateBytes] = {};
};

} // namespace mizar::platform::kapids
