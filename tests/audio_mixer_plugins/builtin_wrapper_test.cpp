// The built-in plug-in wrapper over small library plug-ins of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "audio/engine/engine_song_time.h"
#include "audio/mixer/plugins/builtin_wrapper.h"
#include "plugins/framework/library.h"
#include "plugins/framework/parameter_kinds.h"
#include "testsupport/alloc_counter.h"

namespace mizar::audio::hosting {
namespace {

using plugins::BuiltinPlugin;
using plugins::ChannelBufferRecord;

// A stereo-only effect: remembers the records of its last block and doubles its inputs.
class StereoOnly : public BuiltinPlugin {
public:
    explicit StereoOnly(int init_result = 0) : init_result_(init_result) {
        plugins::PluginSetIdentity(*this, "Stereo Only Effect", "StOnly", 150, 10, 0, 0, 0, "Effect");
    }
    // The result chosen in the constructor is returned here while the wrapper opens the plug-in,
    // which lets a test steer OpenPlugin into success, cancellation or failure.
    int BuildParametersAndKernel() override {
        AddParameter(new plugins::LinearParameter("Drive", "Dr", "dB", 0, 10, 10, this, false, "%f", 0));
        plugins::PluginNumberParameters(*this);
        return init_result_;
    }
    // Refusing every layout but two in and two out forces the wrapper to adapt a mono channel.
    bool SupportsChannelLayout(int32_t in, int32_t out) const override { return in == 2 && out == 2; }
    // Two side-chain channels follow the two main ones, which is why Process looks at four input
    // records.
    int32_t SideChainChannelCount() const override { return 2; }
    void Process(int) override {
        // Copies the records, not the samples: the pointers stay those of the caller's buffers, so
        // tests can compare addresses.
        for (int k = 0; k < 4; ++k)
            seen[k] = block_inputs[k];
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < block_outputs[c].frames; ++i)
                block_outputs[c].samples[i] = 2.0f * block_inputs[c].samples[i];
    }
    void MidiEvent(const plugins::PluginMidiEvent& e) override { events.push_back(e); }
    bool Reset(int32_t) override {
        ++resets;
        return true;
    }
    ChannelBufferRecord seen[4];
    std::vector<plugins::PluginMidiEvent> events;
    int resets = 0;
    int init_result_;
};

class Instrument : public StereoOnly {
public:
    // The base constructor has already set the identity when this runs, so the MIDI flag is added
    // to it and not overwritten by it.
    Instrument() {
        identity_flags |= plugins::kFlagTakesMidi;
        // Room is reserved up front so that storing an event does not allocate while the MIDI test
        // counts allocations.
        events.reserve(64);
    }
    bool SupportsChannelLayout(int32_t in, int32_t out) const override { return in == 1 && out == 2; }
};

struct Notice {
    int32_t index, kind;
};
// Shared by the whole test program because the callback ignores its owner pointer; a test clears
// it before use.
std::vector<Notice> g_notices;
void Record(void*, int32_t index, int32_t kind) {
    g_notices.push_back({index, kind});
}

TEST(BuiltinWrapper, StereoOnlyEffectOnAMonoInputRunsTwoInTwoOut) {
    auto* plugin = new StereoOnly();
    BuiltinPluginWrapper w(3, plugin);
    EXPECT_EQ(w.creator, kCreatorBuiltin);
    EXPECT_EQ(w.AcceptsChannels(1, 2), 1); // through its 2-in, 2-out layout
    EXPECT_EQ(w.SetChannelCounts(1, 2), 2);
    EXPECT_EQ(w.monoAsStereo, 1);
    ASSERT_EQ(w.OpenPlugin(256, 44100, 256), 0);
    // The Drive parameter is number 1; number 0 is the wrapper's own bypass.
    EXPECT_EQ(w.parameterCount, 2);
    std::vector<float> l(64, 1.0f), r(64, 1.0f), sl(64), sr(64);
    float* in[4] = {l.data(), r.data(), sl.data(), sr.data()};
    float* out[2] = {l.data(), r.data()};
    // Inputs 0 and 1 are the same buffers as the outputs, and 2 and 3 are the side chain. A sample
    // of 1 must come out as 2, which shows one pass of the effect and no second doubling.
    w.Process(in, out, 0, 64, nullptr, 3);
    EXPECT_EQ(plugin->seen[2].samples, sl.data());
    EXPECT_EQ(plugin->seen[3].samples, sr.data());
    EXPECT_EQ(plugin->seen[3].frames, 64);
    EXPECT_EQ(w.processedInPlace, 1);
    EXPECT_EQ(l[10], 2.0f);
    EXPECT_EQ(r[10], 2.0f);
}

TEST(BuiltinWrapper, TextsBypassAndAutomationWithoutEcho) {
    BuiltinPluginWrapper w(3, new StereoOnly());
    ASSERT_EQ(w.OpenPlugin(256, 44100, 256), 0);
    char text[32];
    w.ParameterText(0, 1, sizeof text, text);
    EXPECT_STREQ(text, "bypassed");
    w.ParameterText(0, 0, sizeof text, text);
    EXPECT_STREQ(text, "enabled");
    w.PluginName(sizeof text, text);
    EXPECT_STREQ(text, "Stereo Only Effect");
    w.PluginName(8, text);
    EXPECT_STREQ(text, "StOnly");
    // A long name exactly as long as the buffer fills it whole; one letter less takes the short.
    char exact[24] = {};
    w.PluginName(18, exact);
    // The name has 18 letters and fills the 18 places, so the end of the string comes from the
    // zeroed 24-byte array. That is also why it is cleared again before the next call.
    EXPECT_STREQ(exact, "Stereo Only Effect");
    std::memset(exact, 0, sizeof exact);
    w.PluginName(17, exact);
    EXPECT_STREQ(exact, "StOnly");
    EXPECT_EQ(w.ParameterSteps(0), 1);
    EXPECT_EQ(w.ParameterSteps(1), 10);
    EXPECT_STREQ(w.Category(), "Effect");
    EXPECT_EQ(w.CanDo(kCanDoRedisplay), 0x7fffffff);
    // Asking takes the request back: the first answer reports a pending redisplay and the second
    // finds none.
    EXPECT_EQ(w.CanDo(kCanDoRedisplay), 0);

    g_notices.clear();
    // The callback travels as an untyped pointer, so its signature must match what the wrapper
    // calls; the compiler cannot check it.
    w.SetOwner(reinterpret_cast<void*>(&Record), nullptr);
    EXPECT_EQ(w.SetParameter(1, 7), 0);
    EXPECT_EQ(w.GetParameter(1), 7);
    EXPECT_TRUE(g_notices.empty()); // the host's own change is not echoed
    // A change made inside the plug-in is passed on, with its kind mapped.
    plugins::PluginNotifyHost(*w.Plugin(), 1, 6);
    plugins::PluginNotifyHost(*w.Plugin(), 1, 4); // kinds 3 to 5 are dropped
    // Of the two notifications only kind 6 gets through, arriving as kind 3; kind 4 leaves no
    // entry.
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].kind, 3);
}

TEST(BuiltinWrapper, OpenAnswersOfFailedInitialisation) {
    BuiltinPluginWrapper cancelled(3, new StereoOnly(kInitCancelled));
    EXPECT_EQ(cancelled.OpenPlugin(256, 44100, 256), kErrCancelled);
    BuiltinPluginWrapper failed(3, new StereoOnly(5));
    EXPECT_EQ(failed.OpenPlugin(256, 44100, 256), kErrNoMemory);
    BuiltinPluginWrapper none(3, nullptr);
    EXPECT_EQ(none.OpenPlugin(256, 44100, 256), kErrNoMemory);
    // Without a plug-in the wrapper still answers questions: no layout is accepted, and opening
    // returns an error.
    EXPECT_EQ(none.AcceptsChannels(1, 1), 0);
}

TEST(BuiltinWrapper, InstrumentGetsItsMidiThroughTheQueue) {
    auto* plugin = new Instrument();
    BuiltinPluginWrapper w(3, plugin);
    EXPECT_EQ(w.takesMidi, 1);
    // An instrument is asked for no input, and put to the plug-in as one input.
    EXPECT_EQ(w.AcceptsChannels(0, 2), 1);
    EXPECT_EQ(w.AcceptsChannels(1, 2), 0);
    EXPECT_EQ(w.AcceptsChannels(0, 1), 0);
    w.SetChannelCounts(0, 2);
    EXPECT_EQ(w.monoAsStereo, 0);
    EXPECT_EQ(plugin->input_channels, 1);
    ASSERT_EQ(w.OpenPlugin(256, 44100, 256), 0);
    HostMidiEvent on;
    // The position is absolute, on the same scale as the start given to Process. The note begins
    // 10 samples into the block from 1000 and lasts into the block from 1100.
    on.position = 1010;
    on.length = 100;
    on.status = 0x90;
    on.data1 = 60;
    on.data2 = 99;
    w.SendMidiEvents(&on);
    std::vector<float> l(128), r(128);
    float* in[4] = {l.data(), r.data(), nullptr, nullptr};
    float* out[2] = {l.data(), r.data()};

    // Counting starts once the buffers, the plug-in and its event store exist, so it covers just
    // the processing, queueing and flush.
    mizar::test::StartCountingAllocations();
    w.Process(in, out, 1000, 100, nullptr, 3);
    w.Process(in, out, 1100, 100, nullptr, 3);
    // The engine's list: offsets into the coming call.
    PluginMidiEvent list[1];
    list[0].position = 5;
    list[0].status = 0xB0;
    list[0].data1 = 64;
    list[0].data2 = 127;
    // The list's position counts from the start of the next call: 1200 + 5 = 1205 is the time the
    // plug-in sees.
    w.QueueEvents(list, 1, 0);
    w.Process(in, out, 1200, 100, nullptr, 3);
    w.Flush();
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);

    ASSERT_EQ(plugin->events.size(), 3u);
    EXPECT_EQ(plugin->events[0].time, 1010);
    // The off event comes one sample before the nominal end: 1010 + 100 - 1 = 1109.
    EXPECT_EQ(plugin->events[1].time, 1109); // its note-off, in the second block
    EXPECT_EQ(plugin->events[1].data2, 0);
    EXPECT_EQ(plugin->events[2].time, 1205);
    // The single reset comes from Flush; the three Process calls cause none.
    EXPECT_EQ(plugin->resets, 1);
}

TEST(BuiltinWrapper, CreatedByLibraryIndex) {
    const int32_t id = plugins::PluginLibraryIdAt(5);
    ASSERT_TRUE(
        plugins::RegisterBuiltinPluginConstructor(id, []() -> BuiltinPlugin* { return new StereoOnly(); }));
    std::unique_ptr<PluginInterface> made(BuiltinPluginCreate(5));
    // The registration is shared by the program, so it is taken back before the first assertion
    // that could end the test early.
    plugins::RegisterBuiltinPluginConstructor(id, nullptr);
    ASSERT_NE(made, nullptr);
    auto* w = static_cast<BuiltinPluginWrapper*>(made.get());
    EXPECT_NE(w->Plugin(), nullptr);
    EXPECT_EQ(w->CanDo(kCanDoId), id);
    EXPECT_EQ(w->libraryIndex, 5);
    // An index whose plug-in cannot be made still gives a wrapper, which refuses to open.
    std::unique_ptr<PluginInterface> empty(BuiltinPluginCreate(5));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->OpenPlugin(256, 44100, 256), kErrNoMemory);
}

TEST(BuiltinWrapper, TimeWithoutASongIs120BpmInFourFour) {
    BuiltinPluginWrapper w(3, new StereoOnly());
    ASSERT_EQ(w.OpenPlugin(256, 44100, 256), 0);
    // The arguments are a sample position and a block length; with no song, the tick is worked out
    // from that position at 120 beats per minute.
    const plugins::HostTimeInfo t = w.Plugin()->host->HostGetTimeInfo(100, 64);
    EXPECT_EQ(t.tempo_milli_bpm, 120000);
    EXPECT_EQ(t.numerator, 4);
    EXPECT_EQ(t.denominator, 4);
    EXPECT_EQ(t.ticks_per_quarter, 192);
    // 44100 / (2 x 192) = 114.84 samples a tick: the next tick after sample 100 is tick 1.
    EXPECT_EQ(t.tick_position, 1);
    // Tick 1 falls at sample 114.84, which is 14.84 after sample 100, rounded up to 15.
    EXPECT_EQ(t.tick_sample_offset, 15);
    // With an engine song standing at bar 2 in 3/4 at 90 beats per minute, its time.
    EngineSongHooksOf().fields = [](EngineSongFields* f) {
        *f = EngineSongFields{};
        // The song's tempo is in ten-thousandths of a beat per minute, the plug-in's in
        // thousandths: 900000 becomes 90000.
        f->tempo = 900000;
        f->numerator = 3;
        f->position = kBar1Position + 3 * kQuarterUnits;
        return true;
    };
    const plugins::HostTimeInfo s = w.Plugin()->host->HostGetTimeInfo(100, 64);
    // The hooks are global, so they are put back to empty before the results are checked and later
    // tests again see no song.
    EngineSongHooksOf() = EngineSongHooks{};
    EXPECT_EQ(s.tempo_milli_bpm, 90000);
    EXPECT_EQ(s.numerator, 3);
    // The time now follows the song's position, not sample 100: three quarters of 192 ticks are
    // 576, exactly on a tick, hence the offset 0.
    EXPECT_EQ(s.tick_position, 3 * 192);
    EXPECT_EQ(s.tick_sample_offset, 0);
}

} // namespace
} // namespace mizar::audio::hosting
