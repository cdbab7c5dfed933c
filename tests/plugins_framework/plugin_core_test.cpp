/*
 * Checks the plugin base: setup, identity, access by parameter index, and the route of a parameter
 * change to the kernel. Setting a step stores it and counts a change; the next processed block
 * pushes the changed parameters to the kernel on the thread that processes. A deferred parameter
 * also asks for a declick, so the block fades out with the old settings, the push follows in
 * silence and the next block fades in. TestPlugin records the pushes and fades, and the tests read
 * these records after running blocks of ones.
 */
#include "plugins/framework/dsp_path.h"
#include "plugins/framework/library.h"
#include "test_plugins.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace mizar::plugins;
using mizar::plugins::test::RecordingHost;
using mizar::plugins::test::TestPlugin;

namespace {

// The index TestPlugin records when all parameters are pushed at once.
constexpr int32_t kAll = -1000;

// One mono block of `frames` ones, processed through the block entry.
std::vector<float> RunBlock(BuiltinPlugin& p, int32_t frames = 4, int32_t stride = 1) {
    // Input and output records point at the same samples, so processing is in place. With an input
    // of ones the returned samples are the applied gain itself.
    std::vector<float> samples(size_t(frames * stride), 1.0f);
    ChannelBufferRecord in{samples.data(), 0, stride, frames, 5, 0};
    ChannelBufferRecord out = in;
    PluginProcessBlock(p, &in, &out);
    return samples;
}

} // namespace

TEST(BuiltinPlugin, NewPluginDefaults) {
    struct Bare : BuiltinPlugin {
        void Process(int) override {}
        int BuildParametersAndKernel() override { return 0; }
    } p;
    EXPECT_EQ(p.sample_rate, 44100.0f);
    EXPECT_EQ(p.tempo, 120.0f);
    EXPECT_EQ(p.block_size, 4096);
    EXPECT_STREQ(PluginGetLongName(p), "Not initialized");
    EXPECT_STREQ(PluginGetShortName(p), "no init!");
    // The count starts at 1 and not 0: a new plugin still owes its kernel a first push of the
    // parameters.
    EXPECT_EQ(p.unflushed_changes.load(), 1);
    EXPECT_EQ(p.gain_state, kGainJump);
    EXPECT_EQ(p.outputGainA.load(), 1.0f);
    EXPECT_EQ(p.outputGainB.load(), 1.0f);
    EXPECT_EQ(p.ParameterCount(), 0);
    EXPECT_EQ(p.GetParameter(0), nullptr);
    // PanelRect clears the rectangle even when it returns false, so a caller does not keep old
    // numbers.
    int32_t rect[4] = {1, 2, 3, 4};
    EXPECT_FALSE(p.PanelRect(rect));
    EXPECT_EQ(rect[0] | rect[1] | rect[2] | rect[3], 0);
}

TEST(BuiltinPlugin, IdentityFlagsAndHostSelectors) {
    TestPlugin p;
    // The flags 0x200A0 are bits 17, 7 and 5, which the queries below read back one by one. The
    // names are cut to 31 and 15 characters, leaving a byte for the terminator.
    PluginSetIdentity(p, "A long name of forty characters exactly!", "A short name too long", 188, 11,
                      0x200A0 | 0x400, 7, 99, "Filter");
    EXPECT_STREQ(PluginGetLongName(p), "A long name of forty characters");
    EXPECT_EQ(std::strlen(PluginGetLongName(p)), 31u);
    EXPECT_STREQ(PluginGetShortName(p), "A short name to");
    EXPECT_EQ(PluginChannelModeCode(p), 2); // flag 0x400 is mode code 2
    EXPECT_EQ(PluginFlagBit5(p), 1);
    EXPECT_EQ(PluginFlagBit7(p), 1);
    EXPECT_EQ(PluginIsInstrument(p), 0);
    EXPECT_EQ(PluginFlagBit17(p), 1);
    EXPECT_EQ(PluginHostSelector(p, 516), 11);
    EXPECT_EQ(PluginHostSelector(p, 527), 99);
    EXPECT_EQ(PluginHostSelector(p, 528), 1);
    EXPECT_EQ(PluginHostSelector(p, 529), 0);
    EXPECT_EQ(PluginHostSelector(p, 533), reinterpret_cast<intptr_t>(p.category));
    EXPECT_EQ(PluginHostSelector(p, 534), 0);
    for (int32_t s : {517, 520, 521, 530, 515, 535})
        EXPECT_EQ(PluginHostSelector(p, s), -1) << s;
    // A null category is accepted, and without flags the mode code is 0.
    PluginSetIdentity(p, "x", "x", 1, 1, 0, 0, 0, nullptr);
    EXPECT_EQ(PluginChannelModeCode(p), 0);
}

TEST(BuiltinPlugin, HostPollAnswersOnceAfterEachChange) {
    TestPlugin p;
    ASSERT_EQ(PluginInitialize(p), 0);
    // Taking the answer clears it. After initialization or a step change one poll returns the
    // all-changed value, and the next returns 0.
    EXPECT_EQ(PluginTakeHostPoll(p), 0x7fffffff);
    EXPECT_EQ(PluginTakeHostPoll(p), 0);
    PluginSetParameterStep(p, 2, 40, kSourceNormal);
    EXPECT_EQ(PluginTakeHostPoll(p), 0x7fffffff);
    EXPECT_EQ(PluginTakeHostPoll(p), 0);
}

TEST(BuiltinPlugin, InitializeOnceAndReportBuildFailures) {
    TestPlugin p;
    EXPECT_EQ(PluginInitialize(p), 0);
    EXPECT_EQ(p.ParameterCount(), 6); // entry 0 and five parameters
    EXPECT_EQ(PluginInitialize(p), kInitAlreadyDone);
    EXPECT_EQ(p.ParameterCount(), 6);

    // An exception from the build step must not leave PluginInitialize; it is turned into a result
    // code.
    struct Throwing : TestPlugin {
        int BuildParametersAndKernel() override { throw std::runtime_error("no kernel"); }
    } t;
    EXPECT_EQ(PluginInitialize(t), kInitBuildThrew);
    TestPlugin failing;
    failing.build_result = 7;
    EXPECT_EQ(PluginInitialize(failing), 7);
}

TEST(BuiltinPlugin, IndexesWithoutParameterAreTolerated) {
    TestPlugin p;
    PluginInitialize(p);
    char buf[16] = "junk";
    // Index 0 is an entry without a parameter and 6 is one past the last of five. Text calls must
    // still empty the buffer, or the caller would show whatever it held before.
    for (int32_t index : {0, -1, 6, 1000}) {
        EXPECT_EQ(PluginParameterValueText(p, index, buf, sizeof buf, 3), -1);
        EXPECT_STREQ(buf, "");
        PluginParameterName(p, index, buf, sizeof buf);
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(PluginParameterStepCount(p, index), 0);
        EXPECT_EQ(PluginGetParameterStep(p, index), 0);
        EXPECT_EQ(PluginParameterFlagsOf(p, index), 0u);
        PluginSetParameterStep(p, index, 5, kSourceNormal); // does nothing
    }
    // A buffer of 4 holds three characters and the terminator.
    PluginParameterName(p, 3, buf, 4);
    EXPECT_STREQ(buf, "Thr");
    EXPECT_EQ(PluginParameterValueText(p, 3, buf, sizeof buf, 37), 0);
    EXPECT_STREQ(buf, "37");
}

TEST(BuiltinPlugin, FirstBlockPushesEveryParameter) {
    TestPlugin p;
    PluginInitialize(p);
    RunBlock(p);
    EXPECT_EQ(p.pushes, std::vector<int32_t>{kAll});
    RunBlock(p);
    EXPECT_EQ(p.pushes.size(), 1u); // nothing changed, nothing pushed
}

TEST(BuiltinPlugin, DeferredChangeFadesOutPushesAndFadesIn) {
    TestPlugin p;
    PluginInitialize(p);
    ParameterSetDeferred(*p.GetParameter(2));
    // The gain stage has to be active for the fades to reach the samples. The first block then
    // takes care of the initial push of everything, so that the list cleared below records the
    // deferred change alone.
    p.gainStageActive = true;
    RunBlock(p);
    p.pushes.clear();

    PluginSetParameterStep(p, 2, 50, kSourceNormal);
    EXPECT_TRUE(p.declick_request.load());
    // Over four frames the fade takes off a quarter per sample: 0.75, 0.5, 0.25, 0. The push comes
    // at the end of this block, where the jump in settings cannot be heard.
    std::vector<float> out = RunBlock(p);
    // Processed with the old settings and faded to silence; the change pushed after it, alone.
    EXPECT_EQ(p.fades.back(), 1);
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    EXPECT_FLOAT_EQ(out[3], 0.0f);
    EXPECT_EQ(p.pushes, std::vector<int32_t>{2});
    EXPECT_EQ(p.gain_state, kGainFadeIn);
    out = RunBlock(p);
    EXPECT_EQ(p.fades.back(), 0);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[3], 1.0f);
    out = RunBlock(p);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
}

TEST(BuiltinPlugin, DeclickWithoutAnyChangeDoesNotSilenceForGood) {
    TestPlugin p;
    PluginInitialize(p);
    p.gainStageActive = true;
    RunBlock(p);
    // With no change counted there is nothing to push after the fade-out, but the fade-in must
    // follow all the same. Three blocks are enough to go down, up and settle at 1.
    p.RequestDeclick(); // a front-end asking for a fade with nothing counted
    RunBlock(p);
    RunBlock(p);
    std::vector<float> out = RunBlock(p);
    EXPECT_FLOAT_EQ(out[3], 1.0f);
}

TEST(BuiltinPlugin, GainRampValuesAndStates) {
    for (int32_t path : {kDspPathGeneric, kDspPathPentium4}) {
        DspPathForceForTesting(path);
        TestPlugin p;
        PluginInitialize(p);
        p.gainStageActive = true;
        RunBlock(p); // jump: the applied gain becomes the target 1.0
        // From 1.0 to 0.5 over four frames is 0.125 per sample. The ramp ends exactly on the
        // target, which the next block then holds.
        p.outputGainA = 0.5f;
        EXPECT_EQ(RunBlock(p), (std::vector<float>{0.875f, 0.75f, 0.625f, 0.5f})) << path;
        EXPECT_EQ(RunBlock(p), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
        // Silent state: zeros whatever the factors.
        p.gain_state = kGainSilent;
        EXPECT_EQ(RunBlock(p), std::vector<float>(4, 0.0f));
        EXPECT_EQ(p.applied_gain, 0.0f);
        // A record of stride 2 is left alone by the gain stage.
        p.gain_state = kGainFadeIn;
        std::vector<float> strided = RunBlock(p, 4, 2);
        EXPECT_EQ(strided, std::vector<float>(8, 1.0f));
    }
    // The forced path outlasts this test, so it has to be restored for the ones that follow.
    DspPathRestoreForTesting();
}

TEST(BuiltinPlugin, VectorAndScalarGainStagesAgree) {
    // Long odd-length ramps and scales, to cover the four-lane body and the scalar tail.
    for (int32_t frames : {1, 3, 4, 7, 1000, 1023}) {
        std::vector<float> results[2];
        int k = 0;
        for (int32_t path : {kDspPathGeneric, kDspPathPentium4}) {
            DspPathForceForTesting(path);
            TestPlugin p(1);
            PluginInitialize(p);
            p.gainStageActive = true;
            RunBlock(p, frames);
            p.outputGainA = 0.3f;
            std::vector<float> a = RunBlock(p, frames);
            // The first block ramps to 0.3 and the second holds it, so both the ramp and the
            // constant scale are compared.
            std::vector<float> b = RunBlock(p, frames);
            a.insert(a.end(), b.begin(), b.end());
            results[k++] = a;
        }
        ASSERT_EQ(results[0].size(), results[1].size());
        for (size_t i = 0; i < results[0].size(); ++i)
            EXPECT_NEAR(results[0][i], results[1][i], 1e-5f) << frames;
    }
    DspPathRestoreForTesting();
}

TEST(BuiltinPlugin, ReentryIsRefusedAndResetClearsTheGuard) {
    TestPlugin p;
    PluginInitialize(p);
    // The flag marks a block in progress. While it is set, another block is turned away before the
    // plugin does any work.
    p.processing = true;
    RunBlock(p);
    EXPECT_TRUE(p.fades.empty());
    p.Reset(0);
    RunBlock(p);
    EXPECT_EQ(p.fades.size(), 1u);
}

TEST(BuiltinPlugin, ResetParametersFromFactoryList) {
    TestPlugin p(4);
    PluginInitialize(p);
    p.SetFactoryDefaults(new ValueList("Init", "", {0.0, 10.0, 20.0, 30.0})); // shorter than the array
    p.GetParameter(4)->SetDefaultValue(77.0f, kSourceSilent);
    // Index 0 resets all parameters. List values go by parameter number, so entry 0 is not used
    // and parameter 1 gets 10. A positive index, as below, resets that parameter alone.
    p.ResetParameters(0);
    EXPECT_EQ(p.GetParameter(1)->GetValue(), 10.0f);
    EXPECT_EQ(p.GetParameter(3)->GetValue(), 30.0f);
    EXPECT_EQ(p.GetParameter(4)->GetValue(), 77.0f); // past the list: its own default
    EXPECT_EQ(PluginParameterDefaultStep(p, 2), 20);
    PluginSetParameterStep(p, 2, 90, kSourceNormal);
    p.ResetParameters(2);
    EXPECT_EQ(PluginGetParameterStep(p, 2), 20);
    p.ResetParameters(-3); // no such parameter: nothing changes
    p.ResetParameters(99);
}

TEST(BuiltinPlugin, HostNoticesHonourSuppression) {
    TestPlugin p(3);
    RecordingHost host;
    PluginSetHost(p, &host);
    PluginInitialize(p);
    PluginSetParameterStep(p, 1, 10, kSourceNormal);
    PluginSetParameterStep(p, 1, 10, kSourceNormal); // unchanged: nobody told
    PluginSetParameterStep(p, 1, 10, kSourceForced); // forced: told again
    PluginSetParameterStep(p, 1, 11, kSourceSilent); // silent: stored only
    EXPECT_EQ(PluginGetParameterStep(p, 1), 11);
    // This flag holds back ordinary change notices for the whole plugin, while a notice of kind
    // kNoticeAlways still gets through.
    p.state_word |= kStateNoHostNotice;
    PluginSetParameterStep(p, 1, 12, kSourceNormal);
    PluginNotifyHost(p, 1, kNoticeAlways);
    p.state_word &= ~kStateNoHostNotice;
    // The flag on a parameter silences that parameter alone.
    p.GetParameter(2)->SetFlags(kParamFlagNoHostNotice);
    PluginSetParameterStep(p, 2, 12, kSourceNormal);
    ASSERT_EQ(host.notices.size(), 3u);
    EXPECT_EQ(host.notices[0].index, 1);
    EXPECT_EQ(host.notices[0].kind, kNoticeValueChanged);
    EXPECT_EQ(host.notices[1].kind, kNoticeValueChanged);
    EXPECT_EQ(host.notices[2].kind, kNoticeAlways);
}

TEST(BuiltinPlugin, GuiChangesReachTheKernelOnTheAudioThreadOnly) {
    // The GUI thread sets steps while the audio thread processes; every push must run on the audio
    // thread, and the last value set must reach the kernel.
    TestPlugin p(2);
    PluginInitialize(p);
    ParameterSetDeferred(*p.GetParameter(2));
    std::atomic<bool> go{false}, done{false};
    // Written by the audio thread and read here after join, so it needs no atomic.
    std::thread::id audio_id;
    std::thread audio([&] {
        audio_id = std::this_thread::get_id();
        std::vector<float> samples(64, 1.0f);
        ChannelBufferRecord rec{samples.data(), 0, 1, 64, 5, 0};
        while (!go)
            std::this_thread::yield();
        while (!done) {
            ChannelBufferRecord out = rec;
            PluginProcessBlock(p, &rec, &out);
            EXPECT_EQ(p.push_thread == std::thread::id() || p.push_thread == std::this_thread::get_id(),
                      true);
        }
        // The loop may end without having processed the last steps set before done. These further
        // blocks pick them up, including a deferred one with its fade.
        ChannelBufferRecord out = rec;
        PluginProcessBlock(p, &rec, &out);
        PluginProcessBlock(p, &rec, &out);
    });
    go = true;
    for (int i = 0; i <= 2000; ++i) {
        PluginSetParameterStep(p, 1, i % 101, kSourceNormal);
        PluginSetParameterStep(p, 2, (i * 7) % 101, kSourceNormal);
    }
    done = true;
    audio.join();
    EXPECT_EQ(p.push_thread, audio_id);
    // The last value for parameter 1 is 2000 % 101 = 81.
    EXPECT_EQ(p.pushed_first, float(2000 % 101));
    EXPECT_EQ(p.unflushed_changes.load(), 0);
    EXPECT_FALSE(p.declick_request.load());
}

TEST(BuiltinPlugin, ResetBetweenBlocksFlushesAPendingDeclickWithoutFading) {
    TestPlugin p;
    PluginInitialize(p);
    ParameterSetDeferred(*p.GetParameter(1));
    p.gainStageActive = true;
    RunBlock(p);
    // Leaves a deferred change waiting with its declick request. Reset pushes it at once, because
    // no sound runs between blocks, and sets the gain to jump, so the next block starts at full
    // level.
    PluginSetParameterStep(p, 1, 60, kSourceNormal);
    p.pushes.clear();
    EXPECT_FALSE(p.Reset(0));
    EXPECT_EQ(p.pushes, std::vector<int32_t>{1});
    EXPECT_FALSE(p.declick_request.load());
    EXPECT_EQ(p.gain_state, kGainJump);
    EXPECT_EQ(RunBlock(p), std::vector<float>(4, 1.0f)); // no fade after a reset
}
