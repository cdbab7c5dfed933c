/*
 * Reads and sets the numbered parameters of the mixer strip behind a song object. StripOf resolves
 * the object to its config block, channel record and driver slot; AudioStripParamInfo describes a
 * number from these, and AudioStripParamSet checks a new value against that description before it
 * edits the record, commits it and passes it to the drivers. Inputs, outputs, surround modes, send
 * destinations and plug-ins take two calls: the first leaves the value in g_pending, and a second,
 * confirming number carries it out. There is one pending choice for all strips, so a set of
 * another number usually drops it.
 */
#include "audio/mixer/strip_surface.h"

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "audio/mixer/io_labels.h"
#include "audio/mixer/strip_choices.h"
#include "audio/mixer/strip_params.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/layout.h"
#include "song/model_state.h"

namespace mizar::audio::config {

using platform::le16;
using platform::le32;
using platform::put_le16;

namespace {

// Hooks from outside; each is tested before its call, so an empty one is skipped or replaced by
// built-in behaviour.
AudioStripServices g_services;
AudioStripPending g_pending;

constexpr uint32_t kFlagInput = 1u << 1, kFlagOutput = 1u << 5, kFlagMode = 1u << 7, kFlagSends = 1u << 25,
                   kFlagInserts = 1u << 27, kFlagEq = 1u << 29, kFlagPostPan = 1u << 30;
// Byte offsets in the song object: a 16-bit channel position, counted from 1, and the family byte.
constexpr uint32_t kObjChannel = 142, kObjFamily = 147;
constexpr uint32_t kSendPostPan = 16, kSendPre = 18, kSendMute = 19, kSendDestination = 20;
constexpr uint32_t kEqType = 17;
// Change bits handed to Commit to tell what kind of edit was made.
constexpr uint32_t kChangeLayout = 32, kChangeSendMute = 16;

int16_t I16(const uint8_t* p) {
    return int16_t(le16(p));
}

// A strip resolved for one call. header and channel point into the config block and must be found
// again after a record is put in or deleted, which MakeSub and DeleteSub do for the Strip they are
// given.
struct Strip {
    uint8_t* object = nullptr;
    uint8_t* header = nullptr;
    uint8_t* channel = nullptr;
    int family = -1, type = 0, index = 0;
    uint32_t flags = 0;
    AudioDriverSlot* slot = nullptr;
};

bool StripOf(int32_t number, Strip* s) {
    song::SongArena* song = song::CurrentSong();
    if (song == nullptr) return false;
    const song::Addr a = environment::EnvObjectOfSong(song, number);
    // 150 bytes cover the offsets read from the object here, up to the family byte at 147.
    if (!a || uint64_t(a) + 150 > song->end()) return false;
    s->object = song->ptr(a);
    s->channel = AudioConfigRecordOfObject(s->object);
    // AudioConfigLastBlock takes no argument and so depends on the record lookup just before it;
    // keep the two calls together.
    s->header = AudioConfigLastBlock();
    if (s->channel == nullptr || s->header == nullptr) return false;
    s->family = s->object[kObjFamily];
    s->type = I16(s->channel + rec::kType);
    s->index = I16(s->channel + rec::kIndex);
    s->flags = le32(s->channel + chn::kFlags);
    // The slot may be null and the strip still counts as found: AudioStripParamInfo can describe
    // it, but AudioStripParamSet refuses it.
    s->slot = AudioDriverSlotByFamily(s->family);
    return true;
}

// The driver state that shows the channel (the first of a stereo pair).
AudioChannelState* StateOf(const Strip& s) {
    if (s.slot == nullptr) return nullptr;
    const bool stereo = s.type & kStereo;
    return AudioDriverChannelState(s.slot, stereo ? s.type : s.type, s.index);
}

bool Range(AudioStripChoice c, const Strip& s, int slot, int32_t* lo, int32_t* hi) {
    // A choice_range hook replaces the built-in limits entirely. The result tells whether the
    // choice is offered at all.
    if (g_services.choice_range) return g_services.choice_range(c, s.header, s.channel, slot, lo, hi);
    return AudioStripChoiceRange(c, s.header, s.channel, slot, lo, hi);
}
std::string ChoiceText(AudioStripChoice c, const Strip& s, int slot, int32_t value, int what) {
    return AudioStripChoiceText(c, s.header, s.channel, slot, value, (what & kStripShort) != 0);
}
// The number's choice, for the numbers that offer one.
bool ChoiceOf(int n, AudioStripChoice* c, int* slot) {
    // The slot is the distance from the start of the range: 305 is the destination of send 1,
    // counted from 0. Other numbers return false and leave both outputs unset.
    if (n == 257 || n == 258)
        *c = n == 257 ? kChoiceInput : kChoiceOutput, *slot = 0;
    else if (n >= 272 && n <= 275)
        *c = kChoiceEqType, *slot = n - 272;
    else if (n >= 304 && n <= 311)
        *c = kChoiceDestination, *slot = n - 304;
    else if (n >= 336 && n <= 350)
        *c = kChoicePlugin, *slot = n - 336;
    else
        return false;
    return true;
}

std::string Numbered(std::string text, char digit, int n) {
    // Replaces the first match alone: "EQx Type" with 3 becomes "EQ3 Type". A text without the
    // character comes back unchanged.
    const size_t at = text.find(digit);
    if (at != std::string::npos) text.replace(at, 1, std::to_string(n));
    return text;
}

void Commit(const Strip& s, uint32_t flags) {
    AudioConfigRecordCommit(s.object, s.header, s.channel, flags);
}

// The meters' peak memories, per object and number.
std::map<std::pair<int32_t, int>, AudioPeakMemory>& Peaks() {
    // Keyed by number as well as object, so a long hold and a short one on the same strip fall
    // independently.
    static std::map<std::pair<int32_t, int>, AudioPeakMemory> peaks;
    return peaks;
}

int32_t Meter(const Strip& s, int32_t object, int number) {
    AudioChannelState* state = StateOf(s);
    if (state == nullptr || s.slot->meter == nullptr) return kStripNoValue;
    auto level = [&](int side) {
        return s.slot->meter(s.slot, int16_t(state->type), int16_t(state->index), int16_t(side));
    };
    int32_t v;
    // 392 to 394 read side 1, 384 to 386 side 0, and 261 to 263 the louder of the two.
    if (number >= 392)
        v = level(1);
    else if (number >= 384)
        v = level(0);
    else
        v = std::max(level(0), level(1));
    const bool hold = number == 263 || number == 386 || number == 394;
    // Without a tick hook the time stays 0, so a peak once raised does not fall by itself.
    const uint32_t now = g_services.tick ? g_services.tick() : 0;
    const int32_t held = AudioPeakMemoryFeed(Peaks()[{object, number}], v, now, hold ? 180 : 3);
    // The first number of each group gives the live level, though it feeds its memory too; the
    // other two give the held peak, after 3 or 180 ticks of hold.
    const bool current = number == 261 || number == 384 || number == 392;
    return current ? (v >= kLevelClip ? 0x7fffffff : v) : held;
}

// The song keeps its current object's address in its header.
bool IsCurrentObject(int32_t object) {
    if (g_services.current_object) return g_services.current_object() == object;
    song::SongArena* s = song::CurrentSong();
    const song::Addr a = s ? environment::EnvObjectOfSong(s, object) : 0;
    // The test for 0 keeps an object that was not found from matching a header that holds no
    // address.
    return a != 0 && song::HeaderU32(s, song::hdr::kCachedInstrument) == a;
}

// Overwrites whatever was pending. The strip's family, type and index go along with the value, and
// flags names the change it would make.
void SetPending(const Strip& s, int32_t object, int number, int32_t value, uint32_t flags) {
    g_pending = AudioStripPending{true, s.family, s.type, s.index, object, number, value, flags};
}

bool PendingFor(int32_t object, int number) {
    return g_pending.set && g_pending.object == object && g_pending.number == number;
}

uint8_t* SubByIndex(const Strip& s, int type, int index) {
    return AudioConfigFind(s.header, s.channel, type, index);
}

// Puts a default sub-item of a type and index into the channel; answers it (found again).
uint8_t* MakeSub(Strip& s, int type, int index) {
    // The record starts zeroed at the size its type needs, and AudioConfigRecordInit then fills in
    // the defaults.
    std::vector<uint8_t> r(size_t(AudioConfigRecordSizeOfType(type)), 0);
    AudioConfigRecordInit(s.header, r.data(), type, index);
    const int ct = s.type, ci = s.index;
    if (AudioConfigPutRecord(s.header, s.channel, r.data()) == nullptr) return nullptr;
    // Putting a record can move the block's contents, so header and channel are looked up again by
    // family, type and index before the new item is searched for. Pointers a caller took earlier
    // are stale.
    s.header = AudioConfigRefind(s.family);
    s.channel = AudioConfigFind(s.header, nullptr, ct, ci);
    return s.channel ? SubByIndex(s, type, index) : nullptr;
}

void DeleteSub(Strip& s, uint8_t* item) {
    const int ct = s.type, ci = s.index;
    // The item pointer is dead after this call, and the strip's own pointers are renewed below.
    AudioConfigDeleteRecord(s.header, s.channel, item);
    s.header = AudioConfigRefind(s.family);
    s.channel = AudioConfigFind(s.header, nullptr, ct, ci);
}

// Indexed by the two low bits of the mode byte; without a mode byte just the first two are used.
const char* const kModeTexts[4] = {"Mono", "Stereo", "Left", "Right"};
const char* const kPositionTexts[3] = {"Pre", "Post", "Post Pan"};

} // namespace

AudioStripServices& AudioStripServicesOf() {
    return g_services;
}
AudioStripPending& AudioStripPendingChoice() {
    return g_pending;
}
void AudioStripPendingDrop() {
    if (!g_pending.set) return;
    // The number is saved and the choice cleared before the hook runs, so a hook that asks sees
    // nothing pending and a nested drop returns at once.
    const int number = g_pending.number;
    g_pending = AudioStripPending{};
    if (g_services.pending_dropped) g_services.pending_dropped(number);
}

// Fills info for number n; what selects the parts wanted. info is reset even when the result is
// false, which means an unknown number or an object without a strip. A true result can still carry
// available = false, so callers have to test both.
bool AudioStripParamInfo(int what, int32_t object, AudioStripInfo* info, int n) {
    *info = AudioStripInfo{};
    if (!AudioStripParamNumberKnown(n)) return false;
    Strip s;
    if (!StripOf(object, &s)) return false;
    const int kind = (s.type & ~kStereo) - 64;
    auto range = [&](int32_t lo, int32_t hi) {
        info->minimum = lo;
        info->maximum = hi;
        info->has_range = true;
    };
    auto avail = [&](bool a) { info->available = a; };
    // Output -2 stands for surround; the surround position and mode are available just with it.
    const bool surround = I16(s.channel + chn::kOutput) == -2;
    if (n == 130 || n == 131) {
        avail(surround);
        info->name = n == 130 ? "Surround X" : "Surround Y";
        // Polar to cartesian: byte 124 is the radius, 127 giving 1000, and byte 126 the angle in
        // 128 steps per turn. Radius 127 with angle 32, a quarter turn, gives X 1000 and Y 0.
        const double radius = s.channel[124] * 1000.0 / 127.0, angle = s.channel[126] * 2.0 * M_PI / 128.0;
        if (surround)
            info->value = int32_t(std::lround(radius * (n == 130 ? std::sin(angle) : std::cos(angle))));
        range(-999, 1000);
        info->text = std::to_string(info->value);
    } else if (n == 256) {
        info->name = "Channel Mode";
        avail(s.type != kTypeInstrument);
        // Channels with a mode byte offer four modes; the others show their stereo bit as 0 or 1.
        if (s.flags & kFlagMode) {
            info->value = s.channel[chn::kMode] & 3;
            range(0, 3);
        } else {
            info->value = (s.type & kStereo) ? 1 : 0;
            range(0, 1);
        }
        info->text = info->available ? kModeTexts[info->value & 3] : "--";
    } else if (n == 257 || n == 258) {
        const bool input = n == 257;
        info->name = input ? "Channel Input" : "Channel Output";
        int32_t lo = 0, hi = 0;
        // The flag is tested first, so a strip without the feature keeps the range 0 to 0 and
        // Range is not called.
        avail((s.flags & (input ? kFlagInput : kFlagOutput)) &&
              Range(input ? kChoiceInput : kChoiceOutput, s, 0, &lo, &hi));
        info->value = I16(s.channel + (input ? chn::kInput : chn::kOutput));
        range(lo, hi);
        info->text = !info->available
                         ? "--"
                         : ChoiceText(input ? kChoiceInput : kChoiceOutput, s, 0, info->value, what);
    } else if (n == 259) {
        avail(true);
        info->value = IsCurrentObject(object) ? 1 : 0;
        range(0, 1);
    } else if (n == 260) {
        info->name = "Record Ready";
        avail(kind == 0);
        const AudioChannelState* st = StateOf(s);
        info->value = st != nullptr && st->recording > 0 ? 1 : 0;
        range(0, 1);
    } else if ((n >= 261 && n <= 263) || (n >= 384 && n <= 386) || (n >= 392 && n <= 394)) {
        const bool hold = n == 263 || n == 386 || n == 394;
        info->name = hold ? "Peak Hold Level" : "Peak Level";
        avail(StateOf(s) != nullptr);
        // Reading a meter feeds its peak memory, so it is done just when the value is asked for.
        if (info->available && (what & kStripValue)) info->value = Meter(s, object, n);
        range(int32_t(0x80000000u), 0x7fffffff);
    } else if (n == 265) {
        info->name = "Channel Name";
        avail(true);
        info->text = AudioChannelDisplayName(s.header, s.channel, (what & kStripShort) != 0);
    } else if (n == 266) {
        info->name = "Mode";
        avail(surround);
        info->value = s.channel[chn::kSurround];
        range(0, 11);
        info->text = std::to_string(info->value);
    } else if (n >= 269 && n <= 271) {
        // These numbers confirm a pending input, output or surround mode; they have a range but no
        // name or text.
        avail(true);
        range(0, 1);
    } else if (n >= 272 && n <= 275) {
        const int band = n - 272;
        info->name = Numbered("EQx Type", 'x', band + 1);
        int32_t lo = 0, hi = 0;
        avail((s.flags & kFlagEq) && Range(kChoiceEqType, s, band, &lo, &hi));
        const uint8_t* b = SubByIndex(s, kTypeEq, band);
        // A missing band reports the minimum, the same value that AudioStripParamSet takes as the
        // order to remove the band.
        info->value = b ? b[kEqType] : lo;
        range(lo, hi);
        info->text = info->available ? ChoiceText(kChoiceEqType, s, band, info->value, what) : "--";
    } else if (n >= 288 && n <= 295) {
        const uint8_t* send = SubByIndex(s, kTypeSend, n - 288);
        info->name = Numbered("Send 1 Mute", '1', n - 287);
        // Availability needs the send itself, and AudioStripParamSet counts on this when it writes
        // to the send without a null test.
        avail((s.flags & kFlagSends) && send);
        info->value = send ? send[kSendMute] : 0;
        range(0, 1);
        info->text = !send ? "--" : info->value ? "muted" : "active";
    } else if (n >= 304 && n <= 311) {
        const uint8_t* send = SubByIndex(s, kTypeSend, n - 304);
        info->name = Numbered("Send 1 Destination", '1', n - 303);
        int32_t lo = 0, hi = 0;
        avail((s.flags & kFlagSends) && Range(kChoiceDestination, s, n - 304, &lo, &hi));
        info->value = send ? send[kSendDestination] : lo;
        range(lo, hi);
        info->text = info->available ? ChoiceText(kChoiceDestination, s, n - 304, info->value, what) : "--";
    } else if (n >= 320 && n <= 327) {
        const uint8_t* send = SubByIndex(s, kTypeSend, n - 320);
        info->name = Numbered("Send 1 Position", '1', n - 319);
        avail((s.flags & kFlagSends) && send);
        // The pre byte wins over the post-pan byte: 0 is pre, 1 post, 2 post pan. The values index
        // kPositionTexts.
        info->value = !send ? 0 : send[kSendPre] ? 0 : send[kSendPostPan] ? 2 : 1;
        // Post pan is offered just to stereo channels of family 0 that carry the flag.
        range(0, (s.flags & kFlagPostPan) && (s.type & kStereo) && s.family == 0 ? 2 : 1);
        info->text = send ? kPositionTexts[info->value] : "--";
    } else if (n >= 336 && n <= 350) {
        const int slot = n - 336;
        const bool instrument = s.type == kTypeInstrument;
        // On an instrument slot 0 holds the instrument, so the inserts count from slot 1: slot 2
        // is Insert 2 there but Insert 3 on other channels.
        info->name = instrument && slot == 0 ? "Instrument"
                     : (what & kStripShort)  ? Numbered("InsxPl", 'x', instrument ? slot : slot + 1)
                                            : Numbered("Insert x Plug-In", 'x', instrument ? slot : slot + 1);
        int32_t lo = 0, hi = 0;
        avail((s.flags & kFlagInserts) && Range(kChoicePlugin, s, slot, &lo, &hi));
        const uint8_t* ins = SubByIndex(s, kTypeInsert, slot);
        info->value = ins ? I16(ins + ins::kPlugin) : lo;
        range(lo, hi);
        info->text = !ins || info->value < 0 ? "--" : ChoiceText(kChoicePlugin, s, slot, info->value, what);
    } else if ((n >= 352 && n <= 359) || (n >= 368 && n <= 382) || (n >= 400 && n <= 414) || n == 480) {
        // Confirming a send destination and the surround window need no flag here; the plug-in
        // numbers need the insert flag.
        avail(n < 368 || n == 480 || (s.flags & kFlagInserts));
        range(0, n >= 400 && n <= 414 ? 1 : 0x7fff);
    } else if (n >= 432 && n <= 446) {
        avail((s.flags & kFlagInserts) != 0);
        const uint8_t* ins = SubByIndex(s, kTypeInsert, n - 432);
        // The stored count is signed 16-bit and is limited to 0 to 127.
        info->value = ins ? std::min<int32_t>(127, std::max<int32_t>(0, I16(ins + ins::kParamCount))) : 0;
        range(0, 127);
    } else {
        return false;
    }
    // A remembered choice shows instead of the stored value.
    if (PendingFor(object, n)) {
        info->value = g_pending.value;
        AudioStripChoice c;
        int slot = 0;
        // In the short form a pending choice blanks the text; the long form names the pending
        // value if its number offers a list.
        if ((what & kStripShort) && (what & kStripText))
            info->text.clear();
        else if ((what & kStripText) && ChoiceOf(n, &c, &slot))
            info->text = ChoiceText(c, s, slot, info->value, what);
    }
    if (!(what & kStripName)) info->name.clear();
    if (!(what & kStripText)) info->text.clear();
    return true;
}

// Sets number n and returns 1 if the value was taken, 0 if it was refused. For a two-step number,
// 1 means just that the choice is now pending. Refusals return before the redraw at the end.
int AudioStripParamSet(int32_t object, int32_t value, int n) {
    if (!(n >= 400 && n <= 407)) {
        // A new set drops the choice another number left, unless it confirms it.
        const bool confirms = (n >= 269 && n <= 271) || (n >= 352 && n <= 359) || (n >= 368 && n <= 382);
        // This comes before the checks below, so even a set that is then refused can drop an
        // earlier choice.
        if (!confirms) AudioStripPendingDrop();
    }
    if (n < 256 || n > 480 || !AudioStripParamNumberKnown(n)) return 0;
    Strip s;
    if (!StripOf(object, &s) || s.slot == nullptr) return 0;
    AudioStripInfo info;
    // The same description the display uses decides here, so a value can be set just where it is
    // shown as available and in range.
    if (!AudioStripParamInfo(kStripRange | kStripValue, object, &info, n) || !info.available) return 0;
    if (info.has_range && (value < info.minimum || value > info.maximum)) return 0;
    AudioStripChoice choice;
    int choice_slot = 0;
    // The built-in rule for single values inside the range applies just with the built-in ranges;
    // with a choice_range hook the range check above has to do.
    if (!g_services.choice_range && ChoiceOf(n, &choice, &choice_slot) &&
        !AudioStripChoiceAllows(choice, s.header, s.channel, choice_slot, value))
        return 0;
    auto redraw = [] {
        if (g_services.redraw) g_services.redraw();
    };
    // The token points at the byte being tried, which lets a driver write its answer back into the
    // record. Null means nothing particular is being tried.
    auto apply = [&](uint8_t* token) { return AudioConfigApplyToDrivers(s.family, 1, token, 0) == 0; };
    if (n == 256) {
        if (s.flags & kFlagMode) {
            s.channel[chn::kMode] = uint8_t((s.channel[chn::kMode] & ~3) | (value & 3));
            // Replaces the two mode bits and keeps the other bits of the byte.
            Commit(s, kChangeLayout);
        } else {
            // Without a mode byte the object moves: mono channel 2n and stereo channel n are one pair.
            const bool stereo = (s.type & kStereo) != 0;
            // 1 asks for stereo and 0 for mono; a channel already in that form is refused.
            if ((value == 1) == stereo) return 0;
            const int type = stereo ? s.type & ~kStereo : s.type | kStereo;
            // Stereo channel 3 becomes mono 6; mono 6 and mono 7 both become stereo 3.
            const int index = stereo ? 2 * s.index : s.index / 2;
            uint8_t* target = AudioConfigFind(s.header, nullptr, type, index);
            if (target == nullptr) return 0;
            // Just the object's reference changes; both channel records stay as they are. The
            // stored position counts from 1, hence the + 1.
            put_le16(s.object + kObjChannel, uint16_t(AudioConfigSlotOf(s.header, target) + 1));
            AudioObjectChannelRefresh(s.object);
        }
        AudioConfigApplyToDrivers(s.family, 1, nullptr, 32);
    } else if (n == 257 || n == 258) {
        // Nothing reaches the record yet; 269 or 270 carries this out.
        SetPending(s, object, n, value, 16);
    } else if (n == 266) {
        SetPending(s, object, n, value, 18);
    } else if (n >= 269 && n <= 271) {
        const int wanted = n == 269 ? 257 : n == 270 ? 258 : 266;
        // A value of 0 does not confirm, and it leaves the choice pending.
        if (!PendingFor(object, wanted) || value == 0) return 0;
        // The value is copied out first, because clearing g_pending wipes it.
        const int32_t v = g_pending.value;
        g_pending = AudioStripPending{};
        if (wanted == 266) {
            s.channel[chn::kSurround] = uint8_t(v);
            Commit(s, 2);
        } else {
            // The casts keep the bit pattern of negative numbers: -2 is stored as 0xFFFE.
            put_le16(s.channel + (wanted == 257 ? chn::kInput : chn::kOutput), uint16_t(int16_t(v)));
            Commit(s, 16);
        }
        AudioConfigApplyToDrivers(s.family, 1, nullptr, 0);
    } else if (n >= 272 && n <= 275) {
        const int band = n - 272;
        uint8_t* b = SubByIndex(s, kTypeEq, band);
        // The minimum stands for no EQ: the band's record is deleted, and a band already missing
        // is refused.
        if (value == info.minimum) {
            if (b == nullptr) return 0;
            DeleteSub(s, b);
            Commit(s, kChangeLayout);
            apply(nullptr);
        } else {
            // A band that does not exist yet is created first; MakeSub also renews the pointers in
            // s that Commit uses below.
            if (b == nullptr) b = MakeSub(s, kTypeEq, band);
            if (b == nullptr) return 0;
            b[kEqType] = uint8_t(value);
            Commit(s, kChangeLayout);
            // The driver may refuse the type: it then writes the invalid type back.
            if (!apply(b + kEqType)) return 0;
        }
    } else if (n >= 288 && n <= 295) {
        // No null test is needed, as the availability check above has already required the send.
        uint8_t* send = SubByIndex(s, kTypeSend, n - 288);
        send[kSendMute] = uint8_t(value ? 1 : 0);
        Commit(s, kChangeSendMute);
        AudioConfigPushFamily(s.family, true);
    } else if (n >= 304 && n <= 311) {
        SetPending(s, object, n, value, 0x10000u << (n - 304));
    } else if (n >= 320 && n <= 327) {
        uint8_t* send = SubByIndex(s, kTypeSend, n - 320);
        // Position 2 stores pre 0 and post-pan 1, position 1 stores 0 in both, and position 0 sets
        // just the pre byte.
        send[kSendPre] = value == 0 ? 1 : 0;
        send[kSendPostPan] = value == 2 ? 1 : 0;
        Commit(s, kChangeLayout);
        AudioConfigApplyToDrivers(s.family, 0, nullptr, 0);
    } else if (n >= 336 && n <= 350) {
        SetPending(s, object, n, value, 2048);
    } else if (n >= 352 && n <= 359) {
        // Each confirming number lies 48 above its destination number: 353 confirms 305.
        if (!PendingFor(object, n - 48)) return 0;
        const int32_t v = g_pending.value;
        g_pending = AudioStripPending{};
        uint8_t* send = SubByIndex(s, kTypeSend, n - 352);
        int32_t lo = 0, hi = 0;
        Range(kChoiceDestination, s, n - 352, &lo, &hi);
        // The lowest value means no destination, so the send is removed; other values create the
        // send if it is missing.
        if (v == lo) {
            if (send) DeleteSub(s, send);
        } else {
            if (send == nullptr) send = MakeSub(s, kTypeSend, n - 352);
            if (send == nullptr) return 0;
            send[kSendDestination] = uint8_t(v);
        }
        Commit(s, kChangeLayout);
        apply(nullptr);
    } else if (n >= 368 && n <= 382) {
        // Here the distance is 32: 370 confirms 338, which is slot 2.
        if (!PendingFor(object, n - 32)) return 0;
        const int32_t v = g_pending.value;
        g_pending = AudioStripPending{};
        const int slot = n - 368;
        uint8_t* ins = SubByIndex(s, kTypeInsert, slot);
        const uint8_t* entry = nullptr;
        AudioConfigSlotInfo offer;
        // entry stays null when no plug-in is wanted, when the family has no slot information, or
        // when the lookup finds nothing.
        if (v >= 0 && AudioConfigSlotOf(s.family, &offer))
            entry = PluginListEntryForSlot(offer, s.header, s.channel, v, slot);
        // A missing entry is not a refusal: with v at 0 or above it goes on to the branch that
        // fills the slot.
        if (v < 0 || (entry != nullptr && !PluginAllowedInSlot(s.channel, entry, slot))) {
            // No plug-in, or one the slot refuses: the slot ends empty.
            if (ins != nullptr) DeleteSub(s, ins);
            Commit(s, kChangeLayout);
            apply(nullptr);
        } else {
            // The list entry is the slot's template; without lists the slot only names the number.
            std::vector<uint8_t> r(ins::kFixedSize, 0);
            AudioConfigRecordInit(s.header, r.data(), kTypeInsert, slot);
            // The head is left out of the copy, so the type and slot index set by
            // AudioConfigRecordInit survive.
            if (entry != nullptr)
                std::memcpy(r.data() + rec::kHeadSize, entry + rec::kHeadSize,
                            ins::kFixedSize - rec::kHeadSize);
            // Written after the copy, which would otherwise overwrite it with the template's
            // number.
            put_le16(r.data() + ins::kPlugin, uint16_t(int16_t(v)));
            const int ct = s.type, ci = s.index;
            if (AudioConfigPutRecord(s.header, s.channel, r.data()) == nullptr) return 0;
            // As in MakeSub, the pointers are found again after the put, since ins must point at
            // the stored record before the driver is given its address.
            s.header = AudioConfigRefind(s.family);
            s.channel = s.header ? AudioConfigFind(s.header, nullptr, ct, ci) : nullptr;
            ins = s.channel ? SubByIndex(s, kTypeInsert, slot) : nullptr;
            if (ins == nullptr) return 0;
            Commit(s, kChangeLayout);
            if (!apply(ins + ins::kPlugin)) {
                // The driver could not make the instance: the slot goes again.
                ins = SubByIndex(s, kTypeInsert, slot);
                if (ins != nullptr) DeleteSub(s, ins);
                return 0;
            }
        }
    } else if (n >= 400 && n <= 414) {
        if (g_services.plugin_window) g_services.plugin_window(object, n - 400, value != 0);
    } else if (n == 480) {
        if (g_services.surround_window)
            g_services.surround_window(object, I16(s.channel + chn::kOutput) == -2 && value != 0);
    } else {
        return 0; // read-only numbers
    }
    redraw();
    return 1;
}

} // namespace mizar::audio::config
