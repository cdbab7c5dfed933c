// The plug-in lists of a driver slot: one descriptor per plug-in and channel format, sorted and
// grouped, and the program's table of instrument plug-ins.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "audio/engine/insert_slots.h"
#include "audio/engine/plugin_interface.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

namespace {

constexpr int32_t kCanDoId = 513, kCanDoVendor = 514, kCanDoVersion = 516, kCanDoOwnEditor = 518,
                  kCanDo519 = 519, kCanDo522 = 522, kCanDo523 = 523, kCanDo524 = 524, kCanDo525 = 525,
                  kCanDoInstrument = 529;
constexpr int kMaxOutputs = 16, kInstrumentTableSize = 16, kCardEffectBlock = 40;
constexpr uint32_t kDescriptor = pdesc::kDescriptorSize;
constexpr uint32_t kCardEffectId = FourCc("dEff");

// State shared by the slots of the process, not kept per slot. Building or clearing one slot's
// lists can therefore change the instrument table and the counts that others read.
struct Lists {
    InstrumentTable table;
    int instrument_counts[kFamilyCount] = {};
    PluginCategoryFn category = nullptr;
};
Lists& G() {
    static Lists l;
    return l;
}

using Entry = std::vector<uint8_t>;

// Stops at the first byte below 0x20 or at the field's size, so a field needs no terminator when
// it is full.
std::string ReadName(const uint8_t* p, size_t size) {
    std::string s;
    for (size_t i = 0; i < size && p[i] >= 0x20; ++i)
        s.push_back(char(p[i]));
    return s;
}

void SetPosition(uint8_t* e, int32_t n) {
    put_le16(e + pdesc::kPosition, uint16_t(n));
    put_le16(e + pdesc::kIndex, uint16_t(n));
}

uint32_t Flags(const uint8_t* e) {
    return le32(e + pdesc::kFlags);
}

// A zeroed descriptor of plug-in `index`, filled as far as the plug-in tells.
Entry Describe(PluginInterface* p, int32_t index) {
    Entry e(kDescriptor, 0);
    put_le32(e.data() + pdesc::kSize, pdesc::kRecordSize);
    put_le16(e.data() + pdesc::kType, 1);
    put_le16(e.data() + pdesc::kMarker, 0x1234);
    char name[64] = {};
    // A plug-in's name call counts the terminator: 11 leaves room for a whole 10-character name.
    p->PluginName(11, name);
    std::memcpy(e.data() + pdesc::kShortName, name, std::min<size_t>(std::strlen(name), 10));
    // These bytes end a full name: ten characters leave no zero behind them, and ReadName stops at
    // the 1. A shorter name ends earlier, at the zeroed bytes of the entry.
    e[pdesc::kShortName + 10] = e[pdesc::kShortName + 11] = 1;
    uint32_t vendor = uint32_t(p->CanDo(kCanDoVendor));
    // Both vendor codes of built-in plug-ins are folded into one here, so code reading descriptors
    // compares a single value. PluginIsOwnKind asks the plug-in directly and so has to accept
    // both.
    if (vendor == 1) vendor = kVendorBuiltin;
    put_le32(e.data() + pdesc::kVendor, vendor);
    uint8_t class_id[16] = {};
    p->ClassId(class_id, 16);
    std::memcpy(e.data() + pdesc::kClassId, class_id, 16);
    uint32_t id = uint32_t(p->CanDo(kCanDoId));
    const uint32_t first_word = le32(class_id);
    // A VST plug-in is identified by the first four bytes of its class id, read as little-endian.
    // If they are zero, as when ClassId writes nothing, the id from CanDo stays.
    if (vendor == kVendorVst && first_word != 0) id = first_word;
    put_le32(e.data() + pdesc::kUniqueId, id);
    // The registry index is the way back to the plug-in and its category. It must survive sorting
    // and renumbering, which change just the position fields.
    put_le16(e.data() + pdesc::kRegistry, uint16_t(index));
    uint32_t flags = 0;
    if (p->CanDo(kCanDoOwnEditor) > 0) flags |= kPluginOwnEditor;
    if (p->CanDo(kCanDo519) > 0) flags |= kPluginPlaceholder;
    if (p->CanDo(kCanDoInstrument) > 0) flags |= kPluginInstrument;
    put_le32(e.data() + pdesc::kFlags, flags);
    std::memset(name, 0, sizeof name);
    p->PluginName(63, name);
    std::memcpy(e.data() + pdesc::kLongName, name, std::min<size_t>(std::strlen(name), 63));
    return e;
}

// Takes the entry by value, so one description can be turned into several channel formats without
// the changes for one format reaching the next.
Entry WithCounts(Entry e, int in, int out, bool keep_instrument) {
    e[pdesc::kInputs] = uint8_t(in);
    e[pdesc::kOutputs] = uint8_t(out);
    if (!keep_instrument) put_le32(e.data() + pdesc::kFlags, Flags(e.data()) & ~kPluginInstrument);
    return e;
}

std::string Lower(std::string s) {
    // The cast to unsigned keeps bytes above 127 from reaching tolower as negative values, for
    // which its result is undefined.
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

// Sorts the run of `vendor` entries that begins at its first entry by category and long name
// (stable), then renumbers from the run's start to the end.
void SortKind(std::vector<Entry>& list, uint32_t vendor, const std::vector<std::string>& categories) {
    // Just the first unbroken run of the vendor is sorted. For vendors A, V, V, B the run is
    // positions 1 and 2, and renumbering covers positions 1 to 3. A list without the vendor keeps
    // its numbers.
    size_t first = 0;
    while (first < list.size() && le32(list[first].data() + pdesc::kVendor) != vendor)
        ++first;
    if (first == list.size()) return;
    size_t end = first;
    while (end < list.size() && le32(list[end].data() + pdesc::kVendor) == vendor)
        ++end;
    auto key = [&](const Entry& e) {
        // Categories are looked up by registry index because the list positions move during the
        // sort. Category and name form one lower-case key, so entries of a category stand
        // together, sorted by name inside it.
        const size_t r = le16(e.data() + pdesc::kRegistry);
        return Lower((r < categories.size() ? categories[r] : std::string()) +
                     PluginDescriptorLongName(e.data()));
    };
    std::stable_sort(list.begin() + long(first), list.begin() + long(end),
                     [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
    for (size_t i = first; i < list.size(); ++i)
        SetPosition(list[i].data(), int32_t(i));
}

void Renumber(std::vector<Entry>& list, int32_t from = 0) {
    for (size_t i = 0; i < list.size(); ++i)
        SetPosition(list[i].data(), from + int32_t(i));
}

// Placeholders (bit 26) to the end; each gets the number behind the last of the others.
void PlaceholdersLast(std::vector<Entry>& list) {
    std::stable_partition(list.begin(), list.end(),
                          [](const Entry& e) { return !(Flags(e.data()) & kPluginPlaceholder); });
    // Placeholders share one number: A, P, B, Q, with P and Q as placeholders, becomes A 0, B 1, P
    // 2, Q 2.
    int32_t n = 0;
    for (Entry& e : list) {
        if (Flags(e.data()) & kPluginPlaceholder) {
            SetPosition(e.data(), n);
            continue;
        }
        SetPosition(e.data(), n++);
    }
}

// The card's 40 effect blocks move behind the others when more than 40 entries follow the first.
void CardEffectsLast(std::vector<Entry>& list) {
    size_t first = 0;
    while (first < list.size() && le32(list[first].data() + pdesc::kUniqueId) != kCardEffectId)
        ++first;
    // The block is taken as 40 entries from the first match, without looking at the ids of the
    // rest. With the match at 2 in a list of 50, entries 42 to 49 move to 2 to 9 and the block
    // fills 10 to 49. Without a match, first equals the size and nothing moves.
    if (first + kCardEffectBlock >= list.size()) return;
    std::rotate(list.begin() + long(first), list.begin() + long(first + kCardEffectBlock), list.end());
    Renumber(list);
}

bool NativeNotCard(int family) {
    return AudioFamilyHasNativeEngine(family) && family != kFamilyDs2416 && family != kFamilyVs;
}

void AddToInstrumentTable(PluginInterface* p, int32_t index, int family) {
    InstrumentTable& t = G().table;
    // The table belongs to one family at a time: the first to add an entry claims it, and others
    // are turned away until PluginListsClear runs for the owner's family. A negative owner means
    // unclaimed.
    if (t.owner_family >= 0 && t.owner_family != family) return;
    if (t.count >= kInstrumentTableSize || !PluginIsOwnKind(p) || p->AcceptsChannels(1, 1) <= 0) return;
    const int n = t.count++;
    t.owner_family = family;
    t.registry[n] = index;
    p->PluginName(6, t.short_names[n]);
    t.short_names[n][6] = 0;
    p->PluginName(30, t.long_names[n]);
    t.long_names[n][30] = 0;
    uint8_t f = 0;
    if (p->CanDo(kCanDo522) > 0) f |= 0x02;
    if (p->CanDo(kCanDo523) > 0) f |= 0x04;
    // The two bits exclude each other: a plug-in that answers yes to both 524 and 525 gets 0x08
    // alone.
    if (p->CanDo(kCanDo524) > 0)
        f |= 0x08;
    else if (p->CanDo(kCanDo525) > 0)
        f |= 0x10;
    if (p->CanDo(kCanDo519) > 0) f |= 0x20;
    t.flags[n] = f;
}

// The slot's insert-creation entry: (channel, insert, stored record).
intptr_t InsertCreateCallback(intptr_t channel, intptr_t insert, intptr_t record) {
    // Arguments arrive as integers wide enough for pointers and are cast back here. The stored
    // record is passed on twice, and a null channel gives a null partner instead of being
    // dereferenced.
    auto* c = reinterpret_cast<AudioChannelState*>(channel);
    auto* r = reinterpret_cast<uint8_t*>(record);
    return reinterpret_cast<intptr_t>(
        InsertSetPlugin(c, c ? c->partner : nullptr, reinterpret_cast<InsertRecord*>(insert), r, r));
}

// Joins the entries into one byte block in which entry n begins at n * kDescriptor. The list views
// rely on this fixed stride.
std::vector<uint8_t> Flatten(const std::vector<Entry>& list) {
    std::vector<uint8_t> out;
    out.reserve(list.size() * kDescriptor);
    for (const Entry& e : list)
        out.insert(out.end(), e.begin(), e.end());
    return out;
}

} // namespace

std::string PluginDescriptorShortName(const uint8_t* d) {
    return d ? ReadName(d + pdesc::kShortName, pdesc::kShortNameSize) : std::string();
}
std::string PluginDescriptorLongName(const uint8_t* d) {
    return d ? ReadName(d + pdesc::kLongName, pdesc::kLongNameSize) : std::string();
}

// The view points into the slot's own vector, so it must not be kept across PluginListsClear or
// PluginListsBuild. Its count leaves out the instruments, which lie behind the plain entries in
// the same block.
PluginListView SlotMonoList(const AudioDriverSlot* slot) {
    if (!slot || slot->plugin_mono.empty()) return {};
    return {slot->plugin_mono.data(), slot->mono_count};
}
PluginListView SlotStereoList(const AudioDriverSlot* slot) {
    if (!slot || slot->plugin_stereo.empty()) return {};
    return {slot->plugin_stereo.data(), slot->stereo_count};
}
PluginListView SlotInstrumentList(const AudioDriverSlot* slot) {
    if (!slot || slot->instrument_count <= 0) return {};
    return {slot->plugin_mono.data() + size_t(slot->instrument_first) * kDescriptor, slot->instrument_count};
}

InstrumentTable& PluginInstrumentTable() {
    return G().table;
}
int PluginFamilyInstrumentCount(int family) {
    return family >= 0 && family < kFamilyCount ? G().instrument_counts[family] : 0;
}
PluginCategoryFn& PluginCategoryText() {
    return G().category;
}

// Decides whether a plug-in that takes one channel in and out is also listed as stereo. In
// PluginListsBuild a yes also skips the plug-in's own 1-to-2 and 2-to-2 formats, so it gets one
// stereo entry and not two.
bool PluginStereoAllowed(int family, const uint8_t* d) {
    if (family == kFamilyVs) return true;
    return family == kFamilyDs2416 && d && le32(d + pdesc::kVendor) == kVendorCard;
}

bool PluginIsOwnKind(PluginInterface* p) {
    if (!p || p->CanDo(kCanDoVersion) != 1) return false;
    const uint32_t v = uint32_t(p->CanDo(kCanDoVendor));
    return v == 1 || v == kVendorBuiltin;
}

void PluginListsClear(AudioDriverSlot* slot) {
    if (!slot) return;
    slot->plugin_mono.clear();
    slot->plugin_stereo.clear();
    slot->plugin_categories.clear();
    slot->mono_count = slot->stereo_count = slot->mono_stereo_count = slot->multi_count = 0;
    slot->instrument_first = slot->instrument_count = 0;
    slot->registry_size = 0;
    slot->insert_create = HostNoOpRoutine;
    slot->insert_state = nullptr;
    // The shared table is reset just when this slot's family owns it, so clearing one slot leaves
    // another family's instruments in place.
    if (G().table.owner_family == slot->family) G().table = InstrumentTable{};
    if (slot->family >= 0 && slot->family < kFamilyCount) G().instrument_counts[slot->family] = 0;
}

// Creates each registered plug-in briefly, records the channel formats it accepts, then sorts,
// joins and numbers the entries before storing them as flat bytes. The old lists are cleared
// first, so a driver that reports no plug-ins leaves the slot empty with its no-op insert routine.
void PluginListsBuild(AudioDriverSlot* slot) {
    if (!slot || !slot->driver) return;
    PluginListsClear(slot);
    AudioDriver& d = *slot->driver;
    const int family = slot->family;
    const int32_t n = d.Query(15);
    if (n <= 0) return;
    slot->registry_size = n;
    // One text per registry index, including indices whose plug-in cannot be created; those stay
    // empty so the lookup by index still fits.
    slot->plugin_categories.assign(size_t(n), std::string());
    std::vector<Entry> mono, stereo, mono_stereo, multi;
    for (int32_t i = 0; i < n; ++i) {
        PluginInterface* p = d.CreatePlugin(i);
        if (!p) continue;
        Entry e = Describe(p, i);
        const uint32_t flags = Flags(e.data());
        if (family == kFamilyDs2416 && (flags & kPluginPlaceholder)) {
            d.DeletePlugin(p);
            continue;
        }
        if (G().category) slot->plugin_categories[size_t(i)] = G().category(p);
        if (le32(e.data() + pdesc::kUniqueId) == FourCc("SAM1") &&
            le32(e.data() + pdesc::kVendor) == kVendorHelper)
            G().table.sampler_present = true;
        const bool instrument = flags & kPluginInstrument;
        bool stereo_allowed = false, mono_made = false;
        if (p->AcceptsChannels(1, 1) > 0) {
            mono.push_back(WithCounts(e, 0, 0, true));
            mono_made = true;
            stereo_allowed = PluginStereoAllowed(family, e.data());
            if (stereo_allowed) stereo.push_back(WithCounts(e, 2, 2, false));
        }
        if (instrument && p->AcceptsChannels(0, 1) > 0) {
            // The instrument mark moves to the entry without inputs, so the plug-in is counted
            // once. One that accepts 1-to-1 and 0-to-1 yields a plain entry with counts 0/0 and an
            // instrument entry with 0/1.
            if (mono_made) put_le32(mono.back().data() + pdesc::kFlags, flags & ~kPluginInstrument);
            mono.push_back(WithCounts(e, 0, 1, true));
        }
        if (!stereo_allowed) {
            bool made = false;
            if (p->AcceptsChannels(1, 2) > 0 && (family != kFamilyDs2416 || instrument)) {
                mono_stereo.push_back(WithCounts(e, 1, 2, true));
                made = true;
            }
            if (instrument && p->AcceptsChannels(0, 2) > 0) {
                if (made) put_le32(mono_stereo.back().data() + pdesc::kFlags, flags & ~kPluginInstrument);
                mono_stereo.push_back(WithCounts(e, 0, 2, true));
            }
            if (p->AcceptsChannels(2, 2) > 0) stereo.push_back(WithCounts(e, 2, 2, false));
        }
        if (instrument)
            for (int outs = kMaxOutputs; outs >= 3; --outs)
                if (p->AcceptsChannels(0, int16_t(outs)) > 0) {
                    multi.push_back(WithCounts(e, 0, outs, true));
                    break;
                }
        if (NativeNotCard(family)) AddToInstrumentTable(p, i, family);
        d.DeletePlugin(p);
    }
    for (std::vector<Entry>* list : {&mono, &stereo, &mono_stereo, &multi}) {
        // Numbers the whole list first, because SortKind renumbers nothing when its vendor is
        // absent. Sorting before the groups are joined keeps mono, mono-to-stereo and multi-output
        // entries apart.
        Renumber(*list);
        SortKind(*list, kVendorVst, slot->plugin_categories);
        SortKind(*list, kVendorDirectX, slot->plugin_categories);
    }
    // Taken before the join and with instruments included, so these counts are not offsets into
    // the finished mono list.
    slot->mono_stereo_count = int32_t(mono_stereo.size());
    slot->multi_count = int32_t(multi.size());
    mono.insert(mono.end(), mono_stereo.begin(), mono_stereo.end());
    mono.insert(mono.end(), multi.begin(), multi.end());
    Renumber(mono);
    PlaceholdersLast(mono);
    PlaceholdersLast(stereo);
    if (!mono.empty() || !stereo.empty()) {
        slot->insert_create = InsertCreateCallback;
        slot->insert_state = InsertStateCallback;
    }
    // Instruments go behind the plain entries so both kinds can share one block and be viewed
    // separately. The stable partition keeps the sorted order within each kind.
    std::stable_partition(mono.begin(), mono.end(),
                          [](const Entry& e) { return !(Flags(e.data()) & kPluginInstrument); });
    const auto instruments = std::count_if(
        mono.begin(), mono.end(), [](const Entry& e) { return (Flags(e.data()) & kPluginInstrument) != 0; });
    const size_t mono_count = mono.size() - size_t(instruments);
    // A plug-in number is an index into its list: the mono entries are numbered again without
    // the instruments, which count from 0 in their own list.
    {
        std::vector<Entry> plain(mono.begin(), mono.begin() + long(mono_count));
        PlaceholdersLast(plain);
        std::copy(plain.begin(), plain.end(), mono.begin());
    }
    for (size_t i = mono_count; i < mono.size(); ++i)
        SetPosition(mono[i].data(), int32_t(i - mono_count));
    if (family == kFamilyDs2416) {
        std::vector<Entry> plain(mono.begin(), mono.begin() + long(mono_count));
        // Works on a copy of the plain part, since the rotation runs to the list's end and would
        // otherwise pull the instruments forward. Consecutive numbers fit here because
        // placeholders of this family were dropped during the scan.
        CardEffectsLast(plain);
        std::copy(plain.begin(), plain.end(), mono.begin());
        CardEffectsLast(stereo);
    }
    slot->plugin_mono = Flatten(mono);
    slot->plugin_stereo = Flatten(stereo);
    slot->mono_count = int32_t(mono_count);
    slot->stereo_count = int32_t(stereo.size());
    slot->instrument_first = int32_t(mono_count);
    slot->instrument_count = int32_t(instruments);
    // The table's count is credited to its owning family alone; a family that was turned away
    // reports 0. This runs after the scan, when the table is complete.
    if (family >= 0 && family < kFamilyCount)
        G().instrument_counts[family] =
            NativeNotCard(family) && G().table.owner_family == family ? G().table.count : 0;
}

} // namespace mizar::audio
