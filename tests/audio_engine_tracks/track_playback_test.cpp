// Audio tracks of the ASIO family played from disk through the driver's scheduler, on the
// "Wave File" device: the written output holds the play list's regions at their positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../audio_engine_families/family_fixture.h"
#include "app/platform/alert.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/disk_schedule.h"
#include "audio/engine/engine_files.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/lane_mixing.h"
#include "audio/engine/mix_track_channel.h"
#include "audio/engine/sync_check.h"
#include "audio/files/file_info.h"
#include "platform/audio/audio_device.h"
#include "platform/core/clock.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

// Waits up to 30 s for a condition (only against hangs).
bool WaitFor(const std::function<bool()>& done) {
    const uint32_t start = platform::TickCount();
    while (!done()) {
        if (platform::TicksElapsed(start, platform::TickCount(), 30000)) return false;
        platform::SleepMilliseconds(2);
    }
    return true;
}

int32_t PoolSize(const NativeAudioDriver& d) {
    int32_t n = 0;
    for (const StreamRequest* r = d.request_pool; r != nullptr; r = r->next)
        ++n;
    return n;
}

// The play list the host answers: regions per playlist number.
struct PlayList {
    int32_t track = 0;
    std::vector<PlaySegment> regions;
};
std::vector<PlayList> g_lists;
intptr_t Regions(intptr_t, intptr_t, intptr_t track) {
    for (PlayList& l : g_lists) {
        if (l.track != track || l.regions.empty()) continue;
        for (size_t i = 0; i < l.regions.size(); ++i)
            l.regions[i].next = i + 1 < l.regions.size() ? &l.regions[i + 1] : nullptr;
        return reinterpret_cast<intptr_t>(l.regions.data());
    }
    return 0;
}

class TrackPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        AsioRememberedRate() = 0;
        app::AlertTestReset();
        app::AlertTestAnswers({});
        AudioFileRoutinesInstall();
        EngineFilesAllowDirectIo(false);
        out_path = dir.file("out.wav");
        platform::WaveFileDeviceSetPath("");
        setenv("MIZAR_WAVE_OUTPUT", out_path.c_str(), 1);
        g_lists.clear();
    }
    void TearDown() override {
        for (EngineAudioFile* f : files)
            EngineAudioFileClose(f);
        unsetenv("MIZAR_WAVE_OUTPUT");
        g_lists.clear();
        app::AlertTestEnd();
        EngineWorkersStop();
    }
    // A WAVE file made with sox, and its samples as the engine's 16-bit reader gives them.
    EngineAudioFile* Make(const std::string& name, const std::vector<std::string>& synth, int channels,
                          platform::WaveData* samples) {
        std::vector<std::string> argv = {"sox", "-n", "-r",           "44100", "-c", std::to_string(channels),
                                         "-b",  "16", dir.file(name), "synth"};
        argv.insert(argv.end(), synth.begin(), synth.end());
        if (test::RunChild(argv).status != 0) return nullptr;
        if (!platform::WaveFileRead(dir.file(name), samples)) return nullptr;
        FileSpec spec;
        spec.folder = dir.path();
        spec.name = name;
        EngineAudioFile* f = nullptr;
        if (EngineAudioFileOpen(spec, &f) != 0) return nullptr;
        files.push_back(f);
        return f;
    }
    // Plays from `base` for about three seconds and answers the written output.
    platform::WaveData PlayAndRecord(AsioDriver& d, int32_t base) {
        d.SetPositionCallback(&Regions);
        d.SetPositionBase(base);
        EXPECT_EQ(d.Start(), 0);
        d.Prepare();
        EXPECT_EQ(d.Resume(1), 0);
        const int64_t until = d.blocks_run.load() + 3 * 44100 / d.block_size;
        EXPECT_TRUE(WaitFor([&] { return d.blocks_run.load() >= until; }));
        d.Stop();
        // The device's frame f holds the song position base + f - offset; the first blocks of
        // the play, as long as the output latency less the output delay, are caught up
        // without being heard.
        offset = d.play_start_position + d.sample_debt.load() - d.output_latency +
                 int64_t(d.asio.output_delay) * d.block_size;
        swallowed = d.output_latency - int64_t(d.asio.output_delay) * d.block_size;
        d.host()->stop(); // the output file is complete
        played = d.output_counter;
        platform::WaveData w;
        std::string error;
        EXPECT_TRUE(platform::WaveFileRead(out_path, &w, &error)) << error;
        return w;
    }
    // Output channel `ch` against the regions of `list` at `gain`: exactly those samples where a
    // region lies, silence elsewhere. Answers the frames that held region samples.
    int64_t Check(const platform::WaveData& out, int ch, int32_t base, const PlayList& list,
                  const std::vector<const platform::WaveData*>& sources, int side, double gain) {
        int64_t sounding = 0;
        const std::vector<float>& o = out.samples.at(size_t(ch));
        // Only frames the play reached before the stop count.
        const int64_t played_to = std::min<int64_t>(int64_t(o.size()), offset + played);
        for (int64_t f = 0; f < played_to; ++f) {
            const int64_t p = base + f - offset;
            float want = 0.0f;
            for (size_t r = 0; r < list.regions.size(); ++r) {
                const PlaySegment& s = list.regions[r];
                if (p >= s.start && p < s.start + s.length && f >= offset + swallowed) {
                    const auto& src = sources[r]->samples[size_t(side) % sources[r]->samples.size()];
                    // Past the file's end a region is silent.
                    const size_t at = size_t(s.file_frame + p - s.start);
                    if (at < src.size()) {
                        want = float(src[at] * gain);
                        ++sounding;
                    }
                }
            }
            if (std::fabs(o[size_t(f)] - want) > 1e-6f) {
                ADD_FAILURE() << "channel " << ch << " frame " << f << " (song " << p << "): " << o[size_t(f)]
                              << " instead of " << want;
                return sounding;
            }
        }
        return sounding;
    }
    test::ScopedHome home;
    test::TempDir dir;
    std::string out_path;
    std::vector<EngineAudioFile*> files;
    int64_t offset = 0, played = 0, swallowed = 0;
};

TEST_F(TrackPlayback, ATrackPlaysItsPlayListsRegionsAtTheirPositions) {
    platform::WaveData a, b;
    EngineAudioFile* fa = Make("a.wav", {"1", "sine", "440"}, 1, &a);
    EngineAudioFile* fb = Make("b.wav", {"1", "sine", "660", "vol", "0.5"}, 1, &b);
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(fb, nullptr);
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    ASSERT_NE(d.scheduler, nullptr);
    TrackChannel* t = d.CreateTrackChannel(0);
    ASSERT_NE(t, nullptr);
    // The scheduler asks for the track's playlist number, not its track number.
    ASSERT_EQ(d.SetChannelWord(kKindTrack, 0, 7), 0);
    t->SetLevel(100, 0);
    // Regions crossing window boundaries, one before the play's start, one running past its
    // file's end, and gaps between them.
    const int32_t base = 3000;
    const int32_t w = d.scheduler->window_length();
    g_lists = {{7,
                {{nullptr, 1000, 9000, fa, 2000},
                 {nullptr, base + w + 500, w + 3000, fb, 700},
                 {nullptr, base + 3 * w + 100, 20000, fa, 30000}}},
               {0, {{nullptr, 0, 100000, fb, 0}}}}; // what track 0's own number would play
    const platform::WaveData out = PlayAndRecord(d, base);
    ASSERT_EQ(out.channels, 2);
    const double gain = GainFromRaw(100);
    const std::vector<const platform::WaveData*> sources = {&a, &b, &a};
    const int64_t left = Check(out, 0, base, g_lists[0], sources, 0, gain);
    const int64_t right = Check(out, 1, base, g_lists[0], sources, 0, gain);
    EXPECT_EQ(left, right);
    // Every region reached the output.
    EXPECT_EQ(left, (1000 + 9000 - base - swallowed) + (w + 3000) + (44100 - 30000));

    const int32_t size = d.stream_request_count;
    EXPECT_EQ(d.DeleteTrackChannel(t), 0);
    StreamRequestsWaitAwaited(d, 180);
    EXPECT_EQ(PoolSize(d), size); // the deleted track's requests are back
    d.CloseDevice();
}

// A rate offset on the "Wave File" device, whose clock cannot change: a streamed 1 kHz region
// plays a semitone up, measured from the rising zero crossings of the written output.
TEST_F(TrackPlayback, ARateOffsetPlaysAStreamedRegionASemitoneUp) {
    platform::WaveData tone;
    EngineAudioFile* f = Make("tone.wav", {"4", "sine", "1000", "vol", "0.5"}, 1, &tone);
    ASSERT_NE(f, nullptr);
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    ASSERT_NE(d.scheduler, nullptr);
    TrackChannel* t = d.CreateTrackChannel(0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(d.SetChannelWord(kKindTrack, 0, 7), 0);
    t->SetLevel(100, 0);
    g_lists = {{7, {{nullptr, 0, 4 * 44100, f, 0}}}};
    AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamilyAsio);
    slot->driver = &d;
    slot->slot_flags = kSlotRateOffsets;
    AudioDriverChainRebuild();
    SyncCheckHooksOf().song_rate = [] { return int32_t(44100); };
    const int32_t semitone = int32_t(std::lround(std::pow(2.0, 1.0 / 12.0) * 0x40000000));
    EXPECT_EQ(AudioDriversApplyPitch(semitone), int32_t(1u << kFamilyAsio));
    const platform::WaveData out = PlayAndRecord(d, 0);
    slot->driver = nullptr;
    slot->slot_flags = 0;
    AudioDriverChainRebuild();
    SyncCheckHooksOf() = SyncCheckHooks{};
    ASSERT_FALSE(out.samples.empty());
    const std::vector<float>& o = out.samples[0];
    size_t first = 0;
    while (first < o.size() && o[first] == 0.0f)
        ++first;
    ASSERT_LT(first + 44100, o.size());
    double first_crossing = -1, last_crossing = -1;
    int crossings = 0;
    for (size_t i = first + 2000; i < first + 2000 + 44100; ++i)
        if (o[i - 1] < 0.0f && o[i] >= 0.0f) {
            const double at = double(i - 1) + o[i - 1] / (o[i - 1] - o[i]);
            if (first_crossing < 0) first_crossing = at;
            last_crossing = at;
            ++crossings;
        }
    ASSERT_GT(crossings, 1000);
    EXPECT_NEAR((crossings - 1) * 44100.0 / (last_crossing - first_crossing), 1059.46, 1.0);
    EXPECT_EQ(d.DeleteTrackChannel(t), 0);
    d.CloseDevice();
}

// With the varispeed switch the stream plays from its varispeed windows at the varispeed rate: a
// 1 kHz region a semitone up, its song position moving on as fast.
TEST_F(TrackPlayback, WithVarispeedAStreamedRegionPlaysAtTheVarispeedRate) {
    platform::WaveData tone;
    EngineAudioFile* f = Make("tone.wav", {"6", "sine", "1000", "vol", "0.5"}, 1, &tone);
    ASSERT_NE(f, nullptr);
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    ASSERT_NE(d.scheduler, nullptr);
    TrackChannel* t = d.CreateTrackChannel(0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(d.SetChannelWord(kKindTrack, 0, 7), 0);
    t->SetLevel(100, 0);
    g_lists = {{7, {{nullptr, 0, 6 * 44100, f, 0}}}};
    ASSERT_EQ(d.SetVarispeed(1), 0);
    const int32_t offset = int32_t(std::lround(44100 * std::pow(2.0, 1.0 / 12.0))) - 44100;
    ASSERT_EQ(d.SetRateOffset(offset), 0);
    EXPECT_EQ(d.varispeed_rate, 44100 + offset);
    EXPECT_EQ(d.varipitch_rate, 44100) << "the device's clock stays";
    const platform::WaveData out = PlayAndRecord(d, 0);
    EXPECT_GT(d.varispeed_end, 0);
    ASSERT_FALSE(out.samples.empty());
    const std::vector<float>& o = out.samples[0];
    size_t first = 0;
    while (first < o.size() && o[first] == 0.0f)
        ++first;
    ASSERT_LT(first + 2 * 44100, o.size());
    // Rising zero crossings over two seconds: the pitch, and no gap between the windows.
    double first_crossing = -1, last_crossing = -1, widest = 0, previous = -1;
    int crossings = 0;
    for (size_t i = first + 2000; i < first + 2000 + 2 * 44100; ++i)
        if (o[i - 1] < 0.0f && o[i] >= 0.0f) {
            const double at = double(i - 1) + o[i - 1] / (o[i - 1] - o[i]);
            if (first_crossing < 0) first_crossing = at;
            if (previous >= 0) widest = std::max(widest, at - previous);
            previous = last_crossing = at;
            ++crossings;
        }
    ASSERT_GT(crossings, 2000);
    EXPECT_NEAR((crossings - 1) * 44100.0 / (last_crossing - first_crossing), 1059.46, 1.0);
    EXPECT_LT(widest, 44100.0 / 1059.46 + 1.0) << "a period went missing";
    EXPECT_EQ(d.DeleteTrackChannel(t), 0);
    d.CloseDevice();
}

TEST_F(TrackPlayback, AChannelWithoutAPlayListIsSilentAndTracksAreGoneAfterClose) {
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    TrackChannel* t = d.CreateTrackChannel(1);
    ASSERT_NE(t, nullptr);
    t->SetLevel(100, 0);
    const platform::WaveData out = PlayAndRecord(d, 0);
    for (const auto& ch : out.samples)
        for (float v : ch)
            ASSERT_EQ(v, 0.0f);
    d.CloseDevice();
    EXPECT_EQ(d.scheduler, nullptr);
    EXPECT_EQ(d.DeleteTrackChannel(t), 0);
}

TEST_F(TrackPlayback, APairedTrackPlaysAStereoFilesSecondChannelThroughTheFollowingTrack) {
    platform::WaveData st;
    EngineAudioFile* f = Make("st.wav", {"1", "sine", "300", "sine", "500", "vol", "0.8"}, 2, &st);
    ASSERT_NE(f, nullptr);
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    TrackChannel* lead = d.CreateTrackChannel(2);
    TrackChannel* second = d.CreateTrackChannel(3);
    ASSERT_NE(lead, nullptr);
    ASSERT_NE(second, nullptr);
    d.paired_mode = 1; // split-stereo channels
    ASSERT_EQ(lead->SetPairValue(1), 0);
    ASSERT_EQ(d.scheduler->FindTrack(2)->mode, 1);
    lead->SetLevel(100, 0);
    second->SetLevel(0, 0); // heard only as the lead's second side
    const int32_t w = d.scheduler->window_length();
    g_lists = {{2, {{nullptr, 4000, w + 2000, f, 1500}}}};
    const platform::WaveData out = PlayAndRecord(d, 0);
    ASSERT_EQ(out.channels, 2);
    const double gain = GainFromRaw(100);
    EXPECT_EQ(Check(out, 0, 0, g_lists[0], {&st}, 0, gain), w + 2000);
    EXPECT_EQ(Check(out, 1, 0, g_lists[0], {&st}, 1, gain), w + 2000);
    EXPECT_EQ(d.DeleteTrackChannel(second), 0);
    EXPECT_EQ(d.DeleteTrackChannel(lead), 0);
    d.CloseDevice();
}

// A stereo track without split-stereo channels: the host pairs the two tracks of its sides
// (both carry mode 1), pans them hard left and right and gives each a play list of its own. An
// interleaved file plays its first channel on the left, its second on the right; a split pair
// its left half on the left, its right half on the right; a mono track beside them stays mono.
TEST_F(TrackPlayback, AStereoTracksHalvesPlayTheirSidesOnTheirOwnOutputs) {
    platform::WaveData st, left, right, tone;
    EngineAudioFile* f = Make("st.wav", {"1", "sine", "440", "sine", "660", "vol", "0.8"}, 2, &st);
    EngineAudioFile* fl = Make("pair.L.wav", {"1", "sine", "300", "vol", "0.7"}, 1, &left);
    EngineAudioFile* fr = Make("pair.R.wav", {"1", "square", "150", "vol", "0.2"}, 1, &right);
    EngineAudioFile* fm = Make("mono.wav", {"1", "sine", "1000", "vol", "0.3"}, 1, &tone);
    ASSERT_TRUE(f && fl && fr && fm);
    struct Case {
        const char* what;
        std::vector<PlayList> lists;
        std::vector<const platform::WaveData*> left_sources, right_sources;
        int left_side, right_side;
    };
    const int32_t w = 8192; // regions that cross a window boundary
    const std::vector<Case> cases = {
        {"interleaved",
         {{2, {{nullptr, 3000, w + 2000, f, 1500}}}, {3, {{nullptr, 3000, w + 2000, f, 1500}}}},
         {&st},
         {&st},
         0,
         1},
        {"split pair",
         {{2, {{nullptr, 3000, w + 2000, fl, 1500}}}, {3, {{nullptr, 3000, w + 2000, fr, 1500}}}},
         {&left},
         {&right},
         0,
         0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        AsioDriver d;
        d.asio.driver_name = "Wave File";
        d.asio.outputs_to_use = 2;
        ASSERT_EQ(d.OpenDevice(), 0);
        ASSERT_EQ(d.paired_mode, 0);
        TrackChannel* a = d.CreateTrackChannel(2);
        TrackChannel* b = d.CreateTrackChannel(3);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->SetPairValue(1), 0);
        ASSERT_EQ(b->SetPairValue(1), 0);
        EXPECT_TRUE(d.scheduler->FindTrack(3)->second_side);
        EXPECT_FALSE(d.scheduler->FindTrack(2)->second_side);
        a->SetLevel(100, 0);
        a->SetPan(0);
        b->SetLevel(100, 0);
        b->SetPan(127);
        g_lists = k.lists;
        const platform::WaveData out = PlayAndRecord(d, 0);
        ASSERT_EQ(out.channels, 2);
        const double gain = GainFromRaw(100);
        EXPECT_EQ(Check(out, 0, 0, g_lists[0], k.left_sources, k.left_side, gain), w + 2000);
        EXPECT_EQ(Check(out, 1, 0, g_lists[1], k.right_sources, k.right_side, gain), w + 2000);
        EXPECT_EQ(d.DeleteTrackChannel(b), 0);
        EXPECT_EQ(d.DeleteTrackChannel(a), 0);
        d.CloseDevice();
    }
}

// Test inserts whose output is plain to predict: a stereo one that swaps the sides (in place)
// and a mono one that halves its input.
class SwapSides final : public PluginInterface {
public:
    SwapSides() { input_count = output_count = 2; }
    void Process(float* const* in, float* const* out, int32_t, int32_t frames, void*,
                 int32_t) noexcept override {
        for (int32_t i = 0; i < frames; ++i) {
            const float l = in[0][i], r = in[1][i];
            out[0][i] = r;
            out[1][i] = l;
        }
    }
};
class HalveMono final : public PluginInterface {
public:
    void Process(float* const* in, float* const* out, int32_t, int32_t frames, void*,
                 int32_t) noexcept override {
        for (int32_t i = 0; i < frames; ++i)
            out[0][i] = in[0][i] * 0.5f;
    }
};

// The insert of a stereo track (on its lead half) takes both sides as one stereo signal: a
// stereo insert's two outputs play on the track's two sides, at the halves' levels applied
// after it, and the second half's meter shows its side; a mono insert gets the sides' average
// and its output plays on both. Without an insert the halves play as before (test above).
TEST_F(TrackPlayback, AStereoTracksInsertProcessesBothSidesAsOneSignal) {
    platform::WaveData st, left, right;
    EngineAudioFile* f = Make("st.wav", {"1", "sine", "440", "sine", "660", "vol", "0.8"}, 2, &st);
    EngineAudioFile* fl = Make("pair.L.wav", {"1", "sine", "300", "vol", "0.7"}, 1, &left);
    EngineAudioFile* fr = Make("pair.R.wav", {"1", "square", "150", "vol", "0.2"}, 1, &right);
    ASSERT_TRUE(f && fl && fr);
    // The sides' average, halved: what the mono insert gives.
    auto halved_mix = [](const platform::WaveData& a, int sa, const platform::WaveData& b, int sb) {
        platform::WaveData m = a;
        m.samples.assign(1, std::vector<float>(a.samples[0].size()));
        for (size_t i = 0; i < m.samples[0].size(); ++i)
            m.samples[0][i] = (a.samples[size_t(sa)][i] + b.samples[size_t(sb)][i]) * 0.5f * 0.5f;
        return m;
    };
    const platform::WaveData st_mix = halved_mix(st, 0, st, 1), pair_mix = halved_mix(left, 0, right, 0);
    const int32_t w = 8192;
    const std::vector<PlayList> interleaved = {{2, {{nullptr, 3000, w + 2000, f, 1500}}},
                                               {3, {{nullptr, 3000, w + 2000, f, 1500}}}};
    const std::vector<PlayList> split = {{2, {{nullptr, 3000, w + 2000, fl, 1500}}},
                                         {3, {{nullptr, 3000, w + 2000, fr, 1500}}}};
    struct Case {
        const char* what;
        bool stereo_insert;
        std::vector<PlayList> lists;
        const platform::WaveData *left_source, *right_source;
        int left_side, right_side;
    };
    const std::vector<Case> cases = {
        {"interleaved, sides swapped", true, interleaved, &st, &st, 1, 0},
        {"split pair, sides swapped", true, split, &right, &left, 0, 0},
        {"interleaved, mono insert", false, interleaved, &st_mix, &st_mix, 0, 0},
        {"split pair, mono insert", false, split, &pair_mix, &pair_mix, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        AsioDriver d;
        d.asio.driver_name = "Wave File";
        d.asio.outputs_to_use = 2;
        ASSERT_EQ(d.OpenDevice(), 0);
        TrackChannel* a = d.CreateTrackChannel(2);
        TrackChannel* b = d.CreateTrackChannel(3);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->SetPairValue(1), 0);
        ASSERT_EQ(b->SetPairValue(1), 0);
        SwapSides swap;
        HalveMono halve;
        ASSERT_EQ(a->InsertPlugin(k.stereo_insert ? static_cast<PluginInterface*>(&swap) : &halve, 0), 0);
        // Unequal levels: each side keeps its own half's level after the insert.
        a->SetLevel(100, 0);
        a->SetPan(0);
        b->SetLevel(80, 0);
        b->SetPan(127);
        g_lists = k.lists;
        const platform::WaveData out = PlayAndRecord(d, 0);
        ASSERT_EQ(out.channels, 2);
        EXPECT_EQ(Check(out, 0, 0, g_lists[0], {k.left_source}, k.left_side, GainFromRaw(100)), w + 2000);
        EXPECT_EQ(Check(out, 1, 0, g_lists[1], {k.right_source}, k.right_side, GainFromRaw(80)), w + 2000);
        // The second half metered what it played: its side after the insert.
        float peak = 0.0f;
        const std::vector<float>& played_side = k.right_source->samples[size_t(k.right_side)];
        for (size_t i = 1500; i < size_t(1500 + w + 2000); ++i)
            peak = std::max(peak, std::fabs(played_side[i]));
        const MeterRing& m = d.mix.Track(3)->meters;
        float metered = 0.0f;
        for (const MeterEntry& e : m.entries)
            metered = std::max(metered, e.right.load());
        EXPECT_NEAR(metered, peak, 1e-6f);
        ASSERT_EQ(a->RemovePlugin(k.stereo_insert ? static_cast<PluginInterface*>(&swap) : &halve), 0);
        EXPECT_EQ(d.DeleteTrackChannel(b), 0);
        EXPECT_EQ(d.DeleteTrackChannel(a), 0);
        d.CloseDevice();
    }
}

// Of a run of tracks in mode 1 the first, third... lead: a stereo track after another pairs
// with its own second half, not with the track before it; modes 2 and 3 play one channel of a
// stereo file on both sides.
TEST_F(TrackPlayback, PairsFollowEachOtherAndOneSidedModesPlayOneChannel) {
    platform::WaveData st;
    EngineAudioFile* f = Make("st.wav", {"1", "sine", "440", "sine", "660", "vol", "0.8"}, 2, &st);
    ASSERT_NE(f, nullptr);
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 4;
    ASSERT_EQ(d.OpenDevice(), 0);
    std::vector<TrackChannel*> t;
    for (int16_t n = 0; n < 6; ++n) {
        t.push_back(d.CreateTrackChannel(n));
        ASSERT_NE(t.back(), nullptr);
    }
    const int16_t modes[6] = {1, 1, 1, 1, 2, 3};
    for (int n = 0; n < 6; ++n)
        ASSERT_EQ(t[size_t(n)]->SetPairValue(modes[n]), 0);
    for (int16_t n = 0; n < 6; ++n)
        EXPECT_EQ(d.scheduler->FindTrack(n)->second_side, n == 1 || n == 3) << n;
    EXPECT_EQ(d.mix.Track(0)->partner.load(), d.mix.Track(1));
    EXPECT_EQ(d.mix.Track(1)->partner.load(), nullptr);
    EXPECT_EQ(d.mix.Track(2)->partner.load(), d.mix.Track(3));
    EXPECT_EQ(d.mix.Track(3)->partner.load(), nullptr);
    // Tracks 0-3 silent; track 4 (first channel only) on output 2, track 5 (second only) on 3.
    for (int n = 0; n < 4; ++n)
        t[size_t(n)]->SetLevel(0, 0);
    t[4]->SetOutputRoute(2, 2);
    t[5]->SetOutputRoute(3, 3);
    t[4]->SetLevel(100, 0);
    t[5]->SetLevel(100, 0);
    g_lists = {{4, {{nullptr, 2000, 9000, f, 0}}}, {5, {{nullptr, 2000, 9000, f, 0}}}};
    const platform::WaveData out = PlayAndRecord(d, 0);
    ASSERT_EQ(out.channels, 4);
    const double gain = GainFromRaw(100);
    EXPECT_EQ(Check(out, 2, 0, g_lists[0], {&st}, 0, gain), 9000);
    EXPECT_EQ(Check(out, 3, 0, g_lists[1], {&st}, 1, gain), 9000);
    for (TrackChannel* x : t)
        EXPECT_EQ(d.DeleteTrackChannel(x), 0);
    d.CloseDevice();
}

TEST_F(TrackPlayback, ATrackMadeDuringAPlayStaysSilentUntilTheNextPlay) {
    platform::WaveData a;
    EngineAudioFile* fa = Make("a.wav", {"2", "sine", "440"}, 1, &a);
    ASSERT_NE(fa, nullptr);
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    g_lists = {{4, {{nullptr, 0, 88200, fa, 0}}}};
    TrackChannel* t = nullptr;
    bool overloaded = false;
    int64_t heard = 0;
    // A run whose lanes fell behind (a loaded machine) posts an overload and is played again.
    ASSERT_TRUE(test_family::PlayUntilTheMixKeepsUp(d.mix, [&] {
        if (t != nullptr) {
            ASSERT_EQ(d.DeleteTrackChannel(t), 0);
            t = nullptr;
        }
        d.SetPositionCallback(&Regions);
        d.SetPositionBase(0);
        ASSERT_EQ(d.Start(), 0);
        d.Prepare();
        ASSERT_EQ(d.Resume(1), 0);
        const uint32_t errors_from = d.error_write.load();
        ASSERT_TRUE(WaitFor([&] { return d.blocks_run.load() >= 10; }));
        t = d.CreateTrackChannel(4);
        ASSERT_NE(t, nullptr);
        t->SetLevel(100, 0);
        const int64_t until = d.blocks_run.load() + 20;
        ASSERT_TRUE(WaitFor([&] { return d.blocks_run.load() >= until; }));
        // Not located yet: it reads silence rather than a shortfall (which would be an overload).
        EXPECT_EQ(d.mix.Track(4)->stream->frames_played(), 0);
        overloaded = false;
        for (uint32_t r = errors_from; r != d.error_write.load(); r = (r + 1) % kErrorRingSize)
            overloaded = overloaded || d.error_ring[r].load() == kErrorOverload;
        d.Stop();
        d.AsioDriverStop(); // the next play starts the device and its file afresh
        // The next play locates it with the others.
        const platform::WaveData out = PlayAndRecord(d, 0);
        const std::vector<const platform::WaveData*> sources = {&a};
        heard = Check(out, 0, 0, g_lists[0], sources, 0, GainFromRaw(100));
        d.Stop();
        d.AsioDriverStop();
    }));
    EXPECT_FALSE(overloaded);
    EXPECT_GT(heard, 44100);
    EXPECT_EQ(d.DeleteTrackChannel(t), 0);
    d.CloseDevice();
}

TEST_F(TrackPlayback, AnArmedTrackInStandbyLeavesTheStandbyRangeSilent) {
    platform::WaveData a;
    EngineAudioFile* fa = Make("a.wav", {"2", "sine", "440"}, 1, &a);
    ASSERT_NE(fa, nullptr);
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    TrackChannel* t = d.CreateTrackChannel(0);
    ASSERT_NE(t, nullptr);
    t->SetLevel(100, 0);
    ASSERT_EQ(t->RecordArm(1), 0); // linked to input 0 at creation
    EXPECT_TRUE(d.scheduler->FindTrack(0)->armed);
    d.SetStandbyRange(30000, 60000);
    d.BeginStandby();
    g_lists = {{0, {{nullptr, 10000, 70000, fa, 0}}}};
    const platform::WaveData out = PlayAndRecord(d, 0);
    // What is heard: the region less the standby range.
    const PlayList heard = {0, {{nullptr, 10000, 20000, fa, 0}, {nullptr, 60000, 20000, fa, 50000}}};
    EXPECT_EQ(Check(out, 0, 0, heard, {&a, &a}, 0, GainFromRaw(100)), 40000);
    d.EndStandby();
    EXPECT_EQ(t->RecordArm(0), 0);
    EXPECT_FALSE(d.scheduler->FindTrack(0)->armed);
    EXPECT_EQ(d.DeleteTrackChannel(t), 0);
    d.CloseDevice();
}

} // namespace
} // namespace mizar::audio
