#pragma once
// "Optimize File(s)" of the audio window: every stretch of frames of the selected files that no
// region uses (past a margin around each region) is cut out of the file on disk, and the regions
// move with the sound they point at. It cannot be undone. GUI thread only.
#include <cstdint>
#include <functional>
#include <vector>

namespace mizar::audio::files {

constexpr const char* kAlertOptimizeError =
    "[1][To many Regions or other error! Please send report to VELMOR "
    "how you did this, or send us this song. Can't continue.][Cancel]";
constexpr const char* kAlertNothingToOptimize = "[1][Nothing to optimize!][Ok]";
constexpr const char* kAlertNothingWithPreservation =
    "[1][Nothing to optimize!|(Additional preservation| is set to % ms).][Ok|Settings]";
constexpr const char* kAlertOptimizeAsk =
    "[1][% unused samples to|remove in % audio file(s).|Can't UNDO this "
    "operation!|Additional preservation|is set to % ms.][Cancel|Settings|"
    "REMOVE]";
constexpr const char* kAlertOptimizeSkipped =
    "[1][% audio file(s) could not be|optimized: they are open.][Ok]";

// The intervals of a file come from a pool of this many nodes, so a file holds at most one fewer.
constexpr int32_t kIntervalPoolNodes = 198;
constexpr int32_t kPreservationMaxMs = 10000;

// A list of disjoint used intervals [start, end] of frames over a fixed node pool, sorted by start.
struct UsedIntervals {
    struct Node {
        int32_t next = -1;
        int32_t start = 0, end = 0;
    };
    Node nodes[kIntervalPoolNodes];
    int32_t free_head = -1;
    int32_t count = kIntervalPoolNodes; // nodes left; 0 or less: the pool ran out
    int32_t head = -1;
    UsedIntervals();
};
// Inserts [start, end] keeping the list sorted and merged (merged nodes go back to the pool). The
// new head.
int32_t IntervalInsert(int32_t start, int32_t end, UsedIntervals* pool);

struct FrameInterval {
    int32_t start = 0, end = 0;
    bool operator==(const FrameInterval&) const = default;
};
// The used intervals of a file (regions padded by `preservation_ms` at the file's rate), with the
// sentinels [0, 0] before and [frames, frames] after when the ends are unused, in file order.
// Empty when nothing is used; -1 (after the alert) when the pool ran out or a region lies in a gap.
int32_t AudioUsedIntervals(const uint8_t* entry, int32_t preservation_ms, std::vector<FrameInterval>* out);
// The gaps [end of one interval, start of the next) that hold frames.
std::vector<FrameInterval> AudioOptimizeGaps(const std::vector<FrameInterval>& intervals);

struct AudioOptimizeState {
    int32_t preservation_ms = 0;
    // Opens the settings window (the Settings answers).
    std::function<void()> open_settings;
    // Marks the song changed; saves it at once when it has a file name.
    std::function<void()> mark_changed;
    std::function<void()> save_song;
    int32_t skipped = 0; // files of the last run left alone because they were open
};
AudioOptimizeState& AudioOptimize();

// The menu and key command (409): the number of files optimized.
int32_t AudioOptimizeCommand();

} // namespace mizar::audio::files
