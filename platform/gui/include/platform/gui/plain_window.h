#pragma once
// Plain top-level windows of the toolkit's standard widgets, for the program's small list
// windows: rows of buttons, check boxes, labels, a find field and menu buttons, lists (one column)
// or trees (several columns) of rows, or instead a field of coloured cells. The owner builds a
// window once and fills its lists again on each refresh. A window the user closes is gone
// (IsOpen answers false); the owner then builds a new one. GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mizar::gui {

// A menu button's entry: "-" is a separator, a non-empty submenu makes a submenu titled `text`.
struct PlainMenuEntry {
    std::string text;
    std::function<void()> action;
    std::vector<PlainMenuEntry> submenu;
};

// A row of a list: its column texts and the owner's number (-1: none). A heading spans the
// columns, shows in bold and cannot be chosen.
struct PlainRow {
    std::vector<std::string> columns;
    int data = -1;
    bool heading = false;
    bool bold = false;
    bool gray = false;
    bool current = false;         // becomes the list's current row
    uint32_t editable = 0;        // bit n: column n is edited in place by a double click
    std::vector<int> checks = {}; // per column: -1 (or missing) no check box, else its state 0 or 1
};

// A coloured cell of a cell window, in window coordinates.
struct PlainCell {
    int id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    uint8_t red = 0, green = 0, blue = 0;
};

// A mark drawn over the cells: a plain fill without a frame (lines, dots), or, with a text, that
// text in the mark's colour, left-aligned and centred vertically in its rectangle.
struct PlainMark {
    int x = 0, y = 0, width = 0, height = 0;
    uint8_t red = 0, green = 0, blue = 0;
    std::string text = {};
};

constexpr uint16_t kPlainShift = 1, kPlainCtrl = 2, kPlainAlt = 4;

// A key pressed in a list: its virtual key and key data, the kPlain* modifiers and whether it
// is the up or down arrow. True when the owner took it (the list then does not move).
using PlainKeyHandler =
    std::function<bool(int virtual_key, uint32_t key_data, uint16_t modifiers, bool arrow)>;

class PlainWindow {
public:
    PlainWindow(const std::string& title, int width, int height);
    ~PlainWindow();
    PlainWindow(const PlainWindow&) = delete;
    PlainWindow& operator=(const PlainWindow&) = delete;

    bool IsOpen() const;
    bool IsActive() const;
    // Shows the window and brings it to the front.
    void Show();
    // Puts the window's frame with its top left at (x, y) on the screen, moved as little as
    // needed to lie on the work area; FrameTopLeft answers where the frame now stands.
    void PlaceOnScreen(int x, int y);
    bool FrameTopLeft(int* x, int* y) const;
    void Close();
    bool SavePicture(const std::string& path) const; // as a PNG file
    // Called with the window's active state when it changes, and with false when it closes.
    void OnActivation(std::function<void(bool active)> handler);

    // Widgets go into the current row (NewRow starts one, EndRow ends it), else below each other.
    void NewRow();
    void EndRow();
    void AddStretch();
    // Each Add answers the widget's number for the setters below.
    int AddButton(const std::string& text, std::function<void()> clicked, bool repeats = false);
    // A button that reports its press and its release (something that lasts while it is held).
    int AddHoldButton(const std::string& text, std::function<void()> pressed, std::function<void()> released);
    // `by_click_only`: `changed` hears the user's clicks, not SetChecked.
    int AddCheckBox(const std::string& text, bool checked, std::function<void(bool)> changed,
                    bool by_click_only = false);
    int AddLabel(const std::string& text);
    int AddLineEdit(std::function<void(const std::string&)> changed);
    int AddMenuButton(const std::string& text, std::vector<PlainMenuEntry> entries);
    // Without headers a one-column list, else a tree with these column headers and widths.
    int AddList(const std::vector<std::string>& headers, const std::vector<int>& widths, int monospace_points,
                std::function<void(int data)> current_changed, PlainKeyHandler keys = nullptr);
    void SetRows(int list, const std::vector<PlainRow>& rows);
    // A list with columns takes new column headers and widths (its rows are set anew after).
    void SetColumns(int list, const std::vector<std::string>& headers, const std::vector<int>& widths);
    // A double click on a row of the list (a heading too) hands its number to `activated`.
    void OnRowActivated(int list, std::function<void(int data)> activated);
    // A click on a cell of a list with columns: the row's number, the column, where the cell's
    // bottom left lies on the screen and the kPlain* modifiers held.
    void
    OnCellClicked(int list,
                  std::function<void(int data, int column, int screen_x, int screen_y, uint16_t modifiers)>);
    // A cell carried to another: a press on a cell that `may_drag` accepts (its click is not
    // reported then), released over another cell of the list; the modifiers held at the press.
    void OnCellDropped(
        int list, std::function<bool(int data, int column)> may_drag,
        std::function<void(int from_data, int from_column, int to_data, int to_column, uint16_t modifiers)>
            dropped);
    // An edited cell's new text (check -1), or a cell's check box with its new state (0 or 1).
    void OnCellChanged(int list,
                       std::function<void(int data, int column, const std::string& text, int check)>);
    void ScrollToCurrent(int list);
    void SetEnabled(int widget, bool enabled);
    void SetVisible(int widget, bool visible);
    // Gives the widget the keyboard focus (the keys typed next go to it).
    void Focus(int widget);
    void SetChecked(int widget, bool checked);
    // The text of a label, line edit or button, set without calling the edit's change handler.
    void SetText(int widget, const std::string& text);
    // A button's colour swatch: a small filled square before its text.
    void SetSwatch(int widget, uint8_t red, uint8_t green, uint8_t blue);
    // The swatch's colour as 0xRRGGBB, -1 when the widget has none (tests).
    int32_t SwatchColour(int widget) const;

    // A field of coloured cells instead of widgets: `cells` lays them out for the window's
    // width; a click on a cell calls `clicked` with its id.
    void SetCells(std::function<std::vector<PlainCell>(int width)> cells,
                  std::function<void(int id)> clicked);
    // Presses of the left button on the cell field and the moves while it is held, in window
    // coordinates (`pressed` true for the press), before any cell's click.
    void OnCellsDragged(std::function<void(int x, int y, bool pressed)> dragged);
    // Marks drawn over the cells (a cell field needs cells, possibly none, for them to show).
    void SetMarks(std::function<std::vector<PlainMark>(int width)> marks);
    void Repaint();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Text on the system clipboard; false (empty) without a running toolkit.
bool SetClipboardText(const std::string& text);
std::string ClipboardText();
// Data of one MIME type on the system clipboard (the clipboard is emptied of other types first);
// false without a running toolkit or without data of that type.
bool SetClipboardData(const std::string& mime_type, const std::vector<uint8_t>& data);
bool ClipboardData(const std::string& mime_type, std::vector<uint8_t>& data);
bool ClipboardHasData(const std::string& mime_type);
// How often the system clipboard changed since the program started: the program's own sets and
// the toolkit's change notices (other programs' copies). Only differences mean anything.
uint32_t ClipboardChangeCount();
// The toolkit's colour dialog, starting from `rgb`; true with the chosen colour in `rgb`.
bool PickColour(uint8_t rgb[3], const std::string& title);
// Shift, Ctrl or Alt held now.
bool ModifierKeysHeld();
// The kPlain* modifiers held now.
uint16_t PlainModifiersHeld();

} // namespace mizar::gui
