#pragma once
// The view engine's one drawing port: the clip, the walk's bookkeeping and the current colours.
// Routines set the port (usually through a walk) and then call primitives that read it. GUI thread.
#include "app/platform/gdi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mizar::view {

struct SpecEntry;
struct PortState;

using ColorRecord = app::ColorRecord;
using PortHandler = void (*)(PortState& port);
using PortHook = int32_t (*)(PortState& port);

struct PortState {
    int32_t clip_left = 0, clip_top = 0, clip_right = 0, clip_bottom = 0; // right, bottom exclusive
    uint8_t* group_data = nullptr;
    SpecEntry* tracked = nullptr;
    SpecEntry* current_group = nullptr;
    SpecEntry* absolute_group = nullptr;
    SpecEntry* overlay_group = nullptr;
    uint32_t extra_arg1 = 0;
    SpecEntry* current_area = nullptr;
    PortHandler handler_a = nullptr;
    PortHandler handler_b = nullptr;
    uint32_t extra_arg2 = 0;
    int16_t object_x = 0, object_y = 0;
    int16_t cell_width = 0, cell_height = 0;
    int16_t area_origin_x = 0, area_origin_y = 0;
    int16_t group_origin_x = 0, group_origin_y = 0;
    uint16_t walk_mode = 0;
    uint32_t item_number = 0;
    uint32_t panel_flags = 0;
    uint32_t area_extra = 0;
    uint8_t* value_data = nullptr;
    SpecEntry* root = nullptr;
    uint8_t drawing = 0;
    uint8_t panel_byte = 0;
    uint8_t text_size = 2;
    uint8_t draw_state = 0;
    uint16_t list_position = 0, list_count = 0;
    const ColorRecord* fore = nullptr;
    const ColorRecord* back = nullptr;
    const ColorRecord* text = nullptr;
    uint16_t device_field1 = 0;
    uint8_t device_field2 = 0;
    uint16_t text_style = 0; // the text style word in force where a search found its object
    PortHook hook = nullptr;
    // The value of the tracked object when a search found one (the hit record keeps it).
    int32_t value = 0;
};

// The current window's panel rectangle, and the one last set.
struct PanelRect {
    int16_t x = 0, y = 0, width = 0, height = 0;
};

enum class PanelLookKind : uint32_t { Standard = 0, Textured = 1, Plain = 3 };

struct ColorStack {
    std::array<const ColorRecord*, 10> slots{};
    int depth = 0;
};

// The colour records of the looks; the skin settings fill them.
struct LookColours {
    ColorRecord field_fore{0, 0, 0}, field_back{0xFFFF, 0xFFFF, 0xFFFF}, field_frame{0x8000, 0x8000, 0x8000};
    ColorRecord alt_fore{0xFFFF, 0xFFFF, 0xFFFF}, alt_back{0x3000, 0x3000, 0x3200}, alt_frame{0, 0, 0};
    ColorRecord selection{0x0000, 0x5000, 0xC000};
    ColorRecord selected_row{0xC000, 0xD800, 0xFF00}, normal_row{0xFFFF, 0xFFFF, 0xFFFF};
    ColorRecord focused{0, 0, 0}, unfocused{0x6000, 0x6000, 0x6000};
    ColorRecord default_text{0, 0, 0};
    ColorRecord plain_back{0xE400, 0xE400, 0xE000};
    ColorRecord light_edge{0xFFFF, 0xFFFF, 0xFFFF}, dark_edge{0x8000, 0x8000, 0x8000};
    ColorRecord button_face{0xD400, 0xD000, 0xC800};
    ColorRecord label_fore{0, 0, 0}, label_back{0xD400, 0xD000, 0xC800};
    ColorRecord shadow{0x4000, 0x4000, 0x4000};
    // The textured look's field background: its texture's mean colour, a little darker.
    ColorRecord skin_field_back{0xA000, 0xA000, 0xA000};
    bool skin_field_made = false;
};

struct RectRecord {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Everything of the port layer in one place, so tests start from a fresh state.
struct PortGlobals {
    PortState port;
    PanelRect panel, last_panel;
    uint32_t panel_look = 0;
    uint16_t redraw_parts = 0x1001;
    bool window_current = false; // a window or an off-screen target is being drawn
    bool colours_locked = false;
    ColorStack fore_stack, back_stack, text_stack;
    LookColours look;
    int pattern_drawing = 0; // 2 while an image pattern is drawn
    // The system colours as records, refreshed each time one is asked for.
    std::array<ColorRecord, 32> system_colours{};
    // The current song's header bytes for the song colour scheme (null: no song); installed by
    // the song side.
    const uint8_t* (*song_header)(size_t* size) = nullptr;
    // The part of the window that may be drawn (e.g. not covered by other windows), intersected
    // with every clip; none: the whole window.
    bool has_extra_clip = false;
    RectRecord extra_clip;
    // The input state's mouse position in the current window's client coordinates.
    int32_t mouse_x = 0, mouse_y = 0;
};

PortGlobals& PortLayer();
inline PortState& Port() {
    return PortLayer().port;
}
// The state of the object being drawn: 0 normal, 4 disabled. The drawing layer reads it too.
inline uint16_t& DrawState() {
    return app::Gdi().draw_state;
}
inline uint16_t& RedrawParts() {
    return PortLayer().redraw_parts;
}
inline uint32_t& PanelLook() {
    return PortLayer().panel_look;
}
void ResetPortLayer();

extern const ColorRecord kDefaultBack; // white
extern const ColorRecord kDefaultFore; // black

// Panel and clip.
void PortSetPanelRect(const RectRecord& rect);
void PortResetClip();
void PortSetClipFromRect(int16_t x, int16_t y, int16_t width, int16_t height);
void PortApplyClip();
bool PortClipToRect(int32_t x, int32_t y, int32_t w, int32_t h);
void PortClipLeft(int32_t x);
void PortClipTop(int32_t y);
void PortClipRight(int32_t x);
void PortClipBottom(int32_t y);
void PortClipLeftRight(int32_t left, int32_t right);
void PortClipRightBottom(int32_t right, int32_t bottom);
struct XYWHRecord {
    int16_t x = 0, y = 0, width = 0, height = 0;
};
struct LTRBRecord {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
};
bool PortClipToRectXYWH(const XYWHRecord& rect);
bool PortClipToRectRecord(const LTRBRecord& rect);

// Colours.
void PortSetForeColor(const ColorRecord* record);
void PortSetBackColor(const ColorRecord* record);
void PortSetTextColorRecord(const ColorRecord* record);
void PortSetColors(const ColorRecord* fore, const ColorRecord* back, const ColorRecord* text);
void PortReapplyColorsOfWindow();
void PortPushForeColor();
void PortReapplyForeColor();
void PortPopForeColor();
void PortPushBackColor();
void PortReapplyBackColor();
void PortPopBackColor();
void PortPushColors();
void PortPopColors();
void PortReapplyColors();
void PortPushTextColor();
void PortReapplyTextColor();
void PortPopTextColor();
void PortPushAllColors();
void PortPopAllColors();
void PortSetForeBackColors(const ColorRecord* fore, const ColorRecord* back);
// System colours by index (0-31); null outside, and the colour stays as it was.
const ColorRecord* PortColorOfIndex(int index);
void PortSetForeColorIndexed(int index);
void PortSetBackColorIndexed(int index);
// Fixed records straight into the device.
void PortSelectDefaultBackColor();
void PortSelectDefaultForeColor();
void PortSelectDefaultPanelBack();

// Role colours; the look decides the records.
void PortSelectStateColor(int state); // 0 normal, 1 selected, 2 highlighted
void PortSelectFieldColorsMode(int mode);
void PortGetFieldColorRecords(int mode, const ColorRecord** fore, const ColorRecord** back,
                              const ColorRecord** frame);
void PortSelectListColors(bool selected, bool focused);
void PortSelectLabelColors();
void PortSelectFieldColors();
void PortSelectPlainColors();
// By the current song's scheme flags (header bytes 234, 236, 244, the first set one wins), else
// the standard field pair.
void PortSelectSongColors();
// Textured look only: the texture's field background with the look's foreground.
void PortSelectSkinColors();
// The skin settings: selects a panel look and fills its colour records (the standard look from
// the desktop's system colours, the textured and plain looks from their own sets).
void PortApplyLook(uint32_t look);
void PortBeginFieldColors();
void PortEndFieldColors();

// Text styles: each answers whether it changed anything.
bool PortBeginBold();
bool PortEndBold();
bool PortBeginItalic();
bool PortEndItalic();
// Grey text: the wide bit without a new font, the foreground pushed and set to the grey-text colour.
bool PortBeginGrayText();
bool PortEndGrayText();
bool PortBeginUnderline();
bool PortEndUnderline();
bool PortEndCondensed();
void PortReselectFont();
// Texts drawn until the end show one 0xA0 mark after them, in italic.
bool PortBeginMarkedText();
bool PortEndMarkedText();

// State-dependent fills.
void PortFillRect(int32_t x, int32_t y, int32_t w, int32_t h);
void PortFrameRectMode(int32_t x, int32_t y, int32_t w, int32_t h);

bool ColorIsDark(const ColorRecord& record);
// Whether the program palette's colour of the index in bits 8-14 of a colour code is dark (index 0
// never is).
bool PaletteColorIsDark(uint32_t colour_code);

// Lines in the pen colour, solid or of every other pixel (the rest untouched), cut at the clip.
void PortDrawHLineSolidOrDotted(int32_t x, int32_t y, int32_t length, bool dotted);
void PortDrawVLineSolidOrDotted(int32_t x, int32_t y, int32_t length, bool dotted);
// Text flags of PortDrawTextRect.
constexpr uint32_t kTextRectLeft = 8, kTextRectRight = 64;
// One line in the box: left (flag 8), else right (flag 64), else centred; a text too wide ends in
// an ellipsis. A length of 0 means the whole text.
void PortDrawTextRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags, std::string_view text,
                      int32_t length);
// The last cursor position (screen coordinates) in the current window's client coordinates,
// stored as the input state's mouse position; as it is without a current window.
void MouseToClientCoords();
// The whole port state out and back; restoring re-applies the clip and the colours when a window
// is being drawn.
PortState PortSave();
void PortRestore(const PortState& saved);

} // namespace mizar::view
