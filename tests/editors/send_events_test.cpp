// Single events through environment objects: what reaches the engine's queue, and what leaves
// on the Capture port.
#include "arrange_fixture.h"

#include "editors/send_events.h"
#include "midiengine/job_queue.h"
#include "midiengine/playback.h"
#include "midiengine/realtime_thread.h"

#include "platform/core/clock.h"

#include <cstring>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

constexpr int kCaptureOut = 2;

struct Sent {
    int job;
    int32_t object;
    uint8_t status, data1, value;
    std::vector<uint8_t> units;
};
std::vector<Sent> g_sent;
int g_waits = 0;

// Takes the place of play_job: a is the event's address and b the object number. The bytes are
// copied at once, so the checks do not depend on the queue's memory after the job.
void record_job(int job, intptr_t a, intptr_t b, intptr_t, intptr_t) {
    const auto* e = reinterpret_cast<const uint8_t*>(a);
    Sent s{job, int32_t(b), e[0], uint8_t(e[5] & 0x7F), e[4], {}};
    // Copies units of six bytes up to the end word 0x7fffffff; the limit of 60 bytes, ten units,
    // bounds the loop when no end word follows.
    for (const uint8_t* u = e; platform::le32(u) != 0x7fffffffu && s.units.size() < 60; u += 6)
        s.units.insert(s.units.end(), u, u + 6);
    g_sent.push_back(s);
}

class SendEventsTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        song::SetEngineSongPointers(song);
        // Stopped so that the timer does not run jobs between a send and the test's own
        // RunMultitaskJobs().
        midi::StopRealtimeTimer();
        ResetSendEvents();
        SendEvents().drain = [] { midi::RunMultitaskJobs(); };
        // Counts instead of sleeping, so a test can check that the wait was asked for without
        // losing time.
        SendEvents().wait_two_ticks = [] { ++g_waits; };
        g_sent.clear();
        g_waits = 0;
        saved_ = midi::MultitaskJobHooks().play_job;
        midi::MultitaskJobHooks().play_job = record_job;
    }
    void TearDown() override {
        // The hook is global, so the saved function goes back before the next test; record_job
        // would otherwise keep taking the jobs.
        midi::MultitaskJobHooks().play_job = saved_;
        SendEvents().drain = nullptr;
        SendEvents().wait_two_ticks = nullptr;
        ArrangeTest::TearDown();
    }
    int32_t Instrument() {
        // Object 0 stands for none in the engine: the instrument never takes that number.
        if (song::TableByteSize(song::kTableEnvironment) < 8)
            environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        // An object's number is its slot's offset from the start of the environment table, so the
        // first slot is number 0.
        const int32_t n = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        uint8_t* o = Obj(n);
        o[142] = 0;
        o[143] = kCaptureOut;
        return n;
    }
    int32_t Fader(uint8_t status, uint8_t data, int mode) {
        song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeFader, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        const int32_t n = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        uint8_t* o = Obj(n);
        // The fader's output definition has its status at byte 142, the data 1 number at 147 and
        // the output mode at 155.
        o[142] = status;
        o[147] = data;
        o[155] = uint8_t(mode);
        return n;
    }
    uint8_t* Obj(int32_t n) { return song->ptr(song::EnvObjectByNumber(n)); }
    void (*saved_)(int, intptr_t, intptr_t, intptr_t, intptr_t) = nullptr;
};

TEST_F(SendEventsTest, ValuesAreMaskedForMidiAndLimitedForFaders) {
    const int32_t inst = Instrument();
    struct Case {
        int status, value;
        uint8_t sent;
    } cases[] = {{0xB0, 300, 44}, {0x50, 300, 255}, {0xB0, -5, 0}, {0x90, 127, 127}};
    // 300 & 0x7F is 44 for a MIDI status, while 0x50 stops at 255. A value of -5 gives 0, not the
    // 123 that a mask alone would give.
    for (const Case& c : cases) {
        g_sent.clear();
        SendEventThroughObject(inst, 0, 0, nullptr, c.status, 7, c.value, 256);
        midi::RunMultitaskJobs();
        ASSERT_FALSE(g_sent.empty()) << c.status;
        EXPECT_EQ(g_sent[0].value, c.sent) << c.status << " " << c.value;
        EXPECT_EQ(g_sent[0].job, kJobThruEvent);
        EXPECT_EQ(g_sent[0].object, inst);
    }
    g_sent.clear();
    SendEventThroughObject(inst, 0, 0, nullptr, 0x40, 1, 1, 0);
    midi::RunMultitaskJobs();
    EXPECT_TRUE(g_sent.empty()) << "kinds below 0x50 are not sent";
    // A negative object is the last one that sent; none yet sends nothing.
    SendEventThroughObject(-1, 0, 0, nullptr, 0xB0, 1, 1, 0);
    midi::RunMultitaskJobs();
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(SendEventsTest, FourteenBitAndVectorDefinitions) {
    const int32_t inst = Instrument();
    auto controllers = [] {
        std::vector<int> out;
        midi::RunMultitaskJobs();
        for (const Sent& s : g_sent)
            out.push_back(s.data1);
        g_sent.clear();
        return out;
    };
    // In 14-bit mode MIDI controllers 0 to 31 have a partner 32 higher for the low seven bits: 20
    // goes out with 52. Controller 100 has none, so one message is sent.
    SendSequenceEventThroughObject(Fader(0xB0, 20, kOutputMode14Bit), inst, 1000, 0);
    EXPECT_EQ(controllers(), (std::vector<int>{20, 52}));
    SendSequenceEventThroughObject(Fader(0xB0, 100, kOutputMode14Bit), inst, 1000, 0);
    EXPECT_EQ(controllers(), (std::vector<int>{100}));
    // 14-bit pitch bend: the low seven bits as data 1.
    SendSequenceEventThroughObject(Fader(0xE0, 0, kOutputMode14Bit), inst, 0x2001, 0);
    midi::RunMultitaskJobs();
    ASSERT_EQ(g_sent.size(), 1u);
    // 0x2001 splits into its low seven bits, 1, and 0x2001 >> 7, which is 0x40.
    EXPECT_EQ(g_sent[0].data1, 1);
    EXPECT_EQ(g_sent[0].value, 0x40);
    g_sent.clear();

    const int32_t vec = Fader(0xB0, 7, 0);
    Obj(vec)[154] = kStyleVector;
    Obj(vec)[148] = 0xB0;
    Obj(vec)[153] = 7;
    platform::put_le16(Obj(vec) + environment::envobj::kCableOffset, 170);
    SendSequenceEventThroughObject(vec, inst, 127, 0);
    midi::RunMultitaskJobs();
    ASSERT_EQ(g_sent.size(), 4u);
    const uint8_t want[4] = {127, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_sent[size_t(i)].value, want[i]);
        EXPECT_EQ(g_sent[size_t(i)].status, 0xB0 + i) << "four consecutive definitions";
    }
    EXPECT_EQ(Obj(vec)[166], 127);
    EXPECT_EQ(Obj(vec)[174], 0);
}

TEST_F(SendEventsTest, ASysExDefinitionSendsTheObjectsStoredStringEventByEvent) {
    const int32_t inst = Instrument();
    song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeFader, -1, -1, 200);
    ASSERT_NE(slot, 0u);
    const int32_t n = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    uint8_t* o = Obj(n);
    o[142] = 0xF0;
    // This bit selects the stored string; cleared below, the same definition sends a single
    // message.
    o[138] |= 0x40;
    // F0 43 10 4C ... F7: a first unit, one continuation that ends it, then a second message and
    // the end unit.
    const uint8_t list[] = {0xF0,        0,    0,    0,    0x10, 0x43, 0x4C, 0,    0x7F, 0x80,
                            0x80 | 0xF7, 0x83, 0xF0, 0,    0,    0,    0x7E, 0x7F, 0xF7, 0,
                            0,           0x80, 0x80, 0x81, 0xFF, 0xFF, 0xFF, 0x7F, 0,    0};
    std::memcpy(o + 170, list, sizeof list);
    // The cable offset moves behind the string, to 170 + 30 = 200, so that the string is not taken
    // for cables.
    platform::put_le16(o + environment::envobj::kCableOffset, uint16_t(170 + sizeof list));
    SendSequenceEventThroughObject(n, inst, 64, 0);
    midi::RunMultitaskJobs();
    ASSERT_EQ(g_sent.size(), 2u);
    for (const Sent& m : g_sent) {
        EXPECT_EQ(m.status, 0xF0);
        EXPECT_EQ(m.object, inst);
    }
    EXPECT_EQ(g_sent[0].data1, 0x43);
    EXPECT_EQ(g_sent[1].data1, 0x7F);
    // The list is 30 bytes, five units; the end unit is not counted, which leaves 4 * 6.
    EXPECT_EQ(SendEvents().byte_counter, 24) << "six bytes a unit";
    // Without the flag the definition is a plain message again.
    g_sent.clear();
    Obj(n)[138] &= uint8_t(~0x40);
    SendSequenceEventThroughObject(n, inst, 64, 0);
    midi::RunMultitaskJobs();
    EXPECT_EQ(g_sent.size(), 1u);
}

TEST_F(SendEventsTest, AStoppedNotePreviewLeavesTheCapturePortAsNoteOnThenNoteOff) {
    midi::OpenMidiPorts();
    // SetUp put record_job here, which would swallow the events; the real player must run for
    // bytes to reach the port.
    midi::MultitaskJobHooks().play_job = saved_;
    if (!midi::MultitaskJobHooks().play_job) midi::InstallPlaybackFeed();
    const int32_t inst = Instrument();
    midi::ScheduledJobsDirectOn();
    // Discards what was captured earlier, so the wait below counts only messages from here on.
    platform::MidiCaptureTake();
    SendEventThroughObject(inst, 0, 0, nullptr, 0x90, 60, 100, 0);
    // The engine's own thread may be the one that ran the jobs: wait for both messages.
    std::vector<std::vector<uint8_t>> got;
    // Two seconds at most: a lost message ends in the size check, not in an endless loop.
    const uint64_t until = platform::MicrosecondsNow() + 2000000;
    // The mask 0xE0 lets 0x80 to 0x9F through, note-off and note-on for all 16 channels; key 60
    // picks this note.
    while (got.size() < 2 && platform::MicrosecondsNow() < until) {
        midi::RunMultitaskJobs();
        // Only this note: other programs playing into the same ports under a parallel run pass too.
        for (const auto& m : platform::MidiCaptureTake())
            if (m.bytes.size() == 3 && (m.bytes[0] & 0xE0) == 0x80 && m.bytes[1] == 60)
                got.push_back(m.bytes);
    }
    // Switched off before the ASSERT, which would otherwise leave direct mode on when it fails.
    midi::ScheduledJobsDirectOff();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::vector<uint8_t>{0x90, 60, 100}));
    // MIDI treats a note-on with velocity 0 as a note-off, so either form counts.
    EXPECT_TRUE(got[1] == (std::vector<uint8_t>{0x90, 60, 0}) ||
                got[1] == (std::vector<uint8_t>{0x80, 60, 0}));
    EXPECT_EQ(g_waits, 1) << "the note-off waits two ticks";
}

} // namespace
