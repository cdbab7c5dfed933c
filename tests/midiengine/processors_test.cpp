/*
 * Checks what the object processors do to MIDI events sent through cables between song objects. A
 * test makes objects, writes their settings straight into the object's bytes, sends an event and
 * looks at what arrives at the No Output sinks, where capture records it in g_seen and g_last.
 * Events a processor schedules for later wait as nodes in the play list, which EventNodes lists
 * and RunNodes plays in order of position. An event is a row of six-byte units with the status in
 * byte 0, the second data byte in byte 4 and the first in byte 5. Byte pointers from Obj are
 * fetched again after cables are added, because an earlier pointer may no longer be right.
 */
#include "engine_fixture.h"
#include "midiengine/job_queue.h"
#include "midiengine/object_processors.h"
#include "testsupport/alloc_counter.h"

using namespace enginetest;
using namespace mizar::midi;

namespace {

// Goes into byte 143 of an instrument, so that its notes leave on the port whose bytes
// MidiCaptureTake returns.
constexpr int kCaptureOut = 2;

// What reached the No Output objects: (object, status, key, value) per event.
struct Seen {
    // Compared as an address with Obj(sink) or Obj(sink2), which tells which cable an event took.
    uint8_t* object;
    uint8_t status, key, value;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> g_seen;

// Room for ten units. It holds one event, so a test that needs the bytes must read them before the
// next event arrives.
uint8_t g_last[60]; // the units of the last event seen

// Stands in as the processor of the No Output type. It copies the event unit by unit until the end
// unit or a full buffer, then adds one short entry to g_seen.
void capture(const uint8_t* event, uint8_t* object) {
    // The event's units up to and with its end unit: a forwarded copy is no longer than that.
    size_t n = 0;
    while (n + 6 <= sizeof g_last) {
        std::memcpy(g_last + n, event + n, 6);
        n += 6;
        // n has already moved on, so the unit just copied starts at n - 6. The top bit of its
        // first four bytes, read as a little-endian word, tells whether the event goes on: a
        // length of 61440 is stored as 0xFFFF1000 and continues, the end unit FF FF FF 7F reads
        // 0x7FFFFFFF and stops. The first unit is exempt, since it holds the status and position.
        uint32_t w = platform::le32(event + n - 6);
        if (n > 6 && !(w & 0x80000000u)) break;
    }
    // Entries beyond the reserved room are dropped, because growing the vector would allocate and
    // spoil the allocation test.
    if (g_seen.size() < g_seen.capacity()) g_seen.push_back({object, event[0], event[5], event[4]});
}

// The base for the processor tests. It routes the No Output type to capture, offers two sinks to
// tell cables apart, and builds and sends events.
class ProcessorTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_seen.clear();
        // clear keeps the capacity, and this reserve makes sure of 256 entries before the first
        // event.
        g_seen.reserve(256);
        SetObjectProcessor(environment::kEnvTypeNoOutput, capture);
        sink = Make(environment::kEnvTypeNoOutput);
        sink2 = Make(environment::kEnvTypeNoOutput);
    }
    void TearDown() override {
        // capture is taken off the type before the base class tears down, so it does not stay
        // hooked after the test.
        SetObjectProcessor(environment::kEnvTypeNoOutput, nullptr);
        EngineTest::TearDown();
    }
    // Hands the event to object n as a cable from another object would.
    void Send(int32_t n, const std::vector<uint8_t>& ev) {
        // The budget is filled again for each send, so the handovers of earlier events in a long
        // loop do not use it up.
        SetRoutingBudget(kRoutingBudget);
        SetCurrentDestination(n);
        DispatchToObjectProcessor(ev.data(), Obj(n));
    }
    std::vector<uint8_t> Note(uint8_t status, uint8_t key, uint8_t velocity) {
        return Units({{status, 0, 0, 0, velocity, key}});
    }
    std::vector<uint8_t> NoteWithLength(uint8_t key, uint8_t velocity, int32_t length) {
        // A length is stored negated, which sets the top bit and marks the unit as part of the
        // event. 61440 becomes 0xFFFF1000, written low byte first as 00 10 FF FF.
        uint32_t w = uint32_t(-length);
        return Units({{0x90, 0, 0, 0, velocity, key},
                      {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24), 0, 0}});
    }
    int32_t sink = 0, sink2 = 0;
};

TEST_F(ProcessorTest, InstrumentLimitsTransposeAndChannel) {
    int32_t inst = Make(environment::kEnvTypeInstrument, sink);
    struct Case {
        int8_t transpose, vel_low, key_low, channel;
        uint8_t status, key, value;
        bool passes;
        uint8_t out_status, out_key, out_value;
    } cases[] = {
        {24, 0, 0, -1, 0x90, 120, 100, true, 0x90, 120, 100}, // 144 lowered by two octaves
        {-20, 0, 0, -1, 0x90, 5, 100, true, 0x90, 9, 100},    // -15 raised by two octaves
        {0, 64, 0, -1, 0x90, 60, 40, false, 0, 0, 0},         // below the velocity limits
        {0, 64, 0, -1, 0x80, 60, 40, true, 0x80, 60, 40},     // its note-off passes
        {0, 64, 0, -1, 0x90, 60, 0, true, 0x90, 60, 0},       // so does a note-on of 0
        {0, 0, 30, -1, 0x80, 20, 0, false, 0, 0, 0},          // outside the key limits
        {12, 0, 0, 5, 0x92, 60, 100, true, 0x95, 72, 100},    // channelized
        {12, 0, 0, 5, 0xB2, 60, 100, true, 0xB5, 60, 100},    // controllers keep their number
    };
    for (const Case& c : cases) {
        // The casts keep the bit pattern of negative settings: a transpose of -20 is stored as 236
        // and a channel of -1, meaning no change, as 255.
        uint8_t* o = Obj(inst);
        o[145] = uint8_t(c.transpose);
        o[156] = uint8_t(c.vel_low);
        o[150] = uint8_t(c.key_low);
        o[142] = uint8_t(c.channel);
        g_seen.clear();
        auto ev = Note(c.status, c.key, c.value);
        auto before = ev;
        Send(inst, ev);
        EXPECT_EQ(ev, before) << "the caller's event is left as it was";
        if (!c.passes) {
            EXPECT_TRUE(g_seen.empty()) << int(c.key);
            continue;
        }
        ASSERT_EQ(g_seen.size(), 1u) << int(c.key);
        EXPECT_EQ(g_seen[0], (Seen{Obj(sink), c.out_status, c.out_key, c.out_value})) << int(c.key);
    }
}

TEST_F(ProcessorTest, InstrumentKeepsProgramBankAndLastStatusInItsTail) {
    int32_t inst = Make(environment::kEnvTypeInstrument, sink);
    // A program change carries its number in the second data byte, offset 4, with 0 in the first.
    // That is why 17 is passed where a note has its velocity.
    Send(inst, Note(0xC3, 0, 17));
    Send(inst, Note(0xB3, 32, 9));
    uint8_t* o = Obj(inst);
    EXPECT_EQ(o[154] & 0x7f, 17);
    EXPECT_EQ(o[154] & 0x80, 0x80) << "the kept bit stays";
    EXPECT_EQ(o[173], 9);
    EXPECT_EQ(o[174], 0xB3);
    // The three bits together are 0xB00. They are compared as a whole, so an extra flag would fail
    // the test too.
    EXPECT_EQ(platform::le32(o + 206), 0x800u | 0x200u | 0x100u);
    EXPECT_EQ(g_seen.size(), 2u);
}

// An instrument with no cable sends to its port instead. Transpose 2 turns key 60 into 62, and
// channel byte 3 turns status 0x90 into 0x93.
TEST_F(ProcessorTest, InstrumentPortSendLeavesOnTheCapturePort) {
    int32_t inst = Make(environment::kEnvTypeInstrument);
    Obj(inst)[142] = 3;
    Obj(inst)[143] = kCaptureOut;
    Obj(inst)[145] = 2;
    OpenMidiPorts();
    StopRealtimeTimer();
    ScheduledJobsDirectOn();
    // Empties the capture, so that nothing sent while the ports opened is counted as the
    // instrument's output.
    platform::MidiCaptureTake();
    Send(inst, Note(0x90, 60, 100));
    ScheduledJobsDirectOff();
    auto got = platform::MidiCaptureTake();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0x93, 62, 100}));
}

TEST_F(ProcessorTest, GuardStopsACableRingAtTheFirstObjectReachedAgain) {
    int32_t a = Make(environment::kEnvTypeMidiClick);
    // b is cabled to a at once, while a gets its cable to b afterwards, since b has to exist
    // first. That closes the ring.
    int32_t b = Make(environment::kEnvTypeMidiClick, a);
    AddCable(a, int16_t(b));
    Routing() = {};
    Send(a, Note(0x90, 60, 1));
    EXPECT_EQ(Routing().handovers, 3u) << "a, b, and a again, which is guarded";
    EXPECT_EQ(Routing().budget_drops, 0u);
    // A guard left set would make a look as if it were already being visited when the next event
    // comes.
    EXPECT_EQ(Obj(a)[138] & 0x20, 0) << "the guard is cleared afterwards";
}

TEST_F(ProcessorTest, ChannelSplitterSendsUnconnectedChannelsToSum) {
    // Cable 0 is SUM and cable n belongs to channel n. Status 0x92 is channel 3, whose cable goes
    // to object 0, which means unconnected, so its note falls back to cable 0 and sink.
    int32_t split = Make(environment::kEnvTypeChannelSplitter);
    ASSERT_GE(ObjectCableCount(Obj(split)), 4);
    SetCable(split, 0, int16_t(sink));  // SUM
    SetCable(split, 1, int16_t(sink2)); // channel 1
    SetCable(split, 3, 0);              // channel 3 unconnected
    Send(split, Note(0x90, 60, 1));
    Send(split, Note(0x92, 61, 1));
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].object, Obj(sink2));
    EXPECT_EQ(g_seen[1].object, Obj(sink));
}

TEST_F(ProcessorTest, MonitorAndKeyboardRings) {
    int32_t mon = Make(environment::kEnvTypeMonitor, sink);
    // The ring has 32 slots and the index moves on before it writes, so note i lands in slot (i +
    // 1) modulo 32. Note 0 goes to slot 1, note 31 to slot 0 and note 32 to slot 1 again. Each
    // slot is six bytes from offset 162, with the key in its byte 5.
    for (int i = 0; i < 33; ++i)
        Send(mon, Note(0x90, uint8_t(i), 1));
    uint8_t* o = Obj(mon);
    EXPECT_EQ(o[162 + 6 * 1 + 5], 32) << "the 33rd event replaced the first in slot 1";
    EXPECT_EQ(o[162 + 6 * 2 + 5], 1);
    EXPECT_EQ(o[162 + 6 * 0 + 5], 31);
    EXPECT_EQ(g_seen.size(), 33u);
    o[160] = 77; // a damaged index restarts the ring
    Send(mon, Note(0x90, 99, 1));
    EXPECT_EQ(o[160], 0);
    EXPECT_EQ(o[162 + 5], 99);

    int32_t kb = Make(environment::kEnvTypeKeyboard, sink);
    Send(kb, Note(0x90, 60, 90));
    Send(kb, Note(0x80, 60, 0));
    uint8_t* k = Obj(kb);
    // The keyboard's ring holds one byte per event, the key with bit 0x80 set for a note-on. The
    // first write lands in slot 1 here as well.
    EXPECT_EQ(k[184 + 1], 60 | 0x80);
    EXPECT_EQ(k[184 + 2], 60);
    // The 16-bit index is pushed far out of range. The next note must bring it back to 0 instead
    // of writing beyond the object.
    platform::put_le16(k + 180, 5000);
    Send(kb, Note(0x90, 61, 90));
    EXPECT_EQ(platform::le16(k + 180), 0u);
}

// The event nodes queued by the last processor call, in list order.
std::vector<PlayTrackNode*> EventNodes() {
    // Walks from the head to the end marker and leaves out nodes that carry no event or are no
    // longer active. The pointers are borrowed from the play list, so the list has to be taken
    // again after a reset or a run.
    std::vector<PlayTrackNode*> out;
    for (PlayTrackNode* n = PlayListHead(); n && n != PlayListEnd(); n = static_cast<PlayTrackNode*>(n->next))
        if (n->event_node && n->active) out.push_back(n);
    return out;
}

TEST_F(ProcessorTest, DelayLineSchedulesTransposedRepeats) {
    int32_t dl = Make(environment::kEnvTypeDelayLine, sink);
    uint8_t* o = Obj(dl);
    o[142] = 0x80; // no original
    o[145] = 3;
    // The time between repeats. Repeat k comes at k * 61440 after the current position, 12 * k
    // keys higher and 20 * k softer: the third is key 96 with velocity 40.
    platform::put_le32(o + 148, 61440);
    o[152] = 12;
    o[153] = uint8_t(-20);
    // Repeats are scheduled from this position, so it must be set before the event is sent.
    OutputSettings().current_play_position = kBar1;
    Send(dl, Note(0x90, 60, 100));
    EXPECT_TRUE(g_seen.empty());
    auto nodes = EventNodes();
    ASSERT_EQ(nodes.size(), 3u);
    const int keys[] = {72, 84, 96}, velocities[] = {80, 60, 40};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(nodes[size_t(k)]->next_position, kBar1 + 61440 * (k + 1));
        EXPECT_EQ(nodes[size_t(k)]->copy[5], keys[k]);
        EXPECT_EQ(nodes[size_t(k)]->copy[4], velocities[k]);
    }
    // When due, a repeat reaches the cable's destination.
    nodes[0]->routine(nodes[0]->copy.data(), nodes[0]->argument);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], (Seen{Obj(sink), 0x90, 72, 80}));

    // Drops the repeats still queued from the first half, so that the count of two below covers
    // the new event alone.
    ResetPlaybackFeed();
    g_seen.clear();
    o = Obj(dl);
    o[142] = 0; // the original passes on cable 0
    o[145] = 2;
    Send(dl, Note(0x80, 120, 0));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].key, 120);
    nodes = EventNodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->copy[5], 120) << "132 lowered by an octave";
    // The second repeat would be 120 + 24 = 144, and lowering by octaves brings that to 120 too.
    EXPECT_EQ(nodes[1]->copy[5], 120);
}

TEST_F(ProcessorTest, VoiceLimiterStealsByPriority) {
    struct Case {
        uint8_t priority;
        // 64 is both the oldest and the highest of the held keys, so priorities 0 and 2 give the
        // same answer here. Priority 1 takes 60, the lowest.
        uint8_t released;
    } cases[] = {{0, 64}, {1, 60}, {2, 64}}; // held: 64 first, then 60
    for (const Case& c : cases) {
        int32_t vl = Make(environment::kEnvTypeVoiceLimiter, sink);
        Obj(vl)[143] = c.priority;
        // At most two voices may sound, so the third note-on has to push one out.
        Obj(vl)[144] = 2;
        g_seen.clear();
        Send(vl, Note(0x90, 64, 100));
        Send(vl, Note(0x90, 60, 100));
        Send(vl, Note(0x90, 67, 100));
        // Two note-ons, then the end of the stolen key as a note-on with velocity 0, then the new
        // note. The end comes first, so the limit holds at the receiver as well.
        ASSERT_EQ(g_seen.size(), 4u) << int(c.priority);
        EXPECT_EQ(g_seen[2], (Seen{Obj(sink), 0x90, c.released, 0})) << int(c.priority);
        EXPECT_EQ(g_seen[3].key, 67);
        // Byte 147 follows the sounding voices: still 2 after the steal, since one went and one
        // came, and 1 once 67 is released.
        EXPECT_EQ(int8_t(Obj(vl)[147]), 2);
        // The stolen key's own note-off no longer passes.
        Send(vl, Note(0x80, c.released, 0));
        EXPECT_EQ(g_seen.size(), 4u);
        Send(vl, Note(0x80, 67, 0));
        EXPECT_EQ(g_seen.size(), 5u);
        EXPECT_EQ(int8_t(Obj(vl)[147]), 1);
    }
}

TEST_F(ProcessorTest, VoiceLimiterDropsQuietNotesAndSurvivesADamagedRing) {
    int32_t vl = Make(environment::kEnvTypeVoiceLimiter, sink);
    Obj(vl)[145] = 10;
    Send(vl, Note(0x90, 60, 5));
    // The note-off is dropped as well, because its note was refused and no voice is held for key
    // 60.
    Send(vl, Note(0x80, 60, 0));
    EXPECT_TRUE(g_seen.empty());
    platform::put_le16(Obj(vl) + 182, 999);
    Send(vl, Note(0x90, 61, 50));
    EXPECT_EQ(Obj(vl)[150], 61) << "an index out of range restarts at 0";
}

TEST_F(ProcessorTest, ChordMemorizerPlaysTheSlotOfTheKey) {
    int32_t cm = Make(environment::kEnvTypeChordMemorizer, sink);
    uint8_t* o = Obj(cm);
    // The base key counts from 1, so 8 is G. Slots run upwards from there: key 67 is G and takes
    // slot 0, and key 72 is C, five semitones above a G, and takes slot 5.
    o[144] = 8; // G
    o[147] = 2;
    // Writes one slot of 14 bytes: a 16-bit count, then up to 12 signed offsets from the played
    // key.
    auto set_slot = [&](int slot, std::vector<int8_t> offsets) {
        uint8_t* p = o + 148 + 14 * slot;
        platform::put_le16(p, uint16_t(offsets.size()));
        for (size_t i = 0; i < offsets.size(); ++i)
            p[2 + i] = uint8_t(offsets[i]);
    };
    set_slot(0, {0, 4, 7});
    set_slot(5, {0, 3, 70});
    Send(cm, Note(0x90, 67, 100));
    Send(cm, Note(0x80, 72, 0));
    Send(cm, Note(0x90, 30, 1)); // outside the limits: passes alone
    std::vector<uint8_t> keys;
    for (auto& s : g_seen) {
        keys.push_back(s.key);
        // Byte 147 sets the channel of what leaves, and the key that passes alone gets it too.
        EXPECT_EQ(s.status & 15, 2);
    }
    EXPECT_EQ(keys, (std::vector<uint8_t>{67, 71, 74, 72, 75, 30})) << "72 + 70 is skipped";

    // CableSplit: one note per cable, the rest on the last.
    AddCable(cm, int16_t(sink2));
    o = Obj(cm);
    // With two cables the chord's first note goes to sink, and the second and third both go to
    // sink2.
    o[146] = 1;
    g_seen.clear();
    Send(cm, Note(0x90, 67, 100));
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].object, Obj(sink));
    EXPECT_EQ(g_seen[1].object, Obj(sink2));
    EXPECT_EQ(g_seen[2].object, Obj(sink2));
}

// Sends notes through four processors in a row, delay line, instrument, chord memorizer and voice
// limiter, and expects no memory to be allocated on the way.
TEST_F(ProcessorTest, ProcessorsDoNotAllocate) {
    int32_t vl = Make(environment::kEnvTypeVoiceLimiter, sink);
    int32_t cm = Make(environment::kEnvTypeChordMemorizer, vl);
    int32_t inst = Make(environment::kEnvTypeInstrument, cm);
    int32_t dl = Make(environment::kEnvTypeDelayLine, inst);
    // Both events are built before counting starts, because building their vectors allocates.
    auto on = NoteWithLength(60, 100, 61440);
    auto off = Note(0x80, 60, 0);
    mizar::test::StartCountingAllocations();
    for (int i = 0; i < 20; ++i) {
        Send(dl, on);
        Send(dl, off);
    }
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
    // Proves that notes really came through. A chain that dropped its input would pass the
    // allocation check for the wrong reason.
    EXPECT_FALSE(g_seen.empty());
}

TEST(EngineRandom, FollowsTheMultiplicativeSequence) {
    SetEngineRandomSeed(1);
    // Seed 1 is multiplied by 16807 at each step, so the second value is its square, 282475249.
    EXPECT_EQ(EngineRandomNext(), 16807u);
    EXPECT_EQ(EngineRandomNext(), 282475249u);
    SetEngineRandomSeed(0x7fff);
    for (int i = 0; i < 100; ++i)
        EXPECT_LE(EngineRandomUpTo(6), 6);
    // A span whose start and end are the same gives the start value 5 and must not divide by its
    // zero length.
    EXPECT_EQ(InterpolateAtPosition(0x1000, 0, 0, 5, 10, 0, 100, 0), 5);
    // 0x807F is just over half of 0x10000. 100 * 0x807F / 0x10000 is 50.2, which comes out as 50.
    EXPECT_EQ(InterpolateAtPosition(0x8000 | 0x7f, 0, 0x10000, 0, 100, 0, 100, 0), 50);
    // The position lies beyond the end of the span, and the upper limit 80 holds although the end
    // value is 100.
    EXPECT_EQ(InterpolateAtPosition(0x20000, 0, 0x10000, 0, 100, 0, 80, 0), 80);
}

} // namespace

namespace {

// Runs the event nodes in position order as the feed would, up to `limit` of them.
void RunNodes(int limit) {
    // The limit is needed because a routine may queue the next node, and an arpeggio that repeats
    // would keep the loop going.
    for (int i = 0; i < limit; ++i) {
        PlayTrackNode* first = nullptr;
        // The list is fetched anew in each round, since the routine just run may have added nodes.
        // Of nodes at the same position the first in the list wins.
        for (PlayTrackNode* n : EventNodes())
            if (!first || n->next_position < first->next_position) first = n;
        if (!first) return;
        // Cleared before the routine runs. Otherwise EventNodes would return the same node in the
        // next round.
        first->active = false;
        uint32_t w = platform::le32(first->copy.data());
        // The first four bytes share position and status: the low byte keeps the status and the
        // rest takes the position. A position of 0x3C000 and status 0x90 give 0x3C090.
        platform::put_le32(first->copy.data(), uint32_t(first->next_position & ~0xff) | (w & 0xff));
        OutputSettings().current_play_position = first->next_position;
        first->routine(first->copy.data(), first->argument);
    }
}

TEST_F(ProcessorTest, ArpeggioUpWithoutRepeatPlaysEachKeyOnceOnTheSnapGrid) {
    int32_t arp = Make(environment::kEnvTypeArpeggio, sink);
    uint8_t* o = Obj(arp);
    o[146] = 10; // 1/16
    o[147] = 4;  // snap to quarters
    o[149] = 0;  // no repeat
    o[148] = 10;
    s->data()[230] = 1;
    // 100 past the bar is off the grid, so the first note waits for the next quarter, 245760 after
    // the bar.
    OutputSettings().current_play_position = kBar1 + 100;
    for (uint8_t key : {64, 60, 67})
        Send(arp, Note(0x90, key, 90));
    EXPECT_TRUE(g_seen.empty()) << "held, not yet played";
    auto nodes = EventNodes();
    // Three held keys share one queued node, and playing it queues the next step.
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->next_position, kBar1 + 245760);
    RunNodes(10);
    std::vector<uint8_t> keys;
    for (auto& n : g_seen)
        keys.push_back(n.key);
    // The keys were pressed as 64, 60, 67 but play from low to high.
    EXPECT_EQ(keys, (std::vector<uint8_t>{60, 64, 67}));
    EXPECT_EQ(Obj(arp)[152], 0) << "stopped at the end of the range";
    EXPECT_TRUE(EventNodes().empty());

    // Remote control: the block from "Ctrl Base" sets Res and Repeat; out of range is ignored.
    o = Obj(arp);
    o[159] = 20;
    // The controller's distance from the base picks the byte: 23 - 20 = 3 is Res at byte 146 and
    // 26 - 20 = 6 is Repeat at byte 149. A Res of 5 ends up as 4. Controller 19 lies below the
    // base.
    Send(arp, Note(0xB0, 23, 5));
    Send(arp, Note(0xB0, 26, 1));
    Send(arp, Note(0xB0, 19, 9));
    EXPECT_EQ(o[146], 4);
    EXPECT_EQ(o[149], 1);
    EXPECT_EQ(o[150], 0);
    EXPECT_EQ(g_seen.size(), 3u) << "remote controllers do not pass";
}

TEST_F(ProcessorTest, ArpeggioUpDownTurnsAndPlaysTheEndKeyAgain) {
    int32_t arp = Make(environment::kEnvTypeArpeggio, sink);
    uint8_t* o = Obj(arp);
    o[150] = 2; // UpDn
    o[142] = 100;
    s->data()[230] = 1;
    OutputSettings().current_play_position = kBar1;
    Send(arp, Note(0x90, 60, 90));
    Send(arp, Note(0x90, 64, 90));
    // Six nodes give six notes: up 60 64, down 64 60, up 60 64. The key at each turn therefore
    // sounds twice in a row.
    RunNodes(6);
    std::vector<uint8_t> keys;
    for (auto& n : g_seen)
        if (n.value) {
            keys.push_back(n.key);
            EXPECT_EQ(n.value, 100) << "the fixed velocity";
        }
    EXPECT_EQ(keys, (std::vector<uint8_t>{60, 64, 64, 60, 60, 64}));
}

} // namespace

namespace {

// Adds helpers that write a transformer's settings. Its condition and operation blocks are 18
// bytes each; the tests use the one for the status at 178, for the channel at 196 and for the
// second data byte at 232.
class TransformerTest : public ProcessorTest {
protected:
    int32_t Transformer(int mode) {
        int32_t n = Make(environment::kEnvTypeTransformer, sink);
        Obj(n)[280] = uint8_t(mode);
        return n;
    }
    // Block at `block`: condition, operation, condition A/B, operation A/B.
    void Block(int32_t n, uint32_t block, uint8_t cond, uint8_t op, int32_t ca, int32_t cb, int32_t oa,
               int32_t ob = 0) {
        uint8_t* p = Obj(n) + block;
        // Layout of a block: two single bytes, then four 32-bit little-endian values, 2 + 4 * 4 =
        // 18 bytes in all.
        p[0] = cond;
        p[1] = op;
        platform::put_le32(p + 2, uint32_t(ca));
        platform::put_le32(p + 6, uint32_t(cb));
        platform::put_le32(p + 10, uint32_t(oa));
        platform::put_le32(p + 14, uint32_t(ob));
    }
};

TEST_F(TransformerTest, FixStatusTurnsANoteAndItsLaterEndIntoControllers) {
    int32_t t = Transformer(0);
    Block(t, 178, 1, 1, 0x90, 0, 0xB0); // status = note: fix to controller
    OutputSettings().current_play_position = kBar1;
    // The note carries its length, so no note-off will follow. The transformer has to queue the
    // end itself, or the receiver would get the first controller and no closing one.
    Send(t, NoteWithLength(60, 100, 61440));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], (Seen{Obj(sink), 0xB0, 60, 100}));
    auto nodes = EventNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->next_position, kBar1 + 61440);
    RunNodes(1);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1], (Seen{Obj(sink), 0xB0, 60, 0})) << "the note's end as a controller of 0";
}

TEST_F(TransformerTest, ModesOrderCopiesAndFilter) {
    struct Case {
        int mode;
        std::vector<uint8_t> values; // second data bytes seen, in order
    } cases[] = {
        {0, {50}}, {1, {50}}, {2, {}}, {3, {100, 50}}, {4, {50, 100}},
    };
    for (const Case& c : cases) {
        int32_t t = Transformer(c.mode);
        // The factor is stored in ten-thousandths, so 5000 halves the velocity 100 to 50. The
        // modes then differ in what leaves: 0 and 1 the changed event, 2 nothing, 3 the original
        // before the changed one, 4 the reverse.
        Block(t, 232, 0, 7, 0, 0, 5000); // Mul 0.5 on velocities
        g_seen.clear();
        Send(t, Note(0x90, 60, 100));
        std::vector<uint8_t> values;
        for (auto& s : g_seen)
            values.push_back(s.value);
        EXPECT_EQ(values, c.values) << "mode " << c.mode;
    }
    // Non-matching events: mode 1 drops them, mode 0 passes them.
    int32_t t1 = Transformer(1), t0 = Transformer(0);
    // Both test notes are on the first channel, so the condition fails for both, and only the mode
    // decides which one passes.
    for (int32_t t : {t1, t0})
        Block(t, 196, 1, 0, 5, 0, 0); // channel 5 only
    g_seen.clear();
    Send(t1, Note(0x90, 60, 100));
    Send(t0, Note(0x90, 61, 100));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].key, 61);
}

TEST_F(TransformerTest, RemoteOperationValueAndAlternatingSplit) {
    int32_t t = Transformer(0);
    Block(t, 232, 0, 7, 0, 0, 0);
    Send(t, Units({{0x70, 0, 0, 0, 64, 127}}));
    // The value 0 to 127 is spread over 0 to 10000: 64 * 10000 / 127 is 5039.4, stored as 5039.
    // The event itself is used up and not sent on.
    EXPECT_EQ(platform::le32s(Obj(t) + 232 + 10), 5039);
    EXPECT_TRUE(g_seen.empty());

    // Mode 6 sends matching events to its two cables in turn, so three notes go to sink, sink2 and
    // sink.
    int32_t alt = Transformer(6);
    AddCable(alt, int16_t(sink2));
    for (int i = 0; i < 3; ++i)
        Send(alt, Note(0x90, uint8_t(60 + i), 1));
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].object, Obj(sink));
    EXPECT_EQ(g_seen[1].object, Obj(sink2));
    EXPECT_EQ(g_seen[2].object, Obj(sink));
}

TEST(TransformOperations, TableOfOperations) {
    struct Case {
        uint8_t cond, op;
        int32_t a, b, v, lo, hi, want;
    } cases[] = {
        {0, 1, 7, 0, 50, 0, 127, 7},       {0, 2, 100, 0, 50, 0, 127, 127},   // Fix; Add clamps
        {0, 6, 64, 0, 10, 0, 127, 118},    {0, 7, 5000, 0, 100, 0, 127, 50},  // Flip; Mul
        {0, 8, 0, 0, 33, 0, 127, 33},      {0, 8, 20000, 0, 100, 0, 127, 50}, // Div by 0; Div
        {0, 9, 5000, 10, 100, 0, 127, 60}, {0, 10, 20, 40, 50, 0, 127, 40},   // Scale; Range
        {5, 13, 10, 20, 12, 0, 127, 18},   {0, 13, 10, 20, 12, 0, 127, 115},  // Reverse
        {0, 14, 12, 0, 17, 0, 127, 12},    {0, 15, 12, 0, 3, 0, 127, 12},     // Quantize; Qua&Min
        {0, 16, 0, 0, 64, 0, 127, 64},                                        // Exponent 0: straight
    };
    // Some rows worked out: Flip gives 2 * 64 - 10 = 118, Scale 100 * 0.5 + 10 = 60, and Range
    // holds 50 at its upper bound 40. Dividing by 0 leaves the value as it is.
    for (const Case& c : cases) {
        uint8_t block[18] = {c.cond, c.op};
        // The same pair serves as condition and operation values, because Reverse takes its range
        // from the condition. With condition 5 it mirrors within 10 to 20, 10 + 20 - 12 = 18;
        // without one it uses the full range, 127 - 12 = 115.
        platform::put_le32(block + 2, uint32_t(c.a));
        platform::put_le32(block + 6, uint32_t(c.b));
        platform::put_le32(block + 10, uint32_t(c.a));
        platform::put_le32(block + 14, uint32_t(c.b));
        uint8_t ev[12] = {0x90};
        EXPECT_EQ(TransformOperation(ev, nullptr, c.v, block, c.lo, c.hi), c.want) << int(c.op);
    }
    uint8_t inside[18] = {5, 0};
    platform::put_le32(inside + 2, 10);
    platform::put_le32(inside + 6, 20);
    // Condition 5 includes its upper bound: 20 is inside and 21 is not.
    EXPECT_TRUE(TransformCondition(20, inside, nullptr));
    EXPECT_FALSE(TransformCondition(21, inside, nullptr));
    // Condition 7 looks the value up in the transformer's map, so with a null transformer it has
    // to answer false.
    inside[0] = 7;
    EXPECT_FALSE(TransformCondition(5, inside, nullptr)) << "Map without a transformer";
}

} // namespace

namespace {

// Builds faders byte by byte: status and first data byte of the output at 142 and 147, of the
// input at 148 and 153, the range at 158 and 159, and the current value as a signed 16-bit number
// at 166.
class FaderTest : public ProcessorTest {
protected:
    int32_t Fader(uint8_t out, uint8_t out1, uint8_t in, uint8_t in1, int lo, int hi, int value) {
        int32_t n = Make(environment::kEnvTypeFader, sink);
        uint8_t* f = Obj(n);
        f[142] = out;
        f[147] = out1;
        f[148] = in;
        f[153] = in1;
        f[158] = uint8_t(lo);
        f[159] = uint8_t(hi);
        platform::put_le16(f + 166, uint16_t(value));
        return n;
    }
    int Value(int32_t n) { return platform::le16s(Obj(n) + 166); }
};

TEST_F(FaderTest, SwitchFaderStepsAndRoutesToTheCableOfItsValue) {
    int32_t f = Fader(0x70, 48, 0xB0, 1, 0, 3, 3);
    // Make has already set cable 0, so these become cables 1 to 3, and the last of them leads to
    // sink2.
    for (int i = 0; i < 3; ++i)
        AddCable(f, int16_t(i == 2 ? sink2 : sink));
    ASSERT_EQ(ObjectCableCount(Obj(f)), 4);
    Send(f, Note(0x90, 60, 1));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].object, Obj(sink2)) << "cable 3";
    // On the input controller 127 means one step up and 126 one step down, and both wrap around
    // within 0 to 3.
    Send(f, Note(0xB0, 1, 127));
    EXPECT_EQ(Value(f), 0) << "127 steps past the maximum to the minimum";
    Send(f, Note(0xB0, 1, 126));
    EXPECT_EQ(Value(f), 3) << "126 steps below the minimum to the maximum";
    Send(f, Note(0xB0, 1, 126));
    EXPECT_EQ(Value(f), 2);
    EXPECT_EQ(g_seen.size(), 1u) << "setting the switch sends nothing";
    Send(f, Note(0x90, 61, 1));
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].object, Obj(sink)) << "cable 2";
    EXPECT_TRUE(Obj(f)[163] & 0x04);
}

TEST_F(FaderTest, BangAndRemoteFunctions) {
    struct Case {
        int start;
        uint8_t bang;
        int want;
        size_t sent; // events that left (the meta itself on even values, then the value)
    } cases[] = {{0, 121, 10, 1}, {0, 125, 0, 1},   {0, 120, 10, 2},
                 {10, 123, 0, 1}, {10, 126, 10, 2}, {5, 7, 5, 1}};
    // Meta event 99 is the bang. Its codes can move the value to an end of the range first, and
    // code 7 leaves it at 5. On 120 and 126 the meta event itself goes out before the value, which
    // makes two events.
    for (const Case& c : cases) {
        int32_t f = Fader(0xB0, 7, 0xB0, 7, 0, 10, c.start);
        g_seen.clear();
        Send(f, Note(0x70, 99, c.bang));
        EXPECT_EQ(Value(f), c.want) << int(c.bang);
        ASSERT_EQ(g_seen.size(), c.sent) << int(c.bang);
        EXPECT_EQ(g_seen.back(), (Seen{Obj(sink), 0xB0, 7, uint8_t(c.want)}));
    }
    int32_t f = Fader(0xB0, 7, 0xB0, 7, 0, 127, 0);
    g_seen.clear();
    // Functions 96, 97 and 98 set the minimum, the maximum and the value. They change the object
    // without sending anything.
    Send(f, Note(0x70, 96, 4));
    Send(f, Note(0x70, 97, 90));
    Send(f, Note(0x70, 98, 50));
    EXPECT_EQ(Obj(f)[158], 4);
    EXPECT_EQ(Obj(f)[159], 90);
    EXPECT_EQ(Value(f), 50);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(FaderTest, FiltersDecideWhatLeaves) {
    struct Case {
        uint8_t filter;
        // Filter 1 holds back unrelated events, 2 the fader's own output and 3 both. The
        // out-of-range 5 lets through as many events as filter 0.
        size_t matching, other; // events sent for an input and for an unrelated note
    } cases[] = {{0, 1, 1}, {1, 1, 0}, {2, 0, 1}, {3, 0, 0}, {5, 1, 1}};
    for (const Case& c : cases) {
        int32_t f = Fader(0xB1, 10, 0xB0, 7, 0, 127, 0);
        Obj(f)[155] = c.filter;
        g_seen.clear();
        Send(f, Note(0xB0, 7, 33));
        EXPECT_EQ(g_seen.size(), c.matching) << int(c.filter);
        if (c.filter <= 1 && !g_seen.empty()) {
            EXPECT_EQ(g_seen[0], (Seen{Obj(sink), 0xB1, 10, 33}));
        }
        // The value follows the input even when the filter keeps the result from leaving.
        EXPECT_EQ(Value(f), 33);
        g_seen.clear();
        Send(f, Note(0x90, 60, 1));
        EXPECT_EQ(g_seen.size(), c.other) << int(c.filter);
    }
}

// A fader object outside the song with a stored SysEx message of `data` bytes after F0 and a
// cable to `dest`; the value's bytes are marked to be written.
std::vector<uint8_t> SysexFader(std::vector<uint8_t> data, uint8_t format, uint8_t checksum, int16_t dest) {
    // The first unit holds F0 and two data bytes in swapped order, data[0] at offset 5 and data[1]
    // at offset 4, so data needs at least two bytes.
    std::vector<uint8_t> list = {0xF0, 0, 0, 0, data[1], uint8_t(data[0] | 0x80)};
    for (size_t i = 2; i < data.size(); i += 6) {
        uint8_t u[6] = {};
        size_t n = std::min<size_t>(6, data.size() - i);
        for (size_t k = 0; k < n; ++k)
            u[k] = data[i + k];
        // Bit 0x80 of byte 3 marks a unit as a continuation of the SysEx. Bit 0x80 of byte 4 marks
        // the last one.
        u[3] |= 0x80;
        // A short unit has at most five data bytes, which leaves byte 5 free for the count. Nine
        // data bytes make 2 + 6 + 1, so the last unit has 0x81 there.
        if (n < 6) u[5] = uint8_t(0x80 | n);
        if (i + 6 >= data.size()) u[4] |= 0x80;
        list.insert(list.end(), u, u + 6);
    }
    list.insert(list.end(), {0xff, 0xff, 0xff, 0x7f, 0, 0});
    // 170 bytes of settings, the message list, then four bytes for the cable's destination and the
    // two zero bytes after it. Byte 98 holds the offset where the cables begin.
    std::vector<uint8_t> f(170 + list.size() + 4, 0);
    platform::put_le16(f.data(), uint16_t(f.size()));
    platform::put_le16(f.data() + 98, uint16_t(170 + list.size()));
    f[81] = 6;
    f[138] = 0x40;
    f[142] = 0xF0;
    f[148] = 0xB0;
    f[153] = 7;
    f[156] = format;
    f[159] = 127;
    f[161] = checksum;
    std::memcpy(f.data() + 170, list.data(), list.size());
    platform::put_le16(f.data() + 170 + list.size(), uint16_t(dest));
    return f;
}

// The data bytes of a SysEx in units, after F0.
std::vector<uint8_t> SysexData(const uint8_t* u) {
    std::vector<uint8_t> out = {uint8_t(u[5] & 0x7f), uint8_t(u[4] & 0x7f)};
    // Reads the layout that SysexFader writes. The bound keeps the last unit read inside the 60
    // bytes of g_last even if no unit is marked as last.
    for (const uint8_t* c = u + 6; c < u + 54 && (c[3] & 0x80); c += 6) {
        int n = (c[5] & 0x80) ? (c[5] & 7) : 6;
        for (int i = 0; i < n; ++i)
            out.push_back(c[i] & 0x7f);
        if (c[4] & 0x80) break;
    }
    return out;
}

TEST_F(FaderTest, SysexValueFormatsAndChecksum) {
    // Formats 4 and 5 write decimal digits, lowest or highest first, 6 writes nibbles with the low
    // one first, and 12 writes hex digits as text. Format 2 splits into two 7-bit bytes: 300 = 2 *
    // 128 + 44.
    struct Case {
        uint8_t format;
        int value;
        std::vector<uint8_t> tail; // the last data bytes written
    } cases[] = {
        {4, 1234, {4, 3, 2, 1}}, {5, 1234, {1, 2, 3, 4}}, {12, 0x3F, {'3', 'F'}},
        {6, 0x3F, {0x0F, 0x03}}, {2, 300, {2, 44}},       {1, 0x55, {0x55}},
    };
    for (const Case& c : cases) {
        auto f = SysexFader({0x41, 0x10, 0x42, 0x12, 0, 0, 0, 0, 0}, c.format, 0, int16_t(sink));
        auto before = f;
        g_seen.clear();
        // The fader lies outside the song and is called directly, so the test sets the budget that
        // Send would set.
        SetRoutingBudget(kRoutingBudget);
        SendFaderSysex(f.data(), c.value);
        ASSERT_EQ(g_seen.size(), 1u) << int(c.format);
        auto data = SysexData(g_last);
        ASSERT_EQ(data.size(), 9u);
        // Compares just the end of the message, since the formats write one, two or four bytes.
        std::vector<uint8_t> tail(data.end() - long(c.tail.size()), data.end());
        EXPECT_EQ(tail, c.tail) << int(c.format);
        EXPECT_EQ(f, before) << "the stored message comes back as it was";
    }
    // Checksum type 1 over 41 10 42 12 (0xA5) writes 0x5B behind the value.
    auto f = SysexFader({0x41, 0x10, 0x42, 0x12, 0x41, 0x10, 0x42, 0x12, 0x00}, 1, 1, int16_t(sink));
    f[160] = 0;
    SetRoutingBudget(kRoutingBudget);
    SendFaderSysex(f.data(), 0x12);
    auto data = SysexData(g_last);
    ASSERT_EQ(data.size(), 9u);
    // 0xA5 leaves 0x25 in seven bits, and 0x80 - 0x25 = 0x5B. Summing all eight bytes before it
    // would give 0x36, so the result also shows where the sum starts and ends.
    EXPECT_EQ(data[8], 0x5B);
}

} // namespace

namespace {

TEST_F(ProcessorTest, MultiInstrumentTranslatesBankSelects) {
    struct Case {
        int8_t format;
        uint8_t bank;
        std::vector<std::array<uint8_t, 3>> out; // status, first, second
    } cases[] = {
        {6, 5, {{0xB3, 0, 85}, {0xB3, 32, 0}}},
        {4, 2, {{0xC3, 0, 125}}},
        {4, 10, {{0xC3, 0, 117}}},
        {0, 7, {{0xB3, 32, 7}}},
        {9, 4, {{0xB3, 31, 64}, {0xC3, 0, 4}, {0xB3, 31, 0}}},
        {11, 12, {{0xB3, 0, 84}, {0xB3, 32, 5}}},
        {12, 45, {{0xB3, 0, 126}, {0xB3, 32, 0}}},
        {12, 60, {{0xB3, 0, 63}, {0xB3, 32, 64}}},
        {14, 73, {{0xB3, 0, 63}, {0xB3, 32, 67}}},
        {40, 7, {{0xB3, 32, 7}}}, // a damaged format translates nothing
    };
    // Format 6 adds 80 to the bank, 5 becoming 85, while format 4 sends a program change of 127
    // minus the bank. Format 9 puts the program change between two messages of controller 31 that
    // switch it on and off.
    for (const Case& c : cases) {
        int32_t m = Make(environment::kEnvTypeMultiInstrument, sink);
        Obj(m)[142] = 3;
        Obj(m)[175] = uint8_t(c.format);
        g_seen.clear();
        Send(m, Note(0xB0, 0, 99));
        Send(m, Note(0xB0, 32, c.bank));
        std::vector<std::array<uint8_t, 3>> got;
        for (auto& s : g_seen)
            got.push_back({s.status, s.key, s.value});
        // Formats 0 and 40 let the first controller through unchanged. It is taken out here, so
        // that the table lists just what the bank select produced.
        if (c.format == 0 || c.format == 40) got.erase(got.begin()); // controller 0 passes
        EXPECT_EQ(got, c.out) << int(c.format) << " bank " << int(c.bank);
    }
}

TEST_F(ProcessorTest, ASubchannelPlaysItsChannelOnceThroughItsMultiInstrument) {
    // The default GM device's channel byte (55) is no channel: the subchannel's channel stays.
    int32_t m = Make(environment::kEnvTypeMultiInstrument, sink);
    // 55 lies beyond the channels 0 to 15, so the multi instrument must leave the status 0x93 that
    // the subchannel has made.
    Obj(m)[142] = 55;
    Obj(m)[175] = 0;
    int32_t sub = Make(environment::kEnvTypeInstrument, m);
    Obj(sub)[80] = 0xBB;
    Obj(sub)[142] = 3;
    Obj(sub)[143] = 0;
    g_seen.clear();
    Send(sub, Note(0x90, 60, 100));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].status, 0x93);
    Obj(m)[142] = 5; // a multi instrument on one channel still sets it
    g_seen.clear();
    Send(sub, Note(0x90, 60, 100));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].status, 0x95);
}

// The reverse of the translation: which bank a pair of controllers selects in a format.
TEST(BankSelectPair, FindsTheBankWhoseMessagesThePairIs) {
    // Builds two controller units with their positions at 0. The value goes to byte 4 and the
    // controller number to byte 5, the reverse of the argument order.
    auto pair = [](uint8_t n1, uint8_t v1, uint8_t status2, uint8_t n2, uint8_t v2) {
        return std::array<uint8_t, 12>{0xB0, 0, 0, 0, v1, n1, status2, 0, 0, 0, v2, n2};
    };
    struct Case {
        const char* what;
        int format;
        std::array<uint8_t, 12> units;
        int bank;
    } cases[] = {
        {"+80", 6, pair(0, 85, 0xB0, 32, 0), 5},
        {"controller 0 then 32", 1, pair(0, 7, 0xB5, 32, 0), 7},
        {"one message: the second unit is not compared", 2, pair(32, 9, 0xB0, 7, 100), 9},
        {"XG special bank", 12, pair(0, 126, 0xB0, 32, 0), 45},
        {"XG 63 group", 14, pair(0, 63, 0xB0, 32, 5), 46 + 3 + 5},
        {"selection bits ignored", 6, pair(0x80, 0x80 | 85, 0xB0, 0x80 | 32, 0x80), 5},
        {"second unit no controller", 6, pair(0, 85, 0xC0, 32, 0), -1},
        {"no bank below 63 makes it", 1, pair(0, 70, 0xB0, 32, 0), -1},
        {"format 0 translates nothing", 0, pair(32, 5, 0xB0, 0, 0), -1},
        {"the object's own list", -1, pair(0, 5, 0xB0, 32, 0), -1},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 12> before = c.units;
        EXPECT_EQ(BankFromSelectPair(c.format, c.units.data()), c.bank) << c.what;
        // The units are the caller's, so the bits the search ignores must still be there
        // afterwards.
        EXPECT_EQ(c.units, before) << c.what;
    }
    // Every bank a two-controller format sends comes back as itself or an equal bank.
    for (int format = 1; format <= 15; ++format) {
        for (int bank = 0; bank <= 62; ++bank) {
            BankMessage m[3];
            int n = BankSelectMessages(format, bank, m);
            // Formats that send one message, three messages or a program change second are left
            // out, because the pair built here holds two controllers.
            if (n != 2 || m[1].status != 0xB0) continue;
            auto p = pair(m[0].first, m[0].second, 0xB0, m[1].first, m[1].second);
            int found = BankFromSelectPair(format, p.data());
            ASSERT_GE(found, 0) << format << " " << bank;
            BankMessage again[3];
            BankSelectMessages(format, found, again);
            // Two banks can give the same messages, so the found number may differ from the one
            // sent. What counts is that it selects the same bank on the device.
            EXPECT_EQ(again[1].second, m[1].second) << format << " " << bank;
        }
    }
}

TEST_F(ProcessorTest, InstrumentCustomBankMessagesReplaceBankControllers) {
    // Builds an instrument outside the song with its own bank messages from byte 210, closed by an
    // end unit and followed by its cable. With n entries the object takes 210 + 6 * (n + 1) + 4
    // bytes.
    auto instrument = [&](std::vector<std::array<uint8_t, 6>> list) {
        list.push_back({0xff, 0xff, 0xff, 0x7f, 0, 0});
        std::vector<uint8_t> o(210 + 6 * list.size() + 4, 0);
        platform::put_le16(o.data(), uint16_t(o.size()));
        platform::put_le16(o.data() + 98, uint16_t(210 + 6 * list.size()));
        o[138] = 0x40;
        o[142] = 5;
        o[151] = o[157] = 127;
        for (size_t i = 0; i < list.size(); ++i)
            std::memcpy(o.data() + 210 + 6 * i, list[i].data(), 6);
        platform::put_le16(o.data() + 210 + 6 * list.size(), uint16_t(sink));
        return o;
    };
    // Byte 2 of an entry holds the bank plus 150. Bank 3 therefore sends both entries with 153 and
    // leaves out the one with 154, and channel byte 5 turns B0 and C0 into B5 and C5.
    auto o = instrument({{0xB0, 0, 153, 0, 1, 0}, {0xC0, 0x10, 153, 0, 9, 0}, {0xB0, 0, 154, 0, 2, 0}});
    auto ev0 = Note(0xB0, 0, 1), ev32 = Note(0xB0, 32, 3);
    SetRoutingBudget(kRoutingBudget);
    InstrumentObjectProcess(ev0.data(), o.data());
    // Nothing can be sent yet, as the bank is known only when controller 32 arrives.
    EXPECT_TRUE(g_seen.empty()) << "controller 0 is swallowed";
    InstrumentObjectProcess(ev32.data(), o.data());
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0], (Seen{Obj(sink), 0xB5, 0, 1}));
    EXPECT_EQ(g_seen[1], (Seen{Obj(sink), 0xC5, 0, 9}));

    auto empty = instrument({});
    g_seen.clear();
    InstrumentObjectProcess(ev0.data(), empty.data());
    InstrumentObjectProcess(ev32.data(), empty.data());
    ASSERT_EQ(g_seen.size(), 2u) << "an empty list passes both";
    EXPECT_EQ(g_seen[1], (Seen{Obj(sink), 0xB5, 32, 3}));
}

} // namespace

namespace {

TEST_F(ProcessorTest, GmMixerKeepsChannelValues) {
    int32_t gm = Make(22, sink);
    uint8_t* o = Obj(gm);
    o[295] = 10; // the first knob row: pan
    // The mixer keeps one byte per channel in each row, so status 0xB3 writes at index 3: pan into
    // the knob row at 188 and volume into the row at 172.
    Send(gm, Note(0xB3, 10, 40));
    Send(gm, Note(0xB3, 7, 90));
    Send(gm, Note(0xC3, 0, 17));
    o = Obj(gm);
    EXPECT_EQ(o[188 + 3], 40);
    EXPECT_EQ(o[172 + 3], 90);
    EXPECT_EQ(o[252 + 3], 17);
    EXPECT_EQ(o[344 + 3], 0x0C);
    // One bit per channel that was touched, here bit 3.
    EXPECT_EQ(platform::le16(o + 306), 1u << 3);
    EXPECT_EQ(platform::le16(o + 310), 0x01 | 0x02 | 0x04);
    // Bit 0x80 marks the mute and the low bits keep the volume to go back to. Storing the 0 would
    // lose that 90.
    o[172 + 3] = 0x80 | 90; // muted: a volume of 0 passes without being stored
    Send(gm, Note(0xB3, 7, 0));
    EXPECT_EQ(Obj(gm)[172 + 3], 0x80 | 90);
    EXPECT_EQ(g_seen.size(), 4u);
}

TEST_F(ProcessorTest, MappedInstrumentPlaysEachKeyThroughItsEntry) {
    int32_t m = Make(environment::kEnvTypeMappedInstrument, sink);
    AddCable(m, int16_t(sink2));
    // The table starts at 160 with 32 bytes per key, so the entry for key 36 is at 1312.
    uint8_t* e = Obj(m) + 160 + 32 * 36;
    e[0] = 42; // output key
    e[1] = 30; // velocity offset
    e[2] = 9;  // channel 10
    e[3] = 1;  // cable 1
    e[4] = 0;
    Send(m, Note(0x90, 36, 110));
    ASSERT_EQ(g_seen.size(), 1u);
    // 110 + 30 is 140 and stops at 127. Channel byte 9 makes the status 0x99.
    EXPECT_EQ(g_seen[0], (Seen{Obj(sink2), 0x99, 42, 127}));
    Obj(m)[160 + 32 * 36 + 3] = 7;  // no such cable: nothing
    Obj(m)[160 + 32 * 37 + 2] = 40; // a damaged channel: nothing
    Send(m, Note(0x90, 36, 110));
    Send(m, Note(0x90, 37, 110));
    // The count is still 1: the missing cable 7 and the channel 40 each silence their key, and
    // neither is replaced by a default.
    EXPECT_EQ(g_seen.size(), 1u);
}

} // namespace

namespace {

TEST_F(FaderTest, IncomingSysexMatchingTheStoredMessageSetsTheValue) {
    auto f = SysexFader({0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x00}, 1, 0, int16_t(sink));
    f[142] = 0xB2; // out: controller 7 on channel 3
    f[147] = 7;
    f[148] = 0xF0;
    // The same message but for its last data byte, the value.
    auto other = SysexFader({0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x33}, 1, 0, int16_t(sink));
    // Cuts out the message list alone: the first 170 bytes are settings and the last four belong
    // to the cable.
    std::vector<uint8_t> msg(other.begin() + 170, other.end() - 4);
    // The match compares all but the value byte, and on success stores that byte as the fader's
    // value, 0x33 here.
    EXPECT_TRUE(MatchFaderSysex(msg.data(), f.data()));
    EXPECT_EQ(platform::le16s(f.data() + 166), 0x33);
    auto wrong = SysexFader({0x41, 0x11, 0x42, 0x12, 0x00, 0x00, 0x33}, 1, 0, int16_t(sink));
    std::vector<uint8_t> bad(wrong.begin() + 170, wrong.end() - 4);
    EXPECT_FALSE(MatchFaderSysex(bad.data(), f.data()));
    // Through the processor: SysEx in, controller out.
    g_seen.clear();
    // The first unit holds two data bytes, so the seventh is at offset 4 of the second unit. Bit
    // 0x80 has to stay set there, since it marks the last unit.
    other[170 + 6 + 4] = 0x80 | 0x40; // the value byte becomes 0x40
    std::vector<uint8_t> msg2(other.begin() + 170, other.end() - 4);
    SetRoutingBudget(kRoutingBudget);
    FaderProcess(msg2.data(), f.data());
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], (Seen{Obj(sink), 0xB2, 7, 0x40}));
}

TEST_F(TransformerTest, SysexMapperWritesAndSendsByChannel) {
    int32_t t = Transformer(7);
    uint8_t* o = Obj(t);
    // The stored message is F0 41 10 followed by the five bytes 1 2 3 0 4. The count sits in the
    // last byte of the second unit, and an end unit follows.
    const uint8_t message[] = {0xF0, 0,        0,        0,    0x10, 0x41, 1,    2, 3,
                               0x80, 0x80 | 4, 0x80 | 5, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    std::memcpy(o + 302, message, sizeof message);
    o[292] = 8;
    Send(t, Note(0xB1, 3, 0x55)); // channel 1: writes only
    // The controller number picks the byte, counted from F0 as 0: controller 3 reaches the one at
    // 302 + 6 and controller 4 the next.
    EXPECT_EQ(Obj(t)[302 + 6], 0x55);
    EXPECT_TRUE(g_seen.empty());
    Send(t, Note(0xB2, 4, 0x66)); // channel 2: sends only
    EXPECT_EQ(Obj(t)[302 + 7], 2);
    ASSERT_EQ(g_seen.size(), 1u);
    // The message sent carries the 0x55 written before, so writing and sending can be split over
    // two events.
    EXPECT_EQ(g_last[6], 0x55);
    Send(t, Note(0xB0, 4, 0x66)); // others: both
    EXPECT_EQ(Obj(t)[302 + 7], 0x66);
    EXPECT_EQ(g_seen.size(), 2u);
}

} // namespace
