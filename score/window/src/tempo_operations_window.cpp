/*
 * Runs the modal dialog that edits one shared tempo operation record, with a graph of the tempo
 * drawn beside its controls. OpenTempoOperations has the record computed, builds the dialog
 * template in memory and waits for the dialog to end. Meanwhile dialog_proc writes a changed
 * control into the record, recompute passes the record to RecomputeTempoOperation, and show_values
 * or arrange copies it back to the controls. Tempos are whole numbers in ten-thousandths of a bpm,
 * and the text conversion, the graph scale and the drawing all rely on that unit.
 */
#include "score/window/tempo_operations_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "viewengine/position_fields.h"
#include "viewengine/undo.h"

namespace mizar::score {

namespace {

using namespace gui;
using namespace tempowin;
namespace op = tempoop;

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
// Layout in pixels, used by arrange after the dialog exists. Row n starts at kRowTop + n *
// kRowHeight, so row 3 is at 6 + 3 * 19 = 63.
constexpr int kRowHeight = 19, kRowTop = 6, kLabelWidth = 100, kFieldWidth = 90, kStartColumn = 108,
              kEndColumn = 202, kLockColumn = 296;
// The list index is stored as the operation number, so the order must match the op constants that
// places and row_label compare with.
constexpr const char* kOperations[] = {"Tempo Curve",   "Constant Tempo", "Scale Tempo",
                                       "Stretch Tempo", "Thin Out Tempo", "Randomize Tempo"};
// Here too the index is the stored value: curve_type is compared with op::kFourSegments to choose
// a label.
constexpr const char* kCurveTypes[] = {"Curve", "S-Curve", "Four Segments"};
// The index goes into the record's density. With eight names the last index is 7, the cap
// show_values uses; a longer list needs that cap raised.
constexpr const char* kDensities[] = {"1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"};
constexpr int kRows = 8;

// Templates are measured in dialog units, a quarter of the font's average character width across
// and an eighth of its height down. These two take a cell of 7 by 14 pixels and cut the remainder:
// dx(100) is 400 / 7 = 57.
int16_t dx(int pixels) {
    return int16_t(pixels * 4 / 7);
}
int16_t dy(int pixels) {
    return int16_t(pixels * 8 / 14);
}

// A reference into the shared state, not a copy: what the handlers store through it is what the
// graph and the next opening of the dialog see.
TempoOperation& rec() {
    return TempoOperations().record;
}

// Creates the controls for all operations at once; arrange later shows those the chosen one needs.
// Most are made at 0, 0 because arrange moves them, while the three buttons get their final place
// here. The order of the AddControl calls is also the Tab order.
std::vector<uint8_t> dialog_template() {
    DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, dx(kLeft), dy(kTop),
                           dx(kWidth), dy(kHeight), "Tempo Operations", "MS Sans Serif", 8);
    // Label ids run on from kFirstLabel, one per row, so that arrange can find a label by adding
    // the row number. Other ids must stay clear of that range.
    for (int row = 0; row < kRows; ++row)
        t.AddControl(kStaticAtom, "", uint16_t(kFirstLabel + row), kChild | SS_LEFT, 0, 0, dx(kLabelWidth),
                     dy(14));
    const uint32_t edit = kChild | WS_TABSTOP | WS_BORDER | ES_LEFT;
    const uint32_t check = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
    const uint32_t combo = kChild | WS_TABSTOP | CBS_DROPDOWNLIST;
    t.AddControl(kComboBoxAtom, "", kOperation, combo, 0, 0, dx(186), dy(120));
    for (int id : {kStartPosition, kEndPosition, kStartTime, kEndTime, kStartTempo, kEndTempo, kCurvature,
                   kFactor, kNewEndPosition, kNewEndTime, kRandomize})
        t.AddControl(kEditAtom, "", uint16_t(id), edit, 0, 0, dx(kFieldWidth), dy(16));
    t.AddControl(kButtonAtom, "Lock", kPositionLock, check, 0, 0, dx(30), dy(14));
    t.AddControl(kButtonAtom, "Lock", kTimeLock, check, 0, 0, dx(30), dy(14));
    t.AddControl(kComboBoxAtom, "", kCurveType, combo, 0, 0, dx(kFieldWidth), dy(80));
    t.AddControl(kComboBoxAtom, "", kDensity, combo, 0, 0, dx(kFieldWidth), dy(120));
    t.AddControl(kButtonAtom, "Continue with new tempo", kContinue, check, 0, 0, dx(186), dy(14));
    t.AddControl(kButtonAtom, "Do It", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, dx(6), dy(150), dx(70),
                 dy(18));
    t.AddControl(kButtonAtom, "Undo", kUndo, kChild | WS_TABSTOP, dx(112), dy(150), dx(70), dy(18));
    t.AddControl(kButtonAtom, "Cancel", IDCANCEL, kChild | WS_TABSTOP, dx(218), dy(150), dx(70), dy(18));
    return t.Bytes();
}

// Where each control stands for the operation: its row and column, or hidden (row -1).
struct Place {
    int id, row, x, w;
};

// Rows are shared between operations, so at most one control may claim a given row and column for
// each of them. Row 3 of the start column holds the start tempo for Curve, Constant and Scale, the
// new end position for Stretch and the random amount for Randomize. A change here needs the same
// change in row_label.
std::vector<Place> places(const TempoOperation& r) {
    const int o = r.operation;
    const bool locks = o <= op::kScale;
    std::vector<Place> p = {
        {kOperation, 0, kStartColumn, 186},          {kStartPosition, 1, kStartColumn, kFieldWidth},
        {kEndPosition, 1, kEndColumn, kFieldWidth},  {kPositionLock, locks ? 1 : -1, kLockColumn, 30},
        {kStartTime, 2, kStartColumn, kFieldWidth},  {kEndTime, 2, kEndColumn, kFieldWidth},
        {kTimeLock, locks ? 2 : -1, kLockColumn, 30}};
    p.push_back({kStartTempo, o <= op::kScale ? 3 : -1, kStartColumn, kFieldWidth});
    p.push_back({kEndTempo, o == op::kCurve ? 3 : -1, kEndColumn, kFieldWidth});
    p.push_back({kNewEndPosition, o == op::kStretch ? 3 : -1, kStartColumn, kFieldWidth});
    p.push_back({kRandomize, o == op::kRandomize ? 3 : -1, kStartColumn, kFieldWidth});
    p.push_back({kCurveType, o == op::kCurve ? 4 : -1, kStartColumn, kFieldWidth});
    p.push_back({kNewEndTime, o == op::kStretch ? 4 : -1, kStartColumn, kFieldWidth});
    // The factor moves with the operation: row 4 under the average tempo for Scale, row 5 under
    // the new end position and time for Stretch.
    p.push_back({kFactor, o == op::kScale ? 4 : o == op::kStretch ? 5 : -1, kStartColumn, kFieldWidth});
    p.push_back({kCurvature, o == op::kCurve ? 5 : -1, kStartColumn, kFieldWidth});
    const bool density = o == op::kCurve || o == op::kDensity || o == op::kRandomize;
    p.push_back({kDensity, density ? 6 : -1, kStartColumn, kFieldWidth});
    p.push_back({kContinue, o <= op::kConstant ? 7 : -1, 6, 186});
    return p;
}

// Must agree with places row by row. An empty string makes arrange hide the label; row 7 is empty
// because the check box there carries its own text.
std::string row_label(const TempoOperation& r, int row) {
    const int o = r.operation;
    switch (row) {
    case 0:
        return "Operation:";
    case 1:
        return "Position:";
    case 2:
        return "Time:";
    case 3:
        return o <= op::kConstant    ? "Tempo:"
               : o == op::kScale     ? "Average Tempo:"
               : o == op::kStretch   ? "New End Position:"
               : o == op::kRandomize ? "Randomize [bpm]:"
                                     : "";
    case 4:
        return o == op::kCurve     ? "Curve Type:"
               : o == op::kScale   ? "Scale[%]:"
               : o == op::kStretch ? "New End Time:"
                                   : "";
    case 5:
        return o == op::kCurve     ? (r.curve_type == op::kFourSegments ? "Width:" : "Curvature:")
               : o == op::kStretch ? "Stretch[%]:"
                                   : "";
    case 6:
        return o == op::kCurve || o == op::kDensity || o == op::kRandomize ? "Density:" : "";
    default:
        return "";
    }
}

// The factor is stored as its distance from 100 percent in millionths, so 0 shows as 100.00 and
// 250000 as 1250000 / 10000 = 125.00. take_field does the reverse.
std::string factor_text(int32_t factor) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", (double(factor) + op::kMillion) / 10000.0);
    return b;
}

// Cuts ordinary and no-break spaces from both ends and leaves inner ones alone; text of nothing
// but blanks becomes empty. The cast to char matters: where char is signed, a byte of 0xA0 is
// negative and would not equal the plain number.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == char(0xA0)))
        s.pop_back();
    size_t k = 0;
    while (k < s.size() && (s[k] == ' ' || s[k] == char(0xA0)))
        ++k;
    return s.substr(k);
}

// Refreshes hidden controls as well, so they are already right when another operation shows them.
// Setting a selection or a check mark by message sends no CBN_SELCHANGE or BN_CLICKED, so this
// does not call back into recompute.
void show_values(HWND d) {
    const TempoOperation& r = rec();
    SendDlgItemMessage(d, kOperation, CB_SETCURSEL, WPARAM(r.operation), 0);
    SendDlgItemMessage(d, kCurveType, CB_SETCURSEL, WPARAM(r.curve_type), 0);
    SendDlgItemMessage(d, kDensity, CB_SETCURSEL, WPARAM(std::min<int>(r.density, 7)), 0);
    SetDlgItemText(d, kStartPosition,
                   trimmed(view::FixedBlanksToSpaces(view::FormatPositionText(r.start_position))));
    SetDlgItemText(d, kEndPosition,
                   trimmed(view::FixedBlanksToSpaces(view::FormatPositionText(r.end_position))));
    SetDlgItemText(d, kNewEndPosition,
                   trimmed(view::FixedBlanksToSpaces(view::FormatPositionText(r.new_end_position))));
    SetDlgItemText(d, kStartTime, trimmed(view::FixedBlanksToSpaces(view::FormatTime(r.start_time, 0x80))));
    SetDlgItemText(d, kEndTime, trimmed(view::FixedBlanksToSpaces(view::FormatTime(r.end_time, 0x80))));
    SetDlgItemText(d, kNewEndTime,
                   trimmed(view::FixedBlanksToSpaces(view::FormatTime(r.new_end_time, 0x80))));
    SetDlgItemText(d, kStartTempo, TempoText(r.start_tempo));
    SetDlgItemText(d, kEndTempo, TempoText(r.end_tempo));
    SetDlgItemText(d, kRandomize, TempoText(r.randomize));
    SetDlgItemText(d, kCurvature, std::to_string(r.curvature));
    SetDlgItemText(d, kFactor, factor_text(r.factor));
    SendDlgItemMessage(d, kPositionLock, BM_SETCHECK, r.position_lock ? BST_CHECKED : 0, 0);
    SendDlgItemMessage(d, kTimeLock, BM_SETCHECK, r.time_lock ? BST_CHECKED : 0, 0);
    SendDlgItemMessage(d, kContinue, BM_SETCHECK, (r.flags & op::kContinueFlag) ? BST_CHECKED : 0, 0);
}

// Moves and shows without repainting piece by piece, then invalidates the whole dialog once. A
// control without a row is hidden where it stands, and its position is set again when it next gets
// one.
void arrange(HWND d) {
    const TempoOperation& r = rec();
    for (int row = 0; row < kRows; ++row) {
        const std::string label = row_label(r, row);
        HWND h = GetDlgItem(d, kFirstLabel + row);
        SetDlgItemText(d, kFirstLabel + row, label);
        MoveWindow(h, 6, kRowTop + row * kRowHeight + 2, kLabelWidth, 14, false);
        ShowWindow(h, label.empty() ? SW_HIDE : SW_SHOW);
    }
    for (const Place& p : places(r)) {
        HWND h = GetDlgItem(d, p.id);
        if (!h) continue;
        if (p.row >= 0) MoveWindow(h, p.x, kRowTop + p.row * kRowHeight, p.w, 17, false);
        ShowWindow(h, p.row >= 0 ? SW_SHOW : SW_HIDE);
    }
    show_values(d);
    InvalidateRect(d, nullptr, false);
}

// The field tells RecomputeTempoOperation which value the user has just changed; kNoField means
// none. Operation and curve type also alter labels or visible rows (Four Segments turns Curvature
// into Width), so they need arrange, which ends in show_values; for other fields show_values is
// enough.
void recompute(HWND d, uint32_t change, int field) {
    RecomputeTempoOperation(change | op::kRebuildPreview | op::kRedraw, &rec(), field, SongTempoMap());
    if (field == op::kOperationField || field == op::kCurveTypeField)
        arrange(d);
    else
        show_values(d);
    InvalidateRect(d, nullptr, false);
}

// A field's typed text into the record; the field it was, or kNoField when the text was refused.
int take_field(HWND d, int id) {
    TempoOperation& r = rec();
    const std::string text = GetDlgItemText(d, id);
    switch (id) {
    case kStartPosition:
        r.start_position = view::ParsePositionText(text);
        return op::kStartPositionField;
    case kEndPosition:
        r.end_position = view::ParsePositionText(text);
        return op::kEndPositionField;
    case kNewEndPosition:
        r.new_end_position = view::ParsePositionText(text);
        return op::kNewEndPositionField;
    case kStartTime:
        // The 0x80 must be the one show_values gives to FormatTime, so that text is read back the
        // way it was written.
        r.start_time = int32_t(view::ParseTimeText(text, 0x80));
        return op::kStartTimeField;
    case kEndTime:
        r.end_time = int32_t(view::ParseTimeText(text, 0x80));
        return op::kEndTimeField;
    case kNewEndTime:
        r.new_end_time = int32_t(view::ParseTimeText(text, 0x80));
        return op::kNewEndTimeField;
    case kStartTempo:
    case kEndTempo:
    case kRandomize: {
        const int32_t t = ParseTempoText(text);
        // ParseTempoText answers 0 for text it refuses. A start or end tempo of 0 is turned down
        // before the record is touched, but Randomize takes 0 as a value, so unreadable text there
        // sets it to 0.
        if (t <= 0 && id != kRandomize) return op::kNoField;
        (id == kStartTempo ? r.start_tempo : id == kEndTempo ? r.end_tempo : r.randomize) = t;
        return id == kStartTempo ? op::kStartTempoField
               : id == kEndTempo ? op::kEndTempoField
                                 : op::kRandomizeField;
    }
    case kCurvature:
        // Text without a leading number counts as 0, and larger values stop at the limits: 20000
        // becomes 10000.
        r.curvature = std::clamp(std::atoi(text.c_str()), -10000, 10000);
        return op::kCurvatureField;
    case kFactor: {
        const double percent = std::atof(text.c_str());
        // 125 percent gives 1250000 - 1000000 = 250000. The lower limit keeps the factor just
        // above zero percent, the upper one is 10000 percent; text that is no number reads as 0
        // and ends at the lower limit.
        r.factor = int32_t(std::clamp(std::lround(percent * 10000.0) - op::kMillion, -999999L, 99000000L));
        return op::kFactorField;
    }
    default:
        return op::kNoField;
    }
}

intptr_t dialog_proc(HWND d, uint32_t message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        // The lists must be filled before arrange runs, since show_values selects entries by index
        // and a selection in an empty list fails.
        for (const char* s : kOperations)
            SendDlgItemMessage(d, kOperation, CB_ADDSTRING, 0, LPARAM(s));
        for (const char* s : kCurveTypes)
            SendDlgItemMessage(d, kCurveType, CB_ADDSTRING, 0, LPARAM(s));
        for (const char* s : kDensities)
            SendDlgItemMessage(d, kDensity, CB_ADDSTRING, 0, LPARAM(s));
        arrange(d);
        return 1;
    case WM_PAINT: {
        PaintInfo info;
        HDC dc = BeginPaint(d, &info);
        if (dc) {
            const Rect area{kGraphLeft, 6, kWidth - 6, kHeight - 6};
            DrawTempoGraph(dc, area, TempoOperations(), SongTempoMap());
            DeleteDC(dc); // its painter ends with it, before the window can go
        }
        EndPaint(d, &info);
        return 1;
    }
    case WM_COMMAND: {
        const int id = LowWord(wparam);
        const uint32_t code = uint32_t(wparam) >> 16;
        TempoOperation& r = rec();
        if (id == IDOK) {
            // The dialog stays open when the operation could not be applied, so the user can
            // change the values and try again.
            if (ApplyTempoOperation()) EndDialog(d, 1);
            return 1;
        }
        if (id == IDCANCEL) {
            EndDialog(d, 0);
            return 1;
        }
        if (id == kUndo) {
            // Undo may change the tempos the record and preview were worked out from, so both are
            // computed again with no field named as changed.
            view::UndoLastStep();
            recompute(d, 0, op::kNoField);
            return 1;
        }
        if (code == CBN_SELCHANGE) {
            const int sel = int(SendDlgItemMessage(d, id, CB_GETCURSEL, 0, 0));
            // CB_GETCURSEL gives a negative value when nothing is selected; stored as uint8_t it
            // would become 255.
            if (sel < 0) return 1;
            if (id == kOperation) {
                r.operation = uint8_t(sel);
                recompute(d, 0, op::kOperationField);
            } else if (id == kCurveType) {
                r.curve_type = uint8_t(sel);
                recompute(d, 0, op::kCurveTypeField);
            } else if (id == kDensity) {
                r.density = uint8_t(sel);
                recompute(d, 0, op::kDensityField);
            }
            return 1;
        }
        if (code == BN_CLICKED && (id == kPositionLock || id == kTimeLock || id == kContinue)) {
            // An automatic check box has already switched when BN_CLICKED arrives, so this reads
            // the new state.
            const bool on = SendDlgItemMessage(d, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
            if (id == kPositionLock) r.position_lock = on;
            if (id == kTimeLock) r.time_lock = on;
            if (id == kContinue)
                r.flags = uint8_t(on ? r.flags | op::kContinueFlag : r.flags & ~op::kContinueFlag);
            recompute(d, 0,
                      id == kPositionLock ? op::kPositionLockField
                      : id == kTimeLock   ? op::kTimeLockField
                                          : op::kFlagsField);
            return 1;
        }
        // Typed text is taken when the edit field loses the focus, not at each key, so half-typed
        // numbers are not computed. If take_field refuses the text, show_values puts the record's
        // value back.
        if (code == EN_KILLFOCUS) {
            const int field = take_field(d, id);
            if (field == op::kNoField)
                show_values(d);
            else
                recompute(d, 0, field);
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace

// 1200000 becomes "120.0000"; four decimals show the stored unit exactly.
std::string TempoText(int32_t tempo) {
    char b[32];
    std::snprintf(b, sizeof b, "%.4f", double(tempo) / 10000.0);
    return b;
}

// Returns 0 for empty or non-numeric text, zero, negative values and anything above 9999; callers
// use 0 as the sign of refusal. Text after the number is ignored, so "120 bpm" gives 1200000. The
// upper limit also keeps the product within int32_t.
int32_t ParseTempoText(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v) || v <= 0 || v > 9999) return 0;
    return int32_t(std::lround(v * 10000.0));
}

// Takes and returns ten-thousandths of a bpm. For tempos from 75 to 145, margins give 65 to 175,
// and rounding outwards to 20 bpm gives 60 to 180. On 240 pixels with 14 per label, steps of 2 and
// 4 bpm leave 4 and 8 pixels, and 10 leaves 20, so 10 is taken.
TempoGraphScale ComputeTempoGraphScale(int32_t lowest, int32_t highest, int32_t pixels,
                                       int32_t label_pixels) {
    constexpr int32_t kBpm = 10000;
    // The low end is never above 80 bpm and the high end never below 160, so the range has a real
    // height even for one constant tempo, and the divisions by it cannot meet zero.
    int32_t lo = std::min(80 * kBpm, lowest - 10 * kBpm);
    int32_t hi = std::max(160 * kBpm, highest + 30 * kBpm);
    lo = std::max(lo, 0);
    hi = std::min(hi, 1000 * kBpm);
    constexpr int32_t kRound = 20 * kBpm;
    lo = lo / kRound * kRound;
    hi = (hi + kRound - 1) / kRound * kRound;
    if (hi <= lo) hi = lo + kRound;
    TempoGraphScale s{lo, hi, 0};
    // Labels on 2, 4 or 10 times a power of ten bpm, the first that leaves room between them.
    for (int64_t power = kBpm; power <= int64_t(1000) * kBpm && !s.label_step; power *= 10)
        for (int m : {2, 4, 10}) {
            const int64_t step = power * m;
            if (pixels > 0 && step * pixels / (hi - lo) >= label_pixels) {
                s.label_step = int32_t(step);
                break;
            }
        }
    // With no height, or too little for any step tried, the step becomes the whole range. It must
    // not stay 0, because DrawTempoGraph divides by it and advances its loop with it.
    if (!s.label_step) s.label_step = hi - lo;
    return s;
}

// Without a tempo_at callback, or in an area under 20 pixels either way, just the framed white box
// is drawn.
void DrawTempoGraph(HDC dc, const Rect& area, const TempoOperationsState& st, const TempoMapAccess& map) {
    FillRect(dc, area, Rgb(255, 255, 255));
    FrameRect(dc, area, Rgb(0, 0, 0));
    const TempoOperation& r = st.record;
    if (!map.tempo_at || area.right - area.left < 20 || area.bottom - area.top < 20) return;
    // The minimum span keeps the time axis from shrinking to nothing, as x_of divides by its
    // length. An eighth of the span is added before the start, but not below position 0: 8000 to
    // 16000 is drawn from 7000, if that span reaches the minimum.
    const int32_t span = std::max(r.graph_end_position - r.start_position, op::kMinimumSpan);
    const int64_t from = std::max<int64_t>(int64_t(r.start_position) - span / 8, 0);
    const int64_t to = std::max<int64_t>(r.graph_end_position, r.start_position + span);
    std::vector<TempoPoint> song =
        map.events ? map.events(int32_t(from), int32_t(to)) : std::vector<TempoPoint>{};
    // Starts the song's line at the left edge with the tempo in force there. It also ensures at
    // least one point, so lowest does not remain INT32_MAX when the scale is computed.
    song.insert(song.begin(), {int32_t(from), map.tempo_at(int32_t(from))});
    int32_t lowest = INT32_MAX, highest = 0;
    for (const std::vector<TempoPoint>* list :
         {static_cast<const std::vector<TempoPoint>*>(&song), &st.preview})
        for (const TempoPoint& p : *list)
            lowest = std::min(lowest, p.tempo), highest = std::max(highest, p.tempo);
    const int32_t height = area.bottom - area.top - 2;
    const TempoGraphScale s = ComputeTempoGraphScale(lowest, highest, height, 14);
    // Positions outside the shown part are pulled to its edges, so lines end inside the frame. The
    // product is formed in 64 bits because position times width can exceed 32.
    const auto x_of = [&](int64_t p) {
        return area.left + 1 +
               int32_t((std::clamp<int64_t>(p, from, to) - from) * (area.right - area.left - 2) /
                       (to - from));
    };
    // Pixels count downwards, so the lowest tempo is at the bottom and the highest at the top,
    // just inside the frame. The clamp matters above 1000 bpm, where the scale stops.
    const auto y_of = [&](int64_t t) {
        return area.bottom - 1 -
               int32_t((std::clamp<int64_t>(t, s.low, s.high) - s.low) * height / (s.high - s.low));
    };
    TextStyle label;
    label.pixel_height = 10;
    label.colour = Rgb(96, 96, 96);
    // Begins at the first multiple of the step at or above the low end: from 60 bpm with a step of
    // 40, the first line is at 80. Steps are whole bpm, so the division in the label loses
    // nothing.
    for (int64_t t = (s.low + s.label_step - 1) / s.label_step * s.label_step; t < s.high;
         t += s.label_step) {
        DrawLine(dc, {area.left + 1, y_of(t)}, {area.right - 1, y_of(t)}, Rgb(224, 224, 224));
        DrawText(dc, area.left + 3, y_of(t) - 11, std::to_string(t / 10000), label);
    }
    // The range.
    FillRect(dc, {x_of(r.start_position), area.top + 1, x_of(r.end_position), area.top + 4}, Rgb(0, 0, 160));
    // A tempo holds until the next point, so each point gives a level line followed by an upright
    // one to the next tempo; the last runs on to the right edge.
    const auto steps = [&](const std::vector<TempoPoint>& list, uint32_t colour, int32_t width) {
        for (size_t k = 0; k < list.size(); ++k) {
            const int64_t end = k + 1 < list.size() ? list[k + 1].position : to;
            const int32_t y = y_of(list[k].tempo);
            DrawLine(dc, {x_of(list[k].position), y}, {x_of(end), y}, colour, width);
            if (k + 1 < list.size())
                DrawLine(dc, {x_of(end), y}, {x_of(end), y_of(list[k + 1].tempo)}, colour, width);
        }
    };
    steps(song, Rgb(128, 128, 128), 1);
    // Drawn after the song's line and wider, so the preview stays visible where both coincide.
    if (st.have_preview) steps(st.preview, Rgb(208, 0, 0), 2);
}

// Returns 1 when the operation was applied, and 0 when the dialog was cancelled or could not be
// opened.
int OpenTempoOperations(int operation) {
    TempoOperationsState& st = TempoOperations();
    // A number outside the list, such as -1, keeps the operation already in the record.
    if (operation >= 0 && operation <= op::kRandomize) st.record.operation = uint8_t(operation);
    // Must come before the dialog opens, because WM_INITDIALOG fills the controls straight from
    // the record. The copy in saved is taken afterwards and so holds the computed values.
    RecomputeTempoOperation(op::kFromLocators | op::kFromLocatorsAndSong | op::kRebuildPreview, &st.record,
                            op::kNoField, SongTempoMap());
    st.saved = st.record;
    const std::vector<uint8_t> t = dialog_template();
    const intptr_t result = DialogBoxIndirectParam(t.data(), t.size(), nullptr, dialog_proc, 0);
    // The call above returns after the dialog has ended, so no paint can still need the preview;
    // it is removed whichever way the dialog was closed.
    DeleteTempoPreview();
    return result == 1 ? 1 : 0;
}

} // namespace mizar::score
