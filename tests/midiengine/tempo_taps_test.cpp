// Taps from an input port lead the tempo while the song follows manual sync; the Tap Tempo key
// switches an internally synced song to manual first.
#include "engine_fixture.h"

#include "midiengine/sync_settings.h"
#include "midiengine/tempo_taps.h"
#include "midiengine/transport.h"
#include "midifunctions/tempo_interpreter.h"
#include "platform/core/byteorder.h"
#include "song/file/tempo.h"
#include <thread>

using namespace enginetest;
using namespace mizar::midi;
namespace mf = mizar::midifunctions;

namespace {

// Works on raw song bytes: the tempo is the word at 282, in ten-thousandths of a BPM, and the
// position is the word at 38.
class TempoTapTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The interpreter's state and host are globals that outlive a test's song, so a tap
        // sequence left running would otherwise leak into the next test.
        mf::ResetTempoInterpreter();
        mf::InterpreterHost() = {};
        TempoRecordingStep(); // nothing a test before left waiting
        s->data()[synchdr::kSyncSource] = kSyncManual;
        platform::put_le32(s->data() + 282, 1200000);
    }
    void TearDown() override {
        mf::InterpreterHost() = {};
        EngineTest::TearDown();
    }
    // Writes the song position directly instead of letting a clock run, so the distance between
    // taps is exact to the tick. The bytes have no effect on the tempo until the drain handles
    // them.
    void Tap(uint8_t velocity, int32_t position) {
        platform::put_le32(s->data() + 38, uint32_t(position));
        for (uint8_t b : {uint8_t(0x90), uint8_t(36), velocity})
            MidiInByte(b);
        DrainMidiInput();
    }
    int32_t Tempo() const { return platform::le32s(s->data() + 282); }
};

} // namespace

// The first tap only starts the interpreter. A beat is 960 ticks, so a second tap after 950 is 10
// early and adds 160, or 16 for each tick.
TEST_F(TempoTapTest, ATapTenTicksEarlyRaisesTheTempo) {
    Tap(100, 0x960000);
    EXPECT_TRUE(mf::InterpreterState().running);
    EXPECT_EQ(Tempo(), 1200000);
    Tap(0, 0x960000 + (950 << 8)); // velocity 0: no tap
    EXPECT_EQ(Tempo(), 1200000);
    Tap(100, 0x960000 + (950 << 8));
    EXPECT_EQ(Tempo(), 1200000 + 160);
    // Under internal sync the same note is no tap.
    s->data()[synchdr::kSyncSource] = kSyncInternal;
    // Were it heard, this tap would be 20 ticks early and raise the tempo again.
    Tap(100, 0x960000 + (1900 << 8));
    EXPECT_EQ(Tempo(), 1200000 + 160);
    s->data()[songhdr::kSyncOptions] |= 0x02; // the song keeps its sync source
    TempoInterpreterKey();
    EXPECT_EQ(s->data()[synchdr::kSyncSource], kSyncInternal);
    s->data()[songhdr::kSyncOptions] &= ~0x02;
    TempoInterpreterKey();
    EXPECT_EQ(s->data()[synchdr::kSyncSource], kSyncManual) << "the key switches to manual sync";
}

// Recording takes two stages: a tap queues its change, and TempoRecordingStep later writes it to
// the tempo list. Nothing is queued unless the song is recording and playing.
TEST_F(TempoTapTest, WithTempoRecordingTheChangesLandInTheTempoListWhileRecording) {
    mf::TempoInterpreterSettings settings;
    settings.options = mf::kInterpreterRecording;
    mf::StoreInterpreterSettings(s->data(), settings);
    auto tempi = [&] {
        std::vector<std::pair<int32_t, int32_t>> out; // position in ticks, tempo
        for (song::Addr e = song::FirstEventAt(song::EventsOfObject(song::kTableTempo, 0));
             !song::EventListEndsAt(e); e = song::NextEvent(e))
            if (song::IsTempoEvent(e))
                out.push_back({song::ReadTempoEvent(e).position >> 8, song::ReadTempoEvent(e).tempo});
        return out;
    };
    const auto before = tempi();
    // Not recording: the tempo changes, the list does not.
    Tap(100, 0x960000);
    Tap(100, 0x960000 + (950 << 8));
    TempoRecordingStep();
    EXPECT_EQ(Tempo(), 1200000 + 160);
    EXPECT_EQ(tempi(), before);

    s->data()[transporthdr::kRecordMode] = 1;
    s->data()[transporthdr::kPlaying] = 1;
    Tap(100, 0x960000 + (1900 << 8)); // 20 ticks before its beat
    // Beats are counted from the first tap, not the last one: 1900 is 20 short of 1920 and adds
    // 320, although the gap to the previous tap was again 950.
    EXPECT_EQ(Tempo(), 1200000 + 160 + 320);
    EXPECT_EQ(tempi(), before) << "the GUI thread records it";
    TempoRecordingStep();
    auto after = before;
    after.push_back({38400 + 1900, 1200000 + 480});
    // The expected event was appended at the end, while the list is read in position order.
    std::sort(after.begin(), after.end());
    EXPECT_EQ(tempi(), after);
    s->data()[transporthdr::kRecordMode] = s->data()[transporthdr::kPlaying] = 0;
}

TEST_F(TempoTapTest, TwoTappingThreadsQueueEveryChangeAndAFullQueueCountsWhatItRefuses) {
    s->data()[transporthdr::kRecordMode] = 1;
    s->data()[transporthdr::kPlaying] = 1;
    auto tempo_events = [&] {
        int n = 0;
        for (song::Addr e = song::FirstEventAt(song::EventsOfObject(song::kTableTempo, 0));
             !song::EventListEndsAt(e); e = song::NextEvent(e))
            n += song::IsTempoEvent(e);
        return n;
    };
    const int before = tempo_events();
    // The engine's drain and the MIDI input's thread, 32 changes each, started together.
    std::atomic<int> ready{0};
    // Each thread announces itself and spins until both have, so their pushes overlap instead of
    // running one after the other.
    auto producer = [&](int first) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        for (int i = 0; i < 32; ++i)
            TempoInterpreterSetTempo(1300000 + first + i, kInterpreterRecord | kInterpreterNoSet);
    };
    // The offsets 0 and 100 keep the two ranges of 32 tempi apart, so all 64 changes have distinct
    // values.
    std::thread a(producer, 0), b(producer, 100);
    a.join();
    b.join();
    // Read after both joins, so the refusal that follows is the only one counted. A change lost
    // while the threads ran would show up in the event count at the end instead.
    const uint32_t dropped = TempoRecordingsDropped();
    TempoInterpreterSetTempo(1400000, kInterpreterRecord | kInterpreterNoSet);
    EXPECT_EQ(TempoRecordingsDropped(), dropped + 1) << "64 waiting: the queue is full";
    TempoRecordingStep();
    // One step empties the whole queue. The refused 1400000 is not among the events, hence 64 and
    // not 65.
    EXPECT_EQ(tempo_events(), before + 64);
    s->data()[transporthdr::kRecordMode] = s->data()[transporthdr::kPlaying] = 0;
}
