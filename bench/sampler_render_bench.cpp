// The sampler's render cost per block of 1024 frames: 1, 16 and 72 voices at 44.1 and 96 kHz from
// a sample held as floats, in its file's 16-bit format, or streamed from its WAVE file, beside
// FluidSynth rendering the same number of notes from the General MIDI sound font and
// libsamplerate converting the same frames.
// The real-time factor is the block's duration over its render time; the event path is measured
// with 250 events a block.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>
#include <samplerate.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/block_hooks.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/plugin_interface.h"
#include "fluid_peer.h"
#include "sampler/instrument.h"
#include "sampler/keymap.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/sample_memory.h"
#include "sampler/sampler_state.h"
#include "sampler/vsm_manager.h"
#include "testsupport/checkout_paths.h"

using namespace mizar::sampler;

namespace {

constexpr int kBlock = 1024;
// Four seconds at 48 kHz, 192,000 frames.
constexpr int kFrames = 48000 * 4;

// A 4-second sine of the pitch of key 60 at 48 kHz, whole as floats, or raw 16-bit samples.
SamplerInstrument* MakeInstrument(bool raw) {
    SamplerInstrument* in = SamplerInstrumentConstruct(true);
    SamplerZone* z = SamplerZoneConstruct(0, nullptr);
    SamplerSample* s = SamplerSampleConstruct(nullptr, nullptr);
    // The map has to be allocated before SamplerBuildKeyMap fills it at the end of this function.
    SamplerKeyMapAllocate(in);
    // One zone over all 128 keys, looped over the whole sample, so any note finds it and held
    // voices keep sounding however many blocks are measured.
    z->set_u8(zone::kKeyLow, 0);
    z->set_u8(zone::kKeyHigh, 127);
    z->set_u8(zone::kKeyNote, 60);
    z->set_u32(zone::kSampleEnd, kFrames);
    z->set_u32(zone::kLoopStart, 0);
    z->set_u32(zone::kLoopEnd, kFrames);
    z->set_u8(zone::kLoopFlags, zone::kLoopOn);
    s->set_u32(sample::kFrames, kFrames);
    s->set_u32(sample::kRate, 48000);
    s->set_u32(sample::kBits, 16);
    s->set_u32(sample::kChannels, 1);
    s->set_u32(sample::kChannelsUsed, 1);
    if (raw) {
        // Four bytes more than the 384,000 counted in allocated_bytes, so two zero samples follow
        // the last frame. The float branch likewise leaves two zero floats at the end.
        auto* mem = static_cast<uint8_t*>(std::calloc(size_t(kFrames) * 2 + 4, 1));
        for (int i = 0; i < kFrames; ++i) {
            const auto v = int16_t(std::lrint(20000 * std::sin(2 * M_PI * 261.6256 * i / 48000)));
            // Stores the low byte first, as a WAVE file does: -2 is 0xFFFE and becomes FE, FF.
            mem[2 * i] = uint8_t(v);
            mem[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
        }
        s->memory.raw_memory = mem;
        s->memory.converter = mizar::audio::SampleInputConverter(2, 0);
        s->memory.allocated_bytes = kFrames * 2;
    } else {
        auto* mem = static_cast<float*>(std::calloc(size_t(kFrames) + 2, sizeof(float)));
        for (int i = 0; i < kFrames; ++i)
            mem[i] = float(std::sin(2 * M_PI * 261.6256 * i / 48000));
        s->memory.float_memory = mem;
    }
    z->sample = s;
    SamplerInstrumentAddObject(in, z, false);
    SamplerInstrumentAddObject(in, s, false);
    // Marks the instrument as open by hand, since its memory was filled here directly. The
    // streamed one goes through SamplerInstrumentOpen instead.
    in->open_count = 1;
    // Comes last, when the zone, its sample and the sample's memory are all in place.
    SamplerBuildKeyMap(in);
    return in;
}

// The same sine as a 16-bit WAVE file made by sox, streamed through the sample-memory manager.
SamplerInstrument* MakeStreamedInstrument(const std::string& folder) {
    const std::string wav = folder + "sine.wav";
    const std::string cmd = "sox -q -n -r 48000 -b 16 -c 1 '" + wav + "' synth " +
                            std::to_string(kFrames / 48000) + " sine 261.6256 2>/dev/null";
    // A null result here or at the end tells the caller to skip the benchmark, so a machine
    // without sox still runs the other memory kinds.
    if (std::system(cmd.c_str()) != 0) return nullptr;
    // The library name and streaming preferences are set before VsmManagerLoad, so that the
    // manager starts with them.
    mizar::sampler::Sampler().vsm_library_name = MIZAR_VSM_MODULE;
    mizar::sampler::Sampler().prefs.streaming_on = 1;
    mizar::sampler::Sampler().prefs.block_size_setting = 2;
    mizar::sampler::Sampler().prefs.buffer_count_setting = 2;
    VsmManagerLoad();
    SamplerInstrument* in = SamplerInstrumentConstruct(true);
    const mizar::app::FileSpec spec{0, folder, "sine.wav"};
    SamplerSample* s = SamplerSampleConstruct(&spec, nullptr);
    SamplerZone* z = SamplerZoneConstruct(0, nullptr);
    z->set_u8(zone::kKeyLow, 0);
    z->set_u8(zone::kKeyHigh, 127);
    z->set_u8(zone::kKeyNote, 60);
    // The zone's end and loop end come from the sample built on the file, so they match the length
    // sox really wrote.
    z->set_u32(zone::kSampleEnd, s->frames());
    z->set_u32(zone::kLoopStart, 0);
    z->set_u32(zone::kLoopEnd, s->frames());
    z->set_u8(zone::kLoopFlags, zone::kLoopOn);
    z->sample = s;
    SamplerInstrumentAddObject(in, z, false);
    SamplerInstrumentAddObject(in, s, false);
    // Opening must also have left a preloaded part in the sample; without one the run would not
    // measure streaming, so it counts as a failure.
    if (SamplerInstrumentOpen(in) == 0 || s->memory.preload == nullptr) return nullptr;
    return in;
}

// Memory: 0 floats, 1 raw 16-bit samples, 2 streamed from the file.
void Sampler(benchmark::State& state) {
    const int voices = int(state.range(0));
    const int rate = int(state.range(1));
    const int memory = int(state.range(2));
    // Clears the program-wide sampler state, so preferences and objects from an earlier
    // combination do not carry over. The skipped path and the end of the function do the same.
    SamplerStateReset();
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("mizar-sampler-bench-" + std::to_string(::getpid())))
            .string() +
        "/";
    std::filesystem::create_directories(folder);
    SamplerInstrument* in = memory == 2 ? MakeStreamedInstrument(folder) : MakeInstrument(memory == 1);
    if (in == nullptr) {
        state.SkipWithError("the streamed instrument could not be opened");
        SamplerStateReset();
        return;
    }
    if (memory == 2) mizar::audio::EngineWorkersStart();
    std::unique_ptr<SamplerPlugin> p(SamplerPluginCreate(0));
    p->OpenPlugin(kBlock, rate, kBlock);
    p->SetChannelCounts(0, 2);
    p->SetParameterValue(9, 64);
    p->SetInstrument(in);
    std::vector<float> l(kBlock), r(kBlock);
    float* outs[2] = {l.data(), r.data()};
    std::vector<mizar::audio::PluginMidiEvent> notes;
    for (int v = 0; v < voices; ++v) {
        mizar::audio::PluginMidiEvent e;
        e.status = 0x90;
        // One key per voice from 30 upwards. With 72 voices the keys run from 30 to 101, all
        // inside the zone's range.
        e.data1 = uint8_t(30 + v);
        e.data2 = 100;
        notes.push_back(e);
    }
    p->QueueEvents(notes.data(), int32_t(notes.size()), 0);
    int32_t pos = 0;
    // This first block takes in the queued notes and starts the voices, so the cost of the
    // note-ons is not in the measured loop.
    p->Process(nullptr, outs, pos, kBlock, nullptr, 0);
    pos += kBlock;
    // Streamed: blocks as the engine runs them, its block hook publishing the reads; the stream is
    // given a few blocks' time to fill before measuring.
    for (int warm = 0; memory == 2 && warm < 64; ++warm) {
        p->Process(nullptr, outs, pos, kBlock, nullptr, 0);
        pos += kBlock;
        mizar::audio::EngineBlockHooksRun();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    for (auto _ : state) {
        p->Process(nullptr, outs, pos, kBlock, nullptr, 0);
        // The position moves on by a full block after each call, so the plugin sees one continuous
        // run of time from the first block through the warm-up to the measurement.
        pos += kBlock;
        if (memory == 2) mizar::audio::EngineBlockHooksRun();
        benchmark::DoNotOptimize(l.data());
    }
    // Reports the voices still sounding at the end, which shows whether the plugin really played
    // the number asked for.
    state.counters["voices"] = double(p->active_voices());
    // The library multiplies the value by the iterations and divides by the time. A block at 44.1
    // kHz lasts 23.2 ms, so rendering it in 0.1 ms gives a factor of about 232.
    state.counters["rt_factor"] =
        benchmark::Counter(double(kBlock) / rate, benchmark::Counter::kIsIterationInvariantRate);
    // Inverted, the rate becomes time per voice and frame, in seconds. With 16 voices a block is
    // 16,384 voice frames, so 163.84 µs a block gives 1e-8, or 10 ns. It divides by the voices
    // requested, not by those still active.
    state.counters["ns_per_voice_frame"] = benchmark::Counter(
        double(voices) * kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (memory == 2) {
        // The full name is needed, because the benchmark function Sampler hides the state accessor
        // here. The count is read once at the end and not as a difference over the loop, so misses
        // during the warm-up can be in it.
        if (StreamCache* cache = mizar::sampler::Sampler().cache.load())
            state.counters["stream_misses"] = double(cache->misses.load());
    }
    // The plugin goes first, while the instrument, the manager and the workers it may use still
    // exist. The folder is removed last, after the state that streamed from the file in it has
    // been reset.
    p.reset();
    if (memory == 2) {
        VsmManagerUnload();
        mizar::audio::EngineWorkersStop();
    }
    SamplerStateReset();
    std::filesystem::remove_all(folder);
}
// Gives 18 runs: three voice counts, two rates and three kinds of memory.
BENCHMARK(Sampler)
    ->ArgsProduct({{1, 16, 72}, {44100, 96000}, {0, 1, 2}})
    ->ArgNames({"voices", "rate", "memory"});

void SamplerEvents(benchmark::State& state) {
    SamplerStateReset();
    std::unique_ptr<SamplerPlugin> p(SamplerPluginCreate(0));
    p->OpenPlugin(kBlock, 48000, kBlock);
    p->SetChannelCounts(0, 2);
    p->SetInstrument(MakeInstrument(false));
    std::vector<float> l(kBlock), r(kBlock);
    float* outs[2] = {l.data(), r.data()};
    std::vector<mizar::audio::PluginMidiEvent> events(250);
    for (int i = 0; i < 250; ++i) {
        // Events lie four frames apart, the last at 249 * 4 = 996, so all of them fall inside the
        // 1024-frame block.
        events[size_t(i)].position = i * 4;
        events[size_t(i)].status = i % 2 ? 0x80 : 0x90;
        // An even event and the odd one after it share a key, so each note-on is followed by its
        // note-off: events 0 and 1 use key 40, events 2 and 3 key 41. After 40 pairs the keys
        // repeat. The last event is a note-off, so no key stays held into the next block.
        events[size_t(i)].data1 = uint8_t(40 + (i / 2) % 40);
        events[size_t(i)].data2 = 100;
    }
    int32_t pos = 0;
    for (auto _ : state) {
        p->QueueEvents(events.data(), 250, 0);
        p->Process(nullptr, outs, pos, kBlock, nullptr, 0);
        pos += kBlock;
    }
    // The time per item is the whole block's cost over 250, rendering of the sounding voices
    // included.
    state.SetItemsProcessed(state.iterations() * 250);
    p.reset();
    SamplerStateReset();
}
BENCHMARK(SamplerEvents);

void FluidSynth(benchmark::State& state) {
    const int voices = int(state.range(0));
    const int rate = int(state.range(1));
    const mizar::benchsupport::FluidPeer peer{double(rate)};
    fluid_synth_t* synth = peer.synth();
    if (!synth) {
        state.SkipWithError("fluid-soundfont-gm is not installed");
        return;
    }
    // Program and notes are set before the loop, with the same keys and velocity as the sampler's
    // run.
    fluid_synth_program_change(synth, 0, 0);
    for (int v = 0; v < voices; ++v)
        fluid_synth_noteon(synth, 0, 30 + v, 100);
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        fluid_synth_write_float(synth, kBlock, l.data(), 0, 1, r.data(), 0, 1);
        benchmark::DoNotOptimize(l.data());
    }
    // One note can start several voices in a sound font, and voices can die away, so the count is
    // reported beside the number of notes.
    state.counters["voices"] = fluid_synth_get_active_voice_count(synth);
    state.counters["rt_factor"] =
        benchmark::Counter(double(kBlock) / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(FluidSynth)->ArgsProduct({{1, 16, 72}, {44100, 96000}})->ArgNames({"notes", "rate"});

void LibSampleRate(benchmark::State& state) {
    const int voices = int(state.range(0));
    // Output frames per input frame: 44100 / 48000 / 1.5 = 0.6125, so a block of 1024 output
    // frames uses about 1,672 input frames.
    const double ratio = double(state.range(1)) / 48000.0 / 1.5; // a fifth up
    std::vector<float> in(kFrames);
    for (int i = 0; i < kFrames; ++i)
        in[size_t(i)] = float(std::sin(2 * M_PI * 261.6256 * i / 48000));
    std::vector<float> out(kBlock);
    int error = 0;
    std::vector<SRC_STATE*> states;
    // One mono converter per voice, because libsamplerate keeps the read position and last sample
    // in the state between calls.
    for (int v = 0; v < voices; ++v)
        states.push_back(src_new(SRC_LINEAR, 1, &error));
    size_t at = 0;
    for (auto _ : state) {
        for (SRC_STATE* s : states) {
            SRC_DATA d{};
            d.data_in = in.data() + at;
            // Offers four frames more than the block should need, so rounding does not leave the
            // output short. At 44.1 kHz that is 1671 + 4 = 1675.
            d.input_frames = long(kBlock / ratio) + 4;
            d.data_out = out.data();
            d.output_frames = kBlock;
            d.src_ratio = ratio;
            src_process(s, &d);
            benchmark::DoNotOptimize(out.data());
        }
        // Moves on by the nominal input of one block and wraps at 96,000, half the buffer. The
        // highest start, 95,999, plus 1675 frames still ends well before frame 192,000.
        at = (at + size_t(kBlock / ratio)) % size_t(kFrames / 2);
    }
    state.counters["rt_factor"] = benchmark::Counter(double(kBlock) / double(state.range(1)),
                                                     benchmark::Counter::kIsIterationInvariantRate);
    for (SRC_STATE* s : states)
        src_delete(s);
}
BENCHMARK(LibSampleRate)->ArgsProduct({{1, 16, 72}, {44100, 96000}})->ArgNames({"voices", "rate"});

} // namespace
