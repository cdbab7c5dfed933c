/*
 * Drives the sampler with MIDI events and parameter values and measures the sound for pitch, level
 * and release time. Other tests look past the audio at the voice count, the event ring and the
 * lengths derived from the sample rate. Parameters are set by index and stay in force until
 * changed or reset, so the order of steps within a test matters.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "render_fixture.h"

namespace {

using namespace sampler_test;

TEST_F(SamplerRenderTest, PitchFollowsKeyTuneAndBend) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> params;
        int key;
        // 0 is a real value, the wheel fully down, so "none" needs a negative number.
        int bend; // -1 none, else the 14-bit value
        double cents;
    } cases[] = {
        {"key 60", {}, 60, -1, 0},
        {"key 67", {}, 67, -1, 700},
        {"coarse -12", {{13, -12}}, 60, -1, -1200},
        {"fine +50", {{14, 50}}, 60, -1, 50},
        {"bend down linked, range 2", {{6, 2}, {7, -1}}, 60, 0, -200},
        {"bend down 12", {{6, 2}, {7, 12}}, 60, 0, -1200},
        {"bend +4096 at 12", {{6, 12}}, 60, 8192 + 4096, 600},
    };
    for (const Case& c : cases) {
        // Clears what the case before has set. The cases without a bend come first, so they do not
        // depend on a wheel position left by another case.
        plugin_->ResetParameters(false);
        for (auto [index, value] : c.params)
            plugin_->SetParameterValue(index, value);
        Restart();
        std::vector<Event> ev;
        // MIDI sends the low seven bits first: 12288 becomes 0 and 96.
        if (c.bend >= 0) ev.push_back({0, 0xE0, uint8_t(c.bend & 0x7F), uint8_t(c.bend >> 7)});
        ev.push_back({0, 0x90, uint8_t(c.key), 100});
        const auto out = Render(ev, 12);
        // Measured after the 25 ms glide.
        EXPECT_NEAR(Cents(Frequency(out, 4800, out.size())), c.cents, 2.0) << c.what;
        Render({{position_, 0xB0, 123, 0}}, 1);
    }
}

TEST_F(SamplerRenderTest, LevelsFollowVolumeVelocityAndKeyScale) {
    plugin_->SetParameterValue(4, 0);
    // Frames 2048 to 10240 leave out the attack and stay clear of the note-off at frame 12287.
    const double full = Rms(Note(60, 127), 2048, 10240);
    Restart();
    plugin_->SetParameterValue(4, -6);
    EXPECT_NEAR(Db(Rms(Note(60, 127), 2048, 10240), full), -6.0, 0.05);
    Restart();
    // Level Fixed -60 and via Vel 0: velocity 64 lies 14.9 dB below velocity 127.
    EXPECT_NEAR(Db(Rms(Note(60, 64), 2048, 10240), Rms(Note(60, 127), 2048, 10240)), -14.9, 0.05);
    Restart();
    // The volume is still -6 here. Both levels compared below share it, so it cancels out.
    plugin_->SetParameterValue(5, 12);
    const double k60 = Rms(Note(60, 127), 2048, 10240);
    Restart();
    EXPECT_NEAR(Db(Rms(Note(48, 127), 2048, 10240), k60), -2.4, 0.05);
}

TEST_F(SamplerRenderTest, ReleaseFallsTwentyDecibelsInTheReleaseTime) {
    plugin_->SetParameterValue(54, 64); // E(64) = 644 ms
    const auto out = Render({{0, 0x90, 60, 127}, {4800, 0x80, 60, 0}}, 60);
    // The note's steady level, taken up to the note-off at frame 4800.
    const double before = Rms(out, 2400, 4800);
    // The envelope of 10 ms windows: where it first lies 20 dB below the held level.
    size_t at = 0;
    // Windows of 480 frames move on by 48, which is 1 ms. The time is taken at the window's
    // centre, w + 240, so 644 ms corresponds to frame 4800 + 30912 = 35712, well inside the 61440
    // rendered.
    for (size_t w = 4800; w + 480 < out.size(); w += 48)
        if (Db(Rms(out, w, w + 480), before) <= -20.0) {
            at = w + 240;
            break;
        }
    // at stays 0 if the level never falls that far.
    ASSERT_GT(at, 0u);
    EXPECT_NEAR((double(at) - 4800) / kRate * 1000.0, 644.0, 12.0);
}

TEST_F(SamplerRenderTest, VoicesStealHoldAndAllNotesOff) {
    // Voices 1 in poly mode: a second key steals the first with the fast release.
    plugin_->SetParameterValue(9, 1);
    // 192 frames are 4 ms at 48 kHz.
    EXPECT_EQ(plugin_->fast_release(), 192);
    // The second key starts with the third block, which leaves 1024 frames for the stolen voice to
    // finish its 192-frame release before the voices are counted.
    Render({{0, 0x90, 60, 127}, {2048, 0x90, 72, 127}}, 3);
    EXPECT_EQ(plugin_->active_voices(), 1);
    Render({{position_, 0xB0, 123, 0}}, 1);
    EXPECT_EQ(plugin_->active_voices(), 0);

    plugin_->SetParameterValue(9, 16);
    // The sustain pedal holds released notes; pedal up releases them.
    Render({{position_, 0xB0, 64, 127}, {position_ + 10, 0x90, 60, 127}, {position_ + 500, 0x80, 60, 0}}, 8);
    // The note-off came at frame 500, yet the voice is still there after eight blocks because the
    // pedal is down.
    EXPECT_EQ(plugin_->active_voices(), 1);
    Render({{position_, 0xB0, 64, 0}}, 8);
    EXPECT_EQ(plugin_->active_voices(), 0);

    // All notes off silences the block where it falls.
    const int32_t t = position_;
    Render({{t, 0x90, 60, 127}, {t, 0x90, 64, 127}}, 2);
    const auto out = Render({{position_ + 100, 0xB0, 123, 0}}, 2);
    // Exactly 0.0 means that each sample from frame 256 on is zero, with no release tail.
    EXPECT_EQ(Rms(out, 256, out.size()), 0.0);
}

TEST_F(SamplerRenderTest, FullRingKeepsEveryNoteOff) {
    // 300 events in one block: 150 note-ons, then their note-offs.
    std::vector<mizar::audio::PluginMidiEvent> list;
    // Keys wrap at 128, so keys 0 to 21 are struck twice and also get two note-offs.
    for (int i = 0; i < 150; ++i) {
        mizar::audio::PluginMidiEvent e;
        e.position = i;
        e.status = 0x90;
        e.data1 = uint8_t(i % 128);
        e.data2 = 100;
        list.push_back(e);
    }
    for (int i = 0; i < 150; ++i) {
        mizar::audio::PluginMidiEvent e;
        e.position = 500 + i;
        e.status = 0x80;
        e.data1 = uint8_t(i % 128);
        list.push_back(e);
    }
    // Queued directly instead of through Render, so the ring can be counted before Process empties
    // it.
    plugin_->QueueEvents(list.data(), int32_t(list.size()), 0);
    EXPECT_EQ(plugin_->ring().Count(), 300);
    Render({}, 4);
    EXPECT_EQ(plugin_->ring().Count(), 0);
    // A lost note-off would leave its voice sounding here.
    EXPECT_EQ(plugin_->active_voices(), 0);
}

TEST_F(SamplerRenderTest, RingRefusesNoteOnsWhenFullButNeverNoteOffs) {
    SamplerEventRing& ring = plugin_->ring();
    for (int i = 0; i < kSamplerRingSize; ++i)
        ASSERT_TRUE(ring.Push({i, 0, 0x90, 0, 60, 100}));
    // A full ring turns away a note-on and an ordinary controller, and counts both as refused. A
    // note-off and controller 123, all notes off, still get in, as losing one of them could leave
    // notes sounding.
    EXPECT_FALSE(ring.Push({300, 0, 0x90, 0, 61, 100}));
    EXPECT_FALSE(ring.Push({300, 0, 0xB0, 0, 1, 100}));
    EXPECT_TRUE(ring.Push({301, 0, 0x80, 0, 60, 0}));
    EXPECT_TRUE(ring.Push({302, 0, 0xB0, 0, 123, 0}));
    EXPECT_EQ(plugin_->ring_refused(), 2);
}

TEST(SamplerSlices, SliceLengthFollowsTheRate) {
    SamplerStateReset();
    // The fast release stays at 4 ms: 44100 * 0.004 = 176.4 gives 176, and 96000 gives 384. The
    // slice doubles from 96 to 192 kHz, so it lasts the same time at both.
    for (auto [rate, slice, fast] : {std::tuple{44100, 128, 176}, {96000, 256, 384}, {192000, 512, 768}}) {
        std::unique_ptr<SamplerPlugin> p(SamplerPluginCreate(0));
        ASSERT_EQ(p->OpenPlugin(1024, rate, 1024), 0);
        EXPECT_EQ(p->slice_length(), slice) << rate;
        EXPECT_EQ(p->fast_release(), fast) << rate;
    }
    SamplerStateReset();
}

TEST_F(SamplerRenderTest, SoxMeasuresTheRenderedPitch) {
    const auto out = Note(67, 127, 24);
    const std::string wav = (dir_ / "out.wav").string();
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // Skips 4800 frames at each end, so the attack and the note-off stay out of the file.
    sf_writef_float(f, out.data() + 4800, sf_count_t(out.size() - 9600));
    // Closing completes the file, which sox opens next.
    sf_close(f);
    // sox prints its statistics on stderr, hence the redirection into the pipe.
    const std::string cmd = "sox '" + wav + "' -n stat 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256];
    double rough = 0;
    while (std::fgets(line, sizeof line, p))
        if (std::sscanf(line, "Rough frequency: %lf", &rough) == 1) break;
    pclose(p);
    // sox's rough estimate counts zero crossings: within a few hertz of 392 Hz.
    EXPECT_NEAR(rough, kKey60 * std::pow(2.0, 7.0 / 12), 4.0);
}

} // namespace

namespace {

TEST_F(SamplerRenderTest, StopHookEndsTheVoicesOfEverySampler) {
    std::unique_ptr<SamplerPlugin> other(SamplerPluginCreate(0)); // made later, installs the hook again
    Render({{0, 0x90, 60, 100}}, 1);
    ASSERT_EQ(plugin_->active_voices(), 1);
    ASSERT_TRUE(Sampler().stop_voices);
    // Called with the first sampler's instrument although the second one set the hook last. The
    // voices must be gone at once, without another block being processed.
    Sampler().stop_voices(plugin_->instrument());
    EXPECT_EQ(plugin_->active_voices(), 0);
}

} // namespace
