// The Klangdeck card layer on the simulated kernel driver (presence, register bounds, modes,
// ring positions, settings) and the PCI card family on it: channel counts and rates by card
// count and variant, the clock's pitch limits, the late input 0, the input choice, a WAVE file
// through a track and a bus on the 5 ms poll, and an allocation-free poll and block.
#include <algorithm>
#include <vector>

#include "audio/engine/klangdeck_card.h"
#include "audio/engine/mix_track_channel.h"
#include "audio/engine/pci_card_driver.h"
#include "family_fixture.h"
#include "platform/vendor/klangdeck/kernel.h"
#include "testsupport/alloc_counter.h"

namespace mizar::audio {
namespace {

namespace pkd = platform::klangdeck;
using test_family::WaitFor;

// Each test starts on a freshly reset kernel and card layer with the poll on its own thread.
// TearDown runs after the test body's locals are gone, so a driver or port that did not give back
// its poll timer, kernel handle or ring memory fails the test that held it and does not disturb
// the next one.
class Card : public test_family::FamilyTest {
protected:
    void SetUp() override {
        FamilyTest::SetUp();
        pkd::KernelReset();
        KlangdeckCardLayerReset();
        CardSleepInstall(nullptr); // the I2C and GPIO waits are the hardware's: none here
        // The poll choice is global and outlives a test. Tests that must know exactly when a pass
        // runs switch it to false and call the pass or the block themselves, and TearDown puts it
        // back.
        CardPollTimerUseThread(true);
    }
    void TearDown() override {
        EXPECT_FALSE(CardPollTimerRunning());
        EXPECT_EQ(pkd::Kernel().open_handles.load(), 0);
        EXPECT_EQ(pkd::Kernel().allocations.load(), 0);
        CardPollTimerUseThread(true);
        FamilyTest::TearDown();
    }
};

// The first case is the one present card, and each later case changes a single field of it, so a
// failure names the condition that was missed.
TEST_F(Card, PresenceFollowsTheIdentifiersTheDriverAndTheClaim) {
    struct Case {
        const char* what;
        uint16_t vendor, device;
        bool installed;
        uint32_t version;
        bool present;
    };
    const std::vector<Case> cases = {
        {"the bridge", 0x1131, 0x7146, true, 0x103, true},
        {"another device", 0x1131, 0x7145, true, 0x103, false},
        {"another vendor", 0x1130, 0x7146, true, 0x103, false},
        {"no kernel driver", 0x1131, 0x7146, false, 0x103, false},
        {"another driver version", 0x1131, 0x7146, true, 0x102, false},
    };
    for (const Case& c : cases) {
        // The reset also ends the state of the previous case. The fields are set before the port
        // is built, because the port looks for the card and claims it on construction.
        pkd::KernelReset();
        pkd::Kernel().card[0].vendor = c.vendor;
        pkd::Kernel().card[0].device = c.device;
        pkd::Kernel().installed = c.installed;
        pkd::Kernel().version = c.version;
        CardPort port(0);
        EXPECT_EQ(port.present(), c.present) << c.what;
        if (c.present) {
            CardPort second(0); // the card is claimed by the first
            EXPECT_FALSE(second.present()) << c.what;
        }
    }
    // Both ports of a case went out of scope inside the loop, so a handle still counted here would
    // come from a refused port or from a claim that was not given back.
    EXPECT_EQ(pkd::Kernel().open_handles.load(), 0);
    pkd::KernelReset();
    { CardPort first(0); }
    CardPort again(0); // released: present once more
    EXPECT_TRUE(again.present());
}

// The last valid register is 0x1fc: a four-byte access there ends exactly at 0x200. 0x1fd and
// 0x1fe start inside the range but would run past its end, so they must be refused just like 0x200
// and 0x400.
TEST_F(Card, RegisterOffsetsOutsideTheBridgeAreNeitherReadNorWritten) {
    CardPort port(0);
    ASSERT_TRUE(port.present());
    port.Write(0x1fc, 77);
    EXPECT_EQ(port.Read(0x1fc), 77u);
    for (uint32_t offset : {0x200u, 0x1feu, 0x1fdu, 0x400u}) {
        port.Write(offset, 5);
        EXPECT_EQ(port.Read(offset), 0u) << offset;
    }
    // A read of 0 alone would not prove that the port held back, so the kernel's own count of
    // stray accesses is checked too. The 77 must also survive, since a write at 0x1fd or 0x1fe
    // that got through would overlap the last register.
    EXPECT_EQ(pkd::Kernel().stray_accesses.load(), 0);
    EXPECT_EQ(pkd::KernelRegister(0, 0x1fc), 77u);
}

// A size is answered for the offset at which a field begins. Offsets inside a field, such as 1 and
// 18, and those from 64 on answer 0.
TEST_F(Card, ConfigurationFieldSizes) {
    const std::vector<std::pair<uint32_t, int32_t>> sizes = {{0, 2},  {2, 2},  {6, 2},  {8, 1},
                                                             {15, 1}, {16, 4}, {56, 4}, {60, 1},
                                                             {63, 1}, {1, 0},  {18, 0}, {64, 0}};
    for (auto [offset, size] : sizes)
        EXPECT_EQ(CardConfigFieldSize(offset), size) << offset;
}

TEST_F(Card, ModeEventsFollowTheTable) {
    struct Step {
        int mode, event, next;
    };
    // The rows hold one full round: 1 goes to 2 on event 0, then 3, 5, 8, 11, 10 and back to 2 on
    // events 2 to 7, and event 1 leads from 2 to 1. From 11 the events 6 and 7 may come in either
    // order, by way of 10 or 9, and both ways end in 2. Mode 6 stays where it is on events 0 and
    // 1.
    const std::vector<Step> steps = {{8, 5, 11}, {11, 6, 10}, {10, 7, 2}, {1, 0, 2},  {2, 2, 3},  {3, 3, 5},
                                     {5, 4, 8},  {11, 7, 9},  {9, 6, 2},  {14, 6, 4}, {6, 0, 6},  {6, 1, 6},
                                     {6, 3, 2},  {1, 4, 2},   {12, 4, 6}, {13, 7, 2}, {4, 8, 13}, {2, 1, 1}};
    for (const Step& s : steps)
        EXPECT_EQ(CardModeNext(s.mode, s.event), s.next) << s.mode << " with " << s.event;
}

TEST_F(Card, SettingsKeepTheClockWithinItsLimits) {
    // Index 2 is refused: the answer is 2 and the stored index stays at 0.
    EXPECT_EQ(CardSetRateIndex(2), 2);
    EXPECT_EQ(KlangdeckCardSettings().rate_index.load(), 0);
    struct Case {
        int32_t offset, kept, answer;
    };
    // The limits apply to base rate plus offset, and the offset kept is what remains after
    // clamping. 44100 + 20000 = 64100 is cut to 55562, which keeps 11462 and answers 2. An offset
    // of 11462 lands exactly on the limit and answers 0.
    for (const Case c : {Case{1000, 1000, 0}, Case{20000, 55562 - 44100, 2}, Case{-20000, 35002 - 44100, 2},
                         Case{11462, 11462, 0}}) {
        EXPECT_EQ(CardSetPitchOffset(c.offset), c.answer) << c.offset;
        EXPECT_EQ(KlangdeckCardSettings().pitch_offset.load(), c.kept) << c.offset;
    }
    EXPECT_EQ(CardSetRateIndex(1), 0);
    EXPECT_EQ(KlangdeckCardSettings().base_rate.load(), 48000);
    // The same limits leave less room above the higher base: 48000 + 10000 = 58000 is cut to
    // 55562, so 7562 is kept.
    EXPECT_EQ(CardSetPitchOffset(10000), 2);
    EXPECT_EQ(KlangdeckCardSettings().pitch_offset.load(), 55562 - 48000);
}

TEST_F(Card, TheEepromTellsTheVariant) {
    // Two cards exist and the second alone is changed, which shows that the variant is read per
    // card. Index 2 has no card and must answer false, not the default variant.
    pkd::Kernel().cards = 2;
    pkd::Kernel().card[1].first_variant = false;
    EXPECT_TRUE(KlangdeckCardFirstVariant(0));
    EXPECT_FALSE(KlangdeckCardFirstVariant(1));
    EXPECT_FALSE(KlangdeckCardFirstVariant(2)); // no card there
}

// Logs the card's callbacks in the order they come. Playback calls are kept for channel 1 alone,
// the ring whose position the test moves, while a capture call on any channel is logged and would
// spoil the comparison. The vector has no lock, so the poll has to run on the test's thread.
struct Recorder final : CardClient {
    std::vector<std::pair<char, int>> calls;
    void Played(KlangdeckCard*, int channel, int block, int32_t) noexcept override {
        if (channel == 1) calls.push_back({'p', block});
    }
    void Fill(KlangdeckCard*, int channel, int block) noexcept override {
        if (channel == 1) calls.push_back({'f', block});
    }
    void Captured(KlangdeckCard*, int, int block, int32_t) noexcept override {
        calls.push_back({'c', block});
    }
};

TEST_F(Card, APositionWrappingToBlockZeroAdvances) {
    CardPollTimerUseThread(false);
    KlangdeckCard* card = KlangdeckCardAcquire(0);
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(CardModeEvent(card, 0), 0); // rings configured and running
    EXPECT_EQ(card->mode, 2);
    Recorder r;
    card->client.store(&r);
    card->notify_fills.store(true);
    card->notify_positions.store(true);
    // The setting counts 32-bit words, while the ring positions given to the kernel are in bytes.
    const uint32_t block_bytes = uint32_t(CardPlaybackBlockWords().load()) * 4;
    struct Step {
        uint32_t position;
        int current;
        std::vector<std::pair<char, int>> calls;
    };
    // The ring has three blocks. On entering a block the card first asks for the one after it,
    // then reports the one just left: entering 1 fills 2 and reports 0. The fourth step has a
    // smaller position than the third, so an advance must be seen from a changed block and not
    // from a growing position.
    const std::vector<Step> steps = {
        {block_bytes / 2, 0, {}},                       // still block 0
        {block_bytes + 8, 1, {{'f', 2}, {'p', 0}}},     // on to block 1
        {2 * block_bytes + 8, 2, {{'f', 0}, {'p', 1}}}, // block 2
        {16, 0, {{'f', 1}, {'p', 2}}},                  // wrapped to block 0
        {24, 0, {}},
    };
    for (const Step& s : steps) {
        r.calls.clear();
        pkd::KernelSetPosition(0, 1, s.position);
        CardPollPass();
        EXPECT_EQ(card->rings[1].current.load(), s.current) << s.position;
        EXPECT_EQ(r.calls, s.calls) << s.position;
    }
    pkd::KernelSetPosition(0, 1, -1);
    // The card holds a plain pointer to the local recorder, so it is detached before the mode
    // event and the release.
    card->client.store(nullptr);
    // Event 1 undoes event 0 from the top of the test, and the release below pairs with the
    // acquire. TearDown counts the ring memory and handles that either would leave behind.
    EXPECT_EQ(CardModeEvent(card, 1), 0);
    EXPECT_EQ(card->mode, 1);
    KlangdeckCardRelease(0);
}

// Counts the native device's block callbacks.
struct Client final : PciCardClient {
    std::vector<int32_t> blocks;
    int32_t FramesPerUnit() override { return 4; }
    void BlockCallback(int32_t block) noexcept override { blocks.push_back(block); }
};

// Neither card may run the engine's block alone, since one block carries the channels of both. The
// device gathers the fill requests and calls its client when the last one is in.
TEST_F(Card, TwoCardsAreOneDeviceWhoseBlockRunsOnceBothAsked) {
    pkd::Kernel().cards = 2;
    KlangdeckDeviceInfo info(CardManagerUse());
    EXPECT_EQ(info.card_count, 2);
    EXPECT_EQ(info.ChannelCount(0), 2);
    EXPECT_EQ(info.ChannelCount(1), 16);
    Client client;
    std::unique_ptr<KlangdeckNativeDevice> device(info.CreateDevice(&client));
    ASSERT_EQ(device->Open(), 0);
    EXPECT_EQ(device->ChannelCount(1), 16);
    // The sixteen output channels are numbered 0 to 15 across both cards, and the first number
    // past them gets no buffer.
    ASSERT_NE(device->Buffer(0, 1, 15), nullptr);
    EXPECT_EQ(device->Buffer(0, 1, 16), nullptr);
    KlangdeckCard* a = device->cards[0];
    KlangdeckCard* b = device->cards[1];
    ASSERT_EQ(a->next, b);
    // Channels 1 and 3 of each card make four requests for block 2. Three of them must stay
    // silent, and the fourth runs the block once.
    device->Fill(a, 1, 2);
    device->Fill(a, 3, 2);
    device->Fill(b, 1, 2);
    EXPECT_TRUE(client.blocks.empty());
    device->Fill(b, 3, 2);
    EXPECT_EQ(client.blocks, std::vector<int32_t>({2}));
    device->Fill(a, 1, 2); // counting starts again
    EXPECT_EQ(client.blocks.size(), 1u);
    // The device is closed before the manager's use, taken when the info was built, is given back.
    EXPECT_EQ(device->Close(), 0);
    CardManagerRelease();
}

TEST_F(Card, OutputsAndRatesFollowTheCardsAndTheirVariant) {
    struct Case {
        const char* what;
        int cards;
        bool first_variant;
        int32_t outputs, rates;
    };
    for (const Case c : {Case{"first variant", 1, true, 4, 1}, Case{"second variant", 1, false, 8, 2},
                         Case{"two cards", 2, false, 16, 2}}) {
        // The kernel and the card layer are both reset, so a card count or variant cached for the
        // previous case cannot answer for this one. The new values are in place before the driver
        // opens.
        pkd::KernelReset();
        KlangdeckCardLayerReset();
        pkd::Kernel().cards = c.cards;
        for (auto& card : pkd::Kernel().card)
            card.first_variant = c.first_variant;
        PciCardDriver d;
        ASSERT_EQ(d.OpenDevice(), 0) << c.what;
        EXPECT_EQ(d.inputs, 2) << c.what;
        EXPECT_EQ(d.outputs, c.outputs) << c.what;
        EXPECT_EQ(d.rate_count, c.rates) << c.what;
        EXPECT_EQ(d.block_size, 512) << c.what;
        EXPECT_EQ(d.silence_reload, 3) << c.what;
        EXPECT_EQ(d.family, kPciCardFamily) << c.what;
        d.CloseDevice();
    }
    // With no card the open itself fails with its own error, and TearDown checks that the failed
    // open left no handle or timer.
    pkd::Kernel().cards = 0;
    PciCardDriver none;
    EXPECT_EQ(none.OpenDevice(), kErrCardNotFound);
}

TEST_F(Card, PitchOffsetsProgramTheClockWithinItsLimits) {
    PciCardDriver d;
    ASSERT_EQ(d.OpenDevice(), 0);
    EXPECT_EQ(pkd::Kernel().clock_rate, 44100);
    // 44100 + 900 gives 45000 as asked, while 64100 and 24100 are clamped to 55562 and 35002.
    // Unlike the setting's own call, the driver answers 0 for a clamped offset too.
    for (auto [offset, clock] :
         std::vector<std::pair<int32_t, int32_t>>{{900, 45000}, {20000, 55562}, {-20000, 35002}}) {
        EXPECT_EQ(d.SetRateOffset(offset), 0);
        EXPECT_EQ(pkd::Kernel().clock_rate, clock) << offset;
        // The card's own rate must follow the offset that was kept, not the one asked for.
        EXPECT_EQ(d.device->master()->clock_rate, 44100 + KlangdeckCardSettings().pitch_offset.load());
    }
    d.CloseDevice();
}

// Follows prepared_state next to the card's mode: 0 and 2 when idle, 1 and 5 when prepared, 1 and
// 8 when started, -1 and 11 after a stop that keeps the card armed. A start without a prepare is
// refused.
TEST_F(Card, PrepareStartAndStopAnswerTheirErrors) {
    PciCardDriver d;
    ASSERT_EQ(d.OpenDevice(), 0);
    EXPECT_EQ(d.PciCardStart(), kErrCardNotPrepared);
    EXPECT_EQ(d.PciCardPrepare(), 0);
    EXPECT_EQ(d.prepared_state, 1);
    EXPECT_EQ(d.device->master()->mode, 5); // armed for play and record
    EXPECT_EQ(d.PciCardStart(), 0);
    EXPECT_EQ(d.device->master()->mode, 8);
    EXPECT_EQ(d.FramesPerUnit(), 4);
    EXPECT_EQ(d.PciCardStop(true), 0); // kept: stopped, still armed
    EXPECT_EQ(d.prepared_state, -1);
    EXPECT_EQ(d.device->master()->mode, 11);
    // The full stop also works from the kept state: it takes the card from 11 back to 2 without a
    // new start in between.
    EXPECT_EQ(d.PciCardStop(false), 0);
    EXPECT_EQ(d.prepared_state, 0);
    EXPECT_EQ(d.device->master()->mode, 2);
    // With the engine switched off the device is closed: nothing can be prepared.
    EXPECT_EQ(d.SetEngineActive(0), 0);
    EXPECT_EQ(d.device->master(), nullptr);
    EXPECT_EQ(d.PciCardPrepare(), kErrCardNotFound);
    // Switching the engine back on opens the device again, so a prepare works without another
    // OpenDevice.
    EXPECT_EQ(d.SetEngineActive(1), 0);
    EXPECT_EQ(d.PciCardPrepare(), 0);
    d.CloseDevice();
}

TEST_F(Card, AChangedInputChoiceActsAtTheNextStart) {
    PciCardDriver d;
    ASSERT_EQ(d.OpenDevice(), 0);
    // The count is compared with its value after the open, so the test does not depend on how
    // often opening applies the choice.
    const int32_t applied = d.input_choice_applied;
    EXPECT_EQ(KlangdeckCardSettings().analog_input.load(), 1);
    d.card.input_choice = 1;
    EXPECT_EQ(KlangdeckCardSettings().analog_input.load(), 1); // not before the start
    // The free stream is running when the start comes, so the start has to suspend it, switch the
    // input and bring it back.
    d.SetStreaming(1);
    ASSERT_EQ(d.pre_start, 1);
    ASSERT_EQ(d.Start(), 0);
    EXPECT_EQ(KlangdeckCardSettings().analog_input.load(), 0);
    EXPECT_EQ(d.input_choice_applied, applied + 1);
    EXPECT_EQ(d.pre_start, 1); // the free stream came back after the suspension
    EXPECT_EQ(d.prepared_state, 1);
    // A second start with the same choice must not switch the input again, so the count stays
    // where it was.
    ASSERT_EQ(d.Start(), 0);
    EXPECT_EQ(d.input_choice_applied, applied + 1);
    d.Stop();
    d.SetStreaming(0);
    d.CloseDevice();
}

TEST_F(Card, InputZeroArrivesOneSampleLate) {
    CardPollTimerUseThread(false); // this thread runs the blocks
    // The reader holds one sample over from block to block, and that sample must not come from an
    // earlier test.
    PciCardDelayedReaderReset();
    PciCardDriver d;
    ASSERT_EQ(d.OpenDevice(), 0);
    // Each input goes to one output of its own at the same level, so the two outputs differ by
    // nothing but the delay.
    d.SetInputRoute(0, 0, 0);
    d.SetInputLevel(0, 90, 90);
    d.SetInputRoute(1, 1, 1);
    d.SetInputLevel(1, 90, 90);
    ASSERT_TRUE(d.mix.RoutingRebuild());
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    ASSERT_EQ(d.Resume(1), 0);
    // The card records nothing over the samples put in here, and plays none of the rings this
    // thread writes.
    for (int ch = 0; ch < 4; ++ch)
        pkd::KernelSetPosition(0, ch, 0);
    d.input_counter = 0;
    const int n = d.block_size;
    // Output 1 has input 1 as it came, output 0 has input 0 (the same samples) a sample later.
    // Blocks run back to back may outrun the lanes ahead and be silenced: those are skipped.
    int compared = 0;
    for (int round = 0; round < 4; ++round)
        for (int block = 0; block < 3; ++block) {
            for (int ch = 0; ch < 2; ++ch) {
                const CardBufferDescriptor* in = d.device->Buffer(block, 0, ch);
                ASSERT_NE(in, nullptr);
                // The samples lie four apart in the ring because the channels are interleaved. The
                // values run from 7 to 7 * 512 + 2 = 3586: they fit 16 bits, are not zero, so a
                // zero in the output means silence, and differ from their neighbours, so a missing
                // delay shows.
                for (int i = 0; i < n; ++i)
                    static_cast<int16_t*>(in->buffer)[i * 4] = int16_t(7 * (i + 1) + block);
            }
            d.BlockCallback(block);
            const auto* o0 = static_cast<const int16_t*>(d.device->Buffer(block, 1, 0)->buffer);
            const auto* o1 = static_cast<const int16_t*>(d.device->Buffer(block, 1, 1)->buffer);
            // The two outputs may come from different lanes: a block is compared only when
            // neither of them was silenced.
            bool sounds0 = false, sounds1 = false;
            for (int i = 0; i < n; ++i) {
                sounds0 |= o0[i * 4] != 0;
                sounds1 |= o1[i * 4] != 0;
            }
            if (!sounds0 || !sounds1) continue;
            // Sample 0 of output 0 comes from the block before, which may have been silenced, so
            // the comparison starts at 1. In block 0 the first input value, 7, stands at index 0
            // of output 1 and at index 1 of output 0.
            for (int i = 1; i < n; ++i)
                if (o1[(i - 1) * 4] != 0) {
                    EXPECT_EQ(o0[i * 4], o1[(i - 1) * 4]) << i;
                    ++compared;
                }
        }
    // Guards against a run in which all blocks were skipped. One block that sounds throughout
    // already gives 511 comparisons.
    EXPECT_GT(compared, n / 2);
    for (int ch = 0; ch < 4; ++ch)
        pkd::KernelSetPosition(0, ch, -1);
    d.Stop();
    d.CloseDevice();
}

TEST_F(Card, AWaveFileStreamsThroughATrackAndABusOnThePoll) {
    platform::WaveData wave;
    EngineAudioFile* f = MakeWave("a.wav", {"0.3", "sine", "330", "vol", "0.5"}, &wave);
    ASSERT_NE(f, nullptr);
    pkd::Kernel().card[0].first_variant = false; // outputs in the device's order
    std::vector<float> left(44100), right(44100);
    PciCardDriver d;
    ASSERT_EQ(d.OpenDevice(), 0);
    TrackChannel* t = d.CreateTrackChannel(0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(d.SetChannelWord(kKindTrack, 0, 7), 0);
    t->SetLevel(100, 0);
    // Output numbers from d.outputs on mean the buses, so the track goes to bus 0 alone and
    // reaches outputs 0 and 1 through it.
    t->SetOutputRoute(int16_t(d.outputs), int16_t(d.outputs));
    d.SetBusRoute(0, 0, 1);
    d.SetBusLevel(0, 90, 90);
    test_family::Regions() = {{nullptr, 0, int32_t(wave.samples[0].size()), f, 0}};
    d.SetPositionCallback(&test_family::RegionsOf);
    auto& k = pkd::Kernel();
    // The run is repeated when the mix fell behind, so the lambda sets up all that one run
    // changes: the position, both capture vectors and the capture count.
    ASSERT_TRUE(test_family::PlayUntilTheMixKeepsUp(d.mix, [&] {
        d.SetPositionBase(0); // a stop keeps where it stopped: each run plays from the start
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        ASSERT_EQ(d.Start(), 0);
        d.Prepare();
        // The count and the targets are set before the resume, so that the capture includes the
        // first block played.
        k.captured = 0;
        k.capture[0] = left.data();
        k.capture[1] = right.data();
        k.capture_frames = int64_t(left.size());
        ASSERT_EQ(d.Resume(1), 0);
        ASSERT_TRUE(WaitFor([&] { return k.captured.load() >= k.capture_frames; }));
        d.Stop();
        // The kernel writes through these pointers into local vectors, so they are taken away once
        // the driver has stopped.
        k.capture[0] = k.capture[1] = nullptr;
    }));
    // 16-bit rings: within one step of the 16-bit writer.
    const double gain = GainFromRaw(100);
    // The bus is at 90, which is unity, so the track's level is the whole expected gain.
    const int64_t sounding = test_family::MatchesSource(left, wave.samples[0], gain, 1.0 / 16384);
    EXPECT_GT(sounding, int64_t(wave.samples[0].size()) * 9 / 10);
    // Track and bus are centred, so the right output must match in exactly as many samples as the
    // left.
    EXPECT_EQ(test_family::MatchesSource(right, wave.samples[0], gain, 1.0 / 16384), sounding);
    EXPECT_EQ(d.DeleteTrackChannel(t), 0);
    d.CloseDevice();
}

TEST_F(Card, ThePollAndTheBlockAllocateNothing) {
    CardPollTimerUseThread(false);
    PciCardDriver d;
    ASSERT_EQ(d.OpenDevice(), 0);
    d.SetInputRoute(0, 0, 1);
    d.SetInputLevel(0, 90, 90);
    // Routing, start, prepare and resume are done before the counting begins, so the count covers
    // the poll and the blocks alone.
    ASSERT_TRUE(d.mix.RoutingRebuild());
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    ASSERT_EQ(d.Resume(1), 0);
    const int64_t before = d.blocks_run.load();
    mizar::test::StartCountingAllocations();
    // The simulated card's positions move on its device's thread; the poll runs here.
    const uint32_t since = platform::TickCount();
    // Six blocks take the three-block ring round twice, so each block number is filled more than
    // once. The time limit turns a card that does not move into a failed check below, not an
    // endless loop.
    while (d.blocks_run.load() < before + 6 && !platform::TicksElapsed(since, platform::TickCount(), 30000)) {
        CardPollPass();
        platform::SleepMilliseconds(2);
    }
    // Counting ends before the checks, as the test library may allocate in them.
    const int allocations = mizar::test::StopCountingAllocations();
    EXPECT_EQ(allocations, 0);
    EXPECT_GE(d.blocks_run.load(), before + 6);
    d.Stop();
    d.CloseDevice();
}

} // namespace
} // namespace mizar::audio
