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
void AudioConfigSetView(int view);
void AudioConfigShowFamily(int family);
bool AudioConfigWindowSavePicture(const std::string& path);

} // namespace mizar::audio::config
