/*
 * Implements the numbered MIDI devices on top of one lazily started driver thread and a fixed ring
 * of tasks. Bytes for an input, from the Loopback output, an injection or ALSA, go into the
 * device's pending ring; a task then moves them into the caller's queued buffers and hands those
 * back. Sending happens on the calling thread, and for long messages a task returns the header
 * afterwards. Callbacks never run with queue_mutex held, so they can send or add buffers, while
 * delivery_mutex lets reset and close wait for a running one. Open, close and input reset call
 * back on the calling thread.
 */
#include "platform/midi/midi_ports.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "alsa_backend.h"
#include "capture_tap.h"
#include "platform/core/clock.h"

namespace mizar::platform {

namespace {

// The done and queued bits are polled by senders on other threads (MidiHdrReturned).
void set_flags(MidiHdr* h, uint32_t flags) {
    // Release pairs with the acquire load in MidiHdrFlags: a thread that sees the done bit also
    // sees the bytes_recorded written before it.
    std::atomic_ref<uint32_t>(h->flags).store(flags, std::memory_order_release);
}

enum class Kind { Loopback, Capture, Fake, Alsa };

// One row of the device list; a device's number is its index there. An opened device keeps its own
// copy, so a new listing does not change it.
struct DeviceInfo {
    Kind kind = Kind::Loopback;
    std::string name;
    uint16_t mid = 0, pid = 0;
    MMRESULT open_error = MMSYSERR_NOERROR;
    int failures = -1;
    size_t fake_index = 0;
    detail::AlsaPortInfo alsa;
};

// Bytes waiting for an input's long buffers. Fixed so that a sender never allocates.
constexpr size_t kPendingBytes = 1 << 18;
constexpr size_t kTaskRing = 8192;

} // namespace

// Tasks and the ALSA reader hold this object by raw pointer, so it may be deleted only after both
// are finished with it; MidiInClose keeps that order. The started flag, the buffer list and the
// pending bytes are guarded by queue_mutex.
struct MidiInDevice {
    DeviceInfo info;
    MidiInProc callback = nullptr;
    uintptr_t instance = 0;
    bool started = false;
    std::deque<MidiHdr*> buffers; // added and not yet returned
    std::unique_ptr<std::array<uint8_t, kPendingBytes>> pending =
        std::make_unique<std::array<uint8_t, kPendingBytes>>();
    // Index of the oldest byte and the number waiting. The next write goes to (read + count)
    // modulo the size: with read 262140 and count 10 that is index 6.
    size_t pending_read = 0, pending_count = 0;
    detail::AlsaInput* alsa = nullptr;
};

struct MidiOutDevice {
    DeviceInfo info;
    MidiOutProc callback = nullptr;
    uintptr_t instance = 0;
    detail::AlsaOutput* alsa = nullptr;
};

namespace {

enum class TaskKind : uint8_t { DeliverBytes, OutDone };

// `device` is untyped so that both directions share one ring; `kind` tells which type to cast to.
// `hdr` is null for DeliverBytes.
struct Task {
    TaskKind kind;
    void* device;
    MidiHdr* hdr;
};

// The driver: one thread that runs every callback, fed by a fixed ring of tasks.
struct Driver {
    // Where several of the locks are held at once, they are taken in the order delivery_mutex,
    // queue_mutex, capture_mutex; another order can deadlock.
    std::mutex queue_mutex;    // tasks, devices' pending bytes and buffer lists
    std::mutex delivery_mutex; // held while a callback runs
    std::condition_variable wake, idle_cv;
    std::array<Task, kTaskRing> ring{};
    size_t head = 0, count = 0;
    // True from taking a task to the end of its callback. The ring may already be empty during the
    // last callback, so count alone can't show idleness.
    bool busy = false;
    bool quit = false;
    std::thread thread;

    std::vector<DeviceInfo> inputs, outputs;
    bool listed = false;
    int open_count = 0;
    MidiInDevice* loopback_in = nullptr;

    std::mutex capture_mutex;
    std::vector<CapturedMessage> captured;
    std::vector<std::vector<CapturedMessage>> fake_captured;
    bool fakes = false;
    std::vector<FakeMidiDevice> fake_in, fake_out;

    ~Driver() {
        {
            // Set under the lock so that the driver can't check its condition and then miss the
            // wake-up. Tasks still in the ring are not run.
            std::lock_guard<std::mutex> l(queue_mutex);
            quit = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }
};

Driver& D() {
    static Driver d;
    return d;
}

void run_tasks();

// Callers hold queue_mutex, so two of them can't both start the thread.
void ensure_thread(Driver& d) {
    if (!d.thread.joinable()) d.thread = std::thread(run_tasks);
}

// Caller holds queue_mutex. A full ring refuses the task and answers false.
bool push_task(Driver& d, Task t) {
    if (d.count == kTaskRing) return false;
    // Head 8190 with 5 waiting puts the new task in slot 3.
    d.ring[(d.head + d.count) % kTaskRing] = t;
    ++d.count;
    return true;
}

// Fills the input's buffers from its pending bytes; answers the buffers to hand back.
size_t fill_buffers(MidiInDevice* in, MidiHdr** out, size_t max) {
    size_t n = 0;
    // Runs with queue_mutex held. Ten pending bytes and two buffers of four give back two full
    // buffers, and the last two bytes wait for another buffer. A buffer goes back with whatever is
    // there; it is not held until full.
    while (in->pending_count > 0 && !in->buffers.empty() && n < max) {
        MidiHdr* h = in->buffers.front();
        in->buffers.pop_front();
        uint32_t take = uint32_t(std::min<size_t>(in->pending_count, h->buffer_length));
        for (uint32_t i = 0; i < take; ++i)
            h->data[i] = (*in->pending)[(in->pending_read + i) % kPendingBytes];
        in->pending_read = (in->pending_read + take) % kPendingBytes;
        in->pending_count -= take;
        h->bytes_recorded = take;
        set_flags(h, (h->flags & ~MHDR_INQUEUE) | MHDR_DONE);
        out[n++] = h;
    }
    return n;
}

void run_tasks() {
    Driver& d = D();
    for (;;) {
        {
            std::unique_lock<std::mutex> wait(d.queue_mutex);
            d.wake.wait(wait, [&] { return d.quit || d.count > 0; });
            if (d.quit) return;
        }
        // Tasks are taken while the delivery lock is held, so a device that is being closed (which
        // drops its tasks and then waits for this lock) never sees one of its tasks half-run.
        std::lock_guard<std::mutex> deliver(d.delivery_mutex);
        std::unique_lock<std::mutex> lock(d.queue_mutex);
        // A close may have dropped the tasks between the wait above and this lock.
        if (d.count == 0) continue;
        Task t = d.ring[d.head];
        d.head = (d.head + 1) % kTaskRing;
        --d.count;
        d.busy = true;
        if (t.kind == TaskKind::DeliverBytes) {
            auto* in = static_cast<MidiInDevice*>(t.device);
            MidiHdr* done[16];
            for (;;) {
                // The started flag is read again each round, since a stop can come in while the
                // lock is released; buffers already filled are still handed back. More than 16
                // ready buffers take several rounds.
                size_t n = in->started ? fill_buffers(in, done, 16) : 0;
                if (n == 0) break;
                lock.unlock();
                for (size_t i = 0; i < n; ++i)
                    if (in->callback)
                        in->callback(in, MIM_LONGDATA, in->instance, reinterpret_cast<uintptr_t>(done[i]), 0);
                lock.lock();
            }
        } else {
            auto* out = static_cast<MidiOutDevice*>(t.device);
            // `reserved` marks the header as still in its callback: a sender that polls the
            // flags frees it only once that is over.
            std::atomic_ref<uintptr_t>(t.hdr->reserved).store(1, std::memory_order_relaxed);
            // Published after `reserved` is set, so a sender that sees the done bit also sees that
            // the callback is not over.
            set_flags(t.hdr, (t.hdr->flags & ~MHDR_INQUEUE) | MHDR_DONE);
            lock.unlock();
            if (out->callback)
                out->callback(out, MOM_DONE, out->instance, reinterpret_cast<uintptr_t>(t.hdr), 0);
            // From here on the sender may free the header, so it is not touched again.
            std::atomic_ref<uintptr_t>(t.hdr->reserved).store(0, std::memory_order_release);
            lock.lock();
        }
        d.busy = false;
        if (d.count == 0) d.idle_cv.notify_all();
    }
}

// Caller holds queue_mutex. Appends bytes to an input's pending bytes (what does not fit is
// dropped, as a driver's overflow) and schedules their delivery.
void queue_input_bytes(Driver& d, MidiInDevice* in, const uint8_t* bytes, size_t count) {
    // Data for an input that is not open or not started is discarded, not kept for later.
    if (!in || !in->started) return;
    for (size_t i = 0; i < count && in->pending_count < kPendingBytes; ++i) {
        (*in->pending)[(in->pending_read + in->pending_count) % kPendingBytes] = bytes[i];
        ++in->pending_count;
    }
    ensure_thread(d);
    // If an earlier task takes all the bytes, this one finds nothing pending and ends. With no
    // buffer queued, the bytes stay until MidiInAddBuffer schedules them.
    push_task(d, {TaskKind::DeliverBytes, in, nullptr});
    d.wake.notify_one();
}

void alsa_deliver(void* context, const uint8_t* bytes, size_t count) {
    Driver& d = D();
    std::lock_guard<std::mutex> l(d.queue_mutex);
    queue_input_bytes(d, static_cast<MidiInDevice*>(context), bytes, count);
}

void list_devices(Driver& d) {
    // Open devices pin the list. With none open it is rebuilt on each call, so a number may name
    // another port by the next enumeration.
    if (d.open_count > 0 && d.listed) return;
    d.inputs.clear();
    d.outputs.clear();
    if (d.fakes) {
        size_t i = 0;
        for (const FakeMidiDevice& f : d.fake_in)
            d.inputs.push_back({Kind::Fake, f.name, f.mid, f.pid, f.open_error, f.failures, i++, {}});
        i = 0;
        for (const FakeMidiDevice& f : d.fake_out)
            d.outputs.push_back({Kind::Fake, f.name, f.mid, f.pid, f.open_error, f.failures, i++, {}});
    } else {
        // The order fixes the numbers: Loopback is 0 in both directions, Capture is output 1, and
        // ALSA ports follow from input 1 and output 2.
        d.inputs.push_back({Kind::Loopback, kLoopbackPortName, 0, 0, 0, -1, 0, {}});
        d.outputs.push_back({Kind::Loopback, kLoopbackPortName, 0, 0, 0, -1, 0, {}});
        d.outputs.push_back({Kind::Capture, kCapturePortName, 0, 0, 0, -1, 0, {}});
        for (auto& p : detail::AlsaListPorts(true))
            d.inputs.push_back({Kind::Alsa, p.name, 0, 0, 0, -1, 0, p});
        for (auto& p : detail::AlsaListPorts(false))
            d.outputs.push_back({Kind::Alsa, p.name, 0, 0, 0, -1, 0, p});
    }
    d.listed = true;
}

void copy_name(char (&dst)[32], const std::string& name) {
    std::memset(dst, 0, sizeof dst);
    // At most 31 bytes are copied over zeros, so a longer name is cut and still terminated.
    std::strncpy(dst, name.c_str(), sizeof dst - 1);
}

MMRESULT fake_open_result(DeviceInfo& info, bool input) {
    // A count of 2 refuses two opens and lets the third through; -1 refuses each one.
    if (info.kind != Kind::Fake || info.open_error == MMSYSERR_NOERROR) return MMSYSERR_NOERROR;
    if (info.failures == 0) return MMSYSERR_NOERROR;
    if (info.failures > 0) {
        // The count lives in the listed record, so that later attempts see it lowered.
        Driver& d = D();
        auto& list = input ? d.inputs : d.outputs;
        for (auto& e : list)
            if (e.kind == Kind::Fake && e.fake_index == info.fake_index) --e.failures;
        // Lowered in the source as well, or the next rebuild of the list would restore the old
        // count.
        auto& source = input ? d.fake_in : d.fake_out;
        if (info.fake_index < source.size()) --source[info.fake_index].failures;
    }
    return info.open_error;
}

void record(std::vector<CapturedMessage>& log, bool long_message, const uint8_t* b, size_t n) {
    log.push_back({long_message, std::vector<uint8_t>(b, b + n), MicrosecondsNow()});
}

// The length includes the status byte: 0x90 gives 3, 0xC0 gives 2, 0xF2 gives 3 and 0xF8 gives 1.
size_t short_length(uint8_t status) {
    if (status >= 0xF8) return 1;
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 2;
    case 0xF0:
        return (status == 0xF1 || status == 0xF3) ? 2 : status == 0xF2 ? 3 : 1;
    default:
        return 3;
    }
}

// Any thread: the bytes a message sends, wherever the device takes them.
void send_bytes(MidiOutDevice* out, const uint8_t* b, size_t n, bool long_message) {
    Driver& d = D();
    switch (out->info.kind) {
    case Kind::Loopback: {
        std::lock_guard<std::mutex> l(d.queue_mutex);
        queue_input_bytes(d, d.loopback_in, b, n);
        break;
    }
    case Kind::Capture: {
        // The tap is fed outside the lock. It and the log each get their own clock reading, so the
        // two times for one message may differ slightly.
        detail::CaptureTapPush(b, n, long_message, MicrosecondsNow());
        std::lock_guard<std::mutex> l(d.capture_mutex);
        record(d.captured, long_message, b, n);
        break;
    }
    case Kind::Fake: {
        std::lock_guard<std::mutex> l(d.capture_mutex);
        // Logs are made on first use: a send to fake output 2 makes room for outputs 0 to 2.
        if (d.fake_captured.size() <= out->info.fake_index) d.fake_captured.resize(out->info.fake_index + 1);
        record(d.fake_captured[out->info.fake_index], long_message, b, n);
        break;
    }
    case Kind::Alsa:
        detail::AlsaSend(out->alsa, b, n);
        break;
    }
}

std::string error_text(MMRESULT e) {
    switch (e) {
    case MMSYSERR_NOERROR:
        return "The specified command was carried out.";
    case MMSYSERR_BADDEVICEID:
        return "The specified device identifier is out of range.";
    case MMSYSERR_ALLOCATED:
        return "The specified resource is already allocated.";
    case MMSYSERR_INVALHANDLE:
        return "The specified device handle is invalid.";
    case MMSYSERR_NOMEM:
        return "The system is unable to allocate or lock memory.";
    case MMSYSERR_INVALPARAM:
        return "An invalid parameter was passed to a system function.";
    case MIDIERR_UNPREPARED:
        return "The header was not prepared.";
    case MIDIERR_STILLPLAYING:
        return "The buffer is still in the queue.";
    case MIDIERR_NOTREADY:
        return "The hardware is busy with other data.";
    default:
        return "Undefined external error.";
    }
}

} // namespace

// ---- Inputs ---------------------------------------------------------------------------------

uint32_t MidiInGetNumDevs() {
    Driver& d = D();
    std::lock_guard<std::mutex> l(d.queue_mutex);
    list_devices(d);
    return uint32_t(d.inputs.size());
}

MMRESULT MidiInGetDevCaps(uint32_t device, MidiInCaps* caps) {
    Driver& d = D();
    std::lock_guard<std::mutex> l(d.queue_mutex);
    list_devices(d);
    if (!caps) return MMSYSERR_INVALPARAM;
    if (device >= d.inputs.size()) return MMSYSERR_BADDEVICEID;
    *caps = {};
    caps->mid = d.inputs[device].mid;
    caps->pid = d.inputs[device].pid;
    caps->driver_version = 0x0100;
    copy_name(caps->name, d.inputs[device].name);
    return MMSYSERR_NOERROR;
}

MMRESULT MidiInOpen(HMIDIIN* out, uint32_t device, MidiInProc callback, uintptr_t instance, uint32_t) {
    Driver& d = D();
    if (!out) return MMSYSERR_INVALPARAM;
    *out = nullptr;
    std::unique_lock<std::mutex> l(d.queue_mutex);
    list_devices(d);
    if (device >= d.inputs.size()) return MMSYSERR_BADDEVICEID;
    DeviceInfo info = d.inputs[device];
    if (info.kind == Kind::Loopback && d.loopback_in) return MMSYSERR_ALLOCATED;
    // Asked before anything is allocated or counted, so a refusal leaves no device to undo.
    if (MMRESULT e = fake_open_result(info, true)) return e;
    auto* in = new MidiInDevice;
    in->info = info;
    in->callback = callback;
    in->instance = instance;
    if (info.kind == Kind::Loopback) d.loopback_in = in;
    ++d.open_count;
    // Released before ALSA is opened, whose reader thread takes this lock in alsa_deliver, and
    // before the callback, which may call into this layer.
    l.unlock();
    if (info.kind == Kind::Alsa) {
        in->alsa = detail::AlsaOpenInput(info.alsa, alsa_deliver, in);
        if (!in->alsa) {
            MidiInClose(in);
            return MMSYSERR_ALLOCATED;
        }
    }
    *out = in;
    if (callback) callback(in, MIM_OPEN, instance, 0, 0);
    return MMSYSERR_NOERROR;
}

// Must not run inside a driver callback: the reset locks delivery_mutex, which the driver thread
// holds during callbacks and which is not recursive.
MMRESULT MidiInClose(HMIDIIN in) {
    if (!in) return MMSYSERR_INVALHANDLE;
    Driver& d = D();
    MidiInReset(in);
    // Done outside queue_mutex, because this joins the reader, which may be waiting for that lock.
    if (in->alsa) detail::AlsaCloseInput(in->alsa);
    {
        std::lock_guard<std::mutex> l(d.queue_mutex);
        // Drop every task still naming this device, keeping the order of the others.
        size_t kept = 0;
        for (size_t i = 0; i < d.count; ++i) {
            Task t = d.ring[(d.head + i) % kTaskRing];
            // Compacts in place: `kept` never passes `i`, so no unread task is overwritten. With
            // A, B, A, C and A closing, B and C move to the first two places.
            if (t.device != in) d.ring[(d.head + kept++) % kTaskRing] = t;
        }
        d.count = kept;
        if (d.loopback_in == in) d.loopback_in = nullptr;
        --d.open_count;
    }
    { std::lock_guard<std::mutex> wait_for_callback(d.delivery_mutex); }
    if (in->callback) in->callback(in, MIM_CLOSE, in->instance, 0, 0);
    delete in;
    return MMSYSERR_NOERROR;
}

MMRESULT MidiInStart(HMIDIIN in) {
    if (!in) return MMSYSERR_INVALHANDLE;
    std::lock_guard<std::mutex> l(D().queue_mutex);
    in->started = true;
    return MMSYSERR_NOERROR;
}

MMRESULT MidiInStop(HMIDIIN in) {
    if (!in) return MMSYSERR_INVALHANDLE;
    std::lock_guard<std::mutex> l(D().queue_mutex);
    // Queued buffers and pending bytes stay with the device; MidiInReset is what clears them.
    in->started = false;
    return MMSYSERR_NOERROR;
}

MMRESULT MidiInReset(HMIDIIN in) {
    if (!in) return MMSYSERR_INVALHANDLE;
    Driver& d = D();
    std::lock_guard<std::mutex> deliver(d.delivery_mutex);
    std::deque<MidiHdr*> back;
    {
        std::lock_guard<std::mutex> l(d.queue_mutex);
        in->started = false;
        in->pending_count = 0;
        // Taking the whole list lets the callbacks run without queue_mutex; a buffer added again
        // from one of them joins the new list and is not returned a second time here.
        back.swap(in->buffers);
    }
    for (MidiHdr* h : back) {
        h->bytes_recorded = 0;
        set_flags(h, (h->flags & ~MHDR_INQUEUE) | MHDR_DONE);
        if (in->callback) in->callback(in, MIM_LONGDATA, in->instance, reinterpret_cast<uintptr_t>(h), 0);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT MidiInPrepareHeader(HMIDIIN in, MidiHdr* hdr) {
    if (!in) return MMSYSERR_INVALHANDLE;
    if (!hdr || !hdr->data || hdr->buffer_length == 0) return MMSYSERR_INVALPARAM;
    hdr->flags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT MidiInUnprepareHeader(HMIDIIN in, MidiHdr* hdr) {
    if (!in) return MMSYSERR_INVALHANDLE;
    if (!hdr) return MMSYSERR_INVALPARAM;
    if (hdr->flags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
    hdr->flags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT MidiInAddBuffer(HMIDIIN in, MidiHdr* hdr) {
    if (!in) return MMSYSERR_INVALHANDLE;
    if (!hdr) return MMSYSERR_INVALPARAM;
    if (!(hdr->flags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
    Driver& d = D();
    std::lock_guard<std::mutex> l(d.queue_mutex);
    set_flags(hdr, (hdr->flags | MHDR_INQUEUE) & ~MHDR_DONE);
    hdr->bytes_recorded = 0;
    in->buffers.push_back(hdr);
    // Bytes that arrived while no buffer was free would otherwise wait for the next arrival.
    if (in->pending_count > 0) {
        ensure_thread(d);
        push_task(d, {TaskKind::DeliverBytes, in, nullptr});
        d.wake.notify_one();
    }
    return MMSYSERR_NOERROR;
}

std::string MidiInGetErrorText(MMRESULT error) {
    return error_text(error);
}

// ---- Outputs --------------------------------------------------------------------------------

uint32_t MidiOutGetNumDevs() {
    Driver& d = D();
    std::lock_guard<std::mutex> l(d.queue_mutex);
    list_devices(d);
    return uint32_t(d.outputs.size());
}

MMRESULT MidiOutGetDevCaps(uint32_t device, MidiOutCaps* caps) {
    Driver& d = D();
    std::lock_guard<std::mutex> l(d.queue_mutex);
    list_devices(d);
    if (!caps) return MMSYSERR_INVALPARAM;
    if (device >= d.outputs.size()) return MMSYSERR_BADDEVICEID;
    *caps = {};
    caps->mid = d.outputs[device].mid;
    caps->pid = d.outputs[device].pid;
    caps->driver_version = 0x0100;
    caps->technology = 1;
    copy_name(caps->name, d.outputs[device].name);
    return MMSYSERR_NOERROR;
}

// Unlike the Loopback input, the virtual outputs can be open several times at once.
MMRESULT MidiOutOpen(HMIDIOUT* out, uint32_t device, MidiOutProc callback, uintptr_t instance, uint32_t) {
    Driver& d = D();
    if (!out) return MMSYSERR_INVALPARAM;
    *out = nullptr;
    std::unique_lock<std::mutex> l(d.queue_mutex);
    list_devices(d);
    if (device >= d.outputs.size()) return MMSYSERR_BADDEVICEID;
    DeviceInfo info = d.outputs[device];
    if (MMRESULT e = fake_open_result(info, false)) return e;
    auto* o = new MidiOutDevice;
    o->info = info;
    o->callback = callback;
    o->instance = instance;
    ++d.open_count;
    l.unlock();
    if (info.kind == Kind::Alsa) {
        o->alsa = detail::AlsaOpenOutput(info.alsa);
        if (!o->alsa) {
            MidiOutClose(o);
            return MMSYSERR_ALLOCATED;
        }
    }
    *out = o;
    if (callback) callback(o, MOM_OPEN, instance, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT MidiOutClose(HMIDIOUT out) {
    if (!out) return MMSYSERR_INVALHANDLE;
    Driver& d = D();
    // Queued tasks point at this device, so their headers have to come back before it is deleted.
    MidiOutReset(out);
    if (out->alsa) detail::AlsaCloseOutput(out->alsa);
    {
        std::lock_guard<std::mutex> l(d.queue_mutex);
        --d.open_count;
    }
    if (out->callback) out->callback(out, MOM_CLOSE, out->instance, 0, 0);
    delete out;
    return MMSYSERR_NOERROR;
}

MMRESULT MidiOutShortMsg(HMIDIOUT out, uint32_t message) {
    if (!out) return MMSYSERR_INVALHANDLE;
    // The lowest byte goes first: 0x00403C90 becomes 90 3C 40.
    uint8_t b[3] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16)};
    // The length is derived from the status byte, so a message that relies on running status is
    // refused.
    if (b[0] < 0x80) return MMSYSERR_INVALPARAM;
    send_bytes(out, b, short_length(b[0]), false);
    return MMSYSERR_NOERROR;
}

MMRESULT MidiOutPrepareHeader(HMIDIOUT out, MidiHdr* hdr) {
    if (!out) return MMSYSERR_INVALHANDLE;
    if (!hdr || !hdr->data) return MMSYSERR_INVALPARAM;
    hdr->flags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT MidiOutUnprepareHeader(HMIDIOUT out, MidiHdr* hdr) {
    if (!out) return MMSYSERR_INVALHANDLE;
    if (!hdr) return MMSYSERR_INVALPARAM;
    if (hdr->flags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
    hdr->flags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT MidiOutLongMsg(HMIDIOUT out, MidiHdr* hdr) {
    if (!out) return MMSYSERR_INVALHANDLE;
    if (!hdr) return MMSYSERR_INVALPARAM;
    // The driver thread may still be setting the flags of the header's last send.
    if (!(MidiHdrFlags(hdr) & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
    // The data is passed on right here, on the calling thread; the task queued below only brings
    // the header back.
    send_bytes(out, hdr->data, hdr->buffer_length, true);
    Driver& d = D();
    std::lock_guard<std::mutex> l(d.queue_mutex);
    set_flags(hdr, (hdr->flags | MHDR_INQUEUE) & ~MHDR_DONE);
    ensure_thread(d);
    if (!push_task(d, {TaskKind::OutDone, out, hdr})) {
        // No task means no MOM_DONE, so the header is released here and can be unprepared.
        set_flags(hdr, (hdr->flags & ~MHDR_INQUEUE) | MHDR_DONE);
        return MIDIERR_NOTREADY;
    }
    d.wake.notify_one();
    return MMSYSERR_NOERROR;
}

uint32_t MidiHdrFlags(MidiHdr* hdr) {
    return std::atomic_ref<uint32_t>(hdr->flags).load(std::memory_order_acquire);
}

bool MidiHdrReturned(MidiHdr* hdr) {
    const uint32_t f = MidiHdrFlags(hdr);
    // A header that was prepared but never sent has no done bit and answers false. A zero
    // `reserved` shows that the callback is over too.
    return (f & MHDR_DONE) && !(f & MHDR_INQUEUE) &&
           std::atomic_ref<uintptr_t>(hdr->reserved).load(std::memory_order_acquire) == 0;
}

MMRESULT MidiOutReset(HMIDIOUT out) {
    if (!out) return MMSYSERR_INVALHANDLE;
    // Sent buffers come back on the driver thread; wait until every one of this port is back.
    Driver& d = D();
    // At most 2000 rounds of 500 microseconds, about a second of sleep. The lock is free during
    // the sleep so that the driver can work the ring down.
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard<std::mutex> l(d.queue_mutex);
            bool any = false;
            for (size_t k = 0; k < d.count; ++k)
                if (d.ring[(d.head + k) % kTaskRing].device == out) any = true;
            if (!any) break;
        }
        SleepMicroseconds(500);
    }
    // A task leaves the ring before its callback runs, so its absence there isn't enough; taking
    // this lock waits the callback out.
    std::lock_guard<std::mutex> wait_for_callback(d.delivery_mutex);
    return MMSYSERR_NOERROR;
}

std::string MidiOutGetErrorText(MMRESULT error) {
    return error_text(error);
}

// ---- Virtual ports and test doubles ---------------------------------------------------------

void MidiLoopbackInject(const uint8_t* bytes, size_t count) {
    Driver& d = D();
    std::lock_guard<std::mutex> l(d.queue_mutex);
    queue_input_bytes(d, d.loopback_in, bytes, count);
}

std::vector<CapturedMessage> MidiCaptureTake() {
    Driver& d = D();
    std::lock_guard<std::mutex> l(d.capture_mutex);
    std::vector<CapturedMessage> out;
    out.swap(d.captured);
    return out;
}

bool MidiDriverIdle(uint32_t timeout_ms) {
    Driver& d = D();
    std::unique_lock<std::mutex> l(d.queue_mutex);
    // False on timeout. Only tasks count: input bytes waiting for a buffer don't keep the driver
    // busy.
    return d.idle_cv.wait_for(l, std::chrono::milliseconds(timeout_ms),
                              [&] { return d.count == 0 && !d.busy; });
}

void SetFakeMidiDevices(std::vector<FakeMidiDevice> inputs, std::vector<FakeMidiDevice> outputs) {
    Driver& d = D();
    std::lock_guard<std::mutex> l(d.queue_mutex);
    d.fakes = !inputs.empty() || !outputs.empty();
    d.fake_in = std::move(inputs);
    d.fake_out = std::move(outputs);
    // Forces a rebuild at the next enumeration even while devices are open.
    d.listed = false;
    d.open_count = std::max(d.open_count, 0);
    if (d.open_count == 0) list_devices(d);
    std::lock_guard<std::mutex> c(d.capture_mutex);
    // Old logs are indexed by the former list, so they go with it.
    d.fake_captured.clear();
}

std::vector<CapturedMessage> FakeMidiOutTake(size_t index) {
    Driver& d = D();
    std::lock_guard<std::mutex> l(d.capture_mutex);
    std::vector<CapturedMessage> out;
    if (index < d.fake_captured.size()) out.swap(d.fake_captured[index]);
    return out;
}

} // namespace mizar::platform
