// Selection and edits of the selection in the score window.
#include "score/window/score_edit.h"

#include <algorithm>
#include <cstdlib>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "score/layout/attributes.h"
#include "score/layout/spelling.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

namespace mizar::score {

namespace {

constexpr intptr_t kPositionMark = 0x5343; // the change message names its earliest position
constexpr int kFieldPosition = 1, kFieldVelocity = 4, kFieldPitch = 5;
constexpr uint8_t kSelectedUnit = 0x40;
// What SelectSimilar matches per event class (high nibble): low nibble for mode 0, high for 1.
constexpr uint8_t kSimilarOptions[16] = {0x00, 0x30, 0x31, 0x00, 0x00, 0x31, 0x00, 0x31,
                                         0x11, 0x11, 0x10, 0x31, 0x20, 0x20, 0x30, 0x00};

song::SongArena* S() {
    return song::CurrentSong();
}

template <typename F> void for_events(int32_t n, F f) {
    if (!song::SequencePointerOrNull(n)) return;
    for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (!f(e)) return;
}

bool is_note(song::Addr e) {
    return (song::UnitStatus(e) & 0xF0) == 0x90;
}

void set_selected(song::Addr e, bool on) {
    if (song::UnitSelected(e) != on) song::ToggleEventSelection(e);
}

void remember(song::Addr e) {
    ScoreEditState& st = ScoreEdits();
    if (st.changed_count < 2)
        st.changed[st.changed_count++] = e;
    else
        st.many_changes = true;
}

// The selected attribute units of a note: their offsets from the event.
std::vector<int> selected_units(song::Addr e) {
    std::vector<int> out;
    const int n = song::EventUnitCount(e);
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
    s.cycle_messages = 0;
    s.whole_window = false;
}

void PostScoreChange(int32_t sequence, int32_t from) {
    ScoreEditState& s = ScoreEdits();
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

int PrepareScoreUndo(const char* text, const ScoreSequences& seqs) {
    if (seqs.empty()) return 1;
    view::SetPendingUndoText(text);
    if (view::MakeUndoStep(view::kUndoSequence, seqs[0]) == 1) return 1;
    for (size_t k = 1; k < seqs.size(); ++k)
        view::AddSequenceToUndo(seqs[k]);
    ++ScoreEdits().undo_steps;
    return 0;
}

int ApplyToSelection(const ScoreSequences& seqs, int32_t value, int parameter, bool post) {
    song::EventEditState& edit = song::SongModel().edit;
    const bool absolute_before = edit.absolute;
    edit.absolute = (parameter & kAbsoluteParameter) != 0;
    const int field = parameter & 0xFF;
    int changed = 0;
    for (int32_t n : seqs) {
        if (!song::SequencePointerOrNull(n)) continue;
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
        song::ChangeEventValues(song::kTableSequences, n, value, field);
        ++changed;
        // A move changes what stands before the old place too.
        if (post) PostScoreChange(n, field == kFieldPosition ? INT32_MIN : first);
    }
    edit.absolute = absolute_before;
    return changed;
}

bool ScoreSelectable(song::Addr e) {
    const uint8_t s = song::UnitStatus(e) & 0xF0;
    return s == 0x90 || s == 0x70 || (s == 0xB0 && song::UnitData1(e) == 64);
}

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

int SelectSimilar(const ScoreSequences& seqs, int mode) {
    // What the selection holds: per class the first and second data bytes, and the channels.
    std::vector<song::Addr> chosen;
    for (int32_t q : seqs)
        for_events(q, [&](song::Addr e) {
            if (song::UnitSelected(e)) chosen.push_back(e);
            return true;
        });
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
            const uint8_t options = kSimilarOptions[st >> 4];
            const int what = mode == 0 ? options & 0x0F : options >> 4;
            const bool note = (st & 0xF0) == 0x90;
            bool first = true, second = true;
            if (what == 1 || what == 3) {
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
            any = any || song::UnitSelected(e) || (is_note(e) && !selected_units(e).empty());
            return !any;
        });
    if (!any || PrepareScoreUndo("Clear", seqs) == 1) return 0;
    int removed = 0;
    for (int32_t q : seqs) {
        bool changed = false;
        // The selected units of notes that stay close up inside their event.
        for_events(q, [&](song::Addr e) {
            if (song::UnitSelected(e) || !is_note(e)) return true;
            const std::vector<int> units = selected_units(e);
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
    const int16_t x = song::EventUnitCount(first) >= 2 ? int16_t(platform::le16(S()->ptr(first + 6))) : 0;
    const int16_t y = song::EventUnitCount(first) >= 2 ? int16_t(platform::le16(S()->ptr(first + 10))) : 0;
    if (symbols.size() == 1) {
        if (app::ShowAlert(1, kAlertAlignOne) != 1) return 0;
        SelectSimilar(seqs, 1);
    }
    if (PrepareScoreUndo("Alignment", seqs) == 1) return 0;
    int changed = 0;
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
    if (std::abs(vertical_pixels) / 8 < std::abs(d.time) / 0xF000)
        d.pitch = 0;
    else
        d.time = 0;
    return d;
}

int ApplyScoreDrag(const ScoreSequences& seqs, ScoreDragDelta d, bool copy) {
    d.pitch = std::clamp(d.pitch, -127, 127);
    if (d.time == 0 && d.pitch == 0) return 0;
    if (!SelectedRange(seqs).count) return 0;
    if (PrepareScoreUndo(copy ? "Copy and Drag" : "Drag", seqs) == 1) return -1;
    if (copy) {
        // The copies stay selected; the events they were copied from are deselected.
        for (int32_t q : seqs) {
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
    bool posted = false;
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
    return 1;
}

int ResetObjectSizes(const ScoreSequences& seqs) {
    if (app::ShowAlert(1, kAlertResetSizes) != 2) return 0;
    if (PrepareScoreUndo("Object Size", seqs) == 1) return 0;
    return ApplyToSelection(seqs, 0, 82 | kAbsoluteParameter);
}

bool CheckVoiceSeparationStyle(int polyphonic_staves) {
    if (polyphonic_staves >= 2) return true;
    app::ShowAlert(1, kAlertPolyphonicStyle);
    return false;
}

} // namespace mizar::score
