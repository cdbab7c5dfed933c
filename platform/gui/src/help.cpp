/*
 * Turns a help request into the path of an HTML page and hands that page to xdg-open as a detached
 * process, or to an opener set through SetHelpOpenerForTest.
 */
#include "platform/gui/help.h"

#include "platform/core/paths.h"
#include "platform/core/process.h"

#include <sys/stat.h>

namespace mizar::gui {
namespace {

HelpOpener& test_opener() {
    static HelpOpener o = nullptr;
    return o;
}

} // namespace

std::string HelpPagePath(const std::string& help_file) {
    std::string path = help_file;
    for (char& c : path)
        if (c == '\\') c = '/';
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // The dot must follow the last slash, so DOCS.OLD\MIX keeps its folder name and becomes
    // DOCS.OLD/MIX.html, while a bare MIX.HLP becomes MIX.html in the program's Help folder.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
    path += ".html";
    if (path.find('/') == std::string::npos)
        path = platform::JoinPath(platform::ProgramDirectory() + "Help", path);
    return path;
}

bool WinHelp(HWND, const std::string& help_file, uint32_t command, uintptr_t) {
    if (command == HELP_QUIT) return true;
    const std::vector<std::string> argv{"xdg-open", HelpPagePath(help_file)};
    // A set opener is asked before the file test, so it receives the arguments even when the page
    // does not exist.
    if (HelpOpener o = test_opener()) return o(argv);
    struct stat st {};
    if (stat(argv[1].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return platform::StartDetachedProcess(argv);
}

void SetHelpOpenerForTest(HelpOpener opener) {
    test_opener() = opener;
}

} // namespace mizar::gui
