#pragma once
// Pixels and song positions in editor windows. Plain editors (arrange, matrix, hyper and event
// editors) use a constant number of ticks per pixel chosen by the window's horizontal zoom index;
// a score window maps through its x map, points written by the score layout. Positions are
// SongPosition values (ticks x 256, bar 1 at 0x960000): the Editor... routines take and give
// positions relative to the shown sequence, the Map... routines positions in map time (the
// sequence's offset in its folder added). The arithmetic is the 32-bit arithmetic of the stored
// formats, wrapped, never overflowing. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mizar::score {

constexpr int32_t kBar1Position = 0x960000;
constexpr int32_t kMinClock = 0xF0000;
constexpr int32_t kNoClock = 0x7F000000;
constexpr int32_t kLeftLimitX = -20000, kRightLimitX = 10000;
constexpr int kHorizontalZoomSteps = 22;
constexpr int32_t kMinObjectWidth = 8;

// Where a window's content record keeps what the conversion reads (byte offsets).
namespace xmap {
constexpr size_t kScroll = 26;          // u32, pixels
constexpr size_t kColumnWidth = 76;     // i16, the left column
constexpr size_t kLeftInset = 88;       // i16
constexpr size_t kHorizontalZoom = 128; // u8 zoom index
constexpr size_t kViewFlags = 218;      // u16: 0x800 page view
constexpr uint16_t kPageView = 0x800;
} // namespace xmap

// One point of an x map: the space the layout put in front of it (its left edge is x - width),
// its position and its place in map units.
struct XMapPoint {
    int16_t width = 0;
    int32_t clock = 0;
    int32_t x = 0;
};
// A score window's map: points in rising clock and x, the last at clock 0x7F000000.
struct ScoreXMap {
    std::vector<XMapPoint> points;
    int32_t folder_offset = 0; // the shown sequence's offset in its folder
    // The map a layout starts from: one map unit per two ticks from the sequence's bar 1.
    void Reset(int32_t folderOffset);
};
// One map unit is factor / 2^shift pixels.
struct ScoreScale {
    int32_t factor = 1024;
    int32_t shift = 10;
};

struct PositionMapGlobals {
    // The page view's line section of the map and its x offset (0 elsewhere).
    const XMapPoint* override_points = nullptr;
    size_t override_count = 0;
    int32_t x_offset = 0;
    // Where the position-to-x search starts (null: the map's start); the search moves it.
    const XMapPoint* hint = nullptr;
    const XMapPoint* found = nullptr;        // where the last search stopped
    const XMapPoint* at_or_before = nullptr; // whose segment held the last position
    int32_t last_unclamped_x = 0;            // what the last position-to-x gave before its clamp
    int32_t last_unclamped_width = 0;
    int16_t object_width = 0; // the drawing port's current object width
    ScoreScale scale;
    const uint8_t* current_window = nullptr; // the view engine's current content
    bool dx_alert_shown = false;
    // The x (and y) of the current input event in the window (the shell installs it); none: 0.
    int32_t (*mouse_x)() = nullptr;
    int32_t (*mouse_y)() = nullptr;
    // The score window's map, when the window is one (installed by the score window).
    ScoreXMap* (*score_map_of)(const uint8_t* content) = nullptr;
    // Brings the score zoom up to date for a window (the score zoom installs it).
    void (*apply_zoom)(const uint8_t* content) = nullptr;
    // The page view's conversion of a point on one of its lines (installed by the page view).
    int32_t (*page_x_to_clock)(const uint8_t* content, int32_t x, int32_t y) = nullptr;
    bool toolbox_shown = true;
    void (*toolbox_changed)() = nullptr; // redraws the window after a toggle
};
PositionMapGlobals& PositionMap();
void ResetPositionMap();

// 1 .. 1920 ticks per pixel; indices above 21 count as 21.
int32_t TicksPerPixel(int zoom_index);
int32_t TicksPerPixelOf(const uint8_t* content);

// The map a window converts through, null for a plain window.
ScoreXMap* ScoreMapOf(const uint8_t* content);
bool IsPageView(const uint8_t* content);
// The page view's line section, until cleared.
void SetDrawOffset(const XMapPoint* points, size_t count, int32_t x_offset);
void ClearDrawOffset();

int32_t MapXToClock(const uint8_t* content, int32_t x);
int32_t leftxtogclock(const uint8_t* content, int32_t x);
int32_t EditorXToClock(const uint8_t* content, int32_t x);
int32_t EditorLeftEdgeClock(const uint8_t* content);
int32_t ScoreMouseClock(const uint8_t* content);
int32_t MapClockToX(const uint8_t* content, int32_t position);
int32_t EditorClockToX(const uint8_t* content, int32_t position);
int32_t MapRangeToX(int32_t position, int32_t length);
int32_t CurrentEditorClockToX(int32_t position, int32_t length);
int32_t MapClockToLeftX(const uint8_t* content, int32_t position);
int16_t EditorClockToLeftX(const uint8_t* content, int32_t position);

// The "  Toolbox" view entry: 0x200 asks whether it is shown; otherwise it toggles.
int32_t ToggleToolbox(uint16_t argument);

} // namespace mizar::score
