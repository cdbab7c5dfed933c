#pragma once
// Mouse clicks in the arrange's object area: the dispatch by tool, the arrow's edge zones, opening
// an object, clicks on empty space (the song position grab, the pencil, the selection rectangle),
// and the drag that moves, copies or aliases the selected objects, also into a folder or into
// another song's arrange. The drag is a session of steps so that tests and the mouse loop drive
// the same code. GUI thread only.
#include "song/arena.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mizar::app {
struct WindowRecord;
}

namespace mizar::editors {

// Modifier word bits.
constexpr int kModShiftKey = 4, kModCtrlKey = 8, kModAltKey = 16, kModSecondButton = 32;

constexpr int kDragNoUndo = 1;
constexpr int32_t kCreatedLength = 0x3c0000; // four bars of 4/4
constexpr const char* kCreatedSuffix = "*created";
constexpr const char* kAlertCircular = "[3][An Object cannot be put|into itself!][ABORT]";
constexpr const char* kAlertAliasWithoutData =
    "[1][This is an Alias without data.|Do you want|to make and edit a real copy or|to edit the "
    "original?][Cancel|Real Copy|Original]";

// Settings of the drags (the preference bits and the remappable modifier).
struct ArrangeDragSettings {
    bool direction_limit_objects = false; // preference bit 6
    int snap_mode = 0x101;                // bar, from the song start, to the nearest
    // Window managers often take Alt-drags: a modifier bit that counts as Alt (0: none).
    int alt_substitute = 0;
    // Drop windows: the arrange under a screen point (null: only the origin window).
    uint8_t* (*content_at_screen)(int32_t x, int32_t y) = nullptr;
    // Called after every step of a drag (tests look at the screen there).
    void (*step_observer)(const struct ObjectDrag& drag) = nullptr;
};
ArrangeDragSettings& DragSettings();
// The modifier word with the substitute counted as Alt.
int EffectiveModifiers(int modifiers);

// One drag of the selected objects of a window's folder.
struct ObjectDrag {
    uint8_t* content = nullptr; // the origin window
    song::SongArena* source_song = nullptr;
    int32_t source_folder = 0;
    int32_t tracked_sequence = -1; // what the tracked launch launches
    int32_t start_position = 0;    // the tracked launch's folder position at the start
    int start_track = 0;
    int32_t grab_x = 0, grab_y = 0;
    int32_t grid_distance = 0;
    int last_modifiers = -1;
    bool direction_limit = false;
    int options = 0;
    // Where the last step left it.
    uint8_t* target_content = nullptr;
    int32_t new_position = 0;
    int32_t position_delta = 0;
    int track_delta = 0;
    int32_t drop_target = -1; // the folder launched under the mouse, or -1
    bool circular = false;
    bool row_protected = false;
    std::string operation; // the help tag's operation text
    struct Box {
        int32_t x, y, w, h;
    };
    std::vector<Box> outlines; // shown XOR boxes
    bool cross_shown = false;
    int32_t cross_x = 0, cross_y = 0;
    // The selected launches as the first step found them (the song holds still while the button
    // is down), their widths as `widths_of` draws them.
    struct Dragged {
        int32_t sequence, position;
        int track;
        int32_t width;
        song::Addr launch;
    };
    std::vector<Dragged> dragged;
    bool dragged_found = false;
    uint8_t* widths_of = nullptr;
};

// Starts a drag from the tracked launch (window coordinates of the grab). Answers 0, or nonzero
// when the source is protected (then the drag never starts).
int BeginObjectDrag(ObjectDrag& d, uint8_t* content, song::Addr tracked, int32_t x, int32_t y, int options,
                    int modifiers);
// One step with the mouse at (x, y) of `over` (the window under the mouse; null: the origin).
void StepObjectDrag(ObjectDrag& d, int32_t x, int32_t y, int modifiers, uint8_t* over = nullptr);
// The release: applies the move, copy, alias or put-into as one undo step. Every exit releases the
// mouse, erases the outlines, ends the help tag and makes the source song current again. Answers
// whether the song changed.
bool EndObjectDrag(ObjectDrag& d, int modifiers);

// While the mouse is over a window that takes sequences (an environment window, the Touch Tracks
// window): the outlines and the highlighted drop target are taken away.
void PauseObjectDrag(ObjectDrag& d);
// The drag let go at (x, y) of such a window of the source song: nothing moves; the tracked
// launch's sequence goes to the pitches of a new Touch Tracks object at the drop (in an
// environment window) or to those from the row under the mouse (in the Touch Tracks window), in
// one undo step. Another song's window takes nothing. Answers the object assigned to, -1 for none.
int32_t EndObjectDragOnSequenceWindow(ObjectDrag& d, app::WindowRecord* window, int32_t x, int32_t y);

// The interactive drag (a nested loop while the button is held).
int DragArrangeObjects(uint8_t* content, song::Addr tracked, int options);

// The launch under a window point of an arrange (0 for none).
song::Addr ArrangeObjectAt(uint8_t* content, int32_t x, int32_t y);

// The object area's click handler (the arrange hook); answers 1 when it took the click.
int ClickArrangeObjects(uint8_t* content, int32_t x, int32_t y);
// Clicks on empty space; the pencil (tool 14) creates a sequence there.
int EmptyAreaClick(uint8_t* content, int32_t x, int32_t y, int modifiers, int clicks);
// The pencil's sequence: four bars named from the track with "*created", selected. The new
// launch, or 0 when the track is protected or the undo step was refused.
song::Addr CreateSequenceAt(uint8_t* content, int track, int32_t position);
// The double click on an object; 1 when handled.
int OpenArrangeObject(uint8_t* content, song::Addr event, int modifiers);
// For a launch of an alias: the sequence to open, or -4 to stop.
int32_t AliasOrRealCopy(song::Addr event);

// Installs the object click hook of the arrange window.
void InstallArrangeClicks();

} // namespace mizar::editors
