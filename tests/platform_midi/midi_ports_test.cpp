/*
 * Checks the MIDI port layer through its virtual Loopback and Capture ports and through fake
 * devices with set open errors. In the loopback test, bytes sent to the output come back through
 * the input callback, which appends each buffer to a shared record and queues the buffer again, so
 * the result reads as one stream however it was split. Each test sets the fake device lists first,
 * because they decide which device a number means.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/midi/midi_ports.h"

using namespace mizar::platform;

namespace {

// The callbacks may run on another thread than the test, so the bytes are guarded by the mutex and
// the counters are atomic.
struct Received {
    std::mutex m;
    std::vector<uint8_t> bytes;
    std::atomic<int> long_buffers{0};
    std::atomic<int> done{0};
};

Received g_in;

void in_proc(HMIDIIN h, uint32_t msg, uintptr_t, uintptr_t p1, uintptr_t) {
    // Short messages arrive in the buffers as well, so this one message kind brings the whole
    // stream.
    if (msg != MIM_LONGDATA) return;
    auto* hdr = reinterpret_cast<MidiHdr*>(p1);
    {
        std::lock_guard<std::mutex> l(g_in.m);
        g_in.bytes.insert(g_in.bytes.end(), hdr->data, hdr->data + hdr->bytes_recorded);
    }
    ++g_in.long_buffers;
    // An empty buffer is one handed back by a reset. Queuing it again would refill the very queue
    // that is being emptied.
    if (hdr->bytes_recorded) MidiInAddBuffer(h, hdr);
}

void out_proc(HMIDIOUT, uint32_t msg, uintptr_t, uintptr_t, uintptr_t) {
    if (msg == MOM_DONE) ++g_in.done;
}

// Returns the device number, or -1 if no port has that name. Both kinds of caps are copied into
// one 32-byte array so that a single comparison serves them.
int find_device(bool input, const char* name) {
    uint32_t n = input ? MidiInGetNumDevs() : MidiOutGetNumDevs();
    for (uint32_t d = 0; d < n; ++d) {
        char got[32];
        if (input) {
            MidiInCaps c;
            MidiInGetDevCaps(d, &c);
            std::memcpy(got, c.name, 32);
        } else {
            MidiOutCaps c;
            MidiOutGetDevCaps(d, &c);
            std::memcpy(got, c.name, 32);
        }
        if (std::strcmp(got, name) == 0) return int(d);
    }
    return -1;
}

} // namespace

TEST(MidiPorts, VirtualPortsComeFirst) {
    SetFakeMidiDevices({}, {});
    EXPECT_EQ(find_device(true, kLoopbackPortName), 0);
    EXPECT_EQ(find_device(false, kLoopbackPortName), 0);
    EXPECT_EQ(find_device(false, kCapturePortName), 1);
    MidiInCaps caps;
    // Numbers run from 0 to the count less one, so the count itself is the first bad one.
    EXPECT_EQ(MidiInGetDevCaps(MidiInGetNumDevs(), &caps), MMSYSERR_BADDEVICEID);
}

TEST(MidiPorts, LoopbackCarriesShortAndLongMessagesInOrderThroughBuffers) {
    SetFakeMidiDevices({}, {});
    g_in.bytes.clear();
    HMIDIIN in = nullptr;
    HMIDIOUT out = nullptr;
    ASSERT_EQ(MidiInOpen(&in, 0, in_proc, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    HMIDIIN second = nullptr;
    EXPECT_EQ(MidiInOpen(&second, 0, in_proc, 0, CALLBACK_FUNCTION), MMSYSERR_ALLOCATED);
    ASSERT_EQ(MidiOutOpen(&out, 0, out_proc, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    // Small buffers so that a long message spans several of them.
    std::vector<std::vector<uint8_t>> storage(4, std::vector<uint8_t>(5));
    std::vector<MidiHdr> hdrs(4);
    for (size_t i = 0; i < hdrs.size(); ++i) {
        hdrs[i].data = storage[i].data();
        hdrs[i].buffer_length = 5;
        // A header has to be prepared before it can be queued; the same call succeeds once that is
        // done.
        ASSERT_EQ(MidiInAddBuffer(in, &hdrs[i]), MIDIERR_UNPREPARED);
        ASSERT_EQ(MidiInPrepareHeader(in, &hdrs[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(MidiInAddBuffer(in, &hdrs[i]), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(MidiInStart(in), MMSYSERR_NOERROR);
    EXPECT_EQ(MidiOutShortMsg(out, 0x643C90), MMSYSERR_NOERROR);
    EXPECT_EQ(MidiOutShortMsg(out, 0x05C3), MMSYSERR_NOERROR); // program change: two bytes
    std::vector<uint8_t> sysex = {0xF0, 0x43, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xF7};
    MidiHdr long_hdr;
    long_hdr.data = sysex.data();
    long_hdr.buffer_length = uint32_t(sysex.size());
    EXPECT_EQ(MidiOutLongMsg(out, &long_hdr), MIDIERR_UNPREPARED);
    ASSERT_EQ(MidiOutPrepareHeader(out, &long_hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(MidiOutLongMsg(out, &long_hdr), MMSYSERR_NOERROR);
    // Delivery need not be finished when the send calls return, so the bytes are compared only
    // after the driver has gone idle.
    ASSERT_TRUE(MidiDriverIdle(5000));
    // Packed messages go out lowest byte first: 0x643C90 becomes 90 3C 64, and 0x05C3 becomes C3
    // 05. With the 12 SysEx bytes that makes 17, more than three buffers of 5 can hold.
    std::vector<uint8_t> expected = {0x90, 0x3C, 0x64, 0xC3, 0x05};
    expected.insert(expected.end(), sysex.begin(), sysex.end());
    {
        std::lock_guard<std::mutex> l(g_in.m);
        EXPECT_EQ(g_in.bytes, expected);
    }
    // Only the accepted long message is reported as done; the two short ones and the refused
    // attempt are not.
    EXPECT_EQ(g_in.done.load(), 1) << "the long message's header came back";
    EXPECT_EQ(MidiOutUnprepareHeader(out, &long_hdr), MMSYSERR_NOERROR);
    // Reset hands every queued buffer back empty.
    int before = g_in.long_buffers.load();
    EXPECT_EQ(MidiInReset(in), MMSYSERR_NOERROR);
    // All four were queued, since the callback had put each used buffer back, and their callbacks
    // have run by the time the reset returns.
    EXPECT_EQ(g_in.long_buffers.load() - before, 4);
    EXPECT_EQ(MidiInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(MidiOutClose(out), MMSYSERR_NOERROR);
}

TEST(MidiPorts, CaptureRecordsWhatWasSent) {
    SetFakeMidiDevices({}, {});
    // Drops whatever earlier tests sent to the port.
    MidiCaptureTake();
    HMIDIOUT out = nullptr;
    ASSERT_EQ(MidiOutOpen(&out, 1, nullptr, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    MidiOutShortMsg(out, 0xF8);
    MidiOutShortMsg(out, 0x7F40B0);
    EXPECT_EQ(MidiOutShortMsg(out, 0x40), MMSYSERR_INVALPARAM) << "a data byte is no message";
    auto got = MidiCaptureTake();
    // The refused data byte leaves no entry. The status byte decides the length, so 0xF8 is
    // recorded alone and 0xB0 with two data bytes.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0xF8}));
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0xB0, 0x40, 0x7F}));
    MidiOutClose(out);
}

TEST(MidiPorts, FakeDevicesAnswerTheirOpenErrors) {
    // With these lists set, numbers 0 and 1 mean the fake devices and not the virtual ports.
    SetFakeMidiDevices({{"In A", 0, 0, MMSYSERR_ALLOCATED, -1}},
                       {{"Out A", 0, 0, MMSYSERR_NOERROR, -1}, {"Out B", 0, 0, MMSYSERR_ERROR, 1}});
    HMIDIIN in = nullptr;
    EXPECT_EQ(MidiInOpen(&in, 0, nullptr, 0, 0), MMSYSERR_ALLOCATED);
    EXPECT_EQ(in, nullptr);
    HMIDIOUT b = nullptr;
    EXPECT_EQ(MidiOutOpen(&b, 1, nullptr, 0, 0), MMSYSERR_ERROR);
    EXPECT_EQ(MidiOutOpen(&b, 1, nullptr, 0, 0), MMSYSERR_NOERROR) << "fails once, then opens";
    MidiOutShortMsg(b, 0x90);
    EXPECT_EQ(FakeMidiOutTake(1).size(), 1u);
    MidiOutClose(b);
    // Empties the lists again, so that the fakes do not stay on for later tests.
    SetFakeMidiDevices({}, {});
}
