// The arrange side's clipboard services: MIDI files made by csvmidi and mido pasted from the
// system clipboard into the folder at the left edge on the current track, damaged ones refused
// with nothing changed; the MIDI file header read back by mido; the SMPTE frame-rate table.
#include "arrange_fixture.h"

#include "editors/editor_edit_menu.h"
#include "editors/midi_clipboard.h"
#include "midiengine/engine_lifecycle.h"
#include "midifunctions/smf_import.h"
#include "platform/gui/plain_window.h"
#include "song/events.h"
#include "song/file/song_file.h"
#include "song/folder_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// Length of one bar in song position units. The paste test takes positions modulo this, so a
// launch two bars in, at start + 1966080, leaves remainder 0.
constexpr int32_t kBarUnits = 983040;

// Debian's own Python, which has mido, before any other on the path.
std::string Python() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Gives an empty vector when the file can't be opened, because the stream iterator then equals the
// end at once. Callers take an empty result as a tool that failed.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test a temporary directory for the tools' files and an emptied folder with track 3
// current, so whatever Launches() finds was put there by the test itself.
class MidiClipboardTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        // mkdtemp writes the real name over the X's, so this must be a writable array. If it
        // fails, the assertion leaves SetUp with dir still empty, and TearDown then removes
        // nothing.
        char pattern[] = "/tmp/mizar-midiclip-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = std::string(pattern) + "/";
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        EnsureTracks(6);
        MakeCurrent(3);
    }
    void TearDown() override {
        ArrangeTest::TearDown();
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Two tracks of notes: track 1 one note at 0, track 2 one at the second beat.
    std::vector<uint8_t> Csvmidi() {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before csvmidi opens it. At 96 ticks per quarter note, tick 96 is the second
        // beat.
        std::ofstream(dir + "in.csv") << "0, 0, Header, 1, 2, 96\n"
                                         "1, 0, Start_track\n1, 0, Note_on_c, 0, 60, 100\n"
                                         "1, 96, Note_off_c, 0, 60, 0\n1, 96, End_track\n"
                                         "2, 0, Start_track\n2, 96, Note_on_c, 1, 64, 90\n"
                                         "2, 192, Note_off_c, 1, 64, 0\n2, 192, End_track\n"
                                         "0, 0, End_of_file\n";
        if (std::system(("csvmidi '" + dir + "in.csv' '" + dir + "c.mid' 2>/dev/null").c_str()) != 0)
            return {};
        return ReadAll(dir + "c.mid");
    }
    std::vector<uint8_t> Mido() {
        const std::string script = "import mido\n"
                                   "f = mido.MidiFile(ticks_per_beat=480)\n"
                                   "t = mido.MidiTrack(); f.tracks.append(t)\n"
                                   "t.append(mido.Message('note_on', note=67, velocity=80, time=0))\n"
                                   "t.append(mido.Message('note_off', note=67, velocity=0, time=480))\n"
                                   "f.save('" +
                                   dir + "m.mid')\n";
        std::ofstream(dir + "make.py") << script;
        if (std::system((Python() + " '" + dir + "make.py' 2>/dev/null").c_str()) != 0) return {};
        return ReadAll(dir + "m.mid");
    }
    // Walks the folder's event list up to its end marker and keeps the launches in list order, so
    // l[0] and l[1] in the tests follow that order.
    std::vector<song::Addr> Launches() {
        std::vector<song::Addr> out;
        for (song::Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if (song::UnitStatus(e) == song::ev::kStatusLaunch) out.push_back(e);
        return out;
    }
    // Snapshot of the folder's raw event data, including the first 6 bytes of the end event, so an
    // event added, removed or altered shows up as a difference.
    std::vector<uint8_t> FolderBytes() {
        const song::Addr first = song::FirstEventOfSequence(folder);
        song::Addr end = first;
        while (end && !song::EventListEndsAt(end))
            end = song::NextEvent(end);
        return {song->ptr(first), song->ptr(end) + 6};
    }
    // The notes' pitches of the sequence a launch plays.
    std::vector<int> Notes(song::Addr launch) {
        // The launch holds the number of the sequence it plays as a 16-bit value at offset 12.
        const int32_t n = song::ReadI16(song, launch + 12);
        std::vector<int> out;
        for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if ((song::UnitStatus(e) & 0xF0) == 0x90) out.push_back(song::UnitData1(e));
        return out;
    }
    // The track is stored negated at offset 14: a stored -3 reads back as track 3.
    int TrackOf(song::Addr e) { return -song::ReadI16(song, e + 14); }
    int32_t PositionOf(song::Addr e) { return song::WordPosition(song::UnitWord(e)); }
    std::string dir;
};

TEST_F(MidiClipboardTest, MidiFilesFromOtherProgramsPasteAtTheLeftEdgeOnTheCurrentTrack) {
    if (std::system("csvmidi --help >/dev/null 2>&1; command -v csvmidi >/dev/null") != 0)
        GTEST_SKIP() << "no csvmidi";
    const std::vector<uint8_t> file = Csvmidi();
    ASSERT_FALSE(file.empty());
    // The system clipboard carries it under the MIDI type; the arrange's Paste takes it.
    if (!SetSystemClipboardMidi(file)) GTEST_SKIP() << "no system clipboard";
    ASSERT_TRUE(SystemClipboardHoldsMidi());
    ASSERT_EQ(EditorPaste(content, false), 0);
    const std::vector<song::Addr> l = Launches();
    ASSERT_EQ(l.size(), 2u);
    // The song need not start at position 0, so the bar check below measures from its start.
    const int32_t start = int32_t(song::HeaderU32(song, song::hdr::kSongStart));
    EXPECT_EQ((PositionOf(l[0]) - start) % kBarUnits, 0) << "snapped to the bar";
    // The remainder alone is not enough: a launch exactly one bar before the start would also give
    // 0.
    EXPECT_GE(PositionOf(l[0]), start);
    // The file's first track lands on the current track, 3 from SetUp, and its second on the next
    // one down.
    EXPECT_EQ(TrackOf(l[0]), 3);
    EXPECT_EQ(TrackOf(l[1]), 4);
    EXPECT_EQ(Notes(l[0]), std::vector<int>{60});
    EXPECT_EQ(Notes(l[1]), std::vector<int>{64});
    for (song::Addr e : l)
        EXPECT_TRUE(song::UnitSelected(e));
    EXPECT_EQ(song::CurrentSong(), song);

    // mido's file, straight from its bytes.
    const std::vector<uint8_t> m = Mido();
    // By now the csvmidi half has run its checks; without mido just the rest is skipped.
    if (m.empty()) GTEST_SKIP() << "no mido";
    MakeCurrent(5);
    ASSERT_EQ(ReadMidiClipboard(content, m.data(), m.size()), 0);
    const std::vector<song::Addr> after = Launches();
    // Two launches from the first paste plus one from mido's file. The new one is then looked for
    // by track and pitch, so its place in the list doesn't matter.
    ASSERT_EQ(after.size(), 3u);
    int on5 = 0;
    for (song::Addr e : after)
        if (TrackOf(e) == 5 && Notes(e) == std::vector<int>{67}) ++on5;
    EXPECT_EQ(on5, 1);
}

TEST_F(MidiClipboardTest, ASongImagePastesItsFirstSequence) {
    if (std::system("command -v csvmidi >/dev/null") != 0) GTEST_SKIP() << "no csvmidi";
    const std::vector<uint8_t> file = Csvmidi();
    ASSERT_FALSE(file.empty());
    song::SongArena* other = nullptr;
    ASSERT_EQ(midifunctions::ImportSongFile(&other, file.data(), file.size(), 1), 0);
    const std::string image = song::file::SongFileImage(other);
    // The test's song becomes current before the imported one is freed, so the current song can't
    // be left pointing at freed memory. The image is a string of its own and outlives that song.
    song::SetCurrentSong(song);
    song::FreeSongArena(other);
    ASSERT_GT(image.size(), size_t(song::hdr::kSize));
    MakeCurrent(2);
    ASSERT_EQ(ReadMidiClipboard(content, reinterpret_cast<const uint8_t*>(image.data()), image.size()), 0);
    EXPECT_EQ(song::CurrentSong(), song);
    const std::vector<song::Addr> l = Launches();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(TrackOf(l[0]), 2);
    EXPECT_EQ(Notes(l[1]), std::vector<int>{64});
}

TEST_F(MidiClipboardTest, SelectedChildSequencesCopyIntoAnotherSong) {
    if (std::system("command -v csvmidi >/dev/null") != 0) GTEST_SKIP() << "no csvmidi";
    const std::vector<uint8_t> file = Csvmidi();
    ASSERT_EQ(ReadMidiClipboard(content, file.data(), file.size()), 0);
    song::SongArena* target = nullptr;
    ASSERT_EQ(midifunctions::ImportSongFile(&target, file.data(), file.size(), 1), 0);
    song::SetCurrentSong(song);
    // The notes of every sequence in use in the target, in table order.
    auto notes_of = [&](song::SongArena* in) {
        std::vector<int> out;
        song::SetCurrentSong(in);
        // Slots are visited from 8 in steps of 4. A state above 2 ends the table and state 2 is
        // passed over: with states 0, 2, 1, 3, slots 8 and 16 are read, 12 is skipped and the loop
        // stops at 20.
        for (int32_t n = 8; song::ObjectSlotState(in, song::kTableSequences, n) <= 2; n += 4) {
            if (song::ObjectSlotState(in, song::kTableSequences, n) > 1) continue;
            for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e);
                 e = song::NextEvent(e))
                if ((song::UnitStatus(e) & 0xF0) == 0x90) out.push_back(song::UnitData1(e));
        }
        song::SetCurrentSong(song);
        return out;
    };
    // The target was imported from the same file, so it already holds these notes; the copy has to
    // show up as one more 60 on top of them.
    const std::vector<int> before = notes_of(target);
    // Only the selected launch's sequence goes.
    const std::vector<song::Addr> l = Launches();
    ASSERT_EQ(l.size(), 2u);
    // The paste left both launches selected. Writing l[1] back from its own word and data bytes
    // takes it out of the selection, which leaves l[0] with pitch 60.
    song::WriteUnit(l[1], song::UnitWord(l[1]), song::UnitData2(l[1]), song::UnitData1(l[1]));
    EXPECT_EQ(CopySelectedChildSequences(folder, target, true), 1);
    std::vector<int> expected = before;
    expected.push_back(60);
    std::vector<int> after = notes_of(target);
    // Both lists are sorted, so the test doesn't depend on which slot the copied sequence gets.
    std::sort(after.begin(), after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
    EXPECT_EQ(song::CurrentSong(), song);
    // The command belongs to the matrix: the arrange gets its alert and copies nothing.
    EXPECT_EQ(CopySelectedChildSequencesCommand(content, target), 0);
    ASSERT_FALSE(app::AlertTestLog().empty());
    EXPECT_EQ(app::AlertTestLog().back().lines,
              std::vector<std::string>{"Function not supported in current window.(2)"});
    song::FreeSongArena(target);
}

TEST_F(MidiClipboardTest, DamagedClipboardDataAnswersMinusOneAndChangesNothing) {
    if (std::system("command -v csvmidi >/dev/null") != 0) GTEST_SKIP() << "no csvmidi";
    std::vector<uint8_t> file = Csvmidi();
    // Guards the slices and the write below: a 14-byte header and an 8-byte track chunk header
    // already make 22 bytes.
    ASSERT_GT(file.size(), 22u);
    const std::vector<uint8_t> before = FolderBytes();
    // Answers queued in advance for alerts that the five refused pastes may raise.
    app::AlertTestAnswers({1, 1, 1, 1, 1, 1});
    std::vector<std::vector<uint8_t>> damaged;
    damaged.push_back({file.begin(), file.begin() + 10}); // a header cut short
    damaged.push_back({file.begin(), file.begin() + 14}); // a header without its tracks
    std::vector<uint8_t> no_division = file;
    // Offset 4 holds the header chunk's length, normally 6 for format, track count and division at
    // two bytes each.
    platform::put_be32(no_division.data() + 4, 2); // a header too short for its fields
    damaged.push_back(no_division);
    damaged.push_back({'R', 'I', 'F', 'F', 0, 0, 0, 0});
    std::vector<uint8_t> image(3000, 0);
    platform::put_le32(image.data(), song::hdr::kMagicValue); // a song image of nothing
    damaged.push_back(image);
    for (const std::vector<uint8_t>& d : damaged) {
        // The size printed on failure tells the cases apart, for example 10 for the cut header and
        // 3000 for the song image.
        EXPECT_EQ(ReadMidiClipboard(content, d.data(), d.size()), -1) << d.size();
        EXPECT_EQ(FolderBytes(), before);
        EXPECT_EQ(song::CurrentSong(), song);
    }
}

TEST_F(MidiClipboardTest, TheHeaderIsBigEndianAndReadsBackInMido) {
    struct Case {
        uint16_t format, tracks, division;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0, 1, 96, {0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60}},
        {1, 3, 480, {0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, 0, 3, 0x01, 0xE0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        MidiFileWriter w;
        w.output = &out;
        w.format = c.format, w.tracks = c.tracks, w.division = c.division;
        EXPECT_EQ(WriteMidiFileHeader(w), 0);
        EXPECT_EQ(out, c.bytes);
    }
    // mido reads the header with an empty track behind it.
    std::vector<uint8_t> out;
    MidiFileWriter w;
    w.output = &out;
    // The format keeps its default, which the expected output below shows to be 0.
    w.tracks = 1, w.division = 96;
    ASSERT_EQ(WriteMidiFileHeader(w), 0);
    // The smallest complete track: a length of 4, then delta time 0 and the three-byte
    // end-of-track event.
    const uint8_t track[] = {'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
    out.insert(out.end(), std::begin(track), std::end(track));
    const std::string path = dir + "h.mid";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    FILE* p = popen((Python() + " -c \"import mido; f = mido.MidiFile('" + path +
                     "'); print(f.type, len(f.tracks), f.ticks_per_beat)\" 2>/dev/null")
                        .c_str(),
                    "r");
    ASSERT_NE(p, nullptr);
    char line[64] = {};
    const bool got = fgets(line, sizeof line, p) != nullptr;
    // Closed before the skip is decided, so the pipe is released either way; pclose also waits for
    // Python and returns its exit status.
    const int rc = pclose(p);
    if (!got || rc != 0) GTEST_SKIP() << "no mido";
    EXPECT_EQ(std::string(line), "0 1 96\n");
    // A buffer that cannot grow reports 4 and keeps what was written.
    std::vector<uint8_t> small;
    MidiFileWriter tight;
    tight.output = &small;
    // The header takes 14 bytes, yet a limit of 50 is refused, so the limit is not simply compared
    // with the header's length. The buffer stays empty, with no partial header in it.
    tight.limit = 50;
    EXPECT_EQ(WriteMidiFileHeader(tight), kMidiWriterNoRoom);
    EXPECT_TRUE(small.empty());
}

// Rates are in ten-thousandths of a frame per second: 299700 is 29.97 and 240000 is 24. A type
// without a rate gives 0.
TEST_F(MidiClipboardTest, FrameRatesByTypeAndSettingTheCurrentRateChangesNothing) {
    EXPECT_EQ(SmpteFrameRateOfType(4), 299700);
    EXPECT_EQ(SmpteFrameRateOfType(0), 240000);
    EXPECT_EQ(SmpteFrameRateOfType(6), 0);
    // The midi function sets the starting type directly; the editors' function of the same name,
    // called next, reports whether the rate changed.
    midi::SetSmpteFrameRate(2);
    EXPECT_FALSE(SetSmpteFrameRate(2));
    // Types are compared by their rate, not their number, so asking for type 3 leaves type 2 in
    // place.
    EXPECT_FALSE(SetSmpteFrameRate(3)) << "the same 30 frames";
    EXPECT_EQ(midi::SmpteFrameRateType(), 2);
    EXPECT_TRUE(SetSmpteFrameRate(4));
    EXPECT_EQ(midi::SmpteFrameRateType(), 4);
    EXPECT_FALSE(SetSmpteFrameRate(7));
    // The rate type is reached through free functions and not the fixture, so it is set to 1 here
    // rather than left at 4.
    midi::SetSmpteFrameRate(1);
}

} // namespace
