// The song position setting, the locators with cycle, drop and the punch window, the locator
// display list the engine and the rulers read, and Rewind and Forward.
#include <algorithm>
#include <cstdlib>

#include "audio/engine/song_transport.h"
#include "midiengine/playback.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/signature_grid.h"
#include "song/song_position.h"
#include "transport_internal.h"

namespace mizar::midi {

namespace th = transporthdr;
using namespace tx;

namespace {

// 960 ticks of 256 units each, the 960 being the quarter note entry of kFormatTicks.
constexpr SongPosition kQuarter = 0x3C000;
constexpr int32_t kLocatorList = 0;
constexpr uint8_t kStatusJump = 0x10, kStatusPunch = 0x11;
constexpr int kMessageCycleDrop = 1048, kMessageLocators = 1049, kMessageDropLocators = 1032;
// Format lengths in ticks by display format.
constexpr int32_t kFormatTicks[16] = {3840, 1920, 1280, 960, 640, 480, 320, 240,
                                      160,  120,  80,   60,  40,  20,  1,   0};

// The largest grid point at or below p, also left of the origin, where plain division would round
// towards zero: with origin 0 and step 10, -1 gives -10, and -10 stays -10. The difference is
// taken in 64 bits so that it cannot overflow.
SongPosition Floor(SongPosition p, SongPosition origin, SongPosition step) {
    if (step <= 0) return p;
    int64_t d = int64_t(p) - origin;
    int64_t k = d >= 0 ? d / step : -((-d + step - 1) / step);
    return SongPosition(origin + k * step);
}

SongPosition SnapStep(SongPosition p, SongPosition origin, SongPosition step, int grid) {
    SongPosition down = Floor(p, origin, step);
    // A position already on the grid stays, even with a direction bit set. Commands that have to
    // move therefore add their step before they snap.
    if (down == p || step <= 0) return p;
    if (grid & 0x200) return down;
    if (grid & 0x800) return down + step;
    // A position exactly halfway goes up: with step 100, 149 becomes 100 and 150 becomes 200.
    return p - down < down + step - p ? down : down + step;
}

SongPosition FrameUnits(song::SongArena* s) {
    int32_t rate = FrameRateValue(int8_t(SongByte(s, songhdr::kFrameRate)));
    // Rates are counted in 800ths of a frame per second. The fallback of 25 frames gives 20000,
    // and the line below turns that into 40000 microseconds for a frame.
    if (rate <= 0) rate = 25 * 800;
    int64_t us = int64_t(1000000) * 800 / rate;
    // Cut to whole ticks and held at one tick or more, so a very fast rate cannot yield a step of
    // zero, which SnapStep would treat as no grid. The length depends on the tempo at the moment
    // of the call.
    return std::max<SongPosition>(EngineMicrosecondsToPosition(us, SongWord(s, th::kTempo)) & ~0xff, 256);
}

void InsertLocatorEvent(SongPosition at, uint8_t status, uint8_t index, bool selected, bool jump,
                        int32_t back) {
    // Locators read from a song file may lie anywhere: a word at the end marks would end the list.
    at = std::clamp(at, 0, kLocatorLimit);
    uint8_t model[12] = {};
    // The low byte of the position word carries the status, so the position itself loses its part
    // below one tick.
    platform::put_le32(model, (uint32_t(at) & 0x7fffff00u) | status);
    model[5] = index;
    int units = 1;
    if (jump) {
        // The second unit holds the negated jump target. A target above zero gives a negative word
        // whose top bit is set anyway; for zero and below the OR sets it, as this bit marks a unit
        // that continues the event before it.
        platform::put_le32(model + 6, uint32_t(back) | 0x80000000u);
        units = 2;
    }
    song::Addr e =
        song::InsertEventSorted(song::kTableGlobalTracks, kLocatorList, int32_t(at), model, units, 2);
    if (!e) return;
    song::SongArena* s = Song();
    if (jump) platform::put_le32(s->ptr(e + 6), uint32_t(back) | 0x80000000u);
    if (selected)
        s->ptr(e)[5] |= song::ev::kSelected;
    else
        s->ptr(e)[5] &= uint8_t(~song::ev::kSelected);
}

// Deletes the whole list and builds its four events anew: the cycle jump, the jump of the record
// window, and the two punch points. It reads the cycle words in force, so they have to be
// published before the call.
void RebuildLocatorList(SongPosition punch_from, SongPosition punch_to) {
    TransportStateRecord& t = Transport();
    song::SongChange change;
    song::DeleteAllEvents(song::kTableGlobalTracks, kLocatorList, 0);
    // The half beat around the requested record position is the record window.
    int32_t w = t.beat_ticks << 7;
    SongPosition left = W(th::kCycleLeft), right = W(th::kCycleRight);
    // A requested position of 0 counts as no request, and the window then lies around the song
    // position.
    SongPosition req = t.requested_record ? t.requested_record : W(th::kSongPosition);
    // The jump sits 41 ticks before the right locator and leads to 40 ticks before the left one.
    // It is in the list with cycle off as well; the selected flag tells whether cycle is on.
    InsertLocatorEvent(right - 10496, kStatusJump, 0, B(th::kCycleOn) != 0, true, -(left - 10240));
    InsertLocatorEvent(req + w, kStatusJump, 1, true, true, -(req - w));
    InsertLocatorEvent(punch_from, kStatusPunch, 0, false, false, 0);
    InsertLocatorEvent(punch_to, kStatusPunch, 1, false, false, 0);
    t.wait_note_start = req + w + kQuarter;
}

} // namespace

// ---- Song position --------------------------------------------------------------------------

SongPosition SnapTransportPosition(SongPosition p, int grid) {
    // The low seven bits of grid choose the raster, 0x200 forces down, 0x800 forces up, and 0x1000
    // limits the result to the song. Codes without a case leave the position as it is.
    song::SongArena* s = Song();
    if (!s) return p;
    int g = grid & 0x7f;
    song::SignatureGrid sig = song::SignatureGridAt(s, p);
    // Stored on each call with a song, even when nothing is snapped. RebuildLocatorList and the
    // Fast Forward step use these values later, so they depend on the position snapped last.
    Transport().bar_length = sig.bar_length;
    Transport().beat_ticks = sig.beat_length >> 8;
    switch (g) {
    case 1:
        p = SnapStep(p, sig.bar_start, sig.bar_length, grid);
        break;
    case 2:
        p = SnapStep(p, sig.bar_start, sig.beat_length, grid);
        break;
    case 3: {
        int32_t ticks = kFormatTicks[SongByte(s, th::kDisplayFormat) & 15];
        // The last format entry is 0 ticks and leaves the position unsnapped.
        if (ticks > 0) p = SnapStep(p, sig.bar_start, ticks << 8, grid);
        break;
    }
    case 4:
        // Clock and frame rasters count from kBar1 and not from the bar, so a change of signature
        // does not shift them.
        p = SnapStep(p, kBar1, kUnitsPerMidiClock, grid);
        break;
    case 20:
        p = SnapStep(p, kBar1, FrameUnits(s), grid);
        break;
    default:
        break;
    }
    if (grid & 0x1000) {
        SongPosition top = kBar1;
        SongPosition end = SongWord(s, th::kSongEnd);
        // If the song end is not behind kBar1 there is no range to limit to, and std::clamp would
        // be given its bounds in the wrong order.
        if (end > top) p = std::clamp(p, top, end);
    }
    return p;
}

namespace {

// Read by Prepare further down the same call, so it has to be set around the locate and cleared
// right after it.
bool g_scrub_move = false; // the scrub's own moves do not end the scrub

// The song model owns the position setting; the transport only adds its grid and ends a scrub
// on every locate but the scrub's own.
bool Prepare(SongPosition& p, SongPosition position, int grid) {
    if (!Song()) return false;
    p = SnapTransportPosition(position, grid);
    // The range is tested after snapping, which can push a position out of it. A refused position
    // changes no locate state and leaves a scrub running.
    if (p < 0 || p >= kNoPunchIn) return false;
    if (!g_scrub_move) ScrubFullEnd();
    return true;
}

} // namespace

void SetSongPosition(SongPosition position, int grid) {
    SongPosition p;
    // Unlike the two locates below, this leaves last_play_start alone.
    if (Prepare(p, position, grid)) song::SetSongPosition(p, false);
}

void LocateSongPosition(SongPosition position, int grid) {
    SongPosition p;
    if (!Prepare(p, position, grid)) return;
    Transport().last_play_start = p;
    song::LocateSongPosition(p, false);
}

void LocateWithPause(SongPosition position, int grid) {
    SongPosition p;
    if (!Prepare(p, position, grid)) return;
    Transport().last_play_start = p;
    song::LocateWithPause(p, false);
}

// The scrub's moves (ScrubStep) locate through this, so they do not end themselves.
void ScrubLocate(SongPosition p) {
    g_scrub_move = true;
    // No raster bits, only the limit to the song, so a scrub moves freely between grid lines but
    // not past the ends.
    SetSongPosition(p, 0x1000);
    g_scrub_move = false;
}

// ---- Locators -------------------------------------------------------------------------------

SongPosition LeftLocator() {
    // The two locators may be swapped, so the left one is whichever is smaller.
    return std::min(W(th::kCycleLeft), W(th::kCycleRight));
}
SongPosition RightLocator() {
    return std::max(W(th::kCycleLeft), W(th::kCycleRight));
}

void RecalcLocatorsAndPunch() {
    song::SongArena* s = Song();
    if (!s) return;
    TransportStateRecord& t = Transport();
    SongPosition dl = W(th::kDropLeftSet), dr = W(th::kDropRightSet);
    // The set words hold what the user chose and the published ones what is in force. The cycle
    // pair is copied in the order it was set, while the drop pair is sorted. All of this comes
    // first, because the punch range below is read from the published words.
    PublishSongWord(s, th::kCycleLeft, W(th::kLeftSet));
    PublishSongWord(s, th::kCycleRight, W(th::kRightSet));
    PublishSongWord(s, th::kDropLeft, std::min(dl, dr));
    PublishSongWord(s, th::kDropRight, std::max(dl, dr));
    // The drop points have a range of their own only while cycle and drop are both on. With drop
    // alone, the cycle locators serve as the punch range.
    bool both = B(th::kCycleOn) == 1 && B(th::kDropOn) == 1;
    SongPosition from = both ? W(th::kDropLeft) : W(th::kCycleLeft);
    SongPosition to = both ? W(th::kDropRight) : W(th::kCycleRight);
    if (!Armed()) {
        // In at the upper bound and out at 0 leaves no position between them, so nothing is
        // punched in while no track is armed.
        PublishSongWord(s, th::kPunchIn, kNoPunchIn);
        PublishSongWord(s, th::kPunchOut, 0);
    } else if (B(th::kDropOn)) {
        PublishSongWord(s, th::kPunchIn, from);
        PublishSongWord(s, th::kPunchOut, to);
    } else {
        // Armed without drop, recording is open: it starts with the current sequence, shifted by
        // where the song starts relative to kBar1, and has no real end.
        PublishSongWord(s, th::kPunchIn, CurrentSequenceStart() - kBar1 + W(th::kSongStart));
        PublishSongWord(s, th::kPunchOut, kOpenPunchOut);
    }
    RebuildLocatorList(from, to);
    // Arming and the drop switch also lead here, so the audio side is only refreshed when a cycle
    // locator really moved since the last time.
    if (W(th::kCycleLeft) != t.cycle_left_seen || W(th::kCycleRight) != t.cycle_right_seen) {
        t.cycle_left_seen = W(th::kCycleLeft);
        t.cycle_right_seen = W(th::kCycleRight);
        audio::AudioCycleRefresh();
    }
}

void ApplyCycleSettings(bool) {
    TransportStateRecord& t = Transport();
    t.shuttle_ended_cycle = false;
    Post(kMessageCycleDrop, B(th::kCycleOn), B(th::kDropOn));
    // The test needs the old kCycleOn, so it stands before the copy below. At or past the right
    // locator a switch of cycle needs no refresh here.
    if (B(th::kCycleOn) != B(th::kCycleSet) && W(th::kSongPosition) < RightLocator())
        audio::AudioCycleRefresh();
    SetB(th::kCycleOn, B(th::kCycleSet));
    SetB(th::kDropOn, B(th::kDropSet));
    // Has to follow the two copies, as it picks the punch range from kCycleOn and kDropOn.
    RecalcLocatorsAndPunch();
}

void ApplyCycleSwitches(bool first, bool second) {
    // When only the first switch is given while drop is in force, the drop points start out on the
    // cycle locators. They are set before the call below, which publishes them.
    if (first && !second && B(th::kDropOn)) {
        SetW(th::kDropLeftSet, W(th::kLeftSet));
        SetW(th::kDropRightSet, W(th::kRightSet));
    }
    ApplyCycleSettings(false);
}

int CycleToggle(int parameter) {
    // With this bit the call only asks for the state and changes nothing.
    if (parameter & 0x200) return B(th::kCycleSet);
    SetB(th::kCycleSet, B(th::kCycleSet) ? 0 : 1);
    ApplyCycleSettings(false);
    return 1;
}

int DropToggle(int parameter) {
    if (parameter & 0x200) return B(th::kDropSet);
    SetB(th::kDropSet, B(th::kDropSet) ? 0 : 1);
    ApplyCycleSettings(false);
    return 1;
}

namespace {

void AfterLocatorChange(bool drop_field) {
    // Only the right locator is limited here, and this comes before the post and the
    // recalculation, so both get the limited value.
    SetW(th::kRightSet, std::min(W(th::kRightSet), kLocatorLimit));
    if (drop_field)
        Post(kMessageDropLocators, W(th::kDropLeftSet), W(th::kDropRightSet));
    else
        Post(kMessageLocators, W(th::kLeftSet), W(th::kRightSet));
    RecalcLocatorsAndPunch();
}

} // namespace

int SetLocatorFromSongPosition(int parameter) {
    if (!Song()) return 0;
    SongPosition p = W(th::kSongPosition);
    if (parameter & 0x10) p = SnapTransportPosition(p, 1);
    p = std::min(p, kLocatorLimit);
    // The low bits choose the target: 0 and 1 are the cycle locators, 2 and 3 the drop points;
    // 0x10 rounds to the nearest bar first.
    int which = parameter & 15;
    if (which >= 2) {
        SetB(th::kDropSet, 1);
        // Runs before the test below because it brings kCycleOn up to date. With cycle off,
        // parameter 0x12 then sets the left cycle locator to the rounded position.
        ApplyCycleSettings(false);
        // With cycle off the drop points follow the cycle locators.
        if (!B(th::kCycleOn)) which -= 2;
    }
    static constexpr uint32_t kFields[4] = {th::kLeftSet, th::kRightSet, th::kDropLeftSet, th::kDropRightSet};
    SetW(kFields[which & 3], p);
    Post(kMessageLocators, W(th::kLeftSet), W(th::kRightSet));
    RecalcLocatorsAndPunch();
    return 1;
}

int LocatorMove(int parameter) {
    if (!Song()) return 0;
    SongPosition l = W(th::kLeftSet), r = W(th::kRightSet);
    int op = parameter & 0xff;
    // Operation 0 swaps the pair, 1 moves it forwards, and other values move it backwards.
    if (op == 0) {
        SetW(th::kLeftSet, r);
        SetW(th::kRightSet, l);
    } else {
        // Both move together and stop at the ends, so neither reaches the no-position marks and
        // the cycle keeps its length where it can.
        int64_t len = int64_t(std::max(l, r)) - std::min(l, r);
        int64_t d = op == 1 ? len : -len;
        int64_t lo = std::min(l, r), hi = std::max(l, r);
        if (hi + d > kLocatorLimit) d = kLocatorLimit - hi;
        // For locators at 100000 and 300000, a move backwards by 200000 would put the left one at
        // -100000, so the move shrinks to 100000 and the pair ends at 0 and 200000.
        if (lo + d < 0) d = -lo;
        SetW(th::kLeftSet, SongPosition(l + d));
        SetW(th::kRightSet, SongPosition(r + d));
    }
    AfterLocatorChange(false);
    return 1;
}

void LocatorButtonClick(int which) {
    static constexpr uint32_t kFields[4] = {th::kLeftSet, th::kRightSet, th::kDropLeftSet, th::kDropRightSet};
    uint32_t field = kFields[which & 3];
    int mods = Modifiers();
    // This modifier goes to the locator instead of setting it, exactly as stored and without
    // snapping.
    if (mods & 32) {
        LocateWithPause(W(field), 0);
        return;
    }
    SongPosition p = W(th::kSongPosition);
    // Clicks round to the nearest bar unless this modifier is held.
    if (!(mods & 4)) p = SnapTransportPosition(p, 1);
    SetW(field, std::min(p, kLocatorLimit));
    Post(kMessageLocators, W(th::kLeftSet), W(th::kRightSet));
    RecalcLocatorsAndPunch();
}

// ---- Rewind and Forward ---------------------------------------------------------------------

namespace {

// The step and grid of one of the six stepping commands (argument 0..5); odd arguments above 1
// step forward, Fast Forward is argument 1 with its own length.
void StepOf(int command, SongPosition* d, int* grid) {
    song::SongArena* s = Song();
    SongPosition p = W(th::kSongPosition);
    switch (command) {
    case 10:
    case 11:
        *d = kQuarter;
        *grid = 1;
        break;
    case 12:
        *d = 8 * song::SignatureGridAt(s, p - kQuarter).bar_length;
        *grid = 1;
        break;
    case 13:
        *d = 8 * Transport().bar_length;
        *grid = 1;
        break;
    case 688:
    case 689:
        *d = FrameUnits(s);
        *grid = 20;
        break;
    default: {
        int32_t ticks = kFormatTicks[B(th::kDisplayFormat) & 15];
        *d = std::max(ticks, 1) << 8;
        *grid = 3;
        break;
    }
    }
}

bool Backwards(int command) {
    // The remaining stepping commands count as forwards, so a new backward command has to be added
    // here as well.
    return command == 10 || command == 12 || command == 688 || command == 691;
}

} // namespace

// The worker for a key command: one scrub step while paused, else the step snapped to its grid.
int RewindForwardBy(int command) {
    if (!Song()) return 0;
    bool back = Backwards(command);
    // While paused the command's own step and grid do not matter, only its direction.
    if (B(th::kPaused)) {
        ScrubStep(back ? -1 : 1);
        return 1;
    }
    SongPosition d = 0;
    int grid = 1;
    StepOf(command, &d, &grid);
    SongPosition p = W(th::kSongPosition);
    SongPosition target = 0;
    if (back) {
        // The step is taken first and then rounded down. With bars of 983040 units counted from 0,
        // Rewind from 1474560 goes to 1228800 and snaps to 983040, the start of the same bar; from
        // there it reaches 0. A target below 0 is refused by Prepare and the position stays.
        target = SnapTransportPosition(p - d, grid | 0x200);
    } else {
        SongPosition offset = d;
        target = SnapTransportPosition(p + offset, grid | 0x800);
        // If snapping gives no point beyond the position, the step is widened by half its length
        // at a time. The limit of five steps ends the loop after at most eight further tries.
        while (target <= p && offset < 5 * d) {
            offset += d / 2;
            target = SnapTransportPosition(p + offset, grid | 0x800);
        }
    }
    audio::AudioNoteMoveTime(Now());
    LocateWithPause(target, 0);
    return 1;
}

int RewindForwardButtonClick(int command) {
    if (!Song()) return 0;
    SongPosition before = W(th::kSongPosition);
    if (auto f = TransportHooks().marker_step)
        if (f(Backwards(command) ? -1 : 1) && W(th::kSongPosition) != before) return 1;
    return RewindForwardBy(command);
}

int RewindForwardHoldRound(int command, int distance) {
    if (!Song()) return 0;
    SongPosition d = 0;
    int grid = 1;
    StepOf(command, &d, &grid);
    if (Backwards(command)) d = -d;
    // The move is not snapped and grows with the distance; a negative distance turns the direction
    // round.
    LocateWithPause(W(th::kSongPosition) + d * distance, 0);
    // The wait in milliseconds shrinks by 5 for each unit of distance: 10 gives 200, and from 40
    // on it stays at 50.
    return 250 - std::min(5 * std::abs(distance), 200);
}

int RewindForwardButtonPress(int command, int left, int right) {
    if (!Song()) return 0;
    TransportHookSet& h = TransportHooks();
    // Without these hooks, or when the button is let go before the hold time, the press counts as
    // a single click and the answer is 0 rounds.
    if (!h.hold_wait || !h.button_held || !h.mouse_x || !h.hold_wait()) {
        RewindForwardButtonClick(command);
        return 0;
    }
    if (h.capture_mouse) h.capture_mouse(true);
    int rounds = 0;
    // Forwards measures from the left edge, backwards from the right: the farther out the mouse,
    // the larger and the quicker the steps.
    while (h.button_held() && Song()) {
        const int x = h.mouse_x();
        const int ms = RewindForwardHoldRound(command, Backwards(command) ? right - x : x - left);
        ++rounds;
        if (h.run_updates) h.run_updates(ms);
    }
    if (h.capture_mouse) h.capture_mouse(false);
    return rounds;
}

namespace {

// The wrappers ignore their argument and pass on a fixed command number, which picks step, grid
// and direction.
int Rewind(int) {
    return RewindForwardBy(10);
}
int Forward(int) {
    return RewindForwardBy(11);
}
int FastRewind(int) {
    return RewindForwardBy(12);
}
int FastForward(int) {
    return RewindForwardBy(13);
}
int FrameBack(int) {
    return RewindForwardBy(688);
}
int FrameOn(int) {
    return RewindForwardBy(689);
}
int FormatBack(int) {
    return RewindForwardBy(691);
}
int FormatOn(int) {
    return RewindForwardBy(692);
}

const TransportCommandEntry kLocatorCommands[] = {
    {10, nullptr, "Rewind|^LEFT", 0, Rewind},
    {11, nullptr, "Forward|^RIGHT", 0, Forward},
    {12, nullptr, "Fast Rewind|^aLEFT", 0, FastRewind},
    {13, nullptr, "Fast Forward|^sRIGHT", 1, FastForward},
    {688, nullptr, "Rewind 1 frame", 2, FrameBack},
    {689, nullptr, "Forward 1 frame", 3, FrameOn},
    {691, nullptr, "Rewind by format value", 4, FormatBack},
    {692, nullptr, "Forward by format value", 5, FormatOn},
    {1010, nullptr, "Shuttle Rewind", 0x200, ShuttleCommand},
    {1011, nullptr, "Shuttle Forward", 0x201, ShuttleCommand},
    {18, nullptr, "Scrub Rewind|^aLEFT", 0, ScrubCommand},
    {19, nullptr, "Scrub Forward|^sRIGHT", 1, ScrubCommand},
    {494, nullptr, "Scrub by MIDI Value (-2-)", 0, ScrubByMidiValue},
    {15, "co", "Cycle", 0x200, CycleToggle},
    {16, "do", "Drop", 0x200, DropToggle},
    {503, nullptr, "Set Left Locator by Song Position", 0, SetLocatorFromSongPosition},
    {504, nullptr, "Set Right Locator by Song Position", 1, SetLocatorFromSongPosition},
    {505, nullptr, "Set Left Autodrop Point by Song Position", 2, SetLocatorFromSongPosition},
    {506, nullptr, "Set Right Autodrop Point by Song Position", 3, SetLocatorFromSongPosition},
    {507, nullptr, "Set Left Locator by rounded Song Position", 0x10, SetLocatorFromSongPosition},
    {508, nullptr, "Set Right Locator by rounded Song Position", 0x11, SetLocatorFromSongPosition},
    {509, nullptr, "Set Left Autodrop Point by rounded Song Position", 0x12, SetLocatorFromSongPosition},
    {510, nullptr, "Set Right Autodrop Point by rounded Song Position", 0x13, SetLocatorFromSongPosition},
    {698, nullptr, "Swap Left and Right Locator|sL", 0, LocatorMove},
    {699, nullptr, "Move Locators forward by Cycle Length", 1, LocatorMove},
    {700, nullptr, "Move Locators backwards by Cycle Length", 2, LocatorMove},
};

} // namespace

const TransportCommandEntry* LocatorCommandTable(size_t* count) {
    *count = sizeof(kLocatorCommands) / sizeof(kLocatorCommands[0]);
    return kLocatorCommands;
}

int RewindForward(int parameter) {
    static constexpr int kCommands[6] = {10, 13, 688, 689, 691, 692};
    int a = parameter & 0xff;
    // Arguments 0 to 5 map to Rewind, Fast Forward, and the frame and format pairs. Larger ones
    // fall back to Forward, so no index leaves the table.
    return RewindForwardBy(a < 6 ? kCommands[a] : 11);
}

int StepCommand(int parameter) {
    return RewindForward(parameter);
}

} // namespace mizar::midi
