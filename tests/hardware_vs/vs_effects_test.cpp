// The effect algorithm tables, their value texts, and effect slots as plug-ins against the
// simulated recorder.
#include <cstring>

#include "audio/engine/driver_startup.h"
#include "audio/engine/insert_slots.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "audio/mixer/insert_slots.h"
#include "audio/mixer/solo.h"
#include "audio/mixer/vs_effect_slots.h"
#include "environment/env_objects.h"
#include "hardware/vs/vs_effects.h"
#include "platform/core/byteorder.h"
#include "vs_mixer_fixture.h"

namespace {

// A name that no row carries records a test failure without stopping the test. The first row is
// returned in that case, so the caller still holds a valid reference and the remaining cases run.
const VsAlgorithmParameter& Param(int algorithm, const char* name) {
    const VsAlgorithm& a = kVsAlgorithms[algorithm];
    for (int i = 0; i < a.parameter_count; ++i)
        if (std::strcmp(a.parameters[i].name, name) == 0) return a.parameters[i];
    ADD_FAILURE() << name;
    return a.parameters[0];
}

// Raw values are in the parameter's own signed scale, not counted up from its minimum as the
// plug-in interface counts them. The same raw 30 reads "300" for a frequency in tens of Hz and
// "3.0" for one in tenths of a kHz. A delay pan is centred on 64, so 70 is 70 - 64 = R6 and 30 is
// 64 - 30 = L34.
TEST(VsAlgorithms, FormattersReadRawValues) {
    struct Case {
        int algorithm;
        const char* name;
        int raw;
        const char* text;
        const char* unit;
    } cases[] = {
        {0, "Low EQ Gain", -2, "-2", "dB"},
        {0, "Low EQ Gain", 3, "+3", "dB"},
        {0, "Low EQ Gain", 0, "0", "dB"},
        {0, "Low EQ Frequency", 30, "300", "Hz"},
        {0, "High EQ Frequency", 30, "3.0", "kHz"},
        {0, "Rev. Time", 28, "2.8", "s"},
        {0, "EQ SW", 0, "Off", ""},
        {0, "EQ SW", 1, "On", ""},
        {0, "Low EQ Type", 1, "Peak", ""},
        {1, "Dly Shift", -5, "L5", ""},
        {1, "Dly Shift", 7, "R7", ""},
        {1, "Dly Shift", 0, "0", ""},
        {18, "Delay Pan 1", 70, "R6", ""},
        {18, "Delay Pan 1", 30, "L34", ""},
        {18, "Delay Pan 1", 64, "C", ""},
        {18, "Delay Pan 1", 48, "L16", ""},
        {22, "Rate", 0, "0", ""},
        {22, "Rate", 3, "1/4", ""},
        {22, "Number of Bits", 6, "10", ""},
        {22, "Number of Bits", 0, "Off", ""},
        {20, "Low Pass Filter", 201, "Thru", "kHz"},
        {20, "Low Pass Filter", 120, "12.0", "kHz"},
        {20, "High Pass Filter", 0, "Thru", "Hz"},
        {20, "High Pass Filter", 8, "80", "Hz"},
        {25, "Hum Cn. Range High", 250, "Unlimit", "kHz"},
        {20, "Reverb Type", 2, "Hall1", ""},
        {20, "Reverb Type", 4, "", ""}, // beyond the list
        {20, "Gate Mode", 1, "Ducking", ""},
        {27, "MIDI Ctrl Bend Range", 1, "2", ""},
        {27, "MIDI Ctrl Portamento", 0, "Off", ""},
    };
    // Text and unit are compared separately because the formatter never appends the unit. A word
    // such as "Thru" or "Unlimit" therefore still has its row's "kHz" or "Hz" beside it.
    for (const Case& c : cases) {
        const VsAlgorithmParameter& p = Param(c.algorithm, c.name);
        EXPECT_EQ(VsFormatValue(p, c.raw), c.text) << c.name << " " << c.raw;
        EXPECT_STREQ(p.unit, c.unit) << c.name;
    }
    // The family texts beyond the parameters: Unlimit below, times 6 and 3, plus 1.
    VsAlgorithmParameter p{0, 100, 0, VsFormat::Times10OrUnlimit, 0, "", "x"};
    // This format has its Unlimit at the bottom of the range, at 0. The tenths format below has it
    // at the top: 200 still reads as a number there, while 250 was "Unlimit" in the table above.
    EXPECT_EQ(VsFormatValue(p, 0), "Unlimit");
    EXPECT_EQ(VsFormatValue(p, 5), "50");
    p.format = VsFormat::TenthsOrUnlimit;
    EXPECT_EQ(VsFormatValue(p, 200), "20.0");
    p.format = VsFormat::Times6;
    EXPECT_EQ(VsFormatValue(p, -5), "-30");
    p.format = VsFormat::List;
    p.texts = 200; // no such list
    EXPECT_EQ(VsFormatValue(p, 0), "");
}

TEST(VsAlgorithms, TheTableHoldsEveryAlgorithmWithSoundRows) {
    // The list is in table order, one count for each algorithm. If the table grows without a new
    // entry here, the missing count is zero and the comparison fails for any new algorithm that
    // has parameters.
    const int counts[kVsAlgorithmCount] = {26, 25, 32, 28, 17, 4,  12, 4,  37, 35, 35, 44,
                                           8,  18, 23, 22, 22, 24, 47, 27, 28, 4,  14, 35,
                                           27, 10, 17, 16, 33, 31, 8,  14, 9,  10};
    for (int n = 0; n < kVsAlgorithmCount; ++n) {
        const VsAlgorithm& a = kVsAlgorithms[n];
        SCOPED_TRACE(a.name);
        // Identities run consecutively from one base, so an algorithm's place in the table fixes
        // its identity. Inserting an algorithm in the middle would change the identity of all
        // those after it.
        EXPECT_EQ(a.identity, 0x56533030u + uint32_t(n));
        EXPECT_EQ(a.parameter_count, counts[n]);
        for (int i = 0; i < a.parameter_count; ++i) {
            const VsAlgorithmParameter& p = a.parameters[i];
            EXPECT_LE(p.minimum, p.default_value) << p.name;
            EXPECT_LE(p.default_value, p.maximum) << p.name;
            // The bounds are those of a signed 14-bit number, because a value travels to the
            // recorder as two bytes of seven bits each. A wider value would wrap when sent.
            EXPECT_GE(p.minimum, -8192) << p.name;
            EXPECT_LE(p.maximum, 8191) << p.name;
            // Every value of a choice reads as a text.
            if (VsIsChoice(p)) {
                for (int v = p.minimum; v <= p.maximum; ++v)
                    EXPECT_FALSE(VsFormatValue(p, v).empty()) << p.name << " " << v;
            }
            // Switches are recognised by their names alone. Raw 0 has to read "Off" for each of
            // them, so a new switch row must list its off state first.
            if (std::strstr(p.name, " SW") || std::strstr(p.name, ".SW")) {
                EXPECT_EQ(VsFormatValue(p, 0), "Off") << p.name;
            }
            EXPECT_EQ(VsIsChoice(p), p.format == VsFormat::TwoState || p.format == VsFormat::List);
        }
    }
    EXPECT_STREQ(kVsAlgorithms[5].name, "2CH RSS");
    // Algorithm 33 has ten parameters, so row 9 is the last row of the whole table. Checking it by
    // name catches rows that slipped from one algorithm into the next.
    EXPECT_STREQ(kVsAlgorithms[33].parameters[9].name, "LFO 2 Chan. B Mod");
    EXPECT_EQ(VsAlgorithmOf(34), nullptr);
    EXPECT_EQ(VsAlgorithmOf(-1), nullptr);
    // This lookup counts parameters from 1, while the array counts from 0. Algorithm 5 has four
    // parameters, so 5 is one past its end and 0 lies below its start; both give null.
    EXPECT_EQ(VsAlgorithmParameterOf(5, 5), nullptr);
    EXPECT_EQ(VsAlgorithmParameterOf(5, 0), nullptr);
    // Algorithm 0's rows as the recorder has them.
    const VsAlgorithmParameter& t = kVsAlgorithms[0].parameters[24];
    // Row 24 is the plug-in's parameter 25. Its minimum of -100 is why setting that parameter to 0
    // later in these tests sends raw -100.
    EXPECT_EQ((std::tuple<int, int, int>(t.minimum, t.maximum, t.default_value)),
              (std::tuple<int, int, int>(-100, 100, 100)));
}

using VsEffectsTest = VsMixerTest;

TEST_F(VsEffectsTest, APluginDescribesItsAlgorithmAndClampsItsValues) {
    VsSimulator sim(VsModel::Vs1680);
    Make(VsModel::Vs1680);
    audio::PluginInterface* rss = d->CreatePlugin(5);
    ASSERT_NE(rss, nullptr);
    // The plug-in reports the same identity as its table entry: the base plus the algorithm number
    // it was created with.
    EXPECT_EQ(uint32_t(rss->CanDo(513)), 0x56533030u + 5);
    EXPECT_EQ(uint32_t(rss->CanDo(514)), 0x526C6E64u);
    EXPECT_EQ(rss->CanDo(515), 5);
    EXPECT_EQ(rss->CanDo(516), 0);
    char text[32];
    // The length given includes the terminator, so 4 leaves room for three characters and "2CH
    // RSS" is cut to "2CH".
    rss->PluginName(4, text);
    EXPECT_STREQ(text, "2CH");
    EXPECT_TRUE(rss->AcceptsChannels(1, 1));
    EXPECT_FALSE(rss->AcceptsChannels(2, 2));
    d->DeletePlugin(rss);

    audio::PluginInterface* rev = d->CreatePlugin(0);
    EXPECT_EQ(rev->GetParameter(3), 10); // raw -2 from -12
    rev->ParameterText(3, 0, sizeof text, text);
    EXPECT_STREQ(text, "-2");
    // The step count is the highest value, not the number of values: raw -12 to +12 are 25 values,
    // numbered 0 to 24. The calls below clamp to those ends, so 500 becomes 24 and -7 becomes 0.
    EXPECT_EQ(rev->ParameterSteps(3), 24);
    EXPECT_TRUE(rev->ParameterFlags(2));
    EXPECT_FALSE(rev->ParameterFlags(3));
    rev->SetParameter(3, 500);
    EXPECT_EQ(rev->GetParameter(3), 24);
    rev->SetParameter(3, -7);
    EXPECT_EQ(rev->GetParameter(3), 0);
    rev->ParameterUnit(3, sizeof text, text);
    EXPECT_STREQ(text, "dB");
    // Algorithm 0 has 26 parameters numbered from 1, so 0 and 27 lie just outside on either side.
    // Text calls must still write an empty string into the buffer, or the caller would read what
    // an earlier call left there.
    for (int16_t outside : {0, 27}) {
        rev->ParameterName(outside, sizeof text, text);
        EXPECT_STREQ(text, "");
        rev->ParameterText(outside, 0, sizeof text, text);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(rev->GetParameter(outside), 0);
        EXPECT_EQ(rev->ParameterSteps(outside), 0);
        EXPECT_EQ(rev->SetParameter(outside, 1), 0);
    }
    audio::PluginInterface* made = nullptr;
    EXPECT_EQ(d->CreatePluginInstance(&made, 31, 1, 1), 0);
    EXPECT_NE(made, nullptr);
    // A refused channel layout also clears the caller's pointer. Without that, it would still
    // point to the instance made by the successful call above.
    EXPECT_EQ(d->CreatePluginInstance(&made, 31, 1, 2), -1);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(d->CreatePlugin(34), nullptr);
    ReleaseVsDevice(VsModel::Vs880); // no such device: nothing happens
    // The VS-880 has algorithms 0 to 29 only.
    Make(VsModel::Vs880);
    EXPECT_EQ(d->CreatePlugin(30), nullptr);
    EXPECT_NE(d->CreatePlugin(29), nullptr);
}

// Settings read from the recorder wait in the song's effect entry until a plug-in of that
// algorithm is attached, which takes them over. The recorder already holds them, so that first
// attach sends nothing; a later attach finds none waiting and has to send everything.
TEST_F(VsEffectsTest, AttachingTakesTheReadSettingsOnceThenSendsTheAlgorithmAndValues) {
    VsSimulator sim(VsModel::Vs880, 0x10);
    std::vector<int> raw(26, 0);
    raw[2] = 5;   // Low EQ Gain +5
    raw[24] = 77; // Rev. Effect Level
    sim.LoadEffect(0, 0, raw);
    sim.LoadEffect(1, 31, {1, 2, 3}); // beyond the VS-880's algorithms
    Ready(sim, VsModel::Vs880);
    // The mixer is told the algorithm the read found in each slot. Slot 1 held number 31, which
    // this model does not have, so it counts as no algorithm at all and not as a clamped one.
    EXPECT_EQ(audio::MixerVsEffectSlot(0), 0);
    EXPECT_EQ(audio::MixerVsEffectSlot(1), -1);
    EXPECT_EQ(d->song.effects[1].algorithm, -1);

    audio::PluginInterface* rev = d->CreatePlugin(0);
    EXPECT_EQ(d->AttachToBus(rev, 0, 0), 0);
    EXPECT_EQ(rev->GetParameter(3), 17); // +5 from -12
    Pass(sim);
    EXPECT_TRUE(Sets(sim).empty());

    // The settings are used up by now, but the plug-in keeps its values across the detach. The
    // second attach sends those values, which is why +5 and 77 are still found in the recorder
    // below.
    d->DetachFromBus(rev, 0);
    EXPECT_EQ(d->AttachToBus(rev, 0, 0), 0);
    Pass(sim);
    std::vector<Set> sets = Sets(sim);
    ASSERT_EQ(sets.size(), 2u);
    // The algorithm number goes first, at the start of the slot, followed by all values in one
    // block at offset 14 (0x0E). With 26 parameters of two bytes each the block is 52 bytes, and
    // row n sits at 14 + 2n.
    EXPECT_EQ(sets[0], (Set{0x040000, {0, 0}}));
    EXPECT_EQ(sets[1].first, 0x04000Eu);
    EXPECT_EQ(sets[1].second.size(), 52u);
    EXPECT_EQ(sim.EffectWord(0, 14 + 2 * 2), 5);
    EXPECT_EQ(sim.EffectWord(0, 14 + 2 * 24), 77);

    sim.received.clear();
    rev->SetParameter(3, 0);
    rev->SetParameter(25, 0); // "Rev. Effect Level" to raw -100
    Pass(sim);
    // Each change is sent alone to its row's address: row 2 at 0x0E + 4 = 0x12, row 24 at 0x0E +
    // 48 = 0x3E. Negative values are taken modulo 16384 and split into seven-bit halves: -12
    // becomes 16372, which is 0x7F and 0x74, and -100 becomes 16284, which is 0x7F and 0x1C.
    EXPECT_EQ(Sets(sim), (std::vector<Set>{{0x040012, {0x7F, 0x74}}, {0x04003E, {0x7F, 0x1C}}}));
    EXPECT_EQ(sim.EffectWord(0, 14 + 2 * 24), -100);

    // Deleting it while attached empties the slot first.
    EXPECT_EQ(d->DeletePlugin(rev), 0);
    EXPECT_EQ(d->effect_slots[0], nullptr);
    // Deleting the same plug-in a second time is answered with -1 and changes nothing.
    EXPECT_EQ(d->DeletePlugin(rev), -1);
}

// An attach made before the song has been read must stay silent, since the driver cannot yet know
// whether the recorder has settings to offer for that slot. The completed read decides it, and
// here it offers none, so the plug-in's values win.
TEST_F(VsEffectsTest, APlugInAttachedBeforeAnyReadSendsOnceThePlaylistIsComplete) {
    VsSimulator sim(VsModel::Vs880, 0x10);
    Make(VsModel::Vs880);
    Recognise(sim);
    for (int t = 0; t < 8; ++t)
        d->CreateTrackChannel(int16_t(t));
    audio::PluginInterface* chorus = d->CreatePlugin(7);
    chorus->SetParameter(1, 9); // not attached: stored, sent nowhere
    EXPECT_EQ(d->AttachToBus(chorus, 1, 0), 0);
    Passes(sim, 3);
    EXPECT_TRUE(Sets(sim).empty());
    // The recorder's slot 1 answers no algorithm the model has, so the plug-in's own goes out.
    sim.LoadEffect(1, 0x3FFF, {});
    SimSong s;
    s.vtracks.assign(8, 0);
    sim.LoadSong(s);
    ASSERT_EQ(app::VsHooks().read_song(nullptr, 0), 1);
    Passes(sim, 200);
    ASSERT_EQ(d->transfer_state, 1);
    EXPECT_EQ(sim.EffectWord(1, 0), 7);
    // The 9 was set before the attach and survived until the send. It counts from the minimum,
    // which is added to get the raw value. The second parameter was never set, so it goes out at
    // its default.
    EXPECT_EQ(sim.EffectWord(1, 14), 9 + kVsAlgorithms[7].parameters[0].minimum);
    EXPECT_EQ(sim.EffectWord(1, 16), kVsAlgorithms[7].parameters[1].default_value);
}

TEST_F(VsEffectsTest, SlotRulesAndTheNeighbourTakingAlgorithms) {
    VsSimulator sim(VsModel::Vs880, 0x10);
    Ready(sim, VsModel::Vs880);
    // These algorithms are refused in slot 1 but can go in an even slot, as the checks below show
    // for 0 and 2. Slot 3 follows the same rule as slot 1. Slot 4 refuses even algorithm 5, which
    // slot 1 takes, because there are no slots beyond 3.
    for (int a : {0, 17, 27, 28})
        EXPECT_FALSE(VsEffectAllowed(1, a)) << a;
    EXPECT_TRUE(VsEffectAllowed(1, 5));
    EXPECT_TRUE(VsEffectAllowed(0, 17));
    EXPECT_TRUE(VsEffectAllowed(2, 28));
    EXPECT_FALSE(VsEffectAllowed(3, 0));
    EXPECT_FALSE(VsEffectAllowed(4, 5));
    // The mixer's check of the recorder's buses: the connected model's slots and algorithms.
    EXPECT_TRUE(VsRecorderTakesPlugin(2, 30)); // no recorder connected: the slot rules alone
    // With the device in the family's driver slot, the check adds the model's own limits to the
    // slot rules. The same call for slot 2 that passed without a recorder would now fail.
    audio::AudioDriverSlotSetDriver(audio::kFamilyVs, d);
    EXPECT_TRUE(VsRecorderTakesPlugin(0, 17));
    EXPECT_FALSE(VsRecorderTakesPlugin(1, 17));
    EXPECT_TRUE(VsRecorderTakesPlugin(0, 29));
    EXPECT_FALSE(VsRecorderTakesPlugin(0, 30)); // beyond the VS-880's algorithms
    EXPECT_FALSE(VsRecorderTakesPlugin(2, 5));  // the VS-880 has two effect slots
    audio::AudioDriverSlotSetDriver(audio::kFamilyVs, nullptr);

    audio::PluginInterface* gate = d->CreatePlugin(17);
    EXPECT_EQ(d->AttachToBus(gate, 1, 0), -1);
    // A refused attach must leave the slot empty, not half assigned.
    EXPECT_EQ(d->effect_slots[1], nullptr);
    EXPECT_EQ(d->AttachToBus(gate, 0, 0), 0); // takes the read's settings
    d->DetachFromBus(gate, 0);

    audio::PluginInterface* chorus = d->CreatePlugin(7);
    d->AttachToBus(chorus, 1, 0); // takes the read's settings of slot 1
    // Algorithm 27 in slot 0 also occupies slot 1, so the chorus attached there is suspended while
    // it runs. The chorus still accepts parameter changes but sends none of them.
    audio::PluginInterface* voice = d->CreatePlugin(27);
    EXPECT_EQ(d->AttachToBus(voice, 0, 0), 0);
    Pass(sim);
    EXPECT_EQ(sim.EffectWord(0, 0), 27);
    sim.received.clear();
    chorus->SetParameter(1, 3);
    Pass(sim);
    EXPECT_TRUE(Sets(sim).empty());
    d->DetachFromBus(voice, 0);
    chorus->SetParameter(1, 4);
    Pass(sim);
    // After the neighbour is detached the chorus sends again. The one write starts at its first
    // value row, 0x04010E, so its algorithm number is not sent a second time.
    EXPECT_EQ(Sets(sim).size(), 1u);
    EXPECT_EQ(Sets(sim)[0].first, 0x04010Eu);
    // Detaching an ordinary algorithm leaves the neighbour as it is.
    d->AttachToBus(gate, 0, 0);
    d->DetachFromBus(gate, 0);
    // Algorithm 17 suspended nothing when it was attached, so detaching it must not touch the
    // neighbour's suspended state either.
    EXPECT_EQ(static_cast<VsEffectPlugin*>(chorus)->suspended, 0);
}

} // namespace

namespace {

// The recorder as the mixer's family 3: its track and bus states, its plug-in lists and a song
// whose configuration the driver filled.
class VsMixerFamilyTest : public VsMixerTest {
protected:
    // The configuration is reset before it is installed, so no test inherits channels from the one
    // before. The plug-in check is a process-wide hook, which is why the teardown sets it back to
    // null.
    void SetUp() override {
        environment::InstallEnvironmentSongServices();
        VsMixerTest::SetUp();
        audio::config::ResetAudioConfig();
        audio::config::AudioConfigInstall();
        audio::config::RecorderPluginCheck() = VsRecorderTakesPlugin;
    }
    // The slot is null when a test fails before it is started, hence the check. Its sub-states are
    // cleared while the slot still exists, before the driver slots are reset.
    void TearDown() override {
        if (slot) audio::config::AudioSlotSubStatesClear(slot);
        audio::AudioDriverSlotsReset();
        audio::AudioDriverChainRebuild();
        audio::config::RecorderPluginCheck() = nullptr;
        VsMixerTest::TearDown();
    }
    // The steps depend on each other. The driver is registered before its slot is looked up;
    // counts and channel lists are filled before the plug-in lists and configuration block are
    // built from them; and the mixer's objects exist before the configuration is applied. The last
    // pass flushes what that sends, so each test sees only its own messages.
    void Start(VsSimulator& sim) {
        Ready(sim, VsModel::Vs880);
        audio::AudioDriverSlotsReset();
        audio::AudioDriverSlotSetDriver(audio::kFamilyVs, d);
        ASSERT_EQ(d->OpenDevice(), 0);
        slot = audio::AudioDriverSlotByFamily(audio::kFamilyVs);
        slot->counts[audio::kListTrack] = 8;
        slot->counts[audio::kListBus] = 2;
        slot->insert_count = 1;
        slot->dsp_count = 3;
        slot->channel_caps |= 1u << 26 | 1u << 28;
        audio::AudioChannelStateListAlloc(slot, audio::kListTrack, 8, audio::kRecordSizeTrack,
                                          audio::config::kTypeTrack);
        audio::AudioChannelStateListAlloc(slot, audio::kListBus, 2, audio::kRecordSizeBus,
                                          audio::config::kTypeBus);
        // What the family's start-up gives them: inserts on the buses, EQ on the tracks.
        for (audio::AudioChannelState* c = slot->lists[audio::kListTrack]; c; c = c->next) {
            // Ties each track state to the driver channel of the same index. Without this link a
            // strip change would have no recorder channel to go to.
            c->track_channel = ch[size_t(c->index)];
            c->flags |= 0x20000000u;
        }
        for (audio::AudioChannelState* c = slot->lists[audio::kListBus]; c; c = c->next)
            c->flags |= 0x8000000u;
        audio::PluginListsBuild(slot);
        ASSERT_NE(audio::config::AudioConfigBlockGetOrCreate(audio::kFamilyVs), nullptr);
        // The mixer's objects of the channels used here.
        for (auto [type, index] :
             {std::pair{audio::config::kTypeBus, 0}, std::pair{audio::config::kTypeBus, 1},
              std::pair{audio::config::kTypeTrack, 0}})
            ObjectOn(audio::config::AudioConfigFind(Block(), nullptr, int16_t(type), int16_t(index)));
        audio::config::AudioConfigApplyToDrivers(audio::kFamilyVs, 1, nullptr, 0);
        Pass(sim);
        sim.received.clear();
    }
    // Looked up at each use and never kept, because the block can move when the song grows.
    static uint8_t* Block() { return audio::config::AudioConfigBlockOfFamily(audio::kFamilyVs); }
    static void ObjectOn(const uint8_t* channel) {
        ASSERT_NE(channel, nullptr);
        // Numbered before the object is made: making it may move the block.
        const int number = audio::config::AudioConfigSlotOf(Block(), channel) + 1;
        song::SongArena* s = song::CurrentSong();
        // The call returns the address of an entry that holds the object's address, so it is read
        // once more to reach the object. The pointer is taken only after the object is made,
        // because making it may move the arena's memory.
        song::Addr at = environment::EnvCreateObject(17, -1, -1, 0);
        uint8_t* o = s->ptr(song::ReadU32(s, at));
        o[147] = uint8_t(audio::kFamilyVs);
        platform::put_le16(o + 142, uint16_t(number));
    }
    audio::AudioDriverSlot* slot = nullptr;
};

TEST_F(VsMixerFamilyTest, TheRecordersBusSlotsMakeAttachAndSendItsEffects) {
    VsSimulator sim(VsModel::Vs880, 0x10);
    Start(sim);
    // The VS-880's algorithms 0 to 29 are thirty plug-ins, so the list leaves out those that only
    // larger models have.
    ASSERT_EQ(audio::SlotMonoList(slot).count, 30);
    // Algorithm 17 is refused on bus 1 and taken on bus 0, made and attached through the driver.
    EXPECT_EQ(audio::config::RecorderBusSetPlugin(1, 17), nullptr);
    EXPECT_EQ(d->effect_slots[1], nullptr);
    // The plug-in the read showed takes the read's settings: nothing goes out.
    const int shown = audio::MixerVsEffectSlot(0);
    ASSERT_GE(shown, 0);
    ASSERT_NE(audio::config::RecorderBusSetPlugin(0, shown), nullptr);
    ASSERT_NE(d->effect_slots[0], nullptr);
    EXPECT_EQ(d->effect_slots[0]->algorithm, shown);
    Pass(sim);
    EXPECT_TRUE(Sets(sim).empty());
    // Another algorithm replaces it: the old plug-in is released, the new one made, attached and sent.
    ASSERT_NE(audio::config::RecorderBusSetPlugin(0, 17), nullptr);
    ASSERT_NE(d->effect_slots[0], nullptr);
    EXPECT_EQ(d->effect_slots[0]->algorithm, 17);
    // A count of one proves that the replaced plug-in was deleted and not just detached from the
    // bus.
    EXPECT_EQ(d->plugins.size(), 1u);
    Pass(sim);
    EXPECT_EQ(sim.EffectWord(0, 0), 17);
    // Its parameters go out through the insert as the mixer sets them.
    sim.received.clear();
    d->effect_slots[0]->SetParameter(1, 3);
    Pass(sim);
    EXPECT_EQ(Sets(sim).size(), 1u);
    // Clearing the slot detaches and deletes it.
    EXPECT_EQ(audio::config::RecorderBusSetPlugin(0, -1), nullptr);
    EXPECT_EQ(d->effect_slots[0], nullptr);
    EXPECT_TRUE(d->plugins.empty());
}

TEST_F(VsMixerFamilyTest, ATracksStripBandsDriveItsEqThroughTheFamilysEqStates) {
    VsSimulator sim(VsModel::Vs880, 0x10);
    Start(sim);
    // The track's record is found anew for each call, so no pointer is held across a change to the
    // block.
    auto track = [] {
        return audio::config::AudioConfigFind(Block(), nullptr, audio::config::kTypeTrack, 0);
    };
    // A new band of the family: "Parametric" (EQ index 1) at its initial values.
    std::vector<uint8_t> band(size_t(audio::config::AudioConfigRecordSizeOfType(audio::config::kTypeEq)), 0);
    audio::config::AudioConfigRecordInit(Block(), band.data(), audio::config::kTypeEq, 0);
    // This byte of the band's record is what arrives at 0x020140 below; the other three values
    // sent come from the initial record.
    band[19] = 40;
    ASSERT_NE(audio::config::AudioConfigPutRecord(Block(), track(), band.data()), nullptr);
    audio::config::AudioConfigApplyToDrivers(audio::kFamilyVs, 1, nullptr, 0);
    Pass(sim);
    EXPECT_EQ(Sets(sim),
              (std::vector<Set>{{0x020078, {1}}, {0x020170, {64}}, {0x020140, {40}}, {0x020148, {64}}}));
    // A strip change reaches the recorder through the band's state; the same value again sends nothing.
    sim.received.clear();
    audio::config::AudioFaderEventApply(slot, Block(), track(), 18, 90, 0, -1); // band 0's gain
    // The repeat is dropped because the band's state already holds 90, so two events give one
    // message.
    audio::config::AudioFaderEventApply(slot, Block(), track(), 18, 90, 0, -1);
    Pass(sim);
    EXPECT_EQ(Sets(sim), (std::vector<Set>{{0x020148, {90}}}));
    // The band deleted ("Thru"): its EQ index goes back to unity gain.
    sim.received.clear();
    uint8_t* b = audio::config::AudioConfigFind(Block(), track(), audio::config::kTypeEq, 0);
    ASSERT_NE(b, nullptr);
    audio::config::AudioConfigDeleteRecord(Block(), track(), b);
    audio::config::AudioConfigApplyToDrivers(audio::kFamilyVs, 1, nullptr, 0);
    Pass(sim);
    // Only the gain is written. At unity gain the band has no effect, so its other settings can
    // stay in the recorder as they are.
    EXPECT_EQ(Sets(sim), (std::vector<Set>{{0x020148, {64}}}));
}

TEST_F(VsMixerFamilyTest, AReadShowsEachSlotsAlgorithmAsItsBusPlugInWithTheReadsSettings) {
    VsSimulator sim(VsModel::Vs880, 0x10);
    Start(sim);
    ASSERT_NE(audio::config::RecorderBusSetPlugin(1, 7), nullptr); // what the song had
    // One value for each of algorithm 20's 28 parameters.
    std::vector<int> raw(28, 0);
    raw[0] = 3;
    sim.LoadEffect(0, 20, raw);
    sim.LoadEffect(1, 31, {1, 2, 3}); // beyond the VS-880's algorithms
    SimSong song;
    song.vtracks.assign(8, 0);
    sim.LoadSong(song);
    sim.received.clear();
    ASSERT_EQ(app::VsHooks().read_song(nullptr, 0), 1);
    Passes(sim, 200);
    ASSERT_EQ(d->transfer_state, 1);
    // Follows the configuration from the bus to its first insert and returns the plug-in number
    // there. A missing bus and a missing insert both give -1, the same as an insert that holds no
    // plug-in.
    auto plugin_of = [](int bus) {
        const uint8_t* ch = audio::config::AudioConfigFind(Block(), nullptr, audio::config::kTypeBus, bus);
        const uint8_t* s =
            ch ? audio::config::AudioConfigFind(const_cast<uint8_t*>(Block()), const_cast<uint8_t*>(ch),
                                                audio::config::kTypeInsert, 0)
               : nullptr;
        return s ? int16_t(platform::le16(s + audio::config::ins::kPlugin)) : -1;
    };
    EXPECT_EQ(plugin_of(0), 20);
    EXPECT_EQ(plugin_of(1), -1); // the song's plug-in went with the read; nothing the model lacks came
    ASSERT_NE(d->effect_slots[0], nullptr);
    EXPECT_EQ(d->effect_slots[0]->algorithm, 20);
    EXPECT_EQ(d->effect_slots[0]->values[0], 3);
    EXPECT_EQ(d->effect_slots[1], nullptr);
    // Only bus 0's new plug-in is left. The one the song had on bus 1 was deleted by the read as
    // well as detached.
    EXPECT_EQ(d->plugins.size(), 1u);
    EXPECT_EQ(d->song.effects[0].algorithm, -1); // taken
    // The top byte of an address selects the area, and 0x04 is the effect slots. Other areas may
    // be written after a read, but sending these settings back would only repeat what the recorder
    // just supplied.
    for (const Set& set : Sets(sim))
        EXPECT_NE(set.first >> 16, 0x04u) << "nothing goes back to the effect slots";
}

} // namespace
