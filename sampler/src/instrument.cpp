/*
 * Keeps an instrument as linked lists of zones, groups, samples and parameter sets, one list head
 * per kind. Objects hold their stored settings as bytes behind a common header, while references
 * between them are live pointers paired with stored indexes. Deletion has two steps: an object is
 * flagged first, and SamplerInstrumentPurgeDeleted later unlinks it, clears the references to it
 * and frees it. Adding and removing also refresh the stored counts and mark the instrument as
 * modified. Group marking and note selection share kFlagUsedMark as scratch state, so both clear
 * it before use.
 */
#include "sampler/instrument.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <unordered_set>

#include "audio/files/file_formats.h"
#include "audio/mixer/wait_cursor.h"
#include "platform/core/byteorder.h"
#include "sampler/instrument_folder.h"
#include "sampler/keymap.h"
#include "sampler/sample_memory.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

using platform::le32;
using platform::put_le32;

namespace {

bool icase_greater(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) > 0;
}

// The data size goes into the header in little-endian order, where data_size() reads it back.
void init_header(uint8_t* h, SamplerKind kind, int32_t data_size) {
    h[hdr::kPlatform] = 1;
    h[hdr::kVersion] = 1;
    h[hdr::kKind] = uint8_t(kind);
    put_le32(h + hdr::kDataSize, uint32_t(data_size));
    put_le32(h + hdr::kTag, kTagSobt);
}

} // namespace

SamplerObject::SamplerObject(SamplerKind kind, int32_t data_size) {
    init_header(header, kind, data_size);
}
SamplerObject::~SamplerObject() = default;

int32_t SamplerObject::data_size() const {
    return int32_t(le32(header + hdr::kDataSize));
}
uint32_t SamplerObject::flags() const {
    return le32(header + hdr::kFlags);
}
void SamplerObject::set_flags(uint32_t f) {
    put_le32(header + hdr::kFlags, f);
}
uint32_t SamplerObject::index() const {
    return le32(header + hdr::kIndex);
}
void SamplerObject::set_index(uint32_t i) {
    put_le32(header + hdr::kIndex, i);
}
std::string SamplerObject::name() const {
    const char* p = reinterpret_cast<const char*>(header + hdr::kName);
    // The length is bounded, so a name that fills its field without a closing zero is still read
    // correctly.
    return std::string(p, strnlen(p, hdr::kNameMax));
}
void SamplerObject::SetName(const std::string& n) {
    // The whole field is cleared first, so a shorter name leaves no rest of the old one behind.
    // Longer names are cut to kNameMax bytes.
    std::memset(header + hdr::kName, 0, hdr::kNameBytes);
    std::memcpy(header + hdr::kName, n.data(), std::min<size_t>(n.size(), hdr::kNameMax));
}

SamplerZone::SamplerZone(int32_t index) : SamplerObject(kKindZone, zone::kDataSize) {
    // In these constructors block_ is pointed at the object's own data before the first set_u32.
    block_ = data;
    set_index(uint32_t(index));
    data[zone::kKeyNote] = 60;
    data[zone::kKeyHigh] = 127;
    data[zone::kVelHigh] = 127;
    set_u32(zone::kTempo, 1200000);
    // An index of -1 means that no group or sample is attached.
    set_u32(zone::kGroupIndex, uint32_t(-1));
    set_u32(zone::kSampleIndex, uint32_t(-1));
    SetName(SamplerDefaultName("Zone", index));
}

SamplerGroup::SamplerGroup(int32_t index) : SamplerObject(kKindGroup, group::kDataSize) {
    block_ = data;
    set_index(uint32_t(index));
    data[group::kGroupFlags] = 1;
    data[group::kVelHigh] = 127;
    data[group::kOutputChoice] = uint8_t(-1);
    set_u32(group::kSelectGroupIndex, uint32_t(-1));
    data[group::kKeyHigh] = 127;
    SetName(SamplerDefaultName("Group", index));
}

SamplerSample::SamplerSample(int32_t index) : SamplerObject(kKindSample, sample::kDataSize) {
    block_ = data;
    set_index(uint32_t(index));
    // Marks the file information as not read yet. SamplerSampleReadInfo replaces it, and the
    // search for moved files tests for it.
    set_u32(sample::kRate, sample::kUnreadRate);
    set_u32(sample::kChannels, 1);
}
SamplerSample::~SamplerSample() {
    // The loaded audio belongs to the sample, so it goes with it.
    SamplerFreeSamples(this);
}
std::string SamplerSample::folder() const {
    const char* p = reinterpret_cast<const char*>(data + sample::kFolder);
    return std::string(p, strnlen(p, sample::kFolderMax));
}
// Works like SetName: the field is cleared and a longer path is cut to kFolderMax bytes.
void SamplerSample::set_folder(const std::string& f) {
    std::memset(data + sample::kFolder, 0, sample::kFolderBytes);
    std::memcpy(data + sample::kFolder, f.data(), std::min<size_t>(f.size(), sample::kFolderMax));
}

SamplerParams::SamplerParams() : SamplerObject(kKindParams, params::kDataSize) {
    block_ = data;
    set_u32(params::kCount, params::kEntries);
    SetName("Default Param");
}

SamplerInstrument::SamplerInstrument() : SamplerObject(kKindInstrument, inst::kDataSize) {
    block_ = data;
    // An instrument enters the global list on construction and leaves it in the destructor, so
    // callers don't add it themselves.
    SamplerInstrumentListAdd(this);
}

// Frees the objects in its lists whether or not they are flagged as deleted, then the key map, and
// leaves the global list last.
SamplerInstrument::~SamplerInstrument() {
    for (int k = kKindZone; k <= kKindParams; ++k) {
        SamplerObject* o = heads[k];
        while (o) {
            // The next pointer is read before the delete, since it lies in the object being freed.
            SamplerObject* n = o->next;
            delete o;
            o = n;
        }
        heads[k] = nullptr;
    }
    SamplerKeyMapFree(this);
    SamplerInstrumentListRemove(this);
}

std::string SamplerDefaultName(const std::string& base, int32_t index) {
    // Shown numbers start at 1, so index 0 gives "Zone #1". The sum is made in 64 bits, so the
    // largest index doesn't overflow.
    return base + " #" + std::to_string(int64_t(index) + 1);
}

SamplerInstrument* SamplerInstrumentConstruct(bool named) {
    auto* in = new (std::nothrow) SamplerInstrument();
    if (in && named) in->SetName(SamplerDefaultName("Instrument", SamplerMenuCountInstruments()));
    return in;
}

namespace {

// A copy keeps the source's name only when it is not the source's own default name.
void copy_name(SamplerObject* to, const SamplerObject* from, const char* base) {
    std::string n = from->name();
    // With a source "Zone #3" of index 2, a copy made for index 6 stays "Zone #7", while a name
    // given by the user is carried over.
    if (n != SamplerDefaultName(base, int32_t(from->index()))) to->SetName(n);
}

} // namespace

// Returns null when memory runs out. A copy takes the settings and the layer, but it starts
// without group and sample, which the caller has to attach.
SamplerZone* SamplerZoneConstruct(int32_t index, const SamplerZone* source) {
    auto* z = new (std::nothrow) SamplerZone(index);
    if (z && source) {
        std::memcpy(z->data, source->data, sizeof z->data);
        copy_name(z, source, "Zone");
        // The copied block holds the source's indexes, which need not fit the instrument the copy
        // goes into.
        z->set_u32(zone::kGroupIndex, uint32_t(-1));
        z->set_u32(zone::kSampleIndex, uint32_t(-1));
        z->layer = source->layer;
    }
    return z;
}

SamplerGroup* SamplerGroupConstruct(int32_t index, const SamplerGroup* source) {
    auto* g = new (std::nothrow) SamplerGroup(index);
    if (g && source) {
        std::memcpy(g->data, source->data, sizeof g->data);
        copy_name(g, source, "Group");
        // Leaves a note in the source of which group is its copy, so references between groups can
        // be carried over later. The source is written to despite its const parameter.
        const_cast<SamplerGroup*>(source)->copy = g;
    }
    return g;
}

// A source takes precedence over a file spec. Copying takes the stored settings and the name, not
// the loaded audio.
SamplerSample* SamplerSampleConstruct(const app::FileSpec* spec, const SamplerSample* source) {
    auto* s = new (std::nothrow) SamplerSample(0);
    if (!s) return nullptr;
    if (source) {
        std::memcpy(s->data, source->data, sizeof s->data);
        s->SetName(source->name());
    } else if (spec) {
        SamplerSampleSetFile(s, *spec);
        // The result isn't passed on: if the file can't be read, a sample still comes back, with
        // kUnreadRate as its rate.
        SamplerSampleReadInfo(s);
    }
    return s;
}

SamplerParams* SamplerParamsConstruct() {
    return new (std::nothrow) SamplerParams();
}

// ---- Lists ----

void SamplerInstrumentRecount(SamplerInstrument* in, int kind) {
    // The table is indexed by kind, with an unused first entry. A new kind needs its count offset
    // here.
    static constexpr int32_t offsets[kKindCount] = {0, inst::kZoneCount, inst::kGroupCount,
                                                    inst::kSampleCount, inst::kParamsCount};
    for (int k = kKindZone; k <= kKindParams; ++k) {
        // A negative kind means all kinds; each_object below follows the same rule. Objects
        // flagged as deleted are counted until they are purged.
        if (kind >= 0 && kind != k) continue;
        uint32_t n = 0;
        for (SamplerObject* o = in->heads[k]; o; o = o->next)
            ++n;
        in->set_u32(offsets[k], n);
    }
}

// Hands the object to the instrument, which frees it from then on. It must not be in another list,
// because its next pointer is overwritten here.
void SamplerInstrumentAddObject(SamplerInstrument* in, SamplerObject* object, bool keep_sample_order) {
    int k = object->kind();
    if (k < kKindZone || k > kKindParams) return;
    object->next = nullptr;
    SamplerObject** link = &in->heads[k];
    if (k == kKindSample && keep_sample_order) {
        std::string folder = static_cast<SamplerSample*>(object)->folder();
        // Stops at the first sample with a greater folder, ignoring case, so samples from the same
        // folder keep the order in which they were added.
        while (*link && !icase_greater(static_cast<SamplerSample*>(*link)->folder(), folder))
            link = &(*link)->next;
        object->next = *link;
    } else {
        while (*link)
            link = &(*link)->next;
    }
    *link = object;
    SamplerInstrumentRecount(in, k);
    in->add_flags(SamplerFlagModified);
}

// Only unlinks the object. References to it stay and the caller has to free it, as the purge does.
void SamplerInstrumentRemoveObject(SamplerInstrument* in, SamplerObject* object) {
    int k = object->kind();
    if (k < kKindZone || k > kKindParams) return;
    for (SamplerObject** link = &in->heads[k]; *link; link = &(*link)->next) {
        if (*link == object) {
            *link = object->next;
            object->next = nullptr;
            break;
        }
    }
    SamplerInstrumentRecount(in, k);
    in->add_flags(SamplerFlagModified);
}

// Positions count from 0 and include objects flagged as deleted. A position past the end gives
// null.
SamplerObject* SamplerInstrumentObjectAt(const SamplerInstrument* in, int kind, int32_t position) {
    if (kind < kKindZone || kind > kKindParams || position < 0) return nullptr;
    SamplerObject* o = in->heads[kind];
    while (o && position-- > 0)
        o = o->next;
    return o;
}

// Gives -1 for null, for a deleted object and for one that isn't in the list. Deleted objects
// before it still count, which keeps the result usable with SamplerInstrumentObjectAt.
int32_t SamplerInstrumentIndexOf(const SamplerInstrument* in, int kind, const SamplerObject* object) {
    if (!object || kind < kKindZone || kind > kKindParams || object->deleted()) return -1;
    int32_t i = 0;
    for (SamplerObject* o = in->heads[kind]; o; o = o->next, ++i)
        if (o == object) return i;
    return -1;
}

// Takes one more than the largest index in use, so gaps aren't filled: indexes 0 and 4 give 5. An
// empty list gives 0.
int32_t SamplerInstrumentNextIndex(const SamplerInstrument* in, int kind) {
    if (kind < kKindZone || kind > kKindParams || !in->heads[kind]) return 0;
    uint32_t largest = 0;
    for (SamplerObject* o = in->heads[kind]; o; o = o->next)
        largest = std::max(largest, o->index());
    return int32_t(largest + 1);
}

namespace {

// The callback must not unlink or free the object, because its next pointer is read after the
// call.
template <typename F> void each_object(const SamplerInstrument* in, int kind, F f) {
    for (int k = kKindZone; k <= kKindParams; ++k) {
        if (kind >= 0 && kind != k) continue;
        for (SamplerObject* o = in->heads[k]; o; o = o->next)
            f(o);
    }
}

} // namespace

void SamplerInstrumentSetFlags(SamplerInstrument* in, int kind, uint32_t bits, uint32_t mask) {
    each_object(in, kind, [&](SamplerObject* o) {
        // The object must carry all bits of the mask. A mask of 0 therefore matches everything.
        if ((o->flags() & mask) == mask) o->add_flags(bits);
    });
}

void SamplerInstrumentClearFlags(SamplerInstrument* in, int kind, uint32_t bits) {
    each_object(in, kind, [&](SamplerObject* o) {
        // Clears the bits only where all of them are set; an object with some of them stays as it
        // is.
        if ((o->flags() & bits) == bits) o->clear_flags(bits);
    });
}

int32_t SamplerInstrumentCountFlagged(const SamplerInstrument* in, int kind, uint32_t bits,
                                      bool include_deleted) {
    int32_t n = 0;
    // Deleted objects are left out unless the caller asks for them or looks for the deleted flag
    // itself.
    bool skip_deleted = !include_deleted && !(bits & SamplerFlagDeleted);
    each_object(in, kind, [&](SamplerObject* o) {
        if (skip_deleted && o->deleted()) return;
        if ((o->flags() & bits) == bits) ++n;
    });
    return n;
}

void SamplerClearUsedMarks(SamplerInstrument* in, int kind) {
    each_object(in, kind, [&](SamplerObject* o) { o->clear_flags(kFlagUsedMark); });
}

// Counts who refers to a sample or group and can cut those references. Other kinds give 0. The
// object is read for its kind, so this has to run before it is freed.
int32_t SamplerInstrumentCountRefs(SamplerInstrument* in, SamplerObject* object, bool clear) {
    int32_t n = 0;
    if (!object) return 0;
    if (object->kind() == kKindSample) {
        for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next) {
            auto* z = static_cast<SamplerZone*>(o);
            if (z->sample != object) continue;
            ++n;
            if (clear) {
                // Pointer and stored index are reset together; otherwise the index would still
                // name an object that is gone.
                z->sample = nullptr;
                z->set_u32(zone::kSampleIndex, uint32_t(-1));
            }
        }
    } else if (object->kind() == kKindGroup) {
        for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next) {
            auto* z = static_cast<SamplerZone*>(o);
            if (z->group != object) continue;
            ++n;
            if (clear) {
                z->group = nullptr;
                z->set_u32(zone::kGroupIndex, uint32_t(-1));
            }
        }
        // Groups can also refer to a group as their select group, so zones alone are not enough
        // here.
        for (SamplerObject* o = in->heads[kKindGroup]; o; o = o->next) {
            auto* g = static_cast<SamplerGroup*>(o);
            if (g->select_group != object) continue;
            ++n;
            if (clear) {
                g->select_group = nullptr;
                g->set_u32(group::kSelectGroupIndex, uint32_t(-1));
            }
        }
    }
    return n;
}

void SamplerInstrumentPurgeDeleted(SamplerInstrument* in) {
    // Voices may still play what is destroyed: the key map goes without it first, then they stop.
    bool any = false;
    for (int k = kKindZone; k <= kKindParams && !any; ++k)
        for (SamplerObject* o = in->heads[k]; o && !any; o = o->next)
            any = o->deleted();
    // Without a deleted object there may still be a sample that no zone uses, which is reason
    // enough to go on. If there is none, the function returns without disturbing playback.
    if (!any) {
        std::unordered_set<const SamplerObject*> used;
        for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next)
            if (auto* s = static_cast<SamplerZone*>(o)->sample) used.insert(s);
        for (SamplerObject* o = in->heads[kKindSample]; o && !any; o = o->next)
            any = !used.count(o);
    }
    if (!any) return;
    SamplerBuildKeyMap(in);
    if (Sampler().stop_voices) Sampler().stop_voices(in);
    // The search starts again from the lists after each victim, so no pointer into a changed list
    // is kept.
    for (;;) {
        SamplerObject* victim = nullptr;
        for (int k = kKindZone; k <= kKindParams && !victim; ++k)
            for (SamplerObject* o = in->heads[k]; o; o = o->next)
                if (o->deleted()) {
                    victim = o;
                    break;
                }
        if (!victim) break;
        // Unlinking and clearing the references come before the delete, as both still read the
        // object.
        SamplerInstrumentRemoveObject(in, victim);
        SamplerInstrumentCountRefs(in, victim, true);
        delete victim;
    }
    // The set is built again because zones removed above may have been the last users of their
    // samples.
    std::unordered_set<const SamplerObject*> used;
    for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next)
        if (auto* s = static_cast<SamplerZone*>(o)->sample) used.insert(s);
    for (SamplerObject* o = in->heads[kKindSample]; o;) {
        // Must be read first, because removing the object sets its next pointer to null.
        SamplerObject* n = o->next;
        if (!used.count(o)) {
            SamplerInstrumentRemoveObject(in, o);
            delete o;
        }
        o = n;
    }
}

// A null result means that the sample isn't in use, even if a deleted zone still points to it.
SamplerZone* SamplerFirstZoneOfSample(const SamplerInstrument* in, const SamplerSample* s) {
    for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next) {
        auto* z = static_cast<SamplerZone*>(o);
        if (z->sample == s && !z->deleted()) return z;
    }
    return nullptr;
}

// Names and folders are compared without regard to case, and the first match is returned, deleted
// or not.
SamplerSample* SamplerInstrumentFindSample(const SamplerInstrument* in, const app::FileSpec& spec) {
    for (SamplerObject* o = in->heads[kKindSample]; o; o = o->next)
        if (SamplerSampleIsFile(static_cast<SamplerSample*>(o), spec)) return static_cast<SamplerSample*>(o);
    return nullptr;
}

namespace {

// The sum is twice the middle of the velocity range, so ranges are ordered by their centre: 0 to
// 63 gives 63, and 64 to 127 gives 191.
int vel_sum(const SamplerObject* o, int32_t low, int32_t high) {
    return o->u8(low) + o->u8(high);
}

bool zone_vel_on(const SamplerObject* z) {
    return (z->u8(zone::kFlags) & zone::kVelocityRange) != 0;
}

// Tells whether a, standing before b, has to go behind it. Equal objects give false, which keeps
// their order and lets the sort come to an end. A key that doesn't apply to the kind leaves the
// list alone.
bool swap_needed(const SamplerInstrument* in, int kind, int key, const SamplerObject* a,
                 const SamplerObject* b) {
    switch (key) {
    case 0:
        return a->index() > b->index();
    case 1:
        return icase_greater(a->name(), b->name());
    case 2:
        if (kind != kKindZone) return false;
        // Key 2 puts high notes first and key 3 low ones. Equal notes are settled by the upper or
        // the lower end of the key range.
        if (a->s8(zone::kKeyNote) != b->s8(zone::kKeyNote))
            return a->s8(zone::kKeyNote) < b->s8(zone::kKeyNote);
        return a->u8(zone::kKeyHigh) < b->u8(zone::kKeyHigh);
    case 3:
        if (kind != kKindZone) return false;
        if (a->s8(zone::kKeyNote) != b->s8(zone::kKeyNote))
            return a->s8(zone::kKeyNote) > b->s8(zone::kKeyNote);
        return a->u8(zone::kKeyLow) > b->u8(zone::kKeyLow);
    case 4:
    case 5: {
        // Key 4 puts the higher velocity sums first and key 5 the lower ones.
        bool up = key == 4;
        if (kind == kKindGroup) {
            int sa = vel_sum(a, group::kVelLow, group::kVelHigh),
                sb = vel_sum(b, group::kVelLow, group::kVelHigh);
            return up ? sa < sb : sa > sb;
        }
        if (kind != kKindZone || !zone_vel_on(b)) return false;
        // Zones without a velocity range end up last either way: 0 is the smallest sum for key 4,
        // and 255 lies above the largest real sum, 254, for key 5.
        int sa = zone_vel_on(a) ? vel_sum(a, zone::kVelLow, zone::kVelHigh) : (up ? 0 : 255);
        int sb = vel_sum(b, zone::kVelLow, zone::kVelHigh);
        return up ? sa < sb : sa > sb;
    }
    case 6:
        return kind == kKindGroup && a->u8(group::kVoices) > b->u8(group::kVoices);
    case 7:
        // Follows the order of the groups in their own list. Zones without a group have the
        // position -1 and come first.
        return kind == kKindZone &&
               SamplerInstrumentIndexOf(in, kKindGroup, static_cast<const SamplerZone*>(a)->group) >
                   SamplerInstrumentIndexOf(in, kKindGroup, static_cast<const SamplerZone*>(b)->group);
    case 8: {
        if (kind != kKindZone) return false;
        auto* sa = static_cast<const SamplerZone*>(a)->sample;
        auto* sb = static_cast<const SamplerZone*>(b)->sample;
        // Zones without a sample come first, the others by sample name.
        return sa && (!sb || icase_greater(sa->name(), sb->name()));
    }
    case 9:
        return kind == kKindSample && icase_greater(static_cast<const SamplerSample*>(a)->folder(),
                                                    static_cast<const SamplerSample*>(b)->folder());
    default:
        return false;
    }
}

} // namespace

// Sorts by swapping neighbours in the linked list and returns how many passes changed something,
// so 0 means it was already in order.
int32_t SamplerInstrumentSort(SamplerInstrument* in, int kind, int key) {
    if (kind < kKindZone || kind > kKindParams) return 0;
    // Bounds the work, so a very long list may be left partly sorted.
    constexpr int32_t kMaxPasses = 30002;
    audio::WaitCursorScope wait;
    int32_t swapping_passes = 0;
    for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
        bool swapped = false;
        SamplerObject** link = &in->heads[kind];
        while (*link && (*link)->next) {
            SamplerObject* a = *link;
            SamplerObject* b = a->next;
            if (swap_needed(in, kind, key, a, b)) {
                // Relinks the two nodes without moving data, so pointers to the objects stay
                // valid. After the swap the walk goes on with a, which can travel to the end in
                // one pass.
                a->next = b->next;
                b->next = a;
                *link = b;
                swapped = true;
            }
            link = &(*link)->next;
        }
        if (!swapped) break;
        ++swapping_passes;
        audio::WaitCursorPoll();
    }
    return swapping_passes;
}

// Flags groups without a zone as deleted and returns how many. Nothing is freed here; that is left
// to the purge. A zone that is itself flagged as deleted still keeps its group.
int32_t SamplerInstrumentMarkUnusedGroups(SamplerInstrument* in) {
    SamplerClearUsedMarks(in, kKindGroup);
    for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next)
        if (auto* g = static_cast<SamplerZone*>(o)->group) g->add_flags(kFlagUsedMark);
    int32_t n = 0;
    for (SamplerObject* o = in->heads[kKindGroup]; o; o = o->next) {
        if (o->flags() & (kFlagUsedMark | SamplerFlagDeleted)) continue;
        o->add_flags(SamplerFlagDeleted);
        ++n;
    }
    return n;
}

namespace {

// Sets or clears the selected and the open flag together and returns how many really changed, from
// 0 to 2.
int32_t set_bits_counting(SamplerObject* o, bool on) {
    int32_t changes = 0;
    for (uint32_t bit : {kFlagSelected, kFlagOpen}) {
        bool has = (o->flags() & bit) != 0;
        if (has != on) {
            ++changes;
            on ? o->add_flags(bit) : o->clear_flags(bit);
        }
    }
    return changes;
}

} // namespace

// Selects the zones that answer to the last played note, along with their groups, and returns the
// number of changed flags, so 0 means there is nothing to redraw.
int32_t SamplerInstrumentSelectByNote(SamplerInstrument* in, bool apply) {
    int32_t key = in->played_key;
    int32_t vel = std::clamp<int32_t>(in->played_velocity, 1, 127);
    // The same key and velocity as last time are not evaluated again, so a selection made by hand
    // in between survives.
    if (key == in->last_select_key && vel == in->last_select_velocity) return 0;
    in->last_select_key = int16_t(key);
    in->last_select_velocity = int16_t(vel);
    // Without apply the note is only remembered, and it won't select anything later if it is still
    // the same.
    if (!apply) return 0;
    SamplerClearUsedMarks(in, kKindGroup);
    int32_t changes = 0;
    for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next) {
        if (o->deleted()) continue;
        auto* z = static_cast<SamplerZone*>(o);
        // A deleted group is treated as no group, so its velocity range and its enabled state
        // don't hold the zone back.
        SamplerGroup* g = z->group && !z->group->deleted() ? z->group : nullptr;
        bool hit = key >= z->u8(zone::kKeyLow) && key <= z->u8(zone::kKeyHigh);
        if (hit && zone_vel_on(z)) hit = vel >= z->u8(zone::kVelLow) && vel <= z->u8(zone::kVelHigh);
        if (hit && g) hit = vel >= g->u8(group::kVelLow) && vel <= g->u8(group::kVelHigh) && g->enabled;
        changes += set_bits_counting(z, hit);
        if (hit && g) g->add_flags(kFlagUsedMark);
    }
    // Groups are touched only if a zone changed. A group is selected if at least one of its zones
    // was hit.
    if (changes)
        for (SamplerObject* o = in->heads[kKindGroup]; o; o = o->next)
            changes += set_bits_counting(o, (o->flags() & kFlagUsedMark) != 0);
    return changes;
}

// Gathers the select kinds into bits and stops at the first empty slot, so kinds after a gap don't
// count. Kinds 2, 4 and 0 give 4 + 16 = 20.
void SamplerGroupUpdateSelectMask(SamplerGroup* g) {
    uint8_t mask = 0;
    for (int32_t off : {group::kSelectBy1, group::kSelectBy2, group::kSelectBy3}) {
        uint8_t kind = g->u8(off);
        if (kind == 0) break;
        if (kind < 5) mask |= uint8_t(1u << kind); // kinds past 4 fall outside the 5-bit mask
    }
    g->select_mask = mask;
}

// ---- Samples and files ----

void SamplerSampleSetFile(SamplerSample* s, const app::FileSpec& spec) {
    // The flags are set even if folder and name stay the same.
    s->add_flags(SamplerFlagModified | SamplerFlagSampleChanged);
    s->set_folder(spec.folder);
    s->SetName(spec.name);
}

bool SamplerSampleGetFileSpec(const SamplerSample* s, app::FileSpec& spec) {
    spec.name = s->name();
    spec.folder = s->folder();
    spec.volume = 0;
    // The spec is filled in any case, but a sample without a name has no file, and callers must
    // heed the result.
    return !spec.name.empty();
}

bool SamplerSampleIsFile(const SamplerSample* s, const app::FileSpec& spec) {
    return strcasecmp(s->name().c_str(), spec.name.c_str()) == 0 &&
           strcasecmp(s->folder().c_str(), spec.folder.c_str()) == 0;
}

// Fields are written only after the file was read, so a failure leaves the earlier values in
// place.
bool SamplerSampleReadInfo(SamplerSample* s) {
    app::FileSpec spec;
    if (!SamplerSampleGetFileSpec(s, spec)) return false;
    audio::files::AudioFileInfo info;
    if (audio::files::AudioFileGetInfo(spec, &info) != 0) return false;
    s->set_u32(sample::kDataOffset, info.data_offset);
    s->set_u32(sample::kFrames, info.frames);
    s->set_u32(sample::kRate, info.rate);
    // Going through int32_t keeps the sign of a negative bit count when it is stored in 32 bits.
    s->set_u32(sample::kBits, uint32_t(int32_t(info.bits)));
    s->set_u32(sample::kChannels, info.channels);
    s->set_u32(sample::kChannelsUsed, info.channels);
    s->set_u32(sample::kBigEndian, info.big_endian);
    s->set_u32(sample::kFileType, info.type);
    s->set_u32(sample::kFileSize, info.file_size);
    return true;
}

void SamplerSampleFixPath(SamplerSample* s, uint8_t platform) {
    // The byte order follows from the file type: little-endian for wave files, big-endian for the
    // others. This is done for each platform, before the path is looked at.
    s->set_u32(sample::kBigEndian, s->u32(sample::kFileType) == kFileTypeWave ? 0 : 1);
    if (platform != 0) return;
    // A folder written as "Volume:Folder:Sub:" names a drive path of the writer's system; here such
    // paths become relative names (drive dropped) that the search for moved files finds again.
    char* f = reinterpret_cast<char*>(s->data + sample::kFolder);
    size_t len = strnlen(f, sample::kFolderMax);
    // The part up to the first colon is dropped, so "Disk:Drums:Kick:" becomes "Drums/Kick/". A
    // path without a colon stays as it is.
    const char* colon = static_cast<const char*>(std::memchr(f, ':', len));
    if (!colon) return;
    std::string out;
    // The new path is built in a separate string, because set_folder clears the field that is
    // being read here.
    for (const char* p = colon + 1; p < f + len; ++p)
        out += *p == ':' ? '/' : *p;
    s->set_folder(out);
}

std::string SamplerInstrumentDisplayName(const SamplerInstrument* in) {
    // An instrument that has no file name yet is shown under its own name.
    return in->spec.name.empty() ? in->name() : in->spec.name;
}

} // namespace mizar::sampler
