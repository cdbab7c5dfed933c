// MIDI input into the active editor: values, step input and the object list's learn.
#include "editors/editor_midi_input.h"

#include "app/window_record.h"
#include "editors/editor_link.h"
#include "editors/event_edit.h"
#include "editors/event_list_window.h"
#include "editors/send_events.h"
#include "editors/step_input_keyboard.h"
#include "midiengine/midi_input.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/song_position.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"

#include <algorithm>

namespace mizar::editors {

namespace {

// Drains the MIDI input monitor and turns what was played into edits of the content's sequence.
// EditorMidiInput is the entry: with the step keyboard window open, notes go there; otherwise the
// content's link flags choose between overwriting selected events, step input and the object
// list's learn. Step input keeps its state in the one StepInput object, so a key pressed in one
// call can be released in a later one. StepInputKey serves the event list from typed keys,
// changing the division or moving the position. Positions count 256 units to a tick, which leaves
// the low byte of an event's first word for its status.
constexpr uint16_t kEventListType = 8321, kObjectListType = 151;
constexpr uint8_t kSustain = 64;
constexpr int kFieldValue = 4, kUndoValues = 2;
constexpr uint8_t kRoland = 0x41, kYamaha = 0x43, kYamahaSecond = 0x7E;

song::SongArena* S() {
    return song::CurrentSong();
}

// A note-on with value 0 counts as a release, as MIDI allows, so both forms end a held key in step
// input and neither overwrites values.
bool is_note_off(uint8_t status, uint8_t value) {
    return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && value == 0);
}

// The floor of one tick keeps a step from being empty, which would leave the position standing
// still. With step_ticks at 240 the result is 240 * 256 = 61440 units.
int32_t step_units() {
    return std::max<int32_t>(StepInput().step_ticks, 1) * 256;
}

void reset_held() {
    StepInput().held = 0;
}

// Moves the song position forward by a step and lets go of the sequence's selection.
void advance(int32_t sequence) {
    const int32_t position = int32_t(song::HeaderU32(S(), song::hdr::kSongPosition));
    song::SetSongPosition(position + step_units(), false);
    StepInput().last_step = step_units();
    for (song::Addr e = song::FirstEventOfSequence(sequence); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        S()->ptr(e)[5] &= 0x7F;
}

// "MIDI In sets values": the selected events of the incoming kind take its value (a note its key
// too); note-offs are left out and one undo step serves the whole input.
bool set_values(int32_t sequence, uint8_t status, uint8_t data1, uint8_t value, bool* undo_open) {
    // System messages are dropped here because the comparison below looks at the upper four bits
    // only, which hold no channel for them.
    if (is_note_off(status, value) || status >= 0xF0) return false;
    song::SongArena* s = S();
    bool changed = false;
    for (song::Addr e = song::FirstEventOfSequence(sequence); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        // Channel and controller number are not compared: a controller 7 message with value 100
        // sets every selected controller event to 100, whatever its number.
        if (!song::UnitSelected(e) || (song::UnitStatus(e) & 0xF0) != (status & 0xF0)) continue;
        // The undo step is taken when the first matching event turns up, so input that matches
        // nothing leaves none behind. The caller owns the flag and passes it in again for later
        // units, and a result of 1 stops before anything was written.
        if (!*undo_open) {
            if (EditValueChange(kFieldValue, kUndoValues, sequence) == 1) return false;
            *undo_open = true;
        }
        uint8_t* p = s->ptr(e);
        p[4] = value & 0x7F;
        // Bit 7 of this byte is the selection mark that advance clears, so it is kept while the
        // key is replaced; otherwise the note would drop out of the selection and miss the next
        // value.
        if ((status & 0xF0) == 0x90) p[5] = uint8_t((p[5] & 0x80) | (data1 & 0x7F));
        changed = true;
    }
    return changed;
}

// The object list learns the checksum of the first SysEx it hears, then MIDI In goes off.
void learn(uint8_t* c, const uint8_t* unit) {
    const int32_t object = view::ContentSubject(c);
    const song::Addr a = object >= 0 ? song::EnvObjectByNumber(object) : 0;
    if (a && S()->contains(a + kFaderChecksum) && unit[0] == 0xF0) {
        uint8_t* o = S()->ptr(a);
        // In a SysEx head the first byte after the status sits at offset 5 and the second at
        // offset 4, the same places as data1 and value of a short event.
        const uint8_t maker = unit[5] & 0x7F, second = unit[4] & 0x7F;
        if (maker == kRoland) o[kFaderChecksum] = 1;
        if (maker == kYamaha && second == kYamahaSecond) o[kFaderChecksum] = 2;
    }
    // Both links go off whatever the unit was, so the learn ends after a single head even when the
    // object number was invalid or no checksum kind was recognised.
    c[view::content::kLinks] &= uint8_t(~(link::kMidiIn | link::kMidiInSetsValues));
    midi::InputMonitorTake(midi::kTakeEmpty, nullptr);
    view::PostMsgToWindow(523, nullptr, object);
}

} // namespace

StepInputState& StepInput() {
    static StepInputState s;
    return s;
}

// The whole state is replaced, so the step length and the count of inserted notes return to their
// defaults along with the held keys.
void ResetStepInput() {
    StepInput() = StepInputState{};
}

bool StepInputEvent(int32_t n, uint8_t status, uint8_t data1, uint8_t value) {
    StepInputState& st = StepInput();
    // Refused input also forgets the held keys. A release that arrives later then finds a count of
    // 0 and cannot push the position on by a step.
    if (!S() || n <= 0 || song::SequenceSlotState(n) > 1 || song::IsSequenceFolder(n) ||
        midi::TransportPlaying()) {
        reset_held();
        return false;
    }
    // Input before the sequence's start begins at its start.
    if (const int32_t relative = EventListSongPositionInSequence(n); relative < song::ev::kBar1) {
        const int32_t position = int32_t(song::HeaderU32(S(), song::hdr::kSongPosition));
        song::SetSongPosition(position + (song::ev::kBar1 - relative), false);
    }
    const uint8_t kind = status & 0xF0;
    if (is_note_off(status, value)) {
        // The position moves only when the last key of a chord is released. Three keys down give a
        // count of 3; the releases take it to 2, then 1, and the third one advances, so all three
        // notes were inserted at the same place.
        if (st.held <= 1) {
            // The last key up: one step on (a count already at 0 only resets).
            if (st.held == 1) advance(n);
            reset_held();
        } else {
            --st.held;
        }
        return true;
    }
    if (kind == 0xB0 && data1 == kSustain && value > 0) {
        advance(n); // a rest
        return true;
    }
    if (kind != 0x90) return true;
    if (st.held < 255) ++st.held;
    // Clearing the low byte leaves whole ticks and makes room for the status, which is ORed into
    // the same word two lines on.
    const int32_t at = std::max(EventListSongPositionInSequence(n), song::ev::kBar1) & 0x7fffff00;
    uint8_t image[12] = {};
    platform::put_le32(image, uint32_t(at) | status);
    image[4] = value & 0x7F;
    image[5] = data1 & 0x7F;
    // The length is stored as 0x80 minus the step. For a step of 61440 units (0xF000) that gives
    // 0xFFFF1080, written from byte 6 on as 80 10 FF FF; the low byte stays 0x80 because a step is
    // a whole number of ticks.
    platform::put_le32(image + 6, uint32_t(0x80 - step_units()) | 0x80u);
    if (song::InsertEventSorted(song::kTableSequences, n, at, image, 2, 0)) ++st.inserted;
    return true;
}

namespace {

constexpr uint32_t kHeaderDivision = 240, kHeaderDivisionCopy = 622;
constexpr int kMostDivision = 12;
constexpr int kGridBarUp = 0x801, kGridBeatUp = 0x802;
constexpr int kFieldLength = 6;

void set_division(int code) {
    // Going past either end stays there: 'e' at code 12 and 'r' at code 0 leave the division as it
    // is, yet still write it and post the messages.
    code = std::clamp(code, 0, kMostDivision);
    S()->data()[kHeaderDivision] = uint8_t(code);
    S()->data()[kHeaderDivisionCopy] = uint8_t(code);
    view::SetDivisionFromSong();
    view::PostSongMsg(1026);
    view::PostSongMsg(1046);
}

// Moves the song position on by `distance` units; the selected notes grow by as much.
void move_and_lengthen(int32_t n, int32_t distance) {
    if (distance <= 0) return;
    const int32_t position = int32_t(song::HeaderU32(S(), song::hdr::kSongPosition));
    song::SetSongPosition(position + distance, false);
    // Positions are in units while the length change is given in ticks, hence the shift: 61440 >>
    // 8 = 240.
    if (song::CountSelectedEvents(song::kTableSequences, n) > 0)
        song::ChangeEventValues(song::kTableSequences, n, distance >> 8, kFieldLength);
    view::PostMsgToWindow(564, nullptr, n);
}

// "b": the events of the last step go and the position steps back.
void take_back_step(int32_t n) {
    const int32_t step = step_units();
    const int32_t to = EventListSongPositionInSequence(n), from = to - step;
    int marked = 0;
    for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        const int32_t p = int32_t(song::UnitWord(e) & 0x7fffff00u);
        const bool inside = p >= from && p < to;
        // Every event is rewritten, marked or unmarked, because the delete below works on the
        // selection and would otherwise take events the user had selected elsewhere. The window is
        // half open: an event exactly at the current position stays.
        S()->ptr(e)[5] = uint8_t(inside ? S()->ptr(e)[5] | 0x80 : S()->ptr(e)[5] & 0x7F);
        marked += inside;
    }
    if (marked) song::DeleteSelectedEvents(song::kTableSequences, n, 1);
    const int32_t position = int32_t(song::HeaderU32(S(), song::hdr::kSongPosition));
    // The position goes back even when the step held no events, so a rest can be undone too, but
    // it stops at bar 1.
    song::SetSongPosition(std::max(position - step, song::ev::kBar1), false);
    view::PostMsgToWindow(564, nullptr, n);
}

} // namespace

// The result tells whether the key was used. False means that the window is not an event list with
// MIDI In on, that its subject is no plain sequence, or that the key has no meaning here.
bool StepInputKey(uint8_t* c, char key) {
    if (!c || !S() || !(WindowLinks(c) & link::kMidiIn) || view::ContentType(c) != kEventListType)
        return false;
    const int32_t n = view::ContentSubject(c);
    if (n <= 0 || song::IsSequenceFolder(n)) return false;
    const int division = S()->data()[kHeaderDivision];
    switch (key) {
    case 'a':
        set_division(3);
        return true;
    case 's':
        set_division(5);
        return true;
    case 'd':
        set_division(7);
        return true;
    case 'q':
        set_division(9);
        return true;
    case 'w':
        set_division(11);
        return true;
    case 'e':
        set_division(division + 1);
        return true;
    case 'r':
        set_division(division - 1);
        return true;
    case 'b':
        take_back_step(n);
        return true;
    case '\t':
    case ' ':
        move_and_lengthen(n, step_units());
        return true;
    case 'm':
    case 'n': {
        // The search starts one tick past the position, so that a position already on a bar or
        // beat line goes on to the next one instead of staying put.
        const int32_t position = int32_t(song::HeaderU32(S(), song::hdr::kSongPosition));
        const int32_t to = int32_t(midi::SnapTransportPosition(midi::SongPosition(position + 256),
                                                               key == 'm' ? kGridBarUp : kGridBeatUp));
        move_and_lengthen(n, to - position);
        return true;
    }
    default:
        return false;
    }
}

// Returns how many units were taken from the monitor, continuation words included, so a result
// above 0 does not mean that the song changed. A null content stands for that of the active
// window.
int EditorMidiInput(uint8_t* c) {
    if (!c) {
        view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
        c = w ? w->content() : nullptr;
    }
    if (!c || !S()) return 0;
    // While the keyboard window is open, played notes are entered there.
    if (StepInputWindowOpen()) {
        uint8_t unit[6];
        int taken = 0;
        while (midi::InputMonitorTake(1, unit)) {
            ++taken;
            if (song::IsContinuationWord(platform::le32(unit))) continue;
            if ((unit[0] & 0xF0) == 0x90 && (unit[4] & 0x7F)) {
                // The velocity goes into the keyboard's state before the call, since
                // StepPlayedNote itself receives only the status and the key.
                StepKeyboard().velocity = uint8_t(unit[4] & 0x7F);
                StepPlayedNote(unit[0], unit[5] & 0x7F);
            }
        }
        return taken;
    }
    const uint8_t links = WindowLinks(c);
    const uint16_t type = view::ContentType(c);
    const int32_t n = view::ContentSubject(c);
    const bool values = links & link::kMidiInSetsValues;
    const bool steps = (links & link::kMidiIn) && (type == kEventListType || type == kObjectListType);
    if (!values && !steps) return 0;
    uint8_t unit[6];
    int taken = 0, inserted_before = StepInput().inserted;
    bool undo_open = false, changed = false;
    while (midi::InputMonitorTake(1, unit)) {
        ++taken;
        // SysEx pieces follow their head: only heads and short events are read here.
        if (song::IsContinuationWord(platform::le32(unit))) continue;
        const uint8_t status = unit[0], data1 = unit[5] & 0x7F, value = unit[4] & 0x7F;
        if (type == kObjectListType && steps) {
            learn(c, unit);
            return taken;
        }
        // Setting values wins over step input: with both links on, the loop continues here and no
        // note is inserted.
        if (values) {
            changed |= set_values(n, status, data1, value, &undo_open);
            continue;
        }
        if (!StepInputEvent(n, status, data1, value)) {
            midi::InputMonitorTake(midi::kTakeEmpty, nullptr);
            break;
        }
    }
    // Redraw messages wait until the monitor is drained, so a burst of input posts one for changed
    // values and one for insertions rather than one per event.
    if (changed) view::PostMsgToWindow(73, nullptr, n);
    if (StepInput().inserted != inserted_before) view::PostMsgToWindow(73, nullptr, n);
    return taken;
}

} // namespace mizar::editors
