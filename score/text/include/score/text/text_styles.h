#pragma once
// Text styles: song objects of the text-style table (100-byte records naming a font, a size and a
// face), the twelve built-in system styles, font references (styles that stand for one font), and
// the list of installed fonts the styles' font names are matched against. The list is given by
// the window layer (the desktop's font families); with none, a one-entry list stands in.
// GUI thread only, current song.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "song/arena.h"
#include "song/layout.h"

namespace mizar::score {

constexpr uint32_t kTableTextStyles = song::kTableScoreB;
constexpr int32_t kTextStyleSize = 100;

namespace tstyle {
constexpr size_t kSize = 0, kValueA = 8, kValueB = 10, kName = 14, kNameSize = 24, kSample = 38,
                 kSampleSize = 14;
constexpr size_t kFont = 52, kFontSize = 32, kFontIndex = 84, kReferenceIndex = 86, kPoints = 88, kFace = 90;
constexpr size_t kFlags = 92;
constexpr uint16_t kSystem = 0x01, kFontReference = 0x02, kInUse = 0x08;
constexpr uint8_t kBold = 0x01, kItalic = 0x02, kUnderline = 0x04, kOutline = 0x08, kShadow = 0x10,
                  kCircled = 0x40, kBoxed = 0x80;
} // namespace tstyle

constexpr int kDefaultTextStyles = 12;
constexpr const char* kNoFontsEntry = "NO MEMORY";
constexpr const char* kAlertSystemStyleName = "[1][System Text Styles cannot|be renamed.][Cancel]";
constexpr const char* kAlertReferenceName = "[1][Font References cannot|be renamed.][Cancel]";
constexpr const char* kAlertFontsMissing = "[1][Some Text Fonts are missing or not|displayable. You can "
                                           "replace Fonts|globally in the Text Style Window.][OK]";
constexpr int kMsgTextStylesChanged = 538;

// The installed fonts, sorted by name (a '#' marker for fonts that are not scalable).
struct InstalledFont {
    std::string name;
    bool scalable = true;
};
void SetInstalledFonts(std::vector<InstalledFont> fonts);
const std::vector<InstalledFont>& InstalledFontList();
// The start-up's list of the desktop's font families for the score's text-font menu.
void BuildScoreTextFontMenu(const std::vector<std::string>& families);
int FindFont(const std::string& name);
std::string FontNameByIndex(int index); // "error" outside the list
// The shortest installed name that begins with `prefix`; empty for none.
std::string BestFontMatch(const std::string& prefix);

// A style's record (the song's first style for a free slot; null without any).
const uint8_t* TextStyleByNumber(int32_t number);
uint8_t* TextStylePtr(int32_t number); // its own record only, null otherwise
std::string TextStyleName(int32_t number);
int32_t MakeTextStyle(int32_t number, const std::string& name, const std::string& sample,
                      const std::string& font, int size, uint8_t face, uint16_t flags);
uint32_t CreateDefaultTextStyles();
int ResolveTextStyleFonts();
int32_t FindOrCreateFontReference(int font_index, bool post);
int32_t NewTextStyle();
int DeleteUnusedFontReferences(bool post);
// Renames a style: system styles and font references refuse with their alert (0).
int RenameTextStyle(int32_t number, const std::string& name);
// The font a text event's font reference names: the family of the second style when given (else
// the style's), the style's size plus the change (at least 1), the style's face without the
// mask bits with the event's face bits.
struct ResolvedTextFont {
    std::string family;
    int points = 12;
    uint8_t face = 0;
};
struct TextFontRef;
ResolvedTextFont ResolveTextFont(const TextFontRef& font);
// A font chosen for a style in the styles window: its name and index stored; with `every_same`
// (Ctrl held) every style that used the same font name gets it too. The widths of the texts in
// that style (in all styles after the global replacement) are measured again and message 538 is
// posted. Answers the number of styles changed, 0 for no such style or font.
int SetTextStyleFont(int32_t number, int font_index, bool every_same);
// The styles as the parameter box's style popup lists them: the system styles, the other styles,
// then the font references, each group by name without case.
std::vector<int32_t> TextStylePopupOrder();
// The loaded song's check: resolve, drop unused references when fonts miss, alert when some
// other than "Chicago" still miss.
void CheckTextStyleFonts();

struct TextStyleHooks {
    void (*post)(int code, int32_t subject) = nullptr;
};
TextStyleHooks& TextStyleCallbacks();

// Hooks the styles into the score settings' upgrade and the song version's upgrade.
void InstallTextStyles();

} // namespace mizar::score
