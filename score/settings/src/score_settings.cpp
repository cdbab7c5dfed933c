/*
 * Holds the song's score settings as one flat byte record, the working copy, whose fields are
 * reached by offset and whose words are little-endian. LoadScoreSettings clears that copy, fills
 * it from the song's record and lets UpgradeScoreSettings supply what an older version lacked;
 * StoreScoreSettings writes the copy back into the song arena. Changes to the working copy
 * therefore reach the song only through a store. Callbacks kept in ScoreSettingsGlobals can
 * replace the colour defaults and supply the text styles. The score bytes of the preferences get
 * fallback values here too.
 */
#include "score/settings/score_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/platform/preferences_block.h"
#include "platform/core/byteorder.h"
#include "score/settings/old_score_data.h"
#include "song/arena.h"
#include "song/file/services.h"
#include "song/lock.h"
#include "song/model_state.h"

namespace mizar::score {

namespace {

using song::Addr;

// Only the first `strings` entries of tuning count; the remaining ones are zero and are not copied
// into the settings.
struct Preset {
    const char* name;
    uint8_t strings;
    bool bass;
    uint8_t tuning[6];
};
constexpr Preset kPresets[tab::kCount] = {
    {"Guitar", 6, false, {52, 57, 62, 67, 71, 76}},    {"Guitar D", 6, false, {50, 57, 62, 66, 69, 74}},
    {"Guitar G", 6, false, {50, 55, 62, 67, 71, 74}},  {"Guitar lo G", 6, false, {43, 55, 62, 67, 71, 74}},
    {"Guitar D7", 6, false, {50, 57, 60, 66, 69, 74}}, {"Guitar CG", 6, false, {48, 55, 62, 67, 71, 74}},
    {"Guitar CD", 6, false, {48, 55, 62, 65, 72, 76}}, {"Bass 4", 4, true, {40, 45, 50, 55}},
    {"Bass 5/C", 5, true, {36, 40, 45, 50, 55}},       {"Bass 5/B", 5, true, {35, 40, 45, 50, 55}},
    {"Bass 6/C", 6, true, {36, 40, 45, 50, 55, 60}},   {"Bass 6/B", 6, true, {35, 40, 45, 50, 55, 60}},
};
// The rows the tunings start from: the strings above a preset's own keep these notes.
constexpr uint8_t kGuitarRow[tab::kTuningSize] = {52, 57, 62, 67, 71, 76, 81, 86,
                                                  35, 40, 45, 50, 55, 60, 65, 70};
// One note longer than a tuning, so that it can also be read from its second entry: kBassRow + 1
// still yields kTuningSize notes, from 40 up to 115.
constexpr uint8_t kBassRow[tab::kTuningSize + 1] = {35, 40, 45, 50, 55,  60,  65,  70, 75,
                                                    80, 85, 90, 95, 100, 105, 110, 115};

constexpr const char* kOctaveTexts[ss::kOctaveTextCount] = {"Loco", "8va", "15va", "8va bassa", "15va bassa"};

// The user palette's first colours: black, the primaries and their mixes, then greys and
// darker shades, as 16-bit components.
constexpr uint16_t kDefaultPalette[ss::kPaletteColors][3] = {
    {0x0000, 0x0000, 0x0000}, {0xFFFF, 0x0000, 0x0000}, {0x0000, 0x8000, 0x0000}, {0x0000, 0x0000, 0xFFFF},
    {0xFFFF, 0x8000, 0x0000}, {0x8000, 0x0000, 0x8000}, {0x0000, 0x8000, 0x8000}, {0x8000, 0x4000, 0x0000},
    {0x8000, 0x8000, 0x8000}, {0xC000, 0x0000, 0x4000}, {0x4000, 0x8000, 0xFFFF}, {0x0000, 0xC000, 0x4000},
    {0xC000, 0xC000, 0x0000}, {0x4000, 0x4000, 0x4000}, {0x8000, 0x0000, 0x0000}, {0x0000, 0x0000, 0x8000},
};
// Velocity steps of 16 from soft to loud: blue through green to red.
constexpr uint16_t kVelocityColours[ss::kVelocitySteps][3] = {
    {0x0000, 0x0000, 0xC000}, {0x0000, 0x4000, 0xFFFF}, {0x0000, 0x8000, 0xC000}, {0x0000, 0xA000, 0x4000},
    {0x8000, 0xA000, 0x0000}, {0xC000, 0x8000, 0x0000}, {0xFFFF, 0x4000, 0x0000}, {0xFFFF, 0x0000, 0x0000},
};

void put_colour(ScoreSettings& s, size_t offset, const uint16_t rgb[3]) {
    for (int k = 0; k < 3; ++k)
        SetSettingsU16(s, offset + 2 * size_t(k), rgb[k]);
}

void fill_colours(ScoreSettings& s) {
    // An installed callback takes over completely: neither the names nor the filled flag are
    // touched here afterwards.
    if (ScoreSettingsGlobals().init_colours) {
        ScoreSettingsGlobals().init_colours(s);
        return;
    }
    for (size_t k = 0; k < ss::kPaletteColors; ++k) {
        const size_t name = ss::kColorNames + k * ss::kColorNameSize;
        // A name is written only where the field is empty, so names already in the song survive
        // each upgrade. Entry 3 becomes "Color 3".
        if (s[name] == 0) {
            char text[ss::kColorNameSize];
            std::snprintf(text, sizeof text, "%s %d", "Color", int(k));
            SetSettingsText(s, name, ss::kColorNameSize, text);
        }
    }
    // The flag keeps a later upgrade from overwriting edited colours. The names come before this
    // test because they have their own.
    if (s[ss::kNoteColorOptions] & ss::kDefaultColorsFilled) return;
    for (size_t k = 0; k < ss::kPaletteColors; ++k)
        put_colour(s, ss::kUserPalette + k * ss::kColorSize, kDefaultPalette[k]);
    for (size_t k = 0; k < ss::kVelocitySteps; ++k)
        put_colour(s, ss::kVelocityColors + k * ss::kColorSize, kVelocityColours[k]);
    s[ss::kNoteColorOptions] |= ss::kDefaultColorsFilled;
}

song::SongArena* song_now() {
    return song::CurrentSong();
}

} // namespace

ScoreSettingsState& ScoreSettingsGlobals() {
    static ScoreSettingsState g;
    return g;
}

// The callbacks are part of the state and go with it; they must be installed again after a reset.
void ResetScoreSettingsState() {
    ScoreSettingsGlobals() = ScoreSettingsState{};
}

// The offset is not checked: it and the byte after it must lie inside the record.
uint16_t SettingsU16(const ScoreSettings& s, size_t offset) {
    return platform::le16(s.data() + offset);
}
void SetSettingsU16(ScoreSettings& s, size_t offset, uint16_t value) {
    platform::put_le16(s.data() + offset, value);
}

// The view points into the record and is not a copy, so it changes with the field. The length is
// bounded by the field's size, which covers a text that fills it without a terminator.
std::string_view SettingsText(const ScoreSettings& s, size_t offset, size_t size) {
    const char* p = reinterpret_cast<const char*>(s.data() + offset);
    return std::string_view(p, strnlen(p, size));
}

// Clears the whole field before copying, so no rest of a longer old text stays and the last byte
// remains zero. In a field of 8 bytes a text of 10 characters keeps its first 7. The text must not
// be a view of the same field, since it would be cleared before it is read.
void SetSettingsText(ScoreSettings& s, size_t offset, size_t size, std::string_view text) {
    if (size == 0) return;
    const size_t n = std::min(text.size(), size - 1);
    std::memset(s.data() + offset, 0, size);
    std::memcpy(s.data() + offset, text.data(), n);
}

void InitTablaturePresets(ScoreSettings& s) {
    for (size_t i = 0; i < tab::kCount; ++i) {
        const Preset& p = kPresets[i];
        uint8_t* r = s.data() + ss::kTablaturePresets + i * tab::kSize;
        SetSettingsText(s, ss::kTablaturePresets + i * tab::kSize + tab::kName, tab::kNameSize, p.name);
        // Basses of four strings start a string higher on the bass row.
        const uint8_t* row = !p.bass ? kGuitarRow : (p.strings < 5 ? kBassRow + 1 : kBassRow);
        // The full row goes first and the preset's own strings over it; the other order would lose
        // the tuning. "Guitar D" ends as 50, 57, 62, 66, 69, 74, followed by 81, 86 and the rest
        // of the guitar row.
        std::memcpy(r + tab::kTuning, row, tab::kTuningSize);
        std::memcpy(r + tab::kTuning, p.tuning, p.strings);
        r[tab::kAssign] = 0;
        r[tab::kStrings] = p.strings;
    }
}

// Overwrites without looking at the old values, so it suits only records from before these fields.
// The later upgrade steps set some of them again to the same numbers, for songs that skip this
// one.
void InitExtendedLayoutDefaults(ScoreSettings& s) {
    s[ss::kDotNoteDistance] = 5;
    s[ss::kDotDotDistance] = 3;
    s[ss::kStemLength] = 7;
    s[1704] = 2; // stems
    s[1706] = 2; // bar lines
    s[ss::kEndlines] = 12;
    for (size_t k = 1708; k <= 1717; ++k)
        s[k] = 2; // the other line thicknesses
    s[1718] = s[1719] = 0;
    s[ss::kVertTiePosition] = 6;
    s[ss::kHorTiePosition] = 5;
    s[ss::kAccNoteDistance] = 0;
    s[ss::kAccAccDistance] = 0;
    s[1724] = 0;
    s[ss::kBarEndSpacing] = 16;
    s[ss::kSlashSpacing] = 16;
    s[ss::kBarStartSpacing] = 12;
    s[ss::kChordAccidentalScale] = 0;
    s[ss::kChordReserved] = 0;
}

// A slot takes 14 bytes: the two bars-per-line limits, then 12 bytes copied as one run from the
// left margin on. The fields in that run must stay adjacent. A slot number out of range is
// ignored.
void SavePageFormatSlot(ScoreSettings& s, int slot) {
    if (slot < 0 || size_t(slot) >= ss::kFormatSlotCount) return;
    uint8_t* f = s.data() + ss::kFormatSlots + size_t(slot) * ss::kFormatSlotSize;
    f[0] = s[ss::kMinBarsPerLine];
    f[1] = s[ss::kMaxBarsPerLine];
    std::memcpy(f + 2, s.data() + ss::kLeftMargin, 12);
}

// Mirrors SavePageFormatSlot byte for byte; a change to the slot's layout has to be made in both.
void RestorePageFormatSlot(ScoreSettings& s, int slot) {
    if (slot < 0 || size_t(slot) >= ss::kFormatSlotCount) return;
    const uint8_t* f = s.data() + ss::kFormatSlots + size_t(slot) * ss::kFormatSlotSize;
    s[ss::kMinBarsPerLine] = f[0];
    s[ss::kMaxBarsPerLine] = f[1];
    std::memmove(s.data() + ss::kLeftMargin, f + 2, 12);
}

void CopyPageFormatToSlots(ScoreSettings& s) {
    for (size_t k = 0; k < ss::kFormatSlotCount; ++k)
        SavePageFormatSlot(s, int(k));
}

void InitOctaveSymbolTexts(ScoreSettings& s) {
    for (size_t k = 0; k < ss::kOctaveTextCount; ++k)
        SetSettingsText(s, ss::kOctaveTexts + k * ss::kOctaveTextSize, ss::kOctaveTextSize, kOctaveTexts[k]);
}

// Without a callback nothing happens, and the upgrade goes on as if the styles were set.
void InitScoreTextStyles() {
    if (ScoreSettingsGlobals().init_text_styles) ScoreSettingsGlobals().init_text_styles();
}

// Returns 1 when the working copy was changed and 0 when it was left alone; storing it is the
// caller's task. A record of version 5 runs the steps from the tablature presets on and keeps its
// margins and slants.
int UpgradeScoreSettings() {
    ScoreSettings& s = WorkingScoreSettings();
    // Read as a signed byte: 200 becomes -56, and a negative version is left alone just like a
    // current or newer one.
    const int v = int8_t(s[ss::kVersion]);
    if (v >= kScoreSettingsVersion || v < 0) return 0;
    constexpr uint16_t kMargin = 201, kWideDistance = 403;
    // Each step brings the fields an older version lacked; versions fall through to the later ones.
    if (v == 0) {
        s[ss::kNameFlags] = 6;
        s[ss::kBarVertPosition] = 0x20;
        s[ss::kBarStep] = 1;
    }
    if (v <= 1) {
        s[ss::kProportionalSpacing] = 16;
        s[ss::kConstantSpacing] = 16;
        for (size_t o : {ss::kLeftMargin, ss::kRightMargin, ss::kTopMargin, ss::kBottomMargin})
            SetSettingsU16(s, o, kMargin);
        for (size_t o : {ss::kHeaderSpace, ss::kPageVertDistance, ss::kPageHorDistance})
            SetSettingsU16(s, o, kWideDistance);
    }
    if (v <= 3) {
        s[ss::kMinSlant] = 2;
        s[ss::kMaxSlant] = 4;
        s[ss::kSlantFactor] = 4;
        s[ss::kSmallerClefs] = uint8_t(-2);
    }
    if (v <= 4) s[ss::kNameVertPosition] = 0x20;
    if (v <= 5) InitTablaturePresets(s);
    if (v <= 6) InitScoreTextStyles();
    if (v <= 7) SetSettingsU16(s, ss::kPedalPosition, 144);
    if (v <= 8) {
        InitExtendedLayoutDefaults(s);
        s[ss::kTimeSigsAt] = 2;
    }
    if (v <= 9) s[ss::kSlashSpacing] = 16;
    if (v <= 10) s[ss::kEndlines] = 12;
    if (v <= 11) s[ss::kSlurThickness] = 2;
    // Only a zero is replaced, so an alignment already chosen stays.
    if (v <= 12 && SettingsU16(s, ss::kChordAlignment) == 0) SetSettingsU16(s, ss::kChordAlignment, 3);
    // Has to follow the margin step above: a version 0 record then gets the new margins in its
    // slots and not zeros.
    if (v <= 13) CopyPageFormatToSlots(s);
    if (v <= 14) {
        s[ss::kBarStartSpacing] = 12;
        s[ss::kBarEndSpacing] = 16;
        s[ss::kChordAccidentalScale] = 0;
    }
    // From here on no version is tested: each upgrade resets the octave texts, while fill_colours
    // protects what is already there.
    InitOctaveSymbolTexts(s);
    fill_colours(s);
    s[ss::kVersion] = kScoreSettingsVersion;
    return 1;
}

// Returns 1 once the working copy is in the song, and 0 without a song, without a record or when
// the record cannot grow.
int StoreScoreSettings() {
    song::SongArena* s = song_now();
    if (!s) return 0;
    Addr record = song::SongObjectGetOrCreate(song::kTableScoreObjects, kScoreSettingsObject,
                                              int32_t(kScoreSettingsSize));
    if (!record || record == song::NullObject(s)) return 0;
    int32_t size = song::ObjectSizeInSong(s, song::kTableScoreObjects, kScoreSettingsObject);
    if (size < int32_t(kScoreSettingsSize)) {
        // A short record (an older or damaged song) grows to the whole record first.
        const int32_t grow = int32_t(kScoreSettingsSize) - std::max(size, 0);
        song::SongChange lock;
        // The new space goes behind the existing bytes, which keep their offsets, and its length
        // is rounded up to even: 7 missing bytes insert 8.
        if (song::Failed(song::SongInsertSpace(record + uint32_t(std::max(size, 0)), grow + (grow & 1))))
            return 0;
        // Inserting space can move objects, so the address is looked up again before it is used.
        record = song::SongTableLookupInSong(s, song::kTableScoreObjects, kScoreSettingsObject);
        if (!record) return 0;
    }
    ScoreSettings& w = WorkingScoreSettings();
    // The first word is the record's size, as every stored object's is: a longer record (a newer
    // song's) keeps its own size and its bytes behind ours.
    SetSettingsU16(w, ss::kSizeWord, uint16_t(kScoreSettingsSize));
    size = song::ObjectSizeInSong(s, song::kTableScoreObjects, kScoreSettingsObject);
    if (song::ReadI16(s, record) == song::kLargeObjectMark) {
        // A large record's head holds its mark and size: only the fields behind the head change.
        constexpr size_t kHead = 8;
        std::memcpy(s->ptr(record) + kHead, w.data() + kHead, kScoreSettingsSize - kHead);
        return 1;
    }
    // The longer record's size is put into the working copy's first word just before the copy,
    // which still writes no more than kScoreSettingsSize bytes.
    if (size > int32_t(kScoreSettingsSize) && size < int32_t(song::kLargeObjectSize))
        SetSettingsU16(w, ss::kSizeWord, uint16_t(size));
    std::memcpy(s->ptr(record), w.data(), kScoreSettingsSize);
    return 1;
}

// Returns 0 without a song or when a store fails. Clearing the working copy first keeps settings
// of the previous song from showing through in fields that this record lacks.
int LoadScoreSettings() {
    song::SongArena* s = song_now();
    if (!s) return 0;
    ScoreSettings& w = WorkingScoreSettings();
    w.fill(0);
    // For a slot state above 1 nothing is read: the zeroed copy has version 0, and the upgrade
    // below runs all its steps.
    if (song::ObjectSlotState(s, song::kTableScoreObjects, kScoreSettingsObject) <= 1) {
        Addr record = song::SongTableLookupInSong(s, song::kTableScoreObjects, kScoreSettingsObject);
        const int32_t size = song::ObjectSizeInSong(s, song::kTableScoreObjects, kScoreSettingsObject);
        // A short record is read as far as it goes, the rest zero, and stored back whole; a
        // record of the older layout (its size word says 1,864) is converted.
        const bool readable = record && size > 0 && s->contains(record + uint32_t(size) - 1);
        std::vector<uint8_t> converted;
        // Conversion needs both the table's size and the record's own size word to match the old
        // layout. If it fails, the next branch reads the bytes as they stand.
        if (readable && size == int32_t(kOldScoreSettingsSize) &&
            platform::le16(s->ptr(record)) == kOldScoreSettingsSize &&
            ConvertScoreSettingsLayout(s->ptr(record), size_t(size), 2, &converted) == 0)
            std::memcpy(w.data(), converted.data(), kScoreSettingsSize);
        else if (readable)
            std::memcpy(w.data(), s->ptr(record), std::min<size_t>(size_t(size), kScoreSettingsSize));
        if (size < int32_t(kScoreSettingsSize) && !StoreScoreSettings()) return 0;
    }
    // A song without the record gets one through the upgrade of a zero-filled copy.
    if (UpgradeScoreSettings()) return StoreScoreSettings();
    return 1;
}

// Works in place on the preference bytes. Resolutions of 72 and 600 pass, while 0, 71 and 601
// become 300.
void CheckScorePreferencesOf(uint8_t* p) {
    constexpr uint16_t kLowestDpi = 72, kHighestDpi = 600, kDefaultDpi = 300;
    const uint16_t dpi = platform::le16(p + scorepref::kExportResolution);
    if (dpi < kLowestDpi || dpi > kHighestDpi)
        platform::put_le16(p + scorepref::kExportResolution, kDefaultDpi);
    if (platform::le32(p + scorepref::kExportCreator) == 0)
        std::memcpy(p + scorepref::kExportCreator, "txtt", 4);
    // The character has the value 60 with bit 7 clear. TakeScoreStyleFromInstrument reads bit 7 as
    // the switch and the rest as the pitch, so this default means a split at 60, switched off.
    if (p[scorepref::kAutoSplit] == 0) p[scorepref::kAutoSplit] = '<';
}

// The service has no use for a result, so a failed load is not reported through it.
void InstallScoreSettingsServices() {
    song::file::FileServices().score_song_loaded = [] { LoadScoreSettings(); };
}

void CheckScorePreferences() {
    CheckScorePreferencesOf(app::Preferences().bytes);
}

} // namespace mizar::score
