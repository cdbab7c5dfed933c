#pragma once
// "Song Information": for each object table of the current song, the objects in use, their
// memory and their events, counted afresh at every redraw; the window keeps itself current every
// 500 ms (or at once on message 1030). Also the song's MIDI Remote switch. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::song {
struct SongArena;
}

namespace mizar::editors {

struct TableStatistics {
    uint32_t used = 0, empty = 0, memory = 0, events = 0;
};
// One table by its boundary slot; the events only when asked (in the environment only of the
// objects whose flag byte 138 has bit 6).
TableStatistics CountTableStatistics(song::SongArena* song, uint32_t table, bool events);

struct SongInformationLine {
    std::string label, value; // an empty label is an empty line
    bool gap = false;         // the 10-pixel gap after a table
};
std::vector<SongInformationLine> SongInformationLines(song::SongArena* song);

constexpr uint32_t kSongInformationRefreshMs = 500;
constexpr uint16_t kMessageSongStatistics = 1030;
// The update pass's decision: redraw on a pending 1030, else once 500 ms passed since the last
// redraw and nothing is being tracked. Re-arms the deadline when it answers true.
bool SongInformationDue(uint32_t now_ms, bool message_pending, bool tracking);

// The menu item (argument 0): opens the window, 350 x 500 at (100, 100).
int SongInformationCommand(int argument);
bool SongInformationOpen();
// Counts and shows the lines now (the window's redraw); answers how many redraws ran so far.
int RefreshSongInformation();
std::vector<std::string> SongInformationShownTexts();
bool SaveSongInformationPicture(const std::string& path);
void CloseSongInformation();

// " MIDI Remote" (argument 16: bit 4 of the option byte, checked while clear, message 1035) and
// argument 64 (bit 6, and the current track's instrument becomes the selected one). With 0x100
// asks enabled, with 0x200 checked.
int MidiRemoteCommand(int argument);

} // namespace mizar::editors
