#pragma once
// The instrument editor's model without its window: the view mask and the rows it shows, the
// block heights, the rules that run after a value field changed, and the Edit, Zone and Group
// commands on the instrument shown. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "app/platform/file_layer.h"
#include "sampler/instrument_editor.h"

namespace mizar::sampler {

class SamplerObject;
class SamplerZone;
class SamplerGroup;

// The view mask's row kinds that count as sections: zone rows below bit 18, group rows from it.
constexpr uint32_t kSamplerViewSections = 0x03FC5FF0u;
constexpr uint32_t kSamplerZoneSections = kSamplerViewSections & 0x3FFFFu;
constexpr uint32_t kSamplerGroupSections = kSamplerViewSections & ~0x3FFFFu;
constexpr uint32_t kSamplerViewToggleMode = 0x2, kSamplerViewFileInHeader = 0x4,
                   kSamplerViewCrossfade = 0x2000;
// A command or view parameter with this bit answers whether its check item is checked.
constexpr int32_t kSamplerCmdChecked = 0x200;

// The mask after the View menu item of bit `bit` (0 "View All").
uint32_t SamplerViewMaskToggle(uint32_t mask, int bit);
// The mask after a step key command: 0 Toggle Mode (View All when it goes off), 4 the next zone
// row, 18 the next group row (both only in Toggle Mode).
uint32_t SamplerViewMaskStep(uint32_t mask, int side);
// The View menu: the low 5 bits name the bit; with kSamplerCmdQuery answers enabled, with
// kSamplerCmdChecked checked; otherwise changes the preference word and the content's copy.
int32_t InstrumentEditorToggleView(SamplerEditorContent& ed, int32_t param);
void InstrumentEditorStepView(SamplerEditorContent& ed, int32_t side);

// One row of an open block: its view bit, its label and its height in pixels.
struct SamplerEditorRow {
    int bit = 0;
    const char* label = "";
    int32_t height = 0;
};
constexpr int32_t kSamplerBlockWidth = 300, kSamplerClosedHeight = 16, kSamplerBlockGap = 7,
                  kSamplerRowHeight = 18, kSamplerHeaderHeight = 21;
// The rows an open zone or group shows under `mask` (`line_height` is the text line of the
// "Audio File" row), top to bottom.
std::vector<SamplerEditorRow> SamplerZoneRows(const SamplerZone& z, uint32_t mask, int32_t line_height);
std::vector<SamplerEditorRow> SamplerGroupRows(const SamplerGroup& g, uint32_t mask);
// A block's height: closed 16, open its header and rows.
int32_t SamplerZoneBlockHeight(const SamplerZone& z, uint32_t mask, int32_t line_height);
int32_t SamplerGroupBlockHeight(const SamplerGroup& g, uint32_t mask);
// Whether a zone shows "Pan" beside its volume (not on a single output of its own).
bool SamplerZoneShowsPan(const SamplerZone& z);

// What a rule asks of the window afterwards.
constexpr int32_t kEditRefresh = 0x1, kEditKeyMapBars = 0x2, kEditRedrawObject = 0x4;
constexpr int kEditCtrl = 0x1;

// After the field at data offset `offset` of a zone or group took a new value (already stored;
// `previous` is the old one): the coupling rules of that field. Answers kEdit* bits.
int32_t SamplerEditorFieldChanged(SamplerEditorContent& ed, SamplerObject* o, int32_t offset,
                                  int32_t previous, int modifiers);
// A frame field (sample start, sample end, loop start, loop end) typed as `shown` (a length when
// "Show End as Length" shows one): the frame rules. Answers kEdit* bits.
int32_t SamplerEditorFrameEdited(SamplerEditorContent& ed, SamplerZone* z, int32_t offset, int64_t shown,
                                 int modifiers);
// The value a frame field shows (the length for an end with "Show End as Length").
int64_t SamplerEditorFrameShown(const SamplerZone& z, int32_t offset);
// Whether "Show End as Length" is on.
bool SamplerEditorEndAsLength();

// Edit, Zone and Group commands: called with kSamplerCmdQuery they answer whether enabled
// (with kSamplerCmdChecked whether checked), else they run and answer true when they did.
bool SamplerCmdUndo(SamplerEditorContent& ed, int32_t param);
bool SamplerCmdCopy(SamplerEditorContent& ed, int32_t param);
bool SamplerCmdCut(SamplerEditorContent& ed, int32_t param);
bool SamplerCmdPaste(SamplerEditorContent& ed, int32_t param);
bool SamplerCmdClear(SamplerEditorContent& ed, int32_t param);
bool SamplerCmdSelectAll(SamplerEditorContent& ed, int32_t param);
bool SamplerCmdSelectZonesOfGroups(SamplerEditorContent& ed, int32_t param);
bool SamplerCmdToggleSelection(SamplerEditorContent& ed, int32_t param);
bool SamplerCmdNewObject(SamplerEditorContent& ed, int kind, int32_t param);
// Option check items of the Zone menu: bit 0, 1 or 5 of the options word.
bool SamplerCmdOption(SamplerEditorContent& ed, int bit, int32_t param);
// Sorts: kind zone or group, key as the sort routine takes it.
bool SamplerCmdSort(SamplerEditorContent& ed, int kind, int key, int32_t param);
bool SamplerCmdDeleteUnusedGroups(SamplerEditorContent& ed, int32_t param);
// Bit 0 right, bit 1 the key note too, bit 2 by octaves.
bool SamplerCmdShiftZones(SamplerEditorContent& ed, int32_t param);
// "Previous Zone/Group" (false) and "Next Zone/Group" (true).
bool SamplerCmdStep(SamplerEditorContent& ed, bool next, int32_t param);
// "Update selected zone(s) info from audiofile".
bool SamplerCmdUpdateFromFiles(SamplerEditorContent& ed, int32_t param);
// Moves the selected zones (kind zone) or groups to the head of their list, keeping their order.
void SamplerMoveSelectedToTop(SamplerInstrument* in, int kind);

// The copy source of Paste while it is still an instrument in memory, else null.
SamplerInstrument* SamplerCopySource();

// A region of an audio file changed in the sample editor: the selected zones that play that file
// take its region (which 0) or loop (else). The editor redraws them at its next update.
void SamplerZonesFollowRegion(const app::FileSpec& file, int64_t start, int64_t length, int64_t loop_start,
                              int64_t loop_length, int which);
// The change count of SamplerZonesFollowRegion, taken (and cleared) by the editor's update.
int32_t SamplerTakeZoneChanges();

} // namespace mizar::sampler
