#pragma once
// The song-wide score settings: one 2,468-byte record stored in the song (global score record 3,
// object 12 of the score object table). The score editor works on one working copy of it: loaded
// and brought up to the current version when a song becomes current, stored back after each
// change. All multi-byte fields are little-endian. GUI thread only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mizar::score {

constexpr size_t kScoreSettingsSize = 2468;
constexpr size_t kOldScoreSettingsSize = 1864;
constexpr int32_t kScoreSettingsObject = 12; // record 3 of the score object table
constexpr uint8_t kScoreSettingsVersion = 16;

using ScoreSettings = std::array<uint8_t, kScoreSettingsSize>;

// Byte offsets of the record's fields.
namespace ss {
constexpr size_t kSizeWord = 0;
constexpr size_t kPageOffset = 2, kPageHorDistance = 4, kPageVertDistance = 6, kPageFlags = 8;
constexpr size_t kBarStep = 9, kBarOffset = 10, kBarFlags = 12, kBarVertPosition = 13;
constexpr size_t kNameFlags = 14, kNameVertPosition = 15, kVersion = 16, kSmallerClefs = 17;
constexpr size_t kMinSlant = 19, kMaxSlant = 20, kSlantFactor = 21;
constexpr size_t kMinBarsPerLine = 22, kMaxBarsPerLine = 23;
constexpr size_t kProportionalSpacing = 24, kConstantSpacing = 25;
constexpr size_t kLeftMargin = 26, kRightMargin = 28, kTopMargin = 30, kBottomMargin = 32;
constexpr size_t kLineDistance = 34, kHeaderSpace = 36;
constexpr size_t kTablaturePresets = 38;
constexpr size_t kTablatureFlags = 1670, kBarStartWith = 1671;
constexpr size_t kTimeSigsAt = 1672, kKeySigsAt = 1673, kClefsAt = 1674, kSignatureFlags = 1675;
constexpr size_t kPedalPosition = 1676, kLayoutFlags = 1678, kChordLanguage = 1679;
constexpr size_t kChordAlignment = 1680, kChordAccidentalScale = 1682, kChordReserved = 1683;
constexpr size_t kDotNoteDistance = 1700, kDotDotDistance = 1701, kStemLength = 1702;
constexpr size_t kBarlines = 1706, kEndlines = 1707, kSlurThickness = 1710;
constexpr size_t kVertTiePosition = 1720, kHorTiePosition = 1721, kAccNoteDistance = 1722;
constexpr size_t kAccAccDistance = 1723, kBarEndSpacing = 1725, kSlashSpacing = 1726;
constexpr size_t kBarStartSpacing = 1727;
constexpr size_t kPrefix = 1728, kPrefixSize = 32;
constexpr size_t kSymbolVelocity = 1760, kSymbolLength = 1784;
constexpr size_t kFormatSlots = 1832, kFormatSlotSize = 14, kFormatSlotCount = 4;
constexpr size_t kNoteColorOptions = 1888, kPitchColors = 1892;
constexpr size_t kUserPalette = 1896, kPitchColorTable = 1992, kVelocityColors = 2064, kColorSize = 6;
constexpr size_t kColorNames = 2112, kColorNameSize = 16, kPaletteColors = 16, kVelocitySteps = 8;
constexpr size_t kOctaveTexts = 2368, kOctaveTextSize = 16, kOctaveTextCount = 5;
constexpr uint8_t kDefaultColorsFilled = 0x01;
} // namespace ss

// A tablature preset (twelve of them from byte 38).
namespace tab {
constexpr size_t kSize = 54, kCount = 12;
constexpr size_t kName = 0, kNameSize = 24, kTuning = 24, kTuningSize = 16, kAssign = 40, kStrings = 41;
} // namespace tab

struct ScoreSettingsState {
    ScoreSettings working{};
    // Writes the default score text styles (the text styles of the score fill it in).
    void (*init_text_styles)() = nullptr;
    // Names the palette and fills the default colours (the score's colour set-up installs it;
    // without it a built-in palette is used).
    int (*init_colours)(ScoreSettings& settings) = nullptr;
};
ScoreSettingsState& ScoreSettingsGlobals();
inline ScoreSettings& WorkingScoreSettings() {
    return ScoreSettingsGlobals().working;
}
void ResetScoreSettingsState();

uint16_t SettingsU16(const ScoreSettings& s, size_t offset);
void SetSettingsU16(ScoreSettings& s, size_t offset, uint16_t value);

// Brings the working copy up to version 16: 1 when it changed it, 0 when its version (as a signed
// byte) was already 16 or more, or negative.
int UpgradeScoreSettings();
// Copies the working copy into the current song's record (made, or grown to full size, when
// needed): 0 when the record cannot be had.
int StoreScoreSettings();
// Takes the current song's record into the working copy (a missing record is made zero-filled; a
// short one is read as far as it goes), upgrades it and stores it back when that changed it:
// 0 when the record cannot be made.
int LoadScoreSettings();

void InitTablaturePresets(ScoreSettings& s);
void InitExtendedLayoutDefaults(ScoreSettings& s);
void CopyPageFormatToSlots(ScoreSettings& s);
void InitOctaveSymbolTexts(ScoreSettings& s);
// Page format slot k (0 score, 1 part, 2, 3) to and from the record's working page format.
void SavePageFormatSlot(ScoreSettings& s, int slot);
void RestorePageFormatSlot(ScoreSettings& s, int slot);
// The default score text styles; nothing until the score's text styles are built.
void InitScoreTextStyles();

// A text field of the record: read up to its first zero or its end, written cut to leave a zero.
std::string_view SettingsText(const ScoreSettings& s, size_t offset, size_t size);
void SetSettingsText(ScoreSettings& s, size_t offset, size_t size, std::string_view text);

// The score's preferences in the preferences block.
namespace scorepref {
constexpr uint32_t kFlags = 44600; // u8: display and music font bits
// Bits of kFlags beside the music font's (0x10 TrueType, 0x60 the font) and coarse curves (0x04).
constexpr uint8_t kInchUnits = 0x01;          // rulers and page distances in inch, else centimetre
constexpr uint8_t kInsertAtOnce = 0x80;       // an item chosen from the part box's pop-up is placed at once
constexpr uint32_t kExportResolution = 44602; // u16: "Graphic Export Resolution:" in DPI
constexpr uint32_t kExportCreator = 44604;    // 4 characters
constexpr uint32_t kAutoSplit = 44608;        // u8: split note in bits 0-6, bit 7 on
constexpr uint32_t kEnd = 44610;
} // namespace scorepref
// Checks the score's preferences after the preferences file is read.
void CheckScorePreferences();
void CheckScorePreferencesOf(uint8_t* block);

// Loads the settings of every song the song file reads.
void InstallScoreSettingsServices();

} // namespace mizar::score
