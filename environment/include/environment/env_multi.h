#pragma once
// The object walker: one job over the objects of the current song, chosen by a 16-bit code whose
// bits 0x100 (selected objects only), 0x200 (redraw the object area after the walk) and 0x400
// (every layer) also act as filters. GUI thread only; deleting jobs run inside the SongLock.
#include <cstdint>

namespace mizar::environment {

namespace job {
constexpr int kSelectedOnly = 0x100;
constexpr int kRedraw = 0x200;
constexpr int kEveryLayer = 0x400;

constexpr int kToggleSelection = 19;
constexpr int kDeleteMarked = 258;
constexpr int kMarkSelected = 260;
constexpr int kMarkedToSelected = 261;
constexpr int kSetLayer = 269;
constexpr int kFirstSelected = 271;
constexpr int kSetColor = 284;
constexpr int kDeselectEveryLayer = 1034;
constexpr int kSelectEveryLayer = 1071;
constexpr int kMoveLayers = 1072; // layers at or above the value move by the delta
} // namespace job

// Object states (byte 80) the jobs use.
constexpr uint8_t kStateSelected = 1;
constexpr uint8_t kStateMarked = 3;

struct EnvMultiState {
    int32_t value = 0;           // the value argument (a layer, a colour)
    int32_t delta = 0;           // the delta argument (job 1072)
    int32_t found = -1;          // the object the last walk stopped at, -1 none
    int32_t visited = 0;         // objects visited by the last walk
    int32_t bytes = 0;           // and their bytes
    int32_t deleted = 0;         // objects the last walk deleted
    int32_t layer_override = -1; // a layer filter a command sets for its walks (-1 none)
};
EnvMultiState& EnvMulti();

struct EnvMultiHooks {
    // The layer of the front window when that is an environment window, else -1.
    int (*front_layer)() = nullptr;
    // Redraws the object area of the environment window (code bit 0x200).
    void (*redraw)() = nullptr;
    // Before selected objects of the layer are deleted (the audio objects' stereo pair check):
    // 0 go on, -1 cancel.
    int (*before_delete)(int layer) = nullptr;
};
EnvMultiHooks& EnvMultiWindow();

// Runs the job of `code` and answers the object it found (its number), -1 when none. An unknown
// job alerts "Unknown job" and visits nothing. The layer filter is the front environment window's
// layer, else the default layer of new objects; a filter above 0 passes that layer and layer 1.
int32_t ginstMulti(int code);
// The layer filter a walk without bit 0x400 uses now.
int EnvMultiLayerFilter();

} // namespace mizar::environment
