#pragma once
// Score styles: song objects of the score-style table, each a 52-byte header and 40-byte stave
// records, shared by sequences; each sequence keeps its own copy of its style's staves (its score
// area, at the end of its header). Style numbers are byte offsets of master pointers (0, 4, ...);
// style 0 is the automatic style. Records are little-endian byte images. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "song/arena.h"

namespace mizar::score {

using song::Addr;

// ScoreStyle header fields.
namespace sty {
constexpr size_t kSize = 0;  // i16: 52 + 40 x staves
constexpr size_t kFlags = 2; // bit 0 selected, bit 1 in use
constexpr size_t kByte3 = 3;
constexpr size_t kLink = 12; // i16: next style in sorted order
constexpr size_t kName = 14, kNameSize = 24;
constexpr size_t kArea = 38;  // i16: 14 + 40 x staves, the bytes from here to the end
constexpr size_t kKind = 40;  // 1 normal, 2 mapped
constexpr size_t kCount = 41; // low 6 bits
constexpr size_t kZero = 42, kZeroSize = 10;
constexpr size_t kHeader = 52;
constexpr size_t kAreaHeader = 14; // an area's own header: area size .. the zero bytes
constexpr uint8_t kSelected = 0x01, kInUse = 0x02;
constexpr uint8_t kNormal = 1, kMapped = 2;
constexpr int kMaxStaves = 63;
} // namespace sty

// ScoreStave fields.
namespace stv {
constexpr size_t kFlags = 0, kEnds = 1, kSpace1 = 2, kSpace2 = 4, kClef = 6, kSizeByte = 7, kKey = 8;
constexpr size_t kChannel = 10, kSplit = 11, kMask = 12, kLow = 14, kHigh = 15, kTranspose = 16;
constexpr size_t kByte17 = 17, kRest = 18, kModes = 19, kCache = 20, kColor = 36;
constexpr size_t kSize = 40;
constexpr uint8_t kMade = 0x01, kNewVoice = 0x02, kNewStave = 0x04, kGroupBits = 0x78;
constexpr uint8_t kJoinA = 0x08, kJoinB = 0x10, kBrace = 0x20, kBracket = 0x40;
constexpr uint8_t kTablatureClef = 28;
} // namespace stv

// Sequence header fields of the score.
namespace seqscore {
constexpr uint32_t kAreaSize = 36; // u16
constexpr uint32_t kFlags86 = 86;  // bit 1: skipped by style users
constexpr uint32_t kFlags88 = 88;  // bit 3: style to apply again
constexpr uint32_t kStyle = 94;    // u16
constexpr uint32_t kTrackObject = 154;
constexpr uint8_t kSkip = 0x02, kPending = 0x08;
} // namespace seqscore

constexpr int32_t kFirstSortedStyle = -7654321; // NextScoreStyleSorted's "start" argument
constexpr int32_t kDuplicateStyleEntry = -4;    // the popup entry that copies a style
constexpr size_t kDrumGroupNames = 686;         // offset in the score settings record
constexpr int kDrumGroupCount = 64, kDrumGroupSize = 12;
constexpr int kSortBudget = 200000;

// What the styles call in the window layer; installed by it at start (null: nothing to tell).
struct ScoreStyleHooks {
    void (*post_style_changed)(int32_t style, int32_t value) = nullptr; // message 519
    void (*post_message)(int code, int32_t subject) = nullptr;          // 555, 564
    int (*active_window_kind)() = nullptr; // 1 a score window, 2 the styles window, 0 another
    bool (*styles_window_shows_style)() = nullptr;
    void (*styles_window_reset_selection)() = nullptr;
    void (*styles_window_show)(int32_t style) = nullptr;
    void (*styles_changed)() = nullptr;                    // the style menus and score windows refresh
    void (*sequence_style_applied)(int32_t seq) = nullptr; // score windows showing it update
    int (*text_width)(const char* text) = nullptr;
};

// The results of the last SortGruppe: head and tail object numbers and the count of listed objects.
struct SortState {
    int32_t head = -1, tail = -1, count = 0;
};

struct ScoreStyleState {
    ScoreStyleHooks hooks;
    SortState sort;
    bool leave_out_style_0 = false;         // set around the sorts that leave style 0 out
    bool building_instrument_popup = false; // environment objects without a style of their own are left out
    bool assignment_allowed = true;
    bool assignment_pending = false;
    uint32_t pending_updates = 0; // bit 0: a sequence's style waits for ApplyPendingStyleChanges
    int32_t menu_low = 0, menu_high = 0;
    bool last_name_mapped = false; // ScoreStyleNameText's note for the style field
    // Run-time objects that stave records of score areas name by index (offset 20).
    std::vector<void*> stave_cache{nullptr};
};
ScoreStyleState& ScoreStyles();
void ResetScoreStyleState();

// Templates: the empty style, the one-stave and the two-stave style.
const uint8_t* EmptyStyleTemplate();
const uint8_t* OneStaveTemplate();
const uint8_t* TwoStaveTemplate();
// The stave record every new stave starts from (the one-stave template's).
const uint8_t* DefaultStave();

// Lookup. GetScoreStyle never fails: an invalid number gives a static default (one stave).
bool IsScoreStyleValid(int32_t number);
inline bool ScoreStyleExists(int32_t number) {
    return IsScoreStyleValid(number);
}
const uint8_t* GetScoreStyle(int32_t number);
const uint8_t* DefaultScoreStyle();
// The live record's address, 0 when the number names none.
Addr ScoreStyleAddr(int32_t number);
uint8_t* ScoreStylePtr(int32_t number); // null when none; valid until the arena changes
int StaveCount(const uint8_t* style);
// Stave records a style really holds: its count, bounded by its size field.
int StaveRecordsOf(const uint8_t* style);
std::string StyleName(const uint8_t* style);
void SetStyleName(uint8_t* style, const std::string& name);

// Records.
Addr NewScoreStyleRecord(const char* name, int staves);
int32_t NewScoreStyle(const char* name, int staves); // its number, -1 after the alert
int32_t CreateScoreStyle(int32_t source, int mode);
int32_t CopyScoreStyleFromSong(song::SongArena* source, int32_t number);
bool ScoreStylesEqual(const uint8_t* a, const uint8_t* b);
// `enumerate(k)`: the name of style k (k = 0, 1, ...), any placeholder for a free slot, nullopt
// past the end.
std::string MakeUniqueStyleName(const std::string& name, size_t limit,
                                const std::function<std::optional<std::string>(int)>& enumerate);
int CompareScoreStyles(const uint8_t* a, const uint8_t* b);

// Sequences.
int StyleToSeq(int32_t style, int32_t sequence);
int ApplyScoreStyleToSequences(int32_t style);
int32_t ChooseAutoScoreStyle(int32_t sequence);
int32_t FindScoreStyleForClef(int request);
int32_t NextScoreStyleSorted(int32_t previous);
void AssignAutoScoreStyle(int32_t sequence);
int TakeScoreStyleFromInstrument(int32_t sequence);
int SplitToChannels(int32_t sequence, int split, bool selected_only);
void ConvertAutoScoreStyle();
void AssignDefaultScoreStyle(int32_t style);
void MarkSequenceStyleChanged(int32_t sequence);
int ApplyPendingStyleChanges();
// The sequence's score area (applying a style first when it has none); the static empty area
// when none can be had. Valid until the arena changes.
const uint8_t* ScoreAreaOfSequence(int32_t sequence);
const uint8_t* EmptyScoreArea();

// Names and batches.
std::string ScoreStyleNameText(int32_t number);
int MarkUsedScoreStyles();
int ScoreStyleBatchOp(int op);
int RepairScoreStyles(int32_t number);
int RepairAllScoreStyles();
int InsertScoreStave(int32_t style, int row, int row_kind);
int DeleteScoreStyle(int32_t style);
namespace batch {
constexpr int kSetInUse = 0, kClearInUse = 1, kDelete = 2, kSelect = 4, kDeselect = 5, kToggle = 6;
constexpr int kNormalize = 7, kRepair = 8;
constexpr int kSkipUsed = 0x100, kSkipUnused = 0x80, kSkipSelected = 0x40, kSkipUnselected = 0x20;
} // namespace batch

// Normalizing: `area` is a style's record from its area-size field, `bytes` how many of them
// may be touched.
void FinishStyleStaves(uint8_t* area, size_t bytes);
void FinishScoreStyle(uint8_t* style, size_t bytes);
void NormalizeScoreStyle(int32_t number);

// Sorting.
using SortCompare = int (*)(const uint8_t* a, const uint8_t* b);
int32_t SortGruppe(uint32_t table, SortCompare compare, uint32_t link_offset);
int32_t SortGruppeFirst(uint32_t table, SortCompare compare, uint32_t link_offset, int32_t first);
int32_t SortScoreStyles();
int StyleMenuWidth();

// The default set of 31 styles, made when the song has none.
int CreateDefaultScoreStyles();

// Drum groups, in the score settings working copy.
void InitDrumGroupNames();
std::string DrumGroupName(int index); // "----" outside the table
int CountDrumGroups();
void RenameDrumGroup(int index, const std::string& name);
int SetDefaultDrumMap(int32_t instrument);
int FindDrumNoteAtPosition(int position, const uint8_t* note_table, const uint8_t* style, int voice,
                           bool current_voice_only);
std::string FormatHalfSteps(int value);

// Run-time objects of score-area staves (offset 20): 0 is none.
uint32_t StaveCacheAdd(void* object);
void StaveCacheFree(uint32_t index);

// The song file's and song model's score-style services.
void InstallScoreStyleServices();
// After a song is read: repairs its styles, clears the run-time words, and makes the default set.
void ScoreStylesSongLoaded();

} // namespace mizar::score
