/*
 * Changes which plug-ins sit in a channel's insert slots and keeps the configuration records, the
 * drivers, the stereo flag and the automation in step. Menu choices, drops and recorder buses come
 * down to InsertSetPlugin, which edits the record, has the drivers follow and then posts the
 * automation change. Each family's records lie in one block that can move during an edit, so
 * channels are held as a ChannelRef and looked up again afterwards. The remaining functions switch
 * bypass or read slots and running inserts for names and field texts.
 */
#include "audio/mixer/insert_slots.h"

#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/insert_slots.h"
#include "audio/engine/insert_traffic.h"
#include "audio/mixer/config_apply.h"
#include "environment/env_objects.h"
#include "environment/mixer_parameter.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

namespace mizar::audio::config {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

namespace {

constexpr int kFamilyCard = 7, kFamilyRecorder = 3;
// Slots run from 0 to 126 and may have gaps, so the searches below pass over empty slots instead
// of stopping at the first one.
constexpr int kMaxInsertSlots = 127;
constexpr uint32_t kObjFamily = 147, kObjChannel = 142, kObjMidiChannel = 145, kObjChangeFlags = 148;
constexpr int kEnvTypeAudio = 17;
constexpr int kStatusFader = 80;
constexpr int kBypassParameter = 56;      // + slot
constexpr uint32_t kChangeBypass = 0x800; // the strips redraw their insert fields

// Shared with other code through InsertMenus(); its two callbacks may be unset and are tested
// before use.
InsertMenuState g_menus;

int16_t I16(const uint8_t* p) {
    return int16_t(le16(p));
}
int TypeOf(const uint8_t* r) {
    return I16(r + rec::kType);
}
bool StereoType(const uint8_t* ch) {
    return (TypeOf(ch) & kStereo) != 0;
}
int BaseType(const uint8_t* ch) {
    return TypeOf(ch) & ~kStereo;
}
uint32_t ChannelFlags(const uint8_t* ch) {
    return le32(ch + chn::kFlags);
}
uint32_t EntryFlags(const uint8_t* e) {
    return le32(e + pdesc::kFlags);
}

// A channel found again after its block moved.
struct ChannelRef {
    int family = -1;
    int type = 0, index = 0;
    // Keeps family, type and index instead of an address, so the reference outlives moves of the
    // block but not a change of the channel's type or index. For a pointer outside the blocks
    // family stays -1 and block() gives null.
    explicit ChannelRef(const uint8_t* ch) {
        if (ch && ChannelFamily(ch) >= 0) {
            family = ChannelFamily(ch);
            type = TypeOf(ch);
            index = I16(ch + rec::kIndex);
        }
    }
    uint8_t* block() const { return family >= 0 ? AudioConfigBlockOfFamily(family) : nullptr; }
    uint8_t* channel() const { return AudioConfigFind(block(), nullptr, type, index); }
};

uint8_t* Header(const uint8_t* channel) {
    uint8_t* block = nullptr;
    ChannelFamily(channel, &block);
    return block;
}

// Gives null for a missing record and for one shorter than the fixed part, so callers can read the
// ins fields of any record they get. That record may still hold a negative plug-in number, which
// means an empty slot and has to be tested separately.
uint8_t* SlotRecord(const uint8_t* channel, int slot) {
    uint8_t* block = nullptr;
    if (!channel || ChannelFamily(channel, &block) < 0) return nullptr;
    uint8_t* s = AudioConfigFind(block, const_cast<uint8_t*>(channel), kTypeInsert, slot);
    return s && le32(s + rec::kSize) >= ins::kFixedSize ? s : nullptr;
}

int SlotPlugin(const uint8_t* channel, int slot) {
    const uint8_t* s = SlotRecord(channel, slot);
    return s ? I16(s + ins::kPlugin) : -1;
}

// Widths of a slot or entry: the mono list's entries carry 0 and 0 for its own format.
int InWidth(const uint8_t* e) {
    return e[ins::kInFormat] == 0 && e[ins::kOutFormat] == 0 ? 1 : int8_t(e[ins::kInFormat]);
}
int OutWidth(const uint8_t* e) {
    return e[ins::kInFormat] == 0 && e[ins::kOutFormat] == 0 ? 1 : int8_t(e[ins::kOutFormat]);
}

// The same plug-in in another output format: only the output count differs.
bool SamePluginOtherOutputs(const uint8_t* slot, const uint8_t* t) {
    for (uint32_t at : {ins::kSource, ins::kId1, ins::kId2})
        if (le32(slot + at) != le32(t + at)) return false;
    return le16(slot + 146) == le16(t + 146) && InWidth(slot) == InWidth(t) && OutWidth(slot) != OutWidth(t);
}

// Lives on the heap from PostAutomation until AutomationLater deletes it, and holds a ChannelRef
// because the block may move in between.
struct DeferredAutomation {
    ChannelRef channel;
    int action, slot;
};

// Later, the first audio object showing the channel (looked up again) has its slot's automation
// adjusted; nothing when the channel or its objects are gone.
void AutomationLater(intptr_t argument) {
    auto* d = reinterpret_cast<DeferredAutomation*>(argument);
    uint8_t* ch = d->channel.channel();
    uint8_t* block = d->channel.block();
    if (ch && block && g_menus.automation_change) {
        struct Find {
            int family, number;
            int32_t object = 0, at = 0;
        } f{d->channel.family, AudioConfigSlotOf(block, ch) + 1};
        // Objects count channels from 1, hence the + 1 above. f->at counts the objects visited, so
        // automation_change gets the place of the first match, also from 1; later matches leave it
        // alone.
        EnvForEachObject(
            [](uint8_t* o, intptr_t arg) -> int32_t {
                auto* f = reinterpret_cast<Find*>(arg);
                ++f->at;
                if (f->object == 0 && o[81] == 17 && o[kObjFamily] == f->family &&
                    I16(o + kObjChannel) == f->number)
                    f->object = f->at;
                return 0;
            },
            reinterpret_cast<intptr_t>(&f));
        if (f.object > 0) g_menus.automation_change(d->action, f.object, d->slot);
    }
    delete d;
}

void PostAutomation(const ChannelRef& ref, int action, int slot) {
    auto* d = new DeferredAutomation{ref, action, slot};
    if (g_menus.post_deferred)
        g_menus.post_deferred(AutomationLater, reinterpret_cast<intptr_t>(d));
    else
        AutomationLater(reinterpret_cast<intptr_t>(d));
}

// On the card family host plug-ins come before the card's effects: a slot changed there trades
// places with the slots that break the order.
bool CardOrder(const ChannelRef& ref, int slot) {
    // With card effects in slots 0 and 1, a host plug-in put into 2 trades with 1 and then with 0,
    // and the effects end in 1 and 2 in their old order. Returns true when records were exchanged,
    // after which earlier pointers to them are stale.
    uint8_t* ch = ref.channel();
    uint8_t* changed = SlotRecord(ch, slot);
    if (!changed) return false;
    const bool card = le32(changed + ins::kSource) == kVendorCard;
    bool swapped = false;
    int at = slot;
    for (int i = card ? slot + 1 : slot - 1; i >= 0 && i < kMaxInsertSlots; i += card ? 1 : -1) {
        ch = ref.channel();
        uint8_t* mine = SlotRecord(ch, at);
        uint8_t* other = SlotRecord(ch, i);
        if (!mine) break;
        if (!other || I16(other + ins::kPlugin) < 0) continue;
        const bool other_card = le32(other + ins::kSource) == kVendorCard;
        // A new card effect passes later host plug-ins, a new host plug-in earlier card effects.
        if (card == other_card) continue;
        // Exchange the two records by their indexes.
        std::vector<uint8_t> a(mine, mine + le32(mine + rec::kSize)),
            b(other, other + le32(other + rec::kSize));
        // Both records are copied and deleted before either is put back, so the two never share an
        // index. Each step looks the block and channel up again, as the one before may have moved
        // them.
        put_le16(a.data() + rec::kIndex, uint16_t(i));
        put_le16(b.data() + rec::kIndex, uint16_t(at));
        uint8_t* block = ref.block();
        AudioConfigDeleteRecord(block, ref.channel(), SlotRecord(ref.channel(), at));
        block = ref.block();
        AudioConfigDeleteRecord(block, ref.channel(), SlotRecord(ref.channel(), i));
        block = ref.block();
        AudioConfigPutRecord(block, ref.channel(), a.data());
        block = ref.block();
        AudioConfigPutRecord(block, ref.channel(), b.data());
        at = i;
        swapped = true;
    }
    if (swapped) AudioConfigRebuild(ref.block());
    return swapped;
}

} // namespace

InsertMenuState& InsertMenus() {
    return g_menus;
}

// Tells the family from the address alone: the channel must lie inside a family's block, and a
// copy held elsewhere gives -1. *block is null whenever the result is -1.
int ChannelFamily(const uint8_t* channel, uint8_t** block) {
    if (block) *block = nullptr;
    if (!channel) return -1;
    auto inside = [channel](const uint8_t* b) {
        return b && channel >= b && channel < b + AudioConfigBlockBytes(b);
    };
    int& hint = AudioConfig().channel_family_hint;
    // The family found last is tried first. The hint is checked like any other block, so a stale
    // one only costs the full search.
    if (hint >= 0 && hint < kFamilies) {
        uint8_t* b = AudioConfigBlockOfFamily(hint);
        if (inside(b)) {
            if (block) *block = b;
            return hint;
        }
    }
    for (int f = 0; f < kFamilies; ++f) {
        uint8_t* b = AudioConfigBlockOfFamily(f);
        if (inside(b)) {
            if (block) *block = b;
            hint = f;
            return f;
        }
    }
    return -1;
}

const uint8_t* InsertSlotListEntry(const uint8_t* channel, int number, int slot) {
    uint8_t* block = nullptr;
    const int family = ChannelFamily(channel, &block);
    AudioConfigSlotInfo info;
    if (family < 0 || number < 0 || !AudioConfigSlotOf(family, &info)) return nullptr;
    return PluginListEntryForSlot(info, block, channel, number, slot);
}

bool IsCardDspPlugin(const uint8_t* e) {
    return e && le32(e + ins::kSource) == kVendorCard;
}

// The width arriving is the output of the nearest filled slot before this one, or else the
// channel's own width, and the input must match it exactly. The output may be narrower than what
// the next filled slot takes, or than 2 when none follows. Between a 1 to 2 plug-in and a 2 to 2
// one, a 2 to 2 entry fits and a 1 to 2 entry does not.
bool PluginFitsSlot(const uint8_t* ch, int slot, const uint8_t* e) {
    if (!ch || !e) return false;
    int arriving = ((ChannelFlags(ch) & kChannelModeValid) && ch[chn::kMode] == 1) || StereoType(ch) ? 2 : 1;
    for (int i = 0; i < slot; ++i)
        if (const uint8_t* s = SlotRecord(ch, i); s && I16(s + ins::kPlugin) >= 0) arriving = OutWidth(s);
    int leaving = 2;
    for (int i = slot + 1; i < kMaxInsertSlots; ++i)
        if (const uint8_t* s = SlotRecord(ch, i); s && I16(s + ins::kPlugin) >= 0) {
            leaving = InWidth(s);
            break;
        }
    return InWidth(e) == arriving && OutWidth(e) <= leaving;
}

int ChannelOutputWidth(const uint8_t* ch) {
    if (!ch) return 1;
    int width = ((ChannelFlags(ch) & kChannelModeValid) && ch[chn::kMode] == 1) || StereoType(ch) ? 2 : 1;
    // The last filled slot decides, so the loop has no break; a bypassed plug-in counts like an
    // active one.
    for (int i = 0; i < kMaxInsertSlots; ++i)
        if (const uint8_t* s = SlotRecord(ch, i); s && I16(s + ins::kPlugin) >= 0) width = OutWidth(s);
    return width;
}

bool ChannelUpdateStereoFlag(uint8_t* ch) {
    uint8_t* block = nullptr;
    const int family = ChannelFamily(ch, &block);
    if (family < 0) return false;
    const bool stereo = ChannelOutputWidth(ch) == 2 || (family == kFamilyCard && TypeOf(ch) == kTypeBus);
    const uint32_t flags = ChannelFlags(ch);
    const uint32_t wanted = stereo ? flags | kChannelStereoOut : flags & ~kChannelStereoOut;
    if (wanted == flags) return false;
    put_le32(ch + chn::kFlags, wanted);
    AudioConfigRecordCommit(nullptr, block, ch, 32);
    return true;
}

// Puts plug-in number into the slot, or empties the slot when number is negative. templ is a
// record to copy, or null to take the list's entry; apply false leaves the drivers to the caller,
// as InsertMovePlugin does for its source. Returns the slot's record, good until the next edit, or
// null when the slot ends up empty or nothing was done.
uint8_t* InsertSetPlugin(uint8_t* channel, int number, int slot, const uint8_t* templ, bool apply) {
    const ChannelRef ref(channel);
    uint8_t* block = ref.block();
    if (!block || slot < 0 || slot >= kMaxInsertSlots) return nullptr;
    const int16_t stamp = I16(block + hdr::kCount);
    int action = 0;
    uint8_t* existing = SlotRecord(channel, slot);
    // A slot without a record leaves action at 0, and the function then ends without touching
    // drivers or automation.
    auto clear = [&] {
        if (!existing) return;
        AudioConfigDeleteRecord(block, channel, existing);
        action = kActionRemoved;
    };
    uint8_t* result = nullptr;
    if (number < 0) {
        clear();
    } else {
        const uint8_t* t = templ ? templ : InsertSlotListEntry(channel, number, slot);
        if (t) {
            const int in = InWidth(t), out = OutWidth(t);
            // A refused plug-in empties the slot; the one that was there before does not stay.
            const bool refused = !PluginAllowedInSlot(channel, t, slot) ||
                                 (ref.family == 0 && (BaseType(channel) & 4) && in != out);
            if (refused) {
                clear();
            } else {
                action = existing ? kActionReplaced : kActionAdded;
                // Only the output format is rewritten, in place, so the rest of the record, its
                // bypass included, is kept.
                if (existing && SamePluginOtherOutputs(existing, t)) {
                    existing[ins::kOutFormat] = t[ins::kOutFormat];
                    result = existing;
                } else {
                    // A list entry gives the slot's first 172 bytes; a stored slot comes whole.
                    const uint32_t size = templ && I16(templ + rec::kType) == kTypeInsert &&
                                                  le32(templ + rec::kSize) >= ins::kFixedSize
                                              ? le32(templ + rec::kSize)
                                              : ins::kFixedSize;
                    // Works on a copy, so the size, index and number can be set without changing
                    // the list or the caller's record.
                    std::vector<uint8_t> r(t, t + size);
                    put_le32(r.data() + rec::kSize, size);
                    put_le16(r.data() + rec::kMarker, kMarker);
                    put_le16(r.data() + rec::kIndex, uint16_t(slot));
                    put_le16(r.data() + ins::kPlugin, uint16_t(number));
                    result = AudioConfigPutRecord(block, channel, r.data());
                }
            }
        }
    }
    if (action == 0) return nullptr;
    if (result && ref.family == kFamilyCard && CardOrder(ref, slot)) result = nullptr;
    if (apply) {
        uint8_t* s = SlotRecord(ref.channel(), slot);
        if (AudioConfigApplyToDrivers(ref.family, 1, s ? s + ins::kPlugin : nullptr, 2) < 0) {
            // The driver could not make the plug-in: the slot goes again.
            uint8_t* ch = ref.channel();
            if (uint8_t* gone = SlotRecord(ch, slot)) AudioConfigDeleteRecord(ref.block(), ch, gone);
            AudioConfigApplyToDrivers(ref.family, 1, nullptr, 2);
        }
    }
    uint8_t* ch = ref.channel();
    // Done once the drivers have accepted or refused, because a plug-in that was taken out again
    // must not decide the width.
    if (ch) ChannelUpdateStereoFlag(ch);
    block = ref.block();
    ch = ref.channel();
    // With apply set, a header count that differs from the one taken at the start leaves this
    // commit out.
    if (block && ch && !(apply && I16(block + hdr::kCount) != stamp))
        AudioConfigRecordCommit(nullptr, block, ch, 32);
    PostAutomation(ref, action, slot);
    return SlotRecord(ref.channel(), slot);
}

uint8_t* InsertSetPluginByParameter(uint8_t* channel, int number, int slot) {
    return InsertSetPlugin(channel, number, slot, nullptr, true);
}

// The check is installed by writing to the returned reference; while it is null,
// RecorderTakesPlugin accepts every plug-in.
RecorderPluginCheckFn& RecorderPluginCheck() {
    static RecorderPluginCheckFn check = nullptr;
    return check;
}

bool RecorderTakesPlugin(const uint8_t* channel, int number) {
    // Only a bus of the recorder family is put to the check; a negative number, which empties a
    // slot, passes here.
    if (!channel || number < 0 || TypeOf(channel) != kTypeBus || ChannelFamily(channel) != kFamilyRecorder)
        return true;
    const RecorderPluginCheckFn check = RecorderPluginCheck();
    return !check || check(I16(channel + rec::kIndex), number);
}

uint8_t* RecorderBusSetPlugin(int bus, int number) {
    uint8_t* block = AudioConfigBlockOfFamily(kFamilyRecorder);
    uint8_t* ch = AudioConfigFind(block, nullptr, kTypeBus, bus);
    return ch ? InsertSetPlugin(ch, number, 0, nullptr, true) : nullptr;
}

// Copies the source record, empties the source slot without telling the drivers, then fills the
// target with them. If the target gives no record, the copy goes back to its old slot; on success
// the source family's drivers are applied as well, since the removal was not passed on. With copy
// set the source is left alone.
uint8_t* InsertMovePlugin(uint8_t* from_channel, int from_slot, uint8_t* to_channel, int to_slot, bool copy) {
    if (!from_channel || !to_channel || (from_channel == to_channel && from_slot == to_slot)) return nullptr;
    const ChannelRef from(from_channel), to(to_channel);
    const uint8_t* source = SlotRecord(from_channel, from_slot);
    if (from.family < 0 || to.family < 0 || !source) return nullptr;
    const uint32_t size = le32(source + rec::kSize);
    // The size is read from the record itself, so it is held against the block's size before that
    // many bytes are copied.
    if (size < ins::kFixedSize || size > AudioConfigBlockBytes(from.block())) return nullptr;
    std::vector<uint8_t> slot(source, source + size);
    put_le16(slot.data() + rec::kIndex, uint16_t(to_slot));
    const int number = I16(slot.data() + ins::kPlugin);
    if (!copy) InsertSetPlugin(from.channel(), -1, from_slot, nullptr, false);
    uint8_t* made = InsertSetPlugin(to.channel(), number, to_slot, slot.data(), true);
    if (!made && !copy) {
        put_le16(slot.data() + rec::kIndex, uint16_t(from_slot));
        InsertSetPlugin(from.channel(), number, from_slot, slot.data(), true);
    } else if (!copy) {
        AudioConfigApplyToDrivers(from.family, 1, nullptr, 2);
    }
    return made;
}

// Checks a drop before InsertMovePlugin carries it out: the target slot must be empty, and where
// BaseType has bit 4 the widths must agree too. Only the width conflict shows an alert here; the
// other refusals return null quietly.
uint8_t* InsertDropPlugin(uint8_t* from_channel, int from_slot, uint8_t* to_channel, int to_slot, bool copy) {
    if (!from_channel || !to_channel) return nullptr;
    if (from_channel == to_channel && from_slot == to_slot) return nullptr;
    const uint8_t* source = SlotRecord(from_channel, from_slot);
    if (!source || SlotPlugin(to_channel, to_slot) >= 0) return nullptr;
    if (BaseType(to_channel) & 4) {
        const int in = InWidth(source), out = OutWidth(source);
        bool refused = in != out;
        if (!refused) {
            bool at_source = in > 1;
            if (!copy) {
                // The source slot counts as empty while it is being moved.
                std::vector<uint8_t> saved(source, source + le32(source + rec::kSize));
                uint8_t* s = SlotRecord(from_channel, from_slot);
                // 0xffff reads back as -1, an empty slot, while the slot's input is measured. The
                // number is put back straight after, and the record must not be committed in
                // between.
                put_le16(s + ins::kPlugin, 0xffff);
                at_source = SlotInputIsStereo(Header(from_channel), from_channel, from_slot);
                put_le16(SlotRecord(from_channel, from_slot) + ins::kPlugin,
                         le16(saved.data() + ins::kPlugin));
            }
            refused = at_source != SlotInputIsStereo(Header(to_channel), to_channel, to_slot);
        }
        if (refused) {
            app::ShowAlert(1, kAlertMonoStereoConflict);
            return nullptr;
        }
    }
    return InsertMovePlugin(from_channel, from_slot, to_channel, to_slot, copy);
}

// Changes only the running insert; the callers write the record's kBypass. The value goes out as
// parameter 0, and nothing happens without a loaded driver or a running insert.
void PluginSlotSetBypass(const uint8_t* ch, int slot, int bypass) {
    const int family = ChannelFamily(ch);
    AudioDriverSlot* ds = family >= 0 ? AudioDriverSlotByFamily(family) : nullptr;
    if (!ds || !ds->driver) return;
    // A stereo channel's inserts run in the pair list of its first state.
    const bool stereo = StereoType(ch);
    AudioChannelState* state = AudioDriverChannelState(ds, TypeOf(ch), I16(ch + rec::kIndex));
    if (!state) return;
    if (InsertRecord* r = ChannelInsert(state, slot, stereo)) {
        r->on_off = int16_t(bypass ? 1 : 0);
        InsertSendParameter(ds, r, 0, r->on_off, true, -1);
        r->state |= kInsertOnOffSent;
    }
}

InsertRecord* ChannelSlotInsert(const uint8_t* ch, int slot) {
    const int family = ch ? ChannelFamily(ch) : -1;
    AudioDriverSlot* ds = family >= 0 ? AudioDriverSlotByFamily(family) : nullptr;
    if (!ds || !ds->driver) return nullptr;
    AudioChannelState* state = AudioDriverChannelState(ds, TypeOf(ch), I16(ch + rec::kIndex));
    return state ? ChannelInsert(state, slot, StereoType(ch)) : nullptr;
}

// Returns the new state, 1 for bypassed and 0 for active, or -1 for an empty slot. Record and
// running insert are changed directly, without the mixer parameter that InsertWindowToggleBypass
// sends.
int InsertToggleBypass(uint8_t* ch, int slot) {
    uint8_t* s = SlotRecord(ch, slot);
    if (!s || I16(s + ins::kPlugin) < 0) return -1;
    const int bypass = I16(s + ins::kBypass) ? 0 : 1;
    put_le16(s + ins::kBypass, uint16_t(bypass));
    PluginSlotSetBypass(ch, slot, bypass);
    uint8_t* block = nullptr;
    ChannelFamily(ch, &block);
    // The strips redraw their insert fields: the channel's own objects, or with more users
    // every selected one.
    if (int8_t(ch[chn::kUse]) < 2)
        AudioConfigRecordCommit(nullptr, block, ch, kChangeBypass);
    else
        AudioObjectsAddChangeFlags(kChangeBypass, true);
    return bypass;
}

int InsertWindowToggleBypass(uint8_t* ch, int slot) {
    uint8_t* s = SlotRecord(ch, slot);
    if (!s || I16(s + ins::kPlugin) < 0) return -1;
    const int bypass = I16(s + ins::kBypass) ? 0 : 1;
    PluginSlotSetBypass(ch, slot, bypass);
    // The channel's audio object takes the change as its parameter 56 + slot, which the mixer's
    // automation records as it records the strip's own values.
    uint8_t* block = nullptr;
    const int family = ChannelFamily(ch, &block);
    song::SongArena* song = song::CurrentSong();
    const int number = block ? AudioConfigSlotOf(block, ch) + 1 : 0;
    const uint32_t bytes = song ? song::TableByteSize(song::kTableEnvironment) : 0;
    // n is a byte offset into the environment table, 4 for each entry, and is also what
    // MixerSetParameterNow gets to name the object. The break below lets only the first object
    // showing the channel take the change.
    for (uint32_t n = 0; n < bytes; n += 4) {
        const song::Addr a = environment::EnvObjectOfSong(song, int32_t(n));
        if (!a || !song->contains(a) || !song->contains(a + kObjChangeFlags + 2)) continue;
        const uint8_t* o = song->ptr(a);
        if (o[environment::envobj::kType] != kEnvTypeAudio || o[kObjFamily] != family ||
            I16(o + kObjChannel) != number)
            continue;
        // Channel 3 gives status 83, and channel 16 gives 80, the same as no channel; slot 2 goes
        // out as parameter 58.
        const int midi = int8_t(o[kObjMidiChannel]) > 0 ? o[kObjMidiChannel] & 15 : 0;
        environment::MixerSetParameterNow(int32_t(n), kStatusFader | midi, kBypassParameter + slot, bypass,
                                          0);
        break;
    }
    // The sent value may have reached the slot already; the window's value is kept either way.
    s = SlotRecord(ch, slot);
    if (s) put_le16(s + ins::kBypass, uint16_t(bypass));
    AudioObjectsAddChangeFlags(kChangeBypass, false);
    return bypass;
}

PluginSettingNameFn& PluginLoadedSettingName() {
    static PluginSettingNameFn fn = nullptr;
    return fn;
}

std::string InstrumentSettingName(const uint8_t* object) {
    if (!object || object[81] != 17) return {};
    return ChannelInstrumentSettingName(object[kObjFamily], AudioConfigRecordOfObject(object));
}

std::string ChannelInstrumentSettingName(int family, const uint8_t* ch) {
    if (!ch || (BaseType(ch) != kTypeInstrument && BaseType(ch) != kTypeAux)) return {};
    AudioChannelState* state = AudioDriverChannelStateOfFamily(family, TypeOf(ch), I16(ch + rec::kIndex));
    if (!state) return {};
    const InsertRecord* first = state->insert_lists[0] ? state->insert_lists[0] : state->insert_lists[1];
    // The first insert in the list may belong to a later slot; only one in slot 0 gives the
    // channel a setting name.
    if (!first || first->number != 0) return {};
    std::string name;
    if (PluginLoadedSettingName() && first->instance) name = PluginLoadedSettingName()(first->instance);
    if (name.empty()) name = first->texts[1];
    if (name.size() > 31) name.resize(31);
    // Drops an ending of three characters: "Warm Pad.abc" becomes "Warm Pad", while "Take 1.5"
    // stays whole because only one character follows the dot.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.size() - dot - 1 == 3) name.resize(dot);
    return name;
}

AudioChannelState* AudioObjectChannelState(const uint8_t* object) {
    if (!object || object[81] != 17) return nullptr;
    const uint8_t* ch = AudioConfigRecordOfObject(object);
    if (!ch) return nullptr;
    return AudioDriverChannelStateOfFamily(object[kObjFamily], TypeOf(ch), I16(ch + rec::kIndex));
}

bool InsertParameterTakeChangedOfObject(const uint8_t* object, int number, int index) {
    return InsertParameterTakeChanged(AudioObjectChannelState(object), number, index);
}

namespace {

struct ObjectSearch {
    const AudioChannelState* channel;
    uint8_t* found;
};

} // namespace

uint8_t* ChannelAudioObject(const AudioChannelState* channel) {
    // A null channel has to leave here: objects without a state also give null, and the first of
    // them would match.
    if (!channel) return nullptr;
    ObjectSearch search{channel, nullptr};
    EnvForEachObject(
        [](uint8_t* object, intptr_t argument) -> int32_t {
            auto* q = reinterpret_cast<ObjectSearch*>(argument);
            if (!q->found && AudioObjectChannelState(object) == q->channel) q->found = object;
            return 0;
        },
        reinterpret_cast<intptr_t>(&search));
    return search.found;
}

// Takes names and formats from the list entry and falls back on the copy in the slot's record when
// the list has no such entry; that field is struck. While a menu is being built an entry gives its
// long name, otherwise its short one.
InsertFieldLook InsertFieldDescribe(const uint8_t* ch, int slot) {
    InsertFieldLook look;
    const int family = ChannelFamily(ch);
    const uint8_t* s = SlotRecord(ch, slot);
    const int number = s ? I16(s + ins::kPlugin) : -1;
    if (number < 0) {
        if (g_menus.building_menu) look.name = kNoEffectText;
        return look;
    }
    look.empty = false;
    look.active = I16(s + ins::kBypass) == 0;
    const uint8_t* e = InsertSlotListEntry(ch, number, slot);
    auto stored_name = [&] { return PluginDescriptorShortName(s); };
    if (!e) {
        look.name = stored_name();
        look.struck = true;
    } else if ((EntryFlags(e) & kPluginPlaceholder) && family != 0) {
        look.name = stored_name();
    } else {
        look.name = g_menus.building_menu ? PluginDescriptorLongName(e) : PluginDescriptorShortName(e);
    }
    const uint8_t* formats = e ? e : s;
    look.suffix = PluginFormatText(formats, family);
    // In a menu a star marks a plug-in whose widths do not suit its neighbours, as PluginFitsSlot
    // judges them.
    if (g_menus.building_menu && !look.suffix.empty() && !PluginFitsSlot(ch, slot, formats))
        look.suffix = "*" + look.suffix;
    if ((!e || (EntryFlags(e) & kPluginPlaceholder)) && OutWidth(s) >= 3) look.name += " mc";
    if (e && !PluginAllowedInSlot(ch, e, slot)) look.struck = true;
    if (e && family == kFamilyCard && !IsCardDspPlugin(e) && BaseType(ch) == kTypeTrack &&
        !(ChannelFlags(ch) & 2))
        look.struck = true;
    return look;
}

} // namespace mizar::audio::config
