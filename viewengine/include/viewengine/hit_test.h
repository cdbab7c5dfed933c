#pragma once
// Searches on the spec walk: the object under the mouse and the next object in a keyboard
// direction. A found object becomes the tracked object in the port. GUI thread.
#include "viewengine/spec.h"

namespace mizar::view {

constexpr int16_t kNothingFound = 35536 - 65536; // found x 35536 as a 16-bit value
constexpr uint16_t kKeyRight = 0x4D00, kKeyDown = 0x5000, kKeyLeft = 0x4B00, kKeyUp = 0x4800, kKeyReturn = 13;

struct HitGlobals {
    PortState hit;           // the port as it was at the found object
    int32_t found_x = 35536; // 35536: nothing found
    int32_t mouse_x = 0, mouse_y = 0;
    bool no_reuse = false; // forbids the fast path of the hit test
    bool activation = true;
    bool ignore_overlays = false; // leaves the first lists of switchable areas out of the search
    // With Shift held, the groups-only switch leaves leaves out: only the group is found.
    bool groups_only = false;
    // When set, only this clipped list can become the found group.
    SpecEntry* restrict_group = nullptr;
    SpecEntry* found_group = nullptr;
    int32_t found_group_x = 0, found_group_y = 0, found_group_width = 0, found_group_height = 0;
    SpecEntry* overlay_group = nullptr; // the overlay group of the last activated object
    uint8_t* found_group_data = nullptr;
    // Focus move.
    int32_t ref_x = 0, ref_y = 0;
    uint16_t key = 0;
    int32_t best = 64000;
    // Locate filters: any data (null), any item (-1), any position (0x8300).
    SpecEntry* locate_target = nullptr;
    uint8_t* locate_data = nullptr;
    int64_t locate_item = -1;
    int32_t locate_x = 0x8300, locate_y = 0x8300;
    bool located = false;
    PortState* locate_buffer = nullptr;
    bool hover_found = false; // the update pass found a mouse-sensitive object under the mouse
};
HitGlobals& Hits();
void ResetHits();

bool SpecHitTestAtPoint(int32_t x, int32_t y);
// The innermost scrolling area (kind 132) under the mouse, or null.
SpecEntry* SpecFindAreaAtMouse();
bool SpecHitTestAtMouse();
void SpecActivateHit(const PortState* copy);
int SpecMoveFocus(uint16_t key);
constexpr int32_t kAnyPosition = 0x8300;
// Walks the current window to `entry` (with that data record, or any when null) and copies the
// port as it is there into `buffer`; false when the object is not in the tree.
bool SpecLocateObject(PortState* buffer, SpecEntry* entry, uint8_t* data);
// Makes the object the tracked object; the filters pick one of several places (kAnyPosition).
bool SpecFocusObjectAt(SpecEntry* entry, uint8_t* data, int32_t x_filter, int32_t y_filter);
bool SpecFocusObject(SpecEntry* entry, uint8_t* data);
// The periodic pass: runs the content procedures (kind word exactly 146) and notes which
// mouse-sensitive object the mouse is over (into the hit record); a hover highlight that the
// mouse has left is cleared and redrawn. Answers whether a hover object was found.
bool SpecUpdatePass();

// The standard handler of handler objects: the signed byte at the data address, 0 to 127, step 1.
int32_t SpecStdValueHandler(int32_t event, int32_t a, int32_t b, SpecEntry* entry, uint8_t* data);

} // namespace mizar::view
