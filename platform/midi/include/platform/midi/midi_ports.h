#pragma once
// The MIDI port layer in the shape of the multimedia MIDI interface: numbered input and output
// devices with capabilities, open with a callback, short messages, long (SysEx) buffers that are
// prepared, sent or filled and handed back through the callback. Callbacks run on the layer's own
// driver thread, never on the caller's.
//
// Devices, in this order: the virtual "Loopback" ports (what is sent to the Loopback output comes
// back on the Loopback input), the virtual "Capture" output (tests read what was sent to it), then
// the ALSA sequencer ports when /dev/snd/seq exists.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mizar::platform {

using MMRESULT = uint32_t;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MIDIERR_UNPREPARED = 64;
constexpr MMRESULT MIDIERR_STILLPLAYING = 65;
constexpr MMRESULT MIDIERR_NOTREADY = 67;

// Callback messages.
constexpr uint32_t MIM_OPEN = 0x3C1, MIM_CLOSE = 0x3C2, MIM_DATA = 0x3C3, MIM_LONGDATA = 0x3C4;
constexpr uint32_t MIM_ERROR = 0x3C5, MIM_LONGERROR = 0x3C6, MIM_MOREDATA = 0x3CC;
constexpr uint32_t MOM_OPEN = 0x3C7, MOM_CLOSE = 0x3C8, MOM_DONE = 0x3C9;
constexpr uint32_t CALLBACK_FUNCTION = 0x00030000;
constexpr uint32_t MIDI_IO_STATUS = 0x00000020;

// Header flags.
constexpr uint32_t MHDR_DONE = 1, MHDR_PREPARED = 2, MHDR_INQUEUE = 4;

struct MidiInCaps {
    uint16_t mid = 0; // maker id
    uint16_t pid = 0; // product id
    uint32_t driver_version = 0;
    char name[32] = {};
    uint32_t support = 0;
};

struct MidiOutCaps {
    uint16_t mid = 0;
    uint16_t pid = 0;
    uint32_t driver_version = 0;
    char name[32] = {};
    uint16_t technology = 0; // 1 a hardware port
    uint16_t voices = 0, notes = 0, channel_mask = 0xFFFF;
    uint32_t support = 0;
};

// A long-message buffer. `user` belongs to the caller; `next`, `flags` bits other than the ones
// above and `reserved` belong to the layer.
struct MidiHdr {
    uint8_t* data = nullptr;
    uint32_t buffer_length = 0;
    uint32_t bytes_recorded = 0;
    uintptr_t user = 0;
    uint32_t flags = 0;
    MidiHdr* next = nullptr;
    uintptr_t reserved = 0;
};

struct MidiInDevice;
struct MidiOutDevice;
using HMIDIIN = MidiInDevice*;
using HMIDIOUT = MidiOutDevice*;

// handle, message, instance data, parameter 1, parameter 2. For MIM_DATA parameter 1 holds the
// message bytes (status in bits 0-7); for MIM_LONGDATA and MOM_DONE it is the MidiHdr*.
using MidiInProc = void (*)(HMIDIIN, uint32_t, uintptr_t, uintptr_t, uintptr_t);
using MidiOutProc = void (*)(HMIDIOUT, uint32_t, uintptr_t, uintptr_t, uintptr_t);

uint32_t MidiInGetNumDevs();
MMRESULT MidiInGetDevCaps(uint32_t device, MidiInCaps* caps);
MMRESULT MidiInOpen(HMIDIIN* out, uint32_t device, MidiInProc callback, uintptr_t instance, uint32_t flags);
MMRESULT MidiInClose(HMIDIIN in);
MMRESULT MidiInStart(HMIDIIN in);
MMRESULT MidiInStop(HMIDIIN in);
// Stops input and returns every queued buffer through the callback (MIM_LONGDATA, empty).
MMRESULT MidiInReset(HMIDIIN in);
MMRESULT MidiInPrepareHeader(HMIDIIN in, MidiHdr* hdr);
MMRESULT MidiInUnprepareHeader(HMIDIIN in, MidiHdr* hdr);
MMRESULT MidiInAddBuffer(HMIDIIN in, MidiHdr* hdr);
std::string MidiInGetErrorText(MMRESULT error);

uint32_t MidiOutGetNumDevs();
MMRESULT MidiOutGetDevCaps(uint32_t device, MidiOutCaps* caps);
MMRESULT MidiOutOpen(HMIDIOUT* out, uint32_t device, MidiOutProc callback, uintptr_t instance,
                     uint32_t flags);
MMRESULT MidiOutClose(HMIDIOUT out);
// Any thread. Does not block on the device.
MMRESULT MidiOutShortMsg(HMIDIOUT out, uint32_t message);
MMRESULT MidiOutPrepareHeader(HMIDIOUT out, MidiHdr* hdr);
MMRESULT MidiOutUnprepareHeader(HMIDIOUT out, MidiHdr* hdr);
// Sends hdr->buffer_length bytes; the header comes back through MOM_DONE.
MMRESULT MidiOutLongMsg(HMIDIOUT out, MidiHdr* hdr);
// Any thread: the header is back from the driver (done, no longer queued). The driver thread
// sets the flags; this reads them in order with it, where a plain read of `flags` would not.
bool MidiHdrReturned(MidiHdr* hdr);
// Any thread: the header's flags, read in order with the driver thread that sets them.
uint32_t MidiHdrFlags(MidiHdr* hdr);
MMRESULT MidiOutReset(HMIDIOUT out);
std::string MidiOutGetErrorText(MMRESULT error);

// ---- The virtual ports ----------------------------------------------------------------------

constexpr const char* kLoopbackPortName = "Loopback";
constexpr const char* kCapturePortName = "Capture";

// Feeds raw bytes to the Loopback input as a driver would (any thread): they arrive through the
// input's long buffers, in order.
void MidiLoopbackInject(const uint8_t* bytes, size_t count);

// What reached the Capture output: one entry per message (short messages as their 1 to 3 bytes).
struct CapturedMessage {
    bool long_message = false;
    std::vector<uint8_t> bytes;
    uint64_t time_us = 0; // the microsecond clock when the message arrived
};
std::vector<CapturedMessage> MidiCaptureTake();
// Waits (up to `timeout_ms`) until the driver thread has delivered every pending callback.
bool MidiDriverIdle(uint32_t timeout_ms);

// ---- The capture tap ---------------------------------------------------------------------------

// A copy of everything that reaches the Capture output, for a reader that writes it elsewhere.
// Senders (the real-time thread among them) hand messages over through a fixed ring without
// locks or allocation; a message that does not fit is refused and counted, never half-kept.
void MidiCaptureTapEnable(bool on);
bool MidiCaptureTapEnabled();
// One reader thread at a time: the oldest whole message, false when none is waiting.
bool MidiCaptureTapPop(CapturedMessage& out);
// Messages the full ring refused since the tap was enabled.
uint64_t MidiCaptureTapRefused();

// ---- Test doubles ---------------------------------------------------------------------------

// A device list of test ports in place of the real ones (next enumeration on): each named device
// behaves like a Capture output or a silent input, with an error to answer on open. Empty lists
// return to the real devices.
struct FakeMidiDevice {
    std::string name;
    uint16_t mid = 0, pid = 0;
    MMRESULT open_error = MMSYSERR_NOERROR;
    int failures = -1; // open answers open_error this many times, then succeeds (-1: always)
};
void SetFakeMidiDevices(std::vector<FakeMidiDevice> inputs, std::vector<FakeMidiDevice> outputs);
// Messages sent to fake output `index` (0-based among the fake outputs).
std::vector<CapturedMessage> FakeMidiOutTake(size_t index);

} // namespace mizar::platform
