// The score window's sequence parameters and panel geometry.
#include "score/window/score_parameter_box.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/byteorder.h"
#include "score/layout/attributes.h"
#include "score/layout/staff_layout.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/window/score_edit.h"
#include "score/window/staff_table.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/folder_ops.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

namespace mizar::score {

namespace {

using namespace seqparam;

constexpr const char* kRowNames[kRows] = {"Style",       "Qua",        "Interpretation",
                                          "Syncopation", "No Overlap", "Max. Dots"};
constexpr uint8_t kAllowAliasEditing = 0x40; // of the layout flags
constexpr uint16_t kMsgTupletInserted = 73;  // an event was inserted for the window
// Indexed by row, in the same order as the names. The style has no bits because it lives in a word
// of its own, and the quantize and dots rows are handled by separate cases in field and
// with_field.
constexpr uint16_t kRowBits[kRows] = {
    0, kQuantizeMask, kInterpretationBit, kSyncopationBit, kNoOverlapBit, kMaxDotsBits};

// Null stands for no song, a number of 0 or less, or a sequence that does not exist. The other
// methods use this as their test for whether a sequence can be read or written.
uint8_t* header_of(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr h = s && n > 0 ? song::SequencePointerOrNull(n) : 0;
    return h ? s->ptr(h) : nullptr;
}

// Quantize comes back as it lies in the word, while the dots are shifted down to a small number
// and the remaining display rows become 0 or 1. The style is read as signed, so 0xFFFF gives -1.
int32_t field(uint16_t style, uint16_t display, int row) {
    switch (row) {
    case kStyle:
        return int16_t(style);
    case kQuantize:
        return display & kQuantizeMask;
    case kMaxDots:
        return (display & kMaxDotsBits) >> kMaxDotsShift;
    default:
        return (display & kRowBits[row]) ? 1 : 0;
    }
}

// Replaces the bits of one row and keeps the rest; a value too large for its mask is cut off. The
// style has to be dealt with by the caller, since it is not part of this word.
uint16_t with_field(uint16_t display, int row, int32_t value) {
    switch (row) {
    case kQuantize:
        return uint16_t((display & ~kQuantizeMask) | (value & kQuantizeMask));
    case kMaxDots:
        return uint16_t((display & ~kMaxDotsBits) | ((value << kMaxDotsShift) & kMaxDotsBits));
    default:
        return uint16_t(value ? display | kRowBits[row] : display & ~kRowBits[row]);
    }
}

// Where the sequence's launch in its folder starts (a song position).
bool launch_position(int32_t n, int32_t* at) {
    song::SongArena* s = song::CurrentSong();
    const int32_t folder = song::ParentFolderOf(n);
    if (!s || folder <= 0) return false;
    // The first launch of the sequence decides, and further ones are not looked at. A folder's
    // list position for song position 0 is minus its offset, hence the negation: if that is -3840,
    // a launch at 960 in the list starts at 4800 in the song. Without a launch, *at is left
    // untouched.
    for (song::Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if (song::UnitStatus(e) == song::ev::kStatusLaunch && song::ReadI16(s, e + 12) == n) {
            // The folder's list counts from the folder's own offset.
            const int32_t folder_offset = -song::FolderListPosition(folder, 0);
            *at = song::WordPosition(song::UnitWord(e)) + folder_offset;
            return true;
        }
    return false;
}

} // namespace

ScoreSequenceDefaults ScoreDefaultSequence() {
    return {int16_t(song::SequenceTemplateStyleWord()), song::SequenceTemplateDisplayWord()};
}

void SetSequenceTemplateScoreWord() {
    // The display word comes first and the style word second. The present style is read back and
    // passed in again, so only the display word changes.
    song::SetSequenceTemplateWords(interp::kTemplateWord, song::SequenceTemplateStyleWord());
}

const char* SequenceParameterName(int row) {
    return row >= 0 && row < kRows ? kRowNames[row] : "";
}

// A negative number asks for the template's defaults. Zero or a missing sequence gives 0, which
// cannot be told from a real value of 0.
int32_t SequenceParameterValue(int32_t sequence, int row) {
    if (row < 0 || row >= kRows) return 0;
    if (sequence < 0)
        return field(uint16_t(ScoreDefaultSequence().style), ScoreDefaultSequence().display, row);
    const uint8_t* h = header_of(sequence);
    if (!h) return 0;
    return field(platform::le16(h + kStyleWord), platform::le16(h + kDisplayWord), row);
}

// The first existing sequence supplies the values, and later ones only set a bit in differs for
// each row where they deviate. Styles 1, 1 and 2 leave the value at 1 with the style row's bit
// set.
void CollectSequenceParameters(ScoreParameterBoxState& box, const std::vector<int32_t>& sequences) {
    box.count = 0;
    box.differs = 0;
    box.single = -1;
    for (int32_t n : sequences) {
        if (!header_of(n)) continue;
        for (int row = 0; row < kRows; ++row) {
            const int32_t v = SequenceParameterValue(n, row);
            if (box.count == 0)
                box.values[size_t(row)] = v;
            else if (v != box.values[size_t(row)])
                box.differs |= 1u << row;
        }
        // Evaluated before the count goes up: the first sequence is noted and the second one
        // replaces it with -1, so single names a sequence only while there is exactly one.
        box.single = box.count == 0 ? n : -1;
        ++box.count;
    }
    if (box.count == 0)
        for (int row = 0; row < kRows; ++row)
            box.values[size_t(row)] = SequenceParameterValue(-1, row);
}

std::string SequenceParameterHeader(const ScoreParameterBoxState& box) {
    if (box.count == 0) return "Default";
    if (box.count == 1 && box.single > 0) {
        const song::Addr h = song::SequencePointerOrNull(box.single);
        std::string name = h ? song::SequenceNameOf(h) : "";
        // A name made of spaces alone finds no other character, and the erase then removes all of
        // it.
        name.erase(0, name.find_first_not_of(' '));
        return name;
    }
    std::string text = "    Sequences sel.";
    char digits[8];
    // The cap at 99 keeps the number to the two characters replaced below; 5 gives " 5  Sequences
    // sel.".
    std::snprintf(digits, sizeof digits, "%2u", unsigned(std::min<uint16_t>(box.count, 99)));
    text.replace(0, 2, digits);
    return text;
}

// Writes one value without undo or messages. A negative sequence changes the template, and a bad
// row or missing sequence changes nothing.
void ApplySequenceParameter(int32_t sequence, int row, int32_t value) {
    if (row < 0 || row >= kRows) return;
    if (sequence < 0) {
        ScoreSequenceDefaults d = ScoreDefaultSequence();
        if (row == kStyle)
            d.style = int16_t(value);
        else
            d.display = with_field(d.display, row, value);
        song::SetSequenceTemplateWords(d.display, uint16_t(d.style));
        return;
    }
    uint8_t* h = header_of(sequence);
    if (!h) return;
    if (row == kStyle) {
        platform::put_le16(h + kStyleWord, uint16_t(value));
        // This only marks the sequence; SequenceParameterChanged calls ApplyPendingStyleChanges
        // once after all targets are written.
        MarkSequenceStyleChanged(sequence);
        return;
    }
    platform::put_le16(h + kDisplayWord, with_field(platform::le16(h + kDisplayWord), row, value));
}

// Expects the box to have been collected from the same sequences, since differs decides what is
// skipped. The result is the length of the recorded list, which stops at kRecordedChanges, while
// the writing goes on past it.
int SequenceParameterChanged(ScoreParameterBoxState& box, const std::vector<int32_t>& sequences, int row,
                             int32_t value) {
    box.changed.clear();
    box.edited_row = row;
    std::vector<int32_t> targets;
    for (int32_t n : sequences)
        if (header_of(n)) targets.push_back(n);
    // With no existing sequence the edit goes to the template's defaults, and no message is
    // posted.
    if (targets.empty()) {
        ApplySequenceParameter(-1, row, value);
        box.values[size_t(std::clamp(row, 0, kRows - 1))] = value;
        return 0;
    }
    for (int32_t n : targets) {
        // If the selection differs in this row, each target is written and recorded, including one
        // that already holds the value.
        if (SequenceParameterValue(n, row) == value && !(box.differs & (1u << row))) continue;
        ApplySequenceParameter(n, row, value);
        if (box.changed.size() < kRecordedChanges) box.changed.push_back(n);
    }
    if (row == kStyle) {
        ApplyPendingStyleChanges();
        // The windows build their staves from the new styles.
        for (const auto& w : ScoreWindows().windows)
            if (w) w->update_flags |= scoreupdate::kRebuildPending;
    }
    const uint16_t code = row == kStyle ? kMsgStyleChanged : kMsgParameterChanged;
    // When no target needed the change, one message with -1 still goes out; the style row posts
    // nothing in that case.
    if (box.changed.empty() && !targets.empty() && row != kStyle) view::PostMsgToWindow(code, nullptr, -1);
    // The message carries the new style for the style row, and the number of the changed sequence
    // for the others.
    for (int32_t n : box.changed)
        view::PostMsgToWindow(code, nullptr, row == kStyle ? value : n);
    // Read again after writing, so that the values and the differs bits show the new state.
    CollectSequenceParameters(box, targets);
    return int(box.changed.size());
}

namespace {

using namespace evparam;

constexpr const char* kValueNames[kValues] = {"Channel", "Pitch", "Velocity",   "Length",
                                              "Lyric",   "Stave", "vert. pos.", "hor. pos.",
                                              "Number",  "Value", "Symbol"};
// The leading 123 is a place for three digits that EventParameterHeader overwrites with the count.
// The position is the kind's number, as in EventParameterRows, so both tables must grow together.
constexpr const char* kKindHeaders[] = {
    "Insert Defaults", "123 Notes sel.",  "123 Texts sel.",  "123 Controls sel.", "123 Symbols sel.",
    "123 Events sel.", "123 Pedals sel.", "123 Chords sel.", "123 Lines sel.",    "123 Texts sel."};
constexpr int kSustain = 64;
constexpr uint8_t kTextKind = '<', kLyricKind = '=', kChordKind = 59, kSlurKind = 64, kLineKind = 65;
constexpr int32_t kLengthStep = 240; // a sixteenth a click
constexpr int kFieldChannel = 0, kFieldSecond = 4, kFieldFirst = 5, kFieldLength = 6;

// Needs a current song and a valid event, as neither is checked here. The byte is a kind only for
// events whose status begins with 7.
int meta_kind(song::Addr e) {
    return song::CurrentSong()->ptr(e)[5] & 0x7F;
}

// Placed meta events keep their offsets in their second unit.
bool placed_meta(song::Addr e) {
    // Units are six bytes long, and the offsets are read from bytes 6 and 10. The test for two
    // units keeps those reads inside the event.
    const int k = meta_kind(e);
    return ((k >= 58 && k <= 67) || k == 'I' || k == 'J' || k == 'N') && song::EventUnitCount(e) >= 2;
}

// The song's field code or the score's parameter code that steps a value.
int value_field(int value) {
    // Pitch and number share one byte of the event, and velocity and value share another, so each
    // pair maps to the same field. A value that is not listed ends up as the symbol, so callers
    // check the range beforehand.
    switch (value) {
    case kChannel:
        return kFieldChannel;
    case kPitch:
    case kNumber:
        return kFieldFirst;
    case kVelocity:
    case kValue:
        return kFieldSecond;
    case kLength:
        return kFieldLength;
    case kLyric:
        return sp::kTextKind;
    case kStave:
        return sp::kStaff;
    case kVertical:
        return sp::kShiftY;
    case kHorizontal:
        return sp::kShiftX;
    default:
        return sp::kSymbol;
    }
}

} // namespace

// One set of defaults for the whole program, created at the first call. EventParameterChanged
// edits it when nothing is selected.
ScoreInsertDefaults& ScoreEventDefaults() {
    static ScoreInsertDefaults d;
    return d;
}

int ScoreEventKind(song::Addr e) {
    const uint8_t status = song::UnitStatus(e);
    switch (status & 0xF0) {
    case 0x90:
        return kNotes;
    case 0xB0:
        // Controller 64 is split off from the other controls because its number is fixed: the
        // pedal rows offer channel and value but no number.
        return song::UnitData1(e) == kSustain ? kPedals : kControls;
    case 0x70: {
        const int k = meta_kind(e);
        if (k == kTextKind || k == kLyricKind) return kTexts;
        if (k == kChordKind) return kChords;
        if (k == kSlurKind || k == kLineKind) return kLines;
        return kSymbols;
    }
    default:
        // Events of other types get kNone, which CollectEventParameters leaves out of the count.
        return kNone;
    }
}

const std::vector<int>& EventParameterRows(int kind) {
    static const std::vector<int> rows[] = {{kVelocity},                            // the defaults
                                            {kChannel, kPitch, kVelocity, kLength}, // notes
                                            {kLyric, kVertical, kHorizontal},       // texts
                                            {kChannel, kNumber, kValue},            // controls
                                            {kSymbol, kVertical, kHorizontal},      // symbols
                                            {kChannel, kVertical},                  // mixed
                                            {kChannel, kValue},                     // pedals
                                            {kVertical, kHorizontal},               // chords
                                            {kVertical},                            // lines and slurs
                                            {kVertical, kHorizontal}};              // global texts
    // A kind outside the table is pulled to its first or last entry, so the caller always gets a
    // valid list.
    return rows[std::clamp(kind, 0, int(std::size(rows)) - 1)];
}

const char* EventParameterName(int value) {
    return value >= 0 && value < kValues ? kValueNames[value] : "";
}

// A value that does not apply to the event is 0, not an error, which lets CollectEventParameters
// ask each event for every value.
int32_t EventParameterValue(song::Addr e, int value) {
    song::SongArena* s = song::CurrentSong();
    if (!s || !e) return 0;
    const uint8_t* p = s->ptr(e);
    const int kind = ScoreEventKind(e);
    const bool meta = (p[0] & 0xF0) == 0x70;
    switch (value) {
    case kChannel:
        // Channels are stored from 0 and shown from 1, so a status of 0x93 gives channel 4.
        return meta ? 0 : (p[0] & 0x0F) + 1;
    case kPitch:
    case kNumber:
        return meta ? 0 : p[5] & 0x7F;
    case kVelocity:
    case kValue:
        return meta ? 0 : p[4] & 0x7F;
    case kLength:
        // The length is returned without its low eight bits: 61440 becomes 240, the size of one
        // length step.
        return kind == kNotes ? song::GetEventLength(e) >> 8 : 0;
    case kLyric:
        return kind == kTexts && meta_kind(e) == kLyricKind ? 1 : 0;
    case kVertical:
        if (!meta) return 0;
        // Slurs hold their vertical offset in bytes 20 and 21, which lie in the fourth unit, so a
        // slur with fewer units reads as 0.
        if (meta_kind(e) == kSlurKind)
            return song::EventUnitCount(e) >= 4 ? int16_t(platform::le16(p + 20)) : 0;
        return placed_meta(e) ? int16_t(platform::le16(p + 10)) : 0;
    case kHorizontal:
        return meta && placed_meta(e) ? int16_t(platform::le16(p + 6)) : 0;
    case kSymbol:
        return meta ? p[4] : 0;
    default:
        return 0;
    }
}

// Walks the selected, score-selectable events of the given sequences. As in the sequence box, the
// first event gives the values and later ones mark deviations, including values that the kind's
// rows do not show.
void CollectEventParameters(ScoreEventParameters& box, const std::vector<int32_t>& sequences) {
    box.kind = kNone;
    box.count = 0;
    box.differs = 0;
    int first_kind = kNone;
    for (int32_t n : sequences) {
        if (!header_of(n)) continue;
        for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            if (!song::UnitSelected(e) || !ScoreSelectable(e)) continue;
            const int kind = ScoreEventKind(e);
            if (kind == kNone) continue;
            for (int v = 0; v < kValues; ++v) {
                const int32_t value = EventParameterValue(e, v);
                if (box.count == 0)
                    box.values[size_t(v)] = value;
                else if (value != box.values[size_t(v)])
                    box.differs |= 1u << v;
            }
            if (box.count == 0)
                first_kind = kind;
            else if (kind != first_kind && !(kind == kTexts && first_kind == kGlobalTexts) &&
                     !(kind == kGlobalTexts && first_kind == kTexts))
                box.kind = kMixed;
            // Once mixed, the kind stays mixed, whatever follows. Texts and global texts are not
            // counted as a mixture and keep the kind of the first event.
            if (box.kind != kMixed) box.kind = first_kind;
            ++box.count;
        }
    }
    // With nothing selected the box shows the insert defaults, where velocity is the one value
    // that is not zero.
    if (box.count == 0) {
        box.values.fill(0);
        box.values[kVelocity] = ScoreEventDefaults().velocity;
    }
    const int rows = int(EventParameterRows(box.kind).size());
    // A row number from a longer list may no longer exist. Row 3 is valid for notes with four
    // rows, but becomes -1 when texts with three rows are selected.
    if (box.edited_row >= rows) box.edited_row = -1;
}

std::string EventParameterHeader(const ScoreEventParameters& box) {
    const int kind = std::clamp(box.kind, 0, int(std::size(kKindHeaders)) - 1);
    std::string text = kKindHeaders[kind];
    if (box.count == 0 || kind == kNone) return kKindHeaders[0];
    char digits[16];
    std::snprintf(digits, sizeof digits, "%3d", box.count);
    // Three characters are replaced by however many digits there are: 7 gives "  7 Notes sel.",
    // and 1000 makes the text one character longer.
    text.replace(0, 3, digits);
    return text;
}

int EventParameterChanged(ScoreEventParameters& box, const std::vector<int32_t>& sequences, int value,
                          int32_t delta) {
    if (value < 0 || value >= kValues || delta == 0) return 0;
    // Without a selection only the default velocity can be stepped, held between 1 and 127, so 120
    // plus 20 stops at 127. No undo step is prepared, and the result is 0 because no event
    // changed.
    if (box.count == 0) {
        if (value == kVelocity) {
            int& v = ScoreEventDefaults().velocity;
            v = std::clamp(v + delta, 1, 127);
            box.values[kVelocity] = v;
        }
        return 0;
    }
    ScoreSequences seqs;
    for (int32_t n : sequences)
        if (header_of(n)) seqs.push_back(n);
    // The undo step has to be prepared before the events are touched, and a result of 1 ends the
    // edit with nothing changed.
    if (seqs.empty() || PrepareScoreUndo(kValueNames[value], seqs) == 1) return 0;
    int field = value_field(value);
    int32_t amount = value == kLength ? delta * kLengthStep : delta;
    if (value == kLyric) {
        // A switch: the other state for every selected text.
        amount = box.values[kLyric] && !(box.differs & (1u << kLyric)) ? 0 : 1;
        field |= kAbsoluteParameter;
    }
    const int changed = ApplyToSelection(seqs, amount, field);
    CollectEventParameters(box, seqs);
    return changed;
}

// The first four bytes of units hold the position, counted in the sequence's own list, and each
// unit has six bytes. Returns 1 when the event went in and 0 otherwise.
int InsertScoreEvent(int32_t sequence, const uint8_t* units, int count, int flags) {
    if (!units || count < 1 || !header_of(sequence)) return 0;
    const int32_t original = song::GetAliasOriginal(sequence);
    if (original > 0 && original != sequence) {
        // An alias shows another sequence's events: edited there, when the settings allow it.
        if (!(WorkingScoreSettings()[ss::kLayoutFlags] & kAllowAliasEditing)) return 0;
        // From here on the original's number is used, also for the message that is posted below.
        sequence = original;
    }
    const int32_t position = song::WordPosition(platform::le32(units));
    const song::Addr e = song::InsertEventSorted(song::kTableSequences, sequence, position, units, count, 2);
    if (!e) return 0;
    // The call toggles, so an event that came in already selected would lose its selection without
    // this test.
    if ((flags & insertflag::kSelect) && !song::UnitSelected(e)) song::ToggleEventSelection(e);
    if (flags & insertflag::kPost) view::PostMsgToWindow(kMsgTupletInserted, nullptr, sequence);
    return 1;
}

// Takes one song position and turns it into each target's own. Either all the targets get the
// event or none does, and the result is the number of targets.
int InsertScoreEventInSequences(const std::vector<int32_t>& sequences, const uint8_t* units, int count) {
    if (!units || count < 1) return 0;
    const int32_t at = song::WordPosition(platform::le32(units));
    // The sequences (not folders) whose span holds the position.
    std::vector<std::pair<int32_t, int32_t>> targets;
    for (int32_t n : sequences) {
        if (!header_of(n) || song::IsSequenceFolder(n)) continue;
        // The low byte is not part of the offset and is masked away: 0x1234 becomes 0x1200.
        const int32_t offset = int32_t(platform::le32(header_of(n) + song::seq::kOffset)) & ~255;
        int32_t start = 0;
        if (!launch_position(n, &start)) continue;
        const int32_t length = song::GetSequenceLength(n);
        // The end is exclusive: a sequence starting at 1000 with length 500 takes 1499 but not
        // 1500. The sum is formed in 64 bits so that a very long sequence cannot overflow it.
        if (at < start || int64_t(at) >= int64_t(start) + length) continue;
        targets.push_back({n, at - offset});
    }
    if (targets.empty()) return 0;
    ScoreSequences seqs;
    for (const auto& t : targets)
        seqs.push_back(t.first);
    if (PrepareScoreUndo("Insert", seqs) == 1) return 0;
    // The position word is rewritten for each target, so the work is done on a copy and the
    // caller's units stay as they were.
    std::vector<uint8_t> copy(units, units + size_t(count) * 6);
    int done = 0;
    for (const auto& [n, relative] : targets) {
        // The position fills the upper 24 bits, and the low byte is the event's status, which has
        // to survive. Position 0x3E00 with status 0x90 gives 0x3E90.
        platform::put_le32(copy.data(), (uint32_t(relative) & 0xFFFFFF00u) | copy[0]);
        // Posting is left out of the flags, because the messages go out only after each target has
        // succeeded. An alias that may not be edited also counts as a failure here and takes back
        // the targets done before it.
        if (!InsertScoreEvent(n, copy.data(), count, insertflag::kSelect)) {
            // The song could not grow: every sequence goes back as the step kept it.
            view::PerformUndoRedo();
            view::MakeUndo(view::kUndoCleared, 0, 0);
            view::SetPendingUndoText(nullptr);
            return 0;
        }
        ++done;
    }
    for (const auto& t : targets)
        view::PostMsgToWindow(kMsgTupletInserted, nullptr, t.first);
    return done;
}

// Steps through the order in the table, so 2 is followed by 6 and 6 by 3. The end value and
// unknown values go back to 0.
int32_t NextAlignmentValue(int32_t value) {
    constexpr int32_t kOrder[] = {0, 1, 2, 6, 3, 4, 5, 7, kAlignmentEnd};
    for (size_t k = 0; k + 1 < std::size(kOrder); ++k)
        if (kOrder[k] == value) return kOrder[k + 1];
    return 0;
}

void DragToolColumn(ScorePanelGeometry& g, int32_t dx, bool modifier) {
    g.tool_column = int16_t(std::clamp<int32_t>(g.tool_column + dx, kMinPanelColumn, INT16_MAX));
    // The left column gives up what the tool column gains: 100 and 200 dragged by 20 become 120
    // and 180. Each is limited by itself, so the sum can change at the limits, and a left column
    // of 0 stays closed.
    if (modifier && g.left_column > 0)
        g.left_column = int16_t(std::clamp<int32_t>(g.left_column - dx, kMinPanelColumn, INT16_MAX));
}

// The column closes only when dragged past the edge; a width from 0 up to the minimum becomes the
// minimum.
void DragLeftColumn(ScorePanelGeometry& g, int32_t dx, bool page_view) {
    int32_t w = g.left_column + dx;
    if (w < 0)
        w = 0;
    else if (w < kMinPanelColumn)
        w = kMinPanelColumn;
    if (page_view && g.top_row_shown) {
        // With the top row shown, the column is either exactly as wide as that row is high or at
        // least a minimum column wider. With a row of 40, a width of 41 jumps to 40 plus the
        // minimum.
        if (w <= g.top_row)
            w = g.top_row;
        else if (w < g.top_row + kMinPanelColumn)
            w = g.top_row + kMinPanelColumn;
    }
    g.left_column = int16_t(std::min<int32_t>(w, INT16_MAX));
}

void DragTopRow(ScorePanelGeometry& g, int32_t dy, bool page_view) {
    const int32_t old = g.top_row;
    int32_t h = old + dy;
    if (!page_view) {
        g.top_row = int16_t(std::clamp<int32_t>(h, kLinearTopRow, INT16_MAX));
        return;
    }
    // Hiding leaves remembered_row alone, so ShowTopRow can bring back the last height.
    if (h < 0) {
        g.top_row = 0;
        g.top_row_shown = false;
        return;
    }
    h = std::clamp<int32_t>(h, kMinTopRow, kMaxTopRow);
    g.top_row = int16_t(h);
    g.top_row_shown = true;
    g.remembered_row = int16_t(h);
    // The left column moves by the same amount, after the height was limited, so the space beyond
    // the row keeps its size: going from 40 to 50 takes a column of 100 to 110. It may not become
    // narrower than the row is high.
    g.left_column = int16_t(std::clamp<int32_t>(g.left_column + (h - old), h, INT16_MAX));
}

void ShowTopRow(ScorePanelGeometry& g) {
    if (g.top_row_shown) return;
    // The remembered height is limited again, as it may lie outside the range if no drag has set
    // it.
    g.top_row = std::clamp<int16_t>(g.remembered_row, kMinTopRow, kMaxTopRow);
    g.top_row_shown = true;
    // Restores the rule the drags keep in page view: the left column is at least as wide as the
    // top row is high.
    g.left_column = std::max(g.left_column, g.top_row);
}

} // namespace mizar::score
