/*
 * Builds the list of channels an audio object can be set to. It walks the config block of the
 * object's family and turns each channel record into an entry with a folder, a text and state
 * flags, after a fixed "Off" entry. Separators and the "Others" subfolder depend on the records
 * met before, so the block's order matters.
 */
#include "audio/mixer/channel_menu.h"

#include <cstring>

#include "audio/mixer/config/config_block.h"
#include "audio/mixer/io_labels.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

using platform::le16;
using platform::le32;

namespace {

constexpr uint32_t kObjChannel = 142, kObjFamily = 147;

int16_t I16(const uint8_t* p) {
    return int16_t(le16(p));
}

std::string FolderOf(int type, int family) {
    static const char* const kNames[] = {"Track ",  "Input ", "Aux ",   "Instrument ",
                                         "Output ", "Bus ",   "Master "};
    const int kind = (type & ~kStereo) - kTypeTrack;
    std::string name = kind >= 0 && kind < 7 ? kNames[kind] : "";
    // Busses of the hardware families carry effects.
    if (type == kTypeBus || type == kTypeBus + kStereo)
        if (family == 2 || family == 3 || family == 7) name = "Effect ";
    if (type & kStereo) name += "Stereo";
    return name;
}

std::string ConfiguredName(const uint8_t* channel) {
    // The text starts after the field's first byte, and strnlen bounds it should no zero follow.
    const char* name = reinterpret_cast<const char*>(channel + chn::kName + 1);
    return std::string(name, strnlen(name, chn::kNameSize - 1));
}

} // namespace

std::vector<ChannelMenuEntry> AudioObjectChannelMenuEntries(const uint8_t* object) {
    std::vector<ChannelMenuEntry> entries;
    if (object == nullptr) return entries;
    const int family = object[kObjFamily];
    uint8_t* header = AudioConfigBlockOfFamily(family);
    const int current = I16(object + kObjChannel);
    entries.push_back({"", "", "Off", 0, false, false, current == 0, false});
    if (header == nullptr) return entries;
    int last_type = -1;
    bool stereo_met = false, first_of_folder = true;
    uint32_t first_instrument_kind = 0;
    bool instrument_met = false;
    for (uint8_t* r = AudioConfigNextRecord(header, header); r && I16(r + rec::kType) >= 0;
         r = AudioConfigNextRecord(header, r)) {
        const int type = I16(r + rec::kType);
        if (!IsChannelType(type) || le32(r + rec::kSize) < chn::kTable) continue;
        ChannelMenuEntry e;
        e.folder = FolderOf(type, family);
        if (type != last_type) {
            first_of_folder = true;
            last_type = type;
        }
        // Worked out before stereo_met is set, so only the first entry of the first stereo folder
        // gets it here.
        e.separator_before = first_of_folder && (type & kStereo) && !stereo_met;
        if (type & kStereo) stereo_met = true;
        first_of_folder = false;
        if ((type & ~kStereo) == kTypeInstrument) {
            // The first instrument sets the reference kind; those of another kind go to "Others".
            const uint32_t sub = le32(r + chn::kDriverValue) >> 16;
            if (!instrument_met) first_instrument_kind = sub, instrument_met = true;
            if (sub != first_instrument_kind) e.subfolder = "Others";
        }
        const std::string configured = ConfiguredName(r), shown = AudioChannelDisplayName(header, r, false);
        // A differing display name is added in parentheses: "Audio 1" shown as "Lead" becomes
        // "Audio 1  (Lead)".
        e.text = shown.empty() || shown == configured ? configured : configured + "  (" + shown + ")";
        // Slot plus 1 matches the number the object stores, which leaves 0 for "Off".
        e.value = AudioConfigSlotOf(header, r) + 1;
        const int capacity = I16(header + hdr::kCapacities + 2 * uint32_t(type - kTypeTrack));
        // Indexes start at 0, so with a capacity of 8 index 7 is still enabled and 8 is not.
        e.disabled = I16(r + rec::kIndex) >= capacity;
        e.checked = int8_t(r[chn::kUse]) > 0;
        e.current = e.value == current;
        entries.push_back(e);
    }
    // The separator after "Off".
    if (entries.size() > 1) entries[1].separator_before = true;
    return entries;
}

} // namespace mizar::audio::config
