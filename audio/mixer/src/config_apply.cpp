/*
 * Carries the records of a mixer configuration block over to the channel states of the audio
 * drivers. A whole pass runs through AudioConfigApplyToDrivers: it recounts channel use, then slot
 * by slot refreshes states and sub-states, routes them and pushes their values. The fader and
 * strip functions take a shorter way and touch just the states that one channel record drives.
 * Lookups during a pass go through a per-thread index of the block. The pass, the family push, the
 * fader event and the sub-state clearing hold an AudioStripPlayedHold while they work; the strip
 * pushes take none here.
 */
#include "audio/mixer/config_apply.h"

#include <algorithm>
#include <atomic>

#include "audio/engine/channel_callbacks.h"
#include "audio/engine/insert_slots.h"
#include "audio/engine/insert_traffic.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_push.h"
#include "audio/mixer/config_routing.h"
#include "audio/mixer/played_levels.h"
#include "audio/mixer/send_states.h"
#include "audio/mixer/solo.h"
#include "audio/mixer/strip_params.h"
#include "audio/mixer/surround.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

using platform::le16;
using platform::le32;

namespace {

// Host hooks and switches. The callbacks may be left null: the code here tests each one before it
// calls it.
AudioApplyServices g_services;
AudioApplyState g_apply;
// Address of the record field whose change started the running pass, or null for a whole pass.
// Whoever cannot carry out that change sets it to null, and the end of the pass reads that as a
// refusal.
uint8_t* g_token = nullptr;

constexpr uint32_t kFamilySends = 1u << 25, kFamilyResetOnLoad = 1u << 26, kFamilyInserts = 1u << 27,
                   kFamilyEq = 1u << 29;
constexpr uint32_t kCapScaledSends = 0x400;
constexpr uint16_t kSlotAfterUpdate = 1u << 7, kSlotAuxAgain = 1u << 14;
// The bits RefreshSlot clears as it starts, so a request for after_update or a second Aux update
// lasts for one refresh.
constexpr uint16_t kSlotPassBits = (1u << 3) | (1u << 6) | (1u << 7) | (1u << 14);
constexpr int16_t kPropertySoloSafe = 772;
// Byte offsets into the Metronome object. The channel is a 16-bit number counted from 1; a value
// below 1 means no channel has been given to it.
constexpr uint32_t kObjChannel = 142, kObjFamily = 147;

using SubList = std::vector<std::unique_ptr<AudioSubState>>;

int16_t I16(const uint8_t* p) {
    return int16_t(le16(p));
}

// For these families the refresh talks to the driver directly about pairs, sources and solo-safe,
// and EQ states that lose their record are freed.
bool NativeFamily(int f) {
    return f == 1 || f == 5 || f == 7 || f == 8 || f == 9 || f == 31;
}

// Makes the sub-state holder on first use. Code that only reads sub-states tests subs.p instead,
// because a state may never have had one.
AudioSubStates& Subs(AudioChannelState* c) {
    if (!c->subs.p) c->subs.p = std::make_unique<AudioSubStates>();
    return *c->subs.p;
}

// The second state of a stereo pair: the first carries the pair's sub-states.
bool SecondOfPair(const AudioChannelState* c) {
    return c->partner != nullptr && (c->index & 1);
}

// Matches the number stored in the item, not its place in the record: an item numbered 5 may sit
// in slot 0. A null record gives null, so callers can pass the result of a failed lookup. The
// const_cast serves the accessors; nothing is written here.
uint8_t* SubItemByIndex(const uint8_t* record, int type, int index) {
    if (record == nullptr) return nullptr;
    auto* owner = const_cast<uint8_t*>(record);
    for (int i = 0, n = AudioConfigSubItemSlots(owner, type); i < n; ++i) {
        uint8_t* s = AudioConfigSubItem(owner, type, i);
        if (s != nullptr && I16(s + rec::kIndex) == index) return s;
    }
    return nullptr;
}

// The channel records of a block by (type, index), made once for a slot's pass: the lookups of
// every state would otherwise walk the whole block each. The block must not move meanwhile.
struct BlockIndex {
    uint8_t* block = nullptr;
    std::vector<std::pair<uint32_t, uint8_t*>> records; // sorted by key
    int16_t mono_outputs = 0;
    // Type in the upper half, index in the lower: type 2, index 3 gives 0x00020003. The casts to
    // 16 bits keep a negative index from spilling its sign into the type half.
    static uint32_t Key(int type, int index) { return uint32_t(uint16_t(type)) << 16 | uint16_t(index); }
    // The comparison looks at the key alone, so the null pointer in the probe has no effect, and
    // lower_bound lands on the first of several equal keys.
    uint8_t* Find(int type, int index) const {
        const uint32_t k = Key(type, index);
        auto it = std::lower_bound(records.begin(), records.end(),
                                   std::make_pair(k, static_cast<uint8_t*>(nullptr)),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
        return it != records.end() && it->first == k ? it->second : nullptr;
    }
};
// Per thread: the audio block looks records up beside a GUI pass that has its own index.
thread_local const BlockIndex* g_index = nullptr;

// Publishes an index for this thread and puts the previous one back on exit, so scopes can nest
// but must end in reverse order. Copying is barred because g_index points into the object itself.
// The index keeps pointers, not contents: a changed use byte is seen at once, while an added or
// moved record is not.
struct BlockIndexScope {
    BlockIndex index;
    const BlockIndex* saved;
    explicit BlockIndexScope(uint8_t* block) : saved(g_index) {
        index.block = block;
        if (block != nullptr) {
            // The walk ends at a null record or at the first one with a negative type. Records
            // that are not channels are left out of the index.
            for (uint8_t* r = AudioConfigNextRecord(block, block); r && I16(r + rec::kType) >= 0;
                 r = AudioConfigNextRecord(block, r))
                if (IsChannelType(I16(r + rec::kType)))
                    index.records.push_back({BlockIndex::Key(I16(r + rec::kType), I16(r + rec::kIndex)), r});
            // The first record of a (type, index) is the one the block's own lookup finds.
            std::stable_sort(index.records.begin(), index.records.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            // Highest Output index plus one: with mono Outputs up to index 7 the count is 8.
            index.mono_outputs = int16_t(AudioConfigMaxIndex(block, kTypeOutput) + 1);
        }
        g_index = &index;
    }
    ~BlockIndexScope() { g_index = saved; }
    BlockIndexScope(const BlockIndexScope&) = delete;
    BlockIndexScope& operator=(const BlockIndexScope&) = delete;
};

// The index serves only the block it was built from; for another block, or outside a scope, the
// block itself is searched.
uint8_t* FindChannel(uint8_t* block, int type, int index) {
    if (g_index != nullptr && g_index->block == block) return g_index->Find(type, index);
    return AudioConfigFind(block, nullptr, type, index);
}

// The record a driver state shows: the in-use stereo record of its pair, else its in-use mono
// record, else for an Instrument the channel the Metronome plays through.
uint8_t* RecordOfState(uint8_t* block, const AudioChannelState* c, bool* stereo) {
    *stereo = false;
    if (block == nullptr) return nullptr;
    if (c->type != kTypeMaster) {
        // Both halves reach the same stereo record, since the division drops the odd bit: states 6
        // and 7 look for stereo index 3. Master has no stereo form here and goes straight to its
        // mono record.
        uint8_t* s = FindChannel(block, c->type | kStereo, c->index / 2);
        // The use byte is signed: 0 and values from 0x80 up, which read as negative, do not count
        // as in use.
        if (s && int8_t(s[chn::kUse]) > 0) {
            *stereo = true;
            return s;
        }
    }
    uint8_t* m = FindChannel(block, c->type, c->index);
    if (m && int8_t(m[chn::kUse]) > 0) return m;
    // This record is answered even if its use count is zero, so that the Metronome can be heard
    // through an otherwise unused channel. Family, type and index must all agree with the state.
    if (c->type == kTypeInstrument) {
        const uint8_t* o = AudioMetronomeObject();
        if (o && o[kObjFamily] == c->family && I16(o + kObjChannel) >= 1) {
            // The object counts channels from 1 and the block counts slots from 0, so channel 5 is
            // slot 4.
            uint8_t* r = AudioConfigRecordAtSlot(block, I16(o + kObjChannel) - 1);
            if (r && I16(r + rec::kType) == kTypeInstrument && I16(r + rec::kIndex) == c->index) return r;
        }
    }
    return nullptr;
}

// A state without a parameter handler of its own takes its volume and pan through its
// update-from-record callback, so the record's levels reach the driver.
void StateParam(intptr_t target, int parameter, int32_t value, int32_t shifted) {
    // Volume (7) and pan (10) are the only numbers passed on; others end here. The value is cut to
    // 7 bits, so 200 would arrive as 72. Volume hands on the shifted value as well, pan gives 0 in
    // its place.
    auto* c = reinterpret_cast<AudioChannelState*>(target);
    if (c->update == nullptr) return;
    if (parameter == 7)
        c->update(c, kCodeVolume, value & 127, shifted);
    else if (parameter == 10)
        c->update(c, kCodePan, value & 127, 0);
}
// The state's own handler comes first, then the detour through its update callback. With neither
// the result is null, which VolumeOnlySend tests before it calls.
AudioParamCallback ParamOf(const AudioChannelState* c) {
    return c->param ? c->param : c->update ? StateParam : nullptr;
}

// The sink carries the state's address as a plain number and owns nothing, so it must not outlive
// the state.
AudioParamSink SinkOf(AudioChannelState* c) {
    return {ParamOf(c), reinterpret_cast<intptr_t>(c)};
}
AudioParamSink SinkOf(AudioSubState* s) {
    return {s->param, reinterpret_cast<intptr_t>(s)};
}

// Works on the type without its stereo bit: 68 gives kind 4 and 69 gives kind 5, and both answer
// true in mono and stereo.
bool OutputOrBus(int type) {
    const int kind = (type & ~kStereo) - 64;
    return kind == 4 || kind == 5;
}

// Takes the count from the index when it belongs to this block, which spares a walk through the
// block for every state. A null block has no outputs.
int16_t MonoOutputs(uint8_t* block) {
    if (g_index != nullptr && g_index->block == block) return g_index->mono_outputs;
    return block ? int16_t(AudioConfigMaxIndex(block, kTypeOutput) + 1) : 0;
}

// Goes in before the first larger index and takes ownership: 3 added to 0, 2, 5 gives 0, 2, 3, 5.
void InsertSorted(SubList& list, std::unique_ptr<AudioSubState> s) {
    auto at = std::find_if(list.begin(), list.end(), [&](const auto& x) { return x->index > s->index; });
    list.insert(at, std::move(s));
}

bool HasIndex(const SubList& list, int index) {
    return std::any_of(list.begin(), list.end(), [&](const auto& x) { return x->index == index; });
}

// The owner pointer is a plain back link, so the sub-state must not outlive its channel state. The
// caller inserts the new state in a list only after the driver has accepted it; otherwise it is
// freed on leaving the loop body.
std::unique_ptr<AudioSubState> NewSub(AudioChannelState* c, int index, int kind) {
    auto s = std::make_unique<AudioSubState>();
    s->owner = c;
    s->index = int16_t(index);
    s->kind = int8_t(kind);
    s->family = int16_t(c->family);
    return s;
}

// Makes the sub-states that the record asks for and the channel does not have yet; those already
// there were dealt with by UpdateSubStates earlier in the refresh. A new state is kept when the
// driver answers above zero and dropped otherwise, so a later refresh tries it again.
void CreateSubStates(AudioDriverSlot* slot, uint8_t* block, AudioChannelState* c, uint8_t* record,
                     bool stereo, const AudioConfigSlotInfo& info) {
    if (record == nullptr || block == nullptr) return;
    const uint32_t flags = le32(block + hdr::kFlags);
    AudioSubStates& subs = Subs(c);
    // Native drivers give the send capability per channel, as they give inserts.
    if (((flags | le32(record + chn::kFlags)) & kFamilySends) && AudioSlotKeepsSends(slot)) {
        for (int i = 0, n = AudioConfigSubItemSlots(record, kTypeSend); i < n; ++i) {
            uint8_t* s = AudioConfigSubItem(record, kTypeSend, i);
            if (s == nullptr) continue;
            const int index = I16(s + rec::kIndex);
            // Passes over numbers at or beyond the slot's limit and numbers that already have a
            // state. If two items share a number, the later one is ignored once the earlier has
            // been accepted.
            if (index >= info.max_sends || HasIndex(subs.sends, index)) continue;
            auto st = NewSub(c, index, kTypeSend);
            if (AudioSendStateUpdate(slot, st.get(), s, MonoOutputs(block), block, record) > 0)
                InsertSorted(subs.sends, std::move(st));
        }
    }
    // A pair's second half mixes its own side with its own sends (into the destination pair's
    // second half); its inserts and EQ are the first half's.
    if (SecondOfPair(c)) return;
    // Native drivers give the insert capability per channel: either place counts.
    if (((flags | le32(record + chn::kFlags)) & kFamilyInserts) && slot->insert_state) {
        SubList* list = &subs.inserts;
        if (stereo) {
            // A stereo pair has one insert list held by both halves through a shared pointer, so
            // it lives until the last half lets go. It is kept apart from the mono list, which
            // stays in subs.inserts.
            if (!subs.stereo_inserts) subs.stereo_inserts = std::make_shared<SubList>();
            // Replaces the partner's pointer too: both halves must see the same list, or a lookup
            // starting from the other half would miss the running plug-ins.
            if (c->partner) Subs(c->partner).stereo_inserts = subs.stereo_inserts;
            list = subs.stereo_inserts.get();
        }
        for (int i = 0, n = AudioConfigSubItemSlots(record, kTypeInsert); i < n; ++i) {
            uint8_t* s = AudioConfigSubItem(record, kTypeInsert, i);
            if (s == nullptr) continue;
            const int index = I16(s + rec::kIndex);
            // A negative plug-in number marks an empty insert slot, for which no state is made.
            if (index >= info.max_inserts || I16(s + ins::kPlugin) < 0 || HasIndex(*list, index)) continue;
            auto st = NewSub(c, index, kTypeInsert);
            if (slot->insert_state(slot, st.get(), s) > 0) {
                // The token is compared as an address, so this matches only when the refused
                // plug-in is the very field the user changed. The 0xffff written reads back as -1,
                // an empty slot. Clearing the token makes AudioConfigApplyToDrivers run the pass
                // again and answer -1.
                InsertSorted(*list, std::move(st));
            } else if (g_token == s + ins::kPlugin) {
                // The plug-in the change asked for could not be made: its field takes no plug-in.
                platform::put_le16(s + ins::kPlugin, 0xffff);
                g_token = nullptr;
            }
        }
    }
    // The EQ capability too may come per channel (the recorder's tracks give it so).
    if (((flags | le32(record + chn::kFlags)) & kFamilyEq) && slot->eq_state) {
        for (int i = 0, n = AudioConfigSubItemSlots(record, kTypeEq); i < n; ++i) {
            uint8_t* b = AudioConfigSubItem(record, kTypeEq, i);
            if (b == nullptr) continue;
            const int index = I16(b + rec::kIndex);
            if (index >= info.max_eq || HasIndex(subs.eq, index)) continue;
            auto st = NewSub(c, index, kTypeEq);
            if (slot->eq_state(slot, st.get(), b) > 0) InsertSorted(subs.eq, std::move(st));
        }
    }
}

// Brings existing sub-states in line with the record, and drops those whose item is gone. It makes
// none: RefreshSlot calls CreateSubStates afterwards. A null record counts as one with all items
// gone.
void UpdateSubStates(AudioDriverSlot* slot, uint8_t* block, AudioChannelState* c, uint8_t* record,
                     bool stereo) {
    if (!c->subs.p) return;
    AudioSubStates& subs = *c->subs.p;
    const int16_t outputs = MonoOutputs(block);
    for (auto it = subs.sends.begin(); it != subs.sends.end();) {
        AudioSubState* st = it->get();
        const uint8_t* s = SubItemByIndex(record, kTypeSend, st->index);
        if (s != nullptr) {
            // A send that could not be set up stays in the list but falls silent. The zero level
            // has to go out before the handler is cleared, because the sink is built from that
            // handler.
            if (AudioSendStateUpdate(slot, st, s, outputs, block, record) < 1) {
                AudioObjectSendParam(SinkOf(st), 7, 0);
                st->param = nullptr;
            }
            ++it;
            continue;
        }
        AudioObjectSendParam(SinkOf(st), 7, 0);
        // A state marked to stay outlives its item, muted by the line above, and is looked at
        // again in the next refresh.
        if (st->stay) {
            ++it;
            continue;
        }
        // The call with a null item tells the driver layer that the send is going, so it must come
        // before erase frees the state.
        AudioSendStateUpdate(slot, st, nullptr, outputs, block, record);
        it = subs.sends.erase(it);
    }
    // A pair's inserts are updated through its first state only.
    SubList* inserts = stereo ? subs.stereo_inserts.get() : &subs.inserts;
    // Without the side test the shared list would be walked twice, once for each half.
    if (inserts != nullptr && !(stereo && SecondOfPair(c))) {
        for (auto it = inserts->begin(); it != inserts->end();) {
            const uint8_t* s = SubItemByIndex(record, kTypeInsert, (*it)->index);
            // An item still present but emptied of its plug-in is treated like a missing one: the
            // callback gets null.
            if (s != nullptr && I16(s + ins::kPlugin) < 0) s = nullptr;
            // Here an answer of exactly 0 frees the state, while a negative answer keeps it.
            // Without a callback the state is freed as well.
            if (!slot->insert_state || slot->insert_state(slot, it->get(), s) == 0)
                it = inserts->erase(it);
            else
                ++it;
        }
    }
    for (auto it = subs.eq.begin(); it != subs.eq.end();) {
        AudioSubState* st = it->get();
        const uint8_t* b = SubItemByIndex(record, kTypeEq, st->index);
        if (b != nullptr) {
            // A band the driver turns down keeps its state and loses its handler; a later refresh
            // may set it up again.
            if (!slot->eq_state || slot->eq_state(slot, st, b) < 1) st->param = nullptr;
            ++it;
            continue;
        }
        // With the band's item gone, these slots let the driver release the state and then free
        // it. In other slots the state lives on with its flag set, and PushState plays it with
        // default, bypassed values.
        if (g_services.remove_missing_eq || slot->forbids_orphans || NativeFamily(slot->family)) {
            if (slot->eq_state) slot->eq_state(slot, st, nullptr);
            it = subs.eq.erase(it);
        } else {
            st->flagged = true;
            ++it;
        }
    }
}

// Silences a state no record shows: centre-less pan by side, outputs and buses at 0 dB.
void ResetState(AudioChannelState* c) {
    const AudioParamSink sink = SinkOf(c);
    AudioObjectSendParam(sink, 10, (c->index & 1) ? 127 : 0);
    AudioObjectSendParam(sink, 7, OutputOrBus(c->type) ? 90 : 0);
    AudioObjectSendParam(sink, 24, 0);
}

// Both orders take sources first and Outputs, Buses and Master last. They differ in one point: a
// refresh handles Instruments before Aux, a push handles Aux before Instruments.
constexpr int kRefreshOrder[7] = {kListTrack,  kListInput, kListInstrument, kListAux,
                                  kListOutput, kListBus,   kListMaster};
constexpr int kPushOrder[7] = {kListTrack,  kListInput, kListAux,   kListInstrument,
                               kListOutput, kListBus,   kListMaster};

// Sweeps the lists first to pair and update states, then to create sub-states, then to report the
// result. With a null block no state finds a record, so all of them are reset and their sub-states
// treated as orphaned; AudioConfigApplyToDrivers uses that to clear a slot.
void RefreshSlot(AudioDriverSlot* slot, uint8_t* block) {
    slot->flags16 &= uint16_t(~kSlotPassBits);
    AudioConfigSlotInfo info;
    AudioConfigSlotOf(slot->family, &info);
    if (block != nullptr) {
        uint8_t* metronome = AudioMetronomeObject();
        // The pass sets the Metronome's channel to 0 before the slots are visited, so it is set up
        // afresh by a slot that still finds it below 1.
        if (metronome && I16(metronome + kObjChannel) < 1) AudioConfigSetUpMetronome(info, block);
    } else if (g_services.set_live_instrument) {
        g_services.set_live_instrument(nullptr);
    }
    // Built after the Metronome set-up, so that the index shows the block as that call leaves it.
    BlockIndexScope index(block);
    for (int list : kRefreshOrder) {
        for (AudioChannelState* c = slot->lists[list]; c != nullptr; c = c->next) {
            bool stereo = false;
            uint8_t* r = RecordOfState(block, c, &stereo);
            c->use = r ? int8_t(r[chn::kUse]) : 0;
            if (stereo) {
                // Flipping the lowest bit gives the other half: 4 pairs with 5 and 5 with 4. Both
                // directions are linked at once, so SecondOfPair is right for either half from
                // here on.
                AudioChannelState* other = AudioDriverChannelState(slot, c->type, c->index ^ 1);
                c->partner = other;
                if (other) other->partner = c;
            } else {
                // Clears its own side only; the former partner finds no stereo record either and
                // clears its link on its own turn.
                c->partner = nullptr;
            }
            if (r == nullptr) {
                ResetState(c);
            } else if (c->record_update) {
                c->record_update(c, r);
            }
            // The gains belong to the record, so they are worked out once for a pair and not for
            // its second half.
            if (r != nullptr && !SecondOfPair(c)) SurroundUpdateGains(r);
            // The driver takes the low three bits of the type as channel kind, so type 68 becomes
            // 4. A partner of -1 takes a pair apart again.
            if (NativeFamily(slot->family) && slot->driver)
                slot->driver->SetChannelPair(int16_t(c->type & 7), int16_t(c->index),
                                             c->partner ? int16_t(c->partner->index) : int16_t(-1));
            // A stereo Bus pair's second half shares the first's signal: the pair's insert runs
            // on both sides in the first half and each half plays its own side of the result.
            if (c->type == audio::kTypeBus && NativeFamily(slot->family) && slot->driver)
                slot->driver->SetChannelSource(
                    5, int16_t(c->index), stereo && (c->index & 1) ? int16_t(c->index - 1) : int16_t(-1));
            if (c->type == kTypeOutput) {
                const uint8_t safe = r && (r[chn::kSolo] & kSoloSafe) ? 1 : 0;
                // The driver is told when the flag changes, not on each refresh. The state
                // remembers the new value even if the family takes no such property.
                if (safe != c->solo_safe) {
                    c->solo_safe = safe;
                    if (NativeFamily(slot->family) && slot->driver)
                        slot->driver->SetChannelProperty(4, int16_t(c->index), kPropertySoloSafe, safe);
                }
            }
            // Outdated sub-states go here, before the create sweep below looks for free numbers.
            UpdateSubStates(slot, block, c, r, stereo);
        }
    }
    // Runs as a sweep of its own because CreateSubStates relies on the pairing, which is settled
    // for the whole slot only once the first loop has ended.
    auto create = [&](int list) {
        for (AudioChannelState* c = slot->lists[list]; c != nullptr; c = c->next) {
            bool stereo = false;
            uint8_t* r = RecordOfState(block, c, &stereo);
            CreateSubStates(slot, block, c, r, stereo, info);
        }
    };
    for (int list : {kListTrack, kListInput, kListInstrument, kListAux})
        create(list);
    // The flag was cleared on entry, so it is set here only if something asked for it during this
    // refresh. The Aux states are then updated again, now that the channels ahead of the Outputs
    // have their sub-states.
    if (slot->flags16 & kSlotAuxAgain)
        for (AudioChannelState* c = slot->lists[kListAux]; c != nullptr; c = c->next) {
            bool stereo = false;
            uint8_t* r = RecordOfState(block, c, &stereo);
            UpdateSubStates(slot, block, c, r, stereo);
        }
    for (int list : {kListOutput, kListBus, kListMaster})
        create(list);
    if (g_services.state_updated)
        for (int list : kRefreshOrder)
            for (AudioChannelState* c = slot->lists[list]; c != nullptr; c = c->next)
                g_services.state_updated(c);
    // Runs last, when the states and their sub-states are complete, and only if the bit was raised
    // since the refresh began.
    if ((slot->flags16 & kSlotAfterUpdate) && slot->after_update) slot->after_update(slot);
}

// Sends a state's values without making or freeing anything. A state with no record is reset and
// its sends muted, except Outputs and Buses, which go on to AudioChannelPushValues with a null
// record.
void PushState(uint8_t* block, AudioChannelState* c) {
    bool stereo = false;
    uint8_t* r = RecordOfState(block, c, &stereo);
    const int side = stereo ? ((c->index & 1) ? kPushRight : kPushLeft) : kPushMono;
    if (r == nullptr && !OutputOrBus(c->type)) {
        ResetState(c);
        if (c->subs.p)
            for (auto& s : c->subs.p->sends)
                AudioObjectSendParam(SinkOf(s.get()), 7, 0);
        return;
    }
    // Without a record there is no stereo flag to go by, so an Output or Bus takes its side from
    // its index: even is left, odd is right.
    AudioChannelPushValues(SinkOf(c), block, r, c->type, r ? side : ((c->index & 1) ? kPushRight : kPushLeft),
                           true, -1, AudioPushTargets{});
    if (!c->subs.p) return;
    for (auto& s : c->subs.p->sends) {
        const uint8_t* send = SubItemByIndex(r, kTypeSend, s->index);
        // Byte 17 is the level and a nonzero byte 19 mutes it: level 100 goes out as 100, or as 0
        // when muted. A send whose item is missing gets 0 too.
        AudioObjectSendParam(SinkOf(s.get()), 7, (send && !send[19]) ? send[17] : 0);
    }
    for (auto& s : c->subs.p->eq) {
        const uint8_t* band = SubItemByIndex(r, kTypeEq, s->index);
        // Local to one turn of the loop; band may point into it, so the values are sent before the
        // turn ends.
        uint8_t defaults[64] = {};
        if (band == nullptr) {
            // A missing band plays its defaults, bypassed.
            AudioConfigRecordInit(block, defaults, kTypeEq, s->index);
            defaults[25] = 1;
            band = defaults;
        }
        const AudioParamSink sink = SinkOf(s.get());
        // Parameters 0 to 3 come from bytes 19, 21, 23 and 25 of the band, the same layout the
        // fader and playback paths use.
        AudioObjectSendParam(sink, 0, band[19]);
        AudioObjectSendParam(sink, 1, band[21]);
        AudioObjectSendParam(sink, 2, band[23]);
        AudioObjectSendParam(sink, 3, band[25]);
    }
}

// Pushes the whole slot. A null block silences it, since no state then finds a record.
void PushSlot(AudioDriverSlot* slot, uint8_t* block) {
    BlockIndexScope index(block);
    const int8_t transition = g_services.transport_state ? g_services.transport_state() : 0;
    for (int list : kPushOrder)
        for (AudioChannelState* c = slot->lists[list]; c != nullptr; c = c->next) {
            AudioChannelState* target = c;
            // In a transport transition a Track's values go to its alternate instead of to the
            // state itself. AudioConfigApplyToDrivers turns back early in a transition, so this
            // matters mainly to AudioConfigPushFamily.
            if (list == kListTrack && transition != 0 && c->alternate) target = c->alternate;
            PushState(block, target);
        }
}

} // namespace

// Tells routable states where their record sends them. It sets up its own index, so it can be
// called outside a pass; within one it runs after the refresh, whose index is gone by then.
void AudioConfigRouteSlot(AudioDriverSlot* slot, uint8_t* block) {
    if (slot == nullptr) return;
    BlockIndexScope index(block);
    for (int list : kRefreshOrder)
        for (AudioChannelState* c = slot->lists[list]; c != nullptr; c = c->next) {
            if (c->route == nullptr) continue;
            bool stereo = false;
            const uint8_t* r = RecordOfState(block, c, &stereo);
            if (r != nullptr) {
                // The target lives on the stack for the length of the call, so a callback must
                // copy what it wants to keep.
                const RoutingTarget t = AudioRoutingTargetOf(r);
                c->route(c, &t);
            } else if (c->active != 0) {
                // Only a state that was routed is taken back: the others stay as the start-up
                // left them, and no on-demand channel is made for them.
                c->route(c, nullptr);
            }
        }
}

AudioApplyServices& AudioApplyServicesOf() {
    return g_services;
}
AudioApplyState& AudioApply() {
    return g_apply;
}
// Hands out the pointer by reference, so the driver layer can clear it to report that the
// requested change failed.
uint8_t*& AudioApplyToken() {
    return g_token;
}

// Sends values again without refreshing states or routes. With with_block false the null block
// makes it a way to silence the family.
void AudioConfigPushFamily(int family, bool with_block) {
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    if (slot == nullptr || slot->driver == nullptr) return;
    AudioStripPlayedHold hold;
    PushSlot(slot, with_block ? AudioConfigBlockOfFamily(family) : nullptr);
}

// Picks which of a state and its alternate is live. A state in use gives way only for a negative
// transition with the preference set; one not in use gives way for a positive transition or
// without the preference. So with transition -1 and the preference set, a used Track answers its
// alternate and an unused one itself. The second half of a pair gets null.
AudioChannelState* AudioLiveStateOf(AudioChannelState* c, int8_t transition, bool preference) {
    if (c == nullptr || SecondOfPair(c)) return nullptr;
    if (c->use > 0) return transition < 0 && preference && c->alternate ? c->alternate : c;
    if ((transition > 0 || !preference) && c->alternate) return c->alternate;
    return c;
}

namespace {

// Drops the pan of a stereo channel's states: their sides carry the balance in the volume.
struct VolumeOnly {
    AudioChannelState* state;
    bool drop_pan;
};
// The target is a VolumeOnly on the caller's stack, not a state, so a sink built with it is good
// only during that push. Pan is swallowed for stereo; the rest goes to the state's handler, if it
// has one.
void VolumeOnlySend(intptr_t target, int parameter, int32_t value, int32_t shifted) {
    auto* v = reinterpret_cast<VolumeOnly*>(target);
    if (v->drop_pan && parameter == 10) return;
    if (AudioParamCallback p = ParamOf(v->state))
        p(reinterpret_cast<intptr_t>(v->state), parameter, value, shifted);
}

// The states whose sub-states and levels a record drives: both of a stereo pair, or the one.
int StatesOf(AudioDriverSlot* slot, const uint8_t* channel, AudioChannelState* out[2]) {
    const int type = I16(channel + rec::kType), index = I16(channel + rec::kIndex);
    out[0] = AudioDriverChannelState(slot, type, index);
    out[1] = nullptr;
    // The second half is asked for by its mono type: stereo index 3 covers states 6 and 7, and 2 *
    // 3 + 1 gives 7.
    if ((type & kStereo) && out[0] != nullptr)
        out[1] = AudioDriverChannelState(slot, type & ~kStereo, 2 * index + 1);
    // Without a first state the answer is 0, whatever the second lookup might have given.
    return out[0] ? (out[1] ? 2 : 1) : 0;
}

// A state and its alternate, for sub-state sends.
template <typename F> void WithAlternate(AudioChannelState* c, F&& f) {
    // Both states get the value whichever is live, so a later change between them starts from the
    // same setting.
    if (c == nullptr) return;
    f(c);
    if (c->alternate) f(c->alternate);
}

// The level values of a channel to its states (a Track's live state during a transport
// transition), from the record or from `levels`; sends the driver scales by the channel's volume
// follow a volume or mute change. Answers the number of states that took them.
int PushLevels(AudioDriverSlot* slot, uint8_t* header, uint8_t* channel, AudioChannelState* const states[2],
               int n, bool secondary, bool volume_changed, const AudioLevelBytes* levels) {
    const int type = I16(channel + rec::kType);
    const int8_t transition = g_services.transport_state ? g_services.transport_state() : 0;
    const bool stereo = (type & kStereo) != 0;
    int pushed = 0;
    for (int i = 0; i < n; ++i) {
        // In a transition AudioLiveStateOf gives null for a pair's second half, so a stereo Track
        // is then pushed through its first half alone and the count is lower.
        AudioChannelState* target = states[i];
        if (target->type == kTypeTrack && transition != 0)
            target = AudioLiveStateOf(target, transition, g_services.live_preference);
        if (target == nullptr) continue;
        VolumeOnly v{target, stereo};
        const AudioParamSink sink{VolumeOnlySend, reinterpret_cast<intptr_t>(&v)};
        AudioChannelPushValues(sink, header, channel, type, stereo ? (i ? kPushRight : kPushLeft) : kPushMono,
                               secondary, -1, AudioPushTargets{}, -1, levels);
        ++pushed;
        // Where the driver scales sends by the channel volume, a new volume would leave them at
        // the old scale, so their unchanged levels are sent once more.
        if ((slot->channel_caps & kCapScaledSends) && volume_changed && target->subs.p)
            for (auto& st : target->subs.p->sends) {
                const uint8_t* send = SubItemByIndex(channel, kTypeSend, st->index);
                AudioObjectSendParam(SinkOf(st.get()), 7, (send && !send[19]) ? send[17] : 0);
            }
    }
    return pushed;
}

// The bands' controllers are not in one run: 16 to 19, 20 to 23, 48 to 51 and 52 to 55. The band
// must be 0 to 3, as nothing checks it here.
int FirstEqController(int band) {
    const int first[4] = {16, 20, 48, 52};
    return first[band];
}

} // namespace

// Writes a controller change into the record and passes it to the states at once, without a pass.
// It answers the change flags of the record, 1024 for a plug-in parameter an insert claims, or 0
// when nothing took it.
uint32_t AudioFaderEventApply(AudioDriverSlot* slot, uint8_t* header, uint8_t* channel, int controller,
                              int value, uint32_t fine, int32_t sample_offset) {
    if (slot == nullptr || header == nullptr || channel == nullptr || int8_t(channel[chn::kUse]) <= 0)
        return 0;
    // The same states as the audio block's push: one thread at a time sends to them.
    AudioStripPlayedHold hold;
    AudioChannelState* states[2];
    const int n = StatesOf(slot, channel, states);
    const int type = I16(channel + rec::kType);
    // Plug-in parameters: the insert slot whose controller range holds the number.
    if (controller >= 64 && controller <= 127) {
        if (!(le32(channel + chn::kFlags) & kFamilyInserts)) return 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t* ins = AudioConfigSubItem(channel, kTypeInsert, i);
            if (ins == nullptr || I16(ins + ins::kPlugin) < 0) continue;
            const int first = ins[ins::kFirstController], last = ins[ins::kLastController];
            // With range 70 to 79 and five parameters, controller 72 is parameter 2, while 76
            // would be parameter 6 and is passed over.
            if (controller < first || controller > last || controller - first >= I16(ins + ins::kParamCount))
                continue;
            if (n > 0 && states[0]->subs.p) {
                AudioSubStates& subs = *states[0]->subs.p;
                SubList* list = (type & kStereo) ? subs.stereo_inserts.get() : &subs.inserts;
                if (list != nullptr)
                    for (auto& st : *list)
                        if (st->index == I16(ins + rec::kIndex) && st->param)
                            st->param(reinterpret_cast<intptr_t>(st.get()), controller - first, value & 127,
                                      sample_offset);
            }
            // The answer says that an insert's range claims the number, even if no running state
            // was there to receive it. The record is not written on this path.
            return 1024;
        }
        return 0;
    }
    // The record comes first: the code below sends the bytes it now holds rather than the raw
    // value.
    const uint32_t flags = AudioFaderApplyToRecord(header, channel, controller, value, fine);
    // With no state to drive, the record has still changed, so its flags are answered.
    if (flags == 0 || n == 0) return flags;
    // The number the record took, whatever kind-specific number carried it.
    int c = controller;
    const int kind = (type & ~kStereo) - 64;
    // Kind 1 carries its own numbers: 40 to 43 become sends 28 to 31, 44 becomes 24, 45 becomes
    // volume 7 and 46 pan 10. So 42 is handled below as 30, the third send.
    if (kind == 1 && c >= 40 && c <= 46) c = c <= 43 ? 28 + c - 40 : c == 44 ? 24 : c == 45 ? 7 : 10;
    // Kind 4 has four sends of its own: 36 to 39 become 28 to 31.
    if (kind == 4 && c >= 36 && c <= 39) c = 28 + c - 36;
    // Number 24 is the one that pushes the secondary values, and 7 and 9 are the ones that make
    // scaled sends follow.
    if (c == 3 || c == 7 || c == 8 || c == 9 || c == 10 || c == 24) {
        PushLevels(slot, header, channel, states, n, c == 24, c == 7 || c == 9, nullptr);
        return flags;
    }
    // These change surround bytes, which reach the engine as speaker gains and not through the
    // channel states.
    if (c >= 25 && c <= 27) {
        SurroundUpdateGains(channel);
        return flags;
    }
    AudioChannelState* first = states[0];
    for (int band = 0; band < 4; ++band) {
        const int base = FirstEqController(band);
        if (c < base || c >= base + 4) continue;
        // The record takes band numbers in sub-item order; the states know the band's index.
        const uint8_t* b = AudioConfigSubItem(channel, kTypeEq, band);
        // The controller's distance from the band's base picks both byte and parameter: 49 is base
        // 48 plus 1, so byte 21 goes out as parameter 1.
        const uint32_t fields[4] = {19, 21, 23, 25};
        if (b == nullptr) return flags;
        const int index = I16(b + rec::kIndex);
        WithAlternate(first, [&](AudioChannelState* s) {
            if (!s->subs.p) return;
            for (auto& st : s->subs.p->eq)
                if (st->index == index)
                    AudioObjectSendParam(SinkOf(st.get()), (c - base) & 3, b[fields[c - base]]);
        });
        return flags;
    }
    // 28 to 35 are send slots 0 to 7. The level is read back from the record, so a mute change and
    // a level change are handled alike.
    if (c >= 28 && c <= 35) {
        const uint8_t* send = AudioConfigSubItem(channel, kTypeSend, c - 28);
        if (send == nullptr) return flags;
        const int level = !send[19] ? send[17] : 0, index = I16(send + rec::kIndex);
        // Each half of a pair sends its own side.
        for (int i = 0; i < n; ++i)
            WithAlternate(states[i], [&](AudioChannelState* s) {
                if (!s->subs.p) return;
                for (auto& st : s->subs.p->sends)
                    if (st->index == index) AudioObjectSendParam(SinkOf(st.get()), 7, level);
            });
        return flags;
    }
    // 56 to 63 are insert slots 0 to 7. The running state reads its item again through the slot's
    // callback; no state is added or removed here.
    if (c >= 56 && c <= 63 && first->subs.p && slot->insert_state) {
        AudioSubStates& subs = *first->subs.p;
        SubList* list = (type & kStereo) ? subs.stereo_inserts.get() : &subs.inserts;
        const uint8_t* ins = AudioConfigSubItem(channel, kTypeInsert, c - 56);
        if (list != nullptr && ins != nullptr)
            for (auto& st : *list)
                if (st->index == I16(ins + rec::kIndex)) slot->insert_state(slot, st.get(), ins);
    }
    return flags;
}

// Pushes the levels of one strip in use and answers whether a state took them. Scaled sends are
// sent again each time, because the call does not know which byte changed.
bool AudioStripLevelsPush(AudioDriverSlot* slot, uint8_t* header, uint8_t* channel, bool secondary) {
    if (slot == nullptr || header == nullptr || channel == nullptr || int8_t(channel[chn::kUse]) <= 0)
        return false;
    AudioChannelState* states[2];
    const int n = StatesOf(slot, channel, states);
    if (n == 0) return false;
    // The engine thread writes these bytes as it plays a strip's automation back.
    auto load = [&](uint32_t field) {
        return std::atomic_ref<uint8_t>(channel[field]).load(std::memory_order_relaxed);
    };
    // The five bytes are read once and pushed from this copy, so both halves of a pair get the
    // same values even if playback writes new ones meanwhile. The relaxed loads make single bytes
    // whole, not the five a matched set.
    const AudioLevelBytes levels{load(chn::kVolume), load(chn::kPan), load(chn::kMute), load(chn::kSolo),
                                 load(chn::kSecondary)};
    return PushLevels(slot, header, channel, states, n, secondary, true, &levels) > 0;
}

namespace {

// atomic_ref needs a non-const type, hence the cast; the byte is only read.
uint8_t Load(const uint8_t* p) {
    return std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(p)).load(std::memory_order_relaxed);
}

// The insert of that number on the channel's first state (a stereo channel's in its pair list).
InsertRecord* ChannelInsertOf(AudioChannelState* first, const uint8_t* channel, int number) {
    return ChannelInsert(first, number, (I16(channel + rec::kType) & kStereo) != 0);
}

} // namespace

// Sends the parts of a strip whose bits are set, one bit for an item: kPlayedSend0 << 2 stands for
// the item in send slot 2. It answers true if something was sent. Bypass switches that changed are
// reported through switched when the caller passes it.
bool AudioStripPartsPush(AudioDriverSlot* slot, uint8_t* header, uint8_t* channel, uint32_t parts,
                         uint32_t* switched) {
    if (slot == nullptr || header == nullptr || channel == nullptr || int8_t(channel[chn::kUse]) <= 0)
        return false;
    AudioChannelState* states[2];
    const int count = StatesOf(slot, channel, states);
    if (count == 0) return false;
    AudioChannelState* first = states[0];
    bool pushed = false;
    // The engine thread writes the bytes read here as it plays the strip's automation back.
    for (int n = 0; n < 8; ++n) {
        const uint8_t* send =
            (parts & (kPlayedSend0 << n)) ? AudioConfigSubItem(channel, kTypeSend, n) : nullptr;
        if (send == nullptr) continue;
        const int level = Load(send + 19) ? 0 : Load(send + 17), index = I16(send + rec::kIndex);
        for (int i = 0; i < count; ++i)
            WithAlternate(states[i], [&](AudioChannelState* s) {
                if (!s->subs.p) return;
                for (auto& st : s->subs.p->sends)
                    if (st->index == index) {
                        AudioObjectSendParam(SinkOf(st.get()), 7, level);
                        pushed = true;
                    }
            });
    }
    for (int band = 0; band < 4; ++band) {
        const uint8_t* b =
            (parts & (kPlayedEq0 << band)) ? AudioConfigSubItem(channel, kTypeEq, band) : nullptr;
        if (b == nullptr) continue;
        // Read once ahead of the sends, so a state and its alternate get the same four values.
        const uint8_t values[4] = {Load(b + 19), Load(b + 21), Load(b + 23), Load(b + 25)};
        const int index = I16(b + rec::kIndex);
        // The first half is enough: a pair's EQ states are made there and not on the second half.
        WithAlternate(first, [&](AudioChannelState* s) {
            if (!s->subs.p) return;
            for (auto& st : s->subs.p->eq)
                if (st->index == index) {
                    for (int field = 0; field < 4; ++field)
                        AudioObjectSendParam(SinkOf(st.get()), field, values[field]);
                    pushed = true;
                }
        });
    }
    for (int n = 0; n < 8; ++n) {
        const uint8_t* ins =
            (parts & (kPlayedBypass0 << n)) ? AudioConfigSubItem(channel, kTypeInsert, n) : nullptr;
        // The slot position comes from the bit, but the running insert is found by the number
        // stored in the item, as the two can differ.
        InsertRecord* r = ins ? ChannelInsertOf(first, channel, I16(ins + rec::kIndex)) : nullptr;
        if (r == nullptr) continue;
        // The bypass word holds 0 or 1: its low byte is the one the engine thread writes.
        const int16_t on_off = Load(ins + ins::kBypass) ? 1 : 0;
        // Compares with what the running insert last took, so an unchanged switch is neither sent
        // nor reported.
        if (on_off == r->on_off) continue;
        r->on_off = on_off;
        InsertSendParameter(slot, r, 0, on_off, true, -1);
        // A caller that collects the bits leaves the redraw mark to a later AudioStripBypassShow,
        // which takes the same bits.
        if (switched != nullptr)
            *switched |= kPlayedBypass0 << n;
        else
            r->state |= kInsertOnOffSent; // the plug-in window redraws its switch
        pushed = true;
    }
    // The speaker gains go to the engine whole (it never sees half a set), from the record's head
    // as it is now: the engine thread writes its surround bytes.
    if (parts & kPlayedSurround) {
        // Copies the record's start up to and including the angle byte, which is as far as this
        // call hands the record on.
        uint8_t head[srd::kAngle + 1];
        for (uint32_t k = 0; k < sizeof head; ++k)
            head[k] = Load(channel + k);
        // The gain update stands left of the || on purpose: the other way round it would be
        // skipped whenever something had already been pushed.
        pushed = SurroundUpdateGains(head) >= 0 || pushed;
    }
    return pushed;
}

// Marks the inserts behind the given bits so that their windows redraw the switch; it sends the
// driver nothing.
void AudioStripBypassShow(AudioDriverSlot* slot, uint8_t* header, uint8_t* channel, uint32_t bypasses) {
    if (slot == nullptr || header == nullptr || channel == nullptr) return;
    AudioChannelState* states[2];
    if (StatesOf(slot, channel, states) == 0) return;
    for (int n = 0; n < 8; ++n) {
        const uint8_t* ins =
            (bypasses & (kPlayedBypass0 << n)) ? AudioConfigSubItem(channel, kTypeInsert, n) : nullptr;
        if (InsertRecord* r = ins ? ChannelInsertOf(states[0], channel, I16(ins + rec::kIndex)) : nullptr)
            r->state |= kInsertOnOffSent;
    }
}

namespace {

// The running insert of that number on a channel in use, when it has parameter `index`.
InsertRecord* PlayedInsertOf(AudioDriverSlot* slot, uint8_t* header, uint8_t* channel, int insert,
                             int index) {
    if (slot == nullptr || slot->driver == nullptr || header == nullptr || channel == nullptr ||
        int8_t(channel[chn::kUse]) <= 0)
        return nullptr;
    AudioChannelState* states[2];
    if (StatesOf(slot, channel, states) == 0) return nullptr;
    InsertRecord* r = ChannelInsertOf(states[0], channel, insert);
    // The index is held against both the parameter count and the size of the vector, because
    // AudioStripParameterPush reads params[index] straight away.
    if (r == nullptr || index < 0 || index >= r->param_count || size_t(index) >= r->params.size())
        return nullptr;
    return r;
}

} // namespace

void AudioStripParameterShow(AudioDriverSlot* slot, uint8_t* header, uint8_t* channel, int insert,
                             int index) {
    InsertParameterShow(PlayedInsertOf(slot, header, channel, insert, index), index);
}

bool AudioStripParameterPush(AudioDriverSlot* slot, uint8_t* header, uint8_t* channel, int insert, int index,
                             uint32_t value, bool show) {
    InsertRecord* r = PlayedInsertOf(slot, header, channel, insert, index);
    if (r == nullptr) return false;
    // The value was recorded as the parameter's step times this divisor.
    int32_t numerator = 0, divisor = 1;
    // The step count is unsigned and is capped first, so that the cast cannot turn it negative.
    // Only the divisor is used afterwards.
    Value7ToRatio(int32_t(std::min<uint32_t>(r->params[size_t(index)].steps, 0x7fffffff)), &numerator,
                  &divisor);
    // Undoes the scaling and rounds down: with divisor 3, both 300 and 301 give step 100. The
    // lower bound of 1 rules out division by zero and a negative divisor.
    const uint32_t step = value / uint32_t(std::max(divisor, 1));
    return InsertParameterFromPlayback(slot, r, index, step, show) != 0;
}

// Releases the slot's inserts while the lists that hold them still exist, then frees the
// sub-states. The channel states themselves stay.
void AudioSlotSubStatesClear(AudioDriverSlot* slot) {
    if (slot == nullptr) return;
    AudioStripPlayedHold hold;
    SlotInsertsRelease(slot);
    for (AudioChannelState* list : slot->lists)
        for (AudioChannelState* c = list; c != nullptr; c = c->next)
            c->subs.p.reset();
}

// Runs a pass over the slots of one family, or over all for a negative family. The token names the
// field a user changed, null meaning a whole pass. It answers -1 when that change was refused and
// 0 otherwise, also for a negative mode and during a transition.
int32_t AudioConfigApplyToDrivers(int family, int mode, uint8_t* token, int32_t notice) {
    if (mode < 0) return 0;
    // The pass makes, changes and frees the states and sub-states the audio block pushes to.
    AudioStripPlayedHold hold;
    g_apply.in_progress = mode;
    ++g_apply.passes;
    g_token = token;
    AudioConfigPassPauseBegin();
    uint32_t changed = 0;
    // The use of every family is recounted, even when the pass is for one. Bit f of the mask
    // stands for family f, so a change in family 7 sets 0x80.
    for (int f = 0; f < kFamilies; ++f) {
        uint8_t* block = AudioConfigBlockOfFamily(f);
        if (block != nullptr && AudioConfigRecountUse(block) > 0) {
            changed |= 1u << f;
            std::fill(std::begin(g_apply.name_widths), std::end(g_apply.name_widths), 0);
        }
    }
    g_apply.changed = changed;
    // During a transport transition only the use is recounted; the next pass pushes.
    if (g_services.transport_state && g_services.transport_state() != 0) {
        g_apply.in_progress = -1;
        AudioConfigPassPauseEnd();
        return 0;
    }
    g_apply.in_progress = -1;
    // Mode 6 runs as mode 1 from here on.
    g_apply.published = mode == 6 ? 1 : mode;
    const int m = g_apply.published;
    // Takes the channel from the Metronome, so RefreshSlot sets it up again for the current
    // records.
    if (uint8_t* metronome = AudioMetronomeObject()) platform::put_le16(metronome + kObjChannel, 0);
    for (AudioDriverSlot* slot = AudioDriverChainHead(); slot != nullptr; slot = slot->next) {
        if (slot->driver == nullptr || (family >= 0 && slot->family != family)) continue;
        // A nonzero answer from pass_start leaves the slot out of this pass.
        if (slot->pass_start && slot->pass_start(slot) != 0) continue;
        uint8_t* block = AudioConfigBlockOfFamily(slot->family);
        // Mode 1 re-reads and resets only slots whose channel use changed.
        if (!(m == 1 && (changed & slot->family_bit) == 0)) {
            if ((m == 1 || m == 5) && token == nullptr && NativeFamily(slot->family) &&
                g_services.reload_channel_setup)
                g_services.reload_channel_setup(slot);
            const uint32_t flags = block ? le32(block + hdr::kFlags) : 0;
            // A refresh with a null block first resets the states, so nothing of the former
            // configuration survives into the refresh that follows.
            if (m == 5 || (m == 2 && (flags & kFamilyResetOnLoad))) {
                RefreshSlot(slot, nullptr);
                if (g_services.set_live_instrument) g_services.set_live_instrument(nullptr);
            }
            // Modes 3 and 4 end here for the slot: it is cleared and silenced, and the block's
            // records are not applied.
            if (m == 3 || m == 4) {
                if (g_services.set_live_instrument) g_services.set_live_instrument(nullptr);
                RefreshSlot(slot, nullptr);
                PushSlot(slot, nullptr);
                continue;
            }
        }
        // A change the user asked for reloads a plug-in set again; a whole pass keeps it running.
        InsertApply().whole = token == nullptr;
        InsertApply().block = block;
        RefreshSlot(slot, block);
        // The insert settings hold for this one refresh; resetting them keeps the block pointer
        // from lingering after it.
        InsertApply() = InsertApplyState{};
        // A loaded song's settings replace what the plug-ins kept running from the last one.
        if (m == 2) SlotApplyInsertConfig(slot);
        AudioConfigRouteSlot(slot, block);
        PushSlot(slot, block);
        if (g_services.reread_routing) g_services.reread_routing(slot);
    }
    if (g_services.set_live_instrument) {
        // Chosen after the slots are done. Outside modes 0 and 1, or without a song, the live
        // instrument is taken away.
        const bool song = g_services.has_song && g_services.has_song();
        g_services.set_live_instrument((m == 0 || m == 1) && song && g_services.selected_instrument
                                           ? g_services.selected_instrument()
                                           : nullptr);
    }
    if (notice != 0 && g_services.post_notice) g_services.post_notice(notice);
    AudioConfigPassPauseEnd();
    // The driver layer clears the token when it could not make the state the field asked for.
    if (token != nullptr && g_token != token) {
        g_token = nullptr;
        AudioConfigApplyToDrivers(family, mode, nullptr, notice);
        return -1;
    }
    g_token = nullptr;
    return 0;
}

} // namespace mizar::audio::config
