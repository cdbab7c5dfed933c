// Import of "sng4" songs: tempo, signatures and keys into the song's lists, MIDI tracks with their
// channel's instrument, parts as launched sequences or aliases, their events, the refusal of
// damaged files before the song is touched, and the export of the result read by mido.
#include <cstdio>
#include <fstream>

#include "child_process.h"
#include "midifunctions/foreign_import.h"
#include "midifunctions/smf_export.h"
#include "midifunctions/sng4_import.h"
#include "platform/core/byteorder.h"
#include "score/layout/signatures.h"
#include "smf_fixture.h"
#include "song/arena_check.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

namespace mf = mizar::midifunctions;
namespace sg = mizar::song;
namespace s4 = mizar::midifunctions::sng4;
using namespace smftest;

namespace {

// Big-endian store of the low 16 bits, so 400 goes in as 01 90. It writes in place and never grows
// the vector: the bytes at `at` and `at + 1` must exist already.
void be16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v);
}
void be32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
// The layout mixes byte orders: the program, channel and mute fields of a track record go through
// this one, while counts, ticks and the kind and track of a part are big-endian.
void le16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}

// A file as the reader takes it, built field by field.
struct Sng4File {
    // The top bits of `value` tell what the entry is. The tempo test stores a plain 120 for a
    // tempo, 0x4000 | 9 for a key and 0x8000 | 17 for a signature.
    struct Meta {
        uint32_t ticks;
        uint16_t value;
    };
    struct Track {
        std::string name;
        int program = 0, channel = 1;
        bool midi = true, muted = false;
    };
    // `kind` is either kOwnEvents, with an event list in the file, or the index of the earlier
    // part that this one repeats. A `stored_bytes` of 0 or more replaces the true list length in
    // the record, which lets a test announce 4000 bytes and supply 16.
    struct Part {
        std::string name;
        uint16_t kind = s4::kOwnEvents;
        uint32_t start = 0, end = 1440;
        uint16_t track = 0;
        Bytes events; // ended by the caller (0xFC) where wanted
        int64_t stored_bytes = -1;
    };
    std::vector<Meta> metas;
    std::vector<Track> tracks;
    std::vector<Part> parts;
    uint8_t format_mark = 1;
    std::string comment = "a comment";

    // The order is fixed: header, comment, three position bytes, metas, two bytes for each track
    // and part, track records, part records, then the event lists. The records hold no offsets to
    // their lists, so a block that moves shifts what follows it.
    Bytes Build() const {
        Bytes b(s4::kBody + comment.size() + 3, 0);
        std::memcpy(b.data(), "sng4", 4);
        be16(b, s4::kTrackCount, uint32_t(tracks.size()));
        be16(b, s4::kPartCount, uint32_t(parts.size()));
        be16(b, s4::kMetaCount, uint32_t(metas.size()));
        be16(b, s4::kCommentLength, uint32_t(comment.size()));
        be16(b, s4::kPositionsLength, 3);
        b[s4::kFormatMark] = format_mark;
        std::copy(comment.begin(), comment.end(), b.begin() + long(s4::kBody));
        std::fill(b.end() - 3, b.end(), 0xFF);
        for (const Meta& m : metas) {
            // The offset is taken before the resize, which appends zeroed bytes and may move the
            // buffer. Fields that are not written afterwards therefore stay 0, and an index stays
            // valid where a pointer would not.
            size_t at = b.size();
            b.resize(at + s4::kMetaSize);
            be32(b, at, m.ticks);
            be16(b, at + 4, m.value);
        }
        // These bytes between the metas and the records stay zero. With one track and one part
        // they take 4 bytes.
        b.resize(b.size() + 2 * (tracks.size() + parts.size()));
        for (const Track& t : tracks) {
            size_t at = b.size();
            b.resize(at + s4::kTrackSize);
            // A name longer than kNameSize is cut without a terminator; a shorter one is padded by
            // the zeros of the resize.
            std::memcpy(b.data() + at, t.name.data(), std::min<size_t>(t.name.size(), s4::kNameSize));
            le16(b, at + s4::kTrackProgram, uint32_t(t.program));
            le16(b, at + s4::kTrackChannel, uint32_t(t.channel));
            le16(b, at + s4::kTrackMute, t.muted);
            b[at + s4::kTrackAudio] = t.midi ? 0 : 1;
        }
        for (const Part& p : parts) {
            size_t at = b.size();
            b.resize(at + s4::kPartSize);
            std::memcpy(b.data() + at, p.name.data(), std::min<size_t>(p.name.size(), s4::kNameSize));
            be16(b, at + s4::kPartKind, p.kind);
            be32(b, at + s4::kPartStart, p.start);
            be32(b, at + s4::kPartEnd, p.end);
            const uint32_t n = p.stored_bytes >= 0 ? uint32_t(p.stored_bytes) : uint32_t(p.events.size());
            // The length is the one little-endian field of four bytes here: 4000 becomes A0 0F 00
            // 00.
            for (int i = 0; i < 4; ++i)
                b[at + s4::kPartBytes + size_t(i)] = uint8_t(n >> (8 * i));
            be16(b, at + s4::kPartTrack, p.track);
        }
        // The lists follow the last part record, in part order. A repeat contributes no bytes even
        // if its `events` were filled, and a list is written whole whatever `stored_bytes`
        // announces.
        for (const Part& p : parts) {
            if (p.kind != s4::kOwnEvents) continue;
            const size_t at = b.size();
            b.resize(at + p.events.size());
            std::copy(p.events.begin(), p.events.end(), b.begin() + long(at));
        }
        return b;
    }
};

// A note takes eight bytes: a 24-bit tick, the status with a channel counted from 0, key, velocity
// and a 16-bit length. Note(360, 1, 43, 90, 360) gives 00 01 68 91 2B 5A 01 68. Ticks above
// 0xFFFFFF lose their upper bits.
Bytes Note(uint32_t ticks, uint8_t channel, uint8_t key, uint8_t velocity, uint16_t length) {
    return {uint8_t(ticks >> 16), uint8_t(ticks >> 8), uint8_t(ticks), uint8_t(0x90 | channel), key, velocity,
            uint8_t(length >> 8), uint8_t(length)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The end mark has a tick field like the events but is recognised by its status, so its tick of 0
// may follow later events.
const Bytes kEnd = {0, 0, 0, 0xFC};

struct Launched {
    int32_t sequence;
    int track;
    int32_t position;
};

// Walks the event list of the root folder and keeps the launch events, in list order. Such an
// event holds the sequence number at byte 12 and the track as a negated 16-bit number at byte 14,
// so a stored -5 comes back as track 5.
std::vector<Launched> RootLaunches() {
    std::vector<Launched> out;
    sg::SongArena* s = sg::CurrentSong();
    const int32_t root = int32_t(sg::HeaderU32(s, sg::hdr::kRootFolder));
    const sg::Addr list = sg::EventsOfObject(sg::kTableSequences, root);
    // The end word is tested before a unit is read, because the list closes with a unit that is no
    // event.
    for (sg::Addr e = sg::FirstEventAt(list); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e))
        if (sg::UnitStatus(e) == sg::ev::kStatusLaunch)
            out.push_back({int32_t(mizar::platform::le16(s->ptr(e + 12))), -sg::ReadI16(s, e + 14),
                           sg::WordPosition(sg::UnitWord(e))});
    return out;
}

struct Event {
    int32_t position;
    uint8_t status, d1, d2;
    int32_t length;
};
// Data byte 1 lies at byte 5 of a unit and data byte 2 at byte 4. The closing unit is not counted,
// so an empty list gives an empty vector.
std::vector<Event> Events(int32_t n) {
    std::vector<Event> out;
    const sg::Addr list = sg::EventsOfObject(sg::kTableSequences, n);
    for (sg::Addr e = sg::FirstEventAt(list); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e))
        out.push_back({sg::WordPosition(sg::UnitWord(e)), sg::UnitStatus(e), sg::CurrentSong()->ptr(e)[5],
                       sg::CurrentSong()->ptr(e)[4], sg::EventLengthIfAny(e)});
    return out;
}

class Sng4ImportTest : public SmfSongTest {
protected:
    // `song` takes over whatever the importer left in `s`, also when the result is not 0. A test
    // has to assert the result before it uses `song` or SongStart().
    int Import(const Sng4File& f) {
        const Bytes b = f.Build();
        sg::SongArena* s = nullptr;
        const int r = mf::ImportForeignSongFile(&s, b.data(), b.size());
        song = s;
        return r;
    }
    int32_t SongStart() const { return int32_t(sg::HeaderU32(song, sg::hdr::kSongStart)); }
    sg::SongArena* song = nullptr;
};

// The common starting point: one track, and one part with two notes, a controller, a program
// change and a SysEx. Tests change single fields of it, so the event count of 5 and the track
// index 0 are relied on further down.
Sng4File OnePart() {
    Sng4File f;
    f.tracks.push_back({"Bass", 33, 2});
    Sng4File::Part p;
    p.name = "Verse";
    // The bytes 0, 2, 208 are tick 2 * 256 + 208 = 720. Notes stand at 0 and 360, the other three
    // events together at 720, and the channel nibble 1 means channel 2.
    p.events = Cat({Note(0, 1, 40, 100, 0),
                    Note(360, 1, 43, 90, 360),
                    {0, 2, 208, 0xB1, 7, 99},
                    {0, 2, 208, 0xC1, 12},
                    {0, 2, 208, 0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},
                    kEnd});
    f.parts.push_back(p);
    return f;
}

} // namespace

TEST_F(Sng4ImportTest, TempoKeysAndSignaturesGoIntoTheSongsLists) {
    // The metas are deliberately out of tick order, 720 before 0, and the key at tick 0 must still
    // take effect at bar 1.
    Sng4File f = OnePart();
    // The last one lies far beyond the song's end: it lands on the last position, the song stays sound.
    f.metas = {{720, 120}, {0, 0x4000 | 9}, {1440, 0x8000 | 17}, {0xFFFFFFFF, 0x7800}};
    ASSERT_EQ(Import(f), 0);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(sg::VerifySongArena(song), "");
    // Tempo 120 at tick 720: one quarter after bar 1, 1,200,000.
    bool found = false;
    const sg::Addr list = sg::EventsOfObject(sg::kTableTempo, 0);
    for (sg::Addr e = sg::FirstEventAt(list); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e)) {
        if (!sg::IsTempoEvent(e)) continue;
        const sg::TempoEvent t = sg::ReadTempoEvent(e);
        // Other tempo events may be in the list, so only the one a quarter after bar 1 decides.
        // Tempo is stored as bpm times 10000.
        if (t.position == sg::ev::kBar1 + 0x3C000) found = t.tempo == 1200000;
    }
    EXPECT_TRUE(found);
    // Key value 9 gives key 5 (two flats); value 17 gives 3/4 (17 mod 15 + 1 over code 17 / 15 + 2).
    mizar::score::SignatureInfo at_start, later;
    mizar::score::ComputeBarPositionAt(sg::ev::kBar1, -1, &at_start);
    EXPECT_EQ(at_start.key_value, 5);
    // 0xF0000 is four quarters, so the probe lies twelve quarters after bar 1, well past the
    // signature at tick 1440, which is two quarters in.
    mizar::score::ComputeBarPositionAt(sg::ev::kBar1 + 3 * 0xF0000, -1, &later);
    EXPECT_EQ(later.numerator, 3);
    EXPECT_EQ(later.denominator_code, 3);
}

TEST_F(Sng4ImportTest, TracksPartsAndEventsBecomeTheSongsSequences) {
    Sng4File f = OnePart();
    // Inserting the audio track at the front moves "Bass" to index 1, so the part must be pointed
    // there as well. This also proves that a skipped track does not shift the part onto the wrong
    // one.
    f.tracks.insert(f.tracks.begin(), {"Audio", 0, 1, false});
    f.parts[0].track = 1;
    f.parts[0].start = 1440; // bar 2 in 4/4
    ASSERT_EQ(Import(f), 0);
    EXPECT_TRUE(AlertLines().empty());
    const std::vector<Launched> launches = RootLaunches();
    ASSERT_EQ(launches.size(), 1u) << "the audio track gets no track, its part no sequence";
    const int32_t root = int32_t(sg::HeaderU32(song, sg::hdr::kRootFolder));
    EXPECT_EQ(launches[0].track, sg::GetFolderTrackCount(root)) << "a new track at the root folder's end";
    // Launch positions count from the song start: 1440 / 720 = 2 quarters of 0x3C000 each.
    EXPECT_EQ(launches[0].position, SongStart() + 2 * 0x3C000);
    // The import puts a blank before the name.
    EXPECT_STREQ(sg::SequenceNameOf(sg::SequenceByNumber(launches[0].sequence)), " Verse");
    const std::vector<Event> ev = Events(launches[0].sequence);
    ASSERT_EQ(ev.size(), 5u);
    // Event positions inside a sequence count from kBar1 and not from the start of the part: the
    // note at tick 0 stays at kBar1 although the part starts at tick 1440.
    EXPECT_EQ(ev[0].position, sg::ev::kBar1);
    EXPECT_EQ(ev[0].status, 0x91);
    EXPECT_EQ(ev[0].d1, 40);
    EXPECT_EQ(ev[0].length, 256) << "a note of length 0 gets one tick";
    // 360 of 720 ticks is half a quarter, and half of 0x3C000 is 0x1E000, for the position and the
    // length alike.
    EXPECT_EQ(ev[1].position, sg::ev::kBar1 + 0x1E000);
    EXPECT_EQ(ev[1].length, 0x1E000);
    EXPECT_EQ(ev[2].status, 0xB1);
    EXPECT_EQ(ev[2].d1, 7);
    EXPECT_EQ(ev[2].d2, 99);
    EXPECT_EQ(ev[3].status, 0xC1);
    // A program change has one data byte, and the song keeps it in the place of data byte 2.
    EXPECT_EQ(ev[3].d2, 12);
    EXPECT_EQ(ev[4].status, 0xF0);
    // Channel 2's instrument plays the track, with its program.
    const sg::Addr r = sg::FolderTrackRecordOf(root, launches[0].track);
    // Address 0 means there is no record, so the test must stop here before an offset is added to
    // it and read.
    ASSERT_NE(r, 0u);
    EXPECT_EQ(mizar::platform::le16(song->ptr(r + sg::trk::kObject)), 68);
}

TEST_F(Sng4ImportTest, RepeatedPartsBecomeAliases) {
    Sng4File f = OnePart();
    Sng4File::Part repeat;
    repeat.name = "Verse again";
    // Part 0 is the one repeated. It starts at tick 0 and the repeat at 2880, which is why the
    // original is expected first in the launch list.
    repeat.kind = 0;
    repeat.start = 2880;
    f.parts.push_back(repeat);
    ASSERT_EQ(Import(f), 0);
    const std::vector<Launched> launches = RootLaunches();
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(sg::GetAliasOriginal(launches[1].sequence), launches[0].sequence);
}

TEST_F(Sng4ImportTest, DamagedFilesAreRefusedBeforeTheSongChanges) {
    // Each case starts from a sound file and breaks a single field in the finished bytes. The
    // Sng4File comes along so that a case can work out offsets from the sizes of its parts.
    struct Case {
        const char* what;
        void (*damage)(Sng4File& f, Bytes& b);
    };
    const Case cases[] = {
        {"a wrong format mark", [](Sng4File&, Bytes& b) { b[s4::kFormatMark] = 2; }},
        {"a part count beyond the file", [](Sng4File&, Bytes& b) { be16(b, s4::kPartCount, 400); }},
        {"a comment longer than the file", [](Sng4File&, Bytes& b) { be16(b, s4::kCommentLength, 60000); }},
        {"a part on a track that is not there",
         [](Sng4File& f, Bytes& b) {
             // With a single part the file ends in its record and its events, so stepping back
             // over both finds the start of the record. Only track 0 exists, which makes 5
             // invalid; the next case uses the same offset for the kind.
             be16(b, b.size() - f.parts[0].events.size() - s4::kPartSize + s4::kPartTrack, 5);
         }},
        {"a repeat of a part that is not there",
         [](Sng4File& f, Bytes& b) {
             be16(b, b.size() - f.parts[0].events.size() - s4::kPartSize + s4::kPartKind, 3);
         }},
        {"a header cut short", [](Sng4File&, Bytes& b) { b.resize(700); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Alerts and the current song outlive an iteration, so both are cleared; otherwise one
        // refusal could satisfy the checks of the next case.
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        sg::SetCurrentSong(nullptr);
        Sng4File f = OnePart();
        Bytes b = f.Build();
        c.damage(f, b);
        // The pointer starts out non-null and is never dereferenced, so finding null afterwards
        // proves that the refusal itself cleared it.
        sg::SongArena* s = reinterpret_cast<sg::SongArena*>(1);
        EXPECT_EQ(mf::ImportForeignSongFile(&s, b.data(), b.size()), 1);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(sg::CurrentSong(), nullptr) << "no song is left";
        EXPECT_EQ(AlertLines(), std::vector<std::string>{"Data Conflict in MIDI File"});
    }
}

TEST_F(Sng4ImportTest, ListsCutShortOrUnknownEventsEndTheImportKeepingWhatWasRead) {
    // `stored` goes into stored_bytes, where -1 keeps the true size, and `kept` is the number of
    // events that must survive.
    struct Case {
        const char* what;
        Bytes events;
        int64_t stored;
        const char* alert;
        size_t kept;
    };
    // The first list holds two whole notes in 16 bytes and keeps both. The second breaks off after
    // 5 of the 8 bytes of a note, and the third never reaches 0xF7. In the last, reading stops at
    // status 0x80 although a proper end mark follows.
    const Case cases[] = {
        {"a list longer than the file", Cat({Note(0, 0, 60, 100, 720), Note(720, 0, 62, 100, 720)}), 4000,
         "Warning:|Missing End event in song!", 2},
        {"a note cut in the middle", Cat({Note(0, 0, 60, 100, 720), {0, 2, 208, 0x90, 64}}), -1,
         "Warning:|Missing End event in song!", 1},
        {"a SysEx without its end", Cat({Note(0, 0, 60, 100, 720), {0, 0, 0, 0xF0, 1, 2, 3}}), -1,
         "Warning:|Missing End event in song!", 1},
        {"an unknown status", Cat({Note(0, 0, 60, 100, 720), {0, 0, 5, 0x80, 60, 0}, kEnd}), -1,
         "Warning:|Unknown event type in song!", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        Sng4File f = OnePart();
        f.parts[0].events = c.events;
        f.parts[0].stored_bytes = c.stored;
        // Unlike a damaged header or record, a broken list still counts as a successful import:
        // the result is 0 and the user gets a warning.
        ASSERT_EQ(Import(f), 0);
        EXPECT_EQ(AlertLines(), std::vector<std::string>{c.alert});
        const std::vector<Launched> launches = RootLaunches();
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(Events(launches[0].sequence).size(), c.kept);
    }
}

TEST_F(Sng4ImportTest, PositionsConvertFromSevenHundredTwentyTicksAndStayInRange) {
    // With no current song, tick 0 maps to kBar1 itself.
    sg::SetCurrentSong(nullptr);
    EXPECT_EQ(mf::Sng4PositionToSong(720, false), sg::ev::kBar1 + 0x3C000);
    EXPECT_EQ(mf::Sng4PositionToSong(0, false), sg::ev::kBar1);
    // The argument has to be 64 bits wide, since 1 << 40 would not fit otherwise. Both ends are
    // clamped: far too late gives 0x7F000000, and -100000 ticks, almost 139 quarters before bar 1,
    // gives 0xF0000.
    EXPECT_EQ(mf::Sng4PositionToSong(int64_t(1) << 40, false), 0x7F000000);
    EXPECT_EQ(mf::Sng4PositionToSong(-100000, false), 0xF0000);
}

TEST_F(Sng4ImportTest, TheExportedSongReadsInMidoWithItsNotesAtTheirTicks) {
    // Only a missing interpreter skips the test. Without the mido module the script ends with an
    // error and the status check fails.
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
    Sng4File f = OnePart();
    f.parts[0].start = 0;
    ASSERT_EQ(Import(f), 0);
    Bytes out;
    mf::SmfExportOptions options;
    options.single_sequence_format0 = false;
    ASSERT_EQ(mf::SmfBuildFile(-1, out, options), 0);
    mizar::test::TempDir dir;
    const std::string path = dir.file("sng4-export.mid");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the child process opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    // MIDI files store time as deltas, so the script sums them anew for each track. A note_on with
    // velocity 0 is a note end and is left out.
    const ChildResult r = RunChild({SystemPython(), "-c",
                                    "import mido,sys\n"
                                    "f=mido.MidiFile(sys.argv[1])\n"
                                    "for t in f.tracks:\n"
                                    "  now=0\n"
                                    "  for m in t:\n"
                                    "    now+=m.time\n"
                                    "    if m.type=='note_on' and m.velocity>0: print(now,m.note)\n",
                                    path});
    ASSERT_EQ(r.status, 0);
    // 0 and 360 of 720 per quarter, at 480 per quarter.
    EXPECT_EQ(r.out, "0 40\n240 43\n");
}
