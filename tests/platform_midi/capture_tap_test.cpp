// The capture tap: messages sent to the Capture output from several threads reach one reader whole
// and in each sender's order; a full ring refuses new messages and counts them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/midi/midi_ports.h"

using namespace mizar::platform;

namespace {

// Looks the port up by name, so the tests do not depend on its number. A function that returns a
// value cannot use ASSERT, so a missing port is recorded as a failure and null comes back, which
// callers must check.
HMIDIOUT open_capture() {
    for (uint32_t d = 0; d < MidiOutGetNumDevs(); ++d) {
        MidiOutCaps caps;
        MidiOutGetDevCaps(d, &caps);
        if (std::string(caps.name) == kCapturePortName) {
            HMIDIOUT h = nullptr;
            EXPECT_EQ(MidiOutOpen(&h, d, nullptr, 0, 0), MMSYSERR_NOERROR);
            return h;
        }
    }
    ADD_FAILURE() << "no Capture output";
    return nullptr;
}

// Throws away what an earlier test left in the ring, so that the messages counted afterwards are
// the test's own.
void drain_tap() {
    CapturedMessage m;
    while (MidiCaptureTapPop(m)) {
    }
}

} // namespace

TEST(CaptureTap, SendersOnSeveralThreadsReachTheReaderWholeAndInOrder) {
    SetFakeMidiDevices({}, {});
    HMIDIOUT out = open_capture();
    ASSERT_NE(out, nullptr);
    MidiCaptureTapEnable(true);
    drain_tap();

    constexpr int kThreads = 3, kEach = 3000;
    // Senders spin on this until all three are running, so their messages really overlap instead
    // of one thread finishing before the next starts.
    std::atomic<int> ready{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            std::vector<uint8_t> sysex(150, 0);
            MidiHdr hdr;
            hdr.data = sysex.data();
            hdr.buffer_length = uint32_t(sysex.size());
            MidiOutPrepareHeader(out, &hdr);
            ++ready;
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kEach; ++i) {
                // Messages 99, 199 and so on are SysEx, which makes 30 of the 3000 from each
                // thread.
                if (i % 100 == 99) {
                    // A SysEx longer than one slot, numbered in its body.
                    sysex.front() = 0xF0;
                    sysex.back() = 0xF7;
                    for (size_t k = 1; k + 1 < sysex.size(); ++k)
                        sysex[k] = uint8_t((t * 31 + i + k) & 0x7F);
                    while (MidiHdrFlags(&hdr) & MHDR_INQUEUE) {
                    }
                    MidiOutLongMsg(out, &hdr);
                } else {
                    // The sender goes in the channel bits and its message number in the two data
                    // bytes, 7 bits each: 300 is sent as 44 and 2, since 2 * 128 + 44 = 300.
                    // Numbers up to 2999 fit well within the 14 bits.
                    MidiOutShortMsg(out, uint32_t(0x90 | t) | uint32_t(i & 0x7F) << 8 |
                                             uint32_t((i >> 7) & 0x7F) << 16);
                }
            }
            // The header and its bytes are locals of this thread, so it must not end while the
            // driver still has them queued.
            while (MidiHdrFlags(&hdr) & MHDR_INQUEUE) {
            }
        });

    std::vector<int> next(kThreads, 0);
    int taken = 0;
    const int expected = kThreads * kEach;
    CapturedMessage m;
    // A refused message never reaches the reader, so it has to count towards the total, or the
    // loop would wait for it for ever.
    while (taken + int(MidiCaptureTapRefused()) < expected) {
        if (!MidiCaptureTapPop(m)) {
            std::this_thread::yield();
            continue;
        }
        ++taken;
        if (m.long_message) {
            ASSERT_EQ(m.bytes.size(), 150u);
            EXPECT_EQ(m.bytes.front(), 0xF0);
            EXPECT_EQ(m.bytes.back(), 0xF7);
            // Which sender and which message: the first body byte says, the rest must agree.
            bool matched = false;
            for (int t = 0; t < kThreads && !matched; ++t) {
                // The sender's next SysEx number at or after next[t], that is, the next one ending
                // in 99: 0 gives 99, 99 stays 99, and 100 gives 199.
                int i = next[t] + ((99 - next[t] % 100) % 100);
                bool all = true;
                for (size_t k = 1; k + 1 < m.bytes.size() && all; ++k)
                    all = m.bytes[k] == uint8_t((t * 31 + i + k) & 0x7F);
                if (all) {
                    next[t] = i + 1;
                    matched = true;
                }
            }
            EXPECT_TRUE(matched) << "a SysEx mixed from two senders";
        } else {
            ASSERT_EQ(m.bytes.size(), 3u);
            const int t = m.bytes[0] & 0x0F;
            ASSERT_LT(t, kThreads);
            // Undoes the sender's packing: 44 | 2 << 7 is 300.
            const int i = m.bytes[1] | m.bytes[2] << 7;
            // Not an exact match, because refused messages leave gaps; a number may be skipped but
            // must not go back.
            EXPECT_GE(i, next[t]) << "sender " << t << " out of order";
            next[t] = i + 1;
        }
    }
    for (auto& s : senders)
        s.join();
    drain_tap();
    MidiCaptureTapEnable(false);
    MidiOutClose(out);
    // The Capture port also keeps a list of its own; taking it and dropping the result leaves it
    // empty for later tests.
    MidiCaptureTake();
}

TEST(CaptureTap, AFullRingRefusesAndCountsWithoutHalfMessages) {
    SetFakeMidiDevices({}, {});
    HMIDIOUT out = open_capture();
    ASSERT_NE(out, nullptr);
    MidiCaptureTapEnable(false);
    MidiCaptureTapEnable(true);
    drain_tap();
    // Switching the tap off and on starts the count from 0, even if an earlier test had messages
    // refused.
    EXPECT_EQ(MidiCaptureTapRefused(), 0u);
    constexpr int kSent = 20000; // more than the ring holds
    for (int i = 0; i < kSent; ++i)
        MidiOutShortMsg(out, 0x90 | uint32_t(i & 0x7F) << 8 | 0x40 << 16);
    // A SysEx that does not fit is refused whole as well.
    std::vector<uint8_t> sysex(400, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    MidiHdr hdr;
    hdr.data = sysex.data();
    hdr.buffer_length = uint32_t(sysex.size());
    MidiOutPrepareHeader(out, &hdr);
    MidiOutLongMsg(out, &hdr);
    ASSERT_TRUE(MidiDriverIdle(2000));

    const uint64_t refused = MidiCaptureTapRefused();
    EXPECT_GT(refused, 0u);
    int taken = 0;
    CapturedMessage m;
    while (MidiCaptureTapPop(m)) {
        ASSERT_FALSE(m.long_message);
        // Nothing reads while the messages are sent, so the ring fills with the first ones and the
        // pop number gives the data byte: pop 130 must carry 130 & 0x7F = 2.
        EXPECT_EQ(m.bytes[1], uint8_t(taken & 0x7F)) << "the oldest are kept, in order";
        ++taken;
    }
    // The extra one is the SysEx: a refused message counts once however many bytes it has, and
    // each message is either taken or refused.
    EXPECT_EQ(uint64_t(taken) + refused, uint64_t(kSent) + 1);
    // Room again: the next message is kept.
    MidiOutShortMsg(out, 0x80 | 0x3C << 8);
    ASSERT_TRUE(MidiCaptureTapPop(m));
    // The third byte was not set in the packed value, but it is still delivered, as 0, because a
    // note-off has two data bytes.
    EXPECT_EQ(m.bytes, (std::vector<uint8_t>{0x80, 0x3C, 0x00}));
    MidiCaptureTapEnable(false);
    MidiOutClose(out);
    MidiCaptureTake();
}

TEST(CaptureTap, NothingIsKeptWhileTheTapIsOff) {
    SetFakeMidiDevices({}, {});
    HMIDIOUT out = open_capture();
    ASSERT_NE(out, nullptr);
    MidiCaptureTapEnable(false);
    MidiOutShortMsg(out, 0x90 | 0x3C << 8 | 0x40 << 16);
    CapturedMessage m;
    EXPECT_FALSE(MidiCaptureTapPop(m));
    MidiOutClose(out);
    MidiCaptureTake();
}
