// The pre-listen's decoder reads each format as sox reads it: the same samples, in order, for
// WAVE and AIFF files of every sample width sox writes, including 8-bit and float.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audio/files/audio_preview.h"
#include "audio/files/file_info.h"
#include "platform/audio/notification_sound.h"
#include "testsupport/testsupport.h"

using namespace mizar;

namespace {

// sox's own reading of a file: its samples as 32-bit floats, interleaved.
std::vector<float> SoxSamples(const std::string& path) {
    // The output is raw, without a header, so every four bytes on standard output are one sample.
    const test::ChildResult r = test::RunChild({"sox", path, "-t", "f32", "-e", "floating-point", "-"});
    EXPECT_EQ(r.status, 0) << path;
    std::vector<float> out(r.out.size() / 4);
    // An empty vector may have no storage to copy into, hence the check. An empty result then
    // fails the size comparison in the caller.
    if (!out.empty()) std::memcpy(out.data(), r.out.data(), out.size() * 4);
    return out;
}

app::FileSpec Spec(const std::string& path) {
    app::FileSpec spec;
    app::PathToFileSpec(path, spec);
    return spec;
}

} // namespace

TEST(Prelisten, DecodesWhatSoxWrites) {
    test::TempDir dir;
    const struct {
        const char* name;
        std::vector<std::string> format;
        int channels;
    } cases[] = {
        {"s16.aif", {"-b", "16"}, 2},
        {"s24.wav", {"-b", "24"}, 1},
        {"s32.aiff", {"-b", "32"}, 2},
        {"u8.wav", {"-b", "8", "-e", "unsigned-integer"}, 1},
        {"s8.aif", {"-b", "8", "-e", "signed-integer"}, 1},
        {"f32.wav", {"-b", "32", "-e", "floating-point"}, 2},
        {"f64.wav", {"-b", "64", "-e", "floating-point"}, 1},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        // -R makes sox's dither repeatable, and -n takes no input file since the synth effect
        // makes the sound. In the stereo cases the two sines go to separate channels, so swapped
        // channels would be noticed.
        std::vector<std::string> argv = {"sox", "-R", "-n", "-r", "48000", "-c", std::to_string(c.channels)};
        argv.insert(argv.end(), c.format.begin(), c.format.end());
        argv.insert(argv.end(), {path, "synth", "0.1", "sine", "440", "sine", "1000", "vol", "0.7"});
        ASSERT_EQ(test::RunChild(argv).status, 0) << c.name;
        platform::WaveData data;
        // The limit of 1048576 frames is far above the 4800 that 0.1 seconds at 48000 Hz give, so
        // the whole file is decoded.
        ASSERT_TRUE(audio::files::AudioFileDecode(Spec(path), 1 << 20, &data)) << c.name;
        EXPECT_EQ(data.rate, 48000) << c.name;
        ASSERT_EQ(data.channels, c.channels) << c.name;
        const std::vector<float> sox = SoxSamples(path);
        ASSERT_EQ(sox.size(), data.samples[0].size() * size_t(c.channels)) << c.name;
        double worst = 0;
        // The decoder keeps one vector per channel while sox interleaves: frame 2 of channel 1 in
        // a stereo file is sox's sample 2 * 2 + 1 = 5.
        for (size_t f = 0; f < data.samples[0].size(); ++f)
            for (int ch = 0; ch < c.channels; ++ch)
                worst = std::max(worst, std::fabs(double(data.samples[size_t(ch)][f]) -
                                                  sox[f * size_t(c.channels) + size_t(ch)]));
        // One step of a 16-bit sample is about 3e-5, so an error of a single step there, or a
        // different scale factor, already fails.
        EXPECT_LT(worst, 1e-6) << c.name;
    }
}

TEST(Prelisten, StopsAtTheLimitAndAtADamagedFilesEnd) {
    test::TempDir dir;
    const std::string path = dir.file("tone.wav");
    ASSERT_EQ(test::RunChild({"sox", "-R", "-n", "-r", "8000", "-b", "16", path, "synth", "1", "sine", "300"})
                  .status,
              0);
    platform::WaveData data;
    // The file has 8000 frames, one second at 8000 Hz, so it is the limit that ends the decoding
    // here.
    ASSERT_TRUE(audio::files::AudioFileDecode(Spec(path), 1000, &data));
    EXPECT_EQ(data.samples[0].size(), 1000u);
    // Cut short: the header still says 8,000 frames; the frames that are there play.
    const std::string cut = dir.file("cut.wav");
    const test::ChildResult head = test::RunChild({"head", "-c", "2044", path});
    FILE* f = std::fopen(cut.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(head.out.data(), 1, head.out.size(), f);
    std::fclose(f);
    audio::AudioFileHeaderInfo info;
    // The data offset is read from the whole file, whose header the cut copy shares. What follows
    // the header in the 2044 bytes is 16-bit mono, two bytes a frame; a 44-byte header would leave
    // 1000 frames.
    ASSERT_TRUE(audio::AudioFileGetInfo(Spec(path), &info));
    ASSERT_TRUE(audio::files::AudioFileDecode(Spec(cut), 1 << 20, &data));
    EXPECT_EQ(data.samples[0].size(), size_t(2044 - info.data_offset) / 2);
    // Not an audio file at all.
    const std::string text = dir.file("notes.wav");
    f = std::fopen(text.c_str(), "wb");
    std::fputs("not a sound", f);
    std::fclose(f);
    // The .wav extension alone is not enough: the content has to be recognised too.
    EXPECT_FALSE(audio::files::AudioFileDecode(Spec(text), 1 << 20, &data));
}

TEST(Prelisten, PlaysAnAiffFileThroughTheNotificationPlayer) {
    test::TempDir dir;
    const std::string path = dir.file("loop.aif");
    ASSERT_EQ(test::RunChild({"sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "2", path, "synth", "0.5",
                              "sine", "440"})
                  .status,
              0);
    platform::WaveData heard;
    // The sink receives the sound the player is given, and the test reads it right after the call.
    // It refers to the local `heard`, so it is taken out again before that variable goes away.
    platform::SetNotificationSoundSink([&](const platform::WaveData& d) { heard = d; });
    EXPECT_TRUE(audio::files::AudioFilePrelisten(Spec(path)));
    platform::SetNotificationSoundSink(nullptr);
    EXPECT_EQ(heard.rate, 44100);
    EXPECT_EQ(heard.channels, 2);
    // Half a second at 44100 Hz is 22050 frames in each channel, so nothing was cut on the way to
    // the player.
    EXPECT_EQ(heard.samples[0].size(), 22050u);
}
