// Import of Standard MIDI Files into a new song: sequences on the root folder's tracks, notes
// closed, controllers spread, SysEx and text units, tempo and the failure results.
#include <algorithm>
#include <fstream>

#include "child_process.h"
#include "environment/env_objects.h"
#include "midifunctions/smf_import.h"
#include "platform/core/byteorder.h"
#include "score/layout/signatures.h"
#include "smf_fixture.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

namespace mf = mizar::midifunctions;
namespace sg = mizar::song;
using namespace smftest;

namespace {

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Launched {
    int32_t sequence;
    int track;
    int32_t position;
};

std::vector<Launched> RootLaunches() {
    std::vector<Launched> out;
    sg::SongArena* s = sg::CurrentSong();
    int32_t root = int32_t(sg::HeaderU32(s, sg::hdr::kRootFolder));
    sg::Addr list = sg::EventsOfObject(sg::kTableSequences, root);
    for (sg::Addr e = sg::FirstEventAt(list); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e))
        if (sg::UnitStatus(e) == sg::ev::kStatusLaunch)
            out.push_back({int32_t(mizar::platform::le16(s->ptr(e + 12))), -sg::ReadI16(s, e + 14),
                           sg::WordPosition(sg::UnitWord(e))});
    return out;
}

// Units of a sequence's events as {word, d2, d1} triples.
std::vector<std::vector<uint8_t>> Events(int32_t n) {
    std::vector<std::vector<uint8_t>> out;
    sg::SongArena* s = sg::CurrentSong();
    sg::Addr list = sg::EventsOfObject(sg::kTableSequences, n);
    for (sg::Addr e = sg::FirstEventAt(list); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e)) {
        sg::Addr next = sg::NextEvent(e);
        out.emplace_back(s->ptr(e), s->ptr(next));
    }
    return out;
}

int32_t Position(const std::vector<uint8_t>& ev) {
    return sg::WordPosition(mizar::platform::le32(ev.data()));
}

class SmfImportTest : public SmfSongTest {
protected:
    int Import(const Bytes& f) {
        sg::SongArena* s = nullptr;
        int r = mf::ImportSongFile(&s, f.data(), f.size(), 1);
        song = s;
        return r;
    }
    sg::SongArena* song = nullptr;
};

} // namespace

TEST_F(SmfImportTest, FormatOneTracksBecomeSequences) {
    Bytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8};
    Bytes piano = {0x00, 0xFF, 0x03, 0x05, 'P', 'i',  'a',  'n', 'o', 0x00, 0x92, 60,
                   100,  0x60, 0x82, 60,   64,  0x00, 0x92, 62,  90,  0x60, 62,   0};
    ASSERT_EQ(Import(File(1, 96, {conductor, piano})), 0);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(sg::CurrentSong(), song);
    std::vector<Launched> launches = RootLaunches();
    ASSERT_EQ(launches.size(), 1u); // the conductor track gives no sequence
    // Tick 0 is bar 1: the launch lies at the song start, which launches count from.
    EXPECT_EQ(launches[0].position, int32_t(sg::HeaderU32(song, sg::hdr::kSongStart)));
    EXPECT_STREQ(sg::SequenceNameOf(sg::SequenceByNumber(launches[0].sequence)),
                 " Piano"); // behind its marker
    auto ev = Events(launches[0].sequence);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0][0], 0x92);
    EXPECT_EQ(Position(ev[0]), sg::ev::kBar1);
    EXPECT_EQ(ev[0][5] & 0x7F, 60);
    EXPECT_EQ(ev[0][4], 100);
    // Length unit: one quarter (960 ticks) with the release velocity 64.
    uint32_t length_word = mizar::platform::le32(ev[0].data() + 6);
    EXPECT_EQ(int32_t(-(length_word & ~0xFFu)), 960 << 8);
    EXPECT_EQ(length_word & 0xFF, 64u);
    // A note on with velocity 0 closes like a note off, with no release velocity (128).
    EXPECT_EQ(Position(ev[1]), sg::ev::kBar1 + (960 << 8));
    EXPECT_EQ(mizar::platform::le32(ev[1].data() + 6) & 0xFF, 128u);
    // The track plays on the instrument of channel 3.
    sg::Addr r =
        sg::FolderTrackRecordOf(int32_t(sg::HeaderU32(song, sg::hdr::kRootFolder)), launches[0].track);
    EXPECT_EQ(mizar::platform::le16(song->ptr(r + sg::trk::kObject)), 64 + 4 * 2);
    // Tempo 120 bpm at bar 1.
    sg::TempoEvent t = sg::TempoEventAtPosition(sg::EventsOfObject(sg::kTableTempo, 0), sg::ev::kBar1);
    EXPECT_EQ(t.tempo, 1200000);
    EXPECT_EQ(AlertLines().size(), 0u);
}

TEST_F(SmfImportTest, ControllersAtOneTimeAreSpread) {
    Bytes t = {0x00, 0x90, 60, 100,  0x00, 0xB0, 7, 100,  0x00, 10, 64,
               0x00, 0xC0, 5,  0x10, 0xB0, 1,    1, 0x00, 0x80, 60, 0};
    ASSERT_EQ(Import(File(1, 96, {t})), 0);
    auto ev = Events(RootLaunches().at(0).sequence);
    std::vector<std::pair<int, int32_t>> got;
    for (auto& e : ev)
        got.push_back({e[0], (Position(e) - sg::ev::kBar1) >> 8});
    // A controller after a note at the same time stays; the next ones move one tick each.
    std::vector<std::pair<int, int32_t>> want = {{0x90, 0}, {0xB0, 0}, {0xB0, 1}, {0xC0, 2}, {0xB0, 160}};
    EXPECT_EQ(got, want);
}

TEST_F(SmfImportTest, SysExUnits) {
    Bytes t = {0x00, 0xF0, 0x09, 1, 2, 3, 4,    5,    6,    7,    8,    0xF7, 0x00, 0xF0,
               0x06, 1,    2,    3, 4, 5, 0xF7, 0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7};
    ASSERT_EQ(Import(File(1, 96, {t})), 0);
    auto ev = Events(RootLaunches().at(0).sequence);
    ASSERT_EQ(ev.size(), 3u);
    // Two data bytes fill the head, which carries the end mark itself: no empty unit follows.
    EXPECT_EQ(Bytes(ev[2].begin() + 4, ev[2].end()), (Bytes{0x7F | 0x80, 0x7E}));
    ASSERT_EQ(ev[0].size(), 12u);
    EXPECT_EQ(ev[0][5], 1);
    EXPECT_EQ(ev[0][4], 2);
    EXPECT_EQ(Bytes(ev[0].begin() + 6, ev[0].end()), (Bytes{3, 4, 5, 6 | 0x80, 7 | 0x80, 8}));
    ASSERT_EQ(ev[1].size(), 12u);
    EXPECT_EQ(Bytes(ev[1].begin() + 6, ev[1].end()), (Bytes{3, 4, 5, 0x80, 0x80, 0x83}));
}

TEST_F(SmfImportTest, TextEventsAndNames) {
    Bytes t = {0x00, 0xFF, 0x01, 0x03, 'a',  'b', 'c', 0x00, 0xFF, 0x03, 0x04, 'L',
               'e',  'a',  'd',  0x00, 0x90, 60,  1,   0x10, 0x80, 60,   0};
    ASSERT_EQ(Import(File(1, 96, {t})), 0);
    int32_t n = RootLaunches().at(0).sequence;
    EXPECT_STREQ(sg::SequenceNameOf(sg::SequenceByNumber(n)), " Lead"); // replaces the text's name
    auto ev = Events(n);
    auto text = std::find_if(ev.begin(), ev.end(), [](auto& e) { return e[0] == 0x70; });
    ASSERT_NE(text, ev.end());
    ASSERT_EQ(text->size(), 30u);
    EXPECT_EQ((*text)[5] & 0x7F, 60);
    EXPECT_EQ(Bytes(text->begin() + 24, text->end()), (Bytes{0, 'c', 'b', 'a' | 0x80, 0x83, 0}));
}

TEST_F(SmfImportTest, FormatZeroIsSpreadOverChannelTracks) {
    Bytes t = {0x00, 0xFF, 0x03, 0x03, 'M',  'i', 'x', 0x00, 0x90, 60, 100, 0x00,
               0x99, 36,   100,  0x60, 0x80, 60,  0,   0x00, 0x89, 36, 0};
    ASSERT_EQ(Import(File(0, 96, {t})), 0);
    std::vector<Launched> l = RootLaunches();
    ASSERT_EQ(l.size(), 2u);
    std::sort(l.begin(), l.end(), [](auto& a, auto& b) { return a.track < b.track; });
    EXPECT_EQ(l[1].track - l[0].track, 9);
    EXPECT_EQ(Events(l[0].sequence).at(0)[0], 0x90);
    EXPECT_EQ(Events(l[1].sequence).at(0)[0], 0x99);
}

// A track that plays on several channels gets an instrument on all channels, which passes each
// event on its own channel; a one-channel track gets that channel's instrument.
TEST_F(SmfImportTest, ATrackOfSeveralChannelsPlaysThroughAnInstrumentOnAllChannels) {
    namespace env = mizar::environment;
    const Bytes mixed = {0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0, 0x00, 0x93, 64, 100, 0x10, 0x83, 64, 0};
    const Bytes single = {0x00, 0x92, 67, 100, 0x10, 0x82, 67, 0};
    ASSERT_EQ(Import(File(1, 96, {mixed, single})), 0);
    const int32_t root = int32_t(sg::HeaderU32(song, sg::hdr::kRootFolder));
    std::vector<Launched> l = RootLaunches();
    ASSERT_EQ(l.size(), 2u);
    std::sort(l.begin(), l.end(), [](auto& a, auto& b) { return a.track < b.track; });
    auto channel_of_track = [&](int track) {
        const int32_t object =
            mizar::platform::le16(song->ptr(sg::FolderTrackRecordOf(root, track) + sg::trk::kObject));
        const sg::Addr o = env::EnvObjectOfSong(song, object);
        EXPECT_NE(o, 0u) << "track " << track << " plays through object " << object;
        return o && song->ptr(o)[env::envobj::kType] == env::kEnvTypeInstrument
                   ? int(song->ptr(o)[env::envobj::kChannel])
                   : -1;
    };
    EXPECT_EQ(channel_of_track(l[0].track), 0xFF);
    EXPECT_EQ(channel_of_track(l[1].track), 2);
}

// A format 0 file's instrument name lands on the instrument made for its channel (the channel
// prefix in force, or the one channel played); with several channels and no prefix it is dropped.
TEST_F(SmfImportTest, FormatZeroInstrumentNameGoesToItsChannel) {
    const Bytes name = {0x00, 0xFF, 0x04, 0x05, 'P', 'i', 'a', 'n', 'o'};
    const Bytes sysex = {0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7}; // keeps a sequence on the mixed track
    auto notes = [](std::initializer_list<int> channels) {
        Bytes b;
        for (int c : channels)
            b.insert(b.end(), {0x00, uint8_t(0x90 | c), 60, 100, 0x10, uint8_t(0x80 | c), 60, 0});
        return b;
    };
    const Bytes prefix1 = {0x00, 0xFF, 0x20, 0x01, 0x01};
    struct Case {
        const char* what;
        Bytes events;
        int32_t named; // the object that takes the name, -1 none
    } cases[] = {
        {"one channel", name + sysex + notes({2}), 64 + 4 * 2},
        {"channel prefix", prefix1 + name + sysex + notes({1, 3}), 64 + 4 * 1},
        {"several channels", name + sysex + notes({1, 3}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mizar::song::ResetSongModel();
        ASSERT_EQ(Import(File(0, 96, {c.events})), 0);
        int32_t found = -1;
        for (int32_t n = 64; n <= 128; n += 4) {
            sg::Addr o = mizar::environment::EnvObjectOfSong(song, n);
            if (!o) continue;
            const char* own =
                reinterpret_cast<const char*>(song->ptr(o) + mizar::environment::envobj::kName + 1);
            if (std::string(own) == "Piano") found = n;
        }
        EXPECT_EQ(found, c.named);
    }
}

TEST_F(SmfImportTest, LaunchAtTheBarOfTheFirstEvent) {
    Bytes t = {0x84, 0x40, 0x90, 60, 100, 0x10, 0x80, 60, 0}; // bar 2 beat 3 at 96 per quarter
    ASSERT_EQ(Import(File(1, 96, {t})), 0);
    Launched l = RootLaunches().at(0);
    EXPECT_EQ(l.position, int32_t(sg::HeaderU32(song, sg::hdr::kSongStart)) + 0xF0000);
    EXPECT_EQ(Position(Events(l.sequence).at(0)), sg::ev::kBar1 + (1920 << 8));
}

// Files written by python3-mido in other metres: each sequence starts on the bar line of its first
// note and ends on the bar line behind its last one, as the file's signatures lay the bars out.
TEST_F(SmfImportTest, SequencesKeepToTheBarsOfTheFilesSignatures) {
    if (RunChild({SystemPython(), "-c", "import mido"}).status != 0)
        GTEST_SKIP() << "python3-mido is missing";
    mizar::test::TempDir dir;
    const std::string path = dir.file("metre.mid");
    constexpr int32_t kQuarter = 960 << 8;
    struct Case {
        const char* signatures; // mido time_signature messages of the conductor track
        int first, last;        // the melody's first note-on and last note-off, at 480 per quarter
        int32_t launch, length; // from the song start, in quarters
    } cases[] = {
        // 3/4 throughout: the note in bar 3 starts at 6 quarters, its two bars end at 12.
        {"[('t',3,4,0)]", 2880, 4800, 6, 6},
        // 4/4 for two bars, then 3/4: the melody fills bars 1-4 and ends on the line of bar 5.
        {"[('t',4,4,0),('t',3,4,3840)]", 0, 6720, 0, 14},
        // A note in the second 3/4 bar after two of 4/4 starts at 11 quarters.
        {"[('t',4,4,0),('t',3,4,3840)]", 5280, 5400, 11, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signatures);
        sg::ResetSongModel();
        const std::string writer =
            std::string("import mido,sys\n"
                        "f=mido.MidiFile(type=1,ticks_per_beat=480)\n"
                        "c=mido.MidiTrack(); f.tracks.append(c); last=0\n"
                        "for _,n,d,at in ") +
            c.signatures +
            ":\n"
            "  c.append(mido.MetaMessage('time_signature',numerator=n,denominator=d,time=at-last)); "
            "last=at\n"
            "t=mido.MidiTrack(); f.tracks.append(t)\n"
            "t.append(mido.Message('note_on',note=60,velocity=90,time=int(sys.argv[2])))\n"
            "t.append(mido.Message('note_off',note=60,time=int(sys.argv[3])-int(sys.argv[2])))\n"
            "f.save(sys.argv[1])\n";
        const auto made =
            RunChild({SystemPython(), "-c", writer, path, std::to_string(c.first), std::to_string(c.last)});
        ASSERT_EQ(made.status, 0) << made.out;
        std::ifstream in(path, std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(Import(file), 0);
        const Launched l = RootLaunches().at(0);
        EXPECT_EQ(l.position - int32_t(sg::HeaderU32(song, sg::hdr::kSongStart)), c.launch * kQuarter);
        EXPECT_EQ(sg::GetSequenceLength(l.sequence), c.length * kQuarter);
        EXPECT_EQ(Position(Events(l.sequence).at(0)),
                  sg::ev::kBar1 + (c.first * 2 << 8) - c.launch * kQuarter);
    }
}

// A note-on the file never ends lasts to the end of its track (its end of track, or the file's last
// event when the chunk has none), not to the song's last position: an 8-bar file stays 8 bars.
TEST_F(SmfImportTest, ANoteWithoutNoteOffEndsWithItsTrack) {
    if (RunChild({SystemPython(), "-c", "import mido"}).status != 0)
        GTEST_SKIP() << "python3-mido is missing";
    mizar::test::TempDir dir;
    const std::string path = dir.file("stray.mid");
    // 480 per quarter: a closed note in bar 1, a stray note-on at bar 2, the track ends at bar 9.
    const char* const writer = "import mido,sys\n"
                               "f=mido.MidiFile(type=int(sys.argv[2]),ticks_per_beat=480)\n"
                               "t=mido.MidiTrack(); f.tracks.append(t)\n"
                               "t.append(mido.Message('note_on',note=60,velocity=90))\n"
                               "t.append(mido.Message('note_off',note=60,time=480))\n"
                               "t.append(mido.Message('note_on',channel=1,note=64,velocity=90,time=1440))\n"
                               "t.append(mido.MetaMessage('end_of_track',time=8*1920-1920))\n"
                               "f.save(sys.argv[1])\n";
    constexpr int64_t kBar = 3840; // song ticks
    struct Case {
        const char* what;
        Bytes raw; // empty: the mido file of the given format
        int format;
        int64_t closed_length, stray_length; // song ticks
    } cases[] = {
        {"format 1", {}, 1, 960, 7 * kBar},
        {"format 0", {}, 0, 960, 7 * kBar},
        // Chunks without end of track (96 per quarter): the stray note runs to the file's last
        // event, a controller of the second chunk at bar 6.
        {"no end of track",
         File(1, 96,
              {{0, 0x90, 64, 90}, {0, 0x90, 60, 90, 0x83, 0x00, 0x80, 60, 0, 0x8C, 0x00, 0xB0, 7, 100}}),
         1, kBar, 5 * kBar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sg::ResetSongModel();
        Bytes file = c.raw;
        if (file.empty()) {
            const auto made = RunChild({SystemPython(), "-c", writer, path, std::to_string(c.format)});
            ASSERT_EQ(made.status, 0) << made.out;
            std::ifstream in(path, std::ios::binary);
            file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        ASSERT_EQ(Import(file), 0);
        std::vector<int64_t> lengths; // by pitch: the closed note keeps its own length
        for (const Launched& l : RootLaunches()) {
            sg::Addr list = sg::EventsOfObject(sg::kTableSequences, l.sequence);
            for (sg::Addr e = sg::FirstEventAt(list); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e))
                if ((sg::UnitStatus(e) & 0xF0) == 0x90) lengths.push_back(sg::EventLengthIfAny(e) >> 8);
        }
        std::sort(lengths.begin(), lengths.end());
        ASSERT_EQ(lengths.size(), 2u);
        EXPECT_EQ(lengths[0], c.closed_length);
        EXPECT_EQ(lengths[1], c.stray_length);
        EXPECT_EQ(int64_t(sg::HeaderU32(song, sg::hdr::kSongEnd)), 0xC4E0000)
            << "the song ends where a new song ends, not at the stray note's open end";
    }
}

// A compound metre from a file is grouped in threes (the score beams by that pulse); simple ones
// and 3/8 keep no grouping.
TEST_F(SmfImportTest, CompoundMetresAreGroupedInThrees) {
    if (RunChild({SystemPython(), "-c", "import mido"}).status != 0)
        GTEST_SKIP() << "python3-mido is missing";
    mizar::test::TempDir dir;
    const std::string path = dir.file("compound.mid");
    const struct {
        int numerator, denominator;
        std::vector<uint8_t> groups;
    } cases[] = {
        {6, 8, {3, 3}}, {12, 8, {3, 3, 3, 3}}, {9, 16, {3, 3, 3}}, {3, 8, {}}, {6, 4, {}}, {4, 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        sg::ResetSongModel();
        const char* writer = "import mido,sys\n"
                             "f=mido.MidiFile(type=1,ticks_per_beat=480)\n"
                             "c=mido.MidiTrack(); f.tracks.append(c)\n"
                             "c.append(mido.MetaMessage('time_signature',numerator=int(sys.argv[2]),"
                             "denominator=int(sys.argv[3])))\n"
                             "t=mido.MidiTrack(); f.tracks.append(t)\n"
                             "t.append(mido.Message('note_on',note=60,velocity=90))\n"
                             "t.append(mido.Message('note_off',note=60,time=240))\n"
                             "f.save(sys.argv[1])\n";
        const auto made = RunChild(
            {SystemPython(), "-c", writer, path, std::to_string(c.numerator), std::to_string(c.denominator)});
        ASSERT_EQ(made.status, 0) << made.out;
        std::ifstream in(path, std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(Import(file), 0);
        mizar::score::SignatureInfo info;
        mizar::score::ComputeBarPositionAt(-1, -1, &info);
        EXPECT_EQ(info.numerator, c.numerator);
        EXPECT_EQ(bool(info.flags & mizar::score::kSigGrouping), !c.groups.empty());
        std::vector<uint8_t> groups;
        for (int k = 0; k < mizar::score::kMaxGroups && info.grouping[k]; ++k)
            groups.push_back(info.grouping[k]);
        EXPECT_EQ(groups, c.groups);
    }
}

TEST_F(SmfImportTest, Failures) {
    struct Case {
        Bytes file;
        const char* alert;
    } cases[] = {
        {{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "This is not a MIDI File"},
        {mf::SmfHeader(2, 1, 96), "Only format 0 or 1|can be read"},
        {mf::SmfHeader(1, 1, 0xE728), "Can't read SMPTE format"},
        {mf::SmfHeader(1, 1, 96), "Data Conflict in MIDI File"}, // the track chunk is missing
        {File(1, 96, {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}}), "No tracks found"},
    };
    for (const Case& c : cases) {
        mizar::app::AlertTestReset();
        sg::SongArena* before = sg::CurrentSong();
        EXPECT_EQ(Import(c.file), 1) << c.alert;
        EXPECT_EQ(song, nullptr);
        EXPECT_EQ(sg::CurrentSong(), before);
        ASSERT_EQ(AlertLines().size(), 1u) << c.alert;
        EXPECT_EQ(AlertLines()[0], c.alert);
    }
    // A file whose one note lies behind the last position a song holds says so, then has no track.
    mizar::app::AlertTestReset();
    EXPECT_EQ(Import(File(1, 96, {{0xB2, 0xC5, 0x34, 0x90, 60, 100, 0x10, 0x80, 60, 0}})), 1);
    EXPECT_EQ(AlertLines(),
              (std::vector<std::string>{"The MIDI File goes on behind|the last position of a song:|2 "
                                        "events there were left out,|0 notes held across it end there.",
                                        "No tracks found"}));
    // A format 0 file with one empty chunk is an empty song.
    mizar::app::AlertTestReset();
    EXPECT_EQ(Import(File(0, 96, {{0x00, 0xFF, 0x2F, 0x00}})), 0);
    EXPECT_TRUE(RootLaunches().empty());
}

TEST_F(SmfImportTest, DamagedTracksKeepWhatWasRead) {
    Bytes good = {0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0};
    Bytes f = File(1, 96, {good, good});
    f.resize(f.size() - 3); // the file ends inside the second chunk
    ASSERT_EQ(Import(f), 0);
    EXPECT_EQ(RootLaunches().size(), 2u);
    ASSERT_EQ(AlertLines().size(), 1u);
    EXPECT_EQ(AlertLines()[0], "Data conflict while|reading Track 2.");

    // The third chunk header is broken: two of three tracks accepted.
    mizar::app::AlertTestReset();
    Bytes three = File(1, 96, {good, good, good});
    three[three.size() - 16] = 'X';
    ASSERT_EQ(Import(three), 0);
    EXPECT_EQ(RootLaunches().size(), 2u);
    ASSERT_EQ(AlertLines().size(), 1u);
    EXPECT_EQ(AlertLines()[0], "Data conflict in MIDI File.|Only 2 of 3 tracks accepted");
}

TEST_F(SmfImportTest, TooManyTracksWarns) {
    Bytes f = mf::SmfHeader(1, 2500, 96);
    Bytes t = Track({0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0});
    for (int i = 0; i < 2500; ++i)
        f.insert(f.end(), t.begin(), t.end());
    ASSERT_EQ(Import(f), 0);
    // A folder holds at most 1629 tracks (its list starts at a 16-bit offset behind them): the
    // tracks beyond are not read, as when the song runs out of sequence numbers.
    EXPECT_EQ(RootLaunches().size(), 1629u);
    ASSERT_EQ(AlertLines().size(), 2u);
    EXPECT_EQ(AlertLines()[0].substr(0, 8), "Warning!");
    EXPECT_EQ(AlertLines()[1], "Too many sequences. Not all sequences are read.");
}

TEST_F(SmfImportTest, OpensAFileOnDiskAsASong) {
    mizar::test::TempDir dir;
    std::string path = dir.file("Groove.MID");
    Bytes f = File(1, 96, {{0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0}});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    std::string name;
    sg::SongArena* s = mf::ImportMidiFileToSong(path, &name);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sg::CurrentSong(), s);
    EXPECT_EQ(name, "From Groove.MID");
    EXPECT_EQ(RootLaunches().size(), 1u);

    // A missing file reports the file layer's error and makes no song.
    mizar::app::AlertTestReset();
    EXPECT_EQ(mf::ImportMidiFileToSong(dir.file("missing.mid")), nullptr);
    EXPECT_EQ(sg::CurrentSong(), s);
    EXPECT_EQ(AlertLines().size(), 1u);
}

// Files written by python3-mido, four tracks of format 1 and one track of four channels of format
// 0: the import makes one instrument per channel, each on a place of its own beside the physical
// input, the sequencer input and the click, every object and name clear of the others and of the
// window's left edge.
TEST_F(SmfImportTest, TheInstrumentsOfAMidoFileLandApart) {
    namespace env = mizar::environment;
    if (RunChild({SystemPython(), "-c", "import mido"}).status != 0)
        GTEST_SKIP() << "python3-mido is missing";
    mizar::test::TempDir dir;
    const std::string path = dir.file("four.mid");
    const char* const writers[] = {
        "import mido,sys\n"
        "f=mido.MidiFile(type=1,ticks_per_beat=480)\n"
        "for ch,name in enumerate(['Piano','Bass','Strings','Lead']):\n"
        "  t=mido.MidiTrack(); f.tracks.append(t)\n"
        "  t.append(mido.MetaMessage('track_name',name=name))\n"
        "  t.append(mido.Message('program_change',channel=ch,program=ch*8))\n"
        "  t.append(mido.Message('note_on',channel=ch,note=60,velocity=90))\n"
        "  t.append(mido.Message('note_off',channel=ch,note=60,time=480))\n"
        "f.save(sys.argv[1])\n",
        "import mido,sys\n"
        "f=mido.MidiFile(type=0,ticks_per_beat=96)\n"
        "t=mido.MidiTrack(); f.tracks.append(t)\n"
        "for ch in range(4):\n"
        "  t.append(mido.Message('note_on',channel=ch,note=60+ch,velocity=90))\n"
        "  t.append(mido.Message('note_off',channel=ch,note=60+ch,time=96))\n"
        "f.save(sys.argv[1])\n",
    };
    for (const char* writer : writers) {
        SCOPED_TRACE(writer);
        sg::ResetSongModel();
        // Names measured at six pixels a character, as no window draws here.
        env::EnvObjects().label_width = [](const char* name) { return int32_t(std::strlen(name)) * 6; };
        const auto made = RunChild({SystemPython(), "-c", writer, path});
        ASSERT_EQ(made.status, 0) << made.out;
        std::ifstream in(path, std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(Import(file), 0);
        std::vector<std::pair<int, int>> places;
        for (int32_t n = 64; n < 64 + 4 * 4; n += 4) {
            const sg::Addr o = env::EnvObjectOfSong(song, n);
            ASSERT_NE(o, 0u) << "the instrument of channel " << (n - 64) / 4 + 1;
            const uint8_t* p = song->ptr(o);
            places.emplace_back(mizar::platform::le16(p + env::envobj::kX),
                                mizar::platform::le16(p + env::envobj::kY));
        }
        std::vector<std::pair<int, int>> distinct = places;
        std::sort(distinct.begin(), distinct.end());
        EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end()) << "no two on one spot";
        for (int32_t n = 4; env::EnvObjectSlotState(n) != 3; n += 4) {
            const sg::Addr o = env::EnvObjectOfSong(song, n);
            const uint8_t* p = o ? song->ptr(o) : nullptr;
            if (!p || mizar::platform::le16(p + env::envobj::kWidth) <= 1) continue;
            EXPECT_FALSE(env::EnvObjectOverlaps(n)) << "object " << n;
            EXPECT_GE(env::EnvObjectArea(p).x, 0) << "the name of object " << n;
        }
        EXPECT_EQ(places[0].second, places[3].second) << "four fit on one row";
    }
    env::EnvObjects().label_width = nullptr;
}
