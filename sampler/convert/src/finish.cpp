/*
 * Redistributes settings between an instrument's zones, its groups and the sampler-wide
 * parameters. A first walk over the groups finds which values they agree on, a walk over the zones
 * then levels volumes and takes in the tunings that differ, and later walks reset group fields and
 * express envelopes relative to the first group. The zone walk has to come before the group
 * resets, because it still reads the group tunings that those resets clear.
 */
#include <algorithm>
#include <climits>

#include "sampler/convert/convert.h"
#include "sampler/instrument.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

namespace {

// Group fields the conversions fill (milliseconds and percent) and the ADSR offsets.
constexpr int32_t kGroupAttack = 12, kGroupDecay = 16, kGroupRelease = 24, kGroupSustain = 34;
// Each offset is written as a signed 32-bit difference, sustain included, although sustain itself
// is read as a single byte.
constexpr int32_t kGroupAttackOffset = 56, kGroupDecayOffset = 60, kGroupSustainOffset = 64,
                  kGroupReleaseOffset = 68;

// Reads `next` only after the callback returns, so a callback must not free the object it is
// given.
template <typename F> void ForEach(SamplerInstrument* in, int kind, F f) {
    for (SamplerObject* o = in->heads[kind]; o; o = o->next)
        f(o);
}

// Moves whole hundreds of cents from `fine` into `coarse` until fine lies within -50..50.
void FoldFineTune(int32_t& coarse, int32_t& fine) {
    // Exactly 50 or -50 stays put. A fine of 70 becomes -30 with coarse raised by one, which is
    // the same pitch.
    while (fine > 50) {
        fine -= 100;
        ++coarse;
    }
    while (fine < -50) {
        fine += 100;
        --coarse;
    }
}

} // namespace

std::string FileSpecFileName(const app::FileSpec& spec) {
    return spec.name;
}

int32_t ClampInt(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : std::min(value, high);
}

// Returns the number of groups. On 0 the zones have already been levelled, but no sampler
// parameter has been set.
int32_t ConvertedInstrumentFinish(SamplerInstrument* in) {
    // Both calls precede the counting, so the totals and maxima below describe the lists as they
    // leave them.
    SamplerInstrumentMarkUnusedGroups(in);
    SamplerInstrumentPurgeDeleted(in);

    // Values common to every group.
    struct Common {
        int32_t offset;
        bool is_signed;
        int32_t value = 0;
        // `same` outlives the reset of `value` to 0, so later code can tell a shared zero from
        // groups that disagree.
        bool same = true, first = true;
    } common[4] = {{group::kCoarseTune, true},
                   {group::kFineTune, true},
                   {group::kTranspose, true},
                   {group::kVoices, false}};
    int32_t groups = 0, mono_groups = 0, loudest_group = INT_MIN;
    ForEach(in, kKindGroup, [&](SamplerObject* o) {
        auto* g = static_cast<SamplerGroup*>(o);
        ++groups;
        for (Common& c : common) {
            const int32_t v = c.is_signed ? g->s8(c.offset) : g->u8(c.offset);
            if (c.first) c.value = v;
            if (v != c.value) c.same = false;
            c.first = false;
        }
        loudest_group = std::max<int32_t>(loudest_group, g->s8(group::kVolume));
        // One zone with the pitch-off flag is enough to keep its group out of the mono count, even
        // if the group has a single voice.
        bool pitched = true;
        ForEach(in, kKindZone, [&](SamplerObject* zo) {
            auto* z = static_cast<SamplerZone*>(zo);
            if (z->group == g && (z->u8(zone::kFlags) & zone::kPitchOff)) pitched = false;
        });
        if (g->u8(group::kVoices) == 1 && pitched) ++mono_groups;
    });
    for (Common& c : common)
        if (!c.same) c.value = 0;
    const int32_t coarse = common[0].value, fine = common[1].value, transpose = common[2].value,
                  voices = common[3].value;

    // Zones: the loudest at 0 dB; tunings the groups do not share move into the zones.
    int32_t loudest_zone = INT_MIN;
    ForEach(in, kKindZone, [&](SamplerObject* o) {
        loudest_zone = std::max<int32_t>(loudest_zone, static_cast<SamplerZone*>(o)->s8(zone::kVolume));
    });
    ForEach(in, kKindZone, [&](SamplerObject* o) {
        auto* z = static_cast<SamplerZone*>(o);
        // With the loudest zone at -6, a zone at -10 ends at -4. The difference is never positive,
        // so only the -96 limit can take effect.
        z->set_u8(zone::kVolume, uint8_t(int8_t(ClampInt(z->s8(zone::kVolume) - loudest_zone, -96, 12))));
        const SamplerGroup* g = z->group;
        // Skips the tuning of this zone only; its volume is already levelled.
        if (!g) return;
        int32_t zc = z->s8(zone::kCoarseTune), zf = z->s8(zone::kFineTune);
        if (!common[0].same) zc += g->s8(group::kCoarseTune);
        if (!common[1].same) {
            zf += g->s8(group::kFineTune);
            // Folding comes before the coarse value is clamped and stored, since it may still
            // change it: zone fine 30 plus group fine 40 gives -30 and one more coarse step.
            FoldFineTune(zc, zf);
        }
        z->set_u8(zone::kCoarseTune, uint8_t(int8_t(ClampInt(zc, -127, 127))));
        z->set_u8(zone::kFineTune, uint8_t(int8_t(zf)));
    });
    // Past this point the group list has a head, which the envelope code dereferences without a
    // check.
    if (groups == 0) return 0;

    // Zero stands for a shared zero as well as for differing groups, and neither writes a
    // parameter.
    if (coarse != 0) SamplerParamsSetValue(in, kParCoarseTune, coarse);
    if (fine != 0) SamplerParamsSetValue(in, kParFineTune, fine);
    if (transpose != 0) SamplerParamsSetValue(in, kParTranspose, transpose);
    if (voices > 1) SamplerParamsSetValue(in, kParVoices, voices);
    // Requires one voice in every group, so it cannot hold together with `voices > 1`.
    const bool all_mono = mono_groups == groups;
    if (all_mono) SamplerParamsSetValue(in, kParMonoMode, 1);
    ForEach(in, kKindGroup, [&](SamplerObject* o) {
        auto* g = static_cast<SamplerGroup*>(o);
        if (voices > 1 || all_mono) g->set_u8(group::kVoices, 0);
        g->set_u8(group::kVolume, uint8_t(int8_t(ClampInt(g->s8(group::kVolume) - loudest_group, -96, 12))));
        // When the groups differed, the zones have already added this value, so leaving it here
        // would count it twice.
        if (coarse == 0) g->set_u8(group::kCoarseTune, 0);
        if (fine == 0) g->set_u8(group::kFineTune, 0);
        if (transpose == 0) g->set_u8(group::kTranspose, 0);
    });

    // The first group's envelope becomes the sampler's; the others keep theirs as offsets.
    auto* first = static_cast<SamplerGroup*>(in->heads[kKindGroup]);
    const int32_t attack = first->s32(kGroupAttack), decay = first->s32(kGroupDecay),
                  release = first->s32(kGroupRelease), sustain = first->u8(kGroupSustain);
    SamplerParamsSetValue(in, kParEnv2AttackVel, attack);
    SamplerParamsSetValue(in, kParEnv2Attack, attack);
    SamplerParamsSetValue(in, kParEnv2Decay, decay);
    SamplerParamsSetValue(in, kParEnv2Sustain, sustain);
    SamplerParamsSetValue(in, kParEnv2Release, release);
    if (groups > 1)
        ForEach(in, kKindGroup, [&](SamplerObject* o) {
            auto* g = static_cast<SamplerGroup*>(o);
            // The first group gets 0; if its attack is 20, a group with 120 stores 100.
            g->set_u32(kGroupAttackOffset, uint32_t(ClampInt(g->s32(kGroupAttack) - attack, -9999, 9999)));
            g->set_u32(kGroupDecayOffset, uint32_t(ClampInt(g->s32(kGroupDecay) - decay, -9999, 9999)));
            g->set_u32(kGroupReleaseOffset, uint32_t(ClampInt(g->s32(kGroupRelease) - release, -9999, 9999)));
            g->set_u32(kGroupSustainOffset, uint32_t(ClampInt(g->u8(kGroupSustain) - sustain, -50, 50)));
        });
    return groups;
}

} // namespace mizar::sampler
