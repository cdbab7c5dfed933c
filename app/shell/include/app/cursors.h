#pragma once
// The mouse-cursor service: shapes by number, the system's and the program's own images, and
// the wait cursor for slow work. GUI thread only.
#include <cstdint>

namespace mizar::app {

// A built-in cursor image: 32 rows of 32 bits each for the image (the AND plane) and the mask.
struct CursorImage {
    int16_t hot_x;
    int16_t hot_y;
    uint32_t image[32];
    uint32_t mask[32];
};

// Below 65,536: a shape number (0 arrow, 7 four-way, 8 text beam, 15 cross, 20 north-south,
// 21 and 39 west-east, other 1-48 the program's images, 49 and up a system cursor number); from
// 65,536 on: the address of a CursorImage, built, set and destroyed at the next change.
void SetCursorShape(uintptr_t shape);
void SetCursorById(uintptr_t shape);
void SetArrowCursor();
void SetWaitCursor();
void SetCrossCursor();
void SetSizeAllCursor();
void SetOpenHandCursor();
void SetClosedHandCursor();
void SetPointingHandCursor();
void SetLeftHandCursor();
void SetRightHandCursor();
void SetSpeakerCursor();
void SetLockCursor();
// Called by long operations: shows the wait cursor once 250 ms passed since the last message.
void ShowWaitCursorIfSlow();
// Called for every message: notes the time and sets a pending shape again.
void ResetCursorTimer();
uintptr_t CurrentCursorShape();
// Negative while Escape is held.
int16_t IsEscapeKeyDown();
// The system cursor number shown now (0 for one of the program's images).
int ShownSystemCursor();
// Destroys every cursor built (at exit).
void ReleaseCursors();

// The image of a built-in shape, null when the shape has none.
const CursorImage* BuiltInCursorImage(int shape);

} // namespace mizar::app
