// The Direct I/O link library: one device at a time, channels in one of four integer or float
// formats, and a block callback on the device's thread. The samples the program writes are
// turned into the platform device's floats after each callback.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "directiolink/directiolink.h"
#include "platform/audio/audio_device.h"

namespace {

namespace pf = mizar::platform;

constexpr int16_t kOk = 0, kFail = -1, kNoDevice = -2, kBadChannel = -3, kBadFormat = -4;

DirectIoLinkScript& Script() {
    static DirectIoLinkScript* found = [] {
        void* p = dlsym(RTLD_DEFAULT, DIRECTIOLINK_SCRIPT_SYMBOL);
        if (p != nullptr) return static_cast<DirectIoLinkScript*>(p);
        static DirectIoLinkScript own;
        own.device = nullptr; // the working default device
        return &own;
    }();
    return *found;
}

void Count(int entry) {
    ++Script().calls[entry];
}

struct Channel {
    bool open = false;
    int32_t format = kDirectIoFormat32;
    std::vector<uint8_t> data; // one block in the channel's format
};

struct Link {
    bool open = false;
    int32_t device = -1;
    double rate = 44100.0;
    int32_t buffer = 1024;
    DirectIoBlockCallback callback = nullptr;
    void* user = nullptr;
    Channel ins[kDirectIoMaxChannels], outs[kDirectIoMaxChannels];
    std::unique_ptr<pf::AudioDevice> audio;
    int32_t audio_inputs = 0, audio_outputs = 0;
    DirectIoChannelList in_list{}, out_list{};
    DirectIoBlockDescription block{};
};
Link g;

int32_t Width(int32_t format) {
    return format == kDirectIoFormat16 ? 2 : format == kDirectIoFormat24 ? 3 : 4;
}

float ToFloat(const uint8_t* p, int32_t format) {
    switch (format) {
    case kDirectIoFormat16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return float(v) / 32768.0f;
    }
    case kDirectIoFormat24: {
        const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        return float(v) / 8388608.0f;
    }
    case kDirectIoFormat32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return float(double(v) / 2147483648.0);
    }
    default: {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    }
}

void FromFloat(uint8_t* p, float f, int32_t format) {
    const double c = std::clamp(double(f), -1.0, 1.0);
    switch (format) {
    case kDirectIoFormat16: {
        const int16_t v = int16_t(std::clamp(c * 32768.0, -32768.0, 32767.0));
        std::memcpy(p, &v, 2);
        break;
    }
    case kDirectIoFormat24: {
        const int32_t v = int32_t(std::clamp(c * 8388608.0, -8388608.0, 8388607.0));
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
        break;
    }
    case kDirectIoFormat32: {
        const int32_t v = int32_t(std::clamp(c * 2147483648.0, -2147483648.0, 2147483647.0));
        std::memcpy(p, &v, 4);
        break;
    }
    default:
        std::memcpy(p, &f, 4);
    }
}

// Device thread: inputs into the channels' formats, the program's block, outputs back to floats.
void Block(void*, int half) {
    DirectIoLinkScript& s = Script();
    const int32_t n = g.buffer;
    g.in_list.count = 0;
    for (int32_t c = 0; c < kDirectIoMaxChannels; ++c) {
        Channel& ch = g.ins[c];
        if (!ch.open) continue;
        const float* src = c < g.audio_inputs ? g.audio->Buffer(true, c, half) : nullptr;
        const int32_t w = Width(ch.format);
        for (int32_t i = 0; i < n; ++i)
            FromFloat(ch.data.data() + size_t(i) * size_t(w), src != nullptr ? src[i] : 0.0f, ch.format);
        g.in_list.channels[g.in_list.count++] = {ch.data.data(), n, ch.format};
    }
    g.out_list.count = 0;
    for (int32_t c = 0; c < kDirectIoMaxChannels; ++c) {
        Channel& ch = g.outs[c];
        if (!ch.open) continue;
        g.out_list.channels[g.out_list.count++] = {ch.data.data(), n, ch.format};
    }
    const int32_t claimed = s.inject_output_count.exchange(-1);
    if (claimed >= 0) g.out_list.count = claimed;
    g.block.frames = n;
    g.block.user = g.user;
    g.block.outputs = &g.out_list;
    g.block.inputs = &g.in_list;
    g.block.error = s.inject_error.exchange(0);
    if (g.callback != nullptr) g.callback(&g.block);

    int32_t listed = 0;
    for (int32_t c = 0; c < kDirectIoMaxChannels; ++c) {
        Channel& ch = g.outs[c];
        if (!ch.open) continue;
        const int32_t at = listed++;
        if (at >= g.audio_outputs) continue;
        float* dst = g.audio->Buffer(false, at, half);
        const int32_t w = Width(ch.format);
        for (int32_t i = 0; i < n; ++i)
            dst[i] = ToFloat(ch.data.data() + size_t(i) * size_t(w), ch.format);
        if (at < 2 && s.capture[at] != nullptr) {
            const int64_t from = s.captured.load(std::memory_order_relaxed);
            for (int32_t i = 0; i < n && from + i < s.capture_frames; ++i)
                s.capture[at][from + i] = dst[i];
        }
    }
    if (s.capture[0] != nullptr) {
        const int64_t from = s.captured.load(std::memory_order_relaxed);
        s.captured.store(std::min<int64_t>(from + n, s.capture_frames), std::memory_order_release);
    }
    s.blocks.fetch_add(1, std::memory_order_release);
}

bool Bad(int32_t device) {
    return !g.open || device < 0 || device != g.device;
}

extern "C" {

int16_t CurrentRate(int32_t device, double* rate) {
    Count(1);
    if (Bad(device)) return kNoDevice;
    *rate = g.rate;
    return kOk;
}
int16_t Position(int32_t device, int32_t* value, int32_t* position) {
    Count(2);
    if (Bad(device)) return kNoDevice;
    const int32_t p = g.audio ? int32_t(g.audio->SamplePosition()) : 0;
    *value = p;
    *position = p;
    return kOk;
}
int16_t Prepare() {
    Count(3);
    if (!g.open || g.device < 0) return kNoDevice;
    if (g.audio) return kOk;
    const char* name = Script().device;
    const std::vector<std::string> names = name == nullptr ? pf::AudioDeviceNames() : std::vector<std::string>{};
    if (name == nullptr && names.empty()) return kNoDevice;
    auto audio = pf::AudioDeviceCreate(name != nullptr ? std::string(name) : names.front());
    if (!audio) return kNoDevice;
    int32_t ins = 0, outs = 0;
    for (int32_t c = 0; c < kDirectIoMaxChannels; ++c) {
        ins += g.ins[c].open;
        outs += g.outs[c].open;
    }
    ins = std::min(ins, audio->MaxInputs());
    outs = std::min(outs, audio->MaxOutputs());
    if (!audio->Open(int32_t(g.rate), ins, outs, g.buffer, &Block, nullptr)) return kFail;
    g.audio = std::move(audio);
    g.audio_inputs = ins;
    g.audio_outputs = outs;
    return kOk;
}
int16_t Unprepare() {
    Count(8);
    if (g.audio) {
        g.audio->Stop();
        g.audio->Close();
        g.audio.reset();
    }
    return kOk;
}
int16_t CloseLibrary() {
    Count(4);
    Unprepare();
    g.open = false;
    Script().loaded = false;
    return kOk;
}
int16_t CloseDevice(int32_t device) {
    Count(5);
    if (Bad(device)) return kNoDevice;
    Unprepare();
    for (Channel& c : g.ins)
        c.open = false;
    for (Channel& c : g.outs)
        c.open = false;
    g.callback = nullptr;
    Script().inputs_open = Script().outputs_open = 0;
    return kOk;
}
int16_t CloseChannel(Channel* list, int32_t device, int32_t channel, int32_t* count) {
    if (Bad(device)) return kNoDevice;
    if (channel < 1 || channel > kDirectIoMaxChannels || !list[channel - 1].open) return kBadChannel;
    list[channel - 1].open = false;
    --*count;
    return kOk;
}
int16_t CloseInput(int32_t device, int32_t channel) {
    Count(6);
    return CloseChannel(g.ins, device, channel, &Script().inputs_open);
}
int16_t CloseOutput(int32_t device, int32_t channel) {
    Count(7);
    return CloseChannel(g.outs, device, channel, &Script().outputs_open);
}
int16_t Start() {
    Count(9);
    if (!g.audio) return kNoDevice;
    if (g.audio->Running()) return kOk;
    return g.audio->Start() ? kOk : kFail;
}
int16_t Stop() {
    Count(24);
    if (g.audio) g.audio->Stop();
    return kOk;
}
int16_t SetFormat(Channel* list, int32_t limit, int32_t device, int32_t channel, int32_t format) {
    if (Bad(device)) return kNoDevice;
    if (channel < 1 || channel > limit || !list[channel - 1].open) return kBadChannel;
    if (format < 0 || format > 3 || !(Script().formats & (1u << format))) return kBadFormat;
    list[channel - 1].format = format;
    list[channel - 1].data.assign(size_t(g.buffer) * size_t(Width(format)), 0);
    return kOk;
}
int16_t OpenChannel(Channel* list, int32_t limit, int32_t device, int32_t channel, int32_t* count) {
    if (Bad(device)) return kNoDevice;
    if (channel < 1 || channel > limit || channel > kDirectIoMaxChannels) return kBadChannel;
    if (!list[channel - 1].open) ++*count;
    list[channel - 1].open = true;
    list[channel - 1].data.assign(size_t(g.buffer) * 4, 0);
    return kOk;
}
int16_t SetInputFormat(int32_t device, int32_t channel, int32_t format) {
    Count(10);
    const int16_t e = SetFormat(g.ins, Script().inputs, device, channel, format);
    if (e == kOk) Script().input_format = format;
    return e;
}
int16_t OpenInput(int32_t device, int32_t channel) {
    Count(11);
    return OpenChannel(g.ins, Script().inputs, device, channel, &Script().inputs_open);
}
int16_t InputCount(int32_t device, int32_t* count) {
    Count(12);
    if (Bad(device)) return kNoDevice;
    *count = Script().inputs;
    return kOk;
}
int16_t SetOutputFormat(int32_t device, int32_t channel, int32_t format) {
    Count(13);
    const int16_t e = SetFormat(g.outs, Script().outputs, device, channel, format);
    if (e == kOk) Script().output_format = format;
    return e;
}
int16_t OpenOutput(int32_t device, int32_t channel) {
    Count(14);
    return OpenChannel(g.outs, Script().outputs, device, channel, &Script().outputs_open);
}
int16_t InstallCallback(int32_t device, DirectIoBlockCallback callback, void* user) {
    Count(15);
    if (Bad(device)) return kNoDevice;
    if (g.audio && g.audio->Running()) return kFail;
    g.callback = callback;
    g.user = user;
    return kOk;
}
int16_t OutputCount(int32_t device, int32_t* count) {
    Count(16);
    if (Bad(device)) return kNoDevice;
    *count = Script().outputs;
    return kOk;
}
int16_t SetBufferSize(int32_t device, int32_t requested, int32_t* actual) {
    Count(17);
    if (Bad(device)) return kNoDevice;
    DirectIoLinkScript& s = Script();
    if (int16_t once = s.buffer_answer_once; once != 0) {
        s.buffer_answer_once = 0;
        return once;
    }
    if (g.audio) return kFail;
    g.buffer = std::clamp(requested, s.min_buffer, s.max_buffer);
    s.buffer_size = g.buffer;
    *actual = g.buffer;
    return kOk;
}
int16_t TestFormat(int32_t device, int32_t format) {
    Count(18);
    if (Bad(device)) return kNoDevice;
    return format >= 0 && format <= 3 && (Script().formats & (1u << format)) ? kOk : kBadFormat;
}
int16_t SetRate(int32_t device, double* rate) {
    Count(19);
    if (Bad(device)) return kNoDevice;
    DirectIoLinkScript& s = Script();
    if (int16_t once = s.set_rate_answer_once; once != 0) {
        s.set_rate_answer_once = 0;
        // The hardware took another clock: the device has to be set up again.
        g.rate = s.reported_rate;
        return once;
    }
    if (g.audio && g.audio->Running()) return kFail;
    if (g.audio && !g.audio->SetRate(int32_t(*rate))) return kFail;
    g.rate = *rate;
    s.rate = *rate;
    return kOk;
}
int16_t BufferLimits(int32_t device, int32_t* minimum, int32_t* maximum, int32_t* a, int32_t* b) {
    Count(20);
    if (Bad(device)) return kNoDevice;
    *minimum = Script().min_buffer;
    *maximum = Script().max_buffer;
    *a = *b = 0;
    return kOk;
}
int16_t SelectDevice(int32_t* device) {
    Count(21);
    if (!g.open || *device < 0 || *device >= 32 || !(Script().device_mask & (1u << *device))) return kNoDevice;
    g.device = *device;
    return kOk;
}
int16_t DeviceMask(uint32_t* mask) {
    Count(22);
    if (!g.open) return kFail;
    *mask = Script().device_mask;
    return kOk;
}
int16_t OpenLibrary() {
    Count(23);
    DirectIoLinkScript& s = Script();
    if (s.open_answer != 0) return s.open_answer;
    g.open = true;
    g.device = -1;
    s.loaded = true;
    return kOk;
}

} // extern "C"

DirectIoFunctionTable g_table = {
    24,
    {reinterpret_cast<void*>(&CurrentRate), reinterpret_cast<void*>(&Position),
     reinterpret_cast<void*>(&Prepare), reinterpret_cast<void*>(&CloseLibrary),
     reinterpret_cast<void*>(&CloseDevice), reinterpret_cast<void*>(&CloseInput),
     reinterpret_cast<void*>(&CloseOutput), reinterpret_cast<void*>(&Unprepare),
     reinterpret_cast<void*>(&Start), reinterpret_cast<void*>(&SetInputFormat),
     reinterpret_cast<void*>(&OpenInput), reinterpret_cast<void*>(&InputCount),
     reinterpret_cast<void*>(&SetOutputFormat), reinterpret_cast<void*>(&OpenOutput),
     reinterpret_cast<void*>(&InstallCallback), reinterpret_cast<void*>(&OutputCount),
     reinterpret_cast<void*>(&SetBufferSize), reinterpret_cast<void*>(&TestFormat),
     reinterpret_cast<void*>(&SetRate), reinterpret_cast<void*>(&BufferLimits),
     reinterpret_cast<void*>(&SelectDevice), reinterpret_cast<void*>(&DeviceMask),
     reinterpret_cast<void*>(&OpenLibrary), reinterpret_cast<void*>(&Stop)}};

} // namespace

extern "C" __attribute__((visibility("default"))) DirectIoFunctionTable* GetIODriverTable() {
    if (Script().no_table) return nullptr;
    g_table.version = Script().table_word;
    return &g_table;
}
