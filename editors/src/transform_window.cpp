/*
 * Shows one transform set of the current song as a window of menus, number fields and a curve, and
 * writes each edit straight back into the set's bytes. One static state holds the window, the
 * number of the shown set and the widget ids. Edits go through TransformWindowEdit, the map
 * buttons or the map drag, which refuse a protected set and change the bytes under a song lock.
 * Then show() reads the set again and refills the widgets, so the song and not the window holds
 * the values. Choosing another set builds the window anew, and a run passes the set to the
 * transform engine and keeps its status text for display.
 */
#include "editors/transform_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/platform/alert.h"
#include "midiengine/object_processors.h"
#include "midiengine/transform.h"
#include "midifunctions/sequencer_helpers.h"
#include "midifunctions/transform_sets.h"
#include "platform/core/byteorder.h"
#include "platform/gui/plain_window.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "viewengine/position_fields.h"
#include "viewengine/undo.h"
#include "viewengine/value_formats.h"

namespace mizar::editors {

namespace tf = midi::transform;
namespace mf = midifunctions;

namespace {

const char* const kFieldNames[7] = {"Position", "Subposition", "Status", "Channel", "Pitch", "Vel", "Length"};
const char* const kConditionNames[8] = {"All", "=", "Unequal", "<=", ">=", "Inside", "Outside", "Map"};
// The index is the operation number stored in the set. The two blanks keep Diatonic at 22; build()
// leaves them out of the menu.
const char* const kOperationNames[23] = {
    "Thru",      "Fix",       "Add",       "Sub",     "Min",      "Max",     "Flip",     "Mul",
    "Div",       "Scale",     "Range",     "Random",  "+- Rand.", "Reverse", "Quantize", "Qua&Min",
    "Exponent.", "Crescend.", "rel.Cres.", "Use Map", "",         "",        "Diatonic"};
const char* const kModeNames[4] = {" Apply Operations to selected Events",
                                   " Apply Operations and Delete unselected Events",
                                   " Delete selected Events", " Copy selected Events & Apply Operations"};
const char* const kSourceNames[3] = {"Channel", "Pitch", "Vel"};
constexpr int kCurveLeft = 10, kCurveTop = 6, kCurveHeight = 64;
// These numbers must match the places in kOperationNames, since both are compared with the same
// byte of the set.
constexpr uint8_t kUseMap = 19;
constexpr uint8_t kMul = 7, kDiv = 8, kScale = 9, kRange = 10, kRandom = 11, kCrescendo = 17,
                  kRelCrescendo = 18, kExponent = 16;

// The widget ids of one condition and operation line, -1 until build() has made them.
struct Row {
    int condition = -1, cond_a = -1, cond_b = -1, operation = -1, op_a = -1, op_b = -1;
};

struct TransformWindow {
    std::unique_ptr<gui::PlainWindow> window;
    int32_t set = 0;
    int drag_index = -1, drag_value = 0; // the last point of a map drag; -1: none
    bool hide_unused = false;
    // Ids of the widgets outside the rows. They are valid only for the window that build() made
    // last.
    int set_menu = -1, mode_menu = -1, status = -1, hide_box = -1;
    int sources[3] = {-1, -1, -1};
    Row rows[7];
    // Kept outside the label so that the last run's text comes back after the window is built
    // again.
    std::string status_text;
};

TransformWindow& W() {
    static TransformWindow w;
    return w;
}

song::SongArena* S() {
    return song::CurrentSong();
}

// The shown set's bytes, or null when it cannot be had.
uint8_t* set_bytes() {
    // The set is looked up on every call and the pointer is not stored, so each user works on the
    // set that is selected now.
    const song::Addr a = midi::LoadTransformSet(W().set);
    return a && S() ? S()->ptr(a) : nullptr;
}

// Menus and buttons take '&' as a mnemonic mark: "Qua&Min" shows its ampersand doubled.
std::string shown(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        out += *p;
        if (*p == '&') out += '&';
    }
    return out;
}

// The values of these operations are stored as whole numbers in ten-thousandths: 15000 stands for
// 1.5.
bool fixed_point(uint8_t op) {
    return op == kMul || op == kDiv || op == kScale || op == kExponent;
}
// Operations that use the second value field; show() hides that field for the others when unused
// parameters are hidden.
bool two_values(uint8_t op) {
    return op == kScale || op == kRange || op == kRandom || op == kCrescendo || op == kRelCrescendo;
}

// The block and the operation decide the format. In the position block, condition values and the
// values of Fix, Min, Max, Flip and Range are shown as song positions, while the others, such as
// Add, show plain or fixed-point numbers. For conditions the operation number has no effect.
std::string value_text(uint32_t block, bool operation, int32_t v, uint8_t op) {
    char b[48];
    if (block == tf::kPosition && !(operation && op != 1 && op != 4 && op != 5 && op != 6 && op != 10))
        return view::FixedBlanksToSpaces(view::FormatPositionText(v << 8));
    if (operation && fixed_point(op)) {
        std::snprintf(b, sizeof b, "%.4f", v / 10000.0);
        return b;
    }
    std::snprintf(b, sizeof b, "%d", v);
    return b;
}

// The reverse of value_text, so both must keep the same cases. Positions are stored without their
// lowest 8 bits, and a text that gives no positive position becomes 0.
int32_t parse_value(uint32_t block, bool operation, const std::string& text, uint8_t op) {
    if (block == tf::kPosition && !(operation && op != 1 && op != 4 && op != 5 && op != 6 && op != 10)) {
        const int32_t p = view::ParsePositionText(text);
        return p > 0 ? p >> 8 : 0;
    }
    // The half added away from zero rounds to the nearest step, because the cast cuts off the
    // fraction: "-0.25" gives -2500.5 and is stored as -2500.
    if (operation && fixed_point(op))
        return int32_t(std::atof(text.c_str()) * 10000 + (text[0] == '-' ? -0.5 : 0.5));
    return int32_t(std::strtol(text.c_str(), nullptr, 10));
}

// Draws the frame, the white ground and then one bar, two pixels wide, for each of the 128 input
// values. Without a set only the empty box is returned.
std::vector<gui::PlainCell> curve_cells(int width) {
    std::vector<gui::PlainCell> cells;
    cells.push_back({-1, kCurveLeft - 1, kCurveTop - 1, 2 * 128 + 2, kCurveHeight + 2, 200, 200, 200});
    cells.push_back({-1, kCurveLeft, kCurveTop, 2 * 128, kCurveHeight, 255, 255, 255});
    const uint8_t* set = set_bytes();
    if (!set) return cells;
    const std::array<uint8_t, 128> curve = midi::TransformByte2Curve(set);
    for (int v = 0; v < 128 && kCurveLeft + 2 * v < width; ++v) {
        // The bar height scales 0 to 127 onto 64 pixels: 127 gives 64 and 64 gives 32. A value of
        // 0 still gets one pixel, so that the curve has no gaps.
        const int h = std::max(1, curve[size_t(v)] * kCurveHeight / 127);
        cells.push_back({-1, kCurveLeft + 2 * v, kCurveTop + kCurveHeight - h, 2, h, 40, 60, 160});
    }
    return cells;
}

// Refills all widgets from the set's bytes. Each edit ends here, refused ones too where a field
// may still hold the typed text. It does nothing before the window has been built.
void show() {
    TransformWindow& w = W();
    if (!w.window) return;
    gui::PlainWindow& win = *w.window;
    win.SetText(w.set_menu, mf::TransformSetName(w.set));
    const uint8_t* set = set_bytes();
    if (!set) {
        win.Repaint();
        return;
    }
    // The fields are filled from a checked copy of the record, not from the song's bytes
    // themselves.
    const midi::TransformRecord r = midi::CheckedTransformRecord(set, midi::TransformRecord().size());
    win.SetText(w.mode_menu, shown(kModeNames[r[tf::kMode]]));
    for (int k = 0; k < 7; ++k) {
        const uint32_t b = tf::kBlocks[k];
        const uint8_t cond = r[b], op = r[b + 1];
        const Row& row = w.rows[k];
        // A number without a name is shown as a question mark, so the tables are not read past
        // their end.
        win.SetText(row.condition, cond < 8 ? kConditionNames[cond] : "?");
        win.SetText(row.operation, op < 23 ? shown(kOperationNames[op]) : "?");
        win.SetText(row.cond_a, value_text(b, false, platform::le32s(r.data() + b + 2), op));
        win.SetText(row.cond_b, value_text(b, false, platform::le32s(r.data() + b + 6), op));
        win.SetText(row.op_a, value_text(b, true, platform::le32s(r.data() + b + 10), op));
        win.SetText(row.op_b, value_text(b, true, platform::le32s(r.data() + b + 14), op));
        const bool hide = w.hide_unused;
        win.SetVisible(row.cond_a, !hide || cond != 0);
        // Inside, Outside and Map are the conditions that take a second value; All takes none, and
        // the rest take one.
        win.SetVisible(row.cond_b, !hide || cond == 5 || cond == 6 || cond == 7);
        win.SetVisible(row.op_a, !hide || op != 0);
        win.SetVisible(row.op_b, !hide || two_values(op));
    }
    for (int k = 0; k < 3; ++k)
        win.SetText(w.sources[k], kSourceNames[r[tf::kSources + uint32_t(k)] - 2]);
    win.SetText(w.status, w.status_text);
    win.Repaint();
}

// Lists the presets at 0 and below, then the user sets from 1 up to the first number that does not
// exist. That number goes into the last entry, and choosing it makes TransformWindowSelectSet
// create the set.
std::vector<gui::PlainMenuEntry> set_menu() {
    std::vector<gui::PlainMenuEntry> entries;
    for (int32_t n = 0; n > -mf::transformset::kPresets; --n)
        entries.push_back({mf::TransformSetName(n), [n] { TransformWindowSelectSet(n); }, {}});
    int32_t n = 1;
    for (; S() && mf::GetTransformSetOrPreset(n); ++n)
        entries.push_back({mf::TransformSetName(n), [n] { TransformWindowSelectSet(n); }, {}});
    entries.push_back({"** Create User Set! **", [n] { TransformWindowSelectSet(n); }, {}});
    return entries;
}

void value_edit(gui::PlainWindow& win, int* id, uint32_t at, uint32_t block, bool operation) {
    *id = win.AddLineEdit([at, block, operation](const std::string& text) {
        // The operation is read when the text is entered, not when the field is made, so the
        // number is parsed by the rule of the operation chosen at that time.
        const uint8_t* set = set_bytes();
        if (!set) return;
        TransformWindowEdit(at, parse_value(block, operation, text, set[block + 1]), true);
    });
}

// Makes the window and all its widgets and stores their ids. The texts given here are
// placeholders, so show() must follow before the window is of use.
void build() {
    TransformWindow& w = W();
    w.window = std::make_unique<gui::PlainWindow>("Transform", 760, 560);
    gui::PlainWindow& win = *w.window;
    win.NewRow();
    win.AddLabel("\n\n\n\n\n"); // the curve's room
    win.EndRow();
    win.NewRow();
    win.AddLabel("Operation for Byte 2");
    win.AddButton("Init", [] { TransformWindowMap(TransformMapButton::Init, 0); });
    win.AddButton("Reverse", [] { TransformWindowMap(TransformMapButton::Reverse, 0); });
    win.AddButton("Invert", [] { TransformWindowMap(TransformMapButton::Invert, 0); });
    win.AddButton("Smooth", [] { TransformWindowMap(TransformMapButton::Smooth, 0); });
    win.AddStretch();
    win.EndRow();
    win.NewRow();
    w.set_menu = win.AddMenuButton(mf::TransformSetName(w.set), set_menu());
    std::vector<gui::PlainMenuEntry> modes;
    for (int m = 0; m < 4; ++m)
        modes.push_back({shown(kModeNames[m]), [m] { TransformWindowEdit(tf::kMode, m, false); }, {}});
    w.mode_menu = win.AddMenuButton(kModeNames[0], modes);
    win.EndRow();
    win.NewRow();
    win.AddLabel("");
    win.AddLabel(" Conditions ");
    win.AddStretch();
    win.AddLabel(" Operations ");
    win.AddStretch();
    win.EndRow();
    for (int k = 0; k < 7; ++k) {
        // Within a block the condition is at offset 0 and the operation at 1, followed by four
        // 32-bit values at 2, 6, 10 and 14. The edits below write to these same offsets.
        const uint32_t b = tf::kBlocks[k];
        Row& row = w.rows[k];
        win.NewRow();
        win.AddLabel(kFieldNames[k]);
        std::vector<gui::PlainMenuEntry> conditions, operations;
        for (int c = 0; c < 8; ++c)
            conditions.push_back({kConditionNames[c], [b, c] { TransformWindowEdit(b, c, false); }, {}});
        for (int o = 0; o < 23; ++o)
            if (*kOperationNames[o])
                operations.push_back(
                    {shown(kOperationNames[o]), [b, o] { TransformWindowEdit(b + 1, o, false); }, {}});
        // Made with their widest entries, so every choice fits; show() puts the set's in.
        row.condition = win.AddMenuButton("Unequal", conditions);
        value_edit(win, &row.cond_a, b + 2, b, false);
        value_edit(win, &row.cond_b, b + 6, b, false);
        row.operation = win.AddMenuButton("Crescend.", operations);
        value_edit(win, &row.op_a, b + 10, b, true);
        value_edit(win, &row.op_b, b + 14, b, true);
        win.EndRow();
    }
    win.NewRow();
    for (int k = 0; k < 3; ++k) {
        std::vector<gui::PlainMenuEntry> sources;
        for (int s = 0; s < 3; ++s)
            sources.push_back({kSourceNames[s],
                               [k, s] { TransformWindowEdit(tf::kSources + uint32_t(k), s + 2, false); },
                               {}});
        win.AddLabel(std::string(kSourceNames[k]) + " from");
        w.sources[k] = win.AddMenuButton(kSourceNames[k], sources);
    }
    w.hide_box = win.AddCheckBox("Hide unused parameters", w.hide_unused,
                                 [](bool on) { SetHideUnusedParameters(on); });
    win.EndRow();
    win.NewRow();
    win.AddButton("Select only", [] { TransformWindowRun(tf::kSelectOnly); });
    win.AddButton("Operate only", [] { TransformWindowRun(tf::kOperateOnly); });
    win.AddButton("Select and Operate", [] { TransformWindowRun(tf::kSelectAndOperate); });
    win.AddStretch();
    win.EndRow();
    win.NewRow();
    w.status = win.AddLabel("");
    win.AddStretch();
    win.EndRow();
    win.SetCells(curve_cells, nullptr);
    win.OnCellsDragged([](int x, int y, bool pressed) { TransformWindowDragMap(x, y, pressed); });
}

int32_t root_folder() {
    return midifunctions::RootFolderOffset();
}

} // namespace

int OpenTransformWindow(int parameter) {
    // Bit 0x100 only asks whether the command is available, which needs a song; no window is
    // opened.
    if (parameter & 0x100) return S() ? 1 : 0;
    if (!S()) return 0;
    if (!set_bytes()) {
        app::ShowAlert(1, midi::kTransformAlertNoSet);
        return 0;
    }
    // An open window is kept and just refilled, while one that was closed is built anew.
    if (!W().window || !W().window->IsOpen()) build();
    show();
    W().window->Show();
    return 1;
}

void TransformWindowSelectSet(int32_t n) {
    // Only numbers from 1 up can be created; the presets at 0 and below go straight to being
    // shown.
    if (n >= 1 && !mf::GetTransformSetOrPreset(n)) {
        // The next user set: made with its defaults and notes as its status condition.
        const song::Addr a = mf::GetTransformSet(n);
        if (!a) {
            app::ShowAlert(1, midi::kTransformAlertNoSet);
            return;
        }
        song::SongChange lock;
        // This runs once, on creation. A set that already exists is not initialised again, which
        // would overwrite the user's status condition.
        midi::InitTransformerStatus(S()->ptr(a));
    }
    W().set = n;
    if (W().window) {
        // The window is made again for the set's fields, in the place it stood.
        int x = 0, y = 0;
        const bool placed = W().window->IsOpen() && W().window->FrameTopLeft(&x, &y);
        W().window->Close();
        // Building again also renews the set menu, so a set just created appears in it by name.
        build();
        if (placed) W().window->PlaceOnScreen(x, y);
        show();
        W().window->Show();
    }
}

int32_t TransformWindowSet() {
    return W().set;
}

bool TransformWindowEdit(uint32_t at, int32_t value, bool word) {
    if (midi::TransformSetProtected(W().set)) {
        app::ShowAlert(1, midi::kTransformAlertProtected);
        // The refused input is still in the widget, so the stored value is put back.
        show();
        return false;
    }
    uint8_t* set = set_bytes();
    // The whole write must lie within the record: a word needs four bytes from the offset, a menu
    // choice one.
    if (!set || at + (word ? 4 : 1) > midi::TransformRecord().size()) return false;
    {
        song::SongChange lock;
        if (word)
            platform::put_le32(set + at, uint32_t(value));
        else
            set[at] = uint8_t(value);
    }
    show();
    return true;
}

std::string TransformWindowRun(uint32_t flags) {
    TransformWindow& w = W();
    const int32_t folder = root_folder();
    // An empty text is returned when there is no root folder, when the undo step is refused and
    // when the run fails. In these cases the status line keeps the text of the last run.
    if (!folder) return {};
    // An undo step is made only for runs that operate on events, and before the run, as it has to
    // hold the old state.
    if (flags & tf::kOperate) {
        view::SetPendingUndoText("Transform");
        if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return {};
    }
    std::string status;
    if (!midi::RunTransform(folder, w.set, flags, nullptr, &status)) {
        app::ShowAlert(1, midi::kTransformAlertNoSet);
        return {};
    }
    if (flags & tf::kOperate) view::UndoTrimForMemory();
    w.status_text = status;
    show();
    return status;
}

bool TransformWindowMap(TransformMapButton button, int modifiers) {
    // Unlike a refused edit, this needs no refill, because the buttons hold no text that could
    // differ from the set.
    if (midi::TransformSetProtected(W().set)) {
        app::ShowAlert(1, midi::kTransformAlertProtected);
        return false;
    }
    uint8_t* set = set_bytes();
    if (!set) return false;
    {
        song::SongChange lock;
        uint8_t* map = set + tf::kMap;
        switch (button) {
        case TransformMapButton::Init:
            midi::TransformMapInit(map);
            break;
        case TransformMapButton::Reverse:
            midi::TransformMapReverse(map);
            break;
        case TransformMapButton::Invert:
            midi::TransformMapInvert(map);
            break;
        case TransformMapButton::Smooth:
            midi::TransformMapSmooth(map, modifiers);
            break;
        }
    }
    show();
    return true;
}

// Draws into the map along a mouse drag. A press inside the box starts the drag, and each later
// call joins the last point to the new one, so a fast move leaves no holes between the columns.
bool TransformWindowDragMap(int x, int y, bool pressed) {
    TransformWindow& w = W();
    const int index = (x - kCurveLeft) / 2;
    // The reverse of the scaling in curve_cells. The bottom at y = 70 gives 0, y = 38 gives 32 *
    // 127 / 64 = 63, and y = 6 gives 127. Each column is two pixels wide, so x = 10 and x = 11
    // both mean index 0.
    const int value = (kCurveTop + kCurveHeight - y) * 127 / kCurveHeight;
    if (pressed) {
        // The old drag is dropped first. If the press is then refused, the index stays at -1 and
        // the moves that follow are ignored.
        w.drag_index = -1;
        const bool on_curve = x >= kCurveLeft && x < kCurveLeft + 2 * 128 && y >= kCurveTop - 1 &&
                              y <= kCurveTop + kCurveHeight;
        const uint8_t* set = set_bytes();
        // The map can be drawn only while the operation of the second data byte is Use Map.
        if (!on_curve || !set || set[tf::kData2 + 1] != kUseMap) return false;
        if (midi::TransformSetProtected(w.set)) {
            app::ShowAlert(1, midi::kTransformAlertProtected);
            return false;
        }
        // The press becomes both start and end of the first stroke, so a simple click sets a
        // single point.
        w.drag_index = index, w.drag_value = value;
    } else if (w.drag_index < 0) {
        return false;
    }
    uint8_t* set = set_bytes();
    if (!set) return false;
    {
        song::SongChange lock;
        midi::TransformMapDraw(set + tf::kMap, w.drag_index, w.drag_value, index, value);
    }
    // The mouse may leave the box during a drag, so the remembered point is held within 0 to 127
    // as the start of the next stroke.
    w.drag_index = std::clamp(index, 0, 127), w.drag_value = std::clamp(value, 0, 127);
    // Only the curve has changed, so a repaint is enough and the fields are not filled again on
    // each move.
    if (w.window) w.window->Repaint();
    return true;
}

void SetHideUnusedParameters(bool hide) {
    // The choice is held in the window state, not in the set, so it applies to whichever set is
    // shown and lasts when the window is rebuilt.
    W().hide_unused = hide;
    show();
}

// Returns false when no window is open, and the same test guards the picture below.
bool TransformWindowTopLeft(int* x, int* y) {
    return W().window && W().window->IsOpen() && W().window->FrameTopLeft(x, y);
}

bool SaveTransformWindowPicture(const std::string& path) {
    return W().window && W().window->IsOpen() && W().window->SavePicture(path);
}

void CloseTransformWindow() {
    // Closing keeps the window object and the chosen set, so the next opening shows the same set
    // again.
    if (W().window && W().window->IsOpen()) W().window->Close();
}

} // namespace mizar::editors
