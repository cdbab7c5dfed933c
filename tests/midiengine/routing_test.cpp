/*
 * Follows MIDI events from loopback bytes or hand-built units through objects and their cables to
 * the output ports, and compares what leaves with exact bytes. In an instrument, byte 142 sets the
 * channel and byte 143 the output port. Tests that call MidiPortSend themselves stop the timer
 * first, so that the engine thread does not send in between; those that rely on the engine to
 * deliver poll with WaitForCapture. Hooks set with SetObjectProcessor are taken out again before a
 * test ends.
 */
#include "engine_fixture.h"

#include <thread>

using namespace enginetest;
using namespace mizar::midi;

namespace {

// Port numbers count from 1; the table in Ports().outputs counts from 0, hence the kCaptureOut - 1
// further down.
constexpr int kLoopbackOut = 1, kCaptureOut = 2;

// Messages may arrive spread over several polls, and taking them removes them from the capture, so
// they are gathered here. After 500 polls of 10 ms, about 5 seconds, it returns what it has. The
// result can therefore be shorter than count, or longer if the last poll brought more, and callers
// assert the size before indexing.
std::vector<platform::CapturedMessage> WaitForCapture(size_t count) {
    std::vector<platform::CapturedMessage> all;
    for (int i = 0; i < 500 && all.size() < count; ++i) {
        auto got = platform::MidiCaptureTake();
        all.insert(all.end(), got.begin(), got.end());
        if (all.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return all;
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) {
    return b;
}

} // namespace

TEST_F(EngineTest, LoopbackInputReachesAnOutputPortThroughInputCableAndInstrument) {
    int32_t seq_in = Make(environment::kEnvTypeSequencerInput);
    ASSERT_EQ(seq_in, 20);
    int32_t instrument = Make(environment::kEnvTypeInstrument);
    int32_t input = Make(environment::kEnvTypePhysicalInput);
    ASSERT_EQ(input, 24);
    SetCable(input, 0, int16_t(instrument)); // the one cable leads to the instrument
    Obj(instrument)[142] = 0xFF;             // all channels: the events keep theirs
    Obj(instrument)[143] = kCaptureOut;
    OpenMidiPorts();
    ASSERT_TRUE(RealtimeTimerRunning());
    platform::MidiCaptureTake();
    // Running status: five bytes hold two note-ons, because the pair 0x3E 0x64 reuses the 0x90
    // before it. Each leaves with its status byte written out.
    const uint8_t in[] = {0x90, 0x3C, 0x64, 0x3E, 0x64};
    platform::MidiLoopbackInject(in, sizeof in);
    auto got = WaitForCapture(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, Bytes({0x90, 0x3C, 0x64}));
    EXPECT_EQ(got[1].bytes, Bytes({0x90, 0x3E, 0x64}));
    // A channel on the instrument channelizes what passes it.
    Obj(instrument)[142] = 4;
    // With 4 in byte 142 the low half of the status is replaced, so 0xB0 leaves as 0xB4. The 0xFF
    // used before left the status as it came.
    const uint8_t cc[] = {0xB0, 0x07, 0x50};
    platform::MidiLoopbackInject(cc, sizeof cc);
    got = WaitForCapture(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, Bytes({0xB4, 0x07, 0x50}));
}

TEST_F(EngineTest, ShortMessagesGoOutWithTheirByteCounts) {
    OpenMidiPorts();
    StopRealtimeTimer();
    platform::MidiCaptureTake();
    // A unit has six bytes with the status first. Two data bytes are stored in reverse: byte 5
    // goes out before byte 4, so 0xE4, 0xBC becomes 0x3C, 0x64 once the high bits are masked off.
    // A message with a single data byte takes it from byte 4.
    struct Case {
        std::vector<uint8_t> unit;
        std::vector<uint8_t> wire;
    } cases[] = {
        {{0xC3, 0, 0, 0, 5, 0}, {0xC3, 0x05}},
        {{0x93, 0, 0, 0, 0xE4, 0xBC}, {0x93, 0x3C, 0x64}}, // data masked to 7 bits
        {{0xF2, 0, 0, 0, 0x02, 0x01}, {0xF2, 0x01, 0x02}},
        {{0xF8, 0, 0, 0, 0, 0}, {0xF8}},
        {{0x40, 0, 0, 0, 0, 0}, {}}, // a song-internal kind: nothing
    };
    for (const Case& c : cases) {
        auto units = c.unit;
        // The end unit: its first four bytes read as the little-endian word 0x7fffffff, which
        // marks the end of the events.
        units.insert(units.end(), {0xff, 0xff, 0xff, 0x7f, 0, 0});
        MidiPortSend(units.data(), kCaptureOut);
        auto got = platform::MidiCaptureTake();
        if (c.wire.empty()) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].bytes, c.wire);
    }
}

TEST_F(EngineTest, SysExLongerThanABufferLeavesAsSeveralMessages) {
    OpenMidiPorts();
    StopRealtimeTimer();
    platform::MidiCaptureTake();
    constexpr int kData = 5000;
    std::vector<uint8_t> expected = {0xF0};
    // Values stay at 126 or below, so no data byte can be mistaken for a status byte or for the
    // closing 0xF7.
    for (int i = 0; i < kData; ++i)
        expected.push_back(uint8_t(i % 127));
    expected.push_back(0xF7);
    // The event as units: header with two data bytes, continuation units of six.
    std::vector<uint8_t> units = {0xF0, 0, 0, 0, expected[2], expected[1]};
    // The header unit has taken two of the 5000 data bytes, and the other 4998 fill 833 units of
    // six. The index 1 + i + k steps over the 0xF0 at the front of expected.
    for (int i = 2; i < kData; i += 6) {
        uint8_t u[6] = {};
        int n = std::min(6, kData - i);
        for (int k = 0; k < n; ++k)
            u[k] = expected[size_t(1 + i + k)];
        // The high bit of byte 3 marks a continuation unit. Data bytes leave that bit free, so it
        // can be added without losing any data.
        u[3] |= 0x80;
        if (n < 6) u[5] = uint8_t(0x80 | n);
        // The same bit in byte 4 marks the last unit of the message.
        if (i + 6 >= kData) u[4] |= 0x80;
        units.insert(units.end(), u, u + 6);
    }
    units.insert(units.end(), {0xff, 0xff, 0xff, 0x7f, 0, 0});
    MidiPortSend(units.data(), kCaptureOut);
    auto got = platform::MidiCaptureTake();
    // 5002 bytes in pieces of at most 4095 need two messages or more.
    ASSERT_GE(got.size(), 2u);
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(got[i].long_message);
        EXPECT_LE(got[i].bytes.size(), 4095u);
        EXPECT_EQ(got[i].bytes.back() == 0xF7, i + 1 == got.size()) << "only the last ends with F7";
        joined.insert(joined.end(), got[i].bytes.begin(), got[i].bytes.end());
    }
    EXPECT_EQ(joined, expected);
    // The wait has to come before the buffer check, as buffers return only when the driver has
    // finished with them.
    ASSERT_TRUE(platform::MidiDriverIdle(5000));
    EXPECT_FALSE(Ports().out_of_buffers.load()) << "the buffers came back";
    // The finished transmission proved the port.
    EXPECT_TRUE(Ports().outputs[size_t(kCaptureOut - 1)].guard & kGuardProven);
}

TEST_F(EngineTest, CableLoopEndsAfterFourHundredHandOvers) {
    int32_t a = Make(environment::kEnvTypeMmcControl);
    int32_t b = Make(environment::kEnvTypeMmcControl, a);
    AddCable(a, int16_t(b));
    ASSERT_EQ(platform::le16(Obj(a)), 444 + 4) << "one cable each";
    auto ev = Units({{0x90, 0, 0, 0, 0x40, 0x3C}});
    // Clearing the counters first lets the test expect exact numbers.
    Routing() = {};
    SetRoutingBudget(kRoutingBudget);
    DispatchToObjectProcessor(ev.data(), Obj(a));
    // 399 hand-overs and the one that is dropped add up to the 400 of the test's name.
    EXPECT_EQ(Routing().handovers, 399u) << "the first hand-over and 398 along the loop";
    EXPECT_EQ(Routing().budget_drops, 1u);
}

TEST_F(EngineTest, CableSelectionAndMacroCables) {
    // Cable n beyond the list: mode 1 takes cable 0, mode 0 goes nowhere.
    int32_t target = Make(environment::kEnvTypeMmcControl);
    int32_t sender = Make(environment::kEnvTypeMmcControl, target);
    auto ev = Units({{0xB0, 0, 0, 0, 1, 7}});
    Routing() = {};
    SetRoutingBudget(3);
    EXPECT_EQ(EnvSendToCables(ev.data(), Obj(sender), 5, 1), 0);
    EXPECT_EQ(Routing().handovers, 1u);
    Routing() = {};
    SetRoutingBudget(3);
    EXPECT_EQ(EnvSendToCables(ev.data(), Obj(sender), 5, 0), 0);
    EXPECT_EQ(Routing().handovers, 0u);
    // A cable with flag bit 1 and destination 40 reaches the object 80 bytes after the sender.
    std::vector<uint8_t> macro(80 + 152 + 4, 0);
    mizar::platform::put_le16(macro.data(), uint16_t(macro.size()));
    mizar::platform::put_le16(macro.data() + 98, 152);
    macro[81] = 27;
    macro.resize(80 + 152);
    std::vector<uint8_t> outer(152 + 4, 0);
    mizar::platform::put_le16(outer.data(), 156);
    // The word at byte 98 tells where the cable list starts and the word at byte 0 where the
    // object ends. Here (156 - 152) / 4 gives one cable; the inner object below has 152 in both,
    // so its list is empty.
    mizar::platform::put_le16(outer.data() + 98, 152);
    mizar::platform::put_le16(outer.data() + 152, 40);
    outer[154] = 0x02;
    outer.resize(80 + 160, 0);
    // Taken only after the resize, which may move the storage. The cable's destination 40 counts
    // 16-bit words, and 40 * 2 = 80 is the offset used here.
    uint8_t* inner = outer.data() + 80;
    mizar::platform::put_le16(inner, 152);
    mizar::platform::put_le16(inner + 98, 152);
    inner[81] = 3; // No Output: takes nothing
    static uint8_t* seen = nullptr;
    // Index 3 matches the 3 in the inner object's byte 81, which selects the processor. The lambda
    // captures nothing, so it reports through a static.
    SetObjectProcessor(3, [](const uint8_t*, uint8_t* o) { seen = o; });
    SetRoutingBudget(3);
    EnvSendToCables(ev.data(), outer.data(), -1, 0);
    SetObjectProcessor(3, nullptr);
    EXPECT_EQ(seen, inner);
}

TEST_F(EngineTest, PortZeroAndInterfaceMembers) {
    platform::SetFakeMidiDevices({}, {{"Synth"}, {"Portix (all)"}, {"Portix A"}, {"Portix B"}, {"Drums"}});
    OpenMidiPorts();
    StopRealtimeTimer();
    EXPECT_EQ(MidiOutPortFlags(1), 11u);
    EXPECT_EQ(MidiOutPortFlags(2), 5u);
    EXPECT_EQ(MidiOutPortFlags(3), 1u);
    auto note = Units({{0x90, 0, 0, 0, 0x40, 0x3C}});
    // Port 0 addresses the outputs together: one call reaches the devices at index 0, 1 and 4.
    MidiPortSend(note.data(), 0);
    std::vector<size_t> counts;
    for (size_t i = 0; i < 5; ++i)
        counts.push_back(platform::FakeMidiOutTake(i).size());
    EXPECT_EQ(counts, (std::vector<size_t>{1, 1, 0, 0, 1}))
        << "members after the all-ports device are skipped";
}

TEST_F(EngineTest, AnEventSentUnderTheSongLockLeavesThroughTheObject) {
    int32_t instrument = Make(environment::kEnvTypeInstrument);
    Obj(instrument)[142] = 2;
    Obj(instrument)[143] = kCaptureOut;
    OpenMidiPorts();
    platform::MidiCaptureTake();
    // The timer is left running here, and the wait below allows for the event leaving after this
    // call has returned.
    song::SendEventUnderSongLock(instrument, 0x90, 0x3C, 0x50);
    auto got = WaitForCapture(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, Bytes({0x92, 0x3C, 0x50}));
}

TEST_F(EngineTest, InputPortsLeaveThePhysicalInputThroughTheirCable) {
    Make(environment::kEnvTypeSequencerInput);
    int32_t input = Make(environment::kEnvTypePhysicalInput);
    std::vector<int32_t> targets;
    for (int i = 0; i < 4; ++i)
        targets.push_back(Make(environment::kEnvTypeNoOutput));
    // Cable 0 is set in place and the loop appends cables 1 to 3, so cable n leads to targets[n].
    SetCable(input, 0, int16_t(targets[0]));
    for (int i = 1; i < 4; ++i)
        AddCable(input, int16_t(targets[size_t(i)]));
    static uint8_t* reached = nullptr;
    SetObjectProcessor(3, [](const uint8_t*, uint8_t* o) { reached = o; });
    auto ev = Units({{0x90, 0, 0, 0, 0x40, 0x3C}});
    struct Case {
        int port;
        size_t cable;
    } cases[] = {{3, 3}, {67, 3}, {1, 1}, {9, 0}}; // port 9: no such cable, cable 0
    for (const Case& c : cases) {
        // Ports 3 and 67 expect the same target, so a pointer left over from the case before could
        // pass for a hit.
        reached = nullptr;
        SetRoutingBudget(kRoutingBudget);
        RouteInputEvent(ev.data(), Obj(input), c.port);
        EXPECT_EQ(reached, Obj(targets[c.cable])) << "port " << c.port;
    }
    SetObjectProcessor(3, nullptr);
}
