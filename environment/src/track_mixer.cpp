/*
 * Maps the tracks of a folder to mixer strips and back, and holds the state and bit logic behind
 * the mixer view. The strip map is rebuilt for the folder on show; lookups with a zero mask read
 * it, while those with a kind mask walk the automation folder and cache their results. Other parts
 * grow older instruments to hold a channel record, follow cables to find the bank mode, and run
 * down the activity lamps. What depends on the running program comes in through
 * TrackMixerServices, whose hooks may be unset.
 */
#include "environment/track_mixer.h"

#include <algorithm>
#include <cstring>

#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::environment {

namespace {

using namespace mixer;
using platform::le16;
using platform::put_le16;

constexpr int kTypeInstrument = 0, kTypeNoOutput = 3, kTypeMapped = 5, kTypeMulti = 18, kTypeAudio = 17;
constexpr int32_t kFolderObject = 16;
constexpr uint32_t kAudioFamily = 147, kAudioChannel = 142;
constexpr uint32_t kMultiBankSetting = 190;
constexpr int kBankModeDepth = 3;
// Cable lists of an Instrument older than the channel record.
constexpr uint32_t kOldInstrumentCables = 82, kOldMappedCables = 4178;

MixerStripMap& map() {
    static MixerStripMap m;
    return m;
}

song::SongArena* S() {
    return song::CurrentSong();
}

// Checks that the object can be read through its cable offset and that its slot is in state 0. The
// pointer leads into the arena, so it must be fetched again after anything that inserts space
// there.
uint8_t* object_of(int32_t n) {
    song::SongArena* s = S();
    if (!s || n < 0 || EnvObjectSlotState(n) != 0) return nullptr;
    const song::Addr a = EnvObjectOfSong(s, n);
    if (!a || a == song::NullObject(s) || !s->contains(a + envobj::kCableOffset + 1)) return nullptr;
    return s->ptr(a);
}

// Gives -1 for a missing record; the stored word is signed, so a negative entry comes back
// negative too.
int32_t track_object(int32_t folder, int t) {
    song::SongArena* s = S();
    const song::Addr r = song::FolderTrackRecordOf(folder, t);
    if (!s || !r || !s->contains(r + song::trk::kObject + 1)) return -1;
    return int16_t(le16(s->ptr(r + song::trk::kObject)));
}

// The nested-call cache of the visible-track lookup: past ten levels it is not used.
struct LookupEntry {
    // An empty entry has strip -1, which matches no lookup, as negative strips are turned away
    // before the cache is read.
    int32_t reached = 0, mask = 0, answer = -1, first = 0, strip = -1;
};
std::array<LookupEntry, 10> g_lookup;
int g_nesting = 0;
uint32_t g_visible_mask = 0;
int g_visible_count = -1;

// Needed whenever the tracks behind the cached answers change, since neither cache remembers which
// folder it was filled from.
void clear_lookup() {
    g_lookup.fill({});
    g_visible_count = -1;
}

int32_t automation_folder() {
    return TrackMixerServices().automation_folder ? TrackMixerServices().automation_folder() : 0;
}

} // namespace

const MixerStripMap& MixerStrips() {
    return map();
}

TrackMixerHooks& TrackMixerServices() {
    static TrackMixerHooks h;
    return h;
}

int MixerStripKind(int32_t n) {
    const uint8_t* o = object_of(n);
    if (!o) return kKindNone;
    switch (o[envobj::kType]) {
    case kTypeInstrument:
    case kTypeMapped:
        return kKindMidi;
    case kTypeAudio: {
        int type = 0, channel = -1;
        const auto& h = TrackMixerServices();
        if (!h.audio_record || !h.audio_record(o, &type, &channel) || channel < 0) return kKindNone;
        // Bit 3 of the type is ignored, so a type with it set counts as the same kind as one
        // without.
        switch (type & ~8) {
        case kConfigTrack:
            return kKindTrack;
        case kConfigInput:
            return kKindInput;
        case kConfigInstrument:
            return kKindInst;
        case kConfigAux:
            return kKindAux;
        case kConfigBus:
            return kKindBus;
        case kConfigOutput:
            return kKindOutput;
        case kConfigMaster:
            return kKindMaster;
        default:
            return kKindNone;
        }
    }
    case kTypeNoOutput:
        // Of the objects without output, just the one numbered 16 counts as a folder.
        return n == kFolderObject ? kKindFolder : kKindOther;
    default:
        return kKindOther;
    }
}

// A set bit in `mask` hides the kind whose number is that bit, so a mask of 0 shows whatever has a
// kind at all.
bool MixerStripVisible(int32_t n, uint32_t mask) {
    const int kind = MixerStripKind(n);
    return kind != kKindNone && !(mask & (1u << kind));
}

const char* MixerKindName(int kind) {
    switch (kind) {
    case 0:
        return "Global";
    case kKindMaster:
        return "Master";
    case kKindOutput:
        return "Output";
    case kKindBus:
        return "Bus";
    case kKindAux:
        return "Aux";
    case kKindInst:
        return "Inst";
    case kKindInput:
        return "Input";
    case kKindTrack:
        return "Track";
    case kKindMidi:
        return "MIDI";
    default:
        return "???";
    }
}

// Tells whether two different objects address the same channel. Passing one object twice gives
// false, as do types other than instrument and audio.
bool MixerSameDestination(const uint8_t* a, const uint8_t* b) {
    if (!a || !b || a == b || a[envobj::kType] != b[envobj::kType]) return false;
    if (a[envobj::kType] == kTypeInstrument)
        return a[envobj::kChannel] == b[envobj::kChannel] && a[envobj::kPort] == b[envobj::kPort];
    if (a[envobj::kType] == kTypeAudio)
        return a[kAudioFamily] == b[kAudioFamily] && le16(a + kAudioChannel) == le16(b + kAudioChannel);
    return false;
}

// Prepares the in-use flags for MixerRebuildStrips, which skips flagged objects. With three
// neighbouring tracks on separate objects a, b and c of one channel, a and b get flagged and c, on
// the last track, keeps the strip.
void MixerMarkSharedObjects(int32_t folder, bool one_strip_per_track) {
    const int count = song::GetFolderTrackCount(folder);
    for (int t = count; t >= 1; --t) {
        uint8_t* o = object_of(track_object(folder, t));
        if (!o) continue;
        o[objparam::kFlags138] &= uint8_t(~objparam::kInUse);
        if (one_strip_per_track || t == count) continue;
        // A run of tracks on one destination shows one strip: that of its last track.
        const int32_t next = track_object(folder, t + 1);
        const uint8_t* after = object_of(next);
        // Two neighbouring tracks on the very same object are left unflagged; flagging it would
        // take away the one object that can stand for both.
        if (after && next != track_object(folder, t) && MixerSameDestination(o, after))
            o[objparam::kFlags138] |= objparam::kInUse;
    }
}

// Returns early when song and folder are unchanged, so a caller that has altered the tracks within
// the folder must pass `force`.
void MixerRebuildStrips(int force) {
    song::SongArena* s = S();
    if (!s) return;
    MixerStripMap& m = map();
    const auto& h = TrackMixerServices();
    int32_t folder = h.current_window_folder ? h.current_window_folder() : -1;
    if (folder < 1) folder = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    if (m.song == s && m.folder == folder && !force) return;
    clear_lookup();
    m.song = s;
    m.folder = folder;
    m.object_to_strip.fill(kNoStrip);
    m.count = 0;
    // Has to run before the walk below, which reads these flags and then sets them itself.
    MixerMarkSharedObjects(folder, h.one_strip_per_track && h.one_strip_per_track());
    const int tracks = song::GetFolderTrackCount(folder);
    for (int t = 1; t <= tracks && m.count < kMaxStrips; ++t) {
        const int32_t n = track_object(folder, t);
        if (n < 0) break;
        uint8_t* o = object_of(n);
        if (!o || (o[objparam::kFlags138] & objparam::kInUse)) continue;
        // Flagged once handled, so a later track on the same object adds no second strip.
        o[objparam::kFlags138] |= objparam::kInUse;
        if (!MixerStripVisible(n, 0)) continue;
        // The remainder keeps the index in range until the next line tests the number. An object
        // beyond the map still gets a strip but cannot be found again by its number.
        uint16_t& entry = m.object_to_strip[size_t(n / 4) % kMapEntries];
        if (n / 4 < kMapEntries && entry == kNoStrip) entry = m.count;
        m.strip_to_track[m.count++] = uint16_t(t);
    }
    if (h.post_message) h.post_message(1052);
}

int32_t MixerShownSequence() {
    return map().folder;
}

// Strip numbers count from 0 and tracks from 1. A strip that does not exist gives 0 without a mask
// but -1 with one. If the mask hides the second of three tracks, strip 1 is track 3. A strip of -1
// empties the caches.
int MixerTrackOfStrip(int n, uint32_t mask) {
    if (n == -1) {
        clear_lookup();
        return -1;
    }
    if (!mask) return n >= 0 && n < map().count ? map().strip_to_track[size_t(n)] : 0;
    const int32_t folder = automation_folder();
    if (folder <= 0 || n < 0) return -1;
    // Nested calls each keep an entry; deeper than the cache they walk without it.
    LookupEntry* e = g_nesting < int(g_lookup.size()) ? &g_lookup[size_t(g_nesting)] : nullptr;
    if (e && e->strip == n && uint32_t(e->mask) == mask) return e->answer;
    if (e && uint32_t(e->mask) != mask) *e = {};
    // Raised during the walk, so a lookup made from inside it uses the next entry and leaves this
    // one alone.
    ++g_nesting;
    const int count = song::GetFolderTrackCount(folder);
    int seen = 0, answer = -1, first = 0;
    for (int t = 1; t <= count; ++t) {
        if (!MixerStripVisible(track_object(folder, t), mask)) continue;
        if (!first) first = t;
        if (seen++ == n) {
            answer = t;
            break;
        }
    }
    --g_nesting;
    if (e) *e = {answer, int32_t(mask), answer, first, n};
    return answer;
}

// The reverse of MixerTrackOfStrip: with a mask it counts the visible tracks before the object's
// first one, and -1 means no strip.
int MixerStripOfObject(int32_t object, uint32_t mask) {
    if (!mask) {
        if (object < 0 || object / 4 >= kMapEntries) return -1;
        const uint16_t s = map().object_to_strip[size_t(object / 4)];
        return s == kNoStrip ? -1 : s;
    }
    const int32_t folder = automation_folder();
    if (folder <= 0) return -1;
    const int count = song::GetFolderTrackCount(folder);
    int index = 0;
    for (int t = 1; t <= count; ++t) {
        const int32_t n = track_object(folder, t);
        if (!MixerStripVisible(n, mask)) continue;
        if (n == object) return index;
        ++index;
    }
    return -1;
}

// `op` is 0 for the length of the strip map, 1 to drop the cached count, and otherwise a kind mask
// whose visible tracks are counted.
int MixerStripListOp(uint32_t op) {
    if (op == 0) return map().count;
    if (op == 1) {
        g_visible_count = -1;
        return 0;
    }
    if (g_visible_count >= 0 && g_visible_mask == op) return g_visible_count;
    const int32_t folder = automation_folder();
    int visible = 0;
    if (folder > 0)
        for (int t = 1, count = song::GetFolderTrackCount(folder); t <= count; ++t)
            visible += MixerStripVisible(track_object(folder, t), op);
    g_visible_mask = op;
    g_visible_count = visible;
    return visible;
}

// The record counts as present when the cable list starts late enough to leave room for it and the
// object's size covers it. An object in an older, shorter form gives null.
uint8_t* EnvObjectChannelRecord(int32_t n) {
    uint8_t* o = object_of(n);
    if (!o) return nullptr;
    const uint32_t cables = le16(o + envobj::kCableOffset);
    const uint32_t size = le16(o);
    if (o[envobj::kType] == kTypeInstrument && cables >= chrec::kInstrumentCables &&
        size >= chrec::kInInstrument + chrec::kBytes)
        return o + chrec::kInInstrument;
    if (o[envobj::kType] == kTypeMapped && cables >= chrec::kMappedCables &&
        size >= chrec::kInMapped + chrec::kBytes)
        return o + chrec::kInMapped;
    return nullptr;
}

// Inserts the missing space in the object, then moves its size and cable offset up by the same
// amount so that the cables are found at their new place. The song may be changed and its arena
// moved, so object pointers taken before the call must not be used after it.
uint8_t* MixerEnsureChannelRecord(int32_t n) {
    if (uint8_t* r = EnvObjectChannelRecord(n)) return r;
    uint8_t* o = object_of(n);
    if (!o) return nullptr;
    const int type = o[envobj::kType];
    const uint32_t cables = le16(o + envobj::kCableOffset), size = le16(o);
    uint32_t at = 0, grow = 0, record = 0;
    bool fill = false;
    if (type == kTypeInstrument && cables == kOldInstrumentCables) {
        at = chrec::kInInstrument, grow = chrec::kGrowth, record = chrec::kInInstrument, fill = true;
    } else if (type == kTypeInstrument && cables > kOldInstrumentCables &&
               cables < chrec::kInstrumentCables) {
        // A record that is partly there is lengthened at its end, where the cables begin. `fill`
        // stays false, so the values it already holds are kept.
        at = cables, grow = chrec::kInstrumentCables - cables, record = chrec::kInInstrument;
    } else if (type == kTypeMapped && cables == kOldMappedCables) {
        at = chrec::kInMapped, grow = chrec::kGrowth, record = chrec::kInMapped, fill = true;
    } else {
        return nullptr;
    }
    // An object stored shorter than the place the space goes is no object to grow.
    if (size < at || size + grow > 0x7ff0) return nullptr;
    {
        song::SongChange lock;
        if (!lock.ok()) return nullptr;
        const song::Addr a = song::EnvObjectByNumber(n);
        if (song::Failed(song::SongInsertSpace(a + at, int32_t(grow)))) return nullptr;
        // Looked up again, because the insertion may have moved the object.
        o = S()->ptr(song::EnvObjectByNumber(n));
        std::memset(o + at, 0, grow);
        put_le16(o, uint16_t(size + grow));
        put_le16(o + envobj::kCableOffset, uint16_t(cables + grow));
    }
    if (fill) {
        uint8_t* r = o + record;
        std::memset(r, 0, chrec::kBytes);
        r[chrec::kProgram] = o[objparam::kProgram] & 127;
        // Slots hold the 7-bit value in the high byte: a volume of 100 becomes 25600, and a
        // centred pan of 64 becomes 16384.
        put_le16(r + chrec::kSlots + 0, uint16_t((o[objparam::kVolume] & 127) << 8));
        put_le16(r + chrec::kSlots + 2, uint16_t((o[objparam::kPan] & 127) << 8));
        put_le16(r + chrec::kSlots + 8, 16384);
    }
    return EnvObjectChannelRecord(n);
}

// Follows the first cable from object to object until one settles the mode. The depth limit of
// three objects also ends a loop of cables.
int MixerBankMode(int32_t n) {
    for (int depth = 0; depth < kBankModeDepth; ++depth) {
        const uint8_t* o = object_of(n);
        if (!o) return 0;
        const int type = o[envobj::kType];
        if (type == kTypeMulti && le16(o) > kMultiBankSetting) {
            const uint8_t bank = o[kMultiBankSetting];
            // 255 leaves the choice to the object's flag; another nonzero setting gives mode 1,
            // and 0 gives mode 0.
            if (bank < 255) return bank ? 1 : 0;
            return (o[objparam::kFlags138] & objparam::kBankBit6) ? 2 : 0;
        }
        if ((type == kTypeInstrument || type == kTypeMapped) &&
            (o[objparam::kFlags138] & objparam::kBankBit6))
            return 2;
        const uint32_t cables = le16(o + envobj::kCableOffset);
        if (cables + 2 > le16(o)) return 0;
        n = int16_t(le16(o + cables));
        if (n <= 0) return 0;
    }
    return 0;
}

int MixerInstrumentChannel(const uint8_t* o) {
    if (!o) return -2;
    const int type = o[envobj::kType];
    if (type != kTypeInstrument && type != kTypeMapped && type != kTypeMulti) return -2;
    // Read as signed, so a stored 255 comes back as -1, distinct from the -2 for objects that have
    // no channel.
    return int8_t(o[envobj::kChannel]);
}

bool EnvIsAudioObject(int32_t n) {
    const uint8_t* o = object_of(n);
    return o && o[envobj::kType] == kTypeAudio;
}

// 1 is not an audio object, 3 an audio instrument and 2 another audio object, including one whose
// record cannot be read.
int EnvAudioObjectKind(const uint8_t* o) {
    if (!o || o[envobj::kType] != kTypeAudio) return 1;
    int type = 0, channel = -1;
    const auto& h = TrackMixerServices();
    if (h.audio_record && h.audio_record(o, &type, &channel) && (type & ~8) == kConfigInstrument) return 3;
    return 2;
}

// Clears the redraw requests and moves the activity lamps on by one step; true means that
// something on the strips needs drawing again. Just the calls with `periodic` set count the lamps
// down.
bool MixerResetChannelStates(bool periodic) {
    song::SongArena* s = S();
    if (!s) return false;
    bool update = false;
    const int32_t end = int32_t(song::TableByteSize(song::kTableEnvironment));
    for (int32_t n = 0; n < end && EnvObjectSlotState(n) != 3; n += 4) {
        // A wave player that was given a volume or pan shows it on its strip.
        if (uint8_t* o = object_of(n); o && o[envobj::kType] == kEnvTypeWaveplayer &&
                                       le16(o) > objparam::kWaveplayerChanges &&
                                       (o[objparam::kWaveplayerChanges] & objparam::kWaveplayerChanged)) {
            o[objparam::kWaveplayerChanges] &= uint8_t(~objparam::kWaveplayerChanged);
            update = true;
        }
        uint8_t* r = EnvObjectChannelRecord(n);
        if (!r) continue;
        uint32_t bits = platform::le32(r + chrec::kChangeBits);
        if (!bits) continue;
        // The redraw mask is the high half of the change bits: cleared, the low half stays.
        const uint32_t before = bits;
        bits &= 0xFFFFu;
        int8_t& counter = reinterpret_cast<int8_t&>(r[chrec::kActivity]);
        // With no lamp running, the redraw bits are dropped without reporting an update.
        if (counter == 0) {
            platform::put_le32(r + chrec::kChangeBits, bits);
            continue;
        }
        if (counter < 0) {
            // A negative counter marks new activity and starts the countdown. Periodic calls take
            // it through 3, 2 and 1, and the fourth reaches 0 and requests the lamp off.
            counter = 4;
            if (before & chrec::kEventPassed) bits |= chrec::kLampRedraw;
        } else if (periodic) {
            --counter;
            bits |= counter == 0 ? chrec::kLampOff : chrec::kLampRedraw;
        }
        platform::put_le32(r + chrec::kChangeBits, bits);
        update = true;
    }
    return update;
}

void MixerView::Normalize() {
    if (width >= 4) width = 0;
    if (height >= 4) height = 0;
}

// Exchanges the kind bits of the two filters while the low bits stay with the current one. A
// second toggle therefore brings the earlier kinds back. With `keep_filter` just the view flag
// flips.
void MixerToggleGlobalViewBits(MixerView& v, bool keep_filter) {
    if (!keep_filter) {
        const uint16_t old = v.filter;
        v.filter = uint16_t((old & kFilterLow) | (v.saved_filter & kFilterKinds));
        v.saved_filter = old;
    }
    v.mode ^= kModeGlobalView;
}

// A number outside the known kinds clears the button bits and so shows those kinds again. With
// `shift` the kind is flipped on its own and the others stay as they are.
void MixerSetKindFilterBits(MixerView& v, int kind, bool shift) {
    if (kind < kKindMaster || kind > kKindMidi) {
        v.filter &= uint16_t(~(kButtonKinds));
        return;
    }
    const uint16_t bit = KindFilterBit(kind);
    // Output takes Master along, so one button serves both.
    const uint16_t master = kind == kKindOutput ? KindFilterBit(kKindMaster) : 0;
    if (!shift) {
        // Everything from kind 20 up hidden, then the kind alone shown again.
        v.filter |= 0xFFF0;
    }
    v.filter ^= uint16_t(bit | master);
}

// Numbers 0 to 15 flip a row, 16 to 31 a filter bit and 32 to 39 an option; 21, for example, is
// filter bit 5. Other numbers change nothing.
void MixerViewSwitchBits(MixerView& v, int n) {
    if (n >= 0 && n < 16)
        v.rows ^= uint16_t(1u << n);
    else if (n >= 16 && n < 32)
        v.filter ^= uint16_t(1u << (n - 16));
    else if (n >= 32 && n < 40)
        v.options ^= uint8_t(1u << (n - 32));
}

bool MixerViewSwitchChecked(const MixerView& v, int n) {
    bool set = false;
    if (n >= 0 && n < 16)
        set = v.rows & (1u << n);
    else if (n >= 16 && n < 32)
        set = v.filter & (1u << (n - 16));
    else if (n >= 32 && n < 40)
        set = v.options & (1u << (n - 32));
    // "Same Instrument Tracks", "  L-Shape" and "  Follow Control Surface" say what is set.
    const bool inverted = n == 39 || n == 19 || n == 20;
    // The remaining switches store what is hidden, so a clear bit shows as checked.
    return inverted ? set : !set;
}

// A surface mask of 0 leaves the global view if it is on; another mask enters it and takes over
// the hidden kinds. The result tells the caller whether the view was handled here.
bool MixerFollowSurfaceBits(MixerView& v, uint32_t surface) {
    if (!(v.filter & kFilterFollowSurface)) return false;
    if (!surface) {
        if (!v.global()) return false;
        MixerToggleGlobalViewBits(v, false);
        return true;
    }
    // Comes before the kinds are set, because the toggle loads the saved filter and would
    // overwrite them.
    if (!v.global()) MixerToggleGlobalViewBits(v, false);
    // Bits 5 to 10 from kinds 21 to 26, bits 14 and 15 from kinds 30 and 31.
    const uint16_t kinds = uint16_t(((surface >> 21) & 0x3F) << 5 | ((surface >> 30) & 0x3) << 14);
    // 0x381F keeps bits 0 to 4 and 11 to 13, the ones the surface does not supply. Surface bit 21
    // lands in filter bit 5, and bit 30 in bit 14.
    v.filter = uint16_t((v.filter & 0x381F) | kinds);
    return true;
}

void SetMixerDefaultLayout() {
    song::SongArena* s = S();
    if (!s || s->block_size() < kSongLayout + kSlots) return;
    uint8_t* slots = s->data() + kSongLayout;
    // A nonzero first slot means the song already has a layout, which is left as it is.
    if (slots[0]) return;
    static constexpr uint8_t kControllers[kSlots] = {7, 10, 91, 93, 74, 5, 71};
    std::memcpy(slots, kControllers, sizeof kControllers);
}

// Gives -1 for a slot out of range or a song block too short to hold the layout.
int MixerSlotController(int k) {
    song::SongArena* s = S();
    if (!s || k < 0 || k >= kSlots || s->block_size() < kSongLayout + kSlots) return -1;
    return s->data()[kSongLayout + uint32_t(k)];
}

} // namespace mizar::environment
