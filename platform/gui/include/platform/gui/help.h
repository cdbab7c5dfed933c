#pragma once
// Help files as local HTML pages shown by the desktop's browser. A help file name of the original
// platform ("Tool.hlp") names the page "Tool.html" in the "Help" folder beside the program; a
// name with a folder keeps its folder.
#include "platform/gui/messages.h"

#include <string>
#include <vector>

namespace mizar::gui {

constexpr uint32_t HELP_CONTEXT = 0x0001;
constexpr uint32_t HELP_QUIT = 0x0002;
constexpr uint32_t HELP_CONTENTS = 0x0003;

std::string HelpPagePath(const std::string& help_file);
// Opens the page with xdg-open, started from an argument vector without a shell and not waited
// for. Every command opens the page itself (there are no topics); HELP_QUIT does nothing. False
// when the page is missing or the opener could not start.
bool WinHelp(HWND window, const std::string& help_file, uint32_t command, uintptr_t data);

// Test support: called with the argument vector instead of starting a program (null: off); its
// answer is WinHelp's. The page need not exist.
using HelpOpener = bool (*)(const std::vector<std::string>& argv);
void SetHelpOpenerForTest(HelpOpener opener);

} // namespace mizar::gui
