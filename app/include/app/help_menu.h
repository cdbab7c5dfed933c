#pragma once
// The Help menu: the help files found beside the program, one of them the default, shown through
// the platform's help layer. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "app/menu_items.h"

namespace mizar::app {

struct HelpEntry {
    std::string path;  // the file's full path
    std::string title; // its key (the name up to the first blank), a blank and "Help"
};
struct HelpFiles {
    std::vector<HelpEntry> entries; // at most 100
    int default_index = -1;         // the entry whose key is "Mizar"
    bool built = false;
};
HelpFiles& HelpFileList();
// Builds the list once: the files "<key> <language>.<ext>" of the help folder, the current
// language first, then English; extensions html, then htm (the pages the help window shows).
void BuildHelpFileList(const std::string& help_folder, const std::string& language);
// Entry `index`, the default for a negative one; null when there is none.
const HelpEntry* FindHelpFile(int index);
// The Help menu's Search Help (parameter 1: the default file's keyword index; 99: the contents of
// the help file of the generated item being walked or chosen); with 0x100 it asks whether that
// file exists. 0, and nothing shown, when there is no help file.
int MenuSearchHelp(int parameter);
// The Help menu's generator: one item per help file, titled with the file's title, each walked
// with its entry number as the item index. No help files: no item.
void HelpFileMenuItems(MenuItem& template_item, const MenuItemVisit& visit);
// The help window's own page on using it; needs no help file.
int MenuHowToUseHelp();

} // namespace mizar::app
