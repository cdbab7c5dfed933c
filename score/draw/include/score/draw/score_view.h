#pragma once
// The score window's linear view: every shown staff of the window's staff table laid out into
// its display list (kept between paints and dropped when the events change), the lists merged
// into the window's x map, and the staves drawn through the view engine's content procedure.
// The window's own menus join the program's menu bar while it is active. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "score/draw/display_drawing.h"
#include "score/draw/score_texts.h"
#include "score/layout/display_list.h"
#include "score/layout/linear_view.h"
#include "score/layout/staff_layout.h"
#include "score/window/score_palettes.h"
#include "score/window/score_parameter_box.h"
#include "score/window/text_entry.h"
#include "song/arena.h"

namespace mizar::app {
struct WindowRecord;
}

namespace mizar::score {

constexpr int kScoreWindowTemplate = 8;
constexpr int kDefaultScoreZoomIndex = 46; // factor 150
constexpr int kDefaultScoreFontSize = 8;
constexpr int32_t kInitialLayoutLimit = 2000; // map units a staff is laid out to at first
constexpr int32_t kMergeMargin = 50;          // pixels merged beyond the window's right edge
constexpr int32_t kScoreMapLeft = 16;         // pixels from the body's left edge to map x 0

// One staff of a window: its layout input and its display list.
struct ScoreViewStaff {
    StaffLayoutInput input;
    ScoreDisplayList list;
    int32_t top = 0; // map units from the score's top
    int lines = 5;
    bool laid_out = false;
    int layouts = 0;     // passes run over it
    int32_t record = -1; // its row of the window's staff table
};

// An instrument name the left column drew (window pixels), for its clicks.
struct ScoreNameBox {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t instrument = 0; // the environment object the name stands for
    std::string name;
};

struct ScoreView {
    uint8_t* content = nullptr;
    std::vector<ScoreViewStaff> staves;
    bool valid = false; // the staves match the window's staff table
    int zoom_index = kDefaultScoreZoomIndex;
    int32_t extent = 0;     // map x laid out, kWholeExtent when complete
    int32_t scroll_max = 0; // horizontal scroll range, pixels
    MergeResult last_merge;
    std::vector<ScoreTextHit> texts; // what the last paint drew, for clicks
    std::vector<ScoreHit> own_clefs; // the staves' own clefs the last paint drew, for double clicks
    std::vector<ScoreHit> hits;      // the notes and symbols the last paint drew, for the tools
    int paints = 0;
    int builds = 0; // times the staves were made anew (the page view lays out again after each)
    // The update requests the window's messages left for the update routine (scorerequest bits).
    uint16_t requests = 0;
    bool deferred = false; // a layout waits for the next paint
    int relayouts = 0, updates = 0;
    // The event the next update shows, set by ScrollToEvent.
    int32_t scroll_sequence = -1, scroll_position = 0; // the position in the map's (folder) time
    song::Addr scroll_event = 0;
    const uint8_t* scroll_from = nullptr; // the window that asked
    bool scroll_pending = false;
    int scrolls = 0, scroll_refines = 0;
    // The header strip and the columns beside the staves. The page view's top row (its rulers)
    // stands in the window's ruler height only while the page view shows.
    bool top_row_shown = false;
    int16_t top_row = 24, remembered_row = 24;
    bool column_for_row = false;          // the left column was opened to hold the row's corner
    int16_t names_width = 0;              // the instrument names column's width while hidden
    int32_t headroom = 0;                 // layout units above the first staff
    bool nothing_shown = false;           // the last paint found no staff
    int names_drawn = 0;                  // by the last paint's names column
    std::vector<ScoreNameBox> name_boxes; // what the names column showed at the last paint
    PartBoxState part_box;                // the part box's current group and used order
    ScoreParameterBoxState parameters;    // what the parameter box shows
    ScoreEventParameters events;          // and of the selected events
    // The left column: given its width once, and the scroll it was last drawn at.
    bool panel_set = false, panel_drawn = false;
    // The parameter box's label column and font as measured for a column width.
    int32_t panel_labels = 60, panel_font = 1, panel_label_column_of = -1;
    int32_t panel_h = 0, panel_v = 0;
};

struct ScoreViewState {
    std::vector<ScoreView> views;
    // The page view's painter and its end with the window (installed by the page view).
    void (*page_paint)(uint8_t* content) = nullptr;
    void (*page_closed)(uint8_t* content) = nullptr;
    // The page view's song position line moved to a position (installed by the page view).
    void (*page_song_position)(uint8_t* content, int32_t position) = nullptr;
    // The page view's "Goto Page..." dialog (installed by the page view).
    int32_t (*goto_page)(uint8_t* content) = nullptr;
    // A press on the page view's song position line (true: the line's drag took it).
    bool (*page_line_click)(uint8_t* content, int32_t x, int32_t y, uint8_t tool) = nullptr;
    // The layout tool's press on a page-view line outside its objects: margins and bars.
    bool (*page_layout_click)(uint8_t* content, int32_t x, int32_t y, int clicks) = nullptr;
    // The staff (index into the view's staves) under a page-view point, -1 for none.
    int (*page_staff_at)(const uint8_t* content, int32_t x, int32_t y) = nullptr;
    // That staff's top line (window y) in the system under the point and the point's map position.
    bool (*page_staff_point)(const uint8_t* content, int32_t x, int32_t y, int* staff, int32_t* top,
                             int32_t* position) = nullptr;
    // The drag image's walk over the page view's systems (installed by the page view).
    int (*page_feedback)(uint8_t* content) = nullptr;
    // The name the instrument names column shows for a staff's instrument (the page view's).
    std::string (*staff_name)(int32_t instrument) = nullptr;
    // The graphic export tool's band: copied to the clipboard, or with `to_file` saved as a bitmap
    // file (installed by the shell's printing).
    int32_t (*export_band)(app::WindowRecord* window, int32_t x, int32_t y, int32_t width, int32_t height,
                           bool to_file) = nullptr;
};
ScoreViewState& ScoreViews();
void ResetScoreViews();
ScoreView* ScoreViewOf(const uint8_t* content);
ScoreView& ScoreViewFor(uint8_t* content); // made on first use

// Makes the window's data and staff table when missing and fits each staff's layout input to
// it; answers the number of staves (-1 when the window has no data).
int PrepareScoreLayout(uint8_t* content);
// Drops the staves' display lists and the staff table so that the next paint builds them anew.
void RebuildScoreDisplay(uint8_t* content);
// Half spaces a staff's rests move (StaffPlacement::rest_offset): two spaces up for a voice with
// its stems up that shares its staff lines with another, two down for one with its stems down.
int VoiceRestOffset(const uint8_t* content, const ScoreViewStaff& staff);
// Lays the staves out as far as the window shows (plus 50 pixels) and merges them into the map.
void DrawScoreStaves(uint8_t* content);
// The zoom factor the window draws at, and setting the score's scale and font size to it.
int32_t ScoreViewFactor(const ScoreView& view);
void ApplyScoreViewZoom(const ScoreView& view);
// Where a staff of the window stands now.
StaffPlacement ScoreStaffPlacement(const uint8_t* content, const ScoreViewStaff& staff);
// The window pixel x of a map position in the linear view as it is scrolled now.
int32_t ScoreViewPositionX(const uint8_t* content, int32_t position);
// Lays a staff out further, to at least the map position (the layouts' extend callback).
void ExtendScoreViewStaff(void* staff, int32_t map_position);
// The content procedure: paints the staves, follows the song's edit messages.
int32_t ScoreWindowHandler(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);

// Text entry's next place on the window: the next note (a lyric; Shift: tied ones too) or note or
// rest (a chord; Shift: or the bar's next beat before it) after `from` on the entry's sequence, its
// staff first, then the later staves of that sequence; the field's origin keeps the entry's
// distance from the staff.
bool ScoreNextTextPlace(const TextEntryState& entry, int32_t from, bool shift, int32_t* position, int32_t* x,
                        int32_t* y);

// A click in the window's body at (x, y): on a text it opens the text field there (on a chord
// symbol's root the chord dialog, on one of its texts the field for that part); a double-click
// below a staff puts a lyric under the nearest note, above it a text (a chord symbol with
// `chord`, Shift held), and opens the field on it. True when the click was taken.
bool ScoreTextClick(uint8_t* content, int32_t x, int32_t y, int clicks, bool chord = false);

// Installs the handler on the score window's template and the open command.
void InstallScoreWindow();

} // namespace mizar::score
