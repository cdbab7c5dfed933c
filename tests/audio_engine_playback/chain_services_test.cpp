// The chain services at program start and over running drivers: launch order and prompts, the
// primary family, error reports, sample rates, standby and the poll.
#include <gtest/gtest.h>

#include "app/platform/alert.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/tempo_map.h"
#include "fake_driver.h"

namespace mizar::audio {
namespace {

// Shared by the fakes of a test. It is cleared in SetUp, so lines of an earlier test cannot reach
// a later one.
std::vector<std::string> g_log;
// Has the shape of a driver factory, so the start code can call it. The fake's family number stays
// 0, so its log lines do not tell which family it was made for.
AudioDriver* MakeFake() {
    auto* d = new test::FakeDriver;
    d->log = &g_log;
    return d;
}

class Chain : public ::testing::Test {
protected:
    void SetUp() override {
        app::AlertTestReset();
        app::AlertTestAnswers({});
        g_log.clear();
        // The chain's state and hooks are global and outlive a test, so both are set back to their
        // defaults before a test changes them.
        AudioChain() = AudioChainState{};
        AudioChainHooksOf() = AudioChainHooks{};
        // With the factories cleared, a family can get a driver at start just where the test
        // installs one.
        for (int f = 0; f < kFamilyCount; ++f)
            AudioDriverFactoryInstall(f, nullptr);
    }
    void TearDown() override {
        AudioFamiliesEndAll();
        for (int f = 0; f < kFamilyCount; ++f)
            AudioDriverFactoryInstall(f, nullptr);
        test::RemoveFakes();
        // The rate test leaves 96000 in the tick scale and the shared sample rate. Resetting the
        // slots does not promise to undo that, so both are set back here.
        SampleTickScaleSetRate(44100);
        AudioDrivers().sample_rate = kDefaultSampleRate;
        app::AlertTestEnd();
    }
    // Gives one string per alert with its lines joined by a bar, so a whole alert can be compared
    // at once, such as "Direct I/O:|Sample Rate 48000|not allowed."
    std::vector<std::string> Alerts() {
        std::vector<std::string> v;
        for (const auto& a : app::AlertTestLog()) {
            std::string t;
            for (const auto& l : a.lines)
                t += (t.empty() ? "" : "|") + l;
            v.push_back(t);
        }
        return v;
    }
};

TEST_F(Chain, WithNoFamilyEnabledTheFirstIsMarkedLaunchedAndThePromptQueued) {
    // Static, so the lambda can count without a capture. It keeps its value between runs in one
    // process, hence the reset below.
    static int prompts = 0;
    prompts = 0;
    AudioChainHooksOf().queue_driver_prompt = [] { ++prompts; };
    AudioDriverFactoryInstall(kFamilyAsio, MakeFake);
    EXPECT_EQ(AudioEnginesStart(), 0);
    EXPECT_EQ(prompts, 1);
    // The mark is set although this family is not enabled and has no factory installed.
    EXPECT_EQ(AudioChain().families_launched, 1u << kFamilyKlangdeck);
    // An installed factory is not enough: ASIO gets no driver because its bit in families_enabled
    // is clear.
    EXPECT_EQ(AudioDriverOfFamily(kFamilyAsio), nullptr);
    EXPECT_TRUE(AudioChain().preferences_changed);
}

TEST_F(Chain, AltAloneAsksForEveryEnabledFamily) {
    AudioChainHooksOf().modifiers = [] { return 16; };
    AudioChain().families_enabled = 1u << kFamilyAsio | 1u << kFamilyDirectIo;
    AudioDriverFactoryInstall(kFamilyAsio, MakeFake);
    AudioDriverFactoryInstall(kFamilyDirectIo, MakeFake);
    app::AlertTestAnswers({2, 1}); // Direct I/O (launched before ASIO): No; ASIO: Yes
    EXPECT_EQ(AudioEnginesStart(), 0);
    const auto alerts = Alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_NE(alerts[0].find("Direct I/O"), std::string::npos);
    EXPECT_NE(alerts[1].find("ASIO"), std::string::npos);
    EXPECT_EQ(AudioDriverOfFamily(kFamilyDirectIo), nullptr);
    EXPECT_NE(AudioDriverOfFamily(kFamilyAsio), nullptr);
    // Direct I/O was asked about first but refused, so it counts neither as primary nor as first
    // started.
    EXPECT_EQ(AudioChain().primary_family_bit, 1u << kFamilyAsio);
    EXPECT_EQ(AudioChain().first_started_family, kFamilyAsio);
}

TEST_F(Chain, ADs2416StartedFirstMakesAsioThePrimaryFamily) {
    AudioChain().families_enabled = 1u << kFamilyDs2416 | 1u << kFamilyPcAv;
    AudioDriverFactoryInstall(kFamilyDs2416, MakeFake);
    AudioDriverFactoryInstall(kFamilyPcAv, MakeFake);
    EXPECT_EQ(AudioEnginesStart(), 0);
    // The two fields part ways here: the primary bit is bit 9, while first_started_family keeps
    // the family that really started first.
    EXPECT_EQ(AudioChain().primary_family_bit, 0x200u);
    EXPECT_EQ(AudioChain().first_started_family, kFamilyDs2416);
}

TEST_F(Chain, ErrorReportsNameTheFamilyAndItsText) {
    AudioDriverReportError(kFamilyDs2416, -2003);
    AudioDriverReportError(kFamilyVs, -43);
    AudioDriverReportError(kFamilyVs, -44);
    AudioDriverReportError(kFamilyDs2416, -2000);
    const auto alerts = Alerts();
    // Four reports give three alerts, because -43 is passed over in silence. -44 has no text of
    // its own and gets the general wording, while -2000 gets a sentence for the card.
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_NE(alerts[0].find("ASIO"), std::string::npos) << alerts[0];
    // For -2003 the report goes out under the ASIO name although it was made for the DS2416
    // family.
    EXPECT_EQ(alerts[0].find("DS2416"), std::string::npos) << alerts[0];
    EXPECT_EQ(alerts[1], "Error code -44|was returned by the|VS driver.");
    EXPECT_NE(alerts[2].find("No DS2416 card found."), std::string::npos);
}

TEST_F(Chain, ARateSomeDriversLackAnswersZeroAndTheOthersChange) {
    auto d = test::InstallFakes({kFamilyAsio, kFamilyDirectIo}, &g_log);
    d[1]->rates = {44100};
    // The answer 0 does not mean that nothing happened: ASIO takes 48000, Direct I/O stays at
    // 44100 and one alert names the family that lacks the rate.
    EXPECT_EQ(AudioSetSampleRate(48000), 0);
    EXPECT_EQ(d[0]->rate, 48000);
    EXPECT_EQ(d[1]->rate, 44100);
    ASSERT_EQ(Alerts().size(), 1u);
    EXPECT_EQ(Alerts()[0], "Direct I/O:|Sample Rate 48000|not allowed.");
    // The tick scale follows the requested rate even though one driver refused it: 625 * 48000 is
    // 30,000,000.
    EXPECT_EQ(SampleTickScale(), 625 * 48000);
    // Every driver takes it: the mask of all; unchanged: 1.
    d[1]->rates = {44100, 96000};
    d[0]->rates = {96000};
    EXPECT_EQ(AudioSetSampleRate(96000), int32_t(1u << kFamilyAsio | 1u << kFamilyDirectIo));
    // Here 1 means that the rate was already set. It is not a family mask, as it was in the call
    // before.
    EXPECT_EQ(AudioSetSampleRate(96000), 1);
    // ASIO now lists just 96000 and Direct I/O 44100 and 96000, so the answer is the lowest rate
    // that some driver offers, not one they share.
    EXPECT_EQ(AudioLowestSupportedRate(), 44100);
}

TEST_F(Chain, EndStandbyAnsweringTheHardDiskCodeSucceeds) {
    auto d = test::InstallFakes({kFamilyAsio, kFamilyDirectIo}, &g_log);
    d[0]->standby_result = kEndStandbyHardDisk;
    d[1]->standby_result = -1;
    // With -1 for the family the call is not limited to one driver. The hard disk code counts as
    // success and raises the flag checked next, while the -1 from Direct I/O leaves its bit out of
    // the mask.
    EXPECT_EQ(AudioDriversSetStandby(-1, false), 1u << kFamilyAsio);
    EXPECT_TRUE(AudioChain().standby_hard_disk);
    EXPECT_EQ(AudioDriversSetStandby(kFamilyAsio, true), 0u); // BeginStandby's 18500 is no success
    // The flag raised by the earlier end of standby is gone after a begin.
    EXPECT_FALSE(AudioChain().standby_hard_disk);
}

TEST_F(Chain, ThePollReportsDriverErrorsAndOverloadsOnlyWhileRunning) {
    static uint32_t now = 1000;
    static bool running = false;
    AudioChainHooksOf().tick_count = [] { return now; };
    AudioChainHooksOf().transport_running = [] { return running; };
    auto d = test::InstallFakes({kFamilyAsio}, &g_log);
    d[0]->idle_result = kErrOverload;
    // Nothing is reported while the transport stands still, but this poll at 1000 still starts the
    // 480 ms wait that stops the next one at 1100.
    AudioDriversPoll();
    EXPECT_TRUE(Alerts().empty());
    running = true;
    now += 100; // within 480 ms: no poll
    AudioDriversPoll();
    EXPECT_TRUE(Alerts().empty());
    // The clock is now 1500, which is 500 ms after the first poll, so the driver is asked again
    // and its overload is shown.
    now += 400;
    AudioDriversPoll();
    EXPECT_EQ(Alerts().size(), 1u);
    // With this off, the poll at 2000 is late enough to run, but the overload adds no second
    // alert.
    AudioChain().overload_message = false;
    now += 500;
    AudioDriversPoll();
    EXPECT_EQ(Alerts().size(), 1u);
    // The static outlives the test, so a repeat in the same process must find it false again.
    running = false;
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

TEST_F(Chain, StreamingFollowsArmedChannelsAndLeavesTheExceptedFamilyOut) {
    struct Streams : test::FakeDriver {
        // Starts at -1 so a driver that was never told anything differs from one told 0 or 1.
        int16_t streaming_set = -1;
        void SetStreaming(int16_t on) override { streaming_set = on; }
    };
    AudioDriverSlotsReset();
    auto* a = new Streams;
    auto* b = new Streams;
    AudioDriverSlotSetDriver(kFamilyAsio, a);
    AudioDriverSlotSetDriver(kFamilyDirectIo, b);
    AudioChannelStateListAlloc(AudioDriverSlotByFamily(kFamilyAsio), kListTrack, 2, kRecordSizeTrack, kTypeTrack);
    AudioChannelState* armed = AudioDriverChannelState(AudioDriverSlotByFamily(kFamilyAsio), kTypeTrack, 1);
    armed->recording = 1;
    // Gives Direct I/O a reason to stream, since it has no armed channel of its own.
    AudioChainHooksOf().live_input_family = [] { return int(kFamilyDirectIo); };
    AudioDriversUpdateStreaming(-1);
    EXPECT_EQ(a->streaming_set, 1);
    EXPECT_EQ(b->streaming_set, 1);
    // ASIO is now the excepted family and is told 0, although its channel is still armed.
    AudioDriversUpdateStreaming(kFamilyAsio);
    EXPECT_EQ(a->streaming_set, 0);
    // The standby word of the channel.
    armed->standby_word = 7;
    EXPECT_TRUE(AudioChannelStandbyPending(armed, 0));
    EXPECT_FALSE(AudioChannelStandbyPending(armed, 2)); // armed: cleared first
    // The call with 2 cleared the word because the channel was armed, so it must be set again for
    // the unarmed case.
    armed->standby_word = 7;
    armed->recording = 0;
    EXPECT_TRUE(AudioChannelStandbyPending(armed, 2));
    // The argument 1 clears the word whether or not the channel is armed, so the next question
    // finds nothing pending.
    AudioChannelStandbyPending(armed, 1);
    EXPECT_FALSE(AudioChannelStandbyPending(armed, 0));
}

TEST_F(Chain, AControlPanelThatChangedSettingsAsksForARelaunch) {
    struct Panel : test::FakeDriver {
        int32_t OpenControlPanel() override { return 1; }
    };
    AudioDriverSlotsReset();
    AudioDriverSlotSetDriver(kFamilyAsio, new Panel);
    app::AlertTestAnswers({1}); // "Ok": no relaunch
    // The button still answers 1 when the user declines the relaunch, so the result tells of the
    // changed settings and not of a restart.
    EXPECT_EQ(AudioControlPanelButton(AudioDriverSlotByFamily(kFamilyAsio)), 1);
    ASSERT_EQ(Alerts().size(), 1u);
    EXPECT_EQ(Alerts()[0], "Please reboot Mizar Obsidian|to launch ASIO.");
    EXPECT_EQ(AudioControlPanelButton(AudioDriverSlotByFamily(kFamilyDirectIo)), 0); // no driver
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

TEST_F(Chain, ARelaunchOutOfMemoryAsksForAReboot) {
    AudioDriverFactoryInstall(kFamilyAsio, nullptr); // the restart cannot make a driver: -108
    app::AlertTestAnswers({2}); // "Try (Re)Launch"
    AudioDriverRelaunchQuery(kFamilyAsio, 1);
    // The question, the restart's own report, then the note.
    EXPECT_EQ(Alerts(), (std::vector<std::string>{"Please reboot Mizar Obsidian|to launch ASIO.",
                                                  "ASIO:|Not enough memory|(-108)",
                                                  "Please reboot Mizar Obsidian|to launch ASIO."}));
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

TEST_F(Chain, SyncModesFollowWhatTheDriverCanFollow) {
    struct Case {
        int family;
        int8_t stored;
        uint32_t flags;
        int effective;
    };
    // The flags decide how far a stored mode can be kept. ASIO with mode 1 gives 2 if the slot
    // takes any rate and 3 without flags; an out-of-range 9 also gives 3. Mode 5 stays for
    // Klangdeck but becomes 4 for PC AV.
    const Case cases[] = {
        {kFamilyAsio, 0, kSlotRateOffsets, 1}, {kFamilyAsio, 1, 0, 3},          {kFamilyAsio, 1, kSlotAnyRate, 2},
        {kFamilyAsio, 2, 0, 3},                {kFamilyVs, 3, 0, 4},            {kFamilyAsio, 9, 0, 3},
        {kFamilyAsio, 4, kSlotRateOffsets, 4}, {kFamilyPcAv, 5, 0, 4},          {kFamilyKlangdeck, 5, 0, 5},
    };
    for (const Case& c : cases) {
        AudioDriverSlot* slot = AudioDriverSlotByFamily(c.family);
        slot->slot_flags = c.flags;
        AudioChain().sync_modes[c.family] = c.stored;
        // The cast makes a failure print the stored mode as a number, since an int8_t would come
        // out as a character.
        EXPECT_EQ(AudioSlotSyncMode(slot), c.effective) << c.family << " " << int(c.stored);
    }
    AudioChain().free_sync_default = true;
    AudioChain().sync_modes[0] = 0;
    EXPECT_EQ(AudioSlotSyncMode(AudioDriverSlotByFamily(0)), 4);
    // Only active families with no stored mode take the effective one.
    auto d = test::InstallFakes({kFamilyAsio, kFamilyDirectIo}, &g_log);
    AudioChain().sync_modes[kFamilyAsio] = 0;
    AudioChain().sync_modes[kFamilyDirectIo] = 2;
    AudioChain().sync_modes[kFamilyPcAv] = 0;
    AudioSyncModesNormalize();
    // The free sync default is still on, yet ASIO takes 3 where family 0 took 4 above.
    EXPECT_EQ(AudioChain().sync_modes[kFamilyAsio], 3);
    EXPECT_EQ(AudioChain().sync_modes[kFamilyDirectIo], 2);
    // This family has no driver, so its 0 stays and is not replaced by an effective mode.
    EXPECT_EQ(AudioChain().sync_modes[kFamilyPcAv], 0);
}

// The record stream of a Track channel: its input is linked, the pair takes the partner's format,
// the stream opens; a refused open leaves the channel disarmed; the close silences the monitor.
TEST_F(Chain, RecordStreamsOpenAndCloseThroughTheChannelObjects) {
    // Logs the calls that opening a stream makes on the channel object, so their order can be
    // checked. Disarming succeeds whatever arm_result says.
    struct Channel : TrackChannel {
        std::vector<std::string>* log;
        int32_t arm_result = 0;
        explicit Channel(std::vector<std::string>* l) : log(l) {}
        int32_t RecordArm(int32_t on) override {
            log->push_back("arm " + std::to_string(on));
            return on ? arm_result : 0;
        }
        int32_t LinkInput(int32_t n) override {
            log->push_back("input " + std::to_string(n));
            return 0;
        }
        int32_t SetPairValue(int16_t v) override {
            log->push_back("pair " + std::to_string(v));
            return 0;
        }
    };
    static std::vector<std::pair<AudioChannelState*, bool>> switched;
    static std::vector<int> params;
    switched.clear();
    params.clear();
    AudioChainHooksOf().config_record_recording = [](AudioChannelState* c, bool on) { switched.push_back({c, on}); };
    test::InstallFakes({kFamilyAsio}, &g_log);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamilyAsio);
    slot->counts[kListTrack] = 4;
    AudioChannelStateListAlloc(slot, kListTrack, 4, kRecordSizeTrack, kTypeTrack);
    AudioChannelState* c = AudioDriverChannelState(slot, kTypeTrack, 3);
    // Channels 2 and 3 form a pair, so opening 3 must take the format stored in 2.
    AudioChannelState* partner = AudioDriverChannelState(slot, kTypeTrack, 2);
    std::vector<std::string> log;
    Channel object(&log);
    c->track_channel = c->track_channel_b = &object;
    c->input = 5;
    c->update = [](AudioChannelState*, int16_t code, int32_t value, int32_t) -> int32_t {
        // Packs code and value into one number: 7000 is code 7 with value 0.
        params.push_back(code * 1000 + value);
        return 0;
    };
    EXPECT_EQ(AudioChannelRecordOpen(c), 0); // not record-capable
    EXPECT_TRUE(log.empty());
    c->flags |= 0x200 | 0x80;
    partner->pair = 2;
    // Zeroed so that the bit found set after the open must come from the open.
    AudioDrivers().config_changed = 0;
    EXPECT_EQ(AudioChannelRecordOpen(c), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"input 5", "pair 2", "arm 1"}));
    EXPECT_EQ(slot->recording_mask[0], 1u << 3);
    EXPECT_EQ(uint8_t(c->state_byte), 255);
    EXPECT_EQ(AudioDrivers().config_changed & 1, 1u);
    EXPECT_EQ(AudioChannelRecordOpen(c), 1); // already armed: nothing more
    EXPECT_EQ(log.size(), 3u);

    EXPECT_EQ(AudioChannelRecordClose(c), 1);
    EXPECT_EQ(c->recording, 0);
    EXPECT_EQ(slot->recording_mask[0], 0u);
    // One entry for the open and the close together, so the open sends no update and the close
    // sends a single one.
    EXPECT_EQ(params, (std::vector<int>{7000}));
    EXPECT_EQ(AudioChannelRecordClose(c), 0);

    log.clear();
    object.arm_result = -36;
    EXPECT_EQ(AudioChannelRecordOpen(c), 0);
    EXPECT_EQ(slot->recording_mask[0], 0u);
    EXPECT_EQ(Alerts().size(), 1u);
    // On for the first open, off for the close and off for the refused open. The calls that had
    // nothing to do add no entry.
    ASSERT_EQ(switched.size(), 3u);
    EXPECT_TRUE(switched[0].second);
    EXPECT_FALSE(switched[1].second);
    EXPECT_FALSE(switched[2].second);
    // The channel object is a local, while the channel state lives on until TearDown, so the
    // pointers are dropped before the object dies.
    c->track_channel = c->track_channel_b = nullptr;
}

} // namespace
} // namespace mizar::audio
