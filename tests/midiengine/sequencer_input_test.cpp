/*
 * Feeds single events to the Sequencer Input and checks two results: the units it appends to the
 * song's record buffer, and the events it passes on to the thru instrument. The fixture replaces
 * the instrument processor with a recorder, so thru lands in g_thru, while In() returns the newly
 * recorded units. State carries over from one In() call to the next, such as held notes and the
 * fate of a SysEx header, so the order of calls matters. The last tests close the buffer into a
 * take with RecordCloseTake and read it back from the sequence table.
 */
#include <array>
#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include "midiengine/playback.h"
#include "midiengine/sequencer_input.h"
#include "song/events.h"
#include "song/layout.h"

using namespace enginetest;
using namespace mizar::midi;
namespace sg = mizar::song;

namespace {

// Global because the processor hook is a plain function and has no other place to leave its
// results. It has to be cleared before each count.
std::vector<std::array<uint8_t, 6>> g_thru;

void record_thru(const uint8_t* event, uint8_t*) {
    std::array<uint8_t, 6> u;
    // Only the first unit is copied, so one entry stands for one event however long it is.
    std::memcpy(u.data(), event, 6);
    g_thru.push_back(u);
}

constexpr uint32_t kInputFilter = 302;
// Byte offsets in the song. The recording flag is a single byte; the other three are 32-bit words.
constexpr uint32_t kRecordingByte = 234, kPunchIn = 114, kPunchOut = 118, kThruInstrument = 122;

// Sets up a Sequencer Input and an instrument on channel byte 5 that serves as the thru target.
// SetUp swaps the processor of type 0 and the routing source, and TearDown must put both back
// before the base class cleans up.
class SequencerInputTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        InstallPlaybackFeed();
        seq_in = Make(environment::kEnvTypeSequencerInput);
        ASSERT_EQ(seq_in, 20);
        inst = Make(environment::kEnvTypeInstrument);
        Obj(inst)[142] = 5;
        sg::SetHeaderU32(s, kThruInstrument, environment::EnvObjectOfSong(s, inst));
        // Type 0 is the instrument's. From here on nothing reaches an output port through an
        // instrument; its events end up in g_thru.
        SetObjectProcessor(0, record_thru);
        g_thru.clear();
        Recording().lost_events = 0;
        SetRoutingSource(4); // as the input drain does
    }
    void TearDown() override {
        SetRoutingSource(0);
        SetObjectProcessor(0, InstrumentObjectProcess);
        EngineTest::TearDown();
    }
    // Feeds one event to the Sequencer Input and answers the units it appended.
    std::vector<std::array<uint8_t, 6>> In(std::vector<uint8_t> units) {
        units.insert(units.end(), {0xff, 0xff, 0xff, 0x7f, 0, 0});
        // Read before the call, because processing moves the write position. The units between the
        // old and the new position are what this event added, and there are none if it was refused
        // or filtered.
        sg::Addr before = sg::Recvec(s);
        SequencerInputProcess(units.data(), Obj(seq_in));
        std::vector<std::array<uint8_t, 6>> out;
        for (sg::Addr a = before; a < sg::Recvec(s); a += 6) {
            std::array<uint8_t, 6> u;
            std::memcpy(u.data(), s->ptr(a), 6);
            out.push_back(u);
        }
        // The write position always rests on the end word, so the next unit overwrites it and a
        // new one has to follow.
        EXPECT_EQ(platform::le32(s->ptr(sg::Recvec(s))), 0x7fffffffu) << "the buffer stays terminated";
        return out;
    }
    static std::vector<uint8_t> Unit(uint32_t position, uint8_t status, uint8_t d1, uint8_t d2) {
        std::vector<uint8_t> u(6);
        // Position and status share one word, so the low byte of the position must be zero or it
        // would corrupt the status. Unit(kBar1, 0x90, 60, 100) gives 0x90 in byte 0, velocity 100
        // in byte 4 and key 60 in byte 5.
        platform::put_le32(u.data(), position | status);
        u[4] = d2;
        u[5] = d1;
        return u;
    }
    int32_t seq_in = 0, inst = 0;
};

TEST_F(SequencerInputTest, RecordsAndPassesThruWhatTheFilterLetsThrough) {
    struct Case {
        std::vector<uint8_t> event;
        size_t units;
        bool thru;
    } cases[] = {
        {Unit(kBar1, 0x90, 60, 100), 2, true}, // with its placeholder length
        {Unit(kBar1, 0x90, 61, 0), 1, true},   // a note-on of velocity 0 has none
        {Unit(kBar1, 0xB0, 121, 0), 0, false}, // reset all controllers: neither
        {Unit(kBar1, 0xB0, 7, 90), 1, true},
    };
    for (const Case& c : cases) {
        g_thru.clear();
        auto got = In(c.event);
        ASSERT_EQ(got.size(), c.units) << int(c.event[0]) << " " << int(c.event[5]);
        if (c.units == 2) {
            // The length of a note is unknown until its release, so a second unit holds its place
            // until the note-off fills it in.
            EXPECT_EQ(platform::le32(got[1].data()), kPlaceholderLength);
        }
        EXPECT_EQ(g_thru.size(), c.thru ? 1u : 0u);
    }
}

// The song's input filter (the MIDI Options page's buttons, bytes 302 and 303 of the song) keeps
// the kinds it marks out of the take and out of thru.
TEST_F(SequencerInputTest, TheSongsInputFilterKeepsItsKindsFromRecordingAndThru) {
    struct Case {
        uint8_t filter; // byte 302: 0x03 notes, 0x08 controllers, 0x40 pitch bend
        std::vector<uint8_t> event;
        bool passes;
    } cases[] = {
        {0x40, Unit(kBar1, 0xE0, 0, 64), false},   {0x40, Unit(kBar1, 0x90, 60, 100), true},
        {0x03, Unit(kBar1, 0x90, 60, 100), false}, {0x03, Unit(kBar1, 0x80, 60, 0), false},
        {0x03, Unit(kBar1, 0xB0, 7, 90), true},    {0x08, Unit(kBar1, 0xB0, 7, 90), false},
        {0x00, Unit(kBar1, 0xE0, 0, 64), true},
    };
    for (const Case& c : cases) {
        SetSongByte(s, kInputFilter, c.filter);
        g_thru.clear();
        // Recording and thru are expected to agree in each case. Filter 0x03 stops note-offs along
        // with note-ons but leaves the controller alone.
        EXPECT_EQ(In(c.event).empty(), !c.passes) << int(c.filter) << " " << int(c.event[0]);
        EXPECT_EQ(g_thru.empty(), !c.passes) << int(c.filter) << " " << int(c.event[0]);
    }
    SetSongByte(s, kInputFilter, 0);
}

TEST_F(SequencerInputTest, TheInputsChannelSendsNotesOnTheSelectedTracksChannel) {
    // The event arrives on channel nibble 3 and this byte says 1, yet 0x95 is expected: the 5
    // comes from the thru instrument set in SetUp. The recorded unit carries it as well.
    Obj(seq_in)[142] = 1;
    auto got = In(Unit(kBar1, 0x93, 60, 100));
    ASSERT_EQ(g_thru.size(), 1u);
    EXPECT_EQ(g_thru[0][0], 0x95);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0][0], 0x95);
}

TEST_F(SequencerInputTest, ASysExPieceIsRecordedOnlyBehindARecordedHeader) {
    auto piece = Unit(0, 0x01, 0x02, 0x03);
    // This sets the top bit of the position word, so a piece has no position that could be tested
    // against the punch range. Whether it is kept depends on what happened to its header.
    piece[3] = 0x80; // a continuation unit
    EXPECT_EQ(In(Unit(kBar1, 0xF0, 0x41, 0x10)).size(), 1u);
    EXPECT_EQ(In(piece).size(), 1u);
    // Recording with the header outside the punch range: the header is not recorded, nor its piece.
    SetSongByte(s, kRecordingByte, 1);
    SetSongWord(s, kPunchIn, kBar1 + 61440);
    SetSongWord(s, kPunchOut, kBar1 + 2 * 61440);
    EXPECT_TRUE(In(Unit(kBar1, 0xF0, 0x41, 0x10)).empty());
    EXPECT_TRUE(In(piece).empty());
    SetSongByte(s, kRecordingByte, 0);
}

TEST_F(SequencerInputTest, OutsideTheAutopunchRangeEventsPassThruUnrecorded) {
    SetSongByte(s, kRecordingByte, 1);
    SetSongWord(s, kPunchIn, kBar1 + 61440);
    SetSongWord(s, kPunchOut, kBar1 + 2 * 61440);
    EXPECT_TRUE(In(Unit(kBar1, 0x90, 60, 100)).empty());
    // The range includes its start and excludes its end: the event exactly at the punch-in is
    // recorded, the one exactly at the punch-out is not. Thru ignores the range, hence the three
    // entries.
    EXPECT_EQ(In(Unit(kBar1 + 61440, 0x90, 62, 100)).size(), 2u);
    EXPECT_TRUE(In(Unit(kBar1 + 2 * 61440, 0x90, 64, 100)).empty());
    EXPECT_EQ(g_thru.size(), 3u);
    SetSongByte(s, kRecordingByte, 0);
}

// A note recorded inside the autopunch range and released after it ends at the punch-out: its
// note-off, itself not recorded, still closes it, or it would last to the take's end.
TEST_F(SequencerInputTest, ANoteHeldPastThePunchOutEndsThere) {
    SetSongByte(s, kRecordingByte, 1);
    SetSongWord(s, kPunchIn, kBar1 + 61440);
    SetSongWord(s, kPunchOut, kBar1 + 2 * 61440);
    const auto on = In(Unit(kBar1 + 61440 + 7680, 0x90, 62, 100));
    ASSERT_EQ(on.size(), 2u);
    // A recorded note ends with its length unit, so that unit lies six bytes before the write
    // position. Its address is kept because the note-off changes it in place and appends nothing.
    const sg::Addr length = sg::Recvec(s) - 6;
    EXPECT_TRUE(In(Unit(kBar1 + 3 * 61440, 0x80, 62, 64)).empty());
    EXPECT_TRUE(In(Unit(kBar1 + 3 * 61440, 0x80, 60, 64)).empty()) << "nothing held: nothing recorded";
    // Lengths are stored negated in the upper 24 bits, with the release velocity in the low byte.
    // The note starts 7680 into a range of 61440, so it is cut to 53760; up to its real release it
    // would have been 115200.
    EXPECT_EQ(-(platform::le32s(s->ptr(length)) & ~0xff), 61440 - 7680);
    EXPECT_EQ(s->ptr(length)[0] & 0x7f, 64) << "the release velocity";
    SetSongByte(s, kRecordingByte, 0);
}

TEST_F(SequencerInputTest, AnEventThatDoesNotFitBeforeTheBlockEndIsNotWrittenAtAll) {
    sg::Addr end = sg::HeaderU32(s, sg::hdr::kEndOfBlock);
    // Room for the unit and what closing the take needs, but not for the placeholder too.
    sg::SetHeaderU32(s, sg::hdr::kEndOfBlock, sg::Recvec(s) + 6 + kTakeRoomBytes);
    sg::Addr before = sg::Recvec(s);
    // A note-on needs 12 bytes and only 6 are free above the reserve. Neither unit may be written,
    // or a note would stand in the buffer without its length. The refusal counts as one lost
    // event.
    EXPECT_TRUE(In(Unit(kBar1, 0x90, 60, 100)).empty());
    EXPECT_EQ(sg::Recvec(s), before);
    EXPECT_EQ(Recording().lost_events.load(), 1u);
    EXPECT_EQ(In(Unit(kBar1, 0x80, 60, 64)).size(), 1u) << "a single unit still fits";
    sg::SetHeaderU32(s, sg::hdr::kEndOfBlock, end);
}

TEST_F(SequencerInputTest, RecordingUntilTheBlockIsFullStillClosesIntoATake) {
    sg::SetHeaderU16(s, 292, 1); // the current track
    // Supplies the free numbers from which a closed take gets its own; with none left the close
    // answers kTakeNoNumber.
    sg::CompactMasterPointers();
    sg::Addr end = sg::HeaderU32(s, sg::hdr::kEndOfBlock);
    // Room for 40 units of six bytes plus the reserve for closing. The 3 extra bytes are too few
    // for another unit, so the 41st event is the one that gets lost.
    sg::SetHeaderU32(s, sg::hdr::kEndOfBlock, sg::Recvec(s) + 40 * 6 + kTakeRoomBytes + 3);
    int kept = 0;
    // Steps of 0x100 keep the low byte of the position clear for the status. The limit of 1000
    // ends the loop should no loss ever be counted.
    for (int k = 0; Recording().lost_events.load() == 0 && k < 1000; ++k)
        if (!In(Unit(kBar1 + k * 0x100, 0xB0, 7, uint8_t(k & 0x7f))).empty()) ++kept;
    EXPECT_EQ(kept, 40);
    ASSERT_EQ(RecordCloseTake(61440), kTakeClosed) << "the room for the close was kept";
    EXPECT_EQ(sg::CountEvents(sg::EventsOfObjectInSong(s, sg::kTableSequences, Recording().last_take)), kept);
    sg::SetHeaderU32(s, sg::hdr::kEndOfBlock, end);
}

TEST_F(SequencerInputTest, RecordedNotesBecomeATakeAndRefusalsChangeNothing) {
    sg::SetHeaderU16(s, 292, 1); // the current track
    sg::CompactMasterPointers();
    sg::Addr pseq = sg::RecordSequence(s), rv = sg::Recvec(s);
    // A refused close must leave both the record sequence and the write position where they were,
    // so that the recording can still be closed later.
    auto unchanged = [&] { return sg::RecordSequence(s) == pseq && sg::Recvec(s) == rv; };
    EXPECT_EQ(RecordCloseTake(61440), kTakeNothing);
    EXPECT_TRUE(unchanged());
    // Two notes, each closed by its note-off.
    In(Unit(kBar1, 0x90, 60, 100));
    In(Unit(kBar1 + 0x3c00, 0x80, 60, 40));
    In(Unit(kBar1 + 0x3c00, 0x90, 62, 90));
    In(Unit(kBar1 + 0x7800, 0x90, 62, 0));
    pseq = sg::RecordSequence(s);
    rv = sg::Recvec(s);
    // Each entry breaks one condition of the close: the write position is set back to the record
    // sequence itself, the block end leaves just 700 bytes, or the free numbers are taken away.
    struct Refusal {
        int state;
        void (*arrange)(sg::SongArena*, sg::Addr);
    } refusals[] = {
        {kTakeInconsistent, [](sg::SongArena* a, sg::Addr p) { sg::SetHeaderU32(a, sg::hdr::kRecvec, p); }},
        {kTakeNoRoom,
         [](sg::SongArena* a, sg::Addr) { sg::SetHeaderU32(a, sg::hdr::kEndOfBlock, sg::Recvec(a) + 700); }},
        {kTakeNoNumber, [](sg::SongArena*, sg::Addr) { sg::ResetFreeMasterPointerList(); }},
    };
    sg::Addr end = sg::HeaderU32(s, sg::hdr::kEndOfBlock);
    for (const Refusal& r : refusals) {
        r.arrange(s, pseq);
        EXPECT_EQ(RecordCloseTake(61440), r.state);
        // The arrange step moved these words itself, so they are put back before the comparison
        // and for the next refusal.
        sg::SetHeaderU32(s, sg::hdr::kRecvec, rv);
        sg::SetHeaderU32(s, sg::hdr::kEndOfBlock, end);
        EXPECT_TRUE(unchanged()) << r.state;
    }
    // The loop does not bring back the free numbers that its last entry removed. Without this call
    // the close below would be refused again.
    sg::CompactMasterPointers();
    ASSERT_EQ(RecordCloseTake(61440), kTakeClosed);
    int32_t take = Recording().last_take;
    ASSERT_GT(take, 0);
    sg::Addr e = sg::EventsOfObjectInSong(s, sg::kTableSequences, take);
    struct Note {
        int32_t position;
        uint8_t key;
        int32_t length;
        uint8_t release;
    };
    std::vector<Note> notes;
    for (; !sg::IsEndWord(platform::le32(s->ptr(e))); e += 6) {
        const uint8_t* u = s->ptr(e);
        // Length units are stepped over here too. Their low byte is the release value, 40 or 0x80
        // in this take, so they do not look like note-ons.
        if ((u[0] & 0xF0) != 0x90) continue;
        // The unit after a note-on holds its length. For 0x3c00 released at 40 the word is
        // 0xffffc428: the upper part negated gives 0x3c00 and the low byte 0x28 is 40.
        uint32_t w = platform::le32(u + 6);
        notes.push_back({platform::le32s(u) & 0x7fffff00, u[5], -int32_t(w & 0xffffff00u), uint8_t(w)});
    }
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].position, kBar1);
    EXPECT_EQ(notes[0].key, 60);
    EXPECT_EQ(notes[0].length, 0x3c00);
    EXPECT_EQ(notes[0].release, 40);
    EXPECT_EQ(notes[1].position, kBar1 + 0x3c00);
    EXPECT_EQ(notes[1].length, 0x3c00);
    EXPECT_EQ(notes[1].release, 0x80) << "a note-on of velocity 0 gives no release velocity";
    // The value handed to RecordCloseTake is stored at byte 80 of the take.
    EXPECT_EQ(platform::le32(s->ptr(sg::SongTableLookupInSong(s, sg::kTableSequences, take) + 80)), 61440u);
    EXPECT_NE(sg::RecordSequence(s), pseq) << "a new record sequence follows";
    EXPECT_EQ(platform::le32(s->ptr(sg::Recvec(s))), 0x7fffffffu);
    // The new record sequence is still empty, so a second close finds nothing to turn into a take.
    EXPECT_EQ(RecordCloseTake(61440), kTakeNothing);
}

} // namespace
