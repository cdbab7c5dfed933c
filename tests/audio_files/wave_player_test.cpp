// The wave player: its arithmetic, its reader of wave files, voices played through the sound
// library's "Wave File" device, and the key records in the song's object 32.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/files/overview.h"
#include "audio/files/wave_player.h"
#include "audio/files/wave_player_engine.h"
#include "audio/files/wave_slot.h"
#include "environment/env_objects.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/midi_input.h"
#include "midiengine/multitask.h"
#include "midiengine/playback.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/routing.h"
#include "platform/audio/audio_device.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/midi/midi_ports.h"
#include "pool_fixture.h"
#include "song/file/song_file.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar::audio;
namespace fs = std::filesystem;

std::string TempDir() {
    // The static object gives one directory to the whole run. Callers append a file name directly,
    // with no slash of their own.
    static const mizar::test::TempDir dir;
    return dir.path();
}

void Sox(const std::string& args) {
    // The arguments pass through the shell, so paths in them must not contain blanks. An ASSERT in
    // a helper leaves only the helper: the failure is recorded, but the calling test goes on.
    ASSERT_EQ(std::system(("sox " + args + " 2>/dev/null").c_str()), 0) << args;
}

// A raw file of 16-bit samples made into a WAVE by sox.
std::string SoxFromSamples(const std::string& name, const std::vector<int16_t>& samples, int channels,
                           int rate = 44100) {
    const std::string raw = TempDir() + name + ".raw", wav = TempDir() + name;
    // The stream is a temporary and is closed at the end of this statement, so the raw data is
    // complete on disk before sox opens it. For more than one channel the samples must be
    // interleaved.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    Sox("-t raw -r " + std::to_string(rate) + " -e signed -b 16 -c " + std::to_string(channels) + " " + raw +
        " " + wav);
    return wav;
}

// The 16-bit samples of a WAVE as sox reads them.
std::vector<int16_t> SoxSamples(const std::string& wav) {
    // The longer suffix keeps this output apart from the ".raw" input that SoxFromSamples writes
    // beside the same file.
    const std::string raw = wav + ".sox.raw";
    std::system(("sox " + wav + " -t raw -e signed -b 16 " + raw).c_str());
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // Two bytes make a sample, and stereo files come back interleaved. If sox wrote nothing, the
    // result is empty.
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

TEST(WavePlayerArithmetic, FrequencyTuneBendVolumeAndPan) {
    // 1,200 cents are an octave. The result is one below the exact 88,200, and turning 88,199 back
    // into a tune must still give 1,200.
    EXPECT_EQ(WavePlayerKeyFrequency(1200, 44100), 88199u);
    EXPECT_EQ(WavePlayerKeyTune(88199, 44100), 1200);
    EXPECT_EQ(WavePlayerKeyFrequency(-1200, 44100), 22050u);
    EXPECT_EQ(WavePlayerKeyFrequency(0, 48000), 48000u);
    struct Bend {
        uint8_t d1, d2;
        int32_t cents;
    };
    // The two bytes form a 14-bit value with d2 as the upper half and 8,192 as the centre. d2 = 96
    // gives 4,096 above it, half of the 600 cents range, so 300; the top value, 8,191 above,
    // rounds to the full 600.
    for (const Bend& b :
         {Bend{0, 96, 300}, Bend{0, 32, -300}, Bend{0, 64, 0}, Bend{127, 127, 600}, Bend{0, 0, -600}})
        EXPECT_EQ(WavePlayerBendCents(b.d1, b.d2), b.cents) << int(b.d1) << "," << int(b.d2);
    // The results are hundredths of a decibel: 2000 x log10(64 / 127) is about -595. Volume 0 has
    // no logarithm and gives the floor of -10000.
    EXPECT_EQ(VolumeToDs(64), -595);
    EXPECT_EQ(VolumeToDs(0), -10000);
    EXPECT_EQ(VolumeToDs(127), 0);
    // Pan is measured from 64, and half way to either side is a factor of two: 2000 x log10(0.5)
    // is about -602. The sign tells the side, and both ends of the controller go to the full
    // 10000.
    EXPECT_EQ(PanToDs(32), -602);
    EXPECT_EQ(PanToDs(96), 602);
    EXPECT_EQ(PanToDs(0), -10000);
    EXPECT_EQ(PanToDs(127), 10000);
    EXPECT_EQ(PanToDs(64), 0);
    // The text carries a place for the file's path. A code without a text gives null, which a
    // caller has to test before formatting.
    EXPECT_STREQ(WavePlayerCodeText(3), "Invalid format: %s");
    EXPECT_EQ(WavePlayerCodeText(14), nullptr);
    EXPECT_EQ(WavePlayerLatency(), 5);
}

TEST(WavePlayerSound, FormatsTheReaderRefuses) {
    const std::string d = TempDir();
    Sox("-n -r 44100 -c 1 -e floating-point -b 32 " + d + "float.wav synth 0.05 sine 440");
    Sox("-n -r 44100 -c 1 -b 24 " + d + "b24.wav synth 0.05 sine 440");
    Sox("-n -r 44100 -c 3 -b 16 " + d + "c3.wav synth 0.05 sine 440");
    // Trimming to nothing leaves a proper header with no samples, which must be told apart from a
    // bad format.
    Sox("-n -r 44100 -c 1 -b 16 " + d + "empty.wav trim 0 0");
    Sox("-n -r 22050 -c 2 -b 8 " + d + "u8.wav synth 0.05 sine 440");
    struct Case {
        const char* name;
        int32_t code;
    };
    for (const Case& c : {Case{"float.wav", kWpInvalidFormat}, Case{"b24.wav", kWpInvalidFormat},
                          Case{"c3.wav", kWpInvalidFormat}, Case{"empty.wav", kWpNoSampleData},
                          Case{"missing.wav", kWpFileNotFound}, Case{"u8.wav", kWpNoError}}) {
        // Each file gets a fresh sound, so the outcome of one open cannot influence the next.
        WaveSound s;
        EXPECT_EQ(WaveSoundOpen(&s, d + c.name), c.code) << c.name;
    }
    WaveSound s;
    ASSERT_EQ(WaveSoundOpen(&s, d + "u8.wav"), kWpNoError);
    // 0.05 s at 22,050 Hz is 1,102.5 frames, which sox rounds up. The conversion below uses the
    // file's own rate: 200 ms x 22.05 = 4,410 frames.
    EXPECT_EQ(s.Frames(), 1103);
    EXPECT_EQ(WaveSoundMsToFrames(&s, 200), 4410);
}

TEST(WavePlayerSound, PadByteOfAnOddChunkIsSkipped) {
    // An odd-sized chunk before 'data' is followed by one pad byte.
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // Builds one RIFF chunk: the id, the body's size in little endian, the body, and a zero byte
    // if the size is odd. The size field does not count that byte, so a reader has to add it
    // itself.
    auto chunk = [&](const char* id, std::vector<uint8_t> body) {
        f.insert(f.end(), id, id + 4);
        uint8_t n[4];
        mizar::platform::put_le32(n, uint32_t(body.size()));
        f.insert(f.end(), n, n + 4);
        f.insert(f.end(), body.begin(), body.end());
        if (body.size() & 1) f.push_back(0);
    };
    // Plain PCM, mono, 44,100 Hz (0xAC44), 88,200 bytes per second, 2 bytes per frame, 16 bits.
    chunk("fmt ", {1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0});
    // Three bytes and a pad. A reader that moved on by 3 only would take the pad byte for the
    // first letter of the next id and never find "data".
    chunk("LIST", {1, 2, 3});
    chunk("data", {1, 0, 2, 0});
    // The RIFF size leaves out the id and the size field itself, 8 bytes. It can only be filled in
    // once the chunks have been added.
    mizar::platform::put_le32(f.data() + 4, uint32_t(f.size() - 8));
    RiffWave w;
    // The reader captures nothing and gets the vector through its context argument. It gives fewer
    // bytes than asked near the end and 0 beyond it, as a file would.
    const RiffSource src{[](void* c, uint64_t at, void* out, size_t n) -> size_t {
                             auto* v = static_cast<std::vector<uint8_t>*>(c);
                             if (at >= v->size()) return 0;
                             n = std::min<size_t>(n, v->size() - at);
                             std::memcpy(out, v->data() + at, n);
                             return n;
                         },
                         &f, f.size()};
    ASSERT_EQ(WaveRiffRead(src, &w), kWpNoError);
    EXPECT_EQ(w.data_size, 4u);
    // The samples are the file's last 4 bytes: 12 for the header, 24 for "fmt ", 12 for the padded
    // "LIST" and 8 for the last chunk's head put them at 56.
    EXPECT_EQ(w.data_offset, f.size() - 4);
}

TEST(WavePlayerVoice, VelocityOffsetsPeaksAndRanges) {
    const std::string mono8 = TempDir() + "peaks8.wav";
    {
        const std::string raw = TempDir() + "peaks8.raw";
        // Eight-bit samples are unsigned with their centre at 128, so a peak is (value - 128) x
        // 256: 0 gives -32768, 255 gives 32512 and 64 gives -16384.
        const uint8_t bytes[] = {0, 128, 255, 64};
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(bytes), 4);
        Sox("-t raw -r 8000 -e unsigned -b 8 -c 1 " + raw + " " + mono8);
    }
    WaveSound* s8 = nullptr;
    ASSERT_EQ(WaveSoundGet(mono8, &s8), kWpNoError);
    {
        // The voice lives in a block of its own so that it is gone before the cache is counted.
        // WaveSoundGet put the sound into that cache.
        WaveVoice v(s8);
        int16_t p[4];
        ASSERT_EQ(v.ReadPeaks(0, 4, p), kWpNoError);
        EXPECT_EQ(p[0], -32768);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[2], 32512);
        EXPECT_EQ(p[3], -16384);
    }
    EXPECT_EQ(WaveSoundCacheCount(), 0u) << "the last voice closes its sound";

    // Three stereo frames. A peak is the sample of the louder channel with its sign kept, and the
    // left one when both are equally loud, as in the second and third frames.
    const std::string stereo = SoxFromSamples("peaks16.wav", {-3000, 2000, 2000, -2000, 5, -5}, 2);
    WaveSound* s16 = nullptr;
    ASSERT_EQ(WaveSoundGet(stereo, &s16), kWpNoError);
    WaveVoice st(s16);
    int16_t p[3];
    ASSERT_EQ(st.ReadPeaks(0, 3, p), kWpNoError);
    EXPECT_EQ(p[0], -3000);
    EXPECT_EQ(p[1], 2000);
    EXPECT_EQ(p[2], 5);

    std::vector<int16_t> long_samples(20000, 100);
    const std::string longer = SoxFromSamples("long.wav", long_samples, 1);
    WaveSound* sl = nullptr;
    ASSERT_EQ(WaveSoundGet(longer, &sl), kWpNoError);
    WaveVoice v(sl);
    // A length of 0 means up to the end of the file, here 20,000 frames.
    EXPECT_EQ(v.SetRange(0, 0), kWpNoError);
    EXPECT_EQ(v.length.load(), 20000);
    // Only 1,000 frames remain after 19,000, so the length is shortened and the call still
    // succeeds. A start beyond the last frame, as two lines on, is an error instead.
    EXPECT_EQ(v.SetRange(19000, 5000), kWpNoError);
    EXPECT_EQ(v.length.load(), 1000);
    EXPECT_EQ(v.SetRange(20001, 1), kWpInvalidRange);
    ASSERT_EQ(v.SetRange(0, 0), kWpNoError);
    // Velocities from 20 to 100 spread the start over 0 to 8,000 frames: 60 is half way, 8000 x 40
    // / 80 = 4000. Velocities outside the range get the value of the nearer end.
    ASSERT_EQ(v.SetVelocityOffset(8000, 20, 100), kWpNoError);
    EXPECT_EQ(v.StartForVelocity(60), 4000);
    EXPECT_EQ(v.StartForVelocity(10), 0);
    EXPECT_EQ(v.StartForVelocity(127), 8000);
    // With the limits swapped the slope turns round: soft notes start 8,000 frames in, hard ones
    // at the beginning.
    ASSERT_EQ(v.SetVelocityOffset(8000, 100, 20), kWpNoError);
    EXPECT_EQ(v.StartForVelocity(10), 8000);
    EXPECT_EQ(v.StartForVelocity(110), 0);
    // Equal limits would make the divisor in the slope zero, so they are pulled apart by one. The
    // low one gives way, except at 0, where the high one goes up to 1.
    v.SetVelocityOffset(8000, 40, 40);
    EXPECT_EQ(v.velocity_low, 39);
    EXPECT_EQ(v.velocity_high, 40);
    v.SetVelocityOffset(8000, 0, 0);
    EXPECT_EQ(v.velocity_low, 0);
    EXPECT_EQ(v.velocity_high, 1);
    // Preloaded and read from the file give the same frames.
    uint8_t a[200], b[200];
    WaveSoundPreload(sl, 10, 60);
    EXPECT_EQ(WaveSoundReadFrames(sl, a, 0, 100), 100);
    // Dropping the preloaded ranges forces the next read to go to the file. 100 mono frames of 16
    // bits fill the 200 bytes of each buffer.
    sl->ranges.clear();
    EXPECT_EQ(WaveSoundReadFrames(sl, b, 0, 100), 100);
    EXPECT_EQ(std::memcmp(a, b, 200), 0);
}

// The player on the library's "Wave File" device, writing to a file of the test's own.
class WavePlayerDevice : public ::testing::Test {
protected:
    void SetUp() override {
        out =
            TempDir() + "player-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
        // The output path has to be in the environment before the device is opened. It carries the
        // test's name, so no test reads the output of another.
        setenv("MIZAR_WAVEPLAYER_OUTPUT", out.c_str(), 1);
        player = std::make_unique<WavePlayer>(nullptr, 1, 0xFFFF);
        int wave = -1;
        for (int n = 0; n < kapids::CDdDevice::CountDevices(kapids::kKapiOutput); ++n) {
            char name[256];
            ASSERT_NE(kapids::CDdDevice::GetName(n, kapids::kKapiOutput, name, 255), 0);
            // The device is found by name, since its number depends on what else the machine
            // offers. If it is missing, wave stays -1 and the set-up stops below.
            if (std::string(name) == "Wave File") wave = n;
        }
        ASSERT_GE(wave, 0);
        ASSERT_EQ(player->OpenDevice(wave), kWpNoError);
        // WavePlayerMidiEvent takes no player argument, so the tests' notes reach this player only
        // through the current one set here.
        SetCurrentWavePlayer(player.get());
    }
    void TearDown() override {
        // The player is taken out of use before it is destroyed, so nothing can reach it through
        // the global pointer in between.
        SetCurrentWavePlayer(nullptr);
        player.reset();
        unsetenv("MIZAR_WAVEPLAYER_OUTPUT");
    }
    // Waits until the device has played up to `ms`.
    void PlayUntil(uint32_t ms) {
        // The player's clock follows the device and not the wall clock, so the loop polls it. The
        // limit of 20 seconds turns a stalled device into a failure instead of a hang.
        const uint64_t give_up = mizar::platform::MicrosecondsNow() + 20000000;
        while (player->NowMs() < ms && mizar::platform::MicrosecondsNow() < give_up)
            mizar::platform::SleepMicroseconds(500);
        ASSERT_GE(player->NowMs(), ms);
    }
    // Ends the device and reads what it wrote (left channel).
    std::vector<float> Output() {
        SetCurrentWavePlayer(nullptr);
        // Destroying the player closes the device and completes its file, which can then be read.
        // The pointer is null from here on, so a test has to take its readings from the player
        // before calling this.
        player.reset();
        mizar::platform::WaveData d;
        EXPECT_TRUE(mizar::platform::WaveFileRead(out, &d));
        return d.samples.empty() ? std::vector<float>{} : d.samples[0];
    }
    // Trigger 0x01 is freerun and 0x00 gated. With start and length left at 0 the key plays the
    // whole file.
    int32_t Assign(int key, const std::string& path, uint8_t trigger, int32_t start = 0, int32_t length = 0) {
        WaveSlotData d;
        d.path = path;
        d.trigger = trigger;
        d.start = start;
        d.length = length;
        return player->SetKey(key, &d, 3);
    }
    static int64_t FirstSound(const std::vector<float>& v) {
        // Silence is exactly 0.0 in the output, so the first other value marks the beginning. -1
        // means that nothing sounded.
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] != 0.0f) return int64_t(i);
        return -1;
    }
    std::string out;
    std::unique_ptr<WavePlayer> player;
};

TEST_F(WavePlayerDevice, NoteOnAheadOfTimePlacesTheFirstFrameAtThatTime) {
    const std::string sine = TempDir() + "sine.wav";
    Sox("-n -r 44100 -c 1 -b 16 " + sine + " synth 0.3 sine 440 gain -3");
    const std::vector<int16_t> src = SoxSamples(sine);
    ASSERT_EQ(Assign(60, sine, 0x01), kWpNoError);
    // The device is given time to get going first, so the note is timed against a clock that is
    // already running.
    PlayUntil(100);
    const uint32_t now = player->NowMs();
    // The last argument is how many milliseconds ahead the note is due. The sound must begin at
    // now + 40 and not when the call is made.
    WavePlayerMidiEvent(0x90, 60, 127, 40);
    // The tone ends about 340 ms after now. The rest of the wait puts silence into the file for
    // the last check.
    PlayUntil(now + 700);
    const std::vector<float> left = Output();
    const int64_t first = FirstSound(left);
    ASSERT_GE(first, 0);
    const double at_ms = double(first) * 1000.0 / 44100.0;
    EXPECT_NEAR(at_ms, double(now + 40), 1.0);
    // Sample for sample: the source at the note's volume (velocity 127 times 100/127).
    const double gain = std::pow(10.0, VolumeToDs(100) / 2000.0);
    size_t same = 0;
    // Matching frames are counted instead of checked one by one, so a mismatch gives one failure
    // with a number. An output that is too short fails as well, since the count then stays below
    // the source's size.
    for (size_t i = 0; i < src.size() && size_t(first) + i < left.size(); ++i)
        same += std::abs(left[size_t(first) + i] - float(src[i] / 32768.0 * gain)) < 1e-4f;
    EXPECT_EQ(same, src.size());
    // Nothing after the file's end.
    for (size_t i = size_t(first) + src.size(); i < left.size(); ++i)
        ASSERT_EQ(left[i], 0.0f) << i;
}

TEST_F(WavePlayerDevice, GatedFreerunAndARangeEndingMidFile) {
    const std::string tone = TempDir() + "tone.wav";
    Sox("-n -r 44100 -c 1 -b 16 " + tone + " synth 2 sine 300");
    ASSERT_EQ(Assign(60, tone, 0x00), kWpNoError);          // gated
    ASSERT_EQ(Assign(62, tone, 0x01, 0, 4410), kWpNoError); // freerun, 100 ms of the file
    PlayUntil(50);
    WavePlayerMidiEvent(0x90, 60, 100, 5);
    WavePlayerMidiEvent(0x90, 60, 100, 5);
    // Two note-ons came before, so this first note-off leaves one note held and the voice must go
    // on. The second one, sent as a note-on of velocity 0, stops it.
    WavePlayerMidiEvent(0x80, 60, 0, 5);
    EXPECT_TRUE(player->keys[60].voice->IsPlaying());
    WavePlayerMidiEvent(0x90, 60, 0, 5); // velocity 0 is a note-off
    EXPECT_FALSE(player->keys[60].voice->IsPlaying());

    // Read after the gated key has stopped, so that its sound lies before the stretch of the
    // output that is measured below.
    const uint32_t t = player->NowMs();
    WavePlayerMidiEvent(0x90, 62, 127, 10);
    WavePlayerMidiEvent(0x80, 62, 0, 10);
    EXPECT_TRUE(player->keys[62].voice->IsPlaying()) << "a freerun key ignores note-offs";
    // It stops by itself once a full buffer of silence followed its range.
    const uint64_t give_up = mizar::platform::MicrosecondsNow() + 20000000;
    while (player->keys[62].voice->IsPlaying() && mizar::platform::MicrosecondsNow() < give_up)
        mizar::platform::SleepMicroseconds(1000);
    EXPECT_FALSE(player->keys[62].voice->IsPlaying());
    // Lets the device write some more after the voice has stopped, so that anything sounding past
    // the range would be in the file.
    PlayUntil(player->NowMs() + 50);
    const std::vector<float> left = Output();
    // The frame at which the second note is due, at 44.1 frames per millisecond. Searching from
    // here leaves out the sound of key 60.
    const int64_t begin = int64_t((t + 10) * 44.1);
    int64_t last = -1;
    for (size_t i = size_t(begin); i < left.size(); ++i)
        if (left[i] != 0.0f) last = int64_t(i);
    ASSERT_GT(last, begin);
    // The range is 4,410 frames. 45 frames, about 1 ms, allow for the whole milliseconds of the
    // clock and for samples of the sine that are zero.
    EXPECT_LE(last - begin, 4410 + 45) << "nothing after the range's end";
    EXPECT_GE(last - begin, 4410 - 45);
}

TEST_F(WavePlayerDevice, TransposedVoiceRunsAtItsFrequency) {
    const std::string tone = TempDir() + "dc.wav";
    Sox("-n -r 44100 -c 1 -b 16 " + tone + " synth 0.2 sine 200");
    WaveSlotData d;
    d.path = tone;
    // 1,200 cents double the speed. The record read back must still show the file's own rate and
    // frame count, 0.2 s x 44,100 = 8,820, and not the transposed ones.
    d.tune = 1200;
    d.trigger = 1;
    ASSERT_EQ(player->SetKey(64, &d, 3), kWpNoError);
    WaveSlotData back;
    ASSERT_EQ(player->GetKey(64, &back), kWpNoError);
    EXPECT_EQ(back.tune, 1200);
    EXPECT_EQ(back.total_frames, 8820);
    EXPECT_EQ(back.sample_rate, 44100);
    // Channels and bytes per sample are stored less one: 0 is mono and 1 is 16 bits.
    EXPECT_EQ(back.channels_minus_1, 0);
    EXPECT_EQ(back.bytes_per_sample_minus_1, 1);
    PlayUntil(20);
    const uint32_t t = player->NowMs();
    WavePlayerMidiEvent(0x90, 64, 127, 10);
    PlayUntil(t + 600);
    const std::vector<float> left = Output();
    const int64_t first = FirstSound(left);
    int64_t last = first;
    // Looks for the last frame that sounds. The span from the first one must be about 8,820 / 2 =
    // 4,410 frames.
    for (size_t i = size_t(first); i < left.size(); ++i)
        if (left[i] != 0.0f) last = int64_t(i);
    // An octave up: half the frames.
    EXPECT_NEAR(double(last - first), 4410.0, 10.0);
}

// ---- the key records in the song

class WaveSlots : public pooltest::PoolTest {
protected:
    void SetUp() override {
        pooltest::PoolTest::SetUp();
        // The key records live in this object, so it has to exist before a slot can be made. Its
        // number, 32, is given explicitly.
        ASSERT_NE(mizar::environment::EnvCreateObject(21, -1, 32, 0), 0u);
    }
    void TearDown() override {
        // The player is shut down while the song still exists, and no key or open sound is carried
        // into the next test.
        WavePlayerShutdown();
        pooltest::PoolTest::TearDown();
    }
};

TEST_F(WaveSlots, RecordsAreMadeAndInsertedAroundTheRange) {
    uint8_t* o = WaveObject(song);
    ASSERT_NE(o, nullptr);
    int f, l;
    // A new object holds no records, which is reported as having no range. The first slot then
    // sets both ends to its own key.
    EXPECT_FALSE(WaveObjectRange(o, &f, &l));
    uint8_t* r = WavePlayerEnsureSlot(song, 60);
    ASSERT_NE(r, nullptr);
    // The object is fetched again after each insertion, because the record added changes its
    // layout and size.
    o = WaveObject(song);
    ASSERT_TRUE(WaveObjectRange(o, &f, &l));
    EXPECT_EQ(f, 60);
    EXPECT_EQ(l, 60);
    // The fixed part is 204 bytes and each key's record takes 252.
    EXPECT_EQ(mizar::platform::le16(o + waveobj::kFixedSize), 204 + 252);
    std::memcpy(r + waveslot::kPath, "/x/a.wav", 9);
    // Records are kept without gaps, so asking for key 64 also makes 61 to 63: five records, 204 +
    // 1,260 bytes.
    ASSERT_NE(WavePlayerEnsureSlot(song, 64), nullptr);
    o = WaveObject(song);
    ASSERT_TRUE(WaveObjectRange(o, &f, &l));
    EXPECT_EQ(f, 60);
    EXPECT_EQ(l, 64);
    EXPECT_EQ(mizar::platform::le16(o + waveobj::kFixedSize), 204 + 5 * 252);
    EXPECT_STREQ(reinterpret_cast<const char*>(WaveSlotOf(song, 60) + waveslot::kPath), "/x/a.wav");
    // A key below the range goes in at the front and moves the existing records up by two places.
    // The path written for key 60 must still be found under that key.
    ASSERT_NE(WavePlayerEnsureSlot(song, 58), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(WaveSlotOf(song, 60) + waveslot::kPath), "/x/a.wav");
    EXPECT_EQ(WaveSlotOf(song, 57), nullptr);

    // Saved and read back byte for byte.
    o = WaveObject(song);
    // The object's first word is its total size, which makes it possible to compare it whole with
    // the one read back from the saved song.
    const std::vector<uint8_t> before(o, o + mizar::platform::le16(o));
    const std::string path = TempDir() + "slots.mzg";
    ASSERT_EQ(mizar::song::file::SongFileWrite(song, path), 0);
    int32_t err = 0;
    mizar::song::SongArena* back = mizar::song::file::OpenSongFile(path, &err);
    ASSERT_NE(back, nullptr) << err;
    const uint8_t* ob = WaveObject(back);
    ASSERT_NE(ob, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(ob, ob + mizar::platform::le16(ob)), before);
}

TEST_F(WaveSlots, ADamagedKeyRangeIsRefused) {
    ASSERT_NE(WavePlayerEnsureSlot(song, 60), nullptr);
    uint8_t* o = WaveObject(song);
    o[waveobj::kLastKey] = 100; // forty records the object does not hold
    int f, l;
    EXPECT_FALSE(WaveObjectRange(o, &f, &l));
    // Key 80 lies inside the range the object now claims, but the size does not bear that range
    // out, so no pointer may be given.
    EXPECT_EQ(WaveSlotOf(song, 80), nullptr);
    // Making a slot is refused as well, since inserting into an object with a false range would
    // move the wrong bytes.
    EXPECT_EQ(WavePlayerEnsureSlot(song, 90), nullptr);
    o[waveobj::kLastKey] = 60;
    // 0x90 is -112 as a signed byte. The last key is put right first, so it is the first key alone
    // that causes the refusal.
    o[waveobj::kFirstKey] = 0x90; // negative
    EXPECT_FALSE(WaveObjectRange(o, &f, &l));
    WavePlayerReloadAll(); // reads nothing from it
}

TEST_F(WaveSlots, AssignReadsBackWritesTheCacheAndFindsMovedFiles) {
    const std::string d = TempDir() + "assign/";
    fs::create_directories(d + "song");
    const std::string sample = d + "Loop.wav";
    // 0.25 s at 48 kHz is 12,000 frames. The two channels differ, so the overview has to choose
    // between them frame by frame.
    Sox("-n -r 48000 -c 2 -b 16 " + sample + " synth 0.25 sine 440 sine 660");
    uint8_t* r = WavePlayerEnsureSlot(song, 60);
    ASSERT_NE(r, nullptr);
    std::memcpy(r + waveslot::kPath, sample.c_str(), sample.size() + 1);
    // The reset fills in the trigger and the parameters and leaves the path alone: it was written
    // before, and the assignment below depends on it.
    WaveSlotReset(r, 16 + 1);
    EXPECT_EQ(r[waveslot::kTrigger] & 0xA1, 0xA1);
    EXPECT_EQ(r[waveslot::kParameters + 6], 100);
    // Assigning opens the file named in the record and writes its frame count, rate and channel
    // count less one back into the same record.
    ASSERT_EQ(WavePlayerAssignKey(60, r, 3), kWpNoError);
    EXPECT_EQ(mizar::platform::le32(r + waveslot::kTotalFrames), 12000u);
    EXPECT_EQ(mizar::platform::le32(r + waveslot::kSampleRate), 48000u);
    EXPECT_EQ(r[waveslot::kChannels], 1);

    // The cache beside the sample holds the overview of sox's samples (the louder channel).
    const std::string cache = d + "Loop.OVM";
    std::ifstream in(cache, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(int32_t(image.size()), files::OverviewByteSize(12000));
    const std::vector<int16_t> s = SoxSamples(sample);
    // 12,000 frames make 46 full groups of 256 and a last one of 224, which the inner loop's limit
    // takes care of.
    for (int32_t g = 0; g * 256 < 12000; ++g) {
        int32_t lo = 0, hi = 0;
        for (int32_t i = g * 256; i < std::min(12000, g * 256 + 256); ++i) {
            const int16_t a = s[size_t(i) * 2], b = s[size_t(i) * 2 + 1];
            const int32_t v = std::abs(b) > std::abs(a) ? b : a;
            // The extremes start from the group's first value and not from 0, so a group that
            // never crosses zero keeps a low and a high of the same sign.
            if (i == g * 256) lo = hi = v;
            lo = std::min(lo, v), hi = std::max(hi, v);
        }
        // After 8 header bytes come a low and a high byte per group, each rounded the way the
        // overview itself does it.
        ASSERT_EQ(int8_t(image[size_t(8 + g * 2)]), files::OverviewRound(lo)) << g;
        ASSERT_EQ(int8_t(image[size_t(9 + g * 2)]), files::OverviewRound(hi)) << g;
    }
    ASSERT_NE(WavePlayerKeyOverview(60), nullptr);

    // A cache of another frame count is replaced.
    mizar::platform::put_le32(reinterpret_cast<uint8_t*>(image.data()), 999);
    std::ofstream(cache, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    std::string read;
    EXPECT_FALSE(OverviewCacheRead(cache, 12000, &read));
    // Without the shutdown the key would still be loaded. Starting again makes the assignment look
    // at the file on disk, find it stale and write a new one.
    WavePlayerShutdown();
    ASSERT_EQ(WavePlayerAssignKey(60, r, 3), kWpNoError);
    EXPECT_TRUE(OverviewCacheRead(cache, 12000, &read));

    // Only ".wav" names have a cache.
    EXPECT_EQ(OverviewCachePath("/a/Loop-take"), "");
    // The extension is recognised in either case, and the cache's own is in capitals.
    EXPECT_EQ(OverviewCachePath("/a/Vox.WAV"), "/a/Vox.OVM");

    // Moved into the song's folder: found there by name on reload.
    WavePlayerShutdown();
    fs::rename(sample, d + "song/Loop.wav");
    // The reload gets the song's folder from this source. The sample is gone from its stored path,
    // so it is looked for by name beside the song, and the new path is written into the record.
    SetDocumentPathSource([] { return TempDir() + "assign/song/My Song.mzg"; });
    WavePlayerReloadAll();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + waveslot::kPath)), d + "song/Loop.wav");
    // The source is global and would otherwise still answer in later tests.
    SetDocumentPathSource(nullptr);
}

TEST_F(WaveSlots, ErrorsAreReportedWithThePath) {
    const std::string bad = TempDir() + "b24r.wav";
    Sox("-n -r 44100 -c 1 -b 24 " + bad + " synth 0.05 sine 440");
    uint8_t* r = WavePlayerEnsureSlot(song, 40);
    std::memcpy(r + waveslot::kPath, bad.c_str(), bad.size() + 1);
    mizar::app::AlertTestReset();
    // The alerts are recorded in a log instead of being shown, so the text can be compared.
    mizar::app::AlertTestAnswers({});
    const int32_t e = WavePlayerAssignKey(40, r, 3);
    EXPECT_EQ(e, kWpInvalidFormat);
    WavePlayerReportError(e, r);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].title, "WavePlayer Error");
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines.at(0), "Invalid format: " + bad);
    // Code 1 is not reported to the user: the log still holds the one entry from before.
    WavePlayerReportError(1, r);
    EXPECT_EQ(mizar::app::AlertTestLog().size(), 1u);
}

TEST_F(WaveSlots, SnapMovesToZeroCrossings) {
    // Half-waves of 50 frames: negative from 0, positive from 50, negative from 100...
    std::vector<int16_t> s(1000);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t((i / 50) % 2 == 0 ? -1000 : 1000);
    const std::string path = SoxFromSamples("square.wav", s, 1);
    uint8_t* r = WavePlayerEnsureSlot(song, 50);
    std::memcpy(r + waveslot::kPath, path.c_str(), path.size() + 1);
    // The span runs from 70 to 370, with both ends inside a positive half-wave.
    mizar::platform::put_le32(r + waveslot::kStart, 70);
    mizar::platform::put_le32(r + waveslot::kLength, 300);
    ASSERT_EQ(WavePlayerAssignKey(50, r, 3), kWpNoError);
    // With 2 only the start moves, back to frame 50, the first positive one after a negative. The
    // length grows by the same 20 frames, so the end stays at 370.
    WaveSlotSnap(r, 50, 2);
    EXPECT_EQ(mizar::platform::le32s(r + waveslot::kStart), 50);
    EXPECT_EQ(mizar::platform::le32s(r + waveslot::kLength), 320);
    // With 1 only the end moves. Frames 400 to 449 are negative and the next rise is at 450, so
    // the length becomes 399.
    WaveSlotSnap(r, 50, 1);
    // The end (370) moves forward to the last negative frame before a rise: 449.
    EXPECT_EQ(mizar::platform::le32s(r + waveslot::kStart) + mizar::platform::le32s(r + waveslot::kLength),
              449);
}

// ---- through the MIDI engine

// Notes played into the Loopback port reach the Waveplayer object through the physical input's
// cable, and the object hands them to the player, which plays them on its "Wave File" device.
class WavePlayerThroughEngine : public WaveSlots {
protected:
    void SetUp() override {
        WaveSlots::SetUp();
        out = TempDir() + "engine-player.wav";
        setenv("MIZAR_WAVEPLAYER_OUTPUT", out.c_str(), 1);
        // No devices of the machine are offered, so the test does not depend on what is plugged
        // in.
        mizar::platform::SetFakeMidiDevices({}, {});
        mizar::song::SetEngineSongPointers(song);
        // The rings, the routing, the playback feed and the multitask queue are global and may
        // hold what an earlier test left, so they are put back before the objects are made.
        mizar::midi::InitMidiRings();
        mizar::midi::Routing() = {};
        mizar::midi::ResetPlaybackFeed();
        mizar::midi::ResetMultitaskQueue();
        InstallWavePlayerMidiServices();
        // The objects are expected under fixed numbers, 20 for the sequencer input and 24 for the
        // physical one.
        ASSERT_EQ(Make(mizar::environment::kEnvTypeSequencerInput), 20);
        const int32_t input = Make(mizar::environment::kEnvTypePhysicalInput);
        ASSERT_EQ(input, 24);
        uint8_t* p = Obj(input);
        // The word at offset 98 is itself an offset, counted from the object's start, to its
        // cable. Writing the Waveplayer object's number there connects the input to it.
        mizar::platform::put_le16(p + mizar::platform::le16(p + 98), uint16_t(waveobj::kNumber));
    }
    void TearDown() override {
        // The ports are closed first, so that no more notes arrive while the player and the song
        // are being taken down.
        mizar::midi::CloseMidiPorts();
        WaveSlots::TearDown();
        unsetenv("MIZAR_WAVEPLAYER_OUTPUT");
    }
    uint8_t* Obj(int32_t n) {
        mizar::song::Addr a = mizar::environment::EnvObjectOfSong(song, n);
        return a ? song->ptr(a) : nullptr;
    }
    int32_t Make(int type) {
        mizar::song::Addr slot = mizar::environment::EnvCreateObject(type, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        // An object's number is the distance of its slot from the start of the environment table.
        return int32_t(slot - mizar::song::TableStart(song, mizar::song::kTableEnvironment));
    }
    std::string out;
};

TEST_F(WavePlayerThroughEngine, ANotePlayedIntoTheLoopbackPortSoundsTheKeysFile) {
    const std::string sine = TempDir() + "engine-sine.wav";
    Sox("-n -r 44100 -c 1 -b 16 " + sine + " synth 0.25 sine 523 gain -6");
    uint8_t* r = WavePlayerEnsureSlot(song, 60);
    ASSERT_NE(r, nullptr);
    std::memcpy(r + waveslot::kPath, sine.c_str(), sine.size() + 1);
    WaveSlotReset(r, 16 + 1);
    int wave = -1;
    std::string name;
    // The list of devices ends with the first number that gives an error, so the count need not be
    // known.
    for (int n = 0; WavePlayerDeviceName(n, &name) == kWpNoError; ++n)
        if (name == "Wave File") wave = n;
    ASSERT_GE(wave, 0);
    ASSERT_EQ(WavePlayerSelectDevice(wave), kWpNoError);
    // The device has been chosen by now and the key gets its file before the ports open, so a
    // voice is ready when the note comes in.
    ASSERT_EQ(WavePlayerAssignKey(60, r, 3), kWpNoError);
    mizar::midi::OpenMidiPorts();
    ASSERT_TRUE(mizar::midi::RealtimeTimerRunning());
    WavePlayer* player = CurrentWavePlayer();
    ASSERT_NE(player, nullptr);
    auto wait_ms = [&](uint32_t ms) {
        const uint64_t give_up = mizar::platform::MicrosecondsNow() + 20000000;
        while (player->NowMs() < ms && mizar::platform::MicrosecondsNow() < give_up)
            mizar::platform::SleepMicroseconds(500);
    };
    wait_ms(60);
    // This reading and the one taken once the voice plays enclose the moment of the note, whose
    // exact time inside the engine is not known here.
    const uint32_t before = player->NowMs();
    const uint8_t on[] = {0x90, 60, 127};
    mizar::platform::MidiLoopbackInject(on, sizeof on);
    const uint64_t give_up = mizar::platform::MicrosecondsNow() + 5000000;
    // Injecting only hands the bytes over and the note is played by the engine in its own time, so
    // the test waits for the voice for up to 5 seconds.
    while (!player->keys[60].voice->IsPlaying() && mizar::platform::MicrosecondsNow() < give_up)
        mizar::platform::SleepMicroseconds(200);
    const uint32_t after = player->NowMs();
    ASSERT_TRUE(player->keys[60].voice->IsPlaying());
    // The tone lasts 250 ms, so it has been written in full after 500.
    wait_ms(after + 500);
    // Shutting down completes the output file. It also ends the life of the player pointer, which
    // is not used after this.
    WavePlayerShutdown();
    mizar::platform::WaveData d;
    ASSERT_TRUE(mizar::platform::WaveFileRead(out, &d));
    const std::vector<float>& left = d.samples.at(0);
    int64_t first = -1;
    for (size_t i = 0; i < left.size() && first < 0; ++i)
        if (left[i] != 0.0f) first = int64_t(i);
    ASSERT_GE(first, 0);
    // The first sound must lie between the two clock readings, with 1 ms to spare on either side:
    // a note placed too early fails here, one placed too late in the next line.
    EXPECT_GE(double(first) / 44.1, double(before) - 1.0);
    EXPECT_LE(double(first) / 44.1, double(after) + 1.0);
    // What sounds is sox's file, sample for sample, at the note's volume.
    const std::vector<int16_t> src = SoxSamples(sine);
    // The note has velocity 127 and the reset slot a volume of 100, so the factor is the one for
    // 100, about 0.79.
    const double gain = std::pow(10.0, VolumeToDs(100) / 2000.0);
    size_t same = 0;
    for (size_t i = 0; i < src.size() && size_t(first) + i < left.size(); ++i)
        same += std::abs(left[size_t(first) + i] - float(src[i] / 32768.0 * gain)) < 1e-4f;
    EXPECT_EQ(same, src.size());
}

} // namespace
