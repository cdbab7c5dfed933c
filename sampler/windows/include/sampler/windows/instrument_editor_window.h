#pragma once
// The instrument editor window (editor window type 27): the key map over the zones, the "Zone"
// and "Group" strip, and the list of zone and group blocks with the rows the view mask chooses;
// its menus, the mouse on blocks, fields, bars and keys, and the splitter. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "sampler/instrument_editor.h"

namespace mizar::app {
struct WindowRecord;
}

namespace mizar::sampler {

class SamplerInstrument;
class SamplerObject;

constexpr int kInstrumentEditorTemplate = 27;
constexpr uint16_t kInstrumentEditorType = 0x001b;
constexpr int32_t kInstrumentEditorMenuHeight = 20;
constexpr int32_t kInstrumentEditorStripHeight = 18;
constexpr int32_t kKeyMapDefaultHeight = 140, kKeyMapMinHeight = 100;

// Installs the content procedure and the template's frame (50, 60, 824 x 600).
void InstallInstrumentEditorWindow();
// Brings the instrument's editor to the front, or opens one on it; the window's record or null.
app::WindowRecord* InstrumentEditorOpen(SamplerInstrument* in, void* plugin = nullptr);
// The window closes: unless the program closes it itself, a modified instrument is offered to
// be saved.
void InstrumentEditorClosing(SamplerEditorContent& ed);
// Closes the editors that show `in`, without questions.
void SamplerCloseEditorWindow(SamplerInstrument* in);

// What an open editor shows (tests and the window's own handlers).
struct InstrumentEditorHit {
    int kind = 0; // 0 nothing, then the constants below
    SamplerObject* object = nullptr;
    int32_t offset = -1; // the data field of a value field
    int32_t key = -1;    // a keyboard key
    int32_t x = 0, y = 0, w = 0, h = 0;
};
constexpr int kHitKey = 1, kHitZoneBar = 2, kHitKeyMapBack = 3, kHitSelect = 4, kHitOpen = 5, kHitName = 6,
              kHitField = 7, kHitSwitch = 8, kHitList = 9, kHitAudioFile = 10, kHitEdit = 11,
              kHitSplitter = 12, kHitMenu = 13, kHitListBack = 14;
SamplerEditorContent* InstrumentEditorContentOf(app::WindowRecord* record);
// The hit boxes of the last drawing, and the one at a point.
const std::vector<InstrumentEditorHit>& InstrumentEditorHits(app::WindowRecord* record);
InstrumentEditorHit InstrumentEditorHitAt(app::WindowRecord* record, int32_t x, int32_t y);
// The 129 key positions of the last drawing (the last is the keyboard's right end).
const int32_t* InstrumentEditorKeyX(app::WindowRecord* record);
// The rows an object shows in the last drawing, by label.
std::vector<std::string> InstrumentEditorRowLabels(app::WindowRecord* record, const SamplerObject* o);
// The information line under a sample's file name.
std::string SamplerSampleInfoLine(const SamplerSample* s);
// A click (modifiers: 1 Ctrl, 4 Shift; clicks 2 for a double click) and the drag after it
// (`drag` answers the next position, false when the button is up).
using InstrumentEditorDrag = bool (*)(void* context, int32_t* x, int32_t* y);
void InstrumentEditorClick(app::WindowRecord* record, int32_t x, int32_t y, int clicks, int modifiers,
                           InstrumentEditorDrag drag, void* context);
// Draws (or with `draw` false only measures) the zone and group blocks of `in` into the current
// drawing device as a window of `width` x `height` with the default key map shows them, the list
// scrolled by `scroll` pixels; answers the list's height.
int32_t InstrumentEditorDrawList(SamplerInstrument* in, int32_t width, int32_t height, int32_t scroll,
                                 bool draw = true);
// A value typed into the field at data offset `offset` of `o` (an end as a length with "Show End
// as Length"): stored within the field's range, then the field's rules run. Modifiers as a click's.
void InstrumentEditorSetField(app::WindowRecord* record, SamplerObject* o, int32_t offset, int64_t value,
                              int modifiers = 0);
// Runs a menu command (menu * 100 + item) as the window's menus do.
void InstrumentEditorCommand(app::WindowRecord* record, int32_t command);
// The items of menu `menu` (0 Instrument .. 4 View): text ("-" a separator), command, enabled, checked.
struct InstrumentEditorMenuItem {
    std::string text;
    int32_t command = 0;
    bool enabled = true, checked = false;
};
std::vector<InstrumentEditorMenuItem> InstrumentEditorMenu(app::WindowRecord* record, int menu);

} // namespace mizar::sampler
