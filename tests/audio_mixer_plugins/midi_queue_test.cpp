// The plug-in MIDI queue: made note-offs, block offsets, the all-notes-off controller, ordering
// and what happens when a ring is full.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/mixer/plugins/midi_queue.h"

namespace mizar::audio::hosting {
namespace {

// Feeds the plug-in MIDI queue with events at host positions and checks what each collected block
// range hands out. Add puts one event in, Take collects a range and copies the records into Out
// values, whose offsets count from the start of that range. Collecting removes what it returns, so
// the order of Take calls matters, and a range up to kMidiTimeMax empties the queue.
struct Out {
    int32_t offset;
    uint8_t status, data1, data2;
    bool operator==(const Out&) const = default;
};

std::vector<Out> Take(PluginMidiQueue* q, int32_t start, int32_t end) {
    std::vector<Out> v;
    MidiEventBlock* b = PluginMidiQueueCollect(q, start, end);
    for (int32_t i = 0; i < b->numEvents; ++i) {
        const MidiEventRecord* r = b->events[i];
        EXPECT_EQ(r->type, 1);
        EXPECT_EQ(r->byteSize, 24);
        v.push_back({r->deltaFrames, r->midiData[0], r->midiData[1], r->midiData[2]});
    }
    return v;
}

// The test framework builds a new fixture for each test, so no events carry over from one test to
// the next.
class MidiQueue : public ::testing::Test {
protected:
    void SetUp() override { q = PluginMidiQueueInit(memory.get()); }
    void Add(int32_t position, int32_t length, uint8_t status, uint8_t d1, uint8_t d2) {
        // The event lives on the stack only for this call, so the queue must copy it.
        HostMidiEvent e;
        e.position = position;
        e.length = length;
        e.status = status;
        e.data1 = d1;
        e.data2 = d2;
        PluginMidiQueueAdd(q, &e);
    }
    // These bytes start uninitialised, so PluginMidiQueueInit has to set up the whole queue in
    // them. The array owns the storage and q merely points to it.
    std::unique_ptr<unsigned char[]> memory{new unsigned char[sizeof(PluginMidiQueue)]};
    PluginMidiQueue* q = nullptr;
};

TEST_F(MidiQueue, NoteOffsComeFromLengths) {
    Add(100, 0, 0x90, 60, 100);  // no length: no note-off
    Add(110, -5, 0x90, 61, 100); // nor for a negative one
    Add(120, 50, 0x91, 62, 90);
    // The note-off falls on the note's last frame: 120 + 50 - 1 = 169, which is offset 69. It
    // keeps the note-on status and channel, with velocity 0.
    EXPECT_EQ(
        Take(q, 100, 200),
        (std::vector<Out>{{0, 0x90, 60, 100}, {10, 0x90, 61, 100}, {20, 0x91, 62, 90}, {69, 0x91, 62, 0}}));
    EXPECT_TRUE(Take(q, 0, kMidiTimeMax).empty());
}

TEST_F(MidiQueue, EarlyEventsAtOffsetZeroAndLateOnesWait) {
    Add(50, 0, 0xB0, 7, 100);
    Add(1000, 0, 0xB0, 7, 90);
    // The event at 50 is already late for a block starting at 200, so it comes out at offset 0
    // instead of being dropped.
    EXPECT_EQ(Take(q, 200, 300), (std::vector<Out>{{0, 0xB0, 7, 100}}));
    EXPECT_TRUE(Take(q, 300, 400).empty());
    EXPECT_EQ(Take(q, 900, 1100), (std::vector<Out>{{100, 0xB0, 7, 90}}));
}

TEST_F(MidiQueue, NoteOffsComeOutInTimeOrderAndWaitPastTheBlock) {
    Add(0, 500, 0x90, 60, 100);   // off at 499
    Add(10, 20, 0x90, 64, 100);   // off at 29
    Add(20, 1000, 0x90, 67, 100); // off at 1019: a later block
    EXPECT_EQ(Take(q, 0, 512), (std::vector<Out>{{0, 0x90, 60, 100},
                                                 {10, 0x90, 64, 100},
                                                 {20, 0x90, 67, 100},
                                                 {29, 0x90, 64, 0},
                                                 {499, 0x90, 60, 0}}));
    EXPECT_TRUE(Take(q, 512, 1019).empty()); // 1019 is the block end: not inside it
    EXPECT_EQ(Take(q, 1019, 2000), (std::vector<Out>{{0, 0x90, 67, 0}}));
}

TEST_F(MidiQueue, NoteOffGoesAheadOfAnEventAtTheSameTime) {
    Add(0, 11, 0x90, 60, 100); // off at 10
    Add(10, 0, 0xC0, 5, 0);
    // The note-off is due at 0 + 11 - 1 = 10, level with the other event. Were it to come second,
    // it could end a note of the same pitch starting on that frame.
    EXPECT_EQ(Take(q, 0, 64), (std::vector<Out>{{0, 0x90, 60, 100}, {10, 0x90, 60, 0}, {10, 0xC0, 5, 0}}));
}

TEST_F(MidiQueue, AllNotesOffDrawsEveryNoteOffAheadOfIt) {
    for (uint8_t controller : {uint8_t(123), uint8_t(121)}) {
        SCOPED_TRACE(int(controller));
        Add(0, 5000, 0x90, 60, 100);
        Add(0, 9000, 0x90, 62, 100);
        Take(q, 0, 1); // the note-ons
        Add(300, 0, 0xB0, controller, 0);
        // The note-offs were due at 4999 and 8999. Controller 123 pulls them forward to its own
        // time, 300 - 256 = 44; controller 121 leaves them where they are.
        const std::vector<Out> got = Take(q, 256, 512);
        if (controller == 123) {
            EXPECT_EQ(got, (std::vector<Out>{{44, 0x90, 60, 0}, {44, 0x90, 62, 0}, {44, 0xB0, 123, 0}}));
        } else {
            EXPECT_EQ(got, (std::vector<Out>{{44, 0xB0, 121, 0}}));
            EXPECT_EQ(Take(q, 0, kMidiTimeMax).size(), 2u); // still waiting
        }
    }
}

TEST_F(MidiQueue, FullRingsNeverLoseANoteOffOfAnAcceptedNote) {
    std::vector<HostMidiEvent> events(300);
    for (size_t i = 0; i < events.size(); ++i) {
        events[i].position = int32_t(i);
        events[i].length = 2000;
        events[i].status = 0x90;
        events[i].data1 = uint8_t(i % 128);
        events[i].data2 = 100;
        events[i].next = i + 1 < events.size() ? &events[i + 1] : nullptr;
    }
    PluginMidiQueueAdd(q, events.data());
    // The notes start at 0 to 299 and end at 1999 to 2298, so the split at 1024 puts all note-ons
    // in the first list and all note-offs in the second.
    const std::vector<Out> first = Take(q, 0, 1024);
    const std::vector<Out> later = Take(q, 1024, kMidiTimeMax);
    int ons = 0, offs = 0;
    for (const Out& o : first)
        ons += o.data2 != 0;
    for (const Out& o : later)
        offs += o.data2 == 0;
    // The ring takes one event fewer than it has slots; the rest of the 300 are counted as refused
    // and must leave no note-off behind.
    EXPECT_EQ(ons, kMidiQueueSlots - 1);
    EXPECT_EQ(offs, ons);
    EXPECT_EQ(q->refused.load(), 300 - ons);

    // A note-off that finds the incoming ring full waits with the made ones.
    for (int i = 0; i < kMidiQueueSlots - 1; ++i)
        Add(i, 0, 0xB0, 1, uint8_t(i));
    Add(5, 0, 0x80, 60, 0);
    const std::vector<Out> all = Take(q, 0, kMidiTimeMax);
    ASSERT_EQ(all.size(), size_t(kMidiQueueSlots));
    EXPECT_EQ(all[5], (Out{5, 0x80, 60, 0}));
}

TEST_F(MidiQueue, ShiftMovesWaitingEvents) {
    Add(100, 10, 0x90, 60, 100);
    PluginMidiQueueShift(q, 1000);
    // The note moves from 100 to 1100 and its end from 109 to 1109, so its length is kept.
    EXPECT_EQ(Take(q, 1000, 1200), (std::vector<Out>{{100, 0x90, 60, 100}, {109, 0x90, 60, 0}}));
}

} // namespace
} // namespace mizar::audio::hosting
