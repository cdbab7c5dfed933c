#pragma once
// Zoom of editor windows: steps, the rubber-band zoom, the per-window history of views and the
// three presets of each window type. The editors hand in their view; the record places stay
// theirs. GUI thread only.
#include <cstdint>

namespace mizar::view {

constexpr int kHorizontalZoomSteps = 22; // steps 0..21
constexpr int kVerticalZoomSteps = 51;
constexpr int kZoomHistoryViews = 30;
constexpr int kZoomHistoryRecords = 16;
constexpr int kZoomPresets = 3;
constexpr int32_t kZoomClickPixels = 16;
constexpr uint32_t kZoomFlagHorizontal = 0x20000, kZoomFlagVertical = 0x40000;
constexpr int kMessageZoomHistory = 8967, kMessageZoomPreset = 8965;

// What a zoom changes: scroll values in pixels and the two zoom steps.
struct ZoomView {
    int32_t scroll_x = 0, scroll_y = 0;
    int8_t h_step = 12, v_step = 14;
    bool operator==(const ZoomView&) const = default;
};

// A window as the zoom sees it.
struct ZoomWindow {
    const void* identity = nullptr; // the window, for its own history record
    uint16_t type = 0;
    int32_t width = 0, height = 0; // the content area, insets taken off
    uint32_t flags = 0;            // kZoomFlagHorizontal / kZoomFlagVertical: zoom buttons shown
    ZoomView view;
};

// Position units (1/256 tick) per pixel at a horizontal step; the row height at a vertical step.
int32_t HorizontalZoomDivisor(int step);
int VerticalZoomHeight(int step);
int MaxVerticalZoomStep(uint16_t type);
// Sets or moves the steps, clamped to the type's range, keeping the pixel of `anchor_x` (a pixel
// in the content) at its place; true when the step changed.
bool SetHorizontalZoom(ZoomWindow& w, bool relative, int value, int32_t anchor_x);
bool SetVerticalZoom(ZoomWindow& w, bool relative, int value);
// One wheel step in the wheel's direction (a positive delta zooms in), around the centre.
bool ZoomByWheel(ZoomWindow& w, int32_t delta);

// History.
void PushZoomView(const ZoomWindow& w);
// One view back or forward; false at either end (the view is left).
bool StepZoomHistory(ZoomWindow& w, bool forward);
// n 0..2 recalls preset n when it is set (only the steps of the shown zoom buttons), n 3..5 stores
// the current steps as preset n - 3; true when something was recalled or stored.
bool ZoomPreset(ZoomWindow& w, int n);
void ResetZoomHistory();

// The rubber-band zoom after a drag over (x, y, width, height) of the content: a rectangle
// narrower and lower than 16 pixels steps back in the history, otherwise the view is pushed and
// the zoom fits the rectangle into the window.
void ZoomToRect(ZoomWindow& w, int32_t x, int32_t y, int32_t width, int32_t height);

} // namespace mizar::view
