// Export of a song's folder: deltas at half the song's resolution, format 0 for one selected
// sequence, channels of the track's instrument, upbeats, and failures that leave no file.
#include <algorithm>
#include <fstream>
#include <tuple>

#include "environment/env_objects.h"
#include "midifunctions/smf_export.h"
#include "midifunctions/smf_import.h"
#include "platform/core/byteorder.h"
#include "smf_fixture.h"
#include "song/file/smpte.h"
#include "song/file/tempo.h"
#include "song/folder_ops.h"
#include "testsupport/testsupport.h"

namespace mf = mizar::midifunctions;
namespace sg = mizar::song;
using namespace smftest;

namespace {

constexpr int32_t kTick = 256; // one song tick in position units

class SmfExportTest : public SmfSongTest {
protected:
    void SetUp() override {
        // The base fixture is set up first. A failed assertion here ends SetUp before the root
        // folder is read through a null song.
        SmfSongTest::SetUp();
        song = sg::CreateNewSong(256 * 1024);
        ASSERT_NE(song, nullptr);
        root = int32_t(sg::HeaderU32(song, sg::hdr::kRootFolder));
    }
    // A new sequence launched at bar 1 (the song start, which launches count from) on `track`.
    int32_t Sequence(int track, bool select = false) {
        // With select set, the launch counts as selected for the export: a single selected one
        // gives format 0. Where a test selects nothing, the export still writes the unselected
        // sequences.
        sg::Addr e =
            sg::CreateLaunch(root, int32_t(sg::HeaderU32(song, sg::hdr::kSongStart)), -1, track, select);
        EXPECT_NE(e, 0u);
        // The launch event stores the number of the sequence it plays at byte 12, and the tests
        // add events under that number.
        return int32_t(mizar::platform::le16(song->ptr(e + 12)));
    }
    // Builds an event of one six-byte unit, or of two when it has a length. Position and length
    // must be multiples of kTick, because the low byte of each word is taken by the status or the
    // release velocity. Events may be added in any time order, since the insertion sorts them.
    void Add(int32_t n, int32_t position, uint8_t status, uint8_t d1, uint8_t d2, int32_t length = 0) {
        Bytes model(length ? 12 : 6, 0);
        mizar::platform::put_le32(model.data(), uint32_t(position) | status);
        // The second data byte is stored before the first. A program change keeps its number in
        // the second one, so callers pass 0, 12 for program 12.
        model[4] = d2;
        model[5] = d1;
        // The length is stored negated, with release velocity 64 in the low byte: 480 ticks are
        // 0x1E000, which becomes 0xFFFE2000 and then 0xFFFE2040.
        if (length) mizar::platform::put_le32(model.data() + 6, uint32_t(-length) | 64);
        // A failed assertion leaves this helper only; the calling test runs on with the event
        // absent.
        ASSERT_NE(sg::InsertEventSorted(sg::kTableSequences, n, uint32_t(position) | status, model.data(),
                                        length ? 2 : 1, 0),
                  0u);
    }
    int Build(Bytes& out, mf::SmfExportOptions options = {}) { return mf::SmfBuildFile(-1, out, options); }
    static mf::SmfFile Parse(const Bytes& b) {
        mf::SmfFile f;
        // This has to be an EXPECT, because ASSERT cannot be used in a function that returns a
        // value. After a failed parse the tests go on with whatever was read.
        EXPECT_EQ(mf::SmfParse(b.data(), b.size(), f), mf::kSmfOk);
        return f;
    }
    sg::SongArena* song = nullptr;
    int32_t root = 0;
};

// Leaves out SysEx and meta events, whose status is 0xF0 or higher. The pointers lead into the
// track's own event list, so the parsed file must outlive them and must not be reassigned while
// they are in use.
std::vector<const mf::SmfEvent*> ChannelEvents(const mf::SmfTrack& t) {
    std::vector<const mf::SmfEvent*> out;
    for (const mf::SmfEvent& e : t.events)
        if (e.status < 0xF0) out.push_back(&e);
    return out;
}

} // namespace

TEST_F(SmfExportTest, OddSongDeltasAlternate) {
    int32_t n = Sequence(1, true);
    // The controllers lie one song tick apart, which is half a file tick. Halving each step by
    // itself would round them all alike and drift; carrying the remainder keeps event i at i / 2
    // rounded down.
    for (int i = 0; i < 5; ++i)
        Add(n, sg::ev::kBar1 + i * kTick, 0xB0, 7, uint8_t(i));
    Bytes out;
    ASSERT_EQ(Build(out), 0);
    mf::SmfFile f = Parse(out);
    EXPECT_EQ(f.format, 0);
    EXPECT_EQ(f.division, 480);
    ASSERT_EQ(f.tracks.size(), 1u);
    std::vector<int64_t> ticks;
    for (auto* e : ChannelEvents(f.tracks[0]))
        ticks.push_back(e->tick);
    EXPECT_EQ(ticks, (std::vector<int64_t>{0, 0, 1, 1, 2})); // deltas 0, 1, 0, 1
}

TEST_F(SmfExportTest, SingleSequenceFormatZeroOrConductorFirst) {
    int32_t n = Sequence(1, true);
    // At half resolution the start at 960 becomes 480, and the end at 960 + 480 = 1440 becomes
    // 720.
    Add(n, sg::ev::kBar1 + 960 * kTick, 0x90, 60, 100, 480 * kTick);
    Bytes out;
    ASSERT_EQ(Build(out), 0);
    mf::SmfFile f = Parse(out);
    EXPECT_EQ(f.format, 0);
    ASSERT_EQ(f.tracks.size(), 1u);
    bool tempo = false;
    // With one track, the tempo has to share the chunk with the notes.
    for (const mf::SmfEvent& e : f.tracks[0].events)
        tempo |= e.status == 0xFF && e.type == mf::meta::kTempo;
    EXPECT_TRUE(tempo);
    auto notes = ChannelEvents(f.tracks[0]);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]->tick, 480);
    EXPECT_EQ(notes[1]->status, 0x80);
    EXPECT_EQ(notes[1]->tick, 720);
    EXPECT_EQ(notes[1]->data2, 64); // the stored release velocity

    mf::SmfExportOptions conductor_first;
    conductor_first.single_sequence_format0 = false;
    ASSERT_EQ(Build(out, conductor_first), 0);
    // The header now says format 1 with two tracks, at division 0x01E0 = 480.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 14),
              (Bytes{0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0}));
    // The pointers in notes lead into the old contents of f and are dead after this assignment.
    f = Parse(out);
    ASSERT_EQ(f.tracks.size(), 2u);
    EXPECT_TRUE(ChannelEvents(f.tracks[0]).empty());
    EXPECT_EQ(ChannelEvents(f.tracks[1]).size(), 2u);
}

TEST_F(SmfExportTest, TracksPlayOnTheirInstrumentsChannel) {
    ASSERT_NE(mizar::environment::EnvCreateObject(0, -1, 64, 0), 0u);
    // Channels count from 0 here, so 9 is MIDI channel 10. The object must exist before the track
    // record below can refer to it.
    song->ptr(mizar::environment::EnvObjectOfSong(song, 64))[mizar::environment::envobj::kChannel] = 9;
    sg::Addr r = sg::FolderTrackRecordOf(root, 1);
    mizar::platform::put_le16(song->ptr(r + sg::trk::kObject), 64);
    int32_t n = Sequence(1);
    Sequence(2); // an empty sequence gives no chunk
    // Both events are stored with channel 3, so finding 9 in the file shows that the instrument's
    // channel replaces the stored one.
    Add(n, sg::ev::kBar1, 0x93, 60, 100, 960 * kTick);
    Add(n, sg::ev::kBar1, 0xC3, 0, 12);
    Bytes out;
    ASSERT_EQ(Build(out), 0);
    mf::SmfFile f = Parse(out);
    // The count is the conductor track plus sequence 1.
    ASSERT_EQ(f.tracks.size(), 2u);
    const mf::SmfTrack& t = f.tracks[1];
    ASSERT_FALSE(t.events.empty());
    // The channel prefix comes first in the chunk, ahead of the events it applies to.
    EXPECT_EQ(t.events[0].type, mf::meta::kChannelPrefix);
    EXPECT_EQ(t.data(t.events[0])[0], 9);
    for (auto* e : ChannelEvents(t))
        EXPECT_EQ(e->status & 15, 9);
    bool program = false;
    for (auto* e : ChannelEvents(t))
        if ((e->status & 0xF0) == 0xC0) program = e->data1 == 12;
    EXPECT_TRUE(program);
}

TEST_F(SmfExportTest, UpbeatMovesOrGathers) {
    int32_t n = Sequence(1, true);
    Add(n, sg::ev::kBar1 - 960 * kTick, 0x90, 60, 100, 240 * kTick); // 0 4 1 1
    Add(n, sg::ev::kBar1, 0x90, 62, 100, 240 * kTick);
    struct Case {
        int answer;
        int64_t first, second;
    } cases[] = {{1, 1440, 1920}, {2, 0, 0}};
    for (const Case& c : cases) {
        // The reset lets the count below prove one question per export.
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({c.answer});
        Bytes out;
        ASSERT_EQ(Build(out), 0);
        ASSERT_EQ(AlertLines().size(), 1u);
        mf::SmfFile f = Parse(out);
        auto ev = ChannelEvents(f.tracks.at(0));
        // Two notes, each with its on and its off.
        ASSERT_EQ(ev.size(), 4u);
        EXPECT_EQ(ev[0]->tick, c.first);
        EXPECT_EQ(ev[0]->data1, 60);
        std::vector<int64_t> ons;
        for (auto* e : ev)
            if (e->data1 == 62 && e->status == 0x90) ons.push_back(e->tick);
        EXPECT_EQ(ons, std::vector<int64_t>{c.second});
    }
    // The third answer cancels the export.
    mizar::app::AlertTestAnswers({3});
    Bytes out;
    EXPECT_EQ(Build(out), mf::kSmfCancelled);
}

// Packing sequences into a folder and unpacking it again keeps every note where it played: the
// folder's launches count from the song start, as the root folder's do.
TEST_F(SmfExportTest, AFolderOfThePackedSequencesWritesTheirNotesWhereTheyWere) {
    const int32_t bar = 3840 * kTick;
    int32_t a = Sequence(1, true), b = Sequence(2, true);
    Add(a, sg::ev::kBar1, 0x90, 60, 100, 240 * kTick);
    Add(a, sg::ev::kBar1 + 2 * bar, 0x90, 62, 100, 240 * kTick);
    Add(b, sg::ev::kBar1 + bar + 960 * kTick, 0x91, 64, 90, 480 * kTick);
    // Collects channel events across the tracks and sorts them, so the comparison ignores which
    // chunk a note went to. Note offs are kept too, which makes a changed length show up as well.
    auto notes = [&] {
        Bytes out;
        EXPECT_EQ(Build(out), 0);
        std::vector<std::tuple<int64_t, int, int>> ons; // tick, status, pitch
        // Binding the loop to a member of the temporary keeps the whole parsed file alive, so the
        // pointers from ChannelEvents stay valid inside the loop.
        for (const mf::SmfTrack& t : Parse(out).tracks)
            for (const mf::SmfEvent* e : ChannelEvents(t))
                ons.emplace_back(e->tick, e->status, e->data1);
        std::sort(ons.begin(), ons.end());
        return ons;
    };
    const auto before = notes();
    ASSERT_EQ(before.size(), 6u);
    // Index 2 follows the first note's on at 0 and off at 120. Bar 2 beat 2 is 3840 + 960 = 4800
    // song ticks, or 2400 in the file.
    EXPECT_EQ(std::get<0>(before[2]), 2400) << "the third note on, at bar 2 beat 2";

    const sg::Addr list = sg::EventsOfObject(sg::kTableSequences, root);
    sg::SelectAllEvents(list);
    const int32_t folder = sg::CreateFolderFromSelection(sg::kTableSequences, root);
    ASSERT_GT(folder, 0);
    EXPECT_EQ(notes(), before) << "packed";
    // The list is looked up again, since packing has replaced the launches in the root folder.
    sg::SelectAllEvents(sg::EventsOfObject(sg::kTableSequences, root));
    ASSERT_EQ(sg::UnpackSelectedFolders(root, false), 1);
    // Selecting again puts the unpacked launches back into the export, as they were for the first
    // reading.
    sg::SelectAllEvents(sg::EventsOfObject(sg::kTableSequences, root));
    EXPECT_EQ(notes(), before) << "unpacked";
}

TEST_F(SmfExportTest, FailuresLeaveNoFile) {
    mizar::test::TempDir dir;
    std::string path = dir.file("song.mid");

    // Nothing to write.
    EXPECT_EQ(mf::ExportMidiFileTo(path), mf::kSmfCancelled);
    ASSERT_EQ(AlertLines().size(), 1u);
    EXPECT_EQ(AlertLines()[0], "No Tracks selected|or no MIDI Event found");
    EXPECT_FALSE(std::ifstream(path).good());

    // A track too large for its buffer fails with -108 and keeps the file that was there.
    std::ofstream(path) << "before";
    int32_t n = Sequence(1, true);
    // Each note takes about ten bytes: two events with a two-byte delta of 240, a status and two
    // data bytes. The 200 notes need roughly 2,000 bytes against the limit of 100.
    for (int i = 0; i < 200; ++i)
        Add(n, sg::ev::kBar1 + i * 960 * kTick, 0x90, 60, 100, 480 * kTick);
    mizar::app::AlertTestReset();
    mf::SmfExportOptions small;
    small.track_limit = 100;
    EXPECT_EQ(mf::ExportMidiFileTo(path, -1, small), mf::kSmfOutOfMemory);
    ASSERT_EQ(AlertLines().size(), 1u);
    EXPECT_EQ(AlertLines()[0], "Not enough Memory|to save MIDI File!");
    std::string kept;
    std::getline(std::ifstream(path), kept);
    EXPECT_EQ(kept, "before");

    // Without the limit the file is replaced.
    EXPECT_EQ(mf::ExportMidiFileTo(path), 0);
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    EXPECT_EQ(std::string(head, 4), "MThd");
}

// Events at or behind the song end are left out and the user is told; a note held across the end
// keeps its note off, at the song end.
TEST_F(SmfExportTest, EventsAtTheSongEndAreLeftOutAndSaid) {
    int32_t n = Sequence(1, true);
    int32_t end = int32_t(sg::HeaderU32(song, sg::hdr::kSongEnd));
    Add(n, sg::ev::kBar1, 0x90, 60, 100, 240 * kTick);
    // Starts 480 ticks before the end and would last 960, so the end cuts it in half.
    Add(n, end - 480 * kTick, 0x90, 62, 100, 960 * kTick);
    // The end itself is exclusive: a note starting exactly there is left out, and with the
    // controller behind it makes the two events of the message.
    Add(n, end, 0x90, 61, 100, 240 * kTick);
    Add(n, end + 10 * kTick, 0xB0, 7, 100);
    Bytes out;
    ASSERT_EQ(Build(out), 0);
    mf::SmfFile f = Parse(out);
    auto events = ChannelEvents(f.tracks.at(0));
    ASSERT_EQ(events.size(), 4u);
    for (auto* e : events)
        EXPECT_NE(e->data1, 61);
    // The shift turns position units into song ticks, and the halving gives file ticks. With the
    // end at bar 201 that is 200 * 1920 = 384000.
    const int64_t end_file_ticks = ((end - sg::ev::kBar1) >> 8) / 2;
    EXPECT_EQ(events[3]->status, 0x80) << "the held note's note off";
    EXPECT_EQ(events[3]->data1, 62);
    EXPECT_EQ(events[3]->tick, end_file_ticks);
    EXPECT_EQ(AlertLines(),
              (std::vector<std::string>{"The song end cuts the MIDI File:|2 events behind it were "
                                        "left out,|1 notes held across it end there."}));
}

namespace {

class SmfRoundTripTest : public SmfSongTest {};

} // namespace

// A file whose first tempo comes in bar 2 exports its SMPTE offset at the start, the tempo where
// it was.
TEST_F(SmfRoundTripTest, TheSmpteOffsetStartsTheFileWhenTheFirstTempoComesLater) {
    // The delta 0x83 0x60 is 3 * 128 + 96 = 480 ticks, or five quarters at 96, which puts the
    // tempo at bar 2 beat 2. Five quarters at the export's 480 are the 2400 expected below.
    Bytes conductor = {0x83, 0x60, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80}; // 400,000 at 480 of 96
    Bytes in = File(1, 96, {conductor, {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}});
    sg::SongArena* s = nullptr;
    ASSERT_EQ(mf::ImportSongFile(&s, in.data(), in.size(), 1), 0);
    Bytes out;
    mf::SmfExportOptions conductor_first;
    conductor_first.single_sequence_format0 = false;
    ASSERT_EQ(mf::SmfBuildFile(-1, out, conductor_first), 0);
    mf::SmfFile f;
    ASSERT_EQ(mf::SmfParse(out.data(), out.size(), f), mf::kSmfOk);
    ASSERT_FALSE(f.tracks.empty());
    std::vector<std::pair<int, int64_t>> meta; // type, tick
    for (const mf::SmfEvent& e : f.tracks[0].events)
        if (e.type == mf::meta::kSmpteOffset || e.type == mf::meta::kTempo) meta.emplace_back(e.type, e.tick);
    // The vector also fixes the order: the offset is written ahead of the tempo.
    EXPECT_EQ(meta,
              (std::vector<std::pair<int, int64_t>>{{mf::meta::kSmpteOffset, 0}, {mf::meta::kTempo, 2400}}));
}

// The hour byte of a SMPTE offset is 0rrhhhhh: each rate code gives the song's frame-rate type
// and comes back with the hours beside it; 23:59:59 at 30 drop keeps its dropped frame numbers.
TEST_F(SmfRoundTripTest, SmpteOffsetRatesAndHoursComeBack) {
    struct Case {
        Bytes offset; // hours, minutes, seconds, frames, sub-frames
        int type;
        bool tempo_in_bar_2 = false; // the file's only tempo, 400,000 µs
    };
    for (const Case& c :
         {Case{{0x21, 2, 3, 4, 0}, 1}, Case{{0x41, 2, 3, 4, 99}, 4}, Case{{0x61, 0, 0, 0, 0}, 5},
          Case{{0x57, 59, 59, 29, 0}, 4}, Case{{0x17, 0, 0, 0, 20}, 0}, Case{{0x00, 0, 0, 1, 0}, 0, true}}) {
        SCOPED_TRACE(int(c.offset[0]));
        Bytes conductor = {0x00, 0xFF, 0x54, 0x05};
        conductor.insert(conductor.end(), c.offset.begin(), c.offset.end());
        // This delta counts from the offset event at 0: 0x83 0x00 is 384 ticks, one 4/4 bar at 96
        // per quarter.
        if (c.tempo_in_bar_2)
            conductor.insert(conductor.end(), {0x83, 0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80});
        Bytes in = File(1, 96, {conductor, {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}});
        sg::SongArena* s = nullptr;
        ASSERT_EQ(mf::ImportSongFile(&s, in.data(), in.size(), 1), 0);
        EXPECT_EQ(s->data()[sg::kFrameRateByte], c.type);
        mizar::midi::SmpteTime at;
        mizar::midi::PositionToSmpte(sg::TimeFromPosition(sg::ev::kBar1, s), c.type, &at);
        // The mask removes the rate bits and leaves the hour.
        EXPECT_EQ(at.hours, c.offset[0] & 31);
        EXPECT_EQ(at.frames, c.offset[3]);
        Bytes out;
        ASSERT_EQ(mf::SmfBuildFile(-1, out), 0);
        mf::SmfFile f;
        ASSERT_EQ(mf::SmfParse(out.data(), out.size(), f), mf::kSmfOk);
        // Stays empty if the export writes no offset, which then fails the comparison. That
        // comparison covers the five bytes whole, including the sub-frames not checked above.
        Bytes written;
        for (const mf::SmfEvent& e : f.tracks.at(0).events)
            if (e.status == mf::kSmfMeta && e.type == mf::meta::kSmpteOffset)
                written.assign(f.tracks[0].data(e), f.tracks[0].data(e) + e.length);
        EXPECT_EQ(written, c.offset);
    }
}

TEST_F(SmfRoundTripTest, SysExTextsAndSignaturesSurvive) {
    // Holds a tempo, the signature 6/8 (the denominator is stored as a power of two, 3 for 8) and
    // a key of three flats in minor, 0xFD being -3.
    Bytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04,
                       6,    3,    24,   8,    0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01};
    Bytes t = {0x00, 0xFF, 0x03, 0x04, 'L', 'e',  'a',  'd',  0x00, 0xF0, 0x03, 0x7E, 0x7F,
               0xF7, 0x00, 0xF0, 0x09, 1,   2,    3,    4,    5,    6,    7,    8,    0xF7,
               0x00, 0xFF, 0x05, 0x03, 'l', 'a',  0xE9, 0x00, 0xFF, 0x01, 0x07, 'a',  ' ',
               't',  'e',  'x',  't',  '!', 0x00, 0x91, 60,   100,  0x60, 0x81, 60,   0};
    Bytes in = File(1, 96, {conductor, t});
    sg::SongArena* s = nullptr;
    ASSERT_EQ(mf::ImportSongFile(&s, in.data(), in.size(), 1), 0);
    Bytes out;
    mf::SmfExportOptions conductor_first;
    conductor_first.single_sequence_format0 = false;
    ASSERT_EQ(mf::SmfBuildFile(-1, out, conductor_first), 0);
    mf::SmfFile f;
    ASSERT_EQ(mf::SmfParse(out.data(), out.size(), f), mf::kSmfOk);
    ASSERT_EQ(f.tracks.size(), 2u);
    std::vector<std::string> conductor_meta, track_meta;
    for (const mf::SmfEvent& e : f.tracks[0].events)
        if (e.type == mf::meta::kTimeSignature || e.type == mf::meta::kKeySignature)
            conductor_meta.push_back(f.tracks[0].text(e));
    EXPECT_EQ(conductor_meta,
              (std::vector<std::string>{std::string("\x06\x03\x18\x08", 4), std::string("\xFD\x01", 2)}));
    std::vector<Bytes> sysex;
    const mf::SmfTrack& tr = f.tracks[1];
    for (const mf::SmfEvent& e : tr.events) {
        if (e.status == 0xF0) sysex.emplace_back(tr.data(e), tr.data(e) + e.length);
        if (e.status == 0xFF) track_meta.push_back(std::to_string(e.type) + ":" + tr.text(e));
    }
    // The closing 0xF7 is not part of the parsed data, so the messages of three and nine bytes
    // come back as two and eight.
    EXPECT_EQ(sysex, (std::vector<Bytes>{{0x7E, 0x7F}, {1, 2, 3, 4, 5, 6, 7, 8}}));
    // The channel prefix (32) and the instrument name (4) are added by the export. The prefix
    // carries channel 1, taken from the note's status 0x91. The byte 0xE9 in the lyric shows that
    // text outside ASCII passes unchanged.
    EXPECT_EQ(track_meta,
              (std::vector<std::string>{"32:\x01", "3:Lead", "4:(Instrument) ", "5:la\xE9", "1:a text!"}));
}

// The imported song ends in the bar behind its last event, a tempo behind the last note
// included (not at the new song's bar 201), so the export writes everything back.
TEST_F(SmfRoundTripTest, ImportedSongEndsBehindItsLastEvent) {
    // 96 per quarter: a note in bar 1, a tempo at bar 301 (1200 quarters: 0x87 0x84 0x00 ticks).
    Bytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x87,
                       0x84, 0x00, 0xFF, 0x51, 0x03, 0x0A, 0x2C, 0x2B};
    Bytes t = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0};
    Bytes in = File(1, 96, {conductor, t});
    sg::SongArena* s = nullptr;
    ASSERT_EQ(mf::ImportSongFile(&s, in.data(), in.size(), 1), 0);
    // The tempo sits at the start of bar 301, and the song ends where that bar does, 301 bars
    // behind bar 1. One bar is 3840 * 256 = 0xF0000 position units.
    EXPECT_EQ(int32_t(sg::HeaderU32(s, sg::hdr::kSongEnd)), sg::ev::kBar1 + 301 * 0xF0000);
    Bytes out;
    mf::SmfExportOptions conductor_first;
    conductor_first.single_sequence_format0 = false;
    ASSERT_EQ(mf::SmfBuildFile(-1, out, conductor_first), 0);
    EXPECT_TRUE(AlertLines().empty());
    mf::SmfFile f;
    ASSERT_EQ(mf::SmfParse(out.data(), out.size(), f), mf::kSmfOk);
    std::vector<std::pair<int64_t, uint32_t>> tempos;
    for (const mf::SmfEvent& e : f.tracks.at(0).events) {
        if (e.type != mf::meta::kTempo) continue;
        const uint8_t* d = f.tracks[0].data(e);
        tempos.push_back({e.tick, uint32_t(d[0]) << 16 | d[1] << 8 | d[2]});
    }
    // The second tempo keeps its 300 bars of distance at 1920 ticks each; a song ending at bar 201
    // would have cut it off.
    EXPECT_EQ(tempos, (std::vector<std::pair<int64_t, uint32_t>>{{0, 500000}, {300 * 1920, 666667}}));
}

// An imported eight-bar file ends where a new song ends, not on its last bar: its sequence moved
// two bars later still exports every note, and nothing is said to be left out.
TEST_F(SmfRoundTripTest, ASequenceMovedPastTheFilesLastBarExportsWhole) {
    // 96 per quarter: a note in bar 1 and one in bar 8 (2,592 ticks after the first one's end).
    Bytes t = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x94, 0x20, 0x90, 67, 100, 0x60, 0x80, 67, 0};
    Bytes in = File(1, 96, {t});
    sg::SongArena* s = nullptr;
    ASSERT_EQ(mf::ImportSongFile(&s, in.data(), in.size(), 1), 0);
    EXPECT_EQ(sg::HeaderU32(s, sg::hdr::kSongEnd), 0xC4E0000u) << "a new song's end, bar 201";
    const int32_t root = int32_t(sg::HeaderU32(s, sg::hdr::kRootFolder));
    sg::Addr list = sg::EventsOfObject(sg::kTableSequences, root);
    int moved = 0;
    for (sg::Addr e = sg::FirstEventAt(list); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e))
        if (sg::UnitStatus(e) == sg::ev::kStatusLaunch) moved += sg::MoveEventPosition(e, 2 * 0xF0000) != 0;
    ASSERT_EQ(moved, 1);
    Bytes out;
    mf::SmfExportOptions format1;
    format1.single_sequence_format0 = false;
    // Clears what the import may have said, so that the check below judges the export alone.
    mizar::app::AlertTestReset();
    ASSERT_EQ(mf::SmfBuildFile(-1, out, format1), 0);
    EXPECT_EQ(AlertLines(), std::vector<std::string>{});
    mf::SmfFile f;
    ASSERT_EQ(mf::SmfParse(out.data(), out.size(), f), mf::kSmfOk);
    std::vector<std::pair<int64_t, int>> ons; // tick at 480 per quarter, pitch
    for (const mf::SmfTrack& tr : f.tracks)
        for (const mf::SmfEvent& e : tr.events)
            if ((e.status & 0xF0) == 0x90 && e.data2 > 0) ons.emplace_back(e.tick, e.data1);
    // The pitches began in bars 1 and 8 and now start in bars 3 and 10, that is 2 and 9 bars
    // behind the start of the file.
    EXPECT_EQ(ons, (std::vector<std::pair<int64_t, int>>{{2 * 1920, 60}, {9 * 1920, 67}}));
}
