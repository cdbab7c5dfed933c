/*
 * Works out the geometry, texts and menus of the header above a plug-in editor, and stores the
 * side-chain choice made there. The size functions are plain arithmetic, while the rest reads
 * channel and insert records in a family's configuration block. ChannelListMap turns a walk over
 * those records into list positions, from which PluginWindowChannelMenu fills its rows.
 * SideChainMenu packs a source into a row value; SideChainChosenValue unpacks that same value,
 * writes it to the insert record and has the drivers updated.
 */
#include "audio/mixer/plugin_header.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/driver_slots.h"
#include "audio/engine/insert_slots.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "audio/mixer/insert_slots.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

namespace {

constexpr int32_t kNarrowHeader = 270, kWideHeader = 360, kLevelLineWidth = 540;
constexpr int32_t kLevelRowHeight = 16, kLevelMargin = 12;
// Where an insert slot keeps its side-chain source.
constexpr uint32_t kSideKind = 144, kSideIndex = 145;

int16_t I16(const uint8_t* p) {
    return int16_t(platform::le16(p));
}
// Gives each of the sixteen channel types one mask bit. Other record types would wrap onto the
// same bits, so the record walks test IsChannelType before using it.
uint32_t Bit(int type) {
    return 1u << (type % 16);
}
int InsertCount(const uint8_t* channel) {
    return std::max<int>(0, I16(channel + chn::kSlotsPerKind + 2 * uint32_t(kTypeInsert)));
}
// A slot is filled only when its insert record exists and carries a plug-in number of zero or
// more. A record with a negative number is an empty slot.
bool SlotHolds(uint8_t* channel, int slot) {
    uint8_t* block = nullptr;
    if (ChannelFamily(channel, &block) < 0) return false;
    const uint8_t* s = AudioConfigFind(block, channel, kTypeInsert, slot);
    return s && I16(s + ins::kPlugin) >= 0;
}

} // namespace

int32_t PluginHeaderMinWidth(bool side_chain_input, int32_t program_count) {
    return side_chain_input && program_count >= 1 ? kWideHeader : kNarrowHeader;
}

// From kLevelLineWidth on, two rows share a line, rounded up: 5 rows take 3 * 16 + 12 = 60 at
// width 540, but 5 * 16 + 12 = 92 at width 539.
int32_t LevelStripHeight(int32_t width, int32_t rows) {
    if (rows <= 0) return 0;
    if (width >= kLevelLineWidth) rows = (rows + 1) / 2;
    return rows * kLevelRowHeight + kLevelMargin;
}

PluginEditorPlace PluginEditorPlaceUnderHeader(int32_t editor_width, int32_t editor_height, int32_t minimum,
                                               int32_t level) {
    PluginEditorPlace p;
    // An editor without a size gets the default place, so callers must expect untouched fields
    // here.
    if (editor_width <= 0 || editor_height <= 0) return p;
    p.top = kPluginHeaderHeight;
    p.bottom = kPluginHeaderHeight + editor_height;
    p.right = editor_width;
    // A narrow editor is centred: width 200 under a minimum of 270 gives inset 35, left 35, right
    // 235 and a window width of 270. An odd difference leaves the spare pixel on the right.
    if (editor_width < minimum) {
        p.inset = (minimum - editor_width) / 2;
        p.left = p.inset;
        p.right = editor_width + p.inset;
    }
    p.window_width = std::max(minimum, editor_width);
    p.window_height = editor_height + kPluginHeaderHeight + std::max(level, 0);
    return p;
}

std::string PluginProgramNumberText(int32_t entry) {
    // Entries count from 0 and are shown from 1 with two digits: 0 gives "PROG 01", 9 gives "PROG
    // 10". A negative entry shows as the first.
    const int32_t shown = std::max(entry, 0) + 1;
    return (shown < 10 ? "PROG 0" : "PROG ") + std::to_string(shown);
}

// Builds a mask of exact types, not of kinds: a mono bit does not admit the stereo type of the
// same kind, which is why the stereo output is added separately.
uint32_t SideChainSourceKinds(int channel_type, bool family_has_aux) {
    const int base = channel_type & ~kStereo;
    const uint32_t stereo_output = Bit(kTypeOutput | kStereo);
    if (family_has_aux)
        return Bit(kTypeTrack) | Bit(kTypeInput) | Bit(kTypeBus) | (base == kTypeOutput ? stereo_output : 0);
    switch (base) {
    case kTypeInput:
        return 0;
    case kTypeOutput:
        return Bit(kTypeTrack) | Bit(kTypeBus) | stereo_output;
    case kTypeBus:
        return Bit(kTypeTrack) | Bit(kTypeBus);
    default:
        return Bit(kTypeTrack);
    }
}

bool ChannelHasPlugin(const uint8_t* channel) {
    if (!channel) return false;
    for (int i = 0; i < InsertCount(channel); ++i)
        if (SlotHolds(const_cast<uint8_t*>(channel), i)) return true;
    return false;
}

// Mode 0 counts the eligible channels, mode 1 turns a list position into a record slot, and mode 2
// does the reverse. With eligible records at slots 4, 7 and 9, mode 0 returns 3, mode 1 with value
// 1 returns 7, and mode 2 with value 9 returns 2. A failed lookup or a bad mode returns -1.
int32_t ChannelListMap(const uint8_t* block, int32_t value, int mode, uint32_t mask) {
    if (!block || mode < 0 || mode > 2) return -1;
    int32_t position = 0;
    for (const uint8_t* r = AudioConfigNextRecord(block, block); r; r = AudioConfigNextRecord(block, r)) {
        const int type = I16(r + rec::kType);
        if (!IsChannelType(type)) continue;
        // A zero mask selects channels by content instead of type: those with at least one filled
        // insert.
        const bool eligible = mask ? (mask & Bit(type)) != 0 : ChannelHasPlugin(r);
        if (!eligible) continue;
        const int32_t index = AudioConfigSlotOf(block, r);
        if (mode == 1 && position == value) return index;
        if (mode == 2 && index == value) return position;
        ++position;
    }
    return mode == 0 ? position : -1;
}

int PluginWindowChannelSlot(const uint8_t* channel, int slot) {
    if (!channel) return 0;
    auto* c = const_cast<uint8_t*>(channel);
    // The requested slot wins while it is filled; otherwise the first filled one is taken. The
    // result 0 can also mean that no slot is filled.
    if (slot >= 0 && slot < InsertCount(channel) && SlotHolds(c, slot)) return slot;
    for (int i = 0; i < InsertCount(channel); ++i)
        if (SlotHolds(c, i)) return i;
    return 0;
}

bool SideChainChosen(uint8_t* channel, int slot, int kind, int index) {
    uint8_t* block = nullptr;
    const int family = ChannelFamily(channel, &block);
    if (family < 0) return false;
    uint8_t* s = AudioConfigFind(block, channel, kTypeInsert, slot);
    // Both bytes must lie inside the record, whose size can vary, so a shorter one is refused
    // before anything is written.
    if (!s || platform::le32(s + rec::kSize) < kSideIndex + 1) return false;
    s[kSideKind] = uint8_t(kind);
    s[kSideIndex] = uint8_t(index);
    // The drivers are told after both bytes are stored, so they do not pick up a new kind with an
    // old index.
    AudioConfigApplyToDrivers(family, 1, nullptr, 2);
    return true;
}

std::string PluginWindowChannelName(const uint8_t* channel) {
    if (!channel || !IsChannelType(I16(channel + rec::kType))) return "Unknown";
    const char* name = reinterpret_cast<const char*>(channel + chn::kName);
    const std::string text(name, strnlen(name, chn::kNameSize));
    return text.empty() ? "Unknown" : text;
}

ChoiceMenuNode PluginWindowChannelMenu(const uint8_t* block, int32_t current_index) {
    ChoiceMenuNode root;
    root.folder = true;
    const int32_t count = ChannelListMap(block, 0, 0, 0);
    for (int32_t n = 0; n < count; ++n) {
        // The row's value is the record slot, not the position in the menu. Each lookup walks the
        // block again from its start.
        const int32_t index = ChannelListMap(block, n, 1, 0);
        ChoiceMenuNode row;
        row.value = index;
        row.text = PluginWindowChannelName(AudioConfigRecordAtSlot(const_cast<uint8_t*>(block), index));
        row.checked = row.current = index == current_index;
        root.children.push_back(row);
    }
    return root;
}

ChoiceMenuNode PluginWindowSlotMenu(const uint8_t* channel, int current_slot) {
    ChoiceMenuNode root;
    root.folder = true;
    uint8_t* block = nullptr;
    if (!channel || ChannelFamily(channel, &block) < 0) return root;
    for (int i = 0; i < InsertCount(channel); ++i) {
        ChoiceMenuNode row;
        row.value = i;
        const uint8_t* s = AudioConfigFind(block, const_cast<uint8_t*>(channel), kTypeInsert, i);
        const std::string name =
            s && I16(s + ins::kPlugin) >= 0 ? PluginDescriptorShortName(s) : std::string();
        // Empty slots stay in the menu under their number counted from 1, so slot 2 shows as
        // "Insert 3".
        row.text = name.empty() ? "Insert " + std::to_string(i + 1) : name;
        row.checked = row.current = i == current_slot;
        root.children.push_back(row);
    }
    return root;
}

ChoiceMenuNode SideChainMenu(const uint8_t* channel, int slot) {
    ChoiceMenuNode root;
    root.folder = true;
    uint8_t* block = nullptr;
    const int family = channel ? ChannelFamily(channel, &block) : -1;
    if (family < 0) return root;
    const uint8_t* s = AudioConfigFind(block, const_cast<uint8_t*>(channel), kTypeInsert, slot);
    // Kind and index are joined as in the row values below: kind 2 with index 5 is 0x205, or 517.
    // A record too short for them reads as no source.
    const int current =
        s && platform::le32(s + rec::kSize) > kSideIndex ? (s[kSideKind] << 8 | s[kSideIndex]) : 0;
    ChoiceMenuNode none;
    none.text = "None";
    none.value = -1;
    none.checked = none.current = current == 0;
    root.children.push_back(none);
    const AudioDriverSlot* driver = AudioDriverSlotByFamily(family);
    const bool aux = driver && driver->counts[kListAux] > 0;
    const uint32_t mask = SideChainSourceKinds(I16(channel + rec::kType), aux);
    for (const uint8_t* r = AudioConfigNextRecord(block, block); r; r = AudioConfigNextRecord(block, r)) {
        const int type = I16(r + rec::kType);
        if (!IsChannelType(type) || !(mask & Bit(type))) continue;
        const int index = I16(r + rec::kIndex);
        // Index 0 marks the start of another type's numbering. The size test keeps a separator
        // from directly following "None".
        if (index == 0 && root.children.size() > 1) {
            ChoiceMenuNode separator;
            separator.separator = true;
            root.children.push_back(separator);
        }
        ChoiceMenuNode row;
        row.text = PluginWindowChannelName(r);
        row.value = int32_t(((type - kTypeTrack) & 7) << 8 | (index & 0xff));
        row.checked = InsertCount(r) > 0;
        row.current = row.value == current && current != 0;
        const int header_count = I16(block + hdr::kKindCounts + 2 * uint32_t(type & 15));
        row.disabled = (type & ~kStereo) == kTypeAux || index >= header_count;
        root.children.push_back(row);
    }
    return root;
}

bool SideChainChosenValue(uint8_t* channel, int slot, int32_t value) {
    // The "None" row's -1 is stored as kind 0 and index 0, which SideChainMenu reads back as no
    // source. A value of 517 splits into kind 2 and index 5.
    if (value < 0) return SideChainChosen(channel, slot, 0, 0);
    return SideChainChosen(channel, slot, (value >> 8) & 7, value & 0xff);
}

} // namespace mizar::audio::config
