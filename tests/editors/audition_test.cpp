// Audition from the editors: the note-off deadline through the song's frame rate, a second note
// ending the first, what is never sent, and the Capture port's view of a clicked note.
#include "arrange_fixture.h"

#include "editors/audition.h"
#include "editors/editor_link.h"
#include "editors/send_events.h"
#include "midiengine/job_queue.h"
#include "midiengine/playback.h"
#include "midiengine/realtime_thread.h"
#include "platform/core/clock.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "viewengine/editor_windows.h"

#include <array>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// The three bytes of a played event that the tests compare, copied out so that they outlast the
// job.
struct Sent {
    uint8_t status, key, value;
};
std::vector<Sent> g_sent;
// A hand-driven clock in milliseconds. Unlike the list and the button it is not reset in SetUp, so
// tests must reckon from its current value.
uint32_t g_now = 50000;
bool g_down = false;

// Stands in for the playing of a job. The first argument is the address of the event's bytes, with
// the status at 0, the velocity at 4 and the key at 5; the key's top bit is masked off.
void record_job(int, intptr_t a, intptr_t, intptr_t, intptr_t) {
    const auto* e = reinterpret_cast<const uint8_t*>(a);
    g_sent.push_back({e[0], uint8_t(e[5] & 0x7F), e[4]});
}

class AuditionTest : public ArrangeTest {
protected:
    // Nothing may happen on its own here: the realtime timer is stopped, time and button come from
    // the variables above, and jobs run when a test drains them. The resets come first, so that
    // the hooks set after them hold.
    void SetUp() override {
        ArrangeTest::SetUp();
        midi::StopRealtimeTimer();
        ResetSendEvents();
        ResetAudition();
        SendEvents().drain = [] { midi::RunMultitaskJobs(); };
        Audition().now_ms = [] { return g_now; };
        Audition().button_down = [] { return g_down; };
        saved_ = midi::MultitaskJobHooks().play_job;
        midi::MultitaskJobHooks().play_job = record_job;
        g_sent.clear();
        g_down = false;
        seq = song::CreateNamedSequence(" Heard");
        ASSERT_GT(seq, 0);
        // The new sequence is made a plain one by clearing its folder bit, as the notes are put
        // directly into it.
        song->ptr(song::SequenceByNumber(seq))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
        // Object number 0 is given to a placeholder first, so that the instrument gets a number
        // that differs from none.
        if (song::TableByteSize(song::kTableEnvironment) < 8)
            environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        instrument = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        uint8_t* o = song->ptr(song::EnvObjectByNumber(instrument));
        o[142] = 0;
        o[143] = 2; // the Capture output
        platform::put_le16(song->ptr(song::SequenceByNumber(seq) + song::seq::kTrackObject),
                           uint16_t(instrument));
        // This flag lets clicked events go out. A test clears it to show that the same note is
        // then silent.
        window[view::content::kLinks] = link::kMidiOut;
        view::SetCurrentContent(window.data());
    }
    // The current content points into this fixture, so it is cleared before the fixture goes away,
    // and the job handler found at the start is put back.
    void TearDown() override {
        view::SetCurrentContent(nullptr);
        midi::MultitaskJobHooks().play_job = saved_;
        SendEvents().drain = nullptr;
        ResetAudition();
        ArrangeTest::TearDown();
    }
    // A note of `ticks` with its length unit, or another event, at bar 1 plus `at` ticks.
    song::Addr Note(int32_t at, uint8_t key, uint8_t velocity, int32_t ticks, uint8_t status = 0x90) {
        uint8_t image[12] = {};
        // Positions have 8 fraction bits, whose low byte is free to carry the status.
        const int32_t p = song::ev::kBar1 + at * 256;
        platform::put_le32(image, uint32_t(p) | status);
        image[4] = velocity, image[5] = key;
        const int units = ticks > 0 ? 2 : 1;
        // The length is stored negated in a second unit, which begins at byte 6: 480 ticks give
        // 0x80 - 122880, written as 0xFFFE2080. Its low byte is then 0x80.
        if (ticks > 0) platform::put_le32(image + 6, uint32_t(0x80 - ticks * 256) | 0x80);
        return song::InsertEventSorted(song::kTableSequences, seq, p, image, units, 0);
    }
    // One turn of the program's loop. The first call decides whether a note-off is due and queues
    // it; the second delivers it to the recorder, so neither shows a result alone.
    void Cycle() {
        AuditionAfterDispatch();
        midi::RunMultitaskJobs();
    }
    int32_t seq = 0, instrument = 0;
    std::array<uint8_t, view::kContentSize> window{};
    void (*saved_)(int, intptr_t, intptr_t, intptr_t, intptr_t) = nullptr;
};

// A bar has 3840 ticks and lasts 2 seconds at 120 BPM, so 480 ticks are 250 ms, and 5 more give
// 255. The result must be the same for each frame rate, although the time is reckoned through it.
TEST_F(AuditionTest, ANoteEndsFiveMillisecondsAfterItsDurationAtEveryFrameRate) {
    const song::Addr note = Note(0, 60, 100, 480);
    ASSERT_NE(note, 0u);
    for (uint8_t rate : {1, 3, 0, 4}) { // 25, 30, 24 and 29.97 fps
        song->data()[song::kFrameRateByte] = rate;
        g_sent.clear();
        PreviewClickedEvent(note, seq);
        midi::RunMultitaskJobs();
        ASSERT_EQ(g_sent.size(), 1u) << int(rate);
        EXPECT_EQ(Audition().deadline, g_now + 255) << "a 480-tick note at 120 BPM, rate " << int(rate);
        // One millisecond short of the deadline nothing may be sent; at the exact deadline the
        // note-off must come.
        g_now += 254;
        Cycle();
        EXPECT_EQ(g_sent.size(), 1u) << "not yet";
        g_now += 1;
        Cycle();
        ASSERT_EQ(g_sent.size(), 2u);
        EXPECT_EQ(g_sent[1].status, 0x80);
        EXPECT_EQ(g_sent[1].key, 60);
    }
    // The tick count wraps: the deadline compares as a difference.
    g_now = 0xFFFFFF00u;
    PreviewClickedEvent(note, seq);
    // The deadline is 0xFFFFFFFF and the clock goes on to 0x100. Compared as plain numbers the
    // clock would seem to be before it; the difference of 0x101 shows that it has passed.
    g_now += 0x200;
    Cycle();
    EXPECT_FALSE(Audition().note_pending);
}

TEST_F(AuditionTest, ASecondNoteEndsTheFirstAtOnceAndAHeldNoteEndsAtRelease) {
    const song::Addr first = Note(0, 60, 100, 480);
    PreviewClickedEvent(first, seq);
    const song::Addr second = Note(480, 64, 90, 480);
    // No Cycle runs and the clock stands still, so the early note-off can come from this call
    // alone.
    PreviewClickedEvent(second, seq);
    midi::RunMultitaskJobs();
    ASSERT_EQ(g_sent.size(), 3u);
    EXPECT_EQ(g_sent[0].status, 0x90);
    EXPECT_EQ(g_sent[1].status, 0x80);
    EXPECT_EQ(g_sent[1].key, 60) << "the first note ends before the second starts";
    EXPECT_EQ(g_sent[2].key, 64);
    PreviewClickedEvent(0, seq);
    midi::RunMultitaskJobs();
    ASSERT_EQ(g_sent.size(), 4u) << "no event: only the pending note ends";
    g_sent.clear();
    g_down = true;
    // The last argument asks for a held note. Ten seconds are far beyond its 255 ms, so it is the
    // button that keeps it sounding.
    PreviewClickedEvent(first, seq, true);
    g_now += 10000;
    Cycle();
    EXPECT_EQ(g_sent.size(), 1u) << "held while the button is down";
    g_down = false;
    Cycle();
    EXPECT_EQ(g_sent.size(), 2u);
}

// Four reasons for silence, each tried with its own call. The jobs run once at the end, so
// anything queued by one of them would show.
TEST_F(AuditionTest, MutedNotesContinuationUnitsAndMidiOutOffSendNothing) {
    const song::Addr note = Note(0, 60, 100, 480);
    // The top bit of the velocity marks the note as muted; the 100 below it would be heard
    // otherwise.
    const song::Addr muted = Note(480, 62, 0x80 | 100, 480);
    const song::Addr silent_meta = Note(960, 49, 0, 0, 0x70);
    PreviewClickedEvent(muted, seq);
    // Six bytes on is the note's length unit, which is part of the note and not an event of its
    // own.
    PreviewClickedEvent(note + 6, seq);
    PreviewClickedEvent(silent_meta, seq);
    window[view::content::kLinks] = 0;
    PreviewClickedEvent(note, seq);
    midi::RunMultitaskJobs();
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(Audition().sent, 0u);
}

TEST_F(AuditionTest, AValueChangeIsHeardAtTheEndOfTheCycle) {
    const song::Addr note = Note(0, 60, 100, 480);
    // Remembering sends nothing by itself; the event waits for a turn of the loop in which the
    // button is up.
    AuditionRemember(note, seq, true);
    g_down = true;
    Cycle();
    EXPECT_TRUE(g_sent.empty()) << "not while the mouse is held";
    g_down = false;
    Cycle();
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].key, 60);
}

// Goes the whole way to the output port instead of the recorder, so it also checks the bytes of
// the MIDI messages and their order.
TEST_F(AuditionTest, TheCapturePortGetsTheNoteOnThenItsNoteOff) {
    midi::OpenMidiPorts();
    // SetUp put the recorder in place of the real handler. Without the handler back, nothing would
    // reach the port.
    midi::MultitaskJobHooks().play_job = saved_;
    if (!midi::MultitaskJobHooks().play_job) midi::InstallPlaybackFeed();
    midi::ScheduledJobsDirectOn();
    // What the port has gathered so far is taken and dropped, so that the two messages found later
    // belong to this note.
    platform::MidiCaptureTake();
    const song::Addr note = Note(0, 67, 110, 480);
    PreviewClickedEvent(note, seq);
    g_now += 255;
    AuditionAfterDispatch();
    std::vector<std::vector<uint8_t>> got;
    // The wait uses the real clock, not the test's own, because delivery takes real time. Two
    // seconds bound it if a message does not come.
    const uint64_t until = platform::MicrosecondsNow() + 2000000;
    while (got.size() < 2 && platform::MicrosecondsNow() < until) {
        midi::RunMultitaskJobs();
        // The mask leaves the top three bits, so 0x80 to 0x9F pass: note-offs and note-ons of any
        // channel. The key keeps out other notes.
        for (const auto& m : platform::MidiCaptureTake())
            if (m.bytes.size() == 3 && (m.bytes[0] & 0xE0) == 0x80 && m.bytes[1] == 67)
                got.push_back(m.bytes);
    }
    // Switched off before the count is asserted, since a failed assertion leaves the test at once
    // and would skip it.
    midi::ScheduledJobsDirectOff();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::vector<uint8_t>{0x90, 67, 110}));
    EXPECT_EQ(got[1], (std::vector<uint8_t>{0x80, 67, 0}));
}

} // namespace
