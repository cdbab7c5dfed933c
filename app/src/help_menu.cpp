/*
 * Builds the list of help files for the program's language once, on the first request, and serves
 * the help menu from it. FindHelpFile scans the help folder if that has not been done and answers
 * an entry by index, or the default entry for a negative index. HelpFileMenuItems turns the
 * entries into menu items and leaves the index of the accepted one in MenuGeneratedItemIndex,
 * which MenuSearchHelp then reads to open that file.
 */
#include "app/help_menu.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <system_error>

#include "app/platform/texts.h"
#include "app/startup.h"
#include "platform/gui/help_window.h"

namespace mizar::app {

namespace {

constexpr size_t kMaxHelpFiles = 100;
constexpr const char* kHelpFolder = "Mizar Help/";
constexpr const char* kDefaultKey = "mizar";
constexpr int kChosenEntry = 99;

std::string lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char* language_name(int language) {
    // The first three numbers all give English, and the bound below must follow the table's eleven
    // names. A language base of 300 arrives here as 3 and gives German.
    static const char* const kNames[] = {"English", "English", "English", "German",    "Japanese", "French",
                                         "Dutch",   "Spanish", "Italian", "Norwegian", "Chinese"};
    return language >= 0 && language <= 10 ? kNames[language] : "English";
}

// The menu's word for help, in the program's language.
std::string help_word() {
    const std::string t = LookupText(MakeTextId('G', 't', 'o'));
    return t.empty() || t == kTextNotFound ? std::string("Help") : t;
}

void add_matching(const std::string& folder, const std::string& language, const char* extension) {
    HelpFiles& h = HelpFileList();
    std::error_code ec;
    std::vector<std::string> names;
    // With the error code given, a folder that cannot be opened yields no names instead of an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
    // A stable order: the directory's own is the file system's whim.
    std::sort(names.begin(), names.end());
    const std::string tail = lower(" " + language + "." + extension);
    for (const std::string& name : names) {
        if (h.entries.size() >= kMaxHelpFiles) return;
        const std::string l = lower(name);
        // The name must be longer than the tail: Mizar German.html matches for German and html,
        // while a file named by the tail alone is passed over.
        if (l.size() <= tail.size() || l.compare(l.size() - tail.size(), tail.size(), tail) != 0) continue;
        const std::string key = name.substr(0, name.find(' '));
        // Titles start with the key and a space, so the text before the first space gives the key
        // back. The first file found for a key wins.
        const bool listed = std::any_of(h.entries.begin(), h.entries.end(), [&](const HelpEntry& x) {
            return lower(x.title.substr(0, x.title.find(' '))) == lower(key);
        });
        if (listed) continue;
        if (lower(key) == kDefaultKey) h.default_index = int(h.entries.size());
        h.entries.push_back({folder + name, key + " " + help_word()});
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
    // The chosen language goes first, so an English file is added only for a key that language
    // lacks; html goes before htm to the same effect.
    for (const std::string& lang : {language, std::string("English")})
        for (const char* ext : {"html", "htm"})
            add_matching(folder, lang, ext);
}

const HelpEntry* FindHelpFile(int index) {
    HelpFiles& h = HelpFileList();
    if (!h.built) BuildHelpFileList(Shell().programFolder + kHelpFolder, language_name(LanguageBase() / 100));
    if (index < 0) index = h.default_index;
    return index >= 0 && index < int(h.entries.size()) ? &h.entries[size_t(index)] : nullptr;
}

int MenuSearchHelp(int parameter) {
    const bool generated = (parameter & 0xFF) == kChosenEntry;
    const int index = MenuGeneratedItemIndex();
    // A generated item names its file; a stale or negative index shows nothing.
    const HelpEntry* e = generated ? (index >= 0 ? FindHelpFile(index) : nullptr) : FindHelpFile(-1);
    if (!e) return 0;
    if (parameter & 0x300) {
        std::error_code ec;
        return !generated || std::filesystem::is_regular_file(e->path, ec) ? 1 : 0;
    }
    // Search Help itself (1) opens the keyword index; every other item the file's contents.
    const uint32_t command = (parameter & 0xFF) == 1 ? gui::HH_KEYWORD_LOOKUP : gui::HH_DISPLAY_TOC;
    return gui::HtmlHelp(Shell().frameWindow, e->path, command) ? 1 : 0;
}

void HelpFileMenuItems(MenuItem& template_item, const MenuItemVisit& visit) {
    // The items' titles live as long as the list (the menus keep the pointer until rebuilt).
    static std::deque<std::string> titles;
    const int before = MenuGeneratedItemIndex();
    for (int n = 0; const HelpEntry* e = FindHelpFile(n); ++n) {
        // A deque grows at its end without moving its strings, so title pointers given out earlier
        // stay good.
        if (size_t(n) >= titles.size()) titles.resize(size_t(n) + 1);
        titles[size_t(n)] = e->title;
        MenuGeneratedItemIndex() = n;
        template_item.title = titles[size_t(n)].c_str();
        if (!visit(template_item)) return; // the lookup keeps the index of the item it found
    }
    MenuGeneratedItemIndex() = before;
}

int MenuHowToUseHelp() {
    return gui::HelpOnHelp(Shell().frameWindow) ? 1 : 0;
}

} // namespace mizar::app
