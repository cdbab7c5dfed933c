/*
 * Changes, creates, quantizes, deletes, duplicates and selects the events of one sequence. An
 * event is one or more units of six bytes: a little-endian word with the position above the status
 * byte, then the value byte and the first data byte, whose top bit marks the event as selected.
 * Creating, quantizing, deleting and duplicating follow one order: check, set the undo text, ask
 * for the undo step, change the song, post a window message. An answer of 1 from the undo step
 * ends the call before the song model is asked to change anything. One shared state keeps the
 * templates for new events and the current run of value edits.
 */
#include "editors/event_edit.h"

#include "app/platform/alert.h"
#include "editors/audition.h"

#include "midifunctions/quantize.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <vector>

namespace mizar::editors {

namespace {

constexpr const char* kAlertFolder =
    "[1][Can't insert MIDI Events|into Folders.|Please create new Sequence!][EXIT]";
constexpr int kUndoSequence = 2;
constexpr uint32_t kSysExFollow = 16;

// The value goes before the first data byte: value 80 with first 60 is a note of pitch 60 and
// velocity 80.
void put(std::array<uint8_t, 6>& u, uint32_t word, uint8_t value, uint8_t first) {
    platform::put_le32(u.data(), word);
    u[4] = value, u[5] = first;
}

void fill_templates(EventEditState& s) {
    const uint32_t bar1 = uint32_t(song::ev::kBar1);
    // Slot n starts with status n << 4, channel 0, at bar 1 and without data; slots 0 to 6, 12 and
    // 13 keep this form.
    for (int n = 0; n < 16; ++n)
        put(s.templates[size_t(n)], bar1 | uint32_t(n << 4), 0, 0);
    put(s.templates[7], bar1 | 0x70, 0, 0x32);
    // The note sits in slot 8 with status 0x90, which leaves slot 9 for its length unit.
    put(s.templates[8], bar1 | 0x90, 80, 60);
    // A length unit holds 0x80 below minus the length in ticks x 256: 240 ticks.
    put(s.templates[9], 0xFFFF1080u, 0, 0);
    put(s.templates[10], bar1 | 0xA0, 0, 64);
    put(s.templates[11], bar1 | 0xB0, 127, 7);
    put(s.templates[14], bar1 | 0xE0, 64, 0);
    put(s.templates[15], bar1 | 0xF0, 0, 4);
    put(s.templates[kSysExFollow], 0x80000000u, 0x80, 0);
    s.filled = true;
}

EventEditState& state() {
    EventEditState& s = EventEdits();
    if (!s.filled) fill_templates(s);
    return s;
}

// Gives 0 when nothing is selected. Callers search again after a change, since an address taken
// earlier may no longer point at the same event.
song::Addr first_selected(int32_t sequence) {
    for (song::Addr e = song::FirstEventOfSequence(sequence); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if (song::UnitSelected(e)) return e;
    return 0;
}

// Stepping past either end of the quantize values restarts here.
constexpr int16_t kFirstQuantizeValue = -6;

void deselect_all(song::SongArena* s, int32_t sequence) {
    for (song::Addr e = song::FirstEventOfSequence(sequence); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if (s->contains(e + 5)) s->ptr(e)[5] &= 0x7F;
}

// A sequence can be edited when a song is open, its number is positive and its slot state is at
// most 1.
bool editable(int32_t sequence) {
    return song::CurrentSong() && sequence > 0 && song::SequenceSlotState(sequence) <= 1;
}

} // namespace

// Hands out the state as it stands, possibly with unfilled templates; FilledEventEdits fills them
// first.
EventEditState& EventEdits() {
    static EventEditState s;
    return s;
}

EventEditState& FilledEventEdits() {
    return state();
}

void ResetEventEdits() {
    EventEdits() = EventEditState{};
}

// Joins repeated edits of one field of one object into a single undo step. While the history
// counter is unchanged, the remembered answer is given again, a refusal included: 1 means do not
// edit, 0 means go on.
int EditValueChange(int field, int undo_type, int32_t object) {
    EventEditState& s = state();
    if (field == s.last_field && object == s.last_object && s.last_history == view::Undo().history_changes)
        return s.last_answer;
    view::SetPendingUndoText("Value Change");
    const int answer = view::MakeUndoStep(undo_type, object);
    s.last_field = field, s.last_object = object;
    s.last_answer = answer == 1 ? 1 : 0;
    // The counter is read after the step was made, so that the step's own entry does not end the
    // run it has just begun.
    s.last_history = view::Undo().history_changes;
    return s.last_answer;
}

// Adds amount to one field of the selected events. Gives -1 without a song, a selection or an undo
// step, otherwise the song model's count of changes.
int EditChangeSelection(int32_t sequence, int field, int32_t amount) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr first = s ? first_selected(sequence) : 0;
    if (!first) return -1;
    // A first-byte change on a note is a pitch change.
    const uint8_t status = song::UnitStatus(first);
    // Only the first selected event decides this: with status 0x93 in front, field 5 becomes 65
    // for the whole selection.
    if (field == 5 && (status & 0xF0) == 0x90) field = 65;
    if (EditValueChange(field, kUndoSequence, sequence) == 1) return -1;
    // The pitch is the first data byte to the song model; 65 only keeps its undo run apart.
    const int changed =
        song::ChangeEventValues(song::kTableSequences, sequence, amount, field == 65 ? 5 : field);
    // The kind's template repeats the value edited last.
    if (const song::Addr e = first_selected(sequence);
        e && song::UnitStatus(e) >= 0x80 && s->contains(e + 5)) {
        EventEditState& st = state();
        const size_t slot = size_t(song::UnitStatus(e) >> 4);
        // Notes share slot 8, so status 0x93 gives slot 9 and then 8.
        const size_t at = slot == 9 ? 8 : slot;
        // Only the value byte is taken over: after a note is edited to velocity 100, the next
        // created note has velocity 100 but still the template's pitch and channel.
        st.templates[at][4] = s->ptr(e)[4] & 0x7F;
        // A note's second unit holds its length; keeping it gives the next created note the same
        // length.
        if (at == 8 && song::HasEventLength(e) && s->contains(e + 11) &&
            song::IsContinuationWord(song::UnitWord(e + 6)))
            std::copy(s->ptr(e + 6), s->ptr(e + 6) + 6, st.templates[9].begin());
    }
    // Heard at the end of the update cycle; a position change is not.
    if (const song::Addr e = first_selected(sequence); e && field != 1)
        AuditionRemember(e, sequence, field == 6);
    // Moved events take their places in the list again.
    if (field == 1 && changed > 0) song::ValidateSequence(sequence);
    // Tells the windows what changed: 1 for the position, 4 for the value byte, 3 for the first
    // data byte whether or not it is a pitch, 0 for the rest.
    const int kind = field == 1 ? 1 : field == 4 ? 4 : (field == 5 || field == 65) ? 3 : 0;
    view::PostMsgToWindowValue(692, nullptr, sequence, kind);
    return changed;
}

// Builds an event from the template of its status nibble and gives its address, or 0 if the
// arguments are out of range, the sequence is a folder, or the undo step or insertion fails.
song::Addr EditCreateEvent(int32_t sequence, int nibble, int32_t position) {
    song::SongArena* s = song::CurrentSong();
    if (!s || sequence <= 0 || nibble < 0 || nibble > 15 || song::SequenceSlotState(sequence) > 1) return 0;
    if (song::IsFolder(song::kTableSequences, sequence)) {
        app::ShowAlert(1, kAlertFolder);
        return 0;
    }
    EventEditState& st = state();
    // Ends the run of value edits, so that the next one makes its own undo step.
    st.last_field = -1;
    // The old selection must go, because the last line finds the new event as the first selected
    // one.
    for (song::Addr e = song::FirstEventOfSequence(sequence); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        s->ptr(e)[5] &= 0x7F;
    view::SetPendingUndoText("Create Event");
    if (view::MakeUndoStep(kUndoSequence, sequence) == 1) return 0;
    if (nibble == 9) nibble = 8;
    uint8_t model[12];
    std::copy(st.templates[size_t(nibble)].begin(), st.templates[size_t(nibble)].end(), model);
    int units = 1;
    if (nibble == 8) std::copy(st.templates[9].begin(), st.templates[9].end(), model + 6), units = 2;
    if (nibble == 15)
        std::copy(st.templates[kSysExFollow].begin(), st.templates[kSysExFollow].end(), model + 6), units = 2;
    // The low byte is cleared to make room for the status: a position ending in 0x45 ends in 0x00
    // here.
    const int32_t at = std::max(position, song::ev::kBar1) & 0x7fffff00;
    platform::put_le32(model, uint32_t(at) | model[0]);
    model[5] |= 0x80; // the new event comes selected
    if (!song::InsertEventSorted(song::kTableSequences, sequence, at, model, units, 0)) return 0;
    view::PostMsgToWindow(564, nullptr, sequence);
    // The insertion may move the song's bytes: the new event is the one selected.
    return first_selected(sequence);
}

} // namespace mizar::editors

namespace mizar::editors {

// Codes of 0 and below are built-in values down to kQuantizeLastBuiltIn; positive codes are
// sequence numbers and need a sequence in that slot.
bool QuantizeValueExists(int32_t value) {
    if (value <= 0) return value >= midifunctions::kQuantizeLastBuiltIn;
    return song::SequenceSlotState(value) <= 1 && song::SequenceByNumber(value) != 0;
}

// Modes 1 and 2 step the value up or down before applying it, mode 3 applies 0 and leaves the
// caller's value alone, and other modes apply the value as given. Returns 0 when done and 1 when
// not.
int EditQuantize(int32_t sequence, int16_t* value, int mode) {
    if (!value || !editable(sequence)) return 1;
    int16_t v = *value;
    if (mode == 1 || mode == 2) {
        v = int16_t(v + (mode == 1 ? 1 : -1));
        // With sequences 1, 2 and 4 in use, a step up from 2 reaches the missing 3 and so goes to
        // -6.
        if (v < midifunctions::kQuantizeLastBuiltIn || (v > 0 && !QuantizeValueExists(v)))
            v = kFirstQuantizeValue;
        *value = v;
    }
    const int16_t applied = mode == 3 ? 0 : v;
    view::SetPendingUndoText("Quantize");
    if (view::MakeUndoStep(kUndoSequence, sequence) == 1) return 1;
    if (midifunctions::QuantizeSequenceEvents(sequence, applied, midifunctions::kQuantizeSelected) < 0)
        return 1;
    view::PostMsgToWindow(564, nullptr, sequence);
    return 0;
}

// Deletes the selected events together with the given one, if any; 0 as event means the selection
// alone.
int EditDeleteEvents(int32_t sequence, song::Addr event) {
    song::SongArena* s = song::CurrentSong();
    if (!editable(sequence)) return -1;
    state().last_field = -1;
    // A continuation unit is left unmarked, since it is only the tail of an event.
    if (event && s->contains(event + 5) && !song::IsContinuationWord(song::UnitWord(event)))
        s->ptr(event)[5] |= 0x80;
    // Checked before the undo step, so that deleting nothing leaves no step behind.
    if (!first_selected(sequence)) return -1;
    view::SetPendingUndoText("Delete");
    if (view::MakeUndoStep(kUndoSequence, sequence) == 1) return -1;
    const int deleted = song::DeleteSelectedEvents(song::kTableSequences, sequence, 1);
    view::PostMsgToWindow(564, nullptr, sequence);
    return deleted;
}

int EditDuplicate(int32_t sequence, int32_t position) {
    song::SongArena* s = song::CurrentSong();
    if (!editable(sequence)) return -1;
    if (song::IsFolder(song::kTableSequences, sequence)) {
        app::ShowAlert(1, kAlertFolder);
        return -1;
    }
    // The selection is taken out first: every insertion may move the song's bytes.
    struct Copy {
        int32_t position;
        std::vector<uint8_t> units;
    };
    std::vector<Copy> copies;
    for (song::Addr e = song::FirstEventOfSequence(sequence); e && !song::EventListEndsAt(e);) {
        const song::Addr next = song::NextEvent(e);
        // An address that does not advance, or bytes outside the song, end the walk instead of
        // looping or copying past the end.
        if (next <= e || !s->contains(next - 1)) break;
        if (song::UnitSelected(e))
            copies.push_back({int32_t(song::UnitWord(e) & 0x7fffff00u), {s->ptr(e), s->ptr(next)}});
        e = next;
    }
    // With nothing selected, one note is created at kBar1 and position plays no part.
    if (copies.empty()) return EditCreateEvent(sequence, 8, song::ev::kBar1) ? 1 : -1;
    state().last_field = -1;
    view::SetPendingUndoText("Duplicate");
    if (view::MakeUndoStep(kUndoSequence, sequence) == 1) return -1;
    deselect_all(s, sequence);
    // All copies move by the distance of the first, so their spacing stays: events at p and p +
    // 0xF000 land at the target and 0xF000 after it. The sum is 64 bits wide so that it cannot
    // overflow before the clamp.
    const int64_t delta = int64_t(std::max(position, song::ev::kBar1) & 0x7fffff00) - copies.front().position;
    int made = 0;
    for (Copy& c : copies) {
        const int64_t at =
            std::clamp<int64_t>(c.position + delta, song::ev::kMinPosition, song::ev::kMaxPosition);
        const int32_t pos = int32_t(at) & 0x7fffff00;
        platform::put_le32(c.units.data(), uint32_t(pos) | c.units[0]);
        c.units[5] |= 0x80;
        // A copy that cannot be inserted is not counted, and the remaining ones are still tried.
        if (song::InsertEventSorted(song::kTableSequences, sequence, pos, c.units.data(),
                                    int(c.units.size() / 6), 0))
            ++made;
    }
    view::PostMsgToWindow(564, nullptr, sequence);
    return made;
}

} // namespace mizar::editors

namespace mizar::editors {

namespace {

bool channel_event(uint8_t status) {
    return status >= 0x80 && status < 0xF0;
}

// Whether `e` matches the selected event `s` for the selection functions (0 equal, 1 similar,
// 2 equal channels).
bool matches(song::Addr e, song::Addr s, int kind) {
    const uint8_t a = song::UnitStatus(e), b = song::UnitStatus(s);
    // System events have no channel, so they never match here.
    if (kind == 2) return channel_event(a) && channel_event(b) && (a & 0x0F) == (b & 0x0F);
    // Channel events go by kind; the others by their status.
    const bool channel = channel_event(a) && channel_event(b);
    // Channels are ignored: 0x90 and 0x93 are the same kind, while statuses from 0xF0 up must be
    // identical.
    if (channel ? (a & 0xF0) != (b & 0xF0) : a != b) return false;
    const uint8_t nibble = a & 0xF0;
    const bool numbered = nibble == 0xA0 || nibble == 0xB0; // poly pressure and controllers
    // Any note is similar to any other, but controller 7 is similar only to controller 7.
    if (kind == 1) return !channel || !numbered || song::UnitData1(e) == song::UnitData1(s);
    // Equal: the same number, and outside notes the same value too.
    if (song::UnitData1(e) != song::UnitData1(s)) return false;
    // Notes of pitch 60 are equal at velocities 80 and 100; controller 7 at 100 and at 127 is not.
    return (channel && (nibble == 0x80 || nibble == 0x90)) || song::UnitData2(e) == song::UnitData2(s);
}

} // namespace

// Adds the matching events to the selection and gives the number added. The collected addresses
// stay good during the second walk because it only sets a flag bit.
int SelectSimilarEvents(int32_t sequence, int kind) {
    song::SongArena* s = song::CurrentSong();
    if (!s || kind < 0 || kind > 2 || sequence <= 0) return 0;
    const song::Addr list = song::FirstEventOfSequence(sequence);
    if (!list) return 0;
    std::vector<song::Addr> selected;
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitSelected(e)) selected.push_back(e);
    if (selected.empty()) return 0;
    int changed = 0;
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (song::UnitSelected(e) || !s->contains(e + 5)) continue;
        if (std::any_of(selected.begin(), selected.end(), [&](song::Addr x) { return matches(e, x, kind); }))
            s->ptr(e)[5] |= 0x80, ++changed;
    }
    if (changed) view::PostMsgToWindow(563, nullptr, sequence);
    return changed;
}

} // namespace mizar::editors
