/*
 * Starts scripted audio drivers through the slot table and checks what the engine derives from
 * their answers and which calls it sends back. A test fills the static answer table, installs a
 * factory for a family and starts it; the start queries the driver and fills the slot's counts,
 * flags, channel records and callbacks. Later calls through those records end in the driver's log,
 * which is compared as text. Because answers are read during the start, they have to be set before
 * it, and start-up itself writes to the log, so tests clear the log before the calls they measure.
 * The fixture ends every family after a test and expects no driver object to be left alive.
 */
#include "audio/engine/channel_callbacks.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/engine_errors.h"

#include "app/platform/alert.h"
#include "app/platform/startup_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace mizar::audio;

namespace {

// A driver family for tests: answers Query from a table and records the operations it gets.
struct ScriptedDriver : AudioDriver {
    // Static, because the engine creates the object through a plain factory function: a test has
    // to script the answers before any object exists. A selector without an entry answers 0, which
    // the engine reads as a count of none or a plain no.
    static inline std::map<int16_t, int32_t> answers;
    static inline int32_t open_result = 0;
    // Objects constructed minus objects destroyed. The fixture's TearDown compares it with 0, so a
    // driver that the engine forgets to release fails the test that leaked it.
    static inline int live = 0;
    static inline std::vector<std::string> log;
    static inline std::vector<std::string> names;
    ScriptedDriver() { ++live; }
    ~ScriptedDriver() override { --live; }
    int32_t OpenDevice() override { return open_result; }
    int32_t Query(int16_t s) override {
        auto it = answers.find(s);
        return it == answers.end() ? 0 : it->second;
    }
    int32_t Start() override {
        log.push_back("Start");
        return 0;
    }
    // Names come from the table for outputs only; a negative index turns into a huge size_t and
    // gives the empty text as well. The text is cut to max_length characters and then copied with
    // its terminator, so the caller's buffer needs max_length + 1 bytes.
    int32_t ChannelName(int16_t kind, int16_t index, int16_t max_length, char* text) override {
        std::string n = kind == kKindOutput && size_t(index) < names.size() ? names[size_t(index)] : "";
        n = n.substr(0, size_t(max_length));
        std::memcpy(text, n.c_str(), n.size() + 1);
        return int32_t(n.size());
    }
    int32_t SetInputLevel(int16_t i, int32_t l, int32_t r) override {
        log.push_back("SetInputLevel " + std::to_string(i) + " " + std::to_string(l) + " " +
                      std::to_string(r));
        return 0;
    }
    int32_t SetSendLevel(int16_t k, int16_t i, int16_t s, int32_t v) override {
        log.push_back("SetSendLevel " + std::to_string(k) + " " + std::to_string(i) + " " +
                      std::to_string(s) + " " + std::to_string(v));
        return 0;
    }
    int32_t SetChannelRoute(int16_t k, int16_t i, int16_t a, int16_t b) override {
        log.push_back("SetChannelRoute " + std::to_string(k) + " " + std::to_string(i) + " " +
                      std::to_string(a) + " " + std::to_string(b));
        return 0;
    }
    int32_t SetBusRoute(int16_t i, int16_t a, int16_t b) override {
        log.push_back("SetBusRoute " + std::to_string(i) + " " + std::to_string(a) + " " + std::to_string(b));
        return 0;
    }
    // Creation and deletion are a pair: the engine hands the channel back to the driver that made
    // it instead of deleting it itself, so both sides must agree on new and delete.
    TrackChannel* CreateTrackChannel(int16_t) override { return new TrackChannel; }
    int32_t DeleteTrackChannel(TrackChannel* t) override {
        delete t;
        return 0;
    }
};

// A plain function, since the factory table stores a function pointer. The caller owns the new
// object and gives it up through Release.
AudioDriver* make_scripted() {
    return new ScriptedDriver;
}

class DriverSlots : public ::testing::Test {
protected:
    // Factories, slots, alerts, start-up settings and the static script are global, so each is put
    // back before a test. The live counter is left alone: a driver leaked earlier keeps showing up
    // in later tests.
    void SetUp() override {
        for (int f = 0; f < kFamilyCount; ++f)
            AudioDriverFactoryInstall(f, nullptr);
        AudioDriverSlotsReset();
        // Default script as selector and answer: 16 tracks, 8 inputs, 8 outputs, 16 buses, 4 auxes
        // and 4 sends, with 15 as the insert count. Selectors not listed answer 0, so optional
        // abilities start switched off.
        ScriptedDriver::answers = {{1, 16}, {2, 8}, {3, 8}, {4, 16}, {5, 4}, {10, 4}, {16, 15}};
        ScriptedDriver::open_result = 0;
        ScriptedDriver::log.clear();
        ScriptedDriver::names.clear();
        mizar::app::AlertTestReset();
        AudioStartup() = AudioStartupSettings{};
    }
    // Families that never started are ended too, so AudioFamilyEnd must accept an empty slot. The
    // count of live objects is meaningful only after this loop, because the slots hold the drivers
    // until then.
    void TearDown() override {
        for (int f = 0; f < kFamilyCount; ++f) {
            AudioFamilyEnd(f);
            AudioDriverFactoryInstall(f, nullptr);
        }
        EXPECT_EQ(ScriptedDriver::live, 0);
    }
};

} // namespace

TEST(DriverInterface, DefaultObjectAnswers) {
    // The base class is a complete object with harmless answers, so a driver overrides just the
    // calls it supports. These values are the contract that callers meet on a driver without the
    // feature.
    AudioDriver d;
    EXPECT_EQ(d.Query(19), 1);
    EXPECT_EQ(d.Query(0), 0);
    EXPECT_EQ(d.Query(62), 0);
    EXPECT_EQ(d.SampleRateAt(0), 44100);
    EXPECT_EQ(d.SampleRate(), 44100);
    EXPECT_EQ(d.MeterLevel(0, 0, 0), 0x40000000);
    EXPECT_EQ(d.AttachToChannel(nullptr, 0, 0, 0), -12345);
    EXPECT_EQ(d.SetVarispeed(1), -1);
    EXPECT_EQ(d.SetVarispeed(0), 0);
    EXPECT_EQ(d.SetChannelProperty(0, 0, 769, 0), -1);
    EXPECT_EQ(d.Spare80(0, 0), 1);
    EXPECT_EQ(d.ReadStreamFile(nullptr, nullptr, 0, 0), -1);
    // Filled beforehand so that the check proves the call wrote a terminator, rather than finding
    // an already empty buffer.
    char text[4] = "xyz";
    EXPECT_EQ(d.ChannelName(4, 0, 3, text), 0);
    EXPECT_STREQ(text, "");
    // A pointer that is deliberately neither null nor a stream file. OpenStreamFile reports 0 here
    // and must still overwrite it with null, so a caller can't go on with a stale handle.
    StreamFile* sf = reinterpret_cast<StreamFile*>(&d);
    EXPECT_EQ(d.OpenStreamFile(nullptr, &sf, 0, 0), 0);
    EXPECT_EQ(sf, nullptr);
    TrackChannel t;
    EXPECT_EQ(t.MeterLevel(0), 0x40000000);
    EXPECT_EQ(t.Ability(257), 0);
}

// CloseDevice and Stop leave the object in place; Release is the call that destroys it. After
// Release the pointer is dangling and must not be used again.
TEST(DriverInterface, ReleaseFreesExactlyOnce) {
    ScriptedDriver::live = 0;
    AudioDriver* d = new ScriptedDriver;
    EXPECT_EQ(ScriptedDriver::live, 1);
    d->CloseDevice();
    d->Stop();
    EXPECT_EQ(ScriptedDriver::live, 1);
    EXPECT_EQ(d->Release(), 0);
    EXPECT_EQ(ScriptedDriver::live, 0);
}

TEST_F(DriverSlots, TableAndChainWithoutDrivers) {
    EXPECT_EQ(AudioDriverSlotByFamily(13), nullptr);
    EXPECT_EQ(AudioDriverSlotByFamily(-1), nullptr);
    // With nothing started the head still is a usable slot, that of family 1, so callers of this
    // function need no null check. The raw chain pointer behaves differently and is null when the
    // chain is empty.
    EXPECT_EQ(AudioDriverChainHead(), AudioDriverSlotByFamily(1));
    EXPECT_EQ(AudioDriversActiveMask(), 0u);
    EXPECT_EQ(AudioDriversFamilyMasks(nullptr), 0u);
    EXPECT_EQ(AudioDriverOfFamily(9), nullptr);
    AudioDriverSlot* s = AudioDriverSlotByFamily(5);
    EXPECT_EQ(s->family, 5);
    EXPECT_EQ(s->family_bit, 1u << 5);
    // An idle slot already has a track count and a callable meter function. Code that walks the
    // table can therefore use both without first asking whether a driver is present.
    EXPECT_EQ(s->counts[kListTrack], 4);
    EXPECT_EQ(s->meter(s, 64, 0, 0), 0);
    EXPECT_STREQ(AudioDriverFamilyName(5), "Klangdeck");
    EXPECT_STREQ(AudioDriverFamilyName(13), "Unknown");
}

// Failures are told apart by stage: a family number outside the table gives -1, a family without a
// factory gives -108, and a device that does not open passes its own code through. In the last
// case the driver already exists, so it has to be released and the slot left empty.
TEST_F(DriverSlots, FamilyStartErrors) {
    EXPECT_EQ(AudioFamilyStart(13), -1);
    EXPECT_EQ(AudioFamilyStart(2), -108); // no factory
    EXPECT_EQ(AudioFamilyStart(9), -108); // factory not installed
    AudioDriverFactoryInstall(9, make_scripted);
    ScriptedDriver::open_result = -10202;
    EXPECT_EQ(AudioFamilyStart(9), -10202);
    EXPECT_EQ(AudioDriverOfFamily(9), nullptr);
    EXPECT_EQ(ScriptedDriver::live, 0); // released
}

TEST_F(DriverSlots, TestFamilyEntersItsSlotWithClampedCounts) {
    // Most answers lie beyond what the engine can hold, to show the limits: 200 tracks become 128,
    // 70 buses 64, 9 sends 8, 300 inserts 127 and 300 instruments 160. The entries answering 1
    // switch on abilities checked further down.
    ScriptedDriver::answers = {{1, 200}, {2, 8},    {3, 2},  {4, 70}, {5, 4},  {10, 9}, {16, 300},
                               {8, 4},   {50, 300}, {41, 1}, {40, 1}, {37, 1}, {58, 1}};
    AudioDriverFactoryInstall(9, make_scripted);
    ASSERT_EQ(AudioFamilyStart(9), 0);
    AudioDriverSlot* s = AudioDriverSlotByFamily(9);
    ASSERT_NE(s->driver, nullptr);
    EXPECT_EQ(s->driver, s->driver2);
    EXPECT_EQ(s->counts[kListTrack], 128);
    EXPECT_EQ(s->counts[kListBus], 64);
    EXPECT_EQ(s->send_count, 8);
    EXPECT_EQ(s->insert_count, 127);
    EXPECT_EQ(s->counts[kListInstrument], 160);
    EXPECT_EQ(s->counts[kListMaster], 1);
    EXPECT_EQ(s->dsp_count, 2); // without the preference at most 2
    EXPECT_EQ(s->halves[0], 64);
    EXPECT_EQ(s->halves[5], 32);
    EXPECT_TRUE(s->slot_flags & kSlot24BitFiles);
    EXPECT_TRUE(s->slot_flags & kSlot16BitFiles);
    EXPECT_TRUE(s->slot_flags & kSlotStereoFiles);
    EXPECT_TRUE(AudioSlotSupportsBits(s, 16));
    EXPECT_TRUE(AudioSlotSupportsBits(s, 24));
    EXPECT_TRUE(s->channel_caps & 0x15100);
    EXPECT_TRUE(s->channel_caps & 0x1000000);
    EXPECT_TRUE(s->channel_caps & 0x800); // selector 12 answered no
    EXPECT_EQ(s->meter, AudioSlotMeterLevel);
    EXPECT_EQ(s->start_check, AudioSlotStartCheck);
    EXPECT_EQ(AudioDriversActiveMask(), 1u << 9);
    uint32_t stereo = 0;
    // The result packs two masks into 64 bits. Family 9 is reported in the upper half, as bit 9
    // shifted up by 32, and the lower half stays 0. The stereo mask goes through the pointer,
    // which may be null when it isn't wanted.
    EXPECT_EQ(AudioDriversFamilyMasks(&stereo), uint64_t(1u << 9) << 32);
    EXPECT_EQ(stereo, 1u << 9);
    // Records and track channels exist; the driver was started once by the track set-up.
    AudioChannelState* t = AudioDriverChannelRecord(9, 127);
    // Record 127 is the last one after clamping to 128, so the lookup follows the clamped count
    // and not the 200 that the driver claimed.
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->track_channel, nullptr);
    EXPECT_EQ(t->update, AudioTrackLevelUpdate);
    EXPECT_EQ(AudioDriverChannelRecord(9, 128), nullptr);
    // One start serves all 128 track channels, and it comes before any other logged call: routes
    // and levels reach a driver that is already started.
    EXPECT_EQ(std::count(ScriptedDriver::log.begin(), ScriptedDriver::log.end(), "Start"), 1);
    EXPECT_EQ(ScriptedDriver::log.front(), "Start");
    // Two outputs, paired mode and no capability bit 31: every bus is routed to outputs 0 and 1.
    EXPECT_EQ(std::count(ScriptedDriver::log.begin(), ScriptedDriver::log.end(), "SetBusRoute 63 0 1"), 1);
    EXPECT_FALSE(AudioDriverChannelState(s, kTypeBus, 0)->flags & 0x20);
}

TEST_F(DriverSlots, ChainFollowsStartOrderAndParkingRestores) {
    // Families 5 and 7 get a factory but are never started, so the active count of 4 below shows
    // that an installed factory alone doesn't enter the chain.
    for (int f : {1, 3, 5, 7, 8, 9})
        AudioDriverFactoryInstall(f, make_scripted);
    for (int f : {9, 3, 1, 8})
        ASSERT_EQ(AudioFamilyStart(f), 0);
    std::vector<int> order;
    for (AudioDriverSlot* s = AudioDrivers().chain; s; s = s->next)
        order.push_back(s->family);
    // Starting 9, 3, 1, 8 gives 8, 1, 9, 3, so the chain is neither plain start order nor family
    // order. Three of the four count as native, and the first entry also becomes first_family.
    EXPECT_EQ(order, (std::vector<int>{8, 1, 9, 3}));
    EXPECT_EQ(AudioDrivers().first_family, 8);
    EXPECT_EQ(AudioDrivers().native_count, 3);
    EXPECT_EQ(AudioDriverChainHead()->family, 8);
    // The driver pointers are remembered so that the comparison after unparking shows the same
    // objects in the same slots, not new ones created in their place.
    AudioDriver* before[kFamilyCount];
    for (int f = 0; f < kFamilyCount; ++f)
        before[f] = AudioDrivers().slots[f].driver;
    // Parking empties the chain without releasing anything. It clears what the chain walk uses,
    // while driver2 keeps pointing to the object; code that must work while parked has to go
    // through driver2.
    AudioDriversPark(0);
    EXPECT_EQ(AudioDrivers().chain, nullptr);
    EXPECT_EQ(AudioDriverSlotByFamily(9)->driver2, before[9]); // queries still reach it
    AudioDriversPark(1);
    for (int f = 0; f < kFamilyCount; ++f)
        EXPECT_EQ(AudioDrivers().slots[f].driver, before[f]);
    EXPECT_EQ(AudioDrivers().active_count, 4);
    // Ending a family in the middle of the chain relinks its neighbours and keeps their order.
    AudioFamilyEnd(1);
    order.clear();
    for (AudioDriverSlot* s = AudioDrivers().chain; s; s = s->next)
        order.push_back(s->family);
    EXPECT_EQ(order, (std::vector<int>{8, 9, 3}));
}

TEST_F(DriverSlots, ChannelStateLookupAndDisplayNames) {
    ScriptedDriver::answers = {{1, 8}, {2, 4}, {3, 4}};
    ScriptedDriver::names = {"Out 1", "Out 2", "Out 3", ""};
    AudioDriverFactoryInstall(8, make_scripted);
    ASSERT_EQ(AudioFamilyStart(8), 0);
    AudioDriverSlot* s = AudioDriverSlotByFamily(8);
    // Adding 8 to a mono type gives its stereo type, where an index counts pairs. Stereo track 3
    // is made of tracks 6 and 7 and resolves to the left one, 3 * 2 = 6.
    EXPECT_EQ(AudioDriverChannelState(s, 72, 3), AudioDriverChannelState(s, 64, 6));
    EXPECT_EQ(AudioDriverChannelState(s, 72, 3)->index, 6);
    // Types 71 and 78 have no records here, index 8 is one past the last of 8 tracks, and a
    // negative index or an unknown family finds nothing. Each case returns null, so callers have
    // to test the result before using it.
    EXPECT_EQ(AudioDriverChannelState(s, 71, 0), nullptr);
    EXPECT_EQ(AudioDriverChannelState(s, 78, 0), nullptr);
    EXPECT_EQ(AudioDriverChannelState(s, 64, 8), nullptr);
    EXPECT_EQ(AudioDriverChannelState(s, 64, -1), nullptr);
    EXPECT_EQ(AudioDriverChannelStateOfFamily(13, 64, 0), nullptr);
    EXPECT_EQ(AudioDriverChannelState(s, 65, 3)->input, 3); // inputs assigned index mod count
    char text[32];
    // Two names that share their beginning are joined in short form: "Out 1" and "Out 2" become
    // "Out 1/2". Pair 1 is outputs 2 and 3; the latter has an empty name, so the first name stands
    // alone.
    AudioChannelDisplayName(8, 76, 0, text, sizeof text); // stereo outputs 0/1
    EXPECT_STREQ(text, "Out 1/2");
    AudioChannelDisplayName(8, 76, 1, text, sizeof text); // partner without a name
    EXPECT_STREQ(text, "Out 3");
    // The size includes the terminator. Of "Out 2" three characters fit into 4 bytes.
    AudioChannelDisplayName(8, 68, 1, text, 4);
    EXPECT_STREQ(text, "Out");
}

TEST_F(DriverSlots, ErrorReportsAndPresence) {
    // One prepared answer for each alert expected. Five reports follow but only three alerts
    // appear: code -43 and code 0 stay silent. The reporting function hands back the code it was
    // given, shown or not, so it can be used in a return statement.
    mizar::app::AlertTestAnswers({1, 1, 1});
    EXPECT_FALSE(AudioFamilyPresentOrAlert(5));
    EXPECT_EQ(AudioDriverReportError(9, -10011), -10011);
    EXPECT_EQ(AudioDriverReportError(3, -43), -43);
    EXPECT_EQ(AudioDriverReportError(3, -44), -44);
    AudioDriverReportError(9, 0);
    const auto& log = mizar::app::AlertTestLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].lines[0], "Klangdeck is not available.");
    EXPECT_EQ(log[1].lines[0], "ASIO:");
    EXPECT_EQ(log[1].lines[1], "System Overload.");
    EXPECT_EQ(log[1].lines.back(), "(-10011)");
    EXPECT_EQ(log[2].lines[0], "Error code -44");
    EXPECT_EQ(log[2].lines[2], "VS driver.");
}

TEST(EngineErrorTexts, Table) {
    // Several codes can share one text, and a code without a text gives null rather than a general
    // message. The caller has to supply its own wording then.
    EXPECT_STREQ(NativeDriverErrorText(-10402), NativeDriverErrorText(-10712));
    EXPECT_STREQ(NativeDriverErrorText(-10406), NativeDriverErrorText(-10713));
    EXPECT_EQ(NativeDriverErrorText(-10015), nullptr);
    EXPECT_EQ(NativeDriverErrorText(0), nullptr);
    EXPECT_STREQ(NativeDriverErrorText(-10016), "Driver returned zero outputs.");
    EXPECT_STREQ(NativeDriverErrorText(-108), "Not enough memory");
    // The restart codes run from -10001 to -10011; the values just outside both ends are checked
    // because an off-by-one error would show there.
    EXPECT_TRUE(IsEngineRestartCode(-10001));
    EXPECT_TRUE(IsEngineRestartCode(-10011));
    EXPECT_FALSE(IsEngineRestartCode(-10000));
    EXPECT_FALSE(IsEngineRestartCode(-10012));
}

TEST(ChannelCallbacks, PanLaw) {
    // At the centre, 64, both sides keep the full gain; moving away lowers only the opposite side.
    // At pan 65 the left side is gain / 64 * (127 - 65), that is 62 << 20 for a gain of 64 << 20,
    // so the first step off centre drops from 64 parts to 62. At 127 nothing is left.
    struct Case {
        int32_t pan, left, right;
    } cases[] = {
        {64, 64 << 20, 64 << 20}, {0, 64 << 20, 0}, {127, 0, 64 << 20}, {65, (64 << 20) / 64 * 62, 64 << 20}};
    for (const Case& c : cases) {
        int32_t l, r;
        AudioPanLaw(64 << 20, c.pan, &l, &r);
        EXPECT_EQ(l, c.left) << "pan " << c.pan;
        EXPECT_EQ(r, c.right) << "pan " << c.pan;
    }
    // The top byte of a gain holds the volume. When it already equals the requested volume, the
    // finer lower bits are kept, here the 5. The gain 12345 has 0 in its top byte, so it is
    // replaced by 90 << 24.
    EXPECT_EQ(AudioGainOfVolume(90, 90 << 24 | 5), 90 << 24 | 5);
    EXPECT_EQ(AudioGainOfVolume(90, 12345), 90 << 24);
}

TEST_F(DriverSlots, LevelAndSendCallbacksReachTheDriver) {
    ScriptedDriver::answers = {{1, 2}, {2, 2}, {3, 2}, {10, 4}, {11, 1}, {12, 1}};
    AudioDriverFactoryInstall(9, make_scripted);
    ASSERT_EQ(AudioFamilyStart(9), 0);
    AudioDriverSlot* s = AudioDriverSlotByFamily(9);
    ScriptedDriver::log.clear();
    AudioChannelState* in = AudioDriverChannelState(s, kTypeInput, 1);
    ASSERT_EQ(in->update, AudioInputLevelUpdate);
    // The record starts at centre pan, so the volume goes out equally on both sides. Pan 0 then
    // silences the right side, and repeating it logs nothing because the record remembers the last
    // value.
    in->update(in, kCodeVolume, 90, 0);
    in->update(in, kCodePan, 0, 0);
    in->update(in, kCodePan, 0, 0); // unchanged: nothing sent
    std::string g = std::to_string(90 << 24);
    EXPECT_EQ(ScriptedDriver::log,
              (std::vector<std::string>{"SetInputLevel 1 " + g + " " + g, "SetInputLevel 1 " + g + " 0"}));
    // With capability 0x400 sends are scaled by the channel volume.
    ASSERT_TRUE(s->channel_caps & 0x400);
    // A copy of an input record, retyped as an aux. Its volume can be changed freely without
    // touching the slot's own records.
    AudioChannelState aux = *AudioDriverChannelState(s, kTypeInput, 0);
    aux.type = kTypeAux;
    aux.volume = 45;
    AudioSendItem send{&aux, 3};
    ScriptedDriver::log.clear();
    // The send is scaled by volume / 90: 100 * 45 / 90 = 50. With volume 127 the product is 141,
    // which is limited to 127.
    AudioSendUpdate(&send, kCodeVolume, 100);
    aux.volume = 127;
    AudioSendUpdate(&send, kCodeVolume, 100);
    EXPECT_EQ(ScriptedDriver::log,
              (std::vector<std::string>{"SetSendLevel 2 0 3 50", "SetSendLevel 2 0 3 127"}));
}

TEST_F(DriverSlots, AuxWithoutTargetIsUnroutedAndBusFallsBackToFirstOutputs) {
    ScriptedDriver::answers = {{1, 2}, {2, 2}, {3, 4}, {4, 2}, {5, 2}};
    AudioDriverFactoryInstall(8, make_scripted);
    ASSERT_EQ(AudioFamilyStart(8), 0);
    AudioDriverSlot* s = AudioDriverSlotByFamily(8);
    AudioChannelState* aux = AudioDriverChannelState(s, kTypeAux, 1);
    AudioChannelState* bus = AudioDriverChannelState(s, kTypeBus, 0);
    RoutingTarget t{3, 0, 0, false};
    bus->route(bus, &t); // no route lookup installed: the destinations do not resolve
    ScriptedDriver::log.clear();
    // Set to a valid output first, so that the -1 afterwards proves that the null target cleared
    // it. An aux without a target is really disconnected, while a bus always keeps an audible way
    // out and returns to outputs 0 and 1.
    aux->output = 2;
    aux->route(aux, nullptr);
    bus->route(bus, nullptr);
    EXPECT_EQ(aux->output, -1);
    EXPECT_EQ(ScriptedDriver::log,
              (std::vector<std::string>{"SetChannelRoute 2 1 -1 -1", "SetBusRoute 0 0 1"}));
}

namespace {
// The mixer's lookup for tests: output n names the stereo output pair n, input n the bus n.
bool test_lookup(int, const RoutingTarget* t, int16_t* type, int16_t* index) {
    // On failure type and index are left unwritten, so the caller may read them only after true.
    // Input numbers count from 1 because 0 means that no input is named: input 2 gives bus index
    // 1.
    if (t->output < 0) return false;
    *type = t->input ? kTypeBus : 76;
    *index = t->input ? int16_t(t->input - 1) : t->output;
    return true;
}

// Its log is static because the driver creates the tracks out of the test's reach. The fixture
// doesn't clear it, so each test that reads it clears it first.
struct RecordingTrack : TrackChannel {
    static inline std::vector<std::string> log;
    int32_t SetLevel(int16_t v, int32_t g) override {
        log.push_back("track level " + std::to_string(v) + " " + std::to_string(g));
        return 0;
    }
    int32_t MeterLevel(int16_t) override { return 0x12345678; }
    int32_t SetSendRoute(int16_t s, int16_t a, int16_t b) override {
        log.push_back("track send " + std::to_string(s) + " " + std::to_string(a) + " " + std::to_string(b));
        return 0;
    }
};

struct MeteringDriver : ScriptedDriver {
    int32_t MeterLevel(int16_t kind, int16_t index, int16_t side) override {
        // Encodes the arguments in the level so that a result shows which call produced it: kind +
        // 1 in the top byte and the index in steps of 0x100000. The side and the filler stay
        // within the low 19 bits, even as 0x40000 for side 1, and vanish when the engine masks
        // them.
        return 0x01000000 * (kind + 1) + 0x100000 * index + side + 0x3FFFF;
    }
    TrackChannel* CreateTrackChannel(int16_t) override { return new RecordingTrack; }
};
AudioDriver* make_metering() {
    return new MeteringDriver;
}
} // namespace

TEST_F(DriverSlots, MeterCallbackByChannelType) {
    ScriptedDriver::answers = {{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 2}, {50, 2}};
    AudioDriverFactoryInstall(9, make_metering);
    ASSERT_EQ(AudioFamilyStart(9), 0);
    AudioDriverSlot* s = AudioDriverSlotByFamily(9);
    EXPECT_EQ(s->meter(s, kTypeInput, 1, 0), 0); // the family's meters were not refreshed
    // A meter value counts only while its family's bit is set here. The test sets the bit by hand
    // in place of a refresh.
    AudioDrivers().meter_refreshed_mask = s->family_bit;
    EXPECT_EQ(s->meter(s, kTypeInput, 1, 1), 0x02100000); // side ignored, low 19 bits cleared
    EXPECT_EQ(s->meter(s, kTypeBus, 2, 1), 0x06200000);
    // Pair 1, right side, is record 1 * 2 + 1 = 3; with the bus kind in the top byte this gives
    // 0x06300000.
    EXPECT_EQ(s->meter(s, 77, 1, 1), 0x06300000); // stereo bus 1, right side: record 3
    EXPECT_EQ(s->meter(s, kTypeMaster, 0, 0), 0);
    EXPECT_EQ(s->meter(s, kTypeTrack, 1, 0), 0x12300000);
    AudioChannelState* t = AudioDriverChannelRecord(9, 1);
    // An armed track that does not record yet: its input's meter on request, its own otherwise.
    t->input = 3;
    // The value comes from input 3: kind 1 gives 0x02 in the top byte, index 3 gives 0x300000. The
    // ordinary meter call still reads the track, because recording is not set yet.
    EXPECT_EQ(AudioSlotTrackInputLevel(s, kTypeTrack, 1, 0), 0x02300000);
    EXPECT_EQ(s->meter(s, kTypeTrack, 1, 0), 0x12300000);
    EXPECT_EQ(AudioSlotTrackInputLevel(s, kTypeBus, 1, 0), 0) << "no track";
    t->recording = 1;
    EXPECT_EQ(s->meter(s, kTypeTrack, 1, 0), 0x02300000); // a recording track shows its input
    EXPECT_EQ(s->meter(s, kTypeTrack, -1, 0), 0);
    t->input = -2;
    EXPECT_EQ(AudioSlotTrackInputLevel(s, kTypeTrack, 1, 0), 0) << "no input routed";
    AudioDrivers().meter_refreshed_mask = 0;
    t->input = 3;
    EXPECT_EQ(AudioSlotTrackInputLevel(s, kTypeTrack, 1, 0), 0) << "meters not refreshed";
}

TEST_F(DriverSlots, RecordingTrackUnderHardwareMonitoringSteersItsInput) {
    ScriptedDriver::answers = {{1, 4}, {2, 4}, {3, 4}};
    AudioDriverFactoryInstall(9, make_metering);
    ASSERT_EQ(AudioFamilyStart(9), 0);
    AudioDriverSlot* s = AudioDriverSlotByFamily(9);
    AudioChannelState* t = AudioDriverChannelRecord(9, 0);
    RecordingTrack::log.clear();
    ScriptedDriver::log.clear();
    // Not recording yet, so the level goes to the track channel. Once the track records from input
    // 2 under hardware monitoring, the listener hears the input directly, and the same call sets
    // that input's level instead; the track log stays at one entry.
    t->update(t, kCodeVolume, 100, 0);
    EXPECT_EQ(RecordingTrack::log, std::vector<std::string>{"track level 100 " + std::to_string(100 << 24)});
    t->recording = 1;
    t->input = 2;
    ASSERT_EQ(AudioFamilyHardwareMonitoring(s, t), 1); // "Software Monitoring" is off
    t->update(t, kCodeVolume, 90, 0);
    EXPECT_EQ(RecordingTrack::log.size(), 1u);
    std::string g = std::to_string(90 << 24);
    EXPECT_EQ(ScriptedDriver::log, std::vector<std::string>{"SetInputLevel 2 " + g + " " + g});
    AudioStartup().software_monitoring[9] = true;
    EXPECT_EQ(AudioFamilyHardwareMonitoring(s, t), 0);
}

TEST_F(DriverSlots, SendRoutes) {
    ScriptedDriver::answers = {{1, 4}, {2, 2}, {3, 4}, {4, 4}, {10, 2}, {12, 1}}; // not paired
    AudioDriverFactoryInstall(9, make_metering);
    ASSERT_EQ(AudioFamilyStart(9), 0);
    AudioRouteLookupInstall(test_lookup);
    AudioDriverSlot* s = AudioDriverSlotByFamily(9);
    ASSERT_EQ(s->send_route, AudioSendRouteUpdate);
    AudioSendItem send{AudioDriverChannelRecord(9, 0), 1};
    RecordingTrack::log.clear();
    // Destinations are numbered with the outputs first and the buses behind them: 4 outputs + bus
    // 1 = 5. The second number sent is -1 because the sends are not paired.
    RoutingTarget bus{0, 2, 0, false}; // bus 1: after the four outputs
    EXPECT_EQ(s->send_route(&send, &bus, 0), 1);
    EXPECT_EQ(send.first, 5);
    RoutingTarget nowhere{-1, 0, 0, false};
    // A target that can't be resolved isn't just ignored: -1 goes to the track, so the earlier
    // route does not stay connected.
    EXPECT_EQ(s->send_route(&send, &nowhere, 0), 0);
    EXPECT_EQ(send.first, -1);
    EXPECT_EQ(RecordingTrack::log, (std::vector<std::string>{"track send 1 5 -1", "track send 1 -1 -1"}));
    // The lookup is global and SetUp does not clear it, so it is removed here; the test for
    // unresolved targets depends on there being none.
    AudioRouteLookupInstall(nullptr);
    // The changed answers take effect only through a new start, so the family is ended first.
    AudioFamilyEnd(9);
    ScriptedDriver::answers = {{1, 4}, {2, 2}, {3, 4}, {10, 0}, {11, 1}};
    ASSERT_EQ(AudioFamilyStart(9), 0);
    EXPECT_NE(AudioDriverSlotByFamily(9)->send_route, AudioSendRouteUpdate); // no sends: no callback
}

TEST_F(DriverSlots, RecordsStartWithTheirKindsInitialValues) {
    ScriptedDriver::answers = {{1, 6}, {2, 4}, {3, 2}, {4, 2}, {5, 2}, {50, 2}, {6, 1}};
    AudioDriverFactoryInstall(5, make_scripted);
    ASSERT_EQ(AudioFamilyStart(5), 0);
    AudioDriverSlot* s = AudioDriverSlotByFamily(5);
    AudioChannelState* t5 = AudioDriverChannelState(s, kTypeTrack, 5);
    // Track 5 has no matching input among the 4, so it gets -2, the value for no input routed.
    // Track 3 is within the range and takes input 3.
    EXPECT_EQ(t5->input, -2); // index not below the Input count
    EXPECT_EQ(AudioDriverChannelState(s, kTypeTrack, 3)->input, 3);
    EXPECT_EQ(t5->input_b, -3);
    EXPECT_EQ(t5->tail_word, -1);
    EXPECT_EQ(t5->tail_bytes[0], -1);
    EXPECT_EQ(t5->slot, s);
    EXPECT_EQ(t5->family, 5);
    EXPECT_EQ(AudioDriverChannelState(s, kTypeAux, 0)->tail_half, -1);
    EXPECT_EQ(AudioDriverChannelState(s, kTypeInstrument, 1)->tail_bytes[1], -1);
    EXPECT_EQ(AudioDriverChannelState(s, kTypeBus, 1)->tail_half, -1);
    EXPECT_EQ(AudioDriverChannelState(s, kTypeMaster, 0), nullptr); // selector 58 said no
    EXPECT_TRUE(s->channel_caps & 0x1);                             // selector 6
    EXPECT_EQ(s->rate_follower->current, 44100);
    AudioChannelStatesResetTrackState();
    EXPECT_EQ(t5->state_byte, -1);
    EXPECT_EQ(AudioDriversSetEngineActive(1), 0);
    EXPECT_EQ(AudioDrivers().config_changed & 1, 1u);
    EXPECT_EQ(AudioDriversFlag80Mask(-1), 0u);
    // The mask is worked out from the slot flags at the time of the call. The argument -1 takes in
    // family 5, while asking for family 9 gives 0.
    s->slot_flags |= kSlotAnyRate;
    EXPECT_EQ(AudioDriversFlag80Mask(-1), 1u << 5);
    EXPECT_EQ(AudioDriversFlag80Mask(9), 0u);
    EXPECT_EQ(AudioDriversCommonRate(), 44100);
    // Clearing the low four bits rounds down to a multiple of 16, so 0x1237 becomes 0x1230. A
    // first argument of 1 gives 0 whatever the value.
    EXPECT_EQ(AudioMaskMultipleOf16(0, 0x1237), 0x1230);
    EXPECT_EQ(AudioMaskMultipleOf16(1, 0x1237), 0);
}

TEST_F(DriverSlots, StartShowsItsStatusLine) {
    // Static, so that the lambda below can use it without a capture and still convert to a
    // function pointer. The sink may be called with null, which is stored as empty text.
    static std::string shown;
    mizar::app::SetStartupStatusSink([](const char* t) { shown = t ? t : ""; });
    AudioDriverFactoryInstall(8, make_scripted);
    ASSERT_EQ(AudioFamilyStart(8), 0);
    EXPECT_EQ(shown, "Initializing Direct I/O");
    mizar::app::SetStartupStatusSink(nullptr);
}
