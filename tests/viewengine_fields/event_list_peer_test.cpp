// Files written by mido import with event-list lines that show what midicsv prints of them, and
// marker meta events travel through an import and an export and read back by mido.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midifunctions/smf_export.h"
#include "midifunctions/smf_import.h"
#include "midifunctions/song_text_services.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/markers.h"
#include "song/model_state.h"
#include "testsupport/testsupport.h"
#include "viewengine/event_fields.h"
#include "viewengine/position_fields.h"
#include "viewengine/value_formats.h"

namespace {

namespace sg = mizar::song;
namespace mf = mizar::midifunctions;
namespace view = mizar::view;
using mizar::test::RunChild;

// HavePeers and both tests start the interpreter chosen here, so the probe for mido runs in the
// same Python that later runs the scripts.
std::string Python() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}
// Importing mido is tried in a child process, since a package can be missing while the interpreter
// is there. midicsv is looked for only when that import ends with status 0.
bool HavePeers() {
    return RunChild({Python(), "-c", "import mido"}).status == 0 && access("/usr/bin/midicsv", X_OK) == 0;
}

// Track 0: markers; track 1: one of each channel event kind and a SysEx, at 480 per quarter.
const char* kWriter = R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
c = mido.MidiTrack(); f.tracks.append(c)
c.append(mido.MetaMessage('marker', text='Intro', time=0))
c.append(mido.MetaMessage('marker', text='Verse 1', time=1920))
c.append(mido.MetaMessage('marker', text='Chorus', time=3840))
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.Message('program_change', channel=2, program=5, time=0))
t.append(mido.Message('control_change', channel=2, control=7, value=100, time=10))
t.append(mido.Message('note_on', channel=2, note=60, velocity=90, time=470))
t.append(mido.Message('note_off', channel=2, note=60, velocity=0, time=240))
t.append(mido.Message('note_on', channel=9, note=38, velocity=127, time=0))
t.append(mido.Message('note_off', channel=9, note=38, velocity=0, time=120))
t.append(mido.Message('pitchwheel', channel=2, pitch=1000, time=100))
t.append(mido.Message('control_change', channel=15, control=64, value=127, time=1000))
t.append(mido.Message('sysex', data=[0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00], time=13))
t.append(mido.Message('note_on', channel=0, note=127, velocity=1, time=2000))
t.append(mido.Message('note_off', channel=0, note=127, velocity=0, time=1))
f.save(sys.argv[1])
)";

// Delta times are summed per track and rescaled to 960 per quarter, so the printed positions don't
// depend on the division the export chose: tick 1920 at 480 per quarter prints as 1920 * 960 //
// 480 = 3840.
const char* kMarkerReader = R"(
import sys, mido
f = mido.MidiFile(sys.argv[1])
for tr in f.tracks:
    now = 0
    for m in tr:
        now += m.time
        if m.type == 'marker':
            print(now * 960 // f.ticks_per_beat, m.text)
)";

// Cuts at `sep` and trims blanks, because midicsv puts a space after each comma, plus a trailing
// carriage return. A blank field stays as "" and keeps the later indexes right, but nothing is
// added after a final separator, and an empty input gives an empty vector.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, sep)) {
        size_t a = part.find_first_not_of(' '), b = part.find_last_not_of(" \r");
        out.push_back(a == std::string::npos ? "" : part.substr(a, b - a + 1));
    }
    return out;
}

// Runs each test on a fresh song model with the import, export and text services in place. A test
// writes a file with mido, imports it into the current song, then compares what the event list or
// an export shows with what the outside tools read.
class EventListPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        sg::ResetSongModel();
        mizar::environment::InstallEnvironmentSongServices();
        sg::InstallTempoServices();
        mf::InstallSongTextServices();
        mizar::app::AlertTestReset();
        view::ResetFields();
        view::EventListWindow() = {};
    }
    // The marker hooks and event texts are reached through global accessors and outlive the
    // fixture, so they are cleared here to keep them from acting in a later test.
    void TearDown() override {
        sg::ResetSongModel();
        mizar::app::AlertTestReset();
        sg::EventTexts() = {};
        mf::SmfImportServices().create_marker = nullptr;
        mf::SmfExportServices().marker_text = nullptr;
    }
    // Succeeds when the import answers 0. The arena pointer it fills is dropped, because the tests
    // reach the song through CurrentSong. A file that can't be opened reaches the import as zero
    // bytes.
    bool Import(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
        sg::SongArena* s = nullptr;
        return mf::ImportSongFile(&s, b.data(), b.size(), 1) == 0;
    }
    mizar::test::TempDir dir;
};

// What midicsv prints of channel events and SysEx, as "ticks kind channel number value" at 960
// per quarter; SysEx as "ticks SysEx bytes...".
std::vector<std::string> MidicsvEvents(const std::string& path) {
    mizar::test::ChildResult r = RunChild({"midicsv", path});
    std::vector<std::string> out;
    for (const std::string& line : Split(r.out, '\n')) {
        std::vector<std::string> f = Split(line, ',');
        // Track starts, track ends and the end of the file have only three fields. The header and
        // marker lines are longer and get through, but match none of the kinds below.
        if (f.size() < 4) continue;
        // The written file has 480 ticks per quarter and the list 960, so the first note at 10 +
        // 470 = 480 becomes 960.
        const long ticks = std::stol(f[1]) * 2;
        const std::string& type = f[2];
        std::string t = std::to_string(ticks) + " ";
        if (type == "Note_on_c" && f[5] != "0")
            out.push_back(t + "note " + f[3] + " " + f[4] + " " + f[5]);
        else if (type == "Control_c")
            out.push_back(t + "ctrl " + f[3] + " " + f[4] + " " + f[5]);
        else if (type == "Program_c")
            out.push_back(t + "prog " + f[3] + " " + f[4]);
        else if (type == "Pitch_bend_c")
            out.push_back(t + "bend " + f[3] + " " + f[4]);
        else if (type == "System_exclusive") {
            // Field 3 is the byte count, so the data starts at field 4. The closing 247 is left
            // out because the list side doesn't report it; data bytes stay below 128 and can't be
            // mistaken for it.
            std::string bytes;
            for (size_t k = 4; k < f.size(); ++k)
                if (f[k] != "247") bytes += " " + f[k];
            out.push_back(t + "sysex" + bytes);
        }
    }
    // Text order, not time order. ListEvents sorts the same way, so the comparison ignores that
    // one side goes through tracks and the other through sequences.
    std::sort(out.begin(), out.end());
    return out;
}

// The same read out of the event-list lines of every launched sequence of the root folder.
std::vector<std::string> ListEvents() {
    // Turns printed names back into numbers. The keys must match the cut columns exactly, padding
    // included: `at` throws on an unknown name, which fails the test instead of hiding a wrong
    // line.
    std::map<std::string, int> notes;
    for (int n = 0; n < 128; ++n)
        notes[sg::NoteName(n)] = n;
    std::map<std::string, int> programs;
    for (int n = 0; n < 128; ++n)
        programs[mf::GmProgramName(n)] = n;
    std::vector<std::string> out;
    sg::SongArena* s = sg::CurrentSong();
    const int32_t root = int32_t(sg::HeaderU32(s, sg::hdr::kRootFolder));
    sg::Addr launches = sg::EventsOfObject(sg::kTableSequences, root);
    for (sg::Addr l = sg::FirstEventAt(launches); !sg::EventListEndsAt(l); l = sg::NextEvent(l)) {
        if (sg::UnitStatus(l) != sg::ev::kStatusLaunch) continue;
        // Launches count from the song start; a launch there plays its events at their own ticks.
        const int64_t offset =
            (sg::WordPosition(sg::UnitWord(l)) - int32_t(sg::HeaderU32(s, sg::hdr::kSongStart))) >> 8;
        // The launched sequence's number is the little-endian 16-bit value at byte 12, the start
        // of the launch's third 6-byte unit.
        const int32_t seq = uint16_t(s->ptr(l + 12)[0] | s->ptr(l + 12)[1] << 8);
        sg::Addr list = sg::EventsOfObject(sg::kTableSequences, seq);
        for (sg::Addr e = sg::FirstEventAt(list); !sg::EventListEndsAt(e); e = sg::NextEvent(e)) {
            const uint8_t kind = sg::UnitStatus(e) & 0xF0;
            if (kind < 0x90 && kind != 0x00) continue;
            view::DrawEventListLine(view::kFormatToBuffer, 0, e, e);
            // Copied, because the data lines of a SysEx are drawn into the same buffer further
            // down.
            const std::string line = view::Formats().buffer;
            // Bar 1 lies at 38400 ticks (0x960000 >> 8), so taking that off makes the song start
            // 0, as in midicsv. The second beat of bar 1 gives 39360 - 38400 = 960.
            const int64_t ticks = view::ParsePositionText(line.substr(0, 14)) - 38400 + offset;
            std::string t = std::to_string(ticks) + " ";
            auto field = [&](size_t at, size_t n) { return Split(line.substr(at, n), '\n')[0]; };
            // The list shows channels from 1 and midicsv from 0. A SysEx has no channel to parse,
            // and `stoi` would throw on blank columns.
            const std::string ch = kind == 0xF0 ? "" : std::to_string(std::stoi(field(22, 2)) - 1);
            if (kind == 0x90) {
                out.push_back(t + "note " + ch + " " + std::to_string(notes.at(line.substr(25, 4))) + " " +
                              field(29, 4));
            } else if (kind == 0xB0) {
                out.push_back(t + "ctrl " + ch + " " + field(25, 4) + " " + field(29, 4));
            } else if (kind == 0xC0) {
                out.push_back(t + "prog " + ch + " " + std::to_string(programs.at(line.substr(26, 14))));
            } else if (kind == 0xE0) {
                // The list shows the bend around 0 and midicsv from 0 to 16383 with 8192 in the
                // middle, so 1000 becomes 9192.
                const size_t eq = line.find('=');
                out.push_back(t + "bend " + ch + " " +
                              std::to_string(std::stoi(line.substr(eq + 1, 6)) + 8192));
            } else if (kind == 0xF0) {
                // The head's 14-bit value holds the first two bytes; the data lines the rest in hex.
                const int value = std::stoi(field(25, 8));
                // The low seven bits are the first byte: 0x41 and 0x10 are shown as 65 + 16 * 128
                // = 2113, which splits back into 65 and 16.
                std::string bytes = " " + std::to_string(value & 127) + " " + std::to_string(value >> 7);
                for (sg::Addr c = e + 6; sg::IsContinuationWord(sg::UnitWord(c)); c += 6) {
                    view::DrawEventListLine(view::kFormatToBuffer, 0, c, e);
                    const std::string data = view::Formats().buffer;
                    for (int i = 0; i < sg::SysExUnitBytes(s->ptr(c)); ++i)
                        bytes +=
                            " " + std::to_string(std::stoi(data.substr(size_t(12 + 4 * i), 2), nullptr, 16));
                    // The top bit of byte 4 marks the last data unit of the SysEx.
                    if (s->ptr(c)[4] & 0x80) break;
                }
                out.push_back(t + "sysex" + bytes);
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(EventListPeerTest, LinesShowWhatMidicsvPrints) {
    if (!HavePeers()) GTEST_SKIP() << "python3-mido or midicsv is not installed";
    const std::string file = dir.file("kinds.mid");
    ASSERT_EQ(RunChild({Python(), "-c", kWriter, file}).status, 0);
    ASSERT_TRUE(Import(file));
    std::vector<std::string> expect = MidicsvEvents(file);
    // The script writes three sounding notes, two controllers, a program, a bend and a SysEx,
    // eight rows in all. Without this check two empty lists would compare as equal.
    ASSERT_GE(expect.size(), 8u);
    EXPECT_EQ(ListEvents(), expect);
}

TEST_F(EventListPeerTest, MarkersTravelThroughMidiFiles) {
    if (!HavePeers()) GTEST_SKIP() << "python3-mido or midicsv is not installed";
    const std::string file = dir.file("markers.mid");
    ASSERT_EQ(RunChild({Python(), "-c", kWriter, file}).status, 0);
    ASSERT_TRUE(Import(file));
    ASSERT_EQ(sg::MarkerCount(), 3);
    EXPECT_EQ(sg::MarkerText(sg::MarkerByNumber(1)), "Verse 1");
    // Markers are numbered from 0, so number 1 is the second. Its file tick 1920 doubles to 3840
    // and is stored in 256ths of a tick after bar 1.
    EXPECT_EQ(sg::WordPosition(sg::UnitWord(sg::MarkerByNumber(1))), 0x960000 + (3840 << 8));
    const std::string out = dir.file("back.mid");
    ASSERT_EQ(mf::ExportMidiFileTo(out), 0);
    mizar::test::ChildResult r = RunChild({Python(), "-c", kMarkerReader, out});
    ASSERT_EQ(r.status, 0);
    // Chorus comes 3840 file ticks after Verse 1, at 5760, which is 11520 at 960 per quarter. The
    // exact text also rules out lost, doubled or reordered markers.
    EXPECT_EQ(r.out, "0 Intro\n3840 Verse 1\n11520 Chorus\n");
}

} // namespace
