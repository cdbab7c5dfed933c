#pragma once
// The audio processing window (window type 14): a page menu over five pages that edit the
// Factory's parameter record for the sample editor's selection ("Time and Pitch Machine",
// "Re-Groove", "Energize", "Sample Rate", "Process") and the "Process & Paste" button. GUI thread
// only; what the pages compute lives in editors/audio_process.h.
#include <cstdint>
#include <string>

namespace mizar::editors {

constexpr int kAudioProcessWindowType = 14;
constexpr int kAudioProcessPageCount = 5;
extern const char* const kAudioProcessPageTitles[kAudioProcessPageCount];

// Opens (or brings up) the window for a pool entry (null: none) on `page`; the song's tempo becomes
// the original tempo and the sample-rate page's rates start from the file's rate or the song's.
void OpenAudioProcessWindow(uint8_t* file_entry, int page = 0);
// The content procedure: keeps the page within range, takes the selection's length, recomputes
// the record and shows it.
void AudioProcessContent();
void AudioProcessSetPage(int page);
bool AudioProcessWindowOpen();
// Whether a widget of the current page shows now, by its label (tests).
bool AudioProcessLabelShown(const std::string& label);
// The number of periods the Re-Groove diagram shows now (4 or 8; 0 on another page).
int AudioProcessGroovePeriodsShown();
// A press (pressed true) or move on the window's drawing, in window coordinates, with the pad's
// modifier state.
void AudioProcessDrag(int x, int y, bool pressed, int modifiers);
// Where the current page's drawing lies: the pad (page 0), the diagrams (pages 1 and 2), the
// scales (page 4).
void AudioProcessDrawingOrigin(int* x, int* y);
bool SaveAudioProcessPicture(const std::string& path);
void CloseAudioProcessWindow();

} // namespace mizar::editors
