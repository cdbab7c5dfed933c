// A MIDI port goes and comes back while another thread sends SysEx to it, at once and through
// the engine thread, for as long as StressSeconds says. Under the thread sanitizer the port
// layer's buffers and tables are watched across the closes; in every build each message that
// arrives is a well-formed piece of SysEx, and the port works again once the storm is over.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "midiengine/job_queue.h"
#include "midiengine/midi_message.h"
#include "midiengine/multitask.h"
#include "platform/core/clock.h"

using namespace enginetest;
using namespace mizar::midi;

namespace {

using Bytes = std::vector<uint8_t>;

class PortStress : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetMultitaskQueue();
    }
    void TearDown() override {
        CloseMidiPorts();
        EngineTest::TearDown();
    }
    static void Devices(bool with_second) {
        if (with_second)
            platform::SetFakeMidiDevices({}, {{"Synth A"}, {"Synth B"}});
        else
            platform::SetFakeMidiDevices({}, {{"Synth A"}});
    }
    // SysEx only, in pieces: data bytes between the F0 that opens and the F7 that closes.
    static bool SysExPieces(const std::vector<platform::CapturedMessage>& got, size_t* count) {
        for (const auto& m : got) {
            if (m.bytes.empty()) return false;
            for (size_t i = 0; i < m.bytes.size(); ++i) {
                const uint8_t b = m.bytes[i];
                if (b >= 0x80 && !(b == 0xF0 && i == 0) && !(b == 0xF7 && i + 1 == m.bytes.size()))
                    return false;
            }
            ++*count;
        }
        return true;
    }
};

Bytes MakeSysEx(size_t n, uint8_t seed) {
    Bytes b(n);
    b.front() = 0xF0;
    for (size_t i = 1; i + 1 < n; ++i)
        b[i] = uint8_t((i * 7 + seed) & 0x7f);
    b.back() = 0xF7;
    return b;
}

TEST_F(PortStress, AMidiPortGoesWhileSysExFlowsToIt) {
    Devices(true);
    OpenMidiPorts();
    ASSERT_EQ(MidiOutPortCount(), 3) << "two ports and port 0";
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread sender([&] {
        const Bytes sysex = MakeSysEx(48, 3);
        for (int i = 0; !stop.load(std::memory_order_acquire); ++i) {
            // Odd rounds from this thread at once, even ones as jobs the engine thread sends.
            const uint32_t how = (i & 1) ? kTargetImmediate : 0;
            for (uint32_t port : {1u, 2u})
                MidiSendBytes(kTargetPort | port | how, int32_t(sysex.size()), 0, sysex.data());
            sent.fetch_add(1, std::memory_order_relaxed);
            if ((i & 15) == 0) std::this_thread::yield();
        }
    });
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(mizar::test::StressSeconds());
    bool with_second = true;
    size_t arrived = 0;
    int rounds = 0;
    while (std::chrono::steady_clock::now() < until || rounds < 10) {
        platform::SleepMilliseconds(1); // let some SysEx reach the port before it goes
        ASSERT_TRUE(SysExPieces(platform::FakeMidiOutTake(0), &arrived)) << "round " << rounds;
        if (with_second) {
            ASSERT_TRUE(SysExPieces(platform::FakeMidiOutTake(1), &arrived)) << "round " << rounds;
        }
        CloseMidiPorts();
        with_second = !with_second;
        Devices(with_second);
        OpenMidiPorts();
        ASSERT_EQ(MidiOutPortCount(), with_second ? 3 : 2) << "round " << rounds;
        ++rounds;
    }
    stop.store(true, std::memory_order_release);
    sender.join();
    EXPECT_GT(sent.load(), 0);

    // The port back, quiet: one long SysEx through the engine thread arrives whole.
    CloseMidiPorts();
    Devices(true);
    OpenMidiPorts();
    platform::FakeMidiOutTake(1);
    const Bytes last = MakeSysEx(300, 11);
    ASSERT_EQ(MidiSendBytes(kTargetPort | 2u, int32_t(last.size()), 0, last.data()), 0);
    Bytes joined;
    const uint32_t start = platform::TickCount();
    while ((joined.empty() || joined.back() != 0xF7) &&
           !platform::TicksElapsed(start, platform::TickCount(), 5000)) {
        for (auto& m : platform::FakeMidiOutTake(1))
            joined.insert(joined.end(), m.bytes.begin(), m.bytes.end());
        platform::SleepMilliseconds(1);
    }
    EXPECT_EQ(joined, last) << rounds << " rounds, " << arrived << " pieces arrived during them";
}

} // namespace
