// The KAPI family: the driver list in the machine hive, the aggregated host, the open's format
// and channel checks, input monitoring levels, varipitch, the latency measurement, pending
// statuses, a WAVE file through a track and a bus, and an allocation-free buffer-done path.
#include <algorithm>

#include "audio/engine/driver_slots.h"
#include "audio/engine/kapi_driver.h"
#include "audio/engine/mix_track_channel.h"
#include "family_fixture.h"
#include "platform/store/registry.h"
#include "testsupport/alloc_counter.h"

namespace mizar::audio {
namespace {

namespace pk = platform::kapi;
using test_family::WaitFor;

// Both a test's preparation and its leak check live here: the scripted driver is global, so a test
// changes it through TestScript() and relies on the next SetUp to put it back.
class Kapi : public test_family::FamilyTest {
protected:
    // The refresh comes last because the list holds what the hive had when it was read; drivers
    // installed after it would not be found by name.
    void SetUp() override {
        FamilyTest::SetUp();
        pk::TestScriptReset();
        pk::InstallDrivers();
        KapiDriversRefresh();
    }
    // A test's local drivers are destroyed before this runs, so a host or driver object still
    // counted here was left behind by that test.
    void TearDown() override {
        EXPECT_EQ(KapiHost::LiveCount().load(), 0);
        EXPECT_EQ(pk::TestScript().live_objects.load(), 0);
        FamilyTest::TearDown();
    }
    // Only the name is set; OpenDevice looks it up in the list, so an open without this call is
    // refused.
    static void Choose(KapiDriver& d) { d.kapi.driver_name = pk::kTestDriverName; }
};

TEST_F(Kapi, TheDriverListComesFromTheMachineHive) {
    using platform::Hive;
    using platform::Registry;
    // One key has no CLSID value and the next has text that is no class id. Both must be left out
    // of the list, so their lookups below give -1.
    Registry::CreateKey(Hive::LocalMachine, "SOFTWARE\\KAPI\\No Class");
    Registry::SetString(Hive::LocalMachine, "SOFTWARE\\KAPI\\Bad Class", "CLSID", "{not-a-class}");
    const auto& list = KapiDriversRefresh();
    ASSERT_FALSE(list.empty());
    EXPECT_GE(KapiDriverIndexByName(pk::kTestDriverName), 0);
    EXPECT_GE(KapiDriverIndexByName("Null"), 0);
    EXPECT_EQ(KapiDriverIndexByName("No Class"), -1);
    EXPECT_EQ(KapiDriverIndexByName("Bad Class"), -1);
    EXPECT_EQ(KapiDriverIndexByName("null"), -1); // names compare exactly
    // The index fits list only as long as no further refresh runs, and it is used for the entry,
    // the popup text and the choice below.
    const int n = KapiDriverIndexByName("Null");
    EXPECT_TRUE(list[size_t(n)].class_id == pk::DriverClass("Null"));
    EXPECT_EQ(KapiDriverPopupText(-1), "No Driver");
    EXPECT_EQ(KapiDriverPopupText(n), "Null");

    // The settings are written by hand to look as if Null had been chosen earlier with its flag
    // set. Choosing Null again is then no change, while choosing another driver clears the byte,
    // and index -1 empties the name.
    KapiFamilySettings().bytes[0] = kKapiFlagChosen;
    KapiFamilySettings().driver_name = "Null";
    KapiChooseDriver(n);
    EXPECT_EQ(KapiFamilySettings().bytes[0], kKapiFlagChosen); // the same driver keeps the flag
    KapiChooseDriver(KapiDriverIndexByName(pk::kTestDriverName));
    EXPECT_EQ(KapiFamilySettings().bytes[0], 0);
    KapiChooseDriver(-1);
    EXPECT_TRUE(KapiFamilySettings().driver_name.empty());
}

TEST_F(Kapi, OpenRefusesWhatItCannotRun) {
    struct Case {
        const char* what;
        // Prepares the driver and the script just before the open, so one loop can run refusals
        // that come from the settings and refusals that come from the driver's own answers.
        std::function<void(KapiDriver&)> set;
        int32_t answer;
    };
    const std::vector<Case> cases = {
        {"no driver chosen", [](KapiDriver&) {}, kErrAsioNoDriverChosen},
        {"driver not listed", [](KapiDriver& d) { d.kapi.driver_name = "Gone"; }, kErrAsioDriverMissing},
        {"block sizes differ",
         [](KapiDriver& d) {
             Choose(d);
             // Only the input side is changed; the output block keeps its reset value, so the two
             // sizes disagree.
             pk::TestScript().input_block = 256;
         },
         kErrKapiFormats},
        {"transfers not supported",
         [](KapiDriver& d) {
             Choose(d);
             pk::TestScript().features = false;
         },
         kErrKapiFormats},
        {"no output format",
         [](KapiDriver& d) {
             Choose(d);
             pk::TestScript().output_block = 0;
         },
         kErrKapiFormats},
        {"no outputs",
         [](KapiDriver& d) {
             Choose(d);
             pk::TestScript().outputs = 0;
         },
         kErrKapiNoOutputs},
    };
    for (const Case& c : cases) {
        // The script is global and a case alters it. Without this reset the input block of 256
        // would still be set in the later cases and could cause their refusals instead.
        pk::TestScriptReset();
        KapiDriver d;
        c.set(d);
        EXPECT_EQ(d.OpenDevice(), c.answer) << c.what;
        // A refused open must undo whatever it had done: no host kept, no driver object alive, and
        // as many closes as opens, whether the refusal came before or after the driver itself was
        // opened.
        EXPECT_EQ(d.host_object, nullptr) << c.what;
        EXPECT_EQ(KapiHost::LiveCount().load(), 0) << c.what;
        EXPECT_EQ(pk::TestScript().live_objects.load(), 0) << c.what;
        EXPECT_EQ(pk::TestScript().opens, pk::TestScript().closes) << c.what;
    }
}

TEST_F(Kapi, AKlangdeckDriverIsRefusedWhileTheCardFamilyRuns) {
    // The test driver's class is registered under a second name, so the refusal below can only
    // come from the name and the occupied slot: the same driver opens once the slot is empty.
    platform::Registry::SetString(platform::Hive::LocalMachine, "SOFTWARE\\KAPI\\Klangdeck PCI", "CLSID",
                                  pk::GuidText(pk::DriverClass(pk::kTestDriverName)));
    // SetUp read the list before this key existed, so it has to be read again.
    KapiDriversRefresh();
    KapiDriver card; // stands in for the card family's driver
    // A non-null pointer in the slot is enough to count as running; card itself is never opened.
    AudioDriverSlotByFamily(5)->driver = &card;
    KapiDriver d;
    d.kapi.driver_name = "Klangdeck PCI";
    EXPECT_EQ(d.OpenDevice(), kErrAsioCardFamilyActive);
    // The slot must not keep the address of a local past the end of the test. The same object then
    // opens, which shows that the earlier refusal left nothing in its way.
    AudioDriverSlotByFamily(5)->driver = nullptr;
    EXPECT_EQ(d.OpenDevice(), 0);
    d.CloseDevice();
}

TEST_F(Kapi, AnAsioDriverNamedKlangdeckIsRefusedToo) {
    platform::AudioDeviceRegisterCard("Klangdeck PCI", 2, 8);
    AsioRememberedRate() = 0;
    AsioDriversRefresh();
    // If the name were not listed, the open below would fail for another reason and prove nothing
    // about the slot.
    ASSERT_GE(AsioDriverIndexByName("Klangdeck PCI"), 0);
    KapiDriver card;
    AudioDriverSlotByFamily(5)->driver = &card;
    AsioDriver d;
    d.asio.driver_name = "Klangdeck PCI";
    EXPECT_EQ(d.OpenDevice(), kErrAsioCardFamilyActive);
    AudioDriverSlotByFamily(5)->driver = nullptr;
    EXPECT_EQ(d.OpenDevice(), 0);
    d.CloseDevice();
}

TEST_F(Kapi, ADriverWithoutInputsOpensWithRecordingDisabled) {
    pk::TestScript().inputs = 0;
    KapiDriver d;
    Choose(d);
    ASSERT_EQ(d.OpenDevice(), 0);
    EXPECT_EQ(d.inputs, 0);
    EXPECT_EQ(d.Query(6), 0);
    // The open succeeds and the missing inputs are reported later, from Idle, as an error code.
    EXPECT_EQ(d.Idle(), kErrRecordingDisabled);
    EXPECT_EQ(d.CloseDevice(), 0);
}

TEST_F(Kapi, OpenMeasuresTheLatencyThatSetsTheInputCounter) {
    auto& s = pk::TestScript();
    // A latency of three output blocks must come back as latency_blocks 3, and sets where the
    // input counter starts.
    s.latency = 3 * s.output_block;
    // With 4 gain controls and 6 outputs the driver ends up with 4 outputs, and 4 route calls are
    // made.
    s.output_gains = 4;
    s.outputs = 6;
    KapiDriver d;
    Choose(d);
    ASSERT_EQ(d.OpenDevice(), 0);
    EXPECT_EQ(d.latency_blocks, 3);
    EXPECT_EQ(d.outputs, 4); // the gain controls count
    EXPECT_EQ(s.route_calls.load(), 4);
    EXPECT_EQ(s.host_version_seen, 1);
    // Start has not been called yet, so these buffers were run by the open itself while it
    // measured.
    EXPECT_GE(s.buffers_done.load(), 10);
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    EXPECT_EQ(d.playing, 2);
    // Input belongs to what was played latency_blocks earlier, so its counter starts three blocks
    // below the output counter, which starts at 0.
    EXPECT_EQ(d.input_counter, -3 * d.block_size);
    EXPECT_EQ(d.output_counter, 0);
    d.Stop();
    d.CloseDevice();
}

TEST_F(Kapi, InputLevelsReachTheDriverOnlyWhenTheyChange) {
    KapiDriver d;
    Choose(d);
    ASSERT_EQ(d.OpenDevice(), 0);
    auto& s = pk::TestScript();
    // Taken after the open, so gains sent while opening do not count.
    const int32_t before = s.gain_calls.load();
    // Input levels scale linearly with 90 as full: 90/90 gives 1.0 and 45/90 gives 0.5. Repeating
    // the same pair must not call the driver again.
    d.SetInputLevel(1, 90, 45);
    EXPECT_EQ(s.gain_calls.load(), before + 1);
    EXPECT_FLOAT_EQ(s.last_gain[0], 1.0f);
    EXPECT_FLOAT_EQ(s.last_gain[1], 0.5f);
    EXPECT_EQ(s.last_gain_direction, 1);
    d.SetInputLevel(1, 90, 45);
    EXPECT_EQ(s.gain_calls.load(), before + 1);
    // Software monitoring turns the driver's own monitor off once.
    d.kapi.bytes[0] |= kKapiFlagSoftwareMonitoring;
    // The first call under the flag sends zero gains. The second brings a new level, 80, which is
    // kept but not sent, so the count rises by one for both.
    d.SetInputLevel(1, 90, 45);
    d.SetInputLevel(1, 80, 45);
    EXPECT_EQ(s.gain_calls.load(), before + 2);
    EXPECT_EQ(s.last_gain[0], 0.0f);
    // Switching it back: the next idle sends the kept levels again.
    d.kapi.bytes[0] &= uint8_t(~kKapiFlagSoftwareMonitoring);
    // The first Idle sends the kept levels and the second finds nothing left to send. The gain of
    // 80/90 shows that the level set during software monitoring was not lost.
    d.Idle();
    d.Idle();
    EXPECT_EQ(s.gain_calls.load(), before + 3);
    EXPECT_FLOAT_EQ(s.last_gain[0], 80.0f / 90.0f);
    d.CloseDevice();
}

TEST_F(Kapi, OutputLevelsGoToTheDriversGainControls) {
    pk::TestScript().output_gains = 2;
    KapiDriver d;
    Choose(d);
    ASSERT_EQ(d.OpenDevice(), 0);
    auto& s = pk::TestScript();
    // One integer carries both sides: the left level in the low bits and the right from bit 24 up.
    // 90 << 24 is therefore left 0 and right full.
    EXPECT_EQ(d.SetOutputLevel(1, 90 << 24), 0);
    EXPECT_EQ(s.last_gain_channel, 1);
    EXPECT_EQ(s.last_gain[0], 0.0f);
    EXPECT_FLOAT_EQ(s.last_gain[1], 1.0f);
    EXPECT_EQ(d.SetOutputLevel(0, 45), 0);
    // Output levels follow a square law, unlike the input levels: 45/90 squared is 0.25, where an
    // input level of 45 gives 0.5.
    EXPECT_FLOAT_EQ(s.last_gain[0], 0.25f);
    EXPECT_EQ(s.last_gain[1], 0.0f);
    d.CloseDevice();
}

TEST_F(Kapi, AVaripitchOffsetBeyondTheRangeChangesNothing) {
    auto& s = pk::TestScript();
    s.varipitch_min = -2000;
    s.varipitch_max = 1000;
    KapiDriver d;
    Choose(d);
    ASSERT_EQ(d.OpenDevice(), 0);
    EXPECT_EQ(d.Query(22), 1);
    // The offset is in hertz on top of 44100, so 500 asks the driver for 44600.
    EXPECT_EQ(d.SetRateOffset(500), 0);
    EXPECT_EQ(s.rate_hz, 44600);
    // Kept to show that a refused offset neither reaches the driver nor moves the engine's own
    // rate. 1001 and -2001 are each one step outside the range.
    const int32_t calls = s.rate_hz_calls.load(), rate = d.varipitch_rate;
    EXPECT_EQ(d.SetRateOffset(1001), kErrKapiVaripitchRange);
    EXPECT_EQ(d.SetRateOffset(-2001), kErrKapiVaripitchRange);
    EXPECT_EQ(s.rate_hz_calls.load(), calls);
    EXPECT_EQ(d.varipitch_rate, rate);
    EXPECT_EQ(s.rate_hz, 44600);
    d.CloseDevice();

    pk::TestScriptReset(); // without a range the offset stays with the engine
    KapiDriver e;
    Choose(e);
    ASSERT_EQ(e.OpenDevice(), 0);
    EXPECT_EQ(e.SetRateOffset(300), 0);
    EXPECT_EQ(e.varipitch_rate, 44400);
    EXPECT_EQ(pk::TestScript().rate_hz_calls.load(), 0);
    e.CloseDevice();
}

TEST_F(Kapi, APendingStatusStopsTheStreamFromIdle) {
    struct Case {
        int32_t status;
        bool closes;
    };
    // Status 3 stops the stream and closes the device, 5 stops it and leaves the device open, and
    // 6 is only reported.
    for (const Case c : {Case{3, true}, Case{5, false}, Case{6, false}}) {
        pk::TestScriptReset();
        KapiDriver d;
        Choose(d);
        ASSERT_EQ(d.OpenDevice(), 0);
        d.Idle();
        d.SetStreaming(1);
        ASSERT_EQ(d.pre_start, 1);
        pk::TestScript().status.store(c.status);
        // The running stream picks the status up at its own time, so Idle must not be called
        // before pending_status is set.
        ASSERT_TRUE(WaitFor([&] { return d.pending_status.load() != 0; }));
        EXPECT_EQ(d.Idle(), KapiResult(c.status)) << c.status;
        // Idle takes the status as it reports it, so a later Idle does not act on it twice.
        EXPECT_EQ(d.pending_status.load(), 0);
        const bool stops = c.status != 6;
        EXPECT_EQ(d.pre_start == 0, stops) << c.status;
        EXPECT_EQ(!d.device_open, c.closes) << c.status;
        d.CloseDevice();
    }
}

TEST_F(Kapi, TheSettingsDialogAndTheRateKeepTheDeviceInStep) {
    auto& s = pk::TestScript();
    s.rates = {44100};
    KapiDriver d;
    Choose(d);
    ASSERT_EQ(d.OpenDevice(), 0);
    EXPECT_EQ(d.rate_count, 1);
    EXPECT_EQ(d.SetSampleRate(44100), 0);
    EXPECT_EQ(s.rate_index, 0);
    // The rates change after the open, and the answer of -1 shows that SetSampleRate does not rely
    // on the list seen then.
    s.rates = {32000}; // the driver no longer offers the engine's rate
    EXPECT_EQ(d.SetSampleRate(44100), -1);

    s.dialog_answer = 0; // nothing changed: the device opens again
    // Counted before the dialog, because an unchanged dialog must lead to exactly one more open.
    const int32_t opens = s.opens;
    EXPECT_EQ(d.OpenControlPanel(), 0);
    EXPECT_TRUE(d.device_open);
    EXPECT_FALSE(d.dialog_open);
    EXPECT_EQ(s.opens, opens + 1);
    s.dialog_answer = 1; // changed: closed until the family restarts
    EXPECT_EQ(d.OpenControlPanel(), 1);
    EXPECT_FALSE(d.device_open);
    EXPECT_TRUE(d.dialog_open);
    EXPECT_EQ(d.SetEngineActive(1), 0); // the dialog's mark keeps it closed
    EXPECT_FALSE(d.device_open);
    // The mark is cleared by hand in place of a family restart; closing a device that is closed
    // already still answers 0.
    d.dialog_open = false;
    EXPECT_EQ(d.CloseDevice(), 0);
}

TEST_F(Kapi, AWaveFileStreamsThroughATrackAndABus) {
    platform::WaveData wave;
    EngineAudioFile* f = MakeWave("a.wav", {"0.3", "sine", "550", "vol", "0.5"}, &wave);
    ASSERT_NE(f, nullptr);
    auto& s = pk::TestScript();
    s.output_kind = 5; // floats: the device's samples are compared exactly
    std::vector<float> left(44100), right(44100);
    KapiDriver d;
    Choose(d);
    ASSERT_EQ(d.OpenDevice(), 0);
    TrackChannel* t = d.CreateTrackChannel(0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(d.SetChannelWord(kKindTrack, 0, 7), 0);
    t->SetLevel(100, 0);
    // Route numbers run on past the outputs into the buses, so the number equal to d.outputs means
    // bus 0. The bus then feeds outputs 0 and 1 at level 90, which is unity, and the track's level
    // is the only gain to account for.
    t->SetOutputRoute(int16_t(d.outputs), int16_t(d.outputs));
    d.SetBusRoute(0, 0, 1);
    d.SetBusLevel(0, 90, 90);
    test_family::Regions() = {{nullptr, 0, int32_t(wave.samples[0].size()), f, 0}};
    d.SetPositionCallback(&test_family::RegionsOf);
    // The run may be repeated, so the lambda resets the position, both buffers and the captured
    // count itself.
    ASSERT_TRUE(test_family::PlayUntilTheMixKeepsUp(d.mix, [&] {
        d.SetPositionBase(0); // a stop keeps where it stopped: each run plays from the start
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        ASSERT_EQ(d.Start(), 0);
        d.Prepare();
        // The capture is in place before Resume, so the first block played is not missed.
        s.captured = 0;
        s.capture[0] = left.data();
        s.capture[1] = right.data();
        s.capture_frames = int64_t(left.size());
        ASSERT_EQ(d.Resume(1), 0);
        ASSERT_TRUE(WaitFor([&] { return s.captured.load() >= s.capture_frames; }));
        d.Stop();
    }));
    const double gain = GainFromRaw(100);
    const int64_t sounding = test_family::MatchesSource(left, wave.samples[0], gain, 1e-6);
    // The count must come close to the file's length; a capture that is mostly silence would
    // otherwise pass as a match.
    EXPECT_GT(sounding, int64_t(wave.samples[0].size()) * 9 / 10);
    EXPECT_EQ(test_family::MatchesSource(right, wave.samples[0], gain, 1e-6), sounding);
    EXPECT_EQ(d.DeleteTrackChannel(t), 0);
    d.CloseDevice();
}

TEST_F(Kapi, BufferDoneAllocatesNothing) {
    KapiDriver d;
    Choose(d);
    ASSERT_EQ(d.OpenDevice(), 0);
    d.SetInputRoute(0, 0, 1);
    d.SetInputLevel(0, 90, 90);
    // The routing is built before the stream starts, so that work stays out of the counted calls.
    ASSERT_TRUE(d.mix.RoutingRebuild());
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    d.input_counter = 0; // inputs from the first block
    ASSERT_EQ(d.Resume(1), 0);
    // Two blocks run on the driver's thread first, so work done only at the beginning is over
    // before counting starts.
    ASSERT_TRUE(WaitFor([&] { return d.blocks_run.load() >= 2; }));
    d.host_object->driver->StopDevice(); // this thread is the driver's from here
    const pk::TransferDescriptor* in = d.host_object->driver->Transfer(0, 1, 0);
    ASSERT_NE(in, nullptr);
    // Samples of one channel lie stride apart in the buffer. 8192 of 32768 is a quarter of full
    // scale, far enough from zero to survive to the output.
    for (int32_t i = 0; i < in->count; ++i)
        static_cast<int16_t*>(in->buffer)[i * in->stride] = 8192;
    const int64_t before = d.blocks_run.load();
    const pk::TransferDescriptor* out = d.host_object->driver->Transfer(0, 0, 0);
    int sounding = 0;
    // Only the calls under test lie between start and stop. The checks come afterwards, since a
    // test macro could allocate, and the loop just adds to an integer.
    mizar::test::StartCountingAllocations();
    for (int i = 0; i < 16; ++i) {
        d.KapiBufferDone(0);
        (void)d.HardwarePosition();
        sounding += static_cast<int16_t*>(out->buffer)[100 * out->stride] != 0;
    }
    const int allocations = mizar::test::StopCountingAllocations();
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(d.blocks_run.load() - before, 16);
    EXPECT_GT(sounding, 0); // the input reached output 0
    d.Stop();
    d.CloseDevice();
}

} // namespace
} // namespace mizar::audio
