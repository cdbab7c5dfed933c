// The Direct I/O family on the staged stand-in link library: binding errors, the device set-up
// (format, buffer size, channel counts), the rate retry, the block description checks, and a
// WAVE file played through a track and a bus on the library's "Null" device.
#include <dlfcn.h>

#include <algorithm>
#include <new>

#include "audio/engine/directio_driver.h"
#include "audio/engine/mix_track_channel.h"
#include "family_fixture.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/checkout_paths.h"

// Runs a real DirectIoDriver against a loadable link library whose answers are set, and whose
// calls are counted, in one script object that the tests share. The fixture rebuilds that object
// before a test runs; the test then writes the answers it wants, opens the driver and compares the
// driver's fields with what the library recorded. Script settings have to follow SetUp, which
// wipes them, and those that shape the open have to precede OpenDevice. Values that change while
// blocks are running are polled through WaitFor, because the library delivers blocks on a thread
// of its own.
extern "C" __attribute__((visibility("default"))) DirectIoLinkScript mizar_directiolink_script;
// The line above only declares the object and gives it C linkage and visibility; this one defines
// it and keeps both.
DirectIoLinkScript mizar_directiolink_script;

namespace mizar::audio {
namespace {

using test_family::WaitFor;

DirectIoLinkScript& Script() {
    return mizar_directiolink_script;
}

// RTLD_NOLOAD gives a handle only if the library is already resident, so asking never loads it. A
// handle that is returned counts as one more reference, and without the dlclose the question
// itself would keep the library in memory.
bool LibraryLoaded() {
    void* h = dlopen(MIZAR_DIRECTIOLINK, RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);
    return h != nullptr;
}

class DirectIo : public test_family::FamilyTest {
protected:
    // Tests with several cases also call this between cases, without a TearDown, so any driver of
    // the previous case must be closed or gone by then.
    void SetUp() override {
        FamilyTest::SetUp();
        // Destroying and constructing in place puts every counter and answer back to its initial
        // value while the object keeps its address. Members such as inject_error are used as
        // atomics, which rules out assigning a fresh script over the old one.
        Script().~DirectIoLinkScript();
        new (&Script()) DirectIoLinkScript;
        DirectIoLinkName() = MIZAR_DIRECTIOLINK;
    }
    // The library name is shared state that outlives the test, so it is put back for whatever runs
    // next.
    void TearDown() override {
        DirectIoLinkName() = "DirectIOLink.dll";
        FamilyTest::TearDown();
    }
};

// Each row breaks a later step of the binding than the row before: finding the file, its export,
// its table, the table's version, and the library's own open. After any of them the driver must
// leave nothing bound, which is why the final unload finds no binding to drop.
TEST_F(DirectIo, BindingFailuresFreeTheLibrary) {
    struct Case {
        const char* what;
        std::function<void()> script;
        int32_t answer;
    };
    const std::vector<Case> cases = {
        {"no library", [] { DirectIoLinkName() = "/nonexistent/DirectIOLink.dll"; }, kErrDirectIoNoLibrary},
        {"no export", [] { DirectIoLinkName() = "libm.so.6"; }, kErrDirectIoNoExport},
        {"no table", [] { Script().no_table = true; }, kErrDirectIoNoTable},
        {"table of another version", [] { Script().table_word = 25; }, kErrDirectIoTableVersion},
        {"library open refused", [] { Script().open_answer = -192; }, kErrDirectIoLinkOpen},
    };
    for (const Case& c : cases) {
        SetUp();
        // The row's change comes after SetUp, which would otherwise overwrite the library name and
        // the script.
        c.script();
        DirectIoDriver d;
        EXPECT_EQ(d.OpenDevice(), c.answer) << c.what;
        EXPECT_FALSE(DirectIoLinkBound()) << c.what;
        EXPECT_FALSE(LibraryLoaded()) << c.what;
        EXPECT_EQ(DirectIoCurrentRate(), 44100) << c.what;
        EXPECT_EQ(DirectIoLinkUnload(), kDirectIoNoBinding) << c.what;
    }
}

TEST_F(DirectIo, OpenChoosesFormatBufferSizeAndChannels) {
    // Fields up to flags are what the case sets up; those from code onwards are what the open must
    // produce.
    struct Case {
        const char* what;
        uint32_t formats;
        int32_t buffer_index, minimum, maximum, outputs, inputs;
        uint8_t flags;
        int32_t code, buffer, moved_index, opened_outputs, opened_inputs;
    };
    // Index 2 stands for 768 samples and fits 64 to 8192, so it stays. With index 3 and a minimum
    // of 1500 the size becomes 1500 and the index moves to 4; a minimum of 5000 lies above the
    // whole list, so the index stops at 7. For formats, 0xa offers 24-bit and float, and 24-bit
    // wins.
    const std::vector<Case> cases = {
        {"all formats", 0xf, 2, 64, 8192, 2, 2, 0, 4, 768, 2, 2, 2},
        {"only 16-bit", 0x1, 2, 64, 8192, 2, 2, 0, 2, 768, 2, 2, 2},
        {"24-bit and float", 0xa, 2, 64, 8192, 2, 2, 0, 3, 768, 2, 2, 2},
        {"float only", 0x8, 2, 64, 8192, 2, 2, 0, kFormatFloat, 768, 2, 2, 2},
        {"minimum above the setting", 0xf, 3, 1500, 8192, 2, 2, 0, 4, 1500, 4, 2, 2},
        {"minimum above the list", 0xf, 0, 5000, 8192, 2, 2, 0, 4, 5000, 7, 2, 2},
        {"maximum below the setting", 0xf, 7, 64, 2000, 2, 2, 0, 4, 2000, 7, 2, 2},
        {"negative index", 0xf, -1, 64, 8192, 2, 2, 0, 4, 128, 0xff, 2, 2},
        {"12 outputs cut to 8", 0xf, 2, 64, 8192, 12, 10, 0, 4, 768, 2, 8, 8},
        {"12 outputs with many channels", 0xf, 2, 64, 8192, 12, 10, kDirectIoFlagManyChannels, 4, 768, 2, 12,
         10},
        {"more than the engine holds", 0xf, 2, 64, 8192, 200, 70, kDirectIoFlagManyChannels, 4, 768, 2,
         kDirectIoMaxChannels, kDirectIoMaxChannels},
    };
    for (const Case& c : cases) {
        SetUp();
        auto& s = Script();
        s.formats = c.formats;
        s.min_buffer = c.minimum;
        s.max_buffer = c.maximum;
        s.outputs = c.outputs;
        s.inputs = c.inputs;
        DirectIoDriver d;
        d.dio.bytes[0] = c.flags;
        // The index is stored as a signed byte, so -1 becomes 0xff, and the check below expects
        // that byte unchanged after the open.
        d.dio.bytes[1] = uint8_t(int8_t(c.buffer_index));
        ASSERT_EQ(d.OpenDevice(), 0) << c.what;
        EXPECT_EQ(d.device.format_code, c.code) << c.what;
        EXPECT_EQ(d.block_size, c.buffer) << c.what;
        EXPECT_EQ(s.buffer_size, c.buffer) << c.what;
        EXPECT_EQ(d.dio.bytes[1], uint8_t(c.moved_index)) << c.what;
        EXPECT_EQ(d.outputs, c.opened_outputs) << c.what;
        EXPECT_EQ(d.inputs, c.opened_inputs) << c.what;
        EXPECT_EQ(s.outputs_open, c.opened_outputs) << c.what;
        EXPECT_EQ(d.family, kDirectIoFamily) << c.what;
        EXPECT_EQ(d.tracks, 24) << c.what;
        EXPECT_EQ(d.CloseDevice(), 0) << c.what;
        // The script lives in this program and not in the library, so its counters can still be
        // read once the library is unloaded.
        EXPECT_FALSE(LibraryLoaded()) << c.what;
        EXPECT_EQ(s.calls[4], 1) << c.what; // the library was closed before it was freed
    }
}

// One particular answer to the buffer size call makes the driver select the device again and go
// on; the script gives it a single time, so the second attempt succeeds.
TEST_F(DirectIo, OpenRetriesOnceWhenTheBufferSizeAsksForIt) {
    Script().buffer_answer_once = int16_t(kDirectIoRetryBuffer);
    DirectIoDriver d;
    ASSERT_EQ(d.OpenDevice(), 0);
    EXPECT_EQ(Script().calls[22], 2); // the device was selected again
    EXPECT_EQ(Script().calls[23], 1); // but the library opened once
    d.CloseDevice();

    // Clears the counters and the pending answer; d is already closed, so nothing is using the
    // script.
    SetUp();
    Script().buffer_answer_once = -7; // any other answer fails the open
    DirectIoDriver e;
    EXPECT_EQ(e.OpenDevice(), -7);
    EXPECT_FALSE(LibraryLoaded());
}

TEST_F(DirectIo, CurrentRateAndTheRateRetry) {
    EXPECT_EQ(DirectIoCurrentRate(), 44100);
    DirectIoDriver d;
    ASSERT_EQ(d.OpenDevice(), 0);
    EXPECT_EQ(DirectIoCurrentRate(), 44100);
    // The track is there so that the mix has a stream whose rate can be checked after each change.
    TrackChannel* t = d.CreateTrackChannel(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(d.SetSampleRate(48000), 0);
    EXPECT_EQ(d.hardware_rate, 48000);
    EXPECT_EQ(DirectIoCurrentRate(), 48000);
    // The open mix and the track's stream go with it: left at the open's rate, they would play
    // the song's regions resampled by the ratio, early and short.
    EXPECT_EQ(d.mix.rate(), 48000);
    EXPECT_EQ(d.mix.Track(0)->stream->rate(), 48000);
    const int32_t sets = Script().calls[19];
    EXPECT_EQ(d.SetSampleRate(48000), 0);
    EXPECT_EQ(Script().calls[19], sets); // the library already runs at that rate

    // The hardware changed its clock: the device is closed and set up again at the rate asked.
    Script().set_rate_answer_once = -6010;
    // The hardware reports 48000 while 44100 is asked for, so the checks below tell the two apart:
    // the driver has to end at the rate asked, not the one reported.
    Script().reported_rate = 48000.0;
    const int32_t closes = Script().calls[5];
    EXPECT_EQ(d.SetSampleRate(44100), 0);
    EXPECT_EQ(Script().calls[5], closes + 1);
    EXPECT_EQ(d.hardware_rate, 44100);
    EXPECT_EQ(Script().rate, 44100.0);
    // The reopened device must be given the block size again, or library and driver would disagree
    // on the length of a block.
    EXPECT_EQ(Script().buffer_size, d.block_size);
    EXPECT_EQ(d.mix.rate(), 44100);
    EXPECT_EQ(d.mix.Track(0)->stream->rate(), 44100);

    // Any other error goes back to the caller as it is. 48000 is asked because the library now
    // runs at 44100, and asking for the current rate would return 0 without a call.
    Script().set_rate_answer_once = -55;
    EXPECT_EQ(d.SetSampleRate(48000), -55);
    EXPECT_EQ(d.DeleteTrackChannel(t), 0);
    d.CloseDevice();
    EXPECT_EQ(DirectIoCurrentRate(), 44100);
}

TEST_F(DirectIo, BlockDescriptionsAreCheckedBeforeTheBlockRuns) {
    DirectIoDriver d;
    ASSERT_EQ(d.OpenDevice(), 0);
    d.SetStreaming(1);
    ASSERT_EQ(d.pre_start, 1);
    ASSERT_TRUE(WaitFor([&] { return d.blocks_run.load() >= 2; }));

    Script().inject_error.store(-33);
    // The library sets the value back to 0 when it has taken it, so this waits until the error has
    // really been delivered.
    ASSERT_TRUE(WaitFor([&] { return Script().inject_error.load() == 0; }));
    // The error arrives on the library's side and is picked up here by polling Idle. The later
    // wait for another code shows that the first one does not stick.
    ASSERT_TRUE(WaitFor([&] { return d.Idle() == -33; }));

    // A description that claims more outputs than were opened is not run.
    Script().inject_output_count.store(9);
    ASSERT_TRUE(WaitFor([&] { return d.blocks_rejected.load() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return d.Idle() == kErrInvalidInput; }));
    const int64_t run = d.blocks_run.load();
    ASSERT_TRUE(WaitFor([&] { return d.blocks_run.load() > run; })); // and later blocks run again
    d.SetStreaming(0);
    EXPECT_EQ(d.streaming.load(), 0);
    d.CloseDevice();
}

TEST_F(DirectIo, PlayStateFollowsStartPrepareResumeAndStop) {
    DirectIoDriver d;
    ASSERT_EQ(d.OpenDevice(), 0);
    EXPECT_EQ(d.Resume(1), 0); // not prepared: nothing
    EXPECT_EQ(d.streaming.load(), 0);
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    EXPECT_EQ(d.playing, 2);
    EXPECT_EQ(d.Resume(1), 0);
    EXPECT_EQ(d.streaming.load(), 1);
    // The position has to be past two blocks before the pause, or the 0 expected afterwards would
    // prove nothing.
    ASSERT_TRUE(WaitFor([&] { return d.HardwarePosition() > 2 * d.block_size; }));
    const int32_t starts = Script().calls[24];
    EXPECT_EQ(d.Pause(1), 0);
    EXPECT_EQ(d.streaming.load(), 0);
    EXPECT_EQ(Script().calls[24], starts + 1);
    EXPECT_EQ(d.HardwarePosition(), 0);
    const int32_t unprepares = Script().calls[8];
    EXPECT_EQ(d.Stop(), 0);
    EXPECT_EQ(d.playing, 0);
    EXPECT_EQ(Script().calls[8], unprepares + 1);
    d.CloseDevice();
}

TEST_F(DirectIo, AWaveFileStreamsThroughATrackAndABus) {
    platform::WaveData wave;
    EngineAudioFile* f = MakeWave("a.wav", {"0.3", "sine", "440", "vol", "0.5"}, &wave);
    ASSERT_NE(f, nullptr);
    Script().formats = 1u << kDirectIoFormatFloat; // the device's floats are compared exactly
    // One second of capture for a tone of 0.3 s leaves room for silence before and after it. The
    // script holds bare pointers to these vectors, so they must outlive the streaming.
    std::vector<float> left(44100), right(44100);
    Script().capture[0] = left.data();
    Script().capture[1] = right.data();
    Script().capture_frames = int64_t(left.size());
    DirectIoDriver d;
    d.dio.bytes[1] = 2; // 768 samples a block
    ASSERT_EQ(d.OpenDevice(), 0);
    TrackChannel* t = d.CreateTrackChannel(0);
    ASSERT_NE(t, nullptr);
    // 7 is the one playlist number RegionsOf answers; with any other the track would get no
    // regions.
    ASSERT_EQ(d.SetChannelWord(kKindTrack, 0, 7), 0);
    t->SetLevel(100, 0);
    t->SetOutputRoute(int16_t(d.outputs), int16_t(d.outputs)); // bus 0
    d.SetBusRoute(0, 0, 1);
    d.SetBusLevel(0, 90, 90);
    test_family::Regions() = {{nullptr, 0, int32_t(wave.samples[0].size()), f, 0}};
    d.SetPositionCallback(&test_family::RegionsOf);
    // The body may run up to eight times, so it rewinds all it depends on. A failed ASSERT leaves
    // only the lambda; the helper then checks for the fatal failure and stops.
    ASSERT_TRUE(test_family::PlayUntilTheMixKeepsUp(d.mix, [&] {
        d.SetPositionBase(0); // a stop keeps where it stopped: each run plays from the start
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        Script().captured = 0;
        ASSERT_EQ(d.Start(), 0);
        d.Prepare();
        ASSERT_EQ(d.Resume(1), 0);
        ASSERT_TRUE(WaitFor([&] { return Script().captured.load() >= Script().capture_frames; }));
        d.Stop();
    }));
    EXPECT_EQ(Script().buffer_size, 768);
    // Only the track's level of 100 enters the expected gain, so the bus at 90 must pass the
    // signal unchanged.
    const double gain = GainFromRaw(100);
    const int64_t sounding = test_family::MatchesSource(left, wave.samples[0], gain, 1e-6);
    // Samples that are exactly zero are not counted as sounding, so a tenth is allowed for: of
    // some 13230 samples more than 11907 must match.
    EXPECT_GT(sounding, int64_t(wave.samples[0].size()) * 9 / 10);
    EXPECT_EQ(test_family::MatchesSource(right, wave.samples[0], gain, 1e-6), sounding);
    EXPECT_EQ(d.DeleteTrackChannel(t), 0);
    d.CloseDevice();
}

TEST_F(DirectIo, TheBlockCallbackAllocatesNothing) {
    Script().outputs = 8; // the plain callback
    DirectIoDriver d;
    ASSERT_EQ(d.OpenDevice(), 0);
    TrackChannel* t = d.CreateTrackChannel(0);
    ASSERT_NE(t, nullptr);
    d.SetInputRoute(0, 0, 1);
    d.SetInputLevel(0, 90, 90);
    // Routing is rebuilt before the start, which keeps that work out of the counted stretch.
    ASSERT_TRUE(d.mix.RoutingRebuild());
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    ASSERT_EQ(d.Resume(1), 0);
    ASSERT_TRUE(WaitFor([&] { return d.blocks_run.load() >= 2; }));
    // The stop goes straight to the library's table and not through the driver, so the driver
    // still counts as playing and runs the blocks handed to it below.
    reinterpret_cast<DioVoid>(DirectIoTable()->entries[23])(); // stop: this thread is the library's now
    std::vector<std::vector<int32_t>> buffers(size_t(d.outputs + d.inputs),
                                              std::vector<int32_t>(size_t(d.block_size)));
    DirectIoChannelList outs{}, ins{};
    outs.count = d.outputs;
    ins.count = d.inputs;
    for (int32_t n = 0; n < d.outputs + d.inputs; ++n) {
        // Outputs come first in buffers and inputs after them. The inputs get a constant
        // 0x10000000, one eighth of 32-bit full scale, so a sample that reaches an output is not
        // zero.
        if (n >= d.outputs) std::fill(buffers[size_t(n)].begin(), buffers[size_t(n)].end(), 0x10000000);
        DirectIoChannelRecord r{buffers[size_t(n)].data(), d.block_size, kDirectIoFormat32};
        (n < d.outputs ? outs.channels[n] : ins.channels[n - d.outputs]) = r;
    }
    DirectIoBlockDescription block{d.block_size, &d, &outs, &ins, 0};
    const int64_t before = d.blocks_run.load();
    int sounding = 0;
    mizar::test::StartCountingAllocations();
    for (int i = 0; i < 16; ++i) {
        DirectIoDriver::PlainBlock(&block);
        (void)d.HardwarePosition();
        sounding += buffers[0][100] != 0;
    }
    // Counting ends before the checks, since the test framework may allocate on its own account.
    const int allocations = mizar::test::StopCountingAllocations();
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(d.blocks_run.load() - before, 16);
    // Blocks run back to back may outrun the lanes ahead (and be silenced): most of them sound.
    EXPECT_GT(sounding, 0); // the input reached the first output
    d.Stop();
    EXPECT_EQ(d.DeleteTrackChannel(t), 0);
    d.CloseDevice();
}

} // namespace
} // namespace mizar::audio
