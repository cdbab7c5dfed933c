#pragma once
// The event list's panel tools beside the row clicks: the quantize selector (a click applies the
// shown value, a press-and-hold chooses one from the value list), and the solo and marker tools
// that play from a clicked event while the button is held. GUI thread, current song.
#include <cstddef>
#include <cstdint>

#include "song/arena.h"

namespace mizar::editors {

// The quantize selector of a list or matrix panel whose value is the i16 at `value_offset` of
// the content: Ctrl applies 0 once and keeps the shown value; a press-and-hold pops up the value
// list at the mouse and applies the chosen value (which the selector then shows); a click
// applies the shown value. Answers the value applied, or INT32_MIN when none was.
int32_t QuantizeSelectorClick(uint8_t* content, size_t value_offset, int32_t sequence, int modifiers);

// The solo tool on a row's event: the song plays from the event with solo on while the button is
// held; then the solo mode and, when it stood, the stopped song come back.
bool EventListSoloTool(uint8_t* content, song::Addr event);
// The marker tool (without Shift and Ctrl): a marker event locates the song to itself and sets the
// song's end mark to the marker's end until the tool is let go; Catch is let go; a press-and-hold
// plays the song (up to the marker's end) while the button stays down (not as a sync slave).
bool EventListMarkerTool(uint8_t* content, song::Addr event, int modifiers);

// The song position of an event of the list's sequence.
int32_t EventListEventSongPosition(const uint8_t* content, song::Addr event);

} // namespace mizar::editors
