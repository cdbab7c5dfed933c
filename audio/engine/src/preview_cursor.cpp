/*
 * Draws the moving position line of an audio preview by inverting pixels, so drawing the same line
 * twice removes it. Each update turns the preview's current frame into a pixel column and redraws
 * only if the column changed. The window record holds where the line stands and whether it is
 * shown, and both must match the screen, or an inversion would leave a stray line.
 */
#include "audio/engine/preview_cursor.h"

#include "audio/engine/driver_transport.h"
#include "audio/engine/play_segments.h"

namespace mizar::audio {

namespace {

PreviewCursorHooks g_hooks;

void Line(PreviewCursorWindow* w, int32_t x) {
    if (w->invert) w->invert(w, x, w->y, 1, w->height);
}

// The frame the preview plays now; -1 unknown. Past a single range's end the preview ends.
int32_t PreviewFrame() {
    PreviewRecord* p = AudioPreview();
    if (p == nullptr) return -1;
    const PreviewHalf& h = p->half[0];
    if (h.queue == nullptr && h.family >= 0) {
        const int64_t position = AudioFamilyPosition(h.family);
        // The end is exclusive: a range starting at 1000 with length 500 ends the preview once the
        // position reaches 1500. The function then returns without using the record again.
        if (position >= h.segment.start + h.segment.length) {
            if (g_hooks.end_preview) g_hooks.end_preview();
            return -1;
        }
    }
    return AudioFilePlayPosition(h.file_id);
}

} // namespace

PreviewCursorHooks& PreviewCursorHooksOf() {
    return g_hooks;
}

void PreviewCursorHide(PreviewCursorWindow* w) {
    if (w == nullptr || w->type != kWindowAudio || !w->shown) return;
    Line(w, w->x);
    w->shown = false;
}

void PreviewCursorUpdate(PreviewCursorWindow* w) {
    if (w == nullptr) return;
    PreviewRecord* p = AudioPreview();
    if (p == nullptr || p->half[0].region == -1) {
        PreviewCursorHide(w);
        return;
    }
    const bool same_song = g_hooks.current_is_engine_song ? g_hooks.current_is_engine_song() : true;
    if (!same_song) {
        if (g_hooks.preview_song_lost && g_hooks.preview_song_lost() && g_hooks.end_preview) g_hooks.end_preview();
        PreviewCursorHide(w);
        return;
    }
    const int32_t frame = PreviewFrame();
    if (frame < 0) return; // the queue changed while it was read: next time
    // The scale is worked out on first need and kept; 0 means not known yet.
    if (w->frames_per_pixel <= 0 && w->compute_frames_per_pixel) w->frames_per_pixel = w->compute_frames_per_pixel(w);
    if (w->frames_per_pixel <= 0) return;
    // Whole pixels only: with origin 40 and 441 frames per pixel, frames 4410 to 4850 all give
    // column 50, and the line isn't touched between them.
    const int32_t x = w->origin + frame / w->frames_per_pixel;
    if (!w->shown) {
        w->x = x;
        Line(w, x);
        w->shown = true;
    } else if (x != w->x) {
        // One pixel on: one 2-pixel box inverts the old line off and the new one on.
        if (x == w->x + 1 && w->invert)
            w->invert(w, w->x, w->y, 2, w->height);
        else {
            Line(w, w->x);
            Line(w, x);
        }
        w->x = x;
    }
}

void PreviewCursorPlace(int32_t origin, int32_t y, int32_t height, int32_t frames_per_pixel, PreviewCursorWindow* w) {
    if (w == nullptr) return;
    if (w->type == kWindowSampleEditor) {
        if (w->refresh) w->refresh(w);
        w->frames_per_pixel = frames_per_pixel;
        return;
    }
    if (w->type != kWindowAudio) return;
    // The old line must be inverted away while y and height still hold the values it was drawn
    // with.
    PreviewCursorHide(w);
    w->origin = origin;
    w->y = y;
    w->height = height;
    // Zero makes the next update compute the scale again; the frames_per_pixel argument is used
    // only for the sample editor.
    w->frames_per_pixel = 0;
}

int PreviewCursorGeometry(int32_t x, int32_t y, int32_t height, int32_t file_id, int32_t region, PreviewCursorWindow* w) {
    PreviewRecord* p = AudioPreview();
    if (p == nullptr || w == nullptr || w->type != kWindowAudio || p->half[0].file_id != file_id ||
        p->half[0].region != region)
        return 0;
    w->origin = x;
    w->y = y;
    w->height = height;
    return 1;
}

} // namespace mizar::audio
