/*
 * Builds the plug-in menu of an insert slot as a tree of folders, entries and separators. Each
 * plug-in in the slot's range is turned into an entry and filed under a path made of its channel
 * format, its source and its category, with folders created on the way. When the tree is full,
 * needless folder levels are folded away, and a finished tree can be searched by value.
 */
#include "audio/mixer/choice_menu.h"

#include <algorithm>
#include <cctype>

#include "audio/engine/driver_slots.h"
#include "audio/engine/insert_slots.h"
#include "audio/mixer/insert_slots.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

using platform::le16;
using platform::le32;

namespace {

constexpr int kRecorderFamily = 3;

std::string Lower(const std::string& s) {
    std::string l = s;
    for (char& c : l)
        c = char(std::tolower(uint8_t(c)));
    return l;
}

// The order of the tests matters: 3 or more outputs win whatever the inputs, and 0 with 0 counts
// as mono. Two inputs with one output fall through to "2->1".
std::string FormatPart(const uint8_t* e) {
    int in = int8_t(e[pdesc::kInputs]), out = int8_t(e[pdesc::kOutputs]);
    if (in == 0 && out == 0) in = out = 1;
    const bool instrument = le32(e + pdesc::kFlags) & kPluginInstrument;
    if (out >= 3) return "Multi Channel";
    if (in <= 1 && out <= 1) return "Mono";
    if (in <= 1 && out == 2) return instrument ? "Stereo" : "Mono->Stereo";
    if (in == 2 && out == 2) return "Stereo";
    return std::to_string(in % 10) + "->" + std::to_string(out % 10);
}

std::string SourcePart(uint32_t source) {
    if (source == kVendorBuiltin || source == kVendorHelper) return "Mizar";
    if (source == kVendorVst) return "VST";
    if (source == kVendorCard) return "DSP";
    if (source == kVendorDirectX) return "Direct Show";
    return {};
}

// Finds or makes each folder along a path split at backslashes; empty parts are skipped, so an
// empty path gives the root. The reference points into a children vector and holds only until that
// vector changes.
ChoiceMenuNode& FolderAt(ChoiceMenuNode& root, const std::string& path) {
    ChoiceMenuNode* at = &root;
    size_t from = 0;
    while (from < path.size()) {
        size_t end = path.find('\\', from);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(from, end - from);
        from = end + 1;
        if (part.empty()) continue;
        auto it = std::find_if(at->children.begin(), at->children.end(),
                               [&](const ChoiceMenuNode& n) { return n.folder && n.text == part; });
        if (it == at->children.end()) {
            ChoiceMenuNode folder;
            folder.text = part;
            folder.folder = true;
            at->children.push_back(folder);
            // push_back may move the elements, so the iterator is taken anew.
            it = at->children.end() - 1;
        }
        at = &*it;
    }
    return *at;
}

// Goes in front of the first entry with a greater name, ignoring case, so equal names keep their
// order of arrival. Folders and separators are not compared.
void InsertSortedByName(ChoiceMenuNode& folder, ChoiceMenuNode node) {
    const std::string key = Lower(node.text);
    auto at = std::find_if(folder.children.begin(), folder.children.end(), [&](const ChoiceMenuNode& n) {
        return !n.folder && !n.separator && Lower(n.text) > key;
    });
    folder.children.insert(at, std::move(node));
}

} // namespace

ChoiceMenuNode& ChoiceMenuFolderAt(ChoiceMenuNode& root, const std::string& path) {
    return FolderAt(root, path);
}

std::string AppendLabelInParens(const std::string& label, const std::string& text) {
    return label + "  (" + text + ")";
}

// Empty parts add no level. In a native family other than the recorder's, a stereo VST effect of
// category "Delay" gets "Stereo\VST\Delay".
std::string PluginMenuPath(const uint8_t* e, int family, const std::string& category) {
    if (!e) return {};
    std::string path = family == kRecorderFamily ? std::string() : FormatPart(e);
    auto join = [&](const std::string& part) {
        if (part.empty()) return;
        if (!path.empty()) path += '\\';
        path += part;
    };
    if (AudioFamilyIsNative(family)) join(SourcePart(le32(e + pdesc::kVendor)));
    join(category);
    return path;
}

ChoiceMenuNode InsertPluginMenu(const uint8_t* channel, int slot) {
    ChoiceMenuNode root;
    root.folder = true;
    uint8_t* block = nullptr;
    const int family = ChannelFamily(channel, &block);
    AudioConfigSlotInfo info;
    if (family < 0 || !AudioConfigSlotOf(family, &info)) return root;
    const AudioDriverSlot* driver = AudioDriverSlotByFamily(family);
    int32_t minimum = -1;
    const int32_t maximum = PluginRangeForSlot(info, block, channel, &minimum, slot);
    const uint8_t* own = AudioConfigFind(block, const_cast<uint8_t*>(channel), kTypeInsert, slot);
    // Without an insert record the current value is -1, so a no-effect entry of that value is the
    // one checked.
    const int current = own ? int16_t(le16(own + ins::kPlugin)) : -1;
    InsertMenus().building_menu = true;
    for (int32_t v = minimum; v <= maximum; ++v) {
        ChoiceMenuNode node;
        node.value = v;
        node.checked = node.current = v == current;
        const uint8_t* e = v >= 0 ? PluginListEntryForSlot(info, block, channel, v, slot) : nullptr;
        if (v < 0) {
            node.text = kNoEffectText;
            root.children.push_back(node);
            ChoiceMenuNode separator;
            separator.separator = true;
            root.children.push_back(separator);
            continue;
        }
        if (!e) continue;
        node.text = PluginDescriptorLongName(e);
        if (node.text.empty()) node.text = PluginDescriptorShortName(e);
        const std::string suffix = PluginFormatText(e, family);
        if (!suffix.empty() && !PluginFitsSlot(channel, slot, e)) node.text += "  *" + suffix;
        node.disabled = !PluginAllowedInSlot(channel, e, slot);
        // A registry number past the category list, or a missing driver, gives an empty category
        // and so no folder level for it.
        const size_t registry = size_t(uint16_t(le16(e + pdesc::kRegistry)));
        const std::string category =
            driver && registry < driver->plugin_categories.size() ? driver->plugin_categories[registry] : "";
        ChoiceMenuNode& folder = FolderAt(root, PluginMenuPath(e, family, category));
        if (le32(e + pdesc::kFlags) & kPluginInstrument)
            folder.children.push_back(node);
        else
            InsertSortedByName(folder, node);
    }
    InsertMenus().building_menu = false;
    ChoiceMenuCollapseSingle(root);
    return root;
}

// Works from the innermost folders outward. A folder whose only child is a folder takes over that
// child's content, and the child's name is dropped: "Stereo" holding only "VST" then lists the
// plug-ins itself.
void ChoiceMenuCollapseSingle(ChoiceMenuNode& node) {
    for (ChoiceMenuNode& c : node.children)
        ChoiceMenuCollapseSingle(c);
    while (node.folder && node.children.size() == 1 && node.children[0].folder) {
        // The list is moved out first, since assigning to node.children destroys the child that
        // owns it.
        std::vector<ChoiceMenuNode> inner = std::move(node.children[0].children);
        node.children = std::move(inner);
    }
}

// Searches depth first and returns the first match, or null. Folders and separators do not match,
// even if their value equals the one sought. The pointer refers into the tree, so it must not
// outlive it.
const ChoiceMenuNode* ChoiceMenuFind(const ChoiceMenuNode& root, int32_t value) {
    for (const ChoiceMenuNode& c : root.children) {
        if (c.folder) {
            if (const ChoiceMenuNode* f = ChoiceMenuFind(c, value)) return f;
        } else if (!c.separator && c.value == value) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace mizar::audio::config
