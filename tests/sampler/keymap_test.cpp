/*
 * Checks how zones, groups and samples turn into the per-key playback map: rates, gains, limits,
 * key ranges, group chains and reading from a second thread. Most tests fill an OpenInstrument,
 * set raw fields, call SamplerBuildKeyMap and then read entries, so edits have to come before the
 * build. The build also writes to the objects themselves, such as zone layers, sample positions
 * past the end and the enabled state of chained groups.
 */
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/keymap.h"
#include "sampler_test_support.h"

using namespace mizar::sampler;
using namespace sampler_test;

namespace {

// An open instrument whose samples hold float memory, so the map plays them.
struct OpenInstrument {
    std::unique_ptr<SamplerInstrument> in{SamplerInstrumentConstruct(true)};
    // Allocating the map is a step of its own. Without it key_map stays null through a build, and
    // entry() would have nothing to read.
    OpenInstrument() { SamplerKeyMapAllocate(in.get()); }
    SamplerSample* sample(uint32_t frames, uint32_t rate) {
        SamplerSample* s = SamplerSampleConstruct(nullptr, nullptr);
        s->set_u32(sample::kFrames, frames);
        s->set_u32(sample::kRate, rate);
        // The contents do not matter, only that memory is present: a sample without it gets no map
        // entries.
        s->memory.float_memory = static_cast<float*>(std::calloc(frames + 2, sizeof(float)));
        SamplerInstrumentAddObject(in.get(), s, false);
        return s;
    }
    // The sample must not be null, since its frame count becomes the zone's sample end.
    SamplerZone* zone(SamplerSample* s, int low, int high, int root) {
        SamplerZone* z = SamplerZoneConstruct(SamplerInstrumentNextIndex(in.get(), kKindZone), nullptr);
        z->set_u8(zone::kKeyLow, uint8_t(low));
        z->set_u8(zone::kKeyHigh, uint8_t(high));
        z->set_u8(zone::kKeyNote, uint8_t(root));
        z->set_u32(zone::kSampleEnd, s->frames());
        z->sample = s;
        SamplerInstrumentAddObject(in.get(), z, false);
        return z;
    }
    SamplerGroup* group() {
        SamplerGroup* g = SamplerGroupConstruct(SamplerInstrumentNextIndex(in.get(), kKindGroup), nullptr);
        SamplerInstrumentAddObject(in.get(), g, false);
        return g;
    }
    const SamplerKeyMapEntry& entry(int key, int i = 0) { return in->key_map.load()->keys[key][i]; }
};

// Turns decibels into a linear factor: 0 gives 1, -6 about 0.501 and -9 about 0.355.
double db(double d) {
    return std::pow(10.0, d / 20.0);
}

} // namespace

class KeyMapTest : public SamplerTest {};

TEST_F(KeyMapTest, RatesFollowKeysTunesAndPitchOff) {
    // Rates follow 44100 * 2^(semitones / 12), counted from the root key plus the tunes: coarse -2
    // on key 61 gives 1 - 2 = -1. Loop tune is in cents and shifts loop_rate alone. With pitch off
    // the distance to the root is ignored, so key 72 stays at 44100.
    struct Case {
        const char* what;
        int fine, coarse, loop_tune;
        bool pitch_off;
        int key;
        double rate, loop_rate;
    } cases[] = {
        {"root", 0, 0, 0, false, 60, 44100, 44100},
        {"octave up", 0, 0, 0, false, 72, 88200, 88200},
        {"octave down", 0, 0, 0, false, 48, 22050, 22050},
        {"fine +50", 50, 0, 0, false, 60, 44100 * std::pow(2.0, 50 / 1200.0),
         44100 * std::pow(2.0, 50 / 1200.0)},
        {"coarse -2 on key 61", 0, -2, 0, false, 61, 44100 * std::pow(2.0, -1 / 12.0),
         44100 * std::pow(2.0, -1 / 12.0)},
        {"pitch off", 0, 0, 0, true, 72, 44100, 44100},
        {"loop tune", 0, 0, -50, false, 60, 44100, 44100 * std::pow(2.0, -50 / 1200.0)},
    };
    for (const Case& c : cases) {
        OpenInstrument o;
        SamplerZone* z = o.zone(o.sample(1000, 44100), 36, 84, 60);
        // Tunes are signed values kept in a byte: -2 is stored as 254 and -50 as 206, and the
        // build has to read them as negative.
        z->set_u8(zone::kFineTune, uint8_t(c.fine));
        z->set_u8(zone::kCoarseTune, uint8_t(c.coarse));
        z->set_u8(zone::kLoopTune, uint8_t(c.loop_tune));
        if (c.pitch_off) z->set_u8(zone::kFlags, zone::kPitchOff);
        SamplerBuildKeyMap(o.in.get());
        EXPECT_NEAR(c.rate, o.entry(c.key).rate, c.rate * 1e-6) << c.what;
        EXPECT_NEAR(c.loop_rate, o.entry(c.key).loop_rate, c.rate * 1e-6) << c.what;
    }
}

TEST_F(KeyMapTest, GainsFollowVolumeScaleAndPan) {
    // Zone and group pan multiply instead of adding up: pan 50 gives left 0.5 and right 1, pan -50
    // gives left 1 and right 0.5, so both sides end at 0.5. A sum of 0 would leave both at 1.
    // Scale runs linearly in dB from the lowest key to the highest: on key 60 of 48 to 72 it is -6
    // * 12 / 24 = -3.
    struct Case {
        const char* what;
        int zone_volume, group_volume, scale, zone_pan, group_pan, group_output, zone_output;
        int key;
        double left, right;
    } cases[] = {
        {"volumes add", -6, -3, 0, 0, 0, 0, -1, 60, db(-9), db(-9)},
        {"scale at the lowest key", 0, 0, -6, 0, 0, 0, -1, 48, db(-6), db(-6)},
        {"scale at the highest key", 0, 0, -6, 0, 0, 0, -1, 72, 1, 1},
        {"scale half way", 0, 0, -6, 0, 0, 0, -1, 60, db(-3), db(-3)},
        {"zone pan left", 0, 0, 0, -100, 0, 0, -1, 60, 1, 0},
        {"zone and group pan", 0, 0, 0, 50, -50, 0, -1, 60, 0.5, 0.5},
        {"single group output: no pan", 0, 0, 0, 100, 100, 6, -1, 60, 1, 1},
        {"own stereo output pans past a single group output", 0, 0, 0, 100, 0, 6, 2, 60, 0, 1},
        {"own single output: no pan", 0, 0, 0, 100, 100, 0, 8, 60, 1, 1},
    };
    for (const Case& c : cases) {
        OpenInstrument o;
        SamplerGroup* g = o.group();
        g->set_u8(group::kVolume, uint8_t(c.group_volume));
        g->set_u8(group::kPan, uint8_t(c.group_pan));
        g->set_u8(group::kOutput, uint8_t(c.group_output));
        SamplerZone* z = o.zone(o.sample(1000, 44100), 48, 72, 60);
        z->group = g;
        z->set_u8(zone::kVolume, uint8_t(c.zone_volume));
        z->set_u8(zone::kScale, uint8_t(c.scale));
        z->set_u8(zone::kPan, uint8_t(c.zone_pan));
        // A negative zone_output leaves the flag unset, so the group's output decides whether pan
        // applies. With the flag the zone's own output decides: 2 is panned, 8 is not.
        if (c.zone_output >= 0) {
            z->set_u8(zone::kFlags, zone::kOwnOutput);
            z->set_u8(zone::kOutput, uint8_t(c.zone_output));
        }
        SamplerBuildKeyMap(o.in.get());
        EXPECT_NEAR(c.left, o.entry(c.key).left, 1e-5) << c.what;
        EXPECT_NEAR(c.right, o.entry(c.key).right, 1e-5) << c.what;
    }
}

TEST_F(KeyMapTest, KeysHoldAtMost32ZonesAndSkipSilentOnes) {
    OpenInstrument o;
    SamplerSample* s = o.sample(100, 44100);
    for (int i = 0; i < 34; ++i)
        o.zone(s, 60, 61, 60);
    // Its sample has memory and plays on other keys, so the deleted flag alone keeps key 62 empty.
    SamplerZone* deleted = o.zone(s, 62, 62, 60);
    deleted->add_flags(SamplerFlagDeleted);
    SamplerSample* silent = SamplerSampleConstruct(nullptr, nullptr); // no memory
    SamplerInstrumentAddObject(o.in.get(), silent, false);
    o.zone(silent, 63, 63, 60);
    SamplerBuildKeyMap(o.in.get());
    int n = 0;
    // Stops at the null zone in slot 32, so a full key still needs an empty slot behind its 32
    // entries.
    while (o.entry(60, n).zone)
        ++n;
    EXPECT_EQ(32, n);
    EXPECT_EQ(o.in->heads[kKindZone], o.entry(60, 0).zone) << "list order";
    EXPECT_EQ(nullptr, o.entry(62).zone);
    EXPECT_EQ(nullptr, o.entry(63).zone);
    // Layers: the zones over 60..61 take layers 0..31, the 33rd and 34th keep theirs (0).
    SamplerObject* z = o.in->heads[kKindZone];
    for (int i = 0; i < 32; ++i, z = z->next)
        EXPECT_EQ(i, static_cast<SamplerZone*>(z)->layer);
}

TEST_F(KeyMapTest, ShortSampleCorrectsTheZone) {
    OpenInstrument o;
    SamplerZone* z = o.zone(o.sample(500, 44100), 60, 60, 60);
    // All three positions lie beyond the 500 frames. The build cuts each to 500 in the zone
    // itself, which leaves a loop of no length.
    z->set_u32(zone::kSampleEnd, 900);
    z->set_u32(zone::kLoopStart, 700);
    z->set_u32(zone::kLoopEnd, 800);
    SamplerBuildKeyMap(o.in.get());
    EXPECT_EQ(500u, z->u32(zone::kSampleEnd));
    EXPECT_EQ(500u, z->u32(zone::kLoopEnd));
    EXPECT_EQ(500u, z->u32(zone::kLoopStart));
}

TEST_F(KeyMapTest, GroupKeyRangeAndTriggerCounts) {
    OpenInstrument o;
    SamplerGroup* g = o.group();
    g->set_u8(group::kKeyLow, 64);
    g->set_u8(group::kKeyHigh, 65);
    g->set_u8(group::kTrigger, 1);
    SamplerZone* z = o.zone(o.sample(100, 44100), 60, 70, 60);
    z->group = g;
    SamplerBuildKeyMap(o.in.get());
    EXPECT_EQ(nullptr, o.entry(63).zone);
    EXPECT_EQ(z, o.entry(64).zone);
    EXPECT_EQ(nullptr, o.entry(66).zone);
    // Counted per key, not per zone: the single zone reaches the map on keys 64 and 65, which
    // makes 2.
    EXPECT_EQ(2, o.in->release_trigger_zones);
}

TEST_F(KeyMapTest, GroupChainsAdvanceInTurn) {
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true)); // closed: no map
    SamplerGroup* g[3];
    for (int i = 0; i < 3; ++i) {
        g[i] = SamplerGroupConstruct(i, nullptr);
        g[i]->set_u8(group::kSelectBy1, group::kSelectGroup);
        SamplerInstrumentAddObject(in.get(), g[i], false);
    }
    // select_group names the group whose turn comes before; g[0] refers to itself and starts the
    // chain. No group follows g[2], so the third advance returns to g[0].
    g[0]->select_group = g[0];
    g[1]->select_group = g[0];
    g[2]->select_group = g[1];
    // Even without a map the build counts the chained groups and enables only the first.
    SamplerBuildKeyMap(in.get());
    EXPECT_EQ(nullptr, in->key_map.load());
    EXPECT_EQ(3, in->chained_groups);
    auto enabled = [&] { return std::vector<bool>{g[0]->enabled, g[1]->enabled, g[2]->enabled}; };
    EXPECT_EQ((std::vector<bool>{true, false, false}), enabled());
    SamplerAdvanceGroupChains(in.get());
    EXPECT_EQ((std::vector<bool>{false, true, false}), enabled());
    SamplerAdvanceGroupChains(in.get());
    EXPECT_EQ((std::vector<bool>{false, false, true}), enabled());
    SamplerAdvanceGroupChains(in.get());
    EXPECT_EQ((std::vector<bool>{true, false, false}), enabled());
}

TEST_F(KeyMapTest, DefaultInstrumentPlaysASine) {
    SamplerBuildDefaultInstrument();
    SamplerInstrument* in = SamplerDefaultInstrument();
    ASSERT_NE(nullptr, in);
    SamplerBuildDefaultInstrument();
    EXPECT_EQ(in, SamplerDefaultInstrument()) << "built once";
    EXPECT_EQ(nullptr, SamplerInstrumentListFirst()) << "not an instrument of the menu";
    const SamplerKeyMap* map = SamplerKeyMapAcquire(in);
    // One cycle of the sine takes 100 frames, so 44000 frames per second sound as 440 Hz on key
    // 69; key 81, an octave up, doubles that.
    EXPECT_NEAR(44000, map->keys[69][0].rate, 1e-2);
    EXPECT_NEAR(88000, map->keys[81][0].rate, 1e-2);
    EXPECT_NEAR(db(-3), map->keys[0][0].left, 1e-5);
    const float* sine = static_cast<SamplerSample*>(in->heads[kKindSample])->memory.float_memory;
    // Frame 25 is a quarter of the cycle, where the sine peaks; frame 1 is sin(2 * pi / 100),
    // about 0.0628.
    EXPECT_FLOAT_EQ(1.0f, sine[25]);
    EXPECT_NEAR(0.0628, sine[1], 1e-4);
    SamplerKeyMapRelease(in);
}

TEST_F(KeyMapTest, ReadersSeeWholeMapsWhileTheGuiRebuilds) {
    OpenInstrument o;
    SamplerSample* s = o.sample(1000, 44100);
    SamplerZone* z = o.zone(s, 0, 127, 60);
    std::atomic<bool> start{false}, stop{false};
    std::atomic<int> bad{0}, reads{0};
    std::thread reader([&] {
        while (!start.load())
            std::this_thread::yield();
        while (!stop.load()) {
            const SamplerKeyMap* map = SamplerKeyMapAcquire(o.in.get());
            for (int key = 0; key < 128; ++key) {
                // z is only compared as a pointer here, never dereferenced, because the main
                // thread keeps writing its fields meanwhile.
                const SamplerKeyMapEntry& e = map->keys[key][0];
                // Every map is either the 0 dB or the -6 dB one, never a mixture.
                if (e.zone != z || map->keys[key][1].zone != nullptr) ++bad;
                // Within one map every key must have the same left gain. The two volumes differ by
                // about 0.5 in gain, far above the tolerance, so a mixture would show.
                if (std::abs(e.left - map->keys[0][0].left) > 1e-6f) ++bad;
            }
            SamplerKeyMapRelease(o.in.get());
            ++reads;
        }
    });
    // A full map has to be in place before start is set, or the reader could meet keys without a
    // zone and count them as bad.
    SamplerBuildKeyMap(o.in.get());
    start = true;
    for (int i = 0; i < 300; ++i) {
        z->set_u8(zone::kVolume, uint8_t(i % 2 ? -6 : 0));
        SamplerBuildKeyMap(o.in.get());
    }
    // The builds may be over before the reader has run at all; stopping then could leave nothing
    // checked.
    while (reads.load() < 10)
        std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(0, bad.load());
}
