// The capture file and the input file: what reached the Capture output is read back by mido and
// midicsv with its times in milliseconds from the first Play; a mido-made file's events arrive at
// the Loopback input in order, not before their times by the file's tempo map.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "midiengine/midi_file_views.h"
#include "platform/core/clock.h"
#include "platform/midi/midi_ports.h"
#include "testsupport/testsupport.h"

using namespace mizar;
using mizar::test::RunChild;

namespace {

// The interpreter at the fixed path is preferred; the bare name is the fallback where that file
// cannot be executed.
std::string python() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}
bool have_mido() {
    return RunChild({python(), "-c", "import mido"}).status == 0;
}
bool have_midicsv() {
    return access("/usr/bin/midicsv", X_OK) == 0;
}

// mido's view of a file: its type and division, then one line per message with its absolute tick.
const char* kMidoDump = R"(
import sys, mido
f = mido.MidiFile(sys.argv[1])
print("type", f.type, "division", f.ticks_per_beat, "tracks", len(f.tracks))
for track in f.tracks:
    t = 0
    for m in track:
        t += m.time
        if m.type == "set_tempo": print(t, "tempo", m.tempo)
        elif m.type == "sysex": print(t, "sysex", " ".join(str(b) for b in m.data))
        elif not m.is_meta: print(t, " ".join(str(b) for b in m.bytes()))
)";

// Empty lines are dropped, so a blank line in a tool's output does not shift the indexes the tests
// use, and empty output gives an empty list.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

// The child's exit status is not looked at: a file mido cannot read gives too few lines, which
// fails a comparison or, in a polling loop, leads to another try.
std::vector<std::string> mido_dump(const std::string& path) {
    return lines(RunChild({python(), "-c", kMidoDump, path}).out);
}

platform::CapturedMessage msg(uint64_t time_us, std::vector<uint8_t> bytes) {
    platform::CapturedMessage m;
    m.time_us = time_us;
    // Has to come before the move below, which takes the bytes out of the parameter.
    m.long_message = !bytes.empty() && bytes[0] == 0xF0;
    m.bytes = std::move(bytes);
    return m;
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before a child process opens it.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// Finds a port by its name, as its device number depends on which devices exist. Null means that
// no port has the name or that it would not open.
platform::HMIDIOUT open_output(const char* name) {
    for (uint32_t d = 0; d < platform::MidiOutGetNumDevs(); ++d) {
        platform::MidiOutCaps caps;
        platform::MidiOutGetDevCaps(d, &caps);
        platform::HMIDIOUT h = nullptr;
        if (std::string(caps.name) == name && platform::MidiOutOpen(&h, d, nullptr, 0, 0) == 0) return h;
    }
    return nullptr;
}

// Stands for the moment of the first Play, in microseconds. It is well above zero, so a message
// 3,000 earlier still has a time that does not wrap around.
constexpr uint64_t kStart = 5'000'000;

} // namespace

TEST(CaptureFile, MidoAndMidicsvReadTheMessagesAtTheirMilliseconds) {
    // Skipped only when both readers are missing; with one of them installed, its half of the
    // checks still runs.
    if (!have_mido() && !have_midicsv()) GTEST_SKIP() << "neither python3-mido nor midicsv is installed";
    const std::vector<platform::CapturedMessage> messages = {
        msg(kStart - 3000, {0xC0, 0x05}),                // before the first Play: tick 0
        msg(kStart + 400, {0x90, 0x3C, 0x64}),           // rounds to tick 0
        msg(kStart + 1600, {0x90, 0x40, 0x64}),          // rounds to tick 2
        msg(kStart + 1500, {0x80, 0x3C, 0x00}),          // stamped early by another thread: kept at 2
        msg(kStart + 250'000, {0xF0, 0x7E, 0x7F, 0xF7}), // SysEx
        msg(kStart + 250'000, {0xF0, 0x01, 0x02}),       // an unterminated one gets its F7
        msg(kStart + 1'000'000, {0xB1, 0x07, 0x50}),
        msg(kStart + 1'000'000, {0x90, 0x40, 0x00}), // same status again, written whole
    };
    test::TempDir dir;
    const std::string path = dir.file("capture.mid");
    write_file(path, midi::CaptureFileBytes(messages, kStart));
    if (have_mido()) {
        // A division of 1000 with a tempo of 1,000,000 microseconds a quarter note makes one tick
        // one millisecond, so kStart + 250'000 reads as 250. mido gives SysEx data without F0 and
        // F7, and status bytes in decimal: 192 is 0xC0.
        EXPECT_EQ(mido_dump(path),
                  (std::vector<std::string>{"type 0 division 1000 tracks 1", "0 tempo 1000000", "0 192 5",
                                            "0 144 60 100", "2 144 64 100", "2 128 60 0", "250 sysex 126 127",
                                            "250 sysex 1 2", "1000 177 7 80", "1000 144 64 0"}));
    }
    if (have_midicsv()) {
        const std::vector<std::string> csv = lines(RunChild({"midicsv", path}).out);
        ASSERT_GE(csv.size(), 3u);
        // The columns are track, time and record type, then format 0, one track and 1000 ticks a
        // quarter note. The header counts as track 0, so the messages are in track 1.
        EXPECT_EQ(csv[0], "0, 0, Header, 0, 1, 1000");
        EXPECT_NE(std::find(csv.begin(), csv.end(), "1, 0, Tempo, 1000000"), csv.end());
        EXPECT_NE(std::find(csv.begin(), csv.end(), "1, 2, Note_off_c, 0, 60, 0"), csv.end());
        EXPECT_NE(std::find(csv.begin(), csv.end(), "1, 1000, Control_c, 1, 7, 80"), csv.end());
    }
}

// A Standard MIDI File has no event of its own for Start, Clock, quarter frames or Stop, so each
// goes behind an F7 escape with a byte count. midicsv shows count and bytes in decimal: F1 21 at
// 30 ms becomes 2, 241, 33.
TEST(CaptureFile, ClockAndTimeCodeGoOutAsEscapedPackets) {
    if (!have_midicsv()) GTEST_SKIP() << "midicsv is not installed";
    test::TempDir dir;
    const std::string path = dir.file("clock.mid");
    write_file(path,
               midi::CaptureFileBytes({msg(kStart, {0xFA}), msg(kStart + 20'000, {0xF8}),
                                       msg(kStart + 30'000, {0xF1, 0x21}), msg(kStart + 40'000, {0xFC})},
                                      kStart));
    const std::vector<std::string> csv = lines(RunChild({"midicsv", path}).out);
    for (const char* line :
         {"1, 0, System_exclusive_packet, 1, 250", "1, 20, System_exclusive_packet, 1, 248",
          "1, 30, System_exclusive_packet, 2, 241, 33", "1, 40, System_exclusive_packet, 1, 252"})
        EXPECT_NE(std::find(csv.begin(), csv.end(), line), csv.end()) << line;
}

// Takes one capture through its whole life: a readable file without messages at Start, one message
// before Play, four notes, one message after Stopped, then Finish. The messages are first read
// back before Finish, so they have to be on disk once the capture is stopped.
TEST(CaptureFile, TheRunningFileHoldsWhatTheCapturePortGotOnceStopped) {
    if (!have_mido()) GTEST_SKIP() << "python3-mido is not installed";
    platform::SetFakeMidiDevices({}, {});
    platform::HMIDIOUT out = open_output(platform::kCapturePortName);
    ASSERT_NE(out, nullptr);
    test::TempDir dir;
    const std::string path = dir.file("run.mid");
    midi::MidiCaptureFile capture;
    std::string error;
    ASSERT_TRUE(capture.Start(path, error)) << error;
    EXPECT_EQ(mido_dump(path), (std::vector<std::string>{"type 0 division 1000 tracks 1", "0 tempo 1000000"}))
        << "an empty file from the start";

    // A short message has its status in the low byte: 0x07C0 is C0 07, which mido prints as 192 7.
    platform::MidiOutShortMsg(out, 0x07C0); // before Play
    capture.PlayStarted();
    const uint64_t played = platform::MicrosecondsNow();
    for (uint32_t note = 60; note < 64; ++note)
        platform::MidiOutShortMsg(out, 0x90 | note << 8 | 0x64 << 16);
    capture.Stopped();
    platform::MidiOutShortMsg(out, 0x3C80); // what the Stop sends after it
    // Upper bound for the ticks. The added 1 makes up for the division, which cuts off where ticks
    // are rounded: 2,600 microseconds give 2 here but tick 3 in the file.
    const uint64_t last_sent_ms = (platform::MicrosecondsNow() - played) / 1000 + 1;

    std::vector<std::string> got;
    // Eight lines are the type line, the tempo and six messages. They may reach the file some time
    // after Stopped, so it is read again until they are there, 500 times at most.
    for (int i = 0; i < 500 && got.size() < 8; ++i) {
        got = mido_dump(path);
        if (got.size() < 8) platform::SleepMilliseconds(10);
    }
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[2], "0 192 7");
    uint64_t previous = 0;
    for (size_t i = 3; i < 8; ++i) {
        std::istringstream in(got[i]);
        uint64_t tick = 0;
        std::string status;
        in >> tick >> status;
        EXPECT_GE(tick, previous);
        EXPECT_LE(tick, last_sent_ms) << got[i];
        // Entries 3 to 6 are the note-ons, 0x90, and entry 7 is the note-off sent after Stopped,
        // 0x80.
        EXPECT_EQ(status, i < 7 ? "144" : "128");
        previous = tick;
    }
    EXPECT_TRUE(capture.Finish());
    EXPECT_FALSE(platform::MidiCaptureTapEnabled()) << "the tap is on only while a file runs";
    EXPECT_EQ(mido_dump(path).size(), 8u);
    platform::MidiOutClose(out);
    platform::MidiCaptureTake();
}

TEST(CaptureFile, AnUnwritablePathIsToldAtStart) {
    midi::MidiCaptureFile capture;
    std::string error;
    // A refused start must leave nothing switched on: the capture is not running and the tap is
    // off, while the error names the path.
    EXPECT_FALSE(capture.Start("/nonexistent-folder/capture.mid", error));
    EXPECT_NE(error.find("/nonexistent-folder/capture.mid"), std::string::npos);
    EXPECT_FALSE(capture.running());
    EXPECT_FALSE(platform::MidiCaptureTapEnabled());
}

// ---- The input file -----------------------------------------------------------------------------

namespace {

// Format 1: a conductor track with 120 bpm, then 240 bpm from beat 2; notes on a second track.
const char* kMidoInput = R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
c = mido.MidiTrack(); f.tracks.append(c)
c.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
c.append(mido.MetaMessage('set_tempo', tempo=250000, time=960))
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.Message('note_on', note=60, velocity=90, time=int(sys.argv[2])))
t.append(mido.Message('note_off', note=60, velocity=0, time=480))
t.append(mido.Message('sysex', data=[0x7d, 0x01], time=480))
t.append(mido.Message('note_on', note=62, velocity=80, channel=3, time=480))
f.save(sys.argv[1])
)";

struct Arrivals {
    std::mutex m;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> chunks;
};
Arrivals g_arrivals;

void in_proc(platform::HMIDIIN h, uint32_t message, uintptr_t, uintptr_t p1, uintptr_t) {
    // The channel messages, too, are expected as long data in buffers, so other notifications can
    // be passed over.
    if (message != platform::MIM_LONGDATA) return;
    auto* hdr = reinterpret_cast<platform::MidiHdr*>(p1);
    if (hdr->bytes_recorded == 0) return;
    {
        std::lock_guard<std::mutex> l(g_arrivals.m);
        // Copies the bytes out first, since the buffer may be filled anew as soon as it is given
        // back below. The lock ends before that call.
        g_arrivals.chunks.push_back(
            {platform::MicrosecondsNow(), std::vector<uint8_t>(hdr->data, hdr->data + hdr->bytes_recorded)});
    }
    platform::MidiInAddBuffer(h, hdr);
}

} // namespace

TEST(InputFile, EventsAreTimedByTheTempoMapOfAMidoFile) {
    if (!have_mido()) GTEST_SKIP() << "python3-mido is not installed";
    test::TempDir dir;
    const std::string path = dir.file("input.mid");
    ASSERT_EQ(RunChild({python(), "-c", kMidoInput, path, "0"}).status, 0);
    std::ifstream in(path, std::ios::binary);
    // The parentheses around the first iterator keep this line from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<midi::TimedMidiBytes> events;
    ASSERT_EQ(midi::InputFileEvents(bytes.data(), bytes.size(), events), 0);
    // Both tracks are merged into one list; the two tempo changes act on the times and are not
    // events themselves.
    ASSERT_EQ(events.size(), 4u);
    // Beat 1 at 0.5 s; the tempo doubles at beat 2 (1 s), so beats 3 and 4 are 0.25 s apart.
    const std::vector<uint64_t> times = {0, 500'000, 1'000'000, 1'250'000};
    const std::vector<std::vector<uint8_t>> sent = {
        {0x90, 60, 90}, {0x80, 60, 0}, {0xF0, 0x7D, 0x01, 0xF7}, {0x93, 62, 80}};
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].time_us, times[i]) << i;
        EXPECT_EQ(events[i].bytes, sent[i]) << i;
    }
    const uint8_t not_midi[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    EXPECT_LT(midi::InputFileEvents(not_midi, sizeof not_midi, events), 0);
    // The list still held the four events of the good file, so a refusal has to empty it as well
    // as return a negative value.
    EXPECT_TRUE(events.empty());
}

TEST(InputFile, TheEventsReachTheLoopbackInputFromTheFirstPlay) {
    if (!have_mido()) GTEST_SKIP() << "python3-mido is not installed";
    test::TempDir dir;
    const std::string path = dir.file("input.mid");
    // A short file: the first note 24 ticks (25 ms) after the start.
    ASSERT_EQ(RunChild({python(), "-c", kMidoInput, path, "24"}).status, 0);
    platform::SetFakeMidiDevices({}, {});
    platform::HMIDIIN in = nullptr;
    ASSERT_EQ(platform::MidiInOpen(&in, 0, in_proc, 0, platform::CALLBACK_FUNCTION), 0)
        << "the Loopback input";
    // The input fills these while it is open, so they have to last until it is closed at the end.
    // Eight buffers of 64 bytes leave ample room for the 13 bytes expected.
    std::array<std::array<uint8_t, 64>, 8> buffers{};
    std::array<platform::MidiHdr, 8> headers{};
    for (size_t i = 0; i < headers.size(); ++i) {
        headers[i].data = buffers[i].data();
        headers[i].buffer_length = uint32_t(buffers[i].size());
        platform::MidiInPrepareHeader(in, &headers[i]);
        platform::MidiInAddBuffer(in, &headers[i]);
    }
    platform::MidiInStart(in);
    g_arrivals.chunks.clear();

    midi::MidiInputFile input;
    std::string error;
    ASSERT_TRUE(input.Load(path, error)) << error;
    EXPECT_EQ(input.events(), 4u);
    // Read before Play starts, so the measured delay can come out longer than the real one but not
    // shorter, as the lower bound below needs.
    const uint64_t start = platform::MicrosecondsNow();
    input.PlayStarted();
    input.PlayStarted(); // a later Play does not start the file again
    // Waits for about five seconds at least before giving up. The last event is due at 1.2625 s:
    // 960 ticks at 120 bpm take 1 s, and 504 more at 240 bpm take 0.2625 s.
    for (int i = 0; i < 1000 && input.sent() < 4; ++i)
        platform::SleepMilliseconds(5);
    ASSERT_EQ(input.sent(), 4u);
    // A sent event need not have arrived yet, so the driver has to go idle before the arrivals are
    // compared.
    ASSERT_TRUE(platform::MidiDriverIdle(2000));
    input.Finish();

    std::vector<uint8_t> all;
    uint64_t first_arrival = 0;
    {
        std::lock_guard<std::mutex> l(g_arrivals.m);
        ASSERT_FALSE(g_arrivals.chunks.empty());
        first_arrival = g_arrivals.chunks.front().first;
        // How the bytes are split over buffers is left open; the joined string shows their order
        // and that the second Play added nothing.
        for (auto& [t, b] : g_arrivals.chunks)
            all.insert(all.end(), b.begin(), b.end());
    }
    EXPECT_EQ(all, (std::vector<uint8_t>{0x90, 60, 90, 0x80, 60, 0, 0xF0, 0x7D, 0x01, 0xF7, 0x93, 62, 80}));
    EXPECT_GE(first_arrival - start, 25'000u) << "not before its time";
    platform::MidiInClose(in);
}

TEST(InputFile, AMissingOrForeignFileIsRefusedWithItsName) {
    test::TempDir dir;
    midi::MidiInputFile input;
    std::string error;
    EXPECT_FALSE(input.Load(dir.file("missing.mid"), error));
    EXPECT_NE(error.find("missing.mid"), std::string::npos);
    write_file(dir.file("text.mid"), {'h', 'e', 'l', 'l', 'o'});
    // The object that failed on the missing file is used again here; after both refusals it must
    // hold no events, so the Play below sends none.
    EXPECT_FALSE(input.Load(dir.file("text.mid"), error));
    EXPECT_NE(error.find("not a Standard MIDI File"), std::string::npos);
    EXPECT_EQ(input.events(), 0u);
    input.PlayStarted(); // nothing to send: no thread
    EXPECT_EQ(input.sent(), 0u);
}
