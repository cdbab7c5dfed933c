// The wave player: the refill of one 200 ms segment of a voice beside a plain copy of as many
// bytes; sixteen transposed voices mixed by the sound library (per output frame) beside
// libsamplerate converting the same data in the same run; and, on a real sound card, the time
// from a note-on to the first frame the card plays (reported, nothing asserted).
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/files/wave_player_engine.h"
#include "platform/core/clock.h"

using namespace mizar::audio;

namespace {

constexpr int32_t kRate = 44100;
// 44100 / 5 is 8,820 frames, or 35,280 bytes of 16-bit stereo.
constexpr int32_t kSegment = kRate / 5; // 200 ms
constexpr int kVoices = 16;

// The static initialiser runs sox once per process, and later calls return the same path. A failed
// run aborts the program, so a caller never receives the name of a file that sox could not write.
const std::string& Fixture() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/mizar-bench-wave-player.wav";
        const std::string cmd =
            "sox -n -r 44100 -c 2 -b 16 " + p + " synth 10 sine 220 sine 330 gain -3 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) std::abort();
        return p;
    }();
    return path;
}

void BM_RefillSegment(benchmark::State& state) {
    WaveSound* sound = nullptr;
    if (WaveSoundGet(Fixture(), &sound) != kWpNoError) {
        state.SkipWithError("no fixture");
        return;
    }
    WaveVoice voice(sound);
    voice.SetRange(0, 0);
    std::vector<uint8_t> out(size_t(kSegment) * sound->format.block_align);
    for (auto _ : state) {
        // Goes back to the first frame when a full segment no longer fits, so a short refill at
        // the end does not lower the average. In the ten-second fixture of 441,000 frames the last
        // segment to fit starts at 432,180.
        if (voice.position + kSegment > sound->Frames()) voice.position = 0;
        benchmark::DoNotOptimize(voice.FillSegment(out.data(), kSegment));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
    // The inverted rate is elapsed time divided by iterations * 1e-6, which gives microseconds.
    // For example, 1,000 refills in 0.02 s give 0.02 / 0.001 = 20.
    state.counters["us_per_segment"] = benchmark::Counter(
        double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RefillSegment)->Unit(benchmark::kMicrosecond);

void BM_PlainCopyOfASegment(benchmark::State& state) {
    const size_t bytes = size_t(kSegment) * 4;
    std::vector<uint8_t> from(bytes * 8, 1), to(bytes);
    size_t at = 0;
    for (auto _ : state) {
        std::memcpy(to.data(), from.data() + at, bytes);
        // The offset steps through segments 0 to 6 and returns to 0, so each copy ends inside the
        // eight-segment source.
        at = (at + bytes) % (from.size() - bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["us_per_segment"] = benchmark::Counter(
        double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainCopyOfASegment)->Unit(benchmark::kMicrosecond);

// Interleaved 16-bit stereo source bytes, as a voice's segments hold them.
std::vector<uint8_t> SourceBytes(int32_t frames) {
    std::vector<uint8_t> b(size_t(frames) * 4);
    for (int32_t i = 0; i < frames; ++i) {
        // The peaks of 12000 and 9000 fit in 16 bits, so the conversion cannot overflow.
        const int16_t l = int16_t(12000 * std::sin(i * 0.031)), r = int16_t(9000 * std::sin(i * 0.047));
        std::memcpy(&b[size_t(i) * 4], &l, 2);
        std::memcpy(&b[size_t(i) * 4 + 2], &r, 2);
    }
    return b;
}

double Step(int voice) {
    return std::pow(2.0, double(voice - 8) / 12.0); // a semitone apart, an octave around
}

void BM_Mix16TransposedVoices(benchmark::State& state) {
    // The offline device needs no card; the loop below drives the mix by calling MixBlock itself.
    kapids::CDdSound* device = kapids::CDdSound::CreateOffline(kRate);
    kapids::WaveFormat f{1, 2, kRate, kRate * 4, 4, 16, 0};
    kapids::BufferDescription d;
    // Room for two segments, 70,560 bytes.
    d.buffer_bytes = uint32_t(kSegment) * 4 * 2;
    d.format = &f;
    const std::vector<uint8_t> src = SourceBytes(kSegment);
    std::vector<std::unique_ptr<kapids::CDdBuffer>> buffers;
    // The number of the next transfer for each voice. It keeps counting up and is not wrapped
    // here.
    std::vector<int32_t> next(kVoices, 0);
    // Fills transfers for voice v until GetTransfer refuses one. Each receives the same source
    // segment, and the number advances only after the transfer under that number has been
    // completed.
    auto refill = [&](int v) {
        kapids::KAPIxfer x;
        while (buffers[size_t(v)]->GetTransfer(next[size_t(v)], &x, 0)) {
            std::memcpy(x.data, src.data(), src.size());
            x.frames = kSegment;
            buffers[size_t(v)]->CompleteTransfer(next[size_t(v)]++);
        }
    };
    for (int v = 0; v < kVoices; ++v) {
        buffers.push_back(std::make_unique<kapids::CDdBuffer>(device, d, 2));
        // The pitch is set through the playback rate: voice 0 runs at 27,781 Hz, voice 8 at 44,100
        // and voice 15 at 66,075.
        buffers.back()->SetFrequency(uint32_t(kRate * Step(v)));
        buffers.back()->BeforeStart(true);
        // Filled before the loop, so the first mixed block already has data to read.
        refill(v);
    }
    constexpr int32_t kBlock = 256;
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state) {
        device->MixBlock(left.data(), right.data(), kBlock);
        // Refilling is part of the measured cost. Voice 8 uses 256 source frames per block, so one
        // segment lasts it about 34 blocks and most calls have nothing to copy.
        for (int v = 0; v < kVoices; ++v)
            refill(v);
        benchmark::DoNotOptimize(left.data());
    }
    // Nanoseconds per output frame for all sixteen voices together, not for one voice.
    state.counters["ns_per_frame"] =
        benchmark::Counter(double(state.iterations()) * kBlock * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The buffers were created on the device, so they go before it is released.
    buffers.clear();
    device->Release();
}
BENCHMARK(BM_Mix16TransposedVoices);

// libsamplerate converting the same sixteen stereo streams to the same number of outputs.
void BM_LibsamplerateSame16(benchmark::State& state) {
    const int type = int(state.range(0));
    const std::vector<uint8_t> bytes = SourceBytes(kSegment);
    std::vector<float> in(size_t(kSegment) * 2);
    for (size_t i = 0; i < in.size(); ++i) {
        int16_t v;
        std::memcpy(&v, &bytes[i * 2], 2);
        in[i] = float(v) / 32768.0f;
    }
    // One converter per voice, because libsamplerate carries filter history and its fractional
    // position from one call to the next.
    std::vector<SRC_STATE*> states;
    int err = 0;
    for (int v = 0; v < kVoices; ++v)
        states.push_back(src_new(type, 2, &err));
    constexpr int32_t kBlock = 256;
    std::vector<float> out(kBlock * 2), mix(kBlock * 2);
    std::vector<long> at(kVoices, 0);
    for (auto _ : state) {
        std::fill(mix.begin(), mix.end(), 0.0f);
        for (int v = 0; v < kVoices; ++v) {
            SRC_DATA data{};
            // libsamplerate wants output rate over input rate, the inverse of Step. Voice 15 has a
            // ratio of about 0.67 and uses some 384 input frames for 256 outputs.
            const double ratio = 1.0 / Step(v);
            // Starts over while fewer than 768 frames remain. That is twice what the fastest voice
            // needs for a block, so the input does not run dry in the middle of one.
            if (at[size_t(v)] + long(kBlock * 3) > kSegment) at[size_t(v)] = 0;
            data.data_in = in.data() + at[size_t(v)] * 2;
            data.input_frames = kSegment - at[size_t(v)];
            data.data_out = out.data();
            data.output_frames = kBlock;
            data.src_ratio = ratio;
            src_process(states[size_t(v)], &data);
            // The number of frames consumed varies from call to call, so the position follows the
            // library's own count.
            at[size_t(v)] += data.input_frames_used;
            // Only the frames actually produced are added; a call may return fewer than requested,
            // and the rest of out would be left from an earlier voice.
            for (long i = 0; i < data.output_frames_gen * 2; ++i)
                mix[size_t(i)] += out[size_t(i)];
        }
        benchmark::DoNotOptimize(mix.data());
    }
    for (SRC_STATE* s : states)
        src_delete(s);
    state.counters["ns_per_frame"] =
        benchmark::Counter(double(state.iterations()) * kBlock * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LibsamplerateSame16)->Arg(SRC_LINEAR)->Arg(SRC_SINC_FASTEST);

// On the first real card: note-on to the first frame that leaves the mix (reported only).
void BM_NoteOnToFirstFrameOnACard(benchmark::State& state) {
    int card = -1;
    char name[256];
    // Takes the first output that is neither of the two named ones, which are not sound cards.
    for (int n = 0; n < kapids::CDdDevice::CountDevices(kapids::kKapiOutput); ++n)
        if (kapids::CDdDevice::GetName(n, kapids::kKapiOutput, name, 255) && std::string(name) != "Null" &&
            std::string(name) != "Wave File") {
            card = n;
            break;
        }
    if (card < 0) {
        state.SkipWithError("no sound card on this machine");
        // After SkipWithError this loop ends at once without running its body.
        for (auto _ : state) {
        }
        return;
    }
    WavePlayer player(nullptr, 1, 0xFFFF);
    if (player.OpenDevice(card) != kWpNoError) {
        state.SkipWithError("the card does not open");
        for (auto _ : state) {
        }
        return;
    }
    WaveSlotData slot;
    slot.path = Fixture();
    slot.trigger = 1;
    // Key 60 must match the note sent below and the entry polled in player.keys.
    player.SetKey(60, &slot, 3);
    for (auto _ : state) {
        const uint64_t t0 = mizar::platform::MicrosecondsNow();
        player.Midi(0x90, 60, 127, 0);
        // The wait has two stages: first the voice has to report that it plays, then the player's
        // millisecond clock has to move on from the value read at that point. Each poll sleeps 50
        // microseconds, which limits how finely the result can be resolved.
        while (!player.keys[60].voice->IsPlaying())
            mizar::platform::SleepMicroseconds(50);
        const uint32_t now = player.NowMs();
        while (player.NowMs() == now)
            mizar::platform::SleepMicroseconds(50);
        state.SetIterationTime(double(mizar::platform::MicrosecondsNow() - t0) * 1e-6);
        // The note-off comes after the time has been recorded, so it does not count, and it
        // readies the key for the next note-on.
        player.Midi(0x80, 60, 0, 0);
    }
}
// Manual time makes the library use the value from SetIterationTime, in seconds. The fixed count
// makes it play five notes instead of searching for a number of iterations.
BENCHMARK(BM_NoteOnToFirstFrameOnACard)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
