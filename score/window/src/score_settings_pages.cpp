// The score pages of the Song Settings window over the score settings working copy.
#include "score/window/score_settings_pages.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "app/platform/gdi.h"
#include "app/platform/preferences_block.h"
#include "app/window_record.h"
#include "platform/core/byteorder.h"
#include "platform/gui/colour_dialog.h"
#include "platform/gui/window.h"
#include "score/layout/score_fonts.h"
#include "score/score_settings.h"
#include "score/settings/score_settings.h"
#include "score/text/text_styles.h"
#include "score/window/score_fields.h"
#include "song/event_texts.h"
#include "song/model_state.h"
#include "viewengine/messages.h"
#include "viewengine/spec_window.h"
#include "viewengine/typed_entry.h"

namespace mizar::score {

namespace {

using namespace settingsrow;
using Rows = std::vector<SettingsRow>;

// Upper limit, in stored units, of the page distances and of the default pedal position. The
// setter clamps to it, so a larger typed distance is stored as 9999.
constexpr int32_t kDistanceMax = 9999;
// ChooseSettingsColour compares a picked swatch with these semitone numbers to decide whether the
// pitch colours must switch to "Chromatic".
constexpr size_t kBlackKeys[] = {1, 3, 6, 8, 10}; // C#, D#, F#, G#, A# of the pitch colours
// Bit of the page flags that goes with a non-empty prefix text. The check row of page4,
// ScoreSettingsClick and SetPageNumberPrefix all work on it and have to agree.
constexpr uint8_t kPrefixBit = 0x20;
// Symbols 3 to 18 get a line on page 8. With 13 lines to a column, 3 to 15 fill the first and 16
// to 18 start the second.
constexpr int kMidiMeaningFirst = 3, kMidiMeaningLast = 18, kMidiMeaningColumn = 13;

// Running counts: draws goes up with each page drawn here, changes with each announced change or
// switch of units. ScoreSettingsPagesSeen hands it out writable.
SettingsPagesSeen g_seen;

// Offsets from a column's left edge in font_row. The size row is kFontValueX + 34 = 74 wide, so it
// ends before the face buttons at 104 and a click cannot hit both.
constexpr int32_t kFontValueX = 40, kFaceX = 104;
// Runs parallel to kFaceLetters: draw_row looks up a mask's index here and takes the letter at the
// same index. A new face needs an entry in both, in the same order.
constexpr uint8_t kFaceBits[] = {tstyle::kBold,   tstyle::kItalic,  tstyle::kUnderline, tstyle::kOutline,
                                 tstyle::kShadow, tstyle::kCircled, tstyle::kBoxed};
constexpr const char* kFaceLetters[] = {"B", "I", "U", "O", "S", "C", "F"};
// The tablature flags' bits (besides the stems at the note end of bit 0).
constexpr uint8_t kTabAlignment = 0x01, kTabBassString = 0x02, kTabHalfNotes = 0x04;
// Number of tuning cells built per preset and the highest count the Strings cell accepts. A preset
// with fewer strings keeps its surplus cells, but disabled.
constexpr size_t kTabStrings = 6;
// Left edges and widths of the tablature table. The tuning cells follow each other at
// kTabCellStep, so the third string (n = 2) starts at 232 + 2 * 46 = 324.
constexpr int32_t kTabNameW = 110, kTabStringsX = 112, kTabAssignX = 158, kTabTuningX = 232,
                  kTabCellStep = 46;
constexpr uint32_t kDisabledGrey = 0xA0A0A0;

// Sets what the builders have in common; the other members keep the defaults of SettingsRow until
// a builder fills them in. Rows not tied to a settings byte stay at offset 0.
SettingsRow make_row(Kind kind, const std::string& label, size_t offset = 0) {
    SettingsRow r;
    r.kind = kind;
    r.label = label;
    r.offset = offset;
    return r;
}

// Builders of the rows, placed down one column from (x, y).
struct Column {
    // Not owned. Two columns of one page append to the same vector, so it has to outlive both.
    Rows* rows;
    int32_t x = 0, y = 6;
    // Puts the row at the column's current position and moves one line down; an x, y or w set
    // beforehand is overwritten. The returned reference points into the vector and holds until the
    // next row is appended.
    SettingsRow& add(SettingsRow r) {
        r.x = x, r.y = y, r.w = kColumnStep - 8;
        y += kRowHeight;
        rows->push_back(std::move(r));
        return rows->back();
    }
    void heading(const std::string& t) { add(make_row(kHeading, t)); }
    // width is the size of the field in bytes: 2 makes read_number and SetSettingsRowValue use a
    // little-endian 16-bit value, anything else a single byte. lo and hi limit what clicking can
    // reach, because the setter clamps.
    void number(const std::string& t, size_t at, int width, bool is_signed, int32_t lo, int32_t hi) {
        SettingsRow r = make_row(kNumber, t, at);
        r.width = width, r.is_signed = is_signed, r.minimum = lo, r.maximum = hi;
        add(std::move(r));
    }
    void distance(const std::string& t, size_t at) {
        SettingsRow r = make_row(kDistance, t, at);
        r.width = 2, r.is_signed = true, r.minimum = 0, r.maximum = kDistanceMax;
        add(std::move(r));
    }
    // With inverted the tick stands for a clear bit: "Justify Last Staff" is ticked while bit 0x20
    // of its byte is 0, and ticking it clears that bit.
    void check(const std::string& t, size_t at, uint8_t mask, bool inverted = false) {
        SettingsRow r = make_row(kCheck, t, at);
        r.mask = mask, r.inverted = inverted;
        add(std::move(r));
    }
    // values holds one bit pattern per text, already in the position of the mask. If it is empty
    // the index itself is stored, which fits a mask that starts at bit 0. Otherwise it needs as
    // many entries as texts, since the setter uses the text's index on it.
    void choice(const std::string& t, size_t at, uint8_t mask, std::vector<std::string> texts,
                std::vector<uint8_t> values = {}) {
        SettingsRow r = make_row(kChoice, t, at);
        r.mask = mask, r.choices = std::move(texts), r.choice_values = std::move(values);
        add(std::move(r));
    }
    // width carries the size of the fixed text field in bytes here; open_entry allows one
    // character less than that to be typed.
    void text(const std::string& t, size_t at, size_t size) {
        SettingsRow r = make_row(kText, t, at);
        r.width = int(size);
        add(std::move(r));
    }
    // "Font:", then "Size:" and the face buttons, of a text style.
    void font_row(int32_t style) {
        SettingsRow f = make_row(kFontName, "Font:");
        f.style = style, f.value_x = kFontValueX;
        add(std::move(f));
        SettingsRow z = make_row(kFontSize, "Size:");
        z.style = style, z.value_x = kFontValueX, z.minimum = kMinFontSize, z.maximum = kMaxFontSize;
        // Placed by hand instead of through add, because the size and the face buttons share one
        // line. y moves on after the last button.
        z.x = x, z.y = y, z.w = kFontValueX + 34;
        rows->push_back(z);
        int32_t bx = x + kFaceX;
        for (size_t k = 0; k < std::size(kFaceBits); ++k) {
            // The first button alone carries the caption, which draw_row writes to its left. The
            // buttons are told apart by their mask, not by a label.
            SettingsRow b = make_row(kFace, k == 0 ? "Face:" : "");
            b.style = style, b.mask = kFaceBits[k];
            b.x = bx, b.y = y, b.w = kFaceButton;
            bx += kFaceButton;
            rows->push_back(std::move(b));
        }
        y += kRowHeight;
    }
    // Takes a free position and leaves the column's y alone, so the caller has to move y past the
    // swatches. The row is as wide as the swatch, which keeps the label beside it out of the click
    // area.
    void colour(const std::string& t, size_t at, int32_t px, int32_t py) {
        SettingsRow r = make_row(kColour, t, at);
        r.x = px, r.y = py, r.w = kSwatchWidth;
        rows->push_back(std::move(r));
    }
};

// Used without values, so the index is the byte kept in the settings: "Hide All" is 3. Reordering
// or inserting texts would change what stored settings mean.
const std::vector<std::string> kPlaces = {"Every Staff", "First Staff on Every Page", "First Staff on Page 1",
                                          "Hide All"};
// Stored by index as well: "25 %" is 8. Index 0 has a blank text and is also what
// DrawScoreSettingsPage writes for the symbols outside the list.
const std::vector<std::string> kLengths = {"",     "85 %", "70 %", "60 %", "50 %", "40 %", "35 %",
                                           "30 %", "25 %", "20 %", "17 %", "15 %", "12 %", "10 %"};

Rows page3() {
    Rows r;
    Column a{&r, 0};
    // Read while the rows are built, so a click on "Alternating Margins" renames the two margin
    // rows at the next build. The fields behind them stay the same.
    const bool alternating = WorkingScoreSettings()[ss::kLayoutFlags] & 0x10;
    a.distance("Top Margin:", ss::kTopMargin);
    a.distance("Bottom Margin:", ss::kBottomMargin);
    a.distance(alternating ? "Inner Margin:" : "Left Margin:", ss::kLeftMargin);
    a.distance(alternating ? "Outer Margin:" : "Right Margin:", ss::kRightMargin);
    a.distance("Header Space:", ss::kHeaderSpace);
    a.distance("Line Distance:", ss::kLineDistance);
    a.number("Max. Bars/Line:", ss::kMaxBarsPerLine, 1, false, 0, 127);
    a.check("Alternating Margins", ss::kLayoutFlags, 0x10);
    a.check("Add Bracket Space", ss::kLayoutFlags, 0x08, true);
    a.check("\"Open\" Single Staves", ss::kBarFlags, 0x10);
    a.check("Justify Last Staff", ss::kBarFlags, 0x20, true);
    a.check("Hide Muted Sequences", ss::kLayoutFlags, 0x01, true);
    a.check("Hide Muted Tracks", ss::kLayoutFlags, 0x04);
    Column b{&r, kColumnStep};
    b.check("Show Alias", ss::kLayoutFlags, 0x20);
    b.check("Allow Alias Editing", ss::kLayoutFlags, 0x40);
    b.check("Alternate Repeat Symbols", ss::kLayoutFlags, 0x02);
    b.number("Constant Spacing:", ss::kConstantSpacing, 1, false, 0, 127);
    b.number("Proportional Spacing:", ss::kProportionalSpacing, 1, false, 0, 127);
    b.number("Slash Spacing:", ss::kSlashSpacing, 1, false, 0, 127);
    // A plain number, not a distance: it is shown in stored units, ignores the cm or inch choice,
    // and a click steps it by one instead of opening a text field.
    b.number("Default Pedal Position:", ss::kPedalPosition, 2, false, 0, kDistanceMax);
    b.number("Beaming Slant Factor:", ss::kSlantFactor, 1, false, 0, 10);
    // These two limits may cross through clicking; ScoreSettingsChanged then pulls the other one
    // along.
    b.number("Min. Slant:", ss::kMinSlant, 1, false, 0, 16);
    b.number("Max. Slant:", ss::kMaxSlant, 1, false, 0, 16);
    b.choice("Chord Symbol Language:", ss::kChordLanguage, 0xFF,
             {"International (B, Bb, F#...)", "German (H, B, F#...)", "German (H, Bb, F#...)",
              "Roman  (Do, Re, Mi...)", "German (H, B, Fis...)"});
    return r;
}

// Several rows here share a flag byte and each writes through its own mask, so the masks on one
// byte must not overlap. The page flags use 0x10, 0x20, 0x43 and 0x04.
Rows page4() {
    Rows r;
    Column a{&r, 0};
    a.heading("Page Numbers");
    a.check("Hide 1st Page Number", ss::kPageFlags, 0x10);
    // The check and the text row below belong together: the bit follows the text, and
    // ScoreSettingsClick finds the text row by its kPrefix offset.
    a.check("Prefix:", ss::kPageFlags, kPrefixBit);
    a.text("", ss::kPrefix, ss::kPrefixSize);
    a.font_row(kPageNumberStyle);
    // The mask 0x43 covers bits 0, 1 and 6. Going from "centered" (3) to "rev. alternating" (0x40)
    // therefore clears the two low bits too. A pattern that is not listed, such as 0x41, reads as
    // the first choice.
    a.choice("Hor.  Position:", ss::kPageFlags, 0x43,
             {"alternating", "left", "right", "centered", "rev. alternating"}, {0, 1, 2, 3, 0x40});
    a.choice("Vert. Position:", ss::kPageFlags, 0x04, {"top", "bottom"}, {0, 0x04});
    a.number("Page Offset:", ss::kPageOffset, 2, true, -999, 999);
    a.distance("Hor. Distance:", ss::kPageHorDistance);
    a.distance("Vert. Distance", ss::kPageVertDistance);
    a.heading("Instrument Names");
    a.font_row(kInstrumentNameStyle);
    a.choice("Position:", ss::kNameFlags, 0x20, {"beside", "above"}, {0, 0x20});
    a.number("Vert. Position:", ss::kNameVertPosition, 1, true, -127, 127);
    a.choice("Align:", ss::kNameFlags, 0x80, {"left", "right"}, {0, 0x80});
    // No values are needed, since the mask 0x03 starts at bit 0 and index and bits agree. The mask
    // 0x0C of the next row does not, hence its values 0, 4 and 8.
    a.choice("1st. Staff:", ss::kNameFlags, 0x03, {"none", "short", "full"});
    a.choice("Other Staves:", ss::kNameFlags, 0x0C, {"none", "short", "full"}, {0, 0x04, 0x08});
    Column b{&r, kColumnStep};
    b.heading("Bar Numbers");
    b.font_row(kBarNumberStyle);
    b.check("Count Mult.Rests", ss::kBarFlags, 0x80);
    b.check("Show at Double Bars", ss::kBarFlags, 0x04);
    b.check("Top/Bottom Staff only", ss::kBarFlags, 0x40);
    b.number("Vert. Position:", ss::kBarVertPosition, 1, true, -127, 127);
    b.choice("Hor.  Position:", ss::kBarFlags, 0x02, {"bar line", "bar center"}, {0, 0x02});
    b.number("Step:", ss::kBarStep, 1, false, 1, 127);
    b.number("Bar Offset:", ss::kBarOffset, 2, true, -999, 999);
    b.number("Start with:", ss::kBarStartWith, 1, false, 0, 127);
    b.check("Hide Bar Numbers in Linear View", ss::kBarFlags, 0x01);
    return r;
}

// Builds a table instead of label and value rows: one line per preset with cells placed by hand,
// then the flag rows in an ordinary column beneath it.
Rows page5() {
    Rows r;
    // The header over the columns: the preset's name, its strings, its assign mode, the strings' notes.
    auto heading = [&](const std::string& t, int32_t x, int32_t w) {
        SettingsRow h = make_row(kHeading, t);
        h.x = x, h.y = 6, h.w = w;
        r.push_back(std::move(h));
    };
    heading("Name", 0, kTabStringsX);
    heading("Strings", kTabStringsX, kTabAssignX - kTabStringsX);
    heading("Assign", kTabAssignX, kTabTuningX - kTabAssignX);
    for (size_t k = 0; k < kTabStrings; ++k)
        heading(std::to_string(k + 1), kTabTuningX + int32_t(k) * kTabCellStep, kTabCellStep);
    const ScoreSettings& st = WorkingScoreSettings();
    int32_t y = 6 + kRowHeight;
    for (size_t k = 0; k < tab::kCount; ++k, y += kRowHeight) {
        // The presets lie one after another as records of tab::kSize bytes; the other tab
        // constants are offsets inside such a record.
        const size_t at = ss::kTablaturePresets + k * tab::kSize;
        // Puts a cell on the line the loop has reached, as y is captured by reference. A value_x
        // of 0 makes the frame start at the cell's left edge, not in the usual value column.
        auto place = [&](SettingsRow row, int32_t x, int32_t w) {
            row.x = x, row.y = y, row.w = w, row.value_x = 0;
            r.push_back(std::move(row));
        };
        SettingsRow name = make_row(kText, "", at + tab::kName);
        name.width = int(tab::kNameSize);
        place(std::move(name), 0, kTabNameW);
        SettingsRow strings = make_row(kNumber, "", at + tab::kStrings);
        strings.minimum = 4, strings.maximum = int32_t(kTabStrings);
        place(std::move(strings), kTabStringsX, kTabAssignX - kTabStringsX - 2);
        SettingsRow assign = make_row(kChoice, "", at + tab::kAssign);
        assign.mask = 0xFF, assign.choices = {"pitch", "channel", "inv. chan", "inv. ch-1", "inv. ch-2"};
        place(std::move(assign), kTabAssignX, kTabTuningX - kTabAssignX - 2);
        // Taken from the working copy at build time, so a click on the Strings cell shows its
        // effect at the next build. With 4 strings, the cells 5 and 6 are disabled: draw_row greys
        // them and row_at passes over them.
        const size_t count = st[at + tab::kStrings];
        for (size_t n = 0; n < kTabStrings; ++n) {
            SettingsRow note = make_row(kTuning, "", at + tab::kTuning + n);
            note.minimum = 0, note.maximum = 127;
            note.disabled = n >= count;
            place(std::move(note), kTabTuningX + int32_t(n) * kTabCellStep, kTabCellStep - 2);
        }
    }
    // y has moved past the last preset by now, so these rows follow the table however many presets
    // there are.
    Column a{&r, 0, y + 8};
    a.choice("1/1, 1/2 Notes:", ss::kTablatureFlags, kTabHalfNotes, {"no stems", "stems"},
             {0, kTabHalfNotes});
    a.choice("Alignment:", ss::kTablatureFlags, kTabAlignment, {"centered", "at note"}, {0, kTabAlignment});
    a.choice("Bass String:", ss::kTablatureFlags, kTabBassString, {"bottom", "top"}, {0, kTabBassString});
    return r;
}

Rows page6() {
    Rows r;
    Column a{&r, 0};
    a.heading("Clefs");
    a.choice("", ss::kClefsAt, 0xFF, kPlaces);
    // The same label appears three times on this page with different bits: 0x10 for clefs, 0x04
    // for key signatures and 0x20 for time signatures. All three are ticked while the bit is
    // clear.
    a.check("Display Warnings at Line Breaks", ss::kSignatureFlags, 0x10, true);
    a.number("Smaller Clef Changes:", ss::kSmallerClefs, 1, true, -4, 0);
    a.heading(" Key Signatures ");
    a.choice("", ss::kKeySigsAt, 0xFF, kPlaces);
    a.check("Display Warnings at Line Breaks", ss::kSignatureFlags, 0x04, true);
    a.check("Automatic Key Transposition", ss::kSignatureFlags, 0x01, true);
    a.check("Minimize Transposed Accidentals", ss::kSignatureFlags, 0x08);
    a.check("Show Naturals", ss::kSignatureFlags, 0x02, true);
    a.check("Show Grace Accidentals", ss::kSignatureFlags, 0x40);
    Column b{&r, kColumnStep};
    b.heading(" Time Signatures ");
    b.choice("", ss::kTimeSigsAt, 0xFF, kPlaces);
    b.check("Display Warnings at Line Breaks", ss::kSignatureFlags, 0x20, true);
    b.check("Hide Barlines", ss::kSignatureFlags, 0x80);
    b.heading(" Octave Symbols ");
    const char* const names[ss::kOctaveTextCount] = {" 0:", "+8:", "+15:", "-8:", "-15:"};
    // The octave texts fill consecutive fields of equal size, in the order of names, so the
    // position in names decides which field a label edits.
    for (size_t k = 0; k < ss::kOctaveTextCount; ++k)
        b.text(names[k], ss::kOctaveTexts + k * ss::kOctaveTextSize, ss::kOctaveTextSize);
    return r;
}

// The rows are single-byte numbers apart from "Chord Symbol Alignment", which takes two bytes.
// Each row's own limits keep the value in range when it is clicked.
Rows page7() {
    Rows r;
    Column a{&r, 0};
    a.number("Stavelines", 1712, 1, false, 1, 8);
    a.number("Stems", 1704, 1, false, 1, 8);
    a.number("Leger Lines", 1715, 1, false, 1, 8);
    a.number("Barlines", ss::kBarlines, 1, false, 1, 8);
    a.number("Endlines", ss::kEndlines, 1, false, 3, 24);
    a.number("Tuplet Brackets", 1708, 1, false, 1, 8);
    a.number("Text Boxes", 1714, 1, false, 1, 8);
    a.number("Crescendi", 1709, 1, false, 1, 8);
    a.number("Slur Thickness", ss::kSlurThickness, 1, false, 1, 8);
    a.number("Tie Thickness", 1716, 1, false, 0, 8);
    Column b{&r, kColumnStep};
    b.number("Bar Start Spacing:", ss::kBarStartSpacing, 1, false, 0, 48);
    b.number("Bar End Spacing:", ss::kBarEndSpacing, 1, false, 0, 48);
    b.number("Dot/Note Distance", ss::kDotNoteDistance, 1, false, 0, 16);
    b.number("Dot/Dot  Distance", ss::kDotDotDistance, 1, false, 0, 16);
    b.number("Acc./Note Distance", ss::kAccNoteDistance, 1, true, -7, 7);
    b.number("Acc./Acc. Distance", ss::kAccAccDistance, 1, true, -7, 7);
    b.number("Stem Length", ss::kStemLength, 1, false, 4, 10);
    b.number("Hor.  Tie Position", ss::kHorTiePosition, 1, true, -16, 16);
    b.number("Vert. Tie Position", ss::kVertTiePosition, 1, true, -16, 16);
    b.number("Chord Symbol Alignment", ss::kChordAlignment, 2, false, 0, 7);
    b.number("Chord Symbol Accidental Scale", ss::kChordAccidentalScale, 1, true, -8, 16);
    // ScoreSettingsClick treats a click on any kButton row as the factory defaults, without
    // looking at the label. A second button would need something to tell it apart.
    b.add(make_row(kButton, "Factory Defaults"));
    return r;
}

// Two columns advance in step: a holds a symbol's velocity and b its length on the same line. Both
// have to add one row per pass, or the lines drift apart.
Rows page8() {
    Rows r;
    Column a{&r, 0};
    a.heading("Symbol   Velocity");
    Column b{&r, 2 * kColumnStep / 2 + 90};
    b.heading("Length");
    int n = 0;
    // k is the symbol number and n the count of lines so far; n reaches 13 at symbol 16. Both
    // columns then restart at 6 + kRowHeight, level with the first line under the headings, which
    // are not repeated.
    for (int k = kMidiMeaningFirst; k <= kMidiMeaningLast; ++k, ++n) {
        // A new column after every thirteen rows, 200 pixels on.
        if (n == kMidiMeaningColumn)
            a = Column{&r, kColumnStep * 2, 6 + kRowHeight},
            b = Column{&r, kColumnStep * 2 + 150, 6 + kRowHeight};
        // Both tables are indexed by the symbol number itself, not by the line n, so symbol 3 uses
        // the byte at offset 3 of each.
        a.number("Symbol " + std::to_string(k), ss::kSymbolVelocity + size_t(k), 1, true, -127, 127);
        b.choice("", ss::kSymbolLength + size_t(k), 0xFF, kLengths);
    }
    return r;
}

Rows page9() {
    Rows r;
    Column a{&r, 0};
    a.heading("User Palette:");
    // The labels are the colour names kept in the settings. The heading takes the first line, so
    // swatch k sits on line k + 1.
    for (size_t k = 0; k < ss::kPaletteColors; ++k)
        a.colour(std::string(SettingsText(WorkingScoreSettings(), ss::kColorNames + k * ss::kColorNameSize,
                                          ss::kColorNameSize)),
                 ss::kUserPalette + k * ss::kColorSize, 0, 6 + kRowHeight * int32_t(k + 1));
    Column b{&r, kColumnStep};
    b.heading("Pitch Colors");
    b.choice("", ss::kPitchColors, 0xFF, {"Diatonic", "Chromatic"});
    // The octave as on a piano: white keys in the lower row, the black ones above between them.
    const int32_t top = b.y, w = 30;
    // Semitones counted from C = 0, which are also the indexes into the pitch colour table.
    // Together the two lists cover each of the twelve once.
    constexpr int kWhite[7] = {0, 2, 4, 5, 7, 9, 11};
    constexpr int kBlack[5] = {1, 3, 6, 8, 10};
    constexpr int kBlackAfter[5] = {0, 1, 3, 4, 5}; // the white key left of each black one
    for (int k = 0; k < 7; ++k)
        b.colour("", ss::kPitchColorTable + size_t(kWhite[k]) * ss::kColorSize, kColumnStep + k * w,
                 top + 20);
    // A black key sits half a key to the right of the white one before it. F# (6) comes after
    // white key 3, so its offset is 3 * 30 + 15 = 105, between F at 90 and G at 120.
    for (int k = 0; k < 5; ++k)
        b.colour("", ss::kPitchColorTable + size_t(kBlack[k]) * ss::kColorSize,
                 kColumnStep + kBlackAfter[k] * w + w / 2, top);
    // colour does not move y, so the two rows of keys are skipped by hand: the white row starts 20
    // below top, and 24 more clear it.
    b.y = top + 44;
    b.heading("Velocity Colors");
    // Four swatches to a line, 50 apart. For k = 5 the label is 80 and the place is the second
    // column of the second line.
    for (size_t k = 0; k < ss::kVelocitySteps; ++k)
        b.colour(std::to_string(k * 16), ss::kVelocityColors + k * ss::kColorSize,
                 kColumnStep + int32_t(k % 4) * 50, b.y + int32_t(k / 4) * 20);
    b.y += 44;
    b.heading("Note Color Options");
    b.check("Rests", ss::kNoteColorOptions, 0x08);
    b.check("Accidentals", ss::kNoteColorOptions, 0x02);
    b.check("Dots", ss::kNoteColorOptions, 0x10);
    return r;
}

// Holds the built rows of pages 3 to 9 at index page - 3, so that ScoreSettingsRows can return a
// reference. The next build of the same page replaces its entry.
std::array<Rows, 7>& pages() {
    static std::array<Rows, 7> p;
    return p;
}

// Takes a position relative to the rows' origin and returns the first row that contains it, or
// null. The page is built anew for the test, and the result points into that build, so it goes
// stale when the page is built again.
const SettingsRow* row_at(int page, int32_t x, int32_t y) {
    for (const SettingsRow& r : ScoreSettingsRows(page)) {
        // Ordinary rows leave the lowest pixel line of their height without effect, while swatches
        // use the full height.
        const int32_t h = r.kind == kColour ? kRowHeight : kRowHeight - 1;
        if (r.kind != kHeading && !r.disabled && x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + h)
            return &r;
    }
    return nullptr;
}

// The casts to int16_t and int8_t bring back the sign: a byte of 0xFC reads as -4 in a signed row
// and as 252 in an unsigned one.
int32_t read_number(const SettingsRow& r) {
    const ScoreSettings& s = WorkingScoreSettings();
    if (r.width == 2)
        return r.is_signed ? int16_t(platform::le16(s.data() + r.offset))
                           : platform::le16(s.data() + r.offset);
    return r.is_signed ? int8_t(s[r.offset]) : s[r.offset];
}

// Null while no song is current, since the text styles are not looked up then. Callers have to
// test for it; the font and size rows show "-" in that case.
const uint8_t* style_record(const SettingsRow& r) {
    return song::CurrentSong() ? TextStyleByNumber(r.style) : nullptr;
}

// The name is a fixed-size field that may be full without a closing zero. The whole field is
// copied first and then cut at the first zero byte, if there is one.
std::string style_font(const uint8_t* style) {
    std::string name(reinterpret_cast<const char*>(style + tstyle::kFont), tstyle::kFontSize);
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    return name;
}

// The unit label of the distances: "cm" or "inch".
std::string distance_unit() {
    // Trailing blanks of the label are dropped, so the unit is drawn without them.
    std::string u = UnitsLabel(ScoreUnitsInch());
    while (!u.empty() && u.back() == ' ')
        u.pop_back();
    return u;
}

// A typed distance stored in the row's range; false (nothing stored) for a text that is no distance.
bool store_distance(const SettingsRow& r, const std::string& text) {
    // A negative result marks a text that is no distance. Callers can tell it from a typed 0,
    // which is stored.
    const int32_t units = ParsePageDistance(text, ScoreUnitsInch());
    if (units < 0) return false;
    SetSettingsRowValue(r, units);
    return true;
}

// Where a row's value frame starts.
int32_t value_left(const SettingsRow& r, int32_t rx) {
    // A value_x of 0 or more is an offset from the row's start. A negative one means the usual
    // place: the shared value column, or the row's start when there is no label. Drawing, the
    // entry field and the click on the unit all start from this result.
    if (r.value_x >= 0) return rx + r.value_x;
    return r.label.empty() ? rx : rx + kValueColumn - 30;
}

// Draws one row relative to the origin x, y. A branch that changes the fore colour sets it back to
// black at its end, because the rows after it are drawn without setting it first.
void draw_row(const SettingsRow& r, int32_t x, int32_t y) {
    const int32_t rx = x + r.x, ry = y + r.y;
    switch (r.kind) {
    case kFace: {
        if (!r.label.empty()) app::DrawStringTransparent(rx - app::TextWidth(r.label) - 4, ry, r.label);
        const uint8_t* style = style_record(r);
        // Without a style the button is drawn as not set.
        const bool on = style && (style[tstyle::kFace] & r.mask);
        // A mask missing from kFaceBits gives the index past the end, which the next line turns
        // into "?" instead of reading beyond the letters.
        const size_t k = size_t(std::find(std::begin(kFaceBits), std::end(kFaceBits), r.mask) - kFaceBits);
        const char* letter = k < std::size(kFaceLetters) ? kFaceLetters[k] : "?";
        // Inverted while the bit is set.
        app::SetForeColorRef(on ? 0 : 0xFFFFFF);
        app::FillBox(rx, ry + 1, kFaceButton - 1, kRowHeight - 3);
        app::SetForeColorRef(0);
        app::FrameBox(rx, ry + 1, kFaceButton - 1, kRowHeight - 3);
        app::SetForeColorRef(on ? 0xFFFFFF : 0);
        app::DrawStringTransparent(rx + (kFaceButton - 1 - app::TextWidth(letter)) / 2, ry, letter);
        app::SetForeColorRef(0);
        return;
    }
    case kHeading:
        app::DrawStringTransparent(rx, ry, r.label);
        app::DrawDottedHLine(rx, ry + kRowHeight - 3, r.w);
        return;
    case kCheck:
        app::FrameBox(rx, ry + 2, 11, 11);
        // The value already takes an inverted bit into account, so the cross shows what the label
        // says and not the raw bit.
        if (SettingsRowValue(r)) {
            app::DrawLine(rx + 2, ry + 4, rx + 8, ry + 10);
            app::DrawLine(rx + 8, ry + 4, rx + 2, ry + 10);
        }
        app::DrawStringTransparent(rx + 16, ry, r.label);
        return;
    case kButton:
        app::FrameBox(rx, ry, 120, kRowHeight - 2);
        app::DrawStringTransparent(rx + 8, ry, r.label);
        return;
    case kColour: {
        const uint32_t bgr = SettingsColour(r.offset);
        app::SetForeColorRef(bgr);
        app::FillBox(rx, ry + 1, kSwatchWidth - 2, kRowHeight - 3);
        app::SetForeColorRef(0);
        app::FrameBox(rx, ry + 1, kSwatchWidth - 2, kRowHeight - 3);
        if (!r.label.empty()) app::DrawStringTransparent(rx + kSwatchWidth + 4, ry, r.label);
        return;
    }
    case kDistance: {
        app::DrawStringTransparent(rx, ry, r.label);
        const int32_t vx = value_left(r, rx);
        const std::string t = SettingsRowText(r);
        app::FrameBox(vx, ry, kDistanceFrame, kRowHeight - 2);
        // Right-aligned in its frame, the unit after it.
        app::DrawStringTransparent(vx + kDistanceFrame - 3 - app::TextWidth(t), ry, t);
        app::DrawStringTransparent(vx + kDistanceFrame + kUnitGap, ry, distance_unit());
        return;
    }
    default: {
        if (!r.label.empty()) app::DrawStringTransparent(rx, ry, r.label);
        // A label longer than its column pushes the value right rather than under it.
        const int32_t vx = r.label.empty() || r.value_x >= 0
                               ? value_left(r, rx)
                               : std::max(value_left(r, rx), rx + app::TextWidth(r.label) + 4);
        const std::string t = SettingsRowText(r);
        // The frame is at least 24 wide, so an empty value still shows one. Text and font rows
        // widen it up to 120, as far as the row's own width leaves room.
        int32_t tw = std::max<int32_t>(app::TextWidth(t) + 6, 24);
        if (r.kind == kText || r.kind == kFontName)
            tw = std::max<int32_t>(tw, std::min<int32_t>(r.w - (vx - rx), 120));
        if (r.disabled) app::SetForeColorRef(kDisabledGrey);
        app::FrameBox(vx, ry, tw, kRowHeight - 2);
        app::DrawStringTransparent(vx + 3, ry, t);
        app::SetForeColorRef(0);
        return;
    }
    }
}

// The entry field a click opened over a text row.
struct SettingsEntry {
    // Set by open_entry and cleared by end_entry or CloseScoreSettingsEntry. The view's entry
    // field has a flag of its own, and ScoreSettingsEntryOpen asks for both.
    bool open = false;
    // A copy, because the rows of the page are built again while the field is open, for instance
    // by drawing.
    SettingsRow row;
    // Lets DrawScoreSettingsPage notice that a different page is being drawn and finish the entry
    // first.
    int page = 0;
    // The entry field works on this memory and end_entry reads the typed text from it, so it must
    // not move or be reused while the field is open.
    char buffer[64] = {};
};
SettingsEntry g_entry;

// Writes a typed text by the way that fits the row. The prefix has its own, because its flag bit
// must follow the text. Announcing the change is left to the caller.
void store_text(const SettingsRow& r, const std::string& text) {
    if (r.kind == kDistance)
        store_distance(r, text);
    else if (r.offset == ss::kPrefix)
        SetPageNumberPrefix(text);
    else
        SetSettingsText(WorkingScoreSettings(), r.offset, size_t(r.width), text);
}

// Runs as the entry field's end routine. Clearing open first makes a repeated call return at once,
// so one entry is stored and announced once.
void end_entry() {
    if (!g_entry.open) return;
    g_entry.open = false;
    store_text(g_entry.row, g_entry.buffer);
    ScoreSettingsChanged(g_entry.row);
}

void open_entry(const SettingsRow& r, int32_t x, int32_t y, int page) {
    // An earlier entry has to end before g_entry is overwritten, since its end routine still takes
    // row and text from there.
    if (ScoreSettingsEntryOpen()) CloseScoreSettingsEntry();
    g_entry = SettingsEntry{};
    g_entry.row = r;
    g_entry.page = page;
    constexpr size_t kDistanceRoom = 9; // "9999,99" and a little
    // Number of characters that may be typed: 9 for a distance, otherwise the field's size less
    // one, and at most 63. A field of 8 bytes gives 7.
    const size_t room = r.kind == kDistance
                            ? kDistanceRoom
                            : std::min(sizeof g_entry.buffer - 1, size_t(std::max(r.width, 1)) - 1);
    std::snprintf(g_entry.buffer, sizeof g_entry.buffer, "%s", SettingsRowText(r).c_str());
    // Cuts a present text that is longer than what may be typed; room never exceeds the last index
    // of the buffer.
    g_entry.buffer[room] = 0;
    const int32_t rx = x + r.x, vx = value_left(r, rx);
    // Left, top, width and height of the field. The 6 is the same offset that
    // DrawScoreSettingsPage adds to the rows. The width follows the row but stays between 80 and
    // 160.
    const int32_t rect[4] = {vx, y + 6 + r.y - 1,
                             std::max<int32_t>(std::min<int32_t>(r.w - (vx - rx), 160), 80), kRowHeight + 2};
    view::SpecBeginTextEntry(g_entry.buffer, int32_t(room), rect);
    view::EntryField().end_routine = end_entry;
    g_entry.open = true;
}

} // namespace

// The view's entry field is shared with the preferences' text row, so its flag alone would not
// tell whose text is open.
bool ScoreSettingsEntryOpen() {
    return g_entry.open && view::EntryField().open;
}

// The field is ended while g_entry.open is still true, because end_entry returns without storing
// once the flag is false.
void CloseScoreSettingsEntry() {
    if (ScoreSettingsEntryOpen()) view::SpecEndTextEntry();
    g_entry.open = false;
}

const std::vector<SettingsRow>& ScoreSettingsRows(int page) {
    // Shared result for page numbers outside 3 to 9, so callers can loop over it without a special
    // case.
    static const std::vector<SettingsRow> none;
    if (page < 3 || page > 9) return none;
    // Built again each time: labels follow the settings ("Inner Margin:", the preset names).
    Rows (*make[7])() = {page3, page4, page5, page6, page7, page8, page9};
    Rows& r = pages()[size_t(page - 3)];
    // The assignment replaces the rows of an earlier call for this page. A caller that needs a row
    // beyond the next build has to copy it, as ScoreSettingsClick does.
    r = make[page - 3]();
    return r;
}

// Gives a row's value in the form that SetSettingsRowValue takes: a number, 0 or 1 for ticks as
// shown, or the index of a choice or font. Kinds without a value give 0.
int32_t SettingsRowValue(const SettingsRow& r) {
    const ScoreSettings& s = WorkingScoreSettings();
    switch (r.kind) {
    case kNumber:
    case kTuning:
    case kDistance:
        return read_number(r);
    case kFontName: {
        const uint8_t* style = style_record(r);
        return style ? FindFont(style_font(style)) : -1;
    }
    case kFontSize: {
        const uint8_t* style = style_record(r);
        return style ? int16_t(platform::le16(style + tstyle::kPoints)) : 0;
    }
    case kFace: {
        const uint8_t* style = style_record(r);
        return style && (style[tstyle::kFace] & r.mask) ? 1 : 0;
    }
    case kCheck:
        // The comparison with inverted flips the result: a set bit in an inverted row gives 0, a
        // clear one gives 1.
        return ((s[r.offset] & r.mask) != 0) != r.inverted ? 1 : 0;
    case kChoice: {
        const uint8_t bits = uint8_t(s[r.offset] & r.mask);
        if (r.choice_values.empty()) return bits;
        for (size_t k = 0; k < r.choice_values.size(); ++k)
            if (r.choice_values[k] == bits) return int32_t(k);
        // A bit pattern that is not in the list counts as the first choice, so the next click
        // moves on to the second and overwrites the pattern.
        return 0;
    }
    default:
        return 0;
    }
}

// Changes the working copy, or the song's text style for the font rows, and does not store the
// settings; callers follow it with ScoreSettingsChanged. Numbers stop at their limits, while
// choices and fonts wrap around.
void SetSettingsRowValue(const SettingsRow& r, int32_t value) {
    ScoreSettings& s = WorkingScoreSettings();
    switch (r.kind) {
    case kFontName: {
        const int n = int(InstalledFontList().size());
        // The double remainder keeps negative values in range: with 5 fonts, -1 becomes (-1 + 5) %
        // 5 = 4, the last one. The test for n comes first because an empty list would divide by
        // zero.
        if (n > 0 && song::CurrentSong()) SetTextStyleFont(r.style, ((value % n) + n) % n, false);
        return;
    }
    case kFontSize:
    case kFace: {
        uint8_t* style = song::CurrentSong() ? TextStylePtr(r.style) : nullptr;
        if (!style) return;
        if (r.kind == kFontSize)
            platform::put_le16(style + tstyle::kPoints,
                               uint16_t(std::clamp(value, kMinFontSize, kMaxFontSize)));
        else
            style[tstyle::kFace] =
                uint8_t(value ? style[tstyle::kFace] | r.mask : style[tstyle::kFace] & ~r.mask);
        // Style edits go out under a message of their own with the style's number, since they are
        // not part of the settings bytes.
        view::PostMsgToWindow(kMsgTextStylesChanged, nullptr, r.style);
        return;
    }
    case kTuning:
    case kNumber:
    case kDistance: {
        // Clamped before it is narrowed, so that a value beyond the limits cannot wrap around in
        // the byte. A negative one is kept as two's complement: -4 is stored as 0xFC, and
        // read_number turns it back.
        const int32_t v = std::clamp(value, r.minimum, r.maximum);
        if (r.width == 2)
            platform::put_le16(s.data() + r.offset, uint16_t(v));
        else
            s[r.offset] = uint8_t(v);
        return;
    }
    case kCheck: {
        const bool bit = (value != 0) != r.inverted;
        s[r.offset] = uint8_t(bit ? s[r.offset] | r.mask : s[r.offset] & ~r.mask);
        return;
    }
    case kChoice: {
        const int n = int(r.choices.size());
        const int k = n > 0 ? ((value % n) + n) % n : 0;
        const uint8_t bits = r.choice_values.empty() ? uint8_t(k) : r.choice_values[size_t(k)];
        // Replaces the bits under the mask and keeps the rest, which belong to other rows on the
        // same byte.
        s[r.offset] = uint8_t((s[r.offset] & ~r.mask) | (bits & r.mask));
        return;
    }
    default:
        return;
    }
}

// Gives the text that draw_row puts in the frame and that open_entry starts the field with. Kinds
// without a value text return their label.
std::string SettingsRowText(const SettingsRow& r) {
    switch (r.kind) {
    case kNumber:
        return std::to_string(read_number(r));
    case kDistance: {
        // The field's text without the spaces that right-align it (a 0 shows blank).
        std::string t = FormatPageDistance(read_number(r), ScoreUnitsInch());
        // When the text holds nothing but blanks, the search finds no position and erase removes
        // everything, so a 0 gives an empty string.
        t.erase(0, t.find_first_not_of(kNbsp));
        return t;
    }
    case kChoice: {
        const int32_t v = SettingsRowValue(r);
        // A stored byte beyond the list is shown as its number instead of being used as an index.
        return v >= 0 && size_t(v) < r.choices.size() ? r.choices[size_t(v)] : std::to_string(v);
    }
    case kText:
        return std::string(SettingsText(WorkingScoreSettings(), r.offset, size_t(r.width)));
    case kTuning: {
        std::string name = song::NoteName(read_number(r));
        name.erase(0, name.find_first_not_of(' '));
        return name;
    }
    case kFontName: {
        const uint8_t* style = style_record(r);
        return style ? style_font(style) : "-";
    }
    case kFontSize:
        return style_record(r) ? std::to_string(SettingsRowValue(r)) : "-";
    default:
        return r.label;
    }
}

void DrawScoreSettingsPage(int32_t x, int32_t y, int page) {
    // A text still open on another page is taken before this one is drawn.
    if (ScoreSettingsEntryOpen() && g_entry.page != page) CloseScoreSettingsEntry();
    const std::vector<SettingsRow>& rows = ScoreSettingsRows(page);
    if (rows.empty()) return;
    // Symbols outside the list 3..18 carry no playback meaning.
    if (page == 8) {
        // Zeroes the bytes in the working copy as a side effect of drawing. Nothing is announced
        // here, and StoreScoreSettings is left to the next change.
        ScoreSettings& s = WorkingScoreSettings();
        for (int k = 0; k < 24; ++k)
            if (k < kMidiMeaningFirst || k > kMidiMeaningLast)
                s[ss::kSymbolVelocity + size_t(k)] = 0, s[ss::kSymbolLength + size_t(k)] = 0;
    }
    app::SetForeColorRef(0);
    for (const SettingsRow& r : rows)
        draw_row(r, x, y + 6);
    ++g_seen.draws;
}

bool ScoreSettingsClick(int32_t x, int32_t y, int page, int32_t mx, int32_t my, int step,
                        const std::string* text) {
    // Takes away the page origin and the 6 that drawing adds, so that the click is tested in the
    // coordinates the rows were built with.
    const SettingsRow* found = row_at(page, mx - x, my - y - 6);
    if (!found) return false;
    const SettingsRow r = *found; // the rows are built anew by what follows
    switch (r.kind) {
    case kNumber:
    case kTuning:
    case kFontSize:
        SetSettingsRowValue(r, SettingsRowValue(r) + (step < 0 ? -1 : 1));
        break;
    case kFontName:
        // Without fonts or a style there is nothing to step through. The click counts as handled,
        // but no change is announced.
        if (InstalledFontList().empty() || !style_record(r)) return true;
        // A negative index, as for a font that is not found, is raised to 0 first. A step up then
        // asks for index 1, a step down for -1, which the setter wraps to the last font.
        SetSettingsRowValue(r, std::max(SettingsRowValue(r), 0) + (step < 0 ? -1 : 1));
        break;
    case kFace:
        if (!style_record(r)) return true;
        SetSettingsRowValue(r, SettingsRowValue(r) ? 0 : 1);
        break;
    case kCheck:
        // "Prefix:" checks itself and opens its text: an empty text leaves the box clear.
        if (r.offset == ss::kPageFlags && r.mask == kPrefixBit) {
            // A text passed in by the caller replaces the entry field. The bit needs no separate
            // step, as SetPageNumberPrefix sets or clears it.
            if (text) {
                SetPageNumberPrefix(*text);
                break;
            }
            // A click on a box that is already ticked comes here too, so the tick goes away by
            // emptying the text and not by a second click.
            SetSettingsRowValue(r, 1);
            ScoreSettingsChanged(r);
            for (const SettingsRow& t : ScoreSettingsRows(page))
                if (t.kind == kText && t.offset == ss::kPrefix) open_entry(t, x, y, page);
            return true;
        }
        SetSettingsRowValue(r, SettingsRowValue(r) ? 0 : 1);
        break;
    case kChoice:
        // Moves forward whatever the sign of step; the setter wraps from the last choice to the
        // first.
        SetSettingsRowValue(r, SettingsRowValue(r) + 1);
        break;
    case kDistance:
        // Right of the frame stands the unit. A click there switches between cm and inches for all
        // distances and leaves this one's value as it is.
        if (mx - x >= value_left(r, r.x) + kDistanceFrame) {
            ToggleScoreUnits();
            return true;
        }
        if (!text) {
            open_entry(r, x, y, page);
            return true;
        }
        // A text that is no distance leaves the old value, and no change is announced.
        if (!store_distance(r, *text)) return true;
        break;
    case kText:
        if (!text) {
            open_entry(r, x, y, page);
            return true;
        }
        if (r.offset == ss::kPrefix)
            SetPageNumberPrefix(*text);
        else
            SetSettingsText(WorkingScoreSettings(), r.offset, size_t(r.width), *text);
        break;
    case kColour:
        ChooseSettingsColour(r);
        return true; // the chooser ran the handler when it stored a colour
    case kButton:
        // Resets the extended layout values in the working copy. The call after the switch then
        // stores and announces them like any other edit.
        InitExtendedLayoutDefaults(WorkingScoreSettings());
        break;
    default:
        return false;
    }
    ScoreSettingsChanged(r);
    return true;
}

// Common last step after an edit: it settles values that depend on each other, stores the working
// copy and tells the score windows. Code that changes the working copy directly has to call it.
void ScoreSettingsChanged(const SettingsRow& r) {
    ScoreSettings& s = WorkingScoreSettings();
    // The slant limits stay in order: the other one follows the edited one.
    if (r.kind == kNumber && (r.offset == ss::kMinSlant || r.offset == ss::kMaxSlant) &&
        s[ss::kMinSlant] > s[ss::kMaxSlant]) {
        // With both limits at 4, raising Min. Slant to 5 makes Max. Slant 5; lowering Max. Slant
        // to 3 instead makes Min. Slant 3.
        if (r.offset == ss::kMinSlant)
            s[ss::kMaxSlant] = s[ss::kMinSlant];
        else
            s[ss::kMinSlant] = s[ss::kMaxSlant];
    }
    // Comes after the slant correction, so that the stored copy holds an ordered pair.
    StoreScoreSettings();
    // Every score window lays out again.
    view::PostMsgToWindowValue(kMsgSettingsChanged, nullptr, int32_t(r.offset), 0x0E);
    ++g_seen.changes;
}

// A colour is three little-endian 16-bit parts, red first, of which the high byte is used. The
// parts 0x8080, 0x0000 and 0xFFFF give 0xFF0080, with red in the lowest byte.
uint32_t SettingsColour(size_t offset) {
    const ScoreSettings& s = WorkingScoreSettings();
    const uint32_t r = platform::le16(s.data() + offset) >> 8, g = platform::le16(s.data() + offset + 2) >> 8,
                   b = platform::le16(s.data() + offset + 4) >> 8;
    return r | g << 8 | b << 16;
}

// Repeats each byte in both halves of the 16-bit part: 0x80 becomes 0x8080 and 0xFF the full
// 0xFFFF. SettingsColour reads the same byte back.
void SetSettingsColour(size_t offset, uint32_t bgr) {
    ScoreSettings& s = WorkingScoreSettings();
    for (int k = 0; k < 3; ++k) {
        const uint16_t c = uint16_t((bgr >> (8 * k)) & 0xFF);
        platform::put_le16(s.data() + offset + 2 * size_t(k), uint16_t(c << 8 | c));
    }
}

// Returns false with nothing changed when the dialog yields no colour; otherwise it stores and
// announces the change itself.
bool ChooseSettingsColour(const SettingsRow& r) {
    uint32_t chosen = 0;
    if (!gui::ChooseColour(nullptr, SettingsColour(r.offset), &chosen)) return false;
    SetSettingsColour(r.offset, chosen);
    // A colour picked for a black key also sets the mode to 1, "Chromatic". White keys leave the
    // mode as it is.
    for (size_t k : kBlackKeys)
        if (r.offset == ss::kPitchColorTable + k * ss::kColorSize)
            WorkingScoreSettings()[ss::kPitchColors] = 1;
    ScoreSettingsChanged(r);
    return true;
}

// The unit is a bit of the application's preferences, not of the song settings, so it holds for
// whichever song is shown.
bool ScoreUnitsInch() {
    return (app::Preferences().bytes[scorepref::kFlags] & scorepref::kInchUnits) != 0;
}

// Flips the unit bit. The stored distances stay the same and are merely formatted and parsed
// differently from then on.
void ToggleScoreUnits() {
    app::Preferences().bytes[scorepref::kFlags] ^= scorepref::kInchUnits;
    app::MarkPreferencesChanged();
    // The score windows draw their rulers again, the preferences their box.
    view::PostMsgToWindowValue(prefrow::kMsgPreferencesChanged, nullptr, prefrow::kSubjectOther,
                               prefrow::kSubjectOther);
    // An open settings window (the Song Settings or the Preferences) shows its distances anew.
    if (const app::WindowRecord* r = view::SpecWindow().record; r && r->window)
        gui::InvalidateRect(r->window, nullptr, false);
    ++g_seen.changes;
}

void SetPageNumberPrefix(const std::string& text) {
    ScoreSettings& s = WorkingScoreSettings();
    SetSettingsText(s, ss::kPrefix, ss::kPrefixSize, text);
    // Read back from the settings and not taken from the argument, so the bit agrees with what the
    // field really holds.
    const bool any = !SettingsText(s, ss::kPrefix, ss::kPrefixSize).empty();
    s[ss::kPageFlags] = uint8_t(any ? s[ss::kPageFlags] | kPrefixBit : s[ss::kPageFlags] & ~kPrefixBit);
}

namespace {

using namespace prefrow;

uint8_t* prefs() {
    return app::Preferences().bytes;
}

std::vector<PreferenceRow> make_preference_rows() {
    std::vector<PreferenceRow> r;
    int32_t y = 6;
    // Appends a row over the full width and moves y one line down; the extra y += 6 between groups
    // leaves a small gap.
    auto add = [&](PreferenceRow row) {
        row.x = 0, row.y = y, row.w = 440;
        y += kRowHeight;
        r.push_back(std::move(row));
    };
    auto heading = [&](const char* t) {
        PreferenceRow h;
        h.label = t;
        add(std::move(h));
    };
    auto check = [&](const char* t, uint32_t at, uint8_t mask) {
        PreferenceRow c;
        c.kind = prefrow::kCheck, c.label = t, c.offset = at, c.mask = mask;
        add(std::move(c));
        return &r.back();
    };
    heading("Display");
    check("Coarse Curves on Screen", scorepref::kFlags, 0x04);
    check("Display all Distance Values in Inches", scorepref::kFlags, scorepref::kInchUnits);
    check("Insert Partbox Symbols at once", scorepref::kFlags, scorepref::kInsertAtOnce);
    check("Use TrueType Music Font", scorepref::kFlags, kTrueTypeBit);
    PreferenceRow font;
    font.kind = prefrow::kChoice, font.label = "Music Font:", font.offset = scorepref::kFlags,
    font.mask = 0x60;
    // The font number takes bits 5 and 6 of the flags byte, which the check rows above use as
    // well, so the four values are the patterns under the mask 0x60.
    font.choices = {"Sonata", "Jazz", "SwingMusic", "none"}, font.choice_values = {0x00, 0x20, 0x40, 0x60};
    font.needs_truetype = true;
    add(std::move(font));
    PreferenceRow look;
    look.kind = prefrow::kButton, look.label = "Check Music Font", look.needs_truetype = true;
    add(std::move(look));
    y += 6;
    heading("Graphic Export");
    PreferenceRow dpi;
    dpi.kind = prefrow::kNumber,
    dpi.label = "Graphic Export Resolution:", dpi.offset = scorepref::kExportResolution;
    // Has to stay in ascending order: the search for the next step in ScorePreferencesClick relies
    // on it.
    dpi.steps = {72, 96, 150, 200, 300, 400, 600};
    add(std::move(dpi));
    PreferenceRow creator;
    creator.kind = prefrow::kText, creator.label = "Creator:", creator.offset = scorepref::kExportCreator;
    creator.size = 4;
    add(std::move(creator));
    y += 6;
    heading("Auto Split");
    check("Split Notes between two Staves", scorepref::kAutoSplit, 0x80);
    // Shares its byte with the check above: bit 7 switches the split on, and the lower seven bits
    // hold the note from 0 to 127.
    PreferenceRow split;
    split.kind = prefrow::kNote, split.label = "Split Note:", split.offset = scorepref::kAutoSplit,
    split.mask = 0x7F;
    add(std::move(split));
    return r;
}

// Marks the preferences as changed and announces it. Rows that alter preference bytes end here,
// the text row by way of store_pref_text.
void changed(const PreferenceRow& row) {
    app::MarkPreferencesChanged();
    // The subject is also the redraw the score windows take from it (18: the music font changed).
    const int32_t subject = row.kind == prefrow::kChoice ? kSubjectList : kSubjectOther;
    view::PostMsgToWindowValue(kMsgPreferencesChanged, nullptr, subject, subject);
    ++g_seen.changes;
}

// Counterpart of SettingsEntry for the preferences' text row. The buffer also needs room for the
// closing zero, so row.size has to stay below 16.
struct PrefEntry {
    bool open = false;
    PreferenceRow row;
    char buffer[16] = {};
};
PrefEntry g_pref_entry;

// Fills the whole field without a closing zero: "AB" in four bytes becomes "AB" and two blanks,
// and characters beyond the field are dropped. PreferenceRowText takes the blanks off again.
void store_pref_text(const PreferenceRow& row, const std::string& text) {
    // A four-character code: blanks fill what was not typed.
    for (size_t k = 0; k < row.size; ++k)
        prefs()[row.offset + k] = uint8_t(k < text.size() ? text[k] : ' ');
    changed(row);
}

void end_pref_entry() {
    // The flag is cleared before storing, so a second call for the same entry does nothing.
    if (!g_pref_entry.open) return;
    g_pref_entry.open = false;
    store_pref_text(g_pref_entry.row, g_pref_entry.buffer);
}

constexpr int32_t kPrefValueX = 200;

} // namespace

const std::vector<PreferenceRow>& ScorePreferenceRows() {
    // Built once and kept, unlike the settings pages, because labels and places here do not depend
    // on stored values. References to these rows therefore stay valid.
    static const std::vector<PreferenceRow> rows = make_preference_rows();
    return rows;
}

// A disabled row is drawn grey and ignores clicks. The bit is read each time, so the music font
// rows follow the TrueType check at once.
bool PreferenceRowEnabled(const PreferenceRow& row) {
    return !row.needs_truetype || (prefs()[scorepref::kFlags] & kTrueTypeBit);
}

int32_t PreferenceRowValue(const PreferenceRow& row) {
    const uint8_t* p = prefs();
    switch (row.kind) {
    case prefrow::kCheck:
        return (p[row.offset] & row.mask) ? 1 : 0;
    case prefrow::kChoice: {
        const uint8_t bits = uint8_t(p[row.offset] & row.mask);
        for (size_t k = 0; k < row.choice_values.size(); ++k)
            if (row.choice_values[k] == bits) return int32_t(k);
        return 0;
    }
    case prefrow::kNumber:
        return platform::le16(p + row.offset);
    case prefrow::kNote:
        return p[row.offset] & row.mask;
    default:
        return 0;
    }
}

std::string PreferenceRowText(const PreferenceRow& row) {
    switch (row.kind) {
    case prefrow::kChoice: {
        const int32_t v = PreferenceRowValue(row);
        return size_t(v) < row.choices.size() ? row.choices[size_t(v)] : std::to_string(v);
    }
    case prefrow::kNumber:
        return std::to_string(PreferenceRowValue(row));
    case prefrow::kNote: {
        std::string name = song::NoteName(PreferenceRowValue(row));
        name.erase(0, name.find_first_not_of(' '));
        return name;
    }
    case prefrow::kText: {
        std::string t(reinterpret_cast<const char*>(prefs() + row.offset), row.size);
        // Removes the padding at the end, both blanks and zero bytes, so that an unused field
        // shows as empty.
        while (!t.empty() && (t.back() == ' ' || t.back() == '\0'))
            t.pop_back();
        return t;
    }
    default:
        return row.label;
    }
}

// Adds no offset to y, unlike DrawScoreSettingsPage, and ScorePreferencesClick tests the rows
// without one too. The two have to stay alike.
void DrawScorePreferencesPage(int32_t x, int32_t y) {
    for (const PreferenceRow& r : ScorePreferenceRows()) {
        const int32_t rx = x + r.x, ry = y + r.y;
        const bool enabled = PreferenceRowEnabled(r);
        app::SetForeColorRef(enabled ? 0 : kDisabledGrey);
        switch (r.kind) {
        case prefrow::kHeading:
            app::DrawStringTransparent(rx, ry, r.label);
            app::DrawDottedHLine(rx, ry + kRowHeight - 3, r.w);
            break;
        case prefrow::kCheck:
            app::FrameBox(rx, ry + 2, 11, 11);
            if (PreferenceRowValue(r)) {
                app::DrawLine(rx + 2, ry + 4, rx + 8, ry + 10);
                app::DrawLine(rx + 8, ry + 4, rx + 2, ry + 10);
            }
            app::DrawStringTransparent(rx + 16, ry, r.label);
            break;
        case prefrow::kButton:
            app::FrameBox(rx + 16, ry, 130, kRowHeight - 2);
            app::DrawStringTransparent(rx + 24, ry, r.label);
            // What the last check found.
            if (enabled)
                app::DrawStringTransparent(rx + kPrefValueX, ry,
                                           ScoreGlyphs().truetype_available ? "installed" : "not installed");
            break;
        default: {
            app::DrawStringTransparent(rx + 16, ry, r.label);
            const std::string t = PreferenceRowText(r);
            const int32_t tw = std::max<int32_t>(app::TextWidth(t) + 6, r.kind == prefrow::kText ? 48 : 28);
            app::FrameBox(rx + kPrefValueX, ry, tw, kRowHeight - 2);
            app::DrawStringTransparent(rx + kPrefValueX + 3, ry, t);
            break;
        }
        }
    }
    app::SetForeColorRef(0);
    ++g_seen.draws;
}

bool ScorePreferencesClick(int32_t x, int32_t y, int32_t mx, int32_t my, int step, const std::string* text) {
    const PreferenceRow* found = nullptr;
    for (const PreferenceRow& r : ScorePreferenceRows())
        if (r.kind != prefrow::kHeading && mx >= x + r.x && mx < x + r.x + r.w && my >= y + r.y &&
            my < y + r.y + kRowHeight - 1)
            found = &r;
    if (!found || !PreferenceRowEnabled(*found)) return false;
    // A reference is enough here, because the list of preference rows is not rebuilt.
    const PreferenceRow& r = *found;
    uint8_t* p = prefs();
    switch (r.kind) {
    case prefrow::kCheck:
        p[r.offset] = uint8_t(p[r.offset] ^ r.mask);
        // The music font's rows follow this one's state.
        if (r.mask == kTrueTypeBit && r.offset == scorepref::kFlags) CheckTrueTypeScoreFonts();
        break;
    case prefrow::kChoice: {
        const int n = int(r.choices.size());
        // Steps in both directions and wraps: with 4 fonts, going down from index 0 gives (-1 + 4)
        // % 4 = 3.
        const int k = ((PreferenceRowValue(r) + (step < 0 ? -1 : 1)) % n + n) % n;
        p[r.offset] = uint8_t((p[r.offset] & ~r.mask) | r.choice_values[size_t(k)]);
        CheckTrueTypeScoreFonts();
        break;
    }
    case prefrow::kNumber: {
        const int32_t v = PreferenceRowValue(r);
        // Start value for when no step lies beyond v, so clicking stops at the ends: 600 stays 600
        // going up, and 72 stays 72 going down.
        int32_t next = step < 0 ? r.steps.front() : r.steps.back();
        // Both walks run towards v, so the last match is the nearest step. From 150, going down
        // passes 72 and ends at 96; going up passes 600, 400 and 300 and ends at 200. A value
        // between steps, such as 250, goes to 200 or 300.
        if (step < 0) {
            for (int32_t s : r.steps)
                if (s < v) next = s;
        } else {
            for (auto it = r.steps.rbegin(); it != r.steps.rend(); ++it)
                if (*it > v) next = *it;
        }
        platform::put_le16(p + r.offset, uint16_t(next));
        break;
    }
    case prefrow::kNote: {
        // The clamp to 127 keeps the note within the mask, so bit 7, the split switch in the same
        // byte, is left alone.
        const int32_t v = std::clamp(PreferenceRowValue(r) + (step < 0 ? -1 : 1), 0, 127);
        p[r.offset] = uint8_t((p[r.offset] & ~r.mask) | uint8_t(v));
        break;
    }
    case prefrow::kText:
        if (text) {
            // store_pref_text announces the change itself, hence the return before the common call
            // at the end.
            store_pref_text(r, *text);
            return true;
        }
        {
            // There is one entry field for both kinds of text, so an entry of the settings pages
            // and then one of this page are ended before the new one begins. The second must end
            // before g_pref_entry is reset, as its end routine reads from it.
            if (ScoreSettingsEntryOpen()) CloseScoreSettingsEntry();
            if (g_pref_entry.open && view::EntryField().open) view::SpecEndTextEntry();
            g_pref_entry = PrefEntry{};
            g_pref_entry.row = r;
            std::snprintf(g_pref_entry.buffer, sizeof g_pref_entry.buffer, "%s",
                          PreferenceRowText(r).c_str());
            const int32_t rect[4] = {x + r.x + kPrefValueX, y + r.y - 1, 60, kRowHeight + 2};
            view::SpecBeginTextEntry(g_pref_entry.buffer, int32_t(r.size), rect);
            view::EntryField().end_routine = end_pref_entry;
            g_pref_entry.open = true;
        }
        return true;
    case prefrow::kButton:
        // Looks for the fonts again without altering a preference, so no change is announced. The
        // row's text "installed" or "not installed" shows the result.
        CheckTrueTypeScoreFonts();
        return true;
    default:
        return false;
    }
    changed(r);
    return true;
}

// Connects the pages to the windows through the hooks. The two lambdas leave the text argument at
// its default.
void InstallScoreSettingsPages() {
    ScoreSettingsPageHooks& h = ScoreSettingsPageHooksOf();
    h.draw_preferences = DrawScorePreferencesPage;
    h.click_preferences = [](int32_t x, int32_t y, int32_t mx, int32_t my, int step) {
        return ScorePreferencesClick(x, y, mx, my, step);
    };
    h.draw = DrawScoreSettingsPage;
    h.click = [](int32_t x, int32_t y, int page, int32_t mx, int32_t my, int step) {
        return ScoreSettingsClick(x, y, page, mx, my, step);
    };
}

SettingsPagesSeen& ScoreSettingsPagesSeen() {
    return g_seen;
}

} // namespace mizar::score
