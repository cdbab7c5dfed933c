// Files written by other programs import with the notes, times and tempo those programs read from
// them, and our exports read back by them give the events we wrote: mido (through python3) and
// midicsv's csvmidi and midicsv, run as child processes.
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "child_process.h"
#include "midifunctions/smf_export.h"
#include "midifunctions/smf_import.h"
#include "platform/core/byteorder.h"
#include "score/layout/signatures.h"
#include "smf_fixture.h"
#include "song/arena_check.h"
#include "song/file/smpte.h"
#include "song/file/tempo.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

namespace mf = mizar::midifunctions;
namespace sg = mizar::song;
using namespace smftest;

namespace {

const std::string kScript = std::string(SMF_TEST_SOURCE_DIR) + "/smf_reference.py";

bool HaveMido() {
    return RunChild({SystemPython(), "-c", "import mido"}).status == 0;
}
bool HaveMidicsv() {
    return RunChild({"csvmidi", "--version"}).status >= 0 && access("/usr/bin/csvmidi", X_OK) == 0;
}

// The notes and tempos of the current song in the reference script's line form, sorted.
std::vector<std::string> SongLines() {
    std::vector<std::string> notes, tempos;
    sg::SongArena* s = sg::CurrentSong();
    constexpr int64_t kBar1 = sg::ev::kBar1 >> 8;
    int32_t root = int32_t(sg::HeaderU32(s, sg::hdr::kRootFolder));
    sg::Addr list = sg::EventsOfObject(sg::kTableSequences, root);
    std::vector<std::tuple<int, int, int, int64_t, int64_t>> n;
    for (sg::Addr l = sg::FirstEventAt(list); !sg::IsEndWord(sg::UnitWord(l)); l = sg::NextEvent(l)) {
        if (sg::UnitStatus(l) != sg::ev::kStatusLaunch) continue;
        // Launches count from the song start.
        int64_t offset =
            (sg::WordPosition(sg::UnitWord(l)) - int32_t(sg::HeaderU32(s, sg::hdr::kSongStart))) >> 8;
        int32_t seq = mizar::platform::le16(s->ptr(l + 12));
        sg::Addr events = sg::EventsOfObject(sg::kTableSequences, seq);
        for (sg::Addr e = sg::FirstEventAt(events); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e)) {
            uint8_t st = sg::UnitStatus(e);
            if ((st & 0xF0) != 0x90) continue;
            n.emplace_back(st & 15, sg::UnitData1(e), sg::UnitData2(e),
                           (sg::WordPosition(sg::UnitWord(e)) >> 8) - kBar1 + offset,
                           sg::GetEventLength(e) >> 8);
        }
    }
    std::sort(n.begin(), n.end());
    std::vector<std::string> out;
    for (auto& [c, k, v, t, len] : n)
        out.push_back("N " + std::to_string(c) + " " + std::to_string(k) + " " + std::to_string(v) + " " +
                      std::to_string(t) + " " + std::to_string(len));
    sg::Addr tl = sg::EventsOfObject(sg::kTableTempo, 0);
    for (sg::Addr e = sg::FirstEventAt(tl); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e)) {
        sg::TempoEvent t = sg::ReadTempoEvent(e);
        out.push_back("T " + std::to_string((t.position >> 8) - kBar1) + " " + std::to_string(t.tempo));
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SmfReferenceTest : public SmfSongTest {
protected:
    bool ImportPath(const std::string& path) {
        Bytes b = ReadBytes(path);
        sg::SongArena* s = nullptr;
        return mf::ImportSongFile(&s, b.data(), b.size(), 1) == 0;
    }
    mizar::test::TempDir dir;
};

} // namespace

TEST_F(SmfReferenceTest, MidoFilesImportAsMidoReadsThem) {
    if (!HaveMido()) GTEST_SKIP() << "python3-mido is not installed (scripts/setup installs it)";
    ChildResult w = RunChild({SystemPython(), kScript, "write", dir.path()});
    ASSERT_EQ(w.status, 0);
    std::vector<std::string> names = Lines(w.out);
    ASSERT_EQ(names.size(), 4u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ChildResult ref = RunChild({SystemPython(), kScript, "notes", dir.file(name)});
        ASSERT_EQ(ref.status, 0);
        ASSERT_TRUE(ImportPath(dir.file(name)));
        EXPECT_EQ(SongLines(), Lines(ref.out));
        EXPECT_TRUE(AlertLines().empty());
    }
}

TEST_F(SmfReferenceTest, OurExportsReadBackByMido) {
    if (!HaveMido()) GTEST_SKIP() << "python3-mido is not installed (scripts/setup installs it)";
    ASSERT_EQ(RunChild({SystemPython(), kScript, "write", dir.path()}).status, 0);
    // Files whose times are whole at 480 per quarter survive the trip exactly.
    for (const std::string name : {"f1_d96.mid", "f0_d480.mid", "f1_d384.mid"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ImportPath(dir.file(name)));
        std::vector<std::string> imported = SongLines();
        std::string out = dir.file("export_" + name);
        ASSERT_EQ(mf::ExportMidiFileTo(out), 0);
        ChildResult ref = RunChild({SystemPython(), kScript, "notes", out});
        ASSERT_EQ(ref.status, 0);
        EXPECT_EQ(Lines(ref.out), imported);
        Bytes head = ReadBytes(out);
        ASSERT_GE(head.size(), 14u);
        EXPECT_EQ(mizar::platform::be16(head.data() + 12), 480);
    }
}

namespace {

// A CSV file for csvmidi and the lines the import must give for it.
struct CsvCase {
    std::string csv;
    std::vector<std::string> lines;
};

CsvCase CsvFixture(int division) {
    std::ostringstream csv;
    csv << "0, 0, Header, 1, 3, " << division << "\n";
    csv << "1, 0, Start_track\n1, 0, Tempo, 500000\n1, " << division * 4 << ", Tempo, 1000000\n";
    csv << "1, " << division * 4 << ", End_track\n";
    std::vector<std::tuple<int, int, int, int64_t, int64_t>> notes;
    for (int k = 0; k < 2; ++k) {
        int track = 2 + k;
        int ch = k == 0 ? 5 : 15;
        csv << track << ", 0, Start_track\n";
        csv << track << ", 0, Title_t, \"Track " << k << "\"\n";
        int64_t t = 0, last = 0;
        for (int i = 0; i < 12; ++i) {
            t += division / 2 + i;
            int64_t off = t + division / 4 + k;
            csv << track << ", " << t << ", Note_on_c, " << ch << ", " << 40 + i << ", " << 30 + i << "\n";
            csv << track << ", " << off << ", Note_off_c, " << ch << ", " << 40 + i << ", 0\n";
            int64_t start = t * 960 / division;
            notes.emplace_back(ch, 40 + i, 30 + i, start, std::max<int64_t>(off * 960 / division - start, 1));
            t = off;
            last = off;
        }
        csv << track << ", " << last << ", End_track\n";
    }
    csv << "0, 0, End_of_file\n";
    std::sort(notes.begin(), notes.end());
    CsvCase c;
    c.csv = csv.str();
    for (auto& [ch, k, v, t, len] : notes)
        c.lines.push_back("N " + std::to_string(ch) + " " + std::to_string(k) + " " + std::to_string(v) +
                          " " + std::to_string(t) + " " + std::to_string(len));
    c.lines.push_back("T 0 1200000");
    c.lines.push_back("T " + std::to_string(3840) + " 600000");
    return c;
}

} // namespace

TEST_F(SmfReferenceTest, CsvmidiFilesImportAsWritten) {
    if (!HaveMidicsv()) GTEST_SKIP() << "midicsv is not installed (scripts/setup installs it)";
    for (int division : {96, 120, 480, 1000}) {
        SCOPED_TRACE(division);
        CsvCase c = CsvFixture(division);
        std::string csv = dir.file("in.csv"), mid = dir.file("in.mid");
        std::ofstream(csv) << c.csv;
        ASSERT_EQ(RunChild({"csvmidi", csv, mid}).status, 0);
        ASSERT_TRUE(ImportPath(mid));
        EXPECT_EQ(SongLines(), c.lines);
    }
}

TEST_F(SmfReferenceTest, OurExportsReadBackByMidicsv) {
    if (!HaveMidicsv()) GTEST_SKIP() << "midicsv is not installed (scripts/setup installs it)";
    CsvCase c = CsvFixture(480);
    std::string csv = dir.file("in.csv"), mid = dir.file("in.mid"), out = dir.file("out.mid");
    std::ofstream(csv) << c.csv;
    ASSERT_EQ(RunChild({"csvmidi", csv, mid}).status, 0);
    ASSERT_TRUE(ImportPath(mid));
    ASSERT_EQ(mf::ExportMidiFileTo(out), 0);
    ChildResult back = RunChild({"midicsv", out});
    ASSERT_EQ(back.status, 0);
    // Notes as midicsv lists them: on and off pairs, in 480ths, the same as the CSV we fed in.
    std::vector<std::string> got, want;
    auto collect = [](const std::string& text, std::vector<std::string>& into) {
        for (const std::string& line : Lines(text)) {
            std::istringstream in(line);
            std::string track, time, kind, ch, note, vel;
            std::getline(in, track, ',');
            std::getline(in, time, ',');
            std::getline(in, kind, ',');
            if (kind.find("Note_") == std::string::npos && kind.find("Tempo") == std::string::npos) continue;
            std::getline(in, ch, ',');
            std::getline(in, note, ',');
            std::getline(in, vel, ',');
            bool off = kind.find("Note_off") != std::string::npos ||
                       (kind.find("Note_on") != std::string::npos && std::stoi(vel) == 0);
            if (kind.find("Tempo") != std::string::npos)
                into.push_back("tempo" + time + ch);
            else
                into.push_back((off ? "off" : "on") + time + ch + note + (off ? "" : vel));
        }
        std::sort(into.begin(), into.end());
    };
    collect(back.out, got);
    collect(c.csv, want);
    EXPECT_EQ(got, want);
}

namespace {

// A CSV file of 240 bars at 480 per quarter for csvmidi: a note and a controller in every bar, a
// note held across the start of bar 201, a two-byte SysEx and tempos behind bar 200.
std::string LongCsv() {
    constexpr int64_t kBarTicks = 1920;
    std::vector<std::pair<int64_t, std::string>> conductor = {
        {0, "Tempo, 500000"},
        {0, "Time_signature, 4, 2, 24, 8"},
        {0, "Key_signature, 0, \"major\""},
        {119 * kBarTicks, "Tempo, 666667"},
        {224 * kBarTicks, "Tempo, 600000"},
    };
    std::vector<std::pair<int64_t, std::string>> notes = {
        {0, "Program_c, 0, 5"},
        {2 * kBarTicks, "System_exclusive, 3, 126, 127, 247"},
        {199 * kBarTicks + 960, "Note_on_c, 0, 90, 99"},
        {200 * kBarTicks + 960, "Note_off_c, 0, 90, 10"},
    };
    for (int i = 0; i < 240; ++i) {
        int64_t t = i * kBarTicks;
        std::string key = std::to_string(36 + i % 48);
        notes.push_back({t, "Note_on_c, 0, " + key + ", " + std::to_string(1 + i % 127)});
        notes.push_back({t + 480, "Control_c, 0, 10, " + std::to_string(i % 128)});
        notes.push_back({t + 960, "Note_off_c, 0, " + key + ", 64"});
    }
    std::ostringstream csv;
    csv << "0, 0, Header, 1, 2, 480\n";
    int track = 1;
    for (auto* list : {&conductor, &notes}) {
        std::stable_sort(list->begin(), list->end(), [](auto& a, auto& b) { return a.first < b.first; });
        csv << track << ", 0, Start_track\n";
        for (auto& [t, text] : *list)
            csv << track << ", " << t << ", " << text << "\n";
        csv << track << ", " << list->back().first << ", End_track\n";
        ++track;
    }
    csv << "0, 0, End_of_file\n";
    return csv.str();
}

// midicsv's lines of a file without the records an export adds or leaves out (track names,
// channel prefix, SMPTE offset, track ends), sorted.
std::vector<std::string> MidicsvEvents(const std::string& path) {
    ChildResult r = RunChild({"midicsv", path});
    EXPECT_EQ(r.status, 0) << path;
    std::vector<std::string> out;
    for (const std::string& line : Lines(r.out)) {
        bool left_out = false;
        for (const char* kind : {"Start_track", "End_track", "Title_t", "Instrument_name_t", "Channel_prefix",
                                 "SMPTE_offset", "End_of_file"})
            left_out |= line.find(kind) != std::string::npos;
        if (!left_out) out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Every note on of a file has its note off.
bool NotesClosed(const Bytes& file) {
    mf::SmfFile f;
    if (mf::SmfParse(file.data(), file.size(), f) != mf::kSmfOk) return false;
    for (const mf::SmfTrack& t : f.tracks) {
        std::map<int, int> held;
        for (const mf::SmfEvent& e : t.events) {
            int key = (e.status & 15) << 8 | e.data1;
            if ((e.status & 0xF0) == 0x90 && e.data2) ++held[key];
            if ((e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && !e.data2)) --held[key];
        }
        for (auto& [key, n] : held)
            if (n != 0) return false;
    }
    return true;
}

} // namespace

// Files longer than a new song's 200 bars, written by mido and by csvmidi, come back from an
// import and an export with every event, as each program reads them; a song end put back at bar
// 201 leaves out what lies behind it, says so, and closes the note held across it.
TEST_F(SmfReferenceTest, LongFilesRoundTripEventByEvent) {
    bool mido = HaveMido(), csv = HaveMidicsv();
    if (!mido && !csv) GTEST_SKIP() << "neither python3-mido nor midicsv is installed (scripts/setup)";
    std::vector<std::string> made;
    if (mido) {
        ASSERT_EQ(RunChild({SystemPython(), kScript, "long", dir.file("mido.mid")}).status, 0);
        made.push_back("mido.mid");
    }
    if (csv) {
        std::ofstream(dir.file("long.csv")) << LongCsv();
        ASSERT_EQ(RunChild({"csvmidi", dir.file("long.csv"), dir.file("csv.mid")}).status, 0);
        made.push_back("csv.mid");
    }
    auto peer_events = [&](const std::string& path) {
        if (mido) {
            ChildResult r = RunChild({SystemPython(), kScript, "events", path});
            EXPECT_EQ(r.status, 0);
            return Lines(r.out);
        }
        return MidicsvEvents(path);
    };
    // Format 1 also for a single sequence, so that the tracks keep their places.
    mf::SmfExportOptions format1;
    format1.single_sequence_format0 = false;
    for (const std::string& name : made) {
        SCOPED_TRACE(name);
        mizar::app::AlertTestReset();
        ASSERT_TRUE(ImportPath(dir.file(name)));
        int32_t end = int32_t(sg::HeaderU32(sg::CurrentSong(), sg::hdr::kSongEnd));
        EXPECT_GT(end, sg::ev::kBar1 + 224 * 0xF0000) << "behind the last tempo and note";
        std::string out = dir.file("back_" + name);
        ASSERT_EQ(mf::ExportMidiFileTo(out, -1, format1), 0);
        EXPECT_EQ(AlertLines(), std::vector<std::string>{});
        std::vector<std::string> in_events = peer_events(dir.file(name));
        ASSERT_GT(in_events.size(), 700u);
        EXPECT_EQ(peer_events(out), in_events);
        if (csv) {
            EXPECT_EQ(MidicsvEvents(out), MidicsvEvents(dir.file(name)));
        }

        // The new song's end at bar 201: the rest is left out, and said.
        sg::SetHeaderU32(sg::CurrentSong(), sg::hdr::kSongEnd, 0xC4E0000);
        mizar::app::AlertTestReset();
        ASSERT_EQ(mf::ExportMidiFileTo(out, -1, format1), 0);
        ASSERT_EQ(AlertLines().size(), 1u);
        EXPECT_NE(AlertLines()[0].find("1 notes held across it end there."), std::string::npos);
        EXPECT_TRUE(NotesClosed(ReadBytes(out)));
    }
}

namespace {

// The conductor events midicsv lists for a file: time and key signatures as "time,kind,values".
std::vector<std::string> SignatureLines(const std::string& csv_text) {
    std::vector<std::string> out;
    for (const std::string& line : Lines(csv_text)) {
        if (line.find("_signature") == std::string::npos) continue;
        std::string rest = line.substr(line.find(',') + 1);
        rest.erase(std::remove(rest.begin(), rest.end(), ' '), rest.end());
        out.push_back(rest);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST_F(SmfReferenceTest, CsvmidiSignaturesImportOnTheirBarsAndExportBack) {
    if (!HaveMidicsv()) GTEST_SKIP() << "midicsv is not installed (scripts/setup installs it)";
    // 4/4 for four bars, 3/4 from bar 5, 6/8 from bar 9; C major, then A minor from bar 7.
    constexpr int kBar5 = 4 * 1920, kBar7 = kBar5 + 2 * 1440, kBar9 = kBar5 + 4 * 1440;
    std::ostringstream csv;
    csv << "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
        << "1, 0, Time_signature, 4, 2, 24, 8\n1, 0, Key_signature, 0, \"major\"\n"
        << "1, " << kBar5 << ", Time_signature, 3, 2, 24, 8\n"
        << "1, " << kBar7 << ", Key_signature, 0, \"minor\"\n"
        << "1, " << kBar9 << ", Time_signature, 6, 3, 24, 8\n"
        << "1, " << kBar9 + 2880 << ", End_track\n"
        << "2, 0, Start_track\n2, 0, Note_on_c, 0, 60, 90\n2, " << kBar9 + 2880 << ", Note_off_c, 0, 60, 0\n"
        << "2, " << kBar9 + 2880 << ", End_track\n0, 0, End_of_file\n";
    std::string in = dir.file("sig.csv"), mid = dir.file("sig.mid"), out = dir.file("sig_out.mid");
    std::ofstream(in) << csv.str();
    ASSERT_EQ(RunChild({"csvmidi", in, mid}).status, 0);
    ASSERT_TRUE(ImportPath(mid));

    // Three units a time signature (four for 6/8, which comes with its 3+3 grouping), two a key,
    // each on its bar.
    sg::SongArena* s = sg::CurrentSong();
    std::vector<std::tuple<int, int, int, int>> units; // kind, tick, units, bar index
    sg::Addr list = sg::EventsOfObject(sg::kTableSignatures, 0);
    for (sg::Addr e = sg::FirstEventAt(list); !sg::EventListEndsAt(e); e = sg::NextEvent(e)) {
        const uint8_t* p = s->ptr(e);
        const int kind = p[0] & 0xF0;
        units.emplace_back(kind, sg::WordPosition(sg::UnitWord(e)) >> 8, sg::EventUnitCount(e),
                           kind == 0x10 ? int16_t(p[10] | p[11] << 8) : 0);
    }
    std::sort(units.begin(), units.end(), [](auto& a, auto& b) { return std::get<1>(a) < std::get<1>(b); });
    constexpr int kBar1 = 38400;
    const std::vector<std::tuple<int, int, int, int>> expected = {{0x10, 0, 3, -10},
                                                                  {0x20, 0, 2, 0},
                                                                  {0x10, kBar1 + 2 * kBar5, 3, 4},
                                                                  {0x20, kBar1 + 2 * kBar7, 2, 0},
                                                                  {0x10, kBar1 + 2 * kBar9, 4, 8}};
    std::vector<std::tuple<int, int, int, int>> got = units;
    std::stable_sort(got.begin(), got.end());
    std::vector<std::tuple<int, int, int, int>> want = expected;
    std::stable_sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    // The bars the position texts show.
    struct Case {
        int file_ticks, bar, beat;
    };
    for (const Case c : {Case{0, 1, 0}, Case{kBar5, 5, 0}, Case{kBar5 + 1440 + 480, 6, 1}, Case{kBar9, 9, 0},
                         Case{kBar9 + 1440 + 240, 10, 1}}) {
        const mizar::score::BarPosition b = mizar::score::BarPositionAt((kBar1 + 2 * c.file_ticks) << 8, 240);
        EXPECT_EQ(b.bar + 1, c.bar) << c.file_ticks;
        EXPECT_EQ(b.beat, c.beat) << c.file_ticks;
    }

    ASSERT_EQ(mf::ExportMidiFileTo(out), 0);
    ChildResult back = RunChild({"midicsv", out});
    ASSERT_EQ(back.status, 0);
    EXPECT_EQ(SignatureLines(back.out), SignatureLines(csv.str()));
}

// A SMPTE offset written by mido (01:02:03:04.50) is the time code bar 1 plays at, wherever it
// stands beside the tempo, and goes back out with its hours. mido puts the frame rate one bit
// higher than the standard does; both agree at 24 fps, so mido reads our 24 fps files back as is.
TEST_F(SmfReferenceTest, MidoSmpteOffsetsStartTheSongAndExportBack) {
    if (!HaveMido()) GTEST_SKIP() << "python3-mido is not installed (scripts/setup installs it)";
    struct Case {
        const char* rate;
        const char* order;
        int type;          // the song's frame-rate type
        uint8_t hour_byte; // as we write it: 0rrhhhhh
    };
    for (const Case c :
         {Case{"24", "first", 0, 0x01}, Case{"24", "after", 0, 0x01}, Case{"24", "alone", 0, 0x01},
          Case{"29.97", "first", 4, 0x41}, Case{"30", "after", 5, 0x61}}) {
        SCOPED_TRACE(std::string(c.rate) + " " + c.order);
        mizar::app::AlertTestReset();
        const std::string in = dir.file("smpte.mid"), out = dir.file("smpte_out.mid");
        ASSERT_EQ(RunChild({SystemPython(), kScript, "smpte", in, c.rate, c.order}).status, 0);
        ASSERT_TRUE(ImportPath(in));
        sg::SongArena* s = sg::CurrentSong();
        EXPECT_EQ(s->data()[sg::kFrameRateByte], c.type);
        const mizar::midi::SmpteTime want{1, 2, 3, 4, 40}; // 50 hundredths are 40 eightieths
        EXPECT_EQ(int64_t(sg::TimeFromPosition(sg::ev::kBar1, s)), mizar::midi::SmpteToTime(want, c.type));
        // The first tempo event holds the start (bar 1 is where the file starts).
        sg::TempoEvent first = sg::ReadTempoEvent(sg::FirstEventAt(sg::EventsOfObject(sg::kTableTempo, 0)));
        EXPECT_EQ(first.position, sg::ev::kBar1);
        EXPECT_EQ(int64_t(first.time), mizar::midi::SmpteToTime(want, c.type));

        ASSERT_EQ(mf::ExportMidiFileTo(out), 0);
        mf::SmfFile f;
        Bytes bytes = ReadBytes(out);
        ASSERT_EQ(mf::SmfParse(bytes.data(), bytes.size(), f), mf::kSmfOk);
        std::vector<std::vector<uint8_t>> offsets;
        for (const mf::SmfEvent& e : f.tracks.at(0).events)
            if (e.status == mf::kSmfMeta && e.type == mf::meta::kSmpteOffset) {
                EXPECT_EQ(e.tick, 0);
                const uint8_t* d = f.tracks[0].data(e);
                offsets.emplace_back(d, d + e.length);
            }
        EXPECT_EQ(offsets, (std::vector<std::vector<uint8_t>>{{c.hour_byte, 2, 3, 4, 50}}));
        if (c.type == 0) {
            ChildResult back = RunChild({SystemPython(), kScript, "offsets", out});
            ASSERT_EQ(back.status, 0);
            EXPECT_EQ(Lines(back.out), std::vector<std::string>{"0 24 1 2 3 4 50"});
        }
        // Imported again, the song starts at the same time code.
        ASSERT_TRUE(ImportPath(out));
        EXPECT_EQ(int64_t(sg::TimeFromPosition(sg::ev::kBar1, sg::CurrentSong())),
                  mizar::midi::SmpteToTime(want, c.type));
        EXPECT_EQ(AlertLines(), std::vector<std::string>{});
    }
}

// A time signature in the middle of a bar starts its bar there, as mido counts the file: the
// shortened bar before it gets a signature of its own (2/4, 3/8), the notes stay where they are,
// and one two ticks before a bar line takes that bar line.
TEST_F(SmfReferenceTest, MidBarSignaturesStartTheirBarWhereTheFilePutsThem) {
    if (!HaveMido()) GTEST_SKIP() << "python3-mido is not installed (scripts/setup installs it)";
    const std::string in = dir.file("midbar.mid"), out = dir.file("midbar_out.mid");
    ASSERT_EQ(RunChild({SystemPython(), kScript, "midbar", in}).status, 0);
    ASSERT_TRUE(ImportPath(in));
    EXPECT_EQ(AlertLines(), std::vector<std::string>{});
    // Bars and beats of file ticks (480 per quarter) as the position texts show them.
    struct Case {
        int file_ticks, bar, beat;
    };
    for (const Case c : {Case{1920, 2, 0}, Case{2400, 2, 1}, Case{2880, 3, 0}, Case{4320, 4, 0},
                         Case{5760, 5, 0}, Case{6480, 6, 0}, Case{7440, 6, 4}, Case{7920, 7, 0}}) {
        const mizar::score::BarPosition b = mizar::score::BarPositionAt((38400 + 2 * c.file_ticks) << 8, 240);
        EXPECT_EQ(b.bar + 1, c.bar) << c.file_ticks;
        EXPECT_EQ(b.beat, c.beat) << c.file_ticks;
    }
    // Every note is where the file has it.
    std::vector<std::string> lines = SongLines();
    ASSERT_GE(lines.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(std::find(lines.begin(), lines.end(), "N 0 60 90 " + std::to_string(960 * i) + " 480"),
                  lines.end())
            << i;

    ASSERT_EQ(mf::ExportMidiFileTo(out), 0);
    ChildResult back = RunChild({SystemPython(), kScript, "signatures", out});
    ASSERT_EQ(back.status, 0);
    EXPECT_EQ(Lines(back.out), (std::vector<std::string>{"0 4 4", "1920 2 4", "2880 3 4", "5760 3 8",
                                                         "6480 6 8", "7920 2 4"}));
}

// A file that goes on behind the last position a song holds keeps everything before it, leaves
// the rest out instead of piling it up there, ends the note held across it there, and says so.
TEST_F(SmfReferenceTest, WhatLiesBehindASongsLastPositionIsLeftOutAndTold) {
    if (!HaveMido()) GTEST_SKIP() << "python3-mido is not installed (scripts/setup installs it)";
    const std::string in = dir.file("long.mid"), out = dir.file("long_out.mid");
    ASSERT_EQ(RunChild({SystemPython(), kScript, "toolong", in}).status, 0);
    ASSERT_TRUE(ImportPath(in));
    // Left out: three notes (six events), the controller, the last tempo and the third track's note.
    EXPECT_EQ(AlertLines(),
              std::vector<std::string>{"The MIDI File goes on behind|the last position of a song:|10 "
                                       "events there were left out,|1 notes held across it end there."});
    constexpr int64_t kLast = (sg::ev::kMaxPosition >> 8) - 38400; // song ticks from bar 1
    std::vector<std::string> want;
    for (int k = 2150; k <= 2157; ++k)
        want.push_back("N 0 60 80 " + std::to_string(int64_t(k - 1) * 3840) + " 960");
    want.push_back("N 0 72 70 8280000 " + std::to_string(kLast - 8280000));
    want.push_back("T 0 1200000");
    want.push_back("T " + std::to_string(2100 * 3840) + " 1500000");
    EXPECT_EQ(SongLines(), want);
    EXPECT_EQ(mizar::song::VerifySongArena(sg::CurrentSong()), "");
    // The sequence keeps its name, and what was kept goes out again as it came in.
    sg::SongArena* s = sg::CurrentSong();
    sg::Addr list = sg::EventsOfObject(sg::kTableSequences, int32_t(sg::HeaderU32(s, sg::hdr::kRootFolder)));
    int named = 0;
    for (sg::Addr e = sg::FirstEventAt(list); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e))
        if (sg::UnitStatus(e) == sg::ev::kStatusLaunch)
            named += std::string(sg::SequenceNameOf(
                         sg::SequenceByNumber(mizar::platform::le16(s->ptr(e + 12))))) == " Late";
    EXPECT_EQ(named, 1);
    mizar::app::AlertTestReset();
    ASSERT_EQ(mf::ExportMidiFileTo(out), 0);
    ChildResult back = RunChild({SystemPython(), kScript, "notes", out});
    ASSERT_EQ(back.status, 0);
    EXPECT_EQ(Lines(back.out), want);
}
