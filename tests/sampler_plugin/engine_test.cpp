// The sampler heard through the engine: a note played into the Loopback input passes the
// environment to an Audio Object, reaches its instrument channel holding plug-in entry 4, and the
// "Wave File" device writes it at the key's pitch.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../midiengine/engine_fixture.h"
#include "app/platform/alert.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/instrument_queue.h"
#include "audio/engine/plugin_registry.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/midi_instrument.h"
#include "audio/mixer/midi_strip.h"
#include "midiengine/object_processors.h"
#include "platform/audio/audio_device.h"
#include "platform/core/clock.h"
#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/keymap.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/sampler_state.h"
#include "song/file/services.h"
#include "song/file/song_file.h"

namespace {

using namespace mizar;
using namespace mizar::sampler;
// Names the configuration block, the driver slot and the family byte of the Audio Object. The
// three must agree for a note to find its channel.
constexpr int kFamily = 1;
constexpr double kKey60 = 261.6255653;

// A 3-second sine at key 60's pitch, made by sox, mapped over every key with root 60.
SamplerInstrument* SineInstrument(const std::string& wav) {
    // Without sox this expectation fails, the file does not open and the function returns null,
    // which the caller asserts on. The checks here are EXPECTs because GoogleTest's ASSERTs work
    // only in functions returning void.
    const std::string cmd =
        "sox -q -n -r 48000 -b 16 -c 1 '" + wav + "' synth 3 sine 261.6255653 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return nullptr;
    // Two frames more than the file has, left at zero behind the last real one. The buffer is not
    // freed here, as the sample keeps it through float_memory.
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
    // The zone's end and the sample's length are both in frames and must agree for the whole sine
    // to play.
    z->set_u32(zone::kSampleEnd, uint32_t(info.frames));
    s->set_u32(sample::kFrames, uint32_t(info.frames));
    s->set_u32(sample::kRate, 48000);
    s->set_u32(sample::kBits, 16);
    s->set_u32(sample::kChannels, 1);
    s->set_u32(sample::kChannelsUsed, 1);
    s->memory.float_memory = frames;
    // The link from zone to sample is set by hand, and both objects are also added to the
    // instrument separately.
    z->sample = s;
    SamplerInstrumentAddObject(in, z, false);
    SamplerInstrumentAddObject(in, s, false);
    in->open_count = 1;
    // Built last, when the zone has its key range and belongs to the instrument.
    SamplerBuildKeyMap(in);
    return in;
}

// Frequency by interpolated rising zero crossings of [from, to).
double Frequency(const std::vector<float>& x, size_t from, size_t to, double rate) {
    double first = -1, last = -1;
    int crossings = 0;
    // Starts one past `from`, because each step also looks at the value before.
    for (size_t i = from + 1; i < to && i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            // The crossing is placed on the straight line between the two values: with -0.2 before
            // and 0.6 after, it lies a quarter of a frame past i - 1.
            const double t = double(i - 1) + x[i - 1] / double(x[i - 1] - x[i]);
            if (first < 0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    // The first crossing opens the count without adding to it, so `crossings` is the number of
    // whole periods between first and last. Fewer than two crossings give 0.
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

class SamplerThroughTheEngine : public enginetest::EngineTest {
protected:
    // Returns void so that ASSERTs can be used inside, which is why the rate comes back through a
    // pointer.
    void PlayKey67(int32_t open_rate, int32_t play_rate, int32_t* file_rate);
};

// Key 67 played from the Loopback input into the "Wave File" device; the sampler opens at
// `open_rate` and the engine then moves to `play_rate` (0: no move); the note must sound at
// key 67's pitch. `file_rate` gets the rate of the file written.
void SamplerThroughTheEngine::PlayKey67(int32_t open_rate, int32_t play_rate, int32_t* file_rate) {
    *file_rate = 0;
    mizar::test::TempDir dir;
    song::file::ResetFileState();
    song::file::FileServices() = song::file::SongFileServices{};
    audio::config::ResetAudioConfig();
    audio::config::AudioConfigInstall();
    uint8_t* h = audio::config::AudioConfigBlockGetOrCreate(kFamily);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> r(
        size_t(audio::config::AudioConfigRecordSizeOfType(audio::config::kTypeInstrument)));
    audio::config::AudioConfigRecordInit(h, r.data(), audio::config::kTypeInstrument, 0);
    ASSERT_NE(audio::config::AudioConfigPutRecord(h, h, r.data()), nullptr);

    ASSERT_EQ(Make(environment::kEnvTypeSequencerInput), 20);
    const int32_t object = Make(17);
    const int32_t input = Make(environment::kEnvTypePhysicalInput);
    SetCable(input, 0, int16_t(object));
    uint8_t* o = Obj(object);
    o[147] = kFamily;
    platform::put_le16(o + 142, 1); // instrument channel 1
    o[145] = 0;                     // MIDI channel 1
    // Checks the wiring before any audio runs: the object's family and channel must lead to the
    // record just put.
    ASSERT_NE(audio::config::AudioObjectChannelRecord(o), nullptr);

    // A copy, because installing the sampler changes this global table. It is put back after the
    // run.
    const audio::PluginFamilies saved = audio::PluginFamilyFactories();
    SamplerPluginInstall();
    SamplerStateReset();
    app::AlertTestReset();
    // Cleared so that a rate remembered from an earlier driver does not decide the one this device
    // opens at.
    audio::AsioRememberedRate() = 0;
    const std::string path = dir.file("out.wav");
    // The path is set before the device is opened below.
    platform::WaveFileDeviceSetPath(path);
    SamplerInstrument* sine = SineInstrument(dir.file("sine.wav"));
    ASSERT_NE(sine, nullptr);
    int32_t overloads = 0;
    {
        audio::AsioDriver d;
        d.asio.driver_name = "Wave File";
        d.asio.outputs_to_use = 2;
        ASSERT_EQ(d.OpenDevice(), 0);
        // Set before the plug-in exists, so the sampler is created at this rate. The later move to
        // `play_rate` then reaches a sampler already in the chain.
        if (open_rate > 0) d.SetSampleRate(open_rate);
        audio::AudioDriverSlotsReset();
        // The slot holds a plain pointer to this local driver, so the slots are reset before the
        // block ends.
        audio::AudioDriverSlotByFamily(kFamily)->driver = &d;
        audio::AudioDriverChainRebuild();
        audio::config::InstallAudioObjectMidiServices();
        audio::MixChannel* c = d.mix.MakeChannel(audio::kKindInstrument, 0);
        ASSERT_NE(c, nullptr);
        audio::PluginInterface* p = nullptr;
        ASSERT_EQ(audio::PluginInstanceCreate(d, &p, audio::kSamplerIndex, 0, 2), 0);
        ASSERT_NE(p, nullptr);
        auto* sampler = static_cast<SamplerPlugin*>(p);
        sampler->SetInstrument(sine);
        ASSERT_TRUE(d.mix.ChainInsert(c, p, 0));
        d.mix.SetRoute(c, 0, 1);
        ASSERT_TRUE(d.mix.RoutingRebuild());
        if (play_rate > 0) {
            d.SetSampleRate(play_rate);
            EXPECT_EQ(sampler->sample_rate(), double(play_rate));
            // The rate change must not cost the sampler its instrument.
            EXPECT_EQ(sampler->instrument(), sine);
        }
        ASSERT_EQ(d.Start(), 0);
        d.Prepare();
        ASSERT_EQ(d.Resume(1), 0);
        midi::OpenMidiPorts();
        ASSERT_TRUE(midi::RealtimeTimerRunning());

        // Note on, MIDI channel 1, key 67, velocity 100. No note off follows, so the note is still
        // held when the engine stops.
        const uint8_t on[] = {0x90, 67, 100};
        platform::MidiLoopbackInject(on, sizeof on);
        // Waits for a number of rendered blocks rather than for a time, so a slow machine still
        // gets enough audio. The limit of 30000 ticks ends the wait if the engine stalls.
        auto wait_blocks = [&](int64_t n) {
            const int64_t until = d.blocks_run.load() + n;
            const uint32_t start = platform::TickCount();
            while (d.blocks_run.load() < until &&
                   !platform::TicksElapsed(start, platform::TickCount(), 30000))
                platform::SleepMilliseconds(2);
        };
        wait_blocks(60);
        overloads = d.mix.Overloads();
        // Taken down from the source on: no more MIDI, then no more blocks, and only then does the
        // plug-in leave the chain, lose its instrument and get released. The driver's slot is
        // emptied before the device closes.
        midi::CloseMidiPorts();
        d.Stop();
        d.mix.ChainRemove(c, p);
        sampler->SetInstrument(nullptr);
        audio::PluginInstanceRelease(d, p);
        audio::AudioDriverSlotsReset();
        audio::AudioDriverChainRebuild();
        d.CloseDevice();
    }
    midi::AudioObjectServices() = midi::AudioObjectHooks{};
    audio::EngineWorkersStop();
    platform::WaveFileDeviceSetPath("");
    audio::PluginFamilyFactories() = saved;

    // The file is read after the device is closed and the driver is gone.
    platform::WaveData wave;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(path, &wave, &error)) << error;
    ASSERT_EQ(wave.channels, 2);
    *file_rate = int32_t(wave.rate);
    // With overloaded blocks the recording says nothing reliable about pitch, so the check is
    // skipped, not failed. `file_rate` is already set, and the caller's check of it still holds.
    if (overloads > 0) GTEST_SKIP() << overloads << " overloaded blocks";
    const std::vector<float>& left = wave.samples[0];
    size_t first = 0;
    while (first < left.size() && left[first] == 0.0f)
        ++first;
    ASSERT_LT(first, left.size()) << "the note never sounded";
    // Past the start and the 25 ms glide, over half a second.
    const size_t from = first + size_t(wave.rate / 10), to = from + size_t(wave.rate / 2);
    ASSERT_LE(to, left.size());
    // Key 67 is seven semitones above key 60, so 700 cents, about 392 Hz. The tolerance of 2 cents
    // is about 0.45 Hz there.
    const double cents = 1200.0 * std::log2(Frequency(left, from, to, double(wave.rate)) / kKey60);
    EXPECT_NEAR(cents, 700.0, 2.0);
}

TEST_F(SamplerThroughTheEngine, ALoopbackNoteRendersIntoTheWaveFileAtTheKeysPitch) {
    int32_t rate = 0;
    // With both rates 0 the device keeps the rate it opened with.
    PlayKey67(0, 0, &rate);
}

// A song at 48 kHz moving the engine from the 44.1 kHz the sampler opened at: the sample keeps
// its pitch at the new rate.
TEST_F(SamplerThroughTheEngine, ANoteKeepsItsPitchAfterTheEngineMovesTo48kHz) {
    int32_t rate = 0;
    PlayKey67(44100, 48000, &rate);
    EXPECT_EQ(rate, 48000);
}

// Two zones, each a sine at its root key: 261.6 Hz on key 60 plays on the main pair, 392 Hz on
// key 72 on its own output "3-4".
SamplerInstrument* TwoOutputInstrument() {
    SamplerInstrument* in = SamplerInstrumentConstruct(true);
    EXPECT_TRUE(SamplerKeyMapAllocate(in));
    // Each tone is played at its zone's root key, so it sounds unshifted at exactly the frequency
    // measured later. The 392 Hz are thus heard from key 72.
    const double hz[2] = {kKey60, 392.0};
    for (int i = 0; i < 2; ++i) {
        const int frames = 48000 * 3;
        auto* data = static_cast<float*>(std::calloc(size_t(frames) + 2, sizeof(float)));
        for (int f = 0; f < frames; ++f)
            data[f] = float(0.5 * std::sin(2 * M_PI * hz[i] * f / 48000.0));
        SamplerSample* s = SamplerSampleConstruct(nullptr, nullptr);
        s->set_u32(sample::kFrames, uint32_t(frames));
        s->set_u32(sample::kRate, 48000);
        s->set_u32(sample::kBits, 16);
        s->set_u32(sample::kChannels, 1);
        s->set_u32(sample::kChannelsUsed, 1);
        s->memory.float_memory = data;
        SamplerZone* z = SamplerZoneConstruct(0, nullptr);
        // The zones are one key wide, 60 and 72, so each note sounds exactly one of them.
        z->set_u8(zone::kKeyLow, uint8_t(60 + 12 * i));
        z->set_u8(zone::kKeyHigh, uint8_t(60 + 12 * i));
        z->set_u8(zone::kKeyNote, uint8_t(60 + 12 * i));
        z->set_u32(zone::kSampleEnd, uint32_t(frames));
        if (i == 1) {
            z->set_u8(zone::kFlags, zone::kOwnOutput);
            // Output pairs count from 0, so 1 is the pair "3-4".
            z->set_u8(zone::kOutput, 1);
        }
        z->sample = s;
        SamplerInstrumentAddObject(in, z, false);
        SamplerInstrumentAddObject(in, s, false);
    }
    in->open_count = 1;
    SamplerBuildKeyMap(in);
    return in;
}

// A tone's amplitude in [from, to) (a Hann-windowed DFT bin).
double ToneLevel(const std::vector<float>& x, size_t from, size_t to, double hz, double rate) {
    double re = 0, im = 0, sum = 0;
    // There is no check against the vector's size: the caller must keep `to` within it.
    for (size_t i = from; i < to; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i - from) / double(to - from));
        re += hann * x[i] * std::cos(2 * M_PI * hz * double(i) / rate);
        im += hann * x[i] * std::sin(2 * M_PI * hz * double(i) / rate);
        sum += hann;
    }
    // Dividing by the window's sum and doubling gives the sine's own amplitude: 0.5 for a sine of
    // 0.5. The phase drops out, since both parts are combined.
    return 2.0 * std::hypot(re, im) / sum;
}

// A sampler of 16 outputs on an instrument channel: the zone on "3-4" reaches an aux channel
// linked to that output and routed to device outputs 3 and 4, and not the main pair; without
// the aux the engine folds it into the main pair, left and right by side.
TEST_F(SamplerThroughTheEngine, AZoneOnOutputsThreeAndFourFeedsTheAuxThatTakesThem) {
    mizar::test::TempDir dir;
    const audio::PluginFamilies saved = audio::PluginFamilyFactories();
    SamplerPluginInstall();
    SamplerStateReset();
    audio::AsioRememberedRate() = 0;
    for (bool linked : {true, false}) {
        const std::string path = dir.file(linked ? "aux.wav" : "fold.wav");
        platform::WaveFileDeviceSetPath(path);
        int32_t overloads = 0;
        {
            audio::AsioDriver d;
            d.asio.driver_name = "Wave File";
            d.asio.outputs_to_use = 4;
            ASSERT_EQ(d.OpenDevice(), 0);
            audio::MixChannel* c = d.mix.MakeChannel(audio::kKindInstrument, 0);
            ASSERT_NE(c, nullptr);
            audio::PluginInterface* p = nullptr;
            ASSERT_EQ(audio::PluginInstanceCreate(d, &p, audio::kSamplerIndex, 0, 16), 0);
            auto* sampler = static_cast<SamplerPlugin*>(p);
            // The instrument is built anew for each pass, as the driver and plug-in are.
            sampler->SetInstrument(TwoOutputInstrument());
            ASSERT_TRUE(d.mix.ChainInsert(c, p, 0));
            d.mix.SetRoute(c, 0, 1);
            audio::MixChannel* aux = d.mix.MakeChannel(audio::kKindAux, 0);
            ASSERT_NE(aux, nullptr);
            ASSERT_TRUE(d.mix.SetMode(aux, 1));
            // Outputs count from 0 here, so 2 and 3 are the device's third and fourth.
            d.mix.SetRoute(aux, 2, 3);
            if (linked) {
                const audio::ChannelLink link{audio::kKindInstrument, 2, p};
                ASSERT_EQ(d.LinkChannel(audio::kKindAux, 0, &link), 0);
            }
            ASSERT_TRUE(d.mix.RoutingRebuild());
            // One bit per output: 0xf is the first four, 0x3 the main pair alone. Without a link
            // the sampler is not asked for outputs 3 and 4.
            EXPECT_EQ(p->output_mask, linked ? 0xfu : 0x3u);
            ASSERT_EQ(d.Start(), 0);
            d.Prepare();
            ASSERT_EQ(d.Resume(1), 0);
            // The notes go straight into the plug-in's queue, so this test needs no MIDI ports or
            // Audio Object. Both are held to the end, so the two tones overlap.
            sampler->QueueEvent({0, 0, 0x90, 0, 60, 127});
            sampler->QueueEvent({0, 0, 0x90, 0, 72, 127});
            const int64_t until = d.blocks_run.load() + 40;
            const uint32_t start = platform::TickCount();
            while (d.blocks_run.load() < until &&
                   !platform::TicksElapsed(start, platform::TickCount(), 30000))
                platform::SleepMilliseconds(2);
            overloads = d.mix.Overloads();
            d.Stop();
            // Taking the plug-in out lets the aux go of its outputs before they are freed.
            d.mix.ChainRemove(c, p);
            EXPECT_EQ(aux->link_plugin, nullptr);
            sampler->SetInstrument(nullptr);
            audio::PluginInstanceRelease(d, p);
            d.CloseDevice();
        }
        audio::EngineWorkersStop();
        platform::WaveData wave;
        std::string error;
        ASSERT_TRUE(platform::WaveFileRead(path, &wave, &error)) << error;
        ASSERT_EQ(wave.channels, 4);
        if (overloads > 0) GTEST_SKIP() << overloads << " overloaded blocks";
        size_t first = 0;
        while (first < wave.samples[0].size() && wave.samples[0][first] == 0.0f)
            ++first;
        // A quarter of a second resolves about 4 Hz, and the tones lie 130 Hz apart, so next to
        // nothing of one leaks into the other's level.
        const size_t from = first + size_t(wave.rate / 10), to = from + size_t(wave.rate / 4);
        ASSERT_LE(to, wave.samples[0].size());
        const double rate = double(wave.rate);
        auto level = [&](int channel, double hz) {
            return ToneLevel(wave.samples[size_t(channel)], from, to, hz, rate);
        };
        // The key 60 tone on the left is the yardstick for all other levels. Both zones are made
        // with the same amplitude and played at the same velocity, so they should come out alike.
        const double main = level(0, kKey60);
        // Guards the relative checks below, which would mean little against silence.
        ASSERT_GT(main, 0.05);
        EXPECT_NEAR(level(1, kKey60), main, main * 0.01);
        if (linked) {
            // A thousandth of the main level is 60 dB down.
            for (int ch : {0, 1})
                EXPECT_LT(level(ch, 392.0), main * 1e-3) << ch;
            for (int ch : {2, 3}) {
                EXPECT_NEAR(level(ch, 392.0), main, main * 0.01) << ch;
                EXPECT_LT(level(ch, kKey60), main * 1e-3) << ch;
            }
        } else {
            for (int ch : {0, 1})
                EXPECT_NEAR(level(ch, 392.0), main, main * 0.01) << ch;
            // Unlinked, the aux has no source, so its outputs must be exactly zero over the whole
            // file, not merely quiet.
            for (int ch : {2, 3})
                EXPECT_EQ(std::count(wave.samples[size_t(ch)].begin(), wave.samples[size_t(ch)].end(), 0.0f),
                          long(wave.samples[size_t(ch)].size()))
                    << ch;
        }
    }
    platform::WaveFileDeviceSetPath("");
    audio::PluginFamilyFactories() = saved;
}

} // namespace
