// The plug-in lists of a driver slot built over a registry of 300 plug-ins (built-in, VST and
// DirectX, with mono, stereo and instrument formats), as every driver start builds them; and one
// insert made from a stored record and removed again; the parameter traffic: one send to an
// instance, and the audio idle's flush of 64 inserts with 8 pending parameters each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/engine/driver_startup.h"
#include "audio/engine/insert_slots.h"
#include "audio/engine/insert_traffic.h"
#include "audio/engine/plugin_interface.h"
#include "platform/core/byteorder.h"

namespace {

using namespace mizar::audio;

// Times calls into the audio engine with a stub driver and stub plug-ins, so the figures hold the
// engine's bookkeeping and no signal processing. Driver reports the registry size and hands out
// Plugin objects whose names, kinds and channel formats are computed from their number, so the
// registry is the same on every run. The benchmarks share the global driver slots: they reset
// them, attach a driver of their own, allocate channels where needed, and reset the slots again
// before that driver is destroyed. TrafficSetUp does this for the two parameter benchmarks in its
// constructor and destructor.
constexpr int kRegistry = 300;

class Plugin : public PluginInterface {
public:
    explicit Plugin(int n) : n_(n) {}
    int32_t PluginName(int16_t length, char* text) override {
        // Multiplying by 7919 scatters the names: plug-ins 1, 2 and 3 get 919, 838 and 757, so
        // number order is not name order. 7919 shares no factor with 1000, so the 300 names all
        // differ. The buffer must hold length + 1 characters, the last for the terminating zero.
        std::snprintf(text, size_t(length) + 1, "Plug %03d", (n_ * 7919) % 1000);
        return 0;
    }
    int32_t CanDo(int32_t selector) override {
        switch (selector) {
        case 513:
            return n_;
        case 514:
            // Splits the registry into 100 built-in plug-ins, 150 that answer 3 (numbers 100 to
            // 249) and 50 that answer 2.
            return n_ < 100 ? int32_t(kVendorBuiltin) : n_ < 250 ? 3 : 2;
        case 515:
            return 9;
        case 529:
            return n_ % 10 == 0;
        default:
            return 0;
        }
    }
    int32_t AcceptsChannels(int16_t in, int16_t out) override {
        // Multiples of ten, 30 of the 300, accept only zero inputs. Selector 529 is true for the
        // same numbers, so the two answers must change together. The others accept 1 to 1, 1 to 2
        // and 2 to 2, but refuse 2 to 1.
        if (n_ % 10 == 0) return in == 0 && out <= 2;
        return (in == 1 && out <= 2) || (in == 2 && out == 2);
    }
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}

private:
    int n_;
};

class Driver : public AudioDriver {
public:
    int32_t Query(int16_t selector) override { return selector == 15 ? kRegistry : 0; }
    PluginInterface* CreatePlugin(int32_t i) override { return new Plugin(i); }
    int32_t DeletePlugin(PluginInterface* p) override {
        delete p;
        return 0;
    }
    int32_t CreatePluginInstance(PluginInterface** out, int32_t i, int16_t, int16_t) override {
        *out = new Plugin(i);
        return 0;
    }
    int32_t ReleasePluginInstance(PluginInterface* p) override {
        delete p;
        return 0;
    }
    int32_t AttachToChannel(PluginInterface*, int16_t, int16_t, int16_t) override { return 0; }
};

std::string Category(PluginInterface* p) {
    // Selector 513 returns the plug-in's number, so plug-in 7 gives 7 % 5 = 2, Dynamics, and each
    // name covers 60 of the 300.
    static const char* const kNames[] = {"Reverb", "Delay", "Dynamics", "Filter", "Modulation"};
    return kNames[p->CanDo(513) % 5];
}

void BM_PluginListsBuild300(benchmark::State& state) {
    Driver d;
    AudioDriverSlotsReset();
    AudioDriverSlotSetDriver(kFamilyAsio, &d);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamilyAsio);
    PluginCategoryText() = Category;
    for (auto _ : state) {
        PluginListsBuild(slot);
        benchmark::DoNotOptimize(slot->plugin_mono.data());
    }
    // The counts are read before the reset, while the slot still holds the lists of the last pass.
    state.counters["mono"] = double(slot->mono_count);
    state.counters["stereo"] = double(slot->stereo_count);
    state.counters["instruments"] = double(slot->instrument_count);
    PluginCategoryText() = nullptr;
    AudioDriverSlotsReset();
}
BENCHMARK(BM_PluginListsBuild300)->Unit(benchmark::kMicrosecond);

void BM_InsertMadeAndRemoved(benchmark::State& state) {
    Driver d;
    AudioDriverSlotsReset();
    AudioDriverSlotSetDriver(kFamilyAsio, &d);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamilyAsio);
    slot->counts[kListInput] = 1;
    AudioChannelStateListAlloc(slot, kListInput, 1, kRecordSizeInput, kTypeInput);
    PluginListsBuild(slot);
    const uint8_t* e = SlotMonoList(slot).at(3);
    // A copy, so the slot's own list entry stays as built. The resize adds eight zeroed parameter
    // records and may move the buffer, so the total size and the parameter count are written only
    // after it.
    std::vector<uint8_t> record(e, e + pdesc::kRecordSize);
    record.resize(pdesc::kRecordSize + 8 * pdesc::kParamRecord, 0);
    mizar::platform::put_le32(record.data(), uint32_t(record.size()));
    mizar::platform::put_le16(record.data() + pdesc::kParamCount, 8);
    AudioChannelState* input = AudioDriverChannelState(slot, kTypeInput, 0);
    for (auto _ : state) {
        InsertRecord* r = InsertSetPlugin(input, nullptr, nullptr, record.data(), record.data());
        benchmark::DoNotOptimize(r);
        // Freed in the same pass, so inserts do not pile up and the time covers making and
        // removing together.
        InsertRecordFree(r);
    }
    AudioDriverSlotsReset();
}
BENCHMARK(BM_InsertMadeAndRemoved)->Unit(benchmark::kMicrosecond);

// A plug-in that takes parameters into the next block, as the engine's do.
class Scheduled : public PluginInterface {
public:
    int32_t ScheduleParameter(int16_t i, int32_t v, int32_t) override {
        // The mask keeps any index inside the 16 values: 17 would land on 1.
        values[i & 15] = v;
        return 0;
    }
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
    int32_t values[16] = {};
};

struct TrafficSetUp {
    static constexpr int kChannels = 16, kInsertsPerChannel = 4, kParams = 8;
    Driver d;
    AudioDriverSlot* slot = nullptr;
    // Sized once to 16 * 4 = 64 and never grown, because the inserts keep pointers to its
    // elements.
    std::vector<Scheduled> plugins = std::vector<Scheduled>(kChannels * kInsertsPerChannel);
    std::vector<InsertRecord*> inserts;
    TrafficSetUp() {
        AudioDriverSlotsReset();
        AudioDriverSlotSetDriver(kFamilyAsio, &d);
        slot = AudioDriverSlotByFamily(kFamilyAsio);
        slot->counts[kListInput] = kChannels;
        AudioChannelStateListAlloc(slot, kListInput, kChannels, kRecordSizeInput, kTypeInput);
        for (int c = 0; c < kChannels; ++c)
            for (int k = 0; k < kInsertsPerChannel; ++k) {
                auto* r = new InsertRecord;
                r->channel = AudioDriverChannelState(slot, kTypeInput, c);
                r->number = int16_t(k);
                r->instance = &plugins[size_t(c * kInsertsPerChannel + k)];
                r->param_count = kParams;
                r->params.resize(kParams, InsertParam{0, 127, 0, 0});
                // New inserts go in at the head, so a channel's list starts with number 3 and ends
                // with number 0.
                r->next = r->channel->insert_lists[0];
                r->channel->insert_lists[0] = r;
                inserts.push_back(r);
            }
    }
    ~TrafficSetUp() {
        for (InsertRecord* r : inserts) {
            // The inserts vector still reaches every record once the channel's list is dropped.
            // The links are cleared so each record is freed alone, and the instance because it
            // belongs to the plugins vector, not to the record.
            r->channel->insert_lists[0] = nullptr;
            r->next = nullptr;
            r->instance = nullptr;
            InsertRecordFree(r);
        }
        AudioDriverSlotsReset();
    }
};

void BM_InsertSendParameter(benchmark::State& state) {
    TrafficSetUp t;
    InsertRecord* r = t.inserts[0];
    int32_t v = 0;
    for (auto _ : state) {
        ++v;
        // Parameters cycle through 1 to 8: v = 7 sends 7 to parameter 8, v = 8 sends 8 to
        // parameter 1. The same parameter comes round with a value 8 further on (modulo 128), so
        // it never gets the same value twice running.
        benchmark::DoNotOptimize(InsertSendParameter(t.slot, r, 1 + (v & 7), v & 127, true, -1));
    }
}
BENCHMARK(BM_InsertSendParameter);

void BM_AudioSlotFlush64x8(benchmark::State& state) {
    TrafficSetUp t;
    for (auto _ : state) {
        state.PauseTiming();
        // Pending marks are set on the parameter, its insert and the slot before every flush, with
        // the clock stopped, so each timed call starts with the full load.
        for (InsertRecord* r : t.inserts) {
            r->state |= kInsertPending;
            for (InsertParam& p : r->params)
                p.flags |= kParamSendPending;
        }
        t.slot->flags16 |= 1;
        state.ResumeTiming();
        AudioSlotFlushParameters(t.slot);
    }
    // The number of parameters marked per pass, 64 * 8 = 512, worked out from the set-up and not
    // counted during the flush.
    state.counters["sends"] = double(t.inserts.size() * TrafficSetUp::kParams);
}
BENCHMARK(BM_AudioSlotFlush64x8)->Unit(benchmark::kMicrosecond);

} // namespace
