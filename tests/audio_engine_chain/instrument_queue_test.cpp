/*
 * Checks how MIDI events wait in an instrument queue and reach a plugin at the right offset, using
 * recorders in place of real plugins. Events are pushed with an absolute position, and a deliver
 * call hands over those that fall before the end of its block. Delivery also keeps a table of
 * sounding notes, which flushing later uses to choose the note-offs worth keeping and the channels
 * to reset. The last tests combine these steps: priming sends everything to the plugins at once,
 * while reselecting leaves the note-offs and resets for the next delivery.
 */
#include <gtest/gtest.h>

#include <memory>

#include "audio/engine/instrument_queue.h"
#include "audio/engine/sample_buffer.h"
#include "test_plugins.h"

namespace mizar::audio {
namespace {

using test::EventRecorder;

// Gives a test an initialized queue and one recording plugin.
struct QueueTest : ::testing::Test {
    void SetUp() override { InstrumentQueueInit(q); }
    // The queue is a few kilobytes: keep it off the stack frame of every test.
    std::unique_ptr<InstrumentQueue> owned = std::make_unique<InstrumentQueue>();
    // Must be declared after the owning pointer, since members are initialized in declaration
    // order and this reference is bound through it.
    InstrumentQueue& q = *owned;
    EventRecorder plugin;
};

TEST_F(QueueTest, NewQueueIsEmptyWithTheEndMark) {
    EXPECT_EQ(q.events[0].position, kInstrumentQueueEnd);
    EXPECT_EQ(InstrumentQueueCount(q), 0);
    // The arguments are the position, the three MIDI bytes and a value that travels with the event
    // and reaches the plugin unchanged.
    ASSERT_TRUE(InstrumentQueuePush(q, 5, 0x90, 60, 100, 7));
    EXPECT_EQ(q.events[1].position, kInstrumentQueueEnd); // written behind the event
    InstrumentQueueDeliver(q, &plugin, 0, 256);
    ASSERT_EQ(plugin.events.size(), 1u);
    EXPECT_EQ(plugin.events[0].value, 7);
    EXPECT_EQ(plugin.events[0].zero[0] | plugin.events[0].zero[1], 0);
}

TEST_F(QueueTest, EventsGoToTheCallTheyFallInAtTheirOffset) {
    // Position 1000 is before the first call: it arrives late, at offset 0.
    const int64_t positions[] = {1000, 1034, 1100, 1300, 1600, 1792};
    for (int64_t p : positions)
        ASSERT_TRUE(InstrumentQueuePush(q, p, 0xB0, 7, 100, 0));
    // Offsets are the event position minus the call position: 1034 - 1024 = 10 and 1300 - 1280 =
    // 20. Position 1792 lies exactly at the end of the 1536 call, so it belongs to the next one at
    // offset 0.
    struct Call {
        int64_t position;
        std::vector<int32_t> offsets;
    } calls[] = {{1024, {0, 10, 76}}, {1280, {20}}, {1536, {64}}, {1792, {0}}, {2048, {}}};
    for (const Call& c : calls) {
        // Clears only the events; the list of calls keeps growing, so the last check can count
        // them over the whole loop.
        plugin.events.clear();
        InstrumentQueueDeliver(q, &plugin, c.position, 256);
        std::vector<int32_t> got;
        for (const PluginMidiEvent& e : plugin.events)
            got.push_back(e.position);
        EXPECT_EQ(got, c.offsets) << c.position;
    }
    EXPECT_EQ(InstrumentQueueCount(q), 0);
    EXPECT_EQ(plugin.calls.size(), 4u); // one list per call that had events
}

TEST_F(QueueTest, AFullQueueRefusesThe129thEvent) {
    for (int i = 0; i < kInstrumentQueueEvents; ++i)
        ASSERT_TRUE(InstrumentQueuePush(q, i, 0x90, uint8_t(i), 1, 0)) << i;
    // A refused push changes nothing: the count stays at the capacity and the caller learns of it
    // from the result.
    EXPECT_FALSE(InstrumentQueuePush(q, 200, 0x90, 1, 1, 0));
    EXPECT_EQ(InstrumentQueueCount(q), kInstrumentQueueEvents);
    // Positions 0 to 63 fall into this block, which leaves 64 events. The push that follows makes
    // 65 and shows that freed entries are used again.
    InstrumentQueueDeliver(q, &plugin, 0, 64); // the first 64 leave
    EXPECT_TRUE(InstrumentQueuePush(q, 200, 0x90, 1, 1, 0));
    EXPECT_EQ(InstrumentQueueCount(q), 65);
}

TEST_F(QueueTest, DeliveryKeepsTheNoteTable) {
    const struct {
        uint8_t status, note, velocity;
        // One bit per channel: 0x93 sets bit 3, so with channel 0 still sounding the entry is
        // 0x0009. A note-on with velocity 0 clears its bit like a note-off, and 0xBF is no note
        // event and leaves the entry alone.
        uint16_t sounding; // note table entry of the note after the event
    } steps[] = {{0x90, 60, 100, 0x0001}, {0x93, 60, 90, 0x0009}, {0x80, 60, 0, 0x0008}, {0x93, 60, 0, 0x0000},
                 {0x9F, 60, 1, 0x8000}, {0xBF, 60, 0, 0x8000}};
    int64_t pos = 0;
    for (const auto& s : steps) {
        ASSERT_TRUE(InstrumentQueuePush(q, pos, s.status, s.note, s.velocity, 0));
        InstrumentQueueDeliver(q, &plugin, pos, 64);
        EXPECT_EQ(q.notes[60], s.sounding) << int(s.status);
        // Moves on by one block, so the next event lies at the start of its own call.
        pos += 64;
    }
}

TEST_F(QueueTest, FlushKeepsOnlyNeededNoteOffs) {
    // Sounding: note 60 on channel 0, note 62 on channel 1, note 70 on channel 5 (no note-off queued).
    InstrumentQueuePush(q, 0, 0x90, 60, 100, 0);
    InstrumentQueuePush(q, 0, 0x91, 62, 100, 0);
    InstrumentQueuePush(q, 0, 0x95, 70, 100, 0);
    // The note table changes on delivery, not on push, so the notes must be delivered before the
    // flush can see them as sounding.
    InstrumentQueueDeliver(q, &plugin, 0, 64);
    InstrumentQueuePush(q, 100, 0xB0, 7, 90, 0);  // controller: dropped
    InstrumentQueuePush(q, 110, 0x80, 61, 0, 0);  // note not sounding: dropped
    InstrumentQueuePush(q, 120, 0x80, 60, 64, 0); // kept
    InstrumentQueuePush(q, 130, 0x90, 64, 99, 0); // new note: dropped
    InstrumentQueuePush(q, 140, 0x91, 62, 0, 0);  // note-on with velocity 0: kept
    InstrumentQueuePush(q, 150, 0x80, 60, 64, 0); // second note-off of the same note: dropped
    InstrumentQueueRequestReset(q, 0x0400);
    // The result joins the channels of the sounding notes, 0, 1 and 5, with the requested channel
    // 10: 0x0423. Channel 5 counts although no note-off was queued for its note.
    EXPECT_EQ(QueueFlushToNoteOffs(q), 0x0001 | 0x0002 | 0x0020 | 0x0400);
    // The requested reset now belongs to the caller through the returned mask, so a later delivery
    // does not send it again.
    EXPECT_EQ(q.pending.load(), 0);
    ASSERT_EQ(InstrumentQueueCount(q), 2);
    // The read counter is not itself an array index; it is reduced modulo the capacity at each
    // access.
    const uint32_t r = q.read.load();
    EXPECT_EQ(q.events[r % kInstrumentQueueEvents].data1, 60);
    EXPECT_EQ(q.events[(r + 1) % kInstrumentQueueEvents].data1, 62);
    EXPECT_EQ(q.events[(r + 2) % kInstrumentQueueEvents].position, kInstrumentQueueEnd);
    // The table is already empty although two note-offs are still queued, since those and the
    // returned reset mask cover the notes.
    for (uint16_t n : q.notes)
        EXPECT_EQ(n, 0);
}

TEST(InstrumentReset, FourEventsPerChannelOfTheMask) {
    EventRecorder plugin;
    InstrumentChannelsReset(&plugin, 0x8002); // channels 1 and 15
    // The low four bits of a status byte are the channel, so mask 0x8002 gives the endings 1 and
    // 15, in ascending order.
    const uint8_t expected[8][3] = {{0xB1, 123, 0}, {0xB1, 1, 0}, {0xB1, 64, 0}, {0xE1, 0, 64},
                                    {0xBF, 123, 0}, {0xBF, 1, 0}, {0xBF, 64, 0}, {0xEF, 0, 64}};
    ASSERT_EQ(plugin.events.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        const PluginMidiEvent& e = plugin.events[i];
        EXPECT_EQ(e.position, 0);
        EXPECT_EQ(e.status, expected[i][0]) << i;
        EXPECT_EQ(e.data1, expected[i][1]) << i;
        EXPECT_EQ(e.data2, expected[i][2]) << i;
    }
    // An empty mask sends nothing, so the recorder still holds the eight events from before.
    InstrumentChannelsReset(&plugin, 0);
    EXPECT_EQ(plugin.events.size(), 8u);
}

TEST_F(QueueTest, PendingResetComesBeforeTheCallsEvents) {
    InstrumentQueuePush(q, 10, 0x92, 60, 100, 0);
    // Mask 0x0004 is channel 2. Its four reset events come first and the queued note-on is the
    // fifth; the other way round, the reset would end the new note.
    InstrumentQueueRequestReset(q, 0x0004);
    InstrumentQueueDeliver(q, &plugin, 0, 64);
    ASSERT_EQ(plugin.events.size(), 5u);
    EXPECT_EQ(plugin.events[0].status, 0xB2);
    EXPECT_EQ(plugin.events[4].status, 0x92);
    InstrumentQueueDeliver(q, &plugin, 64, 64);
    EXPECT_EQ(plugin.events.size(), 5u); // asked once, sent once
}

TEST(InstrumentPrime, EveryPluginGetsTheNoteOffsResetsAndOneFlush) {
    auto timed = std::make_unique<InstrumentQueue>();
    auto immediate = std::make_unique<InstrumentQueue>();
    InstrumentQueueInit(*timed);
    InstrumentQueueInit(*immediate);
    EventRecorder first, second;
    first.chain_next = &second;
    SampleBuffer* extra = SampleBufferAlloc(64, 1);
    ASSERT_NE(extra, nullptr);
    // Filled with a value other than zero, so the check further down can tell that priming cleared
    // the buffer.
    std::fill_n(extra->data, extra->frames, 0.5f);
    first.extra_buffers = extra;
    first.extra_written = true;
    first.busy = true;
    // Makes note 60 sound on channel 0, so that its note-off is worth keeping. The recorder is
    // then cleared to leave just what priming sends.
    InstrumentQueuePush(*timed, 0, 0x90, 60, 100, 0);
    InstrumentQueueDeliver(*timed, &first, 0, 64);
    first.events.clear();
    InstrumentQueuePush(*timed, 500, 0x80, 60, 0, 0);
    InstrumentQueuePush(*timed, 510, 0x90, 61, 90, 0);
    InstrumentQueuePush(*immediate, 0, 0xC3, 5, 0, 0);
    // Both queues are emptied without waiting for their positions: the note-off due at 500 goes
    // out at offset 0, while the new note and the event in the immediate queue are dropped.
    InstrumentChannelPrime(timed.get(), immediate.get(), &first);
    for (EventRecorder* p : {&first, &second}) {
        // One note-off and four reset events for channel 0. The second plugin in the chain gets
        // the same five, although the earlier note-on was delivered with the first.
        ASSERT_EQ(p->events.size(), 5u);
        EXPECT_EQ(p->events[0].status, 0x80); // the kept note-off, at once
        EXPECT_EQ(p->events[0].position, 0);
        EXPECT_EQ(p->events[1].status, 0xB0); // then channel 0's resets
        EXPECT_EQ(p->flushes, 1);
        EXPECT_FALSE(p->busy);
    }
    EXPECT_EQ(extra->data[10], 0.0f);
    EXPECT_FALSE(first.extra_written);
    EXPECT_EQ(InstrumentQueueCount(*timed), 0);
    EXPECT_EQ(InstrumentQueueCount(*immediate), 0);
    // The test allocated this buffer, so it is detached before being freed and the recorder keeps
    // no dangling pointer.
    first.extra_buffers = nullptr;
    SampleBufferFree(extra);
}

TEST_F(QueueTest, ReselectKeepsNoteOffsResetsLaterAndFlushesWhatProcessed) {
    EventRecorder idle;
    plugin.chain_next = &idle;
    // Marks this plugin as having processed audio; the idle one in the same chain keeps its
    // default, and the flush depends on that difference.
    plugin.processed = true;
    InstrumentQueuePush(q, 0, 0x94, 60, 100, 0);
    InstrumentQueueDeliver(q, &plugin, 0, 64);
    InstrumentQueuePush(q, 300, 0x84, 60, 0, 0);
    InstrumentQueuePush(q, 310, 0xB4, 7, 0, 0);
    // The second queue may be null. Unlike priming, this call leaves the kept note-off in the
    // queue, and the controller event is dropped.
    InstrumentChannelReselect(&q, nullptr, &plugin);
    EXPECT_EQ(plugin.flushes, 1);
    EXPECT_FALSE(plugin.processed);
    EXPECT_EQ(idle.flushes, 0); // never processed: nothing to flush
    EXPECT_EQ(InstrumentQueueCount(q), 1);
    plugin.events.clear();
    // Position 300 lies before this call at 320, so the event is overdue and is not skipped. The
    // four resets and the note-off make five events.
    InstrumentQueueDeliver(q, &plugin, 320, 64); // late: arrives at once, after channel 4's reset
    ASSERT_EQ(plugin.events.size(), 5u);
    EXPECT_EQ(plugin.events[0].status, 0xB4);
    EXPECT_EQ(plugin.events[0].data1, 123);
    EXPECT_EQ(plugin.events[4].status, 0x84);
}

} // namespace
} // namespace mizar::audio
