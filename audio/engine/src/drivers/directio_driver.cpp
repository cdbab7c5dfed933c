/*
 * Plays and records through a Direct I/O device, using a link library loaded at run time and
 * called through a numbered function table. Opening loads the library, settles device, rate,
 * format and buffer size, installs a block callback, then starts the engine and the mix. The
 * library calls back with buffers, and RunBlock checks each description before the mix sees it.
 * The atomic streaming steers that callback: 0 gives silence, 1 is play, -1 a start ahead of play.
 * Prepare must succeed before Resume, and the bound table and current device are static, shared
 * state.
 */
#include "audio/engine/directio_driver.h"

#include <algorithm>
#include <new>

#include "audio/engine/disk_schedule.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/engine_errors.h"
#include "platform/modules/modules.h"

namespace mizar::audio {
namespace {

constexpr int32_t kLinkOpenRefused = -192;
constexpr int32_t kRateRetryA = -6010, kRateRetryB = -6012;
// Multipliers of 256 frames, in rising order; OpenHardware relies on that order when it looks for
// the first size that reaches the device's minimum.
constexpr int32_t kBufferSteps[8] = {1, 2, 3, 4, 6, 8, 12, 16};

struct LinkState {
    platform::ModuleHandle module = nullptr;
    const DirectIoFunctionTable* table = nullptr;
    int32_t device = -1;
};
LinkState& Link() {
    static LinkState s;
    return s;
}

// Numbers start at 1, so entry 23 sits at index 22. Neither the table pointer nor the number is
// checked: the caller must know that the library is bound and name the type that fits the entry.
template <typename F> F Entry(int n) {
    return reinterpret_cast<F>(Link().table->entries[n - 1]);
}

// The formats tried in order of preference, with their engine format codes.
struct FormatChoice {
    int32_t id, code;
};
constexpr FormatChoice kFormats[4] = {
    {kDirectIoFormat32, 4}, {kDirectIoFormat24, 3}, {kDirectIoFormat16, 2}, {kDirectIoFormatFloat, kFormatFloat}};

int32_t WidthOf(int32_t code) {
    return code < 0 ? -code : code;
}

} // namespace

DirectIoSettings& DirectIoFamilySettings() {
    static DirectIoSettings s;
    return s;
}

std::string& DirectIoLinkName() {
    static std::string name = "DirectIOLink.dll";
    return name;
}

bool DirectIoLinkBound() {
    return Link().table != nullptr;
}

const DirectIoFunctionTable* DirectIoTable() {
    return Link().table;
}

// Returns 0 at once when a table is already bound, without calling entry 23 again. A failed step
// frees the module, but a nonzero answer from entry 23 returns with the library still bound, and
// OpenHardware then unloads it through its own failure path.
int32_t DirectIoLinkLoad() {
    LinkState& l = Link();
    auto fail = [&l](int32_t code) {
        if (l.module != nullptr) platform::FreeModule(l.module);
        l.module = nullptr;
        l.table = nullptr;
        return code;
    };
    if (l.table != nullptr) return 0;
    l.module = platform::LoadModule(DirectIoLinkName());
    if (l.module == nullptr) return fail(kErrDirectIoNoLibrary);
    auto get = platform::FindFunction<DirectIoGetTable>(l.module, "GetIODriverTable");
    if (get == nullptr) return fail(kErrDirectIoNoExport);
    const DirectIoFunctionTable* table = get();
    if (table == nullptr) return fail(kErrDirectIoNoTable);
    if (table->version != kDirectIoTableEntries) return fail(kErrDirectIoTableVersion);
    l.table = table;
    return Entry<DioVoid>(23)();
}

// Entry 4 has to run before FreeModule, because the table comes from that module. After a first
// call both pointers are null, so another one just returns kDirectIoNoBinding.
int32_t DirectIoLinkUnload() {
    LinkState& l = Link();
    int32_t answer = kDirectIoNoBinding;
    if (l.table != nullptr) answer = Entry<DioVoid>(4)();
    if (l.module != nullptr) platform::FreeModule(l.module);
    l.module = nullptr;
    l.table = nullptr;
    l.device = -1;
    return answer;
}

int32_t DirectIoCurrentRate() {
    LinkState& l = Link();
    if (l.table == nullptr || l.device < 0) return kDefaultSampleRate;
    int32_t device = l.device;
    Entry<DioSelect>(21)(&device);
    double rate = 0.0;
    Entry<DioCurrentRate>(1)(l.device, &rate);
    return int32_t(rate);
}

// A negative index gives 128, 0 gives 256, 5 gives 8 * 256 = 2048, and 7 or more stays at 4096.
int32_t DirectIoBufferSizeOf(int32_t index) {
    if (index < 0) return 128;
    return 256 * kBufferSteps[std::min(index, 7)];
}

AudioDriver* DirectIoDriverMake() {
    auto* d = new (std::nothrow) DirectIoDriver;
    if (d != nullptr) d->dio = DirectIoFamilySettings();
    return d;
}

void DirectIoFamilyInstall() {
    AudioDriverFactoryInstall(kDirectIoFamily, &DirectIoDriverMake);
}

DirectIoDriver::DirectIoDriver() {
    family = kDirectIoFamily;
    family_name = "Direct I/O";
    settings = dio.bytes;
}

DirectIoDriver::~DirectIoDriver() {
    if (driver_state != 0 || owns_link_) CloseDevice();
}

int32_t DirectIoDriver::OpenHardware() {
    LinkState& l = Link();
    auto fail = [this](int32_t code) {
        CloseHardware();
        return code;
    };
    device = DirectIoDeviceRecord{};
    owns_link_ = true; // every close, even of a failed open, unloads the library
    int32_t e = DirectIoLinkLoad();
    if (e == kLinkOpenRefused) e = kErrDirectIoLinkOpen;
    if (e != 0) return fail(e);
    // Runs twice at most: kDirectIoRetryBuffer on the first pass starts over from the device mask,
    // and on the second it is an error like any other.
    for (int attempt = 0;; ++attempt) {
        uint32_t mask = 0;
        if ((e = Entry<DioMask>(22)(&mask)) != 0) return fail(e);
        int32_t ref = -1;
        for (int b = 0; b < 32; ++b)
            if (mask & (1u << b)) {
                ref = b;
                break;
            }
        if ((e = Entry<DioSelect>(21)(&ref)) != 0) return fail(e);
        int32_t minimum = 0, maximum = 0, unused_a = 0, unused_b = 0;
        if ((e = Entry<DioLimits>(20)(ref, &minimum, &maximum, &unused_a, &unused_b)) != 0) return fail(e);
        double rate = device.rate;
        if ((e = Entry<DioSetRate>(19)(ref, &rate)) != 0) return fail(e);

        e = -1;
        // The first format the device takes wins. Its id goes back to the library for each channel
        // and is compared in RunBlock, while its code goes to the mix. If all are refused, the
        // last refusal is returned.
        for (const FormatChoice& f : kFormats) {
            e = Entry<DioFormat>(18)(ref, f.id);
            if (e == 0) {
                device.format_id = f.id;
                device.format_code = f.code;
                break;
            }
        }
        if (e != 0) return fail(e);

        // The signed cast lets a stored byte of 255 read as -1, which selects 128 frames.
        const int32_t index = int8_t(dio.bytes[1]);
        int32_t size = DirectIoBufferSizeOf(index);
        // With index 0 and a minimum of 1000, the device is asked for 1000 frames and the setting
        // moves to index 3, the first listed size (1024) that is large enough.
        if (size < minimum) {
            size = minimum;
            // The list ends at 4096: a larger minimum leaves the setting at its last index.
            int32_t moved = 7;
            for (int32_t i = 0; i < 8; ++i)
                if (DirectIoBufferSizeOf(i) >= minimum) {
                    moved = i;
                    break;
                }
            dio.bytes[1] = uint8_t(moved);
        } else if (size > maximum) {
            size = maximum;
        }
        int32_t actual = size;
        e = Entry<DioBufferSize>(17)(ref, size, &actual);
        if (e == kDirectIoRetryBuffer && attempt == 0) continue;
        if (e != 0) return fail(e);
        l.device = ref;
        device.buffer_size = actual;
        break;
    }

    int32_t count = 0;
    if ((e = Entry<DioCount>(16)(l.device, &count)) != 0) return fail(e);
    // The driver pointer comes back as block->user, which is how the static callbacks find their
    // object. The callback is installed before the mix is prepared; RunBlock enters the mix only
    // while streaming is nonzero.
    if ((e = Entry<DioInstall>(15)(l.device, count >= kDirectIoChannelLimit ? &PlainBlock : &CheckingBlock, this)) != 0)
        return fail(e);
    // The engine holds at most kDirectIoMaxChannels a direction, whatever the library offers.
    auto bound = [this](int32_t n) {
        n = std::max(n, 0);
        if (!(dio.bytes[0] & kDirectIoFlagManyChannels)) n = std::min(n, kDirectIoChannelLimit);
        return std::min(n, kDirectIoMaxChannels);
    };
    count = bound(count);
    // Library channels count from 1. The loop ends at the first refusal, so the opened outputs
    // form an unbroken run and one count describes them: a refusal at channel 5 leaves 4.
    for (int32_t c = 1; c <= count; ++c) {
        if (Entry<DioChannel>(14)(l.device, c) != 0 || Entry<DioChannelFormat>(13)(l.device, c, device.format_id) != 0)
            break;
        device.outputs = c;
    }
    count = 0;
    if ((e = Entry<DioCount>(12)(l.device, &count)) != 0) return fail(e);
    count = bound(count);
    for (int32_t c = 1; c <= count; ++c) {
        if (Entry<DioChannel>(11)(l.device, c) != 0 || Entry<DioChannelFormat>(10)(l.device, c, device.format_id) != 0)
            break;
        device.inputs = c;
    }
    return 0;
}

// Clearing owns_link_ first makes a second call return at once. The device calls come before
// DirectIoLinkUnload, since that drops the table they go through.
void DirectIoDriver::CloseHardware() {
    if (!owns_link_) return;
    owns_link_ = false;
    LinkState& l = Link();
    if (l.table != nullptr && l.device >= 0) {
        Entry<DioVoid>(24)();
        Entry<DioVoid>(8)();
        for (int32_t c = 1; c <= device.outputs; ++c)
            Entry<DioChannel>(7)(l.device, c);
        for (int32_t c = 1; c <= device.inputs; ++c)
            Entry<DioChannel>(6)(l.device, c);
        Entry<DioDevice>(5)(l.device);
        l.device = -1;
    }
    DirectIoLinkUnload();
}

int32_t DirectIoDriver::OpenDevice() {
    family = kDirectIoFamily;
    settings = dio.bytes;
    if (int32_t e = OpenHardware(); e != 0) return e;
    inputs = device.inputs;
    outputs = device.outputs;
    tracks = dio.bytes[3];
    // This is the size the device granted, not the one asked for: RunBlock rejects a block of any
    // other length.
    block_size = device.buffer_size;
    width_ = WidthOf(device.format_code);
    rate_count = 0;
    DriverAddSampleRate(44100);
    DriverAddSampleRate(48000);
    auto fail = [this](int32_t code) {
        CloseDevice();
        return code;
    };
    if (int32_t e = NativeEngineStart(); e != 0) return fail(e);
    engine_started = true;
    driver_state = 2; // from here a close stops the engine
    if (!mix.Prepare(block_size, sample_rate, settings[2], outputs, buses)) return fail(kErrMemory);
    if (!mix.PrepareInputs(inputs, device.format_code, 0)) return fail(kErrMemory);
    ExposeGraphChannels(mix);
    mix.SetOutputFormat(device.format_code, 0);
    mix.driver = this;
    scheduler.reset(new (std::nothrow) DiskScheduler(*this));
    if (!scheduler) return fail(kErrMemory);
    return 0;
}

// The hardware goes first, so the library no longer holds a running device when the base class
// closes. With driver_state at 0 the base class is not called.
int32_t DirectIoDriver::CloseDevice() {
    CloseHardware();
    streaming.store(0, std::memory_order_release);
    pre_start = 0;
    engine_started = false;
    if (driver_state == 0) return 0;
    return AsioDriver::CloseDevice();
}

int32_t DirectIoDriver::SetSampleRate(int32_t rate) {
    const int32_t was_pre_start = pre_start;
    if (was_pre_start) SetStreaming(0);
    NativeAudioDriver::SetSampleRate(rate);
    mix.SetRate(sample_rate); // the open mix plays at the new rate too
    int32_t answer = 0;
    LinkState& l = Link();
    if (l.table != nullptr && l.device >= 0) {
        double current = 0.0;
        Entry<DioCurrentRate>(1)(l.device, &current);
        // The library's rate is cut to whole hertz before the comparison, so 44100.4 counts as
        // 44100 and the device is left alone.
        if (int32_t(current) != hardware_rate) {
            double wanted = hardware_rate;
            answer = Entry<DioSetRate>(19)(l.device, &wanted);
            if (answer == kRateRetryA || answer == kRateRetryB) {
                // The hardware's clock moved: set the device up again at the rate asked for.
                Entry<DioDevice>(5)(l.device);
                wanted = hardware_rate;
                Entry<DioSetRate>(19)(l.device, &wanted);
                int32_t actual = block_size;
                Entry<DioBufferSize>(17)(l.device, block_size, &actual);
                double now = 0.0;
                Entry<DioCurrentRate>(1)(l.device, &now);
                if (now != 0.0) hardware_rate = int32_t(wanted);
                answer = 0;
            }
        }
    }
    if (was_pre_start) SetStreaming(1);
    return answer;
}

// Pause comes first because it brings streaming to 0, and only then is entry 8 called. If
// EnginePlayPrepare answers nonzero inside Pause, streaming stays set and the device is not
// stopped here. An error equal to last_engine_error is not returned.
int32_t DirectIoDriver::Stop() {
    int32_t result = 0;
    if (playing != 0) {
        Pause(0);
        if (playing == 2) {
            playing = -2;
            if (streaming.load(std::memory_order_acquire) == 0 && DirectIoLinkBound()) {
                const int32_t e = Entry<DioVoid>(8)();
                if (e != 0) {
                    Idle();
                    if (e != last_engine_error) result = e;
                }
            }
        }
    }
    last_engine_error = 0;
    NativeAudioDriver::Stop();
    return result;
}

void DirectIoDriver::Prepare() {
    NativeAudioDriver::Prepare();
    mix.RoutingRebuild();
    // A failed entry 3 is posted and ends in Stop; success sets playing to 2, the value Resume
    // requires before it starts the device.
    if (playing > 0) {
        const int32_t e = DirectIoLinkBound() ? Entry<DioVoid>(3)() : kErrDirectIoNoLibrary;
        DriverPostError(e);
        if (e != 0)
            Stop();
        else
            playing = 2;
    }
    if (playing == 2) TracksServe(2000);
    PreRollUpdate();
}

int32_t DirectIoDriver::Resume(int16_t) {
    if (playing != 2) return 0;
    if (streaming.load(std::memory_order_acquire) < 0) return DriverPostError(kErrResumeWhilePreparing);
    if (streaming.load(std::memory_order_acquire) > 0) return 0;
    // The counters are set before the library starts: its first callback may come at once.
    output_counter = input_counter = 0;
    mix.ResetPlay();
    const int32_t e = DirectIoLinkBound() ? Entry<DioVoid>(9)() : kErrDirectIoNoLibrary;
    DriverPostError(e);
    if (e == 0) {
        int32_t value = 0, position = 0;
        Entry<DioPosition>(2)(Link().device, &value, &position);
        // HardwarePosition subtracts this starting value. A block that arrives before the store to
        // streaming is still filled with silence and leaves the counters at 0.
        play_start_hw = position;
        streaming.store(1, std::memory_order_release);
    }
    return e;
}

int32_t DirectIoDriver::Pause(int16_t) {
    if (streaming.load(std::memory_order_acquire) <= 0) return 0;
    saved_position_base = position_base;
    // Position is read while streaming is still nonzero, because HardwarePosition answers 0
    // afterwards.
    position_base = Position();
    if (EnginePlayPrepare()) return 0;
    streaming.store(0, std::memory_order_release);
    return DirectIoLinkBound() ? Entry<DioVoid>(24)() : 0;
}

void DirectIoDriver::Locate() {
    mix.RoutingRebuild();
    output_counter = input_counter = 0;
    mix.ResetPlay();
    // A negative value counts as streaming for RunBlock, so the mix runs, while Resume refuses it
    // with kErrResumeWhilePreparing.
    streaming.store(-1, std::memory_order_release);
}

// pre_start becomes 1 when this method started the device and -1 when it was asked while streaming
// was already nonzero. Switching off stops the device only if streaming is negative; during play
// it just drops the mark.
void DirectIoDriver::SetStreaming(int16_t on) {
    if (!on) {
        if (pre_start != 0) {
            if (streaming.load(std::memory_order_acquire) < 0) {
                if (DirectIoLinkBound()) {
                    Entry<DioVoid>(24)();
                    Entry<DioVoid>(8)();
                }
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
    if (!DirectIoLinkBound()) return;
    // Locate must precede the start, so that the first callback finds streaming at -1 and the
    // counters cleared.
    Locate();
    int32_t e = DriverPostError(Entry<DioVoid>(3)());
    if (e == 0) e = DriverPostError(Entry<DioVoid>(9)());
    if (e != 0) {
        streaming.store(0, std::memory_order_release);
        return;
    }
    int32_t value = 0, position = 0;
    Entry<DioPosition>(2)(Link().device, &value, &position);
    play_start_hw = position;
    pre_start = 1;
}

int32_t DirectIoDriver::HardwarePosition() {
    if (streaming.load(std::memory_order_acquire) == 0) {
        last_position.store(0, std::memory_order_relaxed);
        return 0;
    }
    // One caller at a time asks the library; a nested or concurrent one gets the last stored
    // value. With play_start_hw at 9000, a reading of 9600 gives 600.
    if (position_nesting.fetch_add(1, std::memory_order_acq_rel) != 0 || !DirectIoLinkBound()) {
        position_nesting.fetch_sub(1, std::memory_order_acq_rel);
        return last_position.load(std::memory_order_relaxed);
    }
    int32_t value = 0, position = 0;
    Entry<DioPosition>(2)(Link().device, &value, &position);
    last_position.store(position - play_start_hw, std::memory_order_relaxed);
    position_nesting.fetch_sub(1, std::memory_order_acq_rel);
    return last_position.load(std::memory_order_relaxed);
}

int16_t DirectIoDriver::PlainBlock(DirectIoBlockDescription* block) {
    if (block == nullptr || block->user == nullptr) return 0;
    static_cast<DirectIoDriver*>(block->user)->RunBlock(block);
    return 0;
}

int16_t DirectIoDriver::CheckingBlock(DirectIoBlockDescription* block) {
    if (block == nullptr || block->user == nullptr) return 0;
    auto* d = static_cast<DirectIoDriver*>(block->user);
    if (d->RunBlock(block) != 0 && DirectIoLinkBound()) Entry<DioVoid>(24)();
    return 0;
}

int16_t DirectIoDriver::RunBlock(DirectIoBlockDescription* block) noexcept {
    if (block->error != 0) {
        DriverPostError(int32_t(block->error));
        return 0;
    }
    // The description comes from outside: every list and record must match what was opened
    // before a buffer of it is touched.
    const DirectIoChannelList* outs = block->outputs;
    const DirectIoChannelList* ins = block->inputs;
    // The counts have to match exactly before the loops below index the lists; a missing input
    // list is accepted only when no inputs are open.
    bool sound = block->frames == block_size && outs != nullptr && outs->count == outputs &&
                 (inputs == 0 || (ins != nullptr && ins->count == inputs));
    for (int32_t c = 0; sound && c < outputs; ++c) {
        const DirectIoChannelRecord& r = outs->channels[c];
        sound = r.buffer != nullptr && r.length == block_size && r.format == device.format_id;
        out_ptrs_[c] = r.buffer;
    }
    for (int32_t c = 0; sound && c < inputs; ++c) {
        const DirectIoChannelRecord& r = ins->channels[c];
        sound = r.buffer != nullptr && r.length == block_size && r.format == device.format_id;
        in_ptrs_[c] = r.buffer;
    }
    if (!sound) {
        // Reported and skipped; the hardware goes on with the next buffer.
        blocks_rejected.fetch_add(1, std::memory_order_relaxed);
        DriverPostError(kErrInvalidInput);
        return 0;
    }
    // fetch_add returns the earlier value, so anything but 0 means another block is still inside;
    // the new one is dropped and the count put back.
    if (nesting.fetch_add(1, std::memory_order_acq_rel) != 0) {
        nesting.fetch_sub(1, std::memory_order_acq_rel);
        DriverPostError(kErrCallbackReentered);
        return 0;
    }
    if (streaming.load(std::memory_order_acquire) != 0) {
        EngineBufferSet set;
        set.frames = block_size;
        // The position is that of the block's first frame, taken before the counter moves: the
        // third block of 256 frames gets 512.
        set.position = output_counter;
        set.input_count = inputs;
        set.output_count = outputs;
        set.inputs = in_ptrs_;
        set.outputs = out_ptrs_;
        input_counter += block_size;
        output_counter += block_size;
        mix.Process(set);
    } else {
        for (int32_t c = 0; c < outputs; ++c)
            ClearBuffer(out_ptrs_[c], block_size * width_);
    }
    blocks_run.fetch_add(1, std::memory_order_release);
    nesting.fetch_sub(1, std::memory_order_acq_rel);
    return 0;
}

} // namespace mizar::audio
