// Selection and edits of the selection in the score window.
#include "score/window/score_edit.h"

#include <algorithm>
#include <cstdlib>

#include "app/platform/alert.h"
#include "midifunctions/quantize.h"
#include "platform/core/byteorder.h"
#include "score/layout/attributes.h"
#include "score/layout/spelling.h"
#include "score/settings/score_settings.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/clipboard.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

namespace mizar::score {

namespace {

constexpr intptr_t kPositionMark = 0x5343; // the change message names its earliest position
constexpr int kFieldPosition = 1, kFieldVelocity = 4;
// Set in the kind byte of an attribute unit that is selected on its own, apart from its event.
constexpr uint8_t kSelectedUnit = 0x40;
// What SelectSimilar matches per event class (high nibble): low nibble for mode 0, high for 1.
constexpr uint8_t kSimilarOptions[16] = {0x00, 0x30, 0x31, 0x00, 0x00, 0x31, 0x00, 0x31,
                                         0x11, 0x11, 0x10, 0x31, 0x20, 0x20, 0x30, 0x00};

song::SongArena* S() {
    return song::CurrentSong();
}

// Visits a sequence's events in list order until `f` returns false; a missing sequence is skipped.
// The next event is read after `f` returns, so `f` may shorten the event it was given, but the
// event must keep its address.
template <typename F> void for_events(int32_t n, F f) {
    if (!song::SequencePointerOrNull(n)) return;
    for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (!f(e)) return;
}

bool is_note(song::Addr e) {
    return (song::UnitStatus(e) & 0xF0) == 0x90;
}

// The song offers only a toggle, so the state is compared first; this makes repeated calls
// harmless.
void set_selected(song::Addr e, bool on) {
    if (song::UnitSelected(e) != on) song::ToggleEventSelection(e);
}

// Keeps the first two changed events by address; from the third on just the flag records that
// there were more.
void remember(song::Addr e) {
    ScoreEditState& st = ScoreEdits();
    if (st.changed_count < 2)
        st.changed[st.changed_count++] = e;
    else
        st.many_changes = true;
}

// The selected attribute units of a note: their offsets from the event.
std::vector<int> selected_units(song::Addr e) {
    // The entries are unit numbers inside the event, in rising order; callers multiply by 6 to get
    // bytes.
    std::vector<int> out;
    const int n = song::EventUnitCount(e);
    // Units 0 and 1 are the event itself and its first continuation, so attribute units start at
    // 2.
    for (int k = 2; k < n; ++k) {
        const uint8_t kind = S()->ptr(e + song::Addr(6 * k))[3];
        if ((kind & 0x80) && (kind & 0x3F) <= 0x07 && (kind & kSelectedUnit)) out.push_back(k);
    }
    return out;
}

int32_t position_of(song::Addr e) {
    return song::WordPosition(song::UnitWord(e));
}

// The accidental a note is shown with in C: 1 flat, 3 sharp, 2 natural.
int shown_accidental(song::Addr e) {
    return SpellPitch(7, 0, song::UnitData1(e), 0) & 7;
}

} // namespace

ScoreEditState& ScoreEdits() {
    static ScoreEditState s;
    return s;
}

void ResetScoreMessageBudget() {
    ScoreEditState& s = ScoreEdits();
    // (the hook stays)
    s.cycle_messages = 0;
    s.whole_window = false;
}

// `from` is the earliest position affected, or INT32_MIN when the whole sequence has to be taken
// as changed.
void PostScoreChange(int32_t sequence, int32_t from) {
    ScoreEditState& s = ScoreEdits();
    // Runs ahead of the budget tests, so cached lists are dropped even when no message is sent any
    // more.
    if (s.lists_stale) s.lists_stale(sequence, from);
    // Once the whole window is marked, further messages are held back until
    // ResetScoreMessageBudget starts a new cycle.
    if (s.whole_window) return;
    if (++s.cycle_messages > kMaxCycleMessages) {
        // Beyond the budget one message marks the whole window as changed.
        s.whole_window = true;
        view::PostMsgToWindow(564, nullptr, -1);
        return;
    }
    if (from == INT32_MIN)
        view::PostMsgToWindow(564, nullptr, sequence);
    else
        view::PostMsgToWindowValues(564, nullptr, sequence, from, kPositionMark);
}

// Returns 1 when there is no sequence or the undo step could not be made, and the callers then
// give up their edit. The first sequence opens the step and the others join it, so one undo covers
// them all.
int PrepareScoreUndo(const char* text, const ScoreSequences& seqs) {
    if (seqs.empty()) return 1;
    view::SetPendingUndoText(text);
    if (view::MakeUndoStep(view::kUndoSequence, seqs[0]) == 1) return 1;
    for (size_t k = 1; k < seqs.size(); ++k)
        view::AddSequenceToUndo(seqs[k]);
    ++ScoreEdits().undo_steps;
    return 0;
}

// Applies one parameter to the selected events of the given sequences and returns how many
// sequences took part, not how many events. The low byte of `parameter` is the field and
// kAbsoluteParameter selects setting over adding. It makes no undo step; that is up to the caller.
int ApplyToSelection(const ScoreSequences& seqs, int32_t value, int parameter, bool post) {
    song::SongModelState& model = song::SongModel();
    song::EventEditState& edit = model.edit;
    // The absolute flag is shared model state that the edit routines read, so it is put back
    // before returning.
    const bool absolute_before = edit.absolute;
    edit.absolute = (parameter & kAbsoluteParameter) != 0;
    const int field = parameter & 0xFF;
    const bool score_field = field >= sp::kFirst && field <= sp::kLast;
    int changed = 0;
    for (int32_t n : seqs) {
        if (!song::SequencePointerOrNull(n)) continue;
        // Earliest selected position in this sequence, which lets the message limit the redraw. A
        // position edit reports INT32_MIN instead, since events may land before it.
        int32_t first = INT32_MAX;
        bool any = false;
        for_events(n, [&](song::Addr e) {
            if (song::UnitSelected(e)) {
                any = true;
                first = std::min(first, position_of(e));
            }
            return true;
        });
        if (!any) continue;
        // The lists go before the events change under them.
        if (post) PostScoreChange(n, field == kFieldPosition ? INT32_MIN : first);
        if (score_field) {
            // A score edit may add or remove units of the event it changes (and move the song's
            // data): the walk follows its own event and reads the next one after the edit.
            song::Addr e = song::FirstEventOfSequence(n);
            for (int guard = 0; e && !song::EventListEndsAt(e) && guard < (1 << 24); ++guard) {
                if (song::UnitSelected(e)) {
                    // The growth of the running total during the edit is how far the song's data
                    // moved; adding it keeps `e` on the same event.
                    const uint32_t before = model.window_delta_total;
                    ApplyScoreParameter(e, value, field);
                    e += model.window_delta_total - before;
                }
                e = song::NextEvent(e);
            }
        } else {
            song::ChangeEventValues(song::kTableSequences, n, value, field);
        }
        ++changed;
    }
    edit.absolute = absolute_before;
    return changed;
}

// The score lets the user select notes, events of class 0x70 and controller 64, the sustain pedal.
bool ScoreSelectable(song::Addr e) {
    const uint8_t s = song::UnitStatus(e) & 0xF0;
    return s == 0x90 || s == 0x70 || (s == 0xB0 && song::UnitData1(e) == 64);
}

// The count covers the events visited, including those that DeselectNonScoreEvents then drops
// again.
int SelectAllScoreEvents(const ScoreSequences& seqs, bool invert) {
    int n = 0;
    for (int32_t q : seqs) {
        for_events(q, [&](song::Addr e) {
            set_selected(e, invert ? !song::UnitSelected(e) : true);
            ++n;
            return true;
        });
        DeselectNonScoreEvents(q);
    }
    return n;
}

int DeselectNonScoreEvents(int32_t q) {
    int n = 0;
    for_events(q, [&](song::Addr e) {
        if (song::UnitSelected(e) && !ScoreSelectable(e)) set_selected(e, false), ++n;
        return true;
    });
    return n;
}

// Mode 0 and mode 1 compare events by class and data bytes as kSimilarOptions says, and mode 2
// compares the channel alone. Returns the number of newly selected events.
int SelectSimilar(const ScoreSequences& seqs, int mode) {
    // What the selection holds: per class the first and second data bytes, and the channels.
    std::vector<song::Addr> chosen;
    for (int32_t q : seqs)
        for_events(q, [&](song::Addr e) {
            if (song::UnitSelected(e)) chosen.push_back(e);
            return true;
        });
    // The patterns are complete before anything is added, so newly selected events do not widen
    // the match in turn.
    if (chosen.empty()) return 0;
    auto matches = [&](song::Addr e) {
        const uint8_t st = song::UnitStatus(e);
        for (song::Addr c : chosen) {
            const uint8_t cs = song::UnitStatus(c);
            if (mode == 2) {
                if (cs >= 0x80 && st >= 0x80 && (cs & 0x0F) == (st & 0x0F)) return true;
                continue;
            }
            if ((cs & 0xF0) != (st & 0xF0)) continue;
            // For a controller the entry is 0x31: mode 0 takes 1, so the controller number must
            // agree, and mode 1 takes 3, so its value must agree as well. An option of 0 accepts
            // the whole class.
            const uint8_t options = kSimilarOptions[st >> 4];
            const int what = mode == 0 ? options & 0x0F : options >> 4;
            const bool note = (st & 0xF0) == 0x90;
            bool first = true, second = true;
            if (what == 1 || what == 3) {
                // In mode 1 notes match in any octave: 60 and 72 both leave 0 when divided by 12.
                first = mode == 1 && note ? song::UnitData1(e) % 12 == song::UnitData1(c) % 12
                                          : song::UnitData1(e) == song::UnitData1(c);
            }
            if (what == 2 || what == 3)
                second = song::UnitData2(e) == song::UnitData2(c) &&
                         (what == 3 || song::UnitData1(e) == song::UnitData1(c));
            if (first && second) return true;
        }
        return false;
    };
    int n = 0;
    for (int32_t q : seqs)
        for_events(q, [&](song::Addr e) {
            if (!song::UnitSelected(e) && matches(e)) set_selected(e, true), ++n, remember(e);
            return true;
        });
    for (int32_t q : seqs)
        if (n) PostScoreChange(q, INT32_MIN);
    return n;
}

int SelectFollowing(const ScoreSequences& seqs, int32_t song_position) {
    const ScoreSelectedRange r = SelectedRange(seqs);
    // Starts at the earliest selected event, or at the song position when nothing is selected;
    // events exactly there are included.
    const int32_t from = r.count ? r.first : song_position;
    int n = 0;
    for (int32_t q : seqs)
        for_events(q, [&](song::Addr e) {
            if (position_of(e) >= from && ScoreSelectable(e) && !song::UnitSelected(e))
                set_selected(e, true), ++n;
            return true;
        });
    return n;
}

// With nothing selected `count` is 0 and the positions mean nothing, so callers test `count`
// first.
ScoreSelectedRange SelectedRange(const ScoreSequences& seqs) {
    ScoreSelectedRange r;
    for (int32_t q : seqs)
        for_events(q, [&](song::Addr e) {
            if (song::UnitSelected(e)) {
                r.first = std::min(r.first, position_of(e));
                r.last = std::max(r.last, position_of(e));
                ++r.count;
            }
            return true;
        });
    return r;
}

// Exclusive selection drops the others and keeps `event` selected even if it already was;
// otherwise `event` is toggled. Only events whose state changes, plus `event` itself, are
// remembered.
void SelectScoreEvent(const ScoreSequences& seqs, song::Addr event, bool exclusive) {
    if (exclusive) {
        for (int32_t q : seqs)
            for_events(q, [&](song::Addr e) {
                if (e != event && song::UnitSelected(e)) set_selected(e, false), remember(e);
                return true;
            });
        set_selected(event, true);
    } else {
        song::ToggleEventSelection(event);
    }
    remember(event);
}

int ClearScoreSelection(const ScoreSequences& seqs) {
    // What goes: selected events, and the selected attribute units of notes that stay.
    bool any = false;
    for (int32_t q : seqs)
        for_events(q, [&](song::Addr e) {
            // Looks for the first thing to delete before the undo step is made, so an empty
            // selection leaves no step behind.
            any = any || song::UnitSelected(e) || (is_note(e) && !selected_units(e).empty());
            return !any;
        });
    if (!any || PrepareScoreUndo("Clear", seqs) == 1) return 0;
    // Must come before the removal: the velocity and length changes are read back from the symbol
    // units that are about to go.
    ApplyAccentEffects(seqs, true);
    int removed = 0;
    for (int32_t q : seqs) {
        bool changed = false;
        // The selected units of notes that stay close up inside their event.
        for_events(q, [&](song::Addr e) {
            // Selected events go as a whole in the next walk, so their units need no separate
            // removal.
            if (song::UnitSelected(e) || !is_note(e)) return true;
            const std::vector<int> units = selected_units(e);
            // Runs from the last unit to the first, because removing a unit renumbers those behind
            // it. With units 2 and 4 selected, removing 2 first would turn 4 into 3.
            for (auto it = units.rbegin(); it != units.rend(); ++it) {
                song::SongChange lock;
                if (!lock.ok()) return false;
                song::ArenaShiftData(e + song::Addr(6 * *it), -6);
                ++removed;
                changed = true;
            }
            return true;
        });
        for_events(q, [&](song::Addr e) {
            // Events are only marked here, which leaves the walk's addresses intact;
            // CompactEventList then takes them out together.
            if (song::UnitSelected(e)) song::MarkEventDeleted(e), ++removed, changed = true;
            return true;
        });
        if (changed) {
            // The lists that may name the deleted events are cut back before the compaction.
            PostScoreChange(q, INT32_MIN);
            song::CompactEventList(song::kTableSequences, q, true);
        }
    }
    return removed;
}

// Items 0 to 5 pick a value from kValues. Items 6 and 7 first narrow the selection to notes shown
// with a flat or a sharp, then apply 1 or -1.
int ApplyAccidentals(const ScoreSequences& seqs, int item) {
    static constexpr int kValues[6] = {0, 1, -1, 16, 32, 8};
    if (item < 0 || item > 7) return 0;
    std::vector<song::Addr> kept;
    if (item >= 6) {
        // Only the notes shown with a flat (item 6) or a sharp (item 7) take part.
        const int wanted = item == 6 ? 1 : 3;
        for (int32_t q : seqs)
            for_events(q, [&](song::Addr e) {
                if (song::UnitSelected(e) && (!is_note(e) || shown_accidental(e) != wanted)) {
                    kept.push_back(e);
                    set_selected(e, false);
                }
                return true;
            });
    }
    int changed = 0;
    if (SelectedRange(seqs).count && PrepareScoreUndo("Accidentals", seqs) == 0)
        changed = ApplyToSelection(seqs,
                                   item < 6    ? kValues[item]
                                   : item == 6 ? 1
                                               : -1,
                                   70 | kAbsoluteParameter);
    for (song::Addr e : kept)
        set_selected(e, true);
    return changed;
}

int ApplySyncopation(const ScoreSequences& seqs, int item) {
    // Values below 16 belong to the syncopation bits and multiples of 16 to the interpretation
    // bits four places higher; the undo text follows that split.
    static constexpr int kValues[6] = {3, 1, 2, 48, 16, 32};
    if (item < 0 || item > 5 || !SelectedRange(seqs).count) return 0;
    const char* text = kValues[item] < 16 ? "Syncopation" : "Interpretation";
    if (PrepareScoreUndo(text, seqs) == 1) return 0;
    return ApplyToSelection(seqs, kValues[item], 77 | kAbsoluteParameter);
}

int AlignScoreSymbols(const ScoreSequences& seqs, int mode) {
    std::vector<song::Addr> symbols;
    for (int32_t q : seqs)
        for_events(q, [&](song::Addr e) {
            if (!song::UnitSelected(e)) return true;
            const uint8_t st = song::UnitStatus(e) & 0xF0;
            const int kind = song::UnitData1(e) & 0x7F;
            const bool symbol =
                st == 0x70 && ((kind >= 58 && kind <= 67) || kind == 73 || kind == 74 || kind == 78);
            if (symbol || (st == 0xB0 && kind == 64)) symbols.push_back(e);
            return true;
        });
    if (symbols.empty()) {
        app::ShowAlert(1, kAlertNothingToAlign);
        return 0;
    }
    const song::Addr first = symbols[0];
    // The offsets are words in the second unit, x in bytes 0 and 1 and y in bytes 4 and 5; a
    // one-unit event counts as 0, 0. They are read before the undo step, which may move the song's
    // data.
    const int16_t x = song::EventUnitCount(first) >= 2 ? int16_t(platform::le16(S()->ptr(first + 6))) : 0;
    const int16_t y = song::EventUnitCount(first) >= 2 ? int16_t(platform::le16(S()->ptr(first + 10))) : 0;
    // A single symbol has nothing to line up with, so after the user agrees the selection grows to
    // similar events. Their target is still the first symbol's offset.
    if (symbols.size() == 1) {
        if (app::ShowAlert(1, kAlertAlignOne) != 1) return 0;
        SelectSimilar(seqs, 1);
    }
    if (PrepareScoreUndo("Alignment", seqs) == 1) return 0;
    int changed = 0;
    // Mode 0 sets only y, mode 1 only x, and other modes set both.
    if (mode != 0) changed += ApplyToSelection(seqs, x, 66 | kAbsoluteParameter);
    if (mode != 1) changed += ApplyToSelection(seqs, y, 67 | kAbsoluteParameter);
    return changed;
}

song::Addr StepToObject(const ScoreSequences& seqs, int direction) {
    song::Addr first = 0, last = 0;
    for (int32_t q : seqs)
        for_events(q, [&](song::Addr e) {
            if (song::UnitSelected(e)) {
                if (!first) first = e;
                last = e;
            }
            return true;
        });
    if (!first) return 0;
    song::Addr found = 0;
    if (direction == 0) {
        // The step forward starts behind the last selected event and ends with the list that event
        // belongs to.
        for (song::Addr e = song::NextEvent(last); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
            if (ScoreSelectable(e)) {
                found = e;
                break;
            }
    } else {
        for (int32_t q : seqs)
            for_events(q, [&](song::Addr e) {
                if (e == first) return false;
                if (ScoreSelectable(e)) found = e;
                return true;
            });
    }
    if (!found) return 0; // the last object keeps its selection
    SelectScoreEvent(seqs, found, true);
    return found;
}

// Gives the velocity change the selected notes can take together without one leaving 1 to 127.
// Velocities 40 and 100 give low = max(-39, -99) = -39 and high = min(87, 27) = 27.
VelocityRange SelectedVelocityRange(const ScoreSequences& seqs) {
    VelocityRange r{-126, 126};
    bool any = false;
    for (int32_t q : seqs)
        for_events(q, [&](song::Addr e) {
            if (song::UnitSelected(e) && is_note(e)) {
                const int v = song::UnitData2(e) & 0x7F;
                r.low = std::max(r.low, 1 - v);
                r.high = std::min(r.high, 127 - v);
                any = true;
            }
            return true;
        });
    return any ? r : VelocityRange{};
}

ScoreDragDelta ConstrainDrag(int32_t vertical_pixels, ScoreDragDelta d, bool constraint) {
    if (!constraint) return d;
    // Compares whole steps: 8 pixels vertically against 0xF000 of time. 20 pixels make 2 steps, so
    // a time of 3 * 0xF000 wins and the vertical part is dropped. A tie keeps the vertical part.
    if (std::abs(vertical_pixels) / 8 < std::abs(d.time) / 0xF000)
        d.pitch = 0, d.shift_y = 0;
    else
        d.time = 0;
    return d;
}

// Returns 1 when the drag was applied, 0 when there was nothing to do and -1 when the undo step
// failed.
int ApplyScoreDrag(const ScoreSequences& seqs, ScoreDragDelta d, bool copy) {
    d.pitch = std::clamp(d.pitch, -127, 127);
    if (d.time == 0 && d.pitch == 0 && d.shift_y == 0) return 0;
    if (!SelectedRange(seqs).count) return 0;
    if (PrepareScoreUndo(copy ? "Copy and Drag" : "Drag", seqs) == 1) return -1;
    if (copy) {
        // The copies stay selected; the events they were copied from are deselected.
        for (int32_t q : seqs) {
            // The bytes and positions are collected before the first insertion, since inserting
            // moves events and the walk would otherwise meet its own copies.
            std::vector<std::vector<uint8_t>> copies;
            std::vector<int32_t> at;
            for_events(q, [&](song::Addr e) {
                if (!song::UnitSelected(e)) return true;
                copies.emplace_back(S()->ptr(e), S()->ptr(e) + 6 * song::EventUnitCount(e));
                at.push_back(position_of(e));
                set_selected(e, false);
                return true;
            });
            for (size_t k = 0; k < copies.size(); ++k) {
                copies[k][5] |= 0x80; // the copy keeps the selection bit of the data word
                song::InsertEventSorted(song::kTableSequences, q, at[k], copies[k].data(),
                                        int(copies[k].size() / 6), 2);
            }
        }
    }
    // Tracks whether a change message has gone out, so a drag with several parts posts once per
    // sequence rather than once per part.
    bool posted = false;
    // Positions carry eight fraction bits that the position field leaves out: 0xF000 becomes 240.
    if (d.time) posted = ApplyToSelection(seqs, d.time >> 8, kFieldPosition) > 0;
    if (d.pitch) {
        // Only notes have a pitch: the other selected events sit the transposition out.
        std::vector<song::Addr> others;
        for (int32_t q : seqs)
            for_events(q, [&](song::Addr e) {
                if (song::UnitSelected(e) && !is_note(e)) {
                    others.push_back(e);
                    set_selected(e, false);
                }
                return true;
            });
        posted = ApplyToSelection(seqs, d.pitch, 65, !posted) > 0 || posted;
        for (song::Addr e : others)
            set_selected(e, true);
    }
    if (d.shift_y) {
        // Symbols and user rests move up and down by their offsets; notes sit this one out.
        std::vector<song::Addr> notes;
        for (int32_t q : seqs)
            for_events(q, [&](song::Addr e) {
                // User rests are stored as notes but do move vertically, so they stay selected
                // here.
                if (song::UnitSelected(e) && is_note(e) && !IsUserRest(e)) {
                    notes.push_back(e);
                    set_selected(e, false);
                }
                return true;
            });
        ApplyToSelection(seqs, d.shift_y, 67, !posted);
        for (song::Addr e : notes)
            set_selected(e, true);
    }
    return 1;
}

int ResetObjectSizes(const ScoreSequences& seqs) {
    // The question comes before the undo step, so declining leaves nothing to undo.
    if (app::ShowAlert(1, kAlertResetSizes) != 2) return 0;
    if (PrepareScoreUndo("Object Size", seqs) == 1) return 0;
    return ApplyToSelection(seqs, 0, 82 | kAbsoluteParameter);
}

bool CheckVoiceSeparationStyle(int polyphonic_staves) {
    if (polyphonic_staves >= 2) return true;
    app::ShowAlert(1, kAlertPolyphonicStyle);
    return false;
}

// ---- Ranges and chords ---------------------------------------------------------------------

int SelectInsideLocators(const ScoreSequences& seqs, int32_t left, int32_t right, bool deselect) {
    int n = 0;
    for (int32_t q : seqs)
        for_events(q, [&](song::Addr e) {
            const int32_t p = position_of(e);
            // Picks only events whose state has to change, so `n` counts real changes. The range
            // takes in `left` and leaves out `right`.
            if (p >= left && p < right && ScoreSelectable(e) && song::UnitSelected(e) == deselect) {
                set_selected(e, !deselect);
                ++n;
            }
            return true;
        });
    return n;
}

// Counts each toggled event, even one that DeselectNonScoreEvents switches off again right after.
int ToggleScoreSelection(const ScoreSequences& seqs) {
    int n = 0;
    for (int32_t q : seqs) {
        for_events(q, [&](song::Addr e) {
            song::ToggleEventSelection(e);
            ++n;
            return true;
        });
        DeselectNonScoreEvents(q);
    }
    return n;
}

namespace {

// The notes of a sequence grouped by start: the chords as the song holds them.
std::vector<std::vector<song::Addr>> chords_of(int32_t q) {
    // Relies on the event list being in order of position: a new chord starts whenever the
    // position differs from that of the previous note.
    std::vector<std::vector<song::Addr>> out;
    int32_t at = INT32_MIN;
    for_events(q, [&](song::Addr e) {
        if (!is_note(e)) return true;
        if (out.empty() || position_of(e) != at) out.emplace_back();
        at = position_of(e);
        out.back().push_back(e);
        return true;
    });
    return out;
}

bool any_selected(const std::vector<song::Addr>& chord) {
    return std::any_of(chord.begin(), chord.end(), [](song::Addr e) { return song::UnitSelected(e); });
}

// The selection as it stands, to be put back after a command that changes it for its edit.
struct SavedSelection {
    std::vector<std::pair<song::Addr, bool>> events;
    explicit SavedSelection(const ScoreSequences& seqs) {
        for (int32_t q : seqs)
            for_events(q, [&](song::Addr e) {
                events.emplace_back(e, song::UnitSelected(e));
                return true;
            });
    }
    // Only valid while no event moved: every edit here keeps the events' sizes or comes last.
    void restore() const {
        for (const auto& [e, on] : events)
            if (S()->contains(e + 5) && !song::EventListEndsAt(e)) set_selected(e, on);
    }
};

// Which notes of each chord with a selected note an attribute command edits.
enum class ChordRule { kAll, kInterpretation, kFirstOrInterpretation, kAsSelected };

// Rewrites the selection inside chords that hold a selected note; other chords stay as they are.
// Callers save the selection first when they need it back.
void select_by_rule(const ScoreSequences& seqs, ChordRule rule) {
    if (rule == ChordRule::kAsSelected) return;
    for (int32_t q : seqs)
        for (const std::vector<song::Addr>& chord : chords_of(q)) {
            if (!any_selected(chord)) continue;
            if (rule == ChordRule::kAll) {
                for (song::Addr e : chord)
                    set_selected(e, true);
                continue;
            }
            // Found before the loop below overwrites the selection, as afterwards it could no
            // longer be told which note the user had picked.
            const song::Addr first =
                *std::find_if(chord.begin(), chord.end(), [](song::Addr e) { return song::UnitSelected(e); });
            bool any_unit = false;
            for (song::Addr e : chord) {
                // Notes that carry the unit become selected and the rest deselected, whatever they
                // were. Under kInterpretation a chord without such a unit ends with no selected
                // note and is left unedited.
                const bool has = FindAttributeUnit(e, attr::kInterpretation) != 0;
                set_selected(e, has);
                any_unit = any_unit || has;
            }
            if (!any_unit && rule == ChordRule::kFirstOrInterpretation) set_selected(first, true);
        }
}

// One attribute command: undo step, the notes the rule picks, the parameter, the selection back.
int attribute_command(const ScoreSequences& seqs, const char* undo, int parameter, int32_t value,
                      ChordRule rule) {
    if (!SelectedRange(seqs).count) return 0;
    if (PrepareScoreUndo(undo, seqs) == 1) return 0;
    // Taken after the undo step, because that step may move the song's data and the saved
    // addresses would no longer fit.
    const SavedSelection saved(seqs);
    select_by_rule(seqs, rule);
    const int changed = ApplyToSelection(seqs, value, parameter);
    saved.restore();
    return changed;
}

} // namespace

// The low three bits of `mode` choose the action: 0 keeps the first selected note, 1 adds the
// notes with a unit of `kind`, 2 does the same but falls back to the chord's first note, and 3
// selects the whole chord. Bit 8 lets single notes count as chords.
int SelectChordNotes(const ScoreSequences& seqs, int mode, uint8_t kind) {
    int n = 0;
    const int m = mode & 7;
    for (int32_t q : seqs)
        for (const std::vector<song::Addr>& chord : chords_of(q)) {
            if ((chord.size() < 2 && !(mode & 8)) || !any_selected(chord)) continue;
            if (m == 0) {
                bool first = true;
                for (song::Addr e : chord)
                    if (song::UnitSelected(e)) {
                        if (!first) set_selected(e, false), ++n;
                        first = false;
                    }
            } else if (m == 1 || m == 2) {
                bool any = false;
                for (song::Addr e : chord)
                    if (FindAttributeUnit(e, kind)) set_selected(e, true), any = true, ++n;
                if (!any && m == 2) set_selected(chord.front(), true), ++n;
            } else if (m == 3) {
                for (song::Addr e : chord)
                    if (!song::UnitSelected(e)) set_selected(e, true), ++n;
            }
        }
    return n;
}

int NudgeScoreObjects(const ScoreSequences& seqs, int direction) {
    // Directions 0 and 1 move parameter 67 up and down by one, 2 and 3 move parameter 66 down and
    // up. The absolute flag is not set, so these add to the present offset. No undo step is made
    // here.
    static constexpr int kParameter[4] = {67, 67, 66, 66}, kAmount[4] = {1, -1, -1, 1};
    if (direction < 0 || direction > 3 || !SelectedRange(seqs).count) return 0;
    return ApplyToSelection(seqs, kAmount[direction], kParameter[direction]);
}

// ---- Clipboard -------------------------------------------------------------------------------

int CopyScoreSelection(const ScoreSequences& seqs) {
    int copied = 0;
    for (int32_t q : seqs) {
        bool any = false;
        for_events(q, [&](song::Addr e) {
            // The walk ends at the first selected event, so `any` holds the answer for the
            // sequence.
            any = song::UnitSelected(e);
            return !any;
        });
        if (!any) continue;
        // Each further sequence goes into the next clipboard sequence.
        view::ClipboardSetAppend(copied > 0);
        if (view::ClipboardCopy(view::kClipSequence, q) == 0) ++copied;
    }
    // The append setting is clipboard state that outlives this call; left on, the next copy would
    // add to this one instead of replacing it.
    view::ClipboardSetAppend(false);
    return copied;
}

int CutScoreSelection(const ScoreSequences& seqs) {
    if (!SelectedRange(seqs).count || PrepareScoreUndo("Cut", seqs) == 1) return 0;
    int cut = 0;
    for (int32_t q : seqs) {
        bool any = false;
        for_events(q, [&](song::Addr e) {
            any = song::UnitSelected(e);
            return !any;
        });
        if (!any) continue;
        // The lists that may name the cut events are cut back before the events go.
        PostScoreChange(q, INT32_MIN);
        view::ClipboardSetAppend(cut > 0);
        if (view::ClipboardCut(view::kClipSequence, q) == 0) ++cut;
    }
    view::ClipboardSetAppend(false);
    return cut;
}

// Bit 4 of `mode` deletes the selected events first, and bit 2 passes -1 as the position instead
// of the song position. Returns the number of sequences pasted into, or -1 when there were none.
int PasteScoreClipboard(const ScoreSequences& seqs, int mode, int32_t song_position) {
    if (seqs.empty() || !view::ClipboardSongOfKind(view::kClipSequence)) return -1;
    // The sequences holding selected events take part; without any the window's first one.
    ScoreSequences targets;
    for (int32_t q : seqs) {
        bool any = false;
        for_events(q, [&](song::Addr e) {
            any = song::UnitSelected(e);
            return !any;
        });
        // The targets are settled before bit 4 deletes events, since afterwards the selection
        // could no longer name them.
        if (any) targets.push_back(q);
    }
    if (targets.empty()) targets.push_back(seqs[0]);
    const int32_t grid = 240 * 256; // a sixteenth when the sequence names none
    // Rounds down to the grid of 61440: a song position of 100000 becomes 61440.
    const int32_t position = song_position - song_position % grid;
    if (PrepareScoreUndo("Paste", targets) == 1) return -1;
    int pasted = 0;
    for (int32_t q : targets) {
        if (mode & 4) {
            for_events(q, [&](song::Addr e) {
                if (song::UnitSelected(e)) song::MarkEventDeleted(e);
                return true;
            });
            song::CompactEventList(song::kTableSequences, q, false);
        }
        if (view::ClipboardPaste(view::kClipSequence, q, (mode & 2) ? -1 : position, 0) == 0) ++pasted;
        PostScoreChange(q, INT32_MIN);
    }
    return pasted ? pasted : -1;
}

// ---- Accents -------------------------------------------------------------------------------

int ApplyAccentEffects(const ScoreSequences& seqs, bool remove) {
    const ScoreSettings& st = WorkingScoreSettings();
    const std::array<int32_t, 15>& factors = LengthFactorTable();
    int touched = 0;
    for (int32_t q : seqs)
        for_events(q, [&](song::Addr e) {
            if (!is_note(e) || IsUserRest(e)) return true;
            const int units = song::EventUnitCount(e);
            int velocity = 0, length = 0;
            bool any = false, unit_selected = false;
            for (int k = 2; k < units; ++k) {
                uint8_t* u = S()->ptr(e + song::Addr(6 * k));
                // The mask drops the selection bit, so selected and unselected symbol units are
                // both recognised.
                if ((u[3] & 0xBF) != attr::kSymbol) continue;
                const int symbol = platform::le16(u);
                // Just the first 24 symbols have velocity and length settings; others change
                // nothing.
                if (symbol >= 24) continue;
                any = true;
                unit_selected = unit_selected || (u[3] & kSelectedUnit);
                // Applying writes the current settings into the unit. Removing reads those bytes
                // back, so it takes off what was applied even if the settings have changed since.
                if (!remove) {
                    u[4] = st[ss::kSymbolVelocity + size_t(symbol)];
                    u[5] = st[ss::kSymbolLength + size_t(symbol)];
                }
                velocity += int8_t(u[4]);
                length += int8_t(u[5]);
            }
            // Removal concerns notes that are selected themselves or have a selected symbol unit;
            // applying takes in each note with a listed symbol.
            if (!any || (remove && !song::UnitSelected(e) && !unit_selected)) return true;
            const int sign = remove ? -1 : 1;
            uint8_t* p = S()->ptr(e);
            // The top bit of the byte is not part of the velocity and is kept. The floor of 1
            // matters because a note-on with velocity 0 means note-off in MIDI.
            p[4] = uint8_t((p[4] & 0x80) | std::clamp((p[4] & 0x7F) + sign * velocity, 1, 127));
            if (length && song::HasEventLength(e)) {
                // The sign of the sum gives the direction and its size the table index, cut to the
                // last entry, 14.
                const int32_t f = factors[size_t(std::min(std::abs(length), 14))];
                // 64 bits are needed for the product: 35 sixteenths of 61440 are 2150400, and a
                // thousand times that exceeds 32 signed bits.
                const int64_t now = song::GetEventLength(e);
                // A positive index shortens by its factor; removing divides it out again.
                const bool shorten = (length > 0) == (sign > 0);
                // With a factor of 500, a length of 61440 shrinks to 30720, and removing the
                // accent brings it back to 61440.
                const int64_t next = shorten ? now * f / 1000 : now * 1000 / std::max(f, 1);
                song::SetEventLength(e, int32_t(std::clamp<int64_t>(next, 256, 0x7FFFFF00)));
            }
            ++touched;
            return true;
        });
    return touched;
}

// ---- Attribute commands ---------------------------------------------------------------------

int ResetNoteAttributes(const ScoreSequences& seqs) {
    // The selection is tested first, so the undo step is made only when there is something to
    // edit.
    if (!SelectedRange(seqs).count || PrepareScoreUndo("Reset Note Attributes", seqs) == 1) return 0;
    // Runs ahead of the reset, while the symbol units still hold the effects to be taken back.
    ApplyAccentEffects(seqs, true);
    return ApplyToSelection(seqs, 0, 96 | kAbsoluteParameter);
}

int MuteScoreNotes(const ScoreSequences& seqs, bool on) {
    if (!SelectedRange(seqs).count || PrepareScoreUndo("Mute Notes", seqs) == 1) return 0;
    return ApplyToSelection(seqs, on ? 1 : 0, 41 | kAbsoluteParameter);
}

int ApplyStemDirection(const ScoreSequences& seqs, int item) {
    if (item < 0 || item > 3) return 0;
    // The default goes to the whole chord. A set direction goes to the notes that already carry
    // the interpretation unit, or else to the first selected note, so that one note speaks for the
    // chord.
    return attribute_command(seqs, "Stem Direction", 69 | kAbsoluteParameter, item,
                             item == 0 ? ChordRule::kAll : ChordRule::kFirstOrInterpretation);
}

int ApplyStemLength(const ScoreSequences& seqs, int item) {
    if (item < 0 || item > 2) return 0;
    // Item 0 sets the length to 0 outright; items 1 and 2 change it by one step down or up, so
    // repeated calls add up.
    if (item == 0) return attribute_command(seqs, "Stem Length", 88 | kAbsoluteParameter, 0, ChordRule::kAll);
    return attribute_command(seqs, "Stem Length", 88, item == 1 ? -1 : 1, ChordRule::kFirstOrInterpretation);
}

int ApplyTieDirection(const ScoreSequences& seqs, int item) {
    // The item is already shifted to its place: 1 << 5 is 32 and 2 << 5 is 64.
    static constexpr int kValues[3] = {0, 32, 64};
    if (item < 0 || item > 2) return 0;
    return attribute_command(seqs, "Tie Direction", 79 | kAbsoluteParameter, kValues[item],
                             ChordRule::kAsSelected);
}

int ApplyIndependent(const ScoreSequences& seqs, int value) {
    return attribute_command(seqs, "Independent", 90 | kAbsoluteParameter, value, ChordRule::kAsSelected);
}

int ApplyBeaming(const ScoreSequences& seqs, int value) {
    // Only 8, 7 and 0 are accepted. The value 0 goes just to notes that carry the interpretation
    // unit, as the others have nothing to clear.
    if (value != 8 && value != 7 && value != 0) return 0;
    return attribute_command(seqs, "Beaming", 71 | kAbsoluteParameter, value,
                             value ? ChordRule::kAll : ChordRule::kInterpretation);
}

int ApplyVoiceStaff(const ScoreSequences& seqs, int value) {
    return attribute_command(seqs, "Voice/Staff Assignment", 87 | kAbsoluteParameter, value,
                             ChordRule::kAsSelected);
}

int ApplyNoteHeads(const ScoreSequences& seqs, int shape) {
    return attribute_command(seqs, "Note Heads", 72 | kAbsoluteParameter, shape, ChordRule::kAsSelected);
}

int ApplyScoreColour(const ScoreSequences& seqs, int choice) {
    // The range is that of ColorChoiceText up to the last numbered palette entry.
    if (choice < 0 || choice > 18) return 0;
    return attribute_command(seqs, "Score Colors", 89 | kAbsoluteParameter, choice, ChordRule::kAsSelected);
}

int ApplyAccent(const ScoreSequences& seqs, int symbol) {
    if (symbol < 0 || !SelectedRange(seqs).count || PrepareScoreUndo("Accents", seqs) == 1) return 0;
    const ScoreSettings& st = WorkingScoreSettings();
    const SavedSelection saved(seqs);
    // Velocity and length change for whole chords, although the symbol itself is later attached to
    // one note.
    select_by_rule(seqs, ChordRule::kAll);
    // A user rest's velocity is its height and it never sounds: accents leave it as it stands.
    for (int32_t q : seqs)
        for_events(q, [&](song::Addr e) {
            if (song::UnitSelected(e) && is_note(e) && IsUserRest(e)) set_selected(e, false);
            return true;
        });
    if (symbol < 24) {
        // A setting of 0 is skipped, which saves an edit and a change message that would alter
        // nothing.
        if (const int v = int8_t(st[ss::kSymbolVelocity + size_t(symbol)]))
            ApplyToSelection(seqs, v, kFieldVelocity);
        if (const int l = int8_t(st[ss::kSymbolLength + size_t(symbol)])) ApplyToSelection(seqs, l, 73);
    }
    // Brings back the user's own choice, from which the next call keeps the first selected note of
    // each chord. The 8 makes single notes count too.
    saved.restore();
    SelectChordNotes(seqs, 0 | 8, 0);
    // The symbol goes to the first selected note of each chord; it may grow the events, so the
    // selection is not put back past here.
    const int changed = ApplyToSelection(seqs, symbol, 80 | kAbsoluteParameter);
    // The symbol units remember the effects they applied, for their removal.
    for (int32_t q : seqs)
        for_events(q, [&](song::Addr e) {
            if (!song::UnitSelected(e) || !is_note(e) || IsUserRest(e)) return true;
            const int units = song::EventUnitCount(e);
            for (int k = 2; k < units; ++k) {
                uint8_t* u = S()->ptr(e + song::Addr(6 * k));
                // Only units of the symbol just applied are stamped, so older symbols on the same
                // note keep the effects recorded for them.
                if ((u[3] & 0xBF) == attr::kSymbol && platform::le16(u) == symbol && symbol < 24) {
                    u[4] = st[ss::kSymbolVelocity + size_t(symbol)];
                    u[5] = st[ss::kSymbolLength + size_t(symbol)];
                }
            }
            return true;
        });
    return changed;
}

int QuantizeScoreSelection(const ScoreSequences& seqs, int32_t value) {
    if (!SelectedRange(seqs).count || PrepareScoreUndo("Quantize", seqs) == 1) return 0;
    int n = 0;
    for (int32_t q : seqs)
        if (midifunctions::QuantizeSequenceEvents(q, value, midifunctions::kQuantizeSelected) == 0) {
            // Posted only for sequences that were quantized, and for the whole sequence, because
            // events may have moved to earlier positions.
            PostScoreChange(q, INT32_MIN);
            ++n;
        }
    return n;
}

} // namespace mizar::score
