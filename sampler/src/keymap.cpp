/*
 * Works out what each key of an instrument plays and hands that table to the voices without a
 * lock. SamplerBuildKeyMap fills a fresh table from the zone list, swaps it in, then relinks the
 * group chains and gives the zones their layers. Readers bracket their use with
 * SamplerKeyMapAcquire and SamplerKeyMapRelease, and the shared reader count keeps a replaced
 * table alive until they are done. A table is rebuilt only where SamplerKeyMapAllocate has put one
 * before. The built-in sine instrument goes through the same steps.
 */
#include "sampler/keymap.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

namespace {

bool single_output(uint8_t output) {
    return output >= 5 && output <= 10;
}

// Pan lowers the far side and leaves the near one as it is: p = -50 halves right, p = 100 silences
// left, 0 changes neither.
void apply_pan(int32_t p, float& left, float& right) {
    if (p < 0) right = float(p + 100) * right / 100.f;
    if (p > 0) left = float(100 - p) * left / 100.f;
}

// Exchanges the published table and frees the old one once the readers that may hold it are gone.
void publish(SamplerInstrument* in, SamplerKeyMap* map) {
    SamplerKeyMap* old = in->key_map.exchange(map);
    if (!old) return;
    // The count does not tell readers of the old table from readers of the new one, so both
    // prolong the wait. A thread that gets here while it holds an acquire of its own would wait
    // forever.
    while (in->key_map_readers.load() != 0)
        std::this_thread::yield();
    delete old;
}

// 2^(n / 12) from whole octaves and a table of the twelve steps within one.
double semitones(int32_t n) {
    static const auto steps = [] {
        std::array<double, 12> t{};
        for (int i = 0; i < 12; ++i)
            t[size_t(i)] = std::pow(2.0, i / 12.0);
        return t;
    }();
    // Rounds down for negative n too, so that the table index stays within 0 to 11: n = -1 gives
    // octave -1 and index 11, n = -12 gives octave -1 and index 0.
    const int32_t octave = n >= 0 ? n / 12 : -((11 - n) / 12);
    return std::ldexp(steps[size_t(n - octave * 12)], octave);
}

// With a null map the walk still trims zone bounds to the sample length and counts the trigger
// zones, which SamplerBuildKeyMap relies on when there is no table to fill.
void fill_entries(SamplerInstrument* in, SamplerKeyMap* map) {
    int32_t counts[kKeyMapKeys] = {};
    int32_t release_zones = 0, trigger2_zones = 0;
    for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next) {
        auto* z = static_cast<SamplerZone*>(o);
        // A zone of a deleted group plays on as if it had no group: the group's volume, key range,
        // pan and trigger no longer count.
        SamplerGroup* g = z->group && !z->group->deleted() ? z->group : nullptr;
        SamplerSample* s = z->sample;
        if (z->deleted() || !s || !s->HasAudio()) continue;
        const int32_t low = z->u8(zone::kKeyLow), high = z->u8(zone::kKeyHigh);
        // What does not change from key to key is computed once per zone.
        const double base_db = z->s8(zone::kVolume) + (g ? g->s8(group::kVolume) : 0);
        const float base_gain = float(std::pow(10.0, base_db / 20.0));
        // SamplerPitchRatio divides, so the cents go in negated: a coarse tune of 1 passes -100
        // and raises the rate by the factor 2^(1/12).
        const double zone_rate = SamplerPitchRatio(
            double(s->u32(sample::kRate)), -(z->s8(zone::kFineTune) + z->s8(zone::kCoarseTune) * 100.0));
        const double loop_factor = std::pow(2.0, z->s8(zone::kLoopTune) / 1200.0);
        for (int32_t key = low; key <= high && key < kKeyMapKeys; ++key) {
            if (g && (key < g->u8(group::kKeyLow) || key > g->u8(group::kKeyHigh))) continue;
            // The last slot of a row is kept for the null zone that ends it. Zones that come later
            // in the list than a full row allows are left out for that key.
            if (counts[key] >= kKeyMapEntries - 1) continue;
            const uint32_t frames = s->frames();
            // The file may have become shorter than the zone expects. With 1000 frames, start
            // 1100, end 1200 and loop 1150 to 1190, the zone gets start 0, end 1000 and an empty
            // loop at 1000.
            if (frames < z->u32(zone::kSampleEnd)) {
                z->set_u32(zone::kSampleEnd, frames);
                if (z->u32(zone::kSampleStart) > frames) z->set_u32(zone::kSampleStart, 0);
                if (z->u32(zone::kLoopEnd) > frames) z->set_u32(zone::kLoopEnd, frames);
                if (z->u32(zone::kLoopStart) > z->u32(zone::kLoopEnd))
                    z->set_u32(zone::kLoopStart, z->u32(zone::kLoopEnd));
            }
            float left = base_gain;
            // The scale adds its full decibels at the lowest key and fades to none at the highest:
            // for keys 60 to 72 and scale 12, key 60 gets +12, key 66 +6 and key 72 +0. A zone of
            // one key takes range 1 and so the full amount.
            if (int32_t scale = z->s8(zone::kScale)) {
                int32_t range = high - low;
                if (range == 0) range = 1;
                const double db = base_db + double(scale) * double(range - (key - low)) / double(range);
                left = float(std::pow(10.0, db / 20.0));
            }
            float right = left;
            bool zone_pan = true, group_pan = true;
            if (g && single_output(g->u8(group::kOutput))) zone_pan = group_pan = false;
            // A zone with an output of its own overrides what the group's output decided, for the
            // group's pan as well as its own.
            if (z->u8(zone::kFlags) & zone::kOwnOutput) zone_pan = group_pan = z->u8(zone::kOutput) <= 4;
            if (zone_pan) apply_pan(z->s8(zone::kPan), left, right);
            if (g && group_pan) apply_pan(g->s8(group::kPan), left, right);
            // Counted per key, not per zone: a zone that fills entries on 12 keys adds 12.
            if (g && g->u8(group::kTrigger) == 1) ++release_zones;
            if (g && g->u8(group::kTrigger) == 2) ++trigger2_zones;
            // Key 72 on a zone with key note 60 gives offset 12 and twice the rate; with kPitchOff
            // the offset is 0, so the key does not change the rate.
            const int32_t offset = (z->u8(zone::kFlags) & zone::kPitchOff) ? 0 : key - z->s8(zone::kKeyNote);
            const double rate = zone_rate * semitones(offset);
            const double loop_rate = rate * loop_factor;
            if (map) map->keys[key][counts[key]] = {z, left, right, float(rate), float(loop_rate)};
            ++counts[key];
        }
    }
    // Readers find the end of a row by this null zone. The limit above keeps the index inside the
    // row.
    if (map)
        for (int key = 0; key < kKeyMapKeys; ++key)
            map->keys[key][counts[key]].zone = nullptr;
    in->release_trigger_zones = release_zones;
    in->trigger2_zones = trigger2_zones;
}

// Turns the select_group links into the chain_next ring that SamplerAdvanceGroupChains follows.
// From A, with A selecting B and B selecting C, the walk links B to A, C to B and A to C. The walk
// of a later group may set some of these links anew.
void build_chains(SamplerInstrument* in) {
    constexpr int kMaxChainSteps = 100;
    int32_t by_note = 0, chained = 0;
    for (SamplerObject* o = in->heads[kKindGroup]; o; o = o->next) {
        auto* g = static_cast<SamplerGroup*>(o);
        SamplerGroupUpdateSelectMask(g);
        if (g->select_mask & (1u << group::kSelectNote_)) ++by_note;
        if (!(g->select_mask & (1u << group::kSelectGroup))) {
            g->enabled = true;
            continue;
        }
        ++chained;
        if (!g->select_group) {
            g->enabled = true;
            continue;
        }
        // Each group reached links back to the one it was reached from; the start links to the last.
        SamplerGroup* prev = g;
        SamplerGroup* last = nullptr;
        SamplerGroup* cur = g->select_group;
        // The walk ends at a missing link, back at the start, or at a group that selects itself.
        // The step limit ends a circle that does not pass through g, such as A, B, C, B.
        for (int step = 0; cur && cur != g && cur != prev && step < kMaxChainSteps; ++step) {
            cur->chain_next = prev;
            last = cur;
            prev = cur;
            cur = cur->select_group;
        }
        if (last) g->chain_next = last;
        // Within a chain, a group that selects itself starts enabled and the others wait for their
        // turn.
        g->enabled = g->select_group == g;
    }
    in->note_selected_groups = by_note;
    in->chained_groups = chained;
}

// First fit: a zone takes the lowest layer in which all its keys are free. Zones 0-60, 50-70 and
// 61-80, placed in that order, get layers 0, 1 and 0. A zone that fits no layer keeps the number
// it had.
void assign_layers(SamplerInstrument* in) {
    auto free_map = std::make_unique<bool[]>(kKeyMapLayers * kKeyMapKeys);
    auto place = [&](SamplerZone* z) {
        const int32_t low = z->u8(zone::kKeyLow),
                      high = std::min<int32_t>(z->u8(zone::kKeyHigh), kKeyMapKeys - 1);
        for (int layer = 0; layer < kKeyMapLayers; ++layer) {
            bool* row = &free_map[size_t(layer) * kKeyMapKeys];
            bool taken = false;
            for (int32_t k = low; k <= high && !taken; ++k)
                taken = row[k];
            if (taken) continue;
            for (int32_t k = low; k <= high; ++k)
                row[k] = true;
            z->layer = uint8_t(layer);
            return;
        }
    };
    for (SamplerObject* g = in->heads[kKindGroup]; g; g = g->next)
        for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next) {
            auto* z = static_cast<SamplerZone*>(o);
            if (z->group == g && !z->deleted()) place(z);
        }
    // Zones without a group come last, so they fill the gaps that the grouped ones leave.
    for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next) {
        auto* z = static_cast<SamplerZone*>(o);
        if (!z->group && !z->deleted()) place(z);
    }
}

} // namespace

// Positive cents make the result smaller: 1200 cents turn 44100 into 22050.
double SamplerPitchRatio(double x, double cents) {
    return x / std::pow(2.0, cents / 1200.0);
}

void SamplerBuildKeyMap(SamplerInstrument* in) {
    if (in->key_map.load()) {
        auto* map = new (std::nothrow) SamplerKeyMap();
        if (map) {
            // Filled before it is published, so a reader sees either the whole old table or the
            // whole new one.
            fill_entries(in, map);
            publish(in, map);
        } else {
            fill_entries(in, nullptr); // the old table stays until memory allows a new one
        }
    } else {
        fill_entries(in, nullptr);
    }
    build_chains(in);
    assign_layers(in);
}

bool SamplerKeyMapAllocate(SamplerInstrument* in) {
    if (in->key_map.load()) return true;
    auto* map = new (std::nothrow) SamplerKeyMap();
    if (!map) return false;
    publish(in, map);
    return true;
}

void SamplerKeyMapFree(SamplerInstrument* in) {
    publish(in, nullptr);
}

// The count goes up before the pointer is read; in the other order publish could see no readers
// and delete the table in between. Every call needs its SamplerKeyMapRelease, even when the result
// is null.
const SamplerKeyMap* SamplerKeyMapAcquire(SamplerInstrument* in) {
    in->key_map_readers.fetch_add(1);
    return in->key_map.load();
}

void SamplerKeyMapRelease(SamplerInstrument* in) {
    in->key_map_readers.fetch_sub(1);
}

void SamplerBuildDefaultInstrument() {
    SamplerState& st = Sampler();
    if (st.default_instrument) return;
    constexpr uint32_t kFrames = 100;
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true));
    std::unique_ptr<SamplerZone> z(SamplerZoneConstruct(0, nullptr));
    std::unique_ptr<SamplerSample> s(SamplerSampleConstruct(nullptr, nullptr));
    // Comes from calloc because SamplerFreeSamples gives float_memory back with free. The two
    // extra frames stay zero, as in whole_load.
    auto* sine = static_cast<float*>(std::calloc(kFrames + 2, sizeof(float)));
    if (!in || !z || !s || !sine || !SamplerKeyMapAllocate(in.get())) {
        std::free(sine);
        return;
    }
    // The built-in instrument is no instrument of the menu.
    SamplerInstrumentListRemove(in.get());
    z->set_u8(zone::kKeyLow, 0);
    z->set_u8(zone::kKeyHigh, 127);
    z->set_u8(zone::kKeyNote, 69);
    // Stored as the byte 253 and read back through s8 as -3 dB.
    z->set_u8(zone::kVolume, uint8_t(int8_t(-3)));
    z->set_u32(zone::kSampleEnd, kFrames);
    z->set_u32(zone::kLoopEnd, kFrames);
    z->set_u8(zone::kLoopFlags, zone::kLoopOn);
    z->set_u32(zone::kSampleIndex, 0);
    for (uint32_t i = 0; i < kFrames; ++i)
        sine[i] = float(std::sin(2.0 * M_PI * i / kFrames));
    s->set_u32(sample::kFrames, kFrames);
    // One cycle of 100 frames at 44000 frames per second sounds at 440 Hz, the pitch of key note
    // 69.
    s->set_u32(sample::kRate, 44000);
    s->set_u32(sample::kBits, 16);
    s->set_u32(sample::kChannels, 1);
    s->set_u32(sample::kChannelsUsed, 1);
    s->set_u32(sample::kFileSize, kFrames * 2);
    s->memory.float_memory = sine;
    z->sample = s.get();
    SamplerInstrument* raw = in.release();
    SamplerInstrumentAddObject(raw, z.release(), false);
    SamplerInstrumentAddObject(raw, s.release(), false);
    // Counted as open by hand, since SamplerInstrumentOpen would free the sine on a first opening
    // and try to load a file.
    raw->open_count = 1;
    SamplerBuildKeyMap(raw);
    raw->clear_flags(SamplerFlagModified);
    st.default_instrument = raw;
}

SamplerInstrument* SamplerDefaultInstrument() {
    return Sampler().default_instrument;
}

void SamplerAdvanceGroupChains(SamplerInstrument* in) {
    for (SamplerObject* o = in->heads[kKindGroup]; o; o = o->next)
        static_cast<SamplerGroup*>(o)->advanced = false;
    for (SamplerObject* o = in->heads[kKindGroup]; o; o = o->next) {
        auto* g = static_cast<SamplerGroup*>(o);
        // A group switched on in this pass is marked advanced, so it does not hand its turn on
        // again when the loop reaches it.
        if (!(g->select_mask & (1u << group::kSelectGroup)) || !g->enabled || g->advanced || !g->chain_next)
            continue;
        g->enabled = false;
        g->chain_next->enabled = !g->chain_next->enabled;
        g->chain_next->advanced = true;
    }
}

} // namespace mizar::sampler
