/*
 * Implements audio drivers as aggregated in-process objects on top of the platform's audio
 * devices. CreateInstance finds a driver by recomputing the class identifier from each known name,
 * and the host then calls OpenDevice, Prepare and Run in that order. From there the device calls
 * back once per half buffer: input is converted into the driver's interleaved memory, the host's
 * BufferDone runs, and the output it left there is converted back for the device. Each driver
 * takes its settings from a Script, which is global for the test driver and private for a real
 * device.
 */
#include "platform/vendor/kapi/kapi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/audio/audio_device.h"
#include "platform/store/registry.h"

namespace mizar::platform::kapi {

const Guid kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const Guid kIidKapiDriver = {0xC1D06481, 0xCB39, 0x11D2, {0xA7, 0xE0, 0x00, 0x00, 0xB4, 0x3F, 0x4F, 0xFC}};
const Guid kIidKapiHost = {0xC1D06480, 0xCB39, 0x11D2, {0xA7, 0xE0, 0x00, 0x00, 0xB4, 0x3F, 0x4F, 0xFC}};

std::string GuidText(const Guid& g) {
    char text[40];
    // The text is 38 characters, so it fits in 40 with its terminator.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.data1),
                  unsigned(g.data2), unsigned(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                  g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

// The length is tested first, which keeps the fixed indexes below within the string. On failure
// out is left untouched.
bool GuidParse(const std::string& t, Guid* out) {
    if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' || t[24] != '-')
        return false;
    // Reads n hex digits from position at, in either case; a first bad digit fails the whole
    // parse.
    auto hex = [&t](size_t at, size_t n, uint32_t* v) {
        *v = 0;
        for (size_t i = at; i < at + n; ++i) {
            const char c = t[i];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            *v = *v << 4 | uint32_t(d);
        }
        return true;
    };
    uint32_t a = 0, b = 0, c = 0;
    if (!hex(1, 8, &a) || !hex(10, 4, &b) || !hex(15, 4, &c)) return false;
    Guid g;
    g.data1 = a;
    g.data2 = uint16_t(b);
    g.data3 = uint16_t(c);
    // Text positions of the eight byte pairs; the jump from 22 to 25 steps over the dash at 24.
    const size_t at[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        uint32_t v = 0;
        if (!hex(at[i], 2, &v)) return false;
        g.data4[i] = uint8_t(v);
    }
    *out = g;
    return true;
}

// Hashes the name so that the same name gives the same identifier in every run. CreateInstance
// matches against a fresh result, so changing this arithmetic orphans the identifiers already
// written by InstallDrivers.
Guid DriverClass(const std::string& name) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name)
        h = (h ^ c) * 1099511628211ull;
    Guid g;
    g.data1 = 0x4b415049; // the installation's own prefix
    g.data2 = uint16_t(h >> 48);
    g.data3 = uint16_t(h >> 32);
    // The low 32 bits of the hash are used twice, each byte under a different mask: byte 5 is hash
    // byte 1 XOR 185 (5 * 37).
    for (int i = 0; i < 8; ++i)
        g.data4[i] = uint8_t(h >> (8 * (i % 4)) ^ uint8_t(i * 37));
    return g;
}

Script& TestScript() {
    static Script s;
    return s;
}

void TestScriptReset() {
    Script& s = TestScript();
    const int32_t live = s.live_objects.load();
    // The atomics make Script unassignable, so it is destroyed and rebuilt in place. The object
    // count is carried over because drivers still alive will decrement it later.
    s.~Script();
    new (&s) Script;
    s.live_objects.store(live);
}

namespace {

std::vector<std::string> DriverNames() {
    std::vector<std::string> names = AudioDeviceNames();
    // The test driver is listed even when it was not installed, so CreateInstance can always make
    // it by identifier.
    names.push_back(kTestDriverName);
    return names;
}

// Bytes per sample, with 0 for an unknown kind.
int32_t Width(int32_t kind) {
    static const int32_t widths[7] = {0, 1, 2, 3, 4, 4, 8};
    return kind >= 1 && kind <= 6 ? widths[kind] : 0;
}
float FullScale(int32_t kind) {
    switch (kind) {
    case 1: return 127.0f;
    case 2: return 32767.0f;
    case 3: return 8388607.0f;
    case 4: return 2147483647.0f;
    default: return 1.0f;
    }
}

// One sample of the driver's buffers to or from a float of full scale 1.0.
float Load(const uint8_t* p, int32_t kind) {
    switch (kind) {
    case 1: return float(int8_t(p[0])) / 128.0f;
    case 2: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return float(v) / 32768.0f;
    }
    // The three little-endian bytes go into the top of the word so that the shift back down
    // extends the sign: FF FF FF becomes FFFFFF00, then -1.
    case 3: return float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) / 8388608.0f;
    case 4: {
        int32_t v;
        std::memcpy(&v, p, 4);
        // Divided as double, because a float cannot hold every 32-bit value before scaling.
        return float(double(v) / 2147483648.0);
    }
    case 5: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: {
        double v;
        std::memcpy(&v, p, 8);
        return float(v);
    }
    }
}
void Store(uint8_t* p, float f, int32_t kind) {
    // Integer kinds scale by a power of two and clamp again, since 1.0 would give 32768 in 16 bits
    // and must become 32767, while -1.0 fits as -32768. The float kinds store f itself, unclamped.
    const double c = std::clamp(double(f), -1.0, 1.0);
    switch (kind) {
    case 1: p[0] = uint8_t(int8_t(std::clamp(c * 128.0, -128.0, 127.0))); break;
    case 2: {
        const int16_t v = int16_t(std::clamp(c * 32768.0, -32768.0, 32767.0));
        std::memcpy(p, &v, 2);
        break;
    }
    case 3: {
        const int32_t v = int32_t(std::clamp(c * 8388608.0, -8388608.0, 8388607.0));
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
        break;
    }
    case 4: {
        const int32_t v = int32_t(std::clamp(c * 2147483648.0, -2147483648.0, 2147483647.0));
        std::memcpy(p, &v, 4);
        break;
    }
    case 5: std::memcpy(p, &f, 4); break;
    default: {
        const double d = f;
        std::memcpy(p, &d, 8);
    }
    }
}

class Driver;

// The non-delegating unknown of an aggregated driver: the only interface the outer object
// holds; it owns the driver.
class Inner final : public Unknown {
public:
    explicit Inner(Driver* d) : driver_(d) {}
    int32_t QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override;

private:
    Driver* driver_;
    // The first reference belongs to CreateInstance, which drops it after its query.
    uint32_t refs_ = 1;
};

class Driver final : public DriverInterface {
public:
    // The outer object is stored without a reference, since it holds the driver and a reference
    // back would keep both alive for good. Without one, the driver's own inner unknown takes its
    // place.
    Driver(const std::string& name, Unknown* outer) : name_(name), inner_(this) {
        test_ = name == kTestDriverName;
        if (!test_) {
            // A device's driver: its channels and a 1024-sample block, 16-bit transfers.
            std::unique_ptr<AudioDevice> probe = AudioDeviceCreate(name);
            // If the device cannot be created, the driver still exists but reports no channels.
            own_.inputs = probe ? probe->MaxInputs() : 0;
            own_.outputs = probe ? probe->MaxOutputs() : 0;
            own_.input_block = own_.output_block = 1024;
            own_.latency = 1024;
        }
        outer_ = outer != nullptr ? outer : &inner_;
        ++TestScript().live_objects;
    }
    ~Driver() override {
        // The device must stop before the members go, because its callback uses the buffers and
        // the host pointer.
        Unprepare();
        --TestScript().live_objects;
    }
    Unknown* inner() { return &inner_; }

    // Identity and counting belong to the outer object, so a reference taken on the driver
    // interface keeps the whole aggregate alive.
    int32_t QueryInterface(const Guid& iid, void** out) override { return outer_->QueryInterface(iid, out); }
    uint32_t AddRef() override { return outer_->AddRef(); }
    uint32_t Release() override { return outer_->Release(); }

    int32_t OpenDevice() override {
        ++S().opens;
        if (open_) return 0;
        void* host = nullptr;
        // The host interface is asked of the outer object. A driver created without one reaches
        // its own inner unknown, which does not know that interface, so opening fails with 1.
        if (outer_->QueryInterface(kIidKapiHost, &host) != kOk || host == nullptr) return 1;
        host_ = static_cast<HostInterface*>(host);
        host_->Release(); // the outer object holds us: no reference back to it
        S().host_version_seen = host_->Version();
        open_ = true;
        return 0;
    }
    // Needs OpenDevice first and does nothing if already prepared. It lays out two buffers per
    // direction and opens the device without starting it. The output block size serves both
    // directions.
    int32_t Prepare(int32_t) override {
        if (!open_) return 1;
        if (audio_) return 0;
        const Script& s = S();
        block_ = s.output_block;
        if (block_ <= 0) return 6;
        audio_ = AudioDeviceCreate(test_ ? "Null" : name_);
        if (!audio_) return 1;
        const int32_t kinds[2] = {s.output_kind, s.input_kind};
        const int32_t counts[2] = {s.outputs, s.inputs};
        for (int dir = 0; dir < 2; ++dir)
            for (int b = 0; b < 2; ++b) {
                const int32_t n = std::max(counts[dir], 0), w = Width(kinds[dir]);
                // Samples are interleaved: two 16-bit channels with a block of 512 take 2 * 512 *
                // 2 = 2048 bytes.
                data_[dir][b].assign(size_t(n) * size_t(block_) * size_t(w), 0);
                descriptors_[dir][b].assign(size_t(n), TransferDescriptor{});
                for (int32_t c = 0; c < n; ++c) {
                    TransferDescriptor& t = descriptors_[dir][b][size_t(c)];
                    // Each channel starts one sample after the previous one, so in 16-bit stereo
                    // channel 1 begins at byte 2 with a stride of 2. These pointers refer into
                    // data_, so resizing it would invalidate them.
                    t.buffer = data_[dir][b].data() + size_t(c) * size_t(w);
                    t.stride = n;
                    t.count = block_;
                    t.kind = kinds[dir];
                    t.full_scale = FullScale(kinds[dir]);
                }
            }
        // The device may have fewer channels than the script declares; the extra ones keep their
        // descriptors but are not exchanged with the device.
        device_inputs_ = std::min(s.inputs, audio_->MaxInputs());
        device_outputs_ = std::min(s.outputs, audio_->MaxOutputs());
        if (!audio_->Open(rate_, device_inputs_, device_outputs_, block_, &Block, this)) {
            // Dropping the device makes later calls see the driver as unprepared.
            audio_.reset();
            return 1;
        }
        done_ = 0;
        return 0;
    }
    int32_t Connect(int32_t, int32_t) override { return audio_ ? 0 : 1; }
    int32_t Arm() override { return audio_ ? 0 : 1; }
    int32_t Run() override {
        if (!audio_) return 1;
        // Running an already running device succeeds without a second start.
        return audio_->Running() || audio_->Start() ? 0 : 1;
    }
    // Three finished blocks of 512 give 1536 for input and, with a latency of 1024, 2560 for
    // output.
    int32_t BufferPosition(int32_t, int32_t direction) override {
        const int32_t done = int32_t(done_.load(std::memory_order_acquire)) * block_;
        return direction == 0 ? done + S().latency : done;
    }
    int32_t CurrentPosition() override { return audio_ ? int32_t(audio_->SamplePosition()) : 0; }
    // Reading the status also clears it, so each value is reported once.
    int32_t TransferStatus() override { return S().status.exchange(0); }
    int32_t StopDevice() override {
        if (audio_) audio_->Stop();
        return 0;
    }
    int32_t Unprepare() override {
        if (audio_) {
            audio_->Stop();
            audio_->Close();
            audio_.reset();
        }
        return 0;
    }
    int32_t CloseDevice() override {
        ++S().closes;
        Unprepare();
        open_ = false;
        return 0;
    }
    int32_t ChannelCount(int32_t direction) override {
        return direction == 0 ? S().outputs : direction == 1 ? S().inputs : 0;
    }
    const char* ChannelName(int32_t direction, int32_t channel) override {
        if (channel < 0 || channel >= ChannelCount(direction)) return nullptr;
        // Names count from 1, so output channel 0 is "Out 1". The text lives in one shared buffer
        // and is overwritten by the next call.
        std::snprintf(name_text_, sizeof name_text_, "%s %d", direction == 0 ? "Out" : "In", int(channel + 1));
        return name_text_;
    }
    int32_t OutputGainCount() override { return S().output_gains; }
    int32_t RateCount() override { return int32_t(S().rates.size()); }
    int32_t RateAt(int32_t index) override {
        return index >= 0 && index < RateCount() ? S().rates[size_t(index)] : 0;
    }
    int32_t FeatureSupported(int32_t, int32_t feature) override {
        return S().features && (feature == kFeatureWide || feature == kFeatureTransfers) ? 1 : 0;
    }
    // A null answer means the direction has no format. The result points to a member that the next
    // call for that direction rewrites.
    const FormatDescriptor* Format(int32_t direction) override {
        const Script& s = S();
        if (direction == 1 && (s.inputs <= 0 || s.input_block <= 0)) return nullptr;
        if (direction == 0 && s.output_block <= 0) return nullptr;
        FormatDescriptor& f = formats_[direction & 1];
        f.block_size = direction == 0 ? s.output_block : s.input_block;
        f.kind = direction == 0 ? s.output_kind : s.input_kind;
        return &f;
    }
    int32_t CompleteTransfer(int32_t, int32_t) override { return 0; }
    const TransferDescriptor* Transfer(int32_t buffer, int32_t direction, int32_t channel) override {
        if (buffer < 0 || buffer > 1 || direction < 0 || direction > 1) return nullptr;
        const auto& list = descriptors_[direction][buffer];
        // Before the first Prepare the lists are empty, so every channel gives null.
        return channel >= 0 && size_t(channel) < list.size() ? &list[size_t(channel)] : nullptr;
    }
    int32_t SetRate(int32_t index) override {
        if (index < 0 || index >= RateCount()) return 3;
        S().rate_index = index;
        rate_ = RateAt(index);
        // A running device keeps its rate; the new one is kept in rate_ for the next Prepare.
        if (audio_ && !audio_->Running()) audio_->SetRate(rate_);
        return 0;
    }
    int32_t VaripitchRange(int32_t, int32_t* minimum, int32_t* maximum) override {
        *minimum = S().varipitch_min;
        *maximum = S().varipitch_max;
        // A range of 0 to 0 means varipitch is not available.
        return *minimum != 0 || *maximum != 0 ? 1 : 0;
    }
    int32_t SetRateHz(int32_t rate) override {
        ++S().rate_hz_calls;
        S().rate_hz = rate;
        return 0;
    }
    int32_t Route(int32_t, int32_t, int32_t, int32_t) override {
        ++S().route_calls;
        return 0;
    }
    int32_t SetGain(int32_t direction, int32_t channel, float left, float right) override {
        Script& s = S();
        ++s.gain_calls;
        s.last_gain[0] = left;
        s.last_gain[1] = right;
        s.last_gain_channel = channel;
        s.last_gain_direction = direction;
        return 0;
    }
    int32_t SettingsDialog(void**) override { return S().dialog_answer; }

private:
    // Test drivers share the one global script, so a test can steer and watch them from outside;
    // device drivers use their own copy.
    Script& S() { return test_ ? TestScript() : own_; }
    static void Block(void* context, int half) {
        auto* d = static_cast<Driver*>(context);
        d->RunBuffer(half & 1);
    }
    // Runs on the device's callback, one block at a time. The order matters: the host must find
    // fresh input in BufferDone and must have written its output by the time it returns, because
    // that memory is read right after.
    void RunBuffer(int b) {
        Script& s = S();
        const int32_t n = block_;
        const int32_t ins = std::max(s.inputs, 0), outs = std::max(s.outputs, 0);
        const int32_t wi = Width(s.input_kind), wo = Width(s.output_kind);
        for (int32_t c = 0; c < device_inputs_; ++c) {
            const float* src = audio_->Buffer(true, c, b);
            // Offset of a sample in the interleaved block: frame 3, channel 1 of two 16-bit
            // channels is (3 * 2 + 1) * 2 = byte 14.
            for (int32_t i = 0; i < n; ++i)
                Store(data_[1][b].data() + (size_t(i) * size_t(ins) + size_t(c)) * size_t(wi), src[i], s.input_kind);
        }
        host_->BufferDone(b);
        s.buffers_done.fetch_add(1, std::memory_order_relaxed);
        // Counted after the callback, so a position asked for inside BufferDone does not yet
        // include this block.
        done_.fetch_add(1, std::memory_order_release);
        for (int32_t c = 0; c < device_outputs_; ++c) {
            float* dst = audio_->Buffer(false, c, b);
            for (int32_t i = 0; i < n; ++i)
                dst[i] = Load(data_[0][b].data() + (size_t(i) * size_t(outs) + size_t(c)) * size_t(wo), s.output_kind);
            if (c < 2 && s.capture[c] != nullptr) {
                // Both captured channels start from the same offset, which is why the counter
                // moves only after the channel loop. Frames beyond capture_frames are dropped.
                const int64_t from = s.captured.load(std::memory_order_relaxed);
                for (int32_t i = 0; i < n && from + i < s.capture_frames; ++i)
                    s.capture[c][from + i] = dst[i];
            }
        }
        if (s.capture[0] != nullptr) {
            const int64_t from = s.captured.load(std::memory_order_relaxed);
            // Released after the samples are written, so a reader that loads the counter with
            // acquire sees them complete.
            s.captured.store(std::min<int64_t>(from + n, s.capture_frames), std::memory_order_release);
        }
    }

    friend class Inner;
    std::string name_;
    bool test_ = false;
    Script own_;
    Inner inner_;
    Unknown* outer_ = nullptr;
    // Borrowed without a reference; it is valid only while the outer object lives.
    HostInterface* host_ = nullptr;
    bool open_ = false;
    std::unique_ptr<AudioDevice> audio_;
    int32_t block_ = 0, rate_ = 44100, device_inputs_ = 0, device_outputs_ = 0;
    std::atomic<int64_t> done_{0};
    std::vector<uint8_t> data_[2][2];                    // [direction][buffer]
    std::vector<TransferDescriptor> descriptors_[2][2]; // [direction][buffer][channel]
    FormatDescriptor formats_[2];
    char name_text_[32] = {};
};

int32_t Inner::QueryInterface(const Guid& iid, void** out) {
    if (iid == kIidUnknown) {
        AddRef();
        *out = this;
        return kOk;
    }
    if (iid == kIidKapiDriver) {
        // Counted through the driver, so the reference lands on the object that its Release will
        // later reach: the outer one if there is one, otherwise this.
        driver_->AddRef();
        *out = static_cast<DriverInterface*>(driver_);
        return kOk;
    }
    *out = nullptr;
    return kNoInterface;
}

uint32_t Inner::Release() {
    const uint32_t left = --refs_;
    // This object is a member of the driver, so it is destroyed here too and only the local may be
    // used afterwards.
    if (left == 0) delete driver_;
    return left;
}

} // namespace

int32_t CreateInstance(const Guid& clsid, Unknown* outer, const Guid& iid, void** out) {
    *out = nullptr;
    // An aggregating caller has to receive the inner unknown, the one interface that does not
    // forward back to it.
    if (outer != nullptr && !(iid == kIidUnknown)) return kNoAggregation;
    for (const std::string& name : DriverNames()) {
        if (!(DriverClass(name) == clsid)) continue;
        auto* d = new (std::nothrow) Driver(name, outer);
        if (d == nullptr) return int32_t(0x8007000Eu);
        const int32_t answer = d->inner()->QueryInterface(iid, out);
        // The count goes from 1 to 2 with a successful query and back to 1 here. If the query
        // failed it falls to 0 and the driver deletes itself.
        d->inner()->Release(); // the query's reference is the caller's
        return answer;
    }
    return kClassNotRegistered;
}

// Identifiers depend only on the names, so installing again writes the same values.
void InstallDrivers(bool with_test_driver) {
    for (const std::string& name : DriverNames()) {
        if (!with_test_driver && name == kTestDriverName) continue;
        Registry::SetString(Hive::LocalMachine, "SOFTWARE\\KAPI\\" + name, "CLSID", GuidText(DriverClass(name)));
    }
}

} // namespace mizar::platform::kapi
