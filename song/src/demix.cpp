// Demixing by channel or pitch. Launches are found again by their sequences after every step,
// since each new sequence and track moves the folder's list.
#include "song/demix.h"

#include "detail.h"
#include "song/events.h"
#include "song/folder_ops.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/repair.h"
#include "song/sequence.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace mizar::song {

using namespace detail;

namespace {

// Bytes 16 to 23 of a launch are carried over unchanged from the demixed launch to each new one.
constexpr uint32_t kLaunchObjectAt = 16, kLaunchParametersEnd = 24;
constexpr uint8_t kKeepsLaunchBit = 0x10; // track record +2: a found track takes no launch itself
constexpr uint16_t kVisitMark = 0x0001;

int32_t launched_of(Addr e) {
    return platform::le16(P(e + 12));
}
// Clears the low eight bits, so an offset of 1000 counts as 768 and -1 as -256.
int32_t offset_of(int32_t n) {
    return I32(SequenceByNumber(n) + seq::kOffset) & ~255;
}
Addr launch_of(int32_t folder, int32_t n) {
    return FindSequenceLaunch(EventsOfObject(kTableSequences, folder), n);
}
// The track number is kept twice, negated: track 3 is -3 at +14 of the launch and in the sequence
// header. Both must change together.
void put_on_track(int32_t folder, int32_t n, int track) {
    if (Addr e = launch_of(folder, n)) PutI16(e + 14, -track);
    PutI16(SequenceByNumber(n) + seq::kTrackNumber, -track);
}
// The last two characters become a two-digit number counted from one: value 0 gives 01, value 99
// wraps to 00 and value 127 gives 28.
std::string demixed_name(const std::string& name, int v) {
    std::string out = AppendSuffixUnlessPresent(name, kDemixSuffix);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", (v + 1) % 100);
    if (out.size() >= 2) out.replace(out.size() - 2, 2, digits);
    return out;
}

// An emptied sequence goes with every launch of it in the folder, so that none is left pointing
// at a freed sequence.
void delete_launches_and_sequence(int32_t folder, int32_t n) {
    // Each round searches from the list's start, because compacting moves the events. Earlier
    // launches are only taken out; the last one takes the sequence with it.
    for (;;) {
        const Addr launch = launch_of(folder, n);
        if (!launch) return;
        if (FindSequenceLaunch(NextEvent(launch), n)) {
            MarkEventDeleted(launch);
            CompactEventList(kTableSequences, folder, false);
        } else {
            DeleteEventAndObject(launch, folder);
            return;
        }
    }
}

} // namespace

DemixState& Demix() {
    static DemixState s;
    return s;
}

int32_t DemixLaunch(Addr launch, int32_t folder) {
    if (!S() || !launch || UnitStatus(launch) != ev::kStatusLaunch || EventUnitCount(launch) < 3) return 0;
    const DemixState& d = Demix();
    // Everything needed from the launch is read before the loop, as its address does not survive
    // the first new sequence. The source is held by number for the same reason.
    const int32_t source = launched_of(launch);
    const int track = -I16(launch + 14);
    const int32_t position = WordPosition(UnitWord(launch));
    uint8_t head[kLaunchParametersEnd];
    std::memcpy(head, P(launch), sizeof head);
    const std::string name = SequenceNameOf(SequenceByNumber(source));
    int made = 0;
    const int values = d.by_pitch ? 128 : 16;
    for (int v = 0; v < values; ++v) {
        const int found = !d.by_pitch && d.find_track_by_channel ? d.find_track_by_channel(folder, v) : 0;
        // A channel whose track is the source's own stays in the source sequence.
        if (!d.by_pitch && found == track) continue;
        // Values without events are skipped here, so no empty sequence or track is made for them.
        if (SelectEventsByChannelOrPitch(source, d.by_pitch ? 1 : 0, v) == 0) continue;
        Addr nl = CreateLaunch(folder, position, -1, track, false);
        if (!nl) break;
        const int32_t m = launched_of(nl);
        // Copying and then deleting the same selection moves the events. The offset difference
        // makes up for the two sequences' different offsets.
        CopySongObjects(nullptr, kTableSequences, source, kTableSequences, m,
                        offset_of(source) - offset_of(m), 0);
        DeleteSelectedEvents(kTableSequences, source, 0);
        SetSequenceLength(m, GetSequenceLength(source), 0);
        Addr h = SequenceByNumber(m);
        // Not demixed again in this pass.
        PutI16(h + seq::kFlags, I16(h + seq::kFlags) & ~int32_t(kVisitMark));
        SetSequenceName(h, demixed_name(name, v).c_str());
        nl = launch_of(folder, m);
        std::memcpy(P(nl + kLaunchObjectAt), head + kLaunchObjectAt, kLaunchParametersEnd - kLaunchObjectAt);
        PutB(nl + 5, uint8_t(B(nl + 5) | ev::kSelected));
        Addr found_record = found > 0 ? FolderTrackRecordOf(folder, found) : 0;
        if (found_record && !(B(found_record + trk::kFlags2) & kKeepsLaunchBit)) {
            put_on_track(folder, m, found);
        } else {
            // A track of its own, set up as the one it comes from.
            const int count = GetFolderTrackCount(folder);
            // Pitches line up directly below the source: from track 3 they go to 4, 5, 6. Channels
            // are appended behind the last track.
            const int at = d.by_pitch ? track + made + 1 : count + 1;
            const int added = AddFolderTrack(folder, at, -1);
            if (added > 0) {
                // A track inserted at or above the source pushes the source down by one, so the
                // record to copy is then at track + 1.
                const int from = found_record ? found : (track >= added ? track + 1 : track);
                CopyTrackRecord(folder, from, folder, added);
                put_on_track(folder, m, added);
            }
        }
        ++made;
    }
    return -track;
}

void DemixSelectedLaunches(int32_t folder) {
    if (!S()) return;
    MarkAllObjectsOfTable(kTableSequences);
    // Numbers are collected before any demixing starts. New launches are selected too and would
    // otherwise be picked up by this walk.
    std::vector<int32_t> chosen;
    Addr list = EventsOfObject(kTableSequences, folder);
    for (Addr e = FirstEventAt(list); e && !EventListEndsAt(e); e = NextEvent(e))
        if (UnitStatus(e) == ev::kStatusLaunch && UnitSelected(e) && EventUnitCount(e) >= 3)
            chosen.push_back(launched_of(e));
    for (int32_t n : chosen) {
        // A sequence launched several times is demixed once.
        if (TakeSequenceMark(n) != 0) continue;
        Addr launch = launch_of(folder, n);
        if (!launch) continue;
        DemixLaunch(launch, folder);
        // A source from which every event was moved out is removed; one that kept events stays
        // with its launches.
        if (SequenceSlotState(n) == 1) delete_launches_and_sequence(folder, n);
    }
    UpdateLaunchLengths(folder);
    ValidateSequence(folder);
    Post(564, folder, 0);
    Post(69, folder, 0);
}

} // namespace mizar::song
