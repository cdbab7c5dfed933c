#pragma once
// Cell drawing shared by the editors' panels, parameter boxes and lists: the cell style and its
// colours, the inset rules of value and label cells, frames and raised backgrounds, texts and
// values in cells, item lists, the grid picker, shading and gradients, the instrument icon and the
// event list's panel pieces. Everything works on the view engine's port: a helper draws only while
// the port's drawing flag is set (frames and backgrounds also need bit 0 of the draw-mode word);
// otherwise it only lays the cell out and calls the value routine, which then hit-tests or
// measures. GUI thread only.
#include "viewengine/draw/port.h"
#include "viewengine/spec.h"

#include <array>
#include <cstdint>

namespace mizar::editors {

using view::ColorRecord;
using view::SpecEntry;

enum CellStyleKind : int32_t { kCellStyleFlat = 0, kCellStyleSkinned = 1 };

// The colour records of the current style; see FillCellStyleColors for the values.
struct CellStyleColors {
    ColorRecord highlight, face, shadow;
    std::array<ColorRecord, 8> field{}; // field 1 to field 8
    ColorRecord box_back, box_fore, box_marker;
    ColorRecord highlight_back, highlight_value, highlight_label;
    ColorRecord picker_fore, picker_back;
    // The raised background's gradients are drawn from these copies.
    ColorRecord gradient_highlight, gradient_face, gradient_shadow;
};

// The value routine: draws (or, with drawing off, hit-tests and measures) a value spec in the
// port's current cell.
using CellValueRoutine = void (*)(SpecEntry* spec, int32_t x, int32_t y, uint8_t* data);

// Everything of the cell helpers in one place, so tests start from a fresh state.
struct CellGlobals {
    int32_t style = kCellStyleFlat;
    CellStyleColors colors;
    CellValueRoutine value_routine = nullptr; // null: the view engine's SpecDrawObject
    int32_t field_frame = 1;                  // 0 off, 1 on, 2 sunken
    uint32_t blank_label_mask = 0;            // bit n blanks the label of item n
    int32_t text_indent = 0;
    int32_t item_list_height = 0; // the height of the last item list, for its caller
    int32_t font_metric = 0;      // the window font metric the style was applied for
    bool icon_shadow = true;      // the window's icon-shadow option
    int16_t window_type = 0;      // the current window's type (item lists skip their selector in 20)
    uint16_t walk_mode = 0;       // 770 while an item list only measures
    // The x and width InsetCellRectForValue kept for InsetCellRectForLabel.
    int16_t kept_x = 0, kept_width = 0;
    // The help-tag rectangle BeginWindowDrawing clips to.
    int32_t tag_x = 0, tag_y = 0, tag_width = 0, tag_height = 0;
    // Window drawing outside the paint: what Begin kept for End.
    struct WindowDrawing {
        bool taken = false;
        int16_t cell_width = 0, cell_height = 0;
        int32_t font_size = 0;
        view::PortState port;
        void* device = nullptr;
    } window_drawing;
    // Lets the window layer hand out a drawing device of the current window (a back buffer), and
    // take it back; without them the device in force is used.
    void* (*acquire_window_device)() = nullptr;
    void (*release_window_device)(void* device) = nullptr;
};
CellGlobals& Cells();
void ResetCells();

// A colour record from literal values: a component of 65280 is kept as 65535.
ColorRecord SetColorRecord(uint16_t red, uint16_t green, uint16_t blue);

// --- Cell style --------------------------------------------------------------------------------

// The style the window look preference byte selects: 0 for the look byte 1, else 1.
int32_t CellStyleForLook(uint8_t look_byte);
void InitCellStyle(uint8_t look_byte);
// Switches the style: open window contents and templates move their left margin and header height
// by the difference of the style's extras (through `adjust`, when given), then the colours are set.
using CellStyleAdjust = void (*)(int32_t margin_difference, int32_t header_difference);
void ApplyCellStyle(int32_t style, CellStyleAdjust adjust = nullptr);
void FillCellStyleColors(int32_t style);
int32_t CellStyleExtraLeftMargin(int32_t style);   // 0 or 8
int32_t CellStyleExtraHeaderHeight(int32_t style); // 0 or 5
// A window's left margin and header height with the style's extras for types with bit 0x1000.
int32_t CellLeftMarginFor(uint16_t window_type, int32_t margin);
int32_t CellHeaderHeightFor(uint16_t window_type, int32_t left_margin);
// The same written into a window's content record (left margin and header height fields).
void SetWindowLeftMargin(uint8_t* content, int32_t margin);
void SetWindowHeaderHeight(uint8_t* content);

// --- Insets ------------------------------------------------------------------------------------

void InsetCellRectForValue();
void InsetCellRectForLabel();
// Insets the given point as InsetCellRectForValue insets the cell; answers 14 or 13.
int32_t InsetCellPoint(int32_t* x, int32_t* y);
int32_t GetCellTextOffset();
int32_t SetTextWidthFromWindow(int32_t origin_x, int32_t content_width);

// --- Frames, separators and backgrounds --------------------------------------------------------

void DrawCellFrame(int32_t x, int32_t y, int32_t width, bool erase);
void DrawCellFrameVertical(int32_t x, int32_t y, int32_t height, bool erase);
// The left column of the arrange and of the event editors; answers false when too narrow.
bool DrawFramedColumn(int32_t content_width, int32_t x, int32_t y, bool plain_background);
void DrawRowSeparator(int32_t x, int32_t y, int32_t height);
void DrawHeaderSeparator(int32_t x, int32_t y, int32_t height, int32_t right);
void DrawRaisedCellBackground(int32_t x, int32_t y, int32_t width, int32_t height);
void DrawFrameLine(SpecEntry* spec, int32_t x, int32_t y, uint8_t* data);
void DrawValueInErasedCell(SpecEntry* spec, int32_t x, int32_t y, uint8_t* data);
void DrawFieldWithBackground(SpecEntry* spec, int32_t x, int32_t y, uint8_t* data);
void DrawGroupBox(int32_t x, int32_t y, int32_t width, int32_t height, const char* caption);
void DrawCaptionedField(SpecEntry* spec, int32_t x, int32_t y, uint8_t* data, const char* caption);
// A value field over a styled box of the field pattern.
void DrawValueOverStyledBox(SpecEntry* spec, int32_t x, int32_t y, uint8_t* data);
// Redraws the current window's whole tree in the draw mode 3073, clipped to the area from 5 pixels
// left of and above the current cell to 2 pixels left of the content's right edge; the clip, the
// draw mode and the text mode are kept.
void RedrawPanelFromCell(int32_t content_width);
// The click routine that only redraws the current panel (draw mode 4).
void PanelRedrawClick();

// --- Texts in cells ----------------------------------------------------------------------------

// A raised frame with the label at the left and the value right-aligned in it; answers the y
// below. A negative width counts characters.
int32_t DrawTextInCell(const char* label, int32_t width, SpecEntry* spec, int32_t x, int32_t y,
                       uint8_t* data);
void DrawTextInCellWidth(int32_t x, int32_t y, int32_t width, int32_t height, SpecEntry* spec, uint8_t* data);

// --- Grid picker -------------------------------------------------------------------------------

// The grid picker's spec: items of one size, one 32 x 32 one-bit image per code.
struct GridPickerSpec {
    uint8_t item_width = 0, item_height = 0;
    uint8_t count = 0; // low 7 bits
    uint8_t flags = 0;
    const uint8_t* images = nullptr; // 128 bytes per code
    uint8_t image_count = 0;         // codes from this one on draw the placeholder box
    std::array<uint8_t, 64> codes{};
};
constexpr uint8_t kPickerBitMask = 0x02, kPickerOneBit = 0x01, kPickerGridRanges = 0x04,
                  kPickerHalfCell = 0x08, kPickerKeepWidth = 0x10, kPickerNoTracking = 0x40;
constexpr int32_t kPickerImageSize = 32, kPickerImageBytes = 128;

struct GridLayout {
    int32_t columns = 1, rows = 1;
};
// Lays the picker out in the port's cell and answers the y below it (DrawFieldText).
int32_t DrawFieldText(const GridPickerSpec& spec, int32_t x, int32_t y, int32_t value);
GridLayout LayoutGridPicker(const GridPickerSpec& spec);
void DrawGridPicker(const GridPickerSpec& spec, int32_t x, int32_t y, int32_t value);
bool GridItemSelected(const GridPickerSpec& spec, uint8_t code, int32_t value);
// The value a click at (mx, my) inside the picker at (x, y) gives.
int32_t GridPickerClick(const GridPickerSpec& spec, int32_t x, int32_t y, int32_t mx, int32_t my,
                        int32_t value);

// --- Item lists --------------------------------------------------------------------------------

struct CellItem {
    SpecEntry* spec = nullptr;
    uint16_t offset = 0;
    const char* label = nullptr;
    int16_t value_width = 0; // negative: characters; 0: computed on first use and kept
    uint16_t flags = 0;
};
constexpr uint16_t kItemHidden = 0x8000, kItemFullWidth = 0x4000, kItemRightWhenBlank = 0x2000,
                   kItemSameRow = 0x1000, kItemCaption = 0x0800, kItemAlternate = 0x0200, kItemPosition = 6;

struct ItemListArgs {
    uint32_t flags = 0;
    CellItem* items = nullptr;
    int32_t count = 0;
    int32_t x = 0, y = 0;
    uint8_t* record = nullptr;
    uint8_t* alternate = nullptr;
    int32_t highlight = 0; // below 0 hides the rows; kNoHighlight draws them without one
    uint32_t mixed_mask = 0;
    int32_t title_height = 0;
    SpecEntry* title = nullptr;
    int32_t font = 2;
};
constexpr int32_t kNoHighlight = 0x7FFF;
int32_t DrawItemList(ItemListArgs& args);

// --- Colours and shading -----------------------------------------------------------------------

ColorRecord ShadeColor(const ColorRecord& base, int32_t percent);
ColorRecord BlendColors(const ColorRecord& first, const ColorRecord& second, int32_t percent);
void ShadeForeColor(int32_t percent);
void ShadeBackColor(int32_t percent);
void SetBlendedForeColor(const ColorRecord& first, const ColorRecord& second, int32_t percent);
void SetBlendedBackColor(const ColorRecord& first, const ColorRecord& second, int32_t percent);
// The face lightened by 20, by 5, as it is, darkened by 5 percent (index 0 to 3) as foreground.
void SetFaceShade(int index);
// List colour modes 0 to 6.
void SetListColorMode(int mode);
// The arrange row background; `grid` draws the time grid over it (the callback, when given).
struct RowBackgroundOptions {
    bool plain_background = false;
    bool grid = false;
    ColorRecord plain_colour{0xE400, 0xE400, 0xE000};
    void (*draw_grid)(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t option) = nullptr;
};
void DrawArrangeRowBackground(int32_t x, int32_t y, int32_t width, int32_t height,
                              const RowBackgroundOptions& o);

// --- Gradients ---------------------------------------------------------------------------------

struct GradientRecord {
    int32_t x = 0, y = 0, width = 0, count = 0; // count < 0: upward
    const ColorRecord* start = nullptr;
    const ColorRecord* end = nullptr;
    int32_t x_step = 0, reduction = 0, fade = 0;
};
void DrawColorGradient(const GradientRecord& g);
// The vertical twin: columns leftward for a negative count, `y_step` and `reduction` per column.
struct VerticalGradientRecord {
    int32_t x = 0, y = 0, count = 0, height = 0;
    const ColorRecord* start = nullptr;
    const ColorRecord* end = nullptr;
    int32_t y_step = 0, reduction = 0;
};
void DrawColorGradientVertical(const VerticalGradientRecord& g);

// --- Icons -------------------------------------------------------------------------------------

// A palette colour counts as light when red + 3 x green (16-bit components) reaches 190000.
bool IconColourIsLight(const ColorRecord& colour);
// The 25 x 16 instrument icon; `colour_index` picks a program palette entry (0: the text colour).
void DrawTextShadowed(int32_t x, int32_t y, int32_t icon, int32_t colour_index, int32_t mode, bool plain);

// --- Event-list panel pieces -------------------------------------------------------------------

constexpr std::array<uint8_t, 8> kEventKindBits = {0x03, 0x10, 0x40, 0x08, 0x20, 0x04, 0x80, 0x01};
// Draws the kind buttons two to a row for three rows and a seventh alone; answers the y below the
// third row. `draw_button` draws button i at (x, y) in a 28 x 28 cell.
int32_t DrawKindButtonGrid(int32_t x, int32_t y, int32_t count,
                           void (*draw_button)(int index, int32_t x, int32_t y));
// A label, then a framed field below it; answers the y of the next pair.
int32_t DrawLabelledField(const char* label, int32_t x, int32_t y, SpecEntry* spec, uint8_t* data);
// The icon toggle's click: the right button alone toggles bit 4 of the byte, other clicks run the
// toggle command.
void IconToggleClick(uint8_t* content_byte, uint16_t modifiers, void (*toggle_command)(int argument));
void DrawIconToggleButton(int32_t x, int32_t y, int32_t area_height);

// --- Window drawing outside the paint ----------------------------------------------------------

void BeginWindowDrawing();
void EndWindowDrawing();

} // namespace mizar::editors
