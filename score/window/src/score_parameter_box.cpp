// The score window's sequence parameters and panel geometry.
#include "score/window/score_parameter_box.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/byteorder.h"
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

// Where the sequence's launch in its folder starts (a song position).
bool launch_position(int32_t n, int32_t* at) {
    song::SongArena* s = song::CurrentSong();
    const int32_t folder = song::ParentFolderOf(n);
    if (!s || folder <= 0) return false;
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

int InsertScoreEvent(int32_t sequence, const uint8_t* units, int count, int flags) {
    if (!units || count < 1 || !header_of(sequence)) return 0;
    const int32_t original = song::GetAliasOriginal(sequence);
    if (original > 0 && original != sequence) {
        // An alias shows another sequence's events: edited there, when the settings allow it.
        if (!(WorkingScoreSettings()[ss::kLayoutFlags] & kAllowAliasEditing)) return 0;
        sequence = original;
    }
    const int32_t position = song::WordPosition(platform::le32(units));
    const song::Addr e = song::InsertEventSorted(song::kTableSequences, sequence, position, units, count, 2);
    if (!e) return 0;
    if ((flags & insertflag::kSelect) && !song::UnitSelected(e)) song::ToggleEventSelection(e);
    if (flags & insertflag::kPost) view::PostMsgToWindow(kMsgTupletInserted, nullptr, sequence);
    return 1;
}

int InsertScoreEventInSequences(const std::vector<int32_t>& sequences, const uint8_t* units, int count) {
    if (!units || count < 1) return 0;
    const int32_t at = song::WordPosition(platform::le32(units));
    // The sequences (not folders) whose span holds the position.
    std::vector<std::pair<int32_t, int32_t>> targets;
    for (int32_t n : sequences) {
        if (!header_of(n) || song::IsSequenceFolder(n)) continue;
        const int32_t offset = int32_t(platform::le32(header_of(n) + song::seq::kOffset)) & ~255;
        int32_t start = 0;
        if (!launch_position(n, &start)) continue;
        const int32_t length = song::GetSequenceLength(n);
        if (at < start || int64_t(at) >= int64_t(start) + length) continue;
        targets.push_back({n, at - offset});
    }
    if (targets.empty()) return 0;
    ScoreSequences seqs;
    for (const auto& t : targets)
        seqs.push_back(t.first);
    if (PrepareScoreUndo("Insert", seqs) == 1) return 0;
    std::vector<uint8_t> copy(units, units + size_t(count) * 6);
    int done = 0;
    for (const auto& [n, relative] : targets) {
        platform::put_le32(copy.data(), (uint32_t(relative) & 0xFFFFFF00u) | copy[0]);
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
