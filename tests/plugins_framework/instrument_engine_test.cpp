/*
 * Runs an instrument engine over a voice set that writes down what it is told, then checks that
 * log, the pieces rendered and the output samples. A test builds a Rig, queues raw MIDI bytes
 * stamped with absolute frame times, and renders host blocks whose positions lie on the same time
 * line. The engine turns the events into starts, releases, fades and bends, and these come back as
 * text lines in the voices' log. Start and Release build the expected lines with the recorder's
 * own number formatting, so the comparison is exact. Several tests also look straight into the
 * engine's queues, voice slots and counters.
 */
#include "test_plugins.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace mizar::plugins;
using mizar::plugins::test::RecordingVoices;
using mizar::plugins::test::TestEngine;
using mizar::plugins::test::TestPlugin;
using Log = std::vector<std::string>;

namespace {

// An engine over the recording voice set, owned by a test plug-in, processed block by block.
struct Rig {
    // In key-mapped mode a key plays voice key - low_key, so with the default 21 key 40 lands on
    // voice 19; the scripted tests pass 60 to bring their keys down to voices 0, 4 and 7.
    explicit Rig(int32_t voices = 8, int32_t mode = kPolyFree, int32_t poly = 8, int32_t low_key = 21)
        : engine(voices, mode, poly) {
        engine.lowKey = low_key;
        engine.ProcessorSetOwner(&plugin);
        engine.EnginePrepare(0, 1, 44100.0f);
    }
    // The time is an absolute frame, compared with the position given to Block, not an offset into
    // it. An answer of 0 means the event was accepted, kQueueFull that it was lost.
    int Queue(uint8_t status, uint8_t d1, uint8_t d2, int32_t time) {
        return engine.InstrumentEngineQueueEvent(status, d1, d2, 0, time);
    }
    void Block(int32_t frames, int32_t position) {
        // The 0.5 stands for leftovers in the host's buffer: if the engine did not zero the output
        // before the voices add to it, the samples would miss the expected 1.0. The buffer is
        // refilled on each call, so check its samples before the next Block.
        buffer.assign(size_t(frames), 0.5f);
        ChannelBufferRecord in{nullptr, 0, 1, frames, 5, 0};
        ChannelBufferRecord out{buffer.data(), 0, 1, frames, 5, 0};
        KernelProcessBlockAt(engine, &in, &out, position);
    }
    RecordingVoices& v() { return *engine.voices; }
    std::vector<std::pair<int32_t, int32_t>> Pieces() const {
        std::vector<std::pair<int32_t, int32_t>> p;
        for (auto piece : engine.voices->pieces)
            p.push_back({piece.position, piece.frames});
        return p;
    }
    // Declared before the engine, so it is destroyed after it; the engine keeps this object's
    // address as its owner.
    TestPlugin plugin{0};
    TestEngine engine;
    std::vector<float> buffer;
};

// Velocity is logged as a fraction of 127, so vel 127 reads as 1. The last number is the legato
// argument: the tests expect 0 for a fresh start, 1 for the first note in legato mode or a key
// restarting its own voice, and 2 for a glide.
std::string Start(int v, float pitch, int vel, int legato) {
    return "start " + std::to_string(v) + " " + RecordingVoices::Num(pitch) + " " +
           RecordingVoices::Num(float(vel) / 127.0f) + " " + std::to_string(legato);
}
std::string Release(int v, float r = 0.0f) {
    return "release " + std::to_string(v) + " " + RecordingVoices::Num(r);
}

} // namespace

TEST(EngineEventQueue, HoldsOneHundredTwentyEightEvents) {
    EngineEventQueue q;
    // The loop stops the test at the first refused push, since the size and overflow checks below
    // mean nothing unless the queue is exactly full.
    for (int i = 0; i < kEngineQueueCapacity; ++i)
        ASSERT_EQ(q.EventQueuePush(0x90, 60, 100, 0, uint32_t(i)), 0);
    EXPECT_EQ(q.Size(), 128);
    EXPECT_EQ(q.EventQueuePush(0x90, 61, 100, 0, 999), kQueueFull);
    EXPECT_EQ(q.EventQueueNextTime(), 0);
    EngineEventEntry e;
    EXPECT_EQ(q.EventQueueTake(e, false), 0);
    EXPECT_EQ(q.Size(), 128); // peeked, not taken
    EXPECT_EQ(q.EventQueueTake(e, true), 0);
    // The taken entry freed one place, so the push refused above now fits.
    EXPECT_EQ(q.EventQueuePush(0x90, 61, 100, 0, 999), 0);
    uint8_t status = 0;
    EXPECT_EQ(q.EventQueuePeekStatus(status), 0);
    EXPECT_EQ(status, 0x90);
    q.EventQueueClear();
    EXPECT_EQ(q.EventQueueNextTime(), kEngineQueueEmptyTime);
    // On an empty queue, dropping and taking answer 1 instead of 0, and the next time is a
    // sentinel rather than a frame number.
    EXPECT_EQ(q.EventQueueDrop(), 1);
    EXPECT_EQ(q.EventQueueTake(e, true), 1);
}

TEST(InstrumentEngine, EventsTakeEffectOnControlBlockBoundaries) {
    Rig r;
    r.Queue(0x90, 60, 127, 1000);
    // Offsets round up to the 16-frame control block: offset 0 stays 0, offset 1 becomes 16. This
    // is what cuts the block into pieces of 16 and 496 frames.
    r.Queue(0x90, 62, 127, 1001);
    r.Queue(0x90, 64, 127, 1500); // offset 500 rounds to 512: waits for the next block
    r.Block(512, 1000);
    EXPECT_EQ(r.v().log, (Log{Start(0, 60, 127, 0), Start(1, 62, 127, 0)}));
    EXPECT_EQ(r.Pieces(), (std::vector<std::pair<int32_t, int32_t>>{{1000, 16}, {1016, 496}}));
    EXPECT_EQ(r.buffer[0], 1.0f); // each piece starts on a zeroed output
    EXPECT_EQ(r.buffer[16], 1.0f);
    r.Block(512, 1512);
    EXPECT_EQ(r.v().log.back(), Start(2, 64, 127, 0));
    // The held-back event falls on the first frame of this block, so no cut is needed and the
    // block is one piece, the third in all.
    EXPECT_EQ(r.Pieces().back(), (std::pair<int32_t, int32_t>{1512, 512}));
    EXPECT_EQ(r.engine.framesRendered, 1024);
    EXPECT_EQ(r.engine.piecesRendered, 3);
}

TEST(InstrumentEngine, HostBlocksSplitIntoChunks) {
    struct Case {
        int32_t frames;
        std::vector<std::pair<int32_t, int32_t>> pieces;
    };
    // The expected sizes match half the block rounded up to 16 frames, with the rest following:
    // 600 / 2 = 300 gives 304 and leaves 296, while 1000 / 2 = 500 gives 512 and leaves 488. For
    // 513 the half is 256, which needs no rounding, so a third piece of one frame remains.
    const Case cases[] = {
        {1024, {{0, 512}, {512, 512}}},
        {1000, {{0, 512}, {512, 488}}},
        {600, {{0, 304}, {304, 296}}},
        {513, {{0, 256}, {256, 256}, {512, 1}}},
        {512, {{0, 512}}},
    };
    for (const Case& c : cases) {
        Rig r;
        r.Block(c.frames, 0);
        EXPECT_EQ(r.Pieces(), c.pieces) << c.frames;
        // Every chunk wrote at its own place of the caller's buffer.
        for (auto [pos, frames] : c.pieces)
            EXPECT_EQ(r.buffer[size_t(pos)], 1.0f) << c.frames << " " << pos;
    }
}

namespace {

// The script every allocation mode plays: notes, sustain, bend, pedal up, a note, all notes off.
void Script(Rig& r) {
    // The times are chosen to miss the 16-frame grid in most places and to crowd around 600, so
    // that different host block sizes cut the script at different events.
    r.Queue(0x90, 60, 100, 0);
    r.Queue(0x91, 64, 90, 37); // the channel is ignored
    r.Queue(0xB0, 64, 127, 200);
    r.Queue(0x80, 60, 64, 300);
    r.Queue(0x90, 64, 0, 310); // velocity 0: a note-off
    r.Queue(0xE0, 0, 96, 400);
    r.Queue(0xB0, 64, 0, 590);
    r.Queue(0x90, 67, 80, 595);
    r.Queue(0xB0, 123, 0, 599);
}

Log Played(int32_t mode, int32_t frames) {
    Rig r(8, mode, 8, 60);
    Script(r);
    r.Block(frames, 0);
    // A second block is needed because late events may round past the end of the first: with 600
    // frames, the note at 595 and the all-notes-off at 599 take effect at 600.
    r.Block(frames, frames);
    return r.v().log;
}

} // namespace

TEST(InstrumentEngine, ScriptedMidiPlaysAlikeOverEveryHostBlockSize) {
    // Both note-offs come while the pedal is down, so the two releases appear after the bend, when
    // the pedal goes up. Bend byte 96 gives (96 * 128 - 8192) / 8192 = 0.5, which is 1 semitone.
    const Log poly = {Start(0, 60, 100, 0), Start(1, 64, 90, 0), "bend 0.5",          "semis 1",
                      Release(0),           Release(1),          Start(2, 67, 80, 0), Release(2)};
    // Voices are the keys less 60, and the pitch is 0 because each voice stands for one key.
    const Log keyed = {Start(0, 0, 100, 0), Start(4, 0, 90, 0), "bend 0.5",         "semis 1",
                       Release(0),          Release(4),         Start(7, 0, 80, 0), Release(7)};
    EXPECT_EQ(Played(kPolyFree, 1024), poly);
    EXPECT_EQ(Played(kKeyMapped, 1024), keyed);
    for (int32_t mode = kKeyMapped; mode <= kMonoLegato; ++mode) {
        const Log reference = Played(mode, 1024);
        // Without this check a mode that played nothing would agree with itself at every size.
        EXPECT_FALSE(reference.empty());
        for (int32_t frames : {1000, 600, 513})
            EXPECT_EQ(Played(mode, frames), reference) << mode << " " << frames;
    }
}

TEST(InstrumentEngine, ScriptedMidiPieceBoundaries) {
    using Pieces = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        int32_t frames;
        Pieces pieces;
    };
    // Rounding counts from the start of the chunk, not of the host block. With 600 frames the
    // second chunk starts at 304, so time 590 is offset 286, rounds to 288 and cuts at 592. With
    // 1000 frames the second chunk starts at 512, so time 595 is offset 83, rounds to 96 and cuts
    // at 608.
    const Case cases[] = {
        {600,
         {{0, 48}, {48, 160}, {208, 96}, {304, 16}, {320, 80}, {400, 192}, {592, 8}, {600, 304}, {904, 296}}},
        {1000,
         {{0, 48},
          {48, 160},
          {208, 96},
          {304, 16},
          {320, 80},
          {400, 112},
          {512, 80},
          {592, 16},
          {608, 392},
          {1000, 512},
          {1512, 488}}},
    };
    for (const Case& c : cases) {
        Rig r(8, kPolyFree, 8, 60);
        Script(r);
        r.Block(c.frames, 0);
        r.Block(c.frames, c.frames);
        EXPECT_EQ(r.Pieces(), c.pieces) << c.frames;
    }
}

TEST(InstrumentEngine, PitchBendRanges) {
    struct Case {
        uint8_t d1, d2;
        const char* bend;
        const char* semis;
    };
    // The two data bytes form a 14-bit value, low byte first, centred on 8192. The top value 16383
    // gives 8191 / 8192 = 0.99988, so full upward bend stays just short of 2 semitones while full
    // downward bend reaches -2.
    const Case cases[] = {{0, 64, "0", "0"}, {0, 0, "-1", "-2"}, {127, 127, "0.99988", "1.9998"}};
    for (const Case& c : cases) {
        Rig r;
        r.Queue(0xE0, c.d1, c.d2, 0);
        r.Block(64, 0);
        EXPECT_EQ(r.v().log, (Log{std::string("bend ") + c.bend, std::string("semis ") + c.semis}));
    }
}

TEST(InstrumentEngine, NoteOnWithVelocityZeroReleasesAtZero) {
    Rig r;
    r.Queue(0x90, 60, 100, 0);
    r.Queue(0x90, 60, 0, 0);
    r.Block(64, 0);
    EXPECT_EQ(r.v().log, (Log{Start(0, 60, 100, 0), Release(0, 0.0f)}));
}

TEST(InstrumentEngine, KeyMappedStealsTheOldestVoice) {
    Rig r(88, kKeyMapped, 10, 21);
    // Eleven keys against a polyphony of 10: the log holds ten starts, then one release and one
    // start, which makes 12 lines. Key 50 is the eleventh and plays voice 50 - 21 = 29.
    for (int k = 0; k < 11; ++k)
        r.Queue(0x90, uint8_t(40 + k), 100, 0);
    r.Block(64, 0);
    ASSERT_EQ(r.v().log.size(), 12u);
    EXPECT_EQ(r.v().log[10], Release(19, 0.0f)); // key 40 plays voice 19, the oldest
    EXPECT_EQ(r.v().log[11], Start(29, 0, 100, 0));
    EXPECT_EQ(r.engine.activeCount, 10);
    r.Queue(0x90, 10, 100, 64); // below the key range
    r.Block(64, 64);
    EXPECT_EQ(r.v().log.size(), 12u);
}

TEST(InstrumentEngine, SustainHoldsReleasedKeysUntilThePedalGoesUp) {
    Rig r;
    r.Queue(0xB0, 64, 100, 0);
    r.Queue(0x90, 60, 100, 0);
    r.Queue(0x80, 60, 20, 0);
    r.Block(64, 0);
    // The key is already up here, yet no release is logged: the pedal, down at value 100, holds
    // the voice.
    EXPECT_EQ(r.v().log, (Log{Start(0, 60, 100, 0)}));
    r.Queue(0xB0, 64, 0, 64);
    r.Block(64, 64);
    EXPECT_EQ(r.v().log.back(), Release(0, 0.0f)); // released as with velocity 64
}

TEST(InstrumentEngine, AKeyStruckTwiceUnderThePedalKeepsItsNewerVoice) {
    Rig r;
    r.Queue(0xB0, 64, 100, 0);
    r.Queue(0x90, 60, 100, 0);
    r.Queue(0x80, 60, 64, 0);
    r.Queue(0x90, 60, 110, 0);
    r.Queue(0xB0, 64, 0, 0);
    r.Block(64, 0);
    // The second strike takes voice 1 while voice 0 is still held by the pedal. When the pedal
    // goes up, voice 0 alone is released, since the key is still down for the newer note.
    EXPECT_EQ(r.v().log, (Log{Start(0, 60, 100, 0), Start(1, 60, 110, 0), Release(0)}));
    EXPECT_TRUE(r.engine.voiceSlots[1].active);
    EXPECT_EQ(r.engine.keyRecords[60].noteOnCount, 1);
}

TEST(InstrumentEngine, AllNotesOffReleasesEverythingAndDropsDelayedStarts) {
    Rig r(2, kPolyFree, 2);
    // With an answer of 1 from the fade, the engine waits for it before starting the new note. The
    // block of 16 frames ends long before the fade's 128 frames do, so the start is still pending
    // when it is checked.
    r.v().fade_answer = 1;
    r.Queue(0x90, 60, 100, 0);
    r.Queue(0x90, 62, 100, 0);
    r.Queue(0x90, 64, 100, 0); // steals with a fade: its start waits in the schedule queue
    r.Block(16, 0);
    EXPECT_TRUE(r.engine.pendingStart[0]);
    // Fades now answer 0, so key 65 can take voice 0 without a delay of its own.
    r.v().fade_answer = 0;
    r.Queue(0xB0, 123, 0, 16);
    r.Queue(0x90, 65, 100, 20); // after the all-notes-off: still played
    r.Block(64, 16);
    const Log& log = r.v().log;
    EXPECT_NE(std::find(log.begin(), log.end(), Release(1)), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), Start(0, 64, 100, 0)),
              log.end()); // the delayed start is gone
    EXPECT_FALSE(r.engine.pendingStart[0]);
    EXPECT_EQ(log.back(), Start(0, 65, 100, 0));
    EXPECT_EQ(r.engine.scheduleQueue.Size(), 0);
}

TEST(InstrumentEngine, AllNotesOffWithThePedalDownStillReleases) {
    for (int32_t mode : {kKeyMapped, kPolyFree}) {
        Rig r(8, mode, 8, 60);
        r.Queue(0xB0, 64, 127, 0);
        r.Queue(0x90, 61, 100, 0);
        r.Queue(0x90, 61, 100, 0); // struck twice (key-mapped counts both)
        r.Queue(0xB0, 123, 0, 0);
        r.Block(64, 0);
        // Key 61 is voice 1 when mapped from low key 60, and voice 0 when voices are handed out
        // freely.
        EXPECT_FALSE(r.engine.voiceSlots[mode == kKeyMapped ? 1 : 0].active) << mode;
        EXPECT_FALSE(r.engine.sustainDown);
        // rfind with position 0 tests whether the line begins with "release".
        EXPECT_EQ(r.v().log.back().rfind("release", 0), 0u) << mode;
    }
}

TEST(InstrumentEngine, PolyStealingFadesAndDelaysTheStart) {
    Rig r(2, kPolyFree, 2);
    r.v().fade_answer = 1;
    r.Queue(0x90, 60, 100, 0);
    r.Queue(0x90, 62, 100, 0);
    r.Queue(0x90, 64, 100, 0);
    r.Block(512, 0);
    // Voice 0 (the oldest) fades for 8 control blocks, then starts key 64 at frame 128.
    EXPECT_EQ(r.v().log, (Log{Start(0, 60, 100, 0), Start(1, 62, 100, 0), "fade 0 8", Start(0, 64, 100, 0)}));
    EXPECT_EQ(r.Pieces(), (std::vector<std::pair<int32_t, int32_t>>{{0, 128}, {128, 384}}));
    // A delayed start whose key went up meanwhile is dropped.
    r.Queue(0x90, 66, 100, 512);
    // Voice 1 is now the oldest, because voice 0 was restarted at frame 128. Its fade from 512
    // would end at 640, and the note-off at 520 takes effect well before that, so no start
    // follows.
    r.Queue(0x80, 66, 64, 520);
    r.Block(512, 512);
    EXPECT_EQ(r.v().log.back(), "fade 1 8");
    EXPECT_FALSE(r.engine.pendingStart[1]);
    EXPECT_EQ(r.engine.scheduleQueue.Size(), 0);
}

TEST(InstrumentEngine, MonoLegatoGlidesAndReturns) {
    // The first note starts with legato 1, and both the change to key 59 and the return to key 57
    // use 2 on the same voice, with no release between them.
    Rig r(4, kMonoLegato, 1);
    r.Queue(0x90, 57, 100, 0); // A
    r.Queue(0x90, 59, 80, 0);  // B glides in
    r.Queue(0x80, 59, 64, 0);  // A returns with B's velocity
    r.Queue(0x80, 57, 64, 0);  // released
    r.Block(64, 0);
    EXPECT_EQ(r.v().log, (Log{Start(0, 57, 100, 1), Start(0, 59, 80, 2), Start(0, 57, 80, 2), Release(0)}));
}

TEST(InstrumentEngine, MonoRetriggerAttacksAnewAndWaitsForAFade) {
    Rig r(4, kMonoRetrigger, 1);
    r.Queue(0x90, 57, 100, 0);
    r.Queue(0x90, 59, 80, 0);
    r.Queue(0x80, 59, 64, 0);
    r.Queue(0x80, 57, 64, 0);
    r.Block(64, 0);
    // Going up to a new key starts the voice without a release first, while falling back to the
    // held key releases it and then starts it anew, with the velocity of the note just let go.
    EXPECT_EQ(r.v().log,
              (Log{Start(0, 57, 100, 0), Start(0, 59, 80, 0), Release(0), Start(0, 57, 80, 0), Release(0)}));

    Rig f(4, kMonoRetrigger, 1);
    f.v().fade_answer = 1;
    f.Queue(0x90, 57, 100, 0);
    f.Queue(0x90, 59, 80, 32);
    f.Block(512, 0);
    EXPECT_EQ(f.v().log, (Log{Start(0, 57, 100, 0), "fade 0 8", Start(0, 59, 80, 0)}));
    // The second note arrives at frame 32, the fade runs 8 * 16 = 128 frames, and the start comes
    // at 160.
    EXPECT_EQ(f.Pieces(), (std::vector<std::pair<int32_t, int32_t>>{{0, 32}, {32, 128}, {160, 352}}));
}

TEST(InstrumentEngine, RetriggerRestartsTheKeysOwnVoice) {
    Rig r(4, kPolyRetrigger, 4);
    r.Queue(0x90, 60, 100, 0);
    r.Queue(0x90, 62, 100, 0);
    r.Queue(0x80, 60, 64, 0);
    r.Queue(0x90, 60, 90, 0);
    r.Block(64, 0);
    // Voices 2 and 3 have not been used, yet key 60 goes back to voice 0, which it played before.
    EXPECT_EQ(r.v().log, (Log{Start(0, 60, 100, 0), Start(1, 62, 100, 0), Release(0), Start(0, 60, 90, 1)}));
}

TEST(InstrumentEngine, KeyBytesAboveTheTableAreRefused) {
    Rig r;
    r.Queue(0x90, 200, 100, 0);
    r.Queue(0x80, 255, 64, 0);
    r.Queue(0xA0, 130, 64, 0);
    r.Queue(0xB0, 129, 64, 0); // would pose as the velocity pseudo-controller
    r.Block(64, 0);
    EXPECT_TRUE(r.v().log.empty());
    EXPECT_EQ(r.engine.droppedEvents, 4u);
    // These calls bypass the queue and its byte check, so the note methods have to refuse keys
    // outside the table themselves.
    r.engine.InstrumentEngineNoteOn(300, 100, 0, 0, -1);
    r.engine.InstrumentEngineNoteOff(-5, 64, 0, 0, false);
    EXPECT_TRUE(r.v().log.empty());
}

TEST(InstrumentEngine, AFullQueueKeepsNoteOffsAndCountsWhatItDrops) {
    Rig r(96, kKeyMapped, 96, 0);
    for (int k = 0; k < 96; ++k)
        ASSERT_EQ(r.Queue(0x90, uint8_t(k), 100, 0), 0);
    // 96 notes and 32 bends fill the 128 places exactly. Each bend logs two lines, "bend" and
    // "semis", hence the 64 in the expected size.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(r.Queue(0xE0, 0, 64, 0), 0);
    EXPECT_EQ(r.Queue(0x90, 100, 100, 1), kQueueFull); // the 129th event is lost, and counted
    EXPECT_EQ(r.engine.droppedEvents, 1u);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(r.Queue(0x80, uint8_t(k), 64, 2), 0); // kept beside the queue
    EXPECT_EQ(r.Queue(0xB0, 123, 0, 3), 0);
    EXPECT_EQ(r.Queue(0x90, 7, 100, 3), kQueueFull); // nothing overtakes the kept releases
    EXPECT_EQ(r.engine.droppedEvents, 2u);
    r.Block(64, 0);
    // All 96 notes started and every bend came, then the kept note-offs, in order, then the
    // kept all-notes-off released the rest.
    const Log& log = r.v().log;
    // The size must be asserted before the indexing below. Of the 96 releases, five come from the
    // kept note-offs and 91 from the kept all-notes-off.
    ASSERT_EQ(log.size(), 96u + 64u + 96u);
    for (int k = 0; k < 96; ++k)
        EXPECT_EQ(log[size_t(k)], Start(k, 0, 100, 0));
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(log[size_t(160 + k)], Release(k)) << k;
    EXPECT_EQ(log.back(), Release(95));
    EXPECT_EQ(r.engine.activeCount, 0);
    // Rendering emptied the queue and the kept releases, so notes are accepted again.
    EXPECT_EQ(r.Queue(0x90, 7, 100, 64), 0);
}

TEST(InstrumentEngine, ClearReturnsToSilence) {
    Rig r;
    r.Queue(0x90, 60, 100, 0);
    // This event lies far past the rendered block, so it is still queued when the engine is
    // cleared.
    r.Queue(0x90, 62, 100, 5000);
    r.Block(64, 0);
    r.plugin.gainStageActive = false;
    r.plugin.outputGainB = 0.25f;
    r.engine.InstrumentEngineClear();
    EXPECT_EQ(r.engine.lastScheduledTime, -1);
    for (const EngineKeyRecord& k : r.engine.keyRecords)
        EXPECT_EQ(k.voiceMark, -1);
    for (const EngineVoiceSlot& s : r.engine.voiceSlots)
        EXPECT_FALSE(s.active);
    EXPECT_EQ(r.engine.eventQueue.Size(), 0);
    EXPECT_EQ(r.plugin.outputGainB.load(), 1.0f);
    EXPECT_TRUE(r.plugin.gainStageActive.load());
}

TEST(InstrumentEngine, NormalizedParameterSetsTheStepWithoutTellingTheHost) {
    Rig r;
    test::RecordingHost host;
    PluginSetHost(r.plugin, &host);
    r.plugin.AddParameter(new LinearParameter("Vol", "V", "", 0, 100, 100, &r.plugin, false, "%f", 0));
    // The empty entry at the front moves the parameter to index 1, and the numbering has to run
    // after this change.
    r.plugin.parameters.insert(r.plugin.parameters.begin(), nullptr);
    PluginNumberParameters(r.plugin);
    r.engine.SetPluginParameterNormalized(1, 0.375f);
    // 0.375 of 100 steps is 37.5, which rounds to 38. A value of 7 is held at the last step.
    EXPECT_EQ(PluginGetParameterStep(r.plugin, 1), 38);
    r.engine.SetPluginParameterNormalized(1, 7.0f);
    EXPECT_EQ(PluginGetParameterStep(r.plugin, 1), 100);
    r.engine.SetPluginParameterNormalized(9, 0.5f); // no such parameter
    EXPECT_TRUE(host.notices.empty());
    EXPECT_EQ(r.plugin.state_word.load() & kStateNoHostNotice, 0u);
}

TEST(InstrumentEngine, ChunksMoveEveryOutputChannel) {
    // Four outputs over a host block longer than maxFrames: each channel's pieces land in its own
    // buffer at the chunk's place.
    struct Marking : RecordingVoices {
        using RecordingVoices::RecordingVoices;
        void RenderVoices(int32_t channels, float* const* out) noexcept override {
            for (int32_t c = 0; c < channels; ++c)
                out[c][0] += float(c + 1);
        }
    };
    TestEngine e(8, kPolyFree, 8);
    TestPlugin owner(0);
    e.ProcessorSetOwner(&owner);
    e.EnginePrepare(0, 4, 44100.0f);
    delete e.voiceSet;
    // Both pointers must move to the new set, as the old one has just been deleted.
    e.voiceSet = e.voices = new Marking(&e);
    std::vector<std::vector<float>> bufs(4, std::vector<float>(600, 0.0f));
    ChannelBufferRecord out[4];
    for (int c = 0; c < 4; ++c)
        out[c] = {bufs[size_t(c)].data(), 0, 1, 600, 5, 0};
    KernelProcessBlockAt(e, nullptr, out, 0);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(bufs[size_t(c)][0], float(c + 1)) << c;
        // A 600-frame block splits at 304. If a channel's pointer did not advance with the chunk,
        // this sample would keep its initial 0.
        EXPECT_EQ(bufs[size_t(c)][304], float(c + 1)) << c;
    }
}
