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
    SpecEntry* found_group = nullptr;
    uint8_t* found_group_data = nullptr;
    // Focus move.
    int32_t ref_x = 0, ref_y = 0;
    uint16_t key = 0;
    int32_t best = 64000;
};
HitGlobals& Hits();
void ResetHits();

bool SpecHitTestAtPoint(int32_t x, int32_t y);
bool SpecHitTestAtMouse();
void SpecActivateHit(const PortState* copy);
int SpecMoveFocus(uint16_t key);

} // namespace mizar::view
