// Selection steps of the editors and Select All Following.
#include "editors/editor_select_steps.h"

#include "app/window_record.h"
#include "editors/audition.h"
#include "editors/editor_link.h"
#include "editors/editor_shared_commands.h"
#include "editors/event_list_window.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

#include <algorithm>
#include <vector>

namespace mizar::editors {

namespace {

using song::Addr;

constexpr int kMessageSelection = 563;

// Where the toggles stand: the event they started from, the last one they changed and the
// direction the selection grew in (0: not grown).
struct ToggleState {
    // Sequence 0 stands for no run: subject_of yields positive numbers for a usable subject, so a
    // default state matches none and the next toggle starts afresh.
    int32_t sequence = 0;
    Addr anchor = 0, cursor = 0;
    int direction = 0;
};
// One state is shared by all editor windows, so a toggle in another sequence ends the run begun in
// the first.
ToggleState& toggles() {
    static ToggleState t;
    return t;
}

song::SongArena* S() {
    return song::CurrentSong();
}

// Returns 0 for null content, no song, or a number without a usable sequence, so callers need just
// one test before they touch the song.
int32_t subject_of(const uint8_t* c) {
    const int32_t n = c ? view::ContentSubject(c) : 0;
    return S() && n > 0 && song::SequenceSlotState(n) <= 1 && song::SequenceByNumber(n) ? n : 0;
}

// The addresses are a snapshot: the steps flip flags in place, so the indexes stay valid for the
// length of one command.
std::vector<Addr> events_of(int32_t n) {
    std::vector<Addr> out;
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        out.push_back(e);
    return out;
}

// Byte 5 also carries other bits of the event, so the flag alone is set or cleared.
void select(Addr e, bool on) {
    uint8_t* u = S()->ptr(e);
    u[5] = uint8_t(on ? (u[5] | song::ev::kSelected) : (u[5] & ~song::ev::kSelected));
}

uint8_t* active_content() {
    view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
    return w ? w->content() : view::CurrentContent();
}

// Bits 0x100 and 0x200 are queries and must not change the selection; without them the low byte
// picks the step, 6 being Select All Following.
int step_handler(int parameter) {
    if (parameter & 0x300) return (parameter & 0x100) && active_content() ? 1 : 0;
    if ((parameter & 0xFF) == 6) return SelectAllFollowing(active_content());
    return SelectStepCommand(active_content(), SelectStep(parameter & 0xFF)) != 0;
}

} // namespace

void ResetSelectSteps() {
    toggles() = {};
}

// Returns the event stepped to, or 0 when nothing was done. Toggle steps grow or shrink the
// selection by one event; the others replace it with a single event.
Addr SelectStepCommand(uint8_t* c, SelectStep step) {
    const int32_t n = subject_of(c);
    if (!n) return 0;
    const std::vector<Addr> events = events_of(n);
    if (events.empty()) return 0;
    const auto index_of = [&](Addr e) {
        const auto it = std::find(events.begin(), events.end(), e);
        return it == events.end() ? -1 : int(it - events.begin());
    };
    int first = -1, last = -1;
    for (size_t i = 0; i < events.size(); ++i)
        if (song::UnitSelected(events[i])) {
            if (first < 0) first = int(i);
            last = int(i);
        }
    ToggleState& t = toggles();
    Addr target = 0;
    if (step == SelectStep::TogglePrevious || step == SelectStep::ToggleNext) {
        const int d = step == SelectStep::ToggleNext ? 1 : -1;
        // The remembered run holds only while its cursor is still in this sequence's list and
        // still selected; a click or an edit elsewhere makes it stale.
        if (t.sequence != n || index_of(t.cursor) < 0 || !song::UnitSelected(t.cursor)) {
            // A fresh start from the selection's end (its start going back).
            t = {n, 0, 0, 0};
            // With nothing selected this gives -1 or the list size, both out of range, so anchor
            // and cursor become 0 and the step below takes the first or last event.
            const int from = first < 0 ? (d > 0 ? -1 : int(events.size())) : (d > 0 ? last : first);
            t.anchor = t.cursor = from >= 0 && from < int(events.size()) ? events[size_t(from)] : 0;
        }
        const int at = index_of(t.cursor);
        // Example: from event 3, two steps forward select 4 and 5. Stepping back deselects 5, then
        // 4, which brings the cursor to the anchor and clears the direction; one more step back
        // selects 2.
        if (t.direction == -d && t.cursor != t.anchor) {
            // Going back the way the selection grew: the end shrinks.
            select(t.cursor, false);
            t.cursor = events[size_t(at + d)];
            if (t.cursor == t.anchor) t.direction = 0;
            target = t.cursor;
        } else {
            const int next = t.cursor ? at + d : (d > 0 ? 0 : int(events.size()) - 1);
            if (next < 0 || next >= int(events.size())) return 0;
            target = events[size_t(next)];
            select(target, !song::UnitSelected(target));
            if (!t.anchor) t.anchor = target;
            t.cursor = target;
            t.direction = d;
        }
    } else {
        int i = 0;
        switch (step) {
        case SelectStep::First:
            i = 0;
            break;
        case SelectStep::Last:
            i = int(events.size()) - 1;
            break;
        case SelectStep::Previous:
        default: {
            // The event list skips the kinds its filter hides.
            const int d = step == SelectStep::Previous ? -1 : 1;
            const int size = int(events.size());
            // Steps count from the first selected event even if several are selected: with 2 to 5
            // selected, Next goes to 3.
            i = first < 0 ? (d > 0 ? 0 : size - 1) : first + d;
            while (i >= 0 && i < size && EventListHidesStatus(c, song::UnitStatus(events[size_t(i)])))
                i += d;
            if (i < 0 || i >= size) {
                if (first < 0) return 0;
                i = first; // nothing further: the selection stays
            }
            break;
        }
        }
        target = events[size_t(i)];
        song::DeselectAllEvents(song::FirstEventOfSequence(n));
        select(target, true);
        // The single event becomes the anchor, so a following toggle grows from it.
        t = {n, target, target, 0};
    }
    SetWindowCatch(c, false);
    PreviewClickedEvent(target, n);
    view::PostMsgToWindow(kMessageSelection, nullptr, n);
    return target;
}

// Adds to the selection from the first selected event's position on, and returns how many events
// lie there, those already selected included. Events at exactly that position count too.
int SelectAllFollowing(uint8_t* c) {
    const int32_t n = subject_of(c);
    if (!n) return 0;
    int64_t from = -1;
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitSelected(e)) {
            from = song::WordPosition(song::UnitWord(e));
            break;
        }
    if (from < 0) {
        // The song position in the sequence's time (a folder counts from the song's start).
        from = SongToListPosition(n, int32_t(song::HeaderU32(S(), song::hdr::kSongPosition)));
    }
    int selected = 0;
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::WordPosition(song::UnitWord(e)) >= from) {
            select(e, true);
            ++selected;
        }
    view::PostMsgToWindow(kMessageSelection, nullptr, n);
    return selected;
}

void InstallSelectStepCommands() {
    struct Entry {
        int number;
        int parameter;
    };
    // Parameters 0 to 5 are cast to SelectStep in step_handler, so they must follow that enum's
    // values.
    for (const Entry& e : {Entry{348, 0}, Entry{349, 1}, Entry{354, 2}, Entry{355, 3}, Entry{356, 4},
                           Entry{357, 5}, Entry{346, 6}})
        view::SetCommandHandler(e.number, step_handler, uint16_t(e.parameter));
}

} // namespace mizar::editors
