#pragma once
// Audition of a clicked or edited event through its sequence's track object, with the note-off
// the message dispatch sends at a deadline (or when the mouse button is let go). GUI thread.
#include <array>
#include <cstdint>

#include "song/arena.h"

namespace mizar::editors {

struct AuditionState {
    int32_t sequence = -1; // the sequence the route was made for; negative: route again next time
    int32_t object = -1;   // the track object the events go through
    bool note_pending = false;
    uint8_t status = 0, key = 0, release = 0;
    uint32_t deadline = 0;      // milliseconds of the tick count, compared as a difference
    bool until_release = false; // the note ends when the mouse button is let go
    // The event a value change left for the end of the update cycle.
    bool remembered = false;
    std::array<uint8_t, 18> copy{};
    int32_t remembered_sequence = 0;
    bool remembered_note_off = true;
    // Test hooks: the millisecond clock and whether a mouse button is down.
    uint32_t (*now_ms)() = nullptr;
    bool (*button_down)() = nullptr;
    uint32_t sent = 0; // events sent (note-offs too), for tests
};
AuditionState& Audition();
void ResetAudition();

// Auditions `event` of `sequence`: first ends a pending note; then sends the event unless it is
// none, a continuation unit, muted, a meta event 49, or the current window has MIDI Out off. A
// note ends at its deadline: 5 ms plus its duration, or when the button is let go with `hold`.
void PreviewClickedEvent(song::Addr event, int32_t sequence, bool hold = false);
// The note-off deadline of a note of `duration` time units (eightieths of a frame) from `now`.
uint32_t AuditionDeadline(uint32_t now, int64_t duration);
// Leaves a copy of a changed event for the end of the update cycle.
void AuditionRemember(song::Addr event, int32_t sequence, bool note_off);
// Run after each dispatch of messages: the due note-off and the remembered event.
void AuditionAfterDispatch();
// The editors' work after each dispatch: the audition's and the tempo map's delayed rebuild.
void EditorsAfterDispatch();
// Puts EditorsAfterDispatch behind the message dispatch.
void InstallAudition();

} // namespace mizar::editors
