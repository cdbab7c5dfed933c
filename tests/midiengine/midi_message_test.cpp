/*
 * Checks how MIDI byte strings are turned into six-byte units, and how they are sent to a port or
 * an object. The packing tests are plain function calls, while the sending tests run on the engine
 * fixture. Port tests open the ports, throw away what was captured before, send, and then poll,
 * because the bytes may turn up after the send has returned. Object sends are watched through a
 * processor that notes statuses in a global list, which is cleared first. The last test turns
 * audio latency from samples into microseconds.
 */
#include <chrono>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "midiengine/midi_message.h"
#include "midiengine/multitask.h"
#include "midiengine/object_processors.h"

using namespace enginetest;
using namespace mizar::midi;

namespace {

constexpr int kCaptureOut = 2;
using Bytes = std::vector<uint8_t>;

// Checks for each input that the size asked for beforehand is exactly the size written.
Bytes Pack(const Bytes& in, int32_t position = 0) {
    Bytes out(PackedMidiBytes(in.data(), in.size()));
    size_t n = PackMidiBytes(in.data(), in.size(), position, out.data());
    EXPECT_EQ(n, out.size());
    return out;
}

// Polls for about a second and gathers what each pass took. The list may come back shorter than
// count, or longer, so callers check it.
std::vector<Bytes> WaitForCapture(size_t count) {
    std::vector<Bytes> all;
    for (int i = 0; i < 500 && all.size() < count; ++i) {
        for (auto& m : platform::MidiCaptureTake())
            all.push_back(m.bytes);
        if (all.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return all;
}

using MidiMessageTest = EngineTest;

TEST(MidiPacking, MessagesBecomeUnits) {
    struct Case {
        const char* what;
        Bytes in;
        Bytes units; // without the end unit
    };
    // A head unit is the status, three position bytes, then the second and the first data byte.
    // Longer SysEx goes on in units of six data bytes, where 0x80 in the fourth byte marks a
    // continuation. In the fifth byte of a SysEx unit 0x80 marks the last one, and a last unit
    // that is not full ends in 0x80 plus its count. So 41 10 42 12 40 puts 10 41 in the head, then
    // 42 12 40 80 80 83: three bytes, last unit.
    const Case cases[] = {
        {"note on", {0x91, 60, 100}, {0x91, 0, 0, 0, 100, 60}},
        {"program change", {0xC2, 5}, {0xC2, 0, 0, 0, 5, 0}},
        {"channel pressure", {0xD0, 9}, {0xD0, 0, 0, 0, 9, 0}},
        {"quarter frame", {0xF1, 0x25}, {0xF1, 0, 0, 0, 0, 0x25}},
        {"two messages", {0xB0, 7, 90, 0xC0, 3}, {0xB0, 0, 0, 0, 90, 7, 0xC0, 0, 0, 0, 3, 0}},
        {"short sysex", {0xF0, 0x7E, 0x09, 0xF7}, {0xF0, 0, 0, 0, 0x89, 0x7E}},
        {"sysex of five",
         {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0xF7},
         {0xF0, 0, 0, 0, 0x10, 0x41, 0x42, 0x12, 0x40, 0x80, 0x80, 0x83}},
        {"sysex filling a unit",
         {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7},
         {0xF0, 0, 0, 0, 2, 1, 3, 4, 5, 0x86, 0x87, 8}},
        {"sysex over two units",
         {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xF7},
         {0xF0, 0, 0, 0, 2, 1, 3, 4, 5, 0x86, 7, 8, 9, 0, 0, 0x80, 0x80, 0x81}},
    };
    // Read as a little-endian word, the first four bytes are 0x7fffffff, the highest value with
    // the top bit clear.
    const Bytes end = {0xff, 0xff, 0xff, 0x7f, 0, 0};
    for (const Case& c : cases) {
        Bytes want = c.units;
        want.insert(want.end(), end.begin(), end.end());
        EXPECT_EQ(Pack(c.in), want) << c.what;
    }
}

TEST(MidiPacking, PositionStampsEveryHeadAboveItsStatus) {
    Bytes u = Pack({0x90, 60, 1, 0xF0, 1, 0xF7}, 0x00961234);
    // The status takes the place of the position's low byte: 0x34 gives way to 0x90 and the higher
    // bytes stay.
    EXPECT_EQ(platform::le32(u.data()), 0x00961290u);
    EXPECT_EQ(platform::le32(u.data() + 6) & 0x7fffffff, 0x009612F0u);
}

TEST(MidiPacking, BareStatusBytesGetAUnitEachWithinTheSizeAsked) {
    // Ten bare status bytes: eleven units, more than three bytes per byte and 18 more would hold.
    Bytes in = {0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xF6, 0x90, 0xB0, 0xF8, 0xFF};
    size_t need = PackedMidiBytes(in.data(), in.size());
    EXPECT_EQ(need, 11u * 6);
    EXPECT_GT(need, 3 * in.size() + 18);
    std::vector<uint8_t> out(need);
    EXPECT_EQ(PackMidiBytes(in.data(), in.size(), 0, out.data()), need);
}

TEST(MidiPacking, NegativeLengthRunsThroughTheNextStatusByte) {
    const uint8_t sysex[] = {0xF0, 0x41, 0x10, 0x42, 0xF7, 0x90, 0x40};
    // The closing status byte is counted: F0 41 10 42 F7 makes 5, and the note-on behind it is
    // left out. Where none follows, the third argument ends the count; a positive length comes
    // back as it is.
    EXPECT_EQ(MidiBytesLength(sysex, -1), 5);
    const uint8_t unclosed[] = {0xF0, 1, 2};
    EXPECT_EQ(MidiBytesLength(unclosed, -1, 3), 3);
    EXPECT_EQ(MidiBytesLength(sysex, 3), 3);
}

TEST_F(MidiMessageTest, ByteStringsReachTheCapturePort) {
    OpenMidiPorts();
    platform::MidiCaptureTake();
    const uint8_t sysex[] = {0xF0, 0x41, 0x10, 0x42, 0xF7, 0x00};
    EXPECT_EQ(MidiSendBytes(kTargetPort | kCaptureOut, -1, 0, sysex), 0);
    const uint8_t note[] = {0x92, 64, 33};
    EXPECT_EQ(MidiSendBytes(kTargetPort | kCaptureOut | kTargetImmediate, 3, 0, note), 0);
    // Whatever else the engine sends at start (a controller reset) is not ours.
    std::vector<Bytes> got;
    for (auto& m : WaitForCapture(2))
        if (m[0] == 0xF0 || m[0] == 0x92) got.push_back(m);
    // Other messages may have used up the count waited for above, so this goes on until both of
    // ours are there.
    for (int i = 0; i < 200 && got.size() < 2; ++i)
        for (auto& m : WaitForCapture(1))
            if (m[0] == 0xF0 || m[0] == 0x92) got.push_back(m);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Bytes{0xF0, 0x41, 0x10, 0x42, 0xF7}));
    EXPECT_EQ(got[1], (Bytes{0x92, 64, 33}));
}

TEST_F(MidiMessageTest, ALongSysExFromTheGuiArrivesWhole) {
    OpenMidiPorts();
    platform::MidiCaptureTake();
    Bytes sysex(20000);
    sysex.front() = 0xF0;
    // The mask keeps the data below 0x80, so F7 stands just at the end and tells the loop below
    // that the last piece is in.
    for (size_t i = 1; i + 1 < sysex.size(); ++i)
        sysex[i] = uint8_t(i * 7 & 0x7f);
    sysex.back() = 0xF7;
    EXPECT_EQ(MidiSendBytes(kTargetPort | kCaptureOut, int32_t(sysex.size()), 0, sysex.data()), 0);
    Bytes joined;
    for (int i = 0; i < 500 && (joined.empty() || joined.back() != 0xF7); ++i) {
        for (auto& m : platform::MidiCaptureTake())
            joined.insert(joined.end(), m.bytes.begin(), m.bytes.end());
        if (joined.empty() || joined.back() != 0xF7)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(joined, sysex);
}

TEST_F(MidiMessageTest, RefusesWhatItCannotSend) {
    Bytes big(60, 0x01);
    big[0] = 0xF0;
    // An immediate send refuses these 60 bytes, while the test above gets 20,000 through without
    // that flag.
    EXPECT_EQ(MidiSendBytes(kTargetPort | 2 | kTargetImmediate, 60, 0, big.data()), kSendFailed);
    EXPECT_EQ(MidiSendBytes(kTargetPort | 2, 0, 0, big.data()), 0) << "nothing to send";
}

std::vector<uint8_t> g_reached; // statuses that reached the No Output objects
void note_status(const uint8_t* event, uint8_t*) {
    g_reached.push_back(event[0]);
}

// A negative object number is the current track's object, from the engine thread and as a job.
TEST_F(MidiMessageTest, TheCurrentTracksObjectTakesNegativeObjectTargets) {
    g_reached.clear();
    SetObjectProcessor(environment::kEnvTypeNoOutput, note_status);
    song::Addr obj = environment::EnvObjectOfSong(s, Make(environment::kEnvTypeNoOutput));
    song::SetHeaderU32(s, 122, obj);
    const uint8_t note[] = {0x93, 60, 90};
    // 0xFFFF in the low half is -1 as a signed 16-bit number, which makes this a negative object
    // number.
    EXPECT_EQ(MidiSendBytes(kTargetObject | 0xFFFF | kTargetImmediate, 3, 0, note), 0);
    ASSERT_EQ(g_reached, (std::vector<uint8_t>{0x93}));
    song::SetHeaderU32(s, 122, 0);
    EXPECT_EQ(MidiSendBytes(kTargetObject | 0xFFFF | kTargetImmediate, 3, 0, note), 0)
        << "handed over, though no object took it";
    EXPECT_EQ(g_reached.size(), 1u);
    // From the GUI: a job the engine thread runs before the send returns.
    song::SetHeaderU32(s, 122, obj);
    OpenMidiPorts();
    const uint8_t program[] = {0xC4, 9};
    EXPECT_EQ(MidiSendBytes(kTargetObject | 0xFFFF, 2, 0, program), 0);
    EXPECT_EQ(g_reached, (std::vector<uint8_t>{0x93, 0xC4}));
    SetObjectProcessor(environment::kEnvTypeNoOutput, nullptr);
}

} // namespace

#include "midiengine/audio_latency.h"

namespace {

TEST(AudioLatency, SamplesBecomeMicrosecondsAtTheRate) {
    EXPECT_EQ(mizar::midi::LatencyMicroseconds(480, 48000), 10000);
    EXPECT_EQ(mizar::midi::LatencyMicroseconds(441, 44100), 10000);
    EXPECT_EQ(mizar::midi::LatencyMicroseconds(512, 0), mizar::midi::kNoSampleRate) << "no rate set";
    // The check below would refuse this start value, so passing proves that the call wrote to it.
    int32_t samples = -1;
    int32_t us = mizar::midi::AudioLatencyMicroseconds(&samples);
    EXPECT_GE(samples, 0) << "written back";
    EXPECT_GE(us, 0);
}

} // namespace
