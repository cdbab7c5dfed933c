#pragma once
// The sample editor window (editor window type 4182, template 22): one audio file of the pool,
// its channels one above the other under an in-window menu bar, the info field and the overview
// strip; the mouse selects, moves the selection and draws with the pencil; the menus and keys run
// the editor's commands. GUI thread only.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/file_layer.h"

namespace mizar::audio::files {

constexpr int kSampleEditorTemplate = 22;
constexpr uint16_t kSampleEditorType = 0x1056;

// Client-area layout.
constexpr int32_t kSeMenuHeight = 16, kSeTop = 17, kSeTopHeight = 28, kSeRulerTop = 46, kSeRulerHeight = 14,
                  kSeWaveTop = 61, kSeLeftRuler = 44, kSeInfoWidth = 150, kSeHelpHeight = 14;
// The tool buttons in the menu bar, 16 pixels apart.
constexpr int32_t kSeToolRowX = 264;
// The region markers' strip over the top of the waveform: anchor icons at +1, start and end at +2
// (or +10 beside the anchor), loop end at +20 beside the loop start.
constexpr int32_t kSeMarkerTop = kSeWaveTop;

// Opens the editor on a file of the pool (switching an open editor to it); a region index selects
// that region. 1 when the editor shows the file, 0 when it could not.
int32_t AudioOpenSampleEditor(int32_t file_id, int32_t region);

// A sampler zone's audio file in the editor: the file joins the pool with region 0 set to the
// zone's range, loop and key note (AudioPoolAddSamplerFile), and the editor opens on region 0.
int32_t AudioOpenSampleEditorOnSamplerFile(const app::FileSpec& spec, int64_t start, int64_t end,
                                           int64_t loop_start, int64_t loop_end, int32_t key);

// The content procedure (content, x, y, unused, mode).
int32_t SampleEditorContent(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);
// A press at (x, y) of the client area with the click count and modifiers (Shift 4, Ctrl 8, Alt 16);
// `drag` gives the mouse position while the button stays down (false on release).
using SampleDragStep = bool (*)(void* context, int32_t* x, int32_t* y);
void SampleEditorClick(uint8_t* content, int32_t x, int32_t y, int clicks, int modifiers, SampleDragStep drag,
                       void* context);
int32_t SampleEditorKey(uint8_t* content, int32_t key, int modifiers);
// The channel lane under a client y (0 or 1), -1 outside the waveform.
int32_t SampleEditorLaneAt(int32_t y);
// The frame under a client x.
int32_t SampleEditorFrameAt(int32_t x);
int32_t SampleEditorColumnX(int64_t frame);
// Whether the last press on a region marker found the region locked (the padlock cursor).
bool SampleEditorPadlockShown();
// The selected arrange events of the sequence (the root folder's for -1) that play the shown
// file: the song position of the one playing the current region is remembered (messages 72, 563
// and 564 ask for it).
void SampleEditorFollowArrangeEvent(int32_t sequence);
// The time ruler's labels of the last drawing: the tick's x and the text.
std::vector<std::pair<int32_t, std::string>> SampleEditorRulerLabels();
void InstallSampleEditorWindow();

} // namespace mizar::audio::files
