#pragma once
// The audio configuration window: the channels of one driver family as a table of their input,
// inserts, output and sends, or of their I/O labels. GUI thread.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::audio::config {

enum ConfigView { kViewAll = 0, kViewUsed = 1, kViewLabels = 2 };

// The record a slot of the header's table shows as a row in `view`, or null: view 1 lists a stereo
// pair once (its left mono channel stands for it) and leaves out channels no object uses; view 2
// lists only channels with an I/O label entry.
uint8_t* AudioConfigWindowRow(int view, uint8_t* header, int slot);

struct ConfigWindowLayout {
    std::vector<uint8_t*> rows;
    int groups = 0; // where the kind changes from one row to the next
    int first_column = 161;
    int content_width = 0, content_height = 0;
    int insert_slots = 0, send_slots = 0;
};
// The table of the header in `view` for a window of that size and text line height.
ConfigWindowLayout AudioConfigWindowLayout(int view, uint8_t* header, int window_width, int window_height,
                                           int line_height);
// The column titles, and one row's cell texts in the same order.
std::vector<std::string> AudioConfigWindowTitles(int view, const uint8_t* header);
std::vector<std::string> AudioConfigWindowCells(int view, const uint8_t* header, const uint8_t* channel);
// What the table area shows without rows ("" while there are some).
std::string AudioConfigWindowEmptyText(int view, const uint8_t* header, const ConfigWindowLayout& layout);

// Opens (or brings up) the window; it shows the current driver family the first time.
void AudioConfigWindowOpen();
void AudioConfigWindowRefresh();
bool AudioConfigWindowIsOpen();
// The family the window shows while it is the front window, else -1.
int AudioConfigWindowFrontFamily();
void AudioConfigSetView(int view);
void AudioConfigShowFamily(int family);
bool AudioConfigWindowSavePicture(const std::string& path);

// A click on a table cell of the shown family's channel of that type and index (views 0 and 1):
// column 0 the input, then the insert slots, the output and the sends, each with the strip's
// menu and change reaction (Ctrl bypasses an insert, mutes a send). Whether anything changed;
// a change posts message 558 so the strips of the channel show it.
bool AudioConfigWindowCellClick(int type, int index, int column, int32_t screen_x, int32_t screen_y,
                                bool ctrl);
// The window's tool box: the arrow (0) and the move tool (18). With the move tool a filled insert
// field is carried to an empty one (Ctrl at the press copies it); its clicks open no menu.
constexpr int kConfigToolArrow = 0, kConfigToolMove = 18;
void AudioConfigWindowSetTool(int tool);
int AudioConfigWindowTool();
// The carried insert of the cell (type, index, column) dropped on another insert cell: refused
// (false, nothing changed) when the target holds a plug-in, is the source or its width conflicts
// on an output, bus or master channel (with the alert); a move or copy posts message 558.
bool AudioConfigWindowDropInsert(int from_type, int from_index, int from_column, int to_type, int to_index,
                                 int to_column, bool copy);
// The label view's edits: a long or short label set to the text without its leading and trailing
// blanks (blanks only or the same text change nothing; a new one shows the user labels), and a
// check box of the entry's flags (kLabelShowDriver, kLabelShowUser), given with Ctrl to every entry
// of the same kind. Whether the entry changed.
bool AudioConfigLabelEdited(int family, int type, int index, bool short_label, const std::string& text);
bool AudioConfigLabelCheck(int family, int type, int index, uint8_t bit, bool on, bool ctrl);

} // namespace mizar::audio::config
