#include "app/help_menu.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/platform/texts.h"
#include "app/startup.h"
#include "platform/gui/help.h"

namespace mizar::app {

namespace {

constexpr size_t kMaxHelpFiles = 100;
constexpr const char* kHelpFolder = "Mizar Help/";
constexpr const char* kDefaultKey = "mizar";
constexpr int kChosenEntry = 99;

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char* language_name(int language) {
    static const char* const kNames[] = {"English", "English", "English", "German", "Japanese", "French",
                                         "Dutch",   "Spanish", "Italian", "Norwegian", "Chinese"};
    return language >= 0 && language <= 10 ? kNames[language] : "English";
}

void add_matching(const std::string& folder, const std::string& language, const char* extension) {
    HelpFiles& h = HelpFileList();
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
    // A stable order: the directory's own is the file system's whim.
    std::sort(names.begin(), names.end());
    const std::string tail = lower(" " + language + "." + extension);
    for (const std::string& name : names) {
        if (h.entries.size() >= kMaxHelpFiles) return;
        const std::string l = lower(name);
        if (l.size() <= tail.size() || l.compare(l.size() - tail.size(), tail.size(), tail) != 0) continue;
        const std::string key = name.substr(0, name.find(' '));
        const bool listed = std::any_of(h.entries.begin(), h.entries.end(), [&](const HelpEntry& x) {
            return lower(x.title.substr(0, x.title.find(' '))) == lower(key);
        });
        if (listed) continue;
        if (lower(key) == kDefaultKey) h.default_index = int(h.entries.size());
        h.entries.push_back({folder + name, key + " Help"});
    }
}

} // namespace

HelpFiles& HelpFileList() {
    static HelpFiles h;
    return h;
}

void BuildHelpFileList(const std::string& folder, const std::string& language) {
    HelpFiles& h = HelpFileList();
    if (h.built) return;
    h.built = true;
    for (const std::string& lang : {language, std::string("English")})
        for (const char* ext : {"HLP", "CHM", "html"}) add_matching(folder, lang, ext);
}

const HelpEntry* FindHelpFile(int index) {
    HelpFiles& h = HelpFileList();
    if (!h.built) BuildHelpFileList(Shell().programFolder + kHelpFolder, language_name(LanguageBase() / 100));
    if (index < 0) index = h.default_index;
    return index >= 0 && index < int(h.entries.size()) ? &h.entries[size_t(index)] : nullptr;
}

int MenuSearchHelp(int parameter) {
    const HelpEntry* e = FindHelpFile((parameter & 0xFF) == kChosenEntry ? HelpFileList().chosen : -1);
    if (!e) return 0;
    if (parameter & 0x300) return 1;
    return gui::WinHelp(Shell().frameWindow, e->path, gui::HELP_CONTENTS, 0) ? 1 : 0;
}

int MenuHowToUseHelp() {
    const HelpEntry* e = FindHelpFile(-1);
    return e && gui::WinHelp(Shell().frameWindow, e->path, gui::HELP_CONTENTS, 0) ? 1 : 0;
}

} // namespace mizar::app
