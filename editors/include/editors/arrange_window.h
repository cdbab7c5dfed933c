#pragma once
// The arrange window (type 28745): one folder of the song as rows of tracks with the track list at
// the left and the folder's launches as objects to the right. Its template, its content
// procedure with the draw pass and the reactions to internal messages, the row geometry, the view
// toggles, the shared XOR drawing of drags, and the pause of playback around song edits. GUI
// thread only.
#include "viewengine/editor_content.h"

#include <cstddef>
#include <cstdint>

namespace mizar::song {
struct SongArena;
}

namespace mizar::editors {

constexpr uint16_t kArrangeWindowType = 28745;
constexpr int kArrangeTemplateId = 9; // 28745 & 0x13F

// The arrange's own fields of its EditorContent. The screensets store bytes 92 to 151 of a
// content, so the view state that a screenset must bring back lies there.
namespace arr {
constexpr size_t kTrackListWidth = view::content::kListColumnWidth; // u16, pixels
constexpr size_t kHeaderHeight = view::content::kRulerHeight;       // u16, pixels
constexpr size_t kHZoom = 128, kVZoom = 129;                        // u8 zoom indices
constexpr size_t kViewA = 130, kViewB = 131, kContentFlags = 132, kOptionFlags = 133;
constexpr size_t kTool = 134, kAltTool = 135;
constexpr size_t kColumns = 136;                  // u16 TrackListColumns
constexpr size_t kInstrumentWidth = 138;          // u16
constexpr size_t kRowHeight = 140;                // u16, at least 8
constexpr size_t kLineShown = 142;                // u8: the XOR song position line is on screen
constexpr size_t kLineX = 144, kLastScroll = 146; // i16
constexpr size_t kHeaderParam = 148;              // two u16: 96, 65535
constexpr size_t kGrid = 220;                     // four u16
constexpr size_t kOptionWord = 228;               // u32
constexpr size_t kViewFlags2 = 232;               // u8: bit 0 no track numbers
constexpr size_t kSavedVZoom = 233;               // u8: the zoom before the automation view raised it, plus 1
// The transport bar's options, laid out as a transport window keeps its own (u16 each).
constexpr size_t kBarDisplay = 400, kBarElements = 402, kBarSizeStep = 404;
} // namespace arr

// View flags A.
constexpr uint8_t kViewDelayMs = 0x02, kViewTemplateBit = 0x04, kViewTrackNumbers = 0x08,
                  kViewPlainBackground = 0x10, kViewFollowsSmpte = 0x40, kViewGrid = 0x80;
// View flags B.
constexpr uint8_t kViewCatch = 0x01, kViewContentLink = 0x02, kViewContentCatch = 0x04,
                  kViewSmpteRuler = 0x20;
// Content flags.
constexpr uint8_t kContentObjects = 0x04, kContentHideTall = 0x10, kContentScrollInPlay = 0x40;
// Option flags. The parameter box shows unless its bit is set; the transport bar shows while its
// bit is set.
constexpr uint8_t kOptionAutomation = 0x01, kOptionAutoZoom = 0x02, kOptionHideParameters = 0x04,
                  kOptionTransport = 0x08;

constexpr int32_t kCornerBoxSize = 7;
constexpr int32_t kRulerHeight = 26; // the bar ruler strip above the rows: locator strips, markers, bars

// Fills the arrange's template (template 9); runs once before any window opens.
void BuildArrangeWindowDesc();
// Builds the template and installs the content procedure, the key-command handlers and the
// transport's pause hooks.
void InstallArrangeWindow();

// The content procedure: mode 256 reads the delivered messages, every other mode draws.
int32_t ArrangeWindowHandler(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);

// The folder the window shows; a subject that is no folder any more becomes the root folder.
int32_t ArrangeFolder(uint8_t* content);
bool IsArrangeContent(const uint8_t* content);
// The arrange the commands act on: the current content when it is an arrange, else the active
// window's, else null.
uint8_t* CommandArrangeContent();

// Make Groove Template (make) and Remove Groove Template from List: the groove-template mark of
// every sequence launched in the folder set or cleared; making one hands the first audio region
// launch met to the audio quantize as its source. 1 when it ran.
int MakeGrooveTemplate(int32_t folder, bool make);

// Where the tool box's row stands in the header; width 0 while the tool box is hidden.
struct ArrangeToolBoxPlace {
    int32_t x = 0, y = 0, width = 0;
};
ArrangeToolBoxPlace ArrangeToolBox(const uint8_t* content);

// Row geometry, in content coordinates (0 is the top of the client area). The rows start below
// the header and move with the vertical scroll position.
int32_t RowsTop(const uint8_t* content);
int32_t TrackRowTop(const uint8_t* content, int track);
// The 1-based track under y and its row's top and height; 0 below the last track.
int TrackRowAtY(const uint8_t* content, int32_t y, int32_t* top, int32_t* height);
struct TrackRowInfo {
    int track;
    int32_t top, height;
    uint32_t record;        // the FolderTrackRecord's arena address
    uint32_t folder_header; // the folder's SequenceHeader
};
using TrackRowVisitor = void (*)(void* context, const TrackRowInfo& row);
// Calls `visit` for every row that shows between the header and the bottom of the window.
void ForEachVisibleTrackRow(uint8_t* content, TrackRowVisitor visit, void* context);
int32_t RowsContentHeight(uint8_t* content);
// Where the rows end: the window's foot, or the top of the transport bar while it shows.
int32_t RowsBottom(const uint8_t* content);
// Scrolls so that the track is fully visible: 2 pixels above it when scrolling up, 12 below it
// when scrolling down.
void ScrollToTrack(uint8_t* content, int track);
// Switches the window to another folder.
void ShowFolder(uint8_t* content, int32_t folder);

// The corner box drag: the list width and header height after a move by (dx, dy).
struct CornerBoxSize {
    int32_t list_width, header_height;
};
CornerBoxSize CornerBoxResize(int32_t list_width, int32_t header_height, int32_t dx, int32_t dy, bool score);

// Horizontal geometry: position units per pixel and the x of a song position in the object area.
int32_t ArrangeUnitsPerPixel(const uint8_t* content);
int32_t ArrangePositionToX(const uint8_t* content, int32_t position);
int32_t ArrangeXToPosition(const uint8_t* content, int32_t x);
int32_t ObjectAreaLeft(const uint8_t* content);

// The 80 command numbers of the arrange's key-command group, in their order.
extern const int kArrangeCommandNumbers[80];

// View toggles (bit 0x200 in the argument answers the state).
int ToggleDelayInMs(int argument);
int ToggleGrid(int argument);
int TogglePlainBackground(int argument);
int ToggleObjectContent(int argument);
int ToggleTrackNumbers(int argument);
int ToggleSmpteRuler(int argument);
int ToggleScrollInPlay(int argument);
int ToggleTrackListColumn(int argument); // the argument is the column's bit number
// "  Transport": the transport bar along the window's foot; "  Parameters": the parameter box.
int ToggleTransportView(int argument);
int ToggleArrangeParameterView(int argument);

// Catch: moves the song position line to the position and scrolls when the window follows it.
void ArrangeCatch(uint8_t* content, int32_t position);

// XOR drawing shared by every drag. The crosshair lives on the window's shown image: a second
// draw of the same lines restores the pixels under them.
void BeginXorDraw();
void EndXorDraw();
void DrawXorCrosshair(int32_t x, int32_t y, int mode);
bool XorCrosshairShown();
// Forgets a crosshair whose pixels a full redraw replaced.
void ForgetXorCrosshair();
// While the button is held, the crosshair follows the mouse less the grab point's offset from
// (x, y); answers the whole movement. The crosshair is gone when it returns.
struct DragDelta {
    int32_t dx = 0, dy = 0;
};
DragDelta TrackMouseDragDelta(int32_t x, int32_t y);
// Erases the song position line in every arrange that shows it.
void HideSongPositionLine();
// Shows or takes away the song position line at the content's line x (the song position line
// hook's own routine); a paint draws it again where the content says it is shown.
void ToggleArrangePositionLine(uint8_t* content, bool show);
void DrawArrangePositionLine(uint8_t* content);
// Steps a remembered single-bit mask and answers the first bit set in `mask`, or 0.
int MaskStepper(int mask);

// Pause of playback around an edit (options: bit 0 scrub to the position, bit 1 leave the audio
// engine running, bit 2 ask the audio side whether the position is reachable).
void SongPauseForEdit(int32_t position, int options);
void SongResumeAfterEdit();

// The undo texts of the arrange's edits (the help tag's and the undo step's texts where an edit
// has both).
enum class ArrangeUndo {
    CopyObjects,
    MoveObjects,
    PutInto,
    Circular,
    MakeAlias,
    CopyAndDrag,
    Drag,
    LeftCornerChange,
    LeftCorner,
    LengthChangeTag,
    LengthChange,
    Renaming,
    DivideTag,
    Divide,
    ParameterChange,
    Insert,
    Create
};
const char* ArrangeUndoText(ArrangeUndo which);
// The grid words a newly opened matrix window starts with.
constexpr uint16_t kMatrixGridDefaults[4] = {0, 13, 96, 152};
// Answers commands given on objects that are neither sequences nor folders.
void AlertOnlySequencesOrFolders();

// What later issues fill in: a null entry does nothing.
struct ArrangeHooks {
    // The objects of one track row (the object drawing).
    void (*draw_object_row)(uint8_t* content, const TrackRowInfo& row, int32_t left, int32_t right) = nullptr;
    void (*draw_parameter_box)(uint8_t* content, int32_t x, int32_t y, int32_t w, int32_t h) = nullptr;
    void (*draw_automation_lane)(uint8_t* content, const TrackRowInfo& row, int32_t left,
                                 int32_t width) = nullptr;
    void (*help_tag)(uint8_t* content, int code) = nullptr;
    void (*song_position_line)(uint8_t* content, bool show) = nullptr;
    void (*open_environment)(int32_t object) = nullptr;
    void (*open_track_mixer)(int32_t folder) = nullptr;
    // The instrument menu at a track (answers the chosen object, -1 for none) and the program
    // menu of the track's instrument.
    int32_t (*choose_instrument)(uint8_t* content, int32_t folder, int track, int32_t x, int32_t y) = nullptr;
    void (*program_menu)(uint8_t* content, int32_t folder, int track, int32_t x, int32_t y) = nullptr;
    // The recording preview: of one recorded region (1030) and of every recording sequence (1033).
    void (*recording_preview)(uint8_t* content, int code) = nullptr;
    // Files dropped on the window (1044): the message's values as posted.
    void (*files_dropped)(uint8_t* content, intptr_t value1, intptr_t value2) = nullptr;
    // Clicks in the object area (the tool dispatch).
    int (*object_click)(uint8_t* content, int32_t x, int32_t y) = nullptr;
    // The audio merge: mixes the folder's selected audio launches (at least 2) into a new
    // recording that replaces them, making its own undo step; below 1 when nothing was replaced.
    int (*audio_merge)(int32_t folder, int launches, bool make_undo) = nullptr;
    // The transport bar the window shows along its foot: its height (0: the window shows none),
    // its drawing, its share of the delivered messages and a click in it (true when a field took it).
    // The window's content holds the bar's options.
    int32_t (*transport_bar_height)(const uint8_t* content) = nullptr;
    void (*draw_transport_bar)(uint8_t* content, int32_t x, int32_t y, int32_t w, int32_t h) = nullptr;
    void (*deliver_transport_bar)(uint8_t* content, int32_t x, int32_t y, int32_t w, int32_t h) = nullptr;
    bool (*click_transport_bar)(uint8_t* content, int32_t x, int32_t y, int32_t w, int32_t h, int32_t mx,
                                int32_t my) = nullptr;
};
ArrangeHooks& ArrangeWindowHooks();

// Counters of what the handler did, for tests and measurements.
struct ArrangeStats {
    int full_redraws = 0, object_redraws = 0, scrolls = 0;
    int last_draw_mode = 0;
};
ArrangeStats& ArrangeWindowStats();

} // namespace mizar::editors
