#pragma once
// The preview's play cursor in the audio window (type 4117) and the sample editor (type 4182): a
// vertical line drawn by inverting, so that drawing it again removes it. The window is any
// surface that can invert a rectangle; the cursor state lives in the window record. Main thread.
#include <cstdint>

namespace mizar::audio {

constexpr int16_t kWindowAudio = 4117, kWindowSampleEditor = 4182;

struct PreviewCursorWindow {
    int16_t type = kWindowAudio;
    // Inverts the pixels of a rectangle (not-xor, then back to copy).
    void (*invert)(PreviewCursorWindow* w, int32_t x, int32_t y, int32_t width, int32_t height) = nullptr;
    // Frames per pixel from the file shown, when `frames_per_pixel` is 0.
    int32_t (*compute_frames_per_pixel)(PreviewCursorWindow* w) = nullptr;
    // Sample editor: refresh its display before a new cursor place.
    void (*refresh)(PreviewCursorWindow* w) = nullptr;
    int32_t x = 0, y = 0, height = 0;
    int32_t origin = 0;
    bool shown = false;
    int32_t frames_per_pixel = 0;
    void* user = nullptr;
};

void PreviewCursorUpdate(PreviewCursorWindow* w);
void PreviewCursorHide(PreviewCursorWindow* w);
void PreviewCursorPlace(int32_t origin, int32_t y, int32_t height, int32_t frames_per_pixel, PreviewCursorWindow* w);
int PreviewCursorGeometry(int32_t x, int32_t y, int32_t height, int32_t file_id, int32_t region, PreviewCursorWindow* w);

// What the cursor asks of the song side: whether the current song is the engine song, and the
// preview's end when it has run past its range or its song lost the preview.
struct PreviewCursorHooks {
    bool (*current_is_engine_song)() = nullptr;
    bool (*preview_song_lost)() = nullptr; // the current song previews, the engine song does not
    void (*end_preview)() = nullptr;
};
PreviewCursorHooks& PreviewCursorHooksOf();

} // namespace mizar::audio
