/*
 * Works out the rows, size and frames of a plug-in's generic parameter view and converts between
 * slider positions, typed text and parameter values. ControlsViewBuild asks the record's running
 * instance about its parameters and places them in columns; ControlsViewHeight runs the same
 * layout, and PluginViewRect takes its height from there. Where the first column breaks depends on
 * counts stored in the InsertRecord, while the rows themselves come from the instance. Nothing is
 * kept between calls.
 */
#include "audio/mixer/controls_view.h"

#include <algorithm>
#include <climits>

#include "app/platform/preferences_block.h"
#include "audio/engine/insert_slots.h"
#include "audio/engine/plugin_interface.h"

namespace mizar::audio::config {

namespace {

constexpr int32_t kCanDoViewCount = 520, kCanDoProgramCount = 517;
constexpr int32_t kWideWidth = 540;
constexpr int32_t kFirstRowOffset = 16, kGroupFirstRowOffset = 9, kBottomMargin = 10, kHeightMargin = 19;
constexpr int32_t kNameLength = 100;
// Preferences: the old audio objects' style, whose level bars are drawn by hand.
constexpr uint32_t kOldStyleOffset = 8821;
constexpr uint8_t kOldStyleBit = 0x08;
constexpr int kStyleZeroA = 133, kStyleZeroB = 134;
// The built-in plug-ins with a frame style of their own, in style order.
constexpr int kFrameIds[] = {173, 174, 167, 139, 143, 142, 171, 172, 140, 141, 154, 176, 156,
                             179, 180, 157, 164, 165, 163, 162, 168, 147, 145, 146, 181, 152,
                             159, 148, 161, 151, 178, 150, 166, 182, 183, 184, 192};
// The 37 ids above give styles 1 to 37 by their place, so this is 38, and style 0 is left to the
// two ids tested before the table. An id inserted in the middle renumbers those after it.
constexpr int kNoStyle = int(std::size(kFrameIds)) + 1;

int32_t ProgramCount(const InsertRecord* r) {
    return int32_t(r->flags & kPluginProgramsMask);
}

// Rows of the first column: 35, or half of 36 .. 69 rows, or half when a short list is shown wide.
int32_t FirstColumnRows(int32_t count, bool two_columns) {
    if (count >= 36 && count <= 69) return (count + 1) / 2;
    if (count <= kControlsColumnRows && two_columns) return (count + 1) / 2;
    return kControlsColumnRows;
}

} // namespace

bool ControlsViewIsWide(const InsertRecord* r) {
    return r && r->param_count <= kControlsColumnRows && r->side_chain_cap != 0 &&
           (r->view_count >= 1 || ProgramCount(r) != 0);
}

ControlsLayout ControlsViewBuild(int32_t x, int32_t y, InsertRecord* r, int32_t width, bool group,
                                 bool texts) {
    ControlsLayout out;
    // The stored parameter count includes those skipped below, so the first column can hold more
    // than half of the rows shown: with 40 parameters, 10 of them skipped, it takes 20 and the
    // second column 10.
    const int32_t count = !r ? 0 : group ? r->flag40_count : r->param_count;
    const int32_t left = x + 6;
    const int32_t top = y + (group ? kGroupFirstRowOffset : kFirstRowOffset);
    // Set before the early return, so a record without an instance still has a bottom: with y 0 it
    // is 16 + 10 = 26, in a group 9 + 10 = 19.
    out.bottom = top + kBottomMargin;
    if (!r || !r->instance) return out;
    PluginInterface* p = r->instance;
    const bool two = (group && width >= kWideWidth) || (!group && ControlsViewIsWide(r));
    int32_t column_rows = FirstColumnRows(count, two);
    int32_t column_x = left, row_y = top, in_column = 0, first_column = 0;
    bool first = true;
    const int32_t last = std::min(r->param_count, kControlsMaxRows);
    for (int i = 1; i <= last; ++i) {
        const int32_t flags = p->ParameterFlags(int16_t(i));
        if (group && !(flags & kParamFlagGroup)) continue;
        const int32_t steps = p->ParameterSteps(int16_t(i));
        const bool heading = (flags & kParamFlagHeading) != 0;
        if (steps <= 0 && !heading) continue;
        // Tested before a row is placed, not after, so a column that is exactly full does not open
        // an empty one.
        if (in_column == column_rows) {
            // The column is full: the next begins 270 pixels on, at the first row's height.
            if (first) first_column = in_column;
            first = false;
            column_x += kControlsColumnWidth;
            row_y = top;
            in_column = 0;
            column_rows = kControlsColumnRows;
        }
        ControlsRow row;
        row.index = i;
        row.x = column_x;
        row.y = row_y;
        row.heading = heading;
        row.steps = uint32_t(std::max(steps, 0));
        row.slider = !heading && !(flags & (kParamFlagTracked | kParamFlagPopup));
        row.value_width = (flags & kParamFlagWideValue) ? 167 : kControlsValueWidth;
        if (texts) {
            char name[kNameLength + 4] = {};
            const bool starred = (flags & kParamFlagGroup) != 0;
            // Two characters fewer are asked for when "* " will go in front, to leave room for it
            // within kNameLength.
            p->ParameterName(int16_t(i), int16_t(starred ? kNameLength - 2 : kNameLength), name);
            name[kNameLength] = 0;
            row.name = name;
            if (starred && !row.name.empty()) row.name = "* " + row.name;
        }
        out.rows.push_back(std::move(row));
        row_y += kControlsRowHeight;
        ++in_column;
    }
    if (first) first_column = in_column;
    out.bottom = top + first_column * kControlsRowHeight + kBottomMargin;
    return out;
}

// Lays the rows out at the origin, so the bottom edge gives the height; names are not asked for
// because only the bottom is read.
int32_t ControlsViewHeight(InsertRecord* r) {
    return ControlsViewBuild(0, 0, r, kControlsColumnWidth, false, false).bottom + kHeightMargin;
}

void PluginViewRect(InsertRecord* r, int32_t rect[4]) {
    if (!rect) return;
    if (r && (r->flags & kPluginOwnEditor) && r->view >= 0) {
        rect[0] = 0, rect[1] = 32, rect[2] = 0, rect[3] = 32;
        if (r->instance) r->instance->EditorRect(rect);
        return;
    }
    const int32_t count = r ? r->param_count : 0;
    int32_t width = kControlsColumnWidth;
    // A long list gets one column for every 35 parameters begun: 70 need two, 71 need three.
    // Subtracting 1 first keeps an exact multiple from adding an empty column.
    if (count <= kControlsColumnRows)
        width = ControlsViewIsWide(r) ? kWideWidth : kControlsColumnWidth;
    else
        width = kControlsColumnWidth * (1 + (count - 1) / kControlsColumnRows);
    rect[0] = 0, rect[1] = 0, rect[2] = width, rect[3] = ControlsViewHeight(r);
}

std::string PluginViewName(InsertRecord* r, int view) {
    if (!r || !r->instance) return {};
    if (r->channel && r->channel->slot && r->instance->CanDo(kCanDoViewCount) > 0) {
        char text[64] = {};
        r->instance->EditorText(int16_t(view), text, int16_t(sizeof text - 1));
        text[sizeof text - 1] = 0;
        return text;
    }
    return view >= 0 ? "Editor" : "Controls";
}

int ControlsViewFrameStyle(uint32_t unique_id, uint32_t vendor) {
    if (unique_id == kStyleZeroA || unique_id == kStyleZeroB) return 0;
    if (vendor != kVendorBuiltin) return kNoStyle;
    for (size_t i = 0; i < std::size(kFrameIds); ++i)
        if (uint32_t(kFrameIds[i]) == unique_id) return int(i) + 1;
    return kNoStyle;
}

// Passes over characters it does not know, so a unit may follow: "-12.5 dB" gives -12500, and
// "0.1234" gives 123, as the fourth decimal has no weight left. A text without digits gives 0.
// Large numbers stop at INT32_MAX thousandths, and the 64-bit sums keep them from wrapping on the
// way.
int32_t ParseThousandths(std::string_view text) {
    int64_t whole = 0, fraction = 0;
    bool negative = false, after = false;
    int weight = 100;
    for (char c : text) {
        if (c == '.' || c == ',') {
            after = true;
        } else if (c == '-' && !after && whole == 0) {
            negative = true;
        } else if (c >= '0' && c <= '9') {
            if (!after) {
                whole = std::min<int64_t>(whole * 10 + (c - '0'), INT32_MAX);
            } else if (weight > 0) {
                fraction += (c - '0') * weight;
                weight /= 10;
            }
        }
    }
    const int64_t v = std::min<int64_t>(whole * 1000 + fraction, INT32_MAX);
    return int32_t(negative ? -v : v);
}

// Finds the value whose own text lies nearest to the typed number. With texts 0.0, 0.5 and 1.0 for
// values 0 to 2, typing 0.6 first reaches value 2; the look one step back then finds 0.5 nearer
// and gives 1. A tie such as 0.75 keeps the upper value, and a number above every text gives
// maximum.
int32_t ValueFromTypedText(std::string_view typed, int32_t minimum, int32_t maximum,
                           std::string (*text_of)(int32_t value, void* context), void* context) {
    if (!text_of || maximum < minimum) return minimum;
    const int64_t want = ParseThousandths(typed);
    auto number = [&](int32_t v) { return int64_t(ParseThousandths(text_of(v, context))); };
    int32_t found = maximum;
    bool reached = false;
    if (int64_t(maximum) - minimum < kTypedWalkMax) {
        // The end test sits inside the loop because ++v past a maximum of INT32_MAX would
        // overflow.
        for (int32_t v = minimum;; ++v) {
            if (number(v) >= want) {
                found = v, reached = true;
                break;
            }
            if (v == maximum) break;
        }
    } else {
        // A parameter of very many steps: its texts are taken as ordered.
        int32_t lo = minimum, hi = maximum;
        if (number(hi) >= want) {
            while (lo < hi) {
                const int32_t mid = int32_t(lo + (int64_t(hi) - lo) / 2);
                if (number(mid) >= want)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            found = lo, reached = true;
        }
    }
    if (reached && found > minimum) {
        const int64_t at = number(found), before = number(found - 1);
        if (want - before < at - want) return found - 1;
    }
    return found;
}

// Tiles the width with frames of equal size, so the last one may reach past the right end. 36
// parameters are framed 18 rows high and 70 are framed 35 high, matching FirstColumnRows; style 0
// takes the full count.
std::vector<ControlsFrame> ControlsViewFrames(int32_t x, int32_t y, int32_t width, int32_t count, int style) {
    std::vector<ControlsFrame> frames;
    if (width < 1) return frames;
    count = std::max(count, 0);
    const int32_t rows = count < 36 || style == 0 ? count
                         : count < 71             ? (count + 1) / 2
                                                  : kControlsColumnRows;
    const int32_t height = rows * kControlsRowHeight + kControlsFrameMargin;
    for (int32_t at = 0; at < width; at += kControlsFrameWidth)
        frames.push_back({x + at, y, x + at + kControlsFrameWidth, y + height});
    return frames;
}

int ControlsValueBoxStyle(int index, int count, bool wide) {
    if (wide) return -1;
    // The last box is tested before the first, so a lone box gets 2; three boxes get 0, 1 and 2.
    if (index == count) return 2;
    return index <= 1 ? 0 : 1;
}

LevelBarKnob LevelBarKnobAt(int32_t width, int32_t position) {
    LevelBarKnob k;
    const int32_t inner = width - 4;
    k.details = inner >= 5;
    if (!k.details) return k;
    const int32_t inset = width >= 80 ? 3 : 2;
    k.width = inner / 8 + 1;
    // Width 100 and position 50 give a knob 13 wide at 44; position 100 would put it at 94 and is
    // held at 84. The max keeps highest from falling below lowest, which std::clamp requires.
    const int32_t lowest = inset, highest = std::max(inset, width - inset - k.width);
    k.left = std::clamp(std::clamp(position, 0, width) - k.width / 2, lowest, highest);
    return k;
}

bool LevelBarOldStyle() {
    return (app::Preferences().bytes[kOldStyleOffset] & kOldStyleBit) != 0;
}

std::string InsertProgramName(InsertRecord* r, int32_t program) {
    if (!r || !r->instance || r->instance->CanDo(kCanDoProgramCount) <= 1) return {};
    // Program names are read through ParameterName with the number negated, program 3 as -3; a
    // negative argument here stands for the current program.
    if (program < 0) program = r->instance->CurrentProgram();
    char text[40] = {};
    r->instance->ParameterName(int16_t(-program), 32, text);
    text[31] = 0;
    return text;
}

int32_t ControlsSliderPosition(uint32_t value, uint32_t steps, int32_t width) {
    if (steps == 0) return width;
    return int32_t(int64_t(std::min(value, steps)) * width / int64_t(steps));
}

// Rounds to the nearest value, where ControlsSliderPosition rounds down: value 64 of 127 on width
// 100 lies at 50, and 50 leads back to 64. With more steps than pixels several values share a
// position, so the way back is not exact.
uint32_t ControlsSliderValue(int32_t position, uint32_t steps, int32_t width) {
    if (width <= 0) return 0;
    position = std::clamp(position, 0, width);
    return uint32_t((int64_t(position) * steps + width / 2) / width);
}

} // namespace mizar::audio::config
