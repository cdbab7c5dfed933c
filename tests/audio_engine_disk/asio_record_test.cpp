// An ASIO family output bounced through its record tap: the channel operation hangs a writer on
// the tap and takes it down again, writing what it holds.
#include "audio/engine/asio_driver.h"
#include "audio/engine/record_writer.h"
#include "disk_fixture.h"
#include "platform/core/clock.h"

namespace mizar::audio {
namespace {

using test_disk::DiskFixture;
using test_disk::ReadWithSndfile;
using test_disk::WriteSilentWave;

class AsioRecord : public DiskFixture {};

TEST_F(AsioRecord, ChannelInfoHangsABounceWriterOnTheOutputAndTakesItDown) {
    test::ScopedHome home;
    AsioDriver d;
    d.asio.driver_name = "Null";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    const int32_t frames = 3 * d.disk_buffer_length / 2;
    ASSERT_TRUE(WriteSilentWave(dir_.file("bounce.wav"), 1, frames, SF_FORMAT_PCM_16));
    EngineAudioFile* f = Open("bounce.wav");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(EngineAudioFileStartRecording(f), 0);
    PlaySegment target{nullptr, 0, frames, f, 0};
    EXPECT_EQ(d.ChannelInfo(kKindTrack, 0, &target), 0); // not a channel that records
    EXPECT_EQ(d.ChannelInfo(kKindOutput, 99, &target), 0);
    ASSERT_EQ(d.ChannelInfo(kKindOutput, 1, &target), 0);
    RecordTap* tap = d.mix.Output(1)->record.load();
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(d.mix.Output(0)->record.load(), nullptr);
    RecordWriter* w = RecordWriterOfTap(tap);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->bounce());
    // What the block hands the tap: a ramp of exact 16-bit values.
    std::vector<float> block(size_t(d.block_size));
    for (int32_t at = 0; at < frames; at += d.block_size) {
        for (int32_t i = 0; i < d.block_size; ++i)
            block[size_t(i)] = float((at + i) % 20000 - 10000) / 32768.0f;
        while (w->busy())
            platform::SleepMilliseconds(1);
        tap->Write(block.data(), nullptr, std::min(d.block_size, frames - at), at);
    }
    ASSERT_EQ(d.ChannelInfo(kKindOutput, 1, nullptr), 0);
    EXPECT_EQ(d.mix.Output(1)->record.load(), nullptr);
    EXPECT_EQ(EngineAudioFileEndRecording(f), 0);
    Close(f);
    const auto s = ReadWithSndfile(dir_.file("bounce.wav"));
    ASSERT_EQ(s.frames(), frames);
    for (int32_t i = 0; i < frames; ++i)
        ASSERT_EQ(s.at(i, 0), float(i % 20000 - 10000) / 32768.0f) << i;
    d.CloseDevice();
}

} // namespace
} // namespace mizar::audio
