// The inserts of a driver slot: a stored insert-slot record becomes a plug-in instance attached to
// its channel, with a cache of the plug-in's parameters, and the two exchange their settings.
#include <algorithm>
#include <cstring>

#include "audio/engine/insert_slots.h"
#include "audio/engine/insert_traffic.h"
#include "audio/engine/plugin_interface.h"
#include "audio/engine/track_dsp.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

namespace {

constexpr int32_t kCanDoParameterCount = 515, kCanDoPrograms = 517, kCanDoOwnEditor = 518, kCanDoViews = 520,
                  kCanDoSideChain = 528;
constexpr uint32_t kCapUniversal = 0x400000;
constexpr uint16_t kSlotWideInsert = 0x4000;
constexpr int32_t kParamNotAutomatable = 0x10, kParamCountsFlag = 0x40;
constexpr int32_t kNameLength = 32;
constexpr int32_t kMixPluginId = 148;

InsertServices g_services;
// Steers InsertSetPlugin: whole keeps it from reloading an unchanged plug-in, block turns its load
// into a save for one family, and pending_position points at a position that a failed insert
// resets to -1.
InsertApplyState g_apply;

int16_t I16(const uint8_t* p) {
    return int16_t(le16(p));
}
int32_t I32(const uint8_t* p) {
    return int32_t(le32(p));
}
int16_t KindOf(const AudioChannelState* c) {
    return int16_t((c->type & 7));
}
// Rounds a chunk size up to the padded size kept in the record: 10 becomes 12, 12 stays 12, and
// zero or less gives 0.
uint32_t Round4(int32_t n) {
    return n > 0 ? (uint32_t(n) + 3u) & ~3u : 0;
}
int32_t StoredParams(const uint8_t* r) {
    return std::max<int32_t>(I16(r + pdesc::kParamCount), 0);
}
// A record is a fixed part, then one entry per stored parameter, then the plug-in's chunk, so the
// chunk's offset moves whenever the stored count changes.
uint32_t ChunkOffset(const uint8_t* r) {
    return pdesc::kRecordSize + pdesc::kParamRecord * uint32_t(StoredParams(r));
}

// Keeps the list in ascending number order: 3 goes between 1 and 4, and an equal number goes in
// front of the one already there.
void Link(InsertRecord* r) {
    InsertRecord** at = &r->channel->insert_lists[r->pair_list ? 1 : 0];
    while (*at && (*at)->number < r->number)
        at = &(*at)->next;
    r->next = *at;
    *at = r;
}

// Searches both lists and does nothing when the record is in neither, which InsertRecordFree
// relies on after InsertSetPlugin has already unlinked it.
void Unlink(InsertRecord* r) {
    if (!r->channel) return;
    for (InsertRecord*& head : r->channel->insert_lists)
        for (InsertRecord** at = &head; *at; at = &(*at)->next)
            if (*at == r) {
                *at = r->next;
                r->next = nullptr;
                return;
            }
}

// The inserts before this one come first in the chain (no track DSP records run here).
// A track DSP instance comes first in the chain, then the inserts by number.
int32_t AttachPosition(const InsertRecord* r) {
    int32_t n = r->channel->dsp.instance ? 1 : 0;
    // With a track DSP instance and inserts 0, 2 and 5 in the list, insert 5 gets position 3.
    for (const InsertRecord* i = r->channel->insert_lists[r->pair_list ? 1 : 0]; i; i = i->next)
        if (i != r && i->number < r->number) ++n;
    return n;
}

// Compares identity only. Registry index, position and name are left out, so a plug-in that merely
// moved in the registry counts as the same and keeps its instance.
bool SamePlugin(const InsertRecord* r, const uint8_t* d) {
    return r->type == I16(d + pdesc::kType) && r->inputs == d[pdesc::kInputs] &&
           r->outputs == d[pdesc::kOutputs] && r->vendor == le32(d + pdesc::kVendor) &&
           r->second_id == le32(d + pdesc::kSecondId) && r->unique_id == le32(d + pdesc::kUniqueId) &&
           std::memcmp(r->class_id, d + pdesc::kClassId, 16) == 0;
}

int32_t ListCountFor(const AudioDriverSlot* slot, const uint8_t* d) {
    if (le32(d + pdesc::kFlags) & kPluginInstrument) return slot->instrument_count;
    return d[pdesc::kInputs] == 2 ? slot->stereo_count : slot->mono_count;
}

// Nothing to detach counts as success, so callers can pass an absent partner without a test. A
// track without a track channel answers -1.
int32_t Detach(AudioDriver& d, AudioChannelState* c, PluginInterface* p) {
    if (!p || !c) return 0;
    const int16_t kind = KindOf(c);
    if (kind == kKindTrack) return c->track_channel ? c->track_channel->RemovePlugin(p) : -1;
    if (kind == kKindBus) return d.DetachFromBus(p, int16_t(c->index));
    return d.DetachFromChannel(p, kind, int16_t(c->index));
}

int32_t Attach(AudioDriver& d, AudioChannelState* c, PluginInterface* p, int32_t position) {
    const int16_t kind = KindOf(c);
    if (kind == kKindTrack) return c->track_channel ? c->track_channel->InsertPlugin(p, position) : -1;
    if (kind == kKindBus) return d.AttachToBus(p, int16_t(c->index), int16_t(position));
    return d.AttachToChannel(p, kind, int16_t(c->index), int16_t(position));
}

// The insert's plug-in leaves its channel: detached, released, and no window holds it.
void RemovePlugin(AudioDriverSlot* slot, InsertRecord* r, const uint8_t* descriptor) {
    // Notification stops and windows let go while the instance still exists. Detaching then comes
    // before releasing, so no channel is left with a released plug-in.
    r->notify = nullptr;
    if (g_services.window_detach) g_services.window_detach(r);
    InsertSideChain(slot, r, descriptor);
    if (!slot || !slot->driver) {
        r->instance = r->partner = nullptr;
        return;
    }
    AudioDriver& d = *slot->driver;
    if (int32_t e = Detach(d, r->channel, r->instance); e != 0) AudioDriverReportError(slot->family, e);
    if (int32_t e = Detach(d, r->partner_channel, r->partner); e != 0)
        AudioDriverReportError(slot->family, e);
    if (r->outputs > 2) slot->flags16 |= kSlotWideInsert;
    if (r->instance) {
        if (int32_t e = d.ReleasePluginInstance(r->instance); e != 0) AudioDriverReportError(slot->family, e);
    }
    if (r->partner) {
        if (int32_t e = d.ReleasePluginInstance(r->partner); e != 0) AudioDriverReportError(slot->family, e);
    }
    r->instance = r->partner = nullptr;
}

// The stored record's parameter area grows to the plug-in's count, copies of the cache.
bool GrowStoredParameters(InsertRecord* r, uint8_t** config) {
    const int32_t stored = StoredParams(*config);
    if (stored >= r->param_count || !g_services.resize_record) return true;
    std::vector<uint8_t> add(size_t(r->param_count - stored) * pdesc::kParamRecord, 0);
    for (int32_t j = stored; j < r->param_count; ++j) {
        uint8_t* p = add.data() + size_t(j - stored) * pdesc::kParamRecord;
        put_le32(p, r->params[size_t(j)].value);
        put_le32(p + 4, r->params[size_t(j)].steps);
        put_le16(p + 8, r->params[size_t(j)].word);
        put_le16(p + 10, r->params[size_t(j)].flags);
    }
    // The new entries go in where the chunk begins and push it back. That offset depends on the
    // old count, so the count is updated after the move, and in the returned block, since the old
    // pointer may no longer be valid.
    uint8_t* moved = g_services.resize_record(*config, ChunkOffset(*config), int32_t(add.size()), add.data());
    if (!moved) return false;
    *config = moved;
    put_le16(moved + pdesc::kParamCount, uint16_t(r->param_count));
    return true;
}

} // namespace

InsertServices& InsertServicesOf() {
    return g_services;
}
InsertApplyState& InsertApply() {
    return g_apply;
}

InsertRecord* ChannelInsert(AudioChannelState* c, int number, bool pair) {
    if (!c) return nullptr;
    for (InsertRecord* r = c->insert_lists[pair ? 1 : 0]; r; r = r->next)
        if (r->number == number) return r;
    return nullptr;
}

// Tests that the parameter area and chunk lie inside the record's own size and that the registry
// index is below registry_size. A failing record is marked unusable, provided it is large enough
// to hold the mark.
bool InsertRecordCheck(uint8_t* r, int32_t registry_size) {
    if (!r) return false;
    const uint32_t size = le32(r + pdesc::kSize);
    bool ok = size >= pdesc::kRecordSize && ChunkOffset(r) <= size;
    const int32_t chunk = I32(r + pdesc::kChunkSize);
    // The sum is taken in 64 bits so that a huge chunk size can't wrap around and appear to fit.
    if (ok && (chunk < 0 || uint64_t(ChunkOffset(r)) + uint64_t(chunk) > size)) ok = false;
    if (ok && I16(r + pdesc::kRegistry) >= registry_size) ok = false;
    if (!ok && size >= pdesc::kRecordSize) put_le16(r + pdesc::kRegistry, uint16_t(kRegistryUnusable));
    return ok;
}

// The plug-in's count includes parameter 0, the on/off switch, which the cache leaves out: an
// answer of 9 gives 8 cached parameters, and cache index j belongs to plug-in parameter j + 1.
// With a null record only the count is returned.
int32_t InsertParametersFill(PluginInterface* p, InsertRecord* r) {
    const int32_t n = std::clamp(p ? p->CanDo(kCanDoParameterCount) - 1 : 0, 0, kInsertMaxParameters);
    if (!r) return n;
    r->param_count = n;
    r->params.assign(size_t(n), InsertParam{});
    r->flag40_count = 0;
    for (int32_t j = n - 1; j >= 0; --j) {
        const int16_t index = int16_t(j + 1);
        r->params[size_t(j)].steps = uint32_t(std::max(p->ParameterSteps(index), 0));
        r->params[size_t(j)].value = uint32_t(p->GetParameter(index));
        if (p->ParameterFlags(index) & kParamCountsFlag) ++r->flag40_count;
    }
    return n;
}

// Tries ScheduleParameter first and turns to SetParameter, for the partner too, when the instance
// answers anything but 0. The cached value is left to the caller. With check set, a parameter that
// is not automatable is skipped and the answer is 0, the same as for success.
int32_t InsertSendParameter(AudioDriverSlot* slot, InsertRecord* r, int index, int32_t value, bool check,
                            int32_t stamp) {
    if (!r || !r->instance || !slot || !slot->driver) return 0;
    if (check && index >= 1 && (r->instance->ParameterFlags(int16_t(index)) & kParamNotAutomatable)) return 0;
    // While this bit is set, InsertPluginReport ignores the plug-in's reports, so the host's own
    // change doesn't come back as a user's edit, and SetFromOutside defers its values to the next
    // flush.
    r->state |= kInsertSetting;
    int32_t answer = r->instance->ScheduleParameter(int16_t(index), value, stamp);
    if (answer == 0) {
        if (r->partner) r->partner->ScheduleParameter(int16_t(index), value, stamp);
    } else {
        answer = r->instance->SetParameter(int16_t(index), value);
        if (r->partner) answer |= r->partner->SetParameter(int16_t(index), value);
    }
    if (index >= 1 && index <= r->param_count) r->params[size_t(index - 1)].flags |= kParamChanged;
    r->state &= uint16_t(~kInsertSetting);
    return answer;
}

// Points both instances at the channel the descriptor names as side-chain source; a null
// descriptor clears it. An unchanged kind and index send nothing, so the recorded pair must match
// what the instances were last given.
void InsertSideChain(AudioDriverSlot* slot, InsertRecord* r, const uint8_t* d) {
    if (!r || !r->side_chain_cap) return;
    const uint8_t kind = d ? d[pdesc::kSideKind] : 0, index = d ? d[pdesc::kSideIndex] : 0;
    if (kind == r->side_kind && index == r->side_index) return;
    r->side_kind = kind;
    r->side_index = index;
    // Song files name the source: an index past the family's channels names none.
    const bool none = kind == 0 && index == 0;
    AudioChannelState* source =
        none ? nullptr : AudioDriverChannelState(slot, kTypeTrack + (kind & 7), index);
    for (PluginInterface* p : {r->instance, r->partner})
        if (p) {
            if (source)
                p->SetHostChannel(int16_t(kind & 7), int16_t(index));
            else
                p->SetHostChannel(-1, -1);
        }
}

// index counts from 0 as in the cache, hence the + 1 towards the plug-in. For one known id the
// first two parameters qualify, otherwise any named exactly Mix. With read set, the cached value
// is refreshed too.
bool InsertIsMixParameter(InsertRecord* r, int index, bool read) {
    if (!r || !r->instance || r->vendor != kVendorBuiltin || !r->channel || KindOf(r->channel) != kKindBus)
        return false;
    if (index < 0 || index >= r->param_count) return false;
    bool mix = false;
    if (r->unique_id == uint32_t(kMixPluginId)) {
        mix = index <= 1;
    } else {
        char name[kNameLength + 1] = {};
        r->instance->ParameterName(int16_t(index + 1), kNameLength, name);
        mix = std::strcmp(name, "Mix") == 0;
    }
    if (mix && read) r->params[size_t(index)].value = uint32_t(r->instance->GetParameter(int16_t(index + 1)));
    return mix;
}

// Builds the instances and their record but links and attaches nothing; InsertSetPlugin does that.
// On failure whatever was created is released, null is returned and *load stays untouched.
InsertRecord* InsertCreate(AudioDriverSlot* slot, uint8_t* config, uint8_t* d, bool* load, bool pair) {
    if (!slot || !slot->driver || !d) return nullptr;
    AudioDriver& drv = *slot->driver;
    int16_t in = d[pdesc::kInputs], out = d[pdesc::kOutputs];
    if (in == 0 && out == 0) in = out = 1; // the mono list's own format
    bool mono_pair = false;
    // Here a 2-in, 2-out descriptor is served by mono instances: one, or with pair set a second
    // for the partner channel. If either can't be created, neither is kept.
    if (in == 2 && out == 2 && PluginStereoAllowed(slot->family, d)) {
        in = out = 1;
        mono_pair = pair;
    }
    const int32_t registry = I16(d + pdesc::kRegistry);
    PluginInterface* instance = nullptr;
    PluginInterface* partner = nullptr;
    int32_t e = drv.CreatePluginInstance(&instance, registry, in, out);
    if (e == 0 && !instance) e = -1;
    if (e == 0 && mono_pair) {
        e = drv.CreatePluginInstance(&partner, registry, in, out);
        if (e == 0 && !partner) e = -1;
    }
    if (e != 0) {
        AudioDriverReportError(slot->family, e);
        if (instance) drv.ReleasePluginInstance(instance);
        if (partner) drv.ReleasePluginInstance(partner);
        return nullptr;
    }
    auto* r = new InsertRecord;
    r->type = I16(d + pdesc::kType);
    r->number = I16((config ? config : d) + pdesc::kIndex);
    r->position = I16(d + pdesc::kPosition);
    // These are the descriptor's counts, not the formats the instances were created with, because
    // SamePlugin compares them with a descriptor.
    r->inputs = d[pdesc::kInputs];
    r->outputs = d[pdesc::kOutputs];
    std::memcpy(r->short_name, d + pdesc::kShortName, sizeof r->short_name);
    r->vendor = le32(d + pdesc::kVendor);
    r->second_id = le32(d + pdesc::kSecondId);
    r->unique_id = le32(d + pdesc::kUniqueId);
    std::memcpy(r->class_id, d + pdesc::kClassId, 16);
    r->registry = registry;
    r->family = slot->family;
    r->instance = instance;
    r->partner = partner;
    uint32_t flags = le32(d + pdesc::kFlags);
    if (instance->CanDo(kCanDoOwnEditor) > 0)
        flags |= kPluginOwnEditor;
    else
        flags &= ~kPluginOwnEditor;
    r->side_chain_cap = uint16_t(instance->CanDo(kCanDoSideChain));
    int32_t views = instance->CanDo(kCanDoViews);
    if (views <= 0 && (flags & kPluginOwnEditor)) {
        views = 1;
        flags |= kPluginEditorOnly;
    } else {
        flags &= ~kPluginEditorOnly;
    }
    r->view_count = int16_t(std::max(views, 0));
    // The view is a signed byte in bits 16 to 23, so 0xff reads as -1. A view past the count
    // becomes 0, and a negative one survives only for an editor-only plug-in.
    int16_t view = int8_t((flags >> 16) & 0xff);
    if (view >= r->view_count) view = 0;
    if (view < 0 && !(flags & kPluginEditorOnly)) view = 0;
    r->view = view;
    const uint32_t programs = uint32_t(instance->CanDo(kCanDoPrograms)) % 256u;
    flags = (flags & ~kPluginProgramsMask) | programs;
    put_le32(d + pdesc::kFlags, (le32(d + pdesc::kFlags) & ~kPluginProgramsMask) | programs);
    r->flags = flags;
    InsertParametersFill(instance, r);
    r->controller1 = d[pdesc::kController1];
    r->controller2 = d[pdesc::kController2];
    *load = I32(d + pdesc::kChunkSize) > 0 || slot->family != kFamilyVs;
    return r;
}

// The same plug-in keeps its record, which is returned with its settings updated. A different or
// null descriptor removes and unlinks the old insert and returns null; the record still belongs to
// the caller, who frees it and calls again to create. Without an insert, a new one is created,
// linked and attached.
InsertRecord* InsertSetPlugin(AudioChannelState* c, AudioChannelState* partner, InsertRecord* insert,
                              uint8_t* config, uint8_t* d) {
    if (!c) return nullptr;
    AudioDriverSlot* slot = c->slot;
    const int kind = KindOf(c);
    if (partner && slot && (slot->channel_caps & kCapUniversal) && kind != kKindInput &&
        kind != kKindInstrument && kind != kKindOutput)
        return nullptr;
    if (!d && !insert) return nullptr;
    if (insert && d && SamePlugin(insert, d)) {
        insert->controller1 = d[pdesc::kController1];
        insert->controller2 = d[pdesc::kController2];
        InsertSideChain(slot, insert, d);
        if (!g_apply.whole && config && InsertRecordCheck(config, slot ? slot->registry_size : 0)) {
            InsertConfigExchange(slot, insert, &config, false);
        } else if (config && insert->on_off != I16(config + pdesc::kOnOff)) {
            // The bypass byte follows the record whatever else is kept.
            insert->on_off = I16(config + pdesc::kOnOff);
            InsertSendParameter(slot, insert, 0, insert->on_off, true, -1);
        }
        return insert;
    }
    if (insert) {
        RemovePlugin(slot, insert, d);
        Unlink(insert);
        return nullptr;
    }
    if (!slot || !slot->driver || I16(d + pdesc::kRegistry) < 0) return nullptr;
    if (config && !InsertRecordCheck(config, slot->registry_size)) return nullptr;
    bool load = false;
    InsertRecord* r = InsertCreate(slot, config, d, &load, partner != nullptr);
    auto refuse = [&] {
        if (g_apply.pending_position && *g_apply.pending_position == I16(d + pdesc::kPosition)) {
            *g_apply.pending_position = -1;
            g_apply.pending_position = nullptr;
        }
    };
    if (!r) {
        // A descriptor whose position isn't the pending one is marked unusable instead, and its
        // position is set to the entry count of its list.
        if (g_apply.pending_position && *g_apply.pending_position == I16(d + pdesc::kPosition)) {
            refuse();
        } else {
            put_le16(d + pdesc::kRegistry, uint16_t(kRegistryUnusable));
            put_le16(d + pdesc::kPosition, uint16_t(ListCountFor(slot, d)));
        }
        return nullptr;
    }
    // channel and pair_list must be set before Link, which picks the list through them, and the
    // record must be numbered by then.
    r->channel = c;
    r->partner_channel = r->partner ? partner : nullptr;
    r->pair_list = partner != nullptr;
    Link(r);
    const int32_t position = AttachPosition(r);
    AudioDriver& drv = *slot->driver;
    // On a bus, a plug-in without stored parameters starts with its mix parameters at the top of
    // their range, so steps of 100 sends 100. The value the plug-in then holds is read back into
    // the cache.
    if (kind == kKindBus && StoredParams(d) == 0)
        for (int j = 0; j < 2 && j < r->param_count; ++j)
            if (InsertIsMixParameter(r, j, false)) {
                InsertSendParameter(slot, r, j + 1, int32_t(r->params[size_t(j)].steps), true, -1);
                InsertIsMixParameter(r, j, true);
            }
    int32_t e = Attach(drv, c, r->instance, position);
    // Both halves attach or neither does: if the partner fails, the first instance is detached
    // again before the release and delete below.
    if (e == 0 && r->partner) {
        e = Attach(drv, partner, r->partner, position);
        if (e != 0) Detach(drv, c, r->instance);
    }
    if (e != 0) {
        AudioDriverReportError(slot->family, e);
        refuse();
        drv.ReleasePluginInstance(r->instance);
        if (r->partner) drv.ReleasePluginInstance(r->partner);
        r->instance = r->partner = nullptr;
        Unlink(r);
        delete r;
        return nullptr;
    }
    InsertSideChain(slot, r, d);
    // With a block set, this family's exchange runs the other way: the new plug-in's settings are
    // written to the record. Otherwise load decides, which is false just for a kFamilyVs
    // descriptor without a chunk.
    if (slot->family == kFamilyVs && g_apply.block != nullptr) {
        if (config) InsertConfigExchange(slot, r, &config, true);
    } else if (load && config) {
        InsertConfigExchange(slot, r, &config, false);
    }
    if (r->outputs > 2) slot->flags16 |= kSlotWideInsert;
    return r;
}

// With save the plug-in's state goes to the record, otherwise the reverse. On a load the chunk or
// parameters follow the program, so the stored values stand over it. Saving can resize the record:
// *config may point elsewhere afterwards, and pointers into the old block must be dropped.
int32_t InsertConfigExchange(AudioDriverSlot* slot, InsertRecord* r, uint8_t** config, bool save) {
    if (!r || !config || !*config || le32(*config + pdesc::kSize) < pdesc::kRecordSize) return 0;
    uint8_t* rec = *config;
    int32_t answer = 0;
    r->controller1 = rec[pdesc::kController1];
    r->controller2 = rec[pdesc::kController2];
    if (r->instance) {
        if (save) {
            put_le16(rec + pdesc::kOnOff, uint16_t(r->on_off));
        } else {
            r->on_off = I16(rec + pdesc::kOnOff) != 0 ? 1 : 0;
            answer = InsertSendParameter(slot, r, 0, r->on_off, true, -1);
        }
    }
    const uint32_t programs = r->flags & kPluginProgramsMask;
    if (r->instance && programs > 1) {
        int32_t program = 0;
        if (save) {
            program = r->instance->CurrentProgram();
        } else {
            // The program number sits in bits 8 to 15: flags of 0x0500 mean program 5, which
            // becomes 0 for a plug-in with 4 programs.
            program = int32_t((le32(rec + pdesc::kFlags) >> 8) & 0xff);
            if (uint32_t(program) >= programs) program = 0;
            if (program != r->instance->CurrentProgram()) {
                answer = r->instance->SetProgram(program);
                if (r->partner) r->partner->SetProgram(program);
            }
        }
        // Written on a load too, so a number that was out of range is corrected in the record.
        const uint32_t bits = (uint32_t(program) & 0xff) << 8;
        r->flags = (r->flags & ~0xff00u) | bits;
        put_le32(rec + pdesc::kFlags, (le32(rec + pdesc::kFlags) & ~0xff00u) | bits);
    }
    if (I16(rec + pdesc::kParamCount) < 0) put_le16(rec + pdesc::kParamCount, 0);
    if (save && r->instance) {
        // Growing comes before the chunk offset is computed, because a larger parameter count
        // moves the chunk.
        if (!GrowStoredParameters(r, config)) return answer;
        rec = *config;
        void* data = nullptr;
        int32_t size = r->instance->GetChunk(&data);
        if (!data) size = 0;
        const uint32_t at = ChunkOffset(rec);
        const uint32_t have = le32(rec + pdesc::kSize) > at ? le32(rec + pdesc::kSize) - at : 0;
        // A 10-byte chunk needs 12 bytes: with 20 present, 8 are removed from at + 12; with 4
        // present, 8 are added at the end. A failed resize ends the save before the chunk and its
        // size are written.
        const int32_t delta = int32_t(Round4(size)) - int32_t(have);
        if (delta != 0) {
            uint8_t* moved =
                g_services.resize_record
                    ? g_services.resize_record(rec, at + (delta > 0 ? have : Round4(size)), delta, nullptr)
                    : nullptr;
            if (!moved) return answer;
            *config = rec = moved;
        }
        if (size > 0) {
            std::memcpy(rec + at, data, size_t(size));
            std::memset(rec + at + size, 0, Round4(size) - uint32_t(size));
        }
        put_le32(rec + pdesc::kChunkSize, uint32_t(std::max(size, 0)));
        std::memset(rec + pdesc::kSettingName, 0, pdesc::kSettingNameSize);
        std::memcpy(rec + pdesc::kSettingName, r->texts[1].data(),
                    std::min<size_t>(r->texts[1].size(), pdesc::kSettingNameSize - 1));
        // The view goes through uint8_t so that -1 is stored as 0xff and doesn't spill into the
        // neighbouring bits.
        put_le32(rec + pdesc::kFlags,
                 (le32(rec + pdesc::kFlags) & ~0x00ff0000u) | (uint32_t(uint8_t(r->view)) << 16));
    }
    // Read after the save branch, so a save sees the size it just wrote and a plug-in without a
    // chunk falls through to the per-parameter block.
    const int32_t chunk = I32(rec + pdesc::kChunkSize);
    if (!save && r->instance && chunk > 0 &&
        uint64_t(ChunkOffset(rec)) + uint64_t(chunk) <= le32(rec + pdesc::kSize)) {
        r->state |= kInsertSetting;
        answer = r->instance->SetChunk(rec + ChunkOffset(rec), chunk);
        if (r->partner) r->partner->SetChunk(rec + ChunkOffset(rec), chunk);
        r->state &= uint16_t(~kInsertSetting);
        // SetChunk changes the parameters behind the cache, so the values are read back.
        for (int32_t j = 0; j < r->param_count; ++j)
            r->params[size_t(j)].value = uint32_t(r->instance->GetParameter(int16_t(j + 1)));
    }
    if (!save && r->texts[1].empty()) {
        const char* name = reinterpret_cast<const char*>(rec + pdesc::kSettingName);
        r->texts[1].assign(name, strnlen(name, pdesc::kSettingNameSize - 1));
        r->texts[0].clear();
    }
    // Without a chunk the parameters are exchanged one by one, up to the smaller count. A load
    // takes just the value from the record, and check is off so that parameters that are not
    // automatable are restored too.
    if (chunk <= 0 && r->instance) {
        const int32_t n = std::min(StoredParams(rec), r->param_count);
        for (int32_t j = 0; j < n; ++j) {
            uint8_t* p = rec + pdesc::kRecordSize + size_t(j) * pdesc::kParamRecord;
            InsertParam& q = r->params[size_t(j)];
            if (save) {
                q.value = uint32_t(r->instance->GetParameter(int16_t(j + 1)));
                put_le32(p, q.value);
                put_le32(p + 4, q.steps);
                put_le16(p + 8, q.word);
                put_le16(p + 10, q.flags);
            } else {
                q.value = le32(p);
                answer = InsertSendParameter(slot, r, j + 1, int32_t(q.value), false, -1);
            }
        }
    }
    return answer;
}

// Reloads the slot's inserts from their records. An insert whose record is absent or fails the
// check keeps its current settings.
void SlotApplyInsertConfig(AudioDriverSlot* slot) {
    if (!slot || !slot->driver || !g_services.insert_config) return;
    for (int list : {kListTrack, kListInput, kListAux, kListInstrument, kListBus, kListOutput})
        for (AudioChannelState* c = slot->lists[list]; c; c = c->next)
            for (InsertRecord* head : c->insert_lists)
                for (InsertRecord* r = head; r; r = r->next) {
                    uint8_t* config = g_services.insert_config(slot, r);
                    if (config && InsertRecordCheck(config, slot->registry_size))
                        InsertConfigExchange(slot, r, &config, false);
                }
}

// The traffic code's pointers to the record go first, as they would dangle after the delete. The
// plug-in is removed while the record is still linked to its channel; instances already null skip
// that step.
void InsertRecordFree(InsertRecord* r) {
    if (!r) return;
    InsertTrafficForget(r);
    if (r->instance || r->partner) RemovePlugin(r->channel ? r->channel->slot : nullptr, r, nullptr);
    Unlink(r);
    delete r;
}

void SlotInsertsRelease(AudioDriverSlot* slot) {
    if (!slot) return;
    for (AudioChannelState* list : slot->lists)
        for (AudioChannelState* c = list; c; c = c->next) {
            // The sub-states name the inserts: they go first.
            if (c->subs.p) {
                for (auto& s : c->subs.p->inserts)
                    s->driver = 0;
                if (c->subs.p->stereo_inserts)
                    for (auto& s : *c->subs.p->stereo_inserts)
                        s->driver = 0;
            }
            // head refers to the channel's own list pointer, and InsertRecordFree unlinks the
            // record there, so each pass moves it on and the loop ends.
            for (InsertRecord*& head : c->insert_lists)
                while (head)
                    InsertRecordFree(head);
            TrackDspRemove(c);
        }
}

namespace {

// A plug-in parameter from the strip's automation: a 7-bit value scaled to the parameter's steps.
void InsertSubStateParam(intptr_t target, int parameter, int32_t value, int32_t offset) {
    auto* sub = reinterpret_cast<AudioSubState*>(target);
    InsertRecord* r = sub ? InsertOfSubState(sub) : nullptr;
    if (!r || parameter < 0 || parameter >= r->param_count || !r->channel) return;
    const uint32_t steps = r->params[size_t(parameter)].steps;
    // Ranges above 127 steps are scaled, smaller ones just capped: value 64 gives 503 for 1000
    // steps but 12 for 12 steps.
    const int32_t v =
        steps > 127 ? int32_t(int64_t(value) * steps / 127) : std::min<int32_t>(value, int32_t(steps));
    r->params[size_t(parameter)].value = uint32_t(v);
    InsertSendParameter(r->channel->slot, r, parameter + 1, v, true, offset);
}

} // namespace

// Returns 1 when an insert is in place, 0 when none is. A null or different record frees the old
// insert and clears the sub-state before a successor is created. The record is written to despite
// its const type, for instance when it is marked unusable.
int32_t InsertStateCallback(AudioDriverSlot*, AudioSubState* sub, const uint8_t* record) {
    if (!sub || !sub->owner) return 0;
    AudioChannelState* c = sub->owner;
    InsertRecord* insert = InsertOfSubState(sub);
    auto* r = const_cast<uint8_t*>(record);
    if (insert) {
        InsertRecord* kept = r ? InsertSetPlugin(c, c->partner, insert, r, r) : nullptr;
        if (kept) return 1;
        if (!r) InsertSetPlugin(c, c->partner, insert, nullptr, nullptr);
        InsertRecordFree(insert);
        sub->driver = 0;
        sub->param = nullptr;
        if (!r) return 0;
    }
    InsertRecord* made = InsertSetPlugin(c, c->partner, nullptr, r, r);
    if (!made) return 0;
    sub->driver = reinterpret_cast<intptr_t>(made);
    sub->param = InsertSubStateParam;
    return 1;
}

} // namespace mizar::audio
