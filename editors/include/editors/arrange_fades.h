#pragma once
// Fades in the arrange: the fade tool's clicks and drags on audio region objects, the fade shapes
// drawn over a region's waveform, and the "Crossfade Edit" dialog of two adjacent regions.
// GUI thread.
#include <cstdint>
#include <string>

#include "song/arena.h"

namespace mizar::editors {

constexpr int kToolCrossfade = 43;
constexpr const char* kUndoCrossfadeEdit = "Crossfade Edit";

// Tool 43 on an object: selects it; on an audio region a held button drags fades (Alt clears the
// grabbed fades, Ctrl moves their curves up and down), a click opens the crossfade editor of the
// region and its neighbour on the clicked side. 1 when handled.
int ArrangeFadeToolClick(uint8_t* content, song::Addr event, int32_t x, int32_t y, int modifiers, int clicks);

// The drag itself: sets fades from the span between the click and the mouse while the button is
// held; one undo step "Crossfade Edit" when anything changed. 1 when the fades changed.
int FadeToolDrag(uint8_t* content, int32_t folder, song::Addr event, bool reset, int32_t mouse_x);

// The fade shapes of a region launch over its waveform area (x, y, width, height): `first_x` is
// where the region's first frame plays, in the port's colours.
void ArrangeDrawRegionFades(const uint8_t* content, song::Addr launch, int32_t first_x, int32_t x, int32_t y,
                            int32_t width, int32_t height);

// The "Crossfade Edit" dialog of `first` and the next region on its track: the crossfade's type,
// length, curve and offset, and the first region's fade-in. 1 when it opened.
int CrossfadeEditWindow(int32_t folder, song::Addr first);
enum class CrossfadeEditField { Type, Length, Curve, Offset, FadeIn, FadeInCurve };
// A field typed into the open dialog (the type as 0 fade-out .. 3 S-curves).
void CrossfadeEditSet(CrossfadeEditField field, int32_t value);
bool CrossfadeEditIsOpen();
bool SaveCrossfadeEditPicture(const std::string& path);
void CloseCrossfadeEditWindow();

} // namespace mizar::editors
