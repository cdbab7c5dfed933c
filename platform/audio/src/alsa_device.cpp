// ALSA PCM on a real card: one device per card, 32-bit float interleaved through the "plughw"
// layer, which converts to what the card takes. Playback always; capture too when the card has a
// capture device, opened and started with the playback side so each half's inputs are the
// frames read just before the routine runs. The blocking transfers clock the thread.
#include "alsa_device.h"

#if MIZAR_HAVE_ALSA
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/core/thread.h"

namespace mizar::platform {
namespace {

constexpr int32_t kAlsaChannels = 2;

// Opens one side and sets 32-bit float interleaved frames at the rate, with a latency of two
// blocks; null when the PCM refuses.
snd_pcm_t* OpenPcm(const std::string& id, snd_pcm_stream_t stream, int32_t channels, int32_t rate,
                   int32_t block) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, id.c_str(), stream, 0) < 0) return nullptr;
    const unsigned latency_us = unsigned(int64_t(block) * 2 * 1000000 / rate);
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(channels),
                           unsigned(rate), 1, latency_us) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

// Whether a capture PCM exists and opens (probed once, when the device is made).
bool CaptureOpens(const std::string& id) {
    if (id.empty()) return false;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, id.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return false;
    snd_pcm_close(pcm);
    return true;
}

class AlsaDevice final : public AudioDevice {
public:
    AlsaDevice(std::string name, std::string playback, std::string capture)
        : name_(std::move(name)), playback_id_(std::move(playback)),
          capture_id_(CaptureOpens(capture) ? std::move(capture) : std::string()) {}
    ~AlsaDevice() override { Stop(); }
    std::string Name() const override { return name_; }
    int32_t MaxInputs() const override { return capture_id_.empty() ? 0 : kAlsaChannels; }
    int32_t MaxOutputs() const override { return kAlsaChannels; }
    bool Start() override {
        if (running_.load()) return true;
        if (routine_ == nullptr || outputs_ <= 0) return false;
        pcm_ = OpenPcm(playback_id_, SND_PCM_STREAM_PLAYBACK, outputs_, rate_, block_);
        if (pcm_ == nullptr) return false;
        if (inputs_ > 0) {
            capture_ = OpenPcm(capture_id_, SND_PCM_STREAM_CAPTURE, inputs_, rate_, block_);
            if (capture_ == nullptr) {
                CloseAll();
                return false;
            }
            // Linked, the two sides start together; unlinked, capture starts at the first read.
            snd_pcm_link(capture_, pcm_);
        }
        frames_.assign(size_t(block_) * size_t(outputs_), 0.0f);
        captured_.assign(size_t(block_) * size_t(inputs_), 0.0f);
        position_ = 0;
        running_.store(true);
        if (!thread_.start([this] { Run(); },
                           ThreadOptions{"alsa pcm", ThreadPriority::TimeCritical, 0, false})) {
            running_.store(false);
            CloseAll();
            return false;
        }
        return true;
    }
    void Stop() override {
        if (!running_.exchange(false)) return;
        thread_.join();
        CloseAll();
    }
    bool Running() const override { return running_.load(); }

private:
    void CloseAll() {
        if (capture_ != nullptr) {
            snd_pcm_drop(capture_);
            snd_pcm_unlink(capture_);
            snd_pcm_close(capture_);
            capture_ = nullptr;
        }
        if (pcm_ != nullptr) {
            snd_pcm_drop(pcm_);
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
        }
    }
    // Reads one block of input frames into the half's input buffers; a failed read leaves
    // silence for that block.
    void Capture(int half) {
        snd_pcm_sframes_t left = block_;
        float* p = captured_.data();
        while (left > 0 && running_.load(std::memory_order_relaxed)) {
            snd_pcm_sframes_t n = snd_pcm_readi(capture_, p, snd_pcm_uframes_t(left));
            if (n < 0) n = snd_pcm_recover(capture_, int(n), 1) < 0 ? -1 : 0;
            if (n < 0) {
                std::fill(p, p + left * inputs_, 0.0f);
                break;
            }
            left -= n;
            p += n * inputs_;
        }
        for (int32_t c = 0; c < inputs_; ++c) {
            float* to = Buffer(true, c, half);
            for (int32_t f = 0; f < block_; ++f)
                to[f] = captured_[size_t(f) * size_t(inputs_) + size_t(c)];
        }
    }
    void Run() {
        int half = 0;
        int64_t played = 0;
        while (running_.load(std::memory_order_acquire)) {
            if (capture_ != nullptr) Capture(half);
            routine_(context_, half);
            for (int32_t c = 0; c < outputs_; ++c) {
                const float* out = OutputFrame(c, half);
                for (int32_t f = 0; f < block_; ++f)
                    frames_[size_t(f) * size_t(outputs_) + size_t(c)] = out[f];
            }
            snd_pcm_sframes_t left = block_;
            const float* p = frames_.data();
            while (left > 0 && running_.load(std::memory_order_relaxed)) {
                snd_pcm_sframes_t n = snd_pcm_writei(pcm_, p, snd_pcm_uframes_t(left));
                if (n < 0) n = snd_pcm_recover(pcm_, int(n), 1) < 0 ? -1 : 0;
                if (n < 0) break;
                left -= n;
                p += n * outputs_;
            }
            played += block_;
            __atomic_store_n(&position_, played, __ATOMIC_RELEASE);
            half ^= 1;
        }
    }
    std::string name_, playback_id_, capture_id_;
    snd_pcm_t* pcm_ = nullptr;
    snd_pcm_t* capture_ = nullptr;
    std::vector<float> frames_, captured_;
    std::atomic<bool> running_{false};
    Thread thread_;
};

} // namespace

std::vector<std::string> AlsaCardNames() {
    std::vector<std::string> names;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char* name = nullptr;
        if (snd_card_get_name(card, &name) == 0 && name != nullptr) {
            names.push_back(std::string("ALSA ") + name);
            std::free(name);
        }
    }
    return names;
}

std::unique_ptr<AudioDevice> AlsaDeviceCreate(const std::string& name) {
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char* card_name = nullptr;
        if (snd_card_get_name(card, &card_name) == 0 && card_name != nullptr) {
            const bool match = name == std::string("ALSA ") + card_name;
            std::free(card_name);
            if (match) {
                const std::string id = "plughw:" + std::to_string(card) + ",0";
                return std::make_unique<AlsaDevice>(name, id, id);
            }
        }
    }
    return nullptr;
}

std::unique_ptr<AudioDevice> AlsaDeviceForPcm(const std::string& name, const std::string& playback_pcm,
                                              const std::string& capture_pcm) {
    return std::make_unique<AlsaDevice>(name, playback_pcm, capture_pcm);
}

} // namespace mizar::platform

#else

namespace mizar::platform {
std::vector<std::string> AlsaCardNames() {
    return {};
}
std::unique_ptr<AudioDevice> AlsaDeviceCreate(const std::string&) {
    return nullptr;
}
std::unique_ptr<AudioDevice> AlsaDeviceForPcm(const std::string&, const std::string&, const std::string&) {
    return nullptr;
}
} // namespace mizar::platform

#endif
