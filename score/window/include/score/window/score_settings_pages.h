#pragma once
// The score pages of the Song Settings window (pages 3 to 9: "Score: Global Format" to "Score:
// Colors"): rows of labels and values over the ScoreSettings working copy, each row one field
// (a number in its range, a bit shown as a check box, a choice, a text, a colour swatch, a
// button). A click edits the row under the mouse and runs the common change handler, which keeps
// "Min. Slant:" and "Max. Slant:" in order, stores the settings into the song and tells the score
// windows (message 546). GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::score {

namespace settingsrow {
enum Kind : uint8_t {
    kNumber,
    kCheck,
    kChoice,
    kText,
    kColour,
    kButton,
    kHeading,
    kFontName, // the font of a text style (`style`), stepped through the installed fonts
    kFontSize, // its size, 6..256
    kFace,     // one face bit (`mask`) of it, a small button with the face's letter
    kTuning,   // the open note of one string of a tablature preset
    kDistance, // a page distance (1/1024 inch) shown in cm or inch, typed in place
};
constexpr int32_t kMinFontSize = 6, kMaxFontSize = 256, kFaceButton = 12;
// The text styles of the font rows: page numbers, bar numbers, instrument names.
constexpr int32_t kPageNumberStyle = 4, kBarNumberStyle = 8, kInstrumentNameStyle = 12;
constexpr int32_t kRowHeight = 16, kValueColumn = 150, kColumnStep = 200, kSwatchWidth = 28;
constexpr uint16_t kMsgSettingsChanged = 546;
// A distance's value frame; the unit label right of it switches the unit when clicked.
constexpr int32_t kDistanceFrame = 48, kUnitGap = 4;
} // namespace settingsrow

struct SettingsRow {
    settingsrow::Kind kind = settingsrow::kHeading;
    std::string label;
    size_t offset = 0;
    int width = 1; // bytes of a number (1 or 2)
    bool is_signed = false;
    int32_t minimum = 0, maximum = 0;
    uint8_t mask = 0;                   // of a check box or a choice's bits
    bool inverted = false;              // a check box shown checked while its bit is clear
    std::vector<std::string> choices;   // texts of a choice, by value
    std::vector<uint8_t> choice_values; // the stored bits of each choice (empty: 0, 1, 2 ...)
    int32_t x = 0, y = 0, w = 0;        // relative to the page's origin
    int32_t value_x = -1;               // the value's frame from x (-1: after the label)
    int32_t style = 0;                  // the text style of a font row
    bool disabled = false;              // drawn grey, takes no click (strings beyond a preset's count)
};

// The rows of page 3..9 (empty for other pages).
const std::vector<SettingsRow>& ScoreSettingsRows(int page);
// A row's value as stored (a check box answers whether it shows checked).
int32_t SettingsRowValue(const SettingsRow& row);
void SetSettingsRowValue(const SettingsRow& row, int32_t value);
// What the row shows after its label.
std::string SettingsRowText(const SettingsRow& row);

// Draws the page with its origin at (x, y).
void DrawScoreSettingsPage(int32_t x, int32_t y, int page);
// A click at (mx, my) on the page drawn at (x, y): numbers step by `step` (1 or -1) within their
// range, check boxes toggle, choices go to the next value, a swatch opens the colour chooser, a
// text field takes `text` when given, else opens an entry field over itself whose text is stored
// when it closes ("Prefix:" opens the prefix's). A distance is typed the same way (a text that is
// no distance changes nothing); its unit label switches every distance between cm and inch. True
// when a row took it.
bool ScoreSettingsClick(int32_t x, int32_t y, int page, int32_t mx, int32_t my, int step = 1,
                        const std::string* text = nullptr);
// The text entry a click opened on the pages, while it is open; closing it stores its text.
bool ScoreSettingsEntryOpen();
void CloseScoreSettingsEntry();
// The change handler every row runs after an edit.
void ScoreSettingsChanged(const SettingsRow& row);

// The unit page distances show in: the score preference, switched between cm and inch with the
// score windows (their rulers) and the settings pages drawn again.
bool ScoreUnitsInch();
void ToggleScoreUnits();

// A colour field: 16-bit components, and as a 0x00BBGGRR value.
uint32_t SettingsColour(size_t offset);
void SetSettingsColour(size_t offset, uint32_t bgr);
// Chooses a swatch's colour through the window layer's chooser; a cancelled chooser stores
// nothing and runs no change handler. True when a colour was stored.
bool ChooseSettingsColour(const SettingsRow& row);
// The prefix text: stored, and "Prefix:" checked exactly when it is not empty.
void SetPageNumberPrefix(const std::string& text);

// The Score page of the Preferences window: rows over the score's preferences (display, the
// music font, graphic export, auto split). The music font's choice and check take clicks only
// while "Use TrueType Music Font" is on. Each change marks the preferences for saving and posts
// 545 (subject 18 after the font choice, else 2).
namespace prefrow {
enum Kind : uint8_t { kCheck, kChoice, kNumber, kNote, kText, kButton, kHeading };
constexpr uint16_t kMsgPreferencesChanged = 545;
constexpr int32_t kSubjectList = 18, kSubjectOther = 2;
constexpr uint8_t kTrueTypeBit = 0x10;
} // namespace prefrow
struct PreferenceRow {
    prefrow::Kind kind = prefrow::kHeading;
    std::string label;
    uint32_t offset = 0; // in the preferences block
    uint8_t mask = 0;
    std::vector<std::string> choices;
    std::vector<uint8_t> choice_values;
    std::vector<int32_t> steps; // the values a number goes through
    size_t size = 0;            // a text's bytes
    bool needs_truetype = false;
    int32_t x = 0, y = 0, w = 0;
};
const std::vector<PreferenceRow>& ScorePreferenceRows();
bool PreferenceRowEnabled(const PreferenceRow& row);
int32_t PreferenceRowValue(const PreferenceRow& row);
std::string PreferenceRowText(const PreferenceRow& row);
void DrawScorePreferencesPage(int32_t x, int32_t y);
// A click on the page drawn at (x, y): check boxes toggle, choices and numbers step (`step` -1
// back), the text is typed in place (or takes `text`), the button checks the music font.
bool ScorePreferencesClick(int32_t x, int32_t y, int32_t mx, int32_t my, int step = 1,
                           const std::string* text = nullptr);

// Installs the pages in the Song Settings and Preferences windows' hooks.
void InstallScoreSettingsPages();

struct SettingsPagesSeen {
    int changes = 0, draws = 0;
};
SettingsPagesSeen& ScoreSettingsPagesSeen();

} // namespace mizar::score
