/*
 * Connects the engine to the system's MIDI devices: it builds the input and output port tables,
 * passes received bytes on port by port and lends pooled buffers for long output messages. All of
 * it shares the state behind Ports(). OpenMidiPorts fills the tables, starts the inputs and stocks
 * the pool before the realtime timer and the audio tick begin; CloseMidiPorts stops those two
 * first and then releases ports and buffers. Driver callbacks only forward bytes, return buffers
 * and raise flags, which MidiPortReportErrors later turns into alerts. A guard word per port, kept
 * in the profile, lets a start recognise a driver that brought down the previous session.
 */
#include "midiengine/port_layer.h"

#include "midiengine/input_sync.h"
#include "midiengine/job_queue.h"
#include "midiengine/multitask.h"
#include "midiengine/playback.h"

#include <cctype>
#include <cstring>
#include <string>

#include "app/platform/alert.h"
#include "app/platform/startup_status.h"
#include "engine_state.h"
#include "midiengine/deferred_sends.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/input_sync.h"
#include "midiengine/job_queue.h"
#include "midiengine/multitask.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/song_link.h"
#include "platform/store/profile.h"

namespace mizar::midi {

namespace {

constexpr const char* kSection = "Mizar";
constexpr int kDefaultInputBuffers = 3;
constexpr int kDefaultInputBufferSize = 61440;
constexpr int kMemberInputBuffers = 2;
constexpr int kMemberInputBufferSize = 1024;
constexpr uint8_t kPortSwitch = 0xF5;

constexpr const char* kAlertCrash =
    "[2][In the last session, ^0 crashed or hung because the driver of ^1 port \"^2\" does not work "
    "correctly. This driver has been disabled in WIN.INI. Try to retrieve an update of this driver, install "
    "it and reactivate the port by clicking \"Reactivate\".][Reactivate|OK]";
// ^0, ^1 and ^2 take the SetAlertParams arguments in order. MidiPortErrorAlert depends on the
// button order: 1 is "No more warnings", 2 "Disable", 3 "Skip" and 4 "Retry", the empty entry
// between the double bars not being counted. Moving a button means changing that switch too.
constexpr const char* kAlertOpenError =
    "[2][While trying to open MIDI port \"^0\" in function\"^1\", the error \"^2\" occured.|Make sure that "
    "the MIDI interface is connected and switched on.| |\xB7 \"No more warnings\" skips all ports which "
    "cannot "
    "be opened without warning message.|\xB7 \"Disable\" disables the port permanently. You can re-enable it "
    "in file WIN.INI.|\xB7 \"Skip\" leaves the port unused in this session.|\xB7 \"Retry\" retries opening "
    "the port.][No more warnings||Disable|Skip|Retry]";
constexpr const char* kAlertInputError =
    "[2][A MIDI In Error was reported by a MIDI driver.||Some MIDI drivers report such erros although MIDI "
    "input data is ok.][No more warnings||OK]";
constexpr const char* kAlertNoBuffers =
    "[2][No more output buffers are left for SysEx transmission. Please try again.][No more warnings||OK]";

// Manufacturer id by which ClassifyMidiPort recognises member ports. InterfaceMakerId returns it
// by reference, so a caller can replace it; the change counts from the next classification on.
uint16_t g_maker_id = 0x0040;

void write_guard(bool input, const char* name, uint32_t guard) {
    platform::WriteProfileString(kSection, MidiPortKey(input, name), std::to_string(guard));
}

// Called on the driver thread for every input port.
void in_callback(platform::HMIDIIN handle, uint32_t msg, uintptr_t instance, uintptr_t p1, uintptr_t) {
    PortLayerState& p = Ports();
    int port = int(instance);
    // The instance value is the one-based port number given at opening, so port 1 is inputs[0]. A
    // number outside the table is dropped before it can index anything.
    if (port < 1 || size_t(port) > p.inputs.size()) return;
    MidiInPortRecord& rec = p.inputs[size_t(port - 1)];
    switch (msg) {
    case platform::MIM_DATA:
    case platform::MIM_MOREDATA: {
        // A short message arrives packed in one word: status in the low byte, then the first and
        // second data byte.
        uint8_t st = uint8_t(p1), d1 = uint8_t(p1 >> 8), d2 = uint8_t(p1 >> 16);
        MidiInByteFromPort(port, st);
        if (st < 0xF0) {
            MidiInByteFromPort(port, d1);
            // Program change and channel pressure carry one data byte, the other channel messages
            // two. Status 0xD3 masks to 0xC0 and sends two bytes in all; 0x93 masks to 0x80 and
            // sends three.
            if ((st & 0xE0) != 0xC0) MidiInByteFromPort(port, d2);
        } else if (st == 0xF1 || st == 0xF3) {
            MidiInByteFromPort(port, d1);
        } else if (st == 0xF2) {
            MidiInByteFromPort(port, d1);
            MidiInByteFromPort(port, d2);
        }
        break;
    }
    case platform::MIM_LONGDATA: {
        auto* h = reinterpret_cast<platform::MidiHdr*>(p1);
        if (!h) break;
        uint32_t n = h->bytes_recorded;
        for (uint32_t i = 0; i < n && i < h->buffer_length; ++i)
            MidiInByteFromPort(port, h->data[i]);
        // MidiInReset hands back pending buffers through this same callback. Queueing them again
        // during a reset would give the driver memory that MidiInResetAll is about to free. The
        // mark goes in after the loop above because it overwrites the first received byte.
        if (!p.input_reset.load() && n > 0) {
            h->data[0] = kPortSwitch;
            h->bytes_recorded = 0;
            platform::MidiInAddBuffer(handle, h);
        }
        break;
    }
    case platform::MIM_ERROR:
    case platform::MIM_LONGERROR:
        // This runs on the driver's thread, so it only leaves a flag; MidiPortReportErrors shows
        // the alert later.
        p.input_error.store(true);
        break;
    default:
        break;
    }
    (void)rec;
}

// Lock-free push, usable from several threads at once. A failed exchange reloads head, so b->next
// has to be set again on each pass. The release order makes that link visible to the acquiring
// pop.
void push_free(SysExBuffer* b) {
    PortLayerState& p = Ports();
    SysExBuffer* head = p.free_list.load(std::memory_order_relaxed);
    do {
        b->next = head;
    } while (
        !p.free_list.compare_exchange_weak(head, b, std::memory_order_release, std::memory_order_relaxed));
}

// One consumer at a time pops (the tick), so the stack cannot meet an ABA reuse.
SysExBuffer* pop_free() {
    PortLayerState& p = Ports();
    SysExBuffer* head = p.free_list.load(std::memory_order_acquire);
    while (head && !p.free_list.compare_exchange_weak(head, head->next, std::memory_order_acquire,
                                                      std::memory_order_acquire)) {
    }
    return head;
}

void out_callback(platform::HMIDIOUT, uint32_t msg, uintptr_t, uintptr_t p1, uintptr_t) {
    if (msg != platform::MOM_DONE || !p1) return;
    auto* h = reinterpret_cast<platform::MidiHdr*>(p1);
    // Headers without a pool buffer (the control surfaces' blocks) are their sender's to reap.
    if (h->user) push_free(reinterpret_cast<SysExBuffer*>(h->user));
}

// Tries until the port opens or the user gives up. first_failure belongs to the caller and spans
// the whole device pass, so just one failure in the pass gets the silent retry; later ones go
// straight to the alert. A device already in use elsewhere is given up without an alert.
bool open_input(MidiInPortRecord& rec, uint32_t device, int port, bool& first_failure) {
    for (;;) {
        platform::MMRESULT e = platform::MidiInOpen(&rec.handle, device, in_callback, uintptr_t(port),
                                                    platform::CALLBACK_FUNCTION | platform::MIDI_IO_STATUS);
        if (e == platform::MMSYSERR_NOERROR) return true;
        if (first_failure) {
            // The first failure of a pass retries once without a word (no sounds play here to stop).
            first_failure = false;
            continue;
        }
        if (e == platform::MMSYSERR_ALLOCATED) return false;
        if (!MidiPortErrorAlert(true, rec.caps.name, "midiInOpen", e)) return false;
    }
}

bool open_output(MidiOutPortRecord& rec, uint32_t device, int port) {
    for (;;) {
        platform::MMRESULT e = platform::MidiOutOpen(&rec.handle, device, out_callback, uintptr_t(port),
                                                     platform::CALLBACK_FUNCTION);
        if (e == platform::MMSYSERR_NOERROR) return true;
        if (e == platform::MMSYSERR_ALLOCATED) return false;
        if (!MidiPortErrorAlert(false, rec.caps.name, "midiOutOpen", e)) return false;
    }
}

} // namespace

PortLayerState& Ports() {
    static PortLayerState s;
    return s;
}

uint16_t& InterfaceMakerId() {
    return g_maker_id;
}

// Builds the profile key from direction and port name: "USB MIDI (2)" becomes "USB_MIDI__2_",
// loses its trailing underscore and yields "MidiIn_USB_MIDI__2". Names that differ only in
// punctuation can therefore share one guard word. A null name gives just the prefix and an
// underscore.
std::string MidiPortKey(bool input, const char* name) {
    std::string n = name ? name : "";
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    size_t last = n.find_last_not_of('_');
    n = last == std::string::npos ? std::string() : n.substr(0, last + 1);
    return std::string(input ? "MidiIn" : "MidiOut") + "_" + n;
}

// Reads the stored guard word and judges how the last session ended. A port with no entry gets the
// word 1 written at once. The result decides whether OpenMidiPorts touches the driver at all.
uint32_t MidiPortCrashGuard(bool input, const char* name, uint32_t* out) {
    std::string key = MidiPortKey(input, name);
    int v = platform::GetProfileInt(kSection, key, kGuardMissing);
    if (v > kGuardMissing - 1) {
        platform::WriteProfileString(kSection, key, "1");
        v = 1;
    }
    uint32_t w = uint32_t(v);
    // MidiInStartAll stores the in-progress bit before its driver calls and clears it after them.
    // Finding it still set on a port not yet proven means the session ended in between. The
    // crashed bit keeps a port that was already reported from raising the alert again.
    if ((w & kGuardInProgress) && !(w & (kGuardProven | kGuardCrashed))) {
        app::SetAlertParams(app::kProductName, input ? "MidiIn" : "MidiOut", name);
        if (app::ShowAlert(1, kAlertCrash) == 1)
            w = kGuardEnabled;
        else
            w = (w & ~kGuardEnabled) | kGuardCrashed;
        write_guard(input, name, w);
    }
    if (out) *out = w;
    return w;
}

// Returns true only when the caller should repeat the failed call, so callers loop on it. After
// "No more warnings" it returns false at once, and later failures are skipped silently.
bool MidiPortErrorAlert(bool input, const char* name, const char* function, platform::MMRESULT error) {
    PortLayerState& p = Ports();
    if (p.errors_silenced) return false;
    std::string text = input ? platform::MidiInGetErrorText(error) : platform::MidiOutGetErrorText(error);
    if (text.size() > 256) text.resize(256);
    app::SetAlertParams(name, function, text.c_str());
    switch (app::ShowAlert(3, kAlertOpenError)) {
    case 1:
        p.errors_silenced = true;
        return false;
    case 2:
        // A stored word of 0 lacks the enabled bit, and OpenMidiPorts passes over a port whose
        // word reads that way.
        write_guard(input, name, 0);
        return false;
    case 4:
        return true;
    default:
        return false;
    }
}

void ClassifyMidiPortReset() {
    PortLayerState& p = Ports();
    p.prev_valid = false;
    p.prev_class = 0;
    p.prev_interface = 0xFFFF;
}

// Sorts ports into groups belonging to one interface; the result depends on the port classified
// before, so call it in device order after a reset. Bit 1 marks a member, bit 2 a port for the
// whole interface, bit 8 the start of a group. Product ids 0x101, 0x001, 0x001 under the maker id,
// with differing names, give 11, 5 and 1; without the first one the sequence is 13, then 1.
uint32_t ClassifyMidiPort(const uint16_t* mid_pid, const char* name) {
    PortLayerState& p = Ports();
    if (!mid_pid || !name) {
        ClassifyMidiPortReset();
        return 0;
    }
    uint16_t mid = mid_pid[0], pid = mid_pid[1];
    uint32_t cls = 0;
    uint16_t iface = 0xFFFF;
    bool member = false;
    if (mid == g_maker_id && (pid & 0xFF) >= 1 && (pid & 0xFF) <= 15) {
        member = true;
        iface = pid;
        if (pid & 0x100) cls = 11;
    } else if (std::strstr(name, "Portix") || std::strstr(name, "QMV8")) {
        member = true;
        iface = 1;
        if (std::strstr(name, "(all)")) cls = 11;
    }
    if (member && cls == 0) {
        if (p.prev_class & 2)
            cls = 5;
        else if (iface != p.prev_interface)
            cls = 13;
        else
            cls = 1;
    }
    bool same =
        p.prev_valid && p.prev_mid == mid && p.prev_pid == pid && std::strncmp(p.prev_name, name, 31) == 0;
    // A non-member is remembered too, with interface 0xFFFF, so the next member after it starts a
    // new group.
    if (!same) {
        p.prev_valid = true;
        p.prev_mid = mid;
        p.prev_pid = pid;
        std::strncpy(p.prev_name, name, 31);
        p.prev_class = cls;
        p.prev_interface = iface;
    }
    return cls;
}

void MidiPortSetGuard(bool input, int index, uint32_t bits) {
    PortLayerState& p = Ports();
    // The cast turns a negative index into a huge one, so this single comparison rejects both
    // ends.
    if (input ? size_t(index) >= p.inputs.size() : size_t(index) >= p.outputs.size()) return;
    // Senders on the GUI and the engine thread may both mark a port: the one that changed the
    // word writes it.
    std::atomic_ref<uint32_t> g(input ? p.inputs[size_t(index)].guard : p.outputs[size_t(index)].guard);
    const uint32_t old = g.fetch_or(bits, std::memory_order_acq_rel);
    if ((old | bits) == old) return;
    // On the tick's thread the file write is left to MidiPortSaveGuards; other threads write the
    // new word immediately.
    if (detail::ThisThreadRunsTheTick()) {
        p.guards_unsaved.store(true, std::memory_order_release);
        return;
    }
    write_guard(input, input ? p.inputs[size_t(index)].caps.name : p.outputs[size_t(index)].caps.name,
                old | bits);
}

void MidiPortClearGuard(bool input, int index, uint32_t bits) {
    PortLayerState& p = Ports();
    if (input ? size_t(index) >= p.inputs.size() : size_t(index) >= p.outputs.size()) return;
    std::atomic_ref<uint32_t> g(input ? p.inputs[size_t(index)].guard : p.outputs[size_t(index)].guard);
    const uint32_t old = g.fetch_and(~bits, std::memory_order_acq_rel);
    // None of the bits was set, so the stored word needs no rewrite.
    if ((old & ~bits) == old) return;
    if (detail::ThisThreadRunsTheTick()) {
        p.guards_unsaved.store(true, std::memory_order_release);
        return;
    }
    write_guard(input, input ? p.inputs[size_t(index)].caps.name : p.outputs[size_t(index)].caps.name,
                old & ~bits);
}

void MidiPortSaveGuards() {
    PortLayerState& p = Ports();
    // The flag is cleared before the words are read. A change that lands during the loops raises
    // it again and is picked up by the next call.
    if (!p.guards_unsaved.exchange(false, std::memory_order_acq_rel)) return;
    // Only changed words rewrite the file.
    for (MidiInPortRecord& r : p.inputs)
        write_guard(true, r.caps.name, std::atomic_ref<uint32_t>(r.guard).load(std::memory_order_acquire));
    for (MidiOutPortRecord& r : p.outputs)
        write_guard(false, r.caps.name, std::atomic_ref<uint32_t>(r.guard).load(std::memory_order_acquire));
}

// Takes the buffers back from the drivers and frees them. The order matters: the flag stops
// in_callback from queueing again, the reset makes the driver return what it holds, and only then
// may a header be unprepared and its data deleted. Cleared headers make a second call harmless.
void MidiInResetAll() {
    PortLayerState& p = Ports();
    p.input_reset.store(true);
    for (MidiInPortRecord& r : p.inputs) {
        if (!r.handle) continue;
        platform::MidiInReset(r.handle);
        for (platform::MidiHdr& h : r.headers) {
            if (!h.data) continue;
            platform::MidiInUnprepareHeader(r.handle, &h);
            delete[] h.data;
            h = {};
        }
    }
    p.input_reset.store(false);
}

// Gives each open input its receive buffers and starts it, dropping earlier buffers first. Zero
// for count or size selects the default.
bool MidiInStartAll(int count, int size) {
    PortLayerState& p = Ports();
    if (p.inputs.empty() && !p.open) return false;
    MidiInResetAll();
    if (count == 0) count = kDefaultInputBuffers;
    if (size == 0) size = kDefaultInputBufferSize;
    for (size_t i = 0; i < p.inputs.size(); ++i) {
        MidiInPortRecord& r = p.inputs[i];
        if (!r.handle) continue;
        bool proven = r.guard & kGuardProven;
        if (!proven) MidiPortSetGuard(true, int(i), kGuardInProgress);
        int n = count, bytes = size;
        // Member ports get smaller limits: with the defaults, 3 buffers of 61440 bytes become 2 of
        // 1024.
        if (r.class_word & 1) {
            n = std::min(n, kMemberInputBuffers);
            bytes = std::min(bytes, kMemberInputBufferSize);
        }
        n = std::min(n, kInputHeaders);
        for (platform::MidiHdr& h : r.headers)
            h = {};
        for (int k = 0; k < n; ++k) {
            platform::MidiHdr& h = r.headers[size_t(k)];
            h.data = new (std::nothrow) uint8_t[size_t(bytes)];
            if (!h.data) return false;
            h.buffer_length = uint32_t(bytes);
            while (platform::MMRESULT e = platform::MidiInPrepareHeader(r.handle, &h))
                if (!MidiPortErrorAlert(true, r.caps.name, "midiInPrepareHeader", e)) return false;
            h.data[0] = kPortSwitch;
            while (platform::MMRESULT e = platform::MidiInAddBuffer(r.handle, &h))
                if (!MidiPortErrorAlert(true, r.caps.name, "midiInAddBuffer", e)) return false;
        }
        platform::MidiInStart(r.handle);
        if (!proven) MidiPortClearGuard(true, int(i), kGuardInProgress);
    }
    return true;
}

// Adds one buffer to the pool. all_buffers owns it until CloseMidiPorts deletes it; the free list
// only tells which buffers are idle. When memory runs out the pool simply stays as it is.
void MidiOutBufferAdd() {
    PortLayerState& p = Ports();
    auto* b = new (std::nothrow) SysExBuffer;
    if (!b) return;
    b->hdr.data = b->data.data();
    b->hdr.buffer_length = kSysExBufferBytes;
    b->hdr.user = reinterpret_cast<uintptr_t>(b);
    p.all_buffers.push_back(b);
    ++p.buffers_added;
    push_free(b);
}

// Lends an idle buffer prepared for this port, or null when the pool is empty or preparing fails.
// The caller fills the data, counts the bytes in bytes_recorded and passes the buffer to
// MidiOutSendBuffer.
SysExBuffer* MidiOutGetBuffer(platform::HMIDIOUT handle) {
    PortLayerState& p = Ports();
    SysExBuffer* b = pop_free();
    if (!b) {
        p.out_of_buffers.store(true);
        return nullptr;
    }
    // Preparation is kept between sends, so reuse on the same port skips it. For another port the
    // header must first be released with the handle it was prepared for.
    if (b->prepared_for && b->prepared_for != handle) {
        platform::MidiOutUnprepareHeader(b->prepared_for, &b->hdr);
        b->prepared_for = nullptr;
    }
    if (!b->prepared_for) {
        b->hdr.buffer_length = kSysExBufferBytes;
        if (platform::MidiOutPrepareHeader(handle, &b->hdr) != platform::MMSYSERR_NOERROR) {
            push_free(b);
            return nullptr;
        }
        b->prepared_for = handle;
    }
    b->hdr.buffer_length = kSysExBufferBytes;
    b->hdr.bytes_recorded = 0;
    return b;
}

void MidiOutSendBuffer(SysExBuffer* b) {
    if (!b) return;
    // The header's length is the filled count; the next MidiOutGetBuffer restores it. Once the
    // port has the buffer its done callback may hand it to another sender: no field is touched here.
    b->hdr.buffer_length = b->hdr.bytes_recorded;
    platform::MMRESULT e = platform::MidiOutLongMsg(b->prepared_for, &b->hdr);
    // A refused message brings no done callback, so the buffer has to return to the pool here or
    // it would be lost to later senders.
    if (e != platform::MMSYSERR_NOERROR) {
        b->hdr.buffer_length = kSysExBufferBytes;
        push_free(b);
        return;
    }
    Ports().long_sent.fetch_add(1);
    CountSend(Routing().long_sent);
}

namespace {
constexpr uint32_t kTickLeaveMs = 5000;

// A received MIDI stop: the playback reset and the controller reset, without waiting.
void post_stop_jobs() {
    PostMultitaskJobSimple(-kJobResetPlayback);
    PostMultitaskJobSimple(-kJobControllerReset);
}
} // namespace

void OpenMidiPorts() {
    PortLayerState& p = Ports();
    if (p.open) return;
    // The port tables are rebuilt under senders on other threads: they wait for the ticks.
    EngineTickPark park(kTickLeaveMs);
    app::ShowStartupStatus("Initializing MIDI ports");
    InstallMidiEngineSongServices();
    InitMidiRings();
    uint32_t devices = platform::MidiInGetNumDevs();
    p.inputs.assign(devices, MidiInPortRecord{});
    ClassifyMidiPortReset();
    size_t used = 0;
    bool skip_interface = false, first_failure = true;
    for (uint32_t d = 0; d < devices; ++d) {
        MidiInPortRecord& r = p.inputs[used];
        r = MidiInPortRecord{};
        platform::MMRESULT e;
        bool caps_ok = true;
        while ((e = platform::MidiInGetDevCaps(d, &r.caps)) != platform::MMSYSERR_NOERROR)
            if (!MidiPortErrorAlert(true, r.caps.name, "midiInGetDevCaps", e)) {
                caps_ok = false;
                break;
            }
        if (!caps_ok) {
            ++used;
            continue;
        }
        uint16_t id[2] = {r.caps.mid, r.caps.pid};
        r.class_word = ClassifyMidiPort(id, r.caps.name) + kClassInput;
        if (r.class_word & 8) skip_interface = false;
        if (skip_interface && (r.class_word & 1)) {
            ++used;
            continue;
        }
        r.guard = MidiPortCrashGuard(true, r.caps.name);
        // The slot is reused by the next device: if the second of three is disabled, the third
        // becomes port 2. Ports that fail to report their capabilities or to open do keep a
        // number, with a null handle.
        if (!(r.guard & kGuardEnabled)) continue; // a disabled port takes no number
        int port = int(used) + 1;
        r.parser = InputParserState{};
        r.parser.port_number = uint16_t(port);
        // When a member port cannot be opened, the following members are skipped without further
        // attempts or alerts until a port with bit 8 starts a new group.
        if (!open_input(r, d, port, first_failure) && (r.class_word & 1)) skip_interface = true;
        ++used;
    }
    // Drops the slots left over by disabled devices, before MidiInStartAll hands header addresses
    // to the drivers.
    p.inputs.resize(used);
    MidiInStartAll(0, 0);

    devices = platform::MidiOutGetNumDevs();
    p.outputs.assign(devices, MidiOutPortRecord{});
    ClassifyMidiPortReset();
    used = 0;
    skip_interface = false;
    for (uint32_t d = 0; d < devices; ++d) {
        MidiOutPortRecord& r = p.outputs[used];
        r = MidiOutPortRecord{};
        platform::MMRESULT e;
        bool caps_ok = true;
        while ((e = platform::MidiOutGetDevCaps(d, &r.caps)) != platform::MMSYSERR_NOERROR)
            if (!MidiPortErrorAlert(false, r.caps.name, "midiOutGetDevCaps", e)) {
                caps_ok = false;
                break;
            }
        if (!caps_ok) {
            ++used;
            continue;
        }
        r.guard = MidiPortCrashGuard(false, r.caps.name);
        // Unlike in the input pass, a disabled output leaves before it is classified, so it
        // influences neither the grouping nor skip_interface.
        if (!(r.guard & kGuardEnabled)) continue;
        uint16_t id[2] = {r.caps.mid, r.caps.pid};
        r.class_word = ClassifyMidiPort(id, r.caps.name);
        if (r.class_word & 8) skip_interface = false;
        if ((r.class_word & 1) && p.first_member == kFirstMemberNone)
            p.first_member = kFirstMemberNone + d + 1;
        if (skip_interface && (r.class_word & 1)) {
            ++used;
            continue;
        }
        if (!open_output(r, d, int(used) + 1) && (r.class_word & 1)) skip_interface = true;
        ++used;
    }
    p.outputs.resize(used);
    for (int i = 0; i < kInitialSysExBuffers; ++i)
        MidiOutBufferAdd();
    p.open = true;
    ScheduledJobsInit();
    InstallPlaybackFeed();
    // A handler that is already installed stays in place.
    if (!InputSync().post_stop_jobs) InputSync().post_stop_jobs = post_stop_jobs;
    StartRealtimeTimer();
    InstallAudioEngineTick();
    if (p.surface_ports_opened) p.surface_ports_opened();
    app::ShowStartupStatus(nullptr);
}

void CloseMidiPorts() {
    PortLayerState& p = Ports();
    p.open = false;
    RemoveAudioEngineTick();
    StopRealtimeTimer();
    // The audio callback may still be inside a tick, or enter one late: the queues, ports and
    // buffers go only with the ticks kept out.
    EngineTickPark park(kTickLeaveMs);
    DeferredSendsFlush(); // the ports are still open: what the audio side sent leaves now
    // Guard changes made on the tick exist only in the port records, so they must be saved before
    // the tables are cleared.
    MidiPortSaveGuards();
    ScheduledJobsFree();
    // An input device cannot be closed while it still holds queued buffers.
    MidiInResetAll();
    for (MidiInPortRecord& r : p.inputs)
        if (r.handle) platform::MidiInClose(r.handle);
    p.inputs.clear();
    for (MidiOutPortRecord& r : p.outputs)
        if (r.handle) {
            // The reset makes the driver give back pending long messages. Their headers are then
            // unprepared while the handle is still valid, and the buffers themselves are deleted
            // only after every output is closed.
            platform::MidiOutReset(r.handle);
            for (SysExBuffer* b : p.all_buffers)
                if (b->prepared_for == r.handle) {
                    platform::MidiOutUnprepareHeader(r.handle, &b->hdr);
                    b->prepared_for = nullptr;
                }
            platform::MidiOutClose(r.handle);
        }
    p.outputs.clear();
    p.free_list.store(nullptr);
    for (SysExBuffer* b : p.all_buffers)
        delete b;
    p.all_buffers.clear();
    p.buffers_added = 0;
}

bool MidiPortsOpen() {
    return Ports().open;
}

// Takes a one-based port number, with 0 or less standing for the "No driver" entry. The name is
// cut to fit: a size of 8 leaves 7 characters and the terminator. The result tells whether the
// port is open, so a listed but unopened port yields its name and false.
bool MidiOutPortName(char* text, size_t size, int port) {
    PortLayerState& p = Ports();
    auto copy = [&](const char* s) {
        if (size == 0) return;
        std::strncpy(text, s, size - 1);
        text[size - 1] = 0;
    };
    if (port <= 0) {
        copy("No driver");
        return true;
    }
    if (size_t(port) > p.outputs.size()) {
        copy("");
        return false;
    }
    copy(p.outputs[size_t(port - 1)].caps.name);
    return p.outputs[size_t(port - 1)].handle != nullptr;
}

int MidiOutPortCount() {
    // Counts the "No driver" entry as well: two outputs give 3. The index taken by
    // MidiOutPortIsOpen and MidiOutPortFlags is zero-based and leaves that entry out.
    return int(Ports().outputs.size()) + 1;
}
int MidiInPortCount() {
    return int(Ports().inputs.size());
}
bool MidiOutPortIsOpen(int index) {
    PortLayerState& p = Ports();
    return index >= 0 && size_t(index) < p.outputs.size() && p.outputs[size_t(index)].handle;
}
std::string MidiInPortName(int index) {
    PortLayerState& p = Ports();
    return index >= 0 && size_t(index) < p.inputs.size() ? p.inputs[size_t(index)].caps.name : "";
}
uint32_t MidiOutPortFlags(int index) {
    PortLayerState& p = Ports();
    return index >= 0 && size_t(index) < p.outputs.size() ? p.outputs[size_t(index)].class_word : 0;
}

// Shows what the driver callbacks and senders could only flag. Errors gathered since the last call
// merge into one alert, and the flags are cleared even when the warning is switched off.
void MidiPortReportErrors() {
    PortLayerState& p = Ports();
    if (p.input_error.exchange(false) && !p.no_more_input_warnings)
        if (app::ShowAlert(2, kAlertInputError) == 1) p.no_more_input_warnings = true;
    if (p.out_of_buffers.exchange(false)) {
        // The pool grows whether or not the alert is muted, so a repeated send can find a buffer.
        for (int i = 0; i < kMoreSysExBuffers; ++i)
            MidiOutBufferAdd();
        if (!p.no_more_buffer_warnings && app::ShowAlert(2, kAlertNoBuffers) == 1)
            p.no_more_buffer_warnings = true;
    }
}

} // namespace mizar::midi
