/*
 * Drives one ASIO device as the engine's ASIO family: it lists the installed drivers, opens the
 * chosen one, and maps channel, level, route and monitor calls onto the mix graph and the
 * hardware. Choices are kept in family settings that outlive a driver object; the factory copies
 * them into each new object, and opening then fits the copy to what the device reports. Opening
 * builds up the host, buffers, engine, graph and disk scheduler in that order, and closing also
 * serves as the clean-up for an open that fails. Track channels get their audio through streams
 * registered with both scheduler and graph, so whatever moves or drops streams holds the graph
 * meanwhile.
 */
#include "audio/engine/asio_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "app/platform/alert.h"
#include "asio_state.h"
#include "audio/engine/disk_schedule.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/engine_errors.h"
#include "audio/engine/mix_track_channel.h"
#include "platform/core/clock.h"

namespace mizar::audio {

// Buttons count from 1, so Try Relaunch is the 2 that AsioReportReset tests for.
const char* const kAsioResetAlert =
    "[1][The ASIO driver returned a reset request.|Please reboot the ASIO driver or ^P.][Ok|Try Relaunch]";

namespace detail {
AsioState& AsioGlobals() {
    static AsioState s;
    return s;
}
} // namespace detail

namespace {

namespace pa = platform::asio;
using detail::AsioGlobals;

constexpr int kCardFamily = 5;
constexpr uint32_t kInitSettleMs = 50;

// Only the first kAsioNameCompare characters count, because AsioChooseDriverName stores the name
// cut to that length. Of two drivers that share this beginning, a search by name finds the one
// listed first.
bool SameName(const std::string& a, const std::string& b) {
    return a.compare(0, kAsioNameCompare, b, 0, kAsioNameCompare) == 0 &&
           std::min<size_t>(a.size(), kAsioNameCompare) == std::min<size_t>(b.size(), kAsioNameCompare);
}

// A level argument of 128 and above is a raw 31-bit value: the monitor takes its 7-bit part, so
// the square below cannot overflow.
int32_t SevenBit(int32_t level) {
    // For example 0x40000000 gives 64, while a plain 100 stays 100.
    return level >= 128 ? std::min(level >> 24, 127) : level;
}

} // namespace

// Rebuilds the one shared list in place, so indices and references taken from it earlier no longer
// hold after this call.
const std::vector<AsioDriverRecord>& AsioDriversRefresh() {
    auto& list = AsioGlobals().drivers;
    list.clear();
    for (const pa::AsioDriverRecord& r : pa::AsioInstalledDrivers()) {
        if (r.name == "ASIO DirectX" || r.name == "ASIO Multimedia") continue;
        if (int(list.size()) >= kAsioMaxDrivers) break;
        AsioDriverRecord d;
        std::memcpy(d.class_id, r.class_id, sizeof d.class_id);
        d.name = r.name.substr(0, 79);
        list.push_back(d);
    }
    return list;
}

// Does not look for drivers itself: the list is empty until AsioDriversRefresh has run, which is
// why callers test for that first.
const std::vector<AsioDriverRecord>& AsioDrivers() {
    return AsioGlobals().drivers;
}

int AsioDriverIndexByName(const std::string& name) {
    const auto& list = AsioGlobals().drivers;
    for (size_t i = 0; i < list.size(); ++i)
        if (SameName(list[i].name, name)) return int(i);
    return -1;
}

// Set when a device begins to open and cleared when that same object closes; nullptr in between.
AsioDriver* AsioCurrentDriver() {
    return AsioGlobals().current;
}

// A change here reaches the next driver object that AsioDriverMake creates, not one that exists
// already, as each works on its own copy.
AsioSettings& AsioFamilySettings() {
    static AsioSettings settings;
    return settings;
}

// Without a chosen name the first installed driver is taken, in this object's copy only. With none
// installed the name stays empty and OpenDevice reports that no driver is chosen. Returns nullptr
// when memory runs out.
AudioDriver* AsioDriverMake() {
    auto* d = new (std::nothrow) AsioDriver;
    if (d == nullptr) return nullptr;
    d->asio = AsioFamilySettings();
    if (d->asio.driver_name.empty()) {
        if (AsioDrivers().empty()) AsioDriversRefresh();
        if (!AsioDrivers().empty()) d->asio.driver_name = AsioDrivers().front().name;
    }
    return d;
}

void AsioFamilyInstall() {
    AudioDriverFactoryInstall(kAsioFamily, &AsioDriverMake);
}

AsioPairCounts& AsioStereoPairs() {
    static AsioPairCounts pairs;
    return pairs;
}

// Resets the channel limits with each choice, so one driver's limits do not carry over to the
// next; 0 means use all channels. The names are searched in full, before the cut. The 48 pairs are
// a provisional offer that OpenDevice replaces with the real counts.
int32_t AsioChooseDriverName(const std::string& name) {
    AsioSettings& s = AsioFamilySettings();
    s.driver_name = name.substr(0, kAsioNameCompare);
    s.inputs_to_use = s.outputs_to_use = 0;
    if (name.find("DS2416") != std::string::npos) {
        s.inputs_to_use = 4;
        s.outputs_to_use = 8;
    }
    if (name.find("Core32") != std::string::npos) s.inputs_to_use = 2;
    constexpr int32_t kOfferedPairs = 48;
    AsioStereoPairs() = {kOfferedPairs, kOfferedPairs};
    return kOfferedPairs;
}

// A negative index clears the choice, while an index past the end leaves the present one in place.
int32_t AsioChooseDriver(int32_t index, bool redraw_only) {
    if (redraw_only) return 0;
    if (index < 0) {
        AsioFamilySettings().driver_name.clear();
        return 0;
    }
    if (index >= int32_t(AsioDrivers().size())) return 0;
    return AsioChooseDriverName(AsioDrivers()[size_t(index)].name);
}

std::string AsioDriverPopupText(int32_t index) {
    if (index < 0 || index >= int32_t(AsioDrivers().size())) return "No Driver";
    return AsioDrivers()[size_t(index)].name.substr(0, kAsioNameCompare);
}

std::string AsioClockSourcePopupText(int16_t n) {
    AsioDriver* d = AsioCurrentDriver();
    return d != nullptr ? std::string(d->AsioClockSourceName(n)) : std::string("-----");
}

// Handed out by reference so that a rate can be stored before any device is open; OpenDevice then
// prefers it over the object's own rate.
int32_t& AsioRememberedRate() {
    return AsioGlobals().remembered_rate;
}

void AsioSongRateHookInstall(AsioSongRateFn fn) {
    AsioGlobals().song_rate = fn;
}

// Grows with the square of the level, so twice the level gives four times the gain. The product is
// capped in double before the conversion, as a larger value would not fit an int32_t. A negative
// level gives -1.
int32_t AsioMonitorGain(int32_t level) {
    if (level < 0) return -1;
    const double l = SevenBit(level);
    return int32_t(std::min(l * l * kAsioMonitorGainPerLevel2, 2147483647.0));
}

// Shifts the 7-bit pan into the top of a 31-bit value: 64 becomes 0x40000000. From 127 up the
// result is the full 0x7fffffff, which also keeps the shift from reaching the sign bit.
int32_t AsioMonitorPan(int32_t pan) {
    if (pan < 0) return -1;
    if (pan >= 127) return 0x7fffffff;
    return pan << 24;
}

// The text for a missing driver is built in the shared error_text, and kAseNotPresent keeps
// returning it until a device gets through its init. The pointer is therefore good only until that
// string changes. Returns nullptr for a code without a text here.
const char* AsioErrorText(int32_t code) {
    auto& g = AsioGlobals();
    switch (code) {
    case kErrAsioDriverMissing:
        g.error_text =
            "Selected ASIO Driver|\"" + g.chosen_name.substr(0, kAsioNameCompare) + "\"|not found.";
        return g.error_text.c_str();
    case pa::kAseNotPresent:
        return g.error_text.empty() ? "Hardware not available" : g.error_text.c_str();
    case pa::kAseHwMalfunction:
        return "Hardware is malfunctioning";
    case pa::kAseInvalidParameter:
        return "Invalid parameter";
    case pa::kAseInvalidMode:
        return "Hardware is in a bad mode";
    case -996:
        return "Hardware is not running";
    case pa::kAseNoClock:
        return "Sample clock problem";
    case pa::kAseNoMemory:
        return "Not enough memory";
    default:
        return nullptr;
    }
}

AsioDriver::AsioDriver() {
    family = kAsioFamily;
    family_name = "ASIO";
}

// After an explicit CloseDevice the state is 0 and host_ is empty, so the device is not closed a
// second time.
AsioDriver::~AsioDriver() {
    if (driver_state != 0 || host_) CloseDevice();
}

// Returns 0 or an error code. Failures found before the host is created return directly, as
// nothing has been taken yet; later ones go through fail, which closes what is open. driver_state
// is 1 from a successful init and 2 once engine, graph and scheduler exist.
int32_t AsioDriver::OpenDevice() {
    family = kAsioFamily;
    auto& g = AsioGlobals();
    g.chosen_name = asio.driver_name;
    if (asio.driver_name.empty()) return kErrAsioNoDriverChosen;
    if (AsioDrivers().empty()) AsioDriversRefresh();
    const int index = AsioDriverIndexByName(asio.driver_name);
    if (index < 0) return kErrAsioDriverMissing;
    if (asio.driver_name.find("Klangdeck") != std::string::npos &&
        AudioDriverOfFamily(kCardFamily) != nullptr)
        return kErrAsioCardFamilyActive;
    auto fail = [this](int32_t code) {
        CloseDevice();
        return code;
    };
    // Set before the host is created, so the name and clock functions find this object during the
    // open; on failure CloseDevice takes it back.
    g.current = this;
    host_ = pa::AsioCreateDriver(AsioDrivers()[size_t(index)].name);
    if (!host_) return fail(pa::kAseNotPresent);
    if (!host_->init()) return fail(pa::kAseHwMalfunction);
    platform::SleepMilliseconds(kInitSettleMs);
    driver_state = 1;
    g.error_text.clear();

    rate_count = 0;
    for (int16_t i = 0;; ++i) {
        // The candidates end at the first 0 or at kMaxSupportedRates, and only those the driver
        // accepts are offered.
        const int32_t rate = SampleRateAt(i);
        if (rate == 0 || i >= kMaxSupportedRates) break;
        if (host_->canSampleRate(rate) == pa::kAseOk) DriverAddSampleRate(rate);
    }
    // In card mode 48000 is offered even when the driver turns it down.
    if (card_mode && host_->canSampleRate(48000) != pa::kAseOk) DriverAddSampleRate(48000);

    // The count goes in as the room in the array and comes back as the number of sources.
    clock_count = kAsioMaxClockSources;
    const int32_t clocks = host_->getClockSources(clock_sources, &clock_count);
    // A positive answer other than kAseOk is accepted too, provided the count is from 1 to 31;
    // anything else is treated as no clock sources.
    if (!(clocks == pa::kAseOk || (clocks > 0 && clock_count >= 1 && clock_count <= 31))) clock_count = 0;
    if (clock_count > 0) {
        if (asio.clock_source >= clock_count || asio.clock_source < 0) asio.clock_source = 0;
        if (!clock_sources[asio.clock_source].is_current)
            DriverPostError(host_->setClockSource(asio.clock_source));
    }

    int32_t in = 0, out = 0;
    if (int32_t e = host_->getChannels(&in, &out); e != pa::kAseOk) return fail(e);
    // Kept from before the limits are applied, because the card mode test at the end needs what
    // the driver itself reported.
    const int32_t reported_in = in, reported_out = out;
    in = std::min(in, kAsioMaxChannels);
    out = std::min(out, kAsioMaxChannels);
    // A wish the device cannot meet is dropped, not lowered: 8 outputs asked of a 2-output device
    // become 0, which below means all it has.
    if (asio.inputs_to_use > in) asio.inputs_to_use = 0;
    if (asio.outputs_to_use > out) asio.outputs_to_use = 0;
    AsioStereoPairs() = {in / 2, out / 2};
    inputs = asio.inputs_to_use > 0 ? asio.inputs_to_use : in;
    outputs = asio.outputs_to_use > 0 ? asio.outputs_to_use : out;
    // A card's mixer has 8 record and 16 playback channels: a driver offering more is cut to them.
    if (card_mode) {
        inputs = std::min(inputs, kCardModeInputs);
        outputs = std::min(outputs, kCardModeOutputs);
    }

    if (int32_t e = host_->getLatencies(&input_latency, &output_latency); e != pa::kAseOk) return fail(e);
    int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    if (int32_t e = host_->getBufferSize(&minimum, &maximum, &preferred, &granularity); e != pa::kAseOk)
        return fail(e);
    block_size = preferred;
    // The rate the song asked for before this open, else the object's own.
    if (g.remembered_rate > 0) sample_rate = g.remembered_rate;
    if (host_->setSampleRate(sample_rate) != pa::kAseOk) sample_rate = kDefaultSampleRate;
    hardware_rate = sample_rate;

    // Inputs come first and the outputs follow with their own numbering from 0: with 2 inputs,
    // entry 3 is output 1. Other loops here rely on this order.
    infos_.assign(size_t(inputs + outputs), {});
    for (int32_t i = 0; i < inputs + outputs; ++i) {
        infos_[size_t(i)].is_input = i < inputs;
        infos_[size_t(i)].channel = i < inputs ? i : i - inputs;
    }
    pa::AsioCallbacks callbacks;
    callbacks.buffer_switch = &AsioDriver::BufferSwitch;
    callbacks.buffer_switch_time_info = &AsioDriver::BufferSwitchTimeInfo;
    callbacks.sample_rate_changed = &AsioDriver::SampleRateDidChange;
    callbacks.message = &AsioDriver::AsioMessage;
    // A device without a clock waits before a block until the lanes mixed ahead hold it.
    callbacks.block_ready = [](void* context) {
        const AsioDriver& d = *static_cast<const AsioDriver*>(context);
        // Blocks are refused until kAsioHoldFirstBlockMs have passed since the hold began; the
        // first check after that lifts the hold and goes on to the lane test.
        if (d.holding_first_block.load(std::memory_order_acquire)) {
            const uint64_t now = platform::MicrosecondsNow() / 1000u;
            if (now - d.holding_since_ms.load(std::memory_order_relaxed) < kAsioHoldFirstBlockMs)
                return false;
            d.holding_first_block.store(false, std::memory_order_release);
        }
        if (d.streaming.load(std::memory_order_acquire) <= 0 || !d.mix.DeferredLanes()) return true;
        // The last lane may run only when the lane before it is at least a block ahead. With
        // blocks of 512 and the last lane at 1024, the one before must have reached 1536.
        return d.mix.LaneMixed(kMixLanes - 1) + d.block_size <= d.mix.LaneMixed(kMixLanes - 2);
    };
    callbacks.context = this;
    // Unlike the drivers' own hosts we test the answer: without buffers the block has nowhere to
    // read or write.
    if (int32_t e = host_->createBuffers(infos_.data(), int32_t(infos_.size()), block_size, &callbacks);
        e != pa::kAseOk)
        return fail(e);
    // Both halves of each channel are tested, since a driver can report success and still leave a
    // pointer null.
    for (const auto& info : infos_)
        if (info.buffers[0] == nullptr || info.buffers[1] == nullptr) return fail(pa::kAseNoMemory);
    // Asked again because a driver may know its real latencies only once the buffers exist.
    if (int32_t e = host_->getLatencies(&input_latency, &output_latency); e != pa::kAseOk) return fail(e);
    // Has to follow createBuffers, as it copies the pointers that call filled in.
    BuildBufferSets();

    if (int32_t e = NativeEngineStart(); e != 0) return fail(e);
    if (!mix.Prepare(block_size, sample_rate, settings[2], outputs, buses)) return fail(kErrMemory);
    if (!mix.PrepareInputs(inputs, kFormatFloat, 0)) return fail(kErrMemory);
    // first_rewire is used only after the engine start, because those channels' buffers belong to
    // the engine; CloseDevice lets go of them before it stops the engine.
    mix.SetReWireChannels(first_rewire, rewire);
    ExposeGraphChannels(mix);
    mix.driver = this;
    scheduler.reset(new (std::nothrow) DiskScheduler(*this));
    if (!scheduler) return fail(kErrMemory);
    driver_state = 2;

    // One channel wider than 2 is enough, unless its type is 8 or 24. If none is found, the wide
    // recording flag is taken out of this object's settings below.
    wide_samples = false;
    for (int32_t i = 0; i < inputs + outputs; ++i) {
        pa::AsioChannelInfo info;
        info.channel = infos_[size_t(i)].channel;
        info.is_input = infos_[size_t(i)].is_input;
        if (int32_t e = host_->getChannelInfo(&info); e != pa::kAseOk) return fail(e);
        int32_t width = 0;
        const SampleConverterPair pair = AsioSampleConverter(info.type, info.is_input, &width);
        width = std::abs(width);
        if (width > 2 && info.type != 8 && info.type != 24) wide_samples = true;
        if (!info.is_input && pair.writer != nullptr)
            mix.SetOutputFormat(kFormatFloat, 0); // the devices' channels are 32-bit floats
    }
    if (!wide_samples) asio.flags &= uint8_t(~kAsioFlagWideRecording);
    // No latency is taken as less than one block: 128 reported with blocks of 512 counts as 512.
    input_latency = std::max(input_latency, block_size);
    output_latency = std::max(output_latency, block_size);

    // Sets each input's hardware monitor to level 0, which is off, and keeps the answer as the
    // sign that the monitor exists. Even inputs go left and odd ones right on the matching output
    // pair: input 3 gets output 2 with pan 127, or output 0 when there are only two outputs.
    for (int32_t i = 0; i < inputs; ++i) {
        const int32_t pair = i & ~1;
        monitor_available[i] = AsioSetInputMonitor(i, pair < outputs ? pair : 0, 0, (i & 1) ? 127 : 0);
    }

    time_code_capable = false;
    // A driver that does not claim time code still counts as capable if it accepts both enabling
    // and disabling it. Either way the reading is left switched off.
    if (host_->future(pa::kAsioCanTimeCode, nullptr) == pa::kAseSuccess) {
        time_code_capable = true;
        host_->future(pa::kAsioDisableTimeCodeRead, nullptr);
    } else if (host_->future(pa::kAsioEnableTimeCodeRead, nullptr) == pa::kAseSuccess &&
               host_->future(pa::kAsioDisableTimeCodeRead, nullptr) == pa::kAseSuccess) {
        time_code_capable = true;
    }
    if (card_mode && (reported_in > 8 || reported_out >= 17)) AsioDriverStart();
    return 0;
}

// Also works on a half-opened device, since each step that needs the host or scheduler tests for
// it. The monitors are switched off while the host still exists, and the buffers are disposed of
// before it is released. Returns the engine's stop code, or 0 when the engine was not up.
int32_t AsioDriver::CloseDevice() {
    AsioDriverStop();
    for (int32_t i = 0; i < kAsioMaxChannels; ++i)
        if (monitor_available[i]) {
            AsioSetInputMonitor(i, -1, 0, -1);
            monitor_available[i] = false;
        }
    if (host_) host_->disposeBuffers();
    host_.reset();
    if (AsioGlobals().current == this) AsioGlobals().current = nullptr;
    // Read now because driver_state is cleared before the engine is stopped.
    const bool engine = driver_state == 2;
    DropStreams();
    mix.SetReWireChannels(nullptr, 0); // their buffers go with the engine
    driver_state = 0;
    streaming.store(0, std::memory_order_release);
    pre_start = 0;
    return engine ? NativeEngineStop() : 0;
}

// Builds five sets from the two buffer halves: 0 and 1 have inputs and outputs of half 0 and 1, 2
// and 3 have outputs only, again by half, and 4 has null outputs. The sets point into the vectors
// filled here, so a change to those vectors means building the sets again.
void AsioDriver::BuildBufferSets() {
    for (int h = 0; h < 2; ++h) {
        half_inputs_[h].clear();
        half_outputs_[h].clear();
        for (const auto& info : infos_)
            (info.is_input ? half_inputs_[h] : half_outputs_[h]).push_back(info.buffers[h]);
    }
    no_outputs_.assign(size_t(outputs), nullptr);
    for (int s = 0; s < 5; ++s) {
        EngineBufferSet& set = sets_[s];
        set = EngineBufferSet{};
        set.frames = block_size;
        set.output_count = outputs;
        if (s < 2) {
            set.input_count = inputs;
            set.inputs = half_inputs_[s].data();
        }
        set.outputs = s < 4 ? half_outputs_[s & 1].data() : no_outputs_.data();
    }
}

// A pending reset takes the place of the normal idle work. The reset may destroy this object, so
// its result is returned without touching a member again.
int32_t AsioDriver::Idle() {
    if (reset_requested.load(std::memory_order_acquire)) return AsioReportReset();
    return NativeAudioDriver::Idle();
}

int32_t AsioDriver::AsioReportReset() {
    const int button = app::ShowAlert(1, kAsioResetAlert);
    // Cleared after the alert, so further requests that arrive while it is open are covered by the
    // same answer, and before the restart, after which this object may be gone.
    reset_requested.store(false, std::memory_order_release);
    // The restart ends this object when it is the family's driver: return at once.
    if (button == 2) AudioFamilyRestart(kAsioFamily);
    return 0;
}

// Suspends audio while the driver's panel is open. The nesting count keeps a second panel from
// opening inside the first; that case, like a missing host, posts kAseNotPresent.
int32_t AsioDriver::OpenControlPanel() {
    auto& g = AsioGlobals();
    AsioSuspend();
    int32_t answer = pa::kAseNotPresent;
    if (host_ && g.control_panel_nesting == 0) {
        ++g.control_panel_nesting;
        answer = host_->controlPanel();
        --g.control_panel_nesting;
    }
    DriverPostError(answer);
    if (reset_requested.load(std::memory_order_acquire)) {
        // The reset question comes instead of the resume; the relaunch may end this object.
        if (suspend_depth > 0) --suspend_depth;
        // Undoes the suspend by hand without restarting the audio. Idle comes last because it may
        // end this object.
        suspended_started = false;
        Idle();
    } else {
        AsioResume();
    }
    return 0;
}

// Answers three selectors from what OpenDevice found out and leaves the others to the native
// driver.
int32_t AsioDriver::Query(int16_t selector) {
    switch (selector) {
    case 42:
        return wide_samples ? 1 : 0;
    case 55:
        return time_code_capable ? 1 : 0;
    case 60:
        return output_latency;
    default:
        return NativeAudioDriver::Query(selector);
    }
}

// Changes the rate in the native driver, the graph and the hardware while audio is suspended, so
// no block runs with the three at odds. Returns the hardware's answer, which does not undo the
// other two.
int32_t AsioDriver::SetSampleRate(int32_t rate) {
    auto& g = AsioGlobals();
    AsioSuspend();
    // While the device is still opening, the rate the song asked for wins over the caller's.
    if (driver_state == 1 && g.remembered_rate > 0) rate = g.remembered_rate;
    g.remembered_rate = rate;
    NativeAudioDriver::SetSampleRate(rate);
    // The open mix takes the new rate too: kept at the open's, it would play the song's regions
    // resampled by the ratio of the two rates, early and short.
    mix.SetRate(sample_rate);
    const int32_t answer = host_ ? host_->setSampleRate(hardware_rate) : pa::kAseNotPresent;
    AsioResume();
    return answer;
}

const char* AsioDriver::AsioClockSourceName(int16_t n) {
    return n >= 0 && n < clock_count ? clock_sources[n].name : "";
}

// The is_current marks are updated here only after the driver accepts, so they can be read without
// asking it for the list again.
int32_t AsioDriver::AsioClockSourceSelect(int16_t n) {
    const int32_t answer = host_ ? host_->setClockSource(n) : pa::kAseNotPresent;
    DriverPostError(answer);
    if (answer == pa::kAseOk && n >= 0 && n < clock_count)
        for (int32_t i = 0; i < clock_count; ++i)
            clock_sources[i].is_current = i == n;
    return answer;
}

// Selects the configured clock source again and tells the song if the rate has moved. With the
// engine at 44100, a driver that still answers 44100 but has announced 48000 gives 48000. Only
// 44100 and 48000 are passed on, and only after audio has resumed.
void AsioClockSourceChanged() {
    AsioDriver* d = AsioCurrentDriver();
    if (d == nullptr) return;
    auto& g = AsioGlobals();
    d->AsioSuspend();
    const int32_t engine_rate = d->SampleRate();
    // Primed with the engine's rate, so a different value after the switch can only be a new
    // announcement.
    g.reported_rate.store(engine_rate);
    d->AsioClockSourceSelect(int16_t(d->asio.clock_source));
    double driver_rate = 0.0;
    if (d->host() != nullptr) d->host()->getSampleRate(&driver_rate);
    d->AsioResume();
    // A driver that follows an outside clock may announce its rate while the source changes.
    const int32_t announced = g.reported_rate.load();
    int32_t rate = int32_t(driver_rate);
    if (rate == engine_rate && announced > 0) rate = announced;
    if (rate != engine_rate && (rate == 44100 || rate == 48000) && g.song_rate != nullptr) g.song_rate(rate);
}

// A negative output, level or pan keeps the value in the stored record, so callers can change one
// of them alone; the whole record is then sent. A gain of 0 switches the monitor off. Returns
// whether the driver accepted it.
bool AsioDriver::AsioSetInputMonitor(int32_t input, int32_t output, int32_t level, int32_t pan) {
    if (input < 0 || input >= kAsioMaxChannels || !host_) return false;
    AsioMonitorRecord& m = monitors[input];
    m.input = input;
    if (output >= 0) m.output = output;
    if (level >= 0) {
        m.gain = AsioMonitorGain(level);
        m.state = m.gain != 0;
    }
    if (pan >= 0) m.pan = AsioMonitorPan(pan);
    return host_->future(pa::kAsioSetInputMonitor, &m) == pa::kAseSuccess;
}

// Returns the full length even when the copy is cut: an 8-character name with max_length 5 copies
// 4 characters and a terminator and returns 8. With max_length 0 nothing is written, so the length
// can be asked for alone.
int32_t AsioDriver::ChannelName(int16_t kind, int16_t index, int16_t max_length, char* text) {
    if ((kind != kKindInput && kind != kKindOutput) || !host_)
        return NativeAudioDriver::ChannelName(kind, index, max_length, text);
    pa::AsioChannelInfo info;
    info.channel = index;
    info.is_input = kind == kKindInput;
    if (host_->getChannelInfo(&info) != pa::kAseOk) return 0;
    const size_t length = std::strlen(info.name);
    if (max_length > 0) {
        const size_t n = std::min(length, size_t(max_length - 1));
        std::memcpy(text, info.name, n);
        text[n] = 0;
    }
    return int32_t(length);
}

// Auxiliary, instrument and master channels are created by the lookup, so even a level or route
// call can bring one into being. The other kinds give nullptr when they do not exist.
MixChannel* AsioDriver::FindChannel(int16_t kind, int16_t index) {
    switch (kind) {
    case kKindTrack:
        return mix.Track(index);
    case kKindInput:
        return mix.Input(index);
    case kKindOutput:
        return mix.Output(index);
    case kKindBus:
        return mix.Bus(index);
    case kKindAux:
    case kKindInstrument:
    case kKindMaster:
        return mix.MakeChannel(kind, index); // made on first use
    default:
        return nullptr;
    }
}

int32_t AsioDriver::SetOutputLevel(int16_t index, int32_t level) {
    return SetChannelLevel(kKindOutput, index, level, level);
}
// Sets the graph's level and lets the hardware monitor follow when the input has one.
int32_t AsioDriver::SetInputLevel(int16_t index, int32_t left, int32_t right) {
    const int32_t result = SetChannelLevel(kKindInput, index, left, right);
    if (index < 0 || index >= kAsioMaxChannels || !monitor_available[index]) return result;
    const int32_t a = SevenBit(std::max(left, 0)), b = SevenBit(std::max(right, 0));
    int32_t level = std::max(a, b);
    // The louder side sets the level, the ratio the pan: 100 and 50 give 32, 50 and 100 give 95,
    // equal sides give 64. Two zeros take the equal case, so the divisor is never 0.
    const int32_t pan = a == b ? 64 : a > b ? b * 64 / a : 127 - a * 64 / b;
    // With software monitoring a hardware monitor that is off stays off.
    if ((asio.flags & kAsioFlagSoftwareMonitoring) && monitors[index].state == 0) level = 0;
    AsioSetInputMonitor(index, -1, level, pan);
    return result;
}
int32_t AsioDriver::SetInputRoute(int16_t index, int16_t first, int16_t second) {
    const int32_t result = SetChannelRoute(kKindInput, index, first, second);
    if (index < 0 || index >= kAsioMaxChannels || !monitor_available[index]) return result;
    // The monitor reaches outputs only; a bus destination monitors on the input's own pair.
    int32_t output = first >= 0 && first < outputs ? first : index & ~1;
    if (output >= outputs) output = 0;
    // Only the output changes; the -1 arguments keep level and pan.
    AsioSetInputMonitor(index, output, -1, -1);
    return result;
}
int32_t AsioDriver::SetBusRoute(int16_t index, int16_t first, int16_t second) {
    return SetChannelRoute(kKindBus, index, first, second);
}
int32_t AsioDriver::SetBusLevel(int16_t index, int32_t left, int32_t right) {
    return SetChannelLevel(kKindBus, index, left, right);
}
int32_t AsioDriver::AttachToBus(PluginInterface* plugin, int16_t index, int16_t position) {
    return AttachToChannel(plugin, kKindBus, index, position);
}
int32_t AsioDriver::DetachFromBus(PluginInterface* plugin, int16_t index) {
    return DetachFromChannel(plugin, kKindBus, index);
}

// On an input or output channel the plug-in must have as many inputs as outputs. Returns -1 and
// leaves the routing alone when the plug-in is not taken.
int32_t AsioDriver::AttachToChannel(PluginInterface* plugin, int16_t kind, int16_t index, int16_t position) {
    MixChannel* c = FindChannel(kind, index);
    if (c == nullptr || plugin == nullptr) return -1;
    if ((kind == kKindInput || kind == kKindOutput) && plugin->input_count != plugin->output_count) return -1;
    if (!mix.ChainInsert(c, plugin, position)) return -1;
    mix.RoutingRebuild();
    return 0;
}

int32_t AsioDriver::DetachFromChannel(PluginInterface* plugin, int16_t kind, int16_t index) {
    MixChannel* c = FindChannel(kind, index);
    if (c == nullptr || !mix.ChainRemove(c, plugin)) return -1;
    return 0;
}

// An output channel has no route to set; that and a missing channel are passed over with 0, not an
// error.
int32_t AsioDriver::SetChannelRoute(int16_t kind, int16_t index, int16_t first, int16_t second) {
    MixChannel* c = FindChannel(kind, index);
    if (c == nullptr || kind == kKindOutput) return 0;
    mix.SetRoute(c, first, second);
    mix.RoutingRebuild();
    return 0;
}

// Slot -1 addresses the channel's own level, where SetSendLevel passes a send slot to the same
// request. A level needs no routing rebuild.
int32_t AsioDriver::SetChannelLevel(int16_t kind, int16_t index, int32_t left, int32_t right) {
    MixChannel* c = FindChannel(kind, index);
    if (c != nullptr) mix.RequestLevel(c, -1, left, right);
    return 0;
}

int32_t AsioDriver::SetSendRoute(int16_t kind, int16_t index, int16_t slot, int16_t first, int16_t second) {
    MixChannel* c = FindChannel(kind, index);
    if (c == nullptr || slot < 0 || slot >= kSendSlots) return 0;
    mix.SetSendRoute(c, slot, first, Query(12) != 0, second);
    mix.RoutingRebuild();
    return 0;
}

int32_t AsioDriver::SetSendLevel(int16_t kind, int16_t index, int16_t slot, int32_t level) {
    MixChannel* c = FindChannel(kind, index);
    if (c != nullptr) mix.RequestLevel(c, slot, level, level);
    return 0;
}

int32_t AsioDriver::SetChannelActive(int16_t kind, int16_t index, int16_t on) {
    MixChannel* c = FindChannel(kind, index);
    if (c == nullptr) return 0;
    c->active = on != 0;
    mix.RoutingRebuild();
    return 0;
}

// The number is kept both in the graph's channel and in the scheduler's track, and both have to
// change together.
int32_t AsioDriver::SetChannelWord(int16_t kind, int16_t index, intptr_t value) {
    if (MixChannel* c = FindChannel(kind, index)) c->playlist_track = int32_t(value);
    if (kind == kKindTrack && scheduler)
        if (DiskScheduler::Track* t = scheduler->FindTrack(index)) t->playlist_track = int32_t(value);
    return 0;
}

void AsioDriver::DropStreams() {
    // The streams go before their scheduler: each leaves it as it goes. The block and the lanes
    // that read them are held off meanwhile.
    MixGraph::Hold hold(mix);
    retired_streams_.clear();
    if (scheduler) {
        // The graph's channels stay, but their stream pointers are cleared while the hold lasts,
        // so no lane finds a stream whose scheduler is gone.
        for (int16_t n = 0; n < tracks; ++n)
            if (MixChannel* c = mix.Track(n)) c->stream = nullptr;
        scheduler.reset();
    }
}

// Returns nullptr when the number is out of range, the track exists already or a step fails. The
// stream stays in a local owner until the channel is complete, so an early return frees it.
TrackChannel* AsioDriver::CreateTrackChannel(int16_t track) {
    if (track < 0 || track >= tracks || mix.Track(track) != nullptr) return nullptr;
    std::unique_ptr<TrackStream> stream;
    if (scheduler) {
        // A mono track: a stereo file's sides are mixed into it unless the channel mode says
        // otherwise.
        stream.reset(new (std::nothrow) TrackStream);
        if (!stream ||
            !stream->PrepareScheduled(scheduler.get(), scheduler->window_length(), 1, sample_rate) ||
            scheduler->AddTrack(stream.get(), track) == nullptr)
            return nullptr;
    }
    // Without a scheduler the track has no stream and starts out empty at the graph's rate.
    MixChannel* c = stream ? mix.AddStreamTrack(track, stream.get())
                           : mix.AddTrack(track, nullptr, nullptr, 0, mix.rate());
    if (c == nullptr) return nullptr;
    auto* channel = new (std::nothrow) MixTrackChannel(mix, c, this);
    if (channel == nullptr) {
        mix.RemoveTrack(c);
        return nullptr;
    }
    c->playlist_track = track;
    c->record_track = track;
    // Points at the member that owns the scheduler, not at the scheduler, so the channel sees null
    // after DropStreams.
    channel->scheduler = &scheduler;
    channel->stream = std::move(stream);
    // Tracks are dealt over the inputs in turn: with 2 inputs, track 5 gets input 1.
    if (inputs > 0) channel->LinkInput(track % inputs);
    channel->SetOutputRoute(0, 1);
    return channel;
}

// Deletes only a channel that the graph still holds under its number; anything else is refused
// with -1 and not freed.
int32_t AsioDriver::DeleteTrackChannel(TrackChannel* channel) {
    auto* own = dynamic_cast<MixTrackChannel*>(channel);
    if (own == nullptr || mix.Track(own->channel()->number) != own->channel()) return -1;
    if (own->stream) {
        // Its requests go back to the pool now; the stream itself outlives the channel.
        if (scheduler) scheduler->RemoveTrack(own->stream.get());
        // Kept until DropStreams because the graph refers to the stream until the delete below has
        // removed the track.
        retired_streams_.push_back(std::move(own->stream));
    }
    delete own; // takes the track out of the graph
    return 0;
}

// The scheduler keeps a mode of its own for each track, so a change in the graph has to be passed
// on.
void AsioDriver::TrackModeChanged(int16_t track, int8_t mode) {
    if (!scheduler) return;
    scheduler->SetMode(track, mode);
}

// The streams are located only after a successful start, at the base that was set before it.
int32_t AsioDriver::Start() {
    const int32_t e = NativeAudioDriver::Start();
    if (e == 0) TracksLocate(position_base);
    return e;
}

void AsioDriver::TracksLocate(int64_t position) {
    if (!scheduler) return;
    // The locate resets the streams' buffers that a lane still mixing ahead would read.
    MixGraph::Hold hold(mix);
    scheduler->Locate(position);
}

// The result says whether the streams were ready within the timeout; the reads are served
// afterwards either way. Without a scheduler there is nothing to wait for.
bool AsioDriver::TracksServe(uint32_t timeout_ms) {
    if (!scheduler) return true;
    const bool ready = scheduler->WaitReady(timeout_ms);
    scheduler->ServeReads(INT32_MAX);
    return ready;
}

int32_t AsioDriver::UpdateMeters(int32_t) {
    // The meters show what the hardware plays now: entries up to the hardware position.
    if (!IsStreaming()) return 0;
    return mix.UpdateMeters(HardwarePosition());
}

// Looks the channel up directly instead of through FindChannel, so reading a meter does not create
// a channel. Kinds without a case here read 0, and side is reduced to its lowest bit.
int32_t AsioDriver::MeterLevel(int16_t kind, int16_t index, int16_t side) {
    if (!IsStreaming()) return 0;
    MixChannel* c = kind == kKindOutput  ? mix.Output(index)
                    : kind == kKindBus   ? mix.Bus(index)
                    : kind == kKindInput ? mix.Input(index)
                    : kind == kKindTrack ? mix.Track(index)
                                         : nullptr;
    if (c == nullptr) return 0;
    return MeterWordOfPeak(c->meter[side & 1].load(std::memory_order_relaxed));
}

} // namespace mizar::audio
