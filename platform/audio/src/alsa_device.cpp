// ALSA PCM playback on a real card: one device per card, 32-bit float interleaved through the
// "plughw" layer, which converts to what the card takes. The blocking write clocks the thread.
#include "alsa_device.h"

#if MIZAR_HAVE_ALSA
#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdlib>

#include "platform/core/thread.h"

namespace mizar::platform {
namespace {

class AlsaDevice final : public AudioDevice {
public:
    AlsaDevice(int card, std::string name) : card_(card), name_(std::move(name)) {}
    ~AlsaDevice() override { Stop(); }
    std::string Name() const override { return name_; }
    int32_t MaxInputs() const override { return 0; }
    int32_t MaxOutputs() const override { return 2; }
    bool Start() override {
        if (running_.load()) return true;
        const std::string id = "plughw:" + std::to_string(card_) + ",0";
        if (snd_pcm_open(&pcm_, id.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
        const unsigned latency_us = unsigned(int64_t(block_) * 2 * 1000000 / rate_);
        if (snd_pcm_set_params(pcm_, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                               unsigned(outputs_), unsigned(rate_), 1, latency_us) < 0) {
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
            return false;
        }
        frames_.assign(size_t(block_) * size_t(outputs_), 0.0f);
        position_ = 0;
        running_.store(true);
        if (!thread_.start([this] { Run(); },
                           ThreadOptions{"alsa pcm", ThreadPriority::TimeCritical, 0, false})) {
            running_.store(false);
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
            return false;
        }
        return true;
    }
    void Stop() override {
        if (!running_.exchange(false)) return;
        thread_.join();
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }

private:
    void Run() {
        int half = 0;
        int64_t played = 0;
        while (running_.load(std::memory_order_acquire)) {
            routine_(context_, half);
            for (int32_t f = 0; f < block_; ++f)
                for (int32_t c = 0; c < outputs_; ++c)
                    frames_[size_t(f) * outputs_ + c] = Buffer(false, c, half)[f];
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
    int card_;
    std::string name_;
    snd_pcm_t* pcm_ = nullptr;
    std::vector<float> frames_;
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
            if (match) return std::make_unique<AlsaDevice>(card, name);
        }
    }
    return nullptr;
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
} // namespace mizar::platform

#endif
