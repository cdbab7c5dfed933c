#pragma once
// The value choice menus of strip values, as a tree of nodes before they become a popup: the
// plug-in menu of an insert slot ("No effect", a separator, then each offered plug-in under a path
// of format, source and category). GUI thread.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::audio::config {

struct ChoiceMenuNode {
    std::string text;
    int32_t value = 0;
    bool folder = false, separator = false, checked = false, disabled = false, current = false;
    std::vector<ChoiceMenuNode> children;
};

// "label  (text)": a channel's configured name with the name drawn for it.
std::string AppendLabelInParens(const std::string& label, const std::string& text);
// The submenu path of a plug-in list entry: format ("Mono", "Mono->Stereo", "Stereo", "Multi
// Channel", "2->4" ...; none on family 3), source on native families ("Mizar", "VST", "DSP",
// "Direct Show") and the category when there is one, joined by '\'.
std::string PluginMenuPath(const uint8_t* entry, int family, const std::string& category);
// The plug-in menu of a slot (the range the slot offers, the current number checked); instruments
// keep their list order, other plug-ins are sorted by name ignoring case inside each folder.
ChoiceMenuNode InsertPluginMenu(const uint8_t* channel, int slot);
// The folder at a path of names joined by '\' below `root`, made where missing.
ChoiceMenuNode& ChoiceMenuFolderAt(ChoiceMenuNode& root, const std::string& path);
// Folders whose only entry is a folder take that folder's entries.
void ChoiceMenuCollapseSingle(ChoiceMenuNode& node);
// The node of a value, null when the menu has none.
const ChoiceMenuNode* ChoiceMenuFind(const ChoiceMenuNode& root, int32_t value);

} // namespace mizar::audio::config
