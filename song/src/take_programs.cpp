/*
 * Carries the first program event of each track's sequence over to the environment object that the
 * track plays through. For each track of a folder it finds a launch, follows it to its sequence,
 * scans that sequence once for a program and a controller event, and writes the results into the
 * object's record. The hooks supply the channel set and the bank, and without them those steps are
 * left out. The whole walk runs under one song change.
 */
#include "song/take_programs.h"

#include "detail.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/sequence.h"

namespace mizar::song {

using namespace detail;

TakeProgramsHooks& TakeProgramsServices() {
    static TakeProgramsHooks hooks;
    return hooks;
}

namespace {

// Places in an environment object this needs (the environment owns the record).
constexpr uint32_t kObjType = 81, kObjChannelSet = 132, kObjChannel = 142, kObjProgram = 154;
constexpr uint8_t kTypeInstrument = 0, kTypeMappedInstrument = 5;
constexpr uint8_t kDrumChannel = 9;
constexpr uint16_t kDrumChannelSet = 13;
constexpr uint8_t kUnitFlagged = 0x40;

// A launch stores its track negated, so track 3 is the word -3 at byte 14. The first match wins;
// without `all` it must also be selected.
Addr launch_on_track(int32_t folder, int track, bool all) {
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, folder)); !IsEndWord(W(e)); e = NextEvent(e))
        if (UnitStatus(e) == ev::kStatusLaunch && EventUnitCount(e) >= 3 && -I16(e + 14) == track &&
            (all || UnitSelected(e)))
            return e;
    return 0;
}

} // namespace

int TakeProgramsFromSequences(int32_t folder, int flags) {
    SongArena* s = S();
    if (!s) return 0;
    SongChange lock;
    const TakeProgramsHooks& hooks = TakeProgramsServices();
    int set = 0;
    for (int t = 1; t <= GetFolderTrackCount(folder); ++t) {
        const int32_t object_number = platform::le16(P(FolderTrackRecordOf(folder, t) + trk::kObject));
        // The first track without an object ends the walk, while the checks below pass over one
        // track and go on.
        if (object_number == 0) break;
        Addr launch = launch_on_track(folder, t, flags & 1);
        Addr obj = EnvObjectByNumber(object_number);
        if (!launch || !obj || obj == NullObject(s) || obj + kObjProgram + 2 > s->end()) continue;
        const uint8_t type = B(obj + kObjType);
        // Read as signed, a channel byte of 128 or more is negative and leaves the object alone.
        if ((type != kTypeInstrument && type != kTypeMappedInstrument) || int8_t(B(obj + kObjChannel)) < 0) continue;
        const int32_t n = platform::le16(P(launch + 12));
        if (n <= 0 || SequenceSlotState(n) >= 2) continue;
        Addr program = 0, controller = 0;
        for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, n)); !IsEndWord(W(e)); e = NextEvent(e)) {
            const uint8_t kind = UnitStatus(e) & 0xF0;
            // Flagged program events are passed over, so a later unflagged one can still be taken.
            if (kind == 0xC0 && !program && !(B(e + 5) & kUnitFlagged)) program = e;
            if (kind == 0xB0 && !controller) controller = e;
        }
        if (program) {
            // Two seven-bit values share the word, and the mask clears the top bit of each.
            const uint16_t value = uint16_t(platform::le16(P(program + 4)) & 0x7f7f);
            platform::put_le16(P(obj + kObjProgram), value);
            if (hooks.channel_set_for_value) platform::put_le16(P(obj + kObjChannelSet), hooks.channel_set_for_value(value));
            ++set;
        }
        if (controller && hooks.match_bank_template) {
            const int bank = hooks.match_bank_template(obj, controller);
            if (bank >= 0) {
                // The bank goes into the high byte plus one, and the low byte stays: word 0x0005
                // with bank 2 becomes 0x0305.
                const uint16_t word = platform::le16(P(obj + kObjProgram));
                platform::put_le16(P(obj + kObjProgram), uint16_t((word & ~0x7f00) | ((bank + 1) & 0x7f) << 8));
            }
        }
        // This follows the hook's channel set on purpose of order: the drum channel's fixed set
        // must overwrite it.
        if (B(obj + kObjChannel) == kDrumChannel) platform::put_le16(P(obj + kObjChannelSet), kDrumChannelSet);
        CompactEventList(kTableSequences, n, false);
    }
    return set;
}

} // namespace mizar::song
