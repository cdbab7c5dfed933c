#pragma once
// The "Tempo Operations" window: the operation's parameter rows on the left (the rows each
// operation uses are shown), the song's tempo with the preview over it on the right, and the
// buttons "Do It", "Undo" and "Cancel". A modal dialog; GUI thread only.
#include <cstdint>
#include <string>

#include "platform/gui/paint.h"
#include "score/window/tempo_operations.h"

namespace mizar::score {

namespace tempowin {
enum : int {
    kOperation = 100,
    kStartPosition,
    kEndPosition,
    kPositionLock,
    kStartTime,
    kEndTime,
    kTimeLock,
    kStartTempo,
    kEndTempo,
    kCurveType,
    kCurvature,
    kDensity,
    kFactor,
    kNewEndPosition,
    kNewEndTime,
    kRandomize,
    kContinue,
    kUndo,
    kFirstLabel = 200, // + the row
};
constexpr int kWidth = 646, kHeight = 175, kLeft = 30, kTop = 30;
constexpr int kGraphLeft = 330; // pixels: the graph's area starts here
} // namespace tempowin

// The graph's vertical scale in bpm x 10,000: 80 to 160 widened to the tempos (at most 1000),
// 10 below and 30 above, rounded to 20; labels every step (2, 4 or 10 times a power of ten) so
// that `pixels` leave at least `label_pixels` between them.
struct TempoGraphScale {
    int32_t low = 0, high = 0, label_step = 0;
};
TempoGraphScale ComputeTempoGraphScale(int32_t lowest, int32_t highest, int32_t pixels, int32_t label_pixels);
// Draws the song's tempo and the preview over [from, to) into the rectangle.
void DrawTempoGraph(gui::HDC dc, const gui::Rect& area, const TempoOperationsState& state,
                    const TempoMapAccess& map);

// Sets the operation (unless -1), recomputes the record from the locators and opens the window;
// the preview goes when it closes. Answers 1 after "Do It", else 0.
int OpenTempoOperations(int operation);

// A tempo's text ("120.0000") and back; 0 for a text that is no tempo.
std::string TempoText(int32_t tempo);
int32_t ParseTempoText(const std::string& text);

} // namespace mizar::score
