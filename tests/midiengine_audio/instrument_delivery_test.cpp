// An Audio Object on an instrument channel hands its events to the channel's queue at its driver,
// stamped in samples since the audio start.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/audio_idle.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/insert_slots.h"
#include "audio/engine/mix_channel.h"
#include "audio/engine/plugin_interface.h"
#include "audio/engine/tempo_map.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/midi_instrument.h"
#include "audio/mixer/midi_strip.h"
#include "audio/mixer/played_levels.h"
#include "environment/env_objects.h"
#include "midiengine/job_queue.h"
#include "midiengine/object_processors.h"
#include "midiengine/playback.h"
#include "midiengine/routing.h"
#include "platform/core/byteorder.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/alloc_counter.h"

namespace {

using namespace mizar;
constexpr int kFamily = 1;
constexpr int32_t kBar1 = 0x960000, kQuarter = 245760;

struct Queued {
    int16_t kind, index;
    audio::InstrumentChannelEvent event;
};

struct InstrumentDriver : audio::AudioDriver {
    bool playing = true;
    int32_t position = 0;
    std::vector<Queued> queued;
    int32_t IsPlaying() override { return playing; }
    int32_t Position() override { return position; }
    int32_t QueueChannelEvent(int16_t kind, int16_t index, const void* e) override {
        queued.push_back({kind, index, *static_cast<const audio::InstrumentChannelEvent*>(e)});
        return 1;
    }
};

class InstrumentDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        song::ResetSongModel();
        song::file::ResetFileState();
        song::file::FileServices() = song::file::SongFileServices{};
        environment::InstallEnvironmentSongServices();
        app::AlertTestReset();
        audio::config::ResetAudioConfig();
        audio::config::AudioConfigInstall();
        s = song::CreateNewSong(512 * 1024);
        ASSERT_NE(s, nullptr);
        song::SetEngineSongPointers(s);
        uint8_t* h = audio::config::AudioConfigBlockGetOrCreate(kFamily);
        ASSERT_NE(h, nullptr);
        std::vector<uint8_t> r(
            size_t(audio::config::AudioConfigRecordSizeOfType(audio::config::kTypeInstrument)));
        audio::config::AudioConfigRecordInit(h, r.data(), audio::config::kTypeInstrument, 0);
        ASSERT_NE(audio::config::AudioConfigPutRecord(h, h, r.data()), nullptr);
        object_slot = environment::EnvCreateObject(17, -1, -1, 0);
        ASSERT_NE(object_slot, 0u);
        object = s->ptr(song::ReadU32(s, object_slot));
        object[147] = kFamily;
        platform::put_le16(object + 142, 1);
        object[145] = 3; // "MIDI Cha"
        ASSERT_NE(audio::config::AudioObjectChannelRecord(object), nullptr);
        audio::AudioDriverSlotsReset();
        audio::AudioDriverSlotByFamily(kFamily)->driver = &driver;
        audio::AudioDriverChainRebuild();
        audio::SampleTickScaleSetRate(44100);
        audio::AudioTransportStateOf().start_position = kBar1;
        audio::AudioTransportStateOf().engine_position_at_start = 5000;
        audio::AudioTransportStateOf().latency = 512;
        driver.position = 5000;
        audio::config::InstallAudioObjectMidiServices();
    }
    void TearDown() override {
        midi::AudioObjectServices() = midi::AudioObjectHooks{};
        audio::AudioDriverSlotsReset();
        audio::AudioDriverChainRebuild();
        song::ResetSongModel();
        app::AlertTestReset();
    }
    void Play(int32_t position, uint8_t status, uint8_t key, uint8_t velocity) {
        midi::OutputSettings().current_play_position = position;
        uint8_t e[12] = {status, 0, 0, 0, velocity, key, 0xff, 0xff, 0xff, 0x7f, 0, 0};
        midi::SetRoutingBudget(midi::kRoutingBudget);
        midi::DispatchToObjectProcessor(e, object);
    }
    song::SongArena* s = nullptr;
    song::Addr object_slot = 0;
    uint8_t* object = nullptr;
    InstrumentDriver driver;
};

TEST_F(InstrumentDeliveryTest, EventsReachTheChannelQueueInSamplesSinceTheStart) {
    Play(kBar1 + kQuarter, 0x91, 60, 100); // half a second at 120 BPM
    ASSERT_EQ(driver.queued.size(), 1u);
    const Queued& q = driver.queued[0];
    EXPECT_EQ(q.kind, audio::kKindInstrument);
    EXPECT_EQ(q.index, 0);
    EXPECT_EQ(q.event.position, 22050);
    EXPECT_EQ(q.event.status, 0x93) << "on the object's MIDI channel";
    EXPECT_EQ(q.event.data1, 60);
    EXPECT_EQ(q.event.data2, 100);

    // Due within the latency from where the driver stands: only while its channel is processed.
    driver.position = 5000 + 22050;
    Play(kBar1 + kQuarter + 256, 0x91, 61, 100);
    EXPECT_EQ(driver.queued.size(), 1u);

    // From an input: at once.
    midi::SetRoutingSource(4);
    Play(kBar1, 0x91, 62, 100);
    midi::SetRoutingSource(0);
    ASSERT_EQ(driver.queued.size(), 2u);
    EXPECT_EQ(driver.queued[1].event.position, audio::kImmediateEvent);
}

TEST_F(InstrumentDeliveryTest, WithoutAPlayingDriverEventsGoAtOnce) {
    driver.playing = false;
    EXPECT_EQ(audio::config::InstrumentSampleTime(kBar1 + kQuarter), int32_t(0x80000001u));
    EXPECT_EQ(audio::config::InstrumentSampleNow(), 0);
    Play(kBar1 + kQuarter, 0x90, 60, 100);
    ASSERT_EQ(driver.queued.size(), 1u);
    EXPECT_EQ(driver.queued[0].event.position, audio::kImmediateEvent);
}

// While the mixer sends a strip change itself, a controller passes through the Audio Object without
// being applied to the strip again.
TEST_F(InstrumentDeliveryTest, TheMixersOwnStripChangesAreNotAppliedTwice) {
    uint8_t* record = audio::config::AudioObjectChannelRecord(object);
    ASSERT_NE(record, nullptr);
    record[audio::config::chn::kVolume] = 100;
    audio::config::MixerStripChangeDepth() = 1;
    Play(kBar1, 0xB0, 7, 20);
    EXPECT_EQ(record[audio::config::chn::kVolume], 100);
    audio::config::MixerStripChangeDepth() = 0;
    Play(kBar1, 0xB0, 7, 20);
    EXPECT_EQ(record[audio::config::chn::kVolume], 20);
    EXPECT_TRUE(driver.queued.empty()) << "volume is the strip's, not the plug-in's";
}

// What the instrument channel's driver state took: (parameter, value), on the GUI thread.
std::vector<std::pair<int, int32_t>> g_levels;
void TakeLevel(intptr_t, int parameter, int32_t value, int32_t) {
    g_levels.emplace_back(parameter, value);
}

// A ride played on the engine thread while the GUI thread runs its audio idle passes: the
// record follows every move, the driver state takes whole values only from the idle pass, and
// the pass after the ride leaves it at the ride's last value.
TEST_F(InstrumentDeliveryTest, AVolumeRidePlayedOnTheEngineThreadReachesTheDriverFromTheIdlePass) {
    uint8_t* record = audio::config::AudioObjectChannelRecord(object);
    ASSERT_NE(record, nullptr);
    record[audio::config::chn::kUse] = 1;
    record[audio::config::chn::kPan] = 64;
    audio::AudioDriverSlot* slot = audio::AudioDriverSlotByFamily(kFamily);
    slot->counts[audio::kListInstrument] = 1;
    audio::AudioChannelStateListAlloc(slot, audio::kListInstrument, 1, audio::kRecordSizeInstrument,
                                      audio::kTypeInstrument);
    audio::AudioChannelState* state = audio::AudioDriverChannelState(slot, audio::kTypeInstrument, 0);
    ASSERT_NE(state, nullptr);
    state->param = TakeLevel;
    audio::config::AudioStripPlayedReset();
    g_levels.clear();

    std::atomic<bool> done{false};
    std::thread engine([&] {
        for (int k = 0; k < 5000; ++k)
            Play(kBar1, 0xB0, 7, uint8_t(k % 128));
        Play(kBar1, 0xB0, 10, 20);
        Play(kBar1, 0xB0, 7, 77);
        done.store(true);
    });
    while (!done.load())
        audio::AudioIdle(false);
    engine.join();
    audio::AudioIdle(false);
    EXPECT_EQ(record[audio::config::chn::kVolume], 77);
    ASSERT_GE(g_levels.size(), 2u);
    for (const auto& [parameter, value] : g_levels)
        EXPECT_LT(value, 128) << parameter;
    EXPECT_EQ(g_levels[g_levels.size() - 2], (std::pair<int, int32_t>{10, 20}));
    EXPECT_EQ(g_levels.back(), (std::pair<int, int32_t>{7, 77}));
    g_levels.clear();
    audio::AudioIdle(false);
    EXPECT_TRUE(g_levels.empty()) << "nothing is pushed twice";
}

// The same ride with an audio block thread that takes the marks at each block, while the GUI
// thread runs its idle passes and holds the driver states between them, rewriting the state's
// parameter entry as a configuration pass does (the block must stay off the state meanwhile).
// With the GUI's passes stopped, the blocks alone bring the ride's last values to the state.
TEST_F(InstrumentDeliveryTest, AVolumeRideReachesTheDriverFromTheAudioBlockBesideTheGuisHolds) {
    uint8_t* record = audio::config::AudioObjectChannelRecord(object);
    ASSERT_NE(record, nullptr);
    record[audio::config::chn::kUse] = 1;
    record[audio::config::chn::kPan] = 64;
    audio::AudioDriverSlot* slot = audio::AudioDriverSlotByFamily(kFamily);
    slot->counts[audio::kListInstrument] = 1;
    audio::AudioChannelStateListAlloc(slot, audio::kListInstrument, 1, audio::kRecordSizeInstrument,
                                      audio::kTypeInstrument);
    audio::AudioChannelState* state = audio::AudioDriverChannelState(slot, audio::kTypeInstrument, 0);
    ASSERT_NE(state, nullptr);
    state->param = TakeLevel;
    audio::config::AudioStripPlayedReset();
    g_levels.clear();

    std::atomic<bool> ridden{false}, stop{false};
    std::thread engine([&] {
        for (int k = 0; k < 5000; ++k)
            Play(kBar1, 0xB0, 7, uint8_t(k % 128));
        Play(kBar1, 0xB0, 10, 20);
        Play(kBar1, 0xB0, 7, 77);
        ridden.store(true);
    });
    std::thread blocks([&] {
        while (!stop.load())
            audio::config::AudioStripPlayedBlock();
    });
    size_t seen = 0;
    while (!ridden.load()) {
        audio::AudioIdle(false);
        audio::config::AudioStripPlayedHold hold;
        state->param = TakeLevel;
        seen = g_levels.size();
    }
    engine.join();
    // Only blocks push from here on.
    while (audio::config::AudioStripPlayedPending())
        std::this_thread::yield();
    stop.store(true);
    blocks.join();
    EXPECT_LE(seen, g_levels.size());
    EXPECT_EQ(record[audio::config::chn::kVolume], 77);
    ASSERT_GE(g_levels.size(), 2u);
    for (const auto& [parameter, value] : g_levels)
        EXPECT_LT(value, 128) << parameter;
    EXPECT_EQ(g_levels[g_levels.size() - 2], (std::pair<int, int32_t>{10, 20}));
    EXPECT_EQ(g_levels.back(), (std::pair<int, int32_t>{7, 77}));
}

// The audio block's push allocates nothing: the levels of a marked channel and a waiting plug-in
// parameter go out without a heap allocation on the block's thread.
TEST_F(InstrumentDeliveryTest, TheAudioBlocksPushAllocatesNothing) {
    uint8_t* record = audio::config::AudioObjectChannelRecord(object);
    ASSERT_NE(record, nullptr);
    record[audio::config::chn::kUse] = 1;
    audio::AudioDriverSlot* slot = audio::AudioDriverSlotByFamily(kFamily);
    slot->counts[audio::kListInstrument] = 1;
    audio::AudioChannelStateListAlloc(slot, audio::kListInstrument, 1, audio::kRecordSizeInstrument,
                                      audio::kTypeInstrument);
    audio::AudioChannelState* state = audio::AudioDriverChannelState(slot, audio::kTypeInstrument, 0);
    ASSERT_NE(state, nullptr);
    int pushed = 0;
    static int* counter = nullptr;
    counter = &pushed;
    state->param = [](intptr_t, int, int32_t, int32_t) { ++*counter; };
    audio::config::AudioStripPlayedReset();
    Play(kBar1, 0xB0, 7, 33);
    ASSERT_TRUE(audio::config::AudioStripPlayedParameter(kFamily, 0, 0, 0, 5u << 24));
    test::StartCountingAllocations();
    audio::config::AudioStripPlayedBlock();
    EXPECT_EQ(test::StopCountingAllocations(), 0);
    EXPECT_GT(pushed, 0);
    EXPECT_FALSE(audio::config::AudioStripPlayedPending());
}

// A plug-in that notes each value it is set to and the thread that set it.
class NotingPlugin : public audio::PluginInterface {
public:
    int32_t SetParameter(int16_t i, int32_t v) override {
        sets.emplace_back(i, v);
        if (std::this_thread::get_id() != gui) ++off_gui;
        return 0;
    }
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
    std::vector<std::pair<int, int32_t>> sets;
    std::thread::id gui = std::this_thread::get_id();
    int off_gui = 0;
};

// A filter's cut-off ridden on the engine thread (plug-in events of insert 0 with fine values), with
// the insert's bypass, while the GUI thread runs its audio idle passes: the plug-in is set only
// from the GUI thread, in its parameter's steps, and the pass after the ride leaves the cut-off
// at the ride's last value and the insert as the ride's last bypass event left it.
TEST_F(InstrumentDeliveryTest, AFilterRidePlayedOnTheEngineThreadIsSetOnThePluginFromTheIdlePass) {
    using namespace audio::config;
    // An Input channel with an insert slot, shown by an audio object of its own.
    uint8_t* h = AudioConfigBlockOfFamily(kFamily);
    std::vector<uint8_t> input(size_t(AudioConfigRecordSizeOfType(kTypeInput)));
    AudioConfigRecordInit(h, input.data(), kTypeInput, 0);
    uint8_t* record = AudioConfigPutRecord(h, h, input.data());
    ASSERT_NE(record, nullptr);
    std::vector<uint8_t> ins(size_t(AudioConfigRecordSizeOfType(kTypeInsert)));
    AudioConfigRecordInit(AudioConfigBlockOfFamily(kFamily), ins.data(), kTypeInsert, 0);
    ASSERT_NE(AudioConfigPutRecord(AudioConfigBlockOfFamily(kFamily), record, ins.data()), nullptr);
    h = AudioConfigBlockOfFamily(kFamily);
    record = AudioConfigFind(h, nullptr, kTypeInput, 0);
    ASSERT_NE(record, nullptr);
    const int number = AudioConfigSlotOf(h, record) + 1;
    const song::Addr input_slot = environment::EnvCreateObject(17, -1, -1, 0);
    ASSERT_NE(input_slot, 0u);
    uint8_t* input_object = s->ptr(song::ReadU32(s, input_slot));
    input_object[147] = kFamily;
    platform::put_le16(input_object + 142, uint16_t(number));
    record = AudioObjectChannelRecord(input_object);
    ASSERT_NE(record, nullptr);
    uint8_t* slot_record = AudioConfigSubItem(record, kTypeInsert, 0);
    ASSERT_NE(slot_record, nullptr);
    platform::put_le16(slot_record + ins::kPlugin, 0);
    platform::put_le16(slot_record + ins::kParamCount, 1);
    record[chn::kUse] = 1;
    audio::AudioDriverSlot* slot = audio::AudioDriverSlotByFamily(kFamily);
    slot->counts[audio::kListInput] = 1;
    audio::AudioChannelStateListAlloc(slot, audio::kListInput, 1, audio::kRecordSizeInput, audio::kTypeInput);
    audio::AudioChannelState* state = audio::AudioDriverChannelState(slot, audio::kTypeInput, 0);
    ASSERT_NE(state, nullptr);
    NotingPlugin plugin;
    audio::InsertRecord insert;
    insert.channel = state;
    insert.instance = &plugin;
    insert.param_count = 1;
    insert.params = {audio::InsertParam{0, 1000}};
    state->insert_lists[0] = &insert;
    AudioStripPlayedReset();

    constexpr uint32_t kPerStep = 0x7f000000u / 1000u;
    auto cutoff = [&](uint32_t step) {
        const uint32_t v = step * kPerStep;
        const uint8_t e[18] = {0x51, 0,    0,    0,          uint8_t(0x80 | v >> 24), 0,    uint8_t(v >> 16),
                               0,    0,    0xBB, uint8_t(v), uint8_t(v >> 8),         0xff, 0xff,
                               0xff, 0x7f, 0,    0};
        midi::SetRoutingBudget(midi::kRoutingBudget);
        midi::DispatchToObjectProcessor(e, input_object);
    };
    auto bypass = [&](uint8_t on) {
        const uint8_t e[12] = {0xB0, 0, 0, 0, on, 56, 0xff, 0xff, 0xff, 0x7f, 0, 0};
        midi::SetRoutingBudget(midi::kRoutingBudget);
        midi::DispatchToObjectProcessor(e, input_object);
    };
    std::atomic<bool> done{false};
    std::thread engine([&] {
        for (uint32_t k = 0; k < 5000; ++k) {
            cutoff(k % 1000);
            if (k % 250 == 0) bypass(uint8_t((k / 250) & 1));
        }
        cutoff(777);
        bypass(1);
        done.store(true);
    });
    while (!done.load())
        audio::AudioIdle(false);
    engine.join();
    audio::AudioIdle(false);
    state->insert_lists[0] = nullptr;
    EXPECT_EQ(plugin.off_gui, 0);
    ASSERT_FALSE(plugin.sets.empty());
    for (const auto& [index, value] : plugin.sets)
        EXPECT_TRUE(index == 0 ? (value == 0 || value == 1) : (index == 1 && value >= 0 && value < 1000))
            << index << " " << value;
    EXPECT_EQ(insert.params[0].value, 777u);
    EXPECT_EQ(insert.on_off, 1);
    EXPECT_EQ(platform::le16(slot_record + ins::kBypass), 1);
    plugin.sets.clear();
    audio::AudioIdle(false);
    EXPECT_TRUE(plugin.sets.empty()) << "nothing is set twice";
}

// The instrument of an instrument channel is its insert 0 (in the channel's slot table where it
// has room, else its record follows the channel's): its parameters played into the channel's audio
// object (plug-in events of insert 0) are set on the running instrument at the next block, while
// its notes go to the channel's queue.
TEST_F(InstrumentDeliveryTest, PlayedParametersOfTheInstrumentInSlotZeroAreSetOnIt) {
    using namespace audio::config;
    uint8_t* h = AudioConfigBlockOfFamily(kFamily);
    std::vector<uint8_t> ins(size_t(AudioConfigRecordSizeOfType(kTypeInsert)));
    AudioConfigRecordInit(h, ins.data(), kTypeInsert, 0);
    ASSERT_NE(AudioConfigPutRecord(h, AudioObjectChannelRecord(object), ins.data()), nullptr);
    object = s->ptr(song::ReadU32(s, object_slot)); // the song moved behind the new record
    uint8_t* record = AudioObjectChannelRecord(object);
    ASSERT_NE(record, nullptr);
    uint8_t* slot_record = AudioConfigFind(AudioConfigBlockOfFamily(kFamily), record, kTypeInsert, 0);
    ASSERT_NE(slot_record, nullptr);
    platform::put_le16(slot_record + ins::kPlugin, 0);
    platform::put_le16(slot_record + ins::kParamCount, 2);
    record[chn::kUse] = 1;
    audio::AudioDriverSlot* slot = audio::AudioDriverSlotByFamily(kFamily);
    slot->counts[audio::kListInstrument] = 1;
    audio::AudioChannelStateListAlloc(slot, audio::kListInstrument, 1, audio::kRecordSizeInstrument,
                                      audio::kTypeInstrument);
    audio::AudioChannelState* state = audio::AudioDriverChannelState(slot, audio::kTypeInstrument, 0);
    ASSERT_NE(state, nullptr);
    NotingPlugin plugin;
    audio::InsertRecord instrument;
    instrument.channel = state;
    instrument.instance = &plugin;
    instrument.param_count = 2;
    instrument.params = {audio::InsertParam{0, 127}, audio::InsertParam{0, 127}};
    state->insert_lists[0] = &instrument;
    AudioStripPlayedReset();

    for (const auto& [index, value] : std::vector<std::pair<uint8_t, uint8_t>>{{0, 90}, {1, 33}}) {
        const uint8_t event[12] = {0x51, 0, 0, 0, value, index, 0xff, 0xff, 0xff, 0x7f, 0, 0};
        midi::SetRoutingBudget(midi::kRoutingBudget);
        midi::DispatchToObjectProcessor(event, object);
    }
    Play(kBar1 + kQuarter, 0x90, 60, 100);
    AudioStripPlayedBlock();
    state->insert_lists[0] = nullptr;
    EXPECT_EQ(plugin.sets, (std::vector<std::pair<int, int32_t>>{{1, 90}, {2, 33}}));
    EXPECT_EQ(driver.queued.size(), 1u) << "the note is the instrument's";
}

} // namespace
