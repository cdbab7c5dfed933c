#pragma once
// Cables: the EnvCable records at the end of each environment object (i16 destination, u8 flags,
// u8 spare). One pass walks every cable of the song in table order and applies a mode; the
// window's Clear command and undo remove cables through it. Drawing belongs to the environment
// window, which installs its routine in the hooks. GUI thread only.
#include <cstdint>

#include "song/arena.h"

namespace mizar::environment {

namespace cable {
constexpr uint8_t kSelected = 0x01;
constexpr uint8_t kInside = 0x02; // the destination lies inside the same macro
constexpr uint8_t kDragged = 0x80;
} // namespace cable

// Modes of the cable pass that need no window.
enum CablePassMode : int {
    kCableSelect = 0,             // select every cable (to `object` only when one is given)
    kCableDeselect = 1,           // the same, deselecting
    kCableSelectOnly = 3,         // the given cable record alone is selected
    kCableDeselectQuiet = 6,      // deselect every cable without drawing
    kCableSelectAllOfObjects = 8, // select every object and every cable
    kCableCountObjects = 11,      // count the objects with at least one selected cable
};

struct EnvCableHooks {
    // Draws one cable of an object in its selection state (the environment window).
    void (*draw_cable)(int32_t object, uint32_t cable_offset, bool selected) = nullptr;
    // Whether the environment window the command runs in is protected.
    bool (*window_protected)() = nullptr;
    // An undo step of the given type and text; 1 when the user refused the edit.
    int (*undo_step)(int type, const char* text) = nullptr;
    void (*set_undo_text)(const char* text) = nullptr;
    void (*post_message)(int message) = nullptr;
    void (*song_changed)() = nullptr;
};
EnvCableHooks& EnvCables();

// The cable pass over the current song. `object` (-1: any) restricts modes 0, 1 and 3; mode 3
// takes the cable record at byte `cable_offset` of `object`. Damaged destinations (low two bits
// set) become 0 and are reported once; an object whose cable list starts inside its header
// drops out of the table. Answers the count the mode gives (cables changed, or objects).
int EnvFindCableAt(int32_t object, int mode, uint32_t cable_offset = 0);
// Appends n cables to `destination` at the end of the object's cable list; the last new
// record's offset in the object, 0 when none could be made.
uint32_t EnvInsertCables(int32_t object, int n, int16_t destination);
// Removes the cable at `cable_offset` of the object: a Channel Splitter and a Physical Input keep
// the record (destination 0, unselected) so that their outlets keep their numbers. 0 done.
int EnvValidateCable(int32_t object, uint32_t cable_offset);
// The Clear command: deletes the selected objects and every cable left leading to them; when
// no object is selected, deletes the selected cables instead. With `ask` it asks about a
// protected window and makes the undo step. Answers how many objects or cables went.
int EnvClearCables(bool ask);
// In a protected window, asks before objects or cables are cleared: false when the user keeps them.
bool EnvMayClearObjects();

} // namespace mizar::environment
