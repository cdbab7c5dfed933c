// The selection, delete-similar, Paste Replace, folder navigation and copy-to-following commands
// of the arrange and the sequence editors.
#include "editors/editor_shared_commands.h"

#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_objects.h"
#include "editors/arrange_window.h"
#include "editors/audition.h"
#include "editors/editor_edit_menu.h"
#include "editors/event_edit.h"
#include "editors/event_list_window.h"
#include "editors/matrix_window.h"
#include "editors/track_protection.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "score/layout/signatures.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/clipboard.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/default_setup.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <vector>

namespace mizar::editors {

namespace {

using song::Addr;

constexpr int kMessageSelection = 563, kMessageChanged = 564, kMessageShown = 518;
// The query bits lie above the low byte, which carries the command's own parameter. A handler must
// answer them before it acts, since a query may not change the song.
constexpr int kAskEnabled = 0x100, kAskChecked = 0x200;
constexpr uint16_t kEventListType = 8321, kTempoListType = 8331;

song::SongArena* Song() {
    return song::CurrentSong();
}

// 0 means there is nothing to work on: null content, no song, or a number without a usable
// sequence. The commands below test this before they read events.
int32_t shown_sequence(const uint8_t* c) {
    const int32_t n = c ? view::ContentSubject(c) : 0;
    return Song() && n > 0 && song::SequenceSlotState(n) <= 1 && song::SequenceByNumber(n) ? n : 0;
}

// The current content wins; the active window is asked only when there is none. Null is possible,
// and shown_sequence turns it into 0.
uint8_t* shared_command_content() {
    if (uint8_t* c = view::CurrentContent()) return c;
    view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
    return w ? w->content() : nullptr;
}

// The next event is looked up after the callback returns, so a callback may change flags or mark
// an event deleted, but the list must not be compacted until the walk is over.
template <typename F> void each_event(int32_t n, F&& f) {
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        f(e);
}

// Byte 5 holds the first data value beside the selection flag, so the other bits have to survive.
void set_selected(Addr e, bool on) {
    uint8_t* u = Song()->ptr(e);
    u[5] = uint8_t(on ? u[5] | song::ev::kSelected : u[5] & ~song::ev::kSelected);
}

bool is_launch(Addr e) {
    const uint8_t s = song::UnitStatus(e);
    return s == song::ev::kStatusLaunch || s == song::ev::kStatusRegionLaunch;
}

// The number is a signed 16-bit little-endian value in bytes 12 and 13; the check on byte 13 keeps
// the read inside the arena. Region launches and other events give 0.
int32_t launched_sequence(Addr e) {
    return song::UnitStatus(e) == song::ev::kStatusLaunch && Song()->contains(e + 13)
               ? int16_t(platform::le16(Song()->ptr(e + 12)))
               : 0;
}

// The track is stored negated in bytes 14 and 15: a stored -3 is track 3. The status isn't checked
// here, so callers must know that the event is a launch or filter it themselves.
int32_t launch_track(Addr e) {
    return Song()->contains(e + 15) ? -int16_t(platform::le16(Song()->ptr(e + 14))) : 0;
}

// How far an event reaches: a launch over its object, a note over its length.
int64_t event_end(Addr e) {
    const int64_t at = song::WordPosition(song::UnitWord(e));
    return at + (is_launch(e) ? song::GetEventLength(e) : song::EventLengthIfAny(e));
}

int64_t list_position(int32_t n, int64_t song_position) {
    return SongToListPosition(n, song_position);
}

int count_selected(int32_t n) {
    int count = 0;
    each_event(n, [&](Addr e) { count += song::UnitSelected(e) ? 1 : 0; });
    return count;
}

// The locators are song positions and are first brought into the sequence's own time. A launch
// counts if any part of it lies between them, another event only by its start. With locators at
// 1000 and 2000, a launch from 500 to 1100 is inside, a note at 500 is not, and an event at 2000
// is outside.
bool in_locators(int32_t n, Addr e) {
    const int64_t from = list_position(n, int32_t(song::HeaderU32(Song(), song::hdr::kLeftLocator)));
    const int64_t to = list_position(n, int32_t(song::HeaderU32(Song(), song::hdr::kRightLocator)));
    const int64_t at = song::WordPosition(song::UnitWord(e));
    if (is_launch(e)) return at < to && event_end(e) > from;
    return at >= from && at < to;
}

// Two launches overlap if they share a track and each starts before the other ends; one that
// starts exactly where the other ends does not count. Each call walks the whole list, so testing
// all events takes quadratic time.
bool overlapped(int32_t n, Addr e) {
    if (!is_launch(e)) return false;
    const int64_t at = song::WordPosition(song::UnitWord(e)), end = event_end(e);
    const int32_t track = launch_track(e);
    bool hit = false;
    each_event(n, [&](Addr o) {
        if (o != e && is_launch(o) && launch_track(o) == track &&
            song::WordPosition(song::UnitWord(o)) < end && event_end(o) > at)
            hit = true;
    });
    return hit;
}

// A launch keeps its mute in bit 0 of the second data byte, a note in bit 7, above its seven
// velocity bits. Other events are never muted.
bool muted(Addr e) {
    const uint8_t s = song::UnitStatus(e);
    if (is_launch(e)) return song::UnitData2(e) & 0x01;
    return (s & 0xF0) == 0x90 && (song::UnitData2(e) & 0x80);
}

// The colour an event shows: a launch its object's, in the matrix with velocity colours the
// velocity's group of 16, else the sequence's own.
int colour_of(const uint8_t* c, int32_t n, Addr e) {
    if (is_launch(e)) return ObjectColourIndexOf(e);
    // The offset of 1000 keeps velocity groups apart from sequence colours, which end at 127.
    // Velocity 100 gives 1006; the mask drops the mute bit, so a muted note stays in its group.
    if (c && view::ContentType(c) == kMatrixWindowType && (c[mtx::kWindowFlags] & kMatrixVelocityColors))
        return 1000 + (song::UnitData2(e) & 0x7F) / 16;
    const Addr h = song::SequenceByNumber(n);
    // The sequence's colour is in bits 8 to 14 of its flags: 0x0500 gives 5.
    return h ? (platform::le16(Song()->ptr(h + song::seq::kFlags)) >> 8) & 0x7F : 0;
}

bool protected_subject(int32_t n) {
    return IsObjectProtected(n, false);
}

void refresh(int32_t n) {
    view::PostMsgToWindow(kMessageChanged, nullptr, n);
}

// The clear command takes no content argument, so the wanted editor is made current for the call
// and the previous one put back afterwards, even if that was null.
void clear_selection_of(uint8_t* c) {
    uint8_t* before = view::CurrentContent();
    view::SetCurrentContent(c);
    view::EditClearSelection();
    view::SetCurrentContent(before);
}

// Shows sequence `n` in the editor: the arrange descends, the lists and editors change subject.
bool show_in_window(uint8_t* c, int32_t n) {
    // Showing the sequence already on display counts as failure, so nothing is redrawn or posted
    // for it.
    if (n <= 0 || n == view::ContentSubject(c)) return false;
    if (IsArrangeContent(c)) {
        if (!song::IsSequenceFolder(n)) return false;
        ShowFolder(c, n);
        return true;
    }
    // The subject has to change before the title is built, because the title is taken from the
    // content. The vertical position belonged to the old subject and goes back to the top.
    view::SetContentU16(c, view::content::kSubject, uint16_t(n));
    view::SetContentU32(c, view::content::kVPosition, 0);
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record) {
        view::SetWindowTitleText(w->record, view::WindowTitleOfContent(c));
        if (w->record->window) gui::InvalidateRect(w->record->window, nullptr, false);
    }
    view::PostMsgToWindowValue(kMessageShown, c, n, n);
    return true;
}

// ---- Key-command and menu handlers ----------------------------------------------------------

int selection_handler(int a) {
    uint8_t* c = shared_command_content();
    if (a & kAskChecked) return 0;
    if (a & kAskEnabled) return shown_sequence(c) != 0;
    // An empty result is still success: only -1, given when there is no sequence to work on, makes
    // the command report 0.
    return RunSelectionCommand(c, SelectionCommand(a & 0xFF)) >= 0;
}

int delete_similar_handler(int a) {
    uint8_t* c = shared_command_content();
    if (a & kAskChecked) return 0;
    if (a & kAskEnabled) return shown_sequence(c) != 0;
    return DeleteSimilarCommand(c, a & 0xFF) > 0;
}

int paste_handler(int a) {
    uint8_t* c = shared_command_content();
    if (a & kAskChecked) return 0;
    if (a & kAskEnabled) return shown_sequence(c) && view::ClipboardSongOfKind(view::kClipSequence);
    // Both paste functions return 0 for success, while a handler returns non-zero for it, hence
    // the comparison.
    return ((a & 0xFF) == 1 ? EditorPasteReplace(c) : EditorPaste(c, true)) == 0;
}

int go_handler(int a) {
    uint8_t* c = shared_command_content();
    const int32_t n = shown_sequence(c);
    if (a & kAskChecked) return 0;
    // Parameter 0 goes into the selected object, any other value goes out to the parent folder;
    // each has its own enabling condition.
    if ((a & 0xFF) == 0) {
        if (a & kAskEnabled) return n && song::FindFirstSelectedLaunch(song::FirstEventOfSequence(n)) != 0;
        return GoIntoSelectedObject(c);
    }
    if (a & kAskEnabled) return n && song::ParentFolderOf(n) > 0;
    return GoOutOfSequence(c);
}

} // namespace

namespace {

// Where in its bar an event stands (by the song's signatures, at the event's song position).
int64_t subposition(int32_t n, Addr e) {
    const int64_t at = ListToSongPosition(n, song::WordPosition(song::UnitWord(e)));
    // The position is clamped to the valid range before it is narrowed to 32 bits, then its low 8
    // bits are cleared, so events closer than 256 units can count as equal: 1000 and 800 both
    // become 768.
    const int32_t p = int32_t(std::clamp<int64_t>(at, song::ev::kMinPosition, song::ev::kMaxPosition)) & ~255;
    return p - score::BarPositionAt(p, 240).bar_start;
}

// Selects the events of a selected event's kind that stand where it stands in its bar.
int select_equal_subpositions(int32_t n) {
    struct Key {
        uint8_t kind;
        int64_t at;
    };
    std::vector<Key> keys;
    each_event(n, [&](Addr e) {
        if (song::UnitSelected(e)) keys.push_back({uint8_t(song::UnitStatus(e) & 0xF0), subposition(n, e)});
    });
    if (keys.empty()) return 0;
    int changed = 0;
    each_event(n, [&](Addr e) {
        if (song::UnitSelected(e)) return;
        const uint8_t kind = song::UnitStatus(e) & 0xF0;
        const int64_t at = subposition(n, e);
        if (std::any_of(keys.begin(), keys.end(),
                        [&](const Key& k) { return k.kind == kind && k.at == at; })) {
            set_selected(e, true);
            ++changed;
        }
    });
    if (changed) view::PostMsgToWindow(kMessageSelection, nullptr, n);
    return changed;
}

} // namespace

// Returns -1 for a missing sequence or a kind outside 0 to 3, otherwise the result of the
// selection. Kind 3 compares places in the bar and is handled here.
int SelectSimilarCommand(uint8_t* c, int kind) {
    const int32_t n = shown_sequence(c);
    if (!n || kind < 0 || kind > 3) return -1;
    return kind == 3 ? select_equal_subpositions(n) : SelectSimilarEvents(n, kind);
}

namespace {

int erase_unselected_handler(int a) {
    uint8_t* c = shared_command_content();
    if (a & kAskChecked) return 0;
    if (a & kAskEnabled) return shown_sequence(c) != 0;
    return EraseUnselectedWithinSelection(c) > 0;
}

int subposition_handler(int a) {
    uint8_t* c = shared_command_content();
    if (a & kAskChecked) return 0;
    if (a & kAskEnabled) return shown_sequence(c) != 0;
    return SelectSimilarCommand(c, 3) >= 0;
}

int copy_value_handler(int a) {
    uint8_t* c = shared_command_content();
    if (a & kAskChecked) return 0;
    if (a & kAskEnabled) return shown_sequence(c) != 0;
    // Column 0 reaches the default branch of CopyValueToFollowing, which copies the second data
    // byte.
    return CopyValueToFollowing(c, 0) >= 0;
}

struct SharedCommand {
    int number;
    view::CommandHandler handler;
    uint16_t parameter;
};
// The parameter is read by the handler beside it, so equal values mean different things: 1 is
// going out for go_handler and Paste Replace for paste_handler. It must fit in the low byte, as
// the bits above are queries.
const SharedCommand kSharedCommands[] = {
    {352, go_handler, 0},
    {353, go_handler, 1},
    {347, selection_handler, uint16_t(SelectionCommand::DeselectAll)},
    {340, selection_handler, uint16_t(SelectionCommand::Toggle)},
    {341, selection_handler, uint16_t(SelectionCommand::InsideLocators)},
    {379, selection_handler, uint16_t(SelectionCommand::DeselectOutsideLocators)},
    {342, selection_handler, uint16_t(SelectionCommand::EmptyObjects)},
    {343, selection_handler, uint16_t(SelectionCommand::OverlappedObjects)},
    {587, selection_handler, uint16_t(SelectionCommand::Muted)},
    {350, delete_similar_handler, 0},
    {351, delete_similar_handler, 1},
    {380, delete_similar_handler, 2},
    {360, paste_handler, 0},
    {383, paste_handler, 1},
    {315, copy_value_handler, 0},
    {399, subposition_handler, 0},
    {384, erase_unselected_handler, 0},
};

} // namespace

// Adds the sequence's offset, with its low 8 bits dropped, and for a folder also the distance from
// the song's start to bar 1. An offset of 0x1080 counts as 4096, so position 100 in a plain
// sequence becomes 4196. If the sequence can't be found, the position comes back unchanged.
int64_t ListToSongPosition(int32_t n, int64_t position) {
    song::SongArena* s = Song();
    const Addr h = s && n >= 0 ? song::SequenceByNumber(n) : 0;
    if (!h || !s->contains(h + song::seq::kOffset + 3)) return position;
    int64_t p = position + (int32_t(song::ReadU32(s, h + song::seq::kOffset)) & ~255);
    if (song::IsSequenceFolder(n))
        p += song::ev::kBar1 - int64_t(int32_t(song::HeaderU32(s, song::hdr::kSongStart)));
    return p;
}

int64_t SongToListPosition(int32_t n, int64_t song_position) {
    // The forward conversion is a plain shift, so converting 0 yields that shift and subtracting
    // it is the exact inverse: with a shift of 4096, song position 5000 becomes 904.
    return song_position - (ListToSongPosition(n, 0));
}

// Returns how many events are selected afterwards, or -1 without a usable sequence. The selection
// message goes out even if the result equals the old selection.
int RunSelectionCommand(uint8_t* c, SelectionCommand which) {
    const int32_t n = shown_sequence(c);
    if (!n) return -1;
    switch (which) {
    case SelectionCommand::DeselectAll:
        song::DeselectAllEvents(song::FirstEventOfSequence(n));
        break;
    case SelectionCommand::Toggle:
        song::ToggleAllSelections(song::FirstEventOfSequence(n));
        break;
    case SelectionCommand::InsideLocators:
        each_event(n, [&](Addr e) { set_selected(e, in_locators(n, e)); });
        break;
    case SelectionCommand::DeselectOutsideLocators:
        // This case only takes events away; an unselected event between the locators stays
        // unselected.
        each_event(n, [&](Addr e) {
            if (!in_locators(n, e)) set_selected(e, false);
        });
        break;
    case SelectionCommand::EmptyObjects:
        each_event(n, [&](Addr e) {
            const int32_t s = launched_sequence(e);
            // Events that launch no sequence give 0 and are deselected, so the old selection is
            // replaced by the empty objects alone.
            set_selected(e, s > 0 && song::CountEvents(song::FirstEventOfSequence(s)) == 0);
        });
        break;
    case SelectionCommand::OverlappedObjects:
        each_event(n, [&](Addr e) { set_selected(e, overlapped(n, e)); });
        break;
    case SelectionCommand::Muted:
        each_event(n, [&](Addr e) { set_selected(e, muted(e)); });
        break;
    case SelectionCommand::EqualColoured: {
        // The model event, its kind and its colour are fixed before the second walk, which
        // overwrites the flags they were found by. Without a selected event the command ends with
        // 0 and posts nothing.
        Addr first = 0;
        each_event(n, [&](Addr e) {
            if (!first && song::UnitSelected(e)) first = e;
        });
        if (!first) return 0;
        const bool launches = is_launch(first);
        const int colour = colour_of(c, n, first);
        each_event(n, [&](Addr e) {
            // Launches are compared with launches; for any other model event only notes can
            // qualify.
            const bool kind = launches ? is_launch(e) : (song::UnitStatus(e) & 0xF0) == 0x90;
            set_selected(e, kind && colour_of(c, n, e) == colour);
        });
        break;
    }
    }
    view::PostMsgToWindow(kMessageSelection, nullptr, n);
    return count_selected(n);
}

// Mode 0 widens the selection to similar events and deletes it, mode 1 deletes everything else,
// and mode 2 deletes the selection as it stands and moves on to the next event. Returns the number
// deleted; an empty selection or a protected sequence gives -1.
int DeleteSimilarCommand(uint8_t* c, int mode) {
    const int32_t n = shown_sequence(c);
    if (!n || count_selected(n) == 0 || protected_subject(n)) return -1;
    Addr next_at = 0;
    int64_t next_position = -1;
    uint8_t next_status = 0, next_data1 = 0;
    if (mode == 2) {
        // The event after the last selected one is found again by its place and kind after the clear.
        const Addr last = song::FindLastSelectedEvent(song::FirstEventOfSequence(n));
        for (Addr e = last ? song::NextEvent(last) : 0; e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if (!song::UnitSelected(e)) {
                next_at = e;
                break;
            }
        if (next_at) {
            next_position = song::WordPosition(song::UnitWord(next_at));
            next_status = song::UnitStatus(next_at);
            next_data1 = song::UnitData1(next_at);
        }
    } else {
        SelectSimilarEvents(n, 1);
        // Inverting after the widening leaves the similar events unselected, so they are the ones
        // that survive.
        if (mode == 1) song::ToggleAllSelections(song::FirstEventOfSequence(n));
    }
    const int before = song::CountEvents(song::FirstEventOfSequence(n));
    const int selected = count_selected(n);
    if (!selected) return 0;
    clear_selection_of(c);
    // The clear command's effect is measured by comparing the event count before and after, not
    // taken from the number selected.
    const int deleted = before - song::CountEvents(song::FirstEventOfSequence(n));
    if (deleted <= 0) return deleted < 0 ? 0 : -1;
    if (next_position >= 0) {
        Addr found = 0;
        each_event(n, [&](Addr e) {
            // Position, status and first data byte together identify the event. If several share
            // all three, the first in the list is taken.
            if (!found && song::WordPosition(song::UnitWord(e)) == next_position &&
                song::UnitStatus(e) == next_status && song::UnitData1(e) == next_data1)
                found = e;
        });
        if (found) {
            song::DeselectAllEvents(song::FirstEventOfSequence(n));
            set_selected(found, true);
            PreviewClickedEvent(found, n);
            view::PostMsgToWindow(kMessageSelection, nullptr, n);
        }
    }
    refresh(n);
    return deleted;
}

int EditorPasteReplace(uint8_t* c) {
    const int32_t n = shown_sequence(c);
    if (!n || protected_subject(n)) return -1;
    // The old selection must go before the paste, because afterwards the selected flag is what
    // tells pasted events from those that stood there before.
    song::DeselectAllEvents(song::FirstEventOfSequence(n));
    if (EditorPaste(c, false) != 0) return -1;
    // What was pasted is the selection; what stood in its range before goes, in the same step.
    int64_t from = INT64_MAX, to = INT64_MIN;
    std::vector<int32_t> tracks;
    each_event(n, [&](Addr e) {
        if (!song::UnitSelected(e)) return;
        from = std::min<int64_t>(from, song::WordPosition(song::UnitWord(e)));
        // An event without length still gets a span of one unit: a controller at 4000 covers 4000
        // to 4001, so others at 4000 are replaced.
        to =
            std::max<int64_t>(to, std::max<int64_t>(event_end(e), song::WordPosition(song::UnitWord(e)) + 1));
        if (is_launch(e)) tracks.push_back(launch_track(e));
    });
    // With nothing selected, the starting values are untouched and the range is inverted, so there
    // is nothing to replace.
    if (from > to) return 0;
    int removed = 0;
    each_event(n, [&](Addr e) {
        if (song::UnitSelected(e)) return;
        const int64_t at = song::WordPosition(song::UnitWord(e));
        bool hit = false;
        // A launch is replaced only on a track that received a pasted launch, but any overlap is
        // enough, even if it starts earlier. Other events are judged by their start alone.
        if (is_launch(e))
            hit = std::find(tracks.begin(), tracks.end(), launch_track(e)) != tracks.end() && at < to &&
                  event_end(e) > from;
        else
            hit = at >= from && at < to;
        if (hit) {
            song::MarkEventDeleted(e);
            ++removed;
        }
    });
    if (removed) {
        // Marked events are removed in one pass after the walk; a folder's launch lengths are then
        // brought up to date with the new list.
        song::CompactEventList(song::kTableSequences, n, true);
        if (song::IsSequenceFolder(n)) song::UpdateLaunchLengths(n);
    }
    refresh(n);
    return 0;
}

// Returns the number erased, 0 if nothing lay within the span, or -1 if it could not run. Unlike
// Paste Replace, an unselected launch must start within the span to go; one that merely reaches
// into it stays.
int EraseUnselectedWithinSelection(uint8_t* c) {
    const int32_t n = shown_sequence(c);
    if (!n || count_selected(n) == 0 || protected_subject(n)) return -1;
    const bool folder = song::IsSequenceFolder(n);
    // The selection's span, per track in a folder (track 0 for the events of a sequence).
    struct Span {
        int32_t track;
        int64_t from, to;
    };
    std::vector<Span> spans;
    // Finds or creates the span of a track. The reference points into the vector and is valid only
    // until the next span is added, so it must be used at once. A new span starts inverted, so the
    // first event sets both ends.
    auto span_of = [&](int32_t track) -> Span& {
        for (Span& sp : spans)
            if (sp.track == track) return sp;
        spans.push_back({track, INT64_MAX, INT64_MIN});
        return spans.back();
    };
    each_event(n, [&](Addr e) {
        if (!song::UnitSelected(e)) return;
        Span& sp = span_of(folder && is_launch(e) ? launch_track(e) : 0);
        sp.from = std::min<int64_t>(sp.from, song::WordPosition(song::UnitWord(e)));
        sp.to = std::max<int64_t>(sp.to,
                                  std::max<int64_t>(event_end(e), song::WordPosition(song::UnitWord(e)) + 1));
    });
    std::vector<Addr> doomed;
    each_event(n, [&](Addr e) {
        if (song::UnitSelected(e)) return;
        // The track must be chosen exactly as in the first walk, or events would be compared with
        // the wrong span.
        const int32_t track = folder && is_launch(e) ? launch_track(e) : 0;
        const int64_t at = song::WordPosition(song::UnitWord(e));
        for (const Span& sp : spans)
            if (sp.track == track && at >= sp.from && at < sp.to) {
                doomed.push_back(e);
                break;
            }
    });
    // Collecting the events first means no undo step is made when there is nothing to erase.
    if (doomed.empty()) return 0;
    view::SetPendingUndoText("Erase");
    // The undo step has to come before the first event is marked, so that it holds the old list; a
    // result of 1 ends the command with the events untouched.
    if (view::MakeUndoStep(folder ? view::kUndoAudioSequence : view::kUndoSequence, n) == 1) return -1;
    for (Addr e : doomed)
        song::MarkEventDeleted(e);
    song::CompactEventList(song::kTableSequences, n, true);
    if (folder) song::UpdateLaunchLengths(n);
    refresh(n);
    return int(doomed.size());
}

bool GoIntoSelectedObject(uint8_t* c) {
    const int32_t n = shown_sequence(c);
    if (!n) return false;
    const Addr launch = song::FindFirstSelectedLaunch(song::FirstEventOfSequence(n));
    // A region launch yields 0 here and so can't be entered. In an arrange, show_in_window also
    // refuses a target that isn't a folder.
    const int32_t target = launch ? launched_sequence(launch) : 0;
    if (target <= 0 || song::SequenceSlotState(target) > 1) return false;
    return show_in_window(c, target);
}

bool GoOutOfSequence(uint8_t* c) {
    const int32_t n = shown_sequence(c);
    if (!n) return false;
    // The event list has its own way to the parent; the other editors change subject through
    // show_in_window.
    if (view::ContentType(c) == kEventListType) return EventListShowParentFolder(c);
    const int32_t parent = song::ParentFolderOf(n);
    if (parent <= 0 || parent == n || song::SequenceSlotState(parent) > 1) return false;
    return show_in_window(c, parent);
}

// Prefers a selected folder launch on the track and falls back on the first one. The result is
// shown in the first arrange window found that displays the given folder; without such a window
// nothing happens.
bool EnterTrackFolder(int32_t folder, int track) {
    if (!Song() || folder <= 0 || track < 1) return false;
    int32_t first = 0, selected = 0;
    each_event(folder, [&](Addr e) {
        if (selected || launch_track(e) != track) return;
        const int32_t n = launched_sequence(e);
        // This also drops events that are no launches, whose bytes were read as a track number
        // above.
        if (n <= 0 || !song::IsSequenceFolder(n) || song::SequenceSlotState(n) > 1) return;
        if (!first) first = n;
        if (song::UnitSelected(e)) selected = n;
    });
    const int32_t target = selected ? selected : first;
    if (!target) return false;
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r)) {
        view::EditorWindow* w = view::EditorWindowOfRecord(r);
        uint8_t* c = w ? w->content() : nullptr;
        if (IsArrangeContent(c) && ArrangeFolder(c) == folder) return show_in_window(c, target);
    }
    return false;
}

// The first selected event is the source. The matching events from it onwards become the
// selection, which then serves as the work list for the copying walk. Returns the number of events
// changed, or -1 if there is no source or no undo step.
int CopyValueToFollowing(uint8_t* c, int column) {
    const int32_t n = shown_sequence(c);
    if (!n) return -1;
    Addr first = 0;
    each_event(n, [&](Addr e) {
        if (!first && song::UnitSelected(e)) first = e;
    });
    if (!first) return -1;
    const uint8_t status = song::UnitStatus(first);
    const bool controller = (status & 0xF0) == 0xB0;
    const uint8_t number = song::UnitData1(first);
    bool after = false;
    each_event(n, [&](Addr e) {
        if (e == first) after = true;
        // The whole status must match, channel included, and a controller's number as well: 0xB2
        // with number 7 matches only that controller on that channel, whereas a note matches
        // others of any pitch.
        const bool same = song::UnitStatus(e) == status && (!controller || song::UnitData1(e) == number);
        set_selected(e, after && same);
    });
    const bool tempo = view::ContentType(c) == kTempoListType;
    view::SetPendingUndoText("Copy Value to Following");
    if (view::MakeUndoStep(tempo ? view::kUndoTempoEntry : view::kUndoSequence, n) == 1) return -1;
    int changed = 0;
    const int32_t length = song::EventLengthIfAny(first);
    const uint8_t d2 = song::UnitData2(first), d1 = song::UnitData1(first), channel = status & 0x0F;
    each_event(n, [&](Addr e) {
        if (!song::UnitSelected(e) || e == first) return;
        uint8_t* u = Song()->ptr(e);
        switch (column) {
        case 1:
            // The first data byte shares its place with the selection flag, which must stay set
            // for the result to remain selected.
            u[5] = uint8_t((u[5] & song::ev::kSelected) | d1);
            break;
        case 2:
            u[0] = uint8_t((u[0] & 0xF0) | channel);
            break;
        case 3:
            // Events that can't take the length leave the callback here and are not counted as
            // changed.
            if (!song::HasEventLength(e) || length <= 0 || !song::SetEventLength(e, length)) return;
            break;
        default:
            u[4] = d2;
            break;
        }
        ++changed;
    });
    view::PostMsgToWindow(kMessageChanged, nullptr, n);
    return changed;
}

void InstallSharedEditorCommands() {
    for (const SharedCommand& s : kSharedCommands)
        view::SetCommandHandler(s.number, s.handler, s.parameter);
}

} // namespace mizar::editors
