// The internal message queue: posting forms, coalescing, held drags, the song-level dispatch, the
// update cycle's skips and a full buffer.
#include "platform/core/clock.h"
#include "song/sequence.h"
#include "testsupport/alloc_counter.h"
#include "windows_fixture.h"

using namespace mizar;
using namespace mizar::view;

namespace {

// Fixture that raises have_window by hand, so the posting forms run without a frame being opened.
// The tests post, read the entries back in posting order through PendingMessages, then deliver
// them with SwapAndDispatchMessages or RunUpdateCycle. Where exact counts matter after
// OpenFrameAndSong, ResetMessageQueue drops what the opening posted, and have_window has to be set
// again after it.
class MessagesTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        MessageQueue().have_window = true;
    }
    int Live() const {
        int n = 0;
        for (const InternalMessage* m = PendingMessages(); m->code; ++m)
            n += m->code != kMsgVoid;
        return n;
    }
};

TEST_F(MessagesTest, IdenticalValueChangesArePostedOnce) {
    InternalMessage* first = PostMsgToWindowValue(73, nullptr, 12, 5);
    InternalMessage* second = PostMsgToWindowValue(73, nullptr, 12, 5);
    // Pointer equality shows that the second post added nothing: it returned the entry already
    // pending. The fill level confirms it below, as three posts take the room of two long
    // messages.
    EXPECT_EQ(first, second);
    PostMsgToWindowValue(73, nullptr, 12, 6); // another value is another message
    EXPECT_EQ(PendingMessageCount(), 2);
    EXPECT_EQ(MessageQueue().fill, 2 * kLongMessage);
}

TEST_F(MessagesTest, CoalescingKeepsTheFirstOfEachKind) {
    PostMsgToWindow(72, nullptr, 12);
    PostMsgToWindow(73, nullptr, 12);
    PostMsgToWindow(73, nullptr, 14); // another sequence stays
    PostMsgToWindowValue(563, nullptr, 3, 1);
    PostMsgToWindowValue(563, nullptr, 3, 2); // same target and subject: voided whatever value1
    PostMsgToWindow(568, nullptr, 1);
    PostMsgToWindow(568, nullptr, 2);
    // Seven messages are pending here and three become void: the 73 of sequence 12, the second 563
    // and the second 568. The 568s merge although their subjects 1 and 2 differ, while the 73 of
    // sequence 14 survives because the 72 names only sequence 12.
    CoalescePendingMsgs();
    EXPECT_EQ(Count(PendingMessages(), 72), 1);
    EXPECT_EQ(Count(PendingMessages(), 73), 1);
    EXPECT_EQ(Count(PendingMessages(), 563), 1);
    EXPECT_EQ(Count(PendingMessages(), 568), 1);
    // Voided entries keep their slots, so indexes into the buffer still hold after coalescing; the
    // check of entry 1 below relies on that.
    EXPECT_EQ(Count(PendingMessages(), kMsgVoid), 3);
    EXPECT_EQ(PendingMessages()[1].code, kMsgVoid) << "the 73 of sequence 12 went into the 72";
}

TEST_F(MessagesTest, ADragPostsHeldFormsThenOneFinalForm) {
    MessageQueue().value_drag = true;
    for (int i = 0; i < 4; ++i)
        PostMsgToWindowValue(564, nullptr, 7, 9);
    // Unlike ordinary posts of one value, held forms are not merged when posted: four equal posts
    // leave four entries.
    EXPECT_EQ(Count(PendingMessages(), 564 | kMsgHeld), 4);
    MessageQueue().value_drag = false;
    FlushHeldMsg();
    FlushHeldMsg(); // nothing held any more
    EXPECT_EQ(Count(PendingMessages(), (564 & ~kMsgHeld) | kMsgFinal), 1);
    // Four held forms plus one final form; a second final from the repeated flush would make it 6.
    EXPECT_EQ(PendingMessageCount(), 5);

    // A different mergeable message flushes the one held before it.
    ResetMessageQueue();
    MessageQueue().value_drag = true;
    PostMsgToWindowValue(564, nullptr, 7, 9);
    // Subject 8 differs from the held 7, so this one post adds two entries: first the final form
    // for 7, then the held form for 8. That order gives the old subject its closing message before
    // the new one starts.
    PostMsgToWindowValue(564, nullptr, 8, 9);
    const InternalMessage* m = PendingMessages();
    ASSERT_EQ(PendingMessageCount(), 3);
    EXPECT_EQ(m[0].code, 564 | kMsgHeld);
    EXPECT_EQ(m[1].code, 564 | kMsgFinal);
    EXPECT_EQ(m[1].subject, 7);
    EXPECT_EQ(m[2].code, 564 | kMsgHeld);
    // The hold now describes subject 8, which still waits for its own final form.
    EXPECT_EQ(MessageQueue().hold.subject, 8);
}

TEST_F(MessagesTest, PostingFormsFillTheirFields) {
    // Each post below lands in the next slot, so the indexes 0, 1 and 2 follow the order of the
    // calls; a post added in between would shift them.
    PostSongMsg(1047);
    EXPECT_EQ(PendingMessages()[0].length, kShortMessage);
    PostMsgToCurrentWindowAll(1046);
    EXPECT_EQ(PendingMessages()[1].subject, kNoSubject);
    PostMsg(73); // no current window: all windows, no particular object
    EXPECT_EQ(PendingMessages()[2].target, nullptr);
    EXPECT_EQ(PendingMessages()[2].subject, kNoSubject);
    // A 535 also leaves its subject and its 77 in the queue state, where they can be read without
    // searching the buffer.
    PostMsgEx(535, nullptr, 3, 0, 77, 0, 0);
    EXPECT_EQ(MessageQueue().last_audio_selection, 77);
    EXPECT_EQ(MessageQueue().last_audio_subject, 3);
    // Only the first of the four posts used the short form, hence one short length and three long
    // ones.
    EXPECT_EQ(MessageQueue().fill, kShortMessage + 3 * kLongMessage);
    EXPECT_FALSE(MsgQueueIsFilling());
}

TEST_F(MessagesTest, CountdownRedrawReturnsWithSmallerSubjects) {
    OpenFrameAndSong();
    ResetMessageQueue();
    MessageQueue().have_window = true;
    // Each delivery of a 513 posts it again with the subject one lower, until 0 has been
    // delivered. Posted with 3, it comes back as 2, 1 and 0.
    PostMsgToWindowValues(513, nullptr, 3, 11, 22);
    std::vector<int> seen;
    // Three cycles produce the values; the last two are there to show that subject 0 does not come
    // back as -1.
    for (int cycle = 0; cycle < 5; ++cycle) {
        SwapAndDispatchMessages();
        // Dispatch works on the buffer swapped out, so what is pending now was posted during that
        // delivery. A code of 0 ends the list.
        for (const InternalMessage* m = PendingMessages(); m->code; ++m)
            if (m->code == 513) {
                seen.push_back(m->subject);
                EXPECT_EQ(m->value1, 11);
                EXPECT_EQ(m->value2, 22);
            }
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 1, 0}));
}

TEST_F(MessagesTest, ClosingASongVoidsOnlyItsMessages) {
    song::SongArena* a = song::CreateNewSong(64 * 1024);
    song::SongArena* b = song::CreateNewSong(64 * 1024);
    ASSERT_TRUE(a && b);
    // MsgQueuePost and MsgQueuePostShort take the song as an argument, which lets one buffer hold
    // messages of both songs. The short one at the end shows that voiding covers both lengths.
    MsgQueuePost(73, nullptr, a, 1, 0, 0, 0);
    MsgQueuePost(73, nullptr, b, 1, 0, 0, 0);
    MsgQueuePostShort(1047, nullptr, a, 0);
    // Voiding has to come before FreeSongArena: the entries carry the song's pointer, and the
    // dispatch further down runs when that arena is already gone.
    VoidMessagesOfSong(a);
    const InternalMessage* m = PendingMessages();
    EXPECT_EQ(m[0].code, kMsgVoid);
    EXPECT_EQ(m[1].code, 73);
    EXPECT_EQ(m[2].code, kMsgVoid);
    EXPECT_EQ(m[0].song, nullptr) << "nothing follows the pointer of a song that goes";
    song::FreeSongArena(a);
    SwapAndDispatchMessages(); // the voided messages reach no song
    EXPECT_EQ(song::CurrentSong(), b);
    song::FreeSongArena(b);
}

TEST_F(MessagesTest, TheTwoCyclesAfterAnOpenDoNothing) {
    OpenFrameAndSong(); // the song's arrange opens
    PostMsgToWindow(1047, nullptr, 0);
    // The count is read rather than assumed to be 1, since opening the frame and song may leave
    // messages of its own.
    const int pending = PendingMessageCount();
    RunUpdateCycle();
    RunUpdateCycle();
    EXPECT_EQ(PendingMessageCount(), pending);
    // A skipped cycle does not count as run, so cycles_run tells a skip from a cycle that found
    // nothing to deliver.
    EXPECT_EQ(MessageQueue().cycles_run, 0u);
    RunUpdateCycle();
    EXPECT_EQ(PendingMessageCount(), 0);
    EXPECT_EQ(MessageQueue().cycles_run, 1u);
}

TEST_F(MessagesTest, TheBlinkStepTogglesAndRunsTheDigitTimerDown) {
    MessageQueueState& q = MessageQueue();
    q.typed_digits = 800;
    // Sets the last blink 500 ms back, past the 420 ms a toggle needs, so that the next cycle is
    // due without waiting.
    q.blink_time = platform::TickCount() - 500;
    const bool phase = q.blink_phase;
    RunUpdateCycle();
    EXPECT_NE(q.blink_phase, phase);
    // The elapsed time comes off the digit timer: 800 - 500 leaves 300. The test allows less
    // because the clock can move on before the cycle reads it.
    EXPECT_LE(q.typed_digits, 300);
    EXPECT_EQ(q.blink_stage, 3) << "13 only during the cycle that toggled";
    RunUpdateCycle();
    EXPECT_EQ(q.blink_phase, !phase) << "not again within 420 ms";
}

TEST_F(MessagesTest, PostingLoopsRunAnUpdateOnceTheBufferFills) {
    // The value i differs in each post, otherwise the posts would merge into one entry. A long
    // message takes 30 bytes, so 24 of them fill 720.
    for (int i = 0; i < 24; ++i)
        PostMsgToWindowValue(1049, nullptr, 0, i);
    RunUpdateIfQueueFilling();
    EXPECT_EQ(PendingMessageCount(), 24) << "720 bytes are not above 720";
    // The 25th message brings the buffer to 750 bytes, above the threshold, and the same call now
    // runs a full cycle.
    PostMsgToWindowValue(1049, nullptr, 0, 24);
    RunUpdateIfQueueFilling();
    EXPECT_EQ(PendingMessageCount(), 0);
    EXPECT_EQ(MessageQueue().cycles_run, 1u);
}

TEST_F(MessagesTest, AModalOperationHoldsTheCycle) {
    PostSongMsg(1047);
    // While modalCounter is not zero the cycle leaves the message pending instead of dropping it;
    // the cycle after the counter returns to 0 delivers it.
    app::MainLoop().modalCounter = 1;
    RunUpdateCycle();
    EXPECT_EQ(PendingMessageCount(), 1);
    app::MainLoop().modalCounter = 0;
    RunUpdateCycle();
    EXPECT_EQ(PendingMessageCount(), 0);
}

TEST_F(MessagesTest, AFullBufferIsDeliveredAndTheSongStaysChanged) {
    app::DocumentRecord* d = OpenFrameAndSong();
    ASSERT_NE(d, nullptr);
    // Clears the changed mark, so that finding it set later can only come from the delivery.
    app::MarkDocumentChanged(d, false);
    ResetMessageQueue();
    MessageQueue().have_window = true;
    // 35 long song changes fill 1,050 bytes; the 36th would reach 1,080.
    for (int i = 0; i < 35; ++i)
        PostMsgToWindowValue(564, nullptr, 1, i);
    EXPECT_EQ(MessageQueue().fill, 1050);
    EXPECT_TRUE(MsgQueueIsFilling());
    EXPECT_FALSE(d->changed) << "nothing dispatched yet";
    // Finding no room, this post first delivers the 35 waiting messages and then stores its own,
    // so the pointer returned refers to the emptied buffer.
    InternalMessage* last = PostMsgToWindowValue(564, nullptr, 1, 35);
    EXPECT_EQ(MessageQueue().overflows, 1u);
    EXPECT_EQ(MessageQueue().refused, 0u);
    EXPECT_TRUE(d->changed) << "the 35 delivered messages marked the song changed";
    EXPECT_TRUE(app::AlertTestLog().empty()) << "nothing was dropped, so nothing to report";
    EXPECT_EQ(last->code, 564);
    EXPECT_EQ(last->value1, 35);
    EXPECT_EQ(Count(PendingMessages(), 564), 1) << "the 36th message is pending";
    // The 754 was posted while the 35 were being delivered, so it waits for the next dispatch
    // beside the 36th message.
    EXPECT_EQ(Count(PendingMessages(), 754), 1) << "with the song's changed notice";
}

TEST_F(MessagesTest, PostingDispatchAndDeliveryAllocateNothing) {
    OpenFrameAndSong();
    ResetMessageQueue();
    MessageQueue().have_window = true;
    // Warm-up: the first delivery may size per-window drawing buffers.
    PostMsgToWindow(73, nullptr, 4);
    SwapAndDispatchMessages();
    // Counting starts only after the warm-up, so one-time buffers stay out of the total. The loop
    // then takes the plain, short, held and final forms through coalescing and dispatch.
    test::StartCountingAllocations();
    for (int i = 0; i < 50; ++i) {
        PostMsgToWindowValue(73, nullptr, 4, i);
        PostSongMsg(1047);
        MessageQueue().value_drag = true;
        PostMsgToWindowValue(564, nullptr, 4, i % 3);
        MessageQueue().value_drag = false;
        FlushHeldMsg();
        CoalescePendingMsgs();
        SwapAndDispatchMessages();
    }
    EXPECT_EQ(test::StopCountingAllocations(), 0);
}

// Edits that change a song's events or tracks tell the audio side, which plays from lists built
// from the arrangement; other messages (a selection, a window shown) leave it alone.
TEST_F(MessagesTest, EventAndTrackChangesReachTheArrangementService) {
    OpenFrameAndSong();
    ResetMessageQueue();
    MessageQueue().have_window = true;
    // The lambda captures nothing, so the counter must be static for it to reach. A static keeps
    // its value when the test is repeated in one process, hence the separate reset.
    static int heard = 0;
    heard = 0;
    MessageQueue().services.arrangement_changed = [](song::SongArena*) { ++heard; };
    struct Case {
        uint16_t code;
        int heard;
    };
    for (const Case& c : {Case{72, 1}, Case{73, 1}, Case{69, 1}, Case{564, 1}, Case{563, 0}, Case{518, 0}}) {
        // Reset per case, so that each code is judged alone and a call counted for one cannot hide
        // in the next.
        heard = 0;
        PostMsgToWindow(c.code, nullptr, 4);
        SwapAndDispatchMessages();
        EXPECT_EQ(heard, c.heard) << c.code;
    }
    heard = 0;
    MessageQueue().value_drag = true;
    PostMsgToWindowValue(564, nullptr, 4, 1);
    // The drag ends without a call to FlushHeldMsg, so the message posted for dispatch is the held
    // form, not a final one.
    MessageQueue().value_drag = false;
    SwapAndDispatchMessages();
    EXPECT_EQ(heard, 1) << "a held form counts as its plain code";
    MessageQueue().services.arrangement_changed = nullptr;
}

// A track selection moves MIDI thru to the song's current track: the notices for another track
// or another folder leave it alone.
TEST_F(MessagesTest, TheCurrentTracksSelectionSelectsItsInstrument) {
    OpenFrameAndSong();
    ResetMessageQueue();
    MessageQueue().have_window = true;
    song::SongArena* s = song::CurrentSong();
    ASSERT_NE(s, nullptr);
    // The folder is read as a signed 16-bit word from the song's header, and the current track is
    // set to 3 right behind it; the cases are built around these two.
    const int32_t folder = int16_t(song::HeaderU16(s, 290));
    song::SetHeaderU16(s, 292, 3);
    static int heard = 0;
    MessageQueue().services.select_track_instrument = [] { ++heard; };
    struct Case {
        uint16_t code;
        int32_t subject;
        intptr_t track;
        int heard;
    };
    // The subject names the folder and the value the track. Codes 531 and 562 with the current
    // folder and track 3 are heard, and so is 531 with folder -1; track 2, the next folder or code
    // 518 is not.
    for (const Case& c : {Case{531, folder, 3, 1}, Case{562, folder, 3, 1}, Case{531, -1, 3, 1},
                          Case{531, folder, 2, 0}, Case{531, folder + 1, 3, 0}, Case{518, folder, 3, 0}}) {
        heard = 0;
        PostMsgToWindowValue(c.code, nullptr, c.subject, c.track);
        SwapAndDispatchMessages();
        EXPECT_EQ(heard, c.heard) << c.code << " " << c.subject << " " << c.track;
    }
    // Takes the lambda out of the shared queue state, so that it is not left there after the test.
    MessageQueue().services.select_track_instrument = nullptr;
}

} // namespace
