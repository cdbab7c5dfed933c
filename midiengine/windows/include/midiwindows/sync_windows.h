#pragma once
// The Synchronisation window (its General, Audio, MIDI and Portix pages) and the SMPTE View
// Offset window: one row per setting, each a value the window reads from and writes to the
// current song's header, the program's sync preferences or the interface settings. GUI thread.
#include <cstdint>
#include <string>

namespace mizar::midiwin {

enum SyncPage : int { kPageGeneral = 0, kPageAudio = 1, kPageMidi = 2, kPagePortix = 3 };
constexpr int kSyncWindowWidth = 380, kSyncWindowHeight = 400;
constexpr int kViewOffsetWidth = 240, kViewOffsetHeight = 75;

// "External Stop ends Record Mode" and "Allow Song Position Pointer while playing" live in the
// preferences block and are saved with it, as are the delays and MMC ids of SyncPreferences.
bool ExternalStopEndsRecord();
void SetExternalStopEndsRecord(bool on);
bool AllowSppWhilePlaying();
void SetAllowSppWhilePlaying(bool on);

struct SyncPreferences {
    int mtc_pickup_delay = 0;        // frames, 0-90
    int32_t midi_output_delay = 0;   // microseconds
    int mtc_transmit_delay = 0;
    int mmc_output_id = 127;
    int mmc_input_id = 127;          // 127 shows "All "
    bool show_mtc_frequency = false; // the memory field may show the measured MTC frequency
    bool mtc_frequency_view = false; // it does (toggled by a click)
    bool frequency_note_shown = false;
    // Reorganizes the song memory (null: nothing to do yet).
    void (*reorganize_memory)() = nullptr;
};
SyncPreferences& SyncPrefs();
// Takes the delays and MMC ids from the preferences block (the defaults when it holds none) and
// hands them to the engine. At start-up, once the preferences are read.
void ReadSyncPreferences();

// Opens the window at a page (querying the interface first); null when it could not open.
void* OpenSynchronisationWindow(int page);
void* OpenSmpteViewOffsetWindow();
int SyncWindowPage();
void SelectSyncPage(int page);

// The rows of a page (the SMPTE View Offset window is page 4): their count, label and the text
// of their value; Click acts as a click on the value (right: one step back).
constexpr int kViewOffsetPage = 4;
int SyncRowCount(int page);
std::string SyncRowLabel(int page, int row);
std::string SyncRowText(int page, int row);
int32_t SyncRowValue(int page, int row);
void SyncRowClick(int page, int row, bool back);
// The transport's memory field: a click with Shift, Ctrl or the right button, or a double click,
// asks to reorganize the memory; a plain click under MIDI time code toggles the measured
// frequency in its place. Its text when it shows the frequency.
void MemoryFieldClick(bool modified);
bool MemoryFieldText(std::string* text);

// Finds a row by its label; -1 when the page has none.
int SyncRowOf(int page, const std::string& label);

} // namespace mizar::midiwin
