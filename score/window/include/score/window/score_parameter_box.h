#pragma once
// The score window's parameter box: the display parameters of the selected sequences ("Style",
// "Qua", "Interpretation", "Syncopation", "No Overlap", "Max. Dots") collected with the bits of
// the rows whose values differ, or those of the defaults for new sequences when none is
// selected; an edit goes to every selected sequence (or to the defaults alone). Also the panel
// geometry of the window: the tool column, the left column and the page view's top row as their
// dividers are dragged. GUI thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "song/arena.h"

namespace mizar::score {

namespace seqparam {
constexpr int kStyle = 0, kQuantize = 1, kInterpretation = 2, kSyncopation = 3, kNoOverlap = 4, kMaxDots = 5;
constexpr int kRows = 6;
constexpr size_t kStyleWord = 94, kDisplayWord = 92; // sequence header words
constexpr uint16_t kInterpretationBit = 0x400, kSyncopationBit = 0x800, kNoOverlapBit = 0x4000,
                   kMaxDotsBits = 0x3000, kQuantizeMask = 0x00FF;
constexpr int kMaxDotsShift = 12;
constexpr uint16_t kMsgStyleChanged = 519, kMsgParameterChanged = 568;
constexpr size_t kRecordedChanges = 8; // sequence numbers kept for the change messages
} // namespace seqparam

// The defaults new sequences take (the style and the display word): the song model's header
// template, which the parameter box edits when no sequence is selected.
struct ScoreSequenceDefaults {
    int16_t style = 0;
    uint16_t display = 0;
};
ScoreSequenceDefaults ScoreDefaultSequence();
// At start-up: new sequences show the default grid with one dot, interpretation and cut notes.
void SetSequenceTemplateScoreWord();

struct ScoreParameterBoxState {
    uint16_t count = 0;   // selected sequences seen; 0: the defaults are shown
    uint32_t differs = 0; // bit per row (1 << row) whose value differs among them
    int32_t single = -1;  // the one selected sequence
    std::array<int32_t, seqparam::kRows> values{};
    int edited_row = -1;
    std::vector<int32_t> changed; // the sequences the last edit changed (at most 8 kept)
    int redraws = 0;
};

// The rows' names as the box shows them.
const char* SequenceParameterName(int row);
// A row's value of one sequence header (of the defaults when `sequence` is -1).
int32_t SequenceParameterValue(int32_t sequence, int row);
// Collects the selected sequences' values: the first sets them, every further one sets the
// differs bit of each row whose value is another.
void CollectSequenceParameters(ScoreParameterBoxState& box, const std::vector<int32_t>& sequences);
// The header: "Default" without a selection, the sequence's name for one, else the count in the
// first two places of "    Sequences sel.".
std::string SequenceParameterHeader(const ScoreParameterBoxState& box);
// Writes the row's value into the sequence (-1: the defaults): "Style" also marks the sequence's
// style as changed; the others set their bits of word +92.
void ApplySequenceParameter(int32_t sequence, int row, int32_t value);
// An edit of a row: to the defaults alone without a selection, else to every selected sequence;
// the style row posts 519 once per changed sequence, the others 568. Answers the sequences
// changed (0 for the defaults).
int SequenceParameterChanged(ScoreParameterBoxState& box, const std::vector<int32_t>& sequences, int row,
                             int32_t value);

// The event parameters: the kind and common values of the selected events of the window's
// sequences (or the defaults inserted events take when none is selected), a row per value the
// kind has, each with its differs bit.
namespace evparam {
constexpr int kNone = 0, kNotes = 1, kTexts = 2, kControls = 3, kSymbols = 4, kMixed = 5, kPedals = 6,
              kChords = 7, kLines = 8, kGlobalTexts = 9;
constexpr int kChannel = 0, kPitch = 1, kVelocity = 2, kLength = 3, kLyric = 4, kStave = 5, kVertical = 6,
              kHorizontal = 7, kNumber = 8, kValue = 9, kSymbol = 10;
constexpr int kValues = 11;
} // namespace evparam

// What inserted notes take when no event is selected.
struct ScoreInsertDefaults {
    int velocity = 80;
};
ScoreInsertDefaults& ScoreEventDefaults();

struct ScoreEventParameters {
    int kind = evparam::kNone;
    int count = 0;
    uint32_t differs = 0; // bit per value (1 << evparam::k...)
    std::array<int32_t, evparam::kValues> values{};
    int edited_row = -1; // index into EventParameterRows(kind)
};
// The event's kind as the box counts it (kNone for events the score does not show).
int ScoreEventKind(song::Addr event);
// The values a kind shows, in row order.
const std::vector<int>& EventParameterRows(int kind);
const char* EventParameterName(int value);
// One value of an event (0 where the event has none).
int32_t EventParameterValue(song::Addr event, int value);
// Walks the selected events of the sequences: the first sets the kind and the values, every
// further one the differs bits of the values that are another; kinds that differ give kMixed
// (texts and global texts count as one).
void CollectEventParameters(ScoreEventParameters& box, const std::vector<int32_t>& sequences);
// "Insert Defaults", or the kind's header with the count in its leading number field ("  3 Notes
// sel."; from 1,000 on the number takes what room it needs).
std::string EventParameterHeader(const ScoreEventParameters& box);
// A row's value stepped by `delta` for every selected event of the sequences, in one undo step
// named after the row; without a selection the defaults take it. Answers the sequences changed.
int EventParameterChanged(ScoreEventParameters& box, const std::vector<int32_t>& sequences, int value,
                          int32_t delta);

// Inserting events built by the tools. `units` is the event's image (6 bytes a unit, its position
// in the first word, relative to the sequence); an alias sequence is edited through its original
// only while "Allow Alias Editing" is set (else 0). Flags: 1 selects the new event, 2 posts 73.
namespace insertflag {
constexpr int kSelect = 1, kPost = 2;
}
int InsertScoreEvent(int32_t sequence, const uint8_t* units, int count, int flags);
// The event (its position a song position) into each of `sequences` whose span holds it, made
// relative to each, in one undo step "Insert"; when the song cannot grow partway, every sequence
// is put back as it was and 0 is answered. The number of sequences it went into.
int InsertScoreEventInSequences(const std::vector<int32_t>& sequences, const uint8_t* units, int count);

// The stepped value of an alignment field: 0, 1, 2, 6, 3, 4, 5, 7, then the end mark (after which
// 0 follows).
constexpr int32_t kAlignmentEnd = -7654321;
int32_t NextAlignmentValue(int32_t value);

// The panel geometry and its divider drags.
struct ScorePanelGeometry {
    int16_t tool_column = 136; // the left inset
    int16_t left_column = 30;  // at least 30
    int16_t top_row = 0;       // 16..80 while shown in the page view
    bool top_row_shown = false;
    int16_t remembered_row = 24; // the height a hidden row comes back at
};
constexpr int16_t kMinPanelColumn = 30, kMinTopRow = 16, kMaxTopRow = 80, kLinearTopRow = 8,
                  kToolColumnDefault = 136;
// The tool column moved by dx (not below 30); with the modifier the left column gives up as much.
void DragToolColumn(ScorePanelGeometry& g, int32_t dx, bool modifier);
// The left column moved by dx (below 0 becomes 0, below 30 becomes 30; in the page view it keeps
// at least the top row's height).
void DragLeftColumn(ScorePanelGeometry& g, int32_t dx, bool page_view);
// The top row moved by dy: in the page view a negative height hides it, any other stays within
// 16..80 and the left column follows by the same amount; in the linear view at least 8.
void DragTopRow(ScorePanelGeometry& g, int32_t dy, bool page_view);
// Shows a hidden top row again at its last height.
void ShowTopRow(ScorePanelGeometry& g);

} // namespace mizar::score
