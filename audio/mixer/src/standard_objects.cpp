/*
 * Lays out a row of audio objects in the environment for a driver's channels: a group object, then
 * tracks, software instruments, inputs for one family, auxes, buses, output pairs and the master.
 * Each object but the group stores a 1-based channel number, found by adding its position to the
 * count of channels of the kinds before it. A shared placement moves right with each object made,
 * so the order of the blocks fixes their positions. A separate entry point gives an existing
 * object the channel after the highest in its layer.
 */
#include "audio/mixer/standard_objects.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

namespace mizar::audio {

namespace {

namespace eo = environment::envobj;
constexpr uint32_t kAudioChannel = 142, kAudioMidiChannel = 145, kAudioFamily = 147;
constexpr uint32_t kAudioFlags = eo::kFlags136;
constexpr int kRecorderFamily = 3, kCardFamily = 7;
constexpr int kKindAux = 2, kKindStereoAux = 10, kKindOutputPairs = 12, kKindCount = 16;
constexpr uint32_t kChannelPresent = 0x2000;
// The colour index of a new audio object, by driver family.
constexpr uint8_t kFamilyColours[13] = {23, 1, 13, 23, 18, 8, 6, 1, 23, 1, 0, 0, 0};

struct Placement {
    int family = 0;
    int layer = 0;
    int32_t x = kStandardObjectLeft;
    int made = 0;
};

struct Strip {
    std::string name;
    int32_t channel = 0;
    int midi_channel = -1; // none set
    bool flag = false;
    bool colour = false;
};

// An object's number is its slot's distance from the start of the environment table, where entries
// are 4 bytes apart, as the walk in AudioObjectNewChannel shows.
int32_t NumberOf(song::Addr slot) {
    return int32_t(slot - song::TableStart(song::CurrentSong(), song::kTableEnvironment));
}

// One object at the next place; 0 when it could not be made.
song::Addr Create(Placement& at, const Strip& s) {
    song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeAudio, -1, -1, 0);
    if (!slot) return 0;
    song::SongArena* song = song::CurrentSong();
    uint8_t* p = song->ptr(song::ReadU32(song, slot));
    std::memset(p + eo::kName + 1, 0, 31);
    std::strncpy(reinterpret_cast<char*>(p + eo::kName + 1), s.name.c_str(), 31);
    platform::put_le16(p + eo::kX, uint16_t(at.x));
    platform::put_le16(p + eo::kY, uint16_t(kStandardObjectTop));
    platform::put_le16(p + eo::kWidth, uint16_t(kStandardObjectWidth));
    platform::put_le16(p + eo::kLayer, uint16_t(at.layer));
    platform::put_le16(p + kAudioChannel, uint16_t(s.channel));
    p[kAudioFamily] = uint8_t(at.family);
    // Where no MIDI channel or colour is asked for, the value set at creation stays. The range
    // test below keeps families beyond 12 out of the colour table.
    if (s.midi_channel >= 0) p[kAudioMidiChannel] = uint8_t(s.midi_channel);
    if (s.flag) p[kAudioFlags] |= 1;
    if (s.colour && at.family >= 0 && at.family < 13) p[eo::kColor] = kFamilyColours[at.family];
    // Advanced only after success, so a failed object leaves no gap in the row.
    at.x += kStandardObjectStep;
    ++at.made;
    return slot;
}

// The chosen family: the first running one, the recorder's when it runs; -1 for none.
int StandardFamily() {
    const AudioDriverSlot* recorder = AudioDriverSlotByFamily(kRecorderFamily);
    if (recorder && recorder->driver) return kRecorderFamily;
    return AudioDrivers().first_family;
}

int32_t KindCount(const AudioDriverSlot* slot, int k) {
    if (k < 0 || k >= kKindCount) return 0;
    // However many mono Auxes there are, they count as 2 here, and the stereo pairs as 1, so the
    // start of the kinds after them depends only on whether such channels exist.
    if (k < kChannelListCount) return k == kKindAux ? (slot->counts[k] > 0 ? 2 : 0) : slot->counts[k];
    if (k < 8 || k - 8 >= 6) return 0;
    const int32_t pairs = slot->halves[k - 8];
    return k == kKindStereoAux ? (pairs > 0 ? 1 : 0) : pairs;
}

} // namespace

// Gives object n the channel after the highest one its family uses in the same layer. Gaps are not
// filled: channels 1, 2 and 5 lead to 6, and with no other object the result is 1. Returns 0 if n
// is no audio object or the channel found is no mono Track.
int32_t AudioObjectNewChannel(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr at = s ? environment::EnvObjectOfSong(s, n) : 0;
    if (!at || !s->contains(at + kAudioFamily) || s->ptr(at)[eo::kType] != environment::kEnvTypeAudio)
        return 0;
    const auto layer_of = [&](song::Addr a) { return int16_t(platform::le16(s->ptr(a) + eo::kLayer)); };
    const int16_t layer = layer_of(at);
    // The other audio objects of the layer: the first gives the family, the highest channel the next.
    std::vector<song::Addr> others;
    const uint32_t bytes = song::TableByteSize(song::kTableEnvironment);
    // Entry 0 is skipped, and the mask reduces n to a table offset so that the object does not
    // count itself.
    for (int32_t k = 4; uint32_t(k) < bytes; k += 4) {
        const song::Addr o = k == (n & 0x7ffc) ? 0 : environment::EnvObjectOfSong(s, k);
        if (o && s->contains(o + kAudioFamily) && s->ptr(o)[eo::kType] == environment::kEnvTypeAudio &&
            layer_of(o) == layer)
            others.push_back(o);
    }
    int family = others.empty() ? StandardFamily() : s->ptr(others.front())[kAudioFamily];
    if (family < 0) family = s->ptr(at)[kAudioFamily];
    int32_t channel = 1;
    for (song::Addr o : others)
        if (s->ptr(o)[kAudioFamily] == family)
            channel = std::max<int32_t>(channel, int16_t(platform::le16(s->ptr(o) + kAudioChannel)) + 1);
    // Only a mono Track channel of the family is taken; anything else leaves the object off.
    const uint8_t* block = config::AudioConfigBlockOfFamily(family);
    const uint8_t* r =
        block ? config::AudioConfigRecordAtSlot(const_cast<uint8_t*>(block), channel - 1) : nullptr;
    uint8_t* p = s->ptr(at);
    if (!r || int16_t(platform::le16(r + config::rec::kType)) != config::kTypeTrack) {
        platform::put_le16(p + kAudioChannel, 0);
        return 0;
    }
    platform::put_le16(p + kAudioChannel, uint16_t(channel));
    // Wraps into 0 to 15, as the standard objects do: Track index 17 is stored as 1.
    p[kAudioMidiChannel] = uint8_t(int16_t(platform::le16(r + config::rec::kIndex)) % 16);
    p[kAudioFamily] = uint8_t(family);
    return channel;
}

// n counts from 0 and is printed from 1. A single digit gets a blank in front so that numbers keep
// their width: "Aux" with 0 gives "Aux 1", with 9 "Aux10". After '(' or '-' no blank is added.
std::string AppendObjectNumber(const std::string& name, int n) {
    const std::string digits = std::to_string(n + 1);
    const bool blank = digits.size() == 1 && (name.empty() || (name.back() != '(' && name.back() != '-'));
    return name + (blank ? " " : "") + digits;
}

// Sums the channels of the kinds before kind_index, which gives the 0-based index where that kind
// begins. Callers add the position within the kind and 1.
int32_t AudioChannelFirstIndex(const AudioDriverSlot* slot, int kind_index) {
    if (!slot) return 0;
    int32_t first = 0;
    for (int k = 0; k < kind_index && k < kKindCount; ++k)
        first += KindCount(slot, k);
    return first;
}

// Returns the number of objects made, the group included, or 0 without a song or when the group
// itself fails. A later failure ends only the block at hand; the blocks after it are still tried.
int AudioCreateStandardObjects(int layer) {
    song::SongModelState& m = song::SongModel();
    if (!m.current) return 0;
    const int family = StandardFamily();
    const AudioDriverSlot* slot = family >= 0 ? AudioDriverSlotByFamily(family) : nullptr;
    if (!slot) slot = AudioDriverChainHead();
    Placement at;
    at.family = slot ? slot->family : kFamilyAsio;
    at.layer = layer;
    // The group object comes first; the root folder's last audio track plays through it.
    Strip group;
    group.name = "Audio";
    const song::Addr group_slot = Create(at, group);
    if (!group_slot) return 0;
    at.x = kStandardObjectLeft;

    int32_t first = -1, stride = 4, previous = NumberOf(group_slot), tracks = 0;
    const int track_count = slot ? slot->counts[kListTrack] : kStandardAudioTracks;
    for (int p = 0; p < track_count; ++p) {
        Strip s;
        // The leading blank is dropped again by substr, so p = 0 gives "Audio 1".
        s.name = AppendObjectNumber(" Audio", p).substr(1);
        s.channel = p + 1;
        s.midi_channel = p % 16;
        s.colour = true;
        const song::Addr made = Create(at, s);
        if (!made) break;
        const int32_t n = NumberOf(made);
        // stride is the distance between the numbers of the first two tracks, so 40 and 44 give 4;
        // it stays at 4 when fewer than two are made.
        if (first < 0)
            first = n;
        else if (tracks == 1)
            stride = n - previous;
        previous = n;
        ++tracks;
    }
    int default_tracks = at.family == kRecorderFamily ? tracks : std::min(tracks, kStandardAudioTracks);

    int32_t first_instrument = -1;
    int instruments = 0;
    if (slot) {
        std::vector<int> soft;
        int position = 0;
        // position counts instruments of every kind, since the channel numbers do, while names
        // count from the first software one. Software instruments at positions 2 and 3 are named 1
        // and 2 but take the third and fourth instrument channels.
        for (const AudioChannelState* c = slot->lists[kListInstrument]; c; c = c->next, ++position)
            if (c->word >> 16 == kChannelSoftwareInstrument) soft.push_back(position);
        if (!soft.empty()) at.x += kStandardGroupGap;
        for (int p : soft) {
            Strip s;
            s.name = AppendObjectNumber(" AudioInst ", p - soft.front()).substr(1);
            s.channel = AudioChannelFirstIndex(slot, kListInstrument) + p + 1;
            s.midi_channel = 0;
            s.colour = true;
            const song::Addr made = Create(at, s);
            if (!made) break;
            if (first_instrument < 0) first_instrument = NumberOf(made);
            if (p < kStandardAudioTracks) ++instruments;
        }
        if (at.family == kCardFamily) {
            at.x += kStandardGroupGap;
            for (int p = 0; p < slot->counts[kListInput]; ++p) {
                Strip s;
                s.name = AppendObjectNumber(" Channel ", p + 16).substr(1);
                s.channel = AudioChannelFirstIndex(slot, kListInput) + p + 1;
                s.midi_channel = p % 16;
                s.flag = true;
                if (!Create(at, s)) break;
            }
        }
        const int aux = std::min<int>(slot->counts[kListAux], kStandardAuxMax);
        for (int p = 0; p < aux; ++p) {
            if (p == 0) at.x += kStandardGroupGap;
            Strip s;
            s.name = AppendObjectNumber(" Aux", p).substr(1);
            s.channel = AudioChannelFirstIndex(slot, kListAux) + p + 1;
            s.flag = true;
            s.colour = true;
            if (!Create(at, s)) break;
        }
        if (slot->counts[kListAux] > 0) at.x += kStandardObjectStep;
        const int busses = std::min<int>(slot->counts[kListBus], kStandardBusMax);
        for (int p = 0; p < busses; ++p) {
            if (p == 0) at.x += kStandardGroupGap;
            Strip s;
            s.name = AppendObjectNumber(" Bus", p).substr(1);
            s.channel = AudioChannelFirstIndex(slot, kListBus) + p + 1;
            s.midi_channel = p % 16;
            s.flag = true;
            if (!Create(at, s)) break;
        }
        at.x += kStandardGroupGap;
        std::vector<const AudioChannelState*> outputs;
        for (const AudioChannelState* c = slot->lists[kListOutput]; c; c = c->next)
            outputs.push_back(c);
        // Walks whole pairs, so an odd last output gets no object. A skipped pair still uses up
        // its n, which keeps later names and channel numbers tied to the real outputs.
        for (int n = 0; size_t(2 * n + 1) < outputs.size(); ++n) {
            if (!(outputs[size_t(2 * n)]->flags & kChannelPresent)) continue;
            Strip s;
            // n = 0 gives "Output 1-2", n = 4 "Output 9-10" and n = 5 the shorter "Out 11-12"; the
            // '-' keeps the second number free of a blank.
            s.name =
                AppendObjectNumber(AppendObjectNumber(n < 5 ? " Output" : " Out ", 2 * n) + "-", 2 * n + 1)
                    .substr(1);
            s.channel = AudioChannelFirstIndex(slot, kKindOutputPairs) + n + 1;
            s.midi_channel = (2 * n) % 16;
            s.flag = true;
            if (!Create(at, s)) break;
        }
        if (slot->lists[kListMaster]) {
            at.x += kStandardGroupGap;
            Strip s;
            s.name = "Master Volume";
            s.channel = AudioChannelFirstIndex(slot, kListMaster) + 1;
            s.midi_channel = 0;
            s.flag = true;
            Create(at, s);
        }
    }
    // Instruments join the default tracks behind a full set of eight.
    if (default_tracks < kStandardAudioTracks) first_instrument = -1;
    // Eight default tracks and three counted instruments give 11. If not one track was made, the
    // model keeps what it had.
    if (first >= 0)
        m.prepared_audio = {default_tracks + (first_instrument >= 0 ? instruments : 0), first, stride,
                            first_instrument};
    return at.made;
}

} // namespace mizar::audio
