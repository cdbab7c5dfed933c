/*
 * Plays purpose-built samples through the plug-in and judges the output by its numbers: where a
 * loop joins, how much interpolation adds beside a tone, which side a channel lands on, and
 * whether saved instruments still play in tune. The tests share one path: fill an instrument, hand
 * it to the plug-in, render blocks, then measure a stretch of the result. Preferences such as
 * sr_conversion and streaming_on sit in the shared Sampler() state, so they are set before the
 * notes they should affect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render_fixture.h"
#include "sampler/load_multiple.h"
#include "sampler/sample_memory.h"

namespace {

using namespace sampler_test;

// One second at 48 kHz, and also the scale of the ramp. Source frame i holds i / 48000, so
// multiplying a sample by kRampFrames gives its frame number back: 0.25 is frame 12000.
constexpr int kRampFrames = 48000;

// A ramp looped over 10,000..20,000: each output frame tells which source frames were read.
class SamplerLoopTest : public SamplerRenderTest {
protected:
    // Key 60 is the zone's root, so the source advances one frame per output frame and a position
    // in the output can be read as a position in the ramp. The loop fields must be written before
    // Use, which builds the key map and passes the instrument on.
    void Play(int crossfade_ms, bool equal_power) {
        std::vector<float> ramp(kRampFrames);
        for (int i = 0; i < kRampFrames; ++i)
            ramp[size_t(i)] = float(i) / kRampFrames;
        SamplerInstrument* in = NewInstrument();
        SamplerZone* z = AddZone(in, AddSample(in, ramp));
        z->set_u32(zone::kLoopStart, 10000);
        z->set_u32(zone::kLoopEnd, 20000);
        z->set_u32(zone::kLoopCrossfade, uint32_t(crossfade_ms));
        z->set_u8(zone::kLoopFlags, uint8_t(zone::kLoopOn | (equal_power ? zone::kLoopEqualPower : 0)));
        Use(in);
        // 24 blocks are 24576 frames, enough to pass the loop end at 20000 once but not to reach
        // it a second time near 30000.
        out_ = Render({{position_, 0x90, 60, 127}}, 24);
        // The voice's gain, from a frame before the loop (frames come one frame late).
        gain_ = out_[1000] / (999.0f / kRampFrames);
    }
    // Source frames per output frame step, in ramp units.
    double Step(size_t i) const { return (out_[i + 1] - out_[i]) / gain_ * kRampFrames; }
    std::vector<float> out_;
    // Dividing by this removes velocity and volume, which leaves plain ramp positions. Play has to
    // run first, as the value is zero until then.
    double gain_ = 0;
};

TEST_F(SamplerLoopTest, WithoutCrossfadeTheLoopJumps) {
    Play(0, false);
    double lowest = 0;
    for (size_t i = 19000; i < 21000; ++i)
        lowest = std::min(lowest, Step(i));
    // Source frame 19999 is followed by frame 10000, a step of -9999. Everywhere else in the range
    // the step is about +1.
    EXPECT_NEAR(lowest, -10000.0 + 1, 2.0);
}

TEST_F(SamplerLoopTest, CrossfadeJoinsTheLoopOverItsLength) {
    Play(5, false); // 5 ms at 48 kHz: 240 frames, both loop points 240 frames earlier
    int steep = 0;
    double lowest = 0;
    for (size_t i = 19000; i < 21000; ++i) {
        lowest = std::min(lowest, Step(i));
        if (Step(i) < -10.0) ++steep;
    }
    // The fade loses 10000 frames over 240 steps while the ramp itself still climbs by 1 each
    // time: about -41.7 + 1 = -40.7 a step. That counts as steep (below -10) yet stays above -45,
    // where a bare jump would give -9999.
    EXPECT_GT(lowest, -45.0) << "no jump: the loop end fades into the loop start";
    EXPECT_NEAR(steep, 240, 1);
    // Half-way (stream frame 19,760 + 120, one frame late): half of each side.
    const double mid = out_[19760 + 120 + 1] / gain_ * kRampFrames;
    // Frames 9880 and 19880 at half weight each give 14880.
    EXPECT_NEAR(mid, 0.5 * (9760 + 120) + 0.5 * (19760 + 120), 2.0);
}

TEST_F(SamplerLoopTest, EqualPowerCrossfadeKeepsTheMiddleUp) {
    Play(5, true);
    const double mid = out_[19760 + 120 + 1] / gain_ * kRampFrames;
    // 12/17 is about 0.706, close to the square root of one half. With that weight on both sides
    // the middle is 29760 * 12 / 17 = 21007, well above the 14880 of the linear fade.
    EXPECT_NEAR(mid, 12.0 / 17 * ((9760 + 120) + (19760 + 120)), 3.0);
}

// The residual beside the fundamental of a 5 kHz sine played a fifth up.
class SamplerInterpolationTest : public SamplerRenderTest {
protected:
    // Takes the power of the whole signal, subtracts the tone's power a * a / 2, and gives what is
    // left in decibels relative to the tone. With a = 0.5 the tone has 0.125; a total of 0.12625
    // leaves 0.00125, which is -20 dB. The floor of 1e-20 keeps log10 finite when rounding brings
    // the difference to zero or below.
    double ResidualDb(int conversion) {
        Sampler().prefs.sr_conversion = uint8_t(conversion);
        SamplerInstrument* in = NewInstrument();
        AddZone(in, AddSample(in, Sine(5000.0, kRate * 2)));
        Use(in);
        const auto out = Render({{position_, 0x90, 67, 127}}, 24);
        const double hz = 5000.0 * std::pow(2.0, 7.0 / 12);
        // Both measures must cover the same frames, or the subtraction below would compare
        // different signals.
        const double a = Amplitude(out, 4800, 4800 + 16384, hz);
        const double rms = Rms(out, 4800, 4800 + 16384);
        return 10.0 * std::log10(std::max(rms * rms - a * a / 2, 1e-20) / (a * a / 2));
    }
};

TEST_F(SamplerInterpolationTest, BestLeavesLessBesideTheTone) {
    const double normal = ResidualDb(0);
    const double best = ResidualDb(1);
    EXPECT_LT(normal, -20.0);
    EXPECT_LT(best, normal - 6.0) << "normal " << normal << " dB, best " << best << " dB";
}

} // namespace

namespace {

TEST_F(SamplerRenderTest, StereoSamplePlaysEachChannelOnItsSide) {
    // Played a fifth up, 261.6 Hz becomes 392 Hz and 392 Hz becomes 587.3 Hz. The left tone thus
    // lands on the right tone's unshifted pitch, so the amplitudes below are taken at the shifted
    // pitches.
    const auto left = Sine(kKey60, kRate), right = Sine(392.0, kRate);
    std::vector<float> frames;
    for (size_t i = 0; i < left.size(); ++i) {
        frames.push_back(left[i]);
        frames.push_back(right[i]);
    }
    SamplerInstrument* in = NewInstrument();
    AddZone(in, AddSample(in, frames, 2));
    Use(in);
    for (int conversion : {0, 1}) {
        Sampler().prefs.sr_conversion = uint8_t(conversion);
        Restart();
        std::vector<float> r;
        const auto l = Render({{position_, 0x90, 67, 127}}, 16, &r);
        // The note above has no note-off, so this ends it before the next conversion is tried.
        Render({{position_, 0xB0, 123, 0}}, 1);
        const double up = std::pow(2.0, 7.0 / 12);
        EXPECT_GT(Amplitude(l, 4800, 14400, kKey60 * up), 0.05) << conversion;
        EXPECT_LT(Amplitude(l, 4800, 14400, 392.0 * up), 1e-3) << conversion;
        EXPECT_GT(Amplitude(r, 4800, 14400, 392.0 * up), 0.05) << conversion;
        EXPECT_LT(Amplitude(r, 4800, 14400, kKey60 * up), 1e-3) << conversion;
    }
}

// Files from sox at several rates, depths and channel counts, mapped by the key notes in their
// names, saved as an instrument, read back from the file and played: each key sounds at the
// pitch of its zone's root shifted by its distance from it, whole loads and streaming alike.
// An A-law WAVE, which the sampler does not read, stays silent instead of sounding its bytes.
TEST_F(SamplerRenderTest, MappedFilesSavedAndReadBackPlayAtTheirPitches) {
    // The number in the name must equal key: the mapping takes the root from the name, while the
    // sine's pitch is computed from key.
    struct File {
        const char* name;
        int key, rate, bits, channels;
        const char* encoding;
    } files[] = {{"piano36.wav", 36, 22050, 8, 1, "unsigned-integer"},
                 {"piano48.wav", 48, 44100, 16, 1, "signed-integer"},
                 {"piano60.aiff", 60, 48000, 24, 2, "signed-integer"},
                 {"piano72.wav", 72, 96000, 32, 2, "floating-point"},
                 {"piano84.aif", 84, 32000, 32, 1, "signed-integer"},
                 {"piano96.aiff", 96, 11025, 8, 2, "signed-integer"},
                 {"piano108.wav", 108, 88200, 24, 2, "signed-integer"}};
    const fs::path audio = dir_ / "audio";
    fs::create_directories(audio);
    std::vector<mizar::app::FileSpec> specs;
    for (const File& f : files) {
        const double hz = 440.0 * std::pow(2.0, (f.key - 69) / 12.0);
        const std::string cmd = "sox -q -n -r " + std::to_string(f.rate) + " -b " + std::to_string(f.bits) +
                                " -e " + f.encoding + " -c " + std::to_string(f.channels) + " '" +
                                (audio / f.name).string() + "' synth 4 sine " + std::to_string(hz) +
                                " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        specs.push_back(mizar::app::FileSpec{0, audio.string() + "/", f.name});
    }
    SamplerInstrument* made = SamplerInstrumentConstruct(true);
    ASSERT_EQ(SamplerLoadMultipleFiles(made, specs, kMapAuto), 7);
    const mizar::app::FileSpec saved{0, dir_.string() + "/", "Piano.kvq"};
    ASSERT_EQ(SamplerInstrumentSave(made, &saved, nullptr), 0);
    // From here on the instrument exists only as the saved file, so what plays below has to come
    // from reading it back.
    delete made;

    for (int streaming : {0, 1}) {
        Sampler().prefs.streaming_on = uint8_t(streaming);
        SamplerInstrument* in = SamplerInstrumentConstruct(true);
        ASSERT_EQ(SamplerInstrumentLoad(in, &saved), 0);
        ASSERT_EQ(SamplerInstrumentOpen(in), 1);
        plugin_->SetInstrument(in);
        Restart();
        // Keys around each border between zones. A key midway between two roots belongs to the
        // lower one: 42 is six from both 36 and 48 and plays 36, while 43 already plays 48.
        const struct {
            int key, root;
        } notes[] = {{30, 36}, {42, 36}, {43, 48},  {48, 48},   {54, 48},   {55, 60},  {60, 60},
                     {66, 60}, {67, 72}, {72, 72},  {78, 72},   {79, 84},   {84, 84},  {90, 84},
                     {91, 96}, {96, 96}, {102, 96}, {103, 108}, {108, 108}, {115, 108}};
        for (const auto& n : notes) {
            const auto out = Note(n.key, 127, 16);
            for (int b = 0; b < 4; ++b)
                Render({}, 1); // the release
            // The root cancels out, leaving the equal-tempered pitch of the key: for key 43 and
            // root 48 the exponents -21/12 and -5/12 add up to -26/12.
            const double want =
                440.0 * std::pow(2.0, (n.root - 69) / 12.0) * std::pow(2.0, (n.key - n.root) / 12.0);
            EXPECT_NEAR(1200.0 * std::log2(Frequency(out, 4800, 14400) / want), 0.0, 3.0)
                << "key " << n.key << (streaming ? " streaming" : "");
            EXPECT_GT(Rms(out, 4800, 14400), 0.05) << "key " << n.key;
        }
        // The plug-in has to let go of the instrument before it is closed and deleted here.
        plugin_->SetInstrument(nullptr);
        SamplerInstrumentClose(in);
        delete in;
    }

    const std::string alaw = (audio / "alaw72.wav").string();
    ASSERT_EQ(
        std::system(
            ("sox -q -n -r 48000 -b 8 -e a-law -c 1 '" + alaw + "' synth 4 sine 523.25 2>/dev/null").c_str()),
        0);
    SamplerInstrument* in = SamplerInstrumentConstruct(true);
    SamplerLoadMultipleFiles(in, {mizar::app::FileSpec{0, audio.string() + "/", "alaw72.wav"}}, kMapAuto);
    SamplerInstrumentOpen(in);
    plugin_->SetInstrument(in);
    Restart();
    // 523.25 Hz is the pitch of key 72, the key in the file's name. The whole render is measured,
    // attack included, so even a short burst would raise the level.
    EXPECT_LT(Rms(Note(72, 127, 16), 0, 16 * kBlock), 1e-4);
    plugin_->SetInstrument(nullptr);
    SamplerInstrumentClose(in);
    delete in;
}

} // namespace
