// The sampler heard through the engine: a note played into the Loopback input passes the
// environment to an Audio Object, reaches its instrument channel holding plug-in entry 4, and the
// "Wave File" device writes it at the key's pitch.
#include <gtest/gtest.h>
#include <sndfile.h>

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
constexpr int kFamily = 1;
constexpr double kKey60 = 261.6255653;

// A 3-second sine at key 60's pitch, made by sox, mapped over every key with root 60.
SamplerInstrument* SineInstrument(const std::string& wav) {
    const std::string cmd =
        "sox -q -n -r 48000 -b 16 -c 1 '" + wav + "' synth 3 sine 261.6255653 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return nullptr;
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
    s->set_u32(sample::kRate, 48000);
    s->set_u32(sample::kBits, 16);
    s->set_u32(sample::kChannels, 1);
    s->set_u32(sample::kChannelsUsed, 1);
    s->memory.float_memory = frames;
    z->sample = s;
    SamplerInstrumentAddObject(in, z, false);
    SamplerInstrumentAddObject(in, s, false);
    in->open_count = 1;
    SamplerBuildKeyMap(in);
    return in;
}

// Frequency by interpolated rising zero crossings of [from, to).
double Frequency(const std::vector<float>& x, size_t from, size_t to, double rate) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to && i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = double(i - 1) + x[i - 1] / double(x[i - 1] - x[i]);
            if (first < 0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

class SamplerThroughTheEngine : public enginetest::EngineTest {};

TEST_F(SamplerThroughTheEngine, ALoopbackNoteRendersIntoTheWaveFileAtTheKeysPitch) {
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
    ASSERT_NE(audio::config::AudioObjectChannelRecord(o), nullptr);

    const audio::PluginFamilies saved = audio::PluginFamilyFactories();
    SamplerPluginInstall();
    SamplerStateReset();
    app::AlertTestReset();
    audio::AsioRememberedRate() = 0;
    const std::string path = dir.file("out.wav");
    platform::WaveFileDeviceSetPath(path);
    SamplerInstrument* sine = SineInstrument(dir.file("sine.wav"));
    ASSERT_NE(sine, nullptr);
    int32_t overloads = 0;
    {
        audio::AsioDriver d;
        d.asio.driver_name = "Wave File";
        d.asio.outputs_to_use = 2;
        ASSERT_EQ(d.OpenDevice(), 0);
        audio::AudioDriverSlotsReset();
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
        ASSERT_EQ(d.Start(), 0);
        d.Prepare();
        ASSERT_EQ(d.Resume(1), 0);
        midi::OpenMidiPorts();
        ASSERT_TRUE(midi::RealtimeTimerRunning());

        const uint8_t on[] = {0x90, 67, 100};
        platform::MidiLoopbackInject(on, sizeof on);
        auto wait_blocks = [&](int64_t n) {
            const int64_t until = d.blocks_run.load() + n;
            const uint32_t start = platform::TickCount();
            while (d.blocks_run.load() < until &&
                   !platform::TicksElapsed(start, platform::TickCount(), 30000))
                platform::SleepMilliseconds(2);
        };
        wait_blocks(60);
        overloads = d.mix.Overloads();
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

    platform::WaveData wave;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(path, &wave, &error)) << error;
    ASSERT_EQ(wave.channels, 2);
    if (overloads > 0) GTEST_SKIP() << overloads << " overloaded blocks";
    const std::vector<float>& left = wave.samples[0];
    size_t first = 0;
    while (first < left.size() && left[first] == 0.0f)
        ++first;
    ASSERT_LT(first, left.size()) << "the note never sounded";
    // Past the start and the 25 ms glide, over half a second.
    const size_t from = first + size_t(wave.rate / 10), to = from + size_t(wave.rate / 2);
    ASSERT_LE(to, left.size());
    const double cents = 1200.0 * std::log2(Frequency(left, from, to, double(wave.rate)) / kKey60);
    EXPECT_NEAR(cents, 700.0, 2.0);
}

} // namespace
