#include "platform/vendor/wavedev/wave_devices.h"

#include <map>
#include <mutex>
#include <optional>

#ifdef MIZAR_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace mizar::platform::wave {

const uint8_t kSubtypePcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

namespace {

struct RealDevice {
    Direction dir;
    WaveCaps caps;
    std::string pcm; // "hw:card,device"
    std::string card_id;
};

struct OpenDevice {
    bool fake = false;
    size_t fake_index = 0;
    void* pcm = nullptr;
};

struct State {
    std::mutex mutex;
    std::optional<std::vector<FakeWaveDevice>> fake;
    int fake_opens = 0;
    std::vector<RealDevice> real;
    bool real_listed = false;
    std::map<WaveHandle, OpenDevice> open;
    WaveHandle next_handle = 1;
};

State& S() {
    static State s;
    return s;
}

uint16_t Fold16(uint32_t h) {
    return uint16_t((h >> 16) ^ (h & 0xFFFF));
}

uint32_t Fnv(const std::string& s, uint32_t h = 2166136261u) {
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// The format's fields must agree with each other before any device sees it.
bool FormatConsistent(const WaveFormat& f) {
    if (f.channels == 0 || f.samples_per_sec == 0) return false;
    if (f.bits_per_sample != 8 && f.bits_per_sample != 16 && f.bits_per_sample != 24 && f.bits_per_sample != 32)
        return false;
    if (f.block_align != f.channels * f.bits_per_sample / 8) return false;
    if (f.avg_bytes_per_sec != f.samples_per_sec * f.block_align) return false;
    if (f.tag == kFormatExtensible) return f.extra_size >= 22;
    return f.tag == kFormatPcm;
}

#ifdef MIZAR_HAVE_ALSA
snd_pcm_stream_t Stream(Direction dir) {
    return dir == Direction::Output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
}

uint16_t MaxChannels(const std::string& pcm_name, Direction dir) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, pcm_name.c_str(), Stream(dir), SND_PCM_NONBLOCK) < 0) return 2;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned int max = 2;
    if (snd_pcm_hw_params_any(pcm, hw) >= 0) snd_pcm_hw_params_get_channels_max(hw, &max);
    snd_pcm_close(pcm);
    return uint16_t(max > 0xFFFF ? 0xFFFF : max);
}

void ListReal(std::vector<RealDevice>& out) {
    out.clear();
    for (Direction dir : {Direction::Output, Direction::Input}) {
        int card = -1;
        while (snd_card_next(&card) == 0 && card >= 0) {
            const std::string ctl_name = "hw:" + std::to_string(card);
            snd_ctl_t* ctl = nullptr;
            if (snd_ctl_open(&ctl, ctl_name.c_str(), 0) < 0) continue;
            snd_ctl_card_info_t* info = nullptr;
            snd_ctl_card_info_alloca(&info);
            if (snd_ctl_card_info(ctl, info) < 0) {
                snd_ctl_close(ctl);
                continue;
            }
            const std::string card_id = snd_ctl_card_info_get_id(info);
            const std::string driver = snd_ctl_card_info_get_driver(info);
            const std::string card_name = snd_ctl_card_info_get_name(info);
            int dev = -1;
            while (snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0) {
                snd_pcm_info_t* pinfo = nullptr;
                snd_pcm_info_alloca(&pinfo);
                snd_pcm_info_set_device(pinfo, unsigned(dev));
                snd_pcm_info_set_subdevice(pinfo, 0);
                snd_pcm_info_set_stream(pinfo, Stream(dir));
                if (snd_ctl_pcm_info(ctl, pinfo) < 0) continue; // no stream in this direction
                RealDevice d;
                d.dir = dir;
                d.pcm = ctl_name + "," + std::to_string(dev);
                d.card_id = card_id + (dev > 0 ? " " + std::to_string(dev) : "");
                std::string name = card_name;
                if (dev > 0) name += " " + std::to_string(dev);
                d.caps.name = name.substr(0, 31);
                d.caps.mid = Fold16(Fnv(driver));
                d.caps.pid = Fold16(Fnv(card_id + "," + std::to_string(dev)));
                d.caps.channels = MaxChannels(d.pcm, dir);
                out.push_back(std::move(d));
            }
            snd_ctl_close(ctl);
        }
    }
    // Two cards of one model share a name, and the name is what the device keys go by: such
    // devices are told apart by the card's id, which stays with the card.
    std::vector<bool> shared(out.size(), false);
    for (size_t i = 0; i < out.size(); ++i)
        for (size_t j = 0; j < out.size(); ++j)
            shared[i] = shared[i] || (i != j && out[i].dir == out[j].dir && out[i].caps.name == out[j].caps.name);
    for (size_t i = 0; i < out.size(); ++i)
        if (shared[i]) out[i].caps.name = (out[i].caps.name.substr(0, 20) + " " + out[i].card_id).substr(0, 31);
}

snd_pcm_format_t AlsaFormat(uint16_t bits) {
    switch (bits) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE; // packed: three bytes a sample, as the block align says
    default: return SND_PCM_FORMAT_S32_LE;
    }
}

WaveResult OpenReal(const RealDevice& d, const WaveFormat& f, void*& out) {
    snd_pcm_t* pcm = nullptr;
    const int err = snd_pcm_open(&pcm, d.pcm.c_str(), Stream(d.dir), SND_PCM_NONBLOCK);
    if (err == -EBUSY) return WaveResult::Allocated;
    if (err < 0) return WaveResult::Error;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    const bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
                    snd_pcm_hw_params_test_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
                    snd_pcm_hw_params_test_format(pcm, hw, AlsaFormat(f.bits_per_sample)) == 0 &&
                    snd_pcm_hw_params_test_channels(pcm, hw, f.channels) == 0 &&
                    snd_pcm_hw_params_test_rate(pcm, hw, f.samples_per_sec, 0) == 0;
    if (!ok) {
        snd_pcm_close(pcm);
        return WaveResult::BadFormat;
    }
    out = pcm;
    return WaveResult::Ok;
}
#else
void ListReal(std::vector<RealDevice>& out) {
    out.clear();
}
WaveResult OpenReal(const RealDevice&, const WaveFormat&, void*&) {
    return WaveResult::Error;
}
#endif

void EnsureReal(State& s) {
    if (!s.real_listed) {
        ListReal(s.real);
        s.real_listed = true;
    }
}

// The index in the fake table or the real list of device `id` of a direction.
std::optional<size_t> Index(State& s, Direction dir, uint32_t id) {
    uint32_t n = 0;
    if (s.fake) {
        for (size_t i = 0; i < s.fake->size(); ++i)
            if ((*s.fake)[i].dir == dir && n++ == id) return i;
        return std::nullopt;
    }
    EnsureReal(s);
    for (size_t i = 0; i < s.real.size(); ++i)
        if (s.real[i].dir == dir && n++ == id) return i;
    return std::nullopt;
}

} // namespace

uint32_t GetNumDevs(Direction dir) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    uint32_t n = 0;
    if (s.fake) {
        for (const auto& d : *s.fake) n += d.dir == dir;
        return n;
    }
    // A count starts a fresh look at the cards, so a rescan sees cards plugged in since.
    if (s.open.empty()) s.real_listed = false;
    EnsureReal(s);
    for (const auto& d : s.real) n += d.dir == dir;
    return n;
}

WaveResult GetDevCaps(Direction dir, uint32_t id, WaveCaps& caps) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    auto i = Index(s, dir, id);
    if (!i) return WaveResult::BadDevice;
    caps = s.fake ? (*s.fake)[*i].caps : s.real[*i].caps;
    if (caps.name.size() > 31) caps.name.resize(31);
    return WaveResult::Ok;
}

WaveResult Open(Direction dir, uint32_t id, const WaveFormat& format, WaveHandle& handle) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    auto i = Index(s, dir, id);
    if (!i) return WaveResult::BadDevice;
    OpenDevice od;
    if (s.fake) {
        ++s.fake_opens;
        const FakeWaveDevice& d = (*s.fake)[*i];
        if (d.open_error != WaveResult::Ok) return d.open_error;
        if (!FormatConsistent(format)) return WaveResult::BadFormat;
        const bool ext = format.tag == kFormatExtensible;
        bool accepted = false;
        for (const FakeFormat& f : d.accepts)
            accepted |= f.rate == format.samples_per_sec && f.bits == format.bits_per_sample && f.extensible == ext;
        if (!accepted || format.channels > d.caps.channels) return WaveResult::BadFormat;
        od.fake = true;
        od.fake_index = *i;
    } else {
        if (!FormatConsistent(format)) return WaveResult::BadFormat;
        if (WaveResult r = OpenReal(s.real[*i], format, od.pcm); r != WaveResult::Ok) return r;
    }
    handle = s.next_handle++;
    s.open[handle] = od;
    return WaveResult::Ok;
}

WaveResult Close(WaveHandle handle) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    auto it = s.open.find(handle);
    if (it == s.open.end()) return WaveResult::BadDevice;
    OpenDevice od = it->second;
    s.open.erase(it);
    if (od.fake) {
        if (s.fake && od.fake_index < s.fake->size()) return (*s.fake)[od.fake_index].close_error;
        return WaveResult::Ok;
    }
#ifdef MIZAR_HAVE_ALSA
    if (od.pcm != nullptr && snd_pcm_close(static_cast<snd_pcm_t*>(od.pcm)) < 0) return WaveResult::Error;
#endif
    return WaveResult::Ok;
}

void SetFakeDevices(std::vector<FakeWaveDevice> table) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.fake = std::move(table);
    s.fake_opens = 0;
}

void ClearFakeDevices() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.fake.reset();
}

int FakeOpenCount() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.fake_opens;
}

} // namespace mizar::platform::wave
