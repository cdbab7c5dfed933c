// Audition of single events from the editors.
#include "editors/audition.h"

#include "app/mouse_input.h"
#include "editors/editor_link.h"
#include "editors/editor_midi_input.h"
#include "editors/send_events.h"
#include "editors/tempo_edit.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"

#include <algorithm>
#include <cstring>

namespace mizar::editors {

namespace {

// Previews one event at a time through a track object and tracks at most one sounding note, all in
// the single state behind Audition(). PreviewClickedEvent ends the earlier note, picks the route,
// sends the event and notes how its note-off falls due: at a deadline or when the mouse button
// comes up. AuditionRemember only stores an event's bytes. AuditionAfterDispatch, hooked in by
// InstallAudition, must keep being called, because it sends the due note-off and plays the
// remembered event.
constexpr uint8_t kMutedValue = 0x80, kUnplayedLength = 0xFE, kMetaStatus = 0x70, kMetaSilent = 49;
constexpr uint32_t kDeadlineMargin = 5;

uint32_t now() {
    return Audition().now_ms ? Audition().now_ms() : platform::TickCount();
}

bool button_down() {
    return Audition().button_down ? Audition().button_down() : app::StillDown();
}

void send(int status, int key, int value) {
    AuditionState& a = Audition();
    // A positive length: the sender adds no note-off of its own, the deadline sends it.
    SendEventThroughObject(a.object, 0, 0, nullptr, status, key, value, 1);
    ++a.sent;
}

// Does nothing when no note is pending, so callers need not check first. The pending fields are
// cleared before the note-off is sent.
void end_pending_note() {
    AuditionState& a = Audition();
    if (!a.note_pending) return;
    a.note_pending = false;
    a.deadline = 0;
    a.until_release = false;
    // Bit 7 of the release value picks the form of the note-off. Status 0x93 with release 0x40
    // sends 0x83 with value 0x40; with release 0xC0 it sends 0x93 with value 0.
    if (a.release & 0x80)
        send(0x90 | (a.status & 0x0F), a.key, 0);
    else
        send(0x80 | (a.status & 0x0F), a.key, a.release);
}

// The route: the track object of the sequence, taken again when the sequence changes.
void route_to(int32_t sequence) {
    AuditionState& a = Audition();
    // The same sequence keeps its cached object; a negative number is worked out again each time
    // and ends at object -1.
    if (sequence == a.sequence && sequence >= 0) return;
    if (sequence > 0 && song::IsSequenceFolder(sequence)) return;
    song::SongArena* s = song::CurrentSong();
    const song::Addr h = sequence > 0 ? song::SequenceByNumber(sequence) : 0;
    // Runs before the object is replaced, while the state still holds the old route.
    if (SendEvents().drain) SendEvents().drain();
    a.object = h && s->contains(h + song::seq::kTrackObject + 1)
                   ? int32_t(platform::le16(s->ptr(h + song::seq::kTrackObject)))
                   : -1;
    a.sequence = sequence;
}

bool current_window_sends() {
    const uint8_t* c = view::CurrentContent();
    return c && (WindowLinks(c) & link::kMidiOut);
}

} // namespace

AuditionState& Audition() {
    static AuditionState s;
    return s;
}

void ResetAudition() {
    Audition() = AuditionState{};
}

// Rounds to the nearest millisecond and adds the margin. With 2000 units per second the rate is
// 2000000, so a duration of 2000 gives 1000 ms and the deadline is from + 1005. A negative
// duration counts as 0, and a rate of 0 or less leaves only the margin.
uint32_t AuditionDeadline(uint32_t from, int64_t duration) {
    // Time units are eightieths of a frame: milliseconds through the song's frame rate.
    const int64_t per_second_x1000 = view::BitsPerSecondX1000(view::FrameRateType());
    const int64_t ms =
        per_second_x1000 > 0
            ? (std::max<int64_t>(duration, 0) * 1000000 + per_second_x1000 / 2) / per_second_x1000
            : 0;
    return from + kDeadlineMargin + uint32_t(std::min<int64_t>(ms, 0x7FFFFFFF));
}

void PreviewClickedEvent(song::Addr event, int32_t sequence, bool hold) {
    AuditionState& a = Audition();
    // Comes before every check, so a click on an event that is itself not played still ends the
    // earlier note.
    end_pending_note();
    song::SongArena* s = song::CurrentSong();
    if (!event || !s || !s->contains(event + 5)) return;
    if (song::IsContinuationWord(song::UnitWord(event))) return;
    const uint8_t* e = s->ptr(event);
    const uint8_t status = e[0], key = e[5] & 0x7F, value = e[4];
    if ((value & kMutedValue) || !current_window_sends()) return;
    if ((status & 0xF0) == kMetaStatus && key == kMetaSilent) return;
    route_to(sequence);
    if (sequence < 0) a.sequence = -1;
    if (a.object < 0) return;
    const int kind = status & 0xF0;
    if (kind == 0xF0) {
        SendEventThroughObject(a.object, 0, 0, e, 0, 0, 0, 0);
        ++a.sent;
        return;
    }
    if (kind == 0x90 && value > 0) {
        // The second six-byte unit belongs to this note only if it is a continuation. Its byte 0
        // can mark the note as not to be played, and its byte 4 is the release value; without it
        // the release is 0.
        const song::Addr length_unit = event + 6;
        if (s->contains(length_unit + 5) && song::IsContinuationWord(song::UnitWord(length_unit))) {
            const uint8_t* l = s->ptr(length_unit);
            if (l[0] == kUnplayedLength) return;
            a.release = l[4];
        } else {
            a.release = 0;
        }
        a.note_pending = true;
        a.status = status, a.key = key;
        // With hold set, the deadline is still computed but AuditionAfterDispatch looks at the
        // button instead.
        a.until_release = hold;
        a.deadline = AuditionDeadline(now(), view::EventTimeSpan(event));
    }
    send(status, key, value);
}

void AuditionRemember(song::Addr event, int32_t sequence, bool note_off) {
    AuditionState& a = Audition();
    song::SongArena* s = song::CurrentSong();
    if (!s || !event || !s->contains(event + 5)) return;
    a.copy.fill(0);
    const size_t units = s->contains(event + 11) ? 2 : 1;
    std::memcpy(a.copy.data(), s->ptr(event), 6 * units);
    // A following unit that is no continuation is another event, so its bytes are wiped from the
    // copy.
    if (units == 2 && !song::IsContinuationWord(platform::le32(a.copy.data() + 6)))
        std::memset(a.copy.data() + 6, 0, 6);
    a.remembered = true;
    a.remembered_sequence = sequence;
    a.remembered_note_off = note_off;
}

void AuditionAfterDispatch() {
    AuditionState& a = Audition();
    if (a.note_pending) {
        // The signed difference survives the wrap of the 32-bit clock: deadline 3 with the clock
        // at 0xFFFFFFFE gives -5, which is not yet due.
        const bool due = a.until_release ? !button_down() : int32_t(now() - a.deadline) >= 0;
        if (due) end_pending_note();
    }
    if (a.remembered && view::MessageQueue().tracking == 0 && !button_down()) {
        // Cleared before the search, so an event that is no longer in the list is dropped and not
        // looked for on each later pass.
        a.remembered = false;
        // The copy plays from where its event is: the song may have moved since.
        song::SongArena* s = song::CurrentSong();
        const song::Addr list = s ? song::FirstEventOfSequence(a.remembered_sequence) : 0;
        song::Addr e = list;
        // Only the first six bytes are compared, so of two events with equal first units the
        // earlier one is played.
        for (; e && !song::EventListEndsAt(e); e = song::NextEvent(e))
            if (std::memcmp(s->ptr(e), a.copy.data(), 6) == 0) break;
        if (e && !song::EventListEndsAt(e)) {
            PreviewClickedEvent(e, a.remembered_sequence, false);
            // The button is already up here, so a later pass ends the note as soon as it finds the
            // button up, without waiting for the deadline.
            if (!a.remembered_note_off && a.note_pending) a.until_release = true;
        }
    }
}

void EditorsAfterDispatch() {
    AuditionAfterDispatch();
    TempoListIdle();
    EditorMidiInput();
}

void InstallAudition() {
    // An already installed job is left in place, and a repeated call changes nothing.
    view::MessageServices& services = view::MessageQueue().services;
    if (!services.after_dispatch_jobs_extra) services.after_dispatch_jobs_extra = EditorsAfterDispatch;
}

} // namespace mizar::editors
