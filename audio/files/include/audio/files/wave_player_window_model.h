#pragma once
// What the wave player window shows and edits, without drawing: its view settings, the columns
// of a row, the texts of the fields, the waveform drag's zones and steps, and the commands of its
// menus and fields over the key records. GUI thread.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::audio {

constexpr uint32_t kWpViewWave = 1, kWpViewParameters = 2, kWpViewFileInfo = 4, kWpViewKeyboard = 8;
constexpr int32_t kWpMenuHeight = 15, kWpHeaderHeight = 13, kWpLeftWidth = 154, kWpKeyboardWidth = 48,
                  kWpNoteWidth = 40, kWpFileWidth = 108;

struct WavePlayerWindowState {
    uint32_t view = kWpViewWave | kWpViewParameters | kWpViewFileInfo;
    int32_t size_index = 0; // 0..2
    int32_t zoom = 1;       // the waveform is 1024 / (zoom + 1) pixels wide
    int32_t scroll = 0;     // pixels of the list scrolled up
    int drag_key = -1;      // the key whose waveform is dragged
    bool placed = false;    // the list was scrolled to the assigned keys once
};
WavePlayerWindowState& WavePlayerWindow();

// One column of the right part: its kind, left edge and width.
enum class WpColumn { Tune, Start, Length, Format, SampleRate, Size, Wave, Trigger };
struct WpColumnBox {
    WpColumn kind;
    int32_t x, width;
    const char* header;
};
int32_t WavePlayerLeftWidth(uint32_t view);
std::vector<WpColumnBox> WavePlayerColumns(uint32_t view, int32_t char_width, int32_t zoom);
int32_t WavePlayerRowHeight(int32_t line_height);
// The key of the row at y (list coordinates), -1 below key 0.
int WavePlayerKeyAtRow(int32_t y, int32_t row_height);

std::string WavePlayerNoteName(int key, int octave_shift);
std::string WavePlayerRateText(int32_t rate);
std::string WavePlayerFormatText(int bytes_minus_1, int channels_minus_1);
// The file's name without folder and extension.
std::string WavePlayerFileTitle(const std::string& path);

// The waveform drag: frames per pixel, the markers' columns and the zone a press falls in.
struct WaveDragGeometry {
    int32_t scale = 256;
    int32_t s = 0, e = 0; // columns of the range's ends
    int32_t handle = 10;
    bool narrow = false; // the marker zones leave the upper third to the move zone
};
enum WaveDragZone { kWaveZoneNone = 0, kWaveZoneStart = 1, kWaveZoneEnd = 2, kWaveZoneRange = 3 };
WaveDragGeometry WaveDragGeometryOf(int32_t total, int32_t item_width, int32_t start, int32_t length);
// x and y relative to the inner box (2 pixels inside the item), h its height.
WaveDragZone WaveDragZoneAt(const WaveDragGeometry& g, int32_t x, int32_t y, int32_t h);
// The range after moving the mouse by dx pixels from the press.
void WaveDragApply(WaveDragZone zone, int32_t dx, const WaveDragGeometry& g, int32_t total, int32_t start0,
                   int32_t length0, int32_t* start, int32_t* length);

// Commands over object 32 of the current song.
void WavePlayerDefaultParameters();
void WavePlayerDeleteAllAssignments();
// The file field: a right click asks to remove the file; else a file is asked for and assigned.
using WaveFileAsk = bool (*)(std::string* path);
void SetWavePlayerFileAsk(WaveFileAsk ask);
int32_t WavePlayerAskWaveFile(std::string* path);
void WavePlayerFileClick(int key, bool right_button);
// A field of the key's record changed: the range clamped and the key assigned again.
void WavePlayerFieldChanged(int key);
// The drag ended: both ends snapped and the key's range assigned (flags 1).
void WavePlayerWaveDragDone(int key);

} // namespace mizar::audio
