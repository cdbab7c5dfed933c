// A stereo bounce of two outputs, paired or not: one writer of two sides on both outputs' taps,
// the second output's signal as the file's second channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/engine/asio_driver.h"
#include "audio/engine/engine_files.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/record_writer.h"
#include "audio/files/file_info.h"
#include "platform/audio/audio_device.h"
#include "platform/core/clock.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

// Checks which output taps a bounce target occupies and what the recorded file then holds. Target
// makes a silent file open for recording; a test wraps it in a PlaySegment, gives it to
// ChannelInfo on one output and reads the taps back from the mixer's outputs. RecordWriterOfTap
// shows whether two taps feed the same writer, which is how a stereo bounce is told from two
// separate ones. The first test also pushes samples through the taps and compares the file with
// them. A null target takes the taps down, and that comes before the recording is ended and the
// file closed.
class StereoBounce : public ::testing::Test {
protected:
    void SetUp() override {
        // The remembered rate is kept outside any driver, so a rate left by an earlier test would
        // otherwise carry over into this one.
        AsioRememberedRate() = 0;
        AudioFileRoutinesInstall();
        EngineFilesAllowDirectIo(false);
        ASSERT_TRUE(EngineWorkersStart());
    }
    // The drivers are locals of the test bodies, so they are already destroyed when the workers
    // stop here.
    void TearDown() override { EngineWorkersStop(); }
    // A silent 16-bit file of `frames` frames, opened for recording.
    EngineAudioFile* Target(const std::string& name, int channels, int32_t frames) {
        platform::WaveData silence;
        silence.rate = 44100;
        silence.channels = channels;
        // One sample vector per channel, each at full length, so the file has its final size
        // before recording starts and the bounce overwrites silence.
        silence.samples.assign(size_t(channels), std::vector<float>(size_t(frames), 0.0f));
        if (!platform::WaveFileWrite(dir.file(name), silence, 16)) return nullptr;
        FileSpec spec;
        spec.folder = dir.path();
        spec.name = name;
        EngineAudioFile* f = nullptr;
        if (EngineAudioFileOpen(spec, &f) != 0) return nullptr;
        if (EngineAudioFileStartRecording(f) != 0) {
            // The caller only gets a null pointer on failure, so the opened file has to be closed
            // here.
            EngineAudioFileClose(f);
            return nullptr;
        }
        return f;
    }
    test::ScopedHome home;
    test::TempDir dir;
};

// Gives whole numbers from -10000 to 9999 divided by 32768, which a 16-bit file and a float both
// hold exactly, so the read-back can be compared without a tolerance. For example Ramp(1, 3) is
// -9997/32768. Steps 1 and 3 agree only at every 10000th frame, so swapped or doubled sides would
// show.
float Ramp(int32_t frame, int32_t step) {
    return float((frame * step) % 20000 - 10000) / 32768.0f;
}

TEST_F(StereoBounce, APairedOutputBouncesBothOutputsIntoOneStereoFile) {
    AsioDriver d;
    d.asio.driver_name = "Null";
    d.asio.outputs_to_use = 4;
    ASSERT_EQ(d.OpenDevice(), 0);
    // One and a half disk buffers, so the recording does not end on a whole multiple of the buffer
    // length.
    const int32_t frames = 3 * d.disk_buffer_length / 2;
    EngineAudioFile* f = Target("pair.wav", 2, frames);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(d.SetChannelPair(kKindOutput, 2, 1), -1); // no split-stereo channels yet
    d.paired_mode = 1;
    ASSERT_EQ(d.SetChannelPair(kKindOutput, 2, 1), 0);
    PlaySegment target{nullptr, 0, frames, f, 0};
    ASSERT_EQ(d.ChannelInfo(kKindOutput, 2, &target), 0);
    RecordTap* first = d.mix.Output(2)->record.load();
    RecordTap* second = d.mix.Output(3)->record.load();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    RecordWriter* w = RecordWriterOfTap(first);
    EXPECT_EQ(RecordWriterOfTap(second), w);
    // The pair reaches from output 2 up to 3; the output below it must stay without a tap.
    EXPECT_EQ(d.mix.Output(1)->record.load(), nullptr);
    // What the blocks hand the two taps: two ramps of exact 16-bit values.
    std::vector<float> a(size_t(d.block_size)), b(size_t(d.block_size));
    for (int32_t at = 0; at < frames; at += d.block_size) {
        for (int32_t i = 0; i < d.block_size; ++i) {
            a[size_t(i)] = Ramp(at + i, 1);
            b[size_t(i)] = Ramp(at + i, 3);
        }
        const uint32_t start = platform::TickCount();
        // Nothing paces this loop to real time, so each block waits for the writer to finish the
        // one before. The wait ends after 30 seconds at the latest.
        while (w->busy() && !platform::TicksElapsed(start, platform::TickCount(), 30000))
            platform::SleepMilliseconds(1);
        // The last block may be short: with blocks of 512 and 1300 frames the pieces are 512, 512
        // and 276. Both taps get the same count and position, which keeps the two channels
        // aligned.
        const int32_t n = std::min(d.block_size, frames - at);
        first->Write(a.data(), nullptr, n, at);
        second->Write(b.data(), nullptr, n, at);
    }
    // Taking the pair's target down takes both taps down.
    ASSERT_EQ(d.ChannelInfo(kKindOutput, 2, nullptr), 0);
    EXPECT_EQ(d.mix.Output(2)->record.load(), nullptr);
    EXPECT_EQ(d.mix.Output(3)->record.load(), nullptr);
    // The file is read back only after its recording has ended and it is closed.
    EXPECT_EQ(EngineAudioFileEndRecording(f), 0);
    EngineAudioFileClose(f);
    platform::WaveData s;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(dir.file("pair.wav"), &s, &error)) << error;
    ASSERT_EQ(s.channels, 2);
    ASSERT_EQ(int32_t(s.samples[0].size()), frames);
    for (int32_t i = 0; i < frames; ++i) {
        ASSERT_EQ(s.samples[0][size_t(i)], Ramp(i, 1)) << i;
        ASSERT_EQ(s.samples[1][size_t(i)], Ramp(i, 3)) << i;
    }
    d.CloseDevice();
}

TEST_F(StereoBounce, AnUnpairedOutputKeepsItsOwnWriterAndLeavesItsNeighbourAlone) {
    AsioDriver d;
    d.asio.driver_name = "Null";
    d.asio.outputs_to_use = 4;
    ASSERT_EQ(d.OpenDevice(), 0);
    const int32_t frames = d.disk_buffer_length;
    EngineAudioFile* mono = Target("mono.wav", 1, frames);
    EngineAudioFile* pair = Target("pair.wav", 2, frames);
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(pair, nullptr);
    PlaySegment own{nullptr, 0, frames, mono, 0};
    ASSERT_EQ(d.ChannelInfo(kKindOutput, 1, &own), 0);
    // Kept for comparison: the tap must survive the unpaired stereo target and be replaced by the
    // paired one.
    RecordTap* neighbour = d.mix.Output(1)->record.load();
    ASSERT_NE(neighbour, nullptr);
    // Output 0 unpaired: a stereo target still gets a writer of one side on output 0 only.
    PlaySegment both{nullptr, 0, frames, pair, 0};
    ASSERT_EQ(d.ChannelInfo(kKindOutput, 0, &both), 0);
    EXPECT_NE(d.mix.Output(0)->record.load(), nullptr);
    // Output 1 already records for itself, so the stereo target on output 0 may not take it as a
    // second side. The last test covers the idle neighbour.
    EXPECT_EQ(d.mix.Output(1)->record.load(), neighbour);
    // Paired now: the new pair writer replaces output 1's own writer too.
    d.paired_mode = 1;
    ASSERT_EQ(d.SetChannelPair(kKindOutput, 0, 1), 0);
    // The same target is given again after pairing, and this time it must claim both outputs.
    ASSERT_EQ(d.ChannelInfo(kKindOutput, 0, &both), 0);
    RecordTap* second = d.mix.Output(1)->record.load();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, neighbour);
    EXPECT_EQ(RecordWriterOfTap(second), RecordWriterOfTap(d.mix.Output(0)->record.load()));
    ASSERT_EQ(d.ChannelInfo(kKindOutput, 0, nullptr), 0);
    // Output 1 ends up with no tap at all; its earlier mono writer does not come back.
    EXPECT_EQ(d.mix.Output(1)->record.load(), nullptr);
    for (EngineAudioFile* f : {mono, pair}) {
        EXPECT_EQ(EngineAudioFileEndRecording(f), 0);
        EngineAudioFileClose(f);
    }
    d.CloseDevice();
}

// Outputs not paired (no Universal Trackmode) with an idle neighbour: a stereo target takes the
// next output as its second side, and taking it down, or giving the output a mono target, frees
// both taps.
TEST_F(StereoBounce, AnUnpairedOutputsStereoTargetTakesTheIdleNextOutputAsItsSecondSide) {
    AsioDriver d;
    d.asio.driver_name = "Null";
    d.asio.outputs_to_use = 4;
    ASSERT_EQ(d.OpenDevice(), 0);
    const int32_t frames = d.disk_buffer_length;
    EngineAudioFile* pair = Target("pair.wav", 2, frames);
    EngineAudioFile* mono = Target("mono.wav", 1, frames);
    ASSERT_NE(pair, nullptr);
    ASSERT_NE(mono, nullptr);
    PlaySegment both{nullptr, 0, frames, pair, 0};
    PlaySegment one{nullptr, 0, frames, mono, 0};
    // The first pass takes the stereo target down with null, the second by putting a mono target
    // in its place.
    for (bool down_by_mono : {false, true}) {
        ASSERT_EQ(d.ChannelInfo(kKindOutput, 0, &both), 0);
        RecordTap* first = d.mix.Output(0)->record.load();
        RecordTap* second = d.mix.Output(1)->record.load();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr) << "the next output gives the second side";
        EXPECT_EQ(RecordWriterOfTap(second), RecordWriterOfTap(first));
        EXPECT_EQ(d.mix.Output(2)->record.load(), nullptr);
        ASSERT_EQ(d.ChannelInfo(kKindOutput, 0, down_by_mono ? &one : nullptr), 0);
        EXPECT_EQ(d.mix.Output(1)->record.load(), nullptr) << "no side left on the next output";
        // After null, output 0 has no tap; after the mono target it has one of its own.
        EXPECT_EQ(d.mix.Output(0)->record.load() != nullptr, down_by_mono);
        // Clears the mono tap in the second pass. In the first the output is already clear, and a
        // repeated null must still answer 0.
        ASSERT_EQ(d.ChannelInfo(kKindOutput, 0, nullptr), 0);
    }
    for (EngineAudioFile* f : {mono, pair}) {
        EXPECT_EQ(EngineAudioFileEndRecording(f), 0);
        EngineAudioFileClose(f);
    }
    d.CloseDevice();
}

} // namespace
} // namespace mizar::audio
