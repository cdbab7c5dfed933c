/*
 * Plays and records through a KAPI driver, found in the registry, chosen by name and created with
 * a KapiHost as its outer object. Opening creates the host, opens the device, checks rates and
 * formats, starts the engine and the mix, and measures the latency. The driver reports each
 * finished buffer to the host, which passes it to KapiBufferDone; there samples are converted
 * between the driver's layout and float scratch buffers around the mix. The atomics active,
 * measuring and streaming choose what that callback does. Starting needs KapiPrepareDevice before
 * KapiRun, and transfer errors wait in pending_status for Idle.
 */
#include "audio/engine/kapi_driver.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/disk_schedule.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/engine_errors.h"
#include "audio/engine/section_timers.h"
#include "platform/core/clock.h"
#include "platform/store/registry.h"

namespace mizar::audio {
namespace {

namespace pk = platform::kapi;

constexpr int kCardFamily = 5;
constexpr int kBlockSection = 3;
constexpr int32_t kMeasureBuffers = 10;
constexpr uint32_t kMeasureLimitMs = 2000;
constexpr double kOutputGainPerLevel2 = 0.0001234567901234568; // 1 / 90^2
constexpr double kInputGainPerLevel = 0.011111111111111112;    // 1 / 90

std::vector<KapiDriverRecord>& List() {
    static std::vector<KapiDriverRecord> list;
    return list;
}

} // namespace

std::vector<KapiDriverRecord> KapiDriversEnumerate(int max) {
    std::vector<KapiDriverRecord> records;
    const std::string root = "SOFTWARE\\KAPI";
    if (!platform::Registry::KeyExists(platform::Hive::LocalMachine, root)) return records;
    for (const std::string& name : platform::Registry::EnumSubkeys(platform::Hive::LocalMachine, root)) {
        if (int(records.size()) >= max) break;
        const auto text = platform::Registry::GetString(platform::Hive::LocalMachine, root + "\\" + name, "CLSID");
        KapiDriverRecord r;
        if (!text || !pk::GuidParse(text->substr(0, 80), &r.class_id)) continue;
        // The cut name is the one stored and compared later; the registry path above used the full
        // key name.
        r.name = name.substr(0, 79);
        records.push_back(r);
    }
    return records;
}

// Replaces the whole list, so an index taken before the call may name another driver, or none,
// afterwards.
const std::vector<KapiDriverRecord>& KapiDriversRefresh() {
    List() = KapiDriversEnumerate(kKapiMaxDrivers);
    return List();
}

const std::vector<KapiDriverRecord>& KapiDrivers() {
    return List();
}

int KapiDriverIndexByName(const std::string& name) {
    const auto& list = List();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return int(i);
    return -1;
}

std::string KapiDriverPopupText(int32_t index) {
    if (index < 0 || index >= int32_t(List().size())) return "No Driver";
    return List()[size_t(index)].name;
}

// A negative index clears the chosen name, and one past the end changes nothing. The chosen flag
// is dropped only when the name really changes, so picking the same driver again keeps it.
void KapiChooseDriver(int32_t index) {
    KapiSettings& s = KapiFamilySettings();
    if (index < 0 || index >= int32_t(List().size())) {
        if (index < 0) s.driver_name.clear();
        return;
    }
    const std::string& name = List()[size_t(index)].name;
    if (name != s.driver_name) s.bytes[0] &= uint8_t(~kKapiFlagChosen);
    s.driver_name = name;
}

// Statuses 1 to 6 run downwards from kErrKapiFirst: 3 becomes kErrKapiFirst - 2. Others, 0 among
// them, pass through unchanged.
int32_t KapiResult(int32_t status) {
    if (status >= 1 && status <= 6) return kErrKapiFirst - (status - 1);
    return status;
}

KapiSettings& KapiFamilySettings() {
    static KapiSettings s;
    return s;
}

AudioDriver* KapiDriverMake() {
    auto* d = new (std::nothrow) KapiDriver;
    if (d != nullptr) d->kapi = KapiFamilySettings();
    return d;
}

void KapiFamilyInstall() {
    AudioDriverFactoryInstall(kKapiFamily, &KapiDriverMake);
}

// ---- The host object ----

std::atomic<int32_t>& KapiHost::LiveCount() {
    static std::atomic<int32_t> count{0};
    return count;
}

// The component is created with this object as its outer one, which is why the plain unknown
// interface must be requested first. A failure leaves the host without a driver interface, and
// OpenDevice notices because the device does not open. The count is raised before the early
// return, since the destructor lowers it in either case.
KapiHost::KapiHost(KapiDriver* owner, const KapiDriverRecord& record) : owner_(owner), record_(record) {
    ++LiveCount();
    void* inner = nullptr;
    if (pk::CreateInstance(record_.class_id, this, pk::kIidUnknown, &inner) != pk::kOk || inner == nullptr) return;
    inner_ = static_cast<pk::Unknown*>(inner);
    void* d = nullptr;
    if (inner_->QueryInterface(pk::kIidKapiDriver, &d) == pk::kOk && d != nullptr) {
        driver = static_cast<pk::DriverInterface*>(d);
        Release(); // the driver's reference is on this object, which owns it
    }
}

KapiHost::~KapiHost() {
    // The driver interface is not released here, as the constructor already gave that reference
    // back. Releasing inner_ is what lets the component go.
    driver = nullptr;
    if (inner_ != nullptr) inner_->Release();
    --LiveCount();
}

// Host and component answer as one object: the host serves its own two interfaces and sends other
// requests to the inner one. A pointer handed out here carries a reference that the caller must
// release.
int32_t KapiHost::QueryInterface(const pk::Guid& iid, void** out) {
    if (iid == pk::kIidUnknown) {
        AddRef();
        *out = static_cast<pk::Unknown*>(this);
        return pk::kOk;
    }
    if (iid == pk::kIidKapiHost) {
        AddRef();
        *out = static_cast<pk::HostInterface*>(&callback);
        return pk::kOk;
    }
    if (inner_ != nullptr) return inner_->QueryInterface(iid, out);
    *out = nullptr;
    return pk::kNoInterface;
}

int32_t KapiHost::Callback::BufferDone(int32_t buffer) {
    host_->owner_->KapiBufferDone(buffer);
    return 0;
}

// ---- The driver ----

KapiDriver::KapiDriver() {
    family = kKapiFamily;
    family_name = "PC AV";
    settings = kapi.bytes;
    std::fill(std::begin(monitor_on), std::end(monitor_on), true);
}

KapiDriver::~KapiDriver() {
    if (host_object || driver_state != 0) CloseDevice();
}

int32_t KapiDriver::RateIndex(int32_t rate) {
    pk::DriverInterface* d = drv();
    if (d == nullptr) return -1;
    const int32_t n = d->RateCount();
    for (int32_t i = 0; i < n; ++i)
        if (d->RateAt(i) == rate) return i;
    return -1;
}

// While dialog_open is set this does nothing and still answers 0, so callers test device_open too.
// Switching on a device that is already open makes no second call to the driver.
int32_t KapiDriver::SetEngineActive(int16_t on) {
    pk::DriverInterface* d = drv();
    if (d == nullptr || dialog_open) return 0;
    int32_t answer = 0;
    if (on) {
        if (!device_open) {
            answer = d->OpenDevice();
            device_open = answer == 0;
        }
    } else {
        if (device_open) {
            answer = d->CloseDevice();
            device_open = false;
        }
        active.store(false, std::memory_order_release);
    }
    return KapiResult(answer);
}

int32_t KapiDriver::OpenDevice() {
    family = kKapiFamily;
    settings = kapi.bytes;
    // The monitoring bit is stored inverted, so the first Idle sees a change and goes through the
    // levels of all inputs.
    last_seen_settings = uint8_t(kapi.bytes[0] ^ kKapiFlagSoftwareMonitoring);
    if (kapi.driver_name.empty()) return kErrAsioNoDriverChosen;
    if (KapiDrivers().empty()) KapiDriversRefresh();
    const int index = KapiDriverIndexByName(kapi.driver_name);
    if (index < 0) return kErrAsioDriverMissing;
    if (kapi.driver_name.find("Klangdeck") != std::string::npos && AudioDriverOfFamily(kCardFamily) != nullptr)
        return kErrAsioCardFamilyActive;
    host_object.reset(new (std::nothrow) KapiHost(this, KapiDrivers()[size_t(index)]));
    if (!host_object) return kErrMemory;
    // An answer of 0 is not enough: with no driver interface SetEngineActive also returns 0, so
    // device_open decides, and KapiResult(1) then serves as the error.
    if (int32_t e = SetEngineActive(1); e != 0 || !device_open) {
        host_object.reset();
        return e != 0 ? e : KapiResult(1);
    }
    auto fail = [this](int32_t code) {
        CloseDevice();
        return code;
    };
    if (host_object->callback.Version() != 1) return fail(kErrKapiHostVersion);
    pk::DriverInterface* d = drv();

    rate_count = 0;
    varipitch_capable = false;
    // Keeps the rates that both the engine and the driver know; a rate of 0 ends the engine's
    // list. One shared rate with a nonzero varipitch range is enough to set varipitch_capable.
    for (int16_t i = 0; i < kMaxSupportedRates; ++i) {
        const int32_t rate = NativeAudioDriver::SampleRateAt(i);
        if (rate == 0) break;
        const int32_t r = RateIndex(rate);
        if (r < 0) continue;
        DriverAddSampleRate(rate);
        int32_t minimum = 0, maximum = 0;
        d->VaripitchRange(r, &minimum, &maximum);
        if (minimum != 0 || maximum != 0) varipitch_capable = true;
    }

    const pk::FormatDescriptor* out_format = d->Format(0);
    const pk::FormatDescriptor* in_format = d->Format(1);
    const int32_t block = out_format != nullptr ? out_format->block_size : 0;
    wide = in_format != nullptr && ((in_format->kind >= 3 && in_format->kind <= 6) ||
                                    !d->FeatureSupported(1, pk::kFeatureWide));
    recording_available = 1;
    // One callback serves both directions with one block_size, so input and output must agree on
    // it. Without an input format the driver still opens, for output only, and posts
    // kErrRecordingDisabled.
    if (in_format != nullptr) {
        if (!(in_format->block_size == block && block > 0 && d->FeatureSupported(0, pk::kFeatureTransfers) &&
              d->FeatureSupported(1, pk::kFeatureTransfers)))
            return fail(kErrKapiFormats);
    } else {
        if (!(block > 0 && d->FeatureSupported(0, pk::kFeatureTransfers))) return fail(kErrKapiFormats);
        DriverPostError(kErrRecordingDisabled);
        recording_available = 0;
    }

    gain_count = d->OutputGainCount();
    driver_outputs = d->ChannelCount(0);
    const int32_t ins = std::clamp(d->ChannelCount(1), 0, kKapiMaxChannels);
    const int32_t outs = gain_count > 0 ? gain_count : driver_outputs;
    if (outs <= 0) return fail(kErrKapiNoOutputs);
    outputs = std::min(outs, kKapiMaxChannels);
    inputs = in_format != nullptr ? ins : 0;

    block_size = block;
    tracks = kapi.bytes[3];
    if (int32_t e = NativeEngineStart(); e != 0) return fail(e);
    driver_state = 2; // from here a close stops the engine
    // One allocation holds the inputs first and the outputs after them: with 2 inputs and 256
    // frames, output 1 starts at (2 + 1) * 256 = 768. Reallocating it would leave in_ptrs_ and
    // out_ptrs_ dangling.
    scratch_.assign(size_t(inputs + outputs) * size_t(block_size), 0.0f);
    for (int32_t c = 0; c < inputs; ++c)
        in_ptrs_[c] = scratch_.data() + size_t(c) * size_t(block_size);
    for (int32_t c = 0; c < outputs; ++c)
        out_ptrs_[c] = scratch_.data() + size_t(inputs + c) * size_t(block_size);
    if (!mix.Prepare(block_size, sample_rate, settings[2], outputs, buses)) return fail(kErrMemory);
    if (!mix.PrepareInputs(inputs, kFormatFloat, 0)) return fail(kErrMemory);
    ExposeGraphChannels(mix);
    mix.SetOutputFormat(kFormatFloat, 0);
    mix.driver = this;
    // Outputs are converted from the graph's floats every block, so silence is written each time.
    silence_reload = 0x7fffffff;
    scheduler.reset(new (std::nothrow) DiskScheduler(*this));
    if (!scheduler) return fail(kErrMemory);

    if (gain_count > 0)
        for (int32_t i = 0; i < outputs; ++i) {
            // Clearing the low bit gives the even partner: outputs 4 and 5 are both routed to the
            // pair 4 and 5.
            const int32_t pair = (i & ~1) < outputs ? (i & ~1) : 0;
            d->Route(0, i, pair, pair + 1);
        }
    // Comes last because it runs the device and its callback for real; a measurement that fails
    // does not fail the open.
    KapiMeasureLatency();
    return 0;
}

int32_t KapiDriver::CloseDevice() {
    const int32_t a = SetEngineActive(0);
    host_object.reset();
    // SetEngineActive returns early while the dialog is open, so both flags are cleared here as
    // well.
    device_open = false;
    active.store(false);
    streaming.store(0, std::memory_order_release);
    pre_start = 0;
    const int32_t b = driver_state != 0 ? AsioDriver::CloseDevice() : 0;
    return a | b;
}

// Brings the device to the armed state: it is opened if needed, an earlier preparation is undone,
// then Prepare, Connect and Arm follow. A failure leaves active false, which makes KapiRun answer
// kErrKapiNotPrepared.
int32_t KapiDriver::KapiPrepareDevice() {
    DriverPostError(SetEngineActive(1));
    pk::DriverInterface* d = drv();
    if (!device_open || d == nullptr) {
        active.store(false);
        return -1;
    }
    if (active.load()) {
        DriverPostError(KapiResult(d->Unprepare()));
        active.store(false);
    }
    if (int32_t e = d->Prepare(0); e != 0) return KapiResult(e);
    active.store(true);
    // Both calls are made, Connect first, before either answer is looked at; the first nonzero one
    // is returned.
    for (int32_t e : {d->Connect(-1, -1), d->Arm()})
        if (e != 0) {
            active.store(false);
            return KapiResult(e);
        }
    return 0;
}

int32_t KapiDriver::KapiRun() {
    pk::DriverInterface* d = drv();
    return active.load() && d != nullptr ? KapiResult(d->Run()) : kErrKapiNotPrepared;
}

// With keep_prepared, active stays set, so KapiRun may follow without another KapiPrepareDevice.
int32_t KapiDriver::KapiStopDevice(bool keep_prepared) {
    pk::DriverInterface* d = drv();
    int32_t answer = 0;
    if (device_open && active.load() && d != nullptr) {
        answer = KapiResult(d->StopDevice());
        if (!keep_prepared) {
            answer |= KapiResult(d->Unprepare());
            active.store(false);
        }
    }
    return answer;
}

// The output position starts at two blocks, so a run that yields nothing gives a latency of 2.
// Positions of 1024 out and 256 in, with blocks of 256, give 768 / 256 = 3.
void KapiDriver::KapiMeasureLatency() {
    measured_input = 0;
    measured_output = 2 * block_size;
    countdown.store(kMeasureBuffers);
    measuring.store(true, std::memory_order_release);
    if (KapiPrepareDevice() == 0 && KapiRun() == 0) {
        // Real time is the point here: the driver's own buffers are counted.
        const uint32_t since = platform::TickCount();
        // The tenth buffer brings countdown to 0 and only afterwards stores the positions, so the
        // loop waits for the eleventh, which takes it below 0, or for the time limit.
        while (countdown.load(std::memory_order_acquire) >= 0 &&
               !platform::TicksElapsed(since, platform::TickCount(), kMeasureLimitMs))
            platform::SleepMilliseconds(1);
    }
    KapiStopDevice(false);
    measuring.store(false, std::memory_order_release);
    latency_blocks = block_size > 0 ? (measured_output - measured_input) / block_size : 2;
}

void KapiDriver::ClearOutputs(int32_t buffer) noexcept {
    pk::DriverInterface* d = drv();
    for (int32_t c = 0; c < outputs; ++c)
        if (const pk::TransferDescriptor* t = d->Transfer(buffer, 0, c); t != nullptr && t->buffer != nullptr)
            StridedSampleClear(t->buffer, t->count, t->stride, t->kind);
}

// Runs on the driver's thread. A buffer that arrives while active is false is ignored altogether;
// otherwise the outputs get silence or the mix, and the transfers are completed even when the
// block was refused as reentrant.
void KapiDriver::KapiBufferDone(int32_t buffer) noexcept {
    EngineSectionTimerStart(EngineTimer(), kBlockSection);
    pk::DriverInterface* d = drv();
    if (d != nullptr && active.load(std::memory_order_acquire)) {
        if (nesting.fetch_add(1, std::memory_order_acq_rel) != 0) {
            DriverPostError(kErrCallbackReentered);
        } else {
            current_buffer.store(buffer, std::memory_order_relaxed);
            if (measuring.load(std::memory_order_acquire)) {
                ClearOutputs(buffer);
                const int32_t left = countdown.fetch_sub(1, std::memory_order_acq_rel) - 1;
                if (left == 0) {
                    measured_input = d->BufferPosition(buffer, 1);
                    measured_output = d->BufferPosition(buffer, 0);
                }
            } else if (streaming.load(std::memory_order_acquire) != 0) {
                // input_counter starts at minus the latency, so early blocks go without inputs: a
                // latency of 3 blocks of 256 starts it at -768, and the fourth block is the first
                // to carry recorded samples, at position 0.
                const bool with_inputs = input_counter >= 0;
                if (with_inputs)
                    for (int32_t c = 0; c < inputs; ++c) {
                        // A missing or short transfer gives silence on that input, so the previous
                        // block's samples are not used again.
                        const pk::TransferDescriptor* t = d->Transfer(buffer, 1, c);
                        if (t != nullptr && t->buffer != nullptr && block_size <= t->count)
                            StridedSampleReader(in_ptrs_[c], t->buffer, block_size, t->stride, t->kind, t->full_scale);
                        else
                            ClearBuffer(in_ptrs_[c], block_size * 4);
                    }
                EngineBufferSet set;
                set.frames = block_size;
                set.position = output_counter;
                set.input_count = with_inputs ? inputs : 0;
                set.output_count = outputs;
                set.inputs = reinterpret_cast<void* const*>(in_ptrs_);
                set.outputs = reinterpret_cast<void* const*>(out_ptrs_);
                input_counter += block_size;
                output_counter += block_size;
                mix.Process(set);
                for (int32_t c = 0; c < outputs; ++c) {
                    const pk::TransferDescriptor* t = d->Transfer(buffer, 0, c);
                    if (t != nullptr && t->buffer != nullptr && block_size <= t->count)
                        StridedSampleWriter(t->buffer, out_ptrs_[c], block_size, t->stride, t->kind, t->full_scale);
                }
                blocks_run.fetch_add(1, std::memory_order_release);
            } else {
                ClearOutputs(buffer);
            }
        }
        nesting.fetch_sub(1, std::memory_order_acq_rel);
        for (int32_t direction = 0; direction < (inputs > 0 ? 2 : 1); ++direction) {
            d->CompleteTransfer(buffer, direction);
            const int32_t status = d->TransferStatus();
            // Status 2 replaces whatever is waiting; another status is stored only when nothing
            // waits, so it cannot push out an earlier one.
            if (status == 2) {
                pending_status.store(status, std::memory_order_release);
            } else if (status != 0) {
                int32_t none = 0;
                pending_status.compare_exchange_strong(none, status, std::memory_order_acq_rel);
            }
        }
    }
    EngineSectionTimerEnd(EngineTimer(), kBlockSection);
}

int32_t KapiDriver::Idle() {
    if (device_open) {
        const uint8_t monitoring = kapi.bytes[0] & kKapiFlagSoftwareMonitoring;
        // Only a switch of monitoring sends the levels again. SetInputLevel gets its own stored
        // values back, and monitor_on decides there whether a gain must go to the driver.
        if (monitoring != (last_seen_settings & kKapiFlagSoftwareMonitoring)) {
            last_seen_settings = kapi.bytes[0];
            for (int16_t i = 0; i < inputs; ++i)
                SetInputLevel(i, input_levels[i][0], input_levels[i][1]);
        }
        // Written on the driver's thread: taken and cleared in one step.
        if (const int32_t status = pending_status.exchange(0, std::memory_order_acq_rel); status != 0) {
            // These statuses end play and a start ahead of play. All but 5 close the device as
            // well; the next KapiPrepareDevice opens it again.
            if (status >= 2 && status <= 5) {
                Pause(0);
                SetStreaming(0);
                if (status != 5) SetEngineActive(0);
            }
            DriverPostError(KapiResult(status));
        }
    }
    return NativeAudioDriver::Idle();
}

int32_t KapiDriver::OpenControlPanel() {
    pk::DriverInterface* d = drv();
    if (d == nullptr) return 0;
    // Has to come before dialog_open is set, since SetEngineActive does nothing afterwards; in the
    // same way the flag is cleared before the device is reopened.
    SetEngineActive(0);
    dialog_open = true;
    void* window = nullptr; // the main frame window is the program's own; the driver gets none here
    const int32_t answer = d->SettingsDialog(&window);
    if (answer == 0) {
        dialog_open = false;
        SetEngineActive(1);
    }
    return answer;
}

int32_t KapiDriver::ChannelName(int16_t kind, int16_t index, int16_t max_length, char* text) {
    pk::DriverInterface* d = drv();
    if ((kind != kKindInput && kind != kKindOutput) || d == nullptr)
        return NativeAudioDriver::ChannelName(kind, index, max_length, text);
    const char* name = d->ChannelName(kind == kKindInput ? 1 : 0, index);
    if (name == nullptr) return 0;
    const size_t length = std::strlen(name);
    // max_length counts the closing zero: 8 leaves room for 7 characters. The full length is
    // returned even when the text was cut, and with 0 or less nothing is written.
    if (max_length > 0) {
        const size_t n = std::min(length, size_t(max_length - 1));
        std::memcpy(text, name, n);
        text[n] = 0;
    }
    return int32_t(length);
}

int32_t KapiDriver::Query(int16_t selector) {
    switch (selector) {
    case 6:
        return recording_available;
    case 22:
        return varipitch_capable ? 1 : NativeAudioDriver::Query(selector);
    case 42:
        return wide ? 1 : 0;
    default:
        return NativeAudioDriver::Query(selector);
    }
}

int32_t KapiDriver::SetSampleRate(int32_t rate) {
    const int32_t was_pre_start = pre_start;
    if (was_pre_start) SetStreaming(0);
    NativeAudioDriver::SetSampleRate(rate);
    mix.SetRate(sample_rate); // the open mix plays at the new rate too
    const int32_t index = RateIndex(hardware_rate);
    if (index < 0) return -1;
    const int32_t answer = KapiResult(drv()->SetRate(index));
    if (was_pre_start) SetStreaming(1);
    return answer;
}

int32_t KapiDriver::SetRateOffset(int32_t offset) {
    pk::DriverInterface* d = drv();
    if (!varipitch_capable || varispeed || d == nullptr) return NativeAudioDriver::SetRateOffset(offset);
    int32_t o = offset;
    // If the hardware runs at another rate than the engine, the base class takes up the offset and
    // the driver is asked for none.
    if (hardware_rate != sample_rate) {
        NativeAudioDriver::SetRateOffset(offset);
        o = 0;
    }
    const int32_t r = SampleRate();
    int32_t minimum = 0, maximum = 0;
    const bool ranged = d->VaripitchRange(RateIndex(r), &minimum, &maximum) != 0;
    // The offset is added to the rate: 48000 with -100 asks for 47900, provided the driver's range
    // includes -100.
    if (ranged && minimum <= o && o <= maximum) return KapiResult(d->SetRateHz(r + o));
    return o != 0 ? kErrKapiVaripitchRange : 0;
}

void KapiDriver::Prepare() {
    NativeAudioDriver::Prepare();
    mix.RoutingRebuild();
    if (playing > 0) {
        playing = 2;
        // The widening comes before the product, so it is computed in 64 bits. A failed
        // preparation below is only posted; playing stays 2, and KapiRun in Resume then answers
        // kErrKapiNotPrepared.
        input_counter = -int64_t(latency_blocks) * block_size;
        output_counter = 0;
        mix.ResetPlay();
        DriverPostError(KapiPrepareDevice());
        TracksServe(2000);
    }
    PreRollUpdate();
}

int32_t KapiDriver::Resume(int16_t) {
    if (playing != 2) return -1;
    if (streaming.load(std::memory_order_acquire) > 0) return 0;
    const int32_t e = KapiRun();
    if (e == 0) streaming.store(1, std::memory_order_release);
    return e;
}

int32_t KapiDriver::Pause(int16_t keep) {
    if (streaming.load(std::memory_order_acquire) <= 0) return 0;
    saved_position_base = position_base;
    position_base = Position();
    if (EnginePlayPrepare()) return 0;
    streaming.store(0, std::memory_order_release);
    return KapiStopDevice(keep != 0);
}

void KapiDriver::Locate() {
    mix.RoutingRebuild();
    mix.ResetPlay();
    streaming.store(-1, std::memory_order_release);
}

// Switching off stops the device only if streaming is negative, that is, if play has not taken
// over; otherwise only pre_start is cleared. Switching on sets the counters before Locate, because
// Locate makes streaming nonzero and leaves the counters alone.
void KapiDriver::SetStreaming(int16_t on) {
    if (!on) {
        if (pre_start != 0) {
            if (streaming.load(std::memory_order_acquire) < 0) {
                KapiStopDevice(false);
                streaming.store(0, std::memory_order_release);
            }
            pre_start = 0;
        }
        return;
    }
    if (pre_start != 0) return;
    if (streaming.load(std::memory_order_acquire) != 0) {
        pre_start = -1;
        return;
    }
    input_counter = -int64_t(latency_blocks) * block_size;
    output_counter = 0;
    Locate();
    int32_t e = DriverPostError(KapiPrepareDevice());
    if (e == 0) e = DriverPostError(KapiRun());
    if (e != 0) {
        // Streaming returns to 0 first, so a buffer that still arrives is cleared rather than
        // mixed.
        streaming.store(0, std::memory_order_release);
        KapiStopDevice(false);
        return;
    }
    pre_start = 1;
}

int32_t KapiDriver::SetOutputLevel(int16_t index, int32_t level) {
    pk::DriverInterface* d = drv();
    if (gain_count <= 0 || d == nullptr) return AsioDriver::SetOutputLevel(index, level);
    // A level above 127 carries its value in the top byte: 0x5A000000 gives 90. The gain is the
    // square over 8100, so 90 gives 1.0 and 45 gives 0.25.
    const double l = level > 127 ? double(level >> 24) : double(level);
    const float gain = float(l * l * 1.0 * kOutputGainPerLevel2);
    AsioDriver::SetOutputLevel(index, 90); // the driver applies the level
    // Odd outputs put the gain in the second place and even ones in the first, with 0 for the
    // other.
    return KapiResult(index & 1 ? d->SetGain(0, index, 0.0f, gain) : d->SetGain(0, index, gain, 0.0f));
}

int32_t KapiDriver::SetInputLevel(int16_t index, int32_t left, int32_t right) {
    int32_t answer = AsioDriver::SetInputLevel(index, left, right);
    pk::DriverInterface* d = drv();
    if (index < 0 || index >= kKapiMaxChannels || d == nullptr) return answer;
    const bool changed = input_levels[index][0] != left || input_levels[index][1] != right;
    // Stored even under software monitoring, when the driver gets zero gain, so that Idle can send
    // the true levels once the setting changes back.
    input_levels[index][0] = left;
    input_levels[index][1] = right;
    int32_t e = 0;
    if (kapi.bytes[0] & kKapiFlagSoftwareMonitoring) {
        if (monitor_on[index]) {
            monitor_on[index] = false;
            e = d->SetGain(1, index, 0.0f, 0.0f);
        }
    } else if (changed || !monitor_on[index]) {
        // After a zero gain the levels must be sent again even if they did not change. The scale
        // is linear here: 45 gives 0.5.
        monitor_on[index] = true;
        e = d->SetGain(1, index, float(left * 1.0 * kInputGainPerLevel), float(right * 1.0 * kInputGainPerLevel));
    }
    return e != 0 ? KapiResult(e) : answer;
}

int32_t KapiDriver::SetInputRoute(int16_t index, int16_t first, int16_t second) {
    const int32_t answer = AsioDriver::SetInputRoute(index, first, second);
    pk::DriverInterface* d = drv();
    if (d == nullptr) return answer;
    int32_t out = first, next = second;
    // A negative first means the input's own pair: input 3 goes to outputs 2 and 3, or to 0 and 1
    // when there are only 2 outputs.
    if (first < 0) {
        out = (index & ~1) < outputs ? (index & ~1) : 0;
        next = out + 1;
    }
    return KapiResult(d->Route(1, index, out, next));
}

int32_t KapiDriver::HardwarePosition() {
    pk::DriverInterface* d = drv();
    // The driver's count is used as it stands, with no start value subtracted.
    return streaming.load(std::memory_order_acquire) != 0 && d != nullptr ? d->CurrentPosition() : 0;
}

} // namespace mizar::audio
