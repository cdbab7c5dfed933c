// The score window's sequence parameters and panel geometry.
#include "score/window/score_parameter_box.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/byteorder.h"
#include "score/settings/score_styles.h"
#include "score/window/staff_table.h"
#include "song/arena.h"
#include "song/sequence.h"
#include "viewengine/messages.h"

namespace mizar::score {

namespace {

using namespace seqparam;

constexpr const char* kRowNames[kRows] = {"Style",       "Qua",        "Interpretation",
                                          "Syncopation", "No Overlap", "Max. Dots"};
constexpr uint16_t kRowBits[kRows] = {
    0, kQuantizeMask, kInterpretationBit, kSyncopationBit, kNoOverlapBit, kMaxDotsBits};

uint8_t* header_of(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr h = s && n > 0 ? song::SequencePointerOrNull(n) : 0;
    return h ? s->ptr(h) : nullptr;
}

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

} // namespace

ScoreSequenceDefaults& ScoreDefaultSequence() {
    static ScoreSequenceDefaults d;
    return d;
}

const char* SequenceParameterName(int row) {
    return row >= 0 && row < kRows ? kRowNames[row] : "";
}

int32_t SequenceParameterValue(int32_t sequence, int row) {
    if (row < 0 || row >= kRows) return 0;
    if (sequence < 0)
        return field(uint16_t(ScoreDefaultSequence().style), ScoreDefaultSequence().display, row);
    const uint8_t* h = header_of(sequence);
    if (!h) return 0;
    return field(platform::le16(h + kStyleWord), platform::le16(h + kDisplayWord), row);
}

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
        name.erase(0, name.find_first_not_of(' '));
        return name;
    }
    std::string text = "    Sequences sel.";
    char digits[8];
    std::snprintf(digits, sizeof digits, "%2u", unsigned(std::min<uint16_t>(box.count, 99)));
    text.replace(0, 2, digits);
    return text;
}

void ApplySequenceParameter(int32_t sequence, int row, int32_t value) {
    if (row < 0 || row >= kRows) return;
    if (sequence < 0) {
        ScoreSequenceDefaults& d = ScoreDefaultSequence();
        if (row == kStyle)
            d.style = int16_t(value);
        else
            d.display = with_field(d.display, row, value);
        return;
    }
    uint8_t* h = header_of(sequence);
    if (!h) return;
    if (row == kStyle) {
        platform::put_le16(h + kStyleWord, uint16_t(value));
        MarkSequenceStyleChanged(sequence);
        return;
    }
    platform::put_le16(h + kDisplayWord, with_field(platform::le16(h + kDisplayWord), row, value));
}

int SequenceParameterChanged(ScoreParameterBoxState& box, const std::vector<int32_t>& sequences, int row,
                             int32_t value) {
    box.changed.clear();
    box.edited_row = row;
    std::vector<int32_t> targets;
    for (int32_t n : sequences)
        if (header_of(n)) targets.push_back(n);
    if (targets.empty()) {
        ApplySequenceParameter(-1, row, value);
        box.values[size_t(std::clamp(row, 0, kRows - 1))] = value;
        return 0;
    }
    for (int32_t n : targets) {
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
    if (box.changed.empty() && !targets.empty() && row != kStyle) view::PostMsgToWindow(code, nullptr, -1);
    for (int32_t n : box.changed)
        view::PostMsgToWindow(code, nullptr, row == kStyle ? value : n);
    CollectSequenceParameters(box, targets);
    return int(box.changed.size());
}

int32_t NextAlignmentValue(int32_t value) {
    constexpr int32_t kOrder[] = {0, 1, 2, 6, 3, 4, 5, 7, kAlignmentEnd};
    for (size_t k = 0; k + 1 < std::size(kOrder); ++k)
        if (kOrder[k] == value) return kOrder[k + 1];
    return 0;
}

void DragToolColumn(ScorePanelGeometry& g, int32_t dx, bool modifier) {
    g.tool_column = int16_t(std::clamp<int32_t>(g.tool_column + dx, kMinPanelColumn, INT16_MAX));
    if (modifier && g.left_column > 0)
        g.left_column = int16_t(std::clamp<int32_t>(g.left_column - dx, kMinPanelColumn, INT16_MAX));
}

void DragLeftColumn(ScorePanelGeometry& g, int32_t dx, bool page_view) {
    int32_t w = g.left_column + dx;
    if (w < 0)
        w = 0;
    else if (w < kMinPanelColumn)
        w = kMinPanelColumn;
    if (page_view && g.top_row_shown) {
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
    if (h < 0) {
        g.top_row = 0;
        g.top_row_shown = false;
        return;
    }
    h = std::clamp<int32_t>(h, kMinTopRow, kMaxTopRow);
    g.top_row = int16_t(h);
    g.top_row_shown = true;
    g.remembered_row = int16_t(h);
    g.left_column = int16_t(std::clamp<int32_t>(g.left_column + (h - old), h, INT16_MAX));
}

void ShowTopRow(ScorePanelGeometry& g) {
    if (g.top_row_shown) return;
    g.top_row = std::clamp<int16_t>(g.remembered_row, kMinTopRow, kMaxTopRow);
    g.top_row_shown = true;
    g.left_column = std::max(g.left_column, g.top_row);
}

} // namespace mizar::score
