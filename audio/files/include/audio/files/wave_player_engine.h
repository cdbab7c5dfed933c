#pragma once
// The wave player's engine: open wave files shared by voices, one streaming voice per MIDI key
// (refilled from its own thread through the streaming sound library), and the player with its
// 128 keys and its MIDI handling.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/thread.h"
#include "platform/vendor/kapids/kapids.h"

namespace mizar::audio {

namespace kapids = platform::kapids;

// Result codes of the player's operations (0 = success).
enum WavePlayerCode : int32_t {
    kWpNoError = 0,
    kWpCancelled = 1,
    kWpNoMemory = 2,
    kWpInvalidFormat = 3,
    kWpNoSampleData = 4,
    kWpInvalidPointer = 5,
    kWpCantTranspose = 6,
    kWpNoDevice = 7,
    kWpCantAccessDevice = 8,
    kWpNotInitialized = 9,
    kWpFileNotFound = 10,
    kWpNoFileAssigned = 11,
    kWpInvalidRange = 12,
    kWpBufferFailed = 13,
};
constexpr int32_t kWpLastCode = 13;
// The English text of a code ("%s" stands for a path); null above the table.
const char* WavePlayerCodeText(int32_t code);

// The 252-byte key record as the engine sees it (its byte image lives in the song; see
// wave_slot.h). Fields the engine reads and fills back.
struct WaveSlotData {
    int32_t start = 0;
    int32_t length = 0;
    int16_t tune = 0;
    uint8_t velocity_low = 0;
    uint8_t trigger = 0;
    int32_t total_frames = 0;
    int32_t sample_rate = 0;
    uint8_t bytes_per_sample_minus_1 = 0;
    uint8_t channels_minus_1 = 0;
    uint8_t velocity_high = 0;
    std::string path;
    uint8_t parameters[8] = {};
    int32_t velocity_offset_max = 0;
};

// Reads bytes of a file at an offset; answers the count read (less at the end).
struct RiffSource {
    size_t (*read)(void* context, uint64_t offset, void* buffer, size_t count);
    void* context;
    uint64_t size;
};
struct RiffWave {
    kapids::WaveFormat format;
    uint32_t data_offset = 0;
    uint32_t data_size = 0;
};
// The RIFF walk of a wave file: the 'fmt ' and 'data' chunks of the 'WAVE' form, pad bytes
// skipped, every length checked against the file. 0, or kWpInvalidFormat / kWpNoSampleData. A
// data chunk reaching past the file is cut to the file's end.
int32_t WaveRiffRead(const RiffSource& source, RiffWave* out);

class WaveSound {
public:
    virtual ~WaveSound();
    std::string name;
    kapids::WaveFormat format{};
    uint32_t data_size = 0;
    uint32_t data_offset = 0;
    std::FILE* file = nullptr;
    int32_t refs = 0;
    struct Range {
        uint32_t first, end;
        std::vector<uint8_t> data;
    };
    std::vector<Range> ranges;
    std::mutex lock; // the ranges and the reads
    int32_t Frames() const {
        return name.empty() || format.block_align == 0 ? 0 : int32_t(data_size / format.block_align);
    }
};

// The cached sound of that name (no new reference), or a new one opened and cached.
int32_t WaveSoundGet(const std::string& name, WaveSound** out);
int32_t WaveSoundOpen(WaveSound* sound, const std::string& name);
void WaveSoundRelease(WaveSound* sound);
size_t WaveSoundReadBytes(WaveSound* sound, uint8_t* buffer, uint32_t count, uint32_t position);
int32_t WaveSoundPreload(WaveSound* sound, int32_t first, int32_t end);
int32_t WaveSoundReadFrames(WaveSound* sound, uint8_t* buffer, int32_t first, int32_t end);
int32_t WaveSoundMsToFrames(const WaveSound* sound, int32_t ms);
// Sounds open now (tests).
size_t WaveSoundCacheCount();

class WaveVoiceBuffer final : public kapids::CDdBuffer {
public:
    using kapids::CDdBuffer::CDdBuffer;
    ~WaveVoiceBuffer() override;
};

class WaveVoice {
public:
    explicit WaveVoice(WaveSound* sound);
    virtual ~WaveVoice();
    WaveVoice(const WaveVoice&) = delete;
    WaveVoice& operator=(const WaveVoice&) = delete;

    int32_t SetRange(int32_t start, int32_t length);
    int32_t AttachDevice(kapids::CDdSound* device);
    bool Start(uint32_t time, uint8_t velocity);
    void Stop();
    bool SetVolume(int32_t v);
    bool SetPan(int32_t v);
    bool SetFrequency(uint32_t f);
    uint32_t Frequency() const;
    bool IsPlaying() const;
    int32_t ReadPeaks(int32_t first, int32_t count, int16_t* out);
    int32_t SetVelocityOffset(int32_t maximum, uint8_t low, uint8_t high);
    int32_t StartForVelocity(uint8_t velocity) const;
    int32_t BufferFrames() const;

    WaveSound* sound = nullptr;
    std::atomic<int32_t> start{0}, length{0};
    int32_t velocity_max = 0;
    uint8_t velocity_low = 0, velocity_high = 0, last_velocity = 0;
    uint8_t flag = 0;
    // The refill thread's own play position (frames) and the transfer it fills.
    int32_t position = 0;
    int32_t transfer = 0;

    // One refill of the next segment (the refill thread; tests call it directly).
    void Refill();
    // Fills `frames` frames from the play position: silence before the range's start, the
    // range's frames, silence after its end. Advances the position; answers the frames.
    int32_t FillSegment(uint8_t* out, int32_t frames);

private:
    void ThreadBody();
    void EndThread();
    std::unique_ptr<WaveVoiceBuffer> buffer_;
    kapids::CDdSound* device_ = nullptr;
    platform::Thread thread_;
    std::atomic<bool> stop_{false};
    // A start handed to the refill thread: time (ms) in the high word, position in the low;
    // 0 = none. Written before BeforeStart, taken whole by the next refill.
    std::atomic<uint64_t> pending_{0};
    std::atomic<uint32_t> serial_{0}; // counts starts, so a refill of an earlier play never stops a later one
    std::mutex control_;
    int32_t volume_ = 0, pan_ = 0;
    uint32_t frequency_ = 0;
    std::vector<uint8_t> read_;
};

struct WaveKey {
    int32_t active = 0;
    uint16_t source[2] = {0xFFFF, 0xFFFF};
    uint8_t hold = 0;
    uint8_t newly_loaded = 0;
    WaveVoice* voice = nullptr;
};

class WavePlayer {
public:
    WavePlayer(void* window, uint8_t polyphony, uint16_t channel_mask);
    virtual ~WavePlayer();
    WavePlayer(const WavePlayer&) = delete;
    WavePlayer& operator=(const WavePlayer&) = delete;

    int32_t SetKey(int key, const WaveSlotData* slot, int flags);
    int32_t GetKey(int key, WaveSlotData* slot);
    int32_t KeyPeaks(int key, int32_t first, int32_t count, int16_t* out);
    void Midi(uint8_t status, uint8_t data1, uint8_t data2, int32_t delay);
    void StopAll();
    void DeleteVoices();
    int32_t DeviceNameAt(int n, char* buffer, int length);
    int32_t OpenDevice(int n);
    uint32_t NowMs() const;

    bool initialised = false;
    uint8_t polyphony = 1;
    int32_t bend_range = 600;
    uint8_t controller7 = 100, controller10 = 64;
    float volume_factor = 100.0f / 127.0f;
    uint16_t channel_mask = 0xFFFF;
    kapids::CDdSound* device = nullptr;
    WaveKey keys[128];

private:
    void DeleteVoice(int key);
};

// Arithmetic of the player.
int32_t VolumeToDs(int32_t value);
int32_t PanToDs(int32_t value);
uint32_t WavePlayerKeyFrequency(int32_t cents, uint32_t rate);
int32_t WavePlayerKeyTune(uint32_t frequency, uint32_t rate);
int32_t WavePlayerBendCents(uint8_t data1, uint8_t data2);

// The player the MIDI engine hands its events to (null while none exists).
WavePlayer* CurrentWavePlayer();
void SetCurrentWavePlayer(WavePlayer* player);
void WavePlayerMidiEvent(uint8_t status, uint8_t data1, uint8_t data2, int32_t delay);
void WavePlayerAllNotesOff();
constexpr int32_t kWavePlayerLatencyMs = 5;
int32_t WavePlayerLatency();

} // namespace mizar::audio
