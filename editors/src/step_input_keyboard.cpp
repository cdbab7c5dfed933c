// Step input from the keyboard window: the state, note entry with dotted groups, triplets and
// chords, stepping and erasing, the " Keyboard Input " commands, and the window with its piano.
#include "editors/step_input_keyboard.h"

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/audition.h"
#include "editors/editor_midi_input.h"
#include "editors/send_events.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/song_position.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace mizar::editors {

namespace {

constexpr uint16_t kScoreWindowTypeWord = 28744;
// Stays null until SetStepScorePart is called, and until then a score window on a folder yields no
// target sequence.
int32_t (*g_score_part)(const uint8_t* content) = nullptr;

using song::Addr;

// Lengths in ticks, longest first, with two-thirds lengths in between: 1280 is 1920 * 2 / 3. The
// table is indexed by value_index, which is also written into the song, so a new order would
// change the meaning of stored values and of the limit in grid_snap.
constexpr int32_t kNoteValues[kStepNoteValueCount] = {3840, 1920, 1280, 960, 640, 480, 320,
                                                      240,  160,  120,  80,  60,  40,  20};
// Positions and lengths hold 256 units per tick. An event's first word keeps its status in the low
// byte, so a position stored there must be a whole number of ticks.
constexpr int32_t kTick = 256;
constexpr int32_t kStepSkip = 30 * kTick; // notes this close to the position are passed over
constexpr int kUndoSequence = 2;
// White keys' pitch classes, and the black keys' with their x offsets inside an octave.
constexpr int kWhiteClasses[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kBlackClasses[5] = {1, 3, 6, 8, 10};
// Tested and drawn relative to the octave's left edge, so StepPianoKeyAt and draw_piano agree on
// where a black key lies.
constexpr int32_t kBlackOffsets[5] = {8, 22, 43, 57, 71};
constexpr int32_t kWhiteWidth = 12, kBlackWidth = 7;
// The control row: chord, eight note values, dotted, triplets, eight velocities, the channel.
constexpr int32_t kRowTop = 2, kRowHeight = 16, kChordWidth = 40, kValueWidth = 24, kVelocityWidth = 39;
constexpr int32_t kPianoLeft = 4, kPianoTop = kRowTop + kRowHeight + 4;

song::SongArena* S() {
    return song::CurrentSong();
}

// The slot state is checked before the lookup, and 0 or a negative number fails at once, so
// callers can use 0 for "no sequence".
bool sequence_ok(int32_t n) {
    return S() && n > 0 && song::SequenceSlotState(n) <= 1 && song::SequenceByNumber(n);
}

// Song position = position inside the sequence + this offset. The low byte is masked off to keep
// sums on whole ticks, and a missing sequence or a header that runs past the arena counts as
// offset 0.
int32_t sequence_offset(int32_t n) {
    const Addr h = sequence_ok(n) ? song::SequenceByNumber(n) : 0;
    if (!h || !S()->contains(h + song::seq::kOffset + 3)) return 0;
    return int32_t(song::ReadU32(S(), h + song::seq::kOffset)) & ~255;
}

int32_t song_position() {
    return S() ? int32_t(song::HeaderU32(S(), song::hdr::kSongPosition)) : 0;
}

// Takes 64 bits so that a caller's position plus or minus a step is clamped before it is narrowed,
// not after it has wrapped.
void set_position(int64_t position) {
    song::SetSongPosition(int32_t(std::clamp<int64_t>(position, 0, song::ev::kMaxPosition)), false);
}

void changed() {
    view::PostSongMsg(kStepInputMessage);
}

// Rounds to the nearest grid line counted from bar 1, halves going away from it. The grid is the
// plain note value without dots or triplets, and never coarser than index 3, 960 ticks: 500 ticks
// past bar 1 gives (500 + 480) / 960 = 1 and moves to 960, while 400 gives 0 and moves to bar 1.
int32_t grid_snap(int32_t position) {
    const int32_t grid = StepNoteValueTicks(std::max<int>(StepKeyboard().value_index, 3)) * kTick;
    const int64_t from_bar1 = int64_t(position) - song::ev::kBar1;
    // Integer division truncates toward zero, so the half grid is added with the sign of the
    // distance to round both sides of bar 1 alike.
    const int64_t snapped = (from_bar1 + (from_bar1 >= 0 ? grid / 2 : -grid / 2)) / grid * grid;
    return int32_t(std::clamp<int64_t>(snapped + song::ev::kBar1, 0, song::ev::kMaxPosition));
}

// A note-on status with velocity 0 is a note-off in MIDI and does not count.
bool is_note_on(Addr e) {
    return (song::UnitStatus(e) & 0xF0) == 0x90 && (S()->ptr(e)[4] & 0x7F) != 0;
}

// The start of the nearest note-on before `relative` (those within 30 ticks of it passed over),
// or of the first after it (30 ticks or more on); -1 when none.
int32_t note_before(int32_t n, int32_t relative) {
    int32_t found = -1;
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        const int32_t p = song::WordPosition(song::UnitWord(e));
        // The list is in position order, so the walk can stop here and the last note-on seen is
        // the nearest one. A note exactly 30 ticks back still counts.
        if (p > relative - kStepSkip) break;
        if (is_note_on(e)) found = p;
    }
    return found;
}

int32_t note_after(int32_t n, int32_t relative) {
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        const int32_t p = song::WordPosition(song::UnitWord(e));
        if (p >= relative + kStepSkip && is_note_on(e)) return p;
    }
    return -1;
}

// Called once for each step that moves on. A dotted group runs 2, 1, 0 and a triplet 3, 2, 1, 0,
// after which StepLength is back at the plain value.
void count_down() {
    StepKeyboardState& st = StepKeyboard();
    if (st.dotted) --st.dotted;
    if (st.triplet) --st.triplet;
}

} // namespace

StepKeyboardState& StepKeyboard() {
    static StepKeyboardState s;
    return s;
}

void ResetStepKeyboard() {
    StepKeyboard() = StepKeyboardState{};
}

int32_t StepNoteValueTicks(int index) {
    return kNoteValues[std::clamp(index, 0, kStepNoteValueCount - 1)];
}

// The step depends on how far the current group has come. With 960 ticks a dotted pair gives 1440
// and then 480, and a triplet gives 640 three times; both groups fill 1920. Callers that also run
// count_down must read the length first.
int32_t StepLength() {
    const StepKeyboardState& st = StepKeyboard();
    int64_t step = int64_t(StepNoteValueTicks(st.value_index)) * kTick;
    if (st.dotted == 2) step = step * 3 / 2;
    if (st.dotted == 1) step = step / 2;
    if (st.triplet) step = step * 2 / 3;
    return int32_t(step);
}

// Picks the one note of the wanted class from the twelve between reference - 5 and reference + 6,
// so a melody moves by the smaller interval. With reference 60, class 11 gives 55 + 4 = 59 and
// class 6 gives 55 + 11 = 66.
int StepNoteOfPitchClass(int reference, int accidental, int pitch_class) {
    const int r = std::clamp(reference, 0, 127);
    // The 144 keeps the sum positive for references up to 127, as % would otherwise return a
    // negative remainder. The accidental shifts the class before the note is placed.
    int note = r - 5 + ((accidental + (5 - r) + pitch_class + 144) % 12 + 12) % 12;
    // Reference 127 with class 1 gives 133, which folds down to 121.
    while (note > 127)
        note -= 12;
    // Low references can reach below 0: fold up as the top folds down.
    while (note < 0)
        note += 12;
    return note;
}

void SetStepScorePart(int32_t (*part)(const uint8_t* content)) {
    g_score_part = part;
}

// Looks in a fixed order: the override, the content passed in, the active window, then the other
// windows from the front. Returns 0 when none shows a usable sequence. An override that is set but
// unusable ends the search, so notes do not land in some other sequence.
int32_t StepTargetSequence(const uint8_t* content) {
    const StepKeyboardState& st = StepKeyboard();
    if (st.target_override)
        return sequence_ok(st.target_override) && !song::IsSequenceFolder(st.target_override)
                   ? st.target_override
                   : 0;
    auto sequence_of = [](const uint8_t* c) -> int32_t {
        // The keyboard window itself is not a target, otherwise clicking its piano would hide the
        // editor being written to.
        if (!c || view::ContentType(c) == kStepInputWindowType) return 0;
        const int32_t n = view::ContentSubject(c);
        if (!sequence_ok(n)) return 0;
        if (!song::IsSequenceFolder(n)) return n;
        // A score window on a folder enters into the part chosen there.
        if (view::ContentType(c) == kScoreWindowTypeWord && g_score_part) {
            const int32_t part = g_score_part(c);
            return sequence_ok(part) && !song::IsSequenceFolder(part) ? part : 0;
        }
        return 0;
    };
    if (int32_t n = sequence_of(content)) return n;
    if (view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord()))
        if (int32_t n = sequence_of(w->content())) return n;
    // The keyboard window is active: the frontmost other editor that shows a sequence.
    int32_t found = 0;
    // The loop runs to the end, but the test on found keeps the first match.
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        if (view::EditorWindow* w = view::EditorWindowOfRecord(r); w && !found)
            found = sequence_of(w->content());
    return found;
}

// Enters one note or rest at the song position. Outside a chord the position moves on by the step;
// inside one it stays, so that the next notes start together, and StepToggleChord moves it on when
// the chord is closed.
bool StepInsertNote(int pitch_class) {
    StepKeyboardState& st = StepKeyboard();
    const int32_t n = StepTargetSequence();
    if (!n) return false;
    // Read before count_down below, so this note gets the length of its own place in the dotted or
    // triplet group.
    const int32_t step = StepLength();
    int32_t position = song_position();
    // A position left by the previous entry is not snapped. After one triplet note of 640 ticks on
    // a 960 grid, snapping would push the second note to 960 and break the group.
    if (st.quantize_starts && position != st.last_entry) position = grid_snap(position);
    const int32_t offset = sequence_offset(n);
    int32_t relative = position - offset;
    // Nothing is entered before the sequence's own bar 1. The song position is recomputed from the
    // corrected value so both still name the same place.
    if (relative < song::ev::kBar1) {
        relative = song::ev::kBar1;
        position = relative + offset;
    }
    const bool rest = pitch_class >= kStepRest;
    if (!st.chord || rest) {
        set_position(int64_t(position) + step);
        count_down();
        if (st.chord && st.chord_start != 255) {
            // A rest closes the chord.
            st.reference = st.chord_start;
            st.chord_start = 255;
        }
        // Remembered so that the next entry can tell a position reached by stepping from one set
        // by other means.
        if (!st.chord) st.last_entry = position + step;
    }
    if (rest) {
        changed();
        return true;
    }
    const int note = StepNoteOfPitchClass(st.reference, st.accidental, std::clamp(pitch_class, 0, 11));
    // The entered note becomes the reference for the next one, while an accidental applies to a
    // single note.
    st.reference = uint8_t(note);
    st.accidental = 0;
    view::SetPendingUndoText("Step Input");
    if (view::MakeUndoStep(kUndoSequence, n) == 1) return false;
    // Only the first note of a chord clears the selection, so the whole chord ends up selected and
    // can be lengthened together by command 964.
    if (!(st.chord && st.chord_started)) song::DeselectAllEvents(song::FirstEventOfSequence(n));
    // The sounding length is a percentage of the step, cut to whole ticks and at least one. A
    // 960-tick step at 90 percent gives 221184 units, or 864 ticks; a 20-tick step at 33 percent
    // gives 1689, cut to 1536, or 6 ticks.
    const int32_t length =
        std::max<int32_t>(kTick, int32_t(int64_t(step) * st.length_factor / 100) & ~(kTick - 1));
    uint8_t image[12] = {};
    // A channel of -1, meaning all, is entered on channel 0, since an event has to carry one.
    platform::put_le32(image,
                       uint32_t(relative & 0x7fffff00) | uint32_t(0x90 | (std::max(st.channel, 0) & 0x0F)));
    image[4] = uint8_t(std::clamp<int>(st.velocity, 1, 127));
    image[5] = uint8_t(note);
    // The length is stored negated. It is a whole number of ticks, so its low byte is zero and
    // 0x80 can be set there without changing it.
    platform::put_le32(image + 6, uint32_t(-length) | 0x80u);
    const Addr e = song::InsertEventSorted(song::kTableSequences, n, relative & 0x7fffff00, image, 2, 0);
    if (!e) return false;
    // The selection bit shares the byte with the note number and is set once the event is in the
    // list, after the older events were deselected.
    S()->ptr(e)[5] = uint8_t(note | song::ev::kSelected);
    PreviewClickedEvent(e, n);
    // Counted inside the sequence, without its offset, which StepToggleChord adds when it uses the
    // value.
    st.after_chord = relative + length;
    if (st.chord) {
        // The first note is kept so that the note after the chord is placed relative to the
        // chord's start and not to its last note. 255 stands for none.
        if (!st.chord_started) st.chord_start = uint8_t(note);
        st.chord_started = true;
    }
    // Sequence length is measured from bar 1. It grows to hold the note and is not shortened here.
    const int32_t end = relative + length - song::ev::kBar1;
    if (end > song::GetSequenceLength(n)) song::SetSequenceLength(n, end, 0);
    ++st.entered;
    view::PostMsgToWindow(72, nullptr, n);
    changed();
    return true;
}

// Enters exactly the given note: as the reference it lies inside the window of
// StepNoteOfPitchClass, so its class leads back to it. Reference 61 with class 1 gives 56 + 5 =
// 61. The accidental is cleared because it would shift the result.
bool StepPlayedNote(uint8_t status, int note) {
    if ((status & 0xF0) != 0x90) return false;
    StepKeyboardState& st = StepKeyboard();
    // The reference a semitone above the note's class puts the class on the note itself.
    st.reference = uint8_t(std::clamp(note, 0, 127));
    st.chord_start = 255;
    st.accidental = 0;
    return StepInsertNote(note % 12);
}

// Command 2 steps forward, 1 steps back, and 0 steps back and erases. False means no target
// sequence or an undo step that was refused.
bool StepEditCommand(int command) {
    const int32_t n = StepTargetSequence();
    if (!n) return false;
    const int32_t step = StepLength();
    const int32_t position = song_position(), offset = sequence_offset(n);
    const int32_t relative = position - offset;
    if (command == 2) {
        // A note closer than one step stops the move: with a 960-tick step and a note 480 ahead,
        // the position goes to that note. note_after returns a position inside the sequence, hence
        // the added offset.
        const int32_t next = note_after(n, relative);
        set_position(next >= 0 && next - relative < step ? int64_t(next) + offset : int64_t(position) + step);
    } else {
        const int32_t before = note_before(n, relative);
        // Erasing goes to the nearest earlier note however far back it is, and removes all
        // note-ons at that position on the chosen channel, so a chord goes at once. With no
        // earlier note it just steps back.
        if (command == 0 && before >= 0) {
            StepKeyboardState& st = StepKeyboard();
            view::SetPendingUndoText("Step Input");
            if (view::MakeUndoStep(kUndoSequence, n) == 1) return false;
            // Events are only marked during the walk, and the list is compacted afterwards, so
            // NextEvent keeps working on an unmoved list.
            for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e);
                 e = song::NextEvent(e))
                if (song::WordPosition(song::UnitWord(e)) == before && is_note_on(e) &&
                    (st.channel < 0 || (song::UnitStatus(e) & 0x0F) == (st.channel & 0x0F)))
                    song::MarkEventDeleted(e);
            song::CompactEventList(song::kTableSequences, n, false);
            view::PostMsgToWindow(72, nullptr, n);
            set_position(int64_t(before) + offset);
        } else if (before >= 0 && relative - before < step) {
            set_position(int64_t(before) + offset);
        } else {
            set_position(int64_t(position) - step);
        }
    }
    changed();
    return true;
}

// Any negative value becomes -1, all channels: erasing then ignores the channel.
void StepSetChannel(int channel) {
    StepKeyboard().channel = channel < 0 ? -1 : std::clamp(channel, 0, 15);
    changed();
}

// Opening a chord only sets flags. Closing it does what StepInsertNote put off: it moves the
// position behind the chord and counts the chord as one step of a dotted or triplet group. A chord
// without notes leaves the position alone.
void StepToggleChord() {
    StepKeyboardState& st = StepKeyboard();
    if (!st.chord) {
        st.chord = true;
        st.chord_started = false;
    } else {
        st.chord = false;
        if (st.chord_started) {
            const int32_t n = StepTargetSequence();
            int32_t to = st.after_chord + (n ? sequence_offset(n) : 0);
            if (st.quantize_starts) to = grid_snap(to);
            set_position(to);
            // Marks the new position as reached by entry, so the next note is not snapped again.
            st.last_entry = to;
            count_down();
            if (st.chord_start != 255) st.reference = st.chord_start;
        }
        st.chord_started = false;
        st.chord_start = 255;
    }
    changed();
}

// Triplet and dotted exclude each other, because StepLength would apply both factors to one step.
// The 3 is the number of steps in the group.
void StepToggleTriplets() {
    StepKeyboardState& st = StepKeyboard();
    if (st.triplet) {
        st.triplet = 0;
    } else {
        st.triplet = 3;
        st.dotted = 0;
    }
    changed();
}

void StepToggleDotted() {
    StepKeyboardState& st = StepKeyboard();
    if (!st.dotted) {
        // Two steps: the long note and the short one that completes it.
        st.dotted = 2;
        st.triplet = 0;
    } else {
        st.dotted = 0;
    }
    changed();
}

void StepSetNoteValue(int index) {
    StepKeyboardState& st = StepKeyboard();
    st.value_index = uint8_t(std::clamp(index, 0, kStepNoteValueCount - 1));
    // An unfinished group is dropped, as its remaining steps would take their length from the new
    // value and no longer fill it.
    st.dotted = st.triplet = 0;
    // The event lists' MIDI step input steps by the same value.
    StepInput().step_ticks = StepNoteValueTicks(st.value_index);
    // The index goes into the song's data only while the keyboard window is closed.
    if (!StepInputWindowOpen() && S()) {
        S()->data()[kSongStepValueByte] = st.value_index;
        view::PostSongMsg(1026);
    }
    changed();
}

void StepSetOctave(int octave) {
    StepKeyboardState& st = StepKeyboard();
    // Reference 12 * octave + 29 makes the window of StepNoteOfPitchClass cover exactly one octave
    // from class 0 to class 11: octave 3 gives 65, and so the notes 60 to 71.
    st.reference = uint8_t(std::clamp(12 * octave + 29, 0, 127));
    st.chord_start = 255;
    changed();
}

void StepShiftReference(int delta) {
    // Forgetting the chord's first note keeps a later chord close from undoing the shift.
    StepKeyboardState& st = StepKeyboard();
    st.reference = uint8_t(std::clamp(st.reference + delta, 0, 127));
    st.chord_start = 255;
    changed();
}

// Numbers without a case, such as 928 or 947, return false. A true result for 900 to 912 and 940
// to 942 means the edit itself succeeded.
bool StepKeyboardCommand(int number) {
    StepKeyboardState& st = StepKeyboard();
    if (number >= 900 && number <= 912) return StepInsertNote(number - 900);
    if (number >= 913 && number <= 919) {
        StepSetOctave(number - 913);
        return true;
    }
    if (number >= 920 && number <= 927) {
        StepSetNoteValue(kStepButtonValues[number - 920]);
        return true;
    }
    if (number >= 930 && number <= 937) {
        st.velocity = uint8_t(kStepVelocities[number - 930]);
        changed();
        return true;
    }
    switch (number) {
    case 940:
        return StepEditCommand(2);
    case 941:
        return StepEditCommand(0);
    case 942:
        return StepEditCommand(1);
    case 943:
        StepToggleDotted();
        return true;
    case 944:
        StepToggleTriplets();
        return true;
    case 945:
    case 946:
        st.accidental = number == 946 ? 1 : -1;
        changed();
        return true;
    case 948:
        StepToggleChord();
        return true;
    case 960:
    case 961:
    case 962:
    case 963: {
        constexpr int kShift[4] = {-24, -12, 12, 24};
        StepShiftReference(kShift[number - 960]);
        return true;
    }
    case 964: {
        // Step forward, the selected notes lengthened by the distance moved.
        const int32_t n = StepTargetSequence();
        const int32_t before = song_position();
        if (!StepEditCommand(2) || !n) return false;
        // The distance is measured, not taken from StepLength, because the step may have stopped
        // early at a note or at the end of the position range.
        const int32_t moved = song_position() - before;
        if (moved > 0 && song::CountSelectedEvents(song::kTableSequences, n) > 0) {
            constexpr int kFieldLength = 6;
            song::ChangeEventValues(song::kTableSequences, n, moved / kTick, kFieldLength);
            view::PostMsgToWindow(564, nullptr, n);
        }
        return true;
    }
    case 965:
        st.quantize_starts = !st.quantize_starts;
        changed();
        return true;
    default:
        return false;
    }
}

// Coordinates are relative to the piano's corner. Black keys are tested first since they lie over
// the white ones; a press further down a key is louder, scaled to that key's own height, so
// halfway gives about 63 on either kind.
int StepPianoKeyAt(int32_t x, int32_t y, int* velocity) {
    if (x < 0 || y < 0 || y >= kPianoWhiteHeight || x >= kPianoOctaveWidth * kPianoOctaves) return -1;
    const int octave = x / kPianoOctaveWidth;
    const int32_t in = x % kPianoOctaveWidth;
    int pitch_class = -1, height = kPianoWhiteHeight;
    if (y < kPianoBlackHeight)
        for (int i = 0; i < 5 && pitch_class < 0; ++i)
            if (in >= kBlackOffsets[i] && in < kBlackOffsets[i] + kBlackWidth)
                pitch_class = kBlackClasses[i], height = kPianoBlackHeight;
    if (pitch_class < 0) pitch_class = kWhiteClasses[std::min<int32_t>(in / kWhiteWidth, 6)];
    // The key's top edge would give 0, a note-off: every key press sounds.
    if (velocity) *velocity = std::clamp(int(y * 127 / height), 1, 127);
    return std::clamp(kPianoFirstNote + 12 * octave + pitch_class, 0, 127);
}

// ---- Window -------------------------------------------------------------------------------------

namespace {

uint8_t* open_content() {
    app::WindowRecord* r = view::FindOpenWindowOfType(kStepInputWindowType, -1, 0);
    view::EditorWindow* w = r ? view::EditorWindowOfRecord(r) : nullptr;
    return w ? w->content() : nullptr;
}

void invalidate(const uint8_t* c) {
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

// The colour is set back to 0 afterwards, so frames and text drawn next do not inherit the fill.
void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t bgr) {
    app::SetForeColorRef(0x02000000u | bgr);
    app::FillBox(x, y, w, h);
    app::SetForeColorRef(0x02000000u);
}

void button(int32_t x, int32_t w, const std::string& text, bool on) {
    fill(x, kRowTop, w - 1, kRowHeight, on ? 0x60C060 : 0xD8D4D0);
    app::SetForeColorRef(0x02000000u);
    app::FrameBox(x, kRowTop, w - 1, kRowHeight);
    // Clips long text to the inside of the frame; the clip has to be reset or later drawing would
    // be cut to this button.
    view::PortClipToRect(x + 1, kRowTop, w - 3, kRowHeight);
    app::DrawStringTransparent(x + 2, kRowTop + 2, text);
    view::PortResetClip();
}

// Left edges shared by drawing and click handling, so the two cannot drift apart: chord 4, values
// 44, dotted 236, triplet 260, velocities 284.
struct RowLayout {
    int32_t chord = kPianoLeft, values, dotted, triplet, velocities;
};
RowLayout row_layout() {
    RowLayout r;
    r.values = r.chord + kChordWidth;
    r.dotted = r.values + 8 * kValueWidth;
    r.triplet = r.dotted + kValueWidth;
    r.velocities = r.triplet + kValueWidth;

    return r;
}

// White keys are drawn before the black ones that overlap them. The key of the current reference
// is coloured, which shows where the next note will be placed.
void draw_piano(int32_t left, int32_t top) {
    const StepKeyboardState& st = StepKeyboard();
    for (int o = 0; o < kPianoOctaves; ++o) {
        const int32_t ox = left + o * kPianoOctaveWidth;
        for (int i = 0; i < 7; ++i) {
            const int note = kPianoFirstNote + 12 * o + kWhiteClasses[i];
            fill(ox + i * kWhiteWidth, top, kWhiteWidth, kPianoWhiteHeight,
                 note == st.reference ? 0xF0C080 : 0xFFFFFF);
            app::FrameBox(ox + i * kWhiteWidth, top, kWhiteWidth + 1, kPianoWhiteHeight);
        }
        for (int i = 0; i < 5; ++i) {
            const int note = kPianoFirstNote + 12 * o + kBlackClasses[i];
            fill(ox + kBlackOffsets[i], top, kBlackWidth, kPianoBlackHeight,
                 note == st.reference ? 0xC08040 : 0x202020);
        }
        app::SetFontSize(0);
        app::DrawStringTransparent(ox + 2, top + kPianoWhiteHeight + 1,
                                   song::NoteName(kPianoFirstNote + 12 * o));
    }
}

void draw_window(uint8_t* c) {
    const StepKeyboardState& st = StepKeyboard();
    const int32_t w = view::ContentU16(c, view::content::kWidth),
                  h = view::ContentU16(c, view::content::kHeight);
    fill(0, 0, w, h, 0xE8E4E0);
    app::SetFontSize(0);
    const RowLayout r = row_layout();
    button(r.chord, kChordWidth, "Chord", st.chord);
    const char* values[8] = {"1", "2", "4", "8", "16", "32", "64", "128"};
    for (int i = 0; i < 8; ++i)
        button(r.values + i * kValueWidth, kValueWidth, values[i], st.value_index == kStepButtonValues[i]);
    button(r.dotted, kValueWidth, ".", st.dotted != 0);
    button(r.triplet, kValueWidth, "3", st.triplet != 0);
    for (int i = 0; i < 8; ++i)
        button(r.velocities + i * kVelocityWidth, kVelocityWidth, std::to_string(kStepVelocities[i]),
               st.velocity == kStepVelocities[i]);
    char channel[24];
    if (st.channel < 0)
        std::snprintf(channel, sizeof channel, "Channel All");
    else
        std::snprintf(channel, sizeof channel, "Channel %d", st.channel + 1);
    const int32_t cx = kPianoLeft + kPianoOctaves * kPianoOctaveWidth + 6;
    app::DrawStringTransparent(cx, kPianoTop + 2, "Channel");
    fill(cx, kPianoTop + 18, 40, kRowHeight, 0xFFFFFF);
    app::FrameBox(cx, kPianoTop + 18, 40, kRowHeight);
    // Skips the eight characters of "Channel " so that the field shows just the number or "All".
    app::DrawStringTransparent(cx + 3, kPianoTop + 20, channel + 8);
    draw_piano(kPianoLeft, kPianoTop);
}

// Enters the clicked key, then follows the drag until the left button is released. A note is
// entered when the key changes, so holding still on one key does not repeat it.
void piano_click(int32_t x, int32_t y) {
    int velocity = 0;
    int shown = StepPianoKeyAt(x - kPianoLeft, y - kPianoTop, &velocity);
    if (shown < 0) return;
    StepKeyboard().velocity = uint8_t(velocity);
    StepPlayedNote(0x90, shown);
    if (!app::CurrentWindowRecord()) return;
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & app::kMouseLeft) {
        const gui::Point p = app::Mouse().lastMousePoint;
        const int key = StepPianoKeyAt(p.x - kPianoLeft, p.y - kPianoTop, &velocity);
        if (key >= 0 && key != shown) {
            shown = key;
            StepKeyboard().velocity = uint8_t(velocity);
            StepPlayedNote(0x90, key);
        }
        // Lets repaints through while the loop holds the mouse.
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
}

void deliver(uint8_t* c) {
    // The list ends at code 0. Bit 0x80 is ignored in the comparison, and one match is enough
    // because the whole window is redrawn.
    for (const view::InternalMessage* m = view::DeliveredMessages(); m->code; ++m)
        if ((m->code & ~0x80) == kStepInputMessage) {
            invalidate(c);
            return;
        }
}

int command_handler(int parameter) {
    // With 0x100 or 0x200 set the call is a query and runs nothing; 0x100 is answered with 1 while
    // a song is loaded. Otherwise the low byte is the command number less 900, as
    // InstallStepInputWindow registers it.
    if (parameter & 0x300) return (parameter & 0x100) && S() ? 1 : 0;
    return StepKeyboardCommand(900 + (parameter & 0xFF)) ? 1 : 0;
}

} // namespace

void StepInputWindowClick(uint8_t* c, int32_t x, int32_t y, bool second_button) {
    StepKeyboardState& st = StepKeyboard();
    const int32_t cx = kPianoLeft + kPianoOctaves * kPianoOctaveWidth + 6;
    // Tested before the piano, whose branch takes everything from kPianoTop down, including this
    // field. The left edge must match the one in draw_window.
    if (x >= cx && y >= kPianoTop + 18 && y < kPianoTop + 18 + kRowHeight) {
        // The channel field: a click steps up, the second button down; past 16 comes "All".
        const int next = st.channel + (second_button ? -1 : 1);
        // Wraps both ways through all: up from 15 goes to -1 and then 0, down from -1 goes to 15.
        StepSetChannel(next > 15 ? -1 : next < -1 ? 15 : next);
    } else if (y >= kPianoTop) {
        piano_click(x, y);
    } else if (y >= kRowTop && y < kRowTop + kRowHeight) {
        const RowLayout r = row_layout();
        if (x >= r.chord && x < r.values) {
            StepToggleChord();
        } else if (x < r.dotted) {
            StepSetNoteValue(kStepButtonValues[std::clamp((x - r.values) / kValueWidth, 0, 7)]);
        } else if (x < r.triplet) {
            StepToggleDotted();
        } else if (x < r.velocities) {
            StepToggleTriplets();
        } else if (x < r.velocities + 8 * kVelocityWidth) {
            st.velocity = uint8_t(kStepVelocities[std::clamp((x - r.velocities) / kVelocityWidth, 0, 7)]);
            changed();
        }
    }
    invalidate(c);
}

int32_t StepPianoLeft() {
    return kPianoLeft;
}
int32_t StepPianoTop() {
    return kPianoTop;
}

bool StepInputWindowOpen() {
    return open_content() != nullptr;
}

void BuildStepInputWindowDesc() {
    uint8_t* t = view::TemplateOfId(kStepInputTemplateId);
    if (!t) return;
    // Wide enough for the row of buttons and the channel field beside the piano.
    if (view::ContentU16(t, view::content::kWidth) < 660) view::SetContentU16(t, view::content::kWidth, 660);
    view::SetContentU32(t, view::content::kProcedure,
                        view::ContentRef(reinterpret_cast<const void*>(&StepInputWindowHandler)));
}

// All 66 numbers get the same handler, including those StepKeyboardCommand does not know, which
// then answer 0.
void InstallStepInputWindow() {
    BuildStepInputWindowDesc();
    view::SetTemplateProcedure(kStepInputTemplateId, StepInputWindowHandler);
    for (int number = 900; number <= 965; ++number)
        view::SetCommandHandler(number, command_handler, uint16_t(number - 900));
}

// Messages and window notices are handled first, mode 1 is a click, and any other mode draws.
int32_t StepInputWindowHandler(uint8_t* c, int32_t x, int32_t y, int32_t, int32_t mode) {
    if (!c) return 0;
    if (mode == view::kProcDelivery) {
        deliver(c);
        return 0;
    }
    if (mode == view::kProcWindowRect || mode == view::kProcCloseNotice || mode == view::kProcEndNotice)
        return 0;
    if (mode == 1) {
        StepInputWindowClick(c, x, y, app::PollMouseState() & app::kMouseRight);
        return 0;
    }
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record) {
        // Set on each draw. The lambda captures nothing, so it finds its window through the
        // current record and passes the click back here as mode 1.
        w->record->handlers[app::kClick] = [](intptr_t, intptr_t, intptr_t) -> int32_t {
            view::EditorWindow* ew = view::EditorWindowOfRecord(app::CurrentWindowRecord());
            if (!ew) return 0;
            view::SetCurrentContent(ew->content());
            const gui::Point at = app::Mouse().lastMousePoint;
            StepInputWindowHandler(ew->content(), at.x, at.y, 0, 1);
            return 0;
        };
    }
    draw_window(c);
    return 0;
}

} // namespace mizar::editors
