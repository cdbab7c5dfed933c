// The Functions menus the sequence editors share: locators by the selection, the erase submenu and
// the note functions. Events are collected first and changed from the last one back, so that a
// length unit a change inserts never moves an event still to be changed.
#include "editors/editor_functions.h"

#include "app/window_record.h"
#include "editors/arrange_edits.h"
#include "editors/arrange_window.h"
#include "editors/editor_shared_commands.h"
#include "editors/matrix_window.h"
#include "midiengine/engine_clock.h"
#include "midiengine/transport.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace mizar::editors {

namespace {

using song::Addr;

// Sets the locators around selected events, erases events, and changes note lengths, channels and
// selection in the sequence of the editor in front. Menu items and key commands pass a number
// whose low byte picks the variant and whose bits 0x100 and 0x200 only ask for the enabled or
// checked state. They look up the sequence and hand it to the public functions, which check it
// again. Edits make an undo step first, then change the song's event list in place, then post a
// message for redrawing. Event addresses gathered for an edit hold only while nothing before them
// in the list is inserted or removed, which fixes the order of the steps.
constexpr uint16_t kFunctionsListType = 8321;
constexpr int32_t kFnMinimumRange = 61440, kFnTick = 256, kFnListEnd = 0x7f000000;
constexpr int kFnMessageSelection = 563, kFnMessageChanged = 564, kFnMessageLocators = 1049;
constexpr int kFnAskEnabled = 0x100, kFnAskChecked = 0x200;
constexpr uint8_t kFnSustainPedal = 64;

song::SongArena* fn_song() {
    return song::CurrentSong();
}

// Tests the song and the number before the slot, since the later calls work on both. Zero and
// negative numbers are refused, so 0 can mean no sequence throughout.
bool fn_sequence_ok(int32_t n) {
    return fn_song() && n > 0 && song::SequenceSlotState(n) <= 1 && song::SequenceByNumber(n);
}

uint8_t* fn_content() {
    if (uint8_t* c = view::CurrentContent()) return c;
    view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
    return w ? w->content() : nullptr;
}

// Launches of sequences and of regions both count as objects; their length is looked up
// differently from that of plain events.
bool fn_is_launch(Addr e) {
    const uint8_t s = song::UnitStatus(e);
    return s == song::ev::kStatusLaunch || s == song::ev::kStatusRegionLaunch;
}

// The next event is found from e after f has run, so f may change an event's bytes but must not
// insert or remove units.
template <typename F> void fn_each_event(int32_t n, F&& f) {
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        f(e);
}

// Where list n's positions stand among the locators' (the root's list positions): its offset,
// as the arrange places what it launches.
int32_t fn_list_offset(int32_t n) {
    const Addr h = song::SequenceByNumber(n);
    if (!h || !fn_song()->contains(h + song::seq::kOffset + 3)) return 0;
    return int32_t(song::ReadU32(fn_song(), h + song::seq::kOffset)) & ~255;
}

// The span of selected events in song positions, widened by each one found.
struct LocatorSpan {
    // The limits start the wrong way round, so from > to means that nothing was added, and the
    // first event replaces both.
    int64_t from = INT64_MAX, to = INT64_MIN;
    void add(int32_t n, Addr e) {
        const int32_t at = song::WordPosition(song::UnitWord(e));
        // A missing or negative length counts as zero below, so an event without length still
        // marks its position. An event at 1000 with length 500 in a list with offset 256 widens
        // the span to 1256 and 1756.
        const int32_t length = fn_is_launch(e) ? song::GetEventLength(e) : song::EventLengthIfAny(e);
        from = std::min(from, int64_t(at) + fn_list_offset(n));
        to = std::max(to, int64_t(at) + std::max(0, length) + fn_list_offset(n));
    }
    bool empty() const { return from > to; }
};

// Bars are counted from the song start, so the position is shifted to make the start fall on
// kBar1, rounded there, and shifted back by the same amount.
int32_t fn_snap_to_bar(int32_t n, int32_t position, bool up) {
    const int32_t start = int32_t(song::HeaderU32(fn_song(), song::hdr::kSongStart));
    return view::SnapPositionToGrid(position - start + song::ev::kBar1, n, up ? 0x901 : 0x301) -
           song::ev::kBar1 + start;
}

// Returns false and leaves the locators as they were when the span is empty. The 64-bit span is
// clamped before it is narrowed to 32 bits.
bool fn_set_locators(int32_t n, LocatorSpan span, bool rounded) {
    if (span.empty()) return false;
    int32_t from = int32_t(std::clamp<int64_t>(span.from, 0, kFnListEnd));
    int32_t to = int32_t(std::clamp<int64_t>(span.to, 0, kFnListEnd));
    if (rounded) {
        from = fn_snap_to_bar(n, from, false);
        // Rounding can put both ends on the same bar line; the right locator then still lies one
        // unit after the left.
        to = std::max(from + 1, fn_snap_to_bar(n, to, true));
    } else {
        // Short selections are widened to the minimum range: 10000 to 12000 becomes 10000 to
        // 71440.
        to = std::max(to, from + kFnMinimumRange);
    }
    song::SetHeaderU32(fn_song(), song::hdr::kLeftLocator, uint32_t(from));
    song::SetHeaderU32(fn_song(), song::hdr::kRightLocator, uint32_t(to));
    view::PostSongMsg(kFnMessageLocators);
    return true;
}

// False means that no step was made, and the callers then return without changing the sequence.
bool fn_undo_step(const char* text, int32_t n) {
    view::SetPendingUndoText(text);
    return view::MakeUndoStep(view::kUndoAudioSequence, n) != 1;
}

// ---- Notes ----------------------------------------------------------------------------------

struct NoteRef {
    // The address of the event in the song arena. The other fields are copies taken at collection
    // time and do not follow later edits.
    Addr at;
    int32_t start, end;
    int pitch, channel;
    bool selected;
};

// Lists the notes in event order. Note events with a zero in the velocity byte are left out, and
// the pitch is masked because the selection flag shares its byte.
std::vector<NoteRef> fn_notes_of(int32_t n) {
    std::vector<NoteRef> out;
    fn_each_event(n, [&](Addr e) {
        const uint8_t* u = fn_song()->ptr(e);
        if ((u[0] & 0xF0) != 0x90 || (u[4] & 0x7F) == 0) return;
        const int32_t start = song::WordPosition(song::UnitWord(e));
        out.push_back({e, start, start + std::max(0, song::EventLengthIfAny(e)), u[5] & 0x7F, u[0] & 0x0F,
                       song::UnitSelected(e)});
    });
    return out;
}

// The start of the first note after note i that starts later and qualifies, -1 for none.
template <typename Pred> int32_t fn_next_start(const std::vector<NoteRef>& notes, size_t i, Pred qualifies) {
    // Relies on notes being sorted by position. Notes that start together are passed over, so the
    // notes of a chord do not shorten each other.
    for (size_t j = i + 1; j < notes.size(); ++j)
        if (notes[j].start > notes[i].start && qualifies(notes[j])) return notes[j].start;
    return -1;
}

// New lengths go in from the last note back: an inserted length unit only moves what follows it.
int apply_lengths(const std::vector<NoteRef>& notes, const std::vector<int32_t>& lengths) {
    // Counts the notes that were really changed; zero means that all lengths were already right.
    int changed = 0;
    for (size_t i = notes.size(); i-- > 0;) {
        // A length of -1 marks a note to leave alone, and an unchanged length is skipped too. Both
        // vectors must have the same size and order.
        if (lengths[i] < 0 || lengths[i] == notes[i].end - notes[i].start) continue;
        // No note gets shorter than one tick of 256 units, even if the next one starts sooner.
        song::SetEventLength(notes[i].at, std::max(kFnTick, lengths[i]));
        ++changed;
    }
    return changed;
}

// Returns -1 when no note is selected, otherwise the number of changed notes. Lengths are worked
// out for all notes before any is written, so each decision sees the old ends.
int adjust_lengths(int32_t n, NoteFunction f) {
    const std::vector<NoteRef> notes = fn_notes_of(n);
    std::vector<int32_t> lengths(notes.size(), -1);
    bool any = false;
    for (size_t i = 0; i < notes.size(); ++i) {
        const NoteRef& a = notes[i];
        if (!a.selected) continue;
        any = true;
        int32_t next = -1;
        switch (f) {
        case NoteFunction::OverlapCorrectionSelected:
        case NoteFunction::ForceLegatoSelected:
            // In the selected/selected forms only other selected notes can end a note; unselected
            // ones between them are ignored.
            next = fn_next_start(notes, i, [](const NoteRef& b) { return b.selected; });
            break;
        case NoteFunction::OverlapCorrectionRepeated:
            // Repeated notes are matched by pitch alone, so the same key on another channel also
            // counts.
            next = fn_next_start(notes, i, [&](const NoteRef& b) { return b.pitch == a.pitch; });
            break;
        default:
            next = fn_next_start(notes, i, [](const NoteRef&) { return true; });
            break;
        }
        // The last note, or one without a matching follower, keeps its length.
        if (next < 0) continue;
        const bool legato = f == NoteFunction::ForceLegato || f == NoteFunction::ForceLegatoSelected;
        // Legato sets the length in both directions, while overlap correction only shortens. With
        // the next note at 960, a note from 0 to 500 grows to 960 under legato and stays 500 under
        // correction; one from 0 to 1200 becomes 960 under both.
        if (legato || a.end > next) lengths[i] = next - a.start;
    }
    if (!any) return -1;
    return apply_lengths(notes, lengths);
}

// Chords: the notes that start together, as index ranges of the (position-sorted) list.
template <typename F> void each_chord(const std::vector<const NoteRef*>& notes, F&& f) {
    for (size_t i = 0; i < notes.size();) {
        size_t j = i;
        // The first pass always matches the note at i itself, so j moves on and the outer loop
        // ends. Starts of 0, 0, 0 and 960 give a chord of three and a chord of one.
        while (j < notes.size() && notes[j]->start == notes[i]->start)
            ++j;
        std::vector<const NoteRef*> chord(notes.begin() + long(i), notes.begin() + long(j));
        // Highest pitch first: callers take the front as the top line, the back as the bottom line
        // and the index as the line number.
        std::sort(chord.begin(), chord.end(),
                  [](const NoteRef* a, const NoteRef* b) { return a->pitch > b->pitch; });
        f(chord);
        i = j;
    }
}

// The pointers lead into the caller's vector, which must outlive the result and must not grow
// meanwhile. With no note selected, the whole sequence takes part.
std::vector<const NoteRef*> selected_or_all(const std::vector<NoteRef>& notes) {
    std::vector<const NoteRef*> out;
    for (const NoteRef& x : notes)
        if (x.selected) out.push_back(&x);
    if (out.empty())
        for (const NoteRef& x : notes)
            out.push_back(&x);
    return out;
}

// Keeps one note of each chord selected and deselects the others: of 60, 64 and 67 the top line
// keeps 67. Returns the number of chords. Selected events that are not notes keep their flag.
int select_line(const std::vector<NoteRef>& notes, bool top) {
    int kept = 0;
    each_chord(selected_or_all(notes), [&](const std::vector<const NoteRef*>& chord) {
        const NoteRef* keep = top ? chord.front() : chord.back();
        for (const NoteRef* x : chord) {
            uint8_t* u = fn_song()->ptr(x->at);
            u[5] = uint8_t(x == keep ? u[5] | song::ev::kSelected : u[5] & ~song::ev::kSelected);
        }
        ++kept;
    });
    return kept;
}

// Takes selected notes only, without falling back to all of them. Lines are numbered from the top
// in each chord, so 67, 64 and 60 go to stored channels 0, 1 and 2.
int lines_to_channels(const std::vector<NoteRef>& notes) {
    std::vector<const NoteRef*> selected;
    for (const NoteRef& x : notes)
        if (x.selected) selected.push_back(&x);
    int changed = 0;
    each_chord(selected, [&](const std::vector<const NoteRef*>& chord) {
        for (size_t line = 0; line < chord.size(); ++line) {
            uint8_t* u = fn_song()->ptr(chord[line]->at);
            // Stored channels run from 0 to 15, so the sixteenth line and any below it share the
            // last one.
            const uint8_t channel = uint8_t(std::min<size_t>(line, 15));
            if ((u[0] & 0x0F) == channel) continue;
            u[0] = uint8_t(0x90 | channel);
            ++changed;
        }
    });
    return changed;
}

// A held pedal: from its first press to the release that follows on its channel.
struct FnPedalHold {
    int channel;
    int32_t down, up;
};

// Lengthens notes to the release of the pedal that holds them and deletes the pedal events it has
// used up. It works on all notes, selected or not, and returns changed notes plus deleted pedal
// events, or -1 if no pedal release is found.
int sustain_to_lengths(int32_t n) {
    std::vector<FnPedalHold> holds;
    std::vector<Addr> pedals;
    int32_t down[16];
    std::fill(std::begin(down), std::end(down), -1);
    // Pedal events wait here by channel until a release arrives. Presses never released stay in
    // the list, because no end is known for their hold.
    std::vector<Addr> pending[16];
    fn_each_event(n, [&](Addr e) {
        const uint8_t* u = fn_song()->ptr(e);
        if ((u[0] & 0xF0) != 0xB0 || (u[5] & 0x7F) != kFnSustainPedal) return;
        const int ch = u[0] & 0x0F;
        const int32_t at = song::WordPosition(song::UnitWord(e));
        pending[ch].push_back(e);
        if ((u[4] & 0x7F) > 0) {
            // Further nonzero values while the pedal is down do not move the start of the hold.
            if (down[ch] < 0) down[ch] = at;
            return;
        }
        if (down[ch] >= 0) holds.push_back({ch, down[ch], at});
        down[ch] = -1;
        // A release closes what came before it; a release alone goes as well.
        pedals.insert(pedals.end(), pending[ch].begin(), pending[ch].end());
        pending[ch].clear();
    });
    if (pedals.empty()) return -1;
    const std::vector<NoteRef> notes = fn_notes_of(n);
    std::vector<int32_t> lengths(notes.size(), -1);
    for (size_t i = 0; i < notes.size(); ++i) {
        const NoteRef& a = notes[i];
        for (const FnPedalHold& h : holds) {
            // A note is held if it ends after the press and before the release on its own channel.
            // With the pedal down from 0 to 3840, a note ending at 960 is extended to 3840, or to
            // 1920 if the same key is struck again there.
            if (h.channel != a.channel || a.end <= h.down || a.end >= h.up || a.start >= h.up) continue;
            // A key struck again under the pedal cuts the note that still sounds.
            int32_t end = h.up;
            const int32_t again = fn_next_start(
                notes, i, [&](const NoteRef& b) { return b.pitch == a.pitch && b.channel == a.channel; });
            if (again >= 0) end = std::min(end, again);
            // The pedal only lengthens: a note already overlapping its own repeat stays as it is.
            if (end > a.end) lengths[i] = end - a.start;
        }
    }
    // The pedal events are marked before any length is set, since an inserted length unit would
    // move them away from their collected addresses.
    for (Addr e : pedals)
        song::MarkEventDeleted(e);
    const int changed = apply_lengths(notes, lengths);
    // Compacting moves events, so it waits until the last collected address has been used.
    song::CompactEventList(song::kTableSequences, n, false);
    return changed + int(pedals.size());
}

// Indexed by the NoteFunction value for the undo text, so the order must follow the enum.
const char* const kNoteFunctionTitles[] = {"Note Overlap Correction",
                                           "Note Force Legato",
                                           "Select Top Line",
                                           "Select Bottom Line",
                                           "Lines To Channels",
                                           "Sustain Pedal to Note Length",
                                           "Note Overlap Correction (selected/selected)",
                                           "Note Force Legato (selected/selected)",
                                           "Note Overlap Correction for repeated notes"};

// Selecting a line alters only selection flags, and RunNoteFunction makes no undo step for it.
bool changes_events(NoteFunction f) {
    return f != NoteFunction::SelectTopLine && f != NoteFunction::SelectBottomLine;
}

// ---- Menus and key commands ------------------------------------------------------------------

int32_t menu_sequence() {
    return EditorFunctionSequence(fn_content());
}

// Variants are 0 duplicates, 1 inside and 2 outside the locators, 3 outside the object borders, 4
// unselected within the selection. When run, it returns 1 only if something was erased; a refusal
// and an empty result both give 0.
int16_t erase_item(int16_t a) {
    const int32_t n = menu_sequence();
    const int what = a & 0xFF;
    if (a & kFnAskChecked) return 0;
    if (a & kFnAskEnabled) {
        if (!n) return 0;
        // In a folder, duplicates are erased through its selected objects, so one must be selected
        // there.
        if (what == 0) return !song::IsSequenceFolder(n) || HasSelectedObject(n);
        if (what == 4) return song::CountSelectedEvents(song::kTableSequences, n) > 0;
        return 1;
    }
    if (!n) return 0;
    switch (what) {
    case 0:
        return int16_t(EraseDuplicatesOfSequence(n) > 0);
    case 3:
        return int16_t(EraseOutsideSequenceBorders(n) > 0);
    case 4:
        // Takes the content and not the sequence number.
        return int16_t(EraseUnselectedWithinSelection(fn_content()) > 0);
    default:
        return int16_t(EraseEventsOfSequenceByLocators(n, what == 2) > 0);
    }
}

// Folders are refused both when asked and when run, as the note functions work on a sequence's own
// notes.
int16_t note_item(int16_t a) {
    const int32_t n = menu_sequence();
    if (a & kFnAskChecked) return 0;
    if (a & kFnAskEnabled) return n && !song::IsSequenceFolder(n);
    if (!n || song::IsSequenceFolder(n)) return 0;
    return int16_t(RunNoteFunction(n, NoteFunction(a & 0xFF)) > 0);
}

int note_command(int a) {
    // Keeps the variant byte and the two query bits and drops anything above them.
    return note_item(int16_t(a & 0x3FF));
}

// 100 "Set Locators by Objects" and 123 "Set rounded Locators by Objects": the arrange's objects,
// or the selected events of the editor in front.
int locators_command(int a) {
    uint8_t* c = fn_content();
    const bool rounded = (a & 0xFF) == 1;
    // The arrange is handled here because EditorFunctionSequence knows only the matrix and list
    // editors and gives 0 for it.
    if (c && IsArrangeContent(c)) {
        if (a & kFnAskChecked) return 0;
        if (a & kFnAskEnabled) return HasSelectedObject(ArrangeFolder(c));
        return SetLocatorsByObjects(ArrangeFolder(c), rounded);
    }
    return EditorLocatorsMenuItem(int16_t(a & 0x3FF));
}

struct NoteCommand {
    int number;
    NoteFunction function;
};
// Maps key command numbers to functions. The numbers do not run in enum order: 382 is function 5,
// while 323 is function 6.
constexpr NoteCommand kNoteCommands[] = {
    {311, NoteFunction::OverlapCorrection},
    {312, NoteFunction::ForceLegato},
    {320, NoteFunction::SelectTopLine},
    {321, NoteFunction::SelectBottomLine},
    {322, NoteFunction::LinesToChannels},
    {382, NoteFunction::SustainPedalToNoteLength},
    {323, NoteFunction::OverlapCorrectionSelected},
    {324, NoteFunction::ForceLegatoSelected},
    {325, NoteFunction::OverlapCorrectionRepeated},
};

} // namespace

// Returns 0 for other kinds of editor and for a sequence that does not pass the check, which
// disables the menu items built on it.
int32_t EditorFunctionSequence(const uint8_t* c) {
    if (!c || !fn_song()) return 0;
    int32_t n = 0;
    if (IsMatrixContent(c))
        n = MatrixEditSequence(c);
    else if (view::ContentType(c) == kFunctionsListType)
        n = view::ContentSubject(c);
    return fn_sequence_ok(n) ? n : 0;
}

bool SetLocatorsByEvents(int32_t n, bool rounded) {
    if (!fn_sequence_ok(n)) return false;
    LocatorSpan span;
    fn_each_event(n, [&](Addr e) {
        if (song::UnitSelected(e)) span.add(n, e);
    });
    return fn_set_locators(n, span, rounded);
}

// Notes reach the callback with their own sequence number, so each is shifted by the offset of the
// list it lives in. The span travels through the context pointer because the callback captures
// nothing.
bool SetLocatorsByMatrixNotes(const uint8_t* c, bool rounded) {
    if (!c || !fn_song()) return false;
    LocatorSpan span;
    ForEachMatrixNote(
        c,
        [](void* context, int32_t seq, Addr e) {
            if (song::UnitSelected(e)) static_cast<LocatorSpan*>(context)->add(seq, e);
            return true;
        },
        &span);
    return fn_set_locators(MatrixEditSequence(c), span, rounded);
}

// Returns the number erased, or -1 if the sequence is unusable or no undo step was made.
int EraseEventsOfSequenceByLocators(int32_t n, bool outside) {
    song::SongArena* s = fn_song();
    if (!fn_sequence_ok(n)) return -1;
    // A folder's list erases as the arrange does: its own events and what its selected objects play.
    if (song::IsSequenceFolder(n)) return EraseEventsByLocators(n, outside);
    // With cycle and drop both switched on, the drop range takes the place of the locators.
    const bool cycle_and_drop =
        midi::SongByte(s, midi::transporthdr::kCycleOn) && midi::SongByte(s, midi::transporthdr::kDropOn);
    const int32_t left =
        int32_t(song::HeaderU32(s, cycle_and_drop ? midi::transporthdr::kDropLeft : song::hdr::kLeftLocator));
    const int32_t right = int32_t(
        song::HeaderU32(s, cycle_and_drop ? midi::transporthdr::kDropRight : song::hdr::kRightLocator));
    // Locators are in song time and events in list time, so the offset is taken off: a left
    // locator of 100000 with offset 2560 gives 97440. A locator before the start of the list
    // becomes 0.
    const int32_t from = int32_t(std::clamp<int64_t>(int64_t(left) - fn_list_offset(n), 0, kFnListEnd));
    const int32_t to = int32_t(std::clamp<int64_t>(int64_t(right) - fn_list_offset(n), 0, kFnListEnd));
    if (!fn_undo_step("Erase MIDI Events", n)) return -1;
    int erased = 0;
    if (outside) {
        erased += song::DeleteEventsInRange(song::kTableSequences, n, 0, from, 1);
        erased += song::DeleteEventsInRange(song::kTableSequences, n, to, kFnListEnd, 1);
    } else if (to > from) {
        // Inside the locators, an empty or reversed range erases nothing.
        erased += song::DeleteEventsInRange(song::kTableSequences, n, from, to, 1);
    }
    song::CompactEventList(song::kTableSequences, n, false);
    view::PostMsgToWindow(kFnMessageChanged, nullptr, n);
    return erased;
}

// A folder is handed on before the undo step here, so this function makes a step only for plain
// sequences.
int EraseDuplicatesOfSequence(int32_t n) {
    if (!fn_sequence_ok(n)) return -1;
    if (song::IsSequenceFolder(n)) return EraseDuplicateEvents(n);
    if (!fn_undo_step("Erase Duplicated Events", n)) return -1;
    const int erased = song::EraseDuplicateEventsOf(n);
    view::PostMsgToWindow(kFnMessageChanged, nullptr, n);
    return erased;
}

// The function number comes from a menu's low byte, so values beyond the last enum entry are
// refused before they can index the title table. Returns the result of the chosen function, or -1
// when refused.
int RunNoteFunction(int32_t n, NoteFunction f) {
    if (!fn_sequence_ok(n) || song::IsSequenceFolder(n) ||
        uint8_t(f) > uint8_t(NoteFunction::OverlapCorrectionRepeated))
        return -1;
    if (changes_events(f) && !fn_undo_step(kNoteFunctionTitles[uint8_t(f)], n)) return -1;
    int result = -1;
    switch (f) {
    case NoteFunction::SelectTopLine:
    case NoteFunction::SelectBottomLine:
        result = select_line(fn_notes_of(n), f == NoteFunction::SelectTopLine);
        // The line selections return here with a selection message; no length or event has
        // changed, so the validation below is passed by.
        view::PostMsgToWindow(kFnMessageSelection, nullptr, n);
        return result;
    case NoteFunction::LinesToChannels:
        result = lines_to_channels(fn_notes_of(n));
        break;
    case NoteFunction::SustainPedalToNoteLength:
        result = sustain_to_lengths(n);
        break;
    default:
        result = adjust_lengths(n, f);
        break;
    }
    song::ValidateSequence(n);
    view::PostMsgToWindow(kFnMessageChanged, nullptr, n);
    return result;
}

// The enable query looks only at the edited sequence's selection, while the matrix then spans the
// selected notes it goes through, whatever their sequence.
int16_t EditorLocatorsMenuItem(int16_t a) {
    uint8_t* c = fn_content();
    const int32_t n = EditorFunctionSequence(c);
    if (a & kFnAskChecked) return 0;
    if (a & kFnAskEnabled) return n && song::CountSelectedEvents(song::kTableSequences, n) > 0;
    if (!n) return 0;
    const bool rounded = (a & 0xFF) == 1;
    return int16_t(IsMatrixContent(c) ? SetLocatorsByMatrixNotes(c, rounded)
                                      : SetLocatorsByEvents(n, rounded));
}

#include "app/menu_list_macros.h"

// The low bytes are the cases of erase_item and must change together with them.
app::MenuItem kEditorEraseMenu[] = {
    ITEM(" Duplicates", erase_item, 0 | app::kMenuAsksEnabled),
    SEP,
    ITEM(" Inside Locators", erase_item, 1 | app::kMenuAsksEnabled),
    ITEM(" Outside Locators", erase_item, 2 | app::kMenuAsksEnabled),
    ITEM(" Outside Object Borders", erase_item, 3 | app::kMenuAsksEnabled),
    SEP,
    ITEM(" Unselected within Selection", erase_item, 4 | app::kMenuAsksEnabled),
    END};

// The low bytes are cast straight to NoteFunction, so each must equal the enum value of its title.
app::MenuItem kEditorNoteEventsMenu[] = {
    ITEM(" Note Overlap Correction", note_item, 0 | app::kMenuAsksEnabled),
    ITEM(" Note Force Legato", note_item, 1 | app::kMenuAsksEnabled),
    SEP,
    ITEM(" Select Top Line", note_item, 2 | app::kMenuAsksEnabled),
    ITEM(" Select Bottom Line", note_item, 3 | app::kMenuAsksEnabled),
    ITEM(" Lines To Channels", note_item, 4 | app::kMenuAsksEnabled),
    SEP,
    ITEM(" Sustain Pedal to Note Length", note_item, 5 | app::kMenuAsksEnabled),
    SEP,
    ITEM(" Note Overlap Correction (selected/selected)", note_item, 6 | app::kMenuAsksEnabled),
    ITEM(" Note Force Legato (selected/selected)", note_item, 7 | app::kMenuAsksEnabled),
    ITEM(" Note Overlap Correction for repeated notes", note_item, 8 | app::kMenuAsksEnabled),
    END};

void InstallEditorFunctionCommands() {
    // The function value becomes the low byte of the handler's parameter, so one handler serves
    // all the note commands.
    for (const NoteCommand& c : kNoteCommands)
        view::SetCommandHandler(c.number, note_command, uint16_t(uint16_t(c.function) | kFnAskEnabled));
    view::SetCommandHandler(100, locators_command, kFnAskEnabled);
    // The low byte 1 asks for rounded locators; command 100 passes 0 and gets the exact span.
    view::SetCommandHandler(123, locators_command, 1 | kFnAskEnabled);
}

} // namespace mizar::editors
