/*
 * Decides what the input, output, send destination, EQ type and plug-in fields of a channel strip
 * may hold, how each value reads and what record it stands for. A routing value is a number
 * running through consecutive spans of channel types, sized by the driver's capacities; range,
 * text, menu and lookup share the same span builders so that a number means the same in each. Aux
 * inputs continue that numbering with the further outputs of multi-output instruments. For those,
 * StripInputStoreSource writes a source item into the channel, and AudioAuxSourceLookup later
 * resolves the item to the running plug-in. Plug-in numbers instead index the driver's list chosen
 * by slot and width.
 */
#include "audio/mixer/strip_choices.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/engine/driver_slots.h"
#include "audio/engine/insert_slots.h"
#include "audio/engine/plugin_interface.h"
#include "audio/mixer/insert_slots.h"
#include "audio/mixer/io_labels.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

using platform::le16;
using platform::le32;

namespace {

// Bit 11 is tested in two places: in the family header's flags, where it governs the offer of
// busses, and in a channel's flags, where it bars outputs as send destinations.
constexpr uint32_t kChanOwnBusses = 1u << 11, kChanSurround = 1u << 5, kChanDestination = 1u << 6,
                   kChanMonoBusOutputs = 1u << 22, kChanMonoBusSends = 1u << 23, kChanStereoSends = 1u << 30,
                   kChanModeStereo = 1u << 22, kFamBussesAnyway = 1u << 31;
constexpr uint32_t kEntryFlags = 148, kEntryMenuName = 172;
constexpr uint32_t kEntryPlaceholder = 1u << 26, kEntryInstrument = 1u << 27;
constexpr uint32_t kSourceCard = 0x59414d41; // 'YAMA'
constexpr int kCardFamily = 7, kCardEffects = 40;

// Zero leaves the width to the channel, a positive value forces stereo and a negative one mono. It
// is shared by the whole process.
int8_t g_width_override = 0;

int16_t I16(const uint8_t* p) {
    return int16_t(le16(p));
}
int TypeOf(const uint8_t* r) {
    return I16(r + rec::kType);
}
int FamilyOf(const uint8_t* header) {
    return I16(header + hdr::kFamily);
}
bool Stereo(const uint8_t* channel) {
    return (TypeOf(channel) & kStereo) != 0;
}
int Kind(const uint8_t* channel) {
    return TypeOf(channel) & ~kStereo;
}
uint32_t ChanFlags(const uint8_t* channel) {
    return le32(channel + chn::kFlags);
}
uint32_t FamFlags(const uint8_t* header) {
    return le32(header + hdr::kFlags);
}
// The driver's capacity for a channel type (64..79).
int Capacity(const uint8_t* header, int type) {
    const int k = type - kTypeTrack;
    // Types outside the table and negative capacities count as none, so spans built from this
    // never have a negative length.
    if (k < 0 || k >= 16) return 0;
    return std::max<int>(0, I16(header + hdr::kCapacities + 2 * uint32_t(k)));
}

struct Span {
    int type = 0;
    int count = 0;
};
// Walks a numbering made of consecutive spans of channel kinds.
AudioChoiceTarget InSpans(const Span* spans, int n, int32_t value) {
    if (value < 0) return {};
    for (int i = 0; i < n; ++i) {
        if (value < spans[i].count) return {spans[i].type, int(value)};
        value -= spans[i].count;
    }
    return {};
}
int SpanTotal(const Span* spans, int n) {
    int total = 0;
    for (int i = 0; i < n; ++i)
        total += spans[i].count;
    return total;
}

bool InputBussesOffered(const uint8_t* header, const uint8_t* channel) {
    // Aux channels are offered busses in any family; other channels only in family 0, and only
    // while its header leaves the flag clear.
    return Kind(channel) == kTypeAux || (FamilyOf(header) == 0 && !(FamFlags(header) & kChanOwnBusses));
}
int InputSpans(const uint8_t* header, const uint8_t* channel, Span out[2]) {
    const int w = Stereo(channel) ? kStereo : 0;
    out[0] = {kTypeInput + w, Capacity(header, kTypeInput + w)};
    // A span that is not offered keeps its place with count 0, so the lookup passes over it
    // without a special case.
    out[1] = {kTypeBus + w, InputBussesOffered(header, channel) ? Capacity(header, kTypeBus + w) : 0};
    return 2;
}
int OutputSpans(const uint8_t* header, const uint8_t* channel, Span out[2]) {
    const int kind = Kind(channel);
    if (FamilyOf(header) == kCardFamily && (kind == kTypeInstrument || kind == kTypeAux)) {
        out[0] = {kTypeTrack + kStereo, Capacity(header, kTypeTrack + kStereo)};
        // Only the first span is filled here. Callers must go by the returned count, since the
        // second keeps its defaults.
        return 1;
    }
    out[0] = {kTypeOutput + kStereo, Capacity(header, kTypeOutput + kStereo)};
    const uint32_t fam = FamFlags(header);
    const bool busses = !(fam & kChanOwnBusses) || (fam & kFamBussesAnyway);
    // Even a mono channel gets stereo outputs here; the channel's flag decides only whether the
    // busses are mono or stereo.
    const int bus = (ChanFlags(channel) & kChanMonoBusOutputs) ? kTypeBus : kTypeBus + kStereo;
    out[1] = {bus, busses ? Capacity(header, bus) : 0};
    return 2;
}
int DestinationSpans(const uint8_t* header, const uint8_t* channel, Span out[4]) {
    const uint32_t flags = ChanFlags(channel);
    if (!Stereo(channel)) {
        out[0] = {kTypeOutput, Capacity(header, kTypeOutput)};
        out[1] = {kTypeBus, Capacity(header, kTypeBus)};
        // The stereo spans come after the mono ones, so allowing them extends the numbering
        // without shifting the mono values.
        if (!(flags & kChanStereoSends)) return 2;
        out[2] = {kTypeOutput + kStereo, Capacity(header, kTypeOutput + kStereo)};
        out[3] = {kTypeBus + kStereo, Capacity(header, kTypeBus + kStereo)};
        return 4;
    }
    out[0] = {kTypeOutput + kStereo, Capacity(header, kTypeOutput + kStereo)};
    const int bus = (flags & kChanMonoBusSends) ? kTypeBus : kTypeBus + kStereo;
    out[1] = {bus, Capacity(header, bus)};
    return 2;
}

const uint8_t* InsertOf(const uint8_t* header, const uint8_t* channel, int slot) {
    return AudioConfigFind(const_cast<uint8_t*>(header), const_cast<uint8_t*>(channel), kTypeInsert, slot);
}

// Outputs 3 and up of multi-output instruments, offered to Aux inputs after the Busses.
struct InstrumentOutputs {
    const uint8_t* channel = nullptr;
    int first = 0, count = 0; // values from `first`, each one output (mono) or a pair (stereo)
};
// Visits the instruments in record order and hands out consecutive value ranges beginning at the
// given number. The callback returns true to stop. The order of records is thus part of the
// numbering: adding an instrument's outputs earlier in the block shifts the values after it.
template <typename Fn> void ForEachInstrumentOutputs(const uint8_t* header, bool stereo, int first, Fn fn) {
    for (const uint8_t* r = AudioConfigNextRecord(header, header); r && TypeOf(r) >= 0;
         r = AudioConfigNextRecord(header, r)) {
        if (Kind(r) != kTypeInstrument || !ChannelIsSoftwareInstrument(r)) continue;
        const uint8_t* slot = InsertOf(header, r, 0);
        if (slot == nullptr || I16(slot + ins::kPlugin) < 0) continue;
        const int outputs = int8_t(slot[ins::kOutFormat]);
        if (outputs <= 2) continue;
        // The first two outputs belong to the instrument's own channel. Eight outputs give 6 mono
        // values or 3 stereo pairs; three outputs give 1 mono value but no pair, and the
        // instrument is then skipped.
        const int n = stereo ? (outputs - 2) / 2 : outputs - 2;
        if (n <= 0) continue;
        if (fn(InstrumentOutputs{r, first, n})) return;
        first += n;
    }
}

bool SurroundOffered(const uint8_t* header, const uint8_t* channel) {
    // Only the families the host's own engine serves pan to surround speakers.
    return (ChanFlags(channel) & kChanSurround) && AudioFamilyHasNativeEngine(FamilyOf(header));
}

std::string NameOf(const uint8_t* header, AudioChoiceTarget t, bool short_name) {
    // Type 0, meaning no target, and a target whose record is absent read the same.
    if (t.type == 0) return "---";
    const uint8_t* r = AudioConfigFind(const_cast<uint8_t*>(header), nullptr, t.type, t.index);
    if (r == nullptr) return "---";
    return AudioChannelDisplayName(header, r, short_name);
}

// EQ type tables of the families that have their own.
struct EqTable {
    int count;
    const char* const* long_names;
    const char* const* short_names;
    const uint8_t* flags;
};
const char* const kEq0Long[] = {"Low Shelf", "High Shelf", "Parametric", "High Pass", "Low Pass"};
const char* const kEq0Short[] = {"Low S.", "High S.", "Param.", "High P.", "Low P."};
const uint8_t kEq0Flags[] = {6, 6, 14, 2, 2};
const char* const kEq2Long[] = {"Low Pass 1", "Low Pass 2", "High Pass 1", "High Pass 2", "Low Shelf",
                                "High Shelf", "Presence",   "BandEl",      "Band Pass"};
const char* const kEq2Short[] = {"LP 1",    "LP 2",  "HP 1",   "HP 2", "Low S.",
                                 "High S.", "Pres.", "BandEl", "BandP"};
const uint8_t kEq2Flags[] = {2, 18, 2, 18, 6, 6, 22, 18, 18};
const char* const kEq3Long[] = {"Low Shelf", "Parametric", "High Shelf"};
const char* const kEq3Short[] = {"Low S.", "Param.", "High S."};
const uint8_t kEq3Flags[] = {6, 22, 6};
// Kept apart from the tables, so the entries for families 0, 2 and 3 must stay equal to their
// table counts. Families with a count but no table get "---" as the type's name.
constexpr int8_t kEqCounts[kFamilies] = {5, 1, 9, 3, 0, 1, 1, 0, 1, 1, 1, 1, 1};

const EqTable* EqTableOf(int family) {
    static const EqTable t0{5, kEq0Long, kEq0Short, kEq0Flags}, t2{9, kEq2Long, kEq2Short, kEq2Flags},
        t3{3, kEq3Long, kEq3Short, kEq3Flags};
    return family == 0 ? &t0 : family == 2 ? &t2 : family == 3 ? &t3 : nullptr;
}

const AudioConfigSlotInfo::List& ListFor(const AudioConfigSlotInfo& info, const uint8_t* channel, bool stereo,
                                         int slot) {
    // The first slot of a software instrument holds the instrument itself, so its numbers index a
    // separate list whatever the width.
    if (slot == 0 && ChannelIsSoftwareInstrument(channel)) return info.instruments;
    return stereo ? info.stereo : info.mono;
}
const uint8_t* EntryAt(const AudioConfigSlotInfo::List& list, int32_t n) {
    // An entry is at least the slot-shaped part; a list of shorter strides offers nothing.
    if (list.first == nullptr || n < 0 || n >= list.count || list.stride < int32_t(ins::kFixedSize))
        return nullptr;
    // The stride comes from the list, as entries may be longer than the fixed part. Both factors
    // are widened first so that the product cannot overflow 32 bits.
    return list.first + size_t(n) * size_t(list.stride);
}
uint32_t EntryFlags(const uint8_t* e) {
    return le32(e + kEntryFlags);
}
uint32_t EntrySource(const uint8_t* e) {
    return le32(e + ins::kSource);
}
char WidthLetter(int n) {
    // One channel is 'm', two are 's', and larger counts become a digit capped at 9.
    return n == 1 ? 'm' : n == 2 ? 's' : char('0' + std::min(n, 9));
}

} // namespace

// Returned by reference for the caller to set. It affects each later width decision, so it has to
// be put back to 0 afterwards.
int8_t& StripWidthOverride() {
    return g_width_override;
}

AudioChoiceTarget StripInputTarget(const uint8_t* header, const uint8_t* channel, int32_t value) {
    Span spans[2];
    // The builder fills the array while the arguments are evaluated, so the spans are complete
    // before InSpans starts reading them.
    return InSpans(spans, InputSpans(header, channel, spans), value);
}
AudioChoiceTarget StripOutputTarget(const uint8_t* header, const uint8_t* channel, int32_t value) {
    Span spans[2];
    return InSpans(spans, OutputSpans(header, channel, spans), value);
}
AudioChoiceTarget SendDestinationRecord(const uint8_t* header, const uint8_t* channel, int32_t value) {
    Span spans[4];
    return InSpans(spans, DestinationSpans(header, channel, spans), value);
}

int EqTypeCount(int family) {
    return family >= 0 && family < kFamilies ? kEqCounts[family] : 0;
}
std::string EqTypeName(int family, int type, bool short_name) {
    // A negative type is the bypass choice and needs no table, so it reads the same in each
    // family.
    if (type < 0) return "Thru";
    const EqTable* t = EqTableOf(family);
    if (t == nullptr || type >= t->count) return "---";
    return short_name ? t->short_names[type] : t->long_names[type];
}
int EqTypeFlags(int family, int type) {
    const EqTable* t = EqTableOf(family);
    return t != nullptr && type >= 0 && type < t->count ? t->flags[type] : 0;
}

bool ChannelIsSoftwareInstrument(const uint8_t* channel) {
    // Only the upper 16 bits of the driver value count: 0x00020005 is a software instrument,
    // 0x00010005 is not.
    return TypeOf(channel) == kTypeInstrument && (le32(channel + chn::kDriverValue) >> 16) == 2;
}

// Settles the width by the first rule that applies: the plug-in already in the slot, the override,
// the channel's type, an earlier filled slot that puts out two or more channels, and last the
// channel's mode. The answer selects the plug-in list, so it also decides what a plug-in number
// refers to.
bool SlotInputIsStereo(const uint8_t* header, const uint8_t* channel, int slot) {
    const uint8_t* own = InsertOf(header, channel, slot);
    // An occupied slot answers from its own input format, ahead of the override, so that its
    // stored number is looked up in the matching list.
    if (own != nullptr && I16(own + ins::kPlugin) >= 0) return int8_t(own[ins::kInFormat]) > 1;
    if (g_width_override != 0) return g_width_override > 0;
    if (Stereo(channel)) return true;
    // A mono channel becomes stereo after a mono-to-stereo insert: with such a plug-in in slot 0,
    // slots 1 and up are stereo while slot 0 is judged by its own format.
    for (int s = 0; s < slot; ++s) {
        const uint8_t* before = InsertOf(header, channel, s);
        if (before != nullptr && I16(before + ins::kPlugin) >= 0 && int8_t(before[ins::kOutFormat]) >= 2)
            return true;
    }
    return (ChanFlags(channel) & kChanModeStereo) && channel[chn::kMode] == 1;
}

const uint8_t* PluginListEntry(const AudioConfigSlotInfo& info, const uint8_t* channel, int32_t number,
                               bool stereo, int slot) {
    return EntryAt(ListFor(info, channel, stereo, slot), number);
}
const uint8_t* PluginListEntryForSlot(const AudioConfigSlotInfo& info, const uint8_t* header,
                                      const uint8_t* channel, int32_t number, int slot) {
    return PluginListEntry(info, channel, number, SlotInputIsStereo(header, channel, slot), slot);
}

bool PluginAllowedInSlot(const uint8_t* channel, const uint8_t* entry, int slot) {
    const bool instrument = (EntryFlags(entry) & kEntryInstrument) != 0;
    // Instruments and effects exclude each other: this slot takes nothing but instruments, and the
    // next test keeps them out of the others.
    if (slot == 0 && ChannelIsSoftwareInstrument(channel)) return instrument;
    if (instrument) return false;
    // The recorder's buses take only the effects its model has there.
    if (!RecorderTakesPlugin(channel, I16(entry + ins::kPlugin))) return false;
    return !(TypeOf(channel) == kTypeInstrument && EntrySource(entry) == kSourceCard);
}

// Returns the highest number the slot offers and writes the lowest, starting from the list's
// length and narrowing it by family and channel. The range is coarse: entries inside it can still
// be refused by PluginAllowedInSlot.
int32_t PluginRangeForSlot(const AudioConfigSlotInfo& info, const uint8_t* header, const uint8_t* channel,
                           int32_t* minimum, int slot) {
    const int family = FamilyOf(header), type = TypeOf(channel), kind = Kind(channel);
    const bool stereo = SlotInputIsStereo(header, channel, slot);
    const AudioConfigSlotInfo::List& list = ListFor(info, channel, stereo, slot);
    int32_t count =
        list.first && list.stride >= int32_t(ins::kFixedSize) ? std::max<int32_t>(0, list.count) : 0;
    // These channels cannot widen from mono to stereo. The offer ends at the first entry with more
    // than one output, so the mono list has to hold its mono-output entries first: outputs 1, 1,
    // 1, 2 leave a count of 3.
    if (!stereo && &list == &info.mono &&
        (kind == kTypeOutput || family == kCardFamily ||
         (kind == kTypeInput && (family == 1 || family == 5 || family == 8 || family == 9)))) {
        int32_t n = 0;
        while (n < count && int8_t(EntryAt(list, n)[ins::kOutFormat]) <= 1)
            ++n;
        count = n;
    }
    *minimum = -1;
    if (family == kCardFamily) {
        // The empty branch is deliberate: an instrument's first slot, or a list no longer than the
        // 40 closing entries, keeps its full range.
        if ((slot == 0 && type == kTypeInstrument) || count <= kCardEffects) {
        } else if (slot == 0 && type == kTypeBus) {
            *minimum = count - kCardEffects;
        } else {
            // Other slots lose those same 40 entries: a list of 100 gives 0 to 59.
            count -= kCardEffects;
            if (kind != kTypeTrack && type != kTypeInstrument) {
                int32_t last = -1;
                // Channels other than tracks and mono instruments are cut after the last card
                // effect. Entries of other sources before it remain in range, and with no card
                // effect the count drops to 0.
                for (int32_t n = 0; n < count; ++n)
                    if (EntrySource(EntryAt(list, n)) == kSourceCard) last = n;
                count = last + 1;
            }
        }
    }
    if (family != 0) {
        // Placeholders are trimmed only from the end, since removing one in the middle would
        // renumber the entries after it.
        while (count > 0 && (EntryFlags(EntryAt(list, count - 1)) & kEntryPlaceholder))
            --count;
        const uint8_t* own = InsertOf(header, channel, slot);
        const uint8_t* current = own ? EntryAt(list, I16(own + ins::kPlugin)) : nullptr;
        // When the slot itself holds a placeholder, one trimmed entry is brought back so that the
        // range does not end short of it.
        if (current != nullptr && (EntryFlags(current) & kEntryPlaceholder) && count < list.count) ++count;
    }
    int32_t maximum = count - 1;
    // A slot holding a number past the offer keeps it choosable one above the last.
    const uint8_t* own = InsertOf(header, channel, slot);
    if (own != nullptr && I16(own + ins::kPlugin) > maximum) maximum += 1;
    return maximum;
}

std::string PluginFormatText(const uint8_t* entry, int family) {
    if (family == 3) return {};
    const int in = int8_t(entry[ins::kInFormat]), out = int8_t(entry[ins::kOutFormat]);
    // Instruments of native families are described by output alone; other entries show both sides,
    // so 1 in and 2 out gives "(m/s)" and 2 in and 6 out gives "(s/6)". An unset format gives no
    // text.
    if ((EntryFlags(entry) & kEntryInstrument) && AudioFamilyIsNative(family))
        return out > 2 ? "M-Cha" : out < 2 ? "Mono" : "Stereo";
    if (in < 1 || out < 1) return {};
    return std::string{'(', WidthLetter(in), '/', WidthLetter(out), ')'};
}

// Writes the inclusive bounds of a choice and returns whether there is anything to pick. The
// maximum is not written when a record is null, the choice is unknown or the family has no plug-in
// information, so callers must not read it after such a failure.
bool AudioStripChoiceRange(AudioStripChoice choice, const uint8_t* header, const uint8_t* channel, int slot,
                           int32_t* minimum, int32_t* maximum) {
    if (header == nullptr || channel == nullptr) return false;
    *minimum = -1;
    switch (choice) {
    case kChoiceInput: {
        Span spans[2];
        int total = SpanTotal(spans, InputSpans(header, channel, spans));
        if (Kind(channel) == kTypeAux)
            ForEachInstrumentOutputs(header, Stereo(channel), total, [&](const InstrumentOutputs& o) {
                total += o.count;
                return false;
            });
        *maximum = total - 1;
        return total > 0;
    }
    case kChoiceOutput: {
        Span spans[2];
        const int total = SpanTotal(spans, OutputSpans(header, channel, spans));
        // Surround sits below "no output" as -2, which leaves the numbers from 0 on free for the
        // spans. It alone makes the choice usable: with no outputs the range is -2 to -1.
        if (SurroundOffered(header, channel)) *minimum = -2;
        *maximum = total - 1;
        return total > 0 || *minimum == -2;
    }
    case kChoiceEqType: {
        const int family = FamilyOf(header), count = EqTypeCount(family);
        int first = 0;
        while (first < count && (EqTypeFlags(family, first) & 0x20))
            ++first;
        *minimum = first - 1;
        *maximum = count - 1;
        return count > first;
    }
    case kChoiceDestination: {
        Span spans[4];
        const int total = SpanTotal(spans, DestinationSpans(header, channel, spans));
        *maximum = total - 1;
        return total > 0;
    }
    case kChoicePlugin: {
        AudioConfigSlotInfo info;
        if (!AudioConfigSlotOf(FamilyOf(header), &info)) return false;
        *maximum = PluginRangeForSlot(info, header, channel, minimum, slot);
        return *maximum >= 0;
    }
    }
    return false;
}

// Checks a single value within the range. Inputs, outputs and EQ types pass without a test;
// destinations and plug-ins depend on the record or entry behind the number.
bool AudioStripChoiceAllows(AudioStripChoice choice, const uint8_t* header, const uint8_t* channel, int slot,
                            int32_t value) {
    if (value < 0) return true; // "none" and surround are always choosable when in range
    switch (choice) {
    case kChoiceDestination: {
        const AudioChoiceTarget t = SendDestinationRecord(header, channel, value);
        if (t.type == 0) return false;
        // The channel's own flag rules out outputs of either width and leaves only busses.
        if ((ChanFlags(channel) & kChanOwnBusses) && (t.type & ~kStereo) == kTypeOutput) return false;
        const uint8_t* r = AudioConfigFind(const_cast<uint8_t*>(header), nullptr, t.type, t.index);
        // The number comes from the driver's capacity, which says nothing about configured
        // records, so the record must exist and be marked as a destination.
        return r != nullptr && (ChanFlags(r) & kChanDestination);
    }
    case kChoicePlugin: {
        AudioConfigSlotInfo info;
        if (!AudioConfigSlotOf(FamilyOf(header), &info)) return false;
        const uint8_t* e = PluginListEntryForSlot(info, header, channel, value, slot);
        return e != nullptr && PluginAllowedInSlot(channel, e, slot);
    }
    default:
        return true;
    }
}

std::string AudioStripChoiceText(AudioStripChoice choice, const uint8_t* header, const uint8_t* channel,
                                 int slot, int32_t value, bool short_name) {
    switch (choice) {
    case kChoiceInput: {
        if (value < 0) return "No Input";
        const AudioChoiceTarget t = StripInputTarget(header, channel, value);
        if (t.type != 0) return NameOf(header, t, short_name);
        Span spans[2];
        const int plain = SpanTotal(spans, InputSpans(header, channel, spans));
        const bool stereo = Stereo(channel);
        std::string text = "---";
        ForEachInstrumentOutputs(header, stereo, plain, [&](const InstrumentOutputs& o) {
            // Returning false moves on to the next instrument. The text stays "---" if none covers
            // the value.
            if (value >= o.first + o.count) return false;
            // Numbers count from 1 and begin after the first two outputs. The second value of an
            // instrument, k = 1, reads "4" on a mono channel and "5-6" on a stereo one.
            const int k = value - o.first, n = stereo ? 3 + 2 * k : 3 + k;
            text = AudioChannelDisplayName(header, o.channel, short_name) + " " + std::to_string(n);
            if (stereo) text += "-" + std::to_string(n + 1);
            return true;
        });
        return text;
    }
    case kChoiceOutput:
        // Has to come before the negative test, which would turn -2 into "No Output".
        if (value == -2) return "Surround";
        if (value < 0) return "No Output";
        return NameOf(header, StripOutputTarget(header, channel, value), short_name);
    case kChoiceEqType:
        return EqTypeName(FamilyOf(header), value, short_name);
    case kChoiceDestination:
        if (value < 0) return "No Send";
        return NameOf(header, SendDestinationRecord(header, channel, value), short_name);
    case kChoicePlugin: {
        if (value < 0) return "--";
        AudioConfigSlotInfo info;
        const uint8_t* e = AudioConfigSlotOf(FamilyOf(header), &info)
                               ? PluginListEntryForSlot(info, header, channel, value, slot)
                               : nullptr;
        if (e == nullptr) {
            // A plug-in the driver no longer lists shows by the name its slot kept.
            const uint8_t* own = InsertOf(header, channel, slot);
            if (own == nullptr) return "--";
            const char* name = reinterpret_cast<const char*>(own + ins::kName);
            // Slot names are limited to 12 bytes and need not end in a zero, so the read is
            // bounded.
            return std::string(name, strnlen(name, 12));
        }
        const char* name = reinterpret_cast<const char*>(e + ins::kName);
        if (short_name) return std::string(name, strnlen(name, 12));
        const int32_t stride = ListFor(info, channel, SlotInputIsStereo(header, channel, slot), slot).stride;
        // The long menu name fills the rest of the entry. A stride that ends before it leaves no
        // room, and the 12-byte name is used instead.
        const size_t room = stride > int32_t(kEntryMenuName) ? size_t(stride) - kEntryMenuName : 0;
        const char* menu = reinterpret_cast<const char*>(e + kEntryMenuName);
        std::string text = room ? std::string(menu, strnlen(menu, room)) : std::string();
        if (text.empty()) text.assign(name, strnlen(name, 12));
        const std::string format = PluginFormatText(e, FamilyOf(header));
        if (!format.empty()) text += " " + format;
        return text;
    }
    }
    return {};
}

// Files one row in the menu tree by its target's type. A row whose target has no record, or whose
// kind has no folder such as a track, goes straight under the root.
void StripChoicePlaceNode(ChoiceMenuNode& root, const uint8_t* header, AudioChoiceTarget t,
                          ChoiceMenuNode node) {
    const uint8_t* r =
        t.type != 0 ? AudioConfigFind(const_cast<uint8_t*>(header), nullptr, t.type, t.index) : nullptr;
    if (!r) {
        root.children.push_back(std::move(node));
        return;
    }
    const int kind = t.type;
    const char* n = reinterpret_cast<const char*>(r + chn::kName + 1);
    const std::string configured(n, strnlen(n, chn::kNameSize - 1));
    // The row's label is added only where it says something the configured name does not.
    // Instruments and Aux channels are left out, as they are filed under their own name.
    if (node.text != configured && kind != kTypeInstrument && kind != kTypeAux && kind != kTypeAux + kStereo)
        node.text = AppendLabelInParens(configured, node.text);
    const char* width = (kind & kStereo) ? "\\Stereo" : "\\Mono";
    std::string folder;
    switch (kind & ~kStereo) {
    case kTypeInput:
        folder = std::string("Input ") + width;
        break;
    case kTypeOutput:
        folder = std::string("Output ") + width;
        break;
    case kTypeBus:
        folder = std::string("Bus ") + width;
        break;
    case kTypeAux:
    case kTypeInstrument: {
        folder = configured;
        const std::string setting = ChannelInstrumentSettingName(FamilyOf(header), r);
        if (!setting.empty()) node.text += "   (" + setting + ")";
        break;
    }
    default:
        break;
    }
    (folder.empty() ? root : ChoiceMenuFolderAt(root, folder)).children.push_back(std::move(node));
}

ChoiceMenuNode StripValueChoiceMenu(AudioStripChoice choice, const uint8_t* header, const uint8_t* channel,
                                    int slot) {
    ChoiceMenuNode root;
    root.folder = true;
    if (!header || !channel ||
        (choice != kChoiceInput && choice != kChoiceOutput && choice != kChoiceDestination))
        return root;
    int32_t minimum = 0, maximum = -1;
    // Without a usable range both bounds become -1, so the loop still produces the "none" row.
    if (!AudioStripChoiceRange(choice, header, channel, slot, &minimum, &maximum)) minimum = maximum = -1;
    int32_t current = -1;
    if (choice == kChoiceDestination) {
        const uint8_t* send =
            AudioConfigFind(const_cast<uint8_t*>(header), const_cast<uint8_t*>(channel), kTypeSend, slot);
        // The send record's destination word.
        current = send ? I16(send + 20) : -1;
    } else {
        current = I16(channel + (choice == kChoiceInput ? chn::kInput : chn::kOutput));
    }
    Span spans[2];
    // Values from here on are instrument outputs. For outputs and destinations the limit lies
    // above the maximum, so that branch is not entered.
    const int plain =
        choice == kChoiceInput ? SpanTotal(spans, InputSpans(header, channel, spans)) : maximum + 1;
    for (int32_t v = std::min(minimum, -1); v <= maximum; ++v) {
        // Below -1 only the minimum itself gets a row: -2 to 3 yields -2, -1, 0, 1, 2 and 3.
        if (v < -1 && v != minimum) continue;
        ChoiceMenuNode node;
        node.value = v;
        node.text = AudioStripChoiceText(choice, header, channel, slot, v, false);
        node.checked = node.current = v == current;
        node.disabled = v >= 0 && !AudioStripChoiceAllows(choice, header, channel, slot, v);
        if (v < 0) {
            // "None" and surround name no record, so they stay at the top level.
            root.children.push_back(std::move(node));
            continue;
        }
        if (choice == kChoiceInput && v >= plain) {
            // An instrument's further outputs go under that instrument's channel.
            const uint8_t* owner = nullptr;
            ForEachInstrumentOutputs(header, Stereo(channel), plain, [&](const InstrumentOutputs& o) {
                if (v >= o.first + o.count) return false;
                owner = o.channel;
                return true;
            });
            if (owner) {
                // The instrument's loaded setting names its outputs.
                const std::string setting = ChannelInstrumentSettingName(FamilyOf(header), owner);
                if (!setting.empty()) node.text += "   (" + setting + ")";
                ChoiceMenuFolderAt(root, AudioChannelDisplayName(header, owner, false))
                    .children.push_back(node);
                continue;
            }
        }
        const AudioChoiceTarget t = choice == kChoiceInput    ? StripInputTarget(header, channel, v)
                                    : choice == kChoiceOutput ? StripOutputTarget(header, channel, v)
                                                              : SendDestinationRecord(header, channel, v);
        StripChoicePlaceNode(root, header, t, std::move(node));
    }
    // Runs after the last row is placed, because only then is it known which folders hold a single
    // entry.
    ChoiceMenuCollapseSingle(root);
    return root;
}

// Records which instrument output an Aux input value stands for, since the value alone shifts when
// instruments change. The channel's input number is not written here. Returns true where there is
// nothing to store, as for a channel that is absent or not an Aux, and false only if the record
// could not be put.
bool StripInputStoreSource(int family, int type, int index, int32_t value) {
    uint8_t* header = AudioConfigBlockOfFamily(family);
    uint8_t* channel = header ? AudioConfigFind(header, nullptr, type, index) : nullptr;
    if (channel == nullptr || Kind(channel) != kTypeAux) return true;
    Span spans[2];
    const int plain = SpanTotal(spans, InputSpans(header, channel, spans));
    const bool stereo = Stereo(channel);
    std::vector<uint8_t> item(size_t(AudioConfigRecordSizeOfType(kTypeKind4)), 0);
    AudioConfigRecordInit(header, item.data(), kTypeKind4, 0);
    bool named = false;
    // Uses the same starting number and width as the range and the menu, so the value finds the
    // instrument the user saw.
    if (value >= plain)
        ForEachInstrumentOutputs(header, stereo, plain, [&](const InstrumentOutputs& o) {
            if (value >= o.first + o.count) return false;
            const int k = value - o.first;
            // Cannot be null: the walk skips instruments without a filled first slot.
            const uint8_t* slot = InsertOf(header, o.channel, 0);
            platform::put_le16(item.data() + auxsrc::kKind, auxsrc::kInstrumentOutput);
            platform::put_le16(item.data() + auxsrc::kChannelType, uint16_t(TypeOf(o.channel)));
            platform::put_le16(item.data() + auxsrc::kChannelIndex, uint16_t(I16(o.channel + rec::kIndex)));
            // Outputs are stored from 0, whereas the text counts from 1: stereo k = 1 stores 4 and
            // reads "5-6", mono k = 1 stores 3 and reads "4".
            platform::put_le16(item.data() + auxsrc::kOutput, uint16_t(stereo ? 2 + 2 * k : 2 + k));
            // Keeps the plug-in's identifying bytes, which AudioAuxSourceLookup compares to notice
            // that another one has taken the slot.
            std::memcpy(item.data() + auxsrc::kWords, slot + ins::kSource, 12);
            named = true;
            return true;
        });
    uint8_t* old = AudioConfigSubItem(channel, kTypeKind4, 0);
    if (!named) {
        // A plain input: an item already there goes back to its initial state.
        if (old != nullptr) std::memset(old + auxsrc::kKind, 0, item.size() - auxsrc::kKind);
        return true;
    }
    // The header's limit for this item type is raised to at least one before the record is put in;
    // a higher limit is kept.
    if (header[hdr::kMaxItems + uint32_t(kTypeKind4)] < 1) header[hdr::kMaxItems + uint32_t(kTypeKind4)] = 1;
    return AudioConfigPutRecord(header, channel, item.data()) != nullptr;
}

// Resolves an Aux channel's source, trying the stored item before the input number. Only the
// fields of the source found are written, such as plug-in and output for an instrument or index
// for an input, so the caller should initialise the result.
bool AudioAuxSourceLookup(int family, const RoutingTarget* target, AudioAuxSource* out) {
    if (target == nullptr || out == nullptr || target->owner == nullptr) return false;
    uint8_t* header = AudioConfigBlockOfFamily(family);
    auto* aux = const_cast<uint8_t*>(static_cast<const uint8_t*>(target->owner));
    if (header == nullptr) return false;
    if (const uint8_t* item = AudioConfigSubItem(aux, kTypeKind4, 0)) {
        int output = I16(item + auxsrc::kOutput);
        const int kind = I16(item + auxsrc::kKind);
        if (output >= 0 && kind == auxsrc::kInstrumentOutput) {
            // A pair starts on an even output, so a stored 5 becomes 4.
            if (target->stereo || target->pair == 1) output &= ~1;
            const int ctype = I16(item + auxsrc::kChannelType);
            const uint8_t* channel =
                AudioConfigFind(header, nullptr, ctype, I16(item + auxsrc::kChannelIndex));
            const uint8_t* slot = channel ? InsertOf(header, channel, 0) : nullptr;
            const InsertRecord* running = channel ? ChannelSlotInsert(channel, 0) : nullptr;
            PluginInterface* plugin = running ? running->instance : nullptr;
            // Another plug-in in the slot, or one with fewer outputs, feeds nothing.
            if (plugin == nullptr || slot == nullptr || plugin->output_count <= output ||
                std::memcmp(slot + ins::kSource, item + auxsrc::kWords, 12) != 0)
                return false;
            out->type = int16_t(ctype);
            out->plugin = plugin;
            out->output = int16_t(output);
            return true;
        }
        if (output >= 0 && kind == auxsrc::kInput) {
            out->type = kTypeInput;
            out->index = int16_t(output);
            return true;
        }
    }
    // Reached without an item, or with one of another kind or a negative output. A value past the
    // plain inputs and busses finds no span and fails.
    const AudioChoiceTarget t = StripInputTarget(header, aux, target->input);
    if (t.type == 0) return false;
    out->type = int16_t(t.type);
    out->index = int16_t(t.index);
    return true;
}

} // namespace mizar::audio::config
