// Surface MIDI: chunked and broadcast sends, the 256-byte input history ring with its reads and
// steps back, the input step that hands each message to the modules, the service loop, the
// periodic driver and the deferred calls of the idle pass.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "app/platform/alert.h"
#include "hardware/surface/assignments.h"
#include "hardware/surface/files.h"
#include "hardware/surface/monitor.h"
#include "hardware/surface/scan.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/midi_input.h"
#include "midiengine/port_layer.h"
#include "midiengine/surface_input.h"
#include "platform/core/clock.h"
#include "platform/midi/midi_ports.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
// Largest block sent in one piece; 70000 bytes go out as 32767, 32767 and 4466.
constexpr int32_t kChunk = 32767;

// The state shared by sending, reading and the idle pass. Input is read through the ring, where a
// message starts at index 0, so setting read to 0 replays it for the next module.
struct MidiState {
    uint8_t ring[256] = {};
    // Byte-wide indexes wrap from 255 to 0 by themselves, which matches the ring size; only the
    // last 256 bytes can be read again.
    uint8_t write = 0, read = 0;
    uint8_t busy = 0;
    // Nonzero while a module reads a message, which selects the long wait; bit 0x04 limits reads
    // to bytes already in the ring.
    uint16_t input_state = 0;
    uint16_t input_port = 0;
    // Below 256 this is one output port; from 256 up it is a broadcast that begins at the port in
    // the low byte.
    uint16_t route = 0;
    uint32_t total_sent = 0;
    std::vector<uint32_t> per_port;
    int nesting = 0;
    // Nonzero while a periodic entry runs, so that its first send moves the route to its own
    // device.
    int32_t module_calls = 0;
    uint32_t passes_open = 0;
    bool repeat = false;
    midi::EventByteReader unit_bytes;
    int driver_state = 0;
    uint32_t driver_deadline = 0;
    std::string later_text;
    uint32_t later_due = 0;
    bool prefs_read = false;
    bool read_now = false; // the file was read by this start
    SurfaceBlockSender sender = nullptr;
    uint32_t (*port_flags)(int) = nullptr;
    int (*port_count)() = nullptr;
    struct Deferred {
        void (*routine)(intptr_t, intptr_t, intptr_t);
        intptr_t a, b, c;
    };
    std::vector<Deferred> deferred;
    uint32_t (*clock)() = nullptr;
    int (*source_next)() = nullptr;
    bool (*source_waiting)() = nullptr;
};
MidiState& M() {
    static MidiState m;
    return m;
}

// The driver works on the bytes and the header after the send call returns, so each lives on the
// heap at a fixed address until the driver is done with it.
struct PendingLong {
    std::vector<uint8_t> bytes;
    platform::MidiHdr hdr;
    platform::HMIDIOUT out = nullptr;
};
std::vector<PendingLong*>& pending_longs() {
    static std::vector<PendingLong*> v;
    return v;
}
// Frees the buffers the driver has returned. It runs before each new send, so the last ones wait
// until the next block goes out.
void reap_longs() {
    auto& v = pending_longs();
    for (auto it = v.begin(); it != v.end();) {
        PendingLong* p = *it;
        if (platform::MidiHdrReturned(&p->hdr)) {
            // The header must be unprepared before its memory goes.
            platform::MidiOutUnprepareHeader(p->out, &p->hdr);
            delete p;
            it = v.erase(it);
        } else {
            ++it;
        }
    }
}

uint32_t flags_of_port(int port) {
    return M().port_flags ? M().port_flags(port) : midi::MidiOutPortFlags(port);
}
int last_port() {
    return (M().port_count ? M().port_count() : CountSurfacePorts()) - 1;
}

// Both sender paths end here, so logging and byte counts agree. A block is counted before it is
// handed on, whether or not the port accepts it.
void output_step(int port, const uint8_t* bytes, int32_t count) {
    MidiState& m = M();
    if (count > 0 && bytes[0] != kMonitorMarker) LogSurfaceMidi(1, uint16_t(port), bytes, count);
    m.total_sent += uint32_t(count);
    if (port >= 0) {
        if (size_t(port) >= m.per_port.size()) m.per_port.resize(size_t(port) + 1, 0);
        m.per_port[size_t(port)] += uint32_t(count);
    }
    SendMidiBlock(port, bytes, count);
}

// Next byte of the live input: units of the surface input ring turned into their bytes.
int next_live_byte() {
    MidiState& m = M();
    if (m.source_next) return m.source_next();
    for (;;) {
        int b = midi::EventByteReaderNext(m.unit_bytes);
        if (b >= 0) return b;
        const uint8_t* u = midi::ReadSurfaceInputUnit(1);
        if (!u) return -1;
        // Taken along with the unit, so that the bytes read next are matched to the port they came
        // from.
        m.input_port = midi::SurfaceInputUnitPort();
        midi::EventByteReaderStart(m.unit_bytes, u);
    }
}
// Looks without consuming: leftover bytes of the current unit count as well as units still in the
// engine's ring.
bool live_byte_waiting() {
    MidiState& m = M();
    if (m.source_waiting) return m.source_waiting();
    return m.unit_bytes.pos < m.unit_bytes.count || midi::ReadSurfaceInputUnit(0) != nullptr;
}

// The extra time-out of the preferences block (ms, signed) added to every wait.
uint32_t with_extra_wait(uint32_t wait_ms) {
    const int32_t extra = platform::le16s(SurfaceGlobalPrefs() + gprefs::kWaitExtra);
    // The sum is made in 64 bits and stops at 0: a wait of 20 with an extra of -50 gives 0, not a
    // huge unsigned number.
    return uint32_t(std::max<int64_t>(int64_t(wait_ms) + extra, 0));
}

// A counter rather than a flag, because serving the windows can lead to another wait inside this
// one.
uint16_t g_wait_state = 0;

// Returns the next byte, or 0xFFFF when none comes in time. Bytes already in the ring are replayed
// first; a new one is stored there, so it can be stepped back over.
uint16_t read_byte(uint32_t wait_ms) {
    MidiState& m = M();
    if (m.read != m.write) return m.ring[m.read++];
    if (m.input_state & 0x04) return 0xFFFF;
    uint32_t start = platform::TickCount(); // waits run on the real clock
    // The first look comes before any refresh or sleep, so a byte that is already there costs no
    // delay.
    for (bool waited = false;; waited = true) {
        if (waited) {
            // The windows stay served while the layer waits for input.
            ++g_wait_state;
            TrySurfaceRefresh();
            --g_wait_state;
        }
        int b = next_live_byte();
        if (b >= 0) {
            m.ring[m.write++] = uint8_t(b);
            m.read = m.write;
            const uint8_t logged = uint8_t(b);
            if (!m.source_next) LogSurfaceMidi(0, m.input_port, &logged, 1); // live input only
            return uint16_t(b);
        }
        // A substituted source (a file being read) has no more to come; neither has the matcher.
        if (m.busy || m.source_next) return 0xFFFF;
        if (platform::TicksSince(start, platform::TickCount()) >= with_extra_wait(wait_ms)) return 0xFFFF;
        platform::SleepMilliseconds(1);
    }
}
// Between messages a gap of 20 ms ends the read; inside a module's input entry the wait is 5020
// ms.
uint32_t wait_time() {
    return M().input_state ? 5020 : 20;
}
} // namespace

bool SurfaceInputWaiting() {
    return live_byte_waiting();
}
uint16_t SurfaceWaitState() {
    return g_wait_state;
}

uint8_t& SurfaceRealtimeBusy() {
    return M().busy;
}
uint16_t& SurfaceInputState() {
    return M().input_state;
}
uint16_t& SurfaceRoutePort() {
    return M().route;
}
uint16_t SurfaceInputPortWord() {
    return M().input_port;
}
uint32_t SurfaceBytesSent() {
    return M().total_sent;
}
uint32_t MaxSurfacePortBytes() {
    uint32_t most = 0;
    for (uint32_t n : M().per_port)
        most = std::max(most, n);
    return most;
}
void ResetSurfacePortBytes() {
    std::fill(M().per_port.begin(), M().per_port.end(), 0u);
}

// Deadlines and delayed alerts use this replaceable clock. Waiting loops use the platform's, since
// a substituted clock that stands still would never end them.
uint32_t SurfaceTicks() {
    return M().clock ? M().clock() : platform::TickCount();
}
void SetSurfaceClock(uint32_t (*clock)()) {
    M().clock = clock;
}

// While next is set, reads come from it alone and neither wait nor appear in the monitor log.
// Passing null for both goes back to live input.
void SetSurfaceInputSource(int (*next)(), bool (*waiting)()) {
    M().source_next = next;
    M().source_waiting = waiting;
}

void SetSurfaceBlockSender(SurfaceBlockSender sender) {
    M().sender = sender;
}
void SetSurfacePortFlags(uint32_t (*flags)(int), int (*count)()) {
    M().port_flags = flags;
    M().port_count = count;
}

uint32_t SurfaceOutPortFlags(int port) {
    return flags_of_port(port);
}
int SurfaceOutPortCount() {
    return last_port() + 1;
}
// Empties the ring only; input still queued in the engine stays.
void SurfaceMidiDropInput() {
    M().read = M().write = 0;
}

int CountSurfacePorts() {
    return int(midi::Ports().outputs.size());
}

// Sends a copy, so the caller may reuse its bytes at once. An unknown or closed port, or an error
// from the driver, drops the block without a result.
void SendMidiBlock(int port, const uint8_t* bytes, int32_t count) {
    if (M().sender) {
        M().sender(port, bytes, count);
        return;
    }
    auto& outs = midi::Ports().outputs;
    if (port < 0 || size_t(port) >= outs.size() || !outs[size_t(port)].handle || count <= 0) return;
    reap_longs();
    auto* p = new PendingLong;
    p->bytes.assign(bytes, bytes + count);
    p->out = outs[size_t(port)].handle;
    p->hdr.data = p->bytes.data();
    p->hdr.buffer_length = uint32_t(count);
    if (platform::MidiOutPrepareHeader(p->out, &p->hdr) != platform::MMSYSERR_NOERROR ||
        platform::MidiOutLongMsg(p->out, &p->hdr) != platform::MMSYSERR_NOERROR) {
        delete p;
        return;
    }
    pending_longs().push_back(p);
}

void SurfaceMidiSend(const uint8_t* bytes, int32_t count) {
    MidiState& m = M();
    if (count <= 0 || !bytes || !midi::MidiPortsOpen()) return;
    // A periodic entry runs with the route of whichever device had it last, so the ports are taken
    // over first. The count is zero meanwhile to keep a nested send from doing this again.
    if (m.module_calls > 0) {
        int32_t saved = m.module_calls;
        m.module_calls = 0;
        TakeOverSurfacePorts();
        m.module_calls = saved;
    }
    uint16_t route = m.route;
    for (int32_t done = 0; done < count; done += kChunk) {
        int32_t n = std::min(kChunk, count - done);
        if (route < 256) {
            output_step(route, bytes + done, n);
            continue;
        }
        // A broadcast sends once to each group of ports: a port flagged 0x02 opens a group, the
        // flagged ports behind it belong to it, a port with no flags stands alone.
        bool in_group = false;
        // With port flags 2, 1, 0, 1 the ports 0, 2 and 3 send: port 1 belongs to the group of
        // port 0, while port 2 closes that group, so port 3 stands alone.
        for (int p = route & 0xFF; p <= last_port(); ++p) {
            uint32_t f = flags_of_port(p);
            if (f & 0x02) {
                in_group = true;
            } else if (f != 0 && in_group) {
                continue;
            } else {
                in_group = false;
            }
            // The route names the actual port during each step; the broadcast value comes back
            // after the loop for the next chunk.
            m.route = uint16_t(p);
            output_step(p, bytes + done, n);
        }
        m.route = route;
    }
}

// Goes straight to the device's own port and leaves the route as it is.
void SurfaceMidiSendRaw(Handle device, const uint8_t* bytes, int32_t count) {
    if (!device || count <= 0) return;
    output_step(device->data[devhdr::kOutPort], bytes, count);
}

uint16_t SurfaceMidiReadByte() {
    return read_byte(wait_time());
}

// Returns the first byte, or -1 once any byte is missing; the buffer may then be partly filled.
// The time-out applies to each byte, not to the whole read.
int16_t SurfaceMidiReadBytes(uint8_t* buffer, int32_t n, int32_t timeout_ms) {
    MidiState& m = M();
    if (n <= 0) return 0;
    if (m.input_state & 0x04) return -1;
    // Values below 20 get 1000 added, so 5 becomes 1005, and the result is never shorter than the
    // normal wait.
    uint32_t t = uint32_t(timeout_ms < 20 ? timeout_ms + 1000 : timeout_ms);
    t = std::max(t, wait_time());
    for (int32_t i = 0; i < n; ++i) {
        uint16_t b = read_byte(t);
        if (b == 0xFFFF) return -1;
        buffer[i] = uint8_t(b);
    }
    return buffer[0];
}

// Valid only for bytes still in the ring; stepping back from index 0 wraps to 255.
void SurfaceMidiUngetByte() {
    --M().read;
}
void SurfaceMidiUngetBytes(int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        SurfaceMidiUngetByte();
}
void SurfaceMidiResetInput() {
    M().read = 0;
}

// Points the route at the port of the device wired to the computer, while the ownership goes to
// the current device itself, which may sit further down the chain.
void TakeOverSurfacePorts() {
    LayerState& s = L();
    Handle d = s.current;
    if (!d) return;
    // Follow the connection chain to the device on the computer.
    Handle at = d;
    // The limit of 64 steps ends the walk if the connections form a loop.
    for (int guard = 0; guard < 64; ++guard) {
        int16_t conn = platform::le16s(at->data + devhdr::kConnection);
        if (conn < 0) break;
        Handle up = SurfaceDeviceAt(conn);
        if (!up || up == at) break;
        at = up;
    }
    M().route = at->data[devhdr::kOutPort];
    s.port_owner = d;
    s.owner_pending_bits = DeviceState(d) & kDevOutputPending;
}

// Lets one device's module read the message from its start; a nonzero result means it took it.
// Devices on another input port, or set to ignore the class, are passed over; input port 0 accepts
// any port.
int32_t OfferSurfaceMessage(Handle device, bool port_owner, int32_t message_class) {
    MidiState& m = M();
    if (!device) return 0;
    uint8_t in_port = device->data[devhdr::kInPort];
    if (in_port && in_port != m.input_port) return 0;
    int cls = message_class < 0 ? -message_class : message_class;
    if (device->data[devhdr::kIgnoreMask] & cls) return 0;
    Handle previous = L().current;
    L().current = device;
    SurfaceModInfo* mi = BindSurfaceDevice(true);
    int32_t r = 0;
    if (mi && mi->input_entry) {
        uint8_t lock = app::HandleGetState(device);
        // The handle stays locked during the call so that the device data cannot move under the
        // module.
        app::HandleLock(device);
        m.read = 0;
        uint16_t st = DeviceState(device);
        SetDeviceState(device, port_owner ? (st | kDevPortOwnerCall) : (st & ~kDevPortOwnerCall));
        m.input_state = 1;
        r = mi->input_entry();
        m.input_state = 0;
        CountImportedMessage(r != 0);
        app::HandleSetState(device, lock);
    }
    // The previous device has to be current again before the takeover, which reads it to set the
    // route the module may have changed.
    L().current = previous;
    if (previous) TakeOverSurfacePorts();
    return r;
}

// Handles one message and returns 1, even if no device took it; 0 means there was none. The
// matcher comes first, then the current device, then the others.
int32_t ProcessSurfaceInput() {
    MidiState& m = M();
    if (!live_byte_waiting()) return 0;
    // Starting at index 0 is what makes the later rewinds land on the status byte.
    m.read = m.write = 0;
    if (MatchSurfaceInput()) return 1;
    uint16_t status = 0;
    for (;;) {
        status = read_byte(0);
        if (status == 0xFFFF) return 0;
        if (status >= 0x80 && status <= 0xF6) break;
        m.read = m.write = 0; // data bytes before a status are dropped
    }
    static const uint8_t kClass[8] = {1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80};
    // The high half of the status picks the bit: 0x90 gives index 1 and class 2, 0xF0 gives index
    // 7 and class 0x80.
    int cls = kClass[(status >> 4) & 7];
    if (cls == 2) {
        read_byte(wait_time());
        uint16_t velocity = read_byte(wait_time());
        // In MIDI a note-on with velocity 0 is a note-off, so it is matched against the ignore
        // mask as one.
        if (velocity == 0) cls = 1;
        m.read = 0;
    }
    Handle cur = L().current;
    if (!OfferSurfaceMessage(cur, true, cls)) {
        // A file played into the current device alone keeps its SysEx from the other devices.
        const bool current_only = status == 0xF0 && (SurfaceGlobalPrefs()[gprefs::kFlags] & 0x20);
        // The other devices see only SysEx and the note-on of key 0 with status 0x90, whose key
        // was stored in the ring by the velocity check.
        bool offer = (status == 0x90 && m.ring[1] == 0) || (status == 0xF0 && !current_only);
        if (offer) {
            m.read = 0;
            uint32_t id = 0;
            if (status == 0xF0) {
                read_byte(wait_time());
                uint16_t a = read_byte(wait_time());
                if (a == 0) {
                    uint16_t b = read_byte(wait_time()), c = read_byte(wait_time());
                    // A three-byte maker id starts with 0. For 0, 1, 5 the result is 2 * 128 + 5 =
                    // 261; adding one to the middle byte keeps these ids at 128 or more, clear of
                    // the one-byte ids.
                    id = (uint32_t(b & 0x7F) + 1) * 128 + (c & 0x7F);
                } else {
                    id = a;
                }
            }
            bool taken = false;
            for (Handle d = L().list_head; d && !taken; d = NextSurfaceDevice(d)) {
                if (d == cur) continue;
                SurfaceModInfo* mi = DeviceModInfo(d);
                if (status == 0xF0 && mi && d->data[devhdr::kType] < 255) {
                    const SurfaceModelRecord* desc =
                        SurfaceDeviceDescriptionAt(mi, d->data[devhdr::kModelLow]);
                    // Only a known description can rule a device out by maker; without one its
                    // module is asked.
                    if (desc && desc->manufacturer != id) continue;
                }
                m.read = 0;
                taken = OfferSurfaceMessage(d, false, cls) != 0;
            }
            // SysEx nobody took may be a surface announcing itself.
            if (!taken && status == 0xF0) {
                m.read = 0;
                DetectAnnouncedSurface(true);
            }
        }
    }
    m.read = m.write = 0;
    return 1;
}

// One pass over the devices: input first, then due periodic entries, then pending output. Modules
// can lead back into it, so nesting is limited and the previous device is selected again at the
// end.
int32_t ServiceSurfaceDevice() {
    MidiState& m = M();
    if (m.nesting > 10) return 0;
    if (midi::MidiPortsOpen()) ++m.passes_open;
    ++m.nesting;
    Handle previous = L().current;
    int32_t result = 1;
    bool again = true;
    while (again) {
        again = false;
        bool handled = ProcessSurfaceInput() != 0;
        for (Handle d = L().list_head; d; d = NextSurfaceDevice(d)) {
            SurfaceModInfo* mi = DeviceModInfo(d);
            uint32_t deadline = Get32(d, devhdr::kDeadline);
            // A deadline of 0 means none. The signed difference survives the clock's wrap: with
            // deadline 0xFFFFFFF0 and ticks 0x10 it is 32, so the entry is due.
            if (mi && mi->periodic_entry && deadline && int32_t(SurfaceTicks() - deadline) >= 0) {
                L().current = d;
                // The next deadline is set before the call, so a nested pass does not run the
                // entry twice and the entry can still choose its own.
                Put32(d, devhdr::kDeadline, mi->period_ms ? SurfaceTicks() + mi->period_ms : 0);
                ++m.module_calls;
                mi->periodic_entry();
                --m.module_calls;
            }
            if (DeviceState(d) & kDevOutputPending) {
                SelectSurfaceDevice(d);
                mi = BindSurfaceDevice(false);
                SetDeviceState(d, DeviceState(d) & ~kDevPassStarted);
                for (int guard = 0; guard < 100000 && (DeviceState(d) & kDevOutputPending); ++guard) {
                    // Input is looked at before each output step, so a long transfer does not hold
                    // up what the player does.
                    if (ProcessSurfaceInput()) continue;
                    if (DeviceState(d) & kDevRecount) RecountPendingSurfaceElements();
                    if (!mi || !mi->output_entry) {
                        // Without an output entry the pending bit could not be worked off, so it
                        // is cleared to end the loop.
                        SetDeviceState(d, DeviceState(d) & ~kDevOutputPending);
                        break;
                    }
                    int32_t r = mi->output_entry();
                    if (DeviceState(d) & kDevRecount) RecountPendingSurfaceElements();
                    if (r == 1 && (DeviceState(d) & kDevOutputPending)) break; // the module has nothing more
                }
                if (mi && mi->output_entry) mi->output_entry();
            }
        }
        SelectSurfaceDevice(previous);
        // Only the periodic driver turns repeat on; until then one call handles at most one
        // message in this step.
        if (handled && m.repeat) again = live_byte_waiting();
    }
    --m.nesting;
    return result;
}

void ClearSurfacePendingOutput() {
    Handle d = L().current;
    if (!d || !(DeviceState(d) & kDevOutputPending)) return;
    platform::put_le32(d->data + devhdr::kLastSent, 0xFFFFFFFFu);
    for (int k = 0; HasElements(d) && k < ElementCount(d); ++k) {
        uint8_t* e = ElementAt(d, k);
        // The flags go first and the recount follows, so that the device's pending state is worked
        // out from cleared elements.
        platform::put_le16(e, platform::le16(e) & ~(kElemPending | kElemModuleFlag | kElemModuleFlag2));
    }
    RecountPendingSurfaceElements();
    SurfaceModInfo* mi = DeviceModInfo(d);
    if (mi && mi->output_entry) mi->output_entry();
}

void SurfaceWaitMs(int32_t ms) {
    uint32_t start = platform::TickCount();
    ++g_wait_state;
    while (int32_t(platform::TickCount() - start) < ms) {
        TrySurfaceRefresh();
        platform::SleepMilliseconds(1);
    }
    --g_wait_state;
}

int32_t QueueSurfaceDeferredCall(void (*routine)(intptr_t, intptr_t, intptr_t), intptr_t a, intptr_t b,
                                 intptr_t c) {
    if (!routine) return 0;
    M().deferred.push_back({routine, a, b, c});
    return 1;
}

void RunSurfaceDeferredCalls() {
    // The list is taken out before it runs, so a routine may queue new calls; those wait for the
    // next pass.
    auto list = std::move(M().deferred);
    M().deferred.clear();
    for (auto& d : list)
        d.routine(d.a, d.b, d.c);
}
int32_t SurfaceDeferredCallCount() {
    return int32_t(M().deferred.size());
}

// Holds one text: a later alert replaces an earlier one and restarts the 500 ms, so a burst of
// failures shows a single alert.
void ShowSurfaceAlertLater(const std::string& text) {
    M().later_text = text;
    M().later_due = SurfaceTicks() + 500;
}

void detail::DeliverDueAlert() {
    MidiState& m = M();
    if (m.later_text.empty() || int32_t(SurfaceTicks() - m.later_due) < 0) return;
    // The text is removed before the alert opens, so an idle pass during the alert does not show
    // it again.
    std::string t = std::move(m.later_text);
    m.later_text.clear();
    ShowSurfaceAlert(t);
}

void detail::ResetMidiState() {
    MidiState& m = M();
    // Input the engine kept for the surfaces goes with them: a reset layer reads none of it.
    while (midi::ReadSurfaceInputUnit(1)) {
    }
    auto clock = m.clock;
    // Rebuilt in place, so references from M() stay valid. Of the settings only the clock is
    // carried over, and buffers the driver still holds live outside this object.
    m.~MidiState();
    new (&m) MidiState();
    m.clock = clock;
}

// Start-up is spread over several idle passes. With no devices the passes use states 0, 1, 2 and 3
// and servicing begins on the fifth; with restored devices state 2 is skipped and it begins on the
// fourth. The calls after the switch run in every state.
void SurfacePeriodicDriver() {
    MidiState& m = M();
    switch (m.driver_state) {
    case 0:
        // If the preferences were loaded earlier, the devices are not started a second time in
        // state 1.
        m.read_now = !SurfacePreferencesLoaded();
        if (m.read_now) LoadSurfacePreferences();
        m.prefs_read = true;
        m.driver_state = 1;
        m.driver_deadline = SurfaceTicks() + 2000;
        break;
    case 1:
        // The surfaces of the file start as after reopened ports: bound, reset and shown.
        if (m.read_now) StartRestoredSurfaces();
        m.read_now = false;
        m.driver_state = L().list_head ? 3 : 2;
        break;
    case 2:
    case 3:
        ++m.driver_state;
        break;
    default:
        m.repeat = true;
        ServiceSurfaceDevice();
        break;
    }
    TrySurfaceRefresh();
    RunSurfaceDeferredCalls();
    RunSurfaceCalls();
    RefreshSurfaceFeedback();
    SurfaceKeepReserve();
    DeliverDueAlert();
    PollSurfaceAnnouncements();
    MonitorIdle();
}

void StartRestoredSurfaces() {
    Handle previous = L().current;
    for (Handle d = L().list_head; d; d = NextSurfaceDevice(d)) {
        SelectSurfaceDevice(d);
        BindSurfaceDevice(true);
    }
    SelectSurfaceDevice(previous);
    SurfacePortsReopened();
}

void SurfacePortsReopened() {
    if (Handle d = L().current) {
        TakeOverSurfacePorts();
        // Deselecting first makes the next call a real change of device instead of a repeat of the
        // current one.
        SelectSurfaceDevice(nullptr);
        SelectSurfaceDevice(d);
        ServiceSurfaceDevice();
    }
    // What the surfaces showed may be gone with the ports: everything is sent again.
    if (AssignmentListCount() > 0) SurfaceRefreshDevice(nullptr, false);
    DetectAnnouncedSurface(false);
}

void detail::ShowSurfaceAlert(const std::string& text) {
    app::ShowAlert(1, text.c_str());
}

} // namespace mizar::hardware::surface
