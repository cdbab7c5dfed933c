#pragma once
// The track list: the column of track rows at the left of the arrange window. Row heights with
// the individual track zoom, the column layout and drawing, clicks on the columns (selecting,
// arming through MMC, instrument choice, renaming, reordering), the zoom commands and handle, the
// column resize, and moving tracks inside a folder. Works on the current song. GUI thread only.
#include <array>
#include <cstdint>
#include <string>

namespace mizar::editors {

// TrackListColumns bits.
constexpr uint16_t kColMute = 1 << 0, kColRecord = 1 << 1, kColIcon = 1 << 3, kColInstrument = 1 << 4,
                   kColName = 1 << 5, kColShadow = 1 << 7, kColProtect = 1 << 8, kColChannel = 1 << 9;
constexpr uint16_t kDefaultTrackListColumns = 32939;
constexpr int32_t kButtonWidth = 15, kChannelWidth = 50, kIconWidth = 30;
constexpr int32_t kDefaultInstrumentWidth = 80, kMinInstrumentWidth = 16, kMinRowHeight = 8;
constexpr int kZoomLimit = 50;

// Track record fields (offsets in the 20-byte FolderTrackRecord).
constexpr uint32_t kTrackZoom = 1, kTrackFlags = 2, kTrackState = 3, kTrackNameIndex = 4, kTrackObject = 6;
constexpr uint8_t kTrackRecordEnabled = 0x01, kTrackLane = 0x04, kTrackMeter = 0x08, kTrackProtected = 0x20;
constexpr uint8_t kTrackMuted = 0x01;

// Heights of the 51 zoom steps.
int TrackRowHeightOfIndex(int index);
// The height of a track's row: its zoom plus the window's vertical zoom, clamped to 0..50.
int TrackRowHeight(const uint8_t* content, int32_t folder, int track);
// The zoom index (0..50) of a row.
int TrackRowZoomIndex(const uint8_t* content, int32_t folder, int track);

// The record of a track (1-based) of a folder, or 0 beyond the folder's tracks.
uint32_t TrackRecord(int32_t folder, int track);
int TrackCount(int32_t folder);
int8_t TrackZoom(int32_t folder, int track);
void SetTrackZoom(int32_t folder, int track, int zoom);

// The columns a content shows; a word of 0 becomes the default on first use.
uint16_t TrackListColumns(uint8_t* content);
int32_t InstrumentColumnWidth(uint8_t* content);

// One row's layout from its left edge: where each column sits (x and width, width 0 when hidden).
struct ColumnBox {
    int32_t x = 0, w = 0;
};
struct TrackRowLayout {
    ColumnBox number, mute, record, protect, channel, icon, instrument, name, marker;
    int32_t text_y = 0; // the one-line text's top inside the row
    bool two_lines = false;
    int32_t second_y = 0; // the second line's top
};
TrackRowLayout LayoutTrackRow(uint8_t* content, int32_t folder, int track, int32_t left, int32_t width,
                              int32_t row_height, int32_t line_height);

// How a button icon or the instrument icon shows in a row: the box it is drawn in and how much of
// it the row's clip leaves (height 0: not drawn).
struct IconPlacement {
    int32_t y = 0, h = 0;
    int32_t visible_h = 0;
    bool clipped = false;
};
IconPlacement ButtonIconPlacement(int32_t row_height);
IconPlacement InstrumentIconPlacement(int32_t row_height);

// The texts of a row.
std::string TrackInstrumentText(int32_t folder, int track);
std::string TrackNameText(int32_t folder, int track); // empty when the track has no name
std::string TrackChannelText(int32_t folder, int track);

// Draws one row at (left, top) of the current port.
void DrawTrackListRow(uint8_t* content, int32_t folder, int track, int32_t left, int32_t top, int32_t width,
                      int32_t height);
// The rows of arrange `content` that a drag in progress would give its objects: `count` of them
// from track `first` on, framed in the selection colour while it lasts (null content: none).
// Answers whether the rows shown changed (the caller redraws the window).
bool SetTrackDropRows(const uint8_t* content, int first, int count);

// Clicks. `column` says where in the row the click landed; `modifiers` is the modifier word
// (Shift 4, Ctrl 8, Alt 16, right button 32) and `clicks` the click count.
enum class TrackColumn {
    None,
    Number,
    Mute,
    Record,
    Protect,
    ZoomHandle,
    Channel,
    Icon,
    Instrument,
    Name,
    Resize
};
TrackColumn TrackColumnAt(uint8_t* content, int32_t folder, int track, int32_t x, int32_t y_in_row,
                          int32_t row_height);
// What a track click did, for the caller and for tests.
struct TrackClickResult {
    bool selected = false;
    bool edit_object_name = false, edit_track_name = false, opened_object = false;
};
TrackClickResult TrackListClick(uint8_t* content, int32_t folder, int track, bool name_side, int modifiers,
                                int clicks);
// Selects a track as a click on its name does in the front arrange window that shows its folder;
// without one the track is selected in the engine only. False when the track refuses.
bool SelectTrackInWindow(int track, int32_t folder);
// The MMC track record-ready masks (tracks 1-32 and 33-64) as a track click leaves them.
void TrackClickRecordReady(int track, int modifiers, int clicks);

// Instrument change (the instrument menu's answer). Ctrl asks to change it in every folder.
bool ChangeTrackInstrument(uint8_t* content, int32_t folder, int track, int32_t object, int modifiers);

// Track names: editing starts from "*Track Name" when the track has none; an empty result removes
// the name. A protected track refuses (false).
bool BeginTrackNameEdit(uint8_t* content, int32_t folder, int track);
bool SetTrackName(int32_t folder, int track, const std::string& name);
bool DeleteTrackName(int32_t folder, int track);
// The name being edited in place and the routine that ends the edit (tests end it themselves).
struct NameEditState {
    bool active = false;
    bool object_name = false;
    int32_t folder = 0;
    int track = 0;
    int32_t x = 0, y = 0;
    std::string text;
};
NameEditState& TrackNameEdit();
void EndTrackNameEdit(const std::string& text);

// Reordering: the dragged track lands at `to` (Ctrl keeps the old record and copies the launches).
bool DropTrack(int32_t folder, int from, int to, bool copy);
// Moves the record and launches of track `from` to index `to`; the tracks between shift by one.
bool MoveFolderTrack(int32_t folder, int from, int to);
// Name order for the sort: negative, 0 or positive as track a's name sorts before, with, or
// after b's.
int CompareTrackNames(int32_t folder, int a, int b);
// Sorts the folder's tracks by their names (equal names keep their order).
void SortTracksByName(int32_t folder);

// Zoom commands (argument: 0 in, 1 out, 2 reset, 3 reset for all, 4 toggle, 5 auto zoom; bit
// 0x200 answers the auto-zoom flag).
int TrackZoomCommand(uint8_t* content, int argument);
// The zoom handle drag: `dy` pixels of vertical travel from the zoom at the start.
void TrackZoomDrag(uint8_t* content, int32_t folder, int track, int start_zoom, int32_t dy, int modifiers);
// The column resize drag.
void TrackColumnResize(uint8_t* content, int32_t dx, int32_t dy);
// Marks only `track` (auto track zoom): its zoom on, every other track's off. True when a mark
// changed.
bool MarkOnlyTrack(int32_t folder, int track);

// Navigation commands: 80 and 81 (previous/next track), 570, 557.
int SelectNeighbourTrack(uint8_t* content, int direction);
int DeselectOtherTracks(uint8_t* content);
// 82 and 83: the launch before or after the selected one on the current track becomes the only
// selected launch.
int SelectNeighbourObject(uint8_t* content, int direction);
// 557: the first selected sequence launch gives its track and its parameters (the sequence's 18
// bytes of playback parameters, then the launch's 6) to the MIDI Thru parameter set.
int TakeParametersOfSelection(uint8_t* content);
// 116 "View Track Automation" (bit 0x200 answers the state).
int ToggleAutomationView(uint8_t* content, int argument);

// The program-wide state of the list.
struct TrackListState {
    int last_individual_zoom = 18;
    // The MIDI Thru parameters the parameter box shows for the current track.
    std::array<uint8_t, 24> thru_parameters{};
};
TrackListState& TrackListGlobals();
void ResetTrackListState();

} // namespace mizar::editors
