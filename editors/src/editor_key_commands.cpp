// The shared key commands of the arrange and the sequence editors and the nudge family.
#include "editors/editor_key_commands.h"

#include "app/platform/preferences_block.h"
#include "app/window_record.h"
#include "editors/arrange_window.h"
#include "editors/audition.h"
#include "editors/automation_follow.h"
#include "editors/editor_shared_commands.h"
#include "editors/event_list_window.h"
#include "editors/matrix_window.h"
#include "editors/smpte_lock.h"
#include "editors/track_protection.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "score/layout/signatures.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/key_commands.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

namespace mizar::editors {

namespace {

using song::Addr;

// Positions and lengths count 256 units to a tick, so the tick sits above the low byte. That is
// why the code masks with ~255 wherever it needs whole ticks.
constexpr int32_t kTick = 256;
constexpr uint16_t kKeyEventListType = 8321;
constexpr int32_t kFormatLengths[8] = {3840, 1920, 1280, 960, 640, 480, 320, 240};
// The deeper undo kind goes with codes 40 and 41, which change more than the edited list: setting
// an end also changes the length of the sequences the selected launches start.
constexpr int kUndoSequence = 2, kUndoSequenceDeep = 5;
constexpr int32_t kFrameBits = 80; // a frame in SMPTE bits (the tempo list's time units)

song::SongArena* S() {
    return song::CurrentSong();
}

// The order of the tests matters: the song must exist and the number be positive before the slot
// state and the sequence itself are looked up.
bool sequence_ok(int32_t n) {
    return S() && n > 0 && song::SequenceSlotState(n) <= 1 && song::SequenceByNumber(n);
}

// ---- The rows from 42 on ------------------------------------------------------------------------

struct Row {
    int16_t number;
    const char* title;
    // Only rows with a code of 0 or more get nudge_handler, with the code as their parameter.
    int code; // the nudge code; -1 for rows another part answers
};
// "\xB7" and "\xA5" are the title prefixes of the catalogue's texts.
constexpr Row kRows[] = {
    {90, "Merge Objects/Digital Mixdown", -1},
    {91, "Split Objects by Locators", -1},
    {573, "Split Objects by rounded Song Position", -1},
    {574, "Split Objects by Song Position", -1},
    {358, "\xB7Pickup Clock (Move Event to SPL Position)", 0},
    {359, "\xB7Pickup Clock && Select Next Event", 1},
    {1500, "\xA5Set Object Start to SPL Position", 40},
    {1501, "\xA5Set Object End to SPL Position", 41},
    {365, "\xB7Nudge Event Position by SMPTE frame +1", 2},
    {366, "\xB7Nudge Event Position by SMPTE frame -1", 3},
    {375, "\xB7Nudge Event Position by SMPTE Bits +1", 12},
    {376, "\xB7Nudge Event Position by SMPTE Bits -1", 13},
    {393, "\xB7Nudge Event Position by SMPTE frame + 0.5", 14},
    {394, "\xB7Nudge Event Position by SMPTE frame - 0.5", 15},
    {395, "\xB7Nudge Event Position by SMPTE frame + 5", 16},
    {396, "\xB7Nudge Event Position by SMPTE frame - 5", 17},
    {367, "\xB7Nudge Event Position by Tick +1", 4},
    {368, "\xB7Nudge Event Position by Tick -1", 5},
    {369, "\xB7Nudge Event Position by Format +1", 6},
    {370, "\xB7Nudge Event Position by Format -1", 7},
    {371, "\xB7Nudge Event Position by Beat +1", 8},
    {372, "\xB7Nudge Event Position by Beat -1", 9},
    {373, "\xB7Nudge Event Position by Bar  +1", 10},
    {374, "\xB7Nudge Event Position by Bar  -1", 11},
    {332, "\xA5Nudge Event Position by + Nudge Value", 30},
    {333, "\xA5Nudge Event Position by - Nudge Value", 31},
    {334, "\xA5Set Nudge Value to Tick", 32},
    {335, "\xA5Set Nudge Value to Format", 33},
    {336, "\xA5Set Nudge Value to Beat", 34},
    {337, "\xA5Set Nudge Value to Bar", 35},
    {338, "\xA5Set Nudge Value to frame", 36},
    {339, "\xA5Set Nudge Value to 0.5 frame", 37},
    {385, "\xB7Nudge Event Length by Tick +1", 54},
    {386, "\xB7Nudge Event Length by Tick -1", 55},
    {387, "\xB7Nudge Event Length by Format +1", 56},
    {388, "\xB7Nudge Event Length by Format -1", 57},
    {1502, "\xA5Nudge Event Length by Beat +1", 58},
    {1503, "\xA5Nudge Event Length by Beat -1", 59},
    {1504, "\xA5Nudge Event Length by Bar +1", 60},
    {1505, "\xA5Nudge Event Length by Bar -1", 61},
    {389, "\xB7Nudge Event Length by SMPTE frame +1", 52},
    {390, "\xB7Nudge Event Length by SMPTE frame -1", 53},
    {391,
     "\xB7"
     "Event Transpose +1",
     21},
    {392,
     "\xB7"
     "Event Transpose -1",
     22},
    {397,
     "\xB7"
     "Event Channel +1",
     23},
    {398,
     "\xB7"
     "Event Channel -1",
     24},
    {302, "Positions/Time Ruler in SMPTE units", -1},
    {361, "Unlock SMPTE Position", -1},
    {362, "Lock SMPTE Position", -1},
};
// The first 41 records are copied from the group already in the catalogue and kRows follows them.
// Adding or removing a row in kRows means changing kSharedKeyCommandRows too, or the assertion
// below stops the build.
constexpr int kStaticRows = 41;
static_assert(kStaticRows + int(sizeof kRows / sizeof kRows[0]) == kSharedKeyCommandRows);

// Static storage, because the catalogue group keeps a pointer into this array after
// InitKeyCommandTable returns. The extra record is the zero terminator.
std::array<view::CommandRecord, kSharedKeyCommandRows + 1>& table() {
    static std::array<view::CommandRecord, kSharedKeyCommandRows + 1> t{};
    return t;
}

int smpte_lock_handler(int parameter) {
    return SmpteLockMenuItem(int16_t(parameter));
}

// The SMPTE ruler option of the active editor: the arrange's and the matrix's.
int smpte_ruler_handler(int parameter) {
    // The current content wins here, and the active window is asked only when there is none;
    // active_content() below prefers them the other way round.
    view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
    uint8_t* c = view::CurrentContent() ? view::CurrentContent() : w ? w->content() : nullptr;
    if (!c) return 0;
    if (view::ContentType(c) == kMatrixWindowType) {
        // Bit 0x200 asks whether the option is on and bit 0x100 whether it is available. Both must
        // be answered before the toggle, or a mere query would flip the ruler.
        if (parameter & 0x200) return (c[mtx::kViewFlags] & kMatrixSmpteRuler) ? 1 : 0;
        if (parameter & 0x100) return 1;
        c[mtx::kViewFlags] ^= kMatrixSmpteRuler;
        if (view::EditorWindow* e = view::EditorWindowOfContent(c); e && e->record && e->record->window)
            gui::InvalidateRect(e->record->window, nullptr, false);
        return 1;
    }
    if (view::ContentType(c) == kKeyEventListType && !IsEventFloat(c)) {
        if (parameter & 0x200) return (c[evl::kView] & evl::kViewSmpte) ? 1 : 0;
        if (parameter & 0x100) return 1;
        EventListToggleViewFlag(c, evl::kViewSmpte);
        return 1;
    }
    // The arrange window gets the parameter with its query bits intact, as ToggleSmpteRuler takes
    // over the whole request.
    return IsArrangeContent(c) ? ToggleSmpteRuler(parameter) : 0;
}

int nudge_handler(int parameter) {
    // A nudge has no on or off state, so a 0x200 query alone answers 0. A 0x100 query answers 1 as
    // long as there is a song; selection and protection are checked only when the command runs.
    if (parameter & 0x300) return (parameter & 0x100) && S() ? 1 : 0;
    return NudgeCommand(parameter & 0xFF);
}

// ---- Nudging ------------------------------------------------------------------------------------

uint8_t* active_content() {
    // If the active record belongs to an editor window, its content is final even when null; the
    // current content serves only when there is no such window.
    view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
    return w ? w->content() : view::CurrentContent();
}

// A frame's length depends on the tempo around `position`: forward from it, or back to it. The
// step is whole ticks, at least one.
int32_t frame_units(int32_t position, int32_t bits, bool back) {
    // The position is turned into time, shifted by `bits` and turned back, so tempo changes inside
    // the span are counted.
    const uint32_t t = song::TimeFromPosition(position, S());
    const int32_t other =
        song::PositionFromTimeCurrent(back ? t - std::min(t, uint32_t(bits)) : t + uint32_t(bits));
    const int64_t units = back ? int64_t(position) - other : int64_t(other) - position;
    // Rounds to the nearest tick: 400 units become (400 + 128) & ~255 = 512, or two ticks. 100
    // units would round to 0 and are raised to 256, so the nudge still moves something.
    return int32_t(std::max<int64_t>(kTick, (units + kTick / 2) & ~int64_t(kTick - 1)));
}

// The step of a position code (odd codes step back, their step answered positive).
int32_t step_of(int code, int32_t at) {
    score::SignatureInfo info;
    const bool back = code % 2;
    // Clearing the lowest bit joins each forward and back pair in one case: codes 6 and 7 both
    // reach case 6, and with a format of 960 ticks both answer 960 * 256 = 245760. The caller
    // applies the sign.
    switch (code & ~1) {
    case 2:
        return frame_units(at, kFrameBits, back);
    case 4:
        return kTick;
    case 6:
        return FormatLengthTicks(S()->data()[kSongFormatSetting]) * kTick;
    case 8:
        score::ComputeBarPositionAt(at, -1, &info);
        // Beat and bar lengths come from the signature in force at `at`, so the same code can give
        // different steps in different bars. The lower limit keeps the step at one tick or more.
        return std::max(kTick, info.beat_length);
    case 10:
        score::ComputeBarPositionAt(at, -1, &info);
        return std::max(kTick, info.bar_length);
    case 12:
        return frame_units(at, 1, back);
    case 14:
        return frame_units(at, kFrameBits / 2, back);
    case 16:
        return frame_units(at, 5 * kFrameBits, back);
    default:
        return 0;
    }
}

// The step of the nudge value setting, as a code.
int code_of_setting(int setting, bool up) {
    // Indexed by the setting in the order of codes 32 to 37: tick, format, beat, bar, frame, half
    // frame. Setting 4 upwards gives code 2, downwards code 3.
    constexpr int kCodes[6] = {4, 6, 8, 10, 2, 14};
    return kCodes[std::clamp(setting, 0, 5)] + (up ? 0 : 1);
}

// A snapshot in list order. The addresses describe the list as it was when read, so code that has
// moved or changed events builds a new one.
struct Selection {
    std::vector<Addr> events;
    int32_t first = 0; // the first selected event's position in the sequence
};

Selection selection_of(int32_t n) {
    Selection s;
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitSelected(e)) {
            // The list is in order of position, so the first hit is also the earliest selected
            // event.
            if (s.events.empty()) s.first = song::WordPosition(song::UnitWord(e));
            s.events.push_back(e);
        }
    return s;
}

// Moves the selected events by `delta` position units, each clamped to the song's range; the
// list is put back in order.
int move_selected(int32_t n, int64_t delta) {
    int moved = 0;
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (!song::UnitSelected(e)) continue;
        uint8_t* u = S()->ptr(e);
        const uint32_t w = platform::le32(u);
        // Masking a negative delta rounds it down, not towards zero: -300 becomes -512. The clamp
        // works on each event alone, so events that reach a limit stop there while the others move
        // on, and their spacing shrinks.
        const int64_t p = std::clamp<int64_t>(int64_t(w & 0x7fffff00u) + (delta & ~int64_t(255)),
                                              song::ev::kMinPosition, song::ev::kMaxPosition);
        // The low byte of the word is not part of the tick position and is carried over unchanged.
        platform::put_le32(u, uint32_t(p) | (w & 0xFF));
        ++moved;
    }
    // Sorting waits until the loop is done, since reordering during the walk could skip events or
    // visit them twice.
    if (moved) song::ValidateSequence(n);
    return moved;
}

int lengthen_selected(int32_t n, int64_t delta) {
    int changed = 0;
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (!song::UnitSelected(e) || !song::HasEventLength(e)) continue;
        // An event never gets shorter than one tick: 512 units shortened by 1024 end at 256, not
        // below zero. Events without a length were skipped above.
        const int64_t length = std::clamp<int64_t>(int64_t(song::GetEventLength(e)) + (delta & ~int64_t(255)),
                                                   kTick, song::ev::kMaxPosition);
        changed += song::SetEventLength(e, int32_t(length)) ? 1 : 0;
    }
    return changed;
}

// `by` is added to the pitch, or with `channel` set to the MIDI channel. The answer counts the
// events handled, including those already at a limit whose value stays the same.
int transpose_selected(int32_t n, int by, bool channel) {
    int changed = 0;
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (!song::UnitSelected(e)) continue;
        uint8_t* u = S()->ptr(e);
        if (channel) {
            // Only status bytes 0x80 to 0xEF carry a channel in their low four bits; in others
            // those bits mean something else and must not be touched.
            if (u[0] < 0x80 || u[0] >= 0xF0) continue;
            // The upper half keeps the kind of event and the channel stops at the ends instead of
            // wrapping: 0x9F raised by one stays 0x9F.
            u[0] = uint8_t((u[0] & 0xF0) | std::clamp((u[0] & 0x0F) + by, 0, 15));
        } else {
            if ((u[0] & 0xE0) != 0x80) continue; // notes and their pressure
            // Pitch takes the low seven bits and stops at 0 and 127. The top bit is put back as it
            // was.
            u[5] = uint8_t((u[5] & 0x80) | std::clamp((u[5] & 0x7F) + by, 0, 127));
        }
        ++changed;
    }
    return changed;
}

// Code 40 moves each selected object's start to `target` (its end kept), 41 its end; positions
// are the list's own. Launches change their sequence, notes their length.
int set_object_edges(int32_t n, int32_t target, bool end) {
    int changed = 0;
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (!song::UnitSelected(e)) continue;
        const int32_t at = song::WordPosition(song::UnitWord(e));
        // The signed distance from the event's start to the target's whole tick serves as the
        // shift for a new start and as the length for a new end. With a start at 1024 and a target
        // of 2600 it is 2560 - 1024 = 1536, or six ticks.
        const int64_t length = int64_t(target & ~255) - at;
        if (!end) {
            // A start already on the target is left alone and not counted. An answer of 0 from the
            // move counts as a change.
            if (length != 0 &&
                song::MoveLaunchKeepContent(
                    e, int32_t(std::clamp<int64_t>(length, INT32_MIN / 2, INT32_MAX / 2)), false) == 0)
                ++changed;
            continue;
        }
        // An end less than one tick after the start would leave no length, so events starting at
        // or behind the target are skipped.
        if (length < kTick) continue;
        const uint8_t status = song::UnitStatus(e);
        // The launched sequence's number fills bytes 12 and 13, so both must lie inside the arena
        // before it is read.
        if (status == song::ev::kStatusLaunch && S()->contains(e + 13)) {
            song::SetSequenceLength(int16_t(platform::le16(S()->ptr(e + 12))),
                                    int32_t(std::min<int64_t>(length, song::seq::kMaxLength)), kTick);
            ++changed;
        } else if (song::HasEventLength(e)) {
            changed +=
                song::SetEventLength(e, int32_t(std::min<int64_t>(length, song::ev::kMaxPosition))) ? 1 : 0;
        }
    }
    // In a folder, launches show the lengths of the sequences they start, so these are brought up
    // to date before the list is validated.
    if (changed && song::IsSequenceFolder(n)) song::UpdateLaunchLengths(n);
    if (changed) song::ValidateSequence(n);
    return changed;
}

} // namespace

// Puts the group of type 0x007E on the local table: its first rows are copied, those of kRows
// added. It can be called again, as the rows are rewritten in place.
void InitKeyCommandTable() {
    for (view::CommandGroup& g : view::g_catalogue_groups) {
        if (g.type != 0x007E) continue;
        auto& t = table();
        // After the first call the group already points at this table, so there is nothing to
        // copy.
        if (g.commands != t.data()) {
            for (int i = 0; i < kStaticRows && i < g.count; ++i)
                t[size_t(i)] = g.commands[i];
        }
        for (size_t i = 0; i < std::size(kRows); ++i) {
            const Row& r = kRows[i];
            view::CommandRecord& rec = t[kStaticRows + i];
            rec.number = r.number;
            rec.title = r.title;
            // Rows with code -1, apart from the three numbers tested below, have no handler set
            // here, and one already in the record is left standing.
            if (r.code >= 0) {
                rec.handler = nudge_handler;
                rec.parameter = uint16_t(r.code);
            } else if (r.number == 302) {
                rec.handler = smpte_ruler_handler;
            } else if (r.number == 361 || r.number == 362) {
                rec.handler = smpte_lock_handler;
                rec.parameter = r.number == 362 ? 2 : 0;
            }
        }
        // The record with number 0 ends the table for readers that do not use the count; the count
        // leaves it out.
        t[kSharedKeyCommandRows] = view::CommandRecord{0, nullptr, nullptr, 0};
        g.commands = t.data();
        g.count = kSharedKeyCommandRows;
    }
    // Runs last, so that the MIDI tables are built from the finished rows.
    view::RebuildMidiCommandTables();
}

// The answer is in ticks, so callers multiply by 256 for position units. Settings outside 0 to 7
// take the nearest entry: 4 gives 640, 9 gives 240.
int32_t FormatLengthTicks(int setting) {
    return kFormatLengths[std::clamp(setting, 0, 7)];
}

int NudgeValueSetting() {
    // The stored byte may hold any value, so it is limited on reading as well as on writing.
    return std::clamp<int>(app::Preferences().bytes[kPrefsNudgeValue], 0, 5);
}

void SetNudgeValueSetting(int setting) {
    app::Preferences().bytes[kPrefsNudgeValue] = uint8_t(std::clamp(setting, 0, 5));
    app::MarkPreferencesChanged();
}

// Filled by NudgeCommand with code kNudgeRecordPosition. It returns a reference, so callers can
// also write it.
int32_t& NudgeRecordedPosition() {
    static int32_t p = 0;
    return p;
}

// 0 means no scaling. NudgeCommand reads the factor without resetting it, so it stays in force
// until someone writes it again.
int32_t& NudgeMultiplier() {
    static int32_t m = 0;
    return m;
}

// Answers the number of events changed, 1 for a new nudge setting and 0 when nothing was done. The
// code is first reduced to a plain step code, then the undo step is taken, and only after that is
// the song changed.
int NudgeCommand(int code, uint8_t* c) {
    if (!S()) return 0;
    // Handled before the content is looked up, so the nudge value can be set without an open
    // editor or a selection.
    if (code >= 32 && code <= 37) {
        SetNudgeValueSetting(code - 32);
        return 1;
    }
    if (!c) c = active_content();
    if (!c) return 0;
    const int32_t n = view::ContentSubject(c);
    if (!sequence_ok(n) || IsObjectProtected(n, false)) return 0;
    const bool lengths = code >= 51 && code <= 98;
    // Length codes are the position codes plus 50, so 54 becomes 4, a tick forward, and 61 becomes
    // 11, a bar back. From here on only `lengths` tells the two apart.
    if (lengths) code -= 50;
    // Comes after the subtraction, so that 80 and 81 change lengths by the nudge value just as 30
    // and 31 move positions by it.
    if (code == 30 || code == 31) code = code_of_setting(NudgeValueSetting(), code == 30);
    const Selection sel = selection_of(n);
    if (sel.events.empty()) return 0;
    // The first event's song position; a folder's launches count from the song start.
    const int32_t at =
        int32_t(std::clamp<int64_t>(ListToSongPosition(n, sel.first), 0, song::ev::kMaxPosition));
    if (code == kNudgeRecordPosition) {
        NudgeRecordedPosition() = at;
        // Recording a position changes no event, so it leaves before the undo step.
        return 0;
    }
    // Codes no step answers change nothing and take no undo step.
    const bool known = (code >= 0 && code <= 17) || (code >= 21 && code <= 24) || code == 40 || code == 41 ||
                       (code > 41 && code < 51);
    if (!known) return 0;
    view::SetPendingUndoText("Nudge");
    const bool edges = !lengths && (code == 40 || code == 41);
    // An answer of 1 ends the command before any event is touched.
    if (view::MakeUndoStep(edges ? kUndoSequenceDeep : kUndoSequence, n) == 1) return 0;
    if (edges) {
        const int changed = set_object_edges(
            n,
            int32_t(std::clamp<int64_t>(
                SongToListPosition(n, int32_t(song::HeaderU32(S(), song::hdr::kSongPosition))),
                song::ev::kMinPosition, song::ev::kMaxPosition)),
            code == 41);
        view::PostMsgToWindow(564, nullptr, n);
        return changed;
    }
    if (code >= 21 && code <= 24) {
        // Odd codes go up and even ones down; 21 and 22 change the pitch, 23 and 24 the channel.
        const int changed = transpose_selected(n, code % 2 ? 1 : -1, code >= 23);
        PreviewClickedEvent(selection_of(n).events.empty() ? 0 : selection_of(n).events[0], n);
        view::PostMsgToWindow(564, nullptr, n);
        return changed;
    }
    int64_t step = 0;
    if (code == 0 || code == 1 || (code > 41 && code < 51)) {
        // The distance is taken from the first selected event and applied to all, so the group
        // keeps its spacing. With the song at 5120 and the first event at 2048 the step is 3072,
        // and an event at 3072 lands on 6144.
        step = int64_t(song::HeaderU32(S(), song::hdr::kSongPosition)) - at;
        if (code <= 1) PreviewClickedEvent(sel.events[0], n);
    } else if (code >= 2 && code <= 17) {
        // Measured once, at the first selected event, so the whole selection moves by one step
        // even where tempo or signature differ further on.
        step = step_of(code, at);
        if (code % 2) step = -step;
    } else {
        return 0;
    }
    if (const int32_t m = NudgeMultiplier()) step *= m;
    const int changed = lengths ? lengthen_selected(n, step) : move_selected(n, step);
    // Moved objects of a folder take their automation along.
    if (changed && !lengths && song::IsSequenceFolder(n))
        AutomationFollowFront(S(), n, kFollowAsk,
                              int32_t(std::clamp<int64_t>(step, INT32_MIN / 2, INT32_MAX / 2)) & ~(kTick - 1),
                              0);
    if (code == 1 && !lengths) {
        // The first event after the moved one that was not moved comes next.
        const Selection now = selection_of(n);
        Addr next = 0;
        if (!now.events.empty())
            for (Addr e = song::NextEvent(now.events.back()); e && !song::EventListEndsAt(e) && !next;
                 e = song::NextEvent(e))
                if (!song::UnitSelected(e)) next = e;
        if (next) {
            // All events are deselected first, leaving the next one as the only selection. At the
            // end of the list nothing is found and the old selection stays.
            song::DeselectAllEvents(song::FirstEventOfSequence(n));
            S()->ptr(next)[5] |= song::ev::kSelected;
        }
    }
    view::PostMsgToWindow(564, nullptr, n);
    return changed;
}

} // namespace mizar::editors
