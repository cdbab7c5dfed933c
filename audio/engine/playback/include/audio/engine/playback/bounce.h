#pragma once
// Bounce: the signal of an output (a stereo pair, a mono output or a surround set) recorded into
// audio files while the song plays from a start to an end position. The files are made at full
// size before the first sample, fed by the driver's bounce writers, cut to length at the end,
// optionally dithered down from 24 bits and added to the pool. One bounce at a time; GUI thread.
#include <cstdint>
#include <string>

#include "app/platform/file_layer.h"
#include "audio/engine/driver_slots.h"

namespace mizar::audio {

// The remembered choices in the preferences block.
constexpr uint32_t kPrefBounceFileFormat = 13004, kPrefBounceResolution = 13005,
                   kPrefBounceStereoType = 13006, kPrefBounceSurround = 13007, kPrefBounceDithering = 43275;
constexpr int kBounceFiles = 8;
constexpr int kBounceSplit = 1, kBounceInterleaved = 2;
constexpr int kBouncePanelWidth = 350;
constexpr int32_t kBounceNameMax = 31;

struct BounceFile {
    app::FileSpec spec;  // where it is written (a temporary name while an older file waits)
    app::FileSpec final; // the name the user chose
    int output = -1;     // the output channel that feeds it; -1: entry unused
    int speaker = -1;    // surround: the speaker slot
    int channels = 1;
    int32_t header = 0; // bytes before the first frame
    StreamFile* stream = nullptr;
    bool made = false, feeding = false;
};

struct BounceRecord {
    std::string title, output_name, base_name;
    uint32_t file_type = 0;
    BounceFile files[kBounceFiles];
    AudioChannelState* left = nullptr;
    AudioChannelState* right = nullptr;
    AudioDriverSlot* slot = nullptr;
    int family = 0;
    int32_t start_sample = 0, length = 0, done = 0;
    int32_t start_position = 0, end_position = 0;
    int resolution = 16;
    int stereo_type = 0; // 1 split, 2 interleaved; 0 without a right channel
    bool saved_cycle = false;
    bool add = false;
    int file_format = 0; // 0 WAVE, 1 AIFF
    int surround = 0;    // 0 none, else a surround format
    int dithering = 0;   // 0 none, 1..3 the POW-r modes
    int state = 0;       // 0 idle, 1 running, -1 failed or cancelled
    int panel_height = 0;
};

// What the bounce asks of the song, the transport and the windows; null entries answer none.
struct BounceHooks {
    bool (*playing)() = nullptr;
    void (*stop)() = nullptr;
    void (*start)() = nullptr; // the transport's start from the located position
    bool (*cycle_on)() = nullptr;
    void (*set_cycle)(bool on) = nullptr; // switched and applied
    int32_t (*left_locator)() = nullptr;
    int32_t (*right_locator)() = nullptr;
    int32_t (*song_end)() = nullptr;
    int32_t (*song_position)() = nullptr;
    void (*locate)(int32_t position) = nullptr;
    // The digit groups of a position's text ("5 1 1 1"), each separated by one blank.
    std::string (*position_digits)(int32_t position) = nullptr;
    // The grid snap of the editors (mode 513 start down, 2049 end up).
    int32_t (*snap)(int32_t position, int mode) = nullptr;
    // The save dialog of audio files: the spec holds the proposed name and takes the choice.
    bool (*choose_file)(app::FileSpec* spec, uint32_t type) = nullptr;
    void (*refresh_audio_window)() = nullptr;
    void (*open_panel)(BounceRecord* record) = nullptr;
    void (*redraw_panel)(BounceRecord* record) = nullptr;
    void (*close_panel)(BounceRecord* record) = nullptr;
    // The surround format's speaker mask (bit n: speaker slot n); the built-in table without one.
    uint32_t (*speaker_mask)(int format) = nullptr;
};
BounceHooks& BounceHooksOf();

// The record of the bounce panel that is open; null when none is.
BounceRecord* BounceCurrent();

// Opens the panel for the output channel state `left` (and `right` for a pair); 0 when the
// record could not be made or another bounce panel is open.
int BounceOpen(AudioChannelState* left, AudioChannelState* right, const std::string& output_name);
// The range from the locators with cycle on, else from the regions routed to the output.
void BounceDefaultRange(BounceRecord& r);
void BounceRangeSamples(BounceRecord& r);
// 64-bit: long 24-bit and surround bounces pass 4 GB. One percent more than the files.
int64_t BounceBytesNeeded(const BounceRecord& r);
std::string BounceBaseName(const BounceRecord& r);
int BouncePanelHeight(const BounceRecord& r);
// The info line: the text, and while running the progress share (0..1; -1 when none).
struct BounceInfo {
    std::string text;
    double progress = -1.0;
};
BounceInfo BounceInfoDraw(const BounceRecord& r);
// The position fields changed: the end is kept at or before the song end.
void BounceRangeChanged(BounceRecord& r, int32_t start, int32_t end);
// "Bounce" and "Bounce & Add": only when idle with something to bounce. 1 when running.
int BounceStart(BounceRecord& r, bool add);
// The files: names, the save dialog, the space check, files made at full size, record streams.
// 0, -128 for a cancelled dialog, else the error.
int32_t BounceFilesCreate(BounceRecord& r);
// 1 running, 0 done, -1 failed (the family stopped before the song end).
int BounceProgress(BounceRecord& r);
void BounceFinish(BounceRecord& r);
void BounceCancel(BounceRecord& r);
// The panel's close hook: a running bounce is cancelled, the choices are remembered.
void BounceClose();
// The panel's idle: 1 while it runs (redraw), else the bounce is finished and the panel closed.
int BounceIdle();

// The built-in surround formats' speaker masks (0..11; 0 for others) and the speakers' labels.
uint32_t SurroundFormatSpeakerMask(int format);
std::string BounceSpeakerLabel(int speaker);

} // namespace mizar::audio
