#pragma once
// The help window: HTML help pages shown in a window of the program's own, with a contents tree,
// a keyword index, back and forward. A help book is a main page and the local pages it links to.
// GUI thread only.
#include "platform/gui/messages.h"

#include <string>
#include <vector>

namespace mizar::gui {

// Commands of HtmlHelp.
constexpr uint32_t HH_DISPLAY_TOPIC = 0x0000;  // the page itself, the contents beside it
constexpr uint32_t HH_DISPLAY_TOC = 0x0001;    // the main page with the contents tab in front
constexpr uint32_t HH_DISPLAY_INDEX = 0x0002;  // the main page with the index tab in front
constexpr uint32_t HH_KEYWORD_LOOKUP = 0x000D; // the index entry of the keyword (empty: the index)
constexpr uint32_t HH_CLOSE_ALL = 0x0012;

// A topic names its page's full path, with "#anchor" for a part of it.
struct HelpTopic {
    std::string title;
    std::string target;
    int level = 0; // 0 a page, 1 a section of it
};
struct HelpKeyword {
    std::string keyword;
    std::string target;
};
struct HelpBook {
    std::string title;               // the main page's <title>
    std::vector<HelpTopic> contents; // the main page, then the pages it links to, each with its sections
    std::vector<HelpKeyword> index;  // sorted without regard to case
};
// Reads the main page and the local pages it links to (to any depth, each once). Contents: each
// page's <title>, and its <h2 id=...> headings as sections. Index: each page's
// <meta name="keywords" content="a, b"> words and every heading with an id. Empty when the main
// page cannot be read.
HelpBook ReadHelpBook(const std::string& main_page);
// The index entry a keyword finds: an exact match (case ignored), else the first entry that
// begins with it; -1 for none or an empty keyword.
int FindHelpKeyword(const HelpBook& book, const std::string& keyword);

// Shows `file` (an HTML page) in the help window; `keyword` is HH_KEYWORD_LOOKUP's. False, and
// nothing shown, when the page cannot be read or there is no display.
bool HtmlHelp(HWND owner, const std::string& file, uint32_t command, const std::string& keyword = {});
// The help window's own page on how to use it (needs no help file).
bool HelpOnHelp(HWND owner);

// What the help window shows (for the menus' callers and tests).
struct HelpViewState {
    bool shown = false;
    std::string page;    // the full path of the page shown (the built-in page: "")
    std::string anchor;  // the part of it scrolled to
    std::string title;   // the page's <title>
    int tab = 0;         // 0 contents, 1 index
    std::string keyword; // the index tab's keyword field
    bool can_back = false, can_forward = false;
    std::vector<std::string> contents, index; // the titles the two tabs list
};
HelpViewState HelpView();
// Follows a link of the page shown as a click does (relative to the page); an outside address
// (http:, mailto:...) is not followed.
void HelpViewFollow(const std::string& href);
void HelpViewBack();
void HelpViewForward();
// Types into the index tab's keyword field and displays what it finds, as Enter does.
void HelpViewLookUp(const std::string& keyword);
void HelpViewClose();

} // namespace mizar::gui
