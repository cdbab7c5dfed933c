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
// The name of a program (negative: the current one); empty unless the plug-in has more than one.
std::string InsertProgramName(InsertRecord* insert, int32_t program);
// The slider position (0 .. width) of a value in its steps.
int32_t ControlsSliderPosition(uint32_t value, uint32_t steps, int32_t width);
// The value a slider position stands for, inside 0 .. steps.
uint32_t ControlsSliderValue(int32_t position, uint32_t steps, int32_t width);

} // namespace mizar::audio::config
