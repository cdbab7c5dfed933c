#pragma once
// The host's generic view of a plug-in without an editor of its own: one row per parameter (its
// name, a value box, its unit and a slider) in columns of at most 35 rows, 270 pixels apart. This
// lays the view out and measures it; the plug-in window draws the rows. GUI thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mizar::audio {
struct InsertRecord;
}

namespace mizar::audio::config {

constexpr int32_t kControlsColumnWidth = 270, kControlsRowHeight = 16, kControlsColumnRows = 35;
constexpr int32_t kControlsValueLeft = 92, kControlsValueWidth = 39, kControlsUnitLeft = 141;
constexpr int32_t kControlsSliderLeft = 161, kControlsSliderWidth = 100;
constexpr int32_t kControlsMaxRows = 140;
// ParameterFlags bits the view reads.
constexpr int32_t kParamFlagTracked = 0x01, kParamFlagPopup = 0x02, kParamFlagWideValue = 0x04,
                  kParamFlagHeading = 0x08, kParamFlagGroup = 0x40;

struct ControlsRow {
    int index = 0;        // the parameter, from 1
    int32_t x = 0, y = 0; // the row's origin (its name)
    bool heading = false, slider = false;
    int32_t value_width = kControlsValueWidth;
    uint32_t steps = 0;
    std::string name;
};
struct ControlsLayout {
    std::vector<ControlsRow> rows;
    int32_t bottom = 0; // below the first (tallest) column, with its margin
};

// Lays out the view at (x, y): `group` shows only the parameters of flag 0x40; `texts` fetches
// the names. An insert without instance gives no rows.
ControlsLayout ControlsViewBuild(int32_t x, int32_t y, InsertRecord* insert, int32_t width, bool group,
                                 bool texts);
// The view's height as laid out 270 wide, plus its bottom margin.
int32_t ControlsViewHeight(InsertRecord* insert);
// Whether a plug-in of up to 35 parameters takes two columns (a side chain and programs or views).
bool ControlsViewIsWide(const InsertRecord* insert);
// The size of the current view: the own editor's rectangle or the generic view's {0, 0, w, h}.
void PluginViewRect(InsertRecord* insert, int32_t rect[4]);
// "Editor" for an own view, "Controls" for the generic one, the plug-in's own name where it has
// several views; empty without an instance.
std::string PluginViewName(InsertRecord* insert, int view);
// The frame style of the generic view: 1-based place of a built-in plug-in in the frame table,
// 0 for identifiers 133 and 134, 38 otherwise.
int ControlsViewFrameStyle(uint32_t unique_id, uint32_t vendor);

// Typed numbers in thousandths: "7,125" 7125, "-3.5" -3500; fraction digits beyond three add
// nothing; other characters are skipped; saturates instead of overflowing.
int32_t ParseThousandths(std::string_view text);
// The value of a field (minimum .. maximum, formatted by `text_of`) that a typed number stands
// for: the first whose text reads at least the typed number, or the one before it when that is
// strictly nearer; the maximum when none reaches it. Past `kTypedWalkMax` values the texts are
// taken as ordered and bisected instead of formatted one by one.
constexpr int32_t kTypedWalkMax = 4096;
int32_t ValueFromTypedText(std::string_view typed, int32_t minimum, int32_t maximum,
                           std::string (*text_of)(int32_t value, void* context), void* context);
// The frames of the view, side by side from (x, y), one for every started 274 pixels of `width`:
// each `rows` x 16 + 45 tall, the rows by the parameter count (all below 36 or for style 0, half
// below 71, else 35). None for a width below 1.
constexpr int32_t kControlsFrameWidth = 274, kControlsFrameMargin = 45;
struct ControlsFrame {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
std::vector<ControlsFrame> ControlsViewFrames(int32_t x, int32_t y, int32_t width, int32_t count, int style);
// The value box style of parameter `index` (from 1) of `count`: -1 a plain frame for a wide field,
// else 0 for the first, 2 for the last and 1 for the others.
int ControlsValueBoxStyle(int index, int count, bool wide);
// The knob of an old-style level bar `width` wide at `position` (0 .. width): its left edge from
// the bar's and its width, (width - 4) / 8 + 1, inset 3 pixels in bars of 80 or more (else 2) and
// kept inside; `details` false when the inner width is below 5 (only the frame is drawn).
struct LevelBarKnob {
    int32_t left = 0, width = 0;
    bool details = false;
};
LevelBarKnob LevelBarKnobAt(int32_t width, int32_t position);
// The level bar style the preferences ask for: the old audio objects' hand-drawn bar.
bool LevelBarOldStyle();

// The name of a program (negative: the current one); empty unless the plug-in has more than one.
std::string InsertProgramName(InsertRecord* insert, int32_t program);
// The slider position (0 .. width) of a value in its steps.
int32_t ControlsSliderPosition(uint32_t value, uint32_t steps, int32_t width);
// The value a slider position stands for, inside 0 .. steps.
uint32_t ControlsSliderValue(int32_t position, uint32_t steps, int32_t width);

} // namespace mizar::audio::config
