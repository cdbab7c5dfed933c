// The MIDI monitor: what the surface MIDI paths log while its window exists, the lines and
// headers the window shows, its filters, and the text it copies.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hardware/surface/files.h"
#include "hardware/surface/monitor.h"
#include "hardware/surface/surface.h"
#include "hardware/surface/surface_windows.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/midi_input.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/surface_input.h"
#include "platform/gui/application.h"
#include "platform/gui/plain_window.h"
#include "platform/midi/midi_ports.h"
#include "surface_fixture.h"

namespace {

using namespace mizar;
using namespace mizar::hardware::surface;
using Bytes = std::vector<uint8_t>;

constexpr int kCapturePort = 1; // surface ports count the output records from 0

// Drives the real log and window code while the clock stands still. Time moves only when a test
// changes surfacetest::Now(), so a test decides which sends share a millisecond.
class MonitorTest : public surfacetest::SurfaceTest {
protected:
    void SetUp() override {
        gui::GuiStartup(0, nullptr); // the system clipboard needs the toolkit
        surfacetest::SurfaceTest::SetUp();
        platform::SetFakeMidiDevices({}, {});
        midi::InitMidiRings();
        midi::OpenMidiPorts();
        // Arrive() steps the surface input by hand, so the realtime timer must not be running
        // beside it and taking the injected bytes first.
        midi::StopRealtimeTimer();
        platform::MidiDriverIdle(1000);
        // Input and captured output left from opening the ports are taken out here, so that a
        // test's log and its Input lines come from its own bytes.
        midi::ReadSurfaceInputUnit(midi::kTakeEmpty);
        platform::MidiCaptureTake();
        SurfaceGlobalPrefs()[kMonitorOptionByte] = 0x40; // the start-up value: every view item on
        SurfaceGlobalPrefs()[kMonitorTypeByte] = 0;
        SurfaceRoutePort() = kCapturePort;
    }
    void TearDown() override {
        // The windows go first, while the ports are still open. This also ends logging, since the
        // log lives only as long as the monitor window.
        CloseAllSurfaceWindows();
        midi::CloseMidiPorts();
        surfacetest::SurfaceTest::TearDown();
    }
    SurfaceWindow* Open() {
        // The window kind sits in the upper 16 bits of the identifier, hence the shift.
        return OpenSurfaceWindow(uint32_t(kMonitorWindow | 0xC00) << 16, nullptr, nullptr);
    }
    void Send(const Bytes& b) { SurfaceMidiSend(b.data(), int32_t(b.size())); }
    // Bytes arriving on "Loopback", read by the surface input step.
    void Arrive(const Bytes& b) {
        platform::MidiLoopbackInject(b.data(), b.size());
        platform::MidiDriverIdle(1000);
        // One step may not take everything that waits, so it repeats. The limit of eight keeps a
        // test from hanging if input never runs dry.
        for (int i = 0; i < 8 && SurfaceInputWaiting(); ++i)
            ProcessSurfaceInput();
    }
    // Walks the raw log and counts header markers. On a marker it jumps over the rest of the
    // header, because a time byte there could equal the marker and be counted twice. A missing log
    // counts as 0.
    int Headers() const {
        int n = 0;
        const uint8_t* log = MonitorLogData();
        for (uint32_t i = 0; log && i < MonitorLogUsed(); ++i)
            if (log[i] == kMonitorMarker) ++n, i += kMonitorHeaderBytes - 1;
        return n;
    }
    std::vector<std::string> Lines() {
        // MonitorLines() is what the last idle pass built, so without this call the result would
        // lag behind bytes just sent or options just toggled.
        MonitorIdle();
        std::vector<std::string> out;
        for (const MonitorLine& l : MonitorLines())
            out.push_back((l.header.empty() ? "" : l.header + " | ") + l.hex);
        return out;
    }
};

// The log buffer belongs to the window: a send before opening leaves no trace, and after closing
// even a direct LogSurfaceMidi call returns false.
TEST_F(MonitorTest, NothingIsLoggedWithoutTheWindowAndTheBufferGoesWithIt) {
    Send({0x90, 0x3C, 0x40});
    EXPECT_FALSE(MonitorLogOpen());
    SurfaceWindow* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->title, "MIDI Monitor");
    ASSERT_TRUE(MonitorLogOpen());
    EXPECT_EQ(MonitorLogUsed(), 0u);
    Send({0x90, 0x3C, 0x40});
    // 11 is an 8-byte header plus the three message bytes.
    EXPECT_EQ(MonitorLogUsed(), 11u);
    CloseSurfaceWindow(w);
    EXPECT_FALSE(MonitorLogOpen());
    EXPECT_FALSE(LogSurfaceMidi(1, 0, reinterpret_cast<const uint8_t*>("\x90"), 1));
}

TEST_F(MonitorTest, HeadersAreWrittenOnlyWhenTickPortOrDirectionChange) {
    ASSERT_NE(Open(), nullptr);
    // Milliseconds since midnight: 12 h is 43200000, 34 min is 2040000 and 56.789 s is 56789,
    // together 45296789.
    surfacetest::Now() = 45296789;
    Send({0x90, 0x3C});
    Send({0x40});
    EXPECT_EQ(Headers(), 1); // two sends within one millisecond
    surfacetest::Now() += 1;
    Send({0x80, 0x3C, 0x00});
    // The arguments are direction (1 is output), port, bytes and count. The tick equals that of
    // the send before, so the port alone forces this header.
    LogSurfaceMidi(1, 0, Bytes{0xB0, 0x07, 0x64}.data(), 3); // another port
    Arrive({0xC0, 0x05});
    ASSERT_EQ(Headers(), 4);
    const uint8_t* log = MonitorLogData();
    // Same port and direction a tick later: a continuation.
    EXPECT_EQ(log[8 + 3 + 1], 0x81);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "12:34:56.789 Output: " + std::string(platform::kCapturePortName) + " | 90 3C 40 ");
    // A continuation shows the time and the distance from the previous header, here 790 - 789 = 1,
    // and leaves out direction and port name.
    EXPECT_EQ(lines[1], "12:34:56.790 (+1) | 80 3C 00 ");
    EXPECT_EQ(lines[2].rfind("12:34:56.790 Output: ", 0), 0u) << lines[2];
    EXPECT_NE(lines[3].find("Input: "), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find("| C0 05 "), std::string::npos) << lines[3];
}

// Formats headers from a hand-made state, with no window or log. The cases show that the distance
// appears only if a previous time is known and differs: 45296789 - 45296700 gives (+89), while
// equal times give none.
TEST_F(MonitorTest, HeaderTexts) {
    MonitorLineState s;
    s.direction = 1;
    s.port = 0;
    s.continuation = true;
    struct Case {
        uint32_t time, previous;
        bool previous_known;
        const char* text;
    } cases[] = {{3723045, 0, false, "01:02:03.045"},
                 {45296789, 45296700, true, "12:34:56.789 (+89)"},
                 {45296789, 45296789, true, "12:34:56.789"},
                 {0, 0, false, "00:00:00.000"}};
    char b[160];
    for (const Case& c : cases) {
        s.time = c.time;
        s.time_known = true;
        s.previous_time = c.previous;
        s.previous_known = c.previous_known;
        // MonitorHeaderText returns the text length. The string is built from that count, so a
        // wrong length fails as well as a wrong text.
        EXPECT_EQ(std::string(b, MonitorHeaderText(s, b)), c.text);
    }
    s.continuation = false;
    s.direction = 0;
    SurfaceGlobalPrefs()[kMonitorOptionByte] |= kMonitorHideTime;
    MonitorHeaderText(s, b);
    // With the time hidden the space before the direction stays, so the text starts with a blank.
    EXPECT_EQ(std::string(b).rfind(" Input: ", 0), 0u) << b;
}

// A line holds 16 bytes, so 40 bytes split into 16, 16 and 8, at offsets 0x00, 0x10 and 0x20. The
// short note message before it has no offset, which is stored as -1.
TEST_F(MonitorTest, ASysExOfFortyBytesTakesThreeLinesWithItsOffsets) {
    ASSERT_NE(Open(), nullptr);
    Bytes sysex = {0xF0};
    for (int i = 0; i < 38; ++i)
        sysex.push_back(uint8_t(i));
    sysex.push_back(0xF7);
    Send({0x90, 0x3C, 0x40});
    Send(sysex);
    MonitorIdle();
    const std::vector<MonitorLine>& lines = MonitorLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].offset, -1);
    EXPECT_EQ(lines[1].offset, 0x00);
    EXPECT_EQ(lines[2].offset, 0x10);
    EXPECT_EQ(lines[3].offset, 0x20);
    EXPECT_EQ(lines[1].hex.substr(0, 9), "F0 00 01 ");
    // Offset 0x20 is byte 32. F0 is byte 0, so data byte 31 (1F) comes first here, then 20 to 25
    // and the closing F7. In the character column 1F and F7 become dots.
    EXPECT_EQ(lines[3].hex, "1F 20 21 22 23 24 25 F7 ");
    EXPECT_EQ(lines[3].chars, ". !\"#$%.");
}

TEST_F(MonitorTest, StatusBytesOnlyModeKeepsAMessageSplitOverMillisecondsOnOneLine) {
    ASSERT_NE(Open(), nullptr);
    Send({0xF0, 0x00, 0x01});
    surfacetest::Now() += 3;
    Send({0x02, 0x03, 0xF7});
    surfacetest::Now() += 3;
    Send({0x90, 0x3C, 0x40});
    // The log holds a header for each of the three ticks whatever the view mode. Joining the two
    // SysEx parts happens when lines are built, which is why toggling the option below can split
    // the same log again.
    EXPECT_EQ(Headers(), 3);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("| F0 00 01 02 03 F7 "), std::string::npos) << lines[0];
    // With every byte under its time stamp the second part gets its own line.
    ToggleMonitorOption(kMonitorAllBytes);
    lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("(+3) | 02 03 F7 "), std::string::npos) << lines[1];
    // The offset goes on counting through the message: F0 00 01 came before, so the second part
    // starts at 3.
    EXPECT_EQ(MonitorLines()[1].offset, 3);
}

TEST_F(MonitorTest, FiltersHideDirectionsAndMessageTypesInViewAndCopy) {
    ASSERT_NE(Open(), nullptr);
    Send({0x90, 0x3C, 0x40});
    surfacetest::Now() += 1;
    Arrive({0xB0, 0x07, 0x64});
    surfacetest::Now() += 1;
    Send({0xE0, 0x00, 0x40});
    ASSERT_EQ(Lines().size(), 3u);
    // 0x200 asks for the check mark and toggles nothing. The stored bit means hide, so the answer
    // is inverted: bit clear gives 1, bit set gives 0.
    EXPECT_EQ(ToggleMonitorOption(0x200 | kMonitorHideInput), 1); // " MIDI In" checked
    ToggleMonitorOption(kMonitorHideInput);
    EXPECT_EQ(ToggleMonitorOption(0x200 | kMonitorHideInput), 0);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& l : lines)
        EXPECT_EQ(l.find("Input"), std::string::npos) << l;
    // The copy text is built from the raw log with the option bytes passed in, apart from the
    // window's lines, so the filters have to be checked here a second time.
    std::string text =
        MonitorLogText(MonitorLogData(), MonitorLogUsed(), SurfaceGlobalPrefs()[kMonitorOptionByte],
                       SurfaceGlobalPrefs()[kMonitorTypeByte]);
    EXPECT_EQ(text.find("Input"), std::string::npos) << text;
    EXPECT_EQ(text.find("B0 07 64"), std::string::npos) << text;
    // Pitch Bend (type 6) hidden too: only the note remains.
    ToggleMonitorMessageType(6);
    EXPECT_EQ(ToggleMonitorMessageType(0x200 | 6), 0);
    lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("90 3C 40"), std::string::npos);
    // The status-bytes-only item is enabled only while time stamps are shown.
    EXPECT_EQ(ToggleMonitorOption(0x100 | kMonitorAllBytes), 1);
    ToggleMonitorOption(kMonitorHideTime);
    EXPECT_EQ(ToggleMonitorOption(0x100 | kMonitorAllBytes), 0);
    // The other bits of the option byte are left alone.
    EXPECT_EQ(SurfaceGlobalPrefs()[kMonitorOptionByte], 0x40 | kMonitorHideInput | kMonitorHideTime);
}

TEST_F(MonitorTest, CopyPutsTheShownLinesOnTheClipboardAndCutClears) {
    ASSERT_NE(Open(), nullptr);
    surfacetest::Now() = 3723045;
    Send({0x90, 0x3C, 0x40});
    Bytes sysex = {0xF0};
    for (int i = 0; i < 18; ++i)
        sysex.push_back(uint8_t(0x10 + i));
    sysex.push_back(0xF7);
    Send(sysex);
    const std::string capture = platform::kCapturePortName;
    // In the copy the header has a line of its own, and offsets and characters are left out. The
    // SysEx has 20 bytes, F0, 10 to 21 and F7, which gives lines of 16 and 4.
    const std::string want = "01:02:03.045 Output: " + capture +
                             "\r\n90 3C 40 \r\nF0 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E \r\n"
                             "1F 20 21 F7 \r\n";
    EXPECT_EQ(CopyMonitorLog(0x100), 1);
    EXPECT_EQ(CopyMonitorLog(0), 1);
    EXPECT_EQ(gui::ClipboardText(), want);
    EXPECT_EQ(ClearMonitorLog(0x100), 1);
    // Replaces the text of the earlier copy, so that the next comparison can pass only if the cut
    // itself wrote to the clipboard.
    gui::SetClipboardText("old");
    EXPECT_EQ(CutMonitorLog(0), 1);
    EXPECT_EQ(gui::ClipboardText(), want);
    EXPECT_EQ(MonitorLogUsed(), 0u);
    EXPECT_EQ(ClearMonitorLog(0x100), 0);
    EXPECT_TRUE(Lines().empty());
    // A header after the clear is written again, even for the same tick and port.
    Send({0x90, 0x3C, 0x00});
    // The clear must also forget the last header written. Otherwise this send, with tick, port and
    // direction unchanged, would put bytes without a header at the start of the log.
    EXPECT_EQ(Headers(), 1);
}

TEST_F(MonitorTest, AFullLogStopsLoggingAndAClearMakesRoom) {
    ASSERT_NE(Open(), nullptr);
    const Bytes block(32000, 0x11);
    for (int i = 0; i < 20; ++i) {
        // A new tick gives each block its own header, so the loop offers 20 * 32008 = 640160
        // bytes, enough to reach the limit.
        surfacetest::Now() += 1;
        LogSurfaceMidi(1, 1, block.data(), int32_t(block.size()));
    }
    EXPECT_EQ(MonitorLogUsed(), kMonitorLogBytes);
    EXPECT_FALSE(LogSurfaceMidi(1, 1, block.data(), 1));
    // 0xF5 inside the bytes would read as a header: it is left out.
    ClearMonitorLog(0);
    const uint8_t odd[] = {0x90, 0xF5, 0x3C, 0x40};
    EXPECT_TRUE(LogSurfaceMidi(1, 1, odd, 4));
    // Dropping the byte is no failure: the call returns true and the log grows by the header and
    // 90 3C 40.
    EXPECT_EQ(MonitorLogUsed(), uint32_t(kMonitorHeaderBytes + 3));
}

TEST_F(MonitorTest, ConcurrentWritersNeverWaitAndLeaveWholeRecords) {
    ASSERT_NE(Open(), nullptr);
    std::atomic<int> written{0}, failed{0};
    std::atomic<bool> go{false};
    auto writer = [&](uint8_t direction) {
        // Both threads spin until go is set, so that neither finishes its writes before the other
        // has started.
        while (!go.load()) {
        }
        const uint8_t m[3] = {0x90, 0x3C, 0x40};
        for (int i = 0; i < 5000; ++i)
            (LogSurfaceMidi(direction, direction, m, 3) ? written : failed).fetch_add(1);
    };
    std::thread a(writer, 0), b(writer, 1);
    go = true;
    // The window reads meanwhile, up to the published position.
    for (int i = 0; i < 200; ++i)
        MonitorIdle();
    // Joining comes before the assertions: a failed ASSERT leaves the function, and destroying a
    // thread that is still joinable would end the program.
    a.join();
    b.join();
    EXPECT_EQ(uint32_t(failed.load()), MonitorLogDropped());
    // Every record whole: headers and three-byte messages only.
    const uint8_t* log = MonitorLogData();
    uint32_t messages = 0;
    for (uint32_t i = 0; i < MonitorLogUsed();) {
        if (log[i] == kMonitorMarker) {
            ASSERT_LE(log[i + 1] & 0x0F, 1);
            i += kMonitorHeaderBytes;
            continue;
        }
        ASSERT_EQ(log[i], 0x90) << i;
        ASSERT_EQ(log[i + 1], 0x3C);
        ASSERT_EQ(log[i + 2], 0x40);
        i += 3;
        ++messages;
    }
    // Equality shows that a refused call leaves no bytes behind and an accepted one is not lost.
    EXPECT_EQ(messages, uint32_t(written.load()));
}

} // namespace
