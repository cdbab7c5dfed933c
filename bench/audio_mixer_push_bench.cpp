// A fader event applied to a channel record, and the value push of a family of 64 channels with
// 8 inserts, 2 sends and an EQ band each, in microseconds against the 10 ms idle tick; the same
// through a driver slot: the event to its states, and the whole apply pass (recount, refresh,
// sub-state updates, push).
#include <benchmark/benchmark.h>

#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/insert_slots.h"
#include "audio/engine/plugin_interface.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "audio/mixer/config_push.h"
#include "audio/mixer/midi_strip.h"
#include "audio/mixer/played_levels.h"
#include "audio/mixer/solo.h"
#include "audio/mixer/strip_params.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar::audio::config;

namespace {

// Builds a song with one family of channel records, then times how values get from a record, or
// from a played event, to the parameter sinks. Some runs push straight from the records; the
// others add DriverSide, which gives the family a driver slot whose states all end in Sink.
// PlayedRide supplies the objects that played events arrive on. The order is fixed: make_song()
// first, then DriverSide, then a full apply pass, and only then the timed loop. The song, the
// configuration and the driver slots are shared by all benchmarks here, so each one rebuilds them.
constexpr int kFamily = 1;

// Makes a record with its initial values and inserts it below owner, or directly below the
// family's block when owner is null.
void Put(int type, int index, uint8_t* owner) {
    uint8_t* h = AudioConfigBlockOfFamily(kFamily);
    std::vector<uint8_t> r(size_t(AudioConfigRecordSizeOfType(type)));
    AudioConfigRecordInit(h, r.data(), type, index);
    AudioConfigPutRecord(h, owner ? owner : h, r.data());
}
// Looks the record up on every call. make_song() relies on this: it asks again for each Put, so no
// record address is held across an insertion.
uint8_t* Track(int c) {
    return AudioConfigFind(AudioConfigBlockOfFamily(kFamily), nullptr, kTypeTrack, c);
}

void make_song() {
    // The static's initialiser runs once per process, while everything below it runs for each
    // benchmark and gives it a new song.
    static bool ready = [] {
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestAnswers({});
        return true;
    }();
    (void)ready;
    mizar::song::ResetSongModel();
    ResetAudioConfig();
    // Reports every slot as present and nothing more. DriverSide puts its own function here, and
    // the next make_song() puts this one back.
    AudioConfig().driver.slot = [](int, AudioConfigSlotInfo* info) {
        info->present = true;
        return true;
    };
    mizar::song::CreateNewSong(4 << 20);
    AudioConfigBlockGetOrCreate(kFamily);
    // The channels must exist before their sub-records, which need an owner. In all there are 64
    // channels and 64 * 11 = 704 sub-records.
    for (int c = 0; c < 64; ++c)
        Put(kTypeTrack, c, nullptr);
    for (int c = 0; c < 64; ++c) {
        for (int i = 0; i < 8; ++i)
            Put(kTypeInsert, i, Track(c));
        Put(kTypeSend, 0, Track(c));
        Put(kTypeSend, 1, Track(c));
        Put(kTypeEq, 0, Track(c));
    }
}

// Takes a value and drops it; DoNotOptimize keeps the compiler from removing the work that led to
// it.
void Sink(intptr_t state, int, int32_t value, int32_t) {
    benchmark::DoNotOptimize(state + value);
}

void FaderEventApplied(benchmark::State& state) {
    make_song();
    uint8_t* h = AudioConfigBlockOfFamily(kFamily);
    uint8_t* c = Track(17);
    AudioParamSink main{Sink, 1};
    int v = 0;
    for (auto _ : state) {
        // Controller 7 is MIDI channel volume. The value steps through 0 to 127 and wraps, so each
        // event differs from the last.
        AudioFaderApplyToRecord(h, c, 7, v = (v + 1) & 127);
        // The empty targets leave out the sends and the EQ; only the main sink is given.
        AudioChannelPushValues(main, h, c, kTypeTrack, kPushMono, false, -1, {});
    }
}

void FamilyPush64Channels(benchmark::State& state) {
    make_song();
    uint8_t* h = AudioConfigBlockOfFamily(kFamily);
    // The sinks match what make_song() gives each channel, two sends and one EQ band, and each has
    // its own state number.
    AudioParamSink main{Sink, 1}, sends[2] = {{Sink, 2}, {Sink, 3}}, eq[1] = {{Sink, 4}};
    AudioPushTargets t{sends, 2, eq, 1};
    // Looked up once, outside the timing. The pointers stay usable because the loop inserts no
    // records.
    std::vector<uint8_t*> channels;
    for (int c = 0; c < 64; ++c)
        channels.push_back(Track(c));
    for (auto _ : state) {
        // Solo is worked out once for the whole family, before any channel is pushed, and is part
        // of the time measured.
        AudioSoloRecompute(h, nullptr, false);
        for (uint8_t* c : channels)
            AudioChannelPushValues(main, h, c, kTypeTrack, kPushMono, true, -1, t);
    }
}

// A slot of the family whose 64 Track states and their sends, EQ bands and inserts take every
// value; one audio object on each channel puts it in use.
struct DriverSide {
    // The slot keeps the address of this member. The destructor's body resets the slots before the
    // member itself is destroyed.
    mizar::audio::AudioDriver driver;
    DriverSide() {
        namespace a = mizar::audio;
        // Needs the records that make_song() built, as do the lookups below.
        put_flags();
        for (int c = 0; c < 64; ++c) {
            // Objects store the channel's slot number counted from 1, so slot 0 is written as 1.
            const int number = AudioConfigSlotOf(AudioConfigBlockOfFamily(kFamily), Track(c)) + 1;
            mizar::song::SongArena* s = mizar::song::CurrentSong();
            mizar::song::Addr a = mizar::environment::EnvCreateObject(17, -1, -1, 0);
            // The address returned is that of a 32-bit entry, which in turn holds the address of
            // the object.
            uint8_t* o = s->ptr(mizar::song::ReadU32(s, a));
            // Byte 147 takes the family and the 16 bits at 142 the channel number; PlayedRide
            // fills the same two places.
            o[147] = kFamily;
            mizar::platform::put_le16(o + 142, uint16_t(number));
        }
        a::AudioDriverSlotsReset();
        a::AudioDriverSlotSetDriver(kFamily, &driver);
        a::AudioDriverSlot* slot = a::AudioDriverSlotByFamily(kFamily);
        // The count and the length of the list allocated next must agree.
        slot->counts[a::kListTrack] = 64;
        a::AudioChannelStateListAlloc(slot, a::kListTrack, 64, a::kRecordSizeTrack, a::kTypeTrack);
        // Each state gets the sink, so every value pushed to a channel has somewhere to go.
        for (a::AudioChannelState* c = slot->lists[a::kListTrack]; c; c = c->next)
            c->param = Sink;
        // Serves both EQ and insert states: it sets the sink and returns 1 when there is a record,
        // 0 when the record is null.
        auto keep = [](a::AudioDriverSlot*, a::AudioSubState* st, const uint8_t* r) -> int32_t {
            st->param = Sink;
            return r ? 1 : 0;
        };
        slot->eq_state = keep;
        slot->insert_state = keep;
        // Sends are called with one more argument, so they need a function of their own that does
        // the same.
        slot->send_state = [](a::AudioDriverSlot*, a::AudioSubState* st, const uint8_t* r,
                              int16_t) -> int32_t {
            st->param = Sink;
            return r ? 1 : 0;
        };
        // The limits equal the numbers of sub-records in make_song(), so none of them lies beyond
        // what the slot offers.
        AudioConfig().driver.slot = [](int, AudioConfigSlotInfo* info) {
            info->present = info->has_driver = true;
            info->max_sends = 2;
            info->max_inserts = 8;
            info->max_eq = 1;
            return true;
        };
    }
    ~DriverSide() {
        // The sub-states are cleared while the slot can still be found; after the reset this
        // lookup would come too late.
        AudioSlotSubStatesClear(mizar::audio::AudioDriverSlotByFamily(kFamily));
        mizar::audio::AudioDriverSlotsReset();
        mizar::audio::AudioDriverChainRebuild();
    }
    static void put_flags() {
        uint8_t* h = AudioConfigBlockOfFamily(kFamily);
        // Adds bits 25, 27 and 29, together 0x2A000000, and leaves the other flags as they are.
        mizar::platform::put_le32(h + hdr::kFlags,
                                  mizar::platform::le32(h + hdr::kFlags) | 1u << 25 | 1u << 27 | 1u << 29);
        // The eight inserts of each channel get the plug-in values 0 to 7 in order.
        for (int c = 0; c < 64; ++c)
            for (int i = 0; i < 8; ++i)
                mizar::platform::put_le16(AudioConfigSubItem(Track(c), kTypeInsert, i) + ins::kPlugin,
                                          uint16_t(i));
    }
};

void FaderEventToDriverStates(benchmark::State& state) {
    make_song();
    DriverSide side;
    // This first pass, with 1 as its second argument, runs before the loop so that its cost is not
    // in the figures.
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    uint8_t* h = AudioConfigBlockOfFamily(kFamily);
    uint8_t* c = Track(17);
    mizar::audio::AudioDriverSlot* slot = mizar::audio::AudioDriverSlotByFamily(kFamily);
    int v = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioFaderEventApply(slot, h, c, 7, v = (v + 1) & 127));
}

void ApplyPass64Channels(benchmark::State& state) {
    make_song();
    DriverSide side;
    // The first pass takes 1 and the timed ones 0. No record changes between the timed passes, so
    // they measure an unchanged configuration.
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioConfigApplyToDrivers(kFamily, 0, nullptr, 0));
}

// A volume ride played on every channel at once: what the engine thread spends per controller
// (the record's byte and the channel's mark), and the idle pass that pushes the 64 marked
// channels to their states.
struct PlayedRide {
    // One zeroed stand-alone object of 160 bytes per channel, outside the song, with only family
    // and channel number filled in.
    std::vector<std::vector<uint8_t>> objects;
    PlayedRide() {
        for (int c = 0; c < 64; ++c) {
            std::vector<uint8_t> o(160, 0);
            o[147] = kFamily;
            mizar::platform::put_le16(
                o.data() + 142, uint16_t(AudioConfigSlotOf(AudioConfigBlockOfFamily(kFamily), Track(c)) + 1));
            objects.push_back(std::move(o));
        }
    }
    // Played events are followed by at least the list's end unit.
    void Play(int c, int value) {
        // The status is in byte 0, the value in byte 4 and the controller in byte 5: value 100
        // gives B0 00 00 00 64 07. The end unit follows at once.
        const uint8_t event[12] = {0xB0, 0, 0, 0, uint8_t(value), 7, 0xff, 0xff, 0xff, 0x7f};
        benchmark::DoNotOptimize(StripControllerInput(objects[size_t(c)].data(), event, Track(c)));
    }
};

void PlayedControllerOnTheEngineThread(benchmark::State& state) {
    make_song();
    PlayedRide ride;
    // Record and object are looked up before the loop, so the time per event has no search in it,
    // unlike a call of Play().
    uint8_t* c = Track(17);
    const uint8_t* object = ride.objects[17].data();
    int v = 0;
    for (auto _ : state) {
        const uint8_t event[12] = {0xB0, 0, 0, 0, uint8_t(v = (v + 1) & 127), 7, 0xff, 0xff, 0xff, 0x7f};
        benchmark::DoNotOptimize(StripControllerInput(const_cast<uint8_t*>(object), event, c));
    }
    // Clears what was played, so that no mark is left for the next benchmark, which builds a new
    // song.
    AudioStripPlayedReset();
}

// The audio block's start that hands a ride on 64 channels to their driver states.
void PlayedRideAudioBlock64Channels(benchmark::State& state) {
    make_song();
    DriverSide side;
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    PlayedRide ride;
    int v = 0;
    for (auto _ : state) {
        // Playing the 64 events only prepares the block, so it is kept out of the time.
        state.PauseTiming();
        // Changes once per iteration, so every channel is marked with a value it did not have
        // before.
        v = (v + 1) & 127;
        for (int c = 0; c < 64; ++c)
            ride.Play(c, v);
        state.ResumeTiming();
        AudioStripPlayedBlock();
    }
    AudioStripPlayedReset();
}

// A plug-in that takes every value.
class Taker : public mizar::audio::PluginInterface {
public:
    int32_t SetParameter(int16_t, int32_t v) override {
        benchmark::DoNotOptimize(v);
        return 0;
    }
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
};

// A plug-in event with its fine value (a filter's cut-off ride) for insert 0 of a channel.
void PlayCutoff(uint8_t* object, uint8_t* channel, uint32_t step) {
    // The step is scaled so that 999 gives 2,128,575,294, below 0x7f000000. That leaves the top
    // bit of the first byte free for the 0x80 added below.
    const uint32_t v = step * (0x7f000000u / 1000u);
    // The 32-bit value is spread over bytes 4, 6, 11 and 10, highest first. Step 1 is 0x00208312
    // and gives 80, 20, 83 and 12 there.
    const uint8_t event[18] = {0x51, 0,   0,    0,          uint8_t(0x80 | v >> 24), 0,    uint8_t(v >> 16),
                               0,    0,   0xBB, uint8_t(v), uint8_t(v >> 8),         0xff, 0xff,
                               0xff, 0x7f};
    benchmark::DoNotOptimize(StripControllerInput(object, event, channel));
}

void PlayedPluginParameterOnTheEngineThread(benchmark::State& state) {
    make_song();
    PlayedRide ride;
    uint8_t* c = Track(17);
    // Insert 0 is the one PlayCutoff() addresses, so its plug-in value is set before the first
    // event.
    mizar::platform::put_le16(AudioConfigSubItem(c, kTypeInsert, 0) + ins::kPlugin, 0);
    uint32_t v = 0;
    for (auto _ : state)
        PlayCutoff(ride.objects[17].data(), c, v = (v + 1) % 1000);
    AudioStripPlayedReset();
}

// The audio block's start that sets a played parameter on the plug-in of each of 64 channels.
void PlayedParametersAudioBlock64Channels(benchmark::State& state) {
    namespace a = mizar::audio;
    make_song();
    DriverSide side;
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    PlayedRide ride;
    // Both vectors get their full size here and must not grow later, since the records point into
    // the first and the channel states into the second.
    std::vector<Taker> plugins(64);
    std::vector<a::InsertRecord> inserts(64);
    a::AudioDriverSlot* slot = a::AudioDriverSlotByFamily(kFamily);
    for (int c = 0; c < 64; ++c) {
        mizar::platform::put_le16(AudioConfigSubItem(Track(c), kTypeInsert, 0) + ins::kPlugin, 0);
        a::InsertRecord& r = inserts[size_t(c)];
        r.channel = a::AudioDriverChannelState(slot, kTypeTrack, c);
        r.instance = &plugins[size_t(c)];
        r.param_count = 1;
        r.params = {a::InsertParam{0, 1000}};
        // Links the record to the channel state, so that the block finds the plug-in. The slot
        // does not own it.
        r.channel->insert_lists[0] = &r;
    }
    uint32_t v = 0;
    for (auto _ : state) {
        state.PauseTiming();
        v = (v + 1) % 1000;
        for (int c = 0; c < 64; ++c)
            PlayCutoff(ride.objects[size_t(c)].data(), Track(c), v);
        state.ResumeTiming();
        AudioStripPlayedBlock();
    }
    // Unlinked by hand because the vectors are destroyed before side, whose destructor still works
    // on the slot and would meet dangling pointers.
    for (a::InsertRecord& r : inserts)
        r.channel->insert_lists[0] = nullptr;
    AudioStripPlayedReset();
}

} // namespace

// Without a unit the library reports nanoseconds, which suits a single event; the passes over 64
// channels use microseconds.
BENCHMARK(PlayedPluginParameterOnTheEngineThread);
BENCHMARK(PlayedParametersAudioBlock64Channels)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlayedControllerOnTheEngineThread);
BENCHMARK(PlayedRideAudioBlock64Channels)->Unit(benchmark::kMicrosecond);
BENCHMARK(FaderEventToDriverStates)->Unit(benchmark::kMicrosecond);
BENCHMARK(ApplyPass64Channels)->Unit(benchmark::kMicrosecond);
BENCHMARK(FaderEventApplied)->Unit(benchmark::kMicrosecond);
BENCHMARK(FamilyPush64Channels)->Unit(benchmark::kMicrosecond);
