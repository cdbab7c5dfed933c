#pragma once
// Localized texts. Every user-visible text is a key:text line of a TEXT resource, one resource per
// text group and language (number = 100 x language + group), and is named in code by a TextId:
// 0xFF, the group, then the two key characters (0xFF4B6961 is group 'K', key "ia"). A lookup
// answers the text in the language chosen at start-up and falls back to English. GUI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/platform/handles.h"

namespace mizar::app {

using TextId = uint32_t;

// Any 32-bit value of 0xFF000000 or more is a TextId; smaller values are literal strings.
constexpr bool IsTextId(uint32_t v) {
    return v >= 0xFF000000u;
}
constexpr TextId MakeTextId(uint8_t group, char k1, char k2) {
    return 0xFF000000u | (uint32_t(group) << 16) | (uint32_t(uint8_t(k1)) << 8) | uint8_t(k2);
}
constexpr uint8_t TextGroupOf(TextId id) {
    return uint8_t(id >> 16);
}

constexpr uint8_t kTextGroupModule = 128; // texts of a control-surface module, in its own file
constexpr uint8_t kTextGroupDefault = 129;
constexpr const char* kTextNotFound = " Text not found! ";
constexpr const char* kTextNotFoundAlert = "[3][Text not found.|Check Text Resource for|ID '%%'][OK]";
constexpr const char* kModuleTextNotFound = "Text not found (no Module)";
constexpr uint32_t kTextNotFoundAlertInterval = 10000; // ms

// Language numbers (the hundreds digit of the resource numbers). 0 and 1 mean "not chosen".
enum Language : int {
    kLanguageEnglish = 2,
    kLanguageGerman = 3,
    kLanguageJapanese = 4,
    kLanguageFrench = 5,
    kLanguageDutch = 6,
    kLanguageSpanish = 7,
    kLanguageItalian = 8,
    kLanguageNorwegian = 9,
    kLanguageChinese = 10,
};

// The text of a key in the current language (English when the language has none). Never null: a
// missing key answers kTextNotFound, after an alert at most once every 10 s. The string stays
// valid for the life of the program.
const char* LookupText(TextId id);
// The items of a list text (a key whose text is empty, each item after a 0x0B): the strings after
// the key's line up to the next key line or the block's end. Empty when the key is missing.
std::vector<std::string> LookupTextList(TextId id);
// A name list of selected entries of a list text, as popups keep it: one leading zero byte, then
// each name ended by a zero byte. `entries` ends at the first negative number; an entry the list
// lacks reads "-". `maximum` (when given) gets the count - 1.
std::string BuildNameListFromTexts(TextId list, const int16_t* entries, int32_t* maximum = nullptr);
// The name at `index` of such a name list, "" past its end.
std::string NameListEntry(const std::string& list, int index);
// Text of a literal-or-TextId value: the literal itself, or the looked-up text.
std::string TextOf(const char* literal, TextId id);

// Sets the language base from GetLanguageIndex (start-up step "Get Language Setting").
void InitLanguage();
// language number x 100; 0 before InitLanguage.
uint16_t LanguageBase();
// 2 to 10: the preferences' choice, else the registry value "Language", else the desktop's language.
int GetLanguageIndex();
// The registry value "Language" (4 bytes) under the program key; 0 when missing or outside 0..10.
int ReadRegistryLanguage();
// The language number of a locale name such as "de_DE.UTF-8" (English for unknown ones).
int LanguageOfLocaleName(const std::string& locale);
// The desktop's language: the first of $LANGUAGE, $LC_ALL, $LC_MESSAGES, $LANG that is set.
int DesktopLanguage();

// Loads the TEXT resource of a group in the current language (English fallback) from `module`
// (null: the program), normalises it into a block of zero-terminated strings and stores it in
// *slot (the table slot of group 129 when slot is null). False when no resource exists.
bool LoadTextResource(Handle* slot, void* module, uint32_t group);
// The text of the key in a loaded block, or kTextNotFound (through the not-found alert).
const char* FindTextKey(Handle block, TextId id);
// A resource of the current language, English when that has none; null when neither exists.
Handle LoadLocalizedResource(uint32_t type, uint32_t group);
// A copy of a resource of the current resource module in a new Handle; null when missing.
Handle LoadResourceToHandle(uint32_t type, uint32_t number);
// Turns a raw TEXT resource into the block the lookups read: every CR and every 0x0B becomes a
// zero byte, an LF right after a CR is dropped, and the block ends in a zero byte. In place;
// answers the new length. Texts are UTF-8, whose multi-byte characters never hold these bytes.
uint32_t NormaliseTextBlock(uint8_t* data, uint32_t size);

// The language choice of the preferences (installed by the preferences); 0 when none is installed.
void SetLanguagePreferenceSource(std::function<int()> source);
// Texts of group 0 or 255 whose key starts with a lower-case letter belong to the control-surface
// module layer, which installs this lookup; without one they answer kModuleTextNotFound.
void SetModuleTextLookup(std::function<const char*(TextId)> lookup);

// Test support: forgets the loaded blocks, the language base and the alert time; replaces or adds
// program resources (raw bytes as a resource file holds them); sets the millisecond clock.
void TextsTestReset();
void TextsTestSetResource(uint32_t type, uint32_t number, std::string bytes);
void TextsTestSetClock(std::function<uint32_t()> clock);

} // namespace mizar::app
