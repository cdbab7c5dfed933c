// The recorder's mixer values both ways: channel objects, output pairs and master.
#include "hardware/vs/vs_mixer.h"

#include <algorithm>

#include "hardware/vs/vs_protocol.h"

namespace mizar::hardware::vs {
namespace {

// Address arithmetic in 7-bit groups, so a low byte never carries into the wrong place.
uint32_t linear_of(uint32_t address) {
    // Packs the three 7-bit groups without gaps so that addresses can be subtracted. 0x020278
    // gives 33144 and 0x020300 gives 33152, a distance of 8, where the plain integers differ by
    // 0x88.
    return ((address >> 16) & 0x7F) << 14 | ((address >> 8) & 0x7F) << 7 | (address & 0x7F);
}
uint32_t plus(uint32_t address, uint32_t n) {
    uint8_t a[3];
    VsPutAddress(a, address);
    VsAdvanceAddress(a, n);
    return VsAddressOf(a);
}

// 7-bit values only: anything larger would break the frame it goes out in.
uint8_t seven(int v) {
    return uint8_t(std::clamp(v, 0, 127));
}
// Levels arriving in the top byte of a 32-bit word.
int32_t level_value(int32_t v) {
    // Small values pass unchanged, and larger ones give their top byte: 0x40000000 becomes 64,
    // while 1000 becomes 0. Negative values pass through too, and seven() then turns them into 0.
    return v > 127 ? int32_t(uint32_t(v) >> 24) : v;
}

// One channel parameter: its address, where it lives in the channel object and its controller.
enum class MixParam { Level, Pan, Send, EqOn, Frequency, Gain, Q };
// Names one parameter independently of track and model. address_of, values_of and controller_of
// each turn it into what they need, so a new kind must be added to all three and to send_order.
struct ParamRef {
    MixParam kind;
    int index; // bus or EQ index
};

uint32_t address_of(const VsMixerAddresses& a, ParamRef p) {
    switch (p.kind) {
    case MixParam::Level:
        return a.level;
    case MixParam::Pan:
        return a.pan;
    case MixParam::Send:
        return a.send_level[p.index];
    case MixParam::EqOn:
        return a.eq_on;
    case MixParam::Frequency:
        return a.eq_frequency[p.index];
    case MixParam::Gain:
        return a.eq_gain[p.index];
    case MixParam::Q:
        return a.eq_q1;
    }
    // Reached only for a kind outside the enum.
    return 0;
}

// Controller numbers under which a reported value is stored in the channel record. EQ-on has none
// and gives -1, which hand_to_record drops.
int controller_of(ParamRef p) {
    static const int frequency[3] = {48, 20, 16}, gain[3] = {50, 22, 18};
    switch (p.kind) {
    case MixParam::Level:
        return 7;
    case MixParam::Pan:
        return 10;
    case MixParam::Send:
        return 28 + p.index;
    case MixParam::Frequency:
        return frequency[p.index];
    case MixParam::Gain:
        return gain[p.index];
    case MixParam::Q:
        return 21;
    default:
        return -1;
    }
}

// The wanted value and the one the recorder is believed to hold. They differ only while a change
// is waiting to be sent.
struct ValuePair {
    int16_t* current;
    int16_t* sent;
};
ValuePair values_of(VsChannelObject& c, ParamRef p) {
    size_t i = size_t(p.index);
    switch (p.kind) {
    case MixParam::Level:
        return {&c.level, &c.level_sent};
    case MixParam::Pan:
        return {&c.pan, &c.pan_sent};
    case MixParam::Send:
        return {&c.send_level[i], &c.send_level_sent[i]};
    case MixParam::EqOn:
        return {&c.eq_on, &c.eq_on_sent};
    case MixParam::Frequency:
        return {&c.frequency[i], &c.frequency_sent[i]};
    case MixParam::Gain:
        return {&c.gain[i], &c.gain_sent[i]};
    case MixParam::Q:
        // Q exists for the middle EQ alone, so the index is fixed at 1 whatever the parameter
        // says.
        return {&c.q[1], &c.q_sent[1]};
    }
    return {&c.level, &c.level_sent};
}

// The parameters in the order they are sent.
int send_order(const VsMixerAddresses& a, ParamRef* out) {
    // The same list also drives the matching of incoming addresses in take_values, so a parameter
    // left out here is neither sent nor recognised.
    int n = 0;
    out[n++] = {MixParam::Level, 0};
    out[n++] = {MixParam::Pan, 0};
    for (int b = 0; b < a.buses; ++b)
        out[n++] = {MixParam::Send, b};
    out[n++] = {MixParam::EqOn, 0};
    for (int e = 0; e < 3; ++e) {
        out[n++] = {MixParam::Frequency, e};
        if (e == 1) out[n++] = {MixParam::Q, 1};
        out[n++] = {MixParam::Gain, e};
    }
    return n;
}
// Room for the largest model: level and pan, the sends, EQ-on, and seven EQ values, namely three
// frequencies, three gains and one Q. With 4 buses that is 14 entries.
constexpr int kMaxParams = 2 + kVsMaxBuses + 1 + 7;

// Gives null for a track that has no channel object, and the reported value for it is then
// dropped.
VsChannelObject* channel_of_track(VsRecorderDevice& d, int track) {
    if (track < 0 || track >= d.track_count) return nullptr;
    for (VsChannelObject* c : d.channels)
        if (c->track == track) return c;
    return nullptr;
}

void hand_to_record(VsRecorderDevice& d, int kind, int index, int controller, int value) {
    if (controller >= 0 && d.mixer_record) d.mixer_record(kind, index, controller, value);
}

// A value the recorder reported for one channel parameter.
void take_channel_value(VsRecorderDevice& d, VsChannelObject& c, ParamRef p, uint8_t value) {
    // Setting both halves of the pair keeps the next VsSendMixerChanges from echoing the value
    // back to the recorder.
    ValuePair v = values_of(c, p);
    *v.current = *v.sent = value;
    if (p.kind == MixParam::Level) c.level_received = value;
    if (p.kind == MixParam::Pan) c.pan_received = value;
    hand_to_record(d, audio::kKindTrack, c.track, controller_of(p), value);
}

// Output pairs and master: exact addresses, first data byte.
bool take_device_value(VsRecorderDevice& d, const VsMixerAddresses& a, uint32_t address, uint8_t value) {
    for (int i = 0; i < a.pairs; ++i) {
        if (address == a.pair_level[i]) {
            d.pair_level[size_t(i)] = d.pair_level_sent[size_t(i)] = value;
            hand_to_record(d, audio::kKindBus, i, 7, value);
            return true;
        }
        if (address == a.pair_balance[i]) {
            d.pair_balance[size_t(i)] = d.pair_balance_sent[size_t(i)] = value;
            hand_to_record(d, audio::kKindBus, i, 10, value);
            return true;
        }
    }
    if (address == a.master_level) {
        // One level is reported for both sides, so left and right become equal; a difference
        // between them set earlier is given up.
        d.master_left = d.master_right = d.master_left_sent = d.master_right_sent = value;
        hand_to_record(d, audio::kKindOutput, 0, 7, value);
        hand_to_record(d, audio::kKindOutput, 1, 7, value);
        return true;
    }
    return address == a.master_balance; // only ever sent
}

// Data bytes from `address` on: byte i belongs to the track (address + i) minus a parameter's
// address names. `block` answers match only their own start address.
bool take_values(VsRecorderDevice& d, uint32_t address, const uint8_t* data, int n, bool block) {
    const VsMixerAddresses& a = VsMixerAddressesOf(d.model);
    if (n < 1) return false;
    if (take_device_value(d, a, address, data[0])) return true;
    ParamRef params[kMaxParams];
    int count = send_order(a, params);
    uint32_t at = linear_of(address);
    for (int k = 0; k < count; ++k) {
        uint32_t base = linear_of(address_of(a, params[k]));
        // A block answer must start exactly at a parameter's base. A single change may fall
        // anywhere within the tracks: on the VS-880 with 8 tracks, 0x020063 is 3 past the pan base
        // 0x020060 and so belongs to track 3. Testing at < base first keeps the subtraction from
        // going below zero.
        if (block ? at != base : at < base || at - base >= d.track_count) continue;
        int first = int(at - base);
        // Data running past the last track is ignored.
        for (int i = 0; i < n && first + i < d.track_count; ++i)
            if (VsChannelObject* c = channel_of_track(d, first + i))
                take_channel_value(d, *c, params[k], data[i]);
        return true;
    }
    return false;
}

// Changes may go out only when the recorder has been recognised and the link is up.
bool ready(const VsRecorderDevice& d) {
    return d.recognised && d.transfer_state >= 1;
}

// Setters change the current value and leave a flag here; the sending itself is done by
// VsSendMixerChanges.
void mark(VsRecorderDevice& d, uint32_t flag) {
    d.pending_changes |= flag;
}

// Sends a value when it differs from the one last sent.
void send_if_changed(VsRecorderDevice& d, int16_t current, int16_t& sent, uint32_t address) {
    if (current == sent) return;
    // The remembered value is the unclamped one, so that a value seven() had to limit does not
    // differ again on every pass.
    sent = current;
    VsSendDataSetByte(d, address, seven(current));
}

} // namespace

// The tables are filled by position, so changing the order of the fields in VsMixerAddresses would
// silently swap addresses. Zero entries pad the lists of models with two buses and two pairs;
// loops must stop at buses and pairs, or they would use address 0.
const VsMixerAddresses& VsMixerAddressesOf(VsModel m) {
    static const VsMixerAddresses k880{0x020000,
                                       0x020060,
                                       0x020078,
                                       {0x020310, 0x020358, 0, 0},
                                       {0x020278, 0x020340, 0, 0},
                                       {0x020158, 0x020140, 0x020110},
                                       {0x020170, 0x020148, 0x020128},
                                       0x020150,
                                       {0x020410, 0x020416, 0, 0},
                                       {0x020412, 0x020418, 0, 0},
                                       0x020018,
                                       0x02040A,
                                       2,
                                       2};
    static const VsMixerAddresses k880ex{0x020230,
                                         0x020240,
                                         0x020050,
                                         {0x020420, 0x020450, 0, 0},
                                         {0x020410, 0x020440, 0, 0},
                                         {0x020060, 0x020100, 0x020130},
                                         {0x020070, 0x020110, 0x020140},
                                         0x020120,
                                         {0x020566, 0x020573, 0, 0},
                                         {0x020567, 0x020574, 0, 0},
                                         0x020606,
                                         0x020607,
                                         2,
                                         2};
    static const VsMixerAddresses k1680{0x020620,
                                        0x020660,
                                        0x020120,
                                        {0x020B40, 0x020C20, 0x020D00, 0x020D60},
                                        {0x020B20, 0x020C00, 0x020C60, 0x020D40},
                                        {0x020140, 0x020200, 0x020260},
                                        {0x020160, 0x020220, 0x020300},
                                        0x020240,
                                        {0x02103F, 0x021055, 0x02106B, 0x021101},
                                        {0x021040, 0x021056, 0x02106C, 0x021102},
                                        0x021122,
                                        0x021123,
                                        4,
                                        4};
    return m == VsModel::Vs1680 ? k1680 : m == VsModel::Vs880Ex ? k880ex : k880;
}

// Gives 64 for equal or silent sides, and otherwise 1 for full left to 127 for full right. Left
// 100 and right 50 give 64 - 31 = 33, the division being cut towards zero.
int VsBalanceOf(int left, int right) {
    int larger = std::max(left, right);
    if (left == right || larger <= 0) return 64;
    return 64 + (right - left) * 63 / larger;
}

// The flags only tell whether a pass is needed. Any mixer flag compares every channel, pair and
// master value, so what is sent depends on the current and sent values and not on which flag was
// set.
void VsSendMixerChanges(VsRecorderDevice& d, uint32_t flags) {
    flags &= kVsMixerChanges;
    if (!flags) return;
    if (!ready(d)) {
        mark(d, flags); // a later pass sends them
        return;
    }
    const VsMixerAddresses& a = VsMixerAddressesOf(d.model);
    ParamRef params[kMaxParams];
    int count = send_order(a, params);
    for (VsChannelObject* c : d.channels) {
        if (c->track < 0 || c->track >= d.track_count) continue;
        for (int k = 0; k < count; ++k) {
            ValuePair v = values_of(*c, params[k]);
            // Each parameter has one address per track, so track 3 is written 3 past the base in
            // 7-bit steps.
            send_if_changed(d, *v.current, *v.sent, plus(address_of(a, params[k]), uint32_t(c->track)));
        }
    }
    for (int i = 0; i < a.pairs; ++i) {
        size_t p = size_t(i);
        send_if_changed(d, d.pair_level[p], d.pair_level_sent[p], a.pair_level[i]);
        send_if_changed(d, d.pair_balance[p], d.pair_balance_sent[p], a.pair_balance[i]);
    }
    // The recorder has one master level and a balance, so both sides are compared together and
    // sent as the larger level plus their balance. Left 100 and right 50 go out as 100 and 33.
    if (d.master_left != d.master_left_sent || d.master_right != d.master_right_sent) {
        d.master_left_sent = d.master_left;
        d.master_right_sent = d.master_right;
        VsSendDataSetByte(d, a.master_level, seven(std::max(d.master_left, d.master_right)));
        VsSendDataSetByte(d, a.master_balance, seven(VsBalanceOf(d.master_left, d.master_right)));
    }
}

void VsMixerParameterChange(VsRecorderDevice& d, const uint8_t* m, int length) {
    int h = d.header_length();
    int n = length - 1 - h; // the checksum ends the message
    if (n < 1) return;
    // The first data byte only: a data set names one parameter of one track.
    take_values(d, VsAddressOf(m + h - 3), m + h, 1, false);
}

bool VsMixerReply(VsRecorderDevice& d, uint32_t address, const uint8_t* data, int n) {
    return take_values(d, address, data, n, true);
}

// Each block is requested from its parameter's own base, which is what lets VsMixerReply match
// answers by equal addresses. The results are combined by OR, so a nonzero answer tells that some
// request failed but not which.
int32_t VsRequestMixer(VsRecorderDevice& d) {
    const VsMixerAddresses& a = VsMixerAddressesOf(d.model);
    uint32_t tracks = d.track_count;
    int32_t r = 0;
    r |= VsSendDataRequest(d, a.level, tracks);
    r |= VsSendDataRequest(d, a.pan, tracks);
    for (int b = 0; b < a.buses; ++b)
        r |= VsSendDataRequest(d, a.send_level[b], tracks);
    for (int e = 0; e < 3; ++e)
        r |= VsSendDataRequest(d, a.eq_frequency[e], tracks);
    for (int e = 0; e < 3; ++e)
        r |= VsSendDataRequest(d, a.eq_gain[e], tracks);
    r |= VsSendDataRequest(d, a.eq_q1, tracks);
    for (int i = 0; i < a.pairs; ++i) {
        r |= VsSendDataRequest(d, a.pair_level[i], 1);
        r |= VsSendDataRequest(d, a.pair_balance[i], 1);
    }
    r |= VsSendDataRequest(d, a.master_level, 1);
    r |= VsSendDataRequest(d, a.master_balance, 1);
    return r;
}

// Channel object operations.

int32_t VsChannelObject::SetLevel(int16_t volume, int32_t) {
    // The low byte of the argument, held to 7 bits so what is stored is what goes out.
    level = int16_t(seven(uint8_t(volume)));
    mark(*device, kVsChangeLevel);
    return 0;
}

int32_t VsChannelObject::SetPan(int16_t value) {
    // Held to 1 to 127, the same range VsBalanceOf gives, so 0 becomes 1.
    pan = int16_t(std::clamp<int>(value, 1, 127));
    mark(*device, kVsChangePan);
    return 0;
}

int32_t VsChannelObject::SetSendRoute(int16_t slot, int16_t bus, int16_t) {
    const VsMixerAddresses& a = VsMixerAddressesOf(device->model);
    if (slot < 0 || slot >= a.buses) return -1;
    // A bus of -1 is stored as 255, which SetSendLevel recognises as no bus because it is not
    // below the bus count.
    send_map[size_t(slot)] = uint8_t(bus);
    // The switch has no current and sent pair to compare, so it is sent here directly.
    if (bus >= 0 && bus < a.buses) VsSendDataSetByte(*device, plus(a.send_on[bus], uint32_t(track)), 1);
    // 255 lies outside the 0 to 127 that SetSendLevel stores, so the comparison in send_if_changed
    // is sure to find a difference.
    send_level_sent.fill(0xFF); // every send level goes out again
    mark(*device, kVsChangeSends);
    return 0;
}

int32_t VsChannelObject::SetSendLevel(int16_t slot, int32_t value) {
    const VsMixerAddresses& a = VsMixerAddressesOf(device->model);
    if (slot < 0 || slot >= a.buses) return -1;
    int bus = send_map[size_t(slot)];
    if (bus >= a.buses) return 0; // a slot without a bus ignores level changes
    // Levels are stored by bus and not by slot, so two slots routed to one bus share a value and
    // the last one set stands.
    send_level[size_t(bus)] = int16_t(seven(level_value(value)));
    mark(*device, kVsChangeSends);
    return 0;
}

// Sets one value of a strip band: kind 0 is frequency, 1 is Q, 2 is gain, 3 is bypass and 4
// chooses which of the three recorder EQs the band drives. Values are stored under that EQ, while
// the remembered gain and the bypass state belong to the strip band.
int32_t VsChannelObject::Op10(int32_t band, int32_t kind, int32_t value) {
    if (band < 0 || band >= 3) return -1;
    size_t n = size_t(band);
    if (kind == 4) {
        if (value < 0 || value >= 3) return -1;
        band_map[n] = uint8_t(value);
        // Choosing an EQ changes no value on the recorder, so nothing is marked for sending.
        return 0;
    }
    size_t index = band_map[n];
    int16_t v = int16_t(seven(value));
    switch (kind) {
    case 0:
        frequency[index] = v;
        break;
    case 1:
        // Stored for any EQ, but only the middle one is in the send order.
        q[index] = v;
        break;
    case 2:
        stored_gain[n] = uint8_t(v);
        // While bypassed, a new gain is only remembered; it takes effect when the bypass ends.
        if (band_off[n]) return 0;
        gain[index] = v;
        break;
    case 3:
        band_off[n] = value != 0;
        // Bypass is done through the gain: with 80 stored, switching it on sets 64 and switching
        // it off brings 80 back.
        gain[index] = band_off[n] ? 64 : stored_gain[n];
        break;
    default:
        return -1;
    }
    eq_on = 1;
    mark(*device, kVsChangeEq);
    return 0;
}

int32_t VsStripEqChanged(VsChannelObject& c, int band, int kind, int32_t value) {
    if (band < 0 || band >= 3 || kind < 0 || kind > 3) return -1;
    // Any nonzero bypass counts as 1, so 1 followed by 5 is not seen as a change.
    if (kind == 3) value = value ? 1 : 0;
    int32_t& seen = c.strip_eq_seen[size_t(band)][size_t(kind)];
    if (seen == value) return 0;
    int32_t r = c.Op10(band, kind, value);
    // Remembered only after success, so a refused value is tried again the next time.
    if (r == 0) seen = value;
    return r;
}

// Ties a strip band to one recorder EQ and brings its four values up to date. A negative selection
// or null values release the band by setting its gain to 64.
int32_t VsStripEqBind(VsChannelObject& c, int band, int selection, const int32_t* values) {
    if (band < 0 || band >= 3) return -1;
    if (selection < 0 || !values) return c.Op10(band, 2, 64);
    if (selection >= 3) return -1;
    if (c.band_map[size_t(band)] != selection) {
        // The gain is reset before the band moves, because afterwards the map no longer leads to
        // the EQ being left, which would keep its old boost or cut.
        c.Op10(band, 2, 64);
        c.Op10(band, 4, selection);
        // Forgetting the seen values makes the loop below apply all four to the new EQ, even those
        // equal to the old ones.
        c.strip_eq_seen[size_t(band)].fill(-1);
    }
    int32_t r = 0;
    // Gain comes before bypass in this order, so the bypass step ends with either the new gain or
    // 64.
    for (int kind = 0; kind < 4; ++kind)
        r |= VsStripEqChanged(c, band, kind, values[kind]);
    return r;
}

namespace {

// Fields of a strip EQ band record: its type and, in kind order, frequency, Q, gain, bypass.
constexpr int kBandType = 17;
// Offsets in the band record, placed so that the array index equals the kind number Op10 expects.
constexpr int kBandFields[4] = {19, 21, 23, 25};

// Gives null when the strip's track channel is not a recorder channel object, so other drivers'
// strips are left alone.
VsChannelObject* strip_eq_channel(const audio::AudioSubState* st) {
    if (!st || !st->owner || st->index < 0 || st->index >= 3) return nullptr;
    return dynamic_cast<VsChannelObject*>(st->owner->track_channel);
}

// A band's value changed in the strip: field 3 is its bypass.
void strip_eq_param(intptr_t target, int parameter, int32_t value, int32_t) {
    auto* st = reinterpret_cast<audio::AudioSubState*>(target);
    if (VsChannelObject* c = strip_eq_channel(st); c && parameter >= 0 && parameter <= 3)
        VsStripEqChanged(*c, st->index, parameter, parameter == 3 ? (value & 1) : value);
}

} // namespace

// Called with a strip band record, or null when the band is gone. Answers 1 when the recorder
// takes over the band and later edits arrive through st->param; otherwise it answers 0, and if the
// strip has a recorder channel it also clears that callback.
int32_t VsStripEqState(audio::AudioDriverSlot*, audio::AudioSubState* st, const uint8_t* band) {
    VsChannelObject* c = strip_eq_channel(st);
    if (!c) return 0;
    if (!band) {
        VsStripEqBind(*c, st->index, -1, nullptr);
        st->param = nullptr;
        return 0;
    }
    // The type byte is read as signed, so 0xFF becomes -1 and is refused like types 3 and above.
    const int selection = int8_t(band[kBandType]);
    if (selection < 0 || selection >= 3) {
        VsStripEqBind(*c, st->index, -1, nullptr);
        st->param = nullptr;
        return 0;
    }
    int32_t values[4];
    for (int k = 0; k < 4; ++k)
        values[k] = band[kBandFields[k]];
    values[3] &= 1;
    VsStripEqBind(*c, st->index, selection, values);
    st->param = strip_eq_param;
    return 1;
}

void VsInstallStripEq() {
    // Does nothing if the family has no driver slot.
    if (audio::AudioDriverSlot* slot = audio::AudioDriverSlotByFamily(audio::kFamilyVs)) {
        slot->eq_state = VsStripEqState;
        slot->forbids_orphans = true;
    }
}

// Device operations.

int32_t VsRecorderDevice::SetOutputLevel(int16_t side, int32_t value) {
    if (side < 0 || side > 1) return -1;
    (side == 0 ? master_left : master_right) = int16_t(seven(level_value(value)));
    mark(*this, kVsChangeMaster);
    return 0;
}

int32_t VsRecorderDevice::SetBusLevel(int16_t pair, int32_t left, int32_t right) {
    if (pair < 0 || pair >= kVsMaxPairs) return 0;
    int l = seven(level_value(left)), r = seven(level_value(right));
    // The pair is reduced to its larger level and a balance: left 0 and right 100 are stored as
    // 100 and 127. A pair beyond the model's own count is stored but not sent.
    pair_level[size_t(pair)] = int16_t(std::max(l, r));
    pair_balance[size_t(pair)] = int16_t(VsBalanceOf(l, r));
    mark(*this, kVsChangeSends);
    return 0;
}

} // namespace mizar::hardware::vs
