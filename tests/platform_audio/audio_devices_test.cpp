#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/core/clock.h"
#include "platform/vendor/asio/asio_driver.h"
#include "testsupport/testsupport.h"

namespace mizar::platform {
namespace {

void Spit(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(WaveFile, RoundTripsFloatAnd16BitSamples) {
    test::TempDir dir;
    WaveData d;
    d.rate = 48000;
    d.channels = 2;
    // The samples are multiples of 1/8 from -1 up to below 1. At a scale of 32768 they are whole
    // numbers, 0.125 being 4096, so even 16 bits can return them exactly and the comparison needs
    // no tolerance.
    d.samples = {{0.0f, 0.5f, -1.0f, 0.25f}, {0.125f, -0.5f, 0.75f, -0.25f}};
    for (int bits : {16, 32}) {
        const std::string path = dir.file("rt" + std::to_string(bits) + ".wav");
        ASSERT_TRUE(WaveFileWrite(path, d, bits));
        WaveData back;
        ASSERT_TRUE(WaveFileRead(path, &back));
        EXPECT_EQ(back.rate, 48000);
        ASSERT_EQ(back.channels, 2);
        EXPECT_EQ(back.samples, d.samples) << bits;
    }
}

TEST(WaveFile, DamagedFilesAreRefused) {
    test::TempDir dir;
    WaveData d;
    d.rate = 44100;
    d.channels = 1;
    d.samples = {{0.5f, 0.25f}};
    const std::string good = dir.file("good.wav");
    ASSERT_TRUE(WaveFileWrite(good, d, 16));
    // The cases below patch a valid file at fixed offsets, which relies on the writer's plain
    // 44-byte header: format chunk at 12, bits per sample at 34, data length at 40.
    const std::vector<uint8_t> bytes = Slurp(good);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Ten bytes do not even hold the 12-byte RIFF header.
    cases.push_back({"short", {bytes.begin(), bytes.begin() + 10}});
    auto long_chunk = bytes;
    // The length is little-endian and was 4, for two 16-bit samples. With the bytes at 40 and 43
    // replaced it reads 0x7f0000ff, far more than the file holds.
    long_chunk[40] = 0xff; // data length past the end
    long_chunk[43] = 0x7f;
    cases.push_back({"chunk past end", long_chunk});
    auto no_fmt = bytes;
    // With its name changed, the format chunk is just an unknown chunk, and the data has no
    // description.
    std::memcpy(no_fmt.data() + 12, "junk", 4);
    cases.push_back({"no format", no_fmt});
    auto odd_bits = bytes;
    odd_bits[34] = 12;
    cases.push_back({"12-bit", odd_bits});
    for (const Case& c : cases) {
        const std::string path = dir.file("bad.wav");
        Spit(path, c.bytes);
        WaveData out;
        std::string error;
        EXPECT_FALSE(WaveFileRead(path, &out, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// Block routine that counts its calls and notes whether the halves of the double buffer take
// turns. last_half starts at -1, so the first call cannot look like a repeat; once a half comes
// twice running, alternates stays false.
struct Counter {
    std::atomic<int> blocks{0};
    std::atomic<int> last_half{-1};
    std::atomic<bool> alternates{true};
    static void Routine(void* self, int half) {
        auto* c = static_cast<Counter*>(self);
        if (c->last_half.load() == half) c->alternates.store(false);
        c->last_half.store(half);
        c->blocks.fetch_add(1);
    }
};

TEST(AudioDevices, NullAndWaveFileAreAlwaysListed) {
    const auto names = AudioDeviceNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "Null"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Wave File"), names.end());
    // An unknown name gives no device instead of some default.
    EXPECT_EQ(AudioDeviceCreate("Nothing"), nullptr);
}

TEST(AudioDevices, NullAlternatesHalvesAndRefusesBadLayouts) {
    auto dev = AudioDeviceCreate("Null");
    ASSERT_NE(dev, nullptr);
    Counter c;
    // The arguments are rate, inputs, outputs and frames per block. Too many outputs, an empty
    // block and a rate of 1000 are each refused, and the same device must still open properly
    // afterwards.
    EXPECT_FALSE(dev->Open(44100, 0, 99, 256, &Counter::Routine, &c));
    EXPECT_FALSE(dev->Open(44100, 0, 2, 0, &Counter::Routine, &c));
    EXPECT_FALSE(dev->Open(1000, 0, 2, 256, &Counter::Routine, &c));
    ASSERT_TRUE(dev->Open(44100, 2, 2, 256, &Counter::Routine, &c));
    EXPECT_NE(dev->Buffer(false, 1, 1), nullptr);
    // Channels count from 0, so two outputs end at 1 and channel 2 has no buffer.
    EXPECT_EQ(dev->Buffer(false, 2, 0), nullptr);
    ASSERT_TRUE(dev->Start());
    const uint32_t start = TickCount();
    // Waits for ten blocks but at most ten seconds, so a stalled device fails the test and does
    // not hang it.
    while (c.blocks.load() < 10 && !TicksElapsed(start, TickCount(), 10000))
        SleepMilliseconds(2);
    // Stopping comes before the checks: the block count and the sample position can be compared
    // only when neither moves.
    dev->Stop();
    EXPECT_GE(c.blocks.load(), 10);
    EXPECT_TRUE(c.alternates.load());
    EXPECT_EQ(dev->SamplePosition(), int64_t(c.blocks.load()) * 256);
    dev->Close();
}

TEST(AsioStandIn, CreateBuffersFailsCleanlyWhenTheDeviceRefuses) {
    auto d = asio::AsioCreateDriver("Null");
    ASSERT_NE(d, nullptr);
    // Two output channels, 0 and 1, whose buffer pointers start out null.
    asio::AsioBufferInfo infos[2] = {{0, 0, {}}, {0, 1, {}}};
    asio::AsioCallbacks cb;
    cb.buffer_switch = [](void*, int32_t, int32_t) {};
    EXPECT_EQ(d->createBuffers(infos, 2, 512, &cb), asio::kAseNotPresent); // before init
    ASSERT_TRUE(d->init());
    EXPECT_EQ(d->createBuffers(infos, 2, 0, &cb), asio::kAseNoMemory);
    // A refused request leaves the pointers null, so a caller cannot take them for usable buffers.
    EXPECT_EQ(infos[0].buffers[0], nullptr);
    // Starting needs buffers, and the failed attempt above did not provide them.
    EXPECT_EQ(d->start(), asio::kAseInvalidMode);
    ASSERT_EQ(d->createBuffers(infos, 2, 512, &cb), asio::kAseOk);
    EXPECT_NE(infos[1].buffers[1], nullptr);
    asio::AsioChannelInfo info;
    // The channel index counts from 0 but the displayed name from 1, hence "Out 2".
    info.channel = 1;
    ASSERT_EQ(d->getChannelInfo(&info), asio::kAseOk);
    EXPECT_EQ(info.type, asio::kAsioSampleFloat32LSB);
    EXPECT_STREQ(info.name, "Out 2");
}

} // namespace
} // namespace mizar::platform

namespace mizar::platform {
namespace {

TEST(AudioDevices, WithoutACardNullComesFirstAndWaveFileLast) {
    const auto names = AudioDeviceNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names.back(), "Wave File");
    // A machine with a sound card lists more devices, so the first place is checked only when
    // there are just the two built-in ones.
    if (names.size() == 2) {
        EXPECT_EQ(names.front(), "Null");
    }
}

// The ALSA side on the library's "null" PCM: both directions open with the device's parameters
// and the blocks run with silent inputs. Without the library or that PCM it is skipped.
TEST(AlsaDevice, NullPcmRunsPlaybackAndCapture) {
    auto dev = AlsaDeviceForPcm("ALSA null", "null", "null");
    if (dev == nullptr) GTEST_SKIP() << "built without ALSA";
    if (dev->MaxInputs() == 0) GTEST_SKIP() << "no \"null\" capture PCM";
    EXPECT_EQ(dev->MaxOutputs(), 2);
    struct Blocks {
        std::atomic<int> count{0};
        std::atomic<bool> silent{true};
        AudioDevice* dev = nullptr;
        static void Routine(void* self, int half) {
            auto* b = static_cast<Blocks*>(self);
            for (int c = 0; c < 2; ++c)
                for (int f = 0; f < 256; ++f)
                    if (b->dev->Buffer(true, c, half)[f] != 0.0f) b->silent = false;
            b->count.fetch_add(1);
        }
    } blocks;
    // Must be set before Start, because the routine follows this pointer on its first call.
    blocks.dev = dev.get();
    ASSERT_TRUE(dev->Open(44100, 2, 2, 256, &Blocks::Routine, &blocks));
    ASSERT_TRUE(dev->Start());
    const uint32_t start = TickCount();
    while (blocks.count.load() < 8 && !TicksElapsed(start, TickCount(), 10000))
        SleepMilliseconds(2);
    dev->Stop();
    EXPECT_GE(blocks.count.load(), 8);
    EXPECT_TRUE(blocks.silent.load());
    EXPECT_GE(dev->SamplePosition(), 8 * 256);
    dev->Close();
}

TEST(AudioDevices, MonitorsAddTheInputIntoTheOutputAsItGoesOut) {
    test::TempDir dir;
    // A constant input of 0.5 makes the result easy to foresee: the monitor's gains of 0.25 and
    // 0.75 give 0.125 on the left and 0.375 on the right. Its 4096 frames last for 16 blocks,
    // longer than the 1024 frames compared below.
    WaveData in;
    in.rate = 44100;
    in.channels = 1;
    in.samples = {std::vector<float>(4096, 0.5f)};
    ASSERT_TRUE(WaveFileWrite(dir.file("in.wav"), in, 32));
    setenv("MIZAR_WAVE_INPUT", dir.file("in.wav").c_str(), 1);
    WaveFileDeviceSetPath(dir.file("out.wav"));
    auto dev = AudioDeviceCreate("Wave File");
    // Counter writes nothing to the outputs, so what reaches the file comes from the monitor
    // alone.
    Counter c;
    ASSERT_TRUE(dev->Open(44100, 2, 2, 256, &Counter::Routine, &c));
    // Input 40 does not exist among the two that were opened.
    EXPECT_FALSE(dev->SetMonitor(40, 0, 1.0f, 0.0f));
    ASSERT_TRUE(dev->SetMonitor(0, 0, 0.25f, 0.75f));
    ASSERT_TRUE(dev->Start());
    const uint32_t start = TickCount();
    while (c.blocks.load() < 4 && !TicksElapsed(start, TickCount(), 10000))
        SleepMilliseconds(2);
    dev->Stop();
    // The output file is read only after the device has been closed and has finished with it.
    dev->Close();
    unsetenv("MIZAR_WAVE_INPUT");
    WaveFileDeviceSetPath("");
    WaveData out;
    ASSERT_TRUE(WaveFileRead(dir.file("out.wav"), &out));
    ASSERT_EQ(out.channels, 2);
    // Four blocks of 256 frames were waited for, which makes 1024.
    ASSERT_GE(out.samples[0].size(), size_t(1024));
    for (size_t f = 0; f < 1024; ++f) {
        ASSERT_FLOAT_EQ(out.samples[0][f], 0.125f) << f;
        ASSERT_FLOAT_EQ(out.samples[1][f], 0.375f) << f;
    }
}

TEST(AudioDevices, ADamagedInputFileLeavesTheInputsSilent) {
    test::TempDir dir;
    // The header claims 65535 bytes, but the file ends after 14, in the middle of a chunk name.
    Spit(dir.file("bad.wav"), {'R', 'I', 'F', 'F', 0xff, 0xff, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a'});
    setenv("MIZAR_WAVE_INPUT", dir.file("bad.wav").c_str(), 1);
    WaveFileDeviceSetPath(dir.file("out.wav"));
    auto dev = AudioDeviceCreate("Wave File");
    struct Silent {
        AudioDevice* dev = nullptr;
        std::atomic<int> blocks{0};
        std::atomic<bool> silent{true};
        static void Routine(void* self, int half) {
            auto* s = static_cast<Silent*>(self);
            for (int f = 0; f < 256; ++f)
                if (s->dev->Buffer(true, 0, half)[f] != 0.0f) s->silent = false;
            s->blocks.fetch_add(1);
        }
    } s;
    s.dev = dev.get();
    // An unreadable input file does not make Open fail; the device runs and delivers zeros.
    ASSERT_TRUE(dev->Open(44100, 2, 2, 256, &Silent::Routine, &s));
    ASSERT_TRUE(dev->Start());
    const uint32_t start = TickCount();
    while (s.blocks.load() < 4 && !TicksElapsed(start, TickCount(), 10000))
        SleepMilliseconds(2);
    dev->Stop();
    dev->Close();
    unsetenv("MIZAR_WAVE_INPUT");
    WaveFileDeviceSetPath("");
    EXPECT_GE(s.blocks.load(), 4);
    EXPECT_TRUE(s.silent.load());
}

// A host whose helper needs several looks before each block is ready: the file device waits for
// it every block, a clocked device never asks.
TEST(AudioDevices, WaveFileWaitsForTheHostBeforeEachBlockAndNullDoesNot) {
    test::TempDir dir;
    WaveFileDeviceSetPath(dir.file("out.wav"));
    constexpr int kLooks = 5;
    // Counts how often the device asks before each block. Ready says no four times and yes from
    // the fifth look on. Routine takes the count and sets it back to zero for the next block; a
    // count below five means that the block began without waiting.
    struct Host {
        std::atomic<int> looks{0}, blocks{0}, early{0};
        static bool Ready(void* self) {
            auto* h = static_cast<Host*>(self);
            return h->looks.fetch_add(1) + 1 >= kLooks;
        }
        static void Routine(void* self, int) {
            auto* h = static_cast<Host*>(self);
            if (h->looks.exchange(0) < kLooks) h->early.fetch_add(1);
            h->blocks.fetch_add(1);
        }
    };
    for (const std::string name : {"Wave File", "Null"}) {
        Host h;
        auto dev = AudioDeviceCreate(name);
        ASSERT_TRUE(dev->Open(44100, 0, 2, 64, &Host::Routine, &h));
        // Installed between Open and Start, so that the first block is already covered.
        dev->SetReadyRoutine(&Host::Ready, &h);
        ASSERT_TRUE(dev->Start());
        const uint32_t start = TickCount();
        while (h.blocks.load() < 20 && !TicksElapsed(start, TickCount(), 10000))
            SleepMilliseconds(2);
        dev->Stop();
        dev->Close();
        ASSERT_GE(h.blocks.load(), 20) << name;
        // Without questions the count stays at zero, so each of Null's blocks is counted as early.
        if (name == "Null")
            EXPECT_EQ(h.early.load(), h.blocks.load()); // never asked
        else
            EXPECT_EQ(h.early.load(), 0);
    }
    WaveFileDeviceSetPath("");
}

} // namespace
} // namespace mizar::platform
