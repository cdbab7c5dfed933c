/*
 * Plays audio blocks from a timed thread and holds the buffer, monitor and naming code that the
 * devices share. After Open has made the buffers, Start runs a loop that fills the inputs of one
 * half, calls the host's routine and hands the outputs on, then turns to the other half.
 * Subclasses supply only the hooks around the routine; the wave file device uses them to read
 * inputs from one file and write outputs to another. Settings that the loop reads without a lock
 * change only while it is stopped, while the monitors and the position are atomic.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "alsa_device.h"
#include "platform/audio/audio_device.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/core/thread.h"

namespace mizar::platform {
namespace {

// Limits inputs and outputs together, and also sizes the pointer array in WaveFileDevice::Played.
constexpr int32_t kMaxChannels = 32;
constexpr int32_t kMaxBlock = 16384;

// Function statics are built on first use, so the path can be set even while other globals are
// still being constructed.
std::mutex& PathLock() {
    static std::mutex m;
    return m;
}
std::string& PathSetting() {
    static std::string p;
    return p;
}

// A device whose blocks are timed by a thread at the block rate, as a card's interrupt would.
class ClockedDevice : public AudioDevice {
public:
    ~ClockedDevice() override { Stop(); }
    int32_t MaxInputs() const override { return 2; }
    int32_t MaxOutputs() const override { return 8; }
    bool Start() override {
        if (running_.load()) return true;
        // The routine is null until Open succeeds and again after Close.
        if (routine_ == nullptr) return false;
        position_ = 0;
        // Set before the thread starts, because Run leaves its loop as soon as it reads false.
        running_.store(true);
        if (!BeginPlay() ||
            !thread_.start([this] { Run(); },
                           ThreadOptions{"audio device", ThreadPriority::TimeCritical, 0, false})) {
            running_.store(false);
            return false;
        }
        return true;
    }
    void Stop() override {
        // The exchange lets just one caller go on to the join, and a second Stop returns at once.
        // The join means that Stop must not be called from the device thread, so not from the
        // block routine either.
        if (!running_.exchange(false)) return;
        thread_.join();
        // Runs after the join, so the thread no longer uses what EndPlay releases.
        EndPlay();
    }
    bool Running() const override { return running_.load(); }

protected:
    virtual bool BeginPlay() { return true; }
    // Fills the inputs of a half before the routine reads them (silence by default).
    virtual void Capture(int /*half*/) {}
    virtual void Played(int /*half*/) {}
    virtual void EndPlay() {}

private:
    void Run() {
        const uint64_t start = MicrosecondsNow();
        int64_t blocks = 0;
        int half = 0;
        while (running_.load(std::memory_order_acquire)) {
            // Counted from the start rather than from the last block, so rounding and late
            // wake-ups do not add up. With 1024 frames at 48000, block 3 is due at 64000
            // microseconds, while three steps of 21333 would give 63999. A late loop skips the
            // sleep until it has caught up.
            const uint64_t due = start + uint64_t(blocks * block_ * 1000000LL / rate_);
            const uint64_t now = MicrosecondsNow();
            if (due > now) SleepMicroseconds(due - now);
            // Comes after the sleep, so a device without a clock still goes no faster than the
            // block rate.
            if (!HasClock() && !WaitForHost()) break;
            Capture(half);
            routine_(context_, half);
            Played(half);
            ++blocks;
            // Published once the block has been handed on; the release store pairs with the
            // acquire load in SamplePosition.
            __atomic_store_n(&position_, blocks * block_, __ATOMIC_RELEASE);
            half ^= 1;
        }
    }
    // A late host only delays a file, so the block waits for it (bounded, so a host that never
    // gets ready still sees its blocks).
    // False when the device is stopped meanwhile.
    bool WaitForHost() {
        if (ready_ == nullptr) return true;
        // Running out of time also returns true, so the routine is then called although the host
        // is not ready.
        const uint64_t give_up = MicrosecondsNow() + kReadyWaitMicroseconds;
        while (!ready_(ready_context_) && MicrosecondsNow() < give_up) {
            if (!running_.load(std::memory_order_acquire)) return false;
            SleepMicroseconds(100);
        }
        return true;
    }
    std::atomic<bool> running_{false};
    Thread thread_;
};

class NullDevice final : public ClockedDevice {
public:
    std::string Name() const override { return "Null"; }
};

// A card's own driver: plays like "Null", with the card's channel counts.
struct CardRecord {
    std::string name;
    int32_t inputs, outputs;
};
std::vector<CardRecord>& Cards() {
    static std::vector<CardRecord> cards;
    return cards;
}
class CardDevice final : public ClockedDevice {
public:
    explicit CardDevice(const CardRecord& r) : card_(r) {}
    std::string Name() const override { return card_.name; }
    int32_t MaxInputs() const override { return card_.inputs; }
    int32_t MaxOutputs() const override { return card_.outputs; }

private:
    // A copy, so registering the name again changes only devices made later.
    CardRecord card_;
};

// Writes the output channels of every block, interleaved, as 32-bit float samples.
class WaveFileDevice final : public ClockedDevice {
public:
    WaveFileDevice() = default;
    explicit WaveFileDevice(std::string path) : own_path_(std::move(path)) {}
    std::string Name() const override { return "Wave File"; }
    bool HasClock() const override { return false; }

private:
    bool BeginPlay() override {
        input_ = WaveData{};
        input_at_ = 0;
        const std::string in = WaveFileDeviceInputPath();
        // An input file that cannot be read leaves the inputs silent rather than refuse to play.
        if (!in.empty() && !WaveFileRead(in, &input_)) input_ = WaveData{};
        // Chosen at each start, so a new path setting takes effect the next time the device
        // starts.
        path_ = own_path_.empty() ? WaveFileDevicePath() : own_path_;
        file_ = std::fopen(path_.c_str(), "wb");
        if (file_ == nullptr) return false;
        uint8_t header[44] = {};
        // Holds the place of the header, whose sizes are known only when playing ends; EndPlay
        // writes over it.
        std::fwrite(header, 1, sizeof header, file_);
        frames_ = 0;
        frame_.assign(size_t(block_) * size_t(outputs_) * 4, 0);
        return true;
    }
    void Capture(int half) override {
        for (int32_t c = 0; c < inputs_; ++c) {
            float* to = Buffer(true, c, half);
            // Null for a channel the file does not have, which then reads as silence.
            const std::vector<float>* from =
                c < int32_t(input_.samples.size()) ? &input_.samples[size_t(c)] : nullptr;
            for (int32_t f = 0; f < block_; ++f) {
                const size_t at = size_t(input_at_) + size_t(f);
                to[f] = from != nullptr && at < from->size() ? (*from)[at] : 0.0f;
            }
        }
        input_at_ += block_;
    }
    void Played(int half) override {
        const float* out[kMaxChannels] = {};
        // All channels are fetched before any is written; this works because OutputFrame mixes
        // each channel in its own row.
        for (int32_t c = 0; c < outputs_; ++c)
            out[c] = OutputFrame(c, half);
        for (int32_t f = 0; f < block_; ++f)
            for (int32_t c = 0; c < outputs_; ++c) {
                uint32_t w;
                std::memcpy(&w, out[c] + f, 4);
                // Frame by frame, four bytes a sample: with two outputs, channel 1 of frame 3
                // starts at (3 * 2 + 1) * 4 = 28. The bits are stored little-endian, as WAVE
                // requires, whatever the machine's order.
                put_le32(frame_.data() + (size_t(f) * outputs_ + c) * 4, w);
            }
        std::fwrite(frame_.data(), 1, frame_.size(), file_);
        frames_ += block_;
    }
    void EndPlay() override {
        const uint32_t data_bytes = uint32_t(frames_ * outputs_ * 4);
        uint8_t h[44];
        std::memcpy(h, "RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes, so it is the 44-byte header less 8, plus
        // the data.
        put_le32(h + 4, 36 + data_bytes);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put_le32(h + 16, 16);
        // Format 3 is IEEE float; 1 would mark the samples as integer PCM.
        put_le16(h + 20, 3);
        put_le16(h + 22, uint16_t(outputs_));
        put_le32(h + 24, uint32_t(rate_));
        put_le32(h + 28, uint32_t(rate_ * outputs_ * 4));
        put_le16(h + 32, uint16_t(outputs_ * 4));
        put_le16(h + 34, 32);
        std::memcpy(h + 36, "data", 4);
        put_le32(h + 40, data_bytes);
        std::fseek(file_, 0, SEEK_SET);
        std::fwrite(h, 1, sizeof h, file_);
        std::fclose(file_);
        file_ = nullptr;
    }
    WaveData input_;
    int64_t input_at_ = 0;
    std::string own_path_;
    std::string path_;
    std::FILE* file_ = nullptr;
    int64_t frames_ = 0;
    std::vector<uint8_t> frame_;
};

} // namespace

// Checks everything before changing anything, so a refused call leaves an earlier setup as it was.
// The device must be stopped, because the buffers its thread works in are replaced.
bool AudioDevice::Open(int32_t rate, int32_t inputs, int32_t outputs, int32_t block,
                       AudioBlockRoutine routine, void* context) {
    if (!CanRate(rate) || inputs < 0 || outputs < 0 || inputs > MaxInputs() || outputs > MaxOutputs() ||
        inputs + outputs > kMaxChannels || block <= 0 || block > kMaxBlock || routine == nullptr)
        return false;
    try {
        // Two halves for each channel: 2 inputs and 8 outputs at block 1024 take 10 * 2 * 1024 =
        // 20480 floats.
        storage_.assign(size_t(inputs + outputs) * 2 * size_t(block), 0.0f);
        monitor_mix_.assign(size_t(outputs) * size_t(block), 0.0f);
    } catch (const std::bad_alloc&) {
        storage_.clear();
        monitor_mix_.clear();
        return false;
    }
    rate_ = rate;
    inputs_ = inputs;
    outputs_ = outputs;
    block_ = block;
    routine_ = routine;
    context_ = context;
    return true;
}

// Inputs come first, then outputs, each with half 0 followed by half 1. With 2 inputs and block
// 1024, output 1 has index 3, and its half 1 starts at (3 * 2 + 1) * 1024 = 7168. The empty check
// matters after Close, which keeps the channel counts.
float* AudioDevice::Buffer(bool input, int32_t channel, int half) {
    const int32_t count = input ? inputs_ : outputs_;
    if (channel < 0 || channel >= count || half < 0 || half > 1 || storage_.empty()) return nullptr;
    const size_t index = size_t(input ? channel : inputs_ + channel);
    return storage_.data() + (index * 2 + size_t(half)) * size_t(block_);
}

void AudioDevice::SetReadyRoutine(AudioReadyRoutine routine, void* context) {
    // Ignored while running, because the device thread reads both fields without a lock.
    if (Running()) return;
    ready_ = routine;
    ready_context_ = context;
}

bool AudioDevice::SetRate(int32_t rate) {
    if (!CanRate(rate) || routine_ == nullptr || Running()) return false;
    // No buffer size depends on the rate, so nothing has to be made again.
    rate_ = rate;
    return true;
}

bool AudioDevice::SetMonitor(int32_t input, int32_t output, float left_gain, float right_gain) {
    if (input < 0 || input >= kMonitorInputs) return false;
    Monitor& m = monitors_[input];
    const bool on = left_gain != 0.0f || right_gain != 0.0f;
    m.left.store(left_gain, std::memory_order_relaxed);
    m.right.store(right_gain, std::memory_order_relaxed);
    // Stored last with release, so a device thread that sees this output also sees its gains. -1
    // marks the monitor as off.
    m.output.store(on ? output : -1, std::memory_order_release);
    return true;
}

bool AudioDevice::MonitorOf(int32_t input, int32_t* output, float* left_gain, float* right_gain) const {
    if (input < 0 || input >= kMonitorInputs) return false;
    const Monitor& m = monitors_[input];
    *output = m.output.load(std::memory_order_acquire);
    *left_gain = m.left.load(std::memory_order_relaxed);
    *right_gain = m.right.load(std::memory_order_relaxed);
    return true;
}

// Gives the routine's own buffer until a monitor with a gain applies, and only then copies it to
// the channel's mix row. A monitor on output 2 adds its left gain to channel 2 and its right gain
// to channel 3. A mixed result lasts until the next call for the same channel.
const float* AudioDevice::OutputFrame(int32_t channel, int half) {
    const float* own = Buffer(false, channel, half);
    if (own == nullptr) return nullptr;
    float* mix = nullptr;
    for (int32_t i = 0; i < inputs_ && i < kMonitorInputs; ++i) {
        const int32_t o = monitors_[i].output.load(std::memory_order_acquire);
        // Without the test for a negative output, -1 + 1 would match channel 0.
        if (o < 0 || (o != channel && o + 1 != channel)) continue;
        const float g =
            (o == channel ? monitors_[i].left : monitors_[i].right).load(std::memory_order_relaxed);
        if (g == 0.0f) continue;
        if (mix == nullptr) {
            mix = monitor_mix_.data() + size_t(channel) * size_t(block_);
            std::memcpy(mix, own, size_t(block_) * sizeof(float));
        }
        const float* in = Buffer(true, i, half);
        for (int32_t f = 0; f < block_; ++f)
            mix[f] += in[f] * g;
    }
    return mix != nullptr ? mix : own;
}

void AudioDevice::Close() {
    // The thread must have ended before the buffers it uses are freed.
    Stop();
    storage_.clear();
    storage_.shrink_to_fit();
    monitor_mix_.clear();
    routine_ = nullptr;
}

int64_t AudioDevice::SamplePosition() const {
    return __atomic_load_n(&position_, __ATOMIC_ACQUIRE);
}

void AudioDeviceRegisterCard(const std::string& name, int32_t inputs, int32_t outputs) {
    for (CardRecord& r : Cards())
        if (r.name == name) {
            // Replaced in place, so the card keeps its position in the list of names.
            r = {name, inputs, outputs};
            return;
        }
    Cards().push_back({name, inputs, outputs});
}

std::vector<std::string> AudioDeviceNames() {
    std::vector<std::string> names;
    for (const CardRecord& r : Cards())
        names.push_back(r.name);
    for (const std::string& n : AlsaCardNames())
        names.push_back(n);
    names.push_back("Null");
    names.push_back("Wave File");
    return names;
}

// Registered cards are tried first, so one that shares a name with another device hides it. A name
// not known here goes to ALSA, which gives null when no card matches.
std::unique_ptr<AudioDevice> AudioDeviceCreate(const std::string& name) {
    for (const CardRecord& r : Cards())
        if (r.name == name) return std::make_unique<CardDevice>(r);
    if (name == "Null") return std::make_unique<NullDevice>();
    if (name == "Wave File") return std::make_unique<WaveFileDevice>();
    return AlsaDeviceCreate(name);
}

// An empty path falls back to the shared setting when the device starts.
std::unique_ptr<AudioDevice> WaveFileDeviceCreate(const std::string& path) {
    return std::make_unique<WaveFileDevice>(path);
}

void WaveFileDeviceSetPath(const std::string& path) {
    std::lock_guard<std::mutex> g(PathLock());
    // An empty path removes the setting and brings back the environment or the default.
    PathSetting() = path;
}

std::string WaveFileDeviceInputPath() {
    const char* env = std::getenv("MIZAR_WAVE_INPUT");
    return env != nullptr ? std::string(env) : std::string();
}

// The first non-empty choice wins: the path set by the program, then MIZAR_WAVE_OUTPUT, then the
// temporary folder. It returns a copy, since the lock ends with the call.
std::string WaveFileDevicePath() {
    std::lock_guard<std::mutex> g(PathLock());
    if (!PathSetting().empty()) return PathSetting();
    if (const char* env = std::getenv("MIZAR_WAVE_OUTPUT"); env != nullptr && *env != 0) return env;
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/mizar-output.wav";
}

} // namespace mizar::platform
