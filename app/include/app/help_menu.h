#pragma once
// The Help menu: the help files found beside the program, one of them the default, shown through
// the platform's help layer. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::app {

struct HelpEntry {
    std::string path;  // the file's full path
    std::string title; // its key (the name up to the first blank), a blank and "Help"
};
struct HelpFiles {
    std::vector<HelpEntry> entries; // at most 100
    int default_index = -1;         // the entry whose key is "Mizar"
    bool built = false;
    int chosen = -1; // the entry the help submenu chose last
};
HelpFiles& HelpFileList();
// Builds the list once: the files "<key> <language>.<ext>" of the help folder, the current
// language first, then English; extensions HLP, CHM and the platform's own HTML.
void BuildHelpFileList(const std::string& help_folder, const std::string& language);
// Entry `index`, the default for a negative one; null when there is none.
const HelpEntry* FindHelpFile(int index);
// The Help menu's Search Help (parameter 99: the entry the submenu chose); with 0x100 it asks
// whether there is one (and takes its title). 0 when there is no help to show.
int MenuSearchHelp(int parameter);
int MenuHowToUseHelp();

} // namespace mizar::app
