/*
 * Links the engine to ReWire devices through a table of entry points, taken from the shared
 * library or handed in by the caller. ReWireStart binds the table, opens the devices and lists
 * those whose channels fit; ReWireDriveDevices then walks that list beside the engine's channels,
 * passes transport and buffers to each device and turns its answers into requests. While idle
 * drive is on, a timer makes the same call with no frames. Starts and library loads are counted,
 * so each start needs its own ReWireStop, and the last one tears everything down.
 */
#include "audio/engine/rewire_link.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <thread>

#include "audio/engine/audio_idle.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/engine_workers.h"
#include "platform/core/clock.h"
#include "platform/modules/modules.h"

namespace mizar::audio {

namespace {

// One instance serves the whole process. The atomics are what the timer callback and the switching
// thread use to coordinate; the other fields are plain and have no lock here.
struct Link {
    platform::ModuleHandle module = nullptr;
    int32_t references = 0;
    ReWireEntryPoints table;
    bool bound = false;
    int32_t start_count = 0;
    // ReWireStop reads this to decide whether there is a link to close.
    int32_t open_result = 0;
    int32_t total_channels = 0;
    int32_t other_devices = 0;
    ReWireDevice* devices = nullptr;
    std::atomic<bool> idle_drive{false};
    std::atomic<int32_t> idle_value{0};
    std::atomic<bool> rendering{false};
    bool timer_started = false;
};
Link g_link;
ReWireHooks g_hooks;

// OpenBound refuses a table with any entry missing, which is why later calls through it need no
// null checks.
bool Complete(const ReWireEntryPoints& t) {
    return t.open && t.is_close_ok && t.close && t.device_count && t.device_info && t.open_device &&
           t.is_close_device_ok && t.close_device && t.drive_audio && t.idle;
}

// A name of the record: at most 32 bytes, with or without a terminator.
std::string Bounded(const char* text) {
    return std::string(text, strnlen(text, rewire::kNameBytes));
}

// The match is exact and case-sensitive. A known device is also driven when there are no frames;
// others are only counted apart.
bool KnownProgram(const rewire::DeviceInfo& info) {
    const std::string name = Bounded(info.name);
    return name == "ReBirth" || name == "Reason" || name == "Live" || name == "live";
}

void Request(int32_t kind, int32_t a, int32_t b) {
    if (g_hooks.request != nullptr)
        g_hooks.request(kind, a, b);
    else
        AudioRemoteCommandQueue(kind, a, b);
}

// One device refusing to close is enough for false; an empty list gives true. The installed flag
// is separate and needs both a start and a bound table.
bool QuitHook(bool* installed) {
    if (installed != nullptr) *installed = g_link.start_count > 0 && g_link.bound;
    for (const ReWireDevice* d = g_link.devices; d != nullptr; d = d->next)
        if (!g_link.table.is_close_device_ok(d->handle)) return false;
    return true;
}

void CloseDevices() {
    while (ReWireDevice* d = g_link.devices) {
        g_link.devices = d->next;
        // A device that refuses is still removed from the list and deleted, but close_device is
        // not called for it.
        if (g_link.bound && g_link.table.is_close_device_ok(d->handle)) g_link.table.close_device(d->handle);
        delete d;
    }
}

} // namespace

ReWireHooks& ReWireHooksOf() {
    return g_hooks;
}

std::string& ReWireLibraryName() {
    static std::string name = "ReWire.dll";
    return name;
}

int32_t ReWireLibraryLoad() {
    if (g_link.references > 0) {
        ++g_link.references;
        return kReWireOk;
    }
    // Cleared first, so an old error code is not mistaken for the cause of this load's failure.
    errno = 0;
    platform::ModuleHandle m = platform::LoadModule(ReWireLibraryName());
    if (m == nullptr) {
        const std::string why = platform::LastModuleError();
        const bool memory = errno == ENOMEM || errno == EMFILE || errno == ENFILE ||
                            why.find("memory") != std::string::npos ||
                            why.find("open files") != std::string::npos;
        return memory ? kReWireNoMemory : kReWireNoLibrary;
    }
    auto version = platform::FindFunction<rewire::VersionFn>(m, rewire::kVersionSymbol);
    // Only the upper part of the version counts: 0x00010005 gives 1 and passes, 0x00020000 gives 2
    // and is rejected.
    if (version == nullptr || (version() >> 16) != 1) {
        platform::FreeModule(m);
        return kReWireNoLibrary;
    }
    g_link.module = m;
    g_link.references = 1;
    return kReWireOk;
}

void ReWireLibraryRelease() {
    if (g_link.references <= 0) return;
    if (--g_link.references == 0 && g_link.module != nullptr) {
        platform::FreeModule(g_link.module);
        g_link.module = nullptr;
    }
}

namespace {
// The library flag says that the caller took a library reference for this attempt; every failure
// path gives it back.
int32_t OpenBound(const ReWireEntryPoints& t, bool library) {
    if (!Complete(t)) {
        if (library) ReWireLibraryRelease();
        return kReWireNoLibrary;
    }
    g_link.table = t;
    g_link.bound = true;
    const int32_t r = t.open(rewire::kOpenCode);
    if (r != kReWireOk) {
        g_link.table = ReWireEntryPoints{};
        g_link.bound = false;
        if (library) ReWireLibraryRelease();
    }
    return r;
}
} // namespace

int32_t ReWireOpen() {
    if (g_link.bound) return kReWireBound;
    if (const int32_t r = ReWireLibraryLoad(); r != kReWireOk) return r;
    platform::ModuleHandle m = g_link.module;
    ReWireEntryPoints t;
    t.open = platform::FindFunction<rewire::OpenFn>(m, "TopHatOpenImp");
    t.is_close_ok = platform::FindFunction<rewire::IsCloseOkFn>(m, "TopHatIsCloseOKImp");
    t.close = platform::FindFunction<rewire::CloseFn>(m, "TopHatCloseImp");
    t.device_count = platform::FindFunction<rewire::GetDeviceCountFn>(m, "TopHatGetDeviceCountImp");
    t.device_info = platform::FindFunction<rewire::GetDeviceInfoFn>(m, "TopHatGetDeviceInfoImp");
    t.open_device = platform::FindFunction<rewire::OpenDeviceFn>(m, "TopHatOpenDeviceImp");
    t.is_close_device_ok = platform::FindFunction<rewire::IsCloseDeviceOkFn>(m, "TopHatIsCloseDeviceOKImp");
    t.close_device = platform::FindFunction<rewire::CloseDeviceFn>(m, "TopHatCloseDeviceImp");
    t.drive_audio = platform::FindFunction<rewire::DriveAudioFn>(m, "TopHatDriveAudioImp");
    t.idle = platform::FindFunction<rewire::IdleFn>(m, "TopHatIdleImp");
    return OpenBound(t, true);
}

int32_t ReWireOpenWith(const ReWireEntryPoints& table) {
    if (g_link.bound) return kReWireBound;
    return OpenBound(table, false);
}

void ReWireClose() {
    if (!g_link.bound) return;
    // The close entry must run before the release, which may unload the module its code lies in.
    g_link.table.close();
    g_link.table = ReWireEntryPoints{};
    g_link.bound = false;
    ReWireLibraryRelease();
}

bool ReWireBound() {
    return g_link.bound;
}

int32_t ReWireStart() {
    // The count rises even if opening then fails, so a failed start must be matched by a stop as
    // well.
    if (g_link.start_count++ > 0) return g_link.total_channels;
    // A table bound earlier through ReWireOpenWith is used as it is, and the last stop closes it
    // too.
    g_link.open_result = g_link.bound ? kReWireOk : ReWireOpen();
    g_link.total_channels = g_link.other_devices = 0;
    if (g_link.open_result == kReWireOk) {
        const ReWireEntryPoints& t = g_link.table;
        const int32_t count = t.device_count();
        // Appending at the tail keeps device order, which fixes the channel numbers used by
        // ReWireChannelName and the drive.
        ReWireDevice** tail = &g_link.devices;
        for (int32_t i = 0; i < count && i < 64; ++i) {
            auto* d = new (std::nothrow) ReWireDevice;
            if (d == nullptr) break;
            d->index = i;
            if (t.open_device(i, &d->handle) != kReWireOk) {
                delete d;
                continue;
            }
            // A zeroed record has no channels, so the device is closed and dropped below, though
            // it still counts among the other devices.
            if (t.device_info(i, &d->info) != kReWireOk) std::memset(&d->info, 0, sizeof d->info);
            d->known = KnownProgram(d->info);
            if (!d->known) ++g_link.other_devices;
            const int32_t reported = d->info.channel_count;
            d->channels = reported < 0                      ? 0
                          : reported > rewire::kMaxChannels ? rewire::kMaxChannels
                                                            : reported;
            // A device that would exceed the total is closed, but the loop goes on, as a later one
            // with fewer channels may fit.
            if (d->channels > 0 && g_link.total_channels + d->channels <= rewire::kMaxChannels) {
                g_link.total_channels += d->channels;
                *tail = d;
                tail = &d->next;
            } else {
                if (t.is_close_device_ok(d->handle)) t.close_device(d->handle);
                delete d;
            }
        }
    }
    AudioChainHooksOf().rewire_quit_check = QuitHook;
    return g_link.total_channels;
}

void ReWireStop() {
    if (g_link.start_count <= 0) return;
    if (--g_link.start_count > 0) return;
    // Idle drive goes off before the devices are deleted, because the timer callback walks the
    // same list.
    ReWireSetIdleDrive(false, 1, 0);
    CloseDevices();
    if (g_link.open_result == kReWireOk) ReWireClose();
    if (g_link.timer_started) {
        ReWireTimerStop();
        g_link.timer_started = false;
    }
    g_link.total_channels = g_link.other_devices = 0;
    g_link.open_result = 0;
    AudioChainHooksOf().rewire_quit_check = nullptr;
}

void ReWireIdle() {
    if (g_link.bound && g_link.devices != nullptr) g_link.table.idle();
}

std::string ReWireChannelName(int32_t n, uint8_t* flag) {
    if (flag != nullptr) *flag = 0;
    if (n < 0) return {};
    for (const ReWireDevice* d = g_link.devices; d != nullptr; d = d->next) {
        if (n < d->channels) {
            // The number runs across all devices, and two channels share a flag. With devices of 2
            // and 4 channels, 3 becomes channel 1 of the second device and reads flag 0.
            if (flag != nullptr) *flag = d->info.channel_flags[n / 2];
            return Bounded(d->info.channel_names[n]);
        }
        n -= d->channels;
    }
    return {};
}

int32_t ReWireChannelCount() {
    return g_link.total_channels;
}
int32_t ReWireOtherDeviceCount() {
    return g_link.other_devices;
}
const ReWireDevice* ReWireDevices() {
    return g_link.devices;
}

void ReWireSetIdleDrive(bool on, int32_t count, int32_t value) {
    if (count <= 0 || g_link.idle_drive.load() == on) return;
    // The value is stored before the switch, so a callback that sees the drive on also finds its
    // value.
    g_link.idle_value.store(value);
    g_link.idle_drive.store(on);
    if (on) {
        // The timer is started once and afterwards only kicked, until ReWireStop clears the mark.
        if (!g_link.timer_started) {
            ReWireTimerStart(1, [] { return ReWireIdleDrive() != 0; });
            g_link.timer_started = true;
        } else {
            ReWireTimerKick();
        }
        return;
    }
    // A drive on the timer thread that already began finishes before the engine drives again.
    const uint32_t start = platform::TickCount();
    while (g_link.rendering.load(std::memory_order_acquire) &&
           !platform::TicksElapsed(start, platform::TickCount(), 120))
        std::this_thread::yield();
}

int32_t ReWireIdleDrive() {
    if (!g_link.idle_drive.load(std::memory_order_acquire)) return 0;
    g_link.rendering.store(true, std::memory_order_release);
    // Looks again after raising the rendering mark, for a switch-off that came since the first
    // look. The result is 1 even if this second look skips the drive.
    if (g_link.idle_drive.load(std::memory_order_acquire))
        ReWireDriveDevices(nullptr, 0, 0, g_link.idle_value.load(), nullptr);
    g_link.rendering.store(false, std::memory_order_release);
    return 1;
}

// Zero frames means an idle drive: no buffer is served, and the devices can only exchange
// transport data. The channel list may be shorter than the devices' channels; those beyond its end
// get null buffers.
void ReWireDriveDevices(EngineChannel* first, int32_t position, int32_t frames, int32_t value,
                        uint8_t* lane) noexcept {
    if (!g_link.bound || g_link.devices == nullptr) return;
    EngineTransport t;
    EngineTransportInfo(position, frames, &t);
    const int32_t running = frames > 0 ? 1 : 0;
    int32_t lane_index = 0;
    EngineChannel* channel = first;
    for (ReWireDevice* d = g_link.devices; d != nullptr; d = d->next) {
        rewire::DriveIn& in = d->in;
        rewire::DriveOut& out = d->out;
        in.event_count = 0;
        EngineChannel* first_of_device = channel;
        for (int32_t c = 0; c < d->channels; ++c) {
            out.filled[c] = 0;
            SampleBuffer* b = channel != nullptr ? channel->buffers : nullptr;
            // A buffer shorter than the block is withheld, so the device cannot write past its
            // end.
            const bool usable = b != nullptr && b->data != nullptr && b->frames >= frames;
            in.buffers[c] = usable ? b->data : nullptr;
            in.serve[c] = usable && frames > 0 ? 1 : 0;
            if (in.serve[c] && lane != nullptr) lane[lane_index] = 1;
            ++lane_index;
            if (channel != nullptr) channel = channel->next;
        }
        in.frames = frames;
        in.samples_to_next = t.samples_to_next;
        in.song_position = t.song_position;
        in.tempo = t.tempo;
        in.running = running;
        in.relocated = t.relocated;
        in.value = value;
        in.loop_start = t.loop_start;
        in.loop_end = t.loop_end;
        in.loop_on = t.loop_on;
        in.numerator = t.numerator;
        in.denominator = t.denominator;
        // The answer starts out equal to the current transport, so a device that changes nothing,
        // or is not driven at all, causes no request below.
        out.reposition = rewire::kNoRequest;
        out.tempo = t.tempo;
        out.loop_start = t.loop_start;
        out.loop_end = t.loop_end;
        out.loop_on = t.loop_on;
        out.numerator = t.numerator;
        out.denominator = t.denominator;
        out.play_request = 0;
        if (frames > 0 || d->known) g_link.table.drive_audio(d->handle, &in, &out);

        // What the device left alone is silence, not the last block's samples.
        EngineChannel* ch = first_of_device;
        for (int32_t c = 0; c < d->channels && ch != nullptr; ++c, ch = ch->next) {
            SampleBuffer* b = ch->buffers;
            if (b == nullptr || b->data == nullptr) continue;
            if (in.serve[c] && out.filled[c]) {
                b->zero = 0;
                continue;
            }
            // A nonzero mark means the buffer is already silent, which saves clearing it again on
            // every block.
            if (b->zero != 0) continue;
            // Clears the buffer's full length, not just this block's frames, since the mark speaks
            // for all of it.
            std::memset(b->data, 0, size_t(b->frames) * sizeof(float));
            b->zero = 1;
        }

        if (out.reposition != rewire::kNoRequest) Request(3, out.reposition, 0);
        // The transport multiplies a tempo request by ten: an absurd one is not let overflow.
        if (out.tempo != t.tempo && frames == 0) Request(4, std::clamp(out.tempo, 1, INT32_MAX / 10), 0);
        if (out.loop_start != t.loop_start || out.loop_end != t.loop_end)
            Request(5, out.loop_start, out.loop_end);
        if (out.loop_on != t.loop_on) Request(6, out.loop_on, 0);
        // The codes cross over: play_request 1 sends kind 2, and 2 sends kind 1.
        if (out.play_request == 1) Request(2, 0, 0);
        if (out.play_request == 2) Request(1, 0, 0);
    }
}

bool ReWireQuitCheck() {
    return AudioReWireQuitCheck(-1);
}

} // namespace mizar::audio
