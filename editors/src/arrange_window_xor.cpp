// XOR drawing of drags, the mask stepper, and the pause of playback around edits.
#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/platform/preferences_block.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/engine/song_transport.h"
#include "editors/arrange_window.h"
#include "editors/song_position_line.h"
#include "midiengine/engine_clock.h"
#include "midiengine/job_queue.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "viewengine/editor_windows.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace mizar::editors {
namespace {

// Draws the drag crosshair and the song position line over arrange windows, and brackets edits
// with a pause of playback. The crosshair is erased by drawing it again at the same place, so one
// shared state remembers where it is and whether it is on screen. SongPauseForEdit saves header
// values that SongResumeAfterEdit puts back, and the two must be called in pairs; nested pairs
// count a depth. Both states are single instances for the whole program, so there is one crosshair
// and one pause at a time.
constexpr int32_t kReach = 10000;
// Offsets into the song header. kLoopState is read as 16 bits and covers 242 and 243, right before
// kSyncSource; the others are single bytes.
constexpr uint32_t kSyncFlags = 308, kSyncSource = 244, kPlaying = 230, kRecording = 234, kScrubFlag = 343,
                   kLoopState = 242, kChangeFlags = 48;
constexpr midi::TempoValue kScrubTimeBase = 90000000;

// While shown is true, x, y and vertical_only must describe exactly the lines on screen, or the
// next erase leaves traces. The stepper belongs to MaskStepper and has nothing to do with the
// crosshair.
struct XorState {
    bool shown = false;
    int32_t x = 0, y = 0;
    bool vertical_only = false;
    int stepper = 0;
};
XorState& xor_state() {
    static XorState s;
    return s;
}

// The saved values mean something just while depth is above 0.
struct PauseState {
    int depth = 0;
    uint8_t play_flags = 0, sync = 0, playing = 0, recording = 0;
    uint16_t loop = 0;
    bool audio_paused = false, scrubbing = false;
};
PauseState& pause_state() {
    static PauseState s;
    return s;
}

// Draws the crosshair's lines in not-XOR mode; drawing the same lines again restores the pixels.
void xor_lines(int32_t x, int32_t y, bool vertical_only) {
    BeginXorDraw();
    if (!vertical_only) app::DrawLine(x - kReach, y, x + kReach, y);
    // The vertical call takes a top and a length: for y 100 it starts at -9900 and runs 20000
    // pixels.
    app::DrawVLineXor(x, y - kReach, 2 * kReach);
    EndXorDraw();
}

struct CrossContext {
    int32_t x, y;
    bool vertical_only;
};

void draw_cross(void* context) {
    auto* c = static_cast<CrossContext*>(context);
    xor_lines(c->x, c->y, c->vertical_only);
}

// The crosshair goes onto the shown image of the window being dragged in; without one (no
// window, as in the engine's tests) it goes into the current device.
void paint_cross(int32_t x, int32_t y, bool vertical_only) {
    CrossContext ctx{x, y, vertical_only};
    app::WindowRecord* r = app::CurrentWindowRecord();
    if (!r) {
        view::EditorWindow* w = view::EditorWindowOfContent(view::CurrentContent());
        r = w ? w->record : nullptr;
    }
    // Drawing and erasing must reach the same surface, so both go through this function. If the
    // window cannot be drawn into, the lines go to the current device.
    if (r && view::DrawIntoWindowNow(r, draw_cross, &ctx)) return;
    draw_cross(&ctx);
}

// The line runs over the ruler and the rows of the object area.
PositionLineArea arrange_line_area(const uint8_t* c) {
    PositionLineArea a;
    a.left = ObjectAreaLeft(c);
    a.right = view::ContentU16(c, view::content::kWidth);
    a.top = std::max(0, RowsTop(c) - kRulerHeight);
    a.height = RowsBottom(c) - a.top;
    return a;
}

} // namespace

void ToggleArrangePositionLine(uint8_t* c, bool show) {
    if (!c) return;
    c[arr::kLineShown] = show ? 1 : 0;
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (!w || !w->record) return;
    // An X of -1 stands for no line, which is how hiding goes through the same calls as moving.
    const int32_t x = show ? int16_t(view::ContentU16(c, arr::kLineX)) : -1;
    // A window with no painted image yet draws the line in its paint.
    if (!MoveSongPositionLine(c, arrange_line_area(c), x) && SongPositionLineDrawnX(c) != x &&
        w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

void DrawArrangePositionLine(uint8_t* c) {
    if (c)
        PaintSongPositionLine(c, arrange_line_area(c),
                              c[arr::kLineShown] ? int16_t(view::ContentU16(c, arr::kLineX)) : -1);
}

void BeginXorDraw() {
    app::SetPenMode(10);
}

void EndXorDraw() {
    // Sets the normal copy mode rather than the mode that was active before, so a nested pair
    // would end the outer XOR drawing early.
    app::SetPenMode(13);
}

void DrawXorCrosshair(int32_t x, int32_t y, int mode) {
    XorState& s = xor_state();
    if ((mode & 0x7F) == 0) {
        // A reset: mode 0 draws the vertical line alone, a reset with bit 7 the full crosshair.
        s.shown = false;
        // A reset draws and erases nothing; it expects that no crosshair is on screen and fixes
        // the shape for the drag that follows.
        s.vertical_only = mode == 0;
        return;
    }
    if (mode & 0x7F) {
        // The old lines go first, at their old place. Modes -1 and 2 stop after that, and other
        // modes such as 1 draw at the new point.
        if (s.shown) paint_cross(s.x, s.y, s.vertical_only);
        s.shown = false;
        if (mode == -1 || mode == 2) return;
        s.x = x;
        s.y = y;
        paint_cross(x, y, s.vertical_only);
        s.shown = true;
    }
}

bool XorCrosshairShown() {
    return xor_state().shown;
}

void ForgetXorCrosshair() {
    // For when the pixels under the crosshair have been painted over: another XOR pass would then
    // draw lines instead of removing them.
    xor_state().shown = false;
}

// Blocks until the left button is released and returns the last offset seen while it was down, or
// the default DragDelta if it was already up. With the grab at (50, 40) and the mouse at (65, 38)
// the delta is (15, -2), and the crosshair stands that far from the given x, y.
DragDelta TrackMouseDragDelta(int32_t x, int32_t y) {
    const gui::Point grab = app::Mouse().lastMousePoint;
    DragDelta d;
    DrawXorCrosshair(0, 0, 0x80);
    while (app::PollMouseState() & app::kMouseLeft) {
        const gui::Point p = app::Mouse().lastMousePoint;
        d.dx = p.x - grab.x;
        d.dy = p.y - grab.y;
        DrawXorCrosshair(x + d.dx, y + d.dy, 1);
        gui::ProcessPendingEvents();
    }
    DrawXorCrosshair(0, 0, -1);
    return d;
}

void HideSongPositionLine() {
    auto f = ArrangeWindowHooks().song_position_line;
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r)) {
        auto* c = static_cast<uint8_t*>(r->content);
        if (!c || !IsArrangeContent(c) || !c[arr::kLineShown]) continue;
        if (f) f(c, false);
        // Cleared here as well, so the line counts as hidden even when no hook is set.
        c[arr::kLineShown] = 0;
    }
}

const char* ArrangeUndoText(ArrangeUndo which) {
    static const char* const kTexts[] = {"Copy Objects",
                                         "Move Objects",
                                         "Put into   ",
                                         "CIRCULAR!   ",
                                         "Make Alias",
                                         "Copy and Drag",
                                         "Drag",
                                         "Left Corner Change",
                                         "Left Corner",
                                         "Length Change",
                                         "Length Change",
                                         "Renaming",
                                         "Divide",
                                         "Divide",
                                         "Parameter Change",
                                         "Insert",
                                         "Create"};
    // The enum value is the index, so the table must keep the enum's order, including its repeated
    // texts. A negative value becomes a huge size_t and gets the empty text like any other value
    // out of range.
    const size_t i = size_t(which);
    return i < std::size(kTexts) ? kTexts[i] : "";
}

void AlertOnlySequencesOrFolders() {
    app::ShowAlert(1, "[1][This Operation is|only possible for|Sequences or Folders][Exit]");
}

// Returns the next set bit of the mask after the one returned last, going round through bits 0 to
// 7. With mask 5 successive calls from a fresh state give 1, 4, 1. Twelve steps are more than a
// full round of eight, so a result of 0 means that none of the low eight bits is set.
int MaskStepper(int mask) {
    XorState& s = xor_state();
    for (int i = 0; i < 12; ++i) {
        s.stepper = (s.stepper == 0 || s.stepper >= 128) ? 1 : s.stepper << 1;
        if (mask & s.stepper) return s.stepper;
    }
    return 0;
}

void SongPauseForEdit(int32_t position, int options) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return;
    PauseState& p = pause_state();
    // Nested pauses keep what the outermost one saved.
    if (p.depth++ > 0) return;
    uint8_t* h = s->ptr(s->base);
    p.play_flags = h[kSyncFlags];
    h[kSyncFlags] |= 0x02;
    p.sync = h[kSyncSource];
    h[kSyncSource] = 0;
    p.playing = h[kPlaying];
    p.recording = h[kRecording];
    p.scrubbing = options & 1;
    if (p.scrubbing) {
        midi::OutputSettings().scrub_position = position;
        midi::SetEngineTimeBase(kScrubTimeBase, s);
        h[kScrubFlag] = 1;
    }
    // Every position counts as reachable: the audio side plays from wherever it is set.
    if (options & 4) options |= 2;
    // Bit 1 of the options keeps the audio engine running, and bit 2 implies it. Options 0 pauses
    // the audio, while 5 scrubs with the audio left running.
    p.audio_paused = !(options & 2);
    if (p.audio_paused) audio::AudioEnginePauseNested();
    song::SetHeaderU32(s, song::hdr::kSongPosition, uint32_t(position));
    p.loop = song::HeaderU16(s, kLoopState);
}

void SongResumeAfterEdit() {
    song::SongArena* s = song::CurrentSong();
    PauseState& p = pause_state();
    if (!s || p.depth == 0) return;
    // Only the call that matches the outermost pause restores anything. The saved values are
    // written to the song current now, so it must be the one that was paused.
    if (--p.depth > 0) return;
    uint8_t* h = s->ptr(s->base);
    if (p.scrubbing) {
        h[kScrubFlag] = 0;
        // The pause replaced the engine's time base but not the tempo in the header, so the header
        // still supplies the value to return to.
        midi::SetEngineTimeBase(midi::TempoValue(song::HeaderU32(s, song::hdr::kTempo)), s);
    }
    midi::OutputSettings().scrub_position = midi::kScrubUnset;
    song::SetHeaderU16(s, kLoopState, p.loop);
    h[kRecording] = p.recording;
    if (p.playing)
        h[kPlaying] = p.playing;
    else
        h[kChangeFlags] |= 0x04; // marked as stopped
    h[kSyncSource] = p.sync;
    // Puts the whole byte back, which also drops the 0x02 set by the pause and other changes made
    // to this byte meanwhile.
    h[kSyncFlags] = p.play_flags;
    if (p.audio_paused) audio::AudioEngineResumeNested();
    p = PauseState{};
}

} // namespace mizar::editors
