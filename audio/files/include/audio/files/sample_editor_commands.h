#pragma once
// The sample editor's commands without its window: the five menus with their enable rules, the
// key command table, the region, loop, Goto and play commands, and the file operations other
// windows call (closing the editor's file, deleting a file from disk, removing frames).
// GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/files/sample_editor_view.h"

namespace mizar::audio::files {

// Command numbers: the key commands' own, and these for the items without one.
namespace sec {
constexpr int32_t kPlaySelection = 420, kPlayAll = 430, kPlayRegion = 607, kPlayToAnchor = 608,
                  kPlayFromAnchor = 609, kCreateBackup = 440, kRevertBackup = 441, kSaveCopy = 442,
                  kSaveSelection = 443, kRegionToSelection = 419, kSelectionToRegion = 429, kGotoStart = 432,
                  kGotoEnd = 433, kGotoRegionStart = 446, kGotoRegionEnd = 447, kGotoRegionAnchor = 448,
                  kNewRegion = 434, kNormalize = 421, kChangeGain = 422, kFadeIn = 423, kFadeOut = 424,
                  kSilence = 425, kInvert = 426, kReverse = 427, kTrim = 428, kTimePitch = 436, kGroove = 437,
                  kEnergizer = 600, kRateConvert = 439, kSilencer = 601, kGrooveTemplate = 431,
                  kToScore = 435, kQuantize = 438, kSearchPeak = 444, kSearchSilence = 445;
constexpr int32_t kUndo = 1001, kCut = 1002, kCopy = 1003, kPaste = 1004, kClear = 1005, kSelectAll = 1006,
                  kLoopToSelection = 1007, kSelectionToLoop = 1008, kWriteLoop = 1009, kZeroCrossings = 1010,
                  kUpdateArrange = 1011, kUpdateInfo = 1020, kRefreshOverviews = 1021, kRemoveDc = 1022,
                  kSettings = 1030, kAdjustTempo = 1031, kFormatSamples = 1040, kFormatMinSec = 1041,
                  kFormatSmpte = 1042, kFormatBars = 1043, kAmplitudePercent = 1044, kAmplitudeValue = 1045,
                  kSampleAndHold = 1046, kWaveColour = 1047, kScrollInPlay = 1048;
} // namespace sec

// One key command: {number, title, operation, argument}; the table ends with number 0.
enum class SampleKeyOp : uint8_t { None, Play, Backup, Region, Goto, Function, Factory, Quantize };
struct SampleKeyCommand {
    uint16_t number;
    const char* title;
    SampleKeyOp operation;
    uint32_t argument;
};
const SampleKeyCommand* SampleEditorKeyCommands();

// The menus: 0 Audio File, 1 Edit, 2 Functions, 3 Factory, 4 View.
constexpr int kSampleEditorMenuCount = 5;
const char* SampleEditorMenuTitle(int menu);
struct SampleMenuItem {
    std::string text; // "-" for a separator
    int32_t command = 0;
    bool enabled = false;
    bool checked = false;
};
// The items of a menu as they stand now (texts, enable rules, checks).
std::vector<SampleMenuItem> SampleEditorMenu(int menu);

// Runs a command of the menus or the key command table; 1 when it did something.
int32_t SampleEditorCommand(int32_t command);

// The window's view state (one sample editor window at a time), and the view width the window
// last drew with (columns of the waveform).
SampleEditorView& SampleEditorViewOf();
int32_t& SampleEditorViewWidth();

// Plays 0 the selection (the whole file when empty), 1 the whole file, 2 the current region, 3 the
// region up to its anchor, 4 from its anchor; the same command again stops. The range handed to
// the play hook, or {-1, -1} when it stopped or there is nothing to play.
struct PlayRange {
    int32_t start = -1, end = -1;
};
PlayRange SampleEditorPlay(int op);

// Scrolls the view so that a frame lies in the middle (clamped to the content).
void SampleEditorShowPosition(int32_t frame);

// The current region after a check: -1 when out of range or deleted.
int32_t SampleEditorCheckRegion(uint8_t* entry);

// The editor's file operations for other windows.
void SampleEditorCloseFile(uint8_t* entry);
// 1 when the editor showed a file of that name and was closed.
int32_t SampleEditorCloseForFile(uint8_t* entry, const std::string& name);
int32_t AudioFileDeleteFromDisk(uint8_t* entry, const std::string& name);
// Cuts frames [start, end) out of a file on disk, leaving min(end - start, 256) frames of silence
// at an inner joint, the regions following. 1 when done or nothing to do, 2 when the file is open
// already (nothing changed), -1 when it cannot be opened, else the move's failure.
constexpr int16_t kRemoveFramesFileOpen = 2;
int16_t AudioFileRemoveFrames(uint8_t* entry, const std::string& name, int32_t start, int32_t end);
constexpr const char* kAlertUsedElsewhere =
    "[1][\"&\"|is used in other opened|song. Can not be deleted!|][Ok]";
constexpr const char* kAlertPermanent =
    "[2][Are you sure you want|to make the last edit|to audio file|\"@\"|permanent?][Yes|Undo]";
// The closing question: 1 to close (after an Undo when that was chosen).
int32_t SampleEditorCloseQuestion();

} // namespace mizar::audio::files
