// The configuration applied to a driver slot: the parameter stream every state and sub-state
// receives, the sub-states the slot's callbacks are asked for, the metronome's Instrument and the
// refused change that runs the apply again.
#include "audio/mixer/config_apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/engine_errors.h"
#include "audio/engine/insert_slots.h"
#include "audio/engine/insert_traffic.h"
#include "audio/engine/native_driver.h"
#include "audio/engine/plugin_interface.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/midi_strip.h"
#include "audio/mixer/played_levels.h"
#include "audio/mixer/solo.h"
#include "audio/mixer/surround.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio::config {
namespace {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

constexpr int kFamily = 9;
// (who, parameter, value, shifted); who: 100 + track state, 200 + output, 300 + instrument,
// 1000 + send, 2000 + EQ band of the track state index x 10.
using Call = std::tuple<int, int, int32_t, int32_t>;
std::vector<Call> calls;
std::vector<std::string> callbacks;
// Parameter targets are looked up by address: each state and sub-state gets a name slot.
struct Names {
    std::vector<std::pair<const void*, int>> map;
    int of(const void* p) const {
        for (auto& [q, id] : map)
            if (q == p) return id;
        return -1;
    }
} names;

void Param(intptr_t target, int parameter, int32_t value, int32_t shifted) {
    calls.emplace_back(names.of(reinterpret_cast<const void*>(target)), parameter, value, shifted);
}

int32_t SendState(AudioDriverSlot*, AudioSubState* s, const uint8_t* send, int16_t outputs) {
    callbacks.push_back("send " + std::to_string(s->index) + (send ? " update " : " delete ") +
                        std::to_string(outputs));
    if (!send) return 0;
    s->param = Param;
    names.map.push_back({s, 1000 + s->owner->index * 10 + s->index});
    return 1;
}
int32_t EqState(AudioDriverSlot*, AudioSubState* s, const uint8_t* band) {
    callbacks.push_back("eq " + std::to_string(s->index) + (band ? " update" : " delete"));
    if (!band) return 0;
    s->param = Param;
    names.map.push_back({s, 2000 + s->owner->index * 10 + s->index});
    return 1;
}
int32_t InsertState(AudioDriverSlot*, AudioSubState* s, const uint8_t* insert) {
    callbacks.push_back("insert " + std::to_string(s->index) + (insert ? " plug-in " : " gone ") +
                        std::to_string(insert ? int16_t(le16(insert + ins::kPlugin)) : -1));
    if (!insert) return 0;
    // The plug-in numbered 99 cannot be made: the field gets its invalid value, the token goes.
    if (int16_t(le16(insert + ins::kPlugin)) == 99) {
        put_le16(const_cast<uint8_t*>(insert) + ins::kPlugin, 0xffff);
        AudioApplyToken() = nullptr;
        return 0;
    }
    s->param = Param;
    names.map.push_back({s, 3000 + s->index});
    return 1;
}

class ApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        mizar::song::ResetSongModel();
        mizar::song::file::ResetFileState();
        mizar::song::file::FileServices() = mizar::song::file::SongFileServices{};
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestReset();
        ResetAudioConfig();
        AudioConfigInstall();
        AudioApplyServicesOf() = AudioApplyServices{};
        AudioApply() = AudioApplyState{};
        song = mizar::song::CreateNewSong(512 * 1024);
        ASSERT_NE(song, nullptr);
        ASSERT_NE(AudioConfigBlockGetOrCreate(kFamily), nullptr);
        AudioConfig().driver.slot = [](int, AudioConfigSlotInfo* info) {
            info->present = info->has_driver = true;
            info->max_sends = 2;
            info->max_inserts = 4;
            info->max_eq = 2;
            return true;
        };
        track = Put(kTypeTrack | kStereo, 0);
        Put(kTypeSend, 0, track);
        Put(kTypeEq, 0, track);
        uint8_t* insert = Put(kTypeInsert, 0, track);
        put_le16(insert + ins::kPlugin, 3);
        Put(kTypeOutput, 0);
        Put(kTypeOutput, 1);
        put_le32(Block() + hdr::kFlags, le32(Block() + hdr::kFlags) | 1u << 25 | 1u << 27 | 1u << 29);
        Track()[chn::kVolume] = 90;
        Track()[chn::kPan] = 32;
        Object(Track());

        AudioDriverSlotsReset();
        AudioDriverSlotSetDriver(kFamily, &driver);
        slot = AudioDriverSlotByFamily(kFamily);
        slot->counts[kListTrack] = 2;
        slot->counts[kListOutput] = 2;
        AudioChannelStateListAlloc(slot, kListTrack, 2, kRecordSizeTrack, kTypeTrack);
        AudioChannelStateListAlloc(slot, kListOutput, 2, kRecordSizeOutput, kTypeOutput);
        slot->send_state = SendState;
        slot->eq_state = EqState;
        slot->insert_state = InsertState;
        names = Names{};
        for (int i = 0; i < 2; ++i) {
            Name(AudioDriverChannelState(slot, kTypeTrack, i), 100 + i);
            Name(AudioDriverChannelState(slot, kTypeOutput, i), 200 + i);
        }
        calls.clear();
        callbacks.clear();
        AudioStripPlayedReset();
    }
    void TearDown() override {
        AudioSlotSubStatesClear(slot);
        AudioDriverSlotsReset();
        AudioDriverChainRebuild();
        mizar::song::ResetSongModel();
    }
    static void Name(AudioChannelState* c, int id) {
        c->param = Param;
        names.map.push_back({c, id});
    }
    static uint8_t* Block() { return AudioConfigBlockOfFamily(kFamily); }
    static uint8_t* Track() { return AudioConfigFind(Block(), nullptr, kTypeTrack | kStereo, 0); }
    static uint8_t* Put(int type, int index, uint8_t* owner = nullptr) {
        std::vector<uint8_t> r(size_t(AudioConfigRecordSizeOfType(type)), 0);
        AudioConfigRecordInit(Block(), r.data(), type, index);
        uint8_t* at = AudioConfigPutRecord(Block(), owner ? owner : Block(), r.data());
        EXPECT_NE(at, nullptr);
        return at;
    }
    void Object(const uint8_t* channel) {
        // The block may move when the object is made: its slot is taken first.
        const int number = AudioConfigSlotOf(Block(), channel) + 1;
        mizar::song::Addr s = mizar::environment::EnvCreateObject(17, -1, -1, 0);
        object = mizar::song::ReadU32(song, s);
        uint8_t* o = song->ptr(object);
        o[147] = kFamily;
        put_le16(o + 142, uint16_t(number));
    }
    // A controller event (status, value, number) into the object's strip, as the engine plays it.
    // An event is followed by at least the list's end unit, as it is played.
    uint32_t Play(int number, int value, uint8_t status = 0xB0) {
        const uint8_t event[12] = {status, 0, 0, 0, uint8_t(value), uint8_t(number), 0xff, 0xff, 0xff, 0x7f};
        return StripControllerInput(song->ptr(object), event, Track());
    }
    std::vector<Call> Of(int who) const {
        std::vector<Call> v;
        for (const Call& c : calls)
            if (std::get<0>(c) == who) v.push_back(c);
        return v;
    }
    mizar::song::SongArena* song = nullptr;
    uint8_t* track = nullptr;
    mizar::song::Addr object = 0;
    AudioDriverSlot* slot = nullptr;
    AudioDriver driver;
};

Call P(int who, int parameter, int32_t value) {
    return {who, parameter, value, (value & 127) << 24};
}
// The volumes of the stereo Track's two states (their pan stays out: the sides carry it).
std::vector<Call> Sides(int left, int right) {
    return {P(100, 7, left), P(101, 7, right)};
}

TEST_F(ApplyTest, EveryStateAndSubStateGetsItsValuesInOrder) {
    EXPECT_EQ(AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0), 0);
    EXPECT_EQ(callbacks, (std::vector<std::string>{"send 0 update 2", "insert 0 plug-in 3", "eq 0 update",
                                                   "send 0 update 2"}));
    // The stereo Track at volume 90, pan 32: the left state full, the right at 45; the pair's
    // inserts and EQ hang on its first state, each state sends its own side; unused Outputs play
    // at 0 dB panned by side.
    EXPECT_EQ(Of(100), (std::vector<Call>{P(100, 10, 0), P(100, 7, 90), P(100, 24, 0)}));
    EXPECT_EQ(Of(101), (std::vector<Call>{P(101, 10, 127), P(101, 7, 45), P(101, 24, 0)}));
    EXPECT_EQ(Of(1000), (std::vector<Call>{P(1000, 7, AudioConfigSubItem(Track(), kTypeSend, 0)[17])}));
    EXPECT_EQ(Of(1010), (std::vector<Call>{P(1010, 7, AudioConfigSubItem(Track(), kTypeSend, 0)[17])}));
    const uint8_t* band = AudioConfigSubItem(Track(), kTypeEq, 0);
    EXPECT_EQ(Of(2000), (std::vector<Call>{P(2000, 0, band[19]), P(2000, 1, band[21]), P(2000, 2, band[23]),
                                           P(2000, 3, band[25])}));
    // Outputs without objects: reset by the refresh, then pushed at 0 dB.
    EXPECT_EQ(Of(200), (std::vector<Call>{P(200, 10, 0), P(200, 7, 90), P(200, 24, 0), P(200, 10, 0),
                                          P(200, 7, 90), P(200, 24, 0)}));
    EXPECT_EQ(Of(201)[3], P(201, 10, 127));
    // States and sub-states in push order: the Track pair first, then the Outputs.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(std::get<0>(calls.back()), 201);

    // A second pass finds the sub-states there and only updates them.
    callbacks.clear();
    calls.clear();
    EXPECT_EQ(AudioConfigApplyToDrivers(kFamily, 0, nullptr, 0), 0);
    EXPECT_EQ(callbacks, (std::vector<std::string>{"send 0 update 2", "insert 0 plug-in 3", "eq 0 update",
                                                   "send 0 update 2"}));

    // A muted channel sends volume 0 and keeps its stored volume; a removed send is deleted.
    Track()[chn::kMute] = 1;
    AudioConfigDeleteRecord(Block(), Track(), AudioConfigSubItem(Track(), kTypeSend, 0));
    callbacks.clear();
    calls.clear();
    AudioConfigApplyToDrivers(kFamily, 0, nullptr, 0);
    EXPECT_EQ(std::get<2>(Of(100)[1]), 0);
    EXPECT_EQ(Track()[chn::kVolume], 90);
    EXPECT_EQ(callbacks.front(), "send 0 delete 2");
    EXPECT_TRUE(Of(1000).size() == 1 && std::get<2>(Of(1000)[0]) == 0); // silenced before it went
}

// A native driver gives the send capability on each channel, not in the family's header (as it
// gives inserts): a channel that has it gets its sends, one that has it nowhere gets none.
TEST_F(ApplyTest, SendsFollowTheChannelsOwnCapability) {
    put_le32(Block() + hdr::kFlags, le32(Block() + hdr::kFlags) & ~(1u << 25));
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own);
        const uint32_t flags = le32(Track() + chn::kFlags) & ~(1u << 25);
        put_le32(Track() + chn::kFlags, flags | (own ? 1u << 25 : 0));
        AudioSlotSubStatesClear(slot);
        callbacks.clear();
        AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
        EXPECT_EQ(std::count(callbacks.begin(), callbacks.end(), "send 0 update 2"),
                  own ? 2 : 0); // a pair's two
    }
}

TEST_F(ApplyTest, AnInstrumentWithoutObjectsIsPushedWhenItHostsTheMetronome) {
    uint8_t* instrument = Put(kTypeInstrument, 1);
    put_le32(instrument + chn::kDriverValue, 2u << 16);
    Put(kTypeInsert, 0, instrument);
    instrument = AudioConfigFind(Block(), nullptr, kTypeInstrument, 1);
    instrument[chn::kVolume] = 77;
    slot->counts[kListInstrument] = 2;
    AudioChannelStateListAlloc(slot, kListInstrument, 2, kRecordSizeInstrument, kTypeInstrument);
    Name(AudioDriverChannelState(slot, kTypeInstrument, 0), 300);
    Name(AudioDriverChannelState(slot, kTypeInstrument, 1), 301);
    AudioConfigApplyToDrivers(kFamily, 0, nullptr, 0);
    EXPECT_EQ(int16_t(le16(AudioMetronomeObject() + 142)), AudioConfigSlotOf(Block(), instrument) + 1);
    EXPECT_EQ(std::get<2>(Of(301)[1]), 77);
    EXPECT_EQ(std::get<2>(Of(300)[1]), 0); // no record, no metronome: silent
}

TEST_F(ApplyTest, ARefusedTokenRunsTheApplyAgainAndAnswersMinusOne) {
    uint8_t* insert = AudioConfigSubItem(Track(), kTypeInsert, 0);
    uint8_t* field = insert + ins::kPlugin;
    EXPECT_EQ(AudioConfigApplyToDrivers(kFamily, 0, field, 0), 0);
    EXPECT_EQ(AudioApply().passes, 1);
    // A second insert the driver cannot make.
    uint8_t* second = Put(kTypeInsert, 1, Track());
    put_le16(second + ins::kPlugin, 99);
    field = AudioConfigSubItem(Track(), kTypeInsert, 1) + ins::kPlugin;
    AudioApply().passes = 0;
    EXPECT_EQ(AudioConfigApplyToDrivers(kFamily, 0, field, 0), -1);
    EXPECT_EQ(AudioApply().passes, 2);
    EXPECT_EQ(int16_t(le16(AudioConfigSubItem(Track(), kTypeInsert, 1) + ins::kPlugin)), -1);
    EXPECT_EQ(AudioApplyToken(), nullptr);
}

TEST_F(ApplyTest, ReleaseModesPushEveryStateWithoutRecordsAndTransitionsOnlyRecount) {
    static int8_t transition = 0;
    transition = 0;
    AudioApplyServicesOf().transport_state = [] { return transition; };
    AudioConfigApplyToDrivers(kFamily, 3, nullptr, 0);
    // Track states fall silent, Outputs stay at 0 dB.
    EXPECT_EQ(std::get<2>(Of(100)[1]), 0);
    EXPECT_EQ(std::get<2>(Of(101)[1]), 0);
    EXPECT_EQ(std::get<2>(Of(200).back()), 0); // parameter 24 last
    EXPECT_EQ(std::get<2>(Of(200)[Of(200).size() - 2]), 90);
    calls.clear();
    transition = -1;
    EXPECT_EQ(AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(int8_t(Track()[chn::kUse]), 1);
}

// Automation and surface events reach the driver as the record changes: levels without pan on a
// pair, muting and its undo, sends, EQ fields and plug-in parameters with their sample offset.
TEST_F(ApplyTest, FaderEventsGoFromTheRecordToTheDriverStates) {
    uint8_t* insert = AudioConfigSubItem(Track(), kTypeInsert, 0);
    insert[ins::kFirstController] = 64;
    insert[ins::kLastController] = 70;
    put_le16(insert + ins::kParamCount, 5);
    put_le32(Track() + chn::kFlags, le32(Track() + chn::kFlags) | 1u << 27);
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    auto apply = [&](int controller, int value, int32_t offset = -1) {
        calls.clear();
        return AudioFaderEventApply(slot, Block(), Track(), controller, value, 0, offset);
    };
    EXPECT_EQ(apply(9, 127), 0x4000u);
    EXPECT_EQ(calls, (std::vector<Call>{P(100, 7, 0), P(101, 7, 0)}));
    EXPECT_EQ(apply(9, 0), 0x4000u); // unmuted: the stored volume again
    EXPECT_EQ(calls, (std::vector<Call>{P(100, 7, 90), P(101, 7, 45)}));
    const uint8_t solo = Track()[chn::kSolo];
    apply(3, 64);
    apply(3, 64);
    EXPECT_EQ(Track()[chn::kSolo], solo);
    EXPECT_EQ(apply(28, 50), 0x8000u | 0x10000u);
    EXPECT_EQ(calls, (std::vector<Call>{P(1000, 7, 50), P(1010, 7, 50)}));
    apply(17, 33);
    EXPECT_EQ(calls, (std::vector<Call>{P(2000, 1, 33)}));
    EXPECT_EQ(apply(66, 9, 128), 1024u);
    EXPECT_EQ(calls, (std::vector<Call>{Call{3000, 2, 9, 128}}));
    EXPECT_EQ(apply(71, 9), 0u); // outside the plug-in's range
    Track()[chn::kUse] = 0;
    EXPECT_EQ(apply(7, 10), 0u); // a channel nobody shows takes nothing
    EXPECT_TRUE(calls.empty());
}

// Controllers the engine plays into the strip change the record at once and reach the driver
// states on the GUI's next pass: the pair splits the level by the pan, the user's mute leaves a
// mute by another channel's solo standing, a value the record holds already marks nothing, and
// several moves before one pass push the last of them once.
TEST_F(ApplyTest, PlayedStripControllersReachTheDriverOnTheNextPass) {
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> played; // (controller, value) in order
        uint32_t bits;                           // of the last
        std::vector<Call> pushed;
        uint8_t status = 0xB0;
    };
    const std::vector<Case> cases = {
        {"volume", {{7, 100}}, 0x01, Sides(100, 50)},
        {"the same volume", {{7, 100}}, 0, {}},
        {"pan right", {{10, 96}}, 0x02, Sides(48, 100)},
        {"mute", {{9, 1}}, 0x04, Sides(0, 0)},
        {"unmute", {{9, 0}}, 0x04, Sides(48, 100)},
        {"three moves, one push", {{7, 20}, {10, 64}, {7, 64}}, 0x01, Sides(64, 64)},
        // Mute as the strip records it: the mixer's fader event; one with a slot is a plug-in's.
        {"mute by fader event", {{9, 1}}, 0x04, Sides(0, 0), 0x50},
        {"a plug-in parameter 9", {{9, 0}}, 0, {}, 0x52},
        {"unmute by fader event", {{9, 0}}, 0x04, Sides(64, 64), 0x50},
    };
    for (const Case& c : cases) {
        calls.clear();
        uint32_t bits = 0;
        for (const auto& [number, value] : c.played)
            bits = Play(number, value, c.status);
        EXPECT_EQ(bits, c.bits) << c.what;
        EXPECT_TRUE(calls.empty()) << c.what << ": the engine thread calls no driver";
        EXPECT_EQ(AudioStripPlayedApply(), c.pushed.empty() ? 0 : 1) << c.what;
        EXPECT_EQ(calls, c.pushed) << c.what;
    }
    EXPECT_EQ(Track()[chn::kVolume], 64);
    EXPECT_EQ(Track()[chn::kPan], 64);

    // Muted by another channel's solo: the played unmute takes only the user's bit.
    Track()[chn::kMute] = kMuteBySolo | kMuteUser;
    EXPECT_EQ(Play(9, 0), 0x04u);
    EXPECT_EQ(Track()[chn::kMute], kMuteBySolo);
    calls.clear();
    AudioStripPlayedApply();
    EXPECT_EQ(calls, Sides(0, 0));
    // A played solo clears the user's mute, keeps solo-safe and works the family's solo out.
    Track()[chn::kMute] = kMuteUser;
    Track()[chn::kSolo] = kSoloSafe;
    EXPECT_EQ(Play(3, 1), 0x08u | 0x04u);
    EXPECT_EQ(Track()[chn::kSolo] & (kSoloUser | kSoloSafe), kSoloUser | kSoloSafe);
    EXPECT_EQ(Track()[chn::kMute] & kMuteUser, 0);
    calls.clear();
    EXPECT_EQ(AudioStripPlayedApply(), 1);
    EXPECT_FALSE(Of(100).empty());
    EXPECT_FALSE(Of(200).empty()) << "the whole family is pushed";

    // A channel nobody uses any more takes its mark without a push.
    Play(7, 10);
    Track()[chn::kUse] = 0;
    calls.clear();
    EXPECT_EQ(AudioStripPlayedApply(), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(AudioStripPlayedPending());
}

// The engine thread playing a ride while the GUI thread runs its passes: the driver states end
// on the ride's last value, and nothing is left for a later pass.
TEST_F(ApplyTest, APlayedRideHandedOverWhileThePassesRunEndsOnItsLastValue) {
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    Track()[chn::kPan] = 64;
    std::atomic<bool> done{false};
    std::thread engine([&] {
        for (int k = 0; k < 20000; ++k)
            Play(7, k % 128);
        Play(7, 77);
        done.store(true);
    });
    while (!done.load())
        AudioStripPlayedApply();
    engine.join();
    // The last pass during the ride may have taken the last move already.
    AudioStripPlayedApply();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(std::vector<Call>(calls.end() - 2, calls.end()), Sides(77, 77));
    calls.clear();
    EXPECT_EQ(AudioStripPlayedApply(), 0);
    EXPECT_TRUE(calls.empty());
}

// Played values reach the driver states at the audio engine's next block, with no idle pass: the
// levels, a stereo channel's balance (its pan byte) and its secondary level, each side split by
// the balance. A block while the GUI holds the states or the song pushes nothing and leaves the
// marks to the next block. While blocks run the idle pass leaves the values to them; once they
// stop, it pushes what is marked itself.
TEST_F(ApplyTest, PlayedValuesReachTheDriverAtTheNextAudioBlock) {
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    struct Case {
        const char* what;
        int number, value;
        std::vector<Call> pushed;
    };
    const std::vector<Case> cases = {
        {"volume", 7, 100, Sides(100, 50)},
        {"balance", 8, 96, Sides(48, 100)},
        {"secondary level", 24, 40, {P(100, 7, 48), P(100, 24, 19), P(101, 7, 100), P(101, 24, 40)}},
    };
    for (const Case& c : cases) {
        calls.clear();
        Play(c.number, c.value);
        EXPECT_TRUE(calls.empty()) << c.what;
        AudioStripPlayedBlock();
        EXPECT_EQ(calls, c.pushed) << c.what;
    }
    calls.clear();
    {
        AudioStripPlayedHold hold;
        Play(7, 30);
        AudioStripPlayedBlock();
        EXPECT_TRUE(calls.empty()) << "the GUI holds the states";
    }
    AudioStripPlayedBlock();
    EXPECT_EQ(calls, Sides(14, 30)) << "the next block";
    calls.clear();
    {
        mizar::song::SongChange change;
        Play(7, 64);
        AudioStripPlayedBlock();
        EXPECT_TRUE(calls.empty()) << "the GUI holds the song";
    }
    AudioStripPlayedBlock();
    EXPECT_EQ(calls, Sides(31, 64));
    calls.clear();
    Play(7, 90);
    EXPECT_EQ(AudioStripPlayedApply(), 0) << "blocks ran since the last pass";
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(AudioStripPlayedApply(), 1) << "no block since";
    EXPECT_EQ(calls, Sides(43, 90));
}

// The surround panner's angle, diversity and LFE played into a channel give its states the
// speaker gains the record's values make, at the next block; an Output takes none.
TEST_F(ApplyTest, PlayedSurroundValuesGiveTheStatesTheirSpeakerGains) {
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    AudioChannelState* left = AudioDriverChannelState(slot, kTypeTrack, 0);
    for (const auto& [number, value] : std::vector<std::pair<int, int>>{{25, 32}, {26, 100}, {27, 90}}) {
        std::fill(std::begin(left->speaker_gains), std::end(left->speaker_gains), -1.0f);
        EXPECT_EQ(Play(number, value), kStripPanChanged) << number;
        AudioStripPlayedBlock();
        float gains[kSpeakerSlots];
        SurroundGainsOfRecord(gains, Track());
        EXPECT_TRUE(std::equal(gains, gains + kSpeakerSlots, left->speaker_gains)) << number;
    }
    EXPECT_EQ(Track()[srd::kAngle], 32);
    EXPECT_EQ(Track()[srd::kDiversity], 100);
    EXPECT_EQ(Track()[srd::kLfe], 90);
    uint8_t* output = AudioConfigFind(Block(), nullptr, kTypeOutput, 0);
    const uint8_t event[12] = {0xB0, 0, 0, 0, 5, 25, 0xff, 0xff, 0xff, 0x7f};
    EXPECT_EQ(StripControllerInput(song->ptr(object), event, output), 0u);
}

// A plug-in that keeps what it was set to, (index, value) in order.
class SetRecorder : public PluginInterface {
public:
    int32_t SetParameter(int16_t i, int32_t v) override {
        sets.emplace_back(i, v);
        return 0;
    }
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
    std::vector<std::pair<int, int32_t>> sets;
};

// The stereo Track's insert 0 running that plug-in, with a 119-step, a 1000-step and a switch
// parameter behind its on/off; controllers 64..70 are its range.
class PlayedPartsTest : public ApplyTest {
protected:
    void SetUp() override {
        ApplyTest::SetUp();
        uint8_t* slot0 = AudioConfigSubItem(Track(), kTypeInsert, 0);
        slot0[ins::kFirstController] = 64;
        slot0[ins::kLastController] = 70;
        put_le16(slot0 + ins::kParamCount, 3);
        AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
        insert.channel = AudioDriverChannelState(slot, kTypeTrack, 0);
        insert.instance = &plugin;
        insert.param_count = 3;
        insert.params = {InsertParam{0, 119}, InsertParam{0, 1000}, InsertParam{0, 1}};
        insert.channel->insert_lists[1] = &insert; // a stereo channel's inserts are its pair's
        calls.clear();
    }
    void TearDown() override {
        insert.channel->insert_lists[1] = nullptr;
        ApplyTest::TearDown();
    }
    // A plug-in event of insert 0 whose value carries fine bits in its extension unit (the value
    // byte with bit 7 set, as written).
    uint32_t PlayFine(int index, uint32_t value) {
        const uint8_t event[18] = {0x51,
                                   0,
                                   0,
                                   0,
                                   uint8_t(0x80 | value >> 24),
                                   uint8_t(index),
                                   uint8_t(value >> 16),
                                   0,
                                   0,
                                   0xBB,
                                   uint8_t(value),
                                   uint8_t(value >> 8),
                                   0xff,
                                   0xff,
                                   0xff,
                                   0x7f};
        return StripControllerInput(song->ptr(object), event, Track());
    }
    SetRecorder plugin;
    InsertRecord insert;
};

// Sends, EQ fields and insert bypasses the engine plays change the record at once and reach their
// driver states on the next pass; a part the channel lacks, or a value it holds already, marks
// nothing; a muted send goes out silent.
TEST_F(PlayedPartsTest, PlayedSendsEqFieldsAndBypassesReachTheirStatesOnTheNextPass) {
    uint8_t* band = AudioConfigSubItem(Track(), kTypeEq, 0);
    band[19] = 40;
    band[21] = 41;
    band[25] = 0;
    struct Case {
        const char* what;
        uint8_t status;
        int number, value;
        uint32_t bits;
        std::vector<Call> pushed;
        std::vector<std::pair<int, int32_t>> plugin_sets = {};
    };
    const std::vector<Case> cases = {
        {"send 1", 0xB0, 28, 50, kStripSendChanged, {P(1000, 7, 50), P(1010, 7, 50)}},
        {"the same send level", 0xB0, 28, 50, 0, {}},
        {"send 1 by fader event", 0x50, 28, 70, kStripSendChanged, {P(1000, 7, 70), P(1010, 7, 70)}},
        {"a send the channel lacks", 0xB0, 29, 70, 0, {}},
        {"EQ band 1 gain",
         0xB0,
         18,
         33,
         kStripEqChanged,
         {P(2000, 0, 40), P(2000, 1, 41), P(2000, 2, 33), P(2000, 3, 0)}},
        {"EQ band 1 bypass",
         0x50,
         19,
         1,
         kStripEqChanged,
         {P(2000, 0, 40), P(2000, 1, 41), P(2000, 2, 33), P(2000, 3, 1)}},
        {"an EQ band it lacks", 0xB0, 20, 9, 0, {}},
        {"insert 1 bypassed", 0xB0, 56, 1, kStripInsertChanged, {}, {{0, 1}}},
        {"insert 1 bypassed again", 0xB0, 56, 127, 0, {}},
        {"insert 1 on", 0x50, 56, 0, kStripInsertChanged, {}, {{0, 0}}},
        {"an insert it lacks", 0xB0, 57, 1, 0, {}},
    };
    for (const Case& c : cases) {
        calls.clear();
        plugin.sets.clear();
        EXPECT_EQ(Play(c.number, c.value, c.status), c.bits) << c.what;
        EXPECT_TRUE(calls.empty() && plugin.sets.empty()) << c.what << ": the engine thread calls no driver";
        AudioStripPlayedApply();
        EXPECT_EQ(calls, c.pushed) << c.what;
        EXPECT_EQ(plugin.sets, c.plugin_sets) << c.what;
    }
    EXPECT_EQ(AudioConfigSubItem(Track(), kTypeSend, 0)[17], 70);
    EXPECT_EQ(le32(AudioConfigSubItem(Track(), kTypeSend, 0) + 24), 70u << 24) << "the fine word follows";
    EXPECT_EQ(band[23], 33);
    EXPECT_EQ(le16(AudioConfigSubItem(Track(), kTypeInsert, 0) + ins::kBypass), 0);

    // A muted send's level changes in the record; its state hears nothing.
    AudioConfigSubItem(Track(), kTypeSend, 0)[19] = 1;
    calls.clear();
    Play(28, 90);
    AudioStripPlayedApply();
    EXPECT_EQ(calls, (std::vector<Call>{P(1000, 7, 0), P(1010, 7, 0)}));
    // A move of the levels and of a send before one pass: both go.
    calls.clear();
    Play(7, 20);
    Play(28, 91);
    EXPECT_EQ(AudioStripPlayedApply(), 1);
    EXPECT_EQ(calls, (std::vector<Call>{P(100, 7, 20), P(101, 7, 10), P(1000, 7, 0), P(1010, 7, 0)}));
}

// Plug-in events (status 0x51: insert 0) and controllers in the insert's range set its parameters
// on the next pass, in the parameter's steps: a 7-bit value, a fine value exactly, the latest of
// several values once; a parameter the plug-in lacks or the user holds keeps what it has, and a
// control's touch or release carries no value.
TEST_F(PlayedPartsTest, PlayedPluginParametersAreSetOnThePluginOnTheNextPass) {
    const uint32_t per_step = 0x7f000000u / 1000u; // the divisor the 1000-step parameter records with
    struct Case {
        const char* what;
        std::function<uint32_t()> play;
        uint32_t bits;
        std::vector<std::pair<int, int32_t>> sets;
    };
    const std::vector<Case> cases = {
        {"a 7-bit step", [&] { return Play(0, 60, 0x51); }, kStripInsertChanged, {{1, 60}}},
        {"beyond the steps", [&] { return Play(0, 127, 0x51); }, kStripInsertChanged, {{1, 119}}},
        {"a fine value", [&] { return PlayFine(1, 503 * per_step); }, kStripInsertChanged, {{2, 503}}},
        {"the 7-bit top of 1000 steps", [&] { return Play(1, 127, 0x51); }, kStripInsertChanged, {{2, 1000}}},
        {"controller 64 + 2", [&] { return Play(66, 1); }, kStripInsertChanged, {{3, 1}}},
        {"the same value", [&] { return Play(66, 1); }, kStripInsertChanged, {}},
        {"three values, the last set",
         [&] { return Play(0, 10, 0x51) | Play(0, 20, 0x51) | Play(0, 30, 0x51); },
         kStripInsertChanged,
         {{1, 30}}},
        {"a parameter beyond the plug-in's", [&] { return Play(3, 5, 0x51); }, kStripInsertChanged, {}},
        // The mixer's own touch and release of the parameter, with their automation reference.
        {"a release",
         [&] {
             const uint8_t e[18] = {0x51, 0, 0, 0, 0, 0, 3, 0, 0, 0xB8, 4, 0, 0xff, 0xff, 0xff, 0x7f};
             return StripControllerInput(song->ptr(object), e, Track());
         },
         0,
         {}},
        {"a plain change from the mixer",
         [&] {
             const uint8_t e[18] = {0x51, 0, 0, 0, 40, 0, 1, 0, 0, 0xB8, 4, 0, 0xff, 0xff, 0xff, 0x7f};
             return StripControllerInput(song->ptr(object), e, Track());
         },
         kStripInsertChanged,
         {{1, 40}}},
        {"a controller beyond the range", [&] { return Play(71, 5); }, 0, {}},
        {"an insert the channel lacks", [&] { return Play(0, 5, 0x52); }, 0, {}},
    };
    for (const Case& c : cases) {
        plugin.sets.clear();
        EXPECT_EQ(c.play(), c.bits) << c.what;
        EXPECT_TRUE(plugin.sets.empty()) << c.what << ": the engine thread sets nothing";
        AudioStripPlayedApply();
        EXPECT_EQ(plugin.sets, c.sets) << c.what;
    }
    EXPECT_EQ(insert.params[0].value, 40u);
    EXPECT_EQ(insert.params[1].value, 1000u);

    // The user's hand on the parameter wins over the playback.
    insert.params[0].flags |= kParamTouched;
    plugin.sets.clear();
    Play(0, 90, 0x51);
    AudioStripPlayedApply();
    EXPECT_TRUE(plugin.sets.empty());
    EXPECT_EQ(insert.params[0].value, 40u);
    EXPECT_FALSE(AudioStripPlayedPending());
}

namespace {
std::vector<int>& Refreshed() {
    static std::vector<int> fields;
    return fields;
}
} // namespace

// On the audio block a played bypass and plug-in parameter reach the plug-in at once; what its
// window shows of them (the insert's switch, the parameter's field) waits for the idle pass,
// which shows each once.
TEST_F(PlayedPartsTest, TheBlockSetsThePluginAndTheIdlePassShowsIt) {
    Refreshed().clear();
    InsertTrafficHooksOf().refresh_field = [](InsertRecord*, int index) { Refreshed().push_back(index); };
    Play(56, 1);
    Play(0, 60, 0x51);
    AudioStripPlayedBlock();
    EXPECT_EQ(plugin.sets, (std::vector<std::pair<int, int32_t>>{{1, 60}, {0, 1}}));
    EXPECT_EQ(insert.state & kInsertOnOffSent, 0);
    EXPECT_TRUE(Refreshed().empty());
    EXPECT_EQ(AudioStripPlayedApply(), 2);
    EXPECT_NE(insert.state & kInsertOnOffSent, 0);
    EXPECT_EQ(Refreshed(), std::vector<int>{1});
    plugin.sets.clear();
    Refreshed().clear();
    EXPECT_EQ(AudioStripPlayedApply(), 0);
    EXPECT_TRUE(plugin.sets.empty());
    EXPECT_TRUE(Refreshed().empty());
    InsertTrafficHooksOf().refresh_field = nullptr;
}

// The hand-over holds a fixed number of parameters: one more is refused and counted, while the
// parameters it holds keep taking values. The run's first refusal reaches the refused family's
// engine as its automation error, once, which its driver's idle reports.
TEST(PlayedParameters, AFullTableRefusesANewParameterAndKeepsTheOnesItHolds) {
    AudioDriverSlotsReset();
    NativeAudioDriver native;
    AudioDriverSlotSetDriver(2, &native);
    AudioStripPlayedReset();
    for (int k = 0; k < kPlayedParameterSlots; ++k)
        ASSERT_TRUE(AudioStripPlayedParameter(1, k / 128, 0, k % 128, uint32_t(k))) << k;
    AudioStripPlayedBlock();
    EXPECT_EQ(native.Idle(), 0) << "nothing refused yet";
    EXPECT_FALSE(AudioStripPlayedParameter(2, 0, 0, 0, 1));
    EXPECT_EQ(AudioStripPlayedRefused(), 1u);
    EXPECT_TRUE(AudioStripPlayedParameter(1, 3, 0, 5, 7));
    EXPECT_FALSE(AudioStripPlayedParameter(kFamilies, 0, 0, 0, 1)) << "no such family";
    AudioStripPlayedBlock();
    EXPECT_EQ(native.Idle(), kErrAutomationPoolEmpty);
    EXPECT_FALSE(AudioStripPlayedParameter(2, 1, 0, 0, 1));
    AudioStripPlayedBlock();
    EXPECT_EQ(native.Idle(), 0) << "once a run";
    AudioStripPlayedReset();
    AudioDriverSlotsReset();
    EXPECT_EQ(AudioStripPlayedRefused(), 0u);
    EXPECT_TRUE(AudioStripPlayedParameter(2, 0, 0, 0, 1));
    AudioStripPlayedReset();
}

TEST(LiveState, TheTransitionChoosesTheAlternateOrThePartnerInWaiting) {
    AudioChannelState a, alt, right;
    a.alternate = &alt;
    a.use = 1;
    EXPECT_EQ(AudioLiveStateOf(&a, -1, true), &alt);
    EXPECT_EQ(AudioLiveStateOf(&a, 1, true), &a);
    a.use = 0;
    EXPECT_EQ(AudioLiveStateOf(&a, 1, true), &alt);
    EXPECT_EQ(AudioLiveStateOf(&a, -1, false), &alt);
    EXPECT_EQ(AudioLiveStateOf(&a, -1, true), &a);
    right.index = 1;
    right.partner = &a;
    EXPECT_EQ(AudioLiveStateOf(&right, -1, true), nullptr);
}

} // namespace
} // namespace mizar::audio::config
