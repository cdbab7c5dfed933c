#pragma once
// The Song Settings window: the recording, MIDI and chase settings of the current song (its
// header bytes), one page at a time by the page byte the song keeps. The score pages belong to
// the score editor and show nothing here yet. GUI thread.
#include <cstdint>
#include <string>

namespace mizar::midiwin {

constexpr int kSongSettingsWidth = 530, kSongSettingsHeight = 415;
constexpr int kSongSettingsPages = 10;

namespace songsettings {
constexpr uint32_t kPage = 305, kRecordFlags = 309, kMidiFlags = 307, kChaseFlags = 344, kChaseMore = 345,
                   kChaseText = 342, kSysexThru = 303;
constexpr uint8_t kMergeNewOnly = 0x01, kAutoMute = 0x02, kNoAutoCreate = 0x04, kMergeSelected = 0x10,
                  kTempoRecording = 0x20, kNoDataReduction = 0x40;
} // namespace songsettings

// Opens the window at the song's page; without a song says "No Song Active" and opens nothing.
void* OpenSongSettings();
// The Options menu's Song Settings items: with bit 0x100 whether there is a song; code 63 opens
// the Metronome window, other codes open Song Settings at that page.
int16_t MenuSongSettings(int16_t code);
// A character typed while page 0 shows: c, e, m, n, p and r toggle their boxes. 0xFFFE when the
// character is not one of them or another page shows.
int32_t SongSettingsKeys(char typed);
// The key slot of the window's main object: the last key goes to SongSettingsKeys while the
// Song Settings window is active; true when it took the key. Installed at start.
bool SongSettingsKeyHook(const uint8_t* content);

// The shown page's cells by their labels ("Page" is the page popup); -1 for a name it has not.
int SongSettingsCellOf(const std::string& name);
std::string SongSettingsCellText(int cell);
void SongSettingsCellClick(int cell, bool back);

} // namespace mizar::midiwin
