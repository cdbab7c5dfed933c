#pragma once
// The sequence parameter box: the playback parameters of the selected objects of a folder
// (quantize, loop, transpose, velocity, dynamics, gate time, delay, and the extended quantize
// rows of other editors), gathered into a block of the folder's header with a mask of the values
// that differ, edited for every selected object at once; with nothing selected, the MIDI thru
// parameters. Current song, GUI thread.
#include "song/arena.h"

#include <array>
#include <cstdint>
#include <string>

namespace mizar::editors {

constexpr uint32_t kGatheredBlock = 120; // 28 bytes in the folder's header
constexpr uint32_t kGatheredCount = 148; // u16
constexpr size_t kBlockBytes = 28;
constexpr uint32_t kMixedLow = 26, kMixedHigh = 27; // mask bytes inside the block
constexpr int kArrangeParameterRows = 7, kParameterRows = 15;
constexpr const char* kThruTitle = " MIDI THRU";
constexpr const char* kAlertResetQuantizeModifiers =
    "[1][Reset Quantize Modifier|values? (In 'Extended|Sequence Parameters')][Keep|Reset]";

// One row of the box: where its value lies in the gathered block (or the extended parameters),
// the song model's value-change field, and its range.
struct ParameterRow {
    const char* label;
    int16_t block_offset; // -1: an extended parameter at header offset `header_offset`
    uint8_t bits;         // a switch: the bit inside the block byte (0: a number)
    bool wide, is_signed;
    int16_t header_offset;
    int field;
    int32_t minimum, maximum;
    uint8_t low_bits; // numbers kept in the low bits of their byte (0: the whole byte)
};
extern const std::array<ParameterRow, kParameterRows> kParameterRowTable;

struct ParameterBoxState {
    std::array<uint8_t, kBlockBytes> edit_copy{};     // what the box draws
    // The MIDI thru parameters; their gate and dynamics steps start neutral, as a new launch's do.
    std::array<uint8_t, kBlockBytes> default_block = [] {
        std::array<uint8_t, kBlockBytes> b{};
        b[20] = 6;
        b[21] = 0x86;
        return b;
    }();
    std::array<uint8_t, 12> extended{}, default_extended{};
    int count = 0;
    int32_t folder = -1;
    int preview_row = -1; // a row being dragged shows this value until the release
    int32_t preview_value = 0;
    bool region = false; // the first selected object is an audio region launch
    // Where the last drawing put each row (from the box's left edge); clicks hit these.
    std::array<int32_t, kArrangeParameterRows> row_left{}, row_right{};
    bool laid_out = false;
};
ParameterBoxState& ParameterBox();
void ResetParameterBox();

// Brings the folder's block up to date and answers its header (for a sequence that is no
// folder, its own header). A negative number is the current arrange's folder.
song::Addr GatherSequenceParameters(int32_t sequence, song::Addr launch);
// The value a row shows (0 where the selection differs).
int32_t ParameterValue(int row);
bool ParameterMixed(int row);
// " MIDI THRU", the one object's name, or the count right-aligned before " selected" (the count
// field widens from 100 on).
std::string ParameterBoxTitle(int32_t folder);
// What row `row` of the arrange's box shows of the last gathered parameters: its label and value.
std::string ParameterRowText(int row);
// A change of one row to `value` for the selected objects of the folder, or of the MIDI thru
// parameters when none is selected. False when nothing changed (a refused undo step).
bool ChangeParameter(int32_t folder, int row, int32_t value, uint8_t* content = nullptr);
// "Toggle Loop".
bool ToggleLoopParameter(int32_t folder);
// A click in the box at `x` pixels from its left edge (as drawn into the arrange's strip): a
// switch row (Loop) toggles for the selected objects, a number row follows a vertical drag (up
// raises it) and takes the value at the release, one undo step. False when no row is there.
bool ParameterBoxClick(uint8_t* content, int32_t x, int32_t y, void (*redraw)(uint8_t*));
// Rows that only a MIDI sequence has (transpose, velocity, dynamics, gate time): an audio region
// neither shows nor takes them.
bool ParameterRowIsMidiOnly(int row);
// Draws the box into a strip of the window (the arrange hook): the title cut to its column, the
// rows side by side at their measured widths.
void DrawParameterBox(uint8_t* content, int32_t x, int32_t y, int32_t w, int32_t h);

} // namespace mizar::editors
