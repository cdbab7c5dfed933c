/*
 * Gives each test its own directory, sampler state and open plug-in, and turns lists of timed
 * events into sample vectors that the static helpers measure. Render is the centre: it cuts time
 * into blocks, queues the events of each and moves position_ on, and Note and Restart are built on
 * it. A test may keep the sine instrument that SetUp installs, or build one with NewInstrument,
 * AddSample and AddZone and finish with Use. Times count from the start of the fixture, not from
 * the start of a Render call.
 */
#pragma once
// The offline render fixture of the sampler's tests: a plug-in opened at 1024 frames and 48 kHz,
// events queued per block through the host's interface, and measurements of pitch and level.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/plugin_interface.h"
#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/keymap.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/sampler_state.h"

namespace sampler_test {

using namespace mizar::sampler;
namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr int kBlock = 1024;
// The pitch of key 60 in equal temperament, nine semitones below A at 440 Hz: 440 * 2^(-9/12).
constexpr double kKey60 = 261.6255653;

// time is a frame on the same running count as position_. A time already past is played at the
// start of the next block, so 0 means "at once" in later renders too.
struct Event {
    int32_t time;
    uint8_t status, d1, d2;
};

// Renders through the plug-in's interface: events queued per block, blocks of 1024 at 48 kHz.
class SamplerRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run side by side out of each other's files.
        dir_ = fs::temp_directory_path() / ("mizar-sampler-render-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        // Set before the state is reset and the plug-in created, so that both start with the
        // test's own directory as MIZAR_HOME.
        setenv("MIZAR_HOME", dir_.c_str(), 1);
        SamplerStateReset();
        plugin_.reset(SamplerPluginCreate(0));
        // A fatal failure here makes gtest skip the test body; TearDown still runs.
        ASSERT_EQ(plugin_->OpenPlugin(kBlock, kRate, kBlock), 0);
        plugin_->SetChannelCounts(0, 2);
        plugin_->SetInstrument(SineInstrument());
    }
    void TearDown() override {
        // The plug-in goes first, while the shared state and the directory still exist.
        plugin_.reset();
        SamplerStateReset();
        fs::remove_all(dir_);
    }

    // A 3-second sine at the pitch of key 60, made by sox, mapped over every key with root 60.
    SamplerInstrument* SineInstrument() {
        const std::string wav = (dir_ / "sine.wav").string();
        const std::string cmd =
            "sox -q -n -r 48000 -b 16 -c 1 '" + wav + "' synth 3 sine 261.6255653 2>/dev/null";
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
        // void.
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        SF_INFO info{};
        SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
        EXPECT_NE(f, nullptr);
        // Two frames more than the file holds. calloc leaves them at zero, so a read just past the
        // end finds silence.
        auto* frames = static_cast<float*>(std::calloc(size_t(info.frames) + 2, sizeof(float)));
        sf_readf_float(f, frames, info.frames);
        sf_close(f);
        SamplerInstrument* in = SamplerInstrumentConstruct(true);
        SamplerZone* z = SamplerZoneConstruct(0, nullptr);
        SamplerSample* s = SamplerSampleConstruct(nullptr, nullptr);
        EXPECT_TRUE(SamplerKeyMapAllocate(in));
        z->set_u8(zone::kKeyLow, 0);
        z->set_u8(zone::kKeyHigh, 127);
        z->set_u8(zone::kKeyNote, 60);
        z->set_u32(zone::kSampleEnd, uint32_t(info.frames));
        s->set_u32(sample::kFrames, uint32_t(info.frames));
        s->set_u32(sample::kRate, kRate);
        s->set_u32(sample::kBits, 16);
        s->set_u32(sample::kChannels, 1);
        s->set_u32(sample::kChannelsUsed, 1);
        // The buffer now belongs to the sample and must not be freed here.
        s->memory.float_memory = frames;
        z->sample = s;
        SamplerInstrumentAddObject(in, z, false);
        SamplerInstrumentAddObject(in, s, false);
        // Set by hand, as the frames are already in memory and SamplerInstrumentOpen is not called
        // here.
        in->open_count = 1;
        // Comes last, once the zone has its key range and its sample.
        SamplerBuildKeyMap(in);
        return in;
    }

    // Renders `blocks` blocks; the left channel.
    std::vector<float> Render(const std::vector<Event>& events, int blocks,
                              std::vector<float>* right_out = nullptr) {
        std::vector<float> left(size_t(blocks) * kBlock);
        std::vector<float> right(size_t(blocks) * kBlock);
        // A cursor that only moves forward, so events must be sorted by time: a late event in
        // front holds back those behind it. Events after the last block are dropped.
        size_t next = 0;
        for (int b = 0; b < blocks; ++b) {
            const int32_t start = position_;
            std::vector<mizar::audio::PluginMidiEvent> list;
            while (next < events.size() && events[next].time < start + kBlock) {
                mizar::audio::PluginMidiEvent e;
                // Turns the running time into an offset within the block. From position 0, time
                // 4800 falls in the block starting at 4096, at offset 704.
                e.position = std::max(0, events[next].time - start);
                e.status = events[next].status;
                e.data1 = events[next].d1;
                e.data2 = events[next].d2;
                list.push_back(e);
                ++next;
            }
            if (!list.empty()) plugin_->QueueEvents(list.data(), int32_t(list.size()), 0);
            float* outs[2] = {left.data() + size_t(b) * kBlock, right.data() + size_t(b) * kBlock};
            plugin_->Process(nullptr, outs, start, kBlock, nullptr, 0);
            position_ += kBlock;
        }
        if (right_out) *right_out = std::move(right);
        return left;
    }

    // Frequency by interpolated rising zero crossings of [from, to).
    static double Frequency(const std::vector<float>& x, size_t from, size_t to) {
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t i = from + 1; i < to; ++i)
            if (x[i - 1] < 0 && x[i] >= 0) {
                // A straight line between the two samples gives the fraction: -0.1 followed by 0.3
                // crosses a quarter of the way from i - 1 to i.
                const double t = double(i - 1) + x[i - 1] / double(x[i - 1] - x[i]);
                if (first < 0)
                    first = t;
                else
                    ++crossings;
                last = t;
            }
        // The first crossing only starts the clock, so crossings counts whole periods: 10 periods
        // over 1000 frames are 480 Hz. With fewer than two crossings the result is 0. The formula
        // assumes kRate, so output at another rate must be scaled by that rate / kRate.
        return crossings > 0 ? crossings * kRate / (last - first) : 0.0;
    }
    // Distance from key 60 in hundredths of a semitone: 392 Hz gives about 700. A frequency of 0
    // gives minus infinity, which fails a near comparison.
    static double Cents(double f) { return 1200.0 * std::log2(f / kKey60); }
    static double Rms(const std::vector<float>& x, size_t from, size_t to) {
        double s = 0;
        for (size_t i = from; i < to; ++i)
            s += double(x[i]) * x[i];
        return std::sqrt(s / double(to - from));
    }
    // Takes levels, not powers: half the level is about -6 dB.
    static double Db(double a, double b) { return 20.0 * std::log10(a / b); }

    // The note-off falls on the last frame of the last block, so the returned samples hold the
    // sounding note and its release runs into the next Render.
    std::vector<float> Note(int key, int velocity, int blocks = 12) {
        return Render({{position_, 0x90, uint8_t(key), uint8_t(velocity)},
                       {position_ + blocks * kBlock - 1, 0x80, uint8_t(key), 0}},
                      blocks);
    }
    // The empty block after the flush is thrown away, so the next render does not include it. It
    // still moves position_ on by 1024.
    void Restart() {
        plugin_->Flush();
        Render({}, 1);
    }

    // A sample of float frames at 48 kHz in `in` (the instrument keeps the memory).
    static SamplerSample* AddSample(SamplerInstrument* in, const std::vector<float>& data, int channels = 1) {
        SamplerSample* s = SamplerSampleConstruct(nullptr, nullptr);
        // data is interleaved, so its size must be a multiple of channels: 96000 floats in two
        // channels are 48000 frames.
        const size_t frames = data.size() / size_t(channels);
        auto* mem = static_cast<float*>(std::calloc(data.size() + 2 * size_t(channels), sizeof(float)));
        std::copy(data.begin(), data.end(), mem);
        s->set_u32(sample::kFrames, uint32_t(frames));
        s->set_u32(sample::kRate, kRate);
        s->set_u32(sample::kBits, 16);
        s->set_u32(sample::kChannels, uint32_t(channels));
        s->set_u32(sample::kChannelsUsed, uint32_t(channels));
        s->memory.float_memory = mem;
        SamplerInstrumentAddObject(in, s, false);
        return s;
    }
    static std::vector<float> Sine(double hz, int frames, double amplitude = 0.5) {
        std::vector<float> x(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i)
            x[size_t(i)] = float(amplitude * std::sin(2 * M_PI * hz * i / kRate));
        return x;
    }
    // A zone over all keys with root 60 playing `s`, in group `g` (or none).
    static SamplerZone* AddZone(SamplerInstrument* in, SamplerSample* s, SamplerGroup* g = nullptr) {
        SamplerZone* z = SamplerZoneConstruct(0, nullptr);
        z->set_u8(zone::kKeyLow, 0);
        z->set_u8(zone::kKeyHigh, 127);
        z->set_u8(zone::kKeyNote, 60);
        // Reads the length from the sample, which therefore needs its frame count first, as
        // AddSample provides.
        z->set_u32(zone::kSampleEnd, s->frames());
        z->sample = s;
        z->group = g;
        SamplerInstrumentAddObject(in, z, false);
        return z;
    }
    static SamplerInstrument* NewInstrument() {
        SamplerInstrument* in = SamplerInstrumentConstruct(true);
        EXPECT_TRUE(SamplerKeyMapAllocate(in));
        in->open_count = 1;
        return in;
    }
    // Call it after the zones are complete. It replaces the instrument in the plug-in and restarts
    // it, so the next Render begins with the new one.
    void Use(SamplerInstrument* in) {
        SamplerBuildKeyMap(in);
        plugin_->SetInstrument(in);
        Restart();
    }
    // The amplitude of the component at `hz` in [from, to): a direct DFT bin under a Hann window,
    // so that neighbouring tones leak little.
    static double Amplitude(const std::vector<float>& x, size_t from, size_t to, double hz) {
        // Correlating with both cosine and sine makes the result independent of the tone's phase.
        // Dividing by the sum of the window and doubling scales it so that a pure sine of
        // amplitude 0.5 gives about 0.5.
        double re = 0, im = 0, sum = 0;
        const double n = double(to - from);
        for (size_t i = from; i < to; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i - from) / n);
            const double w = 2 * M_PI * hz * double(i) / kRate;
            re += hann * x[i] * std::cos(w);
            im += hann * x[i] * std::sin(w);
            sum += hann;
        }
        return 2.0 * std::hypot(re, im) / sum;
    }

    fs::path dir_;
    std::unique_ptr<SamplerPlugin> plugin_;
    // The running sample count handed to Process. Only Render advances it, so a test that
    // processes blocks by itself must keep its own count.
    int32_t position_ = 0;
};

} // namespace sampler_test
