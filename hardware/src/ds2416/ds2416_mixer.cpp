/*
 * Makes and frees the card's part objects, and keeps a mirror of levels, pans and routing from
 * which those parts are driven. The level setters only write the mirror and raise bits in dirty;
 * Update later compares each value with its sent copy and passes on the differences. Routing does
 * not wait: SetDestinations calls the assign and meter parts at once. Any part may be null, so it
 * is tested before use. MakeParts has to run before Update, because a sent copy moves on even when
 * its part is missing and the value is then not repeated.
 */
#include "hardware/ds2416/ds2416_mixer.h"

#include <new>

namespace mizar::hardware::ds2416 {

// Indexed by a level from 0 to 127; callers mask with 127 so that a stray byte cannot read past
// the end. Entries never fall as the index rises.
const uint8_t kDs2416LevelTable[128] = {
    0,   2,   4,   6,   8,   10,  12,  14,  16,  18,  21,  24,  26,  29,  32,  34,  37,  39,  41,
    43,  45,  46,  48,  49,  50,  51,  52,  53,  54,  56,  58,  60,  62,  64,  65,  66,  67,  68,
    69,  70,  71,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,
    89,  90,  91,  92,  93,  94,  95,  96,  96,  97,  98,  98,  99,  100, 101, 101, 102, 102, 103,
    103, 104, 104, 105, 106, 107, 107, 108, 109, 109, 110, 111, 112, 113, 113, 114, 114, 115, 115,
    116, 116, 116, 117, 117, 117, 118, 118, 118, 118, 119, 119, 119, 120, 120, 120, 120, 121, 121,
    122, 122, 122, 123, 124, 124, 124, 125, 125, 125, 126, 126, 127, 127};

namespace {

template <typename T> void Make(std::unique_ptr<T>& slot) {
    if (Ds2416AllocationAllowed()) slot.reset(new (std::nothrow) T);
}

// The program's meter scale: the card's 8-bit peak in the top bits.
int32_t MeterWord(uint32_t peak) {
    return int32_t(uint32_t(peak & 0xff) << 26);
}

// Level and balance of a stereo pair (0 left, 16 centre, 32 right).
void Balance(int32_t left, int32_t right, int32_t* level, int32_t* pan) {
    *level = left > right ? left : right;
    // Equality is handled first, which also covers silence on both sides, so for inputs of zero or
    // more the divisor below is the larger side and never zero. Left 100 and right 50 give level
    // 100 and pan 50 * 16 / 100 = 8; swapped, they give 32 - 8 = 24.
    if (left == right)
        *pan = 16;
    else if (right < left)
        *pan = right * 16 / left;
    else
        *pan = 32 - left * 16 / right;
}

} // namespace

// Every part is attempted even after one fails, and the last nonzero code is returned. A failed
// part leaves its slot null, so the card can still run with the rest.
int32_t Ds2416Card::MakeParts() {
    int32_t result = 0;
    auto check = [&result](int32_t e) {
        if (e != 0) result = e;
    };
    for (int c = 0; c < kDs2416MirrorChannels; ++c) {
        Ds2416ChannelParts& p = channels[c];
        check(Ds2416SetupFader(p.fader, 0, c));
        check(Ds2416SetupInPatch(p.in_patch, 0, c));
        check(Ds2416SetupAttenuator(p.att, 0, c));
        check(Ds2416SetupEqualizer(p.eq, 0, c));
        check(Ds2416SetupDynamics(p.dyn, 0, c));
        if (c < 20) check(Ds2416SetupDelay(p.delay, 0));
        check(Ds2416SetupChOn(p.on, 0, c));
        check(Ds2416SetupAssign(p.assign, 0, c));
        check(Ds2416SetupPan(p.pan, 0, c));
        check(Ds2416SetupMeter(p.meter, 0, c));
        check(Ds2416SetupReductionMeter(p.reduction, 0, c));
    }
    // These channels get only a fader, a switch and a meter, so their other slots stay null.
    for (int c = 24; c < kDs2416StereoOut; ++c) {
        Ds2416ChannelParts& p = channels[c];
        check(Ds2416SetupFader(p.fader, 0, c));
        check(Ds2416SetupChOn(p.on, 0, c));
        check(Ds2416SetupMeter(p.meter, 0, c));
    }
    Ds2416ChannelParts& out = channels[kDs2416StereoOut];
    check(Ds2416SetupFader(out.fader, 0, 38));
    check(Ds2416SetupAttenuator(out.att, 0, 38));
    check(Ds2416SetupEqualizer(out.eq, 0, 38));
    check(Ds2416SetupDynamics(out.dyn, 0, 38));
    check(Ds2416SetupChOn(out.on, 0, 38));
    check(Ds2416SetupPan(out.pan, 0, 38));
    check(Ds2416SetupMeter(out.meter, 0, 38));
    check(Ds2416SetupReductionMeter(out.reduction, 0, 38));
    check(Ds2416SetupMeter(channels[39].meter, 0, 39));
    return result;
}

// Resetting an empty slot does nothing, so this also works after a MakeParts that failed midway,
// or when called twice. Each reset runs the part's destructor, which calls the library, and clock
// goes last so that it outlives the rest.
void Ds2416Card::DestroyParts() {
    effect.reset();
    for (auto& p : out_patches)
        p.reset();
    auto clear = [](Ds2416ChannelParts& p) {
        p.fader.reset();
        p.att.reset();
        for (auto& e : p.eq)
            e.reset();
        p.dyn.reset();
        p.on.reset();
        p.pan.reset();
        p.meter.reset();
        p.reduction.reset();
        p.in_patch.reset();
        p.delay.reset();
        p.assign.reset();
    };
    clear(channels[38]);
    clear(channels[39]);
    for (int c = 32; c < 38; ++c)
        clear(channels[c]);
    for (int c = 24; c < 32; ++c)
        clear(channels[c]);
    for (int c = 0; c < kDs2416MirrorChannels; ++c)
        clear(channels[c]);
    stats.reset();
    clock.reset();
}

Ds2416Mixer::Ds2416Mixer(Ds2416Card& card) : card_(card) {
    // Matches what Ds2416SetupPan gives these channels, so Update sends no pan until one really
    // changes.
    for (int c = 0; c < kDs2416MirrorChannels; ++c)
        channels[c].pan = channels[c].pan_sent = (c & 1) ? 32 : 0;
    for (int o = 0; o < 8; ++o) {
        outputs[o] = 127;
        // 255 lies outside the level range, so the first Update that runs sends outputs 0 to 5
        // whatever their levels are.
        outputs_sent[o] = 255;
    }
}

// A negative destination means none, and b counts only when a is set. All destinations are
// gathered as bits in one mask, from which the stereo switch and the aux switches are set. With a
// = 2 and b = 3 the mask is 12, which turns on aux 0 and 1 and leaves stereo off, provided count
// is at least 4.
void Ds2416Mixer::SetDestinations(int channel, int8_t a, int8_t b) {
    if (channel < 0 || channel >= kDs2416MirrorChannels) return;
    Channel& m = channels[channel];
    const Ds2416ChannelParts& p = card_.channels[channel];
    // Makes the level differ from its sent copy, so the next Update sends the fader again after
    // the routing change.
    m.level_sent = 255;
    dirty |= 1;
    m.a = a;
    m.b = b;
    if (p.meter) p.meter->SetSignal(a == 0 ? 1 : 0);
    uint32_t mask = 0;
    if (a >= 0) {
        mask |= 1u << (a & 31);
        if (b >= 0) mask |= 1u << (b & 31);
    }
    for (int8_t s : m.sends)
        if (s >= 0) mask |= 1u << (s & 31);
    const bool stereo = (mask & 3) != 0;
    if (p.assign) p.assign->SetStr(stereo ? 1 : 0);
    // Without a stereo destination the level travels in the aux values, so the fader is opened
    // fully.
    if (!stereo && channel < 20) m.level = 127;
    if (!p.assign) return;
    for (int k = 2; k < count; ++k)
        p.assign->SetAuxAssign(k - 2, (mask >> k) & 1);
    // Only channels below 20 have these last two switches set, from the two mask bits that follow
    // the loop's range.
    if (channel < 20) {
        p.assign->SetAuxAssign(4, (mask >> count) & 1);
        p.assign->SetAuxAssign(5, (mask >> (count + 1)) & 1);
    }
}

// Destinations 0 and 1 are the two sides of the stereo bus and share one fader, so the channel is
// panned hard to that side and its whole level replaced. Destinations 2 to 7 after Lift land in
// aux 0 to 5; anything else returns without marking the mirror dirty.
void Ds2416Mixer::SetSendLevel(int channel, int destination, int level) {
    if (channel < 0 || channel >= kDs2416MirrorChannels) return;
    Channel& m = channels[channel];
    const int d = Lift(destination);
    if (d == 0 || d == 1) {
        m.pan = d == 0 ? 0 : 32;
        m.level = uint8_t(level);
    } else if (d >= 2 && d <= 7) {
        m.aux[d - 2] = uint8_t(level);
    } else {
        return;
    }
    dirty |= 1;
}

void Ds2416Mixer::SetPlaybackLevel(int channel, int level, int pan) {
    if (channel < 0 || channel >= 16) return;
    Channel& m = channels[channel];
    // Also true for a negative a, so a channel with no destination still remembers its level and
    // pan.
    if (m.a < 2) {
        m.pan = uint8_t(pan);
        m.level = uint8_t(level);
        dirty |= 3;
        return;
    }
    // The nearer side keeps the full level and the other fades linearly. Level 100 at pan 24 gives
    // a 8 * 100 / 16 = 50 and b 100; at pan 16 both get 100.
    const int a_share = pan <= 16 ? level : (32 - pan) * level / 16;
    const int b_share = pan >= 16 ? level : pan * level / 16;
    SetSendLevel(channel, m.a, a_share);
    SetSendLevel(channel, m.b, b_share);
}

void Ds2416Mixer::SetInputLevels(int input, int32_t left, int32_t right) {
    if (input < 0 || input > 3) return;
    // Balance needs values of zero or more: left -5 with right 0 would make it divide by zero.
    if (left < 0) left = 0;
    if (right < 0) right = 0;
    int32_t level = 0, pan = 16;
    Balance(left, right, &level, &pan);
    // Kept apart from the channel level because Meter scales the input's peak by it.
    input_levels[input] = uint8_t(level);
    const int c = 16 + input;
    Channel& m = channels[c];
    if (m.a >= 2) {
        SetSendLevel(c, m.a, left);
        SetSendLevel(c, m.b, right);
    } else {
        m.pan = uint8_t(pan);
        m.level = uint8_t(level);
    }
    dirty |= 1;
}

void Ds2416Mixer::SetAuxLevels(int pair, int32_t left, int32_t right) {
    if (pair < 0 || pair > 1) return;
    left = Ds2416Level(left);
    right = Ds2416Level(right);
    aux_levels[2 * pair] = uint8_t(left);
    aux_levels[2 * pair + 1] = uint8_t(right);
    // Pair 0 is channels 20 and 21, pair 1 is 22 and 23. The left channel's a and b serve as
    // destinations for both. Pan is left alone here, since the constructor already starts even
    // channels at 0 and odd ones at 32.
    const int l = 20 + 2 * pair, r = l + 1;
    if (channels[l].a >= 2) {
        SetSendLevel(l, channels[l].a, left);
        SetSendLevel(r, channels[l].b, right);
    } else {
        channels[l].level = uint8_t(left);
        channels[r].level = uint8_t(right);
    }
    dirty |= 1;
}

void Ds2416Mixer::SetOutputLevel(int output, int32_t level) {
    if (output < 0 || output > 7) return;
    outputs[output] = uint8_t(Ds2416Level(level));
    dirty |= 1;
}

void Ds2416Mixer::SetSendDestination(int channel, int send, int8_t destination) {
    if (channel < 0 || channel >= kDs2416MirrorChannels || send < 0 || send >= kDs2416Sends) return;
    channels[channel].sends[send] = destination;
    // Passing the unchanged a and b rebuilds the whole mask, with that call's side effects on
    // level and fader.
    SetDestinations(channel, channels[channel].a, channels[channel].b);
}

void Ds2416Mixer::Update() {
    if ((dirty & 3) == 0) return;
    // Clears only the two bits tested above; any others in dirty survive.
    dirty &= ~3u;
    for (int c = 0; c < kDs2416MirrorChannels; ++c) {
        Channel& m = channels[c];
        const Ds2416ChannelParts& p = card_.channels[c];
        if (m.level != m.level_sent) {
            if (p.fader) p.fader->SetValue(kDs2416LevelTable[m.level & 127]);
            m.level_sent = m.level;
        }
        if (m.pan != m.pan_sent) {
            if (p.pan) p.pan->SetValue(m.pan);
            m.pan_sent = m.pan;
        }
        for (int k = 0; k < kDs2416Sends; ++k)
            if (m.aux[k] != m.aux_sent[k]) {
                if (p.assign) p.assign->SetAuxValue(k, kDs2416LevelTable[m.aux[k] & 127]);
                m.aux_sent[k] = m.aux[k];
            }
    }
    // The stereo output has one fader and one pan, so a change on either side resends both.
    // Outputs 100 and 50 become level 100 and pan 8.
    if (outputs[0] != outputs_sent[0] || outputs[1] != outputs_sent[1]) {
        outputs_sent[0] = outputs[0];
        outputs_sent[1] = outputs[1];
        int32_t level = 0, pan = 16;
        Balance(outputs[0], outputs[1], &level, &pan);
        const Ds2416ChannelParts& p = card_.channels[kDs2416StereoOut];
        if (p.fader) p.fader->SetValue(kDs2416LevelTable[level & 127]);
        if (p.pan) p.pan->SetValue(pan);
    }
    for (int o = 2; o <= 5; ++o)
        if (outputs[o] != outputs_sent[o]) {
            outputs_sent[o] = outputs[o];
            if (const auto& f = card_.channels[30 + o].fader)
                f->SetValue(kDs2416LevelTable[outputs[o] & 127]);
        }
}

int32_t Ds2416Mixer::ChannelMeter(int channel, int level) const {
    if (channel < 0 || channel >= kDs2416Channels || !card_.channels[channel].meter) return 0;
    uint32_t peak = uint32_t(card_.channels[channel].meter->GetValuePeak()) & 0xff;
    // A channel routed to 2 or above has its level in the aux values, so the peak is scaled here:
    // peak 100 at level 64 reads 6400 / 127 = 50. A negative level skips this.
    if (channel < kDs2416MirrorChannels && channels[channel].a >= 2 && level >= 0)
        peak = peak * uint32_t(level) / 127;
    return MeterWord(peak);
}

int32_t Ds2416Mixer::Meter(int kind, int index, int sub) const {
    switch (kind) {
    case 1:
        if (index >= 0 && index <= 3) return ChannelMeter(16 + index, input_levels[index]);
        // Index 4 to 7 reads channels 12 to 15, unscaled.
        if (index >= 4 && index <= 7) return ChannelMeter(8 + index, -1);
        return 0;
    case 4:
        if (index == 0 || index == 1) return ChannelMeter(38 + index, -1);
        if (index >= 2 && index <= 7) return ChannelMeter(30 + index, -1);
        return 0;
    case 5:
        // The index picks the pair and sub the side: index 1, sub 1 reads channel 23 with
        // aux_levels[3].
        if ((index == 0 || index == 1) && (sub == 0 || sub == 1))
            return ChannelMeter(20 + sub + 2 * index, aux_levels[sub + 2 * index]);
        return 0;
    default:
        return 0;
    }
}

} // namespace mizar::hardware::ds2416
