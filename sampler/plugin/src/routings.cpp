/*
 * Builds the sampler's modulation routing table from a flat parameter array and indexes it for
 * lookup. SamplerLinkModRoutings fills fixed routings in entries 0 to 7, ten user slots in 8 to 17
 * and their vias in 18 to 27, and has SamplerUpdateModAmount convert each slot and via amount into
 * its destination's units. It then files active routings by source and by destination, and
 * resolves vias from those lists. Linked reads the same lists, so it is meaningful only after
 * linking.
 */
#include "sampler/plugin/sampler_routings.h"

#include <cmath>
#include <cstdlib>

#include "sampler/plugin/sampler_tables.h"

namespace mizar::sampler {

namespace {

int32_t Sign(int32_t v) {
    return v < 0 ? -1 : 1;
}

// Bends the magnitude through the glide curve, then pulls it onto a nearby whole semitone and
// restores the sign. The capture window widens with the interval: 100 snaps only from 99 to 101,
// while 300 snaps from 295 to 305.
int32_t SnapCents(int32_t v) {
    int32_t c = SamplerGlideCurve(std::abs(v), 1000, 1200, 110);
    for (int32_t s = 1; s <= 11; ++s)
        if (std::abs(c - 100 * s) <= 2 * s - 1) c = 100 * s;
    return v < 0 ? -c : c;
}

enum Class { kContinuous, kNoteStart, kOther };

// Decides which key and velocity lists a routing joins: continuous, note start, or both for
// kOther. Destinations 31 to 40 are the via inputs of the ten slots; an unlisted destination falls
// back to note start.
Class ClassOf(int32_t d) {
    switch (d) {
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 16:
        return kContinuous;
    case 2:
    case 22:
    case 26:
    case 42:
        return kOther;
    default:
        return d >= 31 && d <= 40 ? kOther : kNoteStart;
    }
}

bool IsLfo(int32_t s) {
    return s == -12 || s == -11 || s == -10;
}

// Entries beyond the capacity are dropped silently, so the count never runs past the array.
void Push(int8_t* list, int8_t& count, int32_t r) {
    if (count < kSamplerRoutings) list[count++] = int8_t(r);
}

} // namespace

// True only if linking accepted the routing; bypassed or sourceless ones are absent from the list.
// The range check comes first because the destination indexes the arrays.
bool SamplerRoutingSet::Linked(int32_t r) const {
    const int32_t d = routing[r].destination;
    if (d < 0 || d >= kSamplerDestinations) return false;
    for (int32_t i = 0; i < dest_count[d]; ++i)
        if (dest_list[d][i] == r) return true;
    return false;
}

// Gives the parameter whose maximum sets the full scale of a modulation amount, or -1 if the
// destination has none.
int32_t SamplerDestinationParam(int32_t d) {
    switch (d) {
    case 5:
        return 15;
    case 7:
        return 28;
    case 8:
        return 26;
    case 9:
        return 27;
    case 15:
        return 38;
    case 20:
        return 43;
    case 21:
        return 45;
    case 22:
        return 47;
    case 23:
        return 48;
    case 24:
        return 50;
    case 25:
        return 52;
    case 26:
        return 54;
    case 43:
        return 17;
    default:
        return -1;
    }
}

// Converts an amount in thousandths to the destination's own units. The routing's destination must
// already be in the set, and its source too, since destination 8 depends on it.
int32_t SamplerUpdateModAmount(const SamplerRoutingSet& set, int32_t r, int32_t a, double rate) {
    const SamplerModRouting& routing = set.routing[r];
    // A via is scaled by the destination of the slot it controls, ten entries earlier, not by its
    // own destination of 31 to 40.
    const int32_t d = r >= 18 && r <= 27 ? set.routing[r - 10].destination : routing.destination;
    const int32_t p = SamplerDestinationParam(d);
    // The fallback of 1000 makes x equal to a.
    const int32_t m = p >= 0 ? SamplerParameter(p).maximum : d == 4 ? 127 : 1000;
    const int32_t x = m * a / 1000;
    switch (d) {
    case 2:
        return a * 128 / 1000;
    case 4:
        // Cubic response: a = 500 gives x = 63, and (63/127)^3 yields roughly 122,000 millionths.
        return Sign(x) * int32_t(std::pow(std::abs(x) / double(m), 3) * 1e6); // millionths
    case 5:
        return Sign(x) * SamplerGlideCurve(std::abs(x), 127, 5000, 100);
    case 6:
        return SnapCents(x);
    case 8:
        return routing.source == -4 ? 2 * a : x;
    case 12:
    case 13:
        return a * 48 / 1000;
    case 15: {
        // Negative values are mirrored within -10000 to 0, so x = -2000 becomes -8000 before the
        // rate is applied.
        const int32_t v = x >= 0 ? x : -10000 - x;
        return int32_t(v * rate / 1000.0);
    }
    case 16:
    case 17:
    case 18:
        // The two directions differ in reach: 1000 gives 200, but -1000 gives -50.
        return a < 0 ? a / 10 / 2 : a / 10 * 2;
    case 20:
    case 21:
    case 22:
        return Sign(x) * int32_t(SamplerEnvelopeMsExact(std::abs(x)) * rate / 1000.0);
    case 24:
    case 25:
    case 26:
        return Sign(x) * SamplerEnvelopeMs(std::abs(x));
    case 28:
        return std::abs(a * 128 / 1000);
    default:
        return x;
    }
}

void SamplerLinkModRoutings(const int32_t* v, double rate, SamplerRoutingSet& out) {
    // Clearing the set zeroes the list counts, which Push relies on when it appends.
    out = SamplerRoutingSet{};
    SamplerModRouting* r = out.routing;
    // The wired-in routings.
    r[0] = {-3, 2, 0, 0, 1, 0, 128, -1};
    {
        const int32_t pitcher = v[kParPitcher], by_vel = v[kParPitcherVel];
        // With pitcher -20 and velocity value -5 the amount is -15; with 10 and 30 it is 20.
        const int32_t amount = pitcher < 0 && by_vel <= 0 ? pitcher - by_vel : by_vel - pitcher;
        r[1] = {-3, 43, 0, 0, 1, 0, amount, -1};
    }
    r[2] = {-4, 8, 0, 0, 1, 0, 2 * v[kParFilterKey], -1};
    r[3] = {-3, 42, 0, 0, 1, 0, 128, -1};
    auto t = [&](int32_t value) { return SamplerEnvelopeMsExact(value) * rate / 1000.0; };
    // The amount is the distance between the two attack times, each converted before subtracting
    // because the time scale need not be linear.
    r[4] = {-3, 20, 0, 1, 1, 0, int32_t(t(v[kParEnv1AttackVel]) - t(v[kParEnv1Attack])), -1};
    r[5] = {-4, 23, 0, 0, 1, 0, v[kParTimeViaKey], -1};
    r[6] = {
        -3, 24, 0, 1, 1, 0, SamplerEnvelopeMs(v[kParEnv2AttackVel]) - SamplerEnvelopeMs(v[kParEnv2Attack]),
        -1};
    r[7] = {v[kParHoldVia], 28, 0, 0, 1, 0, 128, -1};
    // The user slots and their vias.
    for (int32_t k = 1; k <= 10; ++k) {
        const int32_t base = SamplerSlotIndex(k);
        SamplerModRouting& slot = r[7 + k];
        slot.destination = v[base + kSlotDestination];
        slot.source = v[base + kSlotSource];
        slot.invert = v[base + kSlotInvert];
        slot.bypass = v[base + kSlotBypass];
        SamplerModRouting& via = r[17 + k];
        // Destination 30 + k is how the via is found again once the lists are built.
        via.destination = 30 + k;
        via.source = v[base + kSlotVia];
        via.invert = v[base + kSlotInvertVia];
        via.bypass = slot.bypass;
    }
    // Amounts need a pass of their own after the fields are stored, as SamplerUpdateModAmount
    // reads destination and source back from the set.
    for (int32_t k = 1; k <= 10; ++k) {
        const int32_t base = SamplerSlotIndex(k);
        r[7 + k].amount = SamplerUpdateModAmount(out, 7 + k, v[base + kSlotAmount], rate);
        r[17 + k].amount = SamplerUpdateModAmount(out, 17 + k, v[base + kSlotAmountVia], rate);
    }
    // The wired-in velocity select stands in only while no slot selects samples: with both, the
    // default slot 1 would double the velocity, and a slot given another source would still mix
    // the velocity in.
    for (int32_t k = 1; k <= 10; ++k) {
        const SamplerModRouting& slot = r[7 + k];
        // This has to happen before the lists are built, because a bypassed entry is skipped
        // there.
        if (slot.destination == 2 && slot.source != -1 && !slot.bypass) r[0].bypass = 1;
    }

    // Key and velocity routings of class kOther are held back here and appended to both lists
    // after the loop, so they follow the single-class entries.
    int8_t other_key[kSamplerRoutings], other_vel[kSamplerRoutings];
    int8_t other_key_n = 0, other_vel_n = 0;
    for (int32_t i = 0; i < kSamplerRoutings; ++i) {
        SamplerModRouting& m = r[i];
        // Overrides whatever scale and offset the initializers above supplied.
        m.scale = 1;
        m.offset = 0;
        const bool lfo = IsLfo(m.source);
        if (m.destination == 6 && lfo) {
            // Taking value * scale + offset, an input of 0 to 127 spans -127 to 127.
            m.scale = 2;
            m.offset = -127; // the LFO swings both ways around the pitch
        } else if (m.destination == 8) {
            if (m.source == -4) m.offset = -60; // relative to key 60
            if (lfo) {
                m.scale = 2;
                m.offset = -127;
            }
        } else if (m.destination == 11 && m.source != -5) {
            m.offset = -64;
        } else if (m.destination == 23 && m.source == -4) {
            // Keys above 60 count negative: key 72 gives -12.
            m.scale = -1;
            m.offset = 60;
        }
        if (m.invert) {
            m.scale = -m.scale;
            if (m.offset == 0) m.offset = 127;
        }
        // An entry skipped here joins no list, though its scale and offset are already set.
        if (m.source == -1 || m.destination <= 0 || m.destination >= kSamplerDestinations || m.bypass)
            continue;
        const Class c = ClassOf(m.destination);
        int32_t list = -1;
        switch (m.source) {
        case -17:
            list = kListSideChain;
            break;
        case -16:
            break; // constant: no list
        case -14:
            list = kListEnv1;
            break;
        case -13:
            list = kListEnv2;
            break;
        case -12:
            list = kListLfo1;
            break;
        case -11:
            list = kListLfo2;
            break;
        case -10:
            list = kListLfo3;
            break;
        case -8:
            list = kListReleaseVelocity;
            break;
        case -7:
            list = kListPressure;
            break;
        case -5:
            // Destinations 28 and 42 are fed from the separate bend magnitude list.
            list = m.destination == 28 || m.destination == 42 ? kListBendMagnitude : kListBend;
            break;
        case -4:
            if (c == kOther)
                Push(other_key, other_key_n, i);
            else
                list = c == kContinuous ? kListKeyContinuous : kListKeyStart;
            break;
        case -3:
            if (c == kOther)
                Push(other_vel, other_vel_n, i);
            else
                list = c == kContinuous ? kListVelocityContinuous : kListVelocityStart;
            break;
        default:
            // Any other source leaves list at -1; the routing is still filed under its destination
            // but under no source.
            if (m.source >= 1 && m.source <= 120) list = kListControllers;
            break;
        }
        if (list >= 0) Push(out.source_list[list], out.source_count[list], i);
        Push(out.dest_list[m.destination], out.dest_count[m.destination], i);
    }
    // Routings of the class "other" get both the voices' and the starting notes' keys and velocities.
    for (int8_t i = 0; i < other_key_n; ++i) {
        Push(out.source_list[kListKeyContinuous], out.source_count[kListKeyContinuous], other_key[i]);
        Push(out.source_list[kListKeyStart], out.source_count[kListKeyStart], other_key[i]);
    }
    for (int8_t i = 0; i < other_vel_n; ++i) {
        Push(out.source_list[kListVelocityContinuous], out.source_count[kListVelocityContinuous],
             other_vel[i]);
        Push(out.source_list[kListVelocityStart], out.source_count[kListVelocityStart], other_vel[i]);
    }
    // Auto-adjust routings also count as relative volume.
    for (int8_t i = 0; i < out.dest_count[13]; ++i)
        Push(out.dest_list[12], out.dest_count[12], out.dest_list[13][i]);
    // Runs after the lists are complete, since the via is looked up through its destination. An
    // empty list gives -1, meaning no via.
    for (int32_t k = 1; k <= 10; ++k)
        r[7 + k].via = out.dest_count[30 + k] > 0 ? out.dest_list[30 + k][0] : -1;
    // Sample select follows the note when everything feeding it is velocity, key or a constant.
    out.note_based_select = true;
    auto note_source = [](int32_t s) { return s == -3 || s == -4 || s == -16; };
    for (int8_t i = 0; i < out.dest_count[2]; ++i) {
        const SamplerModRouting& m = r[out.dest_list[2][i]];
        // A single other source is enough to clear the flag, even as a via: a velocity slot with
        // an LFO via is no longer note based.
        if (!note_source(m.source) || (m.via >= 0 && !note_source(r[m.via].source)))
            out.note_based_select = false;
    }
}

} // namespace mizar::sampler
